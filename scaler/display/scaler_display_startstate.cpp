// Start state of the parts of the scaler display pipeline that are not built
// yet; each block names the module whose answers it gives.

// 2D-to-3D conversion state, depth and shift step: the conversion is off,
// no user switch, its second capture path idle, nothing saved from the main
// path, no D-domain road, no capture adjustment, no decimation, line repeat
// or length change; depth, shift step and OSD shift have nothing to act on.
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
int scaler_2Dcvt3D_isHoriDecimation() { return 0; }
uint32_t scaler_2Dcvt3D_get_decimWidth() { return 0; }
int scaler_2Dcvt3D_isHalfLength() { return 0; }
uint8_t scaler_2Dcvt3D_get_fixedHalfLengthOption() { return 0; }
uint32_t scaler_2Dcvt3D_get_halfLengthTarget() { return 540; }
int scaler_2Dcvt3D_isDoubleLength() { return 0; }
uint8_t scaler_2Dcvt3D_get_lineRepeatStatus() { return 0; }
int scaler_2Dcvt3D_isTimingFrc() { return 0; }
int16_t scaler_2Dcvt3D_get_capWidthExtra() { return 0; }
int16_t scaler_2Dcvt3D_get_vLenAdj() { return 0; }
void scaler_2Dcvt3D_adjust_window(Scaler2Dcvt3DAdjustData*) {}

// Input-path decision: no 3D flow.
#include "scaler/display/scaler_input_path.h"

int drvif_scaler3d_decide_3d_flow() { return 0; }

// 3D DMA memory: no 3D DMA path to start.
#include "scaler/display/scaler_3ddma.h"

void memory_3ddma_control() {}

// Raw capture dump: the memory-side dump is not set up yet; the capture
// block keeps its address.
#include "scaler/display/scaler_memory.h"

void drvif_memory_set_dump_capture(uint32_t, uint16_t, uint16_t) {}
