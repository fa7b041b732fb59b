// The IF demodulator driver started on the simulated board with the default
// tuner (the PLL chip at 0xC0), an RF scene and, where a test asks for it,
// the scaler timer group on the timer service.
#pragma once

#include <algorithm>
#include <set>
#include <vector>

#include "platform/vl_timer.h"
#include "scaler/control/scaler_task.h"
#include "sim/audio_tuners/ifd_model.h"
#include "tests/tuning/tuning_fixture.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_regs.h"
#include "tuning/ifd/ifd_tasks.h"

// Starts the driver on the simulated board for each test and gives the tests helpers to drive it
// and read the result. SetUp clears driver globals, runs the driver's init and ends with an empty
// register log, so what a test finds there comes from its own calls. The log helpers look at the
// writes made, while field() looks at the value a register holds now. Timers run only after
// start_timers(), and TearDown stops them before the board goes away.
class IfdDriverTest : public TuningTest {
protected:
    static constexpr uint32_t kVdcStatus = 0xb8019008;
    static constexpr uint32_t kVdcLocked = 0x6;
    static constexpr uint32_t kVdcNoSignal = 0x1;

    void SetUp() override
    {
        TuningTest::SetUp();
        // These globals live as long as the process, so values left by an earlier test would carry
        // over. They are cleared before drvif_ifd_init() so that init starts from a known state.
        g_ifd_agc_task_cnt = g_ifd_sw_detect_cycle_cnt = 0;
        g_ifd_sw_detect_clamp_dead_flag = g_ifd_sw_detect_clamp_dead_cnt = 0;
        g_ifd_strong_signal_off = g_ifd_video_level_ctl = 0;
        g_ifd_video_level_state = 0;
        g_afc_hv_unlock_cnt = g_afc_range = g_afc_period = 0;
        g_ifd_debug_node = 0;
        g_ifd_scanning = 0;
        drvif_ifd_init();
        tuner_ = ifd_active_tuner();
        ASSERT_NE(tuner_, nullptr);
        regs().poke(kVdcStatus, kVdcNoSignal);
        regs().clear_log();
    }

    void TearDown() override
    {
        stop_timers();
        TuningTest::TearDown();
    }

    // The scaler timer group on a fresh timer service; its index.
    int start_timers()
    {
        EXPECT_TRUE(Vl_TimerServiceInit());
        Scaler_TimerInit();
        timers_ = true;
        // The index is not returned by the init call, so it is found by asking: the first group
        // with a count of zero or more is taken as the live one.
        for (int g = 0; g < VL_TIMER_GROUPS; ++g)
            if (Vl_TimerGetActiveCount(g) >= 0)
                return g;
        ADD_FAILURE() << "no timer group";
        return -1;
    }

    void stop_timers()
    {
        // Lets a test stop the timers itself and TearDown call this again without releasing them
        // twice. Release runs in the reverse order of start_timers().
        if (!timers_)
            return;
        Scaler_TimerRelease();
        Vl_TimerServiceDeInit();
        timers_ = false;
    }

    static void add_carrier(uint32_t hz) { sim::ifd_model().add_carrier({hz, 22, 80, false}); }

    // Registers written, in order, restricted to `of` and without repeats in a row.
    static std::vector<uint32_t> write_order(const std::set<uint32_t>& of)
    {
        std::vector<uint32_t> out;
        // Writes A, A, B, A give A, B, A. An unlisted register between two writes of A does not
        // separate them.
        for (const auto& a : regs().log())
            if (a.kind == sim::RegAccess::Write && of.count(a.addr) && (out.empty() || out.back() != a.addr))
                out.push_back(a.addr);
        return out;
    }

    static size_t writes_in(uint32_t from, uint32_t to)
    {
        size_t n = 0;
        for (const auto& a : regs().log())
            n += a.kind == sim::RegAccess::Write && a.addr >= from && a.addr < to;
        return n;
    }

    static uint32_t field(uint32_t reg, unsigned hi, unsigned lo)
    {
        // Needs hi >= lo. For bits 11:4 the mask is (2 << 7) - 1 = 0xff.
        return (regs().peek(reg) >> lo) & ((hi - lo == 31) ? 0xffffffffu : ((2u << (hi - lo)) - 1));
    }

    std::pair<uint32_t, uint32_t> tuner_pair() const
    {
        uint32_t s = 0, k = 0;
        tuner_->GetStandardMode(tuner_, &s, &k);
        return {s, k};
    }

    uint32_t tuner_freq() const
    {
        uint32_t f = 0;
        tuner_->GetRfFreqHz(tuner_, &f);
        return f;
    }

    static IFD_CHANNEL_PARAM channel(uint8_t standard, uint8_t sub, uint32_t hz, uint32_t scan = 0)
    {
        return IFD_CHANNEL_PARAM{standard, sub, hz, scan};
    }

    TUNER_MODULE* tuner_ = nullptr;
    bool timers_ = false;
};
