// USB card-reader auto-delink.
#include "installer/card_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <unistd.h>

#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/shell_quote.h"

// The register helpers reach the device through this global and not through a parameter, so they
// work only while it is set, and for one disk at a time.
int g_card_reader_fd = -1;

void sleep_ms(unsigned ms) { board_usleep(static_cast<unsigned long>(ms) * 1000); }

namespace {

// One vendor command; `direction` is SG_DXFER_FROM_DEV or SG_DXFER_TO_DEV.
int card_reader_command(uint8_t op, int direction, uint16_t address, uint16_t count, void* buffer,
                        size_t length)
{
    // The transfer length is `count`, so a shorter buffer would be overrun.
    if (length < count)
        return -EINVAL;
    CardReaderCdb cdb = {};
    cdb.opcode = CARD_READER_OPCODE;
    cdb.direction = op;
    cdb.address[0] = uint8_t(address >> 8);
    cdb.address[1] = uint8_t(address);
    cdb.count[0] = uint8_t(count >> 8);
    cdb.count[1] = uint8_t(count);

    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    io.dxfer_direction = direction;
    io.cmd_len = sizeof cdb;
    io.mx_sb_len = 0;
    io.dxfer_len = count;
    io.dxferp = buffer;
    io.cmdp = reinterpret_cast<unsigned char*>(&cdb);
    io.timeout = CARD_READER_TIMEOUT_MS;
    // A failing ioctl gives a positive errno, the other failures negative codes; callers therefore
    // test for nonzero and not for a sign.
    if (board_ioctl(g_card_reader_fd, CARD_READER_SG_IO, reinterpret_cast<unsigned long>(&io)) < 0)
        return errno;
    // The ioctl can succeed although the device refused the command, so the SCSI status is checked
    // separately.
    if (io.masked_status != 0)
        return -EIO;
    return 0;
}

int write_byte(uint16_t address, uint8_t value) { return card_reader_write(address, 1, &value, 1); }

int read_byte(uint16_t address, uint8_t* value) { return card_reader_read(address, 1, value, 1); }

// Polls the indirect-access control until its busy bit clears: 0, -1 on
// time-out, or the error of the failing read.
int wait_indirect_done()
{
    for (int i = 0; i < CR_POLL_COUNT; ++i) {
        // The sleep precedes each read; 64 rounds of 16 ms bound the sleeping to about one second,
        // plus the time of the reads.
        sleep_ms(CR_POLL_MS);
        uint8_t ctrl = 0;
        int r = read_byte(CR_INDIRECT_CTRL, &ctrl);
        if (r != 0)
            return r;
        if ((ctrl & CR_BUSY) == 0)
            return 0;
    }
    return -1;
}

int strobe_port()
{
    // The order matters to the sequence: 0 twice, then 1, which is where the strobe stays on
    // success.
    static const uint8_t kStrobe[] = {0, 0, 1};
    for (uint8_t v : kStrobe) {
        int r = write_byte(CR_PORT_STROBE, v);
        if (r != 0)
            return r;
    }
    return 0;
}

}  // namespace

int card_reader_read(uint16_t address, uint16_t count, uint8_t* buffer, size_t length)
{
    return card_reader_command(CARD_READER_READ, SG_DXFER_FROM_DEV, address, count, buffer, length);
}

int card_reader_write(uint16_t address, uint16_t count, const uint8_t* buffer, size_t length)
{
    return card_reader_command(CARD_READER_WRITE, SG_DXFER_TO_DEV, address, count, const_cast<uint8_t*>(buffer),
                               length);
}

int card_reader_read_register(int index, uint8_t* value)
{
    // The control byte names the register and starts the access; the data byte is fetched only
    // after the busy bit has cleared. Index 6 gives 0x86, and the mask keeps an index out of the
    // command bits.
    int r = write_byte(CR_INDIRECT_CTRL, uint8_t(CR_INDIRECT_READ | (index & 0xf)));
    if (r == 0)
        r = wait_indirect_done();
    if (r == 0)
        r = read_byte(CR_INDIRECT_DATA, value);
    return r;
}

int card_reader_write_register(int index, uint8_t value)
{
    // The data byte goes first because the control write starts the transfer. Index 6 gives 0xa6.
    int r = write_byte(CR_INDIRECT_DATA, value);
    if (r == 0)
        r = write_byte(CR_INDIRECT_CTRL, uint8_t(CR_INDIRECT_WRITE | (index & 0xf)));
    if (r == 0)
        r = wait_indirect_done();
    return r;
}

int card_reader_write_port(uint8_t address, uint8_t first, uint8_t second)
{
    // One address serves both data bytes. The first is strobed before the second replaces it in
    // the same data register, and a failure skips the remaining steps.
    int r = write_byte(CR_PORT_ADDR, address);
    if (r == 0)
        r = write_byte(CR_PORT_DATA, first);
    if (r == 0)
        r = strobe_port();
    if (r == 0)
        r = write_byte(CR_PORT_DATA, second);
    if (r == 0)
        r = strobe_port();
    if (r == 0)
        sleep_ms(4);
    return r;
}

int card_reader_unlock()
{
    // The port comes first and the write enable second; card_reader_lock goes through them in
    // reverse order.
    int r = card_reader_write_port(0xb8, 2, 0x0c);
    if (r == 0)
        r = write_byte(CR_WRITE_ENABLE, 0xfc);
    if (r == 0)
        sleep_ms(128);
    return r;
}

int card_reader_lock()
{
    int r = write_byte(CR_WRITE_ENABLE, 0xff);
    if (r == 0)
        r = card_reader_write_port(0x38, 2, 0x0c);
    if (r == 0)
        sleep_ms(128);
    return r;
}

int card_reader_write_block(int index, const uint8_t* bytes, uint8_t count)
{
    card_reader_unlock();
    int r = 0;
    // Each byte is read back and must match before the next is written; a mismatch gives -1. The
    // loop ends through `r` instead of returning, so the lock below runs after a failure too.
    for (unsigned i = 0; i < count && r == 0; ++i) {
        r = card_reader_write_register(index + int(i), bytes[i]);
        uint8_t back = 0;
        if (r == 0)
            r = card_reader_read_register(index + int(i), &back);
        if (r == 0 && back != bytes[i])
            r = -1;
    }
    card_reader_lock();
    return r;
}

int set_autodelink_usb7710()
{
    uint8_t value = 0;
    int r = card_reader_read_register(CR_DELINK_REGISTER, &value);
    // With the off bit already clear this returns 0 and leaves the configuration unwritten.
    if (r != 0 || (value & CR_DELINK_OFF) == 0)
        return r;
    value &= uint8_t(~CR_DELINK_OFF);
    r = card_reader_write_block(CR_DELINK_REGISTER, &value, 1);
    if (r != 0)
        return r;
    uint8_t ctrl = 0;
    // Reached only after the register write was verified. Reading first preserves the other bits
    // of this byte.
    r = read_byte(CR_CONFIG_CTRL, &ctrl);
    if (r == 0)
        r = write_byte(CR_CONFIG_CTRL, uint8_t(ctrl | 0x01));
    return r;
}

int is_autodelink_enabled()
{
    uint8_t value = 0;
    int r = card_reader_read_register(CR_DELINK_REGISTER, &value);
    if (r != 0)
        return r;
    return (value & CR_DELINK_OFF) == 0 ? 1 : 0;
}

void check_card_reader_autodelink(const char* device_path)
{
    // On Linux, O_EXCL without O_CREAT makes the open of a block device fail with EBUSY while it
    // is in use, for example mounted.
    const int flags = O_NONBLOCK | O_EXCL;
    BoardFd fd(board_open(device_path, O_RDWR | flags));
    // Write-protected media can refuse O_RDWR with EROFS; only that error leads to a read-only
    // attempt.
    if (!fd.is_open() && errno == EROFS) {
        printf("ROFS, reopen %s\n", device_path);
        fd.reset(board_open(device_path, O_RDONLY | flags));
    }
    if (!fd.is_open()) {
        printf("open returns %d, %s\n", fd.get(), strerror(errno));
        return;
    }
    g_card_reader_fd = fd.get();
    if (is_autodelink_enabled() != 0) {
        printf("Auto-delink enabled\n");
    } else {
        printf("Auto-delink disabled\n");
        printf("set_autodelink_usb7710 returns %d\n", set_autodelink_usb7710());
    }
    fd.close();
    // A stale number could later belong to an unrelated file, and a command would then go there.
    g_card_reader_fd = -1;
}

namespace {

int keep_disk_names(const struct dirent* entry)
{
    // "sd" may stand anywhere in the name, so partitions such as sda1 pass too; disk_on_port drops
    // them, because /sys/block lists whole disks.
    return entry->d_name[0] != '.' && strstr(entry->d_name, "sd") != nullptr;
}

// true when the sysfs device link of disk `name` leads through `port_path`.
bool disk_on_port(const char* name, const char* port_path)
{
    char link[300];
    char host[4096];
    if (format_command(link, sizeof link, "/sys/block/%s/device", name) != 0 ||
        board_resolve(link, host, sizeof host) != 0)
        return false;
    char target[256];
    // readlink adds no terminator, so one byte is held back for it. The port path is searched in
    // the link's own text.
    ssize_t n = readlink(host, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    return strstr(target, port_path) != nullptr;
}

}  // namespace

int scan_card_readers(const char* port_path)
{
    char dev[4096];
    struct dirent** entries = nullptr;
    int n = board_resolve("/dev", dev, sizeof dev) == 0 ? scandir(dev, &entries, keep_disk_names, alphasort) : -1;
    if (n < 0) {
        perror("scandir");
        return 0;
    }
    // Runs from the last name to the first and handles every disk on the port, not just one.
    for (int i = n - 1; i >= 0; --i) {
        if (disk_on_port(entries[i]->d_name, port_path)) {
            char path[300];
            snprintf(path, sizeof path, "%s/%s", "/dev", entries[i]->d_name);
            check_card_reader_autodelink(path);
        }
    }
    for (int i = 0; i < n; ++i)
        free(entries[i]);
    free(entries);
    return 0;
}
