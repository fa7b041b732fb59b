/*
 * Passes messages from posting threads to the consumer that loops on Get. Post appends to one of
 * two lists and then sets the arrival event; Get waits on that event, asks the timer table first
 * and then takes from the high and the low list. Each list guards its contents with its own mutex
 * and keeps a space event in step with its fill level, so a blocked Push sleeps until Pop, Remove
 * or SetCapacity makes room. Several methods call IsFull while holding the mutex, and IsFull locks
 * it again, so the mutex has to be recursive.
 */
#include "graphics/osd/osd_message_queue.h"

#include "platform/sys_timer.h"

// ---- OsdMessageList -------------------------------------------------------------------

OsdMessageList::OsdMessageList()
{
    osal_EventCreate(&m_space);
    osal_EventSet(&m_space);
}

OsdMessageList::~OsdMessageList()
{
    osal_EventSet(&m_space);
    osal_EventDestroy(&m_space);
}

void OsdMessageList::SetCapacity(int32_t capacity)
{
    COsalMutexGuard guard(&m_lock);
    m_capacity = capacity;
    // Raising the limit must wake a Push that is already waiting; lowering it below the current
    // size removes nothing and only holds back later pushes.
    UpdateSpace();
}

void OsdMessageList::UpdateSpace()
{
    if (IsFull())
        osal_EventReset(&m_space);
    else
        osal_EventSet(&m_space);
}

HRESULT OsdMessageList::Push(const OSD_MESSAGE& message)
{
    m_lock.Lock();
    // Another pusher may take the space between the wake-up and the lock:
    // test again after every wait.
    while (IsFull()) {
        // The reset happens under the lock, so a Pop that makes room after the unlock sets the
        // event later than this reset, and the wait still sees it.
        osal_EventReset(&m_space);
        m_lock.Unlock();
        osal_EventWait(&m_space, -1);
        m_lock.Lock();
    }
    m_messages.push_back(message);
    if (IsFull())
        osal_EventReset(&m_space);
    return m_lock.Unlock();
}

bool OsdMessageList::Pop(OSD_MESSAGE* out)
{
    COsalMutexGuard guard(&m_lock);
    if (m_messages.empty())
        return false;
    *out = m_messages.front();
    m_messages.pop_front();
    if (!IsFull())
        osal_EventSet(&m_space);
    return true;
}

bool OsdMessageList::Peek(OSD_MESSAGE* out)
{
    COsalMutexGuard guard(&m_lock);
    if (m_messages.empty())
        return false;
    *out = m_messages.front();
    return true;
}

bool OsdMessageList::Remove(OSD_MESSAGE* message, bool erase)
{
    COsalMutexGuard guard(&m_lock);
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
        if (it->code != message->code)
            continue;
        *message = *it;
        if (erase) {
            m_messages.erase(it);
            if (!IsFull())
                osal_EventSet(&m_space);
        }
        return true;
    }
    return false;
}

int32_t OsdMessageList::Size()
{
    COsalMutexGuard guard(&m_lock);
    return int32_t(m_messages.size());
}

bool OsdMessageList::IsFull()
{
    COsalMutexGuard guard(&m_lock);
    return m_capacity > 0 && int32_t(m_messages.size()) >= m_capacity;
}

// Pop overwrites *out with each stale message it drops, so after false *out may hold the last of
// them.
bool OsdMessageList::PopFresh(OSD_MESSAGE* out)
{
    while (Pop(out))
        if (IsMessageFresh(*out))
            return true;
    return false;
}

bool OsdMessageList::PeekFresh(OSD_MESSAGE* out)
{
    while (Peek(out)) {
        if (IsMessageFresh(*out))
            return true;
        Pop(out);
    }
    return false;
}

bool IsMessageFresh(const OSD_MESSAGE& message)
{
    const uint64_t stamp = OsdMessageTime(message);
    if (stamp == OSD_MESSAGE_NEVER_EXPIRES)
        return true;
    // The signed difference lets a stamp ahead of the clock count as fresh: at clock 10000, stamp
    // 9250 gives 750 and passes, 9249 gives 751 and fails, 10200 gives -200 and passes.
    return int64_t(SysTimer_GetTimeMs() - stamp) <= int64_t(OSD_MESSAGE_FRESH_MS);
}

// ---- OsdMessageQueue ------------------------------------------------------------------

OsdMessageQueue* OsdMessageQueue::GetInstance()
{
    static OsdMessageQueue queue;
    return &queue;
}

OsdMessageQueue::OsdMessageQueue() : m_low(new OsdMessageList), m_high(new OsdMessageList)
{
    osal_EventCreate(&m_arrival);
    SysTimer_Init();
}

OsdMessageQueue::~OsdMessageQueue()
{
    osal_EventSet(&m_arrival);
    osal_EventDestroy(&m_arrival);
    delete m_low;
    delete m_high;
}

HRESULT OsdMessageQueue::Post(int32_t priority, const OSD_MESSAGE& message)
{
    if (message.code == OSD_MESSAGE_CODE_REFUSED)
        return HRESULT(-1);
    if (priority == 1)
        m_low->Push(message);
    else if (priority == 0)
        m_high->Push(message);
    else
        return 1;
    return osal_EventSet(&m_arrival);
}

bool OsdMessageQueue::GetTimerMessage(OSD_MESSAGE* out)
{
    // At the limit the timer table is not even asked, and the count stays there while Get drains
    // both lists; the Get that finds nothing to deliver sets it back to 0.
    if (m_timerRun >= OSD_TIMER_RUN_LIMIT)
        return false;
    if (!SysTimer_GetExpired(out, nullptr)) {
        m_timerRun = 0;
        return false;
    }
    if (m_high->Size() > 0 || m_low->Size() > 0)
        ++m_timerRun;
    else
        m_timerRun = 0;
    return true;
}

bool OsdMessageQueue::Get(OSD_MESSAGE* out)
{
    osal_EventWait(&m_arrival, OSD_ARRIVAL_WAIT_MS);
    if (GetTimerMessage(out) || m_high->PopFresh(out) || m_low->Pop(out))
        return true;
    osal_EventReset(&m_arrival);
    m_timerRun = 0;
    return false;
}

bool OsdMessageQueue::Peek(OSD_MESSAGE* out) { return m_high->PeekFresh(out) || m_low->Peek(out); }

bool OsdMessageQueue::Find(OSD_MESSAGE* message, bool erase)
{
    return m_high->Remove(message, erase) || m_low->Remove(message, erase);
}

void OsdMessageQueue::RemoveAll(const OSD_MESSAGE& message)
{
    OSD_MESSAGE m = message;
    // Remove overwrites m with the message it removed, but the code it matches on stays the same,
    // so the loop goes on.
    while (m_high->Remove(&m, true)) {
    }
    while (m_low->Remove(&m, true)) {
    }
}

uint32_t OsdMessageQueue::SetTimer(uint32_t context, uint32_t timerId, uint32_t ms)
{
    return SysTimer_Set(context, timerId, ms);
}

bool OsdMessageQueue::KillTimer(uint32_t context, uint32_t timerId) { return SysTimer_Kill(context, timerId); }

bool OsdMessageQueue::IsTimerActive(uint32_t context, uint32_t timerId)
{
    return SysTimer_IsActive(context, timerId);
}

uint64_t OsdMessageQueue::ExtendTimer(uint32_t context, uint32_t timerId, uint32_t ms)
{
    return SysTimer_Extend(context, timerId, ms);
}

uint64_t OsdMessageQueue::GetTimeMs() { return SysTimer_GetTimeMs(); }

// Has nothing to do, since the constructor has already called SysTimer_Init.
void OsdMessageQueue::InitTimers() {}
