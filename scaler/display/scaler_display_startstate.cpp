// Start state of the scaler display pipeline: no input timing is set up yet,
// so no display clock is under flow and no 3D output runs.
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_clock.h"

void drvif_clock_check_dclk_underflow() { drvif_clock_dclk_underflow = 0; }

void drvif_clock_check_dclk2_underflow() { drvif_clock_dclk_underflow = 0; }

int drvif_scaler3d_is3DOutput() { return 0; }

// No output mode overrides the stored aspect-ratio type.
#include "scaler/display/scaler_ratio.h"

namespace {

int g_ratio_type;
int32_t g_ratio_offset[4];

}  // namespace

void Scaler_SetRatioType(int type) { g_ratio_type = type; }

void Scaler_SetRatioWindowOffset(int32_t x, int32_t y, int32_t width, int32_t height)
{
    g_ratio_offset[0] = x;
    g_ratio_offset[1] = y;
    g_ratio_offset[2] = width;
    g_ratio_offset[3] = height;
}

int Scaler_GetEffectiveRatioType() { return g_ratio_type; }
