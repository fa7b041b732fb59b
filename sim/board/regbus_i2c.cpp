/*
 * Turns register accesses into messages on the simulated I2C buses, through hooks that attach()
 * installs. Data writes collect in a queue, flush() hands the queue to the target chip as one
 * write, and a read request fetches a byte that later data reads return. The hooks run under the
 * register file's lock and then take lock_, which guards the state kept here.
 */
#include "sim/board/regbus_i2c.h"

#include "sim/board/board.h"
#include "sim/board/reg_file.h"

namespace sim {

namespace {

constexpr uint32_t kByteMask = 0xff;
constexpr uint16_t kTargetMask = 0x7f;

}  // namespace

void RegbusI2cMaster::set_bus(int bus)
{
    std::lock_guard<std::mutex> g(lock_);
    bus_ = bus;
}

void RegbusI2cMaster::set_ready_after(int polls)
{
    std::lock_guard<std::mutex> g(lock_);
    ready_after_ = polls;
}

std::vector<I2cBuses::Message> RegbusI2cMaster::messages() const
{
    std::lock_guard<std::mutex> g(lock_);
    return messages_;
}

std::vector<uint8_t> RegbusI2cMaster::pending() const
{
    std::lock_guard<std::mutex> g(lock_);
    return queued_;
}

void RegbusI2cMaster::flush()
{
    if (queued_.empty() || buses_ == nullptr)
        return;
    if (auto chip = buses_->chip(bus_, target_))
        chip->write(queued_.data(), queued_.size());
    messages_.push_back({target_, 0, queued_});
    queued_.clear();
}

void RegbusI2cMaster::attach(RegisterFile& regs, I2cBuses& buses)
{
    {
        // This scope ends before the hooks are installed: on_write() takes the register file's
        // lock, and taking that with lock_ held would reverse the hooks' lock order and could
        // deadlock.
        std::lock_guard<std::mutex> g(lock_);
        buses_ = &buses;
        bus_ = 0;
        target_ = 0;
        queued_.clear();
        messages_.clear();
        ready_after_ = 0;
        polls_ = 0;
        requested_ = answered_ = false;
        rx_ = 0;
    }
    regs.on_write(kRegbusTarget, [this](uint32_t, uint32_t, uint32_t v) {
        std::lock_guard<std::mutex> g(lock_);
        // Must come before target_ changes, so that the queued bytes reach the chip they were
        // written for.
        flush();
        target_ = uint16_t(v & kTargetMask);
        return v;
    });
    regs.on_write(kRegbusEnable, [this](uint32_t, uint32_t, uint32_t v) {
        std::lock_guard<std::mutex> g(lock_);
        if (v == 0)
            flush();
        return v;
    });
    regs.on_write(kRegbusData, [this](uint32_t, uint32_t old, uint32_t v) {
        std::lock_guard<std::mutex> g(lock_);
        if ((v & kRegbusReadRequest) == 0) {
            queued_.push_back(uint8_t(v & kByteMask));
            // The register keeps its old content; reads take their low byte from rx_ instead.
            return old;
        }
        flush();
        requested_ = true;
        polls_ = 0;
        auto chip = buses_ != nullptr ? buses_->chip(bus_, target_) : nullptr;
        uint8_t b = 0;
        answered_ = chip != nullptr && chip->read(&b, 1);
        if (answered_) {
            rx_ = b;
            messages_.push_back({target_, kI2cRead, {b}});
        }
        return old;
    });
    regs.on_read(kRegbusData, [this](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        return (stored & ~kByteMask) | rx_;
    });
    regs.on_read(kRegbusStatus, [this](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        // With ready_after_ at 2, polls_ is 0 and 1 for two polls that read not ready, and the
        // third reads ready. Later polls stay ready until a new request zeroes polls_.
        bool ready = requested_ && answered_ && ready_after_ >= 0 && polls_ >= ready_after_;
        ++polls_;
        return ready ? stored | kRegbusReady : stored & ~kRegbusReady;
    });
}

RegbusI2cMaster& regbus_i2c()
{
    static RegbusI2cMaster* master = new RegbusI2cMaster();
    return *master;
}

static ModelRegistration reg([](Board& b) { regbus_i2c().attach(b.regs(), b.i2c()); });

}  // namespace sim
