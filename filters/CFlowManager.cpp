// The flow manager: the graph and its levels, run control, events, the event
// thread and the debug commands. The playback rate is in CFlowManagerRate.cpp.
#include "filters/CFlowManager.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "filters/CEnumFilters.h"
#include "filters/CReferenceClock.h"
#include "platform/board.h"
#include "platform/pli.h"

namespace {

constexpr const char* kSource = "CFlowManager";

constexpr long kSettleRetryMs = 20;    // between two tries to agree on the flow's state
constexpr long kSettleSliceMs = 100;   // one try: the filters' states looked at this long
constexpr long kStatePollMs = 10;      // between two looks at the filters' states
constexpr long kSettleBoundMs = 5000;  // the longest the flow waits for a pending filter
constexpr long kEventPollMs = 200;     // the event thread's wait for an internal event
constexpr BYTE kStepClockMode[4] = {0, 1, 0, 0};
constexpr char kDefaultLevel[] = "Flow";
constexpr size_t kWordSize = 256;      // one word of a debug command, with its NUL

IFilterControl* ControlOf(IBaseFilter* filter, int line)
{
    DASSERT_AT(filter != nullptr, kSource, line);
    IFilterControl* control = dynamic_cast<IFilterControl*>(filter);
    DASSERT_AT(control != nullptr, kSource, line);
    return control;
}

// Copies the next word (up to white space) into `word`; false when it does
// not fit. An empty word means the text has no more.
bool NextWord(const char** text, char (&word)[kWordSize])
{
    const char* p = *text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    size_t n = 0;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
        if (n + 1 >= kWordSize)
            return false;
        word[n++] = *p++;
    }
    word[n] = '\0';
    *text = p;
    return true;
}


// True once kSettleBoundMs of board time have passed since `startUs`: a
// filter pending so long is taken for one whose transition will not
// complete (the line is printed for `operation`).
bool SettleBoundPassed(uint64_t startUs, const char* operation)
{
    if (board_now_us() - startUs < uint64_t(kSettleBoundMs) * 1000)
        return false;
    printf("CFlowManager::%s: a filter is still pending after %ld ms\n", operation, kSettleBoundMs);
    return true;
}

}  // namespace

// ---- construction -------------------------------------------------------------------------

CFlowManager::CFlowManager(bool ownClock)
    : m_eventThread(),
      m_bThreadRunning(false),
      m_lastEventID(0),
      m_pRefClock(nullptr),
      m_IFilterArr(8),
      m_flags(kFilterListValid),
      m_rate(0),
      m_bStepping(false),
      m_bOwnClock(ownClock),
      m_savedClockControl(),
      m_pLoopFilter(nullptr),
      m_eventReported(false),
      m_debugLevel()
{
    if (ownClock)
        m_pRefClock = new CReferenceClock;
    memcpy(m_debugLevel, kDefaultLevel, sizeof kDefaultLevel);
}

CFlowManager::~CFlowManager()
{
    DASSERT_AT(m_bThreadRunning == false, kSource, 40);
    if (m_bOwnClock)
        delete m_pRefClock;
}

IReferenceClock* FlowManager_GetRefClock(IFlowManager* manager)
{
    CFlowManager* flow = dynamic_cast<CFlowManager*>(manager);
    return flow != nullptr ? flow->m_pRefClock : nullptr;
}

// ---- graph ----------------------------------------------------------------------------------

HRESULT CFlowManager::AddFilter(IBaseFilter* filter, char* name)
{
    DASSERT_AT(filter != nullptr, kSource, 54);
    DASSERT_AT(name != nullptr, kSource, 55);
    m_IFilterArr.Add(filter);
    m_flags &= uint8_t(~(kFilterListValid | kLevelled));
    return filter->JoinFlow(this, name);
}

HRESULT CFlowManager::ConnectDirect(IPin* output, IPin* input, const MEDIA_TYPE* type)
{
    DASSERT_AT(output != nullptr, kSource, 69);
    DASSERT_AT(input != nullptr, kSource, 70);
    m_flags &= uint8_t(~kLevelled);
    return output->Connect(input, type);
}

HRESULT CFlowManager::Disconnect(IPin* pin)
{
    DASSERT_AT(pin != nullptr, kSource, 79);
    return pin->Disconnect();
}

HRESULT CFlowManager::EnumFilters(IEnumFilters** out)
{
    DASSERT_AT(out != nullptr, kSource, 87);
    SetFilterListValid();
    *out = new (std::nothrow) CEnumFilters(this);
    return *out != nullptr ? S_OK : E_FAIL;
}

HRESULT CFlowManager::FindFilterByName(IBaseFilter** out, char* name)
{
    DASSERT_AT(out != nullptr, kSource, 98);
    DASSERT_AT(name != nullptr, kSource, 99);
    for (int i = 0; i < m_IFilterArr.GetSize(); ++i) {
        IBaseFilter* filter = m_IFilterArr[i];
        DASSERT_AT(filter != nullptr, kSource, 109);
        FILTER_INFO info;
        HRESULT hr = filter->QueryFilterInfo(&info);
        DASSERT_AT(hr == S_OK, kSource, 111);
        if (strcasecmp(info.name, name) == 0) {
            *out = filter;
            return S_OK;
        }
    }
    *out = nullptr;
    return S_FALSE;
}

HRESULT CFlowManager::RemoveFilter(IBaseFilter* filter)
{
    DASSERT_AT(filter != nullptr, kSource, 127);
    if (!m_IFilterArr.Remove(filter))
        return S_FALSE;
    m_flags &= uint8_t(~kFilterListValid);
    return S_OK;
}

HRESULT CFlowManager::SetRefClock(IReferenceClock* clock)
{
    if (m_bOwnClock) {
        printf("CFlowManager::Already has Reference Clock, can't set again\n");
        return S_FALSE;
    }
    m_pRefClock = clock;
    return S_OK;
}

// ---- levels ---------------------------------------------------------------------------------

// Calls visit(peer filter) for each filter connected to a pin of `filter`
// whose direction is `pinDirection`, in pin order; stops early when visit
// answers false.
template <class Visit>
bool CFlowManager::ForEachPeer(CBaseFilter* filter, int pinDirection, Visit visit)
{
    const bool outward = pinDirection == PINDIR_OUTPUT;
    const int peerDirection = outward ? PINDIR_INPUT : PINDIR_OUTPUT;
    for (int i = 0; i < filter->m_pins.GetSize(); ++i) {
        IPin* pin = filter->m_pins[i];
        PIN_INFO info;
        if (pin == nullptr || pin->QueryPinInfo(&info) != S_OK || info.direction != pinDirection)
            continue;
        IPin** peers = nullptr;
        ULONG count = 0;
        if (pin->ConnectedPins(&peers, &count) != S_OK)
            continue;
        DASSERT_AT(count == 0 || peers != nullptr, kSource, outward ? 865 : 894);
        bool goOn = true;
        for (ULONG k = 0; k < count && goOn; ++k) {
            PIN_INFO peerInfo;
            if (peers[k] == nullptr || peers[k]->QueryPinInfo(&peerInfo) != S_OK)
                continue;
            DASSERT_AT(peerInfo.direction == peerDirection, kSource, outward ? 870 : 899);
            CBaseFilter* peer = dynamic_cast<CBaseFilter*>(peerInfo.filter);
            DASSERT_AT(peer != nullptr, kSource, 823);
            goOn = visit(peer);
        }
        delete[] peers;
        if (!goOn)
            return false;
    }
    return true;
}

// Levels `filter` and, from it, every filter connected to it: downstream
// filters get higher levels, upstream ones lower. A filter reached again
// while the walk keeps going one way (downstream or upstream) closes a loop
// of the flow, which would never end: the walk stops there and answers
// false.
bool CFlowManager::Leveling(CBaseFilter* filter, int level, int direction, const LevelStep* path)
{
    DASSERT_AT(filter != nullptr, kSource, 823);
    if (filter->level != kNoLevel) {
        bool relevel = (direction > 0 && filter->level < level) || (direction < 0 && filter->level > level);
        if (!relevel)
            return true;
    }
    if (direction != 0) {
        // The steps taken in this direction, back to the filter they set out from.
        for (const LevelStep* step = path; step != nullptr; step = step->previous) {
            if (step->filter == filter) {
                m_pLoopFilter = filter;
                return false;
            }
            if (step->direction != direction)
                break;
        }
    }
    filter->level = level;
    const LevelStep here = {filter, direction, path};
    if (!ForEachPeer(filter, PINDIR_OUTPUT, [&](CBaseFilter* peer) { return Leveling(peer, level + 1, +1, &here); }))
        return false;
    return ForEachPeer(filter, PINDIR_INPUT, [&](CBaseFilter* peer) { return Leveling(peer, level - 1, -1, &here); });
}

// Lower levels first; at equal levels the lower address.
int CFlowManager::SortFilterByLevel(IBaseFilter* a, IBaseFilter* b)
{
    DASSERT_AT(a != nullptr, kSource, 796);
    DASSERT_AT(b != nullptr, kSource, 797);
    CBaseFilter* fa = dynamic_cast<CBaseFilter*>(a);
    CBaseFilter* fb = dynamic_cast<CBaseFilter*>(b);
    DASSERT_AT(fa != nullptr && fb != nullptr, kSource, 823);
    if (fa->level != fb->level)
        return fa->level < fb->level ? -1 : 1;
    DASSERT_AT(fa != fb, kSource, 813);
    return fa < fb ? -1 : 1;
}

bool CFlowManager::LevelFilters()
{
    const int count = m_IFilterArr.GetSize();
    if (count == 0)
        return true;
    for (int i = 0; i < count; ++i) {
        CBaseFilter* filter = dynamic_cast<CBaseFilter*>(m_IFilterArr[i]);
        DASSERT_AT(filter != nullptr, kSource, 823);
        filter->level = kNoLevel;
    }
    m_pLoopFilter = nullptr;
    if (!Leveling(dynamic_cast<CBaseFilter*>(m_IFilterArr[0]), 0, 0, nullptr)) {
        FILTER_INFO info;
        const char* name = m_pLoopFilter->QueryFilterInfo(&info) == S_OK ? info.name : "";
        printf("CFlowManager::Filter \"%s\" is part of a loop, the flow cannot run\n", name);
        return false;
    }
    // Insertion sort: stable, and each comparison is between two places of
    // the list, so a filter listed twice is noticed.
    IBaseFilter** filters = m_IFilterArr.GetData();
    for (int i = 1; i < count; ++i) {
        IBaseFilter* moving = filters[i];
        int j = i;
        for (; j > 0 && SortFilterByLevel(filters[j - 1], moving) > 0; --j)
            filters[j] = filters[j - 1];
        filters[j] = moving;
    }
    m_flags |= kLevelled;
    return true;
}

// ---- run control ----------------------------------------------------------------------------

FILTER_STATE CFlowManager::StateOf(int index)
{
    FILTER_STATE state = FILTER_STOPPED;
    ControlOf(m_IFilterArr[index], __LINE__)->GetState(&state);
    return state;
}

HRESULT CFlowManager::GetState(long timeoutMs, FILTER_STATE* state)
{
    DASSERT_AT(state != nullptr, kSource, __LINE__);
    const int count = m_IFilterArr.GetSize();
    if (count == 0)
        return S_FALSE;
    if (timeoutMs == 0) {
        *state = StateOf(0);
        return S_OK;
    }
    osal_timeout_t timeout;
    osal_TimeoutInit(&timeout, timeoutMs < 0 ? -1 : int32_t(timeoutMs), kStatePollMs);
    HRESULT hr = S_OK;
    for (bool agreed = false; !agreed && hr == S_OK;) {
        FILTER_STATE first = StateOf(0);
        while (first == FILTER_PENDING && hr == S_OK) {
            if (osal_TimeoutExpired(&timeout)) {
                hr = E_BUSY_RETRY;
                break;
            }
            osal_TimeoutWait(&timeout);
            first = StateOf(0);
        }
        agreed = hr == S_OK;
        for (int i = 1; agreed && i < count; ++i) {
            if (osal_TimeoutExpired(&timeout)) {
                hr = E_BUSY_RETRY;
                agreed = false;
                break;
            }
            FILTER_STATE other = StateOf(i);
            if (other == FILTER_PENDING || other != first) {
                osal_TimeoutWait(&timeout);
                agreed = false;
            }
        }
        if (agreed)
            *state = first;
    }
    osal_TimeoutFree(&timeout);
    return hr;
}

bool CFlowManager::AnyPending()
{
    for (int i = 0; i < m_IFilterArr.GetSize(); ++i)
        if (StateOf(i) == FILTER_PENDING)
            return true;
    return false;
}

HRESULT CFlowManager::TrySettle(const char* operation, FILTER_STATE* state)
{
    if (GetState(kSettleSliceMs, state) == S_OK)
        return S_OK;
    // Settled filters that disagree stay so: waiting for them would hold
    // the caller (and every later Run, Pause and Stop) for ever.
    if (!AnyPending()) {
        printf("CFlowManager::%s: the filters are in different states\n", operation);
        return E_FAIL;
    }
    return E_BUSY_RETRY;
}

FILTER_STATE CFlowManager::LockAndSettle(const char* operation)
{
    const uint64_t start = board_now_us();
    for (;;) {
        m_stateLock.Lock();
        FILTER_STATE state = FILTER_STOPPED;
        const HRESULT hr = TrySettle(operation, &state);
        if (hr == S_OK)
            return state;
        if (hr == E_FAIL || SettleBoundPassed(start, operation))
            return FILTER_PENDING;
        m_stateLock.Unlock();
        osal_Sleep(kSettleRetryMs);
    }
}

// Calls `call` on each filter from the last to the first, at once again
// while it answers busy.
template <class Call>
void CFlowManager::ForEachBackwards(int line, Call call)
{
    for (int i = m_IFilterArr.GetSize() - 1; i >= 0; --i) {
        IFilterControl* filter = ControlOf(m_IFilterArr[i], line);
        while (call(filter) == E_BUSY_RETRY) {
        }
    }
}

bool CFlowManager::PauseRefused(const char* operation, bool* pending)
{
    *pending = false;
    for (int i = 0; i < m_IFilterArr.GetSize(); ++i) {
        const FILTER_STATE state = StateOf(i);
        if (state == FILTER_PENDING) {
            *pending = true;
        } else if (state != FILTER_PAUSED) {
            FILTER_INFO info;
            const char* name = m_IFilterArr[i]->QueryFilterInfo(&info) == S_OK ? info.name : "";
            printf("CFlowManager::%s: filter \"%s\" did not pause\n", operation, name);
            return true;
        }
    }
    return false;
}

bool CFlowManager::WaitUntilPaused(const char* operation)
{
    // A filter that refused its pause stays in its state for good: waiting
    // for all to agree would hold the state lock, which Stop needs, for ever.
    const uint64_t start = board_now_us();
    for (;;) {
        bool pending = false;
        if (PauseRefused(operation, &pending))
            return false;
        if (!pending)
            return true;
        if (SettleBoundPassed(start, operation))
            return false;
        osal_Sleep(kStatePollMs);
    }
}

void CFlowManager::StopStarted()
{
    ForEachBackwards(324, [](IFilterControl* f) {
        FILTER_STATE state = FILTER_STOPPED;
        f->GetState(&state);
        return state == FILTER_STOPPED ? S_OK : f->Stop();
    });
}

bool CFlowManager::LevelIfNeeded(bool onlyWhenStopped)
{
    COsalMutexGuard guard(&m_levelLock);
    FILTER_STATE current = FILTER_PENDING;
    if ((m_flags & kLevelled) != 0 ||
        (onlyWhenStopped && !(GetState(0, &current) == S_OK && current == FILTER_STOPPED)))
        return true;
    return LevelFilters();
}

HRESULT CFlowManager::Run()
{
    {
        COsalMutexGuard guard(&m_stepLock);
        if (m_bStepping && m_pRefClock != nullptr)
            m_pRefClock->SetClockMode(m_savedClockControl);
        m_bStepping = false;
    }
    if (!LevelIfNeeded(false))
        return E_FAIL;
    if (m_IFilterArr.GetSize() == 0)
        return S_FALSE;
    FILTER_STATE state = LockAndSettle("Run");
    if (state != FILTER_RUNNING) {
        // Filters in different states are paused as from stopped.
        if (state == FILTER_STOPPED || state == FILTER_PENDING) {
            ForEachBackwards(203, [](IFilterControl* f) { return f->Pause(FILTER_FLOW_RUN); });
            if (!WaitUntilPaused("Run")) {
                StopStarted();
                m_stateLock.Unlock();
                printf("CFlowManager::Run: the flow stays stopped\n");
                return E_FAIL;
            }
        }
        ForEachBackwards(214, [](IFilterControl* f) { return f->Run(); });
    }
    m_stateLock.Unlock();
    return S_FALSE;
}

HRESULT CFlowManager::Pause()
{
    if (!LevelIfNeeded(true))
        return E_FAIL;
    if (m_IFilterArr.GetSize() == 0)
        return S_FALSE;
    FILTER_STATE state = LockAndSettle("Pause");
    // Filters in different states are paused as from stopped.
    if (state == FILTER_PENDING)
        state = FILTER_STOPPED;
    if (state == FILTER_RUNNING || state == FILTER_STOPPED)
        ForEachBackwards(259, [](IFilterControl* f) { return f->Pause(FILTER_FLOW_PAUSE); });
    // A filter that refused leaves the flow in no state its filters agree
    // on, which every later Run, Pause and Stop would wait for. Pending
    // filters complete on their own.
    bool pending = false;
    if (state == FILTER_STOPPED && PauseRefused("Pause", &pending)) {
        StopStarted();
        m_stateLock.Unlock();
        printf("CFlowManager::Pause: the flow stays stopped\n");
        return E_FAIL;
    }
    m_stateLock.Unlock();
    return S_FALSE;
}

HRESULT CFlowManager::Stop()
{
    {
        COsalMutexGuard guard(&m_stepLock);
        m_bStepping = false;
    }
    if (m_IFilterArr.GetSize() == 0)
        return S_FALSE;
    FILTER_STATE state = LockAndSettle("Stop");
    if (state == FILTER_PENDING) {
        // Filters in different states: each one not stopped is stopped.
        SetRate(FLOW_RATE_NORMAL);
        StopStarted();
    } else if (state != FILTER_STOPPED) {
        SetRate(FLOW_RATE_NORMAL);
        // A filter that does not pause is stopped all the same.
        if (state == FILTER_RUNNING) {
            ForEachBackwards(312, [](IFilterControl* f) { return f->Pause(FILTER_FLOW_STOP); });
            WaitUntilPaused("Stop");
        }
        ForEachBackwards(324, [](IFilterControl* f) { return f->Stop(); });
    }
    m_stateLock.Unlock();
    return S_FALSE;
}

HRESULT CFlowManager::Step()
{
    {
        COsalMutexGuard guard(&m_stepLock);
        if (!m_bStepping && m_pRefClock != nullptr) {
            m_pRefClock->GetClockMode(m_savedClockControl);
            m_pRefClock->SetClockMode(kStepClockMode);
        }
        m_bStepping = true;
    }
    if (!LevelIfNeeded(true))
        return E_FAIL;
    if (m_IFilterArr.GetSize() == 0)
        return S_FALSE;
    // The filters must agree before they step: filters settled in different
    // states never will, and one that stays pending past the bound is
    // taken for one that will not complete.
    FILTER_STATE state = FILTER_STOPPED;
    const uint64_t start = board_now_us();
    for (HRESULT hr = TrySettle("Step", &state); hr != S_OK; hr = TrySettle("Step", &state)) {
        if (hr == E_FAIL || SettleBoundPassed(start, "Step"))
            return E_FAIL;
        osal_Sleep(kSettleRetryMs);
    }
    ForEachBackwards(372, [](IFilterControl* f) { return f->Step(); });
    return S_FALSE;
}

// ---- events ---------------------------------------------------------------------------------

HRESULT CFlowManager::Notify(long evCode, long sizeInLongs, long* pData)
{
    DASSERT_RETURN_AT(sizeInLongs >= 0 && (sizeInLongs == 0 || pData != nullptr), kSource, __LINE__, E_FAIL);
    if (FilterEvent(evCode, pData, sizeInLongs))
        return S_OK;
    auto& queue = IsInternalEvent(evCode) ? m_internalEvents : m_appEvents;
    return queue.EnQueue(evCode, pData, sizeInLongs, 0) ? S_OK : E_FAIL;
}

bool CFlowManager::FilterEvent(long, long*, long) { return false; }

bool CFlowManager::IsInternalEvent(long) { return false; }

HRESULT CFlowManager::HandleEvent(long evCode, long*, long)
{
    return m_appEvents.EnQueue(evCode, nullptr, 0, 0) ? S_OK : E_FAIL;
}

HRESULT CFlowManager::GetEvent(EVId* id, long* evCode, long* sizeInLongs, long** params, long timeoutMs)
{
    if (!m_appEvents.Head(evCode, params, sizeInLongs, timeoutMs))
        return E_EVENT_TIMEOUT;
    ++m_lastEventID;
    if (id != nullptr)
        *id = m_lastEventID;
    m_eventReported = true;
    return S_OK;
}

HRESULT CFlowManager::FreeEventParams(EVId EventId)
{
    DASSERT_AT(EventId == m_lastEventID, kSource, 946);
    // FlushEvents may have discarded the reported event: then nothing is
    // left to remove, and the queue's head is some later event.
    if (!m_eventReported)
        return S_OK;
    m_eventReported = false;
    if (!m_appEvents.DeQueue())
        DASSERT_AT(false, kSource, 949);
    return S_OK;
}

// Removes the events one by one, so that filters may go on raising events
// meanwhile.
HRESULT CFlowManager::FlushEvents()
{
    while (m_appEvents.Head(nullptr, nullptr, nullptr, 0))
        m_appEvents.DeQueue();
    m_eventReported = false;
    return S_OK;
}

HRESULT CFlowManager::SetNotifyFlags(long) { return S_OK; }

void CFlowManager::EventThreadBody(void* manager)
{
    CFlowManager* self = static_cast<CFlowManager*>(manager);
    pli_setThreadName("FlowManager");
    while (self->m_bThreadRunning.load()) {
        long evCode = 0, size = 0;
        long* data = nullptr;
        if (!self->m_internalEvents.Head(&evCode, &data, &size, kEventPollMs))
            continue;
        self->HandleEvent(evCode, data, size);
        self->m_internalEvents.DeQueue();
    }
}

HRESULT CFlowManager::StartEventThread()
{
    if (m_bThreadRunning.exchange(true))
        return S_OK;
    if (osal_ThreadBegin(EventThreadBody, this, 0, 0, &m_eventThread) != S_OK) {
        // Nothing runs: a later stop must not wait for it.
        m_bThreadRunning.store(false);
        printf("CFlowManager::Event thread cannot be started\n");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CFlowManager::StopEventThread()
{
    if (m_bThreadRunning.exchange(false))
        osal_ThreadEnd(&m_eventThread, -1);
    return S_OK;
}

// ---- debug commands -------------------------------------------------------------------------

char* CFlowManager::SplitDebugLevel(char* text, char* level, size_t size)
{
    char* colon = strchr(text, ':');
    if (colon == nullptr)
        return text;
    size_t n = 0;
    for (const char* p = text; p < colon; ++p)
        n += *p != '\t' ? 1 : 0;
    if (n + 1 > size)
        return nullptr;
    n = 0;
    for (const char* p = text; p < colon; ++p)
        if (*p != '\t')
            level[n++] = *p;
    level[n] = '\0';
    return colon + 1;
}

HRESULT CFlowManager::ProcessDebugCommand(char* text)
{
    DASSERT_RETURN_AT(text != nullptr, kSource, __LINE__, S_FALSE);
    char* command = SplitDebugLevel(text, m_debugLevel, sizeof m_debugLevel);
    if (command == nullptr) {
        printf("CFlowManager::Debug level name too long\n");
        return S_FALSE;
    }
    printf("%s::%s\n", m_debugLevel, command);
    if (strcasecmp(m_debugLevel, kDefaultLevel) == 0)
        return FlowCommand(command);
    if (*command == '\0')
        return S_OK;
    IBaseFilter* filter = nullptr;
    FindFilterByName(&filter, m_debugLevel);
    if (filter != nullptr)
        return ControlOf(filter, __LINE__)->ControlExtension(command);
    printf("Available Filters are :: \n");
    for (int i = 0; i < m_IFilterArr.GetSize(); ++i) {
        FILTER_INFO info;
        if (m_IFilterArr[i] != nullptr && m_IFilterArr[i]->QueryFilterInfo(&info) == S_OK)
            printf("%s\n", info.name);
    }
    return S_FALSE;
}

HRESULT CFlowManager::FlowCommand(char* command)
{
    struct Entry {
        const char* word;
        HRESULT (*run)(CFlowManager& flow, const char* command);
    };
    static const Entry kCommands[] = {
        {"play", [](CFlowManager& flow, const char*) { flow.Run(); return S_OK; }},
        {"pause", [](CFlowManager& flow, const char*) { flow.Pause(); return S_OK; }},
        {"stop", [](CFlowManager& flow, const char*) { flow.Stop(); return S_OK; }},
        {"step", [](CFlowManager& flow, const char*) { flow.Step(); return S_OK; }},
        {"speed", [](CFlowManager& flow, const char* text) { return flow.SpeedCommand(text); }},
        {"getspeed",
         [](CFlowManager& flow, const char*) {
             long rate = 0;
             flow.GetRate(&rate);
             printf("Flow Speed = %ld\n", rate);
             return S_OK;
         }},
        {"help",
         [](CFlowManager&, const char*) {
             printf("Flow level commands:\n play\n pause\n stop\n step\n getspeed\n"
                    " speed <rate>  // rate/256 is the playback speed\n");
             return S_OK;
         }},
    };
    for (const Entry& entry : kCommands)
        if (strncasecmp(command, entry.word, strlen(entry.word)) == 0)
            return entry.run(*this, command);
    return S_FALSE;
}

// "speed <rate> ...": the second word is the new rate.
HRESULT CFlowManager::SpeedCommand(const char* command)
{
    char words[3][kWordSize];
    const char* p = command;
    for (auto& word : words) {
        if (!NextWord(&p, word)) {
            printf("CFlowManager::Debug command word too long\n");
            return S_FALSE;
        }
    }
    char* end = nullptr;
    long rate = strtol(words[1], &end, 10);
    if (end == words[1])
        return S_FALSE;
    SetRate(rate);
    return S_OK;
}
