// Small models of the system-on-chip: UART transmitter, watchdog, the 90 kHz
// system counter and the main processor's cache and interrupt controls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/types.h>
#include <string>
#include <vector>

namespace sim {

class RegisterFile;
class Clock;

constexpr uint32_t kUartTx = 0xb801b100;
constexpr uint32_t kWatchdogControl = 0xb801bb00;
constexpr uint32_t kWatchdogClear = 0xb801bb04;
constexpr uint32_t kWatchdogOverflow = 0xb801bb0c;
constexpr uint32_t kCounter90kLow = 0xb801b690;
constexpr uint32_t kCounter90kHigh = 0xb801b694;

// Exit status of the process when the watchdog resets the board.
constexpr int kBoardResetStatus = 99;

// Every byte written to the transmit register, NULs included.
class Uart {
public:
    void attach(RegisterFile& regs);
    std::string output() const;
    void clear();
    void set_echo(bool on) { echo_ = on; }  // copy to standard output
    // Called with every byte, on the writer's thread, after it is kept.
    void on_byte(std::function<void(char)> observer);

private:
    mutable std::mutex lock_;
    std::string out_;
    bool echo_ = true;
    std::function<void(char)> observer_;
};

// Writing the control register with anything but the disable value 0xA5
// enables the watchdog, which resets the board: the process ends with
// kBoardResetStatus, or the reset action a test installs runs instead.
class Watchdog {
public:
    static constexpr uint32_t kDisabled = 0xA5;
    void attach(RegisterFile& regs);
    bool fired() const { return fired_; }
    void on_reset(std::function<void()> action) { action_ = std::move(action); }
    // Runs when the watchdog fires, before the reset (or the test's action).
    void before_reset(std::function<void()> hook) { before_ = std::move(hook); }
    void reset() { fired_ = false; action_ = nullptr; before_ = nullptr; }

private:
    void fire();
    bool fired_ = false;
    std::function<void()> action_;
    std::function<void()> before_;
};

// The 90 kHz counter follows the board clock; reading the low word latches
// the high word.
class SystemCounter {
public:
    void attach(RegisterFile& regs, Clock& clock);
    uint64_t now() const;

private:
    Clock* clock_ = nullptr;
    uint32_t latched_high_ = 0;
};

// What the main processor's privileged operations do on the simulated board.
class Cpu {
public:
    struct CacheOp {
        unsigned op;
        uintptr_t addr;
        bool operator==(const CacheOp& o) const { return op == o.op && addr == o.addr; }
    };

    // Config1 of a 32 KiB 4-way data cache with 32-byte lines.
    static constexpr uint32_t kDefaultConfig1 = (4u << 10) | (2u << 13) | (3u << 7);

    uint32_t config1() const { return config1_; }
    void set_config1(uint32_t v) { config1_ = v; }

    void cache_op(unsigned op, uintptr_t addr);
    uint32_t dtaglo() const { return tag_lo_; }
    // Tag word that Index Load Tag gives for a cache index.
    void set_tag(uintptr_t index, uint32_t tag);
    std::vector<CacheOp> cache_ops() const;
    void clear_cache_ops();

    void irq_disable() { ++irq_disables_; irq_off_ = true; }
    void irq_enable() { irq_off_ = false; }
    bool irq_off() const { return irq_off_; }
    unsigned irq_disables() const { return irq_disables_; }

    // Scheduling of the system's threads, each thread on its own as on
    // Linux. The host's own scheduling is never changed: the policies are
    // kept here. Real-time policies are allowed, as for the board's programs,
    // which run as root; refused, they fail with EPERM as for an unprivileged
    // process. A query can be made to fail. Every switch asked for is logged
    // with the thread that asked; two switches compare by policy and priority.
    struct SchedSwitch {
        int policy;
        int priority;
        pid_t thread = 0;
        bool operator==(const SchedSwitch& o) const { return policy == o.policy && priority == o.priority; }
    };
    int sched_get();                 // the calling thread's policy, or -1 with errno
    int sched_priority_get();        // its priority, or -1 with errno
    int sched_set(int policy, int priority);  // 0, or -1 with errno
    void set_realtime_allowed(bool allowed);
    void set_sched_query_error(int error);  // 0: queries answer
    int sched_policy() const;                              // of the calling thread
    std::vector<SchedSwitch> sched_switches() const;       // those the calling thread asked for
    std::vector<SchedSwitch> sched_switches_all() const;   // every thread's, in order

    void reset();

private:
    mutable std::mutex lock_;
    struct ThreadSched {
        int policy = SCHED_OTHER;
        int priority = 0;
    };
    std::map<pid_t, ThreadSched> sched_;
    bool sched_query(ThreadSched* out);
    bool realtime_allowed_ = true;
    int sched_query_error_ = 0;
    std::vector<SchedSwitch> sched_switches_;
    uint32_t config1_ = kDefaultConfig1;
    uint32_t tag_lo_ = 0;
    std::vector<std::pair<uintptr_t, uint32_t>> tags_;
    std::vector<CacheOp> ops_;
    // Every thread that reads the system time counter disables interrupts.
    std::atomic<bool> irq_off_{false};
    std::atomic<unsigned> irq_disables_{0};
};

}  // namespace sim
