// The MxL601 tuner chip, at 7-bit address 0x60 of I2C bus 0 when a test
// attaches it: 256 byte registers written as {register, value} messages; a
// read is the write {0xFB, register} followed by a one-byte read. Register
// 0x1E bit 4 is the status flag. Every register write is logged as
// (register, value) and every register read by its number. Its driver (the
// stand-in in sim/audio_tuners/mxl601/) tells the IF demodulator model where it tunes.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class Mxl601Chip : public I2cChip {
public:
    static constexpr int kBus = 0;
    static constexpr uint16_t kAddress = 0x60;
    static constexpr uint8_t kReadPrefix = 0xFB;
    static constexpr uint8_t kStatusReg = 0x1E;
    static constexpr uint8_t kStatusFlag = 0x10;

    struct Write {
        uint8_t reg;
        uint8_t value;
        bool operator==(const Write& o) const { return reg == o.reg && value == o.value; }
    };

    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    uint8_t reg(uint8_t r) const;
    void set_reg(uint8_t r, uint8_t value);
    std::vector<Write> writes() const;
    std::vector<uint8_t> reads() const;
    void clear_log();

private:
    mutable std::mutex lock_;
    uint8_t regs_[256] = {};
    uint8_t read_reg_ = 0;
    std::vector<Write> writes_;
    std::vector<uint8_t> reads_;
};

}  // namespace sim
