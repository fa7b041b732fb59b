// Highlight window of the main display: a rectangle inside the active
// picture that the hardware can outline with a border.
#pragma once

#include <cstdint>

// Border width of one side (0-3), all four (any other side but 5) or none
// (side 5), then the latch.
void drvif_color_set_highlight_border(uint8_t width, uint8_t side);
void drvif_color_set_highlight_size(uint16_t first, uint16_t second);
void drvif_color_set_highlight_offsets(int32_t a, int32_t b, int32_t c, int32_t d);
// Enables and places the window (clamped to the active area; placed and
// latched only when at least min_width wide), or switches it off.
void drvif_color_set_highlight_window(uint8_t enable, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                                      uint16_t min_width);
