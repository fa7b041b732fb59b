// OpenType shaping of the FreeType engine: which texts are shaped, the
// Arabic positional forms, and glyph ids compared with HarfBuzz's hb-shape
// (libharfbuzz-bin) on DejaVu Sans (Arabic) and Lohit Devanagari
// (fonts-lohit-deva).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/text/render.h"
#include "graphics/text/text_decode.h"
#include "tests/graphics/text2_fonts.h"

namespace text2_shaping_test {

namespace {

using textfonts::kDevanagari;

class ShapingTest : public testing::Test {
protected:
    void Open(const char* font)
    {
        REQUIRE_FONT(font);
        std::vector<char> path(font, font + std::strlen(font) + 1);
        m_renderer = new FontRenderer(path.data());
    }
    void TearDown() override { delete m_renderer; }

    // Glyph ids after the renderer's glyph-string build and the engine's shaping.
    std::vector<int> Shape(std::string text, char encoding = kEncodingUtf8, std::vector<int>* before = nullptr)
    {
        std::vector<char> bytes(text.begin(), text.end());
        bytes.push_back('\0');
        bytes.push_back('\0');
        OTF_GlyphString* gs = nullptr;
        m_renderer->BuildGlyphString(bytes.data(), encoding, &gs, true);
        if (before != nullptr)
            *before = Ids(gs);
        m_renderer->engine()->applyLayout(gs, encoding, false, bytes.data());
        std::vector<int> ids = Ids(gs);
        FreeGlyphString(&gs);
        return ids;
    }

    static std::vector<int> Ids(const OTF_GlyphString* gs)
    {
        std::vector<int> ids;
        for (int i = 0; i < gs->used; ++i)
            ids.push_back(gs->glyphs[i].glyph_id);
        return ids;
    }

    // hb-shape's glyph ids in logical order.
    static std::vector<int> HarfBuzz(const char* font, const std::string& text, bool rtl)
    {
        const std::string cmd = std::string("hb-shape --no-glyph-names --no-positions --no-clusters '") + font +
                                "' '" + text + "' 2>/dev/null";
        std::vector<int> ids;
        FILE* p = popen(cmd.c_str(), "r");
        if (p == nullptr)
            return ids;
        char line[4096] = {};
        if (std::fgets(line, sizeof(line), p) != nullptr) {
            for (char* s = line; *s != '\0'; ++s)
                if (*s >= '0' && *s <= '9')
                    ids.push_back(static_cast<int>(std::strtol(s, &s, 10))), --s;
        }
        pclose(p);
        if (rtl)
            std::reverse(ids.begin(), ids.end());
        return ids;
    }

    FontRenderer* m_renderer = nullptr;
};

TEST_F(ShapingTest, TextsThatAreNotShaped)
{
    Open(textfonts::kLatin);
    struct Case {
        const char* name;
        std::string text;
        char encoding;
    } const cases[] = {
        {"latin", "office", kEncodingUtf8},
        {"cjk", "\xE4\xB8\xAD\xE6\x96\x87", kEncodingUtf8},
        {"truncated utf-8", "\xD8\xB3\xD9\x84\xD8", kEncodingUtf8},
        {"single byte", "\xC7\xE1", kEncodingSingleByte},
    };
    for (const Case& c : cases) {
        std::vector<int> before;
        EXPECT_EQ(Shape(c.text, c.encoding, &before), before) << c.name;
    }
    // The "fi" ligature of DejaVu is not applied to Latin text.
    EXPECT_EQ(Shape("fi").size(), 2u);
    // Without a text there is nothing to shape, whatever the encoding.
    std::vector<char> bytes = {'a', 0, 0};
    OTF_GlyphString* gs = nullptr;
    m_renderer->BuildGlyphString(bytes.data(), kEncodingUtf8, &gs, true);
    const std::vector<int> before = Ids(gs);
    for (char encoding : {kEncodingUtf8, kEncodingUtf16LE})
        m_renderer->engine()->applyLayout(gs, encoding, false, nullptr);
    EXPECT_EQ(Ids(gs), before);
    FreeGlyphString(&gs);
}

TEST(RenderEngineFactory, ANullFontPathIsRefused)
{
    EXPECT_THROW(delete CreateRenderEngine(nullptr), RenderEngineError);
    EXPECT_THROW(FontRenderer renderer(nullptr), RenderEngineError);
}

TEST_F(ShapingTest, ArabicWordsMatchHarfBuzz)
{
    Open(textfonts::kLatin);
    ASSERT_EQ(std::system("command -v hb-shape >/dev/null"), 0) << "hb-shape missing (libharfbuzz-bin)";
    for (const char* word : {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",             // salam: lam-alef ligature
                             "\xD8\xA8\xD9\x8A\xD8\xAA",                     // bayt
                             "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",             // arabi
                             "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF",             // muhammad
                             "\xD8\xA8\xD9\x90\xD8\xB3\xD9\x92\xD9\x85"}) {  // bism with marks
        const std::vector<int> reference = HarfBuzz(textfonts::kLatin, word, true);
        ASSERT_FALSE(reference.empty()) << word;
        EXPECT_EQ(Shape(word), reference) << word;
    }
}

TEST_F(ShapingTest, ArabicFormsAndGlyphIds)
{
    Open(textfonts::kLatin);
    // Lam then alef alone: initial lam and final alef are joined by "rlig"
    // into one glyph, the one HarfBuzz gives.
    const std::string lamAlef = "\xD9\x84\xD8\xA7";
    const std::vector<int> joined = Shape(lamAlef);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined, HarfBuzz(textfonts::kLatin, lamAlef, true));

    // A later Arabic letter makes the string Arabic; the Latin glyph keeps
    // its own id.
    std::vector<int> before;
    const std::vector<int> mixed = Shape("a\xD8\xA8\xD8\xA8", kEncodingUtf8, &before);
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[0], before[0]);
    EXPECT_NE(mixed[1], before[1]) << "initial beh";
    EXPECT_NE(mixed[2], before[2]) << "final beh";
    EXPECT_NE(mixed[1], mixed[2]);

    // A code point the font lacks ends with glyph 0, not the space glyph.
    const std::vector<int> missing = Shape("\xD8\xA8\xEF\xBF\xBF", kEncodingUtf8, &before);
    EXPECT_EQ(before[1], Shape(" ")[0]);
    EXPECT_EQ(missing.back(), 0);

    // A letter between two transparent marks takes its form from the letters
    // beyond them: beh, fatha, beh, fatha, beh = initial, medial, final.
    const std::vector<int> marked = Shape("\xD8\xA8\xD9\x8E\xD8\xA8\xD9\x8E\xD8\xA8");
    const std::vector<int> plain = Shape("\xD8\xA8\xD8\xA8\xD8\xA8");
    ASSERT_EQ(marked.size(), 5u);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(marked[0], plain[0]);
    EXPECT_EQ(marked[2], plain[1]);
    EXPECT_EQ(marked[4], plain[2]);

    // A digit gets no form; a lone mark is isolated (its own glyph).
    std::vector<int> digitBefore;
    const std::vector<int> digit = Shape("\xD9\xA1\xD8\xA8", kEncodingUtf8, &digitBefore);
    EXPECT_EQ(digit[0], digitBefore[0]);
    EXPECT_EQ(Shape("\xD9\x8E").size(), 1u);
}

TEST_F(ShapingTest, Utf16ArabicIsShapedLikeUtf8)
{
    Open(textfonts::kLatin);
    const std::string le("\x33\x06\x44\x06\x27\x06\x45\x06", 8);
    EXPECT_EQ(Shape(le, kEncodingUtf16LE), Shape("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"));
}

TEST_F(ShapingTest, DevanagariWordsMatchHarfBuzz)
{
    Open(kDevanagari);
    ASSERT_EQ(std::system("command -v hb-shape >/dev/null"), 0) << "hb-shape missing (libharfbuzz-bin)";
    for (const char* word : {"\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8",                               // namas
                             "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",                               // ksha
                             "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4",                               // sta
                             "\xE0\xA4\x95\xE0\xA4\xAE\xE0\xA4\xB2"}) {                             // kamal
        const std::vector<int> reference = HarfBuzz(kDevanagari, word, false);
        ASSERT_FALSE(reference.empty()) << word;
        EXPECT_EQ(Shape(word), reference) << word;
    }
}

}  // namespace

}  // namespace text2_shaping_test
