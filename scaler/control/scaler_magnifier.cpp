// The magic-picture modes: 1-3 split the picture (the right half through the
// sub display, 2 and 3 with the processed colour), 4-6 magnify a window, 7
// and 8 only change the colour, 0 switches off.
#include "scaler/control/scaler_magnifier.h"


#include <algorithm>
#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_mp.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_conv.h"
#include "scaler/pq/color_highlight.h"
#include "scaler/pq/scaler_pq.h"

namespace {

using namespace dtg_reg;

// Colour levels of the picture (bytes 2:0) and of the processed area
// (bytes 2:0, the top byte kept).
constexpr uint32_t kVipLevels = 0xb802a804;
constexpr uint32_t kVipAreaLevels = 0xb802a840;
constexpr uint32_t kVipAreaKeep = 0xff000000;
constexpr int kLevels = 3;
constexpr uint8_t kLevelDefault = 128;  // for a level that reads 0
constexpr uint8_t kAreaLevelDrop = 8;
// Colour control: bit 28 gives the processed area its colour.
constexpr uint32_t kColorControl = 0xb802a000;
constexpr uint32_t kColorArea = 1u << 28;
// Sub display: the multi-picture control with the first window filled.
constexpr uint32_t kSubControlFirstFilled = kSubFilledWindows.prep(1);
constexpr uint8_t kSubRgbLevel = 100;
constexpr uint8_t kSubBorderR = 0, kSubBorderG = 123, kSubBorderB = 188;
// Highlight: the area mode of its mode field.
constexpr uint32_t kHighlightModeArea = 3;
// Border widths and side codes of the highlight border.
constexpr uint8_t kBorderWidth = 2, kSideAll = 4, kSideRight = 2;
constexpr uint16_t kWindowMinWidth = 2, kSplitMinWidth = 4;
// Saturation: a boost for mode 8, a drop for mode 0.
constexpr int kSaturationBoost = 30, kSaturationDrop = 10, kUiMax = 100;
constexpr uint8_t kFlagsHeld = 128, kFlagsLowNibble = 0x0f;
// A timer run that finds the mutex held comes back after this.
constexpr uint32_t kRetryMs = 100;

enum MagicMode : uint8_t {
    kOff = 0, kSplit = 1, kSplitColor = 2, kSplitHighlight = 3, kWindow = 4, kWindowColor = 5, kCentre = 6,
    kColorOnly = 7, kColorBoost = 8,
};

// The magnifier record; the caller checks it is registered.
ScalerMagnifierRecord& record() { return *Scaler_GetMagnifierRecord(); }

// Colour bit of the processed area, written after the display line wait.
void set_area_color(bool on)
{
    const uint32_t value = IoReg_Read32(kColorControl);
    drv_scaler_wait_dline();
    IoReg_Write32(kColorControl, on ? value | kColorArea : value & ~kColorArea);
}

// The processed area's levels: the picture's levels less a step, under the
// hardware semaphore (skipped when the firmware never grants it).
void write_area_levels(const uint8_t (&level)[kLevels])
{
    if (!Scaler_TakeHwSemaphore("mScalerSetMAG"))
        return;
    uint32_t value = IoReg_Read32(kVipAreaLevels) & kVipAreaKeep;
    for (int i = 0; i < kLevels; ++i)
        value |= uint32_t(uint8_t(level[i] - kAreaLevelDrop)) << (8 * i);
    IoReg_Write32(kVipAreaLevels, value);
    Scaler_GiveHwSemaphore();
}

void set_split_window(ScalerMagnifierRecord& r)
{
    r.active = 1;
    r.split[0] = int16_t(Scaler_GetDispActiveWidth() / 2 + Scaler_GetDispActiveHStart());
    r.split[1] = int16_t(Scaler_GetDispActiveVStart());
    r.split[2] = int16_t(Scaler_GetDispActiveHEnd());
    r.split[3] = int16_t(Scaler_GetDispVActEnd());
}

// Modes 1-3: the right half through the sub display.
void program_split(ScalerMagnifierRecord& r, const uint8_t (&level)[kLevels])
{
    const uint8_t mode = r.mode;
    set_split_window(r);
    Scaler_MagHighlightOff();
    write_area_levels(level);
    set_area_color(mode != kSplit);
    Scaler_SaveMagnifierLevels();
    drv_scaler_magnifier_on();
    Scaler_MagSubDisplayOn2();
    if (mode == kSplitHighlight) {
        Scaler_MagSplitHighlight();
        Scaler_ApplyMagnifierColor(0, kSplitHighlight);
        r.appliedMode = kSplitHighlight;
    } else {
        Scaler_MagSplitHighlightColor();
        Scaler_ApplyMagnifierColor(0, kSplit);
        r.appliedMode = kSplit;
    }
}

// Modes 4-6: a window of the picture magnified.
void program_window(ScalerMagnifierRecord& r, const uint8_t (&level)[kLevels])
{
    const ScalerMagnifierSizes& size = Scaler_GetMagnifierSizes();
    const uint8_t mode = r.mode;
    if (mode == kCentre) {
        const int x1 = Scaler_GetDispActiveWidth() / 2 - size.bw / 2;
        const int y1 = Scaler_GetDispVActLen() / 2 - size.bh / 2;
        r.window[0] = int16_t(x1);
        r.window[1] = int16_t(y1);
        r.window[2] = int16_t(x1 + size.bw);
        r.window[3] = int16_t(y1 + size.bh);
    } else {
        r.window[0] = int16_t(Scaler_GetDispActiveHStart());
        r.window[1] = int16_t(Scaler_GetDispActiveVStart());
        r.window[2] = int16_t(size.aw);
        r.window[3] = int16_t(size.ah);
    }
    r.active = 1;
    Scaler_MagHighlightOff();
    Scaler_SaveMagnifierLevels();
    drv_scaler_magnifier_on();
    if (mode == kCentre)
        write_area_levels(level);
    else
        set_area_color(mode == kWindowColor);
    Scaler_MagWindowHighlight();
    Scaler_MagSubDisplayOn();
    Scaler_ApplyMagnifierColor(0, mode == kCentre ? kCentre : kWindow);
    r.appliedMode = mode;
}

void program_off(ScalerMagnifierRecord& r)
{
    if (r.flags < kFlagsHeld)
        r.flags = uint8_t(r.flags & ~kFlagsLowNibble);
    Scaler_SaveMagnifierLevels();
    drv_scaler_magnifier_off();
    if (r.appliedMode != kOff)
        Scaler_RestoreMagnifierLevels();
    Scaler_MagHighlightOff();
    Scaler_ApplyMagnifierColor(0, kOff);
    r.appliedMode = kOff;
}

// The mode stored in the record; the caller holds the scaler mutex.
void program_mode()
{
    ScalerMagnifierRecord& r = record();
    const uint32_t levels = IoReg_Read32(kVipLevels);
    uint8_t level[kLevels];
    for (int i = 0; i < kLevels; ++i) {
        level[i] = uint8_t(levels >> (8 * i));
        if (level[i] == 0)
            level[i] = kLevelDefault;
    }
    printf("mScalerSetMAG()=%d\n", r.mode);
    Scaler_InitMagnifierSizes();

    switch (r.mode) {
    case kOff: program_off(r); break;
    case kSplit:
    case kSplitColor:
    case kSplitHighlight: program_split(r, level); break;
    case kWindow:
    case kWindowColor:
    case kCentre: program_window(r, level); break;
    case kColorOnly:
    case kColorBoost:
        Scaler_SaveMagnifierLevels();
        Scaler_RestoreMagnifierLevels();
        Scaler_MagHighlightOff();
        Scaler_ApplyMagnifierColor(0, r.mode);
        r.appliedMode = r.mode;
        break;
    default:
        Scaler_RestoreMagnifierLevels();
        Scaler_MagHighlightOff();
        break;
    }
}

bool registered()
{
    if (Scaler_GetMagnifierRecord() != nullptr)
        return true;
    printf("mScalerSetMAG: no magnifier record registered\n");
    return false;
}

// The split highlight with its side border; off again when the mode is 0.
void split_highlight(int32_t step)
{
    const ScalerMagnifierRecord& r = record();
    drvif_color_set_highlight_border(kBorderWidth, kSideRight);
    drvif_color_set_highlight_size(4, 4);
    drvif_color_set_highlight_offsets(step, -step, 0, 0);
    drvif_color_set_highlight_window(1, uint16_t(r.split[0]), uint16_t(r.split[1]), uint16_t(r.split[2]),
                                     uint16_t(r.split[3]), kSplitMinWidth);
}

void highlight_off_when_off()
{
    if (record().mode == kOff)
        Scaler_MagHighlightOff();
}

}  // namespace

void mScalerSetMAG()
{
    if (!registered())
        return;
    Scaler_LockMutex();
    program_mode();
    Scaler_UnlockMutex();
}

int mScalerSetMAG_wrap(int, uint32_t)
{
    if (!registered())
        return 0;
    // Only tries the mutex, and comes back when the task holds it (see
    // Scaler_TryLockMutex).
    if (!Scaler_TryLockMutex()) {
        Scaler_TimerRestart(SCALER_TIMER_MAGIC_PICTURE, kRetryMs, mScalerSetMAG_wrap);
        return 0;
    }
    program_mode();
    Scaler_UnlockMutex();
    return 0;
}

int Scaler_MagnifierOffOnSignalLoss()
{
    ScalerMagnifierRecord* r = Scaler_GetMagnifierRecord();
    if (r == nullptr || r->mode == kOff)
        return 0;
    r->flags = uint8_t(r->flags & ~kFlagsLowNibble);
    r->mode = kOff;
    Scaler_RestoreMagnifierLevels();
    Scaler_MagHighlightOff();
    drv_scaler_magnifier_off();
    return 1;
}

void Scaler_ApplyMagnifierColor(uint8_t display, uint8_t mode)
{
    if (display != SLR_MAIN_DISPLAY)
        return;
    int s = Scaler_GetSaturation();
    if (mode == kColorBoost)
        s = std::min(s + kSaturationBoost, kUiMax);
    else if (mode == kOff)
        s = std::max(s - kSaturationDrop, 0);
    fwif_color_set_main_saturation_hue(uint8_t(s));
}

void Scaler_RestartDisplayWord(uint32_t display)
{
    const bool main = display == 0;
    // The restart's command has its place before the display's tick goes:
    // with the ring full the display keeps running as it was.
    ScalerCommandSlot slot;
    if (!slot.held()) {
        printf("Scaler_RestartDisplay(%u): command ring full, nothing changed\n", unsigned(display));
        return;
    }
    Scaler_RemoveCommand(main ? _UI2FL_MAIN_TICK : _UI2FL_SUB_TICK);
    slot.post(main ? _UI2FL_MAIN_SRC_CHANGE : _UI2FL_SUB_SRC_CHANGE);
}

void Scaler_RestartDisplay(uint8_t display) { Scaler_RestartDisplayWord(display); }

void Scaler_RestartDisplayLocked(uint32_t display)
{
    Scaler_LockMutex();
    Scaler_RestartDisplayWord(display);
    Scaler_UnlockMutex();
}

void Scaler_MagHighlightOff()
{
    drvif_scaler_set_mp_ctrl(0);
    drvif_color_set_highlight_size(0, 0);
    drvif_color_set_highlight_offsets(0, 0, 0, 0);
    drvif_color_set_highlight_window(0, 0, 0, 0, 0, 0);
    drvif_scalerdisplay_set_display_enable(SLR_SUB_DISPLAY, 0);
}

void Scaler_MagSubDisplayOn()
{
    IoReg_Mask32(kSubEnable, ~(kSubWindowBgMask.mask() | kSubForceBg), kSubDisplayEnable);
    IoReg_Write32(kSubControl, kSubControlFirstFilled);
    drvif_color_set_rgb_ctrl_level(kSubRgbLevel);
    drvif_scalerdisplay_set_bg_color(SLR_SUB_DISPLAY, SCALER_COLOR_BORDER, kSubBorderR, kSubBorderG, kSubBorderB);
}

void Scaler_MagSubDisplayOn2() { Scaler_MagSubDisplayOn(); }

void Scaler_MagWindowHighlight()
{
    const ScalerMagnifierRecord& r = record();
    const uint16_t x1 = uint16_t(r.window[0]), y1 = uint16_t(r.window[1]);
    const uint16_t x2 = uint16_t(r.window[2]), y2 = uint16_t(r.window[3]);
    if (r.mode == kWindow || r.mode == kWindowColor) {
        drvif_color_set_highlight_border(kBorderWidth, kSideAll);
        drvif_color_set_highlight_size(2, 2);
        drvif_color_set_highlight_offsets(3, 0, 3, 0);
        drvif_color_set_highlight_window(1, x1, y1, x2, y2, kWindowMinWidth);
    } else if (r.mode == kCentre) {
        const int32_t unit = Scaler_GetMagnifierSizes().nBx;
        drvif_color_set_highlight_border(kBorderWidth, kSideAll);
        drvif_color_set_highlight_offsets(-unit, 2 * unit, -2, 4);
        drvif_color_set_highlight_size(uint16_t(x2 - x1), uint16_t(y2 - y1));
        drvif_color_set_highlight_window(1, x1, y1, x2, y2, kWindowMinWidth);
        drvif_scalerdisplay_set_sub_act_window(2, x2, 2, y2);
    }
}

void Scaler_MagSplitHighlight()
{
    split_highlight(Scaler_GetMagnifierSizes().nAx);
    highlight_off_when_off();
}

void Scaler_MagSplitHighlightColor()
{
    split_highlight(0);
    IoReg_Mask32(kHighlightControl, ~kHighlightMode.mask(), kHighlightModeArea);
    IoReg_Write32(kHighlightApply, 1);
    highlight_off_when_off();
}
