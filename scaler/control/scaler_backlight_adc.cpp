// The dynamic-contrast backlight cycle (DCR), the video firmware's scaler
// callback, the ADC adjustments, the zoom presets, the multi-picture RGB
// level and gating test, and the picture-quality accessors of the main
// source.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inputs/adc.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/panel/panel_power.h"
#include "platform/vl_system.h"
#include "rpc/rpc_to_system.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_callback.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_conv.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/scaler_color_nr.h"
#include "scaler/pq/scaler_pq.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/syncproc.h"

namespace {

// ---- DCR

constexpr uint32_t kConversion = 0xb8023014;  // bits 30:22: last RGB-to-YUV field
constexpr int kConversionShift = 22;
constexpr uint32_t kConversionField = 0x1ffu << kConversionShift;
// The remaining modes make the backlight follow the picture level.
constexpr int kModeOff = 4, kModeFixed = 3;

// Starts at full backlight. The last fixed level starts at 1, which ten times a step cannot equal,
// so the first fixed-mode cycle writes its level.
ScalerDcrState g_dcr = {0, 0, 100, 1, 0};

uint32_t with_conversion(uint32_t reg, uint32_t field)
{
    return (reg & ~kConversionField) | ((field & 0x1ff) << kConversionShift);
}

// Takes one off the luma gain for every 4 percent the backlight is below 100: level 100 keeps the
// full gain, 60 lowers it by 10 and 0 by 25.
uint32_t lowered_field(uint8_t level)
{
    return uint32_t(rgb2yuv_main_y_gain - uint8_t((100 - level) / 4)) & 0x1ff;
}

// Output factor in tenths of the tracking step (by mode 1, 2, other) and of
// a mode change (by mode 1, 2, 0, other).
int track_output(int mode, int level)
{
    // Integer division rounds down: a tracked backlight of 97 is output as 87 in mode 1 and 77 in
    // mode 2.
    return mode == 1 ? level * 9 / 10 : mode == 2 ? level * 8 / 10 : level;
}
int change_output(int mode, int level)
{
    switch (mode) {
    case 1: return level * 8 / 10;
    case 2: return level * 7 / 10;
    case 0: return level * 9 / 10;
    default: return level;
    }
}

// The timer is restarted for one cycle at a time, so a run that does not call this ends the
// dynamic backlight until other code starts the timer again.
void rearm_dcr() { Scaler_TimerRestart(SCALER_TIMER_DCR, Scaler_GetDcrPeriod(), Scaler_DcrTimerCallback); }

// One cycle's work under the scaler mutex: true when the cycle goes on.
bool dcr_cycle()
{
    // Later writes in this cycle build on this one reading, each replacing just the gain field.
    // That is why a second write in the same cycle fully overrides the first.
    const uint32_t reg = IoReg_Read32(kConversion);
    if (Scaler_GetDcrEnable() == 0)
        return false;
    // Refreshes the histogram before its bins are read below.
    Scaler_ReadHistogram();
    const uint8_t fixedStep = uint8_t(Scaler_GetDcrUserLevel());
    bool modeChanged = false;
    if (Scaler_GetDcrMode() != g_dcr.appliedMode) {
        g_dcr.appliedMode = Scaler_GetDcrMode();
        modeChanged = true;
    }
    uint32_t total = 0, sum = 0;
    for (int i = 0; i < SCALER_HISTOGRAM_BINS; ++i) {
        const uint32_t bin = uint32_t(Scaler_GetHistogramBin(i));
        total += bin;
        sum += uint32_t(i + 1) * bin;
    }
    // An empty histogram would divide by zero below; the cycle ends instead and is not re-armed.
    if (total == 0)
        return false;
    // Average picture level in percent, with bin i weighted i + 1. If all 3200 counts lie in bin
    // 15, the sum is 51200, a 32nd of it is 1600, and 1600 * 100 / 3200 gives 50. Dividing by 32
    // before multiplying keeps the product in 32 bits: two million counts of weight 32 would
    // otherwise overflow.
    g_dcr.apl = uint8_t((sum / 32) * 100 / total);
    const uint8_t link = uint8_t(Scaler_GetDcrContrastLink());
    const int mode = g_dcr.appliedMode;
    // Off puts back full backlight and the unlowered gain once, then ends the cycle, since nothing
    // is left to follow.
    if (mode == kModeOff) {
        Panel_SetBacklightLevel(2, 100);
        g_dcr.backlight = 100;
        IoReg_Write32(kConversion, with_conversion(reg, rgb2yuv_main_y_gain));
        fwif_color_update_brightness_contrast(0);
        g_dcr.lastFixed = 0;
        return false;
    }
    if (mode == kModeFixed) {
        const uint8_t level = uint8_t(fixedStep * 10);
        // A fixed level is written only when it differs from the last one, so a steady setting
        // costs no register writes. Step 7 means 70 percent.
        if (level != g_dcr.lastFixed) {
            g_dcr.lastFixed = g_dcr.backlight = level;
            Panel_SetBacklightLevel(2, level);
            if (link == 1) {
                drv_scaler_wait_dline();
                IoReg_Write32(kConversion, with_conversion(reg, lowered_field(level)));
            }
        }
        fwif_color_update_brightness_contrast(0);
    } else {
        // Forgets the fixed level, so that a return to fixed mode with a non-zero step writes its
        // level again.
        g_dcr.lastFixed = 0;
        const int distance = std::abs(int(g_dcr.apl) - int(g_dcr.backlight));
        // The backlight moves 3 percent per cycle and rests within a distance of 3. With a picture
        // level of 50 and a backlight of 57 it goes to 54, then 51, and stays there. A dead band
        // narrower than the step could make it swing around the target.
        if (distance >= 4) {
            g_dcr.backlight = uint8_t(g_dcr.apl > g_dcr.backlight ? g_dcr.backlight + 3 : g_dcr.backlight - 3);
            Panel_SetBacklightLevel(2, uint32_t(track_output(mode, g_dcr.backlight)));
            if (link == 1)
                IoReg_Write32(kConversion, with_conversion(reg, lowered_field(g_dcr.backlight)));
        }
        fwif_color_update_brightness_contrast(0);
        // After a mode change this replaces the tracking level just written with a lower one:
        // backlight 97 in mode 1 is output as 77 rather than 87. Later tracking steps return to
        // the normal factor.
        if (modeChanged)
            Panel_SetBacklightLevel(2, uint32_t(change_output(mode, g_dcr.backlight)));
    }
    // Covers the link being switched while the backlight stands still: turning it on lowers the
    // gain to match the current backlight, turning it off restores the full gain.
    if (link != g_dcr.appliedLink) {
        g_dcr.appliedLink = link;
        drv_scaler_wait_dline();
        IoReg_Write32(kConversion, with_conversion(reg, link == 1 ? lowered_field(g_dcr.backlight)
                                                                  : uint32_t(rgb2yuv_main_y_gain)));
    }
    return true;
}

// ---- ADC routing: the channel of each gain and offset field by selector.

constexpr uint32_t kAdcRouting = 0xb8020050;
// In each column the three gain rows hold channels 0-2 once each, and every offset row is its gain
// row plus 3. Keep both halves in step, or a gain and its offset would reach different channels.
constexpr uint8_t kAdcChannels[6][8] = {
    // selector: 0  1  2  3  4  5  6  7
    {0, 1, 2, 2, 0, 1, 0, 0},  // gain 0
    {1, 0, 1, 0, 2, 2, 1, 1},  // gain 1
    {2, 2, 0, 1, 1, 0, 2, 2},  // gain 2
    {3, 4, 5, 5, 3, 4, 3, 3},  // offset 0
    {4, 3, 4, 3, 5, 5, 4, 4},  // offset 1
    {5, 5, 3, 4, 4, 3, 5, 5},  // offset 2
};

void set_adc_field(int field, uint16_t value)
{
    // The record keeps the value under the caller's field number, while the hardware channel
    // depends on the routing: gain 0 with selector 3 goes to channel 2.
    AdcColorData* record = Scaler_GetADCColorData();
    if (field < 3)
        record->gain[field] = value;
    else
        record->offset[field - 3] = value;
    // The mask keeps the selector within the table's eight columns.
    const uint32_t selector = (IoReg_ReadByte1(kAdcRouting) >> 4) & 7;
    fwif_color_set_adc_gain_offset(kAdcChannels[field][selector], value, 0);
}

constexpr uint32_t kAdcPllControl = 0xb8020200;
constexpr uint32_t kAdcPllBit31 = 1u << 31;
constexpr uint32_t kCaptureMain = 0xb8027220, kCaptureSub = 0xb8027248;
constexpr uint32_t kCaptureFreeze = 1u << 1;
constexpr uint32_t kMeasureMain = 0xb802120c, kMeasureSub = 0xb8021220;
constexpr uint32_t kMeasureErrors = 0x434;
constexpr uint32_t kVgipStatus = 0xb8022214;
constexpr uint32_t kVgipVsync = 1u << 26;
constexpr uint8_t kMeasureBudget = 10;

constexpr float kZoomPresets[] = {110.0f, 120.0f, 130.0f, 140.0f, 150.0f};

constexpr uint32_t kVoTag = 0x55000;
constexpr uint32_t kVoReadyEvent = 4423;
constexpr uint32_t kVoNoSignalEvent = 4425;

uint8_t main_source() { return Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY); }
uint8_t sub_source() { return uint8_t(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_UI_SOURCE)); }

}  // namespace

// ---------------------------------------------------------------------------
// DCR

ScalerDcrState& Scaler_DcrState() { return g_dcr; }

int Scaler_DcrTimerCallback(int, uint32_t)
{
    // Only tries the mutex, and comes back on the next period when the
    // task holds it (see Scaler_TryLockMutex).
    if (!Scaler_TryLockMutex()) {
        rearm_dcr();
        return 0;
    }
    // The mutex is released before the timer is restarted; a false result leaves the timer
    // stopped.
    const bool goOn = dcr_cycle();
    Scaler_UnlockMutex();
    if (goOn)
        rearm_dcr();
    return 0;
}

// ---------------------------------------------------------------------------
// Firmware callback and VO flags

void* Scaler_RPCCallback(VIDEO_RPC_SCALER_CALLBACK* argp, const XDR_RPC_STRUCT*, HRESULT*)
{
    const int version = Scaler_GetVoNewVersion();
    if (argp == nullptr || argp->values[0] != kVoTag)
        return nullptr;
    if (argp->values[1] == kVoReadyEvent) {
        // The version is recorded even if the event is then ignored because no video output is
        // displayed.
        Scaler_SetVoInfoVersion(uint32_t(version));
        printf("newVo[%d]\n", version);
        if (Scaler_GetVoDisp() == 0) {
            printf("IGNORE VO_RDY!!");
            return nullptr;
        }
        Scaler_SetVoReady();
    } else if (argp->values[1] == kVoNoSignalEvent) {
        Scaler_SendMessageToUI(_FL2UI_MAIN_NO_SIGNAL);
    }
    return nullptr;
}

void Scaler_SetVoReady()
{
    // The failure is cleared before ready is set, so whoever sees the ready flag does not also
    // find an old failure.
    CVoClearInfoFailFlag();
    CVoSetVoReadyFlag();
}

void Scaler_SetVoInfoFail() { CVoSetInfoFailFlag(); }

// ---------------------------------------------------------------------------
// Multi-picture

uint8_t Scaler_SetPipRgbLevel(uint8_t level)
{
    Scaler_LockMutex();
    uint8_t done = 0;
    // The enable test shares the lock with the store and the register write. With multi-picture
    // off, nothing is stored and the result is 0.
    if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0) {
        Scaler_PipSetInfo(SLR_PIP_FIELD3, level);
        drvif_color_set_rgb_ctrl_level(level);
        done = 1;
    }
    Scaler_UnlockMutex();
    return done;
}

int Scaler_IsGatingMode()
{
    const uint8_t type = Scaler_GetInputSrcType();
    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    // First case: a picture without 3D format or structure on a pattern-retarder panel, in
    // conversion state 3, or from the video output in state 0. The second case below is a video
    // output with 3D mode 3 that is forced to 2D.
    if (GET_IS3DFMT(Scaler3DMode) == 0 && GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0 && Panel_Get3DPRPanel() != 0 &&
        (vgip2 == 3 || (type == _SRC_VO && vgip2 == 0)))
        return 1;
    const ScalerVoInfo& vo = Scaler_GetVoInfo();
    return type == _SRC_VO && vo.mode_3d == 3 && vo.force2d != 0 ? 1 : 0;
}

void Scaler_GetDisplayWindows(ScalerWindow* main, ScalerWindow* sub) { drvif_scalerdisplay_get_windows(main, sub); }

// ---------------------------------------------------------------------------
// ADC

void Scaler_SetADCGain0(uint16_t value) { set_adc_field(0, value); }
void Scaler_SetADCGain1(uint16_t value) { set_adc_field(1, value); }
void Scaler_SetADCGain2(uint16_t value) { set_adc_field(2, value); }
void Scaler_SetADCOffset0(uint16_t value) { set_adc_field(3, value); }
void Scaler_SetADCOffset1(uint16_t value) { set_adc_field(4, value); }
void Scaler_SetADCOffset2(uint16_t value) { set_adc_field(5, value); }

void Scaler_SetADCClock(uint8_t clock)
{
    // The whole change runs under the scaler mutex: the task's mode handling
    // reads the same record and registers.
    Scaler_LockMutex();
    Scaler_GetADCClock();
    ModeCurrInfo* screen = SyncProc_GetScreenModeCurrInfo(main_source());
    // SyncProc_SetClock is not handed the new value, so the record has to hold it before that
    // call.
    if (screen != nullptr)
        screen->adcClock = clock;
    Scaler_DispSetClockAdjust(SLR_MAIN_DISPLAY, 1);
    // From here to the unlock, several states are held: this bit is off, the measure guard is off,
    // the busy flag is set and the capture bit is set. An early return added in between would have
    // to undo each of them and release the mutex.
    IoReg_ClearBits(kAdcPllControl, kAdcPllBit31);
    drvif_scaler_set_measure_guard(0, 0);
    Scaler_SetSetAdcClockBusy(1);
    const bool sub = Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL) != 0;
    const uint32_t capture = sub ? kCaptureSub : kCaptureMain;
    IoReg_SetBits(capture, kCaptureFreeze);
    // Waits for the vertical sync event after setting the capture bit, so that the clock does not
    // change in the middle of a frame.
    drv_scaler_wait_event(kVgipStatus, kVgipVsync);
    SyncProc_SetClock(0, 1);
    // Gives the new clock time to settle before measurement errors are judged.
    Vl_Sleep(50);
    // The per-mode record gets the clock too; otherwise loading that record into the screen record
    // later would bring the old clock back.
    if (ModeCurrInfo* vga = SyncProc_GetVgaModeCurrInfo(Scaler_DispGetInputInfo(SLR_INPUT_MODE_TABLE_INDEX)))
        vga->adcClock = clock;
    IoReg_Mask32(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL) != 0 ? kMeasureSub : kMeasureMain, ~0xffu, 0x1b);
    uint8_t budget = kMeasureBudget;
    uint32_t status = IoReg_Read32(kMeasureMain);
    // Each pass waits for a vertical sync event, writes the status bits and reads them again. The
    // budget of 10 allows eleven passes; the last one finds it at 0 and wraps it to 255. The line
    // printed below therefore shows ff after a timeout and a when no pass was needed.
    while ((status & kMeasureErrors) != 0) {
        drv_scaler_wait_event(kVgipStatus, kVgipVsync);
        IoReg_Write32(kMeasureMain, 0x3f);
        if (budget-- == 0)
            break;
        status = IoReg_Read32(kMeasureMain);
    }
    IoReg_ClearBits(capture, kCaptureFreeze);
    drvif_scaler_set_measure_guard(0, 1);
    Scaler_SetSetAdcClockBusy(0);
    printf("\n Set ADC Clock On-line measure error timeout count  = %x \n ", budget);
    IoReg_SetBits(kAdcPllControl, kAdcPllBit31);
    Scaler_DispSetClockAdjust(SLR_MAIN_DISPLAY, 0);
    Scaler_UnlockMutex();
}

void Scaler_SetADCPhase(uint8_t phase)
{
    // The ADC takes 0-127: a phase above 127 is taken as 127.
    if (phase > 127)
        phase = 127;
    if (ModeCurrInfo* screen = SyncProc_GetScreenModeCurrInfo(main_source()))
        screen->adcPhase = phase;
    // The upper half is mirrored onto 0-63: 64 becomes 63, 100 becomes 27 and 127 becomes 0. The
    // records keep the unfolded phase.
    ADC_SetPhase(0, phase < 64 ? phase : uint8_t(127 - phase), 1);
    if (ModeCurrInfo* vga =
            SyncProc_GetVgaModeCurrInfo(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX)))
        vga->adcPhase = phase;
}

int Scaler_AutoColor()
{
    printf("Scaler_AutoColor");
    // A start that the full ring dropped is not pending.
    if (!Scaler_PostCommand(_UI2FL_ADC_AUTOCOLOR_START))
        return 0;
    Scaler_SetAutoColorPending(1);
    return 1;
}

// ---------------------------------------------------------------------------
// Zoom

uint8_t Scaler_SetZoomRatio(uint8_t level)
{
    Scaler_LockMutex();
    int result;
    // Both directions get the same percentage, which keeps the picture's proportions: level 3
    // zooms to 130 by 130.
    if (level >= 1 && level <= 5)
        result = modestate_set_zoom(kZoomPresets[level - 1], kZoomPresets[level - 1]);
    else
        result = Scaler_ZoomToCallbackSize();
    Scaler_UnlockMutex();
    return uint8_t(result);
}

// ---------------------------------------------------------------------------
// Picture-quality accessors of the main source

uint8_t Scaler_GetPicModeItem13() { return fwif_color_get_picmode_item13(main_source()); }

uint8_t Scaler_SetPicModeItem13(uint8_t value)
{
    fwif_color_set_picmode_item13(main_source(), value);
    return 1;
}

void Scaler_SetDpllSscLevel(uint8_t source, uint8_t level)
{
    // The level is stored for the given source, but the clock spread is programmed at once,
    // whichever source that is.
    fwif_color_set_dpll_ssc_level(source, level);
    drvif_scaler_set_dclk_spread(level);
}

uint8_t Scaler_GetVipA034Level() { return uint8_t((IoReg_Read32(0xb802a034) >> 1) & 0x3f); }
// The level occupies bits 6:1 and the enable bit 0 of the same register, so each setter masks out
// only its own bits. Levels above 63 lose their upper bits: 64 becomes 0.
void Scaler_SetVipA034Level(uint8_t value) { IoReg_Mask32(0xb802a034, ~0x7eu, uint32_t(value & 0x3f) << 1); }
uint8_t Scaler_GetVipA034Enable() { return uint8_t(IoReg_Read32(0xb802a034) & 1); }
// Only 1 enables; any other value disables.
void Scaler_SetVipA034Enable(uint8_t value) { IoReg_Mask32(0xb802a034, ~1u, value == 1 ? 1 : 0); }

// This and the following accessors look up the main source at each call, so after a source change
// they work on the new source's record.
void Scaler_SetDCC_Sindex(uint8_t value) { fwif_color_set_DCC_Sindex(main_source(), value); }
uint8_t Scaler_GetDCC_Sindex() { return fwif_color_get_DCC_Sindex(main_source()); }
void Scaler_SetDCC_Slow(uint8_t value) { fwif_color_set_DCC_Slow(main_source(), value); }
uint8_t Scaler_GetDCC_Slow() { return fwif_color_get_DCC_Slow(main_source()); }
void Scaler_SetDCC_Shigh(uint8_t value) { fwif_color_set_DCC_Shigh(main_source(), value); }
uint8_t Scaler_GetDCC_Shigh() { return fwif_color_get_DCC_Shigh(main_source()); }
void Scaler_SetDCL_B(uint8_t value) { fwif_color_set_DCL_B(main_source(), value); }
uint8_t Scaler_GetDCL_B() { return fwif_color_get_DCL_B(main_source()); }
void Scaler_SetDCL_W(uint8_t value) { fwif_color_set_DCL_W(main_source(), value); }
uint8_t Scaler_GetDCL_W() { return fwif_color_get_DCL_W(main_source()); }
void Scaler_SetMpegNR(uint8_t level) { fwif_color_set_MpegNR(main_source(), level); }

uint8_t Scaler_GetMpegNR(uint8_t* buffer)
{
    // Held until the return: the reply lies in shared memory, where another command on the channel
    // could overwrite it before it is copied.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    const int ret = SendScalerCmdByRPC(SCALERIOC_GET_MPEG_NR_LEVEL, 0, 0);
    const uint8_t* slot = static_cast<const uint8_t*>(GetRPCShareMemAddr(SCALERIOC_GET_MPEG_NR_LEVEL));
    if (ret != 0 || slot == nullptr) {
        printf("%s:%d,ret=%d,fail \n", "Scaler_GetMpegNR", 10827, ret);
        return 0;
    }
    // A null buffer skips the copy, and the DCC mode is still returned.
    if (buffer != nullptr)
        memcpy(buffer, slot, 4);
    return fwif_color_get_DccMode(main_source());
}

uint8_t Scaler_GetPicModeDccMode()
{
    printf("Scaler_GetPicModeDccMode source %d\n", Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_UI_SOURCE));
    return fwif_color_get_DccMode(main_source());
}

void Scaler_SetSubContrast(uint8_t value)
{
    // Stores the value for the sub display's source first, because the update that follows is not
    // given it. That update passes 1, where the backlight cycle passes 0.
    fwif_color_set_contrast(sub_source(), value);
    fwif_color_update_brightness_contrast(1);
}

void Scaler_SetSubBrightness(uint8_t value)
{
    fwif_color_set_brightness(sub_source(), value);
    fwif_color_update_brightness_contrast(1);
}

// Unlike the accessors above, these take the source from the caller, so a source that is not being
// shown can be read too.
uint8_t Scaler_GetSourceContrast(uint8_t source) { return fwif_color_get_contrast(source); }
uint8_t Scaler_GetSourceBrightness(uint8_t source) { return fwif_color_get_brightness(source); }
