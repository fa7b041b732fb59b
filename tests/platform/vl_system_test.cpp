// Vl system services.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/vl_system.h"
#include "sim/board/board.h"
#include "tests/common/eventually.h"

namespace vl_system_test {

namespace {

// Checks the sleep, thread, mutex, semaphore and break calls, measuring timed waits on the board's
// virtual clock instead of host time. The fixture sets up that shared clock before each test.
// Where a give must wake a waiter, the test first sees the waiting thread blocked, so the give
// cannot come too early. Null pointers and a broken count are tried in death tests, and the breaks
// that do not return run in a forked child whose output comes back through a pipe.
sim::Clock& board_clock() { return sim::Board::get().clock(); }
int64_t board_now_ns() { return sim::to_ns(board_clock().realtime()); }

class VlSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_clock().set_virtual();
        board_clock().set_wait_slice_ms(50);
    }
    // The clock belongs to the shared board and outlives the test, so a slice changed by one test
    // would otherwise carry over.
    void TearDown() override { board_clock().set_wait_slice_ms(50); }
};

using VlSystemDeathTest = VlSystem;

TEST_F(VlSystem, SleepRunsOnTheBoardClock)
{
    int64_t before = board_now_ns();
    EXPECT_TRUE(Vl_Sleep(0));
    EXPECT_EQ(board_now_ns(), before);
    // 1500 ms must move the clock by exactly 1500000000 ns; an exact comparison works only because
    // the time is virtual.
    EXPECT_TRUE(Vl_Sleep(1500));
    EXPECT_EQ(board_now_ns() - before, 1500000000LL);
}

TEST_F(VlSystem, BusyDelay)
{
    EXPECT_TRUE(Vl_BusyDelay(0));
    EXPECT_TRUE(Vl_BusyDelay(10));
}

struct Entry {
    std::atomic<int> done{0};
    // Taken when the entry is constructed, so the entry must be created on the thread that will
    // later join.
    const pid_t owner = ThreadId();
};

// Ends once its owner sleeps in the join that waits for it.
void* thread_entry(void* p)
{
    Entry* e = static_cast<Entry*>(p);
    Eventually([e] { return ThreadBlocked(e->owner, SYS_futex); });
    // Stored only after the owner is seen blocked: a Vl_ThreadEnd that returned without joining
    // would find done still 0.
    e->done.store(1);
    return p;
}

TEST_F(VlSystem, ThreadEndReturnsAfterTheThreadEnded)
{
    Entry entry;
    std::atomic<int>& done = entry.done;
    VL_THREAD_HANDLE h = 0;
    ASSERT_TRUE(Vl_ThreadBegin(&h, thread_entry, &entry));
    EXPECT_NE(h, VL_THREAD_HANDLE(0));
    EXPECT_TRUE(Vl_ThreadEnd(&h));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(h, VL_THREAD_HANDLE(0));
}

TEST_F(VlSystemDeathTest, NullPointersAreAssertionFailures)
{
    // The call runs in a child process, so the abort does not end the test run. The text is a
    // regular expression, hence the escaped parentheses and stars.
    EXPECT_DEATH(Vl_ThreadEnd(nullptr),
                 "VlSystem:[0-9]+: bool Vl_ThreadEnd\\(VL_THREAD_HANDLE\\*\\): Assertion "
                 "`pHandle != 0' failed");
    EXPECT_DEATH(Vl_SemaphoreInit(nullptr, 0, 1),
                 "VlSystem:[0-9]+: bool Vl_SemaphoreInit\\(VL_SEMAPHORE\\*, UINT32, UINT32\\): "
                 "Assertion `pSem != __null' failed");
    EXPECT_DEATH(Vl_SemaphoreDeInit(nullptr),
                 "VlSystem:[0-9]+: bool Vl_SemaphoreDeInit\\(VL_SEMAPHORE\\*\\): Assertion `pSem "
                 "!= __null' failed");
    EXPECT_DEATH(Vl_SemaphoreWait(nullptr, 0),
                 "VlSystem:[0-9]+: bool Vl_SemaphoreWait\\(VL_SEMAPHORE\\*, UINT32\\): Assertion "
                 "`pSem != __null' failed");
    EXPECT_DEATH(Vl_SemaphoreGive(nullptr),
                 "VlSystem:[0-9]+: bool Vl_SemaphoreGive\\(VL_SEMAPHORE\\*\\): Assertion `pSem != "
                 "__null' failed");
}

TEST_F(VlSystemDeathTest, GiveAboveTheMaximumIsAnAssertionFailure)
{
    VL_SEMAPHORE s;
    Vl_SemaphoreInit(&s, 0, 1);
    // Written by hand because a give stops at the maximum; 2 against a maximum of 1 breaks the
    // asserted condition.
    s.count = 2;  // broken invariant
    EXPECT_DEATH(Vl_SemaphoreGive(&s),
                 "VlSystem:[0-9]+: bool Vl_SemaphoreGive\\(VL_SEMAPHORE\\*\\): Assertion "
                 "`pSem->count <= pSem->max' failed");
}

TEST_F(VlSystem, MutexHelpersAreErrorChecking)
{
    pthread_mutex_t m;
    EXPECT_EQ(Vl_MutexInit(&m), 0);
    EXPECT_EQ(Vl_MutexLock(&m), 0);
    // Locking again on the same thread must report the error; a plain mutex would hang here.
    EXPECT_EQ(Vl_MutexLock(&m), EDEADLK);
    EXPECT_EQ(Vl_MutexUnlock(&m), 0);
    EXPECT_EQ(Vl_MutexUnlock(&m), EPERM);
    EXPECT_EQ(Vl_MutexDeInit(&m), 0);
}

TEST_F(VlSystem, SemaphoreInitStoresCountAndMax)
{
    VL_SEMAPHORE s;
    EXPECT_TRUE(Vl_SemaphoreInit(&s, 1, 3));
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.max, 3u);
    EXPECT_EQ(pthread_mutex_lock(&s.mutex), 0);
    EXPECT_EQ(pthread_mutex_lock(&s.mutex), EDEADLK);  // error-checking kind
    // One unlock is enough, since the second lock failed, and the mutex must be free before it is
    // destroyed.
    pthread_mutex_unlock(&s.mutex);
    EXPECT_TRUE(Vl_SemaphoreDeInit(&s));
}

TEST_F(VlSystem, WaitWithZeroFailsEvenWithUnits)
{
    VL_SEMAPHORE s;
    Vl_SemaphoreInit(&s, 1, 1);
    // A timeout of 0 fails without touching the count, so it cannot serve as a try-wait; 1 ms is
    // enough to take the unit.
    EXPECT_FALSE(Vl_SemaphoreWait(&s, 0));
    EXPECT_EQ(s.count, 1u);
    EXPECT_TRUE(Vl_SemaphoreWait(&s, 1));
    EXPECT_EQ(s.count, 0u);
    Vl_SemaphoreDeInit(&s);
}

TEST_F(VlSystem, FiniteWaitOnEmptyTimesOutAfterItsTime)
{
    VL_SEMAPHORE s;
    Vl_SemaphoreInit(&s, 0, 1);
    int64_t before = board_now_ns();
    EXPECT_FALSE(Vl_SemaphoreWait(&s, 200));
    int64_t waited = board_now_ns() - before;
    // Allows 1 ms either side of the 200 ms asked for.
    EXPECT_GE(waited, 199000000);
    EXPECT_LE(waited, 201000000);
    Vl_SemaphoreDeInit(&s);
}

TEST_F(VlSystem, AGiveDuringAWaitEndsItAtOnce)
{
    // Longer than the 5000 ms wait below.
    board_clock().set_wait_slice_ms(10000);
    VL_SEMAPHORE s;
    Vl_SemaphoreInit(&s, 0, 1);
    // Needs no atomic: it is read only after the join, whereas tid is read while the thread runs.
    bool got = false;
    std::atomic<pid_t> tid{0};
    int64_t before = board_now_ns();
    std::thread t([&] {
        tid = ThreadId();
        got = Vl_SemaphoreWait(&s, 5000);
    });
    // Without this the give could come first, and the wait would take the unit without ever
    // sleeping.
    EXPECT_TRUE(EventuallyBlocked({&tid}));
    EXPECT_TRUE(Vl_SemaphoreGive(&s));
    t.join();
    EXPECT_TRUE(got);
    // Less than the full timeout has passed, so the give ended the wait.
    EXPECT_LT(board_now_ns() - before, 5000000000LL);
    EXPECT_EQ(s.count, 0u);
    Vl_SemaphoreDeInit(&s);
}

TEST_F(VlSystem, WaitDeadline)
{
    struct Case {
        time_t sec;
        suseconds_t usec;
        UINT32 ms;
        time_t want_sec;
        long want_nsec;
    };
    // In the first row 700 ms and the 500 ms left of 1500 make 1200 ms, so the seconds go 10 + 1 +
    // 1 = 12 with 200000000 ns over. In the last, 4294967294 ms is 4294967 s and 294 ms, and the
    // 250 us make that 294250000 ns; scaling such a value in 32 bits would wrap.
    const Case cases[] = {
        {10, 700000, 1500, 12, 200000000},  // the fractions add up to more than 1 s
        {10, 900000, 1500, 12, 400000000},
        {10, 0, 1000, 11, 0},
        {10, 999999, 1, 11, 999000},
        {10, 250, 0xFFFFFFFEu, 10 + 4294967, 294250000},
    };
    for (const Case& c : cases) {
        timeval now{c.sec, c.usec};
        timespec d = Vl_WaitDeadline(now, c.ms);
        EXPECT_EQ(d.tv_sec, c.want_sec) << c.usec << " + " << c.ms;
        EXPECT_EQ(d.tv_nsec, c.want_nsec) << c.usec << " + " << c.ms;
    }
}

TEST_F(VlSystem, WaitStartedLateInASecondStillWaitsTheFullTime)
{
    const time_t T = 1700000000;
    // Starting at .7 s makes the 1.5 s wait cross a second through the fractions: T + 0.7 + 1.5 is
    // T + 2.2.
    board_clock().set_virtual(timespec{T, 700000000});
    VL_SEMAPHORE s;
    Vl_SemaphoreInit(&s, 0, 1);
    EXPECT_FALSE(Vl_SemaphoreWait(&s, 1500));
    EXPECT_EQ(board_now_ns(), sim::to_ns(timespec{T + 2, 200000000}));
    Vl_SemaphoreDeInit(&s);
}

TEST_F(VlSystem, GiveAtTheMaximumDropsTheUnit)
{
    VL_SEMAPHORE s;
    Vl_SemaphoreInit(&s, 0, 1);
    EXPECT_TRUE(Vl_SemaphoreGive(&s));
    // The count already equals the maximum of 1, so the give reports failure and leaves it there.
    EXPECT_FALSE(Vl_SemaphoreGive(&s));
    EXPECT_EQ(s.count, 1u);
    Vl_SemaphoreDeInit(&s);
}

// The mended give: every successful give wakes a waiter, so two waiters on a
// semaphore of maximum 2 both wake after two gives in a row.
TEST_F(VlSystem, TwoWaitersAndTwoGivesBothWake)
{
    VL_SEMAPHORE s;
    Vl_SemaphoreInit(&s, 0, 2);
    std::atomic<int> woke{0};
    std::atomic<pid_t> ta{0}, tb{0};
    auto waiter = [&](std::atomic<pid_t>* tid) {
        *tid = ThreadId();
        if (Vl_SemaphoreWait(&s, VL_WAIT_FOREVER))
            ++woke;
    };
    std::thread a(waiter, &ta), b(waiter, &tb);
    EXPECT_TRUE(EventuallyBlocked({&ta, &tb}));  // both are blocked on the condition
    // The first give can raise the count to 1 before a waiter runs, so a give that signalled only
    // on leaving 0 would strand the second waiter.
    EXPECT_TRUE(Vl_SemaphoreGive(&s));
    EXPECT_TRUE(Vl_SemaphoreGive(&s));
    bool both = Eventually([&] { return woke == 2; });
    EXPECT_TRUE(both);
    // Both waits have no timeout, so the joins below would hang. A count of 2 lets either waiter
    // through, whichever is stuck.
    if (!both) {  // free the stuck waiter so that the test ends
        pthread_mutex_lock(&s.mutex);
        s.count = 2;
        pthread_cond_broadcast(&s.cond);
        pthread_mutex_unlock(&s.mutex);
    }
    a.join();
    b.join();
    // After the rescue the count was forced and says nothing about the gives.
    if (both) {
        EXPECT_EQ(s.count, 0u);
    }
    Vl_SemaphoreDeInit(&s);
}

TEST_F(VlSystem, BreakModeWord)
{
    EXPECT_EQ(Vl_GetBreakMode(), 0);
    EXPECT_TRUE(Vl_Break());  // no break
    Vl_SetBreakMode(7);
    EXPECT_EQ(Vl_GetBreakMode(), 7);
    EXPECT_TRUE(Vl_Break());
    // The mode outlasts the test, which itself expects to start from 0. break_output sets it only
    // in the child's copy.
    Vl_SetBreakMode(0);
}

// The processor time a child process has used, in milliseconds.
long cpu_ms(pid_t pid)
{
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    // An unreadable process counts as 0 ms, so a caller polling for a minimum goes on polling.
    if (f == nullptr)
        return 0;
    char text[1024];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    // After "pid (name) ": state and ten fields, then user and system time.
    const char* at = strrchr(text, ')');
    unsigned long user = 0, system = 0;
    // Skips the bracket and the space after it. Starred fields are not counted, so 2 means both
    // times were read.
    if (at == nullptr || sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return 0;
    // Converts clock ticks: at 100 ticks a second, 5 ticks are 50 ms.
    return long((user + system) * 1000 / static_cast<unsigned long>(sysconf(_SC_CLK_TCK)));
}

// Runs Vl_Break in a child with the given mode; returns what the child
// printed once `lines` lines arrived (the child is then killed).
std::string break_output(int mode, int lines, bool then_quiet = false)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    // Text still buffered at the fork would be copied into the child and could turn up in the
    // pipe.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        Vl_SetBreakMode(mode);
        Vl_Break();
        _exit(0);  // never reached
    }
    // While the parent held a write end, read would never report the end of the output if the
    // child died.
    close(fds[1]);
    std::string out;
    char buf[256];
    int seen = 0;
    while (seen < lines) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        // One read may bring more lines than asked for; the rest is dropped so that the result has
        // a fixed length.
        for (ssize_t i = 0; i < n && seen < lines; ++i) {
            out += buf[i];
            if (buf[i] == '\n')
                ++seen;
        }
    }
    if (then_quiet) {  // nothing more follows while the child spins 50 ms of its own time
        // Processor time, not elapsed time, shows that the child really ran on, even on a busy
        // host.
        EXPECT_TRUE(Eventually([pid] { return cpu_ms(pid) >= 50; }));
        // With no output waiting, a blocking read would hang on a child that is rightly silent.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, size_t(n));
    }
    // The child is still in its break: it never returns on its own.
    int status = 0;
    // With WNOHANG, 0 means that the child has not ended. Otherwise the marker added to the result
    // makes the comparison fail.
    bool still_running = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(fds[0]);
    return still_running ? out : out + "[child ended]";
}

TEST_F(VlSystem, SoftBreakPrintsForever)
{
    EXPECT_EQ(break_output(1, 3), "In soft break~\nIn soft break~\nIn soft break~\n");
}

TEST_F(VlSystem, HardBreakPrintsOnceAndSpins)
{
    // A second line printed during the spin would be appended to the result and break the match.
    EXPECT_EQ(break_output(2, 1, true), "In hard break~\n");
}

}  // namespace

}  // namespace vl_system_test
