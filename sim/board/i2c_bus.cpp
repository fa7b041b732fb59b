/*
 * Simulates I2C buses behind device nodes: opening a node makes an instance that forwards its
 * ioctls to the shared bus table, where combined transfers are checked, run message by message
 * against the attached chips, and logged. Tests attach chips, inject failures and read the logs
 * back. Two locks are involved: lock_ guards the tables and logs for short moments, while a
 * per-bus transfer mutex is held for a whole transfer and is taken first.
 */
#include "sim/board/i2c_bus.h"

#include <algorithm>
#include <cerrno>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "sim/board/device.h"

namespace sim {

static_assert(kI2cRdwr == I2C_RDWR, "the kernel's combined-transfer request");
static_assert(kI2cRead == I2C_M_RD, "the kernel's read flag");

// ---- register-file chip ---------------------------------------------------------

bool I2cRegisterChip::write(const uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    if (len == 0)
        return true;
    // The first byte selects the register and the rest are stored from there on: writing {0x10,
    // 0xaa, 0xbb} sets registers 0x10 and 0x11 and leaves sub_ at 0x12. A one-byte write thus only
    // positions the next read.
    sub_ = data[0];
    for (size_t i = 1; i < len; ++i)
        regs_[sub_++] = data[i];
    return true;
}

bool I2cRegisterChip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    // Reading starts wherever the last write or read left sub_ and moves it on, so successive
    // reads walk through the registers.
    for (size_t i = 0; i < len; ++i)
        data[i] = regs_[sub_++];
    return true;
}

uint8_t I2cRegisterChip::reg(uint8_t index) const
{
    std::lock_guard<std::mutex> g(lock_);
    return regs_[index];
}

void I2cRegisterChip::set_reg(uint8_t index, uint8_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    regs_[index] = value;
}

uint8_t I2cRegisterChip::sub_address() const
{
    std::lock_guard<std::mutex> g(lock_);
    return sub_;
}

// ---- open instance ---------------------------------------------------------------

class I2cInstance : public Device {
public:
    I2cInstance(I2cBuses& buses, int bus) : buses_(buses), bus_(bus) {}

    int ioctl(unsigned long cmd, unsigned long arg) override
    {
        switch (cmd) {
        case kI2cRdwr: return buses_.rdwr(bus_, arg);
        case kI2cSetSpeed: return buses_.set_speed(bus_, arg);
        default: errno = ENOTTY; return -1;
        }
    }
    void close() override { buses_.close_bus(bus_); }

private:
    I2cBuses& buses_;
    int bus_;
};

// ---- buses -------------------------------------------------------------------------

std::string I2cBuses::slash_path(int bus) { return "/dev/i2c/" + std::to_string(bus); }
std::string I2cBuses::dash_path(int bus) { return "/dev/i2c-" + std::to_string(bus); }

void I2cBuses::set_names(int bus, unsigned names)
{
    std::lock_guard<std::mutex> g(lock_);
    if (bus >= 0 && bus < kI2cBuses)
        buses_[bus].names = names;
}

void I2cBuses::set_names_all(unsigned names)
{
    // No lock here: set_names takes lock_ itself, and the mutex is not recursive.
    for (int b = 0; b < kI2cBuses; ++b)
        set_names(b, names);
}

void I2cBuses::attach_chip(int bus, uint16_t addr, std::shared_ptr<I2cChip> chip)
{
    std::lock_guard<std::mutex> g(lock_);
    // A bus or address out of range is silently ignored; a chip already at the address is
    // replaced.
    if (bus >= 0 && bus < kI2cBuses && addr <= kI2cMaxAddress)
        buses_[bus].chips[addr] = std::move(chip);
}

void I2cBuses::detach(int bus, uint16_t addr)
{
    std::lock_guard<std::mutex> g(lock_);
    if (bus >= 0 && bus < kI2cBuses)
        buses_[bus].chips.erase(addr);
}

std::shared_ptr<I2cChip> I2cBuses::chip(int bus, uint16_t addr) const
{
    std::lock_guard<std::mutex> g(lock_);
    if (bus < 0 || bus >= kI2cBuses)
        return nullptr;
    auto it = buses_[bus].chips.find(addr);
    return it == buses_[bus].chips.end() ? nullptr : it->second;
}

void I2cBuses::fail_opens(int bus, bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    if (bus >= 0 && bus < kI2cBuses)
        buses_[bus].fail_opens = on;
}

void I2cBuses::fail_requests(int bus, bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    if (bus >= 0 && bus < kI2cBuses)
        buses_[bus].fail_requests = on;
}

void I2cBuses::fail_transfer(int bus, unsigned nth)
{
    std::lock_guard<std::mutex> g(lock_);
    // Transfers count from 1, from the last clear_log() or reset(), so nth = 1 on a fresh bus
    // fails the first one. Several numbers may be pending at once.
    if (bus >= 0 && bus < kI2cBuses)
        buses_[bus].fail_at.insert(nth);
}

unsigned I2cBuses::transfer_count(int bus) const
{
    std::lock_guard<std::mutex> g(lock_);
    return bus >= 0 && bus < kI2cBuses ? buses_[bus].transfers : 0;
}

std::vector<I2cBuses::Transfer> I2cBuses::transfers() const
{
    std::lock_guard<std::mutex> g(lock_);
    return transfers_;
}

std::vector<I2cBuses::Message> I2cBuses::messages() const
{
    std::vector<Message> out;
    // transfers() locks and returns a copy, so the walk needs no lock; taking lock_ around it
    // would deadlock.
    for (const Transfer& t : transfers())
        out.insert(out.end(), t.messages.begin(), t.messages.end());
    return out;
}

std::vector<I2cBuses::Open> I2cBuses::opens() const
{
    std::lock_guard<std::mutex> g(lock_);
    return opens_;
}

std::vector<I2cBuses::Speed> I2cBuses::speeds() const
{
    std::lock_guard<std::mutex> g(lock_);
    return speeds_;
}

unsigned I2cBuses::closes(int bus) const
{
    std::lock_guard<std::mutex> g(lock_);
    return bus >= 0 && bus < kI2cBuses ? buses_[bus].closes : 0;
}

unsigned I2cBuses::open_instances(int bus) const
{
    std::lock_guard<std::mutex> g(lock_);
    return bus >= 0 && bus < kI2cBuses ? buses_[bus].open : 0;
}

void I2cBuses::clear_log()
{
    // Restarts the logs and the transfer numbering but keeps chips, names and injected failures,
    // so a pending fail_transfer number now counts from here.
    std::lock_guard<std::mutex> g(lock_);
    transfers_.clear();
    opens_.clear();
    speeds_.clear();
    for (Bus& b : buses_)
        b.closes = b.transfers = 0;
}

void I2cBuses::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    for (Bus& b : buses_) {
        // After a reset only the dash path of each bus opens until set_names says otherwise. The
        // count of open instances is kept, as those instances will still report their close.
        b.names = kDashName;
        b.fail_opens = b.fail_requests = false;
        b.closes = b.transfers = 0;
        b.fail_at.clear();
        b.chips.clear();
    }
    transfers_.clear();
    opens_.clear();
    speeds_.clear();
}

void I2cBuses::add_nodes(DeviceTable& devices)
{
    for (int bus = 0; bus < kI2cBuses; ++bus) {
        const std::pair<std::string, unsigned> names[] = {{slash_path(bus), kSlashName}, {dash_path(bus), kDashName}};
        for (const auto& n : names) {
            std::string path = n.first;
            unsigned name = n.second;
            // The loop variables are captured by value because the factory runs long after this
            // loop has ended; the I2cBuses object itself must outlive the nodes.
            devices.add_node(path, [this, bus, path, name](const OpenRequest&) -> std::shared_ptr<Device> {
                if (!open_bus(bus, path, name))
                    return nullptr;
                return std::make_shared<I2cInstance>(*this, bus);
            });
        }
    }
}

bool I2cBuses::open_bus(int bus, const std::string& path, unsigned name)
{
    std::lock_guard<std::mutex> g(lock_);
    Bus& b = buses_[bus];
    bool present = (b.names & name) != 0;
    bool ok = present && !b.fail_opens;
    // Refused opens are logged as well, with ok false. A name the bus lacks gives ENOENT, even
    // when opens are also set to fail; a present name that is set to fail gives EIO.
    opens_.push_back({bus, path, ok});
    if (!ok) {
        errno = present ? EIO : ENOENT;
        return false;
    }
    ++b.open;
    return true;
}

void I2cBuses::close_bus(int bus)
{
    std::lock_guard<std::mutex> g(lock_);
    ++buses_[bus].closes;
    if (buses_[bus].open > 0)
        --buses_[bus].open;
}

int I2cBuses::set_speed(int bus, unsigned long arg)
{
    std::lock_guard<std::mutex> g(lock_);
    // Logged even when the request is then refused.
    speeds_.push_back({bus, long(arg)});
    if (buses_[bus].fail_requests) {
        errno = EIO;
        return -1;
    }
    return 0;
}

int I2cBuses::rdwr(int bus, unsigned long arg)
{
    // The whole request is checked before anything runs, so a malformed one reaches no chip, is
    // not logged and does not use up a transfer number.
    const auto* req = reinterpret_cast<const i2c_rdwr_ioctl_data*>(arg);
    if (req == nullptr || (req->nmsgs > 0 && req->msgs == nullptr)) {
        errno = EFAULT;
        return -1;
    }
    if (req->nmsgs == 0 || req->nmsgs > kI2cMaxMessages) {
        errno = EINVAL;
        return -1;
    }
    for (uint32_t i = 0; i < req->nmsgs; ++i) {
        const i2c_msg& m = req->msgs[i];
        if (m.len > kI2cMaxLength || m.addr > kI2cMaxAddress) {
            errno = EINVAL;
            return -1;
        }
        if (m.len > 0 && m.buf == nullptr) {
            errno = EFAULT;
            return -1;
        }
    }

    // Held to the end so that messages of two transfers on one bus cannot interleave, for instance
    // between a register select and its read. lock_ is left free meanwhile, since chip() needs it
    // for each message.
    std::lock_guard<std::mutex> one_at_a_time(buses_[bus].transfer);
    bool fail;
    {
        std::lock_guard<std::mutex> g(lock_);
        Bus& b = buses_[bus];
        unsigned nth = ++b.transfers;
        // Erasing the number makes the failure one-shot. While fail_requests is set the erase is
        // skipped and the number stays in the set.
        fail = b.fail_requests || b.fail_at.erase(nth) != 0;
    }
    Transfer t{bus, {}, int(req->nmsgs)};
    int err = fail ? EIO : 0;
    std::vector<std::shared_ptr<I2cChip>> touched;
    // An injected failure skips the loop entirely, so its log entry holds no messages and no chip
    // sees the transfer.
    for (uint32_t i = 0; i < req->nmsgs && err == 0; ++i) {
        const i2c_msg& m = req->msgs[i];
        std::shared_ptr<I2cChip> c = chip(bus, m.addr);
        bool is_read = (m.flags & kI2cRead) != 0;
        bool acked = c != nullptr && (is_read ? c->read(m.buf, m.len) : c->write(m.buf, m.len));
        // A chip addressed by several messages is kept once, so it gets a single
        // end_of_transfer(), even if it refused a message.
        if (c != nullptr && std::find(touched.begin(), touched.end(), c) == touched.end())
            touched.push_back(c);
        Message logged{m.addr, m.flags, {}};
        // Data is copied after the chip call, so a read logs the bytes the chip delivered. A
        // refused message is logged with empty data, and it is the last one: with three messages
        // and the second refused, the log holds two and the result is -1.
        if (acked && m.len > 0)
            logged.data.assign(m.buf, m.buf + m.len);
        t.messages.push_back(std::move(logged));
        if (!acked)
            err = ENXIO;
    }
    for (auto& c : touched)
        c->end_of_transfer();
    if (err != 0)
        t.result = -1;
    {
        std::lock_guard<std::mutex> g(lock_);
        transfers_.push_back(std::move(t));
    }
    if (err != 0) {
        // Set last, because the chip calls and logging above may change errno.
        errno = err;
        return -1;
    }
    return int(req->nmsgs);
}

}  // namespace sim
