// Start state of the parts of the scaler display pipeline that are not built
// yet; each block names the module whose answers it gives.

// Aspect ratio and VO information (driver state flags): no output mode
// overrides the stored aspect-ratio type, and no VO information has been
// read from the firmware.
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vo_info.h"

namespace {

int g_ratio_type;
int32_t g_ratio_offset[4];
ScalerVoInfo g_vo_info;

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
uint32_t Scaler_GetDispRatioType() { return uint32_t(Scaler_GetEffectiveRatioType()); }

ScalerVoInfo& Scaler_GetVoInfo() { return g_vo_info; }
uint8_t Scaler_VOFrom() { return uint8_t(g_vo_info.source); }

// 2D-to-3D conversion state, depth and shift step: the conversion is off,
// no user switch, its second capture path idle, nothing saved from the main
// path, no D-domain road; depth, shift step and OSD shift have nothing to
// act on.
#include "scaler/display/scaler_2dcvt3d.h"

uint8_t scaler_2Dcvt3D_get_userEnableStatus() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip2CurState() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip1SrcType() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip1SrcFrom() { return 0; }
int scaler_2Dcvt3D_isHwShiftMode() { return 0; }
int scaler_2Dcvt3D_isTvVgip2Active() { return 0; }
int scaler_2Dcvt3D_isTvAvVgip2Active() { return 0; }
int8_t scaler_2Dcvt3D_depth_to_shift(int8_t) { return 0; }
void scaler_2Dcvt3D_set_depth(ScalerDispInfo*, int8_t) {}
void scaler_2Dcvt3D_set_pixelShiftStep(int) {}
uint8_t scaler_2Dcvt3D_get_osdShiftEnable() { return 0; }
void scaler_2Dcvt3D_set_osdShiftValue(int32_t) {}

// Capture window: no de-interlacer is set up, so none drops lines.
#include "scaler/display/scaler_capture.h"

int drv_scaler_is_di_cut4(uint8_t) { return 0; }

// ADC sampling clock: the divider keeps its start value.
#include "scaler/display/scaler_aclk.h"

void drvif_clock_select_adc_clk_div(uint8_t) {}

// Multi-picture presets: no preset table, every window 0 x 0 at (0, 0).
#include "scaler/display/scaler_mp.h"

void drvif_scaler_get_mp_window_size(uint8_t, uint16_t* width, uint16_t* height)
{
    *width = 0;
    *height = 0;
}

void drvif_scaler_get_mp_window_pos(uint8_t, uint8_t, uint16_t* x, uint16_t* y)
{
    *x = 0;
    *y = 0;
}

// The scaler memory region is not set up: the capture bounds have no block
// to take, no slot holds memory and no display buffer is read; the bounds
// stay at their reset values.
#include <cstdio>

#include "scaler/display/scaler_memory.h"

void drvif_memory_set_capture_bounds() { printf("fail to get memory information\n"); }

uint32_t drvif_memory_report_leaks() { return 0x7fffff; }

void drvif_memory_apply_display_dbuffer() {}
