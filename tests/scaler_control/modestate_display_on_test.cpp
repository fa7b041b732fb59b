/*
 * Runs the display-on sequence for a chosen panel and source and judges it by its log text, posted
 * commands, UI events and simulated register writes. A test selects the panel, describes the main
 * picture with main_shows, adjusts single fields, and then calls display_on, which acts on
 * whichever display is current at that moment. Commands, UI events, the clock divider and
 * registers outlive a run, so rows clear or preset those they check. Overrides have to follow
 * main_shows, because it writes the state, rates and line counts anew.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "inputs/atv.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/modestate/modestate_display_on.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/mode_table.h"
#include "sim/video/vdc_model.h"
#include "tests/scaler_control/modestate_fixture.h"

namespace modestate_display_on_test {

namespace {

constexpr uint32_t kDclkSelect = 0xb8028294;  // bit 3 and bits 1:0
constexpr uint32_t kTimingControl = 0xb8028000, kTimingFrameSync = 1u << 26;
constexpr uint32_t kDvTotalMeasure = 0xb802803c, kDvTotalMeasureStart = 1u << 31;

// Pairs the parameters with a name, so a failing row in a loop over panels can be told from its
// message.
struct Panel {
    const char* name;
    PANEL_PARAMETER p;
};

// The shutter-glass 120 Hz panel driven through four ports.
PANEL_PARAMETER panel_sg_four_port()
{
    PANEL_PARAMETER p = ModeStateTest::panel_sg();
    p.iCONFIG_DISPLAY_PORT = 2;
    return p;
}

// The case tables refer to these entries by index, 0 for 2D, 1 for PR and 2 for SG120x4, and some
// loops take just the first two. Reordering them changes what those tests check.
const Panel kPanels[] = {
    {"2D", ModeStateTest::panel_2d()},
    {"PR", ModeStateTest::default_panel()},
    {"SG120x4", panel_sg_four_port()},
};

// The row count that vga_rows answers. The callbacks are registered as plain function pointers,
// which cannot capture a test's locals, so each row passes its answer through a global.
int g_vga_rows;
int vga_rows(int, int, int) { return g_vga_rows; }
// The answer of the DOS timing query: 1 holds the VGA auto adjust back, 0 lets it go on.
int g_dos_answer;
int dos_timing(uint8_t) { return g_dos_answer; }

}  // namespace

class DisplayOnTest : public ModeStateTest {
protected:
    void SetUp() override
    {
        ModeStateTest::SetUp();
        Scaler_InitUIQueues();
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_MAIN);
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_SUB);
        regs().poke(0xb802801c, 0);  // the display is past its active lines at once
    }
    void TearDown() override
    {
        // Undoes what the tests change outside the fixture before the base class shuts down: the
        // keep-2D switch, the registered DOS query, the row count, the simulated TV signal and the
        // timing mode.
        drvif_scaler3d_set_2Dcvt3DKeep2D(0);
        modestate_register_table(6, nullptr);
        g_vga_rows = 0;
        sim::vdc_model().clear();
        quiet([] { drvif_scaler_set_display_timing_mode(0); });
        ModeStateTest::TearDown();
    }

    // The main display runs source s at V (0.1 Hz): 33.7 kHz, 562 lines,
    // 540 captured.
    static void main_shows(uint8_t s, uint16_t v)
    {
        // The line rate and line count stay the same whatever v is. 33.7 kHz over 562 lines is
        // about 60 Hz, so a row with another v changes the stated V rate alone.
        place(0, s, _MODE_STATE_ACTIVE);
        Scaler_SetCurDisplay(0);
        info(0, SLR_INPUT_V_FREQ, v);
        info(0, SLR_INPUT_H_FREQ, 337);
        info(0, SLR_INPUT_V_LEN, 562);
        info(0, SLR_INPUT_IPV_ACT_LEN, 540);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, 540);
    }
    // The caller must have selected the display: main_shows leaves display 0 current, and a test
    // of the sub switches to 1 afterwards.
    static std::string display_on()
    {
        return captured([] { modestate_set_display_on(Scaler_GetCurDispInfo()); });
    }
    static bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }
};

TEST_F(DisplayOnTest, KeepTwoDClockRowByTheMainRate)
{
    // A VO picture without 3D structure on a pattern-retarder panel that keeps
    // it in 2D: 53 Hz is near no standard rate, 52.9 Hz is near 50 Hz.
    const struct {
        int panel;
        uint16_t v;
        // 2 is expected for the pattern-retarder panel at 53.0 and 52.9 Hz, and 1 at 65.0 Hz and
        // on the other panels. The V-total log line is expected in just the rows with divider 2.
        uint8_t divider;
        const char* clock;  // what the clock call prints
        bool dvtotal;
    } cases[] = {
        {1, 530, 2, "hotal=2200 vtotal=562 framerate=53", true},
        {1, 529, 2, "pre finetune  DClk = 74500000 Hz", true},
        {1, 650, 1, "hotal=2200 vtotal=562 framerate=65", false},
        {0, 530, 1, "pre finetune  DClk", false},  // no pattern retarder: the input line rate
        {2, 530, 1, "[3D][SG]set dclk2", false},   // the shutter-glass 120 Hz row
    };
    drvif_scaler3d_set_2Dcvt3DKeep2D(1);
    for (const auto& c : cases) {
        use_panel(kPanels[c.panel].p);
        set_3d(0, HDMI3D_RSV0, 0);
        main_shows(kVo, c.v);
        // Preset to 1, so a 2 read afterwards was written by this run and not left by the row
        // before.
        drvif_clock_dclk_divider = 1;
        const std::string log = display_on();
        const std::string at = std::string(kPanels[c.panel].name) + " V " + std::to_string(c.v);
        EXPECT_EQ(drvif_clock_dclk_divider, c.divider) << at;
        EXPECT_TRUE(has(log, c.clock)) << at << "\n" << log;
        EXPECT_EQ(has(log, "dma dvtotal="), c.dvtotal) << at;
    }
}

TEST_F(DisplayOnTest, FourPortVoPictureSelectsTheClockDividerByRate)
{
    // The edge is 120.0 Hz: the four-port panel selects 0x0 at 1200 and 0x9 at 1199. The other two
    // panels select 0x9 even at 1200.
    const struct {
        int panel;
        uint16_t v;
        uint32_t sel;  // bit 3 and bits 1:0
    } cases[] = {
        {2, 1200, 0x0}, {2, 1199, 0x9}, {1, 1200, 0x9}, {0, 1200, 0x9},
    };
    for (const auto& c : cases) {
        use_panel(kPanels[c.panel].p);
        set_3d(0, 0, 0);
        main_shows(kVo, c.v);
        // Under the mask 0xb the preset 0x5 reads as 0x1, which is neither 0x0 nor 0x9. Both
        // outcomes therefore need a real write to the register.
        regs().poke(kDclkSelect, 0x5);
        const std::string log = display_on();
        const std::string at = std::string(kPanels[c.panel].name) + " V " + std::to_string(c.v);
        EXPECT_EQ(regs().peek(kDclkSelect) & 0xb, c.sel) << at;
        EXPECT_EQ(has(log, "[FS][SG][4port][VO.2D] set dclk div=0"), c.panel == 2 && c.v == 1200) << at;
    }
}

TEST_F(DisplayOnTest, TvInFreeRunTakesFrameSyncOnlyOnALowNoiseLock)
{
    for (const Panel& panel : kPanels) {
        // 32 is the highest noise that still takes frame sync; 33 leaves the display in free run.
        for (uint8_t noise : {32, 33}) {
            use_panel(panel.p);
            main_shows(kTv, 500);
            sim::VdcSignal signal = sim::VdcSignal::locked(16);
            signal.noise = noise;
            sim::vdc_model().set_signal(signal);
            // The round with noise 32 can leave the display in frame sync, so each round goes back
            // to free run before the sequence decides.
            quiet([] { drvif_scaler_set_display_timing_mode(0); });
            const std::string log = display_on();
            EXPECT_EQ(has(log, "Change to FrameSync7"), noise == 32) << panel.name << " noise " << int(noise);
            // The shutter-glass 120 Hz panel then syncs the doubled display
            // V sync to the input whatever the decision.
            int doubled = 0;
            quiet([&] { doubled = modestate_decide_doubleDVS(); });
            if (doubled == 0) {
                EXPECT_EQ(drvif_scaler_get_timing_mode(), noise == 32 ? 1 : 0) << panel.name << " noise " << int(noise);
            }
        }
    }
}

TEST_F(DisplayOnTest, SubWaitsForTheMainPictureOrItsSecondFailure)
{
    // The sub waits while the main display is still searching with fewer than two failures: counts
    // 0 and 1 wait, 2 goes on. An active main picture lets it go on with no failure at all.
    const struct {
        uint8_t mainState, failCount;
        bool waits;
    } cases[] = {
        {_MODE_STATE_SEARCH, 0, true}, {_MODE_STATE_SEARCH, 1, true},
        {_MODE_STATE_SEARCH, 2, false}, {_MODE_STATE_ACTIVE, 0, false},
    };
    for (const Panel& panel : kPanels) {
        for (const auto& c : cases) {
            // A sub picture that goes on takes the shutter-glass panel's
            // double-DVS road, a frame-sync measure that this gate does not
            // need.
            if (!c.waits && panel.p.i3D_SG_OUTPUT_120HZ_ON != 0)
                continue;
            use_panel(panel.p);
            Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
            main_shows(kHdmi, 600);
            // main_shows has just placed the main display as active, so the state and the fail
            // count of the row must be written after it.
            info(0, SLR_INPUT_STATE, c.mainState);
            info(0, SLR_INPUT_FAIL_COUNT, c.failCount);
            place(1, kAv, _MODE_STATE_ACTIVE);
            info(1, SLR_INPUT_V_FREQ, 500);
            info(1, SLR_INPUT_PIP_MODE, 0);  // a sub window of its own: enabled at display on
            // Cleared here, so that an enabled sub after the run shows that this display-on did
            // it.
            Scaler_DispSetStatus(1, SLR_DISP_ENABLE, 0);
            // main_shows made the main display current; without this switch the sequence would run
            // for display 0 and never meet the gate.
            Scaler_SetCurDisplay(1);
            Scaler_ClearCommands();
            // Reading the queue also empties it, so events of earlier rows do not count for this
            // one.
            ui_codes(SCALER_UI_QUEUE_SUB);

            const std::string log = display_on();

            const std::string at = std::string(panel.name) + " state " + std::to_string(c.mainState) + " fails " +
                                   std::to_string(c.failCount);
            if (c.waits) {
                // Waiting means that the sequence posts itself again and stops early: the sub
                // stays disabled, no ready event goes out and the IHT line is not printed.
                EXPECT_EQ(pending(), std::vector<int>{_UI2FL_DISPLAY_ON_AGAIN}) << at;
                EXPECT_EQ(Scaler_DispGetStatus(1, SLR_DISP_ENABLE), 0u) << at;
                EXPECT_TRUE(ui_codes(SCALER_UI_QUEUE_SUB).empty()) << at;
                EXPECT_FALSE(has(log, "IHT=")) << at;
            } else {
                EXPECT_TRUE(pending().empty()) << at;
                EXPECT_NE(Scaler_DispGetStatus(1, SLR_DISP_ENABLE), 0u) << at;
                EXPECT_EQ(ui_codes(SCALER_UI_QUEUE_SUB), std::vector<uint32_t>{SCALER_UI_DISPLAY_READY}) << at;
            }
        }
    }
}

TEST_F(DisplayOnTest, VgaAutoAdjustOnlyForAKnownUnadjustedRow)
{
    // The tables are registered by address, so static storage keeps the arrays valid after the
    // test body returns.
    static ModeCurrInfo records[4];
    static ModeTableEntry modes[4];
    EXPECT_EQ(Scaler_RegTable(0, records), 1);
    EXPECT_EQ(Scaler_RegTable(36, modes), 1);
    // This slot takes a function and not an array: it answers how many rows the mode table has,
    // which bounds the index.
    EXPECT_EQ(Scaler_RegTable(61 + MODE_CB_TABLE_SIZE, reinterpret_cast<void*>(&vga_rows)), 1);
    // The adjust is posted only if the index is below the row count, the record is not yet
    // adjusted, and the DOS query is absent or answers 0. With 4 rows, index 2 has a record and
    // index 4 is refused.
    const struct {
        int rows;
        uint16_t index;
        uint8_t adjusted;
        int dos;  // -1: no query registered
        bool adjusts;
        const char* log;
    } cases[] = {
        {0, 2, 0, -1, false, "no VGA mode record for mode-table index 2"},  // no rows
        {4, 4, 0, -1, false, "no VGA mode record for mode-table index 4"},  // past the rows
        {4, 2, 0, -1, true, ""},
        {4, 2, 1, -1, false, ""},
        {4, 2, 0, 1, false, "VGA DOS timing"},
        {4, 2, 0, 0, true, ""},
    };
    // The shutter-glass panel's double-DVS road is left out: it changes
    // nothing here and costs a frame-sync measure per case.
    for (const Panel& panel : {kPanels[0], kPanels[1]}) {
        for (const auto& c : cases) {
            use_panel(panel.p);
            main_shows(kVga, 600);
            info(0, SLR_INPUT_MODE_TABLE_INDEX, c.index);
            g_vga_rows = c.rows;
            // Record 2 is the one row that the in-range cases use, so the others need no setting.
            records[2].adjusted = c.adjusted;
            g_dos_answer = c.dos;
            // A null pointer takes the query of an earlier row away again, which is what -1 asks
            // for.
            modestate_register_table(6, c.dos >= 0 ? reinterpret_cast<void*>(&dos_timing) : nullptr);
            Scaler_ClearCommands();

            const std::string log = display_on();

            const std::string at = std::string(panel.name) + " rows " + std::to_string(c.rows) + " index " +
                                   std::to_string(c.index) + " dos " + std::to_string(c.dos);
            const std::vector<int> p = pending();
            // Counts this one command instead of comparing the whole list, so other commands
            // posted by the sequence do not matter.
            EXPECT_EQ(std::count(p.begin(), p.end(), int(_UI2FL_VGA_AUTO_ADJUST)), c.adjusts ? 1 : 0) << at;
            EXPECT_TRUE(has(log, c.log)) << at;
            // The ready event goes out in every row, including those where the adjust is refused.
            EXPECT_EQ(ui_codes(SCALER_UI_QUEUE_MAIN), std::vector<uint32_t>{SCALER_UI_DISPLAY_READY}) << at;
        }
    }
    records[2] = ModeCurrInfo{};
}

TEST_F(DisplayOnTest, TvDisplayOnKeepsThePlayIndexAndCounts)
{
    use_panel(default_panel());
    main_shows(kTv, 500);
    // The counter is global and keeps running, so the checks compare with its value before the run
    // and not with a fixed number.
    const uint32_t count = g_ulSendDispCount;
    const size_t brightness = command_slots(SCALERIOC_SET_BRIGHTNESS).size();
    ui_codes(SCALER_UI_QUEUE_MAIN);

    const std::string log = display_on();

    EXPECT_EQ(command_slots(SCALERIOC_SET_BRIGHTNESS).size(), brightness + 1) << "the picture items applied once";
    EXPECT_EQ(g_ulPlayIndex, fwif_tv_GetPlayIndex());
    EXPECT_EQ(g_ulSendDispCount, count + 1);
    EXPECT_EQ(ui_codes(SCALER_UI_QUEUE_MAIN), std::vector<uint32_t>{SCALER_UI_DISPLAY_READY});

    // During a channel scan the sequence ends before the bookkeeping.
    quiet([] { Scaler_SetTVScanMode(ScalerTvScanState{SCALER_TV_SCANNING, 2}); });
    // The count must stay at the value the first run left, count + 1, and the queue that was
    // emptied by the check above must stay empty.
    display_on();
    EXPECT_EQ(g_ulSendDispCount, count + 1);
    EXPECT_TRUE(ui_codes(SCALER_UI_QUEUE_MAIN).empty());
}

TEST_F(DisplayOnTest, ActiveModeRetunesTheClockOnlyForAResetupWithFrcTune)
{
    // Neither flag is enough alone: the clock is retuned only when the FRC tune and the resetup
    // flag are both 1.
    const struct {
        int frcTune, resetup;
        bool clock;
    } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const Panel& panel : {kPanels[0], kPanels[1]}) {
        for (const auto& c : cases) {
            use_panel(panel.p);
            main_shows(kTv, 500);
            Scaler_SetActiveModeFRCTuneEnable(c.frcTune);
            Scaler_SetActiveModeResetupFlag(c.resetup);
            // Preset to 2, so a sequence that wrote a divider of 1 would be caught by the check
            // below.
            drvif_clock_dclk_divider = 2;
            const uint32_t count = g_ulSendDispCount;
            ui_codes(SCALER_UI_QUEUE_MAIN);

            const std::string log =
                captured([] { modestate_set_display_on_active_mode(Scaler_GetCurDispInfo()); });

            const std::string at = std::string(panel.name) + " tune " + std::to_string(c.frcTune) + " resetup " +
                                   std::to_string(c.resetup);
            EXPECT_EQ(has(log, "pre finetune  DClk"), c.clock) << at;
            EXPECT_EQ(drvif_clock_dclk_divider, 2) << at << ": this sequence writes no divider";
            EXPECT_EQ(g_ulSendDispCount, count + 1) << at;
            EXPECT_EQ(ui_codes(SCALER_UI_QUEUE_MAIN), std::vector<uint32_t>{SCALER_UI_DISPLAY_READY}) << at;
        }
    }
    // The TearDown of this class does not reset these switches or the divider, so the test puts
    // them back itself.
    Scaler_SetActiveModeFRCTuneEnable(0);
    Scaler_SetActiveModeResetupFlag(0);
    drvif_clock_dclk_divider = 1;
}

TEST_F(DisplayOnTest, FrameSyncedPictureHasItsDisplayVTotalMeasured)
{
    // The measure restarts the D-domain V-total count; a VO 3D output of a
    // shutter-glass 120 Hz panel in frame sync keeps the register total.
    const struct {
        const char* name;
        PANEL_PARAMETER panel;
        uint8_t source;
        bool frameSync, vo3d, measured;
    } cases[] = {
        {"2D hdmi free run", panel_2d(), kHdmi, false, false, false},
        {"2D hdmi frame sync", panel_2d(), kHdmi, true, false, true},
        {"SG vo 2D frame sync", panel_sg(), kVo, true, false, true},
        {"SG vo 3D frame sync", panel_sg(), kVo, true, true, false},
    };
    for (const auto& c : cases) {
        use_panel(c.panel);
        main_shows(c.source, 600);
        // Frame sync is stated in two places, this input info and the bit in the timing control
        // register poked below. Both are set from the same flag so that they agree.
        info(0, SLR_INPUT_FRAMESYNC, c.frameSync ? 1 : 0);
        set_3d(c.vo3d ? 1 : 0, c.vo3d ? HDMI3D_SIDE_BY_SIDE_HALF : HDMI3D_RSV0, c.vo3d ? 1 : 0);
        regs().poke(kTimingControl, c.frameSync ? kTimingFrameSync : 0);
        // Cleared after the setup, so the log searched below holds only the writes of this
        // display-on.
        regs().clear_log();
        display_on();
        // Looks through all logged writes for the start bit, because the final register value
        // would not show a start that a later write had replaced.
        bool started = false;
        for (const sim::RegAccess& a : regs().writes_of(kDvTotalMeasure))
            started = started || (a.value & kDvTotalMeasureStart) != 0;
        EXPECT_EQ(started, c.measured) << c.name;
    }
    // The last row leaves a 3D output behind, so the picture goes back to 2D.
    set_3d(0, 0, 0);
}

}  // namespace modestate_display_on_test
