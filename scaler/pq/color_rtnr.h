// The RTNR and DI register driver as the picture-quality layers reach it:
// the RTNR coefficient words and thresholds, its level control, the new
// RTNR's enable and style flags, and the DI block's temporal NR enable.
#pragma once

#include <cstdint>

constexpr int RTNR_THRESHOLDS = 7;

// Display 0 only: the whole coefficient word.
void drvif_color_rtnr_set_y_coef(uint8_t display, uint32_t word);
void drvif_color_rtnr_set_c_coef(uint8_t display, uint32_t word);
// Display 0 only: seven threshold bytes (a zero first byte keeps them and
// sets every coefficient weight to 7).
void drvif_color_rtnr_set_y_thresholds(uint8_t display, const uint8_t thresholds[RTNR_THRESHOLDS]);
void drvif_color_rtnr_set_c_thresholds(uint8_t display, const uint8_t thresholds[RTNR_THRESHOLDS]);
// Display 0 only: level 0-8.
void drvif_color_rtnr_set_level_ctrl(uint8_t display, uint8_t level);

void drvif_color_newrtnr(uint32_t on);
void drvif_color_newrtnr_set_style_flags(uint8_t a, uint8_t b);

// Display 0 only: the DI block's temporal NR enable by level.
void drvif_color_noisereduction_temporal(uint8_t display, uint32_t level);
