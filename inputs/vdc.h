// The analogue video decoder front end as the scaler asks about it.
#pragma once

#include <cstdint>

// Stores the decoder front end's ATV-scan flag.
void VDC_SetTvScanActive(uint8_t flag);
// 1 when the decoder sees a signal with horizontal and vertical lock, else 0.
uint8_t drvif_vdc_is_locked();
// The decoder's AGC mode 0-3 (bits 5:4 of 0xb8019044).
void drvif_vdc_set_agc_mode(uint8_t mode);

// The decoder's detected standard (bits 2:0 of its mode) for the given path.
uint8_t drvif_vdc_get_mode(uint8_t path);
// Switches the decoder's 3D comb memory off.
void drvif_vdc_3d_disable();
// The analogue TV's video mode (24 automatic) and, in automatic mode, the
// decoder mode derived from the detected standard.
uint8_t fw_tv_getvideomode();
uint8_t fw_tv_get_auto_vd_mode();
