// Module 'N' calibration: the correction pair of registers 8 and 9 searched
// once per LO range, the first time from zero correction, later ranges from
// the first result.
#include <cstdio>

#include "tuning/tuner/tuner_n.h"

// Finds the setting of registers 8 and 9 that gives the lowest reading from the chip, and
// remembers one result per LO range. tunerN_Calibrate drives the work: tunerN_CalSetup loads the
// registers, tunerN_CalPrepare tunes and picks a gain, and tunerN_CalRefine measures points and
// moves to the lowest. A point exists in two forms, the coordinates 0..63 in g_tn_cal_a and
// g_tn_cal_b and the sign and magnitude globals. tunerN_CalReset marks the slots empty, and a slot
// without that mark is taken as a finished result.
TnCalEntry g_tn_cal_mem[TN_CAL_RANGES];
uint8_t g_tn_cal_a, g_tn_cal_b;
uint8_t g_tn_cal_sign_a, g_tn_cal_mag_a, g_tn_cal_sign_b, g_tn_cal_mag_b;

namespace {

constexpr uint8_t kCoordMax = 63;
constexpr uint8_t kZero = 32;         // sign 1, magnitude 0
constexpr uint8_t kZeroBelow = 31;    // sign 0, magnitude 0: the same point
constexpr uint8_t kMagLimit = 4;      // a larger first result is not trusted
constexpr int kStableTries = 30;
constexpr int kZeroReadsMax = 100;
constexpr int kStepProbes = 6;
constexpr uint32_t kReadWaitMs = 10;
constexpr int kGainTries = 3;
constexpr uint8_t kGainSteps[kGainTries] = {52, 56, 60};
constexpr uint8_t kLevelUsable = 40;

// Upper LO bound (kHz) of each range.
constexpr uint32_t kRangeTop[TN_CAL_RANGES - 1] = {55250, 90599, 181249, 362499, 575999, 679999};

// Calibration LO and index of register 0x10 by LO (inclusive upper bounds).
struct CalLo {
    uint32_t upTo;
    uint32_t calLo;
    uint8_t index;
};
// The first row whose upTo is not below the LO applies. The last bound is the largest 32-bit
// value, so the walk in tunerN_CalSetup ends for any LO.
const CalLo kCalLo[] = {
    {90625, 58200, 2},    {108000, 90200, 1},    {140000, 122200, 2},   {181250, 154200, 3},
    {204000, 186200, 4},  {236000, 218200, 5},   {268000, 250200, 6},   {300000, 282200, 7},
    {332000, 314200, 8},  {362500, 346200, 9},   {396000, 378200, 10},  {428000, 410200, 11},
    {460000, 442200, 12}, {492000, 474200, 13},  {524000, 506200, 14},  {556000, 538200, 15},
    {588000, 570200, 16}, {620000, 602200, 17},  {652000, 634200, 18},  {684000, 666200, 19},
    {725000, 698000, 20}, {748000, 730000, 21},  {780000, 762000, 22},  {812000, 794000, 23},
    {844000, 826000, 24}, {876000, 858000, 25},  {908000, 890000, 26},  {940000, 922000, 27},
    {972000, 954000, 28}, {1004000, 986000, 29}, {1036000, 1018000, 30}, {0xffffffffu, 1050000, 31},
};

// The buffer starts at zero, so a read that stores nothing gives 0, the value tunerN_CalMeasureRaw
// retries on.
uint8_t reading(TUNER_MODULE* m)
{
    uint8_t raw[3] = {};
    m->i2c->length = sizeof raw;
    m->i2c->read(m->i2c, raw);
    return raw[1];
}

void set_form(uint8_t sa, uint8_t ma, uint8_t sb, uint8_t mb)
{
    g_tn_cal_sign_a = sa;
    g_tn_cal_mag_a = ma;
    g_tn_cal_sign_b = sb;
    g_tn_cal_mag_b = mb;
}

void shadow_correction(uint8_t sa, uint8_t ma, uint8_t sb, uint8_t mb)
{
    tunerN_SetRegField(0x08, 0xC0, uint8_t((sa & 1) << 5 | (ma & 0x1F)));
    tunerN_SetRegField(0x09, 0xC0, uint8_t((sb & 1) << 5 | (mb & 0x1F)));
}

// Level at a point of the line through (a, b) along one coordinate.
struct Line {
    TUNER_MODULE* m;
    bool alongA;
    uint8_t other;
    uint8_t level(int v) const
    {
        return alongA ? tunerN_CalMeasure(m, uint8_t(v), other) : tunerN_CalMeasure(m, other, uint8_t(v));
    }
};

// The coarse search along one coordinate: climbs down the level in the
// direction it falls, stopping at the ends of 0..63.
uint8_t search_line(const Line& line, uint8_t start)
{
    const int v = start;
    uint8_t up = 0, here = 0;
    for (int i = 1; i <= kStepProbes; ++i) {
        if (v + i > kCoordMax)
            break;
        up = line.level(v + i);
        here = line.level(v);
        if (up != here)
            break;
    }
    if (v + 1 <= kCoordMax && up < here) {
        // Equal levels keep the climb going; only a rise ends it. From 32 with levels 20, 18, 15,
        // 17 at 32 to 35, the rise at k = 3 returns 32 + 3 - 1 = 34.
        for (int k = 2;; ++k) {
            if (v + k > kCoordMax) {
                printf("[TUNER N] calibration climb stopped at %d\n", kCoordMax);
                return kCoordMax;
            }
            const uint8_t t = line.level(v + k);
            if (t > up)
                return uint8_t(v + k - 1);
            up = t;
        }
    }
    if (v + 1 > kCoordMax)
        here = line.level(v);
    uint8_t best = here;
    // Begins two steps down: from 32, the start tunerN_CalRefine uses, one step would be 31, the
    // same point again.
    for (int k = 2;; ++k) {
        if (v - k < 0) {
            printf("[TUNER N] calibration climb stopped at 0\n");
            return 0;
        }
        const uint8_t t = line.level(v - k);
        if (t > best)
            return uint8_t(v - k + 1);
        best = t;
    }
}

// Both steps jump over the duplicate centre, so each one changes the correction: below 32 comes
// 30, above 31 comes 33.
int dec(int v) { return v == kZero ? 30 : v - 1; }
int inc(int v) { return v == kZeroBelow ? 33 : v + 1; }

}  // namespace

uint8_t tunerN_CalSign(uint8_t v) { return uint8_t(v >> 5); }

// The halves count away from the centre: 35 is sign 1, magnitude 3, and 28 is sign 0, magnitude 31
// - 28 = 3.
uint8_t tunerN_CalMag(uint8_t v) { return uint8_t(v >= kZero ? v - kZero : kZeroBelow - v); }

// Bounds are inclusive: 55250 gives range 0 and 55251 range 1. An LO above the last bound falls
// into the last range.
int tunerN_CalRange(uint32_t lo)
{
    for (int r = 0; r < TN_CAL_RANGES - 1; ++r)
        if (lo <= kRangeTop[r])
            return r;
    return TN_CAL_RANGES - 1;
}

void tunerN_CalReset()
{
    // Only the a half carries the empty mark, so b may keep an old value.
    for (TnCalEntry& e : g_tn_cal_mem)
        e.a = TN_CAL_EMPTY;
    set_form(0, 0, 0, 0);
}

// Updates both forms and the register image; unlike tunerN_CalMeasureRaw it has no bus write of
// its own.
void tunerN_CalApply(uint8_t a, uint8_t b)
{
    set_form(tunerN_CalSign(a), tunerN_CalMag(a), tunerN_CalSign(b), tunerN_CalMag(b));
    g_tn_cal_a = a;
    g_tn_cal_b = b;
    shadow_correction(g_tn_cal_sign_a, g_tn_cal_mag_a, g_tn_cal_sign_b, g_tn_cal_mag_b);
}

// Sends the correction, then reads until the level settles. The image is updated too, so that a
// later full register write does not bring back an older correction.
uint8_t tunerN_CalMeasureRaw(TUNER_MODULE* m, uint8_t sa, uint8_t ma, uint8_t sb, uint8_t mb)
{
    // Register number and value alternate. Coordinate 35 sends 0x40 | 0x20 | 3 = 0x63, and
    // coordinate 28 sends 0x43.
    const uint8_t msg[4] = {0x08, uint8_t(0x40 | (sa & 1) << 5 | (ma & 0x1F)), 0x09,
                            uint8_t(0x40 | (sb & 1) << 5 | (mb & 0x1F))};
    m->i2c->length = sizeof msg;
    m->i2c->write(m->i2c, msg);
    shadow_correction(sa, ma, sb, mb);
    uint8_t last[3];
    for (uint8_t& r : last) {
        (*m->delay)(kReadWaitMs);
        r = reading(m);
    }
    uint8_t now = last[2];
    // Settled means four equal readings in a row, at least 40 ms after the write. After 30 tries
    // the latest reading counts even if it still moves.
    for (int t = 0; t < kStableTries; ++t) {
        (*m->delay)(kReadWaitMs);
        now = reading(m);
        int zeros = 0;
        // A zero is read again up to 100 times before it may count as a level.
        while (now == 0 && zeros < kZeroReadsMax) {
            now = reading(m);
            (*m->delay)(kReadWaitMs);
            ++zeros;
        }
        if (now == 0)
            printf("[TUNER N] calibration reading stays 0\n");
        if (now == last[0] && now == last[1] && now == last[2])
            break;
        last[0] = last[1];
        last[1] = last[2];
        last[2] = now;
    }
    return tunerN_Reverse(now);
}

uint8_t tunerN_CalMeasure(TUNER_MODULE* m, uint8_t a, uint8_t b)
{
    return tunerN_CalMeasureRaw(m, tunerN_CalSign(a), tunerN_CalMag(a), tunerN_CalSign(b), tunerN_CalMag(b));
}

// The second line runs through the a just found, not through the starting a, so the order of the
// two searches matters.
void tunerN_CalSearch(TUNER_MODULE* m, uint8_t a, uint8_t b)
{
    a = search_line({m, true, b}, a);
    b = search_line({m, false, a}, b);
    g_tn_cal_a = a;
    g_tn_cal_b = b;
}

// Moves at most one step per coordinate from the stored point; with fromScratch the coarse search
// supplies that point first.
void tunerN_CalRefine(TUNER_MODULE* m, bool fromScratch)
{
    if (fromScratch) {
        set_form(1, 0, 1, 0);
        g_tn_cal_a = g_tn_cal_b = kZero;
        tunerN_CalSearch(m, kZero, kZero);
    }
    const int a = g_tn_cal_a, b = g_tn_cal_b;
    uint8_t best = tunerN_CalMeasure(m, uint8_t(a), uint8_t(b));
    int ca = a, cb = b;
    // All eight neighbours are taken from the fixed centre, even after a better one is found.
    const int around[8][2] = {{dec(a), dec(b)}, {dec(a), b},      {dec(a), inc(b)}, {inc(a), dec(b)},
                              {inc(a), b},      {inc(a), inc(b)}, {a, inc(b)},      {a, dec(b)}};
    for (const auto& p : around) {
        if (p[0] < 0 || p[0] > kCoordMax || p[1] < 0 || p[1] > kCoordMax)
            continue;  // beyond the ends of the coordinate range
        const uint8_t l = tunerN_CalMeasure(m, uint8_t(p[0]), uint8_t(p[1]));
        // A tie keeps the earlier point, so the centre wins over an equal neighbour.
        if (l < best) {
            best = l;
            ca = p[0];
            cb = p[1];
        }
    }
    // The centre is stored as 32 only, so that comparing coordinates in tunerN_Calibrate does not
    // see 31 and 32 as a move.
    if (ca == kZeroBelow)
        ca = kZero;
    if (cb == kZeroBelow)
        cb = kZero;
    g_tn_cal_a = uint8_t(ca);
    g_tn_cal_b = uint8_t(cb);
    set_form(tunerN_CalSign(g_tn_cal_a), tunerN_CalMag(g_tn_cal_a), tunerN_CalSign(g_tn_cal_b),
             tunerN_CalMag(g_tn_cal_b));
}

// Fills the image for an LO in kHz, sends it and returns the calibration LO. For 300000 the row is
// {300000, 282200, 7}: register 0x10 becomes 0x27 and 282200 is returned.
uint32_t tunerN_CalSetup(TUNER_MODULE* m, uint32_t lo)
{
    const uint8_t f05 = lo <= 48000 ? 0 : tunerN_Filter05Bits(lo);
    const uint8_t f18 = tunerN_Filter18Bits(lo);
    const CalLo* c = kCalLo;
    while (lo > c->upTo)
        ++c;
    const uint8_t b76 = lo < 90626 ? 0 : lo <= 204000 ? 1 : lo <= 460000 ? 2 : 3;
    tunerN_SetRegField(0x03, 0x20, 0xC6);
    tunerN_Reg(0x04) = 0xD2;
    tunerN_Reg(0x05) = uint8_t((lo > 270000 ? 0x40 : 0) | f05);
    tunerN_Reg(0x06) = uint8_t(0x0C | (lo > 725000 ? 0x40 : 0));
    tunerN_Reg(0x07) = 0x32;
    // Both corrections start at sign 0, magnitude 0.
    tunerN_Reg(0x08) = 0x40;
    tunerN_Reg(0x09) = 0x40;
    tunerN_Reg(0x0A) = 0x7C;
    tunerN_Reg(0x0B) = 0x18;
    tunerN_Reg(0x0C) = 0x3C;
    tunerN_Reg(0x0D) = 0x83;
    tunerN_Reg(0x0E) = 0x53;
    tunerN_Reg(0x0F) = 0x80;
    tunerN_Reg(0x10) = uint8_t(0x20 | c->index);
    tunerN_Reg(0x11) = 0x13;
    tunerN_Reg(0x12) = 0x60;
    tunerN_Reg(0x13) = 0x00;
    tunerN_Reg(0x17) = 0xCF;
    tunerN_SetRegField(0x18, 0x20, uint8_t(b76 << 6 | f18 << 2 | 0x01));
    tunerN_Reg(0x19) = uint8_t(0x42 | (lo < 90626 ? 0x08 : 0));
    tunerN_Reg(0x1A) = 0xC0;
    tunerN_Reg(0x1B) = 0x00;
    tunerN_WriteAll(m, g_tn_regs);
    return c->calLo;
}

void tunerN_CalPrepare(TUNER_MODULE* m, uint32_t calLo)
{
    // The kHz value is passed in 100 Hz units, 282200 becoming 2822000.
    tunerN_SetPll(m, calLo * 10, false);
    (*m->delay)(10);
    tunerN_SetRegField(0x0F, 0xF7, 0x00);
    tunerN_SetRegField(0x05, 0x7F, 0x00);
    tunerN_WriteAll(m, g_tn_regs);
    (*m->delay)(1);
    tunerN_SetRegField(0x04, 0x7F, 0x00);
    tunerN_WriteAll(m, g_tn_regs);
    (*m->delay)(1);
    // Stops at the first gain whose second status byte exceeds 40; if none does, the last gain
    // stays in force.
    for (uint8_t gain : kGainSteps) {
        tunerN_SetRegField(0x0C, 0x80, gain);
        tunerN_WriteAll(m, g_tn_regs);
        (*m->delay)(5);
        uint8_t st[3];
        tunerN_Read(m, st);
        if (st[1] > kLevelUsable)
            break;
    }
}

void tunerN_Calibrate(TUNER_MODULE* m, uint32_t lo)
{
    const int r = tunerN_CalRange(lo);
    TnCalEntry& first = g_tn_cal_mem[TN_CAL_FIRST_RANGE];
    // The first calibration fills this slot whatever range lo lies in, and its result seeds the
    // other ranges.
    if (first.a == TN_CAL_EMPTY) {
        tunerN_CalPrepare(m, tunerN_CalSetup(m, lo));
        tunerN_CalRefine(m, true);
        // The chip still holds the last neighbour tried, so the chosen pair is written again; the
        // level itself is not used.
        tunerN_CalMeasureRaw(m, g_tn_cal_sign_a, g_tn_cal_mag_a, g_tn_cal_sign_b, g_tn_cal_mag_b);
        // Magnitudes up to 4 allow coordinates 27 to 36; a 37 on either side drops both
        // corrections.
        if (g_tn_cal_mag_a > kMagLimit || g_tn_cal_mag_b > kMagLimit) {
            // Not trusted: no correction, remembered as the zero point.
            g_tn_cal_mag_a = g_tn_cal_mag_b = 0;
            tunerN_CalMeasureRaw(m, g_tn_cal_sign_a, 0, g_tn_cal_sign_b, 0);
            g_tn_cal_a = g_tn_cal_b = kZero;
        }
        first = {g_tn_cal_a, g_tn_cal_b};
    }
    TnCalEntry& entry = g_tn_cal_mem[r];
    // When r is the first range, the block above has already filled this slot and only the final
    // apply remains.
    if (entry.a == TN_CAL_EMPTY) {
        tunerN_CalPrepare(m, tunerN_CalSetup(m, lo));
        g_tn_cal_a = first.a;
        g_tn_cal_b = first.b;
        tunerN_CalRefine(m, false);
        // A move earns one more pass around the new point. Two passes from 27 to 36 keep a later
        // range within 25 to 38.
        if (g_tn_cal_a != first.a || g_tn_cal_b != first.b)
            tunerN_CalRefine(m, false);
        entry = {g_tn_cal_a, g_tn_cal_b};
        tunerN_CalApply(entry.a, entry.b);
        return;
    }
    tunerN_CalApply(entry.a, entry.b);
}
