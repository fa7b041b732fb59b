/*
 * Turns input timing or a requested rate into a display clock in Hz, keeps it within the panel's
 * limits and programs it into the display PLL. Both clock setters store the result in g_last_dclk,
 * which the V-total calculations divide later, so a clock must be set before those are used. They
 * then derive M, N and O and pass them to program_clock, which runs the PLL set-up, the reset
 * pulse and the DDS offset in that order. The PLL set-up writes M at once or moves it one code at
 * a time, if need be through repeated calls of the step function. The under-flow checks only set
 * or clear a flag.
 */
#include "scaler/display/scaler_clock.h"

#include <cstdio>

#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/panel/panel_regs.h"
#include "platform/panel/panel_parameter.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vo_info.h"
#include "scaler/timing/framesync.h"

namespace {

using namespace dtg_reg;
using namespace panel_reg;

// Display PLL (its registers are named in platform/panel/panel_regs.h).
constexpr uint32_t kDpllBits23_22Run = kDpllBits23_22.prep(2);
constexpr uint32_t kDdsFrameSync = 0x00000004;
constexpr uint32_t kDdsFreeRun = 0x80000004;
constexpr uint16_t kDdsCentre = 2048;
constexpr uint32_t kPllOptions = 0xb80004a0;
constexpr uint32_t kPllResetPulse = 1u << 5;
constexpr uint32_t kDma3DOther = 0xb802c780;

constexpr uint32_t kCrystalHz = 27000000;
constexpr uint32_t kPllRefPer128 = 210937;  // 27000000 / 128
constexpr uint32_t kSynthesisUnit = 1582020;
// F is 256 M / N, so these limits hold M / N between 4 and 20. At N = 3 that is an M from 12 to
// 60.
constexpr uint32_t kFMax = 5120, kFMin = 1024;
constexpr uint16_t kDefaultHFreq = 157, kDefaultVActLen = 231;
constexpr uint16_t kVFreq120Hz = 1200;
constexpr uint8_t kSrcType17 = 17;

// In Hz, after clamping to the panel limits, and 0 until one of the clock setters has run. The
// fixed VODMA presets do not update it.
uint32_t g_last_dclk;

// The M-code stepper of the stepped PLL programming.
enum StepState { STEP_ARMED = 1, STEP_STEPPING = 2, STEP_DONE = 3 };
// current and target are register codes, that is M - 2, and count is the number of single steps
// left. current is only the starting point: it is not advanced while stepping, as the register
// itself holds the position.
struct Stepper {
    uint16_t current, target, count;
    uint8_t down;
    int32_t state = STEP_DONE;
};
Stepper g_stepper;

// A divider of 0 is taken as 1, so the panel limits can be divided by it without a check.
uint32_t divider() { return drvif_clock_dclk_divider != 0 ? drvif_clock_dclk_divider : 1; }
uint32_t panel_max() { return Panel_GetMaxDclkMHz() / divider() * 1000000u; }
// The division is done in whole MHz before scaling to Hz, so it truncates: a 75 MHz minimum with
// divider 2 gives 37000000, not 37500000.
uint32_t panel_min() { return Panel_GetMinDclkMHz() / divider() * 1000000u; }

uint32_t info(uint32_t field) { return Scaler_DispGetInputInfo(field); }
bool main_frame_sync() { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC) != 0; }
bool current_frame_sync() { return info(SLR_INPUT_FRAMESYNC) != 0; }
uint8_t current_display() { return uint8_t(info(SLR_INPUT_DISPLAY)); }

// The output divider O of a clock: the first range that holds it.
struct ORange {
    uint32_t low, high;
    uint8_t o;
};
// The ranges overlap and the order decides: 50 MHz fits the first three and gets O = 1. In each
// range O times the clock is at most 234 MHz, so the product with 8 in pll_codes stays within 32
// bits.
constexpr ORange kORanges[] = {
    {46800000, 234000000, 1},
    {23400000, 117000000, 2},
    {11700000, 58000000, 4},
    {5850000, 29200000, 8},
};

uint8_t output_divider(uint32_t dclk)
{
    for (const ORange& r : kORanges)
        if (dclk >= r.low && dclk <= r.high)
            return r.o;
    // A clock outside all the ranges, below 5.85 MHz or above 234 MHz, also gets 1.
    return 1;
}

// The register takes the power of two: 1, 2, 4 and 8 become 0, 1, 2 and 3. Any other divider is
// coded like 1.
uint32_t o_code(uint8_t o)
{
    switch (o) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

struct PllCodes {
    uint8_t o;
    uint16_t m, n;
};

// M and N for a PLL output of 16/15 of the clock: F = 256 M / N.
PllCodes pll_codes(uint32_t dclk)
{
    PllCodes codes = {output_divider(dclk), 0, 0};
    // The division truncates before the factor 4, so F moves in steps of 4. For 148500000 Hz with
    // O = 1, 1188000000 / 1582020 gives 750 and F is 3000.
    uint32_t f = 4 * (codes.o * dclk * 8 / kSynthesisUnit);
    if (f >= kFMax)
        f = kFMax;
    if (f <= kFMin)
        f = kFMin;
    for (uint16_t n = 3; n <= 15; ++n) {
        // m2 is twice M, so its low bit is the half that the next lines round up: 71 would become
        // 36. With F = 3000 and N = 3, 18000 >> 8 is 70 and M is 35. The limits on F put M between
        // 12 and 60 here, so the search ends at N = 3.
        const uint32_t m2 = (n * f * 2) >> 8;
        codes.n = n;
        codes.m = uint16_t((m2 >> 1) + (m2 & 1));
        if (codes.m >= 3 && codes.m <= 255)
            break;
    }
    return codes;
}

// The DDS offset that trims the PLL output to the clock. The PLL output R is
// computed in 64 bits: 16 R passes 32 bits at the top of the M range.
uint16_t dds_offset(uint32_t dclk, const PllCodes& codes)
{
    const int64_t r = int64_t(kPllRefPer128) * codes.m / (2 * codes.n * codes.o) * 128;
    // The target at the centre offset is 15/16 of the PLL output, which is why M and N aim at
    // 16/15 of the clock.
    const int64_t t = (r * 16 - r) >> 4;
    const int64_t step = r >> 15;
    const int64_t clock = dclk;
    // A larger offset means a slower clock, one step being 1/32768 of the PLL output. For
    // 148500000 Hz with M = 35, N = 3, O = 1: r is 157499520, t is 147655800 and step is 4806, so
    // the clock lies 175 steps above t and the offset is 2048 - 175 = 1873.
    const int64_t offset = clock < t ? kDdsCentre + (t - clock) / step : kDdsCentre - (clock - t) / step;
    return uint16_t(offset);
}

void pulse_pll_reset()
{
    // The pulse is given only when bit 5 of the options register is set; otherwise the PLL control
    // is left as the set-up wrote it.
    if ((IoReg_Read32(kPllOptions) & kPllResetPulse) == 0)
        return;
    IoReg_SetBits(kDpllControl, kDpllBit0.mask());
    Vl_Sleep(5);
    IoReg_ClearBits(kDpllControl, kDpllBit0.mask());
}

// Band code, PLL, reset pulse and offset of a clock.
void program_clock(uint32_t dclk, PllCodes codes)
{
    const uint8_t band = drvif_clock_freq_to_code(codes.m, codes.n);
    drv_scaler_wait_dline();
    drvif_clock_set_dpll(codes.m, codes.n, codes.o, band);
    pulse_pll_reset();
    // Must come last: drvif_clock_set_dpll parks the offset and then overwrites the whole offset
    // register, so an offset loaded earlier would be lost.
    drvif_clock_set_dclk_offset(dds_offset(dclk, codes));
}

// The display-clock select of a PLL programmed with D = 1: (0, 0) for the
// 3D and 120 Hz pictures that the frame-sequential panel takes as they come.
void select_dclk(bool stepped)
{
    // Only reached with divider D = 1. Without the panel's 120 Hz 3D output, the answer stays at
    // (1, 1) for every source.
    bool direct = false;
    if (Panel_Get3DSGOutput120Hz() != 0) {
        const uint8_t type = Scaler_GetInputSrcType();
        const bool fs = current_frame_sync();
        direct = (GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0 &&
                  (fs || (type == _SRC_HDMI && Scaler_Get3DMode() == 1))) ||
                 (type == _SRC_VO && Scaler_Get3DMode() == 0 && fs && info(SLR_INPUT_V_FREQ) == kVFreq120Hz) ||
                 Scaler_DispGetInputSrcType(SLR_MAIN_DISPLAY) == kSrcType17 ||
                 (stepped && type != _SRC_VO && info(SLR_INPUT_STATE) < 2);
    }
    if (direct)
        drvif_clock_set_dclk_sel(0, 0);
    else
        drvif_clock_set_dclk_sel(1, 1);
}

// The 3D DMA display is switched off together with the PLL change.
void stop_3d_dma(bool stepped)
{
    if (drvif_clock_3ddma_off == 0)
        return;
    printf(stepped ? "set 3d 1....\n" : "set 3d....\n");
    if (stepped) {
        drv_scaler_wait_dline();
        IoReg_ClearBits(kDtgControl, kDtgTimingModeBits);
    }
    IoReg_Write32(kTiming3D, 0);
    IoReg_Write32(kDma3DOther, 0);
    // The select falls back to (1, 1) here. With D = 1, select_dclk runs after this function and
    // may still change it to (0, 0).
    drvif_clock_set_dclk_sel(1, 1);
}

// Saves the DDS offset and parks it at the centre; returns the saved field.
uint32_t park_offset(uint32_t clearBits)
{
    const uint32_t value = IoReg_Read32(kDpllOffset);
    IoReg_Write32(kDpllOffset, kDpllDdsOffset.put(value & ~clearBits, kDdsCentre) | kDpllLoad2.mask());
    // The field is returned in its register position, not shifted down, so pll_tail can OR it
    // straight back in.
    return value & kDpllDdsOffset.mask();
}

uint32_t pll_code_word(uint32_t mCode, uint16_t n, uint8_t band)
{
    // N is stored less 2, but mCode must already be reduced by the caller: M = 35 and N = 3 go in
    // as codes 33 and 1. The whole word is built anew, with no bits kept from the register.
    return field_prep({kDpllM.low(mCode), kDpllN.low(uint32_t(n - 2)), kDpllBand.low(band)});
}

void move_m_code(int delta)
{
    // The code is read back from the register on each call, so successive steps add up without a
    // copy in memory.
    const uint32_t value = IoReg_Read32(kDpllCodes);
    IoReg_Write32(kDpllCodes, kDpllM.put(value, kDpllM.get(value) + uint32_t(delta)));
}

void pll_tail(uint32_t savedOffset)
{
    drv_scaler_wait_dline();
    // Puts the parked offset back, with both load bits set. It arrives already in register
    // position.
    IoReg_Mask32(kDpllOffset, ~kDpllDdsOffset.mask(), savedOffset | kDpllLoad0.mask() | kDpllLoad2.mask());
    IoReg_SetBits(kDpllControl, kDpllBit6.mask() | kDpllBits21_20.mask());
    drv_scaler_wait_dline();
    const bool fs = main_frame_sync();
    // With frame sync, bit 17 goes high before the offset register is rewritten. Without it, the
    // bit stays low across that write and is raised just after. Both cases end with it set.
    IoReg_Mask32(kDpllControl, ~(kDpllBit3.mask() | kDpllBit14.mask() | kDpllBit0.mask() | kDpllBit17.mask()),
                 fs ? kDpllBit17.mask() : 0);
    // Replaces the whole register, so the offset restored above lasts only until here;
    // program_clock loads the new clock's own offset afterwards.
    IoReg_Write32(kDpllOffset, fs ? kDdsFrameSync : kDdsFreeRun);
    IoReg_SetBits(kDpllControl, kDpllBit17.mask());
    IoReg_Mask32(kDpllControl, ~kDpllBits23_22.mask(), kDpllBits23_22Run);
}

}  // namespace

uint8_t drvif_clock_dclk_underflow = 0;
uint8_t dclkmaxflag = 0;
uint8_t drvif_clock_dclk_divider = 1;
uint8_t drvif_clock_3ddma_off = 0;

uint32_t drvif_clock_get_last_dclk() { return g_last_dclk; }

uint8_t drvif_clock_output_divider(uint32_t dclk) { return output_divider(dclk); }

// Scales the panel's pixels to the time the input takes for its active lines. With 2200 pixels a
// line, hFreq 675, 1080 input lines and 1080 panel lines: 2200 * 675 * 200 / 1080 is 275000, times
// 1080 is 297000000, and half of that is 148500000 Hz.
int drvif_clock_set_dclk(uint16_t hFreq, uint16_t vActLen, uint32_t dclk)
{
    int result = 0;
    const uint8_t type = Scaler_GetInputSrcType();
    if (dclk != 0) {
        const uint32_t vLen = info(SLR_INPUT_V_LEN);
        // hFreq counts in 100 Hz, so 675 over 1125 total lines is 60 Hz. A high rate only causes
        // the warning and the result 1; the clock is still programmed.
        const uint8_t rate = vLen == 0 ? 60 : uint8_t(uint32_t(hFreq) * 100 / vLen);
        printf(" frame rate = %d \n ", rate);
        if (rate >= 66) {
            printf("Warning !! frame rate = %d  over 65", rate);
            result = 1;
        }
    } else {
        uint32_t a = hFreq, b = vActLen;
        // With PIP on and the main display not frame synced, the clock does not follow the input
        // line rate but the fixed default timing.
        if (Scaler_PipGetInfo(SLR_PIP_ENABLE) != 0 && !main_frame_sync()) {
            a = kDefaultHFreq;
            b = kDefaultVActLen;
        }
        if (b == 0) {
            printf("ERROR!! [drvif_clock_set_dclk] get niVActLen = 0, set to default 60 MHz\n");
            a = kDefaultHFreq;
            b = kDefaultVActLen;
        }
        uint32_t e;
        if (type == _SRC_VO) {
            // A VO source is scaled to the panel's full V total, other sources to its active lines
            // only.
            e = (uint32_t(Panel_GetHTotal()) * a * 200 / b) * Panel_GetVTotal();
        } else {
            if (main_frame_sync() && drv_scaler_is_di_cut4(current_display()) == 1) {
                if (b <= 2) {
                    // The four-line cut would leave no lines to divide by.
                    printf("ERROR!! [drvif_clock_set_dclk] niVActLen = %u too short for the DI cut, set to "
                           "default 60 MHz\n", b);
                    a = kDefaultHFreq;
                    b = kDefaultVActLen;
                } else {
                    // The same panel lines must be filled from fewer input lines, so the clock
                    // rises slightly.
                    b -= 2;
                }
            }
            e = (uint32_t(Panel_GetHTotal()) * a * 200 / b) * (Panel_GetHeight() - Panel_GetVStartOffset());
        }
        // e carries twice the clock because of the factor 200; halving it this way rounds an odd
        // value up.
        dclk = (e >> 1) + (e & 1);
    }
    printf("\n pre finetune  DClk = %d Hz  &  Max DClk = %d Hz\n", int(dclk), int(panel_max()));
    dclk = drvif_clock_dclk_fine_tune(dclk);
    // Stored after the fine tune, so later users see the clamped clock and not the one asked for.
    g_last_dclk = dclk;
    printf("\n after finetune DClk = %d Hz  &  Max DClk = %d Hz Min Dclk = %d Hz\n", int(dclk), int(panel_max()),
           int(panel_min()));
    if (type == _SRC_VO && Scaler_VOFrom() == 0) {
        reg_set(kDtgIv2DvVoCount, 10000);
        IoReg_Write32(kDtgIv2DvPixels, 0);
    }
    program_clock(dclk, pll_codes(dclk));
    return result;
}

int drvif_clock_set_dclk2(uint16_t hTotal, uint16_t vTotal, uint16_t frameRate)
{
    if (Panel_Get3DSGOutput120Hz() != 0 && drvif_scaler3d_is3DOutput() != 0 && !main_frame_sync())
        frameRate = 60;
    // Computed in 64 bits so that large totals cannot wrap before the comparison with the panel
    // maximum. 2200 x 1125 at 60 Hz gives 148500000.
    const uint64_t product = uint64_t(hTotal) * vTotal * frameRate;
    uint32_t dclk = product > panel_max() ? panel_max() : uint32_t(product);
    printf("\n DClk2 = %d Hz  &  Max DClk2 = %d Hz & Min Dclk2 = %d Hz\n", int(product), int(panel_max()),
           int(panel_min()));
    printf("hotal=%d vtotal=%d framerate=%d\n", hTotal, vTotal, frameRate);
    // Only a frame-synced main display gets the margin and the lower limit; otherwise the clock is
    // just capped at the panel maximum.
    if (main_frame_sync()) {
        dclk = drvif_clock_dclk_fine_tune(dclk);
        printf("\n after finetune DClk2 = %d Hz  &  Max DClk2 = %d Hz & Min Dclk2 = %d Hz\n", int(dclk),
               int(panel_max()), int(panel_min()));
    }
    g_last_dclk = dclk;
    PllCodes codes = pll_codes(dclk);
    // M is held at 36 for a frame-synced 120 Hz input at N = 3. The band code and DDS offset are
    // worked out afterwards from the replaced M, so the offset still aims at the same dclk.
    if (Panel_Get3DSGOutput120Hz() != 0 && codes.n == 3 && codes.m >= 37 && current_frame_sync() &&
        info(SLR_INPUT_V_FREQ) == kVFreq120Hz) {
        printf("[SLR] Mcode[%x] change to[%x]\n", codes.m, 36);
        codes.m = 36;
    }
    program_clock(dclk, codes);
    return 1;
}

uint32_t drvif_clock_dclk_fine_tune(uint32_t dclk)
{
    // 3.75 percent of the clock: 5568750 Hz for 148500000. Being a fraction of the clock, it
    // cannot make the subtraction below wrap.
    const uint32_t margin = 75 * (dclk / 2000);
    printf("dclk debug %d %d %d %d\n", int(dclk), int(margin), 75, int(divider()));
    const bool doubleDvs = modestate_decide_doubleDVS() == 1;
    uint32_t max = panel_max(), min = panel_min();
    if (doubleDvs) {
        max /= 2;
        min /= 2;
    }
    // The upper limit is tested first and wins if both would apply.
    if (uint64_t(dclk) + margin > max) {
        printf(doubleDvs ? "double DVS, over dclk, get fine tune dclk\n" : "over dclk, get fine tune dclk\n");
        dclkmaxflag = 1;
        // Dividing by 1.0375 leaves room for the margin below the maximum: with a 150 MHz limit,
        // 150000000 / 10375 is 14457 and the result is 144570000 Hz.
        return max / 10375 * 10000;
    }
    dclkmaxflag = 0;
    if (dclk - margin < min) {
        printf(doubleDvs ? "double DVS, under dlck , get fine tune dclk ....\n"
                         : "under dlck , get fine tune dclk ....\n");
        // The lower limit divided by 0.9625, so that the clock less its margin lands near the
        // minimum. With 130 MHz this gives 135060000 Hz.
        return min / 9625 * 10000;
    }
    return dclk;
}

// The DDS is parked at its centre and bit 17 cleared while the codes change, and pll_tail ends
// both. m and n must be at least 2, as they are stored less 2.
void drvif_clock_set_dpll(uint16_t m, uint16_t n, uint8_t o, uint8_t band)
{
    const uint32_t oc = o_code(o);
    drv_scaler_wait_dline();
    uint32_t saved;
    if (Scaler_GetDclkFineTuneEnable() == 1) {
        saved = park_offset(0);
        IoReg_ClearBits(kDpllControl, kDpllBit17.mask());
        Vl_Sleep(1);
        const uint32_t codes = IoReg_Read32(kDpllCodes);
        const uint32_t control = IoReg_Read32(kDpllControl);
        const uint16_t current = uint16_t(kDpllM.get(codes));
        const uint16_t target = uint16_t(m - 2);
        // The new N and band go in with the M code the PLL already has, so M alone remains to be
        // moved.
        const uint32_t newCodes = pll_code_word(current, n, band);
        const uint32_t newControl = kDpllDivider.put(control, oc);
        drv_scaler_wait_dline();
        stop_3d_dma(true);
        drv_scaler_wait_dline();
        IoReg_Write32(kDpllCodes, newCodes);
        IoReg_Write32(kDpllControl, newControl);
        printf("Target M/N/O code : %x/%x/%x\n", target, n - 2, oc);
        Vl_Sleep(1);
        drv_scaler_wait_dline();
        if (divider() == 1)
            select_dclk(true);
        g_stepper.current = current;
        g_stepper.target = target;
        if (Scaler_IsDclkFineTuneActive() == 1) {
            // The glide is left to drvif_clock_dclk_step_tune, and this function returns with M
            // still at its old code. The offset program_clock then loads is computed for the final
            // M, so the clock fits its target only once the steps are done. Arming again during a
            // glide restarts it from the code in the register.
            g_stepper.state = STEP_ARMED;
        } else {
            g_stepper.state = STEP_DONE;
            // Walks the whole distance here, one code per register write, and does nothing when
            // the codes already match.
            for (uint16_t code = current; code != target; code = uint16_t(code < target ? code + 1 : code - 1))
                move_m_code(code < target ? 1 : -1);
        }
        if (divider() == 2) {
            drv_scaler_wait_dline();
            drvif_clock_set_dclk_sel(0, 1);
        }
    } else {
        saved = park_offset(kDpllLoad0.mask());
        IoReg_ClearBits(kDpllControl, kDpllBit17.mask());
        Vl_Sleep(1);
        drv_scaler_wait_dline();
        const uint32_t control = IoReg_Read32(kDpllControl);
        const uint32_t newCodes = pll_code_word(uint32_t(m - 2), n, band);
        const uint32_t newControl = kDpllDivider.put(control, oc);
        drv_scaler_wait_dline();
        stop_3d_dma(false);
        // Here the select for D = 1 is set before the new codes are written, and the one for D = 2
        // after them.
        if (divider() == 1)
            select_dclk(false);
        IoReg_Write32(kDpllCodes, newCodes);
        IoReg_Write32(kDpllControl, newControl);
        if (divider() == 2)
            drvif_clock_set_dclk_sel(0, 1);
        Vl_Sleep(1);
    }
    pll_tail(saved);
}

int drvif_clock_dclk_step_tune()
{
    // While the fine tune is inactive this reports done but leaves the stepper untouched, so an
    // armed glide continues once it is active again.
    if (Scaler_IsDclkFineTuneActive() != 1)
        return STEP_DONE;
    switch (g_stepper.state) {
    case STEP_ARMED:
        if (g_stepper.target == g_stepper.current) {
            g_stepper.state = STEP_DONE;
            break;
        }
        // This call only works out direction and distance and moves nothing. From code 36 to 33 it
        // takes four calls: one to prepare and three to step, the last returning 3.
        g_stepper.down = g_stepper.target < g_stepper.current ? 1 : 0;
        g_stepper.count = uint16_t(g_stepper.down != 0 ? g_stepper.current - g_stepper.target
                                                       : g_stepper.target - g_stepper.current);
        g_stepper.state = STEP_STEPPING;
        break;
    case STEP_STEPPING:
        move_m_code(g_stepper.down != 0 ? -1 : 1);
        // count is at least 1 on entry, since equal codes were settled in the armed state, so the
        // decrement cannot wrap.
        if (--g_stepper.count == 0)
            g_stepper.state = STEP_DONE;
        break;
    default:
        break;
    }
    return g_stepper.state;
}

void drvif_clock_set_dclk_offset(uint16_t offset)
{
    const uint32_t value = IoReg_Read32(kDpllOffset);
    // The offset and bit 0 replaced, bit 2 set, the other bits kept.
    const uint32_t next = field_put(value, {kDpllDdsOffset.low(offset), kDpllLoad0(1)}) | kDpllLoad2.mask();
    // The new value is prepared before the wait, so that only the write is left to do after it.
    drv_scaler_wait_dline();
    IoReg_Write32(kDpllOffset, next);
}

uint8_t drvif_clock_freq_to_code(uint32_t frequency, uint32_t mode)
{
    // Each step takes its share of the count and adds its bits to the code;
    // the step of 100 sets bit 2, which no earlier step sets.
    struct Step {
        uint32_t threshold, share, bits;
    };
    static constexpr Step kSteps[] = {{301, 300, 16}, {201, 200, 8}, {101, 100, 4}, {51, 50, 2}, {26, 25, 1}};
    // program_clock passes M as frequency and N as mode. M = 35 with N = 3 gives a count of 209,
    // so d is 184; the steps of 100, 50 and 25 apply, adding 4 + 2 + 1, and the result is 39.
    const uint32_t count = mode < 6 ? frequency * 10000 / 1673 : ((frequency * 10000) >> 6) / 275;
    uint32_t d = count - 25;  // a count below 25 wraps and takes every step
    uint32_t code = 0;
    for (const Step& step : kSteps) {
        if (d >= step.threshold) {
            d -= step.share;
            code += step.bits;
        }
    }
    // The steps add at most 31, so the code lies between 32 and 63.
    return uint8_t(code + 32);
}

void drvif_clock_check_dclk_underflow()
{
    if (Scaler_GetInputSrcType() != _SRC_VO) {
        drvif_clock_dclk_underflow = 0;
        return;
    }
    // Signed 64-bit arithmetic, so a missing picture gives a length of 0 or less, which is caught
    // below, and not a huge unsigned value.
    const int64_t lines = int64_t(info(SLR_INPUT_IPV_ACT_LEN)) - (drv_scaler_is_di_cut4(current_display()) == 1 ? 3 : 1);
    // Pixel clocks from the first active pixel to the last: whole lines for all but the last, then
    // only the active width of that one. The panel side is counted the same way.
    const int64_t length = int64_t(info(SLR_INPUT_H_LEN)) * lines + info(SLR_INPUT_IPH_ACT_WID);
    const uint32_t pixelClock = Scaler_GetVoInfo().pixel_clk;
    const uint64_t ticks = pixelClock != 0 && length > 0 ? uint64_t(double(length) * kCrystalHz / pixelClock) : 0;
    if (ticks == 0) {
        // No VO pixel clock (or no picture) to measure the frame with.
        printf("[check dclk ] no frame time (pixel clock %u, %lld ticks), dclk not checked\n", pixelClock,
               (long long)length);
        drvif_clock_dclk_underflow = 0;
        return;
    }
    const uint32_t height = uint32_t(Panel_GetHeight() - Panel_GetVStartOffset() - 1);
    const uint32_t width = uint32_t(Panel_GetDispWidth() - Panel_GetHStartOffset());
    const uint64_t pixels = uint64_t(Panel_GetHTotal()) * height + width;
    // The clock the panel needs to show its active area within the time the input takes for its
    // own, both measured in crystal ticks.
    const uint64_t freq = pixels * kCrystalHz / ticks;
    printf("ulFreq=%d\n", int(freq));
    if (freq < uint64_t(Panel_GetMinDclkMHz()) * 1000000u) {
        printf("dclk is under flow ,  tune dhtotal to rising dclk\n");
        drvif_clock_dclk_underflow = 1;
    } else {
        drvif_clock_dclk_underflow = 0;
    }
    printf("[check dclk ]   info->IPV_ACT_LEN=%x  info->IPH_ACT_WID = %x !!\n", info(SLR_INPUT_IPV_ACT_LEN),
           info(SLR_INPUT_IPH_ACT_WID));
    printf("[check dclk ]disp_h_total=%d, disp_len=%d, disp_wid=%d\n", Panel_GetHTotal(), int(height), int(width));
}

void drvif_clock_check_dclk2_underflow()
{
    const uint32_t vFreq = info(SLR_INPUT_V_FREQ);
    // vFreq is in tenths of a hertz and the result is the next whole hertz above: 599 gives 60 and
    // 600 gives 61.
    const uint32_t fr = (vFreq + 10) / 10;
    const uint32_t hTotal = Panel_GetHTotal(), vTotal = Panel_GetVTotal();
    printf("debug dclk2 %d %d %d %d\n", int(vFreq), int(hTotal), int(vTotal), int(fr));
    const uint8_t vgip2 = scaler_2Dcvt3D_get_vgip2CurState();
    const uint8_t type = Scaler_GetInputSrcType();
    const bool halved = GET_IS3DFMT(Scaler3DMode) == 0 && GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_RSV0 &&
                        Panel_Get3DPRPanel() != 0 &&
                        ((type == _SRC_VO && vgip2 == 0) || vgip2 == 3 || (type == _SRC_HDMI && Scaler_Get3DMode() == 1));
    uint64_t need, min;
    const char* message;
    if (halved) {
        // In this mode half the pixels are compared with half the panel minimum, which is halved
        // in whole MHz.
        need = uint64_t((hTotal * vTotal) >> 1) * fr;
        min = uint64_t(Panel_GetMinDclkMHz() >> 1) * 1000000u;
        message = "dclk2 (div=2)  is under flow ,  tune dhtotal to rising dclk\n";
    } else {
        need = uint64_t(hTotal) * vTotal * fr;
        min = uint64_t(Panel_GetMinDclkMHz()) * 1000000u;
        message = "dclk2 (div=1) is under flow ,  tune dhtotal to rising dclk\n";
    }
    if (need < min) {
        printf("%s", message);
        drvif_clock_dclk_underflow = 1;
    } else {
        drvif_clock_dclk_underflow = 0;
    }
}

void drvif_clock_set_dma_dvtotal(uint8_t factor)
{
    const bool computed = Panel_Get3DSupport() != 0 && Panel_Get3DPRPanel() != 0 && GET_IS3DFMT(Scaler3DMode) == 2 &&
                          GET_HDMI_3DTYPE(Scaler3DMode) == HDMI3D_FRAME_PACKING &&
                          info(SLR_INPUT_ORG_IPH_ACT_WID) == 1920 && info(SLR_INPUT_ORG_IPV_ACT_LEN) == 2205 &&
                          drvif_scaler3d_isFrameSeqPanel() != 0 && Scaler_GetInputSrcType() != _SRC_VO;
    uint32_t dvtotal;
    if (computed) {
        float fd = float(g_last_dclk);
        const uint32_t vFreq = info(SLR_INPUT_V_FREQ);
        // Rounds tenths of a hertz to the nearest whole: 594 gives 59 and 599 gives 60.
        const uint32_t freq = vFreq % 10 < 5 ? vFreq / 10 : (vFreq + 10) / 10;
        const uint32_t hTotal = Panel_GetHTotal();
        if (factor == 1)
            printf("WARNING !!! DVI == 1..............\n");
        printf("dclk=%d v freq=%d htotal= %d\n", int(g_last_dclk), int(freq), int(hTotal));
        if (g_last_dclk == 0 || freq * hTotal == 0) {
            // Nothing to divide by: the register keeps its V total.
            printf("dma dvtotal: no clock (%u Hz) or frame (%u Hz x %u), 0x%x kept\n", g_last_dclk, freq, hTotal,
                   IoReg_Read32(kVTotal3D));
            return;
        }
        // The difference in microseconds between the clock's period and that of a clock 0.5
        // percent slower. It is negative, so adding it to the period below raises fd by about 0.5
        // percent.
        const float time = float(1000000.0f / fd - 1000000.0 / (double(fd) * 0.995));
        printf("[0]hardware true fdclk = %f time=%f test=%f \n", fd, time, 1 / fd);
        fd = 1000000.0f / (1000000.0f / fd + time);
        printf("hardware true fdclk = %f time=%f \n", fd, time);
        // Lines per frame, times factor, with the fraction dropped. 148500000 Hz is raised to
        // about 149250000; over 60 * 2200 and with factor 1 this gives 1130.
        dvtotal = uint32_t(float(factor) * fd / float(freq * hTotal));
    } else {
        const uint16_t measured = framesync_measure_dvtotal();
        printf("hardware measure dvtotal=0x%x\n", measured);
        dvtotal = uint32_t(factor) * measured + 1;
    }
    printf("dma dvtotal=0x%x\n", dvtotal);
    IoReg_Write32(kVTotal3D, dvtotal);
}

uint32_t drvif_clock_get_sub_dvtotal()
{
    const uint32_t f = Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_V_FREQ);
    const uint32_t vTotal = Panel_GetVTotal();
    printf("sub v freq=%d %d\n", int(f), int(vTotal));
    // The rate is in tenths of a hertz. Above 65 Hz the panel's own V total is used, less 1 like
    // the other results.
    if (f > 650)
        return vTotal - 1;
    const uint32_t hTotal = Panel_GetHTotal();
    // Rates near 60 or 50 Hz snap to exactly that, so small jitter in the measured rate does not
    // change the V total. At 60 Hz with 2200 pixels, 148500000 / 132000 is 1125 and the result
    // 1124.
    uint32_t lineRate;
    if (f >= 581 && f <= 619)
        lineRate = hTotal * 60;
    else if (f >= 481 && f <= 519)
        lineRate = hTotal * 50;
    else
        lineRate = hTotal * f / 10;
    if (lineRate == 0) {
        // A sub frame rate below 1 Hz: the panel's own V total.
        printf("sub v freq=%d gives no line rate, panel v total used\n", int(f));
        return vTotal - 1;
    }
    return g_last_dclk / lineRate - 1;
}

void drvif_clock_vodma_dclk()
{
    struct Preset {
        int32_t minLines;
        uint32_t codes, offset;
    };
    // Ordered from most lines to fewest, as the first entry whose minimum is reached is taken:
    // 1024 lines select the second. INT32_MIN in the last one makes sure that some preset always
    // matches, even for a negative difference.
    static constexpr Preset kPresets[] = {
        {1030, 0x21024323, 0x07b80005},
        {1019, 0x18024323, 0x09d90005},
        {INT32_MIN, 0x11023323, 0x07930005},
    };
    constexpr uint32_t kVodmaControl = 0x00821001;
    const uint32_t active = IoReg_Read32(kDtgVActive);
    // Active lines are the end field in bits 11:0 less the start field in bits 27:16, kept signed.
    const int32_t lines = int32_t(field_bits(11, 0).get(active)) - int32_t(field_bits(27, 16).get(active));
    for (const Preset& preset : kPresets) {
        if (lines < preset.minLines)
            continue;
        IoReg_Write32(kDpllCodes, preset.codes);
        IoReg_Write32(kDpllControl, kVodmaControl);
        IoReg_Write32(kDpllOffset, preset.offset);
        return;
    }
}
