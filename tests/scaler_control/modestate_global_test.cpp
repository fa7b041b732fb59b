// The commands the dispatcher hands to the global handler first: which stop
// the dispatch and which go on rewritten, the channel-scan start, and the 3D
// commands by panel and source.
#include <gtest/gtest.h>

#include <algorithm>

#include "scaler/control/modestate/modestate_global.h"
#include "scaler/control/scaler_background.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "tests/scaler_control/modestate_fixture.h"

namespace modestate_global_test {

namespace {

using Ops = std::vector<std::string>;

// Messages go in through run(), or straight to modestate_global_process_msg(), and the result is
// read from what they leave behind: handler calls, ring, flags and 3D records. Counts such as
// sent_3d_info() grow through a test, so a test takes the count before a step and compares against
// it afterwards.
class GlobalMessageTest : public ModeStateTest {
protected:
    // The base set-up comes first, since it registers the source table and empties the ring. The
    // last 3D messages are reset because a command can depend on the one before it: 30 after 33
    // acts differently from 30 on its own.
    void SetUp() override
    {
        ModeStateTest::SetUp();
        ulLast3DMsg = _UI2FL_3D_MODE_FIRST;
        ulLastGlobal3DMsg = 0;
        Scaler_SetMsgDone(0);
    }
    // Clears the flags and the forced background before the base tear-down runs. What a test
    // changes beyond these, such as the 3D mode record or the 2D-to-3D status, it has to put back
    // itself.
    void TearDown() override
    {
        Scaler_SetActiveModeFRCOption(0);
        Scaler_SetActiveModeResetupFlag(0);
        Scaler_PipSetInfo(SLR_PIP_FLAG4, 0);
        Scaler_PipSetInfo(SLR_PIP_FLAG5, 0);
        quiet([] { Scaler_ForceBg(0, 0, 0); });
        ulLast3DMsg = _UI2FL_3D_MODE_FIRST;
        ulLastGlobal3DMsg = 0;
        ModeStateTest::TearDown();
    }
    static bool has(const Ops& ops, const std::string& op)
    {
        return std::find(ops.begin(), ops.end(), op) != ops.end();
    }
    static size_t sent_3d_info() { return command_slots(SCALERIOC_SET_DISP3D_INFO).size(); }
    // The argument of each force-2D call, in order.
    static std::vector<int32_t> force_2d_calls()
    {
        // The argument arrives as four bytes, highest first, so 00 00 00 01 reads as 1. Shifting
        // unsigned values keeps a large top byte out of the sign bit.
        std::vector<int32_t> out;
        for (const sim::RpcBytes& p : payloads(3350))
            out.push_back(int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]));
        return out;
    }
};

// A stopped dispatch shows in what does not change: message-done stays 0 and the current display
// stays 1, which a state handler would have altered.
TEST_F(GlobalMessageTest, TypeChangeAndGateStopTheDispatch)
{
    struct Case {
        int message;
        uint8_t gate;  // modestate_flags afterwards
        int pipFlags;  // multi-picture flags 4 and 5 afterwards
        Ops ops;
    } cases[] = {
        // Multi-picture off with the sub window on its own: the type change
        // only releases the sub source.
        {_UI2FL_PIP_TYPE_CHANGE, 0, 1, {"0:Release"}},
        {_UI2FL_DISPLAY_GATE, MODESTATE_DISPLAY_GATE, 0, {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        place(0, kHdmi, _MODE_STATE_ACTIVE);
        place(1, kAv, _MODE_STATE_ACTIVE);
        info(1, SLR_INPUT_PIP_MODE, 1);
        Scaler_SetCurDisplay(1);
        Scaler_PipSetInfo(SLR_PIP_FLAG4, 0);
        Scaler_PipSetInfo(SLR_PIP_FLAG5, 0);
        modestate_flags = 0;
        Scaler_SetMsgDone(0);
        // run() is given the message itself, so the copy posted here just serves to show that the
        // dispatcher takes it off the ring.
        Scaler_PostCommand(c.message);
        run(c.message);
        EXPECT_EQ(Scaler_GetMsgDone(), 0) << c.message << ": no state handler ran";
        EXPECT_EQ(Scaler_GetCurDisplay(), 1) << c.message << ": no display was selected";
        EXPECT_EQ(ops(), c.ops) << c.message;
        EXPECT_TRUE(pending().empty()) << c.message << ": taken off the ring";
        EXPECT_EQ(modestate_flags, c.gate) << c.message;
        EXPECT_EQ(int(Scaler_PipGetInfo(SLR_PIP_FLAG4)), c.pipFlags) << c.message;
        EXPECT_EQ(int(Scaler_PipGetInfo(SLR_PIP_FLAG5)), c.pipFlags) << c.message;
        Scaler_SetCurDisplay(0);
    }
}

TEST_F(GlobalMessageTest, SwapGoesOnAsAMainSourceChangeAndPostsTheSub)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    // place() selected HDMI as well. Selecting VGA afterwards leaves display 0 running HDMI with
    // VGA wanted, so the change has row 2 to release and row 3 to initialise.
    Scaler_SetDispSourceIndex(0, kVga);
    // A start value other than 0 makes the reset visible: 3 goes to 0, then the empty VGA answer
    // list gives one failure and the count ends at 1.
    ucMainDetectFailCount = 3;
    run(_UI2FL_SWAP);
    const Ops o = ops();
    EXPECT_TRUE(has(o, "2:Release")) << "the main display's old row";
    EXPECT_TRUE(has(o, "3:Initial"));
    EXPECT_EQ(state(0), _MODE_STATE_SEARCH) << "the same dispatch ran the source change";
    ASSERT_FALSE(pending().empty());
    EXPECT_EQ(pending().front(), _UI2FL_SUB_SRC_CHANGE);
    EXPECT_NE(modestate_flags & MODESTATE_SUB_SRC_CHANGE, 0);
    EXPECT_EQ(Scaler_PipGetInfo(SLR_PIP_FLAG4), 1u);
    // The failed VGA detection of the new search counts from 0.
    EXPECT_EQ(ucMainDetectFailCount, 1);
}

TEST_F(GlobalMessageTest, AspectChangeBecomesAReSetUp)
{
    struct Case {
        const char* what;
        int frcOption;
        uint8_t mainState;
        int goesOnAs;
        uint8_t resetupFlag, background;
    } cases[] = {
        {"no option", 0, _MODE_STATE_ACTIVE, _UI2FL_MAIN_RESETUP, 0, 0},
        {"option, main active", 1, _MODE_STATE_ACTIVE, _UI2FL_MAIN_RESETUP, 1, 1},
        // 14 goes on unchanged, and no state handler treats it.
        {"option, main searching", 1, _MODE_STATE_SEARCH, _UI2FL_ASPECT_RATIO, 0, 0},
    };
    for (const Case& c : cases) {
        place(0, kHdmi, c.mainState);
        Scaler_SetActiveModeFRCOption(c.frcOption);
        // Flag and background are cleared per case, or the 1s set by the second case would still
        // stand in the third, which expects 0.
        Scaler_SetActiveModeResetupFlag(0);
        quiet([] { Scaler_ForceBg(0, 0, 0); });
        int m = _UI2FL_ASPECT_RATIO;
        int handled = -1;
        // Called directly because the handler rewrites the message through the pointer, which
        // run() would not show. A return of 0 lets the dispatch go on with what m now holds.
        quiet([&] { handled = modestate_global_process_msg(&m); });
        EXPECT_EQ(handled, 0) << c.what;
        EXPECT_EQ(m, c.goesOnAs) << c.what;
        EXPECT_EQ(Scaler_GetActiveModeResetupFlag(), c.resetupFlag) << c.what;
        EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], c.background) << c.what;
    }
    // Through the dispatcher the searching display's state handler never
    // sees the dropped change.
    calls.clear();
    // The option is still 1 from the last case, so this repeats the searching case through the
    // dispatcher.
    place(0, kHdmi, _MODE_STATE_SEARCH);
    run(_UI2FL_ASPECT_RATIO);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GlobalMessageTest, ScanStartHoldsTheTvDisplay)
{
    place(0, kTv, _MODE_STATE_ACTIVE);
    run(_UI2FL_MAIN_ATV_SCAN);
    EXPECT_EQ(Scaler_GetTVScanState(), SCALER_TV_SCANNING);
    EXPECT_EQ(Scaler_GetTVScanState2(), 2u);
    EXPECT_EQ(state(0), _MODE_STATE_HOLD);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});

    // The sub display when only it shows TV; 19 stores no scan state.
    quiet([] { Scaler_SetTVScanMode(ScalerTvScanState{0, 0}); });
    // The main tick of the first half is still on the ring and would be at the front, where the
    // sub tick is expected.
    Scaler_ClearCommands();
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // AV on the main display leaves the sub as the one showing TV, so the main must stay active
    // while the sub is held.
    place(0, kAv, _MODE_STATE_ACTIVE);
    place(1, kTv, _MODE_STATE_ACTIVE);
    run(_UI2FL_SUB_ATV_SCAN);
    EXPECT_EQ(Scaler_GetTVScanState(), 0u);
    EXPECT_EQ(state(1), _MODE_STATE_HOLD);
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE);
    EXPECT_EQ(pending().front(), _UI2FL_SUB_TICK);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);
}

TEST_F(GlobalMessageTest, ReleaseBothSources)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    place(1, kVga, _MODE_STATE_ACTIVE);
    run(_UI2FL_RELEASE_SOURCES);
    EXPECT_EQ(ops(), Ops{"2:Release"}) << "the sub display only with multi-picture on";
    calls.clear();
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // The first release acted on display 0, so it is made active again. Display 1 was left alone
    // and still runs VGA.
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    run(_UI2FL_RELEASE_SOURCES);
    EXPECT_TRUE(has(ops(), "2:Release"));
    EXPECT_TRUE(has(ops(), "3:Release"));
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);
}

// The display on calls the type-6 hook; the registry keeps no null, so the
// test leaves one that answers as no hook does (not a DOS timing).
int no_dos_timing(uint8_t) { return 0; }

TEST_F(GlobalMessageTest, TableRegistryKeepsItsTypes)
{
    void* const before[2] = {modestate_get_table(1), modestate_get_table(6)};
    // Static, because the registry keeps the addresses and hands the same pointers back. Seven
    // entries make type 6 a valid index.
    static int tables[7];
    // Null is refused with 0, so a null that was there before cannot be registered again at the
    // end.
    EXPECT_EQ(modestate_register_table(1, nullptr), 0);
    for (int type : {1, 6})
        EXPECT_EQ(modestate_register_table(type, &tables[type]), 1);
    EXPECT_EQ(modestate_get_table(1), &tables[1]);
    EXPECT_EQ(modestate_get_table(6), &tables[6]);
    EXPECT_EQ(modestate_register_table(4, &tables[4]), 1) << "accepted";
    EXPECT_EQ(modestate_get_table(4), nullptr) << "and not kept";
    EXPECT_EQ(modestate_get_table(9), nullptr);
    if (before[0] != nullptr)
        modestate_register_table(1, before[0]);
    // This entry is called as a function at display on, so the address of an int must not stay in
    // it.
    modestate_register_table(6, before[1] != nullptr ? before[1] : reinterpret_cast<void*>(&no_dos_timing));
}

// ---------------------------------------------------------------------------
// 3D commands

TEST_F(GlobalMessageTest, On2DPanelOnlyThePreludeRuns)
{
    use_panel(panel_2d());
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    // 0x1d is kind 1 in bits 1:0, structure 7 in bits 5:2 (0x1d >> 2 = 7) and swap bit 0x40 clear.
    // It must come through the commands unchanged.
    Scaler3DMode = 0x1d;
    const size_t sent = sent_3d_info();
    for (int m : {28, 29, 30, 33, 39, 40, 48, 49}) {
        Scaler_ClearCommands();
        run(m);
        EXPECT_EQ(Scaler3DMode, 0x1d) << m;
        EXPECT_EQ(state(0), _MODE_STATE_ACTIVE) << m;
        EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK}) << m << ": only the active display's tick";
        // A message below the L/R inverse is stored as itself, so 39 gives 39. From the inverse
        // on, the 40 stored earlier stands.
        EXPECT_EQ(ulLastGlobal3DMsg, m < _UI2FL_LR_INVERSE ? m : 40) << m << ": the prelude keeps it";
    }
    EXPECT_EQ(sent_3d_info(), sent);
    EXPECT_TRUE(force_2d_calls().empty());
    EXPECT_EQ(ulLast3DMsg, 40) << "the last of 28-42";
}

TEST_F(GlobalMessageTest, HdmiSourceIsDetectedAgainExceptAroundTheConversion)
{
    use_panel(default_panel());
    struct Step {
        int message;
        uint8_t state;
        std::vector<int> posted;
    } steps[] = {
        {30, _MODE_STATE_SEARCH, {_UI2FL_MAIN_TICK}},
        // The conversion runs a source change; the display stays active
        // and gets its tick.
        {33, _MODE_STATE_ACTIVE, {_UI2FL_MAIN_SRC_CHANGE, _UI2FL_MAIN_TICK}},
        {30, _MODE_STATE_INIT, {_UI2FL_MAIN_SRC_CHANGE}},    // right after it, too
        {40, _MODE_STATE_SEARCH, {_UI2FL_MAIN_TICK}},
        {28, _MODE_STATE_SEARCH, {_UI2FL_MAIN_TICK}},
    };
    // The order of the steps matters: 30 starts a search in the first step, but right after 33 it
    // runs a source change and ends in INIT. The display is placed as active HDMI before each
    // step, so the difference comes from what 33 left behind.
    for (const Step& s : steps) {
        place(0, kHdmi, _MODE_STATE_ACTIVE);
        Scaler_ClearCommands();
        run(s.message);
        EXPECT_EQ(state(0), s.state) << s.message;
        EXPECT_EQ(pending(), s.posted) << s.message;
    }
    // Any other source runs a source change.
    place(0, kAv, _MODE_STATE_ACTIVE);
    Scaler_ClearCommands();
    run(31);
    EXPECT_EQ(state(0), _MODE_STATE_INIT);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_SRC_CHANGE});
    // Switches off the conversion that 33 started, as the tear-down of this class does not touch
    // it.
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(0); });
}

TEST_F(GlobalMessageTest, ThreeDInputByStructure)
{
    use_panel(default_panel());  // a pattern-retarder panel (L/R byte 0): kind 2
    // Shown in 2D: the stored L/R order, not the panel's.
    const int order = Scaler_Get3DInitLROrder();
    // Set to 1 to differ from the panel's 0. Kind 2 must then show swap 0 and kind 3, shown in 2D,
    // swap 1, which tells the two origins apart.
    Scaler_Set3DInitLROrder(1);
    struct Case {
        int message;
        uint8_t structure, kind;
    } cases[] = {{30, HDMI3D_SIDE_BY_SIDE_HALF, 2}, {31, HDMI3D_FRAME_PACKING, 2}, {32, HDMI3D_TOP_AND_BOTTOM, 2},
                 {34, HDMI3D_RSV1, 2},          {40, HDMI3D_SIDE_BY_SIDE_HALF, 3}, {42, HDMI3D_TOP_AND_BOTTOM, 3}};
    for (const Case& c : cases) {
        place(0, kAv, _MODE_STATE_ACTIVE);
        Scaler3DMode = 0;
        run(c.message);
        EXPECT_EQ(Scaler3DMode & 3, c.kind) << c.message;
        EXPECT_EQ((Scaler3DMode >> 2) & 0xf, c.structure) << c.message;
        EXPECT_NE(Scaler3DMode & 0x40, 0) << c.message << ": L/R swap bit";
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_LR_SWAP), c.message < 40 ? 0u : 1u) << c.message;
    }
    // 3D off: kind 0, structure reset, the record sent with zero depth.
    Scaler_Set3DInfo(SLR_3D_DEPTH, 9);
    const size_t sent = sent_3d_info();
    run(28);
    EXPECT_EQ(Scaler3DMode & 3, 0);
    EXPECT_EQ((Scaler3DMode >> 2) & 0xf, HDMI3D_2D);
    EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_DEPTH), 0u);
    EXPECT_EQ(sent_3d_info(), sent + 1);
    Scaler_Set3DInitLROrder(order);
}

TEST_F(GlobalMessageTest, ForceTwoDOfTheVideoFirmware)
{
    use_panel(default_panel());
    // 29: not forced.
    place(0, kAv, _MODE_STATE_ACTIVE);
    run(29);
    EXPECT_EQ(force_2d_calls(), std::vector<int32_t>{0});
    // 39 for a VO picture of kind 0 and structure 7: forced.
    place(0, kVo, _MODE_STATE_ACTIVE);
    set_3d(0, HDMI3D_RSV0, 11);
    run(39);
    EXPECT_EQ(force_2d_calls(), (std::vector<int32_t>{0, 1}));
    // 39 for another picture: no call.
    set_3d(1, HDMI3D_SIDE_BY_SIDE_HALF, 11);
    // Kind 1 with a real structure no longer matches, so the list must stay at two entries.
    run(39);
    EXPECT_EQ(force_2d_calls().size(), 2u);

    // A failed call is reported and the command completes.
    place(0, kAv, _MODE_STATE_ACTIVE);
    const size_t sent = sent_3d_info();
    // While the writes of this ring fail, the force-2D call cannot go out. The record count must
    // still rise by one, which shows that 29 carries on after the failure.
    ring(5).fail_writes(10);
    const std::string out = run(29);
    EXPECT_NE(out.find("VIDEO_RPC_VOUT_ToAgent_Force2D_0  fail\n"), std::string::npos) << out;
    EXPECT_EQ(sent_3d_info(), sent + 1);
    Scaler_Set3DModeRecord(0);
}

TEST_F(GlobalMessageTest, LeftRightInverse)
{
    struct Case {
        const char* what;
        PANEL_PARAMETER panel;
        uint8_t kind, structure;
        bool toggles;
        bool sends;    // the 3D record is sent
        bool negates;  // field 15 is negated
        const char* line;
    } cases[] = {
        {"kind 2, pattern retarder", default_panel(), 2, HDMI3D_SIDE_BY_SIDE_HALF, true, true, true,
         "[3D] LR inverse [1]\n"},
        {"kind 2, frame sequential", panel_sg(), 2, HDMI3D_SIDE_BY_SIDE_HALF, true, false, false,
         "[3D] LR inverse [1]\n"},
        {"VO, no structure", default_panel(), 0, HDMI3D_RSV0, true, false, false, "[3D][VO] LR inverse [1]\n"},
        {"kind 1, shutter glass", panel_sg(), 1, HDMI3D_SIDE_BY_SIDE_HALF, true, true, false, ""},
        {"kind 1, pattern retarder", default_panel(), 1, HDMI3D_SIDE_BY_SIDE_HALF, false, false, false, ""},
        {"2D panel", panel_2d(), 2, HDMI3D_SIDE_BY_SIDE_HALF, false, false, false, ""},
    };
    // AV is placed for the whole table, so the VO row is told apart by its kind 0 and structure 7,
    // not by the source.
    for (const Case& c : cases) {
        use_panel(c.panel);
        place(0, kAv, _MODE_STATE_ACTIVE);
        set_3d(c.kind, c.structure, 1);
        // Known start values make the outcome readable: a toggle turns swap 0 into 1, and a
        // negation turns 5 into -5, which the unsigned getter returns as 0xfffffffb.
        Scaler_Set3DInfo(SLR_3D_LR_SWAP, 0);
        Scaler_Set3DInfo(SLR_3D_FIELD15, 5);
        const size_t sent = sent_3d_info();
        const std::string out = run(_UI2FL_LR_INVERSE);
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_LR_SWAP), c.toggles ? 1u : 0u) << c.what;
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_FIELD15), c.negates ? uint32_t(-5) : 5u) << c.what;
        EXPECT_EQ(sent_3d_info(), sent + (c.sends ? 1 : 0)) << c.what;
        // An empty line means that the output is not checked, not that nothing may be printed.
        if (*c.line != '\0') {
            EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
        }
    }
    Scaler_Set3DModeRecord(0);
}

}  // namespace

}  // namespace modestate_global_test
