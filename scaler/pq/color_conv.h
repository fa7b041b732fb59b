// Colour conversion of the video path: the input-side conversion to BT.601
// YCbCr, the display-side YUV-to-RGB matrix with saturation, contrast and
// brightness, the display-side RGB gain and offset block and the input
// 4:2:2 flags.
//
// No lock is taken here: the K shadow and the read-modify-writes of the
// YUV-to-RGB control word are shared by the matrix operations, and callers
// on different threads (the scaler worker and the picture API) must be
// serialised by the scaler control.
#pragma once

#include <cstddef>
#include <cstdint>

// Built-in input-side conversion record: 18 fields, the coefficients and
// offsets as two's-complement values of their field width.
struct ColorConvRecord {
    uint16_t m00, m01, m02, m10, m11, m12, m20, m21, m22;
    uint16_t offsetA, offsetB, lumaGain;
    uint16_t c4, c5, c6, c7, c8, c9;
};
static_assert(sizeof(ColorConvRecord) == 36, "18 fields");
static_assert(offsetof(ColorConvRecord, lumaGain) == 22, "gain after the offsets");

// Built-in YUV-to-RGB record (1/256 units; 13-bit offsets).
struct YuvToRgbRecord {
    uint16_t k11, k13, k22, k23, k32;
    uint16_t offsetR, offsetG, offsetB;
    uint16_t f0, f1;
};
static_assert(sizeof(YuvToRgbRecord) == 20, "10 fields");

enum ColorConvRecordId : uint8_t {
    COLOR_CONV_RGB_A,  // RGB to YCbCr, BT.601
    COLOR_CONV_RGB_B,  // same, second rounding
    COLOR_CONV_PASS,   // YCbCr unchanged
    COLOR_CONV_PASS_X, // YCbCr unchanged, luma expanded
    COLOR_CONV_HD,     // BT.709 to BT.601
    COLOR_CONV_HD_X,   // BT.709 to BT.601, luma expanded
    COLOR_CONV_RECORDS
};
extern const ColorConvRecord kColorConvRecords[COLOR_CONV_RECORDS];
extern const YuvToRgbRecord kYuvToRgbRecord;

// Image of 0xb802a718 (K13 bits 8:0, K11 bits 18:9) from which the main
// display's K11 and K13 are always written.
extern uint32_t yuv2rgb_main_k_shadow;
// Luma gain of the last record loaded for capture channel 0.
extern uint16_t rgb2yuv_main_y_gain;
// 1 when the last input-side conversion was chosen for an RGB source.
extern uint8_t rgb_source_flag;

void ColorSpaceRGB2YUVTransfer(uint8_t channel, uint8_t source_type, uint8_t hd, uint8_t unused);
void ColorSpaceYUV2RGBTransfer(uint8_t display, uint8_t source_type, uint8_t force);
void Color_SetUV_Sat(uint8_t display, uint8_t saturation);
void Color_SetYContrastBrightness(uint8_t display, uint8_t contrast, uint8_t brightness);
uint8_t drvif_color_get_y_contrast(uint8_t display);
uint8_t drvif_color_get_y_brightness(uint8_t display);

void drvif_color_set_rgb_gain(uint8_t display, uint8_t r, uint8_t g, uint8_t b, uint8_t level, uint8_t use_values);
void drvif_color_set_rgb_gain_direct(uint8_t display, uint8_t r, uint8_t g, uint8_t b, uint8_t level);
void drvif_color_set_rgb_offset(uint8_t display, uint16_t r, uint16_t g, uint16_t b);
void drvif_color_set_rgb_ctrl_level(uint8_t level);
void drvif_color_set_input_422(uint8_t channel, uint8_t on);

// Data-format set-up of the current display once a mode is found.
void SetDataFormatHandler();
