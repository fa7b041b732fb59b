// Board-side handlers of the firmware's calls, over the simulated rings.
#include <atomic>
#include <chrono>
#include <thread>
#include <sys/resource.h>

#include "tests/rpc/rpc_fixture.h"
#include "audio/audio_out.h"
#include "platform/board_ops.h"
#include "tests/common/eventually.h"
#include "tests/common/console_capture.h"

namespace rpc_board_handlers_test {

namespace {

// -1 means the slot was not called, a value that a uint8_t argument cannot produce. The variables
// are atomic because handlers can run on threads other than the test's.
std::atomic<int> g_slot2{-1};
std::atomic<int> g_slot14{-1};
std::atomic<int> g_hdmiCalls{0};

void slot2(uint8_t v) { g_slot2 = v; }
void slot14(uint8_t v) { g_slot14 = v; }
HRESULT hdmi_mute(void* args, void*, HRESULT* result)
{
    // Keeps the value received, not a count: a single call with 5 leaves 5 here.
    g_hdmiCalls = static_cast<RPC_TOSYSTEM_VALUE*>(args)->value;
    *result = E_FAIL;
    // The failure status differs from the S_OK given when the slot is empty, so a test can see
    // that the entry's own status reached the DSP.
    return E_FAIL;
}

// An HDMI mute entry that waits until three of its calls run at once.
std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};
HRESULT hdmi_mute_meeting(void*, void*, HRESULT* result)
{
    int now = ++g_inside;
    int most = g_mostInside.load();
    // Raises the shared maximum without a lock. A failed exchange reloads most, and the loop ends
    // once another thread has stored a value at least as high.
    while (now > most && !g_mostInside.compare_exchange_weak(most, now)) {
    }
    // Holds each call until three have overlapped. The limit of two seconds keeps calls that run
    // one after another from hanging the test; the maximum then stays below 3 and the test fails.
    Eventually([] { return g_mostInside.load() >= 3; }, std::chrono::seconds(2));
    --g_inside;
    *result = S_OK;
    return S_OK;
}

class RpcBoardTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        board_clear();
        g_slot2 = g_slot14 = -1;
        g_hdmiCalls = 0;
        g_inside = g_mostInside = 0;
        ASSERT_EQ(Audio_AppInit(), 0);
    }

    void TearDown() override
    {
        RpcTest::TearDown();
        Audio_AppDeinit();
    }

    // Channels muted at the audio output, and the mute bits of the volume
    // halves of channels 0x01 and 0x02.
    static uint32_t muted()
    {
        uint32_t channels = 0;
        Audio_GetMuteStatus(0x3f, &channels);
        return channels;
    }
    // Keeps bits 31 and 15, the top bit of each 16-bit half, so the result is 0x80008000 only when
    // both are set.
    static uint32_t mute_bits() { return regs().peek(0xb8006708) & 0x80008000u; }

    // Sends a call with one argument word and returns the word at offset 28 of the reply. Without
    // a reply it returns 0, so the check on has_value is what reports the failure.
    HRESULT ask(sim::DspPeer& peer, uint32_t program, uint32_t procedure, uint32_t value)
    {
        sim::DspCall c;
        c.program = program;
        c.procedure = procedure;
        c.taskID = 0x44;
        // A new context for each call ties the reply to this call and not to an earlier one.
        c.context = ++context_;
        sim::rpc_append_word(c.payload, value);
        auto reply = call(peer, c);
        EXPECT_TRUE(reply.has_value());
        return reply ? sim::rpc_word(*reply, 28) : 0;
    }

    uint32_t context_ = 0x700;
};

TEST_F(RpcBoardTest, MuteRequestsOfTheAudioFirmware)
{
    std::string out = Printed([&] { EXPECT_EQ(ask(audio(), 202, 40, 1), S_OK); });
    EXPECT_NE(out.find("[AUDIO][APP] Mute[5] CH:0x3\n"), std::string::npos) << out;
    EXPECT_EQ(muted(), 3u);
    EXPECT_EQ(mute_bits(), 0x80008000u);
    EXPECT_EQ(ask(audio(), 202, 40, 0), S_OK);
    EXPECT_EQ(muted(), 0u);
    EXPECT_EQ(mute_bits(), 0u);
}

TEST_F(RpcBoardTest, MuteWithoutTaskMutesAndSendsNothing)
{
    sim::DspCall c;
    c.program = 202;
    c.procedure = 40;
    c.context = 0x900;
    sim::rpc_append_word(c.payload, 1);
    EXPECT_FALSE(call(audio(), c, 100).has_value());
    // Without a reply nothing tells when the handler has finished, so the register is polled
    // before it is checked.
    Eventually([&] { return mute_bits() == 0x80008000u; });
    EXPECT_EQ(muted(), 3u);
    EXPECT_EQ(mute_bits(), 0x80008000u);
    EXPECT_TRUE(ring(1).log().empty());
}

TEST_F(RpcBoardTest, NotificationsReachTheBoardWrappers)
{
    EXPECT_EQ(ask(audio(), 202, 41, 7), S_OK);  // slot empty: nothing else happens
    board_init();
    board_getTable()->slot[2] = reinterpret_cast<BOARD_OP>(&slot2);
    board_getTable()->slot[14] = reinterpret_cast<BOARD_OP>(&slot14);
    // The slot receives 1 for the value 7, so any detail beyond zero or nonzero is lost here. The
    // video call below differs: 2 arrives as 0 and 1 as 1.
    EXPECT_EQ(ask(audio(), 202, 41, 7), S_OK);
    EXPECT_EQ(g_slot2.load(), 1);
    EXPECT_EQ(ask(audio(), 202, 41, 0), S_OK);
    EXPECT_EQ(g_slot2.load(), 0);
    EXPECT_EQ(ask(video(), 300, 9, 2), S_OK);
    EXPECT_EQ(g_slot14.load(), 0);
    EXPECT_EQ(ask(video(), 300, 9, 1), S_OK);
    EXPECT_EQ(g_slot14.load(), 1);
}

TEST_F(RpcBoardTest, HdmiMuteRunsTheBoardEntryOrAnswersOk)
{
    EXPECT_EQ(ask(audio(), 202, 49, 1), S_OK);
    EXPECT_EQ(g_hdmiCalls.load(), 0);
    board_init();
    board_getTable()->slot[BOARD_SLOT_HDMI_MUTE] = reinterpret_cast<BOARD_OP>(&hdmi_mute);
    ConsoleCapture console;
    EXPECT_EQ(ask(audio(), 202, 49, 5), E_FAIL);  // the entry's status
    std::string out = console.End();
    EXPECT_NE(out.find("AUDIO_RPC_ToSystem_HDMI_Mute_0_svc(370) prio_process = "), std::string::npos) << out;
    EXPECT_EQ(g_hdmiCalls.load(), 5);
}

TEST_F(RpcBoardTest, ThreeCallsOfOneDspRunTheirHandlersAtOnce)
{
    board_init();
    board_getTable()->slot[BOARD_SLOT_HDMI_MUTE] = reinterpret_cast<BOARD_OP>(&hdmi_mute_meeting);
    // The calls are sent without waiting in between; ask() waits for each reply, so its calls
    // could not overlap. Contexts 0xA00, 0xA04 and 0xA08 keep the three replies apart.
    for (uint32_t i = 0; i < 3; ++i) {
        sim::DspCall c;
        c.program = 202;
        c.procedure = 49;
        c.taskID = 0x44;
        c.context = 0xA00 + 4 * i;
        sim::rpc_append_word(c.payload, 1);
        audio().send(c);
    }
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(audio().wait_reply(0xA00 + 4 * i, 5000).has_value());
    EXPECT_EQ(g_mostInside.load(), 3);
}

TEST_F(RpcBoardTest, UnusedValueAnswersOk)
{
    for (uint32_t v : {0u, 1u, 0xFFFFFFFFu})
        EXPECT_EQ(ask(audio(), 202, 26, v), S_OK);
}

}  // namespace

}  // namespace rpc_board_handlers_test
