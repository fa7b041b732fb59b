// The colour firmware-interface layer's view of the application's
// picture-quality records: the ten callbacks that hand them out, their
// layouts, and the item setters and getters that read and write them in
// place. Records are addressed by source-table index (SLR_INPUT_UI_SOURCE);
// the callbacks are keyed by the row's input format. Nothing is copied or
// kept: every access asks the application again.
#pragma once

#include <cstddef>
#include <cstdint>

// The picture-quality class of the input on screen (0-54; 255 none).
typedef uint8_t VIP_SOURCE_TIMING;

enum COLOR_CALLBACK_TYPE {
    COLOR_CALLBACK_VIP_TABLE_A = 0,
    COLOR_CALLBACK_VIP_TABLE_B = 1,
    COLOR_CALLBACK_VIP_TABLE_C = 2,
    COLOR_CALLBACK_VIP_QUALITY = 3,
    COLOR_CALLBACK_PICTURE_CURVE = 4,
    COLOR_CALLBACK_COLOR_TEMP = 5,
    COLOR_CALLBACK_COLOR_TEMP_MODE = 6,
    COLOR_CALLBACK_PIC_MODE = 7,
    COLOR_CALLBACK_DNR_LEVEL = 8,
    COLOR_CALLBACK_FUNC9 = 9,
    COLOR_CALLBACK_COUNT = 10,
};

// Types 0-2: (source timing) -> VIP table A, B or C.
typedef void* (*COLOR_VIP_TABLE_FUNC)(VIP_SOURCE_TIMING);
// Types 3-8: (input format, selector, picture mode) -> the record.
typedef void* (*COLOR_RECORD_FUNC)(unsigned int, unsigned int, unsigned int);
// Type 9: four values handed through unchanged.
typedef int (*COLOR_FUNC9)(uint32_t, uint32_t, uint32_t, uint32_t);

// ---------------------------------------------------------------------------
// Record layouts.

constexpr size_t VIP_TABLE_ITEMS = 21;
constexpr size_t VIP_QUALITY_ITEMS = 74;

// VIP tables A, B and C: item i at byte i.
struct VipTable {
    uint8_t item[VIP_TABLE_ITEMS];
};
static_assert(sizeof(VipTable) == 21, "21 items");

// One byte per item; byte 5 holds DI mode a (low nibble) and b (high).
struct VipQualityData {
    uint8_t item[VIP_QUALITY_ITEMS];
};
static_assert(sizeof(VipQualityData) == 74, "74 items");

// Driver values at user-interface positions 0, 50 and 100.
struct PictureCurveData {
    uint8_t brightness[3];
    uint8_t contrast[3];
    uint8_t saturation[3];
};
static_assert(sizeof(PictureCurveData) == 9, "nine curve points");
static_assert(offsetof(PictureCurveData, contrast) == 3 && offsetof(PictureCurveData, saturation) == 6,
              "curve triples in order");

struct ColorTempData {
    uint8_t rGain, gGain, bGain;
    uint8_t reserved;
    uint16_t rOffset, gOffset, bOffset;
};
static_assert(sizeof(ColorTempData) == 10, "gains, a spare byte and three offsets");
static_assert(offsetof(ColorTempData, rOffset) == 4 && offsetof(ColorTempData, bOffset) == 8, "offsets");

// One picture mode; the bytes not named are the application's.
struct PicModeData {
    uint8_t application0[4];
    uint8_t brightness;  // 0-100
    uint8_t contrast;
    uint8_t saturation;
    uint8_t hue;         // 50 neutral
    uint8_t sharpness;   // 0-100
    uint8_t application9;
    uint8_t DccMode;
    uint8_t application11[2];
    uint8_t option13;
    uint8_t application14;
    uint8_t MPEG;
};
static_assert(sizeof(PicModeData) == 16, "16 bytes read here");
static_assert(offsetof(PicModeData, brightness) == 4 && offsetof(PicModeData, sharpness) == 8 &&
                  offsetof(PicModeData, DccMode) == 10 && offsetof(PicModeData, option13) == 13 &&
                  offsetof(PicModeData, MPEG) == 15,
              "picture-mode bytes");

// The picture mode that type-7 lookups name as "the current one".
constexpr uint8_t PICTURE_MODE_CURRENT = 255;
// The picture mode whose option byte fwif_color_set_picmode_item13 writes.
constexpr uint8_t PICTURE_MODE_ITEM13 = 6;

// ---------------------------------------------------------------------------
// Registration: 1 when stored, 0 for a type of another operation or a null
// function (which prints the contract's assertion line).

unsigned char fwif_color_reg_callback1(COLOR_CALLBACK_TYPE type, COLOR_VIP_TABLE_FUNC function);
unsigned char fwif_color_reg_callback2(COLOR_CALLBACK_TYPE type, COLOR_RECORD_FUNC function);
unsigned char fwif_color_reg_callback3(COLOR_CALLBACK_TYPE type, COLOR_FUNC9 function);

// ---------------------------------------------------------------------------
// Record access (null without a callback or record).

VipQualityData* fwif_color_get_vip_quality_data(uint8_t source, uint8_t selector);
PictureCurveData* fwif_color_get_picture_curve(uint8_t source, uint8_t selector);
ColorTempData* fwif_color_get_color_temp_data(uint8_t source, uint8_t selector);
PicModeData* fwif_color_get_picture_mode_data(uint8_t source, uint8_t mode);
PicModeData* fwif_color_get_cur_picture_mode_data(uint8_t source);
VipTable* fwif_color_get_vip_table(COLOR_CALLBACK_TYPE type, VIP_SOURCE_TIMING timing);
VipTable* fwif_color_get_vip_quality_table(VIP_SOURCE_TIMING timing);
// First byte of the type-6 record, 1 without one.
uint8_t fwif_color_get_color_temp_mode_of(uint8_t source, uint8_t selector);
uint8_t fwif_color_get_color_temp_mode(uint8_t source);
// First byte of the type-8 record (the DNR level table row), 0 without one.
uint8_t fwif_color_get_DNR_level(uint8_t source);
int fwif_color_run_callback9(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// ---------------------------------------------------------------------------
// Item setters and getters: a setter stores into the record (and drives what
// its item drives) only when there is a record; a getter gives 0 without one.

// Picture mode (current mode unless said otherwise).
void fwif_color_set_brightness(uint8_t source, uint8_t value);
uint8_t fwif_color_get_brightness(uint8_t source);
void fwif_color_set_contrast(uint8_t source, uint8_t value);
uint8_t fwif_color_get_contrast(uint8_t source);
void fwif_color_set_saturation(uint8_t source, uint8_t value);
uint8_t fwif_color_get_saturation(uint8_t source);
void fwif_color_set_hue(uint8_t source, uint8_t value);
void fwif_color_set_sharpness(uint8_t source, uint8_t value);
uint8_t fwif_color_get_sharpness(uint8_t source);
uint8_t fwif_color_get_DccMode(uint8_t source);
// Writes picture mode 6's option byte; the getter reads the current mode's.
void fwif_color_set_picmode_item13(uint8_t source, uint8_t value);
uint8_t fwif_color_get_picmode_item13(uint8_t source);
uint8_t fwif_color_get_picmode_MPEG(uint8_t source);

// Picture curves.
#define FWIF_COLOR_CURVE_ITEMS(X)                                                  \
    X(fwif_color_set_curve_bri_0, fwif_color_get_curve_bri_0, brightness, 0)       \
    X(fwif_color_set_curve_bri_50, fwif_color_get_curve_bri_50, brightness, 1)     \
    X(fwif_color_set_curve_bri_100, fwif_color_get_curve_bri_100, brightness, 2)   \
    X(fwif_color_set_curve_con_0, fwif_color_get_curve_con_0, contrast, 0)         \
    X(fwif_color_set_curve_con_50, fwif_color_get_curve_con_50, contrast, 1)       \
    X(fwif_color_set_curve_con_100, fwif_color_get_curve_con_100, contrast, 2)     \
    X(fwif_color_set_curve_sat_0, fwif_color_get_curve_sat_0, saturation, 0)       \
    X(fwif_color_set_curve_sat_50, fwif_color_get_curve_sat_50, saturation, 1)     \
    X(fwif_color_set_curve_sat_100, fwif_color_get_curve_sat_100, saturation, 2)

// Colour temperature: 8-bit gains and 16-bit offsets.
#define FWIF_COLOR_TEMP_GAINS(X)                                                   \
    X(fwif_color_set_color_temp_r_gain, fwif_color_get_color_temp_r_gain, rGain)   \
    X(fwif_color_set_color_temp_g_gain, fwif_color_get_color_temp_g_gain, gGain)   \
    X(fwif_color_set_color_temp_b_gain, fwif_color_get_color_temp_b_gain, bGain)
#define FWIF_COLOR_TEMP_OFFSETS(X)                                                       \
    X(fwif_color_set_color_temp_r_offset, fwif_color_get_color_temp_r_offset, rOffset)   \
    X(fwif_color_set_color_temp_g_offset, fwif_color_get_color_temp_g_offset, gOffset)   \
    X(fwif_color_set_color_temp_b_offset, fwif_color_get_color_temp_b_offset, bOffset)

// VIP quality items that are only stored and read.
#define FWIF_COLOR_VIP_PLAIN_ITEMS(X)                                                          \
    X(fwif_color_set_ch2_peaking, fwif_color_get_ch2_peaking, 0)                               \
    X(fwif_color_set_icm_offset, fwif_color_get_icm_offset, 1)                                 \
    X(fwif_color_set_gamma, fwif_color_get_gamma, 2)                                           \
    X(fwif_color_set_vip_item3, fwif_color_get_vip_item3, 3)                                   \
    X(fwif_color_set_D_DCTI, fwif_color_get_D_DCTI, 4)                                         \
    X(fwif_color_set_DI_mode, fwif_color_get_DI_mode, 5)                                       \
    X(fwif_color_set_DNR_spatial_y, fwif_color_get_DNR_spatial_y, 6)                           \
    X(fwif_color_set_DNR_spatial_c, fwif_color_get_DNR_spatial_c, 7)                           \
    X(fwif_color_set_DNR_temporal, fwif_color_get_DNR_temporal, 8)                             \
    X(fwif_color_set_vip_item9, fwif_color_get_vip_item9, 9)                                   \
    X(fwif_color_set_DI_preset, fwif_color_get_DI_preset, 11)                                  \
    X(fwif_color_set_vip_item12, fwif_color_get_vip_item12, 12)                                \
    X(fwif_color_set_intra_range, fwif_color_get_intra_range, 13)                              \
    X(fwif_color_set_scaler_fir_h, fwif_color_get_scaler_fir_h, 14)                            \
    X(fwif_color_set_scaler_fir_v, fwif_color_get_scaler_fir_v, 15)                            \
    X(fwif_color_set_uzu_peaking, fwif_color_get_uzu_peaking, 16)                              \
    X(fwif_color_set_uzu_coef_onoff, fwif_color_get_uzu_coef_onoff, 18)                        \
    X(fwif_color_set_picture_item0, fwif_color_get_picture_item0, 21)                          \
    X(fwif_color_set_I_DCTI, fwif_color_get_I_DCTI, 22)                                        \
    X(fwif_color_set_picture_item2, fwif_color_get_picture_item2, 23)                          \
    X(fwif_color_set_picture_item3, fwif_color_get_picture_item3, 24)                          \
    X(fwif_color_set_picture_item4, fwif_color_get_picture_item4, 25)                          \
    X(fwif_color_set_uzu_sharp, fwif_color_get_uzu_sharp, 27)                                  \
    X(fwif_color_set_picture_item7, fwif_color_get_picture_item7, 28)                          \
    X(fwif_color_set_picture_item8, fwif_color_get_picture_item8, 29)                          \
    X(fwif_color_set_picture_item9, fwif_color_get_picture_item9, 30)                          \
    X(fwif_color_set_picture_item10, fwif_color_get_picture_item10, 31)                        \
    X(fwif_color_set_picture_item11, fwif_color_get_picture_item11, 32)                        \
    X(fwif_color_set_picture_item12, fwif_color_get_picture_item12, 33)                        \
    X(fwif_color_set_picture_item13, fwif_color_get_picture_item13, 34)                        \
    X(fwif_color_set_dpll_ssc_level, fwif_color_get_dpll_ssc_level, 37)                        \
    X(fwif_color_set_sgamma_index, fwif_color_get_sgamma_index, 38)                            \
    X(fwif_color_set_sgamma_high, fwif_color_get_sgamma_high, 39)                              \
    X(fwif_color_set_sgamma_low, fwif_color_get_sgamma_low, 40)                                \
    X(fwif_color_set_EGSM, fwif_color_get_EGSM, 43)                                            \
    X(fwif_color_set_vip_item44, fwif_color_get_vip_item44, 44)                                \
    X(fwif_color_set_egsm_level, fwif_color_get_egsm_level, 45)                                \
    X(fwif_color_set_vip_item46, fwif_color_get_vip_item46, 46)                                \
    X(fwif_color_set_vip_item47, fwif_color_get_vip_item47, 47)                                \
    X(fwif_color_set_BTR_mode, fwif_color_get_BTR_mode, 49)                                    \
    X(fwif_color_set_vip_item51, fwif_color_get_vip_item51, 51)                                \
    X(fwif_color_set_peaking_row, fwif_color_get_peaking_row, 52)                              \
    X(fwif_color_set_dnoise_row, fwif_color_get_dnoise_row, 58)                                \
    X(fwif_color_set_vip_item59, fwif_color_get_vip_item59, 59)                                \
    X(fwif_color_set_vip_item60, fwif_color_get_vip_item60, 60)                                \
    X(fwif_color_set_icm_table, fwif_color_get_icm_table, 61)                                  \
    X(fwif_color_set_cds_row, fwif_color_get_cds_row, 62)                                      \
    X(fwif_color_set_unsharp_mask, fwif_color_get_unsharp_mask, 63)                            \
    X(fwif_color_set_MpegNR_H, fwif_color_get_MpegNR_H, 64)                                    \
    X(fwif_color_set_MpegNR_V, fwif_color_get_MpegNR_V, 65)                                    \
    X(fwif_color_set_DNR_table_select, fwif_color_get_DNR_table_select, 66)                    \
    X(fwif_color_set_sharpness_mode, fwif_color_get_sharpness_mode, 67)                        \
    X(fwif_color_set_sharpness_threshold, fwif_color_get_sharpness_threshold, 68)

// VIP quality items whose setter also drives a driver, prints or sends a
// firmware command (the getters are plain).
#define FWIF_COLOR_VIP_ACTIVE_ITEMS(X)                                                         \
    X(fwif_color_set_BTR, fwif_color_get_BTR, 48)                                              \
    X(drvif_color_set_intra_all_pelorin_new_switch, drvif_color_get_intra_all_pelorin_new_switch, 50) \
    X(fwif_color_set_peaking_noise_threshold, fwif_color_get_peaking_noise_threshold, 53)      \
    X(fwif_color_set_rtnr_level_ctrl, fwif_color_get_rtnr_level_ctrl, 54)                      \
    X(fwif_color_set_peaking_noise_mode, fwif_color_get_peaking_noise_mode, 55)                \
    X(fwif_color_set_peaking_noise_gain, fwif_color_get_peaking_noise_gain, 56)                \
    X(fwif_color_set_dnoise_mode, fwif_color_get_dnoise_mode, 57)                              \
    X(fwif_color_set_New_RTNR_mixcal_weight, fwif_color_get_New_RTNR_mixcal_weight, 69)        \
    X(fwif_color_set_New_RTNR_style, fwif_color_get_New_RTNR_style, 70)

// Items whose setters belong to the noise-reduction and contrast layer
// (scaler_color_nr.h); their getters are plain.
#define FWIF_COLOR_VIP_NR_ITEMS(X)                                  \
    X(fwif_color_get_dcc_level, 17)                                 \
    X(fwif_color_get_RTNR_Y, 35)                                    \
    X(fwif_color_get_RTNR_C, 36)                                    \
    X(fwif_color_get_DCL_B, 41)                                     \
    X(fwif_color_get_DCL_W, 42)                                     \
    X(fwif_color_get_DCC_Slow, 71)                                  \
    X(fwif_color_get_DCC_Shigh, 72)                                 \
    X(fwif_color_get_DCC_Sindex, 73)

#define FWIF_COLOR_DECLARE_ITEM(setter, getter, ...) \
    void setter(uint8_t source, uint8_t value);      \
    uint8_t getter(uint8_t source);
#define FWIF_COLOR_DECLARE_OFFSET(setter, getter, ...) \
    uint16_t setter(uint8_t source, uint32_t value);   \
    uint16_t getter(uint8_t source);
#define FWIF_COLOR_DECLARE_GETTER(getter, ...) uint8_t getter(uint8_t source);

FWIF_COLOR_CURVE_ITEMS(FWIF_COLOR_DECLARE_ITEM)
FWIF_COLOR_TEMP_GAINS(FWIF_COLOR_DECLARE_ITEM)
FWIF_COLOR_TEMP_OFFSETS(FWIF_COLOR_DECLARE_OFFSET)
FWIF_COLOR_VIP_PLAIN_ITEMS(FWIF_COLOR_DECLARE_ITEM)
FWIF_COLOR_VIP_ACTIVE_ITEMS(FWIF_COLOR_DECLARE_ITEM)
FWIF_COLOR_VIP_NR_ITEMS(FWIF_COLOR_DECLARE_GETTER)

// DI modes a (low nibble of byte 5) and b (high nibble), 0-2.
void fwif_color_set_DI_mode_a(uint8_t source, uint8_t value);
uint8_t fwif_color_get_DI_mode_a(uint8_t source);
void fwif_color_set_DI_mode_b(uint8_t source, uint8_t value);
uint8_t fwif_color_get_DI_mode_b(uint8_t source);

// ---------------------------------------------------------------------------
// Forwarders of the module.

// To the ADC gain/offset writer, unchanged.
void fwif_color_set_adc_gain_offset(uint8_t channel, uint16_t value, uint8_t delta);
void fwif_color_DCLcall();
