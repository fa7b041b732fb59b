// End to end: a recording through the record flow manager. The simulated
// encoder agents, pumped by a thread on board time, play ffmpeg-made streams
// into the encoders' rings; the "Record_Flow" thread drains them into the
// DVD program muxer, whose packs reach the authoring stand-in. The program
// stream is judged by ffprobe and ffmpeg. Runs only as the e2e test.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "dvdvr/CVRAuthoring.h"
#include "mux_driver.h"
#include "platform/osal.h"
#include "platform/pli.h"
#include "recording/CRecordFlowManager.h"
#include "recording/audio_input_filter.h"
#include "sim/audio_encoder_agent.h"
#include "sim/video_encoder_agent.h"

namespace {

using namespace recording_test;
using filters_test::Printed;

int64_t Stc() { return int64_t(pli_getSTC()); }

HRESULT AddNamed(CRecordFlowManager& flow, IBaseFilter& filter, const std::string& name)
{
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    return flow.AddFilter(&filter, copy.data());
}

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

struct Case {
    const char* name;
    StreamParams streams;
    AUDIO_MODULE_TYPE encoder;  // 24 AC-3, 10 MP2
    uint8_t tvSystem;           // of the video agent: 0 525 lines, 1 625 lines
    const char* codec;          // as ffprobe names the audio
    const char* format;         // for copying the audio out
};

class RecordFlowEndToEndTest : public RpcTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (getenv("OMBRELT_E2E_DATA") == nullptr)
            GTEST_SKIP() << "end-to-end test (label e2e)";
        RpcTest::SetUp();
        ASSERT_TRUE(HaveFfmpeg());
    }
    void TearDown() override
    {
        if (flow != nullptr) {
            Printed([&] {
                flow->Stop();
                authoring.data.ReleaseAll();
                if (audioIn != nullptr)
                    audioIn->AEPin()->Disconnect();
                videoEncoder->MuxerPin()->Disconnect();
                audioEncoder->OutputPin()->Disconnect();
                mux->DataOutPin()->Disconnect();
                mux->InfoOutPin()->Disconnect();
                flow.reset();
                audioIn.reset();
                audioEncoder.reset();
                videoEncoder.reset();
                mux.reset();
                authoring.data.list.Decommit(true);
                md_close();  // the next board reset clears the engine's registers
            });
        }
        if (getenv("OMBRELT_E2E_DATA") != nullptr)
            RpcTest::TearDown();
    }

    // The five filters in a flow, connected as a recording connects them.
    void Build(const Case& c)
    {
        md_open();
        flow = std::make_unique<CRecordFlowManager>(true, 0);
        audioIn = std::make_unique<CAudioInputFilter>();
        audioIn->InitInputSources(true, false, false, false);
        audioEncoder = std::make_unique<CAudioEncoderFilter>(c.encoder);
        videoEncoder = std::make_unique<CVideoEncoderFilter>(false, 0, 1);
        mux = std::make_unique<CDVDProgMuxFilter>(0, 0);
        MEDIA_TYPE v = {4, 85, 0, 0, nullptr, 0};
        MEDIA_TYPE a = {3, int(c.streams.audioType), 0, 0, nullptr, 0};
        MEDIA_TYPE d = {9, 87, 0, 0, nullptr, 0};  // mode 3
        MEDIA_TYPE i = {77, 1, 0, 0, nullptr, 0};
        ASSERT_EQ(audioIn->AEPin()->Connect(audioEncoder->InputPin(), nullptr), S_OK);
        ASSERT_EQ(videoEncoder->MuxerPin()->Connect(mux->VideoInPin(), &v), S_OK);
        ASSERT_EQ(audioEncoder->OutputPin()->Connect(mux->MainAudioInPin(), &a), S_OK);
        ASSERT_EQ(mux->DataOutPin()->Connect(&authoring.data, &d), S_OK);
        ASSERT_EQ(mux->InfoOutPin()->Connect(&authoring.info, &i), S_OK);
        ASSERT_EQ(authoring.data.list.Commit(), S_OK);
        AddNamed(*flow, *audioIn, "Audio In Filter");
        AddNamed(*flow, *audioEncoder, "Audio Encoder File read");
        AddNamed(*flow, *videoEncoder, "Video Encoder File read");
        AddNamed(*flow, *mux, "DVD Program Muxer");
        AddNamed(*flow, authoring, "VR Authoring");
        authoring.info.flow = flow.get();
        ASSERT_EQ(flow->Muxer(), mux.get());
        ASSERT_EQ(flow->Authoring(), &authoring);
        ASSERT_EQ(flow->AudioIn(), audioIn.get());
        videoAgent = std::make_unique<sim::VideoEncoderAgent>(video());
        audioAgent = std::make_unique<sim::AudioEncoderAgent>(audio());
        ASSERT_TRUE(videoAgent->bind(int32_t(videoEncoder->AgentInstanceID())));
        ASSERT_TRUE(audioAgent->bind(int32_t(audioEncoder->GetInstanceID())));
    }

    // The DSPs' side of the recording, on board time: once the recording
    // starts, the pictures are captured one frame apart from `lead` ms on,
    // each with the audio captured before it; the agents code what they
    // capture while their encoder runs. A held video agent drops what it
    // captures and resumes at the next picture that opens a GOP. After the
    // last picture `sent` is set, and the agents end their streams when the
    // system stops them.
    void Pump(const Case& c, const MadeStreams& s, long lead = 0)
    {
        auto calls = [&](uint32_t procedure) { return audio().calls_of(201, procedure).size(); };
        const int64_t giveUp = Stc() + 90 * 90000;
        // Until the system's call or a retry lands, the "Record_Flow" thread
        // is woken to drain the rings.
        auto retry = [&](auto send) {
            while (!send() && Stc() < giveUp) {
                flow->WakeUp();
                osal_Sleep(5);
            }
        };
        while (videoAgent->pump().empty() && Stc() < giveUp)
            osal_Sleep(5);
        const size_t audioStarts = calls(53);
        const uint64_t base = videoAgent->start_time();
        const uint64_t capture = base + uint64_t(lead) * 90;
        const uint32_t step = s.frameTicks;
        audioAgent->set_pts(base + step - 5000, s.audioTicks);
        retry([&] { return audioAgent->general_info(5, uint32_t(c.streams.audioKbps) * 1000, 48000, 0).has_value(); });
        size_t a = 0;
        auto audioCaptured = [&](size_t k) { return capture + step - 5000 + uint64_t(k) * s.audioTicks; };
        auto sendAudio = [&] {
            // Paused from the pause call until the start that resumes it.
            if (calls(54) > calls(53) - audioStarts)
                return;
            retry([&] { return audioAgent->frame(s.audio[a]).has_value(); });
            sentAudio.push_back(a);
        };
        uint32_t gopBase = 0, dropped = 0;
        bool resuming = false;
        for (size_t k = 0; k < s.pictures.size(); ++k) {
            const CodedPicture& p = s.pictures[k];
            const uint64_t captured = capture + uint64_t(k) * step;
            const int64_t left = int64_t(captured) - Stc();
            if (left > 0)
                osal_Sleep(long(left / 90));
            for (; a < s.audio.size() && audioCaptured(a) <= captured; ++a)
                sendAudio();
            videoAgent->pump();
            if (p.opensGop) {
                gopBase = uint32_t(k);
                resuming = false;
            }
            sim::VideoEncoderAgent::Picture pic;
            pic.data = p.bytes;
            pic.type = p.type;
            pic.opensVobu = p.opensGop;
            pic.display = gopBase + p.temporalReference - dropped;
            bool taken = false;
            retry([&] {
                taken = !resuming && !videoAgent->held() && videoAgent->picture(pic).has_value();
                return taken || resuming || videoAgent->held();
            });
            capturedPictures = k + 1;
            if (taken) {
                sentPictures.push_back(k);
            } else {
                resuming = true;
                ++dropped;
            }
        }
        // The audio of the last pictures' display.
        for (; a < s.audio.size() && audioCaptured(a) < capture + uint64_t(s.pictures.size() + 1) * step; ++a)
            sendAudio();
        const size_t stops = calls(55);
        sent = true;
        bool videoEnded = false, audioEnded = false;
        while ((!videoEnded || !audioEnded) && Stc() < giveUp) {
            if (!videoAgent->pump().empty())
                videoEnded = true;
            if (!audioEnded && calls(55) > stops) {
                retry([&] { return audioAgent->end_of_stream().has_value(); });
                audioEnded = true;
            }
            osal_Sleep(10);
        }
    }

    VrAuthoringStandIn authoring;
    std::unique_ptr<CRecordFlowManager> flow;
    std::unique_ptr<CAudioInputFilter> audioIn;
    std::unique_ptr<CAudioEncoderFilter> audioEncoder;
    std::unique_ptr<CVideoEncoderFilter> videoEncoder;
    std::unique_ptr<CDVDProgMuxFilter> mux;
    std::unique_ptr<sim::VideoEncoderAgent> videoAgent;
    std::unique_ptr<sim::AudioEncoderAgent> audioAgent;
    std::atomic<bool> sent{false};
    std::atomic<size_t> capturedPictures{0};
    std::vector<size_t> sentPictures, sentAudio;  // input indices
};

struct Packet {
    std::string type;
    long long pts = -1, dts = -1;
};

std::vector<Packet> ProbePackets(const std::string& file)
{
    std::vector<Packet> out;
    std::istringstream in(Probe("ffprobe -v error -show_entries packet=codec_type,pts,dts -of csv=p=0 '" + file + "'"));
    std::string line;
    while (std::getline(in, line)) {
        Packet p;
        std::istringstream fields(line);
        std::string pts, dts;
        std::getline(fields, p.type, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        p.pts = pts.empty() || pts == "N/A" ? -1 : std::stoll(pts);
        p.dts = dts.empty() || dts == "N/A" ? -1 : std::stoll(dts);
        out.push_back(p);
    }
    return out;
}

TEST_P(RecordFlowEndToEndTest, ARecordingFromTheEncoderAgentsIsAProgramStreamToolsRead)
{
    const Case& c = GetParam();
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    Printed([&] { Build(c); });
    ASSERT_FALSE(HasFatalFailure());
    {
        sim::VideoEncoderAgent::GeneralInfo g;
        g.tvSystem = c.tvSystem;
        g.N = s->gopN;
        videoAgent->set_general_info(g);
        videoAgent->set_picture_duration(s->frameTicks);
    }
    HRESULT stopped = E_FAIL;
    const std::string printed = Printed([&] {
        flow->Run();
        ASSERT_EQ(flow->StartEncode(), S_OK);
        std::thread dsp([&] { Pump(c, *s); });
        while (!sent.load())
            osal_Sleep(20);
        stopped = flow->StopEncode(false);
        dsp.join();
    });
    EXPECT_EQ(stopped, S_OK) << printed;
    EXPECT_EQ(authoring.info.stops.load(), 1);
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);

    const std::string out = ScratchDir() + "/flow_" + c.name + ".vob";
    WriteFile(out, authoring.data.stream);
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
    const long long inputTicks = (long long)(s->pictures.size()) * s->frameTicks;
    EXPECT_LE(std::llabs(maxPts + s->frameTicks - minPts - inputTicks), (long long)(s->frameTicks));

    const std::string video = ScratchDir() + "/flow_" + c.name + ".m2v";
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:v -c copy -f mpeg2video '" + video + "'").c_str()), 0);
    EXPECT_TRUE(ReadFile(video) == ReadFile(s->videoFile));

    // The audio is a run of whole input frames.
    const std::string audioFile = ScratchDir() + "/flow_" + c.name + "." + c.format;
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:a -c copy -f " + c.format + " '" + audioFile + "'")
                         .c_str()),
              0);
    std::vector<Bytes> frames = SplitAudioFrames(ReadFile(audioFile), c.streams.audioType);
    ASSERT_FALSE(frames.empty());
    auto first = std::find(s->audio.begin(), s->audio.end(), frames[0]);
    ASSERT_NE(first, s->audio.end());
    ASSERT_LE(frames.size(), size_t(s->audio.end() - first));
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), first));
}

// A pause 0.7 s into the pictures (9.2 s after the start), resumed after
// the least spacing of 2 s, on a stream without B pictures: the pictures
// from the next GOP of the pause on to the GOP after the resume and the
// audio captured while paused are missing; the time stamps run on.
using RecordFlowPauseEndToEndTest = RecordFlowEndToEndTest;

TEST_F(RecordFlowPauseEndToEndTest, APausedRecordingKeepsItsTimeStampsContinuousAcrossTheSplice)
{
    const Case c = {"pause_ac3_480", {"720x480", 4.0, 21, 384, 0}, 24, 0, "ac3", "ac3"};
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    Printed([&] { Build(c); });
    ASSERT_FALSE(HasFatalFailure());
    sim::VideoEncoderAgent::GeneralInfo g;
    g.N = s->gopN;
    videoAgent->set_general_info(g);
    videoAgent->set_picture_duration(s->frameTicks);
    HRESULT paused = E_FAIL, resumed = E_FAIL, stopped = E_FAIL;
    const std::string printed = Printed([&] {
        flow->Run();
        ASSERT_EQ(flow->StartEncode(), S_OK);
        // Every sleep moves the board clock on: the application's thread
        // watches the DSPs' thread pace it.
        auto until = [&](auto pred) {
            while (!pred() && !sent.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        std::thread dsp([&] { Pump(c, *s, 8500); });
        until([&] { return capturedPictures.load() >= 21; });
        paused = flow->PauseEncode();
        const int64_t pausedAt = Stc();
        until([&] { return Stc() >= pausedAt + 2100 * 90; });
        resumed = flow->ResumeEncode();
        while (!sent.load())
            osal_Sleep(20);
        stopped = flow->StopEncode(false);
        dsp.join();
    });
    EXPECT_EQ(paused, S_OK);
    EXPECT_EQ(resumed, S_OK);
    EXPECT_EQ(stopped, S_OK) << printed;
    EXPECT_EQ(printed.find(" msec.."), std::string::npos) << "no command waited for its spacing";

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

    // The video copied out is the pictures coded, byte for byte.
    Bytes coded;
    for (size_t k : sentPictures)
        coded.insert(coded.end(), s->pictures[k].bytes.begin(), s->pictures[k].bytes.end());
    const std::string video = ScratchDir() + "/flow_" + c.name + ".m2v";
    ASSERT_EQ(system(("ffmpeg -v error -y -i '" + out + "' -map 0:v -c copy -f mpeg2video '" + video + "'").c_str()), 0);
    EXPECT_TRUE(ReadFile(video) == coded);

    // The audio coded misses one run of input frames: those captured while
    // paused; what is copied out is a run of what was coded.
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
    std::vector<Bytes> frames = SplitAudioFrames(ReadFile(audioFile), c.streams.audioType);
    ASSERT_FALSE(frames.empty());
    auto first = std::search(codedAudio.begin(), codedAudio.end(), frames.begin(), frames.end());
    EXPECT_NE(first, codedAudio.end());
}

const Case kCases[] = {
    {"ac3_480", {"720x480", 2.0, 21, 384}, 24, 0, "ac3", "ac3"},
    {"mp2_576", {"720x576", 2.0, 17, 192}, 10, 1, "mp2", "mp2"},
};

INSTANTIATE_TEST_SUITE_P(Streams, RecordFlowEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
