// The display timing step and the zoom of the main picture: refusals, the
// FRC zoom's windows and sizes at normal priority on a board that refuses
// real-time scheduling, the frame-sync zoom of a VO picture through the
// firmware, its DI memory, and the frame-sync retry of the timing step.
#include <gtest/gtest.h>

#include <cerrno>
#include <sched.h>
#include <string>
#include <vector>

#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_background.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_vgip.h"
#include "sim/video/frame_ticker.h"
#include "sim/board/soc_models.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/scaler_control/modestate_fixture.h"

namespace modestate_zoom_test {

namespace {

// The registers the tests look at directly. The horizontal active fields are 12 bits wide and the
// vertical ones 11, which is why the checks mask with 0xfff and 0x7ff.
constexpr uint32_t kMainDisplayRead = 0xb8027328;  // bit 2: frame-sync display memory
constexpr uint32_t kActiveH = 0xb8028120;          // start 27:16, end 11:0
constexpr uint32_t kActiveV = 0xb8028124;          // start 26:16, end 10:0
constexpr uint32_t kDi5A = 0xb8024208;             // bit 9
constexpr uint32_t kDiControl = 0xb8024000;        // bit 4: 3A
constexpr uint32_t kDiSize = 0xb802400c;

// Fixture for the zoom and the timing step. It starts with an HDMI picture of 1920x1080 on the
// main display in the search state. Zoom results are written back into the display record and the
// registers, so a test that zooms several times calls shows() again where it needs fresh sizes.
class ZoomTest : public ModeStateTest {
protected:
    void SetUp() override
    {
        ModeStateTest::SetUp();
        use_panel(panel_2d());
        Scaler_InitForceBg();
        Scaler_InitUIQueues();
        regs().poke(0xb802801c, 0);  // the display is past its active lines at once
        // Input frames of 100 polls: the zoom's frame waits stay cheap.
        sim::frame_ticker().set_rate_mhz(10000000);
        Scaler_SetSetAdcClockBusy(1);  // the on-line measure finds the timing unchanged
        // A global flag that has to be 0 again after a zoom, on success and on failure alike; it
        // starts at 0 so that a test sees just its own zoom.
        bModestateZoomBusy = 0;
        Scaler_SetRatioType(0);
        // Outside the active state the zoom does not wait for input frames.
        shows(kHdmi, _MODE_STATE_SEARCH, 1920, 1080);
    }
    void TearDown() override
    {
        Scaler_SetSetAdcClockBusy(0);
        Scaler_SetRatioType(0);
        set_3d(0, 0, 0);
        // One test makes the firmware refuse command 92; this lets the zooms of later tests
        // through again.
        sim::video_scaler_driver().set_result(92, 0);
        // Timing mode 0 is free run, so a test that ended in frame sync does not pass it on.
        quiet([] { drvif_scaler_set_display_timing_mode(0); });
        bModestateZoomBusy = 0;
        ModeStateTest::TearDown();
    }

    // The main display shows source s in state st, detected at w x l.
    static void shows(uint8_t s, uint8_t st, uint16_t w, uint16_t l)
    {
        place(0, s, st);
        Scaler_SetCurDisplay(0);
        // The detected and the captured size start out equal. The zoom may rewrite the captured
        // one, as the odd-width test shows.
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, w);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, l);
        info(0, SLR_INPUT_IPH_ACT_WID, w);
        info(0, SLR_INPUT_IPV_ACT_LEN, l);
        // The totals stay those of a 1080p line and frame whatever w and l are, so the narrow
        // pictures of the DI test differ in their active size alone.
        info(0, SLR_INPUT_H_LEN, 2200);
        info(0, SLR_INPUT_V_LEN, 1125);
    }
    // The ratios are percentages, 100 being the unzoomed picture. The result starts at -1, which
    // is neither the 0 of a refusal nor the 1 of a completed zoom.
    static int zoom(float h, float v, std::string* log = nullptr)
    {
        int r = -1;
        const std::string out = captured([&] { r = modestate_set_zoom(h, v); });
        if (log != nullptr)
            *log = out;
        return r;
    }
    static uint32_t field(uint32_t f) { return Scaler_DispGetInputInfoByDisp(0, f); }
    // The area the zoom can use is the panel size less its start offset, and the expected windows
    // are shares of this and not of the raw panel size.
    static uint32_t full_width() { return uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset()); }
    static uint32_t full_length() { return uint32_t(Panel_GetHeight() - Panel_GetVStartOffset()); }
    static bool has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }
    static int count_of(const std::string& op)
    {
        int n = 0;
        for (const std::string& o : ops())
            n += o == op ? 1 : 0;
        return n;
    }
    static bool background_forced() { return Scaler_GetForceBgEntry(0)->request[0] != 0; }
    // Counts writes and skips reads, so a refused zoom may still look at registers. Callers clear
    // the log first to leave their own setup out of the count.
    static size_t register_writes()
    {
        size_t n = 0;
        for (const sim::RegAccess& a : regs().log())
            n += a.kind == sim::RegAccess::Write ? 1 : 0;
        return n;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Zoom entry.

TEST_F(ZoomTest, PointToPointAndThreeDModesRefuseTheZoomAndTouchNothing)
{
    // Ratio type 7 is refused with 3D off, and 3D modes 1 and 6 are refused with ratio type 0, so
    // each row has a single reason to be turned down.
    const struct {
        uint32_t ratio;
        int mode3d;
        const char* message;
    } cases[] = {{7, 0, "zoom exit for P2P!"}, {0, 1, "zoom exit for 3D Mode!"}, {0, 6, "zoom exit for 3D Mode!"}};
    for (const auto& c : cases) {
        Scaler_SetRatioType(c.ratio);
        set_3d(0, 0, c.mode3d);
        // Cleared after the ratio and the 3D mode are set, so that the count below covers the zoom
        // call alone.
        regs().clear_log();
        std::string log;
        EXPECT_EQ(zoom(120, 120, &log), 0) << c.message;
        EXPECT_TRUE(has(log, c.message)) << log;
        EXPECT_EQ(register_writes(), 0u) << c.message;
        // The refusal has to come before the switch to real-time priority; otherwise an early
        // return could leave the task at the wrong priority.
        EXPECT_TRUE(board().cpu().sched_switches().empty());
    }
}

TEST_F(ZoomTest, FrcZoomWindowIsTheFullPanelOrACentredShare)
{
    const struct {
        float h, v;
        uint32_t ratio;
        uint32_t width, length;  // per mille of the panel area
    } cases[] = {
        {100, 100, 0, 1000, 1000},
        {120, 110, 0, 1000, 1000},  // zooming in keeps the full panel
        {90, 100, 0, 900, 1000},
        {100, 80, 0, 1000, 800},
        {100, 100, 1, 750, 1000},   // aspect-ratio type 1: 3/4 of the width
    };
    for (const auto& c : cases) {
        // Puts the sizes back for each row, because the previous zoom wrote its results into the
        // same display record.
        shows(kHdmi, _MODE_STATE_SEARCH, 1920, 1080);
        Scaler_SetRatioType(c.ratio);
        std::string log;
        EXPECT_EQ(zoom(c.h, c.v, &log), 1) << c.h << " " << c.v;
        EXPECT_TRUE(has(log, "zoom frc mode"));
        // Ratios above 100 are capped, since zooming in keeps the window at full size. On an area
        // 1920 wide, 90 gives 1728 and 120 gives 1920. Ratio type 1 starts from the full width and
        // takes three quarters of it, 1440.
        uint32_t width = uint32_t(float(full_width()) * float(c.ratio == 1 ? 100 : c.h < 100 ? c.h : 100) / 100.0f);
        if (c.ratio == 1)
            width = width * 3 / 4;
        const uint32_t length = uint32_t(float(full_length()) * (c.v < 100 ? c.v : 100) / 100.0f);
        // Checks the float calculation against the per mille value in the table, so that a
        // rounding slip in the expected width shows up here and is not blamed on the zoom.
        EXPECT_EQ(width, full_width() * c.width / 1000) << c.h;
        EXPECT_EQ(field(SLR_INPUT_DISP_WID), width) << c.h;
        EXPECT_EQ(field(SLR_INPUT_DISP_LEN), length) << c.v;
        // The window is centred by halving what is left over. For 1728 of 1920 the start is 96 and
        // the end 96 + 1728 = 1824; the end register holds start plus size, not the last pixel.
        const uint32_t h0 = (full_width() - width) / 2, v0 = (full_length() - length) / 2;
        EXPECT_EQ((regs().peek(kActiveH) >> 16) & 0xfff, h0) << c.h;
        EXPECT_EQ(regs().peek(kActiveH) & 0xfff, h0 + width) << c.h;
        EXPECT_EQ((regs().peek(kActiveV) >> 16) & 0x7ff, v0) << c.v;
        EXPECT_EQ(regs().peek(kActiveV) & 0x7ff, v0 + length) << c.v;
    }
}

TEST_F(ZoomTest, FrcZoomOfAnActiveDisplayRestoresItsTimingControl)
{
    shows(kHdmi, _MODE_STATE_ACTIVE, 1920, 1080);
    constexpr uint32_t kTiming = 0xb8028000;
    constexpr uint32_t kSaved = 1u << 29 | 1u << 27 | 1u << 26;
    // Bit 29 and bit 27 start set and bit 26 clear. During the sequence bit 29 has to drop and bit
    // 26 to rise, so a restore that forgot either one would be seen at the end.
    regs().poke(kTiming, 1u << 29 | 1u << 27);
    regs().clear_log();
    EXPECT_EQ(zoom(90, 90), 1);
    // Guard off and frame-sync timing for the sequence, then the saved bits.
    bool heldFree = false;
    // One matching write is enough. The log is searched because the final register value no longer
    // shows the state in between.
    for (const sim::RegAccess& a : regs().writes_of(kTiming))
        heldFree = heldFree || (a.value & kSaved) == (1u << 27 | 1u << 26);
    EXPECT_TRUE(heldFree);
    EXPECT_EQ(regs().peek(kTiming) & kSaved, 1u << 29 | 1u << 27);
    EXPECT_EQ(field(SLR_INPUT_DISP_WID), full_width() * 9 / 10);
}

TEST_F(ZoomTest, OddCaptureWidthGoesBackEvenIntoTheMemorySizes)
{
    // One pixel short of 1920: the zoom rounds the width up to even and uses the rounded value for
    // the capture and memory widths too, so the three cannot disagree.
    shows(kHdmi, _MODE_STATE_INIT, 1919, 1080);
    EXPECT_EQ(zoom(100, 100), 1);
    EXPECT_EQ(field(SLR_INPUT_IPH_ACT_WID), 1920u);
    EXPECT_EQ(field(SLR_INPUT_CAP_WID), 1920u);
    EXPECT_EQ(field(SLR_INPUT_MEM_ACT_WID), 1920u);
    EXPECT_EQ(field(SLR_INPUT_DISP_WID), full_width());
    EXPECT_EQ(Scaler_DispGetScaleFlag(0, 8), 0) << "no H scale-down";
}

TEST_F(ZoomTest, FrcZoomOfAFrameSyncedOrMultiPictureDisplayIsRefusedAndSaysSo)
{
    info(0, SLR_INPUT_FRAMESYNC, 1);
    std::string log;
    EXPECT_EQ(zoom(120, 120, &log), 0);
    EXPECT_TRUE(has(log, "framesync mode and pip not support zoom in & zoom out")) << log;
    info(0, SLR_INPUT_FRAMESYNC, 0);
    // Frame sync is off again at this point, so this refusal comes from the multi-picture setting
    // alone. The last call, with both off, shows that nothing else stood in the way.
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    EXPECT_EQ(zoom(120, 120), 0);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);
    EXPECT_EQ(zoom(120, 120), 1);
}

TEST_F(ZoomTest, FrcZoomRunsAtNormalPriorityWhenTheRealTimeSwitchIsRefused)
{
    // The expected lists hold attempts: the switch to SCHED_FIFO is recorded even when the board
    // refuses it, so the first two rows look the same. When the policy query fails no attempt is
    // made, but the return to SCHED_OTHER still happens. The zoom itself has to succeed in all
    // three.
    const struct {
        bool allowed;
        int queryError;
        std::vector<sim::Cpu::SchedSwitch> switches;
    } cases[] = {
        {false, 0, {{SCHED_FIFO, sched_get_priority_max(SCHED_FIFO)}, {SCHED_OTHER, 0}}},  // EPERM
        {true, 0, {{SCHED_FIFO, sched_get_priority_max(SCHED_FIFO)}, {SCHED_OTHER, 0}}},
        {false, ESRCH, {{SCHED_OTHER, 0}}},  // the query fails: "error", the policy kept
    };
    for (const auto& c : cases) {
        // Empties the list of switches from the previous row, since the whole list is compared and
        // not just its end.
        board().cpu().reset();
        board().cpu().set_realtime_allowed(c.allowed);
        board().cpu().set_sched_query_error(c.queryError);
        std::string log;
        EXPECT_EQ(zoom(110, 110, &log), 1) << c.allowed;
        EXPECT_EQ(board().cpu().sched_switches(), c.switches) << c.allowed << " " << c.queryError;
        EXPECT_EQ(board().cpu().sched_policy(), SCHED_OTHER);
        EXPECT_EQ(has(log, "error"), c.queryError != 0) << log;
    }
    board().cpu().reset();
}

// ---------------------------------------------------------------------------
// Frame-sync zoom of a VO picture.

TEST_F(ZoomTest, FrameSyncZoomOfAVoPictureGoesThroughTheFirmware)
{
    shows(kVo, _MODE_STATE_ACTIVE, 1920, 1080);
    // With this bit set the zoom is expected to take the frame-sync path through the firmware and
    // not the FRC path of the tests above.
    regs().poke(kMainDisplayRead, 1u << 2);
    // Scripts the answer of the detection that the zoom runs once the firmware has accepted the
    // new ratio.
    detect[kVo] = {_MODE_SUCCESS};
    const size_t before = command_slots(92).size();
    std::string log;
    // The two ratios differ, which draws the warning but no refusal. The fraction is cut off and
    // not rounded: 130.7 is sent as 130, not 131.
    EXPECT_EQ(zoom(130.7f, 120, &log), 1);
    EXPECT_TRUE(has(log, "zoom frame sync mode")) << log;
    EXPECT_TRUE(has(log, "warning ratio is not the same"));
    const std::vector<std::vector<uint8_t>> slots = command_slots(92);
    ASSERT_EQ(slots.size(), before + 1);
    ASSERT_FALSE(slots.back().empty());
    EXPECT_EQ(slots.back()[0], 130) << "the integer H ratio";
    EXPECT_EQ(count_of("5:DetectMode"), 1) << "the VO timing is read again";
    EXPECT_EQ(bModestateZoomBusy, 0);
    EXPECT_FALSE(background_forced());
    EXPECT_EQ(field(SLR_INPUT_FRAMESYNC), 1u);
}

TEST_F(ZoomTest, FailedFirmwareZoomClearsTheBusyFlagAndKeepsTheBackground)
{
    shows(kVo, _MODE_STATE_ACTIVE, 1920, 1080);
    regs().poke(kMainDisplayRead, 1u << 2);
    // The firmware refuses the zoom command. Compared with the test above, the busy flag is still
    // cleared, but the background stays forced and the VO timing is not read again.
    sim::video_scaler_driver().set_result(92, -1);
    std::string log;
    EXPECT_EQ(zoom(120, 120, &log), 0);
    EXPECT_TRUE(has(log, "set SCALERIOC_SENDZOOM to driver fail !!!")) << log;
    EXPECT_EQ(bModestateZoomBusy, 0) << "the signal checks go on";
    EXPECT_TRUE(background_forced());
    EXPECT_EQ(count_of("5:DetectMode"), 0);
}

TEST_F(ZoomTest, DiMemoryLayoutOfTheZoomedVoPicture)
{
    // With DI on, 960 is the first width that gets the 3A layout, and 959 still gets 5A. When DI
    // and RTNR are both on, DI decides the layout; RTNR alone sets neither bit.
    const struct {
        uint16_t width;
        bool di, rtnr;
        const char* message;
        bool bit5A, bit3A;
    } cases[] = {
        {959, true, false, "\nSet ZOOM DI Memory Main 5A", true, false},
        {960, true, false, "\nSet ZOOM DI Memory Main 3A", false, true},
        {1920, true, true, "\nSet ZOOM DI Memory Main 3A", false, true},
        {720, false, true, "\nSet RTNR Memory", false, false},
    };
    // A 3D picture shown as 2D is gated: no lock attempt.
    Scaler_GetVoInfo().mode_3d = 3;
    Scaler_GetVoInfo().force2d = 1;
    for (const auto& c : cases) {
        shows(kVo, _MODE_STATE_ACTIVE, c.width, 240);
        Scaler_DispSetStatus(0, SLR_DISP_DI, c.di ? 1 : 0);
        Scaler_DispSetStatus(0, SLR_DISP_RTNR, c.rtnr ? 1 : 0);
        const std::string log = captured([] { modestate_set_zoom_di_memory(); });
        EXPECT_TRUE(has(log, c.message)) << c.width << log;
        EXPECT_TRUE(has(log, "[zoom] gating mode")) << c.width;
        EXPECT_EQ((regs().peek(kDi5A) & (1u << 9)) != 0, c.bit5A) << c.width;
        EXPECT_EQ((regs().peek(kDiControl) & (1u << 4)) != 0, c.bit3A) << c.width;
        // The 3A status is compared where DI is on; the RTNR row makes no statement about it.
        if (c.di) {
            EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_DI_3A), c.bit3A ? 1u : 0u) << c.width;
        }
        // The size register keeps the capture width in an 11-bit field from bit 20 up, so both
        // sides are cut to 11 bits before they are compared.
        EXPECT_EQ((regs().peek(kDiSize) >> 20) & 0x7ff, field(SLR_INPUT_CAP_WID) & 0x7ff) << c.width;
        EXPECT_EQ(field(SLR_INPUT_FRAMESYNC), 1u);
        EXPECT_EQ(bModestateZoomBusy, 0);
    }
    Scaler_DispSetStatus(0, SLR_DISP_DI, 0);
    Scaler_DispSetStatus(0, SLR_DISP_RTNR, 0);
}

TEST_F(ZoomTest, DiScaleDownInputWidthIsSummedIn64Bits)
{
    // The first row can be followed by hand: 2 * 640 + 640 is 1920 outputs, 0x100000 * 1919
    // shifted right by 20 is 1919, the small phase adds nothing to that, and the final 1 makes
    // 1920. In the third row the factor term gives 3838 and the step term 3600, so the width is
    // 7439.
    const struct {
        uint32_t phase, factor, step, outer, centre;
    } cases[] = {
        {0x10, 0x100000, 0, 640, 640},          // linear: about the output width
        {0xff, 0xffffff, 0x3fff, 0xfff, 0xfff},  // the products need 40 bits
        {0, 0x200000, 0x1000, 960, 0},
    };
    for (const auto& c : cases) {
        const uint64_t y = 2 * uint64_t(c.outer) + c.centre;
        const uint64_t sum = (uint64_t(c.phase) << 12) + uint64_t(c.step) * c.outer * (c.outer + c.centre) +
                             uint64_t(c.factor) * (y - 1);
        // The shifted sum is cut to 16 bits before 1 is added, and the result is cut again. The
        // second row depends on this, as its shifted sum is far above 65535.
        const uint32_t want = (uint32_t(uint16_t(sum >> 20)) + 1) & 0xffff;
        EXPECT_EQ(drvif_scaler_di_hsd_input_width(c.phase, c.factor, c.step, c.outer, c.centre), want) << c.step;
    }
    EXPECT_EQ(drvif_scaler_di_hsd_input_width(0x10, 0x100000, 0, 640, 640), 1920u) << "one input pixel per output";
}

// ---------------------------------------------------------------------------
// Display timing step.

TEST_F(ZoomTest, FrameSyncFailureRetriesOnceThenSearchesAgain)
{
    // HDMI with frame sync requested is the failing case here. The first failure falls back to
    // free run, stays active and queues another display-on step; the count of 1 it leaves behind
    // makes the second failure give up and search again.
    shows(kHdmi, _MODE_STATE_ACTIVE, 1920, 1080);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    info(0, SLR_INPUT_FAIL_COUNT, 0);
    int r = -1;
    quiet([&] { r = modestate_set_zoom_proc(Scaler_GetCurDispInfo()); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_ZOOM_DISPLAY_ON});
    EXPECT_EQ(field(SLR_INPUT_FAIL_COUNT), 1u);
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE);
    EXPECT_EQ(drvif_scaler_get_timing_mode(), 0) << "free run";
    // Empties the queue so that the second list of pending commands holds just what the second
    // call adds.
    Scaler_ClearCommands();

    info(0, SLR_INPUT_FRAMESYNC, 1);
    quiet([&] { r = modestate_set_zoom_proc(Scaler_GetCurDispInfo()); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(state(0), _MODE_STATE_SEARCH);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_MAIN_TICK});
    EXPECT_EQ(field(SLR_INPUT_FAIL_COUNT), 0u);
    EXPECT_TRUE(background_forced());
}

TEST_F(ZoomTest, TimingStepOfAFrameSyncedVoPictureGatesIt)
{
    shows(kVo, _MODE_STATE_SEARCH, 1920, 1080);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    // Starts from a failure already counted, so the 0 checked below shows that a successful step
    // clears it.
    info(0, SLR_INPUT_FAIL_COUNT, 1);
    int r = -1;
    const std::string log = captured([&] { r = modestate_set_zoom_proc(Scaler_GetCurDispInfo()); });
    EXPECT_EQ(r, 1) << log;
    EXPECT_TRUE(has(log, "Set DisplayTiming State: display:0, state = 1, failcount = 1")) << log;
    EXPECT_EQ(field(SLR_INPUT_FAIL_COUNT), 0u);
    EXPECT_TRUE(pending().empty());
}

TEST_F(ZoomTest, TimingStepStopsAtOnceForTheSingleWindowSubPicture)
{
    place(1, kHdmi, _MODE_STATE_SEARCH);
    Scaler_SetCurDisplay(1);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 1);
    // Selecting the display and the PIP type comes first, so the log covers the timing step alone.
    regs().clear_log();
    int r = -1;
    quiet([&] { r = modestate_set_zoom_proc(Scaler_GetCurDispInfo()); });
    // A frame-sync failure returns 0 as well. The two checks that follow tell the cases apart:
    // here no register is written and no retry is queued.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(register_writes(), 0u);
    EXPECT_TRUE(pending().empty());
    Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
    Scaler_SetCurDisplay(0);
}

}  // namespace modestate_zoom_test
