// Picture API: the picture-quality items of the current source, stored in
// the application's records through the colour layer and applied through
// the colour, DI, noise-reduction, sharpness and scale-up drivers or a
// scaler-driver command.
#include "scaler/control/scaler_picture_api.h"

#include <cstdio>

#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_analysis.h"
#include "scaler/pq/color_di.h"
#include "scaler/pq/color_enhance.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/color_nr.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/pq/color_scaleup.h"
#include "scaler/pq/color_sharpness.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/scaler_color_nr.h"
#include "scaler/pq/scaler_pq.h"
#include "scaler/pq/vip_handler.h"

namespace {

// Has to match the rows filled in kPictureItem: it is the bound checked before indexing, and a
// larger number would leave rows whose store and load are null.
constexpr int kPictureItems = 15;
constexpr uint8_t kDccLevelMax = 4;
constexpr uint32_t kStatusNrMode = 1u << 4;  // SLR_INPUT_STATUS bit 4

// Ignores the 2D-to-3D path, unlike effective_source. While that path is in use the two may name
// different sources, so a setter and its getter should use the same one.
uint8_t main_source() { return Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY); }
uint8_t display_source(uint8_t display)
{
    return uint8_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_UI_SOURCE));
}
// The source the 2D-to-3D path saved while its second capture path is in
// use, else the main source.
uint8_t effective_source()
{
    return scaler_2Dcvt3D_get_vgip2EnableStatus() != 0 ? scaler_2Dcvt3D_get_vgip1SrcIdx() : main_source();
}
// Channel and display of the current input, asked for at each call. They pick the hardware side
// for some items, while the record written is still the main source's.
uint8_t cur_channel() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL)); }
uint8_t cur_display() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)); }
// Reduces the status bit to the 0 or 1 that the spatial noise-reduction drivers take as their last
// argument.
uint8_t main_nr_mode()
{
    return (Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_STATUS) & kStatusNrMode) != 0 ? 1 : 0;
}
// The picture mode's sharpness, read again for every driver call.
uint8_t mode_sharpness() { return fwif_color_get_sharpness(main_source()); }

// Runs the same three driver steps as Scaler_SetSharpness, but with the stored sharpness of the
// main source, and stores nothing.
void reapply_sharpness()
{
    drvif_color_set_peaking(0, mode_sharpness());
    drvif_color_set_sharpness_part2(0, mode_sharpness());
    drvif_color_set_sharpness_part3(0, mode_sharpness());
}

// ---- the numbered picture items

struct PictureItem {
    // The record functions are keyed by source and the driver step by display, so a caller has to
    // translate the display to its source first.
    void (*store)(uint8_t source, uint8_t value);
    uint8_t (*load)(uint8_t source);
    void (*apply)(uint8_t display, uint8_t value);  // null: the item has no driver step
};

// Items 2 and 3 program their DI fields from the third argument, which is
// always 1.
const PictureItem kPictureItem[kPictureItems] = {
    {fwif_color_set_picture_item0, fwif_color_get_picture_item0, nullptr},
    {fwif_color_set_I_DCTI, fwif_color_get_I_DCTI, drvif_color_set_I_DCTI},
    {fwif_color_set_picture_item2, fwif_color_get_picture_item2,
     [](uint8_t d, uint8_t v) { drvif_color_set_picture_item2(d, v, 1); }},
    {fwif_color_set_picture_item3, fwif_color_get_picture_item3,
     [](uint8_t d, uint8_t v) { drvif_color_set_picture_item3(d, v, 1); }},
    {fwif_color_set_picture_item4, fwif_color_get_picture_item4, drvif_color_set_picture_item4},
    {fwif_color_set_RTNR_Y, fwif_color_get_RTNR_Y, fwif_color_rtnr_y_adjust},
    {fwif_color_set_uzu_sharp, fwif_color_get_uzu_sharp, drvif_scaler_set_uzu_sharp},
    {fwif_color_set_picture_item7, fwif_color_get_picture_item7,
     [](uint8_t d, uint8_t v) { drvif_color_set_coring(d, 0, v); }},
    {fwif_color_set_picture_item8, fwif_color_get_picture_item8,
     [](uint8_t d, uint8_t v) { drvif_color_set_coring(d, 1, v); }},
    {fwif_color_set_picture_item9, fwif_color_get_picture_item9, nullptr},
    {fwif_color_set_picture_item10, fwif_color_get_picture_item10, drvif_color_set_picture_item10},
    {fwif_color_set_picture_item11, fwif_color_get_picture_item11,
     [](uint8_t, uint8_t v) { drvif_color_set_picture_item11(v); }},
    {fwif_color_set_picture_item12, fwif_color_get_picture_item12,
     [](uint8_t, uint8_t v) { drvif_color_set_picture_item12(v); }},
    {fwif_color_set_picture_item13, fwif_color_get_picture_item13, drvif_color_set_picture_item13},
    {fwif_color_set_RTNR_C, fwif_color_get_RTNR_C, fwif_color_rtnr_c_adjust},
};

// ---- S-gamma: mode (byte 2), index (38), low (40), high (39)

void apply_sgamma(uint8_t display)
{
    // All four values come from the record, so changing one item programs it together with the
    // stored other three. A setter must therefore store its value before calling this.
    const uint8_t s = main_source();
    drvif_color_set_sgamma(display, fwif_color_get_gamma(s), fwif_color_get_sgamma_index(s),
                           fwif_color_get_sgamma_low(s), fwif_color_get_sgamma_high(s));
}

// ---- colour curves

bool has_curve(uint8_t source) { return fwif_color_get_picture_curve(source, 0) != nullptr; }

int set_curve(void (*a)(uint8_t, uint8_t), void (*b)(uint8_t, uint8_t), void (*c)(uint8_t, uint8_t),
              uint8_t at0, uint8_t at50, uint8_t at100)
{
    // The source is read once so that the three points land in the same record even if the main
    // source changes in between.
    const uint8_t s = main_source();
    a(s, at0);
    b(s, at50);
    c(s, at100);
    // The result only tells whether the source has a curve record, 1 or 0; the three setters have
    // been called in either case.
    return has_curve(s) ? 1 : 0;
}

// Writes through all three pointers without a check, so none of them may be null.
void get_curve(uint8_t (*a)(uint8_t), uint8_t (*b)(uint8_t), uint8_t (*c)(uint8_t), uint8_t* at0, uint8_t* at50,
               uint8_t* at100)
{
    const uint8_t s = main_source();
    *at0 = a(s);
    *at50 = b(s);
    *at100 = c(s);
}

// Contrast or brightness of the effective source: stored, mapped to the main
// display, and its byte sent to the firmware.
void set_picture_level(void (*store)(uint8_t, uint8_t), int command, const char* failure, uint8_t value)
{
    // The store must come first because the update gets only the display number, not the value.
    // The firmware then receives the plain value as passed in, not the mapped one.
    store(effective_source(), value);
    fwif_color_update_brightness_contrast(0);
    Scaler_SetSlotByte(command, value, failure);
}

// A VIP item of a source: the setter stores and then runs its step with the
// value v; the getter reads.
#define PICTURE_VIP_ITEM(Name, source, store, load, step) \
    void Scaler_Set##Name(uint8_t v)                     \
    {                                                    \
        store(source, v);                                \
        step;                                            \
    }                                                    \
    uint8_t Scaler_Get##Name() { return load(source); }

}  // namespace

// Scales 0-100 to a byte range. Larger inputs count as 100 and the fraction is cut off: 50 gives
// 127, and 10 gives 25.
uint8_t Scaler_PercentToGain(uint8_t percent)
{
    constexpr uint8_t kMaxPercent = 100;
    return uint8_t(double(percent < kMaxPercent ? percent : kMaxPercent) * 2.55);
}

// ---------------------------------------------------------------------------
// Numbered picture items

void Scaler_SetPictureInfo(int display, uint32_t item, uint8_t value)
{
    // Checked while display is still an int, so that a large or negative number cannot be narrowed
    // into a valid display.
    if (display != SLR_MAIN_DISPLAY && display != SLR_SUB_DISPLAY) {
        printf("[Scaler_SetPictureInfo] Invalid channel\n");
        return;
    }
    printf("[Scaler_SetPictureInfo] >>> Set\n");
    // item is unsigned, so this one comparison covers every bad index; 14 is the last one
    // accepted.
    if (item >= uint32_t(kPictureItems)) {
        printf("[Scaler_SetPictureInfo] Don't know how to set picture_info!!!\n");
        return;
    }
    const uint8_t d = uint8_t(display);
    const PictureItem& p = kPictureItem[item];
    // Goes to the record of the given display's source, whereas the named setters further down
    // write the main source's.
    p.store(display_source(d), value);
    // Items 0 and 9 end here, with the value stored and nothing programmed.
    if (p.apply != nullptr)
        p.apply(d, value);
}

// Reads the record only, never the hardware. A refused request returns 0, which a caller cannot
// tell from a stored 0 except by the log line.
uint8_t Scaler_GetVipInfo(int display, uint32_t item)
{
    if (display != SLR_MAIN_DISPLAY && display != SLR_SUB_DISPLAY) {
        printf("[Scaler_GetVipInfo] Invalid channel\n");
        return 0;
    }
    if (item >= uint32_t(kPictureItems)) {
        printf("[Scaler_GetVipInfo] Don't know how to get picture_info!!!\n");
        return 0;
    }
    return kPictureItem[item].load(display_source(uint8_t(display)));
}

// Each use defines a Scaler_Set and a Scaler_Get function; an empty last argument means the setter
// only stores. That is the case for items 7, 8, 10, 11 and 12 here, although Scaler_SetPictureInfo
// also runs a driver step for them. Items 2 and 3 have no named functions in this group.
PICTURE_VIP_ITEM(PictureItem0, main_source(), fwif_color_set_picture_item0, fwif_color_get_picture_item0, )
PICTURE_VIP_ITEM(I_DCTI, main_source(), fwif_color_set_I_DCTI, fwif_color_get_I_DCTI, drvif_color_set_I_DCTI(0, v))
PICTURE_VIP_ITEM(PictureItem4, main_source(), fwif_color_set_picture_item4, fwif_color_get_picture_item4,
                 drvif_color_set_picture_item4(cur_channel(), v))
PICTURE_VIP_ITEM(RTNR_Y, main_source(), fwif_color_set_RTNR_Y, fwif_color_get_RTNR_Y,
                 fwif_color_rtnr_y_adjust(cur_display(), v))
PICTURE_VIP_ITEM(UzuSharp, main_source(), fwif_color_set_uzu_sharp, fwif_color_get_uzu_sharp,
                 drvif_scaler_set_uzu_sharp(0, v))
PICTURE_VIP_ITEM(PictureItem7, main_source(), fwif_color_set_picture_item7, fwif_color_get_picture_item7, )
PICTURE_VIP_ITEM(PictureItem8, main_source(), fwif_color_set_picture_item8, fwif_color_get_picture_item8, )
PICTURE_VIP_ITEM(PictureItem9, main_source(), fwif_color_set_picture_item9, fwif_color_get_picture_item9, )
PICTURE_VIP_ITEM(PictureItem10, main_source(), fwif_color_set_picture_item10, fwif_color_get_picture_item10, )
PICTURE_VIP_ITEM(PictureItem11, main_source(), fwif_color_set_picture_item11, fwif_color_get_picture_item11, )
PICTURE_VIP_ITEM(PictureItem12, main_source(), fwif_color_set_picture_item12, fwif_color_get_picture_item12, )
PICTURE_VIP_ITEM(RTNR_C, main_source(), fwif_color_set_RTNR_C, fwif_color_get_RTNR_C,
                 fwif_color_rtnr_c_adjust(cur_channel(), v))

// Item 13 is programmed before it is stored.
void Scaler_SetPictureItem13(uint8_t value)
{
    // The driver gets the value directly, so this step does not depend on the record being up to
    // date.
    drvif_color_set_picture_item13(0, value);
    fwif_color_set_picture_item13(main_source(), value);
}
uint8_t Scaler_GetPictureItem13() { return fwif_color_get_picture_item13(main_source()); }

// ---------------------------------------------------------------------------
// Picture mode items

void Scaler_SetContrast(uint8_t value)
{
    // The text is passed on as the format for the failure log, so it needs exactly the one %d for
    // the command's result.
    set_picture_level(fwif_color_set_contrast, SCALERIOC_SET_CONTRAST, "ret=%d, ioctl Scaler_SetContrast failed!!!\n",
                      value);
}

void Scaler_SetBrightness(uint8_t value)
{
    set_picture_level(fwif_color_set_brightness, SCALERIOC_SET_BRIGHTNESS,
                      "ret=%d, ioctl Scaler_SetBrightness failed!!!\n", value);
}

// These getters use the same source choice as their setters, so each reads the record its setter
// wrote even while the 2D-to-3D path is in use.
uint8_t Scaler_GetContrast() { return fwif_color_get_contrast(effective_source()); }
uint8_t Scaler_GetBrightness() { return fwif_color_get_brightness(effective_source()); }
uint8_t Scaler_GetSaturation() { return fwif_color_get_saturation(effective_source()); }
uint8_t Scaler_GetSharpness() { return fwif_color_get_sharpness(effective_source()); }
// Goes through the effective-hue getter, while Scaler_SetHue stores with the plain setter, so do
// not count on getting back the exact byte that was set.
uint8_t Scaler_GetHue() { return fwif_color_get_hue_effective(effective_source()); }

void Scaler_SetSaturation(uint8_t value)
{
    // Stored first, since the update call below carries no value and works for the main display.
    fwif_color_set_saturation(effective_source(), value);
    fwif_color_update_saturation_hue(0);
}

void Scaler_SetHue(uint8_t value)
{
    // Hue and saturation share one update, so setting either one runs the step for both.
    fwif_color_set_hue(effective_source(), value);
    fwif_color_update_saturation_hue(0);
}

void Scaler_SetSharpness(uint8_t value)
{
    // The drivers take the new value directly, for display 0. Scaler_RunEdgeAnalysis relies on
    // this function to run them again with an unchanged value.
    fwif_color_set_sharpness(effective_source(), value);
    drvif_color_set_peaking(0, value);
    drvif_color_set_sharpness_part2(0, value);
    drvif_color_set_sharpness_part3(0, value);
}

// No update follows here: contrast, brightness, saturation and sharpness are not applied again by
// this call.
void Scaler_SetPictureMode(uint8_t mode) { fwif_color_set_picture_mode(effective_source(), mode); }

// Takes no display; Scaler_ApplyPictureItems calls it with the mode it has just read from the
// record.
void Scaler_SetColorTemp(uint8_t value) { fwif_color_set_color_temp(effective_source(), value); }

uint8_t Scaler_GetDefaultDNRLevel(uint8_t display)
{
    // The same choice as in Scaler_SetDNR, but for the given display, where effective_source would
    // fall back to the main source.
    const uint8_t source =
        scaler_2Dcvt3D_get_vgip2EnableStatus() != 0 ? scaler_2Dcvt3D_get_vgip1SrcIdx() : display_source(display);
    return fwif_color_get_DNR_level(source);
}

// ---------------------------------------------------------------------------
// Colour curves

int Scaler_SetBrightnessCurve(uint8_t at0, uint8_t at50, uint8_t at100)
{
    // Sets the points only. No brightness and contrast update is called here, so a caller that
    // wants the new curve applied has to trigger one.
    return set_curve(fwif_color_set_curve_bri_0, fwif_color_set_curve_bri_50, fwif_color_set_curve_bri_100, at0,
                     at50, at100);
}
int Scaler_SetContrastCurve(uint8_t at0, uint8_t at50, uint8_t at100)
{
    // Same order of points as for brightness: the values for 0, 50 and 100 on the item's scale.
    return set_curve(fwif_color_set_curve_con_0, fwif_color_set_curve_con_50, fwif_color_set_curve_con_100, at0,
                     at50, at100);
}
int Scaler_SetSaturationCurve(uint8_t at0, uint8_t at50, uint8_t at100)
{
    // The saturation points belong with Scaler_SetSaturation, whose update for saturation and hue
    // is likewise not called here.
    return set_curve(fwif_color_set_curve_sat_0, fwif_color_set_curve_sat_50, fwif_color_set_curve_sat_100, at0,
                     at50, at100);
}
void Scaler_GetBrightnessCurve(uint8_t* at0, uint8_t* at50, uint8_t* at100)
{
    // The getters are handed over in the order of the output pointers; swapping two of them would
    // compile without a warning, as their types are equal.
    get_curve(fwif_color_get_curve_bri_0, fwif_color_get_curve_bri_50, fwif_color_get_curve_bri_100, at0, at50,
              at100);
}
void Scaler_GetContrastCurve(uint8_t* at0, uint8_t* at50, uint8_t* at100)
{
    get_curve(fwif_color_get_curve_con_0, fwif_color_get_curve_con_50, fwif_color_get_curve_con_100, at0, at50,
              at100);
}
void Scaler_GetSaturationCurve(uint8_t* at0, uint8_t* at50, uint8_t* at100)
{
    // Reads the main source, not the effective one that Scaler_GetSaturation uses.
    get_curve(fwif_color_get_curve_sat_0, fwif_color_get_curve_sat_50, fwif_color_get_curve_sat_100, at0, at50,
              at100);
}

// ---------------------------------------------------------------------------
// Further VIP items

PICTURE_VIP_ITEM(InputPeaking, main_source(), fwif_color_set_ch2_peaking, fwif_color_get_ch2_peaking,
                 drvif_color_set_ch2_input_peaking(0, v))
PICTURE_VIP_ITEM(VipByte03, main_source(), fwif_color_set_vip_item3, fwif_color_get_vip_item3,
                 drvif_color_set_vip_item0(0, v);
                 drvif_color_set_peaking(0, mode_sharpness()))
PICTURE_VIP_ITEM(VipByte04, main_source(), fwif_color_set_D_DCTI, fwif_color_get_D_DCTI, drvif_color_set_D_DCTI(0, v))
PICTURE_VIP_ITEM(DI_mode_a, main_source(), fwif_color_set_DI_mode_a, fwif_color_get_DI_mode_a,
                 drvif_color_set_DI_mode_a(0, fwif_color_get_DI_mode_a(main_source())))
PICTURE_VIP_ITEM(DI_mode_b, main_source(), fwif_color_set_DI_mode_b, fwif_color_get_DI_mode_b,
                 drvif_color_set_DI_mode_b(0, fwif_color_get_DI_mode_b(main_source())))
PICTURE_VIP_ITEM(DNR_spatial_y, main_source(), fwif_color_set_DNR_spatial_y, fwif_color_get_DNR_spatial_y,
                 drvif_color_noisereduction_spatialy(0, v, main_nr_mode()))
PICTURE_VIP_ITEM(DNR_spatial_c, main_source(), fwif_color_set_DNR_spatial_c, fwif_color_get_DNR_spatial_c,
                 drvif_color_noisereduction_spatialc(0, v, main_nr_mode()))
PICTURE_VIP_ITEM(DNR_temporal, main_source(), fwif_color_set_DNR_temporal, fwif_color_get_DNR_temporal,
                 drvif_color_noisereduction_temporal(0, v))
PICTURE_VIP_ITEM(VipByte09, main_source(), fwif_color_set_vip_item9, fwif_color_get_vip_item9, )
PICTURE_VIP_ITEM(VipByte11, main_source(), fwif_color_set_DI_preset, fwif_color_get_DI_preset,
                 drvif_color_set_DI_preset(v))
PICTURE_VIP_ITEM(VipByte12, main_source(), fwif_color_set_vip_item12, fwif_color_get_vip_item12, )
PICTURE_VIP_ITEM(VipByte13, main_source(), fwif_color_set_intra_range, fwif_color_get_intra_range,
                 drvif_color_set_DI_level(v))
PICTURE_VIP_ITEM(UzuHCoef, main_source(), fwif_color_set_scaler_fir_h, fwif_color_get_scaler_fir_h,
                 drvif_scaler_set_uzu_h_coef(0, v))
PICTURE_VIP_ITEM(UzuVCoef, main_source(), fwif_color_set_scaler_fir_v, fwif_color_get_scaler_fir_v,
                 drvif_scaler_set_uzu_v_coef(0, v))
PICTURE_VIP_ITEM(VipByte16, main_source(), fwif_color_set_uzu_peaking, fwif_color_get_uzu_peaking,
                 drvif_scaler_set_uzu_peaking(0, v))
PICTURE_VIP_ITEM(VipByte18, main_source(), fwif_color_set_uzu_coef_onoff, fwif_color_get_uzu_coef_onoff,
                 fwif_color_set_uzu_coef(v != 0 ? 1 : 0))
PICTURE_VIP_ITEM(Sharpness1D2D_EGSM, main_source(), fwif_color_set_EGSM, fwif_color_get_EGSM,
                 drvif_color_set_1D2D_EGSM(0, v);
                 printf("Scaler_SetSharpness1D2D_EGSM=%d", v))
PICTURE_VIP_ITEM(VipByte44, main_source(), fwif_color_set_vip_item44, fwif_color_get_vip_item44,
                 drvif_color_refresh_sharpness_part3(0, v))
PICTURE_VIP_ITEM(VipByte45, main_source(), fwif_color_set_egsm_level, fwif_color_get_egsm_level, )
PICTURE_VIP_ITEM(VipByte47, display_source(SLR_MAIN_DISPLAY), fwif_color_set_vip_item47, fwif_color_get_vip_item47,
                 drvif_color_spatialnr_set_nibble6(v))
PICTURE_VIP_ITEM(BTR, main_source(), fwif_color_set_BTR, fwif_color_get_BTR, )
PICTURE_VIP_ITEM(BTRMode, main_source(), fwif_color_set_BTR_mode, fwif_color_get_BTR_mode, )
PICTURE_VIP_ITEM(VipByte51, main_source(), fwif_color_set_vip_item51, fwif_color_get_vip_item51, )
PICTURE_VIP_ITEM(PeakingTable, main_source(), fwif_color_set_peaking_row, fwif_color_get_peaking_row,
                 reapply_sharpness())
// Bytes 53-57: the store applies the byte itself while the record exists.
PICTURE_VIP_ITEM(VipByte53, main_source(), fwif_color_set_peaking_noise_threshold,
                 fwif_color_get_peaking_noise_threshold, )
PICTURE_VIP_ITEM(VipByte54, main_source(), fwif_color_set_rtnr_level_ctrl, fwif_color_get_rtnr_level_ctrl, )
PICTURE_VIP_ITEM(VipByte55, main_source(), fwif_color_set_peaking_noise_mode, fwif_color_get_peaking_noise_mode, )
PICTURE_VIP_ITEM(VipByte56, main_source(), fwif_color_set_peaking_noise_gain, fwif_color_get_peaking_noise_gain, )
PICTURE_VIP_ITEM(VipByte57, main_source(), fwif_color_set_dnoise_mode, fwif_color_get_dnoise_mode, )
PICTURE_VIP_ITEM(VipByte58, main_source(), fwif_color_set_dnoise_row, fwif_color_get_dnoise_row,
                 drvif_color_set_peaking(0, mode_sharpness()))
PICTURE_VIP_ITEM(VipByte60, main_source(), fwif_color_set_vip_item60, fwif_color_get_vip_item60,
                 drvif_color_di_set_ctrl_type(v))
PICTURE_VIP_ITEM(ICMTable, main_source(), fwif_color_set_icm_table, fwif_color_get_icm_table,
                 drvif_color_load_ICM_table(0, v))
PICTURE_VIP_ITEM(VipByte62, main_source(), fwif_color_set_cds_row, fwif_color_get_cds_row,
                 drvif_color_set_cds(v, fwif_color_get_sharpness(display_source(SLR_MAIN_DISPLAY))))
PICTURE_VIP_ITEM(UnsharpMask, main_source(), fwif_color_set_unsharp_mask, fwif_color_get_unsharp_mask,
                 drvif_color_set_unsharp_mask(v))
PICTURE_VIP_ITEM(VipByte67, main_source(), fwif_color_set_sharpness_mode, fwif_color_get_sharpness_mode,
                 drvif_color_set_sharpness_mode(0, v))
PICTURE_VIP_ITEM(VipByte68, main_source(), fwif_color_set_sharpness_threshold, fwif_color_get_sharpness_threshold,
                 drvif_color_set_sharpness_threshold(0, v))
PICTURE_VIP_ITEM(NewRTNR_mixWeight, main_source(), fwif_color_set_New_RTNR_mixcal_weight,
                 fwif_color_get_New_RTNR_mixcal_weight, drvif_color_newrtnr_set_mixweight(v))

void Scaler_SetDNR_spatial(uint8_t value)
{
    // Luma and chroma get the same strength in their separate records, so Scaler_GetDNR_spatial_y
    // and Scaler_GetDNR_spatial_c both follow this call; one combined driver call then programs
    // them.
    fwif_color_set_DNR_spatial_y(main_source(), value);
    fwif_color_set_DNR_spatial_c(main_source(), value);
    drvif_color_noisereduction_spatial(0, value, main_nr_mode());
}

void Scaler_SetDCCMode(uint8_t mode) { fwif_color_set_DCC_mode(main_source(), mode); }
// A second name for the same operation, with no state of its own.
void Scaler_SetDCCMode2(uint8_t mode) { Scaler_SetDCCMode(mode); }

void Scaler_SetDccLevel(uint8_t level, uint8_t sceneChange)
{
    // sceneChange is passed along with the level, and Scaler_GetDccLevel has no way to return it.
    fwif_color_set_dcc_level(main_source(), level, sceneChange);
}
uint8_t Scaler_GetDccLevel() { return fwif_color_get_dcc_level(main_source()); }
uint8_t Scaler_GetDccLevelMax4()
{
    // Limits the answer, not the record: a stored 7 is reported as 4 here and still as 7 by
    // Scaler_GetDccLevel.
    const uint8_t level = Scaler_GetDccLevel();
    return level > kDccLevelMax ? kDccLevelMax : level;
}

void Scaler_SetSGammaMode(uint8_t value)
{
    // The mode has to be in the record before apply_sgamma reads it back. The line wait sits
    // directly before the programming, so the new S-gamma is written after it.
    fwif_color_set_gamma(main_source(), value);
    drv_scaler_wait_dline();
    apply_sgamma(0);
}
uint8_t Scaler_GetSGammaMode() { return fwif_color_get_gamma(main_source()); }

void Scaler_SetSGammaIndex(uint8_t value)
{
    // Follows the same steps as the mode setter: store, wait, then program all four values.
    fwif_color_set_sgamma_index(main_source(), value);
    drv_scaler_wait_dline();
    apply_sgamma(0);
}
uint8_t Scaler_GetSGammaIndex() { return fwif_color_get_sgamma_index(main_source()); }

void Scaler_SetSGammaLow(uint8_t value)
{
    // Kept for the store and for the values in the log line; apply_sgamma looks the main source up
    // again by itself.
    const uint8_t s = main_source();
    fwif_color_set_sgamma_low(s, value);
    drv_scaler_wait_dline();
    // The log shows mode, index, low and high in that order, with the new low value taken from the
    // argument.
    printf("5.SetSlow==%d==%d==%d==%d=================\n", fwif_color_get_gamma(s), fwif_color_get_sgamma_index(s),
           value, fwif_color_get_sgamma_high(s));
    apply_sgamma(0);
}
uint8_t Scaler_GetSGammaLow() { return fwif_color_get_sgamma_low(main_source()); }

// No line wait: the VIP handler calls it while a display is switched on.
void Scaler_SetSGammaHigh(uint8_t value)
{
    const uint8_t s = main_source();
    fwif_color_set_sgamma_high(s, value);
    printf("1.SetShigh==%d==%d==%d==%d=================\n", fwif_color_get_gamma(s), fwif_color_get_sgamma_index(s),
           fwif_color_get_sgamma_low(s), value);
    // The values still come from the main source, but they are programmed for the current channel.
    // On a channel other than these two the high value is only stored, and takes effect with a
    // later S-gamma setter.
    const uint8_t channel = cur_channel();
    if (channel == SLR_CH1 || channel == SLR_CH2)
        apply_sgamma(channel);
}
uint8_t Scaler_GetSGammaHigh() { return fwif_color_get_sgamma_high(main_source()); }

void Scaler_SetDIBTR(uint8_t value, uint8_t smallWidth)
{
    // The driver is called before the store. smallWidth goes to the driver only, so it cannot be
    // read back and must be given anew with each call.
    drvif_color_set_DI_BTR(value, smallWidth);
    fwif_color_set_BTR(main_source(), value);
}
void Scaler_SetDIBTRMode(uint8_t value, uint8_t smallWidth)
{
    // The same driver call as in Scaler_SetDIBTR with another record byte behind it. When both are
    // used, the driver last saw the value of whichever ran later.
    drvif_color_set_DI_BTR(value, smallWidth);
    fwif_color_set_BTR_mode(main_source(), value);
}
// Reads the byte that both Scaler_SetDIBTR and the plain Scaler_SetBTR write; the latter does not
// call the driver.
uint8_t Scaler_GetDIBTR() { return Scaler_GetBTR(); }
uint8_t Scaler_GetDIBTRMode() { return Scaler_GetBTRMode(); }

void Scaler_SetPelorinNewIntra(uint8_t value)
{
    printf("Scaler_SetPelorinNewIntra=%d\n", value);
    // The switch is kept per source, while the enable below takes only the value.
    drvif_color_set_intra_all_pelorin_new_switch(main_source(), value);
    drvif_color_intra_all_new_enable(value);
}
uint8_t Scaler_GetPelorinNewIntra() { return drvif_color_get_intra_all_pelorin_new_switch(main_source()); }

void Scaler_SetSourceAutoMA(uint8_t flag)
{
    // The record is written first and the command's result is not used, so the flag stays stored
    // even when the firmware did not take it.
    fwif_color_set_vip_item59(main_source(), flag);
    Scaler_SetSlotByte(SCALERIOC_SET_SRC_AUTOMA_FLAG, flag, "ret=%d, set Enter_AutoMA flag to driver fail !!!\n");
}

uint8_t Scaler_GetSourceAutoMA()
{
    // The guard lives until the function returns, so the channel lock covers the command as well
    // as the read of the record.
    ScalerChannelGuard channel(Scaler_ChannelLock());
    const int ret = SendScalerCmdByRPC(SCALERIOC_GET_SRC_AUTOMA_FLAG, 0, 0);
    if (ret != 0) {
        printf("ret=%d, get Enter_AutoMA flag from driver fail !!!\n", ret);
        // A failed command gives 0 even when the record holds another flag, so 0 can also mean
        // that the firmware did not answer.
        return 0;
    }
    // The firmware's copy is not used: the record's byte is the answer.
    return fwif_color_get_vip_item59(main_source());
}

void Scaler_SetICMGlobalAdjust(uint8_t type)
{
    // The adjustment is made for the ICM table number in the record, the one Scaler_SetICMTable
    // stores. type is not stored, so it has to be passed again after a change of table.
    drvif_color_set_ICM_item0_adjust(fwif_color_get_icm_table(main_source()), type);
}

void Scaler_SetMpegNR_H(uint8_t value)
{
    // Stored for the main source but programmed for the current channel, so the two can concern
    // different pictures while the current channel is not the main one.
    fwif_color_set_MpegNR_H(main_source(), value);
    drvif_color_mpegnr_set_h(cur_channel(), value);
}
// Finds the source through the display's input information, while the setter uses the display's
// source index.
uint8_t Scaler_GetMpegNR_H() { return fwif_color_get_MpegNR_H(display_source(SLR_MAIN_DISPLAY)); }

void Scaler_SetMpegNR_V(uint8_t value)
{
    fwif_color_set_MpegNR_V(main_source(), value);
    // The vertical value has its own record byte and driver call, so setting it leaves the
    // horizontal one alone.
    drvif_color_mpegnr_set_v(cur_channel(), value);
}
uint8_t Scaler_GetMpegNR_V() { return fwif_color_get_MpegNR_V(display_source(SLR_MAIN_DISPLAY)); }

void Scaler_SetDNRTable(uint8_t value)
{
    printf("Scaler_SetDNRTable=%d\n", value);
    // Only the selection is stored; no noise-reduction strength is programmed again here.
    fwif_color_set_DNR_table_select(main_source(), value);
}
uint8_t Scaler_GetDNRTable()
{
    // Read once into a variable so that the logged value and the returned value are the same.
    const uint8_t value = fwif_color_get_DNR_table_select(main_source());
    printf("Scaler_GetDNRTable=%d\n", value);
    return value;
}

void Scaler_SetNew_RTNR_style(uint8_t style)
{
    // One style goes through two setters for the same source, and Scaler_GetNew_RTNR_style reads
    // back through the counterpart of this first one.
    fwif_color_set_New_RTNR_style(main_source(), style);
    fwif_color_set_RTNR_style_adjust(main_source(), style);
}
uint8_t Scaler_GetNew_RTNR_style() { return fwif_color_get_New_RTNR_style(main_source()); }

void Scaler_SetEnterAutoMA(uint8_t flag)
{
    // Nothing is stored in the record, unlike in Scaler_SetSourceAutoMA; the flag exists only on
    // the driver's side.
    const int ret = Scaler_SendSlotByte(SCALERIOC_SET_AUTOMA_FLAG, flag);
    if (ret != 0) {
        printf("ret=%d, set Enter_AutoMA flag to driver fail !!!\n", ret);
        // Leaves before the DI preset is touched, so a refused command does not change the preset.
        return;
    }
    // Switching the flag off puts the default DI preset back; any other flag leaves the preset as
    // it is.
    if (flag == 0)
        drvif_color_set_DI_preset_default();
}

// ---------------------------------------------------------------------------
// Analysis runs

void Scaler_RunEdgeAnalysis()
{
    drvif_color_edge_analy_flow();
    // Loaded again after the analysis, from the stored table number, so that the main source's ICM
    // table is the one in place at the end.
    drvif_color_load_ICM_table(0, fwif_color_get_icm_table(main_source()));
    // Writes the stored sharpness back unchanged; the purpose is the three driver steps that
    // Scaler_SetSharpness runs.
    Scaler_SetSharpness(Scaler_GetSharpness());
}

void Scaler_RunColorFieldAnalysis()
{
    drvif_color_field_analy_flow();
    // Only the ICM table is put back after this run; the sharpness steps belong to the edge
    // analysis alone.
    drvif_color_load_ICM_table(0, fwif_color_get_icm_table(main_source()));
}

void Scaler_RunColorSceneAnalysis()
{
    // The analysis has to finish before the reload below, which would otherwise come too early to
    // have the last word.
    drvif_color_scene_analy_flow();
    drvif_color_load_ICM_table(0, fwif_color_get_icm_table(main_source()));
}

void Scaler_RunColorAnalysis()
{
    drvif_color_color_analy_flow();
    // Uses the table number as stored at this moment, so a number changed during the analysis is
    // the one that gets loaded.
    drvif_color_load_ICM_table(0, fwif_color_get_icm_table(main_source()));
}
