// Last-line fine tune under frame sync: the DCLK offset is nudged until the
// display's last line (what fits before the input V sync restarts the frame)
// is below 100 pixels, then the DV total, the last line and the last-line
// lock are programmed.
#include <cstdio>

#include "platform/panel/panel_parameter.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_api.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_drv_state.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/timing/framesync.h"
#include "scaler/timing/framesync_regs.h"

using namespace framesync;

namespace {

// Compared with the average of two last-line readings: an average of 99 ends the search, 100 still
// needs a pass.
constexpr uint16_t kLastLineTarget = 100;
constexpr int kOffsetSteps = 100;
// The search stops before writing an offset below this. Stepping down from 20 gives 19, which is
// dropped, so the register keeps 20.
constexpr uint16_t kOffsetFloor = 20;
constexpr uint32_t kIv2DvMax = 0x3ff;

// t1 and l1 come from the first measure register, t2 and l2 from the second. The DV total is
// programmed from t1 alone, while both last lines count through avg.
struct DvResult {
    uint16_t t1, l1, t2, l2, avg;
};

// Waits for the running measure and reads both results; false on sync loss
// (more than five missed input V syncs, or a DV total of 0).
bool measure(uint32_t vgip, DvResult& r)
{
    // Misses add up over the whole wait and need not be consecutive; a V sync that does arrive
    // does not reset the count.
    int misses = 0;
    // The start bit doubles as the busy flag, and the loop ends once it reads 0. Running out of
    // polls is not a failure in itself: the registers are read anyway and the DV total decides.
    for (int polls = 0; (IoReg_Read32(dtg::kDtgDvMeasure) & dtg::kDtgMeasureStart.mask()) != 0 && polls < kMeasurePolls;
         ++polls) {
        if (drv_scaler_wait_event(vgip, kInputVs) == 0 && ++misses > kMeasureMissLimit)
            return false;
    }
    // One read per register, so the total and the last line taken from it belong to the same
    // measure.
    const uint32_t v1 = IoReg_Read32(dtg::kDtgDvMeasure), v2 = IoReg_Read32(dtg::kDtgDvMeasure2);
    r.t1 = uint16_t(dtg::kDtgDvMeasureTotal.get(v1));
    r.l1 = uint16_t(dtg::kDtgDvMeasureLastLine.get(v1));
    r.t2 = uint16_t(dtg::kDtgDvMeasureTotal.get(v2));
    r.l2 = uint16_t(dtg::kDtgDvMeasureLastLine.get(v2));
    // Rounds down: last lines of 101 and 98 sum to 199 and give 99, which is already below the
    // target.
    r.avg = uint16_t(uint16_t(r.l1 + r.l2) >> 1);
    return r.t1 != 0;
}

// Shared failure exit: drops the last-line lock and the free-run option, stops the measure and
// returns 0, which FrameSync_do turns into its result 2.
uint8_t sync_lost()
{
    printf("Sync Lose at framesync_synclastlinefinetune\n");
    IoReg_ClearBits(dtg::kDtgControl, dtg::kDtgLastLineLock.mask() | dtg::kDtgFreeRunOption.mask());
    framesync_dvtotal_measure_enable(0);
    return 0;
}

void print_first(const DvResult& r)
{
    printf("Measure first time DV total = %x, last line = %x\n", r.t1, r.l1);
}
void print_second_split(const DvResult& r)
{
    printf("Measure second time DV total = %x\n", r.t2);
    printf("Measure second time last line = %x\n", r.l2);
}
void print_average(const DvResult& r) { printf("Measure average last line = %x\n", r.avg); }

// The two variants share everything but the offset direction, the DV-total
// write before the search, the finishing offset and the strobe order.
uint8_t lastline_tune(bool type2)
{
    const uint8_t delay = Scaler_GetIVS2DVSDelay();
    // With the fine tune inactive this reports success and leaves the registers as they are.
    if (Scaler_IsLastLineFinetuneActive() == 0)
        return 1;
    const uint32_t vgip = vgip_of_display(current_display());
    const uint32_t hTotal = Panel_GetHTotal();

    // Stopping first makes the following enable a fresh start, so the results belong to the
    // current clock.
    framesync_dvtotal_measure_enable(0);
    framesync_dvtotal_measure_enable(1);
    DvResult r;
    if (!measure(vgip, r))
        return sync_lost();
    print_first(r);
    print_second_split(r);
    print_average(r);
    // measure() has refused a total of 0, so the subtraction cannot wrap. A measured 1125 is
    // written as 1124.
    if (!type2)
        dtg::set_dv_total(r.t1 - 1u);

    if (r.avg >= kLastLineTarget) {
        // The direction is chosen once, from the first average, and kept for the whole search.
        // With an H total of 2200, the first variant goes up from an average of 900 and down from
        // 1500; type 2 goes down in both cases.
        const bool up = !type2 && r.avg <= hTotal / 2;
        printf(type2 ? "Need to adjust offset \n" : up ? "Need to adjust offset, inc\n" : "Need to adjust offset, dec\n");
        for (int left = kOffsetSteps; left > 0; --left) {
            const uint16_t offset = dpll::offset();
            printf("Dclk offset data= %x\n", offset);
            uint16_t next;
            if (up) {
                next = dpll::offset_up(offset, 1);
            } else if (offset == 0) {
                if (!type2)
                    printf("Dclk offset too small@dec\n");
                next = 0;
            } else {
                next = uint16_t(offset - 1);
            }
            // Applies in both directions, and also ends the search when the offset is already 0.
            // Leaving here is not an error: the last measure is still used below.
            if (next < kOffsetFloor)
                break;
            printf("Dclk offset after adjust = %x\n", next);
            reg_set(dpll::kDpllDdsOffset, next);
            dpll::load();
            // The mode bit is still set from the enable above, so the start bit alone begins
            // another measure with the new clock.
            IoReg_SetBits(dtg::kDtgDvMeasure, dtg::kDtgMeasureStart.mask());
            if (!measure(vgip, r))
                return sync_lost();
            print_first(r);
            if (type2)
                print_second_split(r);
            else
                printf("Measure second time DV total = %x, last line = %x\n", r.t2, r.l2);
            print_average(r);
            if (r.avg < kLastLineTarget) {
                printf("adjust offset,  final timeout : %x\n", left - 1);
                break;
            }
        }
    }

    // r holds the latest measure, whether the search reached the target, hit the floor, used up
    // its steps or was not needed.
    dtg::set_dv_total(r.t1 - 1u);
    uint16_t offset = dpll::offset();
    printf("Dclk offset data= %x\n", offset);
    // The finishing amount is added to the offset read back from the register, on top of whatever
    // the search settled on.
    offset = dpll::offset_up(offset, type2 ? Scaler_GetSyncLastLineDclkStep() : Scaler_GetSyncLastLineDclkOffset());
    reg_set(dpll::kDpllDdsOffset, offset);
    printf("Dclk offset after adjust = %x\n", offset);
    // One less than the average, but at least 1: 57 gives 56, while 0 and 1 both give 1, which
    // also keeps the unsigned subtraction from wrapping.
    const uint32_t lastLine = r.avg < 2 ? 1u : r.avg - 1u;
    if (type2) {
        dpll::load();
        dtg::set_last_line(hTotal, lastLine);
    } else {
        dtg::set_last_line(hTotal, lastLine);
        dpll::load();
    }
    wait_input_vs(vgip, 2);
    dpll::load_tuning(uint32_t(Scaler_GetSyncLastLineDpllParam()));
    // FrameSync_do sets this tune bit and clears the lock bit before it sets up the clock. Both
    // are reversed here, after the total, the last line and the offset have been programmed.
    IoReg_ClearBits(dpll::kDpllOffset, dpll::kDpllLastLineTune.mask());
    IoReg_SetBits(dtg::kDtgControl, dtg::kDtgLastLineLock.mask());
    framesync_dvtotal_measure_enable(0);

    // The IV2DV delay follows what the frame-sync status still reports.
    if (info(SLR_INPUT_CHANNEL) == 0) {
        const uint32_t status = IoReg_Read32(kChannel[0].syncStatus);
        const uint32_t iv2dv = dtg::iv2dv();
        // Bit 1 takes priority over bit 0. If it is set while the delay is already 1 or less,
        // nothing changes, even with bit 0 set as well.
        if ((status & bit_mask(1)) != 0) {
            if (iv2dv > 1) {
                dtg::set_iv2dv(iv2dv - 1);
                IoReg_SetBits(kChannel[0].syncStatus, kSyncStatusBits);
                // The stored delay moves by the same single step as the register, so the two stay
                // in line.
                Scaler_SetIVS2DVSDelay(uint8_t(delay - 1));
                printf("dec IV2DV \n");
            }
        } else if ((status & bit_mask(0)) != 0 && iv2dv < kIv2DvMax) {
            dtg::set_iv2dv(iv2dv + 1);
            IoReg_SetBits(kChannel[0].syncStatus, kSyncStatusBits);
            Scaler_SetIVS2DVSDelay(uint8_t(delay + 1));
            printf("inc IV2DV \n");
        }
    }
    return 1;
}

}  // namespace

uint8_t framesync_synclastlinefinetune() { return lastline_tune(false); }
uint8_t framesync_synclastlinefinetune_type2() { return lastline_tune(true); }

uint8_t framesync_do_lastline_finetune()
{
    // Type 2 wins when both settings are on. With neither on there is nothing to tune, and 1
    // reports success.
    if (Scaler_GetSyncLastLineTuneType2() == 1)
        return framesync_synclastlinefinetune_type2();
    if (Scaler_GetSyncLastLineTuneType1() == 1)
        return framesync_synclastlinefinetune();
    return 1;
}

void framesync_dvtotal_measure_enable(uint8_t on)
{
    // Exactly 1 starts a measure and other values stop it. Stopping leaves the mode bit set, which
    // is what lets lastline_tune restart with the start bit alone.
    if (on == 1) {
        IoReg_SetBits(dtg::kDtgDvMeasure, dtg::kDtgMeasureMode.mask());
        IoReg_SetBits(dtg::kDtgDvMeasure, dtg::kDtgMeasureStart.mask());
    } else {
        IoReg_ClearBits(dtg::kDtgDvMeasure, dtg::kDtgMeasureStart.mask());
    }
}

uint16_t framesync_measure_dvtotal()
{
    // Double buffering is switched off and given time to settle before the registers below are
    // written.
    if (Scaler_GetDDomainDBufEnable() != 0) {
        IoReg_ClearBits(dtg::kDtgDdomainDbuf.reg, dtg::kDtgDdomainDbuf.mask());
        Vl_Sleep(5);
    }
    drv_scaler_wait_dline();
    IoReg_SetBits(dtg::kDtgControl, dtg::kDtgFrameSync.mask());
    // This measure runs with the mode bit clear, unlike framesync_dvtotal_measure_enable(1), so
    // that call cannot stand in for this sequence.
    IoReg_ClearBits(dtg::kDtgDvMeasure, dtg::kDtgMeasureStart.mask() | dtg::kDtgMeasureMode.mask());
    Vl_Sleep(50);
    IoReg_SetBits(dtg::kDtgDvMeasure, dtg::kDtgMeasureStart.mask());
    Vl_Sleep(200);
    wait_input_vs(channel().vgipStatus);
    return uint16_t(dtg::kDtgDvMeasureTotal.get(IoReg_Read32(dtg::kDtgDvMeasure)));
}

uint8_t framesync_is_lastline_locked()
{
    // Needs both the setting and the hardware bit: a lock bit left on while the fine tune is
    // inactive reads as not locked.
    return Scaler_IsLastLineFinetuneActive() != 0 && reg_get(dtg::kDtgLastLineLock) != 0 ? 1 : 0;
}
