// YPbPr auto colour: for Y, U and V the ADC offset that puts the black bar
// on its black target and the gain that puts a bright bar (white for Y,
// magenta for U and V) on its target, each found by bisection over the
// level measure of the auto-function block.
#include "scaler/timing/ypbpr_color.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/auto_func.h"
#include "scaler/timing/mode_measure.h"
#include "scaler/timing/mode_table.h"

namespace {

// Calibrates the ADC from a colour-bar picture by writing a trial gain or offset, measuring the
// average level of a small window inside one bar, and halving the search range until the level
// meets its target. YPbPr_Adjustment drives the run: it finds the bars from the capture window,
// runs Adjust_Loop for Y, U and V, and then puts the gains into the record's order. The loops
// share the score, the backup gains and the time-out flag in g, so runs must not overlap.
// Porch_LevelCheck uses the same search on the porch, for the U and V offsets alone.
constexpr uint32_t kSelectShift = 8, kSelectField = field_mask(9, 8);
constexpr uint32_t kLevelStartClear = bit_mask(5) | bit_mask(4) | bit_mask(1) | bit_mask(0);
// Bit 1 is in the clear mask but not here, so each start leaves it 0.
constexpr uint32_t kLevelStart = bit_mask(5) | bit_mask(4) | bit_mask(0);
// The wait for one measure ends after 51 sleeps of 11 ms, at least 561 ms.
constexpr int kMeasureSleeps = 51, kMeasureSleepMs = 11;

constexpr uint32_t kVipControl = 0xb802a000;
constexpr uint32_t kVipMainEnable = bit_mask(30);
constexpr uint32_t kAdcClampControl = 0xb8020018;  // bits 23:20
constexpr uint32_t kAdcClampYPbPr = 0xa;
constexpr uint32_t kAdcMeasureControl = 0xb8020200;  // bits 31:28
constexpr uint32_t kCaptureHDelayField = field_mask(27, 16);

constexpr uint16_t kFieldMax = 1023, kNeutral = 512;
// Added to the ADC channel to address its offset: codes 0-2 are the gains and 3-5 the offsets.
constexpr uint8_t kOffsetChannel = 3;
// Ten halvings are enough to narrow the range 0-1023 to neighbouring values.
constexpr int kSearchPasses = 10, kSearchRepeats = 5;
constexpr int kLoopPasses = 6, kLoopConverged = 5;
constexpr int kGainLoopPasses = 16, kGainLoopConverged = 3;
// A search that ends near either end of the 10-bit range has not really met its target, so gains
// outside 51-1014 count as failed.
constexpr uint16_t kGainUsableLow = 51, kGainUsableHigh = 1014;
constexpr uint16_t kYGainBoost = 10;
constexpr uint8_t kScoreAll = 7;

struct PatternTargets {
    const char* name;
    uint16_t yBlack, uvBlack, yWhite, uMagenta, vMagenta;
};
// The patterns differ in their bright targets only; black is 4 for Y and 512 for U and V in all
// three.
constexpr PatternTargets kPatterns[3] = {
    {"Pattern: _Y100UV75", 4, 512, 1016, 748, 836},
    {"Pattern: _Y100UV100", 4, 512, 1016, 856, 920},
    {"Pattern: _Y75UV75", 4, 512, 770, 748, 836},
};

// The backup holds the first 15 records of the registered table, or as
// many as the table has (one per YPbPr mode-table row).
constexpr uint32_t kBackupRows = 15;
// 180 bytes over 15 rows makes 12 bytes a record. A change to the size of AdcColorData stops the
// build here.
static_assert(sizeof(AdcColorData) * kBackupRows == 180, "the backup copy is 180 bytes");

// State that outlives a call. The score is reset by each adjustment, the backup is filled once,
// and timedOut is carried from one level measure to the next.
struct YPbPrColourState {
    AdcColorData* table = nullptr;
    AdcColorData backup[kBackupRows] = {};
    uint32_t backupRows = 0;
    bool backupTaken = false;
    uint8_t score = 0;
    bool timedOut = false;
};
YPbPrColourState g;

// Distinct powers of two, so the score shows which gains were usable: 5 means Y and V passed and U
// did not.
uint8_t points(uint8_t component) { return component == YPBPR_Y ? 4 : component == YPBPR_U ? 2 : 1; }
// The backup record's gain that carries a component (selector-0 order).
uint8_t backup_field(uint8_t component) { return component == YPBPR_Y ? 1 : component == YPBPR_U ? 2 : 0; }
bool auto_black_level() { return Scaler_GetABLEnable() != 0; }
// The subtraction is done in int, so the order of the arguments does not matter and nothing wraps.
uint16_t distance(uint16_t a, uint16_t b) { return uint16_t(abs(int(a) - int(b))); }
uint16_t measure(const AutoColorRegion& r, uint8_t component)
{
    return drvif_auto_color_measure_level(r.hStart, r.hEnd, r.vStart, r.vEnd, component);
}
uint16_t search(const AutoColorRegion& r, uint16_t target, uint16_t start, uint8_t isOffset, uint8_t channel,
                uint8_t component)
{
    return drvif_auto_color_search_value(r.hStart, r.hEnd, r.vStart, r.vEnd, target, start, isOffset, channel,
                                         component);
}

const char* const kOffsetNames[3] = {"R_ADC_Offset=%d\n", "G_ADC_Offset=%d\n", "B_ADC_Offset=%d\n"};
const char* const kGainNames[3] = {"R_ADC_Gain=%d\n", "G_ADC_Gain=%d\n", "B_ADC_Gain=%d\n"};

// A gain outside the usable range: the backup's gain of the mode, when there
// is a backup row for it.
uint16_t restored_gain(uint16_t gain, uint8_t component)
{
    const uint32_t row = Scaler_DispGetInputInfo(SLR_INPUT_MODE_TABLE_INDEX);
    if (row >= g.backupRows)
        return gain;
    // The backup is in selector-0 order, while the caller stores the result under the ADC channel;
    // drvif_adc_reorder_gains brings it back to selector-0 order at the end of the adjustment.
    const uint16_t restored = g.backup[row].gain[backup_field(component)];
    printf("Fail~! Restored GainData : %d\n", restored);
    return restored;
}

}  // namespace

int drvif_adc_regYPbPrColorTable(uint8_t type, AdcColorData* table)
{
    if (table == nullptr)
        return 0;
    // Only the pointer is kept, so the table must outlive its use here. Other types are accepted
    // with 1 but register nothing.
    if (type == 0)
        g.table = table;
    return 1;
}

uint8_t drvif_auto_color_get_score() { return g.score; }

// ---------------------------------------------------------------------------
// Fields and records.

void drvif_adc_set_gain_offset_field(uint16_t value, uint8_t isOffset, uint8_t channel)
{
    if (channel >= 3)
        return;
    // The offset of channel 2 goes out as code 5, its gain as code 2. Values are cut to 10 bits.
    drvif_adc_set_gain_offset(uint8_t(isOffset != 0 ? kOffsetChannel + channel : channel), value & 0x3ff, 0);
}

int drvif_adc_apply_color_data(const AdcColorData* record)
{
    for (uint8_t ch = 0; ch < 3; ++ch)
        drvif_adc_set_gain_offset_field(record->offset[ch], 1, ch);
    for (uint8_t ch = 0; ch < 3; ++ch)
        drvif_adc_set_gain_offset_field(record->gain[ch], 0, ch);
    return 1;
}

// Changes the record only; the hardware field is written separately by
// drvif_adc_set_gain_offset_field.
void drvif_auto_color_store_value(uint16_t value, AdcColorData* record, uint8_t isOffset, uint8_t channel)
{
    if (channel >= 3)
        return;
    if (isOffset != 0) {
        record->offset[channel] = value;
        printf(kOffsetNames[channel], value);
    } else {
        record->gain[channel] = value;
        printf(kGainNames[channel], value);
    }
}

void drvif_adc_reorder_gains(AdcColorData* record)
{
    // Old gain moved into each new field, by swap selector; 0, 2, 6 and 7
    // keep the channel order.
    static constexpr uint8_t kFrom[8][3] = {{0, 1, 2}, {1, 0, 2}, {0, 1, 2}, {2, 0, 1},
                                            {0, 2, 1}, {1, 2, 0}, {0, 1, 2}, {0, 1, 2}};
    // The selector has three bits, so its values 0-7 cannot run past the table.
    const uint8_t* from = kFrom[field_bits(14, 12).get(IoReg_Read32(ADC_SWAP_CONTROL))];
    // The gains are copied first because the reorder happens in place. With selector 3, gains 500,
    // 510, 520 become 520, 500, 510.
    const uint16_t old[3] = {record->gain[0], record->gain[1], record->gain[2]};
    for (int k = 0; k < 3; ++k)
        record->gain[k] = old[from[k]];
}

// ---------------------------------------------------------------------------
// Regions.

int drvif_auto_color_get_active_region(uint8_t display, AutoColorActive* active)
{
    const VgipRegs& vgip = vgip_channel(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_CHANNEL));
    const uint32_t h = IoReg_Read32(vgip.hWindow), v = IoReg_Read32(vgip.vWindow), d = IoReg_Read32(vgip.delay);
    // The capture delays are added to the window starts, so the region is where the picture is
    // really sampled; width and length are taken as they are.
    active->hStart = uint16_t(((h & kHStartField) >> kHStartShift) + ((d & kCaptureHDelayField) >> 16));
    active->width = uint16_t(h & kHWidthField);
    active->vStart = uint16_t(((v & kVStartField) >> kVStartShift) + (d & kIvsField));
    active->length = uint16_t(v & kVLengthField);
    return 1;
}

// Each window is w/64 wide and lies one twentieth of the height below the top. For a 1920x1080
// picture at 0,0 the rows are 54-108, with black at 1800-1830, white at 60-90 and magenta at
// 1080-1110. The bars are 240 wide there, so each window stays inside its own bar.
void drvif_auto_color_get_bar_regions(const AutoColorActive& a, AutoColorRegion* black, AutoColorRegion* white,
                                      AutoColorRegion* magenta)
{
    const uint32_t x = a.hStart, w = a.width, y = a.vStart, h = a.length;
    const uint16_t vStart = uint16_t(y + h / 20), vEnd = uint16_t(vStart + h / 20);
    const auto region = [&](uint32_t hStart) {
        return AutoColorRegion{uint16_t(hStart), uint16_t(uint16_t(hStart) + w / 64), vStart, vEnd};
    };
    *black = region(x + w - w / 16);
    *white = region(x + w / 32);
    *magenta = region(uint32_t(double(x) + double(w) - 3.5 * double(w) / 8));
}

void drvif_auto_color_get_bar_regions8(const AutoColorActive& a, AutoColorRegion regions[8])
{
    const uint16_t vStart = uint16_t(a.vStart + a.length / 20), vEnd = uint16_t(vStart + a.length / 20);
    for (int i = 0; i < 8; ++i) {
        // Each window starts at the middle of its bar: at width 1920 and start 0, bar 4 gives 4.5
        // * 240 = 1080.
        const uint16_t hStart = uint16_t(double(a.hStart) + (i + 0.5) * double(a.width) / 8);
        regions[i] = {hStart, uint16_t(hStart + a.width / 64), vStart, vEnd};
    }
}

// ---------------------------------------------------------------------------
// Level measure and search.

void drvif_auto_color_set_measure_window(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                         uint8_t component)
{
    IoReg_Write32(AUTO_H_BOUNDARY, uint32_t(hStart & 0x1fff) << 16 | (hEnd & 0x1fff));
    IoReg_Write32(AUTO_V_BOUNDARY, uint32_t(vStart & 0xfff) << 16 | (vEnd & 0xfff));
    // Component 0 U -> select 1, 1 Y -> 2, 2 V -> 0.
    static constexpr uint32_t kSelect[3] = {1, 2, 0};
    // A component above 2 leaves the previous selection in force.
    if (component < 3)
        IoReg_Mask32(AUTO_THRESHOLD, ~kSelectField, kSelect[component] << kSelectShift);
    // Written last, because setting bit 0 starts the measure and the window and component must be
    // in place by then.
    IoReg_Mask32(AUTO_START, ~kLevelStartClear, kLevelStart);
}

uint16_t drvif_auto_color_measure_level(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                        uint8_t component)
{
    // After a time-out the next request gives 0 at once, without touching the block or waiting
    // again, and clears the flag so that the one after it measures normally.
    if (g.timedOut) {
        g.timedOut = false;
        return 0;
    }
    reg_set(reg_bit(AUTO_CONTROL, 5), Scaler_DispGetInputInfo(SLR_INPUT_CHANNEL) != 0);
    IoReg_ClearBits(AUTO_THRESHOLD, field_mask(7, 0));
    drvif_auto_color_set_measure_window(hStart, hEnd, vStart, vEnd, component);
    int sleeps = 0;
    // Bit 0 doubles as the busy flag: it was set to start the measure and reads 0 once the block
    // is done.
    while ((IoReg_Read32(AUTO_START) & bit_mask(0)) != 0) {
        Vl_Sleep(kMeasureSleepMs);
        if (++sleeps >= kMeasureSleeps) {
            const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
            // On a time-out the display goes to its background and its path is disabled before the
            // 0 is returned, so callers do not have to do this themselves.
            Scaler_ForceBg(display, 0, 1);
            drvif_mode_disable_path(display);
            Scaler_DispSetInputInfo(SLR_INPUT_FAIL_COUNT, 0);
            g.timedOut = true;
            return 0;
        }
    }
    // The sum is 36 bits wide, with its top four bits in the high register, so it has to be put
    // together in 64 bits.
    const uint64_t sum = uint64_t(IoReg_Read32(AUTO_SOD_HIGH) & 0xf) << 32 | IoReg_Read32(AUTO_SOD_LOW);
    // Both ends count: columns 60-90 and rows 54-108 are 31 * 55 = 1705 pixels, and a sum of
    // 1732280 gives level 1016.
    const int64_t pixels = (int64_t(hEnd) - hStart + 1) * (int64_t(vEnd) - vStart + 1);
    // The two order tests are needed beside the pixel count: with both pairs reversed, the two
    // negative factors could multiply to a positive count.
    if (hEnd < hStart || vEnd < vStart || pixels <= 0)
        return 0;
    return uint16_t(sum / uint64_t(pixels));
}

uint16_t drvif_auto_color_search_value(uint16_t hStart, uint16_t hEnd, uint16_t vStart, uint16_t vEnd,
                                       uint16_t target, uint16_t start, uint8_t isOffset, uint8_t channel,
                                       uint8_t component)
{
    // lower and upper bracket the field value, not the level. The first trial is the caller's
    // start, and each later one is the middle of the bracket.
    uint16_t lower = 0, upper = kFieldMax, value = start;
    int passes = 0, repeats = 0;
    uint16_t previous = 0;
    drvif_adc_set_gain_offset_field(value, isOffset, channel);
    for (;;) {
        const uint16_t level = drvif_auto_color_measure_level(hStart, hEnd, vStart, vEnd, component);
        const uint16_t difference = distance(target, level);
        // Tested before the next value is written, so the value returned is the one just measured
        // and still in the hardware. At most 11 measures are made.
        if (repeats >= kSearchRepeats || difference == 0 || passes >= kSearchPasses)
            return value;
        // The level falls as the field rises, for gains and offsets alike.
        if (level > target)
            lower = value;
        else
            upper = value;
        // With target 748 and start 512, a level of 700 makes 512 the upper bound and the next
        // trial 256; a level of 800 there makes 256 the lower bound and the next trial 384.
        value = uint16_t((lower + upper) / 2);
        drvif_adc_set_gain_offset_field(value, isOffset, channel);
        // Counts passes that brought no change in the error, in total and not in a row. The first
        // pass cannot count, as previous is 0 and a zero difference has already returned.
        if (difference == previous)
            ++repeats;
        ++passes;
        previous = difference;
    }
}

// ---------------------------------------------------------------------------
// Adjust loops.

void Adjust_Loop(AdcColorData* record, uint16_t blackTarget, uint16_t brightTarget, const AutoColorRegion& black,
                 const AutoColorRegion& bright, uint16_t offsetStart, uint16_t gainStart, uint8_t channel,
                 uint8_t component)
{
    printf("Adjust_Loop start\n");
    // With auto black level on, the offset is neither searched nor stored here; offsetDiff stays 0
    // and the gain alone decides convergence.
    const bool abl = auto_black_level();
    drvif_adc_set_gain_offset_field(kNeutral, 0, channel);
    if (!abl)
        drvif_adc_set_gain_offset_field(kNeutral, 1, channel);
    uint16_t offset = offsetStart, gain = gainStart;
    uint16_t offsetDiff = 0, gainDiff = 0;
    int passes = 0;
    for (;;) {
        uint16_t blackLevel = 0;
        if (!abl) {
            // The offset is set before the gain in each pass, and since each can move the level
            // the other was tuned to, the pair is repeated. Each pass starts from the values the
            // last one found.
            offset = search(black, blackTarget, offsetStart, 1, channel, component);
            blackLevel = measure(black, component);
            offsetStart = offset;
        }
        gain = search(bright, brightTarget, gainStart, 0, channel, component);
        const uint16_t brightLevel = measure(bright, component);
        gainStart = gain;
        ++passes;
        // Full differences: an error of 256 is no convergence.
        if (!abl)
            offsetDiff = distance(blackLevel, blackTarget);
        gainDiff = distance(brightLevel, brightTarget);
        // Both errors must be 4 or less; otherwise the loop gives up after six passes and keeps
        // the last values.
        if ((offsetDiff < kLoopConverged && gainDiff < kLoopConverged) || passes >= kLoopPasses)
            break;
    }
    // A restored gain earns no points, so the adjustment still reports failure although the record
    // holds a value. The restored gain goes to the record only; the ADC keeps the searched one.
    if (gain >= kGainUsableLow && gain <= kGainUsableHigh)
        g.score = uint8_t(g.score + points(component));
    else
        gain = restored_gain(gain, component);
    printf("diff_offset : %x, diff_gain : %x, Check_idx : %x\n", offsetDiff, gainDiff, passes);
    if (!abl)
        drvif_auto_color_store_value(offset, record, 1, channel);
    drvif_auto_color_store_value(gain, record, 0, channel);
}

void drvif_color_adjust_loop(AdcColorData* record, uint16_t blackTarget, uint16_t brightTarget,
                             const AutoColorRegion& black, const AutoColorRegion& bright, uint16_t,
                             uint16_t gainStart, uint8_t channel, uint8_t component)
{
    printf("drvif_color_adjust_loop start\n");
    drvif_adc_set_gain_offset_field(kNeutral, 0, channel);
    // Only the gain is searched here. Unlike in Adjust_Loop, gainStart is not moved, so each pass
    // searches again from the same start.
    uint16_t gain = gainStart;
    for (int passes = 1;; ++passes) {
        gain = search(bright, brightTarget, gainStart, 0, channel, component);
        const uint16_t blackLevel = measure(black, component);
        const uint16_t brightLevel = measure(bright, component);
        // The black level counts as well, although no offset is changed: both bars must be within
        // 2 of their targets, or the loop runs its 16 passes.
        if ((distance(blackLevel, blackTarget) < kGainLoopConverged &&
             distance(brightLevel, brightTarget) < kGainLoopConverged) ||
            passes >= kGainLoopPasses)
            break;
    }
    // An unusable gain becomes the neutral 512 here, not the backup's value, and scores nothing.
    if (gain > kGainUsableHigh || gain < kGainUsableLow) {
        gain = kNeutral;
    } else {
        g.score = uint8_t(g.score + points(component));
        // Y's boost stays inside the 10-bit field.
        if (component == YPBPR_Y)
            gain = uint16_t(gain + kYGainBoost > kFieldMax ? kFieldMax : gain + kYGainBoost);
    }
    // Y's boost reaches the record but not the ADC field: 1000 is stored as 1010, and 1014 as 1023
    // because of the limit.
    drvif_auto_color_store_value(gain, record, 0, channel);
}

// ---------------------------------------------------------------------------
// The adjustment.

uint8_t YPbPr_Adjustment(uint8_t display, AdcColorData* record, uint8_t pattern)
{
    printf("\n\n==================YPbPr_Adjustment start==================\n");
    // The first adjustment of the run keeps the table's first rows as the
    // source of restored gains; without a table there is nothing to keep.
    if (!g.backupTaken && g.table != nullptr) {
        // Limited to the rows that exist, so the copy cannot read past a table shorter than 15
        // records; restored_gain tests against this count.
        g.backupRows = std::min<uint32_t>(drvif_mode_table_rows(MODE_TABLE_YPBPR), kBackupRows);
        memcpy(g.backup, g.table, g.backupRows * sizeof g.backup[0]);
        g.backupTaken = true;
    }
    // Cleared before the pattern test, so a refused pattern also leaves a score of 0 and not that
    // of an earlier run.
    g.score = 0;
    if (pattern > 2)
        return 0;
    const PatternTargets& t = kPatterns[pattern];
    printf("%s\n", t.name);

    const bool abl = auto_black_level();
    // Switched off for the measures and on again at the end. A return added in between would have
    // to set the bit again.
    IoReg_ClearBits(kVipControl, kVipMainEnable);
    reg_set(reg_field(kAdcClampControl, 23, 20), kAdcClampYPbPr);
    if (!abl)
        IoReg_ClearBits(kAdcMeasureControl, field_mask(31, 28));

    AutoColorActive active = {};
    drvif_auto_color_get_active_region(display, &active);
    AutoColorRegion black, white, magenta;
    drvif_auto_color_get_bar_regions(active, &black, &white, &magenta);
    uint8_t y = 0, u = 0, v = 0;
    // Tells which ADC channel carries each component. The loops need both: the channel to write
    // and the component to measure.
    drvif_adc_get_channel_order(&y, &u, &v);

    printf("<<< Y adjustment: >>>add\n");
    Adjust_Loop(record, t.yBlack, t.yWhite, black, white, kNeutral, kNeutral, y, YPBPR_Y);
    printf("<<< U adjustment: >>>\n");
    Adjust_Loop(record, t.uvBlack, t.uMagenta, black, magenta, kNeutral, kNeutral, u, YPBPR_U);
    printf("<<< V adjustment: >>>\n");
    // U and V use the magenta bar as their bright bar, as white carries no colour difference and
    // would leave them at their neutral 512.
    Adjust_Loop(record, t.uvBlack, t.vMagenta, black, magenta, kNeutral, kNeutral, v, YPBPR_V);

    printf("\n\n<<<FINAL CHECK>>>\n");
    // With auto black level on, Adjust_Loop stored no offsets, so the record takes those now in
    // the registers. Channels 0 and 1 share one register.
    if (abl) {
        const uint32_t offsets01 = IoReg_Read32(ADC_OFFSET_01), offsets2 = IoReg_Read32(ADC_OFFSET_2);
        record->offset[0] = uint16_t(field_bits(9, 0).get(offsets01));
        record->offset[1] = uint16_t(field_bits(25, 16).get(offsets01));
        record->offset[2] = uint16_t(field_bits(9, 0).get(offsets2));
    } else {
        printf("Y of Black(%d)=%d\n", t.yBlack, measure(black, YPBPR_Y));
        printf("U of Black(%d)=%d\n", t.uvBlack, measure(black, YPBPR_U));
        printf("V of Black(%d)=%d\n\n", t.uvBlack, measure(black, YPBPR_V));
    }
    printf("Y of White(%d)=%d\n", t.yWhite, measure(white, YPBPR_Y));
    printf("U of Magenta(%d)=%d\n", t.uMagenta, measure(magenta, YPBPR_U));
    printf("V of Magenta(%d)=%d\n", t.vMagenta, measure(magenta, YPBPR_V));

    // Must follow the three loops, which store by ADC channel, and must run once only, since a
    // second pass would permute the gains again. The offsets stay in channel order.
    drvif_adc_reorder_gains(record);
    IoReg_SetBits(kVipControl, kVipMainEnable);
    printf("\n\n================== YPbPr_Adjustment end==================\n");
    if (g.score >= kScoreAll) {
        printf("YPbPr ADC success~!\n");
        return 1;
    }
    printf("YPbPr ADC Fail~!\n");
    return 0;
}

// Measures U and V on the porch, where both should sit at 512, and searches their ADC offsets
// again if either is off. The new offsets stay in the hardware; no record is updated.
void Porch_LevelCheck(uint8_t display, uint8_t)
{
    printf("======================== CYPbPrPorch_LevelCheck  start===================================\n");
    const uint32_t saved[2] = {IoReg_Read32(kVgip[0].hWindow), IoReg_Read32(kVgip[1].hWindow)};
    const VgipRegs& vgip = vgip_channel(Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_CHANNEL));
    // With the H start at 0, the window begins early enough to take in the porch, which lies
    // before the picture.
    IoReg_ClearBits(vgip.hWindow, kHStartField);
    AutoColorActive active = {};
    drvif_auto_color_get_active_region(display, &active);
    const uint32_t mode = Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR);
    const bool sd = mode >= 88 && mode <= 91;
    // Four columns by eleven rows, both ends included. The columns are fixed by mode: 112-115 for
    // modes 88-91, 170-173 for the others.
    const AutoColorRegion porch = {uint16_t(sd ? 112 : 170), uint16_t(sd ? 115 : 173), uint16_t(active.vStart + 10),
                                   uint16_t(active.vStart + 20)};
    const uint16_t diffU = uint16_t(measure(porch, YPBPR_U) - kNeutral);
    const uint16_t diffV = uint16_t(measure(porch, YPBPR_V) - kNeutral);
    if (diffU == 0 && diffV == 0) {
        printf("Porch Level match!\n");
    } else {
        printf("Porch Level mismatch:diff_U=%d, diff_V=%d\n", diffU, diffV);
        printf("after auto-offset  -->\n");
        uint8_t y = 0, u = 0, v = 0;
        drvif_adc_get_channel_order(&y, &u, &v);
        search(porch, kNeutral, kNeutral, 1, u, YPBPR_U);
        search(porch, kNeutral, kNeutral, 1, v, YPBPR_V);
        printf("Porch_LevelCheck: U_Level=%d\n", measure(porch, YPBPR_U));
        printf("Porch_LevelCheck: V_Level=%d\n", measure(porch, YPBPR_V));
    }
    // Only the H start field is put back, so the width bits keep whatever the register holds by
    // now.
    IoReg_Mask32(kVgip[0].hWindow, ~kHStartField, saved[0] & kHStartField);
    IoReg_Mask32(kVgip[1].hWindow, ~kHStartField, saved[1] & kHStartField);
    printf("======================== CYPbPrPorch_LevelCheck  end===================================\n");
}
