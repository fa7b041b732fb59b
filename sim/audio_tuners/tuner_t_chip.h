// The silicon tuner chip of module 'T', at 7-bit address 0x60 of I2C bus 0
// when a test attaches it: 211 byte registers 0x00-0xD2 behind a one-byte
// sub-address that advances with the data (a message past 0xD2 is not
// acknowledged). Every write message is logged. Registers 0x00-0x11 read as
// computed status; a read starting at 0x00 is one refresh:
// - 0x00 bits 7:5 the revision;
// - 0x01 bits 0 and 3, the LO lock: set once a chosen number of refreshes
//   followed the start pulse (register 0x24 bit 0 rising), or only after the
//   second start pulse since the PLL registers 0x20-0x22 were written, or
//   never; bits 7:4 of 0x01 and the rest of 0x02 read as the test sets them;
// - 0x07/0x08 the monitor of the channel in 0x95 bits 3:0 (0, 1, 10, 11),
//   channel 0 falling by kRangeStep per step of 0x28 bits 4:2;
//   0x0A/0x0B the quiet monitor (13 bits);
// - 0x0C/0x0D the measurement engine: ready (0x0D bit 7) at the first refresh
//   after a pulse of 0x2D bit 0, its 15-bit value base x (range + 1) x
//   (reference code + 1) / 4096 x 2^(-gain / 4), with range 0x28 bits 4:2, the
//   reference code 0x92/0x93 and the gain code 0x16 bits 6:3 (or never
//   ready);
// - 0x0E the filter result after a pulse of 0x2E bit 4 (bit 6 done, bit 5
//   flag, bits 4:0 the code, 0x7D >> 3); 0x0F the tracking result after a
//   pulse of 0xA7 bit 6 (bit 7 done, bit 6 flag, bits 5:0 the code of the
//   band in 0x16 bits 2:1, falling by one per 2.5 % the LO rises above the
//   band's lower calibration frequency). Each result can be scripted never to
//   finish or to be flagged, and tracking codes can be forced.
// While the chip is active (0x60 bits 7:6 = 10b) it reports to the IF
// demodulator model the picture carrier that lands on its 38 MHz output:
// LO + offset + IF - 38 MHz, from the LO (0x20/0x21 N, 0x14 divider, 0x22
// reference word), the offset (0x8F-0x91, 20 bits in 46875/4096 Hz) and the
// IF (0x7D/0x7E in 46875/16 Hz).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class TunerTChip : public I2cChip {
public:
    static constexpr int kBus = 0;
    static constexpr uint16_t kAddress = 0x60;
    static constexpr int kRegs = 211;
    static constexpr int kStatusRegs = 18;
    static constexpr int kRangeStep = 500;

    enum class Result { kDone, kNever, kFlagged };

    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    void set_revision(uint8_t rev);
    // Lock after n refreshes since the start pulse; negative: never.
    void set_lock_after(int refreshes);
    void set_lock_on_second_pulse(bool on);
    // A plain status byte (the computed bits override it).
    void set_status(uint8_t reg, uint8_t value);
    // Monitor channel 0, 1, 10 or 11.
    void set_monitor(uint8_t channel, int16_t value);
    void set_quiet(uint16_t value);
    void set_measure_base(int32_t base);
    void set_measure_never(bool on);
    void set_filter_result(Result r);
    void set_tracking_result(Result r);
    // The next tracking results give these codes.
    void force_tracking_codes(const std::vector<uint8_t>& codes);

    uint8_t reg(uint8_t r) const;
    // Each write message: first register, then the data bytes.
    std::vector<std::vector<uint8_t>> writes() const;
    unsigned refreshes() const;
    unsigned start_pulses() const;
    void clear_log();
    // The monitor reading of a channel at the current registers.
    int16_t monitor(uint8_t channel) const;
    double lo_hz() const;  // 0 without a valid LO
    uint32_t tuned_hz() const;

private:
    uint8_t status(uint8_t r);
    void on_write(uint8_t r, uint8_t before, uint8_t after);
    int16_t monitor_locked(uint8_t channel) const;
    double lo_locked() const;
    int32_t measure_locked() const;
    uint8_t track_code_locked() const;

    mutable std::mutex lock_;
    uint8_t regs_[kRegs] = {};
    uint8_t status_[kStatusRegs] = {};
    uint8_t sub_ = 0;
    uint8_t revision_ = 2;
    int lock_after_ = 0;
    bool second_pulse_ = false;
    unsigned pulses_since_pll_ = 0;
    unsigned refreshes_since_pulse_ = 0;
    bool measure_pending_ = false, filter_pending_ = false, track_pending_ = false;
    uint8_t track_value_ = 0, filter_value_ = 0;
    int32_t measure_value_ = 0;
    bool measure_never_ = false;
    Result filter_result_ = Result::kDone, track_result_ = Result::kDone;
    std::deque<uint8_t> forced_codes_;
    int16_t monitor_[4] = {3500, 2048, 1024, 4028};
    uint16_t quiet_ = 0;
    int32_t measure_base_ = 2500;
    std::vector<std::vector<uint8_t>> writes_;
    unsigned refreshes_ = 0;
    unsigned start_pulses_ = 0;
    uint32_t tuned_hz_ = 0;
};

}  // namespace sim
