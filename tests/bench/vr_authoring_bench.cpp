// A recording through the DVD-VR authoring filter into a hard-disk area
// beside dd bs=64K conv=fsync of the same bytes to the same file system,
// each row a ratio of the times with its bound (bench_verdict.h):
//   vr/shm/64, vr/shm/1024   on /dev/shm (VR_BENCH_DIR), bound 1.3;
//   vr/ext4/1024             on an ext4 image mounted on a loop device in
//                            this process's own mount namespace, bound 2.0
//                            (the row is skipped, with a line saying why,
//                            where a loop device or mount is not to be had).
// The muxer's stand-in hands the filter VOBUs of 224 sectors and 30 fields
// (the start record's 6 Mbit/s at 625/50) in 64 KiB samples, each VOBU
// followed by its closed-VOBU record; the filter's VR_Write thread writes
// VR_MOVIE.VRO while its info thread grows the model and syncs the working
// file at each time-map entry (every 500 fields, 10 s of video), as the
// recording does; the time runs from the start record to FE_RECORD_STOP,
// which the end record tells once it has synced the movie file and then
// the tables (as dd's conv=fsync syncs its output before dd ends).
// dd reads the same stream from a file on /dev/shm. Each row runs 3 times,
// interleaved, and prints the medians and spreads; the first run's movie
// file must equal dd's output, byte for byte, or the program fails. The
// resident memory the recording added is printed for each size: the
// sample buffers and the working file's mapped pages, which hold the
// format's tables, the same at every length.
//
//   vr_authoring_bench [--smoke] [--bound=BOUNDS]
//
// VR_BENCH_MIB sets the sizes of the /dev/shm rows ("64 1024"; 8 with
// --smoke, which applies no bound), VR_BENCH_EXT4_MIB the ext4 row's (1024;
// 8 with --smoke; 0 leaves the row out) and VR_BENCH_EXT4_DIR where its
// image is made (/tmp, a disk). --bound or VR_AUTHORING_BENCH_BOUND
// replaces the bounds.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo.h"
#include "dvdfile/dvr_ifo_open.h"
#include "dvdvr/CVRAuthoring.h"
#include "filters/CFlowManager.h"
#include "platform/pli.h"
#include "sim/board.h"
#include "sim/ps_source.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_verdict.h"

namespace {

constexpr uint32_t kVobuSectors = 224;
constexpr uint32_t kSampleSectors = 32;  // 64 KiB
constexpr uint32_t kVobuFields = 30;
constexpr int kRuns = 3;

class Filter : public CVRAuthoring {
public:
    CVRAuthoringInputPin* Input() { return m_pInputPin; }
    CVRAuthoringInfoPin* Info() { return m_pInfoPin; }
    CMemListAllocator* Allocator() { return m_pAllocator; }
};

// Waits for FE_RECORD_STOP (the filter is done with its files only then):
// false when a full disc or a disc error came before it, or when it did
// not come within a minute.
bool WaitStop(CFlowManager& flow)
{
    bool clean = true;
    for (int idle = 0; idle < 60;) {
        EVId id = 0;
        long code = 0, size = 0, *params = nullptr;
        if (flow.GetEvent(&id, &code, &size, &params, 1000) != S_OK) {
            ++idle;
            continue;
        }
        flow.FreeEventParams(id);
        if (code == FE_RECORD_STOP)
            return clean;
        if (code == FE_RECORD_DISC_ERROR || code == FE_RECORD_FULL)
            clean = false;
    }
    return false;
}

// The resident set of this process in KiB: anonymous memory, mapped files
// (the working file's pages) and shared memory.
struct Resident {
    long anon = 0, file = 0, shmem = 0;
    long Total() const { return anon + file + shmem; }
};

Resident ResidentKiB()
{
    Resident r;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0)
            r.anon = atol(line.c_str() + 8);
        else if (line.rfind("RssFile:", 0) == 0)
            r.file = atol(line.c_str() + 8);
        else if (line.rfind("RssShmem:", 0) == 0)
            r.shmem = atol(line.c_str() + 9);
    }
    return r;
}

// One VOBU's packs, the stream they repeat into.
struct Stream {
    std::vector<uint8_t> packs;
    sim::PsVobu vobu;
    std::vector<uint8_t> start;
};

Stream MakeStream()
{
    sim::PsSource source;
    source.AddSyntheticVobu(kVobuSectors, kVobuFields);
    return {source.stream(), source.vobus().front(), source.StartRecord()};
}

// The bytes dd copies: `vobus` VOBUs of the stream, in a file.
bool PutStream(const Stream& s, uint32_t vobus, const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr;
    for (uint32_t k = 0; ok && k < vobus; ++k)
        ok = fwrite(s.packs.data(), 1, s.packs.size(), f) == s.packs.size();
    return f != nullptr && fclose(f) == 0 && ok;
}

// Records `vobus` VOBUs into the board root's hard-disk area: the seconds
// from the start record to FE_RECORD_STOP, and what the resident set grew.
// The recording's end syncs the movie file and then its tables before the
// stop is told, so the time has the durability dd's conv=fsync gives dd's.
double Record(const Stream& stream, uint32_t vobus, bool* ok, Resident* grewKiB)
{
    CFlowManager flow(false);
    Filter* f = new Filter;
    char name[] = "VR Authoring";
    flow.AddFilter(f, name);
    int result = 0;
    *ok = f->Initialize("/hdd/dvdvr", &result) == S_OK && f->Pause(FILTER_FLOW_RUN) == S_OK && f->Run() == S_OK;
    sim::PsVobu vobu = stream.vobu;
    std::vector<uint8_t> start = stream.start;
    const Resident before = ResidentKiB();
    const auto t0 = std::chrono::steady_clock::now();
    f->Info()->PrivateInfo(start.data(), int(start.size()));
    for (uint32_t k = 0; *ok && k < vobus; ++k) {
        for (uint32_t at = 0; *ok && at < kVobuSectors; at += kSampleSectors) {
            IMediaSample* s = nullptr;
            if (f->Allocator()->GetBuffer(&s, 1) != S_OK) {
                *ok = false;
                break;
            }
            BYTE* begin = nullptr;
            s->GetBeginPointer(&begin);
            const size_t bytes = size_t(std::min(kSampleSectors, kVobuSectors - at)) * 2048;
            memcpy(begin, stream.packs.data() + size_t(at) * 2048, bytes);
            s->SetActualPointer(begin, ULONG(bytes));
            f->Input()->Receive(s);
            s->Release();
        }
        std::vector<uint8_t> record = sim::PsSource::VobuRecord(vobu);
        f->Info()->PrivateInfo(record.data(), int(record.size()));
        const uint32_t length = vobu.endPtm - vobu.startPtm;
        vobu.startPtm = vobu.endPtm;
        vobu.endPtm += length;
    }
    std::vector<uint8_t> end = sim::PsSource::EndRecord(vobu.startPtm);
    f->Info()->PrivateInfo(end.data(), int(end.size()));
    *ok = *ok && WaitStop(flow);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Resident after = ResidentKiB();
    *grewKiB = {after.anon - before.anon, after.file - before.file, after.shmem - before.shmem};
    f->Close();
    flow.RemoveFilter(f);
    delete f;
    dvrIfoClose_MMAP_File();
    return secs;
}

// One row: `runs` recordings and dd copies in turn on a board root made in
// `dir`; the first recording's movie file compared with dd's output.
void Row(BenchVerdict* verdict, const std::string& row, const std::string& dir, const Stream& stream, long long mib,
         const std::string& ddSource, int runs, double target)
{
    const uint32_t vobus = uint32_t(mib * 1024 * 1024 / (kVobuSectors * 2048));
    std::string root;
    if (!bench_board_root(dir + "/vr-bench-XXXXXX", "vr_authoring_bench", &root)) {
        verdict->Fail(row + ": no board root in " + dir);
        return;
    }
    std::error_code ec;
    for (const char* d : {"/hdd/dvdvr/DVD_RTAV", DVR_MMAP_DIR, DVR_MMAP_LIVE_PAUSE_DIR, "/tmp"})
        std::filesystem::create_directories(root + d, ec);
    const std::string movie = root + "/hdd/dvdvr/DVD_RTAV/VR_MOVIE.VRO";
    const std::string ddOut = root + "/hdd/dvdvr/dd.out";
    std::vector<double> ours, theirs;
    Resident grew;
    bool ok = pli_init() == 0;
    // The simulated board logs every register access (the writer reads the
    // clock's registers at each write); the log is the simulator's, not the
    // recording's, and would show as memory growing with the length.
    sim::Board::get().regs().set_logging(false);
    for (int r = 0; ok && r < runs; ++r) {
        // The area starts empty each time, as dd's output does.
        std::filesystem::remove(movie, ec);
        std::filesystem::remove(ddOut, ec);
        for (const char* d : {DVR_MMAP_DIR, DVR_MMAP_LIVE_PAUSE_DIR})
            for (const auto& e : std::filesystem::directory_iterator(root + d, ec))
                std::filesystem::remove(e.path(), ec);
        std::filesystem::remove(root + "/tmp/dbVR_RTR_VMGI", ec);
        bool one = true;
        {
            fflush(stdout);
            const int console = dup(1);
            if (freopen("/dev/null", "w", stdout) != nullptr) {
                ours.push_back(Record(stream, vobus, &one, &grew));
                fflush(stdout);
            }
            dup2(console, 1);
            close(console);
        }
        std::filesystem::remove(ddOut, ec);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ddOk =
            bench_run({"dd", "if=" + ddSource, "of=" + ddOut, "bs=64K", "conv=fsync", "status=none"});
        theirs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!one || !ddOk) {
            verdict->Fail(row + ": a run failed (filter " + std::to_string(one) + ", dd " + std::to_string(ddOk) + ")");
            ok = false;
        }
        if (ok && r == 0)
            verdict->Same(row + ": VR_MOVIE.VRO", bench_run({"cmp", "-s", movie, ddOut}), "cmp against dd's output");
    }
    pli_close();
    if (ok) {
        const double bytes = double(vobus) * kVobuSectors * 2048 / 1048576;
        const double mine = bench_median(ours), dd = bench_median(theirs);
        verdict->Ratio(row, mine, dd, target, "s",
                       runs > 1 ? "ours " + bench_spread(ours, 1, 3) + ", dd " + bench_spread(theirs, 1, 3)
                                : std::string());
        printf("%-24s   %.1f MiB/s against dd's %.1f MiB/s; resident memory +%ld KiB (anonymous %+ld, files %+ld, "
               "shared %+ld)\n",
               "", bytes / mine, bytes / dd, grew.Total(), grew.anon, grew.file, grew.shmem);
    }
    std::filesystem::remove_all(root, ec);
}

// An ext4 image of `mib` MiB in `dir`, mounted on a loop device at a
// folder beside it in a mount namespace of this process's own (so that
// nothing stays mounted when the program ends); the mount point, or empty
// with the reason in *why.
std::string MountExt4(const std::string& dir, long long mib, std::string* why)
{
    if (geteuid() != 0) {
        *why = "not root: no loop device can be mounted";
        return std::string();
    }
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = std::string("no mount namespace of its own: ") + strerror(errno);
        return std::string();
    }
    std::string base = dir + "/vr-bench-ext4-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        *why = "no folder in " + dir;
        return std::string();
    }
    base = name.data();
    const std::string image = base + "/fs.img", point = base + "/mnt";
    std::error_code ec;
    std::filesystem::create_directories(point, ec);
    // Room for the movie file, dd's copy and the working files.
    const long long imageMib = 2 * mib + 256;
    if (!bench_run({"truncate", "-s", std::to_string(imageMib) + "M", image}) ||
        !bench_run({"mkfs.ext4", "-q", "-F", image})) {
        *why = "mkfs.ext4 failed or is missing";
        std::filesystem::remove_all(base, ec);
        return std::string();
    }
    // The loop device reads and writes its image with direct I/O, so that
    // what reaches the file system reaches the disk under it, not the page
    // cache of the image; it is detached when the file system is unmounted.
    std::string device;
    if (FILE* p = popen(("losetup -f --show --direct-io=on '" + image + "' 2>/dev/null").c_str(), "r")) {
        char line[256] = {};
        if (fgets(line, sizeof line, p) != nullptr)
            device = std::string(line, strcspn(line, "\n"));
        pclose(p);
    }
    if (device.empty() || !bench_run({"mount", device, point})) {
        if (!device.empty())
            bench_run({"losetup", "-d", device});
        *why = "no loop device could be attached and mounted here";
        std::filesystem::remove_all(base, ec);
        return std::string();
    }
    bench_run({"losetup", "-d", device});  // detached once unmounted
    return point;
}

void UnmountExt4(const std::string& point)
{
    bench_run({"umount", point});
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(point).parent_path(), ec);
}

std::vector<long long> Sizes(const char* text, std::vector<long long> fallback)
{
    if (text == nullptr)
        return fallback;
    std::vector<long long> out;
    std::istringstream in(text);
    for (long long v; in >> v;)
        if (v > 0)
            out.push_back(v);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    const bool smoke = bench_take_smoke(&args);
    BenchVerdict verdict("vr_authoring_bench", &args, smoke);
    const std::vector<long long> sizes = Sizes(getenv("VR_BENCH_MIB"), smoke ? std::vector<long long>{8}
                                                                            : std::vector<long long>{64, 1024});
    const char* ext4Env = getenv("VR_BENCH_EXT4_MIB");
    const long long ext4Mib = ext4Env != nullptr ? atoll(ext4Env) : smoke ? 8 : 1024;
    const char* dirEnv = getenv("VR_BENCH_DIR");
    const std::string shm = dirEnv != nullptr ? dirEnv : "/dev/shm";
    const char* ext4DirEnv = getenv("VR_BENCH_EXT4_DIR");
    const std::string ext4Dir = ext4DirEnv != nullptr ? ext4DirEnv : "/tmp";
    const int runs = smoke ? 1 : kRuns;
    sim::Board::get().uart().set_echo(false);

    const Stream stream = MakeStream();
    char sourceDir[] = "/dev/shm/vr-bench-source-XXXXXX";
    if (mkdtemp(sourceDir) == nullptr) {
        fprintf(stderr, "vr_authoring_bench: no scratch folder\n");
        return 1;
    }
    auto source = [&](long long mib) {
        const std::string path = std::string(sourceDir) + "/stream-" + std::to_string(mib);
        if (!std::filesystem::exists(path) &&
            !PutStream(stream, uint32_t(mib * 1024 * 1024 / (kVobuSectors * 2048)), path))
            verdict.Fail("the stream for dd could not be made");
        return path;
    };
    // The mount namespace is made while this process has one thread.
    std::string why, point;
    if (ext4Mib > 0)
        point = MountExt4(ext4Dir, ext4Mib, &why);
    for (long long mib : sizes)
        Row(&verdict, "vr/shm/" + std::to_string(mib), shm, stream, mib, source(mib), runs, 1.3);
    if (ext4Mib > 0 && point.empty())
        printf("vr/ext4/%lld: skipped: %s\n", ext4Mib, why.c_str());
    if (!point.empty()) {
        Row(&verdict, "vr/ext4/" + std::to_string(ext4Mib), point, stream, ext4Mib, source(ext4Mib), runs, 2.0);
        UnmountExt4(point);
    }
    std::error_code ec;
    std::filesystem::remove_all(sourceDir, ec);
    return verdict.Status();
}
