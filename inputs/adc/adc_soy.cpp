// Automatic sync-on-Y level search: the engine of the ADC looks for a
// working compare level of the Y-channel slicer before the sync processor
// detects a YPbPr timing. It uses a 64-entry slicer table, built once per
// run by testing every slicer level and interpolating the gaps.
#include <cstdio>

#include "inputs/adc/adc_internal.h"
#include "platform/vl_system.h"

using namespace adc;

namespace {

// Builds the slicer table when a rebuild is requested, then runs the search engine in two passes.
// The table maps a measured value to the input level that produced it; scanned entries are marked
// in state.soyMeasured, and the interpolation uses those marks to find the gaps. Detection
// initialises the engine, waits for a first result, restarts from the minimum level it reported
// and accepts the second result. The engine enable bit is dropped while the table is built and set
// again by the initialisation.
constexpr int kTableEntries = 64;
constexpr int kMaxBusyPolls = 10;      // polls t = 0..10 of one pass
constexpr uint32_t kPollMs = 10;
constexpr int kSyncSeenPolls = 20;
constexpr int kMeasureRereads = 5;
constexpr int kScanReach = 10;         // levels tested on each side
constexpr uint32_t kSoyTimerCount = 10000;

// The 64 marks sit in two 32-bit words: index 40 is bit 8 of word 1.
bool measured(int index) { return (state.soyMeasured[index / 32] & (1u << (index % 32))) != 0; }
void mark(int index) { state.soyMeasured[index / 32] |= 1u << (index % 32); }

// Index and level are in the port before bit 9 is set. Marking here also makes interpolated
// entries count as measured.
void write_entry(uint32_t index, uint32_t level)
{
    IoReg_Mask32(kSoyTablePort, ~(field_mask(29, 24) | field_mask(21, 16)),
                 (index & 0x3f) << 24 | (level & 0x3f) << 16);
    IoReg_SetBits(kSoyTablePort, bit_mask(9));
    mark(int(index));
}

// Four entries share a word, one per byte with six bits used: entry 6 is in the second word, bits
// 21 to 16.
uint8_t read_entry(int index)
{
    const uint32_t word = IoReg_Read32(kSoyTableRead + 4u * uint32_t(index / 4));
    return uint8_t(field_bits(8 * (index % 4) + 5, 8 * (index % 4)).get(word));
}

// One slicer test: sync seen at the level within the polls.
bool sync_seen_at(int level)
{
    // This is the flag polled below, so it is written first to keep a hit from the previous level
    // from counting.
    IoReg_SetBits(kSyncSeen, bit_mask(5));
    reg_set(reg_field(ADC_SOG_LEVEL, 21, 16), uint32_t(level));
    for (int poll = 0; poll < kSyncSeenPolls; ++poll)
        if ((IoReg_Read32(kSyncSeen) & bit_mask(5)) != 0)
            return true;
    return false;
}

}  // namespace

namespace adc {

// The table build comes first because it changes the table port and the engine control, which are
// then given their working values. The control word with its enable bit is written last.
void ADC_AutoSOYInit()
{
    IoReg_SetBits(kPower, bit_mask(7));
    if (state.soyRebuild != 0) {
        ADC_AutoSOYBuildTable();
        state.soyRebuild = 0;
    }
    IoReg_Write32(kSoyTablePort, 0);
    IoReg_Write32(kSoy304, 50u << 24 | 5u << 16 | 40u << 8);
    IoReg_Write32(kSoyClamp, 0x00101F05);
    IoReg_Write32(ADC_SOG_LEVEL, 16u << 16);
    IoReg_Write32(kSoyResult, 0);
    IoReg_Write32(kSoyControl, 8u << 24 | 15u << 16 | 15u << 8 | 1u << 4 | 2u << 1 | 1u);
}

// Mode 1 stops the engine, loads the level and enables it again before the timer is armed; other
// modes ignore the level. Timer bit 0 is set last in both cases.
void ADC_AutoSOYStart(uint8_t mode, uint8_t level)
{
    if (mode == 1) {
        IoReg_ClearBits(kSoyControl, bit_mask(0));
        IoReg_Mask32(kSoyTimer, ~(field_mask(15, 2) | bit_mask(0)), kSoyTimerCount << 2);
        IoReg_Mask32(kSoyControl, ~(field_mask(29, 24) | bit_mask(0)), uint32_t(level & 0x3f) << 24 | 1u);
        IoReg_SetBits(kSoyTimer, bit_mask(1));
    } else {
        reg_set(reg_field(kSoyTimer, 15, 0), kSoyTimerCount << 2 | bit_mask(1));
    }
    IoReg_SetBits(kSoyTimer, bit_mask(0));
}

// Rebuilds all 64 entries. Port bit 3 stays set through both the scan and the interpolation, since
// both write entries, and the clamp option is saved and restored around them.
void ADC_AutoSOYBuildTable()
{
    state.soyMeasured[0] = state.soyMeasured[1] = 0;
    IoReg_ClearBits(kSoyControl, bit_mask(0));
    const uint32_t option = reg_get(reg_field(kClampOption, 31, 28));
    reg_set(reg_field(kClampOption, 31, 28), 0xf);
    IoReg_SetBits(kSoyTablePort, bit_mask(3));
    // Levels run downwards, so when two of them measure the same value the lower one overwrites
    // the entry.
    for (int level = kTableEntries - 1; level >= 0; --level) {
        reg_set(reg_field(kClampOption, 21, 16), uint32_t(level));
        IoReg_SetBits(kSyncSeen, bit_mask(5));
        ADC_AutoSOYScanLevel(uint8_t(level));
    }
    ADC_AutoSOYInterpolate();
    IoReg_ClearBits(kSoyTablePort, bit_mask(3));
    reg_set(reg_field(kClampOption, 31, 28), option);
}

// Tests slicer levels outwards from the input level (level, +1, -1, +2, -2 and so on, up to 10
// away) until sync is seen, then records the value measured there.
void ADC_AutoSOYScanLevel(uint8_t level)
{
    printf("Input DAC level : %x\n", level);
    const int lo = level < kScanReach ? 0 : level - kScanReach;
    const int hi = level + kScanReach > kTableEntries - 1 ? kTableEntries - 1 : level + kScanReach;
    const int count = level - lo > hi - level ? level - lo : hi - level;
    // A level whose tests all fail gets no entry, also when its lower side
    // runs out first: the interpolation fills it.
    bool found = sync_seen_at(level);
    for (int i = 1; i <= count && !found; ++i) {
        if (level + i <= hi && sync_seen_at(level + i)) {
            found = true;
        } else if (level - i >= lo) {
            found = sync_seen_at(level - i);
        } else {
            break;
        }
    }
    if (!found)
        return;
    uint32_t v = reg_get(reg_field(kSoyTimer, 21, 16));
    // A zero is believable only for levels below 6. Higher levels are read again up to five times
    // and get no entry if the value stays 0.
    for (int read = 0; v == 0 && level >= 6 && read < kMeasureRereads; ++read)
        v = reg_get(reg_field(kSoyTimer, 21, 16));
    if (v == 0 && level >= 6)
        return;
    printf("Y: %x  Z : %x \n", level, v);
    write_entry(v, level);
}

// Fills unmarked entries on a straight line between their marked neighbours. Pinning entries 63
// and 0 first guarantees that both neighbour searches end.
void ADC_AutoSOYInterpolate()
{
    if (!measured(kTableEntries - 1))
        write_entry(kTableEntries - 1, kTableEntries - 1);
    if (!measured(0))
        write_entry(0, 0);
    for (int n = kTableEntries - 2; n >= 1;) {
        if (measured(n)) {
            --n;
            continue;
        }
        int c = n + 1, b = n - 1;
        while (!measured(c))
            ++c;
        while (!measured(b))
            --b;
        if (c == b) {
            printf("error !!! div 0 ");
            return;
        }
        const int e = read_entry(c), d = read_entry(b);
        const double slope = double(e - d) / double(c - b);
        // With entry 20 holding 40 and entry 16 holding 30 the slope is 2.5, so entries 19, 18 and
        // 17 get 37, 35 and 32 after truncation.
        for (int i = c - 1; i > b; --i)
            write_entry(uint32_t(i), uint32_t(int(e - (c - i) * slope)) & 0x3f);
        // Entry b - 1 may be a gap of its own.
        n = b - 1;
    }
}

}  // namespace adc

// Returns 1 once a second pass completes with a plausible result, and 0 on a timeout or a minimum
// level above 40.
uint8_t ADC_AutoSOYDetect()
{
    ADC_AutoSOYInit();
    ADC_AutoSOYStart(0, 0);
    bool second = false;
    uint32_t compare = 0;
    for (;;) {
        Vl_Sleep(kPollMs);
        int t = 0;
        for (; t <= kMaxBusyPolls; ++t) {
            if ((IoReg_Read32(kSoyTimer) & bit_mask(1)) == 0)
                break;
            // Still busy: restart at the next higher level, 9, 12 and so on up to 39, before the
            // search is given up.
            ADC_AutoSOYStart(1, uint8_t(3 * t + 9));
            Vl_Sleep(kPollMs);
        }
        if (t > kMaxBusyPolls) {
            printf("AutoSOY detect fail, level:%x\n", compare);
            return 0;
        }
        const uint32_t result = IoReg_Read32(kSoyResult);
        compare = field_bits(29, 24).get(result);
        const uint32_t min = field_bits(21, 16).get(result), max = field_bits(13, 8).get(result);
        // A spread below 2 is only logged; the pass goes on and skips the minimum test.
        if (max - min < 2) {
            printf("AutoSoy detect noise condition Maxlevel=%d Comparelevel=%d\n", max, compare);
        } else if (min > 40) {
            printf("AutoSOY detect abnormal, time:%x\n", t);
            return 0;
        }
        if (second) {
            printf("AutoSOY detect success, time:%x, val:%x\n", t, compare);
            return 1;
        }
        // The first result only supplies the start level of the second pass, two above the minimum
        // found.
        ADC_AutoSOYStart(1, uint8_t(min + 2));
        second = true;
    }
}

// Does the pending rebuild ahead of a detection; with the flag cleared, ADC_AutoSOYInit then skips
// its own.
void ADC_AutoSOYRefreshTable()
{
    if (state.soyRebuild == 0)
        return;
    ADC_AutoSOYBuildTable();
    state.soyRebuild = 0;
}
