// The copy engine and the GFile API beside the host's tools doing the same
// work on the same file of the board root's file system (a tmpfs), each row
// a ratio of the times with its bound (bench_verdict.h):
//   copy/plain   the copy engine, a plain file into a plain file, beside cp
//                followed by an fsync of the copy (the engine syncs its copy
//                before it puts it in place: the same durability; bound 1.2,
//                the target);
//   copy/array   the same into an array recording, beside the same cp and
//                fsync (bound 1.3);
//   write/array, write/list
//                the file read with read(2) 64 KiB at a time and each record
//                written with GFileWrite into a recording opened with
//                O_DIRECT, beside dd bs=64K oflag=direct doing the same reads
//                and writes (bound 1.3);
//   read/array, read/list
//                GFileRead of those recordings 64 KiB at a time, opened with
//                O_DIRECT, beside dd bs=64K iflag=direct of the file to
//                /dev/null (bound 1.3);
//   4k/array, 4k/simple
//                4 KiB writes from memory with GFileWrite (an array
//                recording: the open-file table on every write) beside the
//                same records written with the board's own board_write
//                (bounds 1.6 and 1.3). Every GFile call reaches the files
//                through the board's calls, which on the simulated board
//                pass its storage model (its faults looked up, the position
//                asked, its lock taken) and on the board are the system
//                calls; the time of write(2) alone is printed beside them.
// On tmpfs O_DIRECT is taken and does nothing and an fsync has nothing to
// write: every byte goes through the page cache on both sides, so the rows
// weigh the copy engine's and the GFile layer's own work per record (its
// open-file table, parts and positions) against the system calls alone, not
// the disk. The cases run in 5 rounds, each round every case once (in groups
// of a row's cases, the order reversed in odd rounds); a row's ratio is the
// median of its rounds' ratios, printed with their spread and the medians
// of the times. After every round each copy and recording is compared with
// the source (cp's and dd's outputs too); a difference, a failed case or a
// ratio past its bound fails the program.
//
//   gfile_bench [--smoke] [--bound=BOUNDS]
//
// GFILE_BENCH_MIB sets the file size in MiB (256 by default; --smoke: 4 and
// two rounds, no bound applied); --bound or GFILE_BENCH_BOUND replaces the
// bounds; GFILE_BENCH_CASES="engine/plain cp+fsync" runs only the cases
// named, with their checks (and the rows of two named cases).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filestore/fastcopy.h"
#include "filestore/gfile.h"
#include "platform/board.h"
#include "platform/pli.h"
#include "sim/board/board.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_verdict.h"

namespace {

std::string g_root;
int64_t g_size = 0;
const char* g_data = nullptr;  // the source file, mapped

constexpr const char* kSource = "/mnt/hdd/src.bin";

std::string host(const std::string& board_path) { return g_root + board_path; }

bool make_source()
{
    const std::string path = host(kSource);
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
    // The mapping is faulted in once here, not by the first case timed.
    volatile char sum = 0;
    for (int64_t at = 0; at < g_size; at += 4096)
        sum = char(sum + g_data[at]);
    return true;
}

bool engine_copy(const char* dst, int kind)
{
    CFastCopy e;
    if (e.Start(kSource, dst, FASTCOPY_PLAIN_FILE, kind, 0, -1) != 0)
        return false;
    e.Wait(0);
    return e.GetStatus() == FASTCOPY_STATUS_DONE && e.GetCopiedBytes() == uint64_t(g_size);
}

// The source read with read(2) in 64 KiB records, each written with
// GFileWrite: what dd bs=64K oflag=direct does with the same file.
bool gfile_copy_in(const char* path, GFILE_TYPE type)
{
    const int in = open(host(kSource).c_str(), O_RDONLY);
    GFile* w = GFileOpen(path, O_RDWR | O_CREAT | O_TRUNC | O_DIRECT, type);
    void* buf = nullptr;
    bool ok = in >= 0 && w != nullptr && posix_memalign(&buf, 4096, 65536) == 0;
    for (int64_t at = 0; ok && at < g_size;) {
        const ssize_t n = read(in, buf, 65536);
        ok = n > 0 && GFileWrite(w, buf, uint32_t(n)) == int(n);
        at += n;
    }
    free(buf);
    if (w != nullptr)
        ok = GFileClose(w) == 1 && ok;
    if (in >= 0)
        close(in);
    return ok;
}

// 4 KiB records from memory through GFileWrite.
bool gfile_write_4k(const char* path, GFILE_TYPE type)
{
    GFile* w = GFileOpen(path, O_RDWR | O_CREAT | O_TRUNC | O_DIRECT, type);
    bool ok = w != nullptr;
    for (int64_t at = 0; ok && at < g_size; at += 4096)
        ok = GFileWrite(w, g_data + at, 4096) == 4096;
    if (w != nullptr)
        ok = GFileClose(w) == 1 && ok;
    return ok;
}

bool plain_write_4k(const char* path)
{
    int fd = open(host(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (int64_t at = 0; ok && at < g_size; at += 4096)
        ok = write(fd, g_data + at, 4096) == 4096;
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    return ok;
}

// The same records through the board's own calls (board_open, board_write):
// on the simulated board these pass the storage model, which looks up its
// faults, asks for the position and takes its lock on every call; on the
// board they are open(2) and write(2).
bool board_write_4k(const char* path)
{
    int fd = board_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    for (int64_t at = 0; ok && at < g_size; at += 4096)
        ok = board_write(fd, g_data + at, 4096) == 4096;
    if (fd >= 0)
        ok = board_close(fd) == 0 && ok;
    return ok;
}

// A recording read 64 KiB at a time; with `compare`, each record against
// the source's bytes.
bool gfile_read(const char* path, GFILE_TYPE type, bool compare)
{
    GFile* r = GFileOpen(path, O_RDONLY | O_DIRECT, type);
    if (r == nullptr)
        return false;
    void* buf = nullptr;
    if (posix_memalign(&buf, 4096, 65536) != 0) {
        GFileClose(r);
        return false;
    }
    int64_t got = 0;
    bool same = true;
    while (got < g_size) {
        const int n = GFileRead(r, buf, uint32_t(std::min<int64_t>(65536, g_size - got)));
        if (n <= 0)
            break;
        if (compare && memcmp(buf, g_data + got, size_t(n)) != 0)
            same = false;
        got += n;
    }
    free(buf);
    GFileClose(r);
    return got == g_size && same;
}

// The file a case wrote against the source, by cmp: the reason they
// differ, empty when they agree.
std::string same_as_source(const std::string& board_path)
{
    return bench_run({"cmp", "-s", host(kSource), host(board_path)}) ? std::string() : "cmp against the source";
}

// A recording a case wrote, read back and compared with the source.
std::string recording_as_source(const char* path, GFILE_TYPE type)
{
    return gfile_read(path, type, true) ? std::string() : "read back and compared with the source";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    const bool smoke = bench_take_smoke(&args);
    BenchVerdict verdict("gfile_bench", &args, smoke);
    const char* env = getenv("GFILE_BENCH_MIB");
    const int64_t mib = env != nullptr && atoll(env) > 0 ? atoll(env) : smoke ? 4 : 256;
    g_size = mib << 20;
    // A smoke run makes two rounds: the order both ways, and the checks
    // after a round that is not the first.
    const int rounds = smoke ? 2 : 5;

    if (!bench_board_root("/dev/shm/gfile-bench-XXXXXX", "gfile_bench", &g_root))
        return 1;
    bool ok = mkdir(host("/mnt").c_str(), 0755) == 0 && mkdir(host("/mnt/hdd").c_str(), 0755) == 0 &&
              mkdir(host("/mnt/hdd/out").c_str(), 0755) == 0 && pli_init() == 0 && make_source();
    if (!ok) {
        fprintf(stderr, "gfile_bench: set-up failed\n");
        return 1;
    }
    const std::string src = host(kSource);
    auto gone = [](const char* board_path) { return [board_path] { GFileDelete(board_path); }; };
    auto unlinked = [](const char* board_path) { return [board_path] { unlink(host(board_path).c_str()); }; };
    auto cmp = [](const char* board_path) { return [board_path] { return same_as_source(board_path); }; };
    auto readBack = [](const char* path, GFILE_TYPE type) {
        return [path, type] { return recording_as_source(path, type); };
    };
    auto none = [] {};
    std::map<std::string, BenchCase> cases = {
        {"engine/plain",
         {"engine/plain", [] { return engine_copy("/mnt/hdd/out/e.bin", FASTCOPY_PLAIN_FILE); },
          unlinked("/mnt/hdd/out/e.bin"), none, cmp("/mnt/hdd/out/e.bin")}},
        {"engine/array",
         {"engine/array", [] { return engine_copy("/mnt/hdd/out/e.ts", GFILE_TYPE_ARRAY); }, gone("/mnt/hdd/out/e.ts"),
          none, readBack("/mnt/hdd/out/e.ts", GFILE_TYPE_ARRAY)}},
        {"cp+fsync",
         {"cp+fsync", [&] { return bench_cp_synced(src, host("/mnt/hdd/out/cp.bin")); },
          unlinked("/mnt/hdd/out/cp.bin"), none, cmp("/mnt/hdd/out/cp.bin")}},
        {"gfile_write/array",
         {"gfile_write/array", [] { return gfile_copy_in("/mnt/hdd/out/w.ts", GFILE_TYPE_ARRAY); },
          gone("/mnt/hdd/out/w.ts"), none, readBack("/mnt/hdd/out/w.ts", GFILE_TYPE_ARRAY)}},
        {"gfile_write/list",
         {"gfile_write/list", [] { return gfile_copy_in("/mnt/hdd/out/l.ts", GFILE_TYPE_LIST); },
          gone("/mnt/hdd/out/l.ts"), none, readBack("/mnt/hdd/out/l.ts", GFILE_TYPE_LIST)}},
        {"dd/oflag=direct",
         {"dd/oflag=direct",
          [&] {
              return bench_run({"dd", "if=" + src, "of=" + host("/mnt/hdd/out/dd.bin"), "bs=64K", "oflag=direct",
                                "status=none"});
          },
          unlinked("/mnt/hdd/out/dd.bin"), none, cmp("/mnt/hdd/out/dd.bin")}},
        {"gfile_read/array",
         {"gfile_read/array", [] { return gfile_read("/mnt/hdd/out/w.ts", GFILE_TYPE_ARRAY, false); }}},
        {"gfile_read/list",
         {"gfile_read/list", [] { return gfile_read("/mnt/hdd/out/l.ts", GFILE_TYPE_LIST, false); }}},
        {"dd/iflag=direct",
         {"dd/iflag=direct",
          [&] { return bench_run({"dd", "if=" + src, "of=/dev/null", "bs=64K", "iflag=direct", "status=none"}); }}},
        {"4k/array",
         {"4k/array", [] { return gfile_write_4k("/mnt/hdd/out/w4.ts", GFILE_TYPE_ARRAY); }, gone("/mnt/hdd/out/w4.ts"),
          none, readBack("/mnt/hdd/out/w4.ts", GFILE_TYPE_ARRAY)}},
        {"4k/simple",
         {"4k/simple", [] { return gfile_write_4k("/mnt/hdd/out/s4.ts", GFILE_TYPE_SIMPLE); },
          gone("/mnt/hdd/out/s4.ts"), none, readBack("/mnt/hdd/out/s4.ts", GFILE_TYPE_SIMPLE)}},
        {"4k/write(2)",
         {"4k/write(2)", [] { return plain_write_4k("/mnt/hdd/out/p4.bin"); }, unlinked("/mnt/hdd/out/p4.bin"), none,
          cmp("/mnt/hdd/out/p4.bin")}},
        {"4k/board_write",
         {"4k/board_write", [] { return board_write_4k("/mnt/hdd/out/b4.bin"); }, unlinked("/mnt/hdd/out/b4.bin"), none,
          cmp("/mnt/hdd/out/b4.bin")}},
    };
    // A round runs these groups in turn, each group's cases in turn (in the
    // reverse order in odd rounds); the reads read what the writes made, so
    // the writes' group goes before theirs.
    const std::vector<std::vector<std::string>> groups = {
        {"engine/plain", "engine/array", "cp+fsync"},
        {"gfile_write/array", "gfile_write/list", "dd/oflag=direct"},
        {"gfile_read/array", "gfile_read/list", "dd/iflag=direct"},
        {"4k/array", "4k/simple", "4k/write(2)", "4k/board_write"}};
    // GFILE_BENCH_CASES (names separated by spaces) runs those cases alone,
    // to look at one of them; their rows and checks only.
    const char* only = getenv("GFILE_BENCH_CASES");
    auto chosen = [&](const std::string& name) {
        return only == nullptr || (" " + std::string(only) + " ").find(" " + name + " ") != std::string::npos;
    };
    {
        Quiet quiet;  // the library's console lines stay out of the figures
        for (int round = 0; ok && round < rounds; ++round) {
            std::vector<BenchCase*> ran;
            for (const std::vector<std::string>& group : groups) {
                std::vector<BenchCase*> these;
                for (const std::string& name : group)
                    if (chosen(name))
                        these.push_back(&cases[name]);
                ok = bench_round(&verdict, these, round) && ok;
                ran.insert(ran.end(), these.begin(), these.end());
            }
            // Every copy and recording of the round against the source.
            bench_check_round(&verdict, ran, round);
        }
    }

    printf("%lld MiB file on %s (tmpfs: O_DIRECT taken and doing nothing)\n", (long long)mib, g_root.c_str());
    auto row = [&](const char* name, const char* ours, const char* theirs, double target) {
        if (chosen(ours) && chosen(theirs))
            verdict.Pairs(name, cases[ours].secs, cases[theirs].secs, target, "ms", 1000);
    };
    row("copy/plain", "engine/plain", "cp+fsync", 1.2);
    row("copy/array", "engine/array", "cp+fsync", 1.3);
    row("write/array", "gfile_write/array", "dd/oflag=direct", 1.3);
    row("write/list", "gfile_write/list", "dd/oflag=direct", 1.3);
    row("read/array", "gfile_read/array", "dd/iflag=direct", 1.3);
    row("read/list", "gfile_read/list", "dd/iflag=direct", 1.3);
    row("4k/array", "4k/array", "4k/board_write", 1.6);
    row("4k/simple", "4k/simple", "4k/board_write", 1.3);
    // How much of write(2)'s time the simulated board's storage model adds.
    if (chosen("4k/board_write") && chosen("4k/write(2)")) {
        const std::vector<double>& plain = cases["4k/write(2)"].secs;
        const std::vector<double> ratios = bench_pair_ratios(cases["4k/board_write"].secs, plain);
        const std::string spread = bench_spread(ratios, 1, 2);
        printf("%-24s %12.3f ms for the same writes with write(2) alone: board_write takes %.2f times that%s\n",
               "4k/write(2)", bench_median(plain) * 1000, bench_median(ratios),
               spread.empty() ? "" : (" (ratios " + spread + " pairs)").c_str());
    }
    munmap(const_cast<char*>(g_data), size_t(g_size));
    pli_close();
    if (!bench_run({"rm", "-rf", g_root}))
        fprintf(stderr, "gfile_bench: %s not removed\n", g_root.c_str());
    return verdict.Status();
}
