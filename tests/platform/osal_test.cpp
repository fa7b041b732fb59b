// OSAL primitives and status words.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/board.h"
#include "platform/osal.h"
#include "platform/vl_system.h"
#include "sim/board/board.h"
#include "tests/common/eventually.h"
#include "tests/common/console_capture.h"

namespace osal_test {

namespace {

// Checks the OSAL's mutexes, semaphores, events, threads, sleep, library calls and polling
// timeouts, down to tag words, counts and assertion texts. Time is read from the simulated board
// clock, which the Osal fixture makes virtual before each of its tests, so a wait is judged by how
// far board time moved. Where a thread must already be waiting, it publishes its id in an atomic
// and the test acts once EventuallyBlocked has seen it. Plain results written by a helper thread
// are read after its join.
sim::Clock& board_clock() { return sim::Board::get().clock(); }

// Board wall time as one number, so that elapsed time is a plain subtraction.
int64_t board_now_ns() { return sim::to_ns(board_clock().realtime()); }

// Whether another thread's try-lock takes the mutex (given back at once).
bool another_thread_takes(osal_mutex_t* m)
{
    HRESULT hr = E_FAIL;
    // It has to be a different thread, because the owner's own try-lock succeeds again. The join
    // makes hr ready to read.
    std::thread([&] {
        hr = osal_MutexTryLock(m);
        if (hr == S_OK)
            osal_MutexUnlock(m);
    }).join();
    return hr == S_OK;
}

// Puts each test on the virtual clock with a wait slice of 50 ms. A test may change the slice;
// TearDown sets it back, as the clock outlives the test.
class Osal : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_clock().set_virtual();
        board_clock().set_wait_slice_ms(50);
    }
    void TearDown() override { board_clock().set_wait_slice_ms(50); }
};

using OsalDeathTest = Osal;

// ---- status words and layouts --------------------------------------------------

TEST(OsalStatus, Words)
{
    // All three words are nonzero, so a result has to be compared with S_OK and cannot be used as
    // a truth value.
    EXPECT_EQ(S_OK, 0x10000000u);
    EXPECT_EQ(S_FALSE, 0x10000001u);
    EXPECT_EQ(E_FAIL, 0x20010001u);
}

TEST(OsalStatus, ObjectsBeginWithTheirTag)
{
    // With the tag at offset 0 in all four, the first word tells the kind: 0x7abc0000 is a thread,
    // 1 more a mutex, 2 more an event and 3 more a semaphore.
    EXPECT_EQ(offsetof(osal_mutex_t, tag), 0u);
    EXPECT_EQ(offsetof(osal_event_t, tag), 0u);
    EXPECT_EQ(offsetof(osal_sem_t, tag), 0u);
    EXPECT_EQ(offsetof(osal_thread_t, tag), 0u);
    // Only the order of these fields is fixed, since the offsets follow the sizes of the pthread
    // types.
    EXPECT_LT(offsetof(osal_mutex_t, mutex), offsetof(osal_mutex_t, lockCount));
    EXPECT_LT(offsetof(osal_sem_t, count), offsetof(osal_sem_t, max));
    EXPECT_LT(offsetof(osal_sem_t, max), offsetof(osal_sem_t, mutex));
    EXPECT_LT(offsetof(osal_event_t, flag), offsetof(osal_event_t, mutex));
    EXPECT_LT(offsetof(osal_thread_t, thread), offsetof(osal_thread_t, joinEvent));
    EXPECT_EQ(sizeof(osal_deadline_t), 8u);
}

// ---- mutexes -------------------------------------------------------------------

TEST_F(Osal, MutexCreateAndDestroyWriteTheTag)
{
    osal_mutex_t m;
    // The fill shows that create writes the fields itself and does not lean on zeroed memory.
    memset(&m, 0x55, sizeof m);
    EXPECT_EQ(osal_MutexCreate(&m), S_OK);
    EXPECT_EQ(m.tag, 0x7abc0001u);
    EXPECT_EQ(m.lockCount, 0);
    EXPECT_EQ(osal_MutexDestroy(&m), S_OK);
    EXPECT_EQ(m.tag, 0u);
}

TEST_F(Osal, ZeroFilledMutexActsAsUnlocked)
{
    osal_mutex_t m;
    // No create is called: in glibc an all-zero pthread mutex is an unlocked one.
    memset(&m, 0, sizeof m);
    EXPECT_EQ(osal_MutexLock(&m), S_OK);
    EXPECT_EQ(m.lockCount, 1);
    EXPECT_FALSE(another_thread_takes(&m));
    EXPECT_EQ(osal_MutexUnlock(&m), S_OK);
    EXPECT_EQ(m.lockCount, 0);
    EXPECT_TRUE(another_thread_takes(&m));
}

TEST_F(Osal, MutexLockedThreeTimesNeedsThreeUnlocks)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(osal_MutexLock(&m), S_OK);
    EXPECT_EQ(m.lockCount, 3);

    // Depths of 3, 2 and 1 all keep other threads out; the mutex is free only when the count
    // reaches 0.
    EXPECT_FALSE(another_thread_takes(&m));
    osal_MutexUnlock(&m);
    EXPECT_FALSE(another_thread_takes(&m));
    osal_MutexUnlock(&m);
    EXPECT_FALSE(another_thread_takes(&m));
    osal_MutexUnlock(&m);
    EXPECT_EQ(m.lockCount, 0);
    EXPECT_TRUE(another_thread_takes(&m));
    osal_MutexDestroy(&m);
}

TEST_F(Osal, MutexTryLockCountsReentry)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    EXPECT_EQ(osal_MutexTryLock(&m), S_OK);
    EXPECT_EQ(osal_MutexTryLock(&m), S_OK);  // the owner again
    EXPECT_EQ(m.lockCount, 2);
    osal_MutexUnlock(&m);
    osal_MutexUnlock(&m);
    osal_MutexDestroy(&m);
}

TEST_F(Osal, MutexLockBlocksAnotherThreadUntilReleased)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    osal_MutexLock(&m);
    std::atomic<bool> got{false};
    std::atomic<pid_t> tid{0};
    std::thread t([&] {
        tid = ThreadId();
        osal_MutexLock(&m);
        got = true;
        osal_MutexUnlock(&m);
    });
    // Without this wait, got could be false merely because the thread had not reached the lock
    // yet.
    EXPECT_TRUE(EventuallyBlocked({&tid}));
    EXPECT_FALSE(got);
    osal_MutexUnlock(&m);
    t.join();
    EXPECT_TRUE(got);
    osal_MutexDestroy(&m);
}

TEST_F(OsalDeathTest, FourthUnlockIsAnAssertionFailure)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    for (int i = 0; i < 3; ++i)
        osal_MutexLock(&m);
    for (int i = 0; i < 3; ++i)
        osal_MutexUnlock(&m);
    // The count is back at 0, so this unlock would take it to -1. The statement dies in a child
    // process; the mutex here is unchanged and can still be destroyed.
    EXPECT_DEATH(osal_MutexUnlock(&m),
                 "Threads:526: .*osal_MutexUnlock.*: Assertion `pThis->lockCount >= 0' failed");
    osal_MutexDestroy(&m);
}

TEST_F(OsalDeathTest, UnexpectedLockErrorIsAnAssertionFailure)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    // A mutex kind that glibc does not know: the lock answers EINVAL.
    m.mutex.__data.__kind = 0x7f;
    // The plain lock treats an unexpected pthread error as fatal, while the timed lock answers
    // E_FAIL for the same bad kind.
    EXPECT_DEATH(osal_MutexLock(&m), "Threads:452: .*osal_MutexLock.*: Assertion `0' failed");
}

TEST_F(Osal, MutexDestroyUnlocksAHeldMutex)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    osal_MutexLock(&m);
    // POSIX leaves destroying a locked mutex undefined, so the destroy has to release the caller's
    // hold first.
    EXPECT_EQ(osal_MutexDestroy(&m), S_OK);
    EXPECT_EQ(m.tag, 0u);
}

// A mutex that nobody holds (last used by another thread) is destroyed
// without an unlock: under ThreadSanitizer an unlock by a thread that does
// not hold it is reported.
TEST_F(Osal, MutexDestroyOfAFreeMutexUnlocksNothing)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    std::thread([&] {
        osal_MutexLock(&m);
        osal_MutexLock(&m);
        osal_MutexUnlock(&m);
        osal_MutexUnlock(&m);
    }).join();
    EXPECT_EQ(osal_MutexDestroy(&m), S_OK);
    EXPECT_EQ(m.tag, 0u);
    // The record can be made a mutex again and works.
    osal_MutexCreate(&m);
    // This time the caller still holds the mutex at the destroy, so one record goes through both
    // cases.
    EXPECT_EQ(osal_MutexLock(&m), S_OK);
    EXPECT_EQ(osal_MutexDestroy(&m), S_OK);
}

// A thread that does not hold the mutex gives nothing back: the owner's
// count stays, and its own unlocks release the mutex.
TEST_F(Osal, MutexUnlockByAnotherThreadFailsAndLeavesTheOwnersCount)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    osal_MutexLock(&m);
    osal_MutexLock(&m);
    // Starts as the opposite of the expected word, so a call that never stored a result would fail
    // the check.
    HRESULT other = S_OK;
    std::thread([&] { other = osal_MutexUnlock(&m); }).join();
    EXPECT_EQ(other, E_FAIL);
    EXPECT_EQ(m.lockCount, 2);
    EXPECT_EQ(osal_MutexUnlock(&m), S_OK);
    EXPECT_EQ(osal_MutexUnlock(&m), S_OK);
    EXPECT_EQ(m.lockCount, 0);
    EXPECT_TRUE(another_thread_takes(&m));
    osal_MutexDestroy(&m);
}

// A mutex another thread holds is not destroyed: E_FAIL, the holder keeps
// it and releases it, and the destroy works afterwards.
TEST_F(Osal, MutexDestroyWhileAnotherThreadHoldsItFails)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    // The first event tells the test that the mutex is held, the second tells the holder to let
    // go, so the destroy falls between the two without relying on timing.
    osal_event_t locked, release;
    osal_EventCreate(&locked);
    osal_EventCreate(&release);
    HRESULT unlocked = E_FAIL;
    std::thread holder([&] {
        osal_MutexLock(&m);
        osal_EventSet(&locked);
        osal_EventWait(&release, -1);
        unlocked = osal_MutexUnlock(&m);
    });
    ASSERT_EQ(osal_EventWait(&locked, -1), S_OK);
    EXPECT_EQ(osal_MutexDestroy(&m), E_FAIL);
    // A refused destroy changes neither the tag nor the count, so the holder's later unlock works
    // as usual.
    EXPECT_EQ(m.tag, 0x7abc0001u);
    EXPECT_EQ(m.lockCount, 1);
    osal_EventSet(&release);
    holder.join();
    EXPECT_EQ(unlocked, S_OK);
    EXPECT_EQ(osal_MutexDestroy(&m), S_OK);
    EXPECT_EQ(m.tag, 0u);
    osal_EventDestroy(&locked);
    osal_EventDestroy(&release);
}

TEST_F(Osal, TimedLockDeadline)
{
    struct Case {
        time_t sec;
        suseconds_t usec;
        uint32_t timeout;
        time_t want_sec;
        long want_nsec;
    };
    // The timeout is in nanoseconds, and the present microseconds are first rounded up to whole
    // milliseconds: 400123 us becomes 401 ms, and 100,000,000 ns more gives 501,000,000. A sum of
    // a full second carries: 500 ms + 600,000,000 ns is 1,100,000,000, so second 101 with
    // 100,000,000 left. The timeouts here stay below one second, so one carry is enough.
    const Case cases[] = {
        {100, 0, 999999999, 100, 999999999},
        {100, 400123, 100000000, 100, 501000000},      // 400.123 ms rounds up to 401 ms
        {100, 500000, 600000000, 101, 100000000},      // one carry
        {100, 999500, 999999999, 101, 999999999},      // 1000 ms + 999,999,999 ns
        {100, 999000, 1000000, 101, 0},                // exactly one second
    };
    for (const Case& c : cases) {
        timeval now{c.sec, c.usec};
        // The present time is a parameter, so the arithmetic is tested without any clock.
        timespec d = osal_TimedLockDeadline(now, c.timeout);
        EXPECT_EQ(d.tv_sec, c.want_sec) << c.usec << " + " << c.timeout;
        EXPECT_EQ(d.tv_nsec, c.want_nsec) << c.usec << " + " << c.timeout;
    }
}

TEST_F(Osal, TimedLockTakesAFreeOrOwnedMutex)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    EXPECT_EQ(osal_MutexTimedLock(&m, 999999999), S_OK);
    EXPECT_EQ(osal_MutexTimedLock(&m, 999999999), S_OK);  // the owner again
    EXPECT_EQ(m.lockCount, 2);
    osal_MutexUnlock(&m);
    osal_MutexUnlock(&m);
    osal_MutexDestroy(&m);
}

TEST_F(Osal, TimedLockTimesOutWithTheMessage)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    // This thread keeps the mutex throughout, so the other thread's attempt can end only in a
    // timeout.
    osal_MutexLock(&m);
    HRESULT hr = S_OK;
    std::string out;
    std::thread([&] {
        out = Printed([&] { hr = osal_MutexTimedLock(&m, 999999999); });
    }).join();
    // A timeout has its own word here, S_FALSE, and prints a line. Semaphore and event waits
    // answer E_FAIL when their time runs out.
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(out, "MutexTimedLock timeout\n");
    EXPECT_EQ(m.lockCount, 1);
    osal_MutexUnlock(&m);
    osal_MutexDestroy(&m);
}

TEST_F(Osal, TimedLockOtherErrorIsAFailure)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    m.mutex.__data.__kind = 0x7f;  // a kind glibc does not know: EINVAL
    // The inner check is on the result; the outer one shows that only a timeout prints the
    // message.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(osal_MutexTimedLock(&m, 1000), E_FAIL); }), "");
    EXPECT_EQ(m.lockCount, 0);
}

TEST_F(Osal, LockAtPriorityCountsAndRestoresTheNiceValue)
{
    osal_mutex_t m;
    osal_MutexCreate(&m);
    // On Linux the nice value belongs to a thread, so a short-lived thread keeps any change that
    // cannot be undone away from the other tests.
    std::thread([&] {
        // getpriority takes a kernel thread id here and then answers for that one thread.
        id_t self = id_t(syscall(SYS_gettid));
        int before = getpriority(PRIO_PROCESS, self);
        EXPECT_EQ(osal_MutexLockAtPriority(&m, before), S_OK);
        EXPECT_EQ(m.lockCount, 1);
        EXPECT_EQ(osal_MutexLockAtPriority(&m, before + 1), S_OK);  // re-entry
        EXPECT_EQ(m.lockCount, 2);
        if (geteuid() == 0) {  // lowering the nice value back needs privilege
            EXPECT_EQ(getpriority(PRIO_PROCESS, self), before);
        }
        osal_MutexUnlock(&m);
        osal_MutexUnlock(&m);
    }).join();
    EXPECT_EQ(m.lockCount, 0);
    osal_MutexDestroy(&m);
}

// ---- the wait rule ----------------------------------------------------------------

TEST_F(Osal, WaitDeadline)
{
    struct Case {
        time_t sec;
        suseconds_t usec;
        int32_t ms;
        time_t want_sec;
        long want_nsec;
    };
    // The timeout is in milliseconds and the microseconds are kept exactly, with no rounding as in
    // the lock deadline. 900000 us + 1500 ms is 2,400,000 us, so second 50 becomes 52 with
    // 400,000,000 ns. 999999 us + 999 ms is 1,998,999 us, so 51 with 998,999,000 ns.
    const Case cases[] = {
        {50, 900000, 1500, 52, 400000000},  // a wait that carries past a second
        {50, 0, 1, 50, 1000000},
        {50, 0, 999, 50, 999000000},
        {50, 0, 1000, 51, 0},
        {50, 999999, 999, 51, 998999000},
        {50, 100, 10000, 60, 100000},
    };
    for (const Case& c : cases) {
        timeval now{c.sec, c.usec};
        timespec d = osal_WaitDeadline(now, c.ms);
        EXPECT_EQ(d.tv_sec, c.want_sec) << c.usec << " + " << c.ms;
        EXPECT_EQ(d.tv_nsec, c.want_nsec) << c.usec << " + " << c.ms;
    }
}

TEST_F(Osal, CondWaitFillsTheDeadlineFromTheBoardClock)
{
    const time_t T = 1700000000;
    board_clock().set_virtual(timespec{T, 900000000});
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    // Zero in both fields means not computed yet. The wait fills it in: T + 0.9 s + 1.5 s = T +
    // 2.4 s.
    timespec deadline{0, 0};
    pthread_mutex_lock(&mutex);
    EXPECT_EQ(posix_cond_wait(&cond, &mutex, 1500, &deadline), ETIMEDOUT);
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(deadline.tv_sec, T + 2);
    EXPECT_EQ(deadline.tv_nsec, 400000000);
    // The board clock ran to the deadline: the wait took the full 1,500 ms.
    EXPECT_EQ(board_now_ns(), sim::to_ns(timespec{T + 2, 400000000}));
}

TEST_F(Osal, CondWaitKeepsAComputedDeadline)
{
    const time_t T = 1700000000;
    board_clock().set_virtual(timespec{T, 0});
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    timespec deadline{T - 1, 5};  // already computed, and passed
    pthread_mutex_lock(&mutex);
    // The stored deadline wins over the 1500 ms. A loop can therefore wait again with the same
    // deadline after an early wake-up without starting its time anew.
    EXPECT_EQ(posix_cond_wait(&cond, &mutex, 1500, &deadline), ETIMEDOUT);
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(deadline.tv_sec, T - 1);
    EXPECT_EQ(deadline.tv_nsec, 5);
    // The clock has not moved; a fresh wait would have left it at T + 1.5 s.
    EXPECT_EQ(board_now_ns(), sim::to_ns(timespec{T, 0}));
}

TEST_F(OsalDeathTest, CondWaitWithZeroTimeIsAnAssertionFailure)
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    timespec deadline{0, 0};
    // A time of 0 is a caller's mistake here and not a poll. The semaphore and event waits do
    // accept 0 and then answer from the present state.
    EXPECT_DEATH(posix_cond_wait(&cond, &mutex, 0, &deadline),
                 "Threads:553: .*posix_cond_wait.*: Assertion `millisecondsTimeout != 0' failed");
}

// ---- semaphores -----------------------------------------------------------------

TEST_F(Osal, SemCreateAndDestroy)
{
    osal_sem_t s;
    // The maximum comes first and the starting count second.
    EXPECT_EQ(osal_SemCreate(3, 2, &s), S_OK);
    EXPECT_EQ(s.tag, 0x7abc0003u);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.max, 3u);
    EXPECT_EQ(osal_SemDestroy(&s), S_OK);
    EXPECT_EQ(s.tag, 0u);
}

TEST_F(OsalDeathTest, SemCreateChecksItsBounds)
{
    osal_sem_t s;
    // One assertion covers both rules: here the maximum is 0, below the starting count of 3
    // exceeds the maximum of 2.
    EXPECT_DEATH(osal_SemCreate(0, 0, &s),
                 "Threads:688: .*osal_SemCreate.*: Assertion `maxCount > 0 && initialCount <= "
                 "maxCount' failed");
    EXPECT_DEATH(osal_SemCreate(2, 3, &s), "Threads:688: .*Assertion `maxCount > 0");
}

TEST_F(Osal, SemTakeWithZeroOnEmptyFailsAtOnce)
{
    osal_sem_t s;
    osal_SemCreate(1, 0, &s);
    // Board time is compared as well, because a take with 0 must not let the virtual clock run.
    int64_t before = board_now_ns();
    EXPECT_EQ(osal_SemTake(&s, 0), E_FAIL);
    EXPECT_EQ(board_now_ns(), before);
    osal_SemGive(&s);
    EXPECT_EQ(osal_SemTake(&s, 0), S_OK);  // the present state decides
    EXPECT_EQ(s.count, 0u);
    osal_SemDestroy(&s);
}

TEST_F(Osal, SemTakeForeverBlocksUntilAGive)
{
    osal_sem_t s;
    osal_SemCreate(1, 0, &s);
    std::atomic<bool> done{false};
    std::atomic<pid_t> tid{0};
    HRESULT hr = E_FAIL;
    std::thread t([&] {
        tid = ThreadId();
        hr = osal_SemTake(&s, -1);
        done = true;
    });
    EXPECT_TRUE(EventuallyBlocked({&tid}));
    EXPECT_FALSE(done);
    EXPECT_EQ(osal_SemGive(&s), S_OK);
    t.join();
    EXPECT_EQ(hr, S_OK);
    // The give raised the count to 1 and the woken thread took that unit.
    EXPECT_EQ(s.count, 0u);
    osal_SemDestroy(&s);
}

TEST_F(Osal, SemTakeTimesOutAfterItsTime)
{
    osal_sem_t s;
    osal_SemCreate(1, 0, &s);
    int64_t before = board_now_ns();
    // Nobody gives a unit, so the take has to use up its 250 ms of board time; the bounds below
    // allow 1 ms either way.
    EXPECT_EQ(osal_SemTake(&s, 250), E_FAIL);
    int64_t waited = board_now_ns() - before;
    EXPECT_GE(waited, 249000000);  // the wall clock is read in microseconds
    EXPECT_LE(waited, 251000000);
    osal_SemDestroy(&s);
}

TEST_F(Osal, SemTakeReturnsWhenAUnitArrivesDuringATimedWait)
{
    // With a slice longer than the 5000 ms wait, the virtual time does not run out before the unit
    // is given.
    board_clock().set_wait_slice_ms(10000);
    osal_sem_t s;
    osal_SemCreate(1, 0, &s);
    HRESULT hr = E_FAIL;
    std::atomic<pid_t> tid{0};
    int64_t before = board_now_ns();
    std::thread t([&] {
        tid = ThreadId();
        hr = osal_SemTake(&s, 5000);
    });
    EXPECT_TRUE(EventuallyBlocked({&tid}));
    osal_SemGive(&s);
    t.join();
    EXPECT_EQ(hr, S_OK);
    // Less than the full 5 s of board time passed, so the unit ended the wait and not the
    // deadline.
    EXPECT_LT(board_now_ns() - before, 5000000000LL);
    osal_SemDestroy(&s);
}

TEST_F(Osal, TwoWaitersAndTwoGivesBothGetAUnit)
{
    osal_sem_t s;
    osal_SemCreate(2, 0, &s);
    std::atomic<int> woke{0};
    std::atomic<pid_t> ta{0}, tb{0};
    auto waiter = [&](std::atomic<pid_t>* tid) {
        *tid = ThreadId();
        if (osal_SemTake(&s, -1) == S_OK)
            ++woke;
    };
    std::thread a(waiter, &ta), b(waiter, &tb);
    EXPECT_TRUE(EventuallyBlocked({&ta, &tb}));
    // The second give may come before the first woken thread has run. A give that signalled only
    // when the count left 0 would then strand one waiter.
    EXPECT_EQ(osal_SemGive(&s), S_OK);
    EXPECT_EQ(osal_SemGive(&s), S_OK);
    // A bounded check comes before the joins, which would hang for ever on a waiter that was not
    // woken.
    bool both = Eventually([&] { return woke == 2; });
    EXPECT_TRUE(both);
    if (!both) {  // free a stuck waiter so that the test ends
        osal_SemSetCount(&s, 2);
    }
    a.join();
    b.join();
    // After the rescue above the count no longer says anything about the gives.
    if (both) {
        EXPECT_EQ(s.count, 0u);
    }
    osal_SemDestroy(&s);
}

TEST_F(Osal, SemGiveAtTheMaximumFails)
{
    osal_sem_t s;
    osal_SemCreate(2, 1, &s);
    EXPECT_EQ(osal_SemGive(&s), S_OK);
    EXPECT_EQ(s.count, 2u);
    // A full semaphore is an ordinary failure that leaves the count as it was.
    EXPECT_EQ(osal_SemGive(&s), E_FAIL);
    EXPECT_EQ(s.count, 2u);
    osal_SemDestroy(&s);
}

TEST_F(OsalDeathTest, SemGiveAboveTheMaximumIsAnAssertionFailure)
{
    osal_sem_t s;
    osal_SemCreate(2, 1, &s);
    s.count = 3;  // broken invariant
    // A count already past the maximum means damaged state, so it stops the program where a full
    // semaphore only returns E_FAIL.
    EXPECT_DEATH(osal_SemGive(&s),
                 "Threads:707: .*osal_SemGive.*: Assertion `pThis->count <= pThis->max' failed");
}

TEST_F(Osal, SemTryTakeAndPeek)
{
    osal_sem_t s;
    osal_SemCreate(2, 1, &s);
    EXPECT_EQ(osal_SemPeek(&s), S_OK);
    EXPECT_EQ(s.count, 1u);  // peek takes nothing
    EXPECT_EQ(osal_SemTryTake(&s), S_OK);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(osal_SemTryTake(&s), E_FAIL);
    EXPECT_EQ(osal_SemPeek(&s), E_FAIL);
    EXPECT_EQ(s.count, 0u);
    osal_SemDestroy(&s);
}

TEST_F(Osal, SemSetCountWakesAllWaiters)
{
    osal_sem_t s;
    osal_SemCreate(5, 0, &s);
    std::atomic<int> woke{0};
    std::atomic<pid_t> ta{0}, tb{0}, tc{0};
    auto waiter = [&](std::atomic<pid_t>* tid) {
        *tid = ThreadId();
        if (osal_SemTake(&s, -1) == S_OK)
            ++woke;
    };
    std::thread a(waiter, &ta), b(waiter, &tb), c(waiter, &tc);
    EXPECT_TRUE(EventuallyBlocked({&ta, &tb, &tc}));
    // One call supplies units for all three and has to wake them all; waking a single thread would
    // leave two asleep and the joins stuck.
    EXPECT_EQ(osal_SemSetCount(&s, 3), S_OK);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(woke, 3);
    EXPECT_EQ(s.count, 0u);
    osal_SemDestroy(&s);
}

TEST_F(OsalDeathTest, SemSetCountAboveTheMaximumIsAnAssertionFailure)
{
    osal_sem_t s;
    osal_SemCreate(2, 0, &s);
    // The assertion names the count field and not the argument: 3 against a maximum of 2.
    EXPECT_DEATH(osal_SemSetCount(&s, 3),
                 "Threads:793: .*osal_SemSetCount.*: Assertion `pThis->count <= pThis->max' "
                 "failed");
}

// ---- events -----------------------------------------------------------------------

TEST_F(Osal, EventCreateAndDestroy)
{
    osal_event_t e;
    EXPECT_EQ(osal_EventCreate(&e), S_OK);
    EXPECT_EQ(e.tag, 0x7abc0002u);
    EXPECT_EQ(e.flag, 0);
    EXPECT_EQ(osal_EventPoll(&e), E_FAIL);
    EXPECT_EQ(osal_EventDestroy(&e), S_OK);
    EXPECT_EQ(e.tag, 0u);
}

TEST_F(Osal, SetEventStaysSetUntilReset)
{
    osal_event_t e;
    osal_EventCreate(&e);
    EXPECT_EQ(osal_EventSet(&e), S_OK);
    EXPECT_EQ(osal_EventSet(&e), S_OK);  // setting a set event does nothing
    int64_t before = board_now_ns();
    // Waiting does not use up the event, unlike a semaphore's unit, so the timed and the unlimited
    // wait both succeed after one set.
    EXPECT_EQ(osal_EventWait(&e, 1000), S_OK);
    EXPECT_EQ(osal_EventWait(&e, -1), S_OK);
    EXPECT_EQ(board_now_ns(), before);  // at once
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(osal_EventPoll(&e), S_OK);
    EXPECT_EQ(osal_EventReset(&e), S_OK);
    EXPECT_EQ(osal_EventWait(&e, 0), E_FAIL);
    EXPECT_EQ(osal_EventPoll(&e), E_FAIL);
    osal_EventDestroy(&e);
}

TEST_F(Osal, EventWaitTimesOut)
{
    osal_event_t e;
    osal_EventCreate(&e);
    int64_t before = board_now_ns();
    EXPECT_EQ(osal_EventWait(&e, 100), E_FAIL);
    // Only a lower bound is checked, 1 ms under the 100 ms asked for.
    EXPECT_GE(board_now_ns() - before, 99000000);
    osal_EventDestroy(&e);
}

TEST_F(Osal, EventSetWakesEveryWaiter)
{
    osal_event_t e;
    osal_EventCreate(&e);
    std::atomic<int> woke{0};
    std::atomic<pid_t> ta{0}, tb{0};
    auto waiter = [&](std::atomic<pid_t>* tid) {
        *tid = ThreadId();
        if (osal_EventWait(&e, -1) == S_OK)
            ++woke;
    };
    std::thread a(waiter, &ta), b(waiter, &tb);
    EXPECT_TRUE(EventuallyBlocked({&ta, &tb}));
    EXPECT_EQ(woke, 0);
    // A single set has to free both threads, as no second one follows.
    osal_EventSet(&e);
    a.join();
    b.join();
    EXPECT_EQ(woke, 2);
    EXPECT_EQ(e.flag, 1);  // the waits do not change the flag
    osal_EventDestroy(&e);
}

// ---- destroy under a waiter ---------------------------------------------------------

// A semaphore or an event (and the Vl layer's semaphore) destroyed while a
// thread waits on it: the destroy wakes the waiter, which fails, and returns
// once it has left. Both a wait without limit and a timed one, whose board
// time must not run out.
struct SemObject {
    // The semaphore starts empty, so Wait blocks until a Free, the destroy or its timeout. The
    // three wrappers share the same method names so that one test body serves them all.
    osal_sem_t o;
    void Create() { osal_SemCreate(1, 0, &o); }
    bool Wait(int32_t ms) { return osal_SemTake(&o, ms) == S_OK; }
    bool Destroy() { return osal_SemDestroy(&o) == S_OK && o.tag == 0; }
    void Free() { osal_SemGive(&o); }
};
// An event starts unset and so blocks like an empty semaphore; Free sets it.
struct EventObject {
    osal_event_t o;
    void Create() { osal_EventCreate(&o); }
    bool Wait(int32_t ms) { return osal_EventWait(&o, ms) == S_OK; }
    bool Destroy() { return osal_EventDestroy(&o) == S_OK && o.tag == 0; }
    void Free() { osal_EventSet(&o); }
};
struct VlSemObject {
    VL_SEMAPHORE o;
    // The starting count comes before the maximum here, the reverse of osal_SemCreate.
    void Create() { Vl_SemaphoreInit(&o, 0, 1); }
    // This call takes an unsigned time, so the negative value that means no limit is turned into
    // its own constant before the cast.
    bool Wait(int32_t ms) { return Vl_SemaphoreWait(&o, ms < 0 ? VL_WAIT_FOREVER : UINT32(ms)); }
    bool Destroy() { return Vl_SemaphoreDeInit(&o); }
    void Free() { Vl_SemaphoreGive(&o); }
};

// Deriving from Osal gives each instantiation the same clock setup and the same reset of the wait
// slice.
template <class Object>
class OsalDestroyUnderAWaiter : public Osal {};
using WaitedObjects = ::testing::Types<SemObject, EventObject, VlSemObject>;
TYPED_TEST_SUITE(OsalDestroyUnderAWaiter, WaitedObjects);

TYPED_TEST(OsalDestroyUnderAWaiter, WakesTheWaiterWhichFails)
{
    board_clock().set_wait_slice_ms(10000);  // a timed wait lasts its time
    for (const int32_t ms : {-1, 5000}) {
        // Names the wait time in a failure message, since both rounds run the same checks.
        SCOPED_TRACE(ms);
        TypeParam object;
        object.Create();
        std::atomic<pid_t> tid{0};
        std::atomic<bool> waited{false}, destroyed{false};
        // Both start as the opposite of what is expected, so a thread that stored nothing would
        // fail the checks.
        bool got = true, gone = false;
        const int64_t before = board_now_ns();
        std::thread waiter([&] {
            tid = ThreadId();
            got = object.Wait(ms);
            waited = true;
        });
        ASSERT_TRUE(EventuallyBlocked({&tid}));
        // The destroy returns only once the waiter has left, so it runs in its own thread; if it
        // hung, the test could still notice and free the waiter.
        std::thread destroyer([&] {
            gone = object.Destroy();
            destroyed = true;
        });
        const bool ended = Eventually([&] { return waited && destroyed; });
        if (!ended)
            object.Free();  // frees a waiter the destroy did not wake, so that the test ends
        waiter.join();
        destroyer.join();
        EXPECT_TRUE(ended);
        EXPECT_FALSE(got);
        EXPECT_TRUE(gone);
        EXPECT_LT(board_now_ns() - before, 5000000000LL);  // woken, not timed out
    }
}

// ---- threads ----------------------------------------------------------------------

struct Gate {
    // The routine waits on this event, so the test decides when the thread may finish.
    osal_event_t release;
    std::atomic<int> ran{0};
    std::atomic<pid_t> tid{0};  // the routine's thread
    Gate() { osal_EventCreate(&release); }
    // The thread uses this event, so it has to be over before the Gate goes out of scope.
    ~Gate() { osal_EventDestroy(&release); }
};

// The id is published before the wait and ran is raised after it, so ran == 1 means that the gate
// has been passed.
void gated_routine(void* p)
{
    Gate* g = static_cast<Gate*>(p);
    g->tid = ThreadId();
    osal_EventWait(&g->release, -1);
    g->ran++;
}

TEST_F(Osal, ThreadEndWithZeroOnARunningThreadFails)
{
    Gate g;
    osal_thread_t t;
    ASSERT_EQ(osal_ThreadBegin(gated_routine, &g, 0, 0, &t), S_OK);
    EXPECT_EQ(t.tag, 0x7abc0000u);
    EXPECT_EQ(t.arg, &g);
    // The gate is still closed, so the routine cannot have returned. A failed end leaves the
    // thread running and may be repeated, first without waiting and then for 100 ms.
    EXPECT_EQ(osal_ThreadEnd(&t, 0), E_FAIL);
    EXPECT_EQ(osal_ThreadEnd(&t, 100), E_FAIL);
    EXPECT_EQ(t.tag, 0x7abc0000u);  // the handle is left untouched
    osal_EventSet(&g.release);
    // Without a limit the end waits for the thread, and only this success clears the tag.
    EXPECT_EQ(osal_ThreadEnd(&t, -1), S_OK);
    EXPECT_EQ(t.tag, 0u);
    EXPECT_EQ(g.ran, 1);
}

TEST_F(Osal, ThreadEndWithATimeoutAfterTheRoutineReturned)
{
    Gate g;
    osal_EventSet(&g.release);
    osal_thread_t t;
    ASSERT_EQ(osal_ThreadBegin(gated_routine, &g, 0, 0, &t), S_OK);
    // The count alone is not enough: ran goes up before the routine returns, and the join event is
    // set later still. Once the thread is gone, an end with 0 cannot come too early.
    EXPECT_TRUE(Eventually([&] { return g.ran == 1 && !ThreadLives(g.tid); }));
    EXPECT_EQ(osal_ThreadEnd(&t, 0), S_OK);  // the join event is set
    EXPECT_EQ(t.tag, 0u);
}

// Leaves through osal_ThreadExit and never returns, so what would follow the routine's return,
// setting the join event, does not happen.
void exiting_routine(void* p)
{
    static_cast<Gate*>(p)->tid = ThreadId();
    static_cast<Gate*>(p)->ran++;
    osal_ThreadExit();
}

TEST_F(Osal, ThreadExitNeverSetsTheJoinEvent)
{
    Gate g;
    osal_thread_t t;
    ASSERT_EQ(osal_ThreadBegin(exiting_routine, &g, 0, 0, &t), S_OK);
    // The thread is gone, and with it the chance to set the event.
    EXPECT_TRUE(Eventually([&] { return g.ran == 1 && !ThreadLives(g.tid); }));
    // A timed end goes by the join event and so fails even though the thread has ended; the
    // unlimited end below joins the thread itself.
    EXPECT_EQ(osal_ThreadEnd(&t, 0), E_FAIL);
    EXPECT_EQ(osal_ThreadEnd(&t, -1), S_OK);  // joins at once
    EXPECT_EQ(t.tag, 0u);
}

// Has no way out of its loop, so only a cancel ends the thread; ran shows that it has started.
void pausing_routine(void* p)
{
    static_cast<Gate*>(p)->ran++;
    for (;;)
        pause();  // a cancellation point
}

TEST_F(Osal, ThreadCancel)
{
    Gate g;
    osal_thread_t t;
    ASSERT_EQ(osal_ThreadBegin(pausing_routine, &g, 0, 0, &t), S_OK);
    EXPECT_TRUE(Eventually([&] { return g.ran == 1; }));
    EXPECT_EQ(osal_ThreadCancel(&t), S_OK);
    // A cancel is only a request and frees nothing; the thread still has to be joined, which the
    // unlimited end does.
    EXPECT_EQ(osal_ThreadEnd(&t, -1), S_OK);
}

// Its only effect is the counter, so a count of 0 proves that the routine was never entered.
void counting_routine(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }

TEST_F(Osal, ThreadDetach)
{
    // Static: a detached thread may still touch them after the test.
    static Gate g;
    static osal_thread_t t;
    // Static objects keep their values when the test is repeated in one process, so the results of
    // the last run are cleared before the thread starts.
    g.ran = 0;
    g.tid = 0;
    osal_EventSet(&g.release);
    ASSERT_EQ(osal_ThreadBegin(gated_routine, &g, 0, 0, &t), S_OK);
    // A detached thread can no longer be joined, so its end is watched through the counter and its
    // id.
    EXPECT_EQ(osal_ThreadDetach(&t), S_OK);
    // It has ended before the next test reuses the objects.
    EXPECT_TRUE(Eventually([&] { return g.ran == 1 && !ThreadLives(g.tid); }));
}

TEST_F(Osal, ThreadBeginFailureLeavesNothingBehind)
{
    // A default stack larger than the address space: thread creation fails.
    pthread_attr_t saved, huge;
    // The default attributes hold for every thread the process makes afterwards without its own,
    // so they are saved first and put back right after the call, ahead of the checks.
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_init(&huge);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 50), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

    std::atomic<int> ran{0};
    osal_thread_t t;
    // A nonzero fill, so the zero tags checked below must have been written by the failed call.
    memset(&t, 0x5a, sizeof t);
    HRESULT hr = osal_ThreadBegin(counting_routine, &ran, 0, 0, &t);

    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(t.tag, 0u);
    EXPECT_EQ(t.joinEvent.tag, 0u);  // the join event was destroyed
    EXPECT_EQ(ran, 0);
}

// ---- sleep ------------------------------------------------------------------------

TEST_F(Osal, SleepRunsOnTheBoardClock)
{
    int64_t before = board_now_ns();
    osal_Sleep(5000);
    // Sleeping moves the virtual clock by exactly the time asked for, so equality can be tested; a
    // sleep of 0 leaves it alone.
    EXPECT_EQ(board_now_ns() - before, 5000000000LL);
    osal_Sleep(0);
    EXPECT_EQ(board_now_ns() - before, 5000000000LL);
}

// ---- dynamic libraries --------------------------------------------------------------

TEST_F(Osal, LibraryOpenSymbolClose)
{
    // Both binding modes must give a working handle.
    for (int lazy : {0, 1}) {
        void* h = osal_LibraryOpen("libm.so.6", lazy);
        ASSERT_NE(h, nullptr);
        auto fn = reinterpret_cast<double (*)(double)>(osal_LibrarySymbol(h, "cos"));
        ASSERT_NE(fn, nullptr);
        EXPECT_DOUBLE_EQ(fn(0.0), 1.0);
        // A missing symbol gives null and leaves the handle usable, so it can still be closed.
        EXPECT_EQ(osal_LibrarySymbol(h, "no_such_symbol_here"), nullptr);
        EXPECT_EQ(osal_LibraryClose(h), S_OK);
    }
    EXPECT_EQ(osal_LibraryOpen("/no/such/library.so", 1), nullptr);
}

// ---- polling timeouts ------------------------------------------------------------------

TEST_F(Osal, TimeoutWithoutDeadlineNeverExpires)
{
    osal_timeout_t to;
    ASSERT_EQ(osal_TimeoutInit(&to, -1, 10), S_OK);
    ASSERT_NE(to.deadline, nullptr);
    // No limit is stored as -1 in both fields of a real deadline record; the pointer is not left
    // null, and the record has to be freed like any other.
    EXPECT_EQ(to.deadline->seconds, -1);
    EXPECT_EQ(to.deadline->nanoseconds, -1);
    EXPECT_EQ(osal_TimeoutExpired(&to), 0);
    // A million seconds, more than eleven days, so an ordinary deadline would long have passed.
    board_clock().advance_ns(1000000ull * 1000000000ull);
    EXPECT_EQ(osal_TimeoutExpired(&to), 0);
    osal_TimeoutFree(&to);
}

TEST_F(Osal, TimeoutOfZeroIsExpiredAtTheFirstTest)
{
    osal_timeout_t to;
    ASSERT_EQ(osal_TimeoutInit(&to, 0, 10, 0), S_OK);
    // The deadline equals the present time, and reaching it already counts as expired.
    EXPECT_EQ(osal_TimeoutExpired(&to), 1);
    osal_TimeoutFree(&to);
}

TEST_F(Osal, TimeoutDeadlineIsNormalised)
{
    board_clock().set_virtual(timespec{1700000000, 800000000});
    osal_timeout_t to;
    ASSERT_EQ(osal_TimeoutInit(&to, 1300, 10), S_OK);
    EXPECT_EQ(to.period, 10);
    // 0.8 s + 1300 ms is 2.1 s, so the whole seconds carry over and 100,000,000 ns remain.
    EXPECT_EQ(to.deadline->seconds, 1700000002);
    EXPECT_EQ(to.deadline->nanoseconds, 100000000);
    // One nanosecond before the deadline.
    board_clock().set_virtual(timespec{1700000002, 99999999});
    EXPECT_EQ(osal_TimeoutExpired(&to), 0);
    board_clock().set_virtual(timespec{1700000002, 100000000});
    EXPECT_EQ(osal_TimeoutExpired(&to), 1);  // equal seconds, nanoseconds not smaller
    // The nanoseconds are now smaller than the deadline's, but the later second decides.
    board_clock().set_virtual(timespec{1700000003, 0});
    EXPECT_EQ(osal_TimeoutExpired(&to), 1);
    osal_TimeoutFree(&to);
}

TEST_F(Osal, PollingLoop)
{
    osal_timeout_t to;
    ASSERT_EQ(osal_TimeoutInit(&to, 250, 10), S_OK);
    int64_t before = board_now_ns();
    int polls = 0;
    // The condition is tested before the first wait, so it gets one look even when the timeout is
    // 0.
    do {
        ++polls;  // test the awaited condition (never true here)
        osal_TimeoutWait(&to);
    } while (osal_TimeoutExpired(&to) == 0);
    osal_TimeoutFree(&to);
    // Each wait moves the board clock by the period of 10 ms. After the 25th it stands exactly at
    // 250 ms, which counts as expired, so there is no 26th poll.
    EXPECT_EQ(polls, 25);
    EXPECT_EQ(board_now_ns() - before, 250000000);
    // The free also clears the pointer, so the record cannot be reached through it afterwards.
    EXPECT_EQ(to.deadline, nullptr);
}

}  // namespace

}  // namespace osal_test
