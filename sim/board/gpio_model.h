// GPIO blocks of the simulated board: the main block (160 pins, 5 banks) and
// the always-on ISO block (49 pins, 2 banks), each with direction, output-data
// and input-data registers. An input-data read gives the driven level of
// output pins and the injected level of input pins. Also the GPIO interrupt
// device, which records its requests and can refuse them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class RegisterFile;
class DeviceTable;

constexpr uint32_t kGpioDir = 0xb801bc00;
constexpr uint32_t kGpioOut = 0xb801bc14;
constexpr uint32_t kGpioIn = 0xb801bc28;
constexpr uint32_t kIsoGpioDir = 0xb8061100;
constexpr uint32_t kIsoGpioOut = 0xb8061108;
constexpr uint32_t kIsoGpioIn = 0xb8061110;
constexpr int kGpioPins = 160;
constexpr int kIsoGpioPins = 49;

// Board path of the GPIO interrupt device on the simulated board.
constexpr const char* kGpioIrqDevice = "/dev/gpio_irq";

class GpioModel {
public:
    struct IrqRequest {
        unsigned long request;
        unsigned long arg;
        bool operator==(const IrqRequest& o) const { return request == o.request && arg == o.arg; }
    };

    // Level an input pin reads (0 or 1).
    void set_input(int pin, int level);
    void set_iso_input(int pin, int level);

    bool is_output(int pin) const;
    bool iso_is_output(int pin) const;
    // Level the pin drives (meaningful while it is an output).
    int output(int pin) const;
    int iso_output(int pin) const;

    // Requests made on the interrupt device, in order.
    std::vector<IrqRequest> irq_requests() const;
    // Makes the interrupt device refuse this request (-1, EIO).
    void refuse_irq_request(unsigned long request);

    void attach(RegisterFile& regs, DeviceTable& devices);

private:
    friend class GpioIrqDevice;
    int irq_ioctl(unsigned long request, unsigned long arg);

    mutable std::mutex lock_;
    RegisterFile* regs_ = nullptr;
    uint32_t inputs_[5] = {};
    uint32_t iso_inputs_[2] = {};
    std::vector<IrqRequest> irq_requests_;
    std::vector<unsigned long> refused_;
};

// The board's GPIO model; attached again by every Board::reset().
GpioModel& gpio();

}  // namespace sim
