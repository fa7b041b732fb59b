// The 2D-to-3D conversion: a 2D source shown in 3D on a 120 Hz panel. The
// module keeps the conversion's state record and decides which road a source
// takes: the D-domain road (the display side makes the two views), the
// capture-shift road of a VO source (the main capture shifts the picture
// between the eyes), or the VGIP2 road of every other source (the second
// capture path copies the picture into the sub buffers, the VO reads them at
// twice the rate and the main display switches to the VO row). It also holds
// the depth and shift-step arithmetic, the capture adjustments and the 3D
// OSD shift. No lock: callers hold the scaler mutex.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScalerDispInfo;

// The source type stored as the saved one once that source was replaced.
constexpr uint8_t SCALER_2DCVT3D_SRC_REPLACED = 18;

// The argument of command 93: four big-endian words 0, 0, V start delta and
// V length delta (each sign-extended).
struct Scaler2Dcvt3DPosFineTune {
    uint32_t word[4];
};
static_assert(sizeof(Scaler2Dcvt3DPosFineTune) == 16, "four words");

// ---------------------------------------------------------------------------
// State record: plain accessors.

uint8_t scaler_2Dcvt3D_get_enableStatus();
uint8_t scaler_2Dcvt3D_get_ddEnableStatus();
uint8_t scaler_2Dcvt3D_get_zoomMode();
uint8_t scaler_2Dcvt3D_get_vgip1SrcIdx();
uint16_t scaler_2Dcvt3D_get_vgip1IHCount();
uint8_t scaler_2Dcvt3D_get_srcChangeFlag();
void scaler_2Dcvt3D_set_srcChangeFlag(uint8_t flag);
uint8_t scaler_2Dcvt3D_get_vgip2SrcOpen();
void scaler_2Dcvt3D_set_vgip2SrcOpen(uint8_t open);
uint32_t scaler_2Dcvt3D_get_vdcFreeRunFrameRate();
void scaler_2Dcvt3D_set_vdcFreeRunFrameRate(uint32_t rate);
uint32_t scaler_2Dcvt3D_get_picDeciMode();
void scaler_2Dcvt3D_set_picDeciMode(uint32_t mode);
void scaler_2Dcvt3D_set_vgip2EnableStatus(uint8_t on);
uint8_t scaler_2Dcvt3D_get_osdShiftWay();
int32_t scaler_2Dcvt3D_get_hTotalAdj();
int32_t scaler_2Dcvt3D_get_hBlankMax();
int32_t scaler_2Dcvt3D_get_vStaAdj();
uint8_t scaler_2Dcvt3D_get_shiftStepEnable();
uint8_t scaler_2Dcvt3D_set_shiftStepEnable(uint8_t on);

// Stored only on a pattern-retarder panel; elsewhere 0 with a warning.
void scaler_2Dcvt3D_set_zoomMode(uint8_t mode);
void scaler_2Dcvt3D_set_ddEnableStatus(uint8_t on);
void scaler_2Dcvt3D_set_lineRepeatStatus(uint8_t on);

// Build options with their fixed answers.
uint8_t scaler_2Dcvt3D_get_keep2DDiOption();  // 0

// ---------------------------------------------------------------------------
// Decisions (0 or 1).

int scaler_2Dcvt3D_isMainSrcHdmi();
int scaler_2Dcvt3D_isUserEnabled3D();
int scaler_2Dcvt3D_isHdmiVgip2Active();
int scaler_2Dcvt3D_isVgip2SrcInUse();
int scaler_2Dcvt3D_isVoSrcIdle();
int scaler_2Dcvt3D_isKeep2DCfg();
// The first row of the registered source table that is a VO row, or -1.
int scaler_2Dcvt3D_find_voSrcIndex();

// ---------------------------------------------------------------------------
// State machine and set-up.

// Moves the VGIP2 state (0-4); going back to 0 on a 120 Hz panel tears the
// VGIP2 road down.
void scaler_2Dcvt3D_set_vgip2CurState(int32_t state);
// The user switch: tells the firmware's scaler driver (commands 117, 119,
// 92 and 93); switching off twice does nothing.
void scaler_2Dcvt3D_set_userEnableStatus(uint8_t on);
// Whether the current source permits the conversion; 0 stops the VGIP2 road.
void scaler_2Dcvt3D_set_srcEnableStatus(uint8_t on);
// Forced horizontal decimation (command 118).
void scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(uint8_t on);
// The search state's set-up once the display is known: 0.
int scaler_2Dcvt3D_setup(ScalerDispInfo* record, int strength, int depth);
void scaler_2Dcvt3D_start_vgip2(ScalerDispInfo* record);
void scaler_2Dcvt3D_save_vgip1Info();
void scaler_2Dcvt3D_copy_vgip1ToVgip2();
void scaler_2Dcvt3D_set_vgip2ScaleDown();
void scaler_2Dcvt3D_set_vgip2CaptureEnable(uint8_t on);
// Configures the VO for the VGIP2 buffers (video procedure 520).
void scaler_2Dcvt3D_init_voConfig();
// The RTNR and DI switch-off of the Initial and DetectMode states: 1 when
// they cleared the display's bits.
int scaler_2Dcvt3D_rtnrOffForVo();
int scaler_2Dcvt3D_diOffForVo();
// Library start-up: 0.
int scaler_2Dcvt3D_init();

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
// The 3D OSD shift (register 0xb80282b4). The value is clamped to -29..25
// and written to both eyes' fields while the shift is on (0 is written
// always). The way sets the R direction bit for 0, else the L one. Switching
// the shift on applies the scaler control's stored value, off applies 0.
uint8_t scaler_2Dcvt3D_get_osdShiftEnable();
void scaler_2Dcvt3D_set_osdShiftValue(int32_t value);

// ---------------------------------------------------------------------------
// Depth and shift step.

// Left (main) and right capture H starts; an odd start of a 4:2:2 input is
// made even (left down, right up).
void scaler_2Dcvt3D_set_hActStaL(int32_t value);
void scaler_2Dcvt3D_set_hActStaR(int32_t value);
// Shift step, depth gain, colour gain and both starts of the hardware-shift
// engine from the user's depth and strength; only while the shift step is
// enabled.
void Setting_Shift_Step();
// Shift step and starts from the built-in tables: depth index -5..5,
// strength index 0..8; other indexes change nothing.
void scaler_2Dcvt3D_set_shiftByTable(int depthIndex, int strengthIndex);

// Right-view window and shift control fields.
uint32_t scaler_2Dcvt3D_get_rVActLen();
void scaler_2Dcvt3D_set_rVActLen(uint32_t value);
uint32_t scaler_2Dcvt3D_get_rVActSta();
void scaler_2Dcvt3D_set_rVActSta(uint32_t value);
uint32_t scaler_2Dcvt3D_get_rHActWid();
void scaler_2Dcvt3D_set_rHActWid(uint32_t value);
uint32_t scaler_2Dcvt3D_get_rHActSta();
uint32_t scaler_2Dcvt3D_get_shiftCtrlBit1();
void scaler_2Dcvt3D_set_shiftCtrlBit1(uint32_t bit);
uint32_t scaler_2Dcvt3D_get_pixelShiftCount();

// Hardware-shift engine control fields.
uint32_t scaler_2Dcvt3D_get_vgip2HwEnable();
void scaler_2Dcvt3D_set_hwShiftEnable(uint32_t bit);
uint32_t scaler_2Dcvt3D_get_hwShiftBit1();
void scaler_2Dcvt3D_set_hwShiftBit1(uint32_t bit);
uint32_t scaler_2Dcvt3D_get_hwShiftBit3();
void scaler_2Dcvt3D_set_hwShiftBit3(uint32_t bit);
uint32_t scaler_2Dcvt3D_get_hwShiftField8();
void scaler_2Dcvt3D_set_hwShiftField8(uint32_t value);
void scaler_2Dcvt3D_get_hwShiftParams(uint8_t* bit2, uint8_t* f20, uint8_t* f16, uint8_t* f12);
void scaler_2Dcvt3D_set_hwShiftParams(uint8_t bit2, uint8_t f20, uint8_t f16, uint8_t f12);
uint32_t scaler_2Dcvt3D_get_hwShiftGain();
void scaler_2Dcvt3D_set_hwShiftGain(uint32_t value);
uint32_t scaler_2Dcvt3D_get_hwShiftCgain();
void scaler_2Dcvt3D_set_hwShiftCgain(uint32_t value);
// Puts the engine's fields back to their defaults.
void scaler_2Dcvt3D_reset_hwShift();

// ---------------------------------------------------------------------------
// Picture adjustments and the 3D OSD shift.

void scaler_2Dcvt3D_calc_hTotalAdj();
void scaler_2Dcvt3D_align_capWidth64(uint16_t width);
void scaler_2Dcvt3D_calc_vAdj();
void scaler_2Dcvt3D_set_osdShiftWay(uint8_t way);
void scaler_2Dcvt3D_set_osdShiftEnable(uint8_t on);
void scaler_2Dcvt3D_set_osdShiftR(uint32_t value);
void scaler_2Dcvt3D_set_osdShiftL(uint32_t value);
// The 11-bit L and R fields of the OSD shift register.
void scaler_2Dcvt3D_get_3dOsdShiftOffset(uint32_t* left, uint32_t* right);
