// The low-IF tuner chip of module 'N', at 7-bit address 0x60 of I2C bus 0
// when a test attaches it. Writes are [register, value] messages into its 25
// registers 0x03-0x1B, or a measurement [0x08, a, 0x09, b]. A read answers
// three bytes, each with its bit order reversed on the wire:
// - byte 1, the calibration level: a stable bowl over the correction
//   coordinates of registers 8 and 9 (bit 5 sign, bits 4:0 magnitude), 41
//   plus the distance in each coordinate from the pair the test chooses; above 40 once register 0x0C bits
//   6:0 reach the scripted gain, below it before; the next n readings can be
//   scripted as 0;
// - byte 2, the PLL lock state: 0x2F while unlocked, 0x40 once locked, which
//   happens after k pulses of register 0x12 bit 1 since the PLL registers
//   last changed (0: at once; negative: never).
// Writes of the PLL registers tune the chip to LO - IF and report that
// frequency to the IF demodulator model.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class TunerNChip : public I2cChip {
public:
    static constexpr int kBus = 0;
    static constexpr uint16_t kAddress = 0x60;
    static constexpr uint8_t kFirstReg = 0x03;
    static constexpr int kRegs = 25;
    static constexpr uint8_t kUnlocked = 0x2F, kLocked = 0x40;

    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    // Bowl minimum in coordinates 0..63 (32 + m is +m, 31 - m is -m).
    void set_bowl_min(uint8_t a, uint8_t b);
    void set_gain_needed(uint8_t gain);
    void set_lock_after_pulses(int pulses);
    void set_zero_readings(int count);  // negative: every reading is 0
    void set_if_khz(uint32_t khz);

    uint8_t reg(uint8_t r) const;
    // Every [register, value] message in order (measurements not included).
    std::vector<std::vector<uint8_t>> writes() const;
    // The registers 8 and 9 values of each measurement message.
    std::vector<std::vector<uint8_t>> measurements() const;
    unsigned reads() const;
    unsigned pulses() const;
    uint32_t tuned_hz() const;
    void clear_log();
    // The level at a coordinate pair as the chip reports it once the gain is reached.
    uint8_t level_at(uint8_t a, uint8_t b) const;

private:
    static uint8_t coordinate(uint8_t regValue);
    uint8_t level_locked() const;
    void on_reg(uint8_t r, uint8_t v, uint32_t* tuned);

    mutable std::mutex lock_;
    uint8_t regs_[kRegs] = {};
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<std::vector<uint8_t>> measurements_;
    uint8_t min_a_ = 32, min_b_ = 32;
    uint8_t gain_needed_ = 52;
    int lock_after_ = 0;
    int zero_readings_ = 0;
    unsigned pulses_since_pll_ = 0;
    unsigned pulses_ = 0;
    unsigned reads_ = 0;
    uint32_t if_khz_ = 5820;
    uint32_t tuned_hz_ = 0;
};

}  // namespace sim
