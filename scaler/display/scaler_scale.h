// The two scaling stages of the picture path: the scale-down in the input
// (I) domain before the capture is written to memory, and the scale-up in
// the display (D) domain from memory to the display window. Factors are
// unsigned fixed point with 20 fraction bits (0x100000 = 1.0) in 24-bit
// fields: input size / output size. Sizes are {width, length}.
#pragma once

#include <cstdint>

constexpr uint32_t SCALER_FACTOR_ONE = 0x100000;
constexpr uint32_t SCALER_FACTOR_NONE = 0xffffff;  // scale-up stage: no enlargement
constexpr int SCALER_UZU_SETS = 11;
constexpr int SCALER_UZU_SET_COEFS = 64;
constexpr int SCALER_SD_SETS = 3;
constexpr int SCALER_SD_SET_COEFS = 32;

// The rounded factor in / out: ((in << 21) / out + 1) >> 1 computed in 64
// bits, so that inputs of 2048 and more keep the bits the shift lifts past
// 32. out must not be 0.
uint32_t drvif_scaler_factor(uint64_t in, uint64_t out);

// The constant coefficient sets (units of 1/1024).
const int16_t* drvif_scaler_get_uzu_set(int index);
const int16_t* drvif_scaler_get_sd_set(int index);

// Scale-up set-up of the current display (nonlinear: the panorama segments).
void drvif_scaler_set_scaleup(uint8_t nonlinear);
void drvif_scaler_set_uzu_factor(uint8_t display, const uint32_t in[2], const uint32_t out[2], uint8_t nonlinear);
void drvif_scaler_set_uzu_enable(uint8_t display, uint8_t on, uint8_t mode);
void drvif_scaler_set_uzu_options(uint8_t display, uint8_t a, uint8_t b, uint8_t c);
void drvif_scaler_set_uzu_init_phase(uint8_t display, uint8_t phase, uint8_t vertical);
// Coefficient loaders: 0 for an index of 11 or more (nothing written), else 1.
int drvif_scaler_set_uzu_h_coef(uint8_t display, uint8_t index);
int drvif_scaler_set_uzu_v_coef(uint8_t display, uint8_t index);
// Scale-up sharpness level 0 (off) to 10 (above 10 counts as 10).
void drvif_scaler_set_uzu_sharp(uint8_t display, uint8_t level);

// Scale-down set-up of the current display.
void drvif_scaler_set_scaledown(uint8_t nonlinear);
void drvif_scaler_set_scaledown_factor(uint8_t display, const uint32_t in[2], const uint32_t out[2],
                                       uint8_t nonlinear);
// The medium H filter for a 4:2:2 VGA capture without H scale-down.
void drvif_scaler_set_vga422_hsd_filter(uint8_t channel, const uint32_t in[2], const uint32_t out[2]);
