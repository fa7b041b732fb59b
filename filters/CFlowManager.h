// The flow manager: one flow (graph) of filters. It keeps the filters,
// connects their pins, orders them by their level in the flow so that state
// changes reach the most downstream filters first, moves them together
// through stopped, paused and running, carries their events to the
// application (through its "FlowManager" thread for the events a derived
// manager handles itself), sets the flow's playback rate from the filters'
// seeking capabilities and may own the flow's reference clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "filters/CFilter.h"
#include "filters/CPin.h"
#include "filters/Include/UTIL/ulDArray.h"
#include "filters/Include/UTIL/ulQueue.h"
#include "filters/Include/framework.h"
#include "platform/osal.h"

class CEnumFilters;
class IEnumFilters;
class IReferenceClock;

// Id of an event handed out by GetEvent.
typedef long EVId;

// Flow event codes. An event is a code with an optional payload of whole
// longs, raised with the flow manager's Notify.
enum FLOW_EVENT : long {
    FE_RECORD_STOP = 1,
    FE_RECORD_FULL = 5,
    FE_RECORD_NOSIGNAL = 7,
    FE_RECORD_SIGNAL = 8,
    FE_RECORD_NTSC = 11,
    FE_RECORD_PAL = 12,
    FE_RECORD_VIDEO_FORMAT_CHANGE = 13,
    FE_RECORD_OUTPUT_SPACE_AVAILABLE = 15,
    FE_RECORD_DISC_ERROR = 16,
    FE_RATE_CHANGED = 26,  // payload: the new rate
    FE_TRANSCODE_STOP = 53,
    FE_TRANSCODE_VE_STOP = 54,
    FE_TRANSCODE_AE_STOP = 55,
    FE_Playback_DecoderMessage = 60,
};

// Playback rates are in 1/256 units.
constexpr long FLOW_RATE_NORMAL = 256;

class IFlowManager {
public:
    virtual ~IFlowManager() = default;
    // Adds the filter under `name`; the filter joins the flow.
    virtual HRESULT AddFilter(IBaseFilter* filter, char* name) = 0;
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
    // A new enumerator of the flow's filters, deleted by the caller.
    virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
    // The first filter with that name, letter case ignored; null and S_FALSE
    // when there is none.
    virtual HRESULT FindFilterByName(IBaseFilter** out, char* name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // The one clock of the flow, which its filters ask for with GetRefClock.
    virtual HRESULT SetRefClock(IReferenceClock* clock) = 0;
    // Raises an event; any thread may call it, it never waits.
    virtual HRESULT Notify(long evCode, long sizeInLongs, long* pData) = 0;
};

// Run control of the whole flow. Run, Pause, Stop and Step answer S_FALSE
// once they have started the changes; the filters complete them on their own
// and the caller polls GetState.
class IFlowContorl {
public:
    virtual ~IFlowContorl() = default;
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Step() = 0;
    // The state all filters agree on; time-out in ms, -1 without limit, 0
    // the first filter's state as it is.
    virtual HRESULT GetState(long timeoutMs, FILTER_STATE* state) = 0;
};

// Seeking of the whole flow: only the playback rate is supported; the
// position operations answer E_FAIL.
class IFlowSeeking {
public:
    virtual ~IFlowSeeking() = default;
    virtual HRESULT GetDuration(int64_t* duration) = 0;
    virtual HRESULT GetCurrentPosition(int64_t* position) = 0;
    virtual HRESULT GetStopPosition(int64_t* position) = 0;
    virtual HRESULT SetPositions(int64_t current, int64_t stop) = 0;
    virtual HRESULT SetRate(long rate) = 0;
    virtual HRESULT GetRate(long* rate) = 0;
    virtual HRESULT GetPositions(int64_t* current, int64_t* stop) = 0;
    virtual HRESULT GetAvailable(int64_t* earliest, int64_t* latest) = 0;
    virtual HRESULT GetPreroll(int64_t* preroll) = 0;
};

// Events waiting for the application. Each successful GetEvent is answered
// by FreeEventParams with the id it gave before the next GetEvent.
class IFlowEvent {
public:
    virtual ~IFlowEvent() = default;
    // Nothing to set: every event reaches the application.
    virtual HRESULT SetNotifyFlags(long flags) = 0;
    virtual HRESULT FreeEventParams(EVId EventId) = 0;
    // The oldest event, left queued: code, payload size and the payload in
    // place (null without one). 0x200A0001 when none came within the
    // time-out (negative: without limit).
    virtual HRESULT GetEvent(EVId* id, long* evCode, long* sizeInLongs, long** params, long timeoutMs) = 0;
    virtual HRESULT FlushEvents() = 0;
};

class CFlowManager : public IFlowManager,
                     public IFlowContorl,
                     public IFlowSeeking,
                     public IFlowEvent,
                     public CObject {
public:
    // With ownClock the manager creates the flow's reference clock and
    // deletes it with itself. The event thread is started by the owner.
    explicit CFlowManager(bool ownClock);
    // The owner stops the event thread first and releases the filters.
    ~CFlowManager() override;
    CFlowManager(const CFlowManager&) = delete;
    CFlowManager& operator=(const CFlowManager&) = delete;

    HRESULT AddFilter(IBaseFilter* filter, char* name) override;
    HRESULT ConnectDirect(IPin* output, IPin* input, const MEDIA_TYPE* type) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(IBaseFilter** out, char* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT SetRefClock(IReferenceClock* clock) override;
    HRESULT Notify(long evCode, long sizeInLongs, long* pData) override;

    // A flow whose pins form a loop is refused: Run, Pause and Step answer
    // E_FAIL. Run and Pause of a stopped flow answer E_FAIL as well when a
    // filter refuses to pause; the flow is then stopped again. Step answers
    // E_FAIL, stepping no filter, when the filters are settled in different
    // states. A filter pending for 5 s of board time is taken for one whose
    // transition will not complete: as one in another state, or one that
    // refused its pause.
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT Step() override;
    HRESULT GetState(long timeoutMs, FILTER_STATE* state) override;

    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetCurrentPosition(int64_t* position) override;
    HRESULT GetStopPosition(int64_t* position) override;
    HRESULT SetPositions(int64_t current, int64_t stop) override;
    // Derives the source and decode rates from the filters' capabilities
    // and gives each seeking filter the rate meant for its type; event 26
    // carries the new rate. E_FAIL when the capabilities allow no such rate.
    HRESULT SetRate(long rate) override;
    HRESULT GetRate(long* rate) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
    HRESULT GetPreroll(int64_t* preroll) override;

    HRESULT GetEvent(EVId* id, long* evCode, long* sizeInLongs, long** params, long timeoutMs) override;
    HRESULT FlushEvents() override;
    // Removes the event GetEvent reported; S_OK at once when FlushEvents
    // discarded it meanwhile.
    HRESULT FreeEventParams(EVId EventId) override;
    HRESULT SetNotifyFlags(long flags) override;

    // Called on the event thread for each internal event; here the code
    // alone goes on to the application.
    virtual HRESULT HandleEvent(long evCode, long* pData, long sizeInLongs);
    // True when a derived manager consumes the event.
    virtual bool FilterEvent(long evCode, long* pData, long sizeInLongs);
    // True when the event goes through the event thread first.
    virtual bool IsInternalEvent(long evCode);

    // S_OK when the filters' capabilities allow `rate`, else E_FAIL.
    HRESULT CanSetRate(long rate);

    HRESULT StartEventThread();
    // Waits for the event thread to end (up to one 200 ms poll plus the
    // event being handled).
    HRESULT StopEventThread();

    // A debug command "level:command" or "command" (the level of the call
    // before, at first "Flow"): the "Flow" level runs the flow's own
    // commands, any other level names a filter that gets the command.
    HRESULT ProcessDebugCommand(char* text);

    bool IsFilterListValid() const { return (m_flags & kFilterListValid) != 0; }
    void SetFilterListValid() { m_flags |= kFilterListValid; }

protected:
    // Orders the filters by level from upstream to downstream; false (with
    // a line naming the filter) when the pins form a loop.
    bool LevelFilters();

    // The command of a debug text "level:command" or "command": a level
    // before the first ':' (tabs dropped) replaces `level` (`size` bytes);
    // nullptr, `level` unchanged, when the name does not fit.
    static char* SplitDebugLevel(char* text, char* level, size_t size);

    // Flags of m_flags.
    static constexpr uint8_t kFilterListValid = 1u << 0;  // no change since the last enumerator reset
    static constexpr uint8_t kLevelled = 1u << 1;         // levels and order are current

    osal_thread_t m_eventThread;
    COsalMutex m_rateLock;
    // Cleared by the thread that stops the event thread, polled by it.
    std::atomic<bool> m_bThreadRunning;
    CVariableSizeQueue<512, 32> m_internalEvents;
    CVariableSizeQueue<512, 32> m_appEvents;
    EVId m_lastEventID;
    IReferenceClock* m_pRefClock;
    ulDArray<IBaseFilter*> m_IFilterArr;
    uint8_t m_flags;
    // Written under m_rateLock; GetRate reads it from any thread.
    std::atomic<long> m_rate;
    // Set by Step, cleared by Run (which restores the saved clock mode) and
    // Stop, on whichever threads call them: both under m_stepLock.
    COsalMutex m_stepLock;
    COsalMutex m_levelLock;
    bool m_bStepping;
    bool m_bOwnClock;
    BYTE m_savedClockControl[4];
    COsalMutex m_stateLock;

private:
    // One step of the levelling walk: the filter reached and the direction
    // it was reached in, linked to the step before.
    struct LevelStep {
        CBaseFilter* filter;
        int direction;
        const LevelStep* previous;
    };
    static constexpr int kNoLevel = int(0x80000000);
    static constexpr int kLevelNameSize = 100;

    bool Leveling(CBaseFilter* filter, int level, int direction, const LevelStep* path);
    template <class Visit>
    bool ForEachPeer(CBaseFilter* filter, int pinDirection, Visit visit);
    static int SortFilterByLevel(IBaseFilter* a, IBaseFilter* b);
    // Levels and orders the filters unless that is current (with
    // `onlyWhenStopped`, only while the first filter reports stopped); false
    // when the pins form a loop. Run, Pause and Step may come on different
    // threads: under m_levelLock.
    bool LevelIfNeeded(bool onlyWhenStopped);

    // Takes m_stateLock once the filters agree on a state and answers it;
    // the lock stays held for the caller. Filters settled in different
    // states never agree (one whose call failed keeps its state): then
    // FILTER_PENDING, with the line printed for `operation`.
    FILTER_STATE LockAndSettle(const char* operation);
    // One look of lock and settle: S_OK with the agreed state, E_FAIL (the
    // line printed for `operation`) when settled filters disagree, busy
    // while one is pending.
    HRESULT TrySettle(const char* operation, FILTER_STATE* state);
    bool AnyPending();
    template <class Call>
    void ForEachBackwards(int line, Call call);
    // True when a filter reports neither paused nor pending: it refused its
    // pause (the line is printed for `operation`). `pending` tells whether a
    // filter is still pending.
    bool PauseRefused(const char* operation, bool* pending);
    // Until every filter reports paused; false once one refused.
    bool WaitUntilPaused(const char* operation);
    // Stops, last to first, every filter that is not stopped.
    void StopStarted();
    FILTER_STATE StateOf(int index);

    void GatherCapabilities(SEEKING_CAPABILITIES* source, SEEKING_CAPABILITIES* decoder);
    static IFilterSeeking* SeekingOf(IBaseFilter* filter, long* type);

    static void EventThreadBody(void* manager);
    HRESULT FlowCommand(char* command);
    HRESULT SpeedCommand(const char* command);

    // The unfinished filter where the levelling walk found a loop.
    CBaseFilter* m_pLoopFilter;
    // GetEvent reported the application queue's head and nobody removed it.
    bool m_eventReported;
    // The level of the last debug command that named one.
    char m_debugLevel[kLevelNameSize];

    friend class CEnumFilters;
    friend IReferenceClock* FlowManager_GetRefClock(IFlowManager* manager);
};

// The clock a flow holds for its filters; null when it has none or the
// manager is no CFlowManager.
IReferenceClock* FlowManager_GetRefClock(IFlowManager* manager);
