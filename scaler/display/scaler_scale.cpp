// Scale factors, phases, non-linear segments, filter coefficients and
// sharpness of the scale-down and scale-up stages.
#include "scaler/display/scaler_scale.h"

#include <cstdio>

#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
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

constexpr uint32_t kSubCoefWords[4] = {0x00102030, 0x40506070, 0x8090a0b0, 0xc0d0e0f0};
constexpr uint32_t kField24 = 0x00ffffff;
constexpr uint32_t kPhaseH = 0xff00;
constexpr uint32_t kPhaseV = 0x00ff;
constexpr uint32_t kPhaseScaleDown = 0xff;
constexpr uint64_t kNonlinearPhase = 0x1fe000;  // initial phase 255 << 13

// Scale flags of the display record.
constexpr uint32_t kVUp = 1, kVDown = 2, kHUp = 4, kHDown = 8;

uint32_t set_bit(uint32_t value, int bit, bool on) { return on ? value | 1u << bit : value & ~(1u << bit); }
uint32_t set_field(uint32_t value, int shift, uint32_t mask, uint32_t field)
{
    return (value & ~(mask << shift)) | ((field & mask) << shift);
}

bool panel_3d() { return Panel_Get3DSupport() != 0; }
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }

// Scale-down filter set of a reduction: r = 16 x in / out; a zero output
// gives r = 0, with the message when one is given.
int sd_set(uint32_t in, uint32_t out, const char* zeroMessage)
{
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
    for (int i = 0; i < SCALER_SD_SET_COEFS / 2; ++i)
        IoReg_Write32(base + 4u * uint32_t(i), uint32_t(uint16_t(c[2 * i])) << 16 | uint16_t(c[2 * i + 1]));
}

void write_uzu_set(uint32_t base, int set)
{
    const int16_t* c = kUzuSets[set];
    for (int i = 0; i < SCALER_UZU_SET_COEFS / 2; ++i)
        IoReg_Write32(base + 4u * uint32_t(i),
                      (uint32_t(c[2 * i]) & 0xfff) << 16 | (uint32_t(c[2 * i + 1]) & 0xfff));
}

// The linear scale-down factor of the (in - 1) / (out - 1) form.
uint32_t sd_linear_h(uint32_t in, uint32_t out)
{
    if (out == 0) {
        printf("output width = 0 !!!");
        return 0;
    }
    if (out == 1) {
        printf("output width = 1 !!!");
        return 0;
    }
    const uint64_t n = uint64_t(in - 1);
    const uint64_t d = uint64_t(out - 1);
    if (in < 2048)
        return drvif_scaler_factor(n, d);
    if (in < 4096)
        return uint32_t((n << 20) / d);
    return uint32_t(((n << 19) / d) << 1);
}

}  // namespace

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
    const uint8_t d = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) != 0 ? 1 : 0);
    const bool vUp = Scaler_DispGetScaleFlag(d, kVUp) != 0;
    const bool hUp = Scaler_DispGetScaleFlag(d, kHUp) != 0;
    const bool interlacedNoDi = Scaler_DispGetStatus(d, SLR_DISP_INTERLACE_NO_DI) != 0;
    const bool cap422 = Scaler_DispGetStatus(d, SLR_DISP_422CAP) != 0;
    if (d == 0) {
        uint32_t v = IoReg_Read32(kUzuControl);
        v = set_bit(v, 1, vUp);
        v = set_bit(v, 0, hUp);
        v = set_bit(v, 9, Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_FRAMESYNC) == 0 && cap422);
        v = set_bit(v, 11, interlacedNoDi);
        v = set_bit(v, 22, !vUp);
        IoReg_Write32(kUzuControl, v);
    } else {
        uint32_t v = IoReg_Read32(kUzuSubControl);
        v = set_bit(v, 1, vUp);
        v = set_bit(v, 0, hUp);
        v = set_bit(v, 5, interlacedNoDi);
        v = set_bit(v, 3, cap422);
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
    if (prFrames || frameSeq)
        out[1] >>= 1;

    IoReg_Write32(kUzuSharpB, 0);
    if (panel_3d() && kind() == 2 && (structure() == 3 || structure() == HDMI3D_SIDE_BY_SIDE_HALF)) {
        uint32_t drop = (2 * in[0]) / 200;
        if ((drop & 1) != 0)
            drop += 1;
        in[0] -= 2 * drop;
        uint32_t v = IoReg_Read32(kUzuSharpB);
        v = set_field(v, 0, 0x3ff, drop);
        v = set_field(v, 12, 0x3ff, drop);
        IoReg_Write32(kUzuSharpB, v);
        printf("scale up drop pixel %d\n", int(drop));
    }
    drvif_scaler_set_uzu_enable(d, 0, 0);
    drvif_scaler_set_uzu_options(d, 0, 0, 0);
    drvif_scaler_set_uzu_factor(d, in, out, nonlinear);
}

void drvif_scaler_set_uzu_factor(uint8_t display, const uint32_t in[2], const uint32_t out[2], uint8_t nonlinear)
{
    if (display == 0) {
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
            const uint32_t hPhase = ((in[0] * 255) / (2 * out[0]) + 127) & 0xff;
            phase = set_field(phase, 8, 0xff, hPhase);
            const uint32_t a = in[0] <= 1024 ? 6 : 12;
            hFactor = drvif_scaler_factor(in[0], out[0]);
            const uint32_t c = in[0] <= 1024 ? out[0] / 5 : out[0] / 6;
            // Segments need a side width; a narrow output stays linear.
            if (nonlinear != 0 && c != 0) {
                const uint32_t mid = uint16_t(out[0] - 4 * c);
                const int64_t dd = int64_t(4 * a + 7) * c + int64_t(a + 3) * mid - a;
                const int64_t num = int64_t(uint64_t(in[0]) << 21) - int64_t(hPhase) * 8192;
                if (dd > 0 && num > 0) {
                    const uint64_t e = uint64_t(num / dd) * a;
                    const uint32_t nlFactor = uint32_t((e + 1) >> 1);
                    if (uint64_t(nlFactor) + (3ull * nlFactor) / a <= 0xfffff) {
                        hFactor = nlFactor;
                        side = c;
                        centre = mid;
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
            phase = set_field(phase, 0, 0xff, ((in[1] * 255) / (2 * out[1]) + 127) & 0xff);
            vFactor = drvif_scaler_factor(in[1], out[1]);
        }
        IoReg_Write32(kUzuVFactor, vFactor);
        IoReg_Write32(kUzuHFactor, hFactor);
        IoReg_Mask32(kUzuIncrement2, ~0x1fffu, inc2 & 0x1fff);
        IoReg_Mask32(kUzuIncrement1, ~0x1fffu, inc1 & 0x1fff);
        IoReg_Mask32(kUzuSide1, ~0x7ffu, side & 0x7ff);
        IoReg_Mask32(kUzuSide2, ~0x7ffu, side & 0x7ff);
        IoReg_Mask32(kUzuCentre, ~0xfffu, centre & 0xfff);
        IoReg_Write32(kUzuPhase, phase);
        IoReg_Mask32(kUzuInput, 0xf000f800u, (in[0] & 0xfff) << 16 | (in[1] & 0x7ff));
        return;
    }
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
    IoReg_Mask32(kUzuSubInput, 0xf000f800u, (in[0] & 0xfff) << 16 | ((in[1] - 1) & 0x7ff));
}

void drvif_scaler_set_uzu_enable(uint8_t display, uint8_t on, uint8_t mode)
{
    if (display != 0)
        return;
    uint32_t v = IoReg_Read32(kUzuControl);
    v = set_field(v, 30, 3, on != 0 ? 3 : 0);
    v = set_bit(v, 13, (mode & 1) != 0);
    IoReg_Write32(kUzuControl, v);
    IoReg_Write32(kUzuCheck1, kCheckWord);
}

void drvif_scaler_set_uzu_options(uint8_t display, uint8_t a, uint8_t b, uint8_t c)
{
    if (display != 0)
        return;
    uint32_t v = IoReg_Read32(kUzuOptions);
    v = set_bit(v, 0, (a & 1) != 0);
    v = set_bit(v, 1, (c & 1) != 0);
    v = set_bit(v, 2, (b & 1) != 0);
    IoReg_Write32(kUzuOptions, v);
    IoReg_Write32(kUzuCheck2, kCheckWord);
}

void drvif_scaler_set_uzu_init_phase(uint8_t display, uint8_t phase, uint8_t vertical)
{
    if (display != 0)
        return;
    IoReg_Mask32(kUzuPhase, vertical == 0 ? ~kPhaseH : ~kPhaseV, vertical == 0 ? uint32_t(phase) << 8 : phase);
}

int drvif_scaler_set_uzu_h_coef(uint8_t display, uint8_t index)
{
    if (index >= SCALER_UZU_SETS)
        return 0;
    if (display == 0) {
        IoReg_ClearBits(kUzuControl, 0x30);
        write_uzu_set(kUzuHCoef, index);
    } else {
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
        uint32_t mode = IoReg_Read32(kUzuVMode);
        if (panel_3d() && kind() == 2)
            mode &= ~0xeu;
        else
            mode = set_field(set_bit(mode, 1, true), 2, 3, 2);
        IoReg_Write32(kUzuVMode, mode);
        uint32_t v = IoReg_Read32(kUzuControl);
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
    const uint32_t options = IoReg_Read32(kUzuOptions);
    c = set_bit(c, 21, (options & 1) != 0);
    c = set_field(c, 22, 0x3ff, 100);
    b = set_field(b, 22, 0x3ff, 0);
    a = set_field(a, 12, 0x3ff, 150);
    a = set_field(a, 22, 0x3ff, 10);
    IoReg_Write32(kUzuSharpB, b);
    IoReg_Write32(kUzuSharpC, c);
    IoReg_Write32(kUzuSharpA, a);
    if (level == 0) {
        s = set_bit(s, 4, false);
    } else {
        const uint32_t l = level > 10 ? 10 : level;
        s = set_bit(s, 4, true);
        s = set_field(s, 8, 0x7f, (127 * l) / 10);
        s = set_field(s, 16, 0x3f, 15 - (2 * l) / 3);
        s = set_field(s, 5, 3, (options & 1) != 0 ? 3 : 0);
    }
    if (panel_3d() && kind() == 2)
        s = set_bit(s, 4, false);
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
    if (ch == 0) {
        uint32_t v = IoReg_Read32(kSdControl);
        v = set_bit(v, 1, vDown);
        v = set_field(v, 2, 3, vMode);
        v = set_bit(v, 0, hDown);
        v = set_bit(v, 8, !(Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_FRAMESYNC) == 0 && cap422));
        v = set_bit(v, 9, Scaler_DispGetStatus(d, SLR_DISP_10BIT) != 0);
        v = set_bit(v, 11, interlacedNoDi);
        v = set_bit(v, 24, false);
        IoReg_Write32(kSdControl, v);
    } else {
        uint32_t v = IoReg_Read32(kSdSubControl);
        v = set_bit(v, 1, vDown);
        v = set_field(v, 2, 3, vMode);
        v = set_bit(v, 0, hDown);
        v = set_bit(v, 4, !cap422);
        v = set_bit(v, 6, interlacedNoDi);
        IoReg_Write32(kSdSubControl, v);
    }
    uint32_t length = Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_IPV_ACT_LEN);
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
        IoReg_Mask32(kSdMidSize, 0xf000f000u, (length & 0xfff) << 16 | (out[0] & 0xfff));
    drvif_scaler_set_scaledown_factor(d, in, out, nonlinear);
    drvif_scaler_set_vga422_hsd_filter(uint8_t(dCh), in, out);
}

void drvif_scaler_set_scaledown_factor(uint8_t display, const uint32_t in[2], const uint32_t out[2],
                                       uint8_t nonlinear)
{
    uint32_t control = IoReg_Read32(kSdControl);
    const uint32_t reserved = IoReg_Read32(kSdReserved);
    uint32_t segments = IoReg_Read32(kSdSegments);
    uint32_t increment = IoReg_Read32(kSdIncrement);
    const uint32_t subControl = IoReg_Read32(kSdSubControl);
    uint32_t subFilter = IoReg_Read32(kSdSubFilter);
    uint32_t subWidth = IoReg_Read32(kSdSubWidth);

    const bool conversion = Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0;
    const bool hDown = conversion || out[0] < in[0];
    const bool vDown = out[1] < in[1];
    if (hDown) {
        const int set = sd_set(in[0], out[0], "output width = 0 !!!");
        if (display == 0) {
            control &= ~0x30u;
            write_sd_set(kSdHCoef, set);
        } else {
            const uint32_t select = uint32_t(set + 1) % 3;
            subFilter = set_field(set_field(subFilter, 0, 3, select), 2, 3, select);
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
        uint32_t u = 0;
        uint32_t t = out[0];
        uint32_t inc = 0;
        if (hDown) {
            phase = set_field(phase, 8, 0xff, kPhaseScaleDown);
            const bool hUp = Scaler_DispGetScaleFlag(display, kHUp) != 0;
            const uint32_t side = out[0] >> 2;
            bool linear = true;
            if (nonlinear != 0 && !hUp && side != 0) {
                const uint32_t mid = uint16_t(out[0] - 2 * side);
                const int64_t dd = 11 * int64_t(side) + 6 * int64_t(mid) - 5;
                if (dd > 0) {
                    const uint64_t q = (((uint64_t(in[0]) << 21) - kNonlinearPhase) / uint64_t(dd)) * 5;
                    const uint32_t f = uint32_t((q + 1) >> 1);
                    if (f >= SCALER_FACTOR_ONE) {
                        hFactor = f;
                        u = side;
                        t = mid;
                        inc = uint32_t((q / 5 / side + 1) >> 1);
                        linear = false;
                    } else {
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
            phase = set_field(phase, 0, 0xff, kPhaseScaleDown);
            uint64_t quotient = 0;
            if (out[1] == 0) {
                printf("output length = 0 !!!");
            } else if (in[1] < 1080 || out[1] > 544) {
                quotient = (uint64_t(in[1]) << 21) / out[1];
            } else if (out[1] == 1) {
                printf("output length = 1 !!!");
            } else {
                quotient = (uint64_t(in[1] - 1) << 21) / (out[1] - 1);
            }
            vFactor = quotient == 0 ? 0 : uint32_t(((quotient + 1) >> 1) & kField24);
        }
        IoReg_Write32(kSdControl, control);
        IoReg_Write32(kSdReserved, reserved);
        IoReg_Mask32(kSdHFactor, ~kField24, hFactor & kField24);
        IoReg_Mask32(kSdVFactor, ~kField24, vFactor & kField24);
        segments = set_field(set_field(segments, 16, 0xfff, u), 0, 0xfff, t);
        IoReg_Write32(kSdSegments, segments);
        increment = set_field(increment, 0, 0x3fff, inc);
        IoReg_Write32(kSdIncrement, increment);
        IoReg_Write32(kSdPhase, phase);
        return;
    }
    uint32_t phase = IoReg_Read32(kSdSubPhase);
    uint32_t hFactor = SCALER_FACTOR_ONE;
    uint32_t vFactor = SCALER_FACTOR_ONE;
    if (out[0] < in[0]) {
        phase = set_field(phase, 8, 0xff, kPhaseScaleDown);
        if (out[0] == 0) {
            printf("output width = 0 !!!");
            hFactor = 0;
        } else {
            hFactor = drvif_scaler_factor(in[0], out[0]);
        }
    }
    if (out[1] < in[1]) {
        phase = set_field(phase, 0, 0xff, kPhaseScaleDown);
        if (out[1] == 0) {
            printf("output length = 0 !!!");
            vFactor = 0;
        } else {
            vFactor = drvif_scaler_factor(in[1], out[1]);
        }
    }
    subWidth = set_field(subWidth, 0, 0xfff, out[0]);
    IoReg_Write32(kSdSubControl, subControl);
    IoReg_Write32(kSdSubFilter, subFilter);
    IoReg_Write32(kSdSubWidth, subWidth);
    IoReg_Mask32(kSdSubHFactor, ~kField24, hFactor & kField24);
    IoReg_Mask32(kSdSubVFactor, ~kField24, vFactor & kField24);
    IoReg_Write32(kSdSubPhase, phase);
}

void drvif_scaler_set_vga422_hsd_filter(uint8_t channel, const uint32_t in[2], const uint32_t out[2])
{
    if (channel != 0 || in[0] > out[0])
        return;
    if (Scaler_DispGetStatus(channel, SLR_DISP_422CAP) == 0 || Scaler_DispGetInputSrcType(channel) != _SRC_VGA)
        return;
    write_sd_set(kSdHCoef, 1);
    IoReg_Write32(kSdControl, (IoReg_Read32(kSdControl) & ~0x30u) | 1u);
    IoReg_Mask32(kSdPhase, ~kPhaseH, kPhaseH);
}
