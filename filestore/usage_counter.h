// The activity counters of the recording store: one process-wide table of
// counters by activity kind (a recording counts as kind 3). The VR authoring
// filter raises and lowers them under the names it knows them by
// (UsageCounterAdd, UsageCounterRemove); the copy engine's callers ask
// activity_allowed.
#pragma once

#include <cstdint>

constexpr int ACTIVITY_KINDS = 8;

int activity_enter(int kind);    // 1; 0 for a kind outside the table
int activity_allowed(int kind);  // 1 below the kind's limit (2 for kind 2, else 1); 0 outside the table
int activity_leave(int kind);    // 1 when taken off; 0 when already below 1 or outside the table

// activity_enter and activity_leave of `kind`.
int UsageCounterAdd(uint32_t kind);
int UsageCounterRemove(uint32_t kind);
// The counter of `kind`; 0 outside the table.
int UsageCounterGet(uint32_t kind);
