// The SoC's register-bus I2C master (0xb8061600-0xb8061670) on the simulated
// board. It drives the chips of one I2C bus of the bus model (bus 0 unless
// set) without the kernel's devices:
// - 0xb8061604 target: the 7-bit address of the chip;
// - 0xb8061610 data: a byte written is queued for the target; 0x100 asks for
//   one byte, read from the chip at once and answered in bits 7:0 of later
//   reads of the register;
// - 0xb8061670 status: bit 3 (byte ready) reads set from the (n+1)th poll
//   after a request (n = 0 unless set; never when n < 0 or no chip answers).
// The queued bytes reach the chip as one write message when the transaction
// ends: at a read request, a change of target or when the enable register
// 0xb806166c is written 0. Every message is logged.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/board/i2c_bus.h"

namespace sim {

class RegisterFile;

constexpr uint32_t kRegbusTarget = 0xb8061604;
constexpr uint32_t kRegbusData = 0xb8061610;
constexpr uint32_t kRegbusEnable = 0xb806166c;
constexpr uint32_t kRegbusStatus = 0xb8061670;
constexpr uint32_t kRegbusReadRequest = 0x100;
constexpr uint32_t kRegbusReady = 1u << 3;

class RegbusI2cMaster {
public:
    void set_bus(int bus);
    // Status polls that read not ready after each read request; < 0: never.
    void set_ready_after(int polls);
    // Messages as the chips saw them: writes with flags 0, reads with 1.
    std::vector<I2cBuses::Message> messages() const;
    // Bytes queued and not yet delivered.
    std::vector<uint8_t> pending() const;

    void attach(RegisterFile& regs, I2cBuses& buses);

private:
    void flush();  // with lock_ held

    mutable std::mutex lock_;
    I2cBuses* buses_ = nullptr;
    int bus_ = 0;
    uint16_t target_ = 0;
    std::vector<uint8_t> queued_;
    std::vector<I2cBuses::Message> messages_;
    int ready_after_ = 0;
    int polls_ = 0;
    bool requested_ = false;
    bool answered_ = false;
    uint8_t rx_ = 0;
};

RegbusI2cMaster& regbus_i2c();

}  // namespace sim
