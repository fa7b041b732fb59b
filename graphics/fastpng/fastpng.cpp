#include "graphics/fastpng/fastpng.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr uint32_t kMaxHeight = 0x7FFFFFFF;
constexpr uint32_t kIhdrLength = 13;
constexpr uint32_t kCrcLength = 4;
constexpr uint32_t kFirstBadFilter = 5;

// ---- the decoder's own allocation functions (also the inflate stream's) -----------

voidpf fp_alloc(voidpf, uInt items, uInt size) { return calloc(items, size); }
void fp_free(voidpf, voidpf address) { free(address); }

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// ---- the source -------------------------------------------------------------------

int src_read(FastPngSource* s, void* out, size_t n)
{
    if (s == nullptr)
        return FASTPNG_E_READ;
    if (s->kind == FASTPNG_SOURCE_MEMORY) {
        if (s->size - s->position < n)
            return FASTPNG_E_READ;
        memcpy(out, s->data + s->position, n);
        s->position += n;
        return FASTPNG_OK;
    }
    return fread(out, 1, n, s->file) == n ? FASTPNG_OK : FASTPNG_E_READ;
}

int src_skip(FastPngSource* s, uint64_t n)
{
    if (s == nullptr)
        return FASTPNG_E_READ;
    if (s->kind == FASTPNG_SOURCE_MEMORY) {
        if (n > s->size - s->position)
            return FASTPNG_E_READ;
        s->position += size_t(n);
        return FASTPNG_OK;
    }
    // A skip past the end shows as a short read later.
    fseeko(s->file, off_t(n), SEEK_CUR);
    return FASTPNG_OK;
}

int read_chunk_header(FastPngSource* s, uint32_t* length, uint32_t* type)
{
    uint8_t h[8];
    int r = src_read(s, h, sizeof h);
    if (r != FASTPNG_OK)
        return r;
    *length = be32(h);
    *type = be32(h + 4);
    return *length > kMaxChunkLength ? FASTPNG_E_READ : FASTPNG_OK;
}

// ---- inflating ----------------------------------------------------------------

// Input for the inflate stream from the current IDAT, or the next ones.
int refill(FastPngDecoder* d)
{
    while (d->idatRemaining == 0) {
        int r = src_skip(d->source, kCrcLength);
        if (r != FASTPNG_OK)
            return r;
        uint32_t length = 0, type = 0;
        r = read_chunk_header(d->source, &length, &type);
        if (r != FASTPNG_OK)
            return r;
        if (type != FASTPNG_CHUNK_IDAT)
            return FASTPNG_E_CHUNK;
        d->idatRemaining = length;
    }
    const uint32_t n = d->idatRemaining < d->inputSize ? d->idatRemaining : d->inputSize;
    int r = src_read(d->source, d->input, n);
    if (r != FASTPNG_OK)
        return r;
    d->idatRemaining -= n;
    d->stream.next_in = d->input;
    d->stream.avail_in = n;
    return FASTPNG_OK;
}

int inflate_into(FastPngDecoder* d, uint8_t* out, uint32_t n)
{
    z_stream& z = d->stream;
    z.next_out = out;
    z.avail_out = n;
    // A row asked for after the stream's end: the stream ended before the
    // image was complete, whatever chunk follows.
    if (d->streamEnded)
        return FASTPNG_E_END;
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            int r = refill(d);
            if (r != FASTPNG_OK)
                return r;
        }
        const int ret = inflate(&z, Z_PARTIAL_FLUSH);
        if (ret == Z_STREAM_END) {
            d->streamEnded = true;
            if (z.avail_out != 0 || z.avail_in != 0 || d->idatRemaining != 0)
                return FASTPNG_E_END;
            return FASTPNG_OK;
        }
        if (ret != Z_OK)
            return FASTPNG_E_INFLATE;
    }
    return FASTPNG_OK;
}

// Once the last row is out: the stream must end there, with its checksum,
// whichever chunk its last bytes come in. Image data past the last row, or
// bytes after the stream's end, are left over; image data past the last
// row is inflated to the stream's end all the same, so that its checksum
// judges the rows handed out.
int finish_stream(FastPngDecoder* d)
{
    z_stream& z = d->stream;
    uint8_t spare[256];
    bool leftOver = false;
    while (!d->streamEnded) {
        z.next_out = spare;
        z.avail_out = sizeof spare;
        if (z.avail_in == 0) {
            const int r = refill(d);
            if (r != FASTPNG_OK)
                return r;
        }
        const int ret = inflate(&z, Z_PARTIAL_FLUSH);
        leftOver = leftOver || z.avail_out != sizeof spare;
        if (ret == Z_STREAM_END)
            d->streamEnded = true;
        else if (ret != Z_OK)
            return FASTPNG_E_INFLATE;
    }
    return leftOver || z.avail_in != 0 || d->idatRemaining != 0 ? FASTPNG_E_END : FASTPNG_OK;
}

// A row is produced when its bytes were inflated whole with no error in the
// same call (an error right after them, such as a bad block header or a
// bad checksum, refuses the row), and, for the last row, when the stream's
// end was found; data left over after it is reported and the row kept.
bool produced(int result) { return result == FASTPNG_OK || result == FASTPNG_E_END; }

// ---- header ----------------------------------------------------------------------

int read_header(FastPngDecoder* d)
{
    uint8_t sig[sizeof kSignature];
    int r = src_read(d->source, sig, sizeof sig);
    if (r != FASTPNG_OK)
        return r;
    if (memcmp(sig, kSignature, sizeof sig) != 0)
        return FASTPNG_E_SIGNATURE;
    bool haveHeader = false;
    uint32_t length = 0;
    for (;;) {
        uint32_t type = 0;
        r = read_chunk_header(d->source, &length, &type);
        if (r != FASTPNG_OK)
            return r;
        if (type == FASTPNG_CHUNK_IDAT) {
            if (!haveHeader)
                return FASTPNG_E_HEADER;
            break;
        }
        if (type != FASTPNG_CHUNK_IHDR) {
            r = src_skip(d->source, uint64_t(length) + kCrcLength);
            if (r != FASTPNG_OK)
                return r;
            continue;
        }
        if (length < kIhdrLength)
            return FASTPNG_E_HEADER;
        uint8_t h[kIhdrLength];
        r = src_read(d->source, h, sizeof h);
        if (r != FASTPNG_OK)
            return r;
        d->width = be32(h);
        d->height = be32(h + 4);
        d->bitDepth = h[8];
        d->colorType = h[9];
        d->compression = h[10];
        d->filter = h[11];
        d->interlace = h[12];
        if (d->interlace != 0 || d->bitDepth != 8 || d->colorType != 6) {
            printf("FASTPNG: unsupported format interlaced=%d bits=%d color=%d\n", d->interlace, d->bitDepth,
                   d->colorType);
            return FASTPNG_E_UNSUPPORTED;
        }
        if (d->width == 0 || d->height == 0 || d->width > FASTPNG_MAX_WIDTH || d->height > kMaxHeight)
            return FASTPNG_E_HEADER;
        d->channels = 4;
        d->bitsPerPixel = 32;
        d->rowBytes = d->width * 4;
        r = src_skip(d->source, uint64_t(length) - kIhdrLength + kCrcLength);
        if (r != FASTPNG_OK)
            return r;
        haveHeader = true;
    }
    d->zeroRow = static_cast<uint8_t*>(d->stream.zalloc(d->stream.opaque, d->rowBytes, 1));
    if (d->zeroRow == nullptr)
        return FASTPNG_E_NOMEM;
    memset(d->zeroRow, 0, d->rowBytes);
    d->idatRemaining = length;
    inflateReset(&d->stream);
    d->streamEnded = false;
    d->rowsDone = 0;
    d->rowProduced = false;
    d->stream.next_in = nullptr;
    d->stream.avail_in = 0;
    d->stream.next_out = nullptr;
    d->stream.avail_out = 0;
    return FASTPNG_OK;
}

int open_source(FastPngDecoder* d, FastPngSource* s)
{
    d->source = s;
    return read_header(d);
}

// ---- filter reconstruction, one 32-bit pixel at a time ---------------------------

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Bytes b0 b1 b2 b3 become b1 b0 b3 b2.
// One word or four.
template <typename V>
inline V swap_halves(V v)
{
    return V(((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu));
}
// Bytes x0 x1 x2 x3 become x3 x0 x1 x2 (the last byte first).
template <typename V>
inline V rotate(V v)
{
    return V((v << 8) | (v >> 24));
}

// Byte-wise sum of four lanes, without carries between lanes.
inline uint32_t add_lanes(uint32_t a, uint32_t b)
{
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// Four pixels at a time for the filters without a left neighbour (None, Up):
// 16 bytes as four words or sixteen byte lanes.
typedef uint32_t Words __attribute__((vector_size(16)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
inline Words load_words(const uint8_t* p)
{
    Words v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline void store_words(uint8_t* p, Words v) { memcpy(p, &v, sizeof v); }

// One pixel's four bytes in the low byte lanes of a vector register, for
// the filters whose left neighbour chains one pixel to the next (Sub,
// Average): the lane-wise sums and averages are single instructions there.
inline Bytes16 pixel_lanes(uint32_t v)
{
    Words w{v, 0, 0, 0};
    return Bytes16(w);
}
inline uint32_t pixel_word(Bytes16 v) { return Words(v)[0]; }
inline Bytes16 floor_average(Bytes16 a, Bytes16 b) { return (a & b) + ((a ^ b) >> 1); }

// One pixel's four bytes widened to 16-bit lanes (the low four of eight):
// Paeth's sums and distances need nine bits and a sign.
typedef int16_t Lanes __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
inline Lanes widen(uint32_t v)
{
    Bytes8 b{};
    memcpy(&b, &v, 4);
    return __builtin_convertvector(b, Lanes);
}
inline uint32_t narrow(Lanes v)
{
    const Bytes8 b = __builtin_convertvector(v, Bytes8);
    uint32_t r;
    memcpy(&r, &b, 4);
    return r;
}
inline Lanes lane_min(Lanes a, Lanes b) { return a < b ? a : b; }
inline Lanes lane_max(Lanes a, Lanes b) { return a > b ? a : b; }

// The pixel as stored: swapped when asked, then rotated (one word or four).
template <bool Swap, typename V>
inline V arrange(V raw)
{
    return rotate(Swap ? swap_halves(raw) : raw);
}

template <bool Swap>
void reconstruct(uint8_t* p, const uint8_t* q, uint32_t pixels, uint32_t type)
{
    uint32_t i = 0;
    switch (type) {
    case 0:
        for (; i + 4 <= pixels; i += 4)
            store_words(p + 4 * i, arrange<Swap>(load_words(p + 4 * i)));
        for (; i < pixels; ++i)
            store32(p + 4 * i, arrange<Swap>(load32(p + 4 * i)));
        break;
    case 1: {
        Bytes16 a{};
        for (; i < pixels; ++i) {
            a += pixel_lanes(arrange<Swap>(load32(p + 4 * i)));
            store32(p + 4 * i, pixel_word(a));
        }
        break;
    }
    case 2:
        for (; i + 4 <= pixels; i += 4) {
            const Bytes16 sum = Bytes16(arrange<Swap>(load_words(p + 4 * i))) + Bytes16(load_words(q + 4 * i));
            store_words(p + 4 * i, Words(sum));
        }
        for (; i < pixels; ++i)
            store32(p + 4 * i, add_lanes(arrange<Swap>(load32(p + 4 * i)), load32(q + 4 * i)));
        break;
    case 3: {
        Bytes16 a{};
        for (; i < pixels; ++i) {
            a = pixel_lanes(arrange<Swap>(load32(p + 4 * i))) + floor_average(a, pixel_lanes(load32(q + 4 * i)));
            store32(p + 4 * i, pixel_word(a));
        }
        break;
    }
    default: {
        // Paeth with a = left, b = above, c = upper left: pa = |b - c|
        // needs no left and is formed apart. The chain from one pixel to
        // the next is kept short: a - c and c - a side by side, so that
        // pb = |a - c| and pc = |(a - c) + (b - c)| are each one maximum of
        // the two signs; then the two selections (ties prefer a, then b).
        const Lanes mask = Lanes{} + 0xFF;
        Lanes a{}, c{};
        for (; i < pixels; ++i) {
            const Lanes b = widen(load32(q + 4 * i));
            const Lanes x = widen(arrange<Swap>(load32(p + 4 * i)));
            const Lanes bc = b - c;
            const Lanes pa = lane_max(bc, -bc);
            const Lanes ac = a - c, ca = c - a;
            const Lanes pb = lane_max(ac, ca);
            const Lanes pc = lane_max(ac + bc, ca - bc);
            const Lanes notLeft = pb <= pc ? b : c;
            a = (x + (pa <= lane_min(pb, pc) ? a : notLeft)) & mask;
            c = b;
            store32(p + 4 * i, narrow(a));
        }
        break;
    }
    }
}

}  // namespace

FastPngDecoder* FastPng_Create()
{
    auto* d = static_cast<FastPngDecoder*>(calloc(1, sizeof(FastPngDecoder)));
    if (d == nullptr)
        return nullptr;
    d->input = static_cast<uint8_t*>(malloc(FASTPNG_INPUT_SIZE));
    d->inputSize = FASTPNG_INPUT_SIZE;
    d->stream.zalloc = fp_alloc;
    d->stream.zfree = fp_free;
    d->stream.opaque = d;
    if (d->input == nullptr || inflateInit(&d->stream) != Z_OK) {
        free(d->input);
        free(d);
        return nullptr;
    }
    return d;
}

int FastPng_OpenFile(FastPngDecoder* d, const char* path)
{
    if (d == nullptr)
        return FASTPNG_E_READ;
    FastPng_CloseSource(d);
    FILE* f = path != nullptr ? fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return FASTPNG_E_READ;
    auto* s = static_cast<FastPngSource*>(calloc(1, sizeof(FastPngSource)));
    if (s == nullptr) {
        fclose(f);
        return FASTPNG_E_READ;
    }
    s->kind = FASTPNG_SOURCE_FILE;
    s->file = f;
    return open_source(d, s);
}

int FastPng_OpenMemory(FastPngDecoder* d, const void* data, size_t size)
{
    if (d == nullptr)
        return FASTPNG_E_READ;
    FastPng_CloseSource(d);
    auto* s = static_cast<FastPngSource*>(calloc(1, sizeof(FastPngSource)));
    if (s == nullptr)
        return FASTPNG_E_READ;
    s->kind = FASTPNG_SOURCE_MEMORY;
    s->data = static_cast<const uint8_t*>(data);
    s->size = data != nullptr ? size : 0;
    return open_source(d, s);
}

int FastPng_DecodeRow(FastPngDecoder* d, uint8_t* row, const uint8_t* previous, uint32_t swap)
{
    if (d == nullptr || d->source == nullptr || d->zeroRow == nullptr || row == nullptr)
        return FASTPNG_E_READ;
    d->rowProduced = false;
    // Every row of the image was handed out: no more image data.
    if (d->rowsDone >= d->height)
        return FASTPNG_E_END;
    int r = inflate_into(d, row, d->rowBytes + 1);
    ++d->rowsDone;
    bool full = produced(r) && d->stream.avail_out == 0;
    if (full && r == FASTPNG_OK && d->rowsDone == d->height) {
        r = finish_stream(d);
        full = produced(r);
    }
    if (full)
        FastPng_UnfilterRow(d, row + 1, previous != nullptr ? previous + 1 : d->zeroRow, row[0], swap);
    // A bad filter type leaves the row as inflated: decoding goes on, but
    // the row was not un-filtered.
    d->rowProduced = full && row[0] < kFirstBadFilter;
    return r;
}

int FastPng_DecodeImage(FastPngDecoder* d, uint8_t* buffer)
{
    if (d == nullptr || d->source == nullptr || d->zeroRow == nullptr || buffer == nullptr)
        return FASTPNG_E_READ;
    const uint64_t stride = uint64_t(d->rowBytes) + 1;
    for (uint64_t y = 0; y < d->height; ++y) {
        const int r = inflate_into(d, buffer + y * stride, uint32_t(stride));
        if (r != FASTPNG_OK)
            return r;
    }
    d->rowsDone = d->height;
    return finish_stream(d);
}

int FastPng_UnfilterImage(FastPngDecoder* d, uint8_t* buffer, uint32_t swap)
{
    if (d == nullptr || d->zeroRow == nullptr || buffer == nullptr)
        return FASTPNG_OK;
    const uint64_t stride = uint64_t(d->rowBytes) + 1;
    for (uint64_t y = 0; y < d->height; ++y) {
        uint8_t* row = buffer + y * stride;
        FastPng_UnfilterRow(d, row + 1, y == 0 ? d->zeroRow : row - stride + 1, row[0], swap);
    }
    return FASTPNG_OK;
}

void FastPng_UnfilterRow(FastPngDecoder* d, uint8_t* p, const uint8_t* q, uint32_t filterType, uint32_t swap)
{
    const uint32_t pixels = d->rowBytes / 4;
    const bool swapped = (swap & 0xFF) != 0;
    if (filterType >= kFirstBadFilter) {
        if (swapped)
            for (uint32_t i = 0; i < pixels; ++i)
                store32(p + 4 * i, swap_halves(load32(p + 4 * i)));
        printf("FASTPNG: bad adaptive filter type: %d. ignored\n", int(filterType));
        return;
    }
    if (swapped)
        reconstruct<true>(p, q, pixels, filterType);
    else
        reconstruct<false>(p, q, pixels, filterType);
}

void FastPng_CloseSource(FastPngDecoder* d)
{
    if (d == nullptr)
        return;
    if (d->zeroRow != nullptr)
        d->stream.zfree(d->stream.opaque, d->zeroRow);
    d->zeroRow = nullptr;
    if (d->source != nullptr) {
        if (d->source->kind == FASTPNG_SOURCE_FILE && d->source->file != nullptr)
            fclose(d->source->file);
        free(d->source);
    }
    d->source = nullptr;
}

void FastPng_Destroy(FastPngDecoder* d)
{
    if (d == nullptr)
        return;
    FastPng_CloseSource(d);
    inflateEnd(&d->stream);
    free(d->input);
    free(d);
}

bool FastPng_RowComplete(const FastPngDecoder* d) { return d != nullptr && d->rowProduced; }
