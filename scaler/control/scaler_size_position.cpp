// Picture size and position presets of the main source: levels to sizes
// and position bytes of the screen-mode record, damped zooms, the HDMI full
// scan and the initial position restore.
#include "scaler/control/scaler_size_position.h"

#include <cstdio>

#include "inputs/hdmi.h"
#include "platform/setup_class.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/upper_ops.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/syncproc.h"

namespace {

// Converts user levels into size percentages and position bytes, keeps them in the main source's
// screen-mode record and passes them on to the zoom, sync or capture code. A size goes from level
// through a per-type table row to a percentage, is damped towards that row's base and becomes a
// zoom of 200 minus the result. Positions are centred on byte 128 and are either computed afresh
// or moved by the difference from the last level. Full scan overrides both for HDMI and restores
// them from one save area.
constexpr uint8_t kSrcType9 = 9;
// Size and zoom run in opposite directions around 100: size 90 asks for zoom 110, and size 110 for
// zoom 90.
constexpr float kZoomBase = 200.0f;
constexpr float kNoZoom = 100.0f;
constexpr uint8_t kFullSize = 100;
constexpr uint8_t kCentre = 128;
// Puts level 50 on the centre byte: 50 + 78 = 128.
constexpr uint8_t kVgaOffset = 78;     // VGA position byte = level + 78
// Puts level 5 on the centre byte: 5 + 123 = 128.
constexpr uint8_t kOtherOffset = 123;  // any other source: level + 123
// The horizontal VGA byte falls as the level rises: level 50 gives 128, level 60 gives 118.
constexpr uint8_t kVgaHPositionTop = 178;
constexpr uint8_t kLevelCentre = 5;
constexpr uint32_t kRatioTypeKept = 14;
constexpr uint32_t kMarginMax = 0, kMarginMin = 1;
constexpr int kFullScanOn = 1;

// One size table (H or V).
struct SizeTable {
    // Function pointers let the horizontal and vertical paths share one set of formulas; step and
    // base depend on the source kind, centre and default level don't.
    int (*centre)();
    int (*step)(int kind);
    int (*base)(int kind);
    int (*defaultLevel)();
};
const SizeTable kHTable = {SrMediaTable_GetHSizeCentre, SrMediaTable_GetHSizeStep, SrMediaTable_GetHSizeBase,
                           SrMediaTable_GetHDefaultLevel};
const SizeTable kVTable = {SrMediaTable_GetVSizeCentre, SrMediaTable_GetVSizeStep, SrMediaTable_GetVSizeBase,
                           SrMediaTable_GetVDefaultLevel};

// The table row of a source type (HDMI split by its mode).
int kind_of(uint8_t type)
{
    switch (type) {
    case _SRC_TV: return SR_MEDIA_TV;
    case _SRC_SV: return SR_MEDIA_SV;
    // The mode is asked for on each call, so the same HDMI source can use a different row after
    // its mode changes.
    case _SRC_HDMI: return drvif_IsHDMI() != 0 ? SR_MEDIA_HDMI : SR_MEDIA_DVI;
    case kSrcType9: return SR_MEDIA_DVI;
    case _SRC_VGA: return SR_MEDIA_VGA;
    case _SRC_YPBPR: return SR_MEDIA_YPBPR;
    default: return SR_MEDIA_AV;
    }
}

uint8_t main_type() { return Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY); }
uint8_t main_source() { return Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY); }

// Damping divisor of a source type; 0: the size is taken as it is.
int divisor_of(uint8_t type)
{
    switch (type) {
    case _SRC_TV:
    case _SRC_AV:
    case _SRC_SV: return 3;
    case _SRC_HDMI:
    case _SRC_YPBPR: return 2;
    default: return 0;
    }
}

float damped(int size, int defaultSize, int divisor)
{
    // Only the distance from the default is divided, in floating point: size 94 with default 100
    // and divisor 3 gives 98. A size equal to the default is left unchanged.
    return divisor == 0 ? float(size) : float(defaultSize) + float(size - defaultSize) / float(divisor);
}

uint8_t size_at(const SizeTable& t, int kind, int level)
{
    // The base is the size at the centre level. With centre 5, step 2 and base 90, level 8 gives
    // 96. The result is cut to a byte, so table values must keep it within 0-255.
    return uint8_t((level - t.centre()) * t.step(kind) + t.base(kind));
}

// The level of a size; a zero step applies no step: the centre.
uint8_t level_of(const SizeTable& t, int kind, uint8_t size)
{
    const int step = t.step(kind);
    if (step == 0)
        return uint8_t(t.centre());
    // Inverts size_at: size 96 with centre 5, step 2 and base 90 gives (96 + 10 - 90) / 2 = 8. The
    // division truncates, so a size between two steps maps to a neighbouring level.
    return uint8_t((int(size) + step * t.centre() - t.base(kind)) / step);
}

// Can be null, so callers check it before use.
ModeCurrInfo* record() { return SyncProc_GetScreenModeCurrInfo(main_source()); }
ModeCurrInfo* mode_record()
{
    // A second record, chosen by the current mode table index; setters copy their result here too
    // when it exists.
    return SyncProc_GetVgaModeCurrInfo(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_TABLE_INDEX));
}

int zoom(float h, float v) { return modestate_set_zoom(h, v); }
// Zoom to (200 - H, 200 - V) of sizes damped against the main source's
// default sizes.
int zoom_damped(int h, int v, int divisor)
{
    int dh = 0, dv = 0;
    Scaler_GetDefaultSize(main_source(), &dh, &dv);
    // Size 90 with default 96 and divisor 2 is damped to 93 and zoomed to 107.
    return zoom(kZoomBase - damped(h, dh, divisor), kZoomBase - damped(v, dv, divisor));
}

// Size from a level; horizontal chooses which of the record's sizes is set.
void set_size(uint8_t level, bool horizontal)
{
    ModeCurrInfo* r = record();
    if (r == nullptr) {
        printf("[size] no screen-mode record for source %d\n", main_source());
        return;
    }
    const uint8_t type = main_type();
    const int kind = kind_of(type);
    // The zoom takes both axes at once, so the axis not being set is read back from the record.
    const uint8_t h = horizontal ? size_at(kHTable, kind, level) : r->hSizePercent;
    const uint8_t v = horizontal ? r->vSizePercent : size_at(kVTable, kind, level);
    // A size above 100 asks for a zoom below 100, which uncovers area around the picture; the
    // background colour is set before that happens.
    if (h > kFullSize || v > kFullSize)
        drvif_scalerdisplay_set_bg_color(uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)), SCALER_COLOR_BACKGROUND,
                                         0, 0, 0);
    // A zoom that returns 0 leaves both records as they were, so they keep describing the size in
    // use.
    if (zoom_damped(h, v, divisor_of(type)) == 0)
        return;
    ModeCurrInfo* m = mode_record();
    if (horizontal) {
        r->hSizePercent = h;
        if (m != nullptr)
            m->hSizePercent = h;
    } else {
        r->vSizePercent = v;
        if (m != nullptr)
            m->vSizePercent = v;
    }
}

uint8_t clamp_to_margins(uint8_t position)
{
    const uint8_t max = Scaler_GetCaptureMargin(kMarginMax), min = Scaler_GetCaptureMargin(kMarginMin);
    // The lower limit is applied last and wins if the two margins ever cross.
    if (position > max)
        position = max;
    if (position < min)
        position = min;
    return position;
}

bool frame_synced(int display) { return Scaler_DispGetInputInfoByDisp(uint8_t(display), SLR_INPUT_FRAMESYNC) != 0; }

SetupClass* settings() { return g_scalerControlGraphicsOps->settings(); }

// The HDMI full-scan save area.
struct FullScanSave {
    uint32_t hPosition = kCentre, vPosition = kCentre;
    uint32_t hSize = 0, vSize = 0;
};
FullScanSave g_full_scan;

}  // namespace

void Scaler_SetHSize(uint8_t level) { set_size(level, true); }
void Scaler_SetVSize(uint8_t level) { set_size(level, false); }

uint8_t Scaler_GetHSizeLevel()
{
    const ModeCurrInfo* r = record();
    return r != nullptr ? level_of(kHTable, kind_of(main_type()), r->hSizePercent) : uint8_t(kHTable.centre());
}

uint8_t Scaler_GetVSizeLevel()
{
    const ModeCurrInfo* r = record();
    return r != nullptr ? level_of(kVTable, kind_of(main_type()), r->vSizePercent) : uint8_t(kVTable.centre());
}

int Scaler_GetDefaultSize(uint8_t index, int* h, int* v)
{
    // The row follows the type of the given index, not of the main source.
    const int kind = kind_of(Scaler_SrcTableGetType(index));
    *h = kHTable.base(kind);
    *v = kVTable.base(kind);
    return 0;
}

int Scaler_CheckSizeRatioChange(float* h, float* v)
{
    if (Scaler_GetSizeRatioChangeFlag() == 0)
        return 0;
    // The flag is used up before the type is looked at, so a source of another type clears it too
    // and gets 0.
    Scaler_SetSizeRatioChangeFlag(0);
    const uint8_t type = main_type();
    int kind;
    if (type == _SRC_HDMI)
        kind = SR_MEDIA_HDMI;  // in DVI mode too
    else if (type == _SRC_YPBPR)
        kind = SR_MEDIA_YPBPR;
    else
        return 0;
    *h = size_at(kHTable, kind, kHTable.defaultLevel());
    *v = size_at(kVTable, kind, kVTable.defaultLevel());
    return 1;
}

int Scaler_GetExtraBufferZoom(float* h, float* v)
{
    if (Scaler_IsExtraBufferUsable() == 0)
        return 0;
    // A pending ratio change takes priority, and its sizes bypass the damping below.
    if (Scaler_CheckSizeRatioChange(h, v) == 1)
        return 1;
    const uint8_t type = main_type();
    int sh, sv;
    switch (type) {
    case _SRC_TV: case _SRC_AV: case _SRC_SV: case _SRC_HDMI: case kSrcType9: case _SRC_VGA: case _SRC_YPBPR: {
        const int kind = kind_of(type);
        // Uses the table's default level, not the stored size. When that level equals the centre,
        // the size is the base and damping changes nothing.
        sh = size_at(kHTable, kind, kHTable.defaultLevel());
        sv = size_at(kVTable, kind, kVTable.defaultLevel());
        break;
    }
    // Types without a preset keep the record's sizes, or 100 without a record; their divisor is 0,
    // so they pass through undamped.
    default: {
        const ModeCurrInfo* r = record();
        sh = r != nullptr ? r->hSizePercent : kFullSize;
        sv = r != nullptr ? r->vSizePercent : kFullSize;
        break;
    }
    }
    int dh = 0, dv = 0;
    Scaler_GetDefaultSize(main_source(), &dh, &dv);
    *h = damped(sh, dh, divisor_of(type));
    *v = damped(sv, dv, divisor_of(type));
    return 1;
}

void Scaler_SetHdmiFullScan(uint8_t on)
{
    if (frame_synced(SLR_MAIN_DISPLAY))
        return;
    const uint8_t type = main_type();
    // This type is shown unzoomed for both values of on, and nothing is saved or restored.
    if (type == kSrcType9) {
        zoom(kNoZoom, kNoZoom);
        return;
    }
    ModeCurrInfo* r = record();
    if (type != _SRC_HDMI || r == nullptr)
        return;
    if (on == kFullScanOn) {
        // The record's positions are about to be overwritten, so they must be saved first. Its
        // sizes stay in the record; only the zoom is changed.
        g_full_scan = {r->hPosition, r->vPosition, r->hSizePercent, r->vSizePercent};
        r->hPosition = kCentre;
        r->vPosition = kCentre;
        zoom(kNoZoom, kNoZoom);
        return;
    }
    // Any value other than 1 ends full scan. Sizes go back through the same HDMI divisor that
    // set_size uses, so the earlier zoom is reproduced.
    r->hPosition = uint8_t(g_full_scan.hPosition);
    r->vPosition = uint8_t(g_full_scan.vPosition);
    zoom_damped(int(g_full_scan.hSize), int(g_full_scan.vSize), divisor_of(_SRC_HDMI));
}

int Scaler_CheckHdmiZoomPosition()
{
    if (main_type() != _SRC_HDMI)
        return 0;
    SetupClass* s = settings();
    // Missing settings count as full scan off, giving 1.
    if (s != nullptr && s->GetHdmiOption() == kFullScanOn) {
        Scaler_SetHdmiFullScan(kFullScanOn);
        return 0;
    }
    return 1;
}

void Scaler_SaveZoomPosition()
{
    ModeCurrInfo* r = record();
    SetupClass* s = settings();
    if (r == nullptr || s == nullptr)
        return;
    int dh = 0, dv = 0;
    Scaler_GetDefaultSize(main_source(), &dh, &dv);
    // One percent per level around 5, in the opposite direction: default 90 with level 8 stores
    // 87. The table's step plays no part and no zoom is applied here.
    r->hSizePercent = uint8_t(dh - s->GetPictureHSize() + kLevelCentre);
    r->vSizePercent = uint8_t(dv - s->GetPictureVSize() + kLevelCentre);
}

void Scaler_ResetMediaSize()
{
    if (Scaler_GetEffectiveRatioType() == kRatioTypeKept)
        return;
    if (SetupClass* s = settings()) {
        s->SetPictureHSize(kLevelCentre);
        s->SetPictureVSize(kLevelCentre);
        SrMediaTable_SetSizeInitialValue(0, s->GetPictureHSize(), s->GetPictureVSize());
    }
    // Runs even without settings; only the stored levels depend on them.
    zoom(kNoZoom, kNoZoom);
}

void SrMediaTable_SetPositionInitialValue(uint8_t keep, uint8_t hLevel, uint8_t vLevel, uint8_t index)
{
    printf("SrMediaTable_SetPositionInitialValue H:%x, V:%x\n", hLevel, vLevel);
    if (keep != 0)
        return;
    Scaler_SetHPositionLevel(hLevel, 0);
    Scaler_SetVPositionLevel(vLevel, 0);
    // Writes the record of the given index, which need not be the main source.
    if (ModeCurrInfo* r = SyncProc_GetScreenModeCurrInfo(index)) {
        const uint8_t offset = Scaler_SrcTableGetType(index) == _SRC_VGA ? kVgaOffset : kOtherOffset;
        r->hPosition = uint8_t(hLevel + offset);
        r->vPosition = uint8_t(vLevel + offset);
    }
}

void Scaler_SetVPosition(uint8_t level)
{
    ModeCurrInfo* r = record();
    if (r == nullptr)
        return;
    // The record is moved by level minus previous: byte 130 with previous 5 and level 7 becomes
    // 132.
    const int previous = Scaler_GetLastVPositionLevel();
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    const uint8_t type = main_type();
    if (type == _SRC_VGA) {
        SetupClass* s = settings();
        const int pivot = s != nullptr ? s->GetPictureVPosition() : 0;
        // Only a move away from the pivot is applied.
        const bool apply = level < pivot ? level <= previous : level > previous;
        // With pivot 50 and previous 55, level 58 adds 3 while level 52 is skipped. With previous
        // 48, level 45 subtracts 3.
        if (apply)
            r->vPosition = uint8_t(r->vPosition + level - previous);
        SyncProc_SetVPosition(display);
        // Unlike the record above, the mode record gets an absolute byte, even when the move was
        // skipped.
        if (ModeCurrInfo* m = mode_record())
            m->vPosition = uint8_t(level + kVgaOffset);
    } else if (Scaler_IsPositionAdjustable() != 0) {
        r->vPosition = uint8_t(r->vPosition + level - previous);
        SyncProc_SetVPosition(display);
    } else {
        if (frame_synced(Scaler_GetCurDisplay()))
            return;
        const int h = Scaler_GetHPosition();
        // The shift takes both axes, so the horizontal level is fetched as well. Levels are
        // centred on 5: level 7 is a shift of 2, level 4 of -1.
        scaler_set_vgip_capture_shift(display, int8_t(h - kLevelCentre), int8_t(level - kLevelCentre));
        r->vPosition = uint8_t(r->vPosition + level - previous);
    }
}

void Scaler_SetHPosition(uint8_t level)
{
    ModeCurrInfo* r = record();
    if (r == nullptr)
        return;
    const uint8_t type = main_type();
    if (type == _SRC_VGA) {
        // Computed from the level alone, so repeating a call gives the same byte.
        const uint8_t position = clamp_to_margins(uint8_t(kVgaHPositionTop - level));
        r->hPosition = position;
        SyncProc_SetHPosition(SLR_MAIN_DISPLAY);
        if (ModeCurrInfo* m = mode_record())
            m->hPosition = position;
    } else if (Scaler_IsPositionAdjustable() != 0) {
        // Half the range sits on the centre: range 10 with level 5 gives 128, and level 7 gives
        // 126.
        r->hPosition = clamp_to_margins(uint8_t(Scaler_GetHPositionRange() / 2 - level + kCentre));
        SyncProc_SetHPosition(SLR_MAIN_DISPLAY);
    } else {
        if (frame_synced(SLR_MAIN_DISPLAY))
            return;
        const int v = Scaler_GetVPosition();
        scaler_set_vgip_capture_shift(SLR_MAIN_DISPLAY, int8_t(level - kLevelCentre), int8_t(v - kLevelCentre));
        // Relative to the last level and rising with it, unlike the two branches above.
        r->hPosition = uint8_t(r->hPosition + level - Scaler_GetLastHPositionLevel());
    }
}

void Scaler_ApplyPositionOnZoom()
{
    // Nothing is restored for ratio type 14, in a 3D mode, without the AV position flag or when
    // the position isn't adjustable.
    if (Scaler_GetEffectiveRatioType() == kRatioTypeKept || Scaler_Get3DMode() != 0 ||
        Scaler_GetAVPositionFlag() == 0 || Scaler_IsPositionAdjustable() == 0)
        return;
    if (main_type() == _SRC_VGA) {
        // VGA returns to its initial levels, storing each level before applying it; other sources
        // reapply their current levels below.
        const uint8_t h = Scaler_GetHPosition_Initial();
        Scaler_SetHPositionLevel(h, 0);
        Scaler_SetHPosition(h);
        const uint8_t v = Scaler_GetVPosition_Initial();
        Scaler_SetVPositionLevel(v, 0);
        Scaler_GetVPosition();
        Scaler_SetVPosition(v);
        printf("VGA Initial-AP_HposValue : %x, AP_VposValue : %x\n", h, v);
        return;
    }
    Scaler_SetHPosition(uint8_t(Scaler_GetHPositionLevel()));
    Scaler_SetVPositionLevel(uint8_t(Scaler_GetVPositionLevel()), 1);
    Scaler_GetVPosition();
    Scaler_SetVPosition(uint8_t(Scaler_GetVPositionLevel()));
}
