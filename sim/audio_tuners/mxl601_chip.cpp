/*
 * Emulates the chip's I2C side as a register array with a log. A read takes two messages: write()
 * stores the selected register, then read() returns and logs its value. reg() and set_reg() reach
 * the array directly and leave no log entry.
 */
#include "sim/audio_tuners/mxl601_chip.h"

namespace sim {

bool Mxl601Chip::write(const uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    if (len != 2)
        return false;  // the chip takes {register, value} and read selections only
    // A selection is not logged as a write, and it persists, so repeated reads return the same
    // register.
    if (data[0] == kReadPrefix) {
        read_reg_ = data[1];
        return true;
    }
    writes_.push_back({data[0], data[1]});
    regs_[data[0]] = data[1];
    return true;
}

bool Mxl601Chip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    if (len != 1)
        return false;
    reads_.push_back(read_reg_);
    data[0] = regs_[read_reg_];
    return true;
}

uint8_t Mxl601Chip::reg(uint8_t r) const
{
    std::lock_guard<std::mutex> g(lock_);
    return regs_[r];
}

void Mxl601Chip::set_reg(uint8_t r, uint8_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    regs_[r] = value;
}

std::vector<Mxl601Chip::Write> Mxl601Chip::writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

std::vector<uint8_t> Mxl601Chip::reads() const
{
    std::lock_guard<std::mutex> g(lock_);
    return reads_;
}

void Mxl601Chip::clear_log()
{
    std::lock_guard<std::mutex> g(lock_);
    writes_.clear();
    reads_.clear();
}

}  // namespace sim
