// Scale-up factors and the non-linear curve, scale-up peaking, the filter
// mode and the unsharp mask.
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_scaleup.h"
#include "tests/common/first_state.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_scaleup_test {

namespace {

constexpr uint32_t kPeak = 0xb802902c, kPeak2 = 0xb8029030;

// Application tables, registered for the life of the process.
UzuPeakingRow g_uzu[5];
Ch2PeakingRow g_ch2[SHARPNESS_SOURCE_ROWS];

using ScaleUpTest = ColourTest;

// Marks an expected step value that a case leaves unchecked.
constexpr uint32_t kAny = ~0u;

// One scaling job with its expected register image: input width and lines, output width and lines,
// then the values compared with hFactor, the two segment fields, the centre and the two steps.
struct NonlinearCase {
    uint32_t iw, il, ow, ol;
    uint8_t nonlinear;
    uint32_t h, c, v, step2, step1;
};

// Without the curve the factor is input over output in units of 2^20: 720 / 1920 gives 393216.
// With it the line splits into four equal outer segments and a centre that add up to the output
// width: 4 * 384 + 384 = 1920, or 4 * 320 + 640 for 1280 input. When the curve is not used the
// segments are 0 and the centre is the full width.
TEST_F(ScaleUpTest, FactorsAndTheFiveSegmentCurve)
{
    const NonlinearCase cases[] = {
        {720, 576, 1920, 1080, 1, 314404, 384, 384, 205, 102},
        {720, 576, 1920, 1080, 0, 393216, 0, 1920, 0, 0},
        {1280, 720, 1920, 1080, 1, 610703, 320, 640, 254, 127},
        {300, 240, 1920, 1080, 1, 130876, 384, 384, kAny, kAny},
        {1920, 1080, 1920, 1080, 1, 0xFFFFFF, 0, 1920, 0, 0},
        {2400, 1080, 3840, 2160, 0, 655360, 0, 3840, 0, 0},  // past 2048 the shift needs 64 bits
        {2, 2, 4, 4, 1, 524288, 0, 4, 0, 0},                 // too narrow for five segments
    };
    for (const NonlinearCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iw << "x" << c.il << " -> " << c.ow << "x" << c.ol << " nl "
                                        << int(c.nonlinear));
        // The pokes give the driver known bits to preserve. The size register, for instance, must
        // keep 0xF000F800 around its two fields.
        regs().poke(0xb8029024, 0xFFFF1234);
        regs().poke(0xb8029010, 0xFFFFFFFF);
        regs().poke(0xb8029028, 0xF000F800);
        drvif_scaleup_set_nonlinear(0, {c.iw, c.il}, {c.ow, c.ol}, c.nonlinear);
        const ScaleUpRegImage& img = scaleup_reg_image;
        EXPECT_EQ(img.hFactor, c.h);
        EXPECT_EQ(img.segment & 0x7ff, c.c);
        EXPECT_EQ(img.segmentCopy & 0x7ff, c.c);
        EXPECT_EQ(img.centre & 0xfff, c.v & 0xfff);
        if (c.step2 != kAny) {
            EXPECT_EQ(img.step2, 0xFFFFE000u | c.step2);
            EXPECT_EQ(img.step1 & 0x1fff, c.step1);
        }
        EXPECT_EQ(img.inputSize, 0xF000F800u | (c.iw & 0xfff) << 16 | (c.il & 0x7ff));
        // This case enlarges in neither direction, so the phases must stay exactly as poked.
        if (c.iw >= c.ow) {
            EXPECT_EQ(img.phases, 0xFFFF1234u);
        }
    }
    drvif_scaleup_set_nonlinear(0, {720, 576}, {1920, 1080}, 1);
    // 576 / 1080 * 2^20 is about 559240.5 and comes out as 559241, so the factor is not simply cut
    // off.
    EXPECT_EQ(scaleup_reg_image.vFactor, 559241u);
    EXPECT_EQ(scaleup_reg_image.phases & 0xffff, 0xAEC3u);
    drvif_scaleup_set_nonlinear(0, {720, 1080}, {1920, 1080}, 1);
    EXPECT_EQ(scaleup_reg_image.vFactor, 0xFFFFFFu);
    // Only the width is scaled here, so the horizontal phase 0xAE is new while the low byte 0x34
    // comes from the register. It is still the value poked in the loop, which shows that the call
    // before filled the image without writing its own 0xC3 to the register.
    EXPECT_EQ(scaleup_reg_image.phases, 0xFFFFAE34u);  // the vertical phase as read

    const ScaleUpRegImage before = scaleup_reg_image;
    drvif_scaleup_set_nonlinear(1, {100, 100}, {200, 200}, 1);
    EXPECT_EQ(std::memcmp(&before, &scaleup_reg_image, sizeof before), 0);
}

// Level 0 clears the enable in bit 16 but still writes the remaining fields. Higher levels need
// the application rows: 12 is limited to 10 and takes the last row, whose first value is 20 + 4 =
// 24.
TEST_F(ScaleUpTest, PeakingLevelsAndTheApplicationRows)
{
    regs().poke(kPeak, 0xFFFE0000);
    regs().poke(kPeak2, 0xFF000000);
    drvif_scaler_set_uzu_peaking(0, 3);
    EXPECT_EQ(reg(kPeak), 0xFFFE0000u | 0x10408u);
    EXPECT_EQ(reg(kPeak2), 0xFF000000u | 0x35533u);
    drvif_scaler_set_uzu_peaking(0, 0);
    EXPECT_EQ(reg(kPeak), 0xFFFE0000u | 0x0408u);
    EXPECT_EQ(reg(kPeak2), 0xFF000000u | 0x5500u);

    for (uint8_t i = 0; i < 5; ++i)
        g_uzu[i] = UzuPeakingRow{{uint8_t(20 + i), 10, 0x1f, 2, 4, 6}};
    ASSERT_EQ(Scaler_RegTable(50, g_uzu), 1);
    drvif_scaler_set_uzu_peaking(0, 12);  // as 10
    EXPECT_EQ(reg(kPeak) & 0x1ffff, 0x10000u | 24u << 8 | 10u);
    // 4 * (10 - 24) / 4 = -14, low 8 bits.
    EXPECT_EQ(reg(kPeak2) & 0xffffff, 0xF2u << 16 | 0xFu << 12 | 2u << 8 | 4u << 4 | 6u);
}

TEST_F(ScaleUpTest, PeakingLevelsSixAndAboveWriteNothingWithoutTheApplicationRows)
{
    // A registered table stays registered: once a test has registered it,
    // this runs in a fresh copy of the program.
    RUN_ALONE_UNLESS(drvif_color_get_uzu_peaking_table() == nullptr);
    regs().clear_log();
    for (uint8_t level = 6; level <= 12; ++level)
        drvif_scaler_set_uzu_peaking(0, level);
    EXPECT_TRUE(written_registers().empty());
    // Levels 0-5 need no table.
    drvif_scaler_set_uzu_peaking(0, 5);
    EXPECT_FALSE(written_registers().empty());
}

// For display 1 the request is passed to the channel 2 input, where level 10 is reported as 40.
// The main peaking register must not be touched on the way.
TEST_F(ScaleUpTest, SubDisplayPeakingGoesToTheChannel2Input)
{
    for (Ch2PeakingRow& r : g_ch2)
        r = Ch2PeakingRow{};
    ASSERT_EQ(Scaler_RegTable(49, g_ch2), 1);
    main_source(_SRC_VGA);
    set_source(1, _SRC_VGA);
    regs().clear_log();
    const std::string out = captured([] { drvif_scaler_set_uzu_peaking(1, 10); });
    EXPECT_NE(out.find("ch2 input peaking level = 40\n"), std::string::npos) << out;
    EXPECT_TRUE(writes(kPeak).empty());
}

// Each row lists the expected fields: three in the first register at bits 25, 21 and 17, the
// fourth in the second at bit 26. Modes past 7 share the last row.
TEST_F(ScaleUpTest, FilterModes)
{
    const uint32_t rows[8][4] = {{8, 15, 15, 15}, {2, 2, 15, 15}, {2, 15, 2, 15}, {4, 0, 0, 15},
                                 {4, 1, 1, 14}, {8, 1, 1, 13}, {2, 15, 0, 0}, {8, 15, 15, 15}};
    for (uint8_t mode = 0; mode < 10; ++mode) {
        const uint32_t* f = rows[std::min<uint8_t>(mode, 7)];
        // These start values have zeros in the fields and ones elsewhere, so the check catches
        // damage to neighbouring bits as well as a wrong field.
        regs().poke(kPeak, 0xC001FFFF);
        regs().poke(kPeak2, 0xC3FFFFFF);
        drvif_color_set_picture_item13(0, mode);
        EXPECT_EQ(reg(kPeak), 0xC001FFFFu | f[0] << 25 | f[1] << 21 | f[2] << 17) << int(mode);
        EXPECT_EQ(reg(kPeak2), 0xC3FFFFFFu | f[3] << 26) << int(mode);
    }
    regs().clear_log();
    drvif_color_set_picture_item13(1, 3);
    EXPECT_TRUE(written_registers().empty());
}

// The three values take different paths. 60 switches the function on and keeps the poked top five
// bits of 0xb8029080, 0 turns it off again through bit 20 of 0xb80290a0, and 100 replaces whole
// words, including those five bits.
TEST_F(ScaleUpTest, UnsharpMask)
{
    regs().poke(0xb8029080, 0xF8000000);
    // Starts at 3 so that the 0 expected after value 60 proves a write. Value 100 has to bring the
    // 3 back.
    regs().poke(0xb8029090, 0x3);
    const std::string out = captured([] { drvif_color_set_unsharp_mask(60); });
    EXPECT_EQ(out, "UNSHARP_mask = 60");
    EXPECT_EQ(reg(0xb8029080), 0xF8000000u | 7u << 24 | 255u << 16 | 4u << 8 | 0u);
    EXPECT_EQ(reg(0xb8029084) & 0xffff, 30u << 8 | 25u);
    EXPECT_EQ(reg(0xb8029088), 0xDCC8B4A0u);
    EXPECT_EQ(reg(0xb802909c), 0x02040404u);
    EXPECT_EQ(reg(0xb80290a0), 1u << 20);
    EXPECT_EQ(reg(0xb8029090), 0u);
    quiet([] { drvif_color_set_unsharp_mask(0); });
    EXPECT_EQ(reg(0xb8029080) & 0x070000ff, 16u);
    EXPECT_EQ(reg(0xb80290a0), 0u);
    quiet([] { drvif_color_set_unsharp_mask(100); });
    EXPECT_EQ(reg(0xb8029080), 0x07FF0E36u);
    EXPECT_EQ(reg(0xb80290a0), 0x41375939u);
    EXPECT_EQ(reg(0xb8029090), 3u);
    EXPECT_EQ(reg(0xb8029088), 0x70605040u);
}

}  // namespace

}  // namespace pq_scaleup_test
