// The hardware semaphore of the system-on-chip (0xb801a000), shared between
// the main processor and the video firmware: a read while it is free grants
// it and reads non-zero (1), a read while it is held reads 0, and a write of
// 0 releases it. A test may hold it for the firmware, for good or for a
// stretch of board time.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t kHwSemaphore = 0xb801a000;

class HwSemaphore {
public:
    // Held by the other side: every read of the system sees 0 until released.
    void hold_by_firmware(bool held)
    {
        firmware_ = held;
        firmware_until_ns_ = 0;
    }
    // Held by the other side from now until this much board time has passed.
    void hold_by_firmware_for(uint32_t ms);
    bool held() const { return held_; }
    // Grants the system has been given since the board started.
    int grants() const { return grants_; }

    void attach(class RegisterFile& regs);

private:
    bool firmware_ = false;
    uint64_t firmware_until_ns_ = 0;
    bool held_ = false;
    int grants_ = 0;
};

HwSemaphore& hw_semaphore();

}  // namespace sim
