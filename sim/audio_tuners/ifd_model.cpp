/*
 * Simulates the demodulator's registers by answering reads from a list of carriers and the last
 * reported tuner frequency. attach() clears the model and installs the register hooks;
 * tuner_tuned() then supplies the frequency from which rx_hz() derives what is received. A hooked
 * read goes through reading(), which takes the scene's answer first and lays the pins over it,
 * while hooked writes keep coefficients, the CR range and the soft reset state. All this state is
 * guarded by lock_, which public methods and hooks take and the private helpers expect to be held
 * already.
 */
#include "sim/audio_tuners/ifd_model.h"

#include "platform/reg_field.h"
#include "sim/board/board.h"
#include "sim/board/reg_file.h"

namespace sim {

namespace {

// A table port: the strobe bit, the index field and the coefficient field;
// `base` is the index of the first entry.
struct TablePort {
    uint32_t strobe;
    uint32_t index_lo;
    uint32_t index_mask;
    uint32_t coef_mask;
    uint32_t base;
};

constexpr TablePort kVideoFilter = {1u << 24, 16, 0x7f, 0x7fff, 0};
constexpr TablePort kGroupDelay = {1u << 20, 12, 0xff, 0x7ff, 1};
constexpr TablePort kEqA = {1u << 24, 16, 0x7f, 0x3fff, 1};
constexpr TablePort kEqB = {1u << 20, 12, 0x1f, 0x3ff, 0};
constexpr uint32_t kReadBackIndexLo = 12;
constexpr uint32_t kReadBackIndexMask = 0x1f;
constexpr uint32_t kReadBackCoefMask = 0x3ff;

template <size_t N>
void capture(std::mutex& lock, std::array<uint16_t, N>& table, const TablePort& port, uint32_t value)
{
    // Example for the group delay port: 0x00102123 has strobe bit 20 set, index 2 in bits 19:12
    // and coefficient 0x123, so with base 1 it lands in table[1]. Without the strobe nothing is
    // kept.
    if ((value & port.strobe) == 0)
        return;
    uint32_t index = (value >> port.index_lo) & port.index_mask;
    // The index field can number more entries than the table holds. Group delay with base 1 and 34
    // entries accepts indexes 1 to 34; 0 and 35 are dropped.
    if (index < port.base || index - port.base >= N)
        return;
    // The lock is taken here and std::mutex is not recursive, so a hook that calls capture() must
    // not hold it.
    std::lock_guard<std::mutex> g(lock);
    table[index - port.base] = uint16_t(value & port.coef_mask);
}

// Plain unsigned subtraction would wrap when b is the larger.
uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

constexpr uint32_t kCrControl = 0xb803200c;
constexpr uint32_t kCrOffset = 0xb8032018;
constexpr uint32_t kSoftReset = 0xb8032048;
constexpr uint32_t kAgcStatus = 0xb8032140;
constexpr uint32_t kInputLevel = 0xb803215c;
constexpr uint32_t kRfGain = 0xb803216c;
constexpr uint32_t kPgaCode = 0xb8032188;
constexpr uint32_t kAgcVarMean = 0xb8032204;
constexpr uint32_t kClampOffset = 0xb8032498;
constexpr uint32_t kMtdState = 0xb80320d0;
constexpr uint32_t kIfNco = 0xb8032010;
constexpr uint64_t kSampleHz = 54000000;
constexpr uint32_t kPositiveSetup = 0xb8032100;   // bit 0
constexpr uint32_t kSpectrumInvert = 0xb8032040;  // bit 0
// attach() hooks reads of exactly these registers for reading(). A new case in scene_reading(), or
// a pin on another register, has no effect until the register is listed here.
constexpr uint32_t kReadings[] = {kCrControl, kCrOffset,   kAgcStatus,   kInputLevel, kRfGain,
                                  kPgaCode,   kAgcVarMean, kClampOffset, kMtdState};
constexpr uint8_t kModeSecamL = 39, kModeSecamLa = 55;
// About 824 Hz per step.
constexpr double kCrUnitHz = 54e6 / 65536;

// A pin holds any set of bits: the pinned bits of a word replaced.
uint32_t pinned(uint32_t stored, uint32_t mask, uint32_t v) { return (stored & ~mask) | (v & mask); }

// The fields the scene answers in.
constexpr BitField<> kLockBit = field_bit(0), kCrOffsetCode = field_bits(19, 8), kInputLevelField = field_bits(10, 0);
constexpr BitField<> kRfGainField = field_bits(12, 0), kPgaCodeField = field_bits(11, 0);
constexpr BitField<> kClampField = field_bits(13, 0), kMtdStateField = field_bits(1, 0);
constexpr BitField<> kHigh16 = field_bits(31, 16), kLow16 = field_bits(15, 0);

}  // namespace

// The low three bits of the mode choose the picture flags: mode 39 and mode 55 both give code 7,
// hence 625 lines and SECAM. Codes 2, 5 and 6 set no colour flag.
Carrier Carrier::of(uint32_t freq_hz, uint8_t mode)
{
    Carrier c{freq_hz, mode, 80, mode == kModeSecamL || mode == kModeSecamLa};
    const uint8_t code = mode & 7;
    c.lines625 = code == 2 || code == 3 || code == 6 || code == 7;
    c.new358 = code == 0 || code == 1 || code == 3;
    c.new443 = code == 4;
    c.new_secam = code == 7;
    return c;
}

void IfdModel::add_carrier(const Carrier& c)
{
    std::lock_guard<std::mutex> g(lock_);
    carriers_.push_back(c);
}

void IfdModel::clear_carriers()
{
    std::lock_guard<std::mutex> g(lock_);
    carriers_.clear();
}

// Returns a copy, so the caller can walk it without holding the lock.
std::vector<Carrier> IfdModel::carriers() const
{
    std::lock_guard<std::mutex> g(lock_);
    return carriers_;
}

// An if_hz of 0 makes rx_hz() return freq_hz unchanged, whatever the NCO holds.
void IfdModel::tuner_tuned(uint32_t freq_hz, uint32_t if_hz)
{
    std::lock_guard<std::mutex> g(lock_);
    tuned_hz_ = freq_hz;
    chip_if_hz_ = if_hz;
    ++tunings_;
}

bool IfdModel::has_carriers() const
{
    std::lock_guard<std::mutex> g(lock_);
    return !carriers_.empty();
}

uint32_t IfdModel::rx_hz() const
{
    // Registers peeked under lock_ must stay out of kReadings, since those read hooks take lock_
    // themselves.
    const uint32_t word = regs_ == nullptr ? 0 : regs_->peek(kIfNco) & 0xfffff;
    if (chip_if_hz_ == 0 || word == 0 || tuned_hz_ == 0)
        return tuned_hz_;
    // The product needs 64 bits. Word 0x20000 gives 6.75 MHz and its mirror below is 47.25 MHz;
    // word 0xe0000 gives the same pair swapped.
    const int64_t folded = int64_t(uint64_t(word) * kSampleHz >> 20);
    const int64_t other = int64_t(kSampleHz) - folded;
    const int64_t chip = chip_if_hz_;
    // Of the two, the one nearer the chip's IF is used. With a chip IF of 5 MHz and word 0x20000
    // that is 6.75 MHz, so the received RF is 1.75 MHz below the tuned one.
    const int64_t demod = (folded > chip ? folded - chip : chip - folded) <= (other > chip ? other - chip : chip - other)
                              ? folded
                              : other;
    return uint32_t(int64_t(tuned_hz_) + chip - demod);
}

unsigned IfdModel::tunings() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tunings_;
}

// Only the nearest carrier in the band is considered: if it is too far off or does not fit the
// set-up, no other is tried. *out is left untouched on false.
bool IfdModel::demodulated(Carrier* out) const
{
    std::lock_guard<std::mutex> g(lock_);
    Carrier c{};
    if (regs_ == nullptr || !in_band(&c) || distance(c.freq_hz, rx_hz()) > kDemodHalfHz)
        return false;
    const bool positive = (regs_->peek(kPositiveSetup) & 1) != 0;
    const bool inverted = (regs_->peek(kSpectrumInvert) & 1) != 0;
    // Mode 39 needs the spectrum bit clear and mode 55 needs it set; both need the positive
    // set-up. Negative carriers skip the test.
    if (c.positive_modulation && (!positive || inverted != (c.standard == kModeSecamLa)))
        return false;
    *out = c;
    return true;
}

uint32_t IfdModel::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

// Unlike in_band(), this also finds carriers of level 0. At equal distance the one added first
// wins, because the comparison is strict.
bool IfdModel::tuned_carrier(uint32_t tolerance_hz, Carrier* out) const
{
    std::lock_guard<std::mutex> g(lock_);
    const Carrier* best = nullptr;
    for (const Carrier& c : carriers_)
        if (distance(c.freq_hz, rx_hz()) <= tolerance_hz &&
            (best == nullptr || distance(c.freq_hz, rx_hz()) < distance(best->freq_hz, rx_hz())))
            best = &c;
    if (best == nullptr)
        return false;
    *out = *best;
    return true;
}

// Keeps one Pin per register, which unpin() relies on when it stops at the first match. Pinning
// mask 1 to 1 and then mask 2 to 0 leaves mask 3 with value 1; overlapping bits take the newer
// value.
void IfdModel::pin(uint32_t reg, uint32_t mask, uint32_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    for (Pin& p : pins_)
        if (p.reg == reg) {
            p.value = pinned(p.value, mask, value);
            p.mask |= mask;
            return;
        }
    pins_.push_back({reg, mask, value & mask});
}

void IfdModel::unpin(uint32_t reg)
{
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < pins_.size(); ++i)
        if (pins_[i].reg == reg) {
            pins_.erase(pins_.begin() + long(i));
            return;
        }
}

unsigned IfdModel::soft_resets() const
{
    std::lock_guard<std::mutex> g(lock_);
    return soft_resets_;
}

// Carriers of level 0 are skipped, and nothing is found before a tuner has reported a frequency.
bool IfdModel::in_band(Carrier* out) const
{
    const Carrier* best = nullptr;
    if (tuned_hz_ == 0)
        return false;
    for (const Carrier& c : carriers_)
        if (c.level > 0 && distance(c.freq_hz, rx_hz()) <= kBandHalfHz &&
            (best == nullptr || distance(c.freq_hz, rx_hz()) < distance(best->freq_hz, rx_hz())))
            best = &c;
    if (best != nullptr)
        *out = *best;
    return best != nullptr;
}

// Lock held. Pins are applied after the scene so that they win, and they also work with no
// carriers, when the stored word is the base.
uint32_t IfdModel::reading(uint32_t reg, uint32_t stored) const
{
    uint32_t v = stored;
    if (!carriers_.empty())
        v = scene_reading(reg, stored);
    for (const Pin& p : pins_)
        if (p.reg == reg)
            v = pinned(v, p.mask, p.value);
    return v;
}

uint32_t IfdModel::scene_reading(uint32_t reg, uint32_t stored) const
{
    Carrier c{};
    const bool band = in_band(&c);
    // Meaningful only when reg is kCrControl, whose stored word holds the range; crLock is used in
    // that case alone.
    const double rangeHz = double(stored >> 20) * kCrUnitHz;
    // Widened to signed 64 bits because a carrier below the received frequency gives a negative
    // offset.
    const int64_t offsetHz = band ? int64_t(c.freq_hz) - int64_t(rx_hz()) : 0;
    const bool crLock = band && !soft_reset_ && double(offsetHz < 0 ? -offsetHz : offsetHz) <= rangeHz;
    uint32_t v = stored;
    switch (reg) {
    case kCrControl: v = kLockBit.put(stored, crLock ? 1 : 0); break;
    case kCrOffset: {
        // The offset register's range field is in 0xb803200c; the lock of
        // that range decides whether an offset is reported.
        double range = double(crange_) * kCrUnitHz;
        bool locked = band && !soft_reset_ && double(offsetHz < 0 ? -offsetHz : offsetHz) <= range;
        // Adding half a step away from zero before truncation rounds to nearest: 100 kHz is 121.36
        // steps and gives 121, and -100 kHz gives -121. The range field must be at least 122 for
        // that offset to lock.
        int64_t code = locked ? int64_t(double(offsetHz) / kCrUnitHz + (offsetHz < 0 ? -0.5 : 0.5)) : 0;
        // The range field reaches 4095 steps but the signed code only 2047, so a locked offset of
        // 3 MHz, 3641 steps, reads as 2047.
        code = code > 2047 ? 2047 : code < -2048 ? -2048 : code;
        v = kCrOffsetCode.put(stored, uint32_t(code));
        break;
    }
    case kAgcStatus: v = kLockBit.put(stored, band ? 1 : 0); break;
    case kInputLevel: v = kInputLevelField.put(stored, band ? kInputLevelInBand : 0); break;
    case kRfGain: v = kRfGainField.put(stored, band ? kRfGainInBand : kRfGainNone); break;
    case kPgaCode: v = kPgaCodeField.put(stored, band ? kPgaCodeInBand : kPgaCodeNone); break;
    // Replaces the whole word, and without a carrier in the band returns the stored one, as there
    // is no separate idle value.
    case kAgcVarMean: v = band ? field_prep({{kHigh16, kAgcVarInBand}, {kLow16, kAgcMeanInBand}}) : stored; break;
    case kClampOffset: v = kClampField.put(stored, band ? kClampInBand : kClampNone); break;
    case kMtdState: {
        const bool negativeSetup = regs_ == nullptr || (regs_->peek(kPositiveSetup) & 1) == 0;
        v = kMtdStateField.put(stored, !band ? 0 : c.positive_modulation && negativeSetup ? 2 : 1);
        break;
    }
    default: break;
    }
    return v;
}

std::array<uint16_t, 41> IfdModel::video_filter() const
{
    std::lock_guard<std::mutex> g(lock_);
    return video_filter_;
}

std::array<uint16_t, 34> IfdModel::group_delay() const
{
    std::lock_guard<std::mutex> g(lock_);
    return group_delay_;
}

std::array<uint16_t, 96> IfdModel::eq_a() const
{
    std::lock_guard<std::mutex> g(lock_);
    return eq_a_;
}

std::array<uint16_t, 32> IfdModel::eq_b() const
{
    std::lock_guard<std::mutex> g(lock_);
    return eq_b_;
}

// Forgets the scene, pins, counters and tables, so carriers must be added after this call. The
// hooks capture this, so the model must outlive them.
void IfdModel::attach(RegisterFile& regs)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        carriers_.clear();
        tuned_hz_ = 0;
        chip_if_hz_ = 0;
        tunings_ = 0;
        regs_ = &regs;
        video_filter_.fill(0);
        group_delay_.fill(0);
        eq_a_.fill(0);
        eq_b_.fill(0);
        pins_.clear();
        soft_resets_ = 0;
        soft_reset_ = false;
        crange_ = 0;
    }
    for (uint32_t reg : kReadings)
        regs.on_read(reg, [this](uint32_t addr, uint32_t stored) {
            std::lock_guard<std::mutex> g(lock_);
            return reading(addr, stored);
        });
    // Mirrors the range field for reads of kCrOffset, which are handed only their own stored word.
    // While it is 0, only an offset of exactly 0 locks.
    regs.on_write(kCrControl, [this](uint32_t, uint32_t, uint32_t v) {
        std::lock_guard<std::mutex> g(lock_);
        crange_ = v >> 20;
        return v;
    });
    regs.on_write(kSoftReset, [this](uint32_t, uint32_t, uint32_t v) {
        std::lock_guard<std::mutex> g(lock_);
        bool on = (v & 1) != 0;
        // Counts off-to-on changes, so it must run before soft_reset_ is updated: writes of 1, 1,
        // 0, 1 count two.
        soft_resets_ += on && !soft_reset_;
        soft_reset_ = on;
        return v;
    });
    regs.on_write(kIfdVideoFilterPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, video_filter_, kVideoFilter, v);
        return v;
    });
    regs.on_write(kIfdGroupDelayPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, group_delay_, kGroupDelay, v);
        return v;
    });
    regs.on_write(kIfdEqAPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, eq_a_, kEqA, v);
        return v;
    });
    regs.on_write(kIfdEqBPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, eq_b_, kEqB, v);
        return v;
    });
    regs.on_read(kIfdEqBReadBack, [this](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        // The 5-bit index covers exactly the 32 entries of eq_b_, so no bounds check is needed; a
        // wider mask or a smaller table would need one.
        uint32_t index = (stored >> kReadBackIndexLo) & kReadBackIndexMask;
        return (stored & ~kReadBackCoefMask) | eq_b_[index];
    });
}

IfdModel& ifd_model()
{
    // Never deleted, so hooks holding its address stay valid through program exit.
    static IfdModel* model = new IfdModel();
    return *model;
}

// The lambda fetches the model only when it is run, so the order in which static objects are
// initialised does not matter.
static ModelRegistration reg([](Board& b) { ifd_model().attach(b.regs()); });

}  // namespace sim
