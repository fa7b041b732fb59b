/*
 * Models a semaphore that is taken by reading its register: the read handler both tests and
 * grants, so each read of a free semaphore changes state. Firmware holds, open-ended or timed on
 * board uptime, block grants without touching held_.
 */
#include "sim/board/hw_semaphore.h"

#include "sim/board/board.h"
#include "sim/board/reg_file.h"

namespace sim {

namespace {

uint64_t now_ns() { return Board::get().clock().uptime_ns(); }

}  // namespace

void HwSemaphore::hold_by_firmware_for(uint32_t ms)
{
    firmware_ = false;
    firmware_until_ns_ = now_ns() + uint64_t(ms) * 1000000;
}

void HwSemaphore::attach(RegisterFile& regs)
{
    firmware_ = false;
    firmware_until_ns_ = 0;
    held_ = false;
    grants_ = 0;
    regs.on_read(kHwSemaphore, [this](uint32_t, uint32_t) -> uint32_t {
        // A second read by the current holder also gives 0; grants do not nest.
        if (firmware_ || held_ || now_ns() < firmware_until_ns_)
            return 0;
        held_ = true;
        ++grants_;
        return 1;
    });
    regs.on_write(kHwSemaphore, [this](uint32_t, uint32_t, uint32_t value) -> uint32_t {
        if (value == 0)
            held_ = false;
        return value;
    });
}

HwSemaphore& hw_semaphore()
{
    static HwSemaphore* model = new HwSemaphore();
    return *model;
}

static ModelRegistration reg([](Board& b) { hw_semaphore().attach(b.regs()); });

}  // namespace sim
