// Start state of the scaler control: no video-output display is set up, so
// the firmware's notifications change nothing.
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

// No scaler task has brought a display up: none is ready. The scaler mutex
// is there. The scaler timers run on one timer-service group once
// Scaler_TimerInit has obtained it, keyed by timer id and each due once;
// every armed timer is also kept as its period and routine until it is
// cancelled or re-armed, so that it can be read back without a group.
#include <atomic>
#include <mutex>

#include "scaler/control/scaler_task.h"

int Scaler_GetDisplayReady() { return 0; }

namespace {

pthread_mutex_t g_scaler_mutex = PTHREAD_MUTEX_INITIALIZER;

constexpr int kNoTimerGroup = 5;
std::atomic<int> g_scaler_timer_group{kNoTimerGroup};  // read by the timer callbacks' thread

constexpr int kScalerTimers = SCALER_TIMER_LAST + 1;
struct ArmedTimer {
    bool armed;
    UINT32 ms;
    VL_TIMER_CALLBACK routine;
};
std::mutex g_timers_lock;  // the routines re-arm from the timer thread
ArmedTimer g_timers[kScalerTimers];

bool valid_timer(int id) { return id > 0 && id < kScalerTimers; }

void keep_armed(int id, const ArmedTimer& t)
{
    std::lock_guard<std::mutex> hold(g_timers_lock);
    g_timers[id] = t;
}

}  // namespace

void Scaler_LockMutex() { pthread_mutex_lock(&g_scaler_mutex); }
void Scaler_UnlockMutex() { pthread_mutex_unlock(&g_scaler_mutex); }
pthread_mutex_t* Scaler_GetMutex() { return &g_scaler_mutex; }

void Scaler_TimerInit()
{
    if (g_scaler_timer_group != kNoTimerGroup)
        return;
    int group = -1;
    if (Vl_TimerGroupStart(&group))
        g_scaler_timer_group = group;
}

void Scaler_TimerStart(int id, UINT32 ms, VL_TIMER_CALLBACK routine)
{
    if (!valid_timer(id))
        return;
    keep_armed(id, {true, ms, routine});
    if (g_scaler_timer_group != kNoTimerGroup)
        Vl_TimerAdd(g_scaler_timer_group, id, routine, UINT32(id), ms, 0);
}

int Scaler_TimerRestart(int id, UINT32 ms, VL_TIMER_CALLBACK routine)
{
    if (!valid_timer(id))
        return 0;
    keep_armed(id, {true, ms, routine});
    if (g_scaler_timer_group == kNoTimerGroup)
        return SCALER_TIMER_NO_GROUP;
    Vl_TimerRemove(g_scaler_timer_group, id);
    return Vl_TimerAdd(g_scaler_timer_group, id, routine, UINT32(id), ms, 0) ? 1 : 0;
}

void Scaler_TimerCancel(int id)
{
    if (!valid_timer(id))
        return;
    keep_armed(id, ArmedTimer{});
    if (g_scaler_timer_group != kNoTimerGroup)
        Vl_TimerRemove(g_scaler_timer_group, id);
}

void Scaler_TimerCancelAll()
{
    for (int id = 1; id <= SCALER_TIMER_LAST; ++id)
        Scaler_TimerCancel(id);
}

int Scaler_TimerRelease()
{
    if (g_scaler_timer_group == kNoTimerGroup)
        return 1;
    return Vl_TimerGroupStop(g_scaler_timer_group.exchange(kNoTimerGroup)) ? 1 : 0;
}

bool Scaler_TimerGetArmed(int id, UINT32* ms, VL_TIMER_CALLBACK* routine)
{
    if (!valid_timer(id))
        return false;
    std::lock_guard<std::mutex> hold(g_timers_lock);
    if (!g_timers[id].armed)
        return false;
    if (ms != nullptr)
        *ms = g_timers[id].ms;
    if (routine != nullptr)
        *routine = g_timers[id].routine;
    return true;
}

// No auto colour has run: not busy, both results as at load.
#include "scaler/control/modestate/modestate_global.h"

int modestate_get_autocolor_busy() { return 0; }
int modestate_get_autocolor_result_vga() { return 0; }
int modestate_get_autocolor_result_ypbpr() { return 0; }

// Table registry: the mode tables, their user records and search
// callbacks (0, 3, 34, 36, 37, 61-68), the ADC colour records (1, 2), the
// 3D head (3), the overscan callbacks (57, 58, 60), the DCC tables (4, 7),
// the gamma tables (10-33), the sharpness tables (6, 9, 46-50), the TV
// auto-NR table (8) and the RTNR coefficient table (51) go to
// their modules; every other known index is taken and kept nowhere, as its
// receiver is not built yet.
#include <cstdio>
#include <cstring>

#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/pq/color_dcc.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/scaler_color_nr.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/mode_table.h"

int Scaler_RegTable(int index, void* pointer, uint32_t, uint32_t)
{
    if (pointer == nullptr)
        return 0;
    if (index < 0 || index > 71 || index == 35 || index == 40) {
        printf("Error: Scaler_RegTable() failed!!\n");
        return 0;
    }
    if (index >= 10 && index <= 33) {
        drvif_color_regGammaTable(uint32_t(index - 10), static_cast<const uint32_t*>(pointer));
        return 1;
    }
    if (index >= 61 && index <= 68) {
        drvif_mode_regcallback(uint8_t(index - 61), reinterpret_cast<MODE_CALLBACK>(pointer));
        return 1;
    }
    switch (index) {
    case 0:
        SyncProc_RegTable(SYNCPROC_VGA_CURR_INFO, pointer);
        drvif_mode_regtable(MODE_TABLE_VGA_CURR_INFO, pointer);
        break;
    case 3:
        SyncProc_RegTable(SYNCPROC_SCREEN_CURR_INFO, pointer);
        drvif_mode_regtable(MODE_TABLE_SCREEN_CURR_INFO, pointer);
        drvif_scaler3d_RegTable(static_cast<const ModeCurrInfo*>(pointer));
        break;
    case 1:
    case 2:
        drvif_auto_regTable(uint8_t(index), pointer);
        drvif_autocolor_regTable(uint8_t(index), pointer);
        break;
    case 34: drvif_mode_regtable(MODE_TABLE_HDMI, pointer); break;
    case 36:
        drvif_mode_regtable(MODE_TABLE_VGA, pointer);
        drvif_auto_regModeTable(1, pointer);
        break;
    case 37: drvif_mode_regtable(MODE_TABLE_YPBPR, pointer); break;
    case 4: drvif_color_regTable4(pointer); break;
    case 6: drvif_color_regCdsTable(static_cast<const CdsRow*>(pointer)); break;
    case 7: drvif_color_regTable7(pointer); break;
    case 8: drvif_color_regTV_AutoNR_Signal_Status_table(static_cast<const TvAutoNrTable*>(pointer)); break;
    case 9: drvif_color_regEgsmTable(static_cast<const EgsmRow*>(pointer)); break;
    case 46: drvif_color_regPeakingTable(static_cast<const PeakingRow*>(pointer)); break;
    case 47: drvif_color_regSharpness2Table(static_cast<const PeakingRow*>(pointer)); break;
    case 48: drvif_color_regSharpness3Table(static_cast<const Sharpness3Row*>(pointer)); break;
    case 49: drvif_color_regCh2PeakingTable(static_cast<const Ch2PeakingRow*>(pointer)); break;
    case 50: drvif_color_regUzuPeakingTable(static_cast<const UzuPeakingRow*>(pointer)); break;
    case 51: drvif_color_regRtnrycTable(static_cast<const RtnrYcCoeffTable*>(pointer)); break;
    case 57: drvif_scalerdisplay_RegTable(SCALER_OVERSCAN_TABLE_WINDOW, pointer); break;
    case 58: drvif_scalerdisplay_RegTable(SCALER_OVERSCAN_TABLE_RATIO, pointer); break;
    case 60: drvif_scalerdisplay_RegTable(SCALER_OVERSCAN_TABLE_ADJUST, pointer); break;
    default: break;
    }
    return 1;
}

void Scaler_LoadUserModePosition(uint8_t row)
{
    const ModeCurrInfo* vga = SyncProc_GetVgaModeCurrInfo(row);
    ModeCurrInfo* screen = SyncProc_GetScreenModeCurrInfo(Scaler_DispGetInputInfo(SLR_INPUT_UI_SOURCE));
    if (vga != nullptr && screen != nullptr)
        std::memcpy(screen, vga, sizeof *screen);
}

// Frame packing: no HDMI 3D capture is measured yet.
int Scaler_GetFramePackingType() { return 0; }

// Coring level of the picture API: the firmware takes it as a value.
void Scaler_SetCoring_LV(uint8_t level)
{
    constexpr int kCoringCommand = 59;
    const int ret = SendScalerCmdByRPC(kCoringCommand, level, 1);
    if (ret != 0)
        printf("%s:%d,ret=%d,fail \n", "Scaler_SetCoring_LV", __LINE__, ret);
}

// Picture API and command wrappers: no DI preset or 3D record is kept for the
// firmware yet, so the auto-MA flag and the 3D information go nowhere.
#include "scaler/control/scaler_rpc.h"

void Scaler_SetEnterAutoMA(uint8_t) {}

// No source switching, mode-state 2D-to-3D handling or 3D record is built
// yet: the calls are kept as they came, the change state is stored, a main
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

void Scaler_SendDisp3DInfo() { ++g_start_calls.disp3DInfoCalls; }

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

// EyeGuard and curtain: neither effect runs yet, so both flags are clear;
// the saved contrast bytes are kept for when they do.
namespace {

uint8_t g_eyeguard_contrast[3];

}  // namespace

int Scaler_IsEyeGuardOn(uint8_t index)
{
    if (index > 1) {
        printf("EG Index Error!\n");
        return 0;
    }
    return 0;
}

void Scaler_SetEyeGuardContrast(uint8_t type, uint8_t value)
{
    if (type > 2) {
        printf("Set EG Contrast Error!\n");
        return;
    }
    g_eyeguard_contrast[type] = value;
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

int Scaler_IsFRCLastLineTuneAllowed()
{
    const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
    if (kind == 0 && drvif_scaler3d_get_2Dcvt3DMode() == 2)
        return 0;
    if (drvif_scaler3d_isFrameSeqPanel() != 0 && (kind == 1 || kind == 2))
        return 0;
    return Scaler_GetFRCLastLineTuneOption() == 1 ? 1 : 0;
}

uint8_t Scaler_GetDpllSscLevel(uint8_t source) { return fwif_color_get_dpll_ssc_level(source); }

void Scaler_SetOsdOnTop(uint8_t on) { g_osd_on_top = on; }
