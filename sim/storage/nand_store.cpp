/*
 * Keeps simulated NAND pages in two host files, each page at its number times the size of its
 * area. Reads supply 0xFF for whatever the files do not hold. Page writes end in write_at(), which
 * closes gaps and asks PowerCut how many bytes land. Programming is a read, a bitwise AND and a
 * raw write of both areas, while erasing writes 0xFF page by page. Page access returns false until
 * open() has succeeded.
 */
#include "sim/storage/nand_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "sim/storage/power_cut.h"

namespace sim {

NandStore::~NandStore() { close(); }

bool NandStore::open(const std::string& data_path, const std::string& spare_path, const NandGeometry& g)
{
    close();
    data_fd_ = ::open(data_path.c_str(), O_RDWR | O_CREAT, 0644);
    if (data_fd_ < 0) {
        fprintf(stderr, "[sim] nand: cannot open %s: %s\n", data_path.c_str(), strerror(errno));
        return false;
    }
    spare_fd_ = ::open(spare_path.c_str(), O_RDWR | O_CREAT, 0644);
    if (spare_fd_ < 0) {
        fprintf(stderr, "[sim] nand: cannot open %s: %s\n", spare_path.c_str(), strerror(errno));
        // is_open() looks at data_fd_ alone, so a failed spare open must close the data file as
        // well.
        close();
        return false;
    }
    geo_ = g;
    data_path_ = data_path;
    spare_path_ = spare_path;
    return true;
}

void NandStore::close()
{
    if (data_fd_ >= 0)
        ::close(data_fd_);
    if (spare_fd_ >= 0)
        ::close(spare_fd_);
    data_fd_ = spare_fd_ = -1;
}

bool NandStore::read_at(int fd, uint64_t off, uint8_t* buf, uint32_t len) const
{
    memset(buf, 0xFF, len);
    ssize_t n = pread(fd, buf, len, off_t(off));
    if (n < 0)
        return false;
    // A read across the end of the file comes back short: with 3000 bytes stored and 2048-byte
    // pages, page 1 gets 952 bytes and the other 1096 become 0xFF.
    if (uint32_t(n) < len)
        memset(buf + n, 0xFF, len - uint32_t(n));
    return true;
}

bool NandStore::write_at(int fd, uint64_t off, const uint8_t* buf, uint32_t len)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    uint64_t end = uint64_t(st.st_size);
    // Without this fill the host would leave a hole that reads as zeros, which means programmed
    // bits. The fill is not counted as a flash write.
    if (end < off) {
        std::vector<uint8_t> ff(64 * 1024, 0xFF);
        while (end < off) {
            uint32_t n = uint32_t(std::min<uint64_t>(ff.size(), off - end));
            if (pwrite(fd, ff.data(), n, off_t(end)) != ssize_t(n))
                return false;
            end += n;
        }
    }
    const PowerCut::Write w{fd, off, buf};
    size_t lands = PowerCut::admit(len, &w);
    // Only the prefix is stored, and power_off() does not return, so the full write below is never
    // reached after a cut.
    if (lands < len) {
        if (lands > 0 && pwrite(fd, buf, lands, off_t(off)) < 0)
            perror("power cut");
        PowerCut::power_off();
    }
    return pwrite(fd, buf, len, off_t(off)) == ssize_t(len);
}

bool NandStore::read(uint32_t page, uint8_t* data, uint8_t* spare) const
{
    if (!is_open() || page >= geo_.pages())
        return false;
    if (data != nullptr && !read_at(data_fd_, uint64_t(page) * geo_.page_size, data, geo_.page_size))
        return false;
    if (spare != nullptr && !read_at(spare_fd_, uint64_t(page) * geo_.oob_size, spare, geo_.oob_size))
        return false;
    return true;
}

bool NandStore::write_raw(uint32_t page, const uint8_t* data, const uint8_t* spare)
{
    if (!is_open() || page >= geo_.pages())
        return false;
    // Data and spare are two counted writes, data first, so a cut can leave new data beside the
    // old spare bytes.
    if (data != nullptr && !write_at(data_fd_, uint64_t(page) * geo_.page_size, data, geo_.page_size))
        return false;
    if (spare != nullptr && !write_at(spare_fd_, uint64_t(page) * geo_.oob_size, spare, geo_.oob_size))
        return false;
    return true;
}

bool NandStore::program(uint32_t page, const uint8_t* data, const uint8_t* spare)
{
    std::vector<uint8_t> d(geo_.page_size), s(geo_.oob_size);
    if (!read(page, d.data(), s.data()))
        return false;
    // A stored 0xF0 programmed with 0x3C becomes 0x30. For a null argument the area keeps what was
    // read, but it is still written back and counted.
    for (uint32_t i = 0; data != nullptr && i < geo_.page_size; ++i)
        d[i] &= data[i];
    for (uint32_t i = 0; spare != nullptr && i < geo_.oob_size; ++i)
        s[i] &= spare[i];
    return write_raw(page, d.data(), s.data());
}

bool NandStore::erase(uint32_t block)
{
    if (!is_open() || block >= geo_.blocks)
        return false;
    std::vector<uint8_t> d(geo_.page_size, 0xFF), s(geo_.oob_size, 0xFF);
    uint32_t first = block * geo_.pages_per_block;
    // Erased bytes past the end of the files already read as 0xFF.
    struct stat st;
    // With 2048-byte pages and 64 pages per block, block 1 starts at 131072; a data file no longer
    // than that needs no write, so nothing is counted.
    bool data_short = fstat(data_fd_, &st) == 0 && uint64_t(st.st_size) <= uint64_t(first) * geo_.page_size;
    bool spare_short = fstat(spare_fd_, &st) == 0 && uint64_t(st.st_size) <= uint64_t(first) * geo_.oob_size;
    for (uint32_t p = first; p < first + geo_.pages_per_block; ++p) {
        if (!data_short && !write_at(data_fd_, uint64_t(p) * geo_.page_size, d.data(), geo_.page_size))
            return false;
        if (!spare_short && !write_at(spare_fd_, uint64_t(p) * geo_.oob_size, s.data(), geo_.oob_size))
            return false;
    }
    return true;
}

}  // namespace sim
