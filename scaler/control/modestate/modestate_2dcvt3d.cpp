// The mode state machine's 2D-to-3D source state with the main-path timing
// it saves, the release of the VGIP2 source, the reset of the 3D mode to 2D
// at a source change, the multi-picture type change and the sub window's
// contrast, the horizontal flip and the small option flags.
#include "scaler/control/modestate/modestate_2dcvt3d.h"

#include <cstdio>

#include "inputs/hdmi.h"
#include "platform/dtg_regs.h"
#include "platform/audio_util.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/modestate/modestate_global.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_picture_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_3ddma.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_conv.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/timing/framesync.h"

// Holds what a running source needs to move in and out of 2D-to-3D conversion, and carries out the
// 3D reset and multi-picture changes. The state kept here is read by the mode state machine when
// it decides whether an input is initialised or released. Timing must be saved before it is
// restored, as a restore writes back whatever the single copy holds. Changes that need a new
// set-up are not run here but posted as commands for the dispatcher. Sub window and flip settings
// are written directly.
int32_t ulModestate2Dcvt3DState;

namespace {

uint8_t bMemByPanelWidth;

constexpr int32_t kStateOn = 2;
// Equal to kStateOn because 2 is the highest state; a new state needs this limit raised, or the
// setter turns it into 0.
constexpr int32_t kStateMax = 2;

// Main VGIP control: bits 3:2 kept with the timing.
constexpr uint32_t kVgipMainCtrl = 0xb8022210;
// A mask of 0x0C, left in register position: saved bits are never shifted, so they can be written
// back as they are.
constexpr uint32_t kVgipCtrlBits3_2 = 0x3u << 2;
// Main display flip control: bits 19:18 mirror the picture.
constexpr uint32_t kMainFlipCtrl = 0xb802d010;
constexpr uint32_t kMainHFlip = 0xC0000;
// Sub display control: bits 23:16 hold the sub background's force state.

constexpr uint8_t kStructureNone = 15;
constexpr int kMode2Dcvt3D = 5;
constexpr int kVoFrameRateReset = 28;
constexpr uint8_t kFromVo = 6;

// The main-path timing kept across a 2D-to-3D switch.
constexpr uint32_t kSavedStatusBits[] = {SLR_DISP_DI, SLR_DISP_INTERLACE, SLR_DISP_10BIT};
// The position in this list is also the position in SavedTiming::mode, and save and restore both
// walk it. A field added here is therefore kept and written back without other changes.
constexpr uint32_t kSavedModeFields[] = {
    SLR_MODE_IVTOTAL,    SLR_MODE_IHTOTAL,    SLR_MODE_IVHEIGHT, SLR_MODE_IHWIDTH, SLR_MODE_IVSTARTPOS,
    SLR_MODE_IHSTARTPOS, SLR_MODE_IVFREQ,     SLR_MODE_IHFREQ,   SLR_MODE_IVCOUNT, SLR_MODE_IHCOUNT,
};
constexpr int kSavedStatusCount = int(sizeof kSavedStatusBits / sizeof kSavedStatusBits[0]);
constexpr int kSavedModeCount = int(sizeof kSavedModeFields / sizeof kSavedModeFields[0]);

// There is one copy, overwritten by each save and all zero before the first. Mode values are kept
// in 16 bits.
struct SavedTiming {
    uint8_t status[kSavedStatusCount];
    uint16_t modeCurr;
    uint32_t vgipBits3_2;
    uint16_t mode[kSavedModeCount];
};
SavedTiming g_saved;

uint8_t main_selected_type() { return Scaler_SrcTableGetType(Scaler_GetDispSourceIndex(0)); }
uint8_t main_selected_from() { return Scaler_SrcTableGetFrom(Scaler_GetDispSourceIndex(0)); }
uint16_t panel_h_end() { return uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset()); }
uint16_t panel_v_end() { return uint16_t(Panel_GetHeight() - Panel_GetVStartOffset()); }
bool odd(uint32_t v) { return (v & 1) != 0; }
// Subtracts the smaller value from the larger, so the unsigned difference cannot wrap. The limit
// is inclusive: for 540, lengths 531 to 549 match and 550 does not.
bool near(uint32_t v, uint32_t target) { return (v > target ? v - target : target - v) <= 9; }
bool mode_94_to_97(uint32_t id) { return id >= 94 && id <= 97; }

// The main picture is set up again (a TV re-set-up keeps its tuner path)
// or its source reselected, with the audio muted and a VO source asked for
// its information again.
int main_resetup_command()
{
    return main_selected_type() == _SRC_TV ? _UI2FL_MAIN_RESETUP : _UI2FL_MAIN_SRC_CHANGE;
}
void mute_and_post(const char* mute, int command)
{
    printf("%s", mute);
    SetAudioMute(0, 1);
    // Only queued here; the set-up runs when the dispatcher takes the command, by which time the
    // sound is already muted.
    Scaler_PostCommand(command);
    if (main_selected_from() == kFromVo)
        CVoRequestInfo();
}

// A main picture the sub picture's type change cannot keep: a high-definition
// picture of a component, VO, HDMI or wide VGA source.
bool main_must_mute()
{
    const uint8_t type = Scaler_DispGetInputSrcType(0);
    const uint32_t id = Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_MODE_CURR);
    switch (type) {
    case _SRC_YPBPR:
    case _SRC_VO:
        return mode_94_to_97(id);
    case _SRC_HDMI: {
        const uint32_t len = Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_IPV_ACT_LEN);
        return mode_94_to_97(id) || near(len, 540) || near(len, 1080);
    }
    case _SRC_VGA:
        return id == 94 || id == 95 || Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_ORG_IPH_ACT_WID) > 1024;
    default:
        return false;
    }
}

}  // namespace

int modestate_get_2Dcvt3D_state() { return ulModestate2Dcvt3DState; }

void modestate_set_2Dcvt3D_changeState(int state)
{
    if (state < 0 || state > kStateMax) {
        printf("[2D3D] ERR: WRONG STATE[%d]@%s\n", state, "modestate_set_2Dcvt3D_changeState");
        state = 0;
    }
    ulModestate2Dcvt3DState = state;
}

void modestate_backup_2Dcvt3D_timing(int save, int state)
{
    if (save != 0) {
        // Returns before g_saved is touched, so the copy from an earlier save survives a call made
        // with the conversion on.
        if (state == kStateOn)
            return;
        for (int i = 0; i < kSavedStatusCount; ++i)
            g_saved.status[i] = uint8_t(Scaler_DispGetStatus(0, kSavedStatusBits[i]));
        g_saved.modeCurr = uint16_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_MODE_CURR));
        g_saved.vgipBits3_2 = IoReg_Read32(kVgipMainCtrl) & kVgipCtrlBits3_2;
        for (int i = 0; i < kSavedModeCount; ++i)
            g_saved.mode[i] = uint16_t(Scaler_ModeGetModeInfo(kSavedModeFields[i]));
        return;
    }
    for (int i = 0; i < kSavedStatusCount; ++i)
        Scaler_DispSetStatus(0, kSavedStatusBits[i], g_saved.status[i]);
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_MODE_CURR, g_saved.modeCurr);
    // Clears only bits 3:2 and puts the saved ones in their place; the other control bits keep
    // their present values.
    IoReg_Mask32(kVgipMainCtrl, ~kVgipCtrlBits3_2, g_saved.vgipBits3_2);
    for (int i = 0; i < kSavedModeCount; ++i)
        Scaler_ModeSetModeInfo(kSavedModeFields[i], g_saved.mode[i]);
    // Comes last, once all mode fields hold the restored timing.
    drvif_Hdmi_ApplyTimingInfo();
}

// In state 2 the saved source is still in use, so nothing happens until a source change is
// flagged; then the state falls to 0 and the release goes ahead. The input released is the saved
// VGIP1 index, not the one now selected.
void modestate_release_2Dcvt3D_src()
{
    if (ulModestate2Dcvt3DState == kStateOn) {
        if (scaler_2Dcvt3D_get_srcChangeFlag() == 0)
            return;
        ulModestate2Dcvt3DState = 0;
    }
    const uint8_t index = scaler_2Dcvt3D_get_vgip1SrcIdx();
    printf("[2D3D] Release VGIP2[%d]...\n", index);
    const InputSrcTableRow* row = nullptr;
    const SRC_HANDLER_ROW* handler = modestate_handler_of(index, &row);
    if (handler != nullptr && handler->Release != nullptr)
        handler->Release(row);
    // Cleared even when no handler was found, so modestate_release_source does not call for this
    // release again.
    scaler_2Dcvt3D_set_vgip2SrcOpen(0);
    printf("[2D3D] DONE!!");
}

void fw_modestate_reset_3D_mode()
{
    // Read before anything is reset, since the steps below depend on the mode being left.
    const int mode = Scaler_Get3DMode();
    printf("[%s]=Reset 3D mode (%d) to 2D=\n", "fw_modestate_reset_3D_mode", mode);
    // Keeps bits 7:6, puts 15 into bits 5:2 and clears bits 1:0: 0x85 becomes 0x80 | 0x3C = 0xBC.
    Scaler3DMode = uint8_t((Scaler3DMode & 0xC0u) | uint32_t(kStructureNone) << 2);
    if (Panel_Get3DSGOutput120Hz() != 0) {
        modestate_set_vo_framerate_mode(kVoFrameRateReset);
        framesync_opencell_reset();
    }
    // Without this, a source change would still find the user switch on and could bring back the
    // saved source in modestate_initial_process, which calls this reset before it tests the
    // switch.
    if (mode == kMode2Dcvt3D)
        scaler_2Dcvt3D_set_userEnableStatus(0);
    // Mode 0 and modes 11 to 14 leave the 3D DMA as it is; other modes stop it.
    if (mode != 0 && !(mode >= 11 && mode <= 14))
        memory_3ddma_disable();
    drvif_scaler_set_display_valid(0);
    Scaler_Set3DInfo(SLR_3D_DISP3D, 0);
    Scaler_Set3DInfo(SLR_3D_TYPE, 0);
    Scaler_Set3DInfo(SLR_3D_DEPTH, 0);
    Scaler_Set3DInfo(SLR_3D_SHIFT, 0);
    Scaler_Set3DModeRecord(0);
    Scaler_SendDisp3DInfo();
}

// Compares the new type with the one recorded for the sub display, where 1 stands for no sub
// picture. The main picture is dealt with first, then the sub display is enabled and given the
// command that suits its state.
int modestate_chang_mp_type_proc()
{
    const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
    const uint32_t q = Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_PIP_MODE);

    if (Scaler_PipGetInfo(SLR_PIP_ENABLE) == 0) {
        drvif_scalerdisplay_set_display_enable(1, 0);
        // If 1 is already recorded, the main picture has its full area and is not set up a second
        // time.
        if (q != 1) {
            Scaler_ForceBg(0, 0, 1);
            drvif_scalerdisplay_set_main_bg_hwindow(0, panel_h_end(), 0);
            drvif_scalerdisplay_set_main_bg_vwindow(0, panel_v_end(), 0);
            mute_and_post("modestate_chang_mp_type_proc() mute 1", main_resetup_command());
        }
        Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_STATE, _MODE_STATE_INIT);
        Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_PIP_MODE, 1);
        modestate_release_source(1);
        return 1;
    }

    // Types of one parity share the main picture's layout.
    if (odd(q) == odd(type)) {
        if ((q == 1 || type == 1) && q != type) {
            if (main_must_mute())
                mute_and_post("modestate_chang_mp_type_proc() mute 2", _UI2FL_MAIN_SRC_CHANGE);
            else
                Scaler_PostCommand(_UI2FL_ASPECT_RATIO);
        }
    } else {
        mute_and_post("modestate_chang_mp_type_proc() mute 3", main_resetup_command());
    }

    Scaler_ForceBg(1, 0, 1);
    drvif_scalerdisplay_set_display_enable(1, 1);
    // Coming from 1 the sub source was never opened or has been released, so it needs a full
    // source change. An active sub picture only needs a re-set-up, and in other states a tick
    // carries on from where it is.
    if (q == 1)
        Scaler_PostCommand(_UI2FL_SUB_SRC_CHANGE);
    else if (Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_STATE) == _MODE_STATE_ACTIVE)
        Scaler_PostCommand(_UI2FL_SUB_RESETUP);
    else
        Scaler_PostCommand(_UI2FL_SUB_TICK);
    // Becomes the old type that the next call compares with.
    Scaler_DispSetInputInfoByDisp(1, SLR_INPUT_PIP_MODE, uint16_t(type));
    return 1;
}

// The ratio is calculated before the window that uses it is set. Contrast is taken from the sub
// display's UI source and given to red, green and blue alike, so it shifts no colour.
void modestate_pip_apply_sub_window()
{
    drvif_scalerdisplay_calc_ratio_window(1);
    drvif_scalerdisplay_set_sub_window(1);
    Scaler_ForceBg(1, 0, int(reg_get(dtg_reg::kSubFilledWindows) & 0xff));
    const uint8_t source = uint8_t(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_UI_SOURCE));
    const uint8_t c = Scaler_PercentToGain(fwif_color_get_contrast(source));
    printf("contrast=%x\n", c);
    const uint8_t level = uint8_t(Scaler_PipGetInfo(SLR_PIP_FIELD3));
    const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
    // Types 8 to 10 pass 0 for the last gain argument, and other types pass 1.
    const uint8_t use = type >= 8 && type <= 10 ? 0 : 1;
    drvif_color_set_rgb_gain(1, c, c, c, level, use);
    drvif_color_set_rgb_ctrl_level(level);
}

void modestate_pip_set_mode_apply() { modestate_pip_apply_sub_window(); }

void modestate_set_hflip()
{
    printf("file = %s, fun = %s, line = %d", "modestate", "modestate_set_hflip", 3516);
    // Acts only while the main display is current. The bits are set, not toggled, so a repeated
    // call changes nothing.
    if (Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) == 0)
        IoReg_SetBits(kMainFlipCtrl, kMainHFlip);
}

int modestate_is_display_set_up(uint8_t display)
{
    const uint32_t state = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_STATE);
    return state != _MODE_STATE_INIT && state != _MODE_STATE_SEARCH ? 1 : 0;
}

void modestate_set_ForceNoDIandNR(uint8_t flag) { isForceNoDIandNR = flag; }
uint8_t modestate_get_ForceNoDIandNR() { return isForceNoDIandNR; }
void modestate_set_mem_by_panel_width(uint8_t flag) { bMemByPanelWidth = flag; }
uint8_t modestate_get_mem_by_panel_width() { return bMemByPanelWidth; }
int modestate_get_zero_flag() { return 0; }
