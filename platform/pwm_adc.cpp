#include "platform/pwm_adc.h"

#include <cstdio>

#include "platform/board.h"
#include "platform/io_reg.h"

namespace {

constexpr uint32_t kPwmBase = 0xb801bc84;
constexpr uint32_t kIsoPwmBase = 0xb8061184;
constexpr uint32_t kChannelStride = 12;
constexpr uint32_t kUniPwmRoute = 0xb80008cc;
constexpr uint32_t kIsoUniPwmRoute = 0xb80602a8;

constexpr uint32_t kLsadcChannel = 0xb8061500;
constexpr uint32_t kLsadcControl = 0xb8061520;
constexpr uint32_t kLsadcPad = 0xb8061528;

struct PwmRegs {
    uint32_t control, divider, duty;
};

PwmRegs regs_of(uint32_t base, int channel)
{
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
    Divider best_div = {3, 4095};
    uint64_t best = target + 1;
    for (uint32_t m = 0; m < 4; ++m) {
        uint64_t clock = PWM_CLOCK_HZ >> m;
        uint64_t q = clock / target;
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

constexpr uint32_t kTotalMax = 0xFFF;  // the 12-bit total field of the duty register

bool valid_rate(uint32_t frequency, uint32_t total)
{
    if (frequency == 0 || total == 0) {
        printf("PWM frequency %u or total %u is 0...\n", frequency, total);
        return false;
    }
    if (total > kTotalMax) {
        printf("PWM total %u does not fit the duty register...\n", total);
        return false;
    }
    return true;
}

void write_divider(uint32_t reg, Divider d)
{
    IoReg_Mask32(reg, ~(0x80000000u | 0x20000000u | 0x3FFFu), 0x80000000u | (d.m & 3) << 12 | (d.n & 0xFFF));
}

void write_duty_total(uint32_t reg, uint32_t total, uint32_t duty)
{
    IoReg_Mask32(reg, ~0x0FFF0FFFu, (duty & 0xFFF) << 16 | (total & 0xFFF));
}

uint32_t control_bits(int invert) { return (invert != 0 ? 0x80000000u : 0) | 0x40000000u; }

int set_duty(uint32_t reg, int duty)
{
    uint32_t v = IoReg_Read32(reg);
    int total = int(v & 0xFFF);
    if (duty > total)
        duty = total;
    if (duty < 1)
        duty = 0;
    IoReg_Write32(reg, (v & ~0x0FFF0000u) | uint32_t(duty) << 16);
    return 0;
}

uint32_t route_of(uint32_t reg, int output, int width)
{
    return (IoReg_Read32(reg) >> (width * output)) & ((1u << width) - 1);
}

void set_route(uint32_t reg, int output, int width, int pwm)
{
    uint32_t shift = uint32_t(width * output);
    uint32_t field = ((1u << width) - 1) << shift;
    IoReg_Mask32(reg, ~field, (uint32_t(pwm) << shift) & field);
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
    IoReg_Mask32(r.control, ~(0x80000000u | 0x40000000u | 0x20000000u | 0x08000000u),
                 control_bits(invert) | 0x20000000u);
    return 0;
}

int IsoPwm_Setup(int channel, uint32_t frequency, uint32_t total, uint32_t duty, int invert)
{
    if (channel < 0 || channel > 1 || !valid_rate(frequency, total))
        return -1;
    Divider d = choose_divider(uint64_t(frequency) * total);
    PwmRegs r = regs_of(kIsoPwmBase, channel);
    IoReg_Mask32(r.control, ~(0x80000000u | 0x40000000u | 0x08000000u), control_bits(invert));
    write_divider(r.divider, d);
    write_duty_total(r.duty, total, duty);
    return 0;
}

int UniPwm_Setup(int output, int pwm, uint32_t frequency, uint32_t total, uint32_t duty, int invert)
{
    if (output < 0 || output > 7 || pwm < 0 || pwm > 1 || !valid_rate(frequency, total))
        return -1;
    set_route(kUniPwmRoute, output, 4, pwm);
    return Pwm_Setup(pwm, frequency, total, duty, invert);
}

int IsoUniPwm_Setup(int output, int pwm, uint32_t frequency, uint32_t total, uint32_t duty, int invert)
{
    if (output < 0 || output > 1 || pwm < 0 || pwm > 1 || !valid_rate(frequency, total))
        return -1;
    set_route(kIsoUniPwmRoute, output, 2, pwm);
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
    return Pwm_SetDuty(int(route_of(kUniPwmRoute, output, 4) & 7), duty);
}

int IsoUniPwm_SetDuty(int output, int duty)
{
    if (output < 0 || output > 1)
        return -1;
    return IsoPwm_SetDuty(int(route_of(kIsoUniPwmRoute, output, 2)), duty);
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
    if ((ctl & 1) != 0)
        IoReg_Write32(kLsadcControl, ctl & ~1u);
    IoReg_Write32(kLsadcChannel + 4u * uint32_t(channel),
                  0x80000000u | (uint32_t(channel) & 0xF) << 12 | (voltage_mode ? 0 : 0x100u));
    return 0;
}

int Lsadc_Read(int channel)
{
    if (channel < 0 || channel > 7)
        return -1;
    uint32_t ctl = IoReg_Read32(kLsadcControl);
    if ((ctl & 1) == 0)
        IoReg_Write32(kLsadcControl, ctl | 1);
    return int(IoReg_Read32(kLsadcChannel + 4u * uint32_t(channel)) & 0xFF);
}
