/*
 * Models a UART, a watchdog, a 90 kHz counter and the CPU's cache operations. The first three act
 * through register handlers installed by their attach(), while the Cpu is called directly. The
 * UART output and the Cpu records are each guarded by a mutex.
 */
#include "sim/soc_models.h"

#include <cstdio>
#include <unistd.h>

#include "sim/clock.h"
#include "sim/reg_file.h"

namespace sim {

void Uart::attach(RegisterFile& regs)
{
    regs.on_write(kUartTx, [this](uint32_t, uint32_t, uint32_t value) {
        char c = char(value & 0xFF);
        std::function<void(char)> observer;
        {
            std::lock_guard<std::mutex> g(lock_);
            out_.push_back(c);
            // Copied under the lock but called after its release, so the observer may itself call
            // output() or clear() without deadlock.
            observer = observer_;
        }
        if (echo_) {
            fputc(c, stdout);
            if (c == '\n')
                fflush(stdout);
        }
        if (observer)
            observer(c);
        return 0u;
    });
}

void Uart::on_byte(std::function<void(char)> observer)
{
    std::lock_guard<std::mutex> g(lock_);
    observer_ = std::move(observer);
}

std::string Uart::output() const
{
    std::lock_guard<std::mutex> g(lock_);
    return out_;
}

void Uart::clear()
{
    std::lock_guard<std::mutex> g(lock_);
    out_.clear();
}

void Watchdog::attach(RegisterFile& regs)
{
    regs.poke(kWatchdogControl, kDisabled);
    regs.on_write(kWatchdogControl, [this](uint32_t, uint32_t, uint32_t value) {
        // Only the low byte counts: anything but kDisabled there fires at once, without a timeout.
        if ((value & 0xFF) != kDisabled)
            fire();
        return value;
    });
}

void Watchdog::fire()
{
    fired_ = true;
    if (before_)
        before_();
    if (action_) {
        action_();
        return;
    }
    // _exit() does not flush stdio, so buffered output must go out first.
    fflush(nullptr);
    fputs("[board] watchdog reset\n", stderr);
    _exit(kBoardResetStatus);
}

void SystemCounter::attach(RegisterFile& regs, Clock& clock)
{
    clock_ = &clock;
    regs.on_read(kCounter90kLow, [this](uint32_t, uint32_t) {
        uint64_t v = now();
        // Low must be read before high: it latches the upper half of the same sample, so a carry
        // between the two reads cannot mix them.
        latched_high_ = uint32_t(v >> 32);
        return uint32_t(v);
    });
    regs.on_read(kCounter90kHigh, [this](uint32_t, uint32_t) { return latched_high_; });
}

// One second gives 1000000000 * 9 / 100000 = 90000 ticks. Reads 0 before attach().
uint64_t SystemCounter::now() const { return clock_ == nullptr ? 0 : clock_->uptime_ns() * 9 / 100000; }

void Cpu::cache_op(unsigned op, uintptr_t addr)
{
    std::lock_guard<std::mutex> g(lock_);
    ops_.push_back({op, addr});
    if (op == 0x05) {  // Index Load Tag
        tag_lo_ = 0;
        // No break: the tag set last for an index wins, and without a match tag_lo_ stays 0.
        for (const auto& [index, tag] : tags_)
            if (index == addr)
                tag_lo_ = tag;
    }
}

void Cpu::set_tag(uintptr_t index, uint32_t tag)
{
    std::lock_guard<std::mutex> g(lock_);
    tags_.emplace_back(index, tag);
}

std::vector<Cpu::CacheOp> Cpu::cache_ops() const
{
    std::lock_guard<std::mutex> g(lock_);
    return ops_;
}

void Cpu::clear_cache_ops()
{
    std::lock_guard<std::mutex> g(lock_);
    ops_.clear();
}

void Cpu::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    config1_ = kDefaultConfig1;
    tag_lo_ = 0;
    tags_.clear();
    ops_.clear();
    irq_off_ = false;
    irq_disables_ = 0;
}

}  // namespace sim
