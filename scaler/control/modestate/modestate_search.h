// The search state of the mode state machine and the set-up of a display
// once its timing is known, with the small register steps the display-on
// and zoom sequences share.
#pragma once

#include <cstdint>

struct ScalerDispInfo;

// The search state (modestate_search_process_msg) and the set-up step
// (modestate_setup_state) are declared in modestate.h.

// The ordered set-up calls of the current display (capture, scaling,
// memory, processing decisions).
void modestate_setup_display(int message);
// SLR_INPUT_VO_I_RATIO of a non-VO source from its mode id (1 for 4:3).
void modestate_decide_input_ratio();
// Cancels the mode-state timers 3, 4 and 5.
void modestate_cancel_timers();
// The V scale-down mode of the current display's status.
void modestate_set_vsd_mode();
// The sub picture's unfreeze after a pending sub-window set-up (message 9).
void modestate_sub_unfreeze(int message);
// Scale-down control of the current display's path: bit 1 of flags selects
// mode 2.
void modestate_set_scaledown_ctrl(uint8_t flags);
// Leaves the last-line fine tune of a main TV picture on a panel with a
// last-line H total.
void modestate_tv_clear_lastline_bit();
// The capture double-buffer apply bit.
void modestate_set_capture_apply_bit(uint8_t on);
