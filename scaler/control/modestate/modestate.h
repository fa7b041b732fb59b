// The mode state machine as the scaler task and the library start-up reach it.
#pragma once

#include "scaler/control/modestate/modestate_global.h"

// Handles one command taken from the ring (on the task, under the scaler mutex).
void modestate_process_msg(int command);
// The display count sent with the display-ready UI code.
int modestate_get_send_disp_count();
// Applies the horizontal flip of a flipped panel.
void modestate_set_hflip();
// Zooms the main picture to the given ratios (percent of the picture, 100
// none, above 100 zooming in): 1 applied, 0 refused or failed.
int modestate_set_zoom(float hRatio, float vRatio);
// The zoom of a free-running display: reprograms windows and scalers between
// input frames. 1 done, 0 refused (frame sync or multi-picture).
int modestate_set_zoom_frc(float hRatio, float vRatio);
// The zoom of a frame-synced VO picture after the firmware zoomed its
// output: the VO timing is read again, windows, DI memory and frame sync
// redone.
void modestate_set_zoom_di_memory();
// Re-applies the sub window after a multi-picture mode change.
void modestate_pip_set_mode_apply();

// ---------------------------------------------------------------------------
// The state machine's own parts.
#include <cstdint>

struct ScalerDispInfo;

// Mode states (SLR_INPUT_STATE).
enum SLR_MODE_STATE : uint8_t {
    _MODE_STATE_INIT = 0, _MODE_STATE_SEARCH = 1, _MODE_STATE_ACTIVE = 2, _MODE_STATE_3 = 3, _MODE_STATE_HOLD = 4,
};
// Bits of modestate_flags.
constexpr uint8_t MODESTATE_DISPLAY_GATE = 0x01;
constexpr uint8_t MODESTATE_SUB_SRC_CHANGE = 0x02;
constexpr uint8_t MODESTATE_MAIN_SET_UP = 0x04;
extern uint8_t modestate_flags;
extern uint8_t ucMainDetectFailCount;

void modestate_initial_process();
void modestate_search_process_msg(ScalerDispInfo* record, int message);
void modestate_active_process_msg(ScalerDispInfo* record, int message);
void modestate_hold_process_msg(ScalerDispInfo* record, int message);
void modestate_setup_state(ScalerDispInfo* record, int message);
void modestate_release_source(uint8_t display);
void modestate_power_down_idle_adc(uint8_t initial);
// Posts a display's tick (2 or 8) unless one is pending; a tick that finds
// the ring full is kept and posted by a later dispatch.
void modestate_post_tick(int tick);
// 1 when the VGIP2 road keeps its source across a change of the main source.
int scaler_2Dcvt3D_isVgip2SrcKept();

// The display timing step before the display is switched on (frame sync or
// the free-run memory, the zoom after a set-up): 1 when the display may be
// switched on, 0 when a retry or a return to search has been arranged.
int modestate_set_zoom_proc(ScalerDispInfo* record);
// 1 while a frame-sync zoom runs: the signal check waits.
extern uint8_t bModestateZoomBusy;
// Signal check of the active state.
void modestate_check_signal_stable(ScalerDispInfo* record, int message);
// 3D display decision before a set-up.
void modestate_decide_3d_display(ScalerDispInfo* record);
// Display-on sequences.
void modestate_set_display_on(ScalerDispInfo* record);
void modestate_set_display_on_active_mode(ScalerDispInfo* record);
// Resets the 3D mode on a source change.
void fw_modestate_reset_3D_mode();
// 1 when the display's mode state is neither initial nor search.
int modestate_is_display_set_up(uint8_t display);
// The multi-picture type change of message 15: 1.
int modestate_chang_mp_type_proc();
