// Dynamic contrast by backlight: the colour histogram the video firmware
// measures, the backlight level of a luminance histogram, and a level
// buffer filled with one value.
#pragma once

#include <cstdint>

constexpr int DCR_HISTOGRAM_BINS = 32;

// The firmware's 32 bins (command 4) in host order: 1, or 0 for a null
// buffer or a failed command (the buffer untouched).
int drvif_color_get_color_histogram(uint32_t* out);
// The backlight level x 10 (0 or 40-100) of a histogram, bin 0 darkest;
// *out is left alone for an empty histogram.
void drvif_color_dcr_backlight_level(const uint32_t histogram[DCR_HISTOGRAM_BINS], uint32_t* out);
// The first count bytes of buffer set to value; 0.
int dcr_level_buff_init(uint8_t* buffer, uint8_t count, uint8_t value);
