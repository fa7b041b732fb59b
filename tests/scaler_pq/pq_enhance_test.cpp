// DCTI, VIP item 0, coring, the VIP pair, the ADC filter block and the
// display-on colour set-up.
#include "scaler/pq/color_conv.h"
#include "scaler/pq/color_enhance.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_enhance_test {

namespace {

// Drives the enhancement calls with chosen levels and compares the resulting register words, often
// after presetting bits that must survive. Most calls take a display and a level, where level 0
// switches the function off. Steps within a test build on each other, because a switch-off changes
// only some bits and leaves the rest from the call before. The last two tests also set the main
// source first, since the ADC filter and the display-on set-up choose their values from it.
constexpr uint32_t kVip = 0xb802a000;

using EnhanceTest = ColourTest;

TEST_F(EnhanceTest, CoringCurveAndSlopes)
{
    // The curve passes through (k, v) and (e, e), and the slopes are in 1/32: s1 = 32v / k and s2
    // = 32(e - v) / (e - k). For level 3 that is 32 * 4 / 8 = 16 and 32 * 12 / 8 = 48.
    struct {
        uint8_t display, domain, level;
        uint32_t curve, slope;
        bool wide;
        uint32_t e, k, v, s1, s2;
    } cases[] = {
        {0, 0, 3, 0xb8023030, 0xb8023034, true, 16, 8, 4, 16, 48},
        {0, 1, 8, 0xb802a770, 0xb802a774, true, 32, 16, 7, 14, 50},
        {1, 0, 5, 0xb8023038, 0xb802303c, false, 8, 4, 1, 8, 56},
        {1, 1, 5, 0xb802a778, 0xb802a77c, true, 8, 4, 1, 8, 56},
        {0, 1, 11, 0xb802a770, 0xb802a774, true, 32, 16, 1, 2, 62},
        {0, 0, 255, 0xb8023030, 0xb8023034, true, 32, 16, 1, 2, 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.display) << "/" << int(c.domain) << " level " << int(c.level));
        regs().poke(c.curve, 0x80000000);
        // The preset ones lie outside bits 1 to 12, where the two slopes go, so the check below
        // also proves that those bits are kept.
        regs().poke(c.slope, 0xFFFFE001);
        drvif_color_set_coring(c.display, c.domain, c.level);
        const uint32_t w = reg(c.curve);
        EXPECT_EQ(w & 1u, 1u);
        EXPECT_EQ(w >> 31, 1u);
        // The wide layout spaces its fields ten bits apart, the narrow one eight.
        if (c.wide)
            EXPECT_EQ(w & 0x7ffffffeu, c.e << 1 | c.k << 11 | c.v << 21);
        else
            EXPECT_EQ(w & 0x7ffffffeu, c.e << 1 | c.k << 9 | c.v << 17);
        EXPECT_EQ(reg(c.slope), 0xFFFFE001u | c.s1 << 1 | c.s2 << 6);
    }
    // Level 0 only drops the enable bit of the curve; the slope word must stay as preset.
    regs().poke(0xb8023034, 0x1234);
    drvif_color_set_coring(0, 0, 0);
    EXPECT_EQ(reg(0xb8023030) & 1u, 0u);
    EXPECT_EQ(reg(0xb8023034), 0x1234u);
}

TEST_F(EnhanceTest, InputSideDcti)
{
    drvif_color_set_I_DCTI(0, 7);
    EXPECT_EQ(reg(0xb802311c), 3u | 2u << 5);
    EXPECT_EQ(reg(0xb8023120), 3u | 16u << 5);
    EXPECT_EQ(reg(0xb8023118), 0x80000001u);
    drvif_color_set_I_DCTI(0, 12);  // as 10
    EXPECT_EQ(reg(0xb802311c), 15u | 31u << 5);
    EXPECT_EQ(reg(0xb8023120), 15u | 63u << 5);
    drvif_color_set_I_DCTI(0, 2);
    EXPECT_EQ(reg(0xb8023118), 0x80000003u);
    drvif_color_set_I_DCTI(0, 0);
    // Switching off clears bits 0 and 31 but leaves bit 1, which level 2 had set just before.
    EXPECT_EQ(reg(0xb8023118), 0x2u);

    regs().clear_log();
    drvif_color_set_I_DCTI(1, 5);
    drvif_color_set_I_DCTI(1, 0);
    // Display 1 has no input-side DCTI here, so neither switching on nor off may write a register.
    EXPECT_TRUE(written_registers().empty());
}

TEST_F(EnhanceTest, DisplaySideDctiAndItemZero)
{
    // Bit 2 belongs to display 0 and bit 10 to display 1. Presetting bit 2 shows that calls for
    // one display keep the other's.
    regs().poke(kVip, 0x4);
    drvif_color_set_D_DCTI(1, 9);
    EXPECT_EQ(reg(0xb802a02c), 10u | 16u << 5);
    EXPECT_EQ(reg(0xb802a030), 10u | 48u << 5);
    EXPECT_EQ(reg(0xb802a028), 1u);
    EXPECT_EQ(reg(kVip), 0x404u);
    drvif_color_set_D_DCTI(1, 0);
    EXPECT_EQ(reg(kVip), 0x4u);
    drvif_color_set_D_DCTI(0, 0);
    EXPECT_EQ(reg(kVip), 0u);

    drvif_color_set_vip_item0(0, 7);
    EXPECT_EQ(reg(0xb802a00c), 3u | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 7 | 42u << 8 | 1u << 15);
    EXPECT_EQ(reg(0xb802a010), 13u | 4u << 4);
    EXPECT_EQ(reg(kVip), 0x2u);
    drvif_color_set_vip_item0(0, 200);  // as 10
    EXPECT_EQ(reg(0xb802a010), 13u | 7u << 4);
    regs().clear_log();
    drvif_color_set_vip_item0(1, 3);
    // For display 1 only the control word is written, and display 0's item stays on in it.
    EXPECT_EQ(written_registers(), std::vector<uint32_t>{kVip});
    EXPECT_EQ(reg(kVip), 0x2u);
    drvif_color_set_vip_item0(0, 0);
    EXPECT_EQ(reg(kVip), 0u);
}

TEST_F(EnhanceTest, VipPair)
{
    drvif_color_set_vip_pair_level(45);
    // 45 is 101101 in binary: both 3-bit halves are 5, and they land at bits 4 and 1.
    EXPECT_EQ(reg(0xb802a034), 5u << 4 | 5u << 1);
    EXPECT_EQ(drvif_color_get_vip_pair_level(), 45);
    drvif_color_set_vip_pair_enable(1);
    EXPECT_EQ(drvif_color_get_vip_pair_enable(), 1);
    // Only 1 of the two values tried switches the pair on; 2 reads back as off, and the level
    // survives both calls.
    drvif_color_set_vip_pair_enable(2);
    EXPECT_EQ(drvif_color_get_vip_pair_enable(), 0);
    EXPECT_EQ(drvif_color_get_vip_pair_level(), 45);
}

TEST_F(EnhanceTest, AdcFilterSetupByAnalogSource)
{
    // Nonzero presets make the zeros expected below prove that the set-up writes these two
    // registers.
    regs().poke(0xb8023508, 0x01010101);
    regs().poke(0xb802350c, 0x00771101);
    main_source(_SRC_VGA);
    drvif_color_adc_filter_init(0);
    const uint32_t a = 1u | 0u << 1 | 2u << 4 | 1u << 16 | 4u << 17 | 1u << 20;
    const uint32_t b = 1u << 8 | 1u << 12 | 7u << 13 | 7u << 16;
    EXPECT_EQ(reg(0xb8023500), a);
    EXPECT_EQ(reg(0xb8023504), b);
    EXPECT_EQ(reg(0xb8023508), 0u);
    EXPECT_EQ(reg(0xb802350c), 0u);

    main_source(_SRC_HDMI);
    drvif_color_adc_filter_init(0);
    // HDMI keeps the same filter settings but loses bits 0 and 16 here, and bits 8 and 12 in the
    // next word.
    EXPECT_EQ(reg(0xb8023500), a & ~(1u | 1u << 16));
    EXPECT_EQ(reg(0xb8023504), b & ~(1u << 8 | 1u << 12));

    regs().clear_log();
    drvif_color_set_adc_filter(3, 1, 1, 1, 0);
    EXPECT_EQ(writes(0xb8023500), std::vector<uint32_t>{a & ~(1u | 1u << 16)});
}

TEST_F(EnhanceTest, DisplayOnSwitchesTheInputDitherBySource)
{
    // Input dither comes on only for AV with bit 30 of the di word clear; YPbPr stays off even
    // with that bit clear.
    struct {
        uint8_t type;
        uint32_t di;
        uint32_t dither;
    } cases[] = {{_SRC_YPBPR, 0, 0}, {_SRC_AV, 0, 0x238}, {_SRC_AV, 1u << 30, 0}, {_SRC_HDMI, 1u << 30, 0}};
    quiet([] { ColorSpaceRGB2YUVTransfer(0, _SRC_AV, 0, 1); });  // a video source's conversion
    for (const auto& c : cases) {
        main_source(c.type);
        regs().poke(0xb8024004, c.di);
        // A stale value is planted each round, so an expected 0 can only come from the set-up
        // call.
        regs().poke(0xb8023600, 0xdead);
        quiet([] { drvif_color_display_on_setup(); });
        EXPECT_EQ(reg(0xb8023600), c.dither) << int(c.type) << " " << c.di;
    }
}

}  // namespace

}  // namespace pq_enhance_test
