// The DVD-VR navigator's delivery of a program through GetNextBlock, 32
// blocks at a time into a 64 KiB buffer, beside dd bs=64K iflag=direct of
// the same VRO; and the per-VOBU lookups of the model (GetMVOBUAddr and
// xGetMVOBUNoByVOBFrame at VOBU 4000) beside prefix sums searched with
// std::upper_bound. Prints the times and the ratios dd / GetNextBlock and
// model / prefix sums.
//
//   vr_nav_bench [--smoke] [--vro-mib=N] [benchmark options]
//
// Full size: a 1 GiB VRO of one program, one cell and one VOB of 128-block
// VOBUs of 12 frames (4095 VOBUs). --smoke (the test run) makes it 8 MiB
// (31 VOBUs; the lookups then go to the last VOBU) unless given. The board
// root is a folder under /tmp, on a disk. The file layer opens a folder
// tree's VRO without O_DIRECT, so the delivery runs once with the VRO's
// pages dropped from the page cache before each run (against dd's direct
// reads) and once from the cache.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "platform/pli.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_files.h"
#include "tests/common/dvr_area.h"

namespace {

constexpr int kVobuBlocks = 128;
constexpr int kVobuFrames = 12;
constexpr int kFrameTicks = 3600;  // 625/50
constexpr int kLookupVobu = 4000;
constexpr uint32_t kFirstBlock = 64;

struct Setup {
    std::string root;
    int64_t vro_bytes = 1LL << 30;
    int vobus = 0;
    int lookup_vobu = 0;
};
Setup g;

const char kTree[] = "/usb/DVD_RTAV";

// One program of one cell over one VOB whose VOBUs fill the VRO from block
// 64 to its end.
dvr_area::Area area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    const uint32_t start = 90000;
    const uint32_t end = start + uint32_t(g.vobus * kVobuFrames - 1) * kFrameTicks;
    a.vobs = {Vob{start, end, kFirstBlock, std::vector<Vobu>(size_t(g.vobus), Vobu{kVobuBlocks, 2 * kVobuFrames, 8}), {}}};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, start, end)};
    return a;
}

bool make_board()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string tree = g.root + kTree;
    fs::create_directories(tree, ec);
    const dvr_image::Image image = dvr_area::ifo_image(area());
    FILE* f = fopen((tree + "/VR_MANGR.IFO").c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(image.data(), 1, image.size(), f) == image.size();
    return fclose(f) == 0 && ok && bench_fill(tree + "/VR_MOVIE.VRO", g.vro_bytes, 7);
}

CRTR_VMGI* g_model = nullptr;
uint8_t* g_buffer = nullptr;

// Program 1 from its start to the idle answers after its end: the bytes
// handed out as data.
int64_t play_program()
{
    if (g_model->PlayAtPG(1) != 1)
        return -1;
    int64_t bytes = 0;
    for (int idle = 0; idle < 3;) {
        uint8_t* data = nullptr;
        void* payload = nullptr;
        int type = 0, size = 0;
        g_model->GetNextBlock(&data, &type, &size, &payload);
        if (type == VR_NAV_DATA)
            bytes += size;
        idle = type == VR_PRIVATEINFO_NAV_IDLE && g_model->m_oVrNav.byNavState == NAV_STATE_END ? idle + 1 : 0;
    }
    return bytes;
}

// The VRO's pages dropped from the page cache: the file layer opens a
// folder tree's VRO without O_DIRECT, so each run reads the disk as dd's
// direct reads do.
void drop_cached()
{
    const int fd = open((g.root + kTree + "/VR_MOVIE.VRO").c_str(), O_RDWR);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

void GetNextBlockRun(benchmark::State& state)
{
    const int64_t program = int64_t(g.vobus) * kVobuBlocks * VLDVD_BLOCK_SIZE;
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            drop_cached();
            state.ResumeTiming();
        }
        if (play_program() != program) {
            state.SkipWithError("delivery");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * program);
}

void DdDirect(benchmark::State& state)
{
    bench_dd_direct(state, g.root + kTree + "/VR_MOVIE.VRO", g.vro_bytes);
}

// The lookup VOBU's first frame in its VOB (frames count from 1).
int lookup_frame() { return (g.lookup_vobu - 1) * kVobuFrames + 1; }

void ModelLookups(benchmark::State& state)
{
    const int frame = lookup_frame();
    const int want = int(kFirstBlock) + (g.lookup_vobu - 1) * kVobuBlocks;
    for (auto _ : state) {
        int sector = 0, vobu = 0;
        const int a = g_model->GetMVOBUAddr(1, g.lookup_vobu, &sector);
        const int b = g_model->xGetMVOBUNoByVOBFrame(1, frame, &vobu);
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(vobu);
        if (a != 1 || b != 1 || sector != want || vobu != g.lookup_vobu) {
            state.SkipWithError("lookup");
            break;
        }
    }
}

void PrefixLookups(benchmark::State& state)
{
    // Built once from the same VOBU entries: sectors before each VOBU and
    // frames through each VOBU.
    const int count = g.vobus;
    std::vector<int> sectors(size_t(count) + 1, 0), frames(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        int sz = 0, pb = 0;
        g_model->GetMVOBU_SZ(1, i + 1, &sz);
        g_model->GetMVOBU_PB_TM(1, i + 1, &pb);
        sectors[size_t(i) + 1] = sectors[size_t(i)] + sz;
        frames[size_t(i)] = (i > 0 ? frames[size_t(i) - 1] : 0) + pb;
    }
    const int base = int(kFirstBlock);
    const int frame = lookup_frame();
    const int want = base + (g.lookup_vobu - 1) * kVobuBlocks;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frames.data());
        const int sector = base + sectors[size_t(g.lookup_vobu) - 1];
        // The first VOBU whose frames through it reach the frame.
        const int vobu = int(std::lower_bound(frames.begin(), frames.end(), frame) - frames.begin()) + 1;
        // Equivalently the upper bound of frame - 1.
        const int same = int(std::upper_bound(frames.begin(), frames.end(), frame - 1) - frames.begin()) + 1;
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(vobu);
        if (sector != want || vobu != g.lookup_vobu || same != vobu) {
            state.SkipWithError("lookup");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    int64_t vro_mib = smoke ? 8 : 1024;
    for (auto it = args.begin() + 1; it != args.end();) {
        if (strncmp(*it, "--vro-mib=", 10) == 0) {
            vro_mib = atoll(*it + 10);
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    g.vro_bytes = vro_mib << 20;
    g.vobus = int((g.vro_bytes / VLDVD_BLOCK_SIZE - kFirstBlock) / kVobuBlocks);
    if (g.vobus < 2 || g.vobus > 65535) {
        fprintf(stderr, "vr_nav_bench: --vro-mib out of range\n");
        return 1;
    }
    g.lookup_vobu = std::min(kLookupVobu, g.vobus);
    int n = int(args.size());

    if (!bench_board_root("/tmp/vr-nav-bench-XXXXXX", "vr_nav_bench", &g.root))
        return 1;
    int result = 1;
    if (pli_init() == 0 && make_board()) {
        // The library's console lines stay out of the figures.
        fflush(stdout);
        const int console = dup(1);
        if (freopen("/dev/null", "w", stdout) != nullptr) {
            auto* model = new CRTR_VMGI();
            g_buffer = static_cast<uint8_t*>(
                pli_allocContinuousMemory("", VR_NAV_READ_BLOCKS * VLDVD_BLOCK_SIZE, nullptr, nullptr));
            if (g_buffer != nullptr && model->Open(kTree, DVR_DISC_OTHER_TREE, nullptr, 0) == 1) {
                model->SetReadBuffer(g_buffer);
                g_model = model;
                benchmark::RegisterBenchmark("get_next_block", GetNextBlockRun)
                    ->Arg(1)
                    ->Arg(0)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark("dd_direct", DdDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark("model_lookups", ModelLookups)->Unit(benchmark::kNanosecond);
                benchmark::RegisterBenchmark("prefix_lookups", PrefixLookups)->Unit(benchmark::kNanosecond);
                benchmark::Initialize(&n, args.data());
                RatioReporter reporter;
                bench_run_on_stderr(&reporter);
                const auto r = reporter.times.find("get_next_block/1/real_time");
                const auto w = reporter.times.find("get_next_block/0/real_time");
                const auto d = reporter.times.find("dd_direct/real_time");
                const auto m = reporter.times.find("model_lookups");
                const auto p = reporter.times.find("prefix_lookups");
                const auto none = reporter.times.end();
                if (r != none && w != none && d != none && m != none && p != none) {
                    fprintf(stderr,
                            "\nVRO %lld bytes, %d VOBUs: GetNextBlock %.2f ms (page cache dropped; %.2f ms cached), "
                            "dd %.2f ms, dd / GetNextBlock %.2f\n"
                            "lookups at VOBU %d: model %.1f ns, prefix sums %.1f ns, model / prefix %.1f\n",
                            (long long)g.vro_bytes, g.vobus, r->second, w->second, d->second, d->second / r->second,
                            g.lookup_vobu, m->second, p->second, m->second / p->second);
                    result = 0;
                }
                model->Close();
            }
            if (g_buffer != nullptr)
                pli_freeContinuousMemory("", g_buffer);
            delete model;
        }
        fflush(stdout);
        dup2(console, 1);
        close(console);
        pli_close();
    }
    std::error_code ec;
    std::filesystem::remove_all(g.root, ec);
    return result;
}
