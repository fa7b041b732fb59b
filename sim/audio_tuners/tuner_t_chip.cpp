/*
 * Models a tuner whose measurement, filter and tracking engines are started by pulsing bits in
 * control registers. write() stores each byte and passes it to on_write(), which detects the edges
 * and latches results; read() serves the low registers through status(), which turns those results
 * and the scripted settings into status bytes. The lock depends on start pulses since the last PLL
 * write and on status refreshes since the last pulse. Helpers ending in _locked expect lock_ to be
 * held, as do on_write() and status().
 */
#include "sim/audio_tuners/tuner_t_chip.h"

#include <cmath>

#include "sim/audio_tuners/ifd_model.h"

namespace sim {

namespace {
constexpr uint8_t kRegId = 0x00, kRegLock = 0x01, kRegMonLo = 0x07, kRegMonHi = 0x08, kRegQuietLo = 0x0A,
                  kRegQuietHi = 0x0B, kRegMeasLo = 0x0C, kRegMeasHi = 0x0D, kRegFilter = 0x0E, kRegTrack = 0x0F;
constexpr uint8_t kRegBand = 0x16, kRegN = 0x20, kRegNLow = 0x21, kRegRefWord = 0x22, kRegStart = 0x24,
                  kRegRange = 0x28, kRegMeasure = 0x2D, kRegFilterGo = 0x2E, kRegState = 0x60, kRegIfLo = 0x7D,
                  kRegIfHi = 0x7E, kRegOffset = 0x8F, kRegRefCode = 0x92, kRegChannel = 0x95, kRegTrackGo = 0xA7,
                  kRegDivider = 0x14;
constexpr uint8_t kLockBits = 0x09;
constexpr double kOutputIfHz = 38000000.0;
// One tracking code step corresponds to an LO change of 2.5 percent.
constexpr double kTrackStepRatio = 1.025;
// These three tables are indexed by band: the LO at which the code equals its base, that base, and
// the highest code allowed.
constexpr double kTrackLowHz[3] = {57e6, 207e6, 489e6};
constexpr int kTrackBase[3] = {48, 45, 25};
constexpr int kTrackTop[3] = {63, 63, 31};

// Maps the channel numbers 0, 1, 10 and 11 to slots 0 to 3 of the monitor values; -1 marks an
// unknown channel.
int channel_index(uint8_t channel)
{
    switch (channel) {
    case 0: return 0;
    case 1: return 1;
    case 10: return 2;
    case 11: return 3;
    default: return -1;
    }
}

bool falling(uint8_t before, uint8_t after, uint8_t mask) { return (before & mask) && !(after & mask); }
}  // namespace

bool TunerTChip::write(const uint8_t* data, size_t len)
{
    if (len == 0)
        return true;
    uint32_t report = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (data[0] >= kRegs || data[0] + (len - 1) > size_t(kRegs))
            return false;
        sub_ = data[0];
        // A lone address byte only positions the next read, so it is neither logged nor able to
        // retune.
        if (len == 1)
            return true;
        writes_.emplace_back(data, data + len);
        for (size_t i = 1; i < len; ++i) {
            const uint8_t r = sub_++;
            const uint8_t before = regs_[r];
            // Stored before on_write() runs, because the engines compute from the current
            // registers.
            regs_[r] = data[i];
            on_write(r, before, data[i]);
        }
        // Tuning is evaluated after the whole message, and only while the top two bits of the
        // state register hold 2. A write to another register can therefore still change the
        // result.
        if ((regs_[kRegState] >> 6) == 2) {
            const double lo = lo_locked();
            const int32_t raw = int32_t(regs_[kRegOffset] | regs_[kRegOffset + 1] << 8 |
                                        (regs_[kRegOffset + 2] & 0x0F) << 16);
            // Sign-extends the 20-bit offset: 0xFFFFF is 1,048,575 and becomes -1.
            const int32_t off = raw >= 0x80000 ? raw - 0x100000 : raw;
            // The IF word counts in steps of 46875 / 16 Hz, so 1280 stands for 3,750,000 Hz. The
            // offset below uses finer steps: 4096 of them make 46,875 Hz.
            const double ifHz = double(regs_[kRegIfLo] | regs_[kRegIfHi] << 8) * 46875.0 / 16.0;
            // An LO of 500 MHz with that IF and no offset gives 500 + 3.75 - 38 = 465.75 MHz.
            const double pic = lo + off * 46875.0 / 4096.0 + ifHz - kOutputIfHz;
            if (lo > 0 && pic > 0) {
                const uint32_t hz = uint32_t(pic + 0.5);
                // Only a changed frequency is reported, so the many writes that leave it alone do
                // not notify the model again.
                if (hz != tuned_hz_)
                    report = tuned_hz_ = hz;
            }
        }
    }
    if (report != 0)
        ifd_model().tuner_tuned(report);
    return true;
}

void TunerTChip::on_write(uint8_t r, uint8_t before, uint8_t after)
{
    // A write of the same value also restarts the pulse count, so the PLL needs a new start pulse
    // after it.
    if (r == kRegN || r == kRegNLow || r == kRegRefWord)
        pulses_since_pll_ = 0;
    // The start bit acts on its rising edge, unlike the engines below, which deliver on the
    // falling one.
    if (r == kRegStart && !(before & 1) && (after & 1)) {
        ++pulses_since_pll_;
        ++start_pulses_;
        refreshes_since_pulse_ = 0;
    }
    // A pulse's rising edge clears the engine's last result.
    if (r == kRegMeasure && !(before & 0x01) && (after & 0x01))
        measure_pending_ = false;
    if (r == kRegFilterGo && !(before & 0x10) && (after & 0x10))
        filter_pending_ = false;
    if (r == kRegTrackGo && !(before & 0x40) && (after & 0x40))
        track_pending_ = false;
    if (r == kRegMeasure && falling(before, after, 0x01)) {
        measure_pending_ = !measure_never_;
        // The value is latched here; later changes to range, gain or reference do not alter a
        // finished measurement.
        measure_value_ = measure_locked();
    }
    if (r == kRegFilterGo && falling(before, after, 0x10)) {
        filter_pending_ = true;
        // The filter code is bits 7:3 of the low IF byte, so 0xA8 gives 21.
        filter_value_ = uint8_t((regs_[kRegIfLo] >> 3) & 0x1F);
    }
    if (r == kRegTrackGo && falling(before, after, 0x40)) {
        track_pending_ = true;
        // Forced codes are used up one per pulse; once they run out, the code is computed from the
        // LO.
        if (!forced_codes_.empty()) {
            track_value_ = forced_codes_.front();
            forced_codes_.pop_front();
        } else {
            track_value_ = track_code_locked();
        }
    }
}

uint8_t TunerTChip::status(uint8_t r)
{
    switch (r) {
    // The revision fills bits 7:5, so a scripted status supplies only the low five bits.
    case kRegId: return uint8_t((status_[r] & 0x1F) | (revision_ & 7) << 5);
    case kRegLock: {
        const bool pulsed = pulses_since_pll_ >= (second_pulse_ ? 2u : 1u);
        // read() counts the refresh before it asks for this byte, hence the strict comparison:
        // with lock_after_ 0 the first refresh after the pulse shows the lock, with 2 the third. A
        // negative setting never locks.
        const bool locked = pulsed && lock_after_ >= 0 && refreshes_since_pulse_ > unsigned(lock_after_);
        return uint8_t((status_[r] & ~kLockBits) | (locked ? kLockBits : 0));
    }
    case kRegMonLo: return uint8_t(monitor_locked(regs_[kRegChannel] & 0x0F));
    case kRegMonHi: return uint8_t(uint16_t(monitor_locked(regs_[kRegChannel] & 0x0F)) >> 8);
    case kRegQuietLo: return uint8_t(quiet_);
    case kRegQuietHi: return uint8_t((quiet_ >> 8) & 0x1F);
    case kRegMeasLo: return measure_pending_ ? uint8_t(measure_value_) : 0;
    // Bit 7 flags a finished result and the other bits are bits 14:8 of the value, so a zero byte
    // means not ready.
    case kRegMeasHi: return measure_pending_ ? uint8_t(0x80 | ((measure_value_ >> 8) & 0x7F)) : 0;
    case kRegFilter:
        // The scripted outcome is looked at on each read, so changing it also affects a run that
        // has already ended.
        if (!filter_pending_ || filter_result_ == Result::kNever)
            return 0;
        return uint8_t(0x40 | (filter_result_ == Result::kFlagged ? 0x20 : 0) | filter_value_);
    case kRegTrack:
        if (!track_pending_ || track_result_ == Result::kNever)
            return 0;
        // Bit 7 marks completion and bit 6 the flagged outcome: code 40 reads as 0xA8, or 0xE8
        // when flagged.
        return uint8_t(0x80 | (track_result_ == Result::kFlagged ? 0x40 : 0) | (track_value_ & 0x3F));
    default: return status_[r];
    }
}

bool TunerTChip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    if (sub_ + len > size_t(kRegs))
        return false;
    // Only a read that starts at register 0 is a refresh, and it counts once whatever its length.
    // Polling the lock register on its own does not advance the lock.
    if (sub_ == 0) {
        ++refreshes_;
        ++refreshes_since_pulse_;
    }
    for (size_t i = 0; i < len; ++i, ++sub_)
        data[i] = sub_ < kStatusRegs ? status(sub_) : regs_[sub_];
    return true;
}

// Channel 0 drops by kRangeStep for each step in bits 4:2 of the range register and stops at 0.
// The other known channels return their scripted value, unknown ones 0.
int16_t TunerTChip::monitor_locked(uint8_t channel) const
{
    const int i = channel_index(channel);
    if (i < 0)
        return 0;
    if (i > 0)
        return monitor_[i];
    const int32_t v = monitor_[0] - kRangeStep * ((regs_[kRegRange] >> 2) & 7);
    return int16_t(v < 0 ? 0 : v);
}

double TunerTChip::lo_locked() const
{
    // A zero entry marks a code without a divider, which makes the LO 0.
    static constexpr int kDivider[8] = {0, 4, 16, 8, 0, 0, 32, 64};
    const int d = kDivider[regs_[kRegDivider] & 7];
    const unsigned word = regs_[kRegRefWord] & 0x7F;
    const unsigned n = unsigned(regs_[kRegN]) * 16 + (regs_[kRegNLow] & 0x1F);
    // Guards the divisions below; callers take 0 as no valid LO.
    if (d == 0 || word == 0 || n == 0)
        return 0;
    // With N 4000, reference word 24 and divider 16, the LO is 4000 x 1 MHz / 8 = 500 MHz.
    return n * (24e6 / word) / (d / 2);
}

int32_t TunerTChip::measure_locked() const
{
    const int64_t range = (regs_[kRegRange] >> 2) & 7;
    const int64_t ref = (regs_[kRegRefCode] | regs_[kRegRefCode + 1] << 8) & 0x0FFF;
    const int gain = (regs_[kRegBand] >> 3) & 0x0F;
    // The product is 64-bit to avoid overflow, and four gain steps halve the result. Base 1000,
    // range 1, reference 0x0FFF and gain 4 give 1000 x 2 x 4096 / 4096 = 2000, halved to 1000.
    const double v = double(int64_t(measure_base_) * (range + 1) * (ref + 1) / 4096) * std::pow(2.0, -gain / 4.0);
    // Capped to the 15 bits that the two status bytes can carry.
    return v > 0x7FFF ? 0x7FFF : int32_t(v);
}

uint8_t TunerTChip::track_code_locked() const
{
    // Band value 3 shares the entries of band 2, which keeps the index inside the tables.
    const int b = ((regs_[kRegBand] >> 1) & 3) > 2 ? 2 : (regs_[kRegBand] >> 1) & 3;
    const double lo = lo_locked();
    // The logarithm below needs a positive LO.
    if (lo <= 0)
        return 0;
    // In band 0 an LO of 73 MHz lies 10 steps above 57 MHz, so the code is 48 - 10 = 38. A lower
    // LO gives negative steps and a higher code, up to the band's top.
    const int steps = int(std::lround(std::log(lo / kTrackLowHz[b]) / std::log(kTrackStepRatio)));
    const int code = kTrackBase[b] - steps;
    return uint8_t(code < 0 ? 0 : code > kTrackTop[b] ? kTrackTop[b] : code);
}

void TunerTChip::set_revision(uint8_t rev)
{
    std::lock_guard<std::mutex> g(lock_);
    revision_ = rev;
}

void TunerTChip::set_lock_after(int refreshes)
{
    std::lock_guard<std::mutex> g(lock_);
    lock_after_ = refreshes;
}

void TunerTChip::set_lock_on_second_pulse(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    second_pulse_ = on;
}

// Registers that status() computes in full ignore the value set here; the identity and lock
// registers keep the bits that are not computed.
void TunerTChip::set_status(uint8_t reg, uint8_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    if (reg < kStatusRegs)
        status_[reg] = value;
}

void TunerTChip::set_monitor(uint8_t channel, int16_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    const int i = channel_index(channel);
    if (i >= 0)
        monitor_[i] = value;
}

void TunerTChip::set_quiet(uint16_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    quiet_ = value;
}

// Applies from the next measurement pulse on, since finished results are latched.
void TunerTChip::set_measure_base(int32_t base)
{
    std::lock_guard<std::mutex> g(lock_);
    measure_base_ = base;
}

void TunerTChip::set_measure_never(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    measure_never_ = on;
}

void TunerTChip::set_filter_result(Result r)
{
    std::lock_guard<std::mutex> g(lock_);
    filter_result_ = r;
}

void TunerTChip::set_tracking_result(Result r)
{
    std::lock_guard<std::mutex> g(lock_);
    track_result_ = r;
}

void TunerTChip::force_tracking_codes(const std::vector<uint8_t>& codes)
{
    std::lock_guard<std::mutex> g(lock_);
    // Replaces codes still waiting from an earlier call; an empty list returns to computed codes.
    forced_codes_.assign(codes.begin(), codes.end());
}

uint8_t TunerTChip::reg(uint8_t r) const
{
    std::lock_guard<std::mutex> g(lock_);
    // Gives the byte last written, even for low registers where a bus read would answer a status
    // value.
    return r < kRegs ? regs_[r] : 0;
}

std::vector<std::vector<uint8_t>> TunerTChip::writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

unsigned TunerTChip::refreshes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return refreshes_;
}

unsigned TunerTChip::start_pulses() const
{
    std::lock_guard<std::mutex> g(lock_);
    return start_pulses_;
}

// The counters behind the lock are separate and stay, so clearing the log in mid-sequence does not
// lose the lock.
void TunerTChip::clear_log()
{
    std::lock_guard<std::mutex> g(lock_);
    writes_.clear();
    refreshes_ = 0;
    start_pulses_ = 0;
}

// Returns what the bus would show for this channel at the current range setting.
int16_t TunerTChip::monitor(uint8_t channel) const
{
    std::lock_guard<std::mutex> g(lock_);
    return monitor_locked(channel);
}

double TunerTChip::lo_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lo_locked();
}

uint32_t TunerTChip::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

}  // namespace sim
