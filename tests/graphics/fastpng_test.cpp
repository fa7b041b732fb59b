// The FASTPNG row decoder: its result codes on crafted streams, filter
// reconstruction against libpng's decode of the same files, and damaged
// input.
#include <random>

#include "graphics/fastpng/fastpng.h"
#include "tests/graphics/image_fixture.h"
#include "tests/common/console_capture.h"

namespace fastpng_test {

using namespace imgtest;

namespace {

struct Decoded {
    int open = 0;
    int rowResult = 0;     // first failing row's code, or 0
    std::vector<Bytes> buffers;  // filter byte, then the pixels
    std::string console;
};

// Opens the data and decodes every row (or until a row fails).
Decoded decode(const Bytes& file, uint32_t swap, uint32_t maxRows = 1u << 20)
{
    Decoded out;
    ConsoleCapture capture;
    FastPngDecoder* d = FastPng_Create();
    out.open = FastPng_OpenMemory(d, file.data(), file.size());
    if (out.open == FASTPNG_OK) {
        const uint32_t rows = std::min(d->height, maxRows);
        out.buffers.assign(rows, Bytes(size_t(d->rowBytes) + 1));
        for (uint32_t y = 0; y < rows && out.rowResult == 0; ++y)
            out.rowResult =
                FastPng_DecodeRow(d, out.buffers[y].data(), y == 0 ? nullptr : out.buffers[y - 1].data(), swap);
    }
    FastPng_Destroy(d);
    fflush(stdout);
    out.console = capture.End();
    return out;
}

Bytes pixels(const Bytes& buffer) { return Bytes(buffer.begin() + 1, buffer.end()); }

// Raw image data of one row of RGBA pixels (filter byte first).
Bytes row_data(uint8_t filter, std::initializer_list<uint8_t> bytes)
{
    Bytes r{filter};
    r.insert(r.end(), bytes);
    return r;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Every row FASTPNG gives equals libpng's decode in the matching order.
void expect_matches_libpng(const Bytes& file, const std::string& what)
{
    for (uint32_t swap : {0u, 1u}) {
        const std::vector<Bytes> ref = libpng_rows(file, swap != 0);
        ASSERT_FALSE(ref.empty()) << what;
        const Decoded got = decode(file, swap);
        ASSERT_EQ(got.open, 0) << what;
        ASSERT_EQ(got.rowResult, 0) << what;
        ASSERT_EQ(got.buffers.size(), ref.size()) << what;
        for (size_t y = 0; y < ref.size(); ++y)
            ASSERT_EQ(pixels(got.buffers[y]), ref[y]) << what << " swap " << swap << " row " << y;
    }
}

}  // namespace

TEST(FastPngTest, TwoPixelExampleInBothByteOrders)
{
    const Bytes file = png_file(ihdr(2, 1), deflate_bytes(row_data(0, {1, 2, 3, 4, 5, 6, 7, 8})));
    const Decoded plain = decode(file, 0);
    ASSERT_EQ(plain.open, 0);
    ASSERT_EQ(plain.rowResult, 0);
    EXPECT_EQ(plain.buffers[0], (Bytes{0, 4, 1, 2, 3, 8, 5, 6, 7}));
    const Decoded swapped = decode(file, 0x100 | 1);  // only the low 8 bits count
    EXPECT_EQ(swapped.buffers[0], (Bytes{0, 3, 2, 1, 4, 7, 6, 5, 8}));

    FastPngDecoder* d = FastPng_Create();
    ASSERT_EQ(FastPng_OpenMemory(d, file.data(), file.size()), 0);
    EXPECT_EQ(d->width, 2u);
    EXPECT_EQ(d->height, 1u);
    EXPECT_EQ(d->bitsPerPixel, 32u);
    EXPECT_EQ(d->rowBytes, 8u);
    EXPECT_EQ(d->channels, 4);
    FastPng_Destroy(d);
}

TEST(FastPngTest, EveryResultCodeFromACraftedStream)
{
    const Bytes row = row_data(0, {1, 2, 3, 4});
    const Bytes z = deflate_bytes(row);
    const Bytes head = png_chunks({{"IHDR", ihdr(1, 1)}});
    const struct Case {
        const char* what;
        Bytes file;
        int open;
        int row;
        const char* console;
    } cases[] = {
        {"signature", Bytes{137, 80, 78, 71, 13, 10, 26, 11, 0, 0, 0, 0}, FASTPNG_E_SIGNATURE, 0, ""},
        {"ends in a chunk header", cat({png_chunks({}), Bytes{0, 0, 0}}), FASTPNG_E_READ, 0, ""},
        {"chunk length past 2^31 - 1", png_chunks({{"tEXt", {}, 0x80000000LL}}), FASTPNG_E_READ, 0, ""},
        {"IHDR of 12 bytes", png_chunks({{"IHDR", Bytes(12, 0)}, {"IDAT", z}}), FASTPNG_E_HEADER, 0, ""},
        {"IDAT before IHDR", png_chunks({{"IDAT", z}, {"IHDR", ihdr(1, 1)}}), FASTPNG_E_HEADER, 0, ""},
        {"width 0", png_file(ihdr(0, 1), z), FASTPNG_E_HEADER, 0, ""},
        {"height 0", png_file(ihdr(1, 0), z), FASTPNG_E_HEADER, 0, ""},
        {"row bytes past 2^31", png_file(ihdr(FASTPNG_MAX_WIDTH + 1, 1), z), FASTPNG_E_HEADER, 0, ""},
        {"interlaced", png_file(ihdr(1, 1, 8, 6, 1), z), FASTPNG_E_UNSUPPORTED, 0,
         "FASTPNG: unsupported format interlaced=1 bits=8 color=6\n"},
        {"RGB", png_file(ihdr(1, 1, 8, 2), z), FASTPNG_E_UNSUPPORTED, 0,
         "FASTPNG: unsupported format interlaced=0 bits=8 color=2\n"},
        {"a text chunk inside the image data",
         png_chunks({{"IHDR", ihdr(1, 1)}, {"IDAT", Bytes(z.begin(), z.begin() + 3)}, {"tEXt", {'a', 0, 'b'}},
                     {"IDAT", Bytes(z.begin() + 3, z.end())}, {"IEND", {}}}),
         0, FASTPNG_E_CHUNK, ""},
        {"stream ends inside the row", png_file(ihdr(1, 1), deflate_bytes(Bytes(row.begin(), row.begin() + 3))), 0,
         FASTPNG_E_END, ""},
        {"bytes after the stream", png_file(ihdr(1, 1), cat({z, Bytes{1, 2}})), 0, FASTPNG_E_END, ""},
        {"stream ends before the last row", png_file(ihdr(1, 2), z), 0, FASTPNG_E_END, ""},
        {"no image data after the last IDAT", cat({head, png_chunks({{"IDAT", {}}}, false)}), 0, FASTPNG_E_READ, ""},
        {"not a zlib stream", png_file(ihdr(1, 1), Bytes(12, 0xFF)), 0, FASTPNG_E_INFLATE, ""},
        // The checksum is the stream's last check: the last row is refused.
        {"a wrong Adler-32", png_file(ihdr(1, 1), cat({Bytes(z.begin(), z.end() - 1), Bytes{uint8_t(z.back() ^ 1)}})), 0,
         FASTPNG_E_INFLATE, ""},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.file, 0);
        EXPECT_EQ(d.open, c.open) << c.what;
        EXPECT_EQ(d.rowResult, c.row) << c.what;
        EXPECT_EQ(d.console, c.console) << c.what;
    }

    // A path that does not open, and a zero row that cannot be allocated.
    FastPngDecoder* d = FastPng_Create();
    EXPECT_EQ(FastPng_OpenFile(d, "/nonexistent/image.png"), FASTPNG_E_READ);
    const Bytes good = png_file(ihdr(1, 1), z);
    d->stream.zalloc = [](voidpf, uInt, uInt) -> voidpf { return nullptr; };
    EXPECT_EQ(FastPng_OpenMemory(d, good.data(), good.size()), FASTPNG_E_NOMEM);
    FastPng_Destroy(d);
}

namespace {

// Sub-filtered rows of two pixels, different on every row: a row handed out
// still filtered shows.
Bytes sub_rows(int rows)
{
    Bytes raw;
    for (int y = 0; y < rows; ++y) {
        raw.push_back(1);
        for (int i = 0; i < 8; ++i)
            raw.push_back(uint8_t(17 * y + 5 * i + 3));
    }
    return raw;
}

// The deflate stream of the rows before `rows`, cut at a block boundary
// (a full flush), then the given bytes, raw.
Bytes flushed_then(const Bytes& raw, size_t rawBytes, const Bytes& after)
{
    z_stream z{};
    deflateInit(&z, 6);
    Bytes out(compressBound(uLong(raw.size())) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(rawBytes);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

Bytes cut_end(const Bytes& b, size_t n) { return Bytes(b.begin(), b.end() - long(n)); }

struct RowsOf {
    int open = 0;
    uint32_t height = 0;
    int code = 0;             // the code of the row decoding stopped at, or 0
    int at = -1;              // the first row that failed or was not produced
    int produced = 0;         // rows produced from the top: the rows before it
    std::vector<Bytes> rows;  // their pixels
};

// Decodes until a row fails or is not produced.
RowsOf decode_rows(const Bytes& file, uint32_t swap)
{
    RowsOf out;
    ConsoleCapture capture;
    FastPngDecoder* d = FastPng_Create();
    out.open = FastPng_OpenMemory(d, file.data(), file.size());
    if (out.open == FASTPNG_OK) {
        out.height = d->height;
        std::vector<Bytes> buffers(d->height, Bytes(size_t(d->rowBytes) + 1));
        for (uint32_t y = 0; y < d->height && out.at < 0; ++y) {
            const int r = FastPng_DecodeRow(d, buffers[y].data(), y == 0 ? nullptr : buffers[y - 1].data(), swap);
            if (FastPng_RowComplete(d)) {
                ++out.produced;
                out.rows.push_back(pixels(buffers[y]));
            }
            if (r != FASTPNG_OK || !FastPng_RowComplete(d)) {
                out.code = r;
                out.at = int(y);
            }
        }
    }
    FastPng_Destroy(d);
    capture.End();
    return out;
}

// libpng (its chunk checksums not checked: equal work) judges the rows
// FASTPNG produced: each equals libpng's row, and FASTPNG produces the rows
// libpng gives. Only a last row may be refused that libpng gives: libpng
// checks the stream's end after handing out the last row and warns.
void expect_judged_by_libpng(const Bytes& file, const RowsOf& got, uint32_t swap, const std::string& what)
{
    const LibpngDecode ref = libpng_decode(file, swap != 0, false);
    ASSERT_LE(size_t(got.produced), ref.rows.size()) << what;
    for (size_t y = 0; y < size_t(got.produced); ++y)
        ASSERT_EQ(got.rows[y], ref.rows[y]) << what << ": row " << y;
    const bool lastRefused = ref.rows.size() == got.height && got.at == int(got.height) - 1 && got.code != 0;
    EXPECT_TRUE(size_t(got.produced) == ref.rows.size() || (lastRefused && got.produced == got.at))
        << what << ": FASTPNG produced " << got.produced << " rows, libpng " << ref.rows.size();
}

}  // namespace

// Each damaged stream gives its code at the row it breaks, and only the
// rows before it are produced (the last row too when data is left over
// after it).
TEST(FastPngTest, DamagedStreamsGiveTheirCodeAtTheRowTheyBreak)
{
    constexpr int H = 3;
    const Bytes raw = sub_rows(H);
    const Bytes z = deflate_bytes(raw);
    const Bytes head = png_chunks({{"IHDR", ihdr(2, H)}});
    // The header, then chunks (IDAT unless named).
    auto file = [&](std::vector<Chunk> chunks) { return cat({head, png_chunks(chunks, false)}); };
    const Chunk iend{"IEND", {}};
    const Bytes body(z.begin(), z.end() - 4), adler(z.end() - 4, z.end());
    const Bytes badAdler = {adler[0], adler[1], adler[2], uint8_t(adler[3] ^ 1)};
    const Bytes whole = file({{"IDAT", z}, iend});
    constexpr size_t kRow = 9;  // the filter byte and two pixels
    // A reserved block type (BTYPE 3) right after rows 0 and 1.
    const Bytes badBlock = flushed_then(raw, 2 * kRow, {0x06, 0, 0, 0, 0});
    Bytes badFilter = raw;
    badFilter[kRow] = 5;
    Bytes hugeLength = whole;
    hugeLength[head.size()] = 0x7F;
    const struct Case {
        const char* what;
        Bytes file;
        int code, at, produced;
    } cases[] = {
        {"intact", whole, 0, -1, H},
        {"the checksum in an IDAT of its own", file({{"IDAT", body}, {"IDAT", adler}, iend}), 0, -1, H},
        {"a bad checksum in the last row's call", file({{"IDAT", cat({body, badAdler})}, iend}), FASTPNG_E_INFLATE, 2,
         2},
        {"a bad checksum in an IDAT of its own", file({{"IDAT", body}, {"IDAT", badAdler}, iend}), FASTPNG_E_INFLATE,
         2, 2},
        {"a bad block header right after a row", file({{"IDAT", badBlock}, iend}), FASTPNG_E_INFLATE, 1, 1},
        {"the file cut just after the deflate data", file({{"IDAT", body}}), FASTPNG_E_READ, 2, 2},
        {"the file cut inside the checksum's IDAT", cut_end(file({{"IDAT", body}, {"IDAT", adler}}), 4 + 2),
         FASTPNG_E_READ, 2, 2},
        {"the file cut inside the stream", cut_end(whole, 12 + 4 + 2), FASTPNG_E_READ, 0, 0},
        {"IEND where the checksum should be", file({{"IDAT", body}, iend}), FASTPNG_E_CHUNK, 2, 2},
        {"a text chunk before the checksum's IDAT",
         file({{"IDAT", body}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", adler}, iend}), FASTPNG_E_CHUNK, 2, 2},
        {"a text chunk inside the rows",
         file({{"IDAT", Bytes(z.begin(), z.begin() + 6)}, {"tEXt", {'a', 0, 'b'}},
               {"IDAT", Bytes(z.begin() + 6, z.end())}, iend}),
         FASTPNG_E_CHUNK, 0, 0},
        {"more rows than the height", file({{"IDAT", deflate_bytes(sub_rows(H + 1))}, iend}), FASTPNG_E_END, 2, 3},
        {"bytes after the stream", file({{"IDAT", cat({z, Bytes{1, 2}})}, iend}), FASTPNG_E_END, 2, 3},
        {"an IDAT length past the data", hugeLength, FASTPNG_E_READ, 0, 0},
        // Not an error, and decoding could go on, but the row is left raw.
        {"a bad filter type in row 1", file({{"IDAT", deflate_bytes(badFilter)}, iend}), 0, 1, 1},
        {"the stream ends inside row 1", file({{"IDAT", deflate_bytes(Bytes(raw.begin(), raw.begin() + 12))}, iend}),
         FASTPNG_E_END, 1, 1},
        {"the stream ends after row 1", file({{"IDAT", deflate_bytes(sub_rows(2))}, iend}), FASTPNG_E_END, 2, 2},
    };
    for (const Case& c : cases) {
        for (uint32_t swap : {0u, 1u}) {
            const RowsOf got = decode_rows(c.file, swap);
            ASSERT_EQ(got.open, 0) << c.what;
            EXPECT_EQ(got.code, c.code) << c.what;
            EXPECT_EQ(got.at, c.at) << c.what;
            EXPECT_EQ(got.produced, c.produced) << c.what;
            expect_judged_by_libpng(c.file, got, swap, c.what);
        }
    }
}

TEST(FastPngTest, BadFilterTypeLeavesTheRowRawAndTheNextRowUsesIt)
{
    // Row 0 of filter type 7; row 1 Up with zero differences: a copy of the
    // row above as it was left.
    const Bytes raw = cat({row_data(7, {1, 2, 3, 4, 5, 6, 7, 8}), row_data(2, {0, 0, 0, 0, 0, 0, 0, 0})});
    const Bytes file = png_file(ihdr(2, 2), deflate_bytes(raw));
    const struct {
        uint32_t swap;
        Bytes row0;
    } cases[] = {{0, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, {2, 1, 4, 3, 6, 5, 8, 7}}};
    for (const auto& c : cases) {
        const Decoded d = decode(file, c.swap);
        ASSERT_EQ(d.rowResult, 0);
        EXPECT_EQ(d.console, "FASTPNG: bad adaptive filter type: 7. ignored\n");
        EXPECT_EQ(pixels(d.buffers[0]), c.row0) << c.swap;
        EXPECT_EQ(pixels(d.buffers[1]), c.row0) << c.swap;
    }
}

TEST(FastPngTest, SplitAndEmptyIdatChunksDecodeAsOne)
{
    // Any bytes are valid filtered data: rows of every filter type.
    const int w = 5, h = 6;
    std::mt19937 rng(7);
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(uint8_t(y % 5));
        for (int i = 0; i < w * 4; ++i)
            raw.push_back(uint8_t(rng()));
    }
    const Bytes z = deflate_bytes(raw);
    const Bytes whole = png_file(ihdr(w, h), z);
    std::vector<Chunk> chunks{{"IHDR", ihdr(w, h)}, {"tIME", Bytes(7, 1)}};
    for (size_t at = 0; at < z.size(); ++at) {
        chunks.push_back({"IDAT", Bytes{z[at]}});
        if (at % 3 == 0)
            chunks.push_back({"IDAT", {}});
    }
    chunks.push_back({"IEND", {}});
    const Bytes split = png_chunks(chunks);
    const Decoded a = decode(whole, 1), b = decode(split, 1);
    ASSERT_EQ(a.rowResult, 0);
    ASSERT_EQ(b.rowResult, 0);
    EXPECT_EQ(a.buffers, b.buffers);
    expect_matches_libpng(split, "split");

    // The whole-image pair gives the same pixels.
    FastPngDecoder* d = FastPng_Create();
    ASSERT_EQ(FastPng_OpenMemory(d, split.data(), split.size()), 0);
    Bytes image(size_t(h) * (w * 4 + 1));
    ASSERT_EQ(FastPng_DecodeImage(d, image.data()), 0);
    EXPECT_EQ(FastPng_UnfilterImage(d, image.data(), 1), 0);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(Bytes(image.begin() + y * (w * 4 + 1), image.begin() + (y + 1) * (w * 4 + 1)), a.buffers[size_t(y)]);
    FastPng_Destroy(d);
}

class FastPngCorpusTest : public ImageTest {};

TEST_F(FastPngCorpusTest, RowsEqualLibpngOnFilesLibpngWrites)
{
    const struct {
        const char* name;
        int filters;
    } filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                   {"avg", PNG_FILTER_AVG},   {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
    std::string valid;
    auto check = [&](const std::string& name, const PngShape& s) {
        const Bytes png = make_png(s, artwork_of(s.width, s.height));
        expect_matches_libpng(png, name);
        valid += " " + file(name + ".png", png);
    };
    // Every width from 1 to 33 with libpng's choice of filters per row,
    // each forced filter on widths around the pixel and word boundaries,
    // and image data in IDAT chunks of 17 bytes.
    for (int w = 1; w <= 33; ++w) {
        PngShape s = rgba(w, 5);
        s.filters = PNG_ALL_FILTERS;
        check("all-" + std::to_string(w), s);
    }
    for (const auto& f : filters)
        for (int w : {1, 2, 3, 8, 17, 33}) {
            PngShape s = rgba(w, 5);
            s.filters = f.filters;
            check(std::string(f.name) + "-" + std::to_string(w), s);
        }
    for (int w : {1, 4, 13, 33}) {
        PngShape s = rgba(w, 9);
        s.idatSize = 17;
        check("small-idat-" + std::to_string(w), s);
    }
    for (const auto& size : {std::pair<int, int>{1280, 720}, std::pair<int, int>{1920, 1080}}) {
        const Bytes png = make_png(rgba(size.first, size.second), artwork_of(size.first, size.second));
        expect_matches_libpng(png, "artwork " + std::to_string(size.first));
        valid += " " + file("art" + std::to_string(size.first) + ".png", png);
    }
    EXPECT_EQ(run("pngcheck -q" + valid), 0) << "pngcheck refused a fixture";
}

TEST_F(FastPngCorpusTest, OtherFormatsAreRefused)
{
    const struct {
        const char* what;
        int colour, depth, interlace;
        const char* console;
    } cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 8, 0, "interlaced=0 bits=8 color=0"},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, 0, "interlaced=0 bits=8 color=3"},
        {"16-bit", PNG_COLOR_TYPE_RGBA, 16, 0, "interlaced=0 bits=16 color=6"},
        {"RGB", PNG_COLOR_TYPE_RGB, 8, 0, "interlaced=0 bits=8 color=2"},
        {"interlaced", PNG_COLOR_TYPE_RGBA, 8, PNG_INTERLACE_ADAM7, "interlaced=1 bits=8 color=6"},
    };
    std::string valid;
    for (const auto& c : cases) {
        PngShape s = rgba(6, 4);
        s.colorType = c.colour;
        s.bitDepth = c.depth;
        s.interlace = c.interlace;
        if (c.colour == PNG_COLOR_TYPE_PALETTE)
            s.palette.assign(256, png_color{10, 20, 30});
        const Bytes png = make_png(s, artwork_of(6, 4));
        const Decoded d = decode(png, 1);
        EXPECT_EQ(d.open, FASTPNG_E_UNSUPPORTED) << c.what;
        EXPECT_EQ(d.console, std::string("FASTPNG: unsupported format ") + c.console + "\n") << c.what;
        valid += " " + file(std::string("fmt") + std::to_string(&c - cases) + ".png", png);
    }
    EXPECT_EQ(run("pngcheck -q" + valid), 0);
}

// Every cut of a file and every flipped byte of its checksums, its IHDR's
// format bytes and its image data: each gives the code it must, and libpng
// judges every row FASTPNG produced.
TEST(FastPngTest, DamagedFilesEndWithACode)
{
    PngShape s = rgba(40, 30);
    s.idatSize = 64;
    const Bytes good = make_png(s, artwork_of(40, 30));
    ASSERT_FALSE(good.empty());
    const uint32_t H = 30;
    const std::vector<Bytes> intact = libpng_decode(good, true).rows;
    ASSERT_EQ(intact.size(), H);
    // Where the image data and the checksums lie.
    size_t dataStart = 0, streamEnd = 0;
    std::vector<bool> isData(good.size()), isCrc(good.size());
    for (size_t at = 8; at + 12 <= good.size();) {
        const size_t length = size_t(good[at]) << 24 | size_t(good[at + 1]) << 16 | size_t(good[at + 2]) << 8 |
                              good[at + 3];
        const bool idat = memcmp(&good[at + 4], "IDAT", 4) == 0;
        for (size_t i = 0; i < length; ++i)
            isData[at + 8 + i] = idat;
        for (size_t i = 0; i < 4; ++i)
            isCrc[at + 8 + length + i] = true;
        if (idat && dataStart == 0)
            dataStart = at + 8;
        if (idat)
            streamEnd = at + 8 + length;
        at += 12 + length;
    }
    auto whole = [&](const RowsOf& got, const std::string& what) {
        EXPECT_EQ(got.code, 0) << what;
        ASSERT_EQ(got.produced, int(H)) << what;
        EXPECT_EQ(got.rows, intact) << what;
    };
    // A cut before the image data fails the open; inside it, the row that
    // needs the missing bytes (libpng stops at the same row); after it
    // nothing: the rest of the file is never read.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        const Bytes file(good.begin(), good.begin() + long(cut));
        const std::string what = "cut at " + std::to_string(cut);
        const RowsOf got = decode_rows(file, 1);
        if (cut < dataStart) {
            EXPECT_EQ(got.open, FASTPNG_E_READ) << what;
        } else if (cut >= streamEnd) {
            whole(got, what);
        } else {
            EXPECT_EQ(got.code, FASTPNG_E_READ) << what;
            expect_judged_by_libpng(file, got, 1, what);
        }
    }
    for (size_t at = 0; at < good.size(); ++at) {
        const bool format = at >= 8 + 8 + 8 && at < 8 + 8 + 13;  // IHDR: depth, colour, methods, interlace
        if (!(at < 8 || format || isCrc[at] || (isData[at] && at % 5 == 0)))
            continue;
        Bytes bad = good;
        bad[at] ^= 0x55;
        const std::string what = "byte " + std::to_string(at) + " flipped";
        for (uint32_t swap : {0u, 1u}) {
            const RowsOf got = decode_rows(bad, swap);
            if (at < 8) {
                EXPECT_EQ(got.open, FASTPNG_E_SIGNATURE) << what;
            } else if (format) {
                // Depth, colour type and interlace are refused; the methods
                // are not tested.
                const bool method = at == 26 || at == 27;
                EXPECT_EQ(got.open, method ? FASTPNG_OK : FASTPNG_E_UNSUPPORTED) << what;
                if (method && swap == 1)
                    whole(got, what);
            } else if (isCrc[at]) {
                if (swap == 1)
                    whole(got, what);
            } else {
                // Damaged image data stops the rows (a code, or a row of a
                // bad filter type not produced) unless it inflates to the
                // same rows (unused bits of the last byte).
                ASSERT_EQ(got.open, 0) << what;
                expect_judged_by_libpng(bad, got, swap, what);
                if (got.at < 0 && swap == 1)
                    whole(got, what);
            }
        }
    }
    // An IDAT length that points far past the data: the first row's read.
    Bytes big = good;
    big[dataStart - 8] = 0x7F;
    const RowsOf got = decode_rows(big, 1);
    EXPECT_EQ(got.code, FASTPNG_E_READ);
    EXPECT_EQ(got.at, 0);
    EXPECT_EQ(got.produced, 0);
}

}  // namespace fastpng_test
