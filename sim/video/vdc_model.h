// The analogue video decoder of the simulated board (block 0xb8019000-
// 0xb8019a2c): its status registers answer from one signal record that tests
// set, now or from a board time on. Until a test sets a signal every decoder
// register reads as stored, so tests that write status values directly keep
// working.
//
// Status registers while driven:
// - 0xb8019008 (REG1): bit 0 no signal, bit 1 H lock, bit 2 V lock, bit 3
//   colour lock.
// - 0xb801900c (REG2): bit 0 progressive, bit 6 new V lock, bit 7 flag358.
// - 0xb8019010 (REG3): bit 0 PAL flag, bit 1 SECAM flag, bit 2 625 lines,
//   bit 3 second 3.58 MHz flag.
// - 0xb80191c4: bits 2:0 the detected standard, bits 6:4 the standard in
//   use (bits 2:0 of 0xb80191c0, or the detected one while its bit 7 asks
//   for automatic detection).
// - noise 0xb801927c, burst magnitude 0xb801923c, the burst flags of
//   0xb8019a28 (bits 2:0, the other bits as stored), V lines 0xb80193cc and
//   0xb80193d0, HDTO 0xb8019240, CDTO 0xb8019244, the 3D memory counters
//   0xb8019740 and 0xb8019744.
// Other bits of these registers and every other decoder register are plain.
//
// On the IF path (bits 3, 1 and 0 of 0xb8019018 set) with carriers in the
// IF demodulator's RF scene, the signal is the picture of the carrier the
// demodulator passes (Carrier of ifd_model.h), or none; composite and
// S-Video signals are the ones set here.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class RegisterFile;
struct Carrier;

struct VdcSignal {
    bool present = false;
    bool h_lock = false, v_lock = false, color_lock = false;
    uint8_t detected = 0;  // colour standard code 0-7
    bool lines625 = false, secam = false, pal_flag = false;
    bool flag358 = false, flag358b = false;  // REG2 bit 7, REG3 bit 3
    bool new358 = false, new443 = false, new_secam = false;
    bool progressive = false, new_vlock = false;
    uint8_t noise = 0, burst = 0;
    uint16_t vline1 = 0, vline2 = 0;
    uint32_t hdto = 0, cdto = 0;
    uint16_t count3d_a = 0, count3d_b = 0;

    // A locked signal of the standard: present, H, V and colour lock, the
    // line family's flags and V line counts.
    static VdcSignal locked(uint8_t standard);
    // The picture of a demodulated carrier of the RF scene.
    static VdcSignal of_carrier(const Carrier& c);
};

class VdcModel {
public:
    // The signal from now on.
    void set_signal(const VdcSignal& s);
    // The signal from board time `at_ns` (uptime) on.
    void set_signal_at(uint64_t at_ns, const VdcSignal& s);
    // The signal for `duration_ns` of board time from now, then the one
    // that was in force before.
    void set_signal_for(uint64_t duration_ns, const VdcSignal& s);
    // Back to plain registers.
    void clear();
    bool driven() const;

    void attach(RegisterFile& regs);

private:
    struct Step {
        uint64_t at_ns;
        VdcSignal signal;
    };
    // The signal in force at `now`; false while not driven. Lock held.
    bool current(uint64_t now, VdcSignal* out) const;
    uint32_t reading(uint32_t addr, uint32_t stored) const;

    mutable std::mutex lock_;
    std::vector<Step> steps_;  // ordered by time
};

VdcModel& vdc_model();

}  // namespace sim
