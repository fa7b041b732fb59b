// The record flow manager: filter roles, the recording clock, the recording
// commands with their spacings, the recording events, the chapter period and
// the debug commands. The "Record_Flow" thread and the automatic pauses are
// in CRecordFlowMonitor.cpp.
#include "recording/CRecordFlowManager.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvdvr/CVRAuthoring.h"
#include "platform/pli.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/CDVDProgMux.h"
#include "recording/CVideoEncoderFilter.h"
#include "recording/audio_input_filter.h"

namespace {

constexpr const char* kSource = "CRecordFlowManager";

// The largest 32-bit signed value, about 24.8 days in milliseconds; the command lock is waited for
// with it, so a command in practice blocks until the one before it is done.
constexpr int32_t kForeverMs = 2147483647;
// pli_getSTC readings are compared in ticks of which 90 make a millisecond, so 9 s is 9 * 1000 *
// 90 = 810000. The gaps below are in these ticks; the constants ending in Ms are real milliseconds
// for osal calls.
constexpr int64_t kTicksPerMs = 90;
constexpr int64_t kPauseAfterStart = 810000;    // 9 s
constexpr int64_t kPauseAfterResume = 270000;   // 3 s
constexpr int64_t kResumeAfterPause = 180000;   // 2 s
constexpr int64_t kStopAfterAutoPause = 180000; // 2 s
constexpr int64_t kStopAfterStart = 270000;     // 3 s
constexpr long kEncoderStartGapMs = 100;        // between the audio and the video encoder
constexpr long kEncoderStopGapMs = 500;
constexpr long kCommandPollMs = 50;             // the commands' waits for the monitor thread
constexpr long kStopPollMs = 1000;              // one step of the wait for FE_RECORD_STOP

// Chapter periods are counted in fields. At 60 fields a second 72000 is 1200 s, or 20 minutes.
constexpr unsigned kInitialChapterPeriod = 72000;
constexpr int kInitialOutputMajorType = 9;
constexpr int kInitialOutputSubtype = 87;
constexpr int kMinChapter525 = 8000;
constexpr int kMinChapter625 = 6550;
// Divisors that turn a period in fields into the unit the VR authoring filter is given: 9000 / 30
// and 7200 / 24 both give 300.
constexpr unsigned kFieldsPerVobu525 = 30;
constexpr unsigned kFieldsPerVobu625 = 24;
constexpr int kTvSystem525 = 0;
constexpr int kTvSystem625 = 1;
constexpr int kRecordStopLine = 858;

constexpr BYTE kRecordClockMode[4] = {1, 0, 0, 0};
constexpr char kDefaultLevel[] = "Flow";
constexpr size_t kJoinedSize = 100;  // level, colon and command
// Tied to the %255s in SecondWord: 255 characters and the closing zero. Change both together, or
// sscanf can write past the buffer.
constexpr size_t kWordSize = 256;

// Chapter periods between 625-line and 525-line fields.
unsigned To525Fields(unsigned period) { return ((period + 25) / 50) * 60; }
// Adding half the divisor rounds to the nearest whole group of 60 fields, and each group becomes
// 50. 72000 gives 72030 / 60 = 1200 and so 60000; 8000 gives 8030 / 60 = 133 and so 6650. A period
// that is no multiple of 60 does not come back exactly through To525Fields.
unsigned To625Fields(unsigned period) { return ((period + 30) / 60) * 50; }

// Video formats of the encoder's input status that are 525-line systems.
bool Is525LineFormat(long format) { return format == 1 || format == 2 || format == 4; }

// The second word of a debug command, bounded to kWordSize - 1 characters;
// false when there is none.
bool SecondWord(const char* command, char (&word)[kWordSize])
{
    // The command word itself is read only to step over it; a count of 2 shows that an argument
    // followed it.
    char first[kWordSize];
    return sscanf(command, "%255s %255s", first, word) == 2;
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

CRecordFlowManager::CRecordFlowManager(bool ownClock, int passThrough)
    : CFlowManager(ownClock),
      m_pMuxer(nullptr),
      m_pAuthoring(nullptr),
      m_authoringKind(kAuthoringNone),
      m_muxerKind(kMuxerNone),
      m_pVideoEncoder(nullptr),
      m_pAudioEncoder(nullptr),
      m_pAudioIn(nullptr),
      m_pPseudoAudioOut(nullptr),
      m_recordState(RecordState_NotStarted),
      m_stopDone(),
      m_commandLock(),
      m_passThrough(passThrough),
      m_tvSystem(kTvSystem525),
      m_minChapterPeriod(kMinChapter525),
      m_chapterPeriod(kInitialChapterPeriod),
      m_pMonitorThread(nullptr),
      m_wakeUp(),
      m_pRecordClock(nullptr),
      m_emergencyCount(0),
      m_bPreparingAutoPause(false),
      m_pauseTime(0),
      m_startTime(0),
      m_pauseStartTime(0),
      m_resumeTime(0),
      m_bFullReported(false),
      m_bDiscError(false),
      m_transcodeStops(0),
      m_debugLevel(),
      m_outputMajorType(kInitialOutputMajorType),
      m_outputSubtype(kInitialOutputSubtype)
{
    memcpy(m_debugLevel, kDefaultLevel, sizeof kDefaultLevel);
    osal_SemCreate(1, 0, &m_stopDone);
    // The command lock starts available. The other two semaphores start empty, since they are
    // signals: a take on them has to wait for a give.
    osal_SemCreate(1, 1, &m_commandLock);
    osal_SemCreate(1, 0, &m_wakeUp);
    // This clock belongs to the manager and is separate from m_pRefClock, which GetRecordTime
    // reads. AddFilter hands it to the encoders and the audio input filter, so they share one time
    // base and must not use it once the destructor has deleted it.
    m_pRecordClock = new CReferenceClock;
    m_pRecordClock->ScheduleStart(0);
    m_pRecordClock->SetTimeOffset(0);
    m_pRecordClock->SetClockMode(kRecordClockMode);
    // The event thread last: its handlers use the semaphores.
    StartEventThread();
}

CRecordFlowManager::~CRecordFlowManager()
{
    // The monitor thread reads the roles: it ends first.
    m_bStopping = true;
    // The thread is absent if Run was never called or the flow is a pass-through; after a Stop the
    // object still exists but no longer runs, hence the separate test.
    if (m_pMonitorThread != nullptr) {
        if (m_pMonitorThread->IsRunning())
            m_pMonitorThread->Terminate(true);
        delete m_pMonitorThread;
        m_pMonitorThread = nullptr;
    }
    m_pAuthoring = nullptr;
    m_authoringKind = kAuthoringNone;
    m_muxerKind = kMuxerNone;
    // The event handlers give m_stopDone, so the event thread has to end before the semaphores are
    // destroyed.
    StopEventThread();
    osal_SemDestroy(&m_stopDone);
    osal_SemDestroy(&m_wakeUp);
    osal_SemDestroy(&m_commandLock);
    delete m_pRecordClock;
}

// ---- graph ----------------------------------------------------------------------------------

HRESULT CRecordFlowManager::AddFilter(IBaseFilter* filter, char* name)
{
    // Roles are given by exact name, and a second filter of the same name replaces the first in
    // its role. The role pointers are borrowed: nothing here deletes a filter. A filter with an
    // unknown name, or of the wrong class for its name, still joins the graph through the base
    // class but gets no role.
    if (filter != nullptr && name != nullptr) {
        if (strcmp(name, "DVD Program Muxer") == 0) {
            m_pMuxer = filter;
            m_muxerKind = kMuxerDVD;
        } else if (strcmp(name, "WAV Muxer") == 0 || strcmp(name, "MP3 Muxer") == 0) {
            m_pMuxer = filter;
            m_muxerKind = kMuxerAudioOnly;
        } else if (strcmp(name, "Video Encoder File read") == 0) {
            // The cast checks the class behind the name. On failure the role becomes null, and the
            // commands skip a null encoder.
            m_pVideoEncoder = dynamic_cast<CVideoEncoderFilter*>(filter);
            if (m_pVideoEncoder != nullptr)
                m_pVideoEncoder->SetRefClock(m_pRecordClock);
            else
                printf("[CRecordFlowManager] %s is no video encoder, no role given\n", name);
        } else if (strcmp(name, "Audio Encoder File read") == 0) {
            m_pAudioEncoder = dynamic_cast<CAudioEncoderFilter*>(filter);
            if (m_pAudioEncoder != nullptr)
                m_pAudioEncoder->SetRefClock(m_pRecordClock);
            else
                printf("[CRecordFlowManager] %s is no audio encoder, no role given\n", name);
        } else if (strcmp(name, "VR Authoring") == 0) {
            m_pAuthoring = filter;
            m_authoringKind = kAuthoringVR;
        }
        if (strcmp(name, "Audio In Filter") == 0) {
            m_pAudioIn = dynamic_cast<CAudioInputFilter*>(filter);
            if (m_pAudioIn != nullptr)
                m_pAudioIn->SetRefClock(m_pRecordClock);
            else
                printf("[CRecordFlowManager] %s is no audio input filter, no role given\n", name);
        }
        if (strcmp(name, "Pseudo Audio Out Filter") == 0)
            m_pPseudoAudioOut = filter;
    }
    return CFlowManager::AddFilter(filter, name);
}

HRESULT CRecordFlowManager::RemoveFilter(IBaseFilter* filter)
{
    // The role is cleared before the base class removes the filter, so that no command goes on
    // using a filter that has left the graph. The muxer and authoring kinds are reset with their
    // pointers, because code such as the audio-only test looks at the kind alone.
    if (filter != nullptr) {
        if (filter == m_pAuthoring) {
            m_pAuthoring = nullptr;
            m_authoringKind = kAuthoringNone;
        } else if (filter == m_pMuxer) {
            m_pMuxer = nullptr;
            m_muxerKind = kMuxerNone;
        } else if (m_pVideoEncoder != nullptr && filter == static_cast<IBaseFilter*>(m_pVideoEncoder)) {
            m_pVideoEncoder = nullptr;
        } else if (m_pAudioEncoder != nullptr && filter == static_cast<IBaseFilter*>(m_pAudioEncoder)) {
            m_pAudioEncoder = nullptr;
        } else if (m_pAudioIn != nullptr && filter == static_cast<IBaseFilter*>(m_pAudioIn)) {
            m_pAudioIn = nullptr;
        } else if (filter == m_pPseudoAudioOut) {
            m_pPseudoAudioOut = nullptr;
        }
    }
    return CFlowManager::RemoveFilter(filter);
}

HRESULT CRecordFlowManager::Run()
{
    // Lowered before the thread starts, since StepsMuxer answers false while it is set.
    m_bStopping = false;
    if (m_passThrough == 0) {
        // The thread object is made once and used again after each Stop; only the destructor
        // deletes it. A pass-through flow gets none.
        if (m_pMonitorThread == nullptr)
            m_pMonitorThread = new CThread(MonitorThreadBody, this);
        if (!m_pMonitorThread->IsRunning())
            m_pMonitorThread->Run();
    }
    const HRESULT hr = CFlowManager::Run();
    // A flow that stays stopped keeps no monitor thread.
    if (hr == E_FAIL && m_passThrough == 0 && m_pMonitorThread->IsRunning()) {
        // Same order as in Stop: the flag first, then the join.
        m_bStopping = true;
        m_pMonitorThread->Terminate(true);
    }
    return hr;
}

HRESULT CRecordFlowManager::Stop()
{
    // Raised before the thread is joined: a wait inside the muxer that the
    // thread is in ends on it.
    m_bStopping = true;
    if (m_passThrough == 0 && m_pMonitorThread != nullptr && m_pMonitorThread->IsRunning())
        m_pMonitorThread->Terminate(true);
    // The base class stops the filters only after the monitor thread has ended, so the thread
    // never works on a flow that is being stopped.
    return CFlowManager::Stop();
}

// Any rate is accepted and has no effect.
HRESULT CRecordFlowManager::SetRate(long) { return S_OK; }

// Null when there is no muxer or when the filter in that role is not a CBaseMuxFilter, so callers
// have to test the result.
CBaseMuxFilter* CRecordFlowManager::MuxFilter() const { return dynamic_cast<CBaseMuxFilter*>(m_pMuxer); }

// ---- recording commands ---------------------------------------------------------------------

bool CRecordFlowManager::WaitSpacing(int64_t now, int64_t since, int64_t gap, const char* message)
{
    // Sleeps only for what is left of the gap. With a gap of 810000 and 450000 ticks gone by,
    // 360000 / 90 = 4000 ms remain. A reading not later than the start point gives no wait, which
    // keeps an odd clock value from causing a very long sleep. The message must hold exactly one
    // %lld.
    if (now <= since || now - since >= gap)
        return false;
    const int64_t waitMs = (since + gap - now) / kTicksPerMs;
    printf(message, static_cast<long long>(waitMs));
    osal_Sleep(long(waitMs));
    return true;
}

bool CRecordFlowManager::TakeCommandLock(const char* command)
{
    // The lock is held for a whole command, its sleeps included, and is not recursive: a command
    // must not call another one while holding it, and every return after a successful take has to
    // give it back.
    if (osal_SemTake(&m_commandLock, kForeverMs) == S_OK)
        return true;
    printf("[CRecordFlowManager] %s: the command lock could not be taken\n", command);
    return false;
}

void CRecordFlowManager::GiveCommandLock() { osal_SemGive(&m_commandLock); }

HRESULT CRecordFlowManager::StartEncode()
{
    if (!TakeCommandLock("StartEncode"))
        return S_FALSE;
    // Starting twice is harmless and answers S_OK. A paused recording has to be resumed instead,
    // so that case answers S_FALSE.
    const int state = m_recordState.load();
    if (state == RecordState_Running) {
        printf("RecordFlow is already in recording state, can't issue StartEncode\n");
        GiveCommandLock();
        return S_OK;
    }
    if (state == RecordState_Paused) {
        printf("RecordFlow is in Paused state, can't issue StartEncode\n");
        GiveCommandLock();
        return S_FALSE;
    }
    printf("<<CRecordFlowManager::StartEncode>>....\n");
    m_emergencyCount = 0;
    // A lone stop bit left from an earlier transcode would otherwise complete the pair with the
    // first encoder to stop in this one.
    m_transcodeStops = 0;
    // Zero stands for no resume yet in this recording, and PauseEncode then skips its 3 s spacing.
    m_resumeTime = 0;
    m_bFullReported = false;
    m_bDiscError = false;
    // Nor may an automatic pause announced in an earlier one hold its resume.
    m_bPreparingAutoPause = false;
    m_bAutoPauseDue = false;
    // An FE_RECORD_STOP of an earlier recording must not end this one's stop.
    osal_SemSetCount(&m_stopDone, 0);
    m_pRecordClock->SetPauseFlags(0, 0);
    // The presence of a pseudo audio output filter is what selects transcoding; there is no
    // separate setting.
    const bool transcoding = m_pPseudoAudioOut != nullptr;
    printf("%s\n", transcoding ? "INFO: This is Non RealTime recording (transcoding)"
                               : "INFO: This is RealTime recording");

    // Both encoders are prepared before either one starts. Audio then starts first and video 100
    // ms later; with an audio-only muxer the video encoder is prepared but never started.
    if (m_pAudioEncoder != nullptr)
        m_pAudioEncoder->PrepareEncode(transcoding);
    if (m_pVideoEncoder != nullptr)
        m_pVideoEncoder->PrepareEncode(transcoding);
    if (m_pAudioEncoder != nullptr)
        m_pAudioEncoder->StartEncoder();
    osal_Sleep(kEncoderStartGapMs);
    if (m_pVideoEncoder != nullptr && m_muxerKind != kMuxerAudioOnly)
        m_pVideoEncoder->StartEncode();

    // Taken after the encoders have started, because the 9 s before a pause and the 3 s before a
    // stop are counted from here. It is set before the state, so whoever sees Running also finds a
    // valid start time.
    m_startTime = int64_t(pli_getSTC());
    m_recordState = RecordState_Running;
    GiveCommandLock();
    return S_OK;
}

HRESULT CRecordFlowManager::PauseEncode()
{
    if (!TakeCommandLock("PauseEncode"))
        return S_FALSE;
    if (m_recordState.load() != RecordState_Running) {
        printf("RecordFlow is not in RecordState_Running state, can't issue PauseEncode\n");
        GiveCommandLock();
        return S_FALSE;
    }
    // Pausing too early is not refused: the command sleeps until the spacing is met, still holding
    // the lock, so other commands wait behind it.
    const int64_t now = int64_t(pli_getSTC());
    WaitSpacing(now, m_startTime, kPauseAfterStart, "PauseEncode have to issue after 9 sec... wait %lld msec..\n");
    if (m_resumeTime != 0 &&
        WaitSpacing(now, m_resumeTime, kPauseAfterResume,
                    "PauseEncode have to issue after 3 sec of ResumeEncode... wait %lld msec..\n"))
        m_resumeTime = 0;

    printf("<<CRecordFlowManager::PauseEncode>>....\n");
    // Pause and stop take video first and audio second, the reverse of start and resume.
    if (m_pVideoEncoder != nullptr && m_muxerKind != kMuxerAudioOnly)
        m_pVideoEncoder->PauseRecord(1);
    if (m_pAudioEncoder != nullptr)
        m_pAudioEncoder->PauseEncoder();

    m_recordState = RecordState_Paused;
    // Used by ResumeEncode for the 2 s spacing after a commanded pause. Automatic pauses are timed
    // by m_pauseTime instead.
    m_pauseStartTime = int64_t(pli_getSTC());
    GiveCommandLock();
    return S_OK;
}

HRESULT CRecordFlowManager::ResumeEncode()
{
    if (!TakeCommandLock("ResumeEncode"))
        return S_FALSE;
    // Read before the polling loop, so any time spent waiting there is not credited to the 2 s
    // spacing further down.
    const int64_t now = int64_t(pli_getSTC());
    // Two waits give the command lock back while they last and then look at
    // the state again: an announced automatic pause completes under the
    // lock, and the output of an emergency pause may never be ready again
    // (a full disc), when a StopEncode must still drop the data and stop.
    bool told = false;
    int state = m_recordState.load();
    for (;;) {
        // Tested on every pass, because a StopEncode may have run while the lock was given back;
        // the resume then ends with S_FALSE instead of restarting the encoders.
        if (state != RecordState_Paused && state != RecordState_EmergencyPaused) {
            m_bResumeWaiting = false;
            printf("RecordFlow is not in RecordState_Paused nor RecordState_EmergencyPaused, can't issue "
                   "ResumeEncode\n");
            GiveCommandLock();
            return S_FALSE;
        }
        const bool emergency = state == RecordState_EmergencyPaused;
        const bool announced = !emergency && m_bPreparingAutoPause.load();
        // The monitor thread clears the pause time once the output is ready.
        const bool outputWait = emergency && m_pauseTime.load() != 0;
        if (!announced && !outputWait)
            break;
        // A flow stopped (or never run) has no monitor thread: nothing
        // would ever find the output ready.
        if (outputWait && !StepsMuxer()) {
            m_bResumeWaiting = false;
            printf("RecordFlow has no monitor thread to find the output ready, can't issue ResumeEncode\n");
            GiveCommandLock();
            return S_FALSE;
        }
        // The loop comes by every 50 ms; the flag keeps the message to one line per resume.
        if (announced && !told) {
            printf("RecordFlow is preparing EmergencyPause, have to wait it complete...\n");
            told = true;
        }
        // Raised only for the output wait, not for an announced pause. Every way out of the loop
        // lowers it again, and a new exit must do the same.
        m_bResumeWaiting = outputWait;
        GiveCommandLock();
        osal_Sleep(kCommandPollMs);
        if (!TakeCommandLock("ResumeEncode")) {
            m_bResumeWaiting = false;
            return S_FALSE;
        }
        state = m_recordState.load();
    }
    m_bResumeWaiting = false;

    // After an emergency pause the loop has already waited for the output, so no fixed spacing is
    // added. Only a commanded pause needs its 2 s.
    if (state == RecordState_EmergencyPaused) {
        printf("resume from emergency pause\n");
    } else {
        WaitSpacing(now, m_pauseStartTime, kResumeAfterPause,
                    "ResumeEncode have to issue after 2 sec... wait %lld msec..\n");
    }

    // The pause flags of the shared clock are cleared before the encoders that run on it resume.
    m_pRecordClock->SetPauseFlags(0, 0);
    printf("<<CRecordFlowManager::ResumeEncode>>.... \n");
    if (m_pAudioEncoder != nullptr)
        m_pAudioEncoder->ResumeEncoder();
    osal_Sleep(kEncoderStartGapMs);
    if (m_pVideoEncoder != nullptr && m_muxerKind != kMuxerAudioOnly)
        m_pVideoEncoder->ResumeRecord();

    m_recordState = RecordState_Running;
    m_resumeTime = int64_t(pli_getSTC());
    GiveCommandLock();
    return S_OK;
}

HRESULT CRecordFlowManager::StopEncode(bool enforceStartSpacing)
{
    if (!TakeCommandLock("StopEncode"))
        return S_FALSE;
    const int state = m_recordState.load();
    // Before the first StartEncode nothing would ever raise FE_RECORD_STOP.
    if (state == RecordState_Stopped || state == RecordState_NotStarted) {
        printf("RecordFlow is in state RecordState_Stopped, can't issue StopEncode\n");
        GiveCommandLock();
        return S_OK;
    }
    const bool emergency = state == RecordState_EmergencyPaused;
    const int64_t now = int64_t(pli_getSTC());
    // At most one spacing applies: after an automatic pause it counts from that pause, otherwise
    // from the start and only if the caller asks for it. Once the monitor thread has cleared
    // m_pauseTime to 0, the elapsed time is the whole clock reading, normally far beyond 2 s, so
    // nothing is waited for.
    if (emergency)
        WaitSpacing(now, m_pauseTime.load(), kStopAfterAutoPause,
                    "StopEncode have to issue after 2 sec of AutoPause... wait %lld msec..\n");
    else if (enforceStartSpacing)
        WaitSpacing(now, m_startTime, kStopAfterStart, "StopEncode have to issue after 3 sec... wait %lld msec..\n");

    printf("<<CRecordFlowManager::StopEncode>>....\n");
    // Done before the encoders stop, as the output of an emergency pause may never accept the
    // waiting data.
    if (emergency)
        DropAllData();
    if (m_pVideoEncoder != nullptr && m_muxerKind != kMuxerAudioOnly)
        m_pVideoEncoder->StopRecord();
    osal_Sleep(kEncoderStopGapMs);
    if (m_pAudioEncoder != nullptr)
        m_pAudioEncoder->StopEncoder();

    // The muxer or the authoring filter raises FE_RECORD_STOP once the last
    // data is written; the wait is bounded in board time.
    const int64_t deadline = int64_t(pli_getSTC()) + kStopWaitMs * kTicksPerMs;
    // The wait goes in steps of up to 1 s and the deadline is checked between them, so it can run
    // over by about one step. An event that arrives during the last step still counts.
    bool stopped = osal_SemTake(&m_stopDone, kStopPollMs) == S_OK;
    while (!stopped && int64_t(pli_getSTC()) < deadline)
        stopped = osal_SemTake(&m_stopDone, kStopPollMs) == S_OK;
    HRESULT result = S_OK;
    if (stopped) {
        printf("CRecordFlowManager StopEncode success\n");
    } else {
        printf("CRecordFlowManager StopEncode: no FE_RECORD_STOP within %ld ms, the last data may be lost\n",
               kStopWaitMs);
        // Even without the event the state becomes Stopped, so a new recording can be started. An
        // FE_RECORD_STOP that comes late is wiped out by the semaphore reset in StartEncode.
        result = S_FALSE;
    }
    m_bFullReported = false;
    m_recordState = RecordState_Stopped;
    GiveCommandLock();
    return result;
}

// ---- events ---------------------------------------------------------------------------------

bool CRecordFlowManager::IsInternalEvent(long evCode)
{
    // Any code not listed here counts as not internal, so a new internal event has to be added by
    // hand.
    switch (evCode) {
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 11: case 12: case 16: case 54: case 55:
        return true;
    default:
        return false;
    }
}

bool CRecordFlowManager::FilterEvent(long evCode, long* pData, long sizeInLongs)
{
    switch (evCode) {
    case FE_RECORD_FULL:
        // exchange returns the old value: the first full report gives false and repeats give true.
        // The flag is lowered by StartEncode, by StopEncode, and by HandleEvent when the report
        // could not be queued.
        return m_bFullReported.exchange(true);
    case FE_RECORD_AUTO_PAUSE:
        // The argument is true only for a non-zero first value; an event without data counts as
        // zero.
        AutoPauseEncode(sizeInLongs >= 1 && pData != nullptr && pData[0] != 0);
        return true;
    case FE_RECORD_DISC_ERROR:
        // The data is dropped on the first disc error of a recording only; StartEncode arms this
        // again.
        if (m_bDiscError.load())
            return true;
        DropAllData();
        m_bDiscError = true;
        return false;
    case FE_RECORD_IGNORED:
        return true;
    default:
        return false;
    }
}

// Only the code is queued; the data of an event does not reach the application this way.
bool CRecordFlowManager::QueueForApplication(long evCode) { return m_appEvents.EnQueue(evCode, nullptr, 0, 0); }

HRESULT CRecordFlowManager::HandleEvent(long evCode, long*, long)
{
    if (m_passThrough == 0) {
        switch (evCode) {
        case FE_RECORD_STOP:
            printf("[%s:%d]evCode == FE_RECORD_STOP\n", kSource, kRecordStopLine);
            // Releases the StopEncode that waits on this semaphore. The event is then queued for
            // the application as well.
            osal_SemGive(&m_stopDone);
            break;
        case FE_RECORD_NTSC:
            m_minChapterPeriod = kMinChapter525;
            // The stored period is converted along with the minimum, so that all three values
            // describe the same TV system.
            m_chapterPeriod = To525Fields(m_chapterPeriod.load());
            m_tvSystem = kTvSystem525;
            break;
        case FE_RECORD_PAL:
            m_minChapterPeriod = kMinChapter625;
            m_chapterPeriod = To625Fields(m_chapterPeriod.load());
            m_tvSystem = kTvSystem625;
            break;
        case FE_TRANSCODE_VE_STOP:
        case FE_TRANSCODE_AE_STOP: {
            const int bit = evCode == FE_TRANSCODE_VE_STOP ? 2 : 1;
            // fetch_or returns the bits from before, so the new bit is added again for the test.
            // If video stops first, 0 | 2 = 2 and nothing is sent; audio then gives 2 | 1 = 3, and
            // one FE_TRANSCODE_STOP is queued. The single stops are not passed on, and their order
            // does not matter.
            if ((m_transcodeStops.fetch_or(bit) | bit) == 3) {
                printf("notify FE_TRANSCODE_STOP\n");
                m_transcodeStops = 0;
                QueueForApplication(FE_TRANSCODE_STOP);
            }
            return S_OK;
        }
        default:
            break;
        }
    }
    if (QueueForApplication(evCode))
        return S_OK;
    // A failure to queue code 2 is not printed, though it still returns E_FAIL.
    if (evCode != 2)
        printf("[CRecordFlowManager] Event %ld enqueue fail ! \n", evCode);
    // The application never got this report, so the flag is lowered to let the next one through
    // FilterEvent.
    if (evCode == FE_RECORD_FULL)
        m_bFullReported = false;
    return E_FAIL;
}

// ---- further operations ---------------------------------------------------------------------

HRESULT CRecordFlowManager::SetChapterPeriod(unsigned period, int tvSystem)
{
    if (m_authoringKind == kAuthoringVR) {
        // VR authoring takes the period in units of 30 or 24 fields, chosen by the caller's TV
        // system; the division drops any remainder.
        if (CVRAuthoring* vr = dynamic_cast<CVRAuthoring*>(m_pAuthoring))
            vr->SetChapterPeriod(tvSystem == kTvSystem525 ? period / kFieldsPerVobu525 : period / kFieldsPerVobu625);
    }
    const int minimum = m_minChapterPeriod.load();
    // A period equal to the minimum is accepted. The cast keeps the comparison unsigned.
    if (period < unsigned(minimum)) {
        printf("[CRecordFlowManager] SetChapterPeriod fail, chapter period should be bigger than %d \n", minimum);
        return S_FALSE;
    }
    if (m_pVideoEncoder != nullptr) {
        long format = 0;
        m_pVideoEncoder->GetInputStatus(nullptr, &format, nullptr);
        // The format the encoder sees at its input decides the system, not the caller's tvSystem,
        // which only tells in which fields the period was given.
        const int system = Is525LineFormat(format) ? kTvSystem525 : kTvSystem625;
        m_tvSystem = system;
        m_minChapterPeriod = system == kTvSystem525 ? kMinChapter525 : kMinChapter625;
        // Converts the period when the two systems differ: 9000 fields given for 525 lines with a
        // 625-line input become 9030 / 60 * 50 = 7500.
        if (tvSystem != system)
            period = tvSystem == kTvSystem625 ? To525Fields(period) : To625Fields(period);
        m_chapterPeriod = period;
    } else {
        m_chapterPeriod = period;
        m_tvSystem = tvSystem;
    }
    return S_OK;
}

HRESULT CRecordFlowManager::GetRecordTime(long* seconds, long* frames)
{
    // Only a CDVDProgMuxFilter can turn a clock time into a record time; with another muxer, none
    // at all, or no reference clock the call gives E_FAIL and leaves the outputs untouched.
    CDVDProgMuxFilter* mux = dynamic_cast<CDVDProgMuxFilter*>(m_pMuxer);
    if (m_pRefClock == nullptr || mux == nullptr)
        return E_FAIL;
    REFCLOCK_INFO info = {};
    m_pRefClock->GetClockInfo(&info);
    uint32_t s = 0, f = 0;
    HRESULT hr = mux->GetRecordTime(uint64_t(info.timeStamp[0]), &s, &f);
    // Either output pointer may be null. The values are written whatever the muxer returned, so
    // the result has to be checked before they are used.
    if (seconds != nullptr)
        *seconds = long(s);
    if (frames != nullptr)
        *frames = long(f);
    return hr;
}

HRESULT CRecordFlowManager::WakeUp()
{
    // The give is kept by the semaphore, so a wake-up sent just before the thread starts to wait
    // is not lost.
    osal_SemGive(&m_wakeUp);
    return S_OK;
}

bool RecordFlow_WakeUp(IFlowManager* manager)
{
    // These free functions let code that knows only IFlowManager reach this class. A null pointer
    // or another kind of manager gives false.
    CRecordFlowManager* flow = dynamic_cast<CRecordFlowManager*>(manager);
    if (flow == nullptr)
        return false;
    flow->WakeUp();
    return true;
}

bool RecordFlow_IsStopping(IFlowManager* manager)
{
    CRecordFlowManager* flow = dynamic_cast<CRecordFlowManager*>(manager);
    // False can also mean that the manager is not a record flow, not just that it is still going.
    return flow != nullptr && flow->IsStopping();
}

bool CRecordFlowManager::StepsMuxer() const
{
    // True only while the monitor thread is really at work. ResumeEncode relies on it to give up
    // instead of polling for an output that nobody would find ready.
    return m_passThrough == 0 && !m_bStopping.load() && m_pMonitorThread != nullptr && m_pMonitorThread->IsRunning();
}

bool RecordFlow_StepsMuxer(IFlowManager* manager)
{
    CRecordFlowManager* flow = dynamic_cast<CRecordFlowManager*>(manager);
    return flow != nullptr && flow->StepsMuxer();
}

// The menu and reserved commands are accepted and do nothing; their S_OK does not mean that a menu
// was made.
HRESULT CRecordFlowManager::BuildMenu() { return S_OK; }
HRESULT CRecordFlowManager::SetMenuStyle(int) { return S_OK; }
HRESULT CRecordFlowManager::SetMenuTitles(int) { return S_OK; }
HRESULT CRecordFlowManager::ReservedCommand1() { return S_OK; }
HRESULT CRecordFlowManager::ReservedCommand2() { return S_OK; }
HRESULT CRecordFlowManager::ReservedCommand3() { return S_OK; }

HRESULT CRecordFlowManager::SetOutputMediaType(int majorType, int subtype)
{
    // The types are only stored here for GetOutputMediaType; no filter is told of the change.
    m_outputMajorType = majorType;
    m_outputSubtype = subtype;
    return S_OK;
}

// Both pointers must be valid, as they are written without a test. Until SetOutputMediaType is
// called the values are 9 and 87.
void CRecordFlowManager::GetOutputMediaType(int* majorType, int* subtype) const
{
    *majorType = m_outputMajorType;
    *subtype = m_outputSubtype;
}

// ---- debug commands -------------------------------------------------------------------------

HRESULT CRecordFlowManager::ProcessDebugCommand(char* text)
{
    DASSERT_RETURN_AT(text != nullptr, kSource, __LINE__, S_FALSE);
    // The level is written into m_debugLevel, a member, so it outlasts this call.
    const char* command = SplitDebugLevel(text, m_debugLevel, sizeof m_debugLevel);
    if (command == nullptr) {
        printf("[CRecordFlowManager] debug level name too long\n");
        return S_FALSE;
    }
    printf("%s::%s\n", m_debugLevel, command);
    HRESULT result = S_OK;
    // Only the level "Flow" is tried here. Other levels, and Flow commands with an unknown word,
    // go on to the base class.
    if (strcmp(m_debugLevel, kDefaultLevel) == 0 && FlowLevelCommand(command, &result))
        return result;
    char joined[kJoinedSize];
    const int length = snprintf(joined, sizeof joined, "%s:%s", m_debugLevel, command);
    // snprintf returns the length the full text would have had, so 100 or more means it was cut.
    // Such a command is refused, since a shortened one could be taken for another.
    if (length < 0 || size_t(length) >= sizeof joined) {
        printf("[CRecordFlowManager] debug command too long\n");
        return S_FALSE;
    }
    return CFlowManager::ProcessDebugCommand(joined);
}

// False for a command of no recording word; else its result in *result.
bool CRecordFlowManager::FlowLevelCommand(const char* command, HRESULT* result)
{
    *result = S_OK;
    // Only the beginning is compared, so "recording" also counts as "record". A new word must not
    // begin with one tested before it, or it would never be reached.
    auto starts = [command](const char* word) { return strncmp(command, word, strlen(word)) == 0; };
    char word[kWordSize];
    if (starts("qrecord") || starts("record")) {
        // The results of the recording commands are not passed on: S_OK here says that the word
        // was known, not that the recording started.
        StartEncode();
    } else if (starts("pause")) {
        PauseEncode();
    } else if (starts("stop")) {
        StopEncode(true);
    } else if (starts("resume")) {
        ResumeEncode();
    } else if (starts("menu")) {
        if (BuildMenu() != S_OK)
            printf("generate menu fail \n");
    } else if (starts("chapter")) {
        // The number is taken as 525-line fields. Text that is no number reads as 0, which
        // SetChapterPeriod refuses as below the minimum.
        if (!SecondWord(command, word))
            *result = S_FALSE;
        else
            SetChapterPeriod(unsigned(strtoul(word, nullptr, 10)), kTvSystem525);
    } else if (starts("mstyle")) {
        // The style names are compared with their case, and a missing or unknown one gives
        // S_FALSE.
        const bool given = SecondWord(command, word);
        if (given && strcmp(word, "Thumbnail") == 0)
            SetMenuStyle(1);
        else if (given && strcmp(word, "Text") == 0)
            SetMenuStyle(0);
        else
            *result = S_FALSE;
    } else if (starts("mtitles")) {
        if (!SecondWord(command, word))
            *result = S_FALSE;
        else
            SetMenuTitles(atoi(word));
    } else if (starts("run")) {
        // "run" and "down" start and stop the whole flow with its monitor thread, whereas "record"
        // and "stop" only start and end a recording within it.
        Run();
    } else if (starts("down")) {
        Stop();
    } else {
        // Tells ProcessDebugCommand to try the base class; the S_OK set in *result at the top is
        // then not used.
        return false;
    }
    return true;
}
