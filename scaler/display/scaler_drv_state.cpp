// The scaler's driver state: aspect ratio, capture set-up values, the flags
// mirrored to the firmware's scaler driver, the VO information, the ADC
// calibration flags and the region-of-interest query.
#include "scaler/display/scaler_drv_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "inputs/hdmi.h"
#include "inputs/vdc.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"

namespace {

// ---- module values

struct DrvState {
    // Type as last requested. Scaler_GetEffectiveRatioType decides at each call whether this or
    // ratioOverride counts, so setting one never overwrites the other. An override of 0 means
    // none.
    uint32_t ratioType;
    uint32_t ratioOverride;
    ScalerRatioWindow ratioWindow;
    uint8_t ivs2dvsDelay;
    uint8_t appliedIvs2dvsDelay;
    uint8_t ihsDelay;
    uint8_t captureMargin[4];
    uint8_t enable3D;
    uint8_t ycSeparation;
    uint16_t measureVHeight;
    uint16_t zoomGuardOption;
    uint8_t tvScanMode;
    // The record reads {0, 2} until the first Scaler_SetTVScanMode, so word1 starts at 2 although
    // no scan has run.
    ScalerTvScanState tvScanState = {0, 2};
    ScalerVoInfo voInfo;
    // Only the compare in Scaler_UpdateVoInfo reads this here; callers fill it through the
    // reference that Scaler_GetSavedVoInfo hands out.
    ScalerVoInfo savedVoInfo;
    uint8_t voInfoUnchanged;
    uint32_t voInfoVersion;
    uint32_t mvVersion;
    uint8_t voValid;
    // Counts the calls that reported valid as 1; 0 therefore means that none has come yet.
    uint32_t voValidIndex;
    uint8_t preAtvCheckFail;
    uint8_t adcCalib;
};
DrvState g;

// ---- one-byte flag commands

enum FlagCommand { FLAG_3D_ENABLE, FLAG_YC_SEPARATION, FLAG_TV_SCAN_MODE, FLAG_DISPLAY_READY_IRC };
// Rows are indexed by FlagCommand, so they must stay in the order of that enum. Each failure text
// is a printf format and must take exactly one int, the reply code.
struct FlagCommandRow {
    int command;
    const char* failure;
};
const FlagCommandRow kFlagCommands[] = {
    {6, "ret=%d, set b3DEnablable flag to driver fail !!!\n"},
    {8, "ret=%d, set YcSeparationStatus flag to driver fail !!!\n"},
    {12, "ret=%d, set TV_scan_mode flag to driver fail !!!\n"},
    {60, "ret=%d, set Display Ready IRC to ROS fail !!!\n"},
};
// This command works the other way round from the flags: the firmware's answer is read out of the
// slot after the send.
constexpr int kVoInfoCommand = 18;

// Copies the byte into the command's slot and sends it: 1 when the firmware
// took it, 0 after a negative reply.
int send_flag(FlagCommand flag, uint8_t value)
{
    const FlagCommandRow& row = kFlagCommands[flag];
    // The byte has to be in the slot before the send, because the call itself carries only zeros
    // as arguments.
    if (uint8_t* slot = static_cast<uint8_t*>(GetRPCShareMemAddr(row.command)))
        *slot = value;
    const int ret = SendScalerCmdByRPC(row.command, 0, 0);
    if (ret < 0) {
        printf(row.failure, ret);
        return 0;
    }
    return 1;
}

// The ATV-scan start waits this long for the return from 3D to 2D.
constexpr int kFinishWaitSleeps = 21;
// 21 sleeps of 100 ms bound the wait to about 2.1 seconds.
constexpr uint32_t kFinishWaitStepMs = 100;

// ---- ADC calibration flags

constexpr uint8_t kAdcCalibDone = 0x01;
// The low and high masks split the flag byte into two halves that are cleared separately: 0x11
// becomes 0x10 after the low clear and 0x01 after the high one.
constexpr uint8_t kAdcCalibLow = 0x0f;
constexpr uint8_t kYPbPrCompDone = 0x10;
constexpr uint8_t kAdcCalibHigh = 0xf0;

// ---- region of interest

constexpr uint8_t kSrcType6 = 6, kSrcType7 = 7;
constexpr uint8_t kFromInterlaced = 2;
constexpr uint8_t kMode576i = 89;
constexpr uint32_t kLines480 = 480, kLines576 = 576;
// Plain rounding would turn 728 into (728 + 5) / 10 = 73, so rates within the window of 2, 726 to
// 730, are reported as 72 instead.
constexpr uint32_t kVFreq72 = 728;  // 0.1 Hz, rounded down to 72
constexpr uint32_t kVFreq72Window = 2;
// Both bounds are exclusive: 590 to 610 count as 60 Hz. Plain rounding would give 59 for 594 and
// 61 for 605.
constexpr uint32_t kVFreq60Low = 589, kVFreq60High = 611;
constexpr uint32_t kRate60 = 60, kRate72 = 72;

struct RoiModeRow {
    uint8_t mode;
    uint16_t height;
    uint8_t rate;  // 0: none
};
// A mode may appear only once, since the search stops at the first match. A rate of 0 is passed on
// as the result for that mode and is not replaced by the measured rate.
const RoiModeRow kRoiModes[] = {
    {88, 480, 0},   {90, 480, 0},   {89, 576, 0},   {91, 576, 0},   {92, 720, 50},
    {93, 720, 60},  {94, 1080, 50}, {96, 1080, 50}, {103, 1080, 50}, {95, 1080, 60},
    {97, 1080, 60}, {104, 1080, 60}, {98, 1080, 24}, {99, 1080, 24}, {100, 1080, 25},
    {101, 1080, 30}, {102, 1080, 30},
};
// The VGA modes whose capture is one field.
constexpr uint8_t kVgaInterlacedModes[] = {76, 77, 82, 83};

// The mode is compared at its full 32 bits, so a value above 255 matches no row instead of being
// cut down to a listed one. Null sends roi_by_mode to the capture size.
const RoiModeRow* roi_mode(uint32_t mode)
{
    for (const RoiModeRow& r : kRoiModes)
        if (r.mode == mode)
            return &r;
    return nullptr;
}

bool one_of(uint32_t value, std::initializer_list<uint32_t> set)
{
    for (uint32_t v : set)
        if (v == value)
            return true;
    return false;
}

template <size_t N>
bool listed(const uint8_t (&list)[N], uint32_t value)
{
    for (uint8_t v : list)
        if (v == value)
            return true;
    return false;
}

// What the query describes: the display's picture, or the one the 2D-to-3D
// conversion saved from the main path while its second capture path runs.
struct RoiSource {
    // The two paths of roi_source must each set every field, as the record starts uninitialized.
    // vFreq is in 0.1 Hz, and length covers one field when the picture is interlaced.
    uint8_t type, from;
    uint32_t mode, vFreq, width, length;
    bool interlaced;
};

RoiSource roi_source(uint8_t display)
{
    RoiSource s;
    // All three conditions must hold: a 120 Hz panel, the conversion enabled by the user, and no
    // hardware shift mode. The saved values then describe the main path's picture and the display
    // argument plays no part.
    if (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
        scaler_2Dcvt3D_isHwShiftMode() == 0) {
        s.type = scaler_2Dcvt3D_get_vgip1SrcType();
        s.from = scaler_2Dcvt3D_get_vgip1SrcFrom();
        s.mode = uint32_t(scaler_2Dcvt3D_get_vgip1ModeCurr());
        s.vFreq = scaler_2Dcvt3D_get_vgip1FrameRate();
        s.width = scaler_2Dcvt3D_get_vgip1Width();
        s.length = scaler_2Dcvt3D_get_vgip1Length();
        s.interlaced = scaler_2Dcvt3D_get_vgip1Interlace() != 0;
        printf("[2D3D] Scaler_GetRoiInfo mode = %d\n", int(s.mode));
        return s;
    }
    s.type = Scaler_DispGetInputSrcType(display);
    s.from = Scaler_DispGetInputSrcFrom(display);
    s.mode = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_MODE_CURR);
    s.vFreq = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_V_FREQ);
    s.width = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_ORG_IPH_ACT_WID);
    s.length = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_ORG_IPV_ACT_LEN);
    s.interlaced = Scaler_DispGetStatus(display, SLR_DISP_INTERLACE) != 0;
    printf("Scaler_GetRoiInfo mode = %d\n", int(s.mode));
    return s;
}

// Either height is filled, from a mode, or width and length, from the capture; the members that do
// not apply stay 0.
struct Roi {
    uint32_t height, width, length, rate;
    uint8_t interlaced;
};

// The table's height and rate for the mode (when looked up); else the
// capture size and the given rate, the length doubled for an interlaced
// picture.
void roi_by_mode(const RoiSource& s, bool lookUp, uint32_t rate, Roi& roi)
{
    const RoiModeRow* row = lookUp ? roi_mode(s.mode) : nullptr;
    if (row != nullptr) {
        roi.height = row->height;
        roi.rate = row->rate;
    }
    // Callers pass a height of 0, so a non-zero one here means that the table had the mode. Width
    // and length then stay 0 and the rate argument is dropped.
    if (roi.height != 0)
        return;
    roi.rate = rate;
    roi.width = s.width;
    // Two fields make one picture: an interlaced capture of 540 lines gives a length of 1080.
    roi.length = s.interlaced ? s.length * 2 : s.length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Aspect ratio

void Scaler_SetRatioType(uint32_t type) { g.ratioType = type; }
uint32_t Scaler_GetRatioType() { return g.ratioType; }
int Scaler_IsRatioType(uint32_t type) { return type == g.ratioType ? 1 : 0; }
void Scaler_SetRatioTypeOverride(uint32_t type) { g.ratioOverride = type; }

uint32_t Scaler_GetEffectiveRatioType()
{
    // The order of the tests matters. In 3D mode 5 a point-to-point request wins even over a set
    // override; after that an override applies except in modes 0 and 11 to 14. With override 3,
    // mode 2 gives 3, while mode 12 gives the requested type.
    const int mode = Scaler_Get3DMode();
    if (mode == 5 && g.ratioType == SCALER_RATIO_POINT_TO_POINT)
        return g.ratioType;
    if (g.ratioOverride == 0)
        return g.ratioType;
    if (one_of(uint32_t(mode), {0, 11, 12, 13, 14}))
        return g.ratioType;
    return g.ratioOverride;
}

uint32_t Scaler_GetDispRatioType()
{
    // The refined type is resolved after the override has been applied, so an override to it is
    // split into A or B as well. The input is asked only when the panel's high bits are not 1.
    const uint32_t type = Scaler_GetEffectiveRatioType();
    if (type != SCALER_RATIO_REFINED)
        return type;
    return Panel_GetConfigHighBits() == 1 || Scaler_DispGetInputInfo(SLR_INPUT_VO_I_RATIO) != 0
               ? SCALER_RATIO_REFINED_A
               : SCALER_RATIO_REFINED_B;
}

void Scaler_SetRatioWindowOffset(ScalerRatioWindow window) { g.ratioWindow = window; }

ScalerRatioWindow Scaler_GetRatioWindow()
{
    // One zero size replaces both: a window set to 640 x 0 loses its 640 too. The default is
    // stored, so later calls keep returning it even if the panel's values change, until a window
    // with a zero size is set again.
    if (g.ratioWindow.width == 0 || g.ratioWindow.height == 0) {
        g.ratioWindow.width = uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
        g.ratioWindow.height = uint16_t(Panel_GetHeight() - Panel_GetVStartOffset());
    }
    return g.ratioWindow;
}

// ---------------------------------------------------------------------------
// Capture set-up values

uint8_t Scaler_GetIVS2DVSDelay() { return g.ivs2dvsDelay; }
void Scaler_SetIVS2DVSDelay(uint8_t delay) { g.ivs2dvsDelay = delay; }
uint8_t Scaler_GetAppliedIVS2DVSDelay() { return g.appliedIvs2dvsDelay; }
void Scaler_SetAppliedIVS2DVSDelay(uint8_t delay) { g.appliedIvs2dvsDelay = delay; }
uint8_t Scaler_GetIHSDelay() { return g.ihsDelay; }
void Scaler_SetIHSDelay(uint8_t delay) { g.ihsDelay = delay; }

uint8_t Scaler_GetCaptureMargin(uint32_t index) { return index < 4 ? g.captureMargin[index] : 0; }

void Scaler_SetCaptureMargin(uint32_t index, uint8_t value)
{
    if (index < 4)
        g.captureMargin[index] = value;
}

void Scaler_SetMeasureVHeight(uint16_t height) { g.measureVHeight = height; }
uint16_t Scaler_GetMeasureVHeight() { return g.measureVHeight; }
void Scaler_SetZoomGuardOption(uint8_t option) { g.zoomGuardOption = option; }
uint8_t Scaler_GetZoomGuardOption() { return uint8_t(g.zoomGuardOption); }

// ---------------------------------------------------------------------------
// Flags mirrored to the firmware

int Scaler_Set3DEnable(uint8_t flag)
{
    g.enable3D = flag;
    return send_flag(FLAG_3D_ENABLE, flag);
}
uint8_t Scaler_Get3DEnable() { return g.enable3D; }

int Scaler_SetYcSeparationStatus(uint8_t flag)
{
    g.ycSeparation = flag;
    return send_flag(FLAG_YC_SEPARATION, flag);
}
uint8_t Scaler_GetYcSeparationStatus() { return g.ycSeparation; }

int Scaler_SetTVScanMode(const ScalerTvScanState& state)
{
    g.tvScanState = state;
    // The firmware gets only this byte; the full record stays here for the two state getters.
    g.tvScanMode = state.state == SCALER_TV_SCANNING ? 1 : 0;
    return send_flag(FLAG_TV_SCAN_MODE, g.tvScanMode);
}
uint8_t Scaler_GetTVScanMode() { return g.tvScanMode; }
uint32_t Scaler_GetTVScanState() { return g.tvScanState.state; }
uint32_t Scaler_GetTVScanState2() { return g.tvScanState.word1; }

int Scaler_SetATVScanFlag(uint8_t on)
{
    // Both scan flags are set before the command goes out, so they keep the new value even when
    // the firmware's negative reply makes this return 0 without waiting.
    drvif_vdc_set_scan_flag(on);
    Scaler_SetATVScanState(on);
    if (send_flag(FLAG_TV_SCAN_MODE, on) == 0)
        return 0;
    // Any value other than 1 counts as the end of the scan and needs no wait.
    if (on != 1) {
        printf("ATV auto scan End\n");
        return 1;
    }
    printf("ATV auto scan start\n");
    int count = 0;
    // The flag is tested before each sleep, so a finished return costs no delay. The count is
    // printed in hex: a full wait of 21 shows as 15.
    while (Scaler_Get3D2DFinishFlag() == 0 && count < kFinishWaitSleeps) {
        Vl_Sleep(kFinishWaitStepMs);
        ++count;
    }
    // The flag is raised after a timeout too, and the result is 1 either way; only the printed
    // count hints at how the wait ended.
    Scaler_Set3D2DFinishFlag(1);
    printf("3D->2D finish count=%x\n", count);
    return 1;
}

int Scaler_SetDisplayReadyIRC() { return send_flag(FLAG_DISPLAY_READY_IRC, 0); }

void Scaler_SetPreATVCheckFailFlag(uint8_t flag) { g.preAtvCheckFail = flag; }
uint8_t Scaler_GetPreATVCheckFailFlag() { return g.preAtvCheckFail; }

// ---------------------------------------------------------------------------
// VO information

uint8_t Scaler_UpdateVoInfo()
{
    // The query must go out before the slot is read, since the slot carries the reply.
    const int ret = SendScalerCmdByRPC(kVoInfoCommand, 0, 0);
    const uint8_t* slot = static_cast<const uint8_t*>(GetRPCShareMemAddr(kVoInfoCommand));
    if (ret < 0 || slot == nullptr) {
        // What the slot holds after a failed query is not this picture's:
        // the information read last stays.
        printf("ret=%d, get SCALERIOC_GETVOINFOl from driver fail !!!\n", ret);
        // A failed query counts as changed, so a caller cannot tell it from new information by the
        // return value of 0.
        g.voInfoUnchanged = 0;
        return 0;
    }
    uint32_t words[sizeof(ScalerVoInfo) / 4];
    memcpy(words, slot, sizeof words);
    // The firmware's words have the opposite byte order: 0x12345678 arrives as 0x78563412. The
    // swap treats the whole record as 32-bit words, so a narrower field in ScalerVoInfo would end
    // up in the wrong place.
    for (uint32_t& w : words)
        w = SwapEndian32(w);
    memcpy(&g.voInfo, words, sizeof words);
    // Only the first SCALER_VO_INFO_COMPARED bytes decide; a difference behind them still reports
    // unchanged, though voInfo has taken the new values.
    g.voInfoUnchanged = memcmp(&g.voInfo, &g.savedVoInfo, SCALER_VO_INFO_COMPARED) == 0 ? 1 : 0;
    return g.voInfoUnchanged;
}

ScalerVoInfo& Scaler_GetVoInfo() { return g.voInfo; }
ScalerVoInfo& Scaler_GetSavedVoInfo() { return g.savedVoInfo; }
uint8_t Scaler_VOFrom() { return uint8_t(g.voInfo.source); }
// Lasts only until the next successful Scaler_UpdateVoInfo, which overwrites the whole record.
void Scaler_SetVOFromLocal() { g.voInfo.source = 1; }
uint8_t Scaler_GetVoSrcFlag() { return uint8_t(g.voInfo.srcFlag); }
void Scaler_SetVoInfoUnchanged(uint8_t flag) { g.voInfoUnchanged = flag; }
uint8_t Scaler_GetVoInfoUnchanged() { return g.voInfoUnchanged; }
void Scaler_SetVoInfoVersion(uint32_t version) { g.voInfoVersion = version; }
uint32_t Scaler_GetVoInfoVersion() { return g.voInfoVersion; }
void Scaler_SetMvVersion(uint32_t version) { g.mvVersion = version; }
uint32_t Scaler_GetMvVersion() { return g.mvVersion; }

int Scaler_GetVoCheckOption() { return 1; }
int Scaler_GetVoNewVersion() { return 0; }
int Scaler_VoCheckIndex() { return 1; }
int Scaler_VoCheckSupported(uint32_t) { return 1; }
int Scaler_GetVoInfoValid() { return 1; }
// Both checks return 1 whatever the version, so this yields 1 for each stored version.
int Scaler_VoCheckAll() { return Scaler_VoCheckIndex() & Scaler_VoCheckSupported(g.voInfoVersion); }

void Scaler_SetVoValid(uint8_t valid)
{
    g.voValid = valid;
    // Each call with 1 advances the index, even if the state was valid already. On overflow it
    // goes from 0xffffffff to 1, which keeps 0 for "never valid".
    if (valid == 1 && ++g.voValidIndex == 0)
        g.voValidIndex = 1;
    printf("[SLR][%d]Valid/Idx[%d/%d]\n", int(g.voInfo.source), valid, int(g.voValidIndex));
}
uint8_t Scaler_GetVoValid() { return g.voValid; }

// ---------------------------------------------------------------------------
// ADC calibration flags

int Scaler_GetAdcCalibDone() { return g.adcCalib & kAdcCalibDone; }
uint8_t Scaler_SetAdcCalibDone() { return g.adcCalib |= kAdcCalibDone; }
uint8_t Scaler_ClearAdcCalibLow() { return g.adcCalib &= uint8_t(~kAdcCalibLow); }
// Bit 4 is reduced to 0 or 1 here; the bit 0 query needs no such step, as its mask already gives 0
// or 1.
int Scaler_GetYPbPrCompDone() { return (g.adcCalib & kYPbPrCompDone) != 0 ? 1 : 0; }
uint8_t Scaler_SetYPbPrCompDone() { return g.adcCalib |= kYPbPrCompDone; }
uint8_t Scaler_ClearAdcCalibHigh() { return g.adcCalib &= uint8_t(~kAdcCalibHigh); }

// ---------------------------------------------------------------------------
// Queries

int Scaler_IsDviInput() { return drvif_IsHDMI() != 1 ? 1 : 0; }

int Scaler_GetRoiInfo(uint8_t display, uint32_t* height, uint32_t* width, uint32_t* length, uint8_t* interlaced,
                      uint32_t* rate)
{
    const uint32_t state = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_STATE);
    if (state < 2) {
        printf("Scaler_GetRoiInfo %d\n", int(state));
        return 0;
    }
    const RoiSource s = roi_source(display);
    // The subtraction is done on signed values, so a rate below 728 gives a small negative
    // difference instead of a huge unsigned one. Example: 726 gives 72, 725 gives 73 and 500 gives
    // 50.
    const uint32_t rounded = uint32_t(abs(int32_t(s.vFreq) - int32_t(kVFreq72))) <= kVFreq72Window
                                 ? kRate72
                                 : (s.vFreq + 5) / 10;
    // Starting from zeros settles the unhandled cases: an input type without a branch below
    // reports all zeros and the call still returns 1.
    Roi roi = {};
    if (one_of(s.type, {_SRC_TV, _SRC_AV, _SRC_SV, kSrcType6, kSrcType7})) {
        // These inputs report just the flag and a height of 576 for mode 89 or 480 for others;
        // rate, width and length stay 0. From any other origin the whole result stays zero.
        if (s.from == kFromInterlaced) {
            roi.interlaced = 1;
            roi.height = s.mode == kMode576i ? kLines576 : kLines480;
        }
    } else if (s.type == _SRC_VO || s.type == _SRC_HDMI) {
        const bool hdmi = drvif_IsHDMI() != 0;
        if (!hdmi) {
            printf("Scaler_GetRoiInfo IsHDMI = 0, current DVI mode\n");
        } else {
            printf("Scaler_GetRoiInfo IsHDMI = 1\n");
            roi.interlaced = s.interlaced ? 1 : 0;
        }
        const bool near60 = s.vFreq > kVFreq60Low && s.vFreq < kVFreq60High;
        // The mode table is consulted only for an HDMI signal. A DVI signal is described by its
        // capture size and the measured rate, snapped to 60 when near it.
        roi_by_mode(s, hdmi, near60 ? kRate60 : rounded, roi);
    } else if (s.type == _SRC_VGA) {
        roi.rate = rounded;
        roi.width = s.width;
        // Only the length reflects the two fields here, 240 captured lines becoming 480; the
        // interlaced output stays 0 for VGA.
        roi.length = listed(kVgaInterlacedModes, s.mode) ? s.length * 2 : s.length;
    } else if (s.type == _SRC_YPBPR) {
        roi.interlaced = s.interlaced ? 1 : 0;
        roi_by_mode(s, true, rounded, roi);
    }
    printf("Scaler_GetRoiInfo hz = %d\n", int(roi.rate));
    if (height != nullptr)
        *height = roi.height;
    if (width != nullptr)
        *width = roi.width;
    if (length != nullptr)
        *length = roi.length;
    if (interlaced != nullptr)
        *interlaced = roi.interlaced;
    if (rate != nullptr)
        *rate = roi.rate;
    return 1;
}
