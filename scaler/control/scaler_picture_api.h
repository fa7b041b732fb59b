// Picture API operations the picture-quality code calls: each stores one VIP
// quality item for display 0's source and then drives what it names.
#pragma once

#include <cstdint>

void Scaler_SetPeakingRow(uint8_t value);     // item 52; peaking and sharpness stages 2, 3
void Scaler_SetDnoiseRow(uint8_t value);      // item 58; peaking
void Scaler_SetSharpnessMode(uint8_t value);  // item 67
void Scaler_SetSharpnessThreshold(uint8_t value);  // item 68
void Scaler_SetICMTable(uint8_t value);       // item 61; loads that ICM record on display 0
void Scaler_SetSGammaHigh(uint8_t value);     // item 39; S-gamma of the current channel
void Scaler_SetMpegNR_H(uint8_t value);       // item 64
void Scaler_SetMpegNR_V(uint8_t value);       // item 65
void Scaler_SetNew_RTNR_mixcal_weight(uint8_t weight);  // item 69
void Scaler_SetNew_RTNR_style(uint8_t style);           // item 70
void Scaler_SetDNRTable(uint8_t value);       // item 66, nothing else
