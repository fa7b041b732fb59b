// OSAL primitives.
#include "platform/osal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/board.h"
#include "platform/board_assert.h"

#define OSAL_ASSERT(expr, line)                                              \
    do {                                                                     \
        if (!(expr))                                                         \
            __assert_fail(#expr, "Threads", (line), __PRETTY_FUNCTION__);    \
    } while (0)

namespace {

constexpr long kNsPerSec = 1000000000L;

}  // namespace

// ---- internal helpers ------------------------------------------------------------

struct timespec osal_WaitDeadline(const struct timeval& now, int32_t milliseconds)
{
    struct timespec d;
    d.tv_sec = now.tv_sec + milliseconds / 1000;
    d.tv_nsec = long(now.tv_usec) * 1000 + long(milliseconds % 1000) * 1000000;
    if (d.tv_nsec >= kNsPerSec) {
        d.tv_sec += 1;
        d.tv_nsec -= kNsPerSec;
    }
    return d;
}

struct timespec osal_TimedLockDeadline(const struct timeval& now, uint32_t timeoutNs)
{
    // Milliseconds rounded up from the microseconds, in nanoseconds.
    uint64_t ms = (uint64_t(now.tv_usec) + 999) / 1000;
    uint64_t ns = ms * 1000000 + timeoutNs;
    struct timespec d;
    d.tv_sec = now.tv_sec;
    if (ns >= uint64_t(kNsPerSec)) {  // one carry only: timeouts below 1 s
        d.tv_sec += 1;
        ns -= kNsPerSec;
    }
    d.tv_nsec = long(ns);
    return d;
}

int posix_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex, int32_t millisecondsTimeout,
                    struct timespec* deadline)
{
    OSAL_ASSERT(millisecondsTimeout != 0, 553);
    if (millisecondsTimeout < 0)
        return pthread_cond_wait(cond, mutex);
    if (deadline->tv_sec == 0) {
        struct timeval now;
        board_gettimeofday(&now);
        *deadline = osal_WaitDeadline(now, millisecondsTimeout);
    }
    return board_cond_timedwait(cond, mutex, deadline);
}

// ---- mutexes ---------------------------------------------------------------------

namespace {

// A thread's own word: the address of its copy of a thread-local byte,
// which no other live thread shares (and cheaper to get than its id).
thread_local char t_self;
uintptr_t self() { return reinterpret_cast<uintptr_t>(&t_self); }

// The owner word is written only by the thread that holds the POSIX mutex
// (taking it, and before releasing it) and read by any: a thread finds its
// own word there exactly when it holds the mutex.
uintptr_t owner_of(const osal_mutex_t* m) { return __atomic_load_n(&m->owner, __ATOMIC_RELAXED); }

bool held_by_caller(const osal_mutex_t* m) { return owner_of(m) == self(); }

// One more hold by the caller, who has just taken the POSIX mutex or held it.
HRESULT add_hold(osal_mutex_t* m)
{
    __atomic_store_n(&m->owner, self(), __ATOMIC_RELAXED);
    m->lockCount++;
    return S_OK;
}

// The last hold given back: the owner word is cleared before the POSIX mutex
// is released.
void release_holds(osal_mutex_t* m)
{
    m->lockCount = 0;
    __atomic_store_n(&m->owner, uintptr_t(0), __ATOMIC_RELAXED);
    pthread_mutex_unlock(&m->mutex);
}

// The answer of a POSIX lock: taken (EDEADLK: the POSIX mutex was the
// caller's already, which the owner word rules out for a created mutex), or
// an error for the caller to answer.
bool taken(int rc) { return rc == 0 || rc == EDEADLK; }

}  // namespace

HRESULT osal_MutexCreate(osal_mutex_t* pThis)
{
    // The owner word does the error checks, so the POSIX mutex is of the
    // default kind, the cheapest to take.
    pthread_mutex_init(&pThis->mutex, nullptr);
    pThis->lockCount = 0;
    __atomic_store_n(&pThis->owner, uintptr_t(0), __ATOMIC_RELAXED);
    pThis->tag = OSAL_TAG_MUTEX;
    return S_OK;
}

HRESULT osal_MutexDestroy(osal_mutex_t* pThis)
{
    // The caller's own holds are given back first. A mutex another thread
    // holds stays as it is: destroying it would leave that thread's unlock
    // on a destroyed mutex. The POSIX destroy refuses a mutex taken since.
    if (held_by_caller(pThis))
        release_holds(pThis);
    HRESULT hr = E_FAIL;
    if (owner_of(pThis) == 0 && pthread_mutex_destroy(&pThis->mutex) == 0) {
        pThis->tag = 0;
        hr = S_OK;
    }
    return hr;
}

HRESULT osal_MutexLock(osal_mutex_t* pThis)
{
    if (held_by_caller(pThis) || taken(pthread_mutex_lock(&pThis->mutex)))
        return add_hold(pThis);
    OSAL_ASSERT(0, 452);
    return E_FAIL;
}

HRESULT osal_MutexTryLock(osal_mutex_t* pThis)
{
    if (held_by_caller(pThis) || taken(pthread_mutex_trylock(&pThis->mutex)))
        return add_hold(pThis);
    return E_FAIL;
}

HRESULT osal_MutexTimedLock(osal_mutex_t* pThis, uint32_t timeoutNs)
{
    if (held_by_caller(pThis))
        return add_hold(pThis);
    struct timeval now;
    board_gettimeofday(&now);
    struct timespec deadline = osal_TimedLockDeadline(now, timeoutNs);
    int rc = board_mutex_timedlock(&pThis->mutex, &deadline);
    if (taken(rc))
        return add_hold(pThis);
    if (rc == ETIMEDOUT) {
        printf("MutexTimedLock timeout\n");
        return S_FALSE;
    }
    return E_FAIL;
}

HRESULT osal_MutexLockAtPriority(osal_mutex_t* pThis, int32_t nice)
{
    if (held_by_caller(pThis))
        return add_hold(pThis);
    // On Linux the nice value of PRIO_PROCESS with a thread id is that thread's.
    id_t tid = id_t(syscall(SYS_gettid));
    errno = 0;
    int previous = getpriority(PRIO_PROCESS, tid);
    bool known = !(previous == -1 && errno != 0);
    setpriority(PRIO_PROCESS, tid, nice);
    int rc = pthread_mutex_lock(&pThis->mutex);
    if (known)
        setpriority(PRIO_PROCESS, tid, previous);
    if (taken(rc))
        return add_hold(pThis);
    OSAL_ASSERT(0, 452);
    return E_FAIL;
}

HRESULT osal_MutexUnlock(osal_mutex_t* pThis)
{
    // Another thread's holds are not the caller's to give back. A mutex
    // nobody holds goes below zero: the assertion.
    const uintptr_t owner = owner_of(pThis);
    if (owner != 0 && owner != self())
        return E_FAIL;
    pThis->lockCount--;
    OSAL_ASSERT(pThis->lockCount >= 0, 526);
    if (pThis->lockCount == 0)
        release_holds(pThis);
    return S_OK;
}

// ---- semaphores ------------------------------------------------------------------

// The wait rule of semaphores and events, with the object's mutex held:
// wait while `ready` is false and ms != 0. The deadline is fixed on the first
// pass, so wake-ups without the condition do not extend it; a timeout or an
// error ends the wait and the caller looks at the state once more. A destroy
// of the object ends the wait too (the caller then answers E_FAIL).
template <typename Ready>
static void wait_rule(pthread_cond_t* cond, pthread_mutex_t* mutex, waiters_t* waiters, int32_t milliseconds,
                      Ready ready)
{
    struct timespec deadline = {0, 0};  // not yet computed
    waiters_enter(waiters);
    while (waiters->closed == 0 && !ready() && milliseconds != 0) {
        if (posix_cond_wait(cond, mutex, milliseconds, &deadline) != 0)
            break;
    }
    waiters_leave(waiters, cond);
}

HRESULT osal_SemCreate(uint32_t maxCount, uint32_t initialCount, osal_sem_t* pThis)
{
    OSAL_ASSERT(maxCount > 0 && initialCount <= maxCount, 688);
    pthread_mutex_init(&pThis->mutex, nullptr);
    pthread_cond_init(&pThis->cond, nullptr);
    pThis->count = initialCount;
    pThis->max = maxCount;
    pThis->waiters = waiters_t{};
    pThis->tag = OSAL_TAG_SEM;
    return S_OK;
}

HRESULT osal_SemDestroy(osal_sem_t* pThis)
{
    waiters_destroy(&pThis->waiters, &pThis->cond, &pThis->mutex);
    pThis->tag = 0;
    return S_OK;
}

HRESULT osal_SemTake(osal_sem_t* pThis, int32_t milliseconds)
{
    pthread_mutex_lock(&pThis->mutex);
    wait_rule(&pThis->cond, &pThis->mutex, &pThis->waiters, milliseconds, [pThis] { return pThis->count != 0; });
    HRESULT hr = E_FAIL;
    if (pThis->waiters.closed == 0 && pThis->count > 0) {
        pThis->count--;
        hr = S_OK;
    }
    pthread_mutex_unlock(&pThis->mutex);
    return hr;
}

HRESULT osal_SemTryTake(osal_sem_t* pThis)
{
    pthread_mutex_lock(&pThis->mutex);
    HRESULT hr = E_FAIL;
    if (pThis->count > 0) {
        pThis->count--;
        hr = S_OK;
    }
    pthread_mutex_unlock(&pThis->mutex);
    return hr;
}

HRESULT osal_SemPeek(osal_sem_t* pThis)
{
    pthread_mutex_lock(&pThis->mutex);
    HRESULT hr = pThis->count > 0 ? S_OK : E_FAIL;
    pthread_mutex_unlock(&pThis->mutex);
    return hr;
}

HRESULT osal_SemGive(osal_sem_t* pThis)
{
    pthread_mutex_lock(&pThis->mutex);
    OSAL_ASSERT(pThis->count <= pThis->max, 707);
    HRESULT hr = E_FAIL;
    if (pThis->count < pThis->max) {
        pThis->count++;
        pthread_cond_signal(&pThis->cond);
        hr = S_OK;
    }
    pthread_mutex_unlock(&pThis->mutex);
    return hr;
}

HRESULT osal_SemSetCount(osal_sem_t* pThis, uint32_t count)
{
    pthread_mutex_lock(&pThis->mutex);
    pThis->count = count;
    OSAL_ASSERT(pThis->count <= pThis->max, 793);
    pthread_cond_broadcast(&pThis->cond);
    pthread_mutex_unlock(&pThis->mutex);
    return S_OK;
}

// ---- events ----------------------------------------------------------------------

HRESULT osal_EventCreate(osal_event_t* pThis)
{
    pThis->flag = 0;
    pthread_mutex_init(&pThis->mutex, nullptr);
    pthread_cond_init(&pThis->cond, nullptr);
    pThis->waiters = waiters_t{};
    pThis->tag = OSAL_TAG_EVENT;
    return S_OK;
}

HRESULT osal_EventDestroy(osal_event_t* pThis)
{
    waiters_destroy(&pThis->waiters, &pThis->cond, &pThis->mutex);
    pThis->tag = 0;
    return S_OK;
}

HRESULT osal_EventSet(osal_event_t* pThis)
{
    pthread_mutex_lock(&pThis->mutex);
    if (pThis->flag == 0) {
        pThis->flag = 1;
        pthread_cond_broadcast(&pThis->cond);
    }
    pthread_mutex_unlock(&pThis->mutex);
    return S_OK;
}

HRESULT osal_EventReset(osal_event_t* pThis)
{
    pthread_mutex_lock(&pThis->mutex);
    pThis->flag = 0;
    pthread_mutex_unlock(&pThis->mutex);
    return S_OK;
}

HRESULT osal_EventPoll(osal_event_t* pThis)
{
    pthread_mutex_lock(&pThis->mutex);
    HRESULT hr = pThis->flag ? S_OK : E_FAIL;
    pthread_mutex_unlock(&pThis->mutex);
    return hr;
}

HRESULT osal_EventWait(osal_event_t* pThis, int32_t milliseconds)
{
    pthread_mutex_lock(&pThis->mutex);
    wait_rule(&pThis->cond, &pThis->mutex, &pThis->waiters, milliseconds, [pThis] { return pThis->flag != 0; });
    HRESULT hr = pThis->waiters.closed == 0 && pThis->flag ? S_OK : E_FAIL;
    pthread_mutex_unlock(&pThis->mutex);
    return hr;
}

// ---- threads ---------------------------------------------------------------------

namespace {

void* osal_ThreadTrampoline(void* p)
{
    osal_thread_t* pThis = static_cast<osal_thread_t*>(p);
    pThis->routine(pThis->arg);
    osal_EventSet(&pThis->joinEvent);
    return nullptr;
}

}  // namespace

HRESULT osal_ThreadBegin(osal_thread_routine_t routine, void* arg, uint32_t /*reserved1*/,
                         uint32_t /*reserved2*/, osal_thread_t* pThis)
{
    pThis->tag = 0;
    pThis->routine = routine;
    pThis->arg = arg;
    osal_EventCreate(&pThis->joinEvent);
    if (pthread_create(&pThis->thread, nullptr, osal_ThreadTrampoline, pThis) != 0) {
        osal_EventDestroy(&pThis->joinEvent);
        return E_FAIL;
    }
    pThis->tag = OSAL_TAG_THREAD;
    return S_OK;
}

HRESULT osal_ThreadEnd(osal_thread_t* pThis, int32_t milliseconds)
{
    if (milliseconds >= 0 && osal_EventWait(&pThis->joinEvent, milliseconds) != S_OK)
        return E_FAIL;
    pthread_join(pThis->thread, nullptr);
    osal_EventDestroy(&pThis->joinEvent);
    pThis->tag = 0;
    return S_OK;
}

void osal_ThreadExit() { pthread_exit(nullptr); }

HRESULT osal_ThreadCancel(osal_thread_t* pThis)
{
    pthread_cancel(pThis->thread);
    return S_OK;
}

HRESULT osal_ThreadDetach(osal_thread_t* pThis)
{
    pthread_detach(pThis->thread);
    return S_OK;
}

// ---- sleep -----------------------------------------------------------------------

void osal_Sleep(int32_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    board_usleep(static_cast<unsigned long>(milliseconds) * 1000);
}

// ---- dynamic libraries -------------------------------------------------------------

void* osal_LibraryOpen(const char* path, int32_t lazy)
{
    return dlopen(path, RTLD_GLOBAL | (lazy != 0 ? RTLD_LAZY : RTLD_NOW));
}

void* osal_LibrarySymbol(void* handle, const char* name) { return dlsym(handle, name); }

HRESULT osal_LibraryClose(void* handle) { return dlclose(handle) == 0 ? S_OK : E_FAIL; }

// ---- polling timeouts ----------------------------------------------------------------

HRESULT osal_TimeoutInit(osal_timeout_t* pThis, int32_t timeoutMs, int32_t periodMs,
                         int32_t /*reserved*/)
{
    pThis->period = periodMs;
    pThis->deadline = static_cast<osal_deadline_t*>(malloc(sizeof(osal_deadline_t)));
    if (pThis->deadline == nullptr)
        return E_FAIL;
    if (timeoutMs == -1) {
        pThis->deadline->seconds = -1;
        pThis->deadline->nanoseconds = -1;
        return S_OK;
    }
    struct timespec now;
    board_clock_gettime(CLOCK_REALTIME, &now);
    int64_t sec = int64_t(now.tv_sec) + timeoutMs / 1000;
    int64_t nsec = int64_t(now.tv_nsec) + int64_t(timeoutMs % 1000) * 1000000;
    if (nsec >= kNsPerSec) {
        sec += 1;
        nsec -= kNsPerSec;
    } else if (nsec < 0) {  // a negative timeout other than -1: a past deadline
        sec -= 1;
        nsec += kNsPerSec;
    }
    pThis->deadline->seconds = int32_t(sec);
    pThis->deadline->nanoseconds = int32_t(nsec);
    return S_OK;
}

int osal_TimeoutExpired(osal_timeout_t* pThis)
{
    const osal_deadline_t* d = pThis->deadline;
    if (d == nullptr || (d->seconds == -1 && d->nanoseconds == -1))
        return 0;
    struct timespec now;
    board_clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec > d->seconds || (now.tv_sec == d->seconds && now.tv_nsec >= d->nanoseconds))
        return 1;
    return 0;
}

void osal_TimeoutWait(osal_timeout_t* pThis) { osal_Sleep(pThis->period); }

void osal_TimeoutFree(osal_timeout_t* pThis)
{
    free(pThis->deadline);
    pThis->deadline = nullptr;
}
