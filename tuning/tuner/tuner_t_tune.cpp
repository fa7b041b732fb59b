// Module 'T': the tuning sequence, LO, frequency offset, IF and harmonic
// rotation, band, tracking-filter and gain codes.
#include "tuning/tuner/tuner_t.h"

#include <cstdlib>
#include <cstring>

namespace {

TUNER_T_DEVICE& dev() { return g_tuner_t.dev; }

bool early_rev() { return dev().revision <= 1; }

constexpr uint8_t kRegState = 0x60;
constexpr int32_t kTargetEarly = 1500000, kTargetLate = 1750000;
constexpr int32_t kEarlyOffsetHz = 250000;
constexpr int32_t kIfShiftHz = 1750000;
constexpr int32_t kBandBitLimit = 54359376;
constexpr int kLockRounds = 100;

// Channel filters, registers 0x31-0x5C, by bandwidth code.
constexpr uint8_t kFilterFirst = 0x31;
constexpr uint8_t kFilterBytes = 44;
constexpr uint8_t kChannelFilter[3][kFilterBytes] = {
    {0x05, 0xFF, 0xE8, 0xE4, 0x09, 0x1D, 0xF1, 0xD3, 0x11, 0x00, 0x40, 0x00, 0xED, 0xBF, 0xA6,
     0x3F, 0x16, 0x00, 0x7B, 0x00, 0xE8, 0x3F, 0x57, 0x3F, 0x1A, 0x00, 0xE8, 0x00, 0xE4, 0x3F,
     0xB9, 0x3E, 0x1D, 0x00, 0xEA, 0x01, 0xE2, 0x3F, 0xAA, 0x3C, 0x1E, 0x00, 0x3C, 0x0A},
    {0x00, 0xFC, 0xEA, 0xEE, 0x11, 0x0B, 0xE2, 0x00, 0x2B, 0x00, 0xE8, 0x3F, 0xD1, 0xBF, 0x3D,
     0x00, 0x20, 0x00, 0x9A, 0x3F, 0x0E, 0x00, 0x85, 0x00, 0xA1, 0x3F, 0x80, 0x3F, 0xD0, 0x00,
     0x39, 0x00, 0xB0, 0x3E, 0x7B, 0x00, 0xC8, 0x01, 0xF2, 0x3D, 0xE3, 0x3D, 0x75, 0x08},
    {0x00, 0x00, 0xF9, 0x0D, 0x22, 0xF3, 0xF2, 0x2A, 0xE8, 0x3F, 0xDD, 0x3F, 0x4B, 0x40, 0xDF,
     0x3F, 0xBA, 0x3F, 0x7D, 0x00, 0xD7, 0x3F, 0x7F, 0x3F, 0xCB, 0x00, 0xCF, 0x3F, 0x1A, 0x3F,
     0x4F, 0x01, 0xC9, 0x3F, 0x46, 0x3E, 0x7C, 0x02, 0xC5, 0x3F, 0x2D, 0x3B, 0x1B, 0x0A},
};

// Registers 0xBB-0xD2 of revision 2 and above.
constexpr uint8_t kLateFirst = 0xBB;
constexpr uint8_t kLateRegs[24] = {0xEA, 0xFC, 0x0D, 0x13, 0x01, 0xEA, 0xED, 0x0E, 0x28, 0x12, 0xDC, 0xC9,
                                   0x01, 0x4E, 0x48, 0xD2, 0x64, 0xAF, 0xFF, 0xE5, 0x5A, 0x20, 0x01, 0x03};

// LO dividers by target.
struct DividerRow {
    int32_t from;  // lowest target of the row
    int32_t d;
    uint8_t r14, r13;
};
constexpr DividerRow kDividers[] = {{434875001, 4, 1, 2},
                                    {217437501, 8, 3, 1},
                                    {108718751, 16, 2, 0},
                                    {54359376, 32, 6, 0},
                                    {INT32_MIN, 64, 7, 0}};

// Register 0x2B by LO, 112.5 MHz apart.
constexpr int32_t kLoBandStep = 112500000;
constexpr uint8_t kLoBandFirst = 0x57, kLoBandLast = 0x50;

// Tracking bands: lower calibration frequency (kHz) and code limit.
constexpr int32_t kTrackLowKhz[TUNER_T_BANDS] = {57000, 207000, 489000};
constexpr uint8_t kTrackLimit[TUNER_T_BANDS] = {63, 63, 31};

// Gain code adjustments by band: limits (MHz) and adjustments.
struct GainAdjust {
    int n;
    int32_t limitMhz[7];
    int8_t adjust[7];
};
constexpr GainAdjust kGainAdjust[TUNER_T_BANDS] = {
    {3, {125, 150, 1000}, {0, -1, -2}},
    {3, {225, 375, 1000}, {0, 0, 0}},
    {7, {475, 550, 650, 700, 775, 875, 1000}, {0, 1, 2, 3, 4, 5, 6}},
};

constexpr int32_t kHarmonicStep = 24000000;
constexpr int32_t kHarmonicReach = 4000000;
constexpr int32_t kHarmonicGuard = 250000;
constexpr int32_t kHarmonicUnit = 31250;
constexpr int32_t kHarmonicFlip = 3000000;
constexpr uint32_t kTwo22 = 1u << 22;

int band_of(int32_t loHz)
{
    if (loHz <= dev().bandSplitLowHz)
        return 0;
    return loHz <= dev().bandSplitHighHz ? 1 : 2;
}

int pulse_start() { return tunerT_Pulse(0x24, 0); }

// Up to 100 refreshes for both lock bits of register 0x01.
int wait_lock(bool* locked)
{
    *locked = false;
    for (int i = 0; i < kLockRounds; ++i) {
        int err;
        const uint8_t bits = tunerT_StatusBits(0x01, 3, 0, &err);
        if (err != TUNER_T_OK)
            return err;
        if ((bits & 0x09) == 0x09) {
            *locked = true;
            return TUNER_T_OK;
        }
        tunerT_Delay(1);
    }
    return TUNER_T_OK;
}

int build_tuning_image()
{
    TUNER_T_DEVICE& d = dev();
    uint8_t* image = g_tuner_t.image;
    memcpy(image, g_tuner_t_tuning_image, TUNER_T_IMAGE_BYTES);
    tunerT_ImageBits(0x67, 2, 2, 0);
    tunerT_ImageBits(0xA7, 1, 1, 0);
    if (early_rev())
        tunerT_ImageBits(0x12, 2, 2, 1);
    tunerT_ImageOutputSettings();
    tunerT_ImageBits(0x26, 4, 4, 0);
    tunerT_ImageBits(kRegState, 5, 5, 1);
    tunerT_ImageBits(kRegState, 7, 6, 2);
    // Standard settings.
    tunerT_ImageBits(0x84, 3, 0, 0xA);
    tunerT_ImageBits(0x85, 3, 0, 0xB);
    tunerT_ImageBits(0x86, 3, 0, 0xC);
    tunerT_ImageBits(0x68, 1, 0, 0);
    tunerT_ImageBits(0x1B, 3, 2, 1);
    tunerT_ImageBits(0x9B, 3, 0, 5);
    tunerT_ImageBits(0x9C, 6, 4, 3);
    tunerT_ImageBits(0x9B, 6, 4, 4);
    tunerT_ImageBits(0x9A, 2, 0, 3);
    tunerT_ImageBits(0x97, 3, 0, 3);
    tunerT_ImageBits(0xA5, 1, 0, 2);
    tunerT_ImageBits(0x97, 6, 4, 4);
    tunerT_ImageBits(0x6A, 7, 4, 0xD);
    tunerT_ImageBits(0x26, 3, 2, 1);
    tunerT_ImageBits(0x68, 3, 2, 0);
    tunerT_ImageBits(0x9D, 2, 0, 4);
    tunerT_ImageBits(0x9D, 6, 4, 4);
    tunerT_ImageBits(0x12, 4, 3, 3);
    tunerT_ImageBits(0x97, 7, 7, 0);
    tunerT_ImageBits(0x98, 7, 0, uint32_t(d.refCode[1]) & 0xff);
    tunerT_ImageBits(0x99, 3, 0, uint32_t(d.refCode[1]) >> 8);
    tunerT_ImageBits(0x9E, 5, 5, 1);
    tunerT_ImageBits(0x9E, 3, 3, 1);
    tunerT_ImageBits(0xA6, 7, 7, 1);
    tunerT_ImageBits(0xA5, 4, 2, 2);
    tunerT_ImageBits(0x84, 7, 4, 7);
    if (d.bandwidthCode > 2)
        return TUNER_T_ERR_INDEX;
    memcpy(&image[kFilterFirst - TUNER_T_IMAGE_FIRST], kChannelFilter[d.bandwidthCode], kFilterBytes);
    tunerT_ImageBits(0x2C, 4, 0, d.filterCode[d.bandwidthCode]);
    if (!early_rev()) {
        tunerT_ImageBits(0xB6, 4, 2, 7);
        tunerT_ImageBits(0x5E, 6, 6, 1);
        tunerT_WriteBlock(kLateFirst, kLateRegs, sizeof kLateRegs, 0);
    }
    tunerT_ImageBits(0x82, 7, 0, early_rev() ? 0xFA : 0xEB);
    tunerT_ImageBits(0x7F, 3, 3, 0);
    tunerT_ImageBits(0xAF, 4, 4, 0);
    tunerT_ImageBits(0xAF, 5, 5, 1);
    tunerT_ImageBits(0x7A, 5, 5, 1);
    int err = tunerT_WriteBlock(TUNER_T_IMAGE_FIRST, image, TUNER_T_IMAGE_WRITTEN, 1);
    if (err != TUNER_T_OK)
        return err;
    return tunerT_PulseInverted(0x97, 7);
}

int frequency_plan()
{
    TUNER_T_DEVICE& d = dev();
    const int32_t t = d.rfHz + (early_rev() ? kTargetEarly : kTargetLate);
    int err = tunerT_SetBits(0x13, 7, 6, t < kBandBitLimit ? 0 : 3, 1);
    if (err != TUNER_T_OK || (err = tunerT_SetLo(t)) != TUNER_T_OK)
        return err;
    int32_t f = t - d.loHz;
    if (early_rev())
        f += kEarlyOffsetHz;
    if ((err = tunerT_SetFreqOffset(f)) != TUNER_T_OK)
        return err;
    return tunerT_SetIf(d.ifHz - kIfShiftHz);
}

int harmonic_rotation()
{
    TunerTRotation r;
    const int err = tunerT_Rotation(dev().loHz, dev().rfHz, &r);
    if (err != TUNER_T_OK)
        return err;
    const uint8_t words[6] = {uint8_t(r.c), uint8_t(r.c >> 8), uint8_t(r.c >> 16),
                              uint8_t(r.s), uint8_t(r.s >> 8), uint8_t(r.s >> 16)};
    tunerT_WriteBlock(0x89, words, sizeof words, 0);
    return tunerT_SetBits(0x88, 3, 3, r.enable, 1);
}

void band_select()
{
    static constexpr uint8_t kR18[TUNER_T_BANDS] = {2, 0, 1}, kR17[TUNER_T_BANDS] = {0, 1, 1};
    const int b = band_of(dev().loHz);
    tunerT_SetBits(0x18, 3, 2, kR18[b], 0);
    tunerT_SetBits(0x17, 7, 7, kR17[b], 0);
    tunerT_SetBits(0x16, 2, 1, uint32_t(b), 0);
}

int gain_code()
{
    TUNER_T_DEVICE& d = dev();
    const int b = band_of(d.loHz);
    int32_t g = d.trackGain[b][0] - (b == 2 ? 1 : 0);
    const GainAdjust& a = kGainAdjust[b];
    int row = a.n - 1;
    for (int i = 0; i < a.n; ++i)
        if (int64_t(a.limitMhz[i]) * 1000000 > d.loHz) {
            row = i;
            break;
        }
    g += a.adjust[row];
    const int err = tunerT_ReadSensor();
    if (err != TUNER_T_OK)
        return err;
    const int32_t diff = int32_t(d.sensorNow) - d.sensorRef;
    g -= (diff >= 0 ? diff + 80 : diff - 80) / 160;
    g = g < 0 ? 0 : g > 15 ? 15 : g;
    return tunerT_SetBits(0x16, 6, 3, uint32_t(g), 1);
}

}  // namespace

const int32_t g_tuner_t_harmonic[97] = {
    2097151, 2096871, 2096029, 2094626, 2092662, 2090138, 2087054, 2083411, 2079211, 2074453, 2069141, 2063275,
    2056856, 2049886, 2042368, 2034303, 2025693, 2016541, 2006849, 1996620, 1985856, 1974561, 1962737, 1950387,
    1937516, 1924125, 1910220, 1895803, 1880878, 1865450, 1849523, 1833100, 1816187, 1798787, 1780906, 1762548,
    1743718, 1724421, 1704663, 1684448, 1663783, 1642671, 1621120, 1599135, 1576722, 1553887, 1530636, 1506975,
    1482910, 1458449, 1433597, 1408361, 1382748, 1356765, 1330419, 1303717, 1276665, 1249272, 1221544, 1193490,
    1165115, 1136429, 1107439, 1078152, 1048576, 1018720, 988591,  958197,  927547,  896648,  865509,  834139,
    802545,  770737,  738722,  706509,  674107,  641525,  608771,  575854,  542783,  509566,  476213,  442733,
    409134,  375426,  341617,  307716,  273733,  239677,  205557,  171382,  137160,  102902,  68617,   34313,
    0};

void tunerT_ImageOutputSettings()
{
    tunerT_ImageBits(0x15, 1, 1, 1);
    tunerT_ImageBits(0x15, 2, 2, 0);
    tunerT_ImageBits(0x12, 0, 0, 1);
    tunerT_ImageBits(0xB4, 2, 0, 6);
}

int tunerT_Tune()
{
    int err;
    if (tunerT_StatusBits(kRegState, 5, 5, &err) != 1)
        return err != TUNER_T_OK ? err : TUNER_T_ERR_STATE;
    if ((err = tunerT_CheckAddress()) != TUNER_T_OK || (err = tunerT_CheckConfig(true)) != TUNER_T_OK)
        return err;
    if ((err = build_tuning_image()) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0x9E, 5, 5, 0, 0);
    tunerT_SetBits(0x9E, 3, 3, 0, 0);
    if ((err = tunerT_SetBits(0x9E, 4, 4, 0, 1)) != TUNER_T_OK)
        return err;
    if ((err = tunerT_SetBits(0x9E, 0, 0, 1, 1)) != TUNER_T_OK)
        return err;
    tunerT_Delay(2);
    tunerT_SetBits(0x9E, 0, 0, 0, 0);
    if ((err = tunerT_SetBits(0x9E, 1, 1, 1, 1)) != TUNER_T_OK)
        return err;
    if ((err = frequency_plan()) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0xAF, 3, 0, 0, 0);
    tunerT_SetBits(0xAF, 6, 6, 0, 0);
    tunerT_SetBits(0xBA, 7, 1, 4, 0);
    if ((err = tunerT_SetBits(0x83, 7, 0, early_rev() ? 0x80 : 0xAA, 1)) != TUNER_T_OK)
        return err;
    if ((err = harmonic_rotation()) != TUNER_T_OK)
        return err;
    band_select();
    const int b = band_of(dev().loHz);
    uint8_t code;
    if ((err = tunerT_TrackCode(b, dev().loHz, dev().trackBase[b], dev().trackRatio[b], &code)) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0xA8, 5, 0, code, 0);
    if ((err = gain_code()) != TUNER_T_OK || (err = tunerT_GainControl()) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0x9E, 5, 5, 1, 0);
    return tunerT_SetBits(0x9E, 3, 3, 1, 1);
}

TunerTLoPlan tunerT_LoPlan(int32_t targetHz, uint8_t revision)
{
    TunerTLoPlan p = {};
    for (const DividerRow& r : kDividers)
        if (targetHz >= r.from) {
            p.d = r.d, p.r14 = r.r14, p.r13 = r.r13;
            break;
        }
    const bool half = targetHz >= kDividers[0].from && revision <= 1;
    p.stepHz = half ? 500000 : 1000000;
    p.refWord = half ? 48 : 24;
    const int64_t h = p.d / 2;
    p.n = int32_t((int64_t(targetHz) * h + p.stepHz / 2 - 1) / p.stepHz);
    p.loHz = int32_t(int64_t(p.n) * p.stepHz / h);
    return p;
}

int tunerT_SetLo(int32_t targetHz)
{
    const TunerTLoPlan p = tunerT_LoPlan(targetHz, dev().revision);
    tunerT_SetBits(0x14, 2, 0, p.r14, 0);
    tunerT_SetBits(0x13, 5, 4, p.r13, 0);
    tunerT_SetBits(0x20, 7, 0, uint32_t(p.n / 16) & 0xff, 0);
    tunerT_SetBits(0x21, 4, 0, uint32_t(p.n % 16), 0);
    tunerT_SetBits(0x22, 6, 0, p.refWord, 0);
    tunerT_SetBits(0x23, 1, 0, p.n < 1035 ? 0 : p.n < 1230 ? 1 : p.n < 1463 ? 2 : 3, 0);
    tunerT_SetBits(0x23, 7, 4, 0, 0);
    int err = tunerT_FlushDirty();
    if (err != TUNER_T_OK || (err = pulse_start()) != TUNER_T_OK)
        return err;
    bool locked;
    if ((err = wait_lock(&locked)) != TUNER_T_OK)
        return err;
    if (!locked) {
        if ((err = pulse_start()) != TUNER_T_OK || (err = wait_lock(&locked)) != TUNER_T_OK)
            return err;
        if (!locked)
            return TUNER_T_ERR_LOCK;
    }
    const uint8_t vco = tunerT_StatusBits(0x01, 7, 4, &err);
    if (err != TUNER_T_OK)
        return err;
    const uint8_t v = tunerT_Bits(0x02, 3, 0);
    if (vco == 0x8) {
        tunerT_SetBits(0x1E, 4, 3, v < 5 ? 1 : 2, 0);
        if ((err = tunerT_SetBits(0x1E, 0, 0, 0, 1)) != TUNER_T_OK)
            return err;
    } else if (vco == 0x6 && v <= 8) {
        tunerT_SetBits(0x24, 3, 2, 1, 0);
        if ((err = tunerT_SetBits(0x15, 0, 0, 1, 1)) != TUNER_T_OK)
            return err;
    }
    dev().loHz = p.loHz;
    tunerT_SetBits(0xBA, 0, 0, p.d == 4 || p.d == 8 ? 1 : 0, 0);
    int32_t step = p.loHz / kLoBandStep;
    if (step > kLoBandFirst - kLoBandLast)
        step = kLoBandFirst - kLoBandLast;
    return tunerT_SetBits(0x2B, 7, 0, uint32_t(kLoBandFirst - step), 1);
}

int tunerT_SetFreqOffset(int32_t offsetHz)
{
    const int64_t mag = offsetHz < 0 ? -int64_t(offsetHz) : int64_t(offsetHz);
    uint32_t v = uint32_t(mag * 4096 / 46875);
    if (offsetHz < 0)
        v = 0x100000u - v;
    const uint8_t block[3] = {uint8_t(v), uint8_t(v >> 8),
                              uint8_t((g_tuner_t.dev.shadow[0x91] & 0xF0) | ((v >> 16) & 0x0F))};
    return tunerT_WriteBlock(0x8F, block, sizeof block, 1);
}

int tunerT_SetIf(int32_t hz)
{
    const int64_t e = hz;
    int64_t v = e * 16 / 46875;
    if ((v + 1) * 46875 / 16 - e < e - v * 46875 / 16)
        ++v;
    tunerT_SetBits(0x7D, 7, 0, uint32_t(v) & 0xff, 0);
    tunerT_SetBits(0x7E, 7, 0, uint32_t(v >> 8) & 0xff, 0);
    return TUNER_T_OK;
}

int tunerT_ReadSensor()
{
    TUNER_T_DEVICE& d = dev();
    const uint8_t ch = tunerT_Bits(0x95, 3, 0), b2 = tunerT_Bits(0x96, 2, 2);
    tunerT_SetBits(0x95, 3, 0, 11, 0);
    tunerT_SetBits(0x96, 2, 2, 0, 0);
    int err = tunerT_SetBits(0x1B, 4, 4, 1, 1);
    if (err != TUNER_T_OK)
        return err;
    tunerT_Delay(1);
    if ((err = tunerT_Refresh()) != TUNER_T_OK)
        return err;
    const int16_t m = int16_t(d.shadow[0x07] | d.shadow[0x08] << 8);
    tunerT_SetBits(0x96, 2, 2, b2, 0);
    tunerT_SetBits(0x1B, 4, 4, 0, 0);
    if ((err = tunerT_SetBits(0x95, 3, 0, ch, 1)) != TUNER_T_OK)
        return err;
    d.sensorNow = int16_t(m < 2048 ? m + 2048 : m - 2048);
    return TUNER_T_OK;
}

int tunerT_Rotation(int32_t loHz, int32_t rfHz, TunerTRotation* out)
{
    *out = {0, 0, 0};
    const int32_t n = (loHz + kHarmonicReach) / kHarmonicStep;
    const int32_t d = loHz - n * kHarmonicStep;
    const int32_t gap = loHz - rfHz;
    if (d < -kHarmonicReach || d > kHarmonicReach || (gap - kHarmonicGuard < d && d < gap + kHarmonicGuard))
        return TUNER_T_OK;
    int32_t k = std::abs(d) / kHarmonicUnit;
    if (k > 96)
        k = 192 - k;
    if (k < 0 || k > 96)
        return TUNER_T_ERR_INDEX;
    uint32_t c = uint32_t(g_tuner_t_harmonic[k]), s = uint32_t(g_tuner_t_harmonic[96 - k]);
    if (std::abs(d) > kHarmonicFlip)
        c = kTwo22 - c;
    else if (k == 0)
        c -= 1;
    if (d < 0)
        s = kTwo22 - s;
    else if (96 - k == 0)
        s -= 1;
    *out = {c, s, 1};
    return TUNER_T_OK;
}

int tunerT_TrackCode(int band, int32_t loHz, uint8_t base, int32_t ratio, uint8_t* code)
{
    if (band < 0 || band >= TUNER_T_BANDS)
        return TUNER_T_ERR_INDEX;
    if (ratio <= 0)
        return TUNER_T_ERR_TRACK_FIT;
    const int64_t l = loHz / 1000;
    int64_t f = kTrackLowKhz[band];
    int c = base;
    int64_t prevF = f;
    int prevC = c;
    if (f < l) {
        while (f < l && c > 0) {
            prevF = f, prevC = c;
            --c;
            f = f * ratio / 1000;
        }
    } else if (f > l) {
        while (f > l && c < kTrackLimit[band]) {
            prevF = f, prevC = c;
            ++c;
            f = f * 1000 / ratio;
        }
    }
    // Of the last two codes, the nearer; a tie takes the last.
    if (std::llabs(prevF - l) < std::llabs(f - l))
        c = prevC;
    *code = uint8_t(c);
    return TUNER_T_OK;
}
