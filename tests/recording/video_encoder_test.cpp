// The video filter base and the video encoder filter against the simulated
// encoder agent: agent creation, rings, recording control, the drain of the
// message ring into the muxer, the video DSP's calls and the configuration.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "filters/agent_reply.h"
#include "recording/CVideoEncoderFilter.h"
#include "mpeg_streams.h"
#include "recording_fixture.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/dsp/dsp_ring.h"
#include "sim/dsp/video_encoder_agent.h"
#include "tests/common/eventually.h"
#include "tests/common/host_file.h"

namespace video_encoder_test {

using namespace filters_test;
using recording_test::EventFlow;
using recording_test::MuxPin;
using recording_test::CodedPicture;
using recording_test::Probe;
using recording_test::SplitPictures;

namespace {

// Counts occurrences that do not overlap, since each search resumes behind the last match: "aa" is
// found once in "aaa". `part` must not be empty, or the search position would stop advancing.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// An upstream filter of a given type with an agent of its own.
class Upstream : public TestFilter {
public:
    HRESULT GetFilterType(long* t) override
    {
        *t = type;
        return S_OK;
    }
    HRESULT GetAgentInstanceID(long* id) override
    {
        *id = agent;
        return S_OK;
    }
    // A test sets both values before it connects the pin. The encoder reads the type to choose the
    // pins of the link call and to decide whether a refused link fails the connection, and it
    // sends the agent id as the link's first word.
    long type = 0;
    long agent = 0;
};

// The body of a reply that carries nothing but a status word, for use inside `set_answer`.
sim::RpcBytes Status(uint32_t status)
{
    sim::RpcBytes b;
    sim::rpc_append_word(b, status);
    return b;
}

// Fixture with both ends of the encoder: `encoder` is the filter under test, `agent` plays its DSP
// side under the same instance id, and `mux` is the pin that receives the records and frames. A
// usual test calls Build, then Start, lets `agent` write pictures or messages, and drains them
// with DeliverVideoFrame. Tests about construction or plain parameter calls make a filter of their
// own and use only Calls.
class VideoEncoderTest : public RpcTest {
protected:
    // The calls accumulate over a test, so an expectation on the whole list also proves that no
    // further call of the procedure was made. A test that wants only the latest call takes
    // `back()`.
    std::vector<std::vector<uint32_t>> Calls(uint32_t procedure)
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& m : video().calls_of(100, procedure))
            out.push_back(sim::rpc_argument_words(m));
        return out;
    }
    // An encoder whose muxer data pin is connected to a running muxer pin.
    void Build(long streamRingSize = 65536, int tvFormat = 0)
    {
        // The first argument is false so that the filter creates an agent; with true it has none
        // and its instance id is -1. The last argument is the source word that goes out in
        // ENC_INIT.
        encoder = std::make_unique<CVideoEncoderFilter>(false, tvFormat, 1);
        mux = std::make_unique<MuxPin>(streamRingSize);
        AddPin(muxFilter, *mux, "DVD Mux Video In");
        ASSERT_EQ(encoder->MuxerPin()->Connect(mux.get(), nullptr), S_OK);
        // The order matters: the reader can be taken only from a committed ring, so it follows
        // Connect. MuxPin::Receive later moves the read pointer of reader 0, which is the one
        // taken here.
        mux->TakeReader();
        muxFilter.SetState(FILTER_RUNNING);
        JoinFlow(*encoder, &flow, "Video Encoder");
        agent = std::make_unique<sim::VideoEncoderAgent>(video());
        // The agent can be bound only now, because the id it answers to is handed out while the
        // encoder is being constructed.
        ASSERT_TRUE(agent->bind(int32_t(encoder->AgentInstanceID())));
    }
    // Starts recording; the agent's general information is drained.
    void Start()
    {
        // StartEncode only sends the call; the pump lets the simulated agent act on it and write
        // its general information, and the drain passes that on. Afterwards the message ring is
        // empty, and the muxer has already counted one PrivateInfo call, which tests that count
        // calls must reset.
        ASSERT_EQ(encoder->StartEncode(), S_OK);
        agent->pump();
        encoder->DeliverVideoFrame(0, 0);
    }
    void TearDown() override
    {
        // The encoder goes before the pin it is connected to, and both go before the base fixture,
        // because the encoder's destructor still makes a call to the video DSP. Tests that loop
        // over cases call this themselves and then RpcTest::SetUp; the framework's own call at the
        // end then finds empty pointers, which reset accepts.
        muxFilter.SetState(FILTER_STOPPED);
        encoder.reset();
        mux.reset();
        RpcTest::TearDown();
    }
    static std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> b(n);
        // Byte i is seed + 13 * i modulo 256, so seed 1 gives 1, 14, 27 and so on. As 13 is odd,
        // the pattern repeats only after 256 bytes, and a shifted, swapped or wrongly wrapped
        // block does not compare equal.
        for (size_t i = 0; i < n; ++i)
            b[i] = uint8_t(seed + i * 13);
        return b;
    }
    // Types are 1 for an I, 2 for a P and 3 for a B picture. Different seeds let a test tell from
    // the bytes which picture arrived.
    static sim::VideoEncoderAgent::Picture Pic(size_t size, uint8_t type = 2, uint8_t seed = 0)
    {
        sim::VideoEncoderAgent::Picture p;
        p.data = Bytes(size, seed);
        p.type = type;
        return p;
    }
    // One frame message of these fields (the rest zero).
    bool WriteFrame(uint32_t number, uint8_t type, uint32_t size, uint8_t byte37 = 0)
    {
        // Messages have a fixed size of 128 bytes. Only the message is written here, without any
        // picture bytes in the stream ring, so the drain is tested on what the message claims: a
        // size of 100 moves the stream position by 100 whatever lies there.
        uint8_t slot[128] = {};
        // Words are big-endian in the message: 5 is stored as the bytes 0, 0, 0, 5.
        auto put = [&slot](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                slot[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
        };
        // The first word is the kind of the message, 1 for a frame. The picture number follows at
        // byte 4, the picture type is a single byte at 8, and the size is the word at 48.
        put(0, 1);
        put(4, number);
        slot[8] = type;
        slot[37] = byte37;
        put(48, size);
        return agent->write_message(slot);
    }
    std::vector<VIDEO_ENC_FRAMEINFO> Frames()
    {
        std::vector<VIDEO_ENC_FRAMEINFO> out;
        // Frame records are those whose first word is 1, so the general information that Start has
        // drained does not show up here. The size is checked because the bytes are copied straight
        // into the struct.
        for (auto& r : mux->RecordBytes(1)) {
            VIDEO_ENC_FRAMEINFO f;
            EXPECT_EQ(r.size(), sizeof f);
            memcpy(&f, r.data(), sizeof f);
            out.push_back(f);
        }
        return out;
    }

    TestFilter muxFilter;
    EventFlow flow;
    std::unique_ptr<CVideoEncoderFilter> encoder;
    std::unique_ptr<MuxPin> mux;
    std::unique_ptr<sim::VideoEncoderAgent> agent;
};

// ---- the agent --------------------------------------------------------------------------

TEST_F(VideoEncoderTest, RefusedCreationsAreRetriedEveryMillisecond)
{
    // Two refusals mean three creation calls: two that fail, each followed by a printed retry and
    // a wait of 1 ms, and one that succeeds. Hence at least 2,000,000 ns of board time pass; the
    // upper bound of 10 ms leaves room for the calls themselves.
    video().refuse_creates(2);
    int64_t before = int64_t(BoardClock().uptime_ns());
    std::unique_ptr<CVideoEncoderFilter> filter;
    std::string printed = Printed([&] { filter = std::make_unique<CVideoEncoderFilter>(false, 0, 4); });
    int64_t elapsed = int64_t(BoardClock().uptime_ns()) - before;
    EXPECT_EQ(Count(printed, "Retry create VideoFilter Agent"), 2u);
    EXPECT_GE(elapsed, 2'000'000);
    EXPECT_LT(elapsed, 10'000'000);
    EXPECT_EQ(Calls(10), (std::vector<std::vector<uint32_t>>(3, {22})));
    long id = -1;
    filter->GetAgentInstanceID(&id);
    ASSERT_NE(id, -1);
    EXPECT_EQ(g_videoFilterInstanceMap.FindFilter(id), filter.get());
    // ENC_INIT {id, 22, tvFormat, source, 2} and the one byte 0xFF.
    auto init = video().calls_of(100, 2010);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(sim::rpc_argument_words(init[0]), (std::vector<uint32_t>{uint32_t(id), 22, 0, 4, 2}));
    // 24 bytes of header, then five words and one byte: 5 * 4 + 1 = 21.
    EXPECT_EQ(init[0].size(), 24u + 21u);
    EXPECT_EQ(init[0].back(), 0xFF);

    filter.reset();
    EXPECT_EQ(Calls(70), (std::vector<std::vector<uint32_t>>{{uint32_t(id)}}));
    EXPECT_EQ(g_videoFilterInstanceMap.FindFilter(id), nullptr);  // it was registered once
}

// The firmware answers two creations with the same instance id: the second
// filter is left without an agent, and its destruction neither destroys the
// first filter's agent nor takes its entry, so the DSP's calls for the id
// still reach the first filter.
TEST_F(VideoEncoderTest, TwoCreationsAnsweredWithOneIdLeaveTheSecondFilterWithoutAnAgent)
{
    // The fixed answer is a status word followed by the instance id, so every creation is told 7,
    // whichever filter asks.
    video().set_answer(10, [](const sim::RpcBytes&) {
        sim::RpcBytes r;
        sim::rpc_append_word(r, S_OK);
        sim::rpc_append_word(r, 7);
        return r;
    });
    std::unique_ptr<CVideoEncoderFilter> first, second;
    const std::string printed = Printed([&] {
        first = std::make_unique<CVideoEncoderFilter>(false, 0, 4);
        second = std::make_unique<CVideoEncoderFilter>(false, 0, 4);
    });
    EXPECT_EQ(first->AgentInstanceID(), 7);
    EXPECT_EQ(second->AgentInstanceID(), -1);
    EXPECT_NE(printed.find("answered instance 7, which another filter holds"), std::string::npos) << printed;
    // The second filter is destroyed first on purpose: at this moment a destroy call or a map
    // removal made for id 7 would hit the first filter, which is still in use.
    Printed([&] { second.reset(); });
    EXPECT_TRUE(Calls(70).empty());
    EXPECT_EQ(g_videoFilterInstanceMap.FindFilter(7), first.get());
    Printed([&] { first.reset(); });
    EXPECT_EQ(Calls(70), (std::vector<std::vector<uint32_t>>{{7}}));
    EXPECT_EQ(g_videoFilterInstanceMap.FindFilter(7), nullptr);
}

// A firmware that keeps refusing: the constructing thread is given back
// after 2 s of board time of retries, and the filter is left without an
// agent: not in the map, told nothing more, refusing to pause or run, and
// destroyed without a call. The filter is built on a thread of its own, so
// that the test ends also when the retries do not.
using VideoEncoderCreationTest = VideoEncoderTest;

// A firmware that never answers: the filter's construction, each call of
// the flow's and of the recording's that stops, pauses or runs it, and its
// destruction give up the wait for the agent's reply after 2 s of board
// time, and the call fails (the state stays as it was). Each runs on a
// thread of its own, so that the test ends also when a wait does not.
TEST_F(VideoEncoderCreationTest, CallsToAnAgentThatNeverAnswersFailAfterTheirBound)
{
    using Encoder = std::unique_ptr<CVideoEncoderFilter>;
    // `built` makes the filter before the reply is held, and `started` also connects it and starts
    // a recording, because the recording calls have something to send only then. `answer` is what
    // the call must return once its wait has run out.
    const struct {
        const char* name;
        bool built, started;
        std::function<HRESULT(Encoder&)> call;
        HRESULT answer;
    } cases[] = {
        {"construction", false, false,
         [](Encoder& e) {
             e = std::make_unique<CVideoEncoderFilter>(false, 0, 4);
             // A constructor returns nothing, so a missing agent is turned into E_FAIL here to
             // give the case a result that can be compared.
             return e->AgentInstanceID() == -1 ? E_FAIL : S_OK;
         },
         E_FAIL},
        {"pause", true, false, [](Encoder& e) { return e->Pause(FILTER_FLOW_RUN); }, S_FALSE},
        {"run", true, false, [](Encoder& e) { return e->Run(); }, S_FALSE},
        {"stop", true, false, [](Encoder& e) { return e->Stop(); }, S_FALSE},
        {"recording pause", true, true, [](Encoder& e) { return e->PauseRecord(1); }, S_FALSE},
        {"recording stop", true, true, [](Encoder& e) { return e->StopRecord(); }, S_FALSE},
        {"destruction", true, false,
         [](Encoder& e) {
             e.reset();
             // A destructor has no result to report. S_OK is 0, which CallWithHeldReply also reads
             // as "not answered yet", so this case does not end its polling early; what counts
             // here is the board time.
             return S_OK;
         },
         S_OK},
    };
    // A wait that nobody ends costs 5 ms of real time.
    BoardClock().set_wait_slice_ms(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFilter muxer;
        MuxPin pin(65536);
        AddPin(muxer, pin, "DVD Mux Video In");
        // Declared after the pin so that it is destroyed before it, also when an assertion leaves
        // the loop early.
        Encoder e;
        Printed([&] {
            if (c.built)
                e = std::make_unique<CVideoEncoderFilter>(false, 0, 4);
            if (!c.started)
                return;
            // An assertion in this lambda leaves only the lambda; the case then goes on with the
            // encoder as far as it was set up.
            ASSERT_EQ(e->MuxerPin()->Connect(&pin, nullptr), S_OK);
            pin.TakeReader();
            ASSERT_EQ(e->StartEncode(), S_OK);
        });
        const recording_test::HeldReplyCall held = recording_test::CallWithHeldReply(video(), [&] { return c.call(e); });
        EXPECT_EQ(held.answer, c.answer);
        // The lower bound proves that the call really waited for the reply, the upper one that it
        // waited for a single bound and did not start a second wait of the same length.
        EXPECT_GE(held.waitedMs, int64_t(kAgentReplyMs));
        EXPECT_LT(held.waitedMs, int64_t(kAgentReplyMs) + 500);
        Printed([&] { e.reset(); });
    }
    // The wait slice belongs to the board's clock and not to this test's objects, so it is set
    // back by hand.
    BoardClock().set_wait_slice_ms(50);
}

TEST_F(VideoEncoderCreationTest, AFirmwareThatNeverCreatesTheAgentIsGivenUp)
{
    // Far more refusals than the filter can use up: with a retry each millisecond, 2 s allow about
    // 2000 attempts.
    video().refuse_creates(1 << 30);
    std::unique_ptr<CVideoEncoderFilter> filter;
    std::atomic<bool> built{false};
    int64_t elapsed = 0;
    std::string printed = Printed([&] {
        std::thread builder([&] {
            const int64_t before = int64_t(BoardClock().uptime_ns());
            filter = std::make_unique<CVideoEncoderFilter>(false, 0, 4);
            elapsed = int64_t(BoardClock().uptime_ns()) - before;
            built = true;
        });
        // If the construction does not end by itself, creations are allowed again, so that the
        // next retry succeeds and the join below returns. The bounds on `elapsed` then report the
        // failure.
        if (!Eventually([&] { return built.load(); }))
            video().refuse_creates(0);
        builder.join();
    });
    ASSERT_TRUE(filter != nullptr);
    EXPECT_TRUE(built.load());
    EXPECT_GE(elapsed, 2'000'000'000);
    EXPECT_LT(elapsed, 2'010'000'000);
    EXPECT_NE(printed.find("CVideoFilter::CreateAgent: the video firmware created no agent in 2000 ms\n"),
              std::string::npos);
    // Each refused call but the last is followed by a printed retry; the last one ends in the
    // message that no agent was created. So there is one more call than there are retry lines.
    EXPECT_EQ(Count(printed, "Retry create VideoFilter Agent") + 1, Calls(10).size());
    EXPECT_EQ(filter->AgentInstanceID(), -1);
    // An id of -1 means no agent and must not be used as a key, or every filter without an agent
    // would compete for one entry.
    EXPECT_EQ(g_videoFilterInstanceMap.FindFilter(-1), nullptr);
    EXPECT_TRUE(video().calls_of(100, 2010).empty()) << "the agent was initialised";

    // Starts from a value the filter is not expected to report, so that the check fails if
    // GetState leaves it untouched.
    FILTER_STATE state = FILTER_PENDING;
    printed = Printed([&] {
        EXPECT_EQ(filter->Pause(FILTER_FLOW_RUN), E_FAIL);
        EXPECT_EQ(filter->Run(), E_FAIL);
        filter->GetState(&state);
        EXPECT_EQ(state, FILTER_STOPPED);
        EXPECT_EQ(filter->Stop(), S_OK);
    });
    // The whole output is compared: Pause and Run each report the missing agent, while Stop
    // succeeds silently, as the filter is already stopped.
    EXPECT_EQ(printed, "[VE] RPC_TOAGENT_PAUSE: the filter has no agent\n[VE] RPC_TOAGENT_RUN: the filter has no agent\n");
    const size_t calls = video().log().size();
    filter.reset();
    EXPECT_EQ(video().log().size(), calls) << "a call for an agent that was never created";
}

TEST_F(VideoEncoderTest, FilterWithoutAgentOnlyChangesItsState)
{
    {
        // With the first argument true the filter is meant to have no agent, so Run and Pause
        // succeed and just change the state. That differs from a filter whose agent could not be
        // created, where both return E_FAIL.
        CVideoEncoderFilter filter(true, 0, 0);
        long id = 0;
        filter.GetAgentInstanceID(&id);
        EXPECT_EQ(id, -1);
        long type = 0;
        filter.GetFilterType(&type);
        EXPECT_EQ(type, FILTER_TYPE_VIDEO_ENCODER);
        FILTER_STATE state = FILTER_PENDING;
        EXPECT_EQ(filter.Run(), S_OK);
        filter.GetState(&state);
        EXPECT_EQ(state, FILTER_RUNNING);
        EXPECT_EQ(filter.Pause(FILTER_FLOW_PAUSE), S_OK);
        filter.GetState(&state);
        EXPECT_EQ(state, FILTER_PAUSED);
        EXPECT_EQ(filter.Stop(), S_OK);
        MuxPin pin(4096);
        TestFilter owner;
        AddPin(owner, pin, "mux");
        EXPECT_EQ(filter.MuxerPin()->Connect(&pin, nullptr), S_OK);
        // Without an agent nobody would write messages, so the connection makes no message ring.
        // The drain must cope with that: it finds nothing and returns 0.
        EXPECT_EQ(filter.MessageRing(), nullptr);
        EXPECT_TRUE(filter.IsMessageQueueEmpty());
        EXPECT_EQ(filter.DeliverVideoFrame(0, 0), 0);
        EXPECT_EQ(filter.StopRecord(), S_OK);  // stopped: no call
        CReferenceClock clock;
        EXPECT_EQ(filter.SetRefClock(&clock), S_OK);  // accepted, not sent
        // `pin` is declared after `filter` and is destroyed first, so the connection is undone
        // while both ends exist. The inner scope ends next, so that the check of the log also
        // covers the filter's destruction.
        filter.MuxerPin()->Disconnect();
    }
    EXPECT_TRUE(video().log().empty());
}

TEST_F(VideoEncoderTest, GraphStatesAndRecordingCallsReachTheAgent)
{
    Build();
    uint32_t id = uint32_t(encoder->AgentInstanceID());
    EXPECT_EQ(encoder->Run(), S_OK);
    EXPECT_EQ(encoder->Pause(FILTER_FLOW_PAUSE), S_OK);
    EXPECT_EQ(encoder->Stop(), S_OK);
    // Each of the three state calls must have gone out exactly once, with the instance id as its
    // only argument.
    for (uint32_t procedure : {40u, 50u, 60u})
        EXPECT_EQ(Calls(procedure), (std::vector<std::vector<uint32_t>>{{id}})) << procedure;
    // Nothing is being recorded yet, so stopping succeeds without a call. The record state is 0
    // when stopped, 1 when paused and 2 when recording.
    EXPECT_EQ(encoder->StopRecord(), S_OK);
    EXPECT_TRUE(Calls(2160).empty());
    EXPECT_EQ(encoder->StartEncode(), S_OK);
    EXPECT_EQ(encoder->RecordState(), 2);
    EXPECT_EQ(encoder->PauseRecord(1), S_OK);
    EXPECT_EQ(encoder->RecordState(), 1);
    EXPECT_EQ(encoder->ResumeRecord(), S_OK);
    EXPECT_EQ(encoder->RecordState(), 2);
    EXPECT_EQ(encoder->StopRecord(), S_OK);
    EXPECT_EQ(encoder->RecordState(), 0);
    // Starting and resuming use the same procedure with a second word of 0, hence two equal
    // entries. The pause call passes on the argument given to PauseRecord.
    EXPECT_EQ(Calls(2140), (std::vector<std::vector<uint32_t>>{{id, 0}, {id, 0}}));
    EXPECT_EQ(Calls(2150), (std::vector<std::vector<uint32_t>>{{id, 1}}));
    EXPECT_EQ(Calls(2160), (std::vector<std::vector<uint32_t>>{{id}}));
    bool runnable = false;
    EXPECT_EQ(encoder->IsRunnable(&runnable), S_OK);
    EXPECT_TRUE(runnable);
    CReferenceClock clock;
    long record = 0;
    clock.GetClockRecord(&record, nullptr, nullptr);
    EXPECT_EQ(encoder->SetRefClock(nullptr), S_FALSE);
    EXPECT_EQ(encoder->SetRefClock(&clock), S_OK);
    // A single entry: the null clock before it was refused without a call. The agent gets the
    // value of the clock's record, not a pointer to the clock object.
    EXPECT_EQ(Calls(90), (std::vector<std::vector<uint32_t>>{{id, uint32_t(record)}}));

    // Without an answer the state stays.
    rpc_set_reply_timeout(100);
    video().inject(sim::DspPeer::Fault::DropReply);
    // The call did reach the agent, but its reply is lost. The filter changes its state only after
    // an answer, so it still reports stopped after the timeout of 100 ms.
    EXPECT_EQ(encoder->Run(), S_FALSE);
    FILTER_STATE state = FILTER_PENDING;
    encoder->GetState(&state);
    EXPECT_EQ(state, FILTER_STOPPED);
    // The timeout is set for the RPC layer as a whole and would otherwise outlast this test.
    rpc_set_reply_timeout(0);
}

// ---- connections and rings -------------------------------------------------------------

TEST_F(VideoEncoderTest, MuxerConnectionHandsTheStreamThenTheSharedMessageRing)
{
    CVideoEncoderFilter filter(false, 0, 1);
    uint32_t id = uint32_t(filter.AgentInstanceID());
    MuxPin pin(65536);
    TestFilter owner;
    AddPin(owner, pin, "mux");
    ASSERT_EQ(filter.MuxerPin()->Connect(&pin, nullptr), S_OK);
    auto rings = Calls(30);
    // One connection hands over two rings, first the muxer's stream ring and then the filter's
    // message ring. Each call carries the id, two zeros and the address of the ring's header as
    // the DSP sees it.
    ASSERT_EQ(rings.size(), 2u);
    BYTE* host = nullptr;
    long streamHeader = 0;
    pin.ring.GetBufferHeader(&host, &streamHeader);
    EXPECT_EQ(rings[0], (std::vector<uint32_t>{id, 0, 0, uint32_t(streamHeader)}));
    // The word at byte 12 of the header is the ring's role: 0 for the stream ring and 2 for the
    // message ring.
    EXPECT_EQ(pli_IPCReadULONG(host + 12), 0u);
    long msgHeader = 0;
    filter.MessageRing()->GetBufferHeader(&host, &msgHeader);
    EXPECT_EQ(rings[1], (std::vector<uint32_t>{id, 0, 0, uint32_t(msgHeader)}));
    EXPECT_EQ(pli_IPCReadULONG(host + 12), 2u);
    // The DSP finds the message ring in physical memory.
    sim::DspRing dsp(board().mem(), uint32_t(msgHeader));
    EXPECT_TRUE(dsp.valid());
    EXPECT_EQ(dsp.size(), 32768u);
    IReadPointerHandle* reader = nullptr;
    filter.MessageRing()->GetReadPointerHandle(&reader, &pin);
    EXPECT_EQ(dynamic_cast<CReadPointerHandle*>(reader)->GetIndex(), 0);

    // Connecting again replaces the message ring without leaking the old one.
    size_t blocks = board().mem().blocks();
    // Counted while one message ring exists. The connection below makes a new one, so the count
    // can be equal again only if the old ring's memory was released.
    filter.MuxerPin()->Disconnect();
    ASSERT_EQ(filter.MuxerPin()->Connect(&pin, nullptr), S_OK);
    EXPECT_EQ(board().mem().blocks(), blocks);
    EXPECT_EQ(Calls(30).size(), 4u);

    // The VBI ring: made once, shared, role 3.
    IMemRingAllocator* vbi = filter.InitVBIRingbuffer(8192);
    ASSERT_NE(vbi, nullptr);
    // A second request must return the same ring: a new one would leave the agent writing into a
    // ring that nobody reads.
    EXPECT_EQ(filter.InitVBIRingbuffer(8192), vbi);
    long vbiHeader = 0;
    dynamic_cast<CMemRingAllocator*>(vbi)->GetBufferHeader(&host, &vbiHeader);
    EXPECT_EQ(pli_IPCReadULONG(host + 12), 3u);
    EXPECT_TRUE(sim::DspRing(board().mem(), uint32_t(vbiHeader)).valid());
    EXPECT_EQ(Calls(30).back(), (std::vector<uint32_t>{id, 0, 0, uint32_t(vbiHeader)}));
    filter.MuxerPin()->Disconnect();
}

TEST_F(VideoEncoderTest, VbiRingIsSharedMemoryTheDspWritesAndTheMuxersPinReads)
{
    Build();
    IMemRingAllocator* vbi = nullptr;
    Printed([&] { vbi = encoder->InitVBIRingbuffer(4096); });
    ASSERT_NE(vbi, nullptr);
    long physical = 0;
    // Only the physical address is used to open the DSP's view, so the data read further down
    // through the host's pointer shows that both views are the same memory.
    dynamic_cast<CMemRingAllocator*>(vbi)->GetBufferHeader(nullptr, &physical);
    sim::DspRing dsp(board().mem(), uint32_t(physical));
    ASSERT_TRUE(dsp.valid());
    const std::vector<uint8_t> data = Bytes(300, 5);
    ASSERT_EQ(dsp.write(data.data(), data.size()), data.size());
    IReadPointerHandle* reader = nullptr;
    ASSERT_EQ(vbi->GetReadPointerHandle(&reader, mux.get()), S_OK);
    BYTE* at = nullptr;
    long available = 0;
    // 300 bytes at the start of a 4096 byte ring do not reach its end, so one contiguous piece
    // must hold them all.
    ASSERT_EQ(reader->GetReadInfo(&at, &available), S_OK);
    ASSERT_EQ(available, 300);
    EXPECT_EQ(std::vector<uint8_t>(at, at + 300), data);
}

TEST_F(VideoEncoderTest, VbiRingThatCannotBeSetUpIsNotGivenOutLater)
{
    {
        // Two attempts are made because a ring that was allocated and kept after the first failure
        // would be returned by the second call as if it were ready.
        CVideoEncoderFilter filter(false, 0, 1);
        // No muxer connected: the ring has no reader and reaches no agent.
        for (int attempt = 0; attempt < 2; ++attempt) {
            IMemRingAllocator* vbi = nullptr;
            Printed([&] { vbi = filter.InitVBIRingbuffer(4096); });
            EXPECT_EQ(vbi, nullptr) << attempt;
        }
        EXPECT_TRUE(Calls(30).empty());
    }
    // The agent never got the ring: the next call sends it again.
    Build();
    const size_t sent = Calls(30).size();
    video().inject(sim::DspPeer::Fault::DropReply);
    rpc_set_reply_timeout(200);
    IMemRingAllocator* vbi = nullptr;
    Printed([&] { vbi = encoder->InitVBIRingbuffer(4096); });
    rpc_set_reply_timeout(0);
    EXPECT_EQ(vbi, nullptr);
    Printed([&] { vbi = encoder->InitVBIRingbuffer(4096); });
    EXPECT_NE(vbi, nullptr);
    // Two more calls: the one whose reply was dropped and the one that succeeded. If the failed
    // ring had been kept, the second request would have returned it without sending anything.
    EXPECT_EQ(Calls(30).size(), sent + 2);
}

TEST_F(VideoEncoderTest, InputConnectionLinksTheUpstreamAgent)
{
    struct Case {
        long type;
        uint32_t answer;
        HRESULT expected;
        std::vector<uint32_t> link;  // after the ids: {up, pin, own, pin, 0}
    };
    // A main decoder is linked from its pin 2 to the encoder's pin 1, and a refused link fails the
    // connection. A source is linked from pin 0 to pin 0, and there the connection stands even
    // though the agent refuses.
    const Case cases[] = {
        {FILTER_TYPE_MAIN_DECODER, S_OK, S_OK, {7, 2, 0, 1, 0}},
        {FILTER_TYPE_MAIN_DECODER, E_FAIL, E_FAIL, {7, 2, 0, 1, 0}},
        {FILTER_TYPE_SOURCE, E_FAIL, S_OK, {7, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.answer);
        // Clears the calls of the previous case, so that the expected list below holds just one
        // link.
        video().reset();
        video().set_answer(20, [&c](const sim::RpcBytes&) { return Status(c.answer); });
        CVideoEncoderFilter filter(false, 0, 1);
        Upstream up;
        up.type = c.type;
        up.agent = 7;
        TestOutputPin out;
        AddPin(up, out, "decoder out");
        EXPECT_EQ(out.Connect(filter.InputPin(), nullptr), c.expected);
        std::vector<uint32_t> link = c.link;
        // The table cannot know the encoder's own id, so its place holds 0 until the filter
        // exists.
        link[2] = uint32_t(filter.AgentInstanceID());
        EXPECT_EQ(Calls(20), (std::vector<std::vector<uint32_t>>{link}));
        EXPECT_EQ(filter.InputPin()->IsConnected(), c.expected == S_OK);
        // `out` is declared last and destroyed first, so an existing connection is undone here.
        // After a refused one there is nothing to undo.
        if (c.expected == S_OK)
            out.Disconnect();
    }
}

TEST_F(VideoEncoderTest, CallerBlockWritesIntoTheStreamRingWithWrap)
{
    Build(4096);
    BYTE* begin = encoder->StreamPosition();
    std::vector<uint8_t> first = Bytes(1000, 1);
    BYTE* start = nullptr;
    ASSERT_TRUE(encoder->prepareMenuData(&start, first.data(), unsigned(first.size())));
    EXPECT_EQ(start, begin);
    EXPECT_EQ(encoder->StreamPosition(), begin + 1000);
    // A block that ends exactly at the ring's end leaves the writer at its begin.
    mux->ring.SetReadPointer(0, begin + 1000);
    std::vector<uint8_t> second = Bytes(3096, 2);
    ASSERT_TRUE(encoder->prepareMenuData(&start, second.data(), unsigned(second.size())));
    EXPECT_EQ(start, begin + 1000);
    EXPECT_EQ(encoder->StreamPosition(), begin);
    EXPECT_EQ(encoder->StreamRing()->GetWritePointer(), begin);
    EXPECT_EQ(std::vector<uint8_t>(begin + 1000, begin + 4096), second);
    // A block across the end continues at the begin.
    mux->ring.SetReadPointer(0, begin);
    std::vector<uint8_t> third = Bytes(3000, 3);
    ASSERT_TRUE(encoder->prepareMenuData(&start, third.data(), unsigned(third.size())));
    mux->ring.SetReadPointer(0, begin + 3000);
    // The writer stands at 3000, so 4096 - 3000 = 1096 bytes fit before the end and the remaining
    // 404 go to the begin. `start` still points at 3000: the caller gets the block's first byte
    // and has to handle the wrap itself.
    std::vector<uint8_t> fourth = Bytes(1500, 4);
    ASSERT_TRUE(encoder->prepareMenuData(&start, fourth.data(), unsigned(fourth.size())));
    EXPECT_EQ(start, begin + 3000);
    EXPECT_EQ(encoder->StreamPosition(), begin + 404);
    EXPECT_EQ(std::vector<uint8_t>(begin + 3000, begin + 4096), std::vector<uint8_t>(fourth.begin(), fourth.begin() + 1096));
    EXPECT_EQ(std::vector<uint8_t>(begin, begin + 404), std::vector<uint8_t>(fourth.begin() + 1096, fourth.end()));
    // A block the ring can never hold is refused at once.
    std::vector<uint8_t> huge(4096, 7);
    EXPECT_FALSE(encoder->prepareMenuData(&start, huge.data(), unsigned(huge.size())));
}

// ---- the drain ----------------------------------------------------------------------------

TEST_F(VideoEncoderTest, GeneralInformationReachesTheMuxerWithItsSubstitutions)
{
    Build();
    sim::VideoEncoderAgent::GeneralInfo g;
    // These three values do not reach the muxer as they are: 1 becomes 129, 3 becomes 85 and 9
    // becomes 5.
    g.tvSystem = 1;
    g.encoderType = 3;
    g.hRes = 9;
    agent->set_general_info(g);
    Start();
    auto general = mux->RecordBytes(0);
    ASSERT_EQ(general.size(), 1u);
    ASSERT_EQ(general[0].size(), 28u);
    VIDEO_ENC_GENINFO info;
    memcpy(&info, general[0].data(), sizeof info);
    EXPECT_EQ(info.video_STD_buf_size, 229376u);
    EXPECT_EQ(info.init_STD_buf_fullness, 212992u);
    EXPECT_EQ(info.TVSystemFormat, 129);
    EXPECT_EQ(info.encoderType, 85);
    EXPECT_EQ(info.hRes, 5u);
    EXPECT_EQ(info.videoBitRate, 6000000u);
    EXPECT_EQ(info.N, 15);
}

TEST_F(VideoEncoderTest, FrameRecordsFollowThePicturesWritten)
{
    Build();
    Start();
    sim::VideoEncoderAgent::Picture i = Pic(3000, 1, 1);
    i.opensVobu = true;
    agent->set_picture_duration(3003);
    ASSERT_EQ(agent->picture(i), std::optional<uint32_t>(S_OK));
    ASSERT_EQ(agent->picture(Pic(800, 2, 2)), std::optional<uint32_t>(S_OK));
    ASSERT_EQ(agent->picture(Pic(400, 3, 3)), std::optional<uint32_t>(S_OK));
    int64_t pts = encoder->DeliverVideoFrame(0, 0);
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].vobuStart, 1);  // as the agent wrote it
    EXPECT_EQ(frames[1].vobuStart, 1);  // a P picture opens a VOBU for the muxer
    EXPECT_EQ(frames[2].vobuStart, 0);
    EXPECT_EQ(frames[1].frameSize, 800u);
    // Two pictures of 3003 ticks each lie between the first and the third: 6006.
    EXPECT_EQ(frames[2].DTSlow - frames[0].DTSlow, 2u * 3003u);
    // The drain returns the time stamp of the last frame it delivered, put together from the high
    // and low words of the record.
    EXPECT_EQ(pts, int64_t((uint64_t(frames[2].PTShigh) << 32) | frames[2].PTSlow));
    EXPECT_EQ(mux->frames, (std::vector<std::vector<uint8_t>>{i.data, Bytes(800, 2), Bytes(400, 3)}));
    EXPECT_EQ(encoder->NextPictureNumber(), 3u);
    EXPECT_TRUE(encoder->IsMessageQueueEmpty());
}

TEST_F(VideoEncoderTest, PictureNumberJumpIsReportedOnceAndARefusedRecordIsOfferedAgain)
{
    Build();
    Start();
    // Start has already used one call for the general information; counting from zero again makes
    // the refusal fall on the message with number 5.
    mux->infoCalls = 0;
    mux->refuseCall = 3;  // the third frame record
    for (uint32_t n : {0u, 1u, 5u})
        ASSERT_TRUE(WriteFrame(n, 2, 100));
    std::string printed = Printed([&] { encoder->DeliverVideoFrame(0, 0); });
    EXPECT_EQ(Count(printed, "[VE] pictureNumber not continuous!!!!! correct: 2, now: 5\n"), 1u);
    EXPECT_EQ(Count(printed, "The Muxer input video queue is full!!!"), 1u);
    // The refusal stops the drain: the first two records are delivered, and the third message
    // stays in the ring with the stream position still in front of its frame.
    EXPECT_EQ(Frames().size(), 2u);
    EXPECT_FALSE(encoder->IsMessageQueueEmpty());
    BYTE* position = encoder->StreamPosition();

    printed = Printed([&] { encoder->DeliverVideoFrame(0, 0); });
    EXPECT_EQ(Count(printed, "not continuous"), 0u);
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].pictureNumber, 5u);
    // Only the accepted record moves the position, and by its 100 bytes once. The jump is not
    // reported a second time because the number had already been checked when the record was first
    // offered.
    EXPECT_EQ(encoder->StreamPosition(), position + 100);
    EXPECT_EQ(encoder->NextPictureNumber(), 6u);
}

TEST_F(VideoEncoderTest, FrameAcrossTheRingsEndWrapsTheWritePosition)
{
    Build(65536);
    Start();
    BYTE* begin = encoder->StreamPosition();
    ASSERT_EQ(agent->picture(Pic(65536 - 10000, 1, 1)), std::optional<uint32_t>(S_OK));
    encoder->DeliverVideoFrame(0, 0);
    EXPECT_EQ(encoder->StreamPosition(), begin + 65536 - 10000);
    sim::VideoEncoderAgent::Picture big = Pic(40000, 2, 2);
    ASSERT_EQ(agent->picture(big), std::optional<uint32_t>(S_OK));
    encoder->DeliverVideoFrame(0, 0);
    // The first frame ends at 55536. 55536 + 40000 = 95536, less the ring size of 65536, gives
    // 30000. The second frame fits because the muxer's pin has already consumed the first.
    EXPECT_EQ(encoder->StreamPosition(), begin + 30000);
    ASSERT_EQ(mux->frames.size(), 2u);
    EXPECT_EQ(mux->frames[1], big.data);
}

TEST_F(VideoEncoderTest, OversizedFrameAndPartialMessageAreNotRead)
{
    Build(4096);
    Start();
    BYTE* start = encoder->StreamPosition();
    // 5000 bytes cannot lie in a ring of 4096. The message is taken out, but neither a record nor
    // a frame is delivered and the stream position stays, so a size that makes no sense cannot
    // move it out of the ring.
    ASSERT_TRUE(WriteFrame(0, 2, 5000));
    std::string printed = Printed([&] { encoder->DeliverVideoFrame(0, 0); });
    EXPECT_NE(printed.find("does not fit the stream ring"), std::string::npos);
    EXPECT_TRUE(Frames().empty());
    EXPECT_TRUE(mux->frames.empty());
    EXPECT_EQ(encoder->StreamPosition(), start);
    EXPECT_TRUE(encoder->IsMessageQueueEmpty());

    // Half a message waits for its other half.
    sim::DspRing ring(board().mem(), agent->message_header());
    uint8_t slot[128] = {};
    slot[3] = 4;  // transcoding finished
    // The DSP may be caught in the middle of a write. With 64 of 128 bytes there, the drain must
    // leave them in the ring; reading them would put every later message out of step by half a
    // slot.
    ASSERT_EQ(ring.write(slot, 64), 64u);
    encoder->DeliverVideoFrame(0, 0);
    EXPECT_TRUE(flow.events.empty());
    ASSERT_EQ(ring.write(slot + 64, 64), 64u);
    encoder->DeliverVideoFrame(0, 0);
    EXPECT_EQ(flow.events, (std::vector<long>{54}));
}

TEST_F(VideoEncoderTest, EndOfStreamReachesTheMuxerAndTheFlowAndRestartsTheNumbers)
{
    Build();
    Start();
    ASSERT_EQ(agent->picture(Pic(100)), std::optional<uint32_t>(S_OK));
    ASSERT_EQ(encoder->StopRecord(), S_OK);
    // The stop makes the agent write its end-of-stream message and ring the doorbell. The message
    // waits in the ring until the drain, so the muxer hears of the end only after the frames
    // written before it.
    EXPECT_EQ(agent->pump().size(), 1u);  // end of stream and procedure 1
    encoder->DeliverVideoFrame(0, 0);
    EXPECT_EQ(mux->eos, (std::vector<unsigned>{0}));
    EXPECT_EQ(flow.events, (std::vector<long>{0}));
    EXPECT_EQ(encoder->NextPictureNumber(), 0u);
    // The next recording begins with picture 0 again. Had the expected number stayed at 1, this
    // frame would be reported as a jump.
    ASSERT_TRUE(WriteFrame(0, 1, 10));
    std::string printed = Printed([&] { encoder->DeliverVideoFrame(0, 0); });
    EXPECT_EQ(Count(printed, "not continuous"), 0u);
}

TEST_F(VideoEncoderTest, PauseAtTheNextVobuAndResumeDeliverThePauseRecord)
{
    Build();
    Start();
    agent->set_picture_duration(3600);
    sim::VideoEncoderAgent::Picture i = Pic(200, 1, 1);
    i.opensVobu = true;
    ASSERT_TRUE(agent->picture(i).has_value());
    ASSERT_TRUE(agent->picture(Pic(100, 2, 2)).has_value());
    encoder->PauseRecord(1);
    // The pause takes effect not here but at the next picture that opens a VOBU, so that the
    // recording is cut at a place where it can be resumed. A picture that the agent holds back
    // gives no value.
    agent->pump();
    EXPECT_TRUE(agent->picture(Pic(100, 3, 3)).has_value());  // before the boundary
    EXPECT_FALSE(agent->picture(i).has_value());              // held here
    EXPECT_TRUE(agent->held());
    encoder->ResumeRecord();
    EXPECT_TRUE(agent->pump().empty());
    // The agent resumes at the next picture that opens a VOBU, announced by
    // the pause record (procedure 7); the frames it dropped have passed.
    EXPECT_FALSE(agent->picture(Pic(100, 2, 5)).has_value());
    EXPECT_TRUE(agent->held());
    EXPECT_TRUE(agent->picture(i).has_value());
    EXPECT_FALSE(agent->held());
    encoder->DeliverVideoFrame(0, 0);
    auto pauses = mux->RecordBytes(5);
    ASSERT_EQ(pauses.size(), 1u);
    ASSERT_EQ(pauses[0].size(), 40u);
    VIDEO_ENC_PAUSEINFO info;
    memcpy(&info, pauses[0].data(), sizeof info);
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(info.pausedDTSLow, frames[2].DTSlow);
    EXPECT_EQ(info.resumedDTSLow, frames[2].DTSlow + 3 * 3600);
    EXPECT_EQ(info.resumedDTSLow, frames[3].DTSlow);
    EXPECT_EQ(info.resumedPTSLow, frames[3].PTSlow);
    EXPECT_EQ(info.pictureType, 1);
}

TEST_F(VideoEncoderTest, InputStatusRaisesSignalAndFormatEvents)
{
    struct Step {
        uint32_t format;
        uint32_t noSignal;
    };
    struct Case {
        int tvFormat;
        std::vector<Step> steps;
        std::vector<long> events;
        long format;  // kept afterwards
    };
    // Repeated states raise nothing: the lost signal gives a single 7, and its return gives 8.
    // Event 13 follows when a format is seen with a signal for the first time or has changed.
    // Formats 5 and 2 additionally raise 12 and 11 under the TV formats 0 and 1 used here.
    const Case cases[] = {
        {0, {{1, 1}, {1, 1}, {1, 0}}, {7, 8, 13}, 1},
        {0, {{1, 0}}, {13}, 1},
        {0, {{5, 0}}, {12, 13}, 5},
        {1, {{3, 0}, {3, 0}, {2, 0}}, {13, 11, 13}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tvFormat);
        SCOPED_TRACE(c.events.size());
        Build(65536, c.tvFormat);
        for (const Step& s : c.steps)
            ASSERT_EQ(agent->input_status(s.format, s.noSignal, 4), std::optional<uint32_t>(S_OK));
        encoder->DeliverVideoFrame(0, 0);
        EXPECT_EQ(flow.events, c.events);
        bool noSignal = true;
        long format = 0;
        long wss = 0;
        encoder->GetInputStatus(&noSignal, &format, &wss);
        EXPECT_FALSE(noSignal);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(wss, 4);
        // Input status goes to the flow only. No recording was started, so there is no general
        // information either and the list must be empty.
        EXPECT_TRUE(mux->records.empty());
        TearDown();
        // The flow is a member of the fixture and survives the teardown, so its events are cleared
        // by hand before the next case compares them.
        flow.events.clear();
        flow.payloads.clear();
        RpcTest::SetUp();
    }
}

TEST_F(VideoEncoderTest, StartDropsWhatThePreviousRecordingLeft)
{
    Build();
    Start();
    ASSERT_TRUE(agent->picture(Pic(500)).has_value());  // written but never drained
    ASSERT_FALSE(encoder->IsMessageQueueEmpty());
    // A second start without a drain finds one frame in the stream ring and its message in the
    // message ring. Both have to be dropped together: a message left behind would describe bytes
    // that are gone.
    std::string printed = Printed([&] { encoder->StartEncode(); });
    EXPECT_NE(printed.find("[VE] stream buffer wrong for the previous record session streams."), std::string::npos);
    EXPECT_NE(printed.find("[VE] msg buffer wrong for the previous record session messages."), std::string::npos);
    EXPECT_TRUE(encoder->IsMessageQueueEmpty());
    // Dropping means catching up with the writer, so that the first frame of the new recording is
    // looked for where the agent will write it.
    EXPECT_EQ(encoder->StreamPosition(), encoder->StreamRing()->GetWritePointer());
    encoder->DeliverVideoFrame(0, 0);
    EXPECT_TRUE(mux->frames.empty());
}

TEST_F(VideoEncoderTest, DriftWarningIsPrintedOnceAndNeverForType61)
{
    for (int major : {2, 61}) {
        SCOPED_TRACE(major);
        Build();
        if (major == 61) {
            Upstream up;
            TestOutputPin out;
            AddPin(up, out, "source");
            MEDIA_TYPE mt = {61, 0, 0, 0, nullptr, 0};
            ASSERT_EQ(out.Connect(encoder->InputPin(), &mt), S_OK);
            // The source exists only in this block, so it is disconnected before it goes. The
            // encoder keeps the major type from the connection, which is what the rest of the case
            // relies on. The case for 2 connects no input at all.
            out.Disconnect();
        }
        Start();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(agent->picture(Pic(50)).has_value());
        // -100000 puts the first argument far behind the pictures' time stamps. All three pictures
        // are drained in this one call, yet the warning may appear only once.
        std::string printed = Printed([&] { encoder->DeliverVideoFrame(-100000, 0); });
        EXPECT_EQ(Count(printed, "Receive too much video than audio."), major == 61 ? 0u : 1u);
        TearDown();
        RpcTest::SetUp();
    }
}

// ---- the video DSP's calls --------------------------------------------------------------

TEST_F(VideoEncoderTest, CallsForAnUnknownIdFailAndKnownOnesReachTheFilter)
{
    Build();
    sim::VideoEncoderAgent stranger(video());
    // An id that no filter is registered under: the lookup fails, and the DSP gets an error status
    // instead of the call reaching some other filter.
    stranger.bind(int32_t(encoder->AgentInstanceID()) + 100);
    for (uint32_t procedure : {1u, 3u, 4u, 6u, 7u})
        EXPECT_EQ(stranger.call(procedure), std::optional<uint32_t>(0x20010001)) << procedure;
    EXPECT_EQ(stranger.auto_pause(true), std::optional<uint32_t>(0x20010001));
    for (uint32_t procedure : {1u, 3u, 4u, 6u, 7u})
        EXPECT_EQ(agent->call(procedure), std::optional<uint32_t>(S_OK)) << procedure;
    EXPECT_TRUE(flow.events.empty());  // a doorbell only wakes the drain

    EXPECT_EQ(agent->auto_pause(true), std::optional<uint32_t>(S_OK));
    EXPECT_EQ(flow.events, (std::vector<long>{14}));
    EXPECT_EQ(flow.payloads.back(), (std::vector<long>{1}));
    flow.result = E_FAIL;
    // The flow's result is passed back to the DSP as it is, unlike the end-of-stream event, where
    // another result than success becomes E_FAIL.
    EXPECT_EQ(agent->auto_pause(false), std::optional<uint32_t>(E_FAIL));
}

TEST_F(VideoEncoderTest, FilterEventCallsCarryWholeWordsOfTheirRecords)
{
    Build();
    uint32_t id = uint32_t(encoder->AgentInstanceID());
    // Sends one call the way the DSP would, with an arbitrary list of argument words, and returns
    // the status word at byte 28 of the reply, or no value if there was none.
    auto send = [&](uint32_t procedure, std::vector<uint32_t> words) {
        sim::DspCall c;
        c.program = 300;
        c.procedure = procedure;
        c.taskID = 0x61;
        c.context = 0x6100 + procedure;
        for (uint32_t w : words)
            sim::rpc_append_word(c.payload, w);
        auto reply = call(video(), c);
        return reply ? std::optional<uint32_t>(sim::rpc_word(*reply, 28)) : std::nullopt;
    };
    EXPECT_EQ(send(2, {id}), std::optional<uint32_t>(S_OK));
    EXPECT_EQ(send(5, {id, 1, 2, 3, 4, 5}), std::optional<uint32_t>(S_OK));
    EXPECT_EQ(send(8, {id, 9}), std::optional<uint32_t>(S_OK));
    EXPECT_EQ(send(15, {id, 6}), std::optional<uint32_t>(S_OK));
    // Procedures 2, 5, 8 and 15 become the events 18, 30, 32 and 60, in the order sent. Their
    // payloads differ: the first has none, the second carries its whole record with the id in
    // front, and the last two leave the id out.
    EXPECT_EQ(flow.events, (std::vector<long>{18, 30, 32, 60}));
    EXPECT_EQ(flow.payloads[0], std::vector<long>{});
    EXPECT_EQ(flow.payloads[1], (std::vector<long>{long(id), 1, 2, 3, 4, 5}));
    EXPECT_EQ(flow.payloads[2], (std::vector<long>{9}));
    EXPECT_EQ(flow.payloads[3], (std::vector<long>{6}));
    // A refused end-of-stream event is E_FAIL.
    flow.result = S_FALSE;
    // S_FALSE is not a failure code by itself, so the filter has to turn it into E_FAIL for the
    // DSP to see a refusal.
    EXPECT_EQ(send(2, {id}), std::optional<uint32_t>(E_FAIL));
    EXPECT_EQ(encoder->PostEOSEvent(), E_FAIL);
}

// ---- configuration ------------------------------------------------------------------------

TEST_F(VideoEncoderTest, QualityPresetAsksForTheFixedResolutionAndKeepsItsValues)
{
    CVideoEncoderFilter filter(false, 0, 1);
    uint32_t id = uint32_t(filter.AgentInstanceID());
    // No encode format has been set, so the preset uses its fixed resolution and sends no bit
    // rate. The kept rates then show that nothing was set: 0 and four times -1.
    EXPECT_EQ(filter.SetAllEncoderQuality(4, 0), S_OK);
    EXPECT_EQ(Calls(2035), (std::vector<std::vector<uint32_t>>{{id, 0, 0, 320, 240}}));
    EXPECT_EQ(Calls(2240), (std::vector<std::vector<uint32_t>>{{id, 10}}));
    EXPECT_TRUE(Calls(2040).empty());
    EXPECT_EQ(Calls(2050), (std::vector<std::vector<uint32_t>>{{id, 3, 12}}));
    EXPECT_EQ(Calls(2170), (std::vector<std::vector<uint32_t>>{{id, 2}}));
    long code = 0;
    filter.GetResolution(&code);
    EXPECT_EQ(code, 1);
    long rate[5] = {};
    filter.GetBitRate(&rate[0], &rate[1], &rate[2], &rate[3], &rate[4]);
    EXPECT_EQ(std::vector<long>(rate, rate + 5), (std::vector<long>{0, -1, -1, -1, -1}));
    long m = 0;
    long n = 0;
    filter.GetGOPStructure(&m, &n);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(n, 12);

    size_t calls = video().log().size();
    // An unknown quality is reported only in the output. The result is still S_OK, no call is
    // made, and the values of the earlier preset stay.
    std::string printed = Printed([&] { EXPECT_EQ(filter.SetAllEncoderQuality(7, 0), S_OK); });
    EXPECT_NE(printed.find("ERROR! CVideoEncoderFilter::SetAllEncoderQuality resolution error"), std::string::npos);
    EXPECT_EQ(video().log().size(), calls);
    filter.GetResolution(&code);
    EXPECT_EQ(code, 1);
}

TEST_F(VideoEncoderTest, QualityPresetSetsTheBitRateForFormats1And2)
{
    struct Case {
        int format;
        int quality;
        int tvSystem;
        std::vector<uint32_t> rate;  // after the id
        std::vector<long> gop;       // M, N kept; -1 none sent
        long vobu;
    };
    // The GOP length follows the TV system: 12 pictures for system 1 and 15 for system 0. In the
    // last case no GOP call is made, so M and N keep their initial -1, and the VOBU setting is 2
    // instead of 1.
    const Case cases[] = {
        {1, 0, 1, {3, 9000000, 8974000, 0x20000000, 0x10000000, 0}, {3, 12}, 1},
        {2, 3, 0, {3, 5000000, 1048576, 0x20000000, 0x10000000, 0}, {3, 15}, 1},
        {1, 5, 2, {3, 5000000, 990600, 0x20000000, 0x10000000, 0}, {-1, -1}, 2},
    };
    for (const Case& c : cases) {
        // Labels a case by both numbers: format 2 with quality 3 is shown as 23.
        SCOPED_TRACE(c.format * 10 + c.quality);
        video().reset();
        CVideoEncoderFilter filter(false, 0, 1);
        uint32_t id = uint32_t(filter.AgentInstanceID());
        ASSERT_EQ(filter.SetEncodeFormat(c.format), S_OK);
        filter.SetAllEncoderQuality(c.quality, c.tvSystem);
        std::vector<uint32_t> rate = c.rate;
        rate.insert(rate.begin(), id);
        EXPECT_EQ(Calls(2040), (std::vector<std::vector<uint32_t>>{rate}));
        long kept[5] = {};
        filter.GetBitRate(&kept[0], &kept[1], &kept[2], &kept[3], &kept[4]);
        // The third of the kept rates is the third word sent after the id, for example 8974000 in
        // the first case.
        EXPECT_EQ(kept[2], long(c.rate[2]));
        long m = 0;
        long n = 0;
        filter.GetGOPStructure(&m, &n);
        EXPECT_EQ((std::vector<long>{m, n}), c.gop);
        EXPECT_EQ(Calls(2050).size(), c.gop[0] == -1 ? 0u : 1u);
        long vobu = 0;
        filter.GetVOBUConfig(&vobu);
        EXPECT_EQ(vobu, c.vobu);
    }
}

TEST_F(VideoEncoderTest, ParameterCallsSendTheirRecords)
{
    CVideoEncoderFilter filter(false, 0, 1);
    uint32_t id = uint32_t(filter.AgentInstanceID());
    struct Case {
        uint32_t procedure;
        std::function<HRESULT()> call;
        std::vector<uint32_t> words;  // after the id
    };
    // Most records are the id followed by the arguments. Two have extra words: the bit rate call
    // ends with a 0, and the resolution call has two zeros before width and height.
    const Case cases[] = {
        {2210, [&] { return filter.SetVBV(4, 5); }, {4, 5}},
        {2260, [&] { return filter.SetProfile(2); }, {2}},
        {2130, [&] { return filter.SetClosedGOPFrequency(6); }, {6}},
        {2100, [&] { return filter.SetNR(1, 2); }, {1, 2}},
        {2090, [&] { return filter.SetTF(3, 4); }, {3, 4}},
        {2080, [&] { return filter.SetInverseTelecineDetection(1); }, {1}},
        {2070, [&] { return filter.SetNewGOPOnSceneChange(0); }, {0}},
        {2040, [&] { return filter.SetBitRate(1, 2, 3, 4, 5); }, {1, 2, 3, 4, 5, 0}},
        {2035, [&] { return filter.SetNewResolution(720, 480); }, {0, 0, 720, 480}},
        {2240, [&] { return filter.SetFrameRate(4); }, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        EXPECT_EQ(c.call(), S_OK);
        std::vector<uint32_t> words = c.words;
        words.insert(words.begin(), id);
        EXPECT_EQ(Calls(c.procedure).back(), words);
    }
    // The two calls that pass the agent's status back.
    video().set_answer(2240, [](const sim::RpcBytes&) { return Status(E_FAIL); });
    EXPECT_EQ(filter.SetFrameRate(4), E_FAIL);

    uint8_t cc[128];
    for (int i = 0; i < 128; ++i)
        cc[i] = uint8_t(i);
    EXPECT_EQ(filter.ConfigureCCData(1, 2, cc), S_OK);
    auto ccCall = video().calls_of(100, 2120).at(0);
    // The header of 24 bytes, three words (the id and the two arguments) and the whole data block
    // of 128 bytes.
    EXPECT_EQ(ccCall.size(), 24u + 12u + 128u);
    EXPECT_EQ(std::vector<uint8_t>(ccCall.end() - 128, ccCall.end()), std::vector<uint8_t>(cc, cc + 128));
}

TEST_F(VideoEncoderTest, TextParameterIsCutAtTwentyBytesAndCarriesItsLength)
{
    CVideoEncoderFilter filter(false, 0, 1);
    struct Case {
        std::string text;
        std::string field;  // the 20 bytes sent
    };
    // The first text has 30 characters and loses its last ten, so the field has no terminating
    // zero. The second is filled up with zeros to the fixed 20 bytes.
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrst"},
        {"hello", std::string("hello") + std::string(15, '\0')},
    };
    for (size_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(filter.SetTextParameter(c.text.c_str()), S_OK);
        auto m = video().calls_of(100, 2020).at(i);
        // After the header come the id in 4 bytes, the text field in 20 and the length in 4,
        // together 28. The text therefore lies at bytes 28 to 47 and the length at 48.
        ASSERT_EQ(m.size(), 24u + 28u);
        EXPECT_EQ(std::string(m.begin() + 28, m.begin() + 48), c.field);
        // The length sent is that of the text as given: 30 for the first case, although only 20
        // characters travel with it.
        EXPECT_EQ(sim::rpc_word(m, 48), c.text.size());
    }
}

TEST_F(VideoEncoderTest, UnansweredEncodeFormatKeepsThePreviousFormat)
{
    CVideoEncoderFilter filter(false, 0, 1);
    ASSERT_EQ(filter.SetEncodeFormat(2), S_OK);
    rpc_set_reply_timeout(100);
    video().inject(sim::DspPeer::Fault::DropReply);
    EXPECT_EQ(filter.SetEncodeFormat(1), S_FALSE);
    rpc_set_reply_timeout(0);
    // The format is stored only after the agent has answered. Otherwise the filter would choose
    // its presets for a format that the agent may not have taken.
    EXPECT_EQ(filter.EncodeFormat(), 2);
}

// ---- MPEG-2 streams made by ffmpeg -------------------------------------------------------

TEST_F(VideoEncoderTest, ReplayedMpeg2StreamsReachTheMuxerByteForByte)
{
    if (system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* size;
        const char* rate;
        int gop;
        uint32_t ticks;
        int tvSystem;
    };
    // The ticks are one picture's duration on the 90 kHz clock of MPEG: 90000 * 1001 / 30000 =
    // 3003 and 90000 / 25 = 3600.
    const Case cases[] = {{"720x480", "30000/1001", 15, 3003, 0}, {"720x576", "25", 12, 3600, 1}};
    // A writable array, because mkdtemp replaces the six X in place with the name it has chosen.
    char dir[] = "/tmp/ve_m2v_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string file = std::string(dir) + "/in.m2v";
        // Two B pictures between references make the coded order differ from the display order.
        // Closed GOPs and the very high scene change threshold keep the GOPs regular and
        // independent, which the display numbers below rely on. The buffer size of 1835008 bits is
        // the 229376 bytes that the general information reports.
        std::string make = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=") + c.size +
                           ":rate=" + c.rate + ":duration=1 -c:v mpeg2video -pix_fmt yuv420p -b:v 6M -maxrate 6M "
                           "-bufsize 1835008 -g " + std::to_string(c.gop) +
                           " -bf 2 -flags +cgop -sc_threshold 1000000000 -f mpeg2video '" + file + "'";
        ASSERT_EQ(system(make.c_str()), 0);
        std::vector<uint8_t> es = host_file::Bytes(file);
        std::vector<CodedPicture> pictures = SplitPictures(es);
        // More pictures than one GOP holds, so the stream contains at least two and the restart of
        // the temporal reference is covered.
        ASSERT_GT(pictures.size(), size_t(c.gop));
        EXPECT_EQ(pictures[0].type, 1);
        EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(), [](const CodedPicture& p) { return p.type == 3; }));

        Build(1 << 20);
        sim::VideoEncoderAgent::GeneralInfo g;
        g.tvSystem = uint8_t(c.tvSystem);
        g.N = uint8_t(c.gop);
        agent->set_general_info(g);
        agent->set_picture_duration(c.ticks);
        Start();
        uint32_t gopBase = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const CodedPicture& p = pictures[i];
            if (p.opensGop)
                gopBase = uint32_t(i);
            sim::VideoEncoderAgent::Picture pic;
            pic.data = p.bytes;
            pic.type = p.type;
            pic.opensVobu = p.opensGop;
            // The temporal reference counts from 0 again in each GOP, so the index of the GOP's
            // first picture is added. With a GOP starting at picture 15, a picture with reference
            // 2 is displayed as number 17.
            pic.display = gopBase + p.temporalReference;
            ASSERT_EQ(agent->picture(pic), std::optional<uint32_t>(S_OK)) << i;
            // The rings are drained every five pictures, as they would be during a recording, so
            // they do not have to hold the whole stream. The first argument is so large that the
            // video never seems ahead of it. What is left over is drained after the stop.
            if (i % 5 == 4)
                encoder->DeliverVideoFrame(int64_t(1) << 40, 0);
        }
        encoder->StopRecord();
        agent->pump();
        encoder->DeliverVideoFrame(int64_t(1) << 40, 0);
        std::vector<uint8_t> received;
        for (auto& f : mux->frames)
            received.insert(received.end(), f.begin(), f.end());
        // Compared as one run of bytes, so headers between pictures count as well. The split must
        // have given each byte of the stream to some picture.
        EXPECT_EQ(received, es);
        EXPECT_EQ(mux->frames.size(), pictures.size());
        auto records = Frames();
        ASSERT_EQ(records.size(), pictures.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].vobuStart, pictures[i].type == 2 || pictures[i].opensGop ? 1 : 0) << i;
        EXPECT_EQ(mux->eos, (std::vector<unsigned>{0}));

        // The muxer's bytes are an elementary stream ffprobe reads whole, one
        // frame per picture the split found.
        std::string out = std::string(dir) + "/out.m2v";
        // The stream object is a temporary: it is closed at the end of this statement, so the file
        // is complete before ffprobe opens it.
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(received.data()),
                                                   std::streamsize(received.size()));
        std::string probe = Probe("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" + out + "'");
        // The sizes are written with an x at position 3, while ffprobe separates its fields by
        // commas: 720x480 becomes 720,480.
        std::string expected = std::string("mpeg2video,") + std::string(c.size).replace(3, 1, ",") + "," +
                               std::to_string(pictures.size());
        // Only the beginning has to match, so a line end or further text after the frame count
        // does no harm.
        EXPECT_EQ(probe.rfind(expected, 0), 0u) << probe;
        TearDown();
        RpcTest::SetUp();
    }
    std::string clean = std::string("rm -rf '") + dir + "'";
    EXPECT_EQ(system(clean.c_str()), 0);
}

}  // namespace

}  // namespace video_encoder_test
