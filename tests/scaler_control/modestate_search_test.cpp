// The search state, the set-up step and the signal checks of the mode state
// machine on scripted input rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inputs/atv.h"
#include "inputs/hdmi.h"
#include "platform/panel/panel_power.h"
#include "scaler/control/modestate/modestate_search.h"
#include "scaler/control/modestate/modestate_signal.h"
#include "scaler/control/scaler_background.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_memory.h"
#include "tests/scaler_control/modestate_fixture.h"

namespace modestate_search_test {

namespace {

// Status bits of the on-line measure. Writing ones clears bits 7:0 but leaves 9:8 set, so 0x3ff
// goes to 0x300 and a clean can fail.
constexpr uint32_t kOnlineStatus = 0xb8021220;
// Counter that spaces the failures while 2D-to-3D is on. The tests poke it, so time moves by
// exactly the steps they choose.
constexpr uint32_t kNoSignalCounter = 0xb801b6a8;
// A frame wait looks for bit 26 (0x04000000) here. The clean test scripts the reads so that the
// event is already there.
constexpr uint32_t kVgipSubStatus = 0xb8022248;
constexpr uint32_t kVgipFrameEvent = 1u << 26;
// Bit 28 (0x10000000) tells whether a set-up turned the DI on.
constexpr uint32_t kDiControl = 0xb8024000, kDiOn = 1u << 28;
constexpr uint32_t kCaptureApply = 0xb802228c, kCaptureApplyBit = 1u << 3;

// Detections and checks are scripted through detect[] and check[]. A test drives one dispatch at a
// time and reads the ring to see what would come next. The display gate starts closed, since the
// base set-up clears modestate_flags, so a test that needs the display on has to open it.
class ModeStateSearchTest : public ModeStateTest {
protected:
    // reset_module() comes last because it empties the UI queues, which have to be initialised
    // first.
    void SetUp() override
    {
        ModeStateTest::SetUp();
        Scaler_InitForceBg();
        Scaler_InitUIQueues();
        reset_module();
    }
    void TearDown() override
    {
        reset_module();
        ModeStateTest::TearDown();
    }
    // These values live as long as the process, so they are reset on both sides of a test. Some
    // notification tests also call this between the rows of a table, because a remembered result
    // or tick would shift the call at which the next row tells the application.
    static void reset_module()
    {
        bModestateZoomBusy = 0;
        Scaler_SetSetAdcClockBusy(0);
        ucNotifyTempMsg = 0;
        ulNoSignalTick = 0;
        g_ulPlayIndex = 0;
        g_ulSendDispCount = 0;
        Scaler_SetBootupFlag(0);
        Panel_SetBlackBgCallback(nullptr);
        Scaler_SetPreATVCheckFailFlag(0);
        scaler_2Dcvt3D_set_userEnableStatus(0);
        scaler_2Dcvt3D_set_vgip2CurState(0);
        HDMI_STATUS = 0;
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_MAIN);
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_SUB);
    }
    static uint32_t field(uint8_t d, uint32_t f) { return Scaler_DispGetInputInfoByDisp(d, f); }
    // The display timing step finds the timing unchanged (the on-line measure
    // is skipped while the ADC clock is being set).
    static void measure_passes() { Scaler_SetSetAdcClockBusy(1); }
    static int count_of(const std::vector<std::string>& v, const std::string& op)
    {
        return int(std::count(v.begin(), v.end(), op));
    }
};

using Ops = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Search state.

TEST_F(ModeStateSearchTest, FailedDetectionPostsTheTickAgain)
{
    use_panel(panel_2d());
    place(0, kVga, _MODE_STATE_SEARCH);
    detect[kVga] = {_MODE_NOSIGNAL, _MODE_DETECTING, _MODE_NOSUPPORT};
    for (int i = 0; i < 3; ++i) {
        Scaler_PostCommand(_UI2FL_MAIN_TICK);
        // Taking the command off before the dispatch leaves the ring empty, so a tick found
        // afterwards was posted by the search.
        run(Scaler_TakeCommand());
        EXPECT_EQ(state(0), _MODE_STATE_SEARCH) << i;
        EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK}) << i;
        Scaler_ClearCommands();
    }
    EXPECT_EQ(ops(), (Ops{"3:DetectMode", "3:DetectMode", "3:DetectMode"}));
    // The third failure marks the main display as done for the sub display.
    EXPECT_EQ(ucMainDetectFailCount, 2);
    // The count goes 0, 1, 2 and stays at 2 on the third failure, which sets the flag. A found
    // timing sets it too, so the flag says that the main display has had its turn, not that it has
    // a picture.
    EXPECT_EQ(modestate_flags & MODESTATE_MAIN_SET_UP, MODESTATE_MAIN_SET_UP);
}

TEST_F(ModeStateSearchTest, FoundTimingWaitsForTheDisplayGate)
{
    use_panel(panel_2d());
    measure_passes();
    place(0, kVga, _MODE_STATE_SEARCH);
    // Just one answer is scripted: a second detection would find the list empty and report no
    // signal, so the waiting must not detect again.
    detect[kVga] = {_MODE_SUCCESS};
    std::string log = run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(ops(), (Ops{"3:DetectMode", "3:InProcSetup"}));
    EXPECT_NE(log.find("Setup State: display:0"), std::string::npos);
    EXPECT_EQ(modestate_flags & MODESTATE_MAIN_SET_UP, MODESTATE_MAIN_SET_UP);
    // The set-up is done but the gate is closed, so the state stays at search, and the display-on
    // message is posted in place of the tick.
    EXPECT_EQ(state(0), _MODE_STATE_SEARCH);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_DISPLAY_ON});
    EXPECT_EQ(ui_codes(), std::vector<uint32_t>{SCALER_UI_MODE_FOUND});

    // 5 keeps waiting, without detecting, until message 21 opens the gate.
    for (int i = 0; i < 2; ++i) {
        run(Scaler_TakeCommand());
        EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_DISPLAY_ON});
        EXPECT_EQ(state(0), _MODE_STATE_SEARCH);
    }
    run(_UI2FL_DISPLAY_GATE);
    run(Scaler_TakeCommand());
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});
    EXPECT_EQ(count_of(ops(), "3:DetectMode"), 1);
}

TEST_F(ModeStateSearchTest, RefusedZoomLeavesTheSearchWaiting)
{
    use_panel(panel_2d());
    // The gate is open from the start, so a closed gate cannot be what keeps this display
    // searching.
    modestate_flags = MODESTATE_DISPLAY_GATE;
    place(0, kHdmi, _MODE_STATE_SEARCH);
    detect[kHdmi] = {_MODE_SUCCESS};
    // The on-line measure finds the timing changed: the display timing step
    // stops the display and has it checked again.
    run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(state(0), _MODE_STATE_SEARCH);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});
    Scaler_ClearCommands();

    // A later 4 finishes without detecting.
    measure_passes();
    // Finishes the display from the timing already stored, so the total stays at one DetectMode
    // call while the state goes to active.
    run(_UI2FL_ZOOM_DISPLAY_ON);
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});
    EXPECT_EQ(count_of(ops(), "2:DetectMode"), 1);
}

TEST_F(ModeStateSearchTest, SubTickWaitsForTheMainSetUp)
{
    use_panel(panel_2d());
    // With multi-picture on both displays search, and the sub must wait for MODESTATE_MAIN_SET_UP,
    // which the base set-up left clear.
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    place(0, kHdmi, _MODE_STATE_SEARCH);
    place(1, kAv, _MODE_STATE_SEARCH);
    for (int i = 0; i < 3; ++i) {
        Scaler_ClearCommands();
        run(_UI2FL_SUB_TICK);
        EXPECT_EQ(pending(), std::vector<int>{_UI2FL_SUB_TICK}) << i;
    }
    EXPECT_TRUE(calls.empty());

    // Three failed main detections release the sub display.
    for (int i = 0; i < 3; ++i)
        run(_UI2FL_MAIN_TICK);
    calls.clear();
    run(_UI2FL_SUB_TICK);
    EXPECT_EQ(ops(), (Ops{"0:DetectMode"}));
}

TEST_F(ModeStateSearchTest, FramePackingShapeWithoutStructure)
{
    // 2205 and 1470 are the frame-packing lengths of the HDMI standard: two pictures and the gap
    // between them, 1080 + 45 + 1080 and 720 + 30 + 720. The panel then picks the kind: for the
    // same 1920x2205 input it is 2 on the pattern retarder and 1 on the shutter glass.
    const struct {
        const char* panel;
        uint16_t width, length;
        uint8_t kind, structure;
        int mode3d;
    } cases[] = {
        {"pr", 1920, 2205, 2, HDMI3D_FRAME_PACKING, 1},
        {"pr", 1280, 1470, 2, HDMI3D_FRAME_PACKING, 1},
        {"pr", 1254, 1440, 2, HDMI3D_TOP_AND_BOTTOM, 1},
        {"pr", 1255, 1441, 2, HDMI3D_TOP_AND_BOTTOM, 1},
        {"sg", 1920, 2205, 1, HDMI3D_FRAME_PACKING, 1},
        {"pr", 1920, 1080, 0, HDMI3D_RSV0, 0},  // 2D: the mode 1 asked for is dropped
        {"2d", 1920, 2205, 0, HDMI3D_RSV0, 1},  // no 3D decision on a 2D panel
    };
    // The cases rest on this: with a 3D format signalled, the structure would not have to come
    // from the size of the picture.
    ASSERT_EQ(drvif_Hdmi_GetInput3DFormat(), uint32_t(HDMI3D_2D));  // nothing signalled
    for (const auto& c : cases) {
        const std::string panel = c.panel;
        use_panel(panel == "pr" ? default_panel() : panel == "sg" ? panel_sg() : panel_2d());
        // Left at 0 the signal would be DVI, where a 3D mode stops the search before the set-up.
        HDMI_STATUS = HDMI_STATUS_HDMI;
        // Kind 0 and structure 7 stand for an open decision, while mode 1 is asked for. A 3D
        // decision changes the first two; for 1920x1080 on the 3D panel the mode goes back to 0
        // instead.
        set_3d(0, HDMI3D_RSV0, 1);
        Scaler_Set3DInfo(SLR_3D_TYPE, 0);
        place(0, kHdmi, _MODE_STATE_SEARCH);
        info(0, SLR_INPUT_MODE_CURR, 100);  // a table timing, not a DVI one
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, c.width);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, c.length);
        info(0, SLR_INPUT_IPH_ACT_WID, c.width);
        info(0, SLR_INPUT_IPV_ACT_LEN, c.length);
        detect[kHdmi] = {_MODE_SUCCESS};
        run(_UI2FL_MAIN_TICK);
        const std::string at = std::string(c.panel) + " " + std::to_string(c.width) + "x" + std::to_string(c.length);
        EXPECT_EQ(GET_IS3DFMT(Scaler3DMode), c.kind) << at;
        EXPECT_EQ(GET_HDMI_3DTYPE(Scaler3DMode), c.structure) << at;
        EXPECT_EQ(Scaler_Get3DMode(), c.mode3d) << at;
        if (panel != "2d") {
            EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_TYPE), c.kind) << at;
        }
    }
    set_3d(0, 0, 0);
}

TEST_F(ModeStateSearchTest, DviInputWithA3DModeResetsTheMode)
{
    HDMI_STATUS = 0;  // DVI
    set_3d(0, HDMI3D_RSV0, 1);
    // Opened so that the stop can be put down to the DVI signal with a 3D mode, not to a closed
    // gate.
    modestate_flags = MODESTATE_DISPLAY_GATE;
    place(0, kHdmi, _MODE_STATE_SEARCH);
    detect[kHdmi] = {_MODE_SUCCESS};
    run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(ops(), (Ops{"2:DetectMode"}));  // stops before the set-up
    const std::vector<uint32_t> codes = ui_codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), SCALER_UI_HDMI_DVI_3D), codes.end());
    EXPECT_EQ(state(0), _MODE_STATE_SEARCH);
    set_3d(0, 0, 0);
}

TEST_F(ModeStateSearchTest, OnlineMeasureCleanWritesAtMostNineTimes)
{
    // In the first row 0x3ff keeps 0x300 after a write, so the clean repeats up to its limit of
    // nine. A status of 0 needs no write, and a VGIP2 state of 0 skips the clean.
    const struct {
        uint32_t status;
        int vgip2State;
        size_t writes;
    } cases[] = {
        {0x3ff, 3, 9},  // bits 9:8 do not clear by a write
        {0x000, 3, 0},
        {0x3ff, 0, 0},  // no VGIP2 road: no clean
    };
    for (const auto& c : cases) {
        modestate_flags = MODESTATE_DISPLAY_GATE;
        // A VO source keeps the VGIP2 state through the 2D-to-3D set-up.
        scaler_2Dcvt3D_set_vgip2CurState(c.vgip2State);
        place(0, kVo, _MODE_STATE_SEARCH);
        info(0, SLR_INPUT_CHANNEL, 0);
        detect[kVo] = {_MODE_SUCCESS};
        regs().poke(kOnlineStatus, c.status);
        regs().script_reads(kVgipSubStatus, {kVgipFrameEvent});  // every frame wait ends at once
        // Emptied right before the dispatch, so the writes counted below belong to this row alone.
        regs().clear_log();
        const std::string log = run(_UI2FL_MAIN_TICK);
        regs().script_reads(kVgipSubStatus, {});
        size_t cleans = 0;
        for (const sim::RegAccess& a : regs().writes_of(kOnlineStatus))
            cleans += a.value == 0x3ff ? 1 : 0;
        EXPECT_EQ(cleans, c.writes) << c.status << " " << c.vgip2State;
        if (c.writes == 9) {
            EXPECT_NE(log.find("[2D3D] CLEAN ONMS FAIL(8=0x300)"), std::string::npos);
        }
    }
}

TEST_F(ModeStateSearchTest, TvChannelChangeDuringDetectionKeepsThePictureOff)
{
    // Static, because the handler row holds plain function pointers: a lambda that captured a
    // local could not be stored there.
    static bool changeChannel;
    // Replaces the recording DetectMode of this row, so these detections do not show in calls. The
    // base tear-down puts the saved row back.
    SRC_HANDLER[kTv].DetectMode = [](const InputSrcTableRow*) -> uint8_t {
        if (changeChannel)
            fwif_tv_IncPlayIndex();
        return _MODE_SUCCESS;
    };
    use_panel(panel_2d());
    measure_passes();
    for (bool change : {false, true}) {
        changeChannel = change;
        modestate_flags = MODESTATE_DISPLAY_GATE;
        place(0, kTv, _MODE_STATE_SEARCH);
        Scaler_ClearCommands();
        const std::string log = run(_UI2FL_MAIN_TICK);
        EXPECT_EQ(state(0), _MODE_STATE_ACTIVE) << change;
        // Ties the log line to the channel: without a change it must be there, and with one it
        // must not, although the state goes to active both times.
        EXPECT_EQ(log.find("modestate_search_process_msg  set display on") != std::string::npos, !change) << log;
        EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});
    }
}

TEST_F(ModeStateSearchTest, SetUpDecidesTheInputWindowAndSetsTheDiUp)
{
    use_panel(panel_2d());
    quiet([] { drvif_memory_init(); });
    const struct {
        uint8_t source;
        bool interlaced;
        uint16_t width, length;
        const char* message;
    } cases[] = {
        {kAv, true, 720, 240, "\nSet DI Memory Main 5A"},
        {kHdmi, true, 1920, 540, "\nSet DI Memory Main 3A"},
        {kHdmi, false, 1920, 1080, "display: 0, Not Enter DI"},  // a DVI signal: no RTNR either
    };
    for (const auto& c : cases) {
        place(0, c.source, _MODE_STATE_SEARCH);
        Scaler_SetCurDisplay(0);
        for (uint32_t f : {SLR_INPUT_IPH_ACT_WID, SLR_INPUT_ORG_IPH_ACT_WID})
            info(0, f, c.width);
        for (uint32_t f : {SLR_INPUT_IPV_ACT_LEN, SLR_INPUT_ORG_IPV_ACT_LEN})
            info(0, f, c.length);
        info(0, SLR_INPUT_H_LEN, 2200);
        info(0, SLR_INPUT_V_LEN, 1125);
        // Cleared, so that the capture size read back afterwards was written by this set-up.
        info(0, SLR_INPUT_CAP_WID, 0);
        info(0, SLR_INPUT_CAP_LEN, 0);
        Scaler_DispSetStatus(0, SLR_DISP_DI | SLR_DISP_RTNR, 0);
        Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, c.interlaced ? 1 : 0);
        regs().poke(kDiControl, 0);
        // Gives back the slot of the row before. Otherwise its address would still be there in the
        // progressive row, which expects none.
        drvif_memory_free_slot(SLR_MEM_DI);
        const std::string log = captured([] { modestate_setup_display(_UI2FL_MAIN_TICK); });
        const auto at = testing::Message() << int(c.source) << " " << c.width << "x" << c.length;
        // The capture of the picture into memory is decided: no H scale-down
        // on a panel this wide.
        EXPECT_EQ(field(0, SLR_INPUT_CAP_WID), c.width) << at;
        EXPECT_NE(field(0, SLR_INPUT_CAP_LEN), 0u) << at;
        // The DI follows the decision, with its field memory.
        EXPECT_NE(log.find(c.message), std::string::npos) << at << log;
        // Register bit and memory slot have to agree: an interlaced picture gets both, the
        // progressive one neither.
        EXPECT_EQ((regs().peek(kDiControl) & kDiOn) != 0, c.interlaced) << at;
        EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_DI) != SLR_MEM_NO_ADDR, c.interlaced) << at;
        EXPECT_EQ(regs().peek(kCaptureApply) & kCaptureApplyBit, kCaptureApplyBit) << at;
    }
    Scaler_DispSetStatus(0, SLR_DISP_DI | SLR_DISP_INTERLACE | SLR_DISP_RTNR, 0);
}

TEST_F(ModeStateSearchTest, BootPictureStaysBlackUntilTheFirstSetUp)
{
    // The hook is a plain function pointer, so its counter has to be static. It is set to 0 in the
    // body because a static keeps its value when the test is repeated in one process.
    static int hookCalls;
    hookCalls = 0;
    use_panel(panel_2d());
    Panel_SetBlackBgCallback([] { ++hookCalls; });
    // The first set-up uses the flag up: it reads 0 afterwards, and the second tick leaves the
    // hook alone.
    Scaler_SetBootupFlag(1);
    place(0, kVga, _MODE_STATE_SEARCH);
    detect[kVga] = {_MODE_SUCCESS, _MODE_SUCCESS};
    // The low eleven bits are all set first, so reading back 400 shows that the field was replaced
    // and not ORed into.
    regs().poke(0xb8027300, 0x7ff);
    const std::string log = run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(Scaler_GetBootupFlag(), 0);
    EXPECT_EQ(regs().peek(0xb8027300) & 0x7ff, 400u);
    EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 1);
    EXPECT_NE(log.find("Modestate Black Background Start"), std::string::npos);

    // Only once.
    run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(ModeStateSearchTest, InputRatioByModeId)
{
    const struct {
        uint8_t source;
        uint16_t mode, width, length;
        uint32_t ratio;
    } cases[] = {
        {kVga, 0, 640, 480, 0},     {kVga, 7, 640, 480, 0},      {kVga, 8, 640, 480, 1},
        {kVga, 33, 640, 480, 1},    {kVga, 104, 640, 480, 0},    {kVga, 105, 640, 480, 1},
        {kHdmi, 106, 640, 480, 1},  {kHdmi, 106, 1280, 720, 0},  {kHdmi, 106, 1120, 720, 0},  // a tie is 16:9
        {kHdmi, 107, 1920, 1080, 1},
    };
    for (const auto& c : cases) {
        place(0, c.source, _MODE_STATE_SEARCH);
        Scaler_SetCurDisplay(0);
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        info(0, SLR_INPUT_IPH_ACT_WID, c.width);
        info(0, SLR_INPUT_IPV_ACT_LEN, c.length);
        // 7 is neither result, so a 0 or 1 afterwards was written by the call, and a 7 means that
        // the field was left alone.
        info(0, SLR_INPUT_VO_I_RATIO, 7);
        quiet([] { modestate_decide_input_ratio(); });
        EXPECT_EQ(field(0, SLR_INPUT_VO_I_RATIO), c.ratio) << c.mode << " " << c.width;
    }
    // A VO source keeps the ratio the VO reported.
    place(0, kVo, _MODE_STATE_SEARCH);
    // Id 8 gives 1 for VGA, so the 7 that stays shows that the source overrides the id.
    info(0, SLR_INPUT_MODE_CURR, 8);
    info(0, SLR_INPUT_VO_I_RATIO, 7);
    quiet([] { modestate_decide_input_ratio(); });
    EXPECT_EQ(field(0, SLR_INPUT_VO_I_RATIO), 7u);
}

// ---------------------------------------------------------------------------
// Signal checks.

TEST_F(ModeStateSearchTest, HdmiLossBlanksAndRestartsTheSearch)
{
    use_panel(panel_2d());
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    info(0, SLR_INPUT_FAIL_COUNT, 3);
    info(0, SLR_INPUT_MSG_COUNT, 2);
    check[kHdmi] = 0;
    Scaler_PostUIMessage(SCALER_UI_QUEUE_MAIN, SCALER_UI_DISPLAY_READY, 0);  // flushed
    Scaler_ForceBg(0, 0, 0);
    const std::string log = run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(ops(), (Ops{"2:CheckMode"}));
    EXPECT_EQ(state(0), _MODE_STATE_SEARCH);
    EXPECT_EQ(field(0, SLR_INPUT_FAIL_COUNT), 0u);
    EXPECT_EQ(field(0, SLR_INPUT_MSG_COUNT), 0u);
    // The ready message posted above must be gone: the loss empties the queue before it reports,
    // so the application does not hear of a picture that is no longer there.
    EXPECT_EQ(ui_codes(), std::vector<uint32_t>{SCALER_UI_MODE_UNSTABLE});
    EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 1);
    EXPECT_NE(log.find("check signal stable mute()"), std::string::npos);
    EXPECT_NE(log.find("Mode unstable for 0 in check mode"), std::string::npos);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});

    // The next tick detects again.
    run(Scaler_TakeCommand());
    EXPECT_EQ(ops(), (Ops{"2:CheckMode", "2:DetectMode"}));
}

// The main display's DI bit is read before its path is stopped, which
// clears it: a main picture that ran with DI sets an interlaced sub without
// DI up again.
TEST_F(ModeStateSearchTest, MainLossReadsTheDiBitBeforeThePathStopClearsIt)
{
    use_panel(panel_2d());
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // The main display has DI and the sub is interlaced, so the sub's own DI bit decides: without
    // it a re-set-up is posted and the sub's background is forced, with it neither happens.
    for (bool subDi : {false, true}) {
        Scaler_ClearCommands();
        place(0, kHdmi, _MODE_STATE_ACTIVE);
        place(1, kAv, _MODE_STATE_ACTIVE);
        Scaler_DispSetStatus(0, SLR_DISP_DI, 1);  // taken away when the path is disabled
        Scaler_DispSetStatus(1, SLR_DISP_INTERLACE, 1);
        Scaler_DispSetStatus(1, SLR_DISP_DI, subDi ? 1 : 0);
        Scaler_ForceBg(1, 0, 0);
        check[kHdmi] = 0;
        run(_UI2FL_MAIN_TICK);
        const std::vector<int> now = pending();
        const bool resetup = std::find(now.begin(), now.end(), _UI2FL_SUB_RESETUP) != now.end();
        EXPECT_EQ(resetup, !subDi);
        EXPECT_EQ(Scaler_GetForceBgEntry(1)->request[0], subDi ? 0 : 1);
    }
}

TEST_F(ModeStateSearchTest, TvLossStaysActive)
{
    use_panel(panel_2d());
    place(0, kTv, _MODE_STATE_ACTIVE);
    g_ulPlayIndex = fwif_tv_GetPlayIndex();
    check[kTv] = 0;
    run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE);
    // TV remembers the failure in this flag instead of going back to search. The next good check
    // finds it set, reports the display ready and clears it.
    EXPECT_EQ(Scaler_GetPreATVCheckFailFlag(), 1);
    EXPECT_TRUE(ui_codes().empty());

    // The signal back: the display is ready again, counted once.
    check[kTv] = 1;
    const uint32_t sent = g_ulSendDispCount;
    run(_UI2FL_MAIN_TICK);
    EXPECT_EQ(Scaler_GetPreATVCheckFailFlag(), 0);
    EXPECT_EQ(g_ulSendDispCount, sent + 1);
    EXPECT_EQ(modestate_get_send_disp_count(), int(sent + 1));
    EXPECT_EQ(ui_codes(), std::vector<uint32_t>{SCALER_UI_DISPLAY_READY});
    run(_UI2FL_MAIN_TICK);
    // The flag is already 0 on this tick, so a good check after a good one neither counts nor
    // reports again.
    EXPECT_EQ(g_ulSendDispCount, sent + 1);
    // Count and play index both have to match: the same count turns from 1 to 0 once the channel
    // has moved on.
    EXPECT_EQ(modestate_is_same_display_on(sent + 1), 1);
    fwif_tv_IncPlayIndex();
    EXPECT_EQ(modestate_is_same_display_on(sent + 1), 0);
}

TEST_F(ModeStateSearchTest, ZoomBusyOrFrozenPictureSkipsTheCheck)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    check[kHdmi] = 0;
    // check is 0, so a check that did run would send the display to search. The two conditions are
    // tried one at a time.
    bModestateZoomBusy = 1;
    run(_UI2FL_MAIN_TICK);
    bModestateZoomBusy = 0;
    Scaler_DispSetStatus(0, SLR_DISP_FREEZE, 1);
    run(_UI2FL_MAIN_TICK);
    Scaler_DispSetStatus(0, SLR_DISP_FREEZE, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE);
}

// Notification: the call (1-based) of a run of equal failures that tells the
// application, 0 for none within the run.
TEST_F(ModeStateSearchTest, NoSignalNotificationBySource)
{
    // The first call just records the result, so the notice comes one call after the fail count it
    // needs: VGA tells at call 3 with count 2, HDMI at 9 with count 8, or at 13 with count 12 when
    // 2D-to-3D is on. The rows run on past that call to show that the notice is not repeated.
    const struct {
        const char* what;
        uint8_t source;
        uint8_t result;
        bool cvt;  // 2D-to-3D on (counter spaced 27001 apart each call)
        int calls;
        int notifiedAt;
        std::vector<uint32_t> codes;
    } cases[] = {
        {"VGA no signal", kVga, _MODE_NOSIGNAL, false, 6, 3, {SCALER_UI_NO_SIGNAL, SCALER_UI_NO_SIGNAL}},
        {"VGA no support", kVga, _MODE_NOSUPPORT, false, 6, 3, {SCALER_UI_NO_SIGNAL, SCALER_UI_NOT_SUPPORT}},
        {"AV no signal", kAv, _MODE_NOSIGNAL, false, 5, 2, {SCALER_UI_NO_SIGNAL, SCALER_UI_NO_SIGNAL}},
        {"AV no cable", kAv, _MODE_NOCABLE, false, 5, 2, {SCALER_UI_NO_SIGNAL, SCALER_UI_NO_CABLE}},
        // HDMI clears its fail count as it tells, so no second no-signal code.
        {"HDMI", kHdmi, _MODE_NOSIGNAL, false, 12, 9, {SCALER_UI_NO_SIGNAL}},
        {"HDMI 2D-to-3D", kHdmi, _MODE_NOSIGNAL, true, 15, 13, {SCALER_UI_NO_SIGNAL}},
        {"YPbPr", kYpbpr, _MODE_NOSIGNAL, false, 6, 4, {SCALER_UI_NO_SIGNAL, SCALER_UI_NO_SIGNAL}},
        {"YPbPr 2D-to-3D", kYpbpr, _MODE_NOSIGNAL, true, 15, 13, {SCALER_UI_NO_SIGNAL, SCALER_UI_NO_SIGNAL}},
        {"VO, query refused", kVo, _MODE_NOSIGNAL, false, 8, 0, {}},
    };
    for (const auto& c : cases) {
        // Forgets the result of the row before. If the same one still stood, the first call would
        // count instead of record, and the notice would come one call early.
        reset_module();
        modestate_flags = MODESTATE_DISPLAY_GATE;
        scaler_2Dcvt3D_set_userEnableStatus(c.cvt ? 1 : 0);
        place(0, c.source, _MODE_STATE_SEARCH);
        Scaler_SetCurDisplay(0);
        info(0, SLR_INPUT_FAIL_COUNT, 0);
        info(0, SLR_INPUT_MSG_COUNT, 0);
        uint32_t counter = 100000;
        int at = 0;
        std::vector<uint32_t> got;
        for (int i = 1; i <= c.calls; ++i) {
            // One more than the 27000 limit, so with 2D-to-3D on each call is far enough from the
            // last to count.
            counter += 27001;
            regs().poke(kNoSignalCounter, counter);
            quiet([&] { modestate_notify_ap_msg(c.result, Scaler_GetCurDispInfo()); });
            std::vector<uint32_t> now = ui_codes();
            if (!now.empty()) {
                EXPECT_EQ(at, 0) << c.what << ": told twice, again at " << i;
                at = i;
                got = now;
            }
        }
        EXPECT_EQ(at, c.notifiedAt) << c.what;
        EXPECT_EQ(got, c.codes) << c.what;
    }
}

TEST_F(ModeStateSearchTest, VoNoSignalWaitsForTheFirmwareQuery)
{
    // Lets the no-signal query answer with 0. In the table test, where it is refused, eight calls
    // bring no notice.
    sim::video_scaler_driver().set_result(sim::VideoScalerDriver::kNoSignalQuery, 0);
    modestate_flags = MODESTATE_DISPLAY_GATE;
    place(0, kVo, _MODE_STATE_SEARCH);
    Scaler_SetCurDisplay(0);
    int at = 0;
    for (int i = 1; i <= 8; ++i) {
        quiet([] { modestate_notify_ap_msg(_MODE_NOSIGNAL, Scaler_GetCurDispInfo()); });
        if (!ui_codes().empty() && at == 0)
            at = i;
    }
    EXPECT_EQ(at, 6);  // the first only records the result, then fail count 5
}

TEST_F(ModeStateSearchTest, FailuresCloserThanTheSpacingCountOnce)
{
    // The distance has to exceed 27000 in either direction: 527000 is exactly 27000 away and does
    // not count, 527001 does, and so does a counter that went back to 472999.
    const struct {
        uint32_t second;  // counter at the second failure (the first at 500000)
        uint32_t failCount;
    } cases[] = {
        {500000 + 27000, 0}, {500000 + 27001, 1}, {500000 - 27000, 0}, {500000 - 27001, 1},
    };
    for (const auto& c : cases) {
        reset_module();
        modestate_flags = MODESTATE_DISPLAY_GATE;
        scaler_2Dcvt3D_set_userEnableStatus(1);  // 2D-to-3D on this 120 Hz panel
        place(0, kAv, _MODE_STATE_SEARCH);
        Scaler_SetCurDisplay(0);
        info(0, SLR_INPUT_FAIL_COUNT, 0);
        regs().poke(kNoSignalCounter, 500000);
        quiet([] { modestate_notify_ap_msg(_MODE_NOSIGNAL, Scaler_GetCurDispInfo()); });  // records 255
        regs().poke(kNoSignalCounter, c.second);
        quiet([] { modestate_notify_ap_msg(_MODE_NOSIGNAL, Scaler_GetCurDispInfo()); });
        EXPECT_EQ(field(0, SLR_INPUT_FAIL_COUNT), c.failCount) << c.second;
        EXPECT_EQ(ui_codes().empty(), c.failCount == 0) << c.second;
    }
}

TEST_F(ModeStateSearchTest, ChangedResultResetsWithoutNotice)
{
    modestate_flags = MODESTATE_DISPLAY_GATE;
    place(0, kHdmi, _MODE_STATE_SEARCH);
    Scaler_SetCurDisplay(0);
    for (int i = 0; i < 5; ++i)
        quiet([] { modestate_notify_ap_msg(_MODE_NOSIGNAL, Scaler_GetCurDispInfo()); });
    EXPECT_EQ(field(0, SLR_INPUT_FAIL_COUNT), 4u);
    // A different result starts a new run: it is recorded with both counts at 0, like a first
    // call, so failures of mixed kinds do not add up to a notice.
    quiet([] { modestate_notify_ap_msg(_MODE_NOSUPPORT, Scaler_GetCurDispInfo()); });
    EXPECT_EQ(field(0, SLR_INPUT_FAIL_COUNT), 0u);
    EXPECT_EQ(field(0, SLR_INPUT_MSG_COUNT), 0u);
    EXPECT_EQ(ucNotifyTempMsg, _MODE_NOSUPPORT);
    EXPECT_TRUE(ui_codes().empty());
}

TEST_F(ModeStateSearchTest, SubDisplayAndClosedGateNeverNotify)
{
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // The two conditions are tried apart, first the sub display with the gate open, then the main
    // display with the gate closed. Either one is enough to keep both queues empty.
    for (bool sub : {true, false}) {
        reset_module();
        modestate_flags = sub ? MODESTATE_DISPLAY_GATE : 0;
        for (uint8_t source : {kVga, kAv, kHdmi, kYpbpr}) {
            const uint8_t d = sub ? 1 : 0;
            place(d, source, _MODE_STATE_SEARCH);
            Scaler_SetCurDisplay(d);
            info(d, SLR_INPUT_FAIL_COUNT, 0);
            info(d, SLR_INPUT_MSG_COUNT, 0);
            // Twelve calls go past the latest notice of these four sources without 2D-to-3D, which
            // is HDMI's at call 9.
            for (int i = 0; i < 12; ++i)
                quiet([] { modestate_notify_ap_msg(_MODE_NOSIGNAL, Scaler_GetCurDispInfo()); });
            EXPECT_TRUE(ui_codes(SCALER_UI_QUEUE_MAIN).empty()) << sub << " " << int(source);
            EXPECT_TRUE(ui_codes(SCALER_UI_QUEUE_SUB).empty()) << sub << " " << int(source);
        }
    }
    Scaler_SetCurDisplay(0);
}

}  // namespace

}  // namespace modestate_search_test
