// FASTPNG drawing: the bands and their shared rows, skipped rows above the
// source, the mix surface, cancel and refusals, records from memory, and the
// same picture as the libpng drawer.
#include <map>
#include <tuple>

#include "tests/graphics/image_fixture.h"

namespace dg_fastpng_test {

using namespace imgtest;

namespace {

// Destinations start out filled with this word, so a pixel that still equals it was not drawn. No
// picture here can produce it by chance: cell() gives alpha 0xC0 and the deep image 0xFF, while
// the top byte of this word is 0x11.
constexpr uint32_t kSentinel = 0x11223344;

// A pixel that names its row and column.
uint32_t cell(int x, int y) { return uint32_t(y) << 24 | uint32_t(x * 40) << 16 | 0x5500 | 0xC0; }
// The native ARGB word of it (byte-order flag 1).
uint32_t argb_of(uint32_t rgba) { return (rgba & 0xFF) << 24 | rgba >> 8; }

// One engine blit taken apart: destination corner, size, then source corner, all in surface
// pixels. The y and sy values are what tell the bands of one draw apart.
struct Blit {
    int x, y, w, h, sx, sy;
};

}  // namespace

// Holds the image records a test loads so that they are released even when an ASSERT ends the test
// early, and turns raw engine command words into Blit values the tests can compare.
class FastPngDrawTest : public ImageTest {
protected:
    // Every record in images_ is released here, so a record that a test releases itself, or builds
    // on the stack, must stay out of that list.
    void TearDown() override
    {
        for (image_info_t* i : images_)
            DG_ReleaseImage(i);
        ImageTest::TearDown();
    }
    // Uses EXPECT because an ASSERT cannot return from a function that yields a value. A failed
    // load therefore does not stop the test at this point.
    image_info_t* load(const std::string& p)
    {
        image_info_t* image = nullptr;
        EXPECT_EQ(DG_LoadFastPngFile(p.c_str(), &image, nullptr), S_OK) << p;
        images_.push_back(image);
        return image;
    }
    // Engine blits with a source of their own (alpha blits and copies).
    static std::vector<Blit> blits(bool copies)
    {
        std::vector<Blit> out;
        for (const auto& c : commands(SECMD_BITBLT)) {
            const auto& w = c.words;
            // Bit 28 of word 0 marks a blit that has a source, and bit 24 of word 2 separates
            // copies from blends. Only the kind asked for passes, so fills never disturb the band
            // counts.
            if (((w[0] >> 28) & 1) == 0 || (((w[2] >> 24) & 1) != 0) != copies)
                continue;
            // Each field is 12 bits wide. Word 1 holds the destination corner, word 0 the size
            // above its low four bits, word 2 the source corner: 0x0001F000 in word 1 gives x 0
            // and y 31.
            out.push_back(Blit{int(w[1] & 0xFFF), int((w[1] >> 12) & 0xFFF), int((w[0] >> 4) & 0xFFF),
                               int((w[0] >> 16) & 0xFFF), int(w[2] & 0xFFF), int((w[2] >> 12) & 0xFFF)});
        }
        return out;
    }
    std::vector<image_info_t*> images_;
};

TEST_F(FastPngDrawTest, HalvingBandsShareTheirLastRows)
{
    image_info_t* image = load(file("h.png", make_png(rgba(4, 100), cell)));
    EXPECT_EQ(image->bitsPerPixel, 32);
    EXPECT_EQ(image->bytesPerPixel, 4);
    EXPECT_EQ(image->stride, 16);
    surface_info_t* s = filled(4, 50, ARGB8888, kSentinel);
    // Emptied just before the draw so that the counts below cover this draw alone.
    engine().clear_executed();
    ASSERT_EQ(DG_DrawFastPngCommon(s, 0, 0, 4, 50, 0, image, 0, 0, 4, 100, DG_KEY_NONE, 0, 2, 255, 255, nullptr,
                                   nullptr, 1),
              S_OK);
    DG_WaitComplete(s);
    // J = 32768: the first band blends destination rows 0-30, the second
    // starts at source row 62 with rows 62-63 copied from the other surface.
    const std::vector<Blit> onto = blits(false);
    // At two source rows for each destination row, the 62 rows before the shared pair make 31
    // rows, and the second band supplies the other 50 - 31 = 19. A gap or overlap at the seam
    // would show in these y and h values.
    ASSERT_EQ(onto.size(), 2u);
    EXPECT_EQ(onto[0].y, 0);
    EXPECT_EQ(onto[0].h, 31);
    EXPECT_EQ(onto[1].y, 31);
    EXPECT_EQ(onto[1].h, 19);
    const std::vector<Blit> copies = blits(true);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].sy, 62);
    EXPECT_EQ(copies[0].y, 0);
    EXPECT_EQ(copies[0].h, 2);
    EXPECT_EQ(copies[0].sx, 1) << "decoded column x is surface column x + 1";
    // One stretch for each band.
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 2u);
    // Halving keeps the first row of each pair and mixes nothing: destination row 31, the first of
    // the second band, must be exactly source row 62. Equality with the source word also shows
    // that the sentinel does not bleed into the blend.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(px<uint32_t>(s, x, y), argb_of(cell(x, 2 * y))) << x << "," << y;
}

TEST_F(FastPngDrawTest, RowsAboveTheSourceAreDecodedAndDropped)
{
    image_info_t* image = load(file("t.png", make_png(rgba(5, 200), cell)));
    surface_info_t* s = filled(5, 50, ARGB8888, kSentinel);
    engine().clear_executed();
    // Takes source columns 1-3 and rows 100-149 of a 5 by 200 picture, so more than one band of
    // rows has to be decoded before the first one that is drawn.
    ASSERT_EQ(DG_DrawFastPngCommon(s, 0, 0, 3, 50, 0, image, 1, 100, 3, 50, DG_KEY_NONE, 0, 2, 255, 255, nullptr,
                                   nullptr, 1),
              S_OK);
    DG_WaitComplete(s);
    EXPECT_TRUE(commands(SECMD_STRETCH).empty()) << "1:1: no scaling surface";
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(px<uint32_t>(s, x, y), argb_of(cell(1 + x, 100 + y))) << x << "," << y;
        // Column 3 exists both in the surface and in the source, so only the requested width of 3
        // keeps it untouched.
        ASSERT_EQ(px<uint32_t>(s, 3, y), kSentinel);
    }
}

TEST_F(FastPngDrawTest, SixteenBitDestinationsGoThroughTheMixSurface)
{
    image_info_t* image = load(file("m.png", make_png(rgba(16, 70), cell)));
    // The two 32-bit formats are the control: they take the same two blends but need no
    // conversion, which ties the four conversions to RGB565 alone.
    for (DG_PIXEL_FORMAT f : {RGB565, ARGB8888, RGBA8888}) {
        surface_info_t* s = filled(16, 70, f, 0x1234);
        engine().clear_executed();
        ASSERT_EQ(DG_DrawFastPngCommon(s, 0, 0, 16, 70, 0, image, 0, 0, 16, 70, DG_KEY_NONE, 0, 2, 255, 255, nullptr,
                                       nullptr, 1),
                  S_OK);
        DG_WaitComplete(s);
        // Two bands, each converted into the mix surface and back.
        EXPECT_EQ(commands(SECMD_FORMAT_CONVERSION).size(), f == RGB565 ? 4u : 0u) << f;
        EXPECT_EQ(blits(false).size(), 2u) << f;
        if (f == RGB565) {
            // Only a change is asked for, since 565 cannot hold the exact 8-bit channels of the
            // cell.
            EXPECT_NE(px<uint16_t>(s, 3, 3), 0x1234);
        }
    }
}

TEST_F(FastPngDrawTest, ScaledIntoRgbaAndNearTheLargestStep)
{
    // Scaling into an RGBA8888 destination: the scaling surface takes the
    // decode surfaces' format, so the engine stretches and blends.
    image_info_t* image = load(file("r.png", make_png(rgba(8, 80), cell)));
    surface_info_t* s = filled(4, 40, RGBA8888, kSentinel);
    ASSERT_EQ(DG_DrawFastPngCommon(s, 0, 0, 4, 40, 0, image, 0, 0, 8, 80, DG_KEY_NONE, 0, 2, 255, 255, nullptr,
                                   nullptr, 1),
              S_OK);
    DG_WaitComplete(s);
    // Halving both ways maps (1, 10) to source (2, 20). The word is expected in the same ARGB
    // order as for an ARGB8888 destination, although this surface is RGBA8888.
    EXPECT_EQ(px<uint32_t>(s, 1, 10), argb_of(cell(2, 20)));
    // 64 source rows per destination row (J = 2^20): every band still moves on.
    PngShape tall = rgba(2, 6400);
    tall.level = 1;
    // Red is y / 64, so each run of 64 source rows has one colour and stands for one destination
    // row. The last source row, 6399, belongs to row 99.
    image_info_t* deep = load(file("deep.png", make_png(tall, [](int, int y) { return uint32_t(y / 64) << 24 | 0xFF; })));
    surface_info_t* d = filled(2, 100, ARGB8888, kSentinel);
    ASSERT_EQ(DG_DrawFastPngCommon(d, 0, 0, 2, 100, 0, deep, 0, 0, 2, 6400, DG_KEY_NONE, 0, 2, 255, 255, nullptr,
                                   nullptr, 1),
              S_OK);
    DG_WaitComplete(d);
    // The bottom row changes only if the bands get all the way down. One that failed to advance
    // would leave the sentinel here.
    EXPECT_NE(px<uint32_t>(d, 0, 99), kSentinel);
}

TEST_F(FastPngDrawTest, CancelRefusalsAndRecordsFromMemory)
{
    const Bytes data = make_png(rgba(6, 6), cell);
    const std::string p = file("c.png", data);
    image_info_t* image = load(p);
    surface_info_t* s = filled(6, 6, ARGB8888, kSentinel);
    const uint8_t cancel = 1;
    engine().clear_executed();
    // A cancel flag that is already set ends the draw before its first blend, and the call still
    // reports S_OK: cancelling does not count as a failure.
    EXPECT_EQ(DG_DrawFastPngCommon(s, 0, 0, 6, 6, 0, image, 0, 0, 6, 6, DG_KEY_NONE, 0, 2, 255, 255, &cancel, nullptr,
                                   1),
              S_OK);
    EXPECT_TRUE(blits(false).empty());
    EXPECT_EQ(px<uint32_t>(s, 2, 2), kSentinel);

    // Steps of 0 and beyond 2^20 are refused before anything is made.
    image_info_t tall{};
    tall.width = 4;
    tall.height = 7000;
    tall.isPng = 1;
    surface_info_t* column = filled(1, 20000, ARGB8888, 0);
    // With a step of 16384 for 1:1, as 32768 for 2:1 implies, one row stretched over 20000 gives
    // 16384 / 20000, which truncates to 0. Such a step would never move on through the source.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawFastPngCommon(column, 0, 0, 1, 20000, 0, &tall, 0, 0, 1, 1, DG_KEY_NONE, 0, 2, 255,
                                                 255, nullptr, nullptr, 1),
                            E_FAIL);
              }),
              "DG_DrawFastPngCommon: Invalid scaling 1:20000!\n");
    // 65 source rows for each destination row make 65 * 16384 = 1064960, just past the limit of
    // 1048576 that the 64:1 draw in the test above meets exactly.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawFastPngCommon(column, 0, 0, 1, 100, 0, &tall, 0, 0, 1, 6500, DG_KEY_NONE, 0, 2,
                                                 255, 255, nullptr, nullptr, 1),
                            E_FAIL);
              }),
              "DG_DrawFastPngCommon: Invalid scaling 6500:100!\n");
    EXPECT_EQ(console([&] {
                  // Column 6 is the first one past a 6-wide image, so the rectangle has no pixel
                  // inside. The next call does the same with the destination.
                  EXPECT_EQ(DG_DrawFastPngCommon(s, 0, 0, 6, 6, 0, image, 6, 0, 6, 6, DG_KEY_NONE, 0, 2, 255, 255,
                                                 nullptr, nullptr, 1),
                            E_FAIL);
              }),
              "DG_DrawFastPngCommon: Invalid source rectangle!\n");
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawFastPngCommon(s, 6, 0, 6, 6, 0, image, 0, 0, 6, 6, DG_KEY_NONE, 0, 2, 255, 255,
                                                 nullptr, nullptr, 1),
                            E_FAIL);
              }),
              "DG_DrawFastPngCommon: Invalid dest rectangle!\n");

    // A record from memory: without its decoder the drawer opens the file
    // "FromMemory"; with the decoder that loaded it, it draws.
    FastPngDecoder* dec = nullptr;
    ASSERT_EQ(DG_CreateFastPngDecoder(&dec), S_OK);
    image_info_t* mem = nullptr;
    // This record is released below together with its decoder, so it does not go into images_,
    // where TearDown would release it a second time.
    ASSERT_EQ(DG_LoadFastPngMemory(data.data(), data.size(), &mem, dec), S_OK);
    EXPECT_EQ(std::string(mem->path), "FromMemory");
    EXPECT_EQ(console([&] {
                  // The failed open is only reported on the console. The draw itself returns S_OK,
                  // so the untouched pixel is the real evidence that nothing was drawn.
                  EXPECT_EQ(DG_DrawFastPngCommon(s, 0, 0, 6, 6, 0, mem, 0, 0, 6, 6, DG_KEY_NONE, 0, 2, 255, 255,
                                                 nullptr, nullptr, 1),
                            S_OK);
              }),
              "FASTPNG: open file failed (err -101)\n");
    EXPECT_EQ(px<uint32_t>(s, 2, 2), kSentinel);
    ASSERT_EQ(DG_DrawFastPngCommon(s, 0, 0, 6, 6, 0, mem, 0, 0, 6, 6, DG_KEY_NONE, 0, 2, 255, 255, nullptr, dec, 1),
              S_OK);
    DG_WaitComplete(s);
    EXPECT_EQ(px<uint32_t>(s, 2, 2), argb_of(cell(2, 2)));
    // Releasing the image through its decoder also clears the decoder's source pointer. The
    // decoder outlives the image and is destroyed after it.
    EXPECT_EQ(DG_ReleaseFastPngImage(mem, dec), S_OK);
    EXPECT_EQ(dec->source, nullptr);
    EXPECT_EQ(DG_DestroyFastPngDecoder(dec), S_OK);
    EXPECT_EQ(DG_DestroyFastPngDecoder(nullptr), E_FAIL);
    EXPECT_EQ(console([] { EXPECT_EQ(DG_CreateFastPngDecoder(nullptr), E_FAIL); }), "FASTPNG: failed to create");
}

TEST_F(FastPngDrawTest, OtherFormatsAndDamagedFilesDrawNothing)
{
    PngShape grey = rgba(6, 6);
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    const std::string g = file("g.png", make_png(grey, cell));
    image_info_t* none = nullptr;
    // The loader refuses the format outright, with the path in its message. The draws further down
    // meet the same refusal only when they open the file, and their message has no path.
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_LoadFastPngFile(g.c_str(), &none, nullptr), E_FAIL); }),
              "FASTPNG: unsupported format interlaced=0 bits=8 color=0\nFASTPNG: open file " + g +
                  " failed (err -105)\n");
    // A grey record of the libpng loader through the general entry points.
    image_info_t* record = nullptr;
    ASSERT_EQ(DG_LoadPng(g.c_str(), &record), S_OK);
    images_.push_back(record);
    surface_info_t* s = filled(6, 6, ARGB8888, kSentinel);
    // Round 0 takes the plain call and round 1 the keyed one. Both reach the fast decoder with the
    // grey record and return S_OK in spite of the refusal.
    for (int keyed = 0; keyed < 2; ++keyed)
        EXPECT_EQ(console([&] {
                      EXPECT_EQ(keyed ? DG_DrawImageKeyed(s, 0, 0, 6, 6, record, 0, 0xFF00FF)
                                      : DG_DrawImage(s, 0, 0, 6, 6, record, 0, 0, 6, 6, DG_KEY_NONE, 0, 2, 255, 255),
                                S_OK);
                  }),
                  "FASTPNG: unsupported format interlaced=0 bits=8 color=0\nFASTPNG: open file failed (err -105)\n");
    EXPECT_EQ(px<uint32_t>(s, 1, 1), kSentinel);

}

// Each damaged file is drawn next to its intact twin. Rows the file still holds must match the
// twin, everything else must keep the background, and the call must return E_FAIL.
TEST_F(FastPngDrawTest, DamagedImageDataDrawsTheRowsItHoldsLeavesTheRestAndFails)
{
    // Sub-filtered rows of the artwork, so that a row left unfiltered shows.
    constexpr int W = 37;
    // Builds the first rows of an H-row picture as PNG scanlines: filter byte 1 (Sub), then 37 * 4
    // bytes, each the difference from the same channel one pixel to the left. Fewer rows than H
    // give a stream that ends early but is otherwise well formed.
    auto raw_rows = [](int rows, int H) {
        Bytes raw;
        for (int y = 0; y < rows; ++y) {
            raw.push_back(1);
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < 4; ++k) {
                    const int shift = 24 - 8 * k;
                    const uint8_t here = uint8_t(artwork(x, y, W, H) >> shift);
                    const uint8_t left = x == 0 ? 0 : uint8_t(artwork(x - 1, y, W, H) >> shift);
                    // The cast wraps modulo 256 as the PNG filter requires: 0x10 after 0x20 is
                    // stored as 0xF0.
                    raw.push_back(uint8_t(here - left));
                }
        }
        return raw;
    };
    Bytes trailing = deflate_bytes(raw_rows(70, 70));
    trailing.insert(trailing.end(), {1, 2});
    const Bytes z70 = deflate_bytes(raw_rows(70, 70));
    Bytes badAdler = z70;
    // The last four bytes of a zlib stream are its Adler-32 checksum, so flipping one bit there
    // leaves the deflate data whole.
    badAdler.back() ^= 1;
    const Bytes body(z70.begin(), z70.end() - 4), adler(z70.end() - 4, z70.end());
    const Bytes z150 = deflate_bytes(raw_rows(150, 150));
    const size_t half = z150.size() / 2;
    // The header and IDAT chunks of the given pieces (a tEXt between the
    // first two, when asked), IEND unless the file is cut.
    auto png_of = [](int H, std::vector<Bytes> pieces, bool text, bool iend) {
        std::vector<Chunk> chunks{{"IHDR", ihdr(W, uint32_t(H))}};
        for (size_t i = 0; i < pieces.size(); ++i) {
            chunks.push_back({"IDAT", pieces[i]});
            if (text && i == 0)
                chunks.push_back({"tEXt", {'a', 0, 'b'}});
        }
        if (iend)
            chunks.push_back({"IEND", {}});
        return png_chunks(chunks);
    };
    Bytes hugeLength = png_of(70, {z70}, false, true);
    // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so byte 33 is the top
    // byte of the next chunk's length. 0x7F makes it claim about two billion bytes.
    hugeLength[33] = 0x7F;  // the first IDAT's length
    std::vector<Bytes> pieces150;
    // Small IDATs of 256 bytes leave many complete chunks ahead of the cut, so the cut file still
    // yields rows past its first band.
    for (size_t at = 0; at < z150.size(); at += 256)
        pieces150.emplace_back(z150.begin() + long(at), z150.begin() + long(std::min(z150.size(), at + 256)));
    const Bytes whole150 = png_of(150, pieces150, false, true);
    const struct {
        const char* what;
        int H;
        Bytes file;
        // -1 leaves the number to libpng, for files where it depends on how the compressed bytes
        // happen to fall.
        int intact;  // rows the file holds
        int dw, dh;
        DG_PIXEL_FORMAT format;
    } cases[] = {
        {"the image data ends after 5 of 70 rows", 70, png_of(70, {deflate_bytes(raw_rows(5, 70))}, false, true), 5, W,
         70, ARGB8888},
        {"the same drawn twice as large", 70, png_of(70, {deflate_bytes(raw_rows(5, 70))}, false, true), 5, 2 * W, 140,
         ARGB8888},
        {"the same into RGB565", 70, png_of(70, {deflate_bytes(raw_rows(5, 70))}, false, true), 5, W, 70, RGB565},
        {"the image data ends after 60 of 70 rows", 70, png_of(70, {deflate_bytes(raw_rows(60, 70))}, false, true), 60,
         W, 70, ARGB8888},
        {"the image data ends in the second band", 150, png_of(150, {deflate_bytes(raw_rows(100, 150))}, false, true),
         100, W, 150, ARGB8888},
        {"the same drawn half as large", 150, png_of(150, {deflate_bytes(raw_rows(100, 150))}, false, true), 100, W, 75,
         ARGB8888},
        {"bytes after the zlib stream", 70, png_of(70, {trailing}, false, true), 70, W, 70, ARGB8888},
        // The last row inflates whole, but its call ends with the bad
        // checksum: drawn raw, it would show its unfiltered differences.
        {"a bad checksum", 70, png_of(70, {badAdler}, false, true), 69, W, 70, ARGB8888},
        {"a bad checksum in an IDAT of its own", 70, png_of(70, {body, {adler[0], 0, 0, 0}}, false, true), 69, W, 70,
         ARGB8888},
        {"the file cut just after the deflate data", 70, png_of(70, {body}, false, false), 69, W, 70, ARGB8888},
        {"the file cut in the second band", 150, Bytes(whole150.begin(), whole150.begin() + long(whole150.size() * 2 / 3)), -1, W, 150,
         ARGB8888},
        {"a text chunk between the IDATs", 150,
         png_of(150, {Bytes(z150.begin(), z150.begin() + long(half)), Bytes(z150.begin() + long(half), z150.end())},
              true, true),
         -1, W, 150, ARGB8888},
        {"an IDAT length past the data", 70, hugeLength, 0, W, 70, ARGB8888},
    };
    const auto background = [](int x, int y) { return 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 3); };
    // The largest pictures, 74 by 140 and 37 by 150, still leave a margin on all sides at this
    // offset, so a draw outside its rectangle is noticed too.
    constexpr int SW = 80, SH = 160, DX = 2, DY = 1;
    auto get = [](surface_info_t* s, int x, int y) { return ImageTest::pixel(s, x, y); };
    auto draw = [&](const Bytes& png, const auto& c, HRESULT result) {
        // Pool memory as a closed surface left it: opaque red.
        surface_info_t* stain = filled(64, 1024, ARGB8888, 0xFFFF0000);
        forget(stain);
        // Memory given back here may serve the surfaces the draw makes next. A row blended without
        // having been decoded would then come out red instead of passing unnoticed.
        DG_CloseSurface(stain);
        surface_info_t* s = painted(SW, SH, c.format, background);
        image_info_t* image = load(file("damaged.png", png));
        console([&] {
            EXPECT_EQ(DG_DrawFastPngCommon(s, DX, DY, c.dw, c.dh, 0, image, 0, 0, W, c.H, DG_KEY_NONE, 0, 2, 200, 100,
                                           nullptr, nullptr, 1),
                      result);
        });
        DG_WaitComplete(s);
        return s;
    };
    std::map<std::tuple<int, int, int, int>, surface_info_t*> intactDrawn;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes& damaged = c.file;
        // libpng, the outside judge, finds these rows in the file (and the
        // last one too where it only warns about the stream's end).
        const LibpngDecode judged = libpng_decode(damaged, true);
        // The bounds below let libpng find exactly this many rows, or one more only when all but
        // the last are intact: 69 of 70 may be judged as 70.
        const int intact = c.intact >= 0 ? c.intact : int(judged.rows.size());
        EXPECT_GE(int(judged.rows.size()), intact);
        EXPECT_LE(int(judged.rows.size()), intact + (intact == c.H - 1 ? 1 : 0));
        if (c.intact < 0) {
            EXPECT_GT(intact, 0);
            EXPECT_LT(intact, c.H);
        }
        // The picture is the intact file's down to the rows the damaged one
        // holds, and the destination as it was below them.
        // The intact file's picture, drawn once for each size and format.
        surface_info_t*& whole = intactDrawn[std::make_tuple(c.H, c.dw, c.dh, int(c.format))];
        if (whole == nullptr)
            whole = draw(png_file(ihdr(W, uint32_t(c.H)), deflate_bytes(raw_rows(c.H, c.H))), c, S_OK);
        surface_info_t* hurt = draw(damaged, c, E_FAIL);
        // Scales the intact rows to the destination: 5 of 70 rows drawn at 140 give 10, and 100 of
        // 150 drawn at 75 give 50.
        const int drawn = intact * c.dh / c.H;
        int differ = 0, kept = 0;
        for (int y = 0; y < SH; ++y)
            for (int x = 0; x < SW; ++x) {
                const bool inside = x >= DX && x < DX + c.dw && y >= DY && y < DY + drawn;
                // A 16-bit surface keeps only the low half of the background word: (1, 2) is
                // 0xFF060006 and reads back as 0x0006.
                const uint32_t before =
                    c.format == RGB565 ? uint32_t(uint16_t(background(x, y))) : background(x, y);
                const uint32_t want = inside ? get(whole, x, y) : before;
                differ += get(hurt, x, y) != want;
                kept += !inside && x >= DX && x < DX + c.dw && y >= DY && y < DY + c.dh && get(whole, x, y) != before;
            }
        EXPECT_EQ(differ, 0);
        // The rows below the damage are ones the intact file changes.
        if (intact < c.H) {
            // Guards against an empty proof: if the intact picture hardly changed these pixels,
            // finding them unchanged would show nothing. For 5 of 70 rows at full size, more than
            // 37 * 65 / 2 = 1202 must differ.
            EXPECT_GT(kept, c.dw * (c.dh - drawn) / 2);
        }
    }
}

TEST_F(FastPngDrawTest, SamePictureAsTheLibpngDrawerUnscaled)
{
    const std::string p = file("same.png", make_png(rgba(37, 70), artwork_of(37, 70)));
    image_info_t* fast = load(p);
    image_info_t* lib = nullptr;
    ASSERT_EQ(DG_LoadPng(p.c_str(), &lib), S_OK);
    images_.push_back(lib);
    surface_info_t* a = make(40, 72, ARGB8888);
    surface_info_t* b = make(40, 72, ARGB8888);
    // Both surfaces get the same opaque gradient, so a difference in blending shows and not only
    // one in decoding.
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 40; ++x)
            px<uint32_t>(a, x, y) = px<uint32_t>(b, x, y) = 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 3);
    ASSERT_EQ(DG_DrawPngCommon(a, 2, 1, 37, 70, 0, lib, 0, 0, 37, 70, DG_KEY_NONE, 0, 2, 200, 100, nullptr, 0, 0, 0),
              S_OK);
    ASSERT_EQ(DG_DrawFastPngCommon(b, 2, 1, 37, 70, 0, fast, 0, 0, 37, 70, DG_KEY_NONE, 0, 2, 200, 100, nullptr,
                                   nullptr, 1),
              S_OK);
    DG_WaitComplete(a);
    DG_WaitComplete(b);
    int differ = 0, drawn = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 40; ++x) {
            differ += px<uint32_t>(a, x, y) != px<uint32_t>(b, x, y);
            drawn += px<uint32_t>(a, x, y) != (0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 3));
        }
    EXPECT_EQ(differ, 0);
    // Two drawers that both did nothing would also agree, so over half of the 37 by 70 pixels must
    // have changed.
    EXPECT_GT(drawn, 37 * 70 / 2);
}

TEST_F(FastPngDrawTest, KeepAspectAndByPathCalls)
{
    const std::string p = file("w.png", make_png(rgba(200, 100), artwork_of(200, 100)));
    surface_info_t* s = filled(100, 100, ARGB8888, kSentinel);
    int w = 0, h = 0;
    ASSERT_EQ(DG_DrawFastPngFileRect(s, p.c_str(), 0, 0, 100, 100, 1, 0, 0, 100, 100, DG_KEY_NONE, 0, 2, 255, 255, &w,
                                     &h, nullptr),
              S_OK);
    DG_WaitComplete(s);
    // The sizes handed back are those of the file, not of the area drawn.
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    for (int y = 0; y < 100; ++y) {
        const bool drawn = px<uint32_t>(s, 50, y) != kSentinel;
        // A 200 by 100 picture fitted into 100 by 100 becomes 100 by 50, centred from row (100 -
        // 50) / 2 = 25 through row 74. The rows above and below keep the sentinel.
        EXPECT_EQ(drawn, y >= 25 && y < 75) << y;
    }
    EXPECT_EQ(DG_DrawFastPngFile(s, nullptr, 0, 0, 10, 10, 0, 0, 0, 100, 100, DG_KEY_NONE, 0, 2, 255, 255, nullptr),
              E_FAIL);
}

}  // namespace dg_fastpng_test
