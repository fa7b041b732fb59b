/*
 * Answers the ioctl requests of three simulated devices and records them so that their use can be
 * checked afterwards. The open functions return thin adapters that forward to one shared driver
 * object, so several open instances see the same state. AuthDriver::ioctl logs a request and then
 * dispatches it: memory requests go to PhysMem, translated between physical offsets and window
 * addresses, while the others work on the log ring, the thread names or the UDF snapshot under
 * lock_. UDF tracking starts with set_udf_map, is compared on a sync or release, and ends with
 * end_udf_tracking.
 */
#include "sim/board/platform_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "platform/pli.h"

#include "sim/board/phys_mem.h"

namespace sim {

const char kClientIdentification[] = "ombrelt pli client";

namespace {

// The kernel's thread id, not the process id, so that threads of one process get separate entries
// in names_.
pid_t caller_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

template <typename T>
T* user_ptr(unsigned long arg) { return reinterpret_cast<T*>(arg); }

// Holds only a reference, so the driver must outlive its open instances; closing one leaves the
// driver's state alone.
class AuthInstance : public Device {
public:
    explicit AuthInstance(AuthDriver& d) : drv_(d) {}
    int ioctl(unsigned long cmd, unsigned long arg) override { return drv_.ioctl(cmd, arg); }

private:
    AuthDriver& drv_;
};

class WatchInstance : public Device {
public:
    explicit WatchInstance(WatchDevice& d) : dev_(d) {}
    int ioctl(unsigned long cmd, unsigned long arg) override { return dev_.ioctl(cmd, arg); }

private:
    WatchDevice& dev_;
};

class RpcControlInstance : public Device {
public:
    explicit RpcControlInstance(RpcControl& c) : ctl_(c) {}
    int ioctl(unsigned long cmd, unsigned long arg) override { return ctl_.ioctl(cmd, arg); }

private:
    RpcControl& ctl_;
};

}  // namespace

std::shared_ptr<Device> open_auth(AuthDriver& drv) { return std::make_shared<AuthInstance>(drv); }
std::shared_ptr<Device> open_rpc_control(RpcControl& ctl) { return std::make_shared<RpcControlInstance>(ctl); }

std::shared_ptr<Device> open_watch(WatchDevice& dev)
{
    std::lock_guard<std::mutex> g(dev.lock_);
    ++dev.opens_;
    return std::make_shared<WatchInstance>(dev);
}

// Returns a window address, or 0 for a refusal. The highest possible result lies below 0x50000000,
// so it stays positive as an int.
int AuthDriver::allocate(uint32_t size)
{
    if (refuse_allocation_)
        return 0;
    // refuse_after_ counts the grants left, and -1 means no limit. With 2, two calls pass (2 to 1,
    // 1 to 0) and the third is refused. A grant is used up even if the pool then has no room.
    if (refuse_after_ == 0)
        return 0;
    if (refuse_after_ > 0)
        --refuse_after_;
    uint32_t phys = mem_.alloc(size);
    if (phys == 0)
        return 0;
    // The driver leaves the block's physical address in its first word.
    mem_.write32(phys, phys);
    return int(kWindowStart + phys);
}

int AuthDriver::free_block(uint32_t cached)
{
    // The lower bound is tested first because the subtraction would wrap for smaller addresses.
    // PhysMem::free accepts only the exact start of a live block, so an inner address or a second
    // free ends in EINVAL.
    if (cached < kWindowStart || cached - kWindowStart >= kPhysSize || !mem_.free(cached - kWindowStart)) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

int AuthDriver::ioctl(unsigned long cmd, unsigned long arg)
{
    {
        // Logged before the dispatch, so refused and unknown requests appear too. The lock is
        // dropped again at the end of this scope because cases below take the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back({cmd, arg});
    }
    switch (cmd) {
    case 0x80146b01: {  // register the client
        const char* id = user_ptr<const char>(arg);
        // The identification has 18 characters, so a limit of 20 also compares its terminating
        // zero: a longer text that merely starts the same way is refused.
        if (refuse_registration_ || id == nullptr || strncmp(id, kClientIdentification, 20) != 0)
            return 0;
        // The window must exist before its address is returned, since the client uses that address
        // directly.
        if (!mem_.map())
            return 0;
        registered_ = true;
        return int(kWindowStart);
    }
    case 0x20006b03:
        return allocate(uint32_t(arg));
    case 0x20006b04:
        return free_block(uint32_t(arg));
    case 0x20006b05:
        mem_.free_all();
        return 0;
    case 0x20006b09:
        return int(watch_flag_);
    case 0x80086b0b: {  // start the performance log
        const uint32_t* state = user_ptr<const uint32_t>(arg);
        if (state == nullptr) {
            errno = EFAULT;
            return -1;
        }
        std::lock_guard<std::mutex> g(lock_);
        // Starting again discards the old position and wrapped flag; the end position begins at
        // the ring's start.
        log_ = LogState();
        log_.buffer = log_.end = state[0];
        log_.size = state[1];
        return int(tick_divisor_);
    }
    case 0x20006b0c: {  // stop the performance log
        std::lock_guard<std::mutex> g(lock_);
        log_ = LogState();
        return 0;
    }
    case 0x40086b0e: {  // end position of the performance log
        uint32_t* out = user_ptr<uint32_t>(arg);
        if (out == nullptr) {
            errno = EFAULT;
            return -1;
        }
        std::lock_guard<std::mutex> g(lock_);
        out[0] = forced_answer_ ? forced_end_ : log_.end;
        out[1] = forced_answer_ ? forced_flags_ : (log_.wrapped ? kLogWrapped : 0);
        return 0;
    }
    case 0xc0106b0f: {  // name of a thread
        uint32_t* buf = user_ptr<uint32_t>(arg);
        if (buf == nullptr) {
            errno = EFAULT;
            return -1;
        }
        // The buffer carries the thread id in and the name out, so the id must be read before the
        // memset overwrites it. thread_name takes lock_ itself, which is why this case does not
        // hold it.
        std::string name = thread_name(pid_t(buf[0]));
        char* text = reinterpret_cast<char*>(buf);
        memset(text, 0, 16);
        // At most 15 characters are copied into the 16 zeroed bytes, so the name stays terminated;
        // an unknown thread yields an empty name.
        memcpy(text, name.c_str(), name.size() < 15 ? name.size() : 15);
        return 0;
    }
    case 0x80106b10: {  // name of the calling thread
        const char* name = user_ptr<const char>(arg);
        if (name == nullptr) {
            errno = EFAULT;
            return -1;
        }
        std::lock_guard<std::mutex> g(lock_);
        names_[caller_tid()] = std::string(name, strnlen(name, 15));
        return 0;
    }
    case PLI_IOC_SET_UDF_BLOCK_MAP:
        return set_udf_map(arg);
    case PLI_IOC_RELEASE_UDF_MAP: {
        std::lock_guard<std::mutex> g(lock_);
        // The comparison must come first, because ending the tracking closes the descriptor and
        // drops the snapshot it needs.
        compare_udf_pages();
        end_udf_tracking();
        return 0;
    }
    case PLI_IOC_REMOUNT_EXT3: {
        // Commits the file system that holds the given directory.
        std::lock_guard<std::mutex> g(lock_);
        ext3_syncs_.push_back(int(arg));
        syncfs(int(arg));
        return 0;
    }
    // Accepted without any effect beyond the entry in the request log.
    case 0x20006b07: case 0x20006b0d: case 0x20006b11: case 0x20006b12:
    case 0x20006b13: case 0x20006b14: case 0x20006b17: case 0x20006b18:
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

namespace {

// The whole content of the file behind `fd`; empty when it cannot be read.
std::string read_all(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0)
        return std::string();
    std::string out(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < out.size()) {
        // pread may return less than asked, hence the loop. It also leaves the file offset alone,
        // which matters because a duplicated descriptor shares its offset with the caller's.
        ssize_t n = pread(fd, &out[got], out.size() - got, off_t(got));
        if (n <= 0)
            break;
        got += size_t(n);
    }
    out.resize(got);
    return out;
}

constexpr size_t kUdfPage = 4096;

}  // namespace

// Writes the file's base name, cut to fit, back into the caller's record, then replaces any
// earlier tracking with a new snapshot. The name stays "NULL" when the descriptor is negative or
// its link cannot be read.
int AuthDriver::set_udf_map(unsigned long arg)
{
    auto* rec = user_ptr<PLI_UDF_BLOCK_MAP>(arg);
    if (rec == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::string name = "NULL";
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", int(rec->fd));
    // readlink adds no terminator, so one byte of the buffer is kept free for it.
    ssize_t n = rec->fd >= 0 ? readlink(link, target, sizeof target - 1) : -1;
    if (n > 0) {
        target[n] = '\0';
        const char* slash = strrchr(target, '/');
        name = slash != nullptr ? slash + 1 : target;
    }
    memset(rec->name, 0, sizeof rec->name);
    memcpy(rec->name, name.c_str(), std::min(name.size(), sizeof rec->name - 1));

    std::lock_guard<std::mutex> g(lock_);
    end_udf_tracking();
    // The request still succeeds here, but tracking stays off. The map bound also guarantees that
    // the later subtraction of kWindowStart cannot wrap.
    if (n <= 0 || rec->map < kWindowStart)
        return 0;
    // An own duplicate keeps the file readable for later comparisons even after the caller closes
    // its descriptor.
    udf_.fd = fcntl(rec->fd, F_DUPFD_CLOEXEC, 0);
    udf_.map = rec->map;
    udf_.snapshot = read_all(udf_.fd);
    // Both divisions round up: a 40000-byte file has 10 pages and needs 2 map bytes.
    const size_t pages = (udf_.snapshot.size() + kUdfPage - 1) / kUdfPage;
    udf_.bits.assign((pages + 7) / 8, 0);
    return 0;
}

// Marks the pages whose content or length differs from the snapshot. Bits are only ever added, so
// a page that returns to its old content keeps its mark until tracking is set up anew.
void AuthDriver::compare_udf_pages()
{
    if (udf_.fd < 0)
        return;
    // The file as it stands now, 64 KiB at a time, against the snapshot.
    constexpr size_t kChunk = 16 * kUdfPage;
    static thread_local std::vector<char> chunk(kChunk);
    // Counts whole map bytes, so a snapshot of 10 pages is checked up to page 16, which catches
    // growth within that range.
    const size_t pages = udf_.bits.size() * 8;
    size_t have = 0, chunk_at = 0;
    for (size_t p = 0; p < pages; ++p) {
        const size_t at = p * kUdfPage;
        if (at >= chunk_at + have) {
            chunk_at = at;
            ssize_t n = pread(udf_.fd, chunk.data(), kChunk, off_t(at));
            have = n > 0 ? size_t(n) : 0;
        }
        // b and a are the bytes this page has now and had in the snapshot. If a file shrinks from
        // 8192 to 5000 bytes, page 1 has a = 4096 and b = 904 and counts as changed without
        // comparing contents.
        const size_t b = at - chunk_at < have ? std::min(kUdfPage, have - (at - chunk_at)) : 0;
        const size_t a = at < udf_.snapshot.size() ? std::min(kUdfPage, udf_.snapshot.size() - at) : 0;
        if (a == 0 && b == 0)
            break;
        // The length test must come first: memcmp runs only when both sides hold a bytes. Bits
        // count from the lowest, so page 10 sets 0x04 in byte 1.
        if (a != b || memcmp(udf_.snapshot.data() + at, chunk.data() + (at - chunk_at), a) != 0)
            udf_.bits[p / 8] |= uint8_t(1u << (p % 8));
    }
    // Merged with OR so that bits already present in the client's map survive; a map that does not
    // fit in physical memory is skipped.
    if (uint8_t* map = mem_.at(udf_.map - kWindowStart, uint32_t(udf_.bits.size())))
        for (size_t i = 0; i < udf_.bits.size(); ++i)
            map[i] |= udf_.bits[i];
}

// Leaves bits in place, so udf_map() can still report the result after a release. Calling it with
// no tracking active is harmless.
void AuthDriver::end_udf_tracking()
{
    if (udf_.fd >= 0)
        ::close(udf_.fd);
    udf_.fd = -1;
    udf_.map = 0;
    udf_.snapshot.clear();
}

void AuthDriver::udf_map_sync()
{
    std::lock_guard<std::mutex> g(lock_);
    compare_udf_pages();
}

std::vector<uint8_t> AuthDriver::udf_map() const
{
    std::lock_guard<std::mutex> g(lock_);
    return udf_.bits;
}

bool AuthDriver::udf_tracking() const
{
    std::lock_guard<std::mutex> g(lock_);
    return udf_.fd >= 0;
}

std::vector<int> AuthDriver::ext3_syncs() const
{
    std::lock_guard<std::mutex> g(lock_);
    return ext3_syncs_;
}

AuthDriver::LogState AuthDriver::log_state() const
{
    std::lock_guard<std::mutex> g(lock_);
    return log_;
}

bool AuthDriver::log_running() const
{
    std::lock_guard<std::mutex> g(lock_);
    return log_.buffer != 0;
}

bool AuthDriver::append_log_record(uint32_t stamp, uint32_t word)
{
    std::lock_guard<std::mutex> g(lock_);
    constexpr uint32_t kRecord = 8;
    if (log_.buffer < kWindowStart || log_.size < kRecord)
        return false;
    // The log's addresses are window addresses, while at() wants a physical offset and rejects a
    // record outside the memory.
    uint32_t* at = reinterpret_cast<uint32_t*>(mem_.at(log_.end - kWindowStart, kRecord));
    if (at == nullptr)
        return false;
    at[0] = stamp;
    at[1] = word;
    log_.end += kRecord;
    // Wraps as soon as the next record would not fit, before anything is overwritten. In a 20-byte
    // ring the records land at offsets 0 and 8; after the second, 16 + 8 exceeds 20, so the end
    // returns to 0 and wrapped is set.
    if (log_.end + kRecord > log_.buffer + log_.size) {
        log_.end = log_.buffer;
        log_.wrapped = true;
    }
    return true;
}

void AuthDriver::force_log_answer(uint32_t end, uint32_t flags)
{
    std::lock_guard<std::mutex> g(lock_);
    forced_answer_ = true;
    forced_end_ = end;
    forced_flags_ = flags;
}

std::vector<AuthDriver::Request> AuthDriver::requests() const
{
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

std::vector<unsigned long> AuthDriver::request_codes() const
{
    std::vector<unsigned long> out;
    // requests() locks and returns a copy, so the loop runs without the lock; taking it here as
    // well would deadlock.
    for (const auto& r : requests())
        out.push_back(r.cmd);
    return out;
}

void AuthDriver::clear_requests()
{
    std::lock_guard<std::mutex> g(lock_);
    requests_.clear();
}

std::string AuthDriver::thread_name(pid_t tid) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = names_.find(tid);
    return it == names_.end() ? std::string() : it->second;
}

void AuthDriver::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    requests_.clear();
    names_.clear();
    refuse_registration_ = refuse_allocation_ = registered_ = false;
    refuse_after_ = -1;
    watch_flag_ = 0;
    tick_divisor_ = 1;
    log_ = LogState();
    forced_answer_ = false;
    forced_end_ = forced_flags_ = 0;
    // Closes the duplicated descriptor; the map bits need their own clear because ending the
    // tracking keeps them.
    end_udf_tracking();
    udf_.bits.clear();
    ext3_syncs_.clear();
}

// Unlike AuthDriver::ioctl, this logs a request only after accepting it, so unknown codes and null
// event pointers leave no entry. The words of kCommand stay 0.
int WatchDevice::ioctl(unsigned long cmd, unsigned long arg)
{
    Request r = {cmd, {0, 0}};
    if (cmd == kEvent) {
        const uint32_t* words = user_ptr<const uint32_t>(arg);
        if (words == nullptr) {
            errno = EFAULT;
            return -1;
        }
        r.words[0] = words[0];
        r.words[1] = words[1];
    } else if (cmd != kCommand) {
        errno = ENOTTY;
        return -1;
    }
    std::lock_guard<std::mutex> g(lock_);
    requests_.push_back(r);
    return 0;
}

std::vector<WatchDevice::Request> WatchDevice::requests() const
{
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

unsigned WatchDevice::opens() const
{
    std::lock_guard<std::mutex> g(lock_);
    return opens_;
}

void WatchDevice::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    requests_.clear();
    opens_ = 0;
}

int RpcControl::ioctl(unsigned long cmd, unsigned long)
{
    if (cmd != 0x20006b02) {
        errno = ENOTTY;
        return -1;
    }
    // Counted before the callback runs, so the callback already sees the new total.
    ++resets_;
    if (on_reset_)
        on_reset_();
    return 0;
}

}  // namespace sim
