// The copy engine and the GFile API beside the host's tools, on one file of
// the board root's file system (a tmpfs):
//   - copies of the whole file: the copy engine into a plain and an array
//     destination, cp, dd bs=64K iflag=direct oflag=direct, dd bs=1M;
//   - writes and reads in 64 KiB records through GFileWrite and GFileRead
//     (array and list recordings) beside dd bs=64K oflag=direct and
//     iflag=direct;
//   - 4 KiB writes through GFileWrite of an array recording (the open-file
//     table on every write) and of a simple recording, beside write(2).
// Prints MiB/s of each and the ratios to the tools.
//
//   gfile_bench [--smoke]
//
// GFILE_BENCH_MIB sets the file size in MiB (256 by default, 4 with --smoke).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filestore/fastcopy.h"
#include "filestore/gfile.h"
#include "platform/pli.h"
#include "sim/board.h"
#include "tests/bench/bench_files.h"

namespace {

std::string g_root;
int64_t g_size = 0;
const char* g_data = nullptr;  // the source file, mapped

std::string host(const std::string& board_path) { return g_root + board_path; }

double seconds(const std::function<bool()>& fn, bool* ok)
{
    const auto t0 = std::chrono::steady_clock::now();
    *ok = fn() && *ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool make_source()
{
    const std::string path = host("/mnt/hdd/src.bin");
    if (!bench_fill(path, g_size, 88172645463325252ull))
        return false;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    void* p = mmap(nullptr, size_t(g_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return false;
    g_data = static_cast<const char*>(p);
    // The mapping is faulted in once here, not by the first writer timed.
    volatile char sum = 0;
    for (int64_t at = 0; at < g_size; at += 4096)
        sum = char(sum + g_data[at]);
    return true;
}

bool engine_copy(const char* dst, int kind)
{
    CFastCopy e;
    if (e.Start("/mnt/hdd/src.bin", dst, FASTCOPY_PLAIN_FILE, kind, 0, -1) != 0)
        return false;
    e.Wait(0);
    return e.GetStatus() == FASTCOPY_STATUS_DONE && e.GetCopiedBytes() == uint64_t(g_size);
}

bool gfile_write(const char* path, GFILE_TYPE type, uint32_t record)
{
    GFile* w = GFileOpen(path, O_RDWR | O_CREAT | O_TRUNC | O_DIRECT, type);
    if (w == nullptr)
        return false;
    bool ok = true;
    for (int64_t at = 0; ok && at < g_size; at += record) {
        const uint32_t n = uint32_t(std::min<int64_t>(record, g_size - at));
        ok = GFileWrite(w, g_data + at, n) == int(n);
    }
    GFileClose(w);
    return ok;
}

bool gfile_read(const char* path, GFILE_TYPE type)
{
    GFile* r = GFileOpen(path, O_RDONLY | O_DIRECT, type);
    if (r == nullptr)
        return false;
    void* buf = nullptr;
    if (posix_memalign(&buf, 4096, 65536) != 0)
        return false;
    int64_t got = 0;
    while (got < g_size) {
        const int n = GFileRead(r, buf, uint32_t(std::min<int64_t>(65536, g_size - got)));
        if (n <= 0)
            break;
        got += n;
    }
    free(buf);
    GFileClose(r);
    return got == g_size;
}

bool plain_write(const char* path, uint32_t record)
{
    int fd = open(host(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (int64_t at = 0; ok && at < g_size; at += record)
        ok = write(fd, g_data + at, size_t(std::min<int64_t>(record, g_size - at))) > 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    const char* env = getenv("GFILE_BENCH_MIB");
    const int64_t mib = env != nullptr && atoll(env) > 0 ? atoll(env) : smoke ? 4 : 256;
    g_size = mib << 20;

    sim::Board::get().uart().set_echo(false);
    sim::Board::get().reset();
    char tmpl[] = "/dev/shm/gfile-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        fprintf(stderr, "gfile_bench: no scratch folder\n");
        return 1;
    }
    g_root = tmpl;
    setenv("BOARD_ROOT", tmpl, 1);
    bool ok = mkdir(host("/mnt").c_str(), 0755) == 0 && mkdir(host("/mnt/hdd").c_str(), 0755) == 0 &&
              mkdir(host("/mnt/hdd/out").c_str(), 0755) == 0 && pli_init() == 0 && make_source();
    if (!ok) {
        fprintf(stderr, "gfile_bench: set-up failed\n");
        return 1;
    }
    const std::string src = host("/mnt/hdd/src.bin");
    const std::string out = host("/mnt/hdd/out/x");
    struct Row {
        const char* what;
        std::function<bool()> fn;
        double secs = 0;
    };
    std::vector<Row> rows = {
        {"copy engine, plain", [] { return engine_copy("/mnt/hdd/out/e.bin", FASTCOPY_PLAIN_FILE); }},
        {"copy engine, array", [] { return engine_copy("/mnt/hdd/out/e.ts", GFILE_TYPE_ARRAY); }},
        {"cp", [&] { return bench_run({"cp", src, out}); }},
        {"dd bs=64K direct", [&] { return bench_run({"dd", "if=" + src, "of=" + out, "bs=64K", "iflag=direct", "oflag=direct", "status=none"}); }},
        {"dd bs=1M", [&] { return bench_run({"dd", "if=" + src, "of=" + out, "bs=1M", "status=none"}); }},
        {"GFileWrite array 64K", [] { return gfile_write("/mnt/hdd/out/w.ts", GFILE_TYPE_ARRAY, 65536); }},
        {"GFileWrite list 64K", [] { return gfile_write("/mnt/hdd/out/l.ts", GFILE_TYPE_LIST, 65536); }},
        {"dd bs=64K oflag=direct", [&] { return bench_run({"dd", "if=" + src, "of=" + out, "bs=64K", "oflag=direct", "status=none"}); }},
        {"GFileRead array 64K", [] { return gfile_read("/mnt/hdd/out/w.ts", GFILE_TYPE_ARRAY); }},
        {"GFileRead list 64K", [] { return gfile_read("/mnt/hdd/out/l.ts", GFILE_TYPE_LIST); }},
        {"dd bs=64K iflag=direct", [&] { return bench_run({"dd", "if=" + src, "of=/dev/null", "bs=64K", "iflag=direct", "status=none"}); }},
        {"GFileWrite array 4K", [] { return gfile_write("/mnt/hdd/out/w4.ts", GFILE_TYPE_ARRAY, 4096); }},
        {"GFileWrite simple 4K", [] { return gfile_write("/mnt/hdd/out/s4.ts", GFILE_TYPE_SIMPLE, 4096); }},
        {"write(2) 4K", [] { return plain_write("/mnt/hdd/out/p4.bin", 4096); }},
    };
    // The library's console lines stay out of the figures.
    fflush(stdout);
    const int console = dup(1);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    for (Row& r : rows) {
        // Each writes a file of its own (the tools one they share); the
        // reads read what the writes before them made.
        bool one = true;
        r.secs = seconds(r.fn, &one);
        if (!one) {
            fprintf(stderr, "gfile_bench: %s failed\n", r.what);
            ok = false;
        }
    }
    fflush(stdout);
    dup2(console, 1);
    close(console);

    auto rate = [&](const char* what) {
        for (const Row& r : rows)
            if (strcmp(r.what, what) == 0)
                return double(g_size) / (1 << 20) / r.secs;
        return 0.0;
    };
    fprintf(stderr, "%lld MiB file on %s\n", (long long)mib, g_root.c_str());
    for (const Row& r : rows) {
        const bool small = strstr(r.what, " 4K") != nullptr;
        const double writes = double(g_size) / 4096;
        if (small)
            fprintf(stderr, "  %-24s %9.1f MiB/s  %7.2f us per write\n", r.what, rate(r.what), r.secs * 1e6 / writes);
        else
            fprintf(stderr, "  %-24s %9.1f MiB/s\n", r.what, rate(r.what));
    }
    fprintf(stderr, "ratios: engine plain / cp %.2f, / dd 64K direct %.2f, / dd 1M %.2f; engine array / cp %.2f\n",
            rate("copy engine, plain") / rate("cp"), rate("copy engine, plain") / rate("dd bs=64K direct"),
            rate("copy engine, plain") / rate("dd bs=1M"), rate("copy engine, array") / rate("cp"));
    fprintf(stderr, "        GFileWrite array / dd oflag=direct %.2f, list %.2f; GFileRead array / dd iflag=direct %.2f, list %.2f\n",
            rate("GFileWrite array 64K") / rate("dd bs=64K oflag=direct"),
            rate("GFileWrite list 64K") / rate("dd bs=64K oflag=direct"),
            rate("GFileRead array 64K") / rate("dd bs=64K iflag=direct"),
            rate("GFileRead list 64K") / rate("dd bs=64K iflag=direct"));
    fprintf(stderr, "        4K writes: array / simple %.2f, array / write(2) %.2f\n",
            rate("GFileWrite array 4K") / rate("GFileWrite simple 4K"), rate("GFileWrite array 4K") / rate("write(2) 4K"));
    munmap(const_cast<char*>(g_data), size_t(g_size));
    pli_close();
    if (!bench_run({"rm", "-rf", g_root}))
        fprintf(stderr, "gfile_bench: %s not removed\n", g_root.c_str());
    return ok ? 0 : 1;
}
