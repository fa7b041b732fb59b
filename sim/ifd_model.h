// The IF demodulator of the simulated board: the one model of its registers
// and of the RF scene the tuners look at.
//
// - RF scene: the carriers on the antenna (picture carrier frequency, video
//   standard, level, modulation). Tuner chip models report the frequency
//   they are tuned to; the decoder and sound models read what is found
//   there.
// - Coefficient table ports: entries written with their strobe bit are kept
//   per table (video filter 0xb8032000, group delay 0xb8032604, equaliser A
//   0xb8032610, equaliser B 0xb8032620, indexes as the ports number them);
//   the equaliser B read-back port 0xb8032624 answers the entry whose index
//   was written into it, in bits 9:0.
// - Carrier readings, answered from the RF scene for the frequency the tuner
//   chip reports: a carrier within 4 MHz is in the IF band (AGC lock
//   0xb8032140 bit 0, RF gain 0xb803216c, PGA code 0xb8032188, AGC variance
//   and mean 0xb8032204, input level 0xb803215c, clamp offset 0xb8032498
//   take their in-band values); CR lock (0xb803200c bit 0) holds when it
//   lies within the CR frequency range (bits 31:20 of 0xb803200c, in units of
//   54 MHz / 65536) and the soft reset (0xb8032048 bit 0) is off; the carrier
//   offset (0xb8032018 bits 19:8, 12-bit two's complement, same units) is
//   carrier minus tuned frequency while CR lock holds, else 0.
//   With no carrier in the scene these registers read as stored.
// - Any reading can be pinned: the pinned bits of a register read as set
//   by the test, whatever the scene says.
// Every other demodulator register is plain.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class RegisterFile;

constexpr uint32_t kIfdVideoFilterPort = 0xb8032000;
constexpr uint32_t kIfdGroupDelayPort = 0xb8032604;
constexpr uint32_t kIfdEqAPort = 0xb8032610;
constexpr uint32_t kIfdEqBPort = 0xb8032620;
constexpr uint32_t kIfdEqBReadBack = 0xb8032624;

struct Carrier {
    uint32_t freq_hz;          // picture carrier
    uint8_t standard;          // video standard code of the decoder (16-55)
    uint8_t level;             // signal level 0-100
    bool positive_modulation;  // the L standards
};

class IfdModel {
public:
    // ---- RF scene ----
    void add_carrier(const Carrier& c);
    void clear_carriers();
    std::vector<Carrier> carriers() const;
    // Called by the tuner chip models with the RF frequency they are tuned to.
    void tuner_tuned(uint32_t freq_hz);
    // 0 while no tuner was tuned since the last reset.
    uint32_t tuned_hz() const;
    // The carrier nearest the tuned frequency within tolerance_hz; false
    // when there is none.
    bool tuned_carrier(uint32_t tolerance_hz, Carrier* out) const;

    // ---- carrier readings ----
    // Bits `mask` of `reg` read as `value` until unpinned.
    void pin(uint32_t reg, uint32_t mask, uint32_t value);
    void unpin(uint32_t reg);
    // Writes that switched the soft reset on.
    unsigned soft_resets() const;

    static constexpr uint32_t kBandHalfHz = 4000000;
    static constexpr uint32_t kRfGainInBand = 0x1000, kRfGainNone = 0x1fff;
    static constexpr uint32_t kPgaCodeInBand = 0x200, kPgaCodeNone = 0xfff;
    static constexpr uint32_t kAgcVarInBand = 0x800, kAgcMeanInBand = 0x400;
    static constexpr uint32_t kInputLevelInBand = 0x200;
    static constexpr uint32_t kClampInBand = 0x3600, kClampNone = 0x3500;

    // ---- coefficient tables, as last loaded (the coefficient bits only) ----
    std::array<uint16_t, 41> video_filter() const;
    std::array<uint16_t, 34> group_delay() const;
    std::array<uint16_t, 96> eq_a() const;
    std::array<uint16_t, 32> eq_b() const;

    void attach(RegisterFile& regs);

private:
    struct Pin {
        uint32_t reg, mask, value;
    };
    // The nearest carrier within the IF band; false without one. Lock held.
    bool in_band(Carrier* c) const;
    uint32_t reading(uint32_t reg, uint32_t stored) const;
    uint32_t scene_reading(uint32_t reg, uint32_t stored) const;

    std::vector<Pin> pins_;
    unsigned soft_resets_ = 0;
    bool soft_reset_ = false;
    uint32_t crange_ = 0;  // CR frequency range field as last written
    mutable std::mutex lock_;
    std::vector<Carrier> carriers_;
    uint32_t tuned_hz_ = 0;
    std::array<uint16_t, 41> video_filter_{};
    std::array<uint16_t, 34> group_delay_{};
    std::array<uint16_t, 96> eq_a_{};
    std::array<uint16_t, 32> eq_b_{};
};

IfdModel& ifd_model();

}  // namespace sim
