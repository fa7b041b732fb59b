// Two-dimensional sharpness block (main display): the second and third
// sharpness stages, their single-register setters, the edge-smoothing switch
// and detail block, and the channel-2 input peaking of the input-domain
// colour block. The stages use the source class, lerp rule and tables of
// the peaking driver (color_peaking.h).
#pragma once

#include <cstdint>

void drvif_color_sharpness2d_init(uint8_t display, uint8_t on);
void drvif_color_set_sharpness_part2(uint8_t display, uint8_t level);
void drvif_color_set_sharpness_part3(uint8_t display, uint8_t level);

// Levels 0-10.
void drvif_color_set_sharpness_part2_level(uint8_t display, uint8_t level);
void drvif_color_set_sharpness_part3_level(uint8_t display, uint8_t level);
void drvif_color_set_sharpness_threshold(uint8_t display, uint8_t level);
void drvif_color_set_sharpness_mode(uint8_t display, uint8_t level);
// Rewrites the third stage's gain register with its own value.
void drvif_color_refresh_sharpness_part3(uint8_t display, uint8_t value);

// Type 0 both off, 1 and 4 one-dimensional sharpness, 2 edge smoothing,
// 3 and 5 both, 6 and above edge smoothing off.
void drvif_color_set_1D2D_EGSM(uint8_t display, uint8_t type);
void drvif_color_egsm_disable();
void drvif_color_set_egsm_level(uint8_t display, uint8_t level);

// Level 0-40, scaled by a + level * (b - a) / 40.
void drvif_color_set_ch2_input_peaking(uint8_t display, uint8_t level);
void drvif_color_ch2_input_peaking_off(uint8_t display);

void drvif_color_sharpness_prepare(uint8_t source, uint32_t value);
int drvif_color_get_sharpness_support();
