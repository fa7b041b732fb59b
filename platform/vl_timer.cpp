// Timer service: polled timer groups, each served by its own thread.
#include "platform/vl_timer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

#include "platform/board.h"
#include "platform/pli.h"

namespace {

#define VL_TIMER_GROUP_INIT {pthread_t(), PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP, {0u}, {0}, nullptr}
VL_TIMER_GROUP g_groups[VL_TIMER_GROUPS] = {VL_TIMER_GROUP_INIT, VL_TIMER_GROUP_INIT, VL_TIMER_GROUP_INIT,
                                            VL_TIMER_GROUP_INIT, VL_TIMER_GROUP_INIT};
#undef VL_TIMER_GROUP_INIT
std::atomic<UINT32> g_pollMs[VL_TIMER_GROUPS];
pthread_mutex_t g_allocLock = PTHREAD_MUTEX_INITIALIZER;  // guards the in-use bits
bool g_initialised;

// The group whose thread is the calling one (-1 on other threads).
thread_local int t_ownGroup = -1;

// The starts of each group, and the start its entries belong to (changed
// under the group mutex). A start that hands a group to the thread still
// serving it leaves the old user's entries in place; whoever holds the group
// mutex next drops them.
std::atomic<uint32_t> g_starts[VL_TIMER_GROUPS];
std::atomic<uint32_t> g_settled[VL_TIMER_GROUPS];

// Lifetime of the group threads. A thread is live from its start until it
// has given its entries back, so that a start after it, and the service's
// shutdown, can wait for it.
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

// The clock's shifts: the seconds Vl_TimerSetSystemTime moved the time of
// day by, summed. The entries keep their expiries against the time of day
// without the shifts, so a shift moves every armed timer with the clock in
// one step, and no add, poll or shift ever sees the clock and the expiries
// apart. The lock guards the sum and the setting of the clock, and is taken
// after a group mutex, never before one.
pthread_mutex_t g_clockLock = PTHREAD_MUTEX_INITIALIZER;
int64_t g_shiftSec;

bool in_range(int group) { return group >= 0 && group < VL_TIMER_GROUPS; }

bool in_use(int group) { return in_range(group) && (g_groups[group].flags & VL_TIMER_GROUP_IN_USE) != 0; }

// The shifts' sum now.
int64_t shift_now()
{
    pthread_mutex_lock(&g_clockLock);
    const int64_t shift = g_shiftSec;
    pthread_mutex_unlock(&g_clockLock);
    return shift;
}

// The time of day without the shifts, read in one piece with their sum.
void unshifted_now(int32_t* sec, int32_t* usec)
{
    struct timeval now;
    pthread_mutex_lock(&g_clockLock);
    board_gettimeofday(&now);
    const int64_t shift = g_shiftSec;
    pthread_mutex_unlock(&g_clockLock);
    *sec = int32_t(int64_t(now.tv_sec) - shift);
    *usec = int32_t(now.tv_usec);
}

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

bool settled(int group) { return g_settled[group].load() == g_starts[group].load(); }

// Under the group mutex: the entries of a user that stopped the group are
// dropped before the group's new user sees them.
void settle(int group)
{
    VL_TIMER_GROUP& g = g_groups[group];
    const uint32_t start = g_starts[group].load();
    if (g_settled[group].load() != start && g.entries != nullptr) {
        memset(static_cast<void*>(g.entries), 0, kEntriesSize);
        g.activeCount = 0;
    }
    g_settled[group] = start;
}

// Under the group mutex: the group is in use and has its entries.
bool usable(int group)
{
    settle(group);
    return in_use(group) && g_groups[group].entries != nullptr;
}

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

// The group thread serves on while the group runs. Once the group is
// stopped it gives the group up, unless a start hands the group back to it
// at the same moment: the one flags word decides between the two.
bool keep_serving(VL_TIMER_GROUP& g)
{
    uint32_t f = g.flags.load();
    while ((f & VL_TIMER_GROUP_RUNNING) == 0) {
        if (g.flags.compare_exchange_weak(f, f & ~VL_TIMER_GROUP_SERVED))
            return false;
    }
    return true;
}

// A start hands the group to the thread that still serves it; false when
// that thread has given the group up (or there is none).
bool hand_back(VL_TIMER_GROUP& g)
{
    uint32_t f = g.flags.load();
    while ((f & VL_TIMER_GROUP_SERVED) != 0) {
        if (g.flags.compare_exchange_weak(f, f | VL_TIMER_GROUP_RUNNING))
            return true;
    }
    return false;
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

// Under the group mutex: fires every armed entry that is due against one
// reading of the clock, in entry order. A start that hands the group to a
// new user during a callback ends the pass: the old user's entries go.
void poll(int group)
{
    VL_TIMER_GROUP& g = g_groups[group];
    int32_t sec = 0, usec = 0;
    unshifted_now(&sec, &usec);
    for (int i = 0; i < VL_TIMERS_PER_GROUP && settled(group); ++i) {
        VL_TIMER_ENTRY& e = g.entries[i];
        if (e.inUse && not_before(sec, usec, e.expireSec, e.expireUsec))
            fire(g, e);
    }
    settle(group);
}

// The Algorithms' add, with the expiry against the time of day without the
// shifts.
bool add_timer(int group, int key, VL_TIMER_CALLBACK callback, UINT32 value, int32_t sec, int32_t usec,
               UINT32 periodMs)
{
    if (callback == nullptr || key == 0)
        return false;
    VL_TIMER_GROUP& g = g_groups[group];
    GroupLock lock(group);
    if (!usable(group) || g.activeCount >= VL_TIMERS_PER_GROUP)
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

    int32_t nowSec = 0, nowUsec = 0;
    unshifted_now(&nowSec, &nowUsec);
    slot->inUse = 1;
    slot->key = key;
    slot->period = periodMs;
    if (not_before(nowSec, nowUsec, sec, usec)) {
        // Due already: fires at the next poll.
        slot->expireSec = nowSec;
        slot->expireUsec = nowUsec;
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

}  // namespace

void* xTimer_Func(void* arg)
{
    const int group = int(reinterpret_cast<intptr_t>(arg));
    VL_TIMER_GROUP& g = g_groups[group];
    t_ownGroup = group;
    pthread_setname_np(pthread_self(), "xTimer_Func");

    // The entries go back once the thread has given the group up, under the
    // group mutex, so that no add or remove still finds them.
    VL_TIMER_ENTRY* leaving = nullptr;
    for (bool serving = true; serving;) {
        Vl_MutexLock(&g.mutex);
        serving = keep_serving(g);
        if (serving) {
            settle(group);
            if (g.activeCount > 0)
                poll(group);
        } else {
            leaving = g.entries;
            g.entries = nullptr;
            g.activeCount = 0;
        }
        Vl_MutexUnlock(&g.mutex);
        if (serving)
            Vl_Sleep(g_pollMs[group]);
    }
    pli_freeContinuousMemory(kEntriesMessage, leaving);
    pthread_mutex_lock(&g_lifeLock);
    g_live[group] = false;
    pthread_cond_broadcast(&g_lifeEnded);
    pthread_mutex_unlock(&g_lifeLock);
    return nullptr;
}

namespace {

// A group without a thread gets entries and a thread of its own. The
// entries, the running bit and the mutex exist before the thread does, so
// that an add or a stop right after the start finds them.
bool start_thread(int group)
{
    VL_TIMER_GROUP& g = g_groups[group];
    // The thread that gave the group up may still be giving its entries back.
    if (!wait_thread_end(group))
        return false;
    auto* entries = static_cast<VL_TIMER_ENTRY*>(
        pli_allocContinuousMemory(kEntriesMessage, kEntriesSize, nullptr, nullptr));
    if (entries == nullptr)
        return false;
    memset(static_cast<void*>(entries), 0, kEntriesSize);
    Vl_MutexLock(&g.mutex);
    g.entries = entries;
    g.activeCount = 0;
    g_settled[group] = g_starts[group].load();
    g.flags |= VL_TIMER_GROUP_RUNNING | VL_TIMER_GROUP_SERVED;
    Vl_MutexUnlock(&g.mutex);
    set_live(group, true, false);
    if (!Vl_ThreadBegin(&g.thread, xTimer_Func, reinterpret_cast<void*>(intptr_t(group)))) {
        Vl_MutexLock(&g.mutex);
        g.flags &= ~(VL_TIMER_GROUP_RUNNING | VL_TIMER_GROUP_SERVED);
        g.entries = nullptr;
        g.activeCount = 0;
        Vl_MutexUnlock(&g.mutex);
        pli_freeContinuousMemory(kEntriesMessage, entries);
        set_live(group, false, false);
        return false;
    }
    pthread_mutex_lock(&g_lifeLock);
    g_joinable[group] = true;
    pthread_mutex_unlock(&g_lifeLock);
    return true;
}

}  // namespace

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

    // A group stopped a moment ago may still have its thread, asleep or in
    // a callback: that thread serves the new start, whose first look under
    // the group mutex drops the old entries. The start does not wait for
    // the thread.
    g_starts[group]++;
    g_pollMs[group] = VL_TIMER_DEFAULT_POLL_MS;
    return hand_back(g_groups[group]) || start_thread(group);
}

bool Vl_TimerGroupStop(int group)
{
    if (!in_range(group))
        return false;
    VL_TIMER_GROUP& g = g_groups[group];
    // The flags change under the allocation lock, which Vl_TimerGroupStart
    // holds while it looks at them; the thread ends after its sleep.
    Vl_MutexLock(&g_allocLock);
    if ((g.flags & VL_TIMER_GROUP_IN_USE) != 0)
        g.flags &= ~(VL_TIMER_GROUP_RUNNING | VL_TIMER_GROUP_IN_USE);
    Vl_MutexUnlock(&g_allocLock);
    return true;
}

bool Vl_TimerAdd(int group, int key, VL_TIMER_CALLBACK callback, UINT32 value, UINT32 delayMs,
                 unsigned char periodic)
{
    if (!in_use(group) || delayMs == 0)
        return false;
    UINT32 period = periodic == 1 ? delayMs : 0;
    int32_t sec = 0, usec = 0;
    unshifted_now(&sec, &usec);
    sec += int32_t(delayMs / 1000);
    usec += int32_t(delayMs % 1000) * 1000;
    return add_timer(group, key, callback, value, sec, usec, period);
}

bool Vl_TimerAddAt(int group, int key, VL_TIMER_CALLBACK callback, UINT32 value, int32_t sec, int32_t usec,
                   UINT32 periodMs)
{
    if (!in_use(group) || (sec == 0 && usec == 0))
        return false;
    // add_timer carries the microseconds into the seconds.
    return add_timer(group, key, callback, value, int32_t(int64_t(sec) - shift_now()), usec, periodMs);
}

bool Vl_TimerRemove(int group, int key)
{
    if (!in_use(group) || key == 0)
        return false;
    VL_TIMER_GROUP& g = g_groups[group];
    GroupLock lock(group);
    if (!usable(group))
        return false;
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

int Vl_TimerGetActiveCount(int group)
{
    // A group handed to a new user counts none of the old user's entries.
    return !in_use(group) ? -1 : settled(group) ? int(g_groups[group].activeCount) : 0;
}

int Vl_TimerMaxPerGroup() { return VL_TIMERS_PER_GROUP; }

bool Vl_TimerSetSystemTime(int32_t newSec)
{
    // The expiries are kept against the clock without the shifts: the shift
    // only adds to the sum it sets the clock with, in one step under the
    // clock lock, and takes no group mutex.
    pthread_mutex_lock(&g_clockLock);
    struct timeval now;
    board_gettimeofday(&now);
    struct timeval set = now;
    set.tv_sec = newSec;
    if (board_settimeofday(&set) == 0)
        g_shiftSec += int64_t(newSec) - int64_t(now.tv_sec);
    pthread_mutex_unlock(&g_clockLock);
    return true;
}

void Vl_TimerDump(int group)
{
    if (!in_use(group))
        return;
    // The entries are read under the group mutex: a stop may give them back.
    GroupLock lock(group);
    if (!usable(group))
        return;
    const char kRule[] = "========================================\n";
    struct timeval now;
    board_gettimeofday(&now);
    const int64_t shift = shift_now();
    printf("%s", kRule);
    printf("Current time = %d sec, %d usec\n", int(now.tv_sec), int(now.tv_usec));
    for (int i = 0; i < VL_TIMERS_PER_GROUP; ++i) {
        const VL_TIMER_ENTRY& e = g_groups[group].entries[i];
        if (e.inUse)
            printf("Timer entry %d: (id = %d)expire at %d sec\n", i, e.key, int(e.expireSec + shift));
    }
    printf("%s", kRule);
}

bool Vl_TimerServiceInit()
{
    if (g_initialised)
        return true;
    // The group mutexes stay: they are made once. A group whose thread still
    // ends keeps its state until the thread has given its entries back.
    for (int group = 0; group < VL_TIMER_GROUPS; ++group) {
        pthread_mutex_lock(&g_lifeLock);
        const bool live = g_live[group];
        pthread_mutex_unlock(&g_lifeLock);
        VL_TIMER_GROUP& g = g_groups[group];
        if (!live) {
            Vl_MutexLock(&g.mutex);
            g.flags = 0;
            g.activeCount = 0;
            g.entries = nullptr;
            Vl_MutexUnlock(&g.mutex);
        }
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
    // The ending threads still give their entries back.
    for (int group = 0; group < VL_TIMER_GROUPS; ++group)
        wait_thread_end(group);
    Vl_MutexDeInit(&g_allocLock);
    pthread_mutex_t fresh = PTHREAD_MUTEX_INITIALIZER;
    g_allocLock = fresh;  // usable again without an init
    g_initialised = false;
    return true;
}
