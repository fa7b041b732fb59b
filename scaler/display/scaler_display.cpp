#include "scaler/display/scaler_display.h"

#include "platform/io_reg.h"
#include "scaler/display/scaler_disp_info.h"

namespace {

constexpr uint32_t kTimingControl = 0xb8028000;
constexpr uint32_t kTimingBit18 = 1u << 18;
constexpr uint32_t kDdomain24 = 0xb8028024;
constexpr uint32_t kDoubleBuffer = 0xb8028028;
constexpr uint32_t kDbufOn = 1u << 0;
constexpr uint32_t kDbufApply = 1u << 2;
constexpr uint32_t kMainControl = 0xb8028100;
constexpr uint32_t kForceBg = 1u << 1;
constexpr uint32_t kEventBits = 0xc00;  // written as 0: no event acknowledged
constexpr uint32_t kDisplayEvent = 0x400;
constexpr uint32_t kSubEnable = 0xb8028204;
constexpr uint32_t kPatternControl = 0xb8029000;
constexpr uint32_t kPatternOn = 1u << 0;
constexpr uint32_t kPatternReleaseClear = 0x33;  // bits 0, 1, 4, 5
constexpr uint32_t kPatternReleaseSet = 1u << 6;
constexpr uint32_t kEventPolls = 0x1ffff;
constexpr uint32_t kBgColorKeep = 0x0ffff000;  // background colour black

struct DisplayColorRegs {
    uint32_t border;      // border colours
    uint32_t background;  // background colour
};
constexpr DisplayColorRegs kColorRegs[2] = {
    {0xb8028108, 0xb802810c},
    {0xb8028208, 0xb802820c},
};

uint32_t rgb4(uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(r & 0xf) << 8 | uint32_t(g & 0xf) << 4 | uint32_t(b & 0xf);
}

void write_background(uint32_t reg, uint8_t r, uint8_t g, uint8_t b)
{
    IoReg_Mask32(reg, ~0xfffu, rgb4(r, g, b));
}

// The background colour of the current display's record.
void write_record_background(uint32_t reg)
{
    write_background(reg, uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_BG_COLOR_R)),
                     uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_BG_COLOR_G)),
                     uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_BG_COLOR_B)));
}

void force_main(uint8_t on)
{
    if (on != 0) {
        write_record_background(kColorRegs[0].background);
        IoReg_Mask32(kMainControl, ~(kEventBits | kForceBg), kForceBg);
        IoReg_ClearBits(kDdomain24, 0x00ff0000);
        return;
    }
    drvif_scalerdisplay_release_pattern();
    IoReg_Write32(kColorRegs[0].background, IoReg_Read32(kColorRegs[0].background) & kBgColorKeep);
    IoReg_Write32(kMainControl, IoReg_Read32(kMainControl) & ~(kEventBits | kForceBg));
    IoReg_ClearBits(kTimingControl, kTimingBit18);
}

// The sub display's per-window mask (bits 31:16) gains or loses the windows
// of sub-window parameter 2.
void force_sub(uint8_t on)
{
    const uint32_t windows = Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO) & 0xffff;
    const uint32_t value = IoReg_Read32(kSubEnable);
    if (on != 0) {
        write_record_background(kColorRegs[1].background);
        IoReg_Write32(kSubEnable, (value | windows << 16));
        return;
    }
    IoReg_Write32(kColorRegs[1].background, IoReg_Read32(kColorRegs[1].background) & kBgColorKeep);
    IoReg_Write32(kSubEnable, (value & 0xffff & ~kForceBg) | ((value >> 16) & ~windows) << 16);
}

}  // namespace

void drvif_scalerdisplay_dbuffer_apply(int on)
{
    if (on != 0)
        IoReg_SetBits(kDoubleBuffer, kDbufOn | kDbufApply);
    else
        IoReg_Mask32(kDoubleBuffer, ~kDbufApply, kDbufOn);
}

void drvif_scalerdisplay_set_bg_color(uint8_t display, int type, uint8_t r, uint8_t g, uint8_t b)
{
    if (display > 1)
        return;
    const DisplayColorRegs& regs = kColorRegs[display];
    switch (type) {
    case SCALER_COLOR_BACKGROUND:
        write_background(regs.background, r, g, b);
        break;
    case SCALER_COLOR_BORDER:
        IoReg_Mask32(regs.border, ~0x0fff0000u, rgb4(r, g, b) << 16);
        break;
    case SCALER_COLOR_BORDER2:
        IoReg_Mask32(regs.border, ~0xfffu, rgb4(r, g, b));
        break;
    default:
        return;
    }
    drvif_scalerdisplay_dbuffer_apply(1);
}

void drvif_scalerdisplay_force_bg(int display, uint8_t on)
{
    if (display == SLR_MAIN_DISPLAY)
        force_main(on);
    else
        force_sub(on);
    drvif_scalerdisplay_dbuffer_apply(1);
}

void drvif_scalerdisplay_release_pattern()
{
    const uint32_t pattern = IoReg_Read32(kPatternControl);
    if ((pattern & kPatternOn) == 0)
        return;
    IoReg_PulseWaitSet(kMainControl, kDisplayEvent, kEventPolls);
    IoReg_Write32(kPatternControl, (IoReg_Read32(kPatternControl) & ~kPatternReleaseClear) | kPatternReleaseSet);
}
