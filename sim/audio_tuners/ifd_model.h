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
// - Modulation type (0xb80320d0 bits 1:0): 0 without a carrier in the band,
//   2 for a positive carrier while the demodulator is set up for negative
//   modulation (0xb8032100 bit 0 clear), else 1.
// - Demodulation: the carrier within kDemodHalfHz of the tuned frequency
//   reaches the decoder when the set-up fits it: a negative carrier always,
//   SECAM L under the positive set-up, SECAM L' under the positive set-up
//   with the spectrum inverted (0xb8032040 bit 0). The decoder model shows
//   its picture on the IF path.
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
    uint8_t standard;          // video mode 16-23, 39 SECAM L, 55 SECAM L'
    uint8_t level;             // signal level 0-100
    bool positive_modulation;  // the L standards
    // The picture the decoder shows once the carrier is demodulated.
    bool lines625 = true;
    uint8_t noise = 10;
    bool color_lock = true, v_lock = true;
    bool new358 = false, new443 = false, new_secam = false;

    // A clean carrier of the video mode with the flags of its colour system.
    static Carrier of(uint32_t freq_hz, uint8_t mode);
};

class IfdModel {
public:
    // ---- RF scene ----
    void add_carrier(const Carrier& c);
    void clear_carriers();
    std::vector<Carrier> carriers() const;
    // Called by the tuner chip models with the RF frequency they are tuned
    // to. A chip that gives the IF its oscillator is set for (if_hz) has the
    // RF the demodulator receives follow the IF of the demodulator's NCO
    // (0xb8032010 bits 19:0, the IF folded at 27 MHz): a higher NCO IF
    // receives a lower RF.
    void tuner_tuned(uint32_t freq_hz, uint32_t if_hz = 0);
    // 0 while no tuner was tuned since the last reset.
    uint32_t tuned_hz() const;
    // Tunings reported since the last reset.
    unsigned tunings() const;
    bool has_carriers() const;
    // The carrier the demodulator passes to the decoder; false for none.
    bool demodulated(Carrier* out) const;
    static constexpr uint32_t kDemodHalfHz = 500000;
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
    // The RF frequency the demodulator receives. Lock held.
    uint32_t rx_hz() const;
    uint32_t reading(uint32_t reg, uint32_t stored) const;
    uint32_t scene_reading(uint32_t reg, uint32_t stored) const;

    std::vector<Pin> pins_;
    RegisterFile* regs_ = nullptr;
    unsigned tunings_ = 0;
    unsigned soft_resets_ = 0;
    bool soft_reset_ = false;
    uint32_t crange_ = 0;  // CR frequency range field as last written
    mutable std::mutex lock_;
    std::vector<Carrier> carriers_;
    uint32_t tuned_hz_ = 0;
    uint32_t chip_if_hz_ = 0;
    std::array<uint16_t, 41> video_filter_{};
    std::array<uint16_t, 34> group_delay_{};
    std::array<uint16_t, 96> eq_a_{};
    std::array<uint16_t, 32> eq_b_{};
};

IfdModel& ifd_model();

}  // namespace sim
