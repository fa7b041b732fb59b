// The ADC sampling clock of the analogue inputs: the ADC PLL and its DDS
// loop, derived from the measured input line period so that one line is
// sampled in exactly the input's H total of pixels; the ADC clock divider,
// the PE value of the DDS gain, and ADC and PLL power. Clocks count in
// periods of the 27 MHz crystal.
#pragma once

#include <cstdint>

// The ADC clock divider (2 or 4) of the last choice.
extern uint8_t select_adc_clk_div;
// The PE value of the DDS gain (initial 120; 70 after a measurement that
// did not end).
extern uint16_t usPE_Value_qmx3300;

// Programs the ADC PLL of the display for usClock samples per input line
// (dds 1: the DDS loop variant). 0 when the PLL took the divider (or the
// display has no H frequency), 1 when every read-back check failed.
int drvif_clock_set_aclk(uint8_t display, uint16_t usClock, uint8_t dds);
// 0 when the PLL's H total divider reads usClock - 1, else 1.
int drvif_clock_check_aclk(uint8_t tag, uint16_t usClock);
// Chooses the ADC clock divider (2 or 4) from the display's input line rate.
void drvif_clock_select_adc_clk_div(uint8_t display);
// Measures the PE value.
void drvif_clock_measure_pe_value();
// ADC power for the current source (on 1), or off.
void drvif_clock_adc_power(uint8_t on);
// ADC PLL power.
void drvif_clock_apll_power(uint8_t on);
