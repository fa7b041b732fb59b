/*
 * Checks how a depth, a step count or a table entry turns into register values that move the left
 * and right views apart. The tests set the capture and display window, call one shift function and
 * compare the packed register words, seeding neighbouring fields to see that they survive. Where a
 * call has to be refused, the register log is cleared first and its writes are counted, so that
 * even a write of an unchanged value would show. Depth and strength are set through separate calls
 * and are put back after each test.
 */
#include <cmath>

#include "scaler/display/scaler_2dcvt3d.h"
#include "tests/scaler_display/scaler_2dcvt3d_fixture.h"

namespace scaler_2dcvt3d_shift_test {

namespace {

constexpr uint32_t kLeftH = 0xb8022218;
constexpr uint32_t kMainV = 0xb802221c;
constexpr uint32_t kRightH = 0xb80222a0;
constexpr uint32_t kRightV = 0xb80222a4;
constexpr uint32_t kVgip2H = 0xb802224c;
constexpr uint32_t kShiftCtrl = 0xb8022294;
constexpr uint32_t kHwShift = 0xb8022298;
constexpr uint32_t kStatus = 0xb8022214;
constexpr uint32_t kScaleDown = 0xb8025204;

// The horizontal start sits in bits 28:16 of a window word; the low half holds the width, such as
// 0x780 for 1920.
uint32_t h_start(uint32_t word) { return (word >> 16) & 0x1fff; }

class Cvt3DShiftTest : public Cvt3DTest {
protected:
    void TearDown() override
    {
        // These settings are put back here because the reset in Cvt3DTest does not call their
        // setters, and a test that changes them would otherwise influence the next one.
        Scaler_Set2DCvt3D_DepthValue(-8);
        Scaler_Set2DCvt3D_StrengthValue(0);
        Cvt3DTest::TearDown();
    }
    static void window(uint16_t iw, uint16_t ih, uint16_t dw, uint16_t dh, uint16_t sta = 100)
    {
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_WID, iw);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPV_ACT_LEN, ih);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_WID, dw);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN, dh);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_STA, sta);
    }
    static size_t writes()
    {
        size_t n = 0;
        // The log also holds accesses of other kinds, so just the writes are counted.
        for (const sim::RegAccess& a : regs().log())
            n += a.kind == sim::RegAccess::Write ? 1 : 0;
        return n;
    }
};

// Negative depths count double with the switch on and single with it off: -15 gives -30 or -15.
// Positive ones are weaker, 15 giving 24 or 12. The result is then scaled by capture width over
// display width and loses its fraction: -30 * 720 / 1920 = -11.25 becomes -11.
TEST_F(Cvt3DShiftTest, DepthBecomesAnOffsetScaledToTheDisplay)
{
    struct Case {
        uint8_t on;
        int8_t depth;
        uint16_t iw, dw;
        int8_t shift;
    };
    const Case cases[] = {
        {1, -15, 1920, 1920, -30}, {1, -15, 720, 1920, -11}, {1, 15, 1920, 1920, 24},
        {0, 15, 1920, 1920, 12},   {0, -15, 1920, 1920, -15}, {1, -1, 1920, 1920, -2},
        {1, 7, 1920, 960, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.on) << " " << int(c.depth) << " " << c.iw << "/" << c.dw);
        state().userEnable = c.on;
        window(c.iw, 1080, c.dw, 1080);
        EXPECT_EQ(scaler_2Dcvt3D_depth_to_shift(c.depth), c.shift);
    }
    // The display width is the divisor of that scaling, so 0 has to be caught and gives a shift of
    // 0.
    window(1920, 1080, 0, 1080);
    const std::string out = captured([] { EXPECT_EQ(scaler_2Dcvt3D_depth_to_shift(-15), 0); });
    EXPECT_FALSE(out.empty()) << "a zero display width is reported";
}

TEST_F(Cvt3DShiftTest, DepthIsClampedAndMovesBothEyes)
{
    state().userEnable = 1;
    window(1920, 1080, 1920, 1080, 100);
    regs().poke(kLeftH, 0x00000780);
    const std::pair<int8_t, int8_t> same[] = {{20, 15}, {-20, -15}};
    for (const auto& [asked, clamped] : same) {
        SCOPED_TRACE(int(asked));
        // The limit value goes first as the reference, then the value beyond it has to give the
        // same words. The init-captures are needed because C++17 does not let a lambda capture a
        // structured binding by its plain name.
        quiet([clamped = clamped] { scaler_2Dcvt3D_set_depth(Scaler_GetCurDispInfo(), clamped); });
        const uint32_t left = regs().peek(kLeftH), right = regs().peek(kRightH);
        quiet([asked = asked] { scaler_2Dcvt3D_set_depth(Scaler_GetCurDispInfo(), asked); });
        EXPECT_EQ(regs().peek(kLeftH), left);
        EXPECT_EQ(regs().peek(kRightH), right);
    }
    // Depth 15 is a shift of 24, giving 100 - 24 = 76 on the left and 100 + 24 = 124 on the right.
    // The shift starts from the capture start of 100 and not from the register, so the earlier
    // calls do not add up.
    quiet([] { scaler_2Dcvt3D_set_depth(Scaler_GetCurDispInfo(), 15); });
    EXPECT_EQ(regs().peek(kLeftH), (76u << 16) | 0x780);
    EXPECT_EQ(regs().peek(kRightH), (124u << 16) | 0x780) << "the right view takes the left width";
}

// The left start rounds down and the right one up, 77 to 76 and 125 to 126, so evening them out
// never narrows the distance between the views.
TEST_F(Cvt3DShiftTest, OddStartsOf422InputAreMadeEvenAwayFromEachOther)
{
    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_422, 1);
    quiet([] {
        scaler_2Dcvt3D_set_hActStaL(77);
        scaler_2Dcvt3D_set_hActStaR(125);
    });
    EXPECT_EQ(h_start(regs().peek(kLeftH)), 76u);
    EXPECT_EQ(h_start(regs().peek(kRightH)), 126u);

    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_422, 0);
    const std::string out = captured([] { scaler_2Dcvt3D_set_hActStaL(77); });
    EXPECT_EQ(h_start(regs().peek(kLeftH)), 77u);
    // The printed word carries the start in its upper half: 0x4d is 77.
    EXPECT_EQ(out, "[2D3D] hactSta_L = 77,4d0000\n");
}

TEST_F(Cvt3DShiftTest, PixelShiftCount)
{
    window(1920, 1080, 1920, 1080);
    state().userEnable = 1;
    state().vgip2CurState = 2;
    regs().poke(kStatus, 0x03000000);
    regs().poke(0xb8025408, 0x100000);
    // The count is step * 4096 / capture length without its fraction: 10 * 4096 / 1080 = 37.9
    // gives 37. It goes into bits 31:24, with bit 0 as the shift's enable.
    quiet([] { scaler_2Dcvt3D_set_pixelShiftStep(10); });
    EXPECT_EQ(regs().peek(kShiftCtrl), (37u << 24) | 1);
    // The assertion ends the test on an empty list, since back() on an empty vector is undefined.
    ASSERT_FALSE(regs().writes_of(kStatus).empty());
    EXPECT_EQ(regs().writes_of(kStatus).back().value, 0x00030000u) << "flags written 0, bits 16 and 17 set";
    EXPECT_EQ(regs().peek(kScaleDown) & 1, 1u);

    quiet([] { scaler_2Dcvt3D_set_pixelShiftStep(0); });
    EXPECT_EQ(regs().peek(kShiftCtrl), 0u) << "count 0 and the shift off";
    EXPECT_EQ(regs().peek(kScaleDown) & 1, 0u);

    // A count above 255 is reported and goes on with its low byte.
    window(1920, 100, 1920, 1080);
    std::string out = captured([] { scaler_2Dcvt3D_set_pixelShiftStep(30); });
    EXPECT_TRUE(contains(out, "ERR: actwid/len/dispWid[1920/100/1920], count=step[30=1228]\n")) << out;
    // 30 * 4096 / 100 gives 1228, of which the 8-bit field keeps 204.
    EXPECT_EQ(regs().peek(kShiftCtrl) >> 24, 1228u & 0xff);

    // Without a capture length or display width nothing is written.
    for (uint16_t l : {uint16_t(0), uint16_t(1080)}) {
        // The first pass has capture length 0 and the second has display width 0, so each refusal
        // is tested with the other value valid.
        window(1920, l, l == 0 ? 1920 : 0, 1080);
        regs().clear_log();
        out = captured([] { scaler_2Dcvt3D_set_pixelShiftStep(10); });
        EXPECT_EQ(writes(), 0u);
        EXPECT_FALSE(out.empty());
    }
}

TEST_F(Cvt3DShiftTest, ShiftStepOfTheHardwareEngine)
{
    window(1920, 1080, 1920, 1080, 100);
    regs().poke(kMainV, 0x00150438);
    Scaler_Set2DCvt3D_DepthValue(0);
    Scaler_Set2DCvt3D_StrengthValue(30);

    regs().clear_log();
    EXPECT_EQ(captured([] { Setting_Shift_Step(); }), "") << "off at start-up";
    EXPECT_EQ(writes(), 0u);

    scaler_2Dcvt3D_set_shiftStepEnable(1);
    const std::string out = captured([] { Setting_Shift_Step(); });
    EXPECT_TRUE(contains(out, "Setting_Shift_Step(Shift_Step)=361(113.000000)")) << out;
    // The field holds 8 bits, so 361 - 256 = 105 remains.
    EXPECT_EQ(regs().peek(kShiftCtrl) >> 24, 105u) << "361 in 8 bits";
    EXPECT_EQ(regs().peek(kHwShift) >> 30, 1u);
    // This field is 6 bits wide and leaves 22 of the 86; the two bits above it are checked on
    // their own.
    EXPECT_EQ((regs().peek(kHwShift) >> 24) & 0x3f, 86u & 0x3f);
    EXPECT_EQ(regs().peek(kRightV), 0x00150438u);
    // Strength moves the left start up and the right one down, the opposite of a positive depth in
    // scaler_2Dcvt3D_set_depth.
    EXPECT_GT(h_start(regs().peek(kLeftH)), 100u);
    EXPECT_LT(h_start(regs().peek(kRightH)), 100u);

    // Strength 0: no step, no gain and both starts at the middle.
    Scaler_Set2DCvt3D_StrengthValue(0);
    quiet([] { Setting_Shift_Step(); });
    // The expected middle repeats the mix of float and double steps, because the register takes
    // the whole part: a rounding error just below 100 would read as 99.
    const float h = float(double(1080.0f * 113.0f / 4096) + 0.5);
    const float mid = (float(100 + double(h) / 2) + float(100 - double(h) / 2)) / 2;
    EXPECT_EQ(regs().peek(kShiftCtrl) >> 24, 0u);
    EXPECT_EQ(regs().peek(kHwShift) >> 30, 0u);
    EXPECT_EQ(h_start(regs().peek(kLeftH)), uint32_t(int32_t(mid)));
    EXPECT_EQ(h_start(regs().peek(kRightH)), uint32_t(int32_t(mid)));

    // Without a display window nothing is written.
    window(1920, 1080, 1920, 0);
    regs().clear_log();
    EXPECT_FALSE(captured([] { Setting_Shift_Step(); }).empty());
    EXPECT_EQ(writes(), 0u);
}

// The two arguments together select a count and two starts. The seeds show that bit 0 of the
// control word and the width halves of both window words survive.
TEST_F(Cvt3DShiftTest, ShiftByTable)
{
    regs().poke(kShiftCtrl, 0x1);
    regs().poke(kVgip2H, 0x780);
    regs().poke(kLeftH, 0x780);
    quiet([] { scaler_2Dcvt3D_set_shiftByTable(2, 6); });
    EXPECT_EQ(regs().peek(kShiftCtrl), (64u << 24) | 1);
    EXPECT_EQ(regs().peek(kVgip2H), (8u << 16) | 0x780);
    EXPECT_EQ(regs().peek(kLeftH), (17u << 16) | 0x780);
    quiet([] { scaler_2Dcvt3D_set_shiftByTable(-4, 8); });
    EXPECT_EQ(regs().peek(kShiftCtrl) >> 24, 5u);
    EXPECT_EQ(h_start(regs().peek(kVgip2H)), 2u);
    EXPECT_EQ(h_start(regs().peek(kLeftH)), 2u);

    // Each pair has one argument out of range and 0 for the other. As 8 is accepted above, 9 is
    // the first value past the end of the second argument.
    for (const auto& [d, s] : {std::pair{6, 0}, std::pair{0, 9}, std::pair{-6, 0}, std::pair{0, -1}}) {
        regs().clear_log();
        scaler_2Dcvt3D_set_shiftByTable(d, s);
        EXPECT_EQ(writes(), 0u) << d << "/" << s;
    }
}

TEST_F(Cvt3DShiftTest, EngineFieldsAreMaskedToTheirWidth)
{
    regs().poke(kHwShift, 0);
    scaler_2Dcvt3D_set_hwShiftGain(0x7f);
    // Two bits are kept here, so 7 fills bits 31:30 without touching the 6-bit gain below them.
    scaler_2Dcvt3D_set_hwShiftCgain(7);
    scaler_2Dcvt3D_set_hwShiftField8(0x1f);
    EXPECT_EQ(regs().peek(kHwShift), 0xff000f00u);
    // 0x16 and 0x11 have a bit above their fields; it has to be dropped, or it would spill into
    // the neighbouring field.
    scaler_2Dcvt3D_set_hwShiftParams(1, 0x16, 4, 0x11);
    uint8_t bit2 = 0, f20 = 0, f16 = 0, f12 = 0;
    scaler_2Dcvt3D_get_hwShiftParams(&bit2, &f20, &f16, &f12);
    EXPECT_EQ(bit2, 1);
    EXPECT_EQ(f20, 6);
    EXPECT_EQ(f16, 4);
    EXPECT_EQ(f12, 1);
    // Bit 12 of 0x1234 does not fit the length field and is dropped.
    scaler_2Dcvt3D_set_rVActLen(0x1234);
    EXPECT_EQ(scaler_2Dcvt3D_get_rVActLen(), 0x234u);
}

}  // namespace

}  // namespace scaler_2dcvt3d_shift_test
