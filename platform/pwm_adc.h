// Register-level driver of the PWM blocks and the low-speed ADC: the main PWM
// block (channels 0..7), the always-on ISO PWM block (channels 0..1), the
// UNIPWM and ISO UNIPWM outputs routed to one of their channels, and the 8
// low-speed ADC channels. Results: 0 done, -1 refused (nothing written).
#pragma once

#include <cstdint>

constexpr uint32_t PWM_CLOCK_HZ = 27000000;

// Set-ups choose the divider that brings the PWM clock closest to
// frequency x total. A frequency or total of 0, or a total above the
// 12-bit field (4095), is refused.
int Pwm_Setup(int channel, uint32_t frequency, uint32_t total, uint32_t duty, int invert);
int IsoPwm_Setup(int channel, uint32_t frequency, uint32_t total, uint32_t duty, int invert);
int UniPwm_Setup(int output, int pwm, uint32_t frequency, uint32_t total, uint32_t duty, int invert);
int IsoUniPwm_Setup(int output, int pwm, uint32_t frequency, uint32_t total, uint32_t duty, int invert);

// The duty is clamped to 0..total of the channel.
int Pwm_SetDuty(int channel, int duty);
int IsoPwm_SetDuty(int channel, int duty);
int UniPwm_SetDuty(int output, int duty);
int IsoUniPwm_SetDuty(int output, int duty);

int Lsadc_Setup(int channel, bool voltage_mode);
// The channel's 8-bit reading, or -1 for a channel above 7.
int Lsadc_Read(int channel);
