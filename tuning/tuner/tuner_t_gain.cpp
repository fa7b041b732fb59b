// Module 'T': the gain state from the measured input level, and the level in
// dBm from the chip's three monitor stages.
#include "tuning/tuner/tuner_t.h"

namespace {

TUNER_T_DEVICE& dev() { return g_tuner_t.dev; }

constexpr uint8_t kRegState = 0x60;
constexpr uint8_t kChannelFirst = 0, kChannelSecond = 1, kChannelThird = 10;
constexpr int32_t kSettleSpan = 74;

// First stage, by register 0x97 bit 7.
constexpr int16_t kBase[2] = {768, 1152};
constexpr int16_t kSlope[2] = {110, 220};
constexpr int16_t kMin[2] = {0, -70};
constexpr int16_t kMax[2] = {300, 430};
// Second stage, by band.
constexpr int16_t kSecondStart[TUNER_T_BANDS] = {-305, -372, -271};
constexpr int16_t kSecondStep[TUNER_T_BANDS] = {17, 21, 15};
constexpr int kSecondPoints = 19;
constexpr int16_t kSecondBreaks[TUNER_T_BANDS][kSecondPoints] = {
    {14, 732, 1016, 1198, 1338, 1471, 1625, 1785, 1925, 2048, 2163, 2282, 2440, 2628, 2796, 2954, 3180, 3462, 4095},
    {26, 735, 1014, 1191, 1328, 1458, 1606, 1762, 1903, 2025, 2137, 2253, 2398, 2584, 2759, 2922, 3136, 3441, 4095},
    {10, 699, 976, 1155, 1295, 1422, 1563, 1723, 1872, 1999, 2115, 2236, 2382, 2569, 2749, 2916, 3134, 3440, 4095},
};
// Third stage.
constexpr int kThirdPoints = 38;
constexpr int16_t kThirdStart = -380, kThirdStep = 20;
constexpr int16_t kThirdBreaks[kThirdPoints] = {6,    8,    10,   12,   16,    20,    25,    32,    40,    51,
                                                64,   81,   102,  128,  161,   203,   256,   323,   406,   512,
                                                644,  811,  1021, 1286, 1619,  2038,  2566,  3230,  4066,  5120,
                                                6445, 8114, 10215, 12860, 16190, 20383, 25660, 32305};
// Monitor factor by register 0x97 bit 7 (0, 1).
constexpr int32_t kMonitorFactor[2] = {8, 12};
constexpr int32_t kMonitorCentre = 1980;
constexpr int16_t kFinalOffset[TUNER_T_BANDS][3] = {{-287, -315, -366}, {-270, -299, -345}, {-245, -270, -294}};

int band_now()
{
    const uint8_t b = tunerT_Bits(0x16, 2, 1);
    return b == 0 ? 0 : b == 1 ? 1 : 2;
}

// Selects a monitor channel and reads it, refreshed.
int read_channel(uint8_t channel, uint16_t* value)
{
    int err = tunerT_SetBits(0x95, 3, 0, channel, 1);
    if (err != TUNER_T_OK || (err = tunerT_Refresh()) != TUNER_T_OK)
        return err;
    *value = uint16_t(dev().shadow[0x07] | dev().shadow[0x08] << 8);
    return TUNER_T_OK;
}

int pulse_monitor() { return tunerT_Pulse(0x95, 7); }

bool settled(int32_t now, int32_t before) { return now - before >= -kSettleSpan && now - before <= kSettleSpan; }

}  // namespace

void tunerT_SetRefCode(int index)
{
    const uint32_t code = uint32_t(dev().refCode[index & 1]);
    tunerT_SetBits(0x98, 7, 0, code & 0xff, 0);
    tunerT_SetBits(0x99, 3, 0, (code >> 8) & 0x0f, 0);
}

int32_t tunerT_TenthsToDbm(int32_t v) { return v >= 0 ? (v + 5) / 10 : (v - 5) / 10; }

TunerTGainRow tunerT_GainRow(int32_t l, uint8_t g0)
{
    auto raised = [g0](int by) { return uint8_t(g0 + by > 15 ? 15 : g0 + by); };
    TunerTGainRow r = {};
    r.apply = true;
    if (l >= -60 && l < -55) {
        r.apply = false;
    } else if (l < -70) {
        r = {true, 1, 2, 1, 0, raised(3), 0};
    } else if (l < -60) {
        r = {true, 3, 0, 1, 0, g0, 0};
    } else if (l < -20) {
        r = {true, 3, 0, 0, 1, raised(4), 0};
    } else {
        r = {true, 3, 0, 0, 1, 15, 0};
    }
    r.correction = int16_t(7 * (int32_t(g0) - r.gain));
    if (!r.apply)
        r.correction = 0;
    return r;
}

int tunerT_GainControl()
{
    TUNER_T_DEVICE& d = dev();
    const uint8_t s9c = tunerT_Bits(0x9C, 6, 4), s9a = tunerT_Bits(0x9A, 2, 0), s97 = tunerT_Bits(0x97, 6, 4),
                  s9b = tunerT_Bits(0x9B, 6, 4), sa5 = tunerT_Bits(0xA5, 4, 2), sa6 = tunerT_Bits(0xA6, 6, 4),
                  s95 = tunerT_Bits(0x95, 3, 0), g0 = tunerT_Bits(0x16, 6, 3);
    d.gainState = 0;
    d.gainCorrection = 0;
    tunerT_SetBits(0x12, 4, 3, 3, 0);
    tunerT_SetBits(0x97, 7, 7, 0, 0);
    tunerT_SetBits(0x16, 6, 3, g0, 0);
    tunerT_SetRefCode(1);
    tunerT_SetBits(0x96, 2, 2, 0, 0);
    tunerT_SetBits(0x96, 0, 0, 0, 0);
    tunerT_SetBits(0xA6, 0, 0, 0, 0);
    tunerT_SetBits(0x9E, 2, 2, 0, 0);
    // Monitor set-up: full scale on channel 0, then channel 10.
    tunerT_SetBits(0x95, 3, 0, 0, 0);
    tunerT_SetBits(0x93, 7, 0, 0x0F, 0);
    int err = tunerT_SetBits(0x92, 7, 0, 0xFF, 1);
    if (err != TUNER_T_OK || (err = pulse_monitor()) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0x95, 3, 0, 10, 0);
    tunerT_SetBits(0x93, 7, 0, 0x02, 0);
    if ((err = tunerT_SetBits(0x92, 7, 0, 0x00, 1)) != TUNER_T_OK || (err = pulse_monitor()) != TUNER_T_OK)
        return err;
    // Measurement set-up.
    tunerT_SetBits(0x9A, 2, 0, 0, 0);
    tunerT_SetBits(0x97, 6, 4, 7, 0);
    tunerT_SetBits(0x9C, 6, 4, 0, 0);
    tunerT_SetBits(0x9B, 6, 4, 3, 0);
    tunerT_SetBits(0xA5, 4, 2, 2, 0);
    if ((err = tunerT_SetBits(0xA6, 6, 4, 2, 1)) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0x9E, 2, 2, 1, 0);
    tunerT_SetBits(0x96, 2, 2, 1, 0);
    tunerT_SetBits(0x96, 0, 0, 1, 0);
    if ((err = tunerT_SetBits(0xA6, 0, 0, 1, 1)) != TUNER_T_OK)
        return err;
    if ((err = tunerT_WaitSettled(10)) != TUNER_T_OK || (err = tunerT_MeasureLevel()) != TUNER_T_OK)
        return err;
    const TunerTGainRow row = tunerT_GainRow(d.signalDbm, g0);
    if (row.apply) {
        tunerT_SetBits(0x12, 4, 3, row.r12, 0);
        d.gainState = row.state;
        tunerT_SetBits(0x97, 7, 7, row.r97b7, 0);
        tunerT_SetBits(0x16, 6, 3, row.gain, 0);
        d.gainCorrection = row.correction;
        tunerT_SetRefCode(row.refIndex);
        if ((err = tunerT_WaitSettled(10)) != TUNER_T_OK)
            return err;
    }
    tunerT_SetBits(0x95, 3, 0, s95, 0);
    tunerT_SetBits(0x9A, 2, 0, s9a, 0);
    tunerT_SetBits(0x9C, 6, 4, s9c, 0);
    tunerT_SetBits(0x97, 6, 4, s97, 0);
    tunerT_SetBits(0x9B, 6, 4, s9b, 0);
    tunerT_SetBits(0xA5, 4, 2, sa5, 0);
    return tunerT_SetBits(0xA6, 6, 4, sa6, 1);
}

int tunerT_WaitSettled(int rounds)
{
    const uint8_t saved = tunerT_Bits(0x95, 3, 0);
    int32_t prev[3] = {0, 4095, 0};
    for (int i = 0; i < rounds; ++i) {
        uint16_t v[3];
        int err;
        if ((err = read_channel(kChannelFirst, &v[0])) != TUNER_T_OK ||
            (err = read_channel(kChannelSecond, &v[1])) != TUNER_T_OK ||
            (err = read_channel(kChannelThird, &v[2])) != TUNER_T_OK)
            return err;
        const int32_t now[3] = {v[0] & 0x0FFF, v[1] & 0x0FFF, v[2] & 0x3FFF};
        if (settled(now[0], prev[0]) && settled(now[1], prev[1]) && settled(now[2], prev[2]))
            break;
        tunerT_Delay(1);
        for (int k = 0; k < 3; ++k)
            prev[k] = now[k];
    }
    return tunerT_SetBits(0x95, 3, 0, saved, 1);
}

int16_t tunerT_Interpolate(int32_t x, const int16_t* t, int n, int32_t start, int32_t step)
{
    if (x <= t[0])
        return int16_t(start);
    if (x >= t[n - 1])
        return int16_t(start + step * (n - 1));
    int i = 1;
    while (t[i] < x)
        ++i;
    const int32_t span = t[i] - t[i - 1];
    const int32_t part = span == 0 ? 0 : step * (x - t[i - 1]) / span;
    return int16_t(start + step * (i - 1) + part);
}

int tunerT_MeasureLevel()
{
    TUNER_T_DEVICE& d = dev();
    const uint8_t saved = tunerT_Bits(0x95, 3, 0);
    const int b = band_now();
    uint16_t raw;
    int err = read_channel(kChannelFirst, &raw);
    if (err != TUNER_T_OK)
        return err;
    const int i = tunerT_Bits(0x97, 7, 7);
    int32_t l1 = kMin[i] + kSlope[i] * (int32_t(int16_t(raw)) - kBase[i]) / 1000;
    l1 = l1 < kMin[i] ? kMin[i] : l1 > kMax[i] ? kMax[i] : l1;
    if ((err = read_channel(kChannelSecond, &raw)) != TUNER_T_OK)
        return err;
    const int32_t l2 = tunerT_Interpolate(int16_t(raw), kSecondBreaks[b], kSecondPoints, kSecondStart[b],
                                          kSecondStep[b]);
    if ((err = read_channel(kChannelThird, &raw)) != TUNER_T_OK)
        return err;
    const int32_t l3 = tunerT_Interpolate(int16_t(raw), kThirdBreaks, kThirdPoints, kThirdStart, kThirdStep);
    if ((err = tunerT_SetBits(0x95, 3, 0, saved, 1)) != TUNER_T_OK)
        return err;
    const int32_t k = (int32_t(d.sensorNow) - kMonitorCentre) * kMonitorFactor[i] / 64;
    const uint32_t state = d.gainState < 3 ? d.gainState : 2;
    const int32_t v = kFinalOffset[b][state] - (l1 + l2 + l3 + k + d.gainCorrection);
    d.signalDbm = tunerT_TenthsToDbm(v);
    return TUNER_T_OK;
}

int tunerT_UpdateSignalLevel()
{
    int err;
    if (tunerT_StatusBits(kRegState, 7, 6, &err) != 2)
        return err != TUNER_T_OK ? err : TUNER_T_ERR_STATE;
    return tunerT_MeasureLevel();
}
