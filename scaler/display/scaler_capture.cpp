// The VGIP capture of a display: window, delays, margins and per-source
// options for a detected mode.
#include "scaler/display/scaler_capture.h"

#include <cstdio>

#include "inputs/hdmi.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"

namespace {

// Converts a detected input mode into the capture window and sync delays of a VGIP channel,
// leaving room for the user to move the picture. fw_scaler_set_vgip_capture drives it:
// SetCaptureWindow moves the starts in the input info and stores delays and margins, the window
// registers are written from that info, and scaler_set_vgip_capture_delay then reads the register
// starts back to work out the delays. That order is required, because the last step depends on the
// registers being current. Measure mode or a position that cannot be adjusted makes
// SetCaptureWindow and the delay step return without effect.
constexpr uint8_t kSrcTypeDvi = 9;
constexpr uint8_t kSrcType16 = 16;

// The VGA capture keeps a fixed 50-pixel IHS delay and margins of 50.
constexpr uint8_t kVgaDelay = 50;
constexpr uint16_t kYPbPrExtraDelay = 50;
// H start when the H porch is not larger than the H margin.
constexpr uint16_t kMinHStart = 3;
// Lines between the input and the display V sync in frame sync, and the
// lowest V start of a free-run capture.
constexpr uint8_t kFrameSyncDelay = 5;
constexpr uint16_t kVPorchReserve = 5;
constexpr uint8_t kMaxVPorch = 255;

// Multi-picture types whose sub window is aligned to 16 x 8.
constexpr uint32_t kMpAlignedFirst = 11, kMpAlignedLast = 20;
// Alignment less one, used as masks: a width of 725 becomes 720 and a length of 483 becomes 480.
constexpr uint16_t kMpWidthAlign = 0xf, kMpLengthAlign = 0x7;

// Source type 16: VGIP control options by the input's active width.
constexpr uint32_t kType16Options = kVgipBit8 | kVgipBit6 | kVgipBit5 | kVgipBit4;
constexpr uint16_t kType16MaxPlainWidth = 1360;
constexpr uint16_t kType16PlainWidth = 1600;
constexpr uint16_t kType16Bit5Widths[] = {1152, 800};

constexpr uint32_t kInterlacedOptions = kVgipBit18 | kVgipBit16;

// cur and set_cur work on the current display, info on the display it is given; the capture steps
// pass their results on through this input info.
uint32_t cur(uint32_t field) { return Scaler_DispGetInputInfo(field); }
void set_cur(uint32_t field, uint16_t value) { Scaler_DispSetInputInfo(field, value); }
uint32_t info(uint8_t display, uint32_t field) { return Scaler_DispGetInputInfoByDisp(display, field); }

// The capture is in measure mode: the mode detection owns it.
bool measure_mode() { return (IoReg_Read32(kVgip[0].control) & kVgipBit1) != 0; }

// The user position of the current display's UI source, as an offset from
// the centre; 0 while no screen-mode table holds a row for the source.
struct Position {
    int8_t h;
    int8_t v;
};
// The table is indexed by UI source, so both the table pointer and the source number are checked
// before a row is read.
Position user_position()
{
    const ModeCurrInfo* table = drvif_scaler3d_GetTable();
    const uint32_t source = cur(SLR_INPUT_UI_SOURCE);
    if (table == nullptr || source >= Scaler_GetInputSrcCount())
        return {0, 0};
    return {int8_t(table[source].hPosition - SCALER_MARGIN_CENTRE),
            int8_t(table[source].vPosition - SCALER_MARGIN_CENTRE)};
}

// Widths 1152 and 800 and those above 1360 set the bit, with 1600 as the exception: 1366 and 1920
// give true, 1360 and 1600 give false.
bool type16_sets_bit5(uint16_t width)
{
    for (uint16_t w : kType16Bit5Widths)
        if (w == width)
            return true;
    return width > kType16MaxPlainWidth && width != kType16PlainWidth;
}

// The VGIP options that follow the source type.
void set_source_options(const VgipRegs& regs, uint32_t hWindow, uint32_t vWindow)
{
    switch (Scaler_GetInputSrcType()) {
    case _SRC_HDMI: {
        const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
        // In this 3D case the right window takes the very same start and size as the window
        // written for the channel, so the two pictures are cut alike.
        if ((kind == 0 || kind == 2) && GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0 && Scaler_Get3DMode() == 1) {
            IoReg_Mask32(kVgipRightHWindow, ~(kHStartField | kHWidthField), hWindow);
            IoReg_Mask32(kVgipRightVWindow, ~(kVStartField | kVLengthField), vWindow);
        }
        break;
    }
    case kSrcType16: {
        const bool bit5 = type16_sets_bit5(uint16_t(cur(SLR_INPUT_ORG_IPH_ACT_WID)));
        // The four option bits are cleared together and at most bit 5 comes back, so nothing
        // remains from an earlier width.
        IoReg_Mask32(regs.control, ~kType16Options, bit5 ? kVgipBit5 : 0);
        const uint32_t polarity = cur(SLR_INPUT_POLARITY);
        if (polarity == 1 || polarity == 2)
            IoReg_SetBits(regs.control, kVgipBit3);
        break;
    }
    case _SRC_YPBPR:
        // YPbPr gets the interlaced options whatever the scan type, while VGA below gets them only
        // when the display reports interlace.
        IoReg_Mask32(regs.control, ~kVgipBit3, kInterlacedOptions);
        break;
    case _SRC_VGA:
        if (Scaler_DispGetStatus(int(cur(SLR_INPUT_DISPLAY)), SLR_DISP_INTERLACE) != 0)
            IoReg_SetBits(regs.control, kInterlacedOptions);
        break;
    default:
        break;
    }
}

// Writes the upper margin at index and the lower one at index + 1, so in the margin numbering each
// minimum must directly follow its maximum.
void set_margins(uint8_t index, uint8_t delay)
{
    Scaler_SetCaptureMargin(index, uint8_t(SCALER_MARGIN_CENTRE + delay));
    Scaler_SetCaptureMargin(index + 1, uint8_t(SCALER_MARGIN_CENTRE - delay));
}

}  // namespace

// Runs for the current display after mode detection has filled in its input info.
void fw_scaler_set_vgip_capture()
{
    // Both delays are zeroed first because SetCaptureWindow may return early, and they would then
    // keep the values of the previous mode.
    Scaler_SetIVS2DVSDelay(0);
    Scaler_SetIHSDelay(0);
    const uint8_t display = uint8_t(cur(SLR_INPUT_DISPLAY));
    printf("Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)=%x in capture window\n", display);
    SetCaptureWindow();

    // Rounds down, so the aligned window never reaches past the detected one. It has to come
    // before the window values are read from the input info below.
    if (display != SLR_MAIN_DISPLAY && Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0) {
        const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
        if (type >= kMpAlignedFirst && type <= kMpAlignedLast) {
            set_cur(SLR_INPUT_IPV_ACT_LEN, uint16_t(cur(SLR_INPUT_IPV_ACT_LEN) & ~kMpLengthAlign));
            set_cur(SLR_INPUT_IPH_ACT_WID, uint16_t(cur(SLR_INPUT_IPH_ACT_WID) & ~kMpWidthAlign));
        }
    }

    const uint32_t channel = cur(SLR_INPUT_CHANNEL);
    const VgipRegs& regs = vgip_channel(channel);
    if (channel == SLR_CH1 && Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
        drvif_scaler3d_is2Dcvt3DKeep2D() == 0 && Scaler_GetInputSrcType() == _SRC_VO &&
        scaler_2Dcvt3D_get_vgip2CurState() >= 3) {
        scaler_2Dcvt3D_adjust_ihsDelay(uint8_t(channel));
        scaler_2Dcvt3D_adjust_ivsDelay(uint8_t(channel));
    }

    // Read only now, since SetCaptureWindow has moved the starts and the alignment may have cut
    // the sizes.
    const uint32_t hWindow =
        field_prep({kVgipHStart.low(cur(SLR_INPUT_IPH_ACT_STA)),
                    kVgipHWidth.low(cur(SLR_INPUT_IPH_ACT_WID))});
    const uint32_t vWindow =
        field_prep({{kVgipVStart, cur(SLR_INPUT_IPV_ACT_STA)}, {kVgipVLength, cur(SLR_INPUT_IPV_ACT_LEN)}});
    IoReg_Mask32(regs.hWindow, ~(kHStartField | kHWidthField), hWindow);
    IoReg_Mask32(regs.vWindow, ~(kVStartField | kVLengthField), vWindow);

    const Position position = user_position();
    // Needs the window registers written above, as it subtracts their starts. Passing reset 1
    // drops an earlier capture shift before the stored user position is applied.
    scaler_set_vgip_capture_delay(display, 1, position.h, position.v);
    set_source_options(regs, hWindow, vWindow);
}

// Opens the window earlier than the picture and hands the difference to the sync delays;
// shortening or lengthening a delay later moves the picture without touching the window. It
// changes the starts in place, so it expects freshly detected values: a second run would take the
// H delay off again.
void SetCaptureWindow()
{
    if (measure_mode() || Scaler_IsPositionAdjustable() == 0)
        return;

    // H: the IHS delay takes the part of the porch the user may move into.
    const uint16_t hStart = uint16_t(cur(SLR_INPUT_IPH_ACT_STA));
    uint8_t hdelay;
    uint8_t vdelay;
    uint16_t newHStart;
    if (Scaler_GetInputSrcType() == _SRC_VGA) {
        hdelay = vdelay = kVgaDelay;
        newHStart = uint16_t(hStart - kVgaDelay);
    } else {
        // Half the position range times the step size, the farthest the user can move to one side:
        // range 40 and step 2 give 40. The product has to fit 8 bits.
        hdelay = uint8_t(uint8_t(Scaler_GetHPositionRange() >> 1) * uint8_t(Scaler_GetPositionShiftStep()));
        vdelay = Scaler_GetVPositionRange();
        // The comparison is strict, so the new start is at least 1. With a start of 192 and a
        // delay of 40 the window opens at 152.
        if (hdelay < hStart) {
            newHStart = uint16_t(hStart - hdelay);
        } else {
            // The porch cannot cover the movement, so the window opens at the minimum start, while
            // the delay and margins still use the full value.
            newHStart = kMinHStart;
            printf("\n H porch too small");
        }
    }
    Scaler_SetIHSDelay(hdelay);
    set_cur(SLR_INPUT_IPH_ACT_STA, newHStart);
    printf("\n SetCapture IHStart = %x in fw_scaler_set_vgip_capture\n", newHStart);
    set_margins(IPH_Max_Margin, hdelay);

    // V: frame sync keeps the start and a fixed input-to-display delay; free
    // run moves the start into the IVS delay.
    uint8_t ivs2dvs;
    if (cur(SLR_INPUT_FRAMESYNC) == 1) {
        ivs2dvs = kFrameSyncDelay;
        // Movement in frame sync is limited to the fixed delay: a V range of 16 gives margins of 5
        // on either side, a range of 3 gives 3.
        set_margins(IPV_Max_Margin, vdelay < kFrameSyncDelay ? vdelay : kFrameSyncDelay);
        printf("\n Frame sync mode in SetCaptureWindow");
    } else {
        // Blanking lines left after the reserve, which cap the upper margin: 1125 total and 1080
        // active lines leave 40.
        const int32_t porch = int32_t(cur(SLR_INPUT_V_LEN)) - int32_t(cur(SLR_INPUT_IPV_ACT_LEN)) - kVPorchReserve;
        const uint8_t vPorch = porch > kMaxVPorch ? kMaxVPorch : uint8_t(porch);
        printf("\n usV_Porch = %x", vPorch);
        Scaler_SetCaptureMargin(IPV_Max_Margin, uint8_t(SCALER_MARGIN_CENTRE + (vdelay < vPorch ? vdelay : vPorch)));
        const uint16_t vStart = uint16_t(cur(SLR_INPUT_IPV_ACT_STA));
        // The lower margin may not reach below the reserve. With a range of 16, a start of 41
        // gives the centre less 16, but a start of 15 gives only the centre less 10.
        Scaler_SetCaptureMargin(IPV_Min_Margin, vdelay + kVPorchReserve < vStart
                                                    ? uint8_t(SCALER_MARGIN_CENTRE - vdelay)
                                                    : uint8_t(SCALER_MARGIN_CENTRE - (vStart - kVPorchReserve)));
        // A start above the reserve is carried by the IVS delay; one at or
        // below it leaves nothing to carry.
        if (vStart <= kVPorchReserve)
            ivs2dvs = 0;
        else
            ivs2dvs = vStart - kVPorchReserve < 256 ? uint8_t(vStart - kVPorchReserve) : kMaxVPorch;
        // The start drops to the reserve and the IVS delay carries the rest: 41 becomes 5 with a
        // delay of 36, which adds up to the same line. The delay stops at 255, reached from a
        // start of 260.
        set_cur(SLR_INPUT_IPV_ACT_STA, kVPorchReserve);
        printf("\n Free Run mode in SetCaptureWindow");
    }
    Scaler_SetIVS2DVSDelay(ivs2dvs);
    printf("\n ucIPV_Max_Margin = %x", Scaler_GetCaptureMargin(IPV_Max_Margin));
    printf("\n ucIPV_Min_Margin = %x", Scaler_GetCaptureMargin(IPV_Min_Margin));
    printf("\n ucIVS2DVSDelay = %x", ivs2dvs);
    // Kept apart for scaler_set_vgip_capture_delay, which adds user shifts to this value, so
    // repeated moves do not accumulate.
    Scaler_SetAppliedIVS2DVSDelay(ivs2dvs);
}

// Computes the delays afresh from the input info, the register starts and the given shift, so
// shiftx and shifty are absolute offsets, not steps from the last position. The sub display is
// served only while the user has 2D to 3D conversion enabled.
void scaler_set_vgip_capture_delay(uint8_t display, uint8_t reset, int8_t shiftx, int8_t shifty)
{
    if (measure_mode() || (display == SLR_SUB_DISPLAY && scaler_2Dcvt3D_get_userEnableStatus() == 0) ||
        Scaler_IsPositionAdjustable() == 0)
        return;
    if (reset == 1) {
        printf("scaler_set_vgip_capture_shift(display, 0, 0)\n");
        scaler_set_vgip_capture_shift(display, 0, 0);
    }
    printf("shiftx:%x, shifty:%x\n", shiftx, shifty);

    const int32_t half = uint8_t(Scaler_GetHPositionRange() >> 1);
    const int32_t step = uint8_t(Scaler_GetPositionShiftStep());
    // The register set is that of the main display's channel, also when the sub display is passed
    // in.
    const uint32_t channel = info(SLR_MAIN_DISPLAY, SLR_INPUT_CHANNEL);
    const VgipRegs& regs = vgip_channel(channel);
    const int32_t hs = int32_t(reg_get(regs.hWindow, kVgipHStart));
    const int32_t vs = int32_t(reg_get(regs.vWindow, kVgipVStart));
    const int32_t hStart = int32_t(info(display, SLR_INPUT_IPH_ACT_STA));

    int32_t ihs;
    switch (Scaler_DispGetInputSrcType(display)) {
    case _SRC_TV:
    case _SRC_AV:
    case _SRC_SV:
    case _SRC_HDMI:
    case kSrcTypeDvi:
        // half + half * (step - 1) is half * step, the H delay of SetCaptureWindow. With half 20,
        // step 2 and register and info starts equal, the result is 40; a difference between the
        // starts is added on top.
        ihs = hStart + half - hs + half * (step - 1);
        break;
    case _SRC_YPBPR:
        ihs = hStart + half - hs + kYPbPrExtraDelay + half * (step - 1);
        break;
    case _SRC_VGA:
        ihs = hStart - hs + kVgaDelay;
        break;
    default:
        // For other sources the base is zero and only the user shift remains.
        ihs = 0;
        break;
    }
    // One unit of shift moves by a whole step: base 40, shiftx -10 and step 2 give 20.
    const uint16_t ihsDelay = uint16_t(uint16_t(ihs) + shiftx * step);

    uint16_t ivsDelay;
    if (info(display, SLR_INPUT_FRAMESYNC) == 1) {
        uint8_t applied = Scaler_GetAppliedIVS2DVSDelay();
        // With the deinterlacer on, the applied delay is halved, so 5 becomes 2.
        if (Scaler_DispGetStatus(display, SLR_DISP_DI) != 0)
            applied >>= 1;
        // Clamped at zero, as the delay field holds no negative value: an applied delay of 5 gives
        // 2 for shifty -3 and 0 for shifty -8.
        ivsDelay = applied >= -shifty ? uint16_t(applied + shifty) : 0;
    } else {
        // With start 5, applied delay 36 and register start 5 the base is 36. Here shifty is
        // subtracted, unlike in frame sync: 4 gives 32, -4 gives 40, and 40 stops at 0.
        const uint16_t v = uint16_t(info(display, SLR_INPUT_IPV_ACT_STA) + Scaler_GetAppliedIVS2DVSDelay() - vs);
        ivsDelay = shifty > 0 && v < shifty ? 0 : uint16_t(v - shifty);
    }
    printf(channel == SLR_CH1 ? "[CH1] IHS_Delay:%x, IVS_Delay:%x\n" : "[CH2] IHS_Delay:%x, IVS_Delay:%x\n", ihsDelay,
           ivsDelay);
    reg_update(regs.delay, {kVgipIhsDelay.low(ihsDelay), kVgipIvsDelay.low(ivsDelay)});
}

// Does nothing outside capture shift mode; within it, frame sync and free run have separate
// handlers.
void scaler_set_vgip_capture_shift(uint8_t display, int8_t shiftx, int8_t shifty)
{
    if (Scaler_IsCaptureShiftMode() != 1)
        return;
    if (info(display, SLR_INPUT_FRAMESYNC) == 1)
        drv_scaler_fs_capture_shift(display, shiftx, shifty);
    else
        drvif_scaler3d_capture_shift_hook(display, shiftx, shifty);
}

// Needs the deinterlacer to be on, and is then 0 for VGA and 1 for other sources except HDMI,
// where the signal and its screen mode decide.
int drv_scaler_is_di_cut4(uint8_t display)
{
    if (Scaler_DispGetStatus(display, SLR_DISP_DI) == 0)
        return 0;
    const uint8_t type = Scaler_DispGetInputSrcType(display);
    if (type == _SRC_VGA)
        return 0;
    if (type != _SRC_HDMI)
        return 1;
    if (drvif_IsHDMI() == 0)
        return 0;
    const uint32_t mode = drvif_Hdmi_GetScreenMode();
    // Screen mode 2 rules the cut out directly, while mode 0 defers to the default mode and rules
    // it out only when that is 0 too. Mode 0 with a default of 1 therefore returns 1.
    if (mode == 2 || (mode == 0 && drvif_Hdmi_GetScreenModeDefault() == 0))
        return 0;
    return 1;
}
