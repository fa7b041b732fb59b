// System timer table: up to 32 periodic timers, each named by its owner's
// object handle (platform/handle_registry.h) and a timer id, on a
// millisecond clock of the 90 kHz counter. It runs no thread: the OSD
// message queue polls it for an expired timer and receives it as a timer
// message (kind 21, code -20, target the owner, time stamp the poll time,
// the timer id at byte 21).
#pragma once

#include <cstdint>

struct OSD_MESSAGE;

constexpr int SYS_TIMER_SLOTS = 32;
constexpr uint32_t SYS_TIMER_ALLOCATE_ID = 0xFFFFFFFF;  // SysTimer_Set picks a dynamic id
constexpr uint32_t SYS_TIMER_DYNAMIC_BASE = 0xF0000000;  // dynamic ids from here; 1..0xEFFFFFFF are the owners'
constexpr uint64_t SYS_TIMER_NO_EXPIRY = 0xFFFFFFFFFFFFFFFFull;

struct SYS_TIMER_SLOT {
    uint32_t owner;       // object handle of the owner
    uint32_t id;
    uint32_t period;      // ms; 0 for a free slot
    uint64_t nextExpiry;  // timer-clock ms
    int32_t link;         // next slot of the active list, -1 at the end
};

// 1 the first time (every slot unlinked), 0 afterwards.
int SysTimer_Init();
void SysTimer_Exit();
// pli_getPTS() / 90.
uint64_t SysTimer_GetTimeMs();
// Arms (or re-arms in its place) the timer (owner, id) with period ms. The id
// armed, or 0: id 0, an invalid dynamic id and ms 0 are refused with a
// "[Warning]" line on standard error, a full table without one.
uint32_t SysTimer_Set(uint32_t owner, uint32_t id, uint32_t ms);
bool SysTimer_Kill(uint32_t owner, uint32_t id);
// Adds ms to the next expiry of every matching timer: the new expiry of the
// last one, SYS_TIMER_NO_EXPIRY when none matched.
uint64_t SysTimer_Extend(uint32_t owner, uint32_t id, uint32_t ms);
bool SysTimer_IsActive(uint32_t owner, uint32_t id);
// Fires the most overdue timer (else the first 1 ms timer) into `message`
// and re-arms it; true when one fired. `wait` (may be null) gets 0 after a
// fire, else the ms to the nearest expiry seen before any overdue timer.
bool SysTimer_GetExpired(OSD_MESSAGE* message, uint64_t* wait);
// ms to the next expiry, 0 with no timer active.
int32_t SysTimer_GetNextWait();
// A dynamic id no active timer carries. Called with the table's lock held.
uint32_t SysTimer_AllocId();

// ---- internal, exposed for tests ------------------------------------------------
// Frees every slot and empties the active list.
void SysTimer_Clear();
// A copy of a slot; the head of the active list.
SYS_TIMER_SLOT SysTimer_Slot(int index);
int32_t SysTimer_Head();
