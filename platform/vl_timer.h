// Timer service of the Vl layer: up to 5 timer groups, each with its own
// polling thread (xTimer_Func) and room for 10 timers. A timer is a callback
// with a caller-chosen key and a user value, due at an absolute time of day,
// one-shot or periodic; the group thread wakes every poll period (100 ms
// unless changed) and fires every timer that is due. Callbacks run on the
// group thread with the group mutex held: from there they may add and
// remove timers of their group, but must not start or stop a group.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "platform/vl_system.h"

// Called with (key, user value); its result is ignored.
typedef int (*VL_TIMER_CALLBACK)(int key, UINT32 value);

constexpr int VL_TIMER_GROUPS = 5;
constexpr int VL_TIMERS_PER_GROUP = 10;
constexpr UINT32 VL_TIMER_DEFAULT_POLL_MS = 100;

// A free entry is all zero.
struct VL_TIMER_ENTRY {
    int32_t expireSec;   // absolute time of day
    int32_t expireUsec;
    int32_t key;         // non-zero, unique within the group
    UINT32 period;       // milliseconds
    uint16_t periodic;   // 1: periodic
    uint16_t inUse;      // 1: armed
    VL_TIMER_CALLBACK callback;
    UINT32 value;        // user value
};

// Group flags.
constexpr uint32_t VL_TIMER_GROUP_RUNNING = 0x1;  // the group thread keeps running
constexpr uint32_t VL_TIMER_GROUP_IN_USE = 0x2;   // allocated to a caller
// A thread serves the group and has not yet given it up: a start while it
// is set hands the group to that thread again.
constexpr uint32_t VL_TIMER_GROUP_SERVED = 0x4;

struct VL_TIMER_GROUP {
    pthread_t thread;
    // Error-checking kind, made once and never destroyed, so that an add or
    // a remove racing with a stop never meets a destroyed mutex. Guards the
    // entries and the entry pointer.
    pthread_mutex_t mutex;
    std::atomic<uint32_t> flags;
    std::atomic<int32_t> activeCount;  // armed entries
    VL_TIMER_ENTRY* entries;           // 10 entries in contiguous memory
};

// Takes the first free group: its index goes to *pGroup (-1 when all 5 are
// in use: false) and its thread starts; true when it runs. A group stopped a
// moment ago whose thread has not yet ended (asleep, or in a callback) is
// served again by that thread, with none of the old timers.
bool Vl_TimerGroupStart(int* pGroup);
// Releases the group; its thread ends after its current sleep.
bool Vl_TimerGroupStop(int group);
// A timer due delayMs from now (periodic: every delayMs).
bool Vl_TimerAdd(int group, int key, VL_TIMER_CALLBACK callback, UINT32 value, UINT32 delayMs,
                 unsigned char periodic);
// A timer due at (sec, usec), repeating every periodMs when that is not 0.
bool Vl_TimerAddAt(int group, int key, VL_TIMER_CALLBACK callback, UINT32 value, int32_t sec, int32_t usec,
                   UINT32 periodMs);
bool Vl_TimerRemove(int group, int key);
bool Vl_TimerSetPollPeriod(int group, UINT32 ms);
// Armed timers of the group, -1 for a group out of range or not in use.
int Vl_TimerGetActiveCount(int group);
int Vl_TimerMaxPerGroup();
// Sets the time of day to newSec (microseconds kept) and shifts every armed
// timer by the same amount, so that its remaining delay stays. It takes no
// group mutex: a callback may call it.
bool Vl_TimerSetSystemTime(int32_t newSec);
void Vl_TimerDump(int group);
bool Vl_TimerServiceInit();
// Stops every group in use and waits for the group threads to end.
bool Vl_TimerServiceDeInit();

// The group thread; its argument is the group index.
void* xTimer_Func(void* arg);
