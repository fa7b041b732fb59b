// The DVD file layer's block reads of a VRO in 32-block requests beside dd
// bs=64K iflag=direct of the same file, and end_record_udf's copy of 16
// written pages of the working file beside a cp of the whole file. Prints
// both wall-clock times and the ratios dd / reads and cp / end.
//
//   dvdfile_bench [--smoke] [--vro-mib=N] [--working-bytes=N] [benchmark options]
//
// Full size: a 256 MiB VRO and a 31,899,648-byte working file. --smoke (the
// test run) makes them 8 MiB and 1 MiB unless given. The VRO's board root
// is a folder under /tmp, on a disk that takes O_DIRECT; the recovery's is on
// tmpfs, where its synchronous writes cost what they cost on the board's
// flash rather than a disk flush each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "dvdfile/dvd_file.h"
#include "dvdfile/udf_recovery.h"
#include "platform/board.h"
#include "platform/pli.h"
#include "sim/board.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_files.h"

namespace {

struct Setup {
    std::string root;        // the VRO's board: a disk that takes O_DIRECT
    std::string udf_root;    // the recovery's board: tmpfs, as on the board's flash
    int64_t vro_bytes = 256LL << 20;
    int64_t working_bytes = 31899648;
};
Setup g;

const char kTree[] = "/usr/local/etc/hdd/dvdvr/DVD_RTAV";

bool make_board()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(g.root + kTree, ec);
    for (const char* d : {UDF_RECOVERY_DIR, "/etc", "/dev", "/sys/velmora_boards/udf"})
        fs::create_directories(g.udf_root + d, ec);
    FILE* m = fopen((g.udf_root + UDF_MTAB).c_str(), "w");
    FILE* l = fopen((g.udf_root + UDF_BACKUP_BLOCKS).c_str(), "w");
    if (m == nullptr || l == nullptr)
        return false;
    fputs("/dev/sda2 /usr/local/etc/hdd/dvdvr udf rw,recovery 0 0\n", m);
    fputs("256 1\n", l);
    fclose(m);
    fclose(l);
    return bench_fill(g.root + kTree + "/VR_MOVIE.VRO", g.vro_bytes, 7) &&
           bench_fill(g.udf_root + "/dev/sda2", 1 << 20, 3) &&
           bench_fill(g.udf_root + UDF_WORKING_FILE, g.working_bytes, 11) &&
           bench_fill(g.udf_root + UDF_WORKING_FILE ".bak", g.working_bytes, 11);
}

void ReadBlocks(benchmark::State& state)
{
    setenv("BOARD_ROOT", g.root.c_str(), 1);
    VLDVD_READER* r = VLDVDOpen(kTree);
    VLDVD_FILE* f = VLDVDFileOpen(r, 0, VLDVD_VR_MOVIE);
    auto* buf = static_cast<uint8_t*>(pli_allocContinuousMemory("", 32 * VLDVD_BLOCK_SIZE, nullptr, nullptr));
    if (f == nullptr || buf == nullptr) {
        state.SkipWithError("open");
    } else {
        const int64_t blocks = VLDVDFileSize(f);
        for (auto _ : state)
            for (int64_t b = 0; b < blocks; b += 32)
                if (VLDVDReadBlocks(f, b, 32, buf) != int(std::min<int64_t>(32, blocks - b))) {
                    state.SkipWithError("read");
                    break;
                }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g.vro_bytes);
    if (buf != nullptr)
        pli_freeContinuousMemory("", buf);
    VLDVDFileClose(f);
    VLDVDClose(r);
}

void DdDirect(benchmark::State& state)
{
    bench_dd_direct(state, g.root + kTree + "/VR_MOVIE.VRO", g.vro_bytes);
}

void EndRecord(benchmark::State& state)
{
    setenv("BOARD_ROOT", g.udf_root.c_str(), 1);
    const int fd = board_open(UDF_WORKING_FILE, O_RDWR);
    void* p = fd >= 0 ? board_mmap(nullptr, size_t(g.working_bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p == MAP_FAILED) {
        state.SkipWithError("map");
        return;
    }
    auto* mapped = static_cast<uint8_t*>(p);
    const int64_t pages = g.working_bytes / 4096;
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = start_record_udf(fd, mapped) == 0;
        ++round;
        for (int i = 0; i < 16; ++i)
            mapped[((int64_t(i) * 977 + round) % pages) * 4096 + 8] ^= uint8_t(round);
        state.ResumeTiming();
        ok = end_record_udf() == 0 && ok;
        if (!ok) {
            state.SkipWithError("bracket");
            break;
        }
    }
    board_munmap(p, size_t(g.working_bytes));
    board_close(fd);
}

void CpWorkingFile(benchmark::State& state)
{
    const std::vector<std::string> args = {"cp", g.udf_root + UDF_WORKING_FILE, g.udf_root + "/cp.out"};
    for (auto _ : state)
        if (!bench_run(args)) {
            state.SkipWithError("cp");
            break;
        }
    unlink((g.udf_root + "/cp.out").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    int64_t vro_mib = smoke ? 8 : 256, working = smoke ? (1 << 20) : 31899648;
    for (auto it = args.begin() + 1; it != args.end();) {
        if (strncmp(*it, "--vro-mib=", 10) == 0) {
            vro_mib = atoll(*it + 10);
            it = args.erase(it);
        } else if (strncmp(*it, "--working-bytes=", 16) == 0) {
            working = atoll(*it + 16) / 4096 * 4096;
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    g.vro_bytes = vro_mib << 20;
    g.working_bytes = working;
    if (g.vro_bytes <= 0 || g.working_bytes < 16 * 4096) {
        fprintf(stderr, "dvdfile_bench: sizes too small\n");
        return 1;
    }
    int n = int(args.size());

    if (!bench_board_root("/tmp/dvdfile-bench-XXXXXX", "dvdfile_bench", &g.root))
        return 1;
    char udf_tmpl[] = "/dev/shm/dvdfile-bench-XXXXXX";
    if (mkdtemp(udf_tmpl) == nullptr) {
        fprintf(stderr, "dvdfile_bench: no scratch folder\n");
        return 1;
    }
    g.udf_root = udf_tmpl;
    int result = 1;
    if (pli_init() == 0 && make_board()) {
        // The library's console lines stay out of the figures.
        fflush(stdout);
        const int console = dup(1);
        if (freopen("/dev/null", "w", stdout) != nullptr) {
            benchmark::RegisterBenchmark("read_blocks", ReadBlocks)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("dd_direct", DdDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("end_record", EndRecord)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("cp", CpWorkingFile)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::Initialize(&n, args.data());
            RatioReporter reporter;
            bench_run_on_stderr(&reporter);
            const auto r = reporter.times.find("read_blocks/real_time");
            const auto d = reporter.times.find("dd_direct/real_time");
            const auto e = reporter.times.find("end_record/real_time");
            const auto c = reporter.times.find("cp/real_time");
            const auto none = reporter.times.end();
            if (r != none && d != none && e != none && c != none) {
                fprintf(stderr,
                        "\nVRO %lld bytes: VLDVDReadBlocks %.2f ms, dd %.2f ms, dd / reads %.2f\n"
                        "working file %lld bytes: end_record_udf %.2f ms, cp %.2f ms, cp / end %.2f\n",
                        (long long)g.vro_bytes, r->second, d->second, d->second / r->second,
                        (long long)g.working_bytes, e->second, c->second, c->second / e->second);
                result = 0;
            }
        }
        fflush(stdout);
        dup2(console, 1);
        close(console);
        pli_close();
    }
    std::error_code ec;
    std::filesystem::remove_all(g.root, ec);
    std::filesystem::remove_all(g.udf_root, ec);
    return result;
}
