// IF demodulator AGC task, lock tests, divider offset, signal strength and
// AFC on the RF scene of the simulated board.
#include "audio/atv/audio_atv.h"
#include "tuning/ifd/ifd_tasks.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/board.h"
#include "tests/common/eventually.h"
#include "tests/tuning/ifd_driver_fixture.h"
#include "tests/common/console_capture.h"

namespace ifd_tasks_test {

namespace {

// The channel in Hz, for carriers and set-channel parameters; kChannel is the same 55.25 MHz in
// the 100 Hz units the tuner takes, 552500.
constexpr uint32_t kChannelHz = 55250000;
constexpr uint32_t kChannel = kChannelHz / 100;

// Most tests here call the task and the AFC step directly, one call for one run, so that run
// counts are exact; the concurrent test at the end is the one that starts the timers.
class IfdTasksTest : public IfdDriverTest {
protected:
    // A set-channel onto a carrier at the channel plus `offsetHz`.
    void tune_onto_carrier(int32_t offsetHz = 0)
    {
        // The sum is formed in signed arithmetic because offsets may be negative; -62500 puts the
        // carrier at 55187500 Hz.
        add_carrier(uint32_t(int32_t(kChannelHz) + offsetHz));
        IFD_CHANNEL_PARAM p = channel(22, 0, kChannelHz);
        drvif_ifd_set_setchannel(&p);
        // Dropping the set-channel's own writes lets a test count what the call under test writes
        // and nothing else.
        regs().clear_log();
    }
    // The value is given in register position, not shifted down to the mask: a field at bits 19:8
    // takes 100u << 8.
    static void pin(uint32_t reg, uint32_t mask, uint32_t v) { sim::ifd_model().pin(reg, mask, v); }
};

// The cases sit on the edges of the variance bands. Above 0x1200 the task writes step 1 and speed
// 2, between 0x900 and 0x1100 step 1 and speed 4, below 0x500 step 15 and speed 4. The values
// 0x500, 0x900, 0x1100 and 0x1200 belong to no band and leave both settings alone.
TEST_F(IfdTasksTest, VarianceSetsTheDigitalGainSpeed)
{
    struct Case {
        uint32_t var, step, speed;
    };
    const Case cases[] = {{0x1201, 1, 2}, {0x901, 1, 4}, {0x10ff, 1, 4}, {0x4ff, 15, 4},
                          {0x500, 7, 7},  {0x900, 7, 7}, {0x1100, 7, 7}, {0x1200, 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        // Every case starts from the same run count, because the task moves the count on and does
        // some of its work by it.
        g_ifd_agc_task_cnt = 3;
        // 7 is a value no band writes, so reading it back proves that the task left the setting
        // untouched.
        ifd_set_dgain_step(7);
        ifd_set_dgain_speed(7);
        pin(0xb8032204, 0xffff0000, c.var << 16);
        drvif_ifd_agc_task();
        EXPECT_EQ(field(IFD_REG(0x1d0), 11, 0), c.step);
        EXPECT_EQ(field(IFD_REG(0x1e8), 23, 20), c.speed);
    }
}

TEST_F(IfdTasksTest, GroupDelayIsChosenOnceOnTheSecondRun)
{
    ifd_drv_state.cur_standard = 16;
    std::vector<size_t> loads;
    for (int run = 1; run <= 4; ++run) {
        // Clearing the log for each run makes the number of writes that of this run alone; a total
        // would not show which run loaded the registers.
        regs().clear_log();
        drvif_ifd_agc_task();
        loads.push_back(regs().writes_of(IFD_REG(0x604)).size());
    }
    EXPECT_EQ(loads[0], 0u);
    EXPECT_GT(loads[1], 0u);
    EXPECT_EQ(loads[2], 0u);
    EXPECT_EQ(loads[3], 0u);
    // The sound demodulator at reset reads standard 0: the M/N group.
    EXPECT_EQ(Audio_AtvGetSoundGroup(), ATV_GROUP_MN);
    EXPECT_EQ(ifd_drv_state.group_delay_mode, 3);
}

// The counter needs 25 dead runs to trigger the reset. 29 runs leave it at exactly 25, so four of
// them add nothing to it. The reset is then held until the next run of the task releases it.
TEST_F(IfdTasksTest, StuckClampIsResetAfter25DeadRunsForOneRun)
{
    tune_onto_carrier();
    pin(0xb8032498, 0x3fff, 0x3500);  // video decoder without lock (fixture)
    ConsoleCapture console;
    for (int run = 1; run <= 29; ++run)
        drvif_ifd_agc_task();
    std::string out = console.End();
    EXPECT_EQ(g_ifd_sw_detect_clamp_dead_cnt, 25);
    // The exclamation marks right after "reset" keep this pattern from matching the release
    // message, where a space follows.
    EXPECT_NE(out.find("!!!!!!!!!!!!IFD reset!!!!!!!!!!!"), std::string::npos);
    EXPECT_EQ(out.find("reset release"), std::string::npos);
    // One soft reset, still asserted: together with the absent release text this shows that the
    // runs stop between reset and release.
    EXPECT_EQ(sim::ifd_model().soft_resets(), 1u);
    EXPECT_EQ(ifd_get_soft_reset(), 1);
    out = Printed([&] { drvif_ifd_agc_task(); });
    EXPECT_NE(out.find("!!!!!!!!!!!!IFD reset release!!!!!!!!!!!"), std::string::npos);
    EXPECT_EQ(ifd_get_soft_reset(), 0);
    EXPECT_EQ(g_ifd_sw_detect_clamp_dead_cnt, 1);  // dead again, counting anew
    EXPECT_EQ(field(0xb8019044, 5, 4), 0u);

    // 0x3520 neither sets nor clears the flag.
    for (uint8_t flag : {uint8_t(1), uint8_t(0)}) {
        // Flag and count are both seeded, since the flag decides what becomes of the count: with 1
        // it goes from 3 to 4, with 0 it falls back to 0.
        g_ifd_sw_detect_clamp_dead_flag = flag;
        g_ifd_sw_detect_clamp_dead_cnt = 3;
        pin(0xb8032498, 0x3fff, 0x3520);
        drvif_ifd_agc_task();
        EXPECT_EQ(g_ifd_sw_detect_clamp_dead_flag, flag);
        EXPECT_EQ(g_ifd_sw_detect_clamp_dead_cnt, flag ? 4 : 0);
    }
    // The decoder in lock: AGC mode 3, detector cleared.
    regs().poke(kVdcStatus, kVdcLocked);
    drvif_ifd_agc_task();
    EXPECT_EQ(field(0xb8019044, 5, 4), 3u);
    EXPECT_EQ(g_ifd_sw_detect_clamp_dead_flag, 0);
}

// The state carries over from step to step, so the order of the steps matters. 440 keeps state 1,
// which 400 entered, and it takes 460 to return to 0. In the same way 199 stays in state 2 and 250
// leaves it for 1.
TEST_F(IfdTasksTest, VideoLevelHysteresis)
{
    g_ifd_video_level_ctl = 1;
    struct Step {
        uint32_t level;
        int state;
        uint32_t out;
    };
    const Step steps[] = {{500, 0, 0}, {400, 1, 1}, {440, 1, 1}, {100, 2, 0}, {199, 2, 0}, {250, 1, 1}, {460, 0, 0}};
    regs().poke(IFD_REG(0x040), 0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.level);
        ifd_set_r118_b0(s.level);
        drvif_ifd_video_level_control();
        EXPECT_EQ(g_ifd_video_level_state, s.state);
        // States 0 and 2 both give 0 in this field, so the output alone could not tell them apart
        // and the state is checked as well.
        EXPECT_EQ(field(IFD_REG(0x040), 10, 8), s.out);
    }
}

// The fine test uses range 182 and the coarse test 606 in the same register field. A carrier 300
// kHz away therefore passes the coarse test and fails the fine one, and one 700 kHz away fails
// both.
TEST_F(IfdTasksTest, LockTestsOnTheScene)
{
    g_ifd_user_data.scan_offset_check = 1;
    struct Case {
        int32_t offsetHz;
        uint8_t fine, coarse;
    };
    const Case cases[] = {{0, 1, 1}, {-62500, 1, 1}, {62500, 1, 1}, {300000, 0, 1}, {700000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetHz);
        // Each tune adds a carrier, so the one of the case before has to go or the scene would
        // hold two.
        sim::ifd_model().clear_carriers();
        tune_onto_carrier(c.offsetHz);
        pin(0xb803216c, 0x1fff, g_ifd_user_data.rf_agc_max_band[0]);
        pin(0xb8032188, 0xfff, 0x3ff);  // PGA gain 131
        // The start value -1 shows that a rejected lock really writes 0 and does not just leave
        // the variable alone.
        int offset = -1;
        EXPECT_EQ(drvif_ifd_get_cr_fine_lock(&offset), c.fine);
        EXPECT_EQ(field(IFD_REG(0x00c), 31, 20), 182u);
        if (c.fine)
            EXPECT_NEAR(offset, c.offsetHz, 31250);
        else
            EXPECT_EQ(offset, 0);
        // The coarse test runs straight after the fine one and must replace the range that one
        // left in the register.
        EXPECT_EQ(drvif_ifd_get_cr_coarse_lock(&offset), c.coarse);
        EXPECT_EQ(field(IFD_REG(0x00c), 31, 20), 606u);
        EXPECT_EQ(field(IFD_REG(0x134), 12, 0), g_ifd_user_data.rf_agc_max_band[0]);
    }
}

TEST_F(IfdTasksTest, LockTestSpreadIsMeasuredFromTheFirstSample)
{
    // The largest and smallest of the 100 offsets both start from the first
    // one, so a steady carrier below the channel spreads no more than one
    // above it; one sample far from the others still rejects.
    g_ifd_user_data.scan_offset_check = 1;
    struct Case {
        int32_t offsetHz;
        bool outlier;
        uint8_t lock;
    } cases[] = {{-62500, false, 1}, {62500, false, 1}, {-125000, false, 1}, {0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offsetHz << (c.outlier ? " with an outlier" : ""));
        sim::ifd_model().clear_carriers();
        tune_onto_carrier(c.offsetHz);
        pin(0xb803216c, 0x1fff, g_ifd_user_data.rf_agc_max_band[0]);
        pin(0xb8032188, 0xfff, 0x3ff);
        // The fault replaces a single read of the offset with 0x7ff, the largest positive value of
        // a signed 12-bit field. One such sample among 100 is enough to reject a carrier that is
        // exactly on the channel.
        if (c.outlier)
            regs().inject({sim::RegFault::ReadValue, 0xb8032018, 0x7ffu << 8, 1});
        int offset = -1;
        EXPECT_EQ(drvif_ifd_get_cr_fine_lock(&offset), c.lock);
        // A fault that was not used up would otherwise hit a read of the next case.
        regs().clear_faults();
    }
}

// The limit is 187000 Hz: 150000 locks and 250000 does not. In both cases the range field is
// written exactly twice, 227 for the test and then 606, so a failed test restores the range too.
TEST_F(IfdTasksTest, TunerLockNarrowsTheRangeAndRestoresIt)
{
    for (int32_t off : {150000, 250000}) {
        sim::ifd_model().clear_carriers();
        tune_onto_carrier(off);
        EXPECT_EQ(drvif_ifd_check_tuner_lock(), off < 187000 ? 1 : 0);
        std::vector<uint32_t> ranges;
        for (const auto& w : regs().writes_of(IFD_REG(0x00c)))
            ranges.push_back(w.value >> 20);
        EXPECT_EQ(ranges, (std::vector<uint32_t>{227, 606}));
    }
}

TEST_F(IfdTasksTest, DividerOffsetAndSignalStrength)
{
    // The divider is a whole number of 625 steps: (552600 + 380000) / 625 truncates to 1492, and
    // 1492 * 625 = 932500. The remainder of -100 is added to both results below, whatever the sign
    // of the measured offset.
    tuner_->SetRfFreqHz(tuner_, 552600);  // q = 932500 - 932600 = -100
    pin(0xb8032018, 0xfff00, 100u << 8);
    EXPECT_EQ(drvif_ifd_get_divider_offset(), 625 - 100);
    // A negative offset in 12-bit two's complement: 4096 - 100 stands for -100. It turns the step
    // from 625 to -625, giving -725 where the positive reading gave 525.
    pin(0xb8032018, 0xfff00, (4096u - 100) << 8);
    EXPECT_EQ(drvif_ifd_get_divider_offset(), -625 - 100);

    pin(0xb803216c, 0x1fff, g_ifd_user_data.rf_agc_max_band[0]);
    pin(0xb8032188, 0xfff, 0x3ff);
    EXPECT_EQ(drvif_ifd_get_signal_strength(0), 2);
    pin(0xb8032188, 0xfff, 0x005);
    EXPECT_EQ(drvif_ifd_get_signal_strength(0), 1);
    // The pinned readings are those of the call above; the argument alone raises the result from 1
    // to 2.
    EXPECT_EQ(drvif_ifd_get_signal_strength(1), 2);  // gain 5 above base 0
    g_ifd_user_data.agc_type = 3;
    EXPECT_EQ(drvif_ifd_get_signal_strength(0), 0);
    g_ifd_user_data.agc_type = 4;
    pin(0xb803216c, 0x1fff, 0x100);
    EXPECT_EQ(drvif_ifd_get_signal_strength(0), 0);
}

TEST_F(IfdTasksTest, AfcEvaluatesEverySixteenthCall)
{
    tune_onto_carrier();
    regs().poke(kVdcStatus, kVdcLocked);
    // The loop of 15 idle calls below holds only for this period, so another default ends the test
    // here.
    ASSERT_EQ(g_ifd_user_data.afc_stage_period, 15);
    int freq = 7;
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(drvif_ifd_afc_auto_tracking(&freq), 0);
        EXPECT_EQ(freq, 7);
    }
    // The address range spans the register blocks used in these tests: an idle call writes no
    // register at all, besides leaving the frequency at 7.
    EXPECT_EQ(writes_in(0xb8000000, 0xb8070000), 0u);
    EXPECT_EQ(drvif_ifd_afc_auto_tracking(&freq), 1);
    EXPECT_EQ(freq, int(kChannelHz));
    EXPECT_EQ(g_afc_direction, 3);  // a later search starts above the base
}

TEST_F(IfdTasksTest, AfcCorrectsAMislockAndSearchesFromTheOtherSide)
{
    tune_onto_carrier(200000);
    regs().poke(kVdcStatus, kVdcLocked);
    // With the count already at the period of 15, the next call is an evaluating one.
    g_afc_stage_count = 15;
    int freq = 0;
    EXPECT_EQ(drvif_ifd_afc_auto_tracking(&freq), 1);
    // The carrier is 200 kHz up, so the correction must go upward, and by no more than 10000 units
    // of 100 Hz, which is 1 MHz.
    EXPECT_GT(g_afc_curr_freq, kChannel);
    EXPECT_LE(g_afc_curr_freq, kChannel + 10000);
    EXPECT_EQ(tuner_freq(), g_afc_curr_freq);
    EXPECT_EQ(freq, int(g_afc_curr_freq * 100));
    EXPECT_EQ(g_ifd_agc_task_cnt, 1);  // one task run
    // 200 kHz was outside the 187 kHz limit of this test, so a lock now proves that the retune
    // brought the carrier closer.
    EXPECT_EQ(drvif_ifd_check_tuner_lock(), 1);
    EXPECT_EQ(g_afc_direction, 1);

    // The carrier goes: the search starts below the base.
    sim::ifd_model().clear_carriers();
    regs().poke(kVdcStatus, kVdcNoSignal);
    g_afc_stage_count = 15;
    g_afc_hv_unlock_cnt = 25;
    EXPECT_EQ(drvif_ifd_afc_auto_tracking(&freq), 0);
    // 552500 - 10000 = 542500, or 54.25 MHz. Direction 1, left by the upward correction, makes the
    // search begin below the base, and the step turns the direction to 2.
    EXPECT_EQ(tuner_freq(), kChannel - 10000);
    EXPECT_EQ(g_afc_direction, 2);
}

TEST_F(IfdTasksTest, AfcWithholdsAResultWhenTheStandardChanged)
{
    tune_onto_carrier(200000);
    regs().poke(kVdcStatus, kVdcLocked);
    g_afc_stage_count = 15;
    // The hook below has to be a plain function pointer, which a lambda with captures cannot
    // become; the module and its original function are therefore kept in statics.
    static TUNER_MODULE* s_tuner;
    static int (*s_afc)(TUNER_MODULE*, uint32_t);
    s_tuner = tuner_;
    s_afc = tuner_->SetRfFreqHzAfc;
    tuner_->SetRfFreqHzAfc = [](TUNER_MODULE* m, uint32_t f) {
        ifd_drv_state.cur_standard = 16;  // a set-channel in between
        return s_afc(m, f);
    };
    int freq = 5;
    EXPECT_EQ(drvif_ifd_afc_auto_tracking(&freq), 0);
    EXPECT_EQ(freq, 5);
    // The checks above are EXPECT and not ASSERT, so a failure still reaches this line and the
    // hook is taken out again.
    s_tuner->SetRfFreqHzAfc = s_afc;
}

TEST_F(IfdTasksTest, AfcWithoutAValidRangeTakesRangeOneAndSaturatesAtZero)
{
    g_ifd_user_data.afc_range = 0;
    // A base of 5000 is smaller than the search step of 10000. Plain unsigned subtraction would
    // wrap to 4294962296 instead of stopping at 0.
    g_afc_base_freq = g_afc_curr_freq = 5000;
    g_afc_stage_count = 15;
    g_afc_hv_unlock_cnt = 25;
    g_afc_direction = 1;
    int freq = 0;
    EXPECT_EQ(drvif_ifd_afc_auto_tracking(&freq), 0);
    EXPECT_EQ(g_afc_range, 1);
    EXPECT_EQ(g_afc_period, 4);
    EXPECT_EQ(g_afc_curr_freq, 0u);  // 5000 - 10000 saturated
    EXPECT_EQ(g_afc_direction, 2);
}

// A set-channel on a worker beside timer 7 and an AFC caller; run under
// ThreadSanitizer too.
TEST_F(IfdTasksTest, ConcurrentSetChannelTimerAndAfc)
{
    int group = start_timers();
    Vl_TimerSetPollPeriod(group, 10);
    add_carrier(kChannelHz);
    regs().poke(kVdcStatus, kVdcLocked);
    std::atomic<bool> stop{false};
    std::atomic<int> channels{0};
    std::thread afc([&] {
        int freq = 0;
        while (!stop) {
            // The count is read before the search, so a channel set while the search runs already
            // ends the wait that follows.
            const int seen = channels;
            drvif_ifd_afc_auto_tracking(&freq);
            // The next search waits for the worker's next channel: a search
            // that takes the driver lock again at once would keep a worker
            // of a loaded host out for good.
            Eventually([&] { return stop || channels != seen; });
        }
    });
    std::thread worker([&] {
        for (int i = 0; i < 40; ++i) {
            // Standard and frequency change at different rates (two standards, three frequencies),
            // so successive channels differ in both.
            IFD_CHANNEL_PARAM p = channel(i % 2 ? 22 : 39, 0, kChannelHz + uint32_t(i % 3) * 100000);
            drvif_ifd_set_setchannel(&p);
            ++channels;
            std::this_thread::yield();
        }
    });
    worker.join();
    // The flag must be set before the join: once the worker has finished, no new channel comes and
    // nothing else ends the AFC loop.
    stop = true;
    afc.join();
    EXPECT_LE(Vl_TimerGetActiveCount(group), 1);  // an AFC search step may have stopped the task
    // A new set-channel starts the task again if an AFC step had stopped it, which makes an active
    // count of 1 the expected end state.
    IFD_CHANNEL_PARAM p = channel(22, 0, kChannelHz + 300000);
    drvif_ifd_set_setchannel(&p);
    // The timer thread may be running the task just now: its one-shot timer
    // has fired and is armed again when the task ends.
    EXPECT_TRUE(Eventually([&] { return Vl_TimerGetActiveCount(group) == 1; }));
}

}  // namespace

}  // namespace ifd_tasks_test
