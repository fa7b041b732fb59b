// The simulated scaler registers and the display line counter.
#include <gtest/gtest.h>

#include "platform/io_reg.h"
#include "sim/video/frame_ticker.h"
#include "sim/video/panel_model.h"
#include "sim/video/scaler_model.h"
#include "tests/common/board_fixture.h"

namespace scaler_model_test {

namespace {

class ScalerModelTest : public BoardTest {
protected:
    static sim::ScalerModel& model() { return sim::scaler(); }
    // Reads of reg until the bits are set; -1 when they did not come.
    static int reads_until(uint32_t reg, uint32_t bits, int limit)
    {
        for (int n = 1; n <= limit; ++n)
            if ((IoReg_Read32(reg) & bits) == bits)
                return n;
        return -1;
    }
    // Reads of reg until bit 31 reads 0; -1 when it stays set.
    static int reads_until_clear(uint32_t reg, int limit = 200000)
    {
        for (int n = 1; n <= limit; ++n)
            if ((IoReg_Read32(reg) & (1u << 31)) == 0)
                return n;
        return -1;
    }
};

TEST_F(ScalerModelTest, StatusBitsAreWriteOneToClear)
{
    struct Case {
        uint32_t reg, start, write, after;
    } cases[] = {
        {sim::kVgipStatusMain, 0x07000005, 0x04000000, 0x03000000},  // bit 26 cleared, 25:24 kept
        {sim::kVgipStatusSub, 0x07000000, 0x03000001, 0x04000001},
        {sim::kMeasureStatusMain, 0x000006ff, 0x00000481, 0x0000007e},  // bit 9 is plain: written 0
        {sim::kMeasureStatusSub, 0x000004ff, 0x000004ff, 0},
    };
    model().set_frame_events(false);
    for (const Case& c : cases) {
        regs().poke(c.reg, c.start);
        IoReg_Write32(c.reg, c.write);
        EXPECT_EQ(regs().peek(c.reg), c.after) << std::hex << c.reg;
    }
}

// The V-sync, capture and display events rise once per frame of board time:
// a poll costs a microsecond, so a cleared event is back after a frame.
TEST_F(ScalerModelTest, EventsOncePerFrame)
{
    const uint64_t period = sim::frame_ticker().period_ns();
    EXPECT_EQ(period, 16666666u);
    const int perFrame = int(period / sim::FrameTicker::kPollNs);
    for (uint32_t reg : {sim::kVgipStatusMain, sim::kVgipStatusSub}) {
        const int first = reads_until(reg, sim::kVgipVsyncEvent | sim::kVgipCaptureEvent, 2 * perFrame);
        ASSERT_GT(first, 0) << std::hex << reg;
        EXPECT_LE(first, perFrame + 1);
        IoReg_Write32(reg, sim::kVgipVsyncEvent | sim::kVgipCaptureEvent);
        EXPECT_EQ(regs().peek(reg), 0u);
        const int next = reads_until(reg, sim::kVgipVsyncEvent, 2 * perFrame);
        EXPECT_GE(next, perFrame - 2) << "one event per frame";
        EXPECT_LE(next, perFrame + 2);
    }
    // The display and frame-end events are plain storage: a pulse 1-then-0
    // clears them.
    const uint32_t displayEvents = sim::kDisplayEvent | sim::kDisplayFrameEndEvent;
    const int display = reads_until(sim::kMainDisplayControl, displayEvents, 2 * perFrame);
    ASSERT_GT(display, 0);
    IoReg_ClearBits(sim::kMainDisplayControl, displayEvents);
    EXPECT_EQ(regs().peek(sim::kMainDisplayControl), 0u);

    model().set_frame_events(false);
    regs().poke(sim::kVgipStatusMain, 0);
    EXPECT_EQ(reads_until(sim::kVgipStatusMain, sim::kVgipVsyncEvent, 3 * perFrame), -1);
    EXPECT_GE(sim::frame_ticker().frame(), 4u);
}

TEST_F(ScalerModelTest, FrameSyncLockAfterNPollsOrNever)
{
    struct Case {
        int after;
        int reads;  // the read that first sees bit 31
    } cases[] = {{3, 4}, {0, 1}, {-1, -1}};
    for (const Case& c : cases) {
        model().set_lock_after(c.after);
        IoReg_Write32(sim::kTimingControl, 0);
        IoReg_Write32(sim::kTimingControl, sim::kTimingFrameSync);
        EXPECT_EQ(reads_until(sim::kTimingControl, sim::kTimingLocked, 60), c.reads) << c.after;
    }
    // Writes keep the status; only a new switch clears it.
    model().set_lock_after(0);
    IoReg_Write32(sim::kTimingControl, 0);
    IoReg_Write32(sim::kTimingControl, sim::kTimingFrameSync);
    IoReg_Read32(sim::kTimingControl);
    IoReg_Write32(sim::kTimingControl, sim::kTimingFrameSync | 1u << 20);
    EXPECT_EQ(regs().peek(sim::kTimingControl), sim::kTimingLocked | sim::kTimingFrameSync | 1u << 20);
    IoReg_Write32(sim::kTimingControl, 1u << 20);
    EXPECT_EQ(regs().peek(sim::kTimingControl) & sim::kTimingLocked, sim::kTimingLocked) << "free run keeps it";
    IoReg_Write32(sim::kTimingControl, sim::kTimingFrameSync);
    EXPECT_EQ(regs().peek(sim::kTimingControl), sim::kTimingFrameSync) << "a new switch";
}

TEST_F(ScalerModelTest, LineCounterWrapsAtTheVTotalAndStampsWrites)
{
    regs().poke(sim::kDisplayVTotal, 4);  // five lines
    sim::panel().set_line(2);
    std::vector<uint32_t> lines;
    for (int i = 0; i < 6; ++i)
        lines.push_back(IoReg_Read32(sim::kDisplayLineCounter) & 0xfff);
    EXPECT_EQ(lines, (std::vector<uint32_t>{3, 4, 0, 1, 2, 3}));
    IoReg_Write32(0xb8028110, 1);
    IoReg_Read32(sim::kDisplayLineCounter);
    IoReg_Write32(0xb8028110, 2);
    auto writes = regs().writes_of(0xb8028110);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].line, 3u);
    EXPECT_EQ(writes[1].line, 4u);

    regs().poke(sim::kDisplayVTotal, 0);  // not programmed: 4096 lines
    sim::panel().set_line(4095);
    EXPECT_EQ(IoReg_Read32(sim::kDisplayLineCounter) & 0xfff, 0u);
    sim::panel().set_line(1000);
    EXPECT_EQ(IoReg_Read32(sim::kDisplayLineCounter) & 0xfff, 1001u);
}

}  // namespace

namespace {

// The display PLL loads at the strobe only; DCLK from the loaded codes and
// offset; the frame-sync status follows the offset against the window.
TEST_F(ScalerModelTest, DisplayPllLoadsAtTheStrobe)
{
    IoReg_Write32(0xb8000530, 33u << 20 | 1u << 12);  // M 35, N 3
    IoReg_Write32(0xb8000534, 1u << 12);              // O 1: divide by 4
    IoReg_Write32(0xb8000540, 0x400u << 16 | 4);      // bit 2 alone: no load
    EXPECT_EQ(model().pll_loads(), 0);
    EXPECT_EQ(model().dclk_hz(), 0.0);
    IoReg_Write32(0xb8000540, 0x400u << 16 | 5);
    EXPECT_EQ(model().pll_loads(), 1);
    EXPECT_DOUBLE_EQ(model().dclk_hz(), 27e6 * 35 / 3 / 4 * (32768 - 0x400) / 32768);

    // Plain memory until modelled, then the window decides.
    IoReg_Write32(sim::kFrameSyncStatusMain, 7);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain), 7u);
    model().set_lock_window(0x300, 0x3ff);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain) & 3, 2u);
    model().set_lock_window(0x500, 0x600);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain) & 3, 1u);
    model().set_lock_window(0x400, 0x400);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain) & 3, 0u);
    // A script answers the first read after each clear.
    model().script_sync_status(0, {2, 1});
    IoReg_Write32(sim::kFrameSyncStatusMain, 7);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain) & 3, 2u);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain) & 3, 2u);
    IoReg_Write32(sim::kFrameSyncStatusMain, 7);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain) & 3, 1u);
    IoReg_Write32(sim::kFrameSyncStatusMain, 7);
    EXPECT_EQ(IoReg_Read32(sim::kFrameSyncStatusMain) & 3, 0u);
}

// A frame measure ends one input frame after its start with c = DCLK x
// the frame period, split by the H total for the frame-sync measure.
TEST_F(ScalerModelTest, FrameMeasuresEndAFrameAfterTheirStart)
{
    IoReg_Write32(0xb8000530, 33u << 20 | 1u << 12);
    IoReg_Write32(0xb8000534, 0);
    IoReg_Write32(0xb8000540, 0x751u << 16 | 5);
    const uint32_t c = model().frame_clocks();
    EXPECT_NEAR(double(c), model().dclk_hz() / 60, 1.0);

    IoReg_Write32(sim::kDvMeasure, 1u << 31 | 3u << 29);
    EXPECT_NE(IoReg_Read32(sim::kDvMeasure) & (1u << 31), 0u);
    const int reads = reads_until_clear(sim::kDvMeasure);
    EXPECT_GT(reads, 1);
    const uint32_t v = IoReg_Read32(sim::kDvMeasure);
    EXPECT_EQ((v >> 16) & 0xfff, c / 2200);
    EXPECT_EQ(v & 0xfff, c % 2200);
    EXPECT_EQ(v & (3u << 29), 3u << 29);

    model().script_measure(1, 1234567, 7654321 & 0x3fffff);
    IoReg_Write32(sim::kFrcMeasure, 1u << 31);
    reads_until_clear(sim::kFrcMeasure);
    EXPECT_EQ(IoReg_Read32(sim::kFrcMeasure) & 0x3fffff, 1234567u);
    EXPECT_EQ(IoReg_Read32(sim::kFrcMeasure2) & 0x3fffff, 7654321u & 0x3fffff);

    model().set_measure_stuck(1, true);
    IoReg_Write32(sim::kFrcMeasure, 0);
    IoReg_Write32(sim::kFrcMeasure, 1u << 31);
    EXPECT_EQ(reads_until_clear(sim::kFrcMeasure, 50000), -1);
}

// Each logged access carries its board time.
TEST_F(ScalerModelTest, AccessLogCarriesBoardTime)
{
    regs().clear_log();
    IoReg_Write32(0xb8028014, 1);
    board().clock().sleep_us(4000);
    IoReg_Write32(0xb8028014, 2);
    const std::vector<sim::RegAccess> w = regs().writes_of(0xb8028014);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].time_ns - w[0].time_ns, 4000000u);
}

}  // namespace

}  // namespace scaler_model_test
