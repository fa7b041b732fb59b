// The board's platform driver behind "/dev/auth" and the RPC driver's control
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

#include "sim/device.h"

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
    void refuse_allocation(bool on) { refuse_allocation_ = on; }
    void set_watch_flag(uint32_t v) { watch_flag_ = v; }
    void set_tick_divisor(uint32_t v) { tick_divisor_ = v; }
    bool registered() const { return registered_; }

    std::vector<Request> requests() const;
    std::vector<unsigned long> request_codes() const;
    void clear_requests();
    std::string thread_name(pid_t tid) const;

    void reset();

private:
    int allocate(uint32_t size);
    int free_block(uint32_t cached);

    PhysMem& mem_;
    mutable std::mutex lock_;
    std::vector<Request> requests_;
    std::map<pid_t, std::string> names_;
    bool refuse_registration_ = false;
    bool refuse_allocation_ = false;
    bool registered_ = false;
    uint32_t watch_flag_ = 0;
    uint32_t tick_divisor_ = 1;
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

}  // namespace sim
