/*
 * Tests the scale-up and scale-down set-up by running it against simulated registers and reading
 * back the words it wrote. A factor is input size over output size times 2^20, and some paths use
 * (in - 1) / (out - 1) instead. The helpers take a display number and width and length pairs, and
 * return the log text, so a test can check registers and messages from one call. Fixed sizes pin
 * exact words, a seeded random run checks the factors against floating point, and further tests
 * cover the filter sets and zero outputs.
 */
#include "scaler/display/scaler_scale.h"

#include <cmath>
#include <numeric>
#include <random>

#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_scale_test {

namespace {

// The register helpers are static and keep no state; what one call leaves in the registers is
// still there for the next, and some tests below rely on that.
class ScaleTest : public ScalerAppTest {
protected:
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
    // The arguments are input width, input length, output width and output length; nl asks for the
    // non-linear horizontal form.
    static std::string uzu(uint8_t d, uint32_t in0, uint32_t in1, uint32_t out0, uint32_t out1, uint8_t nl)
    {
        const uint32_t in[2] = {in0, in1};
        const uint32_t out[2] = {out0, out1};
        return captured([&] { drvif_scaler_set_uzu_factor(d, in, out, nl); });
    }
    static std::string sd(uint8_t d, uint32_t in0, uint32_t in1, uint32_t out0, uint32_t out1, uint8_t nl = 0)
    {
        const uint32_t in[2] = {in0, in1};
        const uint32_t out[2] = {out0, out1};
        return captured([&] { drvif_scaler_set_scaledown_factor(d, in, out, nl); });
    }
    static uint32_t sd_word(int set, int pair)
    {
        const int16_t* c = drvif_scaler_get_sd_set(set);
        // Packs two taps into a word, the first in the upper half. The cast to 16 bits stops sign
        // extension: a second tap of -1 would otherwise fill the upper half with ones and wipe out
        // the first.
        return uint32_t(uint16_t(c[2 * pair])) << 16 | uint16_t(c[2 * pair + 1]);
    }
};

TEST_F(ScaleTest, NonLinearScaleUpOf1024To1920)
{
    uzu(0, 1024, 540, 1920, 1080, 1);
    EXPECT_EQ((peek(0xb8029024) >> 8) & 0xff, 195u);
    EXPECT_EQ(peek(0xb8029008), 0x665d0u);
    EXPECT_EQ(peek(0xb8029010) & 0x1fff, 364u);
    EXPECT_EQ(peek(0xb8029014) & 0x1fff, 182u);
    // Five segments of 384 fill 1920: two ramps, the middle and the ramps mirrored. The factor
    // climbs from 419280 by 364 a pixel, then by 182 a pixel, to 628944 in the middle; summed over
    // the line that is about 1024 x 2^20, the input width.
    EXPECT_EQ(peek(0xb8029018) & 0x7ff, 384u);
    EXPECT_EQ(peek(0xb802901c) & 0x7ff, 384u);
    EXPECT_EQ(peek(0xb8029020) & 0xfff, 384u);
    EXPECT_EQ(peek(0xb8029028), 1024u << 16 | 540u);

    uzu(0, 1024, 540, 1920, 1080, 0);
    // The linear form has one factor, 1024 / 1920 x 2^20 = 559240.5, rounded up. The ramp
    // registers go back to zero and the middle segment takes all 1920 pixels, so nothing of the
    // non-linear call above remains.
    EXPECT_EQ(peek(0xb8029008), 559241u);
    EXPECT_EQ(peek(0xb8029018) & 0x7ff, 0u);
    EXPECT_EQ(peek(0xb8029020) & 0xfff, 1920u);
    EXPECT_EQ(peek(0xb8029010) & 0x1fff, 0u);
}

TEST_F(ScaleTest, EqualSizesKeepThePhasesAndNeedNoEnlargement)
{
    // Known values in the phase registers show that equal sizes leave them untouched, even when
    // the non-linear form is asked for. The factors then read 0xffffff, which stands for no
    // enlargement.
    regs().poke(0xb8029024, 0x00001234);
    regs().poke(0xb802920c, 0x00005678);
    uzu(0, 1280, 720, 1280, 720, 1);
    uzu(1, 1280, 720, 1280, 720, 0);
    EXPECT_EQ(peek(0xb8029008), 0xffffffu);
    EXPECT_EQ(peek(0xb802900c), 0xffffffu);
    EXPECT_EQ(peek(0xb8029024), 0x1234u);
    EXPECT_EQ(peek(0xb8029204), 0xffffffu);
    EXPECT_EQ(peek(0xb8029208), 0xffffffu);
    EXPECT_EQ(peek(0xb802920c), 0x5678u);
    // This field holds the length less one.
    EXPECT_EQ(peek(0xb8029210) & 0x7ff, 719u);
}

TEST_F(ScaleTest, ZeroOutputAndWideInputsOnTheScaleUpPath)
{
    const std::string out = uzu(0, 720, 480, 0, 0, 1);
    EXPECT_EQ(peek(0xb8029008), 0u);
    EXPECT_EQ(peek(0xb802900c), 0u);
    EXPECT_NE(out.find("output width = 0 !!!"), std::string::npos) << out;
    // An input of 2048 or more no longer wraps the 21-bit shift.
    uzu(0, 3000, 2000, 3840, 2160, 0);
    // 2048 << 21 is exactly 2^32, so the shift needs more than 32 bits from that input size on.
    EXPECT_NEAR(double(peek(0xb8029008)), 3000.0 / 3840.0 * 1048576.0, 1.0);
    EXPECT_NEAR(double(peek(0xb802900c)), 2000.0 / 2160.0 * 1048576.0, 1.0);
}

TEST_F(ScaleTest, SharpnessAboveTenActsAsTenAndZeroOnlyClearsTheEnable)
{
    constexpr uint32_t kRegs[] = {0xb8029034, 0xb802906c, 0xb8029070, 0xb8029074};
    const auto run = [&](uint8_t level) {
        // Every run starts from the same bit pattern, so whole words can be compared and any bit
        // the call leaves alone shows the pattern.
        for (uint32_t a : kRegs)
            regs().poke(a, 0x5a5a5a5a);
        regs().poke(0xb8029090, 1);
        drvif_scaler_set_uzu_sharp(0, level);
        std::vector<uint32_t> v;
        for (uint32_t a : kRegs)
            v.push_back(peek(a));
        return v;
    };
    const std::vector<uint32_t> ten = run(10);
    EXPECT_EQ(run(11), ten);
    EXPECT_EQ(ten[0] & 0x10, 0x10u);
    EXPECT_EQ((ten[0] >> 8) & 0x7f, 127u);
    EXPECT_EQ((ten[0] >> 16) & 0x3f, 9u);
    EXPECT_EQ((ten[0] >> 5) & 3, 3u);
    // Bit 4 is set in the pattern, so its clearing is visible; the rest of the word must stay as
    // it was.
    EXPECT_EQ(run(0)[0], 0x5a5a5a5au & ~0x10u);
    EXPECT_EQ((ten[1] >> 12) & 0x3ff, 150u);
    EXPECT_EQ(ten[3] >> 22, 100u);
}

TEST_F(ScaleTest, SideBySideScaleUpDropsTwoPercentEachSide)
{
    set_3d(2, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    info(0, SLR_INPUT_MEM_ACT_WID, 1920);
    info(0, SLR_INPUT_MEM_ACT_LEN, 1080);
    info(0, SLR_INPUT_DISP_WID, 1920);
    info(0, SLR_INPUT_DISP_LEN, 1080);
    const std::string out = captured([] { drvif_scaler_set_scaleup(0); });
    EXPECT_EQ(peek(0xb8029070) & 0x3ff, 20u);
    EXPECT_EQ((peek(0xb8029070) >> 12) & 0x3ff, 20u);
    // The dropped pixels come off the input width on both sides: 1920 - 2 x 20 = 1880.
    EXPECT_EQ((peek(0xb8029028) >> 16) & 0xfff, 1880u);
    EXPECT_NE(out.find("scale up drop pixel 20\n"), std::string::npos) << out;
    EXPECT_EQ(peek(0xb802907c), 0x4b382512u);
    EXPECT_EQ(peek(0xb8029094), 0x4b382512u);
}

TEST_F(ScaleTest, CoefficientSetsKeepTheirSumsAndStatedValues)
{
    for (int s = 0; s < SCALER_UZU_SETS; ++s) {
        const int16_t* c = drvif_scaler_get_uzu_set(s);
        // The sum of a set fixes its gain, so a change to one tap has to be balanced by others in
        // the same set.
        EXPECT_EQ(std::accumulate(c, c + 64, 0), 16384) << "scale-up set " << s;
    }
    const int16_t* linear = drvif_scaler_get_uzu_set(5);
    // The linear set is 32 zeros and then a ramp 16, 48, 80 up to 1008, which also adds up to
    // 16384.
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(linear[i], 0) << i;
        EXPECT_EQ(linear[32 + i], 16 + 32 * i) << i;
    }
    const int16_t* sharp = drvif_scaler_get_uzu_set(0);
    EXPECT_EQ(std::vector<int16_t>(sharp, sharp + 8), (std::vector<int16_t>{4, 3, 2, 0, -2, -6, -10, -14}));
    EXPECT_EQ(*std::min_element(sharp, sharp + 64), -117);
    EXPECT_EQ(std::vector<int16_t>(sharp + 59, sharp + 64), (std::vector<int16_t>{1088, 1109, 1128, 1138, 1145}));
    for (int s = 0; s < SCALER_SD_SETS; ++s) {
        const int16_t* c = drvif_scaler_get_sd_set(s);
        // Half the taps and half the sum of a scale-up set, so the mean tap is 256 in both.
        EXPECT_EQ(std::accumulate(c, c + 32, 0), 8192) << "scale-down set " << s;
    }
    const int16_t* medium = drvif_scaler_get_sd_set(1);
    const std::vector<int16_t> listed = {-2,  0,   1,   2,   5,   9,   15,  22,  32,  45,  60,
                                         77,  98,  122, 149, 179, 211, 245, 281, 318, 356, 394,
                                         431, 468, 502, 533, 561, 586, 606, 620, 630, 636};
    EXPECT_EQ(std::vector<int16_t>(medium, medium + 32), listed);

    EXPECT_EQ(drvif_scaler_set_uzu_h_coef(0, 5), 1);
    // Two taps share a word, so word 16 holds taps 32 and 33 of the linear set, 16 and 48.
    EXPECT_EQ(peek(0xb8029100 + 4 * 16), uint32_t(16 << 16 | 48));
    EXPECT_EQ(drvif_scaler_set_uzu_v_coef(0, 0), 1);
    EXPECT_EQ(peek(0xb8029180), uint32_t(4 << 16 | 3));
    EXPECT_EQ(peek(0xb8029184), uint32_t(2 << 16 | 0));
    EXPECT_EQ(peek(0xb8029188), uint32_t(0xffe << 16 | 0xffa)) << "negative taps in 12 bits";
    // Cleared here so that the empty log proves that a refused set number writes no register at
    // all.
    regs().clear_log();
    EXPECT_EQ(drvif_scaler_set_uzu_h_coef(0, 11), 0);
    EXPECT_EQ(drvif_scaler_set_uzu_v_coef(1, 11), 0);
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(drvif_scaler_set_uzu_h_coef(1, 3), 1);
    EXPECT_EQ(peek(0xb8029250), 0x00102030u);
    EXPECT_EQ(peek(0xb802925c), 0xc0d0e0f0u);
}

TEST_F(ScaleTest, ScaleDownFilterFollowsTheReduction)
{
    struct Case {
        uint32_t in, out;
        int set;
    };
    // The first two cases sit on either side of 2:1: exactly 2 takes set 1, and 66 / 32, just
    // above it, takes set 0. A reduction of 1.5 takes set 2.
    const Case cases[] = {{64, 32, 1}, {66, 32, 0}, {48, 32, 2}, {1920, 720, 0}};
    for (const Case& c : cases) {
        sd(0, c.in, 100, c.out, 100);
        for (int pair = 0; pair < 16; ++pair)
            ASSERT_EQ(peek(0xb8025300 + 4 * pair), sd_word(c.set, pair)) << c.in << "/" << c.out << " pair " << pair;
        sd(1, c.in, 100, c.out, 100);
        // Display 1 selects a set by number and loads no taps: sets 0, 1 and 2 have the codes 1, 2
        // and 0, written to two 2-bit fields. Set 1 gives 2 << 2 | 2 = 10.
        const uint32_t select = uint32_t(c.set + 1) % 3;
        EXPECT_EQ(peek(0xb8025404) & 0xf, select << 2 | select) << c.in << "/" << c.out;
    }
    // A negative second tap keeps the first one intact.
    const int16_t* weak = drvif_scaler_get_sd_set(2);
    // Without a negative second tap in this set the check below would prove nothing.
    ASSERT_LT(weak[1], 0);
    sd(0, 48, 100, 32, 100);
    EXPECT_EQ(peek(0xb8025300) >> 16, uint32_t(uint16_t(weak[0])));
}

TEST_F(ScaleTest, VerticalScaleDownOf1080Lines)
{
    sd(0, 1920, 1080, 1920, 540);
    // 540 output lines take the (in - 1) / (out - 1) form, while 545 below takes the plain ratio.
    // Shifting by 21, adding one and halving rounds to the nearest 2^-20.
    EXPECT_EQ(peek(0xb8025210) & 0xffffff, uint32_t((((1079ull << 21) / 539) + 1) >> 1));
    EXPECT_EQ(peek(0xb8025214) & 0xff, 0xffu);
    sd(0, 1920, 1080, 1920, 545);
    EXPECT_EQ(peek(0xb8025210) & 0xffffff, uint32_t((((1080ull << 21) / 545) + 1) >> 1));
}

TEST_F(ScaleTest, ScaleDownFactorsStayWithinTwoOfTheirRatio)
{
    // The fixed seed makes a failing pair come up again on the next run.
    std::mt19937 rng(29);
    for (int i = 0; i < 400; ++i) {
        // An input of at least 3 keeps the divisor of the next modulo above zero: for 3 the lower
        // bound is 2, the modulo is by 1 and the output is 2. The output is thus at least 2 and
        // below the input.
        const uint32_t in0 = 3 + rng() % 5000;
        // Reductions below 16 keep the factor inside its 24-bit field.
        const uint32_t out0 = std::max(2u, in0 / 15) + rng() % (in0 - std::max(2u, in0 / 15));
        const uint32_t in1 = 3 + rng() % 2100;
        const uint32_t out1 = std::max(2u, in1 / 15) + rng() % (in1 - std::max(2u, in1 / 15));
        sd(0, in0, in1, out0, out1);
        const double h = (double(in0) - 1) / (double(out0) - 1) * 1048576.0;
        // The form with minus one needs both 1080 or more input lines and at most 544 output
        // lines; every other vertical reduction is a plain ratio.
        const bool vMinusOne = !(in1 < 1080 || out1 > 544);
        const double v = (vMinusOne ? (double(in1) - 1) / (double(out1) - 1) : double(in1) / out1) * 1048576.0;
        ASSERT_NEAR(double(peek(0xb802520c) & 0xffffff), h, 2.0) << in0 << "/" << out0;
        ASSERT_NEAR(double(peek(0xb8025210) & 0xffffff), v, 2.0) << in1 << "/" << out1;
        // Display 1 uses the plain ratio in both directions, whatever the size.
        sd(1, in0, in1, out0, out1);
        ASSERT_NEAR(double(peek(0xb8025408) & 0xffffff), double(in0) / out0 * 1048576.0, 2.0);
        ASSERT_NEAR(double(peek(0xb802540c) & 0xffffff), double(in1) / out1 * 1048576.0, 2.0);
    }
}

TEST_F(ScaleTest, DegenerateScaleDownOutputsGiveFactorZero)
{
    std::string out = sd(0, 800, 600, 0, 0);
    EXPECT_EQ(peek(0xb802520c) & 0xffffff, 0u);
    EXPECT_EQ(peek(0xb8025210) & 0xffffff, 0u);
    EXPECT_NE(out.find("output width = 0 !!!"), std::string::npos);
    EXPECT_NE(out.find("output length = 0 !!!"), std::string::npos);
    // 1200 lines are needed here: with 600 the vertical factor would take the plain ratio, and an
    // output of 1 would divide without trouble.
    out = sd(0, 800, 1200, 1, 1);
    EXPECT_EQ(peek(0xb802520c) & 0xffffff, 0u) << "the (in - 1) / (out - 1) form has no divisor";
    EXPECT_EQ(peek(0xb8025210) & 0xffffff, 0u);
}

// The filter step reports a zero width, the factor step a zero width and a
// zero length: the width twice, the length once, on either display.
TEST_F(ScaleTest, ZeroOutputIsReportedByTheStepsThatSeeIt)
{
    for (uint8_t d : {0, 1}) {
        SCOPED_TRACE(int(d));
        // The text holds the output of this one call, so the counts do not add up over the two
        // displays.
        const std::string out = sd(d, 800, 600, 0, 0);
        EXPECT_EQ(count(out, "output width = 0 !!!"), 2u) << out;
        EXPECT_EQ(count(out, "output length = 0 !!!"), 1u) << out;
    }
}

}  // namespace

}  // namespace scaler_scale_test
