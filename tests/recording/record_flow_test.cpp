// The record flow manager against the simulated DSPs: roles by name and the
// recording clock, the commands' spacings on the board clock, the recording
// events, the chapter period, the debug commands, and the "Record_Flow"
// thread's automatic and emergency pauses.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../rpc/rpc_fixture.h"
#include "dvdvr/CVRAuthoring.h"
#include "platform/pli.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/CDVDProgMux.h"
#include "recording/CRecordFlowManager.h"
#include "recording/CVideoEncoderFilter.h"
#include "recording/audio_input_filter.h"
#include "mux_driver.h"
#include "platform/addr32.h"
#include "recording_fixture.h"
#include "sim/dsp/audio_encoder_agent.h"
#include "sim/dsp/video_encoder_agent.h"

namespace record_flow_test {

using namespace filters_test;

namespace {

using Words = std::vector<uint32_t>;

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

int64_t Stc() { return int64_t(pli_getSTC()); }

// A filter that takes every state at once.
template <class Base>
class Settled : public Base {
public:
    HRESULT Stop() override { return Take(FILTER_STOPPED); }
    HRESULT Pause(FILTER_STATE) override { return Take(FILTER_PAUSED); }
    HRESULT Run() override { return Take(FILTER_RUNNING); }

private:
    HRESULT Take(FILTER_STATE state)
    {
        this->m_targetState = state;
        this->m_state = state;
        return S_OK;
    }
};

// A muxer whose output space and idleness the test sets. Space comes back
// from the system time `spaceFrom` on (-1: never) unless `space` is set.
class StubMux : public Settled<CBaseMuxFilter> {
public:
    void ProcessMux() override
    {
        ++steps;
        // The step that writes the last data of a stopped recording.
        if (stepsToStop.load() > 0 && --stepsToStop == 0)
            m_pFlowManager->Notify(FE_RECORD_STOP, 0, nullptr);
    }
    int IsMuxIdle() override { return idle.load() ? 1 : 0; }
    HRESULT CheckOutputSpace(int n) override
    {
        ++spaceChecks;
        lastSamples = n;
        const int64_t from = spaceFrom.load();
        return space.load() || (from >= 0 && Stc() >= from) ? S_OK : S_FALSE;
    }
    std::atomic<bool> space{true};
    std::atomic<int64_t> spaceFrom{-1};
    std::atomic<bool> idle{true};
    std::atomic<int> steps{0};
    std::atomic<int> spaceChecks{0};
    std::atomic<int> lastSamples{0};
    std::atomic<int> stepsToStop{0};  // 0: the muxer never raises FE_RECORD_STOP
};

// The authoring filter's start state, its flags readable.
class StubAuthoring : public Settled<CVRAuthoring> {
public:
    bool Dropped() const { return m_bDropAllData; }
    unsigned Chapter() const { return m_chapterPeriod; }
};

// A record flow that keeps the board time of every event raised on it.
class TimedFlow : public CRecordFlowManager {
public:
    explicit TimedFlow(int passThrough = 0) : CRecordFlowManager(true, passThrough) {}
    HRESULT Notify(long code, long size, long* data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_raised.push_back({code, Stc()});
        }
        return CRecordFlowManager::Notify(code, size, data);
    }
    struct Raised {
        long code;
        int64_t at;
    };
    std::vector<Raised> RaisedOf(long code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Raised> out;
        for (const Raised& r : m_raised)
            if (r.code == code)
                out.push_back(r);
        return out;
    }
    HRESULT Add(IBaseFilter& filter, const std::string& name)
    {
        std::vector<char> copy(name.begin(), name.end());
        copy.push_back('\0');
        return AddFilter(&filter, copy.data());
    }
    HRESULT Debug(const std::string& text)
    {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back('\0');
        return ProcessDebugCommand(copy.data());
    }
    // The application's events, in order, up to `last`, which the test has
    // raised. Internal events reach the application through the event
    // thread, which a loaded host may not run for a while: a timed wait on
    // virtual time would run out after its real slice and jump the board
    // clock, so the wait polls in real time (at most 5 s) and leaves the
    // board clock alone.
    std::vector<long> Events(long last)
    {
        std::vector<long> out;
        Eventually([&] {
            for (;;) {
                EVId id = 0;
                long code = 0, size = 0;
                long* params = nullptr;
                if (GetEvent(&id, &code, &size, &params, 0) != S_OK)
                    return false;
                FreeEventParams(id);
                out.push_back(code);
                if (code == last)
                    return true;
            }
        });
        return out;
    }
    void Raise(long code, long value)
    {
        Notify(code, 1, &value);
    }
    void Raise(long code) { Notify(code, 0, nullptr); }

private:
    std::mutex m_mutex;
    std::vector<Raised> m_raised;
};

class RecordFlowTest : public RpcTest {
protected:
    void TearDown() override
    {
        if (flow != nullptr) {
            Printed([&] {
                flow->Stop();
                flow.reset();
            });
        }
        // Once no flow thread waits on the board clock.
        if (sliceChanged)
            BoardClock().set_wait_slice_ms(50);
        Printed([&] {
            audioEncoder.reset();
            videoEncoder.reset();
            audioIn.reset();
        });
        RpcTest::TearDown();
    }
    void MakeFlow() { flow = std::make_unique<TimedFlow>(); }
    void AddAudioEncoder()
    {
        Printed([&] { audioEncoder = std::make_unique<CAudioEncoderFilter>(24); });
        ASSERT_NE(audioEncoder->GetInstanceID(), -1);
        Printed([&] { flow->Add(*audioEncoder, "Audio Encoder File read"); });
    }
    // An audio-only recording running with its "Record_Flow" thread.
    void StartAudioOnly()
    {
        MakeFlow();
        AddAudioEncoder();
        flow->Add(mux, "WAV Muxer");
        flow->Add(authoring, "VR Authoring");
        Printed([&] {
            flow->Run();
            ASSERT_EQ(flow->StartEncode(), S_OK);
        });
    }
    // Until `pred` holds, waking the monitor thread meanwhile.
    template <class Pred>
    bool Monitor(Pred pred)
    {
        return Eventually([&] {
            flow->WakeUp();
            return pred();
        });
    }
    // Until the monitor thread has made `passes` more passes.
    bool Passes(int passes)
    {
        const int target = mux.spaceChecks.load() + mux.steps.load() + passes;
        return Monitor([&] { return mux.spaceChecks.load() + mux.steps.load() >= target; });
    }
    std::vector<Words> AudioCalls(uint32_t procedure) { return recording_test::AgentCalls(audio(), 201, procedure); }
    std::vector<Words> VideoCalls(uint32_t procedure) { return recording_test::AgentCalls(video(), 100, procedure); }
    size_t VideoCallCount()
    {
        size_t n = 0;
        for (const auto& e : video().log())
            n += e.toDsp ? 1 : 0;
        return n;
    }
    uint32_t RecordClockAddress()
    {
        long physical = 0;
        flow->RecordClock()->GetClockRecord(&physical, nullptr, nullptr);
        return uint32_t(physical);
    }
    std::pair<long, long> PauseWords()
    {
        long w0 = -1, w1 = -1;
        flow->RecordClock()->GetPauseFlags(&w0, &w1);
        return {w0, w1};
    }

    // Timed waits nobody ends cost 5 ms of real time (set before any flow).
    void ShortWaits()
    {
        BoardClock().set_wait_slice_ms(5);
        sliceChanged = true;
    }
    // Timed waits nobody ends take their board time in real time, up to 1 s
    // (set before any flow): the flow's polling threads then move the board
    // clock once per poll of real time, not many times while a loaded host
    // holds the test between its reading of the clock and the command's.
    void RealTimePolls()
    {
        BoardClock().set_wait_slice_ms(1000);
        sliceChanged = true;
    }

    bool sliceChanged = false;
    StubMux mux;
    StubAuthoring authoring;
    std::unique_ptr<TimedFlow> flow;
    std::unique_ptr<CAudioEncoderFilter> audioEncoder;
    std::unique_ptr<CVideoEncoderFilter> videoEncoder;
    std::unique_ptr<CAudioInputFilter> audioIn;
};

// ---- roles ----------------------------------------------------------------------------------

using RecordFlowRolesTest = RecordFlowTest;

TEST_F(RecordFlowRolesTest, TheRecordingFiltersGetTheirRolesAndTheEncodersTheRecordingClock)
{
    MakeFlow();
    Printed([&] {
        audioEncoder = std::make_unique<CAudioEncoderFilter>(24);
        videoEncoder = std::make_unique<CVideoEncoderFilter>(false, 0, 1);
        audioIn = std::make_unique<CAudioInputFilter>();
        flow->Add(*audioIn, "Audio In Filter");
        flow->Add(*audioEncoder, "Audio Encoder File read");
        flow->Add(*videoEncoder, "Video Encoder File read");
        flow->Add(mux, "DVD Program Muxer");
        flow->Add(authoring, "VR Authoring");
    });
    EXPECT_EQ(flow->AudioIn(), audioIn.get());
    EXPECT_EQ(flow->AudioEncoder(), audioEncoder.get());
    EXPECT_EQ(flow->VideoEncoder(), videoEncoder.get());
    EXPECT_EQ(flow->Muxer(), &mux);
    EXPECT_EQ(flow->MuxerKind(), CRecordFlowManager::kMuxerDVD);
    EXPECT_EQ(flow->Authoring(), &authoring);
    EXPECT_EQ(flow->AuthoringKind(), CRecordFlowManager::kAuthoringVR);

    // The audio agents get {instance, 0, clock record}, the video agent
    // {instance, clock record}.
    const uint32_t clock = RecordClockAddress();
    auto audioClocks = AudioCalls(9);
    auto has = [&](uint32_t id) {
        for (const Words& w : audioClocks)
            if (w == Words{id, 0, clock})
                return true;
        return false;
    };
    EXPECT_TRUE(has(uint32_t(audioIn->GetInstanceID())));
    EXPECT_TRUE(has(uint32_t(audioEncoder->GetInstanceID())));
    ASSERT_FALSE(VideoCalls(90).empty());
    EXPECT_EQ(VideoCalls(90).back(), (Words{uint32_t(videoEncoder->AgentInstanceID()), clock}));

    // Removing a filter gives its role back.
    flow->RemoveFilter(&mux);
    EXPECT_EQ(flow->Muxer(), nullptr);
    EXPECT_EQ(flow->MuxerKind(), CRecordFlowManager::kMuxerNone);
    flow->RemoveFilter(&authoring);
    EXPECT_EQ(flow->AuthoringKind(), CRecordFlowManager::kAuthoringNone);
    Printed([&] { flow->RemoveFilter(videoEncoder.get()); });
    EXPECT_EQ(flow->VideoEncoder(), nullptr);
}

TEST_F(RecordFlowRolesTest, NamesCountByTheirExactLetters)
{
    struct Case {
        const char* name;
        int muxerKind;
        bool authoring;
        bool pseudoAudioOut;
    };
    const Case cases[] = {
        {"dvd program muxer", CRecordFlowManager::kMuxerNone, false, false},
        {"DVD Program Muxer ", CRecordFlowManager::kMuxerNone, false, false},
        {"WAV Muxer", CRecordFlowManager::kMuxerAudioOnly, false, false},
        {"MP3 Muxer", CRecordFlowManager::kMuxerAudioOnly, false, false},
        {"vr authoring", CRecordFlowManager::kMuxerNone, false, false},
        {"Pseudo Audio Out Filter", CRecordFlowManager::kMuxerNone, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedFlow one;
        StubMux filter;
        one.Add(filter, c.name);
        EXPECT_EQ(one.MuxerKind(), c.muxerKind);
        EXPECT_EQ(one.Muxer(), c.muxerKind == CRecordFlowManager::kMuxerNone ? nullptr : &filter);
        EXPECT_EQ(one.Authoring() != nullptr, c.authoring);
        EXPECT_EQ(one.PseudoAudioOut() != nullptr, c.pseudoAudioOut);
        EXPECT_EQ(one.VideoEncoder(), nullptr);
        EXPECT_EQ(one.AudioEncoder(), nullptr);
        one.RemoveFilter(&filter);
    }
}

// ---- spacings -------------------------------------------------------------------------------

using RecordFlowSpacingTest = RecordFlowTest;

TEST_F(RecordFlowSpacingTest, CommandsKeepTheirSpacingsOnTheBoardClock)
{
    enum Command { kPause, kResume, kStopLoose, kStopStrict };
    struct Case {
        const char* what;
        long startToPauseMs;   // -1: no pause before the command
        long pauseToResumeMs;  // -1: no resume before the command
        long beforeCommandMs;  // after the last step
        Command command;
        long spacingMs;        // the wait the rule adds
        long ownSleepMs;       // what the command sleeps itself
    };
    const Case cases[] = {
        {"pause 4 s after start", -1, -1, 4000, kPause, 5000, 0},
        {"pause 10 s after start", -1, -1, 10000, kPause, 0, 0},
        {"pause 20 s after start, 1 s after resume", 10000, 2000, 1000, kPause, 2000, 0},
        {"resume 0.5 s after pause", 10000, -1, 500, kResume, 1500, 100},
        {"resume 3 s after pause", 10000, -1, 3000, kResume, 0, 100},
        {"stop(false) 1 s after start", -1, -1, 1000, kStopLoose, 0, 500},
        {"stop(true) 1 s after start", -1, -1, 1000, kStopStrict, 2000, 500},
        {"stop(true) 5 s after start", -1, -1, 5000, kStopStrict, 0, 500},
    };
    RealTimePolls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFlow();
        int64_t before = 0, after = 0;
        HRESULT hr = E_FAIL;
        const std::string printed = Printed([&] {
            ASSERT_EQ(flow->StartEncode(), S_OK);
            if (c.startToPauseMs >= 0) {
                osal_Sleep(c.startToPauseMs);
                ASSERT_EQ(flow->PauseEncode(), S_OK);
                if (c.pauseToResumeMs >= 0) {
                    osal_Sleep(c.pauseToResumeMs);
                    ASSERT_EQ(flow->ResumeEncode(), S_OK);
                }
            }
            osal_Sleep(c.beforeCommandMs);
            if (c.command == kStopLoose || c.command == kStopStrict)
                flow->Raise(FE_RECORD_STOP);
            before = BoardNowMs();
            switch (c.command) {
            case kPause: hr = flow->PauseEncode(); break;
            case kResume: hr = flow->ResumeEncode(); break;
            case kStopLoose: hr = flow->StopEncode(false); break;
            case kStopStrict: hr = flow->StopEncode(true); break;
            }
            after = BoardNowMs();
        });
        EXPECT_EQ(hr, S_OK);
        // The flow's event thread may move the board clock on by one of its
        // 200 ms polls meanwhile.
        const long waited = long(after - before) - c.ownSleepMs;
        EXPECT_GE(waited, c.spacingMs - 250);
        EXPECT_LE(waited, c.spacingMs + 250);
        EXPECT_EQ(Count(printed, " msec..") > 0, c.spacingMs > 0) << printed;
        flow.reset();
    }
}

TEST_F(RecordFlowSpacingTest, CommandsInTheWrongStateAreRefused)
{
    MakeFlow();
    std::string printed = Printed([&] {
        EXPECT_EQ(flow->StopEncode(true), S_OK);
        EXPECT_EQ(flow->PauseEncode(), S_FALSE);
        EXPECT_EQ(flow->ResumeEncode(), S_FALSE);
    });
    // Before the first StartEncode nothing would raise FE_RECORD_STOP.
    EXPECT_EQ(Count(printed, "RecordFlow is in state RecordState_Stopped, can't issue StopEncode"), 1u);
    EXPECT_EQ(Count(printed, "<<CRecordFlowManager::StopEncode>>"), 0u);
    EXPECT_EQ(flow->GetRecordState(), RecordState_NotStarted);

    printed = Printed([&] {
        EXPECT_EQ(flow->StartEncode(), S_OK);
        EXPECT_EQ(flow->StartEncode(), S_OK);
        EXPECT_EQ(flow->ResumeEncode(), S_FALSE);
        osal_Sleep(9000);
        EXPECT_EQ(flow->PauseEncode(), S_OK);
        EXPECT_EQ(flow->StartEncode(), S_FALSE);
        EXPECT_EQ(flow->PauseEncode(), S_FALSE);
        flow->Raise(FE_RECORD_STOP);
        EXPECT_EQ(flow->StopEncode(false), S_OK);
        EXPECT_EQ(flow->StopEncode(false), S_OK);
    });
    EXPECT_EQ(Count(printed, "RecordFlow is already in recording state, can't issue StartEncode"), 1u);
    EXPECT_EQ(Count(printed, "RecordFlow is not in RecordState_Paused nor RecordState_EmergencyPaused"), 1u);
    EXPECT_EQ(Count(printed, "RecordFlow is in Paused state, can't issue StartEncode"), 1u);
    EXPECT_EQ(Count(printed, "RecordFlow is not in RecordState_Running state, can't issue PauseEncode"), 1u);
    EXPECT_EQ(Count(printed, "CRecordFlowManager StopEncode success"), 1u);
    EXPECT_EQ(Count(printed, "RecordFlow is in state RecordState_Stopped, can't issue StopEncode"), 1u);
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);
}

TEST_F(RecordFlowSpacingTest, StopWithoutRecordStopGivesUpAfterItsBoundInBoardTime)
{
    ShortWaits();
    MakeFlow();
    int64_t before = 0, after = 0;
    HRESULT hr = S_OK;
    const std::string printed = Printed([&] {
        ASSERT_EQ(flow->StartEncode(), S_OK);
        before = BoardNowMs();
        hr = flow->StopEncode(false);
        after = BoardNowMs();
    });
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_GE(after - before, CRecordFlowManager::kStopWaitMs);
    EXPECT_LE(after - before, CRecordFlowManager::kStopWaitMs + 2000);
    EXPECT_EQ(Count(printed, "no FE_RECORD_STOP within 30000 ms"), 1u) << printed;
    EXPECT_EQ(Count(printed, "StopEncode success"), 0u);
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);

    // A late FE_RECORD_STOP does not end the next recording's stop.
    flow->Raise(FE_RECORD_STOP);
    EXPECT_EQ(flow->Events(FE_RECORD_STOP), (std::vector<long>{FE_RECORD_STOP}));
    Printed([&] {
        ASSERT_EQ(flow->StartEncode(), S_OK);
        EXPECT_EQ(flow->StopEncode(false), S_FALSE);
    });
}

TEST_F(RecordFlowSpacingTest, AnAudioOnlyRecordingNeverCallsTheVideoEncoder)
{
    MakeFlow();
    AddAudioEncoder();
    Printed([&] {
        videoEncoder = std::make_unique<CVideoEncoderFilter>(false, 0, 1);
        flow->Add(*videoEncoder, "Video Encoder File read");
    });
    flow->Add(mux, "WAV Muxer");
    const size_t videoBefore = VideoCallCount();
    const std::string printed = Printed([&] {
        EXPECT_EQ(flow->StartEncode(), S_OK);
        osal_Sleep(9000);
        EXPECT_EQ(flow->PauseEncode(), S_OK);
        osal_Sleep(2000);
        EXPECT_EQ(flow->ResumeEncode(), S_OK);
        flow->Raise(FE_RECORD_STOP);
        EXPECT_EQ(flow->StopEncode(false), S_OK);
    });
    EXPECT_EQ(VideoCallCount(), videoBefore);
    // The audio encoder: start, pause, start again to resume, stop.
    EXPECT_EQ(AudioCalls(53).size(), 2u);
    EXPECT_EQ(AudioCalls(54).size(), 1u);
    EXPECT_EQ(AudioCalls(55).size(), 1u);
    EXPECT_EQ(Count(printed, "INFO: This is RealTime recording"), 1u);
}

// ---- events ---------------------------------------------------------------------------------

using RecordFlowEventsTest = RecordFlowTest;

TEST_F(RecordFlowEventsTest, RecordingEventsReachTheApplicationAsTheyShould)
{
    struct Case {
        const char* what;
        std::vector<long> raised;
        std::vector<long> seen;  // by the application
    };
    const Case cases[] = {
        {"54 then 55", {54, 55}, {53}},
        {"55 then 54", {55, 54}, {53}},
        {"55 alone", {55}, {}},
        {"54 twice", {54, 54}, {}},
        {"a second full", {5, 5}, {5}},
        {"29", {29}, {}},
        {"others pass", {7, 3}, {7, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFlow();
        for (long code : c.raised)
            flow->Raise(code);
        // The event thread handles events in order: the marker comes last.
        flow->Raise(FE_RECORD_SIGNAL);
        std::vector<long> expected = c.seen;
        expected.push_back(FE_RECORD_SIGNAL);
        EXPECT_EQ(flow->Events(FE_RECORD_SIGNAL), expected);
        flow.reset();
    }
}

TEST_F(RecordFlowEventsTest, APassThroughFlowForwardsItsEventsUnhandled)
{
    TimedFlow through(1);
    for (long code : {54L, 55L, long(FE_RECORD_NTSC), long(FE_RECORD_SIGNAL)})
        through.Raise(code);
    EXPECT_EQ(through.Events(FE_RECORD_SIGNAL), (std::vector<long>{54, 55, FE_RECORD_NTSC, FE_RECORD_SIGNAL}));
    EXPECT_EQ(through.ChapterPeriod(), 72000u);
}

TEST_F(RecordFlowEventsTest, FullPassesAgainAfterStartOrStop)
{
    MakeFlow();
    Printed([&] { ASSERT_EQ(flow->StartEncode(), S_OK); });
    flow->Raise(FE_RECORD_FULL);
    flow->Raise(FE_RECORD_FULL);
    flow->Raise(FE_RECORD_STOP);
    Printed([&] { EXPECT_EQ(flow->StopEncode(false), S_OK); });
    flow->Raise(FE_RECORD_FULL);
    Printed([&] { ASSERT_EQ(flow->StartEncode(), S_OK); });
    flow->Raise(FE_RECORD_FULL);
    flow->Raise(FE_RECORD_SIGNAL);
    EXPECT_EQ(flow->Events(FE_RECORD_SIGNAL),
              (std::vector<long>{FE_RECORD_FULL, FE_RECORD_STOP, FE_RECORD_FULL, FE_RECORD_FULL, FE_RECORD_SIGNAL}));
}

TEST_F(RecordFlowEventsTest, LineSystemEventsConvertTheChapterPeriod)
{
    MakeFlow();
    EXPECT_EQ(flow->ChapterPeriod(), 72000u);
    flow->Raise(FE_RECORD_NTSC);
    flow->Events(FE_RECORD_NTSC);
    EXPECT_EQ(flow->ChapterPeriod(), 86400u);
    EXPECT_EQ(flow->MinChapterPeriod(), 8000);
    flow->Raise(FE_RECORD_PAL);
    flow->Events(FE_RECORD_PAL);
    EXPECT_EQ(flow->ChapterPeriod(), 72000u);
    EXPECT_EQ(flow->MinChapterPeriod(), 6550);
    EXPECT_EQ(flow->TvSystem(), 1);
}

TEST_F(RecordFlowEventsTest, ChapterPeriodBelowTheMinimumIsRefusedAfterTheAuthoringGotIt)
{
    MakeFlow();
    flow->Add(authoring, "VR Authoring");
    const std::string printed = Printed([&] { EXPECT_EQ(flow->SetChapterPeriod(7000, 0), S_FALSE); });
    EXPECT_EQ(authoring.Chapter(), 233u);
    EXPECT_EQ(Count(printed, "SetChapterPeriod fail, chapter period should be bigger than 8000"), 1u);
    EXPECT_EQ(flow->ChapterPeriod(), 72000u);

    // At 625 lines without a video encoder the period and system are kept.
    EXPECT_EQ(flow->SetChapterPeriod(24000, 1), S_OK);
    EXPECT_EQ(authoring.Chapter(), 1000u);
    EXPECT_EQ(flow->ChapterPeriod(), 24000u);
    EXPECT_EQ(flow->TvSystem(), 1);
}

TEST_F(RecordFlowEventsTest, ChapterPeriodFollowsTheVideoEncodersInput)
{
    MakeFlow();
    Printed([&] {
        videoEncoder = std::make_unique<CVideoEncoderFilter>(false, 0, 1);
        flow->Add(*videoEncoder, "Video Encoder File read");
    });
    long format = -1;
    videoEncoder->GetInputStatus(nullptr, &format, nullptr);
    const bool is525 = format == 1 || format == 2 || format == 4;
    // 30000 fields of 625 lines, as the input's system counts them.
    EXPECT_EQ(flow->SetChapterPeriod(30000, 1), S_OK);
    EXPECT_EQ(flow->TvSystem(), is525 ? 0 : 1);
    EXPECT_EQ(flow->ChapterPeriod(), is525 ? 36000u : 30000u);
}

TEST_F(RecordFlowEventsTest, AutoPauseCompletedWhileStoppedIsRefused)
{
    MakeFlow();
    Printed([&] {
        ASSERT_EQ(flow->StartEncode(), S_OK);
        flow->Raise(FE_RECORD_STOP);
        ASSERT_EQ(flow->StopEncode(false), S_OK);
    });
    const std::string printed = Printed([&] { flow->Raise(FE_RECORD_AUTO_PAUSE, 1); });
    EXPECT_EQ(Count(printed, "auto-pause happened during StopEncode...."), 1u);
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);
    EXPECT_EQ(flow->EmergencyCount(), 0);
    flow->Raise(FE_RECORD_SIGNAL);
    EXPECT_EQ(flow->Events(FE_RECORD_SIGNAL), (std::vector<long>{FE_RECORD_STOP, FE_RECORD_SIGNAL}));
}

TEST_F(RecordFlowEventsTest, DebugCommandsRunTheRecordingAndLongTextIsRefused)
{
    MakeFlow();
    std::string printed = Printed([&] {
        EXPECT_EQ(flow->Debug("Flow:record"), S_OK);
        EXPECT_EQ(flow->Debug("chapter 9000"), S_OK);
        EXPECT_EQ(flow->Debug("mstyle Other"), S_FALSE);
        EXPECT_EQ(flow->Debug("flow:record"), S_FALSE);  // no filter of that name
    });
    EXPECT_EQ(flow->GetRecordState(), RecordState_Running);
    EXPECT_EQ(flow->ChapterPeriod(), 9000u);
    printed = Printed([&] {
        EXPECT_EQ(flow->Debug(std::string(300, 'L') + ":record"), S_FALSE);
        EXPECT_EQ(flow->Debug("Flow:" + std::string(300, 'x')), S_FALSE);
        EXPECT_EQ(flow->Debug("Flow:chapter " + std::string(400, '7')), S_OK);
    });
    EXPECT_EQ(Count(printed, "debug level name too long"), 1u);
    EXPECT_EQ(Count(printed, "debug command too long"), 1u);
}

TEST_F(RecordFlowEventsTest, FurtherOperationsAnswerSOkAndChangeNothing)
{
    MakeFlow();
    AddAudioEncoder();
    int major = 0, subtype = 0;
    flow->GetOutputMediaType(&major, &subtype);
    EXPECT_EQ(major, 9);
    EXPECT_EQ(subtype, 87);
    const size_t calls = audio().log().size();
    using Operation = std::function<HRESULT(CRecordFlowManager&)>;
    const Operation operations[] = {
        [](CRecordFlowManager& f) { return f.BuildMenu(); },
        [](CRecordFlowManager& f) { return f.SetMenuStyle(1); },
        [](CRecordFlowManager& f) { return f.SetMenuTitles(3); },
        [](CRecordFlowManager& f) { return f.ReservedCommand1(); },
        [](CRecordFlowManager& f) { return f.ReservedCommand2(); },
        [](CRecordFlowManager& f) { return f.ReservedCommand3(); },
        [](CRecordFlowManager& f) { return f.SetOutputMediaType(4, 85); },
    };
    for (const Operation& operation : operations) {
        EXPECT_EQ(operation(*flow), S_OK);
        EXPECT_EQ(flow->GetRecordState(), RecordState_NotStarted);
    }
    EXPECT_EQ(audio().log().size(), calls);
    flow->GetOutputMediaType(&major, &subtype);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(subtype, 85);
}

// ---- the monitor thread ---------------------------------------------------------------------

using RecordFlowMonitorTest = RecordFlowTest;

TEST_F(RecordFlowMonitorTest, TheFirmwaresPauseRequestBecomesAnAutomaticPause)
{
    StartAudioOnly();
    flow->RecordClock()->SetPauseFlags(1, 0);
    Printed([&] { ASSERT_TRUE(Monitor([&] { return flow->GetRecordState() == RecordState_EmergencyPaused; })); });
    EXPECT_EQ(flow->Events(FE_RECORD_AUTO_PAUSE), (std::vector<long>{FE_RECORD_AUTO_PAUSE}));
    EXPECT_EQ(PauseWords(), (std::pair<long, long>{1, 1}));
    EXPECT_EQ(flow->GetRecordState(), RecordState_EmergencyPaused);
    EXPECT_EQ(flow->EmergencyCount(), 1);
    EXPECT_EQ(audioEncoder->EncoderState(), 1);  // paused without a call
    EXPECT_TRUE(AudioCalls(54).empty());
}

TEST_F(RecordFlowMonitorTest, ADvdRecordingIgnoresThePauseWords)
{
    MakeFlow();
    AddAudioEncoder();
    flow->Add(mux, "DVD Program Muxer");
    Printed([&] {
        flow->Run();
        ASSERT_EQ(flow->StartEncode(), S_OK);
    });
    flow->RecordClock()->SetPauseFlags(1, 0);
    mux.space = false;
    ASSERT_TRUE(Passes(3));
    EXPECT_EQ(PauseWords(), (std::pair<long, long>{1, 0}));
    EXPECT_EQ(flow->GetRecordState(), RecordState_Running);
    EXPECT_EQ(mux.spaceChecks.load(), 0);
}

TEST_F(RecordFlowMonitorTest, NoOutputSpaceIsAnEmergencyPauseReportedReadyAfterTwoSeconds)
{
    mux.space = false;
    StartAudioOnly();
    ASSERT_TRUE(Monitor([&] { return flow->GetRecordState() == RecordState_EmergencyPaused; }));
    EXPECT_EQ(PauseWords(), (std::pair<long, long>{0, 1}));
    EXPECT_EQ(mux.lastSamples.load(), 5);
    EXPECT_EQ(flow->EmergencyCount(), 0);
    const int64_t paused = flow->PauseTime();
    ASSERT_NE(paused, 0);

    // Space comes back 1 s after the pause began: not ready before 2 s. Until
    // the checks below, the monitor thread's wait for its wake-up ends on the
    // wake-ups the test gives, not on the host time a loaded host takes to
    // give the next one: a wait run out would move the board clock 500 ms.
    sim::Clock& clock = sim::Board::get().clock();
    clock.set_wait_slice_ms(10000);
    struct RestoreSlice {
        sim::Clock& clock;
        ~RestoreSlice() { clock.set_wait_slice_ms(50); }
    } restoreSlice{clock};
    auto sleepUntil = [&](int64_t ticksAfterPause) {
        const int64_t left = paused + ticksAfterPause - Stc();
        if (left > 0)
            osal_Sleep(long(left / 90));
    };
    mux.spaceFrom = paused + 90000;
    const int steps = mux.steps.load();
    sleepUntil(108000);
    ASSERT_TRUE(Passes(3));
    EXPECT_GT(mux.steps.load(), steps);  // driven once there is space
    EXPECT_TRUE(flow->RaisedOf(FE_RECORD_OUTPUT_SPACE_AVAILABLE).empty());
    EXPECT_EQ(flow->PauseTime(), paused);

    // Later than 2 s but the muxer is busy: still not ready.
    mux.idle = false;
    sleepUntil(225000);
    ASSERT_TRUE(Passes(3));
    EXPECT_TRUE(flow->RaisedOf(FE_RECORD_OUTPUT_SPACE_AVAILABLE).empty());
    EXPECT_EQ(flow->PauseTime(), paused);

    mux.idle = true;
    // The monitor clears the pause time, then raises the event: wait for both.
    ASSERT_TRUE(Monitor([&] {
        return flow->PauseTime() == 0 && !flow->RaisedOf(FE_RECORD_OUTPUT_SPACE_AVAILABLE).empty();
    }));
    auto ready = flow->RaisedOf(FE_RECORD_OUTPUT_SPACE_AVAILABLE);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_GT(ready[0].at - paused, 180000);
    EXPECT_EQ(flow->GetRecordState(), RecordState_EmergencyPaused);
    ASSERT_TRUE(Passes(2));
    EXPECT_EQ(flow->RaisedOf(FE_RECORD_OUTPUT_SPACE_AVAILABLE).size(), 1u);
    // No automatic-pause event; the readiness event reaches the application.
    EXPECT_EQ(flow->Events(FE_RECORD_OUTPUT_SPACE_AVAILABLE), (std::vector<long>{FE_RECORD_OUTPUT_SPACE_AVAILABLE}));

    Printed([&] { EXPECT_EQ(flow->ResumeEncode(), S_OK); });
    EXPECT_EQ(flow->GetRecordState(), RecordState_Running);
    EXPECT_EQ(PauseWords(), (std::pair<long, long>{0, 0}));
}

TEST_F(RecordFlowMonitorTest, TheTenthAutomaticPauseIsADiscError)
{
    StartAudioOnly();
    std::string printed = Printed([&] {
        for (int i = 0; i < 10; ++i)
            flow->Raise(FE_RECORD_AUTO_PAUSE, 1);
    });
    EXPECT_EQ(Count(printed, "Emergency Pause/Resume cnt > 10, notify FE_RECORD_DISC_ERROR!"), 1u);
    std::vector<long> expected(10, FE_RECORD_AUTO_PAUSE);
    expected.push_back(FE_RECORD_DISC_ERROR);
    EXPECT_EQ(flow->Events(FE_RECORD_DISC_ERROR), expected);
    EXPECT_TRUE(flow->IsDiscError());

    // Ready again: no FE_RECORD_OUTPUT_SPACE_AVAILABLE after a disc error.
    printed = Printed([&] {
        osal_Sleep(2500);
        ASSERT_TRUE(Monitor([&] { return flow->PauseTime() == 0; }));
    });
    EXPECT_EQ(Count(printed, "Disc error, don't notify FE_RECORD_OUTPUT_SPACE_AVAILABLE anymore"), 1u);
    EXPECT_TRUE(flow->RaisedOf(FE_RECORD_OUTPUT_SPACE_AVAILABLE).empty());

    // The eleventh raises no second disc error; neither a later disc error
    // nor the stop of the emergency pause drops the data.
    Printed([&] { flow->Raise(FE_RECORD_AUTO_PAUSE, 1); });
    flow->Raise(FE_RECORD_DISC_ERROR);
    flow->Raise(FE_RECORD_STOP);
    osal_Sleep(2500);
    Printed([&] { EXPECT_EQ(flow->StopEncode(false), S_OK); });
    // Besides these, only the audio encoder's end of stream (event 0).
    std::vector<long> seen = flow->Events(FE_RECORD_STOP);
    seen.erase(std::remove(seen.begin(), seen.end(), FE_VIDEO_ENC_END_OF_STREAM), seen.end());
    EXPECT_EQ(seen, (std::vector<long>{FE_RECORD_AUTO_PAUSE, FE_RECORD_STOP}));
    EXPECT_FALSE(authoring.Dropped());
}

TEST_F(RecordFlowMonitorTest, ADiscErrorDropsTheDataOnce)
{
    StartAudioOnly();
    const std::string printed = Printed([&] {
        flow->Raise(FE_RECORD_DISC_ERROR);
        flow->Raise(FE_RECORD_DISC_ERROR);
    });
    EXPECT_EQ(Count(printed, "issue -VR drop all data...."), 1u);
    EXPECT_EQ(Count(printed, "DropAllData////////--- "), 1u);
    EXPECT_TRUE(authoring.Dropped());
    flow->Raise(FE_RECORD_SIGNAL);
    EXPECT_EQ(flow->Events(FE_RECORD_SIGNAL), (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_SIGNAL}));
}

TEST_F(RecordFlowMonitorTest, StoppingAnEmergencyPauseDropsTheDataAfterTwoSeconds)
{
    StartAudioOnly();
    Printed([&] { flow->Raise(FE_RECORD_AUTO_PAUSE, 1); });
    const int64_t paused = flow->PauseTime();
    osal_Sleep(500);
    flow->Raise(FE_RECORD_STOP);
    int64_t after = 0;
    const std::string printed = Printed([&] {
        EXPECT_EQ(flow->StopEncode(false), S_OK);
        after = Stc();
    });
    EXPECT_GE(after - paused, 180000 + 500 * 90);
    EXPECT_EQ(Count(printed, "StopEncode have to issue after 2 sec of AutoPause"), 1u);
    EXPECT_TRUE(authoring.Dropped());
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);
}

TEST_F(RecordFlowMonitorTest, ResumeWaitsForAnAnnouncedPauseWithoutHoldingTheCommandLock)
{
    StartAudioOnly();
    Printed([&] {
        osal_Sleep(9000);
        ASSERT_EQ(flow->PauseEncode(), S_OK);
    });
    Printed([&] { flow->Raise(FE_RECORD_AUTO_PAUSE, 0); });
    HRESULT resumed = E_FAIL;
    const std::string printed = Printed([&] {
        std::thread resume([&] { resumed = flow->ResumeEncode(); });
        // The completion takes the command lock while the resume waits.
        flow->Raise(FE_RECORD_AUTO_PAUSE, 1);
        resume.join();
    });
    EXPECT_EQ(resumed, S_OK);
    EXPECT_EQ(Count(printed, "resume from emergency pause"), 1u);
    EXPECT_EQ(flow->GetRecordState(), RecordState_Running);
    EXPECT_EQ(flow->EmergencyCount(), 1);
}

// The firmware asks for a pause while a StopEncode, holding the command
// lock, waits for the muxer to write the last data, which this thread
// delivers: the completion only tries the lock and comes back, so the stop
// ends as it should, and the pause given up holds no later resume.
TEST_F(RecordFlowMonitorTest, APauseRequestDuringAStopLetsTheStopEnd)
{
    StartAudioOnly();
    std::atomic<bool> done{false};
    HRESULT stopped = 0;
    HRESULT resumed = 0;
    const std::string printed = Printed([&] {
        std::thread stop([&] {
            stopped = flow->StopEncode(false);
            done = true;
        });
        // The stop holds the lock once it has told the audio encoder.
        EXPECT_TRUE(Eventually([&] { return !AudioCalls(55).empty(); }));
        flow->RecordClock()->SetPauseFlags(1, 0);
        mux.stepsToStop = 2;  // one more whole pass of the thread
        EXPECT_TRUE(Monitor([&] { return done.load(); }));
        stop.join();
        ASSERT_TRUE(Passes(2));  // each pass first tries a completion that is due

        // A new recording's pause and resume (the commands need no monitor
        // thread; with it gone no drain runs while the encoder starts).
        flow->Stop();
        flow->RecordClock()->SetPauseFlags(0, 0);
        ASSERT_EQ(flow->StartEncode(), S_OK);
        osal_Sleep(9000);
        ASSERT_EQ(flow->PauseEncode(), S_OK);
        std::atomic<bool> resumeDone{false};
        std::thread resume([&] {
            resumed = flow->ResumeEncode();
            resumeDone = true;
        });
        EXPECT_TRUE(Eventually([&] { return resumeDone.load(); }));
        if (!resumeDone.load()) {
            flow->Raise(FE_RECORD_STOP);
            flow->StopEncode(false);  // a stale announcement holds it: stop instead
        }
        resume.join();
    });
    EXPECT_EQ(stopped, S_OK);
    EXPECT_EQ(Count(printed, "CRecordFlowManager StopEncode success"), 1u) << printed;
    // On the board such a take waits for ever; on board time it fails.
    EXPECT_EQ(Count(printed, "the command lock could not be taken"), 0u);
    EXPECT_EQ(Count(printed, "auto-pause happened during StopEncode...."), 1u);
    EXPECT_EQ(flow->EmergencyCount(), 0);
    EXPECT_EQ(resumed, S_OK);
    EXPECT_EQ(flow->GetRecordState(), RecordState_Running);
}

// On a full disc the output of an emergency pause is never ready again: a
// ResumeEncode waiting for it gives the command lock back, so StopEncode
// drops the data and stops, and the resume then finds the recording stopped.
TEST_F(RecordFlowMonitorTest, StopEndsAResumeThatWaitsForOutputThatNeverComes)
{
    mux.space = false;
    StartAudioOnly();
    ASSERT_TRUE(Monitor([&] { return flow->GetRecordState() == RecordState_EmergencyPaused; }));
    std::atomic<HRESULT> resumed{0};
    HRESULT stopped = 0;
    const std::string printed = Printed([&] {
        std::thread resume([&] { resumed = flow->ResumeEncode(); });
        EXPECT_TRUE(Eventually([&] { return flow->ResumeWaitsForOutput(); }));
        flow->Raise(FE_RECORD_STOP);  // the authoring filter has written the last data
        stopped = flow->StopEncode(false);
        EXPECT_TRUE(Eventually([&] { return resumed.load() != 0; }));
        if (resumed.load() == 0)
            mux.space = true;  // the output comes back: the resume goes on
        resume.join();
    });
    EXPECT_EQ(stopped, S_OK);
    EXPECT_EQ(Count(printed, "the command lock could not be taken"), 0u) << printed;
    EXPECT_EQ(Count(printed, "CRecordFlowManager StopEncode success"), 1u);
    EXPECT_TRUE(authoring.Dropped());
    EXPECT_EQ(resumed.load(), S_FALSE);
    EXPECT_FALSE(flow->ResumeWaitsForOutput());
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);
}

// A Stop of the flow ends the monitor thread, the only one that would find
// the output of an emergency pause ready again: a ResumeEncode waiting for
// it gives up, and a StopEncode after it ends the recording.
TEST_F(RecordFlowMonitorTest, AFlowStopEndsAResumeThatWaitsForOutput)
{
    mux.space = false;
    StartAudioOnly();
    ASSERT_TRUE(Monitor([&] { return flow->GetRecordState() == RecordState_EmergencyPaused; }));
    std::atomic<HRESULT> resumed{0};
    std::string printed = Printed([&] {
        std::thread resume([&] { resumed = flow->ResumeEncode(); });
        EXPECT_TRUE(Eventually([&] { return flow->ResumeWaitsForOutput(); }));
        flow->Stop();
        EXPECT_TRUE(Eventually([&] { return resumed.load() != 0; }));
        if (resumed.load() == 0) {
            flow->Raise(FE_RECORD_STOP);
            flow->StopEncode(false);  // lets the resume go
        }
        resume.join();
    });
    EXPECT_EQ(resumed.load(), S_FALSE);
    EXPECT_NE(printed.find("no monitor thread to find the output ready"), std::string::npos) << printed;
    EXPECT_FALSE(flow->ResumeWaitsForOutput());
    EXPECT_EQ(flow->GetRecordState(), RecordState_EmergencyPaused);
    flow->Raise(FE_RECORD_STOP);
    printed = Printed([&] { EXPECT_EQ(flow->StopEncode(false), S_OK); });
    EXPECT_TRUE(authoring.Dropped());
    EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);
}

// Once a StopEncode has ended a recording, the monitor thread, still
// running and still finding no output space, leaves it stopped.
TEST_F(RecordFlowMonitorTest, AStoppedRecordingWithoutOutputSpaceStaysStopped)
{
    mux.space = false;
    StartAudioOnly();
    ASSERT_TRUE(Monitor([&] { return flow->GetRecordState() == RecordState_EmergencyPaused; }));
    flow->Raise(FE_RECORD_STOP);
    Printed([&] { EXPECT_EQ(flow->StopEncode(false), S_OK); });
    const std::string printed = Printed([&] { ASSERT_TRUE(Passes(3)); });
    ASSERT_EQ(flow->GetRecordState(), RecordState_Stopped);  // a resume would wait for ever
    EXPECT_EQ(Count(printed, "CRecordFlowManager issue EmergencyPause !!!"), 0u);
    Printed([&] { EXPECT_EQ(flow->ResumeEncode(), S_FALSE); });
}

// ---- the encoders' drain ----------------------------------------------------------------------

// The muxer's audio input as the "Record_Flow" thread feeds it, read by the
// test thread: every call under one mutex.
class DrainedPin : public recording_test::MuxPin {
public:
    DrainedPin() : MuxPin(65536) {}
    HRESULT PrivateInfo(BYTE* data, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return MuxPin::PrivateInfo(data, length);
    }
    HRESULT Receive(BYTE* data, long length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return MuxPin::Receive(data, length);
    }
    HRESULT EndOfStream(unsigned int id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return MuxPin::EndOfStream(id);
    }
    size_t Frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }
    size_t Ends()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return eos.size();
    }
    std::mutex mutex;
};

// Rings an agent's doorbell over and over on a thread of its own, as a DSP
// that keeps reporting does, until it goes.
class Doorbells {
public:
    explicit Doorbells(std::function<void()> ring)
        : m_thread([this, ring] {
              while (m_ringing.load())
                  ring();
          })
    {
    }
    ~Doorbells()
    {
        m_ringing = false;
        m_thread.join();
    }

private:
    std::atomic<bool> m_ringing{true};
    std::thread m_thread;
};

// A recording whose encoder (the audio encoder of an audio-only recording,
// or the video encoder of a DVD recording) is connected to a muxer input and
// fed by its simulated agent, drained by the "Record_Flow" thread.
class RecordFlowDrainTest : public RecordFlowTest {
protected:
    void StartDrained()
    {
        MakeFlow();
        AddAudioEncoder();
        pinHolder = std::make_unique<DrainedPin>();  // its ring once the board is up
        AddPin(pinFilter, pin(), "Mux Audio In");
        ASSERT_EQ(audioEncoder->OutputPin()->Connect(&pin(), nullptr), S_OK);
        pin().TakeReader();
        pinFilter.SetState(FILTER_RUNNING);
        ASSERT_TRUE(agent.bind(audioEncoder->GetInstanceID()));
        flow->Add(mux, "WAV Muxer");
        flow->Add(authoring, "VR Authoring");
        Printed([&] { flow->Run(); });
    }
    void StartDrainedVideo()
    {
        MakeFlow();
        Printed([&] { videoEncoder = std::make_unique<CVideoEncoderFilter>(false, 0, 1); });
        pinHolder = std::make_unique<DrainedPin>();
        AddPin(pinFilter, pin(), "Mux Video In");
        ASSERT_EQ(videoEncoder->MuxerPin()->Connect(&pin(), nullptr), S_OK);
        pin().TakeReader();
        pinFilter.SetState(FILTER_RUNNING);
        ASSERT_TRUE(videoAgent.bind(int32_t(videoEncoder->AgentInstanceID())));
        Printed([&] {
            flow->Add(*videoEncoder, "Video Encoder File read");
            flow->Add(mux, "DVD Program Muxer");
            flow->Add(authoring, "VR Authoring");
            flow->Run();
        });
    }
    void TearDown() override
    {
        // The encoders go before their peer, and all before the board.
        pinFilter.SetState(FILTER_STOPPED);
        Printed([&] {
            if (flow != nullptr)
                flow->Stop();
            flow.reset();
            audioEncoder.reset();
            videoEncoder.reset();
        });
        pinHolder.reset();
        RecordFlowTest::TearDown();
    }
    DrainedPin& pin() { return *pinHolder; }
    TestFilter pinFilter;
    std::unique_ptr<DrainedPin> pinHolder;
    sim::AudioEncoderAgent agent{audio()};
    sim::VideoEncoderAgent videoAgent{video()};
};

// Recordings one after the other while the "Record_Flow" thread drains the
// encoder, kept at it by the agent's doorbells: each StartEncode brings the
// read positions level and sets the new recording's flags while that
// thread drains, and each recording gets its own general information and
// frames, byte for byte.
TEST_F(RecordFlowDrainTest, RecordingsInARowWhileTheThreadDrainsTheEncoder)
{
    StartDrained();
    constexpr int kRecordings = 4;
    constexpr int kFrames = 4;
    std::vector<std::vector<uint8_t>> sent;
    sim::AudioEncoderAgent bell(audio());
    ASSERT_TRUE(bell.bind(audioEncoder->GetInstanceID()));
    const std::string printed = Printed([&] {
        Doorbells doorbells([&] { bell.call(12); });
        for (int r = 0; r < kRecordings; ++r) {
            EXPECT_EQ(flow->StartEncode(), S_OK);
            EXPECT_TRUE(agent.general_info(24, 192000, 48000, 0).has_value());
            agent.set_frame_number(1);
            for (int k = 0; k < kFrames; ++k) {
                sent.emplace_back(300 + 10 * r + k, uint8_t(16 * r + k));
                EXPECT_TRUE(agent.frame(sent.back()).has_value());
            }
            EXPECT_TRUE(Eventually([&] { return pin().Frames() == sent.size(); }));
            EXPECT_TRUE(agent.end_of_stream().has_value());
            EXPECT_TRUE(Eventually([&] { return pin().Ends() == size_t(r + 1); }));
            flow->Raise(FE_RECORD_STOP);  // the authoring filter has written the last data
            EXPECT_EQ(flow->StopEncode(false), S_OK);
            // A frame the agent reports after the end: not the next recording's.
            EXPECT_TRUE(agent.frame(std::vector<uint8_t>(100, 0xEE)).has_value());
        }
    });
    Printed([&] { flow->Stop(); });  // the thread ends: what it delivered is the test's to read
    EXPECT_EQ(Count(printed, "CRecordFlowManager StopEncode success"), size_t(kRecordings));
    EXPECT_EQ(pin().Records(AE_MSG_GENERAL_INFO).size(), size_t(kRecordings));
    EXPECT_EQ(pin().frames, sent);
    EXPECT_EQ(pin().Records(AE_MSG_FRAME_INFO).size(), sent.size());
}

// The same for the video encoder of a DVD recording, whose input status the
// application also reads (the chapter period follows the input's line
// system) while the thread drains the agent's status messages.
TEST_F(RecordFlowDrainTest, VideoRecordingsInARowWhileTheThreadDrainsTheEncoder)
{
    StartDrainedVideo();
    constexpr int kRecordings = 4;
    constexpr int kPictures = 4;
    std::vector<std::vector<uint8_t>> sent;
    sim::VideoEncoderAgent bell(video());
    ASSERT_TRUE(bell.bind(int32_t(videoEncoder->AgentInstanceID())));
    const std::string printed = Printed([&] {
        Doorbells doorbells([&] { bell.call(4); });
        for (int r = 0; r < kRecordings; ++r) {
            EXPECT_EQ(flow->StartEncode(), S_OK);
            videoAgent.pump();  // the start: general information
            for (int k = 0; k < kPictures; ++k) {
                sim::VideoEncoderAgent::Picture p;
                p.data.assign(900 + 10 * r + k, uint8_t(16 * r + k));
                p.type = k == 0 ? 1 : 2;
                p.opensVobu = k == 0;
                sent.push_back(p.data);
                EXPECT_TRUE(videoAgent.picture(p).has_value());
            }
            EXPECT_TRUE(videoAgent.input_status(r % 2 == 0 ? 1 : 3, 0, 0).has_value());
            EXPECT_EQ(flow->SetChapterPeriod(72000, 0), S_OK);
            EXPECT_TRUE(Eventually([&] { return pin().Frames() == sent.size(); }));
            flow->Raise(FE_RECORD_STOP);  // the authoring filter has written the last data
            EXPECT_EQ(flow->StopEncode(false), S_OK);
            videoAgent.pump();  // the stop: the end of stream
            EXPECT_TRUE(Eventually([&] { return pin().Ends() == size_t(r + 1); }));
        }
    });
    Printed([&] { flow->Stop(); });  // the thread ends: what it delivered is the test's to read
    EXPECT_EQ(Count(printed, "CRecordFlowManager StopEncode success"), size_t(kRecordings));
    EXPECT_EQ(pin().Records(0).size(), size_t(kRecordings));
    EXPECT_EQ(pin().frames, sent);
}

// ---- the muxer's waits ----------------------------------------------------------------------

// A DVD recording's flow around the program muxer, its pins connected to the
// encoders' and the authoring filter's stand-ins.
class RecordFlowMuxTest : public RecordFlowTest {
protected:
    void TearDown() override
    {
        // The flow stops the muxer: it goes first.
        Printed([&] {
            if (flow != nullptr)
                flow->Stop();
            flow.reset();
        });
        for (IMediaSample* s : held)
            s->Release();
        board().memmove().set_delay_ns(0);
        Printed([&] { driver.reset(); });
        if (from != nullptr)
            pli_freeContinuousMemory("from", from);
        if (to != nullptr)
            pli_freeContinuousMemory("to", to);
        RecordFlowTest::TearDown();
    }
    void Build()
    {
        Printed([&] { driver = std::make_unique<recording_test::MuxDriver>(87, 21); });
        ASSERT_TRUE(driver->connected);
        MakeFlow();
        flow->Add(*driver->mux, "DVD Program Muxer");
    }
    // Runs the flow, whose thread goes into the muxer, and stops it; what
    // was printed meanwhile.
    std::string StopWhileTheThreadWaits()
    {
        std::atomic<bool> stopped{false};
        bool stoppedInTime = false;
        HRESULT run = E_FAIL;
        const std::string printed = Printed([&] {
            run = flow->Run();
            flow->WakeUp();
            std::thread stopper([&] {
                flow->Stop();
                stopped = true;
            });
            stoppedInTime = Eventually([&] { return stopped.load(); });
            if (!stoppedInTime) {
                // The waits end as they did before: the copy lands, or the
                // muxer stops.
                board().memmove().set_delay_ns(0);
                driver->mux->Stop();
            }
            stopper.join();
        });
        EXPECT_NE(run, E_FAIL) << printed;
        EXPECT_TRUE(stoppedInTime) << "the flow's Stop waits for the thread inside the muxer";
        FILTER_STATE state = FILTER_RUNNING;
        driver->mux->GetState(&state);
        EXPECT_EQ(state, FILTER_STOPPED);
        EXPECT_TRUE(driver->data.sizes.empty());
        return printed;
    }
    std::unique_ptr<recording_test::MuxDriver> driver;
    std::vector<IMediaSample*> held;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
};

// The flow's Stop ends the "Record_Flow" thread before it stops the
// filters. That thread, inside the muxer and holding its lock, waits for
// the memory-move engine to land the step's last copy, or, once both inputs
// have ended, for an output sample the authoring filter has not given back:
// the wait ends when the flow stops, so the Stop returns, and nothing whose
// payload has not landed goes out.
TEST_F(RecordFlowMuxTest, StopReturnsWhileTheThreadWaitsForTheEngine)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    // The step's last copy, which the engine lands only after 100 h.
    from = static_cast<BYTE*>(pli_allocContinuousMemory("from", 2048, nullptr, nullptr));
    to = static_cast<BYTE*>(pli_allocContinuousMemory("to", 2048, nullptr, nullptr));
    ASSERT_TRUE(from != nullptr && to != nullptr);
    board().memmove().set_delay_ns(360000ull * 1000000000ull);
    DVDMUX_CONTEXT* c = driver->ctx;
    c->nCopyTicket = pli_MemMoveCopy(ptr_to_addr32(to), ptr_to_addr32(from), 2048);
    ASSERT_NE(c->nCopyTicket, 0u);
    const std::string printed = StopWhileTheThreadWaits();
    EXPECT_NE(c->nCopyTicket, 0u) << "the copy counts as not landed";
    EXPECT_NE(printed.find("the memory-move engine has not finished its copies"), std::string::npos);
}

TEST_F(RecordFlowMuxTest, StopReturnsWhileTheThreadWaitsForAnOutputSample)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    // Both inputs have ended with packs still to write, and the authoring
    // filter holds every sample.
    IMediaSample* sample = nullptr;
    while (driver->data.list.GetBuffer(&sample, 0) == S_OK)
        held.push_back(sample);
    DVDMUX_CONTEXT* c = driver->ctx;
    c->bMuxReady = c->bSynced = 1;
    c->bNeedStart = 0;
    c->bVideoEnd = c->bAudioEnd = 1;
    StopWhileTheThreadWaits();
}

// Both inputs have ended and the authoring filter holds every output
// sample (a disc that takes no data): the step of the audio's end of stream
// finds none. That step runs on the application's thread when the audio
// encoder ends a paused stream itself in StopEncode; it returns rather than
// retrying under the mux lock for as long as the disc holds the samples,
// and the "Record_Flow" thread, which steps the muxer on, writes the rest
// once samples come back.
TEST_F(RecordFlowMuxTest, AnEndOfStreamWithNoOutputSampleLeavesTheRestToTheThread)
{
    if (!recording_test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const recording_test::MadeStreams* streams = recording_test::MakeStreams({"720x480", 1.0, 21, 192});
    ASSERT_NE(streams, nullptr);
    Build();
    ASSERT_FALSE(HasFatalFailure());
    IMediaSample* sample = nullptr;
    while (driver->data.list.GetBuffer(&sample, 0) == S_OK)
        held.push_back(sample);
    auto giveBack = [&] {
        for (IMediaSample* s : held)
            s->Release();
        held.clear();
    };
    std::atomic<bool> fed{false};
    bool fedInTime = false;
    Printed([&] {
        flow->Run();
        std::thread feeder([&] {
            driver->Feed(*streams);
            fed = true;
        });
        fedInTime = Eventually([&] { return fed.load(); });
        if (!fedInTime)
            giveBack();  // the waiting step goes on
        feeder.join();
    });
    EXPECT_TRUE(fedInTime) << "the end of stream waits for an output sample under the mux lock";
    auto written = [&] {
        COsalMutexGuard guard(driver->mux->MuxLock());
        return driver->data.eos == 1;
    };
    EXPECT_FALSE(written());

    giveBack();
    bool done = false;
    Printed([&] { done = Monitor(written); });
    EXPECT_TRUE(done) << "the thread writes the rest";
    Printed([&] { flow->Stop(); });
    EXPECT_TRUE(recording_test::VideoPayload(driver->data.stream) == recording_test::ReadFile(streams->videoFile));
}

// A flow whose muxer refuses the run's pause (its inputs unconnected) would
// keep Run waiting for ever under the state lock: Run fails, the flow stays
// stopped and can be stopped.
using RecordFlowRunTest = RecordFlowTest;

TEST_F(RecordFlowRunTest, ARunWithTheMuxerUnconnectedFailsAndTheFlowStaysStopped)
{
    MakeFlow();
    std::unique_ptr<CDVDProgMuxFilter> muxer;
    Printed([&] { muxer = std::make_unique<CDVDProgMuxFilter>(0, 0); });
    flow->Add(*muxer, "DVD Program Muxer");
    flow->Add(authoring, "VR Authoring");
    std::atomic<HRESULT> run{0};
    Printed([&] {
        std::thread call([&] { run = flow->Run(); });
        EXPECT_TRUE(Eventually([&] { return run.load() != 0; }));
        if (run.load() == 0)
            muxer->Pause(FILTER_FLOW_PAUSE);  // lets a waiting run go on
        call.join();
    });
    EXPECT_EQ(run.load(), E_FAIL);
    FILTER_STATE state = FILTER_PENDING;
    EXPECT_EQ(flow->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, FILTER_STOPPED);
    Printed([&] { EXPECT_EQ(flow->Stop(), S_FALSE); });
    flow.reset();  // before the muxer
}

}  // namespace

}  // namespace record_flow_test
