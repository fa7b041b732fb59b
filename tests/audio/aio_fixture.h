// The AIO driver open (no thread) on a started output control, both features
// off with their default records and traces off; AioThread's cycle runs on a
// state of the test's own, on virtual time.
#pragma once

#include "audio/audio_aio.h"
#include "audio_fixture.h"

class AioTest : public AudioTest {
protected:
    static constexpr AioOptAvcParam kDefaultOptAvc = {0, 0, 80, 60, 180};
    static constexpr AioNrParam kDefaultNr = {0, 0, 76, 100, 1000, 1, 0, 0};

    void SetUp() override
    {
        AudioTest::SetUp();
        printed([] {
            ASSERT_EQ(Audio_AioOpen(), 0);
            ASSERT_EQ(Audio_AioSetOptAvc(0, &kDefaultOptAvc), 0);
            ASSERT_EQ(Audio_AioSetNr(0, &kDefaultNr), 0);
        });
        Audio_SetNrTrace(0);
        regs().clear_log();
    }

    void TearDown() override
    {
        Audio_AioClose();
        AudioTest::TearDown();
    }

    // n cycles; their console output is returned.
    std::string run(int n)
    {
        return printed([&] {
            for (int i = 0; i < n; ++i)
                Audio_AioCycle(&state_);
        });
    }

    static void set_peaks(sim::AudioBlock::Peak left, sim::AudioBlock::Peak right, uint16_t l, uint16_t r)
    {
        block().set_peak(left, l);
        block().set_peak(right, r);
    }
    static void avc_peaks(uint16_t l, uint16_t r)
    {
        set_peaks(sim::AudioBlock::Peak::AvcLeft, sim::AudioBlock::Peak::AvcRight, l, r);
    }
    static void nr_peaks(uint16_t l, uint16_t r)
    {
        set_peaks(sim::AudioBlock::Peak::NrLeft, sim::AudioBlock::Peak::NrRight, l, r);
    }

    // The gain written for channel 0x01 (the sum of its slots).
    static int32_t gain01() { return gain_of(half(0xb8006708, true)); }

    AioThreadState state_;
};
