// The audio block of the simulated board (0xb8006000-0xb800693c): plain
// registers, plus what the audio driver waits on and measures.
// - The apply bit (31) of the two output-path control registers, 0xb8006704
//   and 0xb8006800: after a write that sets it while the path is idle, it
//   reads 1 for a settable number of reads and then clears, or sticks. A
//   write of the path's volume registers while it is busy is counted as a
//   broken handshake.
// - The overflow flags of 0xb80067b4 (bits 1:0): raised by a test, cleared
//   by writing them back as 1.
// - The four peak detectors (noise reduction 0xb80061b0/bc, OptAVC
//   0xb80061d0/dc): bits 15:0 follow an envelope of 20 ms slots of board time.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class Clock;
class RegisterFile;

class AudioBlock {
public:
    static constexpr uint32_t kMainCtrl = 0xb8006704;
    static constexpr uint32_t kTsCtrl = 0xb8006800;
    static constexpr uint32_t kApply = 1u << 31;
    static constexpr uint32_t kOverflowStatus = 0xb80067b4;
    static constexpr uint32_t kOverflowFlags = 0x3;
    static constexpr int kStuck = -1;
    static constexpr uint32_t kMainVolumes[3] = {0xb8006708, 0xb800670c, 0xb8006710};
    static constexpr uint32_t kTsVolume = 0xb8006808;

    enum class Peak { NrLeft, NrRight, AvcLeft, AvcRight };
    static constexpr uint32_t kPeakRegs[4] = {0xb80061b0, 0xb80061bc, 0xb80061d0, 0xb80061dc};
    static constexpr uint64_t kSlotNs = 20'000'000;

    // Reads of the apply bit that still give 1 after an apply (kStuck: every
    // read, until set_busy_reads is called again). 1 at reset.
    void set_busy_reads(uint32_t ctrl, int reads);
    // Apply writes the path took since reset, and writes of its volume
    // registers while it was busy.
    int applies(uint32_t ctrl) const;
    int busy_writes(uint32_t ctrl) const;

    void raise_overflow(uint32_t flags);
    uint32_t overflow() const;

    // From now on board time, slot i (20 ms each) gives values[i]; the last
    // value holds after the end. An empty envelope lets the register read as
    // stored.
    void set_peak_envelope(Peak peak, std::vector<uint16_t> values);
    void set_peak(Peak peak, uint16_t value) { set_peak_envelope(peak, {value}); }

    void attach(RegisterFile& regs, Clock& clock);

private:
    struct Handshake {
        int busyReads = 1;
        int busyLeft = 0;  // reads until the bit clears; kStuck sticks
        int applies = 0;
        int busyWrites = 0;
    };
    struct Envelope {
        std::vector<uint16_t> values;
        uint64_t startNs = 0;
    };
    Handshake& handshake(uint32_t ctrl) { return ctrl == kTsCtrl ? ts_ : main_; }
    const Handshake& handshake(uint32_t ctrl) const { return ctrl == kTsCtrl ? ts_ : main_; }
    uint32_t read_ctrl(uint32_t addr, uint32_t stored);
    uint32_t write_ctrl(uint32_t addr, uint32_t old, uint32_t value);
    uint32_t read_peak(int n, uint32_t stored);

    mutable std::mutex lock_;
    RegisterFile* regs_ = nullptr;
    Clock* clock_ = nullptr;
    Handshake main_;
    Handshake ts_;
    Envelope peaks_[4];
};

AudioBlock& audio_block();

}  // namespace sim
