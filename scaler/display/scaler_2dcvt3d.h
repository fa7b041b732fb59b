// State of the 2D-to-3D conversion that other modules read, and the depth,
// shift-step and OSD-shift settings they hand to it.
#pragma once

#include <cstdint>

struct ScalerDispInfo;

// The user's 2D-to-3D switch.
uint8_t scaler_2Dcvt3D_get_userEnableStatus();
// The state of the second capture path of the conversion (0 idle).
uint8_t scaler_2Dcvt3D_get_vgip2CurState();
// Non-zero while the second capture path serves the conversion.
uint8_t scaler_2Dcvt3D_get_vgip2EnableStatus();
// The source type and 'from' code the conversion saved from the main path.
uint8_t scaler_2Dcvt3D_get_vgip1SrcType();
uint8_t scaler_2Dcvt3D_get_vgip1SrcFrom();
// The mode id, V frequency (0.1 Hz), capture width and length and the
// interlaced flag saved with them.
int32_t scaler_2Dcvt3D_get_vgip1ModeCurr();
uint32_t scaler_2Dcvt3D_get_vgip1FrameRate();
uint32_t scaler_2Dcvt3D_get_vgip1Width();
uint32_t scaler_2Dcvt3D_get_vgip1Length();
int32_t scaler_2Dcvt3D_get_vgip1Interlace();
// The input H and V totals saved with them.
uint16_t scaler_2Dcvt3D_get_vgip1IHTotal();
uint16_t scaler_2Dcvt3D_get_vgip1IVTotal();
// The display side makes the two views (the D-domain road).
int scaler_2Dcvt3D_isHwShiftMode();
// The second capture path runs for a saved TV source, or a TV or AV source.
int scaler_2Dcvt3D_isTvVgip2Active();
int scaler_2Dcvt3D_isTvAvVgip2Active();

// The capture the conversion asks of the main path: horizontal decimation
// and its width, half or double length, line repeat, the frame-rate
// conversion of a second capture with three buffers, the extra capture width
// and the V length trim.
int scaler_2Dcvt3D_isHoriDecimation();
uint32_t scaler_2Dcvt3D_get_decimWidth();
int scaler_2Dcvt3D_isHalfLength();
uint8_t scaler_2Dcvt3D_get_fixedHalfLengthOption();
uint32_t scaler_2Dcvt3D_get_halfLengthTarget();
int scaler_2Dcvt3D_isDoubleLength();
uint8_t scaler_2Dcvt3D_get_lineRepeatStatus();
int scaler_2Dcvt3D_isTimingFrc();
int16_t scaler_2Dcvt3D_get_capWidthExtra();
int16_t scaler_2Dcvt3D_get_vLenAdj();

struct Scaler2Dcvt3DAdjustData;
// Adds the conversion's corrections to the picture-adjust deltas.
void scaler_2Dcvt3D_adjust_window(Scaler2Dcvt3DAdjustData* adjust);

// Add the conversion's H and V adjustments to the capture delays of a
// channel (0 SLR_CH1, else SLR_CH2).
void scaler_2Dcvt3D_adjust_ihsDelay(uint8_t channel);
void scaler_2Dcvt3D_adjust_ivsDelay(uint8_t channel);

// The capture offset of a depth -15..15 for the current display.
int8_t scaler_2Dcvt3D_depth_to_shift(int8_t depth);
// Moves the left and right capture starts of a display record by the depth.
void scaler_2Dcvt3D_set_depth(ScalerDispInfo* record, int8_t depth);
// Pixel shift count of the capture-shift road.
void scaler_2Dcvt3D_set_pixelShiftStep(int step);
// The 3D OSD shift: whether it is on, and its value.
uint8_t scaler_2Dcvt3D_get_osdShiftEnable();
void scaler_2Dcvt3D_set_osdShiftValue(int32_t value);
