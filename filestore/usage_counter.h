// Usage counters of the recording store: how many users of each kind (a
// recording counts as kind 3) hold the store, for its owner to read.
#pragma once

#include <cstdint>

constexpr uint32_t USAGE_COUNTER_KINDS = 8;

// Raises the counter of `kind`: 1, or 0 for a kind outside the table.
int UsageCounterAdd(uint32_t kind);
// Lowers it when it is at least 1 and answers 1, else 0.
int UsageCounterRemove(uint32_t kind);
// The counter of `kind`; 0 outside the table.
int UsageCounterGet(uint32_t kind);
