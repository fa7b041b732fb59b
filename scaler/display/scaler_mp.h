// The sub display's windows: picture-in-picture, side-by-side and the
// multi-window grid, with the layout presets derived from the panel, the
// sub display's background, border and picture windows, and the timer
// routine that moves the capture from one grid window to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vl_timer.h"

// One preset row: window size, window mask of the 4 x 4 grid (bit = row x
// 4 + column) and capture width. Rows serve the multi-picture types 2..23
// (row = type / 2 - 1).
struct ScalerMpPreset {
    uint16_t width;
    uint16_t height;
    uint16_t windowMask;
    uint16_t captureWidth;
};
static_assert(sizeof(ScalerMpPreset) == 8, "four 16-bit values");
static_assert(offsetof(ScalerMpPreset, windowMask) == 4, "mask after the size");
constexpr int SCALER_MP_PRESET_ROWS = 11;

// Rebuilds the table from the panel's active size.
void drvif_scaler_calc_mp_presets();
// The preset table as last rebuilt.
const ScalerMpPreset* drvif_scaler_get_mp_presets();
// The row's window mask (table rebuilt first); 0 for a type outside 2..23.
uint16_t drvif_scaler_get_mp_window_mask(uint8_t type);
// The capture width of the current multi-picture type's row, bit 0 cleared.
uint16_t drvif_scaler_get_mp_cap_width();
// The preset window size of a type, aligned for the current type; 0 x 0
// outside types 2..23.
void drvif_scaler_get_mp_window_size(uint8_t type, uint16_t* width, uint16_t* height);
// The window position of a position code and type.
void drvif_scaler_get_mp_window_pos(uint8_t code, uint8_t type, uint16_t* x, uint16_t* y);
// Window masks, window count and last window of a type.
void drvif_scaler_set_mp_type_params(uint8_t type);
// The grid order of the rotation: hardware window bits to search order and
// back (types 16 and 20 reorder, the others keep the bits).
uint16_t drvif_scaler_mp_from_search_order(uint16_t mask);
uint16_t drvif_scaler_mp_to_search_order(uint16_t mask);
// Bits 15:0 (current window) and 31:16 (filled windows) of 0xb8028200.
void drvif_scaler_set_mp_ctrl_lo(uint32_t value);
void drvif_scaler_set_mp_ctrl(uint32_t value);
// The border width of the sub windows; returns it.
uint8_t drvif_scaler_set_mp_border(uint8_t width);
uint8_t drvif_scaler_get_mp_border();
// Sub display enable off.
void drvif_scaler_sub_display_off();
// The sub picture, background and border windows in panel coordinates.
void drvif_scalerdisplay_set_sub_act_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd);
void drvif_scalerdisplay_set_sub_bg_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                           uint8_t border);
void drvif_scalerdisplay_set_sub_border_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                               uint8_t borderWidth, uint8_t borderType);
// Layout of a single sub window (types up to 10) and of the grid (11-20).
void drvif_scalerdisplay_set_pip_layout();
void drvif_scalerdisplay_set_mp_layout();
// Timer routine of scaler timer 1: moves the capture to the next grid
// window under the scaler mutex and re-arms the timer; 0 (not re-armed) for
// a type of 10 or less, else 1. With the mutex busy it only re-arms: 0.
int drvif_scaler_mp_next_window(int key = 0, UINT32 value = 0);
