// The RTNR and DI register driver. Every operation is a read-modify-write of
// named fields unless a register is written whole.
#include "scaler/pq/color_rtnr.h"

#include <cstdio>

#include "platform/reg_field.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_sharpness.h"
#include "scaler/pq/vip_source.h"

namespace {

// Programs the noise-reduction registers of the de-interlacer block: RTNR, the new RTNR and a few
// DI controls. The driver keeps no state of its own; the registers hold the settings, so a field
// that an update does not name keeps its value. The two defaults calls, for RTNR and for the new
// RTNR, leave the enable bits alone, which have calls of their own, while switching RTNR off
// clears the enables of both engines. Setters that test their display change no field for a
// display other than 0. The last functions pass a level on to the peaking and sharpness drivers.
constexpr uint8_t kMain = 0;

// DI control: the temporal NR enable is this driver's; bit 4 is read.
constexpr UINT32 kDiControl = 0xb8024000;
constexpr BitField<> kDiTemporalNr = field_bit(23);
constexpr BitField<> kDiBit4 = field_bit(4);

// RTNR control.
constexpr UINT32 kRtnrControl = 0xb80241a0;
constexpr BitField<> kRtnrYEnable = field_bit(0), kRtnrCEnable = field_bit(1), kRtnrEnables = field_bits(1, 0);
constexpr BitField<> kRtnrDiOff = field_bit(2), kRtnrMode1 = field_bit(3), kRtnrBits5_4 = field_bits(5, 4),
                     kRtnrMode2 = field_bit(8);
constexpr BitField<> kRtnrBits10_9 = field_bits(10, 9), kRtnrBits17_12 = field_bits(17, 12),
                     kRtnrBits25_20 = field_bits(25, 20);
// RTNR defaults.
constexpr UINT32 kRtnrDefaultsA = 0xb80242a8, kRtnrDefaultsB = 0xb80242ac;
constexpr UINT32 kRtnrRange[2] = {0xb80241b0, 0xb80241b4};  // bits 26:16, 10:0
constexpr BitField<> kRangeHigh = field_bits(26, 16), kRangeLow = field_bits(10, 0);
// RTNR level control.
constexpr UINT32 kRtnrLevel = 0xb80242a0;
constexpr BitField<> kLevelEnable = field_bit(0), kLevelByte1 = field_bits(15, 8), kLevelByte2 = field_bits(23, 16),
                     kLevelByte3 = field_bits(31, 24);
constexpr uint8_t kLevelMax = 8;

// A seven-byte ladder: bytes 0-3 in the first word, 4-6 in bits 23:0 of the
// second.
struct Ladder {
    UINT32 low, high;
};
constexpr Ladder kRtnrYThresholds{0xb80242b0, 0xb80242b4};
constexpr Ladder kRtnrCThresholds{0xb80242b8, 0xb80242bc};
constexpr UINT32 kRtnrYCoef = 0xb80242c0, kRtnrCCoef = 0xb80242c4;
// Eight 3-bit weights at bits 4k+2:4k.
constexpr uint32_t kCoefWeightsAll7 = 0x77777777;
// Bit 3 of each nibble lies outside the mask, so resetting the weights to 7 keeps it, while the
// coefficient setters replace it along with the rest of the word.
constexpr uint32_t kCoefWeightMask = 0x77777777;

// New RTNR.
constexpr UINT32 kNewControl = 0xb80242d0;
constexpr BitField<> kNewEnable = field_bit(0), kNewSelect = field_bits(2, 1), kNewMixWeight = field_bits(7, 4),
                     kNewByte1 = field_bits(15, 8);
constexpr BitField<> kNewStyleA = field_bit(16), kNewStyleB = field_bit(17), kNewFlag18 = field_bit(18);
constexpr UINT32 kNewLimits = 0xb80242d4;
constexpr BitField<> kNewLimits23_22 = field_bits(23, 22), kNewLimits21_12 = field_bits(21, 12),
                     kNewLimits9_0 = field_bits(9, 0);
constexpr Ladder kNewThresholds1{0xb80242d8, 0xb80242dc}, kNewThresholds0{0xb80242e0, 0xb80242e4};
constexpr UINT32 kNewSteps = 0xb80242e8;                    // seven 4-bit steps
constexpr UINT32 kNewLevels[2] = {0xb80242ec, 0xb80242f0};  // seven 6-bit levels, one per byte
constexpr UINT32 kNewWeightRow0 = 0xb8024300;
constexpr uint8_t kSelectMax = 2, kSelectDefault = 2, kMixWeightDefault = 4;

// Picture item 4 and the DI size parameter.
constexpr UINT32 kItem4Enable = 0xb80241e8;
constexpr BitField<> kItem4On = field_bit(0);
constexpr UINT32 kItem4Mask = 0xb802419c;
constexpr BitField<> kItem4MaskBits = field_bits(15, 8);
constexpr uint8_t kItem4AllLevel = 8;
constexpr UINT32 kDiInputControl = 0xb8024004;
constexpr BitField<> kDiInputBit16 = field_bit(16), kDiInputDiOff = field_bit(17);
constexpr UINT32 kDiInputSize = 0xb802400c;
constexpr BitField<> kDiInputWidth = field_bits(30, 20), kDiInputHeight = field_bits(19, 10);
constexpr UINT32 kDiSizeParam = 0xb8024070;
constexpr BitField<> kDiSizeParamField = field_bits(15, 0);
// An input of 144640 pixels gives 4096. For 720 x 240 the result is 172800 * 4096 / 144640 = 4893,
// with the fraction dropped.
constexpr uint64_t kSizeParamScale = 4096, kSizeParamDivisor = 144640;  // 640 x 226

// New-RTNR defaults.
constexpr uint8_t kDefaultThresholds1[RTNR_THRESHOLDS] = {5, 10, 15, 20, 25, 30, 35};
constexpr uint8_t kDefaultThresholds0[RTNR_THRESHOLDS] = {4, 8, 12, 16, 20, 24, 28};
constexpr uint8_t kDefaultSteps[RTNR_THRESHOLDS] = {2, 4, 6, 8, 10, 12, 14};
constexpr uint8_t kDefaultLevels[RTNR_THRESHOLDS] = {8, 15, 20, 25, 29, 33, 36};
constexpr uint8_t kWeightsA[NEWRTNR_WEIGHT_ROWS][NEWRTNR_WEIGHT_COLUMNS] = {
    {2, 3, 4, 4, 5, 6, 7, 7}, {3, 3, 4, 5, 6, 7, 7, 7}, {3, 4, 4, 5, 6, 7, 7, 7}, {4, 5, 5, 6, 6, 7, 7, 7},
    {6, 6, 6, 6, 6, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7},
};
// Differs from table A in three places, each one lower: row 0 starts 1, 2 instead of 2, 3, and row
// 1 starts 2 instead of 3.
constexpr uint8_t kWeightsB[NEWRTNR_WEIGHT_ROWS][NEWRTNR_WEIGHT_COLUMNS] = {
    {1, 2, 4, 4, 5, 6, 7, 7}, {2, 3, 4, 5, 6, 7, 7, 7}, {3, 4, 4, 5, 6, 7, 7, 7}, {4, 5, 5, 6, 6, 7, 7, 7},
    {6, 6, 6, 6, 6, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7},
};
// Source classes of table B: component, HDMI, PC and the media paths.
constexpr VIP_SOURCE_TIMING kWeightsBFirst = 6, kWeightsBLast = 35;

// The first word is replaced whole; the second is merged, because its top byte is not part of the
// ladder. Thresholds 5, 10, 15, 20, 25, 30, 35 become 0x140F0A05 and, in the low 24 bits,
// 0x231E19.
void write_ladder(const Ladder& l, const uint8_t bytes[RTNR_THRESHOLDS])
{
    IoReg_Write32(l.low, uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                             uint32_t(bytes[3]) << 24);
    reg_update(l.high, {{field_bits(23, 0), uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16}});
}

// The first byte doubles as a switch, so a ladder that starts with 0 cannot be stored this way. A
// non-zero ladder leaves the coefficient word alone: weights set to 7 by an earlier call stay
// until the matching coefficient setter writes new ones.
void set_thresholds(uint8_t display, const Ladder& l, UINT32 coef, const uint8_t bytes[RTNR_THRESHOLDS])
{
    if (display != kMain)
        return;
    if (bytes[0] != 0)
        write_ladder(l, bytes);
    else
        IoReg_Write32(coef, (IoReg_Read32(coef) & ~kCoefWeightMask) | kCoefWeightsAll7);
    IoReg_Write32(kRtnrControl, IoReg_Read32(kRtnrControl));
}

struct LevelRow {
    uint32_t byte2, byte3;
};
// Byte 2 falls and byte 3 rises with the level: level 4 gives 20 and 80, level 7 gives 5 and 110.
// Level 8 lands in the default case and leaves the line, with 255 where the formula would give
// 120. The caller handles level 0 itself and clamps the upper end.
LevelRow level_row(uint8_t level)
{
    switch (level) {
    case 1: return {72, 8};
    case 2: return {56, 24};
    case 3: return {40, 40};
    case 4: case 5: case 6: case 7: return {40u - 5u * level, 40u + 10u * level};
    default: return {0, 255};
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// RTNR.

void drvif_color_rtnr_on(uint8_t)
{
    // Loads defaults and ranges only. The luma and chroma enables live in the control word and are
    // set by drvif_color_rtnr_enable_yc or drvif_color_rtnr_set_mode.
    reg_update(kRtnrDefaultsA, {{field_bit(28), 1},
                                {field_bits(27, 16), 8},
                                {field_bit(15), 0},
                                {field_bits(14, 12), 4},
                                {field_bit(11), 0},
                                {field_bits(10, 8), 0},
                                {field_bits(6, 4), 3},
                                {field_bit(3), 0},
                                {field_bit(2), 1},
                                {field_bit(1), 1},
                                {field_bit(0), 0}});
    reg_update(kRtnrDefaultsB, {{field_bits(16, 8), 5}, {field_bits(7, 0), 30}});
    for (UINT32 reg : kRtnrRange)
        reg_update(reg, {{kRangeHigh, 15}, {kRangeLow, 2047}});
}

// Leaves mode, thresholds and coefficients in place, so setting the enables again resumes with the
// same tuning.
void drvif_color_rtnr_off(uint8_t)
{
    reg_update(kRtnrControl, {{kRtnrEnables, 0}});
    reg_update(kNewControl, {{kNewEnable, 0}});
}

void drvif_color_rtnr_enable_yc() { reg_update(kRtnrControl, {{kRtnrEnables, 3}}); }

// The field has inverted sense: it is 1 while DI is off, so any non-zero diOn clears it.
void drvif_color_rtnr_set_di_mode(uint8_t diOn, uint8_t)
{
    reg_update(kRtnrControl, {{kRtnrDiOff, diOn != 0 ? 0u : 1u}});
}

// Also sets the luma and chroma enables, so a call after drvif_color_rtnr_off switches RTNR on
// again. The two mode flags are written together, which keeps them from both being set.
void drvif_color_rtnr_set_mode(uint8_t mode)
{
    reg_update(kRtnrControl, {{kRtnrYEnable, 1},
                              {kRtnrCEnable, 1},
                              {kRtnrBits5_4, 3},
                              {kRtnrMode1, mode == 1 ? 1u : 0u},
                              {kRtnrMode2, mode == 2 ? 1u : 0u},
                              {kRtnrBits25_20, 8},
                              {kRtnrBits17_12, 8},
                              {kRtnrBits10_9, 1}});
}

// Replaces the whole word, including weights that a zero-led threshold call has set to 7, so the
// later of the two calls decides.
void drvif_color_rtnr_set_y_coef(uint8_t display, uint32_t word)
{
    if (display == kMain)
        IoReg_Write32(kRtnrYCoef, word);
}

void drvif_color_rtnr_set_c_coef(uint8_t display, uint32_t word)
{
    if (display == kMain)
        IoReg_Write32(kRtnrCCoef, word);
}

void drvif_color_rtnr_set_y_thresholds(uint8_t display, const uint8_t thresholds[RTNR_THRESHOLDS])
{
    set_thresholds(display, kRtnrYThresholds, kRtnrYCoef, thresholds);
}

void drvif_color_rtnr_set_c_thresholds(uint8_t display, const uint8_t thresholds[RTNR_THRESHOLDS])
{
    set_thresholds(display, kRtnrCThresholds, kRtnrCCoef, thresholds);
}

// Level 0 clears the enable and keeps bytes 2 and 3 as they were; other levels load both bytes
// from level_row along with the enable.
void drvif_color_rtnr_set_level_ctrl(uint8_t display, uint8_t level)
{
    if (display != kMain)
        return;
    // Clamping comes before the row lookup, so level 200 behaves as level 8.
    if (level > kLevelMax)
        level = kLevelMax;
    if (level == 0) {
        reg_update(kRtnrLevel, {{kLevelByte1, 0xff}, {kLevelEnable, 0}});
        return;
    }
    const LevelRow row = level_row(level);
    reg_update(kRtnrLevel,
               {{kLevelByte1, 0xff}, {kLevelEnable, 1}, {kLevelByte2, row.byte2}, {kLevelByte3, row.byte3}});
}

// ---------------------------------------------------------------------------
// New RTNR.

void drvif_color_newrtnr(uint32_t on)
{
    // The low byte is printed, but bit 0 alone decides the enable: a value of 2 prints 2 and
    // switches the block off.
    printf("drvif_color_newrtnr=%x\n", unsigned(on & 0xff));
    reg_update(kNewControl, {{kNewEnable, on & 1}});
}

void drvif_color_newrtnr_set_select(uint8_t value)
{
    reg_update(kNewControl, {{kNewSelect, value <= kSelectMax ? value : kSelectDefault}});
}

// The field is four bits wide, yet values from 8 up are not stored; they fall back to the default
// of 4.
void drvif_color_newrtnr_set_mixweight(uint8_t value)
{
    reg_update(kNewControl, {{kNewMixWeight, value < 8 ? value : kMixWeightDefault}});
}

void drvif_color_newrtnr_set_byte1(uint8_t value) { reg_update(kNewControl, {{kNewByte1, value}}); }

// Bit 0 of each argument counts, so 2 clears a flag just as 0 does.
void drvif_color_newrtnr_set_style_flags(uint8_t a, uint8_t b)
{
    reg_update(kNewControl, {{kNewStyleA, a & 1u}, {kNewStyleB, b & 1u}});
}

void drvif_color_newrtnr_set_flag18(uint8_t value) { reg_update(kNewControl, {{kNewFlag18, value & 1u}}); }

void drvif_color_newrtnr_set_thresholds(uint8_t set, const uint8_t thresholds[RTNR_THRESHOLDS])
{
    write_ladder(set != 0 ? kNewThresholds1 : kNewThresholds0, thresholds);
}

// Step i goes to bits 4i+3:4i, so the seventh ends at bit 27 and bits 31:28 keep their value. The
// word is built up first and written once, so the register does not pass through a half-filled
// table.
void drvif_color_newrtnr_set_step_table(const uint8_t steps[RTNR_THRESHOLDS])
{
    uint32_t word = IoReg_Read32(kNewSteps);
    for (int i = 0; i < RTNR_THRESHOLDS; ++i)
        word = field_bits(uint8_t(4 * i + 3), uint8_t(4 * i)).put(word, steps[i] & 0xfu);
    IoReg_Write32(kNewSteps, word);
}

void drvif_color_newrtnr_set_level_table(const uint8_t levels[RTNR_THRESHOLDS])
{
    for (int w = 0; w < 2; ++w) {
        uint32_t word = IoReg_Read32(kNewLevels[w]);
        // The second bound stops the second word after levels 4 to 6, which avoids reading past
        // the seven entries and leaves that word's top byte alone.
        for (int b = 0; b < 4 && 4 * w + b < RTNR_THRESHOLDS; ++b)
            word = field_bits(uint8_t(8 * b + 5), uint8_t(8 * b)).put(word, levels[4 * w + b] & 0x3fu);
        IoReg_Write32(kNewLevels[w], word);
    }
}

void drvif_color_newrtnr_set_weight_row(uint8_t row, const uint8_t weights[NEWRTNR_WEIGHT_COLUMNS])
{
    // The rows are consecutive words, so a larger index would address a register beyond the table.
    // Row 7 is at offset 28.
    if (row >= NEWRTNR_WEIGHT_ROWS)
        return;
    const UINT32 reg = kNewWeightRow0 + 4u * row;
    uint32_t word = IoReg_Read32(reg);
    for (int c = 0; c < NEWRTNR_WEIGHT_COLUMNS; ++c)
        word = field_bits(uint8_t(4 * c + 2), uint8_t(4 * c)).put(word, weights[c] & 7u);
    IoReg_Write32(reg, word);
}

// Loads limits, ladders, steps, levels and weights but not the enable, which drvif_color_newrtnr
// sets.
void drvif_color_newrtnr_init()
{
    reg_update(kNewLimits, {{kNewLimits23_22, 0}, {kNewLimits21_12, 40}, {kNewLimits9_0, 30}});
    drvif_color_newrtnr_set_select(kSelectDefault);
    drvif_color_newrtnr_set_mixweight(kMixWeightDefault);
    drvif_color_newrtnr_set_thresholds(1, kDefaultThresholds1);
    drvif_color_newrtnr_set_thresholds(0, kDefaultThresholds0);
    drvif_color_newrtnr_set_step_table(kDefaultSteps);
    drvif_color_newrtnr_set_level_table(kDefaultLevels);
    drvif_color_newrtnr_set_byte1(40);
    drvif_color_newrtnr_set_style_flags(0, 1);
    drvif_color_newrtnr_set_flag18(0);
    // The source is looked up once per call, so after a change of input the weights stay those of
    // the old source until this runs again or the rows are set directly.
    const VIP_SOURCE_TIMING src = fwif_vip_source_check(3, 0);
    // Both ends are included: classes 6 and 35 take table B, 5 and 36 take table A.
    const bool tableB = src >= kWeightsBFirst && src <= kWeightsBLast;
    for (uint8_t row = 0; row < NEWRTNR_WEIGHT_ROWS; ++row)
        drvif_color_newrtnr_set_weight_row(row, tableB ? kWeightsB[row] : kWeightsA[row]);
}

// ---------------------------------------------------------------------------
// DI block.

void drvif_color_noisereduction_temporal(uint8_t display, uint32_t level)
{
    if (display != kMain)
        return;
    // The low byte decides, so a level of 256 counts as 0 and switches the enable off.
    reg_update(kDiControl, {{kDiTemporalNr, (level & 0xff) != 0 ? 1u : 0u}});
    (void)IoReg_Read32(kItem4Mask);
}

// Has no display argument and clears the enable unconditionally, unlike the level-driven call
// above.
void drvif_color_temporal_nr_off() { reg_update(kDiControl, {{kDiTemporalNr, 0}}); }

void drvif_color_set_picture_item4(uint8_t display, uint8_t level)
{
    uint32_t enable = IoReg_Read32(kItem4Enable);
    uint32_t mask = IoReg_Read32(kItem4Mask);
    // For another display both words are written back with the values just read.
    if (display == kMain) {
        // Level 3 gives 0x08 and level 7 gives 0x80. Level 1 gives 0x02, so mask bit 0 is set only
        // from level 8 on, with 0xff.
        const uint32_t bits = level == 0 ? 0u : level >= kItem4AllLevel ? 0xffu : 1u << level;
        enable = kItem4On.put(enable, level != 0 ? 1u : 0u);
        mask = kItem4MaskBits.put(mask, bits);
    }
    IoReg_Write32(kItem4Enable, enable);
    IoReg_Write32(kItem4Mask, mask);
}

void drvif_color_di_set_size_param(uint8_t display, uint8_t diOn)
{
    if (display != kMain)
        return;
    reg_update(kDiInputControl, {{kDiInputBit16, 0}, {kDiInputDiOff, diOn != 0 ? 0u : 1u}});
    // The size is taken from the hardware, so the DI input size must be programmed before this
    // call; after a change of size the parameter is stale until the call is repeated. The fields
    // allow at most 2047 x 1023, which gives 59301 and so fits the 16-bit parameter.
    const uint32_t size = IoReg_Read32(kDiInputSize);
    // 64-bit: width x 4096 x height passes 32 bits from 1048576 pixels on.
    const uint64_t param = uint64_t(kDiInputWidth.get(size)) * kSizeParamScale * kDiInputHeight.get(size) /
                           kSizeParamDivisor;
    reg_update(kDiSizeParam, {{kDiSizeParamField, uint32_t(param)}});
}

// Looks at the display that the current input channel reports, not at a fixed one, and needs both
// signs of activity: the DI status flag and control bit 4.
int drvif_color_di_check_active()
{
    const int display = int(Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL));
    // The control register is read only when the status flag is set, because && stops at the first
    // false operand.
    return Scaler_DispGetStatus(display, SLR_DISP_DI) != 0 && kDiBit4.get(IoReg_Read32(kDiControl)) != 0 ? 1 : 0;
}

void drvif_color_di_post_setup_hook(uint8_t) {}

// ---------------------------------------------------------------------------
// Forwarding steps.

int drvif_color_set_item_hook(int first, int) { return first; }

// Applies one level to the three sharpness stages in turn, so they do not stay at different levels
// after a change.
void drvif_color_sharpness_reapply(uint8_t display, uint8_t level)
{
    (void)Scaler_DispGetInputSrcType(display);
    drvif_color_set_peaking(display, level);
    drvif_color_set_sharpness_part2(display, level);
    drvif_color_set_sharpness_part3(display, level);
}

// Restores the peaking defaults; the second and third stages are not called from here.
void drvif_color_sharpness_default(uint8_t display) { drvif_color_peaking_init(display); }
