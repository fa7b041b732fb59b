/*
 * Turns the bytes of each programming message into a tuned frequency, and answers status reads
 * from a count of bytes read since that message. A message restarts that count, so lock has to be
 * reached again after each one. The static registration attaches the chip to the board and keeps
 * the pointer that pll_tuner() hands out.
 */
#include "sim/audio_tuners/pll_tuner_chip.h"

#include "sim/board/board.h"
#include "sim/audio_tuners/ifd_model.h"

namespace sim {

namespace {

constexpr uint32_t kHzPerUnit = 100;

std::shared_ptr<PllTunerChip>& board_chip()
{
    // Allocated on first use and never freed, so the registration below can use it whatever the
    // order of static initialization.
    static auto* chip = new std::shared_ptr<PllTunerChip>();
    return *chip;
}

}  // namespace

bool PllTunerChip::write(const uint8_t* data, size_t len)
{
    uint32_t tuned = 0, ifHz = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        messages_.emplace_back(data, data + len);
        reads_since_message_ = 0;
        if (len < 2)
            return true;
        uint32_t divider = (uint32_t(data[0]) << 8) | data[1];
        uint32_t units = divider * step_;
        // Divider 4096 with step 625 gives 2,560,000 units; less the IF of 380,000 that is
        // 218,000,000 Hz. The comparison keeps the unsigned subtraction from wrapping.
        tuned_hz_ = units > if_ ? (units - if_) * kHzPerUnit : 0;
        tuned = tuned_hz_;
        ifHz = if_ * kHzPerUnit;
    }
    // Runs after lock_ is released, on values copied under it.
    ifd_model().tuner_tuned(tuned, ifHz);
    return true;
}

bool PllTunerChip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < len; ++i) {
        ++status_reads_;
        // Tested before the count advances: with lock_after_ 2, bytes one and two read 0 and the
        // third has the lock bit.
        bool locked = lock_after_ >= 0 && reads_since_message_ >= lock_after_;
        ++reads_since_message_;
        data[i] = locked ? kLockBit : 0;
    }
    return true;
}

void PllTunerChip::set_lock_after(int reads)
{
    std::lock_guard<std::mutex> g(lock_);
    lock_after_ = reads;
}

void PllTunerChip::set_step(uint32_t step)
{
    std::lock_guard<std::mutex> g(lock_);
    step_ = step;
}

void PllTunerChip::set_if(uint32_t if_freq)
{
    std::lock_guard<std::mutex> g(lock_);
    if_ = if_freq;
}

std::vector<std::vector<uint8_t>> PllTunerChip::messages() const
{
    std::lock_guard<std::mutex> g(lock_);
    return messages_;
}

unsigned PllTunerChip::status_reads() const
{
    std::lock_guard<std::mutex> g(lock_);
    return status_reads_;
}

uint32_t PllTunerChip::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

std::shared_ptr<PllTunerChip> pll_tuner() { return board_chip(); }

static ModelRegistration reg([](Board& b) {
    board_chip() = b.i2c().attach(PllTunerChip::kBus, PllTunerChip::kAddress, std::make_shared<PllTunerChip>());
});

}  // namespace sim
