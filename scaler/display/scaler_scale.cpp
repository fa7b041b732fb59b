// Scale factors, phases, non-linear segments, filter coefficients and
// sharpness of the scale-down and scale-up stages.
#include "scaler/display/scaler_scale.h"

#include <cstdio>

#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_disp_info.h"

namespace {

#include "scaler/display/scaler_scale_coef.inc"

// Scale-down (I domain).
constexpr uint32_t kSdControl = 0xb8025204;
constexpr uint32_t kSdReserved = 0xb8025208;
constexpr uint32_t kSdHFactor = 0xb802520c;
constexpr uint32_t kSdVFactor = 0xb8025210;
constexpr uint32_t kSdPhase = 0xb8025214;
constexpr uint32_t kSdIncrement = 0xb8025218;
constexpr uint32_t kSdSegments = 0xb802521c;
constexpr uint32_t kSdMidSize = 0xb802522c;
constexpr uint32_t kSdHCoef = 0xb8025300;
constexpr uint32_t kSdVCoef = 0xb8025340;
constexpr uint32_t kSdSubControl = 0xb8025400;
constexpr uint32_t kSdSubFilter = 0xb8025404;
constexpr uint32_t kSdSubHFactor = 0xb8025408;
constexpr uint32_t kSdSubVFactor = 0xb802540c;
constexpr uint32_t kSdSubPhase = 0xb8025410;
constexpr uint32_t kSdSubWidth = 0xb8025414;

// Scale-up (D domain).
constexpr uint32_t kUzuControl = 0xb8029004;
constexpr uint32_t kUzuHFactor = 0xb8029008;
constexpr uint32_t kUzuVFactor = 0xb802900c;
constexpr uint32_t kUzuIncrement2 = 0xb8029010;
constexpr uint32_t kUzuIncrement1 = 0xb8029014;
constexpr uint32_t kUzuSide1 = 0xb8029018;
constexpr uint32_t kUzuSide2 = 0xb802901c;
constexpr uint32_t kUzuCentre = 0xb8029020;
constexpr uint32_t kUzuPhase = 0xb8029024;
constexpr uint32_t kUzuInput = 0xb8029028;
constexpr uint32_t kUzuSharp = 0xb8029034;
constexpr uint32_t kUzuSharpA = 0xb802906c;
constexpr uint32_t kUzuSharpB = 0xb8029070;  // also the H drop
constexpr uint32_t kUzuSharpC = 0xb8029074;
constexpr uint32_t kUzuCheck1 = 0xb802907c;
constexpr uint32_t kUzuOptions = 0xb8029090;
constexpr uint32_t kUzuCheck2 = 0xb8029094;
constexpr uint32_t kUzuHCoef = 0xb8029100;
constexpr uint32_t kUzuVCoef = 0xb8029180;
constexpr uint32_t kUzuVMode = 0xb802942c;
constexpr uint32_t kUzuSubControl = 0xb8029200;
constexpr uint32_t kUzuSubHFactor = 0xb8029204;
constexpr uint32_t kUzuSubVFactor = 0xb8029208;
constexpr uint32_t kUzuSubPhase = 0xb802920c;
constexpr uint32_t kUzuSubInput = 0xb8029210;
constexpr uint32_t kUzuSubVCoef = 0xb8029240;
constexpr uint32_t kUzuSubHCoef = 0xb8029250;
constexpr uint32_t kCheckWord = 0x4b382512;  // bytes 75, 56, 37, 18

// Used for both directions of the sub display, whatever set index the caller passes.
constexpr uint32_t kSubCoefWords[4] = {0x00102030, 0x40506070, 0x8090a0b0, 0xc0d0e0f0};
// Fields: the 24-bit factors, the H and V initial phases, the increments,
// side and centre widths of the non-linear segments, the input sizes.
constexpr BitField<> kFactor = field_bits(23, 0);
constexpr uint32_t kField24 = kFactor.mask();
constexpr BitField<> kPhaseHField = field_bits(15, 8), kPhaseVField = field_bits(7, 0);
constexpr uint32_t kPhaseH = kPhaseHField.mask();
constexpr uint32_t kPhaseV = kPhaseVField.mask();
// The largest value of the 8-bit phase fields; it is used in either direction as soon as that
// direction scales down.
constexpr uint32_t kPhaseScaleDown = 0xff;
constexpr BitField<> kUzuIncrement = field_bits(12, 0), kUzuSide = field_bits(10, 0),
                     kUzuCentreWidth = field_bits(11, 0);
constexpr BitField<> kUzuInWidth = field_bits(27, 16), kUzuInLength = field_bits(10, 0);
constexpr BitField<> kSdMidLength = field_bits(27, 16), kSdMidWidth = field_bits(11, 0);
// Two coefficients a word: 16 bits each in the scale-down sets, 12 in the scale-up sets.
constexpr BitField<> kSdCoefFirst = field_bits(31, 16), kSdCoefSecond = field_bits(15, 0);
constexpr BitField<> kUzuCoefFirst = field_bits(27, 16), kUzuCoefSecond = field_bits(11, 0);
// The numerators carry 21 fraction bits, where one input pixel is 1 << 21 = 256 << 13, so this is
// 255/256 of a pixel.
constexpr uint64_t kNonlinearPhase = 0x1fe000;  // initial phase 255 << 13

// Scale flags of the display record.
constexpr uint32_t kVUp = 1, kVDown = 2, kHUp = 4, kHDown = 8;

bool panel_3d() { return Panel_Get3DSupport() != 0; }
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }

// Scale-down filter set of a reduction: r = 16 x in / out; a zero output
// gives r = 0, with the message when one is given.
int sd_set(uint32_t in, uint32_t out, const char* zeroMessage)
{
    // 1920 to 1280 gives r = 24 and set 2, 1920 to 960 gives 32 and set 1, 1920 to 640 gives 48
    // and set 0. A zero output leaves r at 0 and so selects set 2.
    uint8_t r = 0;
    if (out == 0) {
        if (zeroMessage != nullptr)
            printf("%s", zeroMessage);
    } else {
        r = uint8_t(16u * in / out);
    }
    return r < 25 ? 2 : (r <= 32 ? 1 : 0);
}

void write_sd_set(uint32_t base, int set)
{
    const int16_t* c = kSdSets[set];
    // Each register takes a pair, the first coefficient in the upper half. The cast to 16 bits
    // drops the sign extension of a negative coefficient, which would otherwise reach the other
    // half.
    for (int i = 0; i < SCALER_SD_SET_COEFS / 2; ++i)
        IoReg_Write32(base + 4u * uint32_t(i),
                      field_prep({{kSdCoefFirst, uint16_t(c[2 * i])}, {kSdCoefSecond, uint16_t(c[2 * i + 1])}}));
}

void write_uzu_set(uint32_t base, int set)
{
    const int16_t* c = kUzuSets[set];
    for (int i = 0; i < SCALER_UZU_SET_COEFS / 2; ++i)
        IoReg_Write32(base + 4u * uint32_t(i),
                      field_prep({kUzuCoefFirst.low(uint32_t(c[2 * i])),
                                  kUzuCoefSecond.low(uint32_t(c[2 * i + 1]))}));
}

// The linear scale-down factor of the (in - 1) / (out - 1) form.
uint32_t sd_linear_h(uint32_t in, uint32_t out)
{
    // Zero and one are caught before the division, since the divisor is out - 1. The factor is
    // then 0.
    if (out == 0) {
        printf("output width = 0 !!!");
        return 0;
    }
    if (out == 1) {
        printf("output width = 1 !!!");
        return 0;
    }
    // Using size minus one maps the first and last output pixels onto the first and last input
    // pixels. 1920 to 1280 is 1919 / 1279, which gives 1573274, where 1 << 20 stands for a ratio
    // of one.
    const uint64_t n = uint64_t(in - 1);
    const uint64_t d = uint64_t(out - 1);
    if (in < 2048)
        return drvif_scaler_factor(n, d);
    // Wider inputs use fewer fraction bits and no rounding; the last form shifts the result back
    // up by one, so its lowest bit is 0.
    if (in < 4096)
        return uint32_t((n << 20) / d);
    return uint32_t(((n << 19) / d) << 1);
}

}  // namespace

// One extra fraction bit is computed, then adding 1 and halving rounds to 20 fraction bits. 1280
// to 1920 gives 1398101 and then 699051. The 64-bit type is needed because in << 21 no longer fits
// 32 bits from 2048 on. The caller has to rule out a zero out.
uint32_t drvif_scaler_factor(uint64_t in, uint64_t out) { return uint32_t((((in << 21) / out) + 1) >> 1); }

const int16_t* drvif_scaler_get_uzu_set(int index)
{
    return index >= 0 && index < SCALER_UZU_SETS ? kUzuSets[index] : nullptr;
}

const int16_t* drvif_scaler_get_sd_set(int index)
{
    return index >= 0 && index < SCALER_SD_SETS ? kSdSets[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Scale-up

void drvif_scaler_set_scaleup(uint8_t nonlinear)
{
    // The display field is reduced to 0 or 1, which then selects both the display record and the
    // register block.
    const uint8_t d = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0);
    const bool vUp = Scaler_DispGetScaleFlag(d, kVUp) != 0;
    const bool hUp = Scaler_DispGetScaleFlag(d, kHUp) != 0;
    const bool interlacedNoDi = Scaler_DispGetStatus(d, SLR_DISP_INTERLACE_NO_DI) != 0;
    const bool cap422 = Scaler_DispGetStatus(d, SLR_DISP_422CAP) != 0;
    if (d == 0) {
        uint32_t v = IoReg_Read32(kUzuControl);
        v = field_bit(1).put(v, vUp);
        v = field_bit(0).put(v, hUp);
        // Bit 9 needs a 4:2:2 capture with frame sync off; the sub display below looks at the
        // 4:2:2 status alone.
        v = field_bit(9).put(v, Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_FRAMESYNC) == 0 && cap422);
        v = field_bit(11).put(v, interlacedNoDi);
        // Bit 22 is the inverse of the vertical scale-up bit, so both have to change together.
        v = field_bit(22).put(v, !vUp);
        IoReg_Write32(kUzuControl, v);
    } else {
        uint32_t v = IoReg_Read32(kUzuSubControl);
        v = field_bit(1).put(v, vUp);
        v = field_bit(0).put(v, hUp);
        v = field_bit(5).put(v, interlacedNoDi);
        v = field_bit(3).put(v, cap422);
        IoReg_Write32(kUzuSubControl, v);
    }

    uint32_t in[2] = {Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_MEM_ACT_WID),
                      Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_MEM_ACT_LEN)};
    uint32_t out[2] = {Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_DISP_WID),
                       Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_DISP_LEN)};
    const uint8_t type = Scaler_GetInputSrcType();
    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    const bool prFrames = kind() == 0 && structure() == HDMI3D_RSV0 && Panel_Get3DPRPanel() != 0 &&
                          ((type == _SRC_VO && vgip2 == 0) || vgip2 == 3 ||
                           (type == _SRC_HDMI && Scaler_Get3DMode() == 1));
    const bool frameSeq = panel_3d() && kind() == 2 && drvif_scaler3d_isFrameSeqPanel() != 0;
    // Half of the display length is the target of the vertical factor here, so 1080 output lines
    // count as 540. The two conditions need different kinds, so the length is halved once at most.
    if (prFrames || frameSeq)
        out[1] >>= 1;

    // This register also holds the H drop, so clearing it removes the drop of an earlier mode.
    // drvif_scaler_set_uzu_sharp() later changes just bits 31:22 and keeps a drop set below.
    IoReg_Write32(kUzuSharpB, 0);
    if (panel_3d() && kind() == 2 && (structure() == 3 || structure() == HDMI3D_SIDE_BY_SIDE_HALF)) {
        // About one percent of the width, made even, is dropped on each side. Width 960 gives 1920
        // / 200 = 9, raised to 10, so 940 columns remain and the factor has to be computed from
        // those.
        uint32_t drop = (2 * in[0]) / 200;
        if ((drop & 1) != 0)
            drop += 1;
        in[0] -= 2 * drop;
        uint32_t v = IoReg_Read32(kUzuSharpB);
        v = field_bits(9, 0).put(v, drop);
        v = field_bits(21, 12).put(v, drop);
        IoReg_Write32(kUzuSharpB, v);
        printf("scale up drop pixel %d\n", int(drop));
    }
    // Both calls clear their control bits before the new factors are written. The cleared options
    // also decide what drvif_scaler_set_uzu_sharp() writes afterwards.
    drvif_scaler_set_uzu_enable(d, 0, 0);
    drvif_scaler_set_uzu_options(d, 0, 0, 0);
    drvif_scaler_set_uzu_factor(d, in, out, nonlinear);
}

void drvif_scaler_set_uzu_factor(uint8_t display, const uint32_t in[2], const uint32_t out[2], uint8_t nonlinear)
{
    if (display == 0) {
        // Reading the register first means that a direction that is not scaled up keeps its
        // previous phase.
        uint32_t phase = IoReg_Read32(kUzuPhase);
        uint32_t hFactor = SCALER_FACTOR_NONE;
        uint32_t side = 0;
        uint32_t centre = out[0];
        uint32_t inc1 = 0;
        uint32_t inc2 = 0;
        if (out[0] == 0) {
            printf("output width = 0 !!!");
            hFactor = 0;
        } else if (in[0] < out[0]) {
            // 960 to 1920 gives 244800 / 3840 = 63, plus 127 = 190. As in is smaller than out, the
            // sum stays within 254 and fits the 8-bit field.
            const uint32_t hPhase = ((in[0] * 255) / (2 * out[0]) + 127) & 0xff;
            phase = field_bits(15, 8).put(phase, hPhase);
            const uint32_t a = in[0] <= 1024 ? 6 : 12;
            hFactor = drvif_scaler_factor(in[0], out[0]);
            // c is the width of one side segment; there are two on each side of the centre. An
            // output of 1920 from 960 gives c = 384 and a centre of 1920 - 4 x 384 = 384.
            const uint32_t c = in[0] <= 1024 ? out[0] / 5 : out[0] / 6;
            // Segments need a side width; a narrow output stays linear.
            if (nonlinear != 0 && c != 0) {
                const uint32_t mid = uint16_t(out[0] - 4 * c);
                // The factor grows by 2/a over the outer segment and 1/a over the inner one, so
                // the centre runs at (a + 3)/a of the edge factor. Adding up the averages gives
                // (4a + 7)c for the four sides and (a + 3)mid for the centre, both times a. For
                // 960 to 1920, a = 6 and dd = 31 x 384 + 9 x 384 - 6 = 15354.
                const int64_t dd = int64_t(4 * a + 7) * c + int64_t(a + 3) * mid - a;
                const int64_t num = int64_t(uint64_t(in[0]) << 21) - int64_t(hPhase) * 8192;
                if (dd > 0 && num > 0) {
                    // Continuing with 960 to 1920: num = 2011709440, num / dd = 131021, e = 786126
                    // and the edge factor is 393063, against 524288 for the linear case. The
                    // smaller step stretches the edges more than the centre.
                    const uint64_t e = uint64_t(num / dd) * a;
                    const uint32_t nlFactor = uint32_t((e + 1) >> 1);
                    // The left side is the centre factor, the largest one in use. It has to stay
                    // below 1 << 20, or the centre would be reduced instead of enlarged; otherwise
                    // the linear values set earlier remain. In the example it is 393063 + 196531 =
                    // 589594.
                    if (uint64_t(nlFactor) + (3ull * nlFactor) / a <= 0xfffff) {
                        hFactor = nlFactor;
                        side = c;
                        centre = mid;
                        // The growth per output pixel, rounded. In the example inc2 = 341 and inc1
                        // = 171, and 384 pixels of each add about 2/6 and 1/6 of the edge factor.
                        inc2 = uint32_t((((2 * e) / c) / a + 1) >> 1);
                        inc1 = uint32_t(((e / c) / a + 1) >> 1);
                    }
                }
            }
        }
        uint32_t vFactor = SCALER_FACTOR_NONE;
        if (out[1] == 0) {
            printf("output length = 0 !!!");
            vFactor = 0;
        } else if (in[1] < out[1]) {
            // The vertical direction is always linear and uses the same phase formula as the
            // horizontal one.
            phase = field_bits(7, 0).put(phase, ((in[1] * 255) / (2 * out[1]) + 127) & 0xff);
            vFactor = drvif_scaler_factor(in[1], out[1]);
        }
        IoReg_Write32(kUzuVFactor, vFactor);
        IoReg_Write32(kUzuHFactor, hFactor);
        reg_set(kUzuIncrement2, kUzuIncrement, inc2);
        reg_set(kUzuIncrement1, kUzuIncrement, inc1);
        reg_set(kUzuSide1, kUzuSide, side);
        reg_set(kUzuSide2, kUzuSide, side);
        reg_set(kUzuCentre, kUzuCentreWidth, centre);
        IoReg_Write32(kUzuPhase, phase);
        reg_update(kUzuInput, {{kUzuInWidth, in[0]}, {kUzuInLength, in[1]}});
        return;
    }
    // The sub display has no segments, so nonlinear has no effect here. An enlarged direction gets
    // the fixed phase 255 instead of a computed one.
    uint32_t phase = IoReg_Read32(kUzuSubPhase);
    uint32_t hFactor = SCALER_FACTOR_NONE;
    uint32_t vFactor = SCALER_FACTOR_NONE;
    if (out[0] == 0) {
        printf("output width = 0 !!!");
        hFactor = 0;
    } else if (in[0] < out[0]) {
        hFactor = drvif_scaler_factor(in[0], out[0]);
        phase |= kPhaseH;
    }
    if (out[1] == 0) {
        printf("output length = 0 !!!");
        vFactor = 0;
    } else if (in[1] < out[1]) {
        vFactor = drvif_scaler_factor(in[1], out[1]);
        phase |= kPhaseV;
    }
    IoReg_Write32(kUzuSubVFactor, vFactor);
    IoReg_Write32(kUzuSubHFactor, hFactor);
    IoReg_Write32(kUzuSubPhase, phase);
    // Unlike the main display, the sub display takes the input length minus one.
    reg_update(kUzuSubInput, {kUzuInWidth.low(in[0]), kUzuInLength.low(in[1] - 1)});
}

void drvif_scaler_set_uzu_enable(uint8_t display, uint8_t on, uint8_t mode)
{
    if (display != 0)
        return;
    uint32_t v = IoReg_Read32(kUzuControl);
    // Both bits are switched together, so any nonzero value of on counts as on.
    v = field_bits(31, 30).put(v, on != 0 ? 3 : 0);
    v = field_bit(13).put(v, (mode & 1) != 0);
    IoReg_Write32(kUzuControl, v);
    IoReg_Write32(kUzuCheck1, kCheckWord);
}

void drvif_scaler_set_uzu_options(uint8_t display, uint8_t a, uint8_t b, uint8_t c)
{
    if (display != 0)
        return;
    uint32_t v = IoReg_Read32(kUzuOptions);
    // The arguments do not follow the bit order: a goes to bit 0, c to bit 1 and b to bit 2. Just
    // their lowest bit is used.
    v = field_bit(0).put(v, (a & 1) != 0);
    v = field_bit(1).put(v, (c & 1) != 0);
    v = field_bit(2).put(v, (b & 1) != 0);
    IoReg_Write32(kUzuOptions, v);
    IoReg_Write32(kUzuCheck2, kCheckWord);
}

void drvif_scaler_set_uzu_init_phase(uint8_t display, uint8_t phase, uint8_t vertical)
{
    if (display != 0)
        return;
    // drvif_scaler_set_uzu_factor() computes a new phase for each main direction it enlarges, so a
    // phase set here lasts only if it is set after that call.
    reg_set(kUzuPhase, vertical == 0 ? kPhaseHField : kPhaseVField, phase);
}

int drvif_scaler_set_uzu_h_coef(uint8_t display, uint8_t index)
{
    // An index out of range returns 0 before any register changes.
    if (index >= SCALER_UZU_SETS)
        return 0;
    if (display == 0) {
        IoReg_ClearBits(kUzuControl, 0x30);
        write_uzu_set(kUzuHCoef, index);
    } else {
        // The index is checked but not used for the sub display, which has a single fixed set.
        for (int i = 0; i < 4; ++i)
            IoReg_Write32(kUzuSubHCoef + 4u * uint32_t(i), kSubCoefWords[i]);
    }
    return 1;
}

int drvif_scaler_set_uzu_v_coef(uint8_t display, uint8_t index)
{
    if (index >= SCALER_UZU_SETS)
        return 0;
    if (display == 0) {
        // Bits 3:1 become 0 for a 3D input of kind 2 on a 3D panel and 101 otherwise, that is 0xa
        // within the word.
        uint32_t mode = IoReg_Read32(kUzuVMode);
        if (panel_3d() && kind() == 2)
            mode &= ~0xeu;
        else
            mode = field_bits(3, 2).put(field_bit(1).put(mode, true), 2);
        IoReg_Write32(kUzuVMode, mode);
        uint32_t v = IoReg_Read32(kUzuControl);
        // Sets bit 7 and clears bits 6, 18 and 19; the other control bits, among them the enables
        // from drvif_scaler_set_scaleup(), are kept.
        v = (v | 0x80) & ~(0x40u | 0xc0000u);
        IoReg_Write32(kUzuControl, v);
        write_uzu_set(kUzuVCoef, index);
    } else {
        for (int i = 0; i < 4; ++i)
            IoReg_Write32(kUzuSubVCoef + 4u * uint32_t(i), kSubCoefWords[i]);
    }
    return 1;
}

void drvif_scaler_set_uzu_sharp(uint8_t display, uint8_t level)
{
    if (display != 0)
        return;
    uint32_t s = IoReg_Read32(kUzuSharp);
    uint32_t a = IoReg_Read32(kUzuSharpA);
    uint32_t b = IoReg_Read32(kUzuSharpB);
    uint32_t c = IoReg_Read32(kUzuSharpC);
    // Bit 0 of the options selects between two settings below, so drvif_scaler_set_uzu_options()
    // has to be called before this function, not after it.
    const uint32_t options = IoReg_Read32(kUzuOptions);
    c = field_bit(21).put(c, (options & 1) != 0);
    c = field_bits(31, 22).put(c, 100);
    // Limited to the upper field, so the H drop in bits 21:0 of the same register survives.
    b = field_bits(31, 22).put(b, 0);
    a = field_bits(21, 12).put(a, 150);
    a = field_bits(31, 22).put(a, 10);
    IoReg_Write32(kUzuSharpB, b);
    IoReg_Write32(kUzuSharpC, c);
    IoReg_Write32(kUzuSharpA, a);
    if (level == 0) {
        s = field_bit(4).put(s, false);
    } else {
        // Levels above 10 count as 10. Level 5 gives 127 x 5 / 10 = 63 and 15 - 10 / 3 = 12; level
        // 10 gives 127 and 9, so the second value falls as the first one rises.
        const uint32_t l = level > 10 ? 10 : level;
        s = field_bit(4).put(s, true);
        s = field_bits(14, 8).put(s, (127 * l) / 10);
        s = field_bits(21, 16).put(s, 15 - (2 * l) / 3);
        s = field_bits(6, 5).put(s, (options & 1) != 0 ? 3 : 0);
    }
    // Placed after the level handling, so that for this kind of 3D input bit 4 ends up off
    // whatever the level is.
    if (panel_3d() && kind() == 2)
        s = field_bit(4).put(s, false);
    IoReg_Write32(kUzuSharp, s);
}

// ---------------------------------------------------------------------------
// Scale-down

void drvif_scaler_set_scaledown(uint8_t nonlinear)
{
    const uint8_t d = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0);
    const uint32_t ch = Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL);
    const bool vDown = Scaler_DispGetScaleFlag(d, kVDown) != 0;
    const bool hDown = Scaler_DispGetScaleFlag(d, kHDown) != 0;
    const uint32_t vMode = Scaler_DispGetStatus(d, SLR_DISP_VSCALE_MODE);
    const bool cap422 = Scaler_DispGetStatus(d, SLR_DISP_422CAP) != 0;
    const bool interlacedNoDi = Scaler_DispGetStatus(d, SLR_DISP_INTERLACE_NO_DI) != 0;
    // The channel selects the register block, while the display index d selects the record the
    // values come from.
    if (ch == 0) {
        uint32_t v = IoReg_Read32(kSdControl);
        v = field_bit(1).put(v, vDown);
        v = field_bits(3, 2).put(v, vMode);
        v = field_bit(0).put(v, hDown);
        // Set in exactly the cases where drvif_scaler_set_scaleup() clears bit 9 of the main
        // display's control.
        v = field_bit(8).put(v, !(Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_FRAMESYNC) == 0 && cap422));
        v = field_bit(9).put(v, Scaler_DispGetStatus(d, SLR_DISP_10BIT) != 0);
        v = field_bit(11).put(v, interlacedNoDi);
        v = field_bit(24).put(v, false);
        IoReg_Write32(kSdControl, v);
    } else {
        uint32_t v = IoReg_Read32(kSdSubControl);
        v = field_bit(1).put(v, vDown);
        v = field_bits(3, 2).put(v, vMode);
        v = field_bit(0).put(v, hDown);
        v = field_bit(4).put(v, !cap422);
        v = field_bit(6).put(v, interlacedNoDi);
        IoReg_Write32(kSdSubControl, v);
    }
    uint32_t length = Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_IPV_ACT_LEN);
    // De-interlacing turns fields into frames, so the stage sees twice the captured lines: 540
    // becomes 1080, or 1076 when the cut of four lines applies.
    if (Scaler_DispGetStatus(d, SLR_DISP_DI) != 0) {
        length *= 2;
        if (drv_scaler_is_di_cut4(d) == 1)
            length -= 4;
    }
    const uint32_t in[2] = {Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_IPH_ACT_WID), length};
    const uint32_t out[2] = {Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_CAP_WID),
                             Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_CAP_LEN)};
    const uint32_t dCh = Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_CHANNEL);
    if (dCh == 0)
        reg_update(kSdMidSize, {kSdMidLength.low(length), kSdMidWidth.low(out[0])});
    drvif_scaler_set_scaledown_factor(d, in, out, nonlinear);
    // Has to follow the factor step: with the 2D-to-3D switch on, that step loads H set 2 even for
    // equal widths, and this call then replaces it with set 1.
    drvif_scaler_set_vga422_hsd_filter(uint8_t(dCh), in, out);
}

void drvif_scaler_set_scaledown_factor(uint8_t display, const uint32_t in[2], const uint32_t out[2],
                                       uint8_t nonlinear)
{
    // The registers are read up front and written back at the end, so bits that are not touched
    // here, such as the enables just set by drvif_scaler_set_scaledown(), are preserved.
    uint32_t control = IoReg_Read32(kSdControl);
    const uint32_t reserved = IoReg_Read32(kSdReserved);
    uint32_t segments = IoReg_Read32(kSdSegments);
    uint32_t increment = IoReg_Read32(kSdIncrement);
    const uint32_t subControl = IoReg_Read32(kSdSubControl);
    uint32_t subFilter = IoReg_Read32(kSdSubFilter);
    uint32_t subWidth = IoReg_Read32(kSdSubWidth);

    const bool conversion = Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0;
    // With the conversion switch on, the horizontal path is set up even when the width does not
    // shrink.
    const bool hDown = conversion || out[0] < in[0];
    const bool vDown = out[1] < in[1];
    if (hDown) {
        const int set = sd_set(in[0], out[0], "output width = 0 !!!");
        if (display == 0) {
            control &= ~0x30u;
            write_sd_set(kSdHCoef, set);
        } else {
            // The sub display selects a built-in filter by number instead of loading coefficients:
            // set 2 becomes 0, set 1 becomes 2 and set 0 becomes 1.
            const uint32_t select = uint32_t(set + 1) % 3;
            subFilter = field_bits(3, 2).put(field_bits(1, 0).put(subFilter, select), select);
        }
    }
    if (vDown) {
        // The zero length is reported once, by the factor step.
        const int set = sd_set(in[1], out[1], nullptr);
        if (display == 0) {
            control |= 0xc0;
            write_sd_set(kSdVCoef, set);
        }
    }

    if (display == 0) {
        uint32_t phase = IoReg_Read32(kSdPhase);
        uint32_t hFactor = SCALER_FACTOR_ONE;
        // u is the side width and t the centre width. For a linear scale there are no sides and
        // the centre covers the whole output.
        uint32_t u = 0;
        uint32_t t = out[0];
        uint32_t inc = 0;
        if (hDown) {
            phase = field_bits(15, 8).put(phase, kPhaseScaleDown);
            const bool hUp = Scaler_DispGetScaleFlag(display, kHUp) != 0;
            const uint32_t side = out[0] >> 2;
            bool linear = true;
            // Segments need a side of at least one pixel, which is also a divisor below, and are
            // not combined with a horizontal scale-up of the same display.
            if (nonlinear != 0 && !hUp && side != 0) {
                const uint32_t mid = uint16_t(out[0] - 2 * side);
                // The factor rises from 5/5 at the edge to 6/5 in the centre. The average over a
                // side is 5.5/5, so both sides together count 11 and the centre 6. For 1920 to
                // 1280, side = 320, mid = 640 and dd = 3520 + 3840 - 5 = 7355.
                const int64_t dd = 11 * int64_t(side) + 6 * int64_t(mid) - 5;
                if (dd > 0) {
                    // For 1920 to 1280 the quotient is 547171, so q = 2735855 and f = 1367928.
                    // That is less than the linear 1573274, so the edges are reduced less than the
                    // centre.
                    const uint64_t q = (((uint64_t(in[0]) << 21) - kNonlinearPhase) / uint64_t(dd)) * 5;
                    const uint32_t f = uint32_t((q + 1) >> 1);
                    if (f >= SCALER_FACTOR_ONE) {
                        hFactor = f;
                        u = side;
                        t = mid;
                        // A fifth of the edge factor spread over one side: 547171 / 320 = 1709,
                        // rounded to 855, and 320 x 855 = 273600 is about f / 5.
                        inc = uint32_t((q / 5 / side + 1) >> 1);
                        linear = false;
                    } else {
                        // The edge factor would fall below one and enlarge, so the scale becomes
                        // linear. It uses the plain in / out ratio, and linear is cleared to keep
                        // sd_linear_h() from replacing it.
                        hFactor = drvif_scaler_factor(in[0], out[0]);
                        linear = false;
                    }
                }
            }
            if (linear)
                hFactor = sd_linear_h(in[0], out[0]);
        }
        uint32_t vFactor = SCALER_FACTOR_ONE;
        if (vDown) {
            phase = field_bits(7, 0).put(phase, kPhaseScaleDown);
            uint64_t quotient = 0;
            if (out[1] == 0) {
                // The quotient stays 0 here and for a length of one in the last form, which leads
                // to a factor of 0 instead of a division by zero.
                printf("output length = 0 !!!");
            } else if (in[1] < 1080 || out[1] > 544) {
                quotient = (uint64_t(in[1]) << 21) / out[1];
            } else if (out[1] == 1) {
                printf("output length = 1 !!!");
            } else {
                // Tall inputs reduced to 544 lines or fewer use size minus one, so the first and
                // last lines line up. 1080 to 540 is 1079 / 539, giving 2099097, slightly above
                // the 2097152 of an exact half.
                quotient = (uint64_t(in[1] - 1) << 21) / (out[1] - 1);
            }
            vFactor = quotient == 0 ? 0 : uint32_t(((quotient + 1) >> 1) & kField24);
        }
        IoReg_Write32(kSdControl, control);
        IoReg_Write32(kSdReserved, reserved);
        reg_set(kSdHFactor, kFactor, hFactor);
        reg_set(kSdVFactor, kFactor, vFactor);
        // Side width in bits 27:16, centre width in bits 11:0.
        segments = field_bits(11, 0).put(field_bits(27, 16).put(segments, u), t);
        IoReg_Write32(kSdSegments, segments);
        increment = field_bits(13, 0).put(increment, inc);
        IoReg_Write32(kSdIncrement, increment);
        IoReg_Write32(kSdPhase, phase);
        return;
    }
    uint32_t phase = IoReg_Read32(kSdSubPhase);
    uint32_t hFactor = SCALER_FACTOR_ONE;
    uint32_t vFactor = SCALER_FACTOR_ONE;
    // Compares the widths directly, unlike hDown above, so equal widths keep the factor of one
    // even while the conversion switch has selected a filter.
    if (out[0] < in[0]) {
        phase = field_bits(15, 8).put(phase, kPhaseScaleDown);
        if (out[0] == 0) {
            printf("output width = 0 !!!");
            hFactor = 0;
        } else {
            hFactor = drvif_scaler_factor(in[0], out[0]);
        }
    }
    if (out[1] < in[1]) {
        phase = field_bits(7, 0).put(phase, kPhaseScaleDown);
        if (out[1] == 0) {
            printf("output length = 0 !!!");
            vFactor = 0;
        } else {
            vFactor = drvif_scaler_factor(in[1], out[1]);
        }
    }
    // The output width is stored even when neither direction is reduced.
    subWidth = field_bits(11, 0).put(subWidth, out[0]);
    IoReg_Write32(kSdSubControl, subControl);
    IoReg_Write32(kSdSubFilter, subFilter);
    IoReg_Write32(kSdSubWidth, subWidth);
    reg_set(kSdSubHFactor, kFactor, hFactor);
    reg_set(kSdSubVFactor, kFactor, vFactor);
    IoReg_Write32(kSdSubPhase, phase);
}

void drvif_scaler_set_vga422_hsd_filter(uint8_t channel, const uint32_t in[2], const uint32_t out[2])
{
    // A width that is really reduced already got its filter from the factor step, so only the main
    // channel with an unreduced width goes on.
    if (channel != 0 || in[0] > out[0])
        return;
    if (Scaler_DispGetStatus(channel, SLR_DISP_422CAP) == 0 || Scaler_DispGetInputSrcType(channel) != _SRC_VGA)
        return;
    write_sd_set(kSdHCoef, 1);
    // Bit 0 turns the horizontal scale-down on although the width does not shrink, so that the
    // coefficients just loaded take effect. The phase is set as well, since the factor step leaves
    // it alone when there is no reduction.
    IoReg_Write32(kSdControl, (IoReg_Read32(kSdControl) & ~0x30u) | 1u);
    reg_set(kSdPhase, kPhaseHField, kPhaseScaleDown);
}
