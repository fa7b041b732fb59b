// The audio input filter against the simulated audio DSP: the source
// configurations and focus switch, the control calls, the graph states and
// the agent-to-agent wiring of its AE and AOUT pins.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "platform/pli.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/audio_input_filter.h"
#include "recording_fixture.h"
#include "sim/dsp/audio_encoder_agent.h"

namespace audio_input_test {

using namespace filters_test;

namespace {

using Words = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// Argument bytes as the agent reads them: big-endian longs on 4-byte
// boundaries, bytes packed.
struct Wire {
    // The bytes so far. Their count decides the padding, so the calls must be chained in the order
    // of the arguments.
    Bytes b;
    Wire& l(uint32_t v)
    {
        // Zeros fill up to the next boundary before a long: an ID and three bytes make 7, so one
        // zero goes in and the long starts at 8.
        while (b.size() % 4 != 0)
            b.push_back(0);
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(uint8_t(v >> shift));
        return *this;
    }
    // Adds no padding before or after, so a message ending in bytes keeps its odd length: an ID
    // and one byte are 5 bytes in all.
    Wire& c(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
};

// Each test starts with a filter that has an agent but no input sources. InitInputSources is left
// to the tests, because several of them check what happens without it.
class AudioInputTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        Printed([&] { filter = std::make_unique<CAudioInputFilter>(); });
        id = uint32_t(filter->GetInstanceID());
    }
    void TearDown() override
    {
        // The destructor calls the agent, so the filter must go before the base class ends the
        // connection. Where a test has already destroyed it, this does nothing.
        Printed([&] { filter.reset(); });
        RpcTest::TearDown();
    }
    std::vector<Words> Calls(uint32_t procedure) { return recording_test::AgentCalls(audio(), 201, procedure); }
    // The argument bytes of call `index` of a procedure.
    Bytes Args(uint32_t procedure, size_t index)
    {
        auto calls = audio().calls_of(201, procedure);
        // A call that was never made gives an empty result, so the comparison fails in the test
        // and nothing is read out of range.
        if (index >= calls.size())
            return {};
        // Skips the 24-byte call header, which holds the program and procedure numbers among
        // others.
        return Bytes(calls[index].begin() + 24, calls[index].end());
    }
    size_t Count(uint32_t procedure) { return audio().calls_of(201, procedure).size(); }
    // Answers `status` to every call of the procedure.
    void Answer(uint32_t procedure, uint32_t status) { recording_test::AnswerStatus(audio(), procedure, status); }

    std::unique_ptr<CAudioInputFilter> filter;
    uint32_t id = 0;
};

TEST_F(AudioInputTest, CreatesItsAgentAndDestroysIt)
{
    EXPECT_EQ(Calls(1).at(0), (Words{0xFFFFFFFFu, 8}));
    EXPECT_NE(filter->GetInstanceID(), 0);
    EXPECT_EQ(VP_MapToFilter(filter->GetInstanceID()), filter.get());
    // Copied first, since the filter can't be asked once it is destroyed.
    long idBefore = filter->GetInstanceID();
    Printed([&] { filter.reset(); });
    EXPECT_EQ(Calls(7).at(0), (Words{uint32_t(idBefore)}));
    EXPECT_EQ(VP_MapToFilter(idBefore), nullptr);
}

// ---- focus ----------------------------------------------------------------------------

TEST_F(AudioInputTest, SameFocusTwiceSendsOnceAndAFailedSwitchIsNotRemembered)
{
    Printed([&] { filter->InitInputSources(true, false, false, true); });
    const long tv[5] = {0, 1, 2, 3, 4};
    std::string out = Printed([&] { EXPECT_EQ(filter->SwitchFocus(tv), S_OK); });
    EXPECT_EQ(out, "[AIN] AIN_RPC_TOAGENT_SWITCH_FOCUS: 0-4......\n[AIN] AIN_RPC_TOAGENT_SWITCH_FOCUS, hr = S_OK \n");
    EXPECT_EQ(Calls(153).at(0), (Words{id, 0, 1, 2, 3, 4}));
    // A focus equal to the last accepted one is answered S_OK without a call or any output.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->SwitchFocus(tv), S_OK); }), "");
    EXPECT_EQ(Count(153), 1u);

    // A refused switch is sent again next time.
    const long bbadc[5] = {0x10001, 0, 0, 0, 0x12345};
    Answer(153, uint32_t(E_FAIL));
    Printed([&] { EXPECT_EQ(filter->SwitchFocus(bbadc), E_FAIL); });
    EXPECT_EQ(filter->BBADCConfig().value[1], 0x2345);  // kept although the agent refused
    Answer(153, uint32_t(S_OK));
    Printed([&] { EXPECT_EQ(filter->SwitchFocus(bbadc), S_OK); });
    // The first switch, the refused one and its repeat make three. Had the refused focus been
    // remembered, the repeat would have been swallowed and the count would be 2.
    EXPECT_EQ(Count(153), 3u);
}

TEST_F(AudioInputTest, FocusOnASourceNotEnabledOrUnknownIsRefusedWithoutACall)
{
    // Only SPDIF is enabled, so sources 0, 1 and 6 are known but unavailable, while 3 and 9 are
    // not known at all. The two kinds print different lines but both answer S_FALSE.
    Printed([&] { filter->InitInputSources(false, true, false, false); });
    struct Case {
        long source;
        const char* line;
    } cases[] = {
        {0, "[AIN] TV don't config, can't switch focus ! \n"},
        {1, "[AIN] BBADC don't config, can't switch focus ! \n"},
        {6, "[AIN] I2S don't config, can't switch focus ! \n"},
        {3, "[AIN] unknown PB source(3), can't switch focus ! \n"},
        {9, "[AIN] unknown PB source(9), can't switch focus ! \n"},
    };
    for (const Case& c : cases) {
        const long focus[5] = {c.source, 0, 0, 0, 0};
        EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->SwitchFocus(focus), S_FALSE); }), c.line) << c.source;
    }
    EXPECT_EQ(Count(153), 0u);
    // SPDIF is enabled: word 4 lands in its byte 8; 255 needs no source.
    const long spdif[5] = {2, 0, 0, 0, 0x107};
    Printed([&] { EXPECT_EQ(filter->SwitchFocus(spdif), S_OK); });
    EXPECT_EQ(filter->SPDIFConfig().b[0], 7);
    const long none[5] = {255, 0, 0, 0, 0};
    Printed([&] { EXPECT_EQ(filter->SwitchFocus(none), S_OK); });
    EXPECT_EQ(Count(153), 2u);
}

// ---- configurations -------------------------------------------------------------------

TEST_F(AudioInputTest, FlowRunSendsTheEnabledConfigurationsAndNoPause)
{
    // The expected order is BBADC, SPDIF, I2S, which is not the numeric order of the procedures
    // 150, 152, 151.
    struct Case {
        bool bbadc, spdif, i2s;
        std::vector<uint32_t> procedures;
    } cases[] = {
        {true, true, true, {150, 152, 151}},
        {false, true, false, {152}},
        {true, false, true, {150, 151}},
        {false, false, false, {}},
    };
    for (const Case& c : cases) {
        // One filter serves all the cases and the log keeps growing, so each case looks only at
        // what comes after this mark. It is set before InitInputSources, so a call made there
        // would show up as well.
        size_t from = audio().log().size();
        size_t pauses = Count(5);
        Printed([&] { filter->InitInputSources(c.bbadc, c.spdif, c.i2s, false); });
        Printed([&] { EXPECT_EQ(filter->Pause(FILTER_FLOW_RUN), S_OK); });
        std::vector<uint32_t> sent;
        auto log = audio().log();
        // Keeps the calls sent to the DSP for program 201. The length is tested before the header
        // words are read.
        for (size_t i = from; i < log.size(); ++i)
            if (const auto& e = log[i]; e.toDsp && e.bytes.size() >= 24 && sim::rpc_word(e.bytes, 0) == 201)
                sent.push_back(sim::rpc_word(e.bytes, 8));
        EXPECT_EQ(sent, c.procedures);
        FILTER_STATE state = FILTER_PENDING;
        // Entering the pause on the way to running sends the configurations but no procedure 5,
        // although the filter's state becomes paused.
        EXPECT_EQ(Count(5), pauses);
        filter->GetState(&state);
        EXPECT_EQ(state, FILTER_PAUSED);
    }
}

TEST_F(AudioInputTest, ConfigurationsGoOutWhole)
{
    Printed([&] { filter->InitInputSources(true, true, true, false); });
    // The constructor's values; every byte it does not name is zero.
    Printed([&] { filter->ApplySourceConfig(); });
    // The ID and three bytes make 7, one zero pads to 8, and five longs follow: 28 bytes.
    EXPECT_EQ(Args(150, 0), Wire().l(id).c(0).c(3).c(0).l(0).l(48000).l(24).l(1).l(1).b);
    EXPECT_EQ(Args(152, 0), Wire().l(id).c(0).c(3).c(0).l(0).c(1).c(1).b);
    EXPECT_EQ(Args(151, 0), Wire().l(id).c(0).c(3).c(0).l(0).c(0).c(0).c(0).c(0).b);

    // Zeroed first, so the fields not set below go out as zero.
    AIN_SPDIF_BLOCK spdif = {};
    spdif.port.b[0] = 4;
    spdif.port.value = 44100;
    spdif.b[0] = 2;
    spdif.b[1] = 5;
    EXPECT_EQ(filter->SetSPDIFConfig(&spdif), S_OK);
    Printed([&] { filter->ApplySourceConfig(); });
    // The block replaces the old one as a whole. The second byte was 3 from the constructor and is
    // 0 now, because the new block left it so.
    EXPECT_EQ(Args(152, 1), Wire().l(id).c(4).c(0).c(0).l(44100).c(2).c(5).b);
}

TEST_F(AudioInputTest, SetterOfASourceNotEnabledKeepsTheOldConfiguration)
{
    // InitInputSources has not been called, so no source is enabled and all three setters must
    // refuse.
    AIN_SPDIF_BLOCK spdif = {};
    spdif.b[0] = 9;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->SetSPDIFConfig(&spdif), S_FALSE); }), "[AIN] SPDIF config fail! \n");
    // Still the constructor's 1 and not the 9 just offered.
    EXPECT_EQ(filter->SPDIFConfig().b[0], 1);
    AIN_BBADC_BLOCK bbadc = {};
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->SetBBADCConfig(&bbadc), S_FALSE); }), "[AIN] BBADC config fail! \n");
    AIN_I2S_BLOCK i2s = {};
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->SetI2SConfig(&i2s), S_FALSE); }), "[AIN] I2S config fail! \n");
}

TEST_F(AudioInputTest, InitInputSourcesTwiceKeepsOneChannelPair)
{
    Printed([&] { filter->InitInputSources(true, false, false, false); });
    CMultiRingAllocator* shared = filter->SharedAllocator();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(filter->ChannelCount(), 2);
    EXPECT_EQ(shared->GetCount(), 1u);
    EXPECT_EQ(filter->AEPin()->GetSubPinCount(), 1u);
    Printed([&] { filter->InitInputSources(false, true, false, false); });
    // A second call changes which sources are enabled but keeps the allocator and its single
    // channel ring; a new or doubled one would leave connected readers on the wrong rings.
    EXPECT_EQ(filter->SharedAllocator(), shared);
    EXPECT_EQ(shared->GetCount(), 1u);
    EXPECT_EQ(filter->AOUTPin()->GetSubPinCount(), 1u);
    AIN_SPDIF_BLOCK spdif = {};
    EXPECT_EQ(filter->SetSPDIFConfig(&spdif), S_OK);  // the flags did change
}

// ---- control calls --------------------------------------------------------------------

TEST_F(AudioInputTest, ParamBlockChecksChannelAndTypeAndPacksGroupAndChannel)
{
    // The first word is the type, with 0 to 12 as its range; ten parameters follow. Channels 2 and
    // -1 are refused here, and channel 1 is accepted.
    int32_t block[11] = {4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(filter->SetParamBlock(3, 2, block), E_FAIL);
    EXPECT_EQ(filter->SetParamBlock(3, -1, block), E_FAIL);
    block[0] = 13;
    EXPECT_EQ(filter->SetParamBlock(3, 1, block), E_FAIL);
    block[0] = -1;
    EXPECT_EQ(filter->SetParamBlock(3, 1, block), E_FAIL);
    // All four refusals happen before sending.
    EXPECT_EQ(Count(224), 0u);
    block[0] = 12;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->SetParamBlock(3, 1, block), S_OK); }), "");
    // Group 3 and channel 1 share one byte, the group in the high half: 0x31. That byte sits at
    // offset 8, so three zeros follow before the next long.
    EXPECT_EQ(Args(224, 0), Wire().l(id).l(1).c(0x31).l(12).l(1).l(2).l(3).l(4).l(5).l(6).l(7).l(8).l(9).l(10).b);
}

TEST_F(AudioInputTest, ControlCallsCarryTheirArgumentsAndTheAgentsStatus)
{
    // The agent's failure must come back as the return value as well as in the printed status
    // line.
    Answer(120, uint32_t(E_FAIL));
    std::string out = Printed([&] { EXPECT_EQ(filter->SetMute(1), E_FAIL); });
    EXPECT_EQ(out, "[AIN] AIN_RPC_TOAGENT_MUTE: 1......\n[AIN] AIN_RPC_TOAGENT_MUTE, hr != S_OK !!!!!!!!!!!!!! \n");
    EXPECT_EQ(Args(120, 0), Wire().l(id).c(1).b);

    // The signed char -2 is widened for printing, hence 0xfffffffe, but travels as the single byte
    // 0xFE.
    out = Printed([&] { EXPECT_EQ(filter->SetFsClockSrc(char(-2), 0x20, 7), S_OK); });
    // Compares the first line only; the status line after it is left out.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "[AIN] AIN_RPC_TOAGENT_SET_FS_CLOCKSRC: fs_id = 0xfffffffe, clk_src = 0x00000020......\n");
    EXPECT_EQ(Args(156, 0), Wire().l(id).c(0xFE).l(0x20).l(7).b);

    Printed([&] { EXPECT_EQ(filter->InOutChSelect(1, 0xa, 0xb), S_OK); });
    EXPECT_EQ(Calls(155).at(0), (Words{id, 1, 0xa, 0xb}));

    Answer(8, uint32_t(E_FAIL));
    // Here the agent's failure is not passed on: a flush answers S_OK even when the agent refuses
    // it.
    Printed([&] { EXPECT_EQ(filter->FlushAgent(), S_OK); });
    EXPECT_EQ(Calls(8).at(0), (Words{id, 2}));

    // Without a clock there is no record address to send, so the filter answers S_FALSE and makes
    // no call.
    EXPECT_EQ(filter->SetRefClock(nullptr), S_FALSE);
    EXPECT_EQ(Count(9), 0u);
    CReferenceClock clock;
    long physical = 0;
    clock.GetClockRecord(&physical, nullptr, nullptr);
    Printed([&] { EXPECT_EQ(filter->SetRefClock(&clock), S_OK); });
    EXPECT_EQ(Calls(9).at(0), (Words{id, 0, uint32_t(physical)}));
}

TEST_F(AudioInputTest, StatesAndUndeliveredCalls)
{
    FILTER_STATE state = FILTER_PENDING;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Run(), S_OK); }),
              "[AIN] AUDIO_RPC_TOAGENT_RUN\n[AIN] AUDIO_RPC_TOAGENT_RUN, hr = S_OK\n");
    filter->GetState(&state);
    EXPECT_EQ(state, FILTER_RUNNING);
    Printed([&] { EXPECT_EQ(filter->Pause(FILTER_FLOW_PAUSE), S_OK); });
    EXPECT_EQ(Calls(5).at(0), (Words{id}));
    filter->GetState(&state);
    EXPECT_EQ(state, FILTER_PAUSED);
    // Only the flow's pause request reaches the agent. This value leaves the count at 1.
    Printed([&] { EXPECT_EQ(filter->Pause(FILTER_PAUSED), S_OK); });
    EXPECT_EQ(Count(5), 1u);

    // A call that gets no reply answers S_FALSE and leaves the state alone.
    rpc_set_reply_timeout(200);
    // Each injected fault is used up by one call, so it is set again before SetATVClock, and the
    // last Stop goes through.
    audio().inject(sim::DspPeer::Fault::DropReply);
    std::string out = Printed([&] { EXPECT_EQ(filter->Stop(), S_FALSE); });
    EXPECT_EQ(out.find("hr "), std::string::npos) << out;  // no status line
    filter->GetState(&state);
    EXPECT_EQ(state, FILTER_PAUSED);
    audio().inject(sim::DspPeer::Fault::DropReply);
    Printed([&] { EXPECT_EQ(filter->SetATVClock(9), S_FALSE); });
    rpc_set_reply_timeout(0);
    Printed([&] { EXPECT_EQ(filter->Stop(), S_OK); });
    filter->GetState(&state);
    EXPECT_EQ(state, FILTER_STOPPED);
}

// ---- wiring ---------------------------------------------------------------------------

TEST_F(AudioInputTest, PinsRefuseAConnectionBeforeTheInputSources)
{
    std::unique_ptr<CAudioEncoderFilter> encoder;
    Printed([&] { encoder = std::make_unique<CAudioEncoderFilter>(24); });
    struct Case {
        IPin* pin;
        const char* line;
    };
    // Both pins must refuse, name themselves in the message and stay unconnected. Before
    // InitInputSources there are no shared rings to offer a reader.
    for (Case c : {Case{filter->AEPin(), "[AIN] AE pin not connected: InitInputSources has not been called\n"},
                   Case{filter->AOUTPin(), "[AIN] AOUT pin not connected: InitInputSources has not been called\n"}}) {
        HRESULT hr = S_OK;
        EXPECT_EQ(Printed([&] { hr = c.pin->Connect(encoder->InputPin(), nullptr); }), c.line);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_NE(c.pin->ConnectedPins(nullptr, nullptr), S_OK);
    }
    EXPECT_EQ(Count(2), 0u);  // no agent connection
    Printed([&] { filter->InitInputSources(true, false, false, false); });
    // The same input pin is accepted now, so the two refusals left nothing behind on the encoder's
    // side.
    Printed([&] { EXPECT_EQ(filter->AEPin()->Connect(encoder->InputPin(), nullptr), S_OK); });
    Printed([&] {
        filter.reset();
        encoder.reset();
    });
}

TEST_F(AudioInputTest, ConnectingAEThenAOUTCountsTheReadersOfTheSharedRings)
{
    std::unique_ptr<CAudioEncoderFilter> encoder, second;
    Printed([&] {
        encoder = std::make_unique<CAudioEncoderFilter>(24);
        second = std::make_unique<CAudioEncoderFilter>(24);
        filter->InitInputSources(true, false, false, false);
    });
    uint32_t ae = uint32_t(encoder->GetInstanceID());
    Printed([&] { ASSERT_EQ(filter->AEPin()->Connect(encoder->InputPin(), nullptr), S_OK); });
    BYTE* header = nullptr;
    filter->SharedAllocator()->GetBufferHeader(&header, nullptr);
    ASSERT_NE(header, nullptr);
    // The word at byte 20 of the ring header counts the readers: 1 after the AE connection, 2
    // after AOUT joins the same rings.
    EXPECT_EQ(pli_IPCReadULONG(header + 20), 1u);
    // The encoder reads the shared rings; the input agent only writes them.
    IMemAllocator* given = nullptr;
    encoder->InputPin()->GetAllocator(&given);
    EXPECT_EQ(given, filter->SharedAllocator());
    EXPECT_EQ(filter->SharedAllocator()->IsCommitted(), S_OK);
    // Agent-to-agent link: this agent's pin 5 to pin 2 of the encoder, the pin number its input
    // rings are described with.
    EXPECT_EQ(Calls(2).at(0), (Words{id, 5, ae, 2, 0}));
    // The latest description is the input agent's own; the check of word 0 below makes sure it
    // isn't the encoder's.
    Words ring = Calls(3).back();
    EXPECT_EQ(ring[0], id);
    EXPECT_EQ(ring[1], 5u);
    EXPECT_EQ(ring[10], 0xFFFFFFFFu);  // read index
    EXPECT_EQ(ring[11], 2u);           // the pin's ring and its channel ring

    Printed([&] { ASSERT_EQ(filter->AOUTPin()->Connect(second->InputPin(), nullptr), S_OK); });
    EXPECT_EQ(pli_IPCReadULONG(header + 20), 2u);
    EXPECT_EQ(Calls(2).at(1), (Words{id, 5, uint32_t(second->GetInstanceID()), 2, 0}));

    // Destruction tells the agent to drop both pins' rings.
    size_t before = Count(3);
    Printed([&] { filter.reset(); });
    auto rings = Calls(3);
    ASSERT_EQ(rings.size(), before + 2);
    // A ring count of 0 is how the agent is told to let go. The encoders are still alive at this
    // point, so the two extra calls come from the input filter.
    EXPECT_EQ(rings[before][11], 0u);
    Printed([&] {
        encoder.reset();
        second.reset();
    });
}

}  // namespace

}  // namespace audio_input_test
