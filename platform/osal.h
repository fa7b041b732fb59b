// The OS abstraction layer: recursive mutexes, counting
// semaphores, manual-reset events, joinable threads, millisecond sleeps,
// timed waits, polling timeouts and dynamic-library loading on top of POSIX
// threads; and the shell command runner (osal_system.cpp).
//
// The objects are plain structures that the caller embeds in its own data;
// every operation takes a pointer to one. The layer never allocates an object
// itself (the polling timeout's deadline record is the one heap allocation).
// Time goes through the board seam (platform/board.h): sleeps, wall-clock
// reads and timed waits all use the board clock.
//
// Programming errors (an unexpected lock error, an unlock below zero,
// semaphore bounds, a zero wait time given to posix_cond_wait) end the
// program with the standard assertion message, source "Threads", in every
// build type.
#pragma once

#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sys/time.h>
#include <sys/types.h>

#include "platform/hresult.h"
#include "platform/waiters.h"

// ---- type tags ---------------------------------------------------------------

// Written by an object's create operation, cleared to 0 by its destroy
// operation. No operation checks them; they identify live objects.
constexpr uint32_t OSAL_TAG_THREAD = 0x7abc0000;
constexpr uint32_t OSAL_TAG_MUTEX = 0x7abc0001;
constexpr uint32_t OSAL_TAG_EVENT = 0x7abc0002;
constexpr uint32_t OSAL_TAG_SEM = 0x7abc0003;

// ---- objects ----------------------------------------------------------------

// Recursive mutex. A zero-filled one acts as an unlocked mutex before any
// create. The owning thread is kept beside the count: the owner locks again
// without a POSIX call, and an unlock or a destroy tells the owner from
// other threads without a second lock; the POSIX mutex (of the default
// kind) is taken once, by the first lock.
struct osal_mutex_t {
    uint32_t tag;
    pthread_mutex_t mutex;
    int32_t lockCount;  // times the owner holds it; 0 when free
    uintptr_t owner;    // a word of the holding thread's own, 0 when free
};

// Manual-reset event: a set event stays set until reset.
struct osal_event_t {
    uint32_t tag;
    int32_t flag;  // 0 clear, 1 set
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    waiters_t waiters;  // the waits its destroy ends
};

// Counting semaphore with a maximum: 0 <= count <= max, max > 0.
struct osal_sem_t {
    uint32_t tag;
    uint32_t count;
    uint32_t max;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    waiters_t waiters;  // the waits its destroy ends
};

typedef void (*osal_thread_routine_t)(void* arg);

// Joinable thread; the join event is set when the start routine returns.
struct osal_thread_t {
    uint32_t tag;
    osal_thread_routine_t routine;
    void* arg;
    pthread_t thread;
    osal_event_t joinEvent;
};

// Absolute deadline on the realtime clock, {-1, -1} for none.
struct osal_deadline_t {
    int32_t seconds;
    int32_t nanoseconds;
};

// Polling timeout.
struct osal_timeout_t {
    int32_t period;             // poll period in milliseconds
    osal_deadline_t* deadline;  // heap record of osal_TimeoutInit
};

// ---- mutexes (recursive) -------------------------------------------------------

HRESULT osal_MutexCreate(osal_mutex_t* pThis);
// Releases the caller's own holds first. E_FAIL, with nothing destroyed,
// when another thread holds the mutex.
HRESULT osal_MutexDestroy(osal_mutex_t* pThis);
HRESULT osal_MutexLock(osal_mutex_t* pThis);
// S_OK when taken (or already owned), E_FAIL when another thread holds it.
HRESULT osal_MutexTryLock(osal_mutex_t* pThis);
// Locks before now + timeoutNs (below one second). S_FALSE with the line
// "MutexTimedLock timeout" when the time ran out, E_FAIL on other errors.
HRESULT osal_MutexTimedLock(osal_mutex_t* pThis, uint32_t timeoutNs);
// Takes the lock (blocking) at the given nice value, then restores the
// caller's previous nice value.
HRESULT osal_MutexLockAtPriority(osal_mutex_t* pThis, int32_t nice);
// E_FAIL, with the owner's count unchanged, when another thread holds the
// mutex; an unlock of a free mutex is an assertion failure.
HRESULT osal_MutexUnlock(osal_mutex_t* pThis);

// ---- semaphores (counting, bounded) -------------------------------------------

HRESULT osal_SemCreate(uint32_t maxCount, uint32_t initialCount, osal_sem_t* pThis);
// Ends the waits on the semaphore (they answer E_FAIL) and destroys it once
// the waiters have left.
HRESULT osal_SemDestroy(osal_sem_t* pThis);
// Waits while the count is 0: ms < 0 without limit, 0 not at all, > 0 at
// most ms. S_OK when a unit was taken, else E_FAIL (also when the semaphore
// is destroyed meanwhile).
HRESULT osal_SemTake(osal_sem_t* pThis, int32_t milliseconds);
HRESULT osal_SemTryTake(osal_sem_t* pThis);
HRESULT osal_SemPeek(osal_sem_t* pThis);
// E_FAIL (nothing changes) when the count is at the maximum.
HRESULT osal_SemGive(osal_sem_t* pThis);
HRESULT osal_SemSetCount(osal_sem_t* pThis, uint32_t count);

// ---- events (manual reset) -----------------------------------------------------

HRESULT osal_EventCreate(osal_event_t* pThis);
// Ends the waits on the event (they answer E_FAIL) and destroys it once the
// waiters have left.
HRESULT osal_EventDestroy(osal_event_t* pThis);
HRESULT osal_EventSet(osal_event_t* pThis);
HRESULT osal_EventReset(osal_event_t* pThis);
HRESULT osal_EventPoll(osal_event_t* pThis);
// Waits until the flag is set (the wait rule of osal_SemTake); S_OK when it
// is set at the end, else E_FAIL. The flag is not changed.
HRESULT osal_EventWait(osal_event_t* pThis, int32_t milliseconds);

// ---- threads -----------------------------------------------------------------

// The two reserved words (callers pass 0) carry nothing.
HRESULT osal_ThreadBegin(osal_thread_routine_t routine, void* arg, uint32_t reserved1,
                         uint32_t reserved2, osal_thread_t* pThis);
// ms >= 0: E_FAIL (handle untouched) when the routine has not returned within
// ms; ms < 0 joins at once. Joins, destroys the join event, clears the tag.
HRESULT osal_ThreadEnd(osal_thread_t* pThis, int32_t milliseconds);
[[noreturn]] void osal_ThreadExit();
HRESULT osal_ThreadCancel(osal_thread_t* pThis);
HRESULT osal_ThreadDetach(osal_thread_t* pThis);

// ---- sleep -------------------------------------------------------------------

// Suspends the caller for ms x 1000 microseconds (board clock); ms <= 0
// does not sleep.
void osal_Sleep(int32_t milliseconds);

// ---- dynamic libraries -----------------------------------------------------------

// Global symbol visibility; lazy binding when `lazy` is non-zero. Null on
// failure.
void* osal_LibraryOpen(const char* path, int32_t lazy);
void* osal_LibrarySymbol(void* handle, const char* name);
HRESULT osal_LibraryClose(void* handle);

// ---- polling timeouts ------------------------------------------------------------

// timeoutMs -1: no deadline; otherwise realtime now + timeoutMs. The fourth
// word is reserved (callers pass 0). E_FAIL when the record cannot be
// allocated.
HRESULT osal_TimeoutInit(osal_timeout_t* pThis, int32_t timeoutMs, int32_t periodMs,
                         int32_t reserved = 0);
// 1 when the realtime clock has reached the deadline, else 0 (also when
// there is none).
int osal_TimeoutExpired(osal_timeout_t* pThis);
void osal_TimeoutWait(osal_timeout_t* pThis);
void osal_TimeoutFree(osal_timeout_t* pThis);

// ---- shell command runner (osal_system.cpp) -------------------------

// Prints "In my system..." and runs `command` with "/bin/sh -c" in a forked
// child. Null command: 1; fork failure or wait failure: -1; otherwise the
// raw wait status of the child.
int osal_System(const char* command);
// fork(): the child's id in the parent, 0 in the child, -1 with errno.
pid_t osal_Fork();

// ---- internal, exposed for tests ------------------------------------------------

// Condition wait of the wait rule. ms = 0 is an assertion failure; ms < 0
// waits without limit; ms > 0 waits until the deadline record, which is
// filled from the wall clock when its seconds are 0. Returns 0 when woken,
// ETIMEDOUT when the deadline passed (or another error).
int posix_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex, int32_t millisecondsTimeout,
                    struct timespec* deadline);
// The deadline of a wait of ms > 0 milliseconds started at `now`.
struct timespec osal_WaitDeadline(const struct timeval& now, int32_t milliseconds);
// The deadline of osal_MutexTimedLock: now at millisecond resolution
// (milliseconds rounded up) plus timeoutNs, with one carry.
struct timespec osal_TimedLockDeadline(const struct timeval& now, uint32_t timeoutNs);
