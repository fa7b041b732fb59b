// The base filter.
#include "filters/CFilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filters/CEnumPins.h"
#include "filters/CFlowManager.h"

// Keeps the state, name and pin list that concrete filters build on. Stop, Pause and Run go
// through one helper that marks the transition pending, and a derived filter finishes it. In a
// flush, the input pin's side calls BeginFlush and then WaitFlushDone, while the processing side
// sees IsFlushing and answers with EndFlush. LockForStop breaks into that wait through the stop
// request counter.
#define DASSERT_SOURCE "CFilter"

namespace {

constexpr long kFlushPollMs = 100;

}  // namespace

CBaseFilter::CBaseFilter()
    : level(0),
      m_pFlowManager(nullptr),
      m_state(FILTER_STOPPED),
      m_targetState(FILTER_STOPPED),
      m_pins(2),
      m_name(nullptr),
      m_pinListValid(false),
      m_flushing(false)
{
    // Starts empty, so that WaitFlushDone blocks until EndFlush gives the semaphore.
    m_flushSem.SetCount(0);
    m_pinListValid.store(true);
}

CBaseFilter::~CBaseFilter() { free(m_name); }

// ---- IBaseFilter ---------------------------------------------------------------------------

HRESULT CBaseFilter::EnumPins(IEnumPins** enumerator)
{
    DASSERT_RETURN(enumerator != nullptr, E_NULL_ARGUMENT);
    // The new enumerator counts the pins afresh but does not set the flag. Without this, its first
    // Next after an AddPin would answer E_PIN_LIST_CHANGED.
    SetPinListValid();
    *enumerator = new (std::nothrow) CEnumPins(this);
    return *enumerator != nullptr ? S_OK : E_FAIL;
}

HRESULT CBaseFilter::FindPin(IPin** pin, char* name)
{
    DASSERT_RETURN(pin != nullptr && name != nullptr, E_NULL_ARGUMENT);
    for (int i = 0; i < m_pins.GetSize(); ++i) {
        IPin* candidate = m_pins[i];
        DASSERT(candidate != nullptr);
        PIN_INFO info;
        HRESULT hr = candidate->QueryPinInfo(&info);
        DASSERT(hr == S_OK);
        if (strcmp(info.name, name) == 0) {
            *pin = candidate;
            return S_OK;
        }
    }
    *pin = nullptr;
    return S_FALSE;
}

HRESULT CBaseFilter::JoinFlow(IFlowManager* manager, char* name)
{
    m_pFlowManager = manager;
    if (manager == nullptr)
        return S_OK;
    DASSERT(name != nullptr);
    free(m_name);
    m_name = strdup(name);
    return S_OK;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    DASSERT_RETURN(info != nullptr, E_NULL_ARGUMENT);
    const char* name = m_name != nullptr ? m_name : "";
    size_t length = strlen(name);
    // A name the application gave may be too long for the record: refuse it
    // rather than write past the field.
    DASSERT_RETURN(length < sizeof info->name, E_NAME_TOO_LONG);
    // The copy includes the NUL: a name of 127 characters just fills the 128-byte field, and one
    // of 128 has been refused above.
    memcpy(info->name, name, length + 1);
    info->manager = m_pFlowManager;
    return S_OK;
}

HRESULT CBaseFilter::GetFilterType(long* type)
{
    DASSERT_RETURN(type != nullptr, E_NULL_ARGUMENT);
    *type = 0;
    return S_OK;
}

HRESULT CBaseFilter::SetParameter(long, void*, long) { return S_OK; }

HRESULT CBaseFilter::GetAgentInstanceID(long*) { return S_FALSE; }

// ---- IFilterControl ----------------------------------------------------------------------

namespace {

// The base transition: done when already there, else pending towards `target`.
HRESULT request_state(std::atomic<FILTER_STATE>& state, std::atomic<FILTER_STATE>& targetState,
                      FILTER_STATE target)
{
    if (state.load() == target)
        return S_OK;
    // The target is stored before the state, so a thread that sees FILTER_PENDING finds the
    // matching target. Run on a stopped filter leaves target 2 and state 6 and answers S_FALSE; a
    // second Run before the filter gets there does the same again.
    targetState.store(target);
    state.store(FILTER_PENDING);
    return S_FALSE;
}

}  // namespace

HRESULT CBaseFilter::Stop() { return request_state(m_state, m_targetState, FILTER_STOPPED); }

HRESULT CBaseFilter::Pause(FILTER_STATE) { return request_state(m_state, m_targetState, FILTER_PAUSED); }

HRESULT CBaseFilter::Run() { return request_state(m_state, m_targetState, FILTER_RUNNING); }

// Pause is virtual, so a filter that overrides it gets its own Pause here, with state 1 as the
// requester.
HRESULT CBaseFilter::Step() { return Pause(FILTER_PAUSED); }

HRESULT CBaseFilter::GetState(FILTER_STATE* state)
{
    DASSERT(state != nullptr);
    *state = m_state.load();
    return S_OK;
}

HRESULT CBaseFilter::GetRefClock(IReferenceClock** clock)
{
    DASSERT_RETURN(clock != nullptr, E_NULL_ARGUMENT);
    *clock = m_pFlowManager != nullptr ? FlowManager_GetRefClock(m_pFlowManager) : nullptr;
    return S_OK;
}

HRESULT CBaseFilter::SetRefClock(IReferenceClock* clock)
{
    DASSERT_RETURN(m_pFlowManager != nullptr, E_NULL_ARGUMENT);
    return m_pFlowManager->SetRefClock(clock);
}

HRESULT CBaseFilter::GetMediaInfo(MEDIA_INFO* info)
{
    DASSERT_RETURN(info != nullptr, E_NULL_ARGUMENT);
    return S_FALSE;
}

HRESULT CBaseFilter::ControlExtension(char*) { return E_FAIL; }

// ---- pins, flushes and the flow ------------------------------------------------------------

bool CBaseFilter::AddPin(CBasePin* pin, char* name)
{
    DASSERT_RETURN(pin != nullptr, false);
    DASSERT(name != nullptr);
    m_pins.Add(pin);
    m_pinListValid.store(false);
    return pin->JoinFilter(this, name);
}

bool AddNamedPin(CBaseFilter* filter, CBasePin* pin, const char* name)
{
    char copy[PIN_NAME_SIZE];
    // AddPin takes a writable char*, hence the copy. A name longer than PIN_NAME_SIZE - 1
    // characters is cut, not refused.
    snprintf(copy, sizeof copy, "%s", name);
    return filter->AddPin(pin, copy);
}

bool CBaseFilter::BeginFlush()
{
    COsalMutexGuard guard(&m_mutex);
    m_flushing = true;
    return true;
}

bool CBaseFilter::EndFlush()
{
    COsalMutexGuard guard(&m_mutex);
    m_flushing = false;
    // Given after the flag is cleared and under the same mutex, so a woken waiter that asks
    // IsFlushing does not see the flush just ended.
    m_flushSem.Give();
    return true;
}

bool CBaseFilter::IsFlushing()
{
    COsalMutexGuard guard(&m_mutex);
    return m_flushing;
}

bool CBaseFilter::WaitFlushDone()
{
    // The flush is delivered under the input pin's receive lock, which the
    // filter's stop may take: the wait ends when the stop asks.
    while (!StopAsked()) {
        // A timed-out Take only leads back to the StopAsked test. The method answers true either
        // way, so a caller that must tell a finished flush from a stop has to ask StopAsked.
        if (m_flushSem.Take(kFlushPollMs))
            break;
    }
    return true;
}

void CBaseFilter::LockForStop(CBaseInputPin* pin)
{
    // Raised before the lock is tried: a delivery that holds it inside WaitFlushDone sees the
    // request at its next look and can let go. It is a counter, not a flag, so that overlapping
    // stops do not cancel each other's request.
    ++m_stopRequests;
    pin->Lock();
    --m_stopRequests;
}

bool CBaseFilter::LeaveFlow()
{
    m_pFlowManager = nullptr;
    free(m_name);
    // Nulled so that the destructor does not free the name twice and QueryFilterInfo answers an
    // empty one.
    m_name = nullptr;
    return true;
}
