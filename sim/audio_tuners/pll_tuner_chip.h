// A classic PLL tuner chip, on the simulated board at 7-bit address 0x60 of
// I2C bus 0. A write is one programming message: divider bits 15:8, divider
// bits 7:0, then the band's control bytes; the chip tunes to
// divider x step - IF (in 100 Hz units) and reports that frequency to the IF
// demodulator model. A read answers the status byte: the lock bit 0x40 is
// set always (the default), from the (k+1)th read after the last message,
// or never.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class PllTunerChip : public I2cChip {
public:
    static constexpr int kBus = 0;
    static constexpr uint16_t kAddress = 0x60;
    static constexpr uint8_t kLockBit = 0x40;

    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    // 0: locked at once; k: after k status reads; negative: never.
    void set_lock_after(int reads);
    // The divider arithmetic of the chip (100 Hz units).
    void set_step(uint32_t step);
    void set_if(uint32_t if_freq);

    std::vector<std::vector<uint8_t>> messages() const;
    unsigned status_reads() const;
    // The tuned RF frequency in Hz; 0 before the first programming message.
    uint32_t tuned_hz() const;

private:
    mutable std::mutex lock_;
    std::vector<std::vector<uint8_t>> messages_;
    int lock_after_ = 0;
    int reads_since_message_ = 0;
    unsigned status_reads_ = 0;
    uint32_t step_ = 625;
    uint32_t if_ = 380000;
    uint32_t tuned_hz_ = 0;
};

// The chip of the board; a new one after every Board::reset().
std::shared_ptr<PllTunerChip> pll_tuner();

}  // namespace sim
