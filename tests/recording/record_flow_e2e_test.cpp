// End to end: a recording through the record flow manager. The simulated
// encoder agents, pumped by a thread on board time, play ffmpeg-made streams
// into the encoders' rings; the "Record_Flow" thread drains them into the
// DVD program muxer, whose packs reach the authoring stand-in. The program
// stream is judged by ffprobe and ffmpeg. Runs only as the e2e test.
#include "dvdvr/CVRAuthoring.h"
#include "record_flow_fixture.h"

namespace record_flow_e2e_test {

namespace {

using namespace recording_test;

// The muxer tests' authoring stand-in joined as "VR Authoring": its info
// input raises FE_RECORD_STOP on the flow after the end record that says the
// video is done (byte 21 is 1).
class VrAuthoringStandIn : public CVRAuthoring {
public:
    class Info : public InfoSink {
    public:
        HRESULT PrivateInfo(BYTE* data, int length) override
        {
            InfoSink::PrivateInfo(data, length);
            uint32_t type = 0;
            if (length >= int(sizeof(MUX_PRIVATEINFO_END)))
                memcpy(&type, data, sizeof type);
            if (type == MUX_INFO_END && data[offsetof(MUX_PRIVATEINFO_END, videoDone)] == 1 && flow != nullptr) {
                ++stops;
                flow->Notify(FE_RECORD_STOP, 0, nullptr);
            }
            return S_OK;
        }
        IFlowManager* flow = nullptr;
        std::atomic<int> stops{0};
    };
    VrAuthoringStandIn()
    {
        filters_test::AddPin(*this, data, "data in");
        filters_test::AddPin(*this, info, "info in");
    }
    HRESULT Stop() override { return Take(FILTER_STOPPED); }
    HRESULT Pause(FILTER_STATE) override { return Take(FILTER_PAUSED); }
    HRESULT Run() override { return Take(FILTER_RUNNING); }

    AuthoringSink data;
    Info info;

private:
    HRESULT Take(FILTER_STATE state)
    {
        m_targetState = state;
        m_state = state;
        return S_OK;
    }
};

// The rig with the stand-in as its authoring end.
class StandInRig : public RecordFlowRig {
protected:
    IBaseFilter& Authoring() override { return authoring; }
    IPin* AuthoringData() override { return &authoring.data; }
    IPin* AuthoringInfo() override { return &authoring.info; }
    void ConnectedAuthoring() override { ASSERT_EQ(authoring.data.list.Commit(), S_OK); }
    void InFlow() override { authoring.info.flow = flow.get(); }
    void ReleaseAuthoring() override { authoring.data.ReleaseAll(); }
    void DropAuthoring() override { authoring.data.list.Decommit(true); }
    // The rig for `s`, the video agent coding its GOPs and frame period.
    void BuildFor(const Case& c, const MadeStreams& s)
    {
        Printed([&] { Build(c); });
        ASSERT_FALSE(HasFatalFailure());
        sim::VideoEncoderAgent::GeneralInfo g;
        g.N = s.gopN;
        videoAgent->set_general_info(g);
        videoAgent->set_picture_duration(s.frameTicks);
    }

    VrAuthoringStandIn authoring;
};

class RecordFlowEndToEndTest : public StandInRig, public ::testing::WithParamInterface<Case> {};

// libdvdread's NAV reader finds at least `least` VOBUs in the program
// stream `file`, each starting where the one before it ended, and the SCRs
// rising.
void ExpectVobusJoined(const std::string& file, size_t least)
{
    ASSERT_FALSE(NavChecker().empty()) << "libdvdread checker";
    const std::vector<NavLine> navs = ReadNavPacks(file);
    ASSERT_GE(navs.size(), least);
    for (size_t k = 1; k + 1 < navs.size(); ++k) {  // the last one closes the recording
        EXPECT_EQ(navs[k].sPtm, navs[k - 1].ePtm) << "VOBU " << k;
        EXPECT_GT(navs[k].scr, navs[k - 1].scr) << "VOBU " << k;
    }
}

// What ffprobe, ffmpeg and libdvdread's NAV reader find in the program
// stream `stream` recorded from the whole of `s`: its streams, decoded
// without an error, the video as long as the input and the input's bytes,
// the audio a run of whole input frames, each VOBU starting where the one
// before it ended.
void ExpectTheWholeRecording(const Case& c, const MadeStreams& s, const Bytes& stream)
{
    const std::string out = ScratchDir() + "/flow_" + c.name + ".vob";
    WriteFile(out, stream);
    const std::string streams = Probe("ffprobe -v error -show_entries format=format_name:stream=codec_name -of csv=p=0 '" +
                                      out + "'");
    EXPECT_NE(streams.find("mpeg2video"), std::string::npos) << streams;
    EXPECT_NE(streams.find(c.codec), std::string::npos) << streams;
    EXPECT_NE(streams.find("mpeg"), std::string::npos) << streams;
    EXPECT_EQ(Probe("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");

    // The video lasts as long as the input, within a frame.
    long long minPts = -1, maxPts = -1;
    for (const Packet& p : ProbePackets(out)) {
        if (p.type != "video")
            continue;
        minPts = minPts < 0 ? p.pts : std::min(minPts, p.pts);
        maxPts = std::max(maxPts, p.pts);
    }
    const long long inputTicks = (long long)(s.pictures.size()) * s.frameTicks;
    EXPECT_LE(std::llabs(maxPts + s.frameTicks - minPts - inputTicks), (long long)(s.frameTicks));

    const std::string video = ScratchDir() + "/flow_" + c.name + ".m2v";
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:v -c copy -f mpeg2video '" + video + "'").c_str()), 0);
    EXPECT_TRUE(ReadFile(video) == ReadFile(s.videoFile));

    // The audio is a run of whole input frames.
    const std::string audioFile = ScratchDir() + "/flow_" + c.name + "." + c.format;
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:a -c copy -f " + c.format + " '" + audioFile + "'")
                         .c_str()),
              0);
    std::vector<Bytes> frames = SplitAudioFrames(ReadFile(audioFile), c.streams.audioType);
    ASSERT_FALSE(frames.empty());
    auto first = std::find(s.audio.begin(), s.audio.end(), frames[0]);
    ASSERT_NE(first, s.audio.end());
    ASSERT_LE(frames.size(), size_t(s.audio.end() - first));
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), first));

    ExpectVobusJoined(out, 2);
}

TEST_P(RecordFlowEndToEndTest, ARecordingFromTheEncoderAgentsIsAProgramStreamToolsRead)
{
    const Case& c = GetParam();
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    Printed([&] { Build(c); });
    ASSERT_FALSE(HasFatalFailure());
    std::string printed;
    EXPECT_EQ(RecordAll(c, *s, &printed), S_OK) << printed;
    EXPECT_EQ(authoring.info.stops.load(), 1);
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);
    ExpectTheWholeRecording(c, *s, authoring.data.stream);
}

// The memory-move engine stalls 0.3 s into the pictures and stays stalled
// while the encoder agent goes on writing, until it has filled all the room
// it has in the muxer's video ring: the room that the copies the engine holds
// read from is not the encoder's, and once the engine runs again the
// recording ends whole.
class RecordFlowStallEndToEndTest : public StandInRig {};

TEST_F(RecordFlowStallEndToEndTest, AnEngineStallWhileTheEncoderWritesLeavesTheRecordingWhole)
{
    const Case c = {"stall_ac3_480", {"720x480", 4.0, 21, 384, 0}, 24, 0, "ac3", "ac3"};
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    BuildFor(c, *s);
    ASSERT_FALSE(HasFatalFailure());
    size_t largest = 0;
    for (const CodedPicture& p : s->pictures)
        largest = std::max(largest, p.bytes.size());
    constexpr size_t kStallBefore = 9;
    HoldBefore({kStallBefore});
    bool filled = false;
    HRESULT stopped = E_FAIL;
    const std::string printed = Printed([&] {
        flow->Run();
        ASSERT_EQ(flow->StartEncode(), S_OK);
        std::thread dsp([&] { Pump(c, *s); });
        if (AwaitHold(kStallBefore)) {
            sim::Board::get().memmove().stall(true);
            Release();
            filled = Eventually([&] { return mux->VideoAllocator()->GetWriteSize() < long(largest); });
            sim::Board::get().memmove().stall(false);
        }
        stopped = StopOnceSent();
        dsp.join();
    });
    EXPECT_TRUE(filled) << "the encoder filled its room";
    EXPECT_NE(printed.find("the memory-move engine has not finished its copies"), std::string::npos);
    EXPECT_EQ(stopped, S_OK) << printed;
    EXPECT_EQ(sentPictures.size(), s->pictures.size());
    ExpectTheWholeRecording(c, *s, authoring.data.stream);
}

// A pause 0.7 s into the pictures (9.2 s after the start), resumed at least
// 2.1 s of board time after it (the least spacing is 2 s), on a stream
// without B pictures: the pictures from the next GOP of the pause on to the
// GOP after the resume and the audio captured while paused are missing; the
// time stamps run on. The encoder stamps from the 90 kHz counter in 33 bits:
// with the board up about 26.5 h, they wrap between the pause and the
// resume. A resume just before a GOP opens leaves, when the video has ended,
// less than a pack of audio queued: the recording still ends whole.
struct PauseCase {
    const char* name;
    bool acrossTheWrap;
    size_t resumeBefore;  // the picture the resume comes before
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class RecordFlowPauseEndToEndTest : public StandInRig, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(RecordFlowPauseEndToEndTest, APausedRecordingKeepsItsTimeStampsContinuousAcrossTheSplice)
{
    const Case c = {"pause_ac3_480", {"720x480", 4.0, 21, 384, 0}, 24, 0, "ac3", "ac3"};
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    // The pictures' stamps count from the start, the first picture's DTS:
    // the last one before the pause lies about 1 s on (at the VOBU after
    // picture 21), the first after the resume at the VOBU after the resume
    // (3 s or 3.5 s on). The wrap of the 33-bit stamps comes 2.2 s after
    // the start.
    constexpr uint64_t kWrap = uint64_t(1) << 33, kWrapAfterStart = 2200 * 90;
    constexpr size_t kPauseBefore = 21;
    const size_t kResumeBefore = GetParam().resumeBefore;
    if (GetParam().acrossTheWrap)
        StartAgentsAt(kWrap - kWrapAfterStart);
    BuildFor(c, *s);
    ASSERT_FALSE(HasFatalFailure());
    HRESULT paused = E_FAIL, resumed = E_FAIL, stopped = E_FAIL;
    // Each command is given while the DSPs' side holds before a picture.
    HoldBefore({kPauseBefore, kResumeBefore});
    const std::string printed = Printed([&] {
        flow->Run();
        ASSERT_EQ(flow->StartEncode(), S_OK);
        std::thread dsp([&] { Pump(c, *s, 8500); });
        int64_t pausedAt = 0;
        if (AwaitHold(kPauseBefore)) {
            paused = flow->PauseEncode();
            pausedAt = Stc();
            Release();
        }
        if (AwaitHold(kResumeBefore)) {
            // The other threads may have moved the board clock on further
            // than the pictures: it is the clock the spacing is kept in.
            const int64_t left = pausedAt + 2100 * 90 - Stc();
            if (left > 0)
                osal_Sleep(long(left / 90) + 1);
            resumed = flow->ResumeEncode();
            Release();
        }
        stopped = StopOnceSent();
        dsp.join();
    });
    EXPECT_EQ(paused, S_OK);
    EXPECT_EQ(resumed, S_OK);
    EXPECT_EQ(stopped, S_OK) << printed;
    EXPECT_EQ(printed.find(" msec.."), std::string::npos) << "no command waited for its spacing";
    // The muxer's line with the low words of the paused and resumed PTS:
    // across the wrap the resume has the smaller one.
    unsigned pausedPts = 0, resumedPts = 0;
    const size_t line = printed.find("Receive PASUE Info with PAUSE ");
    ASSERT_NE(line, std::string::npos);
    ASSERT_EQ(sscanf(printed.c_str() + line, "Receive PASUE Info with PAUSE %u and RESUME %u", &pausedPts, &resumedPts), 2);
    EXPECT_EQ(resumedPts < pausedPts, GetParam().acrossTheWrap) << pausedPts << " " << resumedPts;

    // Whole GOPs are missing, and only some.
    ASSERT_GT(sentPictures.size(), size_t(s->gopN));
    ASSERT_LT(sentPictures.size() + 2 * s->gopN, s->pictures.size());
    const std::string out = ScratchDir() + "/flow_" + c.name + ".vob";
    WriteFile(out, authoring.data.stream);
    EXPECT_EQ(Probe("ffmpeg -v error -i '" + out + "' -f null - 2>&1"), "");

    // The video PTS run on one frame apart across the splice.
    std::vector<long long> pts;
    for (const Packet& p : ProbePackets(out))
        if (p.type == "video")
            pts.push_back(p.pts);
    std::sort(pts.begin(), pts.end());
    ASSERT_EQ(pts.size(), sentPictures.size());
    for (size_t k = 1; k < pts.size(); ++k)
        EXPECT_EQ(pts[k] - pts[k - 1], (long long)s->frameTicks) << k;

    // The VOBUs join across the splice too.
    ExpectVobusJoined(out, 4);

    // The video copied out is the pictures coded, byte for byte.
    Bytes coded;
    for (size_t k : sentPictures)
        coded.insert(coded.end(), s->pictures[k].bytes.begin(), s->pictures[k].bytes.end());
    const std::string video = ScratchDir() + "/flow_" + c.name + ".m2v";
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:v -c copy -f mpeg2video '" + video + "'").c_str()), 0);
    EXPECT_TRUE(ReadFile(video) == coded);

    // The audio coded misses one run of input frames: those captured while
    // paused; what is copied out is what was coded less one run at the
    // splice (from the pause point on, until the audio meets the video
    // again), and its PTS run on a frame apart.
    size_t gaps = 0;
    for (size_t k = 1; k < sentAudio.size(); ++k)
        gaps += sentAudio[k] != sentAudio[k - 1] + 1 ? 1 : 0;
    EXPECT_EQ(gaps, 1u);
    std::vector<Bytes> codedAudio;
    for (size_t k : sentAudio)
        codedAudio.push_back(s->audio[k]);
    const std::string audioFile = ScratchDir() + "/flow_" + c.name + "." + c.format;
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:a -c copy -f " + c.format + " '" + audioFile + "'")
                         .c_str()),
              0);
    const std::vector<Bytes> frames = SplitAudioFrames(ReadFile(audioFile), c.streams.audioType);
    ASSERT_FALSE(frames.empty());
    bool twoRuns = false;
    for (size_t j = frames.size(); j > 0 && !twoRuns; --j) {
        auto head = std::search(codedAudio.cbegin(), codedAudio.cend(), frames.cbegin(), frames.cbegin() + long(j));
        if (head != codedAudio.cend())
            twoRuns = j == frames.size() || std::search(head + long(j), codedAudio.cend(), frames.cbegin() + long(j),
                                                        frames.cend()) != codedAudio.cend();
    }
    EXPECT_TRUE(twoRuns);
    long long lastAudio = -1;
    for (const Packet& p : ProbePackets(out)) {
        if (p.type != "audio" || p.pts < 0)
            continue;
        if (lastAudio >= 0) {
            EXPECT_EQ(p.pts - lastAudio, (long long)s->audioTicks) << "audio PTS " << p.pts;
        }
        lastAudio = p.pts;
    }
}

const Case kCases[] = {
    {"ac3_480", {"720x480", 2.0, 21, 384}, 24, 0, "ac3", "ac3"},
    {"mp2_576", {"720x576", 2.0, 17, 192}, 10, 1, "mp2", "mp2"},
};

INSTANTIATE_TEST_SUITE_P(Streams, RecordFlowEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Pauses, RecordFlowPauseEndToEndTest,
                         ::testing::Values(PauseCase{"early", false, 96}, PauseCase{"across_the_wrap", true, 96},
                                           PauseCase{"resumed_before_a_gop", false, 89}),
                         [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace record_flow_e2e_test
