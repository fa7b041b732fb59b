/*
 * Builds the single simulated board and returns it to its power-on state. Construction connects
 * the register mirror, the clock and the device nodes before the models attach. A reset clears the
 * parts first, attaches the core models again and runs the added hooks last, so those find the
 * core already in place.
 */
#include "sim/board/board.h"

#include "platform/board.h"

namespace sim {

Board& Board::get()
{
    static Board* board = new Board();  // lives until the process ends
    return *board;
}

Board::Board() : auth_(mem_)
{
    mem_.on_mapped = [this] { regs_.set_mirror(mem_.reg_mirror()); };
    regs_.set_time_source([this] { return clock_.uptime_ns(); });
    devices_.add_node("/dev/auth", [this](const OpenRequest&) { return open_auth(auth_); });
    devices_.add_node("/dev/rpc100", [this](const OpenRequest&) { return open_rpc_control(rpc_control_); });
    devices_.add_node("/dev/watch", [this](const OpenRequest&) { return open_watch(watch_); });
    i2c_.add_nodes(devices_);
    attach_models();
}

void Board::attach_models()
{
    uart_.attach(regs_);
    watchdog_.attach(regs_);
    counter_.attach(regs_, clock_);
    memmove_.attach(regs_, mem_, [this] { return clock_.uptime_ns(); });
}

void Board::reset()
{
    storage_syncs_ = 0;
    mem_.clear();
    regs_.reset();
    // Memory that is still mapped may not report on_mapped again, so the mirror is set here as
    // well.
    if (mem_.mapped())
        regs_.set_mirror(mem_.reg_mirror());
    auth_.reset();
    rpc_control_.reset();
    uart_.clear();
    watchdog_.reset();
    cpu_.reset();
    memmove_.reset();
    watch_.reset();
    i2c_.reset();
    attach_models();
    for (auto& fn : reset_hooks_)
        fn();
}

ModelRegistration::ModelRegistration(std::function<void(Board&)> attach)
{
    Board& b = Board::get();
    attach(b);
    // The hook keeps its own copy of attach; the reference stays valid because the board is never
    // destroyed.
    b.on_reset([attach, &b] { attach(b); });
}

std::string Board::host_path(const std::string& board_path) const
{
    char buf[4096];
    if (board_resolve(board_path.c_str(), buf, sizeof buf) != 0)
        return board_path;
    return buf;
}

}  // namespace sim
