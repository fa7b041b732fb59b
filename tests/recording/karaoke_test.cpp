// The karaoke capture of the audio input filter against the simulated
// audio-input agent: the ring set-up, the shared message queue with its PTS
// queues, the host's reads and read-pointer updates, and PCM made by ffmpeg
// coming back byte for byte.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "platform/addr32.h"
#include "recording/audio_input_filter.h"
#include "recording_fixture.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/dsp/audio_input_agent.h"
#include "sim/dsp/dsp_ring.h"
#include "tests/common/host_file.h"

namespace karaoke_test {

using namespace filters_test;

namespace {

using Words = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;
using Frame = AUDIO_RPC_AIN_ELEM_FRAME_INFO;
// Pin IDs of the two streams. They are also the second word of each stream's ring set-up call,
// where the message queue uses 10.
constexpr int kMic = 5;
constexpr int kRec = 14;

// Each test gets its own filter, plus a simulated agent on the peer returned by audio(). The
// filter is held by pointer so that SetUp can build it after the RPC fixture is up and TearDown
// can destroy it before that fixture goes.
class KaraokeTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        Printed([&] { filter = std::make_unique<CAudioInputFilter>(); });
        // The instance ID leads the words of the calls checked below and is what the agent is
        // bound to.
        id = uint32_t(filter->GetInstanceID());
    }
    void TearDown() override
    {
        Printed([&] { filter.reset(); });
        // Puts back the timeout that InitStopsAtAnUndeliveredSetUpCall changes, so it does not
        // carry over into later tests.
        rpc_set_reply_timeout(0);
        RpcTest::TearDown();
    }
    void Init()
    {
        Printed([&] { ASSERT_EQ(filter->Karaoke_Init(), S_OK); });
        // Binding comes after Karaoke_Init because that call is what sends the ring and queue
        // headers to the agent's side.
        ASSERT_TRUE(agent.bind(int32_t(id)));
    }
    std::vector<Words> Calls(uint32_t procedure) { return recording_test::AgentCalls(audio(), 201, procedure); }
    // Gives the physical address of a ring header, the form in which the set-up calls carry it.
    static uint32_t Header(CMemRingAllocator* ring)
    {
        long physical = 0;
        ring->GetBufferHeader(nullptr, &physical);
        return uint32_t(physical);
    }
    // A frame of `pairs` stereo sample pairs, left bytes `seed`, right `seed + 1`.
    static Bytes Stereo(size_t pairs, uint8_t seed)
    {
        Bytes b;
        // One pair is four bytes: seed, i for the left sample and seed + 1, i for the right.
        // Stereo(256, 1) is therefore 1024 bytes, which becomes 512 bytes in each channel ring.
        // The index byte wraps after 256 pairs.
        for (size_t i = 0; i < pairs; ++i)
            b.insert(b.end(), {seed, uint8_t(i), uint8_t(seed + 1), uint8_t(i)});
        return b;
    }
    // The host address at which the agent writes its next frame of a stream.
    uint32_t NextFrameAddress(int pinID)
    {
        // Call this before agent.frame, since writing the frame moves the pointer. Channel 0
        // stands for the stream, as the address in a frame record is compared with that ring.
        return ptr_to_addr32(filter->KaraokeRing(pinID, 0)->GetWritePointer());
    }
    // Bytes waiting for read client 0. On the message queue and the PTS queues one record takes 20
    // bytes, so 40 means two records.
    long Readable(CMemRingAllocator* ring)
    {
        long n = 0;
        ring->GetReadInfo(0, nullptr, &n);
        return n;
    }
    // Bytes that can still be written. One byte stays unused so that a full ring differs from an
    // empty one: a 1000-byte ring with 980 readable reports 19.
    long Free(CMemRingAllocator* ring)
    {
        long n = 0;
        ring->GetWriteInfo(nullptr, &n);
        return n;
    }

    std::unique_ptr<CAudioInputFilter> filter;
    uint32_t id = 0;
    sim::AudioInputAgent agent{audio()};
};

// ---- set-up and take-down ------------------------------------------------------------

TEST_F(KaraokeTest, InitDescribesTheRecThenTheMicRingsAndTheQueue)
{
    std::string printed;
    printed = Printed([&] { ASSERT_EQ(filter->Karaoke_Init(), S_OK); });
    EXPECT_EQ(Calls(155), (std::vector<Words>{{id, 0x4020, 7, 7}}));
    // Calls come back in the order they were sent, so the indexes below also check that REC is set
    // up first, then MIC, then the queue.
    auto rings = Calls(3);
    ASSERT_EQ(rings.size(), 3u);
    CMemRingAllocator* rec0 = filter->KaraokeRing(kRec, 0);
    CMemRingAllocator* mic0 = filter->KaraokeRing(kMic, 0);
    // The two header addresses are the stream's channel rings 0 and 1, and the last word, 2,
    // matches the logged listSize. The queue's call further down has one header and ends in 1.
    EXPECT_EQ(rings[0], (Words{id, 14, Header(rec0), Header(filter->KaraokeRing(kRec, 1)), 0, 0, 0, 0, 0, 0,
                               0xFFFFFFFFu, 2}));
    EXPECT_EQ(rings[1], (Words{id, 5, Header(mic0), Header(filter->KaraokeRing(kMic, 1)), 0, 0, 0, 0, 0, 0,
                               0xFFFFFFFFu, 2}));
    CMemRingAllocator* queue = filter->MessageQueue();
    EXPECT_EQ(rings[2], (Words{id, 10, Header(queue), 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    BYTE* header = nullptr;
    queue->GetBufferHeader(&header, nullptr);
    EXPECT_EQ(pli_IPCReadULONG(header + 12), 2u);  // message ring role
    EXPECT_EQ(rec0->GetBufferSize(), 409600);
    EXPECT_EQ(queue->GetBufferSize(), 10240);
    // 1000 bytes would be exactly 50 records of 20 bytes, but the unused byte lowers the capacity
    // to 49. APtsQueueHoldsFortyNineRecords depends on this.
    EXPECT_EQ(filter->PtsQueue(kMic)->GetBufferSize(), 1000);
    for (const char* line : {"Karaoke_Init ...\n", "[AIN][REC] init ...\n", "[AIN][MIC] init ...\n",
                             "[AIN][MsgQ] init ...\n", "[AIN][REC] pinID      = 14\n", "[AIN][MIC] listSize   = 2\n",
                             "[AIN][MsgQ] pinID      = 10\n",
                             "[AIN][MIC] AIN_RPC_TOAGENT_INITRINGBUFFERHEADER, hr = S_OK \n",
                             "[AIN][MsgQ] AIN_RPC_TOAGENT_INITRINGBUFFERHEADER, hr = S_OK\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    IPin* pin = nullptr;
    char name[] = "CAudioInputFilter::OutRecPin:CHPin1";
    EXPECT_EQ(filter->FindPin(&pin, name), S_OK);
    // A second set-up is turned down before anything is sent, so the count of ring calls below
    // stays at three.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_Init(), S_FALSE); }),
              "Karaoke_Init ...\nKaraoke_Init: karaoke is set up already\n");
    EXPECT_EQ(Calls(3).size(), 3u);
}

TEST_F(KaraokeTest, InitStopsAtAnUndeliveredSetUpCall)
{
    // Two calls pass untouched and the fault then hits the third, the MIC ring call. Adding or
    // reordering calls in Karaoke_Init shifts which one is hit.
    audio().inject(sim::DspPeer::Fault::None, 2);  // channel select, REC
    audio().inject(sim::DspPeer::Fault::DropReply);
    // Limits the wait for the dropped reply, which would otherwise never arrive.
    rpc_set_reply_timeout(200);
    Printed([&] { EXPECT_EQ(filter->Karaoke_Init(), S_FALSE); });
    // The MIC call is counted because it reached the peer and only its reply was lost. The queue's
    // call is never sent, and no message queue is left behind.
    EXPECT_EQ(Calls(3).size(), 2u);
    EXPECT_EQ(filter->MessageQueue(), nullptr);
}

TEST_F(KaraokeTest, DeInitTakesThePinsRingsAndQueue)
{
    // Counted after the filter is built but before Init, so the comparison further down covers
    // just the memory that set-up takes and take-down must give back.
    size_t blocks = board().mem().blocks();
    Init();
    Printed([&] { EXPECT_EQ(filter->Karaoke_DeInit(), S_OK); });
    EXPECT_EQ(Calls(155).back(), (Words{id, 0x4020, 0, 7}));
    // The queue is withdrawn by repeating its set-up call with a header address of 0.
    EXPECT_EQ(Calls(3).back(), (Words{id, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(filter->MessageQueue(), nullptr);
    EXPECT_EQ(filter->MICPin(), nullptr);
    EXPECT_EQ(board().mem().blocks(), blocks);
    for (const char* pinName : {"CAudioInFilter::m_pOutputMicPin", "CAudioInputFilter::OutRecPin:CHPin1"}) {
        IPin* pin = nullptr;
        // FindPin takes a writable char pointer, so the literal is copied along with its
        // terminating zero.
        std::vector<char> name(pinName, pinName + strlen(pinName) + 1);
        EXPECT_EQ(filter->FindPin(&pin, name.data()), S_FALSE) << pinName;
    }
    // Take-down is final for a filter instance: its pins are gone, so a new Karaoke_Init answers
    // S_FALSE.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_Init(), S_FALSE); }),
              "Karaoke_Init ...\nKaraoke_Init: the karaoke pins are gone after Karaoke_DeInit\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_BufGetRdSize(kMic), 0); }),
              "[Karaoke_BufGetRdSize] karaoke not initialised\n");
}

// ---- the message queue and the PTS queues ------------------------------------------------

TEST_F(KaraokeTest, TheOtherStreamsRecordsWaitInItsPtsQueue)
{
    Init();
    uint32_t mic1 = NextFrameAddress(kMic);
    ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Mic, Stereo(256, 1), 10, 11));
    uint32_t mic2 = NextFrameAddress(kMic);
    ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Mic, Stereo(256, 2), 20, 21));
    uint32_t rec = NextFrameAddress(kRec);
    ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Rec, Stereo(128, 3), 30, 31));

    Frame record;
    // A marker value that no stream uses, to show that Karaoke_GetMsgQInfo leaves infoType alone.
    // Karaoke_GetPtsInfo below does write it.
    record.infoType = 0xEE;
    // The REC record lies behind two MIC records. The call moves those into the MIC PTS queue, 2 x
    // 20 = 40 bytes, and then returns the REC record.
    EXPECT_EQ(filter->Karaoke_GetMsgQInfo(kRec, &record), S_OK);
    EXPECT_EQ(record.infoType, 0xEEu);  // left as it was
    EXPECT_EQ(record.timeStamp[0], 30u);
    EXPECT_EQ(record.timeStamp[1], 31u);
    EXPECT_EQ(record.address, rec);
    // Lengths are per channel: 128 pairs x 4 bytes = 512 bytes of stereo, so 256 in each ring.
    EXPECT_EQ(record.length, 256u);
    EXPECT_EQ(Readable(filter->PtsQueue(kMic)), 40);
    EXPECT_EQ(Readable(filter->MessageQueue()), 0);

    // A later REC record stays in the queue while MIC is read from its PTS queue.
    ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Rec, Stereo(128, 4), 40, 41));
    // Asking for 1024 bytes uses up both parked MIC records, 512 + 512, but only the first is
    // handed back, since it tells where the data begins and when.
    EXPECT_EQ(filter->Karaoke_GetPtsInfo(kMic, 1024, &record), S_OK);
    EXPECT_EQ(record.infoType, 0u);
    EXPECT_EQ(record.timeStamp[0], 10u);
    EXPECT_EQ(record.address, mic1);
    EXPECT_EQ(record.length, 512u);
    EXPECT_EQ(Readable(filter->PtsQueue(kMic)), 0);  // the second record covered the rest
    EXPECT_EQ(Readable(filter->MessageQueue()), 20);
    // Makes sure the two frames have different addresses, so the comparison with mic1 really tells
    // the first record from the second.
    EXPECT_NE(mic2, mic1);
}

TEST_F(KaraokeTest, APtsQueueHoldsFortyNineRecords)
{
    Init();
    // One row per direction: records of the parked stream pile up while the reader asks for its
    // own stream and finds none.
    struct Case {
        sim::AudioInputAgent::Stream parked;
        int parkedPin;
        int reader;
        const char* warning;
    } cases[] = {{sim::AudioInputAgent::Mic, kMic, kRec, "[PB] Warning!!! MicPtsQ full ...\n"},
                 {sim::AudioInputAgent::Rec, kRec, kMic, "[TS] Warning!!! RecPtsQ full ...\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // Fifty records are 1000 bytes, which the 10240-byte message queue takes easily but a PTS
        // queue does not.
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(agent.frame(c.parked, Stereo(4, uint8_t(i)), uint32_t(i), 0));
        Frame record = {};
        std::string printed = Printed([&] { EXPECT_EQ(filter->Karaoke_GetMsgQInfo(c.reader, &record), S_FALSE); });
        EXPECT_EQ(printed, c.warning);
        // 49 records x 20 = 980 bytes. The 19 bytes left are one short of another record, so the
        // fiftieth is not taken out of the message queue and nothing is lost.
        EXPECT_EQ(Readable(filter->PtsQueue(c.parkedPin)), 980);
        EXPECT_EQ(Free(filter->PtsQueue(c.parkedPin)), 19);
        EXPECT_EQ(Readable(filter->MessageQueue()), 20);  // the fiftieth stays unread
        // Its own reader takes all fifty in order.
        for (uint32_t i = 0; i < 50; ++i) {
            // Each frame has 4 pairs, or 8 bytes per channel, and asking for 1 byte still uses up
            // a whole record. The first 49 come from the PTS queue and the last from the message
            // queue, which leaves both empty for the next row.
            ASSERT_EQ(filter->Karaoke_GetPtsInfo(c.parkedPin, 1, &record), S_OK);
            EXPECT_EQ(record.timeStamp[0], i);
        }
    }
}

TEST_F(KaraokeTest, GetPtsInfoOfNothingAnswersAClearedRecord)
{
    Init();
    ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Mic, Stereo(4, 1), 1, 2));
    // Filled with nines so that the zeros checked below must have been written by the call.
    Frame record = {9, {9, 9}, 9, 9};
    // A request for 0 bytes succeeds without touching the message queue, where the MIC record
    // stays.
    EXPECT_EQ(filter->Karaoke_GetPtsInfo(kMic, 0, &record), S_OK);
    EXPECT_EQ(record.infoType, 0u);
    EXPECT_EQ(record.timeStamp[0], 0u);
    EXPECT_EQ(record.address, 0u);
    EXPECT_EQ(record.length, 0u);
    EXPECT_EQ(Readable(filter->MessageQueue()), 20);
    // Nothing for REC anywhere: S_FALSE with the record cleared.
    std::string printed = Printed([&] { EXPECT_EQ(filter->Karaoke_GetPtsInfo(kRec, 8, &record), S_FALSE); });
    EXPECT_EQ(printed, "[Karaoke_GetMsgQInfo] MsgQ is empty now...\n[REC] Warning! msgQ empty!!!\n");
    EXPECT_EQ(record.length, 0u);
}

TEST_F(KaraokeTest, APartOfARecordIsNoRecordYet)
{
    Init();
    uint32_t address = NextFrameAddress(kMic);
    // Records carry physical addresses, while the filter answers with host addresses. Both forms
    // of the same write position are kept, one to build the record and one to check the answer.
    const uint32_t physical = filter->KaraokeRing(kMic, 0)->ToPhysical(filter->KaraokeRing(kMic, 0)->GetWritePointer());
    // In order: stream type 0 for MIC, two time stamp words, the physical address and the length.
    const Words words = {0, 5, 6, physical, 16};
    Bytes bytes;
    // Each word is stored with its high byte first, as the queue expects.
    for (uint32_t w : words)
        bytes.insert(bytes.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    sim::DspRing queue(board().mem(), agent.queue_header());
    // Writes three of the five words straight into the ring, which leaves the record 8 bytes short
    // of its 20.
    ASSERT_EQ(queue.write(bytes.data(), 12), 12u);
    Frame record = {};
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_GetMsgQInfo(kMic, &record), S_FALSE); }),
              "[Karaoke_GetMsgQInfo] MsgQ is empty now...\n");
    // The partial record must stay unread. Taking its 12 bytes out would put later reads out of
    // step with the record boundaries.
    EXPECT_EQ(Readable(filter->MessageQueue()), 12);
    ASSERT_EQ(queue.write(bytes.data() + 12, 8), 8u);
    EXPECT_EQ(filter->Karaoke_GetMsgQInfo(kMic, &record), S_OK);
    EXPECT_EQ(record.timeStamp[0], 5u);
    EXPECT_EQ(record.address, address);
    EXPECT_EQ(Readable(filter->MessageQueue()), 0);
}

TEST_F(KaraokeTest, AFrameOutsideItsStreamsRingIsRefused)
{
    Init();
    CMemRingAllocator* mic = filter->KaraokeRing(kMic, 0);
    BYTE* begin = nullptr;
    mic->GetBuffer(&begin, nullptr);
    // The records below are built from the start of MIC ring 0, so the accepted addresses run from
    // lower to lower + 409599.
    const uint32_t lower = mic->ToPhysical(begin);
    ASSERT_TRUE(agent.record({0, 1, 0, lower + 409600, 16}));     // past the ring's end
    ASSERT_TRUE(agent.record({0, 2, 0, lower - 4, 16}));          // before its start
    // A 409600-byte ring holds at most 409599 bytes, so a length equal to the ring size is already
    // too much. The last record shows that 409599 is accepted.
    ASSERT_TRUE(agent.record({0, 3, 0, lower, 409600}));          // longer than the ring
    ASSERT_TRUE(agent.record({1, 4, 0, lower, 16}));              // in the other stream's ring
    ASSERT_TRUE(agent.record({0, 5, 0, lower + 409596, 409599})); // the last byte, as long as a ring holds
    Frame record = {};
    // One call has to drop the four bad records and go on to the fifth, which is recognised by its
    // time stamp of 5.
    std::string printed = Printed([&] { EXPECT_EQ(filter->Karaoke_GetMsgQInfo(kMic, &record), S_OK); });
    EXPECT_EQ(record.timeStamp[0], 5u);
    EXPECT_EQ(record.address, ptr_to_addr32(begin + 409596));
    size_t refusals = 0;
    // Counts the log lines by searching again from just past the start of each match.
    for (size_t at = printed.find("frame record refused"); at != std::string::npos;
         at = printed.find("frame record refused", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 4u);
    // The type 1 record with a MIC address is dropped too, rather than parked for REC.
    EXPECT_EQ(Readable(filter->PtsQueue(kRec)), 0);
    EXPECT_EQ(Readable(filter->MessageQueue()), 0);
}

TEST_F(KaraokeTest, ARecordOfAnotherTypeIsABrokenInvariant)
{
    Init();
    ASSERT_TRUE(agent.record({2, 0, 0, 0, 0}));
    Frame record = {};
    // The statement runs in a child process, so the abort does not end the test run. The pattern
    // is a regular expression, which is why the brackets and bars of the assertion text are
    // escaped.
    EXPECT_DEATH(filter->Karaoke_GetMsgQInfo(kMic, &record),
                 "w\\[0\\] == 0 \\|\\| w\\[0\\] == 1");
}

// ---- the host's reads -------------------------------------------------------------------

TEST_F(KaraokeTest, UpdateBufRptrWrapsBothChannelRings)
{
    Init();
    // From 100 bytes before the end, a step of 300 lands 200 past the start, a step of 100 lands
    // exactly on the end and must become 0, and a step of 99 stops on the last byte, 409599.
    struct Case {
        long from;  // before the end
        long size;
        long to;    // from the start
    } cases[] = {{100, 300, 200}, {100, 100, 0}, {100, 99, 409599}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        for (int ch = 0; ch < 2; ++ch) {
            CMemRingAllocator* ring = filter->KaraokeRing(kRec, ch);
            BYTE* begin = nullptr;
            ring->GetBuffer(&begin, nullptr);
            // Both channels start from the same position. No audio has been written, so the update
            // is seen to move by the given size whatever amount is readable.
            ring->SetReadPointer(0, begin + 409600 - c.from);
        }
        EXPECT_EQ(filter->Karaoke_UpdateBufRptr(kRec, c.size), S_OK);
        for (int ch = 0; ch < 2; ++ch) {
            CMemRingAllocator* ring = filter->KaraokeRing(kRec, ch);
            BYTE* begin = nullptr;
            ring->GetBuffer(&begin, nullptr);
            EXPECT_EQ(ring->GetReadPointer(0), begin + c.to) << ch;
        }
    }
}

TEST_F(KaraokeTest, UnknownPinsAreLoggedAndIgnored)
{
    Init();
    // Gives the MIC stream something to lose: 8 pairs leave 16 bytes per channel and one 20-byte
    // record. The last two checks show that the calls with pin 7 changed neither.
    ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Mic, Stereo(8, 1), 1, 2));
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_Flush(7), S_OK); }), "[Karaoke_Flush] unknown pinID:7\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_BufGetRdSize(7), 0); }),
              "[Karaoke_BufGetRdSize] unknown pinID:7\n");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_UpdateBufRptr(7, 3), S_OK); }),
              "[Karaoke_UpdateBufRptr] unknown pinID:7,size:3\n");
    Frame record = {};
    EXPECT_EQ(Printed([&] { filter->Karaoke_GetPtsInfo(7, 8, &record); }), "[Karaoke_GetPtsInfo] unknown pinID:7\n");
    // Zeroed first, so a size still 0 afterwards shows that the unknown pin left the array
    // unwritten.
    AIN_KARAOKE_BUF_INFO info[2] = {};
    EXPECT_EQ(Printed([&] { EXPECT_EQ(filter->Karaoke_BufGetInfo(7, info), S_OK); }),
              "[Karaoke_BufGetInfo] unknown pinID:7\n");
    EXPECT_EQ(info[0].size, 0u);
    EXPECT_EQ(filter->Karaoke_BufGetRdSize(kMic), 16);
    EXPECT_EQ(Readable(filter->MessageQueue()), 20);
}

TEST_F(KaraokeTest, FlushDropsWhatIsReadableAndItsRecords)
{
    Init();
    // The streams alternate, so flushing MIC has to pass REC records to reach its own later ones.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Mic, Stereo(64, 1), uint32_t(i), 0));
        ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Rec, Stereo(32, 2), uint32_t(i), 0));
    }
    EXPECT_EQ(filter->Karaoke_Flush(kMic), S_OK);
    EXPECT_EQ(filter->Karaoke_BufGetRdSize(kMic), 0);
    AIN_KARAOKE_BUF_INFO info[2];
    filter->Karaoke_BufGetInfo(kMic, info);
    EXPECT_EQ(info[0].readPointer, info[0].writePointer);
    EXPECT_EQ(info[1].readPointer, info[1].writePointer);
    EXPECT_EQ(info[1].size, 409600u);
    // The REC records met on the way wait for REC.
    EXPECT_EQ(filter->Karaoke_BufGetRdSize(kRec), 3 * 64);
    // Only the sum is fixed: a REC record may have been parked or may still be in the message
    // queue, depending on where the flush stopped reading.
    EXPECT_EQ(Readable(filter->PtsQueue(kRec)) + Readable(filter->MessageQueue()), 3 * 20);
    EXPECT_EQ(filter->Karaoke_Flush(kRec), S_OK);
    EXPECT_EQ(filter->Karaoke_BufGetRdSize(kRec), 0);
    EXPECT_EQ(Readable(filter->PtsQueue(kRec)) + Readable(filter->MessageQueue()), 0);
}

// ---- PCM made by ffmpeg ------------------------------------------------------------------

struct Pcm {
    // The buffers stay empty when the folder or the PCM could not be made. The test then fails on
    // the size check rather than comparing nothing with nothing.
    std::string dir;
    Bytes stereo;
    Bytes channel[2];
};

// Five seconds of two tones, 48 kHz s16le stereo, and ffmpeg's own
// split of it into the left and right channels; made once, and the
// folder is removed when the process ends.
const Pcm& FfmpegPcm()
{
    static Pcm pcm = [] {
        Pcm p;
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/karaoke_pcm_XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return p;
        p.dir = pattern;
        // atexit takes a plain function pointer, so its lambda cannot capture and reads this
        // static instead. The string is built before the handler is registered, which means it is
        // destroyed only after the handler has run.
        static std::string keep = p.dir;
        atexit([] { (void)!system(("rm -rf '" + keep + "'").c_str()); });
        const std::string stereo = p.dir + "/stereo.pcm";
        // The first command merges two mono tones into stereo.pcm, and the second splits that file
        // into left.pcm and right.pcm. Joined by &&, a failure of either shows in the exit status.
        std::string make = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=5 -f lavfi "
                           "-i sine=frequency=660:duration=5 -filter_complex amerge=inputs=2 -ar 48000 -ac 2 "
                           "-f s16le '" + stereo + "' && ffmpeg -loglevel error -y -f s16le -ar 48000 -ac 2 -i '" +
                           stereo + "' -filter_complex 'channelsplit=channel_layout=stereo[L][R]' -map '[L]' -f s16le '" +
                           p.dir + "/left.pcm' -map '[R]' -f s16le '" + p.dir + "/right.pcm'";
        if (system(make.c_str()) != 0)
            return p;
        auto read = [](const std::string& file) { return host_file::Read<Bytes>(file); };
        p.stereo = read(stereo);
        p.channel[0] = read(p.dir + "/left.pcm");
        p.channel[1] = read(p.dir + "/right.pcm");
        return p;
    }();
    return pcm;
}

// Reads one stream as an application does: ring positions, readable bytes,
// both channels from read pointer 0, the first frame record, the update.
void ReadStream(CAudioInputFilter& filter, int pinID, Bytes channel[2], std::vector<Frame>* firsts)
{
    AIN_KARAOKE_BUF_INFO info[2];
    ASSERT_EQ(filter.Karaoke_BufGetInfo(pinID, info), S_OK);
    // Readable bytes of one channel. The same n drives the copy, the record lookup and the pointer
    // update, which keeps the audio and its records in step.
    const long n = filter.Karaoke_BufGetRdSize(pinID);
    if (n == 0)
        return;
    for (int ch = 0; ch < 2; ++ch) {
        const BYTE* begin = static_cast<const BYTE*>(addr32_to_ptr(info[ch].start));
        // Works with an offset from the ring start so that the copy can wrap: at 409599 the next
        // offset is 0.
        uint32_t at = info[ch].readPointer - info[ch].start;
        for (long i = 0; i < n; ++i) {
            channel[ch].push_back(begin[at]);
            at = (at + 1) % info[ch].size;
        }
    }
    Frame first = {};
    // Uses up the records covering these n bytes and returns the first. Its address must equal the
    // channel 0 read pointer taken before the update.
    ASSERT_EQ(filter.Karaoke_GetPtsInfo(pinID, n, &first), S_OK);
    EXPECT_EQ(first.address, info[0].readPointer);
    firsts->push_back(first);
    // Comes last, because it gives the space just copied back to the writer.
    ASSERT_EQ(filter.Karaoke_UpdateBufRptr(pinID, n), S_OK);
}

TEST_F(KaraokeTest, FfmpegPcmComesBackByteForByte)
{
    if (system("command -v ffmpeg >/dev/null && command -v cmp >/dev/null") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const Pcm& pcm = FfmpegPcm();
    // 5 s x 48000 pairs x 4 bytes = 960000 bytes, and half of that for each channel.
    ASSERT_EQ(pcm.stereo.size(), 5u * 48000 * 4);
    ASSERT_EQ(pcm.channel[0].size(), pcm.stereo.size() / 2);
    Init();
    constexpr size_t kFrame = 4096;  // 1024 sample pairs
    Bytes got[2][2];                 // stream, channel
    std::vector<Frame> firsts[2];
    size_t frames = 0;
    for (size_t at = 0; at < pcm.stereo.size(); at += kFrame, ++frames) {
        // 960000 / 4096 is not whole: 234 full frames are followed by one of 1536 bytes, which
        // std::min cuts to size.
        Bytes frame(pcm.stereo.begin() + long(at), pcm.stereo.begin() + long(std::min(at + kFrame, pcm.stereo.size())));
        ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Mic, frame, uint32_t(frames), uint32_t(frames * 1920)));
        ASSERT_TRUE(agent.frame(sim::AudioInputAgent::Rec, frame, uint32_t(frames), 7));
        // Reads after frames 14, 29 and so on, so about 15 x 2048 = 30720 bytes per channel are
        // waiting. A stream totals 480000 bytes per channel, more than the 409600-byte ring, so
        // the positions wrap once during the test.
        if (frames % 15 == 14) {
            ReadStream(*filter, kMic, got[0], &firsts[0]);
            ReadStream(*filter, kRec, got[1], &firsts[1]);
        }
    }
    // Picks up the last 10 frames, 225 to 234, which come after the final read in the loop.
    ReadStream(*filter, kMic, got[0], &firsts[0]);
    ReadStream(*filter, kRec, got[1], &firsts[1]);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(got[s][0] == pcm.channel[0]);
        EXPECT_TRUE(got[s][1] == pcm.channel[1]);
        ASSERT_GE(firsts[s].size(), 2u);
        // The first read covered frames 0 to 14, so the second must begin with the record of frame
        // 15.
        EXPECT_EQ(firsts[s][1].timeStamp[0], 15u);  // each read starts at a frame
    }
    EXPECT_EQ(firsts[0][1].timeStamp[1], 15u * 1920);
    // No record may be left over once the audio has been read, either in the shared queue or
    // parked for a stream.
    EXPECT_EQ(Readable(filter->MessageQueue()), 0);
    EXPECT_EQ(Readable(filter->PtsQueue(kMic)) + Readable(filter->PtsQueue(kRec)), 0);

    // cmp judges what the host read against ffmpeg's split.
    const std::string left = pcm.dir + "/mic_left.pcm";
    {
        // The inner block closes the file, and so flushes it, before cmp opens it.
        std::ofstream out(left, std::ios::binary);
        out.write(reinterpret_cast<const char*>(got[0][0].data()), std::streamsize(got[0][0].size()));
    }
    EXPECT_EQ(system(("cmp -s '" + left + "' '" + pcm.dir + "/left.pcm'").c_str()), 0);
}

}  // namespace

}  // namespace karaoke_test
