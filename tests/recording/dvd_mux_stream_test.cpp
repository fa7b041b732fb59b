// The program muxer fed as the encoders feed it, from ffmpeg-made streams:
// the packs it writes, the navigation packs once completed and the records
// the authoring filter gets.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../common/board_fixture.h"
#include "mux_driver.h"
#include "platform/pli.h"

namespace dvd_mux_stream_test {

namespace {

using namespace recording_test;

constexpr uint32_t kSriNoVobu = 0x3FFFFFFF;
constexpr uint32_t kSriNoVideo = 0xBFFFFFFF;

// One recording's output.
struct Recording {
    Bytes stream;
    std::vector<Bytes> records;
    std::string log;
    uint32_t maxAudioFill = 0;
    int dataEos = 0, infoEos = 0;
    std::vector<MUX_PRIVATEINFO_VOBU> history;  // the muxer's VOBU history at the end
    const MadeStreams* input = nullptr;

    size_t Packs() const { return stream.size() / 2048; }
    const uint8_t* Pack(size_t i) const { return stream.data() + i * 2048; }
    bool IsNav(size_t i) const { return Be32(Pack(i) + 38) == 0x000001BF && Pack(i)[44] == 0x00; }
    bool IsRdi(size_t i) const { return Be32(Pack(i) + 38) == 0x000001BF && Pack(i)[44] == 0x50; }
    uint8_t StreamId(size_t i) const { return Pack(i)[17]; }
    std::vector<size_t> Navs() const
    {
        std::vector<size_t> out;
        for (size_t i = 0; i < Packs(); ++i)
            if (IsNav(i))
                out.push_back(i);
        return out;
    }
    template <class Record>
    std::vector<Record> Records(uint32_t type) const
    {
        std::vector<Record> out;
        for (const Bytes& r : records) {
            uint32_t t = 0;
            memcpy(&t, r.data(), 4);
            if (t != type)
                continue;
            Record rec{};
            memcpy(&rec, r.data(), std::min(sizeof rec, r.size()));
            out.push_back(rec);
        }
        return out;
    }
};

struct RunParams {
    StreamParams streams;
    int subtype;
    uint64_t copyDelayNs;
    size_t holdBack;
};

class DvdMuxStreamTest : public BoardTest {
protected:
    // The recording of one parameter set, muxed once per process.
    const Recording* Record(const RunParams& params)
    {
        static std::map<std::string, Recording> done;
        const std::string key = std::string(params.streams.size) + std::to_string(params.streams.seconds) +
                                std::to_string(params.streams.audioType) + std::to_string(params.streams.audioKbps) + "b" +
                                std::to_string(params.streams.bFrames) +
                                (params.streams.aspect != nullptr ? params.streams.aspect : "") + "w" +
                                std::to_string(params.streams.wideFrom) + "/" +
                                std::to_string(params.subtype) + "/" + std::to_string(params.copyDelayNs) + "/" +
                                std::to_string(params.holdBack);
        auto it = done.find(key);
        if (it != done.end())
            return &it->second;
        const MadeStreams* s = MakeStreams(params.streams);
        if (s == nullptr) {
            ADD_FAILURE() << "ffmpeg could not make the streams";
            return nullptr;
        }
        Recording r;
        r.input = s;
        {
            board().memmove().set_delay_ns(params.copyDelayNs);
            MuxDriver d(params.subtype, params.streams.audioType);
            d.data.holdBack = params.holdBack;
            Printed([&] { d.Feed(*s); });
            r.stream = d.data.stream;
            r.records = d.info.records;
            r.log = d.log;
            r.maxAudioFill = d.maxAudioFill;
            r.dataEos = d.data.eos;
            r.infoEos = d.info.eos;
            for (int i = 0; i < MUX_VOBU_HISTORY; ++i) {
                MUX_PRIVATEINFO_VOBU h{};
                memcpy(&h.vobuNumber, d.ctx->vobuHistory[i], sizeof d.ctx->vobuHistory[i]);
                if (h.vobuNumber == 0)
                    break;
                r.history.push_back(h);
            }
            board().memmove().set_delay_ns(0);
        }
        return &done.emplace(key, std::move(r)).first->second;
    }
    void SetUp() override
    {
        BoardTest::SetUp();
        if (!HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    static constexpr RunParams kMode3Ac3 = {{"720x480", 2.0, 21, 384}, 87, 0, 0};
    static constexpr RunParams kMode0Lpcm = {{"720x480", 1.0, 19, 0}, 88, 0, 0};
    static constexpr RunParams kMode1Ac3 = {{"720x480", 1.0, 21, 192}, 90, 0, 0};
    // No B pictures: every picture is a reference picture.
    static constexpr RunParams kMode3NoB = {{"720x480", 1.0, 21, 192, 0}, 87, 0, 0};
    // 4:3 for two GOPs of twelve pictures, then 16:9.
    static constexpr RunParams kMode3Switch = {{"720x576", 2.4, 17, 192, 2, "4:3", 0.96}, 87, 0, 0};
};

TEST_F(DvdMuxStreamTest, Mode3NavPacksDescribeTheirVobus)
{
    const Recording* r = Record(kMode3Ac3);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->stream.size() % 2048, 0u);
    std::vector<size_t> navs = r->Navs();
    ASSERT_GE(navs.size(), 4u);
    ASSERT_EQ(navs[0], 0u);
    // The recording starts with SCR 0 (pack header and NV_PCK_SCR).
    EXPECT_EQ(Be32(r->Pack(0) + 1031), 0u);
    EXPECT_EQ(Bytes(r->Pack(0) + 4, r->Pack(0) + 10), (Bytes{0x44, 0x00, 0x04, 0x00, 0x04, 0x01}));

    const size_t closing = navs.back();
    ASSERT_EQ(closing, r->Packs() - 1);
    const auto refEnds = RefPictureEnds(r->stream, r->input->pictures, navs);
    for (size_t k = 0; k + 1 < navs.size(); ++k) {
        SCOPED_TRACE(k);
        const uint8_t* p = r->Pack(navs[k]);
        EXPECT_EQ(Be32(p + 45), navs[k]);
        EXPECT_EQ(Be32(p + 1035), navs[k]);
        EXPECT_EQ(Be32(p + 1039), uint32_t(navs[k + 1] - navs[k]) - 1);
        // Where the first three reference pictures end; the first GOP is
        // closed (I P B B), the others open (I B B P).
        EXPECT_GT(Be32(p + 1043), 0u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Be32(p + 1043 + 4 * i), refEnds[k][size_t(i)]) << "reference picture " << i + 1;
        const uint32_t next = Be32(p + 1265 + 4 * 20), prev = Be32(p + 1265 + 4 * 21);
        if (k + 2 < navs.size()) {
            EXPECT_EQ(next, uint32_t(navs[k + 1] - navs[k]) | 0x80000000u);
        } else {
            EXPECT_EQ(next, kSriNoVobu);
            EXPECT_EQ(Be32(p + 1265), kSriNoVideo);
        }
        if (k == 0) {
            EXPECT_EQ(prev, kSriNoVobu);
            EXPECT_EQ(Be32(p + 1265 + 4 * 41), kSriNoVideo);
        } else {
            EXPECT_EQ(prev, uint32_t(navs[k] - navs[k - 1]) | 0x80000000u);
        }
        for (int i = 11; i <= 15; ++i)
            EXPECT_EQ(Be32(p + 1265 + 4 * (20 - i)), kSriNoVobu) << "FWDI " << i;
        for (int i = 7; i <= 10; ++i)
            EXPECT_EQ(Be32(p + 1265 + 4 * (20 - i)), Be32(p + 1265 + 4 * 14)) << "FWDI " << i;
        for (int w = 1; w <= 4; ++w)
            EXPECT_EQ(Be32(p + 1265 + 4 * w), kSriNoVobu) << "far FWDI";
        // VOBU_E_PTM was filled in; the cell's elapsed time is BCD.
        EXPECT_GT(Be32(p + 61), Be32(p + 57));
        const uint32_t eltm = Be32(p + 69);
        for (int nibble = 0; nibble < 8; ++nibble) {
            if (nibble != 1) {
                EXPECT_LE((eltm >> (4 * nibble)) & 0xF, 9u);
            }
        }
        EXPECT_EQ(eltm & 0xC0, 0xC0u);
        EXPECT_EQ(p[1057], 1);
    }
    // Open GOPs (I B B P): a VOBU starts with the B picture after its I picture.
    const MUX_PRIVATEINFO_VOBU second = r->history.at(1);
    EXPECT_EQ(Be32(r->Pack(navs[1]) + 57), second.vobuStartPtm);
    EXPECT_EQ(second.vobuStartPtm, r->history.at(0).vobuEndPtm);
}

TEST_F(DvdMuxStreamTest, VobuRecordsAndTheVobuMapCarryWhereTheReferencePicturesEnd)
{
    for (const RunParams& params : {kMode3Ac3, kMode0Lpcm, kMode1Ac3, kMode3NoB}) {
        SCOPED_TRACE(std::to_string(params.subtype) + " with " + std::to_string(params.streams.bFrames) + " B pictures");
        const Recording* r = Record(params);
        ASSERT_NE(r, nullptr);
        std::vector<size_t> starts;
        for (size_t i = 0; i + (params.subtype == 87 ? 1 : 0) < r->Packs(); ++i)
            if (r->IsNav(i) || r->IsRdi(i))
                starts.push_back(i);
        ASSERT_GE(starts.size(), 2u);
        const auto refEnds = RefPictureEnds(r->stream, r->input->pictures, starts);
        const auto vobus = r->Records<MUX_PRIVATEINFO_VOBU>(MUX_INFO_VOBU);
        ASSERT_EQ(vobus.size(), starts.size());
        std::vector<uint32_t> map;
        for (const auto& m : r->Records<MUX_PRIVATEINFO_VOBU_MAP>(MUX_INFO_VOBU_MAP))
            map.insert(map.end(), m.entries, m.entries + std::min(m.entryCount, 25u));
        ASSERT_EQ(map.size(), vobus.size());
        for (size_t k = 0; k < vobus.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_GT(vobus[k].refEndPack[0], 0u);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(vobus[k].refEndPack[i], refEnds[k][i]) << "reference picture " << i + 1;
            EXPECT_EQ(map[k] >> 24, refEnds[k][0] + 1);
        }
    }
}

TEST_F(DvdMuxStreamTest, Mode3EndsWithAudioVideoAndTheClosingNavPack)
{
    const Recording* r = Record(kMode3Ac3);
    ASSERT_NE(r, nullptr);
    const size_t n = r->Packs();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(r->StreamId(n - 3), 0xBD);
    EXPECT_EQ(r->StreamId(n - 2), 0xE0);
    const uint8_t* p = r->Pack(n - 1);
    ASSERT_TRUE(r->IsNav(n - 1));
    EXPECT_EQ(Be32(p + 1039), 0x40u);
    EXPECT_EQ(Be32(p + 1043), 0x10u);
    EXPECT_EQ(Be32(p + 1047), 0x20u);
    EXPECT_EQ(Be32(p + 1051), 0x30u);
    EXPECT_EQ(p[1058], 0xFF);
    EXPECT_EQ(Be32(p + 69), 0xC0u);
    EXPECT_EQ(r->dataEos, 1);
    EXPECT_EQ(r->infoEos, 1);

    // The last VOBU record counts the closing pack; its history entry does not.
    auto vobus = r->Records<MUX_PRIVATEINFO_VOBU>(MUX_INFO_VOBU);
    ASSERT_EQ(vobus.size(), r->history.size());
    EXPECT_EQ(vobus.back().vobuPacks, r->history.back().vobuPacks + 1);
    for (size_t i = 0; i + 1 < vobus.size(); ++i)
        EXPECT_EQ(vobus[i].vobuPacks, r->history[i].vobuPacks);
}

TEST_F(DvdMuxStreamTest, RecordsComeInTheirOrderWithUnwrittenBytesZero)
{
    const Recording* r = Record(kMode3Ac3);
    ASSERT_NE(r, nullptr);
    // Start first; the end record after the last data, then the info's end.
    ASSERT_FALSE(r->log.empty());
    EXPECT_EQ(r->log[0], '0');
    const size_t end = r->log.find('3');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r->log.find('D', end), std::string::npos);
    EXPECT_EQ(r->log.rfind('D'), end - 1);
    // The last step's VOBU, time and cell records (queue 0) come before its
    // samples, the end record (queue 1) after them.
    const size_t data = r->log.find_last_not_of('D', end - 1);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(r->log.substr(data - 3, 4), "1452");

    auto vobus = r->Records<MUX_PRIVATEINFO_VOBU>(MUX_INFO_VOBU);
    for (size_t i = 0; i < vobus.size(); ++i) {
        if (i + 1 < vobus.size()) {
            EXPECT_EQ(vobus[i].vobuNumber, i + 1);
        }
        EXPECT_EQ(vobus[i].reserved62, 0);
    }
    for (const Bytes& cell : [&] {
             std::vector<Bytes> out;
             for (const Bytes& b : r->records)
                 if (b[0] == MUX_INFO_CELL)
                     out.push_back(b);
             return out;
         }()) {
        ASSERT_EQ(cell.size(), 1060u);
        EXPECT_TRUE(std::all_of(cell.begin() + 32, cell.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(cell[31], 1);  // the cell that ends the recording
    }
    for (const Bytes& b : r->records) {
        if (b[0] == MUX_INFO_START) {
            EXPECT_EQ(b[47], 0);
        }
    }
    auto ends = r->Records<MUX_PRIVATEINFO_END>(MUX_INFO_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].videoDone, 1);
    EXPECT_EQ(ends[0].vobId, 1u);
    EXPECT_GE(ends[0].vobusSinceEnd, vobus.size());
}

TEST_F(DvdMuxStreamTest, Ac3PacksKeepTheModelledBufferWithinTwoFrames)
{
    const Recording* r = Record(kMode3Ac3);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->maxAudioFill, 1536u);
    EXPECT_LE(r->maxAudioFill, 3072u);
}

TEST_F(DvdMuxStreamTest, Mode0OpensEveryVobuWithAnRdiPackAndEndsTagged)
{
    const Recording* r = Record(kMode0Lpcm);
    ASSERT_NE(r, nullptr);
    ASSERT_GE(r->Packs(), 10u);
    EXPECT_TRUE(r->Navs().empty());
    size_t rdis = 0;
    for (size_t i = 0; i < r->Packs(); ++i) {
        if (!r->IsRdi(i))
            continue;
        ++rdis;
        const uint8_t* p = r->Pack(i);
        EXPECT_EQ(Bytes(p + 38, p + 45), (Bytes{0x00, 0x00, 0x01, 0xBF, 0x07, 0xD4, 0x50}));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 104, 4), "VLM ");
        EXPECT_EQ(Bytes(p + 56, p + 61), Bytes(5, 0xFF));
        EXPECT_EQ(p[66], 0x4E);  // a 525-line word without bits 17..14: g = 7
    }
    EXPECT_TRUE(r->IsRdi(0));
    EXPECT_EQ(rdis, r->Records<MUX_PRIVATEINFO_VOBU>(MUX_INFO_VOBU).size());
    const uint8_t* last = r->Pack(r->Packs() - 1);
    EXPECT_EQ(Be32(last + 14), 0x000001BEu);
    EXPECT_EQ(Be16(last + 18), 2028u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last) + 20, 4), "VLM ");
    EXPECT_EQ(Be32(last + 24), uint32_t(r->input->pictures.size() * 2 / 60));  // recorded seconds
    // Linear PCM packs with a time stamp: the PES header's data length is 10
    // with the P-STD extension (opening a VOBU) and without it (5 stuffing bytes).
    int extended = 0, plain = 0;
    for (size_t i = 0; i < r->Packs(); ++i) {
        const uint8_t* p = r->Pack(i);
        if (r->StreamId(i) != 0xBD || (p[21] & 0x80) == 0 || p[23 + p[22]] != 0xA0)
            continue;
        if (p[22] != 10)
            continue;  // spare room taken as stuffing
        ++((p[21] & 1) != 0 ? extended : plain);
    }
    EXPECT_GT(extended, 0);
    EXPECT_GT(plain, 10);
}

TEST_F(DvdMuxStreamTest, Mode1CompletesNavPacksWithTheSegmentsVideoEnd)
{
    const Recording* r = Record(kMode1Ac3);
    ASSERT_NE(r, nullptr);
    std::vector<size_t> navs = r->Navs();
    ASSERT_GE(navs.size(), 2u);
    auto ends = r->Records<MUX_PRIVATEINFO_END>(MUX_INFO_END);
    ASSERT_EQ(ends.size(), 1u);
    for (size_t k = 0; k + 1 < navs.size(); ++k) {
        const uint8_t* p = r->Pack(navs[k]);
        EXPECT_EQ(Be32(p + 1079), ends[0].cellEndPtm) << k;
        EXPECT_EQ(Be32(p + 1039), uint32_t(navs[k + 1] - navs[k]) - 1);
    }
    // Mode 1 has no closing NAV pack.
    EXPECT_NE(navs.back(), r->Packs() - 1);
}

TEST_F(DvdMuxStreamTest, DelayedCopiesAndSlowReleasesGiveTheSameBytes)
{
    const Recording* plain = Record(kMode1Ac3);
    RunParams delayed = kMode1Ac3;
    delayed.copyDelayNs = 3000000;  // 3 ms of board time per queued copy
    delayed.holdBack = 40;
    const Recording* slow = Record(delayed);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->stream.size(), plain->stream.size());
    EXPECT_TRUE(slow->stream == plain->stream);
}

}  // namespace

namespace {

TEST_F(DvdMuxStreamTest, EveryModeCarriesTheWholeVideoInItsPacks)
{
    for (const RunParams& params : {kMode3Ac3, kMode0Lpcm, kMode1Ac3}) {
        SCOPED_TRACE(params.subtype);
        const Recording* r = Record(params);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(VideoPayload(r->stream) == ReadFile(r->input->videoFile));
    }
}

// The memory-move engine stalls over the last pictures of a recording and
// its end, fed by another thread as an encoder feeds it: each entry into
// the muxer waits for the engine a bounded while of board time, then
// leaves the output to a later entry and queues no more copies, so the
// feed goes on and ends; no sample goes out before its payload has landed.
// The stall begins between two entries, or with the engine's ring three
// commands short of its last slot, so that an entry's copies reach the
// ring's end mid-step: the driver refuses them once the engine has taken
// nothing for 100 ms, and the processor copies their payload. Once the
// engine runs again, the record flow's next poll finishes the recording:
// the whole video, and every packet ffprobe finds without the stall.
TEST_F(DvdMuxStreamTest, AStalledEngineHoldsBackTheOutputNotTheFeed)
{
    const Recording* plain = Record(kMode3Ac3);
    ASSERT_NE(plain, nullptr);
    const struct {
        const char* name;
        uint32_t ringRoom;  // commands before the ring's last slot; 0: as it stands
    } cases[] = {{"between two entries", 0}, {"at the ring's end mid-step", 3}};
    uint32_t scratch = 0;  // what the fills that move the ring's write pointer fill
    void* scratchBlock = pli_allocContinuousMemory("scratch", 4096, nullptr, &scratch);
    ASSERT_NE(scratchBlock, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MuxDriver d(kMode3Ac3.subtype, kMode3Ac3.streams.audioType);
        const size_t stallFrom = plain->input->pictures.size() - 4;
        // On the feeding thread, the only one that reaches the engine.
        d.beforePicture = [&](size_t k) {
            if (k != stallFrom)
                return;
            if (c.ringRoom != 0)
                while (board().memmove().write_offset() != 16384 - 16 * (c.ringRoom + 1))
                    md_memset(scratch, 0, 1);
            board().memmove().stall(true);
        };
        std::atomic<bool> fed{false};
        bool fedWhileStalled = false;
        const int64_t before = filters_test::BoardNowMs();
        std::string printed = Printed([&] {
            std::thread feeder([&] {
                d.Feed(*plain->input);
                fed = true;
            });
            fedWhileStalled = Eventually([&] { return fed.load(); });
            if (!fedWhileStalled)
                board().memmove().stall(false);
            feeder.join();
        });
        EXPECT_TRUE(fedWhileStalled) << "the feed waits for the stalled engine";
        EXPECT_TRUE(d.data.sizes.empty()) << "a sample went out before its payload landed";
        EXPECT_EQ(d.data.eos, 0);
        EXPECT_LT(filters_test::BoardNowMs() - before, 5000) << "each entry waits a bounded while";
        EXPECT_NE(printed.find("the memory-move engine has not finished its copies: the output waits"),
                  std::string::npos);
        const bool refused = printed.find("the processor copies the payload") != std::string::npos;
        EXPECT_EQ(refused, c.ringRoom != 0);

        board().memmove().stall(false);
        printed = Printed([&] { d.mux->ProcessMux(); });
        EXPECT_NE(printed.find("the memory-move engine has finished the copies it held back"), std::string::npos);
        EXPECT_EQ(d.data.eos, 1);
        EXPECT_TRUE(VideoPayload(d.data.stream) == ReadFile(plain->input->videoFile));
        const std::string plainFile = ScratchDir() + "/unstalled.vob", stalledFile = ScratchDir() + "/stalled.vob";
        WriteFile(plainFile, plain->stream);
        WriteFile(stalledFile, d.data.stream);
        const std::vector<Packet> want = ProbePackets(plainFile), got = ProbePackets(stalledFile);
        // The video packets all, with their stamps; the audio packets those
        // of the stream made without the stall, in order. The audio runs on
        // past the video's end and is cut where the muxer closes the
        // recording: packed from the backlog the stall left, it may close a
        // frame earlier.
        auto ofType = [](const std::vector<Packet>& packets, const std::string& type) {
            std::vector<std::pair<long long, long long>> out;
            for (const Packet& p : packets)
                if (p.type == type)
                    out.emplace_back(p.pts, p.dts);
            return out;
        };
        EXPECT_EQ(ofType(got, "video"), ofType(want, "video"));
        EXPECT_EQ(ofType(want, "video").size(), plain->input->pictures.size());
        auto audio = ofType(got, "audio"), wantAudio = ofType(want, "audio");
        ASSERT_GE(audio.size() + 1, wantAudio.size());
        ASSERT_LE(audio.size(), wantAudio.size());
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), wantAudio.begin()));
    }
    pli_freeContinuousMemory("scratch", scratchBlock);
}

// An encoder writes its next data into all the room the muxer gives back
// in its input rings. While the memory-move engine has not yet copied a
// pack's payload out of a ring, that room stays the muxer's: an encoder
// that fills every byte of room it has (here with 0xEE, the write pointer
// left where it is) changes no byte of a pack. From the middle picture on
// the engine stalls until the encoder has written, or runs its copies
// 300 ms of board time late, past the step's 100 ms wait; the recording's
// video is the input's, byte for byte, and its audio a run of the input's
// bytes.
TEST_F(DvdMuxStreamTest, AnEncoderWritesOnlyIntoRoomTheEngineHasCopiedOutOfIt)
{
    const Recording* plain = Record(kMode3Ac3);
    ASSERT_NE(plain, nullptr);
    Bytes audioIn;
    for (const Bytes& frame : plain->input->audio)
        audioIn.insert(audioIn.end(), frame.begin(), frame.end());
    const struct {
        const char* name;
        bool stall;        // else late
    } cases[] = {{"the engine stalls", true}, {"the engine runs late", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MuxDriver d(kMode3Ac3.subtype, kMode3Ac3.streams.audioType);
        const size_t from = plain->input->pictures.size() / 2;
        // The encoder fills its room while the copies of the pictures
        // before are still the engine's.
        auto fill = [&d](int input) {
            CMemRingAllocator* ring = input == MUX_INPUT_VIDEO ? d.mux->VideoAllocator() : d.mux->MainAudioAllocator();
            BYTE* begin = nullptr;
            long size = 0;
            ring->GetBuffer(&begin, &size);
            const long room = ring->GetWriteSize();
            const long at = long(d.writePos[input] - begin);
            const long first = std::min(room, size - at);
            memset(d.writePos[input], 0xEE, size_t(first));
            memset(begin, 0xEE, size_t(room - first));
        };
        d.beforePicture = [&](size_t k) {
            if (k == from && c.stall)
                board().memmove().stall(true);
            if (k == from && !c.stall)
                board().memmove().set_delay_ns(300000000);
            if (k != from + 2)
                return;
            fill(MUX_INPUT_VIDEO);
            fill(MUX_INPUT_MAIN_AUDIO);
            board().memmove().stall(false);
        };
        const std::string printed = Printed([&] { d.Feed(*plain->input); });
        board().memmove().set_delay_ns(0);
        EXPECT_NE(printed.find("the memory-move engine has not finished its copies"), std::string::npos);
        EXPECT_EQ(d.data.eos, 1);
        EXPECT_TRUE(VideoPayload(d.data.stream) == ReadFile(plain->input->videoFile));
        const Bytes audio = PrivateAudioPayload(d.data.stream);
        ASSERT_GT(audio.size(), audioIn.size() / 2);
        EXPECT_NE(std::search(audioIn.begin(), audioIn.end(), std::boyer_moore_searcher(audio.begin(), audio.end())),
                  audioIn.end());
    }
}

}  // namespace

TEST_F(DvdMuxStreamTest, AnAspectRecordGoesAheadOfTheVobuRecordOfEveryVobuThatChangesTheAspect)
{
    const struct {
        const char* name;
        RunParams params;
        std::map<uint32_t, uint32_t> announced;  // VOBU number: aspect code
        size_t announcements;                    // with the VOBU of the first 16:9 picture
    } cases[] = {
        {"square samples throughout", kMode3Ac3, {{1, 1}}, 1},
        {"4:3, then 16:9", kMode3Switch, {{1, 2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording* r = Record(c.params);
        ASSERT_NE(r, nullptr);
        std::map<uint32_t, uint32_t> expected = c.announced;
        // One GOP a VOBU: the first picture whose sequence header is 16:9
        // opens VOBU 1 + the GOPs before it.
        uint32_t gops = 0;
        for (const CodedPicture& p : r->input->pictures) {
            const bool header = p.bytes.size() > 7 && Be32(p.bytes.data()) == 0x000001B3;
            if (header && p.bytes[7] >> 4 == 3) {
                expected.emplace(gops + 1, 3);
                break;
            }
            gops += p.opensGop ? 1 : 0;
        }
        ASSERT_EQ(expected.size(), c.announcements);
        std::map<uint32_t, uint32_t> announced;
        size_t vobus = 0;
        for (size_t i = 0; i < r->records.size(); ++i) {
            const Bytes& b = r->records[i];
            if (b[0] == MUX_INFO_VOBU)
                ++vobus;
            if (b[0] != MUX_INFO_ASPECT)
                continue;
            ASSERT_EQ(b.size(), sizeof(MUX_PRIVATEINFO_ASPECT));
            MUX_PRIVATEINFO_ASPECT a{};
            memcpy(&a, b.data(), sizeof a);
            ASSERT_LT(i + 1, r->records.size());
            ASSERT_EQ(r->records[i + 1][0], MUX_INFO_VOBU) << "record " << i + 1 << " follows the aspect record";
            MUX_PRIVATEINFO_VOBU v{};
            memcpy(&v, r->records[i + 1].data(), std::min(sizeof v, r->records[i + 1].size()));
            EXPECT_TRUE(announced.emplace(v.vobuNumber, a.aspectCode).second) << "VOBU " << v.vobuNumber;
        }
        EXPECT_GT(vobus, 3u);
        EXPECT_EQ(announced, expected);
    }
}

}  // namespace dvd_mux_stream_test
