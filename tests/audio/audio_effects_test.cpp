// Bass boost and TSXT on the simulated audio DSP: the records on the wire,
// the agent's status word, and calls that are not written whole.
#include <functional>

#include "../rpc/rpc_fixture.h"
#include "audio/audio_regs.h"
#include "audio/audio_tone.h"

#include "tests/common/console_capture.h"

namespace audio_effects_test {

namespace {

// Sends bass boost and TSXT settings through the audio calls and checks what the simulated DSP
// received. Each call reaches the DSP as a record filed under a procedure number, and payload()
// fetches the newest one for decoding. The tests fill the configurations with values that differ
// by index, so a misplaced or replaced word shows at once. The last test makes the ring refuse
// writes and expects an error, no record and no call left pending.
class EffectsTest : public RpcTest {
protected:
    static sim::RpcBytes payload(uint32_t procedure)
    {
        // With no record the result is empty, so the size checks fail instead of back() running on
        // an empty list.
        auto p = audio().effect_payloads(procedure);
        return p.empty() ? sim::RpcBytes{} : p.back();
    }
};

TEST_F(EffectsTest, BassBoostRecordsCarryTheirValuesAndTheFixedOne)
{
    AudioBassBoostConfig bb;
    for (int i = 0; i < 15; ++i)
        bb.value[i] = 100 + i;
    AudioBassBoostConfig2 bb2;
    for (int i = 0; i < 7; ++i)
        bb2.value[i] = -1 - i;
    // The calls return this word unchanged, so it must come back from both.
    audio().set_effect_status(0x10000001);
    ConsoleCapture console;
    EXPECT_EQ(Audio_SetBassBoostConfig(1, &bb), 0x10000001);
    EXPECT_EQ(Audio_SetBassBoostConfig2(0, &bb2), 0x10000001);
    EXPECT_EQ(console.End(), "bb  enable == 1 \nbb  enable == 0 \n");

    sim::RpcBytes p = payload(230);
    ASSERT_EQ(p.size(), 68u);
    EXPECT_EQ(sim::rpc_word(p, 0), 0xffffffffu);  // any instance
    EXPECT_EQ(p[4], 1);
    // value[5], 105 here, is not sent: the word at offset 28 is 1.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(sim::rpc_word(p, 8 + 4 * i), i == 5 ? 1u : uint32_t(100 + i)) << i;
    p = payload(231);
    ASSERT_EQ(p.size(), 36u);
    EXPECT_EQ(p[4], 0);
    // Likewise -4 at index 3 gives way to 1.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(sim::rpc_word(p, 8 + 4 * i), i == 3 ? 1u : uint32_t(-1 - i)) << i;
}

TEST_F(EffectsTest, GainAndTsxtSendLowBytes)
{
    AudioTsxtConfig tsxt;
    for (int i = 0; i < 11; ++i)
        tsxt.value[i] = 0x300 + i;
    ConsoleCapture console;
    // The trace shows the whole 0x1ff, the record only its low byte.
    EXPECT_EQ(Audio_SetBassBoostGain(0x1ff), int32_t(S_OK));
    EXPECT_EQ(Audio_SetTsxtConfig(3, &tsxt), int32_t(S_OK));
    EXPECT_EQ(console.End(), "bb  gain == 1ff \ntsxt enable == 3 \n");
    sim::RpcBytes g = payload(232);
    ASSERT_GE(g.size(), 5u);
    EXPECT_EQ(sim::rpc_word(g, 0), 0xffffffffu);
    EXPECT_EQ(g[4], 0xff);
    sim::RpcBytes t = payload(228);
    ASSERT_EQ(t.size(), 16u);
    EXPECT_EQ(t[4], 3);
    // 0x300 + i loses its upper byte; eleven bytes from offset 5 end at 16.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(t[5 + i], i) << i;
}

TEST_F(EffectsTest, CallNotWrittenWholeFailsWithoutAReply)
{
    AudioBassBoostConfig bb = {};
    AudioBassBoostConfig2 bb2 = {};
    AudioTsxtConfig tsxt = {};
    const std::function<int32_t()> calls[] = {
        [&] { return Audio_SetBassBoostConfig(1, &bb); },
        [&] { return Audio_SetBassBoostConfig2(1, &bb2); },
        [] { return Audio_SetBassBoostGain(1); },
        [&] { return Audio_SetTsxtConfig(1, &tsxt); },
    };
    ConsoleCapture console;
    for (const auto& call : calls) {
        // Set again before each call.
        ring(1).fail_writes(10);
        EXPECT_EQ(call(), AUDIO_ERR_FAIL);
    }
    console.End();
    for (uint32_t procedure : {228u, 230u, 231u, 232u})
        EXPECT_TRUE(audio().effect_payloads(procedure).empty()) << procedure;
    EXPECT_EQ(pendingRPCCount(), 0u);
    EXPECT_EQ(Audio_SetBassBoostConfig(1, nullptr), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_SetBassBoostConfig2(1, nullptr), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_SetTsxtConfig(1, nullptr), AUDIO_ERR_FAIL);
}

}  // namespace

}  // namespace audio_effects_test
