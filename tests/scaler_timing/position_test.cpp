/*
 * Checks how the user's stored picture position and clock bytes turn into register values on the
 * simulated board. Each test sets a user record and input fields, runs a SyncProc setter inside
 * captured(), then reads back the delay register, the write log or the stored field. A byte of 128
 * is the neutral centre, so the setters work with its distance from 128.
 */
#include "tests/scaler_timing/timing_fixture.h"

namespace position_test {

namespace {

constexpr uint32_t kIvsDelay = 0xb8022220;  // bits 11:0
constexpr uint32_t kVWindow = 0xb802221c;

class PositionTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        use_source(_SRC_VGA);
        // One VGA row only, which makes mode index 0 the sole valid index in these tests.
        use_tables({mode_row(10, 315, 600)});
    }
    static uint32_t ivs_delay() { return regs().peek(kIvsDelay) & 0xfff; }
};

TEST_F(PositionTest, VPositionIsClampedIntoTheMarginsAndStored)
{
    screenModes_[0].vPosition = 120;
    Scaler_SetCaptureMargin(3, 124);
    Scaler_SetCaptureMargin(2, 132);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    Scaler_SetAppliedIVS2DVSDelay(20);
    captured([] { SyncProc_SetVPosition(0); });
    // The lower margin wins over the requested 120, and the clamped value replaces the stored one.
    EXPECT_EQ(screenModes_[0].vPosition, 124);
    EXPECT_EQ(ivs_delay(), 24u);  // 20 - (-4)
    // With DI the frame-sync delay is halved.
    Scaler_DispSetStatus(0, SLR_DISP_DI, 1);
    captured([] { SyncProc_SetVPosition(0); });
    // Only the applied delay is halved, not the user offset: 20 / 2 - (124 - 128) = 14.
    EXPECT_EQ(ivs_delay(), 14u);
}

TEST_F(PositionTest, FreeRunDelayFromTheCaptureStart)
{
    struct Case {
        uint8_t pos;
        uint16_t ivStart, vStart;
        uint32_t delay;
    };
    // base = IPV start + applied delay (0) - capture V start.
    const Case cases[] = {{140, 30, 20, 0}, {138, 30, 20, 0}, {130, 30, 20, 8}, {120, 30, 20, 18}};
    // With base 30 - 20 = 10, position 120 gives 10 + 8 = 18, while 140 would give 10 - 12 = -2
    // and is held at 0.
    for (const Case& c : cases) {
        screenModes_[0].vPosition = c.pos;
        info(0, SLR_INPUT_IPV_ACT_STA, c.ivStart);
        regs().poke(kVWindow, uint32_t(c.vStart) << 16);
        captured([] { SyncProc_SetVPosition(0); });
        EXPECT_EQ(ivs_delay(), c.delay) << int(c.pos);
    }
}

TEST_F(PositionTest, GuardStaysAloneWhileAutoAdjustRuns)
{
    regs().poke(0xb8028000, 0);
    ucAutoAdjustStatus = AUTO_ADJUST_RUNNING;
    regs().clear_log();
    captured([] { SyncProc_SetVPosition(0); });
    EXPECT_TRUE(regs().writes_of(0xb8028000).empty());
    ucAutoAdjustStatus = 0;
    captured([] { SyncProc_SetVPosition(0); });
    EXPECT_FALSE(regs().writes_of(0xb8028000).empty());
}

TEST_F(PositionTest, VPositionByModeAddsTheUserOffset)
{
    vgaModes_[0].vPosition = 133;
    info(0, SLR_INPUT_MODE_TABLE_INDEX, 0);
    Scaler_SetIVS2DVSDelay(10);
    captured([] { SyncProc_SetVPositionByMode(0); });
    // Here the offset is added, the opposite sign to SyncProc_SetVPosition: 10 + (133 - 128) = 15.
    EXPECT_EQ(ivs_delay(), 15u);
    vgaModes_[0].vPosition = 100;
    captured([] { SyncProc_SetVPositionByMode(0); });
    // 10 + (100 - 128) = -18 is held at 0; the stored byte keeps its value.
    EXPECT_EQ(ivs_delay(), 0u);
    EXPECT_EQ(vgaModes_[0].vPosition, 100);
    // A row outside the VGA table does nothing.
    info(0, SLR_INPUT_MODE_TABLE_INDEX, 1);
    // Drops the delay writes of the two calls above, so the check sees only the third.
    regs().clear_log();
    captured([] { SyncProc_SetVPositionByMode(0); });
    EXPECT_TRUE(regs().writes_of(kIvsDelay).empty());
}

TEST_F(PositionTest, ClockAddsTheUserByteAndStoresIt)
{
    screenModes_[0].adcClock = 130;
    info(0, SLR_INPUT_ADC_CLOCK, 1344);
    info(0, SLR_INPUT_H_FREQ, 483);
    info(0, SLR_INPUT_H_COUNT, 558);
    const std::string out = captured([] { SyncProc_SetClock(0, 1); });
    // 1344 + (130 - 128) = 1346; the register checked below holds one less.
    EXPECT_EQ(cur(SLR_INPUT_H_LEN), 1346u);
    EXPECT_NE(out.find("usTempClock=542\n"), std::string::npos);
    EXPECT_EQ(regs().peek(0xb8020108) & 0xfff, 1345u);
}

TEST_F(PositionTest, ScreenRecordOutsideTheSourceTableDoesNothing)
{
    // use_source() registers UI sources 0 and 1, so 2 is the first index past the table.
    info(0, SLR_INPUT_UI_SOURCE, 2);
    info(0, SLR_INPUT_ADC_CLOCK, 1344);
    regs().clear_log();
    captured([] {
        SyncProc_SetVPosition(0);
        SyncProc_SetClock(0, 1);
        SyncProc_SetHPosition(0);
    });
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(cur(SLR_INPUT_H_LEN), 0u);
}

}  // namespace

}  // namespace position_test
