// Start state of timing detection: no capture path or VGIP has been set up
// by the mode detection yet, so there is nothing to switch off.
#include "scaler/timing/mode_measure.h"

void drvif_mode_disable_path(uint8_t) {}
void drvif_mode_disable_vgip(uint8_t) {}
