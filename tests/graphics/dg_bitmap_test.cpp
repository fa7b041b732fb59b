// BMP and VL drawing in software: file offsets and the draw buffer, integer
// scaling both ways, per-pixel alpha and keys, the refusals, the palette in
// video colours and the tiled fill. Files come from ImageMagick and from the
// writer of image_fixture.h (VL, tagged and top-down files).
#include <fcntl.h>

#include "graphics/dg/dg_internal.h"
#include "sim/storage/storage_model.h"
#include "tests/graphics/image_fixture.h"

namespace dg_bitmap_test {

using namespace imgtest;

namespace {

// Puts the value together byte by byte, lowest first, as BMP stores it, so `at` needs no
// alignment. The casts come before the shifts because a byte of 0x80 or more shifted by 24 would
// not fit a signed int.
uint32_t le32_at(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A 32-bit pixel that differs at every position.
uint32_t pattern(int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y); }

}  // namespace

class BitmapTest : public ImageTest {
protected:
    // Hands the image to `images_`, so a test keeps a plain pointer and must not release it
    // itself.
    image_info_t* load(const std::string& p)
    {
        image_info_t* image = nullptr;
        EXPECT_EQ(DG_LoadBitmapHeader(p.c_str(), &image), S_OK) << p;
        images_.push_back(image);
        return image;
    }
    // The images go first, while what ImageTest set up is still in place.
    void TearDown() override
    {
        for (image_info_t* i : images_)
            DG_ReleaseImage(i);
        ImageTest::TearDown();
    }
    // A 100 x 50 32-bit BMP from ImageMagick with the pixel data at 54.
    std::string magick_bmp32()
    {
        // The alpha expression grows from column to column, so a shifted column changes alpha as
        // well. BMP3 asks for the 40-byte info header, which puts the pixels at 14 + 40 = 54.
        const std::string p = path("magick32.bmp");
        EXPECT_EQ(run(convert_tool() + " -size 100x50 plasma:fractal -seed 3 -alpha set -channel A -fx 'i/w' "
                                       "+channel -define bmp3:alpha=true BMP3:" + p),
                  0)
            << "ImageMagick (Debian imagemagick) is needed";
        return p;
    }
    std::vector<image_info_t*> images_;
};

TEST_F(BitmapTest, SourceRectangleIsReadFromItsPageAndDrawn)
{
    const std::string p = magick_bmp32();
    const Bytes bmp = read_file(p);
    // Every offset in this test is counted from 54, so another header layout has to stop it here.
    ASSERT_EQ(le32_at(bmp, 10), 54u);
    image_info_t* image = load(p);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind, DG_IMAGE_BMP);
    EXPECT_EQ(image->stride, 400);
    EXPECT_EQ(image->bitsPerPixel, 32);
    EXPECT_EQ(image->displayWidth, 100);
    // Larger than the 20 x 10 drawn, so that the loop at the end also sees pixels that must keep
    // the fill colour.
    surface_info_t* s = filled(40, 20, ARGB8888, 0x01020304);
    ASSERT_EQ(DG_DrawBitmapCommon(s, 0, 0, 20, 10, image, 10, 5, 20, 10, DG_KEY_NONE, 0, 0, 0, 0), S_OK);
    // The first pixel read is (10, 14) at 54 + 10 x 4 + 400 x 35 = 14,094: the
    // read starts at the page 12,288, 1,806 bytes before it.
    const uint8_t* area = DG_DrawBufferReadArea();
    ASSERT_NE(area, nullptr);
    // 80 bytes are the 20 source pixels of the lowest row needed, at 4 bytes each.
    EXPECT_EQ(memcmp(area + 1806, bmp.data() + 14094, 80), 0);
    // The rest of the file follows in the buffer, including the bytes beyond the last row needed:
    // the file is 54 + 50 x 400 = 20,054 bytes long, so 7,766 are compared.
    EXPECT_EQ(memcmp(area, bmp.data() + 12288, bmp.size() - 12288), 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // Rows are stored from the bottom up, so image row r is stored row 49 - r. Destination
            // (0, 0) shows source (10, 5), found at 54 + 44 x 400 + 40 = 17,694.
            const uint32_t want =
                x < 20 && y < 10 ? le32_at(bmp, 54 + size_t(49 - (5 + y)) * 400 + size_t(10 + x) * 4) : 0x01020304;
            ASSERT_EQ(px<uint32_t>(s, x, y), want) << x << "," << y;
        }
}

TEST_F(BitmapTest, ScalingKeepsTheLastPixelOfEachRunAndCountsRowsFromTheBottom)
{
    const std::string p = file("row.bmp", make_bmp({4, 2, 32}, pattern));
    image_info_t* image = load(p);
    surface_info_t* s = filled(8, 8, ARGB8888, 0);
    // 4 source pixels into 2: pixels 1 and 3.
    ASSERT_EQ(DG_DrawBitmapCommon(s, 0, 0, 2, 1, image, 0, 0, 4, 1, DG_KEY_NONE, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(px<uint32_t>(s, 0, 0), pattern(1, 0));
    EXPECT_EQ(px<uint32_t>(s, 1, 0), pattern(3, 0));
    // The draw was two pixels wide, so the third keeps the fill.
    EXPECT_EQ(px<uint32_t>(s, 2, 0), 0u);
    // 2 source pixels into 4: each twice.
    ASSERT_EQ(DG_DrawBitmapCommon(s, 0, 1, 4, 1, image, 0, 0, 2, 1, DG_KEY_NONE, 0, 0, 0, 0), S_OK);
    // x / 2 gives source columns 0, 0, 1, 1.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px<uint32_t>(s, x, 1), pattern(x / 2, 0)) << x;
    // 2 source rows into 5: the bottom row fills the bottom two, the top row
    // the three above.
    ASSERT_EQ(DG_DrawBitmapCommon(s, 5, 2, 1, 5, image, 0, 0, 1, 2, DG_KEY_NONE, 0, 0, 0, 0), S_OK);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(px<uint32_t>(s, 5, 2 + y), pattern(0, y < 3 ? 0 : 1)) << y;
    // One row below the five drawn, which must stay as it was.
    EXPECT_EQ(px<uint32_t>(s, 5, 7), 0u);
    // A destination cut by the surface edge takes the whole source squeezed.
    ASSERT_EQ(DG_DrawBitmapCommon(s, 6, 0, 4, 1, image, 0, 0, 4, 1, DG_KEY_NONE, 0, 0, 0, 0), S_OK);
    // Of the four columns asked for at x = 6 only two lie on the surface. Cutting the source as
    // well would have shown pixels 0 and 1 here.
    EXPECT_EQ(px<uint32_t>(s, 6, 0), pattern(1, 0));
    EXPECT_EQ(px<uint32_t>(s, 7, 0), pattern(3, 0));
}

TEST_F(BitmapTest, PixelModesBlendKeyExpandAndPack)
{
    // Alpha 0, 255 and 128 over the destination.
    const uint32_t src32[3] = {0x00FFFFFF, 0xFF102030, 0x80FF0000};
    // Full red, full green and full blue in 565.
    const uint16_t src16[3] = {0xF800, 0x07E0, 0x001F};
    image_info_t* i32 = load(file("a.bmp", make_bmp({3, 1, 32}, [&](int x, int) { return src32[x]; })));
    image_info_t* i16 = load(file("b.bmp", make_bmp({3, 1, 16}, [&](int x, int) { return src16[x]; })));
    const uint32_t d32 = 0xFF406080;
    const uint16_t d16 = 0x4208;  // red 8, green 16, blue 8 in 565 units
    // For alpha 128 the weights are 129 and 127. They add up to 256, so the shift by 8 is the
    // whole division: mid(0xFF, 0x40) = (32,895 + 8,128) >> 8 = 160.
    auto mid = [](uint32_t s, uint32_t d) { return (s * 129 + d * 127) >> 8; };
    // Alpha is blended like the colours: mid(0x80, 0xFF) is 191, and the whole pixel comes to
    // 0xBFA02F3F.
    const uint32_t blended32 = mid(0x80, 0xFF) << 24 | mid(0xFF, 0x40) << 16 | mid(0, 0x60) << 8 | mid(0, 0x80);
    // 565 destinations: expanded, blended, packed back.
    const uint32_t r = mid(0xFF, 0x40), g = mid(0, 0x40), b = mid(0, 0x40);
    // Red 160 >> 3 = 20, green 31 >> 2 = 7 and blue 31 >> 3 = 3 pack to 0xA0E3.
    const uint16_t blended16 = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    // One draw of three pixels over a surface filled with `dest`. `want` is 32 bits wide for both
    // formats, a 565 pixel sitting in the low half. Packing drops the low bits, so 0x102030
    // becomes 2, 8 and 6 in 565 units; expanding leaves them zero, so full red becomes 0xF8 and
    // not 0xFF, with alpha set to 0xFF.
    const struct Case {
        const char* what;
        image_info_t* image;
        DG_PIXEL_FORMAT format;
        uint32_t keyMode, key;
        int32_t blend;
        uint32_t dest;
        uint32_t want[3];
    } cases[] = {
        {"blend 32", i32, ARGB8888, 0, 0, 2, d32, {d32, 0xFF102030, blended32}},
        {"blend 3 32", i32, ARGB8888, 0, 0, 3, d32, {d32, 0xFF102030, blended32}},
        {"blend into 565", i32, RGB565, 0, 0, 2, d16, {d16, uint16_t(0x1000 | 0x0100 | 0x06), blended16}},
        {"copy 32", i32, ARGB8888, DG_KEY_NONE, 0, 0, d32, {0x00FFFFFF, 0xFF102030, 0x80FF0000}},
        {"source key 32", i32, ARGB8888, DG_KEY_SOURCE, 0xFF102030, 0, d32, {0x00FFFFFF, d32, 0x80FF0000}},
        {"pack 32 to 565", i32, RGB565, DG_KEY_NONE, 0, 0, d16, {0xFFFF, uint16_t(0x1000 | 0x0100 | 0x06), 0xF800}},
        {"copy 16", i16, RGB565, DG_KEY_NONE, 0, 0, d16, {0xF800, 0x07E0, 0x001F}},
        {"source key 16", i16, RGB565, DG_KEY_SOURCE, 0x07E0, 0, d16, {0xF800, d16, 0x001F}},
        {"expand 16 to 32", i16, ARGB8888, DG_KEY_NONE, 0, 0, d32, {0xFFF80000, 0xFF00FC00, 0xFF0000F8}},
    };
    for (const Case& c : cases) {
        // A new surface for each case, so that no result of an earlier draw can satisfy a later
        // one.
        surface_info_t* s = filled(3, 1, c.format, c.dest);
        ASSERT_EQ(DG_DrawBitmapCommon(s, 0, 0, 3, 1, c.image, 0, 0, 3, 1, c.keyMode, c.key, c.blend, 0, 0), S_OK)
            << c.what;
        for (int x = 0; x < 3; ++x) {
            const uint32_t got = c.format == RGB565 ? px<uint16_t>(s, x, 0) : px<uint32_t>(s, x, 0);
            EXPECT_EQ(got, c.want[x]) << c.what << " pixel " << x;
        }
    }
    // Destination key: only where the destination equals the key.
    for (DG_PIXEL_FORMAT f : {ARGB8888, RGB565}) {
        // Three pixels of 0x1234, of which only the middle one is then set to the key.
        surface_info_t* s = filled(3, 1, f, 0x1234);
        if (f == RGB565)
            px<uint16_t>(s, 1, 0) = 0x0841;
        else
            px<uint32_t>(s, 1, 0) = 0x0841;
        ASSERT_EQ(DG_DrawBitmapCommon(s, 0, 0, 3, 1, i16, 0, 0, 3, 1, DG_KEY_DESTINATION, 0x0841, 0, 0, 0), S_OK);
        const uint32_t mid16 = f == RGB565 ? uint32_t(px<uint16_t>(s, 1, 0)) : px<uint32_t>(s, 1, 0);
        // The source pixel at that place is green, 0x07E0: stored as it is on the 565 surface,
        // expanded on the 32-bit one.
        EXPECT_EQ(mid16, f == RGB565 ? 0x07E0u : 0xFF00FC00u);
        EXPECT_EQ(f == RGB565 ? uint32_t(px<uint16_t>(s, 0, 0)) : px<uint32_t>(s, 0, 0), 0x1234u);
    }
}

TEST_F(BitmapTest, RefusedFilesAndModesLeaveTheSurfaceUntouched)
{
    // Palette files: ImageMagick keeps the palette of a palette PNG.
    const std::string p24 = path("magick24.bmp"), p8 = path("magick8.bmp"), p4 = path("magick4.bmp");
    for (int depth : {8, 4}) {
        PngShape shape;
        shape.width = 16;
        shape.height = 8;
        shape.colorType = PNG_COLOR_TYPE_PALETTE;
        shape.bitDepth = depth;
        for (int i = 0; i < (1 << depth); ++i)
            shape.palette.push_back(png_color{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
        // 40 colours do not fit in 4 bits, so the converter cannot write the 8-bit case with a
        // smaller depth; 16 do fit.
        const int colours = depth == 8 ? 40 : 16;
        const std::string png = file("pal" + std::to_string(depth) + ".png", make_png(shape, [&](int x, int y) {
            return uint32_t((x * 16 + y) % colours) << 24;
        }));
        ASSERT_EQ(run(convert_tool() + " " + png + " BMP3:" + (depth == 8 ? p8 : p4)), 0);
    }
    ASSERT_EQ(run(convert_tool() + " -size 16x8 gradient:red-blue -type TrueColor BMP3:" + p24), 0);
    // Byte 28 is the low byte of the header's bits per pixel. Without this check a converter that
    // chose another depth would leave the refusals below testing the wrong files.
    ASSERT_EQ(read_file(p8)[28], 8) << "an 8-bit file";
    ASSERT_EQ(read_file(p4)[28], 4) << "a 4-bit file";
    image_info_t* i24 = load(p24);
    image_info_t* i8 = load(p8);
    image_info_t* i32 = load(file("c.bmp", make_bmp({16, 8, 32}, pattern)));
    // An RGBA8888 surface in the engine's byte order: CPU access takes the SB2 zone.
    SURFACEDESC d{};
    d.size = sizeof d;
    d.width = 16;
    d.height = 8;
    d.pixelFormat = RGBA8888;
    d.memoryType = DG_MEMORY_LINEAR;
    surface_info_t* rgba = DG_CreateSurfaceEx2(&d, 1, 0, 1);
    ASSERT_NE(rgba, nullptr);
    surfaces_.push_back(rgba);
    // Every byte the same, so a pixel reads 0x5A5A5A5A in either byte order and one comparison
    // serves both surfaces.
    memset(rgba->desc.virtAddr, 0x5A, rgba->bufferSize);
    surface_info_t* argb = filled(16, 8, ARGB8888, 0x5A5A5A5A);
    // The first two pairs have a source depth that is refused, the third a source that is accepted
    // elsewhere but a destination format that is not.
    const struct {
        image_info_t* image;
        surface_info_t* s;
    } cases[] = {{i24, argb}, {i8, argb}, {i32, rgba}};
    for (const auto& c : cases) {
        EXPECT_EQ(console([&] {
                      EXPECT_EQ(DG_DrawBitmapCommon(c.s, 0, 0, 16, 8, c.image, 0, 0, 16, 8, DG_KEY_NONE, 0, 0, 0, 0),
                                E_FAIL);
                  }),
                  "[DG_DrawBitmapCommon:5700] unsupported rendering mode!!!\n");
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(px<uint32_t>(c.s, x, y), 0x5A5A5A5Au);
    }
    // A refused draw must give back all it took on the way: the surface lock, the SB2 zone and its
    // busy mark, and the mutex.
    EXPECT_EQ(rgba->lockCount, 0);
    EXPECT_EQ(rgba->sb2Zone, -1);
    EXPECT_EQ(g_dg.sb2Busy, 0);
    // Tries the lock instead of waiting for it, so a mutex left held fails the test and does not
    // hang it.
    EXPECT_EQ(pthread_mutex_trylock(&g_drawBitmapMutex), 0) << "the DrawBitmap mutex is free again";
    pthread_mutex_unlock(&g_drawBitmapMutex);

    // Top-down rows and a source outside the image.
    image_info_t* top = load(file("top.bmp", make_bmp({BmpShape{4, 4, 32, true}}, pattern)));
    // The header reader keeps the negative height of a top-down file, and the draw then finds no
    // source rows to take.
    EXPECT_EQ(top->height, -4);
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawBitmapCommon(argb, 0, 0, 4, 4, top, 0, 0, 4, 4, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);
              }),
              "DG_DrawBitmapCommon: Invalid source rectangle!\n");
    // Column 16 is the first one outside an image 16 wide.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawBitmapCommon(argb, 0, 0, 4, 4, i32, 16, 0, 4, 4, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);
              }),
              "DG_DrawBitmapCommon: Invalid source rectangle!\n");
    // (16, 8) lies just past the last corner of the 16 x 8 surface.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawBitmapCommon(argb, 16, 8, 4, 4, i32, 0, 0, 4, 4, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);
              }),
              "DG_DrawBitmapCommon: Invalid destination rectangle!\n");
    EXPECT_EQ(DG_DrawBitmapCommon(nullptr, 0, 0, 4, 4, i32, 0, 0, 4, 4, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);

    // Rows of fewer than 8 bits have no pitch: refused by the header reader.
    image_info_t* image = reinterpret_cast<image_info_t*>(1);
    EXPECT_EQ(DG_LoadBitmapHeader(p4.c_str(), &image), E_FAIL);
    // The pointer was set to a non-null value before the call, so this shows that a failure clears
    // it.
    EXPECT_EQ(image, nullptr);
}

TEST_F(BitmapTest, HeadersThatAreTooShortOrRowsTooLongAreRefused)
{
    const Bytes one = make_bmp({1, 1, 32}, pattern);
    // 14 + 40 + 4 bytes is the whole one-pixel file. It must load, so that the shortened copies
    // below are refused for their length alone.
    ASSERT_EQ(one.size(), 58u);
    EXPECT_NE(load(file("one.bmp", one)), nullptr);
    // A header size of 12 at offset 14 makes this a core header, which ends at 14 + 12 = 26; the
    // copy below is cut to 25 bytes.
    Bytes core = one;
    put32(core, 14, 12);
    const Bytes vl = make_vl(2, 2, 2, 2, false, pattern);
    // The info header is cut at 29, in the middle of the two-byte depth at 28, and the VL file one
    // byte before its pixels at 32. The last one is long enough for a core header but has no
    // signature.
    const struct {
        const char* what;
        Bytes bytes;
    } shorts[] = {
        {"core header", Bytes(core.begin(), core.begin() + 25)},
        {"info header", Bytes(one.begin(), one.begin() + 29)},
        {"VL", Bytes(vl.begin(), vl.begin() + 31)},
        {"no signature", Bytes(20, 0)},
    };
    for (const auto& c : shorts) {
        const std::string p = file("short.bmp", c.bytes);
        image_info_t* image = reinterpret_cast<image_info_t*>(1);
        EXPECT_EQ(console([&] { EXPECT_EQ(DG_LoadBitmapHeader(p.c_str(), &image), E_FAIL) << c.what; }),
                  "[DrawBitmap:414] bitmap header read fail.......(" + p + ").......\n")
            << c.what;
        EXPECT_EQ(image, nullptr) << c.what;
    }
    EXPECT_EQ(console([&] {
                  image_info_t* image = nullptr;
                  EXPECT_EQ(DG_LoadBitmapHeader((dir_ + "/missing.bmp").c_str(), &image), E_FAIL);
              }),
              "Error opening file " + dir_ + "/missing.bmp. \n");
    // Stored rows longer than the carry zone: 2,049 pixels of 32 bits.
    image_info_t* wide = load(file("wide.bmp", make_bmp({2049, 1, 32}, pattern)));
    // 2,049 x 4 = 8,196 bytes, 4 more than the widest row accepted below.
    ASSERT_EQ(wide->stride, 8196);
    surface_info_t* s = filled(16, 1, ARGB8888, 7);
    // Only 16 pixels are asked for, yet the draw is refused: the length of the stored row counts,
    // not the part that is used.
    EXPECT_EQ(DG_DrawBitmapCommon(s, 0, 0, 16, 1, wide, 0, 0, 16, 1, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(px<uint32_t>(s, 0, 0), 7u);
    // 2,048 x 4 = 8,192 bytes, the longest row that passes. The source starts at column 2,040, so
    // its last pixel, 2,047, lands in destination column 7.
    image_info_t* edge = load(file("edge.bmp", make_bmp({2048, 2, 32}, pattern)));
    EXPECT_EQ(DG_DrawBitmapCommon(s, 0, 0, 8, 1, edge, 2040, 1, 8, 1, DG_KEY_NONE, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(px<uint32_t>(s, 7, 0), pattern(2047, 1));
}

TEST_F(BitmapTest, VlAndTaggedFiles)
{
    // 4 x 3 pixels stored, 8 x 6 displayed, 16 bits each, followed by sections of 20 and 12 bytes.
    // The + 1 keeps every stored pixel different from zero.
    const Bytes vl = make_vl(4, 3, 8, 6, true, [](int x, int y) { return uint32_t(0x1000 * y + x + 1); }, 20, 12);
    const std::string p = file("small.vl", vl);
    image_info_t* image = load(p);
    EXPECT_EQ(image->kind, DG_IMAGE_VL);
    EXPECT_EQ(image->bitsPerPixel, 16);
    EXPECT_EQ(image->stride, 8);
    EXPECT_EQ(image->displayWidth, 8);
    EXPECT_EQ(image->displayHeight, 6);
    EXPECT_EQ(image->dataOffset, 32u);
    // The first section is 4 x 3 x 2 = 24 bytes. Each end is counted from the start of the file,
    // so they are 56, 76 and 88.
    EXPECT_EQ(image->sectionEnd[0], 32u + 24);
    EXPECT_EQ(image->sectionEnd[1], 32u + 24 + 20);
    EXPECT_EQ(image->sectionEnd[2], 32u + 24 + 20 + 12);
    // The display size passes the stored one: the stored pixels, and only
    // they, fill the display size (sections 2 and 3 hold 0xEEEE).
    surface_info_t* s = filled(8, 7, RGB565, 0xAAAA);
    ASSERT_EQ(DG_DrawImageAt(s, 0, 0, image), S_OK);
    // Both directions double, so (7, 5) shows stored pixel (3, 2), which is 0x2004. Row 6 is below
    // the image and keeps the fill.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(px<uint16_t>(s, x, y), y < 6 ? uint16_t(0x1000 * (y / 2) + x / 2 + 1) : 0xAAAA) << x << "," << y;

    image_info_t* short_header = nullptr;
    // This reader fills the same structure with other figures: its ends are sums of two
    // neighbouring section sizes, 24 + 20 and 20 + 12, not positions in the file, and the path
    // stays null. An image from here cannot stand in for one from DG_LoadBitmapHeader.
    ASSERT_EQ(DG_ReadVlHeader(p.c_str(), &short_header), S_OK);
    EXPECT_EQ(short_header->kind, DG_IMAGE_VL);
    EXPECT_EQ(short_header->width, 4);
    EXPECT_EQ(short_header->dataOffset, 24u + 32);
    EXPECT_EQ(short_header->sectionEnd[0], 24u + 20);
    EXPECT_EQ(short_header->sectionEnd[1], 20u + 12);
    EXPECT_EQ(short_header->path, nullptr);
    // Released here because it never went into `images_`.
    DG_ReleaseImage(short_header);
    EXPECT_EQ(DG_ReadVlHeader(p.c_str(), nullptr), E_FAIL);

    // A tagged BMP takes its display width from offset 6.
    BmpShape t{6, 2, 32};
    t.tagged = true;
    t.displayWidth = 3;
    image_info_t* tagged = load(file("tagged.bmp", make_bmp(t, pattern)));
    EXPECT_EQ(tagged->kind, DG_IMAGE_TAGGED_BMP);
    EXPECT_EQ(tagged->displayWidth, 3);
    EXPECT_EQ(tagged->width, 6);
    surface_info_t* a = filled(6, 2, ARGB8888, 0);
    ASSERT_EQ(DG_DrawImageAt(a, 0, 0, tagged), S_OK);
    // The smaller display width cuts the picture and does not squeeze it: column 2 is the stored
    // column 2, and column 3 is not drawn although the file holds it.
    EXPECT_EQ(px<uint32_t>(a, 2, 1), pattern(2, 1));
    EXPECT_EQ(px<uint32_t>(a, 3, 1), 0u);
}

// A file that ends before the rows its header promises, or a read that
// fails: the rows read are drawn and the draw fails.
TEST_F(BitmapTest, FileThatEndsEarlyDrawsItsLowerRowsAndFails)
{
    Bytes bmp = make_bmp({4, 4, 32}, pattern);
    // Two rows of 4 x 4 bytes stay behind the header. Since the file starts with the bottom row,
    // these are y = 3 and y = 2.
    bmp.resize(54 + 2 * 16);  // the two bottom rows only
    image_info_t* image = load(file("cut.bmp", bmp));
    surface_info_t* s = filled(4, 4, ARGB8888, 9);
    // The result is a failure even though rows were drawn, so a caller cannot take E_FAIL to mean
    // an untouched surface.
    ASSERT_EQ(DG_DrawBitmapCommon(s, 0, 0, 4, 4, image, 0, 0, 4, 4, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(px<uint32_t>(s, 1, y), y >= 2 ? pattern(1, y) : 9u) << y;
    // 250 rows of 800 bytes: more than one read of the draw buffer.
    image_info_t* tall = load(file("tall.bmp", make_bmp({200, 250, 32}, pattern)));
    // The whole rows in the first read, after the 54 header bytes. The division drops a row that
    // is split between the two reads, because it cannot be drawn without the second.
    const int firstRead = int(DG_DRAW_READ_SIZE - 54) / 800;
    const struct {
        const char* what;
        int at;      // the read that fails
        int drawn;   // rows from the bottom
    } reads[] = {{"the first read fails", 1, 0}, {"the second read fails", 2, firstRead}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        surface_info_t* t = filled(200, 250, ARGB8888, 9);
        // `r.at` picks which read of the draw fails. The image was loaded before the fault was
        // set, so the header reads are not counted.
        sim::StorageModel::get().add_fault({sim::StoreCall::Read, dir_, EIO, 0, r.at, 1});
        EXPECT_EQ(DG_DrawBitmapCommon(t, 0, 0, 200, 250, tall, 0, 0, 200, 250, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);
        // The fault is cleared before the checks, since a failed ASSERT would leave the test with
        // it still set.
        sim::StorageModel::get().reset();
        for (int y = 0; y < 250; ++y)
            ASSERT_EQ(px<uint32_t>(t, 7, y), y >= 250 - r.drawn ? pattern(7, y) : 9u) << y;
    }
}

// The files open through the board seam: a failed open or read there is
// reported, and descriptor 0 is a file like any other.
TEST_F(BitmapTest, FilesOpenThroughTheBoardAndDescriptorZeroIsAFile)
{
    const std::string p = file("z.bmp", make_bmp({4, 4, 32}, pattern));
    const std::string vl = file("z.vl", make_vl(4, 2, 4, 2, false, pattern));
    image_info_t* image = nullptr;
    sim::StorageModel::get().add_fault({sim::StoreCall::Open, dir_, EACCES, 0, 1, -1});
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_LoadBitmapHeader(p.c_str(), &image), E_FAIL); }),
              "Error opening file " + p + ". \n");
    sim::StorageModel::get().reset();
    sim::StorageModel::get().add_fault({sim::StoreCall::Read, dir_, EIO, 0, 1, 1});
    // Two lines are expected: the failed read is reported where it happens and again, with the
    // path, by the loader.
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_LoadBitmapHeader(p.c_str(), &image), E_FAIL); }),
              "[DrawBitmap:307] bitmap header read fail....................\n"
              "[DrawBitmap:414] bitmap header read fail.......(" + p + ").......\n");
    sim::StorageModel::get().reset();
    EXPECT_EQ(image, nullptr);

    // With standard input closed the next open takes descriptor 0.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    // open gives the lowest free descriptor, so the next file gets 0. Code that took 0 for a
    // failed open would refuse it or leave it open.
    close(0);
    image_info_t* bmp = nullptr;
    image_info_t* header = nullptr;
    PALENTRY palette[256] = {};
    // The results are only collected here and checked once standard input is back, so that nothing
    // leaves the test while descriptor 0 is closed.
    const HRESULT loaded = DG_LoadBitmapHeader(p.c_str(), &bmp);
    const HRESULT vlRead = DG_ReadVlHeader(vl.c_str(), &header);
    const HRESULT paletteRead = DG_GetBmpPalette(p.c_str(), palette);
    surface_info_t* s = filled(4, 4, ARGB8888, 9);
    const HRESULT drawn =
        bmp != nullptr ? DG_DrawBitmapCommon(s, 0, 0, 4, 4, bmp, 0, 0, 4, 4, DG_KEY_NONE, 0, 0, 0, 0) : E_FAIL;
    // A probe: it can get 0 only if each call above closed the descriptor it had opened.
    const int next = open("/dev/null", O_RDONLY);
    // dup2 also closes the probe when that sits at 0, so the close further down is needed only for
    // another number.
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(next, 0) << "every descriptor 0 opened was closed again";
    if (next > 0)
        close(next);
    EXPECT_EQ(loaded, S_OK);
    EXPECT_EQ(vlRead, S_OK);
    EXPECT_EQ(paletteRead, S_OK);
    EXPECT_EQ(drawn, S_OK);
    EXPECT_EQ(px<uint32_t>(s, 2, 3), pattern(2, 3));
    // These two did not come through load(), so they are added by hand for TearDown to release.
    images_.push_back(bmp);
    images_.push_back(header);
}

TEST_F(BitmapTest, PaletteInVideoColours)
{
    const uint8_t colours[5][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The expected y, cb and cr of the colours above, in the same order. Luma runs from 16 for
    // black to 235 for white, and both have 128 in the two colour differences.
    const uint8_t video[5][3] = {{235, 128, 128}, {16, 128, 128}, {81, 91, 239}, {144, 54, 35}, {40, 239, 110}};
    // Entries of 3 bytes go with the 12-byte core header, entries of 4 with the 40-byte info
    // header.
    for (uint32_t entry : {3u, 4u}) {
        Bytes bmp(14 + (entry == 3 ? 12 : 40) + 256 * entry, 0);
        bmp[0] = 'B';
        bmp[1] = 'M';
        put32(bmp, 14, entry == 3 ? 12 : 40);
        const size_t table = 14 + (entry == 3 ? 12 : 40);
        for (int i = 0; i < 5; ++i) {
            // The file stores blue, green, red, the reverse of the order in `colours`.
            bmp[table + i * entry] = colours[i][2];
            bmp[table + i * entry + 1] = colours[i][1];
            bmp[table + i * entry + 2] = colours[i][0];
            if (entry == 4)
                bmp[table + i * entry + 3] = uint8_t(i * 10);
        }
        PALENTRY pal[256];
        ASSERT_EQ(DG_GetBmpPalette(file("pal.bmp", bmp).c_str(), pal), S_OK);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(pal[i].y, video[i][0]) << i;
            EXPECT_EQ(pal[i].cb, video[i][1]) << i;
            EXPECT_EQ(pal[i].cr, video[i][2]) << i;
            // The fourth byte is turned round into alpha, so entry 2 with 20 gives 235. Three-byte
            // entries have no such byte and give 0.
            EXPECT_EQ(pal[i].alpha, entry == 3 ? 0 : 255 - i * 10) << i;
        }
        // The unused entries are zero in the file, which the same rule turns into 255 for the
        // 4-byte kind.
        for (int i = 5; i < 256; ++i)
            EXPECT_EQ(pal[i].alpha, entry == 3 ? 0 : 255) << i;
    }
    // An info header that would put the table beyond the first page.
    Bytes far(64, 0);
    far[0] = 'B';
    far[1] = 'M';
    // The table would start at 14 + 4,000 = 4,014, and its 256 entries would run past 4,096.
    put32(far, 14, 4000);
    PALENTRY pal[256];
    EXPECT_EQ(DG_GetBmpPalette(file("far.bmp", far).c_str(), pal), E_FAIL);
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_GetBmpPalette((dir_ + "/none.bmp").c_str(), pal), E_FAIL); }),
              "Error opening file " + dir_ + "/none.bmp. \n");
}

TEST_F(BitmapTest, TiledFillDoublesDownwardThenSideways)
{
    const std::string p = magick_bmp32();
    const Bytes bmp = read_file(p);
    image_info_t* image = load(p);
    // Larger than the 250 x 120 area filled, which is itself no multiple of the 100 x 50 tile, so
    // both the cut tiles and the untouched border are seen.
    surface_info_t* s = filled(256, 128, ARGB8888, 0);
    // Forgets earlier commands, so that only those of this fill are counted.
    engine().clear_executed();
    ASSERT_EQ(DG_FillWithImage(s, image, DG_KEY_NONE, 0, DG_FILL_TILE, 250, 120, 0xFF00FF00), S_OK);
    // The copies are done by the engine, so the surface may be read only after the wait.
    DG_WaitComplete(s);
    // The copies: destination (x, y, w, h) from (0, 0).
    std::vector<dg_rect_t> copies;
    for (const auto& c : commands(SECMD_BITBLT)) {
        const auto& w = c.words;
        if (((w[0] >> 28) & 1) == 0)
            continue;  // the background fill: no source
        // Word 1 holds x in its low 12 bits and y in the next 12; word 0 holds the width from bit
        // 4 and the height from bit 16.
        copies.push_back(dg_rect_t{int32_t(w[1] & 0xFFF), int32_t((w[1] >> 12) & 0xFFF), int32_t((w[0] >> 4) & 0xFFF),
                                   int32_t((w[0] >> 16) & 0xFFF)});
    }
    // The first tile covers 100 x 50. It is copied down to make 100 rows, then 20 more to reach
    // 120. That finished column is copied to the right, to 200 and then by the last 50 to 250, so
    // four copies replace fourteen.
    const dg_rect_t want[] = {{0, 50, 100, 50}, {0, 100, 100, 20}, {100, 0, 100, 120}, {200, 0, 50, 120}};
    ASSERT_EQ(copies.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(copies[i].x, want[i].x) << i;
        EXPECT_EQ(copies[i].y, want[i].y) << i;
        EXPECT_EQ(copies[i].width, want[i].width) << i;
        EXPECT_EQ(copies[i].height, want[i].height) << i;
    }
    for (int y = 0; y < 128; y += 3)
        for (int x = 0; x < 256; x += 7) {
            // The tile repeats every 100 columns and 50 rows: (105, 51) shows column 5 of row 1.
            // Outside the area the surface keeps its 0.
            const uint32_t want =
                x < 250 && y < 120 ? le32_at(bmp, 54 + size_t(49 - y % 50) * 400 + size_t(x % 100) * 4) : 0u;
            ASSERT_EQ(px<uint32_t>(s, x, y), want) << x << "," << y;
        }

    // Centred: the image's middle in a smaller area, 1:1.
    surface_info_t* c = filled(60, 40, ARGB8888, 0);
    ASSERT_EQ(DG_FillWithImage(c, image, DG_KEY_NONE, 0, DG_FILL_CENTRE, 60, 40, 0xFF000000), S_OK);
    // (100 - 60) / 2 = 20 columns and (50 - 40) / 2 = 5 rows are cut off before the first pixel
    // shown.
    EXPECT_EQ(px<uint32_t>(c, 0, 0), le32_at(bmp, 54 + size_t(49 - 5) * 400 + 20 * 4));
    EXPECT_EQ(DG_FillWithImage(c, image, DG_KEY_NONE, 0, 9, 60, 40, 0xFF000000), E_FAIL);
}

// Images with no column or no row to draw: a BMP 8 x 0, a top-down BMP (its
// height stored negative) and VL files of width or height 0. Every fill
// mode fills the background and returns; the other drawers refuse them.
TEST_F(BitmapTest, ImagesWithoutRowsOrColumnsDrawOnlyTheBackground)
{
    image_info_t* flat = load(file("flat.bmp", make_bmp({8, 0, 32}, pattern)));
    image_info_t* top = load(file("top.bmp", make_bmp({BmpShape{8, 64, 32, true}}, pattern)));
    image_info_t* narrow = load(file("narrow.vl", make_vl(0, 8, 0, 8, false, pattern)));
    image_info_t* low = load(file("low.vl", make_vl(8, 0, 8, 0, true, pattern)));
    ASSERT_EQ(top->height, -64);
    constexpr uint32_t kBefore = 0x5A5A5A5A, kBackground = 0xFF00FF00;
    for (image_info_t* image : {flat, top, narrow, low}) {
        SCOPED_TRACE(image->path);
        // 9 is no fill mode: the call fails, but the background is still expected to be filled.
        for (int32_t mode : {int32_t(DG_FILL_TILE), int32_t(DG_FILL_CENTRE), int32_t(DG_FILL_STRETCH), 9}) {
            SCOPED_TRACE(mode);
            surface_info_t* s = filled(64, 80, ARGB8888, kBefore);
            console([&] {
                EXPECT_EQ(DG_FillWithImage(s, image, DG_KEY_NONE, 0, mode, 40, 70, kBackground),
                          mode == 9 ? E_FAIL : S_OK);
            });
            DG_WaitComplete(s);
            // Mismatches are counted, so a wrong fill gives one failure and not up to 5,120.
            int differ = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 64; ++x)
                    differ += px<uint32_t>(s, x, y) != (x < 40 && y < 70 ? kBackground : kBefore);
            EXPECT_EQ(differ, 0);
        }
        // A fresh surface for the drawers that must refuse, as the fills above have painted
        // theirs.
        surface_info_t* s = filled(64, 80, ARGB8888, kBefore);
        console([&] {
            EXPECT_EQ(DG_DrawImage(s, 0, 0, 40, 70, image, 0, 0, 8, 8, DG_KEY_NONE, 0, 0, 0, 0), E_FAIL);
            EXPECT_EQ(DG_DrawImageScaled(s, 0, 0, 0, 0, image, DG_KEY_NONE, 0, 40, 70), E_FAIL);
            EXPECT_EQ(DG_DrawImageBlend(s, 0, 0, 40, 70, image, 2, 255, 0), E_FAIL);
            EXPECT_EQ(DG_DrawImageKeyed(s, 0, 0, 40, 70, image, DG_KEY_SOURCE, 0xFF00FF), E_FAIL);
            EXPECT_EQ(DG_DrawImageAt(s, 0, 0, image), E_FAIL);
            EXPECT_EQ(DG_DrawBitmapFile(s, 0, 0, image->path), E_FAIL);
        });
        EXPECT_EQ(px<uint32_t>(s, 0, 0), kBefore);
    }
}

}  // namespace dg_bitmap_test
