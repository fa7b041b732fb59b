/*
 * Keeps periodic timers in a fixed slot array, with the active ones chained by index in the order
 * they were first armed. SysTimer_Set claims a free slot and appends it, SysTimer_Kill unlinks it,
 * and SysTimer_GetExpired turns at most one due timer per call into a message and moves its expiry
 * forward. A timer therefore fires only when polled, and several overdue timers need several
 * polls. One mutex guards the slots and the list head; the lookup helpers and SysTimer_AllocId
 * rely on their caller holding it.
 */
#include "platform/sys_timer.h"

#include <cstdio>
#include <pthread.h>

#include "graphics/osd/osd_message.h"
#include "platform/pli.h"

namespace {

// Not recursive: a function that holds a TableLock must not call another that takes one.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
SYS_TIMER_SLOT g_slots[SYS_TIMER_SLOTS];
int32_t g_head = -1;
bool g_initialised = false;

class TableLock {
public:
    TableLock() { pthread_mutex_lock(&g_lock); }
    ~TableLock() { pthread_mutex_unlock(&g_lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

// The active slot of (owner, id), -1 when none. Lock held.
int32_t FindActive(uint32_t owner, uint32_t id)
{
    for (int32_t i = g_head; i >= 0; i = g_slots[i].link)
        if (g_slots[i].owner == owner && g_slots[i].id == id)
            return i;
    return -1;
}

// Compares the id alone, whatever the owner, so an allocated id is unique across owners. Lock
// held.
bool IdInUse(uint32_t id)
{
    for (int32_t i = g_head; i >= 0; i = g_slots[i].link)
        if (g_slots[i].id == id)
            return true;
    return false;
}

}  // namespace

int SysTimer_Init()
{
    TableLock lock;
    if (g_initialised)
        return 0;
    // Zero is a valid slot index, so the zeroed static array does not yet mean "no next slot"; -1
    // does.
    for (SYS_TIMER_SLOT& s : g_slots)
        s.link = -1;
    g_initialised = true;
    return 1;
}

void SysTimer_Exit() {}

uint64_t SysTimer_GetTimeMs() { return pli_getPTS() / 90; }

uint32_t SysTimer_AllocId()
{
    // The search starts from the first dynamic id each time, so that an id
    // is free again as soon as its timer is killed.
    uint32_t counter = 0;
    uint32_t candidate = SYS_TIMER_DYNAMIC_BASE + counter;
    while (IdInUse(candidate)) {
        counter = counter == 0xFFFFFFFEu ? 0 : counter + 1;
        candidate = SYS_TIMER_DYNAMIC_BASE + counter;
    }
    return candidate;
}

uint32_t SysTimer_Set(uint32_t owner, uint32_t id, uint32_t ms)
{
    if (id == 0) {
        fprintf(stderr, "[Warning] TimerID = 0\n");
        return 0;
    }
    // Ids 0xF0000000 to 0xFFFFFFFE are refused here, so a dynamic timer cannot be re-armed by
    // passing its id back; SysTimer_Kill and SysTimer_Extend do accept it.
    if (id >= SYS_TIMER_DYNAMIC_BASE && id != SYS_TIMER_ALLOCATE_ID) {
        fprintf(stderr, "[Warning] Invalid Dynamic TimerID\n");
        return 0;
    }
    if (ms == 0) {
        fprintf(stderr, "[Warning] Timeout value = 0\n");
        return 0;
    }
    TableLock lock;
    if (id == SYS_TIMER_ALLOCATE_ID)
        id = SysTimer_AllocId();
    const uint64_t now = SysTimer_GetTimeMs();
    const int32_t active = FindActive(owner, id);
    // Re-arming changes only period and expiry, so the timer keeps its slot and its place in the
    // list.
    if (active >= 0) {
        g_slots[active].period = ms;
        g_slots[active].nextExpiry = now + ms;
        return id;
    }
    for (int32_t i = 0; i < SYS_TIMER_SLOTS; ++i) {
        SYS_TIMER_SLOT& s = g_slots[i];
        // The period is the free marker, which is why ms 0 is refused above.
        if (s.period != 0)
            continue;
        s.owner = owner;
        s.id = id;
        s.period = ms;
        s.nextExpiry = now + ms;
        s.link = -1;
        if (g_head < 0) {
            g_head = i;
        } else {
            // Appending at the tail keeps arming order, which decides ties between equally overdue
            // timers.
            int32_t last = g_head;
            while (g_slots[last].link >= 0)
                last = g_slots[last].link;
            g_slots[last].link = i;
        }
        return id;
    }
    return 0;
}

bool SysTimer_Kill(uint32_t owner, uint32_t id)
{
    TableLock lock;
    int32_t previous = -1;
    // The list is singly linked, so the predecessor is carried along to bridge the gap when a slot
    // is removed.
    for (int32_t i = g_head; i >= 0; previous = i, i = g_slots[i].link) {
        SYS_TIMER_SLOT& s = g_slots[i];
        if (s.owner != owner || s.id != id)
            continue;
        // Owner and id stay behind in the freed slot; only the zero period marks them as stale.
        s.period = 0;
        if (previous < 0)
            g_head = s.link;
        else
            g_slots[previous].link = s.link;
        s.link = -1;
        return true;
    }
    return false;
}

uint64_t SysTimer_Extend(uint32_t owner, uint32_t id, uint32_t ms)
{
    TableLock lock;
    uint64_t result = SYS_TIMER_NO_EXPIRY;
    for (int32_t i = g_head; i >= 0; i = g_slots[i].link)
        if (g_slots[i].owner == owner && g_slots[i].id == id) {
            // Counts from the present expiry, not from now, and leaves the period alone: expiry
            // 1000 extended by 500 becomes 1500.
            g_slots[i].nextExpiry += ms;
            result = g_slots[i].nextExpiry;
        }
    return result;
}

bool SysTimer_IsActive(uint32_t owner, uint32_t id)
{
    TableLock lock;
    if (g_head < 0)
        return false;
    // Scans the array instead of the list, so the period test is needed to pass over killed slots.
    for (const SYS_TIMER_SLOT& s : g_slots)
        if (s.period != 0 && s.owner == owner && s.id == id)
            return true;
    return false;
}

bool SysTimer_GetExpired(OSD_MESSAGE* message, uint64_t* wait)
{
    TableLock lock;
    bool fired = false;
    uint64_t longest = 0;
    uint64_t shortest = 0x7FFFFFFFFFFFFFFFull;
    if (g_head >= 0) {
        const uint64_t now = SysTimer_GetTimeMs();
        int32_t candidate = -1;
        for (int32_t i = g_head; i >= 0; i = g_slots[i].link) {
            const SYS_TIMER_SLOT& s = g_slots[i];
            if (s.nextExpiry < now) {
                // The strict comparison lets the earlier timer in the list win a tie. With now
                // 1000, expiries 990 and 950 are 10 and 50 ms late, so the second is chosen.
                if (now - s.nextExpiry > longest) {
                    longest = now - s.nextExpiry;
                    candidate = i;
                }
            } else if (s.nextExpiry > now && candidate < 0 && s.nextExpiry - now < shortest) {
                shortest = s.nextExpiry - now;
            }
        }
        // With nothing overdue, a 1 ms timer fires without its expiry being consulted.
        if (candidate < 0)
            for (int32_t i = g_head; i >= 0; i = g_slots[i].link)
                if (g_slots[i].period == 1) {
                    candidate = i;
                    break;
                }
        if (candidate >= 0) {
            // With period 100 and expiry 1000, a poll at 1050 sets the next expiry to 1100, while
            // one at 1250 sets it to 1350.
            SYS_TIMER_SLOT& s = g_slots[candidate];
            // On time or less than a period late the timer keeps its phase;
            // further behind it restarts from now.
            if (SysTimer_GetTimeMs() < s.nextExpiry + s.period)
                s.nextExpiry += s.period;
            else
                s.nextExpiry = SysTimer_GetTimeMs() + s.period;
            message->kind = OSD_MESSAGE_KIND_TIMER;
            message->code = OSD_MESSAGE_CODE_TIMER;
            message->target = s.owner;
            OsdMessageSetTime(*message, now);
            OsdMessageSetTimerId(*message, s.id);
            fired = true;
        }
    }
    // An empty list leaves the initial 0x7FFFFFFFFFFFFFFF as the wait.
    if (wait != nullptr)
        *wait = fired ? 0 : shortest;
    return fired;
}

int32_t SysTimer_GetNextWait()
{
    TableLock lock;
    const uint64_t now = SysTimer_GetTimeMs();
    if (g_head < 0)
        return 0;
    uint32_t value = uint32_t(g_slots[g_head].nextExpiry - now);
    for (int32_t i = g_head; i >= 0; i = g_slots[i].link) {
        const int64_t difference = int64_t(g_slots[i].nextExpiry - now);
        if (difference < int64_t(value))
            value = uint32_t(difference);
    }
    return int32_t(value);
}

void SysTimer_Clear()
{
    TableLock lock;
    // Link is set to -1 because 0 would point at slot 0. The initialised flag is kept, so a later
    // SysTimer_Init still returns 0.
    for (SYS_TIMER_SLOT& s : g_slots)
        s = SYS_TIMER_SLOT{0, 0, 0, 0, -1};
    g_head = -1;
}

SYS_TIMER_SLOT SysTimer_Slot(int index)
{
    TableLock lock;
    return index >= 0 && index < SYS_TIMER_SLOTS ? g_slots[index] : SYS_TIMER_SLOT{0, 0, 0, 0, -1};
}

int32_t SysTimer_Head()
{
    TableLock lock;
    return g_head;
}
