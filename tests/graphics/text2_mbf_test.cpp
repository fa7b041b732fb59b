// MBF glyph engine over the font kit, on ".mbf" fonts built by mkmbf from
// Debian fonts (fonts-dejavu-core, fonts-thai-tlwg-ttf).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "graphics/text/mbf_engine.h"
#include "graphics/text/render.h"
#include "graphics/text/render_engine.h"
#include "sim/storage/storage_model.h"
#include "tests/common/eventually.h"
#include "tests/graphics/text2_fonts.h"
#include "tests/common/console_capture.h"

namespace text2_mbf_test {

namespace {

using textfonts::kThai;

class MbfTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_FONT(textfonts::kLatin);
        REQUIRE_FONT(kThai);
        char dir[] = "/tmp/text2_mbf_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_latin = m_dir + "/latin.mbf";
        m_thai = m_dir + "/thai.mbf";
        ASSERT_TRUE(textfonts::MakeMbf(textfonts::kLatin, m_latin));
        ASSERT_TRUE(textfonts::MakeMbf(kThai, m_thai));
    }

    void TearDown() override
    {
        for (const std::string& f : {m_latin, m_thai, m_dir + "/bad.mbf"})
            std::remove(f.c_str());
        rmdir(m_dir.c_str());
    }

    static OTF_Glyph G(int c)
    {
        OTF_Glyph g{};
        g.c = c;
        return g;
    }

    std::string m_dir, m_latin, m_thai;
};

TEST_F(MbfTest, FactoryBuildsTheMbfEngineAndSharesIt)
{
    ConsoleCapture console;
    RenderEngine* a = CreateRenderEngine(m_latin.c_str());
    RenderEngine* b = CreateRenderEngine(m_latin.c_str());
    EXPECT_EQ(console.End(),
              "-=- create MBF engine for " + m_latin + "\n-=- create MBF engine for " + m_latin + "\n");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getEngineType(), kEngineMbf);
    EXPECT_EQ(a->getHeight(), 24);
    ReleaseEngine(&a);
    EXPECT_EQ(RememberedMbfEngine(), b);
    ReleaseEngine(&b);
    EXPECT_EQ(RememberedMbfEngine(), nullptr);
}

TEST_F(MbfTest, RenderersSharingTheEngineEndCleanly)
{
    std::vector<char> path(m_latin.begin(), m_latin.end());
    path.push_back('\0');
    auto* first = new FontRenderer(path.data());
    auto* second = new FontRenderer(path.data());
    EXPECT_EQ(first->engine(), second->engine());
    char text[] = "Install";
    const int w = first->GetStringWidth(text, 3, 32);
    delete first;
    EXPECT_EQ(second->GetStringWidth(text, 3, 32), w);
    EXPECT_GT(w, 0);
    delete second;
    EXPECT_EQ(RememberedMbfEngine(), nullptr);
}

TEST_F(MbfTest, UnusableContainersFallBackToFreetype)
{
    // A header whose data runs past the end of the file.
    {
        std::ifstream in(m_latin, std::ios::binary);
        std::vector<char> bytes(64);
        in.read(bytes.data(), 64);
        std::ofstream out(m_dir + "/bad.mbf", std::ios::binary);
        out.write(bytes.data(), 64);
        out.write(bytes.data(), 32);
    }
    EXPECT_EQ(Printed([&] { EXPECT_THROW(ArphicRenderer engine((m_dir + "/bad.mbf").c_str()), RenderEngineError); }),
              "\nCannot engage Mobile font: ArInitFont() is failed.");
    // A font file the board cannot open: refused the same way.
    sim::StorageModel::get().add_fault({sim::StoreCall::Open, m_latin, EACCES, 0, 1, 1});
    EXPECT_EQ(Printed([&] { EXPECT_THROW(ArphicRenderer engine(m_latin.c_str()), RenderEngineError); }),
              "\nCannot engage Mobile font: ArInitFont() is failed.");
    sim::StorageModel::get().reset();
}

TEST_F(MbfTest, KitRefusesLayoutBlocksAndSelectionsItCannotUse)
{
    ArphicRenderer engine(m_latin.c_str());
    alignas(8) static uint8_t block[2048 + 8];
    ArFontEngine record{};
    const struct {
        void* block;
        uint32_t size;
        int expected;
    } cases[] = {
        {block, 8, kArLayoutNoMemory},
        {block + 2, 2048, kArLayoutFailure},   // not 4-byte aligned
        {block + 4, 2048, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArLayoutInit(c.block, c.size, ArGetLayoutCallbacks(), &record), c.expected) << c.size;
    // A record the kit never initialised cannot be selected.
    EXPECT_LT(ArSetFont(&record), 0);
    uint16_t w = 0, h = 0;
    EXPECT_LT(ArGetGlyphBox(&record, &w, &h), 0);
}

TEST_F(MbfTest, HeightsRatiosAndFixedMetrics)
{
    ArphicRenderer engine(m_latin.c_str());
    engine.setScript(0);                  // fixed metrics: line height = y size
    struct Case {
        int ratioW, ratioH, height, lineHeight;
    } const cases[] = {
        {11, 10, 32, 29},   // percent 90: 2880 / 100 = 28, remainder 80
        {2, 3, 20, 30},
        {3, 2, 20, 13},     // percent 66: 1320 / 100, remainder 20
        {1, 1, 0, 1},       // clamped to 1
        {1, 1, 500, 128},   // clamped to 128
        {1, 200, 1, 128},   // y size capped at 128
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine.ChangeRatio(c.ratioW, c.ratioH));
        engine.ChangeHeight(c.height);
        EXPECT_EQ(engine.getLineHeight(), c.lineHeight) << c.ratioW << ":" << c.ratioH << " h " << c.height;
    }
    engine.ChangeHeight(24);
    ASSERT_TRUE(engine.ChangeRatio(1, 1));
    EXPECT_EQ(engine.getAscender(), 19);
    EXPECT_EQ(engine.getLineHeight(), 24);
    // A ratio below 1:100 still has a y size of 1.
    ASSERT_TRUE(engine.ChangeRatio(200, 1));
    EXPECT_EQ(engine.getLineHeight(), 1);
    // No percent without a first term: refused, nothing changes.
    EXPECT_FALSE(engine.ChangeRatio(0, 5));
    EXPECT_EQ(engine.getLineHeight(), 1);

    // Thai and Hebrew take the font's own metrics.
    ASSERT_TRUE(engine.ChangeRatio(1, 1));
    engine.setScript(11);
    EXPECT_NE(engine.getAscender(), 19);
    EXPECT_EQ(engine.getHeight(), 24);
}

TEST_F(MbfTest, ThaiClustersHoldAtMostEightCodePointsWithSaraAmJoined)
{
    ArphicRenderer engine(m_thai.c_str());
    struct Case {
        std::vector<int> codes;
        int cluster;
    } const cases[] = {
        {{0x0E01, 0x0E33, 0x0E02}, 2},                  // sara am joins the consonant
        {{0x0E17, 0x0E35, 0x0E48, 0x0E01}, 3},          // consonant, vowel above, tone mark
        {{0x0E01, 0x0E48, 0x0E33, 0x0E02}, 3},          // tone mark then sara am
        {{0x0E01, 0x0E02}, 1},
        {{0x0E01}, 1},
        {{0x0E01, 0x0E48, 0x0E48, 0x0E48, 0x0E48, 0x0E48, 0x0E48, 0x0E48, 0x0E48, 0x0E48}, 8},
    };
    for (const Case& c : cases) {
        std::vector<int> codes = c.codes;
        EXPECT_EQ(engine.getClusterLength(codes.data(), static_cast<int>(codes.size())), c.cluster);
        std::vector<OTF_Glyph> glyphs;
        for (int code : codes)
            glyphs.push_back(G(code));
        FT_Glyph image = nullptr;
        EXPECT_EQ(engine.getGlyphString(glyphs.data(), static_cast<int>(glyphs.size()), &image, true, 0), c.cluster);
        ASSERT_NE(image, nullptr);
        const auto* bm = reinterpret_cast<FT_BitmapGlyph>(image);
        EXPECT_GT(bm->bitmap.rows, 0u);
        EXPECT_GT(bm->root.advance.x >> 16, 0);
        int ink = 0;
        for (unsigned i = 0; i < bm->bitmap.rows * bm->bitmap.width; ++i)
            ink += bm->bitmap.buffer[i] != 0;
        EXPECT_GT(ink, 0);
        engine.freeGlyph(image);
    }
}

TEST_F(MbfTest, LatinGlyphsOneAtATime)
{
    ArphicRenderer engine(m_latin.c_str());
    engine.ChangeHeight(32);
    OTF_Glyph glyphs[] = {G('H'), G('i')};
    FT_Glyph image = nullptr;
    EXPECT_EQ(engine.getGlyphString(glyphs, 2, &image, true, 0), 1);
    ASSERT_NE(image, nullptr);
    const auto* bm = reinterpret_cast<FT_BitmapGlyph>(image);
    // An upper-case H stands on the baseline and reaches most of the ascender.
    EXPECT_GT(bm->top, 18);
    EXPECT_LE(bm->top, engine.getAscender());
    EXPECT_EQ(static_cast<int>(bm->bitmap.rows), bm->top);
    EXPECT_EQ(bm->root.advance.x >> 16, engine.getCharAdvanceX(glyphs[0]));
    engine.freeGlyph(image);

    // Monochrome: one bit per pixel, rows of the same pitch.
    EXPECT_EQ(engine.getGlyph(glyphs[0], &image, true, kRenderMono), 1);
    ASSERT_NE(image, nullptr);
    bm = reinterpret_cast<FT_BitmapGlyph>(image);
    bool beyondBits = false;
    for (unsigned r = 0; r < bm->bitmap.rows; ++r)
        for (unsigned c = (bm->bitmap.width + 7) / 8; c < bm->bitmap.width; ++c)
            beyondBits = beyondBits || bm->bitmap.buffer[r * bm->bitmap.pitch + c] != 0;
    EXPECT_FALSE(beyondBits);
    EXPECT_EQ(bm->bitmap.buffer[(bm->bitmap.rows / 2) * bm->bitmap.pitch] & 0x80, 0x80);
    engine.freeGlyph(image);

    // A code point 0 is measured as a space.
    OTF_GlyphString withZero{3, 3, nullptr};
    OTF_Glyph zero[] = {G('a'), G(0), G('b')};
    OTF_Glyph space[] = {G('a'), G(' '), G('b')};
    withZero.glyphs = zero;
    const int w0 = engine.getStringAdvanceX(&withZero);
    withZero.glyphs = space;
    EXPECT_EQ(w0, engine.getStringAdvanceX(&withZero));
    EXPECT_GT(w0, 0);
}

// A thread still drawing when the process ends (the installer's progress
// screen after a failed install) keeps its font: the font kit is not torn
// down at exit under it.
TEST_F(MbfTest, AThreadStillDrawingWhenTheProcessEndsKeepsItsFont)
{
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        static ArphicRenderer* engine = new ArphicRenderer(m_latin.c_str());
        static std::atomic<int> drawn{0};
        std::thread([] {
            for (;;) {
                FT_Glyph image = nullptr;
                if (engine->getGlyph(G('H'), &image, true, 0) == 1)
                    engine->freeGlyph(image);
                ++drawn;
            }
        }).detach();
        // The exit comes while the thread draws; a thread that draws
        // nothing ends the child with a status the parent reports.
        exit(Eventually([] { return drawn.load() >= 100; }) ? 0 : 3);
    }
    close(err[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        report.append(buf, size_t(n));
    close(err[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A sanitizer's report can lose the race with the exit's end, but its
    // first line is out by then.
    EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << report;
}

TEST_F(MbfTest, ItalicWidensClustersAndIsUndone)
{
    ArphicRenderer engine(m_thai.c_str());
    OTF_Glyph glyphs[] = {G(0x0E01), G(0x0E33)};
    FT_Glyph image = nullptr;
    engine.getGlyphString(glyphs, 2, &image, true, 0);
    ASSERT_NE(image, nullptr);
    const unsigned plain = reinterpret_cast<FT_BitmapGlyph>(image)->bitmap.width;
    engine.freeGlyph(image);
    engine.setItalic(true, 0x4000);
    EXPECT_EQ(Printed([&] { engine.getGlyphString(glyphs, 2, &image, true, 0); }).rfind("diff = ", 0), 0u);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(reinterpret_cast<FT_BitmapGlyph>(image)->bitmap.width, plain);
    engine.freeGlyph(image);
    engine.setItalic(false, 0x4000);
    engine.getGlyphString(glyphs, 2, &image, true, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reinterpret_cast<FT_BitmapGlyph>(image)->bitmap.width, plain);
    engine.freeGlyph(image);
}

}  // namespace

}  // namespace text2_mbf_test
