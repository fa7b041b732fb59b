// The VGA auto-adjust sequence: auto clock, phase and position of the main
// display, kept in the mode's user records; the colour-path pre-check, the
// ADC lock check, the restore helpers and the temporary centring of the ADC
// offsets.
#include "scaler/timing/auto_adjust.h"

#include <cstdio>

#include "inputs/adc.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/auto_func.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/syncproc.h"

// Tunes sampling clock, phase and picture position of a VGA input to the measured picture. The run
// first centres extreme ADC offsets and checks that the picture can be measured, then saves the
// user's values and searches clock, phase and position in that order, testing the ADC lock between
// stages. A failed stage puts the saved values back through its own helper. Results go to two
// records, one for the timing mode and one for the input, which are kept in step. The status byte
// here has its running bit set during the searches.
uint8_t ucAutoAdjustStatus;

namespace {

// The neutral user position: 128 means no shift from the table's start.
constexpr uint8_t kCentre = 128;
constexpr uint32_t kSyncProcBit17 = 1u << 17;
constexpr uint32_t kMissLock = 1u << 27;  // sync-processor stable status
// This pair and the delay pair below are indexed by the current path, 0 or 1.
constexpr uint32_t kOnlineStatus[2] = {0xb802120c, 0xb8021220};
constexpr uint8_t kOnlineStatusDone = 27;
constexpr uint32_t kIhsDelay[2] = {0xb8022220, 0xb8022254};  // bits 28:16
constexpr uint32_t kMainCaptureH = 0xb8022218;               // bits 28:16 capture H start
constexpr uint32_t kAdcClampControl = 0xb8020010;            // bit 21 set by the pre-check
constexpr uint32_t kMarginIphMax = 0, kMarginIphMin = 1, kMarginIpvMax = 2, kMarginIpvMin = 3;
// Offsets from 256 to 768, ends included, are left alone; one outside brings all three to 512.
constexpr uint16_t kOffsetLow = 256, kOffsetHigh = 768, kOffsetCentre = 512;
constexpr uint16_t kIhsReference = 50;
constexpr uint8_t kMaxDvsCompensation = 50;

// Holds the whole register words, so the restore also brings back the bits beside the offset
// fields. There is one save for the module, not one per display.
struct OffsetSave {
    bool saved = false;
    uint32_t word01 = 0, word2 = 0;
};
OffsetSave g_offsets;

uint32_t info(uint8_t display, uint32_t f) { return Scaler_DispGetInputInfoByDisp(display, f); }
uint32_t cur(uint32_t f) { return Scaler_DispGetInputInfo(f); }
// Folds any non-zero channel to 1, which keeps the index inside the two-entry register arrays.
uint8_t current_path() { return cur(SLR_INPUT_CHANNEL) != 0 ? 1 : 0; }

// This record is found by timing mode, the next by input source. Callers here test both for null
// before they write to either.
ModeCurrInfo* vga_record(uint8_t display) { return SyncProc_GetVgaModeCurrInfo(info(display, SLR_INPUT_MODE_TABLE_INDEX)); }
ModeCurrInfo* screen_record(uint8_t display) { return SyncProc_GetScreenModeCurrInfo(info(display, SLR_INPUT_UI_SOURCE)); }

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

bool inside(uint32_t v) { return v >= kOffsetLow && v <= kOffsetHigh; }

// The VGA record back to the saved values; the screen record takes clock
// and phase from them and the positions from the VGA record.
void restore_records(uint8_t display, uint8_t hPos, uint8_t vPos, uint8_t phase, uint8_t clock)
{
    ModeCurrInfo* vga = vga_record(display);
    ModeCurrInfo* screen = screen_record(display);
    // With either record missing neither is changed, so the two cannot drift apart.
    if (vga == nullptr || screen == nullptr)
        return;
    vga->hPosition = hPos;
    vga->vPosition = vPos;
    vga->adcClock = clock;
    vga->adcPhase = phase;
    screen->adcClock = clock;
    screen->adcPhase = phase;
    screen->vPosition = vga->vPosition;
    screen->hPosition = vga->hPosition;
}

}  // namespace

int drvif_auto_regTable(uint8_t type, void* table)
{
    // A null table is refused before any dispatch; an unknown type is ignored and still returns 1.
    if (table == nullptr)
        return 0;
    // The mode records are the ones the position setters keep; the colour
    // records are shared with auto colour.
    if (type == 0)
        SyncProc_RegTable(SYNCPROC_VGA_CURR_INFO, table);
    else if (type == 3)
        SyncProc_RegTable(SYNCPROC_SCREEN_CURR_INFO, table);
    else if (type == 1 || type == 2)
        drvif_autocolor_regTable(type, table);
    return 1;
}

int drvif_auto_regModeTable(uint8_t, void* table) { return table != nullptr ? 1 : 0; }

void drvif_auto_center_adc_offset(uint8_t on)
{
    // Any value but 1 restores. The flag is dropped afterwards, so a second restore writes nothing
    // and cannot undo later offset changes.
    if (on != 1) {
        if (g_offsets.saved) {
            IoReg_Write32(ADC_OFFSET_01, g_offsets.word01);
            IoReg_Write32(ADC_OFFSET_2, g_offsets.word2);
            g_offsets.saved = false;
        }
        return;
    }
    const uint32_t w01 = IoReg_Read32(ADC_OFFSET_01), w2 = IoReg_Read32(ADC_OFFSET_2);
    if (inside(field_bits(9, 0).get(w01)) && inside(field_bits(25, 16).get(w01)) && inside(field_bits(9, 0).get(w2))) {
        // Clearing the flag makes the later restore do nothing. It also means that centring twice
        // in a row loses the first save, as the second call finds 512 everywhere; restore before
        // centring again.
        g_offsets.saved = false;
        return;
    }
    g_offsets = {true, w01, w2};
    // Only the ten-bit offset fields are replaced. Offsets of 100, 500 and 500 all become 512,
    // because one outside the window is enough.
    IoReg_Write32(ADC_OFFSET_01,
                  (w01 & ~(field_mask(9, 0) | field_mask(25, 16))) | kOffsetCentre | uint32_t(kOffsetCentre) << 16);
    IoReg_Write32(ADC_OFFSET_2, (w2 & ~field_mask(9, 0)) | kOffsetCentre);
}

uint8_t drvif_auto_selectcolor(uint8_t* colorSelect)
{
    drvif_auto_set_diff_threshold(0x20);
    uint16_t vs = 0, ve = 0, hs = 0, he = 0;
    uint8_t r = drvif_auto_measurepositionv(0, 80, 80, 80, &vs, &ve, AUTO_SEL_RED);
    // A start or end beyond these limits is taken as a bad measurement, even when the measuring
    // call reports success.
    if (r != AUTO_OK || vs > 150 || ve > 2500) {
        printf("\n****** drvif_auto_measurepositionv Error result = %x*******\n", r);
        return AUTO_FAIL;
    }
    r = drvif_auto_measurepositionh(0, 352, &hs, &he, AUTO_SEL_RED);
    if (r != AUTO_OK || hs > 1000 || he > 4000) {
        printf("\n****** drvif_auto_measurepositionh Error result = %x*******\n", r);
        return AUTO_FAIL;
    }
    // Too far from the detected timing to be adjusted.
    if (uint32_t(abs32(int32_t(hs) - int32_t(cur(SLR_INPUT_ORG_IPH_ACT_STA)))) > (cur(SLR_INPUT_ORG_IPH_ACT_WID) >> 2) ||
        uint32_t(abs32(int32_t(vs) - int32_t(cur(SLR_INPUT_ORG_IPV_ACT_STA)))) > (cur(SLR_INPUT_ORG_IPV_ACT_LEN) >> 2))
        return AUTO_FAIL;
    // The ADC controls are changed only from here on, after the checks have passed. The mask write
    // sets phase control bit 22 and zeroes bits 6:0.
    IoReg_ClearBits(ADC_SWAP_CONTROL, bit_mask(28));
    IoReg_SetBits(kAdcClampControl, bit_mask(21));
    IoReg_Mask32(ADC_PHASE_CONTROL, ~(bit_mask(22) | field_mask(6, 0)), bit_mask(22));
    *colorSelect = AUTO_SEL_RED;
    printf("color path = %x\n", *colorSelect);
    return AUTO_OK;
}

uint8_t drvif_auto_check_adc_lock(uint8_t display, uint8_t hPos, uint8_t vPos, uint8_t phase, uint8_t clock)
{
    // The bit reports a lost lock, so a clear bit is the good case and returns 1.
    if ((IoReg_Read32(SYNCPROC_STABLE_STATUS) & kMissLock) == 0)
        return 1;
    printf("\n\n**********ADC miss lock error**********\n");
    // Puts back the two records, not the clock and phase in the hardware; the caller ends the run
    // on the 0 returned.
    restore_records(display, hPos, vPos, phase, clock);
    ucAutoAdjustStatus = uint8_t(ucAutoAdjustStatus & ~AUTO_ADJUST_RUNNING);
    return 0;
}

void drvif_auto_clockdo_fail(uint8_t display, uint8_t hPos, uint8_t clock, uint8_t)
{
    printf("\n\n**********drvif_auto_clockdo_FAIL!!!***********\n");
    ModeCurrInfo* vga = vga_record(display);
    ModeCurrInfo* screen = screen_record(display);
    // When the record still has the saved clock there is nothing to undo, and the clock is not set
    // again.
    if (vga == nullptr || screen == nullptr || vga->adcClock == clock)
        return;
    vga->hPosition = screen->hPosition = hPos;
    vga->adcClock = screen->adcClock = clock;
    drvif_auto_set_clock(display, 1);
}

void drvif_auto_phasedo_fail(uint8_t display, uint8_t phase)
{
    printf("\n\n**********drvif_auto_phasedo_FAIL!!!***********\n");
    ModeCurrInfo* vga = vga_record(display);
    ModeCurrInfo* screen = screen_record(display);
    if (vga == nullptr || screen == nullptr)
        return;
    // The records are updated as well as the ADC, so that a later use of the records does not
    // bring the failed phase back.
    vga->adcPhase = screen->adcPhase = phase;
    ADC_SetPhase(display, phase, 1);
}

void drvif_auto_positiondo_fail(uint8_t display, uint8_t hPos, uint8_t vPos, uint8_t phase, uint8_t clock)
{
    printf("\n\n**********drvif_auto_positiondo_FAIL!!!***********\n");
    // The restore helper returns silently when a record is missing, so the test is repeated here
    // to keep the setters below from running.
    if (vga_record(display) == nullptr || screen_record(display) == nullptr)
        return;
    restore_records(display, hPos, vPos, phase, clock);
    // The clock and position setters are given no values, only the display, so the records must be
    // restored before them.
    SyncProc_SetClock(display, 1);
    ADC_SetPhase(display, phase, 1);
    SyncProc_SetHPosition(display);
    SyncProc_SetVPosition(display);
}

uint8_t drvif_auto_positiondo(uint8_t display, uint8_t colorSelect)
{
    ModeCurrInfo* vga = vga_record(display);
    ModeCurrInfo* screen = screen_record(display);
    // The active starts are read before anything is measured or moved; the vertical one is the
    // reference for the new position.
    const int32_t hs0 = int32_t(info(display, SLR_INPUT_IPH_ACT_STA));
    const int32_t vs0 = int32_t(info(display, SLR_INPUT_IPV_ACT_STA));
    const int32_t hMax = Scaler_GetCaptureMargin(kMarginIphMax), hMin = Scaler_GetCaptureMargin(kMarginIphMin);
    const int32_t vMax = Scaler_GetCaptureMargin(kMarginIpvMax), vMin = Scaler_GetCaptureMargin(kMarginIpvMin);
    const uint8_t dly = Scaler_GetIVS2DVSDelay();
    const uint32_t fs = info(display, SLR_INPUT_FRAMESYNC);
    printf("\n\n[auto adjust]**********drvif_auto_positiondo**********\n");
    printf("\n\n[auto adjust]**********************************\n");
    if (vga == nullptr || screen == nullptr)
        return AUTO_FAIL;

    // Vertical comes first, then horizontal, and a failed measurement returns before the records
    // or registers are changed.
    uint16_t vs = 0, ve = 0, hs = 0, he = 0;
    uint8_t r = drvif_auto_measurepositionv(display, 96, 96, 96, &vs, &ve, colorSelect);
    if (r != AUTO_OK)
        return r;
    r = drvif_auto_measurepositionh(display, 352, &hs, &he, colorSelect);
    if (r != AUTO_OK)
        return r;
    printf("\n[auto adjust]measure H_start =%d measure H_end  =%d", hs, he);
    printf("\n[auto adjust]measure V_start =%d measure V_end= %d", vs, ve);
    printf("\n[auto adjust]table H_start =%d    table V_start =%x\n", int(hs0), unsigned(vs0));
    printf("[auto adjust]V_Position = %d\n", vga->vPosition);
    printf("[auto adjust]IPV_Max_Margin = %d IPV_Min_Margin = %d IPH_Max_Margin = %d IPH_Min_Margin = %d\n", int(vMax),
           int(vMin), int(hMax), int(hMin));

    // The vertical start stays as the reference and the user position takes the difference. A
    // table start of 36 and a measured 40 give 128 + 4 = 132; on a free-running display with a
    // delay of 4 that drops to 128.
    uint8_t vPos;
    if (int32_t(vs) > vs0 + (vMax - kCentre) + 20)
        vPos = uint8_t(vMax);
    else if (int32_t(vs) < vs0 + (vMin - kCentre))
        vPos = uint8_t(vMin);
    else
        vPos = uint8_t(kCentre + int32_t(vs) - vs0);
    // A free-running display shows the IVS-to-DVS delay as a shift.
    if (fs == 0)
        vPos = uint8_t(vPos - (dly < kMaxDvsCompensation ? dly : kMaxDvsCompensation));
    // Both records must have the new value before the setter is called, since it is passed only
    // the display.
    vga->vPosition = vPos;
    screen->vPosition = vPos;
    SyncProc_SetVPosition(display);
    Vl_Sleep(10);

    // Compares how far the sync delay is from 50 with how far the user position is from 128. Equal
    // distances mean the measured start needs no correction for the delay.
    const int32_t ihs = int32_t(field_bits(28, 16).get(IoReg_Read32(kIhsDelay[current_path()])));
    const int32_t d1 = abs32(ihs - kIhsReference);
    printf("[auto adjust]diff_1 = %x\n", unsigned(d1));
    const int32_t d2 = abs32(int32_t(screen->hPosition) - kCentre);
    printf("[debug diff2=%d\n", int(d2));
    // The start is moved left by the mismatch. A delay of 60 with the position at 128 gives 10
    // against 0, so a start of 300 becomes 290; a start not above the mismatch becomes 0.
    if (d1 != d2) {
        const int32_t d = abs32(d1 - d2);
        hs = hs > d ? uint16_t(hs - d) : 0;
        printf("[auto adjust]2. POSITION++");
    }
    // Capture begins 50 before the start, so 290 is written as 240, and a start of 50 or less as
    // 0.
    reg_set(reg_field(kMainCaptureH, 28, 16), hs > kIhsReference ? uint32_t(hs - kIhsReference) : 0);
    printf("[debug hstart=%d\n", hs);
    // Horizontal works the other way round from vertical: the measured start becomes the new
    // reference and the user position returns to the centre.
    vga->hPosition = kCentre;
    vga->hStart = hs;
    // Both the current and the original start are replaced, so later code reading either one sees
    // the same reference.
    Scaler_DispSetInputInfo(SLR_INPUT_IPH_ACT_STA, hs);
    Scaler_DispSetInputInfo(SLR_INPUT_ORG_IPH_ACT_STA, hs);
    screen->hPosition = kCentre;
    screen->hStart = hs;
    SyncProc_SetHPosition(display);
    printf("\n[auto adjust]Adjust Position SUCCEED !!!!");
    return AUTO_OK;
}

uint8_t drvif_auto_config(uint8_t display)
{
    // The user's values are taken from display 0's records, while the searches write to those of
    // the display given.
    const ModeCurrInfo* vga0 = vga_record(0);
    const ModeCurrInfo* screen0 = screen_record(0);
    printf("\n\n**********drvif_auto_config***********, display = %x\n\n", display);
    printf("\n\n**********m_stScreenModeCurrInfo[index].H position = %d ***********\n\n",
           screen0 != nullptr ? screen0->hPosition : 0);
    printf("\n\n**********m_stVGAModeCurrInfo[mode].H position = %d ***********\n\n",
           vga0 != nullptr ? vga0->hPosition : 0);
    // Done before the colour check, because that check already measures the picture. The auto
    // start and phase search registers are also zeroed before it.
    drvif_auto_center_adc_offset(1);
    IoReg_Write32(AUTO_START, 0);
    IoReg_Write32(AUTO_PHASE_SEARCH, 0);

    uint8_t colour = 0;
    // The guards and the running bit are not yet touched at this point, so giving the offsets back
    // is all the undoing needed.
    if (drvif_auto_selectcolor(&colour) != AUTO_OK || vga0 == nullptr || screen0 == nullptr ||
        vga_record(display) == nullptr || screen_record(display) == nullptr) {
        drvif_auto_center_adc_offset(0);
        return AUTO_FAIL;
    }
    printf("\nreal_select_color:%d\n", colour);
    // Copied now because the searches overwrite these same records when the display is 0.
    const uint8_t hPos = vga0->hPosition, vPos = vga0->vPosition;
    const uint8_t clock = vga0->adcClock, phase = vga0->adcPhase;

    drvif_scaler_set_timing_guard(display, 0);
    drvif_scaler_set_measure_guard(display, 1);
    // Cleared for the clock search alone; it is set again right after, whatever the result.
    IoReg_ClearBits(SYNCPROC_CONTROL, kSyncProcBit17);
    Vl_Sleep(20);
    ucAutoAdjustStatus = uint8_t(ucAutoAdjustStatus | AUTO_ADJUST_RUNNING);
    // Every way out from here switches the guard back on and gives the
    // user's offsets back.
    auto end_run = [display](uint8_t code) {
        ucAutoAdjustStatus = uint8_t(ucAutoAdjustStatus & ~AUTO_ADJUST_RUNNING);
        drvif_scaler_set_timing_guard(display, 1);
        drvif_auto_center_adc_offset(0);
        return code;
    };

    uint8_t r = drvif_auto_clockdo(display, colour);
    IoReg_SetBits(SYNCPROC_CONTROL, kSyncProcBit17);
    if (r != AUTO_OK) {
        // A failed clock search does not end the run. The old clock returns, the phase search is
        // skipped and the position is still adjusted.
        drvif_auto_clockdo_fail(display, hPos, clock, phase);
    } else {
        // A clock that lost the lock makes phase results meaningless, so the run stops here with
        // the records restored.
        if (drvif_auto_check_adc_lock(display, hPos, vPos, phase, clock) == 0)
            return end_run(AUTO_ABORT);
        r = drvif_auto_phasedo(display, colour);
        // The search bit is switched off before the result is looked at, so failure leaves it off
        // too.
        IoReg_ClearBits(AUTO_PHASE_SEARCH, AUTO_PHASE_SEARCH_ON);
        if (r != AUTO_OK) {
            drvif_auto_phasedo_fail(display, phase);
            return end_run(r);
        }
        if (drvif_auto_check_adc_lock(display, hPos, vPos, phase, clock) == 0)
            return end_run(AUTO_ABORT);
    }
    r = drvif_auto_positiondo(display, colour);
    if (r != AUTO_OK) {
        // Puts back clock and phase as well as the position, although those two stages may have
        // succeeded.
        drvif_auto_positiondo_fail(display, hPos, vPos, phase, clock);
        return end_run(r);
    }
    if (drvif_auto_check_adc_lock(display, hPos, vPos, phase, clock) == 0)
        return end_run(AUTO_ABORT);

    drvif_auto_wait_vgip_event(display);
    // The return code is dropped here because the finishing steps below still have to run.
    end_run(AUTO_OK);
    // Replaces the low eight bits with 27 on the current path's register and keeps the rest.
    IoReg_Mask32(kOnlineStatus[current_path()], ~field_mask(7, 0), kOnlineStatusDone);
    ModeCurrInfo* vga = vga_record(display);
    ModeCurrInfo* screen = screen_record(display);
    // Reached also when the clock search failed and the old clock was kept, so the mark means that
    // the position was adjusted, not that each stage succeeded.
    screen->adjusted = 1;
    vga->adjusted = 1;
    return AUTO_OK;
}
