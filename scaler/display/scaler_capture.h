// The VGIP capture of a display: capture window, delays and margins.
#pragma once

#include <cstdint>

// 1 when the de-interlacer of the display drops four lines.
int drv_scaler_is_di_cut4(uint8_t display);
