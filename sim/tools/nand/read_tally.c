// Counts the bytes that processes read from one file, for the install
// benchmark: preloaded into the board's dd and tar (board-bin) when
// SIM_READ_TALLY names the file (the install package) and the board holds
// the counter file "/sim/read_tally" (8 bytes, a native 64-bit count). The
// counter is a shared mapping, so the bytes of a process killed by a closed
// pipe count as well.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define COUNTER_PATH "/sim/read_tally"
#define MAX_FD 1024

typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef int (*CloseFn)(int);
typedef int (*Dup2Fn)(int, int);

static ReadFn g_read;
static CloseFn g_close;
static Dup2Fn g_dup2;
static uint64_t* g_counter;
static dev_t g_dev;
static ino_t g_ino;
// Per descriptor: 0 not looked at yet, 1 the counted file, 2 another file.
static signed char g_kind[MAX_FD];

static void resolve(void)
{
    if (g_read != NULL)
        return;
    g_close = (CloseFn)dlsym(RTLD_NEXT, "close");
    g_dup2 = (Dup2Fn)dlsym(RTLD_NEXT, "dup2");
    g_read = (ReadFn)dlsym(RTLD_NEXT, "read");
}

__attribute__((constructor)) static void start(void)
{
    resolve();
    const char* file = getenv("SIM_READ_TALLY");
    struct stat st;
    if (file == NULL || stat(file, &st) != 0)
        return;
    int fd = open(COUNTER_PATH, O_RDWR);
    if (fd < 0)
        return;
    void* p = mmap(NULL, sizeof *g_counter, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    g_close(fd);
    if (p == MAP_FAILED)
        return;
    g_counter = p;
    g_dev = st.st_dev;
    g_ino = st.st_ino;
}

static int counted(int fd)
{
    if (fd < 0 || fd >= MAX_FD)
        return 0;
    if (g_kind[fd] == 0) {
        struct stat st;
        int saved = errno;
        g_kind[fd] = fstat(fd, &st) == 0 && st.st_dev == g_dev && st.st_ino == g_ino ? 1 : 2;
        errno = saved;
    }
    return g_kind[fd] == 1;
}

static void forget(int fd)
{
    if (fd >= 0 && fd < MAX_FD)
        g_kind[fd] = 0;
}

ssize_t read(int fd, void* buf, size_t count)
{
    resolve();
    ssize_t n = g_read(fd, buf, count);
    if (n > 0 && g_counter != NULL && counted(fd))
        __atomic_fetch_add(g_counter, (uint64_t)n, __ATOMIC_RELAXED);
    return n;
}

int close(int fd)
{
    resolve();
    forget(fd);
    return g_close(fd);
}

int dup2(int fd, int to)
{
    resolve();
    forget(to);
    return g_dup2(fd, to);
}
