// FRC-mode last-line algorithms: a free-running main display gets its V total
// and last line matched to the input frame, measured in display clocks.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/framesync_regs.h"

using namespace framesync;

namespace {

// Matches a free-running main display to the input by measuring input frames in display clocks:
// dividing a count by the panel's H total gives the V total, and the remainder gives the last
// line. The dispatcher picks one of three algorithms, which share an opening, a measure and a
// common failure exit. Algorithm 1 searches the clock offset for a suitable last line, algorithm 2
// computes a tuning value directly, and the fixed-clock one changes the V total without a search.
// The outcome is kept in a done flag. A V total change may be left pending for the step tune,
// which must then be called repeatedly to carry it out.
enum class Algo { One, Two, FixDclk };
// These values are also what framesync_dvtotal_step_tune returns, so callers see them as plain
// numbers.
enum TuneState { TUNE_PENDING = 1, TUNE_STEPPING = 2, TUNE_DONE = 3 };

// Margin in pixels at both ends of a line. The algorithm 1 search runs while the last line lies
// inside it: for an H total of 2200, from 100 to 2100.
constexpr uint32_t kLastLineLow = 100;
// The search stops rather than load an offset below this.
constexpr uint32_t kMinOffset = 20;
constexpr int kSearchPasses = 15;
// Sleeps of 40 ms each, so the sleeping wait gives up after about 240 ms.
constexpr int kBusySleeps = 6;
constexpr uint32_t kStatusDi = 1;
constexpr uint32_t kFinishTuning = 47;

uint8_t g_done;
uint8_t g_fixdclk;
// Register value before the change and the value wanted; the step tune works out its direction and
// step count from them.
uint16_t g_saved_dvtotal, g_target_dvtotal;
int32_t g_tune_state = TUNE_DONE;
uint8_t g_step_down;
uint16_t g_steps_left;

// Lengths of two measured frames in display clocks, filled in by wait_measure when it succeeds.
struct FrcResult {
    uint32_t c1, c2;
};

uint8_t display() { return current_display(); }

// The display leaves frame sync and keeps the panel's own V total.
uint8_t sync_lost(Algo algo)
{
    if (algo == Algo::Two)
        printf("Sync Lose at FRC LastLine\n");
    IoReg_ClearBits(dtg::kDtgControl, dtg::kDtgTimingModeBits);
    g_done = 0;
    dtg::set_dv_total(Panel_GetVTotal() - 1u);
    framesync_frc_measure_enable(0);
    // Algorithm 2 leaves the guard as the opening set it, here and at its normal end; the others
    // turn it on again.
    if (algo != Algo::Two)
        drvif_scaler_set_timing_guard(display(), 1);
    return 0;
}

// The opening all three algorithms share: false when the display is not a
// free-running main display allowed to tune.
bool opening(Algo algo)
{
    const uint8_t d = display();
    // The refusals come before any register write, so a refused call leaves the display and the
    // done flag as they were.
    if (info(SLR_INPUT_FRAMESYNC) != 0 || d == SLR_SUB_DISPLAY || Scaler_IsFRCLastLineTuneAllowed() == 0)
        return false;
    printf(algo == Algo::One   ? "Enter framesync_lastlinefinetune_at_frc_mode_algo1\n"
           : algo == Algo::Two ? "Enter framesync_lastlinefinetune_at_frc_mode_algo2\n"
                               : "Enter framesync_lastlinefinetune_at_frc_mode_fixDclk\n");
    drvif_scaler_set_timing_guard(d, 0);
    if (Scaler_IsDclkFineTuneActive() == 1) {
        // Runs a clock step tune still in progress to its end, one step per display line and at
        // most 256, because the measure counts display clocks and would be skewed by a moving
        // clock.
        for (int i = 0; i < 256; ++i) {
            drv_scaler_wait_dline();
            if (drvif_clock_dclk_step_tune() == 3)
                break;
        }
    }
    // The DI bit is off while the pixel and line delays are rewritten and comes back once they are
    // in place. The fixed-clock algorithm leaves the line delay alone.
    IoReg_ClearBits(dtg::kDtgIv2Dv, dtg::kDtgIv2DvDi.mask());
    if (Scaler_DispGetStatus(d, kStatusDi) != 0) {
        const uint32_t hLen = Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_H_LEN);
        IoReg_Mask32(dtg::kDtgIv2DvPixels, ~(dtg::kDtgIv2DvPixelsHi.mask() | dtg::kDtgIv2DvPixelsLo.mask()),
                     dtg::kDtgIv2DvPixelsHi.prep(hLen));
        if (algo != Algo::FixDclk)
            reg_set(dtg::kDtgIv2DvLineDiDelay, dtg::iv2dv());
        IoReg_SetBits(dtg::kDtgIv2Dv, dtg::kDtgIv2DvDi.mask());
    }
    // Stops a measure that may still be running, so that the next enable starts a fresh one.
    framesync_frc_measure_enable(0);
    return true;
}

// Waits for the FRC measure: algorithm 2 by input V syncs, the others by
// 40 ms sleeps. False when it does not finish.
bool wait_measure(Algo algo, FrcResult& r)
{
    if (algo == Algo::Two) {
        const uint32_t vgip = vgip_of_display(display());
        int misses = 0, polls = 0;
        while ((IoReg_Read32(dtg::kDtgFrcMeasure) & dtg::kDtgMeasureStart.mask()) != 0) {
            // Two limits apply: total polls, so a stuck start bit ends the loop even with V syncs
            // arriving, and missed V syncs, so a lost input ends it sooner.
            if (++polls > kMeasurePolls)
                return false;
            if (drv_scaler_wait_event(vgip, kInputVs) == 0 && ++misses > kMeasureMissLimit)
                return false;
        }
    } else {
        int sleeps = 0;
        while ((IoReg_Read32(dtg::kDtgFrcMeasure) & dtg::kDtgMeasureStart.mask()) != 0) {
            Vl_Sleep(40);
            if (++sleeps >= kBusySleeps)
                return false;
        }
    }
    // Read after the start bit has dropped, when both counts are complete.
    r.c1 = dtg::kDtgFrcResult.get(IoReg_Read32(dtg::kDtgFrcMeasure));
    r.c2 = dtg::kDtgFrcResult.get(IoReg_Read32(dtg::kDtgFrcMeasure2));
    return true;
}

bool start_and_wait(Algo algo, FrcResult& r)
{
    framesync_frc_measure_enable(1);
    return wait_measure(algo, r);
}

uint16_t average_last_line(const FrcResult& r, uint32_t hTotal)
{
    // The remainders are the partial last lines. With an H total of 2200, counts of 2475100 and
    // 2475140 leave 100 and 140, giving 120. The H total must not be zero; callers check it first.
    return uint16_t(uint16_t(r.c1 % hTotal + r.c2 % hTotal) >> 1);
}

// The DV total written for a measured v, with the lower bound b.
void dv_write_record(uint32_t v, uint32_t b, Algo algo)
{
    const uint32_t cur = IoReg_Read32(dtg::kDtgVTotal);
    const bool record = Scaler_GetFRCDVTotalTuneEnable() == 1;
    // The old and wanted totals are recorded before any write, since the walks below start from
    // the old one.
    if (record) {
        g_saved_dvtotal = uint16_t(dtg::kDtgVTotalField.get(cur));
        g_target_dvtotal = uint16_t(v);
    }
    // Keeps the total at least 10 lines above the bound, unless the panel's own total is smaller
    // than that. With a bound of 1080, a measured 1085 becomes 1090; on a panel of 1088 lines it
    // becomes 1087.
    if (v < b + 10) {
        const uint32_t vTotal = Panel_GetVTotal();
        if (algo == Algo::FixDclk)
            printf(" DV total over spec :%x\n", v - 1);
        dtg::set_dv_total(vTotal < b + 10 ? vTotal - 1 : b + 10);
        return;
    }
    // The register is left alone here: framesync_dvtotal_step_tune later walks it to the target,
    // one line per call.
    if (Scaler_IsFRCDVTotalTuneActive() == 1) {
        g_tune_state = TUNE_PENDING;
        return;
    }
    g_tune_state = TUNE_DONE;
    if (!record) {
        dtg::set_dv_total(v);
        return;
    }
    const uint32_t saved = g_saved_dvtotal, target = g_target_dvtotal;
    if (saved == target) {
        Vl_Sleep(20);
        dtg::set_dv_total(v);
        return;
    }
    if (algo == Algo::FixDclk) {
        // Line by line after a settling pause; the ten-line walk below
        // starts at once.
        Vl_Sleep(20);
        // Moves one line every 4 ms, so 1125 to 1120 takes five writes.
        for (uint32_t line = saved; line != target;) {
            line = line < target ? line + 1 : line - 1;
            dtg::set_dv_total(line);
            Vl_Sleep(4);
        }
        return;
    }
    uint32_t line = saved;
    // Moves ten lines every 20 ms until at most ten remain, then jumps to the target: 1125 to 1100
    // goes through 1115 and 1105.
    while ((line > target ? line - target : target - line) > 10) {
        line = line < target ? line + 10 : line - 10;
        dtg::set_dv_total(line);
        Vl_Sleep(20);
    }
    if (line != target)
        dtg::set_dv_total(target);
}

// The DV total at the end of the algorithm-1 offset search.
void dv_search_finish(uint32_t v)
{
    // Applies the same lower limit as the first write, with the panel height as bound. While the
    // step tune is active, just its target is replaced, so a pending walk ends at the newer total.
    const uint32_t height = Panel_GetHeight(), vTotal = Panel_GetVTotal();
    if (v < height + 10)
        dtg::set_dv_total(vTotal < height + 10 ? vTotal - 1 : height + 10);
    else if (Scaler_IsFRCDVTotalTuneActive() == 1)
        g_target_dvtotal = uint16_t(v);
    else
        dtg::set_dv_total(v);
}

// Stops at 0, as the unsigned value would otherwise wrap.
uint32_t offset_down(uint32_t o) { return o == 0 ? 0 : o - 1; }

uint8_t finish(uint32_t a, uint32_t hTotal, Algo algo)
{
    dpll::load_tuning(kFinishTuning);
    // Pulls the last line back by 4 pixels, then makes it even so the value written is odd: 125
    // becomes 121, then 122, and 121 is written. An average below 5 ends as 1.
    a = a < 5 ? 1 : a - 4;
    if (algo == Algo::FixDclk && a > hTotal) {
        a -= hTotal;
        printf("LastLine Pixel > DH_Total\n");
        dtg::set_dv_total(dtg::dv_total() + 1);
    }
    if ((a & 1) != 0)
        ++a;
    dtg::set_last_line(hTotal, a - 1);
    // Cleared once the tuning value and the last line are both loaded.
    IoReg_ClearBits(dpll::kDpllOffset, dpll::kDpllLastLineTune.mask());
    g_done = 1;
    framesync_frc_measure_enable(0);
    drvif_scaler_set_timing_guard(display(), 1);
    return 1;
}

}  // namespace

// The fixed-clock algorithm takes precedence, then algorithm 1, then algorithm 2; with none
// selected the result is 0.
uint8_t framesync_lastlinefinetune_at_frc_mode()
{
    if (framesync_get_fixdclk_enable() == 1)
        return framesync_lastlinefinetune_at_frc_mode_fixDclk();
    if (Scaler_GetFRCLastLineAlgo1() == 1) {
        const uint8_t r = framesync_lastlinefinetune_at_frc_mode_algo1();
        if (Scaler_GetPanelFlip() != 0) {
            if (r == 1) {
                // With panel flip, a successful tune adds one line to the 12-bit V total and
                // selects the flip field bit; a failed one selects the no-flip bit. The apply
                // write below is needed in both cases.
                dtg::set_dv_total((dtg::dv_total() + 1) & 0xfff);
                reg_set(reg_bit(kChannel[0].memControl, 3), (Scaler_GetFlipFieldBit() & 1) != 0);
            } else {
                reg_set(reg_bit(kChannel[0].memControl, 3), (Scaler_GetNoFlipFieldBit() & 1) != 0);
            }
            IoReg_SetBits(kMemApply, bit_mask(0));
        }
        return r;
    }
    if (Scaler_GetFRCLastLineAlgo2() == 1)
        return framesync_lastlinefinetune_at_frc_mode_algo2();
    return 0;
}

// Works from one measure: writes the averaged V total, then picks a last line and computes the
// tuning value that makes up the difference in clocks.
uint8_t framesync_lastlinefinetune_at_frc_mode_algo2()
{
    if (!opening(Algo::Two))
        return 0;
    const uint32_t hTotal = Panel_GetHTotal();
    if (hTotal == 0)
        return sync_lost(Algo::Two);  // no line length to divide the frame by

    // The codes hold M and N less 2 and O as a power of two. M 88, N 4 and O code 0 give 27 MHz *
    // 88 / 4 / 2 = 297 MHz. The frequency is just logged; the tuning value needs the offset alone.
    const uint32_t m = dpll::m_code() + 2, n = dpll::n_code() + 2, div = 1u << dpll::o_code();
    const uint64_t f = uint64_t(27000000) * m / n / (2 * div);
    printf("M:%x, div:%x, N:%x, DPLL_Freq:%" PRIx64 "\n", m, div, n, f);
    const uint32_t o = dpll::offset();
    printf("Dclk offset data:%x, Dclk_std:%" PRIx64 "\n", o, f - (o * f) / 32768);

    FrcResult r;
    if (!start_and_wait(Algo::Two, r))
        return sync_lost(Algo::Two);
    const uint32_t t1 = r.c1 / hTotal, l1 = r.c1 % hTotal, t2 = r.c2 / hTotal, l2 = r.c2 % hTotal;
    printf("Measure first time DV total = %x, last line = %x\n", t1, l1);
    printf("Measure second time DV total = %x, last line = %x\n", t2, l2);
    const uint16_t total = uint16_t(uint16_t(t1 + t2) >> 1);
    uint16_t a = uint16_t(uint16_t(l1 + l2) >> 1);
    printf("Measure DVTotal = %x, average last line = %x\n", total, a);
    dtg::set_dv_total(total);

    // A short last line is made even before the frame length divides.
    const bool shortLine = a < 101;
    if (shortLine && (a & 1) != 0)
        ++a;
    const uint64_t frame = uint64_t(total) * hTotal + a;
    if (frame == 0)
        return sync_lost(Algo::Two);  // an empty frame gives no tuning value
    uint8_t nv;
    if (shortLine) {
        dtg::set_last_line(hTotal, a < 2 ? 1u : a - 1u);
        // One offset step is 1/32768 of the undivided clock, so this is the number of steps worth
        // one line per frame. With offset 768, H total 2200, 1125 lines and a last line of 58,
        // 32000 * 2200 / 2475058 gives 28.
        nv = uint8_t(uint64_t(32768 - o) * hTotal / frame);
        printf("2. N_value = %x\n", nv);
    } else {
        dtg::set_last_line(hTotal, 99);
        // A longer last line is set to 99 and the steps cover the rest of the line plus 100
        // pixels. For a last line of 2000 in the same timing that is 300 clocks, and 32000 * 300 /
        // 2477000 gives 3.
        nv = uint8_t(uint64_t(32768 - o) * (hTotal - a + 100) / frame);
        printf("1. N_value = %x\n", nv);
    }
    // Loads one more than the computed value, limited to 63: 28 loads 29, and 62 or more loads 63.
    dpll::load_tuning(nv <= 61 ? nv + 1u : 63u);
    IoReg_ClearBits(dpll::kDpllOffset, dpll::kDpllLastLineTune.mask());
    g_done = 1;
    framesync_frc_measure_enable(0);
    return 1;
}

// Measures, writes the V total, then shifts the clock offset until the last line falls within 100
// pixels of either end of a line. A higher offset slows the clock and shortens the last line. A
// failed measure at any pass ends in sync_lost.
uint8_t framesync_lastlinefinetune_at_frc_mode_algo1()
{
    if (!opening(Algo::One))
        return 0;
    const uint32_t hTotal = Panel_GetHTotal();
    if (hTotal == 0)
        return sync_lost(Algo::One);

    FrcResult r;
    if (!start_and_wait(Algo::One, r))
        return sync_lost(Algo::One);
    uint32_t a = average_last_line(r, hTotal);
    dv_write_record(r.c1 / hTotal, Panel_GetHeight(), Algo::One);

    if (a >= kLastLineLow && a + kLastLineLow <= hTotal) {
        // Zero means no step size is known yet, so the pass moves the offset down by one as a
        // probe. The first pass with a known size makes the large jump, and later passes move by
        // one.
        uint32_t s = 0;
        bool firstStep = false, up = false;
        for (int pass = 1; pass <= kSearchPasses; ++pass) {
            const uint32_t o = dpll::offset();
            uint32_t next;
            if (s == 0) {
                next = offset_down(o);
            } else if (firstStep) {
                // Heads for the nearer end: down, which lengthens the last line, from the upper
                // half, and up from the lower half.
                next = a > hTotal / 2 ? offset_down(o) : dpll::offset_up(o, 1);
            } else {
                next = up ? dpll::offset_up(o, s) : o < s ? offset_down(o) : o - s;
                firstStep = true;
            }
            // Leaves the last loaded offset, the V total already written and the latest average in
            // use.
            if (next < kMinOffset)
                break;
            dpll::load_offset(uint16_t(next));
            if (!start_and_wait(Algo::One, r))
                return sync_lost(Algo::One);
            const uint32_t total = r.c1 / hTotal;
            const uint32_t a2 = average_last_line(r, hTotal);
            // The last pass also takes this exit, so the search ends with the V total and last
            // line of its newest measure even if the margin was not reached.
            if (a2 < kLastLineLow || a2 + kLastLineLow > hTotal || pass == kSearchPasses) {
                dv_search_finish(total - 1);
                a = a2;
                break;
            }
            if (s == 0) {
                const uint32_t diff = a2 > a ? a2 - a : a - a2;
                // The probe had no visible effect, so a step of 2 is used instead of dividing by
                // zero.
                if (diff == 0) {
                    s = 2;
                    up = a2 < hTotal / 2;
                } else if (a2 < hTotal / 2) {
                    up = true;
                    // Distance to the lower margin divided by what one offset step moved: from
                    // 1000 to 1030 is 30 pixels, so (1030 - 100) / 30 gives 31 steps up. A
                    // quotient of 0 makes the next pass probe again.
                    s = (a2 - kLastLineLow) / diff;
                } else {
                    up = false;
                    // Aims 50 pixels past the line end: at 1500 of 2200 with 30 pixels per step,
                    // 750 / 30 gives 25 steps down.
                    s = (hTotal - a2 + 50) / diff;
                }
            }
            a = a2;
        }
    }
    return finish(a, hTotal, Algo::One);
}

// Takes one measure and fits the V total to it with no offset search.
uint8_t framesync_lastlinefinetune_at_frc_mode_fixDclk()
{
    if (!opening(Algo::FixDclk))
        return 0;
    const uint32_t hTotal = Panel_GetHTotal();
    if (hTotal == 0)
        return sync_lost(Algo::FixDclk);

    FrcResult r;
    if (!start_and_wait(Algo::FixDclk, r))
        return sync_lost(Algo::FixDclk);
    const uint32_t t1 = r.c1 / hTotal, t2 = r.c2 / hTotal;
    // Uses the shorter of the two frames, whereas algorithm 1 takes the first and algorithm 2 the
    // average.
    uint32_t total = t1 < t2 ? t1 : t2;
    const uint32_t a = average_last_line(r, hTotal);

    const int flag = Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag();
    printf("$$$$$$$$ Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag() = %x\n", flag);
    if (flag == 1) {
        const uint32_t upper = uint32_t(Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper());
        const uint32_t lower = uint32_t(Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower());
        // Clamps to the configured range: with limits of 1100 and 1130, 1140 becomes 1130 and 1090
        // becomes 1100.
        if (upper < total)
            total = upper;
        else if (total < lower)
            total = lower;
        printf("$$$$$$$$ Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper() = %x\n", upper);
        printf("$$$$$$$$ Scaler_Get_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower() = %x\n", lower);
        printf("$$$$$$$$ DVTotal = %x\n", total);
    }
    // The lower bound here is the end of the panel's active area, not its height as in algorithm
    // 1.
    dv_write_record(total, Panel_GetVActiveEnd(), Algo::FixDclk);
    return finish(a, hTotal, Algo::FixDclk);
}

// The first call on a pending change sets direction and count without moving the V total; each
// later call moves one line. From 1125 to 1122, the fourth call returns done.
int framesync_dvtotal_step_tune()
{
    if (Scaler_IsFRCDVTotalTuneActive() == 0)
        return TUNE_DONE;
    switch (g_tune_state) {
    case TUNE_PENDING:
        if (g_target_dvtotal < g_saved_dvtotal) {
            g_steps_left = uint16_t(g_saved_dvtotal - g_target_dvtotal);
            g_step_down = 1;
            g_tune_state = TUNE_STEPPING;
        } else if (g_target_dvtotal > g_saved_dvtotal) {
            g_steps_left = uint16_t(g_target_dvtotal - g_saved_dvtotal);
            g_step_down = 0;
            g_tune_state = TUNE_STEPPING;
        } else {
            g_tune_state = TUNE_DONE;
        }
        break;
    case TUNE_STEPPING:
        // Steps from the current register value, not the saved one, so another write to the V
        // total during the walk shifts where it ends.
        dtg::set_dv_total(g_step_down != 0 ? dtg::dv_total() - 1 : dtg::dv_total() + 1);
        if (--g_steps_left == 0)
            g_tune_state = TUNE_DONE;
        break;
    default:
        break;
    }
    return g_tune_state;
}

void framesync_frc_measure_enable(uint8_t on)
{
    if (on == 1) {
        // The mode is set in its own write before the start bit. Values other than 1 stop the
        // measure and leave the mode bit as it is.
        IoReg_SetBits(dtg::kDtgFrcMeasure, dtg::kDtgMeasureMode.mask());
        IoReg_SetBits(dtg::kDtgFrcMeasure, dtg::kDtgMeasureStart.mask());
    } else {
        IoReg_ClearBits(dtg::kDtgFrcMeasure, dtg::kDtgMeasureStart.mask());
    }
}

void framesync_set_frc_lastline_done(uint8_t done) { g_done = done; }
int framesync_get_frc_lastline_done() { return g_done; }

void framesync_set_fixdclk_enable(uint8_t on) { g_fixdclk = on; }
// The stored flag counts just while the option is on; switching the option off hides it without
// clearing it.
uint8_t framesync_get_fixdclk_enable() { return Scaler_GetFRCFixDclkOption() != 0 ? g_fixdclk : 0; }

uint8_t framesync_is_frc_display()
{
    return info(SLR_INPUT_FRAMESYNC) == 0 && info(SLR_INPUT_DISPLAY) != SLR_SUB_DISPLAY &&
                   Scaler_GetInputSrcType() != _SRC_VGA
               ? 1
               : 0;
}
