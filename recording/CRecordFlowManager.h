// The flow manager of a recording. It finds the recording filters by the
// names they are added under, gives the encoders and the audio input a clock
// of the recording's own, turns the recording commands into calls on the
// encoders in a fixed order with minimum spacings on the system time
// counter, turns the recording events into the application's events, and
// runs the "Record_Flow" thread that drains the encoders into the muxer and
// handles automatic and emergency pauses.
#pragma once

#include <atomic>
#include <cstdint>

#include "filters/CFlowManager.h"
#include "filters/CReferenceClock.h"
#include "platform/cthread.h"
#include "platform/osal.h"

class CAudioEncoderFilter;
class CAudioInputFilter;
class CBaseMuxFilter;
class CVideoEncoderFilter;

enum RecordState : int {
    RecordState_Stopped = 0,
    RecordState_Paused = 1,
    RecordState_EmergencyPaused = 2,
    RecordState_Running = 3,
    RecordState_NotStarted = 4,  // from construction to the first StartEncode
};

// Recording events besides those of the flow manager.
constexpr long FE_RECORD_AUTO_PAUSE = 14;
constexpr long FE_RECORD_IGNORED = 29;

class CRecordFlowManager : public CFlowManager {
public:
    // Authoring and muxer kinds.
    static constexpr int kAuthoringVR = 2;
    static constexpr int kAuthoringFile = 3;
    static constexpr int kAuthoringNone = 6;
    static constexpr int kMuxerDVD = 0;
    static constexpr int kMuxerAudioOnly = 1;
    static constexpr int kMuxerNone = 3;
    // The longest StopEncode waits for FE_RECORD_STOP, in ms of board time.
    static constexpr long kStopWaitMs = 30000;

    // With a non-zero passThrough, Run and Stop leave the monitor thread
    // alone and every internal event goes on unhandled.
    CRecordFlowManager(bool ownClock, int passThrough);
    ~CRecordFlowManager() override;

    HRESULT AddFilter(IBaseFilter* filter, char* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    // Starts the "Record_Flow" thread, then the flow; a flow that stays
    // stopped (E_FAIL) ends the thread again.
    HRESULT Run() override;
    HRESULT Stop() override;
    // Recordings have no rate: S_OK, nothing changes.
    HRESULT SetRate(long rate) override;

    HRESULT HandleEvent(long evCode, long* pData, long sizeInLongs) override;
    bool FilterEvent(long evCode, long* pData, long sizeInLongs) override;
    bool IsInternalEvent(long evCode) override;

    // ---- recording commands: S_OK, or S_FALSE when refused
    HRESULT StartEncode();
    HRESULT PauseEncode();
    HRESULT ResumeEncode();
    // Waits for FE_RECORD_STOP; when it does not come within kStopWaitMs
    // the recording is stopped all the same and the answer is S_FALSE.
    HRESULT StopEncode(bool enforceStartSpacing);

    // A chapter length in fields of the given line system (0: 525 lines,
    // 1: 625 lines); S_FALSE when it is below the input's minimum.
    HRESULT SetChapterPeriod(unsigned period, int tvSystem);
    // Elapsed recording time from the DVD program muxer; E_FAIL without the
    // flow's clock or without that muxer.
    HRESULT GetRecordTime(long* seconds, long* frames);
    // Wakes the "Record_Flow" thread; S_OK.
    HRESULT WakeUp();
    // Gives the recording up after a disc error (once per recording).
    HRESULT DropAllData();
    // false announces an automatic pause, true completes it (under the
    // command lock; an announcement is given up when the recording has
    // stopped meanwhile).
    HRESULT AutoPauseEncode(bool isFinish);

    HRESULT BuildMenu();
    HRESULT SetMenuStyle(int style);
    HRESULT SetMenuTitles(int titles);
    // Offered beside the menu operations; S_OK without effect.
    HRESULT ReservedCommand1();
    HRESULT ReservedCommand2();
    HRESULT ReservedCommand3();
    // Keeps the two values (initially 9 and 87, the major type and subtype
    // of the muxer's data output in mode 3); nothing reads them. S_OK.
    HRESULT SetOutputMediaType(int majorType, int subtype);
    void GetOutputMediaType(int* majorType, int* subtype) const;

    // "level:command" or "command": the "Flow" level runs the recording
    // commands; anything else goes to the flow manager's debug commands.
    HRESULT ProcessDebugCommand(char* text);

    // ---- what the manager holds
    IBaseFilter* Muxer() const { return m_pMuxer; }
    IBaseFilter* Authoring() const { return m_pAuthoring; }
    int AuthoringKind() const { return m_authoringKind; }
    int MuxerKind() const { return m_muxerKind; }
    CVideoEncoderFilter* VideoEncoder() const { return m_pVideoEncoder; }
    CAudioEncoderFilter* AudioEncoder() const { return m_pAudioEncoder; }
    CAudioInputFilter* AudioIn() const { return m_pAudioIn; }
    IBaseFilter* PseudoAudioOut() const { return m_pPseudoAudioOut; }
    CReferenceClock* RecordClock() const { return m_pRecordClock; }
    int GetRecordState() const { return m_recordState.load(); }
    unsigned ChapterPeriod() const { return m_chapterPeriod.load(); }
    int MinChapterPeriod() const { return m_minChapterPeriod.load(); }
    int TvSystem() const { return m_tvSystem.load(); }
    int EmergencyCount() const { return m_emergencyCount.load(); }
    int64_t PauseTime() const { return m_pauseTime.load(); }
    bool IsDiscError() const { return m_bDiscError.load(); }
    // True while a ResumeEncode waits (without the command lock) for the
    // output of an emergency pause to be ready again.
    bool ResumeWaitsForOutput() const { return m_bResumeWaiting.load(); }
    // True from a Stop (or the destruction) to the next Run. The flow ends
    // its "Record_Flow" thread before it stops the filters, so a wait of a
    // filter that thread drives ends on this mark rather than on the
    // filter's own stop, which comes only after the thread has ended.
    bool IsStopping() const { return m_bStopping.load(); }
    // True while the "Record_Flow" thread runs and steps the muxer at least
    // every 500 ms.
    bool StepsMuxer() const;

private:
    // One wait of a spacing rule: at least `gap` ticks after `since`,
    // measured from `now`; true when it slept.
    static bool WaitSpacing(int64_t now, int64_t since, int64_t gap, const char* message);
    // m_commandLock, taken or given back; false (with a line) when the take
    // failed.
    bool TakeCommandLock(const char* command);
    void GiveCommandLock();
    // The muxer as the mux filter base, or null.
    CBaseMuxFilter* MuxFilter() const;
    // Queues an event without payload for the application, without waiting.
    bool QueueForApplication(long evCode);

    static void MonitorThreadBody(void* manager);
    // One pass of the monitor thread after its wait.
    void MonitorPass();
    // The pause checks of an audio-only recording.
    void CheckPauses(CBaseMuxFilter* mux);
    // AutoPauseEncode; without `waitForLock` a completion only tries the
    // command lock and answers S_FALSE when a command holds it.
    HRESULT AutoPause(bool isFinish, bool waitForLock);
    // The emergency-paused wait for the output to be ready again.
    void WatchOutput(CBaseMuxFilter* mux);

    bool FlowLevelCommand(const char* command, HRESULT* result);

    IBaseFilter* m_pMuxer;
    IBaseFilter* m_pAuthoring;
    int m_authoringKind;
    int m_muxerKind;
    CVideoEncoderFilter* m_pVideoEncoder;
    CAudioEncoderFilter* m_pAudioEncoder;
    CAudioInputFilter* m_pAudioIn;
    IBaseFilter* m_pPseudoAudioOut;
    // Read and written by the application's commands, the monitor thread,
    // the event thread and the DSP callback threads.
    std::atomic<int> m_recordState;
    osal_sem_t m_stopDone;
    osal_sem_t m_commandLock;
    int m_passThrough;
    std::atomic<int> m_tvSystem;
    std::atomic<int> m_minChapterPeriod;
    std::atomic<unsigned> m_chapterPeriod;
    CThread* m_pMonitorThread;
    osal_sem_t m_wakeUp;
    CReferenceClock* m_pRecordClock;
    std::atomic<int> m_emergencyCount;
    std::atomic<bool> m_bPreparingAutoPause;
    // The monitor thread took a firmware pause request whose completion a
    // command kept from it: it completes at a later pass.
    std::atomic<bool> m_bAutoPauseDue{false};
    std::atomic<int64_t> m_pauseTime;
    // A ResumeEncode waits for the output of an emergency pause.
    std::atomic<bool> m_bResumeWaiting{false};
    // Set by Stop and the destructor before the monitor thread ends.
    std::atomic<bool> m_bStopping{false};
    // The application's thread only, under m_commandLock.
    int64_t m_startTime;
    int64_t m_pauseStartTime;
    int64_t m_resumeTime;
    std::atomic<bool> m_bFullReported;
    std::atomic<bool> m_bDiscError;
    std::atomic<int> m_transcodeStops;
    // The level of the last debug command that named one.
    char m_debugLevel[100];
    int m_outputMajorType;
    int m_outputSubtype;
};

// True when `manager` is a record flow manager that is stopping (see
// IsStopping); false for any other flow manager.
bool RecordFlow_IsStopping(IFlowManager* manager);
// True when `manager` is a record flow manager whose thread steps the
// muxer (see StepsMuxer); false for any other flow manager.
bool RecordFlow_StepsMuxer(IFlowManager* manager);
