// The measurement-driven steps of the ADC front end: the sampling phase with
// its danger zone and IHS-delay correction, the auto-black-level window
// between the sync end and the active video, the YPbPr clamp-window
// re-tune, and the one-time YPbPr channel compensation with the offset trim
// it gives.
#include <cstdio>

#include "inputs/adc/adc_internal.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/mode_measure.h"
#include "scaler/timing/mode_table.h"

using namespace adc;

namespace {

// Derives ADC settings from the measured H totals, sync pulse and active start, and writes each
// result straight to the registers. The black-level and clamp-window paths share one sequence:
// convert the pulse to pixels, store it in state.syncEnd, measure the active start, then have it
// checked by ADC_IsHStartValid, which consumes the stored value. The window is then placed between
// the two positions. The compensation run fills state.comp once, and the trim getter later picks
// from it by input selection. Without an H count the phase, black-level and clamp steps leave
// their registers alone.
constexpr uint32_t kIhsDelayBase = 78;
constexpr uint32_t kVgipStatusEvent = 0x2000000;  // bit 25 of the capture status
constexpr uint32_t kMidScale = 0x200;
constexpr int kAblWindowWidth = 16, kAblNarrowWidth = 4, kAblTries = 5;

uint32_t info(uint8_t display, uint32_t field) { return Scaler_DispGetInputInfoByDisp(display, field); }

bool hd_mode(uint16_t mode) { return mode >= 92 && mode <= 102; }
bool sd_mode(uint16_t mode) { return mode >= 88 && mode <= 91; }

// The H sync pulse converted from 27 MHz counts to ADC pixels.
uint32_t sync_end(uint32_t pulse, uint64_t clock) { return uint32_t(pulse * clock / kCrystalHz); }

// The H position base of the UI source's record; 0 without a table or for
// a source beyond the board's input-source table.
uint32_t position_base(uint8_t display)
{
    const uint32_t source = info(display, SLR_INPUT_UI_SOURCE);
    if (state.phaseTable == nullptr || source >= Scaler_GetInputSrcCount())
        return 0;
    return state.phaseTable[source].hPosition;
}

// Compensation samples: five reads of the ADC data at one reference level.
struct Sums {
    uint16_t a, b;
};
// Each field is 12 bits wide, so five reads sum to at most 20475 and fit the 16-bit members. The
// averages are truncated.
Sums sample(const char* text)
{
    Sums s = {0, 0};
    for (int i = 0; i < 5; ++i) {
        Vl_Sleep(3);
        const uint32_t w = IoReg_Read32(kAdcData);
        s.a = uint16_t(s.a + field_bits(27, 16).get(w));
        s.b = uint16_t(s.b + field_bits(11, 0).get(w));
        printf(text, w);
    }
    return {uint16_t(s.a / 5), uint16_t(s.b / 5)};
}

}  // namespace

// Places the phase relative to a danger position that depends on the pixel clock, and moves the
// IHS delay by one when the phase lies at or above the lower edge of that zone.
void ADC_SetPhase(uint8_t display, uint8_t phase, uint8_t fold)
{
    if (info(display, SLR_INPUT_H_COUNT) == 0)
        return;
    IoReg_Mask32(kControl10, ~(bit_mask(21) | bit_mask(6)), bit_mask(21));
    const uint16_t p = pixel_clock_mhz(info(display, SLR_INPUT_H_FREQ), info(display, SLR_INPUT_H_LEN));
    printf("\n pixelclock=%d", p);
    // Half-width of the danger zone: 6 below 53 MHz, otherwise 13.
    uint8_t w = p < 53 ? 6 : 13;
    // Folding mirrors the upper half of the range back down: phase 100 becomes 26.
    if (fold != 0 && phase >= 64)
        phase = uint8_t(126 - phase);
    const bool vga = source_type() == kSrcVga;
    uint8_t period, danger;
    // With a divider of 4 the phase range is 128 steps instead of 64, so the folded phase, the
    // zone width and the danger position all double. VGA at 108 MHz gives 2 * (61 - 8) = 106.
    if (select_adc_clk_div == 4) {
        if (fold != 0)
            phase = uint8_t(phase * 2);
        w = uint8_t(w * 2);
        period = 128;
        danger = uint8_t(vga ? 2 * (61 - p / 13) : 2 * (p / 13));
    } else {
        period = 64;
        if (vga) {
            // The cast to int keeps the difference signed for clocks under 100 MHz: 65 gives 50 +
            // 2 = 52, while 148 gives 50 - 3 = 47.
            danger = uint8_t(50 - (int(p) - 100) / 13);
            printf("@@@@@@@@ danger pos = %d\n", danger);
        } else {
            danger = uint8_t(p / 13);
        }
        if (danger > 64)
            danger = uint8_t((danger - 64) / 2);
    }
    // May be negative, for example 5 - 13 = -8 for YPbPr at 74 MHz; every phase then counts as
    // above the lower edge.
    const int low = int(danger) - int(w);
    printf("\n phase=%d", phase);
    printf("phase debug ctrl %d %d %d %d\n", danger, w, phase, low);
    // Distance around the circle, used for the log only: phase 60 and danger 5 with period 64 are
    // 55 apart one way and 9 the other, so 9 is printed.
    const int apart = (int(phase) - int(danger) + period) % period;
    const int distance = apart < period - apart ? apart : period - apart;
    const uint8_t inside = int(phase) >= low && int(phase) <= int(danger) + int(w) ? 1 : 0;
    printf("\n Danger_position=%d", danger);
    printf("\n Danger_distance=%d", distance);
    printf("\n ctrl=%d\n", inside);

    // Record base plus half the H position range in shift steps, less the fixed base. A base of
    // 200, step 2 and range 100 give 200 + 100 - 78 = 222.
    uint16_t ihs = uint16_t(position_base(display) + uint32_t(Scaler_GetPositionShiftStep()) *
                                                         (uint32_t(Scaler_GetHPositionRange()) >> 1) -
                            kIhsDelayBase);
    if (int(phase) >= low) {
        printf("\n Add IHS_Dly");
        ++ihs;
    }
    const VgipRegs& v = kVgip[display == 0 ? 0 : 1];
    // The delay field is 13 bits wide, hence the mask. The wait for the capture event is spent
    // only when the delay is really going to change.
    if (reg_get(reg_field(v.delay, 28, 16)) != (ihs & 0x1fffu))
        drv_scaler_wait_event(v.status, kVgipStatusEvent);
    drv_scaler_adjust_ihs_delay(display, ihs);
    reg_set(reg_bit(kPhaseZone, 28), inside != 0);
    IoReg_Mask32(kPhase, ~(bit_mask(22) | field_mask(6, 0)), bit_mask(22) | (phase & 0x7fu));
}

// Puts the black-level window about a quarter of the way from sync end to active video, then moves
// it towards the sync or narrows it if it comes too close to the picture.
void ADC_AutoBlackLevel(uint8_t display)
{
    if (Scaler_GetABLEnable() != 1 || Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0 || display != 0)
        return;
    const uint8_t type = source_type();
    const bool ypbpr = type == kSrcYPbPr;
    if (!ypbpr && !(type == kSrcVga && Scaler_GetVgaSOGSupport() == 1 && state.syncType == VGA_SYNC_SOG))
        return;
    const uint64_t clock = adc_clock_hz(info(display, SLR_INPUT_H_LEN), info(display, SLR_INPUT_H_COUNT));
    if (clock == 0) {
        printf("ADC_AutoBlackLevel: no H count measured, skipped\n");
        return;
    }
    const uint16_t mode = mode_id();
    const uint32_t pre = sync_pulse_period();
    printf("usHighPulsePeriod Pre= %x in ABL \n", pre);
    printf("ADC Clock = %x in ABL \n", unsigned(clock));
    uint32_t end = sync_end(pre, clock);
    if (ypbpr && mode >= 92)
        end *= 2;
    // Must be stored before the validity check, which reads and then clears it; the local copy
    // serves the rest of the method.
    state.syncEnd = end;
    printf("usHighPulsePeriod Aft= %x in ABL \n", end);

    const uint16_t ih = drvif_mode_autofit_hstart();
    printf("measure_clamp_hstart_pos = %x in ABL \n", state.syncEnd);
    if (ADC_IsHStartValid(ih) == 0) {
        printf("1@ usSmartFitIHStart = %d measure error!!!", ih);
        return;
    }
    // Keeps the unsigned ih - end below from wrapping. For VGA this is the only test against the
    // sync end, since the validity check accepts any VGA start.
    if (ih < end) {
        printf("1 usSmartFitIHStart = %d measure error!!!", ih);
        return;
    }
    printf("usSmartFitIHStart = %x in ABL \n", ih);
    if (ypbpr && mode < 92 && ih > 200) {
        printf("2 usSmartFitIHStart = %d measure error!!!", ih);
        return;
    }
    if (ypbpr && mode >= 92 && ih > 300) {
        printf("3 usSmartFitIHStart = %d measure error!!!", ih);
        return;
    }

    const uint32_t def = reg_get(reg_field(kAblWindow, 7, 0));
    // With sync end 88 and active start 200 this gives 112 / 4 + 88 = 116.
    uint8_t start = uint8_t((ih - end) / 4 + end);
    if (start < end + 5) {
        printf("usABLWindowStart = %d reaches sync tip !!!", start);
        return;
    }
    int width = kAblWindowWidth;
    // The window start already in the register stays unless its 16-pixel window would end within 5
    // pixels of active video: with ih 200, a start of 100 stays and 180 is replaced.
    if (ih < def + kAblWindowWidth + 5)
        reg_set(reg_field(kAblWindow, 7, 0), start);
    printf("usABLWindow default start = %x in ABL \n", def);
    printf("usABLWindow start by smart-fit = %x in ABL \n", start);
    int tol = int(ih) - (int(start) + width);
    printf("usABLWindowTolerance(usSmartFitIHStart - usABLWindowStart) = %x in ABL \n", tol);
    if (ih - end < 5)
        return;
    int count = 0;
    // The gap after the window must be at least 18. Larger divisors pull the start back to the
    // sync: end 88 and ih 128 start at 98 with gap 14, then 96 with 16, then 94 with 18, so count
    // ends at 2.
    while (count < kAblTries && tol - width < 2) {
        start = uint8_t((ih - end) / uint32_t(count + 5) + end);
        tol = int(ih) - (int(start) + kAblWindowWidth);
        ++count;
    }
    // All five tries failed, so the window shrinks to 4 pixels. The gap was still computed for 16
    // pixels, and none at all gives up.
    if (count == kAblTries && tol - width < 2) {
        width = kAblNarrowWidth;
        if (tol <= 0)
            return;
    }
    printf("TestCnt = %x in ABL \n", count);
    printf("usABLWindowWidth = %x in ABL \n", width);
    printf("usABLWindowStart = %x in ABL \n", start);
    reg_set(reg_field(kAblWindow, 9, 8), width == kAblNarrowWidth ? 3 : 0);
    if (count > 0)
        reg_set(reg_field(kAblWindow, 7, 0), start);
}

// One-shot check: it clears state.syncEnd whatever the result, so the sync end must be stored
// again before each call. SD modes need a start beyond the sync end, HD modes one more than 10
// pixels beyond; everything else passes.
uint8_t ADC_IsHStartValid(uint16_t hStart)
{
    uint8_t valid = 1;
    if (source_type() == kSrcYPbPr) {
        const uint16_t mode = mode_id();
        if (sd_mode(mode))
            valid = state.syncEnd < hStart ? 1 : 0;
        else if (hd_mode(mode))
            valid = state.syncEnd + 10 < hStart ? 1 : 0;
    }
    state.syncEnd = 0;
    return valid;
}

// Lowest acceptable active start, with the same margins as ADC_IsHStartValid. It is useful only
// between storing state.syncEnd and that check, which resets it to 0.
uint16_t YPbPr_GetABLHStart()
{
    if (source_type() != kSrcYPbPr)
        return 0;
    const uint16_t mode = mode_id();
    if (sd_mode(mode))
        return uint16_t(state.syncEnd);
    if (hd_mode(mode))
        return uint16_t(state.syncEnd + 10);
    return 0;
}

// Shifts the existing clamp window, keeping its width where possible, so that it stays clear of
// both the sync end and active video.
void YPbPr_TuneClampWindow(uint8_t display)
{
    uint32_t hTotal = info(display, SLR_INPUT_H_LEN), hCount = info(display, SLR_INPUT_H_COUNT);
    if (vgip2_serves_main()) {
        hTotal = scaler_2Dcvt3D_get_vgip1IHTotal();
        hCount = scaler_2Dcvt3D_get_vgip1IHCount();
    }
    const uint64_t clock = adc_clock_hz(hTotal, hCount);
    if (clock == 0) {
        printf("YPbPr_TuneClampWindow: no H count measured, skipped\n");
        return;
    }
    const uint16_t mode = mode_id();
    uint32_t end = sync_end(sync_pulse_period(), clock);
    if (mode >= 92)
        end *= 2;
    state.syncEnd = end;
    uint32_t ih = drvif_mode_autofit_hstart();
    if (ADC_IsHStartValid(uint16_t(ih)) == 0 || ih < end || (mode < 92 && ih > 200) || (mode >= 92 && ih > 300))
        return;
    // The clamp registers are compared with halved pixel positions, so all margins below are in
    // those units.
    end /= 2;
    ih /= 2;
    if (ih <= 10)
        return;
    const uint32_t window = IoReg_Read32(kClampWindow);
    uint8_t start = uint8_t(field_bits(31, 24).get(window));
    int stop = int(field_bits(23, 16).get(window));
    const uint8_t width = uint8_t(stop - start);
    bool changed = false;
    // Too near active video: end the window a quarter of the gap before it. With end 44 and ih
    // 100, a window of 70 to 95 becomes 61 to 86.
    if (int(ih) - 10 < stop) {
        stop = int(ih - (ih - end) / 4);
        stop = stop > 255 ? 255 : stop;
        start = uint8_t(stop - width);
        changed = true;
    }
    if (start < end + 10) {
        start = uint8_t(end + 10);
        stop = start + width;
        if (stop > 255) {
            if (start == 255)
                return;
            stop = 255;
        }
        changed = true;
    }
    // The last limit may shorten the window, because only its stop moves here.
    if (int(ih) - 10 < stop) {
        stop = int(ih) - 10 > 255 ? 255 : int(ih) - 10;
        changed = true;
    }
    if (!changed)
        return;
    ADC_SetClampWindow(0, start, uint8_t(stop), start, uint8_t(stop), 2);
    latch_clamp_window(0x70);
}

// Measures how differently the two sampled channels respond to two reference levels. It runs once,
// as the done flag blocks later calls, and not for display 1.
void YPbPr_ADC_MeasureCompensation()
{
    if (Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) == 1 || Scaler_GetYPbPrCompDone() == 1)
        return;
    ADC_ClearMeasureCtrl();
    // Gains and offsets go to mid-scale first, so earlier trims do not enter the measurement.
    IoReg_Mask32(kGain01, ~(field_mask(25, 16) | field_mask(9, 0)), kMidScale << 16 | kMidScale);
    IoReg_Mask32(kOffset01, ~(field_mask(25, 16) | field_mask(9, 0)), kMidScale << 16 | kMidScale);
    reg_set(reg_field(kGain2, 9, 0), kMidScale);
    reg_set(reg_field(kOffset2, 9, 0), kMidScale);
    IoReg_ClearBits(kInputSelect, field_mask(21, 16) | field_mask(5, 0));
    reg_set(reg_field(kDcRestore, 23, 20), 4);
    IoReg_Mask32(kClampControl,
                 ~(field_mask(27, 26) | field_mask(21, 16) | field_mask(7, 6) | field_mask(4, 3) | field_mask(1, 0)),
                 field_mask(27, 26) | bit_mask(16));
    reg_set(reg_field(kClampEnable, 11, 0), 7);
    IoReg_SetBits(kReference, bit_mask(23) | bit_mask(21) | bit_mask(20));
    reg_set(reg_field(kReference, 18, 16), 2);
    IoReg_SetBits(kControl120, bit_mask(0));
    IoReg_Mask32(kReset, ~bit_mask(0), bit_mask(6));
    Vl_Sleep(1);
    IoReg_ClearBits(kReset, bit_mask(6));
    const Sums first = sample("ADC_RGB_DATA offset= %x\n");
    reg_set(reg_field(kReference, 18, 16), 4);
    const Sums second = sample("ADC_RGB_DATA gain= %x\n");
    YPbPrAdcCompensation& c = state.comp;
    // The channel difference at the second level minus that at the first, so a constant offset
    // cancels. First 100/98 and second 900/890 give 10 - 2 = 8, and comp1 is the negative, -8.
    c.comp0 = int16_t((second.a - second.b) + (first.b - first.a));
    c.comp1 = int16_t((second.b - second.a) + (first.a - first.b));
    c.comp2 = 0;
    printf("YPbPr_ADC_R_Compensation :%x\n", unsigned(uint16_t(c.comp0)));
    printf("YPbPr_ADC_G_Compensation :%x\n", unsigned(uint16_t(c.comp1)));
    printf("YPbPr_ADC_B_Compensation :%x\n", unsigned(uint16_t(c.comp2)));
    Scaler_SetYPbPrCompDone();
    // Only the reference and control bits are switched back; gains, offsets, clamp and input
    // selection keep the values written above.
    IoReg_ClearBits(kReference, bit_mask(23) | bit_mask(21) | bit_mask(20));
    IoReg_ClearBits(kControl120, bit_mask(0));
}

// Remembers which input was selected at calibration and sets the flag that makes ADC_GetOffsetTrim
// compare against it.
void ADC_SaveInputSelect()
{
    state.comp.savedInputSelect = uint8_t(reg_get(reg_field(kInputSelect, 1, 0)));
    Scaler_SetAdcCalibDone();
}

// Before calibration the trim follows the selected input alone. Afterwards it applies only when
// the selection has changed between 1 and 2 since ADC_SaveInputSelect, and the calibrated input
// itself gets 0.
int16_t ADC_GetOffsetTrim()
{
    const uint32_t sel = reg_get(reg_field(kInputSelect, 1, 0));
    const YPbPrAdcCompensation& c = state.comp;
    int trim = 0;
    if (Scaler_GetAdcCalibDone() != 0) {
        if (c.savedInputSelect == 1)
            trim = sel == 2 ? c.comp0 : 0;
        else if (c.savedInputSelect == 2)
            trim = sel == 1 ? c.comp1 : 0;
    } else if (sel == 2) {
        trim = c.comp0;
    } else if (sel == 1) {
        trim = c.comp1;
    }
    // An implausible trim is dropped, not clamped: 128 is kept, 129 gives 0.
    return int16_t(trim > 128 || trim < -128 ? 0 : trim);
}
