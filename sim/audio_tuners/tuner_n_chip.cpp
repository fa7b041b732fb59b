/*
 * Models a tuner that is calibrated by trial: the driver writes a coordinate pair, reads back a
 * level and searches for the lowest one. Single-register writes go through on_reg(), which counts
 * pulses and recomputes the frequency, while measurement messages only store their pair. A read
 * combines that pair, the gain register and the pulse count into the level and lock bytes. Pulses
 * count from the last change of a PLL register, so the PLL has to be programmed before it is
 * pulsed.
 */
#include "sim/audio_tuners/tuner_n_chip.h"

#include "sim/audio_tuners/ifd_model.h"

namespace sim {

namespace {

// Mirrors the bit order: 0x40 becomes 0x02 and 0x2F becomes 0xF4. The driver has to mirror the
// bytes back.
uint8_t reverse(uint8_t v)
{
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1u << i))
            out = uint8_t(out | (0x80u >> i));
    return out;
}

constexpr uint8_t kPulseBit = 0x02;
constexpr uint8_t kIntegerOnly = 0x08;
constexpr uint32_t kPllStepKhz = 32000;
// Levels from kLevelUsable up mean that the gain is sufficient; lower nonzero levels lie in 1 to
// 40.
constexpr uint8_t kLevelBase = 1, kLevelUsable = 41;

}  // namespace

// Maps sign and magnitude onto one rising scale: 0x1F gives 0, 0x00 gives 31, 0x20 gives 32 and
// 0x3F gives 63. The two zeros are therefore neighbours, not the same point.
uint8_t TunerNChip::coordinate(uint8_t v)
{
    const uint8_t mag = v & 0x1F;
    return (v & 0x20) ? uint8_t(32 + mag) : uint8_t(31 - mag);
}

// With the minimum at (32, 32), the pair (35, 28) gives 41 + 3 + 4 = 48. level_locked() calls this
// with lock_ held, so it must not take the lock.
uint8_t TunerNChip::level_at(uint8_t a, uint8_t b) const
{
    const int da = int(a) - min_a_, db = int(b) - min_b_;
    return uint8_t(kLevelUsable + (da < 0 ? -da : da) + (db < 0 ? -db : db));
}

uint8_t TunerNChip::level_locked() const
{
    // Negative counts also land here, and read() decrements positive ones only, so they stay in
    // force.
    if (zero_readings_ != 0)
        return 0;
    const uint8_t l = level_at(coordinate(regs_[0x08 - kFirstReg]), coordinate(regs_[0x09 - kFirstReg]));
    if ((regs_[0x0C - kFirstReg] & 0x7F) >= gain_needed_)
        return l;
    // Folds the distance into 1 to 40, so a level without enough gain never looks usable: a
    // distance of 45 reads 1 + 45 % 40 = 6 instead of 86.
    return uint8_t(kLevelBase + (l - kLevelUsable) % (kLevelUsable - kLevelBase));
}

void TunerNChip::on_reg(uint8_t r, uint8_t v, uint32_t* tuned)
{
    uint8_t& slot = regs_[r - kFirstReg];
    const uint8_t old = slot;
    slot = v;
    // A pulse counts on its falling edge, when the bit goes from 1 to 0.
    if (r == 0x12 && (old & kPulseBit) && !(v & kPulseBit)) {
        ++pulses_;
        ++pulses_since_pll_;
    }
    if (r == 0x10 || r == 0x14 || r == 0x15 || r == 0x16) {
        // Rewriting the same value keeps the pulses counted so far, and with them the lock.
        if (old != v)
            pulses_since_pll_ = 0;
        const uint8_t code = regs_[0x10 - kFirstReg] >> 5;
        // Codes 0 to 4 divide by 2 to 32. For higher ones the last tuned frequency stays.
        if (code > 4)
            return;
        const uint8_t r14 = regs_[0x14 - kFirstReg];
        // The low six bits of the register are the upper part of the integer and its top two bits
        // the lower part: 0x4A gives 41, plus 13 is 54. With no fraction and code 1 the LO is 54 x
        // 32000 / 4 = 432,000 kHz, and less the IF of 5820 that tunes to 426,180,000 Hz.
        const uint32_t n = uint32_t(((r14 & 0x3F) << 2) | (r14 >> 6)) + 13;
        const uint32_t f = (regs_[0x12 - kFirstReg] & kIntegerOnly)
                               ? 0
                               : uint32_t(regs_[0x16 - kFirstReg]) << 8 | regs_[0x15 - kFirstReg];
        // In Hz, rounded to whole kHz: the fraction's resolution is below 1 kHz.
        const uint64_t vcoHz = (uint64_t(n) * kPllStepKhz * 65536 + uint64_t(f) * kPllStepKhz) * 1000 / 65536;
        const uint64_t loKhz = (vcoHz / (2u << code) + 500) / 1000;
        tuned_hz_ = loKhz > if_khz_ ? uint32_t((loKhz - if_khz_) * 1000) : 0;
        *tuned = tuned_hz_;
    }
}

bool TunerNChip::write(const uint8_t* data, size_t len)
{
    uint32_t tuned = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Only this exact four-byte form is a measurement. It bypasses on_reg() and the write log.
        if (len == 4 && data[0] == 0x08 && data[2] == 0x09) {
            measurements_.push_back({data[1], data[3]});
            regs_[0x08 - kFirstReg] = data[1];
            regs_[0x09 - kFirstReg] = data[3];
            return true;
        }
        if (len != 2 || data[0] < kFirstReg || data[0] >= kFirstReg + kRegs)
            return false;
        writes_.push_back({data[0], data[1]});
        on_reg(data[0], data[1], &tuned);
    }
    if (tuned != 0)
        ifd_model().tuner_tuned(tuned);
    return true;
}

bool TunerNChip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    ++reads_;
    const bool locked = lock_after_ >= 0 && pulses_since_pll_ >= unsigned(lock_after_);
    // Evaluated before the countdown below, so a count of n yields exactly n zero levels.
    const uint8_t natural[3] = {0, level_locked(), locked ? kLocked : kUnlocked};
    if (zero_readings_ > 0)
        --zero_readings_;
    for (size_t i = 0; i < len; ++i)
        data[i] = i < 3 ? reverse(natural[i]) : 0;
    return true;
}

void TunerNChip::set_bowl_min(uint8_t a, uint8_t b)
{
    std::lock_guard<std::mutex> g(lock_);
    min_a_ = a;
    min_b_ = b;
}

void TunerNChip::set_gain_needed(uint8_t gain)
{
    std::lock_guard<std::mutex> g(lock_);
    gain_needed_ = gain;
}

void TunerNChip::set_lock_after_pulses(int pulses)
{
    std::lock_guard<std::mutex> g(lock_);
    lock_after_ = pulses;
}

void TunerNChip::set_zero_readings(int count)
{
    std::lock_guard<std::mutex> g(lock_);
    zero_readings_ = count;
}

void TunerNChip::set_if_khz(uint32_t khz)
{
    std::lock_guard<std::mutex> g(lock_);
    if_khz_ = khz;
}

uint8_t TunerNChip::reg(uint8_t r) const
{
    std::lock_guard<std::mutex> g(lock_);
    return r >= kFirstReg && r < kFirstReg + kRegs ? regs_[r - kFirstReg] : 0;
}

std::vector<std::vector<uint8_t>> TunerNChip::writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

std::vector<std::vector<uint8_t>> TunerNChip::measurements() const
{
    std::lock_guard<std::mutex> g(lock_);
    return measurements_;
}

unsigned TunerNChip::reads() const
{
    std::lock_guard<std::mutex> g(lock_);
    return reads_;
}

unsigned TunerNChip::pulses() const
{
    std::lock_guard<std::mutex> g(lock_);
    return pulses_;
}

uint32_t TunerNChip::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

// Registers, pulse counts and tuning survive; only the logs and the read count restart.
void TunerNChip::clear_log()
{
    std::lock_guard<std::mutex> g(lock_);
    writes_.clear();
    measurements_.clear();
    reads_ = 0;
}

}  // namespace sim
