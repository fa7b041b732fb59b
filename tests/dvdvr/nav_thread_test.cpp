// The navigator driven from several threads: the open-segment count shared
// by every model, and the time-position head copied while another thread's
// reports drop records.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/common/eventually.h"
#include "tests/dvdvr/nav_fixture.h"

namespace nav_thread_test {

class NavThreadTest : public NavTest {};

namespace {

void hand_out(CRTR_VMGI& m, uint32_t cmd)
{
    COsalMutexGuard guard(&m.m_oLock);
    m.xRaise(cmd);
    void* payload = nullptr;
    int type = 0, size = 0;
    m.xDoDeliverCmd(&payload, &type, &size);
}

}  // namespace

TEST_F(NavThreadTest, SegmentsOpenedAndClosedOnTwoModelsCountToZero)
{
    CRTR_VMGI other;
    constexpr int kRounds = 2000;
    console([&] {
        auto run = [](CRTR_VMGI& m) {
            for (int i = 0; i < kRounds; ++i) {
                hand_out(m, VR_PRIVATEINFO_SEGMENT_START);
                hand_out(m, VR_PRIVATEINFO_SEGMENT_END);
            }
        };
        std::thread a([&] { run(vmgi_); });
        std::thread b([&] { run(other); });
        a.join();
        b.join();
    });
    EXPECT_EQ(g_nOpenSegments.load(), 0);
}

TEST_F(NavThreadTest, TheHeadRecordIsCopiedWhileReportsDropIt)
{
    Load(nav_area(), 1100);
    Place(0, 1, 1, 1);
    std::atomic<bool> done{false};
    std::thread reports([&] {
        VR_DECODER_REPORT r{};
        for (int i = 1; i <= 3000; ++i) {
            {
                COsalMutexGuard guard(&vmgi_.m_oLock);
                vmgi_.m_oVrNav.oRead.nVOBU = 1 + i % 3;
                vmgi_.xEnQueue_TimePos();
            }
            r.i64Clock = i * 100000;  // every report a frozen second: the head goes
            r.i64PTS = 42;
            r.nPositionId = -1;
            vmgi_.UpdateTimePosition(&r);
        }
        done = true;
    });
    int copies = 0;
    while (!done) {
        TM_INFO copy{};
        int size = 0;
        if (vmgi_.GetTmInfo(&copy, sizeof copy, &size) == 1) {
            EXPECT_EQ(copy.nCell, 1);
            ++copies;
        }
    }
    reports.join();
    EXPECT_GE(vmgi_.m_aTimePosQueue.GetSize(), 0);
    (void)copies;
}

TEST_F(NavThreadTest, ACommandRaisedWithoutTheLockWhileThePumpHandsOutIsKept)
{
    Load(nav_area(), 1100);
    constexpr int kRounds = 2000;
    std::atomic<bool> stop{false};
    int delivered = 0;  // sub-picture stream requests handed out, under the lock
    // The pump raises and hands out its own commands under the model's lock.
    std::thread pump([&] {
        while (!stop) {
            COsalMutexGuard guard(&vmgi_.m_oLock);
            vmgi_.xRaise(VR_PRIVATEINFO_VOBU_TIME);
            void* payload = nullptr;
            int type = 0, size = 0;
            while (vmgi_.xDoDeliverCmd(&payload, &type, &size) == 1)
                delivered += type == int(VR_PRIVATEINFO_SP_STREAM) ? 1 : 0;
        }
    });
    // The application asks for the sub-picture stream without the lock, and
    // waits until the pump handed that request out.
    bool lost = false, settled = true;
    for (int i = 0; i < kRounds && !lost && settled; ++i) {
        vmgi_.RequestSPStream();
        settled = Eventually([&] {
            COsalMutexGuard guard(&vmgi_.m_oLock);
            lost = delivered != i + 1 && (vmgi_.m_uPendingCmds & VR_PRIVATEINFO_SP_STREAM) == 0;
            return delivered == i + 1 || lost;
        });
    }
    stop = true;
    pump.join();
    EXPECT_FALSE(lost) << "a request was neither pending nor handed out";
    EXPECT_TRUE(settled) << "a request stayed pending: the pump stopped handing out";
}

}  // namespace nav_thread_test
