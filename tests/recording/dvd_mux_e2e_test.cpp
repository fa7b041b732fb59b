// End to end: program streams muxed from ffmpeg-made streams, judged by
// ffprobe and ffmpeg, and their NAV packs read back with libdvdread. Runs
// only as the e2e test (OMBRELT_E2E_DATA names the folder of the checker's
// source).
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

struct NavLine {
    unsigned long index, pciLbn, dsiLbn, scr, ea, ref[3], next, prev, nextVideo, prevVideo, sPtm, ePtm;
    unsigned hour, minute, second, frame, cell;
};

struct Case {
    const char* name;
    StreamParams streams;
    int subtype;
    const char* codec;   // as ffprobe names the audio
    const char* format;  // for copying the audio out; null: not compared
};

class DvdMuxEndToEndTest : public BoardTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        const char* data = getenv("OMBRELT_E2E_DATA");
        if (data == nullptr)
            GTEST_SKIP() << "end-to-end test (label e2e)";
        dataDir = data;
        BoardTest::SetUp();
        ASSERT_TRUE(HaveFfmpeg());
    }
    // The libdvdread checker, built once.
    const std::string& Checker()
    {
        static std::string program;
        if (program.empty()) {
            std::string made = ScratchDir() + "/nav_check";
            std::string build = "cc -O1 -o '" + made + "' '" + dataDir + "/nav_check.c' $(pkg-config --cflags --libs dvdread)";
            if (system(build.c_str()) == 0)
                program = made;
        }
        return program;
    }
    std::string dataDir;
};

TEST_P(DvdMuxEndToEndTest, ToolsReadTheProgramStream)
{
    const Case& c = GetParam();
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    Bytes stream;
    {
        MuxDriver d(c.subtype, c.streams.audioType);
        filters_test::Printed([&] { d.Feed(*s); });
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
        // Audio PTS of frame k: 90000 - 5000 + k × its ticks; the first video DTS is 90000 - 3003 or - 3600.
        const long long firstPts = 85000 + (long long)(first - s->audio.begin()) * s->audioTicks;
        EXPECT_GE(firstPts, 90000 - (long long)s->frameTicks);
        EXPECT_LT(firstPts - s->audioTicks, 90000 - (long long)s->frameTicks);
    }

    if (c.subtype == 88)
        return;  // RDI packs
    ASSERT_FALSE(Checker().empty()) << "libdvdread checker";
    std::istringstream lines(Probe("'" + Checker() + "' '" + out + "' 2>/dev/null"));
    std::vector<NavLine> navs;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;  // the reader's notes (the 1 in the reserved byte after VOBU_VOB_IDN)
        NavLine n{};
        std::istringstream f(line);
        f >> n.index >> n.pciLbn >> n.dsiLbn >> n.scr >> n.ea >> n.ref[0] >> n.ref[1] >> n.ref[2] >> n.next >> n.prev >>
            n.nextVideo >> n.prevVideo >> n.sPtm >> n.ePtm >> std::hex >> n.hour >> n.minute >> n.second >> n.frame >>
            std::dec >> n.cell;
        navs.push_back(n);
    }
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
        EXPECT_TRUE(bcd(n.hour) && bcd(n.minute) && bcd(n.second)) << n.hour << ":" << n.minute << ":" << n.second;
        EXPECT_TRUE(bcd(n.frame & 0x3F));
    }
}

const Case kCases[] = {
    {"mode3_ac3_480", {"720x480", 2.0, 21, 384}, 87, "ac3", "ac3"},
    {"mode3_mp2_576", {"720x576", 2.0, 17, 192}, 87, "mp2", "mp2"},
    {"mode1_ac3_480", {"720x480", 2.0, 21, 192}, 90, "ac3", "ac3"},
    {"mode0_lpcm_480", {"720x480", 2.0, 19, 0}, 88, "pcm_dvd", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Streams, DvdMuxEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace dvd_mux_e2e_test
