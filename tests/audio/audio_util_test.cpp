// The audio utility: requested mutes, agent commands and queries, WAV clips
// played on the simulated audio DSP, the pin multiplexer.
#include "platform/audio_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "recording/audio_codec.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/common/host_file.h"
#include "tests/common/console_capture.h"
#include "tests/common/open_descriptors.h"

namespace audio_util_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// Shared base of the tests below. SetUp brings the utility to a known state on the simulated
// board, a test then calls one utility function, and the static helpers read the outcome from
// three places: the mute status of the audio output, the volume registers, and the log of calls
// the simulated DSP received. The helpers only read, so a test may use them in any order after the
// call it checks.
class AudioUtilTest : public RpcTest {
protected:
    void SetUp() override
    {
        // The RPC side and the audio output must be up first, because the calls that follow apply
        // mutes and send commands to the agent.
        RpcTest::SetUp();
        // The audio output started with no requests, the utility's flags and
        // effect state back to zero, then a clean log of the DSP.
        ASSERT_EQ(Audio_AppInit(), 0);
        // Requests outlive a single test, so each requester is released here. The loop goes
        // through SetAudioMute only; a test that asks through SetAudioMuteTS releases that request
        // itself.
        for (int id = 0; id < AUDIO_UTIL_MUTE_REQUESTERS; ++id)
            SetAudioMute(id, 0);
        // Both effect parts are remembered between calls, so a part left on by one test would show
        // up in the command words of the next.
        AudioUtil_SetEffectPart1(0);
        AudioUtil_SetEffectPart2(0, 0);
        // This comes last because the two effect calls above send configuration commands
        // themselves, which would otherwise appear in configs().
        audio().reset();
    }

    void TearDown() override
    {
        // Undone in reverse order: the audio output goes down while the RPC side it was started on
        // is still there.
        Audio_AppDeinit();
        RpcTest::TearDown();
    }

    // Channels some requester mutes at the audio output, and the mute bits of
    // the volume halves of channels 0x01 and 0x02.
    static uint32_t muted()
    {
        uint32_t channels = 0;
        // The mask 0x3f asks for six channel bits. The result of the call is not checked, so the
        // zero set above is what a call that stores nothing would return. With channels 0x01 and
        // 0x02 muted the value is 3.
        Audio_GetMuteStatus(0x3f, &channels);
        return channels;
    }
    static uint32_t mutedTS()
    {
        uint32_t channels = 0;
        Audio_GetMuteStatusTS(0x3f, &channels);
        return channels;
    }
    // The mask keeps the top bit of each 16-bit half, so volume values do not disturb the
    // comparison: 0x57c857c8 gives 0, and a register with both halves muted gives 0x80008000.
    static uint32_t mute_bits(uint32_t volumeReg) { return regs().peek(volumeReg) & 0x80008000u; }

    // The 16 words of each configuration command sent, in order.
    static std::vector<Words> configs()
    {
        std::vector<Words> out;
        // Program 201, procedure 16 carries the configuration commands. The arguments start at
        // byte 24 of a logged message, after the call header, and payload() skips the same 24
        // bytes.
        for (const sim::RpcBytes& m : audio().calls_of(201, 16)) {
            Words w;
            for (size_t at = 24; at + 4 <= m.size(); at += 4)
                w.push_back(sim::rpc_word(m, at));
            out.push_back(w);
        }
        return out;
    }

    // Command and parameter words, the unused words 0.
    static Words config(uint32_t command, Words words)
    {
        // The list is taken by value, so it can be changed in place. config(0, {7}) becomes 0, 7
        // and fourteen zeros. The resize also cuts, so more than 15 parameter words would be lost
        // without notice.
        words.insert(words.begin(), command);
        words.resize(16, 0);
        return words;
    }

    // Argument bytes of the latest call to the procedure, without the header. Earlier calls are
    // ignored, and the result is empty when none was made, so a comparison fails instead of
    // reading past an end.
    static sim::RpcBytes payload(uint32_t procedure)
    {
        auto calls = audio().calls_of(201, procedure);
        if (calls.empty())
            return {};
        return sim::RpcBytes(calls.back().begin() + 24, calls.back().end());
    }

    // The same arguments read as 32-bit words; a tail shorter than four bytes is dropped. Records
    // that hold single bytes, such as that of procedure 220, are better compared through
    // payload().
    static Words payload_words(uint32_t procedure)
    {
        sim::RpcBytes p = payload(procedure);
        Words w;
        for (size_t at = 0; at + 4 <= p.size(); at += 4)
            w.push_back(sim::rpc_word(p, at));
        return w;
    }

    // Used to prove that nothing was sent. The sum covers procedure 16 and the list in
    // other_calls(), so a procedure added to the utility has to be added to that list, or the
    // checks for zero would not notice it.
    static size_t calls_to_agent() { return audio().calls_of(201, 16).size() + other_calls(); }
    static size_t other_calls()
    {
        size_t n = 0;
        for (uint32_t p : {125u, 159u, 220u, 224u, 253u, 300u})
            n += audio().calls_of(201, p).size();
        return n;
    }

    static std::string printed(const std::function<void()>& call) { return Printed(call); }
};

// ---- requested mutes -------------------------------------------------------------------------------

TEST_F(AudioUtilTest, OutputStaysMutedWhileAnyRequesterAsks)
{
    // The first request mutes channels 0x01 and 0x02, hence 3. After requester 1 has asked as
    // well, the release by requester 0 changes nothing; the output opens only when the last
    // request is gone.
    SetAudioMute(0, 1);
    EXPECT_EQ(muted(), 3u);
    EXPECT_EQ(mute_bits(0xb8006708), 0x80008000u);
    SetAudioMute(1, 1);
    SetAudioMute(0, 0);
    EXPECT_EQ(muted(), 3u);
    EXPECT_EQ(mute_bits(0xb8006708), 0x80008000u);
    SetAudioMute(1, 0);
    EXPECT_EQ(muted(), 0u);
    EXPECT_EQ(mute_bits(0xb8006708), 0u);
}

// The console text tells whether a request was applied: a request that changes nothing prints its
// [request] line and no [apply] line. Comparing the whole text, not just a part of it, is what
// shows that nothing else happened.
TEST_F(AudioUtilTest, RepeatedOrUnknownRequestsApplyNothing)
{
    std::string first = printed([] { SetAudioMute(0, 1); });
    EXPECT_NE(first.find("SetAudioMute (0:0x1)(1:0x0)(2:0x0)(3:0x0)\n"), std::string::npos) << first;
    EXPECT_NE(first.find("SetAudioMute [apply] enableMute=1\n"), std::string::npos) << first;
    EXPECT_EQ(printed([] { SetAudioMute(0, 1); }), "SetAudioMute [request] id=0, mute=1\n");

    // Requesters are 0 to 3, as the four pairs printed above show, so 4 is the first id past the
    // end. It must leave the state alone: the release by requester 0 below still opens the output.
    EXPECT_EQ(printed([] { SetAudioMute(4, 1); }), "SetAudioMute [request] id=4, mute=1\n");
    EXPECT_EQ(printed([] { SetAudioMute(0, 0); }),
              "SetAudioMute [request] id=0, mute=0\nSetAudioMute [apply] enableMute=0\n"
              "[AUDIO][APP] Unmute[4] CH:0x3\n[AUDIO][USR] Mute \n"
              "[AUDIO][LIB] Mute (0:0x0)(1:0x0)(2:0x0)(3:0x0)(4:0x0)(5:0x0)\n");
    EXPECT_EQ(muted(), 0u);
}

TEST_F(AudioUtilTest, TsRequestsCountForTheMainOutput)
{
    std::string ts = printed([] { SetAudioMuteTS(2, 1); });
    EXPECT_NE(ts.find("SetAudioMuteTS [apply] enableMute=1\n"), std::string::npos) << ts;
    EXPECT_EQ(mutedTS(), 3u);
    EXPECT_EQ(mute_bits(0xb8006808), 0x80008000u);
    // Requester 0 asks and releases on the main output only to have its mute worked out again. It
    // stays at 3 because requester 2 still holds its TS request.
    SetAudioMute(0, 1);
    SetAudioMute(0, 0);
    EXPECT_EQ(muted(), 3u);
    SetAudioMuteTS(2, 0);
    EXPECT_EQ(mutedTS(), 0u);
    EXPECT_EQ(mute_bits(0xb8006808), 0u);
}

TEST_F(AudioUtilTest, OutputForwarders)
{
    // +47 dB (the clamped 1000) in both TS halves; -5 dB in both main halves.
    EXPECT_EQ(AudioUtil_SetVolumeTS(1000), 0);
    // The two 16-bit halves carry the same value, one for each channel, and their top bits are
    // clear, so neither is muted.
    EXPECT_EQ(regs().peek(0xb8006808), 0x11e811e8u);
    EXPECT_EQ(AudioUtil_SetVolumeCompensation(-40), 0);
    EXPECT_EQ(regs().peek(0xb8006708), 0x57c857c8u);
    EXPECT_EQ(AudioUtil_Unsupported(), S_FALSE);
    // These functions work on the volume registers or do nothing at all, so the agent must not
    // have heard from them.
    EXPECT_EQ(calls_to_agent(), 0u);
}

// ---- configuration commands ------------------------------------------------------------------------

TEST_F(AudioUtilTest, EachConfigurationCallSendsItsCommandAndWords)
{
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        Words sent;
    };
    // Several calls do not pass their argument through. Config8 to Config11 send 100 minus the
    // argument, so 30 goes out as 70 and 1 as 99. Config25 turns a nonzero value into 1, and
    // Config44 sends its two arguments in swapped order.
    const Case cases[] = {
        {"Config0(1)", [] { return AudioUtil_Config0(1); }, config(0, {7})},
        {"Config0(3)", [] { return AudioUtil_Config0(3); }, config(0, {2})},
        {"Config0Mode(1)", [] { return AudioUtil_Config0Mode(1); }, config(0, {10})},
        {"Config0Mode(2)", [] { return AudioUtil_Config0Mode(2); }, config(0, {17})},
        {"Config0Mode(5)", [] { return AudioUtil_Config0Mode(5); }, config(0, {2})},
        {"Config1(2)", [] { return AudioUtil_Config1(2); }, config(1, {2})},
        {"Config2(true)", [] { return AudioUtil_Config2(true); }, config(2, {0x101, 0x101, 0})},
        {"Config2(false)", [] { return AudioUtil_Config2(false); }, config(2, {0x100, 0x100, 0})},
        {"Config5(3)", [] { return AudioUtil_Config5(3); }, config(5, {3})},
        {"Config6(1)", [] { return AudioUtil_Config6(1); }, config(6, {1})},
        {"Config8(30)", [] { return AudioUtil_Config8(30); }, config(8, {70})},
        {"Config9(0)", [] { return AudioUtil_Config9(0); }, config(9, {100})},
        {"Config10(100)", [] { return AudioUtil_Config10(100); }, config(10, {0})},
        {"Config11(1)", [] { return AudioUtil_Config11(1); }, config(11, {99})},
        {"Config14(4, 5)", [] { return AudioUtil_Config14(4, 5); }, config(14, {4, 5})},
        {"Config15(7)", [] { return AudioUtil_Config15(7); }, config(15, {7})},
        {"Config16(8)", [] { return AudioUtil_Config16(8); }, config(16, {8})},
        {"Config25(9)", [] { return AudioUtil_Config25(9); }, config(25, {1})},
        {"Config25(0)", [] { return AudioUtil_Config25(0); }, config(25, {0})},
        {"Config32(3)", [] { return AudioUtil_Config32(3); }, config(32, {3})},
        {"Config37(4)", [] { return AudioUtil_Config37(4); }, config(37, {4})},
        {"Config41(5)", [] { return AudioUtil_Config41(5); }, config(41, {5})},
        {"Config44(1, 2)", [] { return AudioUtil_Config44(1, 2); }, config(44, {2, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio().reset();
        EXPECT_EQ(c.call(), S_OK);
        // Comparing the whole list, after the reset above, checks that exactly one command went
        // out as well as its words.
        EXPECT_EQ(configs(), std::vector<Words>{c.sent});
    }
}

TEST_F(AudioUtilTest, ArgumentsOutOfRangeFailWithoutACall)
{
    // The entries stand just outside the accepted ranges; the largest accepted values are used in
    // other tests, for example Config1(2), Config5(3) and Proc220(1, 2, 7, 1). The first argument
    // of Config7 is a pair of flag bits, 0 to 3, and with bit 0 set the second argument may be
    // neither -1 nor 63.
    const std::function<HRESULT()> refused[] = {
        [] { return AudioUtil_Config1(3); },
        [] { return AudioUtil_Config1(-1); },
        [] { return AudioUtil_Config5(4); },
        [] { return AudioUtil_Config5(-1); },
        [] { return AudioUtil_Config6(2); },
        [] { return AudioUtil_Config7(1, 63, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_Config7(3, -1, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_Config7(4, 0, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_Config7(-1, 0, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_Proc220(2, 0, 0, 0); },
        [] { return AudioUtil_Proc220(0, 3, 0, 0); },
        [] { return AudioUtil_Proc220(0, 0, 8, 0); },
        [] { return AudioUtil_Proc220(0, 0, 0, 2); },
        [] { return AudioUtil_Proc224Kind2(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_Proc224Kind0(0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_Proc224Kind0(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(refused[i](), E_FAIL);
    }
    EXPECT_EQ(calls_to_agent(), 0u);

    // Without part 1 the first value is not looked at.
    EXPECT_EQ(AudioUtil_Config7(2, 63, 0, 0, 5, 10, 0), S_OK);
    // The low byte of the first word holds the flags, here 2 for part 2 alone, and the byte above
    // it holds 100. The words of part 1 are left out, not zeroed, so 5 moves up directly behind
    // the first word, followed by 100 - 10 = 90.
    EXPECT_EQ(configs().back(), config(7, {100 << 8 | 2, 5, 90}));
}

TEST_F(AudioUtilTest, EffectPartsAreRememberedBetweenCalls)
{
    // Each call sends the whole effect state. Type 3 gives 0x6301, which is 99 in the upper byte
    // and flag 1. Turning part 2 on adds flag 2 and its words 20 and 100; turning part 1 off
    // leaves 0x6402 with those two words remembered, and the upper byte returns to 100.
    EXPECT_EQ(AudioUtil_SetEffectPart1(3), S_OK);
    EXPECT_EQ(configs().back(), config(7, {0x6301, 11, 0, 93}));
    EXPECT_EQ(AudioUtil_SetEffectPart2(1, 20), S_OK);
    EXPECT_EQ(configs().back(), config(7, {0x6303, 11, 0, 93, 20, 100}));
    EXPECT_EQ(AudioUtil_SetEffectPart1(0), S_OK);
    EXPECT_EQ(configs().back(), config(7, {0x6402, 20, 100}));
    EXPECT_EQ(AudioUtil_SetEffectPart2(0, 5), S_OK);
    EXPECT_EQ(configs().back(), config(7, {0x6400}));

    // Part 2 is off by now, so only the words of part 1 follow the first. For types 1 to 7 the
    // last word is 90 plus the type, while type 8 sends the same words as type 1. Type 3 was
    // checked above.
    struct Preset {
        int type;
        Words sent;
    } presets[] = {
        {1, {0x6401, 4, 0, 91}},  {2, {0x6401, 8, 0, 92}},  {4, {0x6301, 15, 0, 94}}, {5, {0x6301, 19, 0, 95}},
        {6, {0x6201, 23, 0, 96}}, {7, {0x6201, 26, 0, 97}}, {8, {0x6401, 4, 0, 91}},
    };
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.type);
        EXPECT_EQ(AudioUtil_SetEffectPart1(p.type), S_OK);
        EXPECT_EQ(configs().back(), config(7, p.sent));
    }
}

TEST_F(AudioUtilTest, OutputSelectionSendsCommandTwoThenThirtyOne)
{
    // Distinct answers per command, to see the OR.
    struct Mode {
        int mode;
        // p is sent twice in command 2 and q once in command 31. Modes 4 and 9 send the same words
        // as mode 1.
        uint32_t p, q;
    } modes[] = {{0, 0x100, 1}, {1, 0x101, 0}, {2, 0x101, 1}, {3, 0x100, 0}, {4, 0x101, 0}, {9, 0x101, 0}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        audio().reset();
        audio().set_answer(16, [](const sim::RpcBytes& a) {
            return word(sim::rpc_word(a, 0) == 2 ? 0x10000004u : 0x10000002u);
        });
        // 0x10000004 | 0x10000002 is 0x10000006, so the result shows that both answers were used.
        // An equal answer for both commands could not tell this apart from returning just one of
        // them.
        EXPECT_EQ(AudioUtil_ConfigOutput(m.mode), 0x10000006u);
        EXPECT_EQ(configs(), (std::vector<Words>{config(2, {m.p, m.p, 1}), config(31, {m.q})}));
    }

    // Unlike the mode call above, this one does not combine answers. Cases 3 and 4 send two
    // commands but return the second answer, 0x10000002; the others send command 2 alone and
    // return its answer. Case 5 sends command 2 with all parameters zero.
    struct Case {
        int outputCase;
        std::vector<Words> sent;
        HRESULT result;
    } cases[] = {
        {0, {config(2, {0x100, 0x100, 1})}, 0x10000004},
        {1, {config(2, {0x101, 0x101, 1})}, 0x10000004},
        {2, {config(2, {0x100, 0x100, 0})}, 0x10000004},
        {3, {config(2, {0x101, 0x101, 0}), config(31, {0})}, 0x10000002},
        {4, {config(2, {0x101, 0x101, 0}), config(31, {1})}, 0x10000002},
        {5, {config(2, {})}, 0x10000004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputCase);
        audio().reset();
        audio().set_answer(16, [](const sim::RpcBytes& a) {
            return word(sim::rpc_word(a, 0) == 2 ? 0x10000004u : 0x10000002u);
        });
        EXPECT_EQ(AudioUtil_ConfigOutputCase(c.outputCase), c.result);
        EXPECT_EQ(configs(), c.sent);
    }
}

// ---- other calls and queries -------------------------------------------------------------------------

TEST_F(AudioUtilTest, SingleCallsCarryTheirRecords)
{
    EXPECT_EQ(AudioUtil_Proc159(7), S_OK);
    EXPECT_EQ(payload_words(159), (Words{0xFFFFFFFF, 7}));

    EXPECT_EQ(AudioUtil_Proc220(1, 2, 7, 1), S_OK);
    // Compared byte by byte because the first argument travels as a single byte with three bytes
    // of padding, while the other three are words with the highest byte first.
    EXPECT_EQ(payload(220), (sim::RpcBytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 1}));

    EXPECT_EQ(AudioUtil_Proc224Kind2(1, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), S_OK);
    sim::RpcBytes p = payload(224);
    // 14 words: all ones, the kind, the first argument as one byte in its own padded word, the
    // second argument at 12, then ten values from 16 to 52. Kind0 and Kind2 differ in the word at
    // 4.
    ASSERT_EQ(p.size(), 56u);
    EXPECT_EQ(sim::rpc_word(p, 0), 0xFFFFFFFFu);
    EXPECT_EQ(sim::rpc_word(p, 4), 2u);
    EXPECT_EQ(p[8], 1);
    EXPECT_EQ(sim::rpc_word(p, 12), 12u);
    EXPECT_EQ(sim::rpc_word(p, 52), 10u);
    EXPECT_EQ(AudioUtil_Proc224Kind0(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(sim::rpc_word(payload(224), 4), 0u);

    // A null record is accepted and sent as eight zero words, with a debug line to the console.
    std::string out = printed([] { EXPECT_EQ(AudioUtil_Proc300(nullptr), S_OK); });
    EXPECT_EQ(payload_words(300), Words(8, 0));
    // rfind with position 0 matches only at the start of the text, so this checks the beginning of
    // the output.
    EXPECT_EQ(out.rfind("[DEBUG]AudioUtil.cpp:", 0), 0u) << out;
    EXPECT_NE(out.find(", retval=0x10000000, rpc_pRetVal=0x"), std::string::npos) << out;
    AUDIO_RPC_LONG8 words = {{1, 2, 3, 4, 5, 6, 7, 8}};
    audio().set_answer(300, [](const sim::RpcBytes&) { return word(0x10000001); });
    out = printed([&] { EXPECT_EQ(AudioUtil_Proc300(&words), S_FALSE); });
    EXPECT_EQ(payload_words(300), (Words{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(out.find("[DEBUG]AudioUtil.cpp:"), out.rfind("[DEBUG]AudioUtil.cpp:"));  // no null-record line
}

TEST_F(AudioUtilTest, InfoQueriesReadTheirReplyWords)
{
    audio().set_info_words(AUDIO_INFO_LEVEL, {17, 30});
    int32_t value = 0;
    EXPECT_EQ(AudioUtil_GetInfo8Value(&value), S_OK);
    EXPECT_EQ(value, 17);
    EXPECT_EQ(AudioUtil_GetInfo8Level(&value), S_OK);
    // The level is 100 minus the second reply word, 100 - 30 = 70, whereas the value above is the
    // first word unchanged.
    EXPECT_EQ(value, 70);
    // A null pointer is accepted here and the query is still sent, as the next line checks. The
    // 64-bit query below refuses null before it calls the agent.
    EXPECT_EQ(AudioUtil_GetInfo8Value(nullptr), S_OK);
    EXPECT_EQ(payload_words(253)[1], uint32_t(AUDIO_INFO_LEVEL));

    // The low word's top bit leaves the high word as the DSP gave it.
    audio().set_info_words(AUDIO_INFO_VALUE64, {0x89ABCDEF, 0x01234567});
    int64_t big = 0;
    EXPECT_EQ(AudioUtil_GetInfo1Value64(&big), S_OK);
    EXPECT_EQ(big, int64_t(0x0123456789ABCDEF));
    size_t calls = audio().calls_of(201, 253).size();
    EXPECT_EQ(AudioUtil_GetInfo1Value64(nullptr), E_FAIL);
    EXPECT_EQ(audio().calls_of(201, 253).size(), calls);

    // The request is always 18 words, so the data part has room for 16. Info4(1, 5) fills it with
    // eight pairs of 1 and 5, Info4(0, 5) sends the single pair 2 and 5, and Info4(2, 5) leaves it
    // all zero.
    struct Request {
        std::function<HRESULT()> call;
        Words sent;  // reserved, info type, data
    } requests[] = {
        {[] { return AudioUtil_Info11(9); }, {0, 11, 9}},
        {[] { return AudioUtil_Info4(0, 5); }, {0, 4, 2, 5}},
        {[] { return AudioUtil_Info4(1, 5); }, {0, 4, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5}},
        {[] { return AudioUtil_Info4(2, 5); }, {0, 4}},
    };
    for (const Request& r : requests) {
        EXPECT_EQ(r.call(), S_OK);
        Words want = r.sent;
        want.resize(18, 0);
        EXPECT_EQ(payload_words(253), want);
    }
}

TEST_F(AudioUtilTest, CodecQuerySendsTheCodecOfTheSubtype)
{
    // The query succeeds only when the first reply word is nonzero. Subtype 14 is sent as codec 3
    // in the first data word, behind the reserved word and the info type.
    EXPECT_EQ(AudioUtil_QueryCodec(14), E_FAIL);  // the DSP answers 0: not supported
    EXPECT_EQ(payload_words(253), (Words{0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    audio().set_info_words(AUDIO_INFO_CODEC, {1});
    EXPECT_EQ(AudioUtil_QueryCodec(201), S_OK);
    EXPECT_EQ(payload_words(253)[2], 42u);

    // Several subtypes can share a codec, such as 15 and 163 for codec 3. A subtype without an
    // entry, here 0, 19 and 999, gives 0.
    const int mapping[][2] = {{15, 3}, {163, 3}, {18, 1}, {137, 1}, {164, 9}, {21, 2}, {167, 4}, {168, 11},
                              {166, 10}, {30, 8}, {38, 6}, {32, 16}, {33, 7}, {34, 5}, {35, 12}, {37, 13},
                              {145, 20}, {149, 21}, {153, 25}, {0, 0}, {19, 0}, {999, 0}};
    for (const auto& m : mapping)
        EXPECT_EQ(MediaSubtypeToAudioCodec(m[0]), m[1]) << m[0];
}

TEST_F(AudioUtilTest, RequestNotWrittenWholeFailsEveryCall)
{
    const std::function<HRESULT()> calls[] = {
        [] { return AudioUtil_Config0(1); },
        [] { return AudioUtil_Config7(1, 1, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_SetEffectPart1(2); },
        [] { return AudioUtil_ConfigOutput(2); },
        [] { return AudioUtil_ConfigOutputCase(1); },
        [] { return AudioUtil_ConfigOutputCase(4); },
        [] { return AudioUtil_Proc159(1); },
        [] { return AudioUtil_Proc220(0, 0, 0, 0); },
        [] { return AudioUtil_Proc224Kind2(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
        [] { return AudioUtil_Proc300(nullptr); },
        [] { int32_t v = 0; return AudioUtil_GetInfo8Value(&v); },
        [] { int32_t v = 0; return AudioUtil_GetInfo8Level(&v); },
        [] { int64_t v = 0; return AudioUtil_GetInfo1Value64(&v); },
        [] { return AudioUtil_Info11(1); },
        [] { return AudioUtil_Info4(1, 1); },
        [] { return AudioUtil_QueryCodec(14); },
    };
    // Without this answer the codec query would fail anyway, because a reply of 0 means not
    // supported, and its entry in the table would prove nothing.
    audio().set_info_words(AUDIO_INFO_CODEC, {1});
    ring(1).fail_writes(3, 1000);
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](), E_FAIL);
        // A failed send must also take back its pending entry; otherwise the entry would wait for
        // a reply that cannot come.
        EXPECT_EQ(pendingRPCCount(), 0u);
    }
    EXPECT_TRUE(audio().calls_of(201, 16).empty());
}

// ---- WAV clips ---------------------------------------------------------------------------------------

// Sample bytes of a clip: a pattern that shows shifts and cuts.
Bytes samples(size_t n)
{
    // The step 37 is odd, so the values repeat only after 256 bytes: 11, 48, 85, 122 and so on. A
    // block that starts one byte late or ends early therefore differs from the expected one.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 37 + 11);
    return b;
}

// Two lower-case digits per byte, high half first, the form bytes.fromhex reads in the script that
// makes the clips.
std::string hex(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

struct Clip {
    const char* name;
    int channels;
    int width;  // bytes per sample
    int rate;
    size_t bytes;
};
// Each byte count is a whole number of frames: 16 bytes of stereo 16-bit samples are four frames.
// The 7 bytes of the first clip also cover data of odd length. Other tests refer to mono16.wav by
// name and by index 2.
const Clip kClips[] = {
    {"mono8.wav", 1, 1, 8000, 7},
    {"stereo8.wav", 2, 1, 11025, 10},
    {"mono16.wav", 1, 2, 22050, 12},
    {"stereo16.wav", 2, 2, 48000, 16},
};

Bytes read_file(const std::string& path)
{
    return host_file::Bytes(path);
}

void write_file(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// WAV sizes are stored lowest byte first, unlike the words of the RPC records: 18 is written as 12
// 00 00 00 in hex. The four bytes must already exist, as the vector is not enlarged.
void put_le32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Adds a directory of real WAV files to the base. It is shared by all tests of the suite through
// dir_, so tests leave the original clips alone and write changed copies with variant().
// expect_played and expect_refused hold the checks common to both outcomes, among them that memory
// blocks and file descriptors return to their earlier counts.
class WavClipTest : public AudioUtilTest {
protected:
    // The clips are made once, by Python's wave module.
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char templ[] = "/tmp/ombrelt-wav-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        std::string script = "import sys, wave\n"
                             "d = sys.argv[1]\n"
                             "for spec in sys.argv[2:]:\n"
                             "    name, ch, width, rate, data = spec.split(':')\n"
                             "    w = wave.open(d + '/' + name, 'wb')\n"
                             "    w.setnchannels(int(ch)); w.setsampwidth(int(width)); w.setframerate(int(rate))\n"
                             "    w.writeframes(bytes.fromhex(data)); w.close()\n";
        write_file(dir_ + "/make.py", Bytes(script.begin(), script.end()));
        // Arguments are separated by spaces and the fields of a clip by colons, without quoting,
        // so clip names must contain neither. The samples travel as hex digits for the same
        // reason.
        std::string command = "python3 " + dir_ + "/make.py " + dir_;
        for (const Clip& c : kClips)
            command += " " + std::string(c.name) + ":" + std::to_string(c.channels) + ":" + std::to_string(c.width) +
                       ":" + std::to_string(c.rate) + ":" + hex(samples(c.bytes));
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static std::string path(const std::string& name) { return dir_ + "/" + name; }

    // A variant of mono16.wav, written as `name`.
    static std::string variant(const std::string& name, const std::function<void(Bytes&)>& change)
    {
        // Works on a copy in memory and saves it under a new name, so mono16.wav stays whole for
        // the tests that follow. The change is free to alter the length.
        Bytes b = read_file(path("mono16.wav"));
        change(b);
        write_file(path(name), b);
        return path(name);
    }

    // Plays and checks what the DSP took: the record and the whole block.
    void expect_played(const std::string& file, const Clip& c)
    {
        // Both counts are taken before the call and compared afterwards, which shows that the
        // sample block was freed and the file closed once the clip was played.
        size_t blocks = board().mem().blocks();
        size_t fds = open_descriptors();
        EXPECT_EQ(AudioUtil_PlayWavClip(file.c_str()), S_OK);
        std::optional<sim::DspPeer::PcmClip> clip = audio().pcm_clip();
        // The checks below read through the optional, so the test has to stop here if the DSP took
        // no clip.
        ASSERT_TRUE(clip.has_value());
        ASSERT_EQ(clip->record.size(), 36u);
        EXPECT_EQ(sim::rpc_word(clip->record, 0), 0xFFFFFFFFu);
        EXPECT_EQ(sim::rpc_word(clip->record, 4), uint32_t(c.channels));
        EXPECT_EQ(sim::rpc_word(clip->record, 8), uint32_t(c.width * 8));
        EXPECT_EQ(sim::rpc_word(clip->record, 12), uint32_t(c.rate));
        EXPECT_EQ(sim::rpc_word(clip->record, 16), 0u);
        EXPECT_EQ(clip->record[20], 0);
        EXPECT_EQ(clip->record[21], 0);
        EXPECT_EQ(sim::rpc_word(clip->record, 24), 1u);
        EXPECT_NE(clip->address, 0u);
        EXPECT_EQ(sim::rpc_word(clip->record, 32), 1u);
        Bytes header = {0xFE, 0xCA, 0x88, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
        // The size follows twelve fixed bytes and makes the block header 16 bytes long. It counts
        // sample bytes only, not the header.
        sim::rpc_append_word(header, uint32_t(c.bytes));
        EXPECT_EQ(clip->header, header);
        EXPECT_EQ(clip->samples, samples(c.bytes));
        EXPECT_EQ(board().mem().blocks(), blocks);
        EXPECT_EQ(open_descriptors(), fds);
    }

    void expect_refused(const std::string& file)
    {
        size_t blocks = board().mem().blocks();
        size_t fds = open_descriptors();
        EXPECT_EQ(AudioUtil_PlayWavClip(file.c_str()), E_FAIL);
        // The log is checked for the whole test, not for this call alone, so within a test refused
        // files have to come before any clip that reaches the agent.
        EXPECT_TRUE(audio().calls_of(201, 125).empty());
        EXPECT_EQ(board().mem().blocks(), blocks);
        EXPECT_EQ(open_descriptors(), fds);
    }

    static std::string dir_;
};

std::string WavClipTest::dir_;

// The RIFF id, the file size and the WAVE id take 12 bytes. The format chunk adds an 8-byte header
// and 16 bytes of fields, which puts the data chunk at 36 and its samples at 44.
constexpr size_t kFmtAt = 12;    // "fmt " chunk header of a file from the wave module
constexpr size_t kDataAt = 36;   // "data" chunk header

TEST_F(WavClipTest, PcmFilesPlayWithTheirFormatAndExactlyTheirData)
{
    for (const Clip& c : kClips) {
        SCOPED_TRACE(c.name);
        Bytes b = read_file(path(c.name));
        // These two checks confirm the fixed offsets, on which the edits in the tests below rely.
        ASSERT_EQ(std::string(b.begin() + kFmtAt, b.begin() + kFmtAt + 4), "fmt ");
        ASSERT_EQ(std::string(b.begin() + kDataAt, b.begin() + kDataAt + 4), "data");
        expect_played(path(c.name), c);
    }
}

TEST_F(WavClipTest, LongerFormatAndOtherChunksAreSkipped)
{
    const Clip& mono16 = kClips[2];
    // An 18-byte "fmt " (with its extension size) plays like a 16-byte one.
    std::string fmt18 = variant("fmt18.wav", [](Bytes& b) {
        // The two zero bytes are the extension size and push the data chunk from 36 to 38. The
        // chunk size and the RIFF size, which leaves out the first 8 bytes of the file, are then
        // adjusted so that the file is consistent again.
        b.insert(b.begin() + kDataAt, {0, 0});
        put_le32(b, kFmtAt + 4, 18);
        put_le32(b, 4, uint32_t(b.size() - 8));
    });
    expect_played(fmt18, mono16);
    // A chunk of odd size, with its pad byte, before the data.
    std::string odd = variant("odd.wav", [](Bytes& b) {
        // The chunk size says 3, but four bytes follow because chunks start at even offsets. A
        // reader that skipped only three would look for the next header one byte early and miss
        // the data.
        b.insert(b.begin() + kDataAt, {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
        put_le32(b, 4, uint32_t(b.size() - 8));
    });
    expect_played(odd, mono16);
}

TEST_F(WavClipTest, FilesThatAreNotWholePcmWavesAreRefused)
{
    // Each entry breaks one thing in a 56-byte file with 12 sample bytes. A data size of 13 is one
    // too many. 0xFFFFFFF0 tests the arithmetic: added to the offset 44 in 32 bits it wraps to 28,
    // which would seem to lie inside the file. Format tag 3 is floating point, and 14 format bytes
    // end before the sample width.
    struct Bad {
        const char* name;
        std::function<void(Bytes&)> change;
    } bad[] = {
        {"float.wav", [](Bytes& b) { b[kFmtAt + 8] = 3; }},
        {"rifx.wav", [](Bytes& b) { b[3] = 'X'; }},
        {"wavx.wav", [](Bytes& b) { b[11] = 'X'; }},
        {"nodata.wav", [](Bytes& b) { b[kDataAt + 3] = '2'; }},
        {"fmt14.wav", [](Bytes& b) { put_le32(b, kFmtAt + 4, 14); }},
        {"fmtlong.wav", [](Bytes& b) { put_le32(b, kFmtAt + 4, 0xFFFFFFF0); }},
        {"datalong.wav", [](Bytes& b) { put_le32(b, kDataAt + 4, 13); }},
        {"datawrap.wav", [](Bytes& b) { put_le32(b, kDataAt + 4, 0xFFFFFFF0); }},
        {"short.wav", [](Bytes& b) { b.resize(kDataAt + 4); }},
        {"header.wav", [](Bytes& b) { b.resize(10); }},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        expect_refused(variant(c.name, c.change));
    }
    expect_refused(path("missing.wav"));
}

TEST_F(WavClipTest, FailedAllocationOrCallReleasesEverything)
{
    // Refusing the allocation makes the call fail before anything is sent; the file is already a
    // good one, so only the memory can be the cause.
    board().auth().refuse_allocation(true);
    expect_refused(path("mono16.wav"));
    board().auth().refuse_allocation(false);

    size_t blocks = board().mem().blocks();
    size_t fds = open_descriptors();
    // Here the failure comes at the send, when the sample block already exists, so the counts
    // below check that this path frees it too.
    ring(1).fail_writes(3);
    EXPECT_EQ(AudioUtil_PlayWavClip(path("mono16.wav").c_str()), E_FAIL);
    EXPECT_EQ(board().mem().blocks(), blocks);
    EXPECT_EQ(open_descriptors(), fds);

    audio().set_answer(125, [](const sim::RpcBytes&) { return word(0x20010002); });
    EXPECT_EQ(AudioUtil_PlayWavClip(path("mono16.wav").c_str()), 0x20010002u);  // the agent's word
}

// ---- pin multiplexer ----------------------------------------------------------------------------------

TEST_F(AudioUtilTest, PinMuxWritesTheFieldsOfEachTypeAndKind)
{
    // The bits of the start value alternate in a pattern, so a write that touches more than its
    // own field shows up in the comparison.
    constexpr uint32_t kStart = 0xA5A5A5A5;
    // Each type owns one field per register. In the control register these are bits 5:4, 3:2 and
    // 1:0 for types 0, 1 and 2; in the share register they are bits 23:20, 27:24 and 31:28 and
    // take the low four bits of the kind. Type 0 with kind 6 gives 0xA5A5A595 and 0xA565A5A5.
    // Kinds without a control value write only the share register, and types 3 and -1 write
    // neither.
    struct Case {
        int type, kind;
        std::vector<uint32_t> ctrl;   // values written to 0xB80602A0
        std::vector<uint32_t> share;  // values written to 0xB80008C0
    } cases[] = {
        {0, 5, {0xA5A5A585}, {0xA555A5A5}},
        {0, 6, {0xA5A5A595}, {0xA565A5A5}},
        {0, 7, {0xA5A5A5A5}, {0xA575A5A5}},
        {0, 0, {0xA5A5A5B5}, {0xA505A5A5}},
        {0, 9, {0xA5A5A5B5}, {0xA595A5A5}},
        {0, 10, {}, {0xA5A5A5A5}},
        {0, 0x13, {}, {0xA535A5A5}},
        {1, 5, {0xA5A5A5A1}, {0xA5A5A5A5}},
        {1, 6, {0xA5A5A5A5}, {0xA6A5A5A5}},
        {1, 3, {}, {0xA3A5A5A5}},
        {2, 3, {0xA5A5A5A5}, {0x35A5A5A5}},
        {2, 4, {0xA5A5A5A6}, {0x45A5A5A5}},
        {2, 2, {0xA5A5A5A4}, {0x25A5A5A5}},
        {2, 7, {}, {0x75A5A5A5}},
        {3, 5, {}, {}},
        {-1, 5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.kind);
        regs().poke(AUDIO_PIN_MUX_CTRL, kStart);
        regs().poke(AUDIO_PIN_SHARE_SEL, kStart);
        // Cleared after the start values are set, so that the log holds only what the call itself
        // does.
        regs().clear_log();
        AudioUtil_SetPinMux(c.type, c.kind);
        std::vector<uint32_t> ctrl, share;
        // All writes are collected, not just the final value, so an extra write with an
        // intermediate value would fail the comparison too.
        for (const sim::RegAccess& a : regs().writes_of(AUDIO_PIN_MUX_CTRL))
            ctrl.push_back(a.value);
        for (const sim::RegAccess& a : regs().writes_of(AUDIO_PIN_SHARE_SEL))
            share.push_back(a.value);
        EXPECT_EQ(ctrl, c.ctrl);
        EXPECT_EQ(share, c.share);
        // The control field comes first.
        std::vector<sim::RegAccess> log = regs().log();
        // The lists above allow one write to each register, so a last access to the share register
        // means the control register was written before it. Cases without a control write have no
        // order to check.
        if (!c.ctrl.empty() && !log.empty()) {
            EXPECT_EQ(log.back().addr, AUDIO_PIN_SHARE_SEL);
        }
    }
}

}  // namespace

}  // namespace audio_util_test
