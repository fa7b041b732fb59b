// Board seam, real-board back end: plain system calls and volatile accesses.
#include "platform/board.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawnp takes the child's environment as an argument; board_run hands it this one, so a
// command sees the same variables as this process.
extern char** environ;

// The mode counts only when the flags can create a file, and the process's umask still reduces it.
int board_open(const char* path, int flags, mode_t mode)
{
    char real[4096];
    // A path that does not fit with its NUL fails here with ENAMETOOLONG in errno, so callers
    // handle it like a failed open: 4095 characters fit, 4096 do not.
    if (board_resolve(path, real, sizeof real) != 0)
        return -1;
    return open(real, flags, mode);
}

// An interrupted close is not retried: Linux has freed the descriptor by then, and a second close
// could hit a file that another thread has just opened.
int board_close(int fd) { return close(fd); }
// Short counts and EINTR come back unchanged, here and in board_write, so a caller that needs the
// whole block must loop.
ssize_t board_read(int fd, void* buf, size_t count) { return read(fd, buf, count); }
ssize_t board_write(int fd, const void* buf, size_t count) { return write(fd, buf, count); }
off_t board_lseek(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }
int board_fcntl(int fd, int cmd, long arg) { return fcntl(fd, cmd, arg); }
int board_ioctl(int fd, unsigned long request, unsigned long arg) { return ioctl(fd, request, arg); }

// Failure is MAP_FAILED, not null.
void* board_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    return mmap(addr, length, prot, flags, fd, offset);
}

int board_munmap(void* addr, size_t length) { return munmap(addr, length); }
int board_msync(void* addr, size_t length, int flags) { return msync(addr, length, flags); }

// ---- files of the recording store ---------------------------------------------

namespace {

// Runs `call` on the host path of `path`.
template <typename Call>
int on_path(const char* path, Call call)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return -1;
    return call(real);
}

// Both paths are resolved before the call, so a path that is too long leaves the file system
// untouched.
template <typename Call>
int on_paths(const char* from, const char* to, Call call)
{
    char a[4096], b[4096];
    if (board_resolve(from, a, sizeof a) != 0 || board_resolve(to, b, sizeof b) != 0)
        return -1;
    return call(a, b);
}

}  // namespace

int board_statfs(const char* path, struct statfs* st)
{
    return on_path(path, [st](const char* p) { return statfs(p, st); });
}

// unlink and rmdir take nothing but the path and go in directly; calls with a further argument
// wrap it in a lambda.
int board_unlink(const char* path) { return on_path(path, unlink); }
int board_rmdir(const char* path) { return on_path(path, rmdir); }
// An existing target is replaced in one step, whereas board_link fails with EEXIST.
int board_rename(const char* from, const char* to) { return on_paths(from, to, rename); }
int board_link(const char* from, const char* to) { return on_paths(from, to, link); }

int board_mkdir(const char* path, mode_t mode)
{
    return on_path(path, [mode](const char* p) { return mkdir(p, mode); });
}

int board_chmod(const char* path, mode_t mode)
{
    return on_path(path, [mode](const char* p) { return chmod(p, mode); });
}

// Resolves by itself because on_path returns int, not ssize_t. The result has no terminating NUL,
// is cut silently at `size`, and is the link's text as stored, with the board root not taken off.
ssize_t board_readlink(const char* path, char* buf, size_t size)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return -1;
    return readlink(real, buf, size);
}

int board_ftruncate(int fd, off_t length) { return ftruncate(fd, length); }
int board_fsync(int fd) { return fsync(fd); }
int board_fdatasync(int fd) { return fdatasync(fd); }
// Flushes all file systems and reports no error; board_sync is the unrelated processor barrier.
void board_sync_storage() { ::sync(); }
int board_fstat(int fd, struct stat* st) { return fstat(fd, st); }

int board_stat(const char* path, struct stat* st)
{
    char real[4096];
    if (board_resolve(path, real, sizeof real) != 0)
        return -1;
    return stat(real, st);
}

// With an offset, reading starts there, the offset is advanced and in_fd's own position stays;
// with null the position is used and moved. Fewer than `count` bytes may be sent.
ssize_t board_sendfile(int out_fd, int in_fd, off_t* offset, size_t count)
{
    return sendfile(out_fd, in_fd, offset, count);
}

// On success the stream owns the descriptor and fclose closes it; on null it is still the
// caller's, which is why board_fopen closes it then.
FILE* board_fdopen(int fd, const char* mode) { return fdopen(fd, mode); }

// Runs a command without a shell, searching PATH, and waits for it. `argv` must end with a null
// pointer. The result is the raw wait status: exit code 3 comes back as 768, so decode it with
// WEXITSTATUS.
int board_run(const char* const argv[])
{
    if (argv == nullptr || argv[0] == nullptr)
        return -1;
    pid_t pid = 0;
    // The call returns an error number instead of -1, hence the test against 0. The cast only
    // satisfies its prototype; the strings are not modified.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return -1;
    int status = 0;
    // Giving up on a signal would lose the status and leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

// The address is used as a virtual address of this process and must be mapped. Volatile keeps the
// access from being dropped or merged, but does not order it against ordinary memory; board_sync
// does that.
uint32_t board_reg_read32(uint32_t addr)
{
    return *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(addr));
}

void board_reg_write32(uint32_t addr, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(addr)) = value;
}

#if defined(__mips__)
void board_sync() { __asm__ __volatile__("sync" ::: "memory"); }
// The ehb makes the change take effect before the next instruction. The earlier state is not
// saved, so pairs do not nest: an inner enable turns interrupts on for the outer section too.
void board_irq_disable() { __asm__ __volatile__("di\n\tehb" ::: "memory"); }
void board_irq_enable() { __asm__ __volatile__("ei\n\tehb" ::: "memory"); }

uint32_t board_cp0_config1()
{
    uint32_t v;
    __asm__ __volatile__("mfc0 %0, $16, 1" : "=r"(v));
    return v;
}

uint32_t board_cp0_dtaglo()
{
    uint32_t v;
    __asm__ __volatile__("mfc0 %0, $28, 2" : "=r"(v));
    return v;
}

void board_cache_op(unsigned op, uintptr_t addr)
{
    // The operation is encoded in the instruction itself and cannot come from a variable, so each
    // supported code has its own case and other codes do nothing.
    switch (op) {
    case 0x01: __asm__ __volatile__("cache 0x01, 0(%0)" ::"r"(addr) : "memory"); break;
    case 0x05: __asm__ __volatile__("cache 0x05, 0(%0)" ::"r"(addr) : "memory"); break;
    case 0x15: __asm__ __volatile__("cache 0x15, 0(%0)" ::"r"(addr) : "memory"); break;
    default: break;
    }
}
#else
// Built on a host that is not the board: the processor operations reduce to
// a compiler and memory barrier so that the back end still compiles.
void board_sync() { __sync_synchronize(); }
// On such a host this masks nothing, so it gives no exclusion.
void board_irq_disable() { __sync_synchronize(); }
void board_irq_enable() { __sync_synchronize(); }
uint32_t board_cp0_config1() { return 0; }
uint32_t board_cp0_dtaglo() { return 0; }
void board_cache_op(unsigned, uintptr_t) { __sync_synchronize(); }
#endif

int board_sched_getscheduler(pid_t pid) { return sched_getscheduler(pid); }
int board_sched_getparam(pid_t pid, struct sched_param* param) { return sched_getparam(pid, param); }
int board_sched_setscheduler(pid_t pid, int policy, const struct sched_param* param)
{
    return sched_setscheduler(pid, policy, param);
}

// A signal can end the sleep early with -1 and EINTR; the rest is not slept.
int board_usleep(unsigned long usec) { return usleep(static_cast<useconds_t>(usec)); }
int board_gettimeofday(struct timeval* tv) { return gettimeofday(tv, nullptr); }
int board_settimeofday(const struct timeval* tv) { return settimeofday(tv, nullptr); }
int board_clock_gettime(clockid_t clock, struct timespec* ts) { return clock_gettime(clock, ts); }

// The deadline is an absolute time on the condition's clock, and the mutex must be held. Errors
// such as ETIMEDOUT are the return value, not errno.
int board_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline)
{
    return pthread_cond_timedwait(cond, mutex, deadline);
}

// The deadline is absolute wall-clock time, so board_settimeofday can shorten or stretch the wait.
int board_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline)
{
    return pthread_mutex_timedlock(mutex, deadline);
}
