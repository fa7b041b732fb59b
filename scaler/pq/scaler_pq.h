// Picture quality: the picture-mode values of each input source (kept in the
// application's records, scaler_color.h) and their programming through the
// colour curves.
#pragma once

#include "scaler/pq/scaler_color.h"

// Map the stored values through their curves and program them.
void fwif_color_update_brightness_contrast(int display);
void fwif_color_update_saturation_hue(int display);

