// The sub display's multi-picture presets, windows and window rotation.
#include "scaler/display/scaler_mp.h"

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_frame_buffers.h"
#include "scaler/display/scaler_memory.h"

namespace {

using namespace dtg_reg;

constexpr uint32_t kSubStartLine = 0xb8027400;
constexpr uint32_t kSubMpFetch = 0xb802745c;
constexpr uint32_t kMemoryApply = 0xb8027330;
constexpr uint32_t kVgipStatusMain = 0xb8022214;
constexpr uint32_t kVgipStatusSub = 0xb8022248;
constexpr uint32_t kVsyncEvent = 1u << 26;
constexpr BitField<> kLow16 = field_bits(15, 0);
constexpr uint32_t kEventPolls = 0x1ffff;
constexpr uint32_t kRotationMs = 1000;
constexpr int kRotationTimer = 1;

// Rewritten by drvif_scaler_calc_mp_presets on each row lookup, so a pointer into it shows
// whatever the latest calculation left. It holds zeros until the first one.
ScalerMpPreset g_presets[SCALER_MP_PRESET_ROWS];
// Border width picked up by the next layout call; storing it writes no register.
uint8_t g_border;

uint16_t panel_w() { return uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset()); }
uint16_t panel_h() { return uint16_t(Panel_GetHeight() - Panel_GetVStartOffset()); }
uint32_t pip_type() { return Scaler_PipGetInfo(SLR_PIP_TYPE); }

// The preset row of a type; null outside types 2..23.
const ScalerMpPreset* row_of(uint32_t type)
{
    // This check keeps type / 2 - 1 within rows 0 to 10. Two neighbouring types share a row: 2 and
    // 3 give row 0, 22 and 23 give row 10.
    if (type < 2 || type > 23)
        return nullptr;
    // Recalculated on each lookup so that the row follows the current panel size and offsets.
    drvif_scaler_calc_mp_presets();
    return &g_presets[type / 2 - 1];
}

// Search order of the type-16 grid: output bit k takes input bit P[k].
constexpr uint8_t kFrom16[16] = {0, 1, 2, 3, 15, 5, 6, 4, 14, 9, 10, 7, 13, 12, 11, 8};
// The exact inverse of kFrom16, so the two must change together. Read as a list it gives the
// window at each search position: position 4 is window 7, so mask 0x0080 becomes 0x0010, and
// kFrom16 turns it back.
constexpr uint8_t kTo16[16] = {0, 1, 2, 3, 7, 5, 6, 11, 15, 9, 10, 14, 13, 12, 8, 4};

uint16_t permute(uint16_t mask, const uint8_t (&p)[16])
{
    uint16_t out = 0;
    for (int k = 0; k < 16; ++k)
        if ((mask & (1u << p[k])) != 0)
            out = uint16_t(out | 1u << k);
    return out;
}

// Type 20: bits 15:12 reversed, bits 11:0 kept.
uint16_t reverse_top(uint16_t mask)
{
    // Applying this twice gives the mask back, so the same function serves both directions: 0x8000
    // becomes 0x1000 and 0x1000 becomes 0x8000.
    uint16_t out = uint16_t(mask & 0x0fff);
    for (int k = 0; k < 4; ++k)
        if ((mask & (1u << (12 + k))) != 0)
            out = uint16_t(out | 1u << (15 - k));
    return out;
}

// Returns 16 for an empty mask. The rotation reduces the result with & 15, which turns "none" into
// position 0.
uint32_t lowest_bit(uint32_t mask)
{
    for (uint32_t i = 0; i < 16; ++i)
        if ((mask & (1u << i)) != 0)
            return i;
    return 16;
}

// The sub display can show either input channel, so the vsync event is polled in the status
// register of the channel it shows now.
void wait_input_frames(uint32_t count)
{
    const uint32_t reg = Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_CHANNEL) == SLR_CH2
                             ? kVgipStatusSub
                             : kVgipStatusMain;
    for (uint32_t i = 0; i < count; ++i)
        IoReg_PulseWaitSet(reg, kVsyncEvent, kEventPolls);
}

void set_border_colors(bool black)
{
    if (black) {
        drvif_scalerdisplay_set_bg_color(1, SCALER_COLOR_BORDER, 0, 0, 0);
        drvif_scalerdisplay_set_bg_color(1, SCALER_COLOR_BORDER2, 0, 0, 0);
    } else {
        drvif_scalerdisplay_set_bg_color(1, SCALER_COLOR_BORDER, 12, 13, 4);
        drvif_scalerdisplay_set_bg_color(1, SCALER_COLOR_BORDER2, 15, 0, 0);
    }
}

}  // namespace

void drvif_scaler_calc_mp_presets()
{
    const uint16_t w = panel_w();
    const uint16_t h = panel_h();
    // The first three rows divide sizes cut to a multiple of 16. On a 1920x1080 panel h16 is 1072,
    // so row 0 is 480x268 and row 1 is 640x357; the size getter later makes 357 even.
    const uint16_t w16 = uint16_t(w & ~15u);
    const uint16_t h16 = uint16_t(h & ~15u);
    // Row order is fixed by the index in row_of. Row 4 takes its height from the width, three
    // eighths of it: 960x720 on a 1920 wide panel.
    const ScalerMpPreset rows[SCALER_MP_PRESET_ROWS] = {
        {uint16_t(w16 / 4), uint16_t(h16 / 4), 0x0001, uint16_t(w16 / 4)},
        {uint16_t(w16 / 3), uint16_t(h16 / 3), 0x0001, uint16_t(w16 / 3)},
        {uint16_t(w16 / 2), uint16_t(h16 / 2), 0x0001, uint16_t(w16 / 2)},
        {uint16_t(w / 2), h, 0x0001, uint16_t(w / 2)},
        {uint16_t(w / 2), uint16_t((w / 8) * 3), 0x0001, uint16_t(w / 2)},
        {uint16_t(w / 2), uint16_t(h / 2), 0x0033, 480},
        {uint16_t(w / 3), uint16_t(h / 3), 0x0777, 320},
        {uint16_t(w / 4), uint16_t(h / 4), 0xffff, 240},
        {uint16_t(w / 4), uint16_t(h / 4), 0xf99f, 240},
        {uint16_t(w / 4), uint16_t(h / 4), 0xf888, 240},
        {w, h, 0x0001, 960},
    };
    for (int i = 0; i < SCALER_MP_PRESET_ROWS; ++i)
        g_presets[i] = rows[i];
}

const ScalerMpPreset* drvif_scaler_get_mp_presets() { return g_presets; }

uint16_t drvif_scaler_get_mp_window_mask(uint8_t type)
{
    const ScalerMpPreset* row = row_of(type);
    return row != nullptr ? row->windowMask : 0;
}

// Goes by the current PIP type, with bit 0 cleared to keep the width even; 0 when the type has no
// row.
uint16_t drvif_scaler_get_mp_cap_width()
{
    const ScalerMpPreset* row = row_of(pip_type());
    return row != nullptr ? uint16_t(row->captureWidth & ~1u) : 0;
}

// The row comes from the type argument, but the extra rounding below goes by the current PIP type,
// so the same argument can give different sizes in different modes. A type without a row gives
// 0x0.
void drvif_scaler_get_mp_window_size(uint8_t type, uint16_t* width, uint16_t* height)
{
    const ScalerMpPreset* row = row_of(type);
    uint16_t w = row != nullptr ? uint16_t(row->width & ~1u) : 0;
    uint16_t h = row != nullptr ? uint16_t(row->height & ~1u) : 0;
    const uint32_t current = pip_type();
    if (current >= 11 && current <= 20) {
        // Widths drop to a multiple of 16 and heights to a multiple of 4: a raw width of 455 is
        // first 454, then 448.
        h = uint16_t(h & ~3u);
        w = uint16_t(w & ~15u);
    } else if (current == 8 || current == 10) {
        w = uint16_t(w & ~7u);
    }
    *width = w;
    *height = h;
}

void drvif_scaler_get_mp_window_pos(uint8_t code, uint8_t type, uint16_t* x, uint16_t* y)
{
    uint16_t w = 0;
    uint16_t h = 0;
    drvif_scaler_get_mp_window_size(type, &w, &h);
    const uint16_t W = panel_w();
    const uint16_t H = panel_h();
    // Only these types use the position code. An unknown code leaves x and y as the caller set
    // them, so callers must initialise both.
    if (type == 3 || type == 5 || type == 7) {
        switch (code) {
        case 0: *x = 0; *y = 0; break;
        case 1: *x = 0; *y = uint16_t(H - h); break;
        case 2: *x = uint16_t((W - w) / 2); *y = uint16_t((H - h) / 2); break;
        case 3: *x = uint16_t(W - w + 1); *y = 0; break;
        case 4: *x = uint16_t(W - w + 1); *y = uint16_t(H - h); break;
        default: break;
        }
    } else if (type == 8 || type == 10) {
        *x = w;
        *y = type == 8 ? 0 : uint16_t((H - h) / 2);
        // Rounding can leave two windows narrower than the panel; half the gap is then added. With
        // W 1366 and w 680 the gap is 6 and x becomes 683.
        if (2 * w < W)
            *x = uint16_t(w + (W - 2 * w) / 2);
    } else {
        *x = 0;
        *y = 0;
    }
}

// Starts a rotation: the current (LO) and filled (HI) masks both hold just the first window, and
// the rotation timer then moves the one and grows the other.
void drvif_scaler_set_mp_type_params(uint8_t type)
{
    uint32_t mask = 1;
    uint32_t n = 1;
    switch (type) {
    case 11: n = 6; break;
    case 13: n = 11; break;
    case 14:
    case 16: n = 16; break;
    // The type-20 window mask 0xf888 has window 3 as its lowest, so the start mask is bit 3
    // instead of bit 0.
    case 20: n = 16; mask = 8; break;
    default: break;
    }
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_LO, mask);
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_HI, mask);
    Scaler_MpSetParam(SLR_MP_LAST_WINDOW, n - 1);
    Scaler_MpSetParam(SLR_MP_WINDOW_COUNT, n);
}

// Search order is the bit order in which the rotation visits windows. Registers and stored
// parameters use window order, so a mask must be converted back here before it is written. Both
// directions depend on the current PIP type.
uint16_t drvif_scaler_mp_from_search_order(uint16_t mask)
{
    switch (pip_type()) {
    case 16: return permute(mask, kFrom16);
    case 20: return reverse_top(mask);
    default: return mask;
    }
}

uint16_t drvif_scaler_mp_to_search_order(uint16_t mask)
{
    switch (pip_type()) {
    case 16: return permute(mask, kTo16);
    case 20: return reverse_top(mask);
    default: return mask;
    }
}

void drvif_scaler_set_mp_ctrl_lo(uint32_t value) { reg_set(kSubCurrentWindows, value); }
void drvif_scaler_set_mp_ctrl(uint32_t value) { reg_set(kSubFilledWindows, value); }

uint8_t drvif_scaler_set_mp_border(uint8_t width)
{
    g_border = width;
    return width;
}
uint8_t drvif_scaler_get_mp_border() { return g_border; }

void drvif_scaler_sub_display_off() { drvif_scalerdisplay_set_display_enable(1, 0); }

void drvif_scalerdisplay_set_sub_act_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd)
{
    // The panel offset shifts only the horizontal edges; the vertical ones are written as given.
    const uint32_t offset = Panel_GetConfigByte33();
    IoReg_Write32(kSubPictureWindowH, field_prep({kWindowHStart.low(hStart + offset), kWindowHEnd.low(hEnd + offset)}));
    IoReg_Write32(kSubPictureWindowV, field_prep({kWindowVStart.low(vStart), kWindowVEnd.low(vEnd)}));
}

void drvif_scalerdisplay_set_sub_bg_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                           uint8_t border)
{
    // The start line is written first, then the main display event is awaited before the memory
    // apply bit is set. The window registers follow and get their own double-buffer apply at the
    // end.
    reg_set(kSubStartLine, kLow16, uint32_t(vStart + Panel_GetVActiveStart() - 3));
    IoReg_PulseWaitSet(kMainControl, kMainDisplayEvent, kEventPolls);
    IoReg_SetBits(kMemoryApply, 1u);
    const uint32_t offset = Panel_GetConfigByte33();
    // The end fields take a length counted from the start, not a panel position: hStart 100 and
    // hEnd 580 give 479.
    IoReg_Write32(kSubBgWindowH,
                  field_prep({kWindowHStart.low(offset + hStart),
                              kWindowHEnd.low(uint32_t(hEnd - hStart - 1))}));
    IoReg_Write32(kSubBgWindowV, field_prep({kWindowVStart.low(vStart), kWindowVEnd.low(uint32_t(vEnd - vStart))}));
    // The border window is relative to the background window, so hStart is left out. With a width
    // of 480 and a border of 2 it runs from 3 to 477.
    IoReg_Write32(kSubBorderWindowH,
                  field_prep({{kWindowHStart, border + 1u}, kWindowHEnd.low(uint32_t(hEnd - hStart - border - 1))}));
    IoReg_Write32(kSubBorderWindowV,
                  field_prep({{kWindowVStart, border + 1u}, kWindowVEnd.low(uint32_t(vEnd - vStart - border))}));
    drvif_scalerdisplay_dbuffer_apply(1);
}

void drvif_scalerdisplay_set_sub_border_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                               uint8_t borderWidth, uint8_t borderType)
{
    // An empty width leaves all four registers untouched; the height is not checked.
    if (hStart == hEnd)
        return;
    // Which sides take the border width: 0 the V border value, 1 the V
    // length, 2 the H border value, 3 the H width, 5 only the background
    // width by one; any other type all four.
    uint32_t hBorder = 0, vBorder = 0, hCut = 0, vCut = 0;
    switch (borderType) {
    case 0: vBorder = borderWidth; break;
    case 1: vCut = borderWidth; break;
    case 2: hBorder = borderWidth; break;
    case 3: hCut = borderWidth; break;
    case 5: break;
    default: hBorder = vBorder = hCut = vCut = borderWidth; break;
    }
    const uint32_t hWidthCut = borderType == 5 ? 1 : 0;
    IoReg_Write32(kSubBgWindowH,
                  field_prep({{kWindowHStart, hStart}, {kWindowHEnd, uint32_t(hEnd - hStart - hWidthCut)}}));
    IoReg_Write32(kSubBgWindowV, field_prep({kWindowVStart.low(vStart), kWindowVEnd.low(uint32_t(vEnd - vStart))}));
    IoReg_Write32(kSubBorderWindowH,
                  field_prep({{kWindowHStart, hBorder}, {kWindowHEnd, uint32_t(hEnd - hStart - hCut)}}));
    IoReg_Write32(kSubBorderWindowV,
                  field_prep({{kWindowVStart, vBorder}, {kWindowVEnd, uint32_t(vEnd - vStart - vCut)}}));
}

// Single-window layout. Position comes from the PIP value and type, size from the sub display's
// input info, so that info must be set up beforehand.
void drvif_scalerdisplay_set_pip_layout()
{
    uint16_t x = 0;
    uint16_t y = 0;
    const uint32_t type = pip_type();
    drvif_scaler_get_mp_window_pos(uint8_t(Scaler_PipGetInfo(SLR_PIP_VALUE)), uint8_t(type), &x, &y);
    const uint16_t w1 = uint16_t(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_WID));
    const uint16_t l1 = uint16_t(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_LEN));
    drvif_scalerdisplay_set_sub_bg_window(x, uint16_t(x + w1 - 1), y, uint16_t(y + l1 - 1), g_border);
    set_border_colors(type == 22);
    drvif_scalerdisplay_set_sub_act_window(0, uint16_t(w1 - 1), 0, uint16_t(l1 - 1));
    reg_set(kSubLastWindow, 0);
    IoReg_Write32(kSubMpFetch, 0);
    // Polls for up to 31 ms until the read settings are taken over; the window masks are written
    // only after that.
    drvif_memory_apply_display_dbuffer();
    drvif_scaler_set_mp_ctrl(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_HI));
    drvif_scaler_set_mp_ctrl_lo(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO));
}

void drvif_scalerdisplay_set_mp_layout()
{
    drvif_scaler_set_mp_ctrl(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_HI));
    drvif_scaler_set_mp_ctrl_lo(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO));
    const uint16_t w1 = uint16_t(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_WID));
    const uint16_t l1 = uint16_t(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_LEN));
    const uint32_t type = pip_type();
    // Total width of the grid, columns times window width, used to centre it. For type 14 with w1
    // 336 on a 1366 wide panel, c is 1344 and x is 11.
    uint16_t c = 0;
    if (type == 11)
        c = uint16_t(2 * w1);
    else if (type == 13)
        c = uint16_t(3 * w1);
    else if (type == 14)
        c = uint16_t(4 * w1);
    const uint16_t W = panel_w();
    // A grid as wide as the panel or wider starts at 0, which also keeps the unsigned subtraction
    // from wrapping.
    const uint16_t x = c < W ? uint16_t((W - c) / 2) : 0;
    drvif_scalerdisplay_set_sub_bg_window(x, uint16_t(x + w1), 0, l1, g_border);
    set_border_colors(false);
    drvif_scalerdisplay_set_sub_act_window(0, w1, 0, l1);
    if (Scaler_MpGetParam(SLR_MP_ENABLE) == 0)
        reg_set(kSubWindowBgMask, 0xffff);
    reg_set(kSubLastWindow, Scaler_MpGetParam(SLR_MP_LAST_WINDOW));
}

// One rotation step: pick the next window in search order, point display and memory at it, wait
// for input frames, then add a window to the filled mask. Returns 1 after a step, 0 when the mutex
// was busy or the type does not rotate.
int drvif_scaler_mp_next_window(int, UINT32)
{
    // On the timer thread: the capture set-up arms timer 1 and the PIP mode
    // change cancels it with the scaler mutex held, so the rotation only
    // tries the mutex and comes back at the next period when it is busy.
    if (!Scaler_TryLockMutex()) {
        Scaler_TimerRestart(kRotationTimer, kRotationMs, &drvif_scaler_mp_next_window);
        return 0;
    }
    const uint32_t type = pip_type();
    // Types up to 10 have nothing to rotate, so the timer is not rearmed and the rotation ends
    // here.
    if (type <= 10) {
        Scaler_UnlockMutex();
        return 0;
    }
    const bool tv = Scaler_DispGetInputSrcType(SLR_SUB_DISPLAY) == _SRC_TV;
    if (tv)
        Scaler_ForceBg(SLR_SUB_DISPLAY, 0, 0, 0);

    // Both masks go to search order so that "next" simply means the next higher bit.
    const uint16_t enabled = drvif_scaler_mp_to_search_order(drvif_scaler_get_mp_window_mask(uint8_t(type)));
    uint16_t cur = drvif_scaler_mp_to_search_order(uint16_t(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_LO)));
    // For a single bit this sets that bit and all below it, and the inversion then leaves only
    // later positions: 0x0010 becomes 0x001f, then 0xffe0. A mask of 0 inverts to 0xffff, so the
    // search starts from the beginning.
    if (cur != 0)
        cur = uint16_t(2 * cur - 1);
    // Position 15 gives 0xffff, which is kept as it is: every enabled window becomes a candidate
    // again and the round restarts at the lowest one.
    if (cur != 0xffff)
        cur = uint16_t(~cur);
    const uint16_t candidates = uint16_t(enabled & cur);
    const uint32_t i = lowest_bit(candidates);
    // With no later window i is 16 and wraps to position 0. This relies on each window mask having
    // either bit 0, or bit 15 as 0xf888 does, where the 0xffff case restarts the round instead. In
    // type 20, window 3 is followed by 7, 11, 15, 14, 13 and 12.
    const uint16_t next = drvif_scaler_mp_from_search_order(uint16_t(1u << (i & 15)));
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_LO, next);

    if (Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_STATE) != 2)
        Scaler_ForceBg(SLR_SUB_DISPLAY, 0, 1, 0);
    drvif_scalerdisplay_set_freeze(1, 1);
    drvif_scaler_set_mp_ctrl_lo(next);
    drvif_memory_set_mp_window(next);
    if (tv)
        Scaler_ForceBg(SLR_SUB_DISPLAY, 0, 1, 0);
    // The filled mask is extended only after these frames, and the scaler mutex stays held
    // throughout the wait.
    wait_input_frames(5);

    const uint16_t filled = drvif_scaler_mp_to_search_order(uint16_t(Scaler_MpGetParam(SLR_MP_WINDOW_MASK_HI)));
    if (filled != enabled) {
        // Adds the lowest position where the two masks differ, one per step. In type 20 filled
        // starts as 0x0008, the difference is 0xf880, and window 7 joins. Once filled equals
        // enabled the mask stays put.
        const uint32_t bit = lowest_bit(uint16_t(filled ^ enabled));
        const uint16_t hi = drvif_scaler_mp_from_search_order(uint16_t(filled | 1u << (bit & 15)));
        Scaler_MpSetParam(SLR_MP_WINDOW_MASK_HI, hi);
        drvif_scaler_set_mp_ctrl(hi);
    }
    if (Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_STATE) == 2 && !tv)
        Scaler_ForceBg(SLR_SUB_DISPLAY, 0, 0, 0);
    // Rearmed before the unlock, so a PIP mode change, which cancels the timer under the same
    // mutex, cannot slip in between and leave a stale rotation running.
    if (pip_type() != 0)
        Scaler_TimerRestart(kRotationTimer, kRotationMs, &drvif_scaler_mp_next_window);
    Scaler_UnlockMutex();
    return 1;
}
