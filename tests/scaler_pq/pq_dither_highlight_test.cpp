// Panel and input-side dither; the highlight window.
#include "scaler/pq/color_conv.h"
#include "scaler/pq/color_dither.h"
#include "scaler/pq/color_highlight.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_dither_highlight_test {

namespace {

// Checks the dither and highlight-window calls by the words they leave in the simulated registers.
// The panel dither level is state held by the colour layer: one call stores it and a second turns
// it into pattern and control words. Input dither instead depends on the colour conversion that
// ran before it. The highlight tests preset an active area, then check the placement and count
// writes to the apply register, which a refused placement must leave untouched.
constexpr uint32_t kPanelCtrl = 0xb802c500;
constexpr uint32_t kPattern0 = 0xb802c534;

class DitherTest : public ColourTest {
protected:
    void TearDown() override
    {
        // The level outlives the call that sets it, so it goes back to 0 here and the next test
        // does not inherit it.
        drvif_color_set_dither_level(0);
        ColourTest::TearDown();
    }
    // Packs four 6-bit entries, the first in the lowest bits; a value above 63 would spill into
    // its neighbour.
    static uint32_t row(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a | b << 6 | c << 12 | d << 18; }
};

TEST_F(DitherTest, LevelSetsThePatternAmplitude)
{
    // Each level shifts the amplitudes right by two more bits: 48, 32, 16 become 12, 8, 4 at level
    // 1 and 3, 2, 1 at level 2.
    const uint32_t expected[3] = {row(0, 48, 32, 16), row(0, 12, 8, 4), row(0, 3, 2, 1)};
    for (uint8_t level = 0; level < 3; ++level) {
        drvif_color_set_dither_level(level);
        drvif_color_set_dither();
        EXPECT_EQ(reg(kPattern0), expected[level]) << int(level);
        EXPECT_EQ(reg(kPattern0 + 4 * 15), row(31 >> 2 * level, 47 >> 2 * level, 15 >> 2 * level, 63 >> 2 * level));
        EXPECT_EQ(reg(0xb802c5b4 + 4 * 15), row(35 >> 2 * level, 19 >> 2 * level, 51 >> 2 * level, 3 >> 2 * level));
    }
    const uint32_t sequence[12] = {0xA3E680AD, 0xB92D479E, 0x5F1C7412, 0x856CB0F3, 0x7412B92D, 0xB0F35F1C,
                                   0x680A856C, 0xD479EA3E, 0xF3E680AD, 0xEA856CB0, 0x2B92D479, 0x35F1C741};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(reg(0xb802c504 + 4 * i), sequence[i]) << i;
    EXPECT_EQ(reg(0xb802c5f4), 0xC993366Cu);
    EXPECT_EQ(reg(kPanelCtrl), 0x30u);
}

TEST_F(DitherTest, LevelThreeOnlyClearsTheControlAndFiveIsIgnored)
{
    drvif_color_set_dither_level(1);
    drvif_color_set_dither_level(5);
    EXPECT_EQ(drvif_color_get_dither_level(), 1);
    drvif_color_set_dither_level(3);
    regs().clear_log();
    drvif_color_set_dither();
    EXPECT_EQ(written_registers(), std::vector<uint32_t>{kPanelCtrl});
    EXPECT_EQ(reg(kPanelCtrl), 0u);
}

TEST_F(DitherTest, InputDitherFollowsTheRgbFlag)
{
    quiet([] { ColorSpaceRGB2YUVTransfer(0, _SRC_VGA, 0, 1); });
    drvif_color_set_I_dither(1);
    // The words after VGA and AV, 0x230 and 0x238, differ only in bit 3.
    EXPECT_EQ(reg(0xb8023600), 0x230u);
    EXPECT_EQ(reg(0xb8023604), 0xC993366Cu);
    EXPECT_EQ(reg(0xb8023608), 0xC993366Cu);
    quiet([] { ColorSpaceRGB2YUVTransfer(0, _SRC_AV, 0, 1); });
    drvif_color_set_I_dither(1);
    EXPECT_EQ(reg(0xb8023600), 0x238u);
    drvif_color_set_I_dither(0);
    EXPECT_EQ(reg(0xb8023600), 0u);
}

// ---- highlight window

constexpr uint32_t kHlCtrl = 0xb8028128, kHlH = 0xb802812c, kHlV = 0xb8028130;
constexpr uint32_t kHlRefH = 0xb8028138, kHlRefV = 0xb802813c, kHlBorder = 0xb802814c, kHlApply = 0xb8028154;

class HighlightTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        regs().poke(0xb8028120, 140u << 16 | 2060u);  // active H 140-2060
        regs().poke(0xb8028124, 16u << 16 | 1096u);   // active V 16-1096
        regs().poke(kHlCtrl, 0x6);
        // The top nibble of each half is preset to show that placing a window keeps the bits above
        // the 12-bit fields.
        regs().poke(kHlH, 0xF000F000);
        regs().clear_log();
    }
};

TEST_F(HighlightTest, WindowIsClampedToTheActiveArea)
{
    quiet([] { drvif_color_set_highlight_window(1, 100, 10, 3000, 2000, 0); });
    EXPECT_EQ(reg(kHlCtrl), 1u);
    EXPECT_EQ(reg(kHlRefH), 140u << 16 | 2060u);
    EXPECT_EQ(reg(kHlRefV), 16u << 16 | 1096u);
    // The low half is a width, not an end: 2060 - 140 = 1920. The vertical word likewise holds
    // 1096 - 16 = 1080.
    EXPECT_EQ(reg(kHlH), 0xF000F000u | 140u << 16 | 1920u);
    EXPECT_EQ(reg(kHlV), 16u << 16 | 1080u);
    EXPECT_EQ(writes(kHlApply), std::vector<uint32_t>{1});
}

TEST_F(HighlightTest, NarrowWindowEnablesButIsNotPlaced)
{
    const std::string out = captured([] { drvif_color_set_highlight_window(1, 200, 20, 203, 40, 4); });
    EXPECT_EQ(out, "Enable Highlight window x1:200 y1:20 x2:203 y2:40\n");
    EXPECT_EQ(reg(kHlCtrl), 1u);
    EXPECT_FALSE(writes(kHlRefH).empty());
    // The log is not cleared between the calls of this test, so these checks cover all calls so
    // far, and the single apply write at the end belongs to the last one.
    EXPECT_TRUE(writes(kHlH).empty());
    EXPECT_TRUE(writes(kHlV).empty());
    EXPECT_TRUE(writes(kHlApply).empty());
    quiet([] { drvif_color_set_highlight_window(1, 300, 20, 200, 40, 0); });  // x2 left of x1
    EXPECT_TRUE(writes(kHlH).empty());
    // A width of 204 - 200 = 4 is placed, while 203 - 200 = 3 was not.
    quiet([] { drvif_color_set_highlight_window(1, 200, 20, 204, 40, 4); });
    EXPECT_EQ(writes(kHlApply).size(), 1u);
}

TEST_F(HighlightTest, DisableAlwaysLatches)
{
    regs().poke(kHlCtrl, 0x7);
    quiet([] { drvif_color_set_highlight_window(0, 0, 0, 0, 0, 0); });
    EXPECT_EQ(reg(kHlCtrl), 0x6u);
    EXPECT_EQ(reg(kHlH), 0u);
    EXPECT_EQ(reg(0xb8028148), 0x3F0u);
    EXPECT_EQ(writes(kHlApply), std::vector<uint32_t>{1});
}

TEST_F(HighlightTest, BorderSidesSizeAndOffsets)
{
    struct {
        uint8_t side;
        uint32_t word;
    } cases[] = {{0, 9u << 24}, {1, 9u << 16}, {2, 9u << 8}, {3, 9u}, {4, 0x09090909}, {5, 0}, {7, 0x09090909}};
    for (const auto& c : cases) {
        regs().clear_log();
        // The width 0x49 must come out as 9, without bit 6. The word is replaced, not merged: side
        // 1 leaves no trace of side 0's byte.
        drvif_color_set_highlight_border(9 | 0x40, c.side);
        EXPECT_EQ(reg(kHlBorder), c.word) << int(c.side);
        EXPECT_EQ(writes(kHlApply), std::vector<uint32_t>{1});
    }
    regs().poke(0xb8028150, 0xF000F800);
    drvif_color_set_highlight_size(4, 1078);
    EXPECT_EQ(reg(0xb8028150), 0xF000F800u | 4u << 16 | 1078u);
    drvif_color_set_highlight_offsets(2, -4, 0, -1);
    // Offsets are two's complement bytes with the first argument on top: 2, -4, 0, -1 give 02, FC,
    // 00, FF.
    EXPECT_EQ(reg(0xb8028134), 0x02FC00FFu);
}

}  // namespace

}  // namespace pq_dither_highlight_test
