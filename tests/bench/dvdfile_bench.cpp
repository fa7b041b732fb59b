// The DVD file layer beside what a user would run instead, each row a
// ratio of the times with its bound (bench_verdict.h), the median of the
// ratios of 5 interleaved pairs, with their spreads:
//   read/cold  VLDVDReadBlocks of a VRO in 32-block requests (the layer
//              opens a folder tree's VRO without O_DIRECT, so it reads
//              through the page cache) beside dd bs=64K of the same file,
//              each run after the VRO's pages were dropped from the cache;
//   read/warm  the same two from the page cache;
//   end_record end_record_udf's copy of 16 written pages of the working file
//              into its backup, synced, beside cp of the whole working file
//              and a sync of the copy (the same backup, as durable).
// Bounds 1.5 (the reads) and 1.0 (the bracket's end must not cost more than
// the copy it spares). The blocks read must equal dd's output, and the
// backup the working file after the bracket's end, or the program fails.
//
//   dvdfile_bench [--smoke] [--vro-mib=N] [--working-bytes=N] [--bound=BOUNDS]
//                 [benchmark options]
//
// Full size: a 256 MiB VRO and a 31,899,648-byte working file. --smoke (the
// test run) makes them 8 MiB and 1 MiB unless given, runs each case once and
// applies no bound. --bound or DVDFILE_BENCH_BOUND replaces the bounds. The
// VRO's board root is a folder under /tmp, on a disk; the recovery's is on
// tmpfs, where its synchronous writes cost what they cost on the board's
// flash rather than a disk flush each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "sim/board/board.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_verdict.h"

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
    std::error_code ec;
    std::filesystem::create_directories(g.root + kTree, ec);
    return bench_udf_board(g.udf_root, "256 1\n", 1 << 20) &&
           bench_fill(g.root + kTree + "/VR_MOVIE.VRO", g.vro_bytes, 7) &&
           bench_fill(g.udf_root + UDF_WORKING_FILE, g.working_bytes, 11) &&
           bench_fill(g.udf_root + UDF_WORKING_FILE ".bak", g.working_bytes, 11);
}

std::string vro_path() { return g.root + kTree + "/VR_MOVIE.VRO"; }

// The VRO's pages dropped from the page cache before a cold run.
void drop_cached() { bench_drop_cached(vro_path()); }

// The whole VRO in 32-block requests; with `digest`, what was read fed to it.
bool read_vro(BenchDigest* digest)
{
    setenv("BOARD_ROOT", g.root.c_str(), 1);
    VLDVD_READER* r = VLDVDOpen(kTree);
    VLDVD_FILE* f = r != nullptr ? VLDVDFileOpen(r, 0, VLDVD_VR_MOVIE) : nullptr;
    auto* buf = static_cast<uint8_t*>(pli_allocContinuousMemory("", 32 * VLDVD_BLOCK_SIZE, nullptr, nullptr));
    bool ok = f != nullptr && buf != nullptr;
    const int64_t blocks = ok ? VLDVDFileSize(f) : 0;
    for (int64_t b = 0; ok && b < blocks; b += 32) {
        const int want = int(std::min<int64_t>(32, blocks - b));
        ok = VLDVDReadBlocks(f, b, want, buf) == want;
        if (ok && digest != nullptr)
            digest->Add(buf, size_t(want) * VLDVD_BLOCK_SIZE);
    }
    if (buf != nullptr)
        pli_freeContinuousMemory("", buf);
    VLDVDFileClose(f);
    VLDVDClose(r);
    return ok && blocks * VLDVD_BLOCK_SIZE == g.vro_bytes;
}

void ReadBlocks(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            drop_cached();
            state.ResumeTiming();
        }
        if (!read_vro(nullptr)) {
            state.SkipWithError("read");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g.vro_bytes);
}

void Dd(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    const std::vector<std::string> args = {"dd", "if=" + vro_path(), "of=/dev/null", "bs=64K", "status=none"};
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            drop_cached();
            state.ResumeTiming();
        }
        if (!bench_run(args)) {
            state.SkipWithError("dd");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g.vro_bytes);
}

// The blocks read against dd's output of the same file.
std::string compare_reads()
{
    BenchDigest ours, theirs;
    if (!read_vro(&ours))
        return "the VRO could not be read";
    FILE* dd = popen(("dd if='" + vro_path() + "' bs=64K status=none").c_str(), "r");
    if (dd == nullptr)
        return "dd did not start";
    std::vector<uint8_t> chunk(1 << 16);
    for (size_t n; (n = fread(chunk.data(), 1, chunk.size(), dd)) > 0;)
        theirs.Add(chunk.data(), n);
    if (pclose(dd) != 0)
        return "dd failed";
    if (ours.bytes != theirs.bytes || ours.h != theirs.h)
        return std::to_string(ours.bytes) + " bytes read, dd gave " + std::to_string(theirs.bytes) + " other bytes";
    return std::string();
}

// One bracket: started, 16 pages of the mapped working file written, ended
// (the backup takes the written pages). False when a step failed.
bool bracket(uint8_t* mapped, int fd, unsigned round, bool timeOnlyEnd, benchmark::State* state)
{
    const int64_t pages = g.working_bytes / 4096;
    if (state != nullptr && timeOnlyEnd)
        state->PauseTiming();
    bool ok = start_record_udf(fd, mapped) == 0;
    for (int i = 0; i < 16; ++i)
        mapped[((int64_t(i) * 977 + round) % pages) * 4096 + 8] ^= uint8_t(round);
    if (state != nullptr && timeOnlyEnd)
        state->ResumeTiming();
    return end_record_udf() == 0 && ok;
}

struct WorkingMap {
    int fd = -1;
    void* p = MAP_FAILED;
    WorkingMap()
    {
        setenv("BOARD_ROOT", g.udf_root.c_str(), 1);
        fd = board_open(UDF_WORKING_FILE, O_RDWR);
        p = fd >= 0 ? board_mmap(nullptr, size_t(g.working_bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    }
    ~WorkingMap()
    {
        if (p != MAP_FAILED)
            board_munmap(p, size_t(g.working_bytes));
        if (fd >= 0)
            board_close(fd);
    }
};

unsigned g_round = 0;

void EndRecord(benchmark::State& state)
{
    WorkingMap m;
    if (m.p == MAP_FAILED) {
        state.SkipWithError("map");
        return;
    }
    for (auto _ : state)
        if (!bracket(static_cast<uint8_t*>(m.p), m.fd, ++g_round, true, &state)) {
            state.SkipWithError("bracket");
            break;
        }
}

void CpWorkingFile(benchmark::State& state)
{
    const std::string out = g.udf_root + "/cp.out";
    for (auto _ : state)
        if (!bench_cp_synced(g.udf_root + UDF_WORKING_FILE, out)) {
            state.SkipWithError("cp");
            break;
        }
    unlink(out.c_str());
}

// A bracket's backup against the working file, and the copy by hand's.
std::string compare_backups()
{
    {
        WorkingMap m;
        if (m.p == MAP_FAILED || !bracket(static_cast<uint8_t*>(m.p), m.fd, ++g_round, false, nullptr))
            return "the bracket failed";
    }
    const std::string working = g.udf_root + UDF_WORKING_FILE, out = g.udf_root + "/cp.out";
    if (!bench_run({"cmp", "-s", working, working + ".bak"}))
        return "the backup differs from the working file";
    const bool same = bench_cp_synced(working, out) && bench_run({"cmp", "-s", working, out});
    unlink(out.c_str());
    return same ? std::string() : "cp's copy differs from the working file";
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("dvdfile_bench", &args, smoke);
    const int rounds = bench_rounds(&args, smoke, 5);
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
    if (pli_init() == 0 && make_board()) {
        {
            Quiet quiet;  // the library's console lines
            const std::string reads = compare_reads();
            verdict.Same("the blocks read", reads.empty(), reads);
            const std::string backups = compare_backups();
            verdict.Same("the working file's backup", backups.empty(), backups);
        }
        benchmark::RegisterBenchmark("read_blocks", ReadBlocks)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("dd", Dd)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("end_record", EndRecord)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("cp", CpWorkingFile)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::Initialize(&n, args.data());
        RatioReporter reporter;
        {
            Quiet quiet;
            bench_run_on_stderr(&reporter, rounds);
        }
        printf("\nVRO %lld bytes, working file %lld bytes\n", (long long)g.vro_bytes, (long long)g.working_bytes);
        bench_ratio(&verdict, reporter, "read/cold", "read_blocks/1/real_time", "dd/1/real_time", 1.5, "ms");
        bench_ratio(&verdict, reporter, "read/warm", "read_blocks/0/real_time", "dd/0/real_time", 1.5, "ms");
        bench_ratio(&verdict, reporter, "end_record", "end_record/real_time", "cp/real_time", 1.0, "ms");
        pli_close();
    } else {
        verdict.Fail("set-up failed");
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g.root, ec);
    std::filesystem::remove_all(g.udf_root, ec);
    return verdict.Status();
}
