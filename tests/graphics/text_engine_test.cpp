// Glyph engines: the factory's choice and its shared MBF engine, and the
// FreeType engine's metrics, ratio, italic and glyph lookups on real fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "graphics/text/freetype_engine.h"
#include "graphics/text/render_engine.h"
#include "graphics/text/text_decode.h"
#include "tests/graphics/text_fonts.h"
#include "tests/common/console_capture.h"

namespace text_engine_test {

namespace {

// Line height of a face at a pixel height, from FreeType directly: the font's
// ascender and descender in whole pixels, one more pixel on either side.
int FontLineHeight(const char* path, int pixels)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, path, 0, &face), 0);
    // A width of 0 tells FreeType to use the height for both directions.
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, pixels), 0);
    // FreeType gives these metrics in 64ths of a pixel, and the descender is negative below the
    // baseline. For example, 1472 and -384 become 23 + 1 = 24 and -6 - 1 = -7, a line height of
    // 31.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6) + 1;
    const int descender = static_cast<int>(face->size->metrics.descender >> 6) - 1;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ascender - descender;
}

OTF_Glyph GlyphFor(RenderEngine& engine, int code)
{
    // The record starts zeroed and the lookup fills in code point and glyph id. The id is valid
    // for this engine's font only.
    OTF_Glyph g{};
    engine.getGlyphIndices(&g, 1, &code);
    return g;
}

// Asks for the glyph unrendered, so that the outline with ratio and shear applied can be compared
// point by point. It suits scalable fonts, since the cast below needs an outline glyph.
std::vector<FT_Vector> OutlinePoints(RenderEngine& engine, const OTF_Glyph& g)
{
    FT_Glyph image = nullptr;
    EXPECT_EQ(engine.getGlyph(g, &image, false, 0), 1);
    std::vector<FT_Vector> points;
    if (image == nullptr)
        return points;
    EXPECT_EQ(image->format, FT_GLYPH_FORMAT_OUTLINE);
    const FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(image)->outline;
    // The points belong to the glyph image, so they are copied out before freeGlyph releases it.
    points.assign(outline.points, outline.points + outline.n_points);
    engine.freeGlyph(image);
    return points;
}

// The comparison is exact and depends on point order, with no tolerance for rounding.
bool SamePoints(const std::vector<FT_Vector>& a, const std::vector<FT_Vector>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

FT_Pos TopOf(const std::vector<FT_Vector>& points)
{
    // Outline y values grow upwards from the baseline. Starting at 0 means that an empty outline,
    // or one wholly below the baseline, gives 0, which is why the ratio test asserts a positive
    // top first.
    FT_Pos top = 0;
    for (const FT_Vector& p : points)
        top = std::max(top, p.y);
    return top;
}

class FreetypeEngineTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_FONT(textfonts::kLatin); }
};

TEST_F(FreetypeEngineTest, FreshEngineMetrics)
{
    FreetypeRenderer engine(textfonts::kLatin);
    EXPECT_EQ(engine.getHeight(), 24);
    EXPECT_EQ(engine.getEngineType(), 1);
    EXPECT_EQ(engine.getLineHeight(), FontLineHeight(textfonts::kLatin, 24));
    for (int h : {12, 32, 40, 57}) {
        // The engine starts at 24 pixels, and each height change must refresh the cached or
        // computed line height to what FreeType itself reports for that size.
        engine.ChangeHeight(h);
        EXPECT_EQ(engine.getHeight(), h);
        EXPECT_EQ(engine.getLineHeight(), FontLineHeight(textfonts::kLatin, h)) << h;
    }
    EXPECT_GT(engine.getAscender(), 0);
}

TEST_F(FreetypeEngineTest, CjkAndBitmapFontMetrics)
{
    REQUIRE_FONT(textfonts::kCjk);
    REQUIRE_FONT(textfonts::kBitmap);
    FreetypeRenderer cjk(textfonts::kCjk);
    EXPECT_EQ(cjk.getLineHeight(), FontLineHeight(textfonts::kCjk, 24));
    FreetypeRenderer bitmap(textfonts::kBitmap);
    // The reference helper expects the size request to succeed, so the bitmap font has to accept
    // 24 pixels.
    EXPECT_EQ(bitmap.getLineHeight(), FontLineHeight(textfonts::kBitmap, 24));
}

TEST_F(FreetypeEngineTest, RatioScalesHeightsNotAdvances)
{
    FreetypeRenderer engine(textfonts::kLatin);
    const OTF_Glyph h = GlyphFor(engine, 'H');
    const FT_Pos top = TopOf(OutlinePoints(engine, h));
    const int advance = engine.getCharAdvanceX(h);
    ASSERT_GT(top, 0);
    // Heights are scaled by the second argument over the first, here 2 / 1, which doubles the top.
    // The glyph record looked up before stays usable, because the ratio does not change glyph ids.
    EXPECT_TRUE(engine.ChangeRatio(1, 2));
    EXPECT_EQ(TopOf(OutlinePoints(engine, h)), 2 * top);
    EXPECT_EQ(engine.getCharAdvanceX(h), advance);
    // The ratio is absolute and does not build on the previous one. If it were cumulative, 1 to 1
    // would leave the outline doubled.
    EXPECT_TRUE(engine.ChangeRatio(1, 1));
    EXPECT_EQ(TopOf(OutlinePoints(engine, h)), top);
}

TEST_F(FreetypeEngineTest, BitmapFontRefusesRatio)
{
    REQUIRE_FONT(textfonts::kBitmap);
    FreetypeRenderer engine(textfonts::kBitmap);
    EXPECT_FALSE(engine.ChangeRatio(1, 2));
    // Its glyphs are bitmaps already and render as they are.
    const OTF_Glyph a = GlyphFor(engine, 'A');
    EXPECT_NE(a.glyph_id, 0);
    FT_Glyph image = nullptr;
    engine.getGlyph(a, &image, true, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, FT_GLYPH_FORMAT_BITMAP);
    // The advance of a glyph image is 16.16 fixed point, so the shift leaves whole pixels.
    EXPECT_GT(image->advance.x >> 16, 0);
    engine.freeGlyph(image);
}

TEST_F(FreetypeEngineTest, ItalicOffRestoresTheExactMatrix)
{
    FreetypeRenderer engine(textfonts::kLatin);
    // A ratio other than 1 to 1 is set first, so that switching italic off must bring back the
    // scaled outline and not a plain default one.
    engine.ChangeRatio(11, 10);
    const OTF_Glyph g = GlyphFor(engine, 'H');
    const std::vector<FT_Vector> upright = OutlinePoints(engine, g);
    engine.setItalic(true, 0x4000);
    const std::vector<FT_Vector> sheared = OutlinePoints(engine, g);
    EXPECT_FALSE(SamePoints(upright, sheared));
    engine.setItalic(false, 0x4000);
    EXPECT_TRUE(SamePoints(upright, OutlinePoints(engine, g)));
    // Two on, one off: the single shear stays.
    engine.setItalic(true, 0x4000);
    engine.setItalic(true, 0x4000);
    engine.setItalic(false, 0x4000);
    // The reference points came from a single call that switched italic on. Two calls on and one
    // off must match them exactly, so one off call takes back one shear, not both.
    EXPECT_TRUE(SamePoints(sheared, OutlinePoints(engine, g)));
}

TEST_F(FreetypeEngineTest, GlyphIndicesFallBackToSpace)
{
    FreetypeRenderer engine(textfonts::kLatin);
    int codes[] = {'A', 0x4E2D, ' ', 0x0627, 0x05D0};
    OTF_Glyph glyphs[5] = {};
    // This field is set beforehand to show that the lookup writes the code point and glyph id
    // without clearing the rest of the record.
    glyphs[1].GlyphClass = OTF_GlyphClassMark;
    engine.getGlyphIndices(glyphs, 5, codes);
    EXPECT_NE(glyphs[0].glyph_id, 0);
    EXPECT_EQ(glyphs[1].c, 0x4E2D);
    EXPECT_EQ(glyphs[1].glyph_id, glyphs[2].glyph_id);   // no CJK in the Latin font
    EXPECT_EQ(glyphs[1].GlyphClass, OTF_GlyphClassMark); // other fields untouched
    EXPECT_NE(glyphs[3].glyph_id, glyphs[2].glyph_id);   // Arabic and Hebrew are there
    EXPECT_NE(glyphs[4].glyph_id, glyphs[2].glyph_id);
}

TEST_F(FreetypeEngineTest, GlyphsAdvancesAndRendering)
{
    FreetypeRenderer engine(textfonts::kLatin);
    OTF_Glyph glyphs[3] = {GlyphFor(engine, 'W'), GlyphFor(engine, 'i'), GlyphFor(engine, 'W')};
    FT_Glyph image = nullptr;
    EXPECT_EQ(engine.getGlyphString(glyphs, 3, &image, true, 0), 1);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->format, FT_GLYPH_FORMAT_BITMAP);
    EXPECT_EQ(reinterpret_cast<FT_BitmapGlyph>(image)->bitmap.pixel_mode, FT_PIXEL_MODE_GRAY);
    // The image has the advance of one W, not the sum of the three glyphs, so a caller cannot take
    // it for the whole drawn string.
    EXPECT_EQ(image->advance.x >> 16, engine.getCharAdvanceX(glyphs[0]));
    engine.freeGlyph(image);
    EXPECT_EQ(engine.getGlyphString(glyphs, 1, &image, true, kRenderMono), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reinterpret_cast<FT_BitmapGlyph>(image)->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);
    engine.freeGlyph(image);
    // Freeing a null image must be accepted.
    engine.freeGlyph(nullptr);

    OTF_GlyphString gs{3, 3, glyphs};
    // The string advance is the plain sum of the single advances, two W and one i, with no kerning
    // between them.
    EXPECT_EQ(engine.getStringAdvanceX(&gs),
              2 * engine.getCharAdvanceX(glyphs[0]) + engine.getCharAdvanceX(glyphs[1]));
    OTF_GlyphString empty{0, 0, nullptr};
    // An empty string has a null array, so the sum must come from the used count without touching
    // the glyphs.
    EXPECT_EQ(engine.getStringAdvanceX(&empty), 0);
    const int at24 = engine.getCharAdvanceX(glyphs[0]);
    engine.ChangeHeight(48);
    EXPECT_GT(engine.getCharAdvanceX(glyphs[0]), at24);
}

TEST_F(FreetypeEngineTest, UnusableFontFailsConstruction)
{
    // The capture has to start before the constructor, which prints the FreeType error before it
    // throws.
    ConsoleCapture console;
    try {
        FreetypeRenderer engine("/nonexistent/font.ttf");
        ADD_FAILURE() << "construction succeeded";
    } catch (const RenderEngineError& e) {
        EXPECT_EQ(e.code(), -1);
    }
    EXPECT_EQ(console.End(), "freetype err = 0x1, refer to fterrdef.\n");
}

// A copy of the Latin font under a name the factory reads as an MBF file.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_FONT(textfonts::kLatin);
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char dir[] = "/tmp/text_factory_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        std::ifstream in(textfonts::kLatin, std::ios::binary);
        for (const char* name : {"font.mbf", "font.MBF"}) {
            in.clear();
            // The first copy leaves the stream at its end. Without going back to the start, the
            // second file would be empty.
            in.seekg(0);
            std::ofstream out(m_dir + "/" + name, std::ios::binary);
            out << in.rdbuf();
        }
    }
    void TearDown() override
    {
        std::remove((m_dir + "/font.mbf").c_str());
        std::remove((m_dir + "/font.MBF").c_str());
        // rmdir removes empty directories only, so both copies are deleted first.
        rmdir(m_dir.c_str());
    }
    std::string m_dir;
};

TEST_F(FactoryTest, ChoosesByTheLastThreeCharacters)
{
    struct Case {
        std::string path;
        std::string messages;
    };
    // The suffix test is case-sensitive: "MBF" goes straight to the FreeType engine, while "mbf"
    // tries the MBF engine first and falls back. The copies hold an ordinary font, so FreeType can
    // open them despite their names.
    const Case cases[] = {
        {m_dir + "/font.MBF", "-=- create FT engine for " + m_dir + "/font.MBF\n"},
        {textfonts::kLatin, std::string("-=- create FT engine for ") + textfonts::kLatin + "\n"},
        // The MBF engine cannot use the file: the FreeType engine takes it.
        {m_dir + "/font.mbf", "-=- create MBF engine for " + m_dir +
                                  "/font.mbf\n\nCannot engage Mobile font: ArInitFont() is failed."
                                  "-=- create FT engine for " + m_dir + "/font.mbf\n"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        RenderEngine* engine = CreateRenderEngine(c.path.c_str());
        EXPECT_EQ(console.End(), c.messages);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->getEngineType(), kEngineFreeType) << c.path;
        EXPECT_EQ(engine->sharedLock(), nullptr);
        // The failed MBF attempt must not leave a remembered engine behind, or a later request
        // could be given it.
        EXPECT_EQ(RememberedMbfEngine(), nullptr);
        ReleaseEngine(&engine);
        EXPECT_EQ(engine, nullptr);
    }
}

TEST_F(FactoryTest, UnusableMbfFileFailsInTheFreetypeEngineToo)
{
    ConsoleCapture console;
    // The fallback has no further engine to turn to, so here the error reaches the caller instead
    // of a null pointer.
    EXPECT_THROW(CreateRenderEngine("/nonexistent/uEGBK.mbf"), RenderEngineError);
    const std::string out = console.End();
    EXPECT_NE(out.find("-=- create MBF engine for /nonexistent/uEGBK.mbf\n"), std::string::npos);
    EXPECT_NE(out.find("-=- create FT engine for /nonexistent/uEGBK.mbf\n"), std::string::npos);
    EXPECT_NE(out.find("freetype err = "), std::string::npos);
}

// Stand-in MBF engine that counts its live instances.
int g_liveFakes = 0;

// The drawing and measuring methods do nothing, as these tests look at lifetime alone. The
// constructor and destructor keep g_liveFakes in step, which shows when an engine is really
// deleted.
class FakeMbfEngine : public RenderEngine {
public:
    explicit FakeMbfEngine(const char* path) : RenderEngine(path) { ++g_liveFakes; }
    ~FakeMbfEngine() override { --g_liveFakes; }
    void ChangeHeight(int height) override { m_height = height; }
    int getStringAdvanceX(OTF_GlyphString*) override { return 0; }
    int getCharAdvanceX(OTF_Glyph) override { return 0; }
    int getGlyph(OTF_Glyph, FT_Glyph* out, bool, int) override { *out = nullptr; return 1; }
    int getGlyphString(OTF_Glyph*, int, FT_Glyph* out, bool, int) override { *out = nullptr; return 1; }
    void freeGlyph(FT_Glyph) override {}
    void setItalic(bool, int) override {}
    void getGlyphIndices(OTF_Glyph*, int, int*) override {}
    int getEngineType() override { return kEngineMbf; }
};

RenderEngine* BuildFake(const char* path) { return new FakeMbfEngine(path); }
// Throws the error type that a failing engine constructor throws.
RenderEngine* FailBuild(const char*) { throw RenderEngineError(-1); }

TEST(SharedMbfEngine, HoldersAreCounted)
{
    RenderEngine* first = AcquireMbfEngine("a.mbf", BuildFake);
    // The same path returns the engine already held and adds a holder. The count of one live fake
    // below shows that the builder did not run again.
    RenderEngine* second = AcquireMbfEngine("a.mbf", BuildFake);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_liveFakes, 1);
    EXPECT_EQ(RememberedMbfEngine(), first);
    ASSERT_NE(first->sharedLock(), nullptr);
    // The first holder lets go: the second still uses the engine.
    ReleaseEngine(&first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(g_liveFakes, 1);
    EXPECT_EQ(RememberedMbfEngine(), second);
    ReleaseEngine(&second);
    EXPECT_EQ(g_liveFakes, 0);
    EXPECT_EQ(RememberedMbfEngine(), nullptr);
    // The next request builds a new engine.
    RenderEngine* third = AcquireMbfEngine("a.mbf", BuildFake);
    EXPECT_EQ(g_liveFakes, 1);
    ReleaseEngine(&third);
    EXPECT_EQ(g_liveFakes, 0);
}

TEST(SharedMbfEngine, AnotherFileLeavesTheHeldEngineToItsHolders)
{
    RenderEngine* a = AcquireMbfEngine("a.mbf", BuildFake);
    // One engine is remembered at a time, and the newer file takes that place. The older engine
    // stays alive because its holder still counts.
    RenderEngine* b = AcquireMbfEngine("b.mbf", BuildFake);
    ASSERT_NE(a, b);
    EXPECT_EQ(g_liveFakes, 2);
    EXPECT_EQ(RememberedMbfEngine(), b);
    EXPECT_EQ(a->fontPath(), "a.mbf");   // still usable
    // The lock is common to both MBF engines and not one per instance, so work on one file also
    // excludes work on the other.
    EXPECT_EQ(a->sharedLock(), b->sharedLock());
    // Releasing an engine that is no longer remembered deletes it and must leave the remembered
    // one alone.
    ReleaseEngine(&a);
    EXPECT_EQ(g_liveFakes, 1);
    EXPECT_EQ(RememberedMbfEngine(), b);
    ReleaseEngine(&b);
    EXPECT_EQ(g_liveFakes, 0);
    EXPECT_EQ(RememberedMbfEngine(), nullptr);
}

TEST(SharedMbfEngine, FailedBuildRemembersNothing)
{
    // The builder's exception is caught and turned into a null result, so callers have to check
    // for null.
    EXPECT_EQ(AcquireMbfEngine("a.mbf", FailBuild), nullptr);
    EXPECT_EQ(RememberedMbfEngine(), nullptr);
}

TEST(RenderEngineBase, FreshState)
{
    FakeMbfEngine engine("x.mbf");
    EXPECT_EQ(engine.getHeight(), 24);
    EXPECT_EQ(engine.fontPath(), "x.mbf");
    // The fake does not override ChangeRatio or getClusterLength, so these answers come from the
    // base class: a ratio is accepted, and a cluster is one code point even when two are offered.
    EXPECT_TRUE(engine.ChangeRatio(11, 10));
    int codes[] = {'a', 'b'};
    EXPECT_EQ(engine.getClusterLength(codes, 2), 1);
}

}  // namespace

}  // namespace text_engine_test
