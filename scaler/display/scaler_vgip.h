// Waits of the scaler's register layer: hardware events and the display's
// vertical blanking, each bounded by a fixed number of register reads.
#pragma once

#include <cstdint>

// Reads of a register before a wait gives up.
constexpr uint32_t SCALER_WAIT_READS = 206081;

// Clears the pending status bits of mask, then polls until register & mask
// is non-zero. 1 when the event came, 0 when the reads ran out.
int drv_scaler_wait_event(uint32_t reg, uint32_t mask);
// Waits until the display line is past the V active end (the vertical
// blanking); falls back to the display event when the line never gets there.
void drv_scaler_wait_dline();
