// Drawing text into surfaces of the simulated board: the installer's call on
// the MBF engine seen on the composed panel, ellipsis, justification,
// underline, shadow, the flag combinations that draw nothing, the multi-line
// walks and the 2-bit buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/dg/dg_osd.h"
#include "graphics/text/render.h"
#include "graphics/text/text_decode.h"
#include "tests/graphics/dg_fixture.h"
#include "tests/graphics/text2_fonts.h"

namespace text2_draw_test {

namespace {

// Opaque black on an opaque light blue whose three colour channels all differ, so swapped channels
// would show in a comparison. The tests compare all 32 bits, alpha included.
constexpr uint32_t kInk = 0xFF000000;
constexpr uint32_t kPaper = 0xFF99CCFF;

// Each test first calls Renderer to choose font and height, makes surfaces with Surface, draws
// with Draw and then reads pixels back through Pixels or Ink. Draw and Width use m_renderer
// unchecked, so Renderer must come before them. Many tests draw the expected picture by simpler
// calls on a second surface and compare the two.
class DrawTest : public DgTest {
protected:
    void SetUp() override
    {
        DgTest::SetUp();
        DG_InitGraphicMemory();
    }
    void TearDown() override
    {
        // The renderer goes before the base fixture is taken down, the reverse of the order in
        // which they came up.
        delete m_renderer;
        m_renderer = nullptr;
        DgTest::TearDown();
    }

    FontRenderer& Renderer(const char* font, int height)
    {
        // Only one renderer lives at a time. A second call in a test deletes the first, so a
        // reference kept from the earlier call dangles.
        delete m_renderer;
        // The + 1 copies the terminating zero too; the constructor is handed a writable copy
        // instead of the constant string.
        std::vector<char> path(font, font + std::strlen(font) + 1);
        m_renderer = new FontRenderer(path.data());
        m_renderer->SetFontHeight(height);
        return *m_renderer;
    }

    surface_info_t* Surface(int w, int h, uint32_t paper = kPaper, DG_PIXEL_FORMAT format = ARGB8888)
    {
        surface_info_t* s = make(w, h, format);
        EXPECT_NE(s, nullptr);
        // The paper is written by the CPU, as the glyphs are.
        if (s != nullptr) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // RGB565 pixels take two bytes, and the cast keeps the low 16 bits of paper.
                    // Every other format is filled as 32-bit pixels, so a caller may add only
                    // formats of that size without a new branch.
                    if (format == RGB565)
                        px<uint16_t>(s, x, y) = static_cast<uint16_t>(paper);
                    else
                        px<uint32_t>(s, x, y) = paper;
                }
        }
        return s;
    }

    // DrawTextInRect with the trailing values the system's callers pass.
    void Draw(surface_info_t* s, int x, int y, int w, int h, std::string text, int flags,
              TextDrawResult* result = nullptr, uint32_t colour = kInk, int shadowColour = 0, int shadowDx = 0,
              int shadowDy = 0, char encoding = kEncodingUtf8, int firstLine = 0)
    {
        std::vector<char> bytes(text.begin(), text.end());
        // Two zero bytes end the text for one-byte and two-byte units alike, and keep data() valid
        // when the text is empty.
        bytes.insert(bytes.end(), {0, 0});
        m_renderer->DrawTextInRect(s, x, y, w, h, static_cast<int>(colour), static_cast<int>(kPaper), bytes.data(),
                                   encoding, flags, -1, result, firstLine, shadowColour, shadowDx, shadowDy, 0x4000,
                                   16, 0.0f, -1.0f, -1, -1, -1, -1, -1, -1);
        // Part of the drawing, such as the underline, is filled by the 2D engine; the wait lets it
        // finish before the CPU reads the pixels.
        DG_WaitComplete(s);
    }

    // The width holds for the font and height last set by Renderer, so measure after that call and
    // again after each change.
    int Width(std::string text)
    {
        std::vector<char> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return m_renderer->GetStringWidth(bytes.data(), kEncodingUtf8, -1);
    }

    // Copies the surface row by row as 32-bit pixels, so it suits ARGB8888 surfaces but not RGB565
    // ones. Comparing two results also compares the pixel counts.
    static std::vector<uint32_t> Pixels(surface_info_t* s)
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < s->desc.height; ++y)
            for (int x = 0; x < s->desc.width; ++x)
                out.push_back(px<uint32_t>(s, x, y));
        return out;
    }

    // Bounding box of the pixels that differ from the paper.
    static dg_rect_t Ink(surface_info_t* s, uint32_t paper = kPaper)
    {
        // The minima start at the largest int and the maxima at -1, so the first differing pixel
        // sets all four. If x1 is still -1 at the end, nothing was drawn and the box has width 0,
        // which the callers test for.
        int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
        for (int y = 0; y < s->desc.height; ++y)
            for (int x = 0; x < s->desc.width; ++x)
                if (px<uint32_t>(s, x, y) != paper) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        // Both corners are inclusive, hence the + 1: a single pixel at (3, 4) gives {3, 4, 1, 1}.
        return x1 < 0 ? dg_rect_t{0, 0, 0, 0} : dg_rect_t{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    FontRenderer* m_renderer = nullptr;
};

// Boxes and shadow offsets far out of the surface: nothing is drawn there,
// and no edge, width or offset overflows on the way.
TEST_F(DrawTest, BoxesFarOutDrawNothingAndOverflowNothing)
{
    REQUIRE_FONT(textfonts::kLatin);
    Renderer(textfonts::kLatin, 16);
    // In the two cases that start at -2^31 + 1, the right edge is (-2^31 + 1) + (2^31 - 1) = 0, so
    // the box ends just left of the surface. In the last case the text itself lies inside and must
    // appear; only its shadow is out of reach, hence drawn is true.
    const struct {
        const char* what;
        int x, y, w, h, flags, dx, dy;
        bool drawn;
    } cases[] = {
        {"x + width past 2^31", INT32_MAX - 5, 0, 100, 20, 0, 0, 0, false},
        {"y + height past 2^31", 0, INT32_MAX - 5, 64, 100, 0, 0, 0, false},
        {"a box from -2^31 + 1, centred and wrapped", INT32_MIN + 1, 0, INT32_MAX, 20, kFlagWrap | kFlagCentre, 0, 0,
         false},
        {"a box from -2^31 + 1, right-aligned", INT32_MIN + 1, 0, INT32_MAX, 20, kFlagRight, 0, 0, false},
        {"a shadow 2^31 - 1 away", 2, 2, 60, 20, kFlagShadow, INT32_MAX, INT32_MAX, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        surface_info_t* s = Surface(64, 32);
        // Green differs from both ink and paper, so shadow pixels can be told from text. A shadow
        // pixel would also raise inked, which counts everything that is not paper.
        Draw(s, c.x, c.y, c.w, c.h, "Hi", c.flags, nullptr, kInk, int(0xFF00FF00), c.dx, c.dy);
        int inked = 0, shadow = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                inked += px<uint32_t>(s, x, y) != kPaper;
                shadow += px<uint32_t>(s, x, y) == 0xFF00FF00u;
            }
        EXPECT_EQ(inked > 0, c.drawn);
        EXPECT_EQ(shadow, 0);
    }
}

TEST_F(DrawTest, InstallerMessageOnTheMbfEngineStaysInItsBoxOnThePanel)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/text2_draw_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string font = std::string(dir) + "/uEGBK.mbf";
    ASSERT_TRUE(textfonts::MakeMbf(textfonts::kLatin, font));
    FontRenderer& r = Renderer(font.c_str(), 32);
    // 11:10 comes to 90 percent of the height: 32 * 90 / 100 is 28 with a remainder, which the MBF
    // height test expects as a line height of 29 under fixed metrics.
    ASSERT_TRUE(r.SetFontRatio(11, 10));
    // Without this check the pixel tests below could pass on another engine and say nothing about
    // MBF.
    ASSERT_EQ(r.GetEngineType(), kEngineMbf);

    const int h = 480;
    surface_info_t* s = Surface(1024, h);
    ASSERT_NE(s, nullptr);
    TextDrawResult result{};
    // The sentence is doubled to make it wider than the 500 pixel box, so the drawing has to stop
    // at the right edge.
    const std::string text = "Please do not turn off the power! Please do not turn off the power!";
    Draw(s, 100, 100, 500, 80, text, 0, &result);
    const dg_rect_t ink = Ink(s);
    EXPECT_GE(ink.x, 100);
    EXPECT_GE(ink.y, 100);
    EXPECT_EQ(ink.x + ink.width, 600) << "the last glyph is clipped at the box's right edge";
    EXPECT_LE(ink.y + ink.height, 180);
    // The box spans x from 100 to 599. The cut text fills it completely, so drawnWidth equals the
    // box width, and consumed ends short of the full text.
    EXPECT_EQ(result.drawnWidth, 500);
    EXPECT_GT(result.consumed, 0);
    EXPECT_LT(result.consumed, static_cast<int>(text.size()));

    const int32_t handle = DG_GetDisplayHandle();
    ASSERT_EQ(DG_DisplayArea(handle, 0, 0, 1024, h, s, 0, 0, 1, 255, 0, 0xff00ff), S_OK);
    sim::DisplayModel& panel = sim::display_model();
    // The panel gets the size of the surface, so that pixel (x, y) of the composed picture is at y
    // * 1024 + x.
    panel.set_panel(1024, h);
    const std::vector<uint32_t> picture = panel.compose();
    // The corner (0, 0) lies outside the text box, so it serves as the reference for all pixels
    // that must stay untouched.
    const uint32_t paper = picture[0];
    EXPECT_EQ(paper, kPaper) << "the CPU's paper shows in its own colour";
    int inked = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const uint32_t p = picture[size_t(y) * 1024 + size_t(x)];
            const bool inside = x >= 100 && x < 600 && y >= 100 && y < 180;
            if (!inside) {
                ASSERT_EQ(p, paper) << x << "," << y;
            }
            // Only pixels of the exact ink colour count; glyph edges blended with the paper are
            // left out, so the threshold is a lower bound.
            inked += inside && p == kInk ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 500) << "text of the ink colour on the panel";
    unlink(font.c_str());
    rmdir(dir);
}

TEST_F(DrawTest, EngineFillAndCpuTextShowInTheColoursAskedFor)
{
    // Colours that read differently byte-reversed; the fill goes through
    // the 2D engine, the glyphs and the paper are written by the CPU.
    constexpr uint32_t kFill = 0xFF2080C0, kText = 0xFF602010;
    // The fill covers rows 10 to 49 and the text box rows 60 to 109. They do not overlap, so each
    // pixel belongs to one of three regions: fill, text box or paper.
    const dg_rect_t fill{10, 10, 100, 40}, box{10, 60, 300, 50};
    Renderer(textfonts::kLatin, 32);
    const int w = 320, h = 120;
    surface_info_t* s = Surface(w, h);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DG_DrawRectangle(s, fill.x, fill.y, fill.width, fill.height, kFill, 0), S_OK);
    Draw(s, box.x, box.y, box.width, box.height, "Install Completed !", 0, nullptr, kText);
    ASSERT_EQ(DG_DisplayArea(DG_GetDisplayHandle(), 0, 0, w, h, s, 0, 0, 1, 255, 0, 0xff00ff), S_OK);
    sim::DisplayModel& panel = sim::display_model();
    panel.set_panel(w, h);
    const std::vector<uint32_t> picture = panel.compose();
    // Right and bottom edges are exclusive: the fill takes x from 10 to 109.
    auto in = [](const dg_rect_t& r, int x, int y) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    };
    int text = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = picture[size_t(y) * size_t(w) + size_t(x)];
            if (in(fill, x, y)) {
                ASSERT_EQ(p, kFill) << x << "," << y;
            } else if (in(box, x, y)) {
                // Text pixels are counted, not asserted one by one, because the box also holds
                // paper and blended glyph edges.
                text += p == kText ? 1 : 0;
            } else {
                ASSERT_EQ(p, kPaper) << x << "," << y;
            }
        }
    EXPECT_GT(text, 100) << "glyph pixels of the text colour";
}

TEST_F(DrawTest, EllipsisCutsTheEndOrTheStart)
{
    Renderer(textfonts::kLatin, 20);
    const std::string text = "Install Completed and verified";
    // Sized for a shortened text plus two pixels, so the cut must fall inside the text and both
    // ellipsis flags have work to do.
    const int boxW = Width("Install Comp...") + 2;
    struct Case {
        int flags;
        bool atEnd;
    } const cases[] = {{kFlagEllipsisEnd, true}, {kFlagEllipsisStart, false}};
    for (const Case& c : cases) {
        surface_info_t* s = Surface(400, 40);
        TextDrawResult result{};
        Draw(s, 0, 0, boxW, 40, text, c.flags, &result);
        // The text drawn: its bytes (dots included) are counted in consumed.
        const int kept = result.consumed - 3;
        // With consumed at 15, for example, 12 bytes of the text are kept and the end case shows
        // "Install Comp...".
        ASSERT_GT(kept, 0);
        const std::string shown = c.atEnd ? text.substr(0, size_t(kept)) + "..."
                                          : "..." + text.substr(text.size() - size_t(kept));
        EXPECT_LE(Width(shown), boxW) << shown;
        const std::string longer = c.atEnd ? text.substr(0, size_t(kept) + 1) + "..."
                                           : "..." + text.substr(text.size() - size_t(kept) - 1);
        // Together with the check above this proves the cut is the longest possible: what is shown
        // fits, and one more character would not. The substr offsets rely on at least one
        // character having been dropped.
        EXPECT_GT(Width(longer), boxW) << longer;
        surface_info_t* ref = Surface(400, 40);
        Draw(ref, 0, 0, 400, 40, shown, 0);
        EXPECT_EQ(Pixels(s), Pixels(ref)) << shown;
    }

    // A text that fits is drawn unchanged.
    surface_info_t* fits = Surface(400, 40);
    surface_info_t* plain = Surface(400, 40);
    Draw(fits, 0, 0, 400, 40, "Install", kFlagEllipsisEnd);
    Draw(plain, 0, 0, 400, 40, "Install", 0);
    EXPECT_EQ(Pixels(fits), Pixels(plain));

    // A box too small for anything: the start ellipsis draws the dots alone.
    surface_info_t* tiny = Surface(400, 40);
    surface_info_t* dots = Surface(400, 40);
    // One pixel narrower than the dots, so the last dot may be clipped; the reference uses the
    // same box to be clipped alike.
    Draw(tiny, 0, 0, Width("...") - 1, 40, text, kFlagEllipsisStart);
    Draw(dots, 0, 0, Width("...") - 1, 40, "...", 0);
    EXPECT_EQ(Pixels(tiny), Pixels(dots));
}

TEST_F(DrawTest, JustifyShareFreePixelsBetweenSpaces)
{
    Renderer(textfonts::kMono, 20);
    // In a monospaced font each character, space included, advances by a, so the seven characters
    // take 7 * a and the box leaves exactly 10 pixels free.
    const int a = Width("a");
    surface_info_t* s = Surface(200, 40);
    Draw(s, 10, 0, 7 * a + 10, 40, "a b c d", kFlagJustify);
    // Justified text ends at the right edge of the box: x 10 plus the box width.
    EXPECT_EQ(m_renderer->penX(), 10 + 7 * a + 10);
    // Three spaces and 10 free pixels: 3, 3 and 4 after them.
    surface_info_t* ref = Surface(200, 40);
    const struct {
        const char* text;
        int x;
    } letters[] = {{"a", 10}, {"b", 10 + 2 * a + 3}, {"c", 10 + 4 * a + 6}, {"d", 10 + 6 * a + 10}};
    for (const auto& l : letters)
        Draw(ref, l.x, 0, 3 * a, 40, l.text, 0);
    EXPECT_EQ(Pixels(s), Pixels(ref));
}

TEST_F(DrawTest, UnderlineThicknessFollowsTheLineHeight)
{
    for (int height : {16, 32}) {
        FontRenderer& r = Renderer(textfonts::kLatin, height);
        const int lh = r.GetLineHeight();
        // Integer division with a minimum of one row: a line height of 20 gives 1, and 38 gives 2.
        const int thickness = lh < 16 ? 1 : lh / 16;
        surface_info_t* s = Surface(200, 60);
        const uint32_t line = kInk;  // the engine's fill reads back as the colour asked for
        Draw(s, 5, 0, 190, 60, "xxxx", kFlagUnderline);
        const int end = m_renderer->penX();
        ASSERT_EQ(end, 5 + Width("xxxx"));
        std::vector<int> rows;
        for (int y = 0; y < 60; ++y) {
            bool full = true;
            for (int x = 5; x < end; ++x)
                full = full && px<uint32_t>(s, x, y) == line;
            if (full)
                rows.push_back(y);
        }
        // The box starts at y 0, so the ascender is the baseline row. A thickness of 1 starts on
        // it, a thickness of 2 one row above.
        const int top = r.GetAscender() - thickness / 2;
        std::vector<int> expected;
        for (int k = 0; k < thickness; ++k)
            expected.push_back(top + k);
        EXPECT_EQ(rows, expected) << "line height " << lh;
        EXPECT_EQ(thickness, height == 16 ? 1 : 2);
        EXPECT_EQ(px<uint32_t>(s, end, top), kPaper) << "the underline ends at the pen";
    }
}

TEST_F(DrawTest, ShadowIsDrawnFirstAndWithoutUnderline)
{
    Renderer(textfonts::kLatin, 20);
    const uint32_t shade = 0xFF808080;
    surface_info_t* s = Surface(200, 40);
    // The box ends at x 160 and y 35. Moved by 2 and 2, the shadow starts at (12, 7) and is 148 by
    // 28, ending at the same edges.
    Draw(s, 10, 5, 150, 30, "Shadow", kFlagShadow | kFlagUnderline, nullptr, kInk, static_cast<int>(shade), 2, 2);
    surface_info_t* ref = Surface(200, 40);
    // The shadow box keeps the unshifted bottom and right edges.
    Draw(ref, 12, 7, 148, 28, "Shadow", 0, nullptr, shade);
    // The order matters: the text has to cover the shadow where they overlap, and only this call
    // has the underline.
    Draw(ref, 10, 5, 150, 30, "Shadow", kFlagUnderline);
    EXPECT_EQ(Pixels(s), Pixels(ref));
    // Guards against two blank surfaces passing as equal.
    EXPECT_NE(Ink(s).width, 0);
}

TEST_F(DrawTest, CombinationsAndTextsThatDrawNothing)
{
    Renderer(textfonts::kLatin, 20);
    const int cases[] = {kFlagMono | kFlagBlend, kFlagOutline | kFlagBlend, kFlagMono | kFlagAlphaOnly,
                         kFlagOutline | kFlagAlphaOnly};
    for (int flags : cases) {
        surface_info_t* s = Surface(100, 30);
        // The sevens show that the result is reset even when nothing is drawn.
        TextDrawResult result{7, 7, 7};
        Draw(s, 0, 0, 100, 30, "Hello", flags, &result);
        EXPECT_EQ(Ink(s).width, 0) << std::hex << flags;
        EXPECT_EQ(result.drawnWidth, 0);
    }
    surface_info_t* s = Surface(100, 30);
    TextDrawResult result{7, 7, 7};
    Draw(s, 0, 0, 100, 30, "", kFlagUnderline, &result);
    EXPECT_EQ(Ink(s).width, 0);
    EXPECT_EQ(result.drawnWidth, 0);
    EXPECT_EQ(result.consumed, 0);
    EXPECT_EQ(result.lines, 0);

    // A surface that cannot be locked is not written.
    std::vector<char> text = {'x', 0};
    // Called directly because Draw would go on to wait on the null surface. The check is that the
    // call returns.
    m_renderer->DrawTextInRect(nullptr, 0, 0, 10, 10, 0, 0, text.data(), kEncodingUtf8, 0, -1, nullptr, 0, 0, 0, 0,
                               0x4000, 16, 0.0f, -1.0f, -1, -1, -1, -1, -1, -1);
}

TEST_F(DrawTest, StopAtEdgeDropsTheGlyphThatWouldCross)
{
    Renderer(textfonts::kLatin, 20);
    // Half of the c fits, so its glyph crosses the right edge of the box.
    const int w = Width("ab") + Width("c") / 2;
    surface_info_t* stop = Surface(100, 30);
    Draw(stop, 0, 0, w, 30, "abc", kFlagStopAtEdge);
    surface_info_t* ab = Surface(100, 30);
    Draw(ab, 0, 0, w, 30, "ab", 0);
    EXPECT_EQ(Pixels(stop), Pixels(ab));
    surface_info_t* clipped = Surface(100, 30);
    Draw(clipped, 0, 0, w, 30, "abc", 0);
    // Without the flag the visible part of the c is drawn, yet no ink passes the box edge.
    EXPECT_NE(Pixels(clipped), Pixels(ab));
    EXPECT_LE(Ink(clipped).x + Ink(clipped).width, w);
}

TEST_F(DrawTest, WrappedLinesFromTheThirdAndALineFeedWiderThanTheBox)
{
    Renderer(textfonts::kLatin, 16);
    const std::string text = "one two three four five six";
    // Each word with its space fits; two words do not.
    const int boxW = Width("three ") + 2;
    surface_info_t* s = Surface(200, 200);
    TextDrawResult result{};
    Draw(s, 0, 0, boxW, 200, text, kFlagWrap | kFlagBreakSpaces, &result, kInk, 0, 0, 0, kEncodingUtf8, 2);
    // The final 2 makes the third line the first one drawn. The skipped lines still count in lines
    // and consumed and keep their space, so "three" appears at 2 * lh.
    EXPECT_EQ(result.lines, 6);
    EXPECT_EQ(result.consumed, static_cast<int>(text.size()));
    surface_info_t* ref = Surface(200, 200);
    const int lh = m_renderer->GetLineHeight();
    Draw(ref, 0, 2 * lh, boxW, 200 - 2 * lh, "three", 0);
    Draw(ref, 0, 3 * lh, boxW, 200 - 3 * lh, "four", 0);
    Draw(ref, 0, 4 * lh, boxW, 200 - 4 * lh, "five", 0);
    Draw(ref, 0, 5 * lh, boxW, 200 - 5 * lh, "six", 0);
    EXPECT_EQ(Pixels(s), Pixels(ref));

    // A box narrower than a line feed's advance: the walk still ends.
    surface_info_t* narrow = Surface(50, 50);
    TextDrawResult r2{};
    // Not even one line feed fits into a width of 1, so the walk must move past each of them
    // regardless of the width.
    Draw(narrow, 0, 0, 1, 50, "\n\n", kFlagWrapBreaks, &r2);
    EXPECT_EQ(r2.lines, 2);

    // Line feeds only: a trailing line feed counts one more line for centring.
    surface_info_t* a = Surface(100, 100);
    surface_info_t* b = Surface(100, 100);
    Draw(a, 0, 0, 100, 100, "ab\ncd\n", kFlagHardBreaks | kFlagVCentre);
    Draw(b, 0, 0, 100, 100, "ab\ncd", kFlagHardBreaks | kFlagVCentre);
    // The trailing line feed makes the first block one line taller, so centring starts it half a
    // line higher. At a line height of 20 the tops are (100 - 60) / 2 = 20 and (100 - 40) / 2 =
    // 30. The tolerance of 1 absorbs rounding.
    EXPECT_NEAR(Ink(b).y - Ink(a).y, lh / 2.0, 1.0);
}

TEST_F(DrawTest, ColoursAreConvertedToTheSurfaceFormat)
{
    Renderer(textfonts::kLatin, 20);
    surface_info_t* s = Surface(100, 30, 0x0000, RGB565);
    std::vector<char> text = {'I', 'I', 0};
    // Red in ARGB8888; its low 16 bits alone would be black.
    m_renderer->DrawTextInRect(s, 0, 0, 100, 30, static_cast<int>(0xFFFF0000), static_cast<int>(0xFF000000),
                               text.data(), kEncodingUtf8, 0, -1, nullptr, 0, 0, 0, 0, 0x4000, ARGB8888, 0.0f, -1.0f,
                               -1, -1, -1, -1, -1, -1);
    // Drawn without the helper, since Draw passes another value where this call gives ARGB8888, so
    // the wait is needed here as well.
    DG_WaitComplete(s);
    bool red = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            red = red || px<uint16_t>(s, x, y) == (30u << 11);   // full coverage: one step below 31
    EXPECT_TRUE(red);
}

TEST_F(DrawTest, TwoBitBufferLine)
{
    FontRenderer& r = Renderer(textfonts::kLatin, 16);
    const int w = 64;
    const int h = r.GetLineHeight();
    // Four pixels share a byte, so 64 pixels by h rows take 16 * h bytes.
    std::vector<char> buffer(size_t(w * h / 4), 0);
    std::vector<char> text = {'H', 'i', 0};
    // The height comes before the width in this call, unlike in DrawTextInRect.
    r.DrawText_2bit(buffer.data(), h, w, 3, 1, text.data(), kEncodingUtf8, 0);
    int full = 0;
    for (char byte : buffer)
        for (int k = 0; k < 4; ++k)
            full += ((static_cast<uint8_t>(byte) >> (k * 2)) & 3) == 3 ? 1 : 0;
    // Counts pixels with both bits set. All four positions of each byte are visited, so the count
    // does not depend on the order of pixels within a byte.
    EXPECT_GT(full, 20);
    EXPECT_EQ(r.penX(), Width("Hi"));
}

}  // namespace

}  // namespace text2_draw_test
