// Display window size and placement: how large the picture is on the panel
// (aspect-ratio type, panel shape, multi-picture layout) and where the main
// picture window sits.
#include <cstdio>
#include <cstdlib>

#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_mp.h"
#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vo_info.h"

namespace {

// Panel active size and offsets.
struct PanelArea {
    // pw and ph are what remains of the panel size after the start offsets, so a window in these
    // units needs hso and vso added to land on the panel.
    uint32_t pw, ph, hso, vso;
    bool wide169;  // 16:9 rather than 16:10
};

// Picks the panel shape by whichever ideal width lies nearer to the real one. 1920x1080 compares
// with 1920 and 1728 and is 16:9; 1440x900 compares with 1600 and 1440 and is 16:10. A tie counts
// as 16:10.
PanelArea panel_area()
{
    PanelArea p;
    p.hso = Panel_GetHStartOffset();
    p.vso = Panel_GetVStartOffset();
    p.pw = uint32_t(Panel_GetDispWidth() - p.hso);
    p.ph = uint32_t(Panel_GetHeight() - p.vso);
    const int32_t q169 = uint16_t(16 * p.ph / 9);
    const int32_t q1610 = uint16_t(16 * p.ph / 10);
    p.wide169 = std::abs(int32_t(p.pw) - q169) < std::abs(int32_t(p.pw) - q1610);
    return p;
}

struct Size {
    uint32_t w, l;
};

// The sizes start at 0, so a type for which the callee sets nothing yields an empty window rather
// than stray values.
Size preset(uint32_t type)
{
    uint16_t w = 0, l = 0;
    drvif_scaler_get_mp_window_size(uint8_t(type), &w, &l);
    return {w, l};
}

bool mp_on() { return Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0; }
uint32_t pip_type() { return Scaler_PipGetInfo(SLR_PIP_TYPE); }
uint32_t main_info(uint32_t field) { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, field); }
void set_main(uint32_t field, uint32_t value) { Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, field, uint16_t(value)); }
bool vo_from_local() { return Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == _SRC_VO && Scaler_VOFrom() == 1; }

// Fits the detected picture into the panel keeping its proportions.
void fit_ratio_window(const PanelArea& p)
{
    const uint32_t w0 = main_info(SLR_INPUT_ORG_IPH_ACT_WID);
    const uint32_t l0 = main_info(SLR_INPUT_ORG_IPV_ACT_LEN);
    ScalerRatioWindow window = {0, 0, uint16_t(p.pw), uint16_t(p.ph)};
    if (w0 == 0 || l0 == 0) {
        printf("[SLR] no detected picture size, ratio window is the panel\n");
    } else {
        const uint32_t a = p.ph * w0;
        const uint32_t b = p.pw * l0;
        if (b < a) {
            window.height = uint16_t(b / w0);
            window.vStart = uint16_t((p.ph - window.height) >> 1);
            Scaler_DispSetInputInfo(SLR_INPUT_FRAMESYNC, 0);
        } else if (a < b) {
            window.width = uint16_t(a / l0);
            window.hStart = uint16_t((p.pw - window.width) >> 1);
        }
    }
    // Size and position part here: the display info below gets only the size, while the centring
    // offsets travel in this window record.
    Scaler_SetRatioWindowOffset(window);
    set_main(SLR_INPUT_DISP_LEN, window.height);
    set_main(SLR_INPUT_DISP_WID, window.width);
}

// The origin is passed apart from the window edges because some 3D placements keep it at the
// unshifted horizontal start.
void write_window(uint32_t hStart, uint32_t hEnd, uint32_t vStart, uint32_t vEnd, uint32_t originH,
                  uint32_t originV)
{
    drvif_scalerdisplay_set_main_active_window(uint16_t(hStart), uint16_t(hEnd), uint16_t(vStart), uint16_t(vEnd));
    drvif_scalerdisplay_set_main_origin(uint16_t(originH), uint16_t(originV));
}

}  // namespace

// Sets the main size as a block of preset windows: with a 640x360 preset, type 20 gives 1920x1080
// from three by three. Types without a case take the whole panel, which is also the starting size
// for drvif_scalerdisplay_calc_ratio_window.
void drvif_scalerdisplay_set_mp_main_size()
{
    const PanelArea p = panel_area();
    const uint32_t t = pip_type();
    const Size s = preset(t);
    Size out = {p.pw, p.ph};
    switch (t) {
    case 8: case 10: out = s; break;
    case 14: out = {p.pw, 4 * s.l}; break;
    case 16: out = {2 * s.w, 2 * s.l}; break;
    case 20: out = {3 * s.w, 3 * s.l}; break;
    default: break;
    }
    set_main(SLR_INPUT_DISP_WID, out.w);
    set_main(SLR_INPUT_DISP_LEN, out.l);
}

// Works in stages, each starting from the size the last one left: the layout size, the 3/4 cut of
// types 1 and 2, then the other ratio types. A local VO source stops after the first stage and
// multi-picture mode after the second. The sub display just takes its preset, and only in
// multi-picture mode.
void drvif_scalerdisplay_calc_ratio_window(uint8_t display)
{
    if (display != SLR_MAIN_DISPLAY) {
        if (mp_on()) {
            const Size s = preset(pip_type());
            Scaler_DispSetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_WID, uint16_t(s.w));
            Scaler_DispSetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_LEN, uint16_t(s.l));
        }
        return;
    }
    const PanelArea p = panel_area();
    drvif_scalerdisplay_set_mp_main_size();
    if (vo_from_local())
        return;

    const uint32_t r = Scaler_GetDispRatioType();
    const bool config0 = Panel_GetConfigHighBits() == 0;
    uint32_t dw = main_info(SLR_INPUT_DISP_WID);
    uint32_t dl = main_info(SLR_INPUT_DISP_LEN);
    if (config0) {
        if (r == 1)
            dw = (3 * dw) >> 2;
    } else if (r == 2 && main_info(SLR_INPUT_FRAMESYNC) == 0) {
        dl = (3 * dl) >> 2;
    }
    // Stored before the multi-picture test, so the 3/4 cut also holds when the function returns
    // there.
    set_main(SLR_INPUT_DISP_WID, dw);
    set_main(SLR_INPUT_DISP_LEN, dl);
    if (mp_on())
        return;

    if (r == 14) {
        const ScalerRatioWindow window = Scaler_GetRatioWindow();
        dw = window.width;
        dl = window.height;
    } else if (r == 19) {
        // fit_ratio_window stores the size itself; going on would overwrite it with the old dw and
        // dl.
        fit_ratio_window(p);
        return;
    } else if (config0) {
        if (p.wide169) {
            // A 4:3 picture at full height: 1440 of 1920 pixels. Type 20 takes 14/16 and clears
            // the low bit to stay even, so 1366 gives 1194.
            if (r == 9)
                dw = (3 * p.pw) >> 2;
            else if (r == 20)
                dw = ((14 * p.pw) >> 4) & ~1u;
        } else {
            // On a 16:10 panel 4:3 needs 5/6 of the width, 1200 of 1440, and type 12 makes 16:9 by
            // height, 810 of 900.
            if (r == 9)
                dw = (5 * p.pw) / 6;
            else if (r == 12)
                dl = (9 * p.ph) / 10;
        }
    } else if (r == 9 && main_info(SLR_INPUT_VO_I_RATIO) == 0) {
        dl = (3 * p.ph) >> 2;
    }
    set_main(SLR_INPUT_DISP_WID, dw);
    set_main(SLR_INPUT_DISP_LEN, dl);
}

// For the main display, placement comes before the timing reload. For the sub display, types up to
// 10 use the picture-in-picture layout and 11 to 20 the multi-picture one. Parameters of a
// multi-picture layout that is already enabled are not loaded again.
void drvif_scalerdisplay_set_sub_window(uint8_t display)
{
    if (display == SLR_MAIN_DISPLAY) {
        drvif_scalerdisplay_place_main_window();
        drvif_scalerdisplay_reload_panel_timing();
        return;
    }
    if (!mp_on())
        return;
    const uint32_t t = pip_type();
    const bool mpType = t >= 11 && t <= 20;
    if (!(mpType && Scaler_MpGetParam(SLR_MP_ENABLE) != 0))
        drvif_scaler_set_mp_type_params(uint8_t(t));
    if (t <= 10)
        drvif_scalerdisplay_set_pip_layout();
    else if (mpType)
        drvif_scalerdisplay_set_mp_layout();
}

// Places the size computed earlier by drvif_scalerdisplay_calc_ratio_window, so that must have run
// first. The cases are tried in order and the first match writes the window and returns, which
// makes their order part of the result.
void drvif_scalerdisplay_place_main_window()
{
    const PanelArea p = panel_area();
    const uint32_t r = Scaler_GetDispRatioType();
    const uint32_t dw = main_info(SLR_INPUT_DISP_WID);
    const uint32_t dl = main_info(SLR_INPUT_DISP_LEN);
    const uint32_t capLen = main_info(SLR_INPUT_CAP_LEN);
    const bool fsPanel = drvif_scaler3d_isFrameSeqPanel() != 0;
    const bool panel3d = Panel_Get3DSupport() != 0;
    const uint8_t k = GET_IS3DFMT(Scaler3DMode), s = GET_HDMI_3DTYPE(Scaler3DMode);

    uint32_t hoff = 0, voff = 0;
    if (r == SCALER_RATIO_POINT_TO_POINT && !mp_on()) {
        // The comparison keeps the unsigned subtraction from wrapping when the picture is larger
        // than the panel.
        hoff = dw < p.pw ? (p.pw - dw) >> 1 : 0;
        voff = dl < p.ph ? (p.ph - dl) >> 1 : 0;
    }
    if (fsPanel)
        drvif_scalerdisplay_set_main_windows(0, uint16_t(p.pw), 0, uint16_t(p.ph), 0);
    drvif_scalerdisplay_set_bg_color(SLR_MAIN_DISPLAY, SCALER_COLOR_BORDER, 12, 13, 4);
    uint16_t hs16 = 0, vs16 = 0;
    drvif_scalerdisplay_get_mp_main_offset(&hs16, &vs16);
    uint32_t hs = hs16, vs = vs16;

    // The common form: offsets added to the multi-picture offset.
    const auto write_offsets = [&](uint32_t h, uint32_t v) {
        // hs and vs are captured by reference, so shifts made to them further down, such as the
        // frame-packing centring, are included.
        write_window(hs + h, hs + h + dw, vs + v, vs + v + dl, hs + h, vs + v);
    };

    const uint32_t t = pip_type();
    if (t == 10 || t == 8) {
        const Size size = preset(t);
        // Centres two presets side by side: 800-wide windows on 1920 start at 160. Type 10 is also
        // centred in height.
        if (2 * size.w < p.pw)
            hs += (p.pw - 2 * size.w) >> 1;
        if (t == 10)
            vs += (p.ph - size.l) >> 1;
        write_window(hs, hs + dw, vs + voff, vs + dl, hs, vs + voff);
        return;
    }
    if (panel3d && ((k == 2 && s == HDMI3D_SIDE_BY_SIDE_HALF) || scaler_2Dcvt3D_isUserEnabled3D() != 0) &&
        !fsPanel && dl == 1080 && capLen < 540) {
        if (r == 1)
            hoff = p.pw >> 3;
        // Centres a picture of twice the capture length: 400 captured lines on 1080 give a window
        // from 140 to 940.
        vs += (dl - 2 * capLen) / 2;
        printf("[3D] active window Vsta/Vend [%d/%d]\n", int(vs), int(dl - vs));
        write_window(hs + hoff, hs + hoff + dw, vs, dl - vs, hs, vs);
        return;
    }
    if (panel3d && k == 2 && !fsPanel && s == HDMI3D_TOP_AND_BOTTOM) {
        if (r == 1)
            hoff = p.pw >> 3;
        if (r == 2)
            vs += (dl - capLen) / 2;
        else if (dl < p.ph)
            vs += (p.ph - dl) >> 1;
        printf("[3D] active window Vsta/Vend [%d/%d]\n", int(vs), int(dl - vs));
        write_window(hs + hoff, hs + hoff + dw, vs, r == 2 ? dl - vs : vs + dl, hs, vs);
        return;
    }
    // Does not return: the centring stays in vs for whichever case below writes the window.
    if (panel3d && k == 2 && !fsPanel && s == HDMI3D_FRAME_PACKING && dl < p.ph)
        vs += (p.ph - dl) >> 1;
    if (vo_from_local()) {
        write_window(hs, hs + dw, vs, vs + dl, hs, vs);
        return;
    }
    if (r == 14 || r == 19) {
        const ScalerRatioWindow window = Scaler_GetRatioWindow();
        const uint32_t h = p.hso + window.hStart + hs, v = p.vso + window.vStart + vs;
        write_window(h, h + dw, v, v + dl, h, v);
        return;
    }
    if (Panel_GetConfigHighBits() == 1) {
        if (r == 9 || r == 10) {
            // Centres the 3/4 height that the size step gave type 9 under the same VO_I_RATIO
            // condition: 810 of 1080 lines start at 135.
            const uint32_t v = r == 9 && main_info(SLR_INPUT_VO_I_RATIO) == 0 ? (p.ph - dl) >> 1 : 0;
            write_offsets(0, v);
        } else if (main_info(SLR_INPUT_FRAMESYNC) != 0) {
            write_offsets(0, 0);
        } else if (r == 2) {
            voff = p.ph >> 3;
            write_window(hs, hs + dw, vs + voff, vs + voff + dl, hs, vs + voff);
        } else if (r == SCALER_RATIO_POINT_TO_POINT) {
            write_offsets(hoff, voff);
        } else {
            write_offsets(0, 0);
        }
        return;
    }

    if (r != SCALER_RATIO_POINT_TO_POINT) {
        hoff = voff = 0;
        if (p.wide169) {
            // An eighth of the width on each side of the 3/4 picture: 240 + 1440 + 240 on 1920.
            if (r == 9)
                hoff = p.pw >> 3;
            else if (r == 20)
                hoff = p.pw >> 4;
        } else {
            if (r == 9)
                hoff = (p.pw - dw) >> 1;
            else if (r == 12)
                voff = (p.ph - dl) >> 1;
            else if (r == 20)
                hoff = p.pw >> 4;
        }
    }
    if (r == 1) {
        const uint32_t h = p.hso + (p.pw >> 3) + hs, v = p.vso + vs;
        write_window(h, h + dw, v, v + dl, h, v);
    } else if (r == SCALER_RATIO_POINT_TO_POINT) {
        write_offsets(hoff, voff);
    } else {
        if (r < 9 || r > 13)
            hoff = voff = 0;
        const uint32_t h = p.hso + hoff + hs, v = p.vso + voff + vs;
        write_window(h, h + dw, v, v + dl, h, v);
    }
}
