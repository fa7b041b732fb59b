// Picture-quality records of the application: the callback registry, the
// record lookups by input format and the item setters and getters.
#include "scaler/pq/scaler_color.h"

#include <cstdio>

#include "scaler/display/scaler_disp_info.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_rtnr.h"
#include "scaler/timing/adc_color.h"

namespace {

// Gives access to picture-quality records that belong to the application, through callbacks it
// registers here. A record lookup turns the source into its input format, calls the callback for
// the record type and casts the result; the item functions then read or write directly in that
// memory, so no copy is held. Until a callback is registered, or when it returns null, setters
// drop their value and getters return a fixed default. Some VIP item setters also hand a stored
// value to a driver for the current input channel. The registry is the only state kept between
// calls.
struct Registry {
    COLOR_VIP_TABLE_FUNC vipTable[3];
    COLOR_RECORD_FUNC record[COLOR_CALLBACK_COUNT];
    COLOR_FUNC9 func9;
};
// Static storage starts out as null pointers, which is what the lookups test for, so an
// unregistered type behaves like a record that does not exist.
Registry g_callbacks;

// A null function breaks the registration's contract; the line the contract
// check prints, and the registration is refused.
bool null_function(const void* function, const char* signature)
{
    // Nothing is aborted: a true result makes the register function return 0 and the program goes
    // on. The printed line number is that of the printf here, so the signature text is what tells
    // the three registrations apart.
    if (function != nullptr)
        return false;
    printf("%s:%d: %s: Assertion `cbFunc != __null' failed.\n", "scalerColor", __LINE__, signature);
    return true;
}

// The format is asked for on each call, so the same source can lead to another record after its
// input format changes. Callers pass fixed record types, which is why the index is not checked
// here.
void* record_of(COLOR_CALLBACK_TYPE type, uint8_t source, unsigned selector, unsigned mode)
{
    COLOR_RECORD_FUNC f = g_callbacks.record[type];
    return f != nullptr ? f(unsigned(Scaler_InputSrcFormat(source)), selector, mode) : nullptr;
}

// The result points into the record itself, so a write through it changes the application's data
// at once. Use it straight away instead of keeping it, as a later lookup may give a different
// record. The offset has to lie inside item.
uint8_t* vip_item(uint8_t source, size_t byte)
{
    VipQualityData* r = fwif_color_get_vip_quality_data(source, 0);
    return r != nullptr ? &r->item[byte] : nullptr;
}
// A result of 0 can mean a stored zero or a missing record; a caller that must tell them apart has
// to use vip_item.
uint8_t vip_read(uint8_t source, size_t byte)
{
    const uint8_t* p = vip_item(source, byte);
    return p != nullptr ? *p : 0;
}
// The result tells whether a record took the value. Setters that also program a driver depend on
// it.
bool vip_store(uint8_t source, size_t byte, uint8_t value)
{
    uint8_t* p = vip_item(source, byte);
    if (p == nullptr)
        return false;
    *p = value;
    return true;
}

// Asks for the channel of the current input; the source argument of the calling setter plays no
// part in it.
uint8_t current_channel() { return uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL)); }

}  // namespace

// ---------------------------------------------------------------------------
// Registration.

unsigned char fwif_color_reg_callback1(COLOR_CALLBACK_TYPE type, COLOR_VIP_TABLE_FUNC function)
{
    // The null test comes first, so a null function prints the contract line even with a wrong
    // type, while a wrong type alone is refused silently.
    if (null_function(reinterpret_cast<const void*>(function),
                      "unsigned char fwif_color_reg_callback1(COLOR_CALLBACK_TYPE, void* (*)(VIP_SOURCE_TIMING))"))
        return 0;
    // The type is the array index below and vipTable has three entries, so the range test protects
    // the write.
    if (type < COLOR_CALLBACK_VIP_TABLE_A || type > COLOR_CALLBACK_VIP_TABLE_C)
        return 0;
    // Registering the same type again replaces the earlier function. An entry cannot be cleared
    // this way, because null is refused.
    g_callbacks.vipTable[type] = function;
    return 1;
}

unsigned char fwif_color_reg_callback2(COLOR_CALLBACK_TYPE type, COLOR_RECORD_FUNC function)
{
    if (null_function(reinterpret_cast<const void*>(function),
                      "unsigned char fwif_color_reg_callback2(COLOR_CALLBACK_TYPE, void* (*)(unsigned int, "
                      "unsigned int, unsigned int))"))
        return 0;
    // The array has a slot for each callback type, but only this range is accepted; slots of other
    // types stay null.
    if (type < COLOR_CALLBACK_VIP_QUALITY || type > COLOR_CALLBACK_DNR_LEVEL)
        return 0;
    g_callbacks.record[type] = function;
    return 1;
}

unsigned char fwif_color_reg_callback3(COLOR_CALLBACK_TYPE type, COLOR_FUNC9 function)
{
    if (null_function(reinterpret_cast<const void*>(function),
                      "unsigned char fwif_color_reg_callback3(COLOR_CALLBACK_TYPE, int (*)())"))
        return 0;
    // There is a single slot, so the type serves only as a check and not as an index.
    if (type != COLOR_CALLBACK_FUNC9)
        return 0;
    g_callbacks.func9 = function;
    return 1;
}

// ---------------------------------------------------------------------------
// Records.

VipQualityData* fwif_color_get_vip_quality_data(uint8_t source, uint8_t selector)
{
    // The callback returns an untyped pointer, so the function registered for this type must
    // return a VipQualityData. Null passes through the cast, and callers have to test for it.
    return static_cast<VipQualityData*>(record_of(COLOR_CALLBACK_VIP_QUALITY, source, selector, 0));
}

PictureCurveData* fwif_color_get_picture_curve(uint8_t source, uint8_t selector)
{
    return static_cast<PictureCurveData*>(record_of(COLOR_CALLBACK_PICTURE_CURVE, source, selector, 0));
}

ColorTempData* fwif_color_get_color_temp_data(uint8_t source, uint8_t selector)
{
    return static_cast<ColorTempData*>(record_of(COLOR_CALLBACK_COLOR_TEMP, source, selector, 0));
}

PicModeData* fwif_color_get_picture_mode_data(uint8_t source, uint8_t mode)
{
    // Here the third callback argument carries the mode and the selector is fixed at 0, the other
    // way round from the three lookups above.
    return static_cast<PicModeData*>(record_of(COLOR_CALLBACK_PIC_MODE, source, 0, mode));
}

PicModeData* fwif_color_get_cur_picture_mode_data(uint8_t source)
{
    // The constant is passed on as the mode, so the callback decides which record counts as
    // current.
    return fwif_color_get_picture_mode_data(source, PICTURE_MODE_CURRENT);
}

VipTable* fwif_color_get_vip_table(COLOR_CALLBACK_TYPE type, VIP_SOURCE_TIMING timing)
{
    // Guards the three-entry array in the same way as the registration; a type outside the range
    // gives null.
    if (type < COLOR_CALLBACK_VIP_TABLE_A || type > COLOR_CALLBACK_VIP_TABLE_C)
        return nullptr;
    // The timing goes to the callback as given, without the source-to-format step of the other
    // records.
    COLOR_VIP_TABLE_FUNC f = g_callbacks.vipTable[type];
    return f != nullptr ? static_cast<VipTable*>(f(timing)) : nullptr;
}

VipTable* fwif_color_get_vip_quality_table(VIP_SOURCE_TIMING timing)
{
    return fwif_color_get_vip_table(COLOR_CALLBACK_VIP_TABLE_C, timing);
}

// Only the first byte of the record is used. Without a record the mode is 1, not the 0 that most
// other getters return.
uint8_t fwif_color_get_color_temp_mode_of(uint8_t source, uint8_t selector)
{
    const uint8_t* r = static_cast<const uint8_t*>(record_of(COLOR_CALLBACK_COLOR_TEMP_MODE, source, selector, 0));
    return r != nullptr ? r[0] : 1;
}

uint8_t fwif_color_get_color_temp_mode(uint8_t source) { return fwif_color_get_color_temp_mode_of(source, 0); }

uint8_t fwif_color_get_DNR_level(uint8_t source)
{
    // The record is read as plain bytes and its first byte is the level; without a record the
    // level is 0.
    const uint8_t* r = static_cast<const uint8_t*>(record_of(COLOR_CALLBACK_DNR_LEVEL, source, 0, 0));
    return r != nullptr ? r[0] : 0;
}

int fwif_color_run_callback9(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // A result of 0 means either that no callback is registered or that the callback itself
    // returned 0.
    return g_callbacks.func9 != nullptr ? g_callbacks.func9(a, b, c, d) : 0;
}

// ---------------------------------------------------------------------------
// Picture-mode items.

namespace {

// The pointer to member selects the field, so one lookup and one null test serve the item
// functions of this group. The address is formed only after the record is known to exist.
uint8_t* mode_byte(uint8_t source, uint8_t mode, uint8_t PicModeData::*member)
{
    PicModeData* m = fwif_color_get_picture_mode_data(source, mode);
    return m != nullptr ? &(m->*member) : nullptr;
}
// Without a record the value is dropped and the caller is not told.
void mode_store(uint8_t source, uint8_t mode, uint8_t PicModeData::*member, uint8_t value)
{
    if (uint8_t* p = mode_byte(source, mode, member))
        *p = value;
}
// Reads go to the current mode; only the store helper lets its caller choose another one.
uint8_t mode_read(uint8_t source, uint8_t PicModeData::*member)
{
    const uint8_t* p = mode_byte(source, PICTURE_MODE_CURRENT, member);
    return p != nullptr ? *p : 0;
}

}  // namespace

void fwif_color_set_brightness(uint8_t source, uint8_t value)
{
    // Printed before the store, so the line appears even if no record exists and the value is
    // dropped.
    printf("fwif_color_set_brightness=%d\n", value);
    mode_store(source, PICTURE_MODE_CURRENT, &PicModeData::brightness, value);
}
uint8_t fwif_color_get_brightness(uint8_t source)
{
    // Read once into a local, so the printed and the returned value are the same.
    const uint8_t value = mode_read(source, &PicModeData::brightness);
    printf("fwif_color_get_brightness=%d\n", value);
    return value;
}
void fwif_color_set_contrast(uint8_t source, uint8_t value)
{
    printf("fwif_color_set_contrast=%d\n", value);
    mode_store(source, PICTURE_MODE_CURRENT, &PicModeData::contrast, value);
}
uint8_t fwif_color_get_contrast(uint8_t source)
{
    const uint8_t value = mode_read(source, &PicModeData::contrast);
    printf("fwif_color_get_contrast=%d\n", value);
    return value;
}
void fwif_color_set_saturation(uint8_t source, uint8_t value)
{
    mode_store(source, PICTURE_MODE_CURRENT, &PicModeData::saturation, value);
}
uint8_t fwif_color_get_saturation(uint8_t source) { return mode_read(source, &PicModeData::saturation); }
void fwif_color_set_hue(uint8_t source, uint8_t value)
{
    mode_store(source, PICTURE_MODE_CURRENT, &PicModeData::hue, value);
}
void fwif_color_set_sharpness(uint8_t source, uint8_t value)
{
    mode_store(source, PICTURE_MODE_CURRENT, &PicModeData::sharpness, value);
}
uint8_t fwif_color_get_sharpness(uint8_t source) { return mode_read(source, &PicModeData::sharpness); }
uint8_t fwif_color_get_DccMode(uint8_t source)
{
    const uint8_t value = mode_read(source, &PicModeData::DccMode);
    printf("!!!!!!!!pCurPicModeData[mode].DccMode = %d\n", value);
    return value;
}
void fwif_color_set_picmode_item13(uint8_t source, uint8_t value)
{
    // The store goes to PICTURE_MODE_ITEM13 while the getter below reads the current mode. A value
    // set here is therefore read back only if the callback gives the same record for both.
    mode_store(source, PICTURE_MODE_ITEM13, &PicModeData::option13, value);
}
uint8_t fwif_color_get_picmode_item13(uint8_t source) { return mode_read(source, &PicModeData::option13); }
uint8_t fwif_color_get_picmode_MPEG(uint8_t source)
{
    const uint8_t value = mode_read(source, &PicModeData::MPEG);
    printf("!!!!!!!!pCurPicModeData[mode].MPEG = %d\n", value);
    return value;
}

// ---------------------------------------------------------------------------
// Curves and colour temperature.

#define DEFINE_CURVE_ITEM(setter, getter, curve, point)                    \
    void setter(uint8_t source, uint8_t value)                             \
    {                                                                      \
        if (PictureCurveData* r = fwif_color_get_picture_curve(source, 0)) \
            r->curve[point] = value;                                       \
    }                                                                      \
    uint8_t getter(uint8_t source)                                         \
    {                                                                      \
        const PictureCurveData* r = fwif_color_get_picture_curve(source, 0); \
        return r != nullptr ? r->curve[point] : 0;                         \
    }
// Each list entry becomes a setter and getter pair for one point of one curve, with selector 0. A
// missing record makes the setter do nothing and the getter return 0, so a new item needs only a
// list entry.
FWIF_COLOR_CURVE_ITEMS(DEFINE_CURVE_ITEM)
#undef DEFINE_CURVE_ITEM

#define DEFINE_TEMP_GAIN(setter, getter, member)                            \
    void setter(uint8_t source, uint8_t value)                              \
    {                                                                       \
        if (ColorTempData* r = fwif_color_get_color_temp_data(source, 0))   \
            r->member = value;                                              \
    }                                                                       \
    uint8_t getter(uint8_t source)                                          \
    {                                                                       \
        const ColorTempData* r = fwif_color_get_color_temp_data(source, 0); \
        return r != nullptr ? r->member : 0;                                \
    }
FWIF_COLOR_TEMP_GAINS(DEFINE_TEMP_GAIN)
#undef DEFINE_TEMP_GAIN

#define DEFINE_TEMP_OFFSET(setter, getter, member)                          \
    uint16_t setter(uint8_t source, uint32_t value)                         \
    {                                                                       \
        ColorTempData* r = fwif_color_get_color_temp_data(source, 0);       \
        if (r == nullptr)                                                   \
            return 0;                                                       \
        r->member = uint16_t(value);                                        \
        return r->member;                                                   \
    }                                                                       \
    uint16_t getter(uint8_t source)                                         \
    {                                                                       \
        const ColorTempData* r = fwif_color_get_color_temp_data(source, 0); \
        return r != nullptr ? r->member : 0;                                \
    }
FWIF_COLOR_TEMP_OFFSETS(DEFINE_TEMP_OFFSET)
#undef DEFINE_TEMP_OFFSET

// ---------------------------------------------------------------------------
// VIP quality items.

#define DEFINE_VIP_GETTER(getter, byte) \
    uint8_t getter(uint8_t source) { return vip_read(source, byte); }
#define DEFINE_VIP_PLAIN(setter, getter, byte) \
    void setter(uint8_t source, uint8_t value) { vip_store(source, byte, value); } \
    DEFINE_VIP_GETTER(getter, byte)
FWIF_COLOR_VIP_PLAIN_ITEMS(DEFINE_VIP_PLAIN)
FWIF_COLOR_VIP_NR_ITEMS(DEFINE_VIP_GETTER)
#undef DEFINE_VIP_PLAIN

namespace {

// One byte holds two settings, mode a in the low four bits and mode b in the high four, so each
// setter has to keep the other half.
constexpr size_t kDiModeByte = 5;

}  // namespace

void fwif_color_set_DI_mode_a(uint8_t source, uint8_t value)
{
    // Bits of value above the low four are dropped: 0x17 stored over 0x3A gives 0x37.
    if (uint8_t* p = vip_item(source, kDiModeByte))
        *p = uint8_t((*p & 0xF0) | (value & 0x0F));
}
uint8_t fwif_color_get_DI_mode_a(uint8_t source) { return vip_read(source, kDiModeByte) & 0x0F; }
void fwif_color_set_DI_mode_b(uint8_t source, uint8_t value)
{
    // The cast to eight bits cuts off what the shift pushes out: 0x12 stored over 0x3A gives 0x2A.
    if (uint8_t* p = vip_item(source, kDiModeByte))
        *p = uint8_t((value << 4) | (*p & 0x0F));
}
// The byte is unsigned, so the shift brings in zeros and no mask is needed.
uint8_t fwif_color_get_DI_mode_b(uint8_t source) { return vip_read(source, kDiModeByte) >> 4; }

// Items whose setters also act.
void fwif_color_set_BTR(uint8_t source, uint8_t value)
{
    printf("fwif_color_set_BTR=%d\n", value);
    // The getter uses the same byte number, so the two have to change together. The result is
    // ignored because no driver call depends on it.
    vip_store(source, 48, value);
}
uint8_t fwif_color_get_BTR(uint8_t source)
{
    const uint8_t value = vip_read(source, 48);
    printf("fwif_color_get_BTR=%d\n", value);
    return value;
}

void drvif_color_set_intra_all_pelorin_new_switch(uint8_t source, uint8_t value)
{
    printf("drvif_color_set_intra_all_pelorin_new_switch=%d\n", value);
    vip_store(source, 50, value);
}
uint8_t drvif_color_get_intra_all_pelorin_new_switch(uint8_t source)
{
    const uint8_t value = vip_read(source, 50);
    printf("drvif_color_get_intra_all_pelorin_new_switch=%d\n", value);
    return value;
}

void fwif_color_set_peaking_noise_threshold(uint8_t source, uint8_t value)
{
    // The driver is called only after the value is in the record, so the hardware does not get a
    // setting that the record lacks. The record is chosen by source, but the driver works on the
    // current channel.
    if (vip_store(source, 53, value))
        drvif_color_set_peaking_noise_threshold(current_channel(), value);
}
DEFINE_VIP_GETTER(fwif_color_get_peaking_noise_threshold, 53)

void fwif_color_set_rtnr_level_ctrl(uint8_t source, uint8_t value)
{
    // Same order as for the noise threshold: without a record the driver keeps its earlier level.
    if (vip_store(source, 54, value))
        drvif_color_rtnr_set_level_ctrl(current_channel(), value);
}
DEFINE_VIP_GETTER(fwif_color_get_rtnr_level_ctrl, 54)

void fwif_color_set_peaking_noise_mode(uint8_t source, uint8_t value)
{
    if (vip_store(source, 55, value))
        drvif_color_set_peaking_noise_mode(current_channel(), value);
}
DEFINE_VIP_GETTER(fwif_color_get_peaking_noise_mode, 55)

void fwif_color_set_peaking_noise_gain(uint8_t source, uint8_t value)
{
    if (vip_store(source, 56, value))
        drvif_color_set_peaking_noise_gain(current_channel(), value);
}
DEFINE_VIP_GETTER(fwif_color_get_peaking_noise_gain, 56)

void fwif_color_set_dnoise_mode(uint8_t source, uint8_t value)
{
    // The value reaches the driver as it was stored, with no range check on this side.
    if (vip_store(source, 57, value))
        drvif_color_set_dnoise_mode(current_channel(), value);
}
DEFINE_VIP_GETTER(fwif_color_get_dnoise_mode, 57)

void fwif_color_set_New_RTNR_mixcal_weight(uint8_t source, uint8_t value)
{
    printf("fwif_color_get_New_RTNR_mixcal_weight=%x\n", value);
    vip_store(source, 69, value);
}
uint8_t fwif_color_get_New_RTNR_mixcal_weight(uint8_t source)
{
    // Uses the pointer instead of vip_read so that a missing record returns 0 without printing;
    // the trace line then stands for a value really read.
    const uint8_t* p = vip_item(source, 69);
    if (p == nullptr)
        return 0;
    printf("fwif_color_get_New_RTNR_mixcal_weight=%x\n", *p);
    return *p;
}

void fwif_color_set_New_RTNR_style(uint8_t source, uint8_t value)
{
    printf("fwif_color_set_New_RTNR_style=%x\n", value);
    vip_store(source, 70, value);
}
uint8_t fwif_color_get_New_RTNR_style(uint8_t source)
{
    // As with the weight, nothing is printed when there is no record, and the 0 returned is the
    // default.
    const uint8_t* p = vip_item(source, 70);
    if (p == nullptr)
        return 0;
    printf("fwif_color_get_New_RTNR_style=%x\n", *p);
    return *p;
}
#undef DEFINE_VIP_GETTER

// ---------------------------------------------------------------------------
// Forwarders.

void fwif_color_set_adc_gain_offset(uint8_t channel, uint16_t value, uint8_t delta)
{
    // Passes its arguments straight on; no record is looked up or changed, so the getters above do
    // not show this setting.
    drvif_adc_set_gain_offset(channel, value, delta);
}

void fwif_color_DCLcall() { printf("DCLcall"); }
