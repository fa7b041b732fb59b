/*
 * Counts activities per kind in atomics, so that threads can enter, leave and ask concurrently;
 * entering does not check the limit, which activity_allowed only reports.
 */
#include "filestore/usage_counter.h"

#include <atomic>

namespace {

std::atomic<int> activity_count[ACTIVITY_KINDS];

bool known_kind(int64_t kind) { return kind >= 0 && kind < ACTIVITY_KINDS; }

}  // namespace

int activity_enter(int kind)
{
    if (!known_kind(kind))
        return 0;
    activity_count[kind]++;
    return 1;
}

int activity_allowed(int kind)
{
    if (!known_kind(kind))
        return 0;
    const int limit = kind == 2 ? 2 : 1;
    return activity_count[kind].load() < limit ? 1 : 0;
}

int activity_leave(int kind)
{
    if (!known_kind(kind))
        return 0;
    int c = activity_count[kind].load();
    // A failed exchange reloads c, so the test runs again on the current value and two threads
    // cannot both take the last count.
    while (c >= 1)
        if (activity_count[kind].compare_exchange_weak(c, c - 1))
            return 1;
    return 0;
}

int UsageCounterAdd(uint32_t kind) { return known_kind(kind) ? activity_enter(int(kind)) : 0; }

int UsageCounterRemove(uint32_t kind) { return known_kind(kind) ? activity_leave(int(kind)) : 0; }

int UsageCounterGet(uint32_t kind) { return known_kind(kind) ? activity_count[kind].load() : 0; }
