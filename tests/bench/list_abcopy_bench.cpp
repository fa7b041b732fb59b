// The list recording's A-B copy of a range over whole 64 MiB parts (links,
// and two partial copies at the ends) beside dd skip/count of the same range
// of the same bytes in one plain file. Prints both wall-clock times and the
// ratio dd / A-B copy.
//
//   list_abcopy_bench [--smoke] [benchmark options]
//
// --smoke runs each case briefly on a sparse recording of three parts, for
// the test run; otherwise the recording has eight parts of random bytes.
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

#include "filestore/list_funcs.h"
#include "platform/pli.h"
#include "sim/board.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_files.h"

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
        gf_list_filedelete("/mnt/hdd/dst.meta", "/mnt/hdd/dst", ".meta");
    }
    GFListClose(src);
    state.SetBytesProcessed(int64_t(state.iterations()) * (g.end - g.start));
}

void Dd(benchmark::State& state)
{
    const std::string skip = "skip=" + std::to_string(g.start), count = "count=" + std::to_string(g.end - g.start);
    const std::string in = "if=" + g.root + "/mnt/hdd/plain", out = "of=" + g.root + "/mnt/hdd/dd.out";
    const std::vector<std::string> args = {"dd", in, out, "bs=1M", skip, count, "iflag=skip_bytes,count_bytes", "status=none"};
    for (auto _ : state) {
        if (!bench_run(args)) {
            state.SkipWithError("dd");
            break;
        }
        unlink((g.root + "/mnt/hdd/dd.out").c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (g.end - g.start));
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    int n = int(args.size());

    if (!bench_board_root("/dev/shm/list-abcopy-bench-XXXXXX", "list_abcopy_bench", &g.root))
        return 1;
    g.parts = smoke ? 3 : 8;
    g.start = kPart / 2;
    g.end = (g.parts - 1) * kPart + kPart / 2;
    int result = 1;
    if (pli_init() == 0 && make_source(smoke)) {
        // The library's console lines stay out of the figures.
        fflush(stdout);
        const int console = dup(1);
        if (freopen("/dev/null", "w", stdout) != nullptr) {
            benchmark::RegisterBenchmark("abcopy", ABCopy)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("dd", Dd)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::Initialize(&n, args.data());
            RatioReporter reporter;
            bench_run_on_stderr(&reporter);
            const auto c = reporter.times.find("abcopy/real_time");
            const auto d = reporter.times.find("dd/real_time");
            if (c != reporter.times.end() && d != reporter.times.end()) {
                fprintf(stderr, "\n%d parts, range %lld bytes: A-B copy %.2f ms, dd %.2f ms, dd / A-B copy %.2f\n",
                        g.parts, (long long)(g.end - g.start), c->second, d->second, d->second / c->second);
                result = 0;
            }
        }
        fflush(stdout);
        dup2(console, 1);
        close(console);
        pli_close();
    }
    const std::string rm = "rm -rf '" + g.root + "'";
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "list_abcopy_bench: %s not removed\n", g.root.c_str());
    return result;
}
