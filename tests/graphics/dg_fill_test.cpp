/*
 * Checks solid fills, the shapes built from them, the colour helpers and palette conversion. Most
 * tests draw on a small surface, wait for the engine, then compare the pixels with a formula for
 * what should be covered. Others read the commands and register values the engine received, which
 * shows how a result came about and that refused calls sent nothing. The first test follows a
 * surface all the way to the composed panel picture. The colour tests need no surface and run from
 * tables.
 */
#include <cstdlib>
#include <fstream>

#include "tests/graphics/dg_fixture.h"

namespace dg_fill_test {

namespace {

// The installer's screen: three bands of its 1024-wide surface.
void draw_installer_bands(surface_info_t* s, int32_t h)
{
    // The bands cover 720 of the 1024 columns and meet at rows 40 and h - 40 without overlap. An
    // ASSERT that fails here leaves only this helper, and the test that called it goes on.
    ASSERT_EQ(DG_DrawRectangle(s, 0, 0, 720, 40, 0xFFF0F0F0, 0), S_OK);
    ASSERT_EQ(DG_DrawRectangle(s, 0, h - 40, 720, 40, 0xFFF0F0F0, 0), S_OK);
    ASSERT_EQ(DG_DrawRectangle(s, 0, 40, 720, h - 80, 0xFF00F000, 0), S_OK);
}

}  // namespace

TEST_F(DgTest, InstallerBandsLoadTheReversedColourAndShowOnThePanel)
{
    const int32_t h = 480;
    DG_InitGraphicMemory();
    surface_info_t* s = make(1024, h);
    ASSERT_NE(s, nullptr);
    draw_installer_bands(s, h);
    // The engine takes the colour with its bytes reversed: 0xFF00F000 is loaded as 0x00F000FF. The
    // source alpha values checked next equal the top byte of that loaded word, not the alpha of
    // the colour passed in.
    EXPECT_EQ(reg_values(SEREG_CONST_COLOR), (std::vector<uint32_t>{0xF0F0F0FF, 0xF0F0F0FF, 0x00F000FF}));
    EXPECT_EQ(reg_values(SEREG_SRC_ALPHA), (std::vector<uint32_t>{0xF0, 0xF0, 0x00}));
    EXPECT_EQ(commands(SECMD_BITBLT).size(), 3u);
    // The surface remembers the last command issued for it, which is what a later wait on it has
    // to reach.
    EXPECT_EQ(s->lastCmd[0], DG_GetIssuedCounter(0));

    const int32_t handle = DG_GetDisplayHandle();
    ASSERT_EQ(handle, 1);
    ASSERT_EQ(DG_DisplayArea(handle, 0, 0, 1024, h, s, 0, 0, 1, 255, 0, 0xff00ff), S_OK);
    sim::DisplayModel& panel = sim::display_model();
    panel.set_panel(1024, h);
    // Points on both sides of each seam: row 39 ends the top band, 40 starts the middle one, h -
    // 41 ends it and h - 40 starts the bottom one. Columns from 720 on were never filled and show
    // as opaque black.
    const struct {
        int x, y;
        uint32_t rgb;
    } samples[] = {
        {0, 0, 0xFFF0F0F0},       {719, 39, 0xFFF0F0F0},  {10, 40, 0xFF00F000},  {700, h - 41, 0xFF00F000},
        {0, h - 40, 0xFFF0F0F0},  {719, h - 1, 0xFFF0F0F0}, {720, 100, 0xFF000000}, {1023, 0, 0xFF000000},
    };
    const std::vector<uint32_t> picture = panel.compose();
    for (const auto& p : samples)
        EXPECT_EQ(picture[size_t(p.y) * 1024 + size_t(p.x)], p.rgb) << p.x << "," << p.y;

    char dir[] = "/tmp/dg_panel_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/panel.png";
    ASSERT_TRUE(panel.write_png(file));
    std::ifstream in(file, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    // The file goes first, since rmdir removes only an empty directory.
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(DgTest, FillArgumentsAndEmptyRectangles)
{
    surface_info_t* s = make(64, 64);
    // A zero size is an error, though a silent one, whereas a rectangle wholly outside the
    // surface, tried last, succeeds and sends no command.
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_DrawRectangle(s, 0, 0, 0, 5, 0xFF, 0), E_FAIL); }), "");
    EXPECT_EQ(DG_DrawRectangle(s, -1, 0, 5, 5, 0xFF, 0), E_FAIL);
    EXPECT_EQ(console([] { EXPECT_EQ(DG_DrawRectangle(nullptr, 0, 0, 5, 5, 0xFF, 0), E_FAIL); }),
              "DG_DrawRectangle: Invalid handleDes!\n");
    engine().clear_executed();
    EXPECT_EQ(DG_DrawRectangle(s, 100, 100, 5, 5, 0xFF, 0), S_OK);
    EXPECT_TRUE(engine().executed().empty());
}

TEST_F(DgTest, FillsOfFormatsTheEngineCannotDrawAreRefused)
{
    for (DG_PIXEL_FORMAT f : {RGB332, INDEX_0, INDEX_1, RAW16, RAW32, RGBA5551, RGBA4444}) {
        surface_info_t* s = make(16, 16, f);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(DG_DrawRectangle(s, 0, 0, 4, 4, 0x1234, 0), E_FAIL) << f;
    }
    // Must come before the accepted formats below, whose fills do reach the engine.
    EXPECT_TRUE(engine().executed().empty());
    for (DG_PIXEL_FORMAT f : {RGB565, ARGB1555, ARGB4444, INDEX_2, RGBA8888})
        EXPECT_EQ(DG_DrawRectangle(make(16, 16, f), 0, 0, 4, 4, 0x1234, 0), S_OK) << f;
}

TEST_F(DgTest, FrameWithThicknessEqualToTheWidthFillsOnlyTheSideBands)
{
    surface_info_t* s = make(32, 32);
    EXPECT_EQ(DG_DrawFrame(s, 4, 4, 6, 10, 6, 0xFF112233), S_OK);
    DG_WaitComplete(s);
    // With the thickness equal to the width, the top and bottom bands have no columns left, so two
    // fills remain. They cover rows 4-7 and 10-13 and leave rows 8 and 9 open.
    EXPECT_EQ(commands(SECMD_BITBLT).size(), 2u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            // Right band rows y to y + h - t - 1, left band rows y + t to y + h - 1.
            EXPECT_EQ(px<uint32_t>(s, x, y) != 0, x >= 4 && x < 10 && ((y >= 4 && y < 8) || (y >= 10 && y < 14)))
                << x << "," << y;
}

TEST_F(DgTest, EllipseRowsAndWideRadii)
{
    surface_info_t* s = make(16, 8);
    DG_FillEllipse(s, 8, 4, 3, 2, 0xFFFFFFFF);
    DG_WaitComplete(s);
    // Each row spans 2c + 1 pixels from cx - c. Here c is 2 on rows 3 to 5, the centre row
    // included, so the shape stays one pixel short of the radius of 3.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(px<uint32_t>(s, x, y) != 0, y >= 3 && y <= 5 && x >= 6 && x <= 10) << x << "," << y;

    // rx x rx alone passes 32 bits: the row still spans 2c + 1 from cx - c.
    surface_info_t* wide = make(64, 4);
    // 50000 * 50000 is 2500000000, above the signed 32-bit limit of 2147483647. The row that
    // remains has c = 49999 and so starts at column 1.
    DG_FillEllipse(wide, 50000, 2, 50000, 1, 0xFFFFFFFF);
    DG_WaitComplete(wide);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(px<uint32_t>(wide, x, y) != 0, y == 2 && x >= 1) << x << "," << y;
}

TEST_F(DgTest, ClippedRectFillsTheOverlap)
{
    surface_info_t* s = make(16, 16);
    // The overlap is columns and rows 4 to 7. The second pair does not overlap at all, and that
    // still counts as success with nothing drawn.
    EXPECT_EQ(DG_FillClippedRect(s, dg_rect_t{0, 0, 8, 8}, dg_rect_t{4, 4, 8, 8}, 0xFF0000FF), S_OK);
    EXPECT_EQ(DG_FillClippedRect(s, dg_rect_t{0, 0, 2, 2}, dg_rect_t{8, 8, 2, 2}, 0xFF0000FF), S_OK);
    DG_WaitComplete(s);
    EXPECT_NE(px<uint32_t>(s, 4, 4), 0u);
    EXPECT_NE(px<uint32_t>(s, 7, 7), 0u);
    EXPECT_EQ(px<uint32_t>(s, 8, 8), 0u);
    EXPECT_EQ(px<uint32_t>(s, 3, 3), 0u);
}

TEST(DgColor, SwapColorByFormat)
{
    // For 16-bit formats only the low half is swapped and the upper half dropped: 0x1234F800
    // becomes 0xF8. RGBA8888, the 8-bit formats and an unknown format number return the colour
    // unchanged.
    const struct {
        int32_t format;
        uint32_t in, out;
    } cases[] = {
        {RGB565, 0x1234F800, 0x000000F8}, {ARGB1555, 0xABCD, 0xCDAB},   {ARGB4444, 0x1234, 0x3412},
        {RAW16, 0x1234, 0x3412},          {RGBA5551, 0x1234, 0x3412},   {RGBA4444, 0x1234, 0x3412},
        {ARGB8888, 0x11223344, 0x44332211}, {RAW32, 0x11223344, 0x44332211}, {RGBA8888, 0x11223344, 0x11223344},
        {RGB332, 0x11223344, 0x11223344}, {INDEX_2, 0x12, 0x12},        {13, 0x11223344, 0x11223344},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DG_SwapColor(c.format, c.in), c.out) << c.format;
}

TEST(DgColor, ConvertColorBetweenLayouts)
{
    // Narrow channels are widened by shifting, with the low bits left zero, so white in RGB565
    // becomes 0xFFF8FCF8. One-bit alpha is the top bit of the 8-bit value: 0x80 gives 1 and 0x7F
    // gives 0. Palette, raw and unknown formats give 0 in either direction.
    const struct {
        int32_t from;
        uint32_t color;
        int32_t to;
        uint32_t out;
    } cases[] = {
        {RGB565, 0xFFFF, ARGB8888, 0xFFF8FCF8},
        {ARGB8888, 0x80FF0000, ARGB1555, 0xFC00},
        {ARGB8888, 0x80FF0000, RGBA5551, 0xF801},
        {ARGB8888, 0x12345678, ARGB8888, 0x12345678},
        {ARGB8888, 0xFF123456, RGBA8888, 0x123456FF},
        {RGBA8888, 0x123456FF, ARGB4444, 0xF135},
        {ARGB8888, 0xFFE0C040, RGB332, 0xE0 | (0xC0 >> 5) << 2 | 0x40 >> 6},
        {RGB332, 0xFF, ARGB8888, 0xFFE0E0C0},
        {ARGB8888, 0x7FFFFFFF, ARGB1555, 0x7FFF},
        {INDEX_2, 0x12, ARGB8888, 0},
        {RAW32, 0x12345678, ARGB8888, 0},
        {ARGB8888, 0xFFFFFFFF, RAW16, 0},
        {ARGB8888, 0xFFFFFFFF, 13, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DG_ConvertColor(c.from, c.color, c.to), c.out) << c.from << " -> " << c.to;
}

TEST_F(DgTest, FormatConversionFromAPaletteLoadsItFirst)
{
    surface_info_t* src = make(16, 16, INDEX_2);
    surface_info_t* dst = make(16, 16, ARGB8888);
    const uint32_t palette[2] = {0xFF000000, 0xFFFFFFFF};
    ASSERT_EQ(DG_SetPalette(src, palette, 2), S_OK);
    EXPECT_NE(src->palettePhys, 0u);
    engine().clear_executed();
    EXPECT_EQ(DG_FormatConv(dst, 0, 0, 8, 8, src, 0, 0, 0, 0, 0, 0, 0), S_OK);
    const auto run = engine().executed();
    ASSERT_GE(run.size(), 2u);
    // The palette fetch must lead, because the conversion looks its colours up there. The low four
    // bits of word 0 are the command code, and for a register write the next twelve name the
    // register.
    EXPECT_EQ(run[0].words[0] & 0xF, SECMD_PALETTE_FETCH);
    EXPECT_EQ(run[0].words[1], src->palettePhys);
    EXPECT_EQ(run[1].words[0] & 0xF, SECMD_WRITE_REGISTER);
    EXPECT_EQ((run[1].words[0] >> 4) & 0xFFF, SEREG_COLOR_FORMAT);
    EXPECT_EQ(commands(SECMD_FORMAT_CONVERSION).size(), 1u);
    // Source and destination carry the same last command, so waiting on either one covers the
    // conversion.
    EXPECT_EQ(dst->lastCmd[0], src->lastCmd[0]);

    // Refused cases: a surface converted onto itself, a palette format as destination, RGBA4444 as
    // source, and a palette set on a surface that has no palette format.
    EXPECT_EQ(DG_FormatConv(dst, 0, 0, 8, 8, dst, 0, 0, 0, 0, 0, 0, 0), E_FAIL);
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_FormatConv(src, 0, 0, 8, 8, dst, 0, 0, 0, 0, 0, 0, 0), E_FAIL); }),
              "DG_FormatConv: Invalid dst pixel format!\n");
    surface_info_t* rgba4444 = make(16, 16, RGBA4444);
    EXPECT_EQ(console([&] { EXPECT_EQ(DG_FormatConv(dst, 0, 0, 8, 8, rgba4444, 0, 0, 0, 0, 0, 0, 0), E_FAIL); }),
              "DG_FormatConv: Invalid src pixel format!\n");
    EXPECT_EQ(DG_SetPalette(dst, palette, 2), E_FAIL);
}

}  // namespace dg_fill_test
