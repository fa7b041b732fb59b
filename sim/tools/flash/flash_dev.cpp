/*
 * Serves a flash device to command-line tools from two host files, one for the data and one for
 * the spare bytes. Opening looks the device path up in the board's profile and fills a FlashDev
 * with both descriptors, the geometry and whether a power cut is armed; the other device calls
 * work from that record. Programs and erases go out through one write routine, in pieces of a page
 * or a block, so an armed cut can stop between pieces or inside one. Fault injection and number
 * parsing stand apart and need no open device.
 */
#include "sim/tools/flash/flash_dev.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "sim/board/board.h"
#include "sim/storage/mtd_flash.h"
#include "sim/storage/power_cut.h"

namespace flashtool {

namespace {

bool io_at(int fd, uint64_t off, uint8_t* buf, uint32_t len)
{
    uint32_t done = 0;
    // A short pread continues where it stopped; 0 means end of file. If 2048 bytes are asked for
    // and the file ends after 512, the other 1536 are filled below.
    while (done < len) {
        ssize_t n = pread(fd, buf + done, len - done, off_t(off + done));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += uint32_t(n);
    }
    // Bytes past the end of the file read as erased.
    memset(buf + done, 0xFF, len - done);
    return true;
}

// One program or erase of the flash: an armed power cut may tear it.
bool write_all(const FlashDev& dev, int fd, uint64_t off, const uint8_t* buf, uint32_t len)
{
    // One call is one counted write, so callers pass a single page or block. When admit lets fewer
    // than len bytes land, only that prefix is written before power_off.
    if (dev.cut_armed) {
        const sim::PowerCut::Write w{fd, off, buf};
        const size_t lands = sim::PowerCut::admit(len, &w);
        if (lands < len) {
            if (lands > 0 && pwrite(fd, buf, lands, off_t(off)) < 0)
                perror("power cut");
            sim::PowerCut::power_off();
        }
    }
    uint32_t done = 0;
    while (done < len) {
        ssize_t n = pwrite(fd, buf + done, len - done, off_t(off + done));
        // Zero counts as failure too, or a write without progress would loop forever.
        if (n <= 0)
            return false;
        done += uint32_t(n);
    }
    return true;
}

// The division drops the offset within a page: with 2048-byte pages and 64 spare bytes, 4096 and
// 5000 both give 128.
uint64_t spare_offset(const FlashDev& dev, uint64_t offset)
{
    return offset / dev.page_size * dev.oob_size;
}

// Programming clears bits: every stored byte becomes old & new (eight
// bytes at a time).
void program_bits(uint8_t* stored, const uint8_t* bits, size_t len)
{
    // 0xF0 programmed with 0x3C leaves 0x30, and 0xFF changes nothing. memcpy allows unaligned
    // buffers; the second loop takes the last 0 to 7 bytes.
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t old, now;
        memcpy(&old, stored + i, sizeof old);
        memcpy(&now, bits + i, sizeof now);
        old &= now;
        memcpy(stored + i, &old, sizeof old);
    }
    for (; i < len; ++i)
        stored[i] &= bits[i];
}

}  // namespace

bool flash_open(const char* tool, const char* path, FlashDev* dev)
{
    sim::Board& board = sim::Board::get();
    sim::MtdFlash& flash = sim::MtdFlash::get();
    const sim::BoardProfile& profile = flash.profile();
    for (size_t i = 0; i < profile.mtd.size(); ++i) {
        if (flash.char_path(i) != path && flash.block_path(i) != path)
            continue;
        const sim::MtdProfile& m = profile.mtd[i];
        if (m.page_size == 0 || m.erase_size == 0) {
            fprintf(stderr, "%s: %s is no NAND device\n", tool, path);
            return false;
        }
        // The character and block paths both lead to the block path's host file. A newly created
        // spare file is empty and so reads as erased.
        dev->data_path = board.host_path(flash.block_path(i));
        dev->spare_path = dev->data_path + ".oob";
        dev->size = m.size;
        dev->erase_size = m.erase_size;
        dev->page_size = m.page_size;
        dev->oob_size = m.spare_size;
        sim::PowerCut::State cut;
        // Sampled once here; write_all doesn't look again for a cut armed later.
        dev->cut_armed = sim::PowerCut::read(&cut);
        dev->data_fd = open(dev->data_path.c_str(), O_RDWR);
        dev->spare_fd = open(dev->spare_path.c_str(), O_RDWR | O_CREAT, 0644);
        if (dev->data_fd < 0 || dev->spare_fd < 0) {
            fprintf(stderr, "%s: cannot open %s: %s\n", tool, path, strerror(errno));
            flash_close(dev);
            return false;
        }
        return true;
    }
    fprintf(stderr, "%s: %s: no such MTD device\n", tool, path);
    return false;
}

void flash_close(FlashDev* dev)
{
    if (dev->data_fd >= 0)
        close(dev->data_fd);
    if (dev->spare_fd >= 0)
        close(dev->spare_fd);
    // With both at -1, a repeated close does nothing.
    dev->data_fd = dev->spare_fd = -1;
}

// The offset counts data bytes even for a spare read, while len counts the bytes wanted from the
// chosen file.
bool flash_read(const FlashDev& dev, uint64_t offset, uint8_t* buf, uint32_t len, bool spare)
{
    return spare ? io_at(dev.spare_fd, spare_offset(dev, offset), buf, len) : io_at(dev.data_fd, offset, buf, len);
}

uint32_t flash_program_pages(const FlashDev& dev, uint64_t offset, const uint8_t* data, const uint8_t* spare,
                             uint32_t count)
{
    // What the pages hold now, read at once; then one program per page.
    std::vector<uint8_t> old(size_t(count) * dev.page_size);
    std::vector<uint8_t> old_spare(spare != nullptr ? size_t(count) * dev.oob_size : 0);
    if (!flash_read(dev, offset, old.data(), uint32_t(old.size()), false) ||
        (spare != nullptr && !flash_read(dev, offset, old_spare.data(), uint32_t(old_spare.size()), true)))
        return 0;
    program_bits(old.data(), data, old.size());
    if (spare != nullptr)
        program_bits(old_spare.data(), spare, old_spare.size());
    // Each page's data goes before its spare, and the result counts pages finished in both: a
    // failure in the third page returns 2, even if its data was written.
    for (uint32_t p = 0; p < count; ++p) {
        uint64_t at = offset + uint64_t(p) * dev.page_size;
        if (!write_all(dev, dev.data_fd, at, old.data() + size_t(p) * dev.page_size, dev.page_size))
            return p;
        if (spare != nullptr && !write_all(dev, dev.spare_fd, spare_offset(dev, at),
                                           old_spare.data() + size_t(p) * dev.oob_size, dev.oob_size))
            return p;
    }
    return count;
}

bool flash_fill_erased(const FlashDev& dev, uint64_t offset, uint64_t len, bool spare)
{
    // With 131072-byte blocks, 2048-byte pages and 64 spare bytes, a block's spare is 4096 bytes.
    // len stays in data bytes, and a remainder below one block isn't erased.
    const uint32_t block = spare ? dev.erase_size / dev.page_size * dev.oob_size : dev.erase_size;
    std::vector<uint8_t> ff(block, 0xFF);
    int fd = spare ? dev.spare_fd : dev.data_fd;
    uint64_t at = spare ? spare_offset(dev, offset) : offset;
    for (uint64_t blocks = len / dev.erase_size; blocks > 0; --blocks, at += block) {
        if (!write_all(dev, fd, at, ff.data(), block))
            return false;
    }
    return true;
}

bool tool_fault(const char* tool)
{
    std::string path = sim::Board::get().host_path(std::string("/sim/tool_faults/") + tool);
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return false;
    long n = 0;
    int got = fscanf(f, "%ld", &n);
    fclose(f);
    if (got != 1 || n == 0)
        return false;
    // A positive count is used up: 2 gives true twice, then false. A negative one stays and gives
    // true every time.
    if (n > 0) {
        f = fopen(path.c_str(), "w");
        if (f != nullptr) {
            fprintf(f, "%ld\n", n - 1);
            fclose(f);
        }
    }
    return true;
}

bool parse_number(const char* text, uint64_t* value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it. Base 0 takes "0x20" as 32 and "010" as
    // 8; a leading minus is refused because strtoull would wrap it to a huge value.
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || *text == '-')
        return false;
    *value = v;
    return true;
}

}  // namespace flashtool
