// The sync processor: clock and position of a display's analogue capture.
#pragma once

#include <cstdint>

// The ADC clock of the display from its ADC clock field.
void SyncProc_SetClock(uint8_t display, int mode);
// The screen mode's V position applied to the capture.
void SyncProc_SetVPosition(uint8_t display);
