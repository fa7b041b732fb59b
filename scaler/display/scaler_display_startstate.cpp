// Start state of the parts of the scaler display pipeline that are not built
// yet; each block names the module whose answers it gives.

// 2D-to-3D conversion state, depth and shift step: the conversion is off,
// no user switch, its second capture path idle, nothing saved from the main
// path, no D-domain road, no capture adjustment; depth, shift step and OSD
// shift have nothing to act on.
#include "scaler/display/scaler_2dcvt3d.h"

uint8_t scaler_2Dcvt3D_get_userEnableStatus() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip2CurState() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip2EnableStatus() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip1SrcType() { return 0; }
uint8_t scaler_2Dcvt3D_get_vgip1SrcFrom() { return 0; }
int32_t scaler_2Dcvt3D_get_vgip1ModeCurr() { return 0; }
uint32_t scaler_2Dcvt3D_get_vgip1FrameRate() { return 0; }
uint32_t scaler_2Dcvt3D_get_vgip1Width() { return 0; }
uint32_t scaler_2Dcvt3D_get_vgip1Length() { return 0; }
int32_t scaler_2Dcvt3D_get_vgip1Interlace() { return 0; }
uint16_t scaler_2Dcvt3D_get_vgip1IHTotal() { return 0; }
uint16_t scaler_2Dcvt3D_get_vgip1IVTotal() { return 0; }
int scaler_2Dcvt3D_isHwShiftMode() { return 0; }
int scaler_2Dcvt3D_isTvVgip2Active() { return 0; }
int scaler_2Dcvt3D_isTvAvVgip2Active() { return 0; }
void scaler_2Dcvt3D_adjust_ihsDelay(uint8_t) {}
void scaler_2Dcvt3D_adjust_ivsDelay(uint8_t) {}
int8_t scaler_2Dcvt3D_depth_to_shift(int8_t) { return 0; }
void scaler_2Dcvt3D_set_depth(ScalerDispInfo*, int8_t) {}
void scaler_2Dcvt3D_set_pixelShiftStep(int) {}
uint8_t scaler_2Dcvt3D_get_osdShiftEnable() { return 0; }
void scaler_2Dcvt3D_set_osdShiftValue(int32_t) {}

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

// Display frame-buffer reading: no display buffer is read yet, so there is
// nothing to apply.
#include "scaler/display/scaler_memory.h"

void drvif_memory_apply_display_dbuffer() {}
