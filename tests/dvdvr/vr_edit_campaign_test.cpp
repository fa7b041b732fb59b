// Every edit of a DVD-VR area, failed at each of its storage calls in turn:
// in a folder (VR_MANGR.IFO and its backup) and on the hard disk (the
// working file), each area holding three short programs of recorded data,
// the second of two VOBs. An edit runs once to count its calls on the movie
// files, VR_MANGR.IFO, VR_MANGR.BUP and the working file (their temporary
// files included), then again for every k: the k-th call failing once with
// EIO, every call from the k-th on failing, and the process ending at the
// k-th call (a child process). After each run: the failure is reported (a
// cut leaves no result to see); the next open (a restart after a cut)
// succeeds, or refuses without changing a byte; each program the tables
// show plays its bytes (the sectors of its VOBs, judged by cmp against the
// references), the area as before or as after the edit, tables and data
// alike; no VOB lies outside the movie file. Read errors at open leave
// every byte. The table of calls and outcomes is printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_open.h"
#include "dvdvr/CVRAuthoring.h"
#include "platform/board.h"
#include "tests/common/open_descriptors.h"
#include "tests/common/store_calls.h"
#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/dvdvr/vr_synth.h"

namespace vr_edit_campaign_test {

namespace {

using sim::StoreCall;
using store_calls::Mode;

// The board's areas: folders on a UDF disc (so that the movie file is cut
// in place), the hard-disk tree and its working file.
constexpr const char* kDisc = "/mnt/udf";
constexpr const char* kFolderA = "/mnt/udf/A/DVD_RTAV";  // three programs
constexpr const char* kFolderB = "/mnt/udf/B/DVD_RTAV";  // two programs, a copy's existing destination
constexpr const char* kFolderC = "/mnt/udf/C/DVD_RTAV";  // none: a copy's empty destination
constexpr const char* kHddRoot = "/hdd";
constexpr const char* kHdd = "/hdd/dvdvr/DVD_RTAV";
const std::string kWorking = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;

// The power cut runs at every kPowerEvery-th call, the first and the last,
// and around each commit call (a sync, rename, unlink, truncation or cut).
constexpr int kPowerEvery = 4;

const std::vector<StoreCall> kCounted = {StoreCall::Open,  StoreCall::Read,      StoreCall::Write,
                                         StoreCall::Lseek, StoreCall::Fsync,     StoreCall::Ftruncate,
                                         StoreCall::Rename, StoreCall::Unlink,   StoreCall::Ioctl,
                                         StoreCall::Fstat, StoreCall::Stat,      StoreCall::Mmap,
                                         StoreCall::Msync};

// The files whose calls count: the VRO files, the management file and its
// backup (with their temporary files) and the working file.
bool Counted(const std::string& path)
{
    for (const char* name : {"VR_MOVIE.VRO", "VR_STILL.VRO", "VR_MANGR.IFO", "VR_MANGR.BUP", DVR_MMAP_FILE_NAME})
        if (path.find(name) != std::string::npos)
            return true;
    return false;
}

// ---- recorded data ----------------------------------------------------------------------------

// A recording of `vobus` VOBUs of two sectors: this recorder's program
// stream, each VOBU's video pack marked with the recording's tag and the
// VOBU's number in its padding, so that every VOBU's bytes are its own.
std::vector<std::string> Recording(int tag, int vobus, bool hdd)
{
    const std::string stream = vr_synth::stream(vobus, true, hdd);
    std::vector<std::string> out;
    for (int v = 0; v < vobus; ++v) {
        std::string vobu = stream.substr(size_t(v) * 2 * vr_synth::kPack, 2 * vr_synth::kPack);
        const std::string mark = "recording " + std::to_string(tag) + " vobu " + std::to_string(v);
        vobu.replace(vr_synth::kPack + 1200, mark.size(), mark);
        out.push_back(vobu);
    }
    return out;
}

std::string Join(const std::vector<std::string>& vobus, size_t from = 0, size_t to = SIZE_MAX)
{
    std::string out;
    for (size_t i = from; i < vobus.size() && i < to; ++i)
        out += vobus[i];
    return out;
}

// ---- what an area holds -----------------------------------------------------------------------

// The files of the board that the campaign watches, the working file as its
// pages that hold data.
struct Files {
    std::map<std::string, std::string> plain;
    store_calls::SparseFile working;
    bool operator==(const Files& o) const { return plain == o.plain && working == o.working; }
};

// What an open finds: the answer of Open, each program's bytes (its cells'
// VOBs, in order) and what the tables say beside (entry points, texts,
// playlists).
struct AreaState {
    int opened = 0;
    std::vector<std::string> programs;
    std::string tables;
    bool operator==(const AreaState& o) const
    {
        return opened == o.opened && programs == o.programs && tables == o.tables;
    }
};

// Tables an edit's list of states leaves to the run without a failure.
const char* const kCleanRun = "(as the run without a failure leaves them)";

// One area an edit involves, and what it holds before and after the edit.
struct Involved {
    const char* dir;
    uint8_t disc;
    bool programsOnly = false;  // an area made empty for a copy shows no tables to compare
};

using States = std::vector<AreaState>;

struct Edit {
    const char* what;
    std::vector<Involved> areas;
    // Before the counted calls (the area opened); the edit itself inside
    // `window`; the model closed after. The edit's result: 1 done.
    std::function<int(const std::function<int(const std::function<int()>&)>& window)> run;
    // The areas' states after the edit, from their states before.
    std::function<std::vector<AreaState>(const std::vector<AreaState>&)> after;
};

class VrEditCampaign : public VmgiAreaTest {
protected:
    void SetUp() override
    {
        VmgiAreaTest::SetUp();
        Disks();
    }

    void TearDown() override
    {
        storage().reset();
        VmgiAreaTest::TearDown();
    }

    void Disks()
    {
        make_dir(DVR_MMAP_DIR);
        make_dir(kDisc);
        make_dir(kHddRoot);
        storage().set_statfs(kDisc, sim::StatfsAnswer{sim::kFsTypeUdf});
        storage().set_statfs(kHddRoot, sim::StatfsAnswer{sim::kFsTypeUdf});
    }

    // ---- the areas, made once ---------------------------------------------------------------

    // The programs a made area holds, by directory.
    std::map<std::string, std::vector<std::string>> made_;

    // The hard-disk area of `recordings`, each recovered from its data as a
    // program, then programs `join` and `join` + 1 combined (0: none).
    void MakeHdd(const std::vector<std::vector<std::string>>& recordings, int join)
    {
        CRTR_VMGI m;
        std::string movie;
        for (const auto& r : recordings)
            movie += Join(r);
        int made = 0;
        make_dir(kHdd);
        console([&] {
            dvrIfoClose_MMAP_File();
            made = m.Create(kHdd, DVR_DISC_HDD, 0);
        });
        ASSERT_EQ(made, 1);
        make_dir(kHdd);
        if (!movie.empty())
            put_file(std::string(kHdd) + "/VR_MOVIE.VRO", movie);
        uint32_t first = 0;
        std::vector<std::string> programs;
        for (const auto& r : recordings) {
            const uint32_t end = first + uint32_t(2 * r.size());
            int recovered = 0;
            const std::string out = console([&] { recovered = m.xRecovery(first, kHdd, end); });
            ASSERT_EQ(recovered, 1) << out;
            programs.push_back(Join(r));
            first = end;
        }
        if (join > 0) {
            console([&] { ASSERT_EQ(m.CombinePG(join, 2), 1); });
            programs[size_t(join - 1)] += programs[size_t(join)];
            programs.erase(programs.begin() + join);
        }
        console([&] {
            ASSERT_EQ(m.Write(), 1);
            m.Close();
            dvrIfoClose_MMAP_File();
        });
        made_[kHdd] = programs;
    }

    // A folder area holding copies of every program of the hard-disk area,
    // with a playlist over its first program's first cell.
    void MakeFolder(const char* dir)
    {
        CRTR_VMGI hdd, m;
        int opened = 0, made = 0;
        make_dir(dir);
        console([&] {
            opened = hdd.Open(kHdd, DVR_DISC_HDD, nullptr, 0);
            made = m.Create(dir, DVR_DISC_OTHER_TREE, 0) == 1 && m.Write() == 1;
        });
        ASSERT_EQ(opened, 1);
        ASSERT_EQ(made, 1);
        for (int pg = 1; pg <= hdd.GetOrgPGNs(); ++pg)
            console([&] { ASSERT_EQ(m.CopyPG(&hdd, pg, true), 1); });
        uint8_t kind = 0;
        int32_t pg = 1, cell = 1, frame = 1, endPg = 1, endCell = 1, endFrame = 0, frames = 0;
        ASSERT_EQ(m.GetCellFrameNs(0, 1, 0, &endFrame, &frames), 1);
        console([&] {
            ASSERT_EQ(m.CreatePLScene(1, 1, &kind, &pg, &cell, &frame, &endPg, &endCell, &endFrame), 1);
            ASSERT_EQ(m.Write(), 1);
            m.Close();
            hdd.Close();
            dvrIfoClose_MMAP_File();
        });
        made_[dir] = made_[kHdd];
    }

    // ---- files ------------------------------------------------------------------------------

    Files Snapshot() const
    {
        Files f;
        for (const char* dir : {kFolderA, kFolderB, kFolderC, kHdd}) {
            if (!exists(dir))
                continue;
            for (const std::string& name : names_in(dir))
                f.plain[std::string(dir) + "/" + name] = get_file(std::string(dir) + "/" + name);
        }
        f.working = store_calls::read_sparse(host(kWorking));
        return f;
    }

    void Install(const Files& f) const
    {
        std::error_code ec;
        for (const char* d : {"/mnt", kHddRoot})
            std::filesystem::remove_all(host(d), ec);
        std::filesystem::remove(host(kWorking), ec);
        make_dir(kDisc);
        make_dir(kHddRoot);
        make_dir("/mnt/udf/C");  // an empty directory: a copy makes an area there
        for (const auto& [path, bytes] : f.plain)
            put_file(path, bytes);
        ASSERT_TRUE(store_calls::write_sparse(host(kWorking), f.working));
    }

    // The working file's state of this process forgotten without a close,
    // as a restart finds it.
    static void ForgetWorkingFile()
    {
        DVR_IFO_MMAP_STATE& s = g_dvrIfoMmapState;
        if (s.i32IfoMapData != 0)
            munmap(dvrIfoPtr<void>(s.i32IfoMapData), size_t(s.i32IfoMapSize));
        if (s.fhIfoMap > 0)
            board_close(s.fhIfoMap);
        s = {};
    }

    // What a fresh open of an area finds.
    AreaState State(const Involved& a) const
    {
        AreaState s;
        CRTR_VMGI m;
        console([&] { s.opened = m.Open(a.dir, a.disc, nullptr, 0); });
        if (s.opened != 1) {
            console([&] { m.Close(); });
            return s;
        }
        const std::string movie = exists(std::string(a.dir) + "/VR_MOVIE.VRO")
                                      ? get_file(std::string(a.dir) + "/VR_MOVIE.VRO")
                                      : std::string();
        std::string t;
        console([&] {
            s.programs = ProgramBytes(m, movie);
            const int programs = m.GetOrgPGNs();
            for (int pg = 1; pg <= programs; ++pg) {
                int first = 0, last = 0;
                m.GetOrgPGStartEndCellNo(pg, &first, &last);
                int eps = 0, h = 0, mi = 0, se = 0, fr = 0;
                m.GetOrgPGEPNs(pg, &eps);
                m.GetOrgPGLength(pg, &h, &mi, &se, &fr);
                t += "pg " + std::to_string(pg) + " cells " + std::to_string(last - first + 1) + " frames " +
                     std::to_string((h * 3600 + mi * 60 + se) * 25 + fr) + " eps";
                for (int ep = 1; ep <= eps; ++ep) {
                    int cell = 0, inCell = 0, inPg = 0;
                    char type = 0;
                    m.GetOrgPGEP(pg, ep, &cell, &type, &inCell, &inPg);
                    t += " " + std::to_string(inPg);
                }
                char text[DVR_PRM_TXT_SIZE] = {};
                m.GetOrgPGPrimaryText(pg, text);
                t += " text '" + std::string(text, strnlen(text, sizeof text)) + "'\n";
            }
            for (int pl = 1; pl <= m.GetPLNs(); ++pl) {
                int cells = 0, eps = 0;
                m.GetPLCellNs(pl, &cells);
                m.GetPLEPNs(pl, &eps);
                int h = 0, mi = 0, se = 0, fr = 0;
                m.GetPLLength(pl, &h, &mi, &se, &fr);
                t += "pl " + std::to_string(pl) + " cells " + std::to_string(cells) + " eps " + std::to_string(eps) +
                     " frames " + std::to_string((h * 3600 + mi * 60 + se) * 25 + fr) + "\n";
            }
            m.Close();
        });
        s.tables = t;
        return s;
    }

    // ---- one run ----------------------------------------------------------------------------

    struct Outcome {
        int result = -1;       // -1 after a cut
        std::string states;    // per area: B before, A after, = both, R refused unchanged, X neither
        bool ok = false;
    };

    // Runs the edit on freshly installed areas with call k failing the way
    // of `mode` (k 0: none; the calls are recorded in `order`), then judges.
    // An area as a reference shows it: its programs, and its tables unless
    // only its programs count (an area an edit may make empty), in which
    // case an area that does not open counts as one without programs.
    static bool Same(const AreaState& s, const AreaState& ref, bool programsOnly)
    {
        if (programsOnly)
            return s.programs == ref.programs;
        return s.opened == ref.opened && s.programs == ref.programs && s.tables == ref.tables;
    }

    // The next open of each area, judged: its letter per area (B before,
    // A after, = both, R refused unchanged, X neither), and whether every
    // area is whole, the programs' bytes judged by cmp against the
    // references. After a cut an area that the next open refuses is not
    // whole: nothing failed that a later open could get past.
    std::pair<std::string, bool> Judge(const Edit& e, const std::vector<AreaState>& before,
                                       const std::vector<AreaState>& after, bool cut,
                                       std::vector<AreaState>* states) const
    {
        std::string letters, found, want;
        bool whole = true;
        if (states != nullptr)
            states->clear();
        for (size_t i = 0; i < e.areas.size(); ++i) {
            const Involved& a = e.areas[i];
            const Files files = Snapshot();
            const AreaState s = State(a);
            ForgetWorkingFile();
            g_nIsIFOOpenChecked = 0;
            if (states != nullptr)
                states->push_back(s);
            const bool isBefore = Same(s, before[i], a.programsOnly);
            const bool isAfter = Same(s, after[i], a.programsOnly);
            char l = isBefore ? (isAfter ? '=' : 'B') : isAfter ? 'A' : 'X';
            if (l == 'X' && s.opened != 1 && Snapshot() == files)
                l = 'R';
            letters += l;
            whole = whole && l != 'X' && !(cut && l == 'R');
            found += Join(s.programs);
            want += Join(l == 'A' ? after[i].programs : before[i].programs);
        }
        if (whole && !found.empty()) {
            put_file("/ref/found", found);
            put_file("/ref/want", want);
            whole = store_calls::cmp_same(host("/ref/found"), host("/ref/want"));
        }
        return {letters, whole};
    }

    Outcome RunOnce(const Edit& e, const Files& start, const std::vector<AreaState>& before,
                    const std::vector<AreaState>& after, Mode mode, int k,
                    std::vector<std::pair<StoreCall, std::string>>* order = nullptr,
                    std::vector<AreaState>* states = nullptr, int cleanCalls = 0)
    {
        Install(start);
        ForgetWorkingFile();
        g_nIsIFOOpenChecked = 0;
        std::vector<std::pair<StoreCall, std::string>> calls;
        bool window = false;
        storage().set_observer([&](StoreCall c, const std::string& path) {
            if (window && std::find(kCounted.begin(), kCounted.end(), c) != kCounted.end() && Counted(path))
                calls.push_back({c, path});
        });
        // A power cut tracks the whole board: the areas, the working file
        // (whose tables reach the disk at a sync, not as the mapping takes
        // them) and the references.
        auto failing = [&](const std::function<int()>& edit) {
            if (k > 0)
                storage().set_counted_fault(store_calls::counted_rule(mode, k, kCounted, "", Counted));
            window = true;
            int r = 0;
            console([&] { r = edit(); });
            window = false;
            storage().set_counted_fault({});
            return r;
        };
        Outcome o;
        const bool cut = (mode == Mode::Cut || mode == Mode::Power) && k > 0;
        if (cut) {
            store_calls::run_in(mode, k, [&] { e.run(failing); }, e.what);
            // The restart: nothing of the child's process is left.
            ForgetWorkingFile();
        } else {
            const auto fds = open_descriptor_targets();
            o.result = e.run(failing);
            storage().set_observer(nullptr);
            storage().reset();
            Disks();
            console([] { dvrIfoClose_MMAP_File(); });
            // Every path of the edit closes what it opened, but for the
            // working file an unchecked open leaves to the process's record.
            auto now = open_descriptor_targets();
            if (g_dvrIfoMmapState.fhIfoMap > 0)
                now.erase(g_dvrIfoMmapState.fhIfoMap);
            EXPECT_EQ(left_open(fds, now), "") << e.what << " " << store_calls::mode_name(mode) << " at " << k;
        }
        storage().set_observer(nullptr);
        storage().reset();
        Disks();
        g_nIsIFOOpenChecked = 0;
        if (order != nullptr)
            *order = calls;

        auto [letters, whole] = Judge(e, before, after, cut, states);
        o.states = letters;
        // A failed open, seek or read that the edit made again at once (a
        // read's second try, an open read-only) lets the edit succeed.
        const StoreCall failed = k > 0 && size_t(k) <= calls.size() ? calls[size_t(k - 1)].first : StoreCall::Close;
        const bool retried = mode == Mode::Once && size_t(k) < calls.size() &&
                             (failed == StoreCall::Open || failed == StoreCall::Lseek || failed == StoreCall::Read) &&
                             calls[size_t(k)] == calls[size_t(k - 1)];
        const bool allAfter = o.states.find_first_not_of("A=") == std::string::npos;
        // A power cut once the edit returned (done: the clean run's result)
        // keeps what it did.
        const bool returned = mode == Mode::Power && k > cleanCalls;
        o.ok = whole && (k == 0 ? o.result == 1 && allAfter
                         : returned ? allAfter
                                    : cut || o.result != 1 || (retried && allAfter));
        return o;
    }

    // An edit of the model on `dir`: `op` and then Write, as the application's
    // Realize stores the change; 1 when both did their work.
    static std::function<int(const std::function<int(const std::function<int()>&)>&)> ModelEdit(
        const char* dir, uint8_t disc, std::function<int(CRTR_VMGI&)> op)
    {
        return [=](const std::function<int(const std::function<int()>&)>& window) {
            CRTR_VMGI m;
            console([&] { m.Open(dir, disc, nullptr, 0); });
            const int r = window([&] { return op(m) == 1 && m.Write() == 1 ? 1 : 0; });
            console([&] { m.Close(); });
            return r;
        };
    }

    // A copy of program `pg` of folder A by the VR authoring filter into the
    // area under `path`.
    static std::function<int(const std::function<int(const std::function<int()>&)>&)> CopyEdit(int pg, const char* path)
    {
        return [=](const std::function<int(const std::function<int()>&)>& window) {
            auto* source = new CRTR_VMGI;
            CVRAuthoring filter;
            console([&] {
                source->Open(kFolderA, DVR_DISC_OTHER_TREE, nullptr, 0);
                filter.SetRtrVmgi(source);
            });
            const int r = window([&] { return filter.CopyPG(pg, path) == S_OK ? 1 : 0; });
            console([&] { filter.Close(); });
            return r;
        };
    }

    // The last frame of cell `cell` of the original chain.
    static int LastFrame(CRTR_VMGI& m, int cell)
    {
        int frames = 0, first = 0;
        return m.GetCellFrameNs(0, cell, 0, &frames, &first) == 1 ? frames : 0;
    }

    // The edits both kinds of area take, on `dir`; `programs` the programs the
    // area holds. Program 2 is two VOBs (cells 2 and 3), programs 1 and 3 one
    // VOB of six VOBUs of two frames each.
    static std::vector<Edit> CommonEdits(const char* dir, uint8_t disc, const std::vector<std::string>& programs,
                                  const std::vector<std::string>& vobus1, const std::vector<std::string>& vobus3,
                                  const std::string& vob3)
    {
        const Involved area{dir, disc};
        auto with = [](std::vector<std::string> programs) {
            return [programs](const States& b) {
                States a = b;
                a[0].programs = programs;
                a[0].tables = kCleanRun;
                return a;
            };
        };
        return {
            {"DelPG", {area}, ModelEdit(dir, disc, [](CRTR_VMGI& m) { return m.DelPG(2, 0); }),
             with({programs[0], programs[2]})},
            // Frames 4 to 11 of program 3: the VOBUs after the one that holds
            // frame 4 and before the one that holds frame 11 (frames run from
            // the cell's start PTM), its third and fourth, go; the VOB in two.
            {"ABDelPG inside a VOB", {area},
             ModelEdit(dir, disc, [](CRTR_VMGI& m) { return m.ABDelPG(3, 4, 4, 4, 11, 0); }),
             with({programs[0], programs[1], Join(vobus3, 0, 2) + Join(vobus3, 4)})},
            // The whole first VOB of program 2.
            {"ABDelPG over a whole VOB", {area},
             ModelEdit(dir, disc, [](CRTR_VMGI& m) { return m.ABDelPG(2, 2, 1, 2, LastFrame(m, 2), 0); }),
             with({programs[0], vob3, programs[2]})},
            // Program 1 in two at frame 7, its fourth VOBU.
            {"DividePG", {area}, ModelEdit(dir, disc, [](CRTR_VMGI& m) { return m.DividePG(1, 1, 7); }),
             with({Join(vobus1, 0, 3), Join(vobus1, 3), programs[1], programs[2]})},
            {"entry-point edit", {area}, ModelEdit(dir, disc, [](CRTR_VMGI& m) { return m.AddOrgPGEP(1, 5); }),
             with(programs)},
            {"text edit", {area},
             ModelEdit(dir, disc,
                       [](CRTR_VMGI& m) {
                           VR_PRM_TEXT text{};
                           memcpy(text.bytes, "a name", 6);
                           return m.SetOrgPGPrimaryText(1, text);
                       }),
             with(programs)},
        };
    }

    // The whole campaign of one edit on its areas as `start` holds them.
    void Campaign(const Edit& e, const Files& start)
    {
        std::vector<AreaState> before;
        Install(start);
        for (const Involved& a : e.areas) {
            before.push_back(State(a));
            ForgetWorkingFile();
            g_nIsIFOOpenChecked = 0;
        }
        // The tables after the edit where its list leaves them open (kCleanRun)
        // are those of the run without a failure; its programs must be the
        // list's.
        std::vector<AreaState> after = e.after(before);
        std::vector<std::pair<StoreCall, std::string>> order;
        std::vector<AreaState> cleanStates;
        RunOnce(e, start, before, after, Mode::Once, 0, &order, &cleanStates);
        for (size_t i = 0; i < after.size(); ++i) {
            std::string sizes;
            for (const std::string& p : cleanStates[i].programs)
                sizes += " " + std::to_string(p.size() / VLDVD_BLOCK_SIZE);
            sizes += " sectors, not";
            for (const std::string& p : after[i].programs)
                sizes += " " + std::to_string(p.size() / VLDVD_BLOCK_SIZE);
            EXPECT_TRUE(cleanStates[i].programs == after[i].programs)
                << e.what << ": area " << i << " holds programs of" << sizes;
            if (after[i].tables == kCleanRun)
                after[i].tables = cleanStates[i].tables;
        }
        const Outcome clean = RunOnce(e, start, before, after, Mode::Once, 0);
        const int n = int(order.size());
        printf("%-26s %d calls, clean run: result %d, %s\n", e.what, n, clean.result, clean.states.c_str());
        EXPECT_TRUE(clean.ok) << e.what << ": the edit without a failure: result " << clean.result << ", states "
                              << clean.states;
        EXPECT_GT(n, 0) << e.what;
        store_calls::SweepOptions options;
        options.modes = {Mode::Once, Mode::From, Mode::Cut, Mode::Power};
        options.power_every = kPowerEvery;
        store_calls::sweep(
            e.what, 26, order,
            [&](Mode mode, int k) {
                const Outcome o = RunOnce(e, start, before, after, mode, k, nullptr, nullptr, n);
                char result[8];
                snprintf(result, sizeof result, "%2d ", o.result);
                return store_calls::Verdict{result + o.states, o.ok};
            },
            options);
    }
};

// ---- the edits ----------------------------------------------------------------------------------

TEST_F(VrEditCampaign, FolderArea)
{
    const std::vector<std::string> r1 = Recording(1, 6, true), r2 = Recording(2, 4, true),
                                   r3 = Recording(3, 4, true), r4 = Recording(4, 6, true);
    MakeHdd({Recording(5, 4, true), Recording(6, 4, true)}, 0);
    MakeFolder(kFolderB);
    MakeHdd({r1, r2, r3, r4}, 2);
    MakeFolder(kFolderA);
    std::error_code ec;
    std::filesystem::remove_all(host(kHddRoot), ec);
    std::filesystem::remove(host(kWorking), ec);
    const Files start = Snapshot();
    const std::vector<std::string> programs = made_[kFolderA], others = made_[kFolderB];
    const Involved a{kFolderA, DVR_DISC_OTHER_TREE};
    std::vector<Edit> edits = CommonEdits(kFolderA, DVR_DISC_OTHER_TREE, programs, r1, r4, Join(r3));
    auto same = [](const States& b) {
        States s = b;
        s[0].tables = kCleanRun;
        return s;
    };
    // A scene list of one scene: original cells `first` to `last` of program
    // `pg`, whole.
    struct Scene {
        uint8_t kind = 0;
        int32_t pg, cell, frame, endPg, endCell, endFrame;
    };
    auto whole = [](CRTR_VMGI& m, int32_t pg, int32_t first, int32_t last) {
        return Scene{0, pg, first, 1, pg, last, LastFrame(m, last)};
    };
    edits.push_back({"scene edit", {a},
                     ModelEdit(kFolderA, DVR_DISC_OTHER_TREE,
                               [whole](CRTR_VMGI& m) {
                                   Scene s = whole(m, 3, 4, 4);
                                   return m.AddPLScene(1, 1, &s.kind, &s.pg, &s.cell, &s.frame, &s.endPg, &s.endCell,
                                                       &s.endFrame);
                               }),
                     same});
    edits.push_back({"playlist edit", {a},
                     ModelEdit(kFolderA, DVR_DISC_OTHER_TREE,
                               [whole](CRTR_VMGI& m) {
                                   Scene s = whole(m, 2, 2, 3);
                                   return m.CreatePLScene(2, 1, &s.kind, &s.pg, &s.cell, &s.frame, &s.endPg,
                                                          &s.endCell, &s.endFrame);
                               }),
                     same});
    edits.push_back({"CopyPG into an empty area",
                     {a, {kFolderC, DVR_DISC_OTHER_TREE, true}},
                     CopyEdit(2, "/mnt/udf/C"),
                     [&](const States& b) {
                         States s = b;
                         s[1].programs = {programs[1]};
                         return s;
                     }});
    edits.push_back({"CopyPG into an existing area",
                     {a, {kFolderB, DVR_DISC_OTHER_TREE}},
                     CopyEdit(2, "/mnt/udf/B"),
                     [&](const States& b) {
                         States s = b;
                         s[1].programs = {others[0], others[1], programs[1]};
                         s[1].tables = kCleanRun;
                         return s;
                     }});
    // The set-up of the folder by the VR authoring filter: every title
    // deleted, the area made empty.
    edits.push_back({"set-up", {a},
                     [](const std::function<int(const std::function<int()>&)>& window) {
                         CVRAuthoring filter;
                         int result = 0;
                         const int r = window([&] { return filter.Initialize("/mnt/udf/A", &result) == S_OK ? 1 : 0; });
                         console([&] { filter.Close(); });
                         return r;
                     },
                     [](const States& b) {
                         States s = b;
                         s[0].programs.clear();
                         s[0].tables = kCleanRun;
                         return s;
                     }});
    for (const Edit& e : edits)
        Campaign(e, start);
}

TEST_F(VrEditCampaign, HardDiskArea)
{
    MakeHdd({Recording(1, 6, true), Recording(2, 4, true), Recording(3, 4, true), Recording(4, 6, true)}, 2);
    MakeFolder(kFolderA);  // the copies' source
    const std::vector<std::string> h1 = Recording(11, 6, true), h2 = Recording(12, 4, true),
                                   h3 = Recording(13, 4, true), h4 = Recording(14, 6, true);
    MakeHdd({h1, h2, h3, h4}, 2);
    const Files start = Snapshot();
    const std::vector<std::string> programs = made_[kHdd], source = made_[kFolderA];
    const Involved a{kFolderA, DVR_DISC_OTHER_TREE}, hdd{kHdd, DVR_DISC_HDD};
    std::vector<Edit> edits = CommonEdits(kHdd, DVR_DISC_HDD, programs, h1, h4, Join(h3));
    edits.push_back({"CopyPG into an existing area", {a, hdd}, CopyEdit(2, "/hdd/dvdvr"), [&](const States& b) {
                         States s = b;
                         s[1].programs.push_back(source[1]);
                         s[1].tables = kCleanRun;
                         return s;
                     }});
    for (const Edit& e : edits)
        Campaign(e, start);

    // Into an area without programs.
    MakeHdd({}, 0);
    Campaign({"CopyPG into an empty area", {a, hdd}, CopyEdit(2, "/hdd/dvdvr"),
              [&](const States& b) {
                  States s = b;
                  s[1].programs = {source[1]};
                  s[1].tables = kCleanRun;
                  return s;
              }},
             Snapshot());

    // Recovery after an unclean stop: the working file's load-check byte
    // left set, the movie file with sectors the tables do not show (a
    // recording cut short) or without program 3's last VOBU. The edit is
    // the open that checks and repairs; every open after it finds the
    // repaired area.
    struct Unclean {
        const char* what;
        int sectors;  // added to (or, negative, taken from) the movie file
    };
    for (const Unclean& u : {Unclean{"recovery of a longer file", 3}, Unclean{"recovery of a shorter file", -2}}) {
        Files unclean = start;
        const off_t last = unclean.working.size - 1, page = last / 4096 * 4096;
        std::string& bytes = unclean.working.pages[page];
        bytes.resize(4096, '\0');
        bytes[size_t(last - page)] = 1;
        std::string& movie = unclean.plain[std::string(kHdd) + "/VR_MOVIE.VRO"];
        if (u.sectors > 0)
            movie += std::string(size_t(u.sectors) * VLDVD_BLOCK_SIZE, 'x');
        else
            movie.resize(movie.size() - size_t(-u.sectors) * VLDVD_BLOCK_SIZE);
        std::vector<std::string> repaired = programs;
        if (u.sectors < 0)
            repaired[2] = Join(h4, 0, 5);
        Campaign({u.what, {hdd},
                  [](const auto& window) {
                      CRTR_VMGI m;
                      const int r = window([&] { return m.Open(kHdd, DVR_DISC_HDD, nullptr, 0); });
                      console([&] { m.Close(); });
                      return r;
                  },
                  [repaired](const States& b) {
                      States s = b;
                      s[0].programs = repaired;
                      return s;
                  }},
                 unclean);
    }
}

// A read error is not damage: an open whose reads of VR_MANGR.IFO, of its
// backup (the management file missing) or of the movie file (the hard disk
// after an unclean stop, its check reading the VOBs) fail, once or every
// time, or whose open of the file fails, leaves every byte as it was; a
// failure that lasts fails the open. So does a failure at every read k of
// the open in turn that outlasts the read's own second try (reads k and
// k + 1 failing) or lasts from there on; and reads that the disk answers
// short from read k on are read again to their end: the open opens as
// without them and changes nothing.
TEST_F(VrEditCampaign, ReadErrorsAtOpen)
{
    MakeHdd({Recording(1, 6, true), Recording(2, 4, true), Recording(3, 4, true), Recording(4, 6, true)}, 2);
    MakeFolder(kFolderA);
    Files start = Snapshot();
    Files withoutIfo = start;
    withoutIfo.plain.erase(std::string(kFolderA) + "/VR_MANGR.IFO");
    Files unclean = start;
    const off_t last = unclean.working.size - 1, page = last / 4096 * 4096;
    unclean.working.pages[page].resize(4096, '\0');
    unclean.working.pages[page][size_t(last - page)] = 1;
    const struct {
        const char* what;
        const Files* files;
        const char* dir;
        uint8_t disc;
        const char* name;
    } cases[] = {
        {"VR_MANGR.IFO", &start, kFolderA, DVR_DISC_OTHER_TREE, "VR_MANGR.IFO"},
        {"VR_MANGR.BUP", &withoutIfo, kFolderA, DVR_DISC_OTHER_TREE, "VR_MANGR.BUP"},
        {"VR_MOVIE.VRO", &unclean, kHdd, DVR_DISC_HDD, "VR_MOVIE.VRO"},
    };
    // One open of the area as `files` holds it, with `arrange` setting the
    // faults: its answer, whether every byte stayed, and the calls the
    // counted rule saw.
    struct Opened {
        int opened = -1;
        bool same = false;
        int counted = 0;
    };
    auto open = [&](const Files& files, const char* dir, uint8_t disc, const std::function<void()>& arrange) {
        Install(files);
        ForgetWorkingFile();
        g_nIsIFOOpenChecked = 0;
        const Files before = Snapshot();
        arrange();
        Opened o;
        console([&] {
            CRTR_VMGI m;
            o.opened = m.Open(dir, disc, nullptr, 0);
        });
        o.counted = storage().counted_calls();
        storage().reset();
        Disks();
        ForgetWorkingFile();
        o.same = Snapshot() == before;
        return o;
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        auto named = [name](const std::string& path) { return path.find(name) != std::string::npos; };
        for (const StoreCall call : {StoreCall::Open, StoreCall::Read}) {
            for (const int times : {1, -1}) {
                const Opened o = open(*c.files, c.dir, c.disc, [&] {
                    storage().set_counted_fault({{call}, "", EIO, 1, times < 0, false, named});
                });
                printf("read errors at open: %-13s %-5s %-4s -> %d (%d calls)\n", c.what, store_calls::name(call),
                       times == 1 ? "once" : "all", o.opened, o.counted);
                EXPECT_GE(o.counted, 1) << c.what;
                EXPECT_TRUE(o.same) << c.what << " " << store_calls::name(call) << " " << times;
                if (times < 0) {
                    EXPECT_NE(o.opened, 1) << c.what << " " << store_calls::name(call);
                }
            }
        }
        // The reads of a clean open, by their path.
        std::vector<std::string> reads;
        const Opened clean = open(*c.files, c.dir, c.disc, [&] {
            storage().set_observer([&](StoreCall call, const std::string& path) {
                if (call == StoreCall::Read && named(path))
                    reads.push_back(path);
            });
        });
        ASSERT_EQ(clean.opened, 1) << c.what;
        ASSERT_FALSE(reads.empty()) << c.what;
        // Read k as the fault on its path counts it.
        auto nth = [&](size_t k) { return int(std::count(reads.begin(), reads.begin() + long(k), reads[k - 1])); };
        const struct {
            const char* how;
            int error;     // 0: short transfers of 16 bytes
            int times;     // reads failing from read k on, -1 all
        } ways[] = {{"and its retry", EIO, 2}, {"on", EIO, -1}, {"on short", 0, -1}};
        std::map<std::string, int> tally;
        for (size_t k = 1; k <= reads.size(); ++k) {
            for (const auto& w : ways) {
                const Opened o = open(*c.files, c.dir, c.disc, [&] {
                    storage().add_fault({StoreCall::Read, reads[k - 1], w.error, 16, nth(k), w.times});
                });
                const bool whole = o.same && (w.error != 0 ? o.opened != 1 : o.opened == 1);
                tally[std::string(w.how) + (whole ? " whole" : " NOT WHOLE")]++;
                EXPECT_TRUE(o.same) << c.what << " read " << k << " " << w.how;
                if (w.error != 0) {
                    EXPECT_NE(o.opened, 1) << c.what << " read " << k << " " << w.how;
                } else {
                    EXPECT_EQ(o.opened, 1) << c.what << " read " << k << " " << w.how;
                }
            }
        }
        std::string summary;
        for (const auto& [outcome, count] : tally)
            summary += "  " + outcome + " x" + std::to_string(count);
        printf("read errors at open: %-13s from each of %zu reads:%s\n", c.what, reads.size(), summary.c_str());
    }
}

}  // namespace

}  // namespace vr_edit_campaign_test
