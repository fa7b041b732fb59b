// Vl system services: a thin operating-system layer of its own,
// separate from the OSAL objects: millisecond sleep, busy delay, thread start
// and join, plain mutex helpers, a counting semaphore with a maximum and a
// debug break. Free functions directly on POSIX threads; time goes through
// the board seam.
#pragma once

#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sys/time.h>

#include "platform/waiters.h"

typedef uint32_t UINT32;

// The POSIX thread identifier of a joinable thread; 0 means no thread.
typedef pthread_t VL_THREAD_HANDLE;

// Counting semaphore with a maximum: count never exceeds max.
struct VL_SEMAPHORE {
    UINT32 count;           // units available
    UINT32 max;             // highest value count may reach
    pthread_mutex_t mutex;  // error-checking kind
    pthread_cond_t cond;
    waiters_t waiters;      // the waits its de-initialisation ends
};

// Waits without limit in Vl_SemaphoreWait.
constexpr UINT32 VL_WAIT_FOREVER = 0xFFFFFFFFu;

// Sleeps ms x 1000 microseconds; true when the sleep returned 0.
bool Vl_Sleep(UINT32 ms);
// Spins n rounds of 10,000 empty iterations without yielding; true.
bool Vl_BusyDelay(UINT32 n);

// A joinable thread with default attributes running entry(arg); true when
// it was created.
bool Vl_ThreadBegin(VL_THREAD_HANDLE* pHandle, void* (*entry)(void*), void* arg);
// Joins the thread and sets the handle to 0; true.
bool Vl_ThreadEnd(VL_THREAD_HANDLE* pHandle);

// Mutex helpers (error-checking kind). They have no result of their own:
// each passes on the result of the POSIX call (0 on success).
int Vl_MutexInit(pthread_mutex_t* mutex);
int Vl_MutexLock(pthread_mutex_t* mutex);
int Vl_MutexUnlock(pthread_mutex_t* mutex);
int Vl_MutexDeInit(pthread_mutex_t* mutex);

bool Vl_SemaphoreInit(VL_SEMAPHORE* pSem, UINT32 count, UINT32 max);
// Ends the waits on the semaphore (they answer false) and destroys it once
// the waiters have left.
bool Vl_SemaphoreDeInit(VL_SEMAPHORE* pSem);
// Takes one unit, waiting at most ms (0: false at once, without looking;
// VL_WAIT_FOREVER: without limit). False also when the semaphore is
// de-initialised meanwhile.
bool Vl_SemaphoreWait(VL_SEMAPHORE* pSem, UINT32 ms);
// Returns one unit; false (the unit is dropped) when count equals max.
bool Vl_SemaphoreGive(VL_SEMAPHORE* pSem);

// Break mode: 1 soft break, 2 hard break, any other value no break.
bool Vl_SetBreakMode(int mode);
int Vl_GetBreakMode();
// Stops the calling thread according to the break mode (forever), or
// returns true at once when there is no break.
bool Vl_Break();

// ---- internal, exposed for tests ------------------------------------------------

// The deadline of a wait of ms milliseconds started at `now`.
struct timespec Vl_WaitDeadline(const struct timeval& now, UINT32 ms);
