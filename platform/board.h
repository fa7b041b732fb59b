// The board seam: every access of the system to the board goes through here.
//
// Two back ends implement it: platform/board_linux.cpp (plain system calls and
// volatile accesses on the real board) and the simulated board of sim/.
// Fixed board paths ("/dev/...", "/sys/...", "/proc/mtd", "/etc/mtab") are
// resolved under the board root, the environment variable BOARD_ROOT
// (default "/"); relative paths are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>

// ---- paths and files -------------------------------------------------------

// The board root, without a trailing slash ("" for "/").
const char* board_root();

// Writes `path` as seen under the board root into `out`. Returns 0, or -1 when
// it does not fit (errno ENAMETOOLONG).
int board_resolve(const char* path, char* out, size_t out_size);

int board_open(const char* path, int flags, mode_t mode = 0);
int board_close(int fd);
ssize_t board_read(int fd, void* buf, size_t count);
ssize_t board_write(int fd, const void* buf, size_t count);
off_t board_lseek(int fd, off_t offset, int whence);
int board_fcntl(int fd, int cmd, long arg);
// `arg` is the request's argument word: an integer or a pointer cast to it.
int board_ioctl(int fd, unsigned long request, unsigned long arg);
void* board_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int board_munmap(void* addr, size_t length);
int board_msync(void* addr, size_t length, int flags);
FILE* board_fopen(const char* path, const char* mode);
int board_stat(const char* path, struct stat* st);
DIR* board_opendir(const char* path);

// ---- files of the recording store ---------------------------------------------

int board_statfs(const char* path, struct statfs* st);
int board_unlink(const char* path);
int board_rename(const char* from, const char* to);
int board_link(const char* from, const char* to);
int board_mkdir(const char* path, mode_t mode);
int board_rmdir(const char* path);
int board_chmod(const char* path, mode_t mode);
// The target of the symbolic link `path` (not terminated), as readlink.
ssize_t board_readlink(const char* path, char* buf, size_t size);
// The canonical board path of `path` (links, "." and ".." resolved), in
// memory the caller frees; NULL with errno when it cannot be resolved or
// leaves the board root.
char* board_realpath(const char* path);
int board_ftruncate(int fd, off_t length);
int board_fsync(int fd);
int board_fdatasync(int fd);
// Writes the cached data of the board's file systems out to their storage,
// as sync(2): on the board every file system; the simulated board syncs only
// the one holding its root, where all its files lie (a sync of the host's
// would wait for every other program's writes).
void board_sync_storage();
int board_fstat(int fd, struct stat* st);
ssize_t board_sendfile(int out_fd, int in_fd, off_t* offset, size_t count);
// A buffered stdio stream over a descriptor of board_open (`mode` as fdopen
// takes it): its transfers go through board_read, board_write and
// board_lseek, and fclose closes the descriptor through board_close. NULL
// when no stream can be made; the descriptor then stays open.
FILE* board_fdopen(int fd, const char* mode);

// Runs a board program (mount, umount) with an argument vector ending in
// NULL, argv[0] the program; waits for it and returns its wait status, -1
// when it could not be started. No shell is involved.
int board_run(const char* const argv[]);

// ---- registers and processor -------------------------------------------------

// 32-bit access of the register window at window address `addr`
// (pli_getIOAddress of the register's physical address).
uint32_t board_reg_read32(uint32_t addr);
void board_reg_write32(uint32_t addr, uint32_t value);

void board_sync();              // memory barrier
void board_irq_disable();       // interrupt-disable plus hazard barrier
void board_irq_enable();        // interrupt-enable plus hazard barrier
uint32_t board_cp0_config1();   // coprocessor-0 Config1
uint32_t board_cp0_dtaglo();    // data-cache tag register (cp0 28, select 2)
void board_cache_op(unsigned op, uintptr_t addr);  // MIPS "cache op, 0(addr)"
// Scheduling policy and priority of a thread (pid 0: the caller), as
// sched_getscheduler, sched_getparam and sched_setscheduler.
int board_sched_getscheduler(pid_t pid);
int board_sched_getparam(pid_t pid, struct sched_param* param);
int board_sched_setscheduler(pid_t pid, int policy, const struct sched_param* param);

// ---- time ------------------------------------------------------------------

// The board clock drives every sleep and timed wait of the system.
int board_usleep(unsigned long usec);
int board_gettimeofday(struct timeval* tv);
// Sets the board's time of day (the simulated board never sets the host's).
int board_settimeofday(const struct timeval* tv);
int board_clock_gettime(clockid_t clock, struct timespec* ts);
// Microseconds of the board's monotonic clock: what a bounded wait measures
// its time by (the time of day may be set meanwhile).
inline uint64_t board_now_us()
{
    struct timespec ts = {};
    board_clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}
// Timed waits against an absolute deadline on the board's realtime clock.
int board_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* deadline);
int board_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* deadline);
