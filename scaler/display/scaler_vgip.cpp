/*
 * Programs the capture channels, the display timing generator and the guard bits around them
 * through read-modify-write register access. Waits clear a pending status bit where that is
 * permitted and then poll it for a bounded number of reads, so a missing event ends in a timeout
 * rather than a hang. Changes of timing mode pass through drvif_scaler_set_display_timing_mode,
 * which weighs the 3D and boot state, waits for the display to leave its active lines and then
 * enters frame sync or free run. Nearly all state lives in the registers and in the modules
 * queried here, so call order matters more than local data.
 */
#include "scaler/display/scaler_vgip.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_regs.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_rpc.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_aclk.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/syncproc.h"

namespace {

using namespace dtg_reg;

// Display 0 uses the first register set; other numbers share the second, so the index stays in
// range.
const VgipRegs& vgip(uint8_t display) { return kVgip[display == 0 ? 0 : 1]; }

// On-line measure block of a channel.
struct MeasureRegs {
    uint32_t control;  // bits 31, 30, 23:16 the guard
    uint32_t status;   // bits 10, 7:0 write-1-to-clear
};
constexpr MeasureRegs kMeasure[2] = {{0xb8021210, 0xb802120c}, {0xb8021224, 0xb8021220}};
constexpr uint32_t kMeasureBit31 = 1u << 31;
constexpr uint32_t kMeasureBit30 = 1u << 30;  // on the main channel also the magnifier
// The set and clear masks together cover bits 23:16 except bit 20, whose value depends on the
// source and is added by the callers.
constexpr uint32_t kMeasureGuardSet = (1u << 23) | (1u << 21) | (1u << 19) | (1u << 18) | (1u << 16);
constexpr uint32_t kMeasureGuardClear = (1u << 22) | (1u << 17);
constexpr uint32_t kMeasureBit20 = 1u << 20;
constexpr uint32_t kMeasureGuardBits = 0xffu << 16;  // bits 23:16
constexpr uint32_t kMeasureStatusClear = 0x4ff;      // bits 10, 7:0

// Other blocks.
constexpr uint32_t kScaleDownMain = 0xb8025200;
constexpr uint32_t kScaleDownGuard = 0x7;           // bits 2:0
constexpr uint32_t kScaleDownFsGuard = 0x3u << 19;  // bits 20:19
constexpr uint32_t kMainCaptureControl = 0xb8027220;
constexpr uint32_t kCaptureBits = 0xa0;             // bits 7 and 5
constexpr uint32_t kPowerOn = 0xb8000114;
constexpr uint32_t kPowerOnBits = 0x3;

constexpr int kLockSleeps = 51;   // 1 ms each
constexpr uint32_t kSmoothSwitchSettleMs = 5;
constexpr uint8_t kSrcType16 = 16;

bool is_vgip_status(uint32_t reg) { return reg == kVgip[0].status || reg == kVgip[1].status; }

// Status bits are write-1-to-clear. A running main display's control word
// and the VGIP flags of bits 25:24 are left as they are.
void clear_pending(uint32_t reg, uint32_t mask)
{
    // Nothing is written in this case, so the poll that follows also accepts an event bit that was
    // set before the call.
    if (reg == kMainControl && (IoReg_Read32(reg) & kMainRunning) != 0)
        return;
    if (is_vgip_status(reg)) {
        if ((mask & kVgipStatusFlags) != 0)
            return;
        // The flags are written as 0 in both steps, because writing back a 1 would clear them. The
        // second write takes the mask bits back to 0.
        IoReg_Write32(reg, (IoReg_Read32(reg) & ~kVgipStatusFlags) | mask);
        IoReg_Write32(reg, IoReg_Read32(reg) & ~(mask | kVgipStatusFlags));
        return;
    }
    IoReg_SetBits(reg, mask);
    IoReg_ClearBits(reg, mask);
}

// Polls until the masked bits are set (or clear): true when they got there.
bool poll(uint32_t reg, uint32_t mask, bool set)
{
    // The limit counts register reads, not time. With several bits in the mask, one set bit
    // satisfies a wait for set, while a wait for clear needs them all at 0: mask 0x3 with value
    // 0x1 counts as set.
    for (uint32_t reads = 0; reads < SCALER_WAIT_READS; ++reads)
        if (((IoReg_Read32(reg) & mask) != 0) == set)
            return true;
    return false;
}

// The line counter is cut with the mask of the active-end field, so the two can be compared
// directly.
uint32_t display_line() { return IoReg_Read32(kDisplayLine) & kDtgActiveEnd.mask(); }

// The result is dropped: after a timeout the caller carries on as if the vsync had come.
void wait_vsync(uint8_t display) { drv_scaler_wait_event(vgip(display).status, kVgipVsyncEvent); }

uint32_t info(uint8_t display, uint32_t field) { return Scaler_DispGetInputInfoByDisp(display, field); }

// Adds delta (modulo 1024) to the display PLL's M code.
void nudge_dpll_m(int delta)
{
    // A delta of -1 becomes 0xffffffff, and the unsigned addition wraps, which amounts to
    // subtracting 1; code 0 therefore turns into 1023.
    const uint32_t value = IoReg_Read32(panel_reg::kDpllCodes);
    IoReg_Write32(panel_reg::kDpllCodes, panel_reg::kDpllM.put(value, panel_reg::kDpllM.get(value) + uint32_t(delta)));
}

// The frame-sync switch through the D-domain double buffer: the PLL code is
// nudged while the generator locks, then restored.
void smooth_frame_sync(uint32_t v, bool lastLine)
{
    // The double buffer must be on and settled before the control word is written.
    IoReg_SetBits(kDtgDdomainDbuf.reg, kDtgDdomainDbuf.mask());
    Vl_Sleep(kSmoothSwitchSettleMs);
    v |= kDtgFrameSync.mask();
    // Waits until the display is past its active lines, so that the mode switch and the PLL change
    // do not fall into the visible picture.
    drv_scaler_wait_dline();
    IoReg_Write32(kDtgControl, v);
    nudge_dpll_m(1);
    int count = 0;
    while ((IoReg_Read32(kDtgControl) & kDtgTimingStatus.mask()) == 0) {
        Vl_Sleep(1);
        // Gives up after 51 sleeps of 1 ms. It breaks out instead of returning, because the PLL
        // code still has to be restored below.
        if (++count == kLockSleeps) {
            printf(lastLine ? "wait timeout........2\n" : "wait timeout........1\n");
            break;
        }
    }
    if (lastLine)
        printf("time count = %d\n", count);
    drv_scaler_wait_dline();
    // Undoes the +1 from above on the locked and the timed-out path alike; leaving it out would
    // shift the M code by one more with every switch.
    nudge_dpll_m(-1);
    if (!lastLine)
        printf("time count = %d\n", count);
}

void frame_sync()
{
    uint32_t v = IoReg_Read32(kDtgControl);
    const uint32_t mainFrameSync = info(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC);
    // The free-run option bit needs the option at 1 and a main input that is not itself marked as
    // frame synchronous.
    const bool freeRunDtg = Scaler_GetFreeRunDtgOption() == 1 && mainFrameSync != 1;
    const bool lastLine = framesync_get_frc_lastline_done() == 1;
    // Both option bits are cleared first and then set from the current state, so stale values from
    // an earlier mode do not survive in v.
    v = (v & ~(kDtgFreeRunOption.mask() | kDtgLastLineLock.mask())) | (freeRunDtg ? kDtgFreeRunOption.mask() : 0) |
        (lastLine ? kDtgLastLineLock.mask() : 0);
    if (Scaler_GetDDomainDBufEnable() == 1 && mainFrameSync == 0) {
        // If the frame-sync bit is already set, nothing is written, and the option bits just
        // computed are dropped too.
        if ((v & kDtgFrameSync.mask()) == 0)
            smooth_frame_sync(v, lastLine);
        return;
    }
    // The direct path switches double buffering off and sets the mode in one write, without the
    // PLL nudge or the wait for lock.
    IoReg_ClearBits(kDtgDdomainDbuf.reg, kDtgDdomainDbuf.mask());
    IoReg_Write32(kDtgControl, v | kDtgFrameSync.mask());
}

void free_run()
{
    // Free run is refused while 3D DMA is on: the timing mode stays as it was, and the caller
    // learns of it through the log alone.
    if ((IoReg_Read32(kTiming3D) & kTiming3DDmaOn) != 0) {
        printf("*** [WARN][3D] CAN'T FREE RUN UNDER 3DDMA MODE!! ***\n");
        return;
    }
    drv_scaler_wait_dline();
    // The mode bits are cleared before the hook runs, so the hook finds the generator already out
    // of frame sync.
    IoReg_ClearBits(kDtgControl, kDtgTimingModeBits);
    framesync_freerun_hook();
}

bool vgip2_path_possible()
{
    return Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0 &&
           scaler_2Dcvt3D_isHwShiftMode() == 0;
}

bool user_2dcvt3d_on() { return Panel_Get120HzSupport() != 0 && scaler_2Dcvt3D_get_userEnableStatus() != 0; }

// The sources whose on-line measure is guarded.
bool measure_guard_source()
{
    const uint8_t type = Scaler_GetInputSrcType();
    const bool possible = vgip2_path_possible();
    // When the second capture path is possible, origin and kind are taken from the sub display,
    // while type remains that of the current input.
    const uint8_t from = possible ? Scaler_DispGetInputSrcFrom(SLR_SUB_DISPLAY) : Scaler_GetInputSrcFrom();
    const uint8_t kind = possible ? Scaler_DispGetInputSrcType(SLR_SUB_DISPLAY) : type;
    // Video output counts if Scaler_VOFrom() is 0 and, where the second path is possible, its
    // state is still 0.
    const bool vo = type == _SRC_VO && Scaler_VOFrom() == 0 && (!possible || scaler_2Dcvt3D_get_vgip2CurState() == 0);
    return from == 1 || kind == kSrcType16 || type == _SRC_AV || vo;
}

void main_display_guard(bool on)
{
    // The event bits are written as 0 in both branches, since writing back a pending 1 would
    // acknowledge an event that a wait may still be looking for.
    if (on)
        IoReg_Mask32(kMainControl, ~(kMainEvents | kMainGuard15 | kMainGuard14),
                     kMainGuard15 | kMainGuard14);
    else
        IoReg_ClearBits(kMainControl, kMainGuard15 | kMainGuard14 | kMainEvents);
}

}  // namespace

// ---------------------------------------------------------------------------
// VGIP channel control

void drv_scaler_vgip_enable(uint8_t display, uint8_t on) { reg_set(vgip(display).control, kVgipEnableBit, on & 1); }

void drv_scaler_set_vgip_source(uint8_t display, uint8_t source, uint8_t bit1)
{
    // The channel is stopped while source and measure mode change, then started. The run bit ends
    // up set even if the channel was stopped before the call.
    const uint32_t control = vgip(display).control;
    IoReg_ClearBits(control, kVgipRun);
    reg_update(control, {kVgipSourceField.low(source), {kVgipMeasureMode, bit1 & 1u}});
    IoReg_SetBits(control, kVgipRun);
}

// The switch comes first and the display second, the reverse of drv_scaler_vgip_enable. Both are
// uint8_t, so the compiler does not notice swapped arguments.
void drv_scaler_set_vgip_capture_enable(uint8_t on, uint8_t display)
{
    // Any nonzero value switches capture on, whereas drv_scaler_vgip_enable looks at bit 0 alone
    // and would take 2 as off.
    reg_set(vgip(display).control, kVgipCaptureBit, on != 0);
}

void drv_scaler_set_vgip_bit24(uint8_t on, uint8_t display)
{
    reg_set(vgip(display).control, kVgipBit24Field, on != 0);
}

void drv_scaler_set_vgip_bit11(uint8_t display, uint8_t value)
{
    reg_set(vgip(display).control, kVgipBit11Field, value & 1u);
}

void drv_scaler_adjust_ihs_delay(uint8_t display, uint16_t delay)
{
    // The delay is cut to the width of its field; the log prints the uncut value.
    reg_set(vgip(display).delay, kVgipIhsDelay, kVgipIhsDelay.cut(delay));
    printf("IHSDelay in drv_scaler_adjust_ihs_delay=%x\n", delay);
}

void drv_scaler_adjust_ivs_delay(uint8_t display, uint16_t delay)
{
    // Unlike the horizontal delay, this one is changed after the active lines have passed.
    drv_scaler_wait_dline();
    reg_set(vgip(display).delay, kVgipIvsDelay, kVgipIvsDelay.cut(delay));
    printf("IVSDelay=%x\n", delay);
}

void drv_scaler_fs_capture_shift(uint8_t display, int8_t shiftx, int8_t shifty)
{
    // The registers are chosen by the input channel feeding the display, not by the display
    // number.
    const VgipRegs& regs = kVgip[info(display, SLR_INPUT_CHANNEL) == SLR_CH1 ? 0 : 1];
    // One step of shiftx moves the start by two pixels: start 100 with shiftx 4 gives 92.
    int16_t hStart = int16_t(info(display, SLR_INPUT_IPH_ACT_STA) - 2 * shiftx);
    const int16_t hPorch = int16_t(info(display, SLR_INPUT_H_LEN) - info(display, SLR_INPUT_IPH_ACT_WID));
    uint8_t ihs = 0;
    if (hPorch < 3) {
        printf("H porch region less than 3, abnormal case\n");
    } else if (hStart >= hPorch - 3) {
        // Part of the start is moved into the sync delay so that the start lies 4 below the porch.
        // With a porch of 200 and a start of 198, ihs becomes 2 and hStart 196; their sum is still
        // 198.
        ihs = uint8_t(hStart - hPorch + 4);
        hStart = int16_t(hStart - ihs);
        printf("H front porch less than 3\n");
    }
    reg_set(regs.hWindow, kVgipHStart, uint16_t(hStart));
    // Zero means no new delay was needed. The present one is read back because the final update
    // writes both delay fields.
    if (ihs == 0)
        ihs = uint8_t(reg_get(regs.delay, kVgipIhsDelay));
    uint8_t ivs = 0;

    const int16_t vActStart = int16_t(info(display, SLR_INPUT_IPV_ACT_STA));
    printf("IPV_ACT_STA=%d, shifty=%d\n", vActStart, shifty);
    if (vActStart < shifty)
        printf("Error  SLR_INPUT_IPV_ACT_STA!!\n");
    int16_t vStart = int16_t(vActStart - shifty);
    const int16_t vTotal = int16_t(info(display, SLR_INPUT_V_LEN));
    const int16_t vLength = int16_t(info(display, SLR_INPUT_IPV_ACT_LEN));
    // The window would end beyond the frame. The horizontal start is already written at this
    // point; the vertical start and both delays keep their values.
    if (vTotal < vLength + vStart) {
        printf("SLR_INPUT_V_LEN=%d, SLR_INPUT_IPV_ACT_LEN=%d\n", vTotal, vLength);
        return;
    }
    const int16_t vPorch = int16_t(vTotal - vLength);
    uint8_t front;
    // The check above limits vStart to vPorch, so the else branch handles equality: with a porch
    // of 45, ivs becomes 6 and vStart 39.
    if (vStart < vPorch) {
        front = uint8_t(vPorch - vStart);
    } else {
        front = 5;
        ivs = uint8_t(vStart - vPorch + 6);
        vStart = int16_t(vPorch > 10 ? vPorch - 6 : 4);
    }
    printf("IVStart:%x, usV_FrontPorch:%x\n", uint16_t(vStart), front);
    // Keeps at least 5 lines of front porch by trading start lines for sync delay. With a porch of
    // 45 and a start of 43, front is 2, so c is 3, vStart 40 and ivs 3, which still add up to 43.
    if (front < 5) {
        const uint8_t c = uint8_t(5 - front);
        vStart = int16_t(vStart - c);
        ivs = uint8_t(ivs + c);
    }
    reg_set(regs.vWindow, kVgipVStart, uint16_t(vStart));
    // If the start needed no correction, ivs is 0 here and a vertical delay left by an earlier
    // shift is removed.
    reg_update(regs.delay, {{kVgipIhsDelay, ihs}, {kVgipIvsDelay, ivs}});
}

// ---------------------------------------------------------------------------
// Waits

int drv_scaler_wait_event(uint32_t reg, uint32_t mask)
{
    // Returns 1 once a masked bit is seen and 0 when the reads run out.
    clear_pending(reg, mask);
    return poll(reg, mask, true) ? 1 : 0;
}

int drv_scaler_wait_pulse(uint32_t reg, uint32_t mask)
{
    clear_pending(reg, mask);
    if (!poll(reg, mask, true))
        return 0;
    // The second poll has its own read budget, so a full pulse wait can take twice as many reads
    // as an event wait.
    return poll(reg, mask, false) ? 1 : 0;
}

void drv_scaler_wait_dline()
{
    const uint32_t end = IoReg_Read32(kDtgVActive) & kDtgActiveEnd.mask();
    for (uint32_t reads = 0; reads < SCALER_WAIT_READS; ++reads) {
        // The line must be strictly beyond the active end: with an end of 1100, the wait finishes
        // at 1101.
        if (end < display_line())
            return;
    }
    printf("\n ERROR not wait the correct line ");
    // Falls back to the display event and then returns normally, so callers go on with their
    // writes even after a timeout.
    drv_scaler_wait_event(kMainControl, kMainDisplayEvent);
}

void drv_scaler_wait_region(uint32_t margin)
{
    const int32_t mid = int32_t((IoReg_Read32(kDtgVActive) & kDtgActiveEnd.mask()) / 2);
    for (uint32_t reads = 0; reads < SCALER_WAIT_READS; ++reads) {
        if (uint32_t(abs(int32_t(display_line()) - mid)) < margin)
            return;
    }
    printf("[ERROR] doesn't wait the correct region\n");
}

void drv_scaler_write_wait_vsync(uint8_t display, uint32_t reg, uint32_t value)
{
    IoReg_Write32(reg, value);
    // The first vsync may follow the write almost at once; the second one ensures that a whole
    // frame has passed with the new value.
    wait_vsync(display);
    wait_vsync(display);
}

void drv_scaler_mask_wait_vsync(uint8_t display, uint32_t reg, uint32_t andMask, uint32_t orValue)
{
    IoReg_Mask32(reg, andMask, orValue);
    wait_vsync(display);
    wait_vsync(display);
}

// ---------------------------------------------------------------------------
// Display timing and guards

int drvif_scaler_get_timing_mode() { return (IoReg_Read32(kDtgControl) & kDtgFrameSync.mask()) != 0 ? 1 : 0; }

void drvif_scaler_set_display_timing_mode(uint8_t framesync)
{
    const bool keep2D = drvif_scaler3d_is2Dcvt3DKeep2D() != 0;
    // From state 3 on, the caller's request is replaced: frame sync for kept 2D or 120 Hz 2D video
    // output, otherwise free run.
    if (scaler_2Dcvt3D_get_vgip2CurState() >= 3)
        framesync = keep2D || drvif_scaler3d_isVo2D120Hz() != 0 ? 1 : 0;
    if (drvif_scaler3d_is3DOutput() != 0 && !keep2D && drvif_scaler3d_isVo2D120Hz() == 0)
        framesync = 0;
    // Leaves early if the mode is already right or the boot flag is set, which avoids a needless
    // switch.
    if (drvif_scaler_get_timing_mode() == framesync || Scaler_GetBootupFlag() != 0)
        return;
    // Applied after the comparison, so a frame-sync request on a free-running display still
    // proceeds, but into free_run.
    if (Scaler_IsForceFreeRun() == 1)
        framesync = 0;
    drv_scaler_wait_dline();
    if (framesync == 1)
        frame_sync();
    else
        free_run();
}

void drvif_scaler_set_timing_guard(uint8_t display, uint8_t on)
{
    if (info(display, SLR_INPUT_CHANNEL) == SLR_CH2)
        return;
    // On this path a request to arm the guard is turned into a request to remove it, so old guard
    // bits are cleared too.
    if (on != 0 && scaler_2Dcvt3D_isTvAvVgip2Active() != 0)
        on = 0;
    if (on != 0) {
        IoReg_SetBits(kScaleDownMain, kScaleDownGuard);
        if (info(display, SLR_INPUT_FRAMESYNC) != 0)
            IoReg_SetBits(kScaleDownMain, kScaleDownFsGuard);
        IoReg_Mask32(kMainControl, ~(kMainEvents | kMainGuard15), kMainGuard15);
        // The generator's guard is armed last, after the blocks it depends on are set up; removal
        // runs in exactly the opposite order.
        IoReg_SetBits(kDtgControl, kDtgTimingGuard.mask());
        return;
    }
    IoReg_ClearBits(kDtgControl, kDtgTimingGuard.mask());
    IoReg_ClearBits(kMainControl, kMainGuard15 | kMainEvents);
    IoReg_ClearBits(kScaleDownMain, kScaleDownFsGuard);
}

void drvif_scaler_set_measure_guard(uint8_t channel, uint8_t on)
{
    if (Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY) == SLR_SUB_DISPLAY)
        return;
    if (on != 0 && scaler_2Dcvt3D_isTvAvVgip2Active() != 0)
        on = 0;
    // Read once, so that the register bits and the main display guard below follow the same
    // answer.
    const bool user = user_2dcvt3d_on();
    if (on != 0) {
        if (!measure_guard_source())
            return;
        if (channel == SLR_CH1) {
            // For an AV source bit 20 is left out of both masks and keeps its present value; other
            // sources set it.
            const uint32_t keep20 = Scaler_GetInputSrcType() == _SRC_AV ? kMeasureBit20 : 0;
            const uint32_t set20 = keep20 != 0 ? 0 : kMeasureBit20;
            IoReg_Mask32(kMeasure[0].control, ~(kMeasureGuardClear | set20),
                         kMeasureBit31 | kMeasureGuardSet | set20);
            main_display_guard(true);
        } else {
            // The second channel uses bit 31 when the user has 2D-to-3D conversion on and bit 30
            // otherwise.
            const uint32_t run = user ? kMeasureBit31 : kMeasureBit30;
            const uint32_t bit20 = Scaler_GetInputSrcFrom() == 2 ? 0 : kMeasureBit20;
            IoReg_Mask32(kMeasure[1].control, ~(kMeasureGuardClear | kMeasureBit20),
                         run | kMeasureGuardSet | bit20);
            IoReg_Mask32(kSubEnable, ~kSubGuard14, kSubGuard15);
            if (user)
                main_display_guard(true);
        }
        IoReg_SetBits(kDtgControl, kDtgTimingGuard.mask());
        return;
    }
    if (channel == SLR_CH1) {
        IoReg_ClearBits(kMeasure[0].control, kMeasureBit31 | kMeasureGuardBits);
        main_display_guard(false);
        // The status is cleared last, once the guard is off, so that events latched while it was
        // armed are dropped.
        IoReg_SetBits(kMeasure[0].status, kMeasureStatusClear);
        return;
    }
    IoReg_ClearBits(kMeasure[1].control, (user ? kMeasureBit31 : 0) | kMeasureBit30 | kMeasureGuardBits);
    IoReg_ClearBits(kSubEnable, kSubGuard15 | kSubGuard14);
    if (user)
        main_display_guard(false);
    IoReg_SetBits(kMeasure[1].status, kMeasureStatusClear);
}

void drvif_scaler_set_measure_guard_vgip2(uint8_t on)
{
    if (on != 0) {
        // Same pattern as the second channel above, but with bit 30 in every case and bit 20
        // chosen by the first capture path's origin. The main display and generator guards are
        // left alone.
        const uint32_t bit20 = scaler_2Dcvt3D_get_vgip1SrcFrom() == 2 ? 0 : kMeasureBit20;
        IoReg_Mask32(kMeasure[1].control, ~(kMeasureGuardClear | kMeasureBit20),
                     kMeasureBit30 | kMeasureGuardSet | bit20);
        IoReg_Mask32(kSubEnable, ~kSubGuard14, kSubGuard15);
        return;
    }
    IoReg_ClearBits(kMeasure[1].control, kMeasureBit30 | kMeasureGuardBits);
    IoReg_ClearBits(kSubEnable, kSubGuard15 | kSubGuard14);
    IoReg_SetBits(kMeasure[1].status, kMeasureStatusClear);
}

void drvif_scaler_set_display_valid(uint8_t on) { reg_set(kMainControl, kMainDisplayValid, on != 0 ? 1u : 0u); }

void drvif_scaler_ddomain_DTG_line_compare_irq(uint8_t enable, uint8_t flag, uint32_t line)
{
    printf("[%s]%d,%d,%d\n", __func__, enable, flag, int(line));
    // One enable argument drives bits 31 and 29 together, in the same update as the flag and line.
    reg_update(kLineCompare, {{kLineCompareEnable31, enable & 1u},
                              {kLineCompareEnable29, enable & 1u},
                              {kLineCompareFlag, flag & 1u},
                              kLineCompareLine.low(line)});
}

void drvif_scaler_clear_dtg_bit24() { IoReg_ClearBits(kDtgControl, kDtgBit24.mask()); }

void drvif_scaler_clear_capture_bits() { IoReg_ClearBits(kMainCaptureControl, kCaptureBits); }

void drv_scaler_magnifier_on()
{
    IoReg_SetBits(kMeasure[0].control, kMeasureBit30);
    IoReg_SetBits(kSubEnable, kSubGuard15);
}

void drv_scaler_magnifier_off()
{
    // Bit 15 of the sub enable register is shared with the second channel's measure guard, so
    // switching the magnifier off also drops that guard bit.
    IoReg_ClearBits(kMeasure[0].control, kMeasureBit30);
    IoReg_ClearBits(kSubEnable, kSubGuard15);
}

void drv_scaler_power_on_bits() { IoReg_SetBits(kPowerOn, kPowerOnBits); }

void drvif_scaler_update_mode_para()
{
    const uint8_t display = uint8_t(Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY));
    printf("Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)=%x in update mode para\n", display);
    // The display number is read once and passed to each step: clock divider first, then the sync
    // clock, then the vertical position.
    drvif_clock_select_adc_clk_div(display);
    SyncProc_SetClock(display, 0);
    SyncProc_SetVPosition(display);
}

void drvif_scaler_update_2Dcvt3D_depth()
{
    const bool on = drvif_scaler3d_is2Dcvt3DOn() != 0;
    // A 120 Hz panel is required. Beyond that, conversion must be on, or the source must be video
    // output, which then takes the pixel-shift branch.
    if (Panel_Get120HzSupport() == 0 || (Scaler_GetInputSrcType() != _SRC_VO && !on))
        return;
    if (on) {
        // The new shift has to be stored before the send call that follows it.
        Scaler_Set3DInfo(SLR_3D_SHIFT, uint32_t(scaler_2Dcvt3D_depth_to_shift(int8_t(Scaler_Get2DCvt3D_Depth()))));
        Scaler_SendDisp3DInfo();
    } else {
        scaler_2Dcvt3D_set_pixelShiftStep(Scaler_Get2DCvt3D_Strength());
        scaler_2Dcvt3D_set_depth(Scaler_GetCurDispInfo(), int8_t(Scaler_Get2DCvt3D_Depth()));
    }
    if (scaler_2Dcvt3D_get_osdShiftEnable() != 0)
        scaler_2Dcvt3D_set_osdShiftValue(Scaler_Get3DOsdShiftValue());
}
