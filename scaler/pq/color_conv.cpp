// Colour conversion: input side to BT.601 YCbCr, display side YUV to RGB
// (with saturation, contrast and brightness), RGB gain and offset, 4:2:2.
#include "scaler/pq/color_conv.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "inputs/hdmi.h"
#include "platform/reg_field.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_picture_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/pq/color_gamma.h"
#include "scaler/pq/scaler_color.h"

// choose_record indexes this table with the COLOR_CONV_ constants, so the row order must follow
// them. Rows 3 and 4, and likewise rows 5 and 6, share a matrix and differ in the luma gain (256
// or 297) and in one control flag. The values must fit the register fields below; the gain, for
// example, has 9 bits.
const ColorConvRecord kColorConvRecords[COLOR_CONV_RECORDS] = {
    {306, 601, 117, 981, 854, 128, 128, 1941, 982, 0, 0, 256, 1, 0, 1, 0, 0, 1},
    {305, 604, 116, 981, 855, 128, 128, 1941, 983, 0, 0, 256, 1, 0, 1, 0, 0, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 1, 0, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 297, 0, 1, 1, 0, 1, 1},
    {1024, 102, 196, 0, 507, 484, 0, 2030, 503, 0, 0, 256, 0, 0, 1, 0, 0, 1},
    {1024, 102, 196, 0, 507, 484, 0, 2030, 503, 0, 0, 297, 0, 1, 1, 0, 0, 1},
};

const YuvToRgbRecord kYuvToRgbRecord = {256, 358, 88, 182, 453, 0, 0, 0, 0, 1};

namespace {

// Input-side conversion registers of one capture channel.
struct RgbToYuvRegs {
    UINT32 control, coef0, coef1, coef2, coef3;
};
// The two control registers are neighbours and the coefficient registers follow channel by
// channel, so a sub address can't be had by adding one fixed step to the main one.
constexpr RgbToYuvRegs kRgbToYuv[2] = {
    {0xb8023000, 0xb8023008, 0xb802300c, 0xb8023010, 0xb8023014},
    {0xb8023004, 0xb8023018, 0xb802301c, 0xb8023020, 0xb8023024},
};
constexpr BitField<> kConvMode = field_bits(1, 0);
constexpr uint32_t kConvSub = 1u << 2;
constexpr uint32_t kConvLoading = 1u << 9;
constexpr uint8_t kConvControlBit0 = 4;  // c4..c9 at bits 4..9

constexpr BitField<> kM00 = field_bits(10, 0), kM01 = field_bits(20, 11), kM02 = field_bits(31, 21);
constexpr BitField<> kM10 = field_bits(9, 0), kM11 = field_bits(19, 10), kM12 = field_bits(28, 20);
// The field widths differ within a row: m21 has 11 bits because table values such as 1941 and 2030
// would not fit in 10.
constexpr BitField<> kM20 = field_bits(9, 0), kM21 = field_bits(20, 10), kM22 = field_bits(30, 21);
constexpr BitField<> kOffA = field_bits(10, 0), kOffB = field_bits(21, 11), kGain = field_bits(30, 22);

// Display-side YUV-to-RGB registers of one display.
struct YuvToRgbRegs {
    UINT32 flags, k1, k2, offsetRG, offsetB;
};
constexpr UINT32 kYuvToRgbControl = 0xb802a700;
constexpr YuvToRgbRegs kYuvToRgb[2] = {
    {0xb802a714, 0xb802a718, 0xb802a71c, 0xb802a720, 0xb802a724},
    {0xb802a728, 0xb802a72c, 0xb802a730, 0xb802a734, 0xb802a738},
};
constexpr uint32_t kMainEnable = 1u << 0;
constexpr uint32_t kSubEnable = 1u << 1;
// Software sets this bit after writing coefficients and polls until it reads 0 again, see
// apply_double_buffer.
constexpr uint32_t kApply = 1u << 2;
constexpr uint32_t kLoaded = 1u << 3;
constexpr uint32_t kMainSelect = 1u << 4;
constexpr uint32_t kSubSelect = 1u << 5;
constexpr uint32_t kContrastBit = 1u << 6;
// Bounds the poll by register reads, not by time, so a bit that stays set can't hang the caller.
constexpr uint32_t kApplyReads = 300;

constexpr BitField<> kF0 = field_bit(0), kF1 = field_bit(1);
// K13 and K11 share one register, so a saturation change has to preserve K11 and a contrast change
// K13.
constexpr BitField<> kK13 = field_bits(8, 0), kK11 = field_bits(18, 9);
constexpr BitField<> kK22 = field_bits(7, 0), kK23 = field_bits(15, 8), kK32 = field_bits(25, 16);
constexpr BitField<> kOffR = field_bits(12, 0), kOffG = field_bits(25, 13), kOffBlue = field_bits(12, 0);

// RGB gain and offset block.
constexpr UINT32 kGainControl = 0xb802a800;
constexpr UINT32 kGainMain = 0xb802a804;
constexpr UINT32 kOffsetMain = 0xb802a808;
constexpr UINT32 kGainMp0c = 0xb802a80c, kGainMp18 = 0xb802a818, kGainMp1c = 0xb802a81c;
constexpr UINT32 kGainSubControl = 0xb802a820;
constexpr UINT32 kGainSub = 0xb802a824;
constexpr UINT32 kOffsetSub = 0xb802a828;
constexpr UINT32 kGainMp2c = 0xb802a82c, kGainMp38 = 0xb802a838, kGainMp3c = 0xb802a83c;
constexpr UINT32 kGainSub2 = 0xb802a840;
constexpr uint32_t kOffsetEnable = 1u << 0;
constexpr uint32_t kGainEnable = 1u << 1;
constexpr uint32_t kLevelSet = 1u << 3;
constexpr BitField<> kCtrlLevel = field_bits(31, 27);
constexpr BitField<> kGainBytes = field_bits(23, 0);
constexpr BitField<> kOffR10 = field_bits(29, 20), kOffG10 = field_bits(19, 10), kOffB10 = field_bits(9, 0);
constexpr uint32_t kNeutralGain = 0x808080;
// The level field is 5 bits wide and could hold 31; drvif_color_set_rgb_ctrl_level stops at 16.
constexpr uint8_t kMaxCtrlLevel = 16;

constexpr UINT32 kInput422[2] = {0xb8023028, 0xb802302c};

constexpr uint8_t kSrcType5 = 5;  // a source type without a name in SLR_SRC_TYPE
constexpr uint8_t kSrcType16 = 16;
constexpr uint32_t kHdmiPcMode = 106;  // an HDMI mode treated like DVI
// For YPbPr, HDMI and source type 16, SetDataFormatHandler clears its hd flag when the current
// mode is in this list.
constexpr uint16_t kSdModes[] = {88, 89, 90, 91};

uint32_t k_word(const YuvToRgbRecord& r) { return field_put(0, {{kK13, r.k13}, {kK11, r.k11}}); }

// Red goes to bits 23:16, green to 15:8 and blue to 7:0, so 128 for each colour gives
// kNeutralGain.
uint32_t gain_word(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// Replaces bits 23:0 of a gain register, keeping bits 31:24.
void put_gain(UINT32 reg, uint32_t value) { reg_update(reg, {{kGainBytes, value}}); }

// Picks the matrix row by source type and, for some types, by hd; a null result means there is no
// row for the type. It also sets rgb_source_flag on the VGA and HDMI RGB paths, relying on the
// caller to have cleared it first.
const ColorConvRecord* choose_record(uint8_t type, bool hd)
{
    switch (type) {
    case _SRC_VGA:
        rgb_source_flag = 1;
        return &kColorConvRecords[COLOR_CONV_RGB_A];
    case _SRC_YPBPR: return &kColorConvRecords[hd ? COLOR_CONV_HD : COLOR_CONV_PASS];
    case _SRC_TV:
    case _SRC_AV:
    case _SRC_SV:
    case kSrcType5: return &kColorConvRecords[COLOR_CONV_PASS];
    case _SRC_HDMI: {
        const uint32_t format = drvif_Hdmi_GetVideoFormat();
        // An HDMI signal outside mode 106 counts as RGB when the format is 0, and any other format
        // takes a row with the 297 or 256 gain variant chosen by the _X constants.
        if (drvif_IsHDMI() == 1 && Scaler_ModeGetModeInfo(SLR_MODE_MODECURR) != kHdmiPcMode) {
            if (format != 0)
                return &kColorConvRecords[hd ? COLOR_CONV_HD_X : COLOR_CONV_PASS_X];
            rgb_source_flag = 1;
            printf("RGB2YUV_SRC_HDMI_RGB\n");
            return &kColorConvRecords[hd ? COLOR_CONV_RGB_B : COLOR_CONV_RGB_A];
        }
        // DVI and mode 106 look at bits 5:4 of the format alone, and neither result here depends
        // on hd.
        if ((format & 0x30) != 0)
            return &kColorConvRecords[COLOR_CONV_HD];
        rgb_source_flag = 1;
        return &kColorConvRecords[COLOR_CONV_RGB_B];
    }
    case _SRC_VO: {
        // Origin 2 takes the RGB rows and origin 0 the YCbCr rows. Other values, such as the 1 set
        // by Scaler_SetVOFromLocal, use the pass row whatever hd says.
        const uint8_t from = Scaler_VOFrom();
        if (from == 2)
            return &kColorConvRecords[hd ? COLOR_CONV_RGB_B : COLOR_CONV_RGB_A];
        if (from == 0)
            return &kColorConvRecords[hd ? COLOR_CONV_HD : COLOR_CONV_PASS];
        return &kColorConvRecords[COLOR_CONV_PASS];
    }
    default: return nullptr;
    }
}

// Hands new matrix values to the hardware through the double buffer and
// waits (bounded) until it has taken them.
void apply_double_buffer(uint32_t control, bool wait_line, const char* first_message)
{
    // The parameter is a copy, so the apply bit does not reach the caller's control value.
    control |= kApply;
    IoReg_Write32(kYuvToRgbControl, control);
    printf(first_message, 1);
    if (wait_line)
        drv_scaler_wait_dline();
    uint32_t value = 0;
    uint32_t reads = 0;
    // The register is read at least once and at most 300 times. Running out of reads is not
    // returned to the caller; it shows only as status 1 in the message below.
    do {
        value = IoReg_Read32(kYuvToRgbControl);
        ++reads;
    } while ((value & kApply) != 0 && reads < kApplyReads);
    printf("$$$check YUV2RGB double buffer buffer_status=%d!!", (value & kApply) != 0 ? 1 : 0);
}

constexpr const char* kApplyMessage = "$$$check YUV2RGB double buffer buffer_status=%d!!";
constexpr const char* kApplyMessageContrast = "$$$check yuv2rgb double buffer buffer_status=%d!!";

}  // namespace

// The shadow starts from the built-in record, so that a saturation or
// contrast change before the first load keeps the other coefficient.
uint32_t yuv2rgb_main_k_shadow = k_word(kYuvToRgbRecord);
// Follows the main channel alone: loading a sub channel row leaves it unchanged.
uint16_t rgb2yuv_main_y_gain;
uint8_t rgb_source_flag;

// Loads the input matrix of one channel in a fixed order: conversion mode to 0, coefficients, then
// flags and mode 1 in a single write. The picture is thus not converted with a half-written
// matrix. Any non-zero channel means the sub channel.
void ColorSpaceRGB2YUVTransfer(uint8_t channel, uint8_t source_type, uint8_t hd, uint8_t)
{
    const RgbToYuvRegs& r = kRgbToYuv[channel == 0 ? 0 : 1];
    // Cleared for either channel, so the flag describes the most recent call, not the main channel
    // in particular.
    rgb_source_flag = 0;
    uint32_t control = IoReg_Read32(r.control);
    if (channel == 0)
        control = (control & ~(kConvSub | kConvMode.mask())) | kConvLoading;
    else
        control = (control & ~kConvMode.mask()) | kConvSub;
    IoReg_Write32(r.control, control);

    const ColorConvRecord* rec = choose_record(source_type, hd != 0);
    // An unknown type leaves here with the mode still 0 and the coefficient registers as they
    // were.
    if (rec == nullptr) {
        printf("unhandler type%d\n", source_type);
        return;
    }
    IoReg_Write32(r.coef0, field_put(0, {{kM00, rec->m00}, {kM01, rec->m01}, {kM02, rec->m02}}));
    IoReg_Write32(r.coef1, field_put(0, {{kM10, rec->m10}, {kM11, rec->m11}, {kM12, rec->m12}}));
    IoReg_Write32(r.coef2, field_put(0, {{kM20, rec->m20}, {kM21, rec->m21}, {kM22, rec->m22}}));
    IoReg_Write32(r.coef3, field_put(0, {{kOffA, rec->offsetA}, {kOffB, rec->offsetB}, {kGain, rec->lumaGain}}));
    if (channel == 0)
        rgb2yuv_main_y_gain = rec->lumaGain;

    const uint16_t bits[6] = {rec->c4, rec->c5, rec->c6, rec->c7, rec->c8, rec->c9};
    // Flags c4 to c9 land in bits 4 to 9; the first row's 1, 0, 1, 0, 0, 1 gives 0x250. Bit 9 is
    // the loading bit set above for the main channel, so c9 decides its final state.
    for (uint8_t i = 0; i < 6; ++i)
        control = field_bit(uint8_t(kConvControlBit0 + i)).put(control, bits[i]);
    // Mode 1 goes out with the flags, after the four coefficient registers are complete.
    control = kConvMode.put(control, 1);
    control = channel == 0 ? control & ~kConvSub : control | kConvSub;
    IoReg_Write32(r.control, control);
}

// Disables the display's conversion, loads the built-in record, enables it again and applies it
// through the double buffer. The record also resets K13 and K11, so a saturation or contrast set
// earlier is lost and must be set again afterwards.
void ColorSpaceYUV2RGBTransfer(uint8_t display, uint8_t source_type, uint8_t force)
{
    uint32_t control = IoReg_Read32(kYuvToRgbControl);
    if (display == 0)
        control &= ~(kMainEnable | kMainSelect);
    else
        control = (control & ~kSubEnable) | kSubSelect;
    IoReg_Write32(kYuvToRgbControl, control);
    printf("Enter ColorSpaceYUV2RGBTransfer ");

    switch (source_type) {
    case _SRC_TV:
    case _SRC_AV:
    case _SRC_SV:
    case kSrcType5:
    case _SRC_HDMI:
    case _SRC_VGA:
    case _SRC_YPBPR:
    case kSrcType16: break;
    case _SRC_VO:
        // A VO picture of another origin is loaded only when force is set. Without it the function
        // returns with the display's enable bit already cleared.
        if (Scaler_VOFrom() == 0 || Scaler_VOFrom() == 2 || force != 0)
            break;
        return;
    default: return;
    }

    control |= kLoaded;
    IoReg_Write32(kYuvToRgbControl, control);
    const YuvToRgbRecord& rec = kYuvToRgbRecord;
    const YuvToRgbRegs& r = kYuvToRgb[display == 0 ? 0 : 1];
    const uint32_t kWord = k_word(rec);
    IoReg_Write32(r.flags, field_put(0, {{kF0, rec.f0}, {kF1, rec.f1}}));
    IoReg_Write32(r.k1, kWord);
    // The shadow has to follow the register, since later saturation and contrast changes of the
    // main display start from it.
    if (display == 0)
        yuv2rgb_main_k_shadow = kWord;
    IoReg_Write32(r.k2, field_put(0, {{kK22, rec.k22}, {kK23, rec.k23}, {kK32, rec.k32}}));
    IoReg_Write32(r.offsetRG, field_put(0, {{kOffR, rec.offsetR}, {kOffG, rec.offsetG}}));
    IoReg_Write32(r.offsetB, field_put(0, {{kOffBlue, rec.offsetB}}));
    if (display == 0)
        control = (control | kMainEnable) & ~kMainSelect;
    else
        control |= kSubEnable | kSubSelect;
    IoReg_Write32(kYuvToRgbControl, control);
    // Applied without first waiting for the vertical blanking, unlike the saturation and contrast
    // changes.
    apply_double_buffer(control, false, kApplyMessage);
}

// Scales the four chroma factors of the built-in record, not the current register values, so
// repeated calls do not accumulate. A saturation of 128 gives the record's own factors and 0
// removes the colour.
void Color_SetUV_Sat(uint8_t display, uint8_t saturation)
{
    printf("Color_SetUV_Sat=%d\n", saturation);
    const uint32_t control = IoReg_Read32(kYuvToRgbControl);
    const uint32_t mainK1 = IoReg_Read32(kYuvToRgb[0].k1);
    const uint32_t mainK2 = IoReg_Read32(kYuvToRgb[0].k2);
    const uint32_t subK1 = IoReg_Read32(kYuvToRgb[1].k1);
    const uint32_t subK2 = IoReg_Read32(kYuvToRgb[1].k2);
    printf("=== UV test reg. K13=%x===\n ", mainK1 & 0x1ff);
    printf("=== UV test reg. K11=%x===\n ", (mainK1 & 0x7fe00) >> 8);

    // Above unity the scale is compressed: 129 -> 128, 255 -> 180.
    const uint32_t s = saturation > 128 ? (53u * saturation) / 128 + 75 : saturation;
    const uint32_t k13 = std::min<uint32_t>((kYuvToRgbRecord.k13 * s) >> 7, 511);
    const uint32_t k22 = std::min<uint32_t>((kYuvToRgbRecord.k22 * s) >> 7, 255);
    // The compressed scale just fits here: at 180 the result is (182 * 180) >> 7 = 255, the full 8
    // bits. An uncompressed 255 would give 362 and be cut.
    const uint32_t k23 = std::min<uint32_t>((kYuvToRgbRecord.k23 * s) >> 7, 255);
    const uint32_t k32 = std::min<uint32_t>((kYuvToRgbRecord.k32 * s) >> 7, 1023);

    if (display == 0) {
        // K11 comes from the shadow, so a contrast set earlier survives; the sub display takes it
        // from the register read above.
        yuv2rgb_main_k_shadow = kK13.put(yuv2rgb_main_k_shadow, k13);
        IoReg_Write32(kYuvToRgb[0].k1, yuv2rgb_main_k_shadow);
        IoReg_Write32(kYuvToRgb[0].k2, field_put(mainK2, {{kK22, k22}, {kK23, k23}, {kK32, k32}}));
    } else {
        IoReg_Write32(kYuvToRgb[1].k1, kK13.put(subK1, k13));
        IoReg_Write32(kYuvToRgb[1].k2, field_put(subK2, {{kK22, k22}, {kK23, k23}, {kK32, k32}}));
    }
    apply_double_buffer(control, true, kApplyMessage);
}

// Contrast becomes K11 and brightness a common offset for red, green and blue. The saturation step
// has to come before K11 is written, because Color_SetUV_Sat rewrites the same register and
// updates the shadow.
void Color_SetYContrastBrightness(uint8_t display, uint8_t contrast, uint8_t brightness)
{
    printf("Color_SetYContrastBrightness:%d %d\n", contrast, brightness);
    const uint32_t control = IoReg_Read32(kYuvToRgbControl) & ~kContrastBit;
    IoReg_Write32(kYuvToRgbControl, control);

    // Slightly more than doubles the contrast to reach the top of the range: 128 gives 257 and 255
    // gives 511. drvif_color_get_y_contrast halves it to get the setting back.
    const uint32_t k11 = ((uint32_t(contrast) * 2056) >> 10) & 0x1ff;
    const uint8_t t = std::max(contrast, brightness);
    if (Scaler_GetUiSignalState() == 1)
        drvif_color_set_srgb(display, 0, t < 128 ? std::min(50, t * 50 / 128) : 50);
    printf("==temp_value=%d==\n", t);
    // With contrast and brightness both 0 the chroma factors go to 0 too, so no colour is left in
    // the black picture. At 1 or 2 the saturation stored for the source is put back.
    if (t == 0) {
        Color_SetUV_Sat(display, 0);
    } else if (t <= 2) {
        const uint8_t source = uint8_t(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_UI_SOURCE));
        Color_SetUV_Sat(display, Scaler_PercentToGain(fwif_color_get_saturation(source)));
    }

    // 13-bit two's complement: 128 -> 0, 0 -> 0x1000, 255 -> 0xFE0.
    const uint32_t o = uint32_t((int32_t(brightness) - 128) * 32) & 0x1fff;
    if (display == 0) {
        yuv2rgb_main_k_shadow = kK11.put(yuv2rgb_main_k_shadow, k11);
        IoReg_Write32(kYuvToRgb[0].k1, yuv2rgb_main_k_shadow);
        // The two 13-bit fields lie side by side, so the same offset is placed at bit 0 for red
        // and bit 13 for green.
        IoReg_Write32(kYuvToRgb[0].offsetRG, o | o << 13);
        IoReg_Write32(kYuvToRgb[0].offsetB, o);
    } else {
        // Read after the saturation step, so that its K13 stays.
        const uint32_t subK1 = IoReg_Read32(kYuvToRgb[1].k1);
        IoReg_Write32(kYuvToRgb[1].k1, kK11.put(subK1, k11));
        IoReg_Write32(kYuvToRgb[1].offsetRG, o | o << 13);
        IoReg_Write32(kYuvToRgb[1].offsetB, o);
    }
    apply_double_buffer(control, true, kApplyMessageContrast);
}

// Reads the setting back from the register: K11 of 257 gives 128 and 511 gives 255, undoing the
// scaling in Color_SetYContrastBrightness.
uint8_t drvif_color_get_y_contrast(uint8_t display)
{
    const uint32_t k11 = kK11.get(IoReg_Read32(kYuvToRgb[display == 0 ? 0 : 1].k1));
    return uint8_t((k11 >> 1) & 0xff);
}

uint8_t drvif_color_get_y_brightness(uint8_t display)
{
    const uint32_t x = kOffBlue.get(IoReg_Read32(kYuvToRgb[display == 0 ? 0 : 1].offsetB));
    // Bit 12 is the sign. 0x1C80, written for brightness 100, gives 228 - 128 = 100, while 0xFE0
    // gives 127 + 128 = 255.
    return uint8_t((x & 0x1000) != 0 ? (x >> 5) - 128 : (x >> 5) + 128);
}

namespace {

// Sets the gains used with several pictures: three registers go to 0 and two to neutral. With
// copy_sub_gain, kGainMp3c repeats kGainSub, so the sub gain must be written before this runs.
void multi_picture_gain_tail(uint8_t level, bool copy_sub_gain)
{
    drvif_color_set_rgb_ctrl_level(level);
    put_gain(kGainMp1c, 0);
    put_gain(kGainMp18, 0);
    put_gain(kGainMp0c, 0);
    if (copy_sub_gain)
        put_gain(kGainMp3c, kGainBytes.get(IoReg_Read32(kGainSub)));
    put_gain(kGainMp38, kNeutralGain);
    put_gain(kGainMp2c, kNeutralGain);
}

}  // namespace

// With the eye guard on, main gains are handed to it and the gain register is left alone. The
// level matters only while PIP is enabled, and use_values only for the sub display, where 0 makes
// kGainSub2 neutral.
void drvif_color_set_rgb_gain(uint8_t display, uint8_t r, uint8_t g, uint8_t b, uint8_t level, uint8_t use_values)
{
    if (display == 0) {
        if (Scaler_IsEyeGuardOn(1) == 1) {
            Scaler_SetEyeGuardContrast(0, r);
            Scaler_SetEyeGuardContrast(1, g);
            Scaler_SetEyeGuardContrast(2, b);
        } else {
            IoReg_SetBits(kGainControl, kGainEnable);
            put_gain(kGainMain, gain_word(r, g, b));
        }
    } else {
        IoReg_SetBits(kGainSubControl, kGainEnable);
        put_gain(kGainSub, gain_word(r, g, b));
        put_gain(kGainSub2, use_values != 0 ? gain_word(r, g, b) : kNeutralGain);
    }
    // Reached on the eye guard path as well, so the level and the multi-picture gains are still
    // refreshed there.
    if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0)
        multi_picture_gain_tail(level, true);
}

// Writes the gains without asking the eye guard and runs the multi-picture step whether PIP is on
// or not. For the sub display kGainMp3c is written here, so the copy is switched off.
void drvif_color_set_rgb_gain_direct(uint8_t display, uint8_t r, uint8_t g, uint8_t b, uint8_t level)
{
    if (display == 0) {
        IoReg_SetBits(kGainControl, kGainEnable);
        put_gain(kGainMain, gain_word(r, g, b));
    } else {
        IoReg_SetBits(kGainSubControl, kGainEnable);
        put_gain(kGainSub, gain_word(r, g, b));
        put_gain(kGainMp3c, gain_word(r, g, b));
    }
    multi_picture_gain_tail(level, false);
}

void drvif_color_set_rgb_offset(uint8_t display, uint16_t r, uint16_t g, uint16_t b)
{
    if (display == 0) {
        if (Scaler_IsEyeGuardOn(0) == 1) {
            // The eye guard takes 8-bit values, so just the low byte of an offset gets through:
            // 300 arrives as 44.
            Scaler_SetEyeGuardContrast(0, uint8_t(r));
            Scaler_SetEyeGuardContrast(1, uint8_t(g));
            Scaler_SetEyeGuardContrast(2, uint8_t(b));
            return;
        }
        IoReg_SetBits(kGainControl, kOffsetEnable);
        // Bits 29:0 are cleared before the three colours are put in; bits 31:30 keep their value.
        reg_update(kOffsetMain, {{field_bits(29, 0), 0}, {kOffR10, r}, {kOffG10, g}, {kOffB10, b}});
    } else {
        IoReg_SetBits(kGainSubControl, kOffsetEnable);
        reg_update(kOffsetSub, {{field_bits(29, 0), 0}, {kOffR10, r}, {kOffG10, g}, {kOffB10, b}});
    }
}

// Also switches the main gain on, in the same write as the level. A level of 20 is stored as 16.
void drvif_color_set_rgb_ctrl_level(uint8_t level)
{
    const uint32_t v = IoReg_Read32(kGainControl) | kGainEnable | kLevelSet;
    IoReg_Write32(kGainControl, kCtrlLevel.put(v, std::min(level, kMaxCtrlLevel)));
}

void drvif_color_set_input_422(uint8_t channel, uint8_t on)
{
    IoReg_Write32(kInput422[channel == 0 ? 0 : 1], on != 0 ? 1 : 0);
}

// Sets up the colour path of the current input: 4:2:2 flag, input matrix, then display matrix.
// Inputs other than YPbPr, HDMI and type 16 pass hd as 0 whatever their mode.
void SetDataFormatHandler()
{
    printf("Enter Set DataFormat Handler\n");
    const uint16_t mode = uint16_t(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR));
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    const uint8_t channel = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    const uint8_t type = Scaler_GetInputSrcType();
    drvif_color_set_input_422(channel, Scaler_DispGetStatus(display, SLR_DISP_422) != 0 ? 1 : 0);
    uint8_t hd = 0;
    if (type == _SRC_YPBPR || type == _SRC_HDMI || type == kSrcType16)
        hd = std::find(std::begin(kSdModes), std::end(kSdModes), mode) == std::end(kSdModes) ? 1 : 0;
    ColorSpaceRGB2YUVTransfer(channel, type, hd, 1);
    // Force is 1, so a VO source has its display matrix loaded whatever its origin byte says.
    ColorSpaceYUV2RGBTransfer(display, type, 1);
}
