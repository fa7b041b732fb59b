// Board seam, simulated-board back end.
#include "platform/board.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/board/board.h"
#include "sim/storage/storage_model.h"

using sim::Board;
using sim::StorageModel;
using sim::StoreCall;

// Device nodes get the first chance at an absolute path; a relative path goes straight to the
// storage model. The later descriptor calls repeat this order, asking the device table before the
// store.
int board_open(const char* path, int flags, mode_t mode)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return -1;
    if (path[0] == '/') {
        int fd = Board::get().devices().open({path, real, flags, mode});
        // -2 means that the path is no device node. Any other result is final, including -1 from a
        // node that refused the open.
        if (fd != -2)
            return fd;
    }
    return StorageModel::get().open(path, real, flags, mode);
}

int board_close(int fd)
{
    if (Board::get().devices().close(fd))
        return 0;
    return StorageModel::get().close(fd);
}

ssize_t board_read(int fd, void* buf, size_t count)
{
    if (auto dev = Board::get().devices().find(fd))
        return dev->read(buf, count);
    return StorageModel::get().read(fd, buf, count);
}

ssize_t board_write(int fd, const void* buf, size_t count)
{
    if (auto dev = Board::get().devices().find(fd))
        return dev->write(buf, count);
    return StorageModel::get().write(fd, buf, count);
}

off_t board_lseek(int fd, off_t offset, int whence)
{
    if (auto dev = Board::get().devices().find(fd))
        return dev->lseek(offset, whence);
    return StorageModel::get().lseek(fd, offset, whence);
}

// Goes to the storage model for every descriptor, with no device lookup first.
int board_fcntl(int fd, int cmd, long arg) { return StorageModel::get().fcntl(fd, cmd, arg); }

int board_ioctl(int fd, unsigned long request, unsigned long arg)
{
    if (auto dev = Board::get().devices().find(fd))
        return dev->ioctl(request, arg);
    int result = 0;
    // A false return means the model did not handle the request, which then goes to the host;
    // result counts only on true.
    if (StorageModel::get().ioctl(fd, request, arg, &result))
        return result;
    return ioctl(fd, request, arg);
}

void* board_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (auto dev = Board::get().devices().find(fd)) {
        void* p = dev->mmap(addr, length, prot, flags, offset);
        // An unmap call brings only an address, so the device is recorded under it here for
        // board_munmap to find. A failed mapping is not recorded.
        if (p != MAP_FAILED)
            Board::get().devices().note_mapping(p, dev);
        return p;
    }
    // A mapping of a file of the recording store is counted under its path.
    return StorageModel::get().mmap(addr, length, prot, flags, fd, offset);
}

int board_munmap(void* addr, size_t length)
{
    if (auto dev = Board::get().devices().take_mapping(addr))
        return dev->munmap(addr, length);
    return StorageModel::get().munmap(addr, length);
}

int board_msync(void* addr, size_t length, int flags)
{
    int r = StorageModel::get().msync(addr, length, flags);
    // The auth driver hears of a sync only when it succeeded.
    if (r == 0)
        Board::get().auth().udf_map_sync();
    return r;
}

int board_run(const char* const argv[])
{
    if (argv == nullptr || argv[0] == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The arguments are copied up to the null pointer, which has to be present to end the loop.
    std::vector<std::string> args;
    for (int i = 0; argv[i] != nullptr; ++i)
        args.emplace_back(argv[i]);
    return StorageModel::get().run(args);
}

// ---- files of the recording store: through the storage model ------------------

namespace {

// Runs `fn` on the host path of `path` as a call of the storage model.
template <typename Fn>
int store_path_call(StoreCall call, const char* path, Fn fn)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return -1;
    // The model gets the board path, the host path and the host call as a closure. The closure
    // refers to the local buffer, so it has to run before path_call returns.
    return StorageModel::get().path_call(call, path, real, [&] { return fn(real); });
}

int store_paths_call(StoreCall call, const char* from, const char* to, int (*fn)(const char*, const char*))
{
    char a[4096], b[4096];
    // Both paths have to resolve before the model or the host sees the call.
    if (board_resolve(from, a, sizeof a) != 0 || board_resolve(to, b, sizeof b) != 0)
        return -1;
    return StorageModel::get().paths_call(call, from, a, to, b, [&] { return fn(a, b); });
}

}  // namespace

int board_statfs(const char* path, struct statfs* st)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return -1;
    return StorageModel::get().statfs(path, real, st);
}

int board_stat(const char* path, struct stat* st)
{
    return store_path_call(StoreCall::Stat, path, [st](const char* real) { return stat(real, st); });
}

ssize_t board_readlink(const char* path, char* buf, size_t size)
{
    // The closure returns only a status, so the byte count travels in n. As with readlink itself,
    // the text in buf is not null-terminated.
    ssize_t n = -1;
    const int r = store_path_call(StoreCall::Readlink, path, [&](const char* real) {
        n = readlink(real, buf, size);
        return n < 0 ? -1 : 0;
    });
    return r != 0 ? -1 : n;
}

int board_unlink(const char* path) { return store_path_call(StoreCall::Unlink, path, unlink); }
int board_rmdir(const char* path) { return store_path_call(StoreCall::Rmdir, path, rmdir); }
int board_rename(const char* from, const char* to) { return store_paths_call(StoreCall::Rename, from, to, rename); }
int board_link(const char* from, const char* to) { return store_paths_call(StoreCall::Link, from, to, link); }

int board_mkdir(const char* path, mode_t mode)
{
    return store_path_call(StoreCall::Mkdir, path, [mode](const char* real) { return mkdir(real, mode); });
}

int board_chmod(const char* path, mode_t mode)
{
    return store_path_call(StoreCall::Chmod, path, [mode](const char* real) { return chmod(real, mode); });
}

int board_ftruncate(int fd, off_t length)
{
    return StorageModel::get().ftruncate(fd, length);
}

int board_fsync(int fd)
{
    return int(StorageModel::get().fd_call(StoreCall::Fsync, fd, [&] { return long(fsync(fd)); }));
}

int board_fdatasync(int fd)
{
    // Shares StoreCall::Fsync with board_fsync, so a rule set for that call covers both.
    return int(StorageModel::get().fd_call(StoreCall::Fsync, fd, [&] { return long(fdatasync(fd)); }));
}

void board_sync_storage()
{
    // Counted first, so the request shows in storage_syncs() even when the root cannot be resolved
    // or opened.
    Board::get().note_storage_sync();
    char root[4096];
    if (board_resolve("/", root, sizeof root) != 0)
        return;
    int fd = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Flushes only the host file system that holds the board root, not every mounted one.
    syncfs(fd);
    ::close(fd);
}

int board_fstat(int fd, struct stat* st)
{
    return int(StorageModel::get().fd_call(StoreCall::Fstat, fd, [&] { return long(fstat(fd, st)); }));
}

ssize_t board_sendfile(int out_fd, int in_fd, off_t* offset, size_t count)
{
    return StorageModel::get().sendfile(out_fd, in_fd, offset, count);
}

namespace {

// The stream's transfers, through the storage model like every other file
// call, so that its faults and crash points reach buffered writers too.
ssize_t stream_read(void* cookie, char* buf, size_t size)
{
    // The cookie is the descriptor number itself cast to a pointer, so there is nothing to
    // allocate or free.
    return board_read(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size);
}

ssize_t stream_write(void* cookie, const char* buf, size_t size)
{
    ssize_t n = board_write(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), buf, size);
    return n < 0 ? 0 : n;  // stdio takes 0 as the write's failure
}

int stream_seek(void* cookie, off64_t* offset, int whence)
{
    // A cookie stream expects the new absolute position back through offset and 0 as the result,
    // not the position as lseek returns it.
    off_t at = board_lseek(static_cast<int>(reinterpret_cast<intptr_t>(cookie)), *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int stream_close(void* cookie) { return board_close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

}  // namespace

FILE* board_fdopen(int fd, const char* mode)
{
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    // The stream takes over the descriptor: fclose ends in stream_close, which closes it through
    // board_close. Descriptor 0 becomes a null cookie, which is still valid here.
    return fopencookie(reinterpret_cast<void*>(intptr_t(fd)), mode,
                       {stream_read, stream_write, stream_seek, stream_close});
}

namespace {

enum class Target { Register, Memory, None };

// What a window address names: a register, physical memory, or nothing.
Target classify(uint32_t addr, uint32_t* where)
{
    // The lower bound is tested first, so the unsigned subtraction cannot wrap. Register addresses
    // are moved from the window to kRegBase, the form the register file takes.
    if (addr >= sim::kRegWindow && addr - sim::kRegWindow < sim::kRegSize) {
        *where = addr - sim::kRegWindow + sim::kRegBase;
        return Target::Register;
    }
    // Two views of memory lie back to back, each kUncachedOffset long. The remainder folds them
    // together: kWindowStart + 0x100 and kWindowStart + kUncachedOffset + 0x100 both give offset
    // 0x100.
    if (addr >= sim::kWindowStart && addr - sim::kWindowStart < 2 * sim::kUncachedOffset) {
        uint32_t off = (addr - sim::kWindowStart) % sim::kUncachedOffset;
        // The part of a view beyond physical memory names nothing. In that case where is left
        // unset, so callers use it only for the other two results.
        if (off < sim::kPhysSize) {
            *where = off;
            return Target::Memory;
        }
    }
    return Target::None;
}

}  // namespace

uint32_t board_reg_read32(uint32_t addr)
{
    Board& b = Board::get();
    uint32_t where = 0;
    switch (classify(addr, &where)) {
    case Target::Register: return b.regs().read(where);
    case Target::Memory: return b.mem().read32(where);
    case Target::None: break;
    }
    // A stray read is logged and answers 0, so the caller carries on instead of faulting.
    fprintf(stderr, "[sim] read of 0x%08x outside the register window\n", addr);
    return 0;
}

void board_reg_write32(uint32_t addr, uint32_t value)
{
    Board& b = Board::get();
    uint32_t where = 0;
    switch (classify(addr, &where)) {
    case Target::Register: b.regs().write(where, value); return;
    case Target::Memory: b.mem().write32(where, value); return;
    case Target::None: break;
    }
    // A stray write is logged and dropped.
    fprintf(stderr, "[sim] write of 0x%08x outside the register window\n", addr);
}

// A full memory barrier of the host processor, not a file sync.
void board_sync() { __sync_synchronize(); }
void board_irq_disable() { Board::get().cpu().irq_disable(); }
void board_irq_enable() { Board::get().cpu().irq_enable(); }
uint32_t board_cp0_config1() { return Board::get().cpu().config1(); }
uint32_t board_cp0_dtaglo() { return Board::get().cpu().dtaglo(); }
void board_cache_op(unsigned op, uintptr_t addr) { Board::get().cpu().cache_op(op, addr); }
// The process id is ignored: the simulated CPU keeps the scheduling state these three calls share.
int board_sched_getscheduler(pid_t) { return Board::get().cpu().sched_get(); }
int board_sched_getparam(pid_t, struct sched_param* param)
{
    int priority = Board::get().cpu().sched_priority_get();
    // A negative priority signals failure and leaves param untouched.
    if (priority < 0)
        return -1;
    *param = {};
    param->sched_priority = priority;
    return 0;
}
int board_sched_setscheduler(pid_t, int policy, const struct sched_param* param)
{
    // A null param is taken as priority 0.
    return Board::get().cpu().sched_set(policy, param != nullptr ? param->sched_priority : 0);
}

int board_usleep(unsigned long usec)
{
    // Sleeps on the board's clock, so the delay follows simulated time.
    Board::get().clock().sleep_us(usec);
    return 0;
}

int board_gettimeofday(struct timeval* tv)
{
    timespec t = Board::get().clock().realtime();
    tv->tv_sec = t.tv_sec;
    // Rounds down to whole microseconds: 1999 ns gives 1.
    tv->tv_usec = t.tv_nsec / 1000;
    return 0;
}

int board_settimeofday(const struct timeval* tv)
{
    // The range check keeps the nanoseconds below one second: the largest value, 999999, becomes
    // 999999000.
    if (tv == nullptr || tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
        errno = EINVAL;
        return -1;
    }
    timespec t;
    t.tv_sec = tv->tv_sec;
    t.tv_nsec = long(tv->tv_usec) * 1000;
    Board::get().clock().set_wall_time(t);
    return 0;
}

int board_clock_gettime(clockid_t clock, struct timespec* ts)
{
    sim::Clock& c = Board::get().clock();
    // Only CLOCK_REALTIME gives wall time; every other clock id gets the uptime, so
    // board_settimeofday is meant to show in the first alone.
    if (clock == CLOCK_REALTIME)
        *ts = c.realtime();
    else
        *ts = sim::from_ns(int64_t(c.uptime_ns()));
    return 0;
}

int board_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline)
{
    // The board's clock carries out timed waits because callers build their deadlines from its
    // time; the host's clock may read differently.
    return Board::get().clock().cond_timedwait(cond, mutex, deadline);
}

int board_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline)
{
    return Board::get().clock().mutex_timedlock(mutex, deadline);
}
