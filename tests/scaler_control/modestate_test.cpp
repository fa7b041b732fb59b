/*
 * Drives the mode state machine one message at a time on simulated displays. A test puts a display
 * on a source row in a given state, may select another source index or set flag bits, and then
 * hands one message code to run. The results are read back as the exact list of handler
 * operations, the state of each display, the flag bits and the commands left in the ring. Handler
 * calls pile up across runs, so a test that runs a second scenario clears them first. Running a
 * message does not take it from the ring; a queued copy has to be removed by the state machine.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/control/scaler_registry.h"
#include "tests/scaler_control/modestate_fixture.h"

namespace modestate_test {

using Ops = std::vector<std::string>;

TEST_F(ModeStateTest, SourceChangeReleasesTheOldRowInitialisesTheNewAndSearches)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    // Seeded with 2 so that the later value of 1 proves the order: 2 is cleared to 0, then one
    // failed detection counts 1. Without the clearing it would read 3.
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_FAIL_COUNT, 2);
    Scaler_SetDispSourceIndex(0, kVga);
    // Both bits are set so that the exact comparison below shows one bit dropped and the other
    // kept.
    modestate_flags = MODESTATE_MAIN_SET_UP | MODESTATE_DISPLAY_GATE;
    // The queued copy is separate from the code given to run, so its absence afterwards shows that
    // handling the change also cleans the ring.
    Scaler_PostCommand(_UI2FL_MAIN_SRC_CHANGE);
    Scaler_SetMsgDone(0);

    const std::string log = run(_UI2FL_MAIN_SRC_CHANGE);

    EXPECT_EQ(ops(), (Ops{"2:Release", "3:Initial", "3:DetectMode"}));
    EXPECT_EQ(state(0), _MODE_STATE_SEARCH);
    // Cleared by the change, then the search's failed VGA detection counted.
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_FAIL_COUNT), 1u);
    for (uint32_t field : {SLR_INPUT_SOURCE, SLR_INPUT_UI_SOURCE, SLR_INPUT_INIT_SOURCE})
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, field), kVga) << field;
    EXPECT_EQ(modestate_flags, MODESTATE_DISPLAY_GATE);  // main set-up bit cleared
    EXPECT_EQ(Scaler_GetMsgDone(), 1);
    // The change message is removed; the failed detection posts the tick.
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});
    EXPECT_NE(log.find("Initial State: disp = 0,  src = 3"), std::string::npos);
}

// The operation list is compared whole, so a Release of the old TV row would fail the test.
TEST_F(ModeStateTest, TvToTvChangeKeepsTheTunerPath)
{
    place(0, kTv, _MODE_STATE_ACTIVE);
    Scaler_SetDispSourceIndex(0, kTv2);
    run(_UI2FL_MAIN_SRC_CHANGE);
    EXPECT_EQ(ops(), (Ops{"1:Initial", "1:DetectMode"}));
}

TEST_F(ModeStateTest, SubSourceChange)
{
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    place(1, kAv, _MODE_STATE_ACTIVE);
    Scaler_SetDispSourceIndex(1, kYpbpr);

    // A pending swap takes the release off the sub display's hands.
    modestate_flags = MODESTATE_SUB_SRC_CHANGE | MODESTATE_MAIN_SET_UP;
    run(_UI2FL_SUB_SRC_CHANGE);
    EXPECT_EQ(ops(), (Ops{"4:Initial", "4:DetectMode"}));
    EXPECT_EQ(modestate_flags, MODESTATE_MAIN_SET_UP);
    EXPECT_EQ(state(1), _MODE_STATE_SEARCH);

    // The first run left display 1 in search on its new source. Clearing the calls and placing it
    // on AV again restores the old source whose release is expected next.
    calls.clear();
    place(1, kAv, _MODE_STATE_ACTIVE);
    Scaler_SetDispSourceIndex(1, kYpbpr);
    // The first run cleared the sub change bit, so this time no swap is pending and the old row is
    // released.
    run(_UI2FL_SUB_SRC_CHANGE);
    EXPECT_EQ(ops(), (Ops{"0:Release", "4:Initial", "4:DetectMode"}));
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE);  // the main display is left alone
}

TEST_F(ModeStateTest, SubMessagesWithMultiPictureOffChangeNothing)
{
    place(1, kAv, _MODE_STATE_ACTIVE);
    Scaler_SetDispSourceIndex(1, kHdmi);
    for (int m : {7, 8, 9, 10, 11, 12}) {
        // Reset for every message, so a code that marks itself done is caught by its own number.
        Scaler_SetMsgDone(0);
        run(m);
        EXPECT_EQ(Scaler_GetMsgDone(), 0) << m;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(state(1), _MODE_STATE_ACTIVE);
    EXPECT_TRUE(pending().empty());
}

TEST_F(ModeStateTest, MainSourceOfType17RunsOnlyTheCleanUp)
{
    // The high byte of the second field holds the source type, so row 0 is type 17. The table is
    // static because the captureless lambda below could not name an automatic array.
    static const InputSrcTableRow cleanup[2] = {{0, uint16_t(17 << 8), 0, 0, 5, nullptr, 0},
                                                {0, uint16_t(_SRC_AV << 8), 0, 0, 0, nullptr, 0}};
    quiet([] { Scaler_InitDispInfo(cleanup, 2, 0, 1); });
    place(0, 0, _MODE_STATE_ACTIVE);
    Scaler_SetMsgDone(0);
    run(_UI2FL_MAIN_TICK);
    EXPECT_TRUE(calls.empty());  // no CheckMode
    EXPECT_TRUE(pending().empty());  // no tick re-posted
    EXPECT_EQ(Scaler_GetMsgDone(), 1);
}

TEST_F(ModeStateTest, BadSourceIndexOrHandlerRowRefusesTheChange)
{
    for (uint8_t selected : {uint8_t(kBadRow), uint8_t(kRows), uint8_t(200)}) {
        place(0, kHdmi, _MODE_STATE_ACTIVE);
        Scaler_SetDispSourceIndex(0, selected);
        Scaler_PostCommand(_UI2FL_MAIN_SRC_CHANGE);
        const std::string log = run(_UI2FL_MAIN_SRC_CHANGE);
        EXPECT_TRUE(calls.empty()) << int(selected);
        EXPECT_EQ(state(0), _MODE_STATE_ACTIVE) << int(selected);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_SOURCE), kHdmi);
        EXPECT_NE(log.find("source change of display 0 refused"), std::string::npos) << log;
        // The refused message is gone as well, and no tick follows it, so the refusal is not
        // repeated on a later turn.
        EXPECT_TRUE(pending().empty());
    }
}

TEST_F(ModeStateTest, HoldStateWaitsForTheScanEnd)
{
    // The leave message decides the next state, not the display: the main one leads to search, the
    // sub one to active, even when display 0 is the one in hold.
    const struct {
        uint8_t display;  // the one in hold
        int message;
        uint32_t stateAfter;
    } cases[] = {
        {0, _UI2FL_MAIN_TICK, _MODE_STATE_HOLD},
        {1, _UI2FL_SUB_TICK, _MODE_STATE_HOLD},
        {0, _UI2FL_MAIN_LEAVE_HOLD, _MODE_STATE_SEARCH},
        {0, _UI2FL_SUB_LEAVE_HOLD, _MODE_STATE_ACTIVE},
        {1, _UI2FL_MAIN_LEAVE_HOLD, _MODE_STATE_SEARCH},  // main not in hold: the sub display
    };
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    for (const auto& c : cases) {
        Scaler_ClearCommands();
        Scaler_SetATVScanState(1);
        // Both displays start in the init state and one is then overwritten with hold, so the
        // other must still read init after the message.
        place(0, kHdmi, _MODE_STATE_INIT);
        place(1, kAv, _MODE_STATE_INIT);
        place(c.display, kTv, _MODE_STATE_HOLD);
        run(c.message);
        EXPECT_EQ(state(c.display), c.stateAfter) << c.message;
        EXPECT_EQ(state(1 - c.display), _MODE_STATE_INIT) << c.message;
        EXPECT_EQ(pending(), std::vector<int>{c.display == 1 ? _UI2FL_SUB_TICK : _UI2FL_MAIN_TICK}) << c.message;
        if (c.message == _UI2FL_MAIN_LEAVE_HOLD || c.message == _UI2FL_SUB_LEAVE_HOLD) {
            EXPECT_EQ(Scaler_GetATVScanState(), 2) << c.message;
        }
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(ModeStateTest, ActiveStateReSetUpWaitsForTheMainDisplay)
{
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    place(1, kAv, _MODE_STATE_ACTIVE);

    // Without the main set-up the sub display's 9 and 10 post themselves again.
    for (int m : {_UI2FL_SUB_RESETUP, _UI2FL_SUB_SETUP}) {
        // The list is compared in ring order: the message posts itself first, the tick comes after
        // it.
        Scaler_ClearCommands();
        run(m);
        EXPECT_EQ(pending(), (std::vector<int>{m, _UI2FL_SUB_TICK})) << m;
    }
    modestate_flags = MODESTATE_MAIN_SET_UP;
    Scaler_ClearCommands();
    run(_UI2FL_SUB_RESETUP);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_SUB_TICK});

    // 3 starts the main set-up over, which marks the main display set up
    // again when it completes.
    Scaler_ClearCommands();
    // Cleared so that the set-up bit found after the run can only come from that run.
    modestate_flags = 0;
    const std::string log = run(_UI2FL_MAIN_RESETUP);
    EXPECT_NE(log.find("Setup State: display:0"), std::string::npos);
    EXPECT_EQ(modestate_flags & MODESTATE_MAIN_SET_UP, MODESTATE_MAIN_SET_UP);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});
}

TEST_F(ModeStateTest, ActiveTickIsPostedOnceAndKeptWhenTheRingIsFull)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);

    // A tick already pending is not posted twice.
    Scaler_PostCommand(_UI2FL_MAIN_TICK);
    Scaler_PostCommand(_UI2FL_ZOOM_DISPLAY_ON);
    run(_UI2FL_ZOOM_DISPLAY_ON);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});

    // A full ring keeps the tick for a later turn.
    Scaler_ClearCommands();
    // The ring is full with one entry fewer than its size, which the assertion below confirms
    // before the test relies on it.
    for (int i = 0; i < SCALER_RING_ENTRIES - 1; ++i)
        Scaler_PostCommand(_UI2FL_VGA_AUTO_ADJUST + 100);
    ASSERT_EQ(pending().size(), size_t(SCALER_RING_ENTRIES - 1));
    run(_UI2FL_MAIN_TICK);
    std::vector<int> now = pending();
    EXPECT_EQ(std::count(now.begin(), now.end(), _UI2FL_MAIN_TICK), 0);

    // Taking one command frees a slot. The next turn, though its message is unrelated, then
    // delivers the kept tick at the end of the ring.
    EXPECT_EQ(Scaler_TakeCommand(), _UI2FL_VGA_AUTO_ADJUST + 100);
    run(_UI2FL_VGA_AUTO_ADJUST + 100);
    now = pending();
    EXPECT_EQ(std::count(now.begin(), now.end(), _UI2FL_MAIN_TICK), 1);
    EXPECT_EQ(now.back(), _UI2FL_MAIN_TICK);
}

TEST_F(ModeStateTest, PowerDownIdleAdc)
{
    constexpr uint32_t kAdcControl = 0xb8020104;
    const struct {
        uint8_t initial;
        bool pip;
        uint8_t mainSource;
        bool powerDown;
    } cases[] = {
        {1, false, kHdmi, true},
        {1, true, kHdmi, false},
        {0, false, kHdmi, true},
        {0, false, kTv, false},  // TV comes in on ADC code 1
        {0, false, kVga, false},
    };
    for (const auto& c : cases) {
        regs().poke(kAdcControl, 0);
        Scaler_PipSetInfo(SLR_PIP_ENABLE, c.pip ? 1 : 0);
        place(0, c.mainSource, _MODE_STATE_ACTIVE);
        // The sub display sits on HDMI in all cases, so only the initial code, the multi-picture
        // switch and the main source vary.
        place(1, kHdmi, _MODE_STATE_INIT);
        modestate_power_down_idle_adc(c.initial);
        // The casts matter: a uint8_t would be streamed as a character.
        EXPECT_EQ((regs().peek(kAdcControl) & 1) != 0, c.powerDown) << int(c.initial) << " " << int(c.mainSource);
    }
}

}  // namespace modestate_test
