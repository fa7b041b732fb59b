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
// dd reads the same stream from a file on /dev/shm. Each row runs 5 rounds
// of a recording and a dd copy, the order swapped every other round; its
// ratio is the median of the rounds' ratios, printed with their spread and
// the medians of the times. After every round the movie file must equal
// dd's output, byte for byte, or the program fails. The resident memory
// the recording added is printed for each size: the sample buffers and the
// working file's mapped pages, which hold the format's tables, the same at
// every length.
//
//   vr_authoring_bench [--smoke] [--bound=BOUNDS]
//
// VR_BENCH_MIB sets the sizes of the /dev/shm rows ("64 1024"; 8 with
// --smoke, which runs two rounds and applies no bound), VR_BENCH_EXT4_MIB
// the ext4 row's (1024; 8 with --smoke; 0 leaves the row out) and
// VR_BENCH_EXT4_DIR where its image is made (/tmp, a disk). --bound or
// VR_AUTHORING_BENCH_BOUND replaces the bounds.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo.h"
#include "dvdfile/dvr_ifo_open.h"
#include "dvdvr/CVRAuthoring.h"
#include "filters/CFlowManager.h"
#include "platform/pli.h"
#include "sim/board/board.h"
#include "sim/dsp/ps_source.h"
#include "tests/bench/bench_files.h"
#include "tests/bench/bench_verdict.h"

namespace {

constexpr uint32_t kVobuSectors = 224;
constexpr uint32_t kSampleSectors = 32;  // 64 KiB
constexpr uint32_t kVobuFields = 30;
constexpr int kRuns = 5;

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

// A recording of `vobus` VOBUs into the board root's hard-disk area, in
// three steps: Start sets the filter up and running (untimed), Feed hands
// it the start record, the VOBUs and the end record and waits for
// FE_RECORD_STOP (the timed part: the recording's end syncs the movie file
// and then its tables before the stop is told, the durability dd's
// conv=fsync gives dd's output), Finish closes it and keeps what the
// resident set grew.
class Recording {
public:
    Recording(const Stream& stream, uint32_t vobus) : stream_(stream), vobus_(vobus) {}
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() { Finish(); }

    bool Start()
    {
        flow_.reset(new CFlowManager(false));
        filter_ = new Filter;
        char name[] = "VR Authoring";
        flow_->AddFilter(filter_, name);
        int result = 0;
        started_ = filter_->Initialize("/hdd/dvdvr", &result) == S_OK && filter_->Pause(FILTER_FLOW_RUN) == S_OK &&
                   filter_->Run() == S_OK;
        before_ = ResidentKiB();
        return started_;
    }

    bool Feed()
    {
        bool ok = started_;
        sim::PsVobu vobu = stream_.vobu;
        std::vector<uint8_t> start = stream_.start;
        filter_->Info()->PrivateInfo(start.data(), int(start.size()));
        for (uint32_t k = 0; ok && k < vobus_; ++k) {
            for (uint32_t at = 0; ok && at < kVobuSectors; at += kSampleSectors)
                ok = Sample(at);
            std::vector<uint8_t> record = sim::PsSource::VobuRecord(vobu);
            filter_->Info()->PrivateInfo(record.data(), int(record.size()));
            const uint32_t length = vobu.endPtm - vobu.startPtm;
            vobu.startPtm = vobu.endPtm;
            vobu.endPtm += length;
        }
        std::vector<uint8_t> end = sim::PsSource::EndRecord(vobu.startPtm);
        filter_->Info()->PrivateInfo(end.data(), int(end.size()));
        return WaitStop(*flow_) && ok;
    }

    void Finish()
    {
        if (filter_ == nullptr)
            return;
        const Resident after = ResidentKiB();
        grew_ = {after.anon - before_.anon, after.file - before_.file, after.shmem - before_.shmem};
        filter_->Close();
        flow_->RemoveFilter(filter_);
        delete filter_;
        filter_ = nullptr;
        flow_.reset();
        dvrIfoClose_MMAP_File();
    }

    Resident Grew() const { return grew_; }

private:
    // One 64 KiB sample of the VOBU from sector `at`, handed to the filter.
    bool Sample(uint32_t at)
    {
        IMediaSample* s = nullptr;
        if (filter_->Allocator()->GetBuffer(&s, 1) != S_OK)
            return false;
        BYTE* begin = nullptr;
        s->GetBeginPointer(&begin);
        const size_t bytes = size_t(std::min(kSampleSectors, kVobuSectors - at)) * 2048;
        memcpy(begin, stream_.packs.data() + size_t(at) * 2048, bytes);
        s->SetActualPointer(begin, ULONG(bytes));
        filter_->Input()->Receive(s);
        s->Release();
        return true;
    }

    const Stream& stream_;
    const uint32_t vobus_;
    std::unique_ptr<CFlowManager> flow_;
    Filter* filter_ = nullptr;
    bool started_ = false;
    Resident before_, grew_;
};

// The hard-disk area emptied, as dd's output starts empty: the movie file
// and the working files.
void EmptyArea(const std::string& root, const std::string& movie)
{
    std::error_code ec;
    std::filesystem::remove(movie, ec);
    for (const char* d : {DVR_MMAP_DIR, DVR_MMAP_LIVE_PAUSE_DIR})
        for (const auto& e : std::filesystem::directory_iterator(root + d, ec))
            std::filesystem::remove(e.path(), ec);
    std::filesystem::remove(root + "/tmp/dbVR_RTR_VMGI", ec);
}

// One row: `runs` rounds of a recording and a dd copy (in turn, the order
// swapped every other round) on a board root made in `dir`; after every
// round the movie file compared with dd's output.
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
    // The set-up empties the area inside the UDF bracket of the partition.
    if (!bench_udf_board(root, "256 1\n", 1 << 20)) {
        verdict->Fail(row + ": no UDF board in " + root);
        return;
    }
    const std::string movie = root + "/hdd/dvdvr/DVD_RTAV/VR_MOVIE.VRO";
    const std::string ddOut = root + "/hdd/dvdvr/dd.out";
    Resident grew;
    bool ok = pli_init() == 0;
    // The simulated board logs every register access (the writer reads the
    // clock's registers at each write); the log is the simulator's, not the
    // recording's, and would show as memory growing with the length.
    sim::Board::get().regs().set_logging(false);
    std::unique_ptr<Recording> recording;
    BenchCase ours{row + ": the recording", [&] { return recording->Feed(); },
                   [&] {
                       recording.reset(new Recording(stream, vobus));
                       recording->Start();  // Feed fails when this did
                   },
                   [&] {
                       recording->Finish();
                       grew = recording->Grew();
                       recording.reset();
                   },
                   [&] {
                       return bench_run({"cmp", "-s", movie, ddOut}) ? std::string() : "cmp against dd's output";
                   }};
    BenchCase dd{row + ": dd", [&] {
                     return bench_run({"dd", "if=" + ddSource, "of=" + ddOut, "bs=64K", "conv=fsync", "status=none"});
                 }};
    {
        Quiet quiet;  // the filter's console lines
        for (int r = 0; ok && r < runs; ++r) {
            // Both outputs go before a round, as the last round's outputs
            // would leave the second side of it less room than the first.
            EmptyArea(root, movie);
            std::filesystem::remove(ddOut, ec);
            ok = bench_round(verdict, {&ours, &dd}, r);
            if (ok)
                bench_check_round(verdict, {&ours}, r);
        }
    }
    pli_close();
    if (ok) {
        const double bytes = double(vobus) * kVobuSectors * 2048 / 1048576;
        verdict->Pairs(row, ours.secs, dd.secs, target, "s");
        printf("%-24s   %.1f MiB/s against dd's %.1f MiB/s; resident memory +%ld KiB (anonymous %+ld, files %+ld, "
               "shared %+ld)\n",
               "", bytes / bench_median(ours.secs), bytes / bench_median(dd.secs), grew.Total(), grew.anon, grew.file,
               grew.shmem);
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
    // Room for the movie file, dd's copy, the working files and the free
    // space a recording keeps (it stops short of 70 MiB free), whichever
    // side of a round writes first; no blocks held back for root.
    const long long imageMib = 2 * mib + 512;
    if (!bench_run({"truncate", "-s", std::to_string(imageMib) + "M", image}) ||
        !bench_run({"mkfs.ext4", "-q", "-F", "-m", "0", image})) {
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
    // A smoke run makes two rounds: the order both ways, and the check
    // after a round that is not the first.
    const int runs = smoke ? 2 : kRuns;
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
