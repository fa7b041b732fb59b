// The program muxer's filter, pins, headers, timing and input messages,
// called directly (the main step builds no packs yet).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/board_fixture.h"
#include "recording_fixture.h"
#include "filters/CMemListAllocator.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/CDVDProgMux.h"
#include "recording/CVideoEncoderFilter.h"

namespace dvd_mux_test {

namespace {

using filters_test::TestFilter;
using recording_test::EventFlow;

using Bytes = std::vector<uint8_t>;

// The authoring filter's side: an input pin lending samples of a list allocator.
class SinkPin : public CBaseInputPin {
public:
    // The pin offers its own list as allocator, so a test can read back what the muxer asked for
    // at connection, and can commit or decommit the samples itself.
    SinkPin() : list(true) { SetAllocator(&list); }
    CMemListAllocator list;
};

// A pin without an allocator of its own, for the info output.
class InfoSink : public CBaseInputPin {
public:
    // The bytes are copied, so a test may compare the records after the sender's buffer has
    // changed or gone.
    HRESULT PrivateInfo(BYTE* data, int length) override
    {
        records.emplace_back(data, data + length);
        return S_OK;
    }
    std::vector<Bytes> records;
};

class DvdMuxTest : public BoardTest {
protected:
    // The sink outlives each muxer, so it has to leave the old muxer's output pin before that
    // muxer is replaced. The context is fetched again each time, because a pointer kept from the
    // old muxer would dangle. Anything a test writes into the context must therefore come after
    // this call.
    void Make(int videoOnly = 0)
    {
        sink.Disconnect();
        mux = std::make_unique<CDVDProgMuxFilter>(videoOnly, 0);
        ctx = mux->Context();
        ASSERT_NE(ctx, nullptr);
    }
    // Same order as in Make: first the sink lets go of the output pin, then the muxer dies, and
    // the base fixture is torn down last.
    void TearDown() override
    {
        sink.Disconnect();
        mux.reset();
        BoardTest::TearDown();
    }
    // Connects an upstream pin of (major, subtype) to a muxer input.
    HRESULT ConnectInput(CBaseOutputPin& from, IPin* to, int major, int subtype)
    {
        MEDIA_TYPE mt = {major, subtype, 0, 0, nullptr, 0};
        return from.Connect(to, &mt);
    }
    // The output has major type 9 throughout; the subtype is what selects the mux mode and the
    // number of samples. Of the subtypes tried in these tests 87, 88 and 90 connect.
    HRESULT ConnectData(int subtype)
    {
        MEDIA_TYPE mt = {9, subtype, 0, 0, nullptr, 0};
        return mux->DataOutPin()->Connect(&sink, &mt);
    }
    // A context as the data output's connection and StartMux leave it.
    void Started(uint32_t firstDts = 90000)
    {
        // The order matters. The connection sets the pack size and mux rate that the pack time is
        // worked out from, and StartMux reads the first DTS from slot 1, the slot where the video
        // ring begins. With no initial buffer fullness the preload is 448 ticks, so a first DTS of
        // 90000 gives a start time of 89552.
        Make();
        ASSERT_EQ(ConnectData(87), S_OK);
        ctx->videoRing[1].dtsLow = firstDts;
        ctx->nVideoStdInitFullness = 0;
        mux->StartMux();
    }
    // Writes one header with a fresh bit writer into a zeroed buffer.
    template <class Write>
    Bytes Header(Write write)
    {
        uint8_t buf[64] = {};
        // The writer keeps its byte and bit position in the context between PutBits calls. Without
        // the reset a header would start where the one before it ended, away from the start of the
        // buffer.
        mux->ResetBitWriter();
        int n = write(buf);
        return Bytes(buf, buf + n);
    }

    DvdMuxTest() { AddPin(downstream, sink, "sink"); }

    std::unique_ptr<CDVDProgMuxFilter> mux;
    DVDMUX_CONTEXT* ctx = nullptr;
    TestFilter upstream, downstream;
    SinkPin sink;
};

// ---- the filter ------------------------------------------------------------------------------

TEST_F(DvdMuxTest, ConstructionGivesTheInputRingsTheirSizes)
{
    struct Case {
        int videoOnly;
        long videoRing;
        bool audioAllocator;
    };
    // With audio the video ring has 1 MiB and the audio ring 512 KiB. A video-only muxer gets a
    // video ring of 64 KiB and no audio allocator at all, so callers have to check that pointer
    // for null.
    for (Case c : {Case{0, 1048576, true}, Case{1, 65536, false}}) {
        SCOPED_TRACE(c.videoOnly);
        Make(c.videoOnly);
        BYTE* begin = nullptr;
        long size = 0;
        mux->VideoAllocator()->GetBuffer(&begin, &size);
        EXPECT_EQ(size, c.videoRing);
        EXPECT_EQ(mux->MainAudioAllocator() != nullptr, c.audioAllocator);
        if (c.audioAllocator) {
            mux->MainAudioAllocator()->GetBuffer(&begin, &size);
            EXPECT_EQ(size, 524288);
        }
        EXPECT_EQ(mux->RecordingMark(), FILTER_RUNNING);
        EXPECT_EQ(ctx->nMuxMode, 3u);
        EXPECT_EQ(ctx->bNeedStart, 1);
        // Video slots are used from 1 on, while audio starts at slot 0. An nVideoMux of 0 can
        // therefore mean that no picture has been put into a pack yet.
        EXPECT_EQ(ctx->nVideoWrite, 1u);
        EXPECT_EQ(ctx->nAudioType[0], 21u);
        EXPECT_NE(ctx->pPackBuf, nullptr);
    }
}

TEST_F(DvdMuxTest, GraphStatesCommitOnTheRunFromStoppedAndDecommitOnTheSecondStop)
{
    Make();
    CBaseOutputPin video, audio;
    AddPin(upstream, video, "v");
    AddPin(upstream, audio, "a");
    ASSERT_EQ(ConnectInput(video, mux->VideoInPin(), 4, 85), S_OK);
    ASSERT_EQ(ConnectInput(audio, mux->MainAudioInPin(), 3, 21), S_OK);
    // Both allocators start out decommitted, so a later answer of S_OK can only come from the
    // state change being tested.
    mux->VideoAllocator()->Decommit(false);
    mux->MainAudioAllocator()->Decommit(false);
    FILTER_STATE state;

    // Run is refused while the filter is stopped. A pause with FILTER_FLOW_PAUSE is accepted even
    // without a data output, but it lends no memory: the allocators stay decommitted until a pause
    // with FILTER_FLOW_RUN succeeds.
    EXPECT_EQ(mux->Run(), S_FALSE);
    EXPECT_EQ(mux->Pause(FILTER_FLOW_PAUSE), S_OK);
    EXPECT_EQ(mux->VideoAllocator()->IsCommitted(), S_FALSE);
    ASSERT_EQ(mux->Stop(), S_OK);

    // The run needs a connected data output: its pack size and mux rate.
    EXPECT_EQ(mux->Pause(FILTER_FLOW_RUN), S_FALSE);
    mux->GetState(&state);
    EXPECT_EQ(state, FILTER_STOPPED);
    EXPECT_EQ(mux->VideoAllocator()->IsCommitted(), S_FALSE);

    ASSERT_EQ(ConnectData(87), S_OK);
    ASSERT_EQ(mux->Pause(FILTER_FLOW_RUN), S_OK);
    EXPECT_EQ(mux->VideoAllocator()->IsCommitted(), S_OK);
    EXPECT_EQ(mux->MainAudioAllocator()->IsCommitted(), S_OK);
    // The read handles of both inputs exist once the pause for the run has succeeded, before Run
    // itself is called.
    EXPECT_NE(mux->ReadHandle(MUX_INPUT_VIDEO), nullptr);
    EXPECT_NE(mux->ReadHandle(MUX_INPUT_MAIN_AUDIO), nullptr);
    EXPECT_EQ(mux->Run(), S_OK);
    mux->GetState(&state);
    EXPECT_EQ(state, FILTER_RUNNING);

    // Stopping from the running state takes two calls. The first keeps both input allocators
    // committed, so memory already lent stays valid; the second decommits them.
    EXPECT_EQ(mux->Stop(), S_OK);
    EXPECT_EQ(mux->VideoAllocator()->IsCommitted(), S_OK);
    EXPECT_EQ(mux->MainAudioAllocator()->IsCommitted(), S_OK);
    EXPECT_EQ(mux->Stop(), S_OK);
    EXPECT_EQ(mux->VideoAllocator()->IsCommitted(), S_FALSE);
    EXPECT_EQ(mux->MainAudioAllocator()->IsCommitted(), S_FALSE);
}

TEST_F(DvdMuxTest, RunFromStoppedRefusesUnconnectedInputsAndVideoOnlySkipsTheAudio)
{
    for (int videoOnly : {0, 1}) {
        SCOPED_TRACE(videoOnly);
        Make(videoOnly);
        CBaseOutputPin video;
        AddPin(upstream, video, "v");
        ASSERT_EQ(ConnectData(88), S_OK);
        EXPECT_EQ(mux->Pause(FILTER_FLOW_RUN), S_FALSE);  // no video
        ASSERT_EQ(ConnectInput(video, mux->VideoInPin(), 4, 115), S_OK);
        // Video alone is enough only for a video-only muxer. The other one still lacks its audio
        // input here and has to refuse.
        EXPECT_EQ(mux->Pause(FILTER_FLOW_RUN), videoOnly != 0 ? S_OK : S_FALSE);
        // The local pin named video is still connected to the muxer's input, so the muxer must be
        // destroyed before that pin goes out of scope at the end of the pass. The sink has to be
        // off the muxer's output before that.
        sink.Disconnect();
        mux.reset();
    }
}

TEST_F(DvdMuxTest, RecordTimeCountsSecondsAndFramesFromTheStart)
{
    Make();
    uint32_t seconds = 0, frame = 0;
    EXPECT_EQ(mux->GetRecordTime(0, &seconds, &frame), E_FAIL);  // not started
    ctx->bStarted = 1;
    EXPECT_EQ(mux->GetRecordTime(0, nullptr, &frame), E_FAIL);
    // The three values are taken off the time passed in: 1000 for the start, 500 for the first
    // VOBU and 250 for the pauses cut out. What is left of 91840 is 90090 ticks, one second and no
    // whole frame more.
    ctx->nStartTime = 1000;
    ctx->nFirstVobuPtm = 500;
    ctx->nPtsShift = 250;
    // One second of 525-line video: 30 frames of 3003 ticks.
    const uint64_t oneSecond = 1000 + 500 + 250 + 30 * 3003;
    ASSERT_EQ(mux->GetRecordTime(oneSecond, &seconds, &frame), S_OK);
    EXPECT_EQ(seconds, 1u);
    EXPECT_EQ(frame, 0u);
    ASSERT_EQ(mux->GetRecordTime(oneSecond + 3003, &seconds, &frame), S_OK);
    EXPECT_EQ(frame, 1u);
    // With this value a frame lasts 3600 ticks. The time below leaves 90090 + 93600 = 183690
    // ticks: two seconds of 90000 and 3690 more, which is one whole frame.
    ctx->nTvSystem = 129;
    ASSERT_EQ(mux->GetRecordTime(oneSecond + 3600 * 26, &seconds, &frame), S_OK);
    EXPECT_EQ(frame, 1u);
}

TEST_F(DvdMuxTest, ControlCallsCheckTheirPreconditions)
{
    Make();
    // S_FALSE refers to the layer jump alone. The new cell request and the chapter mark are stored
    // all the same, so a caller must not take the result to mean that nothing has changed.
    std::string printed = Printed([&] { EXPECT_EQ(mux->SetChapterControl(0, 0, 2, false, 0x1234), S_FALSE); });
    EXPECT_EQ(printed, "Can not Start New layer without chapter closed!!!!\n");
    EXPECT_EQ(ctx->bNewCellRequest, 2);
    EXPECT_EQ(ctx->bChapterMark, 1);
    EXPECT_EQ(ctx->bLayerJump, 0);
    EXPECT_EQ(mux->SetChapterControl(0, 0, 3, true, 0x1234), S_OK);
    EXPECT_EQ(ctx->bLayerJump, 1);
    EXPECT_EQ(ctx->nLayerJumpAddr, 0x1234u);

    // The start sector can be set until a VOBU has a start pack. After that the call is refused
    // and the base stays at 64, because addresses may already have been counted from it.
    EXPECT_EQ(mux->SetStartSector(64), S_OK);
    ctx->nVobuStartPack = 1;
    EXPECT_EQ(mux->SetStartSector(96), S_FALSE);
    EXPECT_EQ(ctx->nSectorBase, 64u);
    // The segment length can be set only while the filter is stopped. After the pause the second
    // call is refused and the 100 packs stay in force.
    EXPECT_EQ(mux->SetSegmentPacks(100), S_OK);
    mux->Pause(FILTER_FLOW_PAUSE);
    EXPECT_EQ(mux->SetSegmentPacks(200), S_FALSE);
    EXPECT_EQ(ctx->nSegmentPacks, 100u);

    EXPECT_EQ(mux->IsRecordingEnded(), S_FALSE);
    EXPECT_EQ(mux->CheckOutputSpace(5), S_OK);  // not started
    EXPECT_EQ(mux->IsMuxIdle(), 1);
}

// ---- pins --------------------------------------------------------------------------------------

TEST_F(DvdMuxTest, DataOutputSubtypesChooseTheModeAndTheSampleList)
{
    struct Case {
        int subtype;
        HRESULT result;
        uint32_t mode;
        int32_t samples;
        const char* printed;
    };
    const Case cases[] = {
        {87, S_OK, 3, 80, ""},
        {88, S_OK, 0, 32, ""},
        {90, S_OK, 1, 640, ""},
        {92, S_FALSE, 3, 0, "Not supported yet....\n"},
        {93, S_FALSE, 3, 0, "Not supported yet...\n"},
        {98, S_FALSE, 3, 0, "Un-supported program stream type. Something Wrong!!!\n"},
        {116, S_FALSE, 3, 0, "Un-supported program stream type. Something Wrong!!!\n"},
        {117, S_FALSE, 3, 0, "Un-supported program stream type. Something Wrong!!!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype);
        Make();
        SinkPin peer;
        AddPin(downstream, peer, "peer");
        MEDIA_TYPE mt = {9, c.subtype, 0, 0, nullptr, 0};
        // The type check accepts each of these subtypes, the unsupported ones too. They are turned
        // down only in Connect, which prints the reason and returns S_FALSE.
        EXPECT_EQ(mux->DataOutPin()->CheckMediaType(&mt), S_OK);
        HRESULT hr = S_OK;
        EXPECT_EQ(Printed([&] { hr = mux->DataOutPin()->Connect(&peer, &mt); }), c.printed);
        EXPECT_EQ(hr, c.result);
        // A refused subtype leaves the mode as the constructor set it, which is why those rows
        // expect 3.
        EXPECT_EQ(ctx->nMuxMode, c.mode);
        EXPECT_EQ(peer.IsConnected(), c.result == S_OK);
        ALLOCATOR_PROPERTIES props = {-1, -1, -1, -1};
        peer.list.GetProperties(&props);
        if (c.result == S_OK) {
            // The sample size is the same in each mode: 65536 bytes, or 32 packs of 2048. Only the
            // count differs, so the output holds 5 MiB with 80 samples, 2 MiB with 32 and 40 MiB
            // with 640.
            EXPECT_EQ(props.bufferCount, c.samples);
            EXPECT_EQ(props.bufferSize, 65536);
            EXPECT_EQ(props.alignment, 8);
            EXPECT_EQ(props.reserved, 0);
            EXPECT_EQ(ctx->pOutAllocator, &peer.list);
            EXPECT_EQ(ctx->nPackSize, 2048u);
            EXPECT_EQ(ctx->nMuxRate, 10080000u);
        } else {
            EXPECT_EQ(ctx->pOutAllocator, nullptr);
        }
        peer.Disconnect();
        mux.reset();
    }
    MEDIA_TYPE other = {8, 87, 0, 0, nullptr, 0};
    Make();
    EXPECT_EQ(mux->DataOutPin()->CheckMediaType(&other), S_FALSE);
}

TEST_F(DvdMuxTest, InputsAcceptTheirOwnStreamTypesOnly)
{
    Make();
    struct Case {
        bool video;
        int major, subtype;
        HRESULT expected;
    };
    const Case cases[] = {
        {true, 4, 85, S_OK},  {true, 4, 115, S_OK},  {true, 3, 17, S_FALSE},  {false, 3, 17, S_OK},
        {false, 3, 21, S_OK}, {false, 3, 19, S_OK},  {false, 4, 85, S_FALSE}, {false, 3, 22, S_FALSE},
    };
    for (const Case& c : cases) {
        MEDIA_TYPE mt = {c.major, c.subtype, 0, 0, nullptr, 0};
        CDVDProgramMuxInputPin* pin = c.video ? mux->VideoInPin() : mux->MainAudioInPin();
        EXPECT_EQ(pin->CheckMediaType(&mt), c.expected) << c.major << "/" << c.subtype;
    }
}

TEST_F(DvdMuxTest, InfoOutputHandsRecordsToEveryPinAndNeedsOne)
{
    Make();
    uint8_t record[24] = {3};
    EXPECT_EQ(mux->InfoOutPin()->DeliverPrivateInfo(record, 24), E_PIN_NOT_CONNECTED);
    IMemAllocator* allocator = &sink.list;
    // The info output has no sample allocator to offer, even when the caller passes a valid
    // pointer. Its records travel through PrivateInfo calls on the connected pins.
    EXPECT_EQ(mux->InfoOutPin()->GetAllocator(&allocator), S_FALSE);
    InfoSink info;
    AddPin(downstream, info, "info");
    MEDIA_TYPE any = {77, 1, 0, 0, nullptr, 0};
    ASSERT_EQ(mux->InfoOutPin()->Connect(&info, &any), S_OK);
    EXPECT_EQ(mux->InfoOutPin()->DeliverPrivateInfo(record, 24), S_OK);
    ASSERT_EQ(info.records.size(), 1u);
    EXPECT_EQ(info.records[0], Bytes(record, record + 24));
    EXPECT_EQ(mux->InfoOutPin()->DeliverPrivateInfo(nullptr, 24), E_NULL_ARGUMENT);
    info.Disconnect();
}

TEST_F(DvdMuxTest, InputPinMessagesAnswerWhetherTheCoreTookThem)
{
    Make();
    VIDEO_ENC_FRAMEINFO frame = {};
    frame.infoType = 1;
    frame.pictureType = 1;
    // A video frame record has to be the full 52 bytes. The pin turns the parser's 0 into S_OK and
    // its 1 into S_FALSE, which is how the sender learns that a record was not taken.
    EXPECT_EQ(mux->VideoInPin()->PrivateInfo(reinterpret_cast<BYTE*>(&frame), 52), S_OK);
    EXPECT_EQ(mux->VideoInPin()->PrivateInfo(reinterpret_cast<BYTE*>(&frame), 48), S_FALSE);
    uint32_t unknown = 9;
    EXPECT_EQ(mux->MainAudioInPin()->PrivateInfo(reinterpret_cast<BYTE*>(&unknown), 4), S_FALSE);
}

// ---- headers and output -----------------------------------------------------------------------

TEST_F(DvdMuxTest, HeadersAreWrittenByteForByte)
{
    // The mux rate is written in units of 50 bytes a second: 10080000 / 8 / 50 = 25200, or 0x6270.
    // Shifted left by two with its two marker bits it makes the bytes 01 89 C3. The F8 after them
    // means no stuffing bytes. With an SCR of 0 the bytes before the rate hold only fixed and
    // marker bits.
    Started();
    EXPECT_EQ(Header([&](BYTE* b) { return mux->WritePackHeader(b, 0, 0); }),
              (Bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8}));
    // The length 0x12 counts the 18 bytes after the first six: six of general fields and four
    // streams of three bytes each. The rate bound 80 C4 E1 is again 25200 between two marker bits.
    // A buffer bound has a scale bit: E0 E8 is 232 units of 1024 bytes, C0 20 is 32 units of 128
    // bytes.
    EXPECT_EQ(Header([&](BYTE* b) { return mux->WriteSystemHeader(b, 0); }),
              (Bytes{0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0x7F,
                     0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02}));
    // The size passed in is that of the whole packet. Six bytes go to the start code and length
    // field, so 8 bytes leave a length of 2 and two fill bytes.
    uint8_t pad[8] = {};
    CDVDProgMuxFilter::WritePaddingPacket(pad, 8);
    EXPECT_EQ(Bytes(pad, pad + 8), (Bytes{0x00, 0x00, 0x01, 0xBE, 0x00, 0x02, 0xFF, 0xFF}));

    uint8_t two[2] = {};
    mux->ResetBitWriter();
    // Four bits first, so that the next eight cross a byte boundary: 0xAB is split into the low
    // half of byte 0 and the high half of byte 1. After 12 bits the position is byte 1, bit 4. A
    // width of 0 is refused with -1.
    mux->PutBits(two, 0, 4);
    EXPECT_EQ(mux->PutBits(two, 0xAB, 8), 8);
    EXPECT_EQ(Bytes(two, two + 2), (Bytes{0x0A, 0xB0}));
    EXPECT_EQ(ctx->nBitByte, 1u);
    EXPECT_EQ(ctx->nBitOffset, 4u);
    EXPECT_EQ(mux->PutBits(two, 1, 0), -1);
}

TEST_F(DvdMuxTest, PesHeadersCarryTheirStampsExtensionAndAudioSubHeaders)
{
    Started();
    // Stamps are written relative to the start time, so the header has to hold 0x12345 and 0x10000
    // rather than the values in the ring. The last arguments pick ring slot 5 and stream 0xE0.
    // Nine fixed bytes and ten of stamps make the 19 expected below.
    MUX_VIDEO_FRAME& v = ctx->videoRing[5];
    v.ptsLow = ctx->nStartTime + 0x12345;
    v.dtsLow = ctx->nStartTime + 0x10000;
    Bytes plain = Header([&](BYTE* b) { return mux->WritePesHeader(b, 3, 10, 0, 0, 14, 5, 0xE0, 0); });
    ASSERT_EQ(plain.size(), 19u);
    EXPECT_EQ(plain[8], 10);
    EXPECT_EQ((plain[4] << 8) | plain[5], 2048 - 14 - 6);
    EXPECT_EQ(plain[7] >> 6, 3);  // PTS and DTS
    EXPECT_EQ(plain[9] >> 4, 3);
    EXPECT_EQ(plain[14] >> 4, 1);
    // PTS 0x12345: bits 14..0 at bytes 12 and 13, then a marker.
    EXPECT_EQ(((plain[12] << 8 | plain[13]) >> 1), 0x12345 & 0x7FFF);

    // The upper three bytes of the extension word go behind the stamps. They add 3 to the header
    // length field (10 becomes 13) and to the size (19 becomes 22). 0x60E8 holds the scale bit and
    // 232 units of 1024 bytes, the same video bound as in the system header.
    Bytes extended = Header([&](BYTE* b) { return mux->WritePesHeader(b, 3, 10, 0, 0x1E60E801, 14, 5, 0xE0, 0); });
    ASSERT_EQ(extended.size(), 22u);
    EXPECT_EQ(extended[8], 13);
    EXPECT_EQ(extended[7] & 1, 1);
    EXPECT_EQ(Bytes(extended.begin() + 19, extended.end()), (Bytes{0x1E, 0x60, 0xE8}));

    struct Case {
        uint32_t type;
        size_t subLength;
        uint8_t subStream;
    };
    // The sub-header follows the 14 bytes of PES header: 7 bytes for type 19, 4 for type 21 and
    // none for type 17. With frames of 1536 bytes and the first one 100 bytes in, type 21 gives
    // (2048 + 1536 - 14 - 14 - 100 - 4) / 1536 = 3452 / 1536, so two frames begin in the packet.
    for (Case c : {Case{19, 7, 0xA0}, Case{21, 4, 0x80}, Case{17, 0, 0}}) {
        SCOPED_TRACE(c.type);
        ctx->nAudioType[0] = c.type;
        ctx->audioRing[0][2] = MUX_AUDIO_FRAME{0, 1536, nullptr, 0, ctx->nStartTime + 900, 1};
        ctx->nAudioFirstAccess[0] = 100;
        Bytes audio = Header([&](BYTE* b) { return mux->WritePesHeader(b, 2, 5, 0, 0, 14, 2, 0xBD, 0); });
        ASSERT_EQ(audio.size(), 14 + c.subLength);
        if (c.subLength == 0)
            continue;
        EXPECT_EQ(audio[14], c.subStream);
        // Frames that begin in this packet: (2048 + F - before - h - v - sub) / F.
        EXPECT_EQ(audio[15], (2048 + 1536 - 14 - 14 - 100 - c.subLength) / 1536);
        // The pointer to the first frame is counted from the end of the pointer field itself. Type
        // 19 has three more sub-header bytes after that field, so 100 bytes of payload become 103.
        EXPECT_EQ((audio[16] << 8) | audio[17], c.type == 19 ? 103 : 100);
    }
}

TEST_F(DvdMuxTest, CommitPackClosesASampleAtItsThirtySecondPack)
{
    Make();
    ASSERT_EQ(ConnectData(87), S_OK);
    // The list must be committed before samples are fetched, because a decommitted list lends
    // none.
    ASSERT_EQ(sink.list.Commit(), S_OK);
    mux->FetchOutputSamples();
    EXPECT_EQ(ctx->nOutFetched, 10u);
    BYTE* first = nullptr;
    ctx->pOutSample[0]->GetBeginPointer(&first);
    ASSERT_EQ(ctx->pOutWrite, first);
    std::string printed = Printed([&] {
        // Flushing with no pack in the sample has to do nothing. If it closed the sample, the
        // recording would get an empty one and nOutCurrent would move on.
        mux->FlushOutputSample();  // nothing written
        for (int i = 0; i < 31; ++i)
            mux->CommitPack();
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(ctx->nOutCurrent, 0u);
    mux->CommitPack();
    EXPECT_EQ(ctx->nOutCurrent, 1u);
    EXPECT_EQ(ctx->nOutFilled, 0u);
    ULONG actual = 0;
    ctx->pOutSample[0]->GetActualSize(&actual);
    EXPECT_EQ(actual, 65536u);
    BYTE* second = nullptr;
    ctx->pOutSample[1]->GetBeginPointer(&second);
    EXPECT_EQ(ctx->pOutWrite, second);

    // One pack in the second sample, then a flush: the sample is closed with its real size of 2048
    // instead of 65536, and the position moves on to the third.
    mux->CommitPack();
    EXPECT_EQ(Printed([&] { mux->FlushOutputSample(); }), "Set the size to 2048!!!!!!!!!!!!!!!!!!!!!!\n");
    EXPECT_EQ(ctx->nOutCurrent, 2u);
    // The references to all fetched samples are dropped before the list is decommitted, so that no
    // sample is still out on loan at that point.
    for (uint32_t i = 0; i < ctx->nOutFetched; ++i)
        ctx->pOutSample[i].reset();
    ctx->nOutFetched = 0;
    sink.list.Decommit(true);
}

TEST_F(DvdMuxTest, NothingFetchedLeavesTheWritePositionUnset)
{
    Make();
    ASSERT_EQ(ConnectData(87), S_OK);
    // The sample list is not committed: no sample can be lent.
    mux->FetchOutputSamples();
    EXPECT_EQ(ctx->nOutFetched, 0u);
    EXPECT_EQ(ctx->pOutWrite, nullptr);
}

// ---- timing ------------------------------------------------------------------------------------

TEST_F(DvdMuxTest, ScrAdvancesByThePackTimeWithItsExtensionCarry)
{
    Started();
    // A pack of 2048 bytes at 10080000 bits a second lasts about 146.29 ticks of 90 kHz. The whole
    // 146 is kept here and the remainder in nPackTicksExt, in 27 MHz ticks with 23 fraction bits.
    // That is why nScrExt is shifted right by 23 below and must stay under 300.
    EXPECT_EQ(ctx->nPackTicks, 146u);
    // The origin of the SCR: 3 packs of 147 ticks, rounded up to 8.
    EXPECT_EQ(90000 - ctx->nStartTime, 448u);
    EXPECT_EQ(ctx->nAudioStartTime[0], ctx->nStartTime);
    EXPECT_EQ(ctx->nInfoFlags, uint32_t(MUX_INFO_DUE_START));
    std::vector<int> carries;
    uint32_t before = ctx->nScr;
    for (int pack = 1; pack <= 14; ++pack) {
        mux->AdvanceScr();
        if (ctx->nScr - before == 147)
            carries.push_back(pack);
        EXPECT_LE(ctx->nScrExt >> 23, 299u);
        before = ctx->nScr;
    }
    // About 86.7 ticks of 27 MHz a pack: a carry every 3 or 4 packs.
    EXPECT_EQ(carries, (std::vector<int>{4, 7, 11, 14}));
    // The previous SCR is the value before the last step. Pack 14 carried, so that step was 147
    // and not 146.
    EXPECT_EQ(ctx->nPrevScr, before - 147);
}

// The SCR base has 33 bits: it runs on past 2^32 (bit 32 in nScrHigh and
// in the pack header) and wraps at 2^33, whether a pack's step or the jump
// to the next decode time crosses.
TEST_F(DvdMuxTest, ScrRunsOnPast2To32AndWrapsAt2To33)
{
    Started();
    constexpr uint64_t k32 = uint64_t(1) << 32, k33 = uint64_t(1) << 33;
    // Extension and step add up to exactly 300 ticks of 27 MHz, the smallest sum that carries. The
    // step from 2^32 - 1 is then 147 and ends at 2^32 + 146, so the carry and the crossing of bit
    // 32 happen together.
    const uint32_t carrying = (300u << 23) - ctx->nPackTicksExt;  // the next step carries a tick
    struct Step {
        uint64_t scr;
        uint32_t ext;
        uint64_t after;
    };
    for (Step c : {Step{k32 - 100, 0, k32 + 46}, Step{k32 - 1, carrying, k32 + 146}, Step{k33 - 100, 0, 46}}) {
        SCOPED_TRACE(c.scr);
        ctx->nScrHigh = uint32_t(c.scr >> 32);
        ctx->nScr = uint32_t(c.scr);
        ctx->nScrExt = c.ext;
        mux->AdvanceScr();
        EXPECT_EQ(ctx->nScrHigh, uint32_t(c.after >> 32));
        EXPECT_EQ(ctx->nScr, uint32_t(c.after));
    }

    // Bit 32 goes into the pack header's first SCR field; 2^33 is 0 again.
    const Bytes zero = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    Bytes bit32 = zero;
    // Byte 4 holds 01, SCR bits 32 to 30, a marker and two more SCR bits. With bit 32 set it reads
    // 01 100 1 00, which is 0x64 instead of 0x44.
    bit32[4] = 0x64;
    EXPECT_EQ(Header([&](BYTE* b) { return mux->WritePackHeader(b, k32, 0); }), bit32);
    EXPECT_EQ(Header([&](BYTE* b) { return mux->WritePackHeader(b, k33, 0); }), zero);

    // The next decode times 500 ticks before and 300 after 2^32 from the
    // start: the SCR jumps to the earlier, then to the later.
    ctx->nScrHigh = 0;
    ctx->nScr = uint32_t(k32 - 1000);
    auto stamp = [&](uint32_t* high, uint32_t* low, uint64_t fromStart) {
        const uint64_t t = ctx->nStartTime + fromStart;
        *high = uint32_t(t >> 32);
        *low = uint32_t(t);
    };
    MUX_AUDIO_FRAME& a = ctx->audioRing[0][0];
    // A single valid audio frame. Its stamp is filled in below, and nAudioWrite has to be 1 for
    // the muxer to see the frame.
    a = MUX_AUDIO_FRAME{0, 100, nullptr, 0, 0, 1};
    stamp(&a.ptsHigh, &a.ptsLow, k32 - 500);
    ctx->nAudioWrite[0] = 1;
    MUX_VIDEO_FRAME& v = ctx->videoRing[ctx->nVideoDecode];
    stamp(&v.dtsHigh, &v.dtsLow, k32 + 300);
    mux->JumpScr();
    EXPECT_EQ(ctx->nScrHigh, 0u);
    EXPECT_EQ(ctx->nScr, uint32_t(k32 - 500));
    // With the audio moved to 2^32 + 700 the picture at 2^32 + 300 is now the earlier one. The
    // jump has to carry into the high word: 1 and 300.
    stamp(&a.ptsHigh, &a.ptsLow, k32 + 700);
    mux->JumpScr();
    EXPECT_EQ(ctx->nScrHigh, 1u);
    EXPECT_EQ(ctx->nScr, 300u);
}

// A recording whose first DTS lies just past 2^32 or just past the wrap at
// 2^33 borrows its preload from bit 32; its stamps count from there on the
// 33-bit time line, in the PES headers and in the record time.
TEST_F(DvdMuxTest, StampsCountFromTheStartOnTheir33BitTimeLine)
{
    constexpr uint64_t k32 = uint64_t(1) << 32, k33 = uint64_t(1) << 33;
    for (uint64_t firstDts : {k32 + 100, k33 + 100}) {
        SCOPED_TRACE(firstDts);
        Make();
        ASSERT_EQ(ConnectData(87), S_OK);
        // The ring holds stamps as 33-bit values, so a first DTS of 2^33 + 100 is stored as 100
        // with a high word of 0.
        ctx->videoRing[1].dtsHigh = uint32_t((firstDts % k33) >> 32);
        ctx->videoRing[1].dtsLow = uint32_t(firstDts);
        ctx->nVideoStdInitFullness = 0;
        mux->StartMux();
        // Both cases have to borrow. 2^32 + 100 - 448 is 2^32 - 348, with a high word of 0; the
        // wrapped 100 - 448 becomes 2^33 - 348, with a high word of 1. The low word is the same in
        // both, so only the high word tells them apart.
        const uint64_t start = (firstDts - 448) % k33;
        EXPECT_EQ(ctx->nStartTimeHigh, uint32_t(start >> 32));
        EXPECT_EQ(ctx->nStartTime, uint32_t(start));
        EXPECT_EQ(ctx->nAudioStartTime[0], uint32_t(start));

        // A picture and an audio frame 2^32 + a bit after the start: bit 32
        // of the PTS and DTS fields ('0011' or '0010', bits 32..30, marker).
        MUX_VIDEO_FRAME& v = ctx->videoRing[5];
        const uint64_t pts = (start + k32 + 0x12345) % k33, dts = (start + 0x10000) % k33;
        v.ptsHigh = uint32_t(pts >> 32);
        v.ptsLow = uint32_t(pts);
        v.dtsHigh = uint32_t(dts >> 32);
        v.dtsLow = uint32_t(dts);
        Bytes video = Header([&](BYTE* b) { return mux->WritePesHeader(b, 3, 10, 0, 0, 14, 5, 0xE0, 0); });
        ASSERT_EQ(video.size(), 19u);
        // 0x39 is 0011, then 100 for bits 32 to 30, then the marker, so bit 32 of the PTS relative
        // to the start is set. The DTS lies only 0x10000 after the start and gives 0001 000 1. In
        // the audio header below, 0010 100 1 marks a PTS without a DTS.
        EXPECT_EQ(video[9], 0x39);
        EXPECT_EQ(video[14], 0x11);
        const uint64_t audioPts = (start + k32 + 900) % k33;
        ctx->nAudioType[0] = 17;
        ctx->audioRing[0][2] = MUX_AUDIO_FRAME{0, 1536, nullptr, uint32_t(audioPts >> 32), uint32_t(audioPts), 1};
        Bytes audio = Header([&](BYTE* b) { return mux->WritePesHeader(b, 2, 5, 0, 0, 14, 2, 0xC0, 0); });
        ASSERT_EQ(audio.size(), 14u);
        EXPECT_EQ(audio[9], 0x29);

        // One second after the start, on the 64-bit system time counter.
        ctx->bStarted = 1;
        uint32_t seconds = 0, frame = 0;
        // The counter passed in is not reduced to 33 bits, so in the second case it has run past
        // 2^33. 90000 ticks already count as a full second, although 30 frames of 3003 would take
        // 90090.
        ASSERT_EQ(mux->GetRecordTime(firstDts - 448 + 90000, &seconds, &frame), S_OK);
        EXPECT_EQ(seconds, 1u);
    }
}

TEST_F(DvdMuxTest, CompareTimeReversesAcrossTheWrap)
{
    struct Case {
        uint32_t a, b;
        int expected;
    };
    // Order is judged by the distance modulo 2^32: 0x10 - 0xFFFFFFF0 is 0x20, so 0x10 is the later
    // one. A distance of exactly half the range counts as later, which a plain test of the signed
    // difference for greater than zero would get wrong.
    for (Case c : {Case{0x10, 0xFFFFFFF0, 1}, Case{0xFFFFFFF0, 0x10, -1}, Case{5, 3, 1}, Case{3, 5, -1},
                   Case{7, 7, 0}, Case{0x80000000, 0, 1}})
        EXPECT_EQ(CDVDProgMuxFilter::CompareTime(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// Also when the stamps' low words wrap between the audio and the first
// DTS (at 2^32, and at the encoder's wrap at 2^33).
TEST_F(DvdMuxTest, SyncStartDropsAudioBeforeTheFirstVideoAndWaitsForAPackOfIt)
{
    // The second base is 2^32 - 89500. The audio stamp 89000 then lies 500 ticks before the wrap
    // and the first DTS of 90000 lies 500 after it, so a plain comparison of the low words would
    // order them wrongly.
    for (uint32_t base : {0u, uint32_t(0 - 89500u)}) {
        SCOPED_TRACE(base);
        Started(base + 90000);
        BYTE data[8];
        const uint32_t ptss[] = {80000, 85000, 89000, 90500, 93000};
        for (uint32_t i = 0; i < 5; ++i)
            ctx->audioRing[0][i] = MUX_AUDIO_FRAME{0, 1100, data + i, 0, base + ptss[i], 1};
        ctx->nAudioWrite[0] = 5;
        ctx->bMuxReady = 1;
        // From 90500 on (not before the first DTS) 2200 bytes follow.
        EXPECT_EQ(mux->FindSyncStart(), 1);
        // The first three frames lie before the first DTS and are skipped. The mux index, the
        // decode index and the ring's read pointer have to move together, or the bytes read would
        // not belong to the frame whose stamp is written.
        EXPECT_EQ(ctx->nAudioMux[0], 3u);
        EXPECT_EQ(ctx->nAudioDecode[0], 3u);
        EXPECT_EQ(ctx->inRing[0].pRead, data + 3);

        // Only the frame at 90500 is left, and its 1100 bytes do not fill a pack. The search then
        // fails without moving the audio indexes and clears the ready mark, so it can be repeated
        // once more data has arrived.
        ctx->nAudioWrite[0] = 4;  // 1100 bytes from the start point
        ctx->nAudioMux[0] = ctx->nAudioDecode[0] = 0;
        EXPECT_EQ(mux->FindSyncStart(), 0);
        EXPECT_EQ(ctx->bMuxReady, 0);
        EXPECT_EQ(ctx->nAudioMux[0], 0u);
    }
}

TEST_F(DvdMuxTest, BufferModelsRetireDueFramesAndTheScrJumpsToTheNextDecode)
{
    Started(90000);
    ctx->videoRing[1].size = 50000;
    ctx->nVideoWrite = 2;
    ctx->nVideoBufFill = 50000;
    // The SCR counts from the start time, 448 ticks before the first DTS. A picture leaves the
    // buffer model at the moment the SCR reaches its DTS, not one tick earlier.
    ctx->nScr = 447;  // one tick before the first DTS
    mux->RetireVideo();
    EXPECT_EQ(ctx->nVideoDecode, 1u);
    ctx->nScr = 448;
    mux->RetireVideo();
    EXPECT_EQ(ctx->nVideoDecode, 2u);
    EXPECT_EQ(ctx->nVideoBufFill, 0u);

    // The modelled video buffer has 224 * 1024 = 229376 bytes. It counts as full when less than
    // one pack of 2048 fits: with 2047 free no pack may be sent, with exactly 2048 one still may.
    ctx->nVideoBufFill = 229376 - 2047;
    EXPECT_EQ(mux->IsVideoBufferFull(), 1);
    ctx->nVideoBufFill = 229376 - 2048;
    EXPECT_EQ(mux->IsVideoBufferFull(), 0);

    // The frame marked 0 was dropped by the splice. Although it is due first, at 10, the jump has
    // to pass over it and move the decode index to the frame at 700.
    ctx->audioRing[0][0] = MUX_AUDIO_FRAME{0, 100, nullptr, 0, ctx->nStartTime + 10, 0};  // dropped
    ctx->audioRing[0][1] = MUX_AUDIO_FRAME{0, 100, nullptr, 0, ctx->nStartTime + 700, 1};
    ctx->nAudioWrite[0] = 2;
    // Slot 2 is the next picture to decode after the retirement above. Its DTS of 3451 is later
    // than the audio's 700, so the audio decides the jump.
    ctx->videoRing[2].dtsLow = ctx->nStartTime + 3451;
    mux->JumpScr();
    EXPECT_EQ(ctx->nScr, 700u);
    EXPECT_EQ(ctx->nAudioDecode[0], 1u);
    ctx->nAudioBufFill[0] = 100;
    mux->RetireAudio(0);
    EXPECT_EQ(ctx->nAudioDecode[0], 2u);
    EXPECT_EQ(ctx->nAudioBufFill[0], 0u);
}

// ---- video pack planning -----------------------------------------------------------------------

class DvdMuxPlanTest : public DvdMuxTest {
protected:
    // A video input ring holding pictures of these sizes and types from its start.
    void Pictures(std::vector<std::pair<uint32_t, uint8_t>> pictures, bool ended = false)
    {
        Started();
        // StartMux leaves its own flags behind. They are cleared so that a test sees only what the
        // planning sets. Clearing bFirstVobu also keeps the P-STD extension out of the packets
        // unless a test asks for it.
        ctx->nStreamFlags = 0;
        ctx->bFirstVobu = 0;
        MUX_INPUT_RING& r = ctx->inRing[MUX_INPUT_VIDEO];
        r.pBegin = ring;
        r.pEnd = ring + sizeof ring;
        r.pRead = ring;
        BYTE* p = ring;
        uint32_t i = 1;
        // The pictures lie back to back from the ring's start, and their sizes must add up to no
        // more than the ring, since nothing here wraps. Types are 1 for I, 2 for P and 3 for B.
        // Slots start at 1, so the write index ends one past the last picture.
        for (auto& [size, type] : pictures) {
            MUX_VIDEO_FRAME& f = ctx->videoRing[i++];
            f = MUX_VIDEO_FRAME{};
            f.size = size;
            f.pData = p;
            f.pictureType = type;
            f.fields = 2;
            p += size;
        }
        r.pWrite = p;
        r.available = long(p - ring);
        ctx->nVideoWrite = i;
        ctx->nVideoMux = 0;
        ctx->bVideoEnd = uint8_t(ended);
    }
    struct Plan {
        uint32_t frame, ptsDts, tsBytes, stuffing, padding;
    };
    Plan Run()
    {
        Plan p{};
        p.frame = mux->PlanVideoPack(&p.ptsDts, &p.tsBytes, &p.stuffing, &p.padding);
        return p;
    }
    BYTE ring[16384];
};

TEST_F(DvdMuxPlanTest, PictureStartingAPackCarriesItsStampsAndPadsTheRest)
{
    // The room in a pack is 2048 - 14 for the pack header - 9 for the fixed part of the PES header
    // = 2025 bytes. Stamps, stuffing, data and padding have to share it exactly.
    Pictures({{1000, 2}, {3000, 2}});
    Plan p = Run();
    EXPECT_EQ(p.frame, 1u);
    EXPECT_EQ(p.ptsDts, 3u);
    EXPECT_EQ(p.tsBytes, 10u);
    EXPECT_EQ(p.stuffing, 0u);
    EXPECT_EQ(p.padding, 1015u);  // 2025 - 10 - 1000
    EXPECT_EQ(ctx->nVideoMux, 1u);
    EXPECT_EQ(ctx->nVobuFields, 2);
}

TEST_F(DvdMuxPlanTest, RemainderOfAPictureIsStuffedOrPaddedWithoutStamps)
{
    struct Case {
        uint32_t remainder;
        uint8_t nextType;
        uint32_t stuffing, padding;
    };
    // 2020 left: 5 stuffing bytes. 1500 left before an I picture: the I
    // picture goes to the next pack and the remainder's packet is padded.
    for (Case c : {Case{2020, 2, 5, 0}, Case{1500, 1, 0, 525}}) {
        SCOPED_TRACE(c.remainder);
        Pictures({{4000, 2}, {3000, c.nextType}, {3000, 2}});
        // The pack starts in the middle of picture 1: the index says that picture has been
        // started, and the read pointer below leaves just its remainder to send. No picture starts
        // at the head of the pack, so no stamps are written and the full 2025 bytes are free for
        // data.
        ctx->nVideoMux = 1;
        ctx->inRing[MUX_INPUT_VIDEO].pRead = ring + 4000 - c.remainder;
        Plan p = Run();
        EXPECT_EQ(p.frame, 2u);
        EXPECT_EQ(p.ptsDts, 0u);
        EXPECT_EQ(p.tsBytes, 0u);
        // The 5 bytes left over after 2020 cannot be a padding packet, whose header alone takes
        // six, so they have to go into the PES header as stuffing. The 525 bytes left after 1500
        // go into a padding packet.
        EXPECT_EQ(p.stuffing, c.stuffing);
        EXPECT_EQ(p.padding, c.padding);
        EXPECT_EQ(ctx->nVideoMux, 1u);
    }
}

TEST_F(DvdMuxPlanTest, SmallPicturesShareAPackAndTheLastPackClosesTheVobu)
{
    // All three pictures, 1400 bytes, fit behind the stamps of the first and leave 615 to pad. At
    // two fields each they make six. The video has ended and the ring is empty afterwards, so this
    // is also the last pack of the VOBU.
    Pictures({{800, 1}, {300, 3}, {300, 3}}, true);
    Plan p = Run();
    EXPECT_EQ(p.ptsDts, 3u);
    EXPECT_EQ(ctx->nVideoMux, 3u);
    EXPECT_EQ(p.padding, 2025u - 10 - 1400);
    EXPECT_EQ(ctx->nFieldCount, 6u);
    EXPECT_NE(ctx->nStreamFlags & MUX_SF_LAST_PACK, 0u);
    EXPECT_EQ(ctx->inRing[MUX_INPUT_VIDEO].available, 0);
}

TEST_F(DvdMuxPlanTest, IPictureWithItsFlagRightAfterThePacketOpensTheNextVobu)
{
    Pictures({{2015, 2}, {3000, 1}});
    ctx->videoRing[2].refFlag = 1;
    Plan p = Run();
    EXPECT_EQ(p.padding + p.stuffing, 0u);
    EXPECT_NE(ctx->nStreamFlags & MUX_SF_NEXT_OPENS_VOBU, 0u);
}

TEST_F(DvdMuxPlanTest, PStdExtensionIsTakenOffTheRoomOfEveryPacket)
{
    struct Case {
        const char* name;
        uint32_t remainder;  // of picture 1 before this pack; 0: the pack starts picture 1
        uint8_t nextType;
        uint32_t stuffing, padding;  // without the extension, then with it
        uint32_t extStuffing, extPadding;
    };
    const Case cases[] = {
        // A 1000-byte P picture starts the pack (PTS and DTS, 10 bytes).
        {"a picture alone", 0, 2, 0, 1015, 0, 1012},
        // The end of the picture fills the pack up to a few bytes.
        {"a remainder stuffed", 2020, 2, 5, 0, 2, 0},
        {"a remainder that fills the packet", 2022, 2, 3, 0, 0, 0},
        // An I picture that would start inside the pack goes to the next one.
        {"a remainder before an I picture", 1500, 1, 0, 525, 0, 522},
    };
    // The extension takes 3 bytes, which leaves 2022 of the 2025. So 1015 bytes of padding become
    // 1012 and 5 bytes of stuffing become 2. A remainder of 2022 loses its stuffing altogether and
    // still fits. If the extension were not counted, the pack would run 3 bytes over 2048.
    for (const Case& c : cases) {
        for (bool extended : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (extended ? " with the extension" : ""));
            const uint32_t first = c.remainder == 0 ? 1000 : 4000;
            Pictures({{first, 2}, {3000, c.nextType}, {3000, 2}});
            ctx->bFirstVobu = uint8_t(extended);  // mode 3: every packet of the first VOBU
            if (c.remainder != 0) {
                ctx->nVideoMux = 1;
                ctx->inRing[MUX_INPUT_VIDEO].pRead = ring + first - c.remainder;
            }
            Plan p = Run();
            EXPECT_EQ(p.stuffing, extended ? c.extStuffing : c.stuffing);
            EXPECT_EQ(p.padding, extended ? c.extPadding : c.padding);
        }
    }
}

TEST_F(DvdMuxPlanTest, RefPictureEndsInThePlannedPacks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint8_t>> pictures;
        bool ended;
        uint8_t refPictures;  // reference pictures of the VOBU before these
        uint32_t firstRefEnd;
        uint32_t expected[3];
    };
    // The pack planned is pack 7 of its VOBU, the last video pack was pack 6.
    const Case cases[] = {
        // The last pack begins with a B picture: the anchor before it ended
        // in pack 6; the I picture after it ends with the data, in pack 7.
        {"last pack from a B picture", {{300, 3}, {300, 1}}, true, 1, 0, {6, 7, 0}},
        // The next VOBU opens with the I picture right after this P picture.
        {"P picture before a VOBU", {{2015, 2}, {3000, 1}}, false, 1, 3, {3, 7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pictures builds a new muxer, so the state of the VOBU has to be set after it.
        Pictures(c.pictures, c.ended);
        ctx->videoRing[2].refFlag = 1;
        ctx->nVobuPacks = 7;
        // This index counts from 0, so 5 stands for pack 6, while the entries of nRefEndPack count
        // from 1. In the first case the anchor's end is thus 5 + 1 = 6.
        ctx->nLastVideoPack = 5;
        // The number of reference pictures seen so far picks the entry written next. With 1 in the
        // second case, the P picture's end goes into entry 1 and entry 0 keeps its 3.
        ctx->nRefPicCount = c.refPictures;
        ctx->nRefEndPack[0] = c.firstRefEnd;
        Run();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ctx->nRefEndPack[i], c.expected[i]) << i;
    }
}

// Each picture of a VOBU as it starts: the pack planned and, when the
// picture starts that pack, the last video pack before it.
TEST_F(DvdMuxTest, ReferencePictureEndsAreThePacksWhereTheyEnd)
{
    struct Start {
        uint8_t type;  // 0: the data ends
        uint32_t pack;
        uint32_t lastVideoPack;  // 0: the picture starts inside the pack
    };
    struct Case {
        const char* name;
        uint8_t gopM;
        std::vector<Start> starts;
        uint32_t expected[3];
    };
    // The VOBU's first picture starts pack 1; the last video pack before it
    // (pack 40 of the VOBU before) is no end of this VOBU's.
    const Case cases[] = {
        {"closed GOP I P B B P B B", 3,
         {{1, 1, 40}, {2, 5, 0}, {3, 7, 6}, {3, 8, 0}, {2, 10, 9}, {3, 12, 0}, {3, 13, 0}},
         {5, 6, 12}},
        {"open GOP I B B P B B P B B", 3,
         {{1, 1, 40}, {3, 6, 5}, {3, 6, 0}, {2, 7, 0}, {3, 9, 8}, {3, 9, 0}, {2, 10, 0}, {3, 11, 0}},
         {5, 8, 11}},
        {"no B pictures", 1, {{1, 1, 40}, {2, 4, 0}, {2, 6, 5}, {2, 6, 0}, {2, 7, 0}}, {4, 5, 6}},
        {"an I picture the data ends after", 3, {{1, 1, 40}, {0, 3, 0}}, {3, 0, 0}},
    };
    Started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->nGopM = c.gopM;
        // One muxer serves all cases, so the count and the three entries must be cleared, or ends
        // from the case before would remain.
        ctx->nRefPicCount = 0;
        memset(ctx->nRefEndPack, 0, sizeof ctx->nRefEndPack);
        // A reference picture's end becomes known when the next picture starts. If that one starts
        // inside pack n, the end is in n; if it opens a pack, the end is in the last video pack
        // before. In the open GOP the B picture opening pack 6 gives 5, the one opening pack 9
        // gives 8, and the one starting inside pack 11 gives 11. Only three ends are kept, so the
        // last P picture without B pictures adds nothing.
        for (const Start& s : c.starts) {
            ctx->nVobuPacks = s.pack;
            // For a picture that starts inside a pack this becomes 0 - 1, which wraps to a huge
            // number. The value must not be used in that case, and a wrong use would show up in
            // the expected ends.
            ctx->nLastVideoPack = s.lastVideoPack - 1;
            mux->RecordRefPicture(s.type, s.lastVideoPack != 0);
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ctx->nRefEndPack[i], c.expected[i]) << i;
    }
}

// ---- input messages and the pause splice ------------------------------------------------------

class DvdMuxMessageTest : public DvdMuxTest {
protected:
    // Returns the parser's own answer: 0 when the record was taken, 1 when it was refused. The
    // length can be set so that a test can send a record that is too short.
    int Frame(uint8_t type, uint64_t pts, uint64_t dts, int length = 52)
    {
        VIDEO_ENC_FRAMEINFO f = {};
        f.infoType = 1;
        f.pictureType = type;
        f.fieldCount = 2;
        f.PTShigh = uint32_t(pts >> 32);
        f.PTSlow = uint32_t(pts);
        f.DTShigh = uint32_t(dts >> 32);
        f.DTSlow = uint32_t(dts);
        return mux->ParseInputMessage(reinterpret_cast<BYTE*>(&f), length, MUX_INPUT_VIDEO);
    }
    // A frame record followed by its data, as the encoder delivers them.
    void Picture(uint8_t type, uint64_t pts, uint64_t dts)
    {
        // The record has to come first: it fills the ring slot that the data queued after it
        // belongs to.
        ASSERT_EQ(Frame(type, pts, dts), 0);
        mux->QueueInput(data, 10, MUX_INPUT_VIDEO);
    }
    // A complete pause record has 40 bytes. The parser prints while it handles one, so its output
    // is captured here and only the result is passed on.
    int Pause(uint64_t pausedPts, uint32_t pausedDts, uint64_t resumedPts, int length = 40)
    {
        VIDEO_ENC_PAUSEINFO p = {};
        p.infoType = 5;
        p.pausedPTSHigh = uint32_t(pausedPts >> 32);
        p.pausedPTSLow = uint32_t(pausedPts);
        p.pausedDTSLow = pausedDts;
        p.resumedPTSLow = uint32_t(resumedPts);
        p.resumedPTSHigh = uint32_t(resumedPts >> 32);
        int r = 0;
        Printed([&] { r = mux->ParseInputMessage(reinterpret_cast<BYTE*>(&p), length, MUX_INPUT_VIDEO); });
        return r;
    }
    int AudioFrame(uint64_t pts, int length = 24)
    {
        AUDIO_ENC_FRAME_INFO f = {1, 0, uint32_t(pts >> 32), uint32_t(pts), 100, 1};
        return mux->ParseInputMessage(reinterpret_cast<BYTE*>(&f), length, MUX_INPUT_MAIN_AUDIO);
    }
    void AudioPicture(uint64_t pts)
    {
        ASSERT_EQ(AudioFrame(pts), 0);
        mux->QueueInput(data, 100, MUX_INPUT_MAIN_AUDIO);
    }
    void AudioType(int32_t type)
    {
        AUDIO_ENC_GENERAL_INFO g = {0, type, 192000, 48000, 0};
        ASSERT_EQ(mux->ParseInputMessage(reinterpret_cast<BYTE*>(&g), 20, MUX_INPUT_MAIN_AUDIO), 0);
    }
    // The picture ring has 250 slots. Adding 249 steps back by one without going below zero: a
    // write index of 0 gives slot 249.
    const MUX_VIDEO_FRAME& Last() { return ctx->videoRing[(ctx->nVideoWrite + 249) % 250]; }

    BYTE data[256] = {};
};

TEST_F(DvdMuxMessageTest, GeneralInformationIsStoredAndFrameRecordsNeedTheirLengthAndRoom)
{
    Make();
    VIDEO_ENC_GENINFO g = {0, 1, 85, 129, 2, 4, 200000, 150000, 6000000, 1, 12, 2, 0};
    ASSERT_EQ(mux->ParseInputMessage(reinterpret_cast<BYTE*>(&g), 28, MUX_INPUT_VIDEO), 0);
    EXPECT_EQ(ctx->nTvSystem, 129u);
    EXPECT_EQ(ctx->nVideoStdInitFullness, 150000u);
    EXPECT_EQ(ctx->nGopM, 1);
    EXPECT_EQ(ctx->nGopN, 12);
    EXPECT_EQ(ctx->nGopsPerVobu, 2);
    // N is changed first, so that a short record stored by mistake would show. With 27 of 28 bytes
    // the whole record is dropped and the 12 stays.
    g.N = 99;
    EXPECT_EQ(Printed([&] { mux->ParseInputMessage(reinterpret_cast<BYTE*>(&g), 27, MUX_INPUT_VIDEO); }),
              "Im-completed Video encoder GEN info. exit!!!!! \n");
    EXPECT_EQ(ctx->nGopN, 12);

    EXPECT_EQ(Printed([&] { EXPECT_EQ(Frame(1, 100, 100, 51), 1); }),
              "Im-completed Video encoder Frame info. exit!!!!! \n");
    // From slot 1 these fill the ring up to a write index of 241 with the decode index still at 1.
    // 240 pictures are then waiting and 10 of the 250 slots stay free, so the next record is
    // refused through either entry and the index does not move.
    for (int i = 0; i < 240; ++i)
        Picture(2, 1000 + i, 1000 + i);
    EXPECT_EQ(ctx->nVideoWrite, 241u);
    EXPECT_EQ(Frame(2, 5000, 5000), 1);
    VIDEO_ENC_FRAMEINFO record = {};
    record.infoType = 1;
    EXPECT_EQ(mux->VideoInPin()->PrivateInfo(reinterpret_cast<BYTE*>(&record), 52), S_FALSE);
    EXPECT_EQ(ctx->nVideoWrite, 241u);
    // One picture decoded frees one slot, and the same record is taken now.
    ++ctx->nVideoDecode;
    EXPECT_EQ(Frame(2, 5000, 5000), 0);
}

TEST_F(DvdMuxMessageTest, ShortAudioAndPauseMessagesAreRefused)
{
    Make();
    // Each record type has its own full length: 40 bytes for a pause, 24 for an audio frame and 20
    // for the general audio information. A shorter one is refused before any of its fields reach
    // the context, so the pause point, the ring and the audio type keep their values.
    EXPECT_EQ(Pause(1000, 1000, 5000, 36), 1);
    EXPECT_EQ(ctx->nPausePts, 0u);
    EXPECT_EQ(AudioFrame(5000, 20), 1);
    EXPECT_EQ(ctx->audioRing[0][0].ptsLow, 0u);
    AUDIO_ENC_GENERAL_INFO g = {0, 17, 1, 2, 3};
    EXPECT_EQ(mux->ParseInputMessage(reinterpret_cast<BYTE*>(&g), 16, MUX_INPUT_MAIN_AUDIO), 1);
    EXPECT_EQ(ctx->nAudioType[0], 21u);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(mux->ParseInputMessage(data, 4, 5), 0); }), "");
}

TEST_F(DvdMuxMessageTest, AudioFramesAreOffsetAndTheRingKeepsTenFree)
{
    Make();
    // The offset is subtracted over both words: 0x100000010 - 0x20 is 0xFFFFFFF0, so the high word
    // has to drop from 1 to 0.
    ctx->nAudioPtsOffset[0] = 0x20;
    ASSERT_EQ(AudioFrame(0x100000010ull), 0);
    EXPECT_EQ(ctx->audioRing[0][0].ptsHigh, 0u);
    EXPECT_EQ(ctx->audioRing[0][0].ptsLow, 0xFFFFFFF0u);
    // With nothing decoded yet the index equals the number of frames waiting: at 990 the next is
    // refused, at 989 it is still taken.
    ctx->nAudioWrite[0] = 990;
    EXPECT_EQ(AudioFrame(1), 1);
    ctx->nAudioWrite[0] = 989;
    EXPECT_EQ(AudioFrame(1), 0);
}

TEST_F(DvdMuxMessageTest, FirstFrameAfterAResetKeepsItsStamps)
{
    Make();
    // A shift and a pause point are set on purpose. The first picture must ignore both, since
    // there is no earlier picture to join it to. From the second one on, the pause point is acted
    // on and the audio splice starts waiting in state 1.
    ctx->nPtsShift = 5000;
    ctx->nPausePts = 100;
    Picture(1, 90000, 86997);
    EXPECT_EQ(Last().ptsLow, 90000u);
    EXPECT_EQ(Last().dtsLow, 86997u);
    EXPECT_EQ(ctx->nAudioResumeState[0], 0u);
    Picture(2, 99009, 90000);
    EXPECT_EQ(ctx->nAudioResumeState[0], 1u);  // the pause point lies before it
}

TEST_F(DvdMuxMessageTest, PauseOnAnAnchorPictureHoldsTheOldShiftForDtsUntilItsBPicture)
{
    Make();
    Picture(1, 100000, 96997);  // kept as it is
    Picture(2, 109009, 100000);
    ASSERT_EQ(Pause(109009, 109009, 200000), 0);
    // Without the pause the next picture would have had 109009 + 3003.
    Picture(2, 200000, 190000);
    // The gap is 87988 ticks. Taken off the resumed PTS it gives 112012, exactly one frame of 3003
    // after the picture at the pause point.
    const uint32_t gap = 200000 - 112012;
    EXPECT_EQ(ctx->nPtsShift, gap);
    EXPECT_EQ(ctx->nPrevPtsShift, 0u);
    EXPECT_EQ(ctx->bHoldB, 1);
    EXPECT_EQ(Last().ptsLow, 200000 - gap);
    EXPECT_EQ(Last().dtsLow, 190000u);  // the previous shift, 0
    // This B picture is shown at the pause point and belongs to the time before it, so neither of
    // its stamps is shifted. It also ends the hold: the next picture's DTS becomes 200000 - 87988
    // = 112012.
    Picture(3, 109009, 193003);  // the B picture shown at the pause point
    EXPECT_EQ(ctx->bHoldB, 0);
    EXPECT_EQ(Last().ptsLow, 109009u);
    EXPECT_EQ(Last().dtsLow, 193003u);
    Picture(2, 210000, 200000);
    EXPECT_EQ(Last().ptsLow, 210000 - gap);
    EXPECT_EQ(Last().dtsLow, 200000 - gap);
}

// The encoder's stamps run on a 33-bit time line: the same recording with
// its pause and resume early on, on either side of 2^32, and on either side
// of the wrap at 2^33.
TEST_F(DvdMuxMessageTest, ResumeDropsTheAudioRecordedWhilePaused)
{
    constexpr uint64_t kWrap = uint64_t(1) << 33;
    for (uint64_t base : {uint64_t(0), (uint64_t(1) << 32) - 130000, kWrap - 130000}) {
        SCOPED_TRACE(base);
        auto at = [base](uint64_t t) { return (base + t) % kWrap; };
        Make();
        // For type 17 a frame lasts 2160 ticks, 1152 samples at 48 kHz. The type has to be set
        // before the frames arrive, because the muxer starts with type 21.
        AudioType(17);
        // Audio every 2160 ticks: 10 frames before the pause point (120000),
        // then the frames captured while paused and after the resume.
        for (uint64_t pts = 100560; pts < 120000; pts += 2160)
            AudioPicture(at(pts));
        // The last frame so far is at 117840, so the next one is expected at 120000, the point
        // where the video paused. The frames queued after this are 480 ticks off that grid, which
        // lets the audio offset differ from the video shift.
        const uint32_t beforePause = ctx->nAudioWrite[0];
        for (uint64_t pts = 120000 + 480; pts < 160000; pts += 2160)
            AudioPicture(at(pts));
        Picture(1, at(110000), at(106997));
        Picture(2, at(116997), at(110000));
        // Paused after the picture at 116997: the next one would have had 120000.
        ASSERT_EQ(Pause(at(116997), uint32_t(at(113000)), at(150000)), 0);
        std::string printed = Printed([&] { Picture(2, at(150000), at(140000)); });
        // The video skips 30000 ticks. Audio can be cut only at whole frames, so its own offset
        // comes near this value without having to equal it.
        const uint32_t shift = 150000 - 120000;
        ASSERT_EQ(ctx->nPtsShift, shift);
        EXPECT_EQ(ctx->nAudioResumeState[0], 2u);
        EXPECT_EQ(ctx->nPausePts, 0u);
        EXPECT_NE(printed.find(" Resumed audio Index is "), std::string::npos);
        // The resumed picture takes the place of the one the pause took.
        EXPECT_EQ(Last().ptsLow, uint32_t(at(120000)));
        EXPECT_EQ(Last().ptsHigh, uint32_t(at(120000) >> 32));
        EXPECT_EQ(Last().dtsHigh, uint32_t(at(110000) >> 32));

        // Frames before the pause stay; the first kept frame after it is the
        // first one for which offset + (PTS - expected) + 2160 >= the shift.
        const uint32_t expected = ctx->audioRing[0][beforePause - 1].ptsLow + 2160;
        EXPECT_EQ(expected, uint32_t(at(120000)));
        // Walks over the dropped frames to the first one kept. A frame stays if its distance from
        // 120000 plus 2160 reaches 30000, so its PTS must be at least 147840. The frames run
        // 120480, 122640 and so on, and the fourteenth, at 148560, is the first. Its distance of
        // 28560 becomes the audio offset, and the frame itself is moved to 120000.
        uint32_t resumed = beforePause;
        while (ctx->audioRing[0][resumed].valid == 0)
            ++resumed;
        EXPECT_GT(resumed, beforePause);
        EXPECT_EQ(ctx->audioRing[0][beforePause - 1].valid, 1u);
        const uint32_t original = uint32_t(at(120480 + 2160 * (resumed - beforePause)));
        EXPECT_GE(original - expected + 2160, shift);
        EXPECT_LT(original - 2160 - expected + 2160, shift);
        EXPECT_EQ(ctx->nAudioPtsOffset[0], original - expected);
        // The audio runs on without a gap.
        EXPECT_EQ(ctx->audioRing[0][resumed].ptsLow, expected);
        EXPECT_EQ(ctx->audioRing[0][resumed].ptsHigh, uint32_t(at(120000) >> 32));
        // A later audio frame takes the new offset.
        uint32_t next = ctx->nAudioWrite[0];
        AudioPicture(at(170000));
        EXPECT_EQ(ctx->audioRing[0][next].ptsLow, uint32_t(at(170000)) - ctx->nAudioPtsOffset[0]);
    }
}

TEST_F(DvdMuxMessageTest, SpliceTriesAgainUntilTheAudioAfterThePauseHasArrived)
{
    // No audio type is set, so the default 21 applies, with frames of 1536 samples or 2880 ticks
    // at 48 kHz. The last one queued here is at 117280, and nothing from after the pause has
    // arrived yet.
    Make();
    for (uint64_t pts = 100000; pts < 120000; pts += 2880)
        AudioPicture(pts);
    Picture(1, 110000, 106997);
    Picture(2, 116997, 110000);
    ASSERT_EQ(Pause(120000, 113000, 150000), 0);
    // Each new picture tries the splice again. Without audio from after the pause it stays in
    // state 1 and drops nothing, so the number of tries does not matter.
    for (int i = 0; i < 2; ++i) {
        std::string printed = Printed([&] { Picture(2, 150000 + 3003 * i, 140000 + 3003 * i); });
        EXPECT_EQ(printed, "Try again!!!!!!\n");
        EXPECT_EQ(ctx->nAudioResumeState[0], 1u);
    }
    for (uint64_t pts = 150000; pts < 160000; pts += 2880)
        AudioPicture(pts);
    std::string printed = Printed([&] { Picture(2, 156006, 146006); });
    EXPECT_EQ(printed.find("Try again"), std::string::npos);
    EXPECT_EQ(ctx->nAudioResumeState[0], 2u);
}

TEST_F(DvdMuxMessageTest, SpliceWaitsWhenTheFrameBeforeThePauseIsNotThereYet)
{
    Make();
    // The audio record of the frame before the pause point came without its data.
    ASSERT_EQ(AudioFrame(118000), 0);
    Picture(1, 110000, 106997);
    Picture(2, 116997, 110000);
    ASSERT_EQ(Pause(120000, 113000, 150000), 0);
    // An audio frame without its data does not count as received, so the last frame before the
    // pause is still unknown. The splice must wait, or it would measure from a frame that is not
    // there.
    EXPECT_EQ(Printed([&] { Picture(2, 150000, 140000); }), "Try again!!!!!!\n");
    EXPECT_EQ(ctx->nAudioResumeState[0], 1u);
}

TEST_F(DvdMuxMessageTest, AudioEndBeforeAnyVideoEndsTheRecording)
{
    Make();
    EventFlow flow;
    JoinFlow(*mux, &flow, "DVD Program Muxer");
    // An audio end with nothing received is only noted. No event goes out and the recording is not
    // over, since video may still come.
    mux->AudioEndOfStream();  // no data at all
    EXPECT_EQ(ctx->bAudioEnd, 1);
    EXPECT_TRUE(flow.events.empty());
    EXPECT_EQ(mux->IsRecordingEnded(), S_FALSE);

    // With audio waiting but no picture, the audio end can never lead to a pack. The muxer
    // therefore ends the recording itself: it marks the video as ended too and sends a single
    // event, so that whoever waits for the end is not left hanging.
    AudioPicture(1000);
    std::string printed = Printed([&] { mux->AudioEndOfStream(); });
    EXPECT_EQ(printed, "Receive audio EOS but without any video!!!!\nWill flush received audio and reset!\n");
    EXPECT_EQ(flow.events, (std::vector<long>{1}));
    EXPECT_EQ(ctx->bVideoEnd, 1);
    EXPECT_EQ(mux->IsRecordingEnded(), S_OK);
}

TEST_F(DvdMuxMessageTest, QueuedDataMakesTheMuxerReady)
{
    Make();
    // Normally the connection of the data output sets the pack size. There is none here, and the
    // readiness check needs it.
    ctx->nPackSize = 2048;
    BYTE ring[8192];
    // The input rings as the first deliveries find them.
    ctx->inRing[MUX_INPUT_VIDEO] = MUX_INPUT_RING{nullptr, nullptr, nullptr, nullptr, 0};
    for (int input : {MUX_INPUT_VIDEO, MUX_INPUT_MAIN_AUDIO}) {
        ctx->inRing[input].pBegin = ring;
        ctx->inRing[input].pEnd = ring + sizeof ring;
        // Only 192 bytes are left before the ring's end, so the first delivery of 1000 bytes
        // already crosses it. After 3000 bytes the write pointer has to stand at 8000 + 3000 -
        // 8192 = 2808.
        ctx->inRing[input].pRead = ctx->inRing[input].pWrite = ring + 8000;
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Frame(2, 1000 + i, 1000 + i), 0);
        mux->QueueInput(ring + 8000, 1000, MUX_INPUT_VIDEO);
    }
    EXPECT_EQ(ctx->inRing[MUX_INPUT_VIDEO].pWrite, ring + 8000 + 3000 - 8192);
    EXPECT_EQ(ctx->bMuxReady, 0);  // no audio yet
    // The video alone, though more than a pack, did not make the muxer ready. One audio frame with
    // a pack's worth of data completes the condition.
    ASSERT_EQ(AudioFrame(1000), 0);
    mux->QueueInput(ring + 8000, 2048, MUX_INPUT_MAIN_AUDIO);
    EXPECT_EQ(ctx->bMuxReady, 1);
}

}  // namespace

// The aspect code of a picture's data: the sequence header's, when one comes
// before the picture's header.
TEST(DvdMuxSequenceAspectTest, TheCodeComesFromTheSequenceHeaderAheadOfThePicture)
{
    // 720x576, the aspect code in the high nibble of the byte after the sizes.
    auto header = [](uint8_t aspect) { return Bytes{0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, uint8_t(aspect << 4 | 3)}; };
    const Bytes picture = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
    const Bytes gop = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The search runs over start codes and stops at the picture's own header. The result is the
    // raw code: 15 is handed on for the caller to judge, and 0 means that none was found. In the
    // row with the missing byte the data ends one byte before the code, and the search must not
    // read past it.
    const struct {
        const char* name;
        Bytes data;
        uint8_t code;
    } cases[] = {
        {"16:9 header opens the data", join({header(3), gop, picture}), 3},
        {"4:3 header", join({header(2), gop, picture}), 2},
        {"square samples", join({header(1), picture}), 1},
        {"zero stuffing ahead", join({Bytes{0x00, 0x00}, header(3), picture}), 3},
        {"user data ahead", join({Bytes{0x00, 0x00, 0x01, 0xB2, 0x47, 0x41}, header(4), picture}), 4},
        {"refused codes are passed on", join({header(15), picture}), 15},
        {"no sequence header", join({gop, picture}), 0},
        {"a header behind the picture is not its own", join({picture, header(3)}), 0},
        {"the aspect byte is missing", Bytes{0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40}, 0},
        {"nothing", Bytes{}, 0},
    };
    // A ring without pointers means that the data does not wrap and is read straight through.
    const MUX_INPUT_RING unbounded{nullptr, nullptr, nullptr, nullptr, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDVDProgMuxFilter::SequenceAspect(c.data.data(), uint32_t(c.data.size()), unbounded), c.code);
        // The same data wrapped round a ring's end at every place.
        for (size_t cut = 1; cut < c.data.size(); ++cut) {
            // Four bytes of 0xEE lie between the data's end and its start. The data begins cut
            // bytes before the ring's end and goes on at its beginning, so the start code, the
            // sizes and the aspect byte are each split at some cut.
            Bytes ring(c.data.size() + 4, 0xEE);
            const size_t at = ring.size() - cut;
            for (size_t i = 0; i < c.data.size(); ++i)
                ring[(at + i) % ring.size()] = c.data[i];
            const MUX_INPUT_RING r{nullptr, nullptr, ring.data(), ring.data() + ring.size(), 0};
            EXPECT_EQ(CDVDProgMuxFilter::SequenceAspect(ring.data() + at, uint32_t(c.data.size()), r), c.code)
                << "cut after " << cut << " bytes";
        }
    }
    // A length longer than the ring reads the ring once round.
    Bytes ring(16, 0xEE);
    const MUX_INPUT_RING r{nullptr, nullptr, ring.data(), ring.data() + ring.size(), 0};
    EXPECT_EQ(CDVDProgMuxFilter::SequenceAspect(ring.data() + 8, 4096, r), 0);
    const Bytes h = header(3);
    std::copy(h.begin(), h.end(), ring.begin());
    // From offset 8 the search reads the eight bytes up to the end and then the header at the
    // beginning. The aspect byte at offset 7 is the sixteenth and last byte of the round, so a
    // search that stopped one byte sooner would miss it.
    EXPECT_EQ(CDVDProgMuxFilter::SequenceAspect(ring.data() + 8, 4096, r), 3);
}

}  // namespace dvd_mux_test
