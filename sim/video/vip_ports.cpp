/*
 * Collects the words written through three port registers and imitates their handshake bits. Each
 * port write looks up the matching control register to pick the list it joins, so software must
 * select the target before writing data. Ready bits are put into the value at read time from flags
 * a test sets, while the apply request is counted down read by read and then cleared in the
 * register itself. lock_ guards lists, flags and counters.
 */
#include "sim/video/vip_ports.h"

#include "sim/board/board.h"
#include "sim/board/reg_file.h"

namespace sim {

namespace {

constexpr uint32_t kGammaReady = 1u << 3;
constexpr uint32_t kSrgbReady = 1u << 0;
constexpr uint32_t kApplyRequest = 1u << 2;
constexpr uint32_t kIcmReady = 1u << 1;

}  // namespace

// Returns a copy, so later port writes do not change it; an index out of range gives an empty
// list.
std::vector<uint32_t> VipPorts::gamma_words(int display, int channel) const
{
    std::lock_guard<std::mutex> g(lock_);
    if (display < 0 || display > 1 || channel < 0 || channel > 2)
        return {};
    return gamma_[display][channel];
}

std::vector<uint32_t> VipPorts::srgb_words(int column) const
{
    std::lock_guard<std::mutex> g(lock_);
    if (column < 0 || column > 3)
        return {};
    return srgb_[column];
}

std::vector<uint32_t> VipPorts::icm_curve_words(int table, int item) const
{
    std::lock_guard<std::mutex> g(lock_);
    if (table < 0 || table > 3 || item < 0 || item > 7)
        return {};
    return icm_[table][item];
}

// Empties the recorded words only; ready flags and apply settings stay, unlike in reset().
void VipPorts::clear_words()
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& t : icm_)
        for (auto& i : t)
            i.clear();
    for (auto& d : gamma_)
        for (auto& c : d)
            c.clear();
    for (auto& c : srgb_)
        c.clear();
}

void VipPorts::set_gamma_ready(bool ready)
{
    std::lock_guard<std::mutex> g(lock_);
    gammaReady_ = ready;
}

void VipPorts::set_srgb_ready(bool ready)
{
    std::lock_guard<std::mutex> g(lock_);
    srgbReady_ = ready;
}

void VipPorts::set_icm_ready(bool ready)
{
    std::lock_guard<std::mutex> g(lock_);
    icmReady_ = ready;
}

// A count of 0 or more is loaded at the next write carrying the request bit. A negative one also
// holds back a request already pending, as each read tests it.
void VipPorts::set_apply_reads(int reads)
{
    std::lock_guard<std::mutex> g(lock_);
    applyReads_ = reads;
}

void VipPorts::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto& d : gamma_)
        for (auto& c : d)
            c.clear();
    for (auto& c : srgb_)
        c.clear();
    for (auto& t : icm_)
        for (auto& i : t)
            i.clear();
    gammaReady_ = srgbReady_ = icmReady_ = true;
    applyReads_ = applyLeft_ = 0;
}

void VipPorts::attach(RegisterFile& regs)
{
    // The handlers below use this pointer on later accesses, so the register file must outlive
    // them.
    regs_ = &regs;
    regs.on_write(kGammaPortReg, [this](uint32_t, uint32_t, uint32_t value) {
        const uint32_t control = regs_->peek(kGammaPortControlReg);
        // Example: control 0x50 selects channel 1 of display 1.
        const int channel = int((control >> 4) & 3);
        std::lock_guard<std::mutex> g(lock_);
        // The two-bit field can also hold 3, which has no list; that word is not recorded, but the
        // value is still returned to the register file.
        if (channel < 3)
            gamma_[(control >> 6) & 1][channel].push_back(value);
        return value;
    });
    regs.on_read(kGammaPortControlReg, [this](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        return gammaReady_ ? stored | kGammaReady : stored & ~kGammaReady;
    });
    regs.on_write(kSrgbPortReg, [this](uint32_t, uint32_t, uint32_t value) {
        // A two-bit column fits the four lists, so no range check is needed.
        const uint32_t column = (regs_->peek(kSrgbPortControlReg) >> 2) & 3;
        std::lock_guard<std::mutex> g(lock_);
        srgb_[column].push_back(value);
        return value;
    });
    regs.on_read(kSrgbPortControlReg, [this](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        return srgbReady_ ? stored | kSrgbReady : stored & ~kSrgbReady;
    });
    regs.on_write(kIcmCurvePortReg, [this](uint32_t, uint32_t, uint32_t value) {
        const uint32_t control = regs_->peek(kIcmCurveControlReg);
        std::lock_guard<std::mutex> g(lock_);
        // Example: control 0x250 selects table 2, item 5. The masks keep both indexes inside the
        // array.
        icm_[(control >> 8) & 3][(control >> 4) & 7].push_back(value);
        return value;
    });
    regs.on_read(kIcmCurveStatusReg, [this](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        return icmReady_ ? stored | kIcmReady : stored & ~kIcmReady;
    });
    regs.on_write(kYuvToRgbControlReg, [this](uint32_t, uint32_t, uint32_t value) {
        std::lock_guard<std::mutex> g(lock_);
        // Each write with the bit set restarts the countdown, even while a request is pending.
        if ((value & kApplyRequest) != 0)
            applyLeft_ = applyReads_;
        return value;
    });
    regs.on_read(kYuvToRgbControlReg, [this](uint32_t addr, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        if ((stored & kApplyRequest) == 0 || applyReads_ < 0)
            return stored;
        // With set_apply_reads(2), two reads still show the request and the third clears it; with
        // 0 the first read does.
        if (applyLeft_ > 0) {
            --applyLeft_;
            return stored;
        }
        // Taken: the request bit reads 0 from now on.
        regs_->poke(addr, stored & ~kApplyRequest);
        return stored & ~kApplyRequest;
    });
}

VipPorts& vip_ports()
{
    static VipPorts* ports = new VipPorts;
    return *ports;
}

namespace {

ModelRegistration g_vip_ports_model([](Board& b) {
    // Reset comes first so that the shared object carries no words or flags into the newly hooked
    // registers.
    vip_ports().reset();
    vip_ports().attach(b.regs());
});

}  // namespace

}  // namespace sim
