// The simulated board as a whole: what the board seam talks to on this host,
// and what tests set up and inspect. The system itself never includes this.
#pragma once

#include <atomic>
#include <string>

#include "sim/board/clock.h"
#include "sim/board/device.h"
#include "sim/board/i2c_bus.h"
#include "sim/video/memmove_engine.h"
#include "sim/board/phys_mem.h"
#include "sim/board/platform_driver.h"
#include "sim/board/reg_file.h"
#include "sim/board/soc_models.h"

namespace sim {

class Board {
public:
    static Board& get();

    Clock& clock() { return clock_; }
    PhysMem& mem() { return mem_; }
    RegisterFile& regs() { return regs_; }
    DeviceTable& devices() { return devices_; }
    AuthDriver& auth() { return auth_; }
    RpcControl& rpc_control() { return rpc_control_; }
    Uart& uart() { return uart_; }
    Watchdog& watchdog() { return watchdog_; }
    SystemCounter& counter() { return counter_; }
    Cpu& cpu() { return cpu_; }
    MemMoveEngine& memmove() { return memmove_; }
    WatchDevice& watch() { return watch_; }
    // Chip models attach here from their ModelRegistration, which runs after
    // the buses' own reset.
    I2cBuses& i2c() { return i2c_; }

    // Back to the state after power-on: memory and registers zero, models
    // re-attached, no blocks, requests or logs. Open descriptors stay.
    void reset();

    // The host path of a board path.
    std::string host_path(const std::string& board_path) const;

    // File-system syncs the system asked for (board_sync_storage) since the
    // last reset.
    unsigned storage_syncs() const { return storage_syncs_.load(); }
    void note_storage_sync() { ++storage_syncs_; }

    // Functions to run on every reset, for models added by later layers.
    void on_reset(std::function<void()> fn) { reset_hooks_.push_back(std::move(fn)); }

private:
    Board();
    void attach_models();

    Clock clock_;
    PhysMem mem_;
    RegisterFile regs_;
    DeviceTable devices_;
    AuthDriver auth_;
    RpcControl rpc_control_;
    Uart uart_;
    Watchdog watchdog_;
    SystemCounter counter_;
    Cpu cpu_;
    MemMoveEngine memmove_;
    WatchDevice watch_;
    I2cBuses i2c_;
    std::vector<std::function<void()>> reset_hooks_;
    std::atomic<unsigned> storage_syncs_{0};
};

// A model beside the core ones registers itself from its own file with a
// static ModelRegistration: `attach` runs at once and again after every
// Board::reset(), and typically hooks registers and adds device nodes.
struct ModelRegistration {
    explicit ModelRegistration(std::function<void(Board&)> attach);
};

}  // namespace sim
