// The audio decoder filter against the simulated decoder agent: the codec
// table, the format command, the output settings, the graph states with the
// one ring set-up, the agent connection and the agent's reports.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "../rpc/rpc_fixture.h"
#include "audio_decoder_fixture.h"
#include "filters/CFlowManager.h"
#include "filters/CReferenceClock.h"
#include "recording/CAudioEncoderFilter.h"

namespace audio_decoder_test {

using namespace filters_test;
using audio_decoder_test::AudioDecoderTest;
using audio_decoder_test::Words;

namespace {

// ---- the codec table ------------------------------------------------------------------

TEST(AudioDecoderCodecs, MediaSubtypesMapToTheDspsCodecs)
{
    // Each row is a subtype and the codec expected for it. Several subtypes share a codec (14 and
    // 163 both give 3), so the mapping cannot be turned round. 0 and -1 also give 0, so a result
    // of 0 does not tell which subtype went in.
    const long cases[][2] = {
        {165, 2}, {36, 0}, {201, 42}, {14, 3},  {163, 3},  {136, 1},  {23, 1},   {164, 9},  {24, 4},
        {168, 11}, {166, 10}, {30, 8},  {31, 6}, {38, 6},  {32, 16},  {33, 7},   {34, 5},   {35, 12},
        {37, 13},  {145, 20}, {149, 21}, {150, 22}, {151, 23}, {152, 24}, {153, 25}, {0, 0},  {-1, 0},
        // Only the format command knows these.
        {179, 0}, {180, 0}, {181, 0}, {186, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaSubtypeToAudioCodec(c[0]), c[1]) << c[0];
}

// ---- the format command ---------------------------------------------------------------

AUDIOFORMAT Format(int32_t subtype, int32_t kind)
{
    // Fields not set below stay zero. Most of the others get values that differ from one another,
    // so an argument in the expected rows can be traced to its field: 48000 can only be the
    // sampling rate, 44 only word24.
    AUDIOFORMAT f = {};
    f.type = subtype;
    f.kind = kind;
    f.byte8 = 0x23;
    f.byte10 = 16;
    f.byte11 = 2;
    f.samplingRate = 48000;
    f.word16 = 69;
    f.word20 = 0x0301;
    f.word24 = 44;
    return f;
}

// Sends one format after another through the input pin and reads each resulting record back as the
// agent would. The codec alone does not settle the arguments: 14, 15 and 163 all give codec 3 and
// differ only in a7, which is 0, 1 and 2.
TEST_F(AudioDecoderTest, FormatCommandCarriesTheCodecAndItsArguments)
{
    Start();
    // Moves the input write pointer before any format is sent, so the wPtr in the records is
    // compared with a position that data has already advanced.
    WriteInput(std::vector<uint8_t>(100, 0xAB));
    struct Case {
        AUDIOFORMAT format;
        int32_t codec;
        std::vector<int32_t> a;  // a0 to a7
    };
    AUDIOFORMAT dual = Format(167, 119);
    dual.word28 = 65;
    AUDIOFORMAT dts17 = Format(150, 0);
    // With word24 at 17, a3 carries 17 but a4 carries 16. The next format has 69 there, and both
    // arguments carry 69.
    dts17.word24 = 17;
    AUDIOFORMAT dts69 = Format(150, 0);
    dts69.word24 = 69;
    AUDIOFORMAT secondary = Format(21, 105);
    // The kind can override the subtype. Subtype 24 becomes codec 36 with a5 = 4 under kind 160,
    // and subtype 21 becomes 36 with a5 = 2, while 167 under the same kind stays codec 4 with no
    // arguments.
    Case cases[] = {
        {Format(24, 160), 36, {0, 0, 0, 0, 0, 4, 0, 0}},
        {Format(167, 160), 4, {0, 0, 0, 0, 0, 0, 0, 0}},  // kind 160 moves only 24 and 21
        {dual, 37, {0, 0, 0, 0, 0, 4, 1, 0}},
        {Format(21, 160), 36, {0, 0, 0, 0, 0, 2, 0, 0}},
        {secondary, 2, {0, 0, 0, 0, 0, 0, 1, 0}},
        {Format(14, 0), 3, {2, 16, 48000, 69, 0x13, 0, 0, 0}},
        {Format(15, 0), 3, {2, 16, 48000, 69, 0x13, 0, 0, 1}},
        {Format(163, 0), 3, {2, 16, 48000, 69, 0x13, 0, 0, 2}},
        {Format(136, 0), 1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {Format(137, 0), 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {Format(38, 0), 6, {1, 0, 0, 0, 0, 0, 0, 0}},
        {Format(32, 0), 16, {2, 48000, 0x0301, 44, 0, 0, 0, 0}},
        {Format(33, 0), 7, {0x0301, 44, 0, 0, 0, 0, 0, 0}},
        {dts69, 22, {2, 48000, 0x0301, 69, 69, 0, 0, 0}},
        {dts17, 22, {2, 48000, 0x0301, 17, 16, 0, 0, 0}},
        {Format(152, 0), 24, {2, 16, 48000, 0, 0, 0, 0, 0}},
        {Format(179, 0), 40, {0x0301, 0, 0, 0, 0, 0, 0, 0}},
        {Format(180, 0), 30, {0x0301, 0, 0, 0, 0, 0, 0, 0}},
        {Format(181, 0), 39, {48000, 0, 0, 0, 0, 0, 0, 0}},
        {Format(186, 0), 32, {0, 0, 0, 0, 0, 0, 0, 0}},
        {Format(999, 0), 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // Read once before the loop: sending formats writes no input data, so every record must name
    // this same position.
    const uint32_t wPtr = InputWritePhysical();
    for (Case& c : cases) {
        SCOPED_TRACE(c.format.type);
        std::string printed = Printed([&] {
            EXPECT_EQ(dec->InputPin()->PrivateInfo(AUDIO_DEC_INFO_FORMAT, reinterpret_cast<BYTE*>(&c.format),
                                                   sizeof c.format),
                      S_OK);
        });
        // All the formats that come from Format() carry 48000, so this also proves that the rate
        // is printed for 181 and for no other case in the table.
        EXPECT_EQ(printed.find("samplingRate: 48000") != std::string::npos, c.format.type == 181);
        // Reading takes the record out of the command ring, so each pass must find exactly one,
        // the record of its own format.
        auto commands = ReadCommands();
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].type, INBAND_CMD_NEW_FORMAT);
        // The codec and its eight arguments are nine words, or 36 bytes, which leaves 12 bytes of
        // the 48 for the rest of the record.
        EXPECT_EQ(commands[0].size, 48u);
        EXPECT_EQ(commands[0].wPtr, wPtr);
        std::vector<int32_t> words(commands[0].words.begin(), commands[0].words.end());
        std::vector<int32_t> expected = {c.codec};
        expected.insert(expected.end(), c.a.begin(), c.a.end());
        EXPECT_EQ(words, expected);
        // The filter remembers the codec it sent, not the subtype it was given; for subtype 999
        // that is 0.
        EXPECT_EQ(dec->CodecID(), c.codec);
    }
}

// The forward rate limit depends on the format last received: 512 before there is one, and 256
// after subtype 35. The change shows at once, without the agent having read the command.
TEST_F(AudioDecoderTest, CapabilitiesFollowTheLastFormat)
{
    Start();
    SEEKING_CAPABILITIES caps = {};
    EXPECT_EQ(dec->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps.maxForwardRate, 512);
    EXPECT_EQ(caps.maxForwardSource, 0x7FFFFFFF);
    EXPECT_EQ(caps.maxReverseSource, 0x7FFFFFFF);
    AUDIOFORMAT lpcm = Format(35, 0);
    dec->InputPin()->PrivateInfo(AUDIO_DEC_INFO_FORMAT, reinterpret_cast<BYTE*>(&lpcm), sizeof lpcm);
    dec->GetCapabilities(&caps);
    EXPECT_EQ(caps.maxForwardRate, 256);
    long type = 0;
    dec->GetFilterType(&type);
    EXPECT_EQ(type, FILTER_TYPE_AUDIO_DECODER);
}

// Both input pins pass information types they do not handle to the output's peer. The sink logs
// type and length only, so the test shows that these arrive, and that nothing was put into the
// command ring.
TEST_F(AudioDecoderTest, OtherPrivateInformationGoesDownstreamUnchanged)
{
    Start();
    int32_t value = 7;
    EXPECT_EQ(dec->InputPin()->PrivateInfo(21, reinterpret_cast<BYTE*>(&value), 4), S_OK);
    EXPECT_EQ(dec->ExtInputPin()->PrivateInfo(22, reinterpret_cast<BYTE*>(&value), 4), S_OK);
    EXPECT_EQ(sink.log, (std::vector<std::string>{"info 21 4", "info 22 4"}));
    EXPECT_TRUE(ReadCommands().empty());
}

// ---- output settings -------------------------------------------------------------------

TEST_F(AudioDecoderTest, ScaleIsSentAsQ31InTheWholeBlock)
{
    // The two arguments are codes, not factors. Code 12 stands for 0.01, and 0.01 * 2^31 =
    // 21474836.48 is cut to 0x0147AE14. Code 3 is three times the rounded step for 0.1: 3 *
    // 0x0CCCCCCD = 0x26666667.
    EXPECT_EQ(dec->SetScale(12, 3), S_OK);
    auto s = agent.settings();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(uint32_t(s->scaleHigh), 0x0147AE14u);
    EXPECT_EQ(uint32_t(s->scaleLow), 0x26666667u);
    // The defaults travel with it.
    EXPECT_EQ(s->downmix, 2);
    EXPECT_EQ(s->lfe, 1);
    EXPECT_EQ(s->dualMono, 3);
    EXPECT_EQ(s->compression, 2);
    EXPECT_EQ(s->stereoMode, 1);
    // Codes 1 to 9 are multiples of 0x0CCCCCCD, so 9 gives 0x73333335. Ten such steps would be
    // 2147483650, more than a signed 32-bit word holds, hence 0x7FFFFFFF for code 10. Code 11 is
    // 63/64 of 2^31, which is 0x7E000000.
    const long codes[][2] = {{0, 0}, {1, 0x0CCCCCCD}, {9, 0x73333335}, {10, 0x7FFFFFFF}, {11, 0x7E000000}};
    for (const auto& c : codes) {
        dec->SetScale(c[0], c[0]);
        EXPECT_EQ(uint32_t(agent.settings()->scaleHigh), uint32_t(c[1])) << c[0];
        EXPECT_EQ(uint32_t(agent.settings()->scaleLow), uint32_t(c[1])) << c[0];
    }
}

// A value out of range must leave no trace: the setter prints its error and help, sends no call
// 212 and keeps the last good value. The table pairs each setter with the settings field it
// writes, through member pointers.
TEST_F(AudioDecoderTest, SettingsOutOfRangeAreRefusedWithTheirHelp)
{
    using Setter = HRESULT (CAudioDecFilter::*)(long);
    struct Case {
        Setter set;
        long good;
        long bad;
        const char* error;
        const char* help;
        uint16_t AUDIO_DEC_SETTINGS::*field;
    };
    // The downmix range has a gap: 0 to 22 and 255 are accepted, 23 and 254 are not. The order of
    // the rows matters too, because the check after the loop expects the 22 set by the last one.
    const Case cases[] = {
        {&CAudioDecFilter::SetStereoMode, 2, 3, "set stereo mode 3 error!!\n",
         "set 0:MODE_AUTO_DETECT, 1:MODE_DOLBY_SURROUND, 2:MODE_STEREO\n", &AUDIO_DEC_SETTINGS::stereoMode},
        {&CAudioDecFilter::SetDualMonoMode, 0, 4, "set dual mono mode 4 error!!\n",
         "set 0:DUAL_MONO_MIX, 1:DUAL_MONO_L, 2:DUAL_MONO_R, 3:DUAL_MONO_STEREO\n", &AUDIO_DEC_SETTINGS::dualMono},
        {&CAudioDecFilter::SetCompressionMode, 3, -1, "set compression mode -1 error!!\n",
         "set 0:COMP_CUSTOM_A, 1:COMP_CUSTOM_D, 2:COMP_LINEOUT, 3:COMP_RF\n", &AUDIO_DEC_SETTINGS::compression},
        {&CAudioDecFilter::SetLFEMode, 2, 3, "set lfe 3 error!!\n", "set 0:LFE_OFF, 1:LFE_ON, 2:LFE_DUAL\n",
         &AUDIO_DEC_SETTINGS::lfe},
        {&CAudioDecFilter::SetDownmixMode, 255, 23, "set downmix 23 error!!\n", "set 0~22, 255 for raw mode\n",
         &AUDIO_DEC_SETTINGS::downmix},
        {&CAudioDecFilter::SetDownmixMode, 22, 254, "set downmix 254 error!!\n", "set 0~22, 255 for raw mode\n",
         &AUDIO_DEC_SETTINGS::downmix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ((dec.get()->*c.set)(c.good), S_OK);
        EXPECT_EQ(dec->Settings().*c.field, uint16_t(c.good));
        // Counted after the good value was sent, so that the refused one must leave the count as
        // it is.
        size_t sent = Calls(212).size();
        std::string printed = Printed([&] { EXPECT_EQ((dec.get()->*c.set)(c.bad), E_FAIL); });
        EXPECT_EQ(printed, std::string(c.error) + c.help);
        EXPECT_EQ(Calls(212).size(), sent);
        EXPECT_EQ(dec->Settings().*c.field, uint16_t(c.good));
    }
    // One bad code refuses the pair, even though the other one, 3, is in range.
    std::string printed = Printed([&] { EXPECT_EQ(dec->SetScale(3, 13), E_FAIL); });
    EXPECT_EQ(printed, "set scale hi 3 lo 13 error!!\n"
                       "set 0~12, 0 for 0, 1 for 0.1, ...10 for 1.0, 11 for 0.984375, 12 for 0.01\n");
    // The agent still holds the block from the last accepted setter, which had downmix 22.
    EXPECT_EQ(agent.settings()->downmix, 22);
}

TEST_F(AudioDecoderTest, SettersAnswerTheAgentsStatus)
{
    // The agent's failure is returned as it is, whereas a reply that never comes gives S_FALSE, so
    // a caller can tell the two apart.
    Answer(212, E_FAIL);
    EXPECT_EQ(dec->SetLFEMode(0), E_FAIL);
    EXPECT_EQ(dec->Settings().lfe, 0);  // kept whatever the agent said
    audio().inject(sim::DspPeer::Fault::DropReply);
    // The timeout bounds the wait for the dropped reply. It goes back to 0 afterwards, the value
    // TearDown also sets, so that later calls are not held to 200.
    rpc_set_reply_timeout(200);
    EXPECT_EQ(dec->SetLFEMode(1), S_FALSE);
    rpc_set_reply_timeout(0);
}

TEST_F(AudioDecoderTest, DecoderQueries)
{
    AUDIO_DEC_STATUS status;
    // The fill shows which fields the query wrote: after a success first is 0, and after the
    // failure below it still reads 0xEEEEEEEE, so a failed query leaves it alone.
    memset(&status, 0xEE, sizeof status);
    EXPECT_EQ(dec->QueryDecoderInfo(&status), S_OK);
    EXPECT_EQ(Calls(226).at(0), (Words{id}));
    EXPECT_NE(status.valid, 0);
    EXPECT_EQ(status.first, 0);
    audio().set_decoder_status_valid(false);
    memset(&status, 0xEE, sizeof status);
    EXPECT_EQ(dec->QueryDecoderInfo(&status), E_FAIL);
    EXPECT_EQ(status.first, int32_t(0xEEEEEEEE));

    EXPECT_EQ(dec->SetDecoderOption(1), S_OK);
    EXPECT_EQ(agent.option(), std::optional<int32_t>(1));
    // 2 is refused by the filter itself, so the count of 213 calls stays at the one made for
    // option 1.
    EXPECT_EQ(dec->SetDecoderOption(2), E_FAIL);
    EXPECT_EQ(Calls(213).size(), 1u);
    Answer(213, E_FAIL);
    EXPECT_EQ(dec->SetDecoderOption(0), E_FAIL);
    // The agent received option 0 although its answer was a failure, so a failed status does not
    // mean that the old option still holds.
    EXPECT_EQ(agent.option(), std::optional<int32_t>(0));
}

TEST_F(AudioDecoderTest, OptionQueryAndPinOptionSendNothing)
{
    // Counts the whole log rather than one procedure, so a call of any kind would show.
    const size_t calls = audio().log().size();
    long value = 7;
    EXPECT_EQ(dec->QueryDecoderOption(1, &value), E_FAIL);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(dec->SetAgentPinOption(5, 1), S_OK);
    EXPECT_EQ(audio().log().size(), calls);
}

// ---- graph states and the ring set-up ---------------------------------------------------

TEST_F(AudioDecoderTest, RunOnAStoppedFilterIsRefused)
{
    EXPECT_EQ(dec->Run(), S_FALSE);
    EXPECT_TRUE(Calls(4).empty());
    // Starts as a state the filter is not expected to report, so a GetState that wrote nothing
    // would be noticed.
    FILTER_STATE state = FILTER_PENDING;
    dec->GetState(&state);
    EXPECT_EQ(state, FILTER_STOPPED);
}

TEST_F(AudioDecoderTest, PauseNeedsBothPinsConnected)
{
    // The input is checked before the output, so with neither connected only the input is named.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_FALSE); }),
              "Input Pin not connected while pause\n");
    ASSERT_EQ(up.Connect(dec->InputPin(), nullptr), S_OK);
    // The input ring is committed first; its pool lines come before the refusal.
    EXPECT_THAT(Printed([&] { EXPECT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_FALSE); }),
                testing::EndsWith("Output Pin not connected while pause\n"));
    // The refused pauses told the agent nothing, neither a ring nor a pause. A later pause can
    // therefore do the whole set-up, with one call 3 each for the input, output and command rings.
    EXPECT_TRUE(Calls(3).empty());
    EXPECT_TRUE(Calls(5).empty());
    ASSERT_EQ(dec->OutputPin()->Connect(&sink, nullptr), S_OK);
    EXPECT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_OK);
    EXPECT_EQ(Calls(3).size(), 3u);
    EXPECT_EQ(Calls(5).size(), 1u);
}

TEST_F(AudioDecoderTest, TheFirstPauseDescribesTheRingsOnce)
{
    Connect();
    std::string printed = Printed([&] { EXPECT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_OK); });
    EXPECT_NE(printed.find("state force paused"), std::string::npos);
    auto rings = Calls(3);
    ASSERT_EQ(rings.size(), 3u);
    // The words are the instance, the pin, eight ring headers, the agent's read slot and the
    // number of rings. A single ring fills the first header and leaves the other seven 0.
    EXPECT_EQ(rings[0], (Words{id, 0, Header(dec->InputRing()), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    Words output = {id, 5, Header(dec->OutputRing())};
    for (int i = 1; i < 8; ++i)
        output.push_back(Header(dec->ChannelRing(i)));
    // The output uses all eight header words: the main ring, then channels 1 to 7. The agent
    // writes these rings, so the slot word is 0xFFFFFFFF instead of a read slot.
    output.insert(output.end(), {0xFFFFFFFFu, 8});
    EXPECT_EQ(rings[1], output);
    EXPECT_EQ(rings[2], (Words{id, 9, Header(dec->CommandRing()), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Calls(5), (std::vector<Words>{{id}}));
    EXPECT_TRUE(Calls(9).empty());  // no flow clock

    // After a single stop the rings are still set up, so the next pause sends call 5 again but
    // does not repeat the three ring descriptions.
    dec->Stop();
    dec->Pause(FILTER_FLOW_PAUSE);
    EXPECT_EQ(Calls(3).size(), 3u);
    EXPECT_EQ(Calls(5).size(), 2u);
    ASSERT_TRUE(agent.bind(int32_t(id)));
}

TEST_F(AudioDecoderTest, TheExtraInputIsDescribedWhenConnected)
{
    TestFilter extFilter;
    TestOutputPin extUp;
    AddPin(extFilter, extUp, "second source");
    ASSERT_EQ(extUp.Connect(dec->ExtInputPin(), nullptr), S_OK);
    Connect();
    // Another reader of the input ring first: the agent's slot is the one it is given.
    IReadPointerHandle* other = nullptr;
    // Committed here and not left to the pause, so that the sink can take the first read slot
    // before the agent does. The agent is then given slot 1, which is checked in word 10 below.
    dec->InputRing()->Commit();
    dec->InputRing()->GetReadPointerHandle(&other, &sink);
    ASSERT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_OK);
    auto rings = Calls(3);
    ASSERT_EQ(rings.size(), 4u);
    EXPECT_EQ(rings[0][10], 1u);
    EXPECT_EQ(rings[1], (Words{id, 1, Header(dec->ExtInputRing()), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(dec->ExtInputRing()->IsCommitted(), S_OK);
    Printed([&] { dec->Stop(); });  // a stopped filter lets its pins go
    EXPECT_EQ(extUp.Disconnect(), S_OK);
    EXPECT_NE(dec->ExtInputPin()->ConnectedPins(nullptr, nullptr), S_OK);
}

TEST_F(AudioDecoderTest, TheFlowsClockGoesToTheAgent)
{
    // The flow has to be in place before Start, because the clock's physical address goes out
    // during the first pause. With the fixture's own flow no call 9 is made.
    CFlowManager manager(false);
    CReferenceClock clock;
    manager.SetRefClock(&clock);
    JoinFlow(*dec, &manager, "Audio Decoder");
    long physical = 0;
    clock.GetClockRecord(&physical, nullptr, nullptr);
    Start();
    EXPECT_EQ(Calls(9), (std::vector<Words>{{id, 0, uint32_t(physical)}}));
    // The filter outlives this test body and is destroyed in TearDown, so it must leave the local
    // manager before that goes out of scope.
    JoinFlow(*dec, &flow, "Audio Decoder");
}

TEST_F(AudioDecoderTest, PauseFromTheFlowsRunChangesNothingOnceRunning)
{
    Start();
    ASSERT_EQ(dec->Run(), S_OK);
    EXPECT_EQ(Calls(4), (std::vector<Words>{{id}}));
    EXPECT_EQ(dec->Run(), S_OK);
    EXPECT_EQ(Calls(4).size(), 1u);
    // A pause that is only a step of the flow's run is accepted but ignored by a running filter:
    // no second call 5, and the state stays running. FILTER_FLOW_PAUSE, below, really pauses it.
    EXPECT_EQ(dec->Pause(FILTER_FLOW_RUN), S_OK);
    EXPECT_EQ(Calls(5).size(), 1u);
    FILTER_STATE state = FILTER_PENDING;
    dec->GetState(&state);
    EXPECT_EQ(state, FILTER_RUNNING);
    EXPECT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_OK);
    EXPECT_EQ(Calls(5).size(), 2u);
    dec->GetState(&state);
    EXPECT_EQ(state, FILTER_PAUSED);
}

TEST_F(AudioDecoderTest, ASecondStopDecommitsTheRings)
{
    // Stopping has two stages. The first stop tells the agent and keeps the rings committed, so
    // playback can resume without a new set-up; the second only decommits them and sends no
    // further call 6.
    Start();
    std::string printed = Printed([&] { EXPECT_EQ(dec->Stop(), S_OK); });
    EXPECT_EQ(printed, "enter audio stop\nenter audio stop -- leave block\nstate force stoped\n");
    EXPECT_EQ(Calls(6), (std::vector<Words>{{id}}));
    EXPECT_EQ(dec->CommandRing()->IsCommitted(), S_OK);
    printed = Printed([&] { EXPECT_EQ(dec->Stop(), S_OK); });
    EXPECT_EQ(printed, "enter audio stop\nenter audio stop -- leave block\nstate force stoped 1\n");
    EXPECT_EQ(Calls(6).size(), 1u);
    // The cast gives the braced list a single element type, which the loop needs, since
    // OutputRing() returns a different pointer type from the others.
    for (CMemRingAllocator* ring : {dec->InputRing(), static_cast<CMemRingAllocator*>(dec->OutputRing()),
                                    dec->ExtInputRing(), dec->CommandRing(), dec->ChannelRing(3)})
        EXPECT_EQ(ring->IsCommitted(), S_FALSE);
}

TEST_F(AudioDecoderTest, ARebuiltFilterTakesTheSameSharedMemory)
{
    Start();
    // Both lambdas reach the filter through the fixture, so after Rebuild they read the new
    // filter's rings, not those of the destroyed one.
    auto headers = [&] {
        Words h = {Header(dec->InputRing()), Header(dec->OutputRing()), Header(dec->CommandRing())};
        for (int i = 1; i < 8; ++i)
            h.push_back(Header(dec->ChannelRing(i)));
        return h;
    };
    auto rings = [&] {
        Words r;
        for (CMemRingAllocator* ring : {dec->InputRing(), static_cast<CMemRingAllocator*>(dec->OutputRing()),
                                        dec->CommandRing(), dec->ChannelRing(7)}) {
            BYTE* begin = nullptr;
            ring->GetBuffer(&begin, nullptr);
            r.push_back(ring->ToPhysical(begin));
        }
        return r;
    };
    Words firstHeaders = headers();
    Words firstRings = rings();
    // Taken while the first filter is fully set up. The buffer pool is forgotten only in SetUp, so
    // the second filter can find its entries and the block count must not grow.
    size_t blocks = board().mem().blocks();
    Rebuild();
    Start();
    EXPECT_EQ(headers(), firstHeaders);
    EXPECT_EQ(rings(), firstRings);
    // Only the extra input ring's header comes again, and it went with the first filter.
    EXPECT_EQ(board().mem().blocks(), blocks);
}

TEST_F(AudioDecoderTest, DestructionDestroysTheAgentAndLeavesNoPeerBehind)
{
    Start();
    dec->Run();
    sinkFilter.SetState(FILTER_STOPPED);  // as the flow stops its filters before it frees them
    Printed([&] { dec.reset(); });
    // The id was copied when the filter was built, so it can still be used here to look for the
    // destroy call and for the entry in the filter map.
    EXPECT_EQ(Calls(7), (std::vector<Words>{{id}}));
    EXPECT_EQ(FilterMap_Find(long(id)), nullptr);
    // Both neighbours must have lost their connection too, or they would keep pointing at pins
    // that no longer exist.
    EXPECT_NE(sink.ConnectedPins(nullptr, nullptr), S_OK);
    EXPECT_NE(up.ConnectedPins(nullptr, nullptr), S_OK);
}

// ---- the output pin and the agent connection ---------------------------------------------

TEST_F(AudioDecoderTest, AnAudioPeerIsConnectedAgentToAgent)
{
    Printed([&] {
        // The encoder lives only inside this lambda, so the output pin is disconnected before the
        // closing brace; the decoder outlives it.
        CAudioEncoderFilter encoder(24);
        ASSERT_EQ(dec->OutputPin()->Connect(encoder.InputPin(), nullptr), S_OK);
        // An audio filter as peer is joined by one call that names both instances, with 5 being
        // the pin number that the output also has in its ring description.
        EXPECT_EQ(Calls(2), (std::vector<Words>{{id, 5, uint32_t(encoder.GetInstanceID()), 2, 0}}));
        // The host-side channel pins stay unconnected, since the two agents are joined directly.
        // The encoder's input pin still takes the decoder's output ring as its allocator.
        for (int i = 1; i < 8; ++i)
            EXPECT_NE(dec->ChannelPin(i)->ConnectedPins(nullptr, nullptr), S_OK) << i;
        IMemAllocator* allocator = nullptr;
        encoder.InputPin()->GetAllocator(&allocator);
        EXPECT_EQ(allocator, static_cast<IMemAllocator*>(dec->OutputRing()));
        ASSERT_EQ(dec->Pause(FILTER_FLOW_PAUSE), S_FALSE);  // no input yet
        dec->OutputPin()->Disconnect();
    });
}

TEST_F(AudioDecoderTest, AHostPeerGetsTheRingsAndTheChannelPins)
{
    // The sink's seven sub-pins pair with the decoder's channels 1 to 7, one index apart:
    // channels[6] gets ChannelRing(7). Channel 0 is the main output, which goes to the sink pin
    // itself.
    CAudioInputPin channels[7];
    for (int i = 0; i < 7; ++i) {
        AddPin(sinkFilter, channels[i], "channel " + std::to_string(i));
        sink.AddSubPin(&channels[i]);
    }
    ASSERT_EQ(dec->OutputPin()->Connect(&sink, nullptr), S_OK);
    EXPECT_TRUE(Calls(2).empty());
    // Asking for the agent connection directly is refused for a host pin, and connecting to it
    // sent no call 2 either.
    EXPECT_EQ(dec->ConnectAgent(&sink), E_FAIL);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(dec->ChannelPin(i)->ConnectedPins(nullptr, nullptr), S_OK) << i;
    IMemAllocator* allocator = nullptr;
    channels[6].GetAllocator(&allocator);
    EXPECT_EQ(allocator, static_cast<IMemAllocator*>(dec->ChannelRing(7)));
    IMemInputPin* peer = nullptr;
    EXPECT_EQ(dec->OutputPin()->GetConnectedInputPin(0, &peer), S_OK);
    EXPECT_EQ(peer, static_cast<IMemInputPin*>(&sink));
    // Only index 0 has a peer. Any caller must expect the pointer to be cleared on failure: it
    // held the sink from the call before and is now null.
    EXPECT_EQ(dec->OutputPin()->GetConnectedInputPin(1, &peer), E_FAIL);
    EXPECT_EQ(peer, nullptr);
    // The channel pins must let go here, because their peers are local to this test while the
    // decoder lives on until TearDown.
    for (int i = 1; i < 8; ++i)
        dec->ChannelPin(i)->Disconnect();
    dec->OutputPin()->Disconnect();
}

TEST_F(AudioDecoderTest, InputReachesTheAgentAndItsOutputTheHost)
{
    Start();
    // ReadOutput reads through slot 0, so the sink's handles are taken before the agent writes
    // anything.
    TakeOutputReaders();
    std::vector<uint8_t> data(3000);
    // The pattern repeats only every 256 bytes, so bytes that are lost, doubled or shifted by less
    // than that show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 1);
    WriteInput(data);
    // Asks for more than was written; the agent returns just the 3000 bytes there are, and puts
    // the same bytes into the output ring and the channel ring read below.
    EXPECT_EQ(agent.decode(5000), data);
    EXPECT_EQ(ReadOutput(dec->OutputRing()), data);
    EXPECT_EQ(ReadOutput(dec->ChannelRing(5)), data);
    // The agent's read slot is where the decoder's handle is.
    EXPECT_EQ(dec->InputRing()->ReadableSize(0), 0);
}

// ---- the agent's reports ---------------------------------------------------------------

TEST_F(AudioDecoderTest, EndOfStreamWithoutAPeerRaisesEvent19)
{
    // Only the input is connected. With no peer to pass the end of stream to, the filter raises it
    // as an event in its flow, with the id as the first of four payload words.
    ASSERT_EQ(up.Connect(dec->InputPin(), nullptr), S_OK);
    ASSERT_TRUE(Reported([&] { return agent.end_of_stream(7); }));
    EXPECT_EQ(flow.events, (std::vector<long>{19}));
    EXPECT_EQ(flow.payloads[0], (std::vector<long>{7, 0, 0, 0}));
    // The agent gets an answer to this report and the next, but neither raises an event, so the
    // count stays at one.
    ASSERT_TRUE(Reported([&] { return agent.end_of_stream(-1); }));
    ASSERT_TRUE(Reported([&] { return agent.end_of_stream(8, 0); }));
    EXPECT_EQ(flow.events.size(), 1u);
    // With the flow refusing events, the filter prints the usual line and then the failure.
    flow.result = E_FAIL;
    std::string printed = Printed([&] { Reported([&] { return agent.end_of_stream(9); }); });
    EXPECT_NE(printed.find("Audio Decoder Audio Decoder Send out 1 EOS.\n"), std::string::npos);
    EXPECT_NE(printed.find("Audio Decoder Send EOS fails!"), std::string::npos);
}

TEST_F(AudioDecoderTest, EndOfStreamAndFlushGoDownstreamThroughAConnectedOutput)
{
    Start();
    // With a peer connected, the end of stream goes to the sink and not to the flow, so no event
    // 19 appears. Of the two flush reports, both answered, only one is passed on.
    ASSERT_TRUE(Reported([&] { return agent.end_of_stream(3); }));
    ASSERT_TRUE(Reported([&] { return agent.flush(5); }));
    ASSERT_TRUE(Reported([&] { return agent.flush(0); }));
    EXPECT_EQ(sink.log, (std::vector<std::string>{"eos 3", "flush"}));
    EXPECT_TRUE(flow.events.empty());
}

TEST_F(AudioDecoderTest, CodingTypeReportRaisesTheMediaTypeThenTheMessage)
{
    // Reported codecs are turned into subtypes by a mapping of their own, not by reversing
    // MediaSubtypeToAudioCodec: codec 9 is reported as 20, while that table reaches 9 from 164.
    // Codec 7 gives subtype 0 and the "none" line.
    struct Case {
        int32_t codec;
        long subtype;
        const char* line;
    } cases[] = {
        {2, 21, "Audio Decoder Send media type ac3!"},   {9, 20, "Audio Decoder Send media type mlp"},
        {10, 28, "Audio Decoder Send media type ddp"},   {11, 25, "Audio Decoder Send media type dts hd"},
        {4, 24, "Audio Decoder Send media type dts"},    {7, 0, "Audio Decoder Send media type none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The flow adds up what it receives, so it is emptied for each case to let the exact
        // comparison below hold.
        flow.events.clear();
        flow.payloads.clear();
        std::string printed = Printed([&] { ASSERT_TRUE(Reported([&] { return agent.report(0, c.codec); })); });
        EXPECT_NE(printed.find("Audio Decoder Audio Decoder Send out uncertype to system.\n"), std::string::npos);
        EXPECT_NE(printed.find(std::string(c.line) + "\n"), std::string::npos);
        // One report raises two events in this order: first the translated subtype, then the
        // message with the codec as the agent sent it.
        EXPECT_EQ(flow.events, (std::vector<long>{39, FE_Playback_DecoderMessage}));
        EXPECT_EQ(flow.payloads[0], (std::vector<long>{c.subtype, 0, 0, 0}));
        EXPECT_EQ(flow.payloads[1], (std::vector<long>{c.codec, 0, 0, 0}));
    }
}

TEST_F(AudioDecoderTest, DecoderMessagesAndErrorStatus)
{
    std::string printed = Printed([&] { ASSERT_TRUE(Reported([&] { return agent.report(5, 0x1234); })); });
    EXPECT_EQ(printed, "Audio Decoder Send FE_Playback_DecoderMessage 1234\n");
    // An unknown request is still answered, but it raises nothing, as the list of two events below
    // confirms.
    ASSERT_TRUE(Reported([&] { return agent.report(3, 1); }));  // no such request
    printed = Printed([&] { ASSERT_TRUE(Reported([&] { return agent.report_value(0x55); })); });
    EXPECT_EQ(printed, "Audio Decoder Audio Decoder Send out Unknown format err status.\n");
    EXPECT_EQ(flow.events, (std::vector<long>{FE_Playback_DecoderMessage, 32}));
    EXPECT_EQ(flow.payloads[0], (std::vector<long>{0x1234, 0, 0, 0}));
    // The error status carries a single payload word, unlike the four words of a decoder message.
    EXPECT_EQ(flow.payloads[1], (std::vector<long>{0x55}));
    flow.result = E_FAIL;
    printed = Printed([&] {
        Reported([&] { return agent.report_value(1); });
        // This report raises two events, and both refusals are expected in the output: a refused
        // media type does not keep the decoder message from being tried.
        Reported([&] { return agent.report(0, 2); });
    });
    for (const char* refusal : {"Audio Decoder Send FatalError fails!", "Audio Decoder Send media type fails!",
                                "Audio Decoder Send FE_Playback_DecoderMessage fails!"})
        EXPECT_NE(printed.find(refusal), std::string::npos) << refusal;
}

}  // namespace

}  // namespace audio_decoder_test
