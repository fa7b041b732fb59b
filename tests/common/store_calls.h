// What the storage fault campaigns share: the names of the storage model's
// calls for the tables they print, cmp's verdict on two host files, the ways
// a call fails, a run cut in a child process, a sparse file's snapshot, and
// the sweep over every call of a run and every way, with its table.
//
// The ways (Mode) the k-th counted call fails:
//   Once   it fails with EIO;            From  it and every later one fail;
//   Cut    the process ends as it would run (everything done so far stays);
//   Power  a power cut as it would run: only what was synced survives.
//
// A campaign runs the power cut with three changes:
//   1. its counted rule comes from counted_rule(mode, k, calls, prefix,
//      match, error, power_root) (or sets `power = mode == Mode::Power`
//      itself); the storage model then tracks, from the moment the rule is
//      set (in this process or the child), what is not durable under the
//      tracked folder: CountedFault::power_root, by default the prefix's
//      folder; set it when the prefix is "" (else the whole board root is
//      tracked and kept for each variant, its dev, sys and proc aside);
//   2. its failing run goes through run_in(mode, k, work, what), which for
//      Power runs `work` in a child that ends at the power cut (or, for k
//      past the last call, once `work` returned), reads the cut's journal
//      and makes the disk under the tracked folder what the current variant
//      leaves; Power, like Cut, has no result to judge;
//   3. Mode::Power joins the modes of its sweep: sweep(what, width, order,
//      run, options) with options.modes = {Mode::Once, Mode::From,
//      Mode::Cut, Mode::Power} and options.power_every for sampling.
// The sweep then calls the campaign's run(Mode::Power, k) once per variant
// of the cut at k: "all" (everything not durable lost), "data" (unsynced
// data lost, names kept), "names" (unsynced name changes lost, data kept),
// and "one <effect>" for each effect lost alone (sim/storage/storage_power_loss.h):
// one run of a file's unsynced changes ("data <path>", "data <path> #n":
// a write, or writes each going on where the one before ended; a size set;
// a range cut out), the pages a shared mapping wrote in one file ("mapped
// <path>"), or one name's change in one folder ("names <path>...": a
// rename's two names are one effect). Variants that lose the same effects
// run once; with nothing at risk the one variant is "none". The child runs
// once per k: the after-cut disk is kept and put back before each later
// variant, whatever the judge changed. The table shows each variant
// (power_variant() names the current one for a message). Points: every k
// from 1 to order.size() + 1, the last one a cut once the run returned
// (at_end(k, order): what the run reported done must be there); with
// power_every > 1, every power_every-th point, the first and the last, and
// each commit call (commit_call: fsync, msync, rename, link, unlink, rmdir,
// ftruncate, the UDF cut) with the point right after it.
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
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/storage/storage_model.h"
#include "sim/storage/storage_power_loss.h"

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
    case StoreCall::Msync: return "msync";
    case StoreCall::Readlink: return "readlink";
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
// (EIO), the process ends as it would run (a cut), or the power goes as it
// would run (only what was synced survives).
enum class Mode { Once, From, Cut, Power };

inline const char* mode_name(Mode m)
{
    return m == Mode::Once ? "eio" : m == Mode::From ? "eio+" : m == Mode::Cut ? "cut" : "power";
}

// The counted rule of a run that fails call k the way of `mode` (k 0: the
// calls are only counted).
inline sim::CountedFault counted_rule(Mode mode, int k, const std::vector<sim::StoreCall>& calls,
                                      const std::string& prefix = "",
                                      std::function<bool(const std::string&)> match = nullptr, int error = EIO,
                                      const std::string& power_root = "")
{
    sim::CountedFault rule;
    rule.calls = calls;
    rule.prefix = prefix;
    rule.error = error;
    rule.at = k;
    rule.persistent = mode == Mode::From;
    rule.cut = mode == Mode::Cut;
    rule.power = mode == Mode::Power && k > 0;
    rule.match = std::move(match);
    rule.power_root = power_root;
    return rule;
}

// The calls after which what a store wrote may be the only copy it relies
// on: the sampled power cut runs before and after each of them.
inline bool commit_call(sim::StoreCall c)
{
    using sim::StoreCall;
    return c == StoreCall::Fsync || c == StoreCall::Msync || c == StoreCall::Rename || c == StoreCall::Link ||
           c == StoreCall::Unlink || c == StoreCall::Rmdir || c == StoreCall::Ftruncate || c == StoreCall::Ioctl;
}

// The power cut of the sweep at work: the cut point whose after-cut disk
// `loss` holds, and the variant the next run applies.
struct PowerRun {
    int k = -1;
    size_t variant = 0;
    std::shared_ptr<sim::PowerLoss> loss;
    std::vector<sim::PowerVariant> variants;
    void clear() { *this = PowerRun(); }
};

inline PowerRun& power_run()
{
    static PowerRun run;
    return run;
}

// The name of the variant of the power cut applied last ("" outside one).
inline std::string power_variant()
{
    const PowerRun& p = power_run();
    return p.loss != nullptr && p.variant < p.variants.size() ? p.variants[p.variant].name : std::string();
}

// The calls a clean run made, in order, with their paths.
using Calls = std::vector<std::pair<sim::StoreCall, std::string>>;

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

// The power cut at call k: `work` in a child ended by the cut (or by one
// once it returned), the disk under the tracked folder then made what the
// sweep's current variant leaves. The child runs only for the first
// variant of k; the later ones start from its after-cut disk again.
inline void run_power(int k, const std::function<void()>& work, const std::string& what)
{
    PowerRun& p = power_run();
    if (p.loss == nullptr || p.k != k) {
        const size_t variant = p.k == k ? p.variant : 0;
        p.clear();
        run_cut(
            [&] {
                work();
                if (sim::StorageModel::get().power_tracking())
                    sim::StorageModel::get().power_cut();
            },
            what);
        sim::StorageModel::get().stop_power_tracking();
        p.loss = std::make_shared<sim::PowerLoss>(sim::PowerLoss::take());
        p.variants = p.loss->variants();
        p.k = k;
        p.variant = variant < p.variants.size() ? variant : 0;
    }
    EXPECT_TRUE(p.loss->apply(p.variants[p.variant])) << what << ": power cut at " << k << ", "
                                                      << p.variants[p.variant].name;
}

// Runs `work` failing the way of `mode`: in a child process for a cut or a
// power cut at call k > 0 (true), else here (false).
inline bool run_in(Mode mode, int k, const std::function<void()>& work, const std::string& what)
{
    if ((mode != Mode::Cut && mode != Mode::Power) || k <= 0) {
        work();
        return false;
    }
    if (mode == Mode::Power)
        run_power(k, work, what);
    else
        run_cut(work, what);
    return true;
}

// The power cut's points: every k of a run of `order` and the end (k =
// order.size() + 1); with every > 1 every every-th one, the first, the
// last, and each commit call with the point after it.
inline std::vector<int> power_points(const Calls& order, int every)
{
    const int n = int(order.size());
    std::set<int> points = {1, n + 1};
    for (int k = 1; k <= n; ++k) {
        if (every <= 1 || k % every == 0)
            points.insert(k);
        if (commit_call(order[size_t(k - 1)].first)) {
            points.insert(k);
            points.insert(k + 1);
        }
    }
    return std::vector<int>(points.begin(), points.end());
}

// The power cut at k came after the run's last call: the run returned.
inline bool at_end(int k, const Calls& order) { return k > int(order.size()); }

// Which ways a sweep runs, and at which points the power cut runs.
struct SweepOptions {
    std::vector<Mode> modes = {Mode::Once, Mode::From, Mode::Cut};
    int power_every = 1;
};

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

// For every way and every call k of `order` (the power cut at its points,
// once per variant), `run` fails call k that way and judges; each run
// prints a line of the table (`width` the column of `what`), and each way
// its tally. Every verdict must be whole.
inline void sweep(const std::string& what, int width, const Calls& order,
                  const std::function<Verdict(Mode, int)>& run, const SweepOptions& options = SweepOptions())
{
    const int n = int(order.size());
    for (Mode mode : options.modes) {
        std::vector<int> points;
        for (int k = 1; k <= n; ++k)
            points.push_back(k);
        if (mode == Mode::Power)
            points = power_points(order, options.power_every);
        std::map<std::string, int> tally;
        int runs = 0;
        for (int k : points) {
            const char* call = k <= n ? name(order[size_t(k - 1)].first) : "(end)";
            const std::string path = k <= n ? order[size_t(k - 1)].second : "";
            PowerRun& p = power_run();
            p.clear();
            do {
                const Verdict v = run(mode, k);
                const std::string variant = mode == Mode::Power ? " [" + power_variant() + "]" : "";
                printf("%-*s %-5s %3d %-9s %-26s -> %s%s%s\n", width, what.c_str(), mode_name(mode), k, call,
                       short_path(path), v.outcome.c_str(), variant.c_str(), v.ok ? "" : "  <-- not whole");
                EXPECT_TRUE(v.ok) << what << " " << mode_name(mode) << " failing call " << k << " (" << call << " "
                                  << path << ")" << variant << ": " << v.outcome;
                tally[v.outcome]++;
                runs++;
            } while (mode == Mode::Power && p.k == k && ++p.variant < p.variants.size());
        }
        power_run().clear();
        std::string summary;
        for (const auto& [outcome, count] : tally)
            summary += "  " + outcome + " x" + std::to_string(count);
        printf("%-*s %-5s %d failure points, %d runs:%s\n", width, what.c_str(), mode_name(mode), int(points.size()),
               runs, summary.c_str());
    }
}

}  // namespace store_calls
