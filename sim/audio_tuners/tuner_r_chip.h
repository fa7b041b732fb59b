// The silicon tuner chip of module 'R', at 7-bit address 0x60 of I2C bus 0
// when a test attaches it: 22 byte registers behind a one-byte sub-address
// that advances with the data (a message past register 21 is not
// acknowledged). Reads of register 16 give byte [register 14] of an 11-byte
// calibration ROM, register 17 bit 0 is the ready flag (set after a chosen
// number of reads), register 18 bits 2:0 a status level. Every written byte
// is logged as (register, value). A write of register 4, the last of the PLL,
// tunes the chip: the LO is rebuilt from registers 0-4,
// (Nint + F / 2^20) x 64000 / (p x m) kHz, and LO - IF is reported to the IF
// demodulator model as the picture carrier.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class TunerRChip : public I2cChip {
public:
    static constexpr int kBus = 0;
    static constexpr uint16_t kAddress = 0x60;
    static constexpr int kRegs = 22;
    static constexpr int kRomBytes = 11;

    struct Write {
        uint8_t reg;
        uint8_t value;
        bool operator==(const Write& o) const { return reg == o.reg && value == o.value; }
    };

    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    void set_rom(const std::array<uint8_t, kRomBytes>& rom);
    // Register 17 reads 0 for the next n reads, then bit 0 set.
    void set_ready_after(unsigned reads);
    void set_level(uint8_t level);
    void set_if_khz(uint32_t khz);

    uint8_t reg(uint8_t r) const;
    std::vector<Write> writes() const;
    // The registers written, in order.
    std::vector<uint8_t> written_regs() const;
    // Register numbers of the reads, in order.
    std::vector<uint8_t> reads() const;
    void clear_log();
    // The LO of registers 0-4 in kHz.
    double lo_khz() const;
    uint32_t tuned_hz() const;  // 0 before the first tune

private:
    uint8_t read_reg(uint8_t r);
    double lo_locked() const;

    mutable std::mutex lock_;
    uint8_t regs_[kRegs] = {};
    std::array<uint8_t, kRomBytes> rom_{};
    uint8_t sub_ = 0;
    unsigned not_ready_ = 0;
    uint8_t level_ = 3;
    uint32_t if_khz_ = 38000;
    std::vector<Write> writes_;
    std::vector<uint8_t> reads_;
    uint32_t tuned_hz_ = 0;
};

}  // namespace sim
