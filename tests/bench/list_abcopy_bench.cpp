// The list recording's A-B copy of a range over whole 64 MiB parts beside
// the same work by hand: the copy links the whole parts in the middle and
// copies the two partial ones at the ends, so the reference copies the same
// two ranges with dd (bs=1M skip/count) and hard-links the same whole parts
// with link(2). Equal bytes copied on both sides; the row's time ratio, the
// median of the ratios of 5 interleaved pairs, is held against its bound and
// printed with the spreads.
// The issue that made the rows fair set no target here: the bound, 1.3,
// leaves room above the 0.7 to 0.85 measured then (the copy keeps the
// recording's listing and metadata besides) and fails a copy that grew
// slower than the work by hand.
// The copied recording, read back through GFileRead, must equal the
// reference's files in order, or the program fails.
//
//   list_abcopy_bench [--smoke] [--bound=BOUNDS] [benchmark options]
//
// --smoke runs each case once on a sparse recording of three parts, for the
// test run, and applies no bound; otherwise the recording has eight parts of
// random bytes. --bound or LIST_ABCOPY_BENCH_BOUND replaces the bound.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "filestore/gfile.h"
#include "filestore/list_funcs.h"
#include "platform/pli.h"
#include "sim/board/board.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_verdict.h"

namespace {

constexpr int64_t kPart = GFLIST_PART_SIZE;

struct Setup {
    std::string root;  // the board root (host path)
    int parts = 0;
    int64_t start = 0, end = 0;  // from the middle of the first part to the middle of the last
};
Setup g;

// Part k and the plain file hold the same bytes: random, or (smoke) a few
// random bytes in otherwise sparse parts.
bool make_source(bool smoke)
{
    const std::string dir = g.root + "/mnt/hdd/src";
    if (mkdir((g.root + "/mnt").c_str(), 0755) != 0 || mkdir((g.root + "/mnt/hdd").c_str(), 0755) != 0 ||
        mkdir(dir.c_str(), 0755) != 0)
        return false;
    int plain = open((g.root + "/mnt/hdd/plain").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string meta(size_t(g.parts + 1) * 1024, '\0');
    memcpy(&meta[0], "VLMMetaData", 11);
    const uint32_t count = uint32_t(g.parts);
    memcpy(&meta[16], &count, 4);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    uint64_t x = 88172645463325252ull;
    for (int k = 0; k < g.parts; ++k) {
        char name[64];
        snprintf(name, sizeof name, "/mnt/hdd/src/R%04d.ts", k);
        memcpy(&meta[size_t(k + 1) * 1024], name, strlen(name));
        int fd = open((g.root + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || plain < 0 || ftruncate(fd, kPart) != 0)
            return false;
        const int64_t bytes = smoke ? int64_t(sizeof(uint64_t) * block.size()) : kPart;
        for (int64_t at = 0; at < bytes; at += int64_t(sizeof(uint64_t) * block.size())) {
            for (uint64_t& v : block) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                v = x;
            }
            const size_t n = sizeof(uint64_t) * block.size();
            if (pwrite(fd, block.data(), n, at) != ssize_t(n) || pwrite(plain, block.data(), n, k * kPart + at) != ssize_t(n))
                return false;
        }
        close(fd);
    }
    if (ftruncate(plain, g.parts * kPart) != 0)
        return false;
    close(plain);
    FILE* m = fopen((g.root + "/mnt/hdd/src.meta").c_str(), "wb");
    bool ok = m != nullptr && fwrite(meta.data(), 1, meta.size(), m) == meta.size();
    return m != nullptr && fclose(m) == 0 && ok;
}

void ABCopy(benchmark::State& state)
{
    gflist_file* src = GFListOpen("/mnt/hdd/src.ts", O_RDONLY);
    if (src == nullptr) {
        state.SkipWithError("source");
        return;
    }
    for (auto _ : state) {
        gflist_file* dst = GFListOpen("/mnt/hdd/dst.ts", O_RDWR | O_CREAT);
        if (dst == nullptr || gf_list_abcopy(src, uint64_t(g.start), uint64_t(g.end), dst) != 0) {
            state.SkipWithError("copy");
            GFListClose(dst);
            break;
        }
        GFListClose(dst);
        // The copy goes before the next one, untimed as the reference's files.
        state.PauseTiming();
        gf_list_filedelete("/mnt/hdd/dst.meta", "/mnt/hdd/dst", ".meta");
        state.ResumeTiming();
    }
    GFListClose(src);
    state.SetBytesProcessed(int64_t(state.iterations()) * (g.end - g.start));
}

// The reference's files: the first and the last part's copied ranges, the
// whole parts between them linked, in the range's order.
std::vector<std::string> reference_files()
{
    std::vector<std::string> out;
    for (int k = 0; k < g.parts; ++k) {
        char name[64];
        snprintf(name, sizeof name, "/mnt/hdd/ref/R%04d.ts", k);
        out.push_back(g.root + name);
    }
    return out;
}

std::string source_part(int k)
{
    char name[64];
    snprintf(name, sizeof name, "/mnt/hdd/src/R%04d.ts", k);
    return g.root + name;
}

// What a user does by hand: dd of the two partial ranges, link(2) of the
// whole parts.
bool by_hand()
{
    const std::vector<std::string> files = reference_files();
    const int last = g.parts - 1;
    const int64_t head = kPart - g.start % kPart, tail = g.end - int64_t(last) * kPart;
    bool ok = bench_run({"dd", "if=" + source_part(0), "of=" + files[0], "bs=1M", "skip=" + std::to_string(g.start),
                         "count=" + std::to_string(head), "iflag=skip_bytes,count_bytes", "status=none"});
    for (int k = 1; ok && k < last; ++k)
        ok = link(source_part(k).c_str(), files[size_t(k)].c_str()) == 0;
    return ok && bench_run({"dd", "if=" + source_part(last), "of=" + files[size_t(last)], "bs=1M",
                            "count=" + std::to_string(tail), "iflag=count_bytes", "status=none"});
}

void clear_reference()
{
    for (const std::string& f : reference_files())
        unlink(f.c_str());
}

void ByHand(benchmark::State& state)
{
    for (auto _ : state) {
        if (!by_hand()) {
            state.SkipWithError("dd or link");
            break;
        }
        state.PauseTiming();
        clear_reference();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (g.end - g.start));
}

// One copy into /mnt/hdd/dst.ts, left in place; true when it was made.
bool copy_once()
{
    gflist_file* src = GFListOpen("/mnt/hdd/src.ts", O_RDONLY);
    gflist_file* dst = src != nullptr ? GFListOpen("/mnt/hdd/dst.ts", O_RDWR | O_CREAT) : nullptr;
    const bool ok = dst != nullptr && gf_list_abcopy(src, uint64_t(g.start), uint64_t(g.end), dst) == 0;
    GFListClose(dst);
    GFListClose(src);
    return ok;
}

// The copy read back through GFileRead against the reference's files read
// in order: a description of the first difference, empty when they agree.
std::string compare_with_reference()
{
    GFile* copy = GFileOpen("/mnt/hdd/dst.ts", O_RDONLY, GFILE_TYPE_LIST);
    if (copy == nullptr)
        return "the copy does not open";
    std::vector<char> ours(1 << 20), theirs(1 << 20);
    int64_t at = 0;
    std::string why;
    for (const std::string& f : reference_files()) {
        FILE* r = fopen(f.c_str(), "rb");
        if (r == nullptr) {
            why = f + " missing";
            break;
        }
        for (size_t n; why.empty() && (n = fread(theirs.data(), 1, theirs.size(), r)) > 0; at += int64_t(n)) {
            size_t got = 0;
            while (got < n) {
                const int k = GFileRead(copy, ours.data() + got, uint32_t(n - got));
                if (k <= 0)
                    break;
                got += size_t(k);
            }
            if (got != n || memcmp(ours.data(), theirs.data(), n) != 0)
                why = "they differ at byte " + std::to_string(at) + " of the range";
        }
        fclose(r);
        if (!why.empty())
            break;
    }
    char extra = 0;
    if (why.empty() && GFileRead(copy, &extra, 1) > 0)
        why = "the copy is longer than the range";
    if (why.empty() && at != g.end - g.start)
        why = "the reference holds " + std::to_string(at) + " bytes";
    GFileClose(copy);
    return why;
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("list_abcopy_bench", &args, smoke);
    const int rounds = bench_rounds(&args, smoke, 5);
    int n = int(args.size());

    if (!bench_board_root("/dev/shm/list-abcopy-bench-XXXXXX", "list_abcopy_bench", &g.root))
        return 1;
    g.parts = smoke ? 3 : 8;
    g.start = kPart / 2;
    g.end = (g.parts - 1) * kPart + kPart / 2;
    if (pli_init() == 0 && make_source(smoke) && mkdir((g.root + "/mnt/hdd/ref").c_str(), 0755) == 0) {
        {
            Quiet quiet;  // the library's console lines
            const bool made = copy_once() && by_hand();
            const std::string why = made ? compare_with_reference() : "a copy failed";
            verdict.Same("the A-B copy, read back,", why.empty(), why);
            gf_list_filedelete("/mnt/hdd/dst.meta", "/mnt/hdd/dst", ".meta");
            clear_reference();
        }
        benchmark::RegisterBenchmark("abcopy", ABCopy)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("by_hand", ByHand)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::Initialize(&n, args.data());
        RatioReporter reporter;
        {
            Quiet quiet;
            bench_run_on_stderr(&reporter, rounds);
        }
        printf("\n%d parts, range %lld bytes: %lld bytes copied, %d parts linked on both sides\n", g.parts,
               (long long)(g.end - g.start), (long long)(2 * (kPart / 2)), g.parts - 2);
        bench_ratio(&verdict, reporter, "abcopy", "abcopy/real_time", "by_hand/real_time", 1.3, "ms");
        pli_close();
    } else {
        verdict.Fail("set-up failed");
    }
    benchmark::Shutdown();
    const std::string rm = "rm -rf '" + g.root + "'";
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "list_abcopy_bench: %s not removed\n", g.root.c_str());
    return verdict.Status();
}
