#include "filestore/usage_counter.h"

#include <atomic>

namespace {

std::atomic<int> g_counters[USAGE_COUNTER_KINDS];

}  // namespace

int UsageCounterAdd(uint32_t kind)
{
    if (kind >= USAGE_COUNTER_KINDS)
        return 0;
    ++g_counters[kind];
    return 1;
}

int UsageCounterRemove(uint32_t kind)
{
    if (kind >= USAGE_COUNTER_KINDS)
        return 0;
    int now = g_counters[kind].load();
    while (now >= 1) {
        if (g_counters[kind].compare_exchange_weak(now, now - 1))
            return 1;
    }
    return 0;
}

int UsageCounterGet(uint32_t kind) { return kind < USAGE_COUNTER_KINDS ? g_counters[kind].load() : 0; }
