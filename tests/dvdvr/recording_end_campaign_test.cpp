// The end of a recording, failed at each of its storage calls in turn. The
// file authoring filter's WAV and MP3 files and program streams (an array
// recording, a list recording, a recording that replaces an older one),
// from the last sample's writes through the writer's sync, the completion
// of the WAV header or the ID3v1 tag and the close; the DVD-VR authoring
// filter's recording into a folder and into the hard disk that hold an
// earlier recording, from the last sample's writes through the end record's
// repair, syncs and store. Each end runs once to count its calls, then for
// every k with the k-th failing once (EIO), every call from the k-th on
// failing, the process ending at the k-th call (a child process), and a
// power cut there and once the end returned (every point, every variant of
// what the cut loses; tracked from the recording's start, so that all it
// wrote and did not sync is at risk). A power cut before the file
// authoring's writer synced the recording (its data, listing and names)
// may lose the whole recording; after it the recording is there, and once
// the close returned it is the clean run's. After
// each run the next open reads the recording: a file through the store
// holds what was recorded, its last sample whole or lost, its header or tag
// as the recorder left it or completed for the bytes the file holds
// (ffprobe agrees), or, for a close that could not replace it, the older
// recording; an area's earlier program plays as before and the recording's,
// if any, whole VOBUs of the recording from its first (cmp), every VOB
// inside the movie file; a power cut once the stop was reported finds
// the recording whole. A run whose outcome differs from the clean run's
// reported its failure (FE_RECORD_DISC_ERROR, or the filter's answer). The
// table of calls and outcomes is printed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dvdfile/dvr_ifo_open.h"
#include "tests/common/eventually.h"
#include "tests/common/open_descriptors.h"
#include "tests/common/store_calls.h"
#include "tests/dvdvr/vr_authoring_fixture.h"
#include "tests/dvdvr/vr_synth.h"

namespace recording_end_campaign_test {

namespace {

using sim::StoreCall;
using store_calls::Mode;

constexpr const char* kDisk = "/hdd";

const std::vector<StoreCall> kCounted = {StoreCall::Open,  StoreCall::Read,   StoreCall::Write,
                                         StoreCall::Lseek, StoreCall::Fsync,  StoreCall::Ftruncate,
                                         StoreCall::Rename, StoreCall::Unlink, StoreCall::Link,
                                         StoreCall::Mkdir, StoreCall::Rmdir,  StoreCall::Fstat,
                                         StoreCall::Stat,  StoreCall::Msync};

bool Counted(StoreCall c) { return std::find(kCounted.begin(), kCounted.end(), c) != kCounted.end(); }

// Every way at every call, the power cut at every point with each of its
// variants (the ends make few calls).
store_calls::SweepOptions PowerSweep()
{
    store_calls::SweepOptions options;
    options.modes = {Mode::Once, Mode::From, Mode::Cut, Mode::Power};
    return options;
}

// `record`, checked to leave no descriptor open on any of its paths but the
// working file an unchecked open leaves to the process's record.
std::function<void()> closing_all(const std::function<void()>& record, const std::string& what, Mode mode, int k)
{
    return [=] {
        const auto fds = open_descriptor_targets();
        record();
        auto now = open_descriptor_targets();
        if (g_dvrIfoMmapState.fhIfoMap > 0)
            now.erase(g_dvrIfoMmapState.fhIfoMap);
        EXPECT_EQ(left_open(fds, now), "") << what << " " << store_calls::mode_name(mode) << " at " << k;
    };
}

// ---- the file authoring filter ------------------------------------------------------------------

class ProbeAuthoring : public CFileAuthoring {
public:
    CFileAuthoringDataInputPin* DataPin() { return m_pDataInputPin; }
    CFileAuthoringInfoInputPin* InfoPin() { return m_pInfoInputPin; }
    GFile* Target() { return m_hOutput; }
};

enum class Completion { None, Wav, Mp3 };

// One recording: its target, the bytes the muxer hands over in samples of
// `chunk`, how the application completes it, and an older recording the
// target's name holds before (empty: none).
struct Recording {
    const char* what;
    const char* path;
    GFILE_TYPE type;
    std::string data;
    size_t chunk;
    Completion completion;
    std::string older;
};

// What a run left: the answers the application saw (none after a cut) and
// what the next open reads.
struct Outcome {
    bool cut = false;
    bool discError = false;
    HRESULT completed = S_OK;
    HRESULT closed = S_OK;
    std::optional<std::string> content;  // none: the recording does not open or read whole
    bool operator==(const Outcome& o) const
    {
        return discError == o.discError && completed == o.completed && closed == o.closed && content == o.content;
    }
};

void PutLE32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

class RecordingEndCampaign : public AuthoringTest {
protected:
    void SetUp() override
    {
        AuthoringTest::SetUp();
        Disk();
    }

    void TearDown() override
    {
        storage().reset();
        AuthoringTest::TearDown();
    }

    static void Disk()
    {
        sim::StatfsAnswer a;
        a.free_blocks = 1 << 20;
        a.block_size = 2048;
        storage().set_statfs(kDisk, a);
    }

    // The recording's name holds nothing but the older recording, if any.
    void Fresh(const Recording& r) const
    {
        std::error_code ec;
        std::filesystem::remove_all(host(kDisk), ec);
        make_dir(kDisk);
        if (!r.older.empty())
            put_file(r.path, r.older);
    }

    // The recording as the next open reads it through the store.
    static std::optional<std::string> ReadBack(const Recording& r)
    {
        std::optional<std::string> out;
        console([&] {
            GFile* f = GFileOpen(r.path, O_RDONLY, r.type);
            if (f == nullptr)
                return;
            const int64_t size = GFileGetSize(f);
            std::string bytes(size > 0 ? size_t(size) : 0, '\0');
            size_t done = 0;
            while (size > 0 && done < bytes.size()) {
                const int n = GFileRead(f, &bytes[done], uint32_t(std::min<size_t>(bytes.size() - done, 65536)));
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            GFileClose(f);
            if (size >= 0 && done == bytes.size())
                out = bytes;
        });
        return out;
    }

    // Records `r` with call k of its end failing as `mode` says (k 0: none;
    // the calls of the end recorded in `order`).
    Outcome RunOnce(const Recording& r, Mode mode, int k, store_calls::Calls* order)
    {
        Fresh(r);
        store_calls::Calls calls;
        bool window = false;
        storage().set_observer([&](StoreCall c, const std::string& path) {
            if (window && Counted(c))
                calls.push_back({c, path});
        });
        Outcome o;
        auto record = [&] {
            // A power cut may lose all the recording wrote and did not sync,
            // from its first byte on.
            if (mode == Mode::Power && k > 0)
                storage().track_power(kDisk);
            AuthoringFlow flow;
            ProbeAuthoring filter;
            char name[] = "FileAuthoring";
            flow.AddFilter(&filter, name);
            bool can = false;
            console([&] {
                filter.Open(r.path, r.type == GFILE_TYPE_LIST, false, 0);
                filter.CanRecord(&can);
                filter.Pause(FILTER_FLOW_RUN);
                filter.Run();
                MUX_PRIVATEINFO_START start{};
                start.type = MUX_INFO_START;
                start.tvSystem = 129;
                filter.InfoPin()->PrivateInfo(reinterpret_cast<BYTE*>(&start), int(sizeof start));
            });
            IMemAllocator* a = nullptr;
            filter.DataPin()->GetAllocator(&a);
            auto receive = [&](const std::string& bytes) {
                IMediaSample* s = SampleOf(dynamic_cast<IMemListAllocator*>(a), bytes);
                filter.DataPin()->Receive(s);
                s->Release();
            };
            // Every sample but the last written: the end begins.
            const size_t last = (r.data.size() - 1) / r.chunk * r.chunk;
            for (size_t at = 0; at < last; at += r.chunk)
                receive(r.data.substr(at, r.chunk));
            Eventually([&] { return GFileGetSize(filter.Target()) >= int64_t(last); });
            if (k > 0)
                storage().set_counted_fault(store_calls::counted_rule(mode, k, kCounted, kDisk));
            window = true;
            console([&] {
                receive(r.data.substr(last));
                filter.DataPin()->EndOfStream(0);
                const std::vector<long> events = EventsToStop(flow);
                o.discError = std::find(events.begin(), events.end(), FE_RECORD_DISC_ERROR) != events.end();
                char title[] = "a title";
                if (r.completion == Completion::Wav)
                    o.completed = filter.Finalize();
                else if (r.completion == Completion::Mp3)
                    o.completed = filter.EditMP3ID3Tag(title, nullptr, nullptr, nullptr, nullptr, nullptr);
                o.closed = filter.Close();
            });
            window = false;
            storage().set_counted_fault({});
            console([&] { flow.RemoveFilter(&filter); });
        };
        o.cut = store_calls::run_in(mode, k, closing_all(record, r.what, mode, k), r.what);
        storage().set_observer(nullptr);
        storage().reset();
        Disk();
        if (order != nullptr)
            *order = calls;
        o.content = ReadBack(r);
        return o;
    }

    // What the next open may find: the clean run's recording; the data as
    // recorded, its header or tag left as the recorder wrote it; the data
    // without its last sample, a WAV header completed for that length or
    // left; the older recording a close could not replace.
    static std::vector<std::string> Acceptable(const Recording& r, const std::string& clean)
    {
        const size_t last = (r.data.size() - 1) / r.chunk * r.chunk;
        std::vector<std::string> out = {clean, r.data, r.data.substr(0, last)};
        if (r.completion == Completion::Wav) {
            std::string shorter = r.data.substr(0, last);
            PutLE32(shorter, 4, uint32_t(last - 8));
            PutLE32(shorter, 40, uint32_t(last - 44));
            out.push_back(shorter);
        }
        if (!r.older.empty())
            out.push_back(r.older);
        return out;
    }

    // ffprobe's verdict on a file that holds `bytes`: a WAV file lasts the
    // samples it holds (its header completed for them, or left open), an MP3
    // file reads as one. Memoized: few files differ.
    bool ProbeAgrees(const Recording& r, const std::string& bytes)
    {
        if (r.completion == Completion::None || bytes == r.older)
            return true;
        auto it = probed_.find(bytes);
        if (it != probed_.end())
            return it->second;
        const std::string file = r.completion == Completion::Wav ? "/ref/probe.wav" : "/ref/probe.mp3";
        put_file(file, bytes);
        bool agrees = false;
        if (r.completion == Completion::Wav) {
            char want[64];
            snprintf(want, sizeof want, "duration=%.6f\n", double(bytes.size() - 44) / 16000.0);
            agrees = Run("ffprobe -v error -show_entries format=duration -of default=nw=1 " + host(file)) == want;
        } else {
            agrees = Run("ffprobe -v error -show_entries format=format_name -of default=nw=1 " + host(file)) ==
                     "format_name=mp3\n";
        }
        probed_[bytes] = agrees;
        return agrees;
    }

    // The whole campaign of one recording's end.
    void Campaign(const Recording& r)
    {
        store_calls::Calls order;
        const Outcome clean = RunOnce(r, Mode::Once, 0, &order);
        ASSERT_TRUE(clean.content.has_value()) << r.what;
        EXPECT_FALSE(clean.discError) << r.what;
        EXPECT_EQ(clean.completed, S_OK) << r.what;
        EXPECT_EQ(clean.closed, S_OK) << r.what;
        EXPECT_TRUE(ProbeAgrees(r, *clean.content)) << r.what;
        const std::vector<std::string> acceptable = Acceptable(r, *clean.content);
        printf("%-22s %d calls\n", r.what, int(order.size()));
        EXPECT_GT(order.size(), 0u) << r.what;
        // The recording lasts once the writer's sync is done: the writer
        // reports the stop after it.
        const int synced = WriterSynced(order);
        ASSERT_GT(synced, 0) << r.what;
        store_calls::sweep(r.what, 22, order, [&](Mode mode, int k) {
            const Outcome o = RunOnce(r, mode, k, nullptr);
            // Which of the acceptable recordings it is, by cmp.
            int found = -1;
            if (o.content.has_value()) {
                put_file("/ref/found", *o.content);
                for (size_t i = 0; i < acceptable.size() && found < 0; ++i) {
                    if (acceptable[i].size() != o.content->size())
                        continue;
                    put_file("/ref/want", acceptable[i]);
                    if (store_calls::cmp_same(host("/ref/found"), host("/ref/want")))
                        found = int(i);
                }
            }
            bool whole = found >= 0 && ProbeAgrees(r, *o.content);
            const bool reported = o.discError || o.completed != S_OK || o.closed != S_OK;
            const char* kinds[] = {"as clean", "uncompleted", "last lost", "last lost, completed"};
            const bool none = !o.content.has_value() || o.content->empty();
            std::string outcome = !o.content.has_value() ? "unreadable"
                                  : o.content->empty()   ? "empty"
                                  : found < 0            ? "neither"
                                  : !r.older.empty() && found == int(acceptable.size()) - 1 ? "older"
                                                                                             : kinds[found];
            if (mode == Mode::Power) {
                // Before its data lasts, a power cut may take the whole
                // recording (a name that holds no older one); once the
                // close was reported done, the next open reads what it
                // stored.
                if (k <= synced && none && r.older.empty())
                    whole = true;
                if (store_calls::at_end(k, order))
                    whole = whole && found == 0;
            }
            outcome += o.cut ? ", cut" : reported ? ", reported" : "";
            return store_calls::Verdict{outcome, whole && (o.cut || reported || o == clean)};
        }, PowerSweep());
    }

    // The last call of the writer's sync (1-based; 0 for none): its first
    // fsync and the opens and syncs of folders that follow it.
    static int WriterSynced(const store_calls::Calls& order)
    {
        size_t i = 0;
        while (i < order.size() && order[i].first != StoreCall::Fsync)
            ++i;
        if (i == order.size())
            return 0;
        while (i + 1 < order.size() && (order[i + 1].first == StoreCall::Fsync || order[i + 1].first == StoreCall::Open))
            ++i;
        return int(i) + 1;
    }

    std::map<std::string, bool> probed_;
};

TEST_F(RecordingEndCampaign, FileAuthoring)
{
    make_dir("/ref");
    // A second of 8 kHz mono samples and two seconds of MP3 frames behind
    // their empty ID3v1 tag, made by ffmpeg; the WAV header's sizes open, as
    // a live recording leaves them.
    Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -ac 1 -c:a pcm_s16le "
        "-fflags +bitexact -flags:a +bitexact -y " + host("/ref/src.wav"));
    Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -c:a libmp3lame -b:a 32k "
        "-id3v2_version 0 -map_metadata -1 -y " + host("/ref/src.mp3"));
    std::string wav = get_file("/ref/src.wav");
    ASSERT_EQ(wav.size(), 16044u);
    PutLE32(wav, 4, 0);
    PutLE32(wav, 40, 0);
    const std::string mp3 = get_file("/ref/src.mp3") + "TAG" + std::string(124, '\0') + "\xff";
    const std::string stream = pattern(6 * kBlock, 5);
    const Recording recordings[] = {
        {"wav", "/hdd/rec.wav", GFILE_TYPE_ARRAY, wav, 4096, Completion::Wav, ""},
        {"mp3", "/hdd/song.mp3", GFILE_TYPE_ARRAY, mp3, 4096, Completion::Mp3, ""},
        {"mpg, list", "/hdd/show.ts", GFILE_TYPE_LIST, stream, 2 * kBlock, Completion::None, ""},
        {"mpg over an older one", "/hdd/show.mpg", GFILE_TYPE_ARRAY, stream, 2 * kBlock, Completion::None,
         pattern(3 * kBlock, 9)},
    };
    for (const Recording& r : recordings)
        Campaign(r);
}

// ---- the DVD-VR authoring filter -------------------------------------------------------------

// One area a recording goes to.
struct Area {
    const char* what;
    const char* path;  // given to the filter
    const char* dir;   // its DVD_RTAV folder
    uint8_t disc;
};

// What a run left: whether the filter reported a disc error (none after a
// cut), and what the next open of the area finds.
struct AreaOutcome {
    bool cut = false;
    bool discError = false;
    int opened = 0;
    std::vector<std::string> programs;  // each program's sectors
    bool operator==(const AreaOutcome& o) const
    {
        return discError == o.discError && opened == o.opened && programs == o.programs;
    }
};

// The files of an area and of the working file's folder, by board path.
using AreaFiles = std::map<std::string, store_calls::SparseFile>;

class VrRecordingEndCampaign : public VrAuthoringTest {
protected:
    static constexpr size_t kVobuBytes = 2 * 2048;

    // The calls that count: the area's files and the working file's.
    static bool OfArea(const Area& a, const std::string& path)
    {
        return path.rfind(a.dir, 0) == 0 || path.rfind(DVR_MMAP_DIR, 0) == 0;
    }

    // Records `source` whole into the area, a new one when `fresh`; the
    // filter's stop events.
    std::vector<long> RecordInto(const Area& a, const std::string& stream, bool fresh)
    {
        sim::PsSource source;
        EXPECT_TRUE(source.Load(std::vector<uint8_t>(stream.begin(), stream.end())));
        ProbeVRAuthoring* f = NewFilter(a.path, fresh);
        Record(f, source);
        const std::vector<long> events = Events();
        Drop(f);
        filters_.clear();
        console([] { dvrIfoClose_MMAP_File(); });
        return events;
    }

    AreaFiles Snapshot(const Area& a) const
    {
        AreaFiles files;
        for (const std::string& dir : {std::string(a.dir), std::string(DVR_MMAP_DIR)}) {
            if (!exists(dir))
                continue;
            for (const std::string& name : names_in(dir))
                files[dir + "/" + name] = store_calls::read_sparse(host(dir + "/" + name));
        }
        return files;
    }

    void Install(const Area& a, const AreaFiles& files) const
    {
        std::error_code ec;
        for (const char* dir : {a.dir, DVR_MMAP_DIR}) {
            std::filesystem::remove_all(host(dir), ec);
            make_dir(dir);
        }
        for (const auto& [path, file] : files)
            ASSERT_TRUE(store_calls::write_sparse(host(path), file)) << path;
    }

    // What the next open finds: a restart after a cut.
    AreaOutcome Reopen(const Area& a)
    {
        AreaOutcome o;
        g_nIsIFOOpenChecked = 0;
        CRTR_VMGI m;
        console([&] { o.opened = m.Open(a.dir, a.disc, nullptr, 0); });
        const std::string movie = std::string(a.dir) + "/VR_MOVIE.VRO";
        if (o.opened == 1)
            o.programs = ProgramBytes(m, exists(movie) ? get_file(movie) : std::string());
        console([&] {
            m.Close();
            dvrIfoClose_MMAP_File();
        });
        return o;
    }

    // Records `source` into the filter, its end (from the last sample on)
    // with call k of the calls `match` takes failing as `mode` says, and
    // `*window` set while it runs: the filter's stop events.
    std::vector<long> RecordEnd(ProbeVRAuthoring* f, const sim::PsSource& source, Mode mode, int k,
                                const std::function<bool(const std::string&)>& match, bool* window)
    {
        Start(f);
        // One VOBU per sample; every sample but the last written: the end
        // begins.
        const std::vector<sim::PsDelivery> deliveries = source.Deliveries(kVobuBytes);
        size_t last = deliveries.size();
        while (last > 0 && deliveries[last - 1].record)
            --last;
        --last;
        auto deliver = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                std::vector<uint8_t> bytes = deliveries[i].bytes;
                if (deliveries[i].record) {
                    f->InfoPin()->PrivateInfo(bytes.data(), int(bytes.size()));
                } else {
                    IMediaSample* s = AuthoringTest::SampleOf(f->Allocator(), std::string(bytes.begin(), bytes.end()));
                    f->InputPin()->Receive(s);
                    s->Release();
                }
            }
        };
        console([&] { deliver(0, last); });
        // Written (a live-pause ring counts no written sectors): the writer
        // released every sample.
        EXPECT_TRUE(Eventually([&] { return f->Queued() == 0; }));
        if (k > 0)
            storage().set_counted_fault(store_calls::counted_rule(mode, k, kCounted, "", match, EIO, "/"));
        *window = true;
        std::vector<long> events;
        console([&] {
            deliver(last, deliveries.size());
            events = Events();
        });
        *window = false;
        storage().set_counted_fault({});
        return events;
    }

    // Records `source` into the area as `files` hold it, with call k of its
    // end failing as `mode` says (k 0: none; the calls of the end recorded
    // in `order`).
    AreaOutcome RunOnce(const Area& a, const AreaFiles& files, const sim::PsSource& source, Mode mode, int k,
                        store_calls::Calls* order)
    {
        Install(a, files);
        g_nIsIFOOpenChecked = 0;
        store_calls::Calls calls;
        bool window = false;
        storage().set_observer([&](StoreCall c, const std::string& path) {
            if (window && Counted(c) && OfArea(a, path))
                calls.push_back({c, path});
        });
        bool discError = false;
        auto record = [&] {
            // A power cut may lose all the recording wrote and did not
            // sync, from its first byte on, in the area and the working
            // file: the whole board is tracked.
            if (mode == Mode::Power && k > 0)
                storage().track_power("/");
            ProbeVRAuthoring* f = NewFilter(a.path, false);
            const std::vector<long> events =
                RecordEnd(f, source, mode, k, [a](const std::string& path) { return OfArea(a, path); }, &window);
            discError = std::find(events.begin(), events.end(), FE_RECORD_DISC_ERROR) != events.end();
            Drop(f);
            filters_.clear();
            console([] { dvrIfoClose_MMAP_File(); });
        };
        const bool cut = store_calls::run_in(mode, k, closing_all(record, a.what, mode, k), a.what);
        storage().set_observer(nullptr);
        storage().reset();
        if (order != nullptr)
            *order = calls;
        AreaOutcome o = Reopen(a);
        o.cut = cut;
        o.discError = discError;
        return o;
    }

    // The area holds an earlier recording, `earlier`, when the recording of
    // `stream` ends.
    void Campaign(const Area& a, const std::string& earlier, const std::string& stream)
    {
        std::error_code ec;
        for (const char* dir : {a.dir, DVR_MMAP_DIR}) {
            std::filesystem::remove_all(host(dir), ec);
            make_dir(dir);
        }
        g_nIsIFOOpenChecked = 0;
        EXPECT_EQ(RecordInto(a, earlier, true), std::vector<long>{FE_RECORD_STOP}) << a.what;
        const AreaOutcome before = Reopen(a);
        ASSERT_EQ(before.opened, 1) << a.what;
        ASSERT_TRUE(before.programs == std::vector<std::string>{earlier}) << a.what;
        const AreaFiles files = Snapshot(a);
        sim::PsSource source;
        ASSERT_TRUE(source.Load(std::vector<uint8_t>(stream.begin(), stream.end())));
        store_calls::Calls order;
        const AreaOutcome clean = RunOnce(a, files, source, Mode::Once, 0, &order);
        EXPECT_EQ(clean.opened, 1) << a.what;
        EXPECT_FALSE(clean.discError) << a.what;
        EXPECT_TRUE(clean.programs == (std::vector<std::string>{earlier, stream})) << a.what;
        printf("%-22s %d calls\n", a.what, int(order.size()));
        EXPECT_GT(order.size(), 0u) << a.what;
        put_file("/ref/earlier", earlier);
        store_calls::sweep(a.what, 22, order, [&](Mode mode, int k) {
            const AreaOutcome o = RunOnce(a, files, source, mode, k, nullptr);
            // The earlier program plays as before; the recording's, if any,
            // plays its first VOBUs whole.
            bool whole = o.opened == 1 && !o.programs.empty() && o.programs.size() <= 2;
            std::string outcome = o.opened != 1 ? "refused" : "no program";
            if (whole) {
                put_file("/ref/found", o.programs[0]);
                whole = store_calls::cmp_same(host("/ref/found"), host("/ref/earlier"));
                outcome = whole ? "earlier kept" : "earlier changed";
            } else if (o.programs.size() > 2) {
                outcome = std::to_string(o.programs.size()) + " programs";
            }
            if (whole && o.programs.size() == 2) {
                const std::string& found = o.programs[1];
                whole = !found.empty() && found.size() % kVobuBytes == 0 && found.size() <= stream.size();
                if (whole) {
                    put_file("/ref/found", found);
                    put_file("/ref/want", stream.substr(0, found.size()));
                    whole = store_calls::cmp_same(host("/ref/found"), host("/ref/want"));
                }
                outcome += !whole ? ", a program of other bytes"
                                  : ", " + std::to_string(found.size() / kVobuBytes) + " of " +
                                        std::to_string(stream.size() / kVobuBytes) + " VOBUs";
            } else if (whole) {
                outcome += ", no recording";
            }
            // A power cut once the stop was reported finds the recording.
            if (mode == Mode::Power && store_calls::at_end(k, order))
                whole = whole && o.opened == 1 && o.programs == clean.programs;
            outcome += o.cut ? ", cut" : o.discError ? ", reported" : "";
            return store_calls::Verdict{outcome, whole && (o.cut || o.discError || o == clean)};
        }, PowerSweep());
    }
};

TEST_F(VrRecordingEndCampaign, VrAuthoring)
{
    make_dir("/ref");
    // Recordings of this recorder's hard-disk form, of two-sector VOBUs: an
    // earlier one of two, and the one whose end fails, of four.
    const std::string earlier = vr_synth::stream(2), stream = vr_synth::stream(4);
    for (const Area& a : {Area{"vr, folder", kUsbPath, kUsbDir, DVR_DISC_OTHER_TREE},
                          Area{"vr, hard disk", kHddPath, kHddDir, DVR_DISC_HDD}})
        Campaign(a, earlier, stream);
}

// A live-pause ring's recording end failed at each of its calls (the
// ring's movie file and its tables' working file), the four ways. The ring
// keeps nothing across a restart: its working file lies on a RAM file
// system, which a power cut empties. What must hold is that the next
// set-up of the ring, after any of them, succeeds and records a program
// that stops without a disc error, and that the failed end reported its
// failure (a disc error before the stop), but for a write failing once,
// which the writer tries again.
TEST_F(VrRecordingEndCampaign, LivePauseSetsUpAgain)
{
    constexpr const char* kRing = "/hdd/livepause";
    constexpr const char* kRingDir = "/hdd/livepause/DVD_RTAV";
    auto ofRing = [](const std::string& path) {
        return path.rfind(kRingDir, 0) == 0 || path.rfind(DVR_MMAP_LIVE_PAUSE_DIR, 0) == 0;
    };
    sim::PsSource source;
    const std::string stream = vr_synth::stream(4);
    ASSERT_TRUE(source.Load(std::vector<uint8_t>(stream.begin(), stream.end())));
    // A ring of two cells set up anew: null when refused.
    auto setUp = [&]() -> ProbeVRAuthoring* {
        make_dir(kRingDir);
        ProbeVRAuthoring* f = new ProbeVRAuthoring;
        filters_.push_back(f);
        char name[] = "VR Authoring";
        flow_.AddFilter(f, name);
        int result = -1;
        HRESULT hr = E_FAIL;
        console([&] {
            hr = f->Initialize(kRing, &result);
            if (hr == S_OK && result == 1)
                hr = f->SetLivePause(true, 2, 0, 5120);
        });
        return hr == S_OK && result == 1 ? f : nullptr;
    };
    auto fresh = [&] {
        std::error_code ec;
        std::filesystem::remove_all(host(kRing), ec);
        std::filesystem::remove_all(host(DVR_MMAP_LIVE_PAUSE_DIR), ec);
        make_dir(DVR_MMAP_LIVE_PAUSE_DIR);
    };
    store_calls::Calls order;
    auto once = [&](Mode mode, int k, store_calls::Calls* calls) {
        fresh();
        bool window = false;
        storage().set_observer([&](StoreCall c, const std::string& path) {
            if (window && Counted(c) && ofRing(path) && calls != nullptr)
                calls->push_back({c, path});
        });
        bool failedEnd = false;
        auto record = [&] {
            if (mode == Mode::Power && k > 0)
                storage().track_power("/");
            ProbeVRAuthoring* f = setUp();
            if (f == nullptr)
                return;
            const std::vector<long> ended = RecordEnd(f, source, mode, k, ofRing, &window);
            failedEnd = std::find(ended.begin(), ended.end(), FE_RECORD_DISC_ERROR) != ended.end();
            Drop(f);
            filters_.clear();
        };
        const bool cut = store_calls::run_in(mode, k, closing_all(record, "live pause", mode, k), "live pause");
        storage().set_observer(nullptr);
        storage().reset();
        // A power cut empties the RAM file system.
        std::error_code ec;
        if (cut && mode == Mode::Power)
            std::filesystem::remove_all(host(DVR_MMAP_LIVE_PAUSE_DIR), ec);
        make_dir(DVR_MMAP_LIVE_PAUSE_DIR);
        // The next set-up, and a recording into it.
        ProbeVRAuthoring* f = setUp();
        std::vector<long> events;
        if (f != nullptr) {
            Start(f);
            console([&] {
                Play(f, source);
                events = Events();
            });
            Drop(f);
            filters_.clear();
        }
        const bool whole = f != nullptr && events == std::vector<long>{FE_RECORD_STOP};
        // A failed end reports a disc error, but for a write failing once,
        // which the ring's writer tries again.
        const bool retried = mode == Mode::Once && k > 0 && order[size_t(k) - 1].first == StoreCall::Write;
        std::string outcome = f == nullptr ? "set-up refused" : whole ? "records again" : "recording fails";
        outcome += cut ? ", cut" : failedEnd ? ", reported" : "";
        return store_calls::Verdict{outcome, whole && (k == 0 || cut || failedEnd || retried)};
    };
    ASSERT_TRUE(once(Mode::Once, 0, &order).ok);
    printf("%-22s %d calls\n", "live pause", int(order.size()));
    EXPECT_GT(order.size(), 0u);
    store_calls::sweep("live pause", 22, order, [&](Mode mode, int k) { return once(mode, k, nullptr); },
                       PowerSweep());
}

}  // namespace

}  // namespace recording_end_campaign_test
