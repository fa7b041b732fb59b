// Level-driven enhancement stages of the colour driver: chroma transient
// improvement (DCTI) on the input and display sides, VIP item 0, the two
// coring curves, the VIP level/enable pair and the input-side ADC filter;
// and the colour set-up of a display that is switched on.
#pragma once

#include <cstdint>

constexpr uint8_t COLOR_STAGE_LEVELS = 10;  // levels 1-10; 0 switches off

void drvif_color_set_I_DCTI(uint8_t display, uint8_t level);
void drvif_color_set_I_DCTI_row(uint8_t display, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                uint8_t b5);
void drvif_color_set_D_DCTI(uint8_t display, uint8_t level);
void drvif_color_set_D_DCTI_row(uint8_t display, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                uint8_t b5);
void drvif_color_set_vip_item0(uint8_t display, uint8_t level);
void drvif_color_set_vip_item0_row(uint8_t display, const uint8_t row[9]);
void drvif_color_set_coring(uint8_t display, uint8_t domain, uint8_t level);
void drvif_color_set_vip_pair_enable(uint8_t on);
void drvif_color_set_vip_pair_level(uint8_t level);
uint8_t drvif_color_get_vip_pair_level();
uint8_t drvif_color_get_vip_pair_enable();
void drvif_color_set_adc_filter(uint8_t entry, uint8_t coefficient, uint8_t mode, uint8_t enable, uint8_t display);
void drvif_color_adc_filter_setup(uint8_t display, uint8_t analog);
void drvif_color_adc_filter_init(uint8_t display);
void drvif_color_display_on_setup();
