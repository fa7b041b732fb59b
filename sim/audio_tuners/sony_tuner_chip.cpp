/*
 * Models a register file whose address pointer is shared by writes and reads: a write sets it,
 * data bytes advance it, and a read carries on from where it stands. Storing a byte in the highest
 * frequency register makes the write recompute the tuned frequency once its bytes are all in.
 */
#include "sim/audio_tuners/sony_tuner_chip.h"

#include "sim/audio_tuners/ifd_model.h"

namespace sim {

namespace {
constexpr uint8_t kFreqLow = 0x10, kFreqMid = 0x11, kFreqHigh = 0x12;
constexpr uint32_t kHzPerKhz = 1000;
}  // namespace

bool SonyTunerChip::write(const uint8_t* data, size_t len)
{
    if (len == 0)
        return true;
    uint32_t tuned = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        sub_ = data[0];
        writes_.push_back({data[0], std::vector<uint8_t>(data + 1, data + len)});
        bool reachedFreq = false;
        for (size_t i = 1; i < len; ++i) {
            // Checked per byte, so a longer write that starts lower and runs through 0x12 tunes as
            // well.
            if (sub_ == kFreqHigh)
                reachedFreq = true;
            // The 8-bit address wraps from 255 to 0, which keeps it inside the 256 registers.
            regs_[sub_++] = data[i];
        }
        if (reachedFreq) {
            // Bytes 0x20, 0xA1, 0x07 give 0x7A120, or 500,000 kHz.
            uint32_t khz = regs_[kFreqLow] | uint32_t(regs_[kFreqMid]) << 8 | uint32_t(regs_[kFreqHigh] & 0x0f) << 16;
            tuned_hz_ = khz * kHzPerKhz;
            tuned = tuned_hz_;
        }
    }
    // Zero means that this write did not tune, or tuned to 0 kHz; neither is reported.
    if (tuned != 0)
        ifd_model().tuner_tuned(tuned);
    return true;
}

bool SonyTunerChip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < len; ++i)
        data[i] = regs_[sub_++];
    return true;
}

uint8_t SonyTunerChip::reg(uint8_t index) const
{
    std::lock_guard<std::mutex> g(lock_);
    return regs_[index];
}

std::vector<SonyTunerChip::Write> SonyTunerChip::writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

std::vector<std::vector<uint8_t>> SonyTunerChip::writes_to(uint8_t r) const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::vector<uint8_t>> out;
    for (const Write& w : writes_)
        if (w.reg == r)
            out.push_back(w.data);
    return out;
}

void SonyTunerChip::clear_log()
{
    std::lock_guard<std::mutex> g(lock_);
    writes_.clear();
}

uint32_t SonyTunerChip::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

}  // namespace sim
