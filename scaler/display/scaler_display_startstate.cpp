// Start state of the scaler display pipeline: no input timing is set up yet,
// so no display clock is under flow and no 3D output runs.
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"

void drvif_clock_check_dclk_underflow() { drvif_clock_dclk_underflow = 0; }

void drvif_clock_check_dclk2_underflow() { drvif_clock_dclk_underflow = 0; }

int drvif_scaler3d_is3DOutput() { return 0; }
