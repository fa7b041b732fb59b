// Brightness, contrast, saturation and hue through the per-input curves, the
// colour temperature and the picture mode.
#include "scaler/pq/scaler_pq.h"

#include <algorithm>
#include <cstdio>

#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_conv.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_sharpness.h"
#include "scaler/pq/scaler_color_nr.h"

namespace {

// Turns the stored 0-100 picture values of an input source into driver values and programs them.
// The two update functions pick the source whose records apply, fetch its curve and stop without a
// write when there is none. Display 0 gets its saturation, hue and ICM offset through
// fwif_color_set_main_saturation_hue, which also takes a saturation directly. Setting the picture
// mode tells the firmware first, then runs both updates for display 0 and reapplies the sharpness.
// Colour temperature is separate and reads its own record.
constexpr uint8_t kUserMax = 100, kUserMiddle = 50;
constexpr uint16_t kMode576i = 89;
constexpr uint8_t kFromVideoDecoder = 2;
constexpr double kHueStep = 2.1;
constexpr double kIcmOffsetStep = 40.95, kIcmOffsetZero = 2048.0;

// The records' source index: the main path's while the 2D-to-3D conversion
// runs on the second capture path, else the display's own.
uint8_t record_source(int display)
{
    // While the conversion runs, the display argument has no effect: both displays resolve to the
    // first capture path's source.
    if (scaler_2Dcvt3D_get_vgip2EnableStatus() != 0)
        return scaler_2Dcvt3D_get_vgip1SrcIdx();
    return uint8_t(Scaler_DispGetInputInfoByDisp(uint8_t(display), SLR_INPUT_UI_SOURCE));
}

uint8_t own_source(int display)
{
    return uint8_t(Scaler_DispGetInputInfoByDisp(uint8_t(display), SLR_INPUT_UI_SOURCE));
}

}  // namespace

uint8_t fwif_color_map_curve(uint8_t user, const uint8_t points[3])
{
    const int u = std::min(user, kUserMax);
    // User 50 belongs to the upper half with t = 0, so it gives points[1] exactly. With points 0,
    // 128, 255, user 75 gives 128 + 127 * 25 / 50 = 191, the fraction dropped. The differences are
    // int, so a falling curve works too.
    const int lo = u < kUserMiddle ? points[0] : points[1];
    const int hi = u < kUserMiddle ? points[1] : points[2];
    const int t = u < kUserMiddle ? u : u - kUserMiddle;
    return uint8_t(std::clamp(lo + (hi - lo) * t / kUserMiddle, 0, 255));
}

void fwif_color_update_brightness_contrast(int display)
{
    const uint8_t source = record_source(display);
    const PictureCurveData* curve = fwif_color_get_picture_curve(source, 0);
    if (curve == nullptr)
        return;
    const uint8_t contrast = fwif_color_map_curve(fwif_color_get_contrast(source), curve->contrast);
    const uint8_t brightness = fwif_color_map_curve(fwif_color_get_brightness(source), curve->brightness);
    printf("\n===>(Driver) Bri : %d, Con : %d\n", brightness, contrast);
    Color_SetYContrastBrightness(uint8_t(display), contrast, brightness);
}

void fwif_color_update_saturation_hue(int display)
{
    const uint8_t source = record_source(display);
    const PictureCurveData* curve = fwif_color_get_picture_curve(source, 0);
    if (curve == nullptr)
        return;
    // Other displays take saturation and hue unmapped from their own source, with a zero ICM
    // offset. The curve checked above still has to exist, though its points are not used here.
    if (display != 0) {
        const uint8_t own = own_source(display);
        const uint8_t hue = fwif_color_get_hue_effective(own);
        Color_SetUV_Sat(uint8_t(display), fwif_color_get_saturation(own));
        drvif_color_set_ICM_global_adjust(uint8_t(display), hue, 0, 0);
        return;
    }
    fwif_color_set_main_saturation_hue(fwif_color_get_saturation(source));
}

void fwif_color_set_main_saturation_hue(uint8_t user)
{
    const uint8_t source = record_source(0);
    const PictureCurveData* curve = fwif_color_get_picture_curve(source, 0);
    if (curve == nullptr)
        return;
    const uint8_t hue = std::min(fwif_color_get_hue_effective(source), kUserMax);
    // Hue 50 gives 0, 30 gives 42 and 60 gives -21; the cast to uint16_t below keeps the negative
    // bit pattern. The cap at 100 matters: hue 200 would make -150, which wraps to 106 in int8_t
    // and flips the sign.
    const int16_t hueParameter = int16_t(int8_t(kUserMiddle - hue) * kHueStep);
    const uint8_t saturation = fwif_color_map_curve(user, curve->saturation);
    const uint8_t offsetByte = std::min(fwif_color_get_icm_offset(own_source(0)), kUserMax);
    // Maps 0 to -2048, 50 to 0 (-0.5 truncated) and 100 to 2047. The byte comes from display 0's
    // own source, even while 2D-to-3D conversion redirects the other values.
    const int16_t icmOffset = int16_t(offsetByte * kIcmOffsetStep - kIcmOffsetZero);
    Color_SetUV_Sat(0, saturation);
    drvif_color_set_ICM_global_adjust(0, uint16_t(hueParameter), 0, uint16_t(icmOffset));
}

uint8_t fwif_color_get_hue_effective(uint8_t source)
{
    const PicModeData* mode = fwif_color_get_cur_picture_mode_data(source);
    if (mode == nullptr)
        return kUserMiddle;
    if (Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR) == kMode576i &&
        (Scaler_DispGetInputSrcFrom(0) == kFromVideoDecoder || Scaler_DispGetInputSrcFrom(1) == kFromVideoDecoder))
        return kUserMiddle;
    return mode->hue;
}

void fwif_color_set_color_temp(uint8_t source, uint8_t)
{
    // S-gamma follows display 0's own source, not the argument, and is programmed even when the
    // argument's source has no colour temperature.
    const uint8_t main = own_source(0);
    drvif_color_set_sgamma(0, fwif_color_get_gamma(main), fwif_color_get_sgamma_index(main),
                           fwif_color_get_sgamma_low(main), fwif_color_get_sgamma_high(main));
    const ColorTempData* t = fwif_color_get_color_temp_data(source, 0);
    if (t == nullptr)
        return;
    drv_scaler_wait_dline();
    drvif_color_set_rgb_gain(0, t->rGain, t->gGain, t->bGain, uint8_t(Scaler_PipGetInfo(3)), 0);
    drvif_color_set_rgb_offset(0, t->rOffset, t->gOffset, t->bOffset);
}

void fwif_color_set_picture_mode(uint8_t source, uint8_t mode)
{
    // A failed send returns before any picture register is touched, so the picture stays as it
    // was.
    const int ret = fwif_color_send_slot(SCALERIOC_SET_PICTURE_MODE, &mode, sizeof mode);
    if (ret < 0) {
        printf("ret=%d, set picture mode to driver fail !!!\n", ret);
        return;
    }
    if (fwif_color_get_picture_mode_data(source, mode) == nullptr)
        return;
    fwif_color_update_brightness_contrast(0);
    fwif_color_update_saturation_hue(0);
    const uint8_t sharpness = fwif_color_get_sharpness(source);
    drvif_color_set_peaking(0, sharpness);
    drvif_color_set_sharpness_part2(0, sharpness);
    drvif_color_set_sharpness_part3(0, sharpness);
}
