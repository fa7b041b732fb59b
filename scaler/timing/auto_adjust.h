// The VGA auto-adjust sequence as the rest of the scaler sees it.
#pragma once

#include <cstdint>

// Status byte of the auto-adjust sequence; bit 7 is set while it runs.
extern uint8_t ucAutoAdjustStatus;
constexpr uint8_t AUTO_ADJUST_RUNNING = 0x80;

// Applies the stored ADC colour record of the display's VGA or YPbPr mode.
void drvif_adc_apply_color(uint8_t display);
