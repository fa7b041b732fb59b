// The mode state machine as the scaler task and the library start-up reach it.
#pragma once

// Handles one command taken from the ring (on the task, under the scaler mutex).
void modestate_process_msg(int command);
// The display count sent with the display-ready UI code.
int modestate_get_send_disp_count();
// Mode-state tables 0-3 and the display-on hook (type 6).
void modestate_register_table(int type, void* table);
// Applies the horizontal flip of a flipped panel.
void modestate_set_hflip();
// Zooms the main picture to the given ratios (percent): 1 applied, 0
// refused.
int modestate_set_zoom(float hRatio, float vRatio);
// Re-applies the sub window after a multi-picture mode change.
void modestate_pip_set_mode_apply();

// Start state: the commands the mode state machine has been handed, oldest
// first, for inspection (at most max are copied; the count is returned).
int modestate_startstate_messages(int* out, int max);
// Start state: the ratios of the last zoom asked for; the number of zooms.
int modestate_startstate_zoom(float* hRatio, float* vRatio);
// The TV source handler's tables 0 and 1.
void tv_regTable(int type, void* table);
