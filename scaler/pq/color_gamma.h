// Gamma (with the optional S-shaped contrast bend) and the sRGB matrix of
// the display-side colour back end, and the fixed-point cosine and sine.
//
// gamma_current_set, the S-gamma work table and the saved sRGB modes are
// unprotected module state: callers on different threads must be
// serialised by the scaler control.
#pragma once

#include <cstdint>

constexpr int GAMMA_TABLE_WORDS = 128;
constexpr int GAMMA_SLOTS = 24;
constexpr uint8_t GAMMA_SETS = 8;

// Gamma table of one channel (application format): word k holds point 2k
// in bits 31:16, the step to point 2k+1 in bits 14:8 and the step on to
// point 2k+2 in bits 6:0.
typedef uint32_t GammaTable[GAMMA_TABLE_WORDS];

// Stores the table pointer of a slot (Scaler_RegTable 10 + slot); a null
// pointer or a slot of 24 or more is ignored.
void drvif_color_regGammaTable(uint32_t slot, const uint32_t* table);
// The registered pointer of a slot (null when none).
const uint32_t* drvif_color_get_gamma_table(uint32_t slot);

void drvif_color_set_sgamma(uint8_t display, uint8_t gamma_set, uint8_t s_index, uint8_t s_low, uint8_t s_high);
void drvif_color_set_gamma(uint8_t display, uint8_t set);
void drvif_color_gamma_write_table(const uint32_t* table);

void drvif_color_set_srgb(uint8_t display, uint16_t hue, uint16_t saturation);
void drvif_color_srgb_wait_fifo();
void drvif_color_srgb_disable();
void drvif_color_set_srgb_enable(uint8_t display, uint8_t on);

// Cosine and sine of an angle in degrees, 1024 = 1.0.
int16_t Color_Cos(int16_t angle);
int16_t Color_Sin(int16_t angle);
