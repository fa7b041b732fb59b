// Module 'T': the start-up calibrations (channel filters, reference levels,
// tracking filter with its band limits) and the register images.
#include "tuning/tuner/tuner_t.h"

#include <cstring>

// Register images, 0x12 onwards (the last three bytes are never written).
uint8_t g_tuner_t_powerup_image[TUNER_T_IMAGE_STORED] = {
    /* 0x12 */ 0x03, 0x0E, 0x82, 0x06, 0x06, 0x00, 0x12, 0x99, 0x48, 0x08, 0x00, 0x00, 0x13, 0x03, 0x43, 0x08,
    /* 0x22 */ 0x18, 0x29, 0x7A, 0x05, 0x84, 0x15, 0x1A, 0x1C, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x0B,
    /* 0x32 */ 0xFD, 0xD0, 0xC8, 0x12, 0x3A, 0xE3, 0xA7, 0x22, 0x00, 0x80, 0x00, 0xD9, 0xBF, 0x4D, 0x3F, 0x2C,
    /* 0x42 */ 0x00, 0xF7, 0x00, 0xD0, 0x3F, 0xAF, 0x3E, 0x34, 0x00, 0xD0, 0x01, 0xC9, 0x3F, 0x72, 0x3D, 0x3A,
    /* 0x52 */ 0x00, 0xD4, 0x03, 0xC4, 0x3F, 0x54, 0x39, 0x3D, 0x00, 0x78, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x62 */ 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xDC, 0x98, 0x00, 0x00, 0x11, 0x11, 0x11, 0x00, 0x00,
    /* 0x72 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x80, 0xC0, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x45,
    /* 0x82 */ 0xFA, 0x80, 0xDB, 0xBB, 0xCB, 0xBB, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
    /* 0x92 */ 0x00, 0x00, 0x00, 0x00, 0xFB, 0xF6, 0x00, 0x1C, 0x38, 0xA8, 0xA0, 0xAA, 0x40, 0x00, 0x20, 0x00,
    /* 0xA2 */ 0x80, 0x00, 0x80, 0x09, 0x02, 0x14, 0xFF, 0x07, 0x00, 0x30, 0x00, 0x00, 0x00, 0x80, 0x7B, 0x80,
    /* 0xB2 */ 0x00, 0xF0, 0x3F, 0x0F, 0x01, 0x60, 0x70, 0x09, 0x08,
};

// The listed bytes run from 0x12 to 0xBA, 169 in number like TUNER_T_IMAGE_WRITTEN; C++ fills the
// remaining three of the 172 with zero. The same holds for the other two images.
uint8_t g_tuner_t_tuning_image[TUNER_T_IMAGE_STORED] = {
    /* 0x12 */ 0x0B, 0x0E, 0x02, 0x06, 0x06, 0x00, 0x12, 0x99, 0x48, 0x08, 0x00, 0x00, 0x13, 0x03, 0x43, 0x08,
    /* 0x22 */ 0x18, 0x29, 0x7A, 0x05, 0x84, 0x15, 0x1A, 0x1C, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x0B,
    /* 0x32 */ 0xFD, 0xD0, 0xC8, 0x12, 0x3A, 0xE3, 0xA7, 0x22, 0x00, 0x80, 0x00, 0xD9, 0xBF, 0x4D, 0x3F, 0x2C,
    /* 0x42 */ 0x00, 0xF7, 0x00, 0xD0, 0x3F, 0xAF, 0x3E, 0x34, 0x00, 0xD0, 0x01, 0xC9, 0x3F, 0x72, 0x3D, 0x3A,
    /* 0x52 */ 0x00, 0xD4, 0x03, 0xC4, 0x3F, 0x54, 0x39, 0x3D, 0x00, 0x78, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x62 */ 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xDC, 0x98, 0x00, 0x00, 0x11, 0x11, 0x11, 0x00, 0x00,
    /* 0x72 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x80, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,
    /* 0x82 */ 0xFA, 0x80, 0xDB, 0xBB, 0xCB, 0xBB, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x92 */ 0x00, 0x00, 0x00, 0x00, 0xFA, 0xC6, 0x00, 0x1C, 0x39, 0xC8, 0xA0, 0xAA, 0x40, 0x00, 0x00, 0x00,
    /* 0xA2 */ 0x00, 0x00, 0x00, 0x09, 0x02, 0x14, 0x7F, 0x07, 0x00, 0x30, 0x00, 0x00, 0x00, 0x80, 0x7B, 0x80,
    /* 0xB2 */ 0x00, 0xF0, 0x3F, 0x0F, 0x01, 0x60, 0x70, 0x09, 0x08,
};

// All zero but 0x14, 0x1E, 0x24, 0x27, 0x2D, 0xA7 and 0xA8.
uint8_t g_tuner_t_standby_image[TUNER_T_IMAGE_STORED] = {
    /* 0x12 */ 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    /* 0x22 */ 0x00, 0x00, 0x0C, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00,
    /* 0x32 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x42 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x52 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x62 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x72 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x82 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0x92 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0xA2 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* 0xB2 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

namespace {

TUNER_T_DEVICE& dev() { return g_tuner_t.dev; }

// The limit counts refreshes, not time: tunerT_Measure polls with no delay between reads, while
// the next two limits go to wait_result, which pauses 1 ms between polls.
constexpr int kMeasurePolls = 30;
constexpr int kFilterPolls = 20;
constexpr int kTrackPolls = 100;
constexpr int32_t kPowerUpLoHz = 135000000;
constexpr int32_t kRefOffsetHz = 93750;
// Compared with <=, so 2000 is the lowest reading that ends the range search in
// tunerT_CalibrateReference.
constexpr int32_t kRangeNeeded = 1999;
constexpr uint8_t kRangeLast = 6;
// Indexed by calibration pass and applied with a shift by 10: for a measurement of 2000 the
// targets are 51 * 2000 >> 10 = 99 and 257 * 2000 >> 10 = 501.
constexpr int32_t kRefFactor[2] = {51, 257};  // 1/1024
constexpr int32_t kRefTop = 4095;
constexpr int32_t kRatioStart = 1025, kRatioMin = 1, kRatioMax = 9999;
constexpr int32_t kQuietLimit = 40;

// Channel-filter test settings: 0x7D, 0x7E, 0x8F, 0x90, 0x91 bits 3:0.
constexpr uint8_t kFilterTest[4][5] = {
    {0x9B, 0x05, 0x00, 0x9B, 0x5}, {0x8A, 0x06, 0x00, 0x8A, 0x6}, {0x79, 0x07, 0x00, 0x79, 0x7}, {0x57, 0x09, 0x00, 0xA9, 0x6}};

// One band's tracking set-up. Index 0 of each pair is the lower test frequency and index 1 the
// higher one; code[] holds the filter codes the chip starts from, which fall as the frequency
// rises.
struct TrackBand {
    uint8_t r16;   // register 0x16 bits 2:1
    uint8_t a8b6;  // register 0xA8 bit 6
    int32_t hz[2];
    uint8_t code[2];
    int32_t target[2];  // thousandths of the reference measurement
};
constexpr TrackBand kTrack[TUNER_T_BANDS] = {
    {0, 1, {57000000, 153000000}, {48, 7}, {1365, 1365}},
    {1, 1, {207000000, 411000000}, {45, 8}, {1685, 1685}},
    {2, 0, {489000000, 771000000}, {25, 6}, {1885, 2600}},
};
// The code at the bottom edge of each band. band_limits steps down from the measured base code to
// this one, and the last band ends at 31 instead of 63.
constexpr uint8_t kTrackTopCode[TUNER_T_BANDS] = {63, 63, 31};

// Full-scale reference code and a monitor pulse.
int monitor_full_scale()
{
    // The 12-bit code 0xFFF is split over 0x92 (low byte) and 0x93 (high bits). The first write
    // only marks the shadow dirty, so both halves go out in one transfer before the pulse on 0x95.
    tunerT_SetBits(0x92, 7, 0, 0xFF, 0);
    int err = tunerT_SetBits(0x93, 7, 0, 0x0F, 1);
    return err != TUNER_T_OK ? err : tunerT_Pulse(0x95, 7);
}

// Up to `polls` refreshes, 1 ms apart, for bit `ready` of a status
// register; `fail` flags a result. Gives the register or the error.
int wait_result(uint8_t reg, unsigned ready, unsigned flag, int polls, int fail, uint8_t* value)
{
    // A timeout and a flagged result both give `fail`, so callers can't tell them apart; an I2C
    // error is passed on as it is. *value is written on success only.
    for (int i = 0; i < polls; ++i) {
        int err = tunerT_Refresh();
        if (err != TUNER_T_OK)
            return err;
        // tunerT_Refresh copies the status registers into the shadow, so this is the fresh value.
        const uint8_t v = dev().shadow[reg];
        if (v & (1u << ready)) {
            if (v & (1u << flag))
                return fail;
            *value = v;
            return TUNER_T_OK;
        }
        // No pause after the last poll, as nothing is read after it.
        if (i + 1 < polls)
            tunerT_Delay(1);
    }
    return fail;
}

// Joins 0x07 (low) and 0x08 (high) from the shadow as a signed value. It does no I2C itself, so a
// tunerT_Refresh must come just before it.
int16_t read_monitor()
{
    return int16_t(dev().shadow[0x07] | dev().shadow[0x08] << 8);
}

// f0 multiplied n times by ratio / 1000 (kHz, integer steps).
int64_t step_up(int64_t f, int n, int32_t ratio)
{
    // Each step truncates, so the result can lie below the exact power: 57000 at 1025 gives 58425,
    // then 59885 instead of 59885.6. A count of zero or less returns f unchanged.
    for (int i = 0; i < n; ++i)
        f = f * ratio / 1000;
    return f;
}

// Divides by the ratio, which must therefore not be 0. Truncation keeps it from being an exact
// inverse of step_up: 59885 at 1025 gives 58424, not 58425.
int64_t step_down(int64_t f, int n, int32_t ratio)
{
    for (int i = 0; i < n; ++i)
        f = f * 1000 / ratio;
    return f;
}

int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// Chooses the range field, 0x28 bits 4:2, for the current LO by comparing a full-scale monitor
// reading with sensorTable, which tunerT_CalibrateTracking must have filled first. It leaves 0x16
// bits 2:1 at 3 and bits 6:3 at 7, so the caller has to put its band selection back.
int sensor_range()
{
    TUNER_T_DEVICE& d = dev();
    tunerT_SetBits(0x16, 6, 3, 0, 0);
    tunerT_SetBits(0xA7, 5, 5, 0, 0);
    tunerT_SetBits(0x28, 1, 1, 0, 0);
    int err = monitor_full_scale();
    if (err != TUNER_T_OK || (err = tunerT_SetBits(0x96, 0, 0, 1, 1)) != TUNER_T_OK ||
        (err = tunerT_WaitQuiet(10)) != TUNER_T_OK || (err = tunerT_Refresh()) != TUNER_T_OK)
        return err;
    const int16_t v = read_monitor();
    uint8_t s = kRangeLast;
    // The first entry not above the reading wins. If the table began 4095, 2000, 900, a reading of
    // 1000 would pick range 2; a reading below every entry keeps range 6.
    for (uint8_t i = 0; i < TUNER_T_SENSOR_STEPS; ++i)
        if (v >= d.sensorTable[i]) {
            s = i;
            break;
        }
    // These three changes stay in the shadow until the write to 0xA7 below flushes them with it.
    tunerT_SetBits(0x28, 4, 2, s, 0);
    tunerT_SetBits(0x16, 2, 1, 3, 0);
    tunerT_SetBits(0x28, 1, 1, 1, 0);
    if ((err = tunerT_SetBits(0xA7, 5, 5, 1, 1)) != TUNER_T_OK || (err = tunerT_WaitQuiet(10)) != TUNER_T_OK ||
        (err = tunerT_SetBits(0x96, 0, 0, 0, 1)) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0x28, 1, 1, 0, 0);
    return tunerT_SetBits(0x16, 6, 3, 7, 1);
}

// Finds the 4-bit gain in 0x16 bits 6:3 whose measurement lies closest to `target` thousandths of
// a reference. The reference is measured first, with 0x16 bits 2:1 at 3 and 0x28 bit 1 set. The
// register is left at the last gain tried, which need not be the one returned in *gain.
int gain_search(const TrackBand& band, int32_t target, uint8_t* gain)
{
    tunerT_SetBits(0x16, 2, 1, 3, 0);
    int err = tunerT_SetBits(0x28, 1, 1, 1, 1);
    if (err != TUNER_T_OK)
        return err;
    tunerT_Delay(10);
    int32_t m0;
    if ((err = tunerT_SetBits(0x2D, 6, 6, 0, 1)) != TUNER_T_OK || (err = tunerT_Measure(&m0)) != TUNER_T_OK)
        return err;
    // The goal is relative to this point's own reference: target 1365 with m0 = 1000 asks for a
    // reading of 1365.
    const int64_t goal = int64_t(target) * m0 / 1000;
    tunerT_SetBits(0x16, 2, 1, band.r16, 0);
    tunerT_SetBits(0x28, 1, 1, 0, 0);
    int lo = 0, hi = 15, mid = 0;
    int32_t midValue = 0;
    bool raisedLo = false;
    // The bisection relies on the reading falling as the gain code rises, so a reading at or above
    // the goal moves the lower end up. It starts at 7 and stops when the two ends are neighbours,
    // after three or four measurements.
    while (lo + 1 < hi) {
        mid = (lo + hi) / 2;
        if ((err = tunerT_SetBits(0x16, 6, 3, uint32_t(mid), 1)) != TUNER_T_OK)
            return err;
        tunerT_Delay(5);
        if ((err = tunerT_Measure(&midValue)) != TUNER_T_OK)
            return err;
        raisedLo = midValue >= goal;
        (raisedLo ? lo : hi) = mid;
    }
    // The last midpoint is now one end of the bracket. The other end may be 0 or 15, which the
    // loop never tries, so it is measured here before the two are compared; a tie goes to this
    // other end.
    const int other = raisedLo ? hi : lo;
    if ((err = tunerT_SetBits(0x16, 6, 3, uint32_t(other), 1)) != TUNER_T_OK)
        return err;
    tunerT_Delay(5);
    int32_t otherValue;
    if ((err = tunerT_Measure(&otherValue)) != TUNER_T_OK)
        return err;
    *gain = uint8_t(distance(otherValue, goal) <= distance(midValue, goal) ? other : mid);
    return tunerT_SetBits(0x2D, 6, 6, 1, 1);
}

// Runs the chip's own filter search at one test frequency, then the gain search with the filter it
// found. The band's 0x16 and 0xA8 bit 6 settings come from tunerT_CalibrateTracking; *code
// receives the six result bits of 0x0F.
int track_point(const TrackBand& band, int j, uint8_t* code, uint8_t* gain)
{
    tunerT_SetBits(0xA8, 5, 0, band.code[j], 0);
    tunerT_SetBits(0xA8, 7, 7, 0, 0);
    int err = tunerT_SetLo(band.hz[j]);
    if (err != TUNER_T_OK || (err = sensor_range()) != TUNER_T_OK)
        return err;
    // sensor_range has left these bits at 3, so the band must be selected again before the search
    // starts.
    if ((err = tunerT_SetBits(0x16, 2, 1, band.r16, 1)) != TUNER_T_OK)
        return err;
    // Held in the shadow, so it reaches the chip with the first flush of the pulse that follows.
    tunerT_SetBits(0xA8, 7, 7, 1, 0);
    if ((err = tunerT_Pulse(0xA7, 6)) != TUNER_T_OK)
        return err;
    uint8_t result;
    // Bit 7 of 0x0F marks the end of the search and bit 6 a failed one; the wait spans at most 100
    // refreshes.
    if ((err = wait_result(0x0F, 7, 6, kTrackPolls, TUNER_T_ERR_TRACK_STEP, &result)) != TUNER_T_OK)
        return err;
    *code = result & 0x3F;
    return gain_search(band, band.target[j], gain);
}

// Derives the two frequencies where the tuner changes band. Each band is extended from its lower
// test point, up to code 0 and down to its top code, and the split is put halfway through the
// overlap of neighbouring bands. Bands that leave a gap between them give TUNER_T_ERR_TRACK_FIT.
int band_limits()
{
    TUNER_T_DEVICE& d = dev();
    // Checked before any stepping because step_down divides by the ratio.
    for (int b = 0; b < TUNER_T_BANDS; ++b)
        if (d.trackRatio[b] <= 0)
            return TUNER_T_ERR_TRACK_FIT;
    const int64_t f0[TUNER_T_BANDS] = {kTrack[0].hz[0] / 1000, kTrack[1].hz[0] / 1000, kTrack[2].hz[0] / 1000};
    // Going up in frequency means going down in code, so trackBase steps lead from the test point
    // to code 0.
    const int64_t top0 = step_up(f0[0], d.trackBase[0], d.trackRatio[0]);
    const int64_t bottom1 = step_down(f0[1], kTrackTopCode[1] - d.trackBase[1], d.trackRatio[1]);
    if (top0 < bottom1)
        return TUNER_T_ERR_TRACK_FIT;
    // The midpoint is taken in whole kHz and then turned into Hz: 190000 and 180000 give
    // 185000000.
    d.bandSplitLowHz = int32_t((top0 + bottom1) / 2 * 1000);
    const int64_t top1 = step_up(f0[1], d.trackBase[1], d.trackRatio[1]);
    // A base code above 31 makes this count negative, and step_down then returns the test
    // frequency itself.
    const int64_t bottom2 = step_down(f0[2], kTrackTopCode[2] - d.trackBase[2], d.trackRatio[2]);
    if (top1 < bottom2)
        return TUNER_T_ERR_TRACK_FIT;
    d.bandSplitHighHz = int32_t((top1 + bottom2) / 2 * 1000);
    return TUNER_T_OK;
}

}  // namespace

// Starts a measurement by pulsing 0x2D bit 0 and polls until 0x0D bit 7 reports a result. The
// 15-bit value has its high bits in 0x0D and its low byte in 0x0C: 0x87 and 0xD0 give 0x7D0, or
// 2000. *value is untouched on failure.
int tunerT_Measure(int32_t* value)
{
    int err = tunerT_Pulse(0x2D, 0);
    if (err != TUNER_T_OK)
        return err;
    for (int i = 0; i < kMeasurePolls; ++i) {
        if ((err = tunerT_Refresh()) != TUNER_T_OK)
            return err;
        if (dev().shadow[0x0D] & 0x80) {
            *value = int32_t(dev().shadow[0x0D] & 0x7F) << 8 | dev().shadow[0x0C];
            return TUNER_T_OK;
        }
    }
    return TUNER_T_ERR_MEASURE;
}

// Waits until a signed 13-bit reading has a magnitude under 40, for at most `rounds` refreshes
// with 1 ms after each unquiet one. Running out of rounds still returns TUNER_T_OK; only a failed
// refresh is an error, so success doesn't prove the reading settled.
int tunerT_WaitQuiet(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        const int err = tunerT_Refresh();
        if (err != TUNER_T_OK)
            return err;
        int32_t v = dev().shadow[0x0A] | (dev().shadow[0x0B] & 0x1F) << 8;
        // Folds negative two's complement values to their magnitude: 8182 stands for -10 and
        // becomes 10.
        if (v >= 4096)
            v = 8192 - v;
        if (v < kQuietLimit)
            break;
        tunerT_Delay(1);
    }
    return TUNER_T_OK;
}

// Loads the power-up image and brings the LO up at 135 MHz. It works on the copy in
// g_tuner_t.image, so the stored image stays as it was.
int tunerT_PowerUp()
{
    uint8_t* image = g_tuner_t.image;
    memcpy(image, g_tuner_t_powerup_image, TUNER_T_IMAGE_BYTES);
    tunerT_ImageBits(0x67, 2, 2, 0);
    tunerT_ImageBits(0xA7, 1, 1, 0);
    tunerT_ImageBits(0x26, 4, 4, 0);
    // Needed for revisions 0 and 1 only, and set before the block write so that it goes out with
    // the image.
    if (dev().revision <= 1)
        tunerT_ImageBits(0x12, 2, 2, 1);
    int err = tunerT_WriteBlock(TUNER_T_IMAGE_FIRST, image, TUNER_T_IMAGE_WRITTEN, 1);
    // The image already has 0x81 bit 0 set, so clearing and setting it, each with its own flush,
    // gives the chip a low pulse on that bit.
    if (err != TUNER_T_OK || (err = tunerT_SetBits(0x81, 0, 0, 0, 1)) != TUNER_T_OK ||
        (err = tunerT_SetBits(0x81, 0, 0, 1, 1)) != TUNER_T_OK)
        return err;
    if ((err = tunerT_PulseInverted(0x97, 7)) != TUNER_T_OK || (err = tunerT_SetLo(kPowerUpLoHz)) != TUNER_T_OK ||
        (err = tunerT_SetBits(0xA7, 5, 5, 1, 1)) != TUNER_T_OK)
        return err;
    return tunerT_WaitQuiet(10);
}

// Gets one 5-bit code for each of the four channel-filter settings. It begins with tunerT_PowerUp,
// which rewrites 0x12-0xBA, so it has to run before calibrations whose register settings must
// survive.
int tunerT_CalibrateFilters()
{
    TUNER_T_DEVICE& d = dev();
    int err = tunerT_PowerUp();
    if (err != TUNER_T_OK || (err = tunerT_SetBits(0x96, 0, 0, 0, 1)) != TUNER_T_OK)
        return err;
    // One measurement, taken before the test mode bits below are set, serves as the reference for
    // all four filters.
    int32_t r;
    if ((err = tunerT_Measure(&r)) != TUNER_T_OK)
        return err;
    tunerT_SetBits(0x2D, 6, 6, 1, 0);
    if ((err = tunerT_SetBits(0x30, 7, 7, 1, 1)) != TUNER_T_OK)
        return err;
    for (int c = 0; c < 4; ++c) {
        const uint8_t* s = kFilterTest[c];
        tunerT_SetBits(0x7D, 7, 0, s[0], 0);
        tunerT_SetBits(0x7E, 7, 0, s[1], 0);
        tunerT_SetBits(0x8F, 7, 0, s[2], 0);
        tunerT_SetBits(0x90, 7, 0, s[3], 0);
        if ((err = tunerT_SetBits(0x91, 3, 0, s[4], 1)) != TUNER_T_OK)
            return err;
        // A quarter of the reference, split over 0x2F and 0x30 bits 6:0: r = 2000 gives 500
        // (0x1F4), so 0xF4 and 1. Writing only bits 6:0 keeps bit 7 of 0x30, set before the loop.
        const int32_t a = r * 16 / 64;
        tunerT_SetBits(0x2F, 7, 0, uint32_t(a) & 0xff, 0);
        uint8_t result;
        if ((err = tunerT_SetBits(0x30, 6, 0, uint32_t(a) >> 8, 1)) != TUNER_T_OK || (err = tunerT_Pulse(0x2E, 4)) != TUNER_T_OK ||
            (err = wait_result(0x0E, 6, 5, kFilterPolls, TUNER_T_ERR_FILTER_CAL, &result)) != TUNER_T_OK)
            return err;
        d.filterCode[c] = result & 0x1F;
    }
    // Undoes the two bits set before the loop; the flush on 0x30 carries both.
    tunerT_SetBits(0x2D, 6, 6, 0, 0);
    return tunerT_SetBits(0x30, 7, 7, 0, 1);
}

// Finds the 12-bit reference code for each state of 0x97 bit 7. The first pass doesn't set that
// bit but relies on the power-up image, whose 0xF6 has it set; the second clears it and leaves it
// clear.
int tunerT_CalibrateReference()
{
    TUNER_T_DEVICE& d = dev();
    tunerT_SetBits(0xA7, 0, 0, 1, 0);
    int err = tunerT_SetFreqOffset(kRefOffsetHz);
    if (err != TUNER_T_OK)
        return err;
    for (int k = 0; k < 2; ++k) {
        if (k == 1)
            tunerT_SetBits(0x97, 7, 7, 0, 0);
        tunerT_SetBits(0x28, 4, 2, 0, 0);
        if ((err = monitor_full_scale()) != TUNER_T_OK)
            return err;
        int32_t m;
        if ((err = tunerT_Measure(&m)) != TUNER_T_OK)
            return err;
        // Range 0 has just been measured. Higher ranges are tried until the full-scale reading
        // exceeds 1999, and if range 6 is still too low the calibration fails.
        for (uint8_t range = 1; m <= kRangeNeeded; ++range) {
            if (range > kRangeLast)
                return TUNER_T_ERR_REF_CAL;
            if ((err = tunerT_SetBits(0x28, 4, 2, range, 1)) != TUNER_T_OK)
                return err;
            tunerT_Delay(5);
            if ((err = tunerT_Measure(&m)) != TUNER_T_OK)
                return err;
        }
        const int32_t target = (kRefFactor[k] * m) >> 10;
        int32_t lo = 0, hi = kRefTop, mid = 0;
        // Here the reading is taken to rise with the code, the opposite of gain_search. The ends 0
        // and 4095 are never tried, and the loop takes 11 or 12 measurements.
        while (lo + 1 < hi) {
            mid = (lo + hi) / 2;
            tunerT_SetBits(0x92, 7, 0, uint32_t(mid) & 0xff, 0);
            if ((err = tunerT_SetBits(0x93, 7, 0, (uint32_t(mid) >> 8) & 0xff, 1)) != TUNER_T_OK ||
                (err = tunerT_Pulse(0x95, 7)) != TUNER_T_OK)
                return err;
            tunerT_Delay(10);
            int32_t v;
            if ((err = tunerT_Measure(&v)) != TUNER_T_OK)
                return err;
            (v < target ? lo : hi) = mid;
        }
        // The last code tried is kept, without checking its neighbour: it is one of the two
        // adjacent codes around the target.
        d.refCode[k] = mid;
    }
    return TUNER_T_OK;
}

// Walks the ratio from 1025 in steps of one until the stepped frequency reaches or passes f1, then
// keeps the closer of the last two ratios. For 1000 to 1100 in two steps, 1048 gives 1098 and 1049
// gives 1100, so the result is 1049. With n = 0 the frequency never moves, so unequal ends run
// into the limit and fail.
int tunerT_FitRatio(int64_t f0, int64_t f1, int n, int32_t* ratio)
{
    int32_t r = kRatioStart;
    int64_t f = step_up(f0, n, r);
    if (f != f1) {
        const bool lower = f > f1;
        int32_t prev = r;
        int64_t prevF = f;
        while (lower ? f > f1 : f < f1) {
            prev = r, prevF = f;
            r += lower ? -1 : 1;
            if (r < kRatioMin || r > kRatioMax)
                return TUNER_T_ERR_TRACK_FIT;
            f = step_up(f0, n, r);
        }
        if (distance(prevF, f1) < distance(f, f1))
            r = prev;
    }
    *ratio = r;
    return TUNER_T_OK;
}

// Fills the sensor table, measures both test points of each band, fits the per-code ratios and
// finally sets the band splits. The order matters: track_point reads the table through
// sensor_range, and band_limits needs all the ratios and base codes.
int tunerT_CalibrateTracking()
{
    TUNER_T_DEVICE& d = dev();
    // Set again because tunerT_CalibrateReference ends with this bit clear.
    tunerT_SetBits(0x97, 7, 7, 1, 0);
    tunerT_SetBits(0xA1, 7, 0, 0xFF, 0);
    tunerT_SetBits(0xA2, 3, 0, 0xF, 0);
    tunerT_SetBits(0x96, 0, 0, 1, 0);
    tunerT_SetBits(0x2D, 6, 6, 1, 0);
    tunerT_SetBits(0x2C, 4, 0, 0x1F, 0);
    // Range 0 gets the full-scale value as a fixed threshold; only ranges 1 to 6 are measured.
    d.sensorTable[0] = 4095;
    int err;
    for (uint8_t i = 1; i < TUNER_T_SENSOR_STEPS; ++i) {
        // Left unflushed, since monitor_full_scale sends it together with the reference code.
        tunerT_SetBits(0x28, 4, 2, i, 0);
        if ((err = monitor_full_scale()) != TUNER_T_OK || (err = tunerT_WaitQuiet(10)) != TUNER_T_OK ||
            (err = tunerT_Refresh()) != TUNER_T_OK)
            return err;
        d.sensorTable[i] = read_monitor();
    }
    for (int b = 0; b < TUNER_T_BANDS; ++b) {
        const TrackBand& band = kTrack[b];
        tunerT_SetBits(0x16, 2, 1, band.r16, 0);
        tunerT_SetBits(0xA8, 6, 6, band.a8b6, 0);
        if ((err = track_point(band, 0, &d.trackStart[b], &d.trackGain[b][0])) != TUNER_T_OK ||
            (err = track_point(band, 1, &d.trackEnd[b], &d.trackGain[b][1])) != TUNER_T_OK)
            return err;
    }
    for (int b = 0; b < TUNER_T_BANDS; ++b)
        d.trackBase[b] = d.trackStart[b];
    for (int b = 0; b < TUNER_T_BANDS; ++b) {
        const int64_t f0 = kTrack[b].hz[0] / 1000, f1 = kTrack[b].hz[1] / 1000;
        // The code must not rise between the lower and the higher test frequency, or the step
        // count below would be zero or negative.
        if (d.trackStart[b] < d.trackEnd[b] || f1 < f0)
            return TUNER_T_ERR_TRACK_FIT;
        // The count includes both end codes: 48 and 7 give 42, and equal codes give 1, so
        // tunerT_FitRatio never gets 0.
        if ((err = tunerT_FitRatio(f0, f1, d.trackStart[b] - d.trackEnd[b] + 1, &d.trackRatio[b])) != TUNER_T_OK)
            return err;
    }
    return band_limits();
}
