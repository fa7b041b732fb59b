// The search state of the mode state machine: detects the timing of a
// display's source through its handler row, decides the 3D handling of what
// was found, sets the display up and switches the picture on; and the set-up
// step the active state's re-set-up shares.
#include "scaler/control/modestate/modestate_search.h"

#include <cstdio>
#include <cstdlib>

#include "inputs/atv.h"
#include "inputs/hdmi.h"
#include "inputs/vdc.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/panel/panel_power.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/modestate/modestate_signal.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_input_path.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_conv.h"
#include "scaler/timing/mode_measure.h"

namespace {

// Capture colour control: bit 0 takes a YUV 4:2:2 decoder input (main, sub).
constexpr uint32_t kCaptureColor[2] = {0xb8022224, 0xb8022258};
constexpr uint32_t kCaptureColorYuv = 1u << 0;
// VGIP delay register: bits 7:0 the IVS delay (main, sub).
constexpr uint32_t kVgipDelay[2] = {0xb8022220, 0xb8022254};
constexpr uint32_t kVgipIvsDelay = 0xff;
// Main VGIP control: bit 7 the frame-sequential 3D field flag.
constexpr uint32_t kVgipMainCtrl = 0xb8022210;
constexpr uint32_t kVgipFrameSeq3D = 1u << 7;
// Capture double-buffer control: bit 3 holds the capture registers.
constexpr uint32_t kCaptureDbuf = 0xb802228c;
constexpr uint32_t kCaptureDbufHold = 1u << 3;
// Memory-domain main display control (bit 0 the display run) and its line
// field (bits 10:0), set to a short line while the boot picture is black.
constexpr uint32_t kMemMainDispCtrl = 0xb8027328;
constexpr uint32_t kMemMainDispRun = 1u << 0;
constexpr uint32_t kMemMainDispLine = 0xb8027300;
constexpr uint32_t kMemMainDispLineBits = 0x7ff;
constexpr uint32_t kBootLine = 400;
// On-line measure: the byte register of each path (bits 7:0, the measure
// tolerance) and the path-1 status, cleaned by writing all its bits.
constexpr uint32_t kOnlineByte[2] = {0xb802120c, 0xb8021220};
constexpr uint32_t kOnlineByteBits = 0xff;
constexpr uint32_t kOnlineTolerance = 27;
// Same address as the second entry of kOnlineByte, so set_online_tolerance on channel 1 and
// clean_online_measure write the same register and their order matters.
constexpr uint32_t kOnlineStatus = 0xb8021220;
constexpr uint32_t kOnlineStatusAll = 0x3ff;
// All ten status bits except bit 7: 0x3ff - 0x080 = 0x37f. Bit 7 therefore does not hold up the
// cleaning at slow frame rates.
constexpr uint32_t kOnlineStatusBelow25Hz = 0x37f;
constexpr uint32_t kOnlineCleanTries = 9;
constexpr uint32_t kSlowFrameRate = 251;  // 0.1 Hz
// Second VGIP status: bit 26 the input frame event.
constexpr uint32_t kVgip2Status = 0xb8022248;
constexpr uint32_t kVgipFrameEvent = 1u << 26;
// Scale-down control of each path: bits 3:2 the mode.
constexpr uint32_t kScaleDownCtrl[2] = {0xb8025204, 0xb8025400};
constexpr uint32_t kScaleDownModeMask = 0x3u << 2;
constexpr uint32_t kScaleDownMode2 = 0x2u << 2;
// Display timing control: bit 27 the last-line fine tune.

constexpr uint8_t kTypeHdmi2 = 9;     // the second HDMI-like source type
constexpr int kEffectiveRatioFull = 14;
constexpr int kRatioScaleDown = 5;
constexpr uint8_t kVdcStandardAuto = 8;
constexpr uint8_t kClampDelay = 208;
constexpr uint32_t kPipFlag4 = SLR_PIP_FLAG4, kPipFlag5 = SLR_PIP_FLAG5;
constexpr uint16_t kWideFromWidth = 1366;
constexpr uint16_t kTallLength = 1080;
constexpr uint8_t kModeIdOutsideTable = 106;
constexpr uint32_t kScaleFlagVDown = 2;  // scale flag: V scale-down

// Neither this nor set_info takes a display number: both work on the current display, whose number
// display_d reads.
uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
void set_info(uint32_t field, uint16_t value) { Scaler_DispSetInputInfo(field, value); }
uint8_t display_d() { return uint8_t(info(SLR_INPUT_DISPLAY)); }
int tick_of(uint8_t d) { return d == 1 ? _UI2FL_SUB_TICK : _UI2FL_MAIN_TICK; }
// Any non-zero channel counts as 1, so the result can index the two-entry register arrays.
uint8_t channel() { return info(SLR_INPUT_CHANNEL) != 0 ? 1 : 0; }

uint8_t type_of_index(uint8_t index)
{
    const InputSrcTableRow* table = Scaler_GetInputSrcTable();
    // The type sits in the high byte of srcId: 0x0803 gives type 8. A missing table or an index
    // past the end gives 0.
    return table != nullptr && index < Scaler_GetInputSrcCount() ? uint8_t(table[index].srcId >> 8) : 0;
}
uint8_t src_type() { return type_of_index(uint8_t(info(SLR_INPUT_SOURCE))); }
bool hdmi_like(uint8_t type) { return type == _SRC_HDMI || type == kTypeHdmi2; }

uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
void set_kind_structure(uint8_t k, uint8_t s)
{
    // Replaces bits 5:0 in one write and keeps the swap bit and bit 7. Kind 2 with structure 8
    // gives 0x20 | 0x02 = 0x22.
    Scaler3DMode = uint8_t((Scaler3DMode & ~0x3fu) | (k & 0x3u) | uint32_t(s & 0xfu) << 2);
}

bool hz120() { return Panel_Get120HzSupport() != 0; }
bool panel3d() { return Panel_Get3DSupport() != 0; }
bool pip_on() { return Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0; }
bool mode_11_to_14(int m) { return m >= 11 && m <= 14; }

void post_tick(uint8_t d) { modestate_post_tick(tick_of(d)); }

void set_online_tolerance()
{
    // Replaces the low byte with the tolerance 27 and keeps the upper bits of the register.
    IoReg_Mask32(kOnlineByte[channel()], ~kOnlineByteBits, kOnlineTolerance);
}

void wait_two_frames()
{
    // The first event may come part way through a frame; waiting for the second makes sure that
    // one whole frame has passed.
    drv_scaler_wait_event(kVgip2Status, kVgipFrameEvent);
    drv_scaler_wait_event(kVgip2Status, kVgipFrameEvent);
}

// Clears the on-line measure status of the second path before the 2D-to-3D
// check, at most nine writes.
void clean_online_measure()
{
    const uint32_t mask =
        scaler_2Dcvt3D_get_vgip1FrameRate() < kSlowFrameRate ? kOnlineStatusBelow25Hz : kOnlineStatusAll;
    printf("[2D3D] CLEAN ONMS[0x%x], mask=0x%x...\n", kOnlineStatus, mask);
    wait_two_frames();
    // The status is tested before each write, so a clean one is left alone. After a write two
    // frames pass, which gives a lasting fault time to show again. When all tries are used up the
    // caller goes on regardless.
    for (uint32_t i = 0; i < kOnlineCleanTries && (IoReg_Read32(kOnlineStatus) & mask) != 0; ++i) {
        IoReg_Write32(kOnlineStatus, kOnlineStatusAll);
        wait_two_frames();
        const uint32_t now = IoReg_Read32(kOnlineStatus);
        if ((now & mask) != 0)
            printf("[2D3D] CLEAN ONMS FAIL(%d=0x%x)\n", int(i), now);
    }
}

// Automatic 3D format of an HDMI input: the signalled structure, or the
// frame-packing shape of an input that signals none.
void hdmi_auto_3d_format()
{
    int m = Scaler_Get3DMode();
    const uint32_t f3d = drvif_Hdmi_GetInput3DFormat();
    const uint8_t cm = uint8_t(drvif_scaler3d_get_2Dcvt3DMode());
    printf("[3D][Auto] real 3D format=%u, 3D mode=%d\n", f3d, m);
    const bool interlaced = Scaler_DispGetStatus(display_d(), SLR_DISP_INTERLACE) != 0;
    // 0 stands for no usable signalled format, 1 for interlaced and 2 for progressive frame
    // packing, 3 for top-and-bottom, 4 for side-by-side half. The last two need a support check;
    // without support they stay 0 and fall to the size test below.
    int f = 0;
    if (f3d == HDMI3D_FRAME_PACKING)
        f = interlaced ? 1 : 2;
    else if (f3d == HDMI3D_TOP_AND_BOTTOM && Scaler_Is3DSupported(0, HDMI3D_TOP_AND_BOTTOM) != 0)
        f = 3;
    else if (f3d == HDMI3D_SIDE_BY_SIDE_HALF && Scaler_Is3DSupported(0, HDMI3D_SIDE_BY_SIDE_HALF) != 0)
        f = 4;

    uint8_t k = kind(), s = structure();
    // Compared below with width * 147 / 128, the shape of a frame-packed picture: 1280 * 147 >> 7
    // is 1470 lines and 1920 * 147 >> 7 is 2205, the frame-packing heights of 720p and 1080p.
    const uint32_t len = info(SLR_INPUT_ORG_IPV_ACT_LEN);
    const bool pr = Panel_Get3DPRPanel() != 0;
    if (f != 0) {
        if (mode_11_to_14(m)) {
            // Modes 11 to 14 lead to kind 3, a 3D input shown in 2D; interlaced frame packing
            // becomes plain kind 0.
            k = f == 1 ? 0 : 3;
        } else {
            // Interlaced frame packing on a frame-sequential panel keeps kind 0. For the rest the
            // panel picks 2 or 1, and the mode is noted as 1, so a progressive frame-packed input
            // on a panel with pr set ends with kind 2 and mode 1.
            k = f == 1 && drvif_scaler3d_isFrameSeqPanel() != 0 ? 0 : pr ? 2 : 1;
            m = 1;
        }
        // Interlaced frame packing is marked HDMI3D_RSV0 except in mode 11; other formats keep
        // their signalled number.
        s = f == 1 && m != 11 ? uint8_t(HDMI3D_RSV0) : uint8_t(f3d & 0xf);
        // The input is 3D already, so the 2D-to-3D conversion is switched off.
        if (hz120()) {
            scaler_2Dcvt3D_set_userEnableStatus(0);
            Scaler_Set3DInfo(SLR_3D_DISP3D, 0);
        }
        printf("[3D][Auto1][Fmt/Type/Support][%d/%d/%d]\n", k, s, Scaler_Is3DSupported(0, s));
    } else if (((info(SLR_INPUT_ORG_IPH_ACT_WID) * 147) >> 7) == len) {
        if (mode_11_to_14(m)) {
            k = 3;
        } else {
            k = pr ? 2 : 1;
            m = 1;
        }
        // A length of 1440 or 1441 that passes the size test counts as top-and-bottom; other
        // lengths, such as 1470 or 2205, as frame packing.
        s = len == 1440 || len == 1441 ? uint8_t(HDMI3D_TOP_AND_BOTTOM) : uint8_t(HDMI3D_FRAME_PACKING);
        if (hz120()) {
            scaler_2Dcvt3D_set_userEnableStatus(0);
            Scaler_Set3DInfo(SLR_3D_DISP3D, 0);
        }
        printf("[3D][Auto2][Fmt/Type][%d/%d]\n", k, s);
    } else if (cm == 0 && (m == 1 || m == 11)) {
        // A 2D input has followed a 3D one: modes 1 and 11 fall back to 0, and the structure stays
        // as it was. With other modes, or with the conversion on, kind and mode stay unchanged.
        k = 0;
        m = 0;
    }
    set_kind_structure(k, s);
    Scaler_Set3DInfo(SLR_3D_TYPE, k);
    Scaler_Set3DModeRecord(m);
}

// 3D decisions for a found timing on a 3D panel; false when the search
// stops here (a DVI input while a 3D mode is set: the mode is reset).
bool decide_3d_of_found(uint8_t type)
{
    if (hdmi_like(type)) {
        // A DVI input signals no 3D format. If a 3D mode is set, it is reset and the caller
        // returns without posting a tick itself; with mode 0 the checks go on.
        if (drvif_IsHDMI() == 0) {
            Scaler_SendMessageToUI(_FL2UI_HDMI_DVI_3D);
            if (Scaler_Get3DMode() != 0) {
                Scaler_Set3DMode(0, 1);
                return false;
            }
        }
        hdmi_auto_3d_format();
    }

    // Read after hdmi_auto_3d_format, which can switch off the user enable of the conversion.
    const uint8_t cm = uint8_t(drvif_scaler3d_get_2Dcvt3DMode());
    if (kind() == 0 && cm != 0) {
        // A timing the conversion supports gets the display mode of the panel: 0 or 2 on a panel
        // for which Panel_Get3DPRPanel is set, depending on whether 2D is kept, and 1 on others.
        // An unsupported one turns the conversion off, goes back to mode 0 and tells the UI.
        if (Scaler_Is3DSupported(1, 0) != 0) {
            const uint32_t disp3d =
                Panel_Get3DPRPanel() != 0 ? (drvif_scaler3d_is2Dcvt3DKeep2D() != 0 ? 0 : 2) : 1;
            Scaler_Set3DInfo(SLR_3D_DISP3D, disp3d);
        } else if (hz120()) {
            Scaler_Set3DInfo(SLR_3D_DISP3D, 0);
            scaler_2Dcvt3D_set_userEnableStatus(0);
            drvif_scaler_set_display_valid(0);
            Scaler_Set3DModeRecord(0);
            Scaler_SendMessageToUI(_FL2UI_3D_MODE_RESET);
        }
    } else if (kind() == 2) {
        // Only kind 2 is checked for support here; kinds 1 and 3 pass on as they are.
        if (Scaler_Is3DSupported(0, structure()) != 0) {
            Scaler_Set3DInfo(SLR_3D_DEPTH, uint32_t(Scaler_Get3D_Depth()));
        } else {
            // Unsupported structure: shown as 2D with the L/R swap bit.
            Scaler3DMode = uint8_t((Scaler3DMode & ~0x3u) | 0x40u);
            Scaler_Set3DInfo(SLR_3D_TYPE, 0);
            memory_3ddma_disable();
            drvif_scaler_set_display_valid(0);
            Scaler_Set3DModeRecord(0);
            Scaler_SendMessageToUI(_FL2UI_3D_MODE_RESET);
        }
    }

    if (hz120()) {
        const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
        // A wide VGA picture of less than 1080 lines takes decimation mode 1 with forced
        // horizontal decimation. 1680x1050 qualifies, 1920x1080 does not because of its length,
        // and 1366x768 does not because the width must be above 1366.
        if (cm == 2 && vgip2 > 1 && scaler_2Dcvt3D_get_vgip1SrcType() == _SRC_VGA &&
            info(SLR_INPUT_IPH_ACT_WID) > kWideFromWidth && info(SLR_INPUT_IPV_ACT_LEN) < kTallLength) {
            scaler_2Dcvt3D_set_picDeciMode(1);
            scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(1);
        } else if (cm == 2 && type != _SRC_VO && vgip2 == 0) {
            modestate_set_2Dcvt3D_panel_decimation();
        }
    }
    return true;
}

// The boot-up picture stays black until the first set-up is done.
void boot_black_background(uint8_t d)
{
    // Runs once: the flag is cleared below, so later set-ups leave the picture alone.
    if (Scaler_GetBootupFlag() == 0)
        return;
    Scaler_ForceBg(0, SCALER_FORCE_BG_FREEZE, 1);
    Scaler_ForceBg(0, 0, 1);
    Scaler_SetBootupFlag(0);
    drvif_scaler_set_display_timing_mode(0);
    if (d == 0) {
        // The main display is stopped before its line field is shortened to 400, and the double
        // buffer is then applied so that both changes take effect.
        IoReg_ClearBits(kMemMainDispCtrl, kMemMainDispRun);
        IoReg_Mask32(kMemMainDispLine, ~kMemMainDispLineBits, kBootLine);
        drvif_memory_apply_display_dbuffer();
    }
    // The panel hook is optional and skipped when none is registered.
    if (PANEL_BLACK_BG_CALLBACK callback = Panel_GetBlackBgCallback())
        callback();
    printf("\n $$$$$$$$ Modestate Black Background Start !!!");
}

void set_3d_depth(const char* tag, uint8_t k)
{
    // Sets the field flag for kind 1; other kinds leave the bit as they find it.
    if (k == 1)
        IoReg_SetBits(kVgipMainCtrl, kVgipFrameSeq3D);
    const int depth = Scaler_Get3D_Depth();
    // The stored depth is set again for the new set-up. It is narrowed to eight signed bits, so it
    // has to lie between -128 and 127.
    Scaler_Set3D_Depth(int8_t(depth));
    printf("[%s]mode=%d, SET 3D DEPTH=%d\n", tag, Scaler_Get3DMode(), depth);
}

void switch_on(ScalerDispInfo* record, uint32_t playIndex);

// The zoom, the 2D-to-3D source set-up and the 3D depth, then the display-on.
void zoom_and_switch_on(ScalerDispInfo* record, uint32_t playIndex)
{
    const uint8_t type = src_type();
    // A 0 from the zoom step ends the sequence here: no display-on and no tick follow from this
    // call.
    if (modestate_set_zoom_proc(record) == 0)
        return;
    if (hz120()) {
        scaler_2Dcvt3D_setup(record, Scaler_Get2DCvt3D_Strength(), Scaler_Get2DCvt3D_Depth());
        const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
        // In conversion state 2 a source other than VO stops here, after the conversion set-up but
        // before the picture is switched on.
        if (type != _SRC_VO && vgip2 == 2) {
            printf("[2D3D] SKIP DISP_RDY IN FLOW1");
            return;
        }
        const bool tvRoad = scaler_2Dcvt3D_isTvVgip2Active() != 0;
        // fw_tv_2Dcvt3D_CheckMode below needs the TV video mode, so it is fetched first when the
        // AV mode is still 0.
        if (tvRoad && fw_av_GetMode() == 0)
            fw_tv_GetAndSetVideoMode();
        if (vgip2 > 2) {
            // The status bits are cleared before the mode check so that leftovers of the earlier
            // timing do not count against the new one.
            clean_online_measure();
            fw_tv_2Dcvt3D_CheckMode(tvRoad ? fw_tv_getvideomode() : fw_av_GetMode());
        }
        // Kinds 2 and 3 get the tolerance once more, after the cleaning above may have written the
        // status register.
        if (panel3d() && (kind() == 2 || kind() == 3))
            set_online_tolerance();
    }

    const uint8_t k = kind();
    // Exactly one depth case applies, the first that matches: a picture without structure and
    // conversion, a frame-sequential panel, the running conversion, or kind 2 outside VO frame
    // packing. Kind 3 gets a depth only while the conversion is on.
    if ((k == 0 || k == 1) && drvif_scaler3d_get_2Dcvt3DMode() == 0 && structure() == HDMI3D_RSV0) {
        set_3d_depth("3D-FS", k);
    } else if ((k == 1 || k == 2) && drvif_scaler3d_isFrameSeqPanel() != 0 && type != _SRC_VO) {
        set_3d_depth("3D-Mseq", k);
    } else if (drvif_scaler3d_is2Dcvt3DOn() != 0) {
        const int depth = Scaler_Get2DCvt3D_Depth();
        Scaler_Set2DCvt3D_Depth(depth);
        printf("[2D3D] D-Domain depth=%d\n", depth);
    } else if (k == 2 && drvif_scaler3d_isVoFramePacking() == 0) {
        const int depth = Scaler_Get3D_Depth();
        Scaler_Set3D_Depth(int8_t(depth));
        printf("[3D-orig]mode=%d, SET 3D DEPTH=%d\n", Scaler_Get3DMode(), depth);
    }
    switch_on(record, playIndex);
}

// The display-enable gate, then the picture on (a TV picture only without a
// channel change since playIndex was read; 0 never matches a set channel).
void switch_on(ScalerDispInfo* record, uint32_t playIndex)
{
    const uint8_t d = display_d();
    const uint8_t type = src_type();
    // With the gate closed the display-on command is queued again and comes back here through
    // modestate_search_process_msg, with play index 0, until the flag is set.
    if ((modestate_flags & MODESTATE_DISPLAY_GATE) == 0) {
        Scaler_PostCommand(d == 1 ? _UI2FL_SUB_DISPLAY_ON : _UI2FL_MAIN_DISPLAY_ON);
        return;
    }

    // Set before the TV check, so the display becomes active even when a channel change holds back
    // its picture; the tick at the end is posted in that case too.
    set_info(SLR_INPUT_STATE, _MODE_STATE_ACTIVE);
    modestate_power_down_idle_adc(0);
    if (type != _SRC_TV) {
        modestate_set_display_on(record);
    } else if (playIndex == fwif_tv_GetPlayIndex()) {
        // No channel change since the detection began.
        printf("modestate_search_process_msg  set display on, ulDetectModePlayIndex=%d\n", playIndex);
        modestate_set_display_on(record);
    }

    Scaler_ApplyDpllOption();
    if (hz120()) {
        // The change flag is cleared only when this display shows the main display's source; a
        // different sub source leaves it standing.
        if (Scaler_GetDispSourceIndex(0) == info(SLR_INPUT_SOURCE))
            scaler_2Dcvt3D_set_srcChangeFlag(0);
        // Capture for the second path starts after the display-on step, and an AV source on the
        // first path also gets its clamp delay here.
        if (scaler_2Dcvt3D_get_enableStatus() == 1) {
            scaler_2Dcvt3D_set_vgip2CaptureEnable(1);
            if (scaler_2Dcvt3D_get_vgip1SrcType() == _SRC_AV) {
                drvif_vdc_set_clamp_delay(1, kClampDelay);
                printf("[2D3D] Set ClampDelay=%x\n", kClampDelay);
            }
        }
    }
    post_tick(d);
    drvif_mode_adc_modeinit();
}

}  // namespace

// Runs the search as one chain that can be entered at three points. A tick detects the timing,
// decides the 3D handling, sets the display up and goes on through zoom_and_switch_on to
// switch_on. The zoom command enters at zoom_and_switch_on and the two display-on commands at
// switch_on, both with play index 0. A failed detection posts the next tick, so the search repeats
// itself until a timing is found. The function works on the current display, which must be chosen
// before the call.
void modestate_search_process_msg(ScalerDispInfo* record, int m)
{
    const uint8_t d = display_d();
    const InputSrcTableRow* row = nullptr;
    const SRC_HANDLER_ROW* handler = modestate_handler_of(uint8_t(info(SLR_INPUT_SOURCE)), &row);
    // Without a handler row there is no way to detect this source; no tick is posted from here.
    if (handler == nullptr) {
        printf("[modestate] search of display %d has no handler row\n", d);
        return;
    }

    // The flag is raised by modestate_setup_state for the main display, or after repeated main
    // failures below, so a missing main signal does not block the sub display for good.
    if (m == _UI2FL_SUB_TICK && (modestate_flags & MODESTATE_MAIN_SET_UP) == 0) {
        post_tick(d);  // waits for the main display's set-up
        return;
    }
    if (m == _UI2FL_ZOOM_DISPLAY_ON) {
        zoom_and_switch_on(record, 0);
        return;
    }
    if (m == _UI2FL_MAIN_DISPLAY_ON || m == _UI2FL_SUB_DISPLAY_ON) {
        switch_on(record, 0);
        return;
    }
    if (m != _UI2FL_MAIN_TICK && m != _UI2FL_SUB_TICK)
        return;

    // Detection.
    const uint32_t playIndex = fwif_tv_GetPlayIndex();
    // Queued copies of this tick are dropped, so one detection runs at a time; a failure posts a
    // fresh one.
    Scaler_RemoveCommand(m);
    // Kept in a local because the pending state is cleared further down while the decisions here
    // still depend on it. A pending switch also skips the path reset, which would disturb the
    // running input.
    const int changeState = modestate_get_2Dcvt3D_state();
    if (!(hz120() && changeState != 0))
        drvif_mode_reset_path(d);
    // State 3 keeps its source enable through a new detection; in other states it is switched off
    // first.
    if (hz120() && scaler_2Dcvt3D_get_vgip2CurState() != 3) {
        scaler_2Dcvt3D_set_srcEnableStatus(0);
        if (scaler_2Dcvt3D_isTvVgip2Active() != 0 && fw_av_GetMode() == 0)
            drvif_vdc_set_mode(kVdcStandardAuto);
    }

    const uint8_t type = src_type();
    uint8_t result;
    // Kind 0 is required: a 3D input is detected afresh even while a switch is pending.
    if (hz120() && changeState != 0 && kind() == 0) {
        // The 2D-to-3D switch of a running 2D input keeps its timing.
        modestate_backup_2Dcvt3D_timing(0, changeState);
        modestate_set_2Dcvt3D_changeState(0);
        result = _MODE_SUCCESS;
    } else {
        result = handler->DetectMode(row);
        if (Scaler_Get3D2DFinishFlag() == 0) {
            printf("Scaler_Set3D2DFinishFlag(TRUE);");
            Scaler_Set3D2DFinishFlag(1);
        }
        // Runs whether or not the detection succeeded, because the result is tested only further
        // down.
        if (hz120() && type != _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0)
            modestate_backup_2Dcvt3D_timing(1, 0);
        if (Panel_Get3DSGOutput120Hz() != 0 && hdmi_like(type) && Scaler_Get3DMode() == 1)
            Scaler_SetPanelBg(0);
    }

    if (result != _MODE_SUCCESS) {
        if (d == 0) {
            // The first two failures raise the count to 1 and then 2; the third sets the flag and
            // lets the sub display start.
            if (ucMainDetectFailCount < 2)
                ++ucMainDetectFailCount;
            else
                modestate_flags = uint8_t(modestate_flags | MODESTATE_MAIN_SET_UP);
            if (!pip_on())
                Scaler_PipSetInfo(kPipFlag5, 0);
        } else {
            // A failed sub display clears flags 5 and 4; a failed main display clears flag 5
            // alone, and only while picture-in-picture is off.
            if (Scaler_PipGetInfo(kPipFlag5) != 0)
                Scaler_PipSetInfo(kPipFlag5, 0);
            if (Scaler_PipGetInfo(kPipFlag4) != 0)
                Scaler_PipSetInfo(kPipFlag4, 0);
        }
        modestate_notify_ap_msg(result, record);
        post_tick(d);
        return;
    }

    // Must come before the handler's set-up, which then works with the final Scaler3DMode. A false
    // result ends this pass.
    if (panel3d() && !decide_3d_of_found(type))
        return;

    handler->InProcSetup();
    // Cleared before modestate_setup_display looks at it, so the main display goes to free run.
    if (int(Scaler_GetEffectiveRatioType()) == kEffectiveRatioFull && !pip_on())
        set_info(SLR_INPUT_FRAMESYNC, 0);

    const bool yuvDecoder = (type == _SRC_TV || type == _SRC_AV || type == _SRC_SV) &&
                            Scaler_DispGetStatus(d, SLR_DISP_422) != 0;
    // The bit is written for all sources, so a setting left by a 4:2:2 decoder input is removed
    // when another source follows.
    IoReg_Mask32(kCaptureColor[d != 0 ? 1 : 0], ~kCaptureColorYuv, yuvDecoder ? kCaptureColorYuv : 0);
    modestate_decide_input_ratio();
    // A timing has been found, so the pending timers are stopped before the UI hears of it, and
    // the failure and message counts below start again from 0.
    modestate_cancel_timers();
    Scaler_SendMessageToUI(d == 1 ? _FL2UI_SUB_MODE_FOUND : _FL2UI_MAIN_MODE_FOUND);
    SetDataFormatHandler();
    set_info(SLR_INPUT_FAIL_COUNT, 0);
    set_info(SLR_INPUT_MSG_COUNT, 0);
    ucNotifyTempMsg = 0;
    // Only the low byte is kept: a register value of 0x1234 saves 0x34.
    set_info(SLR_INPUT_IVS_DELAY_SAVE, uint16_t(IoReg_Read32(kVgipDelay[d != 0 ? 1 : 0]) & kVgipIvsDelay));
    modestate_decide_3d_display(record);

    // Comes before the set-up so that the first picture after boot is not seen half configured.
    boot_black_background(d);
    modestate_setup_state(record, m);
    set_online_tolerance();
    // Hands on the play index read before the detection, so a TV channel change during the search
    // keeps the old picture from being switched on.
    zoom_and_switch_on(record, playIndex);
}

void modestate_setup_state(ScalerDispInfo*, int m)
{
    const uint8_t d = display_d();
    printf("\n Setup State: display:%d\n", d);
    // A delay of 0 is replaced by 5 before the display set-up; other values are kept.
    if (Scaler_GetIVS2DVSDelay() == 0)
        Scaler_SetIVS2DVSDelay(5);
    modestate_setup_display(m);
    modestate_sub_unfreeze(m);
    // From here on the sub display's waiting tick may run its own detection.
    if (d == 0)
        modestate_flags = uint8_t(modestate_flags | MODESTATE_MAIN_SET_UP);
    // In frame sync the function waits for display lines after the set-up, one for VO and five for
    // other sources. In free run it returns at once.
    if (info(SLR_INPUT_FRAMESYNC) != 0) {
        const int lines = src_type() == _SRC_VO ? 1 : 5;
        for (int i = 0; i < lines; ++i)
            drv_scaler_wait_dline();
    }
}

void modestate_setup_display(int)
{
    const uint8_t d = display_d();
    modestate_decide_DI();
    // The main display leaves frame sync before its windows and ratios change. The sub display
    // does not touch the display timing mode, which the main one governs.
    if (d == 0 && info(SLR_INPUT_FRAMESYNC) != 1)
        drvif_scaler_set_display_timing_mode(0);
    // The ratio and window come first because the later steps, from the input window to the
    // scale-down setting, build on them.
    drvif_scalerdisplay_calc_ratio_window(d);
    fw_scaler_decide_input_window();
    modestate_decide_rtnr();
    modestate_set_vsd_mode();
    drvif_scaler_set_scaledown(uint8_t(Scaler_IsRatioType(kRatioScaleDown)));
    // The bit is cleared while the de-interlace and 3D set-up is written and set again right
    // after; keep the two calls paired around it.
    modestate_set_capture_apply_bit(0);
    drvif_scaler_setup_di_3d();
    modestate_set_capture_apply_bit(1);
    modestate_decide_sync_mode();
}

namespace {

// Mode ids whose input ratio is 0.
bool ratio_zero_id(uint32_t id)
{
    // Both ends of a range are included, and a single id has equal ends. Id 32 is found in the
    // second range; id 33 falls between two ranges and gives false.
    static const struct {
        uint8_t first, last;
    } kRanges[] = {{0, 7}, {31, 32}, {34, 38}, {51, 51}, {58, 60}, {66, 68}, {71, 75}, {80, 83}, {92, 104}};
    for (const auto& r : kRanges)
        if (id >= r.first && id <= r.last)
            return true;
    return false;
}

}  // namespace

void modestate_decide_input_ratio()
{
    const uint32_t id = info(SLR_INPUT_MODE_CURR);
    // A VO source brings its own ratio, so it is logged and left as it is.
    if (src_type() == _SRC_VO) {
        printf("VO: mode=%d, aspect ratio=%d\n", int(id), int(info(SLR_INPUT_VO_I_RATIO)));
        return;
    }
    // Ids neither in the ranges nor equal to 106 keep ratio 1.
    uint16_t ratio = 1;
    if (ratio_zero_id(id)) {
        ratio = 0;
    } else if (id == kModeIdOutsideTable) {
        // An HDMI timing outside the table: 4:3 when its width is closer to
        // 4:3 of its length than to 16:9.
        const long width = long(info(SLR_INPUT_IPH_ACT_WID));
        const long length = long(info(SLR_INPUT_IPV_ACT_LEN));
        // For 720x576 the distances are |720 - 768| = 48 and |720 - 1024| = 304, so the ratio is
        // 1. For 1280x720 they are 320 and 0, so it is 0. A tie also gives 0.
        ratio = std::labs(width - length * 4 / 3) < std::labs(width - length * 16 / 9) ? 1 : 0;
    }
    set_info(SLR_INPUT_VO_I_RATIO, ratio);
    printf("Others: mode=%d, aspect ratio=%d\n", int(id), ratio);
}

void modestate_cancel_timers()
{
    Scaler_TimerCancel(SCALER_TIMER_MODESTATE_3);
    Scaler_TimerCancel(SCALER_TIMER_MODESTATE_4);
    Scaler_TimerCancel(SCALER_TIMER_MODESTATE_5);
}

void modestate_set_vsd_mode()
{
    const uint8_t d = display_d();
    uint16_t mode;
    // Vertical scale-down takes mode 2 on either channel; without it channel 0 gets 1 and channel
    // 1 gets 0.
    if (Scaler_DispGetScaleFlag(d, kScaleFlagVDown) != 0)
        mode = 2;
    else
        mode = channel() == 0 ? 1 : 0;
    Scaler_DispSetStatus(d, SLR_DISP_VSCALE_MODE, mode);
}

void modestate_sub_unfreeze(int m)
{
    // Applies to a re-set-up of the sub display with multi-picture parameter 0 set; any other call
    // leaves the freeze and background alone.
    if (display_d() != 1 || m != _UI2FL_SUB_RESETUP || Scaler_MpGetParam(0) == 0)
        return;
    drvif_scalerdisplay_set_freeze(1, 0);
    drvif_scaler_set_scaleup(0);
    // The forced background goes last, once the picture is moving and scaled again.
    Scaler_ForceBg(1, 0, 0);
}

void modestate_set_scaledown_ctrl(uint8_t flags)
{
    // Bit 1 of flags alone decides: 2 and 3 both select mode 2, while 0 and 1 select mode 0. The
    // other register bits are kept.
    IoReg_Mask32(kScaleDownCtrl[channel()], ~kScaleDownModeMask, (flags & 0x2) != 0 ? kScaleDownMode2 : 0);
}

void modestate_tv_clear_lastline_bit()
{
    // The lock is cleared for a TV source on the main display when the panel defines a last-line
    // total; in other cases the register stays untouched.
    if (display_d() == 0 && src_type() == _SRC_TV && Panel_GetHTotalLastLine() != 0)
        IoReg_ClearBits(dtg_reg::kDtgControl, dtg_reg::kDtgLastLineLock.mask());
}

void modestate_set_capture_apply_bit(uint8_t on)
{
    // Only the value 1 sets the bit; anything else, 2 included, clears it.
    if (on == 1)
        IoReg_SetBits(kCaptureDbuf, kCaptureDbufHold);
    else
        IoReg_ClearBits(kCaptureDbuf, kCaptureDbufHold);
}

void modestate_set_2Dcvt3D_panel_decimation()
{
    // The first case takes decimation mode 2 without forced horizontal decimation, the second mode
    // 1 with it. The two settings belong together and must be changed as a pair.
    if (Panel_Get3DPRPanel() != 0 || Panel_Get3DSGOutput120Hz() != 0) {
        scaler_2Dcvt3D_set_picDeciMode(2);
        scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(0);
    } else {
        scaler_2Dcvt3D_set_picDeciMode(1);
        scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(1);
    }
}
