// The ADC colour data of the VGA and YPbPr front end as the picture-quality
// layer reaches it.
#pragma once

#include <cstdint>

// Writes one ADC gain or offset: channel, value 0-1023 and a step.
void drvif_adc_set_gain_offset(uint8_t channel, uint16_t value, uint8_t delta);
