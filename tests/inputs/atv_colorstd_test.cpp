// Colour-standard detection of a watched channel: the keep test by region
// with its 0xb8019230 hysteresis, the quick decisions, the PAL trial of the
// automatic decoder and the SECAM L' band limits.
#include <gtest/gtest.h>

#include "tests/inputs/atv_fixture.h"

namespace {

constexpr uint32_t kR9230 = 0xb8019230;
constexpr uint32_t kF = 175250000;

class ColourStdTest : public AtvTest {
protected:
    void SetUp() override
    {
        AtvTest::SetUp();
        regs().poke(kIfdPath, 0);  // the decoder's picture is set directly
        atv::tv.setFreq = kF;
    }
    // The decoder set to `set` (8 automatic) and a locked signal of
    // `detected` with the noise level.
    static void decoder(uint8_t set, uint8_t detected, uint8_t noise)
    {
        drvif_vdc_set_mode(set);
        sim::VdcSignal s = sim::VdcSignal::locked(detected);
        s.noise = noise;
        sim::vdc_model().set_signal(s);
        regs().clear_log();
    }
};

TEST_F(ColourStdTest, KeepTestByRegion)
{
    struct Case {
        uint8_t region, noise, result;
        int r9230;  // low byte written on a keep, -1 none
    } cases[] = {
        {TV_REGION_EUROPE, 40, 0, -1},  {TV_REGION_EUROPE, 90, ZPAL_I, -1}, {TV_REGION_CHINA, 90, ZPAL_I, -1},
        {TV_REGION_ALL, 90, 0, 21},     {TV_REGION_USA, 90, 0, 21},         {TV_REGION_ALL, 82, 0, -1},
        {TV_REGION_USA, 40, 0, 128},
    };
    for (const Case& c : cases) {
        atv::tv.detectedMode = 0;
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        fw_tv_SetRegion(c.region, 1);
        decoder(VDC_PAL, VDC_PAL, c.noise);
        EXPECT_EQ(fw_tv_getcolorstandard(), c.result) << int(c.region) << " noise " << int(c.noise);
        if (c.r9230 < 0) {
            EXPECT_EQ(writes_to(kR9230), 0u) << int(c.region) << " noise " << int(c.noise);
        } else {
            EXPECT_EQ(regs().peek(kR9230) & 0xff, uint32_t(c.r9230)) << int(c.region);
        }
    }
}

TEST_F(ColourStdTest, PalSetWithNtsc50DetectedIsPalUnlessAlreadyDecided)
{
    for (uint8_t region : {TV_REGION_ALL, TV_REGION_CHINA, TV_REGION_EUROPE, TV_REGION_USA}) {
        fw_tv_SetRegion(region, 1);
        decoder(VDC_PAL, VDC_NTSC50, 20);
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        const unsigned before = tunings();
        EXPECT_EQ(fw_tv_getcolorstandard(), ZPAL_I) << int(region);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR), uint32_t(ZPAL_I));
        EXPECT_EQ(tunings(), before) << "no trial";
        EXPECT_EQ(fw_tv_getcolorstandard(), 0) << "already 22, region " << int(region);
    }
}

// The decoder in automatic mode: no quick decision; CHINA and USA never
// keep and find PAL by trial, ALL and EUROPE keep.
TEST_F(ColourStdTest, AutomaticDecoderKeepsOnlyInAllAndEurope)
{
    struct Case {
        uint8_t region, result;
    } cases[] = {{TV_REGION_ALL, 0}, {TV_REGION_EUROPE, 0}, {TV_REGION_CHINA, ZPAL_I}, {TV_REGION_USA, ZPAL_I}};
    for (const Case& c : cases) {
        fw_tv_SetRegion(c.region, 1);
        decoder(VDC_AUTO, VDC_PAL, 20);
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        EXPECT_EQ(fw_tv_getcolorstandard(), c.result) << int(c.region);
        if (c.result != 0) {
            EXPECT_EQ(atv::tv.channel.standard, ZPAL_I);
            EXPECT_EQ(atv::tv.channel.frequency, kF);
            EXPECT_EQ(decoder_standard(), uint32_t(VDC_PAL));
        }
    }
}

TEST_F(ColourStdTest, SecamLaCheckKeepsToItsBand)
{
    struct Case {
        uint32_t hz;
        bool tunes;
    } cases[] = {{42000000, false}, {42000001, true}, {104999999, true}, {105000000, false}};
    for (const Case& c : cases) {
        const unsigned before = tunings();
        const uint8_t r = fw_tv_check_secam_la(c.hz);
        EXPECT_EQ(tunings() > before, c.tunes) << c.hz;
        if (!c.tunes) {
            EXPECT_EQ(r, ZMODE_OUT_OF_RANGE) << c.hz;
        } else {
            EXPECT_NE(r, ZMODE_OUT_OF_RANGE) << c.hz;
        }
    }
}

}  // namespace
