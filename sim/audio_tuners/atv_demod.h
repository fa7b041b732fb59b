// The sound demodulator of the audio block (analogue-TV sound), scripted by
// the tests:
// - each register the detection reads can follow a script: a list of readings
//   over board time, each held for a slot, the last one held after the end;
//   for 0xb8006204 only the detected standard (bits 12:8) and for 0xb800691c
//   only the level (bits 5:0) are scripted, the other bits read as stored;
// - 0xb8006054: bits 27 (detection cycle) and 26 (carrier-scan cycle) rise
//   once per cycle of board time and clear when written as 1; bit 15 (NICAM
//   overflow) is raised by a test and cleared by writing 0x8000; the other
//   bits are plain write-1-to-clear flags;
// - the five tone detectors (0xb8006254 + 8n): bits 15:0 read the level of
//   the carrier nearest the frequency programmed in bits 29:16 (2f/3, f in
//   kHz), or the noise floor when no carrier is within 20 kHz.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace sim {

class Clock;
class RegisterFile;

class AtvDemod {
public:
    static constexpr uint32_t kStatus = 0xb8006054;
    static constexpr uint32_t kCycleDone = 1u << 27;
    static constexpr uint32_t kScanDone = 1u << 26;
    static constexpr uint32_t kNicamOverflow = 1u << 15;
    static constexpr uint32_t kStandard = 0xb8006204;
    static constexpr uint32_t kLevel = 0xb800691c;
    static constexpr uint32_t kTone0 = 0xb8006254;
    static constexpr int kTones = 5;
    static constexpr uint64_t kDefaultSlotNs = 50'000'000;
    static constexpr uint64_t kDefaultCycleNs = 50'000'000;
    static constexpr uint32_t kToneWindowKHz = 20;

    // The registers a script may drive.
    static bool scriptable(uint32_t reg);

    // From now on board time, reading i of `reg` gives values[i] during slot
    // i; the last value holds afterwards. An empty script lets the register
    // read as stored.
    void script(uint32_t reg, std::vector<uint32_t> values, uint64_t slot_ns = kDefaultSlotNs);
    void set(uint32_t reg, uint32_t value) { script(reg, {value}); }
    // The detected standard field of 0xb8006204.
    void set_detected(uint32_t code) { set(kStandard, code << 8); }

    // Carriers the tone detectors find (kHz, level); the floor elsewhere.
    void add_carrier(uint32_t khz, uint16_t level);
    void set_noise_floor(uint16_t level);
    // The frequency codes (bits 29:16) of every tone-detector write, in order.
    std::vector<uint32_t> programmed_codes() const;
    void clear_programmed();

    void raise_nicam_overflow();
    // Length of one detection cycle (bits 27 and 26).
    void set_cycle_ns(uint64_t ns);

    void attach(RegisterFile& regs, Clock& clock);

private:
    struct Script {
        std::vector<uint32_t> values;
        uint64_t slotNs = kDefaultSlotNs;
        uint64_t startNs = 0;
    };
    struct Carrier {
        uint32_t khz;
        uint16_t level;
    };
    uint32_t read_scripted(uint32_t reg, uint32_t stored);
    uint32_t read_status(uint32_t stored);
    uint32_t write_status(uint32_t old, uint32_t value);
    uint32_t read_tone(uint32_t stored);
    uint64_t cycle() const;

    mutable std::mutex lock_;
    Clock* clock_ = nullptr;
    RegisterFile* regs_ = nullptr;
    std::map<uint32_t, Script> scripts_;
    std::vector<Carrier> carriers_;
    uint16_t floor_ = 0x40;
    std::vector<uint32_t> programmed_;
    uint64_t cycleNs_ = kDefaultCycleNs;
    uint64_t ackCycle_[2] = {};  // cycle index of the last acknowledge of bit 27, bit 26
};

AtvDemod& atv_demod();

}  // namespace sim
