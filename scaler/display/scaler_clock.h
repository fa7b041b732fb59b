// Display clock of the scaler display pipeline: PLL band code, display-clock
// offset and the display-clock under-flow checks.
#pragma once

#include <cstdint>

// PLL band code for feedback divider M and pre-divider N.
uint8_t drvif_clock_freq_to_code(uint32_t m, uint32_t n);
// Programs the 12-bit display-clock offset once the display line counter has
// passed the active end line (or the wait gave up).
void drvif_clock_set_dclk_offset(uint32_t offset);

// Raised when the display clock the current timing needs lies below the
// panel's minimum; the panel widens its horizontal total then.
extern uint8_t drvif_clock_dclk_underflow;
void drvif_clock_check_dclk_underflow();
void drvif_clock_check_dclk2_underflow();
