// The per-thread reply time-out of the blocking client stub: a silent DSP
// fails the call after the bound (board time), its late reply is dropped,
// and without a bound a call still waits for as long as the reply takes.
#include <atomic>
#include <csignal>
#include <thread>

#include "platform/board.h"
#include "rpc_fixture.h"
#include "tests/common/console_capture.h"
#include "tests/common/eventually.h"
#include "sim/dsp/video_cpu.h"

namespace rpc_reply_timeout_test {

namespace {

bool_t long_arg(XDR* x, void* p) { return xdr_long(x, static_cast<int32_t*>(p)); }
bool_t status_result(XDR* x, void* p) { return xdr_HRESULT(x, static_cast<HRESULT*>(p)); }
bool_t status_long_result(XDR* x, void* p) { return xdr_RPC_STATUS_LONG(x, static_cast<RPC_STATUS_LONG*>(p)); }

const RPC_STUB kCreate = {10, long_arg, 4, status_long_result, 8};
const RPC_STUB kEcho = {3300, long_arg, 4, status_result, 4};

bool usr1_blocked()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGUSR1) == 1;
}

class RpcReplyTimeoutTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        prepareCLNT(&clnt_, RPC_BLOCK | RPC_INTR_RING, RPC_PROG_VIDEO_AGENT, 0);
        // The video agent answers procedure 3300 with its argument.
        video().set_answer(3300, [](const sim::RpcBytes& args) { return sim::RpcBytes(args.begin(), args.begin() + 4); });
    }

    void TearDown() override
    {
        rpc_set_reply_timeout(0);
        board().clock().set_wait_slice_ms(50);
        RpcTest::TearDown();
    }

    uint64_t now_ns() const { return board().clock().uptime_ns(); }

    // An echo call: its status, or -1 when the call failed.
    int64_t echo(int32_t value)
    {
        auto* r = static_cast<HRESULT*>(callRPCStub(kEcho, &value, &clnt_));
        if (static_cast<void*>(r) == RPC_CALL_FAILED)
            return -1;
        int64_t status = int32_t(*r);
        free(r);
        return status;
    }

    CLNT clnt_;
};

TEST_F(RpcReplyTimeoutTest, SilentDspFailsTheCallWhenTheBoundRunsOut)
{
    sim::video_cpu().require_boot(true);  // the DSP takes the call and never answers
    ASSERT_FALSE(usr1_blocked());
    EXPECT_EQ(rpc_set_reply_timeout(2000), 0u);
    int32_t arg = 0;
    const uint64_t t0 = now_ns();
    ConsoleCapture console;
    void* r = callRPCStub(kCreate, &arg, &clnt_);
    std::string out = console.End();
    const uint64_t elapsed = now_ns() - t0;

    EXPECT_EQ(r, RPC_CALL_FAILED);
    EXPECT_EQ(out, "RPC reply time-out (program 100 procedure 10)\n");
    EXPECT_GE(elapsed, 2000000000u);
    EXPECT_LT(elapsed, 2100000000u);
    EXPECT_EQ(ring(5).log().size(), 1u);  // the request went out whole
    EXPECT_EQ(pendingRPCCount(), 0u);
    EXPECT_FALSE(usr1_blocked());
    EXPECT_EQ(rpc_set_reply_timeout(0), 2000u);
}

TEST_F(RpcReplyTimeoutTest, LateReplyIsDroppedAndTheNextCallGetsItsOwn)
{
    // Both replies are held; the first call gives up, the second waits.
    video().inject(sim::DspPeer::Fault::HoldReply, 2);
    rpc_set_reply_timeout(1000);
    ConsoleCapture console;
    EXPECT_EQ(echo(111), -1);
    const sim::RpcBytes late = ring(5).log().back();
    ASSERT_EQ(video().held(), 1u);

    rpc_set_reply_timeout(0);
    std::thread releaser([] {
        EXPECT_TRUE(Eventually([] { return sim::video_dsp().held() >= 2; }));
        sim::video_dsp().release_held();  // the late reply first, then the second call's
    });
    EXPECT_EQ(echo(222), 222);
    releaser.join();
    // The late reply's handler reports it.
    char dropped[96];
    snprintf(dropped, sizeof dropped, "drop reply: no pending call 0x%x of task %u\n", sim::rpc_word(late, 20),
             sim::rpc_word(late, 12));
    EXPECT_TRUE(Eventually([&] { return console.Text().find(dropped) != std::string::npos; })) << console.Text();
    const std::string out = console.End();
    EXPECT_NE(out.find("RPC reply time-out (program 100 procedure 3300)\n"), std::string::npos) << out;
    EXPECT_EQ(pendingRPCCount(), 0u);
    // And the thread's calls after that are plain ones.
    EXPECT_EQ(echo(333), 333);
}

TEST_F(RpcReplyTimeoutTest, WithoutABoundTheCallWaitsAsLongAsTheReplyTakes)
{
    // The bound belongs to the thread that set it: the caller below has none.
    rpc_set_reply_timeout(1000);
    video().inject(sim::DspPeer::Fault::HoldReply);
    // Timed waits of a millisecond of real time: a wait that a clock ends
    // would end at once.
    board().clock().set_wait_slice_ms(1);
    const uint64_t t0 = now_ns();
    RPC_STATUS_LONG got = {E_FAIL, -1};
    bool failed = true;
    std::atomic<pid_t> callerTid{0};
    std::thread caller([this, &got, &failed, &callerTid] {
        callerTid = ThreadId();
        int32_t arg = 0;
        auto* r = static_cast<RPC_STATUS_LONG*>(callRPCStub(kCreate, &arg, &clnt_));
        failed = static_cast<void*>(r) == RPC_CALL_FAILED;
        if (!failed) {
            got = *r;
            free(r);
        }
    });
    EXPECT_TRUE(Eventually([] { return video().held() != 0; }));
    // A minute of board time: the caller still sleeps in the wait that only
    // a reply ends.
    board_usleep(60u * 1000000u);
    EXPECT_TRUE(Eventually([&] { return ThreadBlocked(callerTid, SYS_rt_sigsuspend); }));
    video().release_held();
    caller.join();

    ASSERT_FALSE(failed);
    EXPECT_EQ(got.status, S_OK);
    EXPECT_EQ(got.value, 1);
    EXPECT_GE(now_ns() - t0, 60000000000u);
    EXPECT_EQ(pendingRPCCount(), 0u);
}

TEST_F(RpcReplyTimeoutTest, BoundedCallsThatAreAnsweredGetTheirResults)
{
    // Real time of a loaded host is not taken for a silent DSP here.
    board().clock().set_wait_slice_ms(5000);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([t, &wrong] {
            rpc_set_reply_timeout(3000);
            CLNT clnt;
            prepareCLNT(&clnt, RPC_BLOCK | RPC_INTR_RING, RPC_PROG_VIDEO_AGENT, 0);
            for (int i = 0; i < 50; ++i) {
                int32_t arg = t * 1000 + i;
                auto* r = static_cast<HRESULT*>(callRPCStub(kEcho, &arg, &clnt));
                if (static_cast<void*>(r) == RPC_CALL_FAILED) {
                    ++wrong;
                    continue;
                }
                if (int32_t(*r) != arg)
                    ++wrong;
                free(r);
            }
        });
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pendingRPCCount(), 0u);
}

TEST_F(RpcReplyTimeoutTest, StrayWakeUpsDoNotEndABoundedWait)
{
    board().clock().set_wait_slice_ms(5000);
    video().inject(sim::DspPeer::Fault::HoldReply);
    pthread_t self = pthread_self();
    const pid_t selfTid = ThreadId();
    std::thread disturber([self, selfTid] {
        EXPECT_TRUE(Eventually([] { return sim::video_dsp().held() != 0; }));
        for (int i = 0; i < 5; ++i) {
            // Each wake-up comes while the caller sleeps on the condition.
            Eventually([&] { return ThreadBlocked(selfTid, SYS_futex); });
            pthread_kill(self, SIGUSR1);
        }
        sim::video_dsp().release_held();
    });
    rpc_set_reply_timeout(3000);
    EXPECT_EQ(echo(444), 444);
    disturber.join();
    EXPECT_FALSE(usr1_blocked());
}

}  // namespace

}  // namespace rpc_reply_timeout_test
