// The VGA/YPbPr ADC front end as the scaler asks about it.
#pragma once

#include <cstdint>

// ADC power and enable bits of 0xb8020000 for a VGA (low byte 0x6f) or a
// YPbPr (low byte 0xef) input.
void ADC_SetPowerVGA(uint8_t on);
void ADC_SetPowerYPbPr(uint8_t on);
