// Sharpness stages 2 and 3, edge smoothing and channel-2 input peaking.
#include "scaler/pq/color_sharpness.h"

#include <algorithm>
#include <cstdio>

#include "platform/reg_field.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/vip_source.h"

namespace {

// Programs the sharpness, edge-smoothing and channel-2 peaking registers, either from a table row
// chosen by source class or from fixed curves indexed by level. The table-driven stage setters
// classify the source, fetch its row, blend column pairs by level, and switch their stage off when
// level, source or row is missing. Settings of the two-dimensional stages change for display 0
// only, while channel-2 peaking goes by the input channel. No state is kept outside the registers,
// so the detail block reads back the edge-smoothing enable and has to be set after the switch that
// writes it.
constexpr UINT32 kVipControl = 0xb802a000;
constexpr uint32_t kVip1dSharpness = 1u << 4;
constexpr uint32_t kVipEdgeSmoothing = 1u << 5;
constexpr UINT32 kEdgeSmoothPath = 0xb802a5c8;  // bits 31:28 edge smoothing

// The two-dimensional block.
struct Sharp2dRegs {
    UINT32 stage2Control = 0xb802a650;  // bit 3 stage-2 enable, mode fields
    UINT32 mode = 0xb802a654;
    UINT32 threshold = 0xb802a658;
    UINT32 reg65c = 0xb802a65c;
    UINT32 reg660 = 0xb802a660;
    UINT32 stage2Filter = 0xb802a664;
    UINT32 stage2Coef = 0xb802a668;
    UINT32 stage2Gain = 0xb802a66c;
    UINT32 stage2Range = 0xb802a670;
    UINT32 stage3Coef = 0xb802a674;
    UINT32 stage3Gain = 0xb802a678;
    UINT32 stage3Limit = 0xb802a67c;
    UINT32 stage3Control = 0xb802a680;  // bit 0 stage-3 enable
    UINT32 reg684 = 0xb802a684;
    UINT32 reg68c = 0xb802a68c;
};
// Holds register addresses, not contents; the members are passed to the register helpers as they
// stand.
constexpr Sharp2dRegs k2d;
constexpr uint32_t kStage2Enable = 1u << 3;
constexpr uint32_t kStage3Enable = 1u << 0;
// Covers both 8-bit gains of a stage's gain register, so the level setters replace the pair in one
// write and bits 23:16 stay as they were.
constexpr BitField<> kLow16 = field_bits(15, 0);

// Edge-smoothing detail block.
constexpr UINT32 kEgsmControl = 0xb802aa00;
constexpr UINT32 kEgsmPairs[3] = {0xb802aa04, 0xb802aa08, 0xb802aa0c};
constexpr UINT32 kEgsmReg10 = 0xb802aa10;
constexpr UINT32 kEgsmReg14 = 0xb802aa14;
constexpr UINT32 kEgsmReg18 = 0xb802aa18;

// Channel-2 input peaking.
constexpr UINT32 kCh2Filter = 0xb802310c;  // bit 26 enable
constexpr UINT32 kCh2Gain = 0xb8023110;
constexpr UINT32 kCh2Range = 0xb8023114;
constexpr BitField<> kCh2Enable = field_bit(26);

constexpr uint8_t kSrcMedia20Flag = 35;
// The limit is inclusive: a width of 960 still allows edge smoothing, 961 does not.
constexpr uint16_t kEgsmMaxCaptureWidth = 960;

// Mode 0 and modes 11 to 14 let stage 3 run. The init and the table-driven setter ask at the time
// of the call, so a change of 3D mode reaches the enable bit only when one of them runs again.
bool mode_3d_allows_stage3()
{
    const int mode = Scaler_Get3DMode();
    return mode == 0 || (mode >= 11 && mode <= 14);
}

// Gives null both for a missing table and for a source class past the last row, so callers need a
// single test before they read a column. The bound matters because src is the index itself.
template <typename Row>
const Row* row_of(const Row* table, VIP_SOURCE_TIMING src)
{
    return table != nullptr && src < SHARPNESS_SOURCE_ROWS ? &table[src] : nullptr;
}

// The order of a and b counts: some callers pass the higher column first, and swapping the two
// would reverse the direction in which level moves the value.
template <typename Row>
int32_t lerp_of(const Row& row, int a, int b, uint8_t level)
{
    return drvif_color_sharpness_lerp(row.value[a], row.value[b], level);
}

// Makes a blend above 255 saturate. A result of 300 becomes 255, where its low eight bits alone
// would give 44.
uint32_t min255(int32_t v) { return uint32_t(std::min(v, 255)); }

// Level 0 gives a and level 40 gives b. The division truncates toward zero: from 100 to 50 at
// level 10 the step is -500 / 40 = -12, so the result is 88. Level is not limited here, and values
// above 40 go beyond b.
int32_t lerp40(int32_t a, int32_t b, int32_t level) { return a + level * (b - a) / 40; }
// Halves with rounding up, so 37 becomes 19. From 511 on the rounded half would be 256 or more and
// no longer fit eight bits, hence the fixed 255.
uint32_t half(int32_t v) { return v < 511 ? uint32_t((v + 1) >> 1) : 255u; }
// The same rounding for a six-bit field: 126 still gives 63, while 127 would give 64 and is held
// at 63.
uint32_t half6(int32_t v) { return v < 127 ? uint32_t((v + 1) >> 1) : 63u; }

// A 0-10 level's gain pair for the single-register stage setters.
uint32_t stage_gain_pair(uint8_t level)
{
    // Steps of 25 would end at 250, so the top level is set to full scale in both bytes. Higher
    // levels also stop here, which keeps the product below within eight bits.
    if (level >= 10)
        return 0xFFFF;
    // Level 4 gives 100, or 0x64, and therefore the pair 0x6464.
    const uint32_t g = 25u * level;
    return g << 8 | g;
}

}  // namespace

void drvif_color_sharpness2d_init(uint8_t display, uint8_t on)
{
    if (display != 0)
        return;
    // Used for two separate fields of the control register; the other fields written there get the
    // same values whether on is set or not.
    const uint32_t twoIfOn = on != 0 ? 2 : 0;
    // The 7 in bits 4:2 includes the stage-2 enable at bit 3. That bit is therefore set for either
    // value of on, until a stage-2 setter clears it with level 0.
    reg_update(k2d.stage2Control, {{field_bits(1, 0), twoIfOn},
                                   {field_bits(4, 2), 7},
                                   {field_bits(6, 5), 0},
                                   {field_bit(7), 0},
                                   {field_bits(15, 8), 80},
                                   {field_bits(18, 16), 2},
                                   {field_bits(22, 20), 6},
                                   {field_bits(25, 24), twoIfOn}});
    reg_update(k2d.mode, {{field_bits(7, 0), 64},
                          {field_bits(10, 8), 0},
                          {field_bits(13, 12), 1},
                          {field_bits(18, 16), 0},
                          {field_bits(22, 20), 0}});
    reg_update(k2d.threshold,
               {{field_bits(7, 0), 10}, {field_bits(10, 8), 0}, {field_bits(13, 12), 1}, {field_bit(14), 1}});
    reg_update(k2d.stage3Coef, {{field_bits(8, 0), 126}, {field_bits(20, 12), 10}, {field_bits(31, 24), 183}});
    reg_update(k2d.stage3Gain, {{field_bits(7, 0), 48}, {field_bits(15, 8), 48}, {field_bits(23, 16), 7}});
    reg_update(k2d.stage3Limit, {{field_bits(7, 0), 64}, {field_bits(15, 8), 64}});
    // Stage 3 is enabled only if on is nonzero and the current 3D mode permits it; the other two
    // fields do not depend on either.
    reg_update(
        k2d.stage3Control,
        {{field_bit(0), on != 0 && mode_3d_allows_stage3() ? 1u : 0u}, {field_bits(3, 1), 7}, {field_bits(15, 8), 8}});
    reg_update(k2d.reg65c,
               {{field_bit(0), 1}, {field_bits(5, 4), 3}, {field_bits(10, 8), 3}, {field_bits(19, 16), 15}});
    reg_update(k2d.reg660, {{field_bits(2, 0), 4}, {field_bits(6, 4), 0}});
    reg_update(k2d.stage2Filter,
               {{field_bits(8, 0), 0}, {field_bits(20, 12), 64}, {field_bits(25, 24), 0}, {field_bits(27, 26), 0}});
    reg_update(k2d.stage2Coef,
               {{field_bits(5, 0), 32}, {field_bits(14, 8), 0}, {field_bits(22, 16), 0}, {field_bits(31, 24), 0}});
    reg_update(k2d.stage2Gain, {{field_bits(7, 0), 255}, {field_bits(15, 8), 255}, {field_bits(23, 16), 0}});
    reg_update(k2d.stage2Range, {{field_bits(7, 0), 16}, {field_bits(17, 8), 512}, {field_bits(27, 18), 512}});
    reg_update(k2d.reg684, {{field_bit(0), 0}, {field_bits(3, 1), 6}, {field_bit(4), 0}});
    reg_update(k2d.reg68c, {{field_bit(0), 1}});
}

// Columns 0 to 8 go in as they are, and the pairs from column 9 on are blended by level. With
// level 0, no source or no row, only the enable is cleared and the coefficients keep their last
// values.
void drvif_color_set_sharpness_part2(uint8_t display, uint8_t level)
{
    // Only bit 3 of this copy changes, so the select and gain fields set by
    // drvif_color_set_sharpness_mode survive. A change made to the register between this read and
    // the final write would be lost.
    uint32_t ctl = IoReg_Read32(k2d.stage2Control);
    const VIP_SOURCE_TIMING src = drvif_color_sharpness_source_check(display);
    // Without its table the stage stays off.
    const PeakingRow* row = row_of(drvif_color_get_sharpness2_table(), src);
    if (display == 0) {
        if (level != 0 && src != VIP_SOURCE_NONE && row != nullptr) {
            const int16_t* v = row->value;
            ctl |= kStage2Enable;
            reg_update(k2d.stage2Filter, {field_bits(27, 26).low(uint32_t(v[0])),
                                          field_bits(25, 24).low(uint32_t(v[1])),
                                          field_bits(20, 12).low(uint32_t(v[2])),
                                          field_bits(8, 0).low(uint32_t(v[3]))});
            reg_update(k2d.stage2Coef, {field_bits(31, 24).low(uint32_t(v[4])),
                                        field_bits(22, 16).low(uint32_t(v[5])),
                                        field_bits(14, 8).low(uint32_t(v[6])),
                                        field_bits(5, 0).low(uint32_t(v[7]))});
            reg_update(k2d.stage2Gain, {field_bits(23, 16).low(uint32_t(v[8])),
                                        {field_bits(15, 8), min255(lerp_of(*row, 9, 10, level))},
                                        {field_bits(7, 0), min255(lerp_of(*row, 11, 12, level))}});
            // The last pair starts at column 18 and ends at column 17, the reverse of the two
            // pairs before it.
            reg_update(k2d.stage2Range, {field_bits(27, 18).low(uint32_t(lerp_of(*row, 13, 14, level))),
                                         field_bits(17, 8).low(uint32_t(lerp_of(*row, 15, 16, level))),
                                         field_bits(7, 0).low(uint32_t(lerp_of(*row, 18, 17, level)))});
        } else {
            ctl &= ~kStage2Enable;
        }
    }
    // The enable is written last, after the wait, so a stage that was off does not start before
    // its filter, coefficients, gains and range hold the new row.
    drv_scaler_wait_dline();
    IoReg_Write32(k2d.stage2Control, ctl);
}

void drvif_color_set_sharpness_part3(uint8_t display, uint8_t level)
{
    uint32_t ctl = IoReg_Read32(k2d.stage3Control);
    const VIP_SOURCE_TIMING src = drvif_color_sharpness_source_check(display);
    const Sharpness3Row* row = row_of(drvif_color_get_sharpness3_table(), src);
    // Starts from disabled, so a failed test below leaves the stage off without a branch of its
    // own.
    uint32_t next = ctl & ~kStage3Enable;
    if (display == 0) {
        if (level != 0 && src != VIP_SOURCE_NONE && row != nullptr) {
            const int16_t* v = row->value;
            // A 3D mode that rules the stage out still gets the row loaded; only the enable stays
            // clear.
            if (mode_3d_allows_stage3())
                next |= kStage3Enable;
            reg_update(k2d.stage3Coef, {field_bits(8, 0).low(uint32_t(v[0])),
                                        field_bits(20, 12).low(uint32_t(v[1])),
                                        field_bits(31, 24).low(uint32_t(v[2]))});
            reg_update(k2d.stage3Gain, {{field_bits(7, 0), min255(lerp_of(*row, 3, 4, level))},
                                        {field_bits(15, 8), min255(lerp_of(*row, 5, 6, level))},
                                        field_bits(23, 16).low(uint32_t(lerp_of(*row, 12, 11, level)))});
            reg_update(k2d.stage3Limit, {field_bits(15, 8).low(uint32_t(lerp_of(*row, 7, 8, level))),
                                         field_bits(7, 0).low(uint32_t(lerp_of(*row, 9, 10, level)))});
        }
        // Other displays skip this, so the write below returns the control word just as it was
        // read.
        ctl = next;
    }
    drv_scaler_wait_dline();
    IoReg_Write32(k2d.stage3Control, ctl);
}

void drvif_color_set_sharpness_part2_level(uint8_t display, uint8_t level)
{
    if (display != 0)
        return;
    // The gains go in before the enable, so a stage being switched on starts with the new pair.
    // Level 3 writes 0x4B4B; level 0 clears both gains as well as the enable.
    reg_update(k2d.stage2Gain, {{kLow16, level == 0 ? 0 : stage_gain_pair(level)}});
    reg_update(k2d.stage2Control, {{field_bit(3), level != 0 ? 1u : 0u}});
}

void drvif_color_set_sharpness_part3_level(uint8_t display, uint8_t level)
{
    if (display != 0)
        return;
    // The enable follows level alone. The 3D-mode test of the init and of
    // drvif_color_set_sharpness_part3 is not made here, so the caller decides whether the stage
    // may run.
    reg_update(k2d.stage3Control, {{field_bit(0), level != 0 ? 1u : 0u}});
    reg_update(k2d.stage3Gain, {{kLow16, level == 0 ? 0 : stage_gain_pair(level)}});
}

void drvif_color_set_sharpness_threshold(uint8_t display, uint8_t level)
{
    // The threshold falls as the level rises: level 1 gives 89, level 5 gives 25 and level 10
    // gives 0.
    static const uint8_t kThresholds[11] = {255, 89, 73, 57, 41, 25, 20, 15, 10, 4, 0};
    if (display != 0)
        return;
    uint32_t w = IoReg_Read32(k2d.threshold);
    // A level above 10 has no entry, so the field is left alone and the word goes back unchanged.
    if (level <= 10)
        w = field_bits(7, 0).put(w, kThresholds[level]);
    IoReg_Write32(k2d.threshold, w);
}

void drvif_color_set_sharpness_mode(uint8_t display, uint8_t level)
{
    struct ModeRow {
        uint8_t select, gain, mode;
    };
    // Levels 1 to 9 follow a line: gain is 160 - 16 * level and mode is gain + 20, so level 3
    // gives 112 and 132. Levels 0 and 10 are end points with a select value of their own.
    static const ModeRow kModes[11] = {{0, 255, 255}, {2, 144, 164}, {2, 128, 148}, {2, 112, 132},
                                       {2, 96, 116},  {2, 80, 100},  {2, 64, 84},   {2, 48, 68},
                                       {2, 32, 52},   {2, 16, 36},   {1, 0, 0}};
    if (display != 0)
        return;
    // Levels above 10 take the last row, whereas the threshold setter ignores them.
    const ModeRow& m = kModes[std::min<uint8_t>(level, 10)];
    reg_update(k2d.stage2Control, {{field_bits(1, 0), m.select}, {field_bits(15, 8), m.gain}});
    reg_update(k2d.mode, {{field_bits(7, 0), m.mode}});
}

void drvif_color_refresh_sharpness_part3(uint8_t display, uint8_t)
{
    if (display == 0)
        IoReg_Write32(k2d.stage3Gain, IoReg_Read32(k2d.stage3Gain));
}

// ---------------------------------------------------------------------------
// Edge smoothing.

void drvif_color_set_1D2D_EGSM(uint8_t display, uint8_t type)
{
    const VIP_SOURCE_TIMING src = drvif_color_sharpness_source_check(display);
    printf("==== drvif_color_set_1D2D_EGSM display=%d type=%d src=%d ====\n", display, type, src);
    // For a display other than 0 both words are only read, and the closing trace reports the
    // smoothing bit as the hardware has it.
    uint32_t ctl = IoReg_Read32(kVipControl);
    uint32_t e = IoReg_Read32(kEdgeSmoothPath);
    if (display == 0) {
        // Both reductions come before the choice below, so 4, 5 and unknown types are turned into
        // 1 here just like 2 and 3.
        if (Scaler_GetEGSMEnable() == 0 && type >= 2)
            type = 1;
        // A request for type 3 with a capture width of 1920 becomes type 1: sharpness stays on and
        // smoothing goes off.
        if ((Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_CAP_WID) > kEgsmMaxCaptureWidth || src == kSrcMedia20Flag) &&
            type >= 2)
            type = 1;
        // A missing source overrides the type, even one just reduced to 1.
        if (type == 0 || src == VIP_SOURCE_NONE) {
            ctl &= ~(kVip1dSharpness | kVipEdgeSmoothing);
        } else if (type == 1 || type == 4) {
            ctl = (ctl | kVip1dSharpness) & ~kVipEdgeSmoothing;
        } else if (type == 2) {
            ctl = (ctl & ~kVip1dSharpness) | kVipEdgeSmoothing;
        } else if (type == 3 || type == 5) {
            ctl |= kVip1dSharpness | kVipEdgeSmoothing;
        } else {
            printf("1D2D EGSM type %d: edge smoothing off\n", type);
            // The one-dimensional sharpness bit keeps its earlier state in this case.
            ctl &= ~kVipEdgeSmoothing;
        }
        // The path is set up only if smoothing ends up on; 1 in bit 28 and 6 above it make the top
        // four bits 13.
        if ((ctl & kVipEdgeSmoothing) != 0)
            e = field_put(e, {{field_bit(28), 1}, {field_bits(31, 29), 6}});
        // Path first, control second, so smoothing is not enabled before its path is selected.
        IoReg_Write32(kEdgeSmoothPath, e);
        IoReg_Write32(kVipControl, ctl);
    }
    printf("1D2D EGSM type=%d, edge smoothing=%d\n", type, (ctl & kVipEdgeSmoothing) != 0 ? 1 : 0);
}

// One-dimensional sharpness and the path register keep their state.
void drvif_color_egsm_disable() { IoReg_ClearBits(kVipControl, kVipEdgeSmoothing); }

void drvif_color_set_egsm_level(uint8_t display, uint8_t level)
{
    const EgsmRow* table = drvif_color_get_egsm_table();
    // Without its table the detail block is left as it is.
    if (display != 0 || table == nullptr)
        return;
    // The low byte of egsm_row is the index, so the table must hold a row for each value it can
    // take.
    const EgsmRow& row = table[egsm_row & 0xff];
    // Four bits of level are kept: 15 is the highest usable value, and 16 would write 0.
    reg_update(kEgsmControl, {{field_bit(8), 1},
                              {field_bit(10), 1},
                              {field_bit(12), 1},
                              {field_bits(14, 13), 2},
                              {field_bits(19, 16), level & 0xfu},
                              {field_bit(20), 0}});
    // The three registers take columns 11 and 12, 13 and 14, then 15 and 16.
    for (int i = 0; i < 3; ++i)
        reg_update(kEgsmPairs[i], {{field_bits(8, 0), uint32_t(row.value[11 + 2 * i])},
                                   {field_bits(20, 12), uint32_t(row.value[12 + 2 * i])}});
    reg_update(kEgsmReg10, {{field_bit(0), 1}, {field_bits(3, 1), 3}, {field_bits(6, 4), 4}, {field_bits(9, 8), 2}});
    // Tests the bit that drvif_color_set_1D2D_EGSM leaves in the register. Call that first, and
    // call this function again after the switch changes, or these two registers keep the values of
    // the earlier state.
    if ((IoReg_Read32(kVipControl) & kVipEdgeSmoothing) != 0) {
        reg_update(kEgsmReg14, {{field_bit(28), 0}, {field_bits(15, 8), 32}, {field_bits(7, 0), 32}});
        reg_update(kEgsmReg18, {{field_bits(29, 20), 50}, {field_bits(17, 8), 50}, {field_bits(7, 0), 12}});
    } else {
        reg_update(kEgsmReg14, {{field_bit(28), 0}});
        IoReg_Write32(kEgsmReg18, IoReg_Read32(kEgsmReg18));
    }
}

// ---------------------------------------------------------------------------
// Channel-2 input peaking.

void drvif_color_set_ch2_input_peaking(uint8_t display, uint8_t level)
{
    const VIP_SOURCE_TIMING src = drvif_color_sharpness_source_check(display);
    // A display fed from channel 1 leaves before any peaking register is touched.
    if (Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_CHANNEL) == SLR_CH1)
        return;
    const uint32_t r = IoReg_Read32(kCh2Filter);
    const Ch2PeakingRow* row = row_of(drvif_color_get_ch2_peaking_table(), src);
    // Switching off clears bit 26 alone; filter, gain and range values stay in place.
    if (level == 0 || src == VIP_SOURCE_NONE || row == nullptr) {
        IoReg_Write32(kCh2Filter, kCh2Enable.put(r, 0));
        return;
    }
    printf("\nch2 input peaking level = %d\n", level);
    const int16_t* v = row->value;
    // Takes column numbers, not values. Columns holding 20 and 60 give 20 + 20 * 40 / 40 = 40 at
    // level 20.
    auto l40 = [&](int a, int b) { return lerp40(v[a], v[b], level); };
    IoReg_Write32(kCh2Filter, field_put(r, {{kCh2Enable, 1},
                                            field_bits(25, 24).low(uint32_t(v[0])),
                                            field_bits(23, 16).low(uint32_t(v[1])),
                                            field_bits(15, 8).low(uint32_t(v[2])),
                                            field_bits(7, 0).low(uint32_t(v[3]))}));
    reg_update(kCh2Gain, {field_bits(23, 16).low(uint32_t(v[4])),
                          {field_bits(15, 8), min255(l40(5, 6))},
                          {field_bits(7, 0), min255(l40(7, 8))}});
    // The blended values are halved to fit two 8-bit fields and one 6-bit field. The last pair
    // runs backwards, from column 14 to column 13.
    reg_update(kCh2Range, {{field_bits(27, 20), half(l40(9, 10))},
                           {field_bits(17, 10), half(l40(11, 12))},
                           {field_bits(7, 2), half6(l40(14, 13))}});
}

// Level 0 takes the switch-off path, but the channel test still comes first, so nothing is written
// for an input on channel 1.
void drvif_color_ch2_input_peaking_off(uint8_t display) { drvif_color_set_ch2_input_peaking(display, 0); }

void drvif_color_sharpness_prepare(uint8_t, uint32_t) {}

int drvif_color_get_sharpness_support() { return 1; }
