// What the benchmark programs share around their files: a scratch board
// root, a file of pseudo-random bytes, an outside program run to its end
// (dd, cp) for the figures to compare with, a copy made as durable as the
// copy engine's, a file dropped from the page cache, a digest of what was
// read, the --smoke option and a quiet standard output; the board's UDF
// partition with recovery, as the hard-disk tree lies on it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dvdfile/udf_recovery.h"
#include "sim/board/board.h"

// The simulated board reset with its UART quiet, and a new folder from
// `tmpl` (ending in XXXXXX) as its root in BOARD_ROOT. False, with a line
// naming `program`, when the folder cannot be made.
inline bool bench_board_root(const std::string& tmpl, const char* program, std::string* root)
{
    sim::Board::get().uart().set_echo(false);
    sim::Board::get().reset();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        fprintf(stderr, "%s: no scratch folder\n", program);
        return false;
    }
    *root = name.data();
    setenv("BOARD_ROOT", root->c_str(), 1);
    return true;
}

inline bool bench_fill(const std::string& host, int64_t bytes, uint64_t seed);

// The board under host folder `root` with the hard-disk tree on a UDF
// partition mounted with recovery, so that a change of the tree runs in
// its bracket: the mount table, the kernel's list of the partition's
// metadata blocks (`blocks`, one "start count" line a range) and the
// partition's device of `device_bytes`, with the recovery folder and the
// mount point.
inline bool bench_udf_board(const std::string& root, const char* blocks, int64_t device_bytes)
{
    std::error_code ec;
    for (const char* d : {UDF_RECOVERY_DIR, UDF_MOUNT_POINT, "/etc", "/dev", "/sys/velmora_boards/udf"})
        std::filesystem::create_directories(root + d, ec);
    FILE* m = fopen((root + UDF_MTAB).c_str(), "w");
    FILE* l = fopen((root + UDF_BACKUP_BLOCKS).c_str(), "w");
    bool ok = m != nullptr && l != nullptr &&
              fputs("/dev/sda2 /usr/local/etc/hdd/dvdvr udf rw,recovery 0 0\n", m) >= 0 && fputs(blocks, l) >= 0;
    ok = (m == nullptr || fclose(m) == 0) && ok;
    ok = (l == nullptr || fclose(l) == 0) && ok;
    return ok && bench_fill(root + "/dev/sda2", device_bytes, 3);
}

// A host file of `bytes` xorshift bytes from `seed`, written 1 MiB at a time.
inline bool bench_fill(const std::string& host, int64_t bytes, uint64_t seed)
{
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    uint64_t x = seed | 1;
    for (int64_t at = 0; at < bytes;) {
        for (uint64_t& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        const size_t n = size_t(std::min<int64_t>(bytes - at, int64_t(block.size() * 8)));
        if (write(fd, block.data(), n) != ssize_t(n)) {
            close(fd);
            return false;
        }
        at += int64_t(n);
    }
    return close(fd) == 0;
}

// Runs a program found on PATH with these arguments: true when it exited 0.
inline bool bench_run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a user runs for a durable copy: cp of `from` to `to`, then an
// fsync of the copy (what the copy engine and a backup do before they
// count a copy made). True when all three steps succeeded.
inline bool bench_cp_synced(const std::string& from, const std::string& to)
{
    if (!bench_run({"cp", from, to}))
        return false;
    const int fd = open(to.c_str(), O_WRONLY);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    return fd >= 0 && close(fd) == 0 && synced;
}

// A host file's pages written back and dropped from the page cache, so that
// the next read of it comes from the disk.
inline void bench_drop_cached(const std::string& host)
{
    const int fd = open(host.c_str(), O_RDWR);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// A 64-bit digest (FNV-1a) of a byte stream fed in pieces, and its length.
struct BenchDigest {
    uint64_t h = 1469598103934665603ull;
    uint64_t bytes = 0;
    void Add(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        bytes += n;
    }
};

// Takes --smoke out of the arguments: whether it was given.
inline bool bench_take_smoke(std::vector<char*>* args)
{
    bool smoke = false;
    for (auto it = args->begin() + 1; it != args->end();)
        if (strcmp(*it, "--smoke") == 0) {
            smoke = true;
            it = args->erase(it);
        } else {
            ++it;
        }
    return smoke;
}

// Standard output goes nowhere while one is alive: the console lines of
// the code under measure stay out of the timings.
class Quiet {
public:
    Quiet()
    {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~Quiet()
    {
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_;
};
