// Start state of the parts of the picture quality that are not built yet;
// each block names the module whose answers it gives.

// Brightness, contrast, saturation and hue programming: no curve hardware
// is driven yet, so updating from the stored values changes nothing.
#include "scaler/pq/scaler_pq.h"

void fwif_color_update_brightness_contrast(int) {}
void fwif_color_update_saturation_hue(int) {}
