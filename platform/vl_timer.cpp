// Timer service: polled timer groups, each served by its own thread.
#include "platform/vl_timer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

#include "platform/board.h"
#include "platform/pli.h"

namespace {

VL_TIMER_GROUP g_groups[VL_TIMER_GROUPS];
std::atomic<UINT32> g_pollMs[VL_TIMER_GROUPS];
pthread_mutex_t g_allocLock = PTHREAD_MUTEX_INITIALIZER;  // guards the in-use bits
bool g_initialised;

// The group whose thread is the calling one (-1 on other threads).
thread_local int t_ownGroup = -1;

// Lifetime of the group threads. A thread is live from its start until it
// has released its group's entries and mutex, so that a group handed out
// again, and the service's shutdown, can wait for it.
pthread_mutex_t g_lifeLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_lifeEnded = PTHREAD_COND_INITIALIZER;
bool g_live[VL_TIMER_GROUPS];
bool g_joinable[VL_TIMER_GROUPS];

// How long past its poll period an ending thread may take.
constexpr UINT32 kEndGraceMs = 1000;
constexpr UINT32 kEndSliceMs = 10;

constexpr size_t kEntriesSize = sizeof(VL_TIMER_ENTRY) * VL_TIMERS_PER_GROUP;
const char kEntriesMessage[] = "";

constexpr int32_t kUsecPerSec = 1000000;

bool in_range(int group) { return group >= 0 && group < VL_TIMER_GROUPS; }

bool in_use(int group) { return in_range(group) && (g_groups[group].flags & VL_TIMER_GROUP_IN_USE) != 0; }

// In use with its entries (a group whose start failed has none).
bool armed_group(int group) { return in_use(group) && g_groups[group].entries != nullptr; }

// Time A is not before time B.
bool not_before(int32_t aSec, int32_t aUsec, int32_t bSec, int32_t bUsec)
{
    return aSec > bSec || (aSec == bSec && aUsec >= bUsec);
}

void carry(int32_t* sec, int32_t* usec)
{
    if (*usec >= kUsecPerSec) {
        *sec += *usec / kUsecPerSec;
        *usec %= kUsecPerSec;
    }
}

bool group_running(const VL_TIMER_GROUP& g) { return (g.flags & VL_TIMER_GROUP_RUNNING) != 0; }

// The group mutex, unless the caller is the group's own thread: there it is
// already held around the callbacks.
class GroupLock {
public:
    explicit GroupLock(int group)
        : m_mutex(t_ownGroup == group ? nullptr : &g_groups[group].mutex)
    {
        if (m_mutex != nullptr)
            Vl_MutexLock(m_mutex);
    }
    ~GroupLock()
    {
        if (m_mutex != nullptr)
            Vl_MutexUnlock(m_mutex);
    }
    GroupLock(const GroupLock&) = delete;
    GroupLock& operator=(const GroupLock&) = delete;

private:
    pthread_mutex_t* m_mutex;
};

// Waits, bounded, for the thread last started for the group to end, and
// joins it. true when no thread of the group is left. The wait goes in short
// slices of board time, so that the ending thread also gets host time when
// the board clock is virtual.
bool wait_thread_end(int group)
{
    pthread_mutex_lock(&g_lifeLock);
    const UINT32 slices = (g_pollMs[group] + kEndGraceMs) / kEndSliceMs + 1;
    for (UINT32 i = 0; i < slices && g_live[group]; ++i) {
        struct timeval now;
        board_gettimeofday(&now);
        struct timespec deadline = Vl_WaitDeadline(now, kEndSliceMs);
        board_cond_timedwait(&g_lifeEnded, &g_lifeLock, &deadline);
    }
    bool ended = !g_live[group];
    bool join = ended && g_joinable[group];
    pthread_t thread = g_groups[group].thread;
    if (join)
        g_joinable[group] = false;
    pthread_mutex_unlock(&g_lifeLock);
    if (join)
        pthread_join(thread, nullptr);
    return ended;
}

void set_live(int group, bool live, bool joinable)
{
    pthread_mutex_lock(&g_lifeLock);
    g_live[group] = live;
    g_joinable[group] = joinable;
    if (!live)
        pthread_cond_broadcast(&g_lifeEnded);
    pthread_mutex_unlock(&g_lifeLock);
}

void release_entries(VL_TIMER_GROUP& g)
{
    pli_freeContinuousMemory(kEntriesMessage, g.entries);
    g.entries = nullptr;
    g.activeCount = 0;
}

// Fires an entry that is due; called with the group mutex held. A one-shot
// entry is free again before its callback runs, so the callback may add a
// timer with the same key.
void fire(VL_TIMER_GROUP& g, VL_TIMER_ENTRY& e)
{
    int key = e.key;
    VL_TIMER_CALLBACK callback = e.callback;
    UINT32 value = e.value;
    if (e.periodic) {
        // From the previous expiry: a fixed rate, caught up one poll at a time.
        e.expireSec += int32_t(e.period / 1000);
        e.expireUsec += int32_t(e.period % 1000) * 1000;
        carry(&e.expireSec, &e.expireUsec);
    } else {
        memset(&e, 0, sizeof e);
        g.activeCount--;
    }
    if (callback != nullptr)
        callback(key, value);
}

}  // namespace

void* xTimer_Func(void* arg)
{
    const int group = int(reinterpret_cast<intptr_t>(arg));
    VL_TIMER_GROUP& g = g_groups[group];
    t_ownGroup = group;
    pthread_setname_np(pthread_self(), "xTimer_Func");

    while (group_running(g)) {
        if (g.activeCount > 0) {
            Vl_MutexLock(&g.mutex);
            struct timeval now;
            board_gettimeofday(&now);
            for (int i = 0; i < VL_TIMERS_PER_GROUP; ++i) {
                VL_TIMER_ENTRY& e = g.entries[i];
                if (e.inUse && not_before(int32_t(now.tv_sec), int32_t(now.tv_usec), e.expireSec, e.expireUsec))
                    fire(g, e);
            }
            Vl_MutexUnlock(&g.mutex);
        }
        Vl_Sleep(g_pollMs[group]);
    }

    // Under the allocation lock: Vl_TimerSetSystemTime walks the entries of
    // every group under it.
    Vl_MutexLock(&g_allocLock);
    release_entries(g);
    Vl_MutexDeInit(&g.mutex);
    Vl_MutexUnlock(&g_allocLock);
    pthread_mutex_lock(&g_lifeLock);
    g_live[group] = false;
    pthread_cond_broadcast(&g_lifeEnded);
    pthread_mutex_unlock(&g_lifeLock);
    return nullptr;
}

bool Vl_TimerGroupStart(int* pGroup)
{
    if (pGroup == nullptr)
        return false;
    int group = -1;
    Vl_MutexLock(&g_allocLock);
    for (int i = 0; i < VL_TIMER_GROUPS && group < 0; ++i) {
        if ((g_groups[i].flags & VL_TIMER_GROUP_IN_USE) == 0) {
            g_groups[i].flags |= VL_TIMER_GROUP_IN_USE;
            group = i;
        }
    }
    Vl_MutexUnlock(&g_allocLock);
    *pGroup = group;
    if (group < 0)
        return false;

    // A group stopped a moment ago may still have its thread ending.
    if (!wait_thread_end(group))
        return false;

    VL_TIMER_GROUP& g = g_groups[group];
    auto* entries = static_cast<VL_TIMER_ENTRY*>(
        pli_allocContinuousMemory(kEntriesMessage, kEntriesSize, nullptr, nullptr));
    if (entries == nullptr)
        return false;
    memset(static_cast<void*>(entries), 0, kEntriesSize);
    g_pollMs[group] = VL_TIMER_DEFAULT_POLL_MS;

    // The mutex, the entries and the running bit exist before the thread
    // does, so that an add or a stop right after the start finds them; the
    // entries are published under the allocation lock, which the time shift
    // holds while it walks them.
    if (Vl_MutexInit(&g.mutex) != 0) {
        pli_freeContinuousMemory(kEntriesMessage, entries);
        return false;
    }
    Vl_MutexLock(&g_allocLock);
    g.entries = entries;
    g.activeCount = 0;
    g.flags |= VL_TIMER_GROUP_RUNNING;
    Vl_MutexUnlock(&g_allocLock);
    set_live(group, true, false);
    if (!Vl_ThreadBegin(&g.thread, xTimer_Func, reinterpret_cast<void*>(intptr_t(group)))) {
        set_live(group, false, false);
        Vl_MutexLock(&g_allocLock);
        g.flags &= ~VL_TIMER_GROUP_RUNNING;
        release_entries(g);
        Vl_MutexUnlock(&g_allocLock);
        Vl_MutexDeInit(&g.mutex);
        return false;
    }
    pthread_mutex_lock(&g_lifeLock);
    g_joinable[group] = true;
    pthread_mutex_unlock(&g_lifeLock);
    return true;
}

bool Vl_TimerGroupStop(int group)
{
    if (!in_range(group))
        return false;
    VL_TIMER_GROUP& g = g_groups[group];
    // The flags change under the allocation lock, which Vl_TimerGroupStart
    // and Vl_TimerSetSystemTime hold while they look at them.
    Vl_MutexLock(&g_allocLock);
    if ((g.flags & VL_TIMER_GROUP_IN_USE) != 0) {
        if (g.entries != nullptr)
            g.flags &= ~VL_TIMER_GROUP_RUNNING;
        g.flags &= ~VL_TIMER_GROUP_IN_USE;
    }
    Vl_MutexUnlock(&g_allocLock);
    return true;
}

bool Vl_TimerAdd(int group, int key, VL_TIMER_CALLBACK callback, UINT32 value, UINT32 delayMs,
                 unsigned char periodic)
{
    if (!armed_group(group) || delayMs == 0)
        return false;
    UINT32 period = periodic == 1 ? delayMs : 0;
    struct timeval now;
    board_gettimeofday(&now);
    int32_t sec = int32_t(now.tv_sec) + int32_t(delayMs / 1000);
    int32_t usec = int32_t(now.tv_usec) + int32_t(delayMs % 1000) * 1000;
    return Vl_TimerAddAt(group, key, callback, value, sec, usec, period);
}

bool Vl_TimerAddAt(int group, int key, VL_TIMER_CALLBACK callback, UINT32 value, int32_t sec, int32_t usec,
                   UINT32 periodMs)
{
    if (!armed_group(group) || callback == nullptr || (sec == 0 && usec == 0) || key == 0)
        return false;
    VL_TIMER_GROUP& g = g_groups[group];
    GroupLock lock(group);
    if (g.activeCount >= VL_TIMERS_PER_GROUP)
        return false;
    VL_TIMER_ENTRY* slot = nullptr;
    for (int i = 0; i < VL_TIMERS_PER_GROUP; ++i) {
        if (g.entries[i].key == key)
            return false;
        if (slot == nullptr && !g.entries[i].inUse)
            slot = &g.entries[i];
    }
    if (slot == nullptr)
        return false;
    carry(&sec, &usec);

    struct timeval now;
    board_gettimeofday(&now);
    slot->inUse = 1;
    slot->key = key;
    slot->period = periodMs;
    if (not_before(int32_t(now.tv_sec), int32_t(now.tv_usec), sec, usec)) {
        // Due already: fires at the next poll.
        slot->expireSec = int32_t(now.tv_sec);
        slot->expireUsec = int32_t(now.tv_usec);
    } else {
        slot->expireSec = sec;
        slot->expireUsec = usec;
    }
    slot->periodic = periodMs != 0 ? 1 : 0;
    slot->callback = callback;
    slot->value = value;
    g.activeCount++;
    return true;
}

bool Vl_TimerRemove(int group, int key)
{
    if (!armed_group(group) || key == 0)
        return false;
    VL_TIMER_GROUP& g = g_groups[group];
    GroupLock lock(group);
    for (int i = 0; i < VL_TIMERS_PER_GROUP; ++i) {
        VL_TIMER_ENTRY& e = g.entries[i];
        if (e.inUse && e.key == key) {
            memset(&e, 0, sizeof e);
            g.activeCount--;
            return true;
        }
    }
    return false;
}

bool Vl_TimerSetPollPeriod(int group, UINT32 ms)
{
    if (!in_use(group) || ms == 0)
        return false;
    g_pollMs[group] = ms;
    return true;
}

int Vl_TimerGetActiveCount(int group) { return in_use(group) ? int(g_groups[group].activeCount) : -1; }

int Vl_TimerMaxPerGroup() { return VL_TIMERS_PER_GROUP; }

bool Vl_TimerSetSystemTime(int32_t newSec)
{
    Vl_MutexLock(&g_allocLock);
    struct timeval now;
    board_gettimeofday(&now);
    int32_t delta = newSec - int32_t(now.tv_sec);
    struct timeval set = now;
    set.tv_sec = newSec;
    // The timer threads poll meanwhile, one group at a time: the expiries
    // move before the clock when it goes forward and after it when it goes
    // back, so that no poll in between finds a timer due before its delay.
    if (delta < 0)
        board_settimeofday(&set);
    for (int group = 0; group < VL_TIMER_GROUPS; ++group) {
        if (!armed_group(group))
            continue;
        GroupLock lock(group);
        for (int i = 0; i < VL_TIMERS_PER_GROUP; ++i) {
            VL_TIMER_ENTRY& e = g_groups[group].entries[i];
            if (e.inUse == 1)
                e.expireSec += delta;
        }
    }
    if (delta >= 0)
        board_settimeofday(&set);
    Vl_MutexUnlock(&g_allocLock);
    return true;
}

void Vl_TimerDump(int group)
{
    if (!armed_group(group))
        return;
    const char kRule[] = "========================================\n";
    struct timeval now;
    board_gettimeofday(&now);
    printf("%s", kRule);
    printf("Current time = %d sec, %d usec\n", int(now.tv_sec), int(now.tv_usec));
    for (int i = 0; i < VL_TIMERS_PER_GROUP; ++i) {
        const VL_TIMER_ENTRY& e = g_groups[group].entries[i];
        if (e.inUse)
            printf("Timer entry %d: (id = %d)expire at %d sec\n", i, e.key, e.expireSec);
    }
    printf("%s", kRule);
}

bool Vl_TimerServiceInit()
{
    if (g_initialised)
        return true;
    for (VL_TIMER_GROUP& g : g_groups) {
        g.thread = pthread_t();
        memset(&g.mutex, 0, sizeof g.mutex);
        g.flags = 0;
        g.activeCount = 0;
        g.entries = nullptr;
    }
    if (Vl_MutexInit(&g_allocLock) != 0)
        return false;
    g_initialised = true;
    return true;
}

bool Vl_TimerServiceDeInit()
{
    if (!g_initialised)
        return true;
    for (int group = 0; group < VL_TIMER_GROUPS; ++group)
        if (in_use(group))
            Vl_TimerGroupStop(group);
    // The ending threads still free their entries and mutexes.
    for (int group = 0; group < VL_TIMER_GROUPS; ++group)
        wait_thread_end(group);
    Vl_MutexDeInit(&g_allocLock);
    pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    g_allocLock = fresh;  // usable again without an init
    g_initialised = false;
    return true;
}
