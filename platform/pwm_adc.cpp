/*
 * Programs PWM channels and reads low-speed ADC channels through memory-mapped registers, which
 * hold all the state; no copy is kept in memory. A PWM set-up checks its arguments, turns
 * frequency x total into a divider, then updates the channel's divider, duty and control
 * registers. The routed variants first write which channel drives an output, then continue as a
 * plain channel set-up; their duty calls read that route back to find the channel. An ADC channel
 * is configured with the converter off, and the first read afterwards switches it on.
 */
#include "platform/pwm_adc.h"

#include <cstdio>

#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/reg_field.h"

namespace {

constexpr uint32_t kPwmBase = 0xb801bc84;
constexpr uint32_t kIsoPwmBase = 0xb8061184;
constexpr uint32_t kChannelStride = 12;
constexpr uint32_t kUniPwmRoute = 0xb80008cc;
constexpr uint32_t kIsoUniPwmRoute = 0xb80602a8;

// Fields of a channel's control, divider and duty registers.
constexpr BitField<> kControlInvert = field_bit(31), kControlOn = field_bit(30), kControlBit29 = field_bit(29),
                     kControlBit27 = field_bit(27);
constexpr BitField<> kDividerUpdate = field_bit(31), kDividerBit29 = field_bit(29), kDividerM = field_bits(13, 12),
                     kDividerN = field_bits(11, 0);
constexpr BitField<> kDuty = field_bits(27, 16), kTotal = field_bits(11, 0);
// The output routing fields, output k at k times the width: UNIPWM 4 bits
// (readers take the low 3), ISO UNIPWM 2 bits.
constexpr RegField<> kUniPwmOutput0{kUniPwmRoute, 0, 4};
constexpr RegField<> kIsoUniPwmOutput0{kIsoUniPwmRoute, 0, 2};

constexpr uint32_t kLsadcChannel = 0xb8061500;
constexpr uint32_t kLsadcControl = 0xb8061520;
constexpr uint32_t kLsadcPad = 0xb8061528;
constexpr BitField<> kLsadcOn = field_bit(31), kLsadcNumber = field_bits(15, 12), kLsadcCurrentMode = field_bit(8),
                     kLsadcReading = field_bits(7, 0);
// One enable bit serves all eight ADC channels, so setting up one channel stops the converter for
// the others too, until the next read.
constexpr RegField<> kLsadcEnable = reg_bit(kLsadcControl, 0);

// Register addresses of one channel, not register contents.
struct PwmRegs {
    uint32_t control, divider, duty;
};

PwmRegs regs_of(uint32_t base, int channel)
{
    // Each channel takes three consecutive words: main channel 2 starts at 0xb801bc84 + 24 =
    // 0xb801bc9c, with its divider at +4 and its duty at +8.
    uint32_t r = base + kChannelStride * uint32_t(channel);
    return {r, r + 4, r + 8};
}

struct Divider {
    uint32_t m, n;
};

// Pre-divider exponent M (0..3) and divider N + 1 (1..4096) bringing the
// 27 MHz clock closest to target; ties keep the smaller M. A target for
// which no divider is eligible gets the slowest clock.
// The target is formed in 64 bits: frequency x total overflows 32 bits.
Divider choose_divider(uint64_t target)
{
    // Stays in force when every M is skipped below: a target of 823 needs 3375000 / 823 = 4100
    // even at M = 3, past the 4096 limit.
    Divider best_div = {3, 4095};
    // Larger than any error the loop can produce, so the first eligible M always replaces the
    // default.
    uint64_t best = target + 1;
    for (uint32_t m = 0; m < 4; ++m) {
        uint64_t clock = PWM_CLOCK_HZ >> m;
        // Target must not be 0; valid_rate guarantees it for the callers. For 100 Hz x 10 = 1000,
        // M = 0 to 2 give 27000, 13500 and 6750, all too large; M = 3 gives 3375, an exact match
        // stored as N = 3374.
        uint64_t q = clock / target;
        // A target above the clock divides to 0; dividing by 1 gives the fastest rate this M
        // allows.
        if (q == 0)
            q = 1;
        if (q > 4096)
            continue;
        uint64_t rate = clock / q;
        uint64_t error = rate > target ? rate - target : target - rate;
        if (error < best) {
            best = error;
            best_div = {m, uint32_t(q - 1)};
        }
    }
    printf("M = 0x%x\n", best_div.m);
    printf("N = 0x%x\n", best_div.n);
    return best_div;
}

bool valid_rate(uint32_t frequency, uint32_t total)
{
    if (frequency == 0 || total == 0) {
        printf("PWM frequency %u or total %u is 0...\n", frequency, total);
        return false;
    }
    if (!kTotal.fits(total)) {
        printf("PWM total %u does not fit the duty register...\n", total);
        return false;
    }
    return true;
}

void write_divider(uint32_t reg, Divider d)
{
    // The update bit goes out in the same write as the new M and N.
    reg_update(reg, {kDividerUpdate(1), kDividerBit29(0), {kDividerM, d.m}, {kDividerN, d.n}});
}

void write_duty_total(uint32_t reg, uint32_t total, uint32_t duty)
{
    reg_update(reg, {{kDuty, duty}, {kTotal, total}});
}

// The control bits of a set-up: invert, on, bit 27 clear; the main block
// also sets bit 29, the ISO block keeps it.
void write_control(uint32_t reg, int invert, bool main_block)
{
    if (main_block)
        reg_update(reg, {{kControlInvert, invert != 0}, kControlOn(1), kControlBit29(1), kControlBit27(0)});
    else
        reg_update(reg, {{kControlInvert, invert != 0}, kControlOn(1), kControlBit27(0)});
}

int set_duty(uint32_t reg, int duty)
{
    uint32_t v = IoReg_Read32(reg);
    // The limit is the total already in the register, so a set-up must come first: with a total of
    // 0 every duty becomes 0. With a total of 255, 300 becomes 255 and -5 becomes 0.
    int total = int(kTotal.get(v));
    if (duty > total)
        duty = total;
    if (duty < 1)
        duty = 0;
    // Total shares this word with the duty, and put leaves it as read.
    IoReg_Write32(reg, kDuty.put(v, uint32_t(duty)));
    return 0;
}

}  // namespace

int Pwm_Setup(int channel, uint32_t frequency, uint32_t total, uint32_t duty, int invert)
{
    if (channel < 0 || channel > 7 || !valid_rate(frequency, total))
        return -1;
    Divider d = choose_divider(uint64_t(frequency) * total);
    PwmRegs r = regs_of(kPwmBase, channel);
    write_divider(r.divider, d);
    write_duty_total(r.duty, total, duty);
    write_control(r.control, invert, true);
    return 0;
}

int IsoPwm_Setup(int channel, uint32_t frequency, uint32_t total, uint32_t duty, int invert)
{
    if (channel < 0 || channel > 1 || !valid_rate(frequency, total))
        return -1;
    Divider d = choose_divider(uint64_t(frequency) * total);
    PwmRegs r = regs_of(kIsoPwmBase, channel);
    write_control(r.control, invert, false);
    write_divider(r.divider, d);
    write_duty_total(r.duty, total, duty);
    return 0;
}

int UniPwm_Setup(int output, int pwm, uint32_t frequency, uint32_t total, uint32_t duty, int invert)
{
    // Everything Pwm_Setup would refuse is checked here first, because the route is written before
    // that call and a refusal must leave the registers untouched.
    if (output < 0 || output > 7 || pwm < 0 || pwm > 1 || !valid_rate(frequency, total))
        return -1;
    reg_set(kUniPwmOutput0.at(unsigned(output)), uint32_t(pwm));
    return Pwm_Setup(pwm, frequency, total, duty, invert);
}

int IsoUniPwm_Setup(int output, int pwm, uint32_t frequency, uint32_t total, uint32_t duty, int invert)
{
    if (output < 0 || output > 1 || pwm < 0 || pwm > 1 || !valid_rate(frequency, total))
        return -1;
    reg_set(kIsoUniPwmOutput0.at(unsigned(output)), uint32_t(pwm));
    return IsoPwm_Setup(pwm, frequency, total, duty, invert);
}

int Pwm_SetDuty(int channel, int duty)
{
    if (channel < 0 || channel > 7)
        return -1;
    return set_duty(regs_of(kPwmBase, channel).duty, duty);
}

int IsoPwm_SetDuty(int channel, int duty)
{
    if (channel < 0 || channel > 1)
        return -1;
    return set_duty(regs_of(kIsoPwmBase, channel).duty, duty);
}

int UniPwm_SetDuty(int output, int duty)
{
    if (output < 0 || output > 7)
        return -1;
    // The duty belongs to the channel, so it changes for every output routed to the same one.
    return Pwm_SetDuty(int(reg_get(kUniPwmOutput0.at(unsigned(output))) & 7), duty);
}

int IsoUniPwm_SetDuty(int output, int duty)
{
    if (output < 0 || output > 1)
        return -1;
    // The two-bit route can read 2 or 3, which IsoPwm_SetDuty refuses with -1.
    return IsoPwm_SetDuty(int(reg_get(kIsoUniPwmOutput0.at(unsigned(output)))), duty);
}

int Lsadc_Setup(int channel, bool voltage_mode)
{
    if (channel < 0 || channel > 7)
        return -1;
    IoReg_Write32(kLsadcPad, 0x10101);
    board_usleep(1000);
    // The converter stays off while the channel is configured; the next
    // read turns it on again.
    uint32_t ctl = IoReg_Read32(kLsadcControl);
    if (kLsadcEnable.get(ctl) != 0)
        IoReg_Write32(kLsadcControl, kLsadcEnable.put(ctl, 0));
    // Writes the whole word, so bits not listed become 0; voltage mode is the current-mode bit
    // left clear.
    IoReg_Write32(kLsadcChannel + 4u * uint32_t(channel),
                  field_prep({kLsadcOn(1), {kLsadcNumber, uint32_t(channel)}, {kLsadcCurrentMode, !voltage_mode}}));
    return 0;
}

int Lsadc_Read(int channel)
{
    if (channel < 0 || channel > 7)
        return -1;
    uint32_t ctl = IoReg_Read32(kLsadcControl);
    if (kLsadcEnable.get(ctl) == 0)
        IoReg_Write32(kLsadcControl, kLsadcEnable.put(ctl, 1));
    // The reading is 0 to 255, so it can't be mistaken for the -1 of a refused channel.
    return int(kLsadcReading.get(IoReg_Read32(kLsadcChannel + 4u * uint32_t(channel))));
}
