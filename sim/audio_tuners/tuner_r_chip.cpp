/*
 * Models a register file behind a sub-address, with some registers answered by computed values on
 * read. write() stores bytes and, when the last fraction register is among them, rebuilds the LO
 * and tunes; read() continues at the sub-address left by the last transfer. The integer and
 * fraction registers have to be in place by the end of the message that writes register 4, because
 * other writes do not retune.
 */
#include "sim/audio_tuners/tuner_r_chip.h"

#include "sim/audio_tuners/ifd_model.h"

namespace sim {

namespace {
constexpr uint8_t kRegVco = 0, kRegNint = 1, kRegFracHi = 2, kRegFracMid = 3, kRegFracLo = 4;
constexpr uint8_t kRegCalIndex = 14, kRegCalData = 16, kRegReady = 17, kRegLevel = 18;
constexpr double kRefKhz = 64000.0;
constexpr double kFractionOne = 1048576.0;  // 2^20
}  // namespace

bool TunerRChip::write(const uint8_t* data, size_t len)
{
    if (len == 0)
        return true;
    uint32_t tuned = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Checked before anything changes, so a refused message leaves registers, log and
        // sub-address alone. From register 20, two data bytes fit and three do not.
        if (data[0] >= kRegs || data[0] + (len - 1) > size_t(kRegs))
            return false;
        sub_ = data[0];
        bool pll = false;
        for (size_t i = 1; i < len; ++i) {
            writes_.push_back({sub_, data[i]});
            pll |= sub_ == kRegFracLo;
            regs_[sub_++] = data[i];
        }
        // Runs after the loop, so bytes that follow register 4 in the same message are stored
        // first.
        if (pll) {
            const double lo = lo_locked();
            // Adding 0.5 rounds to the nearest Hz. An LO at or below the IF tunes to 0, which is
            // not reported.
            tuned_hz_ = lo > if_khz_ ? uint32_t((lo - if_khz_) * 1000.0 + 0.5) : 0;
            tuned = tuned_hz_;
        }
    }
    if (tuned != 0)
        ifd_model().tuner_tuned(tuned);
    return true;
}

// The caller holds lock_. Reading has side effects: it logs the register, and for the ready
// register it uses up one not-ready answer.
uint8_t TunerRChip::read_reg(uint8_t r)
{
    reads_.push_back(r);
    switch (r) {
    // An index beyond the ROM reads 0 instead of running past the array.
    case kRegCalData: return regs_[kRegCalIndex] < kRomBytes ? rom_[regs_[kRegCalIndex]] : 0;
    case kRegReady:
        // With a count of 2, two reads answer 0 and the third answers 1.
        if (not_ready_ > 0) {
            --not_ready_;
            return 0;
        }
        return 1;
    case kRegLevel: return level_ & 0x07;
    default: return regs_[r];
    }
}

bool TunerRChip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    // After a transfer that ended at register 21 the sub-address is 22, and a read of one byte or
    // more fails until it is set again.
    if (sub_ + len > size_t(kRegs))
        return false;
    for (size_t i = 0; i < len; ++i)
        data[i] = read_reg(sub_++);
    return true;
}

void TunerRChip::set_rom(const std::array<uint8_t, kRomBytes>& rom)
{
    std::lock_guard<std::mutex> g(lock_);
    rom_ = rom;
}

void TunerRChip::set_ready_after(unsigned reads)
{
    std::lock_guard<std::mutex> g(lock_);
    not_ready_ = reads;
}

void TunerRChip::set_level(uint8_t level)
{
    std::lock_guard<std::mutex> g(lock_);
    level_ = level;
}

void TunerRChip::set_if_khz(uint32_t khz)
{
    std::lock_guard<std::mutex> g(lock_);
    if_khz_ = khz;
}

uint8_t TunerRChip::reg(uint8_t r) const
{
    std::lock_guard<std::mutex> g(lock_);
    return r < kRegs ? regs_[r] : 0;
}

std::vector<TunerRChip::Write> TunerRChip::writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

// A message with several data bytes adds one entry for each of them.
std::vector<uint8_t> TunerRChip::written_regs() const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<uint8_t> out;
    for (const Write& w : writes_)
        out.push_back(w.reg);
    return out;
}

std::vector<uint8_t> TunerRChip::reads() const
{
    std::lock_guard<std::mutex> g(lock_);
    return reads_;
}

void TunerRChip::clear_log()
{
    std::lock_guard<std::mutex> g(lock_);
    writes_.clear();
    reads_.clear();
}

// With divider bits 1 (m = 8), 0x18 in register 2 (p = 2, F = 0x80000, a half) and Nint 100, the
// LO is 100.5 x 64000 / 16 = 402,000 kHz. The caller holds lock_.
double TunerRChip::lo_locked() const
{
    const unsigned d = regs_[kRegVco] & 0x03;
    const double m = double(1u << (d + 2));
    const double p = double(1u << ((regs_[kRegFracHi] >> 4) & 0x03));
    const uint32_t f = uint32_t(regs_[kRegFracHi] & 0x0f) << 16 | uint32_t(regs_[kRegFracMid]) << 8 |
                       regs_[kRegFracLo];
    return (regs_[kRegNint] + f / kFractionOne) * kRefKhz / (p * m);
}

double TunerRChip::lo_khz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lo_locked();
}

uint32_t TunerRChip::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

}  // namespace sim
