// The scaler control's queries and small controls: the display window,
// running and stopping the task, 3D depth, the panel and main background
// bits, the position ranges and the user position conversions of the
// current source's screen-mode record, the extra buffer and the frame-sync
// clock parameters.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "inputs/hdmi.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/timing/mode_table.h"

namespace {

using namespace dtg_reg;

constexpr uint32_t kVgipStatus = 0xb8022214;
constexpr uint32_t kVgipVsync = 1u << 26;
constexpr uint32_t kTvDecoder = 0xb8005204;
constexpr uint32_t kTvDecoderBit29 = 1u << 29;
constexpr uint32_t kDiReadStart = 0xb8024010;
constexpr uint32_t kDiWritePending = 1u << 20;
constexpr uint32_t kMainCaptureControl = 0xb8027220;
constexpr uint32_t kCaptureFreeze = 1u << 1;
constexpr uint32_t kVgipLeftStart = 0xb802221c;
constexpr uint32_t kVgipRightStart = 0xb80222a4;
constexpr uint8_t kSrcTypeDvi = 9;
// Positions and capture margins are both bytes offset by 128, so 128 itself means no shift and the
// signed distance is the byte minus 128.
constexpr uint8_t kCentre = 128;
// Capture margins of the V position conversions.
constexpr uint32_t kMarginVMax = 2, kMarginVMin = 3;

// Written only by Scaler_GetHPosition and Scaler_GetVPosition, so these hold whatever the last
// such call computed and 0 before the first. The V level is also the base that
// Scaler_GetVgaVPositionPercent measures from.
int8_t g_last_h_level;
int8_t g_last_v_level;

// May be null, so callers check it before use. The pointer is also written through: the position
// setters and the zoom reset change the record in place.
ModeCurrInfo* screen_entry() { return SyncProc_GetScreenModeCurrInfo(Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY)); }
ModeCurrInfo* vga_entry()
{
    // The record of the detected VGA timing, looked up by mode table index. The two _Initial
    // functions only read it as their reference and write their result to screen_entry() instead.
    return SyncProc_GetVgaModeCurrInfo(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX));
}
uint8_t main_type() { return Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY); }
// The two margins are taken in opposite directions, so both come out positive when the margin
// bytes lie on either side of 128. Either can be 0, which is why divisions by them go through
// offset_of.
int margin_up() { return int(Scaler_GetCaptureMargin(kMarginVMax)) - kCentre; }
int margin_down() { return kCentre - int(Scaler_GetCaptureMargin(kMarginVMin)); }

// n / d with a zero divisor (a capture margin of exactly 128) answered as
// no offset from the centre.
int offset_of(int n, int d) { return d != 0 ? n / d : 0; }

// The 0-100 percent (50 = centre) of a VGA V position byte.
uint8_t vga_percent(uint8_t p)
{
    const int d = std::abs(int(p) - kCentre);
    // Each side of the centre is scaled by its own margin. With an upper margin byte of 148,
    // margin_up() is 20, so position 138 gives 50 + 10 * 50 / 20 = 75, and position 128 gives 50.
    return uint8_t(p >= kCentre ? 50 + offset_of(d * 50, margin_up()) : 50 - offset_of(d * 50, margin_down()));
}

// Position ranges of the main display's source: the registry's range minus
// its trim for the kinds that have one.

struct PositionRange {
    uint8_t type;
    int (*hRange)();
    // Subtracted from the range before it is handed out; the table needs a function here in every
    // row because the callers don't test for null.
    int (*hTrim)();
    int (*vRange)();
    int (*vTrim)();
};
// DVI shares the HDMI functions. VGA has no row, so its range reads as 0 and its positions are
// converted by separate formulas.
const PositionRange kPositionRanges[] = {
    {_SRC_TV, Scaler_GetTVHPositionRange, Scaler_GetTVHPositionTrim, Scaler_GetTVVPositionRange,
     Scaler_GetTVVPositionTrim},
    {_SRC_AV, Scaler_GetAVHPositionRange, Scaler_GetAVHPositionTrim, Scaler_GetAVVPositionRange,
     Scaler_GetAVVPositionTrim},
    {_SRC_SV, Scaler_GetSVHPositionRange, Scaler_GetSVHPositionTrim, Scaler_GetSVVPositionRange,
     Scaler_GetSVVPositionTrim},
    {_SRC_HDMI, Scaler_GetHdmiHPositionRange, Scaler_GetHdmiHPositionTrim, Scaler_GetHdmiVPositionRange,
     Scaler_GetHdmiVPositionTrim},
    {kSrcTypeDvi, Scaler_GetHdmiHPositionRange, Scaler_GetHdmiHPositionTrim, Scaler_GetHdmiVPositionRange,
     Scaler_GetHdmiVPositionTrim},
    {_SRC_YPBPR, Scaler_GetYPbPrHPositionRange, Scaler_GetYPbPrHPositionTrim, Scaler_GetYPbPrVPositionRange,
     Scaler_GetYPbPrVPositionTrim},
};

const PositionRange* main_position_range()
{
    const uint8_t type = main_type();
    for (const PositionRange& r : kPositionRanges)
        if (r.type == type)
            return &r;
    // Both range functions turn this into a range of 0, which Scaler_SetVPositionLevel in turn
    // treats as a picture that can't move.
    return nullptr;
}

// A panel of at least 1920 x 1080 active pixels showing YPbPr or HDMI: the
// main display's mode id, else 0.
uint32_t large_panel_mode()
{
    // Both callers treat a result of 0 like an id they don't list, so a smaller panel or another
    // source ends up with their default values.
    if (Panel_GetHeight() - Panel_GetVStartOffset() < 1080 || Panel_GetDispWidth() - Panel_GetHStartOffset() < 1920)
        return 0;
    const uint8_t type = main_type();
    if (type != _SRC_YPBPR && type != _SRC_HDMI)
        return 0;
    return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR);
}

void apply_3d_depth_record(int applied)
{
    // The depth is signed; the casts keep its two's complement form in the unsigned parameter. The
    // value is set before the send, which takes no argument of its own.
    Scaler_Set3DInfo(SLR_3D_DEPTH, uint32_t(int32_t(applied)));
    Scaler_SendDisp3DInfo();
}

void wait_two_frames()
{
    // Each pass waits for the vsync event and then for the display line. Scaler_Set3D_Depth puts
    // this between the depth record and the window inset so that the two changes land in separate
    // frames.
    for (int i = 0; i < 2; ++i) {
        drv_scaler_wait_event(kVgipStatus, kVgipVsync);
        drv_scaler_wait_dline();
    }
}

// Insets the main window by the depth's shift: false when the memory width
// is 0 (nothing applied). The inset is held to the 255 pixels the window
// takes and to half its width, so that a large shift never wraps to a small
// one or crosses the window's ends.
bool apply_3d_shift(int applied)
{
    // This is the divisor of the shift below, so 0 has to leave before anything is written to the
    // display.
    const uint32_t memWidth = Scaler_DispGetInputInfo(SLR_INPUT_MEM_ACT_WID);
    if (memWidth == 0)
        return false;
    const uint16_t width = uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
    // Scales the depth from memory pixels to panel pixels. With applied 10, width 1920 and
    // memWidth 960 this is 10 * 1920 * 2 / 960 = 40, doubled to 80 below when the output is not
    // frame packed.
    uint32_t shift = uint32_t(std::abs(applied)) * width * 2 / memWidth;
    if (drvif_scaler3d_isVoFramePacking() == 0)
        shift *= 2;
    // With applied 45 and the same widths the doubled shift is 360. It is held to 255 here, where
    // the narrowing to a byte alone would have left 104.
    const uint32_t inset = std::min({shift, uint32_t(UINT8_MAX), uint32_t(width / 2)});
    drvif_scalerdisplay_set_bg_color(0, 1, 0, 0, 0);
    drvif_scalerdisplay_set_main_h_inset(0, width, uint8_t(inset));
    return true;
}

// The range of both depths, the 3D one and the 2D-to-3D one.
constexpr int kDepthLimit = 15;
// The limit also keeps the int8_t casts of the depth lossless in both depth setters.
int clamp_depth(int depth) { return std::clamp(depth, -kDepthLimit, kDepthLimit); }

}  // namespace

uint8_t Scaler_GetHPositionRange()
{
    const PositionRange* r = main_position_range();
    return r != nullptr ? uint8_t(r->hRange() - r->hTrim()) : 0;
}

uint8_t Scaler_GetVPositionRange()
{
    // Half of this range is the level at which the picture is centred, which is how the V setter
    // and getter both use it.
    const PositionRange* r = main_position_range();
    return r != nullptr ? uint8_t(r->vRange() - r->vTrim()) : 0;
}

int Scaler_IsPositionAdjustable() { return Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_VO ? 0 : 1; }

// Memory extra buffer: the option, off in the 3D modes of a 3D panel and for
// the ratio-window type; usable while the current display runs free and the
// main source is not a DVI signal.
int Scaler_IsMemExtraBufferOn()
{
    const int mode = Scaler_Get3DMode();
    // The mode numbers only matter on a panel whose 3D support is exactly 1; on others the option
    // can stay on in these modes.
    if (Panel_Get3DSupport() == 1 && ((mode >= 1 && mode <= 5) || (mode >= 11 && mode <= 14)))
        return 0;
    if (Scaler_GetEffectiveRatioType() == 14)
        return 0;
    return Scaler_GetMemExtraBufferOption();
}

int Scaler_IsExtraBufferUsable()
{
    if (Scaler_IsMemExtraBufferOn() == 0)
        return 0;
    if (Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0) {
        printf("frame sync mode....");
        return 0;
    }
    // An HDMI source type alone doesn't tell the two signals apart, so a DVI signal on that input
    // is recognised by drvif_IsHDMI returning 0.
    if (Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_HDMI && drvif_IsHDMI() == 0)
        return 0;
    return 1;
}


// ---------------------------------------------------------------------------
// Display window

uint32_t Scaler_GetDispActiveHStart() { return reg_get(kMainPictureWindowH, kWindowHStart); }
uint32_t Scaler_GetDispActiveHEnd() { return reg_get(kMainPictureWindowH, kWindowHEnd); }
uint16_t Scaler_GetDispActiveWidth() { return uint16_t(Scaler_GetDispActiveHEnd() - Scaler_GetDispActiveHStart()); }
uint32_t Scaler_GetDispActiveVStart() { return reg_get(kMainPictureWindowV, kWindowVStart); }
// The same readers under the names the picture-quality code uses.
uint32_t Scaler_GetActiveHStart() { return Scaler_GetDispActiveHStart(); }
uint32_t Scaler_GetActiveHEnd() { return Scaler_GetDispActiveHEnd(); }
uint32_t Scaler_GetActiveVStart() { return Scaler_GetDispActiveVStart(); }
// Unlike the other three edges, this one does not come from the window register here but from
// Scaler_GetDispVActEnd.
uint32_t Scaler_GetActiveVEnd() { return Scaler_GetDispVActEnd(); }

// ---------------------------------------------------------------------------
// Task control and small controls

void Scaler_Run()
{
    printf("Scaler_Run()");
    Scaler_LockMutex();
    // Only clears the stopped flag under the scaler mutex; the call returns without waiting for
    // the task to react.
    Scaler_StoreTaskStopped(0);
    Scaler_UnlockMutex();
}

void Scaler_Stop()
{
    printf("Scaler_Stop()");
    Scaler_LockMutex();
    Scaler_StoreTaskStopped(1);
    Scaler_UnlockMutex();
}

void Scaler_Set3D_Depth(int depth)
{
    depth = clamp_depth(depth);
    // Read before the store below overwrites it, because the old depth decides the order of the
    // steps further down.
    const int old = int8_t(Scaler_Get3D_Depth());
    Scaler_Store3D_Depth(depth);
    if (Panel_Get3DSupport() != 0) {
        const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
        // No real 3D input format is set in this case, so the depth belongs to the 2D-to-3D
        // conversion. The other branch handles 3D input, where the record and the window inset
        // must change together.
        if ((kind == 0 || kind == 1) && GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0) {
            if (drvif_scaler3d_is2Dcvt3DOn() != 0) {
                Scaler_Set3DInfo(SLR_3D_SHIFT, uint32_t(int32_t(scaler_2Dcvt3D_depth_to_shift(int8_t(depth)))));
                Scaler_SendDisp3DInfo();
            } else {
                // Gives the right start the same value as the left one, so the new depth is
                // applied from equal starts.
                IoReg_Write32(kVgipRightStart, IoReg_Read32(kVgipLeftStart));
                scaler_2Dcvt3D_set_depth(Scaler_GetCurDispInfo(), int8_t(depth));
            }
        } else {
            const uint32_t w = Scaler_DispGetInputInfo(SLR_INPUT_IPH_ACT_WID);
            const uint32_t d = Scaler_DispGetInputInfo(SLR_INPUT_DISP_WID);
            // At most three times the depth: a byte holds it.
            int applied = depth;
            // The bound keeps r at 100 or more, so the division is safe from zero and the result
            // is at most three times the depth. With w equal to d, r is 500 and depth 15 becomes
            // 9; with w four times d, r is 125 and it becomes 36. Otherwise the depth is used as
            // it is.
            if (w != 0 && w < 5 * d) {
                const int r = int(d * 500 / w);
                applied = depth * 300 / r;
            }
            // True only when the depth moves further from zero on the same side: 5 to 8 grows,
            // while 8 to 5, an unchanged value and a change of sign such as 5 to -8 don't.
            const bool growing = (old >= 0 && depth > old) || (old <= 0 && depth < old);
            // A shrinking depth goes out first and the inset follows; a growing one insets first.
            // For depths of the same sign, the window therefore keeps the inset of the larger
            // depth during the two-frame wait.
            if (!growing) {
                apply_3d_depth_record(applied);
                wait_two_frames();
                if (!apply_3d_shift(applied))
                    return;
            } else {
                if (!apply_3d_shift(applied))
                    return;
                wait_two_frames();
                apply_3d_depth_record(applied);
            }
        }
    }
    printf("[3D]AP call %s(%d)\n", "Scaler_Set3D_Depth", int8_t(Scaler_Get3D_Depth()));
}

void Scaler_Set2DCvt3D_Depth(int depth)
{
    // Without 120 Hz support nothing is stored, and the line logged at the end shows the previous
    // depth.
    if (Panel_Get120HzSupport() != 0) {
        depth = clamp_depth(depth);
        // Stored before the user-enable test, so a depth set while the conversion is off is kept.
        Scaler_Set2DCvt3D_DepthValue(depth);
        if (scaler_2Dcvt3D_get_userEnableStatus() == 0) {
            printf("** WARN: %s(%d) **\n", "Scaler_Set2DCvt3D_Depth", depth);
            return;
        }
        if (drvif_scaler3d_is2Dcvt3DOn() != 0) {
            Scaler_Set3DInfo(SLR_3D_SHIFT, uint32_t(int32_t(scaler_2Dcvt3D_depth_to_shift(int8_t(depth)))));
            Scaler_SendDisp3DInfo();
        } else if (scaler_2Dcvt3D_get_vgip2HwEnable() != 0) {
            Setting_Shift_Step();
        } else {
            scaler_2Dcvt3D_set_depth(Scaler_GetCurDispInfo(), int8_t(depth));
        }
    }
    printf("[2D3D] %s(%d)\n", "Scaler_Set2DCvt3D_Depth", int8_t(Scaler_Get2DCvt3D_Depth()));
}

void Scaler_Set2DCvt3D_Strength(uint32_t strength)
{
    if (Panel_Get120HzSupport() == 0)
        return;
    // The value is unsigned, so only the upper end needs a limit. It is stored even when the tests
    // below leave the hardware untouched.
    Scaler_Set2DCvt3D_StrengthValue(strength > 30 ? 30 : strength);
    if (scaler_2Dcvt3D_get_userEnableStatus() == 0 || scaler_2Dcvt3D_isHwShiftMode() != 0)
        return;
    if (scaler_2Dcvt3D_get_vgip2HwEnable() != 0)
        Setting_Shift_Step();
    else
        scaler_2Dcvt3D_set_pixelShiftStep(Scaler_Get2DCvt3D_Strength());
}

int Scaler_Set3DLRInverse()
{
    const int mode = Scaler_Get3DMode();
    // Only modes 1 to 5 can be inverted. A result of 1 means that the command was posted, not that
    // the swap has been carried out.
    if (Panel_Get3DSupport() == 0 || mode < 1 || mode > 5)
        return 0;
    return Scaler_PostCommand(_UI2FL_LR_INVERSE) ? 1 : 0;
}

void Scaler_StartAutoAdjust()
{
    // In any other state no command is posted, and the UI is told at once that the adjustment has
    // ended.
    if (Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATE) == 2)
        Scaler_PostCommand(_UI2FL_VGA_AUTO_ADJUST);
    else
        Scaler_SendMessageToUI(_FL2UI_AUTO_ADJUST_END);
}

void Scaler_SetMainBgEnable(uint8_t on)
{
    drv_scaler_wait_dline();
    // The mask drops the event bits together with the force bit, so the events are written back as
    // 0 instead of repeating what was read.
    IoReg_Mask32(kMainControl, ~(kMainEvents | kMainForceBg), on != 0 ? kMainForceBg : 0);
}

void Scaler_SetTvDecoderBit29(uint8_t on)
{
    if (on != 0)
        IoReg_SetBits(kTvDecoder, kTvDecoderBit29);
    else
        IoReg_ClearBits(kTvDecoder, kTvDecoderBit29);
}

int Scaler_IsMainFrozen()
{
    return (IoReg_Read32(kDiReadStart) & kDiWritePending) != 0 ||
                   (IoReg_Read32(kMainCaptureControl) & kCaptureFreeze) != 0
               ? 1
               : 0;
}

int Scaler_IsTvAvVgaYPbPrSource()
{
    const uint8_t type = main_type();
    return type == _SRC_TV || type == _SRC_AV || type == _SRC_VGA || type == _SRC_YPBPR ? 1 : 0;
}

uint8_t Scaler_GetMainSourceIndex() { return Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY); }

int Scaler_IsForceFreeRun()
{
    // The force flag gives way to an active TV 2D-to-3D path and to a main display that is in
    // frame sync.
    return Scaler_GetForceFreeRunFlag() != 0 && scaler_2Dcvt3D_isTvVgip2Active() == 0 &&
                   Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) != 1
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------
// User positions

void Scaler_LoadUserModePosition(uint8_t row)
{
    const ModeCurrInfo* vga = SyncProc_GetVgaModeCurrInfo(row);
    ModeCurrInfo* screen = screen_entry();
    // Copies the whole record, so the ADC clock, phase and size percentages are replaced along
    // with the positions. If either record is absent, nothing changes.
    if (vga != nullptr && screen != nullptr)
        *screen = *vga;
}

void Scaler_SetVPositionLevel(uint8_t level, uint8_t apply)
{
    // Works in two calls: one with apply 0 stores the level, and a later one with apply set
    // converts the stored level. The level passed with the second call is ignored.
    if (apply == 0) {
        Scaler_StoreVPositionLevel(level);
        return;
    }
    ModeCurrInfo* entry = screen_entry();
    if (main_type() == _SRC_VGA || Scaler_IsPositionAdjustable() == 0 || entry == nullptr)
        return;
    const int h = Scaler_GetVPositionRange() / 2;
    const int v = Scaler_GetVPositionLevel();
    if (h == 0) {
        // No range to move in: the picture stays centred.
        entry->vPosition = kCentre;
        return;
    }
    // Level h maps to 128 and the ends of the range to half the margin. With range 40, h is 20;
    // level 10 and a lower margin of 30 give 128 - 10 * 30 / 40 = 121. Reading that back gives 11,
    // because both conversions truncate.
    if (v < h)
        entry->vPosition = uint8_t(kCentre - uint16_t((h - v) * margin_down()) / (2 * h));
    else
        entry->vPosition = uint8_t(kCentre + uint16_t((v - h) * margin_up()) / (2 * h));
}

int8_t Scaler_GetVPosition()
{
    const ModeCurrInfo* entry = screen_entry();
    // Leaves before g_last_v_level is updated, so the last level stays that of an earlier call.
    if (entry == nullptr)
        return 0;
    const uint8_t p = entry->vPosition;
    const int d = std::abs(int(p) - kCentre);
    const uint8_t type = main_type();
    int8_t level;
    if (type == _SRC_VGA) {
        level = int8_t(vga_percent(p));
    } else if (type == _SRC_VO) {
        level = int8_t(p - 123);
    } else {
        const int h = Scaler_GetVPositionRange() / 2;
        // In frame sync with the status SLR_DISP_DI set, a position step counts for half as many
        // levels, so the factor 2 is left out below.
        const bool halved = Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0 &&
                            Scaler_DispGetStatus(Scaler_GetCurDisplay(), SLR_DISP_DI) != 0;
        const int n = uint16_t(halved ? d * h : d * 2 * h);
        level = int8_t(p >= kCentre ? h + offset_of(n, margin_up()) : h - offset_of(n, margin_down()));
    }
    g_last_v_level = level;
    return level;
}

int8_t Scaler_GetHPosition()
{
    const uint8_t type = main_type();
    const ModeCurrInfo* entry = screen_entry();
    int8_t level = 0;
    switch (type) {
    case _SRC_TV: case _SRC_AV: case _SRC_SV: case _SRC_HDMI: case kSrcTypeDvi: case _SRC_YPBPR:
        // The direction is mirrored: a larger hPosition gives a lower level. With range 40,
        // position 138 gives 20 - 138 + 128 = 10.
        if (entry != nullptr)
            level = int8_t(uint8_t(Scaler_GetHPositionRange() / 2 - entry->hPosition + kCentre));
        break;
    case _SRC_VGA:
        if (entry != nullptr)
            level = int8_t(uint8_t(178 - entry->hPosition));
        break;
    default:
        // The remaining sources look their record up again by the UI source, not by the display
        // source index used above.
        entry = SyncProc_GetScreenModeCurrInfo(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_UI_SOURCE));
        if (entry != nullptr)
            level = int8_t(uint8_t(entry->hPosition - kCentre));
        break;
    }
    // Updated even when no record was found, in which case the level is 0.
    g_last_h_level = level;
    return level;
}

int8_t Scaler_GetLastHPositionLevel() { return g_last_h_level; }
int8_t Scaler_GetLastVPositionLevel() { return g_last_v_level; }

uint8_t Scaler_GetVgaVPositionPercent(uint8_t value)
{
    const ModeCurrInfo* entry = screen_entry();
    if (main_type() != _SRC_VGA || entry == nullptr)
        return 0;
    // Moves the stored position by the change since the last Scaler_GetVPosition call, which must
    // therefore come first. With last level 50, value 55 and position 128 this converts 133. The
    // record itself is not changed.
    return vga_percent(uint8_t(value - g_last_v_level + entry->vPosition));
}

uint8_t Scaler_GetVPosition_Initial()
{
    const ModeCurrInfo* vga = vga_entry();
    ModeCurrInfo* entry = screen_entry();
    if (main_type() != _SRC_VGA || vga == nullptr || entry == nullptr)
        return 0;
    // Turns the timing's position byte into a 0-100 style level in which 128 becomes 50.
    const uint8_t o = uint8_t(vga->vPosition - 78);
    printf("Scaler_GetVPosition_Initial OSD : %x, timing : %x\n", o,
           Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX));
    // The reverse of vga_percent: with margin_up() at 20, level 75 gives 128 + 25 * 20 / 50 = 138,
    // which vga_percent turns back into 75.
    if (o < 50)
        entry->vPosition = uint8_t(kCentre - uint16_t((50 - o) * margin_down()) / 50);
    else
        entry->vPosition = uint8_t(kCentre + uint16_t((o - 50) * margin_up()) / 50);
    printf("Scaler_GetVPosition_Initial : %x\n", entry->vPosition);
    return o;
}

uint8_t Scaler_GetHPosition_Initial()
{
    const ModeCurrInfo* vga = vga_entry();
    ModeCurrInfo* entry = screen_entry();
    if (main_type() != _SRC_VGA || vga == nullptr || entry == nullptr)
        return 0;
    // Mirrored like the VGA case of Scaler_GetHPosition: 128 gives 50, and a larger timing
    // position gives a smaller value.
    const uint8_t o = uint8_t(178 - vga->hPosition);
    entry->hPosition = o;
    printf("Scaler_GetHPosition_Initial OSD : %x, timing : %x\n", o,
           Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX));
    return o;
}

uint8_t Scaler_GetADCClock()
{
    const ModeCurrInfo* entry = screen_entry();
    // A result of 0 can also mean that the source has no record, as with the phase below.
    return entry != nullptr ? entry->adcClock : 0;
}

uint8_t Scaler_GetADCPhase()
{
    const ModeCurrInfo* entry = screen_entry();
    return entry != nullptr ? entry->adcPhase : 0;
}

uint8_t Scaler_GetHdmiUserByte()
{
    const ModeCurrInfo* entry = screen_entry();
    return entry != nullptr && main_type() == _SRC_HDMI ? entry->hdmi : 0;
}

int Scaler_ResetZoomSize()
{
    // The return value is 0 whether or not there was a record to reset.
    if (ModeCurrInfo* entry = screen_entry()) {
        entry->hSizePercent = 100;
        entry->vSizePercent = 100;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Frame-sync last-line clock parameters

int Scaler_GetSyncLastLineDclkOffset() { return large_panel_mode() == 95 ? 4 : 7; }

int Scaler_GetSyncLastLineDpllParam()
{
    // Read once so that both tests see the same mode even if the input changes in between.
    const uint32_t mode = large_panel_mode();
    if (mode == 94 || mode == 95)
        return 32;
    if (mode == 96 || mode == 97)
        return 31;
    return 47;
}

uint8_t Scaler_GetDpllSscLevel(uint8_t source) { return fwif_color_get_dpll_ssc_level(source); }
