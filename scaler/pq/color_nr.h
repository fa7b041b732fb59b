// Capture-side noise-reduction block of the main display: spatial NR of
// luma and chroma by level (each update read back after a capture event and
// rewritten until the hardware holds it), MPEG NR by horizontal and vertical
// level, and the further fields of the block. Display 1 has no such block:
// the display-taking setters do nothing for it.
#pragma once

#include <cstdint>

void drvif_color_noisereduction_spatialc(uint8_t display, uint8_t level, uint8_t unused);
void drvif_color_noisereduction_spatialy(uint8_t display, uint8_t level, uint8_t unused);
// Both at one level: chroma first, since the luma write keeps the chroma
// strength.
void drvif_color_noisereduction_spatial(uint8_t display, uint8_t level, uint8_t flag);
// Nothing for mode 0 or 2.
void drvif_color_noisereduction_spatialy2(uint8_t display, uint8_t level, uint8_t mode);
void drvif_color_noisereduction_spatialy_alt(uint8_t display, uint8_t level, uint8_t mode);

void drvif_color_mpegnr_set_h(uint8_t unused, uint8_t level);
void drvif_color_mpegnr_set_v(uint8_t unused, uint8_t level);
void drvif_color_mpegnr_window_setup(uint8_t display, uint8_t unused);

void drvif_color_spatialnr_set_nibble6(uint8_t value);
void drvif_color_spatialnr_init();
void drvif_color_nr_set_level_thresholds(uint8_t display, uint8_t level, uint8_t mode);
void drvif_color_spatialy_set_class(uint8_t display, uint8_t luma_class, uint8_t mode);
void drvif_color_nr_set_channel_ctrl(uint8_t enable, uint8_t channel, uint8_t level, uint8_t strength, uint8_t shift);
void drvif_color_idomain_filter_setup(uint8_t display, uint16_t width, uint8_t on);
