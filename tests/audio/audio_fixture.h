// A fresh simulated board with the audio output control started, its mute
// trace on (the program's start value), the audio block's handshakes taking
// one busy read, and helpers for the volume halves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../common/board_fixture.h"
#include "audio/audio_out.h"
#include "sim/audio_tuners/audio_block.h"
#include "tests/common/console_capture.h"

class AudioTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        Audio_SetMuteTrace(1);
        ASSERT_EQ(Audio_AppInit(), 0);
        regs().clear_log();
    }

    void TearDown() override
    {
        Audio_AppDeinit();
        BoardTest::TearDown();
    }

    static sim::AudioBlock& block() { return sim::audio_block(); }

    static std::string printed(const std::function<void()>& call) { return Printed(call); }

    // The 16-bit half of a volume register that holds a channel.
    static uint32_t half(uint32_t reg, bool upper) { return (regs().peek(reg) >> (upper ? 16 : 0)) & 0xffff; }

    // The gain a half-word encodes, in 1/8 dB.
    static int32_t gain_of(uint32_t half)
    {
        int32_t coarse = int32_t(half >> 6 & 0x1f);
        if (coarse >= 16)
            coarse -= 32;
        return coarse * 48 + int32_t(half & 0x3f);
    }

    static uint32_t muted()
    {
        uint32_t channels = 0;
        Audio_GetMuteStatus(0x3f, &channels);
        return channels;
    }
};
