// Vl system services.
#include "platform/vl_system.h"

#include <atomic>
#include <cstdio>

#include "platform/board.h"
#include "platform/board_assert.h"

// The module's assertions print the function signature in its declared form.
#define VL_ASSERT(expr, text, signature)                                  \
    do {                                                                  \
        if (!(expr))                                                      \
            __assert_fail((text), "VlSystem", __LINE__, (signature));     \
    } while (0)

namespace {

// Atomic because one thread may set the mode while another reads it in Vl_Break; relaxed ordering
// is enough, since no other data is published along with it.
std::atomic<int> g_breakMode{0};

}  // namespace

bool Vl_Sleep(UINT32 ms) { return board_usleep(static_cast<unsigned long>(ms) * 1000) == 0; }

// Counts iterations rather than time, so the delay depends on processor speed; n = 3 spins 30,000
// times and n = 0 returns at once.
bool Vl_BusyDelay(UINT32 n)
{
    for (UINT32 round = 0; round < n; ++round) {
        for (int i = 0; i < 10000; ++i)
            __asm__ __volatile__("" ::: "memory");  // an empty iteration that stays
    }
    return true;
}

bool Vl_ThreadBegin(VL_THREAD_HANDLE* pHandle, void* (*entry)(void*), void* arg)
{
    if (pHandle == nullptr)
        return false;
    return pthread_create(pHandle, nullptr, entry, arg) == 0;
}

bool Vl_ThreadEnd(VL_THREAD_HANDLE* pHandle)
{
    VL_ASSERT(pHandle != 0, "pHandle != 0", "bool Vl_ThreadEnd(VL_THREAD_HANDLE*)");
    // A handle of 0 skips the join, so ending the same handle twice does not join a thread that is
    // already gone, which POSIX leaves undefined.
    if (*pHandle != 0)
        pthread_join(*pHandle, nullptr);
    *pHandle = 0;
    return true;
}

int Vl_MutexInit(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With this kind, a thread that locks a mutex it already holds gets an error code instead of
    // deadlocking, and an unlock by a non-owner fails.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    int rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

int Vl_MutexLock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int Vl_MutexUnlock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }
int Vl_MutexDeInit(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }

// Converts a relative wait into the absolute time a timed condition wait needs. From 10 s 900,000
// us, a wait of 1250 ms first gives 11 s and 1,150,000,000 ns, which the carry turns into 12 s and
// 150,000,000 ns.
struct timespec Vl_WaitDeadline(const struct timeval& now, UINT32 ms)
{
    struct timespec d;
    d.tv_sec = now.tv_sec + time_t(ms / 1000);
    d.tv_nsec = long(now.tv_usec) * 1000 + long(ms % 1000) * 1000000;
    // One carry is enough: with tv_usec below 1,000,000, both parts of the sum are below one
    // second.
    if (d.tv_nsec >= 1000000000L) {
        d.tv_sec += 1;
        d.tv_nsec -= 1000000000L;
    }
    return d;
}

bool Vl_SemaphoreInit(VL_SEMAPHORE* pSem, UINT32 count, UINT32 max)
{
    VL_ASSERT(pSem != nullptr, "pSem != __null",
              "bool Vl_SemaphoreInit(VL_SEMAPHORE*, UINT32, UINT32)");
    Vl_MutexInit(&pSem->mutex);
    pthread_cond_init(&pSem->cond, nullptr);
    pSem->count = count;
    pSem->max = max;
    // Matters when a semaphore is initialised again: a non-zero `closed` left behind would make
    // its waits fail.
    pSem->waiters = waiters_t{};
    return true;
}

bool Vl_SemaphoreDeInit(VL_SEMAPHORE* pSem)
{
    VL_ASSERT(pSem != nullptr, "pSem != __null", "bool Vl_SemaphoreDeInit(VL_SEMAPHORE*)");
    waiters_destroy(&pSem->waiters, &pSem->cond, &pSem->mutex);
    return true;
}

bool Vl_SemaphoreWait(VL_SEMAPHORE* pSem, UINT32 ms)
{
    VL_ASSERT(pSem != nullptr, "pSem != __null", "bool Vl_SemaphoreWait(VL_SEMAPHORE*, UINT32)");
    if (ms == 0)
        return false;
    pthread_mutex_lock(&pSem->mutex);
    bool haveDeadline = false;
    struct timespec deadline = {};
    waiters_enter(&pSem->waiters);
    // Rechecked after each wake-up, because a wake-up can be spurious or another waiter may have
    // taken the unit first.
    while (pSem->count == 0 && pSem->waiters.closed == 0) {
        int rc;
        if (ms == VL_WAIT_FOREVER) {
            rc = pthread_cond_wait(&pSem->cond, &pSem->mutex);
        } else {
            if (!haveDeadline) {  // fixed on the first pass, kept after spurious wake-ups
                struct timeval now;
                board_gettimeofday(&now);
                deadline = Vl_WaitDeadline(now, ms);
                haveDeadline = true;
            }
            rc = board_cond_timedwait(&pSem->cond, &pSem->mutex, &deadline);
        }
        // A time-out only leaves the loop; the count is tested again below, so a unit given right
        // at the deadline is still taken.
        if (rc != 0)
            break;
    }
    waiters_leave(&pSem->waiters, &pSem->cond);
    bool taken = false;
    if (pSem->count > 0 && pSem->waiters.closed == 0) {
        pSem->count--;
        taken = true;
    }
    pthread_mutex_unlock(&pSem->mutex);
    // Answers from the local variable, since after the unlock a de-initialisation may destroy the
    // semaphore.
    return taken;
}

bool Vl_SemaphoreGive(VL_SEMAPHORE* pSem)
{
    VL_ASSERT(pSem != nullptr, "pSem != __null", "bool Vl_SemaphoreGive(VL_SEMAPHORE*)");
    pthread_mutex_lock(&pSem->mutex);
    VL_ASSERT(pSem->count <= pSem->max, "pSem->count <= pSem->max",
              "bool Vl_SemaphoreGive(VL_SEMAPHORE*)");
    bool given = false;
    // A full semaphore is a normal case. With max 1, two gives in a row leave count at 1 and the
    // second returns false, so such a semaphore tells that something happened, not how often.
    if (pSem->count < pSem->max) {
        pSem->count++;
        // Every successful give wakes one waiter (not only the step 0 -> 1):
        // with a maximum above 1 and several waiters, signalling only on the
        // first unit can leave a waiter blocked while units are available.
        pthread_cond_signal(&pSem->cond);
        given = true;
    }
    pthread_mutex_unlock(&pSem->mutex);
    return given;
}

bool Vl_SetBreakMode(int mode)
{
    g_breakMode.store(mode, std::memory_order_relaxed);
    return true;
}

int Vl_GetBreakMode() { return g_breakMode.load(std::memory_order_relaxed); }

bool Vl_Break()
{
    // The mode is read once per call, so setting it back to 0 later does not release a thread
    // already caught in either loop.
    switch (Vl_GetBreakMode()) {
    case 1:
        for (;;) {
            printf("In soft break~\n");
            fflush(stdout);
            Vl_Sleep(1000);
        }
    case 2:
        printf("In hard break~\n");
        fflush(stdout);
        for (;;)
            __asm__ __volatile__("" ::: "memory");
    default:
        return true;
    }
}
