// Start state of timing detection and frame sync: no frame-sync algorithm
// has run, so there is no FRC last-line result, and the measures read what
// the hardware holds; the sync processor has no mode to set up.
#include "platform/io_reg.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/syncproc.h"

int framesync_get_frc_lastline_done() { return 0; }

void framesync_freerun_hook() {}

uint16_t framesync_measure_dvtotal()
{
    constexpr uint32_t kDvtotalMeasure = 0xb802803c;
    return uint16_t((IoReg_Read32(kDvtotalMeasure) >> 16) & 0xfff);
}

void SyncProc_SetClock(uint8_t, int) {}
void SyncProc_SetVPosition(uint8_t) {}

// The auto-adjust sequence has not run: its status byte is clear.
#include "scaler/timing/auto_adjust.h"

uint8_t ucAutoAdjustStatus;
