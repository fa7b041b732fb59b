// Frame sync: what the display pipeline asks of it.
#pragma once

#include <cstdint>

// 1 after the FRC last-line algorithm succeeded.
int framesync_get_frc_lastline_done();
// Called right after the display timing is switched to free run.
void framesync_freerun_hook();
// The measured display V total (bits 27:16 of 0xb802803c).
uint16_t framesync_measure_dvtotal();
