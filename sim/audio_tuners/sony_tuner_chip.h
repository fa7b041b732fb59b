// The low-IF terrestrial tuner chip of module 'O', at 7-bit address 0x60 of
// I2C bus 0 when a test attaches it: 256 byte registers written with a
// one-byte register address that advances with the data. Every write is
// logged as its first register and bytes. A write that reaches register 0x12
// tunes the chip to the kHz in registers 0x10-0x12 (bits 19:16 in the low
// nibble of 0x12) and reports that frequency to the IF demodulator model.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class SonyTunerChip : public I2cChip {
public:
    static constexpr int kBus = 0;
    static constexpr uint16_t kAddress = 0x60;

    struct Write {
        uint8_t reg;
        std::vector<uint8_t> data;
        bool operator==(const Write& o) const { return reg == o.reg && data == o.data; }
    };

    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    uint8_t reg(uint8_t index) const;
    std::vector<Write> writes() const;
    // The writes that started at register r.
    std::vector<std::vector<uint8_t>> writes_to(uint8_t r) const;
    void clear_log();
    uint32_t tuned_hz() const;  // 0 before the first tune

private:
    mutable std::mutex lock_;
    uint8_t regs_[256] = {};
    uint8_t sub_ = 0;
    std::vector<Write> writes_;
    uint32_t tuned_hz_ = 0;
};

}  // namespace sim
