// Ordered dither at the panel output and on the input side.
#pragma once

#include <cstdint>

// Stores the panel dither level (0-2 amplitude, 3 off); other values are
// ignored.
void drvif_color_set_dither_level(uint8_t level);
uint8_t drvif_color_get_dither_level();
// Loads and switches the panel dither by the stored level.
void drvif_color_set_dither();
// Loads and switches the input-side dither.
void drvif_color_set_I_dither(uint8_t on);
