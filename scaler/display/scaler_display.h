// The D-domain display timing generator: background colours, the forced
// background, the test-pattern release and the display double-buffer apply.
#pragma once

#include <cstdint>

// Colour types of drvif_scalerdisplay_set_bg_color.
enum {
    SCALER_COLOR_BACKGROUND = 0,
    SCALER_COLOR_BORDER = 1,
    SCALER_COLOR_BORDER2 = 2,
};

// Non-zero: double buffering on and the new values applied at the next
// frame; 0: double buffering on, no apply request.
void drvif_scalerdisplay_dbuffer_apply(int on);
// Sets a colour (low 4 bits of each component) of display 0 or 1 and
// applies it; an unknown type or display writes nothing.
void drvif_scalerdisplay_set_bg_color(uint8_t display, int type, uint8_t r, uint8_t g, uint8_t b);
// Forces the display's background on (in the colour of the current
// display's record) or releases it.
void drvif_scalerdisplay_force_bg(int display, uint8_t on);
// Ends a running D-domain test pattern at the next display event.
void drvif_scalerdisplay_release_pattern();
