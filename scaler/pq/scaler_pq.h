// Picture quality: the picture-mode values of each input source (kept in the
// application's records, scaler_color.h) and their programming through the
// colour curves.
#pragma once

#include "scaler/pq/scaler_color.h"

// Map the stored values through their curves and program them.
void fwif_color_update_brightness_contrast(int display);
void fwif_color_update_saturation_hue(int display);

// The input side of a capture channel (0 main, else sub): the 4:2:2 input
// flag, and the RGB-to-YUV conversion chosen for a source type (hd: 0 SD,
// else HD; the fourth argument is not used).
void drvif_color_set_input_422(uint8_t channel, uint8_t on);
void ColorSpaceRGB2YUVTransfer(uint8_t channel, uint8_t sourceType, uint8_t hd, uint8_t unused);
