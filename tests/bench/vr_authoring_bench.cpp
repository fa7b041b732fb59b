// A recording through the DVD-VR authoring filter into a hard-disk area
// beside dd of the same size, in the same run and on the same file system:
// the muxer's stand-in hands the filter 64 KiB samples of one VOBU each with
// their records; the filter's VR_Write thread writes VR_MOVIE.VRO while its
// info thread grows the model (a working-file sync at each time-map entry).
// dd writes the same bytes with bs=64K conv=fsync. Prints both rates and
// the ratio of the times.
//
//   vr_authoring_bench [--smoke]
//
// VR_BENCH_MIB sets the size (1024 MiB by default, 8 with --smoke); the
// board root is a scratch folder under VR_BENCH_DIR (/dev/shm by default).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

namespace {

constexpr uint32_t kVobuSectors = 32;  // one 64 KiB sample
constexpr uint32_t kVobuFields = 30;

std::string g_root;

std::string host(const std::string& board_path) { return g_root + board_path; }

class Filter : public CVRAuthoring {
public:
    CVRAuthoringInputPin* Input() { return m_pInputPin; }
    CVRAuthoringInfoPin* Info() { return m_pInfoPin; }
    CMemListAllocator* Allocator() { return m_pAllocator; }
};

bool WaitStop(CFlowManager& flow)
{
    for (;;) {
        EVId id = 0;
        long code = 0, size = 0, *params = nullptr;
        if (flow.GetEvent(&id, &code, &size, &params, 1000) != S_OK)
            continue;
        flow.FreeEventParams(id);
        if (code == FE_RECORD_STOP)
            return true;
        if (code == FE_RECORD_DISC_ERROR || code == FE_RECORD_FULL)
            return false;
    }
}

// Records `vobus` VOBUs; the seconds from the first sample to FE_RECORD_STOP.
double Record(uint32_t vobus, bool* ok)
{
    CFlowManager flow(false);
    Filter* f = new Filter;
    char name[] = "VR Authoring";
    flow.AddFilter(f, name);
    int result = 0;
    *ok = f->Initialize("/hdd/dvdvr", &result) == S_OK && f->Pause(FILTER_FLOW_RUN) == S_OK && f->Run() == S_OK;
    sim::PsSource source;
    source.AddSyntheticVobu(kVobuSectors, kVobuFields);
    const std::vector<uint8_t> packs = source.stream();
    sim::PsVobu vobu = source.vobus().front();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> start = source.StartRecord();
    f->Info()->PrivateInfo(start.data(), int(start.size()));
    for (uint32_t k = 0; *ok && k < vobus; ++k) {
        IMediaSample* s = nullptr;
        if (f->Allocator()->GetBuffer(&s, 1) != S_OK) {
            *ok = false;
            break;
        }
        BYTE* begin = nullptr;
        s->GetBeginPointer(&begin);
        memcpy(begin, packs.data(), packs.size());
        s->SetActualPointer(begin, ULONG(packs.size()));
        f->Input()->Receive(s);
        s->Release();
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
    f->Close();
    flow.RemoveFilter(f);
    delete f;
    dvrIfoClose_MMAP_File();
    return secs;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && strcmp(argv[1], "--smoke") == 0;
    const char* env = getenv("VR_BENCH_MIB");
    const long long mib = env != nullptr && atoll(env) > 0 ? atoll(env) : smoke ? 8 : 1024;
    const uint32_t vobus = uint32_t(mib * 1024 * 1024 / (kVobuSectors * 2048));
    const char* dirEnv = getenv("VR_BENCH_DIR");
    const std::string tmpl = std::string(dirEnv != nullptr ? dirEnv : "/dev/shm") + "/vr-bench-XXXXXX";
    if (!bench_board_root(tmpl, "vr_authoring_bench", &g_root))
        return 1;
    std::error_code ec;
    for (const char* d : {"/hdd/dvdvr/DVD_RTAV", DVR_MMAP_DIR, DVR_MMAP_LIVE_PAUSE_DIR, "/tmp"})
        std::filesystem::create_directories(host(d), ec);
    if (pli_init() != 0) {
        fprintf(stderr, "vr_authoring_bench: set-up failed\n");
        return 1;
    }
    // The library's console lines stay out of the figures.
    fflush(stdout);
    const int console = dup(1);
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    bool ok = true;
    const double vr = Record(vobus, &ok);
    const std::string ddOut = host("/hdd/dvdvr/dd.out");
    const auto t0 = std::chrono::steady_clock::now();
    const bool ddOk = bench_run({"dd", "if=/dev/zero", "of=" + ddOut, "bs=64K", "count=" + std::to_string(vobus),
                                "conv=fsync", "status=none"});
    const double dd = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fflush(stdout);
    dup2(console, 1);
    std::filesystem::remove_all(g_root, ec);
    const double bytes = double(vobus) * kVobuSectors * 2048;
    printf("%-34s %10.1f MiB/s %8.3f s\n", "VR_Write (authoring filter)", bytes / vr / 1048576, vr);
    printf("%-34s %10.1f MiB/s %8.3f s\n", "dd bs=64K conv=fsync", bytes / dd / 1048576, dd);
    printf("ratio VR_Write / dd (time): %.2f  (%lld MiB)\n", vr / dd, mib);
    if (!ok || !ddOk) {
        fprintf(stderr, "vr_authoring_bench: a run failed (filter %d, dd %d)\n", int(ok), int(ddOk));
        return 1;
    }
    return 0;
}
