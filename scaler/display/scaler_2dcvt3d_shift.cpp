// 2D-to-3D depth and shift step: the user's depth becomes a pixel offset
// between the left and right capture starts, the strength a per-line shift
// count; the hardware-shift engine takes a shift step, depth gain and colour
// gain computed in floating point, or a shift step and starts from tables.
#include <cstdio>

#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/display/scaler_vgip_regs.h"

namespace {

// Converts depth and strength into register fields that offset the two eyes' captures and shift
// the picture line by line. There are three ways in: a depth that moves both starts around the
// record's active start, a step scaled to a pixel shift count, and the hardware-shift settings,
// computed or taken from tables. They overlap in the left start and the shift count, so the last
// call decides those fields. Most updates read a whole register, replace some fields and write it
// back, which relies on the caller's lock. The remaining functions expose single fields.
constexpr uint32_t kShiftCtrl = 0xb8022294;
constexpr uint32_t kHwShift = 0xb8022298;

// Shift control.
constexpr RegField<> kShiftOn{kShiftCtrl, 0, 1};
constexpr RegField<> kShiftBit1{kShiftCtrl, 1, 1};
// Eight bits wide, so a count above 255 does not fit. The pixel shift, the computed settings and
// the table settings all write it.
constexpr RegField<> kPixelShiftCount{kShiftCtrl, 24, 8};

// Hardware-shift engine control.
constexpr RegField<> kHwEnable{kHwShift, 0, 1};
constexpr RegField<> kHwBit1{kHwShift, 1, 1};
constexpr RegField<> kHwBit2{kHwShift, 2, 1};
constexpr RegField<> kHwBit3{kHwShift, 3, 1};
constexpr RegField<> kHwField8{kHwShift, 8, 4};
constexpr RegField<> kHwField12{kHwShift, 12, 4};
constexpr RegField<> kHwField16{kHwShift, 16, 4};
constexpr RegField<> kHwField20{kHwShift, 20, 4};
constexpr RegField<> kHwGain{kHwShift, 24, 6};
constexpr RegField<> kHwCgain{kHwShift, 30, 2};

// Capture windows: left (main) view, right view, VGIP2.
constexpr RegField<> kLeftHStart{kVgip[0].hWindow, 16, 13};
constexpr RegField<> kLeftHWidth{kVgip[0].hWindow, 0, 13};
// The right view has its own window register, so its width and V range must be brought in line
// with the main view separately.
constexpr RegField<> kRightHStart{kVgipRightHWindow, 16, 13};
constexpr RegField<> kRightHWidth{kVgipRightHWindow, 0, 13};
constexpr RegField<> kRightVStart{kVgipRightVWindow, 16, 12};
constexpr RegField<> kRightVLength{kVgipRightVWindow, 0, 12};
constexpr RegField<> kMainVStart{kVgip[0].vWindow, 16, 12};
constexpr RegField<> kMainVLength{kVgip[0].vWindow, 0, 12};
constexpr RegField<> kVgip2HStart{kVgip[1].hWindow, 16, 13};

// Status bits the pixel shift sets.
constexpr uint32_t kStatusFlags = 0x3000000;  // bits 25:24
constexpr uint32_t kStatusBit16 = 1u << 16;
constexpr uint32_t kStatusBit17 = 1u << 17;

// Main scale-down: H enable bit, and the VGIP2 set's H factor.
constexpr uint32_t kScaleDownControl = 0xb8025204;
constexpr uint32_t kScaleDownHEnable = 1u << 0;
constexpr uint32_t kVgip2HFactor = 0xb8025408;
constexpr uint32_t kScaleFactorField = 0xffffff;

constexpr int kDepthRows = 11;     // depth index -5..5
constexpr int kStrengthCols = 9;   // strength index 0..8

// Indexed by depth index + 5, so depth 0 uses the sixth entry, 37. Strength has no influence on
// the step.
constexpr uint8_t kTableShiftStep[kDepthRows] = {0, 5, 16, 21, 32, 37, 48, 64, 80, 96, 112};

// Left starts fall as strength rises up to index 4 and then stay level; from there the VGIP2 table
// takes over.
constexpr uint8_t kTableLeftStart[kDepthRows][kStrengthCols] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},          {4, 3, 3, 3, 2, 2, 2, 2, 2},
    {8, 7, 6, 5, 4, 4, 4, 4, 4},          {12, 10, 9, 8, 6, 6, 6, 6, 6},
    {16, 14, 12, 10, 8, 8, 8, 8, 8},      {20, 17, 15, 12, 10, 10, 10, 10, 10},
    {26, 22, 19, 16, 13, 13, 13, 13, 13}, {34, 29, 28, 21, 17, 17, 17, 17, 17},
    {44, 38, 33, 27, 22, 22, 22, 22, 22}, {50, 43, 37, 31, 25, 25, 25, 25, 25},
    {60, 51, 44, 37, 30, 30, 30, 30, 30},
};

// Zero up to strength index 4, then rising until it equals the left start at index 8. For depth 0
// the left/VGIP2 pair goes from 20/0 through 10/0 to 10/10.
constexpr uint8_t kTableVgip2Start[kDepthRows][kStrengthCols] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},   {0, 0, 0, 0, 0, 0, 0, 1, 2},    {0, 0, 0, 0, 0, 1, 2, 3, 4},
    {0, 0, 0, 0, 0, 1, 3, 4, 6},   {0, 0, 0, 0, 0, 2, 4, 6, 8},    {0, 0, 0, 0, 0, 2, 5, 7, 10},
    {0, 0, 0, 0, 0, 3, 6, 9, 13},  {0, 0, 0, 0, 0, 4, 8, 12, 17},  {0, 0, 0, 0, 0, 5, 11, 16, 22},
    {0, 0, 0, 0, 0, 6, 12, 18, 25}, {0, 0, 0, 0, 0, 7, 14, 21, 30},
};

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
bool yuv422_input() { return Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_422) != 0; }

}  // namespace

int8_t scaler_2Dcvt3D_depth_to_shift(int8_t depth)
{
    const bool on = scaler_2Dcvt3D_get_userEnableStatus() != 0;
    // Full depth 15 is worth 24 pixels with the user switch on and 12 with it off; depth -15 is
    // worth -30 or -15.
    const int multiplier = on ? (depth < 0 ? 30 : 24) : (depth < 0 ? 15 : 12);
    // The result has to fit eight signed bits, which holds for the -15..15 that set_depth passes.
    const int8_t d = int8_t(depth * multiplier / 15);
    const int32_t iw = int32_t(info(SLR_INPUT_IPH_ACT_WID));
    const int32_t dw = int32_t(info(SLR_INPUT_DISP_WID));
    if (dw == 0) {
        printf("[2D3D] no display width, depth shift 0\n");
        return 0;
    }
    // Converts display pixels to capture pixels, truncating toward zero: depth 10 with the switch
    // on gives 16, and 16 * 1280 / 1920 = 10.
    return int8_t(d * iw / dw);
}

void scaler_2Dcvt3D_set_depth(ScalerDispInfo* record, int8_t depth)
{
    if (depth > 15)
        depth = 15;
    if (depth < -15)
        depth = -15;
    const int8_t shift = scaler_2Dcvt3D_depth_to_shift(depth);
    // The base comes from the record and not from the register, so repeated calls do not add up.
    // Base 200 and shift 10 give left 190 and right 210.
    const int32_t base = record->iphActSta;
    scaler_2Dcvt3D_set_hActStaL(base - shift);
    scaler_2Dcvt3D_set_hActStaR(base + shift);
}

void scaler_2Dcvt3D_set_hActStaL(int32_t value)
{
    // In 4:2:2 two neighbouring pixels share their chroma samples, so an odd start would split a
    // pair.
    if (yuv422_input() && (value & 1) != 0)
        value -= 1;
    reg_set(kLeftHStart, uint32_t(value));
    printf("[2D3D] hactSta_L = %d,%x\n", value, IoReg_Read32(kLeftHStart.reg));
}

void scaler_2Dcvt3D_set_hActStaR(int32_t value)
{
    // Rounding goes the opposite way to the left start, so a positive depth never loses
    // separation: 195 and 205 become 194 and 206.
    if (yuv422_input() && (value & 1) != 0)
        value += 1;
    uint32_t word = IoReg_Read32(kRightHStart.reg);
    word = kRightHStart.put(word, uint32_t(value));
    // The right view takes over the left width as it stands in the register now, so a new left
    // width must be written before this call.
    word = kRightHWidth.put(word, reg_get(kLeftHWidth));
    IoReg_Write32(kRightHStart.reg, word);
    printf("[2D3D] hactSta_R = %d,%x\n", value, IoReg_Read32(kRightHStart.reg));
}

void scaler_2Dcvt3D_set_pixelShiftStep(int step)
{
    if (drvif_scaler3d_is2Dcvt3DOn() != 0)
        return;
    const uint32_t w = info(SLR_INPUT_IPH_ACT_WID);
    const uint32_t l = info(SLR_INPUT_IPV_ACT_LEN);
    const uint32_t dw = info(SLR_INPUT_DISP_WID);
    // Both values are divisors below; on zero the registers keep their earlier shift.
    if (l == 0 || dw == 0) {
        printf("[2D3D] no capture length or display width, pixel shift kept\n");
        return;
    }
    // The factor 4096 keeps the fraction that the divisions would lose: step 10, width 1920,
    // length 1080 and display width 1920 give 37. The product of step and width must stay below
    // 1048576 for the shifted value to fit 32 bits.
    uint32_t count = ((uint32_t(step) * w) << 12) / l / dw;
    if (count > 255) {
        printf("ERR: actwid/len/dispWid[%d/%d/%d], count=step[%d=%d]\n", int(w), int(l), int(dw), step, int(count));
        count &= 0xff;
    }

    const Scaler2Dcvt3DState& st = g_2dcvt3d;
    uint32_t set = kStatusBit16;
    // Bit 17 is added only once the user switch is on and the VGIP2 state has left 0.
    if (st.userEnable != 0 && st.vgip2CurState != 0)
        set |= kStatusBit17;
    IoReg_Mask32(kVgip[0].status, ~kStatusFlags, set);

    uint32_t ctrl = IoReg_Read32(kShiftCtrl);
    ctrl = kPixelShiftCount.put(ctrl, count);
    // The on bit follows the count, not the step, so a small step that rounds down to 0 also
    // switches the shift off. Both go out in one write.
    ctrl = kShiftOn.put(ctrl, count != 0 ? 1 : 0);
    IoReg_Write32(kShiftCtrl, ctrl);
    printf("[2D3D] pixelShiftStep %d=0x%d\n", step, int(count));

    // H scale-down is switched off only when there is no shift, the display is at least as wide as
    // the capture and the VGIP2 factor is one to one. A non-zero step switches it on; other cases
    // with step 0 leave the bit alone.
    if (st.userEnable != 0 && dw >= w && step == 0 &&
        (IoReg_Read32(kVgip2HFactor) & kScaleFactorField) == SCALER_FACTOR_ONE)
        IoReg_ClearBits(kScaleDownControl, kScaleDownHEnable);
    else if (step != 0)
        IoReg_SetBits(kScaleDownControl, kScaleDownHEnable);
}

void Setting_Shift_Step()
{
    if (g_2dcvt3d.shiftStepEnable != 1)
        return;
    const int32_t iw = int32_t(info(SLR_INPUT_IPH_ACT_WID));
    const int32_t ih = int32_t(info(SLR_INPUT_IPV_ACT_LEN));
    const int32_t dw = int32_t(info(SLR_INPUT_DISP_WID));
    const int32_t dh = int32_t(info(SLR_INPUT_DISP_LEN));
    const int32_t sta = int32_t(info(SLR_INPUT_IPH_ACT_STA));
    const int s = Scaler_Get2DCvt3D_Strength();
    const int d = Scaler_Get2DCvt3D_Depth();
    // The height divides an integer below, so zero must be caught before the arithmetic starts.
    if (dw == 0 || dh == 0) {
        printf("[2D3D] no display window, shift step kept\n");
        return;
    }

    // Strength 0..15 is mapped to 0..8 and depth 0..15 to -5..5.
    const float srm = float(s) / 15 * 8;
    const float drm = float(d) / 15 * 10 - 5;
    // The division is done in integers before the conversion: 1080 lines give 113, not 113.78.
    // Changing that would alter the step and both starts.
    const float ssf = float(122880 / dh);
    const float r = float(5 * iw) / float(dw);
    const float gf = ((((2 * r / 2) * 64) * 8) * 2) / 3 / 63;
    // With 1080 display lines, strength 15 gives 113 * 8 / 5 = 180 and strength 5 gives 60.
    const int32_t shiftStep = int32_t(ssf * srm / 5);
    // With equal capture and display widths gf is about 27.09, so strength 15 gives a gain of 43.
    const int32_t gain = int32_t(gf * srm / 5);
    // The code does not rise with strength: strengths 3, 5, 10 and 15 remap to 1.6, 2.67, 5.33 and
    // 8 and select 0, 3, 2 and 1.
    const int32_t cgain = srm <= 2 ? 0 : srm <= 4 ? 3 : srm <= 6 ? 2 : 1;
    const double h = double(float(ih) * ssf / 4096) + 0.5;
    const float v = float(sta + h / 2);
    const float w = float(sta - h / 2);
    // v and w lie evenly around the active start, so mid is that start again and span is their
    // distance scaled by strength.
    const float mid = (v + w) / 2;
    const float span = (v - w) * srm / 5;
    // Depth 15 brings both starts together at mid, while depth 0 puts them a full span to either
    // side. With start 200, 1080 lines and strength 15 the span is about 48.5, so depth 0 gives
    // left 248 and right 151.
    const int32_t leftStart = int32_t(mid + span / 2 - (span / 10) * drm);
    const int32_t rightStart = int32_t(mid - span / 2 + (span / 10) * drm);

    printf("I_Width=%d, I_Height=%d, D_Width=%d, D_Height=%d\n", iw, ih, dw, dh);
    printf("Depth/Strength[%d/%d], Depth_remap/Strength_remap[%f/%f]\n, Ori_Act_sta/Ori_Act_Wid[%d/%d]\n", d, s,
           double(drm), double(srm), sta, iw);
    printf(" Setting_Shift_Step(Shift_Step)=%d(%f)\n Setting_Gain(Depth_Gain)=%d(%f)\n "
           "Setting_Cgain(Depth_Cgain)=%d(%d)\n",
           shiftStep, double(ssf), gain, double(gf), cgain, 1);
    printf(" Setting_Modified_Act_St/Setting_Right_Act_St[%d/%d]\n\n", leftStart, rightStart);

    uint32_t hw = IoReg_Read32(kHwShift);
    uint32_t ctrl = IoReg_Read32(kShiftCtrl);
    uint32_t left = IoReg_Read32(kLeftHStart.reg);
    uint32_t right = IoReg_Read32(kRightHStart.reg);
    uint32_t rightV = IoReg_Read32(kRightVStart.reg);
    const uint32_t mainV = IoReg_Read32(kMainVStart.reg);
    // Only the two gains change in this register; the engine's enable bit keeps its value, so it
    // has to be switched on separately.
    hw = kHwCgain.put(kHwGain.put(hw, uint32_t(gain)), uint32_t(cgain));
    ctrl = kPixelShiftCount.put(ctrl, uint32_t(shiftStep));
    left = kLeftHStart.put(left, uint32_t(leftStart));
    right = kRightHStart.put(right, uint32_t(rightStart));
    // The right view copies the main view's V start and length, so both eyes capture the same
    // lines. Its H width is not touched here.
    rightV = kRightVLength.put(kRightVStart.put(rightV, kMainVStart.get(mainV)), kMainVLength.get(mainV));
    IoReg_Write32(kHwShift, hw);
    IoReg_Write32(kShiftCtrl, ctrl);
    IoReg_Write32(kLeftHStart.reg, left);
    IoReg_Write32(kRightHStart.reg, right);
    IoReg_Write32(kRightVStart.reg, rightV);
}

void scaler_2Dcvt3D_set_shiftByTable(int depthIndex, int strengthIndex)
{
    // Keeps the lookups inside the tables; the depth limits must match kDepthRows and the + 5
    // offset below.
    if (depthIndex < -5 || depthIndex > 5 || strengthIndex < 0 || strengthIndex >= kStrengthCols)
        return;
    const int row = depthIndex + 5;
    const uint32_t ctrl = kPixelShiftCount.put(IoReg_Read32(kShiftCtrl), kTableShiftStep[row]);
    // The second start goes to the VGIP2 window; the right-view window is not written on this
    // path.
    const uint32_t vgip2 = kVgip2HStart.put(IoReg_Read32(kVgip2HStart.reg), kTableVgip2Start[row][strengthIndex]);
    const uint32_t left = kLeftHStart.put(IoReg_Read32(kLeftHStart.reg), kTableLeftStart[row][strengthIndex]);
    IoReg_Write32(kShiftCtrl, ctrl);
    IoReg_Write32(kVgip2HStart.reg, vgip2);
    IoReg_Write32(kLeftHStart.reg, left);
}

uint32_t scaler_2Dcvt3D_get_rVActLen() { return reg_get(kRightVLength); }
// Setting_Shift_Step replaces this and the V start with the main view's values when it runs.
void scaler_2Dcvt3D_set_rVActLen(uint32_t value) { reg_set(kRightVLength, kRightVLength.cut(value)); }
uint32_t scaler_2Dcvt3D_get_rVActSta() { return reg_get(kRightVStart); }
void scaler_2Dcvt3D_set_rVActSta(uint32_t value) { reg_set(kRightVStart, value); }
uint32_t scaler_2Dcvt3D_get_rHActWid() { return reg_get(kRightHWidth); }
// Holds until the next set_hActStaR, which copies the left width over it.
void scaler_2Dcvt3D_set_rHActWid(uint32_t value) { reg_set(kRightHWidth, value); }
uint32_t scaler_2Dcvt3D_get_rHActSta() { return reg_get(kRightHStart); }
uint32_t scaler_2Dcvt3D_get_shiftCtrlBit1() { return reg_get(kShiftBit1); }
void scaler_2Dcvt3D_set_shiftCtrlBit1(uint32_t bit) { reg_set(kShiftBit1, bit); }
uint32_t scaler_2Dcvt3D_get_pixelShiftCount() { return reg_get(kPixelShiftCount); }

uint32_t scaler_2Dcvt3D_get_vgip2HwEnable() { return reg_get(kHwEnable); }
void scaler_2Dcvt3D_set_hwShiftEnable(uint32_t bit) { reg_set(kHwEnable, bit); }
uint32_t scaler_2Dcvt3D_get_hwShiftBit1() { return reg_get(kHwBit1); }
void scaler_2Dcvt3D_set_hwShiftBit1(uint32_t bit) { reg_set(kHwBit1, bit); }
uint32_t scaler_2Dcvt3D_get_hwShiftBit3() { return reg_get(kHwBit3); }
void scaler_2Dcvt3D_set_hwShiftBit3(uint32_t bit) { reg_set(kHwBit3, bit); }
uint32_t scaler_2Dcvt3D_get_hwShiftField8() { return reg_get(kHwField8); }
void scaler_2Dcvt3D_set_hwShiftField8(uint32_t value) { reg_set(kHwField8, kHwField8.cut(value)); }
uint32_t scaler_2Dcvt3D_get_hwShiftGain() { return reg_get(kHwGain); }
// Setting_Shift_Step overwrites this gain and the colour gain with computed values.
void scaler_2Dcvt3D_set_hwShiftGain(uint32_t value) { reg_set(kHwGain, kHwGain.cut(value)); }
uint32_t scaler_2Dcvt3D_get_hwShiftCgain() { return reg_get(kHwCgain); }
void scaler_2Dcvt3D_set_hwShiftCgain(uint32_t value) { reg_set(kHwCgain, kHwCgain.cut(value)); }

void scaler_2Dcvt3D_get_hwShiftParams(uint8_t* bit2, uint8_t* f20, uint8_t* f16, uint8_t* f12)
{
    const uint32_t word = IoReg_Read32(kHwShift);
    // Each output is optional; a null pointer skips that field.
    if (bit2 != nullptr)
        *bit2 = uint8_t(kHwBit2.get(word));
    if (f20 != nullptr)
        *f20 = uint8_t(kHwField20.get(word));
    if (f16 != nullptr)
        *f16 = uint8_t(kHwField16.get(word));
    if (f12 != nullptr)
        *f12 = uint8_t(kHwField12.get(word));
}

void scaler_2Dcvt3D_set_hwShiftParams(uint8_t bit2, uint8_t f20, uint8_t f16, uint8_t f12)
{
    // The four fields change in a single write, so the engine never runs with a partly updated
    // set.
    uint32_t word = IoReg_Read32(kHwShift);
    word = kHwBit2.put(word, bit2);
    word = kHwField20.put(word, f20);
    word = kHwField16.put(word, f16);
    word = kHwField12.put(word, f12);
    IoReg_Write32(kHwShift, word);
}

void scaler_2Dcvt3D_reset_hwShift()
{
    uint32_t word = IoReg_Read32(kHwShift);
    // Both gains go to the top of their fields, 3 in two bits and 63 in six. The enable bit, bit 1
    // and the field at bit 8 keep their values, so a running engine is not stopped.
    word = kHwCgain.put(word, 3);
    word = kHwGain.put(word, 63);
    word = kHwField20.put(word, 6);
    word = kHwField16.put(word, 4);
    word = kHwField12.put(word, 1);
    word = kHwBit3.put(word, 1);
    word = kHwBit2.put(word, 1);
    IoReg_Write32(kHwShift, word);
}
