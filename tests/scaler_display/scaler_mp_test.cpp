/*
 * Tests the multi-picture window layouts and the rotation that moves the current window on by one
 * place per run. The PIP type picks the layout; two mask parameters hold the current window (LO)
 * and the windows filled so far (HI), and the rotation mirrors both in one register. Each run
 * tries the scaler mutex, and a run that moves on arms timer 1 for the next. Type, masks and timer
 * outlive a test, so the fixture resets them. One test runs the real timer thread to show that a
 * cancel cannot deadlock with a rotation that is due.
 */
#include "scaler/display/scaler_mp.h"

#include <atomic>
#include <cerrno>
#include <set>
#include <thread>

#include "scaler/control/scaler_task.h"
#include "tests/common/eventually.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_mp_test {

namespace {

// Wraps the base fixture: its set-up runs before this one, its tear-down after this one, so the
// scaler calls made here find the base state in place.
class MpTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        Scaler_TimerCancel(1);
    }
    void TearDown() override
    {
        // The timer goes first, so that no armed rotation is left to step the masks while they are
        // being cleared.
        Scaler_TimerCancel(1);
        Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
        Scaler_PipSetInfo(SLR_PIP_VALUE, 0);
        // Walks the parameter ids as a number range, so a new id is cleared here if it lies
        // between these two.
        for (uint32_t p = SLR_MP_ENABLE; p <= SLR_MP_WINDOW_SIZE; ++p)
            Scaler_MpSetParam(p, 0);
        ScalerAppTest::TearDown();
    }
    // The current windows the rotation visits from window 0.
    static std::vector<uint32_t> rotate(uint8_t type, int runs)
    {
        Scaler_PipSetInfo(SLR_PIP_TYPE, type);
        // Both masks start with bit 0: window 0 is current and is the one window counted as
        // filled.
        Scaler_MpSetParam(SLR_MP_WINDOW_MASK_LO, 1);
        Scaler_MpSetParam(SLR_MP_WINDOW_MASK_HI, 1);
        std::vector<uint32_t> seen;
        for (int i = 0; i < runs; ++i) {
            quiet([] { EXPECT_EQ(drvif_scaler_mp_next_window(), 1); });
            // Read after the step, so the start window is in the list only if the rotation wraps
            // back to it.
            seen.push_back(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO));
        }
        return seen;
    }
};

TEST_F(MpTest, PresetsOfA1920By1080Panel)
{
    use_panel(panel_2d());
    drvif_scaler_calc_mp_presets();
    const ScalerMpPreset* p = drvif_scaler_get_mp_presets();
    EXPECT_EQ(p[0].width, 480);
    EXPECT_EQ(p[0].height, 268);
    EXPECT_EQ(p[4].width, 960);
    EXPECT_EQ(p[4].height, 720);
    EXPECT_EQ(p[6].width, 640);
    EXPECT_EQ(p[6].height, 360);
    EXPECT_EQ(p[7].width, 480);
    EXPECT_EQ(p[7].height, 270);
    // 0x0033 has bits 0, 1, 4 and 5 set. Read as four bits to a row, that is a 2 x 2 block, while
    // 0xf99f is a ring of twelve windows around an empty middle.
    EXPECT_EQ(drvif_scaler_get_mp_window_mask(12), 0x0033);
    EXPECT_EQ(drvif_scaler_get_mp_window_mask(18), 0xf99f);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 15);
    EXPECT_EQ(drvif_scaler_get_mp_cap_width(), 320);
}

TEST_F(MpTest, TypesWithoutAPresetRowHaveNoWindow)
{
    use_panel(panel_2d());
    for (uint8_t type : {0, 1, 24, 200}) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, type);
        // Starting at 1 shows that the call writes zeros and does not just leave the outputs
        // alone.
        uint16_t w = 1, h = 1;
        drvif_scaler_get_mp_window_size(type, &w, &h);
        EXPECT_EQ(w, 0) << int(type);
        EXPECT_EQ(h, 0) << int(type);
        EXPECT_EQ(drvif_scaler_get_mp_window_mask(type), 0) << int(type);
        EXPECT_EQ(drvif_scaler_get_mp_cap_width(), 0) << int(type);
    }
}

TEST_F(MpTest, PipAndSideBySidePositions)
{
    use_panel(panel_2d());
    Scaler_PipSetInfo(SLR_PIP_TYPE, 5);
    uint16_t w = 0, h = 0, x = 7, y = 7;
    drvif_scaler_get_mp_window_size(5, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 356);
    drvif_scaler_get_mp_window_pos(4, 5, &x, &y);
    EXPECT_EQ(x, 1281);
    EXPECT_EQ(y, 724);
    // Code 2 centres the window: (1920 - 640) / 2 = 640 and (1080 - 356) / 2 = 362.
    drvif_scaler_get_mp_window_pos(2, 5, &x, &y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 362);
    drvif_scaler_get_mp_window_pos(9, 5, &x, &y);
    EXPECT_EQ(x, 640) << "an unknown code leaves the outputs";
    Scaler_PipSetInfo(SLR_PIP_TYPE, 10);
    drvif_scaler_get_mp_window_pos(0, 10, &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 180);
}

TEST_F(MpTest, SearchOrderRoundTrips)
{
    for (uint8_t type : {16, 20, 12}) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, type);
        // Steps of 0x111 give 241 masks, from 0 to 0xfff0. Each must survive the way to search
        // order and back, so the two conversions have to be changed together.
        for (uint32_t m = 0; m < 0x10000; m += 0x111)
            ASSERT_EQ(drvif_scaler_mp_from_search_order(drvif_scaler_mp_to_search_order(uint16_t(m))), m);
    }
    Scaler_PipSetInfo(SLR_PIP_TYPE, 16);
    // The fifth place in the search order is window 7, not window 4, so a place must not be used
    // as a window number.
    EXPECT_EQ(drvif_scaler_mp_from_search_order(1u << 4), 1u << 7);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 20);
    EXPECT_EQ(drvif_scaler_mp_to_search_order(0x1001), 0x8001);
}

TEST_F(MpTest, Type16RotationVisitsEveryWindowAndWraps)
{
    use_panel(panel_2d());
    const std::vector<uint32_t> seen = rotate(16, 16);
    EXPECT_EQ(seen[0], 0x0002u) << "the second window in search order";
    // Sixteen runs give fifteen new windows and then the wrap. The wrap entry is left out and the
    // start window added by hand, which makes 16 when no window is visited twice.
    std::set<uint32_t> windows(seen.begin(), seen.end() - 1);
    windows.insert(1);
    EXPECT_EQ(windows.size(), 16u);
    EXPECT_EQ(seen.back(), 0x0001u) << "wraps to window 0 after the last";
    EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_HI), 0xffffu) << "every window filled once";
    // The upper half of the register holds the filled windows, the lower half the current one.
    EXPECT_EQ(regs().peek(0xb8028200), 0xffff0001u);
}

TEST_F(MpTest, Type12VisitsItsFourWindows)
{
    use_panel(panel_2d());
    EXPECT_EQ(rotate(12, 4), (std::vector<uint32_t>{0x2, 0x10, 0x20, 0x1}));
}

TEST_F(MpTest, RotationRunsUnderTheScalerMutexAndRearmsTimer1)
{
    use_panel(panel_2d());
    int checked = 0;
    regs().on_write(0xb8028200, [&](uint32_t, uint32_t, uint32_t value) {
        // The hook runs inside the rotation's register write. A trylock reports a held mutex at
        // once, where a plain lock would hang the test.
        EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), EBUSY);
        ++checked;
        return value;
    });
    rotate(14, 1);
    // The hook refers to a local counter, so it must be gone before the test returns.
    regs().clear_hook(0xb8028200);
    EXPECT_GT(checked, 0);
    UINT32 ms = 0;
    VL_TIMER_CALLBACK routine = nullptr;
    ASSERT_TRUE(Scaler_TimerGetArmed(1, &ms, &routine));
    EXPECT_EQ(ms, 1000u);
    EXPECT_EQ(routine, &drvif_scaler_mp_next_window);
    EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0) << "released";
    // The trylock that succeeded has taken the mutex; without this unlock the routine below would
    // find it busy and not move on.
    pthread_mutex_unlock(Scaler_GetMutex());
    // The armed routine moves on to the next window when the timer fires.
    quiet([&] { routine(1, 1); });
    EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO), 0x4u);
}

// Code that holds the scaler mutex cancels timer 1 (the PIP mode change) or
// arms it (the capture set-up), which takes the timer group's lock; the
// rotation runs on the group's thread holding that lock. It only tries the
// scaler mutex: while the mutex is busy it re-arms and returns, and the
// cancel goes through.
std::atomic<int> g_rotationRuns{0};
// Counts before it calls the rotation, so the counter shows that the timer fired even when the
// mutex is busy and no window moves.
int rotation_probe(int key, UINT32 value)
{
    ++g_rotationRuns;
    return drvif_scaler_mp_next_window(key, value);
}

using MpTimerTest = MpTest;

TEST_F(MpTimerTest, ACancelUnderTheScalerMutexReturnsWhileTheRotationIsDue)
{
    use_panel(panel_2d());
    // The timer service is started, and at the end shut down, just when no group exists yet; a
    // group that was already there is left running.
    const bool ownGroup = Scaler_TimerGroup() == SCALER_TIMER_NO_GROUP;
    if (ownGroup) {
        Vl_TimerServiceInit();
        Scaler_TimerInit();
    }
    ASSERT_NE(Scaler_TimerGroup(), SCALER_TIMER_NO_GROUP);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 16);
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_LO, 1);
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_HI, 1);
    g_rotationRuns = 0;

    // Taken before the timer starts, so no run can get the mutex until it is released below.
    Scaler_LockMutex();  // as the scaler task holds it
    Scaler_TimerStart(SCALER_TIMER_SUB_WINDOW, 1000, rotation_probe);
    EXPECT_TRUE(Eventually([] { return g_rotationRuns.load() > 0; })) << "the timer fired";
    std::atomic<bool> cancelled{false};
    // The cancel has its own thread so that a blocked cancel shows up as a failed wait and not as
    // a hung test.
    std::thread cancel([&] {
        Scaler_TimerCancel(SCALER_TIMER_SUB_WINDOW);
        cancelled = true;
    });
    EXPECT_TRUE(Eventually([&] { return cancelled.load(); }));
    EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO), 1u) << "no window moved without the mutex";
    // Released before the join: a cancel that was still waiting for a rotation stuck on the mutex
    // could then finish.
    Scaler_UnlockMutex();
    cancel.join();
    EXPECT_FALSE(Scaler_TimerGetArmed(SCALER_TIMER_SUB_WINDOW, nullptr, nullptr));

    // With the mutex free the next run moves on and re-arms itself.
    Scaler_TimerStart(SCALER_TIMER_SUB_WINDOW, 1000, rotation_probe);
    EXPECT_TRUE(Eventually([] {
        // Locked for each read and released between reads; held throughout, it would keep the
        // rotation from ever moving on.
        Scaler_LockMutex();
        const uint32_t current = Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO);
        Scaler_UnlockMutex();
        return current != 1u;
    }));
    Scaler_TimerCancel(SCALER_TIMER_SUB_WINDOW);
    if (ownGroup) {
        EXPECT_EQ(Scaler_TimerRelease(), 1);
        Vl_TimerServiceDeInit();
    }
}

TEST_F(MpTest, SideBySideHasNoRotation)
{
    Scaler_PipSetInfo(SLR_PIP_TYPE, 8);
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_LO, 1);
    EXPECT_EQ(drvif_scaler_mp_next_window(), 0);
    EXPECT_FALSE(Scaler_TimerGetArmed(1, nullptr, nullptr));
    EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO), 1u);
    // The run that returns 0 must not leave the mutex locked.
    EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0);
    pthread_mutex_unlock(Scaler_GetMutex());
}

TEST_F(MpTest, TypeParametersAndSubWindows)
{
    use_panel(panel_2d());
    struct Case {
        uint8_t type;
        uint32_t mask, count;
    };
    // Type 20 starts at mask 8, which is bit 3, while the other types here start at bit 0. The
    // last window is the count less one, so type 5 with one window ends at 0.
    for (const Case& c : {Case{11, 1, 6}, Case{13, 1, 11}, Case{14, 1, 16}, Case{20, 8, 16}, Case{5, 1, 1}}) {
        drvif_scaler_set_mp_type_params(c.type);
        EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO), c.mask) << int(c.type);
        EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_HI), c.mask) << int(c.type);
        EXPECT_EQ(Scaler_MpGetParam(SLR_MP_WINDOW_COUNT), c.count) << int(c.type);
        EXPECT_EQ(Scaler_MpGetParam(SLR_MP_LAST_WINDOW), c.count - 1) << int(c.type);
    }
    drvif_scalerdisplay_set_sub_act_window(10, 650, 20, 380);
    EXPECT_EQ(regs().peek(0xb8028224), uint32_t(20 << 16 | 380));
    quiet([] { drvif_scalerdisplay_set_sub_bg_window(100, 740, 50, 410, 2); });
    EXPECT_EQ(regs().peek(0xb8028214), uint32_t(50 << 16 | 360));
    // With a border of 2 the fields become 2 + 1 = 3, 740 - 100 - 2 - 1 = 637 and 410 - 50 - 2 =
    // 358.
    EXPECT_EQ(regs().peek(0xb8028218) >> 16, 3u);
    EXPECT_EQ(regs().peek(0xb8028218) & 0xfff, 740u - 100 - 2 - 1);
    EXPECT_EQ(regs().peek(0xb802821c) & 0x7ff, 410u - 50 - 2);
}

}  // namespace

}  // namespace scaler_mp_test
