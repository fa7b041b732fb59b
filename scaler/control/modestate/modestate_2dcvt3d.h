// The mode state machine's own bookkeeping around the 2D-to-3D conversion and
// the multi-picture operation: the 2D-to-3D source state of a user switch
// while a source runs, the main-path timing saved across it, the release of
// the source the VGIP2 road replaced, the reset of the 3D mode to 2D, the
// multi-picture type change and the sub window's contrast, and small option
// flags read by the display set-up.
#pragma once

#include <cstdint>

// 2D-to-3D source state: 0 none, 1 switching off (the source is not
// released), 2 switching on (the VGIP2 source is kept until the source
// changes). Values outside 0-2 are logged and stored as 0.
extern int32_t ulModestate2Dcvt3DState;
int modestate_get_2Dcvt3D_state();
void modestate_set_2Dcvt3D_changeState(int state);
// save non-zero: keeps display 0's timing (nothing for state 2); save 0:
// writes the kept timing back.
void modestate_backup_2Dcvt3D_timing(int save, int state);
// Releases the saved source of the VGIP2 road (in state 2 only once the
// source has changed).
void modestate_release_2Dcvt3D_src();
// Message 15: the sub display follows a new multi-picture type; always 1.
int modestate_chang_mp_type_proc();
// Sub window size, placement and the RGB gain from the sub picture's
// contrast.
void modestate_pip_apply_sub_window();
// Option flags: no DI and no NR (read by the DI and RTNR decisions), and
// the 2D-to-3D DI memory sized by the panel width.
void modestate_set_ForceNoDIandNR(uint8_t flag);
uint8_t modestate_get_ForceNoDIandNR();
void modestate_set_mem_by_panel_width(uint8_t flag);
// Always 0.
int modestate_get_zero_flag();
// The picture decimation of a 3D source on this panel: mode 2 without forced
// horizontal decimation on a pattern-retarder or 120 Hz shutter-glass output,
// else mode 1 with it.
void modestate_set_2Dcvt3D_panel_decimation();
