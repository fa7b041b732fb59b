// Font renderer: font settings, metrics, measuring and line fitting on real
// fonts (Latin, Arabic and Hebrew, CJK, a bitmap-only font).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/text/render.h"
#include "graphics/text/text_decode.h"
#include "tests/graphics/text_fonts.h"
#include "tests/common/console_capture.h"

namespace text_render_test {

namespace {

std::unique_ptr<FontRenderer> MakeRenderer(const char* font)
{
    // The constructor takes a writable char*, so the path is copied into a vector. The extra byte
    // in the range is the terminating NUL, without which the copy would not be a C string.
    std::vector<char> path(font, font + std::strlen(font) + 1);
    // Whatever the constructor prints is captured, so it stays out of the test output; the capture
    // ends before the renderer is handed over.
    ConsoleCapture console;
    std::unique_ptr<FontRenderer> r(new FontRenderer(path.data()));
    console.End();
    return r;
}

// The glyph string of a UTF-8 text, freed with the object.
class Glyphs {
public:
    // BuildGlyphString receives the object's own copy of the text and stores the new glyph string
    // through the address of m_gs, which is already null when the body runs.
    Glyphs(FontRenderer& r, const std::string& text) : m_text(text)
    {
        r.BuildGlyphString(&m_text[0], kEncodingUtf8, &m_gs, true);
    }
    // The object owns the glyph string. Keep it a local and do not copy it: a copy would hold the
    // same pointer and free it a second time.
    ~Glyphs() { FreeGlyphString(&m_gs); }
    OTF_GlyphString& gs() { return *m_gs; }
    // Advance of the first n glyphs.
    int Advance(FontRenderer& r, int n)
    {
        // Nothing checks n against the number of glyphs, so callers must stay within the text.
        // Advances are read at the engine's present height; a sum is comparable only with
        // measurements made at that same height.
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += r.engine()->getCharAdvanceX(m_gs->glyphs[i]);
        return sum;
    }

private:
    std::string m_text;
    OTF_GlyphString* m_gs = nullptr;
};

class LatinRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // m_r.
        REQUIRE_FONT(textfonts::kLatin);
        m_r = MakeRenderer(textfonts::kLatin);
    }
    int Width(const std::string& text, int height = -1)
    {
        // The renderer takes a writable char*, so each helper passes a private copy. The default
        // height of -1 measures at the height now set.
        std::string copy = text;
        return m_r->GetStringWidth(&copy[0], kEncodingUtf8, height);
    }
    int FitLength(const std::string& text, int width, int flags, int height = -1)
    {
        std::string copy = text;
        return m_r->GetFitLength(&copy[0], kEncodingUtf8, width, flags, height);
    }
    int Lines(const std::string& text, int width, int flags)
    {
        std::string copy = text;
        return m_r->CountLines(&copy[0], kEncodingUtf8, width, flags, -1);
    }
    std::unique_ptr<FontRenderer> m_r;
};

TEST_F(LatinRenderer, HeightsAndMetrics)
{
    EXPECT_EQ(m_r->GetEngineType(), 1);
    EXPECT_EQ(m_r->engine()->getHeight(), 24);
    m_r->SetFontHeight(32);
    EXPECT_EQ(m_r->engine()->getHeight(), 32);
    // Both values are refused with the same message, which prints 0 even for -5, and the 32 set
    // before stays in force.
    for (int bad : {0, -5}) {
        EXPECT_EQ(Printed([&] { m_r->SetFontHeight(bad); }), "hey!! font height = 0\n");
        EXPECT_EQ(m_r->engine()->getHeight(), 32);
    }
    m_r->SetFontHeightUnscaled(20);
    EXPECT_EQ(m_r->engine()->getHeight(), 20);
    EXPECT_EQ(m_r->GetLineHeight(), m_r->engine()->getLineHeight());
    EXPECT_EQ(m_r->GetAscender(), m_r->engine()->getAscender());
    // The descender is derived rather than read from the engine: ascender minus line height, which
    // is negative because the line is taller than the ascender.
    EXPECT_EQ(m_r->GetDescender(), m_r->GetAscender() - m_r->GetLineHeight());
    EXPECT_LT(m_r->GetDescender(), 0);
    int codes[] = {'a', 'b'};
    EXPECT_EQ(m_r->GetClusterLength(codes, 2), 1);
    EXPECT_TRUE(m_r->SetFontRatio(11, 10));
    m_r->SetScript(11);
    // Neither the ratio nor the script may disturb the height set earlier.
    EXPECT_EQ(m_r->engine()->getHeight(), 20);
}

TEST_F(LatinRenderer, TemporaryHeightIsUndone)
{
    m_r->SetFontHeight(32);
    // The height argument applies to this one call; the engine must be back at 32 afterwards, or
    // the next plain measurement would come out too wide.
    const int at40 = Width("Install Completed !", 40);
    EXPECT_EQ(m_r->engine()->getHeight(), 32);
    const int at32 = Width("Install Completed !");
    EXPECT_LT(at32, at40);
    m_r->SetFontHeight(40);
    EXPECT_EQ(Width("Install Completed !"), at40);
    // The engine is at 40 here, so an explicit 40 and the default must cut alike. The width at32
    // is less than the whole text needs at 40, so the cut falls inside the text.
    EXPECT_EQ(FitLength("Install Completed !", at32, 0, 40), FitLength("Install Completed !", at32, 0));
}

TEST_F(LatinRenderer, MeasureStringSumsAdvances)
{
    Glyphs g(*m_r, "Wi W");
    // The space counts like the other glyphs, so all four advances are summed.
    EXPECT_EQ(Width("Wi W"), g.Advance(*m_r, 4));
    EXPECT_EQ(Width(""), 0);
    // Arabic of the same font is measured shaped: joined forms and the
    // lam-alef ligature are narrower than the four isolated letters.
    Glyphs arabic(*m_r, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");
    int shaped = Width("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");
    EXPECT_GT(shaped, 0);
    EXPECT_LT(shaped, arabic.Advance(*m_r, 4));
}

// One cut of a line: `expected` is the number of glyphs that stay on it, not an index or a byte
// count.
struct FitCase {
    const char* text;
    int overflowAt;   // the width ends inside this glyph
    int flags;
    int expected;
};

TEST_F(LatinRenderer, FitGlyphsCuts)
{
    // In "hello world" the space is glyph 5 and the overflowing glyph 7 is the second "o". Without
    // flags the seven glyphs before it stay; with kFlagBreakSpaces the line ends after the space,
    // giving 6. Adding kFlagHardBreaks brings back 7, and so does a text with no space to break
    // at. A tab breaks like a space.
    const FitCase cases[] = {
        {"hello world", 7, 0, 7},
        {"hello world", 7, kFlagBreakSpaces, 6},
        {"hello world", 7, kFlagBreakSpaces | kFlagWrapBreaks, 6},
        {"hello world", 7, kFlagHardBreaks | kFlagBreakSpaces, 7},
        {"helloworld", 7, kFlagBreakSpaces, 7},
        {"hello\tworld", 8, kFlagBreakSpaces, 6},
        {"hello world", 0, 0, 0},            // not even the first glyph fits
        {"hello world", 0, kFlagBreakSpaces, 0},
    };
    for (const FitCase& c : cases) {
        Glyphs g(*m_r, c.text);
        // One unit less than the glyphs up to and including overflowAt need, so that glyph is the
        // first that does not fit.
        const unsigned width = g.Advance(*m_r, c.overflowAt + 1) - 1;
        EXPECT_EQ(m_r->FitGlyphs(g.gs(), width, c.flags, 0, nullptr), c.expected)
            << c.text << " flags " << std::hex << c.flags;
    }
}

TEST_F(LatinRenderer, FitGlyphsLineFeeds)
{
    // The line feed is glyph 2. Either break flag ends the line there and counts the line feed
    // itself, hence 3; without flags it is an ordinary glyph and all 5 fit.
    Glyphs g(*m_r, "ab\ncd");
    for (int flags : {kFlagHardBreaks, kFlagWrapBreaks})
        EXPECT_EQ(m_r->FitGlyphs(g.gs(), 10000, flags, 0, nullptr), 3) << flags;
    EXPECT_EQ(m_r->FitGlyphs(g.gs(), 10000, 0, 0, nullptr), 5);
    // The fourth argument is the glyph to start from, and the result counts from there: "cd" gives
    // 2, not 5.
    EXPECT_EQ(m_r->FitGlyphs(g.gs(), 10000, kFlagWrapBreaks, 3, nullptr), 2);
    // A negative width compares as a huge unsigned one.
    EXPECT_EQ(m_r->FitGlyphs(g.gs(), static_cast<unsigned>(-1), 0, 0, nullptr), 5);
}

TEST_F(LatinRenderer, FitGlyphsCountsMergedCharacters)
{
    Glyphs g(*m_r, "abcdefghijkl");
    // Exactly the advance of five glyphs: a width that is just reached still fits, so the count is
    // 5 in every case below.
    const unsigned width = g.Advance(*m_r, 5);
    struct Case {
        unsigned positioningType;
        int to;
        int chars;
    };
    // Glyph 4 (the last that fits) covering characters up to index `to`.
    const Case cases[] = {
        {0, 7, 8},
        {0x10, 7, 8},    // feature bits above the type: still type 0
        {0x11, 7, 5},    // positioned glyph: the union holds no range
        {0, 3, 5},       // a range ending before the glyph count changes nothing
        {0, 12, 5},      // a range end past the array is not trusted
    };
    // The cases alter glyph 4 of one shared glyph string, so each sets all three fields again.
    // With type 0 and a range ending at 7, characters 0 to 7 are covered, which makes 8 characters
    // from 5 glyphs.
    for (const Case& c : cases) {
        g.gs().glyphs[4].positioning_type = c.positioningType;
        g.gs().glyphs[4].f.index.from = 4;
        g.gs().glyphs[4].f.index.to = c.to;
        // Starting from -1 shows whether the count was written at all.
        int chars = -1;
        EXPECT_EQ(m_r->FitGlyphs(g.gs(), width, 0, 0, &chars), 5);
        EXPECT_EQ(chars, c.chars) << std::hex << c.positioningType << " to " << c.to;
    }
}

TEST_F(LatinRenderer, GetFitLengthCountsBytes)
{
    const std::string text = "h\xC3\xA9llo w\xC3\xB6rld";   // héllo wörld
    Glyphs g(*m_r, text);
    // Room for "hél" and one unit more. The é takes two bytes in UTF-8, so three glyphs come back
    // as 1 + 2 + 1 = 4 bytes.
    const int width = g.Advance(*m_r, 3) + 1;
    EXPECT_EQ(FitLength(text, width, 0), 4);
    EXPECT_EQ(FitLength(text, 100000, 0), static_cast<int>(text.size()));
    EXPECT_EQ(FitLength(text, 100000, kFlagNoPrepare), static_cast<int>(text.size()));
    EXPECT_EQ(FitLength(text, 0, 0), 0);
    // The ö, glyph 7, just misses, so the break goes back to the space after "héllo".
    const int firstWord = g.Advance(*m_r, 8) - 1;
    EXPECT_EQ(FitLength(text, firstWord, kFlagBreakSpaces), 7);   // "héllo " in bytes
    // UTF-16 text counts two bytes a character.
    char utf16[] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
    // Three characters make 6 bytes; the two-byte terminator is not counted.
    EXPECT_EQ(m_r->GetFitLength(utf16, kEncodingUtf16LE, 100000, 0, -1), 6);
}

TEST_F(LatinRenderer, CountLines)
{
    Glyphs g(*m_r, "ab ab ab");
    // The slack of 2 is too little for another letter, so the text splits into "ab ", "ab " and
    // "ab" with or without kFlagBreakSpaces.
    const int width = g.Advance(*m_r, 3) + 2;   // "ab " and a little
    EXPECT_EQ(Lines("ab ab ab", width, kFlagBreakSpaces), 3);
    EXPECT_EQ(Lines("ab ab ab", width, 0), 3);
    EXPECT_EQ(Lines("hello world again", 100000, 0), 1);
    // An empty text has no lines at all, not one empty line.
    EXPECT_EQ(Lines("", 100, 0), 0);
    EXPECT_EQ(Lines("ab\ncd\nef", 100000, kFlagWrapBreaks), 3);
    EXPECT_EQ(Lines("ab\ncd\nef", 100000, 0), 1);
    // Glyphs wider than the box take a line each, and counting ends.
    EXPECT_EQ(Lines("W", 1, 0), 1);
    // FitGlyphs answers 0 when not even the first glyph fits. Counting must still move on by one
    // glyph per line, or it would never reach the end of the text.
    EXPECT_EQ(Lines("WWW", 1, kFlagBreakSpaces), 3);
}

TEST_F(LatinRenderer, WidthBeforeEllipsis)
{
    m_r->SetFontHeight(32);
    char unused[] = "";
    // The text passed below is empty and the results depend only on the box width and the dots,
    // measured at the height in use.
    const int dots32 = Width("...");
    EXPECT_EQ(m_r->GetWidthBeforeEllipsis(unused, kEncodingUtf8, 500, -1), 500 - dots32);
    const int dots40 = Width("...", 40);
    EXPECT_GT(dots40, dots32);
    EXPECT_EQ(m_r->GetWidthBeforeEllipsis(unused, kEncodingUtf8, 500, 40), 500 - dots40);
    EXPECT_EQ(m_r->engine()->getHeight(), 32);
    // The plain difference is returned, without clamping to zero for a narrow box.
    EXPECT_EQ(m_r->GetWidthBeforeEllipsis(unused, kEncodingUtf8, 5, -1), 5 - dots32);
}

TEST(HebrewRenderer, BreaksAfterTheSpace)
{
    REQUIRE_FONT(textfonts::kLatin);
    auto r = MakeRenderer(textfonts::kLatin);
    std::string text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";   // two words
    Glyphs g(*r, text);
    // The widths below index glyphs by character, which holds only if the nine characters give
    // nine glyphs.
    ASSERT_EQ(g.gs().used, 9);
    // Glyph 6, in the second word, just misses. The line ends after the space: four letters of two
    // bytes and one space make 9 bytes.
    const int width = g.Advance(*r, 7) - 1;
    EXPECT_EQ(r->GetFitLength(&text[0], kEncodingUtf8, width, kFlagBreakSpaces, -1), 9);
    EXPECT_EQ(r->CountLines(&text[0], kEncodingUtf8, width, kFlagBreakSpaces, -1), 2);
}

class CjkRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_FONT(textfonts::kCjk);
        m_r = MakeRenderer(textfonts::kCjk);
    }
    std::unique_ptr<FontRenderer> m_r;
};

TEST_F(CjkRenderer, WideCharacterBreaks)
{
    // In the second case the space is glyph 1 and the wide character glyph 2, yet the line ends
    // after the space: a space wins over a later wide character. kFlagBreakSpaces alone does not
    // break after a wide character; it needs kFlagWrapBreaks with it.
    const FitCase cases[] = {
        // The overflowing glyph is wide: the line ends just before it.
        {"ab \xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 4, kFlagBreakWide, 4},
        // A Latin word runs past the edge: after the last space...
        {"a \xE4\xB8\xAD" "bcd", 4, kFlagBreakWide, 2},
        // ... else after the last wide character ...
        {"\xE4\xB8\xAD\xE4\xB8\xAD" "abcd", 4, kFlagBreakWide, 2},
        {"\xE4\xB8\xAD\xE4\xB8\xAD" "abcd", 4, kFlagBreakWide | kFlagWrapBreaks, 2},
        {"\xE4\xB8\xAD\xE4\xB8\xAD" "abcd", 4, kFlagBreakSpaces | kFlagWrapBreaks, 2},
        {"\xE4\xB8\xAD\xE4\xB8\xAD" "abcd", 4, kFlagBreakSpaces, 4},
        // ... else at the overflowing glyph.
        {"abcdef", 4, kFlagBreakWide, 4},
        {"\xE4\xB8\xAD\xE4\xB8\xAD" "abcd", 4, 0, 4},
    };
    for (const FitCase& c : cases) {
        Glyphs g(*m_r, c.text);
        const unsigned width = g.Advance(*m_r, c.overflowAt + 1) - 1;
        EXPECT_EQ(m_r->FitGlyphs(g.gs(), width, c.flags, 0, nullptr), c.expected)
            << c.text << " flags " << std::hex << c.flags;
    }
}

TEST_F(CjkRenderer, MeasuresAndCountsIdeographs)
{
    std::string text = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE4\xBD\x93";   // four ideographs
    Glyphs g(*m_r, text);
    ASSERT_EQ(g.gs().used, 4);
    // Different glyph ids show that the font really has these characters and does not draw one
    // placeholder for both.
    EXPECT_NE(g.gs().glyphs[0].glyph_id, g.gs().glyphs[1].glyph_id);
    EXPECT_EQ(m_r->GetStringWidth(&text[0], kEncodingUtf8, -1), g.Advance(*m_r, 4));
    const int two = g.Advance(*m_r, 2);
    // Two ideographs fit exactly, at three UTF-8 bytes each, so 6 bytes fit and the four need two
    // lines.
    EXPECT_EQ(m_r->GetFitLength(&text[0], kEncodingUtf8, two, kFlagBreakWide, -1), 6);
    EXPECT_EQ(m_r->CountLines(&text[0], kEncodingUtf8, two, kFlagBreakWide, -1), 2);
    // The same text in code page 936.
    char gbk[] = "\xD6\xD0\xCE\xC4";
    EXPECT_EQ(m_r->GetStringWidth(gbk, kEncodingCP936, -1), two);
    // One unit short of both leaves a single character, which is two bytes in this encoding.
    EXPECT_EQ(m_r->GetFitLength(gbk, kEncodingCP936, two - 1, 0, -1), 2);
}

TEST(BitmapRenderer, FixedSizesAndNoRatio)
{
    REQUIRE_FONT(textfonts::kBitmap);
    auto r = MakeRenderer(textfonts::kBitmap);
    EXPECT_FALSE(r->SetFontRatio(11, 10));
    EXPECT_GT(r->GetLineHeight(), 24);
    std::string text = "abc def";
    const int w = r->GetStringWidth(&text[0], kEncodingUtf8, -1);
    EXPECT_EQ(w % 7, 0);   // one cell per character
    const int cell = w / 7;
    EXPECT_GT(cell, 0);
    // Five cells hold "abc d", but the break after the space leaves "abc ", 4 bytes, and "def"
    // goes to the second line.
    EXPECT_EQ(r->GetFitLength(&text[0], kEncodingUtf8, 5 * cell, kFlagBreakSpaces, -1), 4);
    EXPECT_EQ(r->CountLines(&text[0], kEncodingUtf8, 5 * cell, kFlagBreakSpaces, -1), 2);
}

TEST(FontRendererLifecycle, MissingFontFailsConstruction)
{
    char path[] = "/nonexistent/font.ttf";
    // The outer Printed keeps any message of the failing constructor off the console.
    Printed([&] { EXPECT_THROW(FontRenderer r(path), RenderEngineError); });
}

}  // namespace

}  // namespace text_render_test
