// The VIP source classification: the picture-quality class of the input on
// screen that selects the rows of the application's per-source tables.
#pragma once

#include <cstdint>

#include "scaler/pq/scaler_color.h"

// Number of source classes; 255 and anything from here on is no class.
constexpr uint8_t VIP_SOURCE_TIMING_COUNT = 55;
constexpr VIP_SOURCE_TIMING VIP_SOURCE_NONE = 255;

// The class of a display (flag 1) or of the current display (other flags,
// 3D first).
VIP_SOURCE_TIMING fwif_vip_source_check(uint8_t display, uint8_t useDisplay);
// The analogue video decoder's set colour-standard field (0xb80191c4 bits
// 6:4).
uint8_t drvif_scalerVideo_readMode();
