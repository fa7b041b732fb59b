// The register layer under the scaler's mode handling: the video input
// processor (VGIP) of each capture channel, its capture delays, the waits for
// hardware events and for safe display lines, the display timing mode (free
// run or frame sync) and the guard bits that keep the hardware still while
// the capture or the display timing changes.
//
// A display argument selects the main channel's registers for 0 and the
// sub channel's for any other value; a channel argument is SLR_CH1 or
// SLR_CH2.
#pragma once

#include <cstdint>

// Reads of a register before a wait gives up.
constexpr uint32_t SCALER_WAIT_READS = 206081;

// ---------------------------------------------------------------------------
// VGIP channel control.

void drv_scaler_vgip_enable(uint8_t display, uint8_t on);
// Clears the run bit, sets the input source (bits 30:28) and bit 1, sets
// the run bit again: three writes.
void drv_scaler_set_vgip_source(uint8_t display, uint8_t source, uint8_t bit1);
void drv_scaler_set_vgip_capture_enable(uint8_t on, uint8_t display);
void drv_scaler_set_vgip_bit24(uint8_t on, uint8_t display);
void drv_scaler_set_vgip_bit11(uint8_t display, uint8_t value);
// Capture delays: IHS (13 bits), IVS (12 bits, written in the vertical
// blanking).
void drv_scaler_adjust_ihs_delay(uint8_t display, uint16_t delay);
void drv_scaler_adjust_ivs_delay(uint8_t display, uint16_t delay);
// Moves the capture window of a frame-synced display by a user shift
// through the capture H/V start and the IHS/IVS delays.
void drv_scaler_fs_capture_shift(uint8_t display, int8_t shiftx, int8_t shifty);

// ---------------------------------------------------------------------------
// Waits, each bounded by SCALER_WAIT_READS reads.

// Clears the pending status bits of mask, then polls until register & mask
// is non-zero. 1 when the event came, 0 when the reads ran out.
int drv_scaler_wait_event(uint32_t reg, uint32_t mask);
// The same clearing, then waits for the bits to rise and to fall again.
int drv_scaler_wait_pulse(uint32_t reg, uint32_t mask);
// Waits until the display line is past the V active end (the vertical
// blanking); falls back to the display event when the line never gets there.
void drv_scaler_wait_dline();
// Waits until the display line is within margin lines of the middle of the
// active area.
void drv_scaler_wait_region(uint32_t margin);
// Writes (or and-mask-or writes) a register, then waits for two input
// V-sync events of the display.
void drv_scaler_write_wait_vsync(uint8_t display, uint32_t reg, uint32_t value);
void drv_scaler_mask_wait_vsync(uint8_t display, uint32_t reg, uint32_t andMask, uint32_t orValue);

// ---------------------------------------------------------------------------
// Display timing and guards.

// 1 frame sync, 0 free run (bit 26 of the display timing control).
int drvif_scaler_get_timing_mode();
// Switches the display timing to frame sync (1) or free run (other values),
// after the 3D overrides; nothing when already there or during boot-up.
void drvif_scaler_set_display_timing_mode(uint8_t framesync);
void drvif_scaler_set_timing_guard(uint8_t display, uint8_t on);
// Clears the off-line measure status and starts the off-line measure again.
void drvif_scaler_reset_measure();
void drvif_scaler_set_measure_guard(uint8_t channel, uint8_t on);
void drvif_scaler_set_measure_guard_vgip2(uint8_t on);
void drvif_scaler_set_display_valid(uint8_t on);
void drvif_scaler_ddomain_DTG_line_compare_irq(uint8_t enable, uint8_t flag, uint32_t line);
void drvif_scaler_clear_dtg_bit24();
void drvif_scaler_clear_capture_bits();
void drv_scaler_magnifier_on();
void drv_scaler_magnifier_off();
void drv_scaler_power_on_bits();
// After a mode change of the current display: ADC clock divider, clock and
// V position of its analogue capture.
void drvif_scaler_update_mode_para();
// The 2D-to-3D depth refresh of the active state.
void drvif_scaler_update_2Dcvt3D_depth();
