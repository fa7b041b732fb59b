// Input-path decision: the capture length and width (the scale-down
// targets), the memory read window, the scale flags and the 3D flow, from the
// 3D mode byte, the panel and the 2D-to-3D state.
#include "scaler/display/scaler_input_path.h"

#include <algorithm>
#include <cstdio>

#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_mp.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_ratio.h"

namespace {

// Scale flags of the display record.
constexpr uint8_t kScaleVUp = 1;
constexpr uint8_t kScaleVDown = 2;
constexpr uint8_t kScaleHUp = 4;
constexpr uint8_t kScaleHDown = 8;

// Reads a field of the display record. The vertical and horizontal steps pass results to one
// another through this record, so a read after a put can differ from a local taken earlier.
uint32_t get(uint32_t field) { return Scaler_DispGetInputInfo(field); }
// Values are cut to 16 bits on the way in, so a result above 65535 would wrap without notice.
void put(uint32_t field, uint32_t value) { Scaler_DispSetInputInfo(field, uint16_t(value)); }
// Decoded from the global mode byte on every call; the longer functions take a local copy first,
// so all their branches test the same value.
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
bool panel_3d() { return Panel_Get3DSupport() != 0; }
uint32_t panel_lines() { return uint32_t(Panel_GetHeight() - Panel_GetVStartOffset()); }
uint8_t display() { return uint8_t(get(SLR_INPUT_DISPLAY)); }
// Asks about the main display by name, whichever display the record currently describes.
bool main_di() { return Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_DI) != 0; }
bool k13() { return kind() == 1 || kind() == 3; }

// Input lines once the deinterlacer has run. With DI on, a field of 540 lines gives 1080, or 1076
// when the cut-4 mode drops four. Without DI the length passes unchanged. This is the "a" that the
// sizing functions take as their upper limit for capture.
uint16_t after_di_length()
{
    const uint32_t len = get(SLR_INPUT_IPV_ACT_LEN);
    if (Scaler_DispGetStatus(display(), SLR_DISP_DI) == 0)
        return uint16_t(len);
    return uint16_t(drv_scaler_is_di_cut4(display()) == 1 ? 2 * len - 4 : 2 * len);
}

// Needs a 3D panel of the frame-sequential kind as well as a suitable source: either mode kind 2
// or running 2D-to-3D conversion. The conversion can therefore make this true for a plain 2D
// input.
bool frame_sequential()
{
    return panel_3d() && (kind() == 2 || drvif_scaler3d_is2Dcvt3DOn() != 0) && drvif_scaler3d_isFrameSeqPanel() != 0;
}

// A 2D picture shown at half height on a pattern-retarder panel.
bool halved()
{
    const uint8_t type = Scaler_GetInputSrcType();
    const uint8_t state = scaler_2Dcvt3D_get_vgip2CurState();
    return kind() == 0 && structure() == HDMI3D_RSV0 && Panel_Get3DPRPanel() != 0 &&
           ((type == _SRC_VO && state == 0) || state == 3 || (type == _SRC_HDMI && Scaler_Get3DMode() == 1));
}

// The crop of display ratio types 15-17: false for other types.
bool crop(uint32_t length, uint32_t* vStart, uint32_t* memLength)
{
    // Types 15 and 16 both keep 15/16 of the lines but round differently, since 16 multiplies
    // first. From 1080 lines, type 16 gives start 33 and length 1012, type 15 gives 16 and 1004,
    // and type 17 gives 33 and 944. Lengths are forced even, starts are not. For other types the
    // outputs stay untouched, so callers must test the result.
    switch (Scaler_GetDispRatioType()) {
    case 16:
        *vStart = length >> 5;
        *memLength = ((length * 15) >> 4) & ~1u;
        return true;
    case 17:
        *vStart = length >> 5;
        *memLength = ((length >> 3) * 7) & ~1u;
        return true;
    case 15:
        *vStart = length >> 6;
        *memLength = ((length >> 4) * 15) & ~1u;
        return true;
    default:
        return false;
    }
}

// An installed callback has the last word on the width; without one the width passes through.
uint16_t capture_width(uint16_t width)
{
    SCALER3D_WIDTH_CALLBACK callback = drvif_scaler3d_GetWidthCallback();
    return callback != nullptr ? callback(width) : width;
}

// The log order is horizontal start, width, then vertical length before vertical start, which
// differs from the order in which the callers fill the window.
void print_window(const char* format, const OverscanWindow& w)
{
    printf(format, w.hStart, w.hWidth, w.vLength, w.vStart);
}

// Sets the capture and memory lengths. The first matching branch wins, so the frame-sequential
// cases must stay ahead of the general 3D ones. A tail then replaces the memory length for kinds 1
// and 3 on a 3D panel. It must run before decide_horizontal, which reads the capture length set
// here.
void decide_vertical(uint16_t a, bool fs)
{
    const uint32_t dispLen = get(SLR_INPUT_DISP_LEN);
    const uint32_t iw = get(SLR_INPUT_IPH_ACT_WID);
    const uint8_t k = kind(), s = structure();
    // The 16:9 height that belongs to the input width: 1920 gives 1080, 1280 gives 720.
    const int32_t w = int32_t(iw) * 9 / 16;
    // Taken from the display length as it was on entry, so later writes to that field do not
    // change the case.
    const bool k3Scaled = k == 3 && dispLen != panel_lines();

    if (fs) {
        if (s == HDMI3D_SIDE_BY_SIDE_HALF) {
            printf("enter FS SBS");
            drvif_scaler3d_fs_sbs_size(a);
        } else if (scaler_2Dcvt3D_get_userEnableStatus() != 0 && s == HDMI3D_RSV0) {
            const uint32_t len = std::min<uint32_t>(dispLen >> 1, a);
            put(SLR_INPUT_CAP_LEN, len);
            put(SLR_INPUT_MEM_ACT_LEN, len);
            printf("enter FS 2Dcvt3D in D-domain, after/capLen/actlen/disp[%d/%d/%d/%d]\n", a, int(len), int(len),
                   int(dispLen));
        } else if (s == HDMI3D_TOP_AND_BOTTOM) {
            drvif_scaler3d_fs_tab_size(a);
            printf("enter FS TB");
        } else if (s == HDMI3D_FRAME_PACKING) {
            drvif_scaler3d_fs_fp_size();
            printf("enter FS PK");
        }
    } else if (panel_3d() && k13() && (s == HDMI3D_FRAME_PACKING || s == HDMI3D_TOP_AND_BOTTOM)) {
        // The memory length for this branch is settled by the tail below. When the display has
        // fewer lines than one 16:9 picture, the whole input shrinks by the same ratio plus one
        // line: 2205 input lines, 768 display lines and a 1920 input give 2205 * 768 / 1080 + 1 =
        // 1569.
        if (k3Scaled) {
            put(SLR_INPUT_CAP_LEN, int32_t(dispLen) < w ? uint32_t(uint16_t(a * dispLen / uint32_t(w)) + 1) : a);
        } else {
            put(SLR_INPUT_CAP_LEN, a);
            put(SLR_INPUT_MEM_ACT_LEN, a);
        }
    } else if (panel_3d() && k == 2 && s == HDMI3D_SIDE_BY_SIDE_HALF) {
        // Option D captures every input line. Otherwise capture stops at half the display, 540 of
        // 1080, while the memory length stays at the full display length.
        put(SLR_INPUT_CAP_LEN, drvif_scaler3d_get_optionD() != 0 ? a : std::min<uint32_t>(dispLen >> 1, a));
        put(SLR_INPUT_MEM_ACT_LEN, dispLen);
    } else if (panel_3d() && k == 2 && s == HDMI3D_FRAME_PACKING) {
        printf("[no3ddma] enter FS PK");
        frame_packet_size_config(a);
    } else if (panel_3d() && k == 2 && s == HDMI3D_TOP_AND_BOTTOM) {
        put(SLR_INPUT_CAP_LEN, std::min<uint32_t>(dispLen, a));
        put(SLR_INPUT_MEM_ACT_LEN, dispLen);
    } else if (panel_3d() && k == 2 && s == HDMI3D_RSV0) {
        const uint32_t len = std::min<uint32_t>(dispLen >> 1, a);
        put(SLR_INPUT_CAP_LEN, len);
        put(SLR_INPUT_MEM_ACT_LEN, dispLen);
        printf("[3D][FS] V.UZD[%d->%d]\n", a, int(len));
    } else if (panel_3d() && Scaler_GetInputSrcType() == _SRC_VO && k == 0 && drvif_scaler3d_get_2Dcvt3DMode() == 2) {
        if (drvif_scaler3d_is2Dcvt3DKeep2D() != 0) {
            const uint32_t len = std::min<uint32_t>(dispLen >> 1, a);
            put(SLR_INPUT_CAP_LEN, len);
            put(SLR_INPUT_MEM_ACT_LEN, len);
        } else {
            // With line repeat, a short input is reduced to a fixed fraction of half the panel. On
            // 1080 panel lines h is 540, so 240 input lines become 180 and 480 become 270.
            const uint32_t h = panel_lines() >> 1;
            uint32_t len;
            if (scaler_2Dcvt3D_get_lineRepeatStatus() != 0 && a < h) {
                len = a < (h >> 1) ? h / 3 : h >> 1;
            } else {
                // Point to point makes the display length equal to the input. The next step must
                // therefore read the field again instead of using dispLen: 480 input lines then
                // give a capture length of 240.
                if (Scaler_IsRatioType(SCALER_RATIO_POINT_TO_POINT) != 0)
                    put(SLR_INPUT_DISP_LEN, a);
                len = std::min<uint32_t>(get(SLR_INPUT_DISP_LEN) >> 1, a);
            }
            put(SLR_INPUT_CAP_LEN, len);
            printf("[2D3D] Do V.UZD[%d->%d]\n", a, int(len));
            put(SLR_INPUT_MEM_ACT_LEN, get(SLR_INPUT_DISP_LEN));
        }
    } else {
        // Capture and memory get the same length, so any reduction happens before memory. The
        // input length caps it, leaving enlargement to the display side.
        const uint32_t d = halved() ? dispLen >> 1 : dispLen;
        const uint32_t len = std::min<uint32_t>(d, a);
        put(SLR_INPUT_CAP_LEN, len);
        put(SLR_INPUT_MEM_ACT_LEN, len);
    }

    if (!panel_3d() || !k13())
        return;
    // Both pictures are captured one above the other, so the memory window covers half of the
    // captured lines: 1080 gives 540.
    if (s == HDMI3D_TOP_AND_BOTTOM) {
        put(SLR_INPUT_MEM_ACT_LEN, get(SLR_INPUT_CAP_LEN) >> 1);
    } else if (s == HDMI3D_FRAME_PACKING) {
        // Frame packing limits the memory length to one picture. In the scaled kind 3 case that is
        // the smaller of the display length and the 16:9 height; otherwise it is the smallest of
        // display length, input length and 1080 or 720, chosen by the original input width.
        const uint32_t len = get(SLR_INPUT_DISP_LEN);
        if (k3Scaled)
            put(SLR_INPUT_MEM_ACT_LEN, int32_t(len) < w ? len : uint32_t(w));
        else
            put(SLR_INPUT_MEM_ACT_LEN,
                std::min({len, get(SLR_INPUT_IPV_ACT_LEN), get(SLR_INPUT_ORG_IPH_ACT_WID) >= 1901 ? 1080u : 720u}));
    }
}

void set_width(uint32_t cap, uint32_t mem)
{
    put(SLR_INPUT_CAP_WID, cap);
    put(SLR_INPUT_MEM_ACT_WID, mem);
}

// Sets the capture and memory widths, then lets two special cases overwrite earlier results. Those
// later blocks depend on their position: moved up, their values would be lost to the general
// branches.
void decide_horizontal(bool fs)
{
    const uint32_t iw = get(SLR_INPUT_IPH_ACT_WID);
    // Any display but the main one takes its width from its multi-picture window, capped by the
    // input, and skips all the 3D handling below. The window height is fetched but not needed.
    if (display() != SLR_MAIN_DISPLAY) {
        uint16_t w = 0, h = 0;
        drvif_scaler_get_mp_window_size(uint8_t(Scaler_PipGetInfo(SLR_PIP_TYPE)), &w, &h);
        const uint16_t width = capture_width(uint16_t(std::min<uint32_t>(w, iw)));
        set_width(width, width);
        return;
    }
    const uint32_t dw = get(SLR_INPUT_DISP_WID);
    const uint8_t k = kind(), s = structure();
    const uint8_t type = Scaler_GetInputSrcType();

    if (panel_3d() && (k == 1 || k == 2) && drvif_scaler3d_isFrameSeqPanel() != 0) {
        // For kind 2 a width limited by the display is rounded down to a multiple of 8, so 1366
        // becomes 1360. A width limited by the input is not rounded.
        uint32_t cap = dw < iw ? (k == 2 ? dw & ~7u : dw) : iw;
        uint32_t mem = cap;
        // One line holds both pictures, so memory is read at half the captured width: 1920
        // captured gives 960.
        if (s == HDMI3D_SIDE_BY_SIDE_HALF) {
            mem = cap >> 1;
        } else if ((s == HDMI3D_FRAME_PACKING || s == HDMI3D_TOP_AND_BOTTOM) && k == 2 && type == _SRC_HDMI &&
                   Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE) != 0 && iw > 1280) {
            cap = mem = 1280;
        }
        set_width(cap, mem);
        OverscanWindow window = {uint16_t(get(SLR_INPUT_MEM_ACT_HSTA)), uint16_t(mem), 0, 0};
        print_window("before m-domain frame sequence h overscan info %d %d %d %d\n", window);
        drvif_scaler3d_apply_overscan_ratio(&window);
        print_window("m-domain frame sequence h overscan info %d %d %d %d\n", window);
        put(SLR_INPUT_MEM_ACT_WID, window.hWidth);
        put(SLR_INPUT_MEM_ACT_HSTA, window.hStart);
    } else if (panel_3d() && k != 0 && (s == HDMI3D_SIDE_BY_SIDE_FULL || s == HDMI3D_SIDE_BY_SIDE_HALF)) {
        // A display at least half as wide as the input keeps the full input width in capture and
        // reads half of it from memory: a 1920 input on a 1366 display gives 1920 and 960.
        if (dw < (iw >> 1))
            set_width(dw, dw);
        else
            set_width(iw, iw >> 1);
    } else if (panel_3d() && drvif_scaler3d_get_2Dcvt3DMode() == 2 && k == 0 && type == _SRC_VO &&
               Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_vgip1SrcType() == _SRC_VGA) {
        const uint32_t w = std::min<uint32_t>(iw, 1600);
        set_width(w, w);
    } else {
        uint32_t w = capture_width(uint16_t(std::min(dw, iw)));
        // Frame packing with more than 1080 input lines is held to 960 pixels, even if the width
        // callback asked for more.
        if (panel_3d() && k == 1 && s == HDMI3D_FRAME_PACKING && get(SLR_INPUT_IPV_ACT_LEN) >= 1081 && w >= 961) {
            w = 960;
        } else if (Panel_Get3DPRPanel() != 0 && k == 0 && type == _SRC_HDMI &&
                   (s == HDMI3D_FRAME_PACKING || s == HDMI3D_RSV0)) {
            w &= ~7u;
            printf("[3D][1080i FP] Set Cap Wid=%x\n", w);
        }
        set_width(w, w);
        // Must follow set_width, because the point-to-point sizes replace the widths just stored.
        // They also copy the capture length that decide_vertical left in the record.
        if (Scaler_IsRatioType(SCALER_RATIO_POINT_TO_POINT) != 0)
            drvif_scaler3d_p2p_size();
    }

    if (panel_3d() && k == 2 && s == HDMI3D_TOP_AND_BOTTOM && !fs && drvif_scaler3d_isFrameSeqPanel() == 0) {
        uint32_t vStart = 0, length = 0;
        if (crop(get(SLR_INPUT_CAP_LEN), &vStart, &length)) {
            put(SLR_INPUT_MEM_ACT_VSTA, vStart);
            put(SLR_INPUT_MEM_ACT_LEN, length);
            put(SLR_INPUT_DISP_LEN, length);
        }
    }
    // Replaces whatever width was chosen above: widths up to 1900 stay as they are, and wider ones
    // such as 1920 become 1880.
    if (panel_3d() && k == 3 && s == HDMI3D_FRAME_PACKING) {
        const uint32_t w = std::min(dw, iw);
        const uint32_t width = w < 1901 ? w : 1880;
        set_width(width, width);
    }
}

}  // namespace

void fw_scaler_decide_input_window()
{
    const uint16_t a = after_di_length();
    const bool fs = frame_sequential();
    // The flow printed here is the one stored before this call; the new one is stored near the
    // end.
    printf("[3D]GET_IS3DFMT = %x, GET_HDMI_3DTYPE = %x, 3D_FLOW = %x\n", kind(), structure(),
           Scaler_Get3DInfo(SLR_3D_FLOW));
    if (Panel_Get120HzSupport() != 0)
        printf("[2Dcvt3D] 2Dcvt3DMode=%x, Disp3D=%d, vgip2St=%x, DI/Cut4[%d/%d], V.len/Aft[%d/%d]\n",
               drvif_scaler3d_get_2Dcvt3DMode(), int(Scaler_Get3DInfo(SLR_3D_DISP3D)),
               scaler_2Dcvt3D_get_vgip2CurState(), Scaler_DispGetStatus(display(), SLR_DISP_DI) != 0 ? 1 : 0,
               drv_scaler_is_di_cut4(display()), int(get(SLR_INPUT_IPV_ACT_LEN)), a);

    // Vertical comes first because the horizontal step reads the capture length and may still
    // change the display and memory lengths. The values for the scale flags are read back after
    // both for the same reason.
    decide_vertical(a, fs);
    decide_horizontal(fs);

    const uint8_t d = display();
    const uint32_t iw = get(SLR_INPUT_IPH_ACT_WID);
    const uint32_t capLen = get(SLR_INPUT_CAP_LEN), capWid = get(SLR_INPUT_CAP_WID);
    const uint32_t memLen = get(SLR_INPUT_MEM_ACT_LEN), memWid = get(SLR_INPUT_MEM_ACT_WID);
    const uint32_t dispLen = get(SLR_INPUT_DISP_LEN), dispWid = get(SLR_INPUT_DISP_WID);
    // Horizontal reduction is also flagged when the user has enabled 2D-to-3D on a 120 Hz panel,
    // even if the capture is as wide as the input.
    Scaler_DispSetScaleFlag(d, kScaleHDown,
                            (Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0) ||
                                capWid < iw);
    Scaler_DispSetScaleFlag(d, kScaleVDown, drvif_scaler3d_get_optionD() == 1 || capLen < a);
    Scaler_DispSetScaleFlag(d, kScaleHUp, memWid < dispWid);
    // For halved and frame-sequential pictures the memory length is compared with half the
    // display. A 540-line picture on 1080 display lines then needs no enlargement, where the plain
    // comparison would flag it.
    Scaler_DispSetScaleFlag(d, kScaleVUp, halved() || fs ? memLen < (dispLen >> 1) : memLen < dispLen);

    // The scale flags above apply to every panel; the 3D record is filled in for 3D panels alone.
    if (!panel_3d())
        return;
    Scaler_Set3DInfo(SLR_3D_TYPE, kind());
    Scaler_Set3DInfo(SLR_3D_FORMAT, structure());
    Scaler_Set3DInfo(SLR_3D_FLOW, uint32_t(drvif_scaler3d_decide_3d_flow()));
    printf("IPV_ACT_LEN = 0x%x, usAfterDILen = 0x%x, IPH_ACT_WID = 0x%x\n", get(SLR_INPUT_IPV_ACT_LEN), a, iw);
    printf("CapLen = 0x%x, CapWid = 0x%x\n", capLen, capWid);
    printf("MEM_ACT_LEN = 0x%x, MEM_ACT_WID = 0x%x\n", memLen, memWid);
    printf("DispLen = 0x%x, DispWid = 0x%x\n", dispLen, dispWid);
    printf("IV_FREQ = 0x%x\n", get(SLR_INPUT_V_FREQ));
}

// Works from the mode byte and the record without changing either. Kind 0 gives 0 or 3, kinds 1
// and 2 on a frame-sequential panel give 3 or 4, and everything else gives 1 or 2.
int drvif_scaler3d_decide_3d_flow()
{
    const uint8_t k = kind(), s = structure();
    const uint32_t iw = get(SLR_INPUT_IPH_ACT_WID);
    if (k == 0) {
        if (Panel_Get3DSGOutput120Hz() != 0 && drvif_scaler3d_isHdmiInterlaced2D() == 1)
            return 3;
        if (scaler_2Dcvt3D_get_userEnableStatus() != 0 && s == HDMI3D_RSV0 && Scaler_GetInputSrcType() != _SRC_VO &&
            drvif_scaler3d_is2Dcvt3DOn() != 0)
            return 3;
        return 0;
    }
    if ((k == 1 || k == 2) && drvif_scaler3d_isFrameSeqPanel() != 0) {
        // The width test separates the large formats: with the other conditions met, a 1920 input
        // gets flow 4 and a 1280 input falls through to 3.
        if (k == 1 && (s == HDMI3D_FRAME_PACKING || s == HDMI3D_RSV0) && Panel_Get3DSGOutput120Hz() != 0 && iw >= 1601)
            return 4;
        if (s == HDMI3D_TOP_AND_BOTTOM && main_di() && iw >= 1601)
            return drvif_scaler3d_get_optionC() != 0 ? 3 : 4;
        return 3;
    }
    if (s == HDMI3D_FRAME_PACKING && get(SLR_INPUT_V_FREQ) < 250)
        return 1;
    // Deinterlaced top-and-bottom input wider than 1600 is the one case that leaves flow 1 here.
    if (s == HDMI3D_TOP_AND_BOTTOM && main_di() && iw >= 1601)
        return 2;
    return 1;
}

void frame_packet_size_config(uint16_t a)
{
    const int32_t iw = int32_t(get(SLR_INPUT_IPH_ACT_WID));
    const int32_t dispLen = int32_t(get(SLR_INPUT_DISP_LEN));
    const int32_t e = iw * 9 / 16;
    if (e == 0) {
        printf("[3D] frame packing input width %d too small, capture length kept\n", iw);
    } else {
        // The lines left over after two 16:9 pictures, which is the blanking between them: 2205 -
        // 2 * 1080 = 45. A shorter input would make it negative, so it is logged and treated as
        // zero.
        int32_t gap = int32_t(a) - 2 * e;
        if (gap < 0) {
            printf("[3D][%s][%d]=%d=%d=%d=%d=\n", "frame_packet_size_config", __LINE__, gap, a, dispLen, iw);
            gap = 0;
        }
        // The display length plus the gap scaled to half the display. For 1080 display lines and a
        // gap of 45 this is 1080 + 45 * 540 / 1080 = 1102, and a display wider than 1366 adds one
        // more line, 1103. Option D ignores the result and captures the whole input.
        uint16_t capLen = uint16_t(dispLen + gap * (dispLen >> 1) / e);
        if (get(SLR_INPUT_DISP_WID) > 1366)
            capLen = uint16_t(capLen + 1);
        put(SLR_INPUT_CAP_LEN, drvif_scaler3d_get_optionD() != 0 ? a : capLen);
    }
    uint32_t vStart = 0, length = 0;
    // The crop is taken from a fixed 1080 lines, not from the display length. Type 16 gives start
    // 33, made even as 32, and length 1012.
    if (crop(1080, &vStart, &length)) {
        put(SLR_INPUT_MEM_ACT_VSTA, vStart & ~1u);
        put(SLR_INPUT_MEM_ACT_LEN, length);
        put(SLR_INPUT_DISP_LEN, length);
    } else {
        put(SLR_INPUT_MEM_ACT_LEN, uint32_t(dispLen));
    }
}

void drvif_scaler3d_fs_sbs_size(uint16_t a)
{
    // Side-by-side pictures have their full height in every line, so capture is limited to half
    // the display and memory reads all captured lines.
    const uint32_t capLen = std::min<uint32_t>(get(SLR_INPUT_DISP_LEN) >> 1, a);
    put(SLR_INPUT_CAP_LEN, capLen);
    OverscanWindow window = {0, 0, uint16_t(get(SLR_INPUT_MEM_ACT_VSTA)), uint16_t(capLen)};
    print_window("[SBS] before m-domain frame sequence v overscan info %d %d %d %d\n", window);
    drvif_scaler3d_apply_overscan_ratio(&window);
    print_window("[SBS]m-domain frame sequence v overscan info %d %d %d %d\n", window);
    put(SLR_INPUT_MEM_ACT_LEN, window.vLength);
    put(SLR_INPUT_MEM_ACT_VSTA, window.vStart);
}

void drvif_scaler3d_fs_tab_size(uint16_t a)
{
    // Limited by the panel's lines, not the display length. Capture holds both pictures, so the
    // memory length is half: 540 of 1080, or 506 when ratio type 16 crops to 1012.
    const uint32_t capLen = std::min<uint32_t>(panel_lines(), a);
    put(SLR_INPUT_CAP_LEN, capLen);
    OverscanWindow window = {0, 0, uint16_t(get(SLR_INPUT_MEM_ACT_VSTA)), uint16_t(capLen)};
    print_window("[TaB] before m-domain frame sequence v overscan info %d %d %d %d\n", window);
    drvif_scaler3d_apply_overscan_ratio(&window);
    print_window("[TaB] m-domain frame sequence v overscan info %d %d %d %d\n", window);
    uint32_t vStart = 0, length = 0;
    if (crop(capLen, &vStart, &length)) {
        put(SLR_INPUT_MEM_ACT_VSTA, vStart);
        put(SLR_INPUT_MEM_ACT_LEN, length >> 1);
    } else {
        put(SLR_INPUT_MEM_ACT_LEN, uint32_t(window.vLength) >> 1);
        put(SLR_INPUT_MEM_ACT_VSTA, window.vStart);
    }
}

// Capture must take in the two pictures and the blanking between them, while the memory length
// covers one. The original input width selects 720 lines with 30 blank, or 1080 with 45.
void drvif_scaler3d_fs_fp_size()
{
    const bool hd720 = get(SLR_INPUT_ORG_IPH_ACT_WID) == 1280;
    const uint32_t blank = hd720 ? 30 : 45;
    const uint32_t eye = hd720 ? 720 : 1080;
    const uint32_t p = kind() == 2 ? 1 : 0;
    const uint32_t lines = p == 1 ? panel_lines() : std::min(panel_lines(), eye);
    // Blanking in hundredths of a line, so the remainder can be rounded up. For 1080 lines, kind 2
    // gives 2250, hence 23 extra lines and a capture length of 1103; otherwise it is 4500, hence
    // 45 and 2 * 1080 + 45 = 2205.
    const uint32_t q = ((lines * 100) >> p) * blank / eye;
    const bool remain = q % 100 != 0;
    const uint32_t extra = q / 100 + (remain ? 1 : 0);
    put(SLR_INPUT_CAP_LEN, (lines << (1 - p)) + extra);
    const uint32_t ratio = Scaler_GetDispRatioType();
    printf("ratio_type=%d, capLen noAct(blanking)=%d(%d), remain=%d\n", int(ratio), int(lines), int(extra),
           remain ? 1 : 0);
    OverscanWindow window = {uint16_t(get(SLR_INPUT_MEM_ACT_HSTA)), uint16_t(get(SLR_INPUT_MEM_ACT_WID)),
                             uint16_t(get(SLR_INPUT_MEM_ACT_VSTA)), uint16_t(lines)};
    print_window("[FP] before m-domain frame sequence v overscan info %d %d %d %d\n", window);
    drvif_scaler3d_apply_overscan_ratio(&window);
    print_window("[FP] m-domain frame sequence v overscan info %d %d %d %d\n", window);
    if (ratio == 16)
        printf("packet caption...");
    uint32_t vStart = 0, length = 0;
    if (crop(lines, &vStart, &length)) {
        // The start is made even, 33 becoming 32, and for kind 2 the cropped length is halved like
        // the uncropped one.
        put(SLR_INPUT_MEM_ACT_VSTA, vStart & ~1u);
        put(SLR_INPUT_MEM_ACT_LEN, length >> p);
    } else {
        put(SLR_INPUT_MEM_ACT_LEN, lines >> p);
        put(SLR_INPUT_MEM_ACT_VSTA, window.vStart);
    }
    printf("mem start=%x %x\n", get(SLR_INPUT_MEM_ACT_VSTA), get(SLR_INPUT_MEM_ACT_LEN));
}

void drvif_scaler3d_p2p_size()
{
    // Does nothing while frame sync is on. Otherwise capture, memory and display share one width
    // and the memory and display lengths follow the capture length, so neither axis is enlarged.
    if (get(SLR_INPUT_FRAMESYNC) != 0)
        return;
    const uint32_t iw = get(SLR_INPUT_IPH_ACT_WID);
    put(SLR_INPUT_CAP_WID, iw);
    put(SLR_INPUT_DISP_WID, iw);
    put(SLR_INPUT_MEM_ACT_WID, iw);
    const uint32_t capLen = get(SLR_INPUT_CAP_LEN);
    put(SLR_INPUT_MEM_ACT_LEN, capLen);
    put(SLR_INPUT_DISP_LEN, capLen);
}

// The window is left untouched, so callers write back the same start and size they passed in.
int drvif_scaler3d_apply_overscan_ratio(OverscanWindow*)
{
    if (SCALER_OVERSCAN_RATIO_CALLBACK callback = drvif_scalerdisplay_GetOverscanRatioCallback()) {
        uint8_t h = 0, v = 0;
        callback(&h, &v);
    }
    printf("3d overscan ratio %d %d\n", 100, 100);
    return 100;
}
