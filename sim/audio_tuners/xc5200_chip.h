// The XC5200 silicon tuner, at 7-bit address 0x60 of I2C bus 0 when a test
// attaches it. Messages carry a two-byte address (high byte first) and data;
// a message of exactly two data bytes also sets the 16-bit register at that
// address, and a read answers the register high byte first. Its reset line
// is bit 20 of the SoC register 0xb8012004: a write that clears the bit
// holds the chip in reset (firmware stopped, nothing received); the write
// that sets it again ends one pulse.
//
// Firmware: the chip is given the sequence it expects (the records of a
// firmware sequence, parsed here). The data written to each block's address
// since the last reset pulse is matched against the sequence in order;
// another write before the end starts the match again. Once the last block
// is received the firmware runs: register 18 bit 0 reads 1 - unless the chip
// is told to fail its first play, which then leaves it stopped and waiting
// for another whole play. Register 9 reads busy (0x0001) for a set number of
// polls after every register write while the firmware runs, 0 otherwise.
// A register 3 write of a running chip tunes it to value x 15625 Hz, which
// is reported to the IF demodulator model.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class Board;

class Xc5200Chip : public I2cChip {
public:
    static constexpr int kBus = 0;
    static constexpr uint16_t kAddress = 0x60;
    static constexpr uint32_t kResetReg = 0xb8012004;
    static constexpr uint32_t kResetBit = 1u << 20;
    static constexpr uint32_t kRfStepHz = 15625;

    struct Write {
        uint16_t addr;
        std::vector<uint8_t> data;
        bool operator==(const Write& o) const { return addr == o.addr && data == o.data; }
    };

    // A chip on the board's bus 0 at 0x60, its reset line hooked.
    static std::shared_ptr<Xc5200Chip> attach(Board& board);

    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    // The sequence the chip expects (records as the module plays them).
    void expect_firmware(const uint8_t* seq, size_t len);
    void set_fail_first_play(bool on);
    // Register 9 reads busy for the next n polls after each register write.
    void set_busy_polls(unsigned n);

    bool running() const;
    unsigned plays() const;          // whole plays received
    unsigned reset_pulses() const;
    uint16_t reg(uint16_t addr) const;
    std::vector<Write> writes() const;
    std::vector<Write> writes_to(uint16_t addr) const;
    std::vector<uint16_t> reads() const;  // register addresses read
    void clear_log();
    uint32_t tuned_hz() const;  // 0 before the first tune

private:
    struct Block {
        uint16_t addr;
        std::vector<uint8_t> data;
    };
    void on_reset_line(uint32_t value);
    void match(uint16_t addr, const uint8_t* data, size_t len);

    mutable std::mutex lock_;
    std::vector<Block> expected_;
    size_t block_ = 0, offset_ = 0;  // match position
    bool running_ = false;
    bool fail_first_ = false;
    bool in_reset_ = false;
    unsigned plays_ = 0;
    unsigned pulses_ = 0;
    unsigned busy_polls_ = 0, busy_left_ = 0;
    uint16_t sub_ = 0;
    std::vector<uint16_t> regs_ = std::vector<uint16_t>(65536, 0);
    std::vector<Write> writes_;
    std::vector<uint16_t> reads_;
    uint32_t tuned_hz_ = 0;
};

}  // namespace sim
