// Start state of the video input front ends: the HDMI receiver has seen no
// signal, so its status word is clear (a DVI signal, video format 0, screen
// mode 0).
#include "inputs/hdmi.h"

uint32_t HDMI_STATUS;

int drvif_IsHDMI() { return (HDMI_STATUS & HDMI_STATUS_HDMI) != 0 ? 1 : 0; }
namespace {
uint32_t g_hdmi_video_format;
int g_hdmi_audio_lock;
}  // namespace

uint32_t drvif_Hdmi_GetVideoFormat() { return g_hdmi_video_format; }
int drvif_Hdmi_IsAudioLock() { return g_hdmi_audio_lock; }
void drvif_Hdmi_set_startstate_video(uint32_t format, int audioLock)
{
    g_hdmi_video_format = format;
    g_hdmi_audio_lock = audioLock;
}
uint32_t drvif_Hdmi_GetScreenMode() { return (HDMI_STATUS & HDMI_STATUS_SCREEN_MODE) >> HDMI_STATUS_SCREEN_MODE_SHIFT; }
uint32_t drvif_Hdmi_GetScreenModeDefault() { return 1; }

// The ADC front end: powering an input sets the ADC's enable bits for it;
// switching it off is left to the front end.
#include "inputs/adc.h"
#include "platform/io_reg.h"

namespace {

constexpr uint32_t kAdcPower = 0xb8020000;
constexpr uint32_t kAdcPowerBits = 0xff;  // bits 7:0
constexpr uint32_t kAdcPowerVga = 0x6f;
constexpr uint32_t kAdcPowerYPbPr = 0xef;

void power(uint8_t on, uint32_t bits)
{
    if (on == 1)
        IoReg_Mask32(kAdcPower, ~kAdcPowerBits, bits);
}

}  // namespace

void ADC_SetPowerVGA(uint8_t on) { power(on, kAdcPowerVga); }
void ADC_SetPowerYPbPr(uint8_t on) { power(on, kAdcPowerYPbPr); }

// The video decoder front end keeps its ATV-scan flag for its own checks,
// which are not built yet; its lock is one read of the first status register:
// no-signal (bit 0) clear with H and V lock (bits 1 and 2).
#include "inputs/vdc.h"

namespace {

uint8_t g_vdc_tv_scan_active;
constexpr uint32_t kVdcStatus1 = 0xb8019008;
constexpr uint32_t kVdcSignalLockMask = 0x7;
constexpr uint32_t kVdcSignalLocked = 0x6;

}  // namespace

uint8_t drvif_vdc_is_locked() { return (IoReg_Read32(kVdcStatus1) & kVdcSignalLockMask) == kVdcSignalLocked ? 1 : 0; }

void VDC_SetTvScanActive(uint8_t flag) { g_vdc_tv_scan_active = flag; }

// The VGA/YPbPr front end's handlers are not built yet: the sync type is
// separate until the handler rotates it, the ADC set-up steps leave the ADC
// as it is, no YPbPr timing has a black-level window, and the steps whose
// register writes are fixed make them.
#include <cstdio>

#include "scaler/timing/syncproc.h"

namespace {

uint8_t g_vga_sync_type = VGA_SYNC_SEPARATE;
constexpr uint32_t kAdcMeasureCtrl = 0xb8020200;
constexpr uint32_t kAdcMeasureCtrlBits = 0xf0000000;  // bits 31:28

}  // namespace

uint8_t VGA_GetSyncType() { return g_vga_sync_type; }
void VGA_SetSyncType(uint8_t type) { g_vga_sync_type = type; }
void SyncProc_InitVGA() {}
void SyncProc_InitYPbPr() {}

void YPbPr_Initial()
{
    SyncProc_SelectSyncInput(0, 0);
    printf("\nYPbPr Initial...");
}

void VGA_ADC_ModeInit() {}
void YPbPr_ADC_ModeInit() {}
void VGA_ModeSetting(uint8_t, const SourceHandler*) {}
void YPbPr_ModeSetting(uint8_t, const SourceHandler*) {}
uint16_t YPbPr_GetABLHStart() { return 0; }
void YPbPr_SetSOYClamp(uint8_t, uint8_t) {}
void ADC_ClearMeasureCtrl() { IoReg_ClearBits(kAdcMeasureCtrl, kAdcMeasureCtrlBits); }
void ADC_SetClampCtrl(uint8_t, uint8_t, uint8_t, uint8_t) {}
void ADC_SetClampEnable(uint8_t, uint8_t) {}
void ADC_SetPhase(uint8_t, uint8_t, uint8_t) {}
// No calibration value has been read: no trim.
int ADC_GetOffsetTrim() { return 0; }

void ADC_SetSOGCompareLevel(uint8_t second, uint8_t level)
{
    if (second == 0)
        IoReg_Mask32(ADC_SOG_LEVEL, ~(0x3fu << ADC_SOG_LEVEL_SHIFT), uint32_t(level & 0x3f) << ADC_SOG_LEVEL_SHIFT);
    else
        IoReg_Mask32(ADC_SOG_LEVEL2, ~0x3fu, level & 0x3fu);
}

// The HDMI receiver's re-measure is not built: the timing stands.
int drvif_Hdmi_OnlineMeasureOK() { return 1; }

// The decoder's AGC mode field.
namespace {

constexpr uint32_t kVdcAgcCtl = 0xb8019044;
constexpr uint32_t kVdcAgcModeLo = 4;
constexpr uint32_t kVdcAgcModeMask = 0x3u << kVdcAgcModeLo;

}  // namespace

void drvif_vdc_set_agc_mode(uint8_t mode)
{
    IoReg_Mask32(kVdcAgcCtl, ~kVdcAgcModeMask, (uint32_t(mode) << kVdcAgcModeLo) & kVdcAgcModeMask);
}

// The colour code's fixed-point helpers.
#include "inputs/color_math.h"

void Color_MatrixMul3x3(const int16_t a[3][3], const int16_t b[3][3], int16_t c[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int32_t sum = int32_t(a[i][0]) * b[0][j] + int32_t(a[i][1]) * b[1][j] + int32_t(a[i][2]) * b[2][j];
            c[i][j] = int16_t(sum >> 14);
        }
}

int32_t Color_Abs16(int32_t value)
{
    const int32_t v = int16_t(uint16_t(value));
    return v < 0 ? -v : v;
}

// The decoder's standards are read from its status register as it stands
// (detected bits 2:0, in use bits 6:4) and it keeps no 3D comb memory; the
// analogue TV runs in its first video mode; the HDMI receiver needs no
// global set-up and keeps no tables yet.
#include "platform/io_reg.h"

uint8_t drvif_vdc_get_mode(uint8_t which)
{
    constexpr uint32_t kVdcModeStatus = 0xb80191c4;
    const uint32_t status = IoReg_Read32(kVdcModeStatus);
    return uint8_t(which != 0 ? status & 0x7u : (status >> 4) & 0x7u);
}
void drvif_vdc_3d_disable() {}
uint8_t fw_tv_getvideomode() { return 0; }
uint8_t fw_tv_get_auto_vd_mode() { return 0; }
void drvif_Hdmi_Init() {}
void drvif_Hdmi_regTable(int, void*, uint32_t, uint32_t) {}
