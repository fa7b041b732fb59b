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

// The auto-adjust sequence has not run: its status byte is clear.
#include "scaler/timing/auto_adjust.h"

uint8_t ucAutoAdjustStatus;

// No ADC colour record has been calibrated or registered: the ADC keeps the
// gains and offsets it has.
void drvif_adc_apply_color(uint8_t) {}

// ADC colour data: no gain/offset writer is built yet; a write changes
// nothing.
#include "scaler/timing/adc_color.h"

void drvif_adc_set_gain_offset(uint8_t, uint16_t, uint8_t) {}
