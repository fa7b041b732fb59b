// Gamma port loads with the optional S-curve bend, and the sRGB matrix.
#include "scaler/pq/color_gamma.h"

#include <algorithm>
#include <cstdio>

#include "inputs/color_math.h"
#include "platform/reg_field.h"
#include "scaler/display/scaler_vgip.h"

namespace {

// Gamma port.
constexpr UINT32 kGammaPort = 0xb802c100;
constexpr UINT32 kGammaControl = 0xb802c104;
constexpr UINT32 kGammaEnable = 0xb802c108;
constexpr BitField<> kGammaOn = field_bit(0);
constexpr uint32_t kGammaFifoReady = 1u << 3;
constexpr BitField<> kGammaChannel = field_bits(5, 4);
constexpr BitField<> kGammaDisplay = field_bit(6);
constexpr BitField<> kGammaLoading = field_bits(8, 7);
constexpr BitField<> kGammaMainField = field_bits(7, 6);
constexpr BitField<> kGammaSubField = field_bits(5, 4);
constexpr BitField<> kGammaSubSelect = field_bit(3);
constexpr uint32_t kGammaFifoReads = 10000;
constexpr int kGammaPoints = 256;
constexpr uint16_t kGammaMax = 4095;
// The largest value that fits the 7-bit step fields of a table word.
constexpr uint32_t kGammaMaxStep = 127;

// sRGB stage.
constexpr UINT32 kSrgbMode = 0xb802c000;
constexpr UINT32 kSrgbControl = 0xb802c004;
constexpr UINT32 kSrgbPort = 0xb802c00c;
constexpr BitField<> kSrgbMain = field_bits(1, 0);
constexpr BitField<> kSrgbSub = field_bits(3, 2);
constexpr uint32_t kSrgbLoaded = 1u << 4;
constexpr uint32_t kSrgbFifoReady = 1u << 0;
constexpr BitField<> kSrgbDisplay = field_bit(1);
constexpr BitField<> kSrgbColumn = field_bits(3, 2);
constexpr uint32_t kSrgbFifoReads = 5000;
// A saturation of 50 is a gain of 1.0: 50 * 2048 / 25 * 4 = 16384. 98 gives 32112, while 100 would
// give 32768 and no longer fit a signed 16-bit value.
constexpr uint16_t kSrgbMaxSaturation = 98;
constexpr int kSrgbPoints = 33;

// Fixed point with 16384 as 1.0. The second and third rows each sum to 0, so equal R, G and B give
// no chroma and greys do not change with saturation.
constexpr int16_t kRgbToYuv[3][3] = {{4899, 9618, 1868}, {-2764, -5428, 8192}, {8192, -6860, -1332}};
constexpr int16_t kYuvToRgb[3][3] = {{16384, 0, 22970}, {16384, -5638, -11700}, {16384, 29032, 0}};
constexpr int16_t kIdentity[3][3] = {{16384, 0, 0}, {0, 16384, 0}, {0, 0, 16384}};

// Inputs 0, 8, ... 248 and then 255, so the last interval is 7 wide instead of 8.
constexpr int16_t srgb_grid(int j) { return int16_t(j < kSrgbPoints - 1 ? 8 * j : 255); }

// Quarter-wave table of the fixed-point cosine and sine.
constexpr int kTrigPoints = 13;
constexpr int16_t kTrigAngle[kTrigPoints] = {0, 6, 12, 18, 24, 30, 37, 44, 52, 60, 68, 78, 90};
constexpr int16_t kTrigCos[kTrigPoints] = {1024, 1018, 1002, 974, 935, 887, 818, 737, 630, 512, 384, 213, 0};
constexpr int16_t kTrigSin[kTrigPoints] = {0, 107, 213, 316, 416, 512, 616, 711, 807, 887, 949, 1002, 1024};

// Pointers are kept, not copies: a registered table must stay valid and unmoved for as long as a
// gamma call may load it.
const uint32_t* g_gamma_slots[GAMMA_SLOTS];
// The set drvif_color_set_sgamma chose last, shared by both displays.
const uint32_t* gamma_current_set[3];
uint32_t sgamma_work_table[3][GAMMA_TABLE_WORDS];
// Mode of the other display while a load has both switched off: index 0 keeps the sub mode, index
// 1 the main mode.
uint8_t srgb_saved_mode[2];

bool set_loadable(const uint32_t* const set[3]) { return set[0] != nullptr && set[1] != nullptr && set[2] != nullptr; }

// Loads R, G and B through the port with the channel select of the image.
void load_set(uint32_t& control, const uint32_t* const set[3])
{
    for (uint32_t c = 0; c < 3; ++c) {
        control = kGammaChannel.put(control, c);
        IoReg_Write32(kGammaControl, control);
        drvif_color_gamma_write_table(set[c]);
    }
}

// Control image of a gamma operation, with the enable word written back.
uint32_t begin_gamma(uint8_t display, uint32_t& enable)
{
    // The changed control image is only returned; load_set or finish_gamma writes it to the
    // hardware.
    uint32_t control = IoReg_Read32(kGammaControl);
    enable = IoReg_Read32(kGammaEnable);
    control = field_put(control, {{kGammaOn, 1}, {kGammaDisplay, display != 0 ? 1u : 0u}, {kGammaLoading, 1}});
    IoReg_Write32(kGammaEnable, enable);
    return control;
}

void finish_gamma(uint8_t display, bool on, uint32_t control, uint32_t enable)
{
    if (on)
        control = kGammaLoading.put(control, 0);
    // Main and sub have separate fields with different on values, 1 and 2; the field of the other
    // display is kept. The enable word goes out after the control word, so loading has ended
    // before the curve is switched on.
    if (display == 0)
        enable = field_put(enable, {{kGammaMainField, on ? 1u : 0u}, {kGammaSubSelect, 0}});
    else
        enable = field_put(enable, {{kGammaSubSelect, 1}, {kGammaSubField, on ? 2u : 0u}});
    IoReg_Write32(kGammaControl, control);
    IoReg_Write32(kGammaEnable, enable);
}

// A curve value rounded to the unsigned 16 bits the tables use; a blend
// that extrapolates below 0 is taken as 0.
uint16_t round_point(float value)
{
    const double v = double(value) + 0.5;
    return v <= 0 ? 0 : v >= 65535 ? 65535 : uint16_t(v);
}

// Bends one channel's table by the blended curve B (257 points).
void bend_table(const uint32_t* table, const uint16_t* blend, uint32_t* out)
{
    // A table word holds an even point in its upper half, the step to the odd point from bit 8 and
    // the step to the next even point from bit 0. The last step is not needed here, because the
    // next word gives that point in full.
    uint16_t p[kGammaPoints + 1];
    for (int k = 0; k < GAMMA_TABLE_WORDS; ++k) {
        p[2 * k] = uint16_t(table[k] >> 16);
        p[2 * k + 1] = uint16_t(p[2 * k] + ((table[k] >> 8) & 0x7f));
    }
    for (int i = 1; i < kGammaPoints; ++i) {
        // Scales the point by the ratio of blend to straight line at i + 1, the line being 16 * (i
        // + 1). With n = 128 and s_low = 10, blend[64] is 512 against 1024, so p[63] = 1000
        // becomes 500. Point 0 is left as it is.
        const uint16_t v = uint16_t((uint32_t(p[i]) * blend[i + 1]) / uint32_t((i + 1) * 16));
        p[i] = std::min(v, kGammaMax);
    }
    p[kGammaPoints] = p[kGammaPoints - 1];  // the last step ends flat
    // A falling curve gives step 0 and a steep one 127. The error does not pile up, since every
    // even point is stored in full.
    auto step = [](int32_t d) { return uint32_t(std::clamp<int32_t>(d, 0, kGammaMaxStep)); };
    for (int k = 0; k < GAMMA_TABLE_WORDS; ++k) {
        const int i = 2 * k;
        out[k] = uint32_t(p[i]) << 16 | step(int32_t(p[i + 1]) - p[i]) << 8 | step(int32_t(p[i + 2]) - p[i + 1]);
    }
}

int16_t trig(int16_t angle, const int16_t* value, bool cosine)
{
    int a = angle;
    if (a < 0)
        a += 360;
    a %= 360;
    if (a < 0)
        a += 360;
    // The angle is now 0 to 359. It is folded into 0 to 90 for the table, and the quadrant decides
    // the sign at the end. 90 itself falls in quadrant 2 and folds back to 90.
    const int quadrant = a / 90 + 1;
    if (quadrant == 2)
        a = 180 - a;
    else if (quadrant == 3)
        a = a - 180;
    else if (quadrant == 4)
        a = 360 - a;
    int result = value[0];
    if (a != 0) {
        int i = 0;
        while (i + 1 < kTrigPoints - 1 && kTrigAngle[i + 1] < a)
            ++i;
        // Straight line between two table entries, with 1024 as 1.0. The sine of 45 lies between
        // 44 and 52: 711 + 1 * 96 / 8 = 723.
        result = value[i] + (a - kTrigAngle[i]) * (value[i + 1] - value[i]) / (kTrigAngle[i + 1] - kTrigAngle[i]);
    }
    const bool negate = cosine ? (quadrant == 2 || quadrant == 3) : (quadrant == 3 || quadrant == 4);
    return int16_t(negate ? -result : result);
}

}  // namespace

void drvif_color_regGammaTable(uint32_t slot, const uint32_t* table)
{
    // Null is ignored, so a slot can be replaced but not emptied.
    if (table != nullptr && slot < GAMMA_SLOTS)
        g_gamma_slots[slot] = table;
}

const uint32_t* drvif_color_get_gamma_table(uint32_t slot)
{
    return slot < GAMMA_SLOTS ? g_gamma_slots[slot] : nullptr;
}

void drvif_color_gamma_write_table(const uint32_t* table)
{
    for (int k = 0; k < GAMMA_TABLE_WORDS; ++k) {
        IoReg_Write32(kGammaPort, table[k]);
        // Waits after each 16 words for the FIFO. When the reads run out, the load simply goes on
        // with the next word.
        if (k % 16 == 15)
            for (uint32_t reads = 0; reads < kGammaFifoReads; ++reads)
                if ((IoReg_Read32(kGammaControl) & kGammaFifoReady) != 0)
                    break;
    }
}

void drvif_color_set_sgamma(uint8_t display, uint8_t gamma_set, uint8_t s_index, uint8_t s_low, uint8_t s_high)
{
    printf("====S-Gamma enable setting\n");
    // 0 would divide by zero in the lower branch. As the index is at most 255, n - 256 in the
    // upper branch is never 0 either.
    const int n = s_index != 0 ? s_index : 1;
    printf("=====================%d=%d==index,mode\n", n, gamma_set);
    uint32_t enable = 0;
    uint32_t control = begin_gamma(display, enable);

    uint16_t blend[kGammaPoints + 1];
    const float lowFactor = float(double(s_low) / 10);
    const float highFactor = float(double(s_high) / 10);
    for (int i = 0; i <= kGammaPoints; ++i) {
        const float linear = float(16 * i);
        const float s = i <= n ? (float(i * i) / float(n)) * 16
                               : (float((i - 256) * (i - 256)) / float(n - 256) + 256) * 16;
        const float curve = float(round_point(s));
        // The factors are in tenths: 0 keeps the straight line, 10 gives the full curve, and more
        // goes beyond it, which is why the result is limited again.
        blend[i] = round_point(linear + (curve - linear) * (i <= n ? lowFactor : highFactor));
    }

    if (gamma_set != 0) {
        // A set number above GAMMA_SETS keeps the pointers of the last set, so the same tables are
        // bent anew with the new factors. Set 2 uses slots 3, 4 and 5.
        if (gamma_set <= GAMMA_SETS)
            for (int c = 0; c < 3; ++c)
                gamma_current_set[c] = g_gamma_slots[3 * (gamma_set - 1) + c];
        // No table in the chosen slots: nothing to load, the rest goes on.
        if (set_loadable(gamma_current_set)) {
            // With no bend the registered tables are loaded untouched, free of the step limits and
            // the flat end that bend_table brings.
            if (s_low == 0 && s_high == 0) {
                load_set(control, gamma_current_set);
            } else {
                for (int c = 0; c < 3; ++c)
                    bend_table(gamma_current_set[c], blend, sgamma_work_table[c]);
                const uint32_t* work[3] = {sgamma_work_table[0], sgamma_work_table[1], sgamma_work_table[2]};
                load_set(control, work);
            }
        }
    }
    finish_gamma(display, gamma_set != 0, control, enable);
}

void drvif_color_set_gamma(uint8_t display, uint8_t set)
{
    if (set > 3)
        return;
    uint32_t enable = 0;
    uint32_t control = begin_gamma(display, enable);
    // Only sets 1 and 2 load tables. Set 3 switches gamma on with what the hardware already holds,
    // and 0 switches it off.
    if (set == 1 || set == 2) {
        const uint32_t* tables[3];
        for (int c = 0; c < 3; ++c)
            tables[c] = g_gamma_slots[3 * (set - 1) + c];
        if (set_loadable(tables))
            load_set(control, tables);
    }
    finish_gamma(display, set != 0, control, enable);
}

void drvif_color_srgb_wait_fifo()
{
    for (uint32_t reads = 0; reads < kSrgbFifoReads; ++reads)
        if ((IoReg_Read32(kSrgbControl) & kSrgbFifoReady) != 0)
            return;
    printf("sRGB Control write fifo error\n");
}

void drvif_color_set_srgb(uint8_t display, uint16_t hue, uint16_t saturation)
{
    printf("sRGB Control Hue: %d, Sat: %d\n", hue, saturation);
    const uint16_t sat = std::min(saturation, kSrgbMaxSaturation);
    const int16_t s = int16_t(((sat * 2048) / 25) * 4);
    const int16_t scale[3][3] = {{16384, 0, 0}, {0, s, 0}, {0, 0, s}};
    int16_t t1[3][3], t2[3][3], m[3][3];
    matrix3x3_mul_q14(scale, kRgbToYuv, t1);
    matrix3x3_mul_q14(kIdentity, t1, t2);  // the hue rotation stage
    matrix3x3_mul_q14(kYuvToRgb, t2, m);
    // Values below 10 in size count as rounding noise and become 0. The shift then takes 1.0 from
    // 16384 to 1024.
    for (auto& row : m)
        for (int16_t& e : row)
            e = int16_t((abs_s16(e) < 10 ? 0 : e) >> 4);

    // One curve for each input column c and output row r. A factor of 1.0 gives 1024 * 8 >> 6 =
    // 128 at the second grid point and 4080 at 255; the limits match the 14-bit port field.
    int16_t v[9][kSrgbPoints];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < kSrgbPoints; ++j)
                v[3 * c + r][j] = int16_t(std::clamp((int32_t(m[r][c]) * srgb_grid(j)) >> 6, -8192, 8191));

    drv_scaler_wait_dline();
    uint32_t control = IoReg_Read32(kSrgbControl);
    uint32_t mode = IoReg_Read32(kSrgbMode);
    const uint8_t d = display == 0 ? 0 : 1;
    if (d == 0) {
        control = kSrgbDisplay.put(control, 0);
        srgb_saved_mode[0] = uint8_t(kSrgbSub.get(mode));
    } else {
        control = kSrgbDisplay.put(control, 1);
        srgb_saved_mode[1] = uint8_t(kSrgbMain.get(mode));
    }
    // Switches off both displays while the shared port is loaded, which is why the other display's
    // mode was saved just above and is put back at the end.
    mode &= ~0xfu;
    IoReg_Write32(kSrgbControl, control);
    IoReg_Write32(kSrgbMode, mode);

    for (int c = 0; c < 3; ++c) {
        reg_update(kSrgbControl, {{kSrgbColumn, uint32_t(c + 1)}});
        // The last point is not written itself; it only gives the slope of the interval before it.
        for (int j = 0; j < kSrgbPoints - 1; ++j) {
            drvif_color_srgb_wait_fifo();
            for (int r = 0; r < 3; ++r) {
                const int16_t* curve = v[3 * c + r];
                // A quarter of the rise to the next point. For a factor of 1.0 the second word is
                // 128 << 10 | 32 = 0x20020.
                const int16_t slope = int16_t((curve[j + 1] - curve[j]) >> 2);
                IoReg_Write32(kSrgbPort, (uint32_t(curve[j]) & 0x3fff) << 10 | (uint32_t(slope) & 0x3ff));
            }
        }
    }
    reg_update(kSrgbControl, {{kSrgbColumn, 0}});

    // Both modes return in one write, after the column select is back at 0, so neither display
    // runs on a half-loaded table.
    mode = IoReg_Read32(kSrgbMode) | kSrgbLoaded;
    if (d == 0)
        mode = field_put(mode, {{kSrgbMain, 1}, {kSrgbSub, srgb_saved_mode[0]}});
    else
        mode = field_put(mode, {{kSrgbSub, 2}, {kSrgbMain, srgb_saved_mode[1]}});
    IoReg_Write32(kSrgbMode, mode);
}

void drvif_color_srgb_disable() { reg_update(kSrgbMode, {{field_bits(3, 0), 0}}); }

void drvif_color_set_srgb_enable(uint8_t display, uint8_t on)
{
    reg_update(kSrgbMode, {{display == 0 ? kSrgbMain : kSrgbSub, on == 1 ? 1u : 0u}});
}

int16_t Color_Cos(int16_t angle) { return trig(angle, kTrigCos, true); }
int16_t Color_Sin(int16_t angle) { return trig(angle, kTrigSin, false); }
