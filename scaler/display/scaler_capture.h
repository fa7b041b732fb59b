// The VGIP capture of a display: the active capture window, the IHS and IVS
// capture delays that carry the user's picture position, the capture
// margins that bound later position changes, the input-to-display delay of
// frame sync and the per-source VGIP options. Each acts on the current
// display unless a display is passed.
#pragma once

#include <cstdint>

// Programs the whole capture of the current display for its detected mode.
void fw_scaler_set_vgip_capture();
// Chooses the H start, the IHS delay, the capture margins and the
// input-to-display delay of the current display.
void SetCaptureWindow();
// Writes the IHS and IVS delays for a position offset of shiftx and shifty
// steps; reset 1 first puts the capture window back to its unshifted place.
void scaler_set_vgip_capture_delay(uint8_t display, uint8_t reset, int8_t shiftx, int8_t shifty);
// Moves the capture window itself by the offsets while the capture-shift
// mode is on; nothing otherwise.
void scaler_set_vgip_capture_shift(uint8_t display, int8_t shiftx, int8_t shifty);
// 1 when the de-interlacer of the display drops four lines.
int drv_scaler_is_di_cut4(uint8_t display);
// Measures the IVS-to-DVS delay of the current display and programs the
// D-domain delay registers: the delay in input lines, 0 when it cannot be
// measured (nothing programmed beyond the measure set-up then).
uint8_t drv_adjust_measureivs2dvsdelay();
// The DI road's carry of a pixel delay past the input H total into the
// line delay, capped so that pixel delay + H total stays within 4095.
void drv_adjust_ivs2dvs_carry(uint8_t di, int32_t* line, int32_t* pix, uint16_t hTotal);
// Bits 1:0 of the frame-sync status (bit 0 underflow, bit 1 overflow) after
// clearing them and two input frames.
uint8_t drvif_scaler_get_framesync_flow();
// Bits 13:8 of the display PLL control.
uint8_t drvif_scaler_get_dpll_setting();
// Clears the IVS-to-DVS delay registers in the vertical blanking.
void drvif_scaler_clear_ivs2dvs_delay();
