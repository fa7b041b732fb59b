// The audio encoder filter against the simulated encoder agent: ring set-up,
// the drain of the message ring into the muxer, encoder control, quality and
// the agent's calls.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "recording_fixture.h"
#include "filters/CReadPointerHandle.h"
#include "recording/CAudioEncoderFilter.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/dsp/dsp_ring.h"
#include "tests/common/host_file.h"
#include "tests/common/console_capture.h"

namespace audio_encoder_test {

using namespace filters_test;

namespace {

using recording_test::EventFlow;
using recording_test::MuxPin;

// Fixture shared by the encoder tests. It has no SetUp of its own, because module type and ring
// size differ from test to test: a test either calls Build or makes its own local encoder and
// leaves these members null.
class AudioEncoderTest : public RpcTest {
protected:
    // Gives one vector of argument words for each call of this procedure in program 201, in the
    // order sent, so at(0) is the first call and back() the latest.
    std::vector<std::vector<uint32_t>> Calls(uint32_t procedure)
    {
        return recording_test::AgentCalls(audio(), 201, procedure);
    }
    // An encoder whose output pin is connected to a running muxer pin.
    void Build(AUDIO_MODULE_TYPE type, long streamRingSize = 65536)
    {
        // The order matters: the encoder must exist before the agent, since bind needs its
        // instance ID, and the pin must be connected before a drain has anywhere to deliver. Build
        // may run again after TearDown, as the general information test does.
        encoder = std::make_unique<CAudioEncoderFilter>(type);
        mux = std::make_unique<MuxPin>(streamRingSize);
        AddPin(muxFilter, *mux, "DVD Mux Audio In");
        ASSERT_EQ(encoder->OutputPin()->Connect(mux.get(), nullptr), S_OK);
        mux->TakeReader();
        muxFilter.SetState(FILTER_RUNNING);
        JoinFlow(*encoder, &flow, "Audio Encoder");
        agent = std::make_unique<sim::AudioEncoderAgent>(audio());
        ASSERT_TRUE(agent->bind(encoder->GetInstanceID()));
    }
    void TearDown() override
    {
        // The muxer stops first, then the encoder goes while the pin it is connected to still
        // exists. In tests that never called Build both pointers are null and the resets do
        // nothing. RpcTest comes last because destroying the encoder still sends a call to the
        // agent.
        muxFilter.SetState(FILTER_STOPPED);
        encoder.reset();
        mux.reset();
        RpcTest::TearDown();
    }
    // Test payload that depends on seed and position, modulo 256: seed 3 gives 3, 10, 17 and so
    // on. Neighbouring seeds differ at each position, and since 7 is odd the pattern repeats only
    // after 256 bytes, so a swapped or slightly shifted frame fails the comparison.
    std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = uint8_t(seed + i * 7);
        return b;
    }

    TestFilter muxFilter;
    EventFlow flow;
    std::unique_ptr<CAudioEncoderFilter> encoder;
    std::unique_ptr<MuxPin> mux;
    std::unique_ptr<sim::AudioEncoderAgent> agent;
};

// The same fixture under a second suite name, which lets a gtest filter pick or leave out the test
// that runs a second thread.
class AudioEncoderThreadsTest : public AudioEncoderTest {};

// ---- construction and rings -----------------------------------------------------------

TEST_F(AudioEncoderTest, CreatesAndRegistersItsAgentAndDestroysIt)
{
    // Kept outside the block, because the last two checks need the ID after the encoder's
    // destructor has run at the closing brace.
    long id = -1;
    {
        CAudioEncoderFilter encoder(24);
        id = encoder.GetInstanceID();
        EXPECT_NE(id, -1);
        // The first word is -1 seen as unsigned, the second the module type given to the
        // constructor.
        EXPECT_EQ(Calls(1).at(0), (std::vector<uint32_t>{0xFFFFFFFFu, 24}));
        EXPECT_EQ(VP_MapToFilter(id), &encoder);
        long type = 0;
        encoder.GetFilterType(&type);
        EXPECT_EQ(type, FILTER_TYPE_AUDIO_ENCODER);
    }
    EXPECT_EQ(VP_MapToFilter(id), nullptr);
    EXPECT_EQ(Calls(7).at(0), (std::vector<uint32_t>{uint32_t(id)}));
}

TEST_F(AudioEncoderTest, UnsentCreateAnswersSFalseAndRegistersNothing)
{
    audio().inject(sim::DspPeer::Fault::DropReply);
    rpc_set_reply_timeout(200);
    // Compared with the count before construction and not with zero, so filters registered by
    // others don't matter.
    int before = VP_FilterMapCount();
    {
        CAudioEncoderFilter encoder(24);
        EXPECT_EQ(encoder.GetInstanceID(), -1);
        EXPECT_EQ(VP_FilterMapCount(), before);
    }
    // The destructor has already run under the short timeout; only then is the setting put back.
    rpc_set_reply_timeout(0);
    EXPECT_TRUE(Calls(7).empty());  // no agent to destroy
}

TEST_F(AudioEncoderTest, DescribesTheInputThenTheStreamAndMessageRings)
{
    CAudioEncoderFilter encoder(24);
    uint32_t id = uint32_t(encoder.GetInstanceID());
    TestFilter upstream;
    TestOutputPin up;
    AddPin(upstream, up, "CAudioInFilter::OutAEPin");
    ASSERT_EQ(up.Connect(encoder.InputPin(), nullptr), S_OK);

    CMultiRingAllocator multi(false);
    CMemRingAllocator sub(false);
    multi.AddAllocator(&sub);
    multi.SetBuffer(nullptr, 8192);
    // Setting the allocator is what makes the filter describe its input rings to the agent, so
    // exactly one procedure 3 call is expected before the output pin is touched.
    ASSERT_EQ(encoder.InputPin()->SetAllocator(&multi), S_OK);
    auto rings = Calls(3);
    ASSERT_EQ(rings.size(), 1u);
    BYTE* header = nullptr;
    long multiHeader = 0;
    long subHeader = 0;
    multi.GetBufferHeader(&header, &multiHeader);
    // This overwrites the host pointer from the line before; only the two header addresses passed
    // as long are compared.
    sub.GetBufferHeader(&header, &subHeader);
    IReadPointerHandle* handle = nullptr;
    multi.GetReadPointerHandle(&handle, encoder.InputPin());
    long index = dynamic_cast<CReadPointerHandle*>(handle)->GetIndex();
    // Twelve words: the ID, 2 for the input pin, eight header slots of which the outer ring and
    // its one sub-ring fill two, the read index of this pin's handle, and the ring count 2.
    EXPECT_EQ(rings[0], (std::vector<uint32_t>{id, 2, uint32_t(multiHeader), uint32_t(subHeader), 0, 0, 0, 0, 0, 0,
                                                uint32_t(index), 2}));

    MuxPin muxPin(4096);
    TestFilter muxOwner;
    AddPin(muxOwner, muxPin, "mux");
    ASSERT_EQ(encoder.OutputPin()->Connect(&muxPin, nullptr), S_OK);
    rings = Calls(3);
    // Connecting the output adds two descriptions to the one for the input, first the stream ring
    // and then the message ring.
    ASSERT_EQ(rings.size(), 3u);
    long streamHeader = 0;
    muxPin.ring.GetBufferHeader(&header, &streamHeader);
    // The agent writes the stream ring and does not read it, hence 0xFFFFFFFF, or -1, as read
    // index. The count is 1 because this ring has no sub-rings.
    EXPECT_EQ(rings[1], (std::vector<uint32_t>{id, 3, uint32_t(streamHeader), 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 1}));
    long msgHeader = 0;
    BYTE* msgHost = nullptr;
    encoder.MessageRing()->GetBufferHeader(&msgHost, &msgHeader);
    EXPECT_EQ(rings[2], (std::vector<uint32_t>{id, 10, uint32_t(msgHeader), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(pli_IPCReadULONG(msgHost + 12), 2u);  // message ring role
    IReadPointerHandle* msgReader = nullptr;
    encoder.MessageRing()->GetReadPointerHandle(&msgReader, &muxPin);
    // The muxer pin holds reader 0 of the message ring, the same index that was sent to the agent.
    EXPECT_EQ(dynamic_cast<CReadPointerHandle*>(msgReader)->GetIndex(), 0);

    // Connecting again gives a new message ring and releases the old one.
    size_t blocks = board().mem().blocks();
    encoder.OutputPin()->Disconnect();
    ASSERT_EQ(encoder.OutputPin()->Connect(&muxPin, nullptr), S_OK);
    // The block count was taken before the disconnect, so equality means the old message ring's
    // memory came back when the new one was allocated.
    EXPECT_EQ(board().mem().blocks(), blocks);
    // Each connection sends two descriptions, so 3 + 2 = 5; the disconnect adds none.
    EXPECT_EQ(Calls(3).size(), 5u);
    // Locals are destroyed in reverse order, which would take both peer pins away before the
    // encoder. The links are therefore cut by hand first.
    encoder.OutputPin()->Disconnect();
    up.Disconnect();
}

// ---- the drain ------------------------------------------------------------------------

TEST_F(AudioEncoderTest, GeneralInformationReportsTheMuxersEncoderType)
{
    // The agent reports 5 in each case, yet the muxer gets 21, 17 and 5: the reported type is
    // derived from the filter's module type. The third case agrees with the agent's word only by
    // coincidence, so the first two carry the proof.
    struct {
        AUDIO_MODULE_TYPE module;
        int32_t reported;
    } cases[] = {{24, 21}, {10, 17}, {19, 5}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.module);
        Build(c.module);
        ASSERT_EQ(encoder->StartEncoder(), S_OK);
        ASSERT_EQ(agent->general_info(5, 192000, 48000, 1), std::optional<uint32_t>(S_OK));
        encoder->DeliverAudioFrame();
        EXPECT_EQ(mux->Records(0), (std::vector<std::vector<int32_t>>{{0, c.reported, 192000, 48000, 1}}));
        // Each case needs a fresh encoder and call log. This class adds no SetUp, so calling the
        // base one is enough, and the fixture it leaves after the last case is ended by gtest's
        // own TearDown, which finds null pointers.
        TearDown();
        RpcTest::SetUp();
    }
}

TEST_F(AudioEncoderTest, FramesGoOutInOrderAndAGapIsAdopted)
{
    Build(24);
    encoder->StartEncoder();
    // The start lies above 32 bits, so a lost high half would show. Each frame sent then adds
    // 2880.
    agent->set_pts(0x1'0000'0000ull + 100, 2880);
    agent->general_info(5, 192000, 48000, 1);
    for (int i = 0; i < 6; ++i)
        agent->frame(Bytes(100, uint8_t(i)));
    // Six frames took numbers 1 to 6; the next one jumps to 9, leaving 7 and 8 missing.
    agent->set_frame_number(9);
    agent->frame(Bytes(50, 9));
    int64_t pts = encoder->DeliverAudioFrame();
    auto infos = mux->Records(1);
    ASSERT_EQ(infos.size(), 7u);
    // Record kind 1, frame number 1, the time stamp's high word 1 and low word 100, the size 100,
    // then 1.
    EXPECT_EQ(infos[0], (std::vector<int32_t>{1, 1, 1, 100, 100, 1}));
    EXPECT_EQ(infos[6][1], 9);
    // After the gap the filter goes on from the number it saw, 9 + 1 = 10, and doesn't wait for 7.
    EXPECT_EQ(encoder->ExpectedFrameNumber(), 10u);
    // The seventh frame's stamp is the start plus 6 * 2880 = 17280. The time stamp counts frames
    // sent and ignores the jump in numbers.
    EXPECT_EQ(pts, int64_t(0x1'0000'0000ll + 100 + 6 * 2880));
    ASSERT_EQ(mux->frames.size(), 7u);
    EXPECT_EQ(mux->frames[3], Bytes(100, 3));
    EXPECT_EQ(mux->frames[6], Bytes(50, 9));
    EXPECT_TRUE(encoder->IsMessageQueueEmpty());
    // An empty ring changes nothing.
    EXPECT_EQ(encoder->DeliverAudioFrame(), pts);
    EXPECT_EQ(mux->frames.size(), 7u);
}

// Without general information the muxer can't take a frame, but its 300 bytes must still be
// stepped over in the stream ring, or the next frame would be read from the wrong place.
TEST_F(AudioEncoderTest, FrameBeforeGeneralInformationOnlyMovesTheStreamPosition)
{
    Build(24);
    encoder->StartEncoder();
    BYTE* start = encoder->StreamPosition();
    agent->frame(Bytes(300, 1));
    encoder->DeliverAudioFrame();
    EXPECT_TRUE(mux->records.empty());
    EXPECT_TRUE(mux->frames.empty());
    EXPECT_EQ(encoder->StreamPosition(), start + 300);
}

TEST_F(AudioEncoderTest, FullMuxerQueueStopsTheDrainAtTheRefusedEntry)
{
    Build(24);
    encoder->StartEncoder();
    agent->general_info(5, 192000, 48000, 1);
    // Drains the general information first, so that the count reset on the next line covers frame
    // entries only and the third frame is the one refused.
    encoder->DeliverAudioFrame();
    mux->infoCalls = 0;
    mux->refuseCall = 3;
    for (int i = 0; i < 5; ++i)
        agent->frame(Bytes(64, uint8_t(i)));
    encoder->DeliverAudioFrame();
    EXPECT_EQ(mux->Records(1).size(), 2u);
    // The payload follows its information record: where the record was refused, no bytes are
    // delivered either.
    EXPECT_EQ(mux->frames.size(), 2u);
    EXPECT_FALSE(encoder->IsMessageQueueEmpty());
    encoder->DeliverAudioFrame();
    auto infos = mux->Records(1);
    ASSERT_EQ(infos.size(), 5u);
    // Numbers 1 to 5 without a break show that the refused third entry was kept and retried,
    // neither lost nor sent twice.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(infos[i][1], i + 1);
    ASSERT_EQ(mux->frames.size(), 5u);
    // The right bytes for the third frame show that the stream position also stayed put at the
    // refusal.
    EXPECT_EQ(mux->frames[2], Bytes(64, 2));
}

TEST_F(AudioEncoderTest, FrameEndingAtTheRingsEndWrapsThePosition)
{
    Build(24, 4096);
    encoder->StartEncoder();
    agent->general_info(5, 192000, 48000, 1);
    BYTE* lower = nullptr;
    long size = 0;
    encoder->StreamRing()->GetBuffer(&lower, &size);
    // Four frames of 1024 bytes fill the 4096-byte ring exactly. Draining after two keeps at most
    // 2048 bytes unread.
    for (int round = 0; round < 2; ++round) {
        agent->frame(Bytes(1024, uint8_t(round * 2)));
        agent->frame(Bytes(1024, uint8_t(round * 2 + 1)));
        encoder->DeliverAudioFrame();
    }
    // A position equal to the ring's end must become its start at once; left at the end it would
    // point outside the buffer.
    EXPECT_EQ(encoder->StreamPosition(), lower);
    ASSERT_EQ(mux->frames.size(), 4u);
    EXPECT_EQ(mux->frames[3], Bytes(1024, 3));
    // The next frame wraps across the end.
    agent->frame(Bytes(1024, 4));
    agent->frame(Bytes(1024, 5));
    agent->frame(Bytes(1500, 6));
    encoder->DeliverAudioFrame();
    // The three frames before it end at 1024 + 1024 + 1500 = 3548. This one has 548 bytes up to
    // the ring's end and 952 at its start, and the muxer must receive them joined.
    agent->frame(Bytes(1500, 7));
    encoder->DeliverAudioFrame();
    ASSERT_EQ(mux->frames.size(), 8u);
    EXPECT_EQ(mux->frames[7], Bytes(1500, 7));
}

TEST_F(AudioEncoderTest, TranscodeStopRaisesEvent55Only)
{
    Build(24);
    encoder->StartEncoder();
    agent->transcode_stop();
    encoder->DeliverAudioFrame();
    // The event travels through the flow joined in Build. The muxer hears nothing, since stopping
    // a transcode is not the end of the stream.
    EXPECT_EQ(flow.events, (std::vector<long>{55}));
    EXPECT_TRUE(mux->records.empty());
    EXPECT_TRUE(mux->eos.empty());
}

TEST_F(AudioEncoderTest, EndOfStreamEntryEndsTheStream)
{
    Build(24);
    encoder->StartEncoder();
    agent->general_info(5, 192000, 48000, 1);
    agent->frame(Bytes(10, 1));
    agent->end_of_stream();
    agent->frame(Bytes(10, 2));  // after the end: not delivered
    encoder->DeliverAudioFrame();
    EXPECT_EQ(mux->frames.size(), 1u);
    EXPECT_EQ(mux->eos, (std::vector<unsigned>{0}));
    EXPECT_EQ(flow.events, (std::vector<long>{0}));
    // The delivered frame had moved the expected number to 2; the end of the stream puts it back
    // to 1 for the next recording.
    EXPECT_EQ(encoder->ExpectedFrameNumber(), 1u);
}

TEST_F(AudioEncoderTest, OversizedFrameAndPartialEntryAreNotRead)
{
    Build(24, 4096);
    encoder->StartEncoder();
    agent->general_info(5, 192000, 48000, 1);
    BYTE* start = encoder->StreamPosition();
    // A frame that cannot lie in the ring: dropped without touching the stream.
    ASSERT_TRUE(agent->write_entry({1, 1, 0, 0, 5000, 1}));
    // The entry claims 5000 bytes in a ring of 4096. The filter must judge the size before it
    // moves or reads anything, which the unchanged position below confirms.
    std::string printed = Printed([&] { encoder->DeliverAudioFrame(); });
    EXPECT_NE(printed.find("does not fit the stream ring"), std::string::npos);
    EXPECT_TRUE(mux->Records(1).empty());
    EXPECT_EQ(encoder->StreamPosition(), start);

    // Half an entry is left for the next call.
    sim::DspRing ring(board().mem(), agent->message_header());
    uint8_t entry[128] = {};
    entry[3] = 4;  // type 4, big-endian
    ASSERT_EQ(ring.write(entry, 64), 64u);
    // With 64 of 128 bytes present the drain must neither act on the entry nor consume it;
    // otherwise the second half would be taken for the start of a new one.
    encoder->DeliverAudioFrame();
    EXPECT_TRUE(flow.events.empty());
    ASSERT_EQ(ring.write(entry + 64, 64), 64u);
    encoder->DeliverAudioFrame();
    EXPECT_EQ(flow.events, (std::vector<long>{55}));
}

// ---- control --------------------------------------------------------------------------

TEST_F(AudioEncoderTest, StopWhilePausedEndsTheStreamWhileStoppedDoesNothing)
{
    Build(24);
    EXPECT_EQ(encoder->StopEncoder(), S_OK);  // stopped: nothing
    EXPECT_TRUE(Calls(55).empty());
    EXPECT_TRUE(mux->eos.empty());
    ASSERT_EQ(encoder->StartEncoder(), S_OK);
    // The states seen here are 0 for stopped, 1 for paused and 2 for encoding.
    EXPECT_EQ(encoder->EncoderState(), 2);
    ASSERT_EQ(encoder->PauseEncoder(), S_OK);
    EXPECT_EQ(encoder->EncoderState(), 1);
    EXPECT_EQ(encoder->StopEncoder(), S_OK);
    EXPECT_EQ(encoder->EncoderState(), 0);
    // A paused agent is not asked to finish, so the filter itself ends the stream: one end at the
    // muxer, one event, and no procedure 55.
    EXPECT_EQ(mux->eos, (std::vector<unsigned>{0}));
    EXPECT_EQ(flow.events, (std::vector<long>{0}));
    EXPECT_TRUE(Calls(55).empty());
    // Encoding: the agent is told and reports the end itself.
    encoder->StartEncoder();
    encoder->StopEncoder();
    uint32_t id = uint32_t(encoder->GetInstanceID());
    EXPECT_EQ(Calls(55), (std::vector<std::vector<uint32_t>>{{id, 0}}));
    // Two starts and one pause were made in this test, which matches the counts of procedures 53
    // and 54.
    EXPECT_EQ(Calls(53).size(), 2u);
    EXPECT_EQ(Calls(54), (std::vector<std::vector<uint32_t>>{{id, 0}}));
}

TEST_F(AudioEncoderTest, StartBringsLeftoverReadPositionsLevelWithTheAgent)
{
    Build(24);
    agent->frame(Bytes(200, 1));  // left unread from an earlier recording
    ASSERT_FALSE(encoder->IsMessageQueueEmpty());
    encoder->StartEncoder();
    EXPECT_TRUE(encoder->IsMessageQueueEmpty());
    // The filter's own stream position and the ring's reader 0 must jump together with the message
    // ring. If one stayed behind, the first new entry would be paired with the 200 old bytes.
    EXPECT_EQ(encoder->StreamPosition(), encoder->StreamRing()->GetWritePointer());
    EXPECT_EQ(encoder->StreamRing()->GetReadPointer(0), encoder->StreamRing()->GetWritePointer());
}

TEST_F(AudioEncoderTest, GraphStatesFollowTheAgentCalls)
{
    Build(24);
    uint32_t id = uint32_t(encoder->GetInstanceID());
    // Starts as a value none of the checks expects, so a GetState that wrote nothing would be
    // noticed.
    FILTER_STATE state = FILTER_PENDING;
    EXPECT_EQ(encoder->Run(), S_OK);
    encoder->GetState(&state);
    EXPECT_EQ(state, FILTER_RUNNING);
    EXPECT_EQ(encoder->Pause(FILTER_FLOW_PAUSE), S_OK);
    encoder->GetState(&state);
    EXPECT_EQ(state, FILTER_PAUSED);
    EXPECT_EQ(encoder->Stop(), S_OK);
    encoder->GetState(&state);
    EXPECT_EQ(state, FILTER_STOPPED);
    EXPECT_EQ(Calls(4), (std::vector<std::vector<uint32_t>>{{id}}));
    EXPECT_EQ(Calls(5), (std::vector<std::vector<uint32_t>>{{id}}));
    EXPECT_EQ(Calls(6), (std::vector<std::vector<uint32_t>>{{id}}));
    EXPECT_EQ(encoder->SetRefClock(nullptr), S_FALSE);
}

TEST_F(AudioEncoderTest, QualitySetsRatesAndSendsTheCommand)
{
    Build(24);
    uint32_t id = uint32_t(encoder->GetInstanceID());
    EXPECT_EQ(encoder->SetAllEncoderQuality(4, false), S_OK);
    long bitRate = 0;
    long samplingRate = 0;
    encoder->GetEncoderQuality(&bitRate, &samplingRate);
    EXPECT_EQ(bitRate, 192000);
    EXPECT_EQ(samplingRate, 48000);
    // The chosen rates travel in the sixth and seventh words, the same values that
    // GetEncoderQuality returns.
    EXPECT_EQ(Calls(57), (std::vector<std::vector<uint32_t>>{{id, 2, 2, 0, 0, 192000, 48000, 0}}));
    EXPECT_EQ(encoder->SetAllEncoderQuality(1, true), S_OK);
    encoder->GetEncoderQuality(&bitRate, &samplingRate);
    EXPECT_EQ(bitRate, 256000);
    EXPECT_EQ(samplingRate, -1);
    for (int bad : {-1, 6}) {
        EXPECT_EQ(encoder->SetAllEncoderQuality(bad, false), E_FAIL);
    }
    // Still the two accepted calls: quality -1 and 6 are refused before anything is sent.
    EXPECT_EQ(Calls(57).size(), 2u);
    EXPECT_EQ(encoder->SetTextParameter("a text longer than twenty"), S_OK);
    auto text = Calls(56).at(0);
    // The ID, five words with room for 20 bytes of text, and the length. The text has 25
    // characters, so the last word gives the full length and not the part that fits.
    EXPECT_EQ(text.size(), 7u);
    EXPECT_EQ(text[6], 25u);
}

TEST_F(AudioEncoderTest, QualityCommandThatIsNotDeliveredAnswersSFalse)
{
    Build(24);
    // The dropped reply affects one call only, which is why the same request succeeds at the end.
    audio().inject(sim::DspPeer::Fault::DropReply);
    rpc_set_reply_timeout(200);
    HRESULT hr = S_OK;
    Printed([&] { hr = encoder->SetAllEncoderQuality(4, false); });
    rpc_set_reply_timeout(0);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(encoder->SetAllEncoderQuality(4, false), S_OK);  // delivered again
}

TEST_F(AudioEncoderTest, TextParameterWithoutTextSendsAnEmptyOne)
{
    Build(24);
    uint32_t id = uint32_t(encoder->GetInstanceID());
    // The cast is needed for the list to have one element type: a bare nullptr has a type of its
    // own and would not deduce together with a string literal.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(encoder->SetTextParameter(text), S_OK);
        EXPECT_EQ(Calls(56).back(), (std::vector<uint32_t>{id, 0, 0, 0, 0, 0, 0}));
    }
}

// The DSP's doorbells, on the program-202 thread, while the record flow's
// side ends the stream and clears the shared statistics.
TEST_F(AudioEncoderThreadsTest, DoorbellsAndTheEndOfStreamRunAtOnce)
{
    Build(24);
    constexpr int kRounds = 200;
    Printed([&] {
        std::thread doorbells([&] {
            for (int i = 0; i < kRounds; ++i)
                EXPECT_EQ(agent->call(12), std::optional<uint32_t>(S_OK));
        });
        for (int i = 0; i < kRounds; ++i) {
            // Stopping leaves the encoder stopped, where another stop does nothing. Setting it to
            // paused again makes each round take the path that ends the stream in the filter, so
            // 200 rounds give 200 ends.
            encoder->SetAutoPaused();
            EXPECT_EQ(encoder->StopEncoder(), S_OK);
        }
        // Joined inside the lambda, so the thread is finished before the captured output and the
        // objects it uses are left behind.
        doorbells.join();
    });
    EXPECT_EQ(mux->eos.size(), size_t(kRounds));
    EXPECT_EQ(encoder->ExpectedFrameNumber(), 1u);
}

TEST_F(AudioEncoderTest, DoorbellForAnUnknownIdFails)
{
    Build(24);
    sim::AudioEncoderAgent stranger(audio());
    // No filter is registered under this ID, so the doorbell arrives but can't be mapped.
    stranger.bind(encoder->GetInstanceID() + 100);
    ConsoleCapture console;
    std::optional<uint32_t> status = stranger.call(12);
    std::string printed = console.End();
    // The caller gets an error status as its reply; it is not left to time out.
    EXPECT_EQ(status, std::optional<uint32_t>(0x20010001));
    char expected[128];
    snprintf(expected, sizeof expected, "[RPCFunction] MapToFilter fail, AUDIO_RPC_ToSystem_ENC_FrameInfo_0 instanceID: %ld\n",
             encoder->GetInstanceID() + 100);
    EXPECT_NE(printed.find(expected), std::string::npos);
    // A failed lookup must not upset the server: the known agent's doorbells still succeed.
    EXPECT_EQ(agent->call(12), std::optional<uint32_t>(S_OK));
    EXPECT_EQ(agent->call(11), std::optional<uint32_t>(S_OK));
}

// ---- an AC-3 stream made by ffmpeg ----------------------------------------------------

std::vector<std::vector<uint8_t>> Ac3Frames(const std::string& dir)
{
    // Encodes one second of tone and cuts the file by the packet sizes ffprobe prints. A failed
    // encode gives an empty list, and a failed probe leaves it empty too; the caller's size check
    // catches both.
    std::vector<std::vector<uint8_t>> frames;
    std::string file = dir + "/tone.ac3";
    std::string make = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=1000:duration=1 -ar 48000 -c:a ac3 "
                       "-b:a 192k -f ac3 '" + file + "'";
    if (system(make.c_str()) != 0)
        return frames;
    std::vector<uint8_t> bytes = host_file::Bytes(file);
    std::string probe = "ffprobe -v error -show_entries packet=size -of csv=p=0 '" + file + "'";
    FILE* p = popen(probe.c_str(), "r");
    size_t at = 0;
    char line[64];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
        size_t size = size_t(atol(line));
        // atol gives 0 for a line without a number, and a size past the end of the file would read
        // beyond the buffer; either ends the cutting with the frames found so far.
        if (size == 0 || at + size > bytes.size())
            break;
        frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + size));
        at += size;
    }
    if (p != nullptr)
        pclose(p);
    return frames;
}

TEST_F(AudioEncoderTest, ReplayedAc3FramesReachTheMuxerInOrder)
{
    if (system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/ae_ac3_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::vector<std::vector<uint8_t>> frames = Ac3Frames(pattern);
    // The frames are in memory by now, so the directory goes before the ASSERT lines, which could
    // otherwise leave it behind.
    std::string clean = std::string("rm -rf '") + pattern + "'";
    EXPECT_EQ(system(clean.c_str()), 0);
    // An AC-3 frame holds 1536 samples, so one second at 48000 Hz gives a little over 31 frames;
    // 20 leaves a margin.
    ASSERT_GT(frames.size(), 20u);
    EXPECT_EQ(frames[0][0], 0x0B);  // AC-3 sync word
    EXPECT_EQ(frames[0][1], 0x77);

    // At 192 kbit/s a frame has 768 bytes, which doesn't divide 8192, so frames cross the ring's
    // end. Draining after four leaves about 3072 bytes unread at most.
    Build(24, 8192);
    encoder->StartEncoder();
    agent->set_pts(9000, 2880);
    agent->general_info(5, 192000, 48000, 1);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(agent->frame(frames[i]), std::optional<uint32_t>(S_OK)) << i;
        if (i % 4 == 3)
            encoder->DeliverAudioFrame();  // the record flow's wake-up
    }
    agent->end_of_stream();
    // Takes the frames since the last drain and then the end entry, yet still returns the last
    // frame's time stamp: with 32 frames, 9000 + 31 * 2880 = 98280.
    int64_t pts = encoder->DeliverAudioFrame();
    EXPECT_EQ(mux->frames, frames);
    EXPECT_EQ(pts, int64_t(9000 + (frames.size() - 1) * 2880));
    EXPECT_EQ(mux->eos, (std::vector<unsigned>{0}));
}

}  // namespace

}  // namespace audio_encoder_test
