/*
 * Implements the register side of the UART, watchdog and counter as hooks on the register file,
 * and the processor's cache and scheduling operations as direct calls on Cpu. The hooks run on the
 * thread that makes the register access, so a watchdog action or a UART observer runs inside that
 * write. Uart and Cpu guard their records with their own locks, and the queries return copies.
 * Scheduling state is looked up by the calling thread's id, so the same call can answer
 * differently on another thread.
 */
#include "sim/board/soc_models.h"

#include <cerrno>
#include <cstdio>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "sim/board/clock.h"
#include "sim/board/reg_file.h"

namespace sim {

void Uart::attach(RegisterFile& regs)
{
    regs.on_write(kUartTx, [this](uint32_t, uint32_t, uint32_t value) {
        char c = char(value & 0xFF);
        std::function<void(char)> observer;
        {
            std::lock_guard<std::mutex> g(lock_);
            out_.push_back(c);
            // Copied so that it can be called after lock_ is released; the mutex is not recursive,
            // and an observer that calls output() or clear() would otherwise deadlock.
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
    // poke() bypasses the hook, so setting the initial disabled state cannot fire the watchdog.
    regs.poke(kWatchdogControl, kDisabled);
    regs.on_write(kWatchdogControl, [this](uint32_t, uint32_t, uint32_t value) {
        // Just the low byte decides: 0x1A5 counts as disabled, 0x00 fires.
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
    // An installed action may return, and the register write then completes as usual.
    if (action_) {
        action_();
        return;
    }
    // _exit() runs no destructors and flushes no stdio buffers, so pending output has to be
    // flushed here.
    fflush(nullptr);
    fputs("[board] watchdog reset\n", stderr);
    _exit(kBoardResetStatus);
}

void SystemCounter::attach(RegisterFile& regs, Clock& clock)
{
    clock_ = &clock;
    regs.on_read(kCounter90kLow, [this](uint32_t, uint32_t) {
        uint64_t v = now();
        // Both halves come from one sample. Software has to read the low word first, or the high
        // word belongs to an earlier sample and may miss a carry.
        latched_high_ = uint32_t(v >> 32);
        return uint32_t(v);
    });
    regs.on_read(kCounter90kHigh, [this](uint32_t, uint32_t) { return latched_high_; });
}

// 90000 ticks per 10^9 ns reduces to 9 / 100000, so one second gives 90000. Multiplying first
// keeps the precision, and the product fits 64 bits for about 65 years of uptime.
uint64_t SystemCounter::now() const { return clock_ == nullptr ? 0 : clock_->uptime_ns() * 9 / 100000; }

void Cpu::cache_op(unsigned op, uintptr_t addr)
{
    std::lock_guard<std::mutex> g(lock_);
    ops_.push_back({op, addr});
    if (op == 0x05) {  // Index Load Tag
        tag_lo_ = 0;
        // The loop runs to the end so that the latest set_tag() for an index wins; an index
        // without a tag gives 0.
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

namespace {

pid_t calling_thread() { return pid_t(syscall(SYS_gettid)); }

}  // namespace

// The calling thread's policy and priority; false with errno when queries
// are made to fail.
bool Cpu::sched_query(ThreadSched* out)
{
    std::lock_guard<std::mutex> g(lock_);
    if (sched_query_error_ != 0) {
        errno = sched_query_error_;
        return false;
    }
    *out = sched_[calling_thread()];
    return true;
}

int Cpu::sched_get()
{
    ThreadSched t;
    return sched_query(&t) ? t.policy : -1;
}

int Cpu::sched_priority_get()
{
    ThreadSched t;
    return sched_query(&t) ? t.priority : -1;
}

int Cpu::sched_set(int policy, int priority)
{
    std::lock_guard<std::mutex> g(lock_);
    const pid_t self = calling_thread();
    // Logged before the checks, so refused requests appear in the log too.
    sched_switches_.push_back({policy, priority, self});
    const bool realtime = policy == SCHED_FIFO || policy == SCHED_RR;
    // As Linux: a real-time policy takes a priority of 1 to 99, the normal
    // policy only 0.
    const bool priority_fits = realtime ? priority >= 1 && priority <= 99 : priority == 0;
    // Bad arguments give EINVAL even when real-time policies are refused: SCHED_FIFO with priority
    // 0 is EINVAL, while with priority 50 it goes on to the EPERM check.
    if ((policy != SCHED_OTHER && !realtime) || !priority_fits) {
        errno = EINVAL;
        return -1;
    }
    if (realtime && !realtime_allowed_) {
        errno = EPERM;
        return -1;
    }
    sched_[self] = {policy, priority};
    return 0;
}

void Cpu::set_realtime_allowed(bool allowed)
{
    std::lock_guard<std::mutex> g(lock_);
    realtime_allowed_ = allowed;
}

void Cpu::set_sched_query_error(int error)
{
    std::lock_guard<std::mutex> g(lock_);
    sched_query_error_ = error;
}

int Cpu::sched_policy() const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = sched_.find(calling_thread());
    // Uses find() because this method is const and must not add an entry; a thread that is not in
    // the map has the normal policy.
    return it != sched_.end() ? it->second.policy : SCHED_OTHER;
}

std::vector<Cpu::SchedSwitch> Cpu::sched_switches() const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<SchedSwitch> mine;
    const pid_t self = calling_thread();
    for (const SchedSwitch& s : sched_switches_)
        if (s.thread == self)
            mine.push_back(s);
    return mine;
}

std::vector<Cpu::SchedSwitch> Cpu::sched_switches_all() const
{
    std::lock_guard<std::mutex> g(lock_);
    return sched_switches_;
}

void Cpu::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    sched_.clear();
    realtime_allowed_ = true;
    sched_query_error_ = 0;
    sched_switches_.clear();
    config1_ = kDefaultConfig1;
    tag_lo_ = 0;
    tags_.clear();
    ops_.clear();
    irq_off_ = false;
    irq_disables_ = 0;
}

}  // namespace sim
