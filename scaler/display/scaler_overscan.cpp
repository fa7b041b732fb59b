/*
 * Works out which rectangle of the incoming picture the current display captures and stores it in
 * the capture fields of the display record. Callbacks registered beforehand take part, and an
 * empty slot is passed over. The zoom window is cut from the detected window by percentages; the
 * zoom overscan pass starts from that stored result, so it has to run afterwards, while the plain
 * overscan pass starts from the detected window again. Both passes share one routine, which
 * applies overscan, stores an intermediate window, crops for the ratio type, adds signed deltas
 * and stores the final window.
 */
#include "scaler/display/scaler_overscan.h"

namespace {

struct OverscanSlots {
    SCALER_OVERSCAN_CALLBACK window;
    SCALER_OVERSCAN_RATIO_CALLBACK ratio;
    SCALER_ADJUST_CALLBACK adjust;
};
OverscanSlots g_slots;

}  // namespace

int drvif_scalerdisplay_RegTable(int type, void* callback)
{
    if (callback == nullptr)
        return 0;
    // The type number alone decides which signature the pointer is cast back to, so number and
    // function must match; a mismatch would be called with the wrong arguments.
    switch (type) {
    case SCALER_OVERSCAN_TABLE_WINDOW:
        g_slots.window = reinterpret_cast<SCALER_OVERSCAN_CALLBACK>(callback);
        break;
    case SCALER_OVERSCAN_TABLE_RATIO:
        g_slots.ratio = reinterpret_cast<SCALER_OVERSCAN_RATIO_CALLBACK>(callback);
        break;
    case SCALER_OVERSCAN_TABLE_ADJUST:
        g_slots.adjust = reinterpret_cast<SCALER_ADJUST_CALLBACK>(callback);
        break;
    default:
        break;
    }
    return 1;
}

SCALER_OVERSCAN_CALLBACK drvif_scalerdisplay_GetOverscanCallback() { return g_slots.window; }
SCALER_OVERSCAN_RATIO_CALLBACK drvif_scalerdisplay_GetOverscanRatioCallback() { return g_slots.ratio; }
SCALER_ADJUST_CALLBACK drvif_scalerdisplay_GetAdjustCallback() { return g_slots.adjust; }

void drvif_scalerdisplay_InitTables() { g_slots = OverscanSlots{}; }

// ---------------------------------------------------------------------------
// Zoom and overscan passes

#include <cstdio>

#include "inputs/hdmi.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_ratio.h"

namespace {

constexpr uint32_t kMainVgipControl = 0xb8022210;
constexpr uint32_t kVgipBit1 = 1u << 1;

// The member order matters: detected(), capture() and the passes fill it by position as H start, H
// width, V start, V length.
struct Window {
    uint16_t hs, hw, vs, vl;
};

uint16_t get(uint32_t f) { return uint16_t(Scaler_DispGetInputInfo(f)); }
void put(uint32_t f, uint32_t v) { Scaler_DispSetInputInfo(f, uint16_t(v)); }

// The ORG fields are not written by the passes, so they can be read again at any time. capture()
// instead returns whatever write_capture() stored last, so cropping from it adds to an earlier
// crop.
Window detected() { return {get(SLR_INPUT_ORG_IPH_ACT_STA), get(SLR_INPUT_ORG_IPH_ACT_WID), get(SLR_INPUT_ORG_IPV_ACT_STA), get(SLR_INPUT_ORG_IPV_ACT_LEN)}; }
Window capture() { return {get(SLR_INPUT_IPH_ACT_STA), get(SLR_INPUT_IPH_ACT_WID), get(SLR_INPUT_IPV_ACT_STA), get(SLR_INPUT_IPV_ACT_LEN)}; }

void write_capture(const Window& w)
{
    put(SLR_INPUT_IPH_ACT_STA, w.hs);
    put(SLR_INPUT_IPH_ACT_WID, w.hw);
    put(SLR_INPUT_IPV_ACT_STA, w.vs);
    put(SLR_INPUT_IPV_ACT_LEN, w.vl);
}
void clear_mem_start()
{
    put(SLR_INPUT_MEM_ACT_HSTA, 0);
    put(SLR_INPUT_MEM_ACT_VSTA, 0);
}

bool multi_picture_8_to_20()
{
    const uint32_t type = Scaler_PipGetInfo(SLR_PIP_TYPE);
    return Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0 && type >= 8 && type <= 20;
}

bool panel_3d() { return Panel_Get3DSupport() != 0; }
uint8_t kind() { return GET_IS3DFMT(Scaler3DMode); }
uint8_t structure() { return GET_HDMI_3DTYPE(Scaler3DMode); }
// Conversion counts as on only for a 2D input (kind 0) on a 3D panel with a 2D-to-3D mode chosen.
bool conversion_on() { return panel_3d() && kind() == 0 && drvif_scaler3d_get_2Dcvt3DMode() != 0; }

// The crop that keeps percent of a length (single precision, as the zoom
// handlers give it).
uint16_t zoom_crop(uint16_t length, float percent)
{
    // The length is divided by 10 as an integer first. For 1920 at 90 percent: 192 x 90 / 10 =
    // 1728 stays, so the crop is 192. For 1085 at 100 percent 1080 would stay and 5 be cropped,
    // which is why the caller skips 100 percent.
    const float crop = float(length) + (float(uint16_t(length / 10)) * percent) / -10.0f;
    if (!(crop > 0.0f))
        return 0;
    return uint16_t(uint32_t(crop));
}

float clamp_percent(float p)
{
    // Written as a negated comparison so that a NaN also ends up as 0.
    if (!(p >= 0.0f))
        return 0.0f;
    return p > 100.0f ? 100.0f : p;
}

uint8_t overscan_h_ratio()
{
    // Both ratios start at 100, so without a callback nothing is cropped. The V ratio is only
    // there to satisfy the callback's signature.
    uint8_t h = 100;
    uint8_t v = 100;
    if (SCALER_OVERSCAN_RATIO_CALLBACK ratio = drvif_scalerdisplay_GetOverscanRatioCallback())
        ratio(&h, &v);
    return h;
}

// The panel counts as 16:9 when it is nearer to 16:9 than to 16:10.
bool panel_16_9(uint16_t pw, uint16_t ph)
{
    // 1920 x 1080 gives w9 = 1920 and w10 = 1728, distances 0 and 192, so true. 1920 x 1200 gives
    // 2133 and 1920, distances 213 and 0, so false. A tie counts as 16:10.
    const uint16_t w9 = uint16_t((uint32_t(ph) * 16) / 9);
    const uint16_t w10 = uint16_t((uint32_t(ph) * 16) / 10);
    const int d9 = pw > w9 ? pw - w9 : w9 - pw;
    const int d10 = pw > w10 ? pw - w10 : w10 - pw;
    return d9 < d10;
}

// The crop of the aspect-ratio type; false when the pass ends here.
bool ratio_crop(Window& c, const Window& base, uint32_t ratio, bool vo)
{
    const uint16_t pw = uint16_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
    const uint16_t ph = uint16_t(Panel_GetHeight() - Panel_GetVStartOffset());
    // H0 and V0 are the starts of the base window, W0 and L0 its width and length; H0 is not a
    // height.
    const uint16_t W0 = base.hw, H0 = base.hs, L0 = base.vl, V0 = base.vs;
    const bool frameSync = Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC) != 0;
    const bool frameSync0 = Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) != 0;
    const uint8_t type = Scaler_GetInputSrcType();
    // Centring works from the base window, so it replaces the start and width that overscan left
    // in c. With start 192 and width 1920, a new width of 1452 starts at 192 + 234 = 426.
    const auto centre_h = [&](uint16_t hw) {
        c.hw = hw;
        c.hs = uint16_t(H0 + ((W0 - hw) >> 1));
    };
    const auto centre_v = [&](uint16_t vl) {
        c.vl = vl;
        c.vs = uint16_t(V0 + ((L0 - vl) >> 1));
    };
    const bool config0 = Panel_GetConfigHighBits() == 0;
    const bool p169 = panel_16_9(pw, ph);

    // A case that returns true lets the pass go on to the deltas. Ratio 3 on a VGA source breaks
    // out and, like the types without a case, reaches the panel-dependent crops below.
    switch (ratio) {
    case 3:
        if (type == _SRC_VGA)
            break;
        // The start has to be moved before the width shrinks, since both use the old width. A
        // width of 1920 moves the start by 120 and becomes 120 x 14 = 1680.
        c.hs = uint16_t((c.hs + (c.hw >> 4)) & ~1u);
        c.hw = uint16_t((c.hw >> 4) * 14);
        return true;
    case 7: {
        c.hw = uint16_t(c.hw & ~1u);
        c.vl = uint16_t(c.vl & ~1u);
        // The even sizes are stored before the panel limit below, which changes only the window in
        // c.
        put(SLR_INPUT_CAP_WID, c.hw);
        put(SLR_INPUT_DISP_WID, c.hw);
        put(SLR_INPUT_MEM_ACT_WID, c.hw);
        put(SLR_INPUT_CAP_LEN, c.vl);
        put(SLR_INPUT_DISP_LEN, c.vl);
        put(SLR_INPUT_MEM_ACT_LEN, c.vl);
        if (pw <= c.hw) {
            c.hs = uint16_t(c.hs + ((c.hw - pw) >> 1));
            c.hw = pw;
        }
        // An interlaced input counts field lines, so the panel height is compared with twice the
        // length and halved for the crop. With 768 panel lines and a field of 540, the start moves
        // by (540 - 384) / 2 = 78 and 384 lines remain.
        if (Scaler_DispGetStatus(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY), SLR_DISP_INTERLACE) != 0) {
            if (ph <= 2 * c.vl) {
                c.vs = uint16_t(c.vs + ((c.vl - (ph >> 1)) >> 1));
                c.vl = uint16_t(ph >> 1);
            }
        } else if (ph <= c.vl) {
            c.vs = uint16_t(c.vs + ((c.vl - ph) >> 1));
            c.vl = ph;
        }
        return true;
    }
    case 4:
        // Takes an eighth off the top: 1080 lines move the start by 135 and leave 3 x 270 = 810.
        c.vs = uint16_t(c.vs + (c.vl >> 3));
        c.vl = uint16_t((3 * (c.vl >> 2)) & ~1u);
        return true;
    case 15:
    case 16:
    case 17:
        // These two structures stack both views vertically in one frame, so cutting the frame's
        // top and bottom would take different lines from each view. The window stays as it is, but
        // the deltas still apply.
        if (panel_3d() && (kind() == 2 || kind() == 3) &&
            (structure() == HDMI3D_TOP_AND_BOTTOM || structure() == HDMI3D_FRAME_PACKING))
            return true;
        if (vo && frameSync)
            return false;
        // For 1080 lines type 16 starts 67 lower and keeps 1012, type 17 starts 67 lower and keeps
        // 944, and type 15 starts 33 lower and keeps 1004. The mask keeps the length even.
        if (ratio == 16) {
            c.vs = uint16_t(c.vs + (c.vl >> 4));
            c.vl = uint16_t(((15 * c.vl) >> 4) & ~1u);
        } else if (ratio == 17) {
            c.vs = uint16_t(c.vs + (c.vl >> 4));
            c.vl = uint16_t((7 * (c.vl >> 3)) & ~1u);
        } else {
            c.vs = uint16_t(c.vs + (c.vl >> 5));
            c.vl = uint16_t((15 * (c.vl >> 4)) & ~1u);
        }
        return true;
    case 18:
        // Going back to the base window undoes the overscan and the trimming done so far.
        c = base;
        return true;
    default:
        break;
    }

    // With PIP enabled the panel-dependent crops are skipped and false ends the pass, so no deltas
    // are added either.
    if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0)
        return false;
    if (config0 && p169) {
        if (ratio == 13) {
            if (vo && frameSync0) {
                c = base;
                return false;
            }
            // 1920 x 1080 becomes 1452 x 817. The width is forced even, the length is not.
            centre_h(uint16_t(((uint32_t(W0) * 320) / 423) & ~1u));
            centre_v(uint16_t((uint32_t(L0) * 320) / 423));
        } else if (ratio == 20) {
            if (vo) {
                c.vs = V0;
                c.vl = L0;
                return false;
            }
            // A twentieth goes at the top and nine tenths stay: 1080 lines start 54 lower and keep
            // 972.
            c.vs = uint16_t(V0 + L0 / 20);
            c.vl = uint16_t((9 * uint32_t(L0)) / 10);
        } else if (ratio == 10) {
            if (vo && frameSync0) {
                c.vs = V0;
                c.vl = L0;
                return false;
            }
            c.vs = uint16_t(V0 + (L0 >> 3));
            c.vl = uint16_t((3 * uint32_t(L0)) >> 2);
        }
    } else if (config0) {
        if (ratio == 11) {
            // 19/20 of the width stays: 1920 becomes 1824, starting 48 further right.
            if (Scaler_DispGetInputInfo(SLR_INPUT_VO_I_RATIO) == 0)
                centre_h(uint16_t(((19 * uint32_t(W0)) / 20) & ~1u));
        } else if (ratio == 13) {
            if (vo && frameSync0) {
                c = base;
                return false;
            }
            centre_h(uint16_t(((32 * uint32_t(W0)) / 47) & ~1u));
            centre_v(uint16_t((uint32_t(L0) * 320) / 423));
        } else if (ratio == 10 || ratio == 20) {
            if (vo) {
                c.vs = V0;
                c.vl = L0;
                return false;
            }
            // This panel shape also loses width: 1920 becomes 1728, 96 off each side, together
            // with the quarter taken from the length.
            centre_h(uint16_t(((9 * uint32_t(W0)) / 10) & ~1u));
            c.vs = uint16_t(V0 + (L0 >> 3));
            c.vl = uint16_t((3 * uint32_t(L0)) >> 2);
        }
    } else if ((ratio == 10 || ratio == 20) && Scaler_DispGetInputInfo(SLR_INPUT_VO_I_RATIO) == 0) {
        c.hs = uint16_t(H0 + (W0 >> 3));
        c.hw = uint16_t((3 * uint32_t(W0)) >> 2);
    }
    return true;
}

void overscan_pass(bool zoom)
{
    const Window base = zoom ? capture() : detected();
    const uint32_t ratio = Scaler_GetDispRatioType();
    const uint8_t type = Scaler_GetInputSrcType();
    const bool vo = type == _SRC_VO;
    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    const bool userSwitch = scaler_2Dcvt3D_get_userEnableStatus() != 0;
    // Parity of the H start before any crop; the HDMI step near the end restores it.
    const uint16_t parity = base.hs & 1;
    OverscanWindow w = {base.hs, base.hw, base.vs, base.vl};
    printf("original size %d %d %d %d\n", w.hStart, w.hWidth, w.vStart, w.vLength);
    printf("@@h_start_even_odd_flag=%x\n", parity);
    if (zoom) {
        printf("\nratio_type =%x", ratio);
        printf("\nHStart:%x, HWidth:%x", base.hs, base.hw);
        printf("\nVStart:%x, VHeight:%x\n", base.vs, base.vl);
    }
    const SCALER_OVERSCAN_CALLBACK callback = drvif_scalerdisplay_GetOverscanCallback();
    bool applied = false;
    // applied is set even when no callback ran, as in the zoom pass, because it decides later
    // whether the adjust callback is asked for deltas.
    const auto overscan = [&] {
        if (!zoom && callback != nullptr)
            callback(&w, int(ratio));
        applied = true;
    };
    const auto ratio_crop_h = [&](bool limit) {
        uint8_t r = overscan_h_ratio();
        if (limit) {
            printf("[2D3D][VO] Overscan Hratio[%d->%d] to mask 2D cvt 3D mask !!\n", r, r < 95 ? r : 95);
            if (r > 95)
                r = 95;
        }
        // Half of the cropped percentage goes on each side: width 1920 at 95 percent gives 1920 x
        // 5 / 200 = 48, leaving 1824. A ratio above 100 counts as 100, which keeps the subtraction
        // from going below zero.
        const uint16_t d = uint16_t((uint32_t(base.hw) * uint32_t(100 - (r > 100 ? 100 : r))) / 200);
        w.hStart = uint16_t(w.hStart + d);
        w.hWidth = uint16_t(w.hWidth - 2 * d);
        applied = true;
    };

    const int mode3D = Scaler_Get3DMode();
    const int32_t modeCurr = int32_t(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR));
    // The order of these tests matters: a 3D format on a 3D panel wins over everything else,
    // leaves the window untouched and leaves applied false.
    if (panel_3d() && kind() != 0) {
        printf("[3D] 3D path force to bypass overscan.");
    } else if (!conversion_on()) {
        if (Panel_Get120HzSupport() != 0 && userSwitch) {
            if (!zoom)
                printf("[2D3D] Ignore Overscan, st=%d!!\n", vgip2);
            else if (Scaler_IsExtraBufferUsable() == 0)
                printf("[ZOOM][2D3D] Ignore Overscan, st=%d!!\n", vgip2);
        } else if (!(vo && kind() == 0 && structure() == HDMI3D_RSV0 && mode3D != 1 && mode3D != 11 &&
                     modeCurr == 95)) {
            overscan();
        }
    } else if (vo && vgip2 == 0) {
        if (modeCurr != 95)
            overscan();
    } else if (vo && vgip2 > 2) {
        const int32_t mode1 = scaler_2Dcvt3D_get_vgip1ModeCurr();
        // When the picture is really shown as 3D on such a panel, at least 5 percent is cropped,
        // even if the callback asks for less.
        if (drvif_scaler3d_is2Dcvt3DKeep2D() == 0 && Panel_Get3DPRPanel() != 0)
            ratio_crop_h(true);
        else if (mode1 == 95 || mode1 == 94 || modeCurr == 97 || modeCurr == 96)
            ratio_crop_h(false);
        else
            overscan();
    } else if (!vo && drvif_scaler3d_is2Dcvt3DOn() != 0) {
        overscan();
    } else {
        printf(zoom ? "[ZOOM] [2D3D] Original src path bypass overscan." : "[2D3D] Original src path bypass overscan.");
        write_capture({w.hStart, w.hWidth, w.vStart, w.vLength});
        clear_mem_start();
        // After the bypass window is stored, just one case goes on to the ratio crop: the plain
        // pass for a source other than VO, with the user switch on, 2D not kept and state 0.
        if (zoom || !(userSwitch && drvif_scaler3d_is2Dcvt3DKeep2D() == 0 && !vo && vgip2 == 0))
            return;
    }

    printf("after overscan %d %d %d %d\n", w.hStart, w.hWidth, w.vStart, w.vLength);
    Window c = {w.hStart, w.hWidth, w.vStart, w.vLength};
    // Stored before the next test, so that the multi-picture types that stop there still capture
    // the overscanned window.
    write_capture(c);
    clear_mem_start();
    if (multi_picture_8_to_20())
        return;

    if (!zoom && type == _SRC_HDMI && (kind() == 0 || kind() == 2) && structure() == HDMI3D_RSV0 && mode3D == 1) {
        if ((IoReg_Read32(kMainVgipControl) & kVgipBit1) == 0) {
            // 16 columns go on each side, so 1920 becomes 1888. With the control bit set, the
            // start is fixed at 16 instead and two lines go at each end when the trimmed width
            // exceeds the display width.
            c.hs = uint16_t(c.hs + 16);
            c.hw = uint16_t(c.hw - 32);
        } else {
            c.hs = 16;
            c.hw = uint16_t(c.hw - 32);
            c.vs = c.hw > get(SLR_INPUT_DISP_WID) ? 2 : 0;
            c.vl = uint16_t(c.vl - 2 * c.vs);
        }
        printf("[3D][1080iFP] Ipt.H.Act Sta/Wid=%d/%d\n", c.hs, c.hw);
    }

    if (Scaler_GetPanelFlip() != 0 && panel_3d() && kind() == 3) {
        const bool wide = c.hw > 1280;
        if (Scaler_Get3DInfo(SLR_3D_LR_SWAP) == 0) {
            if (structure() == HDMI3D_FRAME_PACKING) {
                c.vl = wide ? 1080 : 720;
                // In frame packing the second view begins one view plus the gap after the first:
                // 1080 + 45 = 1125 lines, or 720 + 30 = 750. Without the swap the second view is
                // captured; with it the start stays on the first.
                c.vs = uint16_t(base.vs + (wide ? 1125 : 750));
            }
        } else {
            printf("[3Dcvt2D] display L frame");
            if (structure() == HDMI3D_FRAME_PACKING)
                c.vl = wide ? 1080 : 720;
        }
    }

    // False means c is final as it stands: it is stored without deltas and without the parity
    // step.
    if (!ratio_crop(c, base, ratio, vo)) {
        write_capture(c);
        return;
    }

    Scaler2Dcvt3DAdjustData adjust = {};
    if (applied)
        if (SCALER_ADJUST_CALLBACK callbackAdjust = drvif_scalerdisplay_GetAdjustCallback())
            callbackAdjust(&adjust);
    const char* prefix = zoom ? "[Zoom]" : "";
    if (zoom && vo && vgip2 > 2) {
        const int32_t mode1 = scaler_2Dcvt3D_get_vgip1ModeCurr();
        if (mode1 == 95 || mode1 == 94) {
            adjust.vStart = 0;
            adjust.vLength = 0;
        }
    }
    printf("%s@@@@@@ adust data 0 %d %d %d %d\n", prefix, adjust.hStart, adjust.hWidth, adjust.vStart, adjust.vLength);
    // Runs whether or not the callback did, so the deltas may change here even from zero.
    if (Panel_Get120HzSupport() != 0)
        scaler_2Dcvt3D_adjust_window(&adjust);
    printf("%s@@@@@@ adust data 1 %d %d %d %d\n", prefix, adjust.hStart, adjust.hWidth, adjust.vStart, adjust.vLength);
    c.hs = uint16_t(c.hs + adjust.hStart);
    c.hw = uint16_t(c.hw + adjust.hWidth);
    c.vs = uint16_t(c.vs + adjust.vStart);
    c.vl = uint16_t(c.vl + adjust.vLength);
    printf("\n%s@@@@@h_start=%d", prefix, c.hs);
    printf("\n%s@@@@@h_width=%d", prefix, c.hw);
    printf("\n%s@@@@@v_start=%d", prefix, c.vs);
    printf("\n%s@@@@@v_length=%d\n", prefix, c.vl);

    if (type == _SRC_HDMI && drvif_IsHDMI() != 0) {
        // The zoom pass takes the parity from the detected start, because its own base has already
        // been moved by the zoom. If the parities differ, the start goes one column left, for
        // example from 241 to 240 for a detected start of 192.
        const uint16_t want = zoom ? uint16_t(get(SLR_INPUT_ORG_IPH_ACT_STA) & 1) : parity;
        const bool vgipBit = !zoom && (IoReg_Read32(kMainVgipControl) & kVgipBit1) != 0;
        if (!vgipBit && (c.hs & 1) != want) {
            printf("@@hdmi even odd swap");
            c.hs = uint16_t(c.hs - 1);
        }
    }
    write_capture(c);
}

}  // namespace

void drvif_scalerdisplay_set_zoom_window(float hPercent, float vPercent)
{
    Window c = detected();
    printf("[1]%d %d %d %d %f %f\n", c.hs, c.hw, c.vs, c.vl, double(hPercent), double(vPercent));
    // Stored first, so the multi-picture types that return next capture the whole detected window.
    write_capture(c);
    clear_mem_start();
    if (multi_picture_8_to_20())
        return;
    const float v = clamp_percent(vPercent);
    const float h = clamp_percent(hPercent);
    if (v != 100.0f) {
        const uint16_t crop = zoom_crop(c.vl, v);
        c.vs = uint16_t(c.vs + (crop >> 1));
        c.vl = uint16_t(c.vl - crop);
    }
    if (h != 100.0f) {
        uint16_t crop = zoom_crop(c.hw, h);
        // An even crop splits equally between both sides. Width 1440 at 97 percent gives 43,
        // raised to 44: the start moves by 22 and 1396 columns remain.
        if ((crop & 1) != 0)
            crop = uint16_t(crop + 1);
        c.hs = uint16_t(c.hs + (crop >> 1));
        c.hw = uint16_t(c.hw - crop);
    }
    write_capture(c);
}

void drvif_scalerdisplay_set_overscan() { overscan_pass(false); }

void drvif_scalerdisplay_set_zoom_overscan()
{
    // In both cases the capture window stays as the zoom step stored it.
    if (conversion_on() || Scaler_GetDispRatioType() == 18)
        return;
    overscan_pass(true);
}
