// The per-display information record, read by display and item number.
#pragma once

#include <cstdint>

// Items of the record.
enum SLR_INPUT_INFO {
    SLR_INPUT_UI_SOURCE = 12,  // source-table index of the current input
};

// An item of display 0 or 1 as an unsigned 16-bit value; display 2 or above
// prints "[disp_info] Invalid channel" and gives 0.
uint16_t Scaler_DispGetInputInfoByDisp(int display, int item);
