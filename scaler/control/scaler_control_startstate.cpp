// Start-state answers of the scaler control that remain: the TV and VO
// source handlers (with the OSD-on-top flag), the zoom processing, the 3D
// mode reset, the 2D-to-3D source state, the multi-picture type change and
// the small mode-state helpers they bring, until those are built. No
// video-output display is set up, so the firmware's notifications change
// nothing.
#include <atomic>
#include <cstdio>

#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_api.h"

// The zoom before a display-on is refused unless a test lets it go on; no
// frame-sync zoom runs. The 3D mode reset does nothing.
namespace {

int g_zoom_proc_answer;

}  // namespace

uint8_t bModestateZoomBusy;
int modestate_set_zoom_proc(ScalerDispInfo*) { return g_zoom_proc_answer; }
void modestate_startstate_set_zoom_proc(int answer) { g_zoom_proc_answer = answer; }
void fw_modestate_reset_3D_mode() {}

// TV and VO handler rows: not built; nothing is found (no signal), a check
// finds the signal lost, the other operations do nothing.
#include "scaler/control/modestate/modestate_src_handler.h"

void CTVInitial(const InputSrcTableRow*) {}
uint8_t CTVDetectMode(const InputSrcTableRow*) { return _MODE_NOSIGNAL; }
uint8_t CTVCheckMode(const InputSrcTableRow*) { return 0; }
void CTVInProcSetup() {}
void CTVRelease(const InputSrcTableRow*) {}
void CVoInitial(const InputSrcTableRow*) {}
uint8_t CUSBDetectMode(const InputSrcTableRow*) { return _MODE_NOSIGNAL; }
uint8_t CVoCheckMode(const InputSrcTableRow*) { return 0; }
void CVoInProcSetup() {}
void CVoRelease(const InputSrcTableRow*) {}

void modestate_set_hflip() {}

// No zoom is carried out; the last ratios asked for are kept for inspection.
// A point-to-point picture or any 3D mode refuses the zoom, as the zoom
// processing does.
#include "scaler/display/scaler_ratio.h"

namespace {

constexpr uint32_t kRatioPointToPoint = 7;
std::atomic<int> g_zoom_calls;
std::atomic<float> g_zoom_h, g_zoom_v;

}  // namespace

int modestate_set_zoom(float hRatio, float vRatio)
{
    if (Scaler_IsRatioType(kRatioPointToPoint) != 0) {
        printf("zoom exit for P2P!");
        return 0;
    }
    if (Scaler_Get3DMode() != 0) {
        printf("zoom exit for 3D Mode!");
        return 0;
    }
    g_zoom_h = hRatio;
    g_zoom_v = vRatio;
    ++g_zoom_calls;
    return 1;
}

int modestate_startstate_zoom(float* hRatio, float* vRatio)
{
    *hRatio = g_zoom_h;
    *vRatio = g_zoom_v;
    return g_zoom_calls;
}

// VO source handler: not built, so its flags are only kept, and a request
// for the VO information is counted.
#include "scaler/control/modestate/modestate_vo.h"

namespace {

std::atomic<int> g_vo_info_fail_marks;
std::atomic<int> g_vo_info_failed;
std::atomic<int> g_vo_ready;
std::atomic<int> g_vo_info_requests;

}  // namespace

void CVoSetInfoFailFlag()
{
    g_vo_info_failed = 1;
    ++g_vo_info_fail_marks;
}
void CVoClearInfoFailFlag() { g_vo_info_failed = 0; }
int CVoGetInfoFailFlag() { return g_vo_info_failed; }
void CVoSetVoReadyFlag() { g_vo_ready = 1; }
int CVoGetVoReadyFlag() { return g_vo_ready; }
void CVoSetReleaseFlag(int) {}
void CVoSetInfoFetchHold(uint8_t) {}
void CVoRequestInfo() { ++g_vo_info_requests; }
int CVo_startstate_info_requests() { return g_vo_info_requests; }
int Scaler_startstate_vo_info_fail_marks() { return g_vo_info_fail_marks; }

// Multi-picture re-apply and type change of the mode state machine: no sub
// window handler runs yet; a type change is taken (1).
void modestate_pip_set_mode_apply() {}
int modestate_chang_mp_type_proc() { return 1; }

// Table registry receivers of the mode state machine's TV handler: no
// handler is built yet, so its tables are taken and kept nowhere.
void tv_regTable(int, void*) {}

// No mode-state 2D-to-3D handling is built yet: the calls are kept as they
// came, the change state is stored and a release clears the open flag.
#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/control/scaler_control_startstate.h"
#include "scaler/control/scaler_registry.h"

namespace {

ScalerControlStartCalls g_start_calls;
int g_2dcvt3d_change_state;

}  // namespace

ScalerControlStartCalls& Scaler_StartStateCalls() { return g_start_calls; }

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

#include "scaler/control/modestate/modestate_decide.h"

// No 2D-to-3D DI memory is sized by the panel width.
uint8_t modestate_get_mem_by_panel_width() { return 0; }

#include "scaler/control/scaler_registry.h"

// OSD on top: kept until the OSD manager takes it.
namespace {

uint8_t g_osd_on_top;

}  // namespace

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

#include "scaler/display/scaler_disp_info.h"

// Small mode-state helpers: a display is set up once it has left the initial
// and search states.
int modestate_is_display_set_up(uint8_t display)
{
    const uint32_t state = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_STATE);
    return state != _MODE_STATE_INIT && state != _MODE_STATE_SEARCH ? 1 : 0;
}

// The TV handler is not built: its capture is never refitted.
uint8_t modestate_tv_fit_capture_lines() { return 1; }
