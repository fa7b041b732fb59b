/*
 * Answers SG_IO commands on a simulated disk from one shared chip model. install() creates the
 * paths and a device node; each open passes open_check() and gets a CardReaderDisk, which forwards
 * its ioctls to sg_io(). That checks the command and moves the data byte by byte through
 * read_byte() and write_byte(), which log each access and act out the indirect register protocol.
 * One mutex guards the chip's state, and the setters and getters take it too.
 */
#include "sim/storage/card_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/card_reader.h"
#include "sim/board/board.h"

namespace sim {

namespace {

// Holds no state of its own: every open of the disk talks to the same chip. Requests other than
// SG_IO fail with ENOTTY.
class CardReaderDisk : public Device {
public:
    int ioctl(unsigned long request, unsigned long arg) override
    {
        if (request != SG_IO) {
            errno = ENOTTY;
            return -1;
        }
        return CardReaderChip::get().sg_io(arg);
    }
};

// Creates the parents only, not the last component: "/a/b/c" makes "/a" and "/a/b". Directories
// that already exist are accepted.
int make_dirs(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
    return 0;
}

}  // namespace

CardReaderChip& CardReaderChip::get()
{
    static CardReaderChip* chip = new CardReaderChip();
    return *chip;
}

int CardReaderChip::install(const std::string& disk, const std::string& port)
{
    Board& b = Board::get();
    std::string dev = b.host_path("/dev/" + disk);
    std::string link = b.host_path("/sys/block/" + disk + "/device");
    if (make_dirs(dev) != 0 || make_dirs(link) != 0)
        return -1;
    std::ofstream(dev, std::ios::trunc).flush();
    // symlink() fails on an existing path, so a link from an earlier install has to go first.
    unlink(link.c_str());
    // The port appears twice, as the device and as its interface: "1-1.3/1-1.3:1.0". The target
    // itself is not created here; symlink() does not need it.
    std::string target = "../../devices/platform/ehci/usb1/1-1/" + port + "/" + port + ":1.0/host0/target0:0:0/0:0:0:0";
    if (symlink(target.c_str(), link.c_str()) != 0)
        return -1;
    b.devices().add_node("/dev/" + disk, [](const OpenRequest& req) -> std::shared_ptr<Device> {
        if (CardReaderChip::get().open_check(req.flags) != 0)
            return nullptr;
        return std::make_shared<CardReaderDisk>();
    });
    return 0;
}

// Clears registers, log and faults, but leaves the paths and the node made by install() alone.
void CardReaderChip::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    memset(config_, 0, sizeof config_);
    mem_.clear();
    log_.clear();
    busy_polls_ = busy_left_ = 0;
    read_only_ = ignore_config_writes_ = fail_status_ = false;
    last_open_flags_ = -1;
}

std::vector<CardReaderChip::Access> CardReaderChip::log() const
{
    std::lock_guard<std::mutex> g(lock_);
    return log_;
}

std::vector<CardReaderChip::Access> CardReaderChip::writes_to(uint16_t address) const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Access> out;
    for (const Access& a : log_)
        if (a.write && a.address == address)
            out.push_back(a);
    return out;
}

uint8_t CardReaderChip::config(int index) const
{
    std::lock_guard<std::mutex> g(lock_);
    // The index wraps at 16 registers: 18 reads register 2.
    return config_[index & 0xf];
}

void CardReaderChip::set_config(int index, uint8_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    config_[index & 0xf] = value;
}

uint8_t CardReaderChip::peek(uint16_t address) const
{
    std::lock_guard<std::mutex> g(lock_);
    // Looks the address up without inserting it. Unlike read_byte(), this neither logs nor uses up
    // a busy poll.
    auto it = mem_.find(address);
    return it == mem_.end() ? 0 : it->second;
}

void CardReaderChip::poke(uint16_t address, uint8_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    mem_[address] = value;
}

void CardReaderChip::set_busy_polls(int polls)
{
    std::lock_guard<std::mutex> g(lock_);
    // Takes effect at the next indirect access, when write_byte() copies it to busy_left_.
    busy_polls_ = polls;
}

void CardReaderChip::set_read_only(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    read_only_ = on;
}

void CardReaderChip::set_ignore_config_writes(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    ignore_config_writes_ = on;
}

void CardReaderChip::set_fail_status(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    fail_status_ = on;
}

int CardReaderChip::last_open_flags() const
{
    std::lock_guard<std::mutex> g(lock_);
    return last_open_flags_;
}

int CardReaderChip::open_check(int flags)
{
    std::lock_guard<std::mutex> g(lock_);
    // Recorded before the read-only test, so refused opens show up as well.
    last_open_flags_ = flags;
    if (read_only_ && (flags & O_ACCMODE) != O_RDONLY) {
        errno = EROFS;
        return -1;
    }
    return 0;
}

// The caller holds lock_. With busy_polls_ 2, two reads of the control byte show busy and the
// third shows it clear; a negative count is never used up. The log gets the value as the reader
// saw it.
uint8_t CardReaderChip::read_byte(uint16_t address)
{
    uint8_t value = mem_[address];
    if (address == CR_INDIRECT_CTRL) {
        if (busy_left_ != 0) {
            if (busy_left_ > 0)
                --busy_left_;
            value |= CR_BUSY;
        } else {
            value &= uint8_t(~CR_BUSY);
        }
    }
    log_.push_back({false, address, value});
    return value;
}

// The caller holds lock_. The low four bits of a control byte select the register, the high four
// the command. A write command takes the byte already in CR_INDIRECT_DATA, so data and write
// enable must be stored before the control byte.
void CardReaderChip::write_byte(uint16_t address, uint8_t value)
{
    log_.push_back({true, address, value});
    mem_[address] = value;
    if (address != CR_INDIRECT_CTRL)
        return;
    int index = value & 0xf;
    if ((value & 0xf0) == CR_INDIRECT_READ) {
        mem_[CR_INDIRECT_DATA] = config_[index];
        busy_left_ = busy_polls_;
    } else if ((value & 0xf0) == CR_INDIRECT_WRITE) {
        if (mem_[CR_WRITE_ENABLE] == 0xfc && !ignore_config_writes_)
            config_[index] = mem_[CR_INDIRECT_DATA];
        // Busy starts even when the write was ignored, so only a read-back reveals the difference.
        busy_left_ = busy_polls_;
    }
}

int CardReaderChip::sg_io(unsigned long arg)
{
    sg_io_hdr_t* io = reinterpret_cast<sg_io_hdr_t*>(arg);
    if (io->interface_id != 'S' || io->cmd_len != sizeof(CardReaderCdb) || io->cmdp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    CardReaderCdb cdb;
    memcpy(&cdb, io->cmdp, sizeof cdb);
    // Both fields are big-endian: the bytes 0xfe, 0x7d give address 0xfe7d.
    uint16_t address = uint16_t(cdb.address[0] << 8 | cdb.address[1]);
    uint16_t count = uint16_t(cdb.count[0] << 8 | cdb.count[1]);
    // The direction in the command must agree with that of the SG_IO header; a mismatch ends in
    // EINVAL.
    bool read = cdb.direction == CARD_READER_READ && io->dxfer_direction == SG_DXFER_FROM_DEV;
    bool write = cdb.direction == CARD_READER_WRITE && io->dxfer_direction == SG_DXFER_TO_DEV;
    if (cdb.opcode != CARD_READER_OPCODE || (!read && !write) || io->dxfer_len < count || io->dxferp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> g(lock_);
    io->status = io->masked_status = 0;
    // The ioctl itself succeeds and no data moves, so a caller has to look at the status to notice
    // the failure.
    if (fail_status_) {
        io->status = 0x02;  // check condition
        io->masked_status = 0x01;
        return 0;
    }
    uint8_t* data = static_cast<uint8_t*>(io->dxferp);
    for (uint16_t i = 0; i < count; ++i) {
        if (read)
            data[i] = read_byte(uint16_t(address + i));
        else
            write_byte(uint16_t(address + i), data[i]);
    }
    return 0;
}

namespace {

// Registers only the reset; the disk appears once install() is called.
ModelRegistration reg([](Board&) { CardReaderChip::get().reset(); });

}  // namespace

}  // namespace sim
