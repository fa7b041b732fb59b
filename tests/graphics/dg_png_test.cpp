// PNG drawing through libpng: the plain and banded paths, aspect fit, size
// limits, colour types, the pixel stream and the percent source rectangle.
#include "tests/graphics/image_fixture.h"

namespace dg_png_test {

using namespace imgtest;

namespace {

// Gradient pixels have alpha 0xFF, so a drawn one cannot equal this background with its alpha of
// 0x11.
constexpr uint32_t kSentinel = 0x11223344;

// The ARGB word the drawers write for a pixel R << 24 | G << 16 | B << 8 | A.
uint32_t argb_of(uint32_t rgba) { return (rgba & 0xFF) << 24 | rgba >> 8; }

// Red grows with the column and green with the row; blue is 0x40. Pixel (1, 2) is 0x030A40FF,
// which argb_of() turns into 0xFF030A40. From row 52 on, y * 5 no longer fits in 8 bits and its
// top bit runs into red; expected values come from this same function, so they still agree.
uint32_t gradient(int x, int y) { return uint32_t(x * 3) << 24 | uint32_t(y * 5) << 16 | 0x4000 | 0xFF; }

}  // namespace

// Keeps the image records a test loads in images_ and releases them before the base fixture is
// torn down, so a test must not release them itself.
class PngDrawTest : public ImageTest {
protected:
    void TearDown() override
    {
        for (image_info_t* i : images_)
            DG_ReleaseImage(i);
        ImageTest::TearDown();
    }
    image_info_t* load(const std::string& p)
    {
        image_info_t* image = nullptr;
        EXPECT_EQ(DG_LoadPng(p.c_str(), &image), S_OK) << p;
        images_.push_back(image);
        return image;
    }
    image_info_t* png(const std::string& name, const PngShape& s, const PixelFn& f)
    {
        return load(file(name, make_png(s, f)));
    }
    std::vector<image_info_t*> images_;
};

TEST_F(PngDrawTest, HeaderRecord)
{
    // Starts as a value other than 0 or 1, so the 1 expected below must have been written by the
    // call.
    uint8_t interlaced = 9;
    PngShape s = rgba(12, 7);
    s.interlace = PNG_INTERLACE_ADAM7;
    const std::string p = file("i.png", make_png(s, gradient));
    image_info_t* image = nullptr;
    ASSERT_EQ(DG_LoadPngHeader(p.c_str(), &image, &interlaced), S_OK);
    images_.push_back(image);
    EXPECT_EQ(interlaced, 1);
    EXPECT_EQ(image->width, 12);
    EXPECT_EQ(image->displayHeight, 7);
    // Bits are counted per channel here, not per pixel: the stride of 48 is 12 columns of 4 bytes.
    EXPECT_EQ(image->bitsPerPixel, 8);
    EXPECT_EQ(image->stride, 48);
    EXPECT_EQ(image->bytesPerPixel, 4);
    EXPECT_EQ(image->isPng, 1);
    EXPECT_EQ(std::string(image->path), p);
    EXPECT_EQ(console([&] {
                  image_info_t* none = nullptr;
                  EXPECT_EQ(DG_LoadPng((dir_ + "/none.png").c_str(), &none), E_FAIL);
              }),
              "file " + dir_ + "/none.png not exist\n");
}

TEST_F(PngDrawTest, EqualSizeIntoArgbTakesThePlainPathOthersTheBands)
{
    image_info_t* image = png("g.png", rgba(8, 6), gradient);
    surface_info_t* argb = filled(10, 8, ARGB8888, kSentinel);
    // Commands run so far are dropped, so the empty lists below speak for the draw alone: equal
    // size into ARGB8888 uses neither a stretch nor a format conversion.
    engine().clear_executed();
    ASSERT_EQ(DG_DrawPngCommon(argb, 1, 1, 8, 6, 0, image, 0, 0, 8, 6, DG_KEY_NONE, 0, 2, 255, 255, nullptr, 0, 0, 0),
              S_OK);
    DG_WaitComplete(argb);
    EXPECT_TRUE(commands(SECMD_STRETCH).empty());
    EXPECT_TRUE(commands(SECMD_FORMAT_CONVERSION).empty());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool in = x >= 1 && x < 9 && y >= 1 && y < 7;
            ASSERT_EQ(px<uint32_t>(argb, x, y), in ? argb_of(gradient(x - 1, y - 1)) : kSentinel) << x << "," << y;
        }
    // The same image, again unscaled, but into RGB565: now the engine runs one stretch and two
    // format conversions, which marks the banded path.
    surface_info_t* rgb = filled(8, 6, RGB565, 0x1234);
    engine().clear_executed();
    ASSERT_EQ(DG_DrawPngCommon(rgb, 0, 0, 8, 6, 0, image, 0, 0, 8, 6, DG_KEY_NONE, 0, 2, 255, 255, nullptr, 0, 0, 0),
              S_OK);
    EXPECT_EQ(commands(SECMD_STRETCH).size(), 1u);
    EXPECT_EQ(commands(SECMD_FORMAT_CONVERSION).size(), 2u);

    // The plain path writes 32-bit words: other destinations are refused.
    EXPECT_EQ(DG_DrawPngCommon_basic(rgb, 0, 0, 8, 6, image, 0, 0, 8, 6, DG_KEY_NONE, 0, 2, 255, 255), E_FAIL);

    // The plain path with a destination 20 rows shorter than the image.
    image_info_t* tall = png("tall.png", rgba(8, 100), gradient);
    surface_info_t* shorter = filled(8, 80, ARGB8888, kSentinel);
    ASSERT_EQ(DG_DrawPngCommon(shorter, 0, 0, 8, 100, 0, tall, 0, 0, 8, 100, DG_KEY_NONE, 0, 2, 255, 255, nullptr, 0,
                               0, 0),
              S_OK);
    DG_WaitComplete(shorter);
    // The image is cut, not squeezed: the last row of the surface holds image row 79, and image
    // rows 80 to 99 have no place in it.
    EXPECT_EQ(px<uint32_t>(shorter, 3, 79), argb_of(gradient(3, 79)));
}

TEST_F(PngDrawTest, KeepAspectCentresTheFittedImage)
{
    // Halved to fit the width, 200 x 100 becomes 100 x 50, and the 50 rows left over are split
    // into 25 above and 25 below.
    image_info_t* image = png("wide.png", rgba(200, 100), artwork_of(200, 100));
    surface_info_t* s = filled(100, 100, ARGB8888, kSentinel);
    ASSERT_EQ(DG_DrawPngCommon(s, 0, 0, 100, 100, 1, image, 0, 0, 200, 100, DG_KEY_NONE, 0, 2, 255, 255, nullptr, 0, 0,
                               0),
              S_OK);
    DG_WaitComplete(s);
    int changed = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool drawn = px<uint32_t>(s, x, y) != kSentinel;
            if (y < 25 || y >= 75) {
                ASSERT_FALSE(drawn) << x << "," << y;
            }
            changed += drawn;
        }
    EXPECT_GT(changed, 100 * 50 * 9 / 10) << "(0, 25, 100, 50) drawn";
}

TEST_F(PngDrawTest, SizeLimitsAndRefusals)
{
    // Headers alone: the refusals come before any image data is read.
    const Bytes junk{0x78, 0x9C, 0, 0};
    image_info_t* huge = load(file("huge.png", png_file(ihdr(5000, 5000), junk)));
    // 1500 x 1400 is 2,100,000 pixels, over 2M whether that is taken as 2,000,000 or 2,097,152,
    // and the last argument makes the image interlaced. The same size is drawn further down
    // without interlacing, so this limit does not apply to plain images.
    image_info_t* laced = load(file("laced.png", png_file(ihdr(1500, 1400, 8, 6, 1), junk)));
    surface_info_t* s = filled(150, 140, RGB565, 0x1234);
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 150, 140, 0, huge, 0, 0, 5000, 5000, DG_KEY_NONE, 0, 2, 255, 255,
                                             nullptr, 0, 0, 0),
                            E_FAIL);
              }),
              "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX - FW - orig img is bigger than 4096x4096 !!");
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 150, 140, 0, laced, 0, 0, 1500, 1400, DG_KEY_NONE, 0, 2, 255,
                                             255, nullptr, 0, 0, 0),
                            E_FAIL);
              }),
              "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX - FW - orig img is bigger than 2M pixels !!");
    // laced would be refused for its size as well, but the empty target is what gets reported, so
    // the target is checked first.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 0, 140, 0, laced, 0, 0, 1500, 1400, DG_KEY_NONE, 0, 2, 255, 255,
                                             nullptr, 0, 0, 0),
                            E_FAIL);
              }),
              "[DrawBitmap:2032]:DG_DrawPngCommon()- target [w, h] = [0, 140] can NOT display!!!!!\n");
    DG_PNG_STREAM stream{};
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_OpenPngStream(huge->path, &stream), E_FAIL); }),
              "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX - FW - orig img is bigger than 4096x4096 !!");

    // Drawn: 1500 x 1400 without interlacing (5000 x 100: its own test).
    PngShape flat = rgba(5000, 100);
    flat.level = 1;
    image_info_t* wide = png("wide.png", flat, [](int, int y) { return 0x20406000u | uint32_t(y + 1); });
    PngShape big = rgba(1500, 1400);
    big.level = 1;
    image_info_t* plain = png("plain.png", big, [](int x, int y) { return uint32_t(x) << 20 | uint32_t(y) << 8 | 0xFF; });
    for (image_info_t* image : {plain}) {
        // Cleared to zero so that non-zero pixels can be counted as drawn. Image pixels that come
        // out black are missed by this count, hence a bound of half the 21000 pixels.
        memset(s->desc.virtAddr, 0, s->bufferSize);
        ASSERT_EQ(DG_DrawPngCommon(s, 0, 0, 150, 140, 0, image, 0, 0, image->width, image->height, DG_KEY_NONE, 0, 2,
                                   255, 255, nullptr, 0, 0, 0),
                  S_OK);
        DG_WaitComplete(s);
        int drawn = 0;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 150; ++x)
                drawn += px<uint16_t>(s, x, y) != 0;
        EXPECT_GT(drawn, 150 * 140 / 2) << image->width;
    }

    // Rectangles, and a cancel seen before anything is decoded.
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 10, 10, 0, wide, 5000, 0, 10, 10, DG_KEY_NONE, 0, 2, 255, 255,
                                             nullptr, 0, 0, 0),
                            E_FAIL);
              }),
              "DG_DrawPngCommon: Invalid source rectangle!\n");
    EXPECT_EQ(console([&] {
                  EXPECT_EQ(DG_DrawPngCommon(s, 150, 0, 10, 10, 0, wide, 0, 0, 10, 10, DG_KEY_NONE, 0, 2, 255, 255,
                                             nullptr, 0, 0, 0),
                            E_FAIL);
              }),
              "DG_DrawPngCommon: Invalid dest rectangle!\n");
    // A cancelled draw reports E_FAIL like a refused one, so a caller cannot tell the two apart by
    // the result.
    const uint8_t cancel = 1;
    EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 10, 10, 0, wide, 0, 0, 10, 10, DG_KEY_NONE, 0, 2, 255, 255, &cancel, 0, 0, 0),
              E_FAIL);
    EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 10, 10, 0, nullptr, 0, 0, 10, 10, DG_KEY_NONE, 0, 2, 255, 255, nullptr, 0, 0, 0),
              E_FAIL);
}

// One colour a row, 5000 columns: wider than the 2D engine's rectangle
// fields. Every row drawn is one colour, and the picture is the one a
// narrow image of the same rows gives (whose rectangles fit the fields).
TEST_F(PngDrawTest, WideImageIsDrawnRowForRowByBothDrawers)
{
    // Each channel stays within a byte and each row gets its own colour: row 0 is (0, 255, 64,
    // 128) and row 99 is (198, 156, 64, 227). A row drawn at the wrong height therefore shows up
    // as a difference.
    auto row_colour = [](int, int y) { return uint32_t(y * 2) << 24 | uint32_t(255 - y) << 16 | 0x4000 | uint32_t(128 + y); };
    PngShape flat = rgba(5000, 100);
    flat.level = 1;
    PngShape thin = rgba(50, 100);
    const std::string widePath = file("wide.png", make_png(flat, row_colour));
    const std::string thinPath = file("thin.png", make_png(thin, row_colour));
    enum Drawer { Libpng, Fastpng };
    const struct {
        Drawer drawer;
        DG_PIXEL_FORMAT format;
    } ways[] = {{Libpng, RGB565}, {Fastpng, ARGB8888}};
    for (const auto& way : ways) {
        const Drawer drawer = way.drawer;
        const DG_PIXEL_FORMAT format = way.format;
        SCOPED_TRACE(std::string(drawer == Libpng ? "libpng" : "FASTPNG") + (format == RGB565 ? " RGB565" : " ARGB8888"));
        auto draw = [&](const std::string& path) {
            surface_info_t* s = filled(150, 140, format, format == RGB565 ? 0x1234 : 0xFF102030);
            image_info_t* image = nullptr;
            if (drawer == Libpng) {
                image = load(path);
                EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 150, 140, 0, image, 0, 0, image->width, image->height,
                                           DG_KEY_NONE, 0, 2, 255, 255, nullptr, 0, 0, 0),
                          S_OK);
            } else {
                EXPECT_EQ(DG_LoadFastPngFile(path.c_str(), &image, nullptr), S_OK);
                images_.push_back(image);
                EXPECT_EQ(DG_DrawFastPngCommon(s, 0, 0, 150, 140, 0, image, 0, 0, image->width, image->height,
                                               DG_KEY_NONE, 0, 2, 255, 255, nullptr, nullptr, 1),
                          S_OK);
            }
            DG_WaitComplete(s);
            return s;
        };
        auto at = [&](surface_info_t* s, int x, int y) {
            return format == RGB565 ? uint32_t(px<uint16_t>(s, x, y)) : px<uint32_t>(s, x, y);
        };
        // Both images have 100 rows and are scaled to the same 140, and a row has one colour, so a
        // width of 5000 or 50 must not change the result.
        surface_info_t* wide = draw(widePath);
        surface_info_t* narrow = draw(thinPath);
        // differ compares the two pictures, mixed compares each pixel of the wide one with the
        // first of its row, and background counts its pixels left undrawn. The last two catch
        // seams and gaps that both pictures might share.
        int differ = 0, mixed = 0, background = 0;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 150; ++x) {
                differ += at(wide, x, y) != at(narrow, x, y);
                mixed += at(wide, x, y) != at(wide, 0, y);
                background += at(wide, x, y) == (format == RGB565 ? 0x1234u : 0xFF102030u);
            }
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(mixed, 0) << "every row one colour";
        EXPECT_EQ(background, 0) << "every pixel drawn";
    }
}

// Damaged files through both libpng paths (the unscaled one into ARGB8888,
// the banded one into RGB565): E_FAIL, the rows drawn before the damage as
// the intact file draws them (the banded path: the bands before the one
// the damage breaks), the destination below as it was.
TEST_F(PngDrawTest, DamagedFilesFailAndKeepWhatWasDrawnBeforeTheDamage)
{
    constexpr int W = 37, H = 150;
    const auto pixel = artwork_of(W, H);
    // A raw row is one filter byte, 0 for no filter, and 37 x 4 bytes of RGBA, 149 in all; 150
    // rows make 22350 bytes.
    Bytes raw;
    for (int y = 0; y < H; ++y) {
        raw.push_back(0);
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 4; ++k)
                raw.push_back(uint8_t(pixel(x, y) >> (24 - 8 * k)));
    }
    const Bytes z = deflate_bytes(raw);
    std::vector<Bytes> pieces;
    for (size_t at = 0; at < z.size(); at += 512)
        pieces.emplace_back(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + 512)));
    auto png_of = [&](const std::vector<Bytes>& data, bool text) {
        std::vector<Chunk> chunks{{"IHDR", ihdr(W, H)}};
        for (size_t i = 0; i < data.size(); ++i) {
            chunks.push_back({"IDAT", data[i]});
            // PNG requires the IDAT chunks to be consecutive, so a text chunk after the middle one
            // damages the file although each chunk is well formed by itself.
            if (text && i == data.size() / 2)
                chunks.push_back({"tEXt", {'a', 0, 'b'}});
        }
        chunks.push_back({"IEND", {}});
        return png_chunks(chunks);
    };
    const Bytes intact = png_of(pieces, false);
    Bytes huge = intact;
    // Offset 33 follows the 8-byte signature and the 25-byte IHDR chunk (length, type, 13 bytes of
    // data, CRC). The length is big-endian, so this top byte makes it more than two billion.
    huge[33] = 0x7F;  // the first IDAT's length
    Bytes badAdler = intact;
    // Counting from the end: 12 bytes of IEND, 4 of the last IDAT's CRC, then the last byte of the
    // zlib stream, which belongs to its Adler-32. The compressed rows themselves are untouched.
    badAdler[badAdler.size() - 12 - 4 - 1] ^= 1;
    // The short stream is a complete zlib stream over 16762 of the 22350 raw bytes: 112 whole rows
    // of 149 and 74 bytes of the next. Cutting 12 bytes off the end removes just the IEND chunk,
    // so there the image data is complete and the draw must still fail.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"the file cut in the image data", Bytes(intact.begin(), intact.begin() + long(intact.size() * 2 / 3))},
        {"a short stream", png_of({deflate_bytes(Bytes(raw.begin(), raw.begin() + long(raw.size() * 3 / 4)))}, false)},
        {"an IDAT length past the data", huge},
        {"a text chunk between the IDATs", png_of(pieces, true)},
        {"the file cut after the image data", Bytes(intact.begin(), intact.end() - 12)},
        {"a bad checksum", badAdler},
    };
    const auto background = [](int x, int y) { return 0xFF000000u | uint32_t(x * 6) << 16 | uint32_t(y * 3); };
    struct Way {
        const char* name;
        DG_PIXEL_FORMAT format;
        int bandRows;  // the rows of the damaged row's band that may be missing
    };
    // With no allowance, the unscaled path must deliver each row that decoded intact; the banded
    // path may lose the rows of the band that the damage left unfinished, at most 64.
    for (const Way& way : {Way{"unscaled", ARGB8888, 0}, Way{"banded", RGB565, 64}}) {
        auto get = [](surface_info_t* s, int x, int y) { return ImageTest::pixel(s, x, y); };
        auto draw = [&](const Bytes& png, HRESULT expected) {
            surface_info_t* s = painted(W, H, way.format, background);
            image_info_t* image = load(file("d.png", png));
            console([&] {
                EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, W, H, 0, image, 0, 0, W, H, DG_KEY_NONE, 0, 2, 200, 100, nullptr, 0,
                                           0, 0),
                          expected);
            });
            DG_WaitComplete(s);
            return s;
        };
        // The draw of the intact file supplies the expected pixels, so the comparison does not
        // depend on how the drawer blends or converts them.
        surface_info_t* whole = draw(intact, S_OK);
        const std::vector<Bytes> reference = libpng_decode(intact, false).rows;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.what);
            // libpng's rows of the damaged file: those equal to the intact
            // file's are drawn as it draws them.
            const std::vector<Bytes> rowsOf = libpng_decode(c.file, false).rows;
            const int rows = int(rowsOf.size());
            // Only the leading run counts: a row after the first differing one is not used even if
            // it happens to match.
            int same = 0;
            while (same < rows && rowsOf[size_t(same)] == reference[size_t(same)])
                ++same;
            surface_info_t* hurt = draw(c.file, E_FAIL);
            // With fewer than 150 rows decoded, the matching rows less the band allowance must be
            // drawn: if 112 match, that is 112 for the unscaled path and 48 for the banded one.
            // With all 150 decoded, the whole picture must match the intact draw. Rows from kept
            // up to rows are not checked, as the damaged row or band may or may not have reached
            // the surface.
            const int kept = rows < H ? std::max(0, same - way.bandRows) : H;
            int differ = 0, changed = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t before =
                        way.format == RGB565 ? uint32_t(uint16_t(background(x, y))) : background(x, y);
                    if (y < kept)
                        differ += get(hurt, x, y) != get(whole, x, y);
                    else if (y >= rows)
                        changed += get(hurt, x, y) != before;
                }
            EXPECT_EQ(differ, 0) << "the rows above row " << kept;
            EXPECT_EQ(changed, 0) << "the rows from row " << rows;
        }
    }
}

// 9000 columns: past the stretch source's 13-bit width. Both drawers refuse
// the scaled draw with E_FAIL and leave the destination as it was, instead
// of blending a scaled surface the engine never wrote.
TEST_F(PngDrawTest, ImagesTheStretchCannotTakeAreRefusedAndLeaveTheDestination)
{
    // 9000 is over the 8191 that 13 bits can hold, while 8 rows keep the image small, at 72000
    // pixels.
    PngShape shape = rgba(9000, 8);
    shape.level = 1;
    const std::string path = file("9000.png", make_png(shape, [](int x, int y) { return uint32_t(x ^ y) << 8 | 0xFF; }));
    // Pool memory as a closed surface left it: opaque red.
    surface_info_t* stain = filled(1024, 1024, ARGB8888, 0xFFFF0000);
    forget(stain);
    DG_CloseSurface(stain);
    for (int fast = 0; fast < 2; ++fast) {
        SCOPED_TRACE(fast ? "FASTPNG" : "libpng");
        surface_info_t* s = filled(100, 20, ARGB8888, kSentinel);
        image_info_t* image = nullptr;
        if (fast) {
            ASSERT_EQ(DG_LoadFastPngFile(path.c_str(), &image, nullptr), S_OK);
            images_.push_back(image);
            EXPECT_EQ(DG_DrawFastPngCommon(s, 0, 0, 100, 20, 0, image, 0, 0, 9000, 8, DG_KEY_NONE, 0, 2, 255, 255,
                                           nullptr, nullptr, 1),
                      E_FAIL);
        } else {
            image = load(path);
            EXPECT_EQ(DG_DrawPngCommon(s, 0, 0, 100, 20, 0, image, 0, 0, 9000, 8, DG_KEY_NONE, 0, 2, 255, 255, nullptr,
                                       0, 0, 0),
                      E_FAIL);
        }
        DG_WaitComplete(s);
        int changed = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                changed += px<uint32_t>(s, x, y) != kSentinel;
        EXPECT_EQ(changed, 0);
    }
}

TEST_F(PngDrawTest, GreyAndPaletteImagesAreOpaqueButForTheirTransparentEntries)
{
    PngShape grey;
    grey.width = 4;
    grey.height = 2;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    PngShape grey2 = grey;
    grey2.bitDepth = 2;
    PngShape greyKey = grey;
    greyKey.trnsGrey = true;
    greyKey.trnsGreyValue = 0x40;
    PngShape pal = grey;
    pal.colorType = PNG_COLOR_TYPE_PALETTE;
    pal.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    pal.trnsAlpha = {255, 0, 255, 128};
    // Grey levels by column (2-bit: 0..3, scaled by 85 when expanded).
    auto level = [](int x, int) { return uint32_t(x * 0x40) << 24; };
    auto level2 = [](int x, int) { return uint32_t(x) << 24; };
    auto index = [](int x, int) { return uint32_t(x) << 24; };
    // A transparent entry keeps its colour and changes only its alpha: grey 0x40 becomes
    // 0x00404040, and palette entry 1, (40, 50, 60) with alpha 0, becomes 0x0028323C. The sentinel
    // does not show through, so this equal-size draw stores the words instead of blending them.
    const struct Case {
        const char* what;
        PngShape shape;
        std::function<uint32_t(int, int)> pixel;
        uint32_t want[4];
    } cases[] = {
        {"grey", grey, level, {0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0}},
        {"grey 2-bit", grey2, level2, {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
        {"grey with tRNS", greyKey, level, {0xFF000000, 0x00404040, 0xFF808080, 0xFFC0C0C0}},
        {"palette with tRNS", pal, index, {0xFF0A141E, 0x0028323C, 0xFF46505A, 0x80646E78}},
    };
    for (const Case& c : cases) {
        image_info_t* image = png(std::string(c.what) + ".png", c.shape, c.pixel);
        surface_info_t* s = filled(4, 2, ARGB8888, kSentinel);
        ASSERT_EQ(DG_DrawPngCommon(s, 0, 0, 4, 2, 0, image, 0, 0, 4, 2, DG_KEY_NONE, 0, 2, 255, 255, nullptr, 0, 0, 0),
                  S_OK)
            << c.what;
        DG_WaitComplete(s);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px<uint32_t>(s, x, 1), c.want[x]) << c.what << " " << x;
    }
}

TEST_F(PngDrawTest, PixelStreamHandsOutTheHeaderThenWholePixels)
{
    for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        PngShape s = rgba(3, 2);
        s.interlace = interlace;
        const std::string p = file("s.png", make_png(s, gradient));
        DG_PNG_STREAM h{};
        ASSERT_EQ(DG_OpenPngStream(p.c_str(), &h), S_OK);
        ASSERT_NE(h.desc, nullptr);
        EXPECT_EQ(h.descSize, sizeof(DG_STREAM_DESC));
        EXPECT_EQ(h.desc->width, 3);
        EXPECT_EQ(h.desc->height, 2);
        EXPECT_EQ(h.desc->bytesPerPixel, 4);
        EXPECT_EQ(h.desc->xScale, 1.0f);
        EXPECT_EQ(h.desc->row, 1);
        uint8_t buf[64] = {};
        // Too small a buffer consumes nothing: the read after it still starts with the 8-byte
        // header. With 11 bytes, the 3 left after the header do not hold a 4-byte pixel, so the
        // pixels wait for the next call.
        EXPECT_EQ(DG_ReadPngStream(&h, buf, 7), -1) << "no room for the header";
        EXPECT_EQ(DG_ReadPngStream(&h, buf, 11), 8) << "the header, less than a pixel after it";
        int32_t header[2];
        memcpy(header, buf, 8);
        EXPECT_EQ(header[0], 3);
        EXPECT_EQ(header[1], 2);
        Bytes got;
        // Room for 9 bytes takes two whole pixels, so a read gives at most 8 bytes; the 6 pixels
        // come to 24. The loop ends when a read returns no bytes or the -1 of the end.
        for (int n; (n = DG_ReadPngStream(&h, buf, 9)) > 0;)
            got.insert(got.end(), buf, buf + n);
        ASSERT_EQ(got.size(), 24u);
        for (int i = 0; i < 6; ++i) {
            const uint32_t v = gradient(i % 3, i / 3);
            EXPECT_EQ(got[size_t(i) * 4], uint8_t(v >> 24)) << i;
            EXPECT_EQ(got[size_t(i) * 4 + 3], uint8_t(v)) << i;
        }
        EXPECT_EQ(DG_ReadPngStream(&h, buf, 64), -1) << "past the end";
        EXPECT_EQ(DG_ClosePngStream(&h), S_OK);
    }
    // The first read: 8 plus as many whole pixels as fit.
    const std::string p = file("t.png", make_png(rgba(3, 2), gradient));
    DG_PNG_STREAM h{};
    ASSERT_EQ(DG_OpenPngStream(p.c_str(), &h), S_OK);
    uint8_t buf[64];
    // 27 bytes hold the header and four pixels, 24 bytes, with 3 unused. Two of the six pixels are
    // left, which are the 8 bytes of the next read.
    EXPECT_EQ(DG_ReadPngStream(&h, buf, 8 + 4 * 4 + 3), 24);
    EXPECT_EQ(DG_ReadPngStream(&h, buf, 64), 8);
    EXPECT_EQ(DG_ReadPngStream(&h, buf, 64), -1);
    EXPECT_EQ(DG_ClosePngStream(&h), S_OK);
}

TEST_F(PngDrawTest, PercentSourceRectangleAndByPathCalls)
{
    // For a 200 x 50 image the second case gives 50% of 200 = 100, 10% of 50 = 5, 25% of 200 = 50
    // and 50% of 50 = 25. In the third and fourth, offsets of 100% or more become 0, and a height
    // of 150% is held to the full 50.
    const struct {
        uint32_t x, y, w, h;
        dg_rect_t want;
    } cases[] = {
        {0, 0, 100, 100, {0, 0, 200, 50}},
        {50, 10, 25, 50, {100, 5, 50, 25}},
        {100, 200, 99, 150, {0, 0, 198, 50}},
        {0xFFFFFFFF, 0, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const dg_rect_t r = DG_PercentRect(c.x, c.y, c.w, c.h, 200, 50);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
    const std::string p = file("f.png", make_png(rgba(20, 10), gradient));
    surface_info_t* s = filled(20, 10, ARGB8888, kSentinel);
    int w = 0, h = 0;
    const uint8_t order = 0;
    // The source rectangle is in percent, so 0, 0, 100, 100 is the whole image; w and h come back
    // as 20 and 10. Equal sizes leave the last pixel unscaled, which is why it can be compared
    // exactly.
    ASSERT_EQ(DG_DrawPngFileOrdered(s, p.c_str(), 0, 0, 20, 10, 0, 0, 0, 100, 100, DG_KEY_NONE, 0, 2, 255, 255, &w, &h,
                                    nullptr, &order),
              S_OK);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    DG_WaitComplete(s);
    EXPECT_EQ(px<uint32_t>(s, 19, 9), argb_of(gradient(19, 9)));
    EXPECT_EQ(DG_DrawPngFileRect(s, nullptr, 0, 0, 20, 10, 0, 0, 0, 100, 100, DG_KEY_NONE, 0, 2, 255, 255, nullptr,
                                 nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(DG_DrawPngFile(s, 0, 0, p.c_str(), nullptr), S_OK);
}

}  // namespace dg_png_test
