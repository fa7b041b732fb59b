// Global scaler messages: the commands handled whatever state the displays
// are in (aspect change, multi-picture type, swap, channel-scan start, the
// display-enable gate, VGA auto adjust, ADC auto colour, release of both
// sources and the 3D commands), and the state they keep.
#pragma once

#include <cstdint>

// Handles the commands that are not tied to one display's state; may
// rewrite the command (14 becomes 3, 16 becomes 1). 1 when the command is
// fully handled and the dispatcher stops, 0 when it goes on.
int modestate_global_process_msg(int* message);
// 1 when a 3D command 28-49 other than 33 arrives for an HDMI source (type 8
// or 9) and the last 3D command was not 33; keeps commands 28-42 as the last.
int modestate_is_hdmi_3d_restart(const int* message);
// The VO frame-rate control mode of a 3D command on a 120 Hz shutter-glass
// panel (nothing for command 29).
void modestate_set_vo_framerate_mode(int message);
// Keeps a mode-state table: types 0 (VGA mode records), 1, 2 (YPbPr ADC
// colour rows), 3 (screen-mode records) and the display-on hook 6; other
// types are accepted and ignored. 0 for a null pointer, else 1.
int modestate_register_table(int type, void* table);
// The table or hook of a type (null while none).
void* modestate_get_table(int type);

// The last 3D command 28-42 (initial 28), the last 3D command below 48
// (initial 0) and the VO frame-rate mode last sent (initial 0).
extern int32_t ulLast3DMsg;
extern int32_t ulLastGlobal3DMsg;
extern uint8_t bVoFrameRateMode;

// The ADC auto colour of message 23 as threads outside the task read it:
// busy while it runs; the last results (VGA 0 on success, YPbPr 1 on success).
int modestate_get_autocolor_busy();
int modestate_get_autocolor_result_vga();
int modestate_get_autocolor_result_ypbpr();
