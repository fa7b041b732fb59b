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

// The 2D-to-3D conversion is off: no user switch, its second capture path
// idle, nothing saved from the main path.
#include "scaler/display/scaler_2dcvt3d.h"

uint8_t scaler_2Dcvt3D_get_userEnableStatus() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip2CurState() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip1SrcType() { return 0; }

// The scaler memory region is not set up: the capture bounds have no block
// to take, and no slot holds memory; the bounds stay at their reset values.
#include <cstdio>

#include "scaler/display/scaler_memory.h"

void drvif_memory_set_capture_bounds() { printf("fail to get memory information\n"); }

uint32_t drvif_memory_report_leaks() { return 0x7fffff; }
