// The base filter. It keeps the filter's pins, its name and its link to the
// flow manager, answers the filter and state interfaces and offers derived
// filters a flush handshake with their input pins. Its Stop, Pause and Run
// only record the requested transition and report it pending (state 6): a
// concrete filter does the work and sets the state itself.
#pragma once

#include <atomic>

#include "filters/CPin.h"
#include "filters/Include/UTIL/ulDArray.h"
#include "filters/Include/framework.h"

class IEnumPins;
class IFlowManager;
class IReferenceClock;

// Filter states; a pending transition keeps its target beside it. Pause
// takes the state of who asks: 1 for Step, 3, 4 or 5 for the flow manager's
// own Stop, Pause or Run.
enum FILTER_STATE : int {
    FILTER_STOPPED = 0,
    FILTER_PAUSED = 1,
    FILTER_RUNNING = 2,
    FILTER_FLOW_STOP = 3,
    FILTER_FLOW_PAUSE = 4,
    FILTER_FLOW_RUN = 5,
    FILTER_PENDING = 6,
};

constexpr int FILTER_NAME_SIZE = 128;

struct FILTER_INFO {
    char name[FILTER_NAME_SIZE];
    IFlowManager* manager;
};

// Filter types answered by GetFilterType; every other filter answers 0.
enum : long {
    FILTER_TYPE_SOURCE = 0x01000000,
    FILTER_TYPE_MAIN_DECODER = 0x02010000,   // the video decoder
    FILTER_TYPE_AUDIO_DECODER = 0x02020000,
    FILTER_TYPE_VIDEO_ENCODER = 0x04010000,
    FILTER_TYPE_AUDIO_ENCODER = 0x04020000,
    FILTER_TYPE_RATE_FOLLOWER = 0x08010000,  // takes the decode rate when the source steps by 1
};

// Media information of a filter; no filter answers it yet.
struct MEDIA_INFO {
    int reserved;
};

class IBaseFilter {
public:
    virtual ~IBaseFilter() = default;
    virtual HRESULT EnumPins(IEnumPins** enumerator) = 0;
    virtual HRESULT FindPin(IPin** pin, char* name) = 0;
    virtual HRESULT JoinFlow(IFlowManager* manager, char* name) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    virtual HRESULT GetFilterType(long* type) = 0;
    virtual HRESULT SetParameter(long id, void* data, long size) = 0;
    virtual HRESULT GetAgentInstanceID(long* id) = 0;
};

class IFilterControl {
public:
    virtual ~IFilterControl() = default;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause(FILTER_STATE requester) = 0;
    virtual HRESULT Run() = 0;
    virtual HRESULT Step() = 0;
    virtual HRESULT GetState(FILTER_STATE* state) = 0;
    virtual HRESULT GetRefClock(IReferenceClock** clock) = 0;
    virtual HRESULT SetRefClock(IReferenceClock* clock) = 0;
    virtual HRESULT GetMediaInfo(MEDIA_INFO* info) = 0;
    virtual HRESULT ControlExtension(char* command) = 0;
};

// What a filter can do at other playback rates, rates in 1/256 units (256
// normal speed).
struct SEEKING_CAPABILITIES {
    long maxForwardRate;    // highest forward rate the filter decodes itself
    long maxReverseRate;    // highest reverse rate, as a positive number
    long forwardStep;       // the source's fast-forward rates are multiples of this; 0 none
    long maxForwardSource;  // the source's highest forward speed-up (256 = normal speed)
    long reverseStep;       // likewise backwards; 0: cannot play backwards
    long maxReverseSource;
};

// The playback-rate interface of filters that play at other rates; the flow
// manager gives SetRate the same value as both arguments.
class IFilterSeeking {
public:
    virtual ~IFilterSeeking() = default;
    virtual HRESULT GetCapabilities(SEEKING_CAPABILITIES* capabilities) = 0;
    virtual HRESULT SetRate(long first, long second) = 0;
    virtual HRESULT GetRate(long* first, long* second) = 0;
};

class CBaseFilter : public IBaseFilter, public IFilterControl, public CObject {
public:
    CBaseFilter();
    ~CBaseFilter() override;
    CBaseFilter(const CBaseFilter&) = delete;
    CBaseFilter& operator=(const CBaseFilter&) = delete;

    // A new pin enumerator, owned by the caller.
    HRESULT EnumPins(IEnumPins** enumerator) override;
    // The first pin of that name, else null and S_FALSE.
    HRESULT FindPin(IPin** pin, char* name) override;
    // Joins the flow under `name` (a copy is kept); a null manager leaves it
    // and keeps the name.
    HRESULT JoinFlow(IFlowManager* manager, char* name) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT GetFilterType(long* type) override;
    HRESULT SetParameter(long id, void* data, long size) override;
    // S_FALSE: the base filter drives no DSP agent.
    HRESULT GetAgentInstanceID(long* id) override;

    HRESULT Stop() override;
    HRESULT Pause(FILTER_STATE requester) override;
    HRESULT Run() override;
    HRESULT Step() override;
    HRESULT GetState(FILTER_STATE* state) override;
    // The flow's clock; null outside a flow.
    HRESULT GetRefClock(IReferenceClock** clock) override;
    HRESULT SetRefClock(IReferenceClock* clock) override;
    HRESULT GetMediaInfo(MEDIA_INFO* info) override;
    HRESULT ControlExtension(char* command) override;

    // Adds a pin under `name`; enumerators answer 0x20080001 until reset.
    bool AddPin(CBasePin* pin, char* name);
    bool IsPinListValid() const { return m_pinListValid.load(); }
    void SetPinListValid() { m_pinListValid.store(true); }

    // Flush handshake: an input pin's Flush begins a flush and waits; the
    // filter's processing side drops what it holds and ends the flush, or
    // the filter stops.
    bool BeginFlush();
    bool EndFlush();
    bool IsFlushing();
    // Returns once EndFlush was given or a stop is asked (StopAsked),
    // looking every 100 ms of board time.
    bool WaitFlushDone();
    bool LeaveFlow();

    // A stop takes an input pin's receive lock so that no delivery reaches
    // the pin after it; a delivery may hold that lock while it waits for
    // the filter (the flush handshake, room in a ring the agent reads). The
    // stop asks first, and such waits end on StopAsked, so the stop gets
    // the lock. Returns with the lock taken.
    void LockForStop(CBaseInputPin* pin);
    // True while a stop waits for a receive lock, or once the filter is
    // stopped.
    bool StopAsked() const { return m_stopRequests.load() > 0 || m_state.load() == FILTER_STOPPED; }

    // Position in the flow, kept by the flow manager.
    int level;

protected:
    IFlowManager* m_pFlowManager;
    // Written by the flow manager's thread, the filter's own threads and
    // DSP callbacks; read by the pins' stopped checks.
    std::atomic<FILTER_STATE> m_state;
    std::atomic<FILTER_STATE> m_targetState;
    ulDArray<IPin*> m_pins;
    char* m_name;
    // No pin was added since the last enumeration reset.
    std::atomic<bool> m_pinListValid;
    // Stops that have not yet taken the receive lock they wait for.
    std::atomic<int> m_stopRequests{0};
    // An input pin's flush waits for the filter; under m_mutex.
    bool m_flushing;
    COsalMutex m_mutex;
    COsalSemaphore m_flushSem;

    friend class CEnumPins;
    friend class CFlowManager;  // walks the pins to level the flow
};

// Adds `pin` to `filter` under a name the caller keeps constant: the pin
// stores its own copy.
bool AddNamedPin(CBaseFilter* filter, CBasePin* pin, const char* name);
