// The analogue-TV sound driver opened (no thread) on a started output control
// with the RPC proxy running, a fresh driver state, an audio input filter with
// its own agent and the scripted sound demodulator; AtvThread's ticks run on
// the test's own state, on virtual time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../rpc/rpc_fixture.h"
#include "audio/atv/atv_state.h"
#include "audio/audio_out.h"
#include "recording/audio_input_filter.h"
#include "sim/audio_tuners/atv_demod.h"
#include "tests/common/console_capture.h"

class AtvTest : public RpcTest {
protected:
    static constexpr uint32_t kVdcStatus = 0xb8019008;

    void SetUp() override
    {
        RpcTest::SetUp();
        Audio_SetMuteTrace(1);
        ASSERT_EQ(Audio_AppInit(), 0);
        g_atv = AtvState{};
        g_atvConfig = kAtvConfigDefault;
        g_atvConstants = kAtvConstantsDefault;
        g_atvTv.requested.store(0);
        g_atvTv.pending.store(0);
        g_atvTv.inForce.store(0);
        printed([] { ASSERT_EQ(Audio_AtvOpen(nullptr), 0); });
        printed([this] { filter_ = std::make_unique<CAudioInputFilter>(); });
        Audio_AtvSetAudioInputFilter(filter_.get());
        set_video_locked(true);
        regs().clear_log();
    }

    void TearDown() override
    {
        Audio_AtvRelease();
        Audio_AppDeinit();
        filter_.reset();
        RpcTest::TearDown();
    }

    static sim::AtvDemod& demod() { return sim::atv_demod(); }

    static std::string printed(const std::function<void()>& call) { return Printed(call); }

    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

    // The decoder's first status register: signal with H and V lock, or none.
    static void set_video_locked(bool on) { regs().poke(kVdcStatus, on ? 0x6 : 0x1); }

    // TV state 1 in force, as AtvThread takes it from Audio_AtvEnterAtv.
    static void tv_on()
    {
        g_atvTv.requested.store(1);
        g_atvTv.pending.store(1);
    }

    // One periodic step: two ticks of AtvThread (the second one works).
    std::string step(int n = 1)
    {
        return printed([&] {
            for (int i = 0; i < 2 * n; ++i)
                Audio_AtvCycle(&thread_);
        });
    }

    static uint32_t select_field() { return (regs().peek(0xb8006200) >> 4) & 3; }
    static uint32_t set_standard() { return regs().peek(0xb8006204) & 0x1f; }
    static bool atv_muting()
    {
        uint32_t muted = 0;
        Audio_GetMuteStatus(3, &muted);
        return muted == 3;
    }
    std::vector<int32_t> clocks()
    {
        std::vector<int32_t> out;
        for (const auto& c : audio().atv_clocks()) {
            EXPECT_EQ(c.instance, filter_->GetInstanceID());
            out.push_back(c.clock);
        }
        return out;
    }

    std::unique_ptr<CAudioInputFilter> filter_;
    AtvThreadState thread_;
};
