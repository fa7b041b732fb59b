// PWM blocks and the low-speed ADC of the simulated board. The PWM and routing
// registers are plain registers; the model decodes a channel's set-up for
// tests. The ADC channel registers give an injected reading in bits 7..0.
#pragma once

#include <cstdint>

namespace sim {

class RegisterFile;

constexpr uint32_t kPwmBase = 0xb801bc84;     // main PWM channel n at + 12 n
constexpr uint32_t kIsoPwmBase = 0xb8061184;  // ISO PWM channel n at + 12 n
constexpr uint32_t kUniPwmRoute = 0xb80008cc;
constexpr uint32_t kIsoUniPwmRoute = 0xb80602a8;
constexpr uint32_t kLsadcChannel = 0xb8061500;  // channel c at + 4 c
constexpr uint32_t kLsadcControl = 0xb8061520;
constexpr uint32_t kLsadcPad = 0xb8061528;
constexpr uint32_t kPwmClockHz = 27000000;

struct PwmChannelState {
    bool enabled;  // control bit 30
    bool invert;   // control bit 31
    uint32_t m;    // pre-divider exponent
    uint32_t n;    // divider - 1
    uint32_t total;
    uint32_t duty;
    // Output frequency in Hz the set-up gives (0 without a set-up).
    double frequency() const;
};

class PwmAdcModel {
public:
    PwmChannelState pwm(int channel) const;
    PwmChannelState iso_pwm(int channel) const;

    // Reading of ADC channel c (8 bits).
    void set_adc_reading(int channel, uint8_t value);

    void attach(RegisterFile& regs);

private:
    PwmChannelState decode(uint32_t base) const;

    RegisterFile* regs_ = nullptr;
    uint8_t readings_[8] = {};
};

PwmAdcModel& pwm_adc();

}  // namespace sim
