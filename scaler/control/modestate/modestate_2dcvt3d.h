// The mode state machine's side of the 2D-to-3D conversion: the change state
// of a user switch while a source runs, the input timing saved across it and
// the release of the source the VGIP2 road replaced.
#pragma once

// 0 none, 1 switching on over HDMI, 2 switching off.
int modestate_get_2Dcvt3D_state();
void modestate_set_2Dcvt3D_changeState(int state);
// save 1: keeps display 0's timing for the change state; save 0: restores it.
void modestate_backup_2Dcvt3D_timing(int save, int state);
// Releases the saved source of the VGIP2 road.
void modestate_release_2Dcvt3D_src();
// The picture decimation of a 3D source on this panel: mode 2 without forced
// horizontal decimation on a pattern-retarder or 120 Hz shutter-glass output,
// else mode 1 with it.
void modestate_set_2Dcvt3D_panel_decimation();
