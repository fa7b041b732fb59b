// The sub display's multi-picture presets.
#pragma once

#include <cstdint>

// The preset window size of a multi-picture type.
void drvif_scaler_get_mp_window_size(uint8_t type, uint16_t* width, uint16_t* height);
// The preset window position of a position code and multi-picture type.
void drvif_scaler_get_mp_window_pos(uint8_t code, uint8_t type, uint16_t* x, uint16_t* y);
