#include "sim/board/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr uint64_t kYieldingSleepUs = 10000;  // sleeps of 10 ms and more on virtual time
constexpr useconds_t kRealPauseUs = 20;      // the real time they give the other threads

}  // namespace

int64_t to_ns(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

timespec from_ns(int64_t ns)
{
    timespec t;
    t.tv_sec = ns / 1000000000;
    t.tv_nsec = ns % 1000000000;
    return t;
}

int64_t host_realtime_ns()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return to_ns(t);
}

Clock::Clock()
{
    boot_ns_ = host_realtime_ns();
    virtual_ns_ = boot_ns_;
    real_origin_ns_ = boot_ns_;
    board_origin_ns_ = boot_ns_;
    // BOARD_CLOCK: "virtual", "real" or "real:<scale>".
    const char* env = getenv("BOARD_CLOCK");
    if (env != nullptr && strcmp(env, "virtual") == 0) {
        mode_ = Mode::Virtual;
    } else if (env != nullptr && strncmp(env, "real:", 5) == 0) {
        double s = atof(env + 5);
        if (s > 0)
            scale_ = s;
    }
}

void Clock::set_virtual(const timespec& start)
{
    virtual_ns_ = to_ns(start);
    boot_ns_ = to_ns(start);
    wall_offset_ns_ = 0;
    mode_ = Mode::Virtual;
}

void Clock::set_virtual() { set_virtual(realtime()); }

void Clock::set_real(double scale)
{
    int64_t now = base_ns();
    real_origin_ns_ = host_realtime_ns();
    board_origin_ns_ = now;
    scale_ = scale > 0 ? scale : 1.0;
    mode_ = Mode::Real;
}

int64_t Clock::base_ns() const
{
    if (mode_ == Mode::Virtual)
        return virtual_ns_.load();
    int64_t real = host_realtime_ns() - real_origin_ns_;
    return board_origin_ns_ + int64_t(double(real) * scale_);
}

timespec Clock::realtime() const { return from_ns(base_ns() + wall_offset_ns_.load()); }

uint64_t Clock::uptime_ns() const { return uint64_t(base_ns() - boot_ns_); }

void Clock::set_wall_time(const timespec& t) { wall_offset_ns_ = to_ns(t) - base_ns(); }

void Clock::sleep_us(uint64_t usec)
{
    if (mode_ == Mode::Virtual) {
        advance_ns(usec * 1000);
        // A long sleep gives the other board threads a moment of real time:
        // a thread that polls a hand-shake in 10 ms steps would otherwise
        // spend its whole time-out before the peer thread is scheduled once.
        if (usec >= kYieldingSleepUs)
            usleep(kRealPauseUs);
        else
            sched_yield();
        return;
    }
    uint64_t real_us = uint64_t(double(usec) / scale_);
    while (real_us > 0) {
        uint64_t step = real_us > 1000000 ? 1000000 : real_us;
        usleep(static_cast<useconds_t>(step));
        real_us -= step;
    }
}

void Clock::advance_ns(uint64_t ns) { virtual_ns_ += int64_t(ns); }

void Clock::advance_to(const timespec& t)
{
    int64_t target = to_ns(t) - wall_offset_ns_.load();
    int64_t cur = virtual_ns_.load();
    while (cur < target && !virtual_ns_.compare_exchange_weak(cur, target)) {
    }
}

// The host deadline of one wait for the board deadline; `full` tells whether
// the host wait covers the whole of it.
timespec Clock::real_deadline(const timespec* deadline, bool* full) const
{
    int64_t remaining = to_ns(*deadline) - to_ns(realtime());
    if (remaining < 0)
        remaining = 0;
    if (mode_ == Mode::Real) {
        *full = true;
        return from_ns(host_realtime_ns() + int64_t(double(remaining) / scale_));
    }
    int64_t slice = int64_t(slice_ms_) * 1000000;
    *full = remaining <= slice;
    return from_ns(host_realtime_ns() + (*full ? remaining : slice));
}

int Clock::cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline)
{
    if (to_ns(*deadline) <= to_ns(realtime()))
        return ETIMEDOUT;
    bool full = false;
    timespec host = real_deadline(deadline, &full);
    int rc = pthread_cond_timedwait(cond, mutex, &host);
    if (rc == ETIMEDOUT && mode_ == Mode::Virtual)
        advance_to(*deadline);
    return rc;
}

int Clock::mutex_timedlock(pthread_mutex_t* mutex, const timespec* deadline)
{
    bool full = false;
    timespec host = real_deadline(deadline, &full);
    int rc = pthread_mutex_timedlock(mutex, &host);
    if (rc == ETIMEDOUT && mode_ == Mode::Virtual)
        advance_to(*deadline);
    return rc;
}

}  // namespace sim
