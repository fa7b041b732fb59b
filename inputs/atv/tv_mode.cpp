// TV and AV video mode control: the channel {video mode, frequency} applied
// to the IF demodulator and the decoder, the AV/SV forced mode, the decoder
// detection and signal check of the AV/SV and TV rows, the conversions
// between video modes and decoder standards, and the region.
#include <cstdio>

#include "inputs/atv.h"
#include "inputs/atv/tv_state.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_avsv.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/timing/mode_measure.h"
#include "tuning/ifd/ifd_channel.h"

// Lock score shared by fw_tv_steer_hstate and VDC_CheckSignal. A check that finds H/V lock adds
// one, a miss takes one off but not below zero, and a loss of signal clears it.
uint8_t tv_goodsignal_count;

namespace atv {

// State shared by the setters and the scan. apSetMode and setFreq hold the last request and serve
// to detect a change, while mode and freq are what fw_tv_GetAndSetVideoMode applies.
TvModeState tv;

// Holds the scaler mutex from construction to the end of the scope, so an early return in the
// middle of a function still releases it.
ScalerLock::ScalerLock() { Scaler_LockMutex(); }
ScalerLock::~ScalerLock() { Scaler_UnlockMutex(); }

// Keeps tv.detectedMode and the scaler's own mode info in step; the mode is handed back so that a
// caller can store and return it in one expression.
uint8_t store_mode(uint8_t mode)
{
    tv.detectedMode = mode;
    Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, mode);
    return mode;
}

}  // namespace atv

using atv::tv;

namespace {

constexpr uint8_t kSubModeNormal = 5;
constexpr uint8_t kHStateNormal = 5, kHStateGood = 21;
constexpr uint8_t kMode480i = 88, kMode576i = 89;
constexpr uint32_t k2d3dControl = 0xb8005204;
constexpr uint32_t k2d3dBit29 = 1u << 29;
constexpr uint8_t k3dStructureNone = 7;  // HDMI3D_RSV0
constexpr uint8_t kOfflineSourceVdc = 9;
constexpr int kAutoLockPolls = 50;

// AV state.
uint8_t g_av_set_mode = 0;
// Result of the last signal check, kept so that VDC_CheckSignal logs a change of scan type once
// and not on every call.
uint8_t g_progressive = 0;

uint8_t current_channel() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL)); }

// The channel-apply steps of the setters, run while the TV row is up.
void apply_channel()
{
    // Both callers hold the scaler mutex here. The gate is set to 0 before the hardware is
    // touched, and the play index goes up first so that the log line of the apply step shows the
    // new index.
    Scaler_SetDisplayReadyGate(0);
    fwif_tv_IncPlayIndex();
    fw_tv_GetAndSetVideoMode();
}

}  // namespace

// ---- state ----

uint8_t fw_tv_getvideomode() { return tv.apSetMode; }
uint32_t fw_tv_getfreq() { return tv.setFreq; }
uint32_t fwif_tv_GetPlayIndex() { return tv.playIndex; }
void fwif_tv_IncPlayIndex() { ++tv.playIndex; }
// Changes only the frequency to apply. setFreq keeps the last request, so a later
// fw_tv_setvideomode with that same request still returns early.
void fw_tv_SetFreq(uint32_t frequency) { tv.freq = frequency; }
uint32_t fw_tv_GetScanFreq() { return tv.scanFreq; }
// Hands out the shared block itself, not a copy: applying a channel and each scan step overwrite
// its fields.
IFD_CHANNEL_PARAM* fw_tv_channel_param() { return &tv.channel; }

void fw_tv_SetRegion(uint32_t region, uint8_t valid)
{
    tv.region = region;
    tv.regionValid = valid;
}

uint8_t fw_tv_GetRegion()
{
    // Only a valid flag of exactly 1 makes the stored region count; any other value clears it and
    // answers TV_REGION_ALL.
    if (tv.regionValid == 1)
        return uint8_t(tv.region);
    tv.region = 0;
    return TV_REGION_ALL;
}

// ---- applying a channel ----

void fw_tv_GetAndSetVideoMode()
{
    // A frequency of zero means that no channel has been set, so neither the demodulator nor the
    // decoder is touched.
    if (tv.freq == 0)
        return;
    // The backup replaces only this local copy. tv.mode stays ZAUTO, so the next call chooses
    // again from the backup held at that time.
    uint8_t videoMode = tv.mode;
    if (tv.mode == ZAUTO) {
        // A backup of "none" (left by fw_tv_setvideomode) takes the automatic
        // path rather than reach the hardware as standard 255.
        videoMode = tv.backupMode == ZMODE_NONE ? uint8_t(ZAUTO) : tv.backupMode;
    }
    // Must be written each time, because fwif_tv_autoscan can leave another sub mode in the same
    // tv.channel.
    tv.channel.sub_mode = kSubModeNormal;
    tv.channel.standard = videoMode;
    tv.channel.frequency = tv.freq;
    drvif_ifd_set_setchannel(&tv.channel);
    drvif_vdc_soft_reset();
    printf("fw_tv_GetAndSetVideoMode() g_ucMode=0x%x, g_ulFreq=0x%x, ucVideoMode=0x%x, g_ulPlayIndex=%d\n", tv.mode,
           unsigned(tv.freq), videoMode, int(tv.playIndex));
    // Compares the mode read from the decoder with the new one, so it has to run before
    // drvif_vdc_set_mode replaces the setting.
    fw_tv_2Dcvt3D_CheckMode(videoMode);
    drvif_vdc_set_mode(videoMode);
    // Reached with ZAUTO only when no fixed backup was there to stand in for it.
    if (videoMode == ZAUTO) {
        Scaler_ForceBg(current_channel(), 0, 1);
        printf("auto ");
    }
}

void fw_tv_setvideomode(uint8_t mode, uint32_t frequency)
{
    // Repeating the last request does nothing at all; in particular a backup mode set earlier
    // survives.
    if (mode == tv.apSetMode && frequency == tv.setFreq)
        return;
    // Taken before apSetMode is overwritten. A new frequency with the same mode applies the
    // channel again but does not restart the detection.
    const bool changed = mode != tv.apSetMode;
    tv.apSetMode = mode;
    tv.setFreq = frequency;
    tv.backupMode = ZMODE_NONE;
    tv.mode = mode;
    tv.freq = frequency;
    printf("fw_tv_setvideomode mode:%x,freq:%x \n", mode, unsigned(frequency));
    // Until the init flag is 1 the request is only stored, and no hardware is touched from here.
    if (CTVGetInitFlag() != 1)
        return;
    atv::ScalerLock hold;
    apply_channel();
    if (changed) {
        fw_tv_SetPanelBackground();
        fw_tv_RestartDetect();
    }
}

void fw_tv_setVideoAndBackupMode(uint8_t mode, uint32_t frequency, uint8_t backup)
{
    // The old values are needed by the comparison below and must be read before the state is
    // overwritten.
    const uint8_t oldMode = tv.apSetMode, oldBackup = tv.backupMode;
    printf("origianl ucAp_Set_Mode=%x, g_ucBackupMode=%x, mode=%x,freq=%x, BackupMode=%x \n", oldMode, oldBackup, mode,
           unsigned(frequency), backup);
    bool changed;
    if (mode == ZAUTO) {
        // Under automatic mode the backup is the standard really applied. Going from fixed ZPAL_I
        // to ZAUTO with backup ZPAL_I is therefore no change.
        changed = backup != oldBackup && backup != oldMode;
    } else if (oldMode == ZAUTO) {
        // The old request was automatic, so its backup is the standard the new mode is measured
        // against.
        changed = mode != oldBackup;
    } else if (Scaler_Get3DMode() == 5) {
        // In this 3D mode the decoder's own reading decides, not the stored request.
        const uint8_t detected = drvif_vdc_get_mode(1);
        changed = (mode & 0xf) != detected;
        printf("[2D3D] CHANGED-2, detect->next=%d->%d\n", detected, mode & 0xf);
    } else {
        changed = mode != oldMode;
    }
    // With a standard change the mutex covers the state update as well as the apply step and the
    // restart. The lock is manual: the changed path releases it at the end of the function, the
    // unchanged path right after apply_channel. A return added in between would leave it held.
    if (changed)
        Scaler_LockMutex();
    tv.apSetMode = mode;
    tv.setFreq = frequency;
    tv.backupMode = backup;
    tv.mode = mode;
    tv.freq = frequency;
    printf("fw_tv_setVideoAndBackupMode mode=%x,freq=%x, BackupMode=%x \n", mode, unsigned(frequency), backup);
    if (CTVGetInitFlag() == 1) {
        // Without a standard change the channel is still applied from this
        // thread: the worker stays out of the decoder meanwhile.
        if (!changed)
            Scaler_LockMutex();
        apply_channel();
        if (changed) {
            printf("ATV change chan and color std");
            fw_tv_SetPanelBackground();
            // Forces the background for any mode here, whereas fw_tv_GetAndSetVideoMode does so
            // only when the mode it applies is ZAUTO.
            Scaler_ForceBg(current_channel(), 0, 1);
            printf("auto, enable background ");
            fw_tv_RestartDetect();
        } else {
            Scaler_UnlockMutex();
        }
    }
    if (changed)
        Scaler_UnlockMutex();
}

void fw_tv_setvideomode_at_changecolorsystem(uint8_t mode)
{
    // setFreq, freq and backupMode are left alone, so a switch to ZAUTO still picks up a backup
    // set earlier. There is no test for an equal mode: asking for the current one applies it
    // again.
    tv.apSetMode = mode;
    tv.mode = mode;
    printf("fw_tv_setvideomode_at_changecolorsystem mode:%d, modestate=%x\n", mode,
           unsigned(Scaler_DispGetInputInfo(SLR_INPUT_STATE)));
    CTVIncChangeColorStdCount();
    atv::ScalerLock hold;
    if (mode != ZAUTO) {
        // Called here as well because fw_tv_GetAndSetVideoMode returns before its own check when
        // the frequency is zero.
        fw_tv_2Dcvt3D_CheckMode(mode);
        fw_tv_GetAndSetVideoMode();
    } else {
        // In automatic mode a fully locked decoder is left as it is, with no new apply and no
        // restart. The request has been stored by then, and the guard frees the mutex on the way
        // out.
        if (drvif_vdc_get_status(VDC_STATUS_ALL_LOCK) != 0)
            return;
        fw_tv_GetAndSetVideoMode();
    }
    fw_tv_SetPanelBackground();
    fw_tv_RestartDetect();
}

// ---- conversions and helpers ----

uint8_t fw_tv_StdToVideoMode(uint8_t code)
{
    // The sum relies on the Z modes from ZNTSC on following the order of the VDC codes. Beyond
    // VDC_SECAM only 128 has a meaning, and the rest give 0.
    if (code <= VDC_SECAM)
        return uint8_t(ZNTSC + code);
    return code == 128 ? uint8_t(ZAUTO) : 0;
}

uint8_t fw_tv_GetDetectedVdcStd()
{
    // Reverse of fw_tv_StdToVideoMode, but lossy: the three SECAM modes fold into one code, and a
    // mode outside both groups is reported as PAL.
    const uint8_t m = tv.detectedMode;
    if (m >= ZNTSC && m <= ZPAL_60)
        return uint8_t(m - ZNTSC);
    if (m == ZSECAM || m == ZSECAM_L || m == ZSECAM_LA)
        return VDC_SECAM;
    return VDC_PAL;
}

uint8_t fw_tv_get_auto_vd_mode() { return fw_tv_GetDetectedVdcStd(); }

void fw_tv_SetFieldModeByModeIndex()
{
    // A mode index other than 88 or 89 leaves the field mode as it was. The scan calls this to
    // undo the field mode 0 it uses for its lock tests.
    const uint8_t index = CTVGetModeIndex();
    if (index == kMode576i)
        drvif_vdc_set_field_mode(2);
    else if (index == kMode480i)
        drvif_vdc_set_field_mode(1);
}

uint8_t fw_tv_IsVdcLocked(uint8_t flag)
{
    // Any flag other than 1 answers 0 without reading the decoder. Otherwise a signal must be
    // present and H/V must be locked.
    return flag == 1 && drvif_vdc_get_status(VDC_STATUS_NO_SIGNAL) == 0 &&
                   drvif_vdc_get_status(VDC_STATUS_HV_LOCK) != 0
               ? 1
               : 0;
}

uint8_t fw_tv_2Dcvt3D_CheckMode(uint8_t mode)
{
    if (scaler_2Dcvt3D_get_userEnableStatus() == 0 || (mode & 0xf) >= 8 ||
        (IoReg_Read32(k2d3dControl) & k2d3dBit29) == 0 || Scaler_GetInputSrcType() != _SRC_VO ||
        scaler_2Dcvt3D_get_vgip1SrcType() != _SRC_AV || scaler_2Dcvt3D_get_vgip2CurState() <= 2)
        return 0;
    const uint8_t detected = drvif_vdc_get_mode(1);
    printf("[2D3D] detect/set[%d/%d]\n", detected, mode & 0xf);
    // Only the low four bits are compared, so a mode of 0x12 counts as 2.
    if (detected == (mode & 0xf))
        return 0;
    // Once the bit is clear, later calls stop at the test above until something sets it again; 1
    // tells the caller that it was cleared just now.
    IoReg_ClearBits(k2d3dControl, k2d3dBit29);
    return 1;
}

void fw_tv_SetPanelBackground()
{
    // Goes on only when bits 0 and 1 are zero and bits 2 to 5 hold 7. The value 0x1c passes, while
    // 0x1d and 0x20 return.
    if ((Scaler3DMode & 0x3) != 0 || ((Scaler3DMode >> 2) & 0xf) != k3dStructureNone)
        return;
    IoReg_Write32(dtg_reg::kDtgVTotal, Panel_GetVTotal());
    // The start line sits in the upper half and the end line in the lower: start 41 and end 1121
    // give 0x00290461.
    IoReg_Write32(dtg_reg::kDtgVActive, (uint32_t(Panel_GetVActiveStart()) << 16) | Panel_GetVActiveEnd());
    Scaler_SetPanelBg(1);
    printf("[3D] Panel BackGround!!");
}

void fw_tv_RestartDetect()
{
    // The state is written before the tick is posted, so a worker that takes the command at once
    // already sees it.
    Scaler_DispSetInputInfo(SLR_INPUT_STATE, 1);
    Scaler_PostCommand(current_channel() == 1 ? _UI2FL_SUB_TICK : _UI2FL_MAIN_TICK);
}

void RestartScaler(uint8_t mode)
{
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    // ZAUTO is counted with the 480i group; every mode not named here is set up as 576i.
    if (mode == ZNTSC || mode == ZPAL_M || mode == ZNTSC_443 || mode == ZPAL_60 || mode == ZAUTO) {
        printf("RestartScaler: 480i");
        Scaler_DispSetInputInfo(SLR_INPUT_MODE_CURR, kMode480i);
    } else {
        printf("RestartScaler: 576i");
        Scaler_DispSetInputInfo(SLR_INPUT_MODE_CURR, kMode576i);
    }
    // The measurement has to come before the three mode info values are copied into the input info
    // below.
    drvif_mode_offlinemeasure(kOfflineSourceVdc, 0);
    Scaler_DispSetInputInfo(SLR_INPUT_V_LEN, uint16_t(Scaler_ModeGetModeInfo(SLR_MODE_IVTOTAL)));
    Scaler_DispSetInputInfo(SLR_INPUT_H_FREQ, uint16_t(Scaler_ModeGetModeInfo(SLR_MODE_IHFREQ)));
    Scaler_DispSetInputInfo(SLR_INPUT_V_FREQ, uint16_t(Scaler_ModeGetModeInfo(SLR_MODE_IVFREQ)));
    avsv_set_mode_window(display, uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR)));
    // Posted last, once the mode, the timing and the window are in place.
    Scaler_PostCommand(_UI2FL_MAIN_RESETUP);
}

// ---- AV/SV ----

void fw_av_SetMode(uint8_t mode)
{
    fw_tv_2Dcvt3D_CheckMode(mode);
    g_av_set_mode = mode;
    {
        // The inner block limits the lock to the decoder write; the 2D to 3D check and the stored
        // mode lie outside it.
        atv::ScalerLock hold;
        drvif_vdc_set_mode(mode);
    }
    printf("fw_av_SetMode mode=%x\n", mode);
}

uint8_t fw_av_GetMode() { return g_av_set_mode; }

void fw_av_ApplySetMode(uint8_t check)
{
    const uint8_t m = g_av_set_mode;
    // With check set, a fixed standard the decoder already detects is not written again, which
    // spares a running picture. With check 0 it is written regardless.
    if (check != 0 && m != ZAUTO && (m == ZPAL_I || m == ZNTSC) && drvif_vdc_get_detected_mode() == m)
        return;
    switch (m) {
    case ZPAL_I: drvif_vdc_set_mode(VDC_PAL); break;
    case ZNTSC: drvif_vdc_set_mode(VDC_NTSC); break;
    case ZAUTO:
        // A decoder already in automatic mode is neither written again nor waited for.
        if (drvif_vdc_is_auto_mode())
            break;
        drvif_vdc_set_mode(VDC_AUTO);
        // Waits for lock for at most 50 polls of 10 ms, about half a second. Running out is not an
        // error: the function just returns.
        for (int poll = 0; poll < kAutoLockPolls; ++poll) {
            if (drvif_vdc_is_locked()) {
                printf("[%x]vd lock:%x\n", poll, unsigned(drvif_vdc_get_status(VDC_STATUS_REG1)));
                break;
            }
            Vl_Sleep(10);
        }
        break;
    default: break;
    }
}

uint8_t VDC_Detect()
{
    drvif_vdc_3d_disable();
    drvif_vdc_log(3);
    const uint8_t source = Scaler_GetInputSrcType();
    // 255 reports that no mode change was found, and 252 at the end that a mode has been set up.
    if (drvif_vdc_check_mode_change(source) == 0) {
        drvif_vdc_set_dc_restore(1);
        return 255;
    }
    drvif_vdc_set_dc_restore(0);
    // The order is fixed by the loop below: position i receives timing parameter i, so 0 is the
    // horizontal total and 4 the vertical height.
    constexpr SLR_MODE_INFO kTiming[5] = {SLR_MODE_IHTOTAL, SLR_MODE_IHSTARTPOS, SLR_MODE_IHWIDTH,
                                          SLR_MODE_IVSTARTPOS, SLR_MODE_IVHEIGHT};
    for (int i = 0; i < 5; ++i)
        Scaler_ModeSetModeInfo(kTiming[i], drvif_vdc_get_timing_param(i));
    if (drvif_vdc_is_525_family()) {
        Scaler_DispSetInputInfo(SLR_INPUT_MODE_CURR, kMode480i);
        // Lines per field, rounded up: 525 / 2 gives 263, and 625 / 2 gives 313 in the other
        // branch.
        drvif_vdc_set_field_lines(263);
        printf("[VDC] 480i ");
    } else {
        Scaler_DispSetInputInfo(SLR_INPUT_MODE_CURR, kMode576i);
        drvif_vdc_set_field_lines(313);
        printf("[VDC] 576i ");
    }
    // The reset goes before the comb choice and the AV mode, so that both are written after it.
    drvif_vdc_reset_reg();
    drvif_vdc_select_comb(source, Scaler_Get3DEnable());
    if (source == _SRC_AV)
        fw_av_ApplySetMode(0);
    printf("!! VDC_Detect Done !! ");
    return 252;
}

void fw_tv_steer_hstate()
{
    const uint8_t hstate = drvif_vdc_get_hstate();
    // Moving to the good state takes a score of five: five locked checks in a row from zero are
    // enough, while lock, lock, miss leaves the score at 1.
    if (hstate != kHStateGood) {
        if (drvif_vdc_get_status(VDC_STATUS_HV_LOCK) != 0)
            ++tv_goodsignal_count;
        else if (tv_goodsignal_count > 0)
            --tv_goodsignal_count;
        if (tv_goodsignal_count > 4) {
            printf("\n[tv_goodsignal_count]%x, [90b0]%x\n", tv_goodsignal_count, hstate);
            drvif_vdc_set_hstate(kHStateGood);
            tv_goodsignal_count = 0;
        }
    } else if (drvif_vdc_get_status(VDC_STATUS_HV_LOCK) == 0 && drvif_vdc_get_status(VDC_STATUS_HV_LOCK) == 0) {
        // Leaving the good state takes two status reads in a row without lock, so a single bad
        // read does not drop it.
        if (drvif_vdc_get_hstate() != kHStateNormal)
            drvif_vdc_set_hstate(kHStateNormal);
        tv_goodsignal_count = 0;
    }
}

uint8_t VDC_CheckSignal(uint8_t sourceType)
{
    drvif_vdc_log(3);
    if (drvif_vdc_get_status(VDC_STATUS_NO_SIGNAL) != 0) {
        drvif_vdc_set_dc_restore(1);
        printf("DC restore On ");
        if (drvif_vdc_get_hstate() != kHStateNormal)
            drvif_vdc_set_hstate(kHStateNormal);
        // The next signal has to earn its five locked checks from the start.
        tv_goodsignal_count = 0;
        return 0;
    }
    drvif_vdc_set_dc_restore(0);
    // Passes check 1, as this runs on every signal check and must not rewrite a standard that
    // already matches.
    if (sourceType == _SRC_AV)
        fw_av_ApplySetMode(1);
    if (drvif_vdc_get_status(VDC_STATUS_PROGRESSIVE) != 0) {
        if (g_progressive == 0)
            printf("[VDC] Proscan detected !!!! ");
        g_progressive = 1;
    } else {
        if (g_progressive == 1)
            printf("[VDC] Normal signal ~~ ");
        g_progressive = 0;
    }
    // While fast detection is reported the answer rests on the mode comparison alone; the H/V lock
    // test, the steering and the comb choice are skipped.
    if (drvif_vdc_get_status(VDC_STATUS_DETECT_FAST) != 0)
        return drvif_vdc_detect_mode(sourceType) == drvif_vdc_get_pre_mode() ? 1 : 0;
    if (drvif_vdc_get_status(VDC_STATUS_HV_LOCK) == 0)
        return 0;
    const uint8_t detected = drvif_vdc_detect_mode(sourceType);
    fw_tv_steer_hstate();
    drvif_vdc_select_comb(sourceType, Scaler_Get3DEnable());
    // 1 means that the standard just detected equals the decoder's previous one; a mismatch
    // answers 0, as does a missing lock.
    return detected == drvif_vdc_get_pre_mode() ? 1 : 0;
}
