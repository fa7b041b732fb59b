// End to end: program streams muxed from ffmpeg-made streams, judged by
// ffprobe and ffmpeg, and their NAV packs read back with libdvdread. Runs
// as the suite's e2e test (tests/CMakeLists.txt), not in its shards.
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../common/board_fixture.h"
#include "mux_driver.h"

namespace dvd_mux_e2e_test {

namespace {

using namespace recording_test;

constexpr uint64_t k32 = uint64_t(1) << 32;
constexpr uint64_t k33 = uint64_t(1) << 33;

struct Case {
    const char* name;
    StreamParams streams;
    int subtype;
    const char* codec;   // as ffprobe names the audio
    const char* format;  // for copying the audio out; null: not compared
    uint64_t firstShown = 90000;  // the encoder's PTS of the first picture shown
};

class EndToEnd : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_TRUE(HaveFfmpeg());
    }
};

class DvdMuxEndToEndTest : public EndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(DvdMuxEndToEndTest, ToolsReadTheProgramStream)
{
    const Case& c = GetParam();
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    Bytes stream;
    {
        MuxDriver d(c.subtype, c.streams.audioType);
        d.firstShown = c.firstShown;
        Printed([&] { d.Feed(*s); });
        stream = d.data.stream;
    }
    const std::string out = ScratchDir() + "/" + c.name + ".vob";
    WriteFile(out, stream);


    const std::string streams = Probe("ffprobe -v error -show_entries format=format_name:stream=codec_name -of csv=p=0 '" +
                                      out + "'");
    EXPECT_NE(streams.find("mpeg2video"), std::string::npos) << streams;
    EXPECT_NE(streams.find(c.codec), std::string::npos) << streams;
    EXPECT_NE(streams.find("mpeg"), std::string::npos) << streams;
    EXPECT_EQ(Probe("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");

    // Time stamps rise; the video lasts as long as the input, within a frame.
    std::vector<Packet> packets = ProbePackets(out);
    long long lastVideoDts = -1, lastAudioPts = -1, minPts = -1, maxPts = -1, firstVideoDts = -1;
    for (const Packet& p : packets) {
        if (p.type == "video") {
            EXPECT_GT(p.dts, lastVideoDts);
            lastVideoDts = p.dts;
            if (firstVideoDts < 0)
                firstVideoDts = p.dts;
            minPts = minPts < 0 ? p.pts : std::min(minPts, p.pts);
            maxPts = std::max(maxPts, p.pts);
        } else if (p.type == "audio" && p.pts >= 0) {
            EXPECT_GT(p.pts, lastAudioPts);
            lastAudioPts = p.pts;
        }
    }
    const long long inputTicks = (long long)(s->pictures.size()) * s->frameTicks;
    EXPECT_LE(std::llabs(maxPts + s->frameTicks - minPts - inputTicks), (long long)(s->frameTicks));

    const std::string video = ScratchDir() + "/" + c.name + ".m2v";
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:v -c copy -f mpeg2video '" + video + "'").c_str()), 0);
    EXPECT_TRUE(ReadFile(video) == ReadFile(s->videoFile));
    if (c.format != nullptr) {
        // Whole input frames in a run, from the first not before the first DTS.
        const std::string audio = ScratchDir() + "/" + c.name + "." + c.format;
        ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:a -c copy -f " + c.format + " '" + audio + "'").c_str()),
                  0);
        Bytes copied = ReadFile(audio);
        std::vector<Bytes> frames = SplitAudioFrames(copied, c.streams.audioType);
        ASSERT_FALSE(frames.empty());
        auto first = std::find(s->audio.begin(), s->audio.end(), frames[0]);
        ASSERT_NE(first, s->audio.end());
        ASSERT_LE(frames.size(), size_t(s->audio.end() - first));
        EXPECT_TRUE(std::equal(frames.begin(), frames.end(), first));
        // Audio PTS of frame k: 5000 before the first picture shown + k × its
        // ticks; the first video DTS is a frame before that picture.
        const long long firstPts = -5000 + (long long)(first - s->audio.begin()) * s->audioTicks;
        EXPECT_GE(firstPts, -(long long)s->frameTicks);
        EXPECT_LT(firstPts - s->audioTicks, -(long long)s->frameTicks);
    }

    if (c.subtype == 88)
        return;  // RDI packs
    ASSERT_FALSE(NavChecker().empty()) << "libdvdread checker";
    const std::vector<NavLine> navs = ReadNavPacks(out);
    ASSERT_GE(navs.size(), 3u);
    const size_t checked = c.subtype == 87 ? navs.size() - 1 : navs.size();  // mode 3 closes with one more
    std::vector<size_t> starts;
    for (size_t k = 0; k < checked; ++k)
        starts.push_back(navs[k].index);
    const auto refEnds = RefPictureEnds(stream, s->pictures, starts);
    EXPECT_EQ(navs[0].scr, 0u);
    auto bcd = [](unsigned v) { return (v & 0xF) <= 9 && (v >> 4) <= 9; };
    for (size_t k = 0; k < checked; ++k) {
        SCOPED_TRACE(k);
        const NavLine& n = navs[k];
        const unsigned long size =
            (k + 1 < navs.size() ? navs[k + 1].index : stream.size() / 2048) - n.index;
        EXPECT_EQ(n.pciLbn, n.index);
        EXPECT_EQ(n.dsiLbn, n.index);
        EXPECT_EQ(n.ea, size - 1);
        EXPECT_GT(n.ref[0], 0u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(n.ref[i], refEnds[k][i]) << "reference picture " << i + 1;
        EXPECT_LE(n.ref[0], n.ea);
        const bool lastOfCell = k + 1 == checked;
        EXPECT_EQ(n.next, lastOfCell ? 0x3FFFFFFFu : (size | 0x80000000u));
        EXPECT_EQ(n.prev, k == 0 ? 0x3FFFFFFFu : ((n.index - navs[k - 1].index) | 0x80000000u));
        EXPECT_GT(n.ePtm, n.sPtm);
        // The stamps count from the recording's start, wherever the
        // encoder's 33-bit stamps lie: each VOBU starts where the one
        // before it ended, its SCR after the one before.
        if (k > 0) {
            EXPECT_EQ(n.sPtm, navs[k - 1].ePtm);
            EXPECT_GT(n.scr, navs[k - 1].scr);
        }
        EXPECT_TRUE(bcd(n.hour) && bcd(n.minute) && bcd(n.second)) << n.hour << ":" << n.minute << ":" << n.second;
        EXPECT_TRUE(bcd(n.frame & 0x3F));
    }
}

const Case kCases[] = {
    {"mode3_ac3_480", {"720x480", 2.0, 21, 384}, 87, "ac3", "ac3"},
    {"mode3_mp2_576", {"720x576", 2.0, 17, 192}, 87, "mp2", "mp2"},
    {"mode1_ac3_480", {"720x480", 2.0, 21, 192}, 90, "ac3", "ac3"},
    {"mode0_lpcm_480", {"720x480", 2.0, 19, 0}, 88, "pcm_dvd", nullptr},
    // The first DTS 100 ticks past the encoder's wrap at 2^33, the audio
    // from before it: the time origin borrows its preload from bit 32.
    {"mode3_ac3_480_wrap", {"720x480", 2.0, 21, 384}, 87, "ac3", "ac3", k33 + 100 + 3003},
};

INSTANTIATE_TEST_SUITE_P(Streams, DvdMuxEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- a recording past 2^32 ticks -----------------------------------------------------------

struct LongCase {
    const char* name;
    uint64_t crossing;  // the stamp from the start the recording passes
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class DvdMuxLongRecordingEndToEndTest : public EndToEnd, public ::testing::WithParamInterface<LongCase> {};

// A recording 13 h 15 min or 26.5 h in: half a second into what is fed the
// muxer is aged to half a second before its stamps from the start pass 2^32,
// or wrap at 2^33. ffprobe finds the PTS and DTS running on a frame apart
// across it, and the pack headers' SCRs run on pack by pack. (The NAV pack
// modes rebase their clock at 13 h; mode 0 runs on.)
TEST_P(DvdMuxLongRecordingEndToEndTest, StampsRunOnAcrossTheCrossing)
{
    const LongCase& c = GetParam();
    const MadeStreams* s = MakeStreams({"720x480", 2.0, 21, 384});
    ASSERT_NE(s, nullptr);
    const uint64_t aged = c.crossing - 45000;  // the SCR once aged
    Bytes stream;
    {
        MuxDriver d(88, 21);
        d.beforePicture = [&](size_t k) {
            if (k == 15)
                d.Age(mpeg_time(aged - d.mux->Scr()));
        };
        Printed([&] { d.Feed(*s); });
        stream = d.data.stream;
    }

    // From the first pack written after the ageing on, whose SCR is the
    // aged one; every later pack's lies ahead of it.
    const std::vector<uint64_t> scrs = PackScrs(stream);
    size_t from = 0;
    while (from < scrs.size() && uint64_t(mpeg_time_diff(scrs[from], aged)) >= 1000)
        ++from;
    ASSERT_LT(from + 100, scrs.size()) << "no pack of the aged recording";
    bool before = false, after = false;
    for (size_t i = from; i < scrs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(uint64_t(mpeg_time_diff(scrs[i], aged)), 10u * 90000) << scrs[i];
        (mpeg_time_diff(scrs[i], c.crossing) < 0 ? before : after) = true;
        if (i > from) {
            EXPECT_GT(mpeg_time_diff(scrs[i], scrs[i - 1]), 0);
            EXPECT_LT(mpeg_time_diff(scrs[i], scrs[i - 1]), 90000);
        }
    }
    EXPECT_TRUE(before && after) << "the SCRs pass the crossing";

    const std::string out = ScratchDir() + "/long_" + c.name + ".mpg";
    WriteFile(out, Bytes(stream.begin() + long(from * 2048), stream.end()));
    long long lastDts = -1, lastAudio = -1;
    size_t videos = 0, audios = 0;
    std::vector<long long> stamps;
    for (const Packet& p : ProbePackets(out)) {
        // ffprobe may or may not count on past 33 bits: the steps are
        // taken on the 33-bit time line.
        if (p.type == "video" && p.dts != -1) {
            if (lastDts != -1) {
                EXPECT_EQ(mpeg_time_diff(uint64_t(p.dts), uint64_t(lastDts)), (long long)s->frameTicks)
                    << "video DTS " << p.dts;
            }
            lastDts = p.dts;
            stamps.push_back(p.dts);
            ++videos;
        } else if (p.type == "audio" && p.pts != -1) {
            if (lastAudio != -1) {
                EXPECT_EQ(mpeg_time_diff(uint64_t(p.pts), uint64_t(lastAudio)), (long long)s->audioTicks)
                    << "audio PTS " << p.pts;
            }
            lastAudio = p.pts;
            ++audios;
        }
    }
    EXPECT_GE(videos, 30u);
    EXPECT_GE(audios, 30u);
    // The video's stamps pass the crossing.
    ASSERT_FALSE(stamps.empty());
    EXPECT_LT(mpeg_time_diff(uint64_t(stamps.front()), c.crossing), 0);
    EXPECT_GT(mpeg_time_diff(uint64_t(stamps.back()), c.crossing), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DvdMuxLongRecordingEndToEndTest,
                         ::testing::Values(LongCase{"past_2_32", k32}, LongCase{"wrap_2_33", k33}),
                         [](const ::testing::TestParamInfo<LongCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace dvd_mux_e2e_test
