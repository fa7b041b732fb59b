// Module 'R'.
#include "tuning/tuner/tuner_r.h"

#include <initializer_list>

#include "platform/reg_field.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/tuner/table_tuner.h"

// Drives the tuner through a register image: the code changes fields in the image and then sends
// whole bytes, one register per transfer. tunerR_BuildTuner installs the slots, and
// tunerR_Initialize loads the defaults, reads the calibration bytes, stores the IF and makes a
// first tune. It has to run before a frequency is set, because tunerR_Tune uses the stored IF,
// calibration values and internal standard. Each tune computes the PLL and VCO values with pure
// functions, writes them, and finishes with the tracking registers. All of this state is global,
// so two modules of this kind would share it.
TunerRState g_tuner_r;

namespace {

constexpr uint16_t kDefaults[TUNER_R_REGS] = {0x4C, 0x2B, 0x8E, 0x26, 0x66, 0xD8, 0x00, 0x00, 0x00, 0x0A, 0x17,
                                              0x43, 0x01, 0x25, 0x00, 0x80, 0x00, 0x00, 0x00, 0x57, 0x40, 0x00};

// Tracking coefficient sets c0-c4; band b uses set 2b for value A, 2b+1 for B.
constexpr uint16_t kTrackCoef[6][5] = {{26, 6, 68, 20, 45}, {16, 8, 88, 40, 0}, {27, 10, 54, 30, 20},
                                       {18, 10, 41, 20, 0}, {32, 10, 34, 8, 10}, {13, 15, 21, 16, 0}};

// Per internal standard type: reg 5 bit 7, reg 11 bits 6:4, reg 11 bits 2:0,
// reg 12 bits 1:0, reg 19 bit 6, bits 5:4, bits 3:2, bit 0.
struct StdFields {
    uint8_t r5b7, r11hi, r11lo, r12, r19b6, r19b54, r19b32, r19b0;
};
constexpr StdFields kStdFields[5] = {{1, 4, 3, 1, 1, 1, 1, 1},
                                     {1, 3, 3, 1, 1, 1, 1, 1},
                                     {0, 3, 5, 2, 0, 3, 3, 1},
                                     {0, 3, 3, 2, 0, 3, 3, 1},
                                     {1, 6, 1, 1, 1, 1, 1, 0}};
constexpr int32_t kStdTypes = 5;
constexpr int32_t kKinds = 3;

// VCO sub-band bounds (MHz) per range; the row index is the sub-band, except
// where a table gives its own sub-band.
struct VcoRow {
    // Rows are searched upwards and upTo is inclusive. The last rows of ranges 0 and 1 end at the
    // range limits, so only a VCO above 4876 MHz falls through to kVcoTopSubBand.
    uint16_t upTo;
    uint8_t subBand;
};
constexpr VcoRow kVcoRange0[] = {{2067, 0},  {2100, 1},  {2136, 2},  {2173, 3},  {2214, 4},
                                 {2255, 5},  {2299, 6},  {2346, 7},  {2399, 8},  {2452, 9},
                                 {2509, 10}, {2570, 11}, {2638, 12}, {2708, 13}, {2750, 14}};
constexpr VcoRow kVcoRange1[] = {{2792, 1},  {2839, 2},  {2890, 3},  {2944, 4},  {3000, 5},
                                 {3059, 6},  {3122, 7},  {3194, 8},  {3266, 9},  {3342, 10},
                                 {3425, 11}, {3516, 12}, {3612, 13}, {3650, 14}};
constexpr VcoRow kVcoRange2[] = {{3658, 0},  {3716, 2},  {3776, 2},  {3840, 3},  {3909, 4},
                                 {3980, 5},  {4054, 6},  {4134, 7},  {4226, 8},  {4318, 9},
                                 {4416, 10}, {4520, 11}, {4633, 12}, {4751, 13}, {4876, 14}};
constexpr uint8_t kVcoTopSubBand = 15;
constexpr uint32_t kVcoRange0Max = 2750, kVcoRange1Max = 3650;

// Divider select bounds of the LO (kHz).
constexpr uint32_t kLoD3Max = 137999, kLoD2Max = 274999, kLoD1Below = 550000;
// Prescaler switch points of the LO (kHz) for the types 0-3.
constexpr uint32_t kPrescalerX2Max = 275000, kPrescalerX1Min = 275001;
// Tracking bands and the low/high flags of register 5 (kHz).
constexpr uint32_t kBand0Max = 195999, kBand1Max = 439999;
constexpr uint32_t kLowBelow = 110000, kHighAbove = 344999;
constexpr uint32_t kReadyPolls = 65534;

TunerRState& st() { return g_tuner_r; }

uint16_t& img(uint8_t r) { return st().reg[r]; }

// One register byte; a failed read gives 0.
uint8_t reg_read(TUNER_MODULE* m, uint8_t r)
{
    uint8_t v = 0;
    m->i2c->subAddr = r;
    m->i2c->length = 1;
    m->i2c->read(m->i2c, &v);
    return v;
}

// Sends only the low byte. The result is 1 only when the bus reports 1; write_img drops it.
int reg_write(TUNER_MODULE* m, uint8_t r, uint16_t value)
{
    const uint8_t byte = uint8_t(value);
    m->i2c->subAddr = r;
    m->i2c->length = 1;
    return m->i2c->write(m->i2c, &byte) == 1 ? 1 : 0;
}

void write_img(TUNER_MODULE* m, uint8_t r) { reg_write(m, r, img(r)); }

// Takes the received frequency, not the LO, and selects one of three bands. The flags of bits 5
// and 6 are both clear from 110000 to 344999 kHz.
void tracking_set(TUNER_MODULE* m, uint32_t khz)
{
    const int b = khz <= kBand0Max ? 0 : khz <= kBand1Max ? 1 : 2;
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 3, 2), uint32_t(b));
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 5, 5), khz < kLowBelow ? 1 : 0);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 6, 6), khz > kHighAbove ? 1 : 0);
    write_img(m, TUNER_R_REG_MODE);
    const uint32_t fM = khz / 1000;
    const uint8_t* cal = st().cal;
    // Each band owns four calibration values, the first pair for A and the second for B. Band 1
    // uses cal[4] to cal[7] with coefficient sets 2 and 3.
    const uint8_t a = tunerR_TrackingValue(cal[4 * b], cal[4 * b + 1], fM, 2 * b);
    uint8_t v = tunerR_TrackingValue(cal[4 * b + 2], cal[4 * b + 3], fM, 2 * b + 1);
    img(TUNER_R_REG_TRACK_A) = a;
    write_img(m, TUNER_R_REG_TRACK_A);
    // The field has six bits, so a larger value is held at 63 rather than losing its upper bits.
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_TRACK_B, 5, 0), v > 63 ? 63 : v);
    write_img(m, TUNER_R_REG_TRACK_B);
}

int set_freq(TUNER_MODULE* m, uint32_t freq, uint32_t* store)
{
    *store = freq;
    m->curFreq = freq;
    // Turns 100 Hz units into kHz and drops what lies below 10 kHz: 552525 becomes 5525 * 10 =
    // 55250.
    tunerR_Tune(m, (freq / 100) * 10);
    // One flag serves both getters, which return 0 until a normal or search frequency has been
    // set.
    m->freqSet = 1;
    return 1;
}

void fill_slots(TUNER_MODULE* m)
{
    m->GetTunerType = table_tuner_GetTunerType;
    m->GetDeviceAddr = table_tuner_GetDeviceAddr;
    m->Initialize = tunerR_Initialize;
    m->SetRfFreqHz = tunerR_SetRfFreqHz;
    m->GetRfFreqHz = tunerR_GetRfFreqHz;
    m->SetRfFreqSearchHz = tunerR_SetRfFreqSearchHz;
    m->GetRfFreqSearchHz = tunerR_GetRfFreqSearchHz;
    m->SetRfFreqHzAfc = tunerR_SetRfFreqHz;
    m->SetStandardMode = tunerR_SetStandardMode;
    m->GetStandardMode = tunerR_GetStandardMode;
    m->GetIfFreqHz = tunerR_GetIfFreqHz;
    m->GetDivider = table_tuner_GetDivider;
    m->GetFreqStep = table_tuner_GetFreqStep;
    m->GetBandIndex = tunerR_GetBandIndex;
}

}  // namespace

void tunerR_BuildTuner(TUNER_MODULE_HANDLE* out, TUNER_MODULE* storage, TUNER_DELAY_FUNC* delay, TUNER_I2C* i2c,
                       uint8_t addr, uint32_t, uint32_t maxFreq, uint32_t minFreq, uint32_t, uint32_t)
{
    // The module type comes from the user data, which must be filled in before the build.
    tuner_module_init(storage, g_ifd_user_data.tuner.tunerType, addr, delay, i2c, maxFreq, minFreq);
    fill_slots(storage);
    *out = tuner_module_register(storage);
}

// ---- slots ----

int tunerR_Initialize(TUNER_MODULE* m)
{
    for (uint8_t r = 0; r < TUNER_R_REGS; ++r)
        img(r) = kDefaults[r];
    for (uint8_t r = 0; r < TUNER_R_REGS; ++r)
        write_img(m, r);
    tunerR_Calibrate(m);
    // The IF is taken over here, from 100 Hz units to kHz in steps of 10. A later change of
    // ifFreq[0] reaches tunerR_GetIfFreqHz but not the tuning until the next initialisation.
    st().ifKhz = (g_ifd_user_data.tuner.ifFreq[0] / 100) * 10;
    st().refDivisor = TUNER_R_REF_DIVISOR;
    st().fractionScale = TUNER_R_FRACTION_SCALE;
    tunerR_SetInternalStandard(m, 2, 0);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 4, 4), 1);
    write_img(m, TUNER_R_REG_MODE);
    tunerR_Tune(m, TUNER_R_INIT_KHZ);
    // The values read are dropped; neither the image nor the result depends on them.
    for (uint8_t r = 0; r < TUNER_R_REGS; ++r)
        reg_read(m, r);
    return 1;
}

int tunerR_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq) { return set_freq(m, freq, &st().freq); }

int tunerR_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq) { return set_freq(m, freq, &st().searchFreq); }

int tunerR_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq)
{
    if (m->freqSet != 1)
        return 0;
    *freq = st().freq;
    return 1;
}

int tunerR_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq)
{
    if (m->freqSet != 1)
        return 0;
    *freq = st().searchFreq;
    return 1;
}

// Reduces the standard to internal type 2 or 3 and bit 4 of the mode register, which is clear only
// for standard 0. The kind is merely stored for the getter, as the internal kind stays 0. No
// retune happens here.
int tunerR_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind)
{
    const int32_t type = int32_t(standard);
    if (type == 0) {
        tunerR_SetInternalStandard(m, 2, 0);
        shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 4, 4), 0);
    } else if (type == 1 || type == 2) {
        tunerR_SetInternalStandard(m, 2, 0);
        shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 4, 4), 1);
    } else {
        tunerR_SetInternalStandard(m, 3, 0);
        shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 4, 4), 1);
    }
    // tunerR_SetInternalStandard has already sent this register with the old bit 4, so it goes out
    // again with the new one.
    write_img(m, TUNER_R_REG_MODE);
    st().standard = standard;
    st().kind = kind;
    return 1;
}

int tunerR_GetStandardMode(TUNER_MODULE*, uint32_t* standard, uint32_t* kind)
{
    *standard = st().standard;
    *kind = st().kind;
    return 1;
}

int tunerR_GetIfFreqHz(TUNER_MODULE*, uint32_t* freq)
{
    *freq = g_ifd_user_data.tuner.ifFreq[0];
    return 1;
}

int tunerR_GetBandIndex(TUNER_MODULE*, uint32_t freq, uint8_t* band)
{
    const TUNER_DATA& t = g_ifd_user_data.tuner;
    *band = freq < t.bandLimit[0] ? 1 : freq < t.bandLimit[1] ? 2 : 4;
    return 1;
}

// ---- chip sequences ----

TunerRPll tunerR_Pll(uint32_t loKhz, uint32_t prescalerSel, int32_t stdType)
{
    TunerRPll pll = {};
    pll.lo = loKhz;
    pll.d = loKhz <= kLoD3Max ? 3 : loKhz <= kLoD2Max ? 2 : loKhz < kLoD1Below ? 1 : 0;
    pll.m = 1u << (pll.d + 2);
    pll.p = 1u << prescalerSel;
    // Types 0 to 3 use prescaler 2 up to 275000 kHz and 1 above. Type 4 only raises 1 to 2, and
    // other types keep the current select. Values 4 and 8 from selects 2 and 3 pass unchanged.
    if (stdType >= 0 && stdType <= 3) {
        if (pll.p == 1 && loKhz <= kPrescalerX2Max)
            pll.p = 2;
        else if (pll.p == 2 && loKhz >= kPrescalerX1Min)
            pll.p = 1;
    } else if (stdType == 4 && pll.p == 1) {
        pll.p = 2;
    }
    const uint32_t n = pll.p * loKhz * pll.m;
    pll.nint = n / TUNER_R_REF_DIVISOR;
    const uint32_t r = n - pll.nint * TUNER_R_REF_DIVISOR;
    // The remainder is below 64000, so the product stays below 2^31 and fits 32 bits. The scale is
    // rounded down, which keeps the fraction below 2^20 and within its field.
    pll.fraction = (r * TUNER_R_FRACTION_SCALE) >> 11;
    return pll;
}

// Packs divider select, sub-band and range into one byte. For d = 3 and 3200 MHz the range is 1
// and the sub-band 9, so the result is 3 + 36 + 64 = 103.
uint8_t tunerR_VcoReg(uint8_t d, uint32_t vcoMhz)
{
    uint32_t range;
    const VcoRow* rows;
    size_t count;
    if (vcoMhz <= kVcoRange0Max) {
        range = 0, rows = kVcoRange0, count = sizeof kVcoRange0 / sizeof kVcoRange0[0];
    } else if (vcoMhz <= kVcoRange1Max) {
        range = 1, rows = kVcoRange1, count = sizeof kVcoRange1 / sizeof kVcoRange1[0];
    } else {
        range = 2, rows = kVcoRange2, count = sizeof kVcoRange2 / sizeof kVcoRange2[0];
    }
    uint32_t sub = kVcoTopSubBand;
    for (size_t i = 0; i < count; ++i)
        if (vcoMhz <= rows[i].upTo) {
            sub = rows[i].subBand;
            break;
        }
    return uint8_t(d + (sub << 2) + (range << 6));
}

// Evaluates about 100 * exp(e / 1110) in integers, rounds it to hundredths and subtracts an
// offset. With set 0, x = y = 32 and 100 MHz: p = 7424, d = 1484, g = 535 and s = 20849, so the
// value is 208 - 45 = 163.
uint8_t tunerR_TrackingValue(uint8_t x, uint8_t y, uint32_t fMhz, int set)
{
    const uint16_t* c = kTrackCoef[set];
    const uint16_t p = uint16_t(4 * (64 * c[0] + c[1] * x));
    // Calibration values have at most six bits, and for y up to 63 this difference stays positive
    // in all six sets, so the unsigned type does not wrap.
    const uint16_t diff = uint16_t(64 * c[2] - c[3] * y);
    const uint16_t d = uint16_t(uint32_t(diff) * fMhz / 250);
    uint32_t s = 0;
    // When d reaches p the sum stays 0, and so does the result.
    if (d < p) {
        const uint16_t e = uint16_t(p - d);
        const uint16_t g = uint16_t(10u * e / 111);
        s = 100u + g;
        uint16_t t = g;
        // Each term of the exponential series comes from the one before it, multiplied by g and
        // divided by 100 * i, truncated every time. Changing the order of the operations changes
        // the register values.
        for (uint32_t i = 2; i <= 11; ++i) {
            t = uint16_t(uint32_t(t) * g / (100 * i));
            s += t;
        }
    }
    // The comparison comes before the subtraction because an unsigned result below zero would wrap
    // to a huge number and end up as 255.
    uint32_t v = 100u * c[4] < s + 50 ? (s + 50) / 100 - c[4] : 0;
    return uint8_t(v >= 255 ? 255 : v);
}

// The IF is added for the PLL alone; tracking gets the plain frequency.
void tunerR_Tune(TUNER_MODULE* m, uint32_t khz)
{
    const uint32_t sel = shadow_get(st().reg, reg_field<uint16_t>(TUNER_R_REG_FRAC_HI, 5, 4));
    const TunerRPll pll = tunerR_Pll(khz + st().ifKhz, sel, st().stdType);
    // The prescaler select is kept in the image between tunes and rewritten only when tunerR_Pll
    // has swapped 1 and 2.
    if (pll.p != (1u << sel)) {
        shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_FRAC_HI, 5, 4), pll.p == 2 ? 1 : 0);
        write_img(m, TUNER_R_REG_FRAC_HI);
    }
    img(TUNER_R_REG_NINT) = uint16_t(pll.nint & 0xff);
    write_img(m, TUNER_R_REG_NINT);
    // The LO is cut to whole MHz before multiplying: 100100 kHz with m = 32 gives 3200, not 3203.
    img(TUNER_R_REG_VCO) = tunerR_VcoReg(pll.d, (pll.lo / 1000) * pll.m);
    write_img(m, TUNER_R_REG_VCO);
    // Only the low four bits change, so the prescaler select in the same register survives.
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_FRAC_HI, 3, 0), pll.fraction >> 16);
    write_img(m, TUNER_R_REG_FRAC_HI);
    img(TUNER_R_REG_FRAC_MID) = uint16_t((pll.fraction >> 8) & 0xff);
    write_img(m, TUNER_R_REG_FRAC_MID);
    img(TUNER_R_REG_FRAC_LO) = uint16_t(pll.fraction & 0xff);
    write_img(m, TUNER_R_REG_FRAC_LO);
    tracking_set(m, khz);
}

// Reads eleven bytes through an index and data register pair and keeps bytes 1 to 9 as twelve
// 6-bit values for tracking_set.
void tunerR_Calibrate(TUNER_MODULE* m)
{
    uint8_t v[TUNER_R_CAL_BYTES];
    for (uint8_t i = 0; i < TUNER_R_CAL_BYTES; ++i) {
        // Written past the image, which keeps its own value for the index register.
        reg_write(m, TUNER_R_REG_CAL_INDEX, i);
        v[i] = reg_read(m, TUNER_R_REG_CAL_DATA);
    }
    reg_write(m, TUNER_R_REG_CAL_INDEX, 0);
    reg_write(m, TUNER_R_REG_CAL_LAST, v[10]);
    // Register 15 gets its image value back once the reads are done.
    write_img(m, TUNER_R_REG_CAL_END);
    uint8_t* cal = st().cal;
    // Three bytes hold four values, highest bits first. The bytes 0xB4, 0x5C, 0x9A give 45, 5, 50
    // and 26.
    for (int k = 0; k < 3; ++k) {
        const uint8_t a = v[3 * k + 1], b = v[3 * k + 2], c = v[3 * k + 3];
        cal[4 * k] = uint8_t(a >> 2);
        cal[4 * k + 1] = uint8_t((a & 0x03) << 4 | b >> 4);
        cal[4 * k + 2] = uint8_t((b & 0x0f) << 2 | c >> 6);
        cal[4 * k + 3] = uint8_t(c & 0x3f);
    }
}

void tunerR_SetInternalStandard(TUNER_MODULE* m, int32_t type, int32_t kind)
{
    // Stored before the range check, so an unsupported type still changes the prescaler rule in
    // tunerR_Pll although no register is touched.
    st().stdType = type;
    if (type < 0 || type >= kStdTypes || kind < 0 || kind >= kKinds)
        return;
    const StdFields& f = kStdFields[type];
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 7, 7), f.r5b7);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_FILTER, 6, 4), f.r11hi);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_FILTER, 2, 0), f.r11lo);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_GAIN, 1, 0), f.r12);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_STD, 6, 6), f.r19b6);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_STD, 5, 4), f.r19b54);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_STD, 3, 2), f.r19b32);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_STD, 0, 0), f.r19b0);
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 1, 0), uint32_t(kind));
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_KIND2, 3, 3), kind == 2 ? 1 : 0);
    // Kind 2 replaces three fields taken from the table, so this has to follow the table values.
    if (kind == 2) {
        shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_FILTER, 2, 0), 3);
        shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_GAIN, 1, 0), 3);
        shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_MODE, 7, 7), 1);
    }
    // All fields are settled in the image first, so the chip sees each of the five registers once,
    // in its final form.
    for (uint8_t r : {TUNER_R_REG_MODE, TUNER_R_REG_KIND2, TUNER_R_REG_FILTER, TUNER_R_REG_GAIN, TUNER_R_REG_STD})
        write_img(m, r);
}

// A failed read gives 0, which counts as not ready while polling and as no level afterwards. When
// the polls run out the level is read all the same.
bool tunerR_StatusQuery(TUNER_MODULE* m)
{
    for (uint32_t i = 0; i < kReadyPolls; ++i)
        if (reg_read(m, TUNER_R_REG_READY) & 1)
            break;
    shadow_set(st().reg, reg_field<uint16_t>(TUNER_R_REG_STATUS_SEL, 3, 2), 1);
    write_img(m, TUNER_R_REG_STATUS_SEL);
    const uint8_t level = reg_read(m, TUNER_R_REG_LEVEL) & 0x07;
    // The two end values of the three-bit field, 0 and 7, give false.
    return level >= 1 && level <= 6;
}

int tunerR_Spare1() { return 1; }

int tunerR_Spare2() { return 1; }
