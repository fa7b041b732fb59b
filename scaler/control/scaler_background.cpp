/*
 * Decides whether a display's picture is covered by a plain background, and in which colour.
 * Scaler_ForceBg records a request in the display's entry and then shows the background while a
 * request byte is 1, or releases it once none is. Colours wait in the same entries until a show
 * picks one through Scaler_ApplyForceBgColor, which stores and programs it with Scaler_SetBgColor.
 * A freeze flag shared by both displays stops the work after the recording step. The entries and
 * the flag are not locked here, so callers have to keep their calls in order.
 */
#include "scaler/control/scaler_background.h"

#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_parameter.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_vgip.h"

namespace {

constexpr uint32_t kPanelBackground = 0xb802d04c;
constexpr uint32_t kPanelBackgroundOn = 1u << 31;
// Printed around the freeze: timing control, scale-down and memory control.
constexpr uint32_t kFreezeTrace[] = {dtg_reg::kDtgControl, 0xb8025200, 0xb8027328};
// The colour of the first set requester in this order wins.
constexpr int kColorOrder[] = {2, 4, 3, 1, 0};
constexpr int kColorRequesters = 5;

ScalerForceBgEntry g_force_bg[2];
// One flag for both displays: a freeze asked for through either display holds back the changes of
// both.
uint8_t g_freeze;

void trace_freeze(int step)
{
    for (uint32_t reg : kFreezeTrace)
        printf("\n $$$$$$$$ %d.Scaler_ForceBg  0x%x = %x \n", step, reg, IoReg_Read32(reg));
}

// Only the exact value 1 holds the background; another non-zero byte is recorded without holding
// it.
bool held(const ScalerForceBgEntry& entry)
{
    for (uint8_t request : entry.request)
        if (request == 1)
            return true;
    return false;
}

// Stops after the first 1, so the digits show the first holder: 001 means requester 2.
void print_requests(const ScalerForceBgEntry& entry)
{
    for (uint8_t request : entry.request) {
        printf("%d", request);
        if (request == 1)
            break;
    }
    printf(" ) =========\n");
}

// A 3D picture without structure on a pattern-retarder panel runs with
// the full panel V total while the background is forced; halve it again.
void restore_half_vtotal()
{
    const uint8_t kind = GET_IS3DFMT(Scaler3DMode);
    const uint8_t structure = GET_HDMI_3DTYPE(Scaler3DMode);
    const uint8_t source = Scaler_GetInputSrcType();
    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    const bool picture = (source == _SRC_VO && vgip2 == 0) || vgip2 == 4 ||
                         (source == _SRC_HDMI && Scaler_Get3DMode() == 1);
    if (kind == 0 && structure == HDMI3D_RSV0 && Panel_Get3DPRPanel() != 0 && picture &&
        Scaler_GetDispVTotalFullFlag() != 0) {
        // Written while the background still covers the picture. Clearing the flag afterwards
        // keeps the next release from writing the total again.
        IoReg_Write32(dtg_reg::kDtgVTotal, Panel_GetVTotal() / 2);
        Scaler_SetDispVTotalFullFlag(0);
    }
}

void show(int display, int requester)
{
    // Besides the display's own background, the mode handling's request also raises the panel
    // background for a video-output picture in conversion state 2 or above.
    if (requester == 0 && Panel_Get3DPRPanel() != 0 && Scaler_GetInputSrcType() == _SRC_VO &&
        scaler_2Dcvt3D_get_vgip2CurState() >= 2) {
        Scaler_SetPanelBg(1);
        printf("[2D3D] Panel BackGround!!\n");
    }
    // The colour is programmed before the background is switched on, so it does not appear first
    // in an old colour.
    Scaler_ApplyForceBgColor(display);
    drvif_scalerdisplay_force_bg(display, 1);
}

void release(int display)
{
    if (display == 0) {
        printf("[3D] Disable Panel Backgrond\n");
        Scaler_SetPanelBg(0);
    }
    restore_half_vtotal();
    drvif_scalerdisplay_force_bg(display, 0);
}

}  // namespace

void Scaler_InitForceBg()
{
    g_force_bg[0] = ScalerForceBgEntry{};
    g_force_bg[1] = ScalerForceBgEntry{};
}

const ScalerForceBgEntry* Scaler_GetForceBgEntry(int display)
{
    return display == 0 || display == 1 ? &g_force_bg[display] : nullptr;
}

void Scaler_ForceBg(int display, int requester, int on, int)
{
    if ((display != 0 && display != 1) || requester < 0 || requester >= SCALER_FORCE_BG_REQUESTERS) {
        printf("Scaler_ForceBg: no display %d requester %d\n", display, requester);
        return;
    }
    if (requester == SCALER_FORCE_BG_FREEZE) {
        // Ending the freeze only drops the flag. Requests recorded meanwhile take effect at the
        // next Scaler_ForceBg call for their display. Returning here also keeps request byte 6 at
        // 0, so the freeze requester never holds the background itself.
        if (on != 0) {
            trace_freeze(2);
            g_freeze = 0;
            return;
        }
        g_freeze = 1;
        trace_freeze(1);
    }
    ScalerForceBgEntry& entry = g_force_bg[display];
    printf("======= Scaler_ForceBg(%d, %d, %d :: ", display, requester, on);
    entry.request[requester] = uint8_t(on);
    print_requests(entry);
    if (g_freeze != 0)
        return;
    // The whole entry decides, not this request alone: with requesters 0 and 2 both set, releasing
    // 0 leads to show again, in the colour of requester 2.
    if (held(entry))
        show(display, requester);
    else
        release(display);
}

int Scaler_SetForceBgColor(int display, int requester, uint32_t color)
{
    if ((display != 0 && display != 1) || requester < 0 || requester >= kColorRequesters)
        return 0;
    // Stored only; the hardware gets the colour when the background is next shown or the colour is
    // applied.
    g_force_bg[display].color[requester] = color;
    return 1;
}

void Scaler_ApplyForceBgColor(int display)
{
    const ScalerForceBgEntry* entry = Scaler_GetForceBgEntry(display);
    if (entry == nullptr)
        return;
    // Requester 5 has no place in this order: when it alone holds the background, nothing is
    // programmed and the earlier colour stays.
    for (int requester : kColorOrder) {
        if (entry->request[requester] == 0)
            continue;
        const uint32_t color = entry->color[requester];
        // Splits the word by bytes: 0x00102030 gives red 0x10, green 0x20 and blue 0x30.
        Scaler_SetBgColor(display, uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color));
        return;
    }
}

void Scaler_SetBgColor(int display, uint8_t r, uint8_t g, uint8_t b)
{
    Scaler_DispSetInputInfoByDisp(uint32_t(display), SLR_INPUT_BG_COLOR_R, r);
    Scaler_DispSetInputInfoByDisp(uint32_t(display), SLR_INPUT_BG_COLOR_G, g);
    Scaler_DispSetInputInfoByDisp(uint32_t(display), SLR_INPUT_BG_COLOR_B, b);
    drvif_scalerdisplay_set_bg_color(uint8_t(display), SCALER_COLOR_BACKGROUND,
                                     uint8_t(Scaler_DispGetInputInfoByDisp(uint8_t(display), SLR_INPUT_BG_COLOR_R)),
                                     uint8_t(Scaler_DispGetInputInfoByDisp(uint8_t(display), SLR_INPUT_BG_COLOR_G)),
                                     uint8_t(Scaler_DispGetInputInfoByDisp(uint8_t(display), SLR_INPUT_BG_COLOR_B)));
}

void Scaler_SetPanelBg(uint8_t on)
{
    if (Scaler_Get3DMode() != 0)
        printf("[3D] panelBg=%d\n", on);
    drv_scaler_wait_dline();
    if (on != 0)
        IoReg_SetBits(kPanelBackground, kPanelBackgroundOn);
    else
        IoReg_ClearBits(kPanelBackground, kPanelBackgroundOn);
}
