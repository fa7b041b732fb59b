// The analogue video decoder front end as the scaler asks about it.
#pragma once

#include <cstdint>

// Stores the decoder front end's ATV-scan flag.
void VDC_SetTvScanActive(uint8_t flag);
// 1 when the decoder sees a signal with horizontal and vertical lock, else 0.
uint8_t drvif_vdc_is_locked();
// The decoder's AGC mode 0-3 (bits 5:4 of 0xb8019044).
void drvif_vdc_set_agc_mode(uint8_t mode);
