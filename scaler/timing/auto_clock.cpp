// Auto clock and auto phase of a VGA input: the sampled pixels per line at
// which the active width matches the table and the picture is sharpest, and
// the sharpest sampling phase; YPbPr auto phase for the display-on sequence.
#include <cstdio>

#include "inputs/adc.h"
#include "platform/io_reg.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/auto_func.h"
#include "scaler/timing/mode_table.h"

namespace {

// Record clocks are bytes that offset the table clock around 128: 128 means the table's own pixels
// per line, 130 two more, 124 four fewer.
constexpr uint8_t kCentre = 128;
constexpr uint16_t kEdgeThreshold = 352;
// The vertical edge measure takes its thresholds as bytes, so this value must stay below 256; 352
// would arrive there as 96.
constexpr uint16_t kYPbPrEdgeThreshold = 128;
constexpr int kCoarseChanges = 10;
// Number of steps down, not of points: the count runs from 6 to 0 inclusive, so seven clocks are
// tried.
constexpr int kSweepPoints = 6;
constexpr uint32_t kMainVgipStatus = 0xb8022214;
constexpr uint32_t kFrameEvent = 1u << 26;
// Compared with a strict less-than, so offsets up to 50 pass, which is record clocks 78 to 178.
constexpr uint8_t kClockRange = 51;
constexpr uint32_t kYPbPrSwapBit28 = 1u << 28;

uint32_t info(uint8_t display, uint32_t f) { return Scaler_DispGetInputInfoByDisp(display, f); }

// Either pointer may be null; the adjust functions test both before they use apply_clock or write
// a phase.
struct Records {
    ModeCurrInfo* vga;
    ModeCurrInfo* screen;
};
Records records(uint8_t display)
{
    return {SyncProc_GetVgaModeCurrInfo(info(display, SLR_INPUT_MODE_TABLE_INDEX)),
            SyncProc_GetScreenModeCurrInfo(info(display, SLR_INPUT_UI_SOURCE))};
}

// Writes both records before programming the ADC, because drvif_auto_set_clock takes the clock
// from the screen record. It dereferences both pointers, so the caller must have checked them.
void apply_clock(uint8_t display, const Records& r, uint8_t clock)
{
    r.vga->adcClock = clock;
    r.screen->adcClock = clock;
    drvif_auto_set_clock(display, 1);
}

void print_banner(const char* name)
{
    printf("\n\n[auto adjust]**********%s***********\n", name);
    printf("\n\n[auto adjust]**********************************\n");
}

// Compares first because a plain unsigned subtraction would wrap when b is the larger.
uint32_t abs_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// A software SOD of the phase set in the ADC.
uint32_t soft_sod(uint8_t display, uint8_t colorSelect, uint8_t phase, uint8_t filterSel)
{
    return drvif_auto_phasesearch(0, display, 0, colorSelect, 0, 1, 0, &phase, filterSel);
}

}  // namespace

// With a table clock of 1344 and a record clock of 130 this stores and programs 1346 pixels per
// line. Without a screen record it changes nothing.
void drvif_auto_set_clock(uint8_t display, uint8_t flag)
{
    const ModeCurrInfo* screen = SyncProc_GetScreenModeCurrInfo(info(display, SLR_INPUT_UI_SOURCE));
    if (screen == nullptr)
        return;
    const uint16_t pixels = uint16_t(info(display, SLR_INPUT_ADC_CLOCK) + screen->adcClock - kCentre);
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_H_LEN, pixels);
    drvif_clock_set_aclk(display, pixels, flag);
}

// Works in two stages. The coarse loop scales the clock until the measured active width is near
// the table width, then a sweep of neighbouring clocks keeps the one with the highest SOD. Each
// trial clock goes into both records and the ADC, so an early return leaves the last trial in
// place.
uint8_t drvif_auto_clockdo(uint8_t display, uint8_t colorSelect)
{
    const Records r = records(display);
    print_banner("drvif_auto_clockdo");
    const uint32_t N = info(display, SLR_INPUT_ADC_CLOCK), W = info(display, SLR_INPUT_ORG_IPH_ACT_WID);
    printf("\n[auto adjust]ucMode_Curr = %d", int(info(display, SLR_INPUT_MODE_TABLE_INDEX)));
    printf("\n[auto adjust]input_src = %d", int(info(display, SLR_INPUT_UI_SOURCE)));
    printf("\n[auto adjust]ADC_CLOCK = %d", int(N));
    printf("\n[auto adjust]IPH_ACT_WID = %d", int(W));
    if (r.vga == nullptr || r.screen == nullptr)
        return AUTO_FAIL;

    // Tracks pixels per line as a multiple of 4; the coarse steps are multiples of 4 too, so it
    // stays one. A table clock of 1343 starts from 1340 here, although the ADC itself runs at 1343
    // until the first change.
    int32_t clk = int32_t(N & ~3u);
    // Must come before the H length is read below, since this call is what stores it for the table
    // clock.
    apply_clock(display, r, kCentre);
    const int32_t T = int32_t(info(display, SLR_INPUT_H_LEN));
    printf("\n[auto adjust]IHTotal = %d\n", int(T));
    if (T == 0)
        return AUTO_FAIL;
    // Largest width error accepted, the active pixels that 50 extra pixels per line would add. For
    // W = 1024 and T = 1344: 1024 * 1394 / 1344 = 1062, so delta is 38.
    const int32_t delta = uint8_t(W * uint32_t(T + 50) / uint32_t(T) - W);

    uint16_t s = 0, e = 0;
    uint16_t R = 0;
    int changes = 0;
    for (;;) {
        const uint8_t m = drvif_auto_measurepositionh(display, kEdgeThreshold, &s, &e, colorSelect);
        if (m != AUTO_OK)
            return m;
        printf("\n[auto adjust]active actual start = %x", s);
        printf("\n[auto adjust]active actual end = %x", e);
        R = uint16_t(e - s + 1);
        printf("\n[auto adjust]active actual region = %x", R);
        printf("\n[auto adjust]active table region=%x", unsigned(W));
        const bool narrow = R < W;
        const int32_t d = narrow ? int32_t(W - R) : int32_t(R - W);
        // An error of delta or more is given up at once instead of being corrected over several
        // rounds.
        if (d >= delta) {
            if (narrow)
                printf("\n[auto adjust]1-delta = %x", unsigned(delta));
            return AUTO_FAIL;
        }
        // Scales the width error up to the whole line. With W = 1024, R = 1014 and clk = 1344 the
        // error of 10 gives 13440 / 1014 = 13. A step below 3 ends the coarse stage.
        int32_t step = uint16_t(uint32_t(d) * uint32_t(clk) / R);
        if (step < 3)
            break;
        // Rounds to the nearest multiple of 4: 3 to 5 give 4, 6 to 9 give 8, 13 gives 12. The
        // result cannot be 0, because steps below 3 have already left the loop.
        step = (step + 2) & ~3;
        // A picture narrower than the table was sampled too slowly, so the clock goes up; a wider
        // one brings it down. Either way it must stay within delta of T.
        if (narrow) {
            if (step + clk > delta + T)
                return AUTO_FAIL;
            clk += step;
        } else {
            if (clk - step < T - delta)
                return AUTO_FAIL;
            clk -= step;
        }
        // Turns the pixel count back into a record clock: for a table clock of 1344, clk = 1356
        // becomes 140.
        apply_clock(display, r, uint8_t(kCentre + clk - int32_t(N)));
        // The tenth change fails without being measured, which bounds the loop if the width never
        // settles.
        if (++changes == kCoarseChanges)
            return AUTO_FAIL;
    }
    printf("\n[auto adjust]=========================");
    printf("\n[auto adjust]ptVGAModeCurrInfo.Clock_after=%x", r.vga->adcClock);

    // A single step of 4 towards the error is within the edge measure's
    // resolution: start the sweep from the table clock.
    if ((R >= W && clk - T == 4) || (R < W && T - clk == 4)) {
        apply_clock(display, r, kCentre);
        // R still belongs to the clock just dropped, and the sweep condition below needs the width
        // at the table clock.
        const uint8_t m = drvif_auto_measurepositionh(display, kEdgeThreshold, &s, &e, colorSelect);
        if (m != AUTO_OK)
            return m;
        R = uint16_t(e - s + 1);
    }

    // Changes left over, used only in the closing message; a completed sweep replaces it with the
    // chosen clock.
    uint32_t shown = uint32_t(kCoarseChanges - changes);
    // The sweep is skipped only when the width matches the table exactly at the table clock.
    if (R != W || r.vga->adcClock != kCentre) {
        // Stays the result if no swept clock yields a SOD above 0.
        uint8_t best = r.vga->adcClock;
        // The sweep starts above the coarse clock and walks down by 1. From 128 a too wide picture
        // tries 130 to 124, any other 132 to 126.
        apply_clock(display, r, uint8_t(r.vga->adcClock + (R > W ? 2 : 4)));
        int count = kSweepPoints;
        drvif_auto_set_diff_threshold(2);
        printf("\n[auto adjust]=====MAX=====");
        printf("\n[auto adjust]=============");
        const uint8_t f = drvif_auto_get_filter_sel(display);
        printf("\n[auto adjust]filter_sel=%x", f);
        // The search below uses steps of 8 phases, so 16 or 8 of them span 128 or 64 phases.
        const uint8_t phases = drvif_auto_get_phase_mode() != 0 ? 16 : 8;
        uint32_t max = 0;
        for (;;) {
            Vl_Sleep(3);
            const uint8_t m = drvif_auto_measurepositionh(display, kEdgeThreshold, &s, &e, colorSelect);
            if (m != AUTO_OK)
                return m;
            R = uint16_t(e - s + 1);
            uint32_t sod = 0;
            // A picture over 2 pixels wider than the table keeps a SOD of 0 and so cannot win, but
            // the sweep goes on to lower clocks.
            if (R <= W + 2) {
                drv_scaler_wait_event(kMainVgipStatus, kFrameEvent);
                drv_scaler_wait_event(kMainVgipStatus, kFrameEvent);
                uint8_t phase = 0;
                sod = drvif_auto_phasesearch(1, display, 0, colorSelect, 3, phases, 0, &phase, f);
                if (sod == AUTO_PHASE_SEARCH_FAIL)
                    return AUTO_ABORT;
                // A SOD below the floor for this picture height ends the sweep early; the best
                // clock so far is kept and lower ones are not tried.
                if (!drvif_auto_check_sod(display, sod))
                    break;
            }
            // Strictly greater, so of two equal clocks the higher one, tried first, is kept.
            if (sod > max) {
                max = sod;
                best = r.vga->adcClock;
            }
            if (count == 0) {
                printf("\n Final clock:%x, Mur Clk:%x", r.vga->adcClock, best);
                break;
            }
            --count;
            apply_clock(display, r, uint8_t(r.vga->adcClock - 1));
        }
        // The record still holds the last clock tried. Only the VGA record is put right here; the
        // apply_clock below carries it to the screen record and the ADC.
        r.vga->adcClock = best;
        shown = best;
        printf("[auto adjust]final clock= %d\n", best);
    }
    apply_clock(display, r, r.vga->adcClock);

    const uint8_t c = r.screen->adcClock;
    // The clock is already stored and programmed at this point, so a range failure does not undo
    // it.
    const bool inRange = c > kCentre ? c - kCentre < kClockRange : kCentre - c < kClockRange;
    if (!inRange)
        return AUTO_CLOCK_RANGE;
    printf("\n[auto adjust]Adjust Clock SUCCEED count=%x!!!!", unsigned(shown));
    return AUTO_OK;
}

// Narrows the phase in three passes: 32 coarse points over the whole range, 4 fine points around
// the winner, then software SODs of the phases around that, scored with their neighbours. With
// phase mode on, phases count to 127 and are halved before being stored; otherwise they count to
// 63.
uint8_t drvif_auto_phasedo(uint8_t display, uint8_t colorSelect)
{
    const Records r = records(display);
    print_banner("drvif_auto_phasedo");
    if (r.vga == nullptr || r.screen == nullptr)
        return AUTO_FAIL;
    const uint8_t pm = drvif_auto_get_phase_mode();
    drvif_auto_set_phase(0);
    printf("\n[auto adjust]phase_flag = %d", pm);
    uint16_t s = 0, e = 0;
    // The edges themselves are not used. The call checks that there is a picture and programs the
    // window that the searches below measure in.
    const uint8_t m = drvif_auto_measurepositionh(display, kEdgeThreshold, &s, &e, colorSelect);
    if (m != AUTO_OK)
        return m;
    drvif_auto_set_diff_threshold(2);
    const uint8_t f = drvif_auto_get_filter_sel(display);
    printf("\n[auto adjust]filter_sel=%d", f);

    uint8_t p = 0;
    // Steps of 4 or 2 over 32 points cover 128 or 64 phases.
    uint32_t sod = drvif_auto_phasesearch(1, display, 0, colorSelect, pm != 0 ? 2 : 1, 32, 0, &p, f);
    printf("\n[auto adjust]big range search phase result=%d\n", p);
    if (sod == AUTO_PHASE_SEARCH_FAIL)
        return AUTO_ABORT;
    if (sod == 0)
        return AUTO_FAIL;

    const uint8_t top = pm != 0 ? 126 : 62;
    // Moves the centre in from the ends so that the four points c - 2 to c + 1 start no lower than
    // 0. A coarse result of 0 gives c = 2 and points 0 to 3; 62 gives 60 to 63.
    const uint8_t c = p < 2 ? uint8_t(p + 2) : p > top ? uint8_t(p - 2) : p;
    sod = drvif_auto_phasesearch(1, display, 0, colorSelect, 0, 4, uint8_t(c - 2), &p, f);
    printf("\n[auto adjust]small range search phase result=%d\n", p);
    if (sod == AUTO_PHASE_SEARCH_FAIL)
        return AUTO_ABORT;
    if (sod == 0)
        return AUTO_FAIL;

    const uint8_t top2 = pm != 0 ? 125 : 61;
    // The scoring starts at p - 3, which would wrap below 0 for a small p: 1 becomes 4, and the
    // first phase measured is then 1.
    if (p < 3)
        p = uint8_t(p + 3);
    else if (p > top2)
        p = uint8_t(p - 3);
    // Each candidate p - 2 .. p + 2 is scored with its two neighbours.
    uint8_t q = uint8_t(p - 3);
    r.vga->adcPhase = q;
    drvif_auto_set_phase(q);
    // A failed measure (0xFFFFFFFF) would outscore every phase: abort.
    uint64_t s0 = soft_sod(display, colorSelect, q, f);
    if (s0 == AUTO_PHASE_SEARCH_FAIL)
        return AUTO_ABORT;
    ++q;
    r.vga->adcPhase = q;
    drvif_auto_set_phase(q);
    uint64_t s1 = soft_sod(display, colorSelect, q, f);
    if (s1 == AUTO_PHASE_SEARCH_FAIL)
        return AUTO_ABORT;
    // Last phase measured, the upper neighbour of p + 2. For p = 20, phases 17 and 18 are measured
    // before the loop and 19 to 23 in it, which scores 18 to 22.
    const uint8_t end = uint8_t(p + 3);
    printf("\n[auto adjust]phase_tmp=%d\n", end);
    uint64_t bestScore = 0;
    uint8_t bestPhase = 0;
    do {
        ++q;
        drvif_auto_set_phase(q);
        const uint64_t s2 = soft_sod(display, colorSelect, q, f);
        if (s2 == AUTO_PHASE_SEARCH_FAIL)
            return AUTO_ABORT;
        // Sum of three adjacent SODs less half of each step between them, so a phase with even
        // neighbours beats an isolated peak. SODs 100, 120, 110 give 330 - 10 - 5 = 315. The
        // 64-bit type holds the sum of three 32-bit values.
        const uint64_t score = s0 + s1 + s2 - abs_diff(uint32_t(s1), uint32_t(s0)) / 2 -
                               abs_diff(uint32_t(s1), uint32_t(s2)) / 2;
        if (score > bestScore) {
            bestScore = score;
            // The score belongs to the middle phase, one behind the phase just measured.
            bestPhase = uint8_t(q - 1);
        }
        // Shifts the window by one phase, so each phase is measured only once.
        s0 = s1;
        s1 = s2;
    } while (q != end);
    printf("\n[auto adjust]Best phase1 = %d", bestPhase);
    if (pm != 0)
        bestPhase = uint8_t(bestPhase / 2);
    // Until here the VGA record held trial phases and the screen record the former one; an abort
    // above leaves them that way.
    r.vga->adcPhase = bestPhase;
    printf("\n[auto adjust]Final Phase=%d\n", bestPhase);
    r.screen->adcPhase = bestPhase;
    ADC_SetPhase(display, bestPhase, 1);
    IoReg_ClearBits(AUTO_PHASE_SEARCH, AUTO_PHASE_SEARCH_ON);
    printf("\n[auto adjust]Adjust Phase SUCCEED!!!!");
    return AUTO_OK;
}

// Runs only for display 0 with a YPbPr source and auto phase enabled. It makes do with the coarse
// search, without the fine pass and scoring of the VGA path.
uint8_t drvif_auto_ypbpr_phasedo(uint8_t display)
{
    if (Scaler_GetAutoPhaseEnable() == 0 || Scaler_GetInputSrcType() != _SRC_YPBPR || display != 0)
        return AUTO_ABORT;
    printf("\n\n[ypbpr auto phase]**********drvif_auto_phasedo***********\n");
    uint16_t hs = 0, he = 0, vs = 0, ve = 0;
    uint8_t m = drvif_auto_measurepositionh(display, kYPbPrEdgeThreshold, &hs, &he, AUTO_SEL_GREEN);
    if (m != AUTO_OK) {
        printf("[ypbpr auto phase]YPbPr AutoPhase E1");
        return m;
    }
    // Besides checking the signal, a successful vertical measure narrows the window to the lines
    // it found, and the phase search below works in that window.
    m = drvif_auto_measurepositionv(display, kYPbPrEdgeThreshold, kYPbPrEdgeThreshold, kYPbPrEdgeThreshold, &vs, &ve,
                                    AUTO_SEL_GREEN);
    if (m != AUTO_OK) {
        printf("[ypbpr auto phase]YPbPr AutoPhase E2");
        return m;
    }
    // The measure accepts a first edge of 0; here it counts as a failure.
    if (hs == 0 || he == 0) {
        printf("[ypbpr auto phase]YPbPr AutoPhase E3");
        return AUTO_FAIL;
    }
    Vl_Sleep(20);
    IoReg_ClearBits(ADC_SWAP_CONTROL, kYPbPrSwapBit28);
    const uint8_t pm = drvif_auto_get_phase_mode();
    printf("\n[ypbpr auto phase]phase_flag = %x", pm);
    drvif_auto_set_phase(0);
    drvif_auto_set_diff_threshold(128);
    uint8_t p = 0;
    if (drvif_auto_phasesearch(1, display, 1, AUTO_SEL_GREEN, pm != 0 ? 2 : 1, 32, 0, &p, 0) ==
        AUTO_PHASE_SEARCH_FAIL)
        return AUTO_ABORT;
    printf("\n[ypbpr auto phase]big range search phase result=%x\n", p);
    printf("\n 2.phase_flag = %x", pm);
    printf("\n 2.best = %x\n", p);
    // Phase mode counts in half steps, so a search result of 90 is set as 45.
    if (pm != 0)
        p = uint8_t(p / 2);
    printf("\n[ypbpr auto phase]Final Phase=%x\n", p);
    IoReg_ClearBits(AUTO_PHASE_SEARCH, AUTO_PHASE_SEARCH_ON);
    ADC_SetPhase(display, p, 1);
    printf("\n[ypbpr auto phase]YPBPR Adjust Phase SUCCEED=%d!!!!", p);
    return AUTO_OK;
}
