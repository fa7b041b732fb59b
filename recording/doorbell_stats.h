// The encoders' doorbell statistics: maxima kept by the DSP's reader
// threads and the record flow's drain at once; they feed the log only.
#pragma once

#include <atomic>
#include <cstdint>

// Keeps the larger of the two; true when `value` became the maximum.
inline bool RaiseMax(std::atomic<int64_t>& max, int64_t value)
{
    int64_t seen = max.load();
    while (value > seen)
        if (max.compare_exchange_weak(seen, value))
            return true;
    return false;
}
