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

    // ---- coefficient tables, as last loaded (the coefficient bits only) ----
    std::array<uint16_t, 41> video_filter() const;
    std::array<uint16_t, 34> group_delay() const;
    std::array<uint16_t, 96> eq_a() const;
    std::array<uint16_t, 32> eq_b() const;

    void attach(RegisterFile& regs);

private:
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
