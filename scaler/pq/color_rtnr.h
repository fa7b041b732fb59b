// The RTNR and DI register driver: the recursive temporal noise reduction of
// the de-interlacer block (defaults, mode, coefficient words, thresholds,
// level control), the new RTNR with its weight table and threshold ladders,
// the DI block's temporal NR enable, picture item 4 and size parameter, and
// the picture-quality steps that forward to peaking and sharpness.
#pragma once

#include <cstdint>

constexpr int RTNR_THRESHOLDS = 7;
constexpr int NEWRTNR_WEIGHT_ROWS = 8;
constexpr int NEWRTNR_WEIGHT_COLUMNS = 8;

// RTNR.
void drvif_color_rtnr_on(uint8_t display);
// Luma and chroma enables and the new-RTNR enable off.
void drvif_color_rtnr_off(uint8_t display);
void drvif_color_rtnr_enable_yc();
void drvif_color_rtnr_set_di_mode(uint8_t diOn, uint8_t ignored);
// 1 mode-1 flag, 2 mode-2 flag, any other value neither.
void drvif_color_rtnr_set_mode(uint8_t mode);
// Display 0 only: the whole coefficient word.
void drvif_color_rtnr_set_y_coef(uint8_t display, uint32_t word);
void drvif_color_rtnr_set_c_coef(uint8_t display, uint32_t word);
// Display 0 only: seven threshold bytes (a zero first byte keeps them and
// sets every coefficient weight to 7).
void drvif_color_rtnr_set_y_thresholds(uint8_t display, const uint8_t thresholds[RTNR_THRESHOLDS]);
void drvif_color_rtnr_set_c_thresholds(uint8_t display, const uint8_t thresholds[RTNR_THRESHOLDS]);
// Display 0 only: level 0-8 (above 8 counts as 8).
void drvif_color_rtnr_set_level_ctrl(uint8_t display, uint8_t level);

// New RTNR.
void drvif_color_newrtnr(uint32_t on);
void drvif_color_newrtnr_set_select(uint8_t value);     // 0-2, else 2
void drvif_color_newrtnr_set_mixweight(uint8_t value);  // 0-7, else 4
void drvif_color_newrtnr_set_byte1(uint8_t value);
void drvif_color_newrtnr_set_style_flags(uint8_t a, uint8_t b);
void drvif_color_newrtnr_set_flag18(uint8_t value);
// Set non-zero: threshold set 1, else set 0.
void drvif_color_newrtnr_set_thresholds(uint8_t set, const uint8_t thresholds[RTNR_THRESHOLDS]);
void drvif_color_newrtnr_set_step_table(const uint8_t steps[RTNR_THRESHOLDS]);
void drvif_color_newrtnr_set_level_table(const uint8_t levels[RTNR_THRESHOLDS]);
// Rows 0-7; another row writes nothing.
void drvif_color_newrtnr_set_weight_row(uint8_t row, const uint8_t weights[NEWRTNR_WEIGHT_COLUMNS]);
// Defaults, with the weight table of the current input's source class.
void drvif_color_newrtnr_init();

// DI block. Display 0 only: the temporal NR enable by level.
void drvif_color_noisereduction_temporal(uint8_t display, uint32_t level);
void drvif_color_temporal_nr_off();
// Display 0 only: 0 off, 1-7 one mask bit, 8 and above all mask bits.
void drvif_color_set_picture_item4(uint8_t display, uint8_t level);
// Display 0 only: the DI input size parameter.
void drvif_color_di_set_size_param(uint8_t display, uint8_t diOn);
int drvif_color_di_check_active();
void drvif_color_di_post_setup_hook(uint8_t display);

// Forwarding steps.
int drvif_color_set_item_hook(int first, int value);
// Peaking and sharpness stages 2 and 3 at this level.
void drvif_color_sharpness_reapply(uint8_t display, uint8_t level);
void drvif_color_sharpness_default(uint8_t display);
