// Platform library: registration, window, counters, processor operations,
// thread names, RPC reset, IPC lock and the numbered requests.
#include "platform/pli.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>

#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/osal.h"
#include "platform/pli_internal.h"

namespace {

// Identification the platform driver expects of its clients.
const char kClientIdentification[20] = "ombrelt pli client";

// "/dev/auth"; 0 while not open. Threads of the media filters ask the
// driver while the program may still be opening or closing it.
std::atomic<int> g_fd{0};
uint32_t g_start_address; // S; 0 until registration
uint32_t g_watch_flag;
osal_mutex_t g_ipc_lock;  // zero-filled: an unlocked, non-recursive mutex
char g_thread_name[16];

constexpr uint32_t PTS_LOW = 0xb801b690;
constexpr uint32_t PTS_HIGH = 0xb801b694;

// Cache operation codes.
constexpr unsigned INDEX_WB_INV_D = 0x01;
constexpr unsigned INDEX_LOAD_TAG_D = 0x05;
constexpr unsigned HIT_WB_INV_D = 0x15;

struct CacheGeometry {
    uint32_t line;
    uint32_t sets;
    uint32_t ways;
};

// Decodes the data cache fields of the MIPS Config1 register. Field values 4, 2 and 3 for line,
// sets and ways give 32 bytes, 256 sets and 4 ways, a 32 KiB cache.
CacheGeometry dcache_geometry()
{
    uint32_t c1 = board_cp0_config1();
    CacheGeometry g;
    g.line = 2u << ((c1 >> 10) & 7);
    g.sets = 64u << ((c1 >> 13) & 7);
    g.ways = ((c1 >> 7) & 7) + 1;
    return g;
}

}  // namespace

int pli_request(unsigned long cmd, unsigned long arg)
{
    // One copy of g_fd serves both the check and the call, since another thread may change it in
    // between.
    const int fd = g_fd;
    if (fd <= 0) {
        errno = EBADF;
        return -1;
    }
    return board_ioctl(fd, cmd, arg);
}

uint32_t pli_watchFlag() { return g_watch_flag; }

int pli_init()
{
    // Zero means not open, so a negative descriptor from a failed open is refused here too. A
    // failed registration also leaves g_fd set, and pli_close has to come before the next try.
    if (g_fd != 0) {
        printf("open pli interface twice...\n");
        return 1;
    }
    printf("pli initialization...\n");
    // A failed open keeps its negative descriptor: pli_init then refuses a
    // second run until pli_close.
    g_fd = board_open("/dev/auth", O_RDONLY);
    if (g_fd < 0) {
        printf("can't open device file...\n");
        return 1;
    }
    board_fcntl(g_fd, F_SETFD, FD_CLOEXEC);
    int r = pli_request(PLI_IOC_REGISTER, reinterpret_cast<unsigned long>(kClientIdentification));
    // The reply is the start address itself. Only -1 and 0 count as failure, because an address
    // from 0x80000000 up is negative as an int.
    if (r == -1 || r == 0) {
        g_start_address = 0;
        g_watch_flag = 0;
        return 1;
    }
    g_start_address = uint32_t(r);
    g_watch_flag = uint32_t(pli_request(PLI_IOC_WATCH_FLAG, 0));
    return 0;
}

// The start address stays: the window the driver mapped outlives the
// descriptor, and pli_init asks for it again.
int pli_close()
{
    // Nothing was opened: descriptor 0 is standard input.
    if (g_fd == 0) {
        errno = EBADF;
        return -1;
    }
    int r = -1;
    if (g_fd > 0)
        r = board_close(g_fd);
    else
        errno = EBADF;  // the failed open's descriptor
    g_fd = 0;
    return r;
}

uint32_t pli_getStartAddress() { return g_start_address; }

// Valid only after registration. With S = 0x10000000, register 0xb801b690 is found at 0x4ff1b690.
uint32_t pli_getIOAddress(uint32_t reg_addr) { return reg_addr + g_start_address - PLI_REG_OFFSET; }

uint64_t pli_getPTS()
{
    // Interrupts stay off across both reads, so no handler on this processor can widen the gap
    // between the low and high halves.
    pli_disableInterrupts();
    uint32_t low = IoReg_Read32(PTS_LOW);
    uint32_t high = IoReg_Read32(PTS_HIGH);
    pli_enableInterrupts();
    return (uint64_t(high) << 32) | low;
}

uint64_t pli_getSTC() { return pli_getPTS(); }

uint64_t pli_getMilliseconds()
{
    timeval tv;
    board_gettimeofday(&tv);
    return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000;
}

// Microseconds times 27, so one second is 27000000 ticks. It follows the time of day and jumps
// when the clock is set.
uint64_t pli_getTime27MHz()
{
    timeval tv;
    board_gettimeofday(&tv);
    return (uint64_t(tv.tv_sec) * 1000000 + uint64_t(tv.tv_usec)) * 27;
}

// out must hold nine ints, in the order below. As in struct tm, months count from 0 and years from
// 1900.
int pli_getLocalTime(int* out)
{
    timeval tv;
    board_gettimeofday(&tv);
    time_t t = tv.tv_sec;
    struct tm lt;
    localtime_r(&t, &lt);
    const int fields[9] = {lt.tm_sec, lt.tm_min, lt.tm_hour, lt.tm_mday, lt.tm_mon,
                           lt.tm_year, lt.tm_wday, lt.tm_yday, lt.tm_isdst};
    memcpy(out, fields, sizeof fields);
    return 0;
}

int pli_printTime()
{
    timeval tv;
    board_gettimeofday(&tv);
    time_t t = tv.tv_sec;
    struct tm lt;
    localtime_r(&t, &lt);
    char buf[40];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &lt);
    printf("%s.%03ld\n", buf, long(tv.tv_usec / 1000));
    return 0;
}

void pli_disableInterrupts() { board_irq_disable(); }
void pli_enableInterrupts() { board_irq_enable(); }

void pli_flushMemory(void* address, uint32_t size)
{
    uint32_t line = dcache_geometry().line;
    uintptr_t p = reinterpret_cast<uintptr_t>(address);
    for (int64_t n = size; n > 0; n -= line, p += line)
        board_cache_op(HIT_WB_INV_D, p);
    uintptr_t last = (reinterpret_cast<uintptr_t>(address) + size - 1) & ~uintptr_t(3);
    board_cache_op(HIT_WB_INV_D, last);
    board_sync();
}

// Visits each line of the cache by index and writes back those whose tag lies in the physical
// range, so the cost depends on the cache size, not the range. The range is widened to whole
// lines: with 32-byte lines, 0x1010 to 0x1030 becomes 0x1000 to 0x1040, end excluded.
void pli_flushCacheByIndex(uint32_t start, uint32_t end)
{
    CacheGeometry g = dcache_geometry();
    uint32_t cache_size = g.line * g.sets * g.ways;
    start &= ~(g.line - 1);
    end = (end + g.line - 1) & ~(g.line - 1);
    for (uint32_t i = 0; i < cache_size; i += g.line) {
        board_cache_op(INDEX_LOAD_TAG_D, i);
        uint32_t tag = board_cp0_dtaglo();
        uint32_t addr = (tag & ~0xFFFu) | (i & 0xFFFu);
        if (start <= addr && addr < end && (tag & 0x40) != 0)
            board_cache_op(INDEX_WB_INV_D, i);
    }
    board_sync();
}

int pli_setThreadName(const char* name)
{
    char buf[16] = {};
    // Copies at most 15 characters into the zeroed buffer, so a longer name is cut and stays
    // terminated.
    strncpy(buf, name, sizeof buf - 1);
    pli_request(PLI_IOC_SET_THREAD_NAME, reinterpret_cast<unsigned long>(buf));
    return 0;
}

char* pli_getThreadName(int thread_id)
{
    memset(g_thread_name, 0, sizeof g_thread_name);
    uint32_t id = uint32_t(thread_id);
    // The buffer carries the thread id in and the name out. It is shared, so the next call from
    // any thread overwrites an earlier result.
    memcpy(g_thread_name, &id, sizeof id);
    pli_request(PLI_IOC_GET_THREAD_NAME, reinterpret_cast<unsigned long>(g_thread_name));
    return g_thread_name;
}

void pli_resetRPC()
{
    int fd = board_open("/dev/rpc100", O_RDONLY);
    if (fd < 0) {
        perror("reset rpc:");
        return;
    }
    board_ioctl(fd, RPC_IOC_RESET, 0);
    board_close(fd);
}

int pli_IPCInit()
{
    osal_MutexCreate(&g_ipc_lock);
    return 1;
}

int pli_IPCLock()
{
    osal_MutexLock(&g_ipc_lock);
    return 1;
}

// Passes on the mutex result, unlike pli_IPCLock, which returns 1 whatever happens.
HRESULT pli_IPCUnlock() { return osal_MutexUnlock(&g_ipc_lock); }

void* pli_allocLegacyMemory(uint32_t, void**)
{
    printf("<<< This function is discarded >>>\n");
    return nullptr;
}

void pli_freeLegacyMemory(void*) { printf("<<< This function is discarded >>>\n"); }

int pli_legacyStub()
{
    printf("<<< This function is discarded >>>\n");
    return 0;
}

int pli_command7() { return pli_request(PLI_IOC_COMMAND7, 0); }

// Returns a constant, as do commands 17, 18 and 19, so a failed request doesn't show in the
// result.
int pli_command13()
{
    pli_request(PLI_IOC_COMMAND13, 0);
    return 0;
}

int pli_command17(uint32_t word)
{
    pli_request(PLI_IOC_COMMAND17, word);
    return 0;
}

int pli_command18()
{
    pli_request(PLI_IOC_COMMAND18, 0);
    return 1;
}

int pli_command19()
{
    pli_request(PLI_IOC_COMMAND19, 0);
    return 1;
}

int pli_command20() { return pli_request(PLI_IOC_COMMAND20, 0); }
int pli_command23() { return pli_request(PLI_IOC_COMMAND23, 0); }
int pli_command24(uint32_t word) { return pli_request(PLI_IOC_COMMAND24, word); }

// record44 points to a writable PLI_UDF_BLOCK_MAP. Its page map must stay allocated until
// pli_releaseUdfMap, as the driver keeps setting bits in it.
int pli_SetUdfBlockMap(void* record44)
{
    return pli_request(PLI_IOC_SET_UDF_BLOCK_MAP, reinterpret_cast<unsigned long>(record44));
}

int pli_releaseUdfMap() { return pli_request(PLI_IOC_RELEASE_UDF_MAP, 0); }
int pli_remountExt3(uint32_t word) { return pli_request(PLI_IOC_REMOUNT_EXT3, word); }
