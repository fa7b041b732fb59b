/*
 * Loads BMP and VL headers into image records and draws the pixels from the file straight into a
 * surface, scaling, keying or blending on the CPU. A record keeps the path and layout, not the
 * pixels, so a bitmap draw opens the file again. The draw clips both rectangles, takes the mutex,
 * reads the file in pieces through one shared buffer and hands each stored row to a row function
 * picked from a table. Stored rows are bottom-up, so file and destination are both walked from the
 * bottom row upward. PNG records are passed on to the PNG drawers, and the fill modes are built
 * from the same bitmap draw plus surface copies.
 */
#include "graphics/image/dg_bitmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "graphics/dg/dg_blit.h"
#include "graphics/image/dg_fastpng.h"
#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/dg/dg_memory.h"
#include "graphics/image/dg_png.h"
#include "graphics/dg/dg_sync.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/pli.h"

// Guards g_drawBuffer and the file data in it for the whole of a draw. It is a default,
// non-recursive mutex, so code that holds it must not start another bitmap draw or call
// DG_ReleaseDrawBuffer.
pthread_mutex_t g_drawBitmapMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr const char* kSourceFile = "DrawBitmap";
// Enough for the furthest header field the loader takes: the BMP fields end at byte 30, the VL
// sections at byte 28.
constexpr uint32_t kHeaderRead = 64;
constexpr int32_t kPaletteEntries = 256;
constexpr int32_t kRopCopy = 11;

// ---- header fields ------------------------------------------------------------------

// BMP file and info header offsets.
enum : uint32_t {
    BMP_RESERVED1 = 6,
    BMP_TAG = 8,
    BMP_DATA_OFFSET = 10,
    BMP_INFO_SIZE = 14,
    BMP_WIDTH = 18,
    BMP_CORE_HEIGHT = 20,
    BMP_CORE_BITS = 24,
    BMP_HEIGHT = 22,
    BMP_BITS = 28,
    BMP_CORE_INFO_SIZE = 12,
    BMP_CORE_HEADER_END = 26,  // bytes a core (12-byte) header needs
    BMP_HEADER_END = 30,       // bytes the other info headers need
};

// VL header offsets.
enum : uint32_t {
    VL_FORMAT = 4,
    VL_WIDTH = 8,
    VL_HEIGHT = 10,
    VL_DISPLAY_WIDTH = 12,
    VL_DISPLAY_HEIGHT = 14,
    VL_SECTION1 = 16,
    VL_SECTION2 = 20,
    VL_SECTION3 = 24,
    VL_WORD28 = 28,
};

// Put together byte by byte, so a field may lie at an odd offset and the host's byte order does
// not matter.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool magic(const uint8_t* p, char a, char b) { return p[0] == uint8_t(a) && p[1] == uint8_t(b); }

// (width x bytes + 3) rounded down to 4, in 64 bits.
int64_t pitch64(int bitsPerPixel, int64_t width) { return (width * (bitsPerPixel / 8) + 3) & ~int64_t(3); }

size_t page_size()
{
    static size_t size = 0;
    static std::once_flag once;
    // The size is asked for once, even with several threads here; 4096 stands in if sysconf gives
    // no positive answer.
    std::call_once(once, [] {
        long p = sysconf(_SC_PAGESIZE);
        size = p > 0 ? size_t(p) : 4096;
    });
    return size;
}

// A read-only open through the board seam (any descriptor, 0 too, is a
// file; -1 none).
BoardFd open_plain(const char* path) { return BoardFd(path != nullptr ? board_open(path, O_RDONLY) : -1); }

// Direct I/O, else a plain read-only open.
BoardFd open_direct(const char* path)
{
    // Direct I/O generally wants the buffer, file offset and length aligned, which is why the
    // callers read whole pages from page boundaries.
    BoardFd fd(path != nullptr ? board_open(path, O_RDONLY | O_DIRECT) : -1);
    return fd.is_open() ? std::move(fd) : open_plain(path);
}

// One read; a file system that takes the direct open but not the transfer
// gets the read again without direct I/O.
ssize_t read_some(int fd, void* buffer, size_t n)
{
    ssize_t got = board_read(fd, buffer, n);
    if (got < 0 && errno == EINVAL && (board_fcntl(fd, F_GETFL, 0) & O_DIRECT)) {
        // The flag is cleared on the descriptor itself, so later reads through it are ordinary
        // ones too and do not fail first.
        board_fcntl(fd, F_SETFL, board_fcntl(fd, F_GETFL, 0) & ~O_DIRECT);
        got = board_read(fd, buffer, n);
    }
    return got;
}

// Frees the record but no path: the path copy is the loader's last allocation, so on each way here
// it is still null. The caller's pointer is set to null, leaving nothing to release.
HRESULT header_fail(image_info_t* record, image_info_t** out, const char* path)
{
    printf("[%s:%d] bitmap header read fail.......(%s).......\n", kSourceFile, 414, path);
    free(record);
    *out = nullptr;
    return E_FAIL;
}

// ---- the draw buffer ------------------------------------------------------------------

struct DrawBuffer {
    // The address the allocator returned, kept because the buffer is freed by it.
    uint8_t* cached;
    // The address draws read file data through; null means there is no buffer to draw with.
    uint8_t* uncached;
    uint32_t phys;
};
DrawBuffer g_drawBuffer = {};

// Under the DrawBitmap mutex.
void take_draw_buffer()
{
    if (g_drawBuffer.cached != nullptr)
        return;
    void* uncached = nullptr;
    uint32_t phys = 0;
    void* cached = pli_allocContinuousMemory(DG_DRAW_BUFFER_OWNER, DG_DRAW_BUFFER_SIZE, &uncached, &phys);
    // A failed allocation leaves g_drawBuffer empty, so the draw that asked fails and the next one
    // tries again.
    if (cached == nullptr)
        return;
    g_drawBuffer = DrawBuffer{static_cast<uint8_t*>(cached), static_cast<uint8_t*>(uncached), phys};
}

// ---- pixel operations ---------------------------------------------------------------

uint32_t expand565(uint32_t p)
{
    // The low bits of each channel are left zero and the alpha is set to 255: white 0xFFFF becomes
    // 0xFFF8FCF8.
    return 0xFF000000u | ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
}
// Drops the alpha and the low bits of each channel; a pixel from expand565 packs back to the value
// it came from.
uint32_t pack565(uint32_t p) { return ((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F); }
uint32_t same(uint32_t p) { return p; }

// Every channel of d becomes (s x (A + 1) + d x (255 - A)) >> 8, A the
// source alpha (not 0).
uint32_t blend_channels(uint32_t d, uint32_t s, uint32_t a)
{
    uint32_t out = 0;
    // With A = 128, s = 200 and d = 100 a channel gives (200 * 129 + 100 * 127) >> 8 = 150. The
    // weights add up to 256, so a result stays within 255, and A = 255 gives s exactly. A = 0
    // would still darken d slightly, which is why the callers skip such pixels. The alpha channel
    // is blended like the others.
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t cs = (s >> shift) & 0xFF, cd = (d >> shift) & 0xFF;
        out |= ((cs * (a + 1) + cd * (255 - a)) >> 8) << shift;
    }
    return out;
}

// Writes one pixel under a colour key. The key is compared before any conversion: a source key
// with the pixel as stored in the file, a destination key with the pixel as stored in the surface.
// For 32-bit pixels the top byte takes part in the comparison.
template <typename D, uint32_t (*Conv)(uint32_t), uint32_t KeyMode>
struct Keyed {
    static void apply(D* d, uint32_t p, uint32_t key)
    {
        // A destination key lets the image through only where the surface already holds the key
        // colour.
        if (KeyMode == DG_KEY_DESTINATION && uint32_t(*d) != key)
            return;
        if (KeyMode == DG_KEY_SOURCE && p == key)
            return;
        *d = D(Conv(p));
    }
};

// Blends by each pixel's own alpha. The key parameter is there so that the type fits draw_row like
// Keyed does, and is ignored.
struct Blend32 {
    static void apply(uint32_t* d, uint32_t p, uint32_t)
    {
        const uint32_t a = p >> 24;
        if (a != 0)
            *d = blend_channels(*d, p, a);
    }
};

// Widens the surface pixel to 32 bits for the blend and packs the result again, so both operands
// have the same channel layout.
struct Blend565 {
    static void apply(uint16_t* d, uint32_t p, uint32_t)
    {
        const uint32_t a = p >> 24;
        if (a != 0)
            *d = uint16_t(pack565(blend_channels(expand565(*d), p, a)));
    }
};

// One source row of sw pixels into n destination rows going upward from
// dst, each source pixel drawn floor((k + 1) dw / sw) - floor(k dw / sw) times.
typedef void (*RowFn)(const uint8_t* src, int32_t sw, uint8_t* dst, ptrdiff_t pitch, int32_t n, int32_t dw,
                      uint32_t key);

// Scales by an error accumulator instead of dividing per pixel. With sw = 2 and dw = 5 the first
// pixel raises acc to 5 and is drawn twice, leaving 1; the second raises it to 6 and is drawn
// three times. When shrinking, a pixel that does not bring acc up to sw is dropped: sw = 4, dw = 2
// draws pixels 1 and 3.
template <typename S, typename D, typename Op>
void draw_row(const uint8_t* src, int32_t sw, uint8_t* dst, ptrdiff_t pitch, int32_t n, int32_t dw, uint32_t key)
{
    int64_t acc = 0;
    int32_t x = 0;
    for (int32_t i = 0; i < sw; ++i) {
        S p;
        // Copied out because a row may start at a file offset that is no multiple of the pixel
        // size, so a direct load could be misaligned.
        memcpy(&p, src + size_t(i) * sizeof(S), sizeof(S));
        acc += dw;
        while (acc >= sw) {
            acc -= sw;
            // The operation runs separately on each of the n rows, because a blend or destination
            // key depends on what that row already holds.
            for (int32_t r = 0; r < n; ++r)
                Op::apply(reinterpret_cast<D*>(dst - ptrdiff_t(r) * pitch) + x, p, key);
            if (++x == dw)
                return;
        }
    }
}

// The pixel operation of a draw: rows tried in order. A row with a blend
// mask is chosen by the blend mode (key ignored), the others by key mode.
struct PixelMode {
    int32_t fileBits;
    uint8_t dstClass;   // 1: two bytes (RGB565), 2: ARGB8888
    uint8_t blendMask;  // bit n: blend mode n selects this row
    uint32_t keyMode;
    RowFn row;
};

constexpr uint8_t kBlend23 = 1 << 2 | 1 << 3;
constexpr uint8_t kBlend2 = 1 << 2;

// Order matters: the 32-bit blend rows stand before the keyed rows of the same formats, so a
// matching blend mode wins over the key. Blend mode 3 has a row for ARGB8888 but not for RGB565,
// where it falls through to the key rows. 16-bit files have no blend row, so their blend mode has
// no effect.
const PixelMode kModes[] = {
    {16, 1, 0, DG_KEY_NONE, draw_row<uint16_t, uint16_t, Keyed<uint16_t, same, DG_KEY_NONE>>},
    {16, 1, 0, DG_KEY_DESTINATION, draw_row<uint16_t, uint16_t, Keyed<uint16_t, same, DG_KEY_DESTINATION>>},
    {16, 1, 0, DG_KEY_SOURCE, draw_row<uint16_t, uint16_t, Keyed<uint16_t, same, DG_KEY_SOURCE>>},
    {32, 2, kBlend23, 0, draw_row<uint32_t, uint32_t, Blend32>},
    {32, 2, 0, DG_KEY_NONE, draw_row<uint32_t, uint32_t, Keyed<uint32_t, same, DG_KEY_NONE>>},
    {32, 2, 0, DG_KEY_DESTINATION, draw_row<uint32_t, uint32_t, Keyed<uint32_t, same, DG_KEY_DESTINATION>>},
    {32, 2, 0, DG_KEY_SOURCE, draw_row<uint32_t, uint32_t, Keyed<uint32_t, same, DG_KEY_SOURCE>>},
    {32, 1, kBlend2, 0, draw_row<uint32_t, uint16_t, Blend565>},
    {16, 2, 0, DG_KEY_NONE, draw_row<uint16_t, uint32_t, Keyed<uint32_t, expand565, DG_KEY_NONE>>},
    {16, 2, 0, DG_KEY_DESTINATION, draw_row<uint16_t, uint32_t, Keyed<uint32_t, expand565, DG_KEY_DESTINATION>>},
    {16, 2, 0, DG_KEY_SOURCE, draw_row<uint16_t, uint32_t, Keyed<uint32_t, expand565, DG_KEY_SOURCE>>},
    {32, 1, 0, DG_KEY_NONE, draw_row<uint32_t, uint16_t, Keyed<uint16_t, pack565, DG_KEY_NONE>>},
    {32, 1, 0, DG_KEY_DESTINATION, draw_row<uint32_t, uint16_t, Keyed<uint16_t, pack565, DG_KEY_DESTINATION>>},
    {32, 1, 0, DG_KEY_SOURCE, draw_row<uint32_t, uint16_t, Keyed<uint16_t, pack565, DG_KEY_SOURCE>>},
};

// Null means that no row fits, as for 8-bit or 24-bit files, a destination class other than 1 or
// 2, or an unknown key mode without a matching blend. The caller has to check for it before
// drawing.
RowFn pick_mode(int32_t fileBits, uint8_t dstClass, uint32_t keyMode, int32_t blendMode)
{
    for (const PixelMode& m : kModes) {
        if (m.fileBits != fileBits || m.dstClass != dstClass)
            continue;
        // The range test comes before the shift, since shifting by a negative or too large count
        // is undefined.
        if (m.blendMask != 0 ? (blendMode >= 0 && blendMode < 8 && (m.blendMask >> blendMode) & 1)
                             : m.keyMode == keyMode)
            return m.row;
    }
    return nullptr;
}

// The area of the stored image a source rectangle may take: the display
// size, and never more than the stored rows hold.
dg_rect_t source_bounds(const image_info_t* image)
{
    // A BMP's display width is not held to its stored width here; DG_DrawBitmapCommon compares the
    // clipped rectangle with the stride instead.
    dg_rect_t r{0, 0, image->displayWidth, image->displayHeight};
    if (image->kind == DG_IMAGE_VL) {
        r.width = std::min(r.width, image->width);
        r.height = std::min(r.height, image->height);
    }
    return r;
}

// The row loop: stored rows go upward through the file and the destination.
struct RowReader {
    int fd;
    uint8_t* readArea;
    // Negative when the row begins in the carry zone in front of the read area.
    int64_t pos;    // the current row's first byte, relative to the read area
    int64_t avail;  // bytes from there on
};

// Makes at least one stored row available; false at the end of the data.
bool next_row(RowReader& r, int32_t stride)
{
    // Each read goes to the start of the read area with the same length, which keeps it fit for
    // direct I/O. An unfinished row is therefore moved in front of that area: with 1000 bytes left
    // of a 3000-byte row they go to readArea - 1000, pos becomes -1000, and the new data continues
    // the row without a gap. What is moved is shorter than a stride, so the carry zone must hold
    // at least one stride.
    if (r.avail >= stride)
        return true;
    if (r.avail > 0)
        memmove(r.readArea - r.avail, r.readArea + r.pos, size_t(r.avail));
    // This also serves a negative avail, when the first read stopped short of the first row. With
    // 512 bytes read and the row at 1000, avail is -488, so pos becomes 488 in the next read.
    r.pos = -r.avail;
    const ssize_t got = read_some(r.fd, r.readArea, DG_DRAW_READ_SIZE);
    if (got <= 0)
        return false;
    r.avail += got;
    return r.avail >= stride;
}

// True when every destination row was drawn; false when the file ended
// before the rows the header promises, or a read failed.
bool draw_rows(RowReader& r, RowFn row, int32_t stride, uint8_t* cursor, ptrdiff_t pitch, int32_t sw, int32_t sh,
               int32_t dw, int32_t dh, uint32_t key)
{
    // Rows are scaled with the same accumulator as pixels in draw_row: sh = 2 and dh = 5 draws the
    // first stored row twice and the second three times. When shrinking, a row that does not bring
    // acc up to sh is stepped over without being drawn.
    int32_t done = 0;
    int64_t acc = 0;
    while (next_row(r, stride)) {
        acc += dh;
        if (acc >= sh) {
            if (done >= dh)
                return true;
            int32_t n = 1;
            acc -= sh;
            // The limit on n keeps repeated rows from running past the top of the destination
            // rectangle.
            while (acc >= sh && done + n < dh) {
                acc -= sh;
                ++n;
            }
            row(r.readArea + r.pos, sw, cursor, pitch, n, dw, key);
            cursor -= ptrdiff_t(n) * pitch;
            done += n;
            // Returning before next_row is asked again means that a file ending right after the
            // last needed row still counts as whole.
            if (done >= dh)
                return true;
        }
        r.avail -= stride;
        r.pos += stride;
    }
    return done >= dh;
}

// An unknown format gets class 0, for which kModes has no row, so such a draw ends as unsupported.
uint8_t destination_class(const surface_info_t* s)
{
    const DG_FORMAT_INFO* f = DG_FormatInfo(s->desc.pixelFormat);
    return f != nullptr ? f->sizeClass : 0;
}

uint32_t class_bytes(uint8_t sizeClass) { return sizeClass == 0 ? 1 : sizeClass == 1 ? 2 : 4; }

// Keeps the low 8 bits without a range check. For byte inputs the palette formulas stay between 16
// and 239, so nothing is cut off there.
uint8_t clamp_byte(int v) { return uint8_t(v); }

}  // namespace

// ---- image records ----------------------------------------------------------------

void ComputePitch(int bitsPerPixel, int width, int* pitch, int* bytesPerPixel)
{
    *bytesPerPixel = bitsPerPixel / 8;
    *pitch = int(pitch64(bitsPerPixel, width));
}

// Tells the file kind by its magic and fills a record from the first bytes. On success the caller
// owns the record and gives it back with DG_ReleaseImage. A header that is short or not accepted
// sets *out to null, but a failed open or record allocation leaves *out as it was, so callers
// should initialise it.
HRESULT DG_LoadBitmapHeader(const char* path, image_info_t** out)
{
    BoardFd fd = open_plain(path);
    if (!fd.is_open()) {
        printf("Error opening file %s. \n", path != nullptr ? path : "(null)");
        return E_FAIL;
    }
    if (out == nullptr)
        return E_FAIL;
    auto* rec = static_cast<image_info_t*>(calloc(1, sizeof(image_info_t)));
    if (rec == nullptr)
        return E_FAIL;
    uint8_t h[kHeaderRead] = {};
    const ssize_t got = board_read(fd.get(), h, sizeof h);
    fd.close();
    if (got < 0) {
        printf("[%s:%d] bitmap header read fail....................\n", kSourceFile, 307);
        return header_fail(rec, out, path);
    }
    // The read may return fewer bytes than asked for, so each branch compares n with what it needs
    // before using a field.
    const uint32_t n = uint32_t(got);
    if (n >= 2 && magic(h, 'V', 'L')) {
        if (n < DG_VL_HEADER_SIZE)
            return header_fail(rec, out, path);
        rec->kind = DG_IMAGE_VL;
        rec->width = le16(h + VL_WIDTH);
        rec->height = le16(h + VL_HEIGHT);
        rec->displayWidth = le16(h + VL_DISPLAY_WIDTH);
        rec->displayHeight = le16(h + VL_DISPLAY_HEIGHT);
        const bool rgb565 = le32(h + VL_FORMAT) == DG_VL_FORMAT_RGB565;
        rec->bitsPerPixel = rgb565 ? 16 : 32;
        rec->bytesPerPixel = rgb565 ? 2 : 4;
        // VL rows are packed without padding: 3 pixels of 16 bits take 6 bytes, where a BMP row
        // takes 8.
        rec->stride = rec->bytesPerPixel * rec->width;
        rec->dataOffset = DG_VL_HEADER_SIZE;
        // The three words are lengths, turned into running end offsets: 100, 50 and 20 end at 100,
        // 150 and 170 bytes past the header.
        rec->sectionEnd[0] = DG_VL_HEADER_SIZE + le32(h + VL_SECTION1);
        rec->sectionEnd[1] = rec->sectionEnd[0] + le32(h + VL_SECTION2);
        rec->sectionEnd[2] = rec->sectionEnd[1] + le32(h + VL_SECTION3);
    } else {
        // "BM" is tested first, so a file that has it and also carries "VL" at offset 8 is treated
        // as a plain BMP.
        if (n >= 2 && magic(h, 'B', 'M'))
            rec->kind = DG_IMAGE_BMP;
        else if (n >= BMP_TAG + 2 && magic(h + BMP_TAG, 'V', 'L'))
            rec->kind = DG_IMAGE_TAGGED_BMP;
        else
            return header_fail(rec, out, path);
        // The fields the info header kind uses must have been read.
        if (n < BMP_INFO_SIZE + 4)
            return header_fail(rec, out, path);
        // The 12-byte header stores width and height as 16-bit fields, the others as 32-bit ones,
        // so the height and bit depth lie at different offsets.
        const bool core = le32(h + BMP_INFO_SIZE) == BMP_CORE_INFO_SIZE;
        if (n < (core ? BMP_CORE_HEADER_END : BMP_HEADER_END))
            return header_fail(rec, out, path);
        int32_t bits = 0;
        if (core) {
            rec->width = le16(h + BMP_WIDTH);
            rec->height = le16(h + BMP_CORE_HEIGHT);
            bits = le16(h + BMP_CORE_BITS);
        } else {
            rec->width = int32_t(le32(h + BMP_WIDTH));
            rec->height = int32_t(le32(h + BMP_HEIGHT));
            bits = le16(h + BMP_BITS);
        }
        // Rows of fewer than 8 bits per pixel have no pitch here; widths
        // whose rows do not fit a signed word are no image.
        const int64_t pitch = pitch64(bits, rec->width);
        // The height is not tested here: a zero or negative one is recorded as it stands, and
        // DG_FillWithImage checks for it.
        if (bits < 8 || rec->width <= 0 || pitch > INT32_MAX)
            return header_fail(rec, out, path);
        ComputePitch(bits, rec->width, &rec->stride, &rec->bytesPerPixel);
        rec->bitsPerPixel = bits;
        rec->dataOffset = le32(h + BMP_DATA_OFFSET);
        // A tagged BMP gives its display width in the first reserved field, so a draw can leave
        // out columns at the right of the stored row.
        rec->displayWidth = rec->kind == DG_IMAGE_TAGGED_BMP ? le16(h + BMP_RESERVED1) : rec->width;
        rec->displayHeight = rec->height;
    }
    // The record needs its own copy, since each bitmap draw opens the file by this path long after
    // the caller's string may be gone.
    rec->path = strdup(path);
    if (rec->path == nullptr)
        return header_fail(rec, out, path);
    rec->isPng = 0;
    *out = rec;
    return S_OK;
}

// Reads a VL header without testing the magic. The record has no path, stride or display size, so
// DG_DrawBitmapCommon refuses it; it serves for the size and section offsets. The caller releases
// it like a loaded one.
HRESULT DG_ReadVlHeader(const char* path, image_info_t** out)
{
    BoardFd fd = open_plain(path);
    if (!fd.is_open()) {
        printf("Error opening file %s. \n", path != nullptr ? path : "(null)");
        return E_FAIL;
    }
    uint8_t h[DG_VL_HEADER_SIZE] = {};
    const ssize_t got = board_read(fd.get(), h, sizeof h);
    fd.close();
    if (out == nullptr)
        return E_FAIL;
    if (got < ssize_t(sizeof h)) {
        printf("[%s:%d] bitmap header read fail.......(%s).......\n", kSourceFile, 414, path);
        return E_FAIL;
    }
    auto* rec = static_cast<image_info_t*>(calloc(1, sizeof(image_info_t)));
    if (rec == nullptr)
        return E_FAIL;
    rec->kind = DG_IMAGE_VL;
    rec->width = le16(h + VL_WIDTH);
    rec->height = le16(h + VL_HEIGHT);
    const uint32_t s1 = le32(h + VL_SECTION1), s2 = le32(h + VL_SECTION2), s3 = le32(h + VL_SECTION3);
    // These offsets are formed differently from those of DG_LoadBitmapHeader, so the two kinds of
    // record are not interchangeable: the data offset lies past the first section, and each
    // sectionEnd entry is the sum of two neighbouring words, not a running total.
    rec->dataOffset = s1 + DG_VL_HEADER_SIZE;
    rec->sectionEnd[0] = s1 + s2;
    rec->sectionEnd[1] = s2 + s3;
    rec->sectionEnd[2] = s3 + le32(h + VL_WORD28);
    *out = rec;
    return S_OK;
}

HRESULT DG_ReleaseImage(image_info_t* image)
{
    if (image == nullptr)
        return E_FAIL;
    free(image->path);
    free(image);
    return S_OK;
}

HRESULT DG_FreeImage(image_info_t* image) { return DG_ReleaseImage(image); }

// Reads the first page of a BMP and converts its 256 colour entries to Y, Cb, Cr and alpha. The
// palette must have room for 256 entries; it is left untouched when the function fails.
HRESULT DG_GetBmpPalette(const char* path, PALENTRY* palette)
{
    const size_t page = page_size();
    BoardFd fd = open_direct(path);
    if (!fd.is_open()) {
        printf("Error opening file %s. \n", path != nullptr ? path : "(null)");
        return E_FAIL;
    }
    void* buffer = nullptr;
    // Address and length are both one page, as the direct read wants them.
    if (posix_memalign(&buffer, page, page) != 0 || buffer == nullptr) {
        printf("[DASSERT] %s:%d\n", kSourceFile, 186);
        abort();
    }
    auto* p = static_cast<uint8_t*>(buffer);
    // After a short read the rest of the page is zero instead of leftover heap contents.
    memset(p, 0, page);
    const ssize_t got = read_some(fd.get(), p, page);
    if (got < 0) {
        printf("[%s:%d] bitmap header read fail....................(fd:%d, pageSize: %d)\n", kSourceFile, 193,
               fd.get(), int(page));
        free(buffer);
        return E_FAIL;
    }
    fd.close();
    // The table must lie in the page read: 256 entries after the info header.
    HRESULT result = E_FAIL;
    if (palette != nullptr && size_t(got) >= BMP_INFO_SIZE + 4) {
        const uint64_t infoSize = le32(p + BMP_INFO_SIZE);
        // A 12-byte info header is followed by 3-byte entries, the others by 4-byte ones. With a
        // 40-byte header the table starts at 54 and ends at 54 + 1024 = 1078, well inside a
        // 4096-byte page.
        const uint32_t entry = infoSize == BMP_CORE_INFO_SIZE ? 3 : 4;
        const uint64_t start = BMP_INFO_SIZE + infoSize;
        if (start + uint64_t(kPaletteEntries) * entry <= page) {
            for (int32_t i = 0; i < kPaletteEntries; ++i) {
                const uint8_t* e = p + start + uint64_t(i) * entry;
                // Entries are stored blue first. White gives Y = 859 * 255 / 1000 + 16 = 235 with
                // Cb and Cr at 128; black gives 16, 128, 128.
                const int b = e[0], g = e[1], r = e[2];
                palette[i].y = clamp_byte((257 * r + 504 * g + 98 * b) / 1000 + 16);
                palette[i].cb = clamp_byte(128 + (439 * b - 291 * g - 148 * r) / 1000);
                palette[i].cr = clamp_byte(128 + (439 * r - 368 * g - 71 * b) / 1000);
                // The fourth byte is inverted, so 0 becomes 255; entries without one get 0.
                palette[i].alpha = entry == 4 ? uint8_t(255 - e[3]) : 0;
            }
            result = S_OK;
        }
    }
    free(buffer);
    return result;
}

// Waits on the mutex until a running draw is done with the buffer. Clearing the record afterwards
// makes the next draw allocate a new one.
void DG_ReleaseDrawBuffer()
{
    pthread_mutex_lock(&g_drawBitmapMutex);
    if (g_drawBuffer.cached != nullptr)
        pli_freeContinuousMemory(DG_DRAW_BUFFER_OWNER, g_drawBuffer.cached);
    g_drawBuffer = DrawBuffer{};
    pthread_mutex_unlock(&g_drawBitmapMutex);
}

void DG_UninitGraphicMemory()
{
    DG_ReleaseDrawBuffer();
    DG_FreeGraphicMemory();
}

// Null until a draw has taken the buffer. The mutex is not held here, so the pointer is good only
// while no one calls DG_ReleaseDrawBuffer, and a draw may overwrite what it points to.
const uint8_t* DG_DrawBufferReadArea()
{
    return g_drawBuffer.uncached != nullptr ? g_drawBuffer.uncached + DG_DRAW_CARRY_SIZE : nullptr;
}

// ---- drawing ----------------------------------------------------------------------

HRESULT DG_DrawBitmapCommon(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                            image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode,
                            uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2)
{
    static const char* const kFn = "DG_DrawBitmapCommon";
    if (image != nullptr && image->isPng)
        return DG_DrawPngCommon(surface, dx, dy, dw, dh, 0, image, sx, sy, sw, sh, keyMode, key, blendMode, alpha1,
                                alpha2, nullptr, 0, 0, 0);
    if (!DG_IsValidSurface(surface) || image == nullptr) {
        printf("%s: Invalid Param!\n", kFn);
        return E_FAIL;
    }
    dg_rect_t src{sx, sy, sw, sh};
    const dg_rect_t srcBounds = source_bounds(image);
    // Source and destination are clipped independently and the scale follows from the clipped
    // sizes. A 100-pixel source drawn 200 wide at x = -100 keeps all its columns and is fitted
    // into the 100 that remain visible.
    DG_IntersectRect(&src, &src, &srcBounds);
    if (src.width <= 0 || src.height <= 0) {
        printf("%s: Invalid source rectangle!\n", kFn);
        return E_FAIL;
    }
    dg_rect_t dst{dx, dy, dw, dh};
    const dg_rect_t dstBounds{0, 0, surface->desc.width, surface->desc.height};
    DG_IntersectRect(&dst, &dst, &dstBounds);
    if (dst.width <= 0 || dst.height <= 0) {
        printf("%s: Invalid destination rectangle!\n", kFn);
        return E_FAIL;
    }
    // A stored row must fit the carry zone, and the source rectangle its row.
    const int64_t fileBytes = image->bitsPerPixel / 8;
    if (image->stride <= 0 || uint32_t(image->stride) > DG_DRAW_CARRY_SIZE ||
        (int64_t(src.x) + src.width) * fileBytes > image->stride) {
        printf("%s: stored rows of %d bytes can not be drawn!\n", kFn, image->stride);
        return E_FAIL;
    }
    const uint8_t dstClass = destination_class(surface);
    const uint32_t dstBytes = class_bytes(dstClass);

    // From here on each return has to release the mutex; after the open this is done by fail().
    pthread_mutex_lock(&g_drawBitmapMutex);
    take_draw_buffer();
    BoardFd fd = open_direct(image->path);
    if (!fd.is_open()) {
        printf("%s: Error opening file %s. \n", kFn, image->path != nullptr ? image->path : "(null)");
        pthread_mutex_unlock(&g_drawBitmapMutex);
        return E_FAIL;
    }
    auto fail = [&]() {
        pthread_mutex_unlock(&g_drawBitmapMutex);
        return E_FAIL;
    };
    if (g_drawBuffer.uncached == nullptr)
        return fail();
    // The bottom-left pixel of the source rectangle: stored rows are bottom-up.
    const int64_t rows = image->kind == DG_IMAGE_VL ? srcBounds.height : image->displayHeight;
    // The rows below the rectangle come first in the file. For 100 stored rows, y = 10 and height
    // 20, 100 - 20 - 10 = 70 rows are skipped, which leads to the rectangle's bottom row.
    const int64_t off = int64_t(image->dataOffset) + int64_t(src.x) * fileBytes +
                        int64_t(image->stride) * (rows - src.height - src.y);
    const int64_t page = int64_t(page_size());
    // The file is read from the page boundary below, and the remainder becomes the reader's
    // position: with 4096-byte pages an offset of 10054 gives a start of 8192 and a position of
    // 1862.
    const int64_t start = off - off % page;
    if (off < 0 || board_lseek(fd.get(), off_t(start), SEEK_SET) < 0)
        return fail();
    RowReader reader{fd.get(), g_drawBuffer.uncached + DG_DRAW_CARRY_SIZE, off % page, 0};
    const ssize_t got = read_some(fd.get(), reader.readArea, DG_DRAW_READ_SIZE);
    if (got <= 0)
        return fail();
    // May be negative if the read stopped before the first row; next_row makes up for it.
    reader.avail = int64_t(got) - reader.pos;

    const ptrdiff_t pitch = surface->desc.pitch;
    // Starts at the bottom-left pixel of the destination, matching the bottom-up file; draw_rows
    // then steps back by the pitch.
    uint8_t* cursor = static_cast<uint8_t*>(surface->desc.virtAddr) + ptrdiff_t(dst.y + dst.height - 1) * pitch +
                      ptrdiff_t(dstBytes) * dst.x;
    DG_Lock(surface);
    // The constant alphas do not influence a bitmap: its blends take the alpha of each pixel.
    const RowFn row = pick_mode(image->bitsPerPixel, dstClass, keyMode, blendMode);
    if (row == nullptr) {
        printf("[%s:%d] unsupported rendering mode!!!\n", kFn, 5700);
        DG_Unlock(surface);
        return fail();
    }
    // A file that ends early (or a read that fails) keeps the rows drawn
    // from it and fails the draw.
    const bool whole =
        draw_rows(reader, row, image->stride, cursor, pitch, src.width, src.height, dst.width, dst.height, key);
    DG_Unlock(surface);
    pthread_mutex_unlock(&g_drawBitmapMutex);
    return whole ? S_OK : E_FAIL;
}

HRESULT DG_DrawImage(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                     int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode, uint32_t key,
                     int32_t blendMode, uint8_t alpha1, uint8_t alpha2)
{
    // PNG records take the FASTPNG drawer here, while those that reach DG_DrawBitmapCommon through
    // the other wrappers go to DG_DrawPngCommon.
    if (image != nullptr && image->isPng)
        return DG_DrawFastPngCommon(surface, dx, dy, dw, dh, 0, image, sx, sy, sw, sh, keyMode, key, blendMode,
                                    alpha1, alpha2, nullptr, nullptr, 1);
    return DG_DrawBitmapCommon(surface, dx, dy, dw, dh, image, sx, sy, sw, sh, keyMode, key, blendMode, alpha1,
                               alpha2);
}

// The two unnamed parameters are ignored; the destination size is given by the last two.
HRESULT DG_DrawImageScaled(surface_info_t* surface, int32_t dx, int32_t dy, int32_t, int32_t, image_info_t* image,
                           uint32_t keyMode, uint32_t key, int32_t dw, int32_t dh)
{
    if (image == nullptr)
        return E_FAIL;
    return DG_DrawBitmapCommon(surface, dx, dy, dw, dh, image, 0, 0, image->width, image->height, keyMode, key, 0, 0,
                               0);
}

HRESULT DG_DrawImageBlend(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          image_info_t* image, int32_t blendMode, uint8_t alpha1, uint8_t alpha2)
{
    if (image == nullptr)
        return E_FAIL;
    return DG_DrawBitmapCommon(surface, dx, dy, dw, dh, image, 0, 0, image->displayWidth, image->displayHeight,
                               DG_KEY_NONE, 0, blendMode, alpha1, alpha2);
}

HRESULT DG_DrawImageKeyed(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          image_info_t* image, uint32_t keyMode, uint32_t key)
{
    if (image == nullptr)
        return E_FAIL;
    // A keyed PNG is also blended, with mode 2 and alphas 255 and 0, whereas a keyed bitmap is
    // drawn with blend mode 0 and so without blending.
    if (image->isPng)
        return DG_DrawFastPngCommon(surface, dx, dy, dw, dh, 0, image, 0, 0, image->displayWidth,
                                    image->displayHeight, keyMode, key, 2, 255, 0, nullptr, nullptr, 1);
    return DG_DrawBitmapCommon(surface, dx, dy, dw, dh, image, 0, 0, image->displayWidth, image->displayHeight,
                               keyMode, key, 0, 0, 0);
}

// Source and destination sizes are equal, so the image is drawn unscaled unless clipping cuts one
// of them.
HRESULT DG_DrawImageAt(surface_info_t* surface, int32_t x, int32_t y, image_info_t* image)
{
    if (image == nullptr)
        return E_FAIL;
    return DG_DrawBitmapCommon(surface, x, y, image->displayWidth, image->displayHeight, image, 0, 0,
                               image->displayWidth, image->displayHeight, DG_KEY_NONE, 0, 0, 0, 0);
}

HRESULT DG_DrawBitmapFile(surface_info_t* surface, int32_t x, int32_t y, const char* path)
{
    image_info_t* image = nullptr;
    if (path == nullptr || DG_LoadBitmapHeader(path, &image) != S_OK)
        return E_FAIL;
    // The record is needed just for this draw, and is released whether or not the draw succeeded.
    const HRESULT r = DG_DrawImageAt(surface, x, y, image);
    DG_ReleaseImage(image);
    return r;
}

namespace {

// Doubles the filled part of one axis with surface-to-itself copies; an
// empty part has nothing to double.
void double_fill(surface_info_t* s, int32_t filled, int32_t total, int32_t across, bool down)
{
    if (filled <= 0)
        return;
    auto copy = [&](int32_t at, int32_t n) {
        if (down)
            DG_BitBlt(s, 0, at, across, n, s, 0, 0, 0, kRopCopy, 0, 0);
        else
            DG_BitBlt(s, at, 0, n, across, s, 0, 0, 0, kRopCopy, 0, 0);
    };
    // Each copy takes what is already filled, so the number of copies grows with the logarithm of
    // the size. From 10 of 35 one copy of 10 gives 20, and the last copy adds the missing 15. That
    // last part is no longer than the filled one, so source and destination do not overlap.
    while (int64_t(filled) * 2 < total) {
        copy(filled, filled);
        filled *= 2;
    }
    copy(filled, total - filled);
}

// One axis of the centred draw: destination offset, source offset, extent.
void centre_axis(int32_t image, int32_t area, int32_t* dst, int32_t* src, int32_t* extent)
{
    *extent = std::min(image, area);
    *dst = area >= image ? (area - image) / 2 : 0;
    *src = area >= image ? 0 : (image - area) / 2;
}

}  // namespace

HRESULT DG_FillWithImage(surface_info_t* surface, image_info_t* image, uint32_t keyMode, uint32_t key,
                         int32_t fillMode, int32_t width, int32_t height, uint32_t background)
{
    // The background is painted before the arguments are checked, so it appears even when the call
    // fails.
    DG_DrawRectangle(surface, 0, 0, width, height, background, 0);
    if (image == nullptr || fillMode < DG_FILL_TILE || fillMode > DG_FILL_STRETCH)
        return E_FAIL;
    const int32_t W = image->width, H = image->height;
    // No column or row to draw (a negative height included: stored rows are
    // read bottom-up only): the background alone.
    if (W <= 0 || H <= 0)
        return S_OK;
    // The draw's answer is dropped: once image and mode are accepted, the fill reports S_OK.
    auto draw = [&](int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
        DG_DrawBitmapCommon(surface, dx, dy, dw, dh, image, sx, sy, sw, sh, keyMode, key, 0, 0, 0);
    };
    switch (fillMode) {
    case DG_FILL_TILE: {
        // One tile is drawn from the file at the top left, doubled downward to a full column, and
        // the column is then doubled across. Going down first lets the second pass copy at full
        // height. An image larger than the area is cut to its top-left part.
        const int32_t w = std::min(W, width);
        if (H < height) {
            draw(0, 0, w, H, 0, 0, w, H);
            double_fill(surface, H, height, w, true);
        } else {
            draw(0, 0, w, height, 0, 0, w, height);
        }
        if (W < width)
            double_fill(surface, w, width, height, false);
        return S_OK;
    }
    case DG_FILL_CENTRE: {
        int32_t dx = 0, sx = 0, ew = 0, dy = 0, sy = 0, eh = 0;
        // An image of 100 in an area of 300 goes to offset 100 in full; one of 300 in an area of
        // 100 goes to offset 0 and shows its middle 100 from source offset 100.
        centre_axis(W, width, &dx, &sx, &ew);
        centre_axis(H, height, &dy, &sy, &eh);
        draw(dx, dy, ew, eh, sx, sy, ew, eh);
        return S_OK;
    }
    case DG_FILL_STRETCH:
        draw(0, 0, width, height, 0, 0, W, H);
        return S_OK;
    default:
        return E_FAIL;
    }
}
