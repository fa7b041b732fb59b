// A recording through the record flow manager on a simulated board: the
// five filters connected as a recording connects them, with a test's own
// authoring end, and the DSPs' side: the simulated encoder agents, pumped by
// a thread on board time, play ffmpeg-made streams into the encoders' rings
// while the "Record_Flow" thread drains them into the DVD program muxer.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "mux_driver.h"
#include "platform/osal.h"
#include "platform/pli.h"
#include "recording/CRecordFlowManager.h"
#include "recording/audio_input_filter.h"
#include "sim/board/board.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/dsp/video_encoder_agent.h"
#include "tests/common/eventually.h"

namespace recording_test {


inline int64_t Stc() { return int64_t(pli_getSTC()); }

inline HRESULT AddNamed(CRecordFlowManager& flow, IBaseFilter& filter, const std::string& name)
{
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    return flow.AddFilter(&filter, copy.data());
}

struct Case {
    const char* name;
    StreamParams streams;
    AUDIO_MODULE_TYPE encoder;  // 24 AC-3, 10 MP2
    uint8_t tvSystem;           // of the video agent: 0 525 lines, 1 625 lines
    const char* codec;          // as ffprobe names the audio
    const char* format;         // for copying the audio out
};

// The flow, its filters and the agents; a test gives the authoring end
// (the filter and its data and info input pins) and gets every sample back
// before the filters go.
class RecordFlowRig : public RpcTest {
protected:
    static constexpr unsigned kStopWaitSliceMs = 1000;
    static constexpr int kPumpGiveUpSeconds = 120;

    void SetUp() override
    {
        RpcTest::SetUp();
        ASSERT_TRUE(HaveFfmpeg());
    }
    void TearDown() override
    {
        if (flow != nullptr) {
            Printed([&] {
                flow->Stop();
                ReleaseAuthoring();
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
                DropAuthoring();
                md_close();  // the next board reset clears the engine's registers
            });
        }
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
        ASSERT_EQ(mux->DataOutPin()->Connect(AuthoringData(), &d), S_OK);
        ASSERT_EQ(mux->InfoOutPin()->Connect(AuthoringInfo(), &i), S_OK);
        ConnectedAuthoring();
        ASSERT_FALSE(HasFatalFailure());
        AddNamed(*flow, *audioIn, "Audio In Filter");
        AddNamed(*flow, *audioEncoder, "Audio Encoder File read");
        AddNamed(*flow, *videoEncoder, "Video Encoder File read");
        AddNamed(*flow, *mux, "DVD Program Muxer");
        AddNamed(*flow, Authoring(), "VR Authoring");
        InFlow();
        ASSERT_EQ(flow->Muxer(), mux.get());
        ASSERT_EQ(flow->Authoring(), &Authoring());
        ASSERT_EQ(flow->AudioIn(), audioIn.get());
        videoAgent = std::make_unique<sim::VideoEncoderAgent>(video());
        audioAgent = std::make_unique<sim::AudioEncoderAgent>(audio());
        ASSERT_TRUE(videoAgent->bind(int32_t(videoEncoder->AgentInstanceID())));
        ASSERT_TRUE(audioAgent->bind(int32_t(audioEncoder->GetInstanceID())));
    }

    // Where the DSPs' side stops for the application, set before the pump
    // starts: before it captures one of these pictures (and the audio
    // captured with it) the pump waits in host time, moving no clock, until
    // the application lets it go on. Board time runs ahead of a loaded host
    // (every sleep of every thread moves it at once), so a command given
    // while the pump runs would land wherever the host's speed puts it;
    // given while the pump holds, it lands between the same two pictures.
    void HoldBefore(std::vector<size_t> pictures) { holds_ = std::move(pictures); }

    // The application's side: waits until the pump holds before `picture`;
    // false when the pump ended or gave up instead.
    bool AwaitHold(size_t picture)
    {
        std::unique_lock<std::mutex> lock(gate_);
        gateMoved_.wait_until(lock, GiveUp(), [&] { return heldAt_ == picture || pumpDone_; });
        return heldAt_ == picture;
    }
    // Lets the holding pump go on.
    void Release()
    {
        std::lock_guard<std::mutex> lock(gate_);
        heldAt_ = kNotHeld;
        gateMoved_.notify_all();
    }

    // The board's 90 kHz count at which the video agent plays the start
    // (its stamps count from there): the pump moves the clock on to it, in
    // 33 bits, right before, so no other thread's sleeps come between.
    void StartAgentsAt(uint64_t stc) { agentsStartAt_ = stc; }

    // The application's end of a recording: once the DSPs' side has sent
    // everything, the encoding stops. What StopEncode answered.
    HRESULT StopOnceSent()
    {
        {
            std::unique_lock<std::mutex> lock(gate_);
            gateMoved_.wait_until(lock, GiveUp(), [&] { return sent.load() || pumpDone_; });
        }
        // The stop waits for the last data in board time, while the
        // filters drain it in real time: here the wait may cost real
        // time, so a loaded host does not run out the board's.
        sim::Board::get().clock().set_wait_slice_ms(kStopWaitSliceMs);
        const HRESULT stopped = flow->StopEncode(false);
        sim::Board::get().clock().set_wait_slice_ms(50);
        return stopped;
    }

    // The DSPs' side of the recording, on board time: once the recording
    // starts, the pictures are captured one frame apart from `lead` ms on,
    // each with the audio captured before it; the agents code what they
    // capture while their encoder runs, and drop it while paused (a held
    // video agent resumes at the next picture that opens a GOP), the time
    // running on. After the last picture `sent` is set, and the agents end
    // their streams when the system stops them.
    void Pump(const Case& c, const MadeStreams& s, long lead = 0)
    {
        struct Done {
            RecordFlowRig& rig;
            ~Done() { rig.Signal([&] { rig.pumpDone_ = true; }); }
        } done{*this};
        auto calls = [&](uint32_t procedure) { return audio().calls_of(201, procedure).size(); };
        // Board time runs ahead of a loaded host (a wait nobody ends costs
        // little real time), so the rig gives up in real time: each wait
        // below polls its step (which may sleep in board time) through
        // Eventually, up to what is left of the pump's limit, and fails the
        // test when the limit passes.
        const auto giveUp = GiveUp();
        auto until = [&](const char* what, auto step) {
            using std::chrono::milliseconds;
            const auto left = std::chrono::duration_cast<milliseconds>(giveUp - std::chrono::steady_clock::now());
            if (!Eventually(step, std::max(left, milliseconds(0))))
                ADD_FAILURE() << "the DSPs' side gave up waiting for " << what;
        };
        // Until the system's call or a retry lands, the "Record_Flow" thread
        // is woken to drain the rings.
        auto retry = [&](const char* what, auto send) {
            until(what, [&] {
                if (send())
                    return true;
                flow->WakeUp();
                osal_Sleep(5);
                return false;
            });
        };
        if (agentsStartAt_.has_value())
            sim::Board::get().clock().advance_ns(mpeg_time(*agentsStartAt_ - uint64_t(Stc())) * 100000 / 9);
        until("the video encoder's start", [&] {
            if (!videoAgent->pump().empty())
                return true;
            osal_Sleep(5);
            return false;
        });
        const size_t audioStarts = calls(53);
        const uint64_t base = videoAgent->start_time();
        const uint64_t capture = base + uint64_t(lead) * 90;
        const uint32_t step = s.frameTicks;
        audioAgent->set_pts(base + step - 5000, s.audioTicks);
        retry("room for the audio information",
              [&] { return audioAgent->general_info(5, uint32_t(c.streams.audioKbps) * 1000, 48000, 0).has_value(); });
        size_t a = 0;
        auto audioCaptured = [&](size_t k) { return capture + step - 5000 + uint64_t(k) * s.audioTicks; };
        auto sendAudio = [&] {
            // Paused from the pause call until the start that resumes it.
            if (calls(54) > calls(53) - audioStarts) {
                audioAgent->drop_frame();
                return;
            }
            retry("room for an audio frame", [&] { return audioAgent->frame(s.audio[a]).has_value(); });
            sentAudio.push_back(a);
        };
        uint32_t gopBase = 0;
        for (size_t k = 0; k < s.pictures.size(); ++k) {
            const CodedPicture& p = s.pictures[k];
            if (std::find(holds_.begin(), holds_.end(), k) != holds_.end()) {
                std::unique_lock<std::mutex> lock(gate_);
                heldAt_ = k;
                gateMoved_.notify_all();
                gateMoved_.wait_until(lock, giveUp, [&] { return heldAt_ != k; });
            }
            const uint64_t captured = capture + uint64_t(k) * step;
            const int64_t left = int64_t(captured) - Stc();
            if (left > 0)
                osal_Sleep(long(left / 90));
            for (; a < s.audio.size() && audioCaptured(a) <= captured; ++a)
                sendAudio();
            videoAgent->pump();
            if (p.opensGop)
                gopBase = uint32_t(k);
            sim::VideoEncoderAgent::Picture pic;
            pic.data = p.bytes;
            pic.type = p.type;
            pic.opensVobu = p.opensGop;
            pic.display = gopBase + p.temporalReference;
            // Until the agent codes or drops it (its frame passes).
            const uint32_t frames = videoAgent->frames(), coded = videoAgent->next_picture_number();
            retry("a picture coded or dropped", [&] {
                videoAgent->picture(pic);
                return videoAgent->frames() != frames;
            });
            if (videoAgent->next_picture_number() != coded)
                sentPictures.push_back(k);
        }
        // The audio of the last pictures' display.
        for (; a < s.audio.size() && audioCaptured(a) < capture + uint64_t(s.pictures.size() + 1) * step; ++a)
            sendAudio();
        const size_t stops = calls(55);
        Signal([&] { sent = true; });
        bool videoEnded = false, audioEnded = false;
        until("the encoders' stop", [&] {
            if (!videoAgent->pump().empty())
                videoEnded = true;
            if (!audioEnded && calls(55) > stops) {
                retry("room for the audio stream's end", [&] { return audioAgent->end_of_stream().has_value(); });
                audioEnded = true;
            }
            osal_Sleep(10);
            return videoEnded && audioEnded;
        });
    }

    // Records the whole of `s`: the flow runs, the encoding starts, the DSPs'
    // side plays the streams and the encoding stops once all is sent. What
    // StopEncode answered; `printed` gets the console.
    HRESULT RecordAll(const Case& c, const MadeStreams& s, std::string* printed)
    {
        {
            sim::VideoEncoderAgent::GeneralInfo g;
            g.tvSystem = c.tvSystem;
            g.N = s.gopN;
            videoAgent->set_general_info(g);
            videoAgent->set_picture_duration(s.frameTicks);
        }
        HRESULT stopped = E_FAIL;
        *printed = Printed([&] {
            flow->Run();
            ASSERT_EQ(flow->StartEncode(), S_OK);
            std::thread dsp([&] { Pump(c, s); });
            stopped = StopOnceSent();
            dsp.join();
        });
        return stopped;
    }

    // The authoring end.
    virtual IBaseFilter& Authoring() = 0;
    virtual IPin* AuthoringData() = 0;
    virtual IPin* AuthoringInfo() = 0;
    virtual void ConnectedAuthoring() {}  // after both pins connected
    virtual void InFlow() {}              // after the filter joined the flow
    virtual void ReleaseAuthoring() {}    // the flow stopped: give samples back
    virtual void DropAuthoring() {}       // the other filters are gone

    std::unique_ptr<CRecordFlowManager> flow;
    std::unique_ptr<CAudioInputFilter> audioIn;
    std::unique_ptr<CAudioEncoderFilter> audioEncoder;
    std::unique_ptr<CVideoEncoderFilter> videoEncoder;
    std::unique_ptr<CDVDProgMuxFilter> mux;
    std::unique_ptr<sim::VideoEncoderAgent> videoAgent;
    std::unique_ptr<sim::AudioEncoderAgent> audioAgent;
    std::atomic<bool> sent{false};
    std::vector<size_t> sentPictures, sentAudio;  // input indices

private:
    static constexpr size_t kNotHeld = ~size_t(0);

    static std::chrono::steady_clock::time_point GiveUp()
    {
        return std::chrono::steady_clock::now() + std::chrono::seconds(kPumpGiveUpSeconds);
    }
    // Changes what the application's side waits on, and wakes it.
    template <typename F>
    void Signal(F change)
    {
        std::lock_guard<std::mutex> lock(gate_);
        change();
        gateMoved_.notify_all();
    }

    std::vector<size_t> holds_;
    std::optional<uint64_t> agentsStartAt_;
    std::mutex gate_;
    std::condition_variable gateMoved_;
    size_t heldAt_ = kNotHeld;
    bool pumpDone_ = false;
};

}  // namespace recording_test
