// Thread class CThread.
#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string>

#include "platform/cthread.h"
#include "sim/board/board.h"
#include "tests/common/eventually.h"
#include "tests/common/console_capture.h"

namespace cthread_test {

namespace {

struct Body {
    CThread* self = nullptr;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    const pid_t owner = ThreadId();  // the test's thread, which ends the routine
};

// Polls the stop request, as the media classes' routines do; a stop request
// that never comes fails the test and ends the routine.
void polling_routine(void* p)
{
    Body* b = static_cast<Body*>(p);
    b->started++;
    EXPECT_TRUE(Eventually([b] { return b->self->IsStopRequested(); })) << "no stop request reached the routine";
    // The owner must wait for the end: it finds the routine going on until
    // it sleeps in its join.
    Eventually([b] { return ThreadBlocked(b->owner, SYS_futex); });
    b->finished++;
}

TEST(CThread, StartsIdle)
{
    Body b;
    CThread t(polling_routine, &b);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsStopRequested());
}

TEST(CThread, RunTwiceGivesTrueThenFalse)
{
    Body b;
    CThread t(polling_routine, &b);
    b.self = &t;
    ConsoleCapture console;
    EXPECT_TRUE(t.Run());
    EXPECT_FALSE(t.Run());
    std::string out = console.End();
    EXPECT_EQ(out, "CThread::Run: Thread has already been running\n");
    EXPECT_TRUE(t.IsRunning());
    t.Terminate(true);
    EXPECT_EQ(b.started, 1);
}

TEST(CThread, TerminateOnAnIdleObjectDoesNothing)
{
    Body b;
    CThread t(polling_routine, &b);
    t.Terminate(true);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsStopRequested());
    t.Terminate(false);
    EXPECT_FALSE(t.IsStopRequested());
}

TEST(CThread, TerminateWithoutThenWithWait)
{
    Body b;
    CThread t(polling_routine, &b);
    b.self = &t;
    ASSERT_TRUE(t.Run());
    EXPECT_TRUE(Eventually([&] { return b.started == 1; }));
    t.Terminate(false);
    EXPECT_TRUE(t.IsRunning());  // the running flag stays set
    EXPECT_TRUE(t.IsStopRequested());
    t.Terminate(true);
    EXPECT_EQ(b.finished, 1);  // joined: the routine has returned
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.IsStopRequested());  // until the next Run
}

TEST(CThread, RunAgainAfterTerminate)
{
    Body b;
    CThread t(polling_routine, &b);
    b.self = &t;
    ASSERT_TRUE(t.Run());
    t.Terminate(true);
    EXPECT_TRUE(t.IsStopRequested());
    ASSERT_TRUE(t.Run());
    EXPECT_FALSE(t.IsStopRequested());  // cleared by Run
    EXPECT_TRUE(t.IsRunning());
    t.Terminate(true);
    EXPECT_EQ(b.started, 2);
    EXPECT_EQ(b.finished, 2);
}

TEST(CThread, DestroyingARunningObjectWarnsAndJoins)
{
    Body b;
    auto* t = new CThread(polling_routine, &b);
    b.self = t;
    ASSERT_TRUE(t->Run());
    EXPECT_TRUE(Eventually([&] { return b.started == 1; }));
    std::string out = Printed([&] { delete t; });
    EXPECT_EQ(out,
              "CThread::~CThread: (WARNING) thread was not explicitly terminated, destructor "
              "will try ...\n");
    EXPECT_EQ(b.finished, 1);
}

TEST(CThread, DestroyingAnIdleObjectIsQuiet)
{
    Body b;
    ConsoleCapture console;
    {
        CThread t(polling_routine, &b);
        b.self = &t;
        ASSERT_TRUE(t.Run());
        t.Terminate(true);
    }
    EXPECT_EQ(console.End(), "");
}

void never_runs(void*) {}

// Makes every later thread creation with default attributes fail.
void break_thread_creation()
{
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 50);
    pthread_setattr_default_np(&huge);
}

TEST(CThreadDeathTest, FailedStartIsAnAssertionFailure)
{
    EXPECT_DEATH(
        {
            CThread t(never_runs, nullptr);
            break_thread_creation();
            t.Run();
        },
        "CThread:45: bool CThread::Run\\(\\): Assertion `0' failed");
}

}  // namespace

}  // namespace cthread_test
