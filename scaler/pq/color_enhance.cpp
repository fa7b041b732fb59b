// DCTI, VIP item 0, coring, the VIP pair, the ADC filter and the display-on
// colour set-up.
#include "scaler/pq/color_enhance.h"

#include <algorithm>

#include "platform/reg_field.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/pq/color_dither.h"
#include "scaler/pq/color_nr.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_sharpness.h"

namespace {

// Turns a level into register values for the DCTI, item 0 and coring stages: 0 switches a stage
// off, a higher level picks built-in row level - 1, and levels above 10 count as 10. DCTI and item
// 0 hand their row to a separate row writer and then set an enable bit; coring computes its slopes
// from the row. Display-side DCTI and item 0 share one VIP control word, so each changes just its
// own bit in it. The ADC filter follows the input source type instead of a level, and the
// display-on set-up runs it first, before peaking, sharpness, dither and noise reduction.
constexpr UINT32 kVipControl = 0xb802a000;
constexpr uint32_t kVipItem0On = 1u << 1;
constexpr uint32_t kDctiMainOn = 1u << 2;
constexpr uint32_t kDctiSubOn = 1u << 10;

// Input-side DCTI.
constexpr UINT32 kIDctiControl = 0xb8023118;
constexpr UINT32 kIDctiRow1 = 0xb802311c;
constexpr UINT32 kIDctiRow2 = 0xb8023120;
// Bit 0 is also the place of a row's b3, so switching on sets it even for rows where b3 is 0.
constexpr uint32_t kIDctiOn = 1u << 31 | 1u << 0;

// Display-side DCTI of one display.
struct DDctiRegs {
    UINT32 control, row1, row2;
};
constexpr DDctiRegs kDDcti[2] = {{0xb802a01c, 0xb802a020, 0xb802a024}, {0xb802a028, 0xb802a02c, 0xb802a030}};

// Row word layouts shared by both sides.
constexpr BitField<> kRowLow = field_bits(4, 0), kRowHigh = field_bits(10, 5);
constexpr BitField<> kRowBit0 = field_bit(0), kRowBit1 = field_bit(1);

constexpr UINT32 kItem0A = 0xb802a00c;
constexpr UINT32 kItem0B = 0xb802a010;

constexpr UINT32 kVipPair = 0xb802a034;
constexpr BitField<> kPairEnable = field_bit(0);
constexpr BitField<> kPairHigh = field_bits(6, 4), kPairLow = field_bits(3, 1);

constexpr uint8_t kDctiRows[COLOR_STAGE_LEVELS][6] = {
    {1, 0, 0, 0, 0, 0},  {1, 3, 1, 0, 0, 0},  {0, 6, 1, 0, 0, 0},    {0, 9, 1, 0, 0, 0},    {0, 12, 1, 0, 0, 0},
    {0, 15, 2, 0, 0, 0}, {0, 3, 2, 1, 3, 16}, {0, 6, 2, 1, 6, 32},   {0, 10, 16, 1, 10, 48}, {0, 15, 31, 1, 15, 63},
};

constexpr uint8_t kItem0Rows[COLOR_STAGE_LEVELS][9] = {
    {1, 42, 2, 4, 0, 1, 1, 1, 10}, {1, 42, 2, 4, 0, 1, 1, 1, 10}, {1, 42, 3, 4, 0, 1, 1, 1, 8},
    {1, 42, 4, 1, 0, 1, 1, 1, 4},  {1, 42, 10, 1, 0, 1, 1, 1, 6}, {1, 42, 12, 4, 0, 1, 1, 1, 6},
    {1, 42, 13, 4, 1, 1, 1, 1, 3}, {1, 42, 13, 5, 1, 1, 1, 1, 2}, {1, 42, 13, 6, 1, 1, 1, 1, 2},
    {1, 42, 13, 7, 1, 1, 1, 1, 2},
};

// Coring: register pairs and layouts, and the curve (E, K, V) by level.
struct CoringLayout {
    BitField<> enable, end, knee, value;
};
constexpr CoringLayout kWide = {field_bit(0), field_bits(10, 1), field_bits(20, 11), field_bits(30, 21)};
constexpr CoringLayout kNarrow = {field_bit(0), field_bits(8, 1), field_bits(16, 9), field_bits(24, 17)};
constexpr BitField<> kSlope1 = field_bits(5, 1), kSlope2 = field_bits(12, 6);
struct CoringStage {
    UINT32 curve, slope;
    const CoringLayout* layout;
};
constexpr CoringStage kCoring[2][2] = {
    {{0xb8023030, 0xb8023034, &kWide}, {0xb802a770, 0xb802a774, &kWide}},
    {{0xb8023038, 0xb802303c, &kNarrow}, {0xb802a778, 0xb802a77c, &kWide}},
};
// The three values describe a bent line: output V at input K, then up to output E at input E,
// where output equals input again. Every built-in row keeps V < K < E, so small values are pulled
// down and larger ones are not.
struct CoringCurve {
    uint8_t e, k, v;
};
constexpr CoringCurve kCoringCurves[2][COLOR_STAGE_LEVELS] = {
    {{16, 8, 6}, {16, 8, 5}, {16, 8, 4}, {16, 8, 3}, {16, 8, 2}, {32, 16, 13}, {32, 16, 10}, {32, 16, 7},
     {32, 16, 4}, {32, 16, 1}},
    {{8, 4, 3}, {8, 4, 3}, {8, 4, 2}, {8, 4, 2}, {8, 4, 1}, {16, 8, 6}, {16, 8, 5}, {16, 8, 4}, {16, 8, 3},
     {16, 8, 2}},
};

// Input-side ADC filter block: registers A and B of each display.
constexpr UINT32 kAdcFilter[2][2] = {{0xb8023500, 0xb8023504}, {0xb8023508, 0xb802350c}};
constexpr uint32_t kAdcSubEnablesA = 1u << 0 | 1u << 8 | 1u << 16 | 1u << 24;
constexpr uint32_t kAdcSubEnablesB = 1u << 0 | 1u << 8 | 1u << 12 | 0x7u << 16 | 0x7u << 20;
constexpr BitField<> kE1Enable = field_bit(0), kE1Coef = field_bits(3, 1), kE1Mode = field_bits(5, 4);
constexpr BitField<> kE2Enable = field_bit(16), kE2Coef = field_bits(19, 17), kE2Mode = field_bits(21, 20);
constexpr BitField<> kE6Enable = field_bit(8), kE6Coef = field_bit(9);
constexpr BitField<> kE7Fixed = field_bits(18, 16);
constexpr BitField<> kE8Enable = field_bit(12), kE8Coef = field_bits(15, 13);

constexpr UINT32 kDiControl1 = 0xb8024004;
constexpr uint32_t kDiDitherOff = 1u << 30;
constexpr uint32_t kNrStatusBit = 0x10;

// Levels above the ten built-in rows count as the last one.
uint8_t stage_level(uint8_t level) { return std::min(level, COLOR_STAGE_LEVELS); }

}  // namespace

// The control word is written whole, with nothing but b3 and b0 in it, so bit 31 stays clear until
// drvif_color_set_I_DCTI sets it. Level 9 gives the row words 0x20A (10 and 16 << 5) and 0x60A (10
// and 48 << 5).
void drvif_color_set_I_DCTI_row(uint8_t display, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                uint8_t b5)
{
    if (display != 0)
        return;
    IoReg_Write32(kIDctiRow1, field_put(0, {{kRowLow, b1}, {kRowHigh, b2}}));
    IoReg_Write32(kIDctiRow2, field_put(0, {{kRowLow, b4}, {kRowHigh, b5}}));
    IoReg_Write32(kIDctiControl, field_put(0, {{kRowBit0, b3}, {kRowBit1, b0}}));
}

void drvif_color_set_I_DCTI(uint8_t display, uint8_t level)
{
    level = stage_level(level);
    uint32_t control = IoReg_Read32(kIDctiControl);
    if (level != 0) {
        const uint8_t* r = kDctiRows[level - 1];
        drvif_color_set_I_DCTI_row(display, r[0], r[1], r[2], r[3], r[4], r[5]);
        // Read again because the row writer has just replaced this register; the word read at the
        // top would bring back the old b0.
        control = IoReg_Read32(kIDctiControl);
        if (display == 0)
            control |= kIDctiOn;
    } else if (display == 0) {
        // Off keeps the rows and bit 1 in the hardware and drops only the two switch-on bits.
        control &= ~kIDctiOn;
    }
    if (display == 0)
        IoReg_Write32(kIDctiControl, control);
}

void drvif_color_set_D_DCTI_row(uint8_t display, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                uint8_t b5)
{
    // Any nonzero display means the second register set. The on/off bit is not in this set but in
    // the VIP control word, so a row can be loaded without switching the stage on.
    const DDctiRegs& r = kDDcti[display == 0 ? 0 : 1];
    IoReg_Write32(r.row1, field_put(0, {{kRowLow, b1}, {kRowHigh, b2}}));
    IoReg_Write32(r.row2, field_put(0, {{kRowLow, b4}, {kRowHigh, b5}}));
    IoReg_Write32(r.control, field_put(0, {{kRowBit0, b3}, {kRowBit1, b0}}));
}

void drvif_color_set_D_DCTI(uint8_t display, uint8_t level)
{
    level = stage_level(level);
    const uint32_t bit = display == 0 ? kDctiMainOn : kDctiSubOn;
    // The row writer does not touch this register, so the word read here is still current when it
    // is written back below.
    uint32_t control = IoReg_Read32(kVipControl);
    if (level != 0) {
        const uint8_t* r = kDctiRows[level - 1];
        drvif_color_set_D_DCTI_row(display, r[0], r[1], r[2], r[3], r[4], r[5]);
        control |= bit;
    } else {
        control &= ~bit;
    }
    IoReg_Write32(kVipControl, control);
}

void drvif_color_set_vip_item0_row(uint8_t display, const uint8_t row[9])
{
    if (display != 0)
        return;
    // Row order is not bit order. Level 1 gives 0xAA7A here: row[0] at bit 15, 42 from bit 8,
    // three ones at bits 6 to 4 and 10 in the low four bits. The second word is 0x42.
    IoReg_Write32(kItem0A, field_put(0, {{field_bits(3, 0), row[8]},
                                         {field_bit(4), row[7]},
                                         {field_bit(5), row[6]},
                                         {field_bit(6), row[5]},
                                         {field_bit(7), row[4]},
                                         {field_bits(14, 8), row[1]},
                                         {field_bit(15), row[0]}}));
    IoReg_Write32(kItem0B, field_put(0, {{field_bits(3, 0), row[2]}, {field_bits(9, 4), row[3]}}));
}

void drvif_color_set_vip_item0(uint8_t display, uint8_t level)
{
    level = stage_level(level);
    uint32_t control = IoReg_Read32(kVipControl);
    // For a nonzero display the row writer returns at once and the control word goes back as it
    // was read.
    if (level != 0) {
        drvif_color_set_vip_item0_row(display, kItem0Rows[level - 1]);
        if (display == 0)
            control |= kVipItem0On;
    } else if (display == 0) {
        control &= ~kVipItem0On;
    }
    IoReg_Write32(kVipControl, control);
}

void drvif_color_set_coring(uint8_t display, uint8_t domain, uint8_t level)
{
    uint32_t words[2][2][2];
    for (int d = 0; d < 2; ++d)
        for (int s = 0; s < 2; ++s) {
            words[d][s][0] = IoReg_Read32(kCoring[d][s].curve);
            words[d][s][1] = IoReg_Read32(kCoring[d][s].slope);
        }
    level = stage_level(level);
    const int d = display == 0 ? 0 : 1;
    const int s = domain == 0 ? 0 : 1;
    // The second display's domain 0 uses the narrow layout with 8-bit fields; the other three
    // stages use 10-bit ones. From here on the layout pointer hides the difference.
    const CoringStage& stage = kCoring[d][s];
    const CoringLayout& l = *stage.layout;
    uint32_t curve = words[d][s][0];
    uint32_t slope = words[d][s][1];
    if (level == 0) {
        // Off clears the enable alone; curve and slopes keep their values.
        curve = l.enable.put(curve, 0);
    } else {
        const CoringCurve& c = kCoringCurves[d][level - 1];
        curve = field_put(curve, {{l.enable, 1}, {l.end, c.e}, {l.knee, c.k}, {l.value, c.v}});
        const uint32_t e = l.end.get(curve), k = l.knee.get(curve), v = l.value.get(curve);
        // Slopes are in units of 1/32, so 32 is a straight copy. Main level 1 (E 16, K 8, V 6)
        // gives 6 * 32 / 8 = 24 up to the knee and 10 * 32 / 8 = 40 from there to E. A new curve
        // row must keep 0 < K < E, or a division by zero follows.
        slope = field_put(slope, {{kSlope1, (v * 32) / k}, {kSlope2, ((e - v) * 32) / (e - k)}});
    }
    IoReg_Write32(stage.curve, curve);
    IoReg_Write32(stage.slope, slope);
}

// Only 1 enables; any other value disables.
void drvif_color_set_vip_pair_enable(uint8_t on) { reg_update(kVipPair, {{kPairEnable, on == 1 ? 1u : 0u}}); }

void drvif_color_set_vip_pair_level(uint8_t level)
{
    // A 6-bit level split into two 3-bit fields: 42 is stored as 5 and 2, and the getter rebuilds
    // 5 * 8 + 2. Higher bits are dropped, so 64 is stored as 0.
    reg_update(kVipPair, {{kPairHigh, uint32_t(level >> 3) & 7}, {kPairLow, level & 7u}});
}

uint8_t drvif_color_get_vip_pair_level()
{
    const uint32_t v = IoReg_Read32(kVipPair);
    return uint8_t((kPairHigh.get(v) << 3) + kPairLow.get(v));
}

uint8_t drvif_color_get_vip_pair_enable() { return uint8_t(kPairEnable.get(IoReg_Read32(kVipPair))); }

void drvif_color_set_adc_filter(uint8_t entry, uint8_t coefficient, uint8_t mode, uint8_t enable, uint8_t display)
{
    const UINT32* regs = kAdcFilter[display == 0 ? 0 : 1];
    uint32_t a = IoReg_Read32(regs[0]);
    uint32_t b = IoReg_Read32(regs[1]);
    const uint32_t on = enable & 1u;
    // Entries 1 and 2 sit in word A, entries 6 to 8 in word B; other numbers write both words back
    // unchanged. Entry 7 has no enable and stores 7 whatever coefficient is passed. Elsewhere only
    // bit 0 of enable counts, so 2 disables.
    switch (entry) {
    case 1: a = field_put(a, {{kE1Enable, on}, {kE1Coef, coefficient}, {kE1Mode, mode}}); break;
    case 2: a = field_put(a, {{kE2Enable, on}, {kE2Coef, coefficient}, {kE2Mode, mode}}); break;
    case 6: b = field_put(b, {{kE6Enable, on}, {kE6Coef, coefficient}}); break;
    case 7: b = kE7Fixed.put(b, 7); break;
    case 8: b = field_put(b, {{kE8Enable, on}, {kE8Coef, coefficient}}); break;
    default: break;
    }
    IoReg_Write32(regs[0], a);
    IoReg_Write32(regs[1], b);
}

void drvif_color_adc_filter_setup(uint8_t display, uint8_t analog)
{
    // The second display's enables are cleared whichever display is set up. This has to come
    // first: for a nonzero display the calls below write the same two words, and a later clear
    // would switch them off again.
    IoReg_ClearBits(kAdcFilter[1][0], kAdcSubEnablesA);
    IoReg_ClearBits(kAdcFilter[1][1], kAdcSubEnablesB);
    // With analog = 1 the fields written add up to 0x190021 in word A and 0x7F100 in word B. With
    // 0 the coefficients and modes are still loaded, but entries 1, 2, 6 and 8 stay disabled.
    drvif_color_set_adc_filter(1, 0, 2, analog, display);
    drvif_color_set_adc_filter(2, 4, 1, analog, display);
    drvif_color_set_adc_filter(6, 0, 0, analog, display);
    drvif_color_set_adc_filter(8, 7, 0, analog, display);
    drvif_color_set_adc_filter(7, 7, 0, analog, display);
}

void drvif_color_adc_filter_init(uint8_t display)
{
    const uint8_t type = Scaler_DispGetInputSrcType(display);
    // Only VGA and YPbPr sources count as analog here.
    drvif_color_adc_filter_setup(display, type == _SRC_VGA || type == _SRC_YPBPR ? 1 : 0);
}

void drvif_color_display_on_setup()
{
    const uint8_t d = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    drvif_color_adc_filter_init(d);
    drvif_color_ch2_input_peaking_off(d);
    drvif_color_peaking_init(d);
    drvif_color_sharpness2d_init(d, 1);
    // Input dither goes off when DI control bit 30 is set, and otherwise for YPbPr sources only.
    // When it goes on, the dither code reads rgb_source_flag, so that flag must already match the
    // new source.
    if ((IoReg_Read32(kDiControl1) & kDiDitherOff) != 0)
        drvif_color_set_I_dither(0);
    else
        drvif_color_set_I_dither(Scaler_DispGetInputSrcType(d) == _SRC_YPBPR ? 0 : 1);
    // The status bit is reduced to 0 or 1, the form this last argument is given in.
    drvif_color_nr_set_level_thresholds(d, 0, Scaler_DispGetStatus(d, kNrStatusBit) != 0 ? 1 : 0);
    drvif_color_spatialnr_init();
    drvif_color_mpegnr_window_setup(d, 1);
}
