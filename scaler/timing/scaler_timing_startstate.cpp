// Start state of timing detection and frame sync: no frame-sync algorithm
// has run, so there is no FRC last-line result, and the measures read what
// the hardware holds.
#include "platform/io_reg.h"
#include "scaler/timing/framesync.h"

int framesync_get_frc_lastline_done() { return 0; }

void framesync_freerun_hook() {}

uint16_t framesync_measure_dvtotal()
{
    constexpr uint32_t kDvtotalMeasure = 0xb802803c;
    return uint16_t((IoReg_Read32(kDvtotalMeasure) >> 16) & 0xfff);
}

// No capture path or VGIP has been set up by the mode detection yet: there
// is nothing to switch off.
#include "scaler/timing/mode_measure.h"

void drvif_mode_disable_path(uint8_t) {}
void drvif_mode_disable_vgip(uint8_t) {}
