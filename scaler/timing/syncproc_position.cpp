// Position and clock setters of the analogue capture: the per-mode user
// values of the application applied to the hardware.
#include <cstdio>

#include "inputs/adc.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/syncproc.h"

namespace {

// Applies the user's per-mode picture values to the capture: V position as an IVS delay, H
// position as an ADC phase or a capture shift, and the clock as an offset on the display's ADC
// clock. Positions and clock are stored around a centre of 128, which means no change. Each setter
// first fetches its user record and leaves the hardware alone when there is none. The V setters
// keep the delay write between begin_ivs_change and end_ivs_change, and the clock setter ends by
// applying the H position again.
constexpr uint8_t kCentre = 128;
constexpr uint32_t kDisplayEventPolls = 0x1FFFF;
constexpr uint32_t kMainVWindow = 0xb802221c;  // bits 27:16 capture V start
constexpr uint32_t kMarginIpvMax = 2, kMarginIpvMin = 3;

uint32_t info(uint8_t display, uint32_t field) { return Scaler_DispGetInputInfoByDisp(display, field); }
bool auto_adjust_running() { return (ucAutoAdjustStatus & AUTO_ADJUST_RUNNING) != 0; }

uint8_t clamp(uint8_t pos, uint8_t lo, uint8_t hi) { return pos < lo ? lo : pos > hi ? hi : pos; }

// Waits for the main display's event and drops the timing guard; on path 0
// only, and the guard stays alone while auto adjust runs.
void begin_ivs_change(uint8_t display, uint32_t path)
{
    if (path != 0)
        return;
    IoReg_PulseWaitSet(dtg_reg::kMainControl, dtg_reg::kMainDisplayEvent, kDisplayEventPolls);
    if (!auto_adjust_running())
        drvif_scaler_set_timing_guard(display, 0);
}

// Counterpart of begin_ivs_change. No return may come between the two, or the timing guard would
// stay off; the setters therefore test for a null record before the first call.
void end_ivs_change(uint8_t display, uint32_t path)
{
    if (path == 0 && !auto_adjust_running())
        drvif_scaler_set_timing_guard(display, 1);
}

}  // namespace

void SyncProc_SetVPosition(uint8_t display)
{
    const uint32_t path = info(display, SLR_INPUT_CHANNEL);
    ModeCurrInfo* user = SyncProc_GetScreenModeCurrInfo(info(display, SLR_INPUT_UI_SOURCE));
    if (user == nullptr)
        return;
    const uint8_t vmin = Scaler_GetCaptureMargin(kMarginIpvMin);
    const uint8_t vmax = Scaler_GetCaptureMargin(kMarginIpvMax);
    begin_ivs_change(display, path);
    // The clamp is written back into the user's record, so later readers see the limited position.
    // A margin of 0 on either side turns the clamp off.
    if (vmin != 0 && vmax != 0)
        user->vPosition = clamp(user->vPosition, vmin, vmax);
    // Signed distance from the centre: a stored 138 gives 10, a stored 118 gives -10.
    const int8_t shift = int8_t(user->vPosition - kCentre);
    uint8_t delay;
    if (info(display, SLR_INPUT_FRAMESYNC) == 1) {
        uint8_t d = Scaler_GetAppliedIVS2DVSDelay();
        if (Scaler_DispGetStatus(display, SLR_DISP_DI) != 0)
            d = uint8_t(d >> 1);
        // A shift above d gives 0 instead of wrapping the 8-bit delay: with d 30, shift 10 gives
        // 20 and shift 40 gives 0.
        delay = shift <= d ? uint8_t(d - shift) : 0;
    } else {
        // Active start plus applied delay, less the capture's V start: 41 + 20 - 36 gives a base
        // of 25, and a shift of 5 then gives a delay of 20.
        const uint8_t base = uint8_t(info(display, SLR_INPUT_IPV_ACT_STA) + Scaler_GetAppliedIVS2DVSDelay() -
                                     field_bits(27, 16).get(IoReg_Read32(kMainVWindow)));
        delay = shift > 0 && base < shift ? 0 : uint8_t(base - shift);
    }
    drv_scaler_adjust_ivs_delay(display, delay);
    end_ivs_change(display, path);
}

void SyncProc_SetVPositionByMode(uint8_t display)
{
    const uint32_t path = info(display, SLR_INPUT_CHANNEL);
    const ModeCurrInfo* user = SyncProc_GetVgaModeCurrInfo(Scaler_DispGetInputInfo(SLR_INPUT_MODE_TABLE_INDEX));
    if (user == nullptr)
        return;
    const uint8_t vmin = Scaler_GetCaptureMargin(kMarginIpvMin);
    const uint8_t vmax = Scaler_GetCaptureMargin(kMarginIpvMax);
    begin_ivs_change(display, path);
    uint8_t pos = user->vPosition;
    if (vmin != 0 && vmax != 0)
        pos = clamp(pos, vmin, vmax);
    const int cur = Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY);
    uint8_t d = Scaler_GetIVS2DVSDelay();
    if (Scaler_DispGetStatus(cur, SLR_DISP_DI) != 0 && info(display, SLR_INPUT_FRAMESYNC) != 0)
        d = uint8_t(d >> 1);
    const uint8_t delay = d >= kCentre - pos ? uint8_t(d + pos - kCentre) : 0;
    drv_scaler_adjust_ivs_delay(display, delay);
    end_ivs_change(display, path);
}

void SyncProc_SetHPosition(uint8_t display)
{
    printf("%x display set H position\n", display);
    const ModeCurrInfo* user = SyncProc_GetScreenModeCurrInfo(info(display, SLR_INPUT_UI_SOURCE));
    if (user == nullptr)
        return;
    const uint8_t type = Scaler_DispGetInputSrcType(int(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)));
    if (type == _SRC_VGA || type == _SRC_YPBPR)
        ADC_SetPhase(display, user->adcPhase, 1);
    else
        scaler_set_vgip_capture_delay(display, 0, int8_t(user->hPosition - kCentre), int8_t(user->vPosition - kCentre));
}

void SyncProc_SetClock(uint8_t display, uint8_t flag)
{
    const ModeCurrInfo* user = SyncProc_GetScreenModeCurrInfo(info(display, SLR_INPUT_UI_SOURCE));
    if (user == nullptr)
        return;
    // An ADC clock of 1650 and a user value of 130 give 1652. The sum is stored under
    // SLR_INPUT_H_LEN, not SLR_INPUT_ADC_CLOCK, so this function does not add the offset to its
    // own base again on the next call.
    const uint16_t clock = uint16_t(info(display, SLR_INPUT_ADC_CLOCK) + user->adcClock - kCentre);
    Scaler_DispSetInputInfoByDisp(display, SLR_INPUT_H_LEN, clock);
    printf("usTempClock=%x\n", clock);
    drvif_clock_set_aclk(display, clock, flag);
    SyncProc_SetHPosition(display);
}
