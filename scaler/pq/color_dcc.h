// Dynamic contrast curve (DCC) driver: the curve segments, the block's
// enables, the usage method the video firmware is told about, the coupling
// of the curve to the D-domain RGB control level, and the two DCC tables of
// the application.
#pragma once

#include <cstdint>

// The last DCC level and DCL black and white levels applied per display
// (the VIP colour handler sets the main ones; the sub ones stay 0).
extern uint8_t dcc_level_main, dcl_b_main, dcl_w_main;
extern uint8_t dcc_level_sub, dcl_b_sub, dcl_w_sub;

uint8_t drvif_color_get_DCC_Usage_Method();
// Stores the method and sends it (command 41); a failure is reported and
// the new method stays.
void drvif_color_set_DCC_Usage_Method(uint8_t method);
// Curve segments, DCL mode and enables of a display (0 main, else sub).
void drvif_color_DCC_init(uint8_t display);
void drvif_color_set_DCC_enable(uint8_t on);
// Usage method by level (1 from level 5), curve re-initialised while the
// display's capture runs, then the RGB-level coupling.
void drvif_color_set_DCC_level(uint8_t display, uint8_t level);
void drvif_color_set_DCC_by_rgb_level();
void drvif_color_set_histogram_enable(uint8_t display, uint8_t on);
// 1 stored, 0 for a null table (the earlier pointer stays).
int drvif_color_regTable4(void* table);
int drvif_color_regTable7(void* table);
