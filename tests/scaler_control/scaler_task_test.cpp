/*
 * Tests the scaler command task against a simulated firmware: the command ring, the message queues
 * to the UI, the command wrappers, the table registry and the library start-up. The base fixture
 * sets up the shared-memory channel, the ring and the queues, so that a test can post commands and
 * run single turns on its own thread; a derived fixture lets the real task thread run and parks it
 * afterwards. A posted command waits in the ring until a turn dispatches it and pushes changed
 * display information. Results are read from the done flag, the simulated driver's command log,
 * the UI queues and the console text. Much of this state is process-wide and outlives a test, so
 * tests put back what later ones depend on.
 */
#include "scaler/control/scaler_task.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_signal.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_avsv.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "platform/io_reg.h"
#include "platform/pcb_mgr.h"
#include "platform/vl_timer.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_source_table.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/scaler_pq.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/common/eventually.h"
#include "tests/rpc/rpc_fixture.h"
#include "tests/scaler_control/first_state.h"
#include "tests/common/console_capture.h"

namespace scaler_task_test {

namespace {

// Copies the waiting commands, oldest first, without taking them. The ring holds one command fewer
// than SCALER_RING_ENTRIES, so the buffer has room for a full ring.
std::vector<int> pending()
{
    int out[SCALER_RING_ENTRIES];
    const int n = Scaler_GetPendingCommands(out, SCALER_RING_ENTRIES);
    return std::vector<int>(out, out + n);
}

// The task has taken every posted command; a turn dispatches the command it
// takes.
bool drained() { return pending().empty(); }

// The dispatch of a main-display command sets the done flag once it has run;
// read and cleared under the scaler mutex, which a turn holds throughout.
int msg_done()
{
    Scaler_LockMutex();
    const int done = Scaler_GetMsgDone();
    Scaler_UnlockMutex();
    return done;
}
void clear_msg_done()
{
    // Taking the mutex waits out a turn in flight. Without it, a dispatch still running could set
    // the flag again just after the clear, and a test would take the old command's flag for its
    // own.
    Scaler_LockMutex();
    Scaler_SetMsgDone(0);
    Scaler_UnlockMutex();
}

// A value new at each run of a test (the suite may be repeated).
int next_stamp()
{
    static int stamp;
    return ++stamp;
}

// Fixture for tests that drive the ring, the queues and the wrappers from the test thread. It
// remembers the source table found at SetUp and registers it again at TearDown, because tests here
// register small static tables of their own.
class ScalerTaskTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        // A block set up by an earlier test goes first, so that InitRPCShareMem below lays out a
        // new one and announces it to the firmware of this test.
        FreeRPCShareMem();
        Printed([] {
            // A failing ASSERT inside a lambda leaves the lambda alone: the ring and queue set-up
            // after it is skipped, while the rest of SetUp still runs. Googletest then skips the
            // test body, because a fatal failure was recorded.
            ASSERT_EQ(InitRPCShareMem(), 0);
            Scaler_InitCommandRing();
            Scaler_InitUIQueues();
        });
        Scaler_ResetUIQueue(0);
        Scaler_ResetUIQueue(1);
        Scaler_SetDisplayReady(0);
        // No display runs a mode state, so no state handler posts commands
        // of its own beside the ones these tests count.
        for (uint8_t d = 0; d < 2; ++d)
            Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_STATE, 0);
        // Kept for TearDown, which compares both the pointer and the count to see whether the test
        // registered a table of its own.
        tableBefore_ = Scaler_GetInputSrcTable();
        countBefore_ = Scaler_GetInputSrcCount();
    }
    void TearDown() override
    {
        // The dispatches and display-ready turns leave the load values.
        clear_msg_done();
        Scaler_SetUiSignalState(0);
        Scaler_SetUiNoSupportFlag(0);
        // The source table the suites before left.
        if (Scaler_GetInputSrcTable() != tableBefore_ || Scaler_GetInputSrcCount() != countBefore_) {
            // Stands in as a valid row pointer when no table was registered before.
            // Scaler_RegInputSrcTable afterwards puts back the remembered pointer itself, null
            // included.
            static const InputSrcTableRow kNone[1] = {};
            Printed([this] {
                Scaler_InitDispInfo(tableBefore_ != nullptr ? tableBefore_ : kNone, countBefore_, 0, 0);
                Scaler_RegInputSrcTable(tableBefore_);
            });
        }
        FreeRPCShareMem();
        RpcTest::TearDown();
    }
    static sim::VideoScalerDriver& driver() { return sim::video_scaler_driver(); }
    // Picks the logged commands with this number, in the order they were sent, so back() is the
    // newest. The result is a copy and does not grow with later commands; back() or [0] on an
    // empty result is undefined, hence the size checks in front of many uses.
    static std::vector<sim::ScalerDrvCommand> sent(uint32_t command)
    {
        std::vector<sim::ScalerDrvCommand> out;
        for (const auto& c : driver().commands())
            if (c.command == command)
                out.push_back(c);
        return out;
    }

private:
    const InputSrcTableRow* tableBefore_ = nullptr;
    uint8_t countBefore_ = 0;
};

// A full ring refuses the newcomer and keeps what it has: of 1 to 25, commands 1 to 19 stay and 20
// to 25 are dropped with a console line. Taking from an empty ring gives 0, so 0 cannot serve as a
// command number.
TEST_F(ScalerTaskTest, RingKeepsNineteenInOrderAndLogsDrops)
{
    std::string out = Printed([] {
        for (int c = 1; c <= 25; ++c)
            Scaler_PostCommand(c);
    });
    std::vector<int> want;
    for (int c = 1; c <= 19; ++c)
        want.push_back(c);
    EXPECT_EQ(pending(), want);
    EXPECT_NE(out.find("command 25 dropped"), std::string::npos) << out;
    EXPECT_NE(out.find("command 20 dropped"), std::string::npos) << out;
    for (int c = 1; c <= 19; ++c)
        EXPECT_EQ(Scaler_TakeCommand(), c);
    EXPECT_EQ(Scaler_TakeCommand(), 0);
}

// Removing takes out every occurrence and closes the gaps: {2, 8, 3, 8} without 8 is {2, 3}. On an
// empty ring it does nothing.
TEST_F(ScalerTaskTest, RemoveKeepsTheOthersInOrder)
{
    Scaler_RemoveCommand(8);
    EXPECT_TRUE(pending().empty());
    for (int c : {2, 8, 3, 8})
        Scaler_PostCommand(c);
    Scaler_RemoveCommand(8);
    EXPECT_EQ(pending(), (std::vector<int>{2, 3}));
}

// Follows command 28 through the hold. The first check moves it out of the ring and answers 0;
// with it held, a further check answers 1 and the ring stays empty while the display is not ready.
// Once the ready flag is set, the next check posts 28 back into the ring and again answers 1.
TEST_F(ScalerTaskTest, ThreeDWaitHoldsUntilTheDisplayIsReady)
{
    Scaler_PostCommand(28);
    Printed([] { EXPECT_EQ(Scaler_Check3DWaitCommand(), 0); });
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(Scaler_Get3DCommandDeferred(), 1);
    Printed([] { EXPECT_EQ(Scaler_Check3DWaitCommand(), 1); });  // still not ready
    EXPECT_TRUE(pending().empty());
    Scaler_SetDisplayReady(1);
    Printed([] { EXPECT_EQ(Scaler_Check3DWaitCommand(), 1); });
    EXPECT_EQ(pending(), (std::vector<int>{28}));
    // The gate's 0 clears the ready flag.
    Scaler_SetDisplayReadyGate(0);
    EXPECT_EQ(Scaler_GetDisplayReady(), 0);
}

// Of each run of 3D wait commands (28, 33) pending one after the other only
// the newest stays; every other command keeps its place, also where the
// pending range wraps round the ring's end. With keep set nothing goes.
TEST_F(ScalerTaskTest, ReorganizeDropsRepeatedThreeDWaitsOnly)
{
    // A run ends at the first command other than 28 or 33. In {5, 28, 33, 6, 33, 28, 7} the 6
    // separates two runs; the first leaves its newest, 33, the second leaves 28, which gives {5,
    // 33, 6, 28, 7}. The repeated 2 in {2, 8, 2} is no 3D wait and stays.
    const struct {
        std::vector<int> before;
        int keep;
        std::vector<int> after;
    } cases[] = {
        {{28, 5, 1, 28, 33, 28, 33}, 0, {28, 5, 1, 33}},
        {{28, 5, 1, 28, 33, 28, 33}, 1, {28, 5, 1, 28, 33, 28, 33}},
        {{33, 28}, 0, {28}},
        {{28, 28, 28}, 0, {28}},
        {{5, 28, 33, 6, 33, 28, 7}, 0, {5, 33, 6, 28, 7}},
        {{2, 8, 2}, 0, {2, 8, 2}},
    };
    // The second start moves the read place 15 on. Counted from place 0 of a ring of 20, seven
    // commands then lie in places 15 to 19 and in 0 and 1, so the compaction has to work across
    // the end.
    for (int start : {0, 15}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "from place " << start << ", keep " << c.keep << ", "
                                            << c.before.size() << " pending");
            Scaler_ClearCommands();
            for (int i = 0; i < start; ++i) {  // moves the read place on
                Scaler_PostCommand(1);
                Scaler_TakeCommand();
            }
            for (int command : c.before)
                Scaler_PostCommand(command);
            Printed([&] { Scaler_ReorganizeCommands(c.keep); });
            EXPECT_EQ(pending(), c.after);
            // The places of the dropped ones are free again.
            const size_t room = size_t(SCALER_RING_ENTRIES - 1) - c.after.size();
            // Fills what should be free with command 4. For the first case four commands remain,
            // so 15 more must fit. Had a dropped command kept its place, the last posts would be
            // refused and the list would come out shorter than 19.
            for (size_t i = 0; i < room; ++i)
                Scaler_PostCommand(4);
            std::vector<int> full = c.after;
            full.resize(SCALER_RING_ENTRIES - 1, 4);
            EXPECT_EQ(pending(), full);
        }
    }
    Scaler_ClearCommands();
}

// A 3D wait command held for the display-ready flag goes back into the
// ring; with the ring full meanwhile it stays held for a later turn instead
// of being dropped.
TEST_F(ScalerTaskTest, AHeldThreeDWaitWaitsForRoomInTheRing)
{
    // The order matters: 33 has to be held before the ring is filled, otherwise it would still
    // occupy one of the 19 places and the full-ring case would not arise.
    Scaler_SetDisplayReady(0);
    Scaler_PostCommand(33);
    Printed([] { EXPECT_EQ(Scaler_Check3DWaitCommand(), 0); });
    EXPECT_EQ(Scaler_Get3DCommandDeferred(), 1);
    for (int i = 0; i < SCALER_RING_ENTRIES - 1; ++i)
        Scaler_PostCommand(4);
    Scaler_SetDisplayReady(1);
    Printed([] { EXPECT_EQ(Scaler_Check3DWaitCommand(), 1); });
    EXPECT_EQ(pending(), std::vector<int>(SCALER_RING_ENTRIES - 1, 4));
    // Makes room for exactly one command. The next check uses it for the held 33, which joins at
    // the tail behind the eighteen 4s and not at the place it had when it was first posted.
    Scaler_TakeCommand();
    Printed([] { EXPECT_EQ(Scaler_Check3DWaitCommand(), 1); });
    ASSERT_EQ(pending().size(), size_t(SCALER_RING_ENTRIES - 1));
    EXPECT_EQ(pending().back(), 33);
    Scaler_ClearCommands();
    Scaler_SetDisplayReady(0);
}

// The query finds 23 by looking through the ring and remembers the find. A 23 that was posted and
// taken before the query is not seen, whereas one seen once keeps answering 1 after the ring is
// cleared, until the flag is set back to 0.
TEST_F(ScalerTaskTest, AutoColorPendingLatchesFromTheRing)
{
    Scaler_SetAutoColorPending(0);
    EXPECT_EQ(Scaler_IsAutoColorPending(), 0);
    Scaler_PostCommand(23);
    Scaler_TakeCommand();  // taken entries are cleared
    EXPECT_EQ(Scaler_IsAutoColorPending(), 0);
    Scaler_PostCommand(23);
    EXPECT_EQ(Scaler_IsAutoColorPending(), 1);
    Scaler_ClearCommands();
    EXPECT_EQ(Scaler_IsAutoColorPending(), 1);
    Scaler_SetAutoColorPending(0);
}

// Checks the code and the queue for each event, and that the other queue stays empty. Events 13
// and 14 share code 306 and differ in the queue, 0 for the one and 1 for the other; events 5 and
// 17 both give 303 on queue 0.
TEST_F(ScalerTaskTest, EventsBecomeUiCodes)
{
    const struct {
        int event;
        uint32_t code;
        int queue;
    } cases[] = {{0, 300, 0},  {2, 301, 0},  {3, 302, 0},  {5, 303, 0},  {6, 304, 0},  {7, 305, 0},
                 {13, 306, 0}, {14, 306, 1}, {16, 307, 1}, {17, 303, 0}, {20, 319, 0}, {21, 308, 0},
                 {22, 309, 0}, {23, 310, 0}, {24, 311, 0}, {25, 320, 0}};
    for (const auto& c : cases) {
        Printed([&] { Scaler_SendMessageToUI(c.event); });
        SCALER_UI_MSG msg{};
        ASSERT_TRUE(Scaler_GetUIMessage(c.queue, &msg)) << c.event;
        EXPECT_EQ(msg.code, c.code) << c.event;
        EXPECT_FALSE(Scaler_GetUIMessage(1 - c.queue, &msg)) << c.event;
    }
    // Event 7 raises the no-support flag, and event 5 lowers it again and sets the signal state to
    // 2. Their two messages are left unread in queue 0 on purpose: the reset further down must
    // discard them.
    Scaler_SendMessageToUI(7);
    EXPECT_EQ(Scaler_GetUiNoSupportFlag(), 1);
    Scaler_SendMessageToUI(5);
    EXPECT_EQ(Scaler_GetUiNoSupportFlag(), 0);
    EXPECT_EQ(Scaler_GetUiSignalState(), 2);
    // Numbers without a UI code give just the console line, whose spelling is part of the
    // comparison.
    for (int event : {1, 4, 8, 12, 18, 19, 26}) {
        EXPECT_EQ(Printed([&] { Scaler_SendMessageToUI(event); }),
                  "unkonw event (" + std::to_string(event) + ") to UI thread\n");
    }
    Scaler_ResetUIQueue(0);
    SCALER_UI_MSG msg{};
    EXPECT_FALSE(Scaler_GetUIMessage(0, &msg));
}

// Display ready of a VO picture: the value of code 307 is the VO version, or
// the display count when the second capture path runs a saved TV source;
// the firmware is told (command 60) when the VO picture is local (word 13
// 0), and the main background request 0 is released when the VO displays.
TEST_F(ScalerTaskTest, MainDisplayReadyOfAVoPicture)
{
    // The source type sits in the high byte of srcId. The single row is a VO, so the current
    // display's source 0 resolves to a VO picture in every case below.
    static const InputSrcTableRow rows[1] = {{ENUM_TVD_INPUT_FORMAT(0), uint16_t(_SRC_VO << 8), 0, 0, 5, nullptr, 0}};
    Printed([] { Scaler_InitDispInfo(rows, 1, 0, 0); });
    Scaler_SetCurDisplay(0);
    // The two values differ, so the message value shows which of them was used.
    constexpr uint32_t kVersion = 7, kCount = 42;
    Scaler_SetVoInfoVersion(kVersion);
    g_ulSendDispCount = kCount;
    // The expected columns follow from the inputs. The firmware is told when from is 0. The state
    // moves from 3 to 4 with the "Display Ready" line when in addition the panel has 120 Hz and
    // the state was 3. The value is the count, 42, if that happens with a saved TV type, and the
    // version, 7, otherwise.
    struct Case {
        const char* what;
        uint32_t from;  // word 13
        bool hz120;
        int32_t state, savedType;
        int voDisp;
        bool told, ready;
        int32_t stateAfter;
        uint32_t value;
        bool released;
    } cases[] = {
        {"from elsewhere", 1, true, 3, _SRC_TV, 1, false, false, 3, kVersion, true},
        {"local, second path idle", 0, true, 0, _SRC_TV, 1, true, false, 0, kVersion, true},
        {"local, second path in state 2", 0, true, 2, _SRC_TV, 1, true, false, 2, kVersion, true},
        {"local, second path shows a TV", 0, true, 3, _SRC_TV, 1, true, true, 4, kCount, true},
        {"local, second path shows an HDMI", 0, true, 3, _SRC_HDMI, 1, true, true, 4, kVersion, true},
        {"local, no 120 Hz", 0, false, 3, _SRC_TV, 1, true, false, 3, kVersion, true},
        {"local, the VO does not display", 0, true, 0, _SRC_TV, 0, true, false, 0, kVersion, false},
    };
    // A panel record with plain geometry and every other option zero, which makes the 120 Hz
    // condition fail. Null parameters bring back the default panel, which passes it.
    PANEL_PARAMETER no120Hz = {};
    no120Hz.iV_TOTAL = 1125;
    no120Hz.iWIDTH = 1920;
    no120Hz.iHEIGHT = 1080;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hz120)
            Panel_SetParameter(nullptr, 0);
        else
            Panel_SetParameter(&no120Hz, sizeof no120Hz);
        Scaler_GetVoInfo().source = c.from;
        g_2dcvt3d.vgip2CurState = c.state;
        g_2dcvt3d.vgip1SrcType = c.savedType;
        Scaler_SetVoDisp(c.voDisp);
        // Raises background request 0 anew for each case. Without this the release by an earlier
        // case would leave it at 0, and the case with the VO not displaying could not show that
        // the request is kept.
        Printed([] { Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 1); });
        // The driver's log grows over the cases, so command 60 is counted as a difference.
        const size_t told = sent(60).size();
        const std::string out = Printed([] { Scaler_SendMessageToUI(_FL2UI_MAIN_DISPLAY_READY); });
        EXPECT_EQ(sent(60).size(), told + (c.told ? 1 : 0));
        EXPECT_EQ(out.find("[2D3D] Display Ready!!\n") != std::string::npos, c.ready) << out;
        EXPECT_EQ(g_2dcvt3d.vgip2CurState, c.stateAfter);
        EXPECT_EQ(Scaler_GetForceBgEntry(SLR_MAIN_DISPLAY)->request[0], c.released ? 0 : 1);
        EXPECT_EQ(out.find("IGNORE VO_RDY 2!!\n") != std::string::npos, !c.released) << out;
        EXPECT_EQ(Scaler_GetUiSignalState(), 1);
        SCALER_UI_MSG msg{};
        ASSERT_TRUE(Scaler_GetUIMessage(SCALER_UI_QUEUE_MAIN, &msg));
        EXPECT_EQ(msg.code, uint32_t(SCALER_UI_DISPLAY_READY));
        EXPECT_EQ(msg.value, c.value);
    }
    Printed([] { Scaler_ForceBg(SLR_MAIN_DISPLAY, 0, 0); });
    Panel_SetParameter(nullptr, 0);
    Scaler_GetVoInfo().source = 0;
    Scaler_SetVoDisp(0);
    Scaler_SetVoInfoVersion(0);
    g_ulSendDispCount = 0;
    // The saved states, the version, the count and the VO flags are process-wide; left as the last
    // case set them, they would change how later tests' display-ready events turn out.
    g_2dcvt3d = Scaler2Dcvt3DState::start();
}

// Sub display ready: the VO version for a VO picture wherever it comes
// from, the display count for a TV, 0 for the others; on the sub queue.
TEST_F(ScalerTaskTest, SubDisplayReadyValueBySourceType)
{
    // Here the low byte of srcId differs per row while the tests select by row index: row 0 is the
    // VO, row 1 the TV and row 2 the HDMI.
    static const InputSrcTableRow rows[3] = {
        {ENUM_TVD_INPUT_FORMAT(0), uint16_t(_SRC_VO << 8), 0, 0, 5, nullptr, 0},
        {ENUM_TVD_INPUT_FORMAT(0), uint16_t(_SRC_TV << 8 | 1), 0, 1, 1, nullptr, 0},
        {ENUM_TVD_INPUT_FORMAT(0), uint16_t(_SRC_HDMI << 8 | 3), 0, 2, 2, nullptr, 0},
    };
    Printed([] { Scaler_InitDispInfo(rows, 3, 0, 0); });
    Scaler_SetCurDisplay(1);
    Scaler_SetVoInfoVersion(7);
    g_ulSendDispCount = 42;
    const struct {
        uint8_t index;
        uint32_t from;
        uint32_t value;
    } cases[] = {{0, 0, 7}, {0, 1, 7}, {1, 0, 42}, {2, 0, 0}};
    // The VO row is tried with both origins and gives 7 each time, the TV row gives 42 and the
    // HDMI row 0. Command 60 must not appear even for a local VO, where the main display's event
    // does send it.
    for (const auto& c : cases) {
        Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_SOURCE, c.index);
        Scaler_GetVoInfo().source = c.from;
        const size_t told = sent(60).size();
        Printed([] { Scaler_SendMessageToUI(_FL2UI_SUB_DISPLAY_READY); });
        EXPECT_EQ(sent(60).size(), told) << "the sub display never tells the firmware";
        SCALER_UI_MSG msg{};
        ASSERT_TRUE(Scaler_GetUIMessage(SCALER_UI_QUEUE_SUB, &msg)) << int(c.index);
        EXPECT_EQ(msg.code, uint32_t(SCALER_UI_DISPLAY_READY));
        EXPECT_EQ(msg.value, c.value) << int(c.index) << "/" << c.from;
    }
    Scaler_SetCurDisplay(0);
    Scaler_GetVoInfo().source = 0;
    Scaler_SetVoInfoVersion(0);
    g_ulSendDispCount = 0;
}

// The queue takes 50 messages and refuses the next with a warning. Reading one frees one place and
// yields value 0, the oldest, so value 51 is accepted; the queue is then full again when the flush
// empties it.
TEST_F(ScalerTaskTest, FullUiQueueRefusesTheFiftyFirst)
{
    for (uint32_t i = 0; i < 50; ++i)
        ASSERT_TRUE(Scaler_PostUIMessage(0, 300, i));
    std::string out;
    out = Printed([&] { EXPECT_FALSE(Scaler_PostUIMessage(0, 300, 50)); });
    EXPECT_NE(out.find("WARNING! Queue is full. Cannot add message"), std::string::npos);
    SCALER_UI_MSG msg{};
    ASSERT_TRUE(Scaler_GetUIMessage(0, &msg));
    EXPECT_EQ(msg.value, 0u);
    EXPECT_TRUE(Scaler_PostUIMessage(0, 300, 51));
    Scaler_FlushUIMessages(15);
    EXPECT_FALSE(Scaler_GetUIMessage(0, &msg));
}

// Runs turns by calling Scaler_TaskStep directly. The first turn dispatches the command and pushes
// the record, the second finds the ring empty, and the third dispatches again but finds the record
// unchanged, so a single push is logged over the three turns.
TEST_F(ScalerTaskTest, TurnDispatchesOnceAndPushesChangedDisplayInfo)
{
    const int seen = next_stamp();
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_CAP_WID, uint16_t(1000 + seen));  // differs from the last push
    Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_MODE_CURR, 7);
    Scaler_SetMsgDone(0);
    Scaler_PostCommand(2);
    Scaler_TaskStep();
    EXPECT_EQ(Scaler_GetMsgDone(), 1) << "the command was dispatched";
    Scaler_SetMsgDone(0);
    Scaler_TaskStep();  // empty ring: nothing dispatched, nothing sent
    EXPECT_EQ(Scaler_GetMsgDone(), 0);
    Scaler_PostCommand(2);
    Scaler_TaskStep();  // unchanged fields: no second push
    auto pushes = sent(SCALERIOC_SET_DISP_INFO);
    ASSERT_EQ(pushes.size(), 1u);
    // 112 bytes are 28 words of 4 bytes, 14 for each display. The size is asserted first because
    // word() below reads without a bounds check.
    ASSERT_EQ(pushes[0].slot.size(), 112u);
    auto word = [&](size_t i) {
        const uint8_t* b = pushes[0].slot.data() + 4 * i;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    // Word 12 of a display's part is the capture width and word 8 its mode. Display 1 begins at
    // word 14, so its mode is word 22.
    EXPECT_EQ(word(12), uint32_t(1000 + seen));  // display 0 capture width
    EXPECT_EQ(word(14 + 8), 7u);                  // display 1 mode
}

// A push is judged against the copy of the last one that succeeded, so a refused push must leave
// that copy alone. The refused send and its repeat make two commands; the third call sees no
// difference and sends nothing, hence before + 2.
TEST_F(ScalerTaskTest, FailedPushIsSentAgain)
{
    // The firmware's copy first holds the record as it is, so that the
    // change below is a change whatever an earlier test (or run) left.
    const uint32_t width = Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_DISP_WID);
    Printed([] { Scaler_SendDispInfo(); });
    const size_t before = sent(SCALERIOC_SET_DISP_INFO).size();
    // The cast keeps the value in 16 bits. Even a width of 65535, which wraps to 0, differs from
    // the value pushed before.
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_DISP_WID, uint16_t(width + 1));
    driver().set_result(SCALERIOC_SET_DISP_INFO, -3);
    EXPECT_NE(Printed([] { Scaler_SendDispInfo(); }).find("ret = -3, set disp_info to driver fail !!!"),
              std::string::npos);
    driver().set_result(SCALERIOC_SET_DISP_INFO, 0);
    Scaler_SendDispInfo();
    Scaler_SendDispInfo();
    EXPECT_EQ(sent(SCALERIOC_SET_DISP_INFO).size(), before + 2);
    // The record and the firmware's copy as they were.
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_DISP_WID, uint16_t(width));
    Scaler_SendDispInfo();
}

// Unlike the display information, this record is not compared with the last one sent: two calls
// with the same contents give two commands. The slot is 116 bytes, which is 29 words.
TEST_F(ScalerTaskTest, ThreeDInfoGoesEveryTime)
{
    Scaler_SendDisp3DInfo();
    Scaler_SendDisp3DInfo();
    auto pushes = sent(SCALERIOC_SET_DISP3D_INFO);
    ASSERT_EQ(pushes.size(), 2u);
    ASSERT_EQ(pushes[1].slot.size(), 116u);
    EXPECT_TRUE(pushes[1].ok);
}

// A group made earlier in the process may still exist, so the checks run where none does. A
// restart then answers 5 and a release answers 1, and the null routine is never called because
// nothing can fire.
TEST_F(ScalerTaskTest, TimersWithoutAGroupDoNothing)
{
    if (Scaler_TimerGroup() == SCALER_TIMER_NO_GROUP) {
        EXPECT_EQ(Scaler_TimerRestart(1, 10, nullptr), 5);
        EXPECT_EQ(Scaler_TimerRelease(), 1);
    }
}

// Atomic because the routines run on the timer service's thread while the test thread polls the
// count.
std::atomic<int> g_fired{0};
int count_fire(int, UINT32)
{
    ++g_fired;
    return 0;
}
int other_routine(int, UINT32) { return 0; }
// Re-arms its own id from inside the callback, with another routine and a minute's delay, so that
// the new arming can be told from the old one and does not fire while the test looks at it.
int rearm_fire(int id, UINT32)
{
    ++g_fired;
    Scaler_TimerRestart(id, 60000, other_routine);
    return 0;
}

// Walks one timer id through its life: armed, armed twice, cancelled, fired, and re-armed by its
// own routine. Reading back accepts null for outputs the caller does not need.
TEST_F(ScalerTaskTest, ArmedTimerReadsBackUntilItFiresOrIsCancelled)
{
    UINT32 ms = 0;
    VL_TIMER_CALLBACK routine = nullptr;
    // Without a group an arming is kept, so that it can be read back.
    if (Scaler_TimerGroup() == SCALER_TIMER_NO_GROUP) {
        // The call reports that there is no group, yet the arming can be read back. It is
        // cancelled again so that nothing stays recorded when the group is created below.
        EXPECT_EQ(Scaler_TimerRestart(12, 30, count_fire), SCALER_TIMER_NO_GROUP);
        ASSERT_TRUE(Scaler_TimerGetArmed(12, &ms, &routine));
        EXPECT_EQ(ms, 30u);
        Scaler_TimerCancel(12);
        EXPECT_FALSE(Scaler_TimerGetArmed(12, nullptr, nullptr));
    }
    const bool ownGroup = Scaler_TimerGroup() == SCALER_TIMER_NO_GROUP;
    if (ownGroup) {
        // The service has to exist before the group is made on it, and at the end the group is
        // released before the service goes. Both steps are taken here just when the test found no
        // group; a group that was there already is left running.
        Vl_TimerServiceInit();
        Scaler_TimerInit();
    }
    ASSERT_NE(Scaler_TimerGroup(), SCALER_TIMER_NO_GROUP);
    EXPECT_FALSE(Scaler_TimerGetArmed(0, nullptr, nullptr));
    EXPECT_FALSE(Scaler_TimerGetArmed(14, nullptr, nullptr));

    // A cancelled timer reads as unarmed and never fires.
    g_fired = 0;
    Scaler_TimerStart(12, 60000, count_fire);
    // Arming an armed id again is refused by the group: the first arming stays.
    Scaler_TimerStart(12, 10, other_routine);
    ASSERT_TRUE(Scaler_TimerGetArmed(12, &ms, &routine));
    EXPECT_EQ(ms, 60000u);
    EXPECT_EQ(routine, &count_fire);
    Scaler_TimerCancel(12);
    EXPECT_FALSE(Scaler_TimerGetArmed(12, nullptr, nullptr));

    // A one-shot timer fires once and is then unarmed.
    Scaler_TimerStart(12, 20, count_fire);
    ASSERT_TRUE(Eventually([] { return g_fired.load() == 1; }));
    // Polled and not checked at once: the routine raises the count while it is still running, so
    // the test can see the count before the timer reads as unarmed.
    EXPECT_TRUE(Eventually([] { return !Scaler_TimerGetArmed(12, nullptr, nullptr); }));

    // A routine that re-arms its timer leaves it armed with the new arming.
    EXPECT_EQ(Scaler_TimerRestart(12, 20, rearm_fire), 1);
    ASSERT_TRUE(Eventually([] { return g_fired.load() == 2; }));
    // The count goes up before the routine re-arms, so the test waits until the new routine is
    // visible. Reading ms straight after the count could still give the old arming.
    ASSERT_TRUE(Eventually([&] { return Scaler_TimerGetArmed(12, &ms, &routine) && routine == &other_routine; }));
    EXPECT_EQ(ms, 60000u);
    Scaler_TimerCancel(12);
    EXPECT_EQ(g_fired.load(), 2);
    if (ownGroup) {
        EXPECT_EQ(Scaler_TimerRelease(), 1);
        Vl_TimerServiceDeInit();
    }
}

// ---------------------------------------------------------------------------
// Command wrappers.

TEST_F(ScalerTaskTest, WrappersFillAndReadTheirSlots)
{
    // A null output pointer is refused before anything is sent, which the empty log confirms.
    EXPECT_EQ(Scaler_GetDCL(nullptr), 0);
    EXPECT_TRUE(sent(SCALERIOC_GET_DCL).empty());
    // The reply is read with the high byte first: 0, 0, 1, 2 is 1 x 256 + 2 = 258.
    driver().set_slot_reply(SCALERIOC_GET_DCL, {0, 0, 1, 2});
    uint32_t dcl = 0;
    EXPECT_EQ(Scaler_GetDCL(&dcl), 1);
    EXPECT_EQ(dcl, 258u);

    Scaler_Set_Mmap_Mode(0x01020304);
    ASSERT_EQ(sent(SCALERIOC_SET_MMAP_MODE).size(), 1u);
    // This command's word travels with the low byte first, unlike the reply above: 0x01020304 is
    // sent as 4, 3, 2, 1. The firmware side depends on the order, so the two must not be made
    // alike.
    EXPECT_EQ(sent(SCALERIOC_SET_MMAP_MODE)[0].slot, (std::vector<uint8_t>{4, 3, 2, 1}));

    const struct {
        uint8_t (*get)();
        uint32_t command;
    } gets[] = {{Scaler_GetDccMode, 134}, {Scaler_GetTVAutoNRMode, 132}, {Scaler_GetTableNRSpatial, 53},
                {Scaler_GetAutoMAFlag, 35}, {Scaler_GetHistogramFlag, 26}, {Scaler_GetAutoMAFlag4, 68}};
    // Each getter first passes on the byte of the reply. When the command's result is 2 it answers
    // 0 and prints the result, so a caller cannot tell a failed read from a real 0 by the value
    // alone.
    for (const auto& g : gets) {
        driver().set_slot_reply(g.command, {0x5a});
        EXPECT_EQ(g.get(), 0x5a) << g.command;
        driver().set_result(g.command, 2);
        EXPECT_NE(Printed([&] { EXPECT_EQ(g.get(), 0); }).find("ret=2, get"), std::string::npos) << g.command;
    }
    Scaler_SetDccMode(9);
    EXPECT_EQ(sent(SCALERIOC_SET_DCC_MODE).back().slot, (std::vector<uint8_t>{9}));
    driver().set_result(SCALERIOC_DCR_ON_OFF, 1);
    EXPECT_EQ(Printed([] { EXPECT_EQ(Scaler_SetDcrOnOff(1), 0); }), "SCALERIOC_DCR_ON_OFF fail. ret=1\n");
    driver().set_result(SCALERIOC_SET_DCL, 4);
    EXPECT_NE(Printed([] { Scaler_SetDCL(5); }).find("Scaler_SetDCL:"), std::string::npos);
}

// Both caption channels share one stop command. Stopping channel 0 while channel 1 plays sends
// nothing; the command goes out when the second one stops. Channel 2 does not exist: it is refused
// with a line, and the count of play commands stays at 2.
TEST_F(ScalerTaskTest, ClosedCaptionsStopWhenBothChannelsAreOff)
{
    Printed([] {
        Scaler_PlayVbiCC(0);
        Scaler_PlayVbiCC(1);
    });
    EXPECT_EQ(sent(SCALERIOC_PLAY_VBI_CC).back().slot, (std::vector<uint8_t>{1}));
    Scaler_StopVbiCC(0);
    EXPECT_TRUE(sent(SCALERIOC_STOP_VBI_CC).empty());
    Scaler_StopVbiCC(1);
    EXPECT_EQ(sent(SCALERIOC_STOP_VBI_CC).size(), 1u);
    EXPECT_NE(Printed([] { Scaler_PlayVbiCC(2); }).find("refused"), std::string::npos);
    EXPECT_EQ(sent(SCALERIOC_PLAY_VBI_CC).size(), 2u);
    Scaler_VbiCCSlotEnable();
    // Two words of value 1, high byte first, compared directly in the shared-memory slot of the
    // command.
    const uint8_t want[8] = {0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(GetRPCShareMemAddr(SCALERIOC_VBI_SLICER_STATE), want, 8), 0);
}

// Word 0 of the reply selects the mode and word 3 gives the width: 3 becomes mode 89 and 1920 is
// stored as it is. With 11 there is no matching mode; the call still answers 1 and prints a line,
// and the mode stays at 89. The 5 stored beforehand makes the first change visible.
TEST_F(ScalerTaskTest, VoInformationDecodesTheMode)
{
    sim::VideoScalerDriver::VoInfo words{};
    words[0] = 3;
    words[3] = 1920;
    words[8] = 1;
    driver().set_vo_info(words);
    Scaler_SetCurDisplay(0);
    Scaler_DispSetInputInfo(SLR_INPUT_MODE_CURR, 5);
    Printed([] { EXPECT_EQ(Scaler_GetVoInfoFromDriver(), 1); });
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR), 89u);
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID), 1920u);
    words[0] = 11;
    driver().set_vo_info(words);
    EXPECT_NE(Printed([] { EXPECT_EQ(Scaler_GetVoInfoFromDriver(), 1); }).find("unknown display mode!!!"),
              std::string::npos);
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR), 89u);
}

// Sizes match with some tolerance: 1918 x 2210 still counts as type 2, while 1930 x 2205 matches
// nothing. The interlace status takes part as well: 1920 x 540 interlaced is type 3, but 1920 x
// 2205 interlaced gives 0.
TEST_F(ScalerTaskTest, FramePackingAndEyeGuard)
{
    const struct {
        uint16_t w, l;
        int interlaced;
        int want;
    } cases[] = {{1918, 2210, 0, 2}, {1930, 2205, 0, 0}, {1280, 1470, 0, 1}, {1920, 540, 1, 3}, {1920, 2205, 1, 0}};
    Scaler_SetCurDisplay(0);
    for (const auto& c : cases) {
        Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID, c.w);
        Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPV_ACT_LEN, c.l);
        Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, uint16_t(c.interlaced));
        EXPECT_EQ(Scaler_GetFramePackingType(), c.want) << c.w << "x" << c.l;
    }
    Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, 0);
    EXPECT_EQ(Printed([] { EXPECT_EQ(Scaler_IsEyeGuardOn(2), 0); }), "EG Index Error!\n");
    Scaler_SetEyeGuardMode(2, 1);
    EXPECT_EQ(Scaler_IsEyeGuardOn(0), 0);
    EXPECT_EQ(Scaler_IsEyeGuardOn(1), 1);
    Scaler_SetEyeGuardMode(0, 0);
}

// ---------------------------------------------------------------------------
// Table registry.

TEST_F(ScalerTaskTest, RegistryRoutesByIndex)
{
    // Static because the registry keeps pointers for some indexes, as the gamma checks show: a
    // table on the stack would be gone when it is next read. 990 bytes cover the largest size sent
    // below, 480.
    static uint8_t table[990];
    EXPECT_EQ(Printed([] { EXPECT_EQ(Scaler_RegTable(35, table), 0); }), "Error: Scaler_RegTable() failed!!\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(Scaler_RegTable(72, table), 0); }), "Error: Scaler_RegTable() failed!!\n");
    // A null table is refused without the error line that an unknown index gives.
    EXPECT_EQ(Printed([] { EXPECT_EQ(Scaler_RegTable(34, nullptr), 0); }), "");
    static GammaTable gamma0, gamma23;
    // Gamma tables start at index 10, so index 33 lands at 33 - 10 = 23.
    EXPECT_EQ(Scaler_RegTable(10, gamma0), 1);
    EXPECT_EQ(Scaler_RegTable(33, gamma23), 1);
    EXPECT_EQ(drvif_color_get_gamma_table(0), gamma0);
    EXPECT_EQ(drvif_color_get_gamma_table(23), gamma23);
    static uint16_t t45[55 * 9];
    // The entry is 16 bits wide and must reach the firmware with the high byte first, whatever the
    // host's byte order: 0x0102 arrives as 1, 2.
    t45[0] = 0x0102;
    EXPECT_EQ(Scaler_RegTable(45, t45), 1);
    ASSERT_EQ(sent(16).size(), 1u);
    EXPECT_EQ(sent(16)[0].slot[0], 1);
    EXPECT_EQ(sent(16)[0].slot[1], 2);
    const struct {
        int index;
        uint32_t command;
        size_t size;
    } sends[] = {{52, 91, 20}, {70, 112, 480}, {71, 113, 480}};
    // These tables are sent byte for byte. The pattern steps by 7 and starts at the index, so a
    // shifted copy or one of another table's contents would not compare equal.
    for (const auto& s : sends) {
        for (size_t i = 0; i < s.size; ++i)
            table[i] = uint8_t(i * 7 + s.index);
        EXPECT_EQ(Scaler_RegTable(s.index, table), 1);
        ASSERT_EQ(sent(s.command).size(), 1u) << s.index;
        EXPECT_EQ(sent(s.command)[0].slot, std::vector<uint8_t>(table, table + s.size)) << s.index;
    }
}

// ---------------------------------------------------------------------------
// AV/SV windows.

TEST_F(ScalerTaskTest, AvsvWindowFromTablesByModeAndDecoderMode)
{
    // The window functions read these tables again after registration, so they are static. Rows
    // differ in the H length and offsets in both directions, which lets the results show the row
    // and the offset entry that were picked.
    static AvsvModeWindowRow windowsA[AVSV_MODE_ROWS], windowsB[AVSV_MODE_ROWS];
    static AvsvModeOffset offsetsA[8], offsetsB[8];
    for (int i = 0; i < AVSV_MODE_ROWS; ++i) {
        windowsA[i] = {{uint16_t(858 + i), 131, 704, 20, 240, 0, 0, 0, 0}};
        windowsB[i] = {{uint16_t(900 + i), 140, 700, 30, 250, 0, 0, 0, 0}};
    }
    for (int m = 0; m < 8; ++m) {
        offsetsA[m] = {int8_t(m), int8_t(-m)};
        offsetsB[m] = {int8_t(10 + m), 0};
    }
    EXPECT_EQ(avsv_regTable(0, nullptr), 0);
    ASSERT_EQ(Scaler_RegTable(38, windowsA), 1);
    ASSERT_EQ(Scaler_RegTable(39, windowsB), 1);
    ASSERT_EQ(Scaler_RegTable(55, offsetsA), 1);
    ASSERT_EQ(Scaler_RegTable(56, offsetsB), 1);
    static InputSrcTableRow rows[2];
    rows[0].srcId = uint16_t(_SRC_AV << 8);
    rows[1].srcId = uint16_t(_SRC_SV << 8);
    // Display 0 gets the AV row and display 1 the S-video row, so that tables 38 and 55 are tried
    // through the one and tables 39 and 56 through the other.
    Printed([] { ASSERT_EQ(Scaler_InitDispInfo(rows, 2, 0, 1), 1); });
    Scaler_SetCurDisplay(0);
    // AV: the decoder's start-state mode 0.
    const struct {
        uint8_t modeId;
        int entry;
    } cases[] = {{88, 0}, {89, 6}};
    // The mode id counts from 88 to pick the row, and the offset entry is added to the window's
    // start. Mode 89 takes row 1, H length 859, and entry 6: the H start is 130 + 6 = 136 and the
    // V start 20 - 6 = 14.
    for (const auto& c : cases) {
        Printed([&] { avsv_set_mode_window(0, c.modeId); });
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_H_LEN), 858u + c.modeId - 88);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_ORG_IPH_ACT_STA), 130u + c.entry);  // 131 used as 130
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_ORG_IPV_ACT_STA), uint32_t(20 - c.entry));
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_ORG_IPV_ACT_LEN), 240u);
    }
    // A mode id without a row changes nothing.
    EXPECT_NE(Printed([] { avsv_set_mode_window(0, 87); }).find("no window for mode 87"), std::string::npos);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_H_LEN), 859u);
    // S-video: tables B.
    Scaler_SetCurDisplay(1);
    Printed([] { avsv_set_mode_window(1, 88); });
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_H_LEN), 900u);
    // 140 from the S-video window plus 10 from entry 0 of its offsets.
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_ORG_IPH_ACT_STA), 150u);
    Scaler_SetCurDisplay(0);
}

// ---------------------------------------------------------------------------
// The running task (on the board's virtual clock).

class RunningTaskTest : public ScalerTaskTest {
protected:
    // Creating the task answers 1 for each test of this fixture, including those that find it
    // parked by the one before; clearing the pause is what sets such a task going again. The base
    // SetUp comes first because a turn needs the ring and the shared memory.
    void SetUp() override
    {
        ScalerTaskTest::SetUp();
        Scaler_StoreTaskStopped(0);
        first_state::Mark(first_state::kScalerTask);
        ASSERT_EQ(Printed([] { EXPECT_EQ(Scaler_CreateTask(), 1); }).find("pthread"), std::string::npos);
        Scaler_SetTaskPause(0);
    }
    // Parks the task: once a turn in flight has ended under the scaler
    // mutex, the next turn finds the ring empty and the task then waits.
    void TearDown() override
    {
        Scaler_SetTaskPause(1);
        Scaler_ClearCommands();
        Scaler_LockMutex();
        Scaler_UnlockMutex();
        Scaler_StoreTaskStopped(0);
        // The base TearDown frees the shared memory, so it has to come after the task is parked; a
        // turn still running would otherwise send through a freed block.
        ScalerTaskTest::TearDown();
    }
    static uint64_t now_ms() { return board().clock().uptime_ns() / 1000000; }
    // Lets the task run for at least `ms` of board time.
    static void run_for(uint64_t ms)
    {
        // Measured on the board's clock and not on the host's, because the task's period runs on
        // that clock. A failing ASSERT here returns from run_for alone, and the calling test goes
        // on with its own checks.
        const uint64_t until = now_ms() + ms;
        ASSERT_TRUE(Eventually([&] { return now_ms() >= until; }));
    }
};

// The display-information record as Python's struct reads it: 28 big-endian
// words, printed as one line per display.
const char kDispInfoScript[] = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) == 112, len(data)
words = struct.unpack('>28I', data)
for d in range(2):
    print(' '.join(str(w) for w in words[14 * d:14 * d + 14]))
)";

// Lets an independent reader decode the pushed bytes, so that a mistake in byte order or word
// order cannot cancel itself out in the test's own code. Failures come back as text, which cannot
// equal the expected lines and shows up in the test's message.
std::string python_words(const std::vector<uint8_t>& record)
{
    char dir[] = "/tmp/scaler_task_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "mkdtemp failed";
    const std::string script = std::string(dir) + "/read.py", data = std::string(dir) + "/record.bin";
    FILE* f = fopen(script.c_str(), "w");
    fputs(kDispInfoScript, f);
    fclose(f);
    f = fopen(data.c_str(), "wb");
    fwrite(record.data(), 1, record.size(), f);
    fclose(f);
    std::string out;
    if (FILE* p = popen(("/usr/bin/python3 '" + script + "' '" + data + "'").c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        // Also catches the script's own length check: a record that is not 112 bytes long ends
        // Python with an error status.
        if (pclose(p) != 0)
            out += "python3 failed";
    }
    // The files go first, since rmdir removes an empty directory only.
    unlink(script.c_str());
    unlink(data.c_str());
    rmdir(dir);
    return out;
}

TEST_F(RunningTaskTest, PostedCommandIsDispatchedOnceAndTheDisplayInfoPushedOnce)
{
    ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "python3 missing";
    // Listed in the order of the record's words, because want is built from this order and
    // compared with the decoded push. A field moved here moves the expected word with it.
    const uint32_t fields[14] = {SLR_INPUT_SOURCE,      SLR_INPUT_STATE,        SLR_INPUT_STATUS,
                                 SLR_INPUT_DISPLAY,     SLR_INPUT_MEM_ACT_WID,  SLR_INPUT_MEM_ACT_LEN,
                                 SLR_INPUT_MEM_ACT_HSTA, SLR_INPUT_MEM_ACT_VSTA, SLR_INPUT_MODE_CURR,
                                 SLR_INPUT_DISP_WID,    SLR_INPUT_DISP_LEN,     SLR_INPUT_V_FREQ,
                                 SLR_INPUT_CAP_WID,     SLR_INPUT_CAP_LEN};
    const int stamp = next_stamp();
    std::string want;
    // The fields (display and source among them) go back to their values
    // at the end: later tests index tables with them.
    uint32_t saved[2][14];
    // Held over all 28 writes. Otherwise a turn could push a half-changed record, and the test
    // would see two pushes instead of one.
    Scaler_LockMutex();
    for (uint8_t d = 0; d < 2; ++d) {
        for (int w = 0; w < 14; ++w) {
            saved[d][w] = Scaler_DispGetInputInfoByDisp(d, fields[w]);
            // Distinct for each word and display within a run: with stamp 1, word 2 of display 1
            // is 200 + 2 + 1 + 3 = 206. The stamp makes the record differ from the one an earlier
            // repetition pushed, without which there would be no push to count.
            const uint16_t value = uint16_t(100 * (d + 1) + w + 1 + 3 * stamp);  // new at each run
            Scaler_DispSetInputInfoByDisp(d, fields[w], value);
            want += std::to_string(value) + (w == 13 ? "\n" : " ");
        }
    }
    Scaler_UnlockMutex();
    clear_msg_done();
    Scaler_PostCommand(_UI2FL_MAIN_TICK);
    ASSERT_TRUE(Eventually([] { return msg_done() == 1; }));
    EXPECT_TRUE(drained());
    clear_msg_done();
    Scaler_PostCommand(_UI2FL_MAIN_TICK);
    ASSERT_TRUE(Eventually([] { return msg_done() == 1; }));
    // Gives further turns the time to make a second push by mistake before the log is counted.
    run_for(50);
    EXPECT_TRUE(drained());
    const auto pushes = sent(SCALERIOC_SET_DISP_INFO);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_TRUE(pushes[0].ok);
    EXPECT_EQ(python_words(pushes[0].slot), want);
    Scaler_LockMutex();
    for (uint8_t d = 0; d < 2; ++d)
        for (int w = 0; w < 14; ++w)
            Scaler_DispSetInputInfoByDisp(d, fields[w], saved[d][w]);
    Scaler_UnlockMutex();
}

// Stopped and paused are separate switches. While stopped, the posted tick stays in the ring
// untouched and is dispatched once the stop is taken back.
TEST_F(RunningTaskTest, StoppedOrPausedTaskTakesNothing)
{
    Scaler_StoreTaskStopped(1);
    clear_msg_done();
    Scaler_PostCommand(_UI2FL_MAIN_TICK);
    run_for(100);  // ten turns and more
    EXPECT_EQ(msg_done(), 0);
    EXPECT_EQ(pending(), (std::vector<int>{_UI2FL_MAIN_TICK}));
    Scaler_StoreTaskStopped(0);
    ASSERT_TRUE(Eventually([] { return msg_done() == 1; }));

    // Paused: at most the turn in flight takes one more command.
    Scaler_SetTaskPause(1);
    // Two commands, because the turn in flight may still take the first. The second must then
    // remain, which is why the check looks at the last entry and not at the count.
    Scaler_PostCommand(_UI2FL_SUB_TICK);
    Scaler_PostCommand(_UI2FL_SUB_RESETUP);
    // Waits until the task itself reports that it is parked; a look at the ring before that could
    // race with the last turn.
    ASSERT_TRUE(Eventually([] { return Scaler_TaskWaitsInPause() == 1; }));
    const std::vector<int> left = pending();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.back(), _UI2FL_SUB_RESETUP);
    Scaler_SetTaskPause(0);
    ASSERT_TRUE(Eventually(drained));
}

// Scaler_Stop returns after the turn in flight has ended, so the flag cleared right behind it
// cannot be set by an older command. The tick posted next is still in the ring after 100 ms and is
// dispatched when Scaler_Run lets the task go on.
TEST_F(RunningTaskTest, StopWaitsForTheTurnInFlightAndRunResumes)
{
    Printed([] { Scaler_Stop(); });
    clear_msg_done();
    Scaler_PostCommand(_UI2FL_MAIN_TICK);
    run_for(100);
    EXPECT_EQ(msg_done(), 0) << "after Scaler_Stop returns the task takes nothing";
    EXPECT_EQ(pending(), (std::vector<int>{_UI2FL_MAIN_TICK}));
    Printed([] { Scaler_Run(); });
    ASSERT_TRUE(Eventually([] { return msg_done() == 1; }));
}

TEST_F(RunningTaskTest, ConcurrentPostersLoseNothingTheRingHolds)
{
    // 4 x 4 = 16 stays below the 19 places, so a missing command would point to a lost update
    // between posters and not to a full ring.
    constexpr int kPosters = 4, kEach = 4;  // 16 fit in the ring whatever the task takes
    auto post_all = [] {
        std::vector<std::thread> posters;
        for (int t = 0; t < kPosters; ++t)
            posters.emplace_back([] {
                for (int i = 0; i < kEach; ++i)
                    Scaler_PostCommand(_UI2FL_SUB_TICK);
            });
        for (auto& t : posters)
            t.join();
    };
    // While the task takes them.
    post_all();
    EXPECT_TRUE(Eventually(drained)) << pending().size() << " left";
    // With the task stopped every command is still in the ring.
    Printed([] { Scaler_Stop(); });
    post_all();
    // The commands are identical, so the number left is what can be checked, not their order.
    EXPECT_EQ(pending().size(), size_t(kPosters * kEach));
    Printed([] { Scaler_Run(); });
    EXPECT_TRUE(Eventually(drained)) << pending().size() << " left";
}

// ---------------------------------------------------------------------------
// Library start-up.

TEST_F(ScalerTaskTest, CreateTaskRefusesTheTableOrStartsInOrder)
{
    // A task started by an earlier test is parked for good: the start-up is
    // seen where no task runs yet.
    RUN_ALONE_ONCE_MARKED(first_state::kScalerTask);
    const bool noGroup = Scaler_TimerGroup() == SCALER_TIMER_NO_GROUP;
    // A null table is refused before anything starts: no command is sent, and where there was no
    // timer group there is still none, as the 5 below shows.
    Printed([] { EXPECT_EQ(fw_firmware_createTask(nullptr, 2, 0, 1), 0); });
    EXPECT_TRUE(driver().commands().empty());
    if (noGroup) {
        EXPECT_EQ(Scaler_TimerRestart(1, 10, nullptr), 5);
    }

    // The display start-up needs the panel's two pins.
    char root[] = "/tmp/scaler_task_rootXXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string pins = std::string(root) + "/sys/velmora_boards/pcb_enum";
    ASSERT_EQ(system(("mkdir -p '" + pins + "'").c_str()), 0);
    for (const char* pin : {"PIN_LVDS_ON_OFF", "PIN_BL_ON_OFF"}) {
        FILE* f = fopen((pins + "/" + pin).c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The character at index 4 tells the two pins apart: L in PIN_LVDS_ON_OFF, B in
        // PIN_BL_ON_OFF.
        fputs(pin[4] == 'L' ? "0x0000000000010A03" : "0x0000000000010B03", f);
        fclose(f);
    }
    // Set before the pins are read, so that pcbMgr_Init takes them from the temporary tree.
    setenv("BOARD_ROOT", root, 1);
    Printed([] { pcbMgr_Init(); });

    static InputSrcTableRow rows[3];
    for (int i = 0; i < 3; ++i)
        rows[i].srcId = uint16_t((i == 0 ? _SRC_VGA : _SRC_AV) << 8);
    // These values come back in the panel command checked below: 1125 is 0x0465, 20 is the start,
    // 1100 is 0x044c, and the 3D option is 1, each as a word with the high byte first.
    PANEL_PARAMETER panel = {};
    panel.iV_TOTAL = 1125;
    panel.iV_ACTIVE_START = 20;
    panel.iV_ACTIVE_END = 1100;
    panel.iWIDTH = 1920;
    panel.iHEIGHT = 1080;
    panel.i3D_SUPPORT = 1;
    Panel_SetParameter(&panel, sizeof panel);
    // The share block laid out for this source count, as the firmware's.
    Printed([] {
        ASSERT_EQ(Scaler_InitDispInfo(rows, 3, 0, 1), 1);
        FreeRPCShareMem();
        ASSERT_EQ(InitRPCShareMem(), 0);
    });
    driver().set_sources(3);
    // Marks the end of what was logged so far, so that the order check looks at the start-up's
    // commands alone.
    const size_t first = driver().commands().size();
    const uint8_t mode3D = Scaler3DMode;
    if (noGroup)
        Vl_TimerServiceInit();
    // The task enables capture as it starts, outside the scaler mutex, and
    // then sets its period: a period other than this one shows it has started.
    constexpr int kNotStarted = 7777;
    Scaler_SetTaskPeriod(kNotStarted);
    // A 1280-wide magnifier record: its four step counts differ from those
    // of the sizes computed without one.
    static ScalerMagnifierRecord magnifier = {};
    magnifier.panelWidth = 1280;
    Scaler_StoreMagnifierTable(nullptr);
    // Computes the sizes with no record registered. The step counts checked afterwards can then
    // come from nowhere but the start-up itself, run with the record in place.
    Scaler_InitMagnifierSizes();
    Scaler_StoreMagnifierTable(&magnifier);
    first_state::Mark(first_state::kScalerTask);
    const std::string out = Printed([] { EXPECT_EQ(fw_firmware_createTask(rows, 3, 0, 1), 1); });
    const ScalerMagnifierSizes sizes = Scaler_GetMagnifierSizes();
    Scaler_StoreMagnifierTable(nullptr);
    EXPECT_EQ(sizes.nAx, 4);
    EXPECT_EQ(sizes.nAy, 4);
    EXPECT_EQ(sizes.nBx, 2);
    EXPECT_EQ(sizes.nBy, 2);
    EXPECT_EQ(sizes.aw, Scaler_GetDispActiveWidth() - 4 * 196);
    EXPECT_EQ(sizes.bh, Scaler_GetDispVActLen() - 2 * 480);
    EXPECT_NE(out.find("scaler library init ..."), std::string::npos);
    EXPECT_NE(out.find(" End of sync rtnr, dnr, dcc level"), std::string::npos);
    EXPECT_NE(Scaler_TimerGroup(), SCALER_TIMER_NO_GROUP);
    EXPECT_EQ(Scaler3DMode & 0x40, 0x40);

    std::vector<uint32_t> order;
    std::vector<uint8_t> panelInfo;
    const auto all = driver().commands();
    for (size_t i = first; i < all.size(); ++i) {
        const uint32_t c = all[i].command;
        // Filters for the five commands whose order matters. Others are logged in between, and the
        // new task may send some of its own meanwhile, so the complete log has no fixed order to
        // compare.
        if (c == 27 || c == 28 || c == 45 || c == 47 || c == 126) {
            order.push_back(c);
            EXPECT_TRUE(all[i].ok) << c;
            if (c == 126)
                panelInfo = all[i].slot;
        }
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{27, 28, 45, 47, 126}));
    EXPECT_EQ(panelInfo, (std::vector<uint8_t>{0, 0, 0x04, 0x65, 0, 0, 0, 20, 0, 0, 0x04, 0x4c, 0, 0, 0, 1}));

    // Park the task it started (once it has started, so that nothing it
    // writes outlives this test) and put back the panel options start-up set.
    ASSERT_TRUE(Eventually([] { return Scaler_GetTaskPeriod() != kNotStarted; }));
    // The same parking as in the running fixture's TearDown, needed here because this test uses
    // the base fixture: pause, empty the ring, then pass through the mutex once to wait out a turn
    // in flight.
    Scaler_SetTaskPause(1);
    Scaler_ClearCommands();
    Scaler_LockMutex();
    Scaler_UnlockMutex();
    Scaler3DMode = mode3D;
    Scaler_SetActiveModeFRCOption(0);
    Scaler_SetFixDclkMode(0);
    Scaler_SetFixDclk(0);
    Scaler_SetFRCFixDclkOption(0);
    Scaler_SetPositionRestoreEnable(0);
    Scaler_Set3DResetOnSrcChange(0);
    Panel_SetParameter(nullptr, 0);
    // The timer group start-up made polls on the board clock: later tests
    // would find their time moved on. The service's end joins its thread.
    if (noGroup) {
        EXPECT_EQ(Scaler_TimerRelease(), 1);
        Vl_TimerServiceDeInit();
    }
    // The memory region the start-up laid out goes as well.
    Printed([] { drvif_memory_release(); });
    // Removes the pin files and reads the pins again while BOARD_ROOT still points at the
    // temporary tree, so that the two test pins are forgotten. The variable is cleared after that,
    // and rmdir can then remove the emptied root.
    ASSERT_EQ(system(("rm -rf '" + std::string(root) + "/sys'").c_str()), 0);
    Printed([] { pcbMgr_Init(); });
    unsetenv("BOARD_ROOT");
    rmdir(root);
}

// Start-up sends the panel information while the worker may already be
// sending. Two senders at once: each fills the slot and sends it in one hold
// of the channel, so the thread checker finds no slot access of one thread
// unordered with the other's, and each command carries the panel's words.
TEST_F(ScalerTaskTest, PanelInformationIsFilledAndSentInOneHoldOfTheChannel)
{
    const size_t first = driver().commands().size();
    std::thread one([] { drvif_scaler3d_set_panel_info(); });
    std::thread two([] { drvif_scaler3d_set_panel_info(); });
    one.join();
    two.join();
    const auto all = driver().commands();
    // The default panel's numbers as words with the high byte first: 0x0465 is 1125, 0x10 is 16
    // and 0x0448 is 1096, followed by 2.
    const std::vector<uint8_t> want = {0, 0, 0x04, 0x65, 0, 0, 0, 0x10, 0, 0, 0x04, 0x48, 0, 0, 0, 2};
    // Within this test the counter hides the fixture's sent() function, which is why the log is
    // searched by hand.
    int sent = 0;
    for (size_t i = first; i < all.size(); ++i)
        if (all[i].command == 126) {
            ++sent;
            EXPECT_EQ(all[i].slot, want) << "1125, 16, 1096, pattern retarder";
        }
    EXPECT_EQ(sent, 2);
}

// The word is 3 when the panel supports 3D and is 1366 wide; a 1920 panel with 3D and a 1366 panel
// without it both give 1, so neither condition is enough alone. Word 27 starts at byte 108 of the
// 116-byte slot.
TEST_F(ScalerTaskTest, ThreeDInfoWord27FollowsThePanelWidth)
{
    const struct {
        uint8_t support3D;
        uint16_t width;
        uint32_t want;
    } cases[] = {{1, 1366, 3}, {1, 1920, 1}, {0, 1366, 1}};
    for (const auto& c : cases) {
        PANEL_PARAMETER panel = {};
        panel.iWIDTH = c.width;
        panel.iHEIGHT = 768;
        panel.i3D_SUPPORT = c.support3D;
        Panel_SetParameter(&panel, sizeof panel);
        Scaler_SendDisp3DInfo();
        const auto pushes = sent(SCALERIOC_SET_DISP3D_INFO);
        ASSERT_FALSE(pushes.empty());
        const uint8_t* w27 = pushes.back().slot.data() + 4 * 27;
        EXPECT_EQ(uint32_t(w27[0]) << 24 | uint32_t(w27[1]) << 16 | uint32_t(w27[2]) << 8 | w27[3], c.want)
            << int(c.support3D) << " " << c.width;
    }
    EXPECT_EQ(sent(SCALERIOC_SET_DISP3D_INFO).size(), 3u);
    Panel_SetParameter(nullptr, 0);
}

// ---------------------------------------------------------------------------
// OSD shift, capture description and extra-buffer zoom.

TEST_F(ScalerTaskTest, OsdShiftIsClampedStoredAndApplied)
{
    constexpr uint32_t kOsdShift = 0xb80282b4;
    Printed([] { Scaler_Set3DOsdShiftEnable(1); });
    // The value is limited to -29 to 25. The register holds it twice, in bits 0 to 10 and 12 to
    // 22, as an 11-bit two's complement number: -29 is stored as 2048 - 29 = 0x7e3. Masking the
    // expected value the same way makes the negative case comparable.
    const struct {
        int value;
        int32_t stored;
    } cases[] = {{40, 25}, {-40, -29}, {7, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(Printed([&] { Scaler_Set3DOsdShiftValue(c.value); }),
                  "[2D3D] OSD Value=" + std::to_string(c.stored) + "\n");
        EXPECT_EQ(Scaler_Get3DOsdShiftValue(), c.stored);
        const uint32_t reg = IoReg_Read32(kOsdShift);
        EXPECT_EQ(reg & 0x7ffu, uint32_t(c.stored) & 0x7ffu) << c.value;
        EXPECT_EQ((reg >> 12) & 0x7ffu, uint32_t(c.stored) & 0x7ffu) << c.value;
    }
    EXPECT_EQ(Printed([] { Scaler_Set3DOsdShiftWay(1); }), "[2D3D] OSD shiftWay=R/L[0/1]\n");
    // The way is shown by two bits, of which exactly one is set: way 1 sets bit 11 and clears bit
    // 23, way 0 the reverse. The mask leaves out the shift value.
    EXPECT_EQ(IoReg_Read32(kOsdShift) & 0x800800u, 0x800u);
    EXPECT_EQ(Scaler_Get3DOsdShiftWay(), 1);
    EXPECT_EQ(Printed([] { Scaler_Set3DOsdShiftWay(0); }), "[2D3D] OSD shiftWay=R/L[1/0]\n");
    EXPECT_EQ(IoReg_Read32(kOsdShift) & 0x800800u, 0x800000u);
    // Off writes 0; a value set while off is stored but not applied.
    Printed([] { Scaler_Set3DOsdShiftEnable(0); });
    EXPECT_EQ(IoReg_Read32(kOsdShift) & 0x7ff7ffu, 0u);
    // No console line appears because nothing is written to the register. Turning the shift on
    // afterwards applies the stored 5.
    EXPECT_EQ(Printed([] { Scaler_Set3DOsdShiftValue(5); }), "");
    EXPECT_EQ(Scaler_Get3DOsdShiftValue(), 5);
    EXPECT_EQ(Printed([] { Scaler_Set3DOsdShiftEnable(1); }), "[2D3D] OSD Value=5\n");
    EXPECT_EQ(Scaler_Get3DOsdShiftEnable(), 1);
    EXPECT_EQ(IoReg_Read32(kOsdShift) & 0x7ffu, 5u);
    Printed([] {
        Scaler_Set3DOsdShiftValue(0);
        Scaler_Set3DOsdShiftEnable(0);
    });
}

TEST_F(ScalerTaskTest, CaptureInfoDescribesTheMainBuffer)
{
    SCALER_CAPTURE_INFO info;
    // A value the call never gives, so that the 0 checked below must have been written by it.
    info.valid = 9;
    Printed([] { drvif_memory_free_slot(SLR_MEM_ALL); });
    EXPECT_EQ(Scaler_GetCaptureInfo(&info), &info);
    EXPECT_EQ(info.valid, 0);
    EXPECT_EQ(info.address, 0u);
    EXPECT_EQ(info.alignedWidth, 0u);

    Printed([] { drvif_memory_init(); });
    const uint32_t slot = drvif_memory_alloc_slot(SLR_MEM_MAIN1, 0x100000, 0);
    ASSERT_NE(slot, SLR_MEM_NO_ADDR);
    const uint32_t start = drvif_memory_get_region_start();
    Scaler_SetCurDisplay(0);
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPH_ACT_WID, 1366);
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPV_ACT_LEN, 384);
    Scaler_DispSetStatus(0, SLR_DISP_DI, 1);
    // The width is rounded up to a multiple of 16: 1366 becomes 86 x 16 = 1376, 1920 is already
    // 120 x 16, and 1 becomes 16. The unrounded width is reported beside it.
    const struct {
        uint16_t width;
        uint16_t aligned;
    } cases[] = {{1366, 1376}, {1920, 1920}, {1, 16}};
    for (const auto& c : cases) {
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_CAP_WID, c.width);
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_CAP_LEN, 768);
        Scaler_GetCaptureInfo(&info);
        EXPECT_EQ(info.valid, 1);
        EXPECT_EQ(info.address, slot);
        EXPECT_EQ(info.alignedWidth, c.aligned) << c.width;
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.length, 768u);
        EXPECT_EQ(info.length2, 768u);
    }
    EXPECT_EQ(info.orgWidth, 1366u);
    EXPECT_EQ(info.orgLength, 768u);  // DI: doubled
    const uint32_t cached = uint32_t(reinterpret_cast<uintptr_t>(drvif_scaler3d_get_table3()));
    const uint32_t uncached = uint32_t(reinterpret_cast<uintptr_t>(drvif_scaler3d_get_table2()));
    ASSERT_NE(cached, 0u);
    // Both views are the mapped base plus the buffer's distance from the region's start. The sums
    // are unsigned 32-bit, so they come out the same in whichever order the terms are added and
    // subtracted.
    EXPECT_EQ(info.view1, cached + slot - start);
    EXPECT_EQ(info.view2, uncached + slot - start);
    Scaler_DispSetStatus(0, SLR_DISP_DI, 0);
    Scaler_GetCaptureInfo(&info);
    EXPECT_EQ(info.orgLength, 384u);
    Printed([] { drvif_memory_release(); });
}

// Stands for a registered size callback: H goes in the first byte and V in the second. The zoom
// window then shows 80 and 90, the mirror at 200 of the ratios 120 and 110.
void zoom_80_90(uint8_t* hv)
{
    hv[0] = 80;
    hv[1] = 90;
}

TEST_F(ScalerTaskTest, ExtraBufferZoomUsesTheZoomSizeCallback)
{
    // The zoom's capture window (200 - ratio percent) shows the ratios asked
    // for.
    const auto zooms_to = [](const char* window) {
        const std::string out = Printed([] { Scaler_ApplyExtraBufferZoom(); });
        return out.find(window) != std::string::npos;
    };
    Scaler_SetMemExtraBufferOption(1);
    Scaler_SetExtraBufferZoomEnable(1);
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_FRAMESYNC, 0);
    CVoClearInfoFailFlag();
    // Option off: nothing.
    Scaler_SetExtraBufferZoomEnable(0);
    EXPECT_FALSE(zooms_to("zoom frc mode"));
    Scaler_SetExtraBufferZoomEnable(1);
    // No callback registered in this process yet: 100 x 100.
    static bool registered = false;
    if (!registered) {
        // The registration lasts as long as the process, so the fallback of 100 x 100 can be seen
        // in the first run alone; the static flag skips this check when the suite is repeated.
        EXPECT_TRUE(zooms_to(" 100.000000 100.000000\n"));
    }
    ASSERT_EQ(Scaler_RegTable(59, reinterpret_cast<void*>(&zoom_80_90)), 1);
    registered = true;
    EXPECT_TRUE(zooms_to(" 80.000000 90.000000\n")) << "zoomed to 120 x 110";
    // Frame sync: the VO information is marked failed and the VO given
    // 100 ms; the zoom of a frame-synced picture that is not VO is refused.
    const uint64_t t0 = board().clock().uptime_ns();
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_FRAMESYNC, 1);
    EXPECT_TRUE(zooms_to("framesync mode and pip not support zoom in & zoom out"));
    EXPECT_EQ(CVoGetInfoFailFlag(), 1);
    EXPECT_GE(board().clock().uptime_ns() - t0, 100000000u);
    CVoClearInfoFailFlag();
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_FRAMESYNC, 0);
    Scaler_SetMemExtraBufferOption(0);
    Scaler_SetExtraBufferZoomEnable(0);
}

// Index 0 registers the user-mode records and index 3 those per source. The lookups return
// pointers into the registered arrays and not copies, so a change made through them changes the
// caller's table.
TEST_F(ScalerTaskTest, RegistryKeepsThePositionRecords)
{
    static ModeCurrInfo user[4], perSource[4];
    ASSERT_EQ(Scaler_RegTable(0, user), 1);
    ASSERT_EQ(Scaler_RegTable(3, perSource), 1);
    EXPECT_EQ(Scaler_GetUserModePositionTable(), user);
    EXPECT_EQ(Scaler_GetSourcePositionTable(), perSource);
    EXPECT_EQ(drvif_scaler3d_GetTable(), perSource);
    // The screen record is looked up within the source rows: one at least.
    static const InputSrcTableRow rows[1] = {};
    const uint8_t count = Scaler_GetInputSrcCount();
    if (count == 0)
        Scaler_InitDispInfo(rows, 1, 0, 0);
    EXPECT_EQ(SyncProc_GetScreenModeCurrInfo(0), &perSource[0]);
}

TEST_F(ScalerTaskTest, AvsvDecoderModesPickTheirOffsets)
{
    static AvsvModeWindowRow windows[AVSV_MODE_ROWS];
    static AvsvModeOffset offsets[8];
    for (int i = 0; i < AVSV_MODE_ROWS; ++i)
        windows[i] = {{858, 130, 704, 20, 240, 0, 0, 0, 0}};
    // Steps of 10 make the H start name the entry used: 130 + 10 x entry, so entry 6 gives 190.
    for (int m = 0; m < 8; ++m)
        offsets[m] = {int8_t(10 * m), 0};
    ASSERT_EQ(Scaler_RegTable(38, windows), 1);
    ASSERT_EQ(Scaler_RegTable(55, offsets), 1);
    static InputSrcTableRow rows[1];
    rows[0].srcId = uint16_t(_SRC_AV << 8);
    Printed([] { ASSERT_EQ(Scaler_InitDispInfo(rows, 1, 0, 0), 1); });
    Scaler_SetCurDisplay(0);
    constexpr uint32_t kVdcModeStatus = 0xb80191c4;
    // Not every decoder mode has an entry of its own under each mode id. Under 88, modes 2 and 7
    // fall back to entry 0, while 1 and 4 are used directly; under 89, modes 0 and 5 fall back to
    // 6, while 3 and 7 are used directly.
    const struct {
        uint8_t modeId, decoderMode;
        int entry;
    } cases[] = {{88, 4, 4}, {88, 2, 0}, {88, 1, 1}, {88, 7, 0}, {89, 0, 6}, {89, 7, 7}, {89, 3, 3}, {89, 5, 6}};
    for (const auto& c : cases) {
        // The mode is in the low three bits, and bits 4 to 6 hold 7 throughout: mode 4 is written
        // as 0x74. Code that read the upper field would see 7 in every case and pick the wrong
        // entries.
        IoReg_Write32(kVdcModeStatus, 0x70u | c.decoderMode);  // the standard in use differs
        const std::string out = Printed([&] { avsv_set_mode_window(0, c.modeId); });
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_ORG_IPH_ACT_STA), 130u + 10 * c.entry)
            << int(c.modeId) << "/" << int(c.decoderMode);
        EXPECT_NE(out.find("vd_mode " + std::to_string(c.entry)), std::string::npos) << out;
    }
    // Back to mode 0, the value the other AV/SV window test expects of the decoder.
    IoReg_Write32(kVdcModeStatus, 0);
}

}  // namespace

}  // namespace scaler_task_test
