// The board clock: one clock drives sleeps, timed waits and the board's
// counters. Tests run it on virtual time (a sleep advances it at once); runs
// of the installer use real time, optionally scaled.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>

namespace sim {

class Clock {
public:
    enum class Mode { Virtual, Real };

    Clock();

    // Virtual time starting at the given wall-clock time.
    void set_virtual(const timespec& start);
    void set_virtual();  // starting at the host's time now
    // Real time; board time runs `scale` times as fast as the host's.
    void set_real(double scale = 1.0);
    Mode mode() const { return mode_; }

    timespec realtime() const;        // the board's wall clock
    uint64_t uptime_ns() const;       // since the board started
    // Sets the board's wall clock; uptime and the counters run on unchanged.
    // The host's clock is never touched.
    void set_wall_time(const timespec& t);
    void sleep_us(uint64_t usec);
    void advance_ns(uint64_t ns);     // virtual time only
    void advance_to(const timespec& t);  // virtual time only; never goes back

    // Longest real wait of one virtual timed wait before it is taken to have
    // run out: a timed wait that nobody ends costs at most this much.
    void set_wait_slice_ms(unsigned ms) { slice_ms_ = ms; }

    int cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline);
    int mutex_timedlock(pthread_mutex_t* mutex, const timespec* deadline);

private:
    int64_t base_ns() const;  // the clock before any setting of the wall time
    timespec real_deadline(const timespec* deadline, bool* full) const;

    Mode mode_ = Mode::Real;
    double scale_ = 1.0;
    std::atomic<int64_t> virtual_ns_{0};  // virtual wall clock, ns since the epoch
    int64_t boot_ns_ = 0;                 // board wall clock at start
    int64_t real_origin_ns_ = 0;          // host clock when real mode began
    int64_t board_origin_ns_ = 0;         // board clock when real mode began
    std::atomic<int64_t> wall_offset_ns_{0};  // wall clock minus base_ns()
    std::atomic<unsigned> slice_ms_{50};  // set by tests while threads wait
};

int64_t host_realtime_ns();
int64_t to_ns(const timespec& t);
timespec from_ns(int64_t ns);

}  // namespace sim
