// ReadBlocks waits just under a second for the read lock another thread
// holds, then gives up with 0 and reads nothing.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <atomic>
#include <thread>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "platform/board.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"
#include "tests/common/eventually.h"

namespace read_lock_test {

class VmgiReadLockTest : public BoardTest {};

namespace {

int64_t now_us()
{
    struct timeval tv;
    board_gettimeofday(&tv);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

TEST_F(VmgiReadLockTest, HeldPastTheWaitGivesZero)
{
    CRTR_VMGI m;
    std::atomic<int> stage{0};
    // The holder lets go when told, or when the test gave up telling it.
    std::thread holder([&] {
        osal_MutexLock(&m.m_oReadLock);
        stage = 1;
        Eventually([&] { return stage == 2; });
        osal_MutexUnlock(&m.m_oReadLock);
    });
    EXPECT_TRUE(Eventually([&] { return stage == 1; })) << "the holder never took the read lock";

    uint8_t block[VLDVD_BLOCK_SIZE];
    const int64_t before = now_us();
    int read = 0;
    // No file: a read that got the lock would answer -1.
    const std::string out = Printed([&] { read = m.ReadBlocks(nullptr, 0, 1, block, 1); });
    const int64_t waited = now_us() - before;
    stage = 2;
    holder.join();

    EXPECT_EQ(read, 0);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    EXPECT_GE(waited, 999000);
    EXPECT_LT(waited, 1100000);

    // Free again, the lock is taken at once.
    EXPECT_EQ(m.ReadBlocks(nullptr, 0, 1, block, 0), -1);
}

}  // namespace read_lock_test
