// The board's I2C buses 0 to 2 behind the kernel's I2C character devices.
// Each bus can appear as "/dev/i2c/N", "/dev/i2c-N", both or neither; an
// open instance answers the combined transfer I2C_RDWR (0x0707) and the
// driver's speed request 0x0791. Chip models attach by bus and 7-bit address;
// a message to an address without a chip fails as a NAK (ENXIO). Opens,
// closes, speed requests and every transfer are logged, and opens, requests
// and single transfers can be made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sim {

class DeviceTable;

constexpr int kI2cBuses = 3;
constexpr unsigned long kI2cRdwr = 0x0707;
constexpr unsigned long kI2cSetSpeed = 0x0791;
constexpr uint16_t kI2cRead = 0x0001;      // message flag: read from the chip
constexpr uint16_t kI2cMaxAddress = 0x7F;  // 7-bit addresses only
constexpr uint32_t kI2cMaxMessages = 42;   // the kernel's limit per transfer
constexpr uint16_t kI2cMaxLength = 8192;   // the kernel's limit per message

// A chip on a bus. Each message of a transfer addressed to it arrives as one
// write or read; a combined transfer ends with end_of_transfer().
class I2cChip {
public:
    virtual ~I2cChip() = default;
    // false: the chip does not acknowledge, the transfer fails.
    virtual bool write(const uint8_t* data, size_t len) = 0;
    virtual bool read(uint8_t* data, size_t len) = 0;
    virtual void end_of_transfer() {}
};

// A chip of 256 byte registers behind a one-byte sub-address: a write's first
// byte selects the register, further bytes are written from there on, a read
// continues from the selected register; the sub-address advances with every
// byte and wraps at 256.
class I2cRegisterChip : public I2cChip {
public:
    bool write(const uint8_t* data, size_t len) override;
    bool read(uint8_t* data, size_t len) override;

    uint8_t reg(uint8_t index) const;
    void set_reg(uint8_t index, uint8_t value);
    uint8_t sub_address() const;

private:
    mutable std::mutex lock_;
    uint8_t regs_[256] = {};
    uint8_t sub_ = 0;
};

class I2cBuses {
public:
    // Device names of a bus.
    enum Names : unsigned {
        kNoName = 0,
        kSlashName = 1,  // "/dev/i2c/N"
        kDashName = 2,   // "/dev/i2c-N"
        kBothNames = 3,
    };

    struct Message {
        uint16_t addr;
        uint16_t flags;  // as the caller gave them
        std::vector<uint8_t> data;  // bytes written, or bytes read
        bool operator==(const Message& o) const { return addr == o.addr && flags == o.flags && data == o.data; }
    };
    struct Transfer {
        int bus;
        std::vector<Message> messages;  // up to the one that failed
        int result;                     // the request's result
    };
    struct Open {
        int bus;
        std::string path;
        bool ok;
        bool operator==(const Open& o) const { return bus == o.bus && path == o.path && ok == o.ok; }
    };
    struct Speed {
        int bus;
        long value;
        bool operator==(const Speed& o) const { return bus == o.bus && value == o.value; }
    };

    static std::string slash_path(int bus);
    static std::string dash_path(int bus);

    void set_names(int bus, unsigned names);
    void set_names_all(unsigned names);

    // Attaches a chip at a 7-bit address (replacing one there); returns it.
    template <typename Chip>
    std::shared_ptr<Chip> attach(int bus, uint16_t addr, std::shared_ptr<Chip> chip)
    {
        attach_chip(bus, addr, chip);
        return chip;
    }
    void attach_chip(int bus, uint16_t addr, std::shared_ptr<I2cChip> chip);
    void detach(int bus, uint16_t addr);
    std::shared_ptr<I2cChip> chip(int bus, uint16_t addr) const;

    void fail_opens(int bus, bool on);
    void fail_requests(int bus, bool on);  // I2C_RDWR and the speed request
    // The nth I2C_RDWR transfer on the bus (counted from 1 since the last
    // reset or clear_log) fails as a bus error (EIO); each call adds one.
    void fail_transfer(int bus, unsigned nth);
    // Transfers on the bus since the last reset or clear_log.
    unsigned transfer_count(int bus) const;

    std::vector<Transfer> transfers() const;
    std::vector<Message> messages() const;  // of every transfer, in order
    std::vector<Open> opens() const;        // every attempt on a bus name
    std::vector<Speed> speeds() const;
    unsigned closes(int bus) const;
    unsigned open_instances(int bus) const;
    void clear_log();

    // Back to power-on: "/dev/i2c-N" only, no chips, no faults, empty logs.
    void reset();
    // Adds the device nodes of every bus name (both names always exist as
    // nodes; a name the bus does not have refuses the open with ENOENT).
    void add_nodes(DeviceTable& devices);

private:
    friend class I2cInstance;
    struct Bus {
        unsigned names = kDashName;
        bool fail_opens = false;
        bool fail_requests = false;
        unsigned closes = 0;
        unsigned open = 0;
        unsigned transfers = 0;
        std::set<unsigned> fail_at;
        std::map<uint16_t, std::shared_ptr<I2cChip>> chips;
        std::mutex transfer;  // one transfer at a time on a bus, as the kernel does
    };

    bool open_bus(int bus, const std::string& path, unsigned name);
    void close_bus(int bus);
    int rdwr(int bus, unsigned long arg);
    int set_speed(int bus, unsigned long arg);

    mutable std::mutex lock_;
    Bus buses_[kI2cBuses];
    std::vector<Transfer> transfers_;
    std::vector<Open> opens_;
    std::vector<Speed> speeds_;
};

}  // namespace sim
