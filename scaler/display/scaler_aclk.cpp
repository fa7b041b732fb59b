// The ADC sampling clock: ADC PLL and DDS loop, clock divider, PE value,
// ADC and PLL power.
#include "scaler/display/scaler_aclk.h"

#include <cstdio>

#include "inputs/adc.h"
#include "platform/dtg_regs.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "scaler/timing/auto_adjust.h"

// Turns a requested sample count per line into ADC PLL and DDS loop codes, working from the
// measured line period in crystal counts. The divider choice and the PE value are file-wide state:
// drvif_clock_select_adc_clk_div and drvif_clock_measure_pe_value refresh them and
// drvif_clock_set_aclk consumes them, so a new value takes effect only at the next
// drvif_clock_set_aclk. That function writes the loop codes first, lets the PLL settle, then
// writes the line divider until it reads back and powers the ADC. The waits are sleeps, so callers
// block.
uint8_t select_adc_clk_div = 2;
uint16_t usPE_Value_qmx3300 = 120;

namespace {

// ADC power and enables.
constexpr uint32_t kAdcPower = 0xb8020000;
constexpr uint32_t kAdcPowerAll = 0xff;           // bits 7:0
constexpr uint32_t kAdcPowerOffBits = 0xb7;       // bits 7, 5, 4, 2, 1, 0
constexpr uint32_t kAdcPowerKeepBit3 = 1u << 3;
constexpr uint32_t kAdcPowerOff = 0x8;

// ADC PLL input stage: bits 31:30 := 1, 29:27 := 3, 26:24 := 3, 20:18 := 7.
constexpr uint32_t kAdcPllInput = 0xb8020004;
constexpr uint32_t kAdcPllInputField = 0xff000000u | 0x7u << 18;
constexpr uint32_t kAdcPllInputValue = 1u << 30 | 3u << 27 | 3u << 24 | 7u << 18;

// APLL codes: bits 20:16 charge pump, 15:12 K (4-bit two's complement),
// 10:8 P - 2, 7:0 M - 3.
constexpr uint32_t kApllCodes = 0xb8020100;
constexpr uint32_t kApllPumpField = 0x1fu << 16;
constexpr uint32_t kApllPump = 5u << 16;
constexpr BitField<> kApllK = field_bits(15, 12), kApllP = field_bits(10, 8), kApllM = field_bits(7, 0);

// APLL power: bit 6 reset pulse, bit 0 power down.
constexpr uint32_t kApllPower = 0xb8020104;
constexpr uint32_t kApllReset = 1u << 6;
constexpr uint32_t kApllPowerDown = 1u << 0;

// H total divider, bits 11:0 := samples per line - 1.
constexpr uint32_t kApllDivider = 0xb8020108;
constexpr BitField<> kApllDividerCount = field_bits(11, 0);

// APLL mode: bit 22 := 1, bit 21 := 0, bit 20 the divider (0 for 2); then
// bits 19:16, 12:8, 6 and 5:0 cleared.
constexpr uint32_t kApllMode = 0xb802010c;
constexpr uint32_t kApllModeBit22 = 1u << 22;
constexpr uint32_t kApllModeBit21 = 1u << 21;
constexpr uint32_t kApllModeDiv4 = 1u << 20;
constexpr uint32_t kApllModeClear = 0xfu << 16 | 0x1fu << 8 | 1u << 6 | 0x3f;

// DDS loop.
constexpr uint32_t kDdsRange = 0xb8020114;  // whole word: range code << 4
constexpr uint32_t kDdsRangeShift = 4;
constexpr uint32_t kDdsGain = 0xb8020118;   // whole word
constexpr uint32_t kDdsGainValue = 2;
constexpr uint32_t kDdsLoop = 0xb802011c;
constexpr uint32_t kDdsLoopModeField = 0x7u << 28 | 0x3u << 26 | 1u << 25;
constexpr uint32_t kDdsLoopModeValue = 0x3u << 26;
constexpr BitField<> kDdsLoopFilter = field_bits(24, 8);
// Needs 17 bits, the exact width of the filter field 24:8.
constexpr uint32_t kDdsLoopFilterStart = 0x1fe00;
constexpr uint32_t kDdsLoopFilterRun = 0xa3c;
constexpr uint32_t kDdsPeriod = 0xb8020124;  // whole word
constexpr uint32_t kDdsPeriodValue = 8;
constexpr uint32_t kDdsICode = 0xb8020128;   // whole word
constexpr uint32_t kDdsICodeField = 0x7fff;
constexpr uint32_t kDdsPCode = 0xb802012c;   // whole word
constexpr uint32_t kDdsControl = 0xb802013c;
constexpr uint32_t kDdsControlStart = 0x20;
constexpr uint32_t kDdsControlDivider = 0x22;
constexpr uint32_t kDdsControlRun = 0x60;
constexpr uint32_t kDdsControlPlainRun = 1u << 6;
constexpr uint32_t kDdsSumI = 0xb8020140;
constexpr uint32_t kDdsSumIField = 0x7ffffff;

// PE measurement: bit 15 start and busy, bits 11:0 the count.
constexpr uint32_t kPeMeasure = 0xb8020130;
constexpr uint32_t kPeBusy = 1u << 15;
constexpr uint32_t kPeCount = 0xfff;
// With the 4 ms sleep between polls, a measurement that does not end blocks for about one second
// (254 x 4 = 1016 ms).
constexpr int kPePolls = 254;
constexpr uint32_t kPePollMs = 4;
constexpr int32_t kPeScale = 37037;
constexpr uint16_t kPeTimedOut = 70;

// Scale-down guard bits 2:0 of the channel.
constexpr uint32_t kScaleDownGuard[2] = {0xb8025200, 0xb8025428};
constexpr uint32_t kScaleDownGuardBits = 0x7;


constexpr uint64_t kCrystalHz = 27000000;
constexpr uint64_t kCrystalKHz = 27000;
constexpr uint32_t kPostDivider = 3;  // P
constexpr uint8_t kWideDivider = 2;
constexpr uint8_t kNarrowDivider = 4;
constexpr uint64_t kWideDividerMinKHz = 100000;
constexpr uint64_t kICodeScale = 5000000000ull;
// Upper limit of write and read-back rounds for the line divider.
constexpr int kDividerChecks = 16;
constexpr uint32_t kSettleMs = 10;
constexpr uint32_t kApllResetMs = 1;

// pcode above 255 is brought into range: the first n of 9..13 with
// pcode >> n == 0 (14 when none) picks the divisor, range code n - 7.
constexpr uint32_t kPCodeMax = 255;
constexpr uint32_t kPCodeFirstShift = 9;
// Indexed by n - 9, so the entries must stay in step with the search from kPCodeFirstShift; the
// sixth entry serves the case where none of the five shifts gives 0.
constexpr uint32_t kPCodeDivisors[] = {4, 16, 64, 128, 256, 512};

uint32_t info(uint8_t display, uint32_t field) { return Scaler_DispGetInputInfoByDisp(display, field); }

// The ratio of the APLL's VCO to the crystal with 20 fraction bits, and
// the same with 4.
struct ApllRatio {
    uint64_t vcoKHz;  // X
    uint64_t q20;     // APLL
    uint64_t q4;      // Y
};
// All products are 64-bit because vcoKHz << 20 does not fit in 32 bits. For 65032 kHz and divider
// 4 the VCO is 65032 x 3 x 4 = 780384 kHz, a ratio to the crystal of about 28.903.
ApllRatio apll_ratio(uint64_t clockKHz, uint8_t divider)
{
    ApllRatio r;
    r.vcoKHz = clockKHz * kPostDivider * divider;
    r.q20 = (r.vcoKHz << 20) / kCrystalKHz;
    r.q4 = (r.vcoKHz << 4) / kCrystalKHz;
    return r;
}

// The loop gain's pcode with its range code.
struct PCode {
    uint32_t pcode;
    uint32_t code;
};
// Scales icode1 x 448 by 9000 / 128 and divides by the H frequency, which must not be 0. For
// icode1 22 and hFreq 484, s is 9856, the quotient 20 gives 1406 and the remainder 176 adds 25, so
// pcode is 1431. That needs n = 11, hence 1431 / 64 = 22 with range code 4.
PCode p_code(uint32_t icode1, uint32_t hFreq)
{
    const uint32_t s = ((icode1 << 9) >> 3) * 7;
    // Quotient and remainder of s are scaled separately because s * 27000 leaves 32 bits once s
    // passes 159072. Dropping the remainder term would lose up to one whole step of the quotient.
    uint32_t pcode = (s / hFreq) * 27000 / kPostDivider >> 7;
    pcode += ((s % hFreq) * 27000 / kPostDivider >> 7) / hFreq;
    printf("\n pcode : %x\n", pcode);
    // A pcode that already fits keeps its value and takes range code 1, which the search below
    // never returns, as its codes run from 2 to 7.
    if (pcode <= kPCodeMax)
        return {pcode, 1};
    uint32_t n = kPCodeFirstShift;
    while (n < kPCodeFirstShift + 5 && (pcode >> n) != 0)
        ++n;
    return {pcode / kPCodeDivisors[n - kPCodeFirstShift], n - 7};
}

// Stores the sample count less one, the same form that drvif_clock_check_aclk compares against.
void program_divider(uint16_t usClock)
{
    reg_set(kApllDivider, kApllDividerCount, kApllDividerCount.cut(uint32_t(usClock - 1)));
}

}  // namespace

int drvif_clock_set_aclk(uint8_t display, uint16_t usClock, uint8_t dds)
{
    const uint32_t hFreq = info(display, SLR_INPUT_H_FREQ);
    // hFreq is a divisor in p_code, so without it nothing may be programmed; the function leaves
    // before the first register write.
    if (hFreq == 0)
        return 0;
    const uint32_t hCount = info(display, SLR_INPUT_H_COUNT);
    if (hCount == 0) {
        printf("[SLR] drvif_clock_set_aclk: no H count measured, ADC clock left as it is\n");
        return 1;
    }
    if (info(display, SLR_INPUT_FRAMESYNC) == 1 && (ucAutoAdjustStatus & AUTO_ADJUST_RUNNING) == 0)
        drvif_scaler_set_timing_guard(display, 0);

    printf("Scaler_DispGetInputInfoByDisp(display,SLR_INPUT_H_COUNT)=%d\n", int(hCount));
    printf("usClock=%d\n", usClock);
    // Sample clock in kHz. 2200 samples over a line of 400 crystal periods give 2200 x 27000000 /
    // 400 / 1000 = 148500. The product is widened first, as it would overflow 32 bits.
    const uint64_t tmpclock = uint64_t(usClock) * kCrystalHz / hCount / 1000;
    printf("tmpclock=%d\n", int(tmpclock));
    // Read once, so that the VCO ratio and the divider bit of the APLL mode are sure to use the
    // same divider.
    const uint8_t divider = select_adc_clk_div;

    IoReg_Mask32(kAdcPllInput, ~kAdcPllInputField, kAdcPllInputValue);
    const ApllRatio apll = apll_ratio(tmpclock, divider);
    printf("\n APLLclock 1 = %x", uint32_t(apll.q20));

    IoReg_Write32(kDdsPeriod, kDdsPeriodValue);
    if (dds != 0)
        IoReg_Write32(kDdsControl, kDdsControlStart);
    IoReg_Write32(kDdsGain, kDdsGainValue);
    IoReg_Mask32(kDdsLoop, ~kDdsLoopModeField, kDdsLoopModeValue);
    reg_set(kDdsLoop, kDdsLoopFilter, kDdsLoopFilterStart);
    IoReg_Mask32(kApllCodes, ~kApllPumpField, kApllPump);
    IoReg_Mask32(kApllMode, ~(kApllModeBit22 | kApllModeBit21 | kApllModeDiv4),
                 kApllModeBit22 | (divider == kWideDivider ? 0 : kApllModeDiv4));
    printf("\n DDS_PLL_PLLDIV_VADDR=%x", IoReg_Read32(kApllDivider));
    // The cleared fields leave out bits 22 to 20, so the divider choice written just before
    // survives.
    IoReg_ClearBits(kApllMode, kApllModeClear);
    program_divider(usClock);
    if (dds != 0)
        IoReg_Write32(kDdsControl, kDdsControlDivider);
    reg_set(kApllCodes, kApllP, kPostDivider - 2);

    // M is the integer part of the ratio, K its next four bits as a signed
    // correction: a K of 8 or more rounds M up.
    uint16_t m = uint16_t(apll.q20 >> 20);
    // For the ratio 28.903 the next four bits are 14, so M becomes 29 and K becomes 14 - 16 = -2,
    // which stands for 29 - 2/16 = 28.875. The registers then hold M - 3 = 26 and K as 0xe.
    int32_t k = int32_t((apll.q20 >> 16) & 0xf);
    // What is left of the ratio below 1/16, which M and K cannot express. It is less than 65536,
    // so the shift by 6 further down still fits the 27-bit SUM_I field.
    const uint64_t frac = apll.q20 - (apll.q4 << 16);
    printf("\n mcode = %x", m);
    printf("\n kcode = %x", k);
    if (k >= 8) {
        m = uint16_t(m + 1);
        k -= 16;
    }
    printf("\n mcode after = %x", m - 3);
    printf("\n kcode after = %x", k);
    reg_update(kApllCodes, {kApllK.low(uint32_t(k)), kApllM.low(uint32_t(m - 3))});

    if (dds != 0) {
        const uint64_t sumI1 = frac << 6;
        printf("\n SUM_I1:%x", uint32_t(sumI1));
        IoReg_Write32(kDdsSumI, uint32_t(sumI1) & kDdsSumIField);
    }

    // The product needs 64 bits: hFreq 484, PE value 120 and the ratio 28.903 with 16 fraction
    // bits give about 1.1e11, and dividing by the scale leaves 22.
    const uint32_t icode1 = uint32_t(uint64_t(hFreq) * usPE_Value_qmx3300 * (apll.q20 >> 4) / kICodeScale);
    IoReg_Write32(kDdsGain, kDdsGainValue);
    printf("\nScaler_DispGetInputInfoByDisp(display,SLR_INPUT_H_FREQ) =%x,usPE_Value_qmx3300=%x", hFreq,
           usPE_Value_qmx3300);
    printf("\n icode1:%x", icode1);
    IoReg_Write32(kDdsICode, icode1 & kDdsICodeField);
    printf("\npllclock = %x", uint32_t(apll.vcoKHz));
    printf("\nicode1 = %d", int(icode1));

    const PCode p = p_code(icode1, hFreq);
    IoReg_Write32(kDdsRange, p.code << kDdsRangeShift);
    reg_set(kDdsLoop, kDdsLoopFilter, kDdsLoopFilterRun);
    IoReg_Write32(kDdsPCode, p.pcode);
    // The DDS variant replaces the whole control word, while the plain variant sets bit 6 and
    // keeps the other bits.
    if (dds != 0)
        IoReg_Write32(kDdsControl, kDdsControlRun);
    else
        IoReg_SetBits(kDdsControl, kDdsControlPlainRun);

    // For VGA the two control bits follow the deinterlacer state in both directions, so a change
    // from an interlaced to a progressive mode also clears them.
    if (Scaler_DispGetInputSrcType(display) == _SRC_VGA) {
        const uint32_t control = kVgip[display == 0 ? 0 : 1].control;
        const bool di = Scaler_DispGetStatus(display, SLR_DISP_DI) != 0;
        IoReg_Mask32(control, ~(kVgipBit18 | kVgipBit16), di ? kVgipBit18 | kVgipBit16 : 0);
    }

    Vl_Sleep(kSettleMs);
    bool matched = false;
    // Writes the divider again before each check, since the write itself may not have been taken;
    // the loop ends at the first match.
    for (int check = 0; check < kDividerChecks && !matched; ++check) {
        program_divider(usClock);
        matched = drvif_clock_check_aclk(1, usClock) == 0;
    }
    // Power, status flags and guard bits are set even when no check matched; a failure shows only
    // in the return value.
    drvif_clock_adc_power(1);

    const uint32_t channel = info(display, SLR_INPUT_CHANNEL) == SLR_CH1 ? 0 : 1;
    IoReg_Mask32(kVgip[channel].status, ~kVgipStatusFlags, kVgipStatusBits14_12);
    IoReg_SetBits(kScaleDownGuard[channel], kScaleDownGuardBits);
    return matched ? 0 : 1;
}

// Returns 0 for a match, so callers must not read the result as a boolean success. The tag only
// appears in the log.
int drvif_clock_check_aclk(uint8_t tag, uint16_t usClock)
{
    const uint32_t divider = reg_get(kApllDivider, kApllDividerCount);
    printf("\nTemp AClock = %x\n", tag);
    if (divider == kApllDividerCount.get(uint32_t(usClock) - 1)) {
        printf("\n Clock match !");
        return 0;
    }
    printf("\n Clock no match !");
    return 1;
}

// Run this before drvif_clock_set_aclk when the mode changes. An H total of 2200 over 400 crystal
// periods is 148500 kHz and picks 2; 1344 over 558 is 65032 kHz and picks 4, which keeps the VCO
// at 780384 kHz rather than half of that.
void drvif_clock_select_adc_clk_div(uint8_t display)
{
    const uint32_t hTotal = info(display, SLR_INPUT_H_LEN);
    const uint32_t hCount = info(display, SLR_INPUT_H_COUNT);
    if (hCount == 0) {
        printf("[SLR] drvif_clock_select_adc_clk_div: no H count measured, divider stays %d\n", select_adc_clk_div);
        return;
    }
    const uint64_t kHz = uint64_t(hTotal) * kCrystalHz / hCount / 1000;
    select_adc_clk_div = kHz >= kWideDividerMinKHz ? kWideDivider : kNarrowDivider;
    printf("@@disp_info[display].IHTotal =%d\n", int(hTotal));
    printf("@@select_adc_clk_div=%d\n", select_adc_clk_div);
}

// Clears the measure register, starts a count and sleeps until the busy bit drops. The result
// feeds the icode1 calculation of the next drvif_clock_set_aclk.
void drvif_clock_measure_pe_value()
{
    IoReg_Write32(kPeMeasure, 0);
    IoReg_SetBits(kPeMeasure, kPeBusy);
    for (int poll = 0; poll < kPePolls && (IoReg_Read32(kPeMeasure) & kPeBusy) != 0; ++poll)
        Vl_Sleep(kPePollMs);
    // The loop ends on completion and on running out of polls alike, so the busy bit of this fresh
    // read tells the two apart.
    const uint32_t value = IoReg_Read32(kPeMeasure);
    if ((value & kPeBusy) != 0) {
        usPE_Value_qmx3300 = kPeTimedOut;
        return;
    }
    const int32_t count = int32_t(value & kPeCount);
    // A zero count would be a division by zero, so the earlier PE value stays in force.
    if (count == 0) {
        printf("[SLR] drvif_clock_measure_pe_value: count 0, PE value stays %d\n", usPE_Value_qmx3300);
        return;
    }
    // A count of 308 gives 37037 / 308 = 120. Even a count of 1 gives 37037, which fits 16 bits.
    usPE_Value_qmx3300 = uint16_t(kPeScale / count);
}

// Only the value 1 powers up; any other value takes the power-off path. The source type is that of
// the current input, not of a display passed in.
void drvif_clock_adc_power(uint8_t on)
{
    if (on == 1) {
        switch (Scaler_GetInputSrcType()) {
        case _SRC_VGA: ADC_SetPowerVGA(1); break;
        case _SRC_YPBPR: ADC_SetPowerYPbPr(1); break;
        default: IoReg_SetBits(kAdcPower, kAdcPowerAll); break;
        }
        return;
    }
    // While the sub display is enabled only the listed bits are dropped, so bit 6 and the bits
    // above 7 keep their state: 0xff becomes 0x48. Otherwise the whole word is replaced.
    if ((IoReg_Read32(dtg_reg::kSubEnable) & dtg_reg::kSubDisplayEnable) != 0)
        IoReg_Mask32(kAdcPower, ~kAdcPowerOffBits, kAdcPowerKeepBit3);
    else
        IoReg_Write32(kAdcPower, kAdcPowerOff);
}

// Power-up asserts reset before it removes power down and holds it for the sleep, so the PLL comes
// up in reset. Any value other than 1 powers down and leaves the reset bit untouched.
void drvif_clock_apll_power(uint8_t on)
{
    if (on != 1) {
        IoReg_SetBits(kApllPower, kApllPowerDown);
        return;
    }
    IoReg_SetBits(kApllPower, kApllReset);
    IoReg_ClearBits(kApllPower, kApllPowerDown);
    Vl_Sleep(kApllResetMs);
    IoReg_ClearBits(kApllPower, kApllReset);
}
