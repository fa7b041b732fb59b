// Simulated USB card-reader chip behind SCSI generic access: a SCSI disk
// "/dev/<disk>" whose sysfs device link names the USB port, answering the
// chip's vendor read and write commands (SG_IO) on its address space.
//
// Modelled: the indirect access to the 16 configuration registers through
// 0xfe7d/0xfe7e (busy bit 7 for a settable number of polls), the write
// enable 0xfd7a (configuration writes take effect only while it holds 0xfc),
// and plain bytes everywhere else. Faults: read-only disk (a read-write open
// fails with EROFS), ignored configuration writes (read-back mismatch), a
// nonzero SCSI status.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class CardReaderChip {
public:
    static CardReaderChip& get();

    // Adds the disk at "/dev/<disk>" with its sysfs link through `port`
    // under the current board root, and its device node. 0, or -1.
    int install(const std::string& disk = "sda", const std::string& port = "1-1.3");
    void reset();

    struct Access {
        bool write;
        uint16_t address;
        uint8_t value;
    };
    std::vector<Access> log() const;
    std::vector<Access> writes_to(uint16_t address) const;

    uint8_t config(int index) const;
    void set_config(int index, uint8_t value);
    uint8_t peek(uint16_t address) const;
    void poke(uint16_t address, uint8_t value);

    // Reads of the busy bit after each indirect access start: `polls` reads
    // show it set (-1: never clears).
    void set_busy_polls(int polls);
    void set_read_only(bool on);
    void set_ignore_config_writes(bool on);
    void set_fail_status(bool on);
    int last_open_flags() const;

    // SG_IO on the disk; called by the device node.
    int sg_io(unsigned long arg);
    int open_check(int flags);

private:
    uint8_t read_byte(uint16_t address);
    void write_byte(uint16_t address, uint8_t value);

    mutable std::mutex lock_;
    uint8_t config_[16] = {};
    std::map<uint16_t, uint8_t> mem_;
    std::vector<Access> log_;
    int busy_polls_ = 0;
    int busy_left_ = 0;
    bool read_only_ = false;
    bool ignore_config_writes_ = false;
    bool fail_status_ = false;
    int last_open_flags_ = -1;
};

}  // namespace sim
