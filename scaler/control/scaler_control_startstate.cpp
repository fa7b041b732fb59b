// Start state of the scaler control: no video-output display is set up, so
// the firmware's notifications change nothing.
#include <cstdio>

#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_callback.h"

void* Scaler_RPCCallback(VIDEO_RPC_SCALER_CALLBACK*, const XDR_RPC_STRUCT*, HRESULT* result) { return result; }

// No mode runs yet: ratio, zoom and magic picture are kept for when one does.
namespace {

int g_aspect_ratio;
int g_zoom_level;
int g_magic_picture;
SCALER_APP_CALLBACK g_callbacks[4][9];

}  // namespace

void Scaler_SetAspectRatio(int ratio) { g_aspect_ratio = ratio; }
void Scaler_SetZoomRatio(int level) { g_zoom_level = level; }
void Scaler_SetMagicPicture(int mode) { g_magic_picture = mode; }

SCALER_APP_CALLBACK Scaler_RegCallback(int group, int index, SCALER_APP_CALLBACK function)
{
    if (group >= 0 && group < 4 && index >= 0 && index < 9)
        g_callbacks[group][index] = function;
    return function;
}

// Mode state machine: no source handler runs yet, so a command changes
// nothing; the commands handed over are kept in order for inspection.
#include <atomic>

#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_api.h"

namespace {

constexpr int kSeenMax = 64;
std::atomic<int> g_seen_count;
std::atomic<int> g_seen[kSeenMax];

}  // namespace

void modestate_process_msg(int command)
{
    const int at = g_seen_count.fetch_add(1);
    if (at < kSeenMax)
        g_seen[at] = command;
}

int modestate_startstate_messages(int* out, int max)
{
    const int count = g_seen_count.load() < kSeenMax ? g_seen_count.load() : kSeenMax;
    for (int i = 0; i < count && i < max; ++i)
        out[i] = g_seen[i];
    return count;
}

int modestate_get_send_disp_count() { return 0; }
void modestate_register_table(int, void*) {}
void modestate_set_hflip() {}

// No zoom is carried out; the last ratios asked for are kept for inspection.
namespace {

std::atomic<int> g_zoom_calls;
std::atomic<float> g_zoom_h, g_zoom_v;

}  // namespace

void modestate_set_zoom(float hRatio, float vRatio)
{
    g_zoom_h = hRatio;
    g_zoom_v = vRatio;
    ++g_zoom_calls;
}

int modestate_startstate_zoom(float* hRatio, float* vRatio)
{
    *hRatio = g_zoom_h;
    *vRatio = g_zoom_v;
    return g_zoom_calls;
}

// VO failure: the VO handler that waits on a failed VO read is not built, so
// the mark is counted only.

namespace {

std::atomic<int> g_vo_info_fail_marks;

}  // namespace

void Scaler_SetVoInfoFail() { ++g_vo_info_fail_marks; }
int Scaler_startstate_vo_info_fail_marks() { return g_vo_info_fail_marks; }

// No auto colour has run: not busy, both results as at load.
#include "scaler/control/modestate/modestate_global.h"

int modestate_get_autocolor_busy() { return 0; }
int modestate_get_autocolor_result_vga() { return 0; }
int modestate_get_autocolor_result_ypbpr() { return 0; }

// Table registry receivers of the mode state machine's TV handler: no
// handler is built yet, so its tables are taken and kept nowhere.
#include <cstring>

#include "scaler/control/scaler_api.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/timing/mode_table.h"

void tv_regTable(int, void*) {}

void Scaler_LoadUserModePosition(uint8_t row)
{
    const ModeCurrInfo* vga = SyncProc_GetVgaModeCurrInfo(row);
    ModeCurrInfo* screen = SyncProc_GetScreenModeCurrInfo(Scaler_DispGetInputInfo(SLR_INPUT_UI_SOURCE));
    if (vga != nullptr && screen != nullptr)
        std::memcpy(screen, vga, sizeof *screen);
}

// Picture API and command wrappers: no DI preset or 3D record is kept for the
// firmware yet, so the auto-MA flag goes nowhere.
#include "scaler/control/scaler_rpc.h"

void Scaler_SetEnterAutoMA(uint8_t) {}

// No source switching or mode-state 2D-to-3D handling is built yet: the calls are kept as they came, the change state is stored, a main
// source change selects the row, a release clears the open flag, and the
// depth and strength are stored only.
#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/control/scaler_control_startstate.h"
#include "scaler/control/scaler_registry.h"

namespace {

ScalerControlStartCalls g_start_calls;
int g_2dcvt3d_change_state;

}  // namespace

ScalerControlStartCalls& Scaler_StartStateCalls() { return g_start_calls; }

int Scaler_ChangeMainSource(uint8_t index, void* mode, uint32_t ratioType)
{
    ++g_start_calls.changeMainSourceCalls;
    g_start_calls.changeMainSourceIndex = index;
    g_start_calls.changeMainSourceRatio = ratioType;
    g_start_calls.changeMainSourceMode = mode != nullptr;
    Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, index);
    return 1;
}

int modestate_get_2Dcvt3D_state() { return g_2dcvt3d_change_state; }

void modestate_set_2Dcvt3D_changeState(int state)
{
    if (state < 0 || state > 2) {
        printf("[2D3D] wrong change state %d\n", state);
        state = 0;
    }
    g_2dcvt3d_change_state = state;
}

void modestate_backup_2Dcvt3D_timing(int save, int state)
{
    ++g_start_calls.backupCalls;
    g_start_calls.backupSave = save;
    g_start_calls.backupState = state;
}

void modestate_release_2Dcvt3D_src()
{
    ++g_start_calls.releaseCalls;
    scaler_2Dcvt3D_set_vgip2SrcOpen(0);
}

void Scaler_Set2DCvt3D_Depth(int depth)
{
    Scaler_Set2DCvt3D_DepthValue(depth < -15 ? -15 : depth > 15 ? 15 : depth);
}

void Scaler_Set2DCvt3D_Strength(uint32_t strength) { Scaler_Set2DCvt3D_StrengthValue(strength); }

// Force free run: the flag of the registry, unless the 2D-to-3D path of a TV
// source runs or the main display is frame-synced.
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"

int Scaler_IsForceFreeRun()
{
    return Scaler_GetForceFreeRunFlag() != 0 && scaler_2Dcvt3D_isTvVgip2Active() == 0 &&
                   Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) != 1
               ? 1
               : 0;
}

// Mode state machine: no display V sync runs doubled.
#include "scaler/control/modestate/modestate_decide.h"

int modestate_decide_doubleDVS() { return 0; }
// No 2D-to-3D DI memory is sized by the panel width.
uint8_t modestate_get_mem_by_panel_width() { return 0; }

#include "scaler/control/scaler_registry.h"

// Task control: stopping and running the task only sets and clears its stop
// flag; the main memory control of the still-picture exit has no memory
// path to switch yet, so the calls are counted for inspection.
namespace {

std::atomic<int> g_main_memory_ctrl_calls;

}  // namespace

void Scaler_Stop() { Scaler_StoreTaskStopped(1); }
void Scaler_Run() { Scaler_StoreTaskStopped(0); }
void Scaler_MainMemoryCtrl(uint8_t) { ++g_main_memory_ctrl_calls; }
int Scaler_startstate_main_memory_ctrl_calls() { return g_main_memory_ctrl_calls; }

// Position ranges of the main display's source: the registry's range minus
// its trim for the kinds that have one.
namespace {

constexpr uint8_t kSrcTypeDvi = 9;

struct PositionRange {
    uint8_t type;
    int (*hRange)();
    int (*hTrim)();
    int (*vRange)();
    int (*vTrim)();
};
const PositionRange kPositionRanges[] = {
    {_SRC_TV, Scaler_GetTVHPositionRange, Scaler_GetTVHPositionTrim, Scaler_GetTVVPositionRange,
     Scaler_GetTVVPositionTrim},
    {_SRC_AV, Scaler_GetAVHPositionRange, Scaler_GetAVHPositionTrim, Scaler_GetAVVPositionRange,
     Scaler_GetAVVPositionTrim},
    {_SRC_SV, Scaler_GetSVHPositionRange, Scaler_GetSVHPositionTrim, Scaler_GetSVVPositionRange,
     Scaler_GetSVVPositionTrim},
    {_SRC_HDMI, Scaler_GetHdmiHPositionRange, Scaler_GetHdmiHPositionTrim, Scaler_GetHdmiVPositionRange,
     Scaler_GetHdmiVPositionTrim},
    {kSrcTypeDvi, Scaler_GetHdmiHPositionRange, Scaler_GetHdmiHPositionTrim, Scaler_GetHdmiVPositionRange,
     Scaler_GetHdmiVPositionTrim},
    {_SRC_YPBPR, Scaler_GetYPbPrHPositionRange, Scaler_GetYPbPrHPositionTrim, Scaler_GetYPbPrVPositionRange,
     Scaler_GetYPbPrVPositionTrim},
};

const PositionRange* main_position_range()
{
    const uint8_t type = Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY);
    for (const PositionRange& r : kPositionRanges)
        if (r.type == type)
            return &r;
    return nullptr;
}

}  // namespace

uint8_t Scaler_GetHPositionRange()
{
    const PositionRange* r = main_position_range();
    return r != nullptr ? uint8_t(r->hRange() - r->hTrim()) : 0;
}

uint8_t Scaler_GetVPositionRange()
{
    const PositionRange* r = main_position_range();
    return r != nullptr ? uint8_t(r->vRange() - r->vTrim()) : 0;
}

int Scaler_IsPositionAdjustable() { return Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_VO ? 0 : 1; }

// Memory extra buffer: the option, off in the 3D modes of a 3D panel and for
// the ratio-window type; usable while the current display runs free and the
// main source is not a DVI signal.
#include "inputs/hdmi.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/display/scaler_ratio.h"

int Scaler_IsMemExtraBufferOn()
{
    const int mode = Scaler_Get3DMode();
    if (Panel_Get3DSupport() == 1 && ((mode >= 1 && mode <= 5) || (mode >= 11 && mode <= 14)))
        return 0;
    if (Scaler_GetEffectiveRatioType() == 14)
        return 0;
    return Scaler_GetMemExtraBufferOption();
}

int Scaler_IsExtraBufferUsable()
{
    if (Scaler_IsMemExtraBufferOn() == 0)
        return 0;
    if (Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0) {
        printf("frame sync mode....");
        return 0;
    }
    if (Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_HDMI && drvif_IsHDMI() == 0)
        return 0;
    return 1;
}

// The main display's active area, as the display timing registers hold it.
#include "platform/io_reg.h"

namespace {

constexpr UINT32 kActiveH = 0xb8028120;  // start bits 27:16, end bits 11:0
constexpr UINT32 kActiveV = 0xb8028124;  // start bits 26:16, end bits 10:0

}  // namespace

uint32_t Scaler_GetActiveHStart() { return (IoReg_Read32(kActiveH) >> 16) & 0xfff; }
uint32_t Scaler_GetActiveHEnd() { return IoReg_Read32(kActiveH) & 0xfff; }
uint32_t Scaler_GetActiveVStart() { return (IoReg_Read32(kActiveV) >> 16) & 0x7ff; }
uint32_t Scaler_GetActiveVEnd() { return IoReg_Read32(kActiveV) & 0x7ff; }

// Frame-sync tuning values of the main display's mode, the spread level of
// the picture-quality record and the OSD-on-top switch (kept until the OSD
// manager takes it).
#include "platform/panel/panel_parameter.h"
#include "scaler/pq/scaler_color.h"

namespace {

constexpr uint16_t kMode1080Low = 94, kMode1080High = 97, kMode1080p = 95;
uint8_t g_osd_on_top;

// Mode id of a YPbPr or HDMI source on display 0 of a 1920 x 1080 panel, else
// 0.
uint32_t full_hd_mode()
{
    if (Panel_GetWidth() < 1920 || Panel_GetHeight() < 1080)
        return 0;
    const uint8_t type = Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY);
    if (type != _SRC_YPBPR && type != _SRC_HDMI)
        return 0;
    return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR);
}

}  // namespace

int Scaler_GetSyncLastLineDclkOffset() { return full_hd_mode() == kMode1080p ? 4 : 7; }

int Scaler_GetSyncLastLineDpllParam()
{
    const uint32_t mode = full_hd_mode();
    if (mode < kMode1080Low || mode > kMode1080High)
        return 47;
    return mode <= kMode1080p ? 32 : 31;
}

uint8_t Scaler_GetDpllSscLevel(uint8_t source) { return fwif_color_get_dpll_ssc_level(source); }

void Scaler_SetOsdOnTop(uint8_t on) { g_osd_on_top = on; }

// The TV handler row is not built: its mode index follows the line family of
// the TV video mode (the 525-line modes NTSC, PAL-M, NTSC443 and PAL60 take
// entry 88), its counters start cleared, and it is not initialised until a
// test says so.
#include "inputs/vdc.h"
#include "scaler/control/scaler_tv.h"

uint8_t tv_noise_cache;
namespace {
uint8_t g_ctv_init;
uint32_t g_ctv_color_std_changes;
}  // namespace

uint8_t CTVGetInitFlag() { return g_ctv_init; }
void CTVIncChangeColorStdCount() { ++g_ctv_color_std_changes; }
void CTV_startstate_set_init(uint8_t on) { g_ctv_init = on; }
uint32_t CTV_startstate_color_std_changes() { return g_ctv_color_std_changes; }

uint8_t CTVGetModeIndex()
{
    const uint8_t mode = fw_tv_getvideomode();
    return mode == 16 || mode == 17 || mode == 20 || mode == 21 ? 88 : 89;
}

// Picture API: only the operations the picture-quality code calls, each the
// store and the one step it drives.
#include "scaler/control/scaler_picture_api.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/color_nr.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/pq/color_sharpness.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/scaler_color_nr.h"

namespace {

uint8_t main_source() { return uint8_t(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_UI_SOURCE)); }
uint8_t current_channel() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL)); }

}  // namespace

void Scaler_SetPeakingRow(uint8_t value)
{
    fwif_color_set_peaking_row(main_source(), value);
    drvif_color_set_peaking(0, fwif_color_get_sharpness(main_source()));
    drvif_color_set_sharpness_part2(0, fwif_color_get_sharpness(main_source()));
    drvif_color_set_sharpness_part3(0, fwif_color_get_sharpness(main_source()));
}

void Scaler_SetDnoiseRow(uint8_t value)
{
    fwif_color_set_dnoise_row(main_source(), value);
    drvif_color_set_peaking(0, fwif_color_get_sharpness(main_source()));
}

void Scaler_SetSharpnessMode(uint8_t value)
{
    fwif_color_set_sharpness_mode(main_source(), value);
    drvif_color_set_sharpness_mode(0, value);
}

void Scaler_SetSharpnessThreshold(uint8_t value)
{
    fwif_color_set_sharpness_threshold(main_source(), value);
    drvif_color_set_sharpness_threshold(0, value);
}

void Scaler_SetICMTable(uint8_t value)
{
    fwif_color_set_icm_table(main_source(), value);
    drvif_color_load_ICM_table(0, value);
}

void Scaler_SetSGammaHigh(uint8_t value)
{
    const uint8_t s = main_source();
    fwif_color_set_sgamma_high(s, value);
    const uint8_t mode = fwif_color_get_gamma(s), index = fwif_color_get_sgamma_index(s),
                  low = fwif_color_get_sgamma_low(s);
    printf("1.SetShigh==%d==%d==%d==%d=================\n", mode, index, low, value);
    const uint8_t channel = current_channel();
    if (channel <= 1)
        drvif_color_set_sgamma(channel, mode, index, low, value);
}

void Scaler_SetMpegNR_H(uint8_t value)
{
    fwif_color_set_MpegNR_H(main_source(), value);
    drvif_color_mpegnr_set_h(current_channel(), value);
}

void Scaler_SetMpegNR_V(uint8_t value)
{
    fwif_color_set_MpegNR_V(main_source(), value);
    drvif_color_mpegnr_set_v(current_channel(), value);
}

void Scaler_SetNew_RTNR_mixcal_weight(uint8_t weight)
{
    fwif_color_set_New_RTNR_mixcal_weight(main_source(), weight);
    drvif_color_newrtnr_set_mixweight(weight);
}

void Scaler_SetNew_RTNR_style(uint8_t style)
{
    fwif_color_set_New_RTNR_style(main_source(), style);
    fwif_color_set_RTNR_style_adjust(main_source(), style);
}

void Scaler_SetDNRTable(uint8_t value)
{
    printf("Scaler_SetDNRTable=%d\n", value);
    fwif_color_set_DNR_table_select(main_source(), value);
}
