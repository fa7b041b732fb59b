// The DVD-VR navigator beside what a user would run instead, each row a
// ratio with its bound (bench_verdict.h):
//   play/dd     both programs of a VRO delivered through GetNextBlock, 32
//               blocks at a time into a 64 KiB buffer, beside dd bs=64K of
//               the same bytes, each run after the VRO's pages were dropped
//               from the page cache (the file layer reads a folder tree's
//               VRO through the cache, as plain dd does); the bytes handed
//               out must equal dd's. Bound 1.5.
//   play/flat   the time per VOBU of a program four times as long as
//               another (both from the page cache) beside that of the
//               shorter one: playback costs the same per VOBU whatever the
//               program's length. Bound 1.25.
//   lookup/4000 GetMVOBUAddr with xGetMVOBUNoByVOBFrame at VOBU 4000 of a
//               VOB of 16000 VOBUs of one length beside prefix sums of the
//               same entries searched with std::upper_bound. Each lookup
//               takes the model's lock for its run, so each of the
//               reference's takes a plain recursive mutex (std::
//               recursive_mutex) for its run too. Bound 2.0. The time of
//               the two with the lock held by the caller is printed beside.
//   lookup/flat the same two lookups at VOBU 16000 beside them at VOBU 255.
//               Bound 1.5.
//   lookup/halves/N, lookup/random/N
//               the same two lookups, each iteration at the next of 4096
//               random positions, over VOBs of N = 1000, 4000 and 16000
//               VOBUs of uneven lengths: a first half of 1-frame VOBUs and a
//               second half of 31-frame ones, and runs of 1 to N/4 VOBUs of
//               one length drawn at random from 1 to 31 frames; beside the
//               reference at the same positions. A search that starts from where the frame lies
//               at the VOB's mean VOBU length and walks from there is far
//               off on these. Bound 2.0.
//   lookup/lock two lock and unlock pairs of the model's mutex beside two of
//               a plain recursive mutex. Bound 1.75: a busy machine moved
//               the two apart by up to a half, a second lock in each pair
//               (an owner check by try-lock) brings them to about twice.
// Each case runs 5 times, interleaved; the medians and their spreads are
// printed. The program exits non-zero past a bound or when the delivered
// bytes or a lookup's answer differ from the reference's.
//
//   vr_nav_bench [--smoke] [--vro-mib=N] [--bound=BOUNDS] [benchmark options]
//
// Full size: a 1 GiB VRO of two programs of one cell and one VOB each, of
// 128-block VOBUs of 12 frames (819 and 3276 VOBUs). --smoke (the test run)
// makes it 8 MiB unless given and applies no bound. VR_NAV_BENCH_BOUND or
// --bound replaces the bounds. The board root is a folder under /tmp, on a
// disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "platform/pli.h"
#include "tests/bench/bench_common.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_verdict.h"
#include "tests/common/dvr_area.h"

namespace {

constexpr int kVobuBlocks = 128;
constexpr int kVobuFrames = 12;
constexpr int kFrameTicks = 3600;  // 625/50
constexpr uint32_t kFirstBlock = 64;
// The even lookups' VOB: 16000 VOBUs of one block and 12 frames.
constexpr int kLookupVobus = 16000;
constexpr int kLookupAt[] = {255, 4000, 16000};
// The uneven lookups' VOBs and the random positions each is looked up at.
constexpr int kUnevenVobus[] = {1000, 4000, 16000};
constexpr int kPositions = 4096;
constexpr uint8_t kShortFields = 2;  // 1 frame
constexpr uint8_t kLongFields = 62;  // 31 frames, the longest a VOBU entry holds

struct Setup {
    std::string root;
    int64_t vro_bytes = 1LL << 30;
    int vobus[2] = {0, 0};  // of program 1 and program 2
};
Setup g;

const char kTree[] = "/usb/DVD_RTAV";
const char kLookupTree[] = "/usb2/DVD_RTAV";

dvr_area::Vob vob_of(uint32_t first, uint32_t start, int vobus, uint16_t blocks)
{
    const uint32_t end = start + uint32_t(vobus * kVobuFrames - 1) * kFrameTicks;
    return dvr_area::Vob{start, end, first, std::vector<dvr_area::Vobu>(size_t(vobus), {blocks, 2 * kVobuFrames, 8}), {}};
}

// The playback area: two programs of one cell over one VOB each, whose
// VOBUs fill the VRO from block 64 on.
dvr_area::Area play_area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    const uint32_t start2 = 90000 + uint32_t(g.vobus[0] * kVobuFrames + 100) * kFrameTicks;
    a.vobs = {vob_of(kFirstBlock, 90000, g.vobus[0], kVobuBlocks),
              vob_of(kFirstBlock + uint32_t(g.vobus[0] * kVobuBlocks), start2, g.vobus[1], kVobuBlocks)};
    a.programs = {Program{1}, Program{1}};
    a.cells = {movie_cell(1, a.vobs[0].start_ptm, a.vobs[0].end_ptm),
               movie_cell(2, a.vobs[1].start_ptm, a.vobs[1].end_ptm)};
    return a;
}

// A lookup VOB: its VOBU entries, the sums before each VOBU (sectors[k] and
// frames[k] of VOBUs 1..k) taken from them, and for the uneven ones the
// random positions (a VOBU and a frame in it) with their answers.
struct LookupVob {
    std::string name;  // the row: "halves/1000", ...
    std::vector<dvr_area::Vobu> vobus;
    uint32_t first = 0;  // its first sector
    std::vector<int> sectors{0}, frames{0};
    struct Position {
        int vobu, frame, sector;
    };
    std::vector<Position> positions;
    int Count() const { return int(vobus.size()); }
};
std::vector<LookupVob> g_vobs;  // [0]: the even VOB, then the uneven ones

void add_lookup_vob(const std::string& name, std::vector<dvr_area::Vobu> vobus, unsigned seed)
{
    LookupVob v;
    v.name = name;
    v.vobus = std::move(vobus);
    const LookupVob* before = g_vobs.empty() ? nullptr : &g_vobs.back();
    v.first = before == nullptr ? kFirstBlock : before->first + uint32_t(before->sectors.back());
    for (const dvr_area::Vobu& e : v.vobus) {
        v.sectors.push_back(v.sectors.back() + e.sectors);
        v.frames.push_back(v.frames.back() + e.fields / 2);
    }
    std::mt19937 random(seed);
    for (int i = 0; seed != 0 && i < kPositions; ++i) {
        const int vobu = 1 + int(random() % uint32_t(v.Count()));
        const int inside = int(random() % uint32_t(v.frames[size_t(vobu)] - v.frames[size_t(vobu) - 1]));
        v.positions.push_back({vobu, v.frames[size_t(vobu) - 1] + 1 + inside, int(v.first) + v.sectors[size_t(vobu) - 1]});
    }
    g_vobs.push_back(std::move(v));
}

// The lookups' VOBs: the even one, then for each size one of two halves
// (1-frame VOBUs of one block, then 31-frame ones of four) and one of
// random lengths (1 to 31 frames, 1 to 4 blocks) in runs.
void make_lookup_vobs()
{
    add_lookup_vob("even/16000", std::vector<dvr_area::Vobu>(size_t(kLookupVobus), {1, 2 * kVobuFrames, 8}), 0);
    for (int n : kUnevenVobus) {
        std::vector<dvr_area::Vobu> halves(static_cast<size_t>(n), {1, kShortFields, 8});
        for (size_t k = size_t(n) / 2; k < size_t(n); ++k)
            halves[k] = {4, kLongFields, 8};
        add_lookup_vob("halves/" + std::to_string(n), halves, unsigned(n));
        // Runs of 1 to n/4 VOBUs, each of one length drawn at random, as
        // scenes of a recording encode to GOPs of their own lengths.
        std::mt19937 random(unsigned(n) + 1);
        std::vector<dvr_area::Vobu> mixed;
        while (mixed.size() < size_t(n)) {
            const size_t run = std::min(size_t(1 + random() % uint32_t(n / 4)), size_t(n) - mixed.size());
            const dvr_area::Vobu e = {uint16_t(1 + random() % 4), uint8_t(2 * (1 + random() % 31)), 8};
            mixed.insert(mixed.end(), run, e);
        }
        add_lookup_vob("random/" + std::to_string(n), mixed, unsigned(n) + 2);
    }
}

// The lookups' area: one program of one cell per lookup VOB, the VOBs one
// after the other on the disc and in time.
dvr_area::Area lookup_area()
{
    using namespace dvr_area;
    Area a;
    a.movie_streams = {Stream{1}};
    uint32_t start = 90000;
    for (size_t i = 0; i < g_vobs.size(); ++i) {
        const LookupVob& v = g_vobs[i];
        const uint32_t end = start + uint32_t(v.frames.back() - 1) * kFrameTicks;
        a.vobs.push_back(Vob{start, end, v.first, v.vobus, {}});
        a.cells.push_back(movie_cell(uint16_t(i + 1), start, end));
        start = end + 100 * kFrameTicks;
    }
    a.programs = {Program{uint16_t(g_vobs.size())}};
    return a;
}

// The sectors the lookups' VRO spans.
int64_t lookup_vro_bytes() { return (int64_t(g_vobs.back().first) + g_vobs.back().sectors.back()) * VLDVD_BLOCK_SIZE; }

bool put_area(const char* tree, const dvr_area::Area& area, int64_t vro_bytes, bool fill)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dir = g.root + tree;
    fs::create_directories(dir, ec);
    const dvr_image::Image image = dvr_area::ifo_image(area);
    FILE* f = fopen((dir + "/VR_MANGR.IFO").c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(image.data(), 1, image.size(), f) == image.size();
    if (fclose(f) != 0 || !ok)
        return false;
    if (fill)
        return bench_fill(dir + "/VR_MOVIE.VRO", vro_bytes, 7);
    const int fd = open((dir + "/VR_MOVIE.VRO").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && ftruncate(fd, vro_bytes) == 0 && close(fd) == 0;
}

CRTR_VMGI* g_play = nullptr;
CRTR_VMGI* g_lookup = nullptr;
uint8_t* g_buffer = nullptr;

// Program `pg` from its start to the idle answers after its end: the bytes
// handed out as data (fed to `digest` when given).
int64_t play_program(int pg, BenchDigest* digest)
{
    if (g_play->PlayAtPG(pg) != 1)
        return -1;
    int64_t bytes = 0;
    for (int idle = 0; idle < 3;) {
        uint8_t* data = nullptr;
        void* payload = nullptr;
        int type = 0, size = 0;
        g_play->GetNextBlock(&data, &type, &size, &payload);
        if (type == VR_NAV_DATA) {
            bytes += size;
            if (digest != nullptr)
                digest->Add(data, size_t(size));
        }
        const uint8_t state = g_play->m_oVrNav.byNavState;
        const bool ended = state == NAV_STATE_END || state == NAV_STATE_WAITFORPLAYTOPGEND;
        idle = type == VR_PRIVATEINFO_NAV_IDLE && ended ? idle + 1 : 0;
    }
    return bytes;
}

int64_t program_bytes(int pg) { return int64_t(g.vobus[pg - 1]) * kVobuBlocks * VLDVD_BLOCK_SIZE; }

// The VRO's pages dropped from the page cache before a cold run.
void drop_cached() { bench_drop_cached(g.root + kTree + "/VR_MOVIE.VRO"); }

// dd's arguments for the programs' bytes: from block 64 (two 64 KiB
// records) over four records a VOBU.
std::vector<std::string> dd_args(const std::string& out)
{
    return {"dd",
            "if=" + g.root + kTree + "/VR_MOVIE.VRO",
            "of=" + out,
            "bs=64K",
            "skip=" + std::to_string(kFirstBlock * VLDVD_BLOCK_SIZE / 65536),
            "count=" + std::to_string((g.vobus[0] + g.vobus[1]) * kVobuBlocks * VLDVD_BLOCK_SIZE / 65536),
            "status=none"};
}

void PlayCold(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        drop_cached();
        state.ResumeTiming();
        if (play_program(1, nullptr) != program_bytes(1) || play_program(2, nullptr) != program_bytes(2)) {
            state.SkipWithError("delivery");
            break;
        }
    }
}

void DdCold(benchmark::State& state)
{
    const std::vector<std::string> args = dd_args("/dev/null");
    for (auto _ : state) {
        state.PauseTiming();
        drop_cached();
        state.ResumeTiming();
        if (!bench_run(args)) {
            state.SkipWithError("dd");
            break;
        }
    }
}

// One program from the page cache.
void PlayWarm(benchmark::State& state)
{
    const int pg = int(state.range(0));
    for (auto _ : state)
        if (play_program(pg, nullptr) != program_bytes(pg)) {
            state.SkipWithError("delivery");
            break;
        }
}

// The even lookups' frame: the first frame of VOBU `vobu` (frames count
// from 1).
int frame_of(int vobu) { return (vobu - 1) * kVobuFrames + 1; }
int sector_of(int vobu) { return int(kFirstBlock) + (vobu - 1); }

// The two lookups at VOBU range(0) of the even VOB; with range(1) set, under
// the model's lock held by the caller, as the navigator and the edits call
// them.
void ModelLookups(benchmark::State& state)
{
    const int at = int(state.range(0));
    const int frame = frame_of(at), want = sector_of(at);
    if (state.range(1) != 0)
        g_lookup->m_oLock.Lock();
    for (auto _ : state) {
        int sector = 0, vobu = 0;
        const int a = g_lookup->GetMVOBUAddr(1, at, &sector);
        const int b = g_lookup->xGetMVOBUNoByVOBFrame(1, frame, &vobu);
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(vobu);
        if (a != 1 || b != 1 || sector != want || vobu != at) {
            state.SkipWithError("lookup");
            break;
        }
    }
    if (state.range(1) != 0)
        g_lookup->m_oLock.Unlock();
}

// The two lookups at the random positions of uneven VOB `index`, the next
// position each iteration.
void ModelRandom(benchmark::State& state, size_t index)
{
    const LookupVob& v = g_vobs[index];
    const int vobi = int(index) + 1;
    size_t next = 0;
    for (auto _ : state) {
        const LookupVob::Position& p = v.positions[next];
        next = (next + 1) % v.positions.size();
        int sector = 0, vobu = 0;
        const int a = g_lookup->GetMVOBUAddr(vobi, p.vobu, &sector);
        const int b = g_lookup->xGetMVOBUNoByVOBFrame(vobi, p.frame, &vobu);
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(vobu);
        if (a != 1 || b != 1 || sector != p.sector || vobu != p.vobu) {
            state.SkipWithError("lookup");
            break;
        }
    }
}

// The model's mutex, and the plain recursive mutex of the reference.
std::recursive_mutex g_plainLock;

// Two lock and unlock pairs of the model's (recursive) mutex, which each
// lookup takes for its run.
void LockPairs(benchmark::State& state)
{
    for (auto _ : state) {
        {
            COsalMutexGuard one(&g_lookup->m_oLock);
            benchmark::ClobberMemory();
        }
        {
            COsalMutexGuard two(&g_lookup->m_oLock);
            benchmark::ClobberMemory();
        }
    }
}

// The same two pairs of the plain recursive mutex.
void PlainPairs(benchmark::State& state)
{
    for (auto _ : state) {
        {
            std::lock_guard<std::recursive_mutex> one(g_plainLock);
            benchmark::ClobberMemory();
        }
        {
            std::lock_guard<std::recursive_mutex> two(g_plainLock);
            benchmark::ClobberMemory();
        }
    }
}

// The reference's two lookups in VOB `v`: the sectors before the VOBU, and
// the first VOBU whose frames through it reach the frame, each under the
// plain recursive mutex as the model's are under its lock.
void prefix_lookups(const LookupVob& v, int at, int frame, int* sector, int* vobu)
{
    {
        std::lock_guard<std::recursive_mutex> hold(g_plainLock);
        benchmark::DoNotOptimize(v.sectors.data());
        *sector = int(v.first) + v.sectors[size_t(at) - 1];
    }
    {
        std::lock_guard<std::recursive_mutex> hold(g_plainLock);
        benchmark::DoNotOptimize(v.frames.data());
        *vobu = int(std::upper_bound(v.frames.begin() + 1, v.frames.end(), frame - 1) - v.frames.begin());
    }
}

void PrefixLookups(benchmark::State& state)
{
    const int at = int(state.range(0));
    const int frame = frame_of(at), want = sector_of(at);
    for (auto _ : state) {
        int sector = 0, vobu = 0;
        prefix_lookups(g_vobs[0], at, frame, &sector, &vobu);
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(vobu);
        if (sector != want || vobu != at) {
            state.SkipWithError("lookup");
            break;
        }
    }
}

void PrefixRandom(benchmark::State& state, size_t index)
{
    const LookupVob& v = g_vobs[index];
    size_t next = 0;
    for (auto _ : state) {
        const LookupVob::Position& p = v.positions[next];
        next = (next + 1) % v.positions.size();
        int sector = 0, vobu = 0;
        prefix_lookups(v, p.vobu, p.frame, &sector, &vobu);
        benchmark::DoNotOptimize(sector);
        benchmark::DoNotOptimize(vobu);
        if (sector != p.sector || vobu != p.vobu) {
            state.SkipWithError("lookup");
            break;
        }
    }
}

// The checks before the timings: the programs' bytes against dd's, and
// every lookup of each lookup VOB (both lookups at every VOBU, at its first
// and its last frame) against the prefix sums.
void check_outputs(BenchVerdict* verdict)
{
    BenchDigest ours;
    const int64_t bytes = play_program(1, &ours) + play_program(2, &ours);
    BenchDigest theirs;
    std::string command;
    for (const std::string& a : dd_args("/dev/stdout"))
        command += "'" + a + "' ";
    FILE* dd = popen(command.c_str(), "r");
    if (dd != nullptr) {
        std::vector<uint8_t> chunk(1 << 16);
        for (size_t n; (n = fread(chunk.data(), 1, chunk.size(), dd)) > 0;)
            theirs.Add(chunk.data(), n);
    }
    const bool ddOk = dd != nullptr && pclose(dd) == 0;
    verdict->Same("the programs' bytes handed out by GetNextBlock",
                  ddOk && bytes == int64_t(theirs.bytes) && ours.h == theirs.h,
                  std::to_string(bytes) + " bytes against dd's " + std::to_string(theirs.bytes));

    int wrong = 0;
    for (size_t i = 0; i < g_vobs.size(); ++i) {
        const LookupVob& v = g_vobs[i];
        for (int vobu = 1; vobu <= v.Count(); ++vobu) {
            for (int f : {v.frames[size_t(vobu) - 1] + 1, v.frames[size_t(vobu)]}) {
                int sector = 0, found = 0, want = 0, ref = 0;
                g_lookup->GetMVOBUAddr(int(i) + 1, vobu, &sector);
                g_lookup->xGetMVOBUNoByVOBFrame(int(i) + 1, f, &found);
                prefix_lookups(v, vobu, f, &want, &ref);
                wrong += found != ref || ref != vobu || sector != want;
            }
        }
    }
    verdict->Same("the lookups' answers", wrong == 0, std::to_string(wrong) + " differ");
}

}  // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args = bench_args(argc, argv, &smoke);
    BenchVerdict verdict("vr_nav_bench", &args, smoke);
    bench_repetitions(&args, smoke, 5);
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
    const int64_t vobus = (g.vro_bytes / VLDVD_BLOCK_SIZE - kFirstBlock) / kVobuBlocks;
    g.vobus[0] = int(vobus / 5);
    g.vobus[1] = int(vobus - vobus / 5);
    if (g.vobus[0] < 2 || g.vobus[1] > 65535) {
        fprintf(stderr, "vr_nav_bench: --vro-mib out of range\n");
        return 1;
    }
    int n = int(args.size());

    if (!bench_board_root("/tmp/vr-nav-bench-XXXXXX", "vr_nav_bench", &g.root))
        return 1;
    bool ready = false;
    make_lookup_vobs();
    if (pli_init() == 0 && put_area(kTree, play_area(), g.vro_bytes, true) &&
        put_area(kLookupTree, lookup_area(), lookup_vro_bytes(), false)) {
        Quiet quiet;  // the library's console lines stay out of the figures
        g_play = new CRTR_VMGI();
        g_lookup = new CRTR_VMGI();
        g_buffer = static_cast<uint8_t*>(
            pli_allocContinuousMemory("", VR_NAV_READ_BLOCKS * VLDVD_BLOCK_SIZE, nullptr, nullptr));
        ready = g_buffer != nullptr && g_play->Open(kTree, DVR_DISC_OTHER_TREE, nullptr, 0) == 1 &&
                g_lookup->Open(kLookupTree, DVR_DISC_OTHER_TREE, nullptr, 0) == 1;
        if (ready)
            g_play->SetReadBuffer(g_buffer);
    }
    if (!ready) {
        fprintf(stderr, "vr_nav_bench: set-up failed\n");
        return 1;
    }
    {
        Quiet quiet;
        check_outputs(&verdict);
    }
    benchmark::RegisterBenchmark("play/cold", PlayCold)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dd/cold", DdCold)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("play/warm", PlayWarm)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (int at : kLookupAt)
        benchmark::RegisterBenchmark("lookup/model", ModelLookups)->Args({at, 0})->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("lookup/model", ModelLookups)->Args({4000, 1})->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("lookup/prefix", PrefixLookups)->Arg(4000)->Unit(benchmark::kNanosecond);
    for (size_t i = 1; i < g_vobs.size(); ++i) {
        benchmark::RegisterBenchmark(("lookup/model/" + g_vobs[i].name).c_str(), ModelRandom, i)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("lookup/prefix/" + g_vobs[i].name).c_str(), PrefixRandom, i)
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::RegisterBenchmark("lookup/lock/model", LockPairs)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("lookup/lock/plain", PlainPairs)->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    {
        Quiet quiet;
        bench_run_on_stderr(&reporter);
    }

    printf("\nVRO %lld bytes, programs of %d and %d VOBUs; lookups in VOBs of %d VOBUs of 12 frames, and of %d, "
           "%d and %d VOBUs of uneven lengths at %d random positions\n",
           (long long)g.vro_bytes, g.vobus[0], g.vobus[1], kLookupVobus, kUnevenVobus[0], kUnevenVobus[1],
           kUnevenVobus[2], kPositions);
    bench_ratio(&verdict, reporter, "play/dd", "play/cold/real_time", "dd/cold/real_time", 1.5, "ms");
    // Per VOBU: the medians of each program over its VOBUs.
    const auto s = reporter.times.find("play/warm/1/real_time"), l = reporter.times.find("play/warm/2/real_time");
    const double shortPer = s != reporter.times.end() ? s->second * 1000 / g.vobus[0] : 0;
    const double longPer = l != reporter.times.end() ? l->second * 1000 / g.vobus[1] : 0;
    const std::string longSpread = reporter.Spread("play/warm/2/real_time");
    const std::string shortSpread = reporter.Spread("play/warm/1/real_time");
    verdict.Ratio("play/flat", longPer, shortPer, 1.25, "us",
                  "per VOBU of programs of " + std::to_string(g.vobus[1]) + " and " + std::to_string(g.vobus[0]) +
                      " VOBUs" +
                      (longSpread.empty() ? std::string()
                                          : "; ms per program: " + longSpread + " and " + shortSpread));
    bench_ratio(&verdict, reporter, "lookup/4000", "lookup/model/4000/0", "lookup/prefix/4000", 2.0, "ns");
    bench_ratio(&verdict, reporter, "lookup/flat", "lookup/model/16000/0", "lookup/model/255/0", 1.5, "ns");
    for (size_t i = 1; i < g_vobs.size(); ++i)
        bench_ratio(&verdict, reporter, "lookup/" + g_vobs[i].name, "lookup/model/" + g_vobs[i].name,
                    "lookup/prefix/" + g_vobs[i].name, 2.0, "ns");
    bench_ratio(&verdict, reporter, "lookup/lock", "lookup/lock/model", "lookup/lock/plain", 1.75, "ns");
    // With the lock already held (as the navigator and the edits call them)
    // each lookup takes it once more, counted.
    const auto held = reporter.times.find("lookup/model/4000/1");
    if (held != reporter.times.end())
        printf("%-24s %12.3f ns with the model's lock held by the caller (spread: %s)\n", "lookup/4000", held->second,
               reporter.Spread("lookup/model/4000/1").c_str());
    {
        Quiet quiet;
        g_play->Close();
        g_lookup->Close();
        pli_freeContinuousMemory("", g_buffer);
        delete g_play;
        delete g_lookup;
        pli_close();
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g.root, ec);
    return verdict.Status();
}
