// Display clock of the scaler display pipeline: the DCLK a mode needs within
// the panel's limits, the display PLL codes (M, N, O and the band code),
// programmed at once or step by step, the DDS offset, the under-flow checks,
// the V total of the 3D DMA display and the fixed VODMA clock presets. Every
// clock counts in periods of the 27 MHz crystal.
#pragma once

#include <cstdint>

// Raised when the display clock the current timing needs lies below the
// panel's minimum; the panel widens its horizontal total then.
extern uint8_t drvif_clock_dclk_underflow;
// 1 when the last fine tune clamped the clock to the panel maximum.
extern uint8_t dclkmaxflag;
// The display-clock divider D (1 or 2): the panel limits are divided by it.
extern uint8_t drvif_clock_dclk_divider;
// Set by the 3D DMA switch-off around its clock set-up.
extern uint8_t drvif_clock_3ddma_off;

// The last display clock set, in Hz.
uint32_t drvif_clock_get_last_dclk();
// The PLL output divider (1, 2, 4 or 8) of a clock: the first of the ranges
// 46.8-234, 23.4-117, 11.7-58 and 5.85-29.2 MHz that holds it, else 1.
uint8_t drvif_clock_output_divider(uint32_t dclk);

// DCLK from the input line rate (H frequency in 100 Hz and the active
// lines), or the given dclk when not 0. 1 when a given dclk means a frame
// rate of 66 Hz or more, else 0.
int drvif_clock_set_dclk(uint16_t hFreq, uint16_t vActLen, uint32_t dclk);
// DCLK from a display total and a frame rate; 1.
int drvif_clock_set_dclk2(uint16_t hTotal, uint16_t vTotal, uint16_t frameRate);
// Keeps the clock, with its margin, inside the panel limits.
uint32_t drvif_clock_dclk_fine_tune(uint32_t dclk);
// Programs the display PLL: feedback divider M, pre-divider N, output
// divider O (1, 2, 4 or 8) and band code.
void drvif_clock_set_dpll(uint16_t m, uint16_t n, uint8_t o, uint8_t band);
// One step of the M-code glide armed by the stepped PLL programming: the
// state, 1 armed, 2 stepping, 3 done.
int drvif_clock_dclk_step_tune();
// Programs the 12-bit DDS offset (2048 the centre) in the vertical blanking.
void drvif_clock_set_dclk_offset(uint16_t offset);
// PLL band code of a frequency count; mode selects the count's scale
// (below 6 the pre-divider range of the synthesis).
uint8_t drvif_clock_freq_to_code(uint32_t frequency, uint32_t mode);
// Set or clear drvif_clock_dclk_underflow for the current timing.
void drvif_clock_check_dclk_underflow();
void drvif_clock_check_dclk2_underflow();
// Writes the display V total of the 3D DMA display to 0xb802829c.
void drvif_clock_set_dma_dvtotal(uint8_t factor);
// The sub display's V total in lines.
uint32_t drvif_clock_get_sub_dvtotal();
// Fixed VODMA clock preset for the display's active lines.
void drvif_clock_vodma_dclk();
// Spread-spectrum level 0-15 of the display PLL (0xb8000540 bits 7:4),
// loaded at once.
void drvif_scaler_set_dclk_spread(uint8_t level);
