// The board's platform driver behind "/dev/auth" with its performance
// recorder and the recorder device "/dev/watch", and the RPC driver's control
// device "/dev/rpc100".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sim/board/device.h"

namespace sim {

class PhysMem;

// Client identification the driver accepts at registration.
extern const char kClientIdentification[];

class AuthDriver {
public:
    struct Request {
        unsigned long cmd;
        unsigned long arg;
    };

    explicit AuthDriver(PhysMem& mem) : mem_(mem) {}

    int ioctl(unsigned long cmd, unsigned long arg);

    void refuse_registration(bool on) { refuse_registration_ = on; }
    void refuse_allocation(bool on) { refuse_allocation_ = on; refuse_after_ = -1; }
    // Grants `n` more allocations, then refuses them.
    void refuse_allocation_after(int n) { refuse_after_ = n; }
    void set_watch_flag(uint32_t v) { watch_flag_ = v; }
    void set_tick_divisor(uint32_t v) { tick_divisor_ = v; }
    bool registered() const { return registered_; }

    // The performance log: request 11 keeps {buffer, size} (window address
    // of the ring, bytes), request 12 drops it, request 14 answers the end
    // position and the wrapped flag.
    struct LogState {
        uint32_t buffer = 0;
        uint32_t size = 0;
        uint32_t end = 0;    // window address of the next record
        bool wrapped = false;
    };
    static constexpr uint32_t kLogWrapped = 0x2;  // flags bit of request 14
    LogState log_state() const;
    bool log_running() const;
    // Writes one {stamp, word} record at the end position as the driver does,
    // going back to the ring's start (and setting the wrapped flag) at its
    // end. false while no log with room for a record runs.
    bool append_log_record(uint32_t stamp, uint32_t word);
    // Makes request 14 answer these words instead of the ring's state.
    void force_log_answer(uint32_t end, uint32_t flags);

    // UDF page tracking (requests 0xc02c6b14 and 0x20006b15): the file
    // behind the record's descriptor is read as it stands; when the mapping
    // is synced (board_msync) or the tracking released, every 4096-byte page
    // that differs from that snapshot sets its bit in the record's map.
    void udf_map_sync();
    // The map bytes as last written, and whether tracking is on.
    std::vector<uint8_t> udf_map() const;
    bool udf_tracking() const;
    // Descriptors the remount request (0x20006b16) synced.
    std::vector<int> ext3_syncs() const;

    std::vector<Request> requests() const;
    std::vector<unsigned long> request_codes() const;
    void clear_requests();
    std::string thread_name(pid_t tid) const;

    void reset();

private:
    int allocate(uint32_t size);
    int free_block(uint32_t cached);
    int set_udf_map(unsigned long arg);
    void compare_udf_pages();  // under lock_
    void end_udf_tracking();   // under lock_

    struct UdfTracking {
        int fd = -1;          // our duplicate of the tracked file's descriptor
        uint32_t map = 0;     // window address of the map
        std::string snapshot;
        std::vector<uint8_t> bits;
    };

    PhysMem& mem_;
    mutable std::mutex lock_;
    std::vector<Request> requests_;
    std::map<pid_t, std::string> names_;
    bool refuse_registration_ = false;
    bool refuse_allocation_ = false;
    int refuse_after_ = -1;
    bool registered_ = false;
    uint32_t watch_flag_ = 0;
    uint32_t tick_divisor_ = 1;
    LogState log_;
    bool forced_answer_ = false;
    uint32_t forced_end_ = 0;
    uint32_t forced_flags_ = 0;
    UdfTracking udf_;
    std::vector<int> ext3_syncs_;
};

// The recorder device "/dev/watch": requests 0x20006a03 (no argument) and
// 0x80086a02 (two words) are logged; any other is refused.
class WatchDevice {
public:
    struct Request {
        unsigned long cmd;
        uint32_t words[2];  // the words of 0x80086a02, else 0
        bool operator==(const Request& o) const
        {
            return cmd == o.cmd && words[0] == o.words[0] && words[1] == o.words[1];
        }
    };
    static constexpr unsigned long kCommand = 0x20006a03;
    static constexpr unsigned long kEvent = 0x80086a02;

    int ioctl(unsigned long cmd, unsigned long arg);
    std::vector<Request> requests() const;
    unsigned opens() const;
    void reset();

private:
    friend std::shared_ptr<Device> open_watch(WatchDevice& dev);
    mutable std::mutex lock_;
    std::vector<Request> requests_;
    unsigned opens_ = 0;
};

class RpcControl {
public:
    int ioctl(unsigned long cmd, unsigned long arg);
    unsigned resets() const { return resets_; }
    // Called on every ring reset (the RPC ring model registers here).
    void on_reset(std::function<void()> fn) { on_reset_ = std::move(fn); }
    void reset() { resets_ = 0; on_reset_ = nullptr; }

private:
    unsigned resets_ = 0;
    std::function<void()> on_reset_;
};

// The open-instance adapters for the device table.
std::shared_ptr<Device> open_auth(AuthDriver& drv);
std::shared_ptr<Device> open_rpc_control(RpcControl& ctl);
std::shared_ptr<Device> open_watch(WatchDevice& dev);

}  // namespace sim
