// The aspect ratio, the main and sub source changes, the swap, the
// multi-picture mode and sub window, and the magic-picture mode: state
// changed under the scaler mutex, then a command posted for the mode state
// machine.
#include <cstdio>
#include <initializer_list>

#include "inputs/vdc.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/setup_class.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/control/upper_ops.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/control/scaler_magnifier.h"
#include "scaler/control/scaler_size_position.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/framesync.h"

namespace {

using namespace dtg_reg;

// Changes ratio, source, swap or multi-picture state and hands the remaining work to the mode
// state machine as a posted command. The queued operations take the scaler mutex, make sure of a
// place in the command ring before touching state, then change state, drop outdated ticks and
// post; a full ring therefore leaves things as they were. Scaler_ChangeMainSource is the exception
// on locking, as it takes the mutex only when given a mode record. Multi-picture mode parks the
// ratio at 255, which also silences the VO aspect handling until it is switched off.
constexpr int kRatioNone = 255;
constexpr int kMagicPictureMs = 1000;

// Remembers that a non-zero VO mode was sent, so that a single 0 can cancel it later.
uint8_t g_vo_aspect_sent;
uint8_t g_pip_ratio_saved;
uint8_t g_pip_saved_ratio;

bool pip_on() { return Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0; }

// The VO aspect mode of a ratio on a frame-synced VO display; 0: none.
int vo_aspect_mode(int ratio)
{
    switch (ratio) {
    case 15: return 4;
    case 16: return 5;
    case 17: return 6;
    default: return 0;
    }
}

void send_vo_aspect(uint8_t mode)
{
    // A failure is only logged; the caller still records the mode as sent.
    const int ret = Scaler_SetVoAspectMode(mode);
    if (ret != 0)
        printf("ret=%d, send VO's aspect ratio to driver fail !!!\n", ret);
}

// The 2D-to-3D source-change reset of a main source change.
void reset_2dcvt3d_source()
{
    scaler_2Dcvt3D_set_srcChangeFlag(1);
    modestate_set_2Dcvt3D_changeState(0);
}

void source_change_2dcvt3d(uint8_t index, bool record)
{
    if (Panel_Get120HzSupport() == 0)
        return;
    const uint8_t saved = scaler_2Dcvt3D_get_vgip1SrcIdx();
    if (scaler_2Dcvt3D_get_userEnableStatus() == 0) {
        // In this case a reset is due even when the index stays the same.
        const bool hwShift = scaler_2Dcvt3D_isHwShiftMode() != 0 && scaler_2Dcvt3D_isMainSrcHdmi() == 0;
        // With the user's conversion off, a reset needs an active conversion state as well as
        // hardware shift mode or a new index.
        if (modestate_get_2Dcvt3D_state() != 0 && (hwShift || index != saved)) {
            reset_2dcvt3d_source();
            printf("[2D3D] Src changed, Src@St[%d->%d@%d]\n", saved, index, modestate_get_2Dcvt3D_state());
        }
    } else if (scaler_2Dcvt3D_get_vgip2CurState() == 2) {
        // The VGIP2 path's own switch to the VO row is no source change.
        if (int(index) != scaler_2Dcvt3D_find_voSrcIndex() || record) {
            reset_2dcvt3d_source();
            scaler_2Dcvt3D_set_srcEnableStatus(0);
            printf("[2D3D] WARN: ST RESET!!, newSrc=[%d]\n", index);
        }
    } else {
        // With conversion enabled and VGIP2 in any state but 2, the reset is unconditional, even
        // for an unchanged index.
        reset_2dcvt3d_source();
    }
}

void apply_stored_position(uint8_t index)
{
    SetupClass* setup = g_scalerControlGraphicsOps->settings();
    if (setup == nullptr) {
        printf("Scaler_ChangeMainSource: no settings, stored position and size not applied\n");
        return;
    }
    SrMediaTable_SetPositionInitialValue(0, uint8_t(setup->GetPictureHPosition()),
                                         uint8_t(setup->GetPictureVPosition()), index);
    SrMediaTable_SetSizeInitialValue(0, setup->GetPictureHSize(), setup->GetPictureVSize());
}

// A call refused because the command ring has no place for its command:
// it changed nothing.
void ring_full(const char* call) { printf("%s: command ring full, nothing changed\n", call); }

}  // namespace

// ---------------------------------------------------------------------------
// Aspect ratio

int Scaler_SendVoAspectRatio(uint8_t index, int ratio)
{
    // With multi-picture on the ratio type is set to 255; while that is in effect a new ratio is
    // not even stored.
    if (Scaler_GetEffectiveRatioType() == kRatioNone)
        return 0;
    // 13 is stored and handled as 17, which maps to VO mode 6.
    if (ratio == 13)
        ratio = 17;
    Scaler_SetRatioType(uint8_t(ratio));
    int result = 0;
    int mode = 0;
    bool chosen = false;
    if (!pip_on() && Scaler_SrcTableGetType(index) == _SRC_VO) {
        framesync_set_vodma_ratio(0);
        // With these bits set no VO mode is chosen. Ratios 8 and 9 return at once and leave
        // g_vo_aspect_sent as it was.
        if (Panel_GetConfigHighBits() != 0) {
            if (ratio == 8 || ratio == 9)
                return 1;
        } else if (Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0 && vo_aspect_mode(ratio) != 0) {
            mode = vo_aspect_mode(ratio);
            chosen = true;
        }
    }
    const uint8_t structure = GET_HDMI_3DTYPE(Scaler3DMode);
    // In 3D format 2 with these two structures a chosen mode is withdrawn, and a mode sent earlier
    // is then cancelled below.
    if (chosen && Panel_Get3DSupport() != 0 && GET_IS3DFMT(Scaler3DMode) == 2 &&
        (structure == HDMI3D_TOP_AND_BOTTOM || structure == HDMI3D_FRAME_PACKING))
        chosen = false;
    // Result 1 tells the caller that a restart is needed. Ratio 16 sends mode 5 and gives 1; a
    // following ratio without a mode sends 0 and gives 1; repeating that one sends nothing.
    if (chosen) {
        send_vo_aspect(uint8_t(mode));
        result = 1;
    } else if (g_vo_aspect_sent != 0) {
        send_vo_aspect(0);
        result = 1;
    }
    g_vo_aspect_sent = chosen ? 1 : 0;
    const int effective = Scaler_GetEffectiveRatioType();
    // These two types ask for a restart even when nothing was sent to the VO.
    if (effective == 14 || effective == 19)
        result = 1;
    return result;
}

uint8_t Scaler_SetAspectRatio(int ratio)
{
    Scaler_LockMutex();
    ScalerCommandSlot slot;
    // Checked before any register or state is written, so a refusal needs no undoing. Each early
    // return must release the mutex by hand.
    if (!slot.held()) {
        ring_full("Scaler_SetAspectRatio");
        Scaler_UnlockMutex();
        return 0;
    }
    const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
    if (kind == 0 && GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0) {
        IoReg_Write32(kDtgVTotal, Panel_GetVTotal());
        IoReg_Mask32(kMainControl, ~(kMainEvents | kMainForceBg), kMainForceBg);
        // Start line in the upper 16 bits, end line in the lower: 41 and 1121 give 0x00290461.
        IoReg_Write32(kDtgVActive, uint32_t(Panel_GetVActiveStart()) << 16 | Panel_GetVActiveEnd());
        Scaler_SetDispVTotalFullFlag(1);
    } else if ((kind == 1 || kind == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0) && Panel_Get3DPanelType() == 1) {
        Scaler_SetPanelBg(1);
    }
    const uint8_t source = uint8_t(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_SOURCE));
    // Decides between a restart of the main display and the lighter path that only posts the ratio
    // command.
    if (Scaler_SendVoAspectRatio(source, ratio) == 1) {
        printf("change ratio ==========> resetart ");
        Scaler_ForceBg(0, 0, 1);
        // VGIP2 past state 1 is put back to 2 and gets a full source change; otherwise a main tick
        // from state 1 is enough.
        if (scaler_2Dcvt3D_get_userEnableStatus() != 0 && scaler_2Dcvt3D_get_vgip2CurState() > 1) {
            scaler_2Dcvt3D_set_vgip2CurState(2);
            Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE, 0);
            slot.post(_UI2FL_MAIN_SRC_CHANGE);
        } else {
            Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE, 1);
            slot.post(_UI2FL_MAIN_TICK);
        }
        if (Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_VO)
            CVoRequestInfo();
    } else {
        // The wait happens with the scaler mutex held, so other callers are held up for it too.
        Vl_Sleep(50);
        printf("change ratio ==========> not resetart ");
        Scaler_ForceBg(0, 0, 1);
        drvif_scaler_set_display_timing_mode(0);
        if (ratio == 14)
            Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC, 0);
        slot.post(_UI2FL_ASPECT_RATIO);
    }
    Scaler_UnlockMutex();
    return 1;
}

// ---------------------------------------------------------------------------
// Sources

int Scaler_ChangeMainSource(uint8_t index, void* mode, uint32_t ratioType)
{
    const ScalerTvScanState* record = static_cast<const ScalerTvScanState*>(mode);
    // Without a record the mutex is neither taken nor released here, so such a caller has to
    // provide its own locking. Every exit repeats this test to stay balanced.
    if (record != nullptr) {
        Scaler_LockMutex();
        printf("Scaler_ChangeMainSource(index=%d, mode=%d, std=%d)\n", index, int(record->state),
               int(record->word1));
    } else {
        printf("Scaler_ChangeMainSource(index=%d)\n", index);
    }
    ScalerCommandSlot slot;
    if (!slot.held()) {
        ring_full("Scaler_ChangeMainSource");
        if (record != nullptr)
            Scaler_UnlockMutex();
        return 0;
    }
    const uint8_t type = Scaler_SrcTableGetType(index);
    if (type == 17)
        Scaler_SetMsgDone(0);
    if (record != nullptr && (type == _SRC_TV || type == _SRC_VO))
        Scaler_SetTVScanMode(*record);
    if (record != nullptr && (type == _SRC_TV || type == _SRC_AV)) {
        printf("Enable VDC mode change interrupt");
        drvif_vdc_set_interrupt(4);
        Scaler_SetTvVdcBit29Cleared(0);
    }
    const int vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    bool panelBgOff = false;
    // The panel background stays as it is when the user's conversion is on and VGIP2 is in state 2
    // or 4, or the index is its saved VGIP1 source. The same decision gates the ratio call further
    // down.
    if (!(scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
          (vgip2 == 2 || vgip2 == 4 || index == scaler_2Dcvt3D_get_vgip1SrcIdx()))) {
        Scaler_SetPanelBg(0);
        printf("Scaler_ChangeMainSource, panel bg OFF@%s\n", "Scaler_ChangeMainSource");
        panelBgOff = true;
    }
    // The new index is stored before the position, conversion and ratio steps, which work on the
    // new source.
    Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, index);
    apply_stored_position(index);
    source_change_2dcvt3d(index, record != nullptr);
    if (Panel_Get3DSupport() != 0 && Panel_Get120HzSupport() != 0)
        modestate_set_2Dcvt3D_panel_decimation();
    // The result can be ignored, because a full source change is posted in any case.
    if (modestate_get_2Dcvt3D_state() == 0 && panelBgOff)
        Scaler_SendVoAspectRatio(uint8_t(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_SOURCE)),
                                 int(ratioType));
    // A tick still queued for the old source would otherwise run against the new state.
    Scaler_RemoveCommand(_UI2FL_MAIN_TICK);
    // Set before the post, so the command finds the state it starts from.
    Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE, 1);
    slot.post(_UI2FL_MAIN_SRC_CHANGE);
    Scaler_DispSetInputInfo(SLR_INPUT_FAIL_COUNT, 0);
    Scaler_DispSetInputInfo(SLR_INPUT_MSG_COUNT, 0);
    // Drops ready messages queued for the previous source, which could be taken for the new one's.
    Scaler_FlushUIMessages(_FL2UI_MAIN_DISPLAY_READY);
    if (record != nullptr) {
        Scaler_SetVoDisp(1);
        Scaler_UnlockMutex();
    }
    return 1;
}

int Scaler_ChangeSubSource(uint8_t index, void* mode)
{
    const ScalerTvScanState* record = static_cast<const ScalerTvScanState*>(mode);
    Scaler_LockMutex();
    // With multi-picture on the change ends with a command: its place first.
    ScalerCommandSlot slot;
    // With multi-picture off no command is posted, so a full ring doesn't stop the change.
    if (pip_on() && !slot.held()) {
        ring_full("Scaler_ChangeSubSource");
        Scaler_UnlockMutex();
        return 0;
    }
    const uint8_t type = Scaler_SrcTableGetType(index);
    if (record != nullptr && (type == _SRC_TV || type == _SRC_VO))
        Scaler_SetTVScanMode(*record);
    // Stored even with multi-picture off; only the state change and the command depend on it.
    Scaler_SetDispSourceIndex(SLR_SUB_DISPLAY, index);
    Scaler_RemoveCommand(_UI2FL_SUB_TICK);
    if (pip_on()) {
        Scaler_DispSetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_STATE, 1);
        slot.post(_UI2FL_SUB_SRC_CHANGE);
    }
    Scaler_UnlockMutex();
    return 1;
}

bool Scaler_SwapMainSub()
{
    Scaler_LockMutex();
    bool swapped = false;
    // Both displays must come from different origins; two sources with the same one are not
    // swapped, and the caller gets false without a message.
    const bool swappable =
        pip_on() && Scaler_DispGetInputSrcFrom(SLR_MAIN_DISPLAY) != Scaler_DispGetInputSrcFrom(SLR_SUB_DISPLAY) &&
        Scaler_PipGetInfo(SLR_PIP_FLAG4) == 0;
    ScalerCommandSlot slot;
    if (swappable && !slot.held()) {
        ring_full("Scaler_SwapMainSub");
    } else if (swappable) {
        Scaler_ForceBg(0, 0, 1);
        Scaler_ForceBg(1, 0, 1);
        Scaler_TimerCancel(SCALER_TIMER_SUB_WINDOW);
        // Has to be read before the indices are exchanged, since it concerns the source leaving
        // the main display.
        if (Scaler_DispGetInputSrcFrom(SLR_MAIN_DISPLAY) == 2)
            drvif_vdc_set_afe_path(0);
        const uint8_t main = Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY);
        Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, Scaler_GetDispSourceIndex(SLR_SUB_DISPLAY));
        Scaler_SetDispSourceIndex(SLR_SUB_DISPLAY, main);
        slot.post(_UI2FL_SWAP);
        // Ticks of both displays refer to the sources before the swap. Removing them doesn't touch
        // the swap command just posted.
        Scaler_RemoveCommand(_UI2FL_MAIN_TICK);
        Scaler_RemoveCommand(_UI2FL_SUB_TICK);
        swapped = true;
    }
    Scaler_UnlockMutex();
    return swapped;
}

// ---------------------------------------------------------------------------
// Multi-picture and magic picture

bool Scaler_SetSubWindowInfo(uint32_t value)
{
    Scaler_LockMutex();
    const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
    bool stored = false;
    // Only types 3 to 7 take a sub window value; for others nothing is stored and the result is
    // false.
    if (type >= 3 && type <= 7) {
        // Stored first, as the display call below is given only the display number, not the value.
        Scaler_PipSetInfo(SLR_PIP_VALUE, value);
        drvif_scalerdisplay_set_sub_window(SLR_SUB_DISPLAY);
        const uint32_t mode = Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_MODE_CURR);
        if (mode == 0 || mode == 254 || mode == 255)
            Scaler_ForceBg(1, 0, 1);
        stored = true;
    }
    Scaler_UnlockMutex();
    return stored;
}

int Scaler_PipSetMode(int mode)
{
    printf("[Scaler_PipSetMode] mode=%d\n", mode);
    Scaler_LockMutex();
    int result = 1;
    // Asking for the current type succeeds with 1 without needing a ring place or posting
    // anything.
    const bool changes = uint32_t(mode) != Scaler_PipGetInfo(SLR_PIP_TYPE);
    ScalerCommandSlot slot;
    if (changes && !slot.held()) {
        ring_full("Scaler_PipSetMode");
        result = 0;
    } else if (changes) {
        Scaler_TimerCancel(SCALER_TIMER_SUB_WINDOW);
        const bool wasOn = pip_on();
        // Modes 0 and 1 both mean off; 2 and above switch multi-picture on.
        const bool on = mode > 1;
        Scaler_PipSetInfo(SLR_PIP_ENABLE, on ? 1 : 0);
        Scaler_PipSetInfo(SLR_PIP_TYPE, uint32_t(mode));
        // The ratio is saved only on the step from off to on. Going from mode 3 to 8 keeps the
        // first saved value; saving again would store the parked 255.
        if (!wasOn && on) {
            g_pip_saved_ratio = uint8_t(Scaler_GetEffectiveRatioType());
            g_pip_ratio_saved = 1;
            Scaler_SetRatioType(kRatioNone);
        } else if (wasOn && !on && g_pip_ratio_saved != 0) {
            Scaler_SetRatioType(g_pip_saved_ratio);
            g_pip_ratio_saved = 0;
        }
        Scaler_ForceBg(1, 0, 1);
        // Pending commands with these numbers are cleared before the type change is posted, so
        // none of them runs ahead of it.
        for (int command : {15, 8, 9, 10, 11, 12})
            Scaler_RemoveCommand(command);
        Scaler_FlushUIMessages(_FL2UI_SUB_DISPLAY_READY);
        // Runs after the enable flag and type are stored and before the command is posted.
        modestate_pip_set_mode_apply();
        slot.post(_UI2FL_PIP_TYPE_CHANGE);
    }
    Scaler_UnlockMutex();
    return result;
}

void Scaler_SetMagicPicture(int mode)
{
    ScalerMagnifierRecord* record = Scaler_GetMagnifierRecord();
    if (record == nullptr) {
        printf("Scaler_SetMagicPicture=%d: no magnifier record registered\n", mode);
        return;
    }
    // Compared as a byte, the way it is stored, so 256 equals mode 0.
    if (uint8_t(mode) == record->mode)
        return;
    // A delayed run left from an earlier change must not fire on top of this one.
    Scaler_TimerCancel(SCALER_TIMER_MAGIC_PICTURE);
    printf("Scaler_SetMagicPicture=%d\n", mode);
    if (pip_on()) {
        const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
        // These types are left first: the display restarts, mode 1 switches multi-picture off, and
        // the timer calls the wrapper 1000 ms later, in addition to the direct call below.
        if (type == 8 || type == 16 || type == 20) {
            Scaler_RestartDisplay(0);
            Scaler_PipSetMode(1);
            Scaler_TimerStart(SCALER_TIMER_MAGIC_PICTURE, kMagicPictureMs, mScalerSetMAG_wrap);
        }
    }
    // Stored before mScalerSetMAG, which takes no argument and so isn't handed the mode.
    record->mode = uint8_t(mode);
    mScalerSetMAG();
}
