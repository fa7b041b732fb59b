// Frame-sync lock: the DPLL from one off-line measure of the input's active
// time, then a DCLK-offset search until the frame-sync status is clean, the
// IVS-to-DVS delay, spread spectrum and the last-line fine tune.
#include <cinttypes>
#include <cstdio>

#include "inputs/adc.h"
#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_clock.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/framesync_regs.h"
#include "scaler/timing/syncproc.h"

using namespace framesync;

namespace {

// Active time is counted in ticks of this clock. The VO path converts its pixel count to the same
// unit, so the arithmetic after it is shared.
constexpr uint32_t kCrystalHz = 27000000;
constexpr uint32_t kDomainControl = 0xb802404c;  // bit 8
constexpr int kMeasurePollsFast = 50;
constexpr int kPopupPolls = 3;
constexpr int kSearchTries = 24;
constexpr int kRefineTests = 2;
// Used when the search has just reversed direction, so that it closes in instead of swinging
// between the same two offsets.
constexpr uint16_t kHalfStep = FRAMESYNC_OFFSET_STEP / 2;
constexpr uint32_t kStatusDi = 1, kStatus10Bit = 4;
constexpr uint8_t kSrcType6 = 6, kSrcType7 = 7;

// Restarts from 0 with each off-line measure that FrameSyncFastDo begins, so it covers the latest
// run and not the whole uptime.
uint32_t g_measure_errors;
uint8_t g_capture_stop;

const char kMeasureTimeout[] =
    "Fast frame sync OffLineMeasure ERROR : off-line measure status polling time-out!!\n";

// The DIV ranges of the fast set-up take the clock in 64 bits: one beyond
// 32 bits holds in none of them.
uint8_t fast_divider(uint64_t f)
{
    return f > UINT32_MAX ? 1 : drvif_clock_output_divider(uint32_t(f));
}

// Offset one search step away, kept inside the 12-bit field.
uint16_t step_offset(uint16_t offset, int delta)
{
    // Worked out as a signed number, so a step down from near 0 stops at 0 instead of wrapping to
    // a large offset.
    const int next = int(offset) + delta;
    return uint16_t(next < 0 ? 0 : next > 0xfff ? 0xfff : next);
}

// The capture-memory handshake before the clock changes.
void capture_memory_handshake(uint8_t display)
{
    const ChannelRegs& ch = channel();
    // Reduced to one bit because it is merged into bit 0 of the format field and compared again in
    // the read-back below.
    const uint32_t tenBit = Scaler_DispGetStatus(display, kStatus10Bit) & 1;
    IoReg_Mask32(ch.memControl, ~field_mask(2, 1), bit_mask(2));
    IoReg_Mask32(ch.memFormat, ~field_mask(1, 0), bit_mask(1) | tenBit);
    IoReg_SetBits(kMemApply, bit_mask(0));
    // The number of reads is bounded: if the format does not read back as written, the lock
    // sequence goes on regardless.
    for (uint32_t i = 0; i < kMemAckReads; ++i)
        if ((IoReg_Read32(ch.memFormat) & field_mask(1, 0)) == (bit_mask(1) | tenBit))
            break;
}

// The display clock for the current 3D state: the offset the search starts
// from, or FRAMESYNC_FAST_FAIL.
uint16_t set_lock_clock()
{
    // There are three ways to a clock. Two panel and source combinations compute it directly for
    // half the panel's V total and read the offset back; the rest goes through the measure in
    // FrameSyncFastDo.
    const uint8_t type = Scaler_GetInputSrcType();
    const bool noStructure = GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0;
    const bool pr = Panel_Get3DPRPanel() != 0;
    const uint32_t vFreq = info(SLR_INPUT_V_FREQ);
    if (noStructure && pr && type == _SRC_VO && scaler_2Dcvt3D_get_vgip2CurState() == 0) {
        // Adds 10 before dividing, unlike the HDMI case below: a frequency value of 599 gives 60
        // here and 59 there.
        drvif_clock_set_dclk2(Panel_GetHTotal(), uint16_t(Panel_GetVTotal() / 2), uint16_t((vFreq + 10) / 10));
        return dpll::offset();
    }
    if (GET_IS3DFMT(Scaler3DMode) == 0 && noStructure && pr && type == _SRC_HDMI && Scaler_Get3DMode() == 1) {
        drvif_clock_set_dclk2(Panel_GetHTotal(), uint16_t(Panel_GetVTotal() / 2), uint16_t(vFreq / 10));
        return dpll::offset();
    }
    const uint16_t offset = FrameSyncFastDo();
    // The failure value is handed back without being written to the clock; FrameSync_do tests for
    // it.
    if (offset != FRAMESYNC_FAST_FAIL)
        drvif_clock_set_dclk_offset(offset);
    return offset;
}

// The iteration search from an offset that did not lock: true with the
// locking offset in `offset`.
bool iteration_search(uint16_t& offset)
{
    // Status bit 1 moves the offset down and otherwise it moves up, by a full step, or by half a
    // step if the previous test pointed the other way. Results 1, 1, 2, 0 move it two full steps
    // up and half a step down, and it locks there with a search count of 3.
    uint16_t cur = offset;
    uint8_t previous = 0;
    int tries = kSearchTries;
    while (tries > 0) {
        const uint8_t r = FrameSyncTestSync(cur);
        if (r == 0) {
            printf("FrameSync test4 : Iteration search success! => search times = %x !!\n", kSearchTries - tries);
            offset = cur;
            return true;
        }
        // Bit 1 is tested first, so a result with both bits set also moves the offset down.
        if ((r & 2) != 0)
            cur = step_offset(cur, -int((previous & 1) != 0 ? kHalfStep : FRAMESYNC_OFFSET_STEP));
        else
            cur = step_offset(cur, (previous & 2) != 0 ? kHalfStep : FRAMESYNC_OFFSET_STEP);
        previous = r;
        --tries;
    }
    printf("FrameSync test4 : Iteration search fail! => Frame sync fail !! \n");
    offset = cur;
    return false;
}

// Moves a locking offset down while it keeps locking, at most two steps.
uint16_t refine(uint16_t cur)
{
    // Relies on the incoming offset having locked. Each probe that also locks becomes the new
    // result, and the first that fails ends the search.
    printf("FrameSync test6 : Search most satisfied DCLK setting for frame-sync \n");
    uint16_t offset = cur;
    for (int i = 0; i < kRefineTests; ++i) {
        const uint16_t next = step_offset(offset, -int(FRAMESYNC_OFFSET_STEP));
        // A failed probe leaves its own offset in the hardware. The returned one is written again
        // by the spread-spectrum test that FrameSync_do runs next, so that call has to follow.
        if (FrameSyncTestSync(next) != 0) {
            offset = cur;
            printf("restore the original DClk offset setting\n");
            break;
        }
        cur = offset = next;
    }
    return offset;
}

}  // namespace

namespace framesync {

int wait_input_vs(uint32_t vgipStatus, int times)
{
    // A missed event clears the result but does not cut the remaining waits short. The result is 1
    // when no wait missed, which includes zero waits.
    int seen = 1;
    for (int i = 0; i < times; ++i)
        if (drv_scaler_wait_event(vgipStatus, kInputVs) == 0)
            seen = 0;
    return seen;
}

}  // namespace framesync

uint8_t framesync_fastdo_poll_measure()
{
    // Returns 1 for a finished measure without error, and 0 both while busy and after an error. An
    // error is counted and the measure reset, so the caller can simply go on polling.
    if ((IoReg_Read32(offline::kControl) & offline::kBusy) != 0)
        return 0;
    if ((IoReg_Read32(offline::kStatus) & offline::kError) == 0)
        return 1;
    ++g_measure_errors;
    printf("ERROR measure times %d\n", int(g_measure_errors));
    drvif_scaler_reset_measure();
    return 0;
}

uint32_t framesync_get_measure_error_count() { return g_measure_errors; }

// Picks the display clock so that the panel's active area takes as long to scan as the input's
// active area. The active time gives the frequency, then DIV, N and M approximate it, and the DDS
// offset takes up what the integer dividers leave over. Returns the offset it has programmed, or
// FRAMESYNC_FAST_FAIL.
uint16_t FrameSyncFastDo()
{
    IoReg_ClearBits(kDomainControl, bit_mask(8));
    reg_set(reg_field(offline::kSetup, 7, 6), 1);
    IoReg_SetBits(dpll::kDpllControl, dpll::kDpllBits21_20.mask());
    IoReg_SetBits(dpll::kDpllOffset, dpll::kDpllLoad0.mask());

    const uint8_t display = current_display();
    const bool vo = Scaler_GetInputSrcType() == _SRC_VO;
    const int64_t hLen = info(SLR_INPUT_H_LEN), vAct = info(SLR_INPUT_IPV_ACT_LEN), hWid = info(SLR_INPUT_IPH_ACT_WID);
    const bool cut4 = drv_scaler_is_di_cut4(display) == 1;
    uint64_t aclk = 0;
    if (vo) {
        // This clock is the divisor of the conversion below, so 0 has to be turned away first.
        const uint32_t pixelClock = Scaler_GetVoInfo().pixel_clk;
        if (pixelClock == 0) {
            // No VO pixel clock to time the active window with.
            printf("Fast frame sync ERROR : VO pixel clock is 0\n");
            IoReg_ClearBits(offline::kSetup, bit_mask(6));
            return FRAMESYNC_FAST_FAIL;
        }
        // The active window runs from the first active pixel to the last: whole lines up to the
        // last one, plus that line's active width. With 2200 per line, 1080 lines and 1920 active
        // this is 2200 * 1079 + 1920 = 2375720 pixels, or 431949 ticks at a pixel clock of 148.5
        // MHz.
        const int64_t pixels = hLen * (vAct - (cut4 ? 3 : 1)) + hWid;
        aclk = pixels > 0 ? uint64_t(double(pixels) * kCrystalHz / pixelClock) : 0;
    } else {
        drvif_scaler_reset_measure();
        g_measure_errors = 0;
        bool done = false;
        for (int i = 0; i < kMeasurePollsFast && !done; ++i) {
            // Sleeps before the first poll too, giving the measure just started time to run.
            Vl_Sleep(20);
            done = framesync_fastdo_poll_measure() == 1;
        }
        if (!done) {
            printf("%s", kMeasureTimeout);
            IoReg_ClearBits(offline::kSetup, bit_mask(6));
            return FRAMESYNC_FAST_FAIL;
        }
        // The bit is set as a request and reads 0 once it has been served. The active time is read
        // after that, so the count is not taken before it has been handed over.
        IoReg_SetBits(offline::kControl, offline::kPopup);
        bool popped = false;
        for (int i = 0; i < kPopupPolls && !popped; ++i) {
            Vl_Sleep(10);
            popped = (IoReg_Read32(offline::kControl) & offline::kPopup) == 0;
        }
        if (!popped) {
            printf("measure aclkcount popup ERROR1\n");
            return FRAMESYNC_FAST_FAIL;
        }
        aclk = field_bits(23, 0).get(IoReg_Read32(offline::kActiveTime));
    }

    const int32_t dispLen = int32_t(Panel_GetHeight()) - Panel_GetVStartOffset();
    const int32_t dispWid = int32_t(Panel_GetDispWidth()) - Panel_GetHStartOffset();
    printf("aclkcnt =%" PRIx64 "  _DISP_LEN = %x !!\n", aclk, unsigned(dispLen));
    // A zero count would be a divisor below, and a display length of 0 or less leaves no lines to
    // fit.
    if (aclk == 0 || dispLen <= 0) {
        printf("aclkcnt =%" PRIx64 "  _DISP_LEN = %x !!\n", aclk, unsigned(dispLen));
        printf("%s", kMeasureTimeout);
        return FRAMESYNC_FAST_FAIL;
    }

    IoReg_ClearBits(offline::kControl, field_mask(10, 9));
    // The VO path has already allowed for the cut in its line count, so scaling it here would
    // apply the cut twice. For 858 per line, 240 lines and 720 active, a count of 411702 becomes
    // 409986.
    if (!vo && cut4) {
        // Only the lines the 4-line cut keeps.
        const int64_t num = hLen * (2 * vAct - 3) + hWid, den = hLen * (2 * vAct - 1) + hWid;
        if (num > 0 && den > 0)
            aclk = aclk * uint64_t(num) / uint64_t(den);
    }
    printf("info->IPV_ACT_LEN=%x  info->IPH_ACT_WID = %x !!\n", unsigned(vAct), unsigned(hWid));
    printf("disp_h_total=%d, disp_len=%d, disp_wid=%d\n", Panel_GetHTotal(), int(dispLen), int(dispWid));
    // Checked again because the scaling can round a very small count down to 0, and the divisions
    // below need a nonzero one.
    if (aclk == 0) {
        printf("%s", kMeasureTimeout);
        return FRAMESYNC_FAST_FAIL;
    }

    // Counts the panel's window the same way as the input's: full lines up to the last, then its
    // width.
    const int64_t pixels = int64_t(Panel_GetHTotal()) * (dispLen - 1) + dispWid;
    // A negative count would turn into a huge unsigned one. As 0 it leads to a failure return
    // further down.
    const uint64_t p = pixels > 0 ? uint64_t(pixels) : 0;
    const uint64_t f = p * kCrystalHz / aclk;
    const uint64_t maxHz = uint64_t(Panel_GetMaxDclkMHz()) * 1000000u;
    printf("ulFreq (dclk) = %u Hz, max dclk = %u Hz\n", uint32_t(f), uint32_t(maxHz));
    // Exceeding the panel maximum is just reported here; the check that refuses a clock is the
    // wider one below.
    if (f > maxHz)
        printf("!!!!! DClk > Panel Max DClk !!!!!\n");
    // Without 3D support the clock must lie between half and one and a half times the panel
    // maximum: for 150 MHz, from 75 to 225 MHz. Panels with 3D support skip this check.
    if (Panel_Get3DSupport() == 0 &&
        (f > uint64_t(Panel_GetMaxDclkMHz()) * 1500000u || f < uint64_t(Panel_GetMaxDclkMHz()) * 500000u))
        return FRAMESYNC_FAST_FAIL;

    const uint8_t div = fast_divider(f);
    printf("DIV = %x\n", div);
    // Holds M for N = 1, times 1000, so the search below keeps three decimal digits in integer
    // arithmetic. With DIV 1 and the 431949 ticks from above, a panel window of 2375720 pixels
    // gives 11733.
    const uint64_t base = uint64_t(div) * p * 32000 / (15 * aclk);
    printf("offset = %" PRIx64 "\n", base);

    uint16_t n = 3, m = 0;
    bool found = false;
    // The smallest N that puts M within 3 to 255 wins.
    for (n = 3; n <= 15; ++n) {
        // t is twice M, and its lowest bit is used to round to nearest. For 11733 and N = 3, t is
        // 70 and M is 35; a t of 71 would give 36.
        const uint64_t t = base * n * 2 / 1000;
        const uint64_t mm = (t >> 1) + (t & 1);
        if (mm >= 3 && mm <= 255) {
            m = uint16_t(mm);
            found = true;
            break;
        }
    }
    if (!found) {
        n = 15;
        const uint16_t t = uint16_t(base * n * 2 / 1000);
        m = uint16_t((t >> 1) + (t & 1));
    }
    // M divides in the offset formula below, so 0 must not get that far.
    if (m == 0) {
        // No feedback divider for this clock: nothing to program.
        printf("Fast frame sync ERROR : no DPLL M for n=%d\n", n);
        IoReg_ClearBits(offline::kSetup, bit_mask(6));
        return FRAMESYNC_FAST_FAIL;
    }

    const uint8_t code = drvif_clock_freq_to_code(m, n);
    printf("div=%d,n=%d,m=%d,aclkcnt=%d\n", div, n, m, int(aclk));
    drvif_clock_set_dpll(m, n, div, code);
    printf("Set Pll Reg = %x\n", IoReg_Read32(dpll::kDpllControl));
    // Pulses bit 0 of the DPLL control when the option asks for it. This comes after the dividers
    // are written, so the pulse acts on the new values.
    if ((IoReg_ReadByte0(dpll::kOptions) & bit_mask(5)) != 0) {
        IoReg_SetBits(dpll::kDpllControl, dpll::kDpllBit0.mask());
        Vl_Sleep(5);
        IoReg_ClearBits(dpll::kDpllControl, dpll::kDpllBit0.mask());
    }

    // Compares the wanted clock with what DIV, N and M give, in 16-bit fractions, and subtracts it
    // from 0x8000. In the example, 3 * 2375720 * 65536 / (431949 * 35) is 30895, so the offset
    // becomes 32768 - 30895 = 1873.
    const uint64_t x = uint64_t(div) * n * p * 65536 / (aclk * m);
    const uint16_t offset = uint16_t(0x8000 - x);
    printf("DClock offset1 = %x\n", offset);
    drvif_clock_set_dclk_offset(offset);
    printf("offset = %x in FastDo\n", offset);
    IoReg_ClearBits(offline::kSetup, bit_mask(6));
    return offset;
}

// Programs the offset, resets the status flags, lets two input V syncs pass and reads the flags
// again; 0 means locked. The reset must come after the clock change and before the wait, or flags
// raised by the previous offset would be counted against this one. The offset stays programmed
// whatever the result.
uint8_t FrameSyncTestSync(uint16_t offset)
{
    const ChannelRegs& ch1 = kChannel[0];
    drvif_clock_set_dclk_offset(offset);
    IoReg_SetBits(ch1.syncStatus, kSyncStatusBits);
    wait_input_vs(ch1.vgipStatus, 2);
    return uint8_t(IoReg_Read32(ch1.syncStatus) & field_mask(1, 0));
}

uint8_t FrameSyncSpreadSpectrumFinetune(uint16_t offset)
{
    // Spread goes on before the test, because an offset that locked with a steady clock may not
    // hold with a modulated one.
    drvif_scaler_set_dclk_spread(Scaler_GetDpllSscLevel(0));
    return FrameSyncTestSync(offset) != 0 ? 2 : 0;
}

void framesync_set_measure_source()
{
    struct Source {
        uint32_t source, mode;
    };
    Source s;
    switch (Scaler_GetInputSrcType()) {
    case _SRC_TV:
    case _SRC_AV:
    case _SRC_SV:
    case kSrcType6:
    case kSrcType7: s = {9, 0}; break;
    case _SRC_HDMI: s = {8, 1}; break;
    // The sync type of the VGA input picks the source: 4 when it is 0, otherwise 5.
    case _SRC_VGA: s = {VGA_GetSyncType() == 0 ? 4u : 5u, 0}; break;
    case _SRC_YPBPR: s = {5, 0}; break;
    // Other inputs keep the source that is already selected.
    default: return;
    }
    // Replaces bits 19:16 and bit 13 and leaves the rest of the control register alone. HDMI gives
    // 8 << 16 | 1 << 13 = 0x82000.
    IoReg_Mask32(offline::kControl, ~(field_mask(19, 16) | bit_mask(13)), s.source << 16 | s.mode << 13);
}

// Returns 0 when locked, 1 when the iteration search finds no offset, and 2 when the clock set-up,
// the delay measure, the spread-spectrum test or the last-line tune fails. A failure returns at
// once and does not undo the steps before it.
uint8_t FrameSync_do()
{
    const uint8_t display = current_display();
    drvif_scaler_set_timing_guard(display, 0);
    capture_memory_handshake(display);
    // VO needs no measure source, as its active time is calculated from the pixel clock.
    if (Scaler_GetInputSrcType() != _SRC_VO)
        framesync_set_measure_source();
    // Spread stays off while offsets are tried, so the tests see a steady clock; the
    // spread-spectrum step turns it back on.
    drvif_scaler_set_dclk_spread(0);
    if (Scaler_GetLastLineFinetuneEnable() == 1) {
        IoReg_SetBits(dpll::kDpllOffset, dpll::kDpllLastLineTune.mask());
        IoReg_ClearBits(dtg::kDtgControl, dtg::kDtgLastLineLock.mask());
    }
    if (modestate_decide_doubleDVS() == 0)
        IoReg_SetBits(dtg::kDclkSelectA.reg, dtg::kDclkSelectA.mask());

    uint16_t offset = set_lock_clock();
    if (offset == FRAMESYNC_FAST_FAIL)
        return 2;
    // Has to run before framesync_apply_ivs2dvs_delay, which starts from the V start this may
    // correct.
    framesync_update_ivs_position();

    const uint8_t delay = drv_adjust_measureivs2dvsdelay();
    Scaler_SetIVS2DVSDelay(delay);
    // A delay of 0 counts as a failed measure, so nothing below is applied with it.
    if (Scaler_GetIVS2DVSDelay() == 0) {
        printf("Measure_IVS2DVSDelay FAIL in FrameSync_do\n");
        return 2;
    }
    Scaler_SetAppliedIVS2DVSDelay(delay);
    framesync_apply_ivs2dvs_delay(delay);

    printf("ret offset =%x fast do\n", offset);
    const uint8_t r = FrameSyncTestSync(offset);
    printf(r == 0 ? "ret=%x after test0 : Frame sync OK after FrameSyncFastDo!!\n"
                  : "ret=%x after test0 : Frame sync not OK after FrameSyncFastDo!!\n",
           r);
    if (r != 0) {
        drvif_clock_set_dclk_offset(offset);
        printf("FrameSync test4 : Fast Frame sync => do iteration search  !\n");
        if (!iteration_search(offset))
            return 1;
        // Reached only after a search; an offset that locks at the first test is kept as it is.
        offset = refine(offset);
    }

    printf("FrameSync test7 : FrameSync SpreadSpectrum Finetune \n");
    if (FrameSyncSpreadSpectrumFinetune(offset) == 2)
        return 2;
    printf("FrameSync test8 : FrameSync LastLine Finetune \n");
    if (Scaler_GetLastLineFinetuneEnable() != 0 && framesync_do_lastline_finetune() == 0)
        return 2;

    dpll::load();
    const ChannelRegs& ch = channel();
    IoReg_Mask32(ch.vgipStatus, ~(field_mask(14, 12) | field_mask(25, 24)), field_mask(14, 12));
    // Resets the flags once more, so framesync_check_status does not report errors raised while
    // the clock was still being moved.
    IoReg_SetBits(ch.syncStatus, kSyncStatusBits);
    return 0;
}

void framesync_update_ivs_position()
{
    if (info(SLR_INPUT_FRAMESYNC) == 0)
        return;
    uint16_t porch = uint16_t(info(SLR_INPUT_V_LEN) - info(SLR_INPUT_IPV_ACT_LEN));
    if (Scaler_DispGetStatus(current_display(), kStatusDi) != 0)
        porch = uint16_t(porch * 2);
    uint16_t vstart = uint16_t(info(SLR_INPUT_IPV_ACT_STA));
    // With fewer than 5 lines of porch the margin below cannot be reached, so the position stays
    // as it is.
    if (porch < 5) {
        printf("framesync_update_ivs_position, porch <= 5\n");
        return;
    }
    // At least 5 lines already lie between the V start and the end of the porch, so nothing needs
    // to move.
    if (int(porch) - int(vstart) >= 5)
        return;
    // t is the number of lines missing from the margin. A porch of 45 and a V start of 42 leave 3,
    // so t is 2 and the V start becomes 40. With a porch of exactly 5, t equals the V start and
    // the move is skipped, which keeps it from reaching 0.
    const int t = int(vstart) - int(porch) + 5;
    if (t < vstart)
        vstart = uint16_t(vstart - t);
    printf("framesync_update_ivs_position, change Vstart to :%x\n", vstart);
    reg_set(reg_field(channel().vgipVActive, 27, 16), vstart);
    // The stored input information is changed along with the register, because later position code
    // reads it from there.
    Scaler_DispSetInputInfo(SLR_INPUT_IPV_ACT_STA, vstart);
}

void framesync_apply_ivs2dvs_delay(uint8_t delay)
{
    if (Scaler_IsPositionAdjustable() == 0)
        return;
    const uint8_t display = current_display();
    const bool di = Scaler_DispGetStatus(display, kStatusDi) != 0;
    const uint32_t range = Scaler_GetInputSrcType() == _SRC_VGA ? 50u : Scaler_GetVPositionRange();
    // The smaller of the range and the delay, so the margins do not go beyond the measured delay.
    uint32_t u = range < delay ? range : delay;
    if (di)
        u /= 2;
    // The two margins lie evenly around 128: a delay of 20 within a range of 50 gives 108 and 148,
    // or 118 and 138 with the DI status set.
    Scaler_SetCaptureMargin(3, uint8_t(128 - u));
    Scaler_SetCaptureMargin(2, uint8_t(128 + u));

    const int32_t start = int32_t(info(SLR_INPUT_IPV_ACT_STA));
    uint32_t extra = 0;
    int32_t vstart;
    if (info(SLR_INPUT_FRAMESYNC) == 1) {
        const int32_t e = di ? delay / 2 : delay;
        if (start - e < 5) {
            extra = uint32_t(e - start + 5);
            // The delay was halved for DI, so the remainder is doubled to return to the unit of
            // the full delay.
            if (di)
                extra *= 2;
            vstart = 5;
        } else {
            vstart = start - e;
        }
    } else {
        vstart = start - delay - 5;
        if (vstart < 0)
            vstart = 0;  // the capture cannot start before the first line
    }
    reg_set(reg_field(channel().vgipVActive, 27, 16), uint32_t(vstart));
    // With nothing left over, the IV2DV delay is 1 and not 0.
    dtg::set_iv2dv(extra != 0 ? extra : 1);
    SyncProc_SetVPosition(display);
}

uint8_t framesync_check_status()
{
    // The channel number affects just the message; the status register comes from channel().
    // Returns 1 when no status flag is set and 0 otherwise, and leaves the flags as they are, so a
    // repeated call can still see the same error.
    const bool ch2 = info(SLR_INPUT_CHANNEL) != 0;
    if ((IoReg_Read32(channel().syncStatus) & kSyncStatusBits) != 0) {
        printf(ch2 ? "ch2 Frame Sync check error\n" : "ch1 Frame Sync check error\n");
        return 0;
    }
    return 1;
}

void framesync_freerun_hook() {}

void framesync_set_capture_stop_flag(uint8_t flag) { g_capture_stop = flag; }
