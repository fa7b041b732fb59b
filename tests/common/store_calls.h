// What the storage fault campaigns share: the names of the storage model's
// calls for the tables they print, cmp's verdict on two host files, the ways
// a call fails, a run cut in a child process, a sparse file's snapshot, and
// the sweep over every call of a run and every way, with its table.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/storage_model.h"

extern char** environ;

namespace store_calls {

inline const char* name(sim::StoreCall c)
{
    using sim::StoreCall;
    switch (c) {
    case StoreCall::Open: return "open";
    case StoreCall::Close: return "close";
    case StoreCall::Read: return "read";
    case StoreCall::Write: return "write";
    case StoreCall::Lseek: return "lseek";
    case StoreCall::Statfs: return "statfs";
    case StoreCall::Unlink: return "unlink";
    case StoreCall::Rename: return "rename";
    case StoreCall::Link: return "link";
    case StoreCall::Mkdir: return "mkdir";
    case StoreCall::Rmdir: return "rmdir";
    case StoreCall::Chmod: return "chmod";
    case StoreCall::Ftruncate: return "ftruncate";
    case StoreCall::Fsync: return "fsync";
    case StoreCall::Fstat: return "fstat";
    case StoreCall::Sendfile: return "sendfile";
    case StoreCall::Ioctl: return "udf cut";  // the board-only request the stores make
    case StoreCall::Stat: return "stat";
    case StoreCall::Mmap: return "mmap";
    }
    return "?";
}

// cmp's verdict on two host files: true when they hold the same bytes.
inline bool cmp_same(const std::string& a, const std::string& b)
{
    const char* argv[] = {"cmp", "-s", a.c_str(), b.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/cmp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The ways the k-th call fails: once (EIO), every call from the k-th on
// (EIO), or the process ends as it would run (a cut).
enum class Mode { Once, From, Cut };

inline const char* mode_name(Mode m) { return m == Mode::Once ? "eio" : m == Mode::From ? "eio+" : "cut"; }

// Runs `work` in a child process, its standard output dropped, and waits for
// it: true when the child exited (at its cut, or at the end of `work`).
inline bool run_cut(const std::function<void()>& work, const std::string& what)
{
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        work();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child) << what;
    EXPECT_TRUE(WIFEXITED(status)) << what << " child: status " << status
                                   << (WIFSIGNALED(status) ? " signal " + std::to_string(WTERMSIG(status)) : "");
    return WIFEXITED(status);
}

// Runs `work` failing the way of `mode`: in a child process for a cut at
// call k > 0 (true), else here (false).
inline bool run_in(Mode mode, int k, const std::function<void()>& work, const std::string& what)
{
    if (mode != Mode::Cut || k <= 0) {
        work();
        return false;
    }
    run_cut(work, what);
    return true;
}

// A host file as its size and its 4096-byte pages that hold data, so that
// a sparse working file stays small; size -1: no file.
struct SparseFile {
    std::map<off_t, std::string> pages;
    off_t size = -1;
    bool operator==(const SparseFile& o) const { return size == o.size && pages == o.pages; }
};

inline SparseFile read_sparse(const std::string& host_path)
{
    SparseFile f;
    const int fd = open(host_path.c_str(), O_RDONLY);
    if (fd < 0)
        return f;
    struct stat st;
    fstat(fd, &st);
    f.size = st.st_size;
    for (off_t at = lseek(fd, 0, SEEK_DATA); at >= 0 && at < st.st_size; at = lseek(fd, at, SEEK_DATA)) {
        const off_t hole = lseek(fd, at, SEEK_HOLE);
        for (; at < hole; at += 4096) {
            std::string page(4096, '\0');
            const ssize_t n = pread(fd, &page[0], page.size(), at);
            page.resize(n > 0 ? size_t(n) : 0);
            if (page.find_first_not_of('\0') != std::string::npos)
                f.pages[at] = page;
        }
    }
    close(fd);
    return f;
}

// Makes the host file `f` describes (nothing for size -1): true when done.
inline bool write_sparse(const std::string& host_path, const SparseFile& f)
{
    if (f.size < 0)
        return true;
    const int fd = open(host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    bool ok = fd >= 0 && ftruncate(fd, f.size) == 0;
    for (auto it = f.pages.begin(); ok && it != f.pages.end(); ++it)
        ok = pwrite(fd, it->second.data(), it->second.size(), it->first) == ssize_t(it->second.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

// The calls a clean run made, in order, with their paths.
using Calls = std::vector<std::pair<sim::StoreCall, std::string>>;

// One failing run judged: what it left (a short text, the key of the
// tally) and whether that is whole.
struct Verdict {
    std::string outcome;
    bool ok = false;
};

// The last two components of a path, for the tables.
inline const char* short_path(const std::string& path)
{
    const size_t last = path.rfind('/');
    const size_t cut = last == std::string::npos || last == 0 ? std::string::npos : path.rfind('/', last - 1);
    return path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
}

// For every way and every call k of `order`, `run` fails call k that way
// and judges; each run prints a line of the table (`width` the column of
// `what`), and each way its tally. Every verdict must be whole.
inline void sweep(const std::string& what, int width, const Calls& order,
                  const std::function<Verdict(Mode, int)>& run)
{
    const int n = int(order.size());
    for (Mode mode : {Mode::Once, Mode::From, Mode::Cut}) {
        std::map<std::string, int> tally;
        for (int k = 1; k <= n; ++k) {
            const auto& [call, path] = order[size_t(k - 1)];
            const Verdict v = run(mode, k);
            printf("%-*s %-4s %3d %-9s %-26s -> %s%s\n", width, what.c_str(), mode_name(mode), k, name(call),
                   short_path(path), v.outcome.c_str(), v.ok ? "" : "  <-- not whole");
            EXPECT_TRUE(v.ok) << what << " " << mode_name(mode) << " failing call " << k << " (" << name(call)
                              << " " << path << "): " << v.outcome;
            tally[v.outcome]++;
        }
        std::string summary;
        for (const auto& [outcome, count] : tally)
            summary += "  " + outcome + " x" + std::to_string(count);
        printf("%-*s %-4s %d failure points:%s\n", width, what.c_str(), mode_name(mode), n, summary.c_str());
    }
}

}  // namespace store_calls
