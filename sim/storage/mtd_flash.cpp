/*
 * Backs the MTD devices of a board profile with host files and serves opens, reads, writes and
 * information requests on them. Installing a profile registers the device nodes, then creates the
 * data files, the empty character-device markers, the NAND spare files, /proc/mtd and a saved copy
 * of the profile. Both nodes of a device open the same data file, so bytes written through one are
 * read through the other. Faults, request counts and the type override sit in one singleton that
 * open devices consult on each ioctl. A profile saved under the board root is attached again at
 * program start.
 */
#include "sim/storage/mtd_flash.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "installer/flash_target.h"
#include "platform/board.h"
#include "sim/board/board.h"
#include "sim/storage/power_cut.h"

namespace sim {

namespace {

// One open MTD device (character or block): the flash data plus the
// information requests. As an MTD device, it ends at the flash size: a
// write that reaches past it writes up to the end, one at the end fails
// with ENOSPC; the data file never grows.
class MtdCharDevice : public Device {
public:
    MtdCharDevice(int fd, MtdProfile profile) : fd_(fd), profile_(std::move(profile)) {}
    ~MtdCharDevice() override { close(); }

    ssize_t read(void* buf, size_t n) override { return ::read(fd_, buf, n); }
    ssize_t write(const void* buf, size_t n) override
    {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0)
            return -1;
        // A write of zero bytes passes this test even at the end of the device and returns 0
        // rather than ENOSPC.
        if (uint64_t(at) >= profile_.size && n > 0) {
            errno = ENOSPC;
            return -1;
        }
        // With a size of 0x1000 and the position at 0xFF0, a write of 0x40 bytes is cut to 0x10,
        // and the caller sees the short count.
        n = size_t(std::min<uint64_t>(n, profile_.size - uint64_t(at)));
        const PowerCut::Write w{fd_, uint64_t(at), buf};
        size_t lands = PowerCut::admit(n, &w);
        if (lands < n) {
            // The admitted leading bytes have to reach the file before the power goes, so that the
            // flash is left with a torn write.
            if (lands > 0 && ::write(fd_, buf, lands) < 0)
                perror("power cut");
            PowerCut::power_off();
        }
        return ::write(fd_, buf, n);
    }
    off_t lseek(off_t off, int whence) override { return ::lseek(fd_, off, whence); }
    void close() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        // The destructor calls close() again; the -1 keeps it from closing a descriptor number
        // that has since been given to another file.
        fd_ = -1;
    }

    int ioctl(unsigned long request, unsigned long arg) override
    {
        MtdFlash& flash = MtdFlash::get();
        // Counted before the fault test, so refused and unknown requests are included.
        flash.count_request(request);
        if (int err = flash.fault_of(request)) {
            errno = err;
            return -1;
        }
        if (request == MEMGETINFO_REQUEST) {
            MtdInfo info = {};
            info.type = profile_.type;
            // The 32-bit record cannot hold a size of 4 GiB or more: 0x100000000 is reported as 0,
            // and the caller has to use the 64-bit record.
            info.size = profile_.size >> 32 ? 0 : uint32_t(profile_.size);
            fill(&info);
            memcpy(reinterpret_cast<void*>(arg), &info, sizeof info);
            return 0;
        }
        if (request == MEMGETINFO64_REQUEST) {
            MtdInfo64 info = {};
            // Read once, so that the test and the use see the same value even if another thread
            // changes the override in between.
            int type = flash.info64_type();
            info.type = type < 0 ? profile_.type : uint8_t(type);
            info.size = profile_.size;
            fill(&info);
            memcpy(reinterpret_cast<void*>(arg), &info, sizeof info);
            return 0;
        }
        errno = ENOTTY;
        return -1;
    }

private:
    template <class Info>
    void fill(Info* info) const
    {
        info->erasesize = profile_.erase_size;
        info->writesize = profile_.page_size;
        info->oobsize = profile_.spare_size;
    }

    int fd_;
    MtdProfile profile_;
};

// Makes the directories above the path but not its last part: "/a/b/c" creates "/a" and "/a/b".
// The search starts at 1 so that the leading slash does not yield an empty name.
int make_parent(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

int write_file(const std::string& host, const std::string& text)
{
    if (make_parent(host) != 0)
        return -1;
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : -1;
}

int make_sparse(const std::string& host, uint64_t size)
{
    if (make_parent(host) != 0)
        return -1;
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    // The file was emptied at open and is only extended here, so a new flash reads as zeros, not
    // as erased 0xFF bytes.
    int r = ftruncate(fd, off_t(size));
    ::close(fd);
    return r;
}

std::string proc_mtd(const BoardProfile& p)
{
    std::ostringstream out;
    out << "dev:    size   erasesize  name\n";
    for (size_t i = 0; i < p.mtd.size(); ++i) {
        // Size and erase size are hexadecimal without a prefix: 8 MiB with 64 KiB blocks gives
        // mtd0: 00800000 00010000 "label".
        char line[160];
        snprintf(line, sizeof line, "mtd%zu: %08llx %08x \"%s\"\n", i,
                 static_cast<unsigned long long>(p.mtd[i].size), p.mtd[i].erase_size, p.mtd[i].label.c_str());
        out << line;
    }
    return out.str();
}

}  // namespace

MtdFlash& MtdFlash::get()
{
    static MtdFlash* flash = new MtdFlash();
    return *flash;
}

// Joins the profile's name to the prefix: name "0" gives /dev/block/mtdblock0 with block_dir, else
// /dev/mtdblock0. An index outside the profile throws std::out_of_range.
std::string MtdFlash::block_path(size_t index) const
{
    const std::string& name = profile_.mtd.at(index).name;
    return (profile_.block_dir ? "/dev/block/mtdblock" : "/dev/mtdblock") + name;
}

std::string MtdFlash::char_path(size_t index) const
{
    const std::string& name = profile_.mtd.at(index).name;
    return (profile_.block_dir ? "/dev/mtd/mtd" : "/dev/mtd") + name;
}

int MtdFlash::install(const BoardProfile& profile)
{
    // Has to come first: block_path() and char_path() below read the profile that attach() stores.
    attach(profile);
    Board& b = Board::get();
    for (size_t i = 0; i < profile.mtd.size(); ++i) {
        const MtdProfile& m = profile.mtd[i];
        std::string data = b.host_path(block_path(i));
        if (make_sparse(data, m.size) != 0 || write_file(b.host_path(char_path(i)), "") != 0)
            return -1;
        // One spare area per page: 128 MiB of 2048-byte pages is 65536 pages, which at 64 spare
        // bytes each makes a 4 MiB side file.
        if (m.type == MTD_TYPE_NAND && m.page_size != 0 &&
            make_sparse(data + ".oob", m.size / m.page_size * m.spare_size) != 0)
            return -1;
    }
    if (write_file(b.host_path("/proc/mtd"), proc_mtd(profile)) != 0)
        return -1;
    return write_file(b.host_path(kBoardProfilePath), profile.to_text());
}

void MtdFlash::attach(const BoardProfile& profile)
{
    DeviceTable& devices = Board::get().devices();
    {
        std::lock_guard<std::mutex> g(lock_);
        // The old nodes must go before profile_ is replaced, since their paths are built from it.
        // The path methods take no lock, so calling them with lock_ held does not deadlock.
        for (size_t i = 0; i < profile_.mtd.size(); ++i) {
            devices.remove_node(char_path(i));
            devices.remove_node(block_path(i));
        }
        profile_ = profile;
    }
    for (size_t i = 0; i < profile.mtd.size(); ++i) {
        std::string block = block_path(i);
        MtdProfile m = profile.mtd[i];
        // Path and device profile are captured by value, so a device that is already open keeps
        // its size and geometry after another attach().
        auto open_data = [block, m](const OpenRequest& req) -> std::shared_ptr<Device> {
            char host[4096];
            if (board_resolve(block.c_str(), host, sizeof host) != 0)
                return nullptr;
            // Without O_CREAT and O_TRUNC, opening a node can neither create a missing data file
            // nor empty the flash.
            int fd = ::open(host, req.flags & ~(O_CREAT | O_TRUNC), 0);
            if (fd < 0)
                return nullptr;
            return std::make_shared<MtdCharDevice>(fd, m);
        };
        // Both devices of the flash end where it ends.
        devices.add_node(char_path(i), open_data);
        devices.add_node(block, open_data);
    }
}

void MtdFlash::fail_request(unsigned long request, int err)
{
    std::lock_guard<std::mutex> g(lock_);
    faults_[request] = err;
}

void MtdFlash::clear_faults()
{
    std::lock_guard<std::mutex> g(lock_);
    faults_.clear();
}

void MtdFlash::set_info64_type(int type)
{
    std::lock_guard<std::mutex> g(lock_);
    info64_type_ = type;
}

int MtdFlash::info64_type() const
{
    std::lock_guard<std::mutex> g(lock_);
    return info64_type_;
}

int MtdFlash::fault_of(unsigned long request) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = faults_.find(request);
    // 0 stands for no fault, so a request registered with error 0 goes through as well.
    return it == faults_.end() ? 0 : it->second;
}

int MtdFlash::request_count(unsigned long request) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = counts_.find(request);
    return it == counts_.end() ? 0 : it->second;
}

void MtdFlash::count_request(unsigned long request)
{
    std::lock_guard<std::mutex> g(lock_);
    ++counts_[request];
}

// The attached profile and its nodes stay; only the injected state and the counts go.
void MtdFlash::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    faults_.clear();
    counts_.clear();
    info64_type_ = -1;
}

namespace {

// At start, a board root that holds a profile gets its flash nodes, so that
// a program run inside that root finds the devices.
void attach_saved_profile()
{
    char host[4096];
    if (board_resolve(kBoardProfilePath, host, sizeof host) != 0)
        return;
    std::ifstream in(host);
    if (!in)
        return;
    std::stringstream text;
    text << in.rdbuf();
    BoardProfile profile;
    if (BoardProfile::from_text(text.str(), &profile))
        MtdFlash::get().attach(profile);
}

ModelRegistration reg([](Board&) {
    static bool first = true;
    // Only the first run reads the saved profile. Later runs leave the attached one in place, so a
    // reset does not undo an install().
    if (first) {
        first = false;
        attach_saved_profile();
    }
    MtdFlash::get().reset();
});

}  // namespace

}  // namespace sim
