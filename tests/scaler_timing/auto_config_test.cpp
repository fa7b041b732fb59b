/*
 * Runs the VGA auto adjust on the simulated board and checks what it leaves behind: the result
 * code, the VGA and screen mode records, the registers and the printed log. The first tests go
 * through the complete run and make it fail at successive points, so that each exit shows which
 * saved values come back. The later ones call the position step and the offset centring directly
 * with tables of cases. All of them work on row 0 of both records, which the base fixture prepares
 * before the ADC offsets are set here.
 */
#include "tests/scaler_timing/auto_fixture.h"

namespace auto_config_test {

namespace {

constexpr uint32_t kGuardReg = 0xb8028000;
constexpr uint32_t kGuardBit = 1u << 20;
constexpr uint32_t kOnlineStatus = 0xb802120c;

class AutoConfigTest : public AutoTest {
protected:
    void SetUp() override
    {
        AutoTest::SetUp();
        // A red offset outside 256..768: the run centres it and gives it back.
        regs().poke(ADC_OFFSET_01, 100u | 600u << 16);
        regs().poke(ADC_OFFSET_2, 700u);
    }
    static uint8_t config(std::string* out = nullptr) { return run([] { return drvif_auto_config(0); }, out); }
    // Red sits in the low half of the first register, green in the high half, blue in the second.
    // Green 600 and blue 700 are in range but are checked too, because one colour out of range
    // centres all three.
    static void expect_offsets_back()
    {
        EXPECT_EQ(regs().peek(ADC_OFFSET_01), 100u | 600u << 16);
        EXPECT_EQ(regs().peek(ADC_OFFSET_2), 700u);
    }
    static void expect_guard_on() { EXPECT_NE(regs().peek(kGuardReg) & kGuardBit, 0u); }
};

TEST_F(AutoConfigTest, FindsClockPhaseAndPosition)
{
    regs().clear_log();
    EXPECT_EQ(config(), 0);
    for (const ModeCurrInfo* m : {&vgaModes_[0], &screenModes_[0]}) {
        // The source has 808 pixels per line against 800 in the table, and 128 stands for the
        // table clock, so 128 + 8 = 136. Phase 37 is the source's 74 of 128 steps, halved.
        EXPECT_EQ(m->adcClock, 136);
        EXPECT_EQ(m->adcPhase, 37);
        EXPECT_EQ(m->adjusted, 1);
        EXPECT_EQ(m->hPosition, 128);
        EXPECT_EQ(m->vPosition, 128);
        EXPECT_EQ(m->hStart, 144);
    }
    EXPECT_EQ(ucAutoAdjustStatus & AUTO_ADJUST_RUNNING, 0);
    expect_guard_on();
    expect_offsets_back();
    ASSERT_FALSE(regs().writes_of(kOnlineStatus).empty());
    EXPECT_EQ(regs().writes_of(kOnlineStatus).back().value & 0xffu, 27u);
    EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_STA), 144u);
    // The register takes the H start less 50: 144 - 50 = 94.
    EXPECT_EQ((regs().peek(0xb8022218) >> 16) & 0x1fffu, 94u);
}

TEST_F(AutoConfigTest, MissLockAfterTheClockStep)
{
    // These values differ from what a good run finds (136, 37, 128, 128), so the checks can tell a
    // restored record from a measured one. Only the VGA record is set; the screen record must
    // receive the same values from the run.
    vgaModes_[0].adcClock = 130;
    vgaModes_[0].adcPhase = 20;
    vgaModes_[0].hPosition = 126;
    vgaModes_[0].vPosition = 131;
    fe().set_miss_lock(true);
    std::string out;
    EXPECT_EQ(config(&out), 252);
    EXPECT_NE(out.find("ADC miss lock error"), std::string::npos);
    EXPECT_EQ(vgaModes_[0].adcClock, 130);
    EXPECT_EQ(vgaModes_[0].adcPhase, 20);
    EXPECT_EQ(vgaModes_[0].hPosition, 126);
    EXPECT_EQ(vgaModes_[0].vPosition, 131);
    EXPECT_EQ(screenModes_[0].adcClock, 130);
    EXPECT_EQ(screenModes_[0].vPosition, 131);
    EXPECT_EQ(vgaModes_[0].adjusted, 0);
    EXPECT_EQ(ucAutoAdjustStatus & AUTO_ADJUST_RUNNING, 0);
    expect_guard_on();
    expect_offsets_back();
}

TEST_F(AutoConfigTest, PreCheckAQuarterOfTheWidthAway)
{
    // The first pixel measures 142; a quarter of 640 is 160.
    uint8_t colour = 9;
    // The limit is inclusive: 302 - 142 = 160 still passes, while 303 below is one pixel too far
    // and ends the run with 255.
    info(0, SLR_INPUT_ORG_IPH_ACT_STA, 142 + 160);
    EXPECT_EQ(run([&] { return drvif_auto_selectcolor(&colour); }), 0);
    EXPECT_EQ(colour, 0);
    info(0, SLR_INPUT_ORG_IPH_ACT_STA, 142 + 161);
    std::string out;
    regs().poke(kGuardReg, kGuardBit);
    EXPECT_EQ(config(&out), 255);
    // An empty picture also returns 255, but logs an error result. Its absence shows that the
    // measurement worked and the comparison refused the picture.
    EXPECT_EQ(out.find("Error result"), std::string::npos);
    EXPECT_EQ(vgaModes_[0].adjusted, 0);
    expect_offsets_back();
    expect_guard_on();
}

TEST_F(AutoConfigTest, PreCheckOfAnEmptyPicture)
{
    fe().set_empty_edges(true);
    std::string out;
    EXPECT_EQ(config(&out), 255);
    EXPECT_NE(out.find("drvif_auto_measurepositionv Error result = ff"), std::string::npos);
    expect_offsets_back();
}

TEST_F(AutoConfigTest, FailedClockThenGoodPosition)
{
    // W of 700 against a sampled 634: the coarse loop gives up; the saved
    // clock comes back and the position step still runs.
    vgaModes_[0].adcClock = 130;
    screenModes_[0].adcClock = 130;
    info(0, SLR_INPUT_ORG_IPH_ACT_WID, 700);
    std::string out;
    EXPECT_EQ(config(&out), 0);
    EXPECT_NE(out.find("drvif_auto_clockdo_FAIL"), std::string::npos);
    // A failed clock step skips the phase step.
    EXPECT_EQ(out.find("drvif_auto_phasedo**"), std::string::npos);
    EXPECT_EQ(vgaModes_[0].adcClock, 130);
    EXPECT_EQ(screenModes_[0].adcClock, 130);
    // Clock byte 130 is 2 above the table clock, so the line has 802 pixels and the divider holds
    // one less.
    EXPECT_EQ(regs().peek(kAdcDivider) & 0xfffu, 801u);
    EXPECT_EQ(vgaModes_[0].adjusted, 1);
}

TEST_F(AutoConfigTest, FailedPositionRestoresEverything)
{
    vgaModes_[0].vPosition = 131;
    vgaModes_[0].adcPhase = 20;
    // The second V-edge measure (the position step's, after the
    // pre-check's) finds no picture.
    int vMeasures = 0;
    regs().on_write(AUTO_V_BOUNDARY, [&vMeasures](uint32_t, uint32_t, uint32_t value) {
        if (value == (2u << 16 | 525u) && ++vMeasures == 2)
            sim::analog_frontend().set_empty_edges(true);
        return value;
    });
    std::string out;
    EXPECT_EQ(config(&out), 255);
    // The hook refers to the local counter, so it must go before the test returns.
    regs().clear_hook(AUTO_V_BOUNDARY);
    EXPECT_NE(out.find("drvif_auto_positiondo_FAIL"), std::string::npos);
    for (const ModeCurrInfo* m : {&vgaModes_[0], &screenModes_[0]}) {
        EXPECT_EQ(m->adcClock, 128);
        EXPECT_EQ(m->adcPhase, 20);
        EXPECT_EQ(m->vPosition, 131);
        EXPECT_EQ(m->adjusted, 0);
    }
    // The saved clock is programmed again.
    EXPECT_EQ(regs().peek(kAdcDivider) & 0xfffu, 799u);
    EXPECT_EQ(ucAutoAdjustStatus & AUTO_ADJUST_RUNNING, 0);
    expect_guard_on();
    expect_offsets_back();
}

TEST_F(AutoConfigTest, PositionFromTheMeasuredEdges)
{
    struct Case {
        uint16_t vs;  // first line of the source's picture
        uint8_t fs, dly, vPos;
    };
    // Table V start 35, margins 108..148: vs up to 35 + 20 + 20 is kept,
    // one more clamps; a free-running display loses min(delay, 50).
    const Case cases[] = {{35, 1, 70, 128}, {40, 1, 0, 133}, {75, 1, 0, 168}, {76, 1, 0, 148},
                          {14, 1, 0, 108},  {35, 0, 70, 78}, {35, 0, 7, 121}};
    for (const Case& c : cases) {
        sim::InputTiming t = fe().input();
        t.v_start = c.vs;
        fe().set_input(t);
        info(0, SLR_INPUT_FRAMESYNC, c.fs);
        Scaler_SetIVS2DVSDelay(c.dly);
        EXPECT_EQ(run([] { return drvif_auto_positiondo(0, 0); }), 0) << c.vs;
        EXPECT_EQ(vgaModes_[0].vPosition, c.vPos) << c.vs << " " << int(c.fs);
        // The V position setter keeps the screen record inside the margins.
        EXPECT_EQ(screenModes_[0].vPosition, std::min<uint8_t>(148, std::max<uint8_t>(108, c.vPos)));
    }
}

TEST_F(AutoConfigTest, HStartCorrection)
{
    struct Case {
        uint16_t ihs;
        uint8_t hPos;
        uint16_t hs;
    };
    // First pixel 142 at the table clock; d1 = |IHS delay - 50|, d2 =
    // |H position - 128|; a correction below 0 stops at 0.
    const Case cases[] = {{50, 128, 142}, {60, 118, 142}, {60, 128, 132}, {50, 131, 139}, {400, 128, 0}};
    // The start moves left by the difference between d1 and d2, whichever is larger: 60 with 118
    // gives 10 and 10, which cancel, and 50 with 131 gives 0 and 3, so 142 becomes 139. A delay of
    // 400 asks for 350 and stops at 0.
    for (const Case& c : cases) {
        regs().poke(kIhsDelayMain, uint32_t(c.ihs) << 16);
        screenModes_[0].hPosition = c.hPos;
        EXPECT_EQ(run([] { return drvif_auto_positiondo(0, 0); }), 0);
        EXPECT_EQ(vgaModes_[0].hStart, c.hs) << c.ihs << " " << int(c.hPos);
        EXPECT_EQ(screenModes_[0].hStart, c.hs);
        EXPECT_EQ((regs().peek(0xb8022218) >> 16) & 0x1fffu, c.hs > 50 ? c.hs - 50u : 0u);
    }
}

TEST_F(AutoConfigTest, OffsetCentring)
{
    struct Case {
        uint16_t r, g, b;
        bool centred;
    };
    const Case cases[] = {{256, 768, 512, false}, {255, 512, 512, true}, {512, 769, 512, true},
                          {512, 512, 255, true},  {768, 256, 768, false}};
    for (const Case& c : cases) {
        const uint32_t w01 = 0xfc00fc00u | c.r | uint32_t(c.g) << 16, w2 = 0x1230000u | c.b;
        regs().poke(ADC_OFFSET_01, w01);
        regs().poke(ADC_OFFSET_2, w2);
        drvif_auto_center_adc_offset(1);
        if (c.centred) {
            EXPECT_EQ(regs().peek(ADC_OFFSET_01), 0xfc00fc00u | 512u | 512u << 16) << c.r;
            EXPECT_EQ(regs().peek(ADC_OFFSET_2), 0x1230000u | 512u);
        } else {
            EXPECT_EQ(regs().peek(ADC_OFFSET_01), w01) << c.r;
        }
        // Zeroing the register shows whether the second call writes it. After a centring the old
        // word returns with its upper bits; otherwise the 0 stays. The last row follows centred
        // ones, so it also shows that an earlier saved word is not written again.
        regs().poke(ADC_OFFSET_01, 0);
        drvif_auto_center_adc_offset(0);
        EXPECT_EQ(regs().peek(ADC_OFFSET_01), c.centred ? w01 : 0u);
        EXPECT_EQ(regs().peek(ADC_OFFSET_2), w2);
    }
}

TEST_F(AutoConfigTest, RecordsOutsideTheTablesAreNotTouched)
{
    info(0, SLR_INPUT_MODE_TABLE_INDEX, 5);  // the VGA table has one row
    EXPECT_EQ(config(), 255);
    EXPECT_EQ(run(+[] { return drvif_auto_clockdo(0, 0); }), 255);
    EXPECT_EQ(run(+[] { return drvif_auto_phasedo(0, 0); }), 255);
    EXPECT_EQ(run(+[] { return drvif_auto_positiondo(0, 0); }), 255);
    expect_offsets_back();
    EXPECT_EQ(drvif_auto_regTable(1, nullptr), 0);
    EXPECT_EQ(drvif_auto_regTable(7, &vgaColour_), 1);
}

}  // namespace

}  // namespace auto_config_test
