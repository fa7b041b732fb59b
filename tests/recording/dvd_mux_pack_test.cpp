// The program muxer's pack writers, navigation pack completion, records
// and output hand-over, called on a context set up by hand.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/board_fixture.h"
#include "mux_driver.h"
#include "platform/addr32.h"
#include "platform/osal.h"
#include "tests/common/eventually.h"

namespace dvd_mux_pack_test {

namespace {

using namespace recording_test;

class DvdMuxPackTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        md_open();
        filters_test::AddPin(downstream, sink, "data in");
        filters_test::AddPin(downstream, info, "info in");
    }
    void TearDown() override
    {
        Drop();
        md_close();
        BoardTest::TearDown();
    }
    // The muxer goes, its samples first; the list lets go of its samples.
    void Drop()
    {
        if (mux != nullptr) {
            for (uint32_t s = ctx->nOutDelivered; s != ctx->nOutFetched; s = (s + 1) % MUX_OUT_SLOTS)
                ctx->pOutSample[s].reset();
            downstream.SetState(FILTER_STOPPED);
            mux->Stop();
            sink.ReleaseAll();
            mux->DataOutPin()->Disconnect();
            mux->InfoOutPin()->Disconnect();
            mux.reset();
        }
        sink.list.Decommit(true);
    }
    // A muxer whose data output is connected with `subtype`, started with
    // its first DTS at 90000, output samples fetched.
    void Start(int subtype = 87)
    {
        mux = std::make_unique<CDVDProgMuxFilter>(0, 0);
        ctx = mux->Context();
        MEDIA_TYPE d = {9, subtype, 0, 0, nullptr, 0};
        MEDIA_TYPE i = {77, 1, 0, 0, nullptr, 0};
        ASSERT_EQ(mux->DataOutPin()->Connect(&sink, &d), S_OK);
        ASSERT_EQ(mux->InfoOutPin()->Connect(&info, &i), S_OK);
        ASSERT_EQ(sink.list.Commit(), S_OK);
        downstream.SetState(FILTER_RUNNING);
        ctx->videoRing[1].dtsLow = 90000;
        ctx->nVideoStdInitFullness = 0;
        mux->StartMux();
        mux->FetchOutputSamples();
        ASSERT_NE(ctx->pOutWrite, nullptr);
    }
    // Pictures queued from ring entry 1 on: (type, PTS).
    void Pictures(std::vector<std::pair<uint8_t, uint32_t>> pictures)
    {
        uint32_t i = 1;
        for (auto& [type, pts] : pictures) {
            ctx->videoRing[i] = MUX_VIDEO_FRAME{};
            ctx->videoRing[i].pictureType = type;
            ctx->videoRing[i].ptsLow = pts;
            ctx->videoRing[i].fields = 2;
            ++i;
        }
        ctx->nVideoWrite = i;
        ctx->nVideoMux = 0;
    }
    // Pack k of the output, counted from the first fetched sample.
    const uint8_t* OutPack(uint32_t k)
    {
        BYTE* begin = nullptr;
        ctx->pOutSample[k / 32]->GetBeginPointer(&begin);
        return begin + (k % 32) * 2048;
    }
    // Samples the downstream list can still lend.
    int FreeSamples()
    {
        std::vector<IMediaSample*> taken;
        IMediaSample* s = nullptr;
        while (sink.list.GetBuffer(&s, 0) == S_OK)
            taken.push_back(s);
        for (IMediaSample* t : taken)
            t->Release();
        return int(taken.size());
    }
    // A history entry of the VOBU record's words 1 to 17.
    void SetHistory(uint32_t index, const MUX_PRIVATEINFO_VOBU& r)
    {
        memcpy(ctx->vobuHistory[index], &r.vobuNumber, sizeof ctx->vobuHistory[index]);
    }

    std::unique_ptr<CDVDProgMuxFilter> mux;
    DVDMUX_CONTEXT* ctx = nullptr;
    filters_test::TestFilter downstream;
    AuthoringSink sink;
    InfoSink info;
};

// ---- NAV, RDI and tagged padding packs --------------------------------------------------------

TEST_F(DvdMuxPackTest, FirstNavPackRebasesTheClockAndTakesItsStartFromThePictureShownFirst)
{
    struct Case {
        uint8_t m;
        uint32_t startPts;  // of the picture the VOBU starts with
    };
    // I B B P in coding order: with B pictures the B after the I is shown first.
    Start();
    ASSERT_EQ(mux->SetStartSector(1000), S_OK);
    uint32_t k = 0;
    for (Case c : {Case{3, 93994}, Case{1, 100000}}) {
        SCOPED_TRACE(int(c.m));
        Pictures({{1, 100000}, {3, 93994}, {3, 96997}, {2, 109009}});
        ctx->nGopM = c.m;
        ctx->bFirstVobu = 1;
        const uint32_t origin = ctx->nStartTime;
        ctx->nScr = 5000;
        mux->WriteNavPack();
        const uint8_t* p = OutPack(k);
        EXPECT_EQ(Be32(p + 1031), 0u);  // NV_PCK_SCR
        EXPECT_EQ(ctx->nStartTime, origin + 5000);
        EXPECT_EQ(ctx->nAudioStartTime[0], origin + 5000);
        EXPECT_EQ(ctx->nVobId, k + 1);
        EXPECT_EQ(Be32(p + 45), 1000u + k);  // the VOBU before holds one pack
        EXPECT_EQ(Be32(p + 1035), 1000u + k);
        EXPECT_EQ(Be32(p + 57), c.startPts - ctx->nStartTime);
        EXPECT_EQ(ctx->nCellStartPtm, c.startPts - ctx->nStartTime);
        EXPECT_EQ(Be32(p + 1039), 0xFFFFFFFFu);  // completed later
        EXPECT_EQ(Be32(p + 1079), ctx->nCellStartPtm + 3003u * (1u << 20));
        EXPECT_EQ(p[77], 0x80);
        EXPECT_EQ(Be16(p + 79), 0x8000u);  // 525-line word, 4:3
        EXPECT_EQ(ctx->outSampleNavCount[0], k + 1);
        EXPECT_EQ(ctx->pNavPackOut, ptr_to_addr32(ctx->pOutSample[0]->GetNonCachedAddress(const_cast<uint8_t*>(p))));
        ++k;
    }
}

// About 13 h into a recording a NAV pack rebases the clock (the NAV
// pack's 32-bit times would pass 2^32); the record time runs on across it.
TEST_F(DvdMuxPackTest, RecordTimeRunsOnAcrossTheRebaseAt13Hours)
{
    Start();
    Pictures({{1, 100000}, {2, 103003}});
    ctx->nGopM = 1;
    ctx->bFirstVobu = 0;
    ctx->bStarted = 1;
    ctx->nFirstVobuPtm = 1000;
    ctx->nScrHigh = 0;
    ctx->nScr = 0xFB0B45E0;  // just past the rebase limit
    const uint64_t now = uint64_t(ctx->nStartTime) + 0xFB0B45E0 + 1000 + 5 * 3003;
    uint32_t seconds = 0, frame = 0;
    ASSERT_EQ(mux->GetRecordTime(now, &seconds, &frame), S_OK);
    EXPECT_EQ(seconds, 0xFB0B45E0u / 90000);
    mux->WriteNavPack();
    EXPECT_EQ(ctx->nScr, 0u);
    EXPECT_EQ(Be32(OutPack(0) + 1031), 0u);  // NV_PCK_SCR
    uint32_t after = 0, afterFrame = 0;
    ASSERT_EQ(mux->GetRecordTime(now, &after, &afterFrame), S_OK);
    EXPECT_EQ(after, seconds);
    EXPECT_EQ(afterFrame, frame);
}

TEST_F(DvdMuxPackTest, CellElapsedTimeIsBcdWithTheFrameRateCode)
{
    struct Case {
        uint32_t tvSystem, fields, eltm;
    };
    const Case cases[] = {
        {129, 90000, 0x00300040},                    // 30 minutes at 25 frames
        {128, 108000, 0x003000C0},                   // 30 minutes at 30 frames
        {128, 2 * (30 * 3661 + 7), 0x010101C7},      // 1:01:01 and 7 frames
        {129, 2 * (25 * 59 + 24), 0x00005964},       // 59 s and 24 frames
    };
    Start();
    Pictures({{1, 100000}, {2, 103003}});
    ctx->bFirstVobu = 0;
    uint32_t k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        ctx->nTvSystem = c.tvSystem;
        ctx->nCellStartFields = 1000;
        ctx->nFieldCount = 1000 + c.fields;
        mux->WriteNavPack();
        EXPECT_EQ(Be32(OutPack(k) + 69), c.eltm);
        EXPECT_EQ(Be32(OutPack(k) + 1059), c.eltm);
        ++k;
    }
}

TEST_F(DvdMuxPackTest, ClosingNavPackEndsTheRecordingWithoutHoldingItsSample)
{
    Start();
    Pictures({{1, 100000}, {2, 103003}});
    ctx->bFirstVobu = 0;
    ctx->nVobuEndPtm = 50000;
    ctx->nTvSystem = 129;
    ctx->nFrameTicks = 3600;
    ctx->nStreamFlags |= MUX_SF_LAST_PACK;
    const uint32_t packs = ctx->nVobuPacks;
    mux->WriteNavPack();
    const uint8_t* p = OutPack(0);
    EXPECT_EQ(Be32(p + 57), 50000u);
    EXPECT_EQ(Be32(p + 61), 50000u + 3600 * ctx->nGopN);
    EXPECT_EQ(Be32(p + 69), 0x40u);
    const uint32_t ea[4] = {0x40, 0x10, 0x20, 0x30};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Be32(p + 1039 + 4 * i), ea[i]);
    EXPECT_EQ(p[1058], 0xFF);
    EXPECT_EQ(Be32(p + 1265), 0xBFFFFFFFu);
    EXPECT_EQ(Be32(p + 1265 + 4 * 20), 0x3FFFFFFFu);
    EXPECT_EQ(Be32(p + 1265 + 4 * 41), 0xBFFFFFFFu);
    EXPECT_EQ(ctx->nVobuPacks, packs);  // not counted in the VOBU
    EXPECT_EQ(ctx->outSampleNavCount[0], 0);
}

TEST_F(DvdMuxPackTest, RdiPackCarriesTheDisplayStatusAndAspectOfItsPicture)
{
    struct Case {
        uint32_t vbi;
        uint8_t status, aspect;
    };
    const Case cases[] = {
        {0, 0x4E, 0x00},          {1u << 18, 0x4E, 0xD0},   {2u << 18 | 1u << 14, 0x40, 0x10},
        {0x80000001, 0xC8, 0x80}, {0x8000000B, 0xC8, 0xD0}, {0x8000000E, 0xC8, 0x70},
    };
    Start(88);
    uint32_t k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vbi);
        Pictures({{1, 100000}, {2, 103003}});
        ctx->videoRing[1].vbiWord = c.vbi;
        ctx->nEarlierFields = 600;
        ctx->nFieldCount = 60;
        mux->WriteRdiPack();
        ctx->bFirstVobu = 0;
        const uint8_t* p = OutPack(k++);
        EXPECT_EQ(Bytes(p + 38, p + 45), (Bytes{0x00, 0x00, 0x01, 0xBF, 0x07, 0xD4, 0x50}));
        EXPECT_EQ(Be32(p + 47), ctx->nVobuStartPtm);
        EXPECT_EQ(p[66], c.status);
        EXPECT_EQ(p[67], c.aspect);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 104, 4), "VLM ");
        EXPECT_EQ(Be32(p + 108), 11u);  // 660 fields at 60 a second
    }
    EXPECT_EQ(ctx->nVobId, 1u);  // only the first VOBU of the recording counts
    ctx->nCellStartPtm = 4321;
    mux->WriteTaggedPadding();
    const uint8_t* t = OutPack(k);
    EXPECT_EQ(Bytes(t + 14, t + 24), (Bytes{0x00, 0x00, 0x01, 0xBE, 0x07, 0xEC, 'V', 'L', 'M', ' '}));
    EXPECT_EQ(Be32(t + 28), 4321u);
    EXPECT_EQ(t[2047], 0xFF);
}

TEST_F(DvdMuxPackTest, PeriodicFlushWithoutAPeriodHandsNothingOver)
{
    Start(88);
    Pictures({{1, 100000}, {2, 103003}});
    mux->SetPeriodicFlush(true, 0);
    mux->WriteRdiPack();
    EXPECT_EQ(ctx->nOutCurrent, 0u);
    EXPECT_EQ(ctx->nNavPackCount, 1u);
}

// ---- navigation pack completion ----------------------------------------------------------------

class DvdMuxSearchTest : public DvdMuxPackTest {
protected:
    // `count` VOBUs of 0.5 s from entry 0, of size(i) packs, cell(i).
    template <class Size, class Cell>
    void History(uint32_t count, Size size, Cell cell)
    {
        for (uint32_t i = 0; i < count; ++i) {
            MUX_PRIVATEINFO_VOBU r{};
            r.vobuNumber = i + 1;
            r.vobuPacks = size(i);
            r.vobuStartPtm = 1000 + i * 45000;
            r.vobuEndPtm = 1000 + (i + 1) * 45000;
            r.newCell = uint8_t(cell(i));
            SetHistory(i, r);
        }
        ctx->nVobuHistoryWrite = count;
    }
    std::vector<uint32_t> Sri(uint32_t at, uint32_t mode)
    {
        ctx->nVobuHistoryFinish = at;
        uint8_t pack[2048] = {};
        mux->BuildVobuSearchInfo(pack, mode);
        std::vector<uint32_t> w(42);
        for (int i = 0; i < 42; ++i)
            w[i] = Be32(pack + 1265 + 4 * i);
        return w;
    }
    static uint32_t Fwdi(int i) { return uint32_t(20 - i); }
    static uint32_t Bwdi(int i) { return uint32_t(21 + i); }
};

TEST_F(DvdMuxSearchTest, Mode3PointsWithinTheCellHalfASecondAStep)
{
    Start();
    // VOBU i has 100 + i packs; entries 0 to 9 are cell 1, 10 and 11 cell 2.
    History(12, [](uint32_t i) { return 100 + i; }, [](uint32_t i) { return i < 10 ? 1 : 2; });
    auto sum = [](uint32_t from, uint32_t to) {
        uint32_t s = 0;
        for (uint32_t i = from; i < to; ++i)
            s += 100 + i;
        return s;
    };
    const uint32_t near = 0x80000000, none = 0x3FFFFFFF;

    std::vector<uint32_t> w = Sri(1, 3);
    EXPECT_EQ(w[21], (100u + 0) | near);  // BWDI Prev
    EXPECT_EQ(w[41], (100u + 0) | near);
    EXPECT_EQ(w[20], (100u + 1) | near);  // FWDI Next: its own size
    EXPECT_EQ(w[0], (100u + 1) | near);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(w[Fwdi(i)], sum(1, 1 + i) | near) << "FWDI " << i;
    for (int i = 7; i <= 10; ++i)
        EXPECT_EQ(w[Fwdi(i)], w[Fwdi(6)]) << "FWDI " << i;
    for (int i = 11; i <= 15; ++i)
        EXPECT_EQ(w[Fwdi(i)], none) << "FWDI " << i;
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(w[i], none);  // FWDI 240 .. 20
    EXPECT_EQ(w[Bwdi(1)], 100u | near);
    EXPECT_EQ(w[Bwdi(2)], none);  // the cell's first VOBU is only 1 back
    EXPECT_EQ(w[37], none);

    // The cell's first VOBU has no way back; its last none forward.
    w = Sri(0, 3);
    EXPECT_EQ(w[21], none);
    EXPECT_EQ(w[41], 0xBFFFFFFFu);
    w = Sri(9, 3);
    EXPECT_EQ(w[20], none);
    EXPECT_EQ(w[0], 0xBFFFFFFFu);
    EXPECT_EQ(w[Fwdi(1)], none);
    EXPECT_EQ(w[Bwdi(3)], sum(6, 9) | near);
    // A new cell starts its own search range.
    w = Sri(10, 3);
    EXPECT_EQ(w[21], none);
    EXPECT_EQ(w[20], (100u + 10) | near);
    EXPECT_EQ(w[Fwdi(1)], (100u + 10) | near);
    EXPECT_EQ(w[Fwdi(2)], none);  // entry 11 is the last one written
}

TEST_F(DvdMuxSearchTest, Mode1ReachesTwoMinutesWithinTheSegment)
{
    Start(90);
    // A segment of 300 VOBUs of 10 packs, 150 s.
    History(300, [](uint32_t) { return 10; }, [](uint32_t) { return 1; });
    ctx->segmentFirst[0] = 0;
    ctx->segmentVobus[0] = 300;
    const uint32_t near = 0x80000000, far = 0xC0000000;

    std::vector<uint32_t> w = Sri(250, 1);
    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(w[Fwdi(i)], (10u * uint32_t(i)) | near) << "FWDI " << i;
    EXPECT_EQ(w[4], (10u * 20) | far);   // FWDI 20: 10 s on
    EXPECT_EQ(w[3], 0x7FFFFFFFu);        // FWDI 60: past the segment's end
    EXPECT_EQ(w[2], 0x7FFFFFFFu);
    EXPECT_EQ(w[1], 0x7FFFFFFFu);
    EXPECT_EQ(w[Bwdi(15)], (10u * 15) | near);
    EXPECT_EQ(w[37], (10u * 20) | far);  // BWDI 20
    EXPECT_EQ(w[38], (10u * 60) | far);
    EXPECT_EQ(w[39], (10u * 120) | far);
    EXPECT_EQ(w[40], (10u * 240) | far);

    // Near the start nothing lies two minutes back.
    w = Sri(5, 1);
    EXPECT_EQ(w[Bwdi(5)], 50u | near);
    EXPECT_EQ(w[Bwdi(6)], 0x3FFFFFFFu);
    EXPECT_EQ(w[37], 0x3FFFFFFFu);
    EXPECT_EQ(w[40], 0x3FFFFFFFu);
    EXPECT_EQ(w[1], (10u * 240) | far);  // FWDI 240
}

TEST_F(DvdMuxPackTest, CompletionFillsTheVobuEndsAndTakesAudioSyncFromTheNextVobu)
{
    Start();
    BYTE* nav = static_cast<BYTE*>(pli_allocContinuousMemory("nav", 2048, nullptr, nullptr));
    ASSERT_NE(nav, nullptr);
    memset(nav, 0, 2048);
    nav[41] = 0xBF;
    MUX_PRIVATEINFO_VOBU a{};
    a.vobuNumber = 1;
    a.vobuPacks = 120;
    a.refEndPack[0] = 9;
    a.refEndPack[1] = 30;
    a.vobuStartPtm = 1000;
    a.vobuEndPtm = 46045;
    a.newCell = 1;
    a.pNavPackOut = ptr_to_addr32(nav);
    MUX_PRIVATEINFO_VOBU b = a;
    b.vobuNumber = 2;
    b.audioSecond[0] = 123;  // its first audio pack, counted from a's start
    b.pNavPackOut = 0;
    SetHistory(0, a);
    SetHistory(1, b);
    ctx->nVobuHistoryWrite = 2;
    ctx->outSampleNavCount[0] = 1;
    mux->FinishNavPack();
    EXPECT_EQ(Be32(nav + 61), 46045u);
    EXPECT_EQ(Be32(nav + 1039), 119u);
    EXPECT_EQ(Be32(nav + 1043), 9u);
    EXPECT_EQ(Be32(nav + 1047), 30u);
    EXPECT_EQ(Be16(nav + 1433), 123u);
    EXPECT_EQ(Be32(nav + 1449), 0u);  // no SP_SYNCA without subpictures
    EXPECT_EQ(ctx->nVobuHistoryFinish, 1u);
    EXPECT_EQ(ctx->outSampleNavCount[0], 0);

    // An entry whose pack is not a NAV pack is left as it is.
    nav[41] = 0xBD;
    nav[1039] = 0x55;
    ctx->nVobuHistoryFinish = 0;
    EXPECT_EQ(Printed([&] { mux->FinishNavPack(); }), "Not Nav pack. Something wrong in DVD Prom Mux Filter.\n");
    EXPECT_EQ(nav[1039], 0x55);
    EXPECT_EQ(ctx->nVobuHistoryFinish, 1u);
    pli_freeContinuousMemory("nav", nav);
}

// ---- records ------------------------------------------------------------------------------------

TEST_F(DvdMuxPackTest, RecordsOfAStepGoOutInTheirOrderAndTheEndAfterTheData)
{
    Start();
    ctx->nVobuPacks = 7;
    ctx->nInfoFlags = MUX_INFO_DUE_VOBU | MUX_INFO_DUE_VOBU_MAP | MUX_INFO_DUE_TIME | MUX_INFO_DUE_START |
                      MUX_INFO_DUE_CELL | MUX_INFO_DUE_END | MUX_INFO_DUE_EOS;
    mux->QueueInfoRecords();
    EXPECT_EQ(ctx->nInfoFlags, uint32_t(MUX_INFO_DUE_EOS));
    EXPECT_EQ(ctx->nInfoCount[0], 5);
    EXPECT_EQ(ctx->nInfoCount[1], 1);
    EXPECT_EQ(ctx->nVobuHistoryWrite, 1u);
    std::string log;
    info.log = &log;
    mux->FlushInfoQueue(0);
    EXPECT_EQ(log, "14520");
    EXPECT_EQ(info.eos, 0);
    mux->FlushInfoQueue(1);
    EXPECT_EQ(log, "145203");
    EXPECT_EQ(info.eos, 1);
    EXPECT_EQ(ctx->nInfoFill[0], 0u);
    // Bytes the records do not describe are zero.
    for (const Bytes& r : info.records) {
        if (r[0] == MUX_INFO_CELL) {
            EXPECT_EQ(std::count(r.begin() + 32, r.end(), 0), 1028);
        }
        if (r[0] == MUX_INFO_START) {
            EXPECT_EQ(r[47], 0);
        }
        if (r[0] == MUX_INFO_VOBU) {
            EXPECT_EQ(r[62], 0);
        }
    }
}

TEST_F(DvdMuxPackTest, FullInfoQueueGoesOutEarlyAndAnUnknownRecordEmptiesIt)
{
    Start();
    // 100 VOBU map records are more than the 10,240-byte queue holds.
    for (int i = 0; i < 100; ++i) {
        ctx->unitSummary[0] = uint32_t(i);
        ctx->nInfoFlags = MUX_INFO_DUE_VOBU_MAP;
        mux->QueueInfoRecords();
    }
    mux->FlushInfoQueue(0);
    auto maps = info.Records<MUX_PRIVATEINFO_VOBU_MAP>(MUX_INFO_VOBU_MAP);
    ASSERT_EQ(maps.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(maps[i].unitIndex, i);

    info.records.clear();
    uint32_t bad = 9;
    memcpy(ctx->infoQueue0, &bad, 4);
    ctx->nInfoCount[0] = 2;
    ctx->nInfoFill[0] = 200;
    EXPECT_EQ(Printed([&] { mux->FlushInfoQueue(0); }),
              "Some known message in the message queue! \nFlush message queue....\n");
    EXPECT_TRUE(info.records.empty());
    EXPECT_EQ(ctx->nInfoCount[0], 0);
    EXPECT_EQ(ctx->nInfoFill[0], 0u);
}

TEST_F(DvdMuxPackTest, LargeVobuIsReportedAndPassedOn)
{
    Start();
    ctx->nVobuPacks = 301;
    ctx->nInfoFlags = MUX_INFO_DUE_VOBU;
    EXPECT_EQ(Printed([&] { mux->QueueInfoRecords(); }), "NV Size 301 !!!!!!!!!!!!!!!!!!!!!!!\n");
    mux->FlushInfoQueue(0);
    auto vobus = info.Records<MUX_PRIVATEINFO_VOBU>(MUX_INFO_VOBU);
    ASSERT_EQ(vobus.size(), 1u);
    EXPECT_EQ(vobus[0].vobuPacks, 301u);
}

// ---- layer jump ---------------------------------------------------------------------------------

TEST_F(DvdMuxPackTest, LayerJumpHandsOverThePartSampleAndAOneByteMarker)
{
    struct Case {
        uint32_t packsWritten;  // into the current sample before the jump
        const char* printed;
        uint32_t markerSlot;
    };
    const Case cases[] = {
        {0, "The previous VOBU is already on the ECC block boundary. There is no need to flush!\n", 0},
        {3, "", 1},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packsWritten);
        const uint32_t base = ctx->nOutCurrent;
        for (uint32_t i = 0; i < c.packsWritten; ++i)
            mux->CommitPack();
        ctx->nVobuStartPack = 500;
        ctx->nVobuPacks = 40;
        ASSERT_EQ(mux->SetChapterControl(0, 0, 2, true, 0x1234), S_OK);
        ctx->bChapterMark = 1;
        std::string printed = Printed([&] { mux->StartVobu(); });
        EXPECT_EQ(printed, c.printed);
        ULONG size = 0;
        if (c.packsWritten != 0) {
            ctx->pOutSample[base]->GetActualSize(&size);
            EXPECT_EQ(size, c.packsWritten * 2048);
        }
        const uint32_t marker = base + c.markerSlot;
        ctx->pOutSample[marker]->GetActualSize(&size);
        EXPECT_EQ(size, 1u);
        EXPECT_EQ(ctx->nOutCurrent, marker + 1);
        EXPECT_EQ(ctx->nOutFilled, 0u);
        BYTE* begin = nullptr;
        ctx->pOutSample[marker + 1]->GetBeginPointer(&begin);
        EXPECT_EQ(ctx->pOutWrite, begin);
        EXPECT_EQ(ctx->nSectorBase, 0x1234u - 540);
        EXPECT_EQ(ctx->nInfoFlags & MUX_INFO_DUE_CELL, uint32_t(MUX_INFO_DUE_CELL));
        EXPECT_EQ(ctx->bNewCellNext, 2);
        // The cell record carries the jump, once.
        mux->QueueInfoRecords();
        EXPECT_EQ(ctx->bLayerJump, 0);
    }
    mux->FlushInfoQueue(0);
    auto cells = info.Records<MUX_PRIVATEINFO_CELL>(MUX_INFO_CELL);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].layerJump, 1);
    EXPECT_EQ(cells[1].layerJump, 1);
}

// ---- output hand-over ---------------------------------------------------------------------------

TEST_F(DvdMuxPackTest, SampleDeliveredToAStoppedAuthoringFilterGoesBackToItsList)
{
    Start();
    sink.holdBack = 5;
    const int free = FreeSamples();
    for (int i = 0; i < 33; ++i)
        mux->CommitPack();
    downstream.SetState(FILTER_STOPPED);
    mux->DeliverOutput();
    EXPECT_EQ(ctx->nOutDelivered, 1u);
    EXPECT_TRUE(sink.sizes.empty());
    EXPECT_EQ(FreeSamples(), free + 1);
    EXPECT_FALSE(ctx->pOutSample[0]);
    // A delivered sample is released once, by its keeper.
    downstream.SetState(FILTER_RUNNING);
    for (int i = 0; i < 31; ++i)
        mux->CommitPack();
    mux->DeliverOutput();
    EXPECT_EQ(sink.sizes, (std::vector<ULONG>{65536}));
    EXPECT_EQ(FreeSamples(), free + 1);
    sink.ReleaseAll();
    EXPECT_EQ(FreeSamples(), free + 2);
}

// The output samples a recording has fetched, one of them part written,
// go back to the authoring filter's list when the recording ends otherwise
// than by its end of stream: its context is reset, or its muxer destroyed.
TEST_F(DvdMuxPackTest, FetchedSamplesGoBackWhenTheMuxerGoesMidRecording)
{
    Start();
    const int all = FreeSamples() + int(ctx->nOutFetched);
    for (const char* end : {"context reset", "destroyed"}) {
        SCOPED_TRACE(end);
        mux->FetchOutputSamples();
        const uint32_t fetched = ctx->nOutFetched;
        ASSERT_GT(fetched, 1u);
        EXPECT_EQ(FreeSamples(), all - int(fetched));
        for (int i = 0; i < 40; ++i)
            mux->CommitPack();
        ASSERT_EQ(ctx->nOutCurrent, 1u);
        if (std::string(end) == "destroyed") {
            mux->Stop();
            mux->DataOutPin()->Disconnect();
            mux->InfoOutPin()->Disconnect();
            mux.reset();
        } else {
            mux->ResetContext();
            EXPECT_EQ(ctx->nOutFetched, 0u);
        }
        EXPECT_EQ(FreeSamples(), all);
    }
}

TEST_F(DvdMuxPackTest, WaitForAnOutputSampleEndsWhenTheFilterStops)
{
    Start();
    // No sample beyond the fetched ones is free, and the inputs have ended.
    std::vector<IMediaSample*> held;
    IMediaSample* sample = nullptr;
    while (sink.list.GetBuffer(&sample, 0) == S_OK)
        held.push_back(sample);
    sink.holdBack = 100;
    ctx->nOutCurrent = ctx->nOutFetched - 1;
    ctx->bMuxReady = 1;
    ctx->bSynced = 1;
    ctx->bNeedStart = 0;
    ctx->bVideoEnd = ctx->bAudioEnd = 1;
    // Stopped: no retry at all.
    const int64_t before = sim::to_ns(board().clock().realtime());
    mux->MuxStep();
    EXPECT_LT(sim::to_ns(board().clock().realtime()) - before, 500000000LL);
    // Running: 500 ms retries until the filter is stopped.
    ASSERT_EQ(mux->Pause(FILTER_FLOW_PAUSE), S_OK);
    ASSERT_EQ(mux->Run(), S_OK);
    ctx->bMuxReady = 1;
    std::thread stopper([&] {
        EXPECT_TRUE(Eventually([&] { return sim::to_ns(board().clock().realtime()) - before >= 3000000000LL; }));
        mux->Stop();
    });
    mux->MuxStep();
    stopper.join();
    EXPECT_GE(sim::to_ns(board().clock().realtime()) - before, 3000000000LL);
    for (IMediaSample* s : held)
        s->Release();
}

// ---- audio packs --------------------------------------------------------------------------------

class DvdMuxAudioTest : public DvdMuxPackTest {
protected:
    // An MPEG audio input ring of `size`-byte frames whose bytes count up,
    // with the frames of `dropped` marked as cut out by a pause.
    void Frames(uint32_t count, std::vector<uint32_t> dropped, uint32_t readOffset, uint32_t size = 100)
    {
        ring = static_cast<BYTE*>(pli_allocContinuousMemory("ring", 8192, nullptr, nullptr));
        ASSERT_NE(ring, nullptr);
        for (int i = 0; i < 8192; ++i)
            ring[i] = BYTE(i * 7 + i / 256);
        ctx->nAudioType[0] = 17;
        ctx->bFirstVobu = 0;
        ctx->nStreamFlags = 0;
        for (uint32_t i = 0; i < count; ++i) {
            bool cut = std::find(dropped.begin(), dropped.end(), i) != dropped.end();
            ctx->audioRing[0][i] =
                MUX_AUDIO_FRAME{0, size, ring + size * i, 0, ctx->nAudioStartTime[0] + 2160 * i, cut ? 0u : 1u};
        }
        ctx->nAudioWrite[0] = count;
        ctx->nAudioMux[0] = readOffset == 0 ? 0 : 1;
        MUX_INPUT_RING& r = ctx->inRing[0];
        r.pBegin = ring;
        r.pEnd = ring + 8192;
        r.pRead = ring + readOffset;
        r.pWrite = ring + size * count;
        CDVDProgMuxFilter::RingAvailable(&r);
    }
    void TearDown() override
    {
        if (ring != nullptr)
            pli_freeContinuousMemory("ring", ring);
        DvdMuxPackTest::TearDown();
    }
    // Until the memory-move engine's copies have landed, in board time.
    void Landed()
    {
        EXPECT_TRUE(Eventually([&] {
            if (ctx->nCopyTicket == 0 || pli_IsMemMoveDone(ctx->nCopyTicket) != 0)
                return true;
            osal_Sleep(1);
            return false;
        }));
    }
    BYTE* ring = nullptr;
};

TEST_F(DvdMuxAudioTest, FramesCutByAPauseAreSkippedAndThePayloadJoinedFromTwoPlaces)
{
    Start();
    // Frame 0 is half packed; frames 1 and 2 were dropped by the splice.
    Frames(40, {1, 2}, 50);
    uint32_t payload = mux->WriteAudioPack(0);
    Landed();
    const uint8_t* p = OutPack(0);
    ASSERT_EQ(Be32(p + 14), 0x000001C0u);
    const uint32_t header = 14 + 9 + p[22];
    EXPECT_EQ(header, 28u);  // PTS only
    EXPECT_EQ(payload, 2048u - 28);
    EXPECT_EQ(Bytes(p + header, p + header + 50), Bytes(ring + 50, ring + 100));
    EXPECT_EQ(Bytes(p + header + 50, p + 2048), Bytes(ring + 300, ring + 300 + payload - 50));
    // The PTS is that of frame 3, the first one starting in the pack.
    const uint32_t pts = ((p[23] >> 1) & 7) << 30 | (Be16(p + 24) >> 1) << 15 | Be16(p + 26) >> 1;
    EXPECT_EQ(pts, 3u * 2160);
    EXPECT_EQ(ctx->nAudioMux[0], 3u + (payload - 50 + 99) / 100);
    EXPECT_EQ(ctx->inRing[0].pRead, ring + 300 + payload - 50);
}

// The audio sync of a VOBU is the pack where its first frame not before the
// VOBU's start goes; the start and the frames on either side of a wrap of
// the 32-bit presentation times (2^32 ticks into a recording).
TEST_F(DvdMuxAudioTest, AudioSyncIsThePackOfTheFirstFrameOfTheVobuAlsoAcrossTheWrap)
{
    Start();
    Frames(40, {}, 0);
    for (uint32_t base : {100000u, 0u - 3u * 2160u}) {
        SCOPED_TRACE(base);
        for (uint32_t i = 0; i < 40; ++i)
            ctx->audioRing[0][i].ptsLow = ctx->nAudioStartTime[0] + base + 2160 * i;
        ctx->nAudioMux[0] = 0;
        ctx->inRing[0].pRead = ring;
        CDVDProgMuxFilter::RingAvailable(&ctx->inRing[0]);
        ctx->nAudioSyncA[0] = ctx->nAudioSyncAPrev[0] = 0;
        // This VOBU and the one before start between frames 2 and 3, where
        // the second base wraps.
        ctx->nVobuStartPtm = base + 2160 * 2 + 1000;
        ctx->nPrevVobuStartPtm = base + 2160 * 2 + 500;
        ctx->nVobuPacks = 5;
        ctx->nPrevVobuPacks = 7;
        mux->WriteAudioPack(0);
        Landed();
        EXPECT_EQ(ctx->nAudioSyncA[0], 5u);
        EXPECT_EQ(ctx->nAudioSyncAPrev[0], 12u);
    }
}

TEST_F(DvdMuxAudioTest, PackWithoutAFrameStartCarriesNoPts)
{
    Start();
    // 50 bytes into a 4000-byte frame: the whole payload continues it.
    Frames(2, {}, 50, 4000);
    const uint32_t payload = mux->WriteAudioPack(0);
    Landed();
    const uint8_t* p = OutPack(0);
    ASSERT_EQ(Be32(p + 14), 0x000001C0u);
    EXPECT_EQ(p[21] & 0xC0, 0);  // no PTS; its room is stuffing
    const uint32_t header = 14 + 9 + p[22];
    EXPECT_EQ(Bytes(p + 23, p + header), Bytes(header - 23, 0xFF));
    EXPECT_EQ(payload, 2048u - header);
    EXPECT_EQ(ctx->nAudioFirstAccess[0], 0u);
    EXPECT_EQ(Bytes(p + header, p + 2048), Bytes(ring + 50, ring + 50 + payload));
}

TEST_F(DvdMuxAudioTest, ClosingPackFinishesTheFrameInProgressOrWritesNothing)
{
    Start();
    Frames(10, {}, 60);
    ctx->nStreamFlags = MUX_SF_CLOSING;
    EXPECT_EQ(mux->WriteAudioPack(0), 40u);  // the rest of frame 0
    Landed();
    const uint8_t* p = OutPack(0);
    EXPECT_EQ(p[21] & 0xC0, 0);  // no time stamp
    EXPECT_EQ(Be16(p + 18), 9u + 40 - 6 + p[22] - 0u);
    EXPECT_EQ(Be32(p + 14 + 9 + p[22] + 40), 0x000001BEu);  // then padding
    EXPECT_EQ(ctx->inRing[0].pRead, ring + 100);
    // At a frame boundary nothing is written.
    const uint32_t filled = ctx->nOutFilled;
    EXPECT_EQ(mux->WriteAudioPack(0), 0u);
    EXPECT_EQ(ctx->nOutFilled, filled);
}

}  // namespace

namespace {

// A still picture of 5000 bytes with a subpicture of 100, the second of
// its series, written to `file`.
struct StillPicture {
    std::vector<BYTE> picture = std::vector<BYTE>(5000), subpicture = std::vector<BYTE>(100);
    MUX_STILL_PICTURE record{};

    explicit StillPicture(FILE* file)
    {
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = BYTE(i * 13);
        for (size_t i = 0; i < subpicture.size(); ++i)
            subpicture[i] = BYTE(0xA0 + i);
        record.highlightStart = 1000;
        record.highlightDuration = 0xFFFFFFFF;
        record.buttonMode = 1;
        record.buttonCount = 1;
        record.seriesNumber = 2;
        record.buttons[0] = MUX_STILL_BUTTON{1, 2, 3, 4, 10, 100, 20, 200, {0x11111111, 0x22222222}, 1, 2, {}};
        record.subpictureSize = uint32_t(subpicture.size());
        record.subpictureData = subpicture.data();
        record.pictureSize = uint32_t(picture.size());
        record.pictureData = picture.data();
        record.outputFile = file;
    }
};

TEST_F(DvdMuxPackTest, StillPictureFillsAVobuOfThirtyTwoPacksIntoItsFile)
{
    Start();
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    StillPicture still(file);
    const std::vector<BYTE>& picture = still.picture;
    const std::vector<BYTE>& subpicture = still.subpicture;
    ASSERT_EQ(mux->MuxStillPicture(&still.record), S_OK);
    fflush(file);
    EXPECT_EQ(ftell(file), 32 * 2048);
    rewind(file);
    Bytes out(32 * 2048);
    ASSERT_EQ(fread(out.data(), 1, out.size(), file), out.size());
    fclose(file);
    EXPECT_EQ(ctx->bStillPicture, 0);
    EXPECT_TRUE(sink.sizes.empty());  // nothing on the data output

    const uint8_t* nav = out.data();
    EXPECT_EQ(Be32(nav + 45), 32u);             // the second still of its series
    EXPECT_EQ(Be32(nav + 1039), 31u);           // VOBU_EA
    EXPECT_EQ(Be32(nav + 1043), 5000u / 2048 + 2);
    EXPECT_EQ(Be32(nav + 57), 93003u);
    EXPECT_EQ(Be32(nav + 65), 93003u + 3003);
    EXPECT_EQ(Be16(nav + 141), 1u);             // HLI_SS
    EXPECT_EQ(Be32(nav + 143), 1000u);
    EXPECT_EQ(Be32(nav + 147), 0xFFFFFFFFu);
    EXPECT_EQ(nav[158], 1);
    EXPECT_EQ(Bytes(nav + 187 + 6, nav + 187 + 10), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Be32(nav + 1265 + 4 * 19), 0x80000000u);
    EXPECT_EQ(Be32(nav + 1449), 0x7FFFFFFFu);
    EXPECT_EQ(Be32(nav + 1265), 0xBFFFFFFFu);
    // Then the picture, the subpicture (sub-stream 0x20) and tagged padding.
    Bytes video;
    int subpictures = 0, padding = 0;
    for (int k = 1; k < 32; ++k) {
        const uint8_t* p = out.data() + k * 2048;
        if (Be32(p + 14) == 0x000001E0) {
            video.insert(video.end(), p + 23 + p[22], p + 20 + Be16(p + 18));
        } else if (Be32(p + 14) == 0x000001BD) {
            ++subpictures;
            const uint8_t* sub = p + 23 + p[22];
            EXPECT_EQ(sub[0], 0x20);
            EXPECT_EQ(Bytes(sub + 1, sub + 101), subpicture);
        } else if (Be32(p + 14) == 0x000001BE && std::string(reinterpret_cast<const char*>(p) + 20, 4) == "VLM ") {
            ++padding;
        }
    }
    EXPECT_TRUE(video == Bytes(picture.begin(), picture.end()));
    EXPECT_EQ(subpictures, 1);
    EXPECT_EQ(padding, 32 - 1 - 3 - 1);
}

// The engine stalls under a still picture: the picture waits for it as long
// as a recording's step waits, 100 ms of board time, then fails and writes
// nothing. Its samples go back to the list only once the engine has made
// the copies it holds for them, and until then no other still picture takes
// the video ring or a sample; with the engine running again the next one is
// written whole.
TEST_F(DvdMuxPackTest, AStillPictureGivesUpAStalledEngineAfterTheStepsWait)
{
    Start();
    const int all = FreeSamples() + int(ctx->nOutFetched);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    StillPicture still(file);
    ASSERT_EQ(mux->Pause(FILTER_FLOW_PAUSE), S_OK);  // no stop ends the wait
    ASSERT_EQ(mux->Run(), S_OK);
    board().memmove().stall(true);
    std::atomic<HRESULT> result{0};
    const int64_t before = filters_test::BoardNowMs();
    std::string printed = Printed([&] {
        std::thread call([&] { result = mux->MuxStillPicture(&still.record); });
        // Board time runs on with the wait's polls: past 5 s it waits for ever.
        Eventually([&] { return result.load() != 0 || filters_test::BoardNowMs() - before > 5000; });
        if (result.load() == 0)
            board().memmove().stall(false);
        call.join();
    });
    EXPECT_EQ(result.load(), E_FAIL);
    EXPECT_LT(filters_test::BoardNowMs() - before, 1000);
    EXPECT_NE(printed.find("the picture's payload did not land"), std::string::npos) << printed;
    EXPECT_EQ(ftell(file), 0);
    EXPECT_LT(FreeSamples(), all);
    printed = Printed([&] { EXPECT_EQ(mux->MuxStillPicture(&still.record), E_FAIL); });
    EXPECT_NE(printed.find("still holds an earlier picture's copies"), std::string::npos) << printed;

    board().memmove().stall(false);
    Printed([&] { ASSERT_EQ(mux->MuxStillPicture(&still.record), S_OK); });
    fflush(file);
    EXPECT_EQ(ftell(file), 32 * 2048);
    fclose(file);
    EXPECT_EQ(FreeSamples(), all);
}

}  // namespace

}  // namespace dvd_mux_pack_test
