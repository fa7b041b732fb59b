// Analogue TV and AV video modes: the TV channel {video mode, frequency}
// applied to the IF demodulator and the decoder, the AV/SV forced mode, the
// decoder detection and signal check of the AV/SV and TV rows, the region,
// colour-standard detection of a watched channel and the channel scan.
#pragma once

#include <cstdint>

#include "inputs/vdc.h"

struct IFD_CHANNEL_PARAM;

// TV_VIDEO_MODE codes; the low three bits of 16-23, 39 and 55 are the
// decoder's standard code.
enum TV_VIDEO_MODE : uint8_t {
    ZNTSC = 16, ZPAL_M = 17, ZNTSC_50 = 18, ZPAL_N = 19, ZNTSC_443 = 20, ZPAL_60 = 21, ZPAL_I = 22,
    ZSECAM = 23, ZAUTO = 24,
    // Intermediate results of the scan steps.
    ZMODE_STD_ERROR = 25, ZMODE_NO_CARRIER = 26, ZMODE_NO_HV_LOCK = 27, ZMODE_OUT_OF_RANGE = 28,
    ZMODE_525_STD = 29,
    ZSECAM_L = 39, ZSECAM_LA = 55,
    ZMODE_NONE = 255,
};

enum TV_REGION : uint8_t { TV_REGION_ALL = 0, TV_REGION_CHINA = 1, TV_REGION_EUROPE = 2, TV_REGION_USA = 3 };

// ---- TV mode state ----
uint32_t fw_tv_getfreq();
uint32_t fwif_tv_GetPlayIndex();
void fwif_tv_IncPlayIndex();
void fw_tv_SetFreq(uint32_t frequency);
void fw_tv_SetRegion(uint32_t region, uint8_t valid);
// The region when it was set valid; otherwise clears it and answers 0.
uint8_t fw_tv_GetRegion();
uint32_t fw_tv_GetScanFreq();
// The TV mode control's one channel request record, which the TV row
// re-tunes with after a colour-standard decision.
IFD_CHANNEL_PARAM* fw_tv_channel_param();

// ---- setters of the application ----
void fw_tv_setvideomode(uint8_t mode, uint32_t frequency);
void fw_tv_setVideoAndBackupMode(uint8_t mode, uint32_t frequency, uint8_t backup);
void fw_tv_setvideomode_at_changecolorsystem(uint8_t mode);
// Applies the stored mode and frequency (nothing while the frequency is 0).
void fw_tv_GetAndSetVideoMode();

// ---- conversions and helpers ----
// Decoder standard 0-7 -> 16-23, 128 -> 24, others 0.
uint8_t fw_tv_StdToVideoMode(uint8_t code);
// Decoder standard of the detected mode.
uint8_t fw_tv_GetDetectedVdcStd();
void fw_tv_SetFieldModeByModeIndex();
uint8_t fw_tv_IsVdcLocked(uint8_t flag);
uint8_t fw_tv_2Dcvt3D_CheckMode(uint8_t mode);
void fw_tv_SetPanelBackground();
void fw_tv_RestartDetect();
void RestartScaler(uint8_t mode);

// ---- AV/SV ----
void fw_av_SetMode(uint8_t mode);
uint8_t fw_av_GetMode();
void fw_av_ApplySetMode(uint8_t check);
// The AV/SV and TV rows' DetectMode: 252 or 255.
uint8_t VDC_Detect();
// The AV/SV row's CheckMode: 1 while the signal is good.
uint8_t VDC_CheckSignal(uint8_t sourceType);
// The decoder H state steering of the AV/SV and TV checks: five net good
// H/V-lock reads (tv_goodsignal_count) move it from 5 to 21, two failed
// reads in a row at 21 back to 5.
void fw_tv_steer_hstate();

// ---- colour-standard detection of a watched channel ----
// 0 keep, 255 none found, else the decided mode.
uint8_t fw_tv_getcolorstandard();
uint8_t fw_tv_getcolorstandard_ALL();
uint8_t fw_tv_getcolorstandard_CHINA();
uint8_t fw_tv_getcolorstandard_EUROPE();
uint8_t fw_tv_getcolorstandard_USA();
uint8_t fw_tv_check_secam_l(uint32_t frequency);
uint8_t fw_tv_check_secam_la(uint32_t frequency);

// ---- channel scan, one frequency per call ----
// The mode of the channel found at the frequency, or 0.
uint8_t fwif_tv_autoscan(uint32_t frequency);
uint8_t fwif_tv_autoscanmodedetect_ALL(uint32_t frequency);
uint8_t fwif_tv_autoscanmodedetect_CHINA(uint32_t frequency);
uint8_t fwif_tv_autoscanmodedetect_EUROPE(uint32_t frequency);
uint8_t fwif_tv_autoscanmodedetect_USA(uint32_t frequency);
uint8_t fwif_tv_autoscan_PAL(uint32_t frequency);
uint8_t fwif_tv_autoscan_PAL_funtion_EUROPE(uint32_t frequency);
uint8_t fwif_tv_autoscan_PAL_funtion_USA(uint32_t frequency);
uint8_t fwif_tv_autoscan_PAL_funtion_ALL(uint32_t frequency);
uint8_t fwif_tv_autoscan_PAL_funtion_CHINA(uint32_t frequency);
uint8_t fwif_tv_autoscan_NTSC(uint32_t frequency);
uint8_t fwif_tv_autoscan_secam_l(uint32_t frequency);
uint8_t fwif_tv_autoscan_secam_la(uint32_t frequency);
// 1 after ten consecutive new-V-lock polls within times x 30 polls, else
// the last poll.
uint8_t fwif_tv_autoscan_check_new_vlock(uint8_t times);
void fwif_tv_autoscan_print_status();
