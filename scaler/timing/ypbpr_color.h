// YPbPr auto colour on a full-screen eight-bar pattern (white, yellow, cyan,
// green, magenta, red, blue, black): the ADC offsets and gains of Y, U (Pb)
// and V (Pr), the level measure and bisection search under them, the bar
// regions, and the colour-bar detectors with the region-labelling aid.
#pragma once

#include <cstdint>

#include "scaler/timing/adc_color.h"

// Component codes of the level measure and the adjust loops.
enum YPBPR_COMPONENT : uint8_t { YPBPR_U = 0, YPBPR_Y = 1, YPBPR_V = 2 };
// Sample region {H start, H end, V start, V end}, inclusive.
struct AutoColorRegion {
    uint16_t hStart, hEnd, vStart, vEnd;
};
// Active region {H start, width, V start, length} of a capture window.
struct AutoColorActive {
    uint16_t hStart, width, vStart, length;
};

// Pattern 0 Y100/UV75, 1 Y100/UV100, 2 Y75/UV75: 1 when all three gains
// are usable; the record gets the gains (in selector-0 order) and offsets.
uint8_t YPbPr_Adjustment(uint8_t display, AdcColorData* record, uint8_t pattern);
void Adjust_Loop(AdcColorData* record, uint16_t blackTarget, uint16_t brightTarget, const AutoColorRegion& black,
                 const AutoColorRegion& bright, uint16_t offsetStart, uint16_t gainStart, uint8_t channel,
                 uint8_t component);
void drvif_color_adjust_loop(AdcColorData* record, uint16_t blackTarget, uint16_t brightTarget,
                             const AutoColorRegion& black, const AutoColorRegion& bright, uint16_t ignored,
                             uint16_t gainStart, uint8_t channel, uint8_t component);
// The score of the last adjustment: Y 4, U 2, V 1 for each usable gain.
uint8_t drvif_auto_color_get_score();

// Average level of a window (0 on a time-out, and for the request after
// one, and for an empty window).
uint16_t drvif_auto_color_measure_level(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                        uint8_t component);
void drvif_auto_color_set_measure_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                         uint8_t component);
// Bisection of one gain or offset field toward the target level: the value
// last written.
uint16_t drvif_auto_color_search_value(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                       uint16_t target, uint16_t start, uint8_t isOffset, uint8_t channel,
                                       uint8_t component);
// One 10-bit field of ADC channel 0-2.
void drvif_adc_set_gain_offset_field(uint16_t value, uint8_t isOffset, uint8_t channel);
int drvif_adc_apply_color_data(const AdcColorData* record);
void drvif_auto_color_store_value(uint16_t value, AdcColorData* record, uint8_t isOffset, uint8_t channel);
// Gains from ADC channel order into the order of swap selector 0.
void drvif_adc_reorder_gains(AdcColorData* record);
int drvif_auto_color_get_active_region(uint8_t display, AutoColorActive* active);
void drvif_auto_color_get_bar_regions(const AutoColorActive& active, AutoColorRegion* black, AutoColorRegion* white,
                                      AutoColorRegion* magenta);
void drvif_auto_color_get_bar_regions8(const AutoColorActive& active, AutoColorRegion regions[8]);
void Porch_LevelCheck(uint8_t display, uint8_t ignored);
// Type 0 keeps the YPbPr colour table; null gives 0.
int drvif_adc_regYPbPrColorTable(uint8_t type, AdcColorData* table);

// Colour-bar detection over the profile block.
constexpr int AUTO_COLOR_PROFILE_VALUES = 16;
uint8_t Colobar_dectector(uint8_t display, uint8_t divisor);
// 1 bars, 0 not, 2 while the profile block is busy.
uint8_t drvif_auto_color_check_colorbar(uint8_t display, uint8_t divisor);
uint8_t drvif_auto_color_read_profiles(uint8_t display, uint8_t divisor, uint16_t first[AUTO_COLOR_PROFILE_VALUES],
                                       uint16_t second[AUTO_COLOR_PROFILE_VALUES]);
void drvif_auto_color_set_cursor(uint8_t block, uint16_t x, uint16_t y, uint8_t c0, uint8_t c1, uint8_t c2);
void drvif_auto_color_region_labeling(uint8_t block, const AutoColorActive& active, const AutoColorRegion& r1,
                                      const AutoColorRegion& r2, const AutoColorRegion& r3, uint8_t c0, uint8_t c1,
                                      uint8_t c2, uint8_t repeats);
