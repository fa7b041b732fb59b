// The scaler-driver command channel when the remote call breaks: a ring that
// takes only part of the message, a DSP that does not answer within the
// caller's reply bound, a cut reply and a refusing firmware. Each gives its
// console line and result, leaves no call pending, and the next command gets
// its own answer.
#include "scaler/control/scaler_rpc.h"

#include <functional>
#include <string>

#include "sim/video/video_scaler_driver.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/common/console_capture.h"

namespace scaler_rpc_transport_test {

namespace {

constexpr int kCommand = 81;  // a set command with a 4-byte slot

class ScalerRpcTransportTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        FreeRPCShareMem();
    }

    void TearDown() override
    {
        rpc_set_reply_timeout(0);
        FreeRPCShareMem();
        RpcTest::TearDown();
    }

    static sim::VideoScalerDriver& driver() { return sim::video_scaler_driver(); }

    template <class Fn>
    static std::string console(Fn fn)
    {
        return Printed(fn);
    }
};

struct Breakage {
    const char* what;
    std::function<void()> arm;  // makes the next call break
};

// A bound of one second on the calling thread and a DSP that never answers.
void silent_dsp()
{
    rpc_set_reply_timeout(1000);
    sim::video_dsp().inject(sim::DspPeer::Fault::DropReply);
}

TEST_F(ScalerRpcTransportTest, BrokenCommandCallsGiveTheirLineAndResult)
{
    struct Case {
        Breakage breakage;
        std::string console;
        int result;
    };
    const Case cases[] = {
        {{"short ring write", [] { sim::rpc_ring(5).fail_writes(10); }},
         "cnt: 10, size_ToShm: 36\nVIDEO_RPC_ToAgent_ScalerDrv_0  fail\n", -1},
        {{"no answer within the bound", silent_dsp},
         "RPC reply time-out (program 100 procedure 500)\nVIDEO_RPC_ToAgent_ScalerDrv_0  fail\n", -1},
        // A reply cut short decodes to the failure status, passed up as it is.
        {{"cut reply", [] { sim::video_dsp().inject(sim::DspPeer::Fault::ShortResult); }}, "", int(E_FAIL)},
        {{"refusing firmware", [] { sim::video_scaler_driver().set_result(kCommand, -1); }}, "", -1},
    };
    int init = -1;
    console([&] { init = InitRPCShareMem(); });
    ASSERT_EQ(init, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakage.what);
        c.breakage.arm();
        int r = 0;
        EXPECT_EQ(console([&] { r = SendScalerCmdByRPC(kCommand, 0, 0); }), c.console);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(pendingRPCCount(), 0u);

        // The next command is answered on its own.
        rpc_set_reply_timeout(0);
        driver().set_result(kCommand, 0);
        driver().set_result(54, -3);
        EXPECT_EQ(SendScalerCmdByRPC(54, 0, 0), -3);
        EXPECT_EQ(driver().commands().back().command, 54u);
        EXPECT_TRUE(driver().commands().back().ok);
        EXPECT_EQ(pendingRPCCount(), 0u);
    }
}

TEST_F(ScalerRpcTransportTest, BrokenAnnouncementFailsTheInitialisation)
{
    struct Case {
        Breakage breakage;
        std::string line;  // after "System SendShareMemAddrByRPC\n"
    };
    const Case cases[] = {
        {{"short ring write", [] { sim::rpc_ring(5).fail_writes(10); }},
         "cnt: 10, size_ToShm: 224\nVIDEO_RPC_ToAgent_SetShareMemAddr_0  fail\n"},
        {{"no answer within the bound", silent_dsp},
         "RPC reply time-out (program 100 procedure 510)\nVIDEO_RPC_ToAgent_SetShareMemAddr_0  fail\n"},
        {{"cut reply", [] { sim::video_dsp().inject(sim::DspPeer::Fault::ShortResult); }}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakage.what);
        c.breakage.arm();
        int r = 0;
        EXPECT_EQ(console([&] { r = InitRPCShareMem(); }),
                  "pli alloc memory success\nSystem SendShareMemAddrByRPC\n" + c.line);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(pendingRPCCount(), 0u);

        rpc_set_reply_timeout(0);
        // Set up again, the block is announced and commands reach the firmware.
        FreeRPCShareMem();
        console([&] { r = InitRPCShareMem(); });
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(driver().announcement_ok());
        EXPECT_EQ(SendScalerCmdByRPC(kCommand, 0, 0), 0);
        EXPECT_TRUE(driver().commands().back().ok);
        FreeRPCShareMem();
    }
}

}  // namespace

}  // namespace scaler_rpc_transport_test
