// The ADC sampling clock of the analogue inputs.
#pragma once

#include <cstdint>

// Chooses the ADC clock divider (2 or 4) from the display's input line rate.
void drvif_clock_select_adc_clk_div(uint8_t display);
