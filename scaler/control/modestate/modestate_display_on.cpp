// The display-on sequences of the mode state machine: the display clock for
// the panel and the 3D situation, frame sync or free run, double DVS and the
// display-clock select, colour and picture set-up, the OSD plane, the 3D
// information for the firmware, the frame waits, the VGA auto adjust, the TV
// play-index bookkeeping and the display-ready event.
#include "scaler/control/modestate/modestate_display_on.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/atv.h"
#include "inputs/hdmi.h"
#include "inputs/vdc.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/pcb_mgr.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_enhance.h"
#include "scaler/pq/vip_handler.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/mode_table.h"

namespace {

// Frame-sync under/overflow flags, bits 7:0, written 1 to clear.
constexpr uint32_t kFrameSyncStatus = 0xb8025200;
constexpr uint32_t kFrameSyncStatusFlags = 0xff;
// The display-clock select, printed with the four-port divider choice.
// A display frame: the display line, then the frame-end event of the main
// display control.

constexpr uint8_t kStructureRsv0 = 7;       // no 3D structure
constexpr uint8_t kStructureTopBottom = 6;
constexpr uint8_t kSrcType14 = 14;          // clocked from the panel's pixel clock
constexpr uint8_t kFromHdmi = 3;
constexpr uint32_t kInputFormatVo = 20;
constexpr uint32_t kRatioType14 = 14;
constexpr uint8_t k3DModeNone = 255;
constexpr int kMode3D1 = 1;
constexpr uint8_t kCmSg = 1, kCmPr = 2;      // 2D-to-3D conversion modes
constexpr uint8_t kVgip2Active = 3;          // VGIP2 road carrying the picture
constexpr int kDisplayPort4 = 2;
constexpr int kModeTableDosHook = 6;         // mode-state table type of the DOS-timing query
constexpr uint8_t kNoiseFrameSyncMax = 32;
constexpr uint32_t kVdcLockStatus = 6;
// Frequencies in 0.1 Hz.
constexpr uint32_t kVLowDoubleDvs = 350;
// The bounds leave room for measuring error: an input nominally at 60 Hz may read 599 or 601, so
// the comparisons stand just beside the exact rate.
constexpr uint32_t kV491 = 491, kV600 = 600, kV610 = 610, kV599 = 599, kV601 = 601;
constexpr uint32_t kVOsd2Max = 1199, kV1200 = 1200;
constexpr uint32_t kStandardRates[] = {500, 600, 1000, 1200};
constexpr uint32_t kNearStandard = 30;

// What the conditions of one step read, each read through its call.
struct Symbols {
    // d, s, v and m belong to the current display and v0 is the main display's rate; v and v0
    // differ only while the sub is being set up. k and f are the two fields of Scaler3DMode.
    uint8_t d, s, k, f, cm, g2;
    int m;
    uint32_t v, v0, r;
    bool panel3d, pr, sg120, fs, pr2, fourPort, on2d3d;
    uint16_t ht, vt;
    uint32_t pclk;
    uint16_t ihf, ipvlen, orgvlen;
};

uint32_t field(uint32_t f) { return Scaler_DispGetInputInfo(f); }

// Takes a snapshot. Nothing refreshes it, so the sequences read a new one after steps that may
// change frame sync or 3D state.
Symbols read_symbols()
{
    Symbols y = {};
    y.d = uint8_t(field(SLR_INPUT_DISPLAY));
    y.s = Scaler_GetInputSrcType();
    y.v = field(SLR_INPUT_V_FREQ);
    y.v0 = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_V_FREQ);
    // Rounds 0.1 Hz to whole Hz: 599 gives 604 / 10 = 60, and 239 gives 24.
    y.r = (y.v + 5) / 10;
    y.k = uint8_t(Scaler3DMode & 3);
    y.f = uint8_t((Scaler3DMode >> 2) & 0xf);
    y.m = Scaler_Get3DMode();
    y.cm = uint8_t(drvif_scaler3d_get_2Dcvt3DMode());
    y.g2 = scaler_2Dcvt3D_get_vgip2CurState();
    y.panel3d = Panel_Get3DSupport() != 0;
    y.pr = Panel_Get3DPRPanel() != 0;
    y.sg120 = Panel_Get3DSGOutput120Hz() != 0;
    y.fs = drvif_scaler3d_isFrameSeqPanel() != 0;
    y.pr2 = drvif_scaler3d_isPRType2Panel() != 0;
    y.fourPort = Panel_GetDisplayPort() == kDisplayPort4;
    y.on2d3d = drvif_scaler3d_is2Dcvt3DOn() != 0;
    y.ht = Panel_GetHTotal();
    y.vt = Panel_GetVTotal();
    y.pclk = Panel_GetPixelClock();
    y.ihf = uint16_t(field(SLR_INPUT_H_FREQ));
    y.ipvlen = uint16_t(field(SLR_INPUT_IPV_ACT_LEN));
    y.orgvlen = uint16_t(field(SLR_INPUT_ORG_IPV_ACT_LEN));
    return y;
}

bool no_structure(const Symbols& y) { return y.k == 0 && y.f == kStructureRsv0; }
// A VO picture, the VGIP2 road, or HDMI in 3D mode 1: a picture that the
// pattern-retarder panel may keep in 2D.
bool pr_2d_picture(const Symbols& y)
{
    return (y.s == _SRC_VO && y.g2 == 0) || y.g2 == kVgip2Active || (y.s == _SRC_HDMI && y.m == kMode3D1);
}
// Row 1's picture without the keep-2D option: the panel background goes off.
bool pr_no_structure(const Symbols& y) { return no_structure(y) && y.pr && pr_2d_picture(y); }

void dvt(uint8_t factor) { drvif_clock_set_dma_dvtotal(factor); }

// ---- the display-clock rows: the first whose condition holds is taken.

struct ClockRow {
    // The predicates overlap, so a row's place in the table is part of its condition. act returns
    // the over-rate flag, which modestate_decide_framesync later takes as a reason for free run.
    bool (*when)(const Symbols&);
    // Programs the clock; the over-rate flag. The divider is written only
    // when asked.
    uint8_t (*act)(const Symbols&, bool writeDivider);
};

void set_divider(bool write, uint8_t divider)
{
    // Rows that write the divider do so before they program the clock. The active-mode sequence
    // passes false and so keeps the divider that is already in use.
    if (write)
        drvif_clock_dclk_divider = divider;
}

// The distance must be under 3.0 Hz: 471 is 29 from 500 and counts as standard, 470 is exactly 30
// away and does not.
bool near_standard_rate(uint32_t v)
{
    for (uint32_t rate : kStandardRates)
        if (uint32_t(std::abs(int32_t(v) - int32_t(rate))) < kNearStandard)
            return true;
    return false;
}

// The last row accepts anything, so a full walk always ends with a clock programmed. The
// active-mode sequence addresses rows by position, so inserting or moving one means adjusting
// kActiveModeRowFirst and kActiveModeRowLast.
const ClockRow kClockRows[] = {
    // 1: pattern-retarder panel keeping a VO or HDMI picture in 2D.
    {[](const Symbols& y) { return no_structure(y) && y.pr && drvif_scaler3d_is2Dcvt3DKeep2D() != 0 && pr_2d_picture(y); },
     [](const Symbols& y, bool w) -> uint8_t {
         // An unusual rate such as 240 runs at its own rounded rate, 24, with half the panel's
         // vertical total and divider 2. The main display's rate picks the branch; the current
         // display's rate sets the values.
         if (!near_standard_rate(y.v0)) {
             set_divider(w, y.v < kV610 ? 2 : 1);
             drvif_clock_set_dclk2(y.ht, uint16_t(y.vt / 2), uint16_t(y.r));
             if (y.v <= kV599)
                 dvt(2);
         } else if (y.v0 < kV491) {
             // Reached for 471 to 490, near 50 Hz but too slow for the branch below. These inputs
             // get a fixed rate of 55 instead of their own.
             set_divider(w, 2);
             drvif_clock_set_dclk2(y.ht, uint16_t(y.vt / 2), 55);
             dvt(2);
         } else if (y.v0 <= kV600) {
             // 491 to 600 follows the input line rate with half the panel's pixel clock.
             set_divider(w, 2);
             drvif_clock_set_dclk(y.ihf, y.ipvlen, y.pclk / 2);
             dvt(2);
         } else {
             // What remains is near a standard rate but above 600, such as 610, 1000 or 1200, and
             // takes the full pixel clock with no dvt call.
             set_divider(w, 1);
             drvif_clock_set_dclk(y.ihf, y.ipvlen, y.pclk);
         }
         return 0;
     }},
    // 2: pattern-retarder frame-sequential 3D or 2D-to-3D.
    {[](const Symbols& y) { return y.panel3d && y.pr && (y.k == 2 || y.on2d3d) && y.fs && y.s != _SRC_VO; },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         // Slow inputs are clocked for the panel's own totals at the rounded input rate; from 49.1
         // Hz on the clock is derived from the input line rate, and the vertical-total factor goes
         // from 1 to 2.
         if (y.v0 < kV491) {
             drvif_clock_set_dclk2(y.ht, y.vt, uint16_t(y.r));
             dvt(1);
         } else {
             drvif_clock_set_dclk(y.ihf, y.ipvlen, y.pclk);
             dvt(2);
         }
         return 0;
     }},
    // 3: shutter-glass 120 Hz output.
    {[](const Symbols& y) {
         // VO pictures excluded by row 2 can still land here, as can an HDMI picture in 3D mode 1
         // that has no 3D structure.
         return y.panel3d && y.sg120 && y.fs &&
                (y.k == 1 || y.on2d3d ||
                 (no_structure(y) && (y.s == _SRC_VO || (y.s == _SRC_HDMI && y.m == kMode3D1))));
     },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         printf("[3D][SG]set dclk2\n");
         drvif_clock_set_dclk2(y.ht, y.vt, uint16_t(y.r));
         return 0;
     }},
    // 4: second-type pattern-retarder panel at 50 Hz.
    {[](const Symbols& y) {
         // Row 2 has already taken the frame-sequential panels with sources other than VO, so this
         // row sees VO or panels that are not frame-sequential.
         return y.panel3d && y.pr && y.pr2 && (y.k == 2 || y.on2d3d || (y.s == _SRC_VO && no_structure(y)));
     },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         printf("[3D][PR]set dclk2\n");
         drvif_clock_set_dclk2(y.ht, y.vt, 50);
         return 0;
     }},
    // 5: 120 Hz frame rate on the shutter-glass panel; the divider stays.
    {[](const Symbols& y) { return y.sg120 && drvif_scaler3d_isFR120() != 0; },
     [](const Symbols& y, bool) -> uint8_t {
         printf("[4K2K] set dclk2\n");
         drvif_clock_set_dclk2(y.ht, y.vt, uint16_t(y.r));
         return 0;
     }},
    // 6: fixed display clock.
    {[](const Symbols& y) { return Scaler_IsFixDclkMode(y.d) == 1; },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         printf("############### fix dclk enable, SG/FR120=%d/%d\n", int(y.sg120), drvif_scaler3d_isFR120());
         // This picture is clocked from half the input line rate and returns before the fixed
         // clock is enabled, so the enable flag stays at the 0 the caller wrote.
         if (y.k == 2 && y.f == kStructureRsv0 && y.pr && y.s == _SRC_HDMI && y.m == kMode3D1)
             return uint8_t(drvif_clock_set_dclk(uint16_t(y.ihf / 2), y.ipvlen, 0));
         const uint8_t overRate = uint8_t(drvif_clock_set_dclk(y.ihf, y.ipvlen, Scaler_GetFixDclk()));
         // Both callers clear this flag before choosing a row, so it reads 1 only after a row that
         // really used the fixed clock.
         framesync_set_fixdclk_enable(1);
         return overRate;
     }},
    // 7: 3D kind 1 at the 3D output rate.
    {[](const Symbols& y) { return y.panel3d && y.k == 1 && drvif_scaler3d_isType1HighRate() == 0; },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         drvif_clock_set_dclk2(y.ht, y.vt, uint16_t(drvif_scaler3d_get_outputFrameRate()));
         return 0;
     }},
    // 8: frame-sequential 2D-to-3D at 120 Hz.
    {[](const Symbols& y) { return y.panel3d && y.k == 0 && y.cm == kCmSg && drvif_scaler3d_need2Dcvt3DFS() == 1; },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         drvif_clock_set_dclk2(y.ht, y.vt, 120);
         return 0;
     }},
    // 9: pattern-retarder 2D-to-3D at 60 Hz.
    {[](const Symbols& y) { return y.panel3d && y.k == 0 && y.cm == kCmPr; },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         drvif_clock_set_dclk2(y.ht, y.vt, 60);
         return 0;
     }},
    // 10: the panel's pixel clock.
    {[](const Symbols& y) { return y.s == kSrcType14; },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         return uint8_t(drvif_clock_set_dclk(y.ihf, y.ipvlen, y.pclk));
     }},
    // 11: computed from the input line rate.
    {[](const Symbols&) { return true; },
     [](const Symbols& y, bool w) -> uint8_t {
         set_divider(w, 1);
         const bool mainFs = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) != 0;
         // For the main display the clock step runs only out of frame sync, so it gets the
         // original line count here. The captured length serves a sub set up while the main is in
         // frame sync.
         return uint8_t(drvif_clock_set_dclk(y.ihf, mainFs ? y.ipvlen : y.orgvlen, 0));
     }},
};
// The 3D rows the active-mode sequence retunes by (rows 7 to 9).
constexpr int kActiveModeRowFirst = 6, kActiveModeRowLast = 8;

// ---- the steps

// The sub picture comes on only after the main one is active or has failed
// more than once; the sub window is enabled outside multi-picture mode 1.
bool entry_gate(uint8_t d)
{
    // With the main still inactive, a fail count of 0 or 1 posts a retry and ends the sequence; at
    // 2 the sub stops waiting for it.
    if (d == SLR_SUB_DISPLAY && Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE) != _MODE_STATE_ACTIVE &&
        Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FAIL_COUNT) <= 1) {
        Scaler_PostCommand(_UI2FL_DISPLAY_ON_AGAIN);
        return false;
    }
    if (d == SLR_SUB_DISPLAY && field(SLR_INPUT_PIP_MODE) != 1)
        drvif_scalerdisplay_set_display_enable(SLR_SUB_DISPLAY, 1);
    // Old under/overflow flags are cleared before the clock changes, so that flags seen afterwards
    // belong to the new timing.
    IoReg_Mask32(kFrameSyncStatus, ~kFrameSyncStatusFlags, kFrameSyncStatusFlags);
    return true;
}

bool clock_step_runs(uint8_t d)
{
    // The clock rows program one display clock for both pictures. Multi-picture mode leaves it
    // alone, the main sets it only out of frame sync, and the sub may set it only while the main
    // is not set up.
    if (Scaler_MpGetParam(SLR_MP_ENABLE) != 0)
        return false;
    if (d == SLR_MAIN_DISPLAY)
        return field(SLR_INPUT_FRAMESYNC) == 0;
    return modestate_is_display_set_up(SLR_MAIN_DISPLAY) == 0;
}

void wait_frames(int n)
{
    for (int i = 0; i < n; ++i) {
        // The order matters: the display line is waited for first, then the frame-end event, so
        // each pass ends at a frame boundary.
        drv_scaler_wait_dline();
        drv_scaler_wait_event(dtg_reg::kMainControl, dtg_reg::kMainFrameEndEvent);
    }
}

void output_pin_step()
{
    if (Scaler_Get3DOutputPinEnable() != 0)
        pcbMgr_SetPin(SCALER_3D_OUTPUT_PIN, drvif_scaler3d_is3DOutput() != 0 ? 1 : 0);
}

// The last-line fine tune is left out for 3D pictures that the display
// timing takes whole.
bool last_line_cleared(const Symbols& y)
{
    if (!y.panel3d)
        return false;
    // Each line is a separate reason, and one is enough. The last applies below 35.0 Hz with the
    // double-DVS option on, as for a 240 input.
    return y.k == 1 || ((y.k == 0 || y.k == 2) && y.f == kStructureRsv0 && y.s == _SRC_HDMI && y.m == kMode3D1) ||
           (y.k == 3 && y.f == kStructureTopBottom && Scaler_DispGetStatus(y.d, SLR_DISP_DI) != 0) ||
           (y.pr2 && (y.k == 2 || y.on2d3d || (y.s == _SRC_VO && no_structure(y)))) ||
           (y.v < kVLowDoubleDvs && drvif_scaler3d_get_doubleDvsEnable() != 0);
}

// Double DVS, or the display-clock select of the panel.
void dclk_select_step(const Symbols& y)
{
    // The call may also rewrite the vertical total. When it answers 1 the clock select stays
    // untouched and the 3D display-on information is set to 1 instead of 0.
    if (modestate_decide_doubleDVS() != 0) {
        framesync_syncDoubleDVS(y.d);
        if (y.panel3d) {
            Scaler_Set3DInfo(SLR_3D_DISPLAY_ON, 1);
            output_pin_step();
        }
        return;
    }
    // On a four-port panel one of the branches always writes the select: 0 for the pictures that
    // need the undivided clock, 1 for the rest.
    if (y.fourPort) {
        if (y.panel3d && y.pr2 && (y.k == 2 || (y.s == _SRC_VO && no_structure(y)))) {
            drvif_clock_set_dclk_sel(0, 0);
        } else if (y.panel3d && y.sg120 &&
                   (y.k == 1 || (no_structure(y) && (y.s == _SRC_VO || (y.s == _SRC_HDMI && y.m == kMode3D1))))) {
            // A VO picture up to 60.0 Hz on a 60 Hz frame-sequential panel gets 1: 600 divides,
            // 601 does not.
            const uint8_t div = drvif_scaler3d_is60HzFSPanel() != 0 && y.s == _SRC_VO && y.v < kV601 ? 1 : 0;
            printf("[FS][SG][4port] set dma/dclk div=%d/%d, M/N=%x\n", div, div, IoReg_Read32(dtg_reg::kDclkSelect));
            drvif_clock_set_dclk_sel(div, div);
        } else if (y.sg120 && y.s == _SRC_VO && y.m == 0 && y.v == kV1200) {
            printf("[FS][SG][4port][VO.2D] set dclk div=0, M/N=%x\n", IoReg_Read32(dtg_reg::kDclkSelect));
            drvif_clock_set_dclk_sel(0, 0);
        } else {
            printf("[FS][SG][4port] set dclk div=2\n");
            drvif_clock_set_dclk_sel(1, 1);
        }
    } else if (!pr_no_structure(y) && !(y.panel3d && (y.k == 1 || y.k == 2 || y.on2d3d) && y.fs && y.s != _SRC_VO)) {
        // On other panels the select is set to 1, except for the pattern-retarder 2D picture and
        // frame-sequential 3D, where it keeps its present value.
        drvif_clock_set_dclk_sel(1, 1);
    }
    if (y.panel3d) {
        Scaler_Set3DInfo(SLR_3D_DISPLAY_ON, 0);
        output_pin_step();
    }
}

void timing_mode_step(const Symbols& y)
{
    if (!y.panel3d)
        return;
    // Runs after modestate_decide_framesync and overrides its choice. When no branch matches, as
    // for kind 3 or a plain 2D picture, that earlier choice stands.
    if (y.sg120 && y.f == kStructureRsv0 && field(SLR_INPUT_FRAMESYNC) != 0)
        drvif_scaler_set_display_timing_mode(1);
    else if (y.k == 1 || y.k == 2 || (y.k == 0 && y.cm == kCmSg))
        drvif_scaler_set_display_timing_mode(uint8_t(drvif_scaler3d_get_frameSyncFlag()));
    else if (y.k == 0 && y.cm == kCmPr)
        drvif_scaler_set_display_timing_mode(
            drvif_scaler3d_is2Dcvt3DKeep2D() != 0 && y.f == kStructureRsv0
                ? 1
                : uint8_t(drvif_scaler3d_get_frameSyncFlag()));
}

void info_and_valid_step(const Symbols& y)
{
    if (!y.panel3d)
        return;
    if (y.k == 1 || y.k == 2 || y.on2d3d || (y.sg120 && drvif_scaler3d_isHdmiInterlaced2D() == 1)) {
        // The firmware gets the 3D information, then the display information, before the picture
        // is declared valid; the frame waits let that take effect before the sequence goes on.
        Scaler_SendDisp3DInfo();
        Scaler_SendDispInfo();
        drvif_scaler_set_display_valid(1);
        wait_frames(2);
        // Two more frames make four in all for structure 7 or a frame-sequential panel.
        if (y.f == kStructureRsv0 || y.fs)
            wait_frames(2);
    } else {
        // A plain 2D picture on a 3D panel stops at this message here; its display information
        // goes out at the end of the sequence.
        Scaler_SendDisp3DInfo();
        if (y.k == 0 && y.cm != 0) {
            Scaler_SendDispInfo();
            drvif_scaler_set_display_valid(1);
            wait_frames(4);
        }
    }
    if (Panel_GetBuildOption() == 1 && drvif_scaler3d_isVoFramePacking() != 0 && drvif_scaler3d_is3DOutput() != 0)
        drvif_scalerdisplay_set_drop();
}

// A VGA timing not yet adjusted gets an auto adjust unless the application
// takes it for a DOS timing. Its row is looked up within the registered
// table only.
void vga_auto_adjust_step(const Symbols& y)
{
    if (y.s != _SRC_VGA)
        return;
    const uint32_t index = field(SLR_INPUT_MODE_TABLE_INDEX);
    const ModeCurrInfo* row = SyncProc_GetVgaModeCurrInfo(index);
    if (row == nullptr) {
        printf("[modestate] no VGA mode record for mode-table index %u, auto adjust skipped\n", unsigned(index));
        return;
    }
    // A timing adjusted before keeps its values, and with PIP on no adjustment is started.
    if (row->adjusted != 0 || Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0)
        return;
    // The table slot holds an untyped callback. Without a registered one the timing counts as an
    // ordinary VGA timing and is adjusted.
    const auto dos = reinterpret_cast<MODESTATE_VGA_DOS_TIMING_CALLBACK>(modestate_get_table(kModeTableDosHook));
    if (dos != nullptr && dos(uint8_t(index)) == 1)
        printf("VGA DOS timing\n");
    else
        Scaler_PostCommand(_UI2FL_VGA_AUTO_ADJUST);
}

void display_ready(uint8_t d)
{
    if (d == SLR_MAIN_DISPLAY)
        Scaler_SendMessageToUI(_FL2UI_MAIN_DISPLAY_READY);
    else if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0)
        Scaler_SendMessageToUI(_FL2UI_SUB_DISPLAY_READY);
}

bool tv_on_vgip2(const Symbols& y)
{
    return y.s == _SRC_TV || (scaler_2Dcvt3D_get_vgip1SrcType() == _SRC_TV &&
                              scaler_2Dcvt3D_get_vgip2EnableStatus() != 0 && y.g2 > 2);
}

}  // namespace

// The order is fixed by dependencies: the clock yields the over-rate flag that the frame-sync
// decision needs, that decision comes before the clock select and the 3D timing mode, and the
// ready event is last. An early return means the application is not told the display is ready.
void modestate_set_display_on(ScalerDispInfo*)
{
    // Taken before any of the waits below, so that a TV channel change during the sequence shows
    // up as a different index at the end.
    const uint32_t ulSetDisplayOnPlayIndex = fwif_tv_GetPlayIndex();
    printf("[modestate_set_display_on]\n");
    const uint8_t d = uint8_t(field(SLR_INPUT_DISPLAY));
    if (!entry_gate(d))
        return;

    // Both stay 0 when the clock step is skipped, so a clock left as it was does not force free
    // run or start a last-line tune.
    uint8_t overRate = 0, lastLine = 0;
    if (clock_step_runs(d)) {
        const Symbols y = read_symbols();
        printf("IHT=%d, IVT=%d, IHF=%d, IVF=%d, DHT=%d, DVT=%d\n", int(field(SLR_INPUT_H_LEN)),
               int(field(SLR_INPUT_V_LEN)), int(y.ihf), int(y.v), int(y.ht), int(y.vt));
        framesync_set_fixdclk_enable(0);
        for (const ClockRow& row : kClockRows)
            if (row.when(y)) {
                overRate = row.act(y, true);
                break;
            }
        lastLine = y.s != _SRC_VO && Scaler_GetFRCLastLineTuneOption() == 1 ? 1 : 0;
    }

    // A second snapshot, because the first exists only inside the clock step, which may not have
    // run.
    Symbols y = read_symbols();
    const bool shiftRoad = Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
                           scaler_2Dcvt3D_isHwShiftMode() == 0 && !(y.s == _SRC_VO && y.g2 == 0);
    // When the 2D-to-3D road is used without hardware shift the guard goes to channel 1, whatever
    // channel the input is on.
    drvif_scaler_set_measure_guard(shiftRoad ? 1 : uint8_t(field(SLR_INPUT_CHANNEL)), 1);

    // This VO source asks for the tune even though VO was left out above. The 3D test that follows
    // has the last word and can still cancel it.
    if (y.s == _SRC_VO && Scaler_VOFrom() == 1)
        lastLine = 1;
    if (last_line_cleared(y))
        lastLine = 0;
    if (lastLine != 0)
        framesync_lastlinefinetune_at_frc_mode();

    modestate_decide_framesync(overRate);

    // Read again because the frame-sync decision and the tuning just made may have changed what
    // the fields return.
    y = read_symbols();
    if (pr_no_structure(y)) {
        // The pause of 50 ms lies between the new clock and the removal of the panel background,
        // which covers the picture until then.
        Vl_Sleep(50);
        Scaler_SetPanelBg(0);
    }
    dclk_select_step(y);
    timing_mode_step(y);
    drvif_color_display_on_setup();

    // 3D modes 0 and 255 both count as no 3D. The second OSD plane also needs an input below 120
    // Hz: 1199 keeps it, 1200 turns it off.
    if ((y.m == 0 || y.m == k3DModeNone) && y.v <= kVOsd2Max) {
        Scaler_SetOsd2Enable(1);
    } else {
        printf("[DBG] OSD2=OFF, 3dMode/VFreq=%d/%d\n", y.m, int(y.v));
        Scaler_SetOsd2Enable(0);
    }

    fwif_vip_color_handler();
    // Picture settings are applied before info_and_valid_step, so the frames it waits for already
    // run with them.
    Scaler_ApplyPictureItems(d);
    Scaler_SetEnterAutoMA(1);
    drvif_auto_ypbpr_phasedo(d);
    Scaler_ApplyMagnifierPreset();
    Scaler_DisplayOnHook(1);

    info_and_valid_step(y);
    drvif_scalerdisplay_report_timing();

    // For VO the background is lifted here. The main waits for the VO display flag and keeps its
    // background without it; the sub does not check that flag.
    if (Scaler_DispGetInputSrcFormat(d) == kInputFormatVo) {
        if (d == SLR_SUB_DISPLAY)
            drvif_scalerdisplay_force_bg(SLR_SUB_DISPLAY, 0);
        else if (Scaler_GetVoDisp() != 0)
            drvif_scalerdisplay_force_bg(SLR_MAIN_DISPLAY, 0);
        else
            printf("IGNORE VO_RDY 1!!\n");
    }

    // During a channel scan the picture is set up, but the auto adjust, the display information
    // below and the ready event are left out.
    if (Scaler_GetTVScanMode() != 0)
        return;

    vga_auto_adjust_step(y);

    if (tv_on_vgip2(y)) {
        const uint32_t now = fwif_tv_GetPlayIndex();
        // The channel changed while this ran, so the picture belongs to the old one. Returning
        // without the ready event leaves the display to the sequence for the new channel.
        if (now != ulSetDisplayOnPlayIndex) {
            printf("modestate_set_display_on Don't display, ulSetDisplayOnPlayIndex=%d, fwif_tv_GetPlayIndex()=%d\n",
                   int(ulSetDisplayOnPlayIndex), int(now));
            return;
        }
        g_ulPlayIndex = now;
        ++g_ulSendDispCount;
        printf("modestate_set_display_on  ulSetDisplayOnPlayIndex=%d, g_ulPlayIndex=%d, g_ulSendDispCount=%d\n",
               int(ulSetDisplayOnPlayIndex), int(g_ulPlayIndex), int(g_ulSendDispCount));
    }

    // The display information has to precede the ready event, so that it is in place when the
    // application reacts.
    Scaler_SendDispInfo();
    display_ready(d);
}

// The shorter sequence for a display that is already active. The clock is reprogrammed only if
// both the FRC tune and the re-setup flag are on, and then with the divider unchanged.
void modestate_set_display_on_active_mode(ScalerDispInfo*)
{
    printf("[modestate_set_display_on_active_mode]\n");
    const uint8_t d = uint8_t(field(SLR_INPUT_DISPLAY));
    if (!entry_gate(d))
        return;

    const bool frcTune = Scaler_IsActiveModeFRCTune() == 1;
    const bool resetup = Scaler_GetActiveModeResetupFlag() == 1;
    uint8_t overRate = 0, lastLine = 0;
    if (clock_step_runs(d)) {
        const Symbols y = read_symbols();
        printf("IHT=%d, IVT=%d, IHF=%d, DHT=%d, DVT=%d\n", int(field(SLR_INPUT_H_LEN)), int(field(SLR_INPUT_V_LEN)),
               int(y.ihf), int(y.ht), int(y.vt));
        framesync_set_fixdclk_enable(0);
        if (frcTune && resetup) {
            bool taken = false;
            // Only the three 3D rows are tried, in table order. A match keeps lastLine at 0, so
            // the frame-sync decision further down is skipped as well.
            for (int i = kActiveModeRowFirst; i <= kActiveModeRowLast && !taken; ++i)
                if (kClockRows[i].when(y)) {
                    overRate = kClockRows[i].act(y, false);
                    taken = true;
                }
            if (!taken && Scaler_IsFixDclkMode(y.d) == 1) {
                printf("aspect ratio fix dclk...\n");
                overRate = uint8_t(drvif_clock_set_dclk(y.ihf, y.ipvlen, Scaler_GetFixDclk()));
            } else if (!taken) {
                overRate = uint8_t(drvif_clock_set_dclk(y.ihf, y.orgvlen, 0));
                // The one place that asks for the last-line tune here: the clock now follows the
                // input line rate, so the frame's last line has to be fitted again.
                lastLine = 1;
            }
        }
    }

    drvif_scaler_set_measure_guard(uint8_t(field(SLR_INPUT_CHANNEL)), 1);

    // Three outcomes: without the FRC tune the frame-sync decision is made afresh, with it and a
    // recomputed clock the tune comes first, and with it but no recomputed clock the timing mode
    // stays as it is.
    if (!frcTune) {
        modestate_decide_framesync(overRate);
    } else if (lastLine != 0) {
        framesync_lastlinefinetune_at_frc_mode();
        modestate_decide_framesync(overRate);
        if (modestate_decide_doubleDVS() != 0)
            framesync_syncDoubleDVS(d);
    }

    const Symbols y = read_symbols();
    // Comes after the frame-sync decision because a 3D or converted picture takes its timing mode
    // from the 3D frame-sync flag instead.
    if (y.panel3d && (y.k != 0 || y.cm == kCmSg || y.cm == kCmPr))
        drvif_scaler_set_display_timing_mode(uint8_t(drvif_scaler3d_get_frameSyncFlag()));

    // A re-setup skips this colour work for the sub, and the main display does not repeat it here
    // at all.
    if (d == SLR_SUB_DISPLAY && !resetup) {
        drvif_color_display_on_setup();
        fwif_vip_color_handler();
        Scaler_ApplyPictureItems(SLR_SUB_DISPLAY);
    }

    if (y.panel3d) {
        if (y.k == 1 || y.k == 2) {
            Scaler_SendDisp3DInfo();
            Scaler_SendDispInfo();
            // Capture is switched on before the picture is declared valid, so the frames waited
            // for next contain captured data.
            drv_scaler_set_vgip_capture_enable(1, d);
            drvif_scaler_set_display_valid(1);
            wait_frames(2);
            if (y.fs)
                wait_frames(2);
        } else {
            Scaler_SendDisp3DInfo();
            if (y.k == 0 && y.cm != 0) {
                Scaler_SendDispInfo();
                drvif_scaler_set_display_valid(1);
                // A converted picture waits three frames here, against four in the full display-on
                // sequence.
                wait_frames(3);
            }
        }
    }

    if (resetup)
        Vl_Sleep(y.s == _SRC_VO ? 150 : 50);

    if (Scaler_GetTVScanMode() != 0)
        return;

    if (y.s == _SRC_TV) {
        printf("modestate_set_display_on_active_mode set display on\n");
        // Only the counter moves. Unlike the full sequence, this one neither compares nor stores
        // the play index.
        ++g_ulSendDispCount;
    }
    display_ready(d);
}

// Chooses between timing mode 1, frame sync, and mode 0, free run. It acts for the main display
// while that is out of frame sync; otherwise the present mode stays.
void modestate_decide_framesync(uint8_t overRate)
{
    if (field(SLR_INPUT_FRAMESYNC) != 0 || field(SLR_INPUT_DISPLAY) != SLR_MAIN_DISPLAY)
        return;
    const uint32_t v = field(SLR_INPUT_V_FREQ);
    // An input below 35.0 Hz with the double-DVS option goes to free run before the source is
    // looked at, so 240 or 300 ends here even for TV.
    if (v < kVLowDoubleDvs && drvif_scaler3d_get_doubleDvsEnable() != 0) {
        drvif_scaler_set_display_timing_mode(0);
        return;
    }
    const uint8_t s = Scaler_GetInputSrcType();
    if (s == _SRC_TV) {
        // Outside a scan, a TV picture whose capture lines could not be fitted runs free. During a
        // scan this test is passed over and lock and noise decide.
        if (modestate_tv_fit_capture_lines() == 0 && Scaler_GetTVScanMode() == 0) {
            drvif_scaler_set_display_timing_mode(0);
        } else if (drvif_vdc_get_status(kVdcLockStatus) != 0 && drvif_vdc_get_noise_level() <= kNoiseFrameSyncMax) {
            // Needs a locked decoder and little noise: level 32 still gets frame sync, 33 falls to
            // free run.
            drvif_scaler_set_display_timing_mode(1);
            printf("Change to FrameSync7\n");
        } else {
            drvif_scaler_set_display_timing_mode(0);
        }
        return;
    }
    const bool hdmiRx = Scaler_GetInputSrcFrom() == kFromHdmi;
    // Counts as a PC input: VGA, a receiver signal that is not HDMI, or HDMI with video format 0
    // above 60.0 Hz. With format 0, 600 is still video and 750 is PC.
    const bool pc = s == _SRC_VGA || (hdmiRx && drvif_IsHDMI() == 0) ||
                    (hdmiRx && drvif_Hdmi_GetVideoFormat() == 0 && Scaler_ModeGetModeInfo(SLR_MODE_IVFREQ) > kV600);
    // Frame sync needs all three: no PC input, a clock within range, and no VO picture with ratio
    // type 14. One failure means free run.
    if (!pc && overRate == 0 && !(s == _SRC_VO && Scaler_GetDispRatioType() == kRatioType14))
        drvif_scaler_set_display_timing_mode(1);
    else
        drvif_scaler_set_display_timing_mode(0);
}
