// Picture quality: the picture-mode values of each input source (kept in the
// application's records, scaler_color.h) and their programming through the
// colour curves, the colour temperature and the picture mode.
#pragma once

#include <cstdint>

#include "scaler/pq/scaler_color.h"

// A user value (clamped to 0-100, 50 in the middle) through the driver
// values at 0, 50 and 100, linear on each half; the result limited to 0-255.
uint8_t fwif_color_map_curve(uint8_t user, const uint8_t points[3]);

// Map the stored values through their curves and program them.
void fwif_color_update_brightness_contrast(int display);
void fwif_color_update_saturation_hue(int display);
// The main display's saturation from this user value (through the source's
// curve) with the source's hue and ICM offset; nothing without a curve.
void fwif_color_set_main_saturation_hue(uint8_t saturation);
// The hue to apply: 50 without a picture mode, or for a 576i picture from
// the video decoder on either display; else the stored hue.
uint8_t fwif_color_get_hue_effective(uint8_t source);
// S-gamma of display 0, then the source's colour-temperature gains and
// offsets (the mode is not used).
void fwif_color_set_color_temp(uint8_t source, uint8_t mode);
// Tells the firmware the picture mode, then re-applies the picture.
void fwif_color_set_picture_mode(uint8_t source, uint8_t mode);
