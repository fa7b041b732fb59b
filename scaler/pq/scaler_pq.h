// Picture quality: brightness, contrast, saturation and hue of the current
// picture mode of each input source, and their programming through the
// colour curves.
#pragma once

// Store a value in the current picture mode of a source (brightness 0-100,
// hue 50 neutral); no hardware change.
void fwif_color_set_brightness(int source, int value);
void fwif_color_set_contrast(int source, int value);
void fwif_color_set_saturation(int source, int value);
void fwif_color_set_hue(int source, int value);

// Map the stored values through their curves and program them.
void fwif_color_update_brightness_contrast(int display);
void fwif_color_update_saturation_hue(int display);

