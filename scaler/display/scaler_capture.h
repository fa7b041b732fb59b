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
// The IVS-to-DVS delay in lines of the current mode, 0 when it cannot be
// measured.
uint8_t drv_adjust_measureivs2dvsdelay();
// What the delay measure answers while it is not built (6 lines at load).
void drv_adjust_set_startstate_ivs2dvsdelay(uint8_t delay);
