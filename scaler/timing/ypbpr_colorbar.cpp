// Colour-bar detection over the picture profile block (per-row and
// per-column level profiles) and the hue counters, and the debug aid that
// outlines the auto-colour sample regions with a position cursor.
#include <cstdio>

#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/timing/ypbpr_color.h"

namespace {

constexpr uint32_t kProfileControl = 0xb8023400;  // 0 start/busy, 3:2 run mode, 7:6 and 5:4 by mode
constexpr uint32_t kProfileBusy = bit_mask(0);
constexpr uint32_t kProfileBlocks = 0xb8023404;  // byte 0 H block - 1, byte 1 V block - 1
constexpr uint32_t kProfileClear[2] = {0xb8023408, 0xb802340c};
constexpr uint32_t kProfileResult = 0xb8023410;  // 24 words
constexpr int kProfileWords = 24;
constexpr uint32_t kRunMode = 2;
constexpr uint32_t kHueCounts = 0xb802a1d0;
constexpr int kHueWords = 24;
// The detector's wait for the profile block: 10 ms polls.
constexpr int kProfileWaitPolls = 50, kProfileWaitMs = 10;

struct CursorBlock {
    uint32_t enable, position, colour;
};
// drvif_auto_color_set_cursor uses its block argument as the index here, so the order of the rows
// is part of that function's interface.
constexpr CursorBlock kCursors[4] = {{0xb80231b0, 0xb80231b4, 0xb80231d0},
                                     {0xb802523c, 0xb8025240, 0xb802525c},
                                     {0xb802904c, 0xb8029050, 0xb802906c},
                                     {0xb802a740, 0xb802a744, 0xb802a760}};
constexpr uint16_t kCursorPark = 2000;
constexpr int kCursorDelayMs = 1;

using Profile = uint16_t[AUTO_COLOR_PROFILE_VALUES];

bool busy() { return (IoReg_Read32(kProfileControl) & kProfileBusy) != 0; }

// Mode bits, block sizes and the cleared fields of a run.
void set_up(uint8_t display, uint32_t hBlock, uint32_t vBlock)
{
    const uint32_t m = Scaler_DispGetInputInfoByDisp(display, SLR_INPUT_MODE_CURR);
    uint32_t high = 0, low = 0;
    bool set = true;
    if (m >= 88 && m <= 91)
        high = 2, low = 1;
    else if (m >= 92 && m <= 95)
        high = 3, low = 2;
    else if (m >= 96 && m <= 97)
        high = 3, low = 3;
    else
        set = false;
    // Modes outside the three ranges leave bits 7:4 as an earlier run set them. Mode 90 gives 2 <<
    // 6 | 1 << 4, which writes 0x90.
    if (set)
        IoReg_Mask32(kProfileControl, ~field_mask(7, 4), high << 6 | low << 4);
    // Both sizes arrive already reduced by one and are cut to eight bits. A 1920 pixel width split
    // in 16 gives blocks of 120, passed in as 119 and written as 0x77.
    IoReg_Mask32(kProfileBlocks, ~field_mask(15, 0), (vBlock & 0xff) << 8 | (hBlock & 0xff));
    for (uint32_t reg : kProfileClear)
        IoReg_ClearBits(reg, field_mask(11, 0));
}

// Mode and start bit go out in a single write, 2 << 2 | 1 = 9, so the block does not start with an
// old mode. set_up has to come first, since the run uses the sizes it programs.
void start_run() { IoReg_Mask32(kProfileControl, ~(field_mask(3, 2) | kProfileBusy), kRunMode << 2 | kProfileBusy); }

// Each word packs two values, low half first, and the second profile begins at word 8. Value 5 of
// first is the high half of word 2, and value 5 of second is the high half of word 10.
void read_results(Profile first, Profile second)
{
    uint32_t words[kProfileWords];
    for (int i = 0; i < kProfileWords; ++i)
        words[i] = IoReg_Read32(kProfileResult + 4u * uint32_t(i));
    for (int i = 0; i < AUTO_COLOR_PROFILE_VALUES; ++i) {
        first[i] = uint16_t(words[i / 2] >> (16 * (i % 2)));
        second[i] = uint16_t(words[8 + i / 2] >> (16 * (i % 2)));
    }
}

struct Spread {
    int max, min;
    // The + 1 keeps an all-zero profile from dividing by zero. A maximum of 109 over a minimum of
    // 99 gives 100 * 10 / 100 = 10.
    int ratio100() const { return 100 * (max - min) / (min + 1); }
    int ratio() const { return (max - min) / (min + 1); }
};
Spread spread(const Profile p, int count)
{
    // The start values lie at the opposite ends of the 16-bit range, so the first value examined
    // replaces the minimum unless it is 0xffff itself.
    Spread s{0, 0xffff};
    for (int i = 0; i < count; ++i) {
        s.max = p[i] > s.max ? p[i] : s.max;
        s.min = p[i] < s.min ? p[i] : s.min;
    }
    return s;
}
// Adds eight neighbouring values modulo 65536. The profile must hold at least from + 8 entries, so
// the calls with 8 read up to index 15.
uint16_t half_sum(const Profile p, int from)
{
    uint16_t sum = 0;
    for (int i = from; i < from + 8; ++i)
        sum = uint16_t(sum + p[i]);
    return sum;
}

}  // namespace

// Returns 0 for a zero divisor, 2 while a run is in progress and 1 when the profiles were filled.
// Neither early return touches the output arrays or the registers.
uint8_t drvif_auto_color_read_profiles(uint8_t display, uint8_t divisor, uint16_t first[AUTO_COLOR_PROFILE_VALUES],
                                       uint16_t second[AUTO_COLOR_PROFILE_VALUES])
{
    if (divisor == 0)
        return 0;
    if (busy())
        return 2;
    AutoColorActive a = {};
    drvif_auto_color_get_active_region(display, &a);
    set_up(display, a.width / divisor - 1u, a.length / divisor - 1u);
    // The values read here belong to a run started before this call, and the run started below
    // serves the next one. A caller who wants profiles of the current picture calls once to start,
    // then again when the block is idle.
    read_results(first, second);
    start_run();
    return 1;
}

// Judges the results of an earlier run and starts the next without waiting. The result 2 means
// busy, so it must not be taken as a plain true; 0 covers both a zero divisor and no bars found.
uint8_t drvif_auto_color_check_colorbar(uint8_t display, uint8_t divisor)
{
    if (divisor == 0)
        return 0;
    if (busy())
        return 2;
    AutoColorActive a = {};
    drvif_auto_color_get_active_region(display, &a);
    set_up(display, (a.width >> 4) - 1u, a.length / divisor - 1u);
    Profile first, second;
    read_results(first, second);
    start_run();
    // Both limits are strict, so a ratio of exactly 10 counts neither as flat nor as varying. The
    // last of the 16 entries stays out of the spreads but does count in the right half sum.
    const bool flat = spread(first, 15).ratio100() < 10;
    const bool varying = spread(second, 15).ratio100() > 10;
    const bool leftHigh = half_sum(second, 0) > half_sum(second, 8);
    return flat && varying && leftHigh ? 1 : 0;
}

// Unlike drvif_auto_color_check_colorbar, this starts its own run and sleeps until it ends, so the
// verdict is on the run just started. A zero divisor and a timeout return 0, the same as no bars.
uint8_t Colobar_dectector(uint8_t display, uint8_t divisor)
{
    printf("=================================  Start of Colobar_dectector =================================\n");
    AutoColorActive a = {};
    drvif_auto_color_get_active_region(display, &a);
    const uint16_t region[4] = {a.hStart, a.width, a.vStart, a.length};
    for (int i = 0; i < 4; ++i)
        printf("Active_Region[%d]=%d\n", i, region[i]);
    if (divisor == 0)
        return 0;
    set_up(display, (a.width >> 4) - 1u, a.length / divisor - 1u);
    start_run();
    uint32_t hueSum = 0;
    for (int i = 0; i < kHueWords; ++i)
        hueSum += IoReg_Read32(kHueCounts + 4u * uint32_t(i));
    const bool hue = hueSum != 0;
    int polls = 0;
    while (busy()) {
        // Gives up on the 51st busy reading, after 50 sleeps of 10 ms, so the wait is about half a
        // second. Results are not read in that case.
        if (++polls > kProfileWaitPolls) {
            printf("Colobar_dectector: profile block busy\n");
            return 0;
        }
        Vl_Sleep(kProfileWaitMs);
    }
    Profile first, second;
    read_results(first, second);
    printf("hue_sum=%d,hue_count_flag=%d\n", int(hueSum), hue ? 1 : 0);
    // Ten entries are compared here, against 15 for the second profile.
    const Spread h = spread(first, 10);
    const bool flatH = h.ratio100() < 10;
    printf("Max_H=%d\n", h.max);
    printf("Min_H=%d\n", h.min);
    const Spread v = spread(second, 15);
    // This is the whole-number ratio, not the percentage: a minimum of 99 passes with a maximum of
    // 498 (399 / 100 = 3) and fails with 499 (400 / 100 = 4).
    const bool flatV = v.ratio() < 4;
    printf("Max_V=%d\n", v.max);
    printf("Min_V=%d\n", v.min);
    const uint16_t left = half_sum(second, 0), right = half_sum(second, 8);
    printf("Left_Total=%d\n", left);
    printf("Right_Total=%d\n", right);
    const bool leftHigh = right < left;
    const bool bars = flatH && flatV && leftHigh && hue;
    // Both format strings take the same three integers, so a change to the arguments has to be
    // made in both.
    printf(bars ? "\nimcolobar_H=%d, imcolobar_V=%d, Left_high= %d, => i'm a vertical colobar!!\n"
                : "\nimcolobar_H=%d, imcolobar_V=%d, Left_high= %d, => NOT a vertical colobar!!\n",
           flatH ? 1 : 0, flatV ? 1 : 0, leftHigh ? 1 : 0);
    return bars ? 1 : 0;
}

// A block of 4 or more writes no register but still prints and sleeps. Coordinates are cut to 12
// bits and each colour component to four.
void drvif_auto_color_set_cursor(uint8_t block, uint16_t x, uint16_t y, uint8_t c0, uint8_t c1, uint8_t c2)
{
    printf("===================== iPosNum=%d=============================\n", block);
    if (block < 4) {
        const CursorBlock& c = kCursors[block];
        // Block 2 also has bit 2 of its enable register cleared; the other blocks keep that bit.
        IoReg_Mask32(c.enable, ~(block == 2 ? bit_mask(2) : 0u), bit_mask(1));
        IoReg_Mask32(c.position, ~(field_mask(27, 16) | field_mask(11, 0)), uint32_t(y & 0xfff) << 16 | (x & 0xfff));
        IoReg_Mask32(c.colour, ~field_mask(11, 0), uint32_t(c2 & 0xf) << 8 | uint32_t(c1 & 0xf) << 4 | (c0 & 0xf));
    }
    // Lets the cursor be seen at each point.
    Vl_Sleep(kCursorDelayMs);
}

// Draws by moving the one cursor of the block from point to point, so the time taken grows with
// the outline length, three regions and repeats. With repeats at 0 the cursor is just parked.
void drvif_auto_color_region_labeling(uint8_t block, const AutoColorActive& active, const AutoColorRegion& r1,
                                      const AutoColorRegion& r2, const AutoColorRegion& r3, uint8_t c0, uint8_t c1,
                                      uint8_t c2, uint8_t repeats)
{
    printf("====================== Auto-Color Region labeling start===========================\n");
    const AutoColorRegion* regions[3] = {&r1, &r2, &r3};
    // The size of r1 is applied to the three regions; r2 and r3 contribute their start positions.
    const int w = int(r1.hEnd) - r1.hStart + 1, h = int(r1.vEnd) - r1.vStart + 1;
    const auto point = [&](int x, int y) { drvif_auto_color_set_cursor(block, uint16_t(x), uint16_t(y), c0, c1, c2); };
    for (int n = 0; n < repeats; ++n) {
        for (const AutoColorRegion* r : regions) {
            // Cursor positions count from the start of the active area, while the regions are
            // given in the same coordinates as that start.
            const int x0 = int(r->hStart) - active.hStart, y0 = int(r->vStart) - active.vStart;
            // The walk goes down the left side, right along the bottom, up the right side and back
            // along the top. The later loops start at 1, and the last stops early, so corners are
            // not repeated: w = 4, h = 3 takes 3 + 3 + 2 + 2 = 10 points.
            for (int k = 0; k < h; ++k)
                point(x0, y0 + k);
            for (int k = 1; k < w; ++k)
                point(x0 + k, y0 + h - 1);
            for (int k = 1; k < h; ++k)
                point(x0 + w - 1, y0 + h - 1 - k);
            for (int k = 1; k < w - 1; ++k)
                point(x0 + w - 1 - k, y0);
        }
    }
    point(kCursorPark, kCursorPark);
    printf("===================== Auto-Color Region labeling end=============================\n");
}
