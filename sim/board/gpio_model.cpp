/*
 * Answers GPIO input-register reads by merging what the system drives with what a test injects.
 * Direction and output words stay in the register file and are peeked when needed, while injected
 * levels and the interrupt device's request log live here under lock_. Attaching installs the read
 * handlers and the interrupt node, so it has to come before any pin query, which goes through
 * regs_.
 */
#include "sim/board/gpio_model.h"

#include <algorithm>
#include <cerrno>

#include "sim/board/board.h"

namespace sim {

namespace {

bool bit(uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

}  // namespace

class GpioIrqDevice : public Device {
public:
    explicit GpioIrqDevice(GpioModel& m) : model_(m) {}
    int ioctl(unsigned long request, unsigned long arg) override { return model_.irq_ioctl(request, arg); }

private:
    GpioModel& model_;
};

void GpioModel::set_input(int pin, int level)
{
    std::lock_guard<std::mutex> g(lock_);
    // Each bank word holds 32 pins: pin 37 is bank 1, bit 5. Any non-zero level sets the bit, and
    // the handler made in attach() shows it while the pin is an input.
    uint32_t& w = inputs_[pin / 32];
    w = level ? (w | (1u << (pin % 32))) : (w & ~(1u << (pin % 32)));
}

void GpioModel::set_iso_input(int pin, int level)
{
    std::lock_guard<std::mutex> g(lock_);
    uint32_t& w = iso_inputs_[pin / 32];
    w = level ? (w | (1u << (pin % 32))) : (w & ~(1u << (pin % 32)));
}

bool GpioModel::is_output(int pin) const { return bit(regs_->peek(kGpioDir + 4 * (pin / 32)), pin % 32); }
bool GpioModel::iso_is_output(int pin) const { return bit(regs_->peek(kIsoGpioDir + 4 * (pin / 32)), pin % 32); }
int GpioModel::output(int pin) const { return bit(regs_->peek(kGpioOut + 4 * (pin / 32)), pin % 32); }
int GpioModel::iso_output(int pin) const { return bit(regs_->peek(kIsoGpioOut + 4 * (pin / 32)), pin % 32); }

std::vector<GpioModel::IrqRequest> GpioModel::irq_requests() const
{
    std::lock_guard<std::mutex> g(lock_);
    return irq_requests_;
}

void GpioModel::refuse_irq_request(unsigned long request)
{
    std::lock_guard<std::mutex> g(lock_);
    refused_.push_back(request);
}

int GpioModel::irq_ioctl(unsigned long request, unsigned long arg)
{
    std::lock_guard<std::mutex> g(lock_);
    // The request is logged before the refusal check, so refused requests appear in irq_requests()
    // too.
    irq_requests_.push_back({request, arg});
    if (std::find(refused_.begin(), refused_.end(), request) != refused_.end()) {
        errno = EIO;
        return -1;
    }
    return 0;
}

void GpioModel::attach(RegisterFile& regs, DeviceTable& devices)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        regs_ = &regs;
        // Injected levels, the request log and refusals start empty on each attach, so a test must
        // set them up after the board reset, not before.
        std::fill(std::begin(inputs_), std::end(inputs_), 0u);
        std::fill(std::begin(iso_inputs_), std::end(iso_inputs_), 0u);
        irq_requests_.clear();
        refused_.clear();
    }
    // Input data: outputs read back their driven level, inputs the injected one.
    for (int b = 0; b < 5; ++b) {
        regs.on_read(kGpioIn + 4 * b, [this, b](uint32_t, uint32_t) {
            uint32_t dir = regs_->peek(kGpioDir + 4 * b);
            std::lock_guard<std::mutex> g(lock_);
            // A set direction bit means output. With dir 0x0f, output 0x05 and injected 0xf3, the
            // read gives 0x05 | 0xf0 = 0xf5: the injected low bits are masked out.
            return (regs_->peek(kGpioOut + 4 * b) & dir) | (inputs_[b] & ~dir);
        });
    }
    for (int b = 0; b < 2; ++b) {
        regs.on_read(kIsoGpioIn + 4 * b, [this, b](uint32_t, uint32_t) {
            uint32_t dir = regs_->peek(kIsoGpioDir + 4 * b);
            std::lock_guard<std::mutex> g(lock_);
            return (regs_->peek(kIsoGpioOut + 4 * b) & dir) | (iso_inputs_[b] & ~dir);
        });
    }
    devices.add_node(kGpioIrqDevice, [this](const OpenRequest&) { return std::make_shared<GpioIrqDevice>(*this); });
}

GpioModel& gpio()
{
    // Never deleted, so the handlers that captured its address stay valid through static
    // destruction.
    static GpioModel* model = new GpioModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { gpio().attach(b.regs(), b.devices()); });

}  // namespace sim
