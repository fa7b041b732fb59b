// The simulated board's own behaviour, on which every other test relies.
#include <ctime>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <thread>

#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/pli.h"
#include "tests/common/board_fixture.h"

namespace sim_board_test {

using sim::RegAccess;
using sim::RegFault;

// Drives the simulated board through the same register, clock, wait and file calls that board code
// uses, then checks the result from the other side with the register model's peek and write log,
// the UART's captured output or the clock. The tests share the one board object, reached through
// board(), so hooks, scripts, faults and clock settings act on calls made anywhere in the process.
// Time is virtual: sleeps and timed waits move the board clock, and the expected values are worked
// out from those moves.
class SimBoardTest : public BoardTest {};

TEST_F(SimBoardTest, RegisterHooksFaultsAndLog)
{
    // The write hook gets the stored and the written value and returns what to store; the read
    // hook changes only what the reader sees. Writing 1 and then 4 stores 5, which peek shows as
    // it is, while a read returns it with bit 31 flipped.
    const uint32_t A = 0xb8060010;
    regs().on_write(A, [](uint32_t, uint32_t old, uint32_t v) { return old | v; });  // sticky bits
    regs().on_read(A, [](uint32_t, uint32_t stored) { return stored ^ 0x80000000; });
    IoReg_Write32(A, 0x1);
    IoReg_Write32(A, 0x4);
    EXPECT_EQ(regs().peek(A), 0x5u);
    EXPECT_EQ(IoReg_Read32(A), 0x80000005u);

    // The last field is how often the fault applies. A faulted read returns 0x42 itself, without
    // the read hook's flipped bit, and an ignored write leaves the stored 5 alone although the
    // hook would have added bit 8.
    regs().inject({RegFault::ReadValue, A, 0x42, 1});
    regs().inject({RegFault::WriteIgnored, A, 0, 1});
    EXPECT_EQ(IoReg_Read32(A), 0x42u);
    EXPECT_EQ(IoReg_Read32(A), 0x80000005u);  // the fault applied once
    IoReg_Write32(A, 0x100);
    EXPECT_EQ(regs().peek(A), 0x5u);
    IoReg_Write32(A, 0x100);
    EXPECT_EQ(regs().peek(A), 0x105u);

    // The log holds 1, 4 and 0x100 twice; index 2 is the write that was dropped.
    auto writes = regs().writes_of(A);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2].value, 0x100u);  // a dropped write is still logged
}

TEST_F(SimBoardTest, ReadScriptGivesItsValuesInTurnAndTheLastSticks)
{
    const uint32_t A = 0xb8060014;
    regs().poke(A, 7);
    regs().script_reads(A, {1, 2, 3});
    EXPECT_EQ(IoReg_Read32(A), 1u);
    EXPECT_EQ(IoReg_Read32(A), 2u);
    EXPECT_EQ(IoReg_Read32(A), 3u);
    EXPECT_EQ(IoReg_Read32(A), 3u);
    // A script covers reads only, so the 9 is stored but stays hidden behind the last scripted
    // value until the script is taken away.
    IoReg_Write32(A, 9);  // writes store as usual
    EXPECT_EQ(IoReg_Read32(A), 3u);
    EXPECT_EQ(regs().peek(A), 9u);
    // An empty list removes the script and the stored 9 shows again.
    regs().script_reads(A, {});
    EXPECT_EQ(IoReg_Read32(A), 9u);
    regs().script_reads(A, {5});
    pli_close();
    // The reset drops both the script {5} and the stored 9, hence the 0 below.
    board().reset();
    ASSERT_EQ(pli_init(), 0);
    EXPECT_EQ(IoReg_Read32(A), 0u);
}

TEST_F(SimBoardTest, UartCapturesEveryByteIncludingNul)
{
    const char text[] = {'o', 'k', '\0', '!', '\r', '\n'};
    for (char c : text)
        IoReg_Write32(0xb801b100, uint8_t(c));
    // The length is given because a string built from the bare pointer would end at the NUL, after
    // two of the six bytes.
    EXPECT_EQ(board().uart().output(), std::string(text, sizeof text));
}

TEST_F(SimBoardTest, WatchdogEnableSequenceResetsTheBoard)
{
    // The statement runs in a child process, so the reset ends that child and not the test run.
    // The endless loop is left only through that exit, whose status and stderr text are both
    // checked.
    EXPECT_EXIT(
        {
            IoReg_Write32(0xb801bb04, 1);
            IoReg_Write32(0xb801bb0c, 0x800000);
            IoReg_Write32(0xb801bb00, 0);
            for (;;)
                board_usleep(1000000);
        },
        ::testing::ExitedWithCode(sim::kBoardResetStatus), "watchdog reset");
}

TEST_F(SimBoardTest, WatchdogStaysQuietWhileDisabled)
{
    bool reset = false;
    // With a handler in place the reset sets the flag instead of ending the process, so the test
    // can go on and look at it.
    board().watchdog().on_reset([&reset] { reset = true; });
    IoReg_Write32(0xb801bb04, 1);
    IoReg_Write32(0xb801bb00, sim::Watchdog::kDisabled);
    EXPECT_FALSE(reset);
    IoReg_Write32(0xb801bb00, 0);
    EXPECT_TRUE(reset);
}

TEST_F(SimBoardTest, VirtualSleepsCostNoRealTime)
{
    // Processor time of this thread, so that a loaded machine does not count.
    auto cpu_seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    const double t0 = cpu_seconds();
    timeval before, after;
    board_gettimeofday(&before);
    // 1000 sleeps of 5,000,000 microseconds make exactly 5000 board seconds.
    for (int i = 0; i < 1000; ++i)
        board_usleep(5000000);
    board_gettimeofday(&after);
    EXPECT_EQ(after.tv_sec - before.tv_sec, 5000);
    EXPECT_LT(cpu_seconds() - t0, 2.0);
}

TEST_F(SimBoardTest, TimedWaitNobodyEndsAdvancesTheClockToItsDeadline)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    board().clock().set_virtual(timespec{1000, 0});
    timespec deadline{1030, 0};
    pthread_mutex_lock(&m);
    int rc = 0;
    // A return of 0 is a wake-up without a timeout, so the wait is repeated. The error comes back
    // as the result, as with the pthread call, not in errno.
    while ((rc = board_cond_timedwait(&c, &m, &deadline)) == 0) {
    }
    pthread_mutex_unlock(&m);
    EXPECT_EQ(rc, ETIMEDOUT);
    timeval tv;
    board_gettimeofday(&tv);
    EXPECT_EQ(tv.tv_sec, 1030);
}

TEST_F(SimBoardTest, TimedWaitEndsAtOnceWhenSignalled)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    bool flag = false;
    board().clock().set_virtual(timespec{1000, 0});
    std::thread t([&] {
        pthread_mutex_lock(&m);
        flag = true;
        pthread_cond_signal(&c);
        pthread_mutex_unlock(&m);
    });
    timespec deadline{1000 + 3600, 0};
    pthread_mutex_lock(&m);
    // The flag is tested under the mutex before the first wait: if the thread signalled earlier,
    // the signal is gone but the flag is set and no wait is made.
    while (!flag && board_cond_timedwait(&c, &m, &deadline) == 0) {
    }
    bool got = flag;
    // Unlocking has to come before the join, since the thread needs this mutex to finish.
    pthread_mutex_unlock(&m);
    t.join();
    EXPECT_TRUE(got);
}

TEST_F(SimBoardTest, PlainFilesResolveUnderTheBoardRoot)
{
    char dir[] = "/tmp/boardrootXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/marker";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("inside", f);
    fclose(f);

    setenv("BOARD_ROOT", dir, 1);
    char resolved[256];
    // An absolute path gets the root put in front; a relative one comes back unchanged.
    ASSERT_EQ(board_resolve("/marker", resolved, sizeof resolved), 0);
    EXPECT_EQ(std::string(resolved), file);
    ASSERT_EQ(board_resolve("relative", resolved, sizeof resolved), 0);
    EXPECT_STREQ(resolved, "relative");
    int fd = board_open("/marker", O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[16] = {};
    EXPECT_EQ(board_read(fd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "inside");
    board_close(fd);
    // Device nodes stay the board's, whatever the root.
    EXPECT_EQ(pli_close(), 0);
    EXPECT_EQ(pli_init(), 0);
    unsetenv("BOARD_ROOT");
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(SimBoardTest, SettingTheWallClockLeavesUptimeAndCounterRunning)
{
    board().clock().set_virtual(timespec{1000, 0});
    board_usleep(2000000);
    // The counter runs at 90 kHz: 2 s x 90000 = 180000.
    uint64_t pts = pli_getPTS();
    EXPECT_EQ(pts, 180000u);

    timeval set{5000, 250000};
    ASSERT_EQ(board_settimeofday(&set), 0);
    timeval tv;
    board_gettimeofday(&tv);
    EXPECT_EQ(tv.tv_sec, 5000);
    EXPECT_EQ(tv.tv_usec, 250000);
    timespec up;
    board_clock_gettime(CLOCK_MONOTONIC, &up);
    EXPECT_EQ(up.tv_sec, 2);
    EXPECT_EQ(pli_getPTS(), pts);

    board_usleep(1000000);
    board_gettimeofday(&tv);
    EXPECT_EQ(tv.tv_sec, 5001);
    EXPECT_EQ(pli_getPTS(), pts + 90000);

    // Deadlines are on the wall clock as set.
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    // The wall clock stands at 5001.25 s, so this deadline is 2 s away. Uptime then reads 2 + 1 +
    // 2 = 5 s, untouched by the jump to 5000.
    timespec deadline{5003, 250000000};
    pthread_mutex_lock(&m);
    while (board_cond_timedwait(&c, &m, &deadline) == 0) {
    }
    pthread_mutex_unlock(&m);
    board_gettimeofday(&tv);
    EXPECT_EQ(tv.tv_sec, 5003);
    EXPECT_EQ(tv.tv_usec, 250000);
    board_clock_gettime(CLOCK_MONOTONIC, &up);
    EXPECT_EQ(up.tv_sec, 5);

    // Microseconds must stay below 1,000,000, so this value is just out of range.
    timeval bad{5000, 1000000};
    EXPECT_EQ(board_settimeofday(&bad), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace sim_board_test
