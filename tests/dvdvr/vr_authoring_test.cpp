// The DVD-VR authoring filter: recordings of the muxer's stand-in into a
// hard-disk area and a folder, judged by ffprobe and by a second process
// reading the management information; the start record's stream
// information and allocation steps, new VOBs and entry points, the free
// space and short writes, live pause, the optical-disc path and the model
// shared by two filters.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "sim/video/vr_player/vr_player.h"
#include "tests/common/vr_mangr_labels.h"
#include "tests/dvdvr/vr_authoring_fixture.h"
#include "tests/common/eventually.h"
#include "tests/common/host_file.h"
#include "tests/dvdvr/vr_synth.h"

namespace vr_authoring_test {

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    return host_file::Bytes(path);
}

int VobuSectors(const VOBU_ENT& e) { return e.i16VOBU_INF & 0x3FF; }
int VobuFields(const VOBU_ENT& e) { return e.i16VOBU_INF >> 10; }

// What a reader of the area finds: programs, cells, VOBs, the first VOB's
// VOBU sizes and its time map.
struct AreaSummary {
    int programs = 0;
    int cells = 0;
    int vobs = 0;
    std::vector<int> sizes;
    std::vector<std::vector<int>> timeMap;
    bool operator==(const AreaSummary& o) const
    {
        return programs == o.programs && cells == o.cells && vobs == o.vobs && sizes == o.sizes &&
               timeMap == o.timeMap;
    }
};

AreaSummary Summarize(CRTR_VMGI* m)
{
    AreaSummary s;
    s.programs = m->GetOrgPGNs();
    s.cells = m->GetPGCCellNs(0);
    s.vobs = m->GetMVOBINs();
    if (s.vobs == 0)
        return s;
    const M_VOBI& vob = VrAuthoringTest::Vob(m, 1);
    for (int k = 1; k <= vob.i16VOBU_ENT_Ns; ++k)
        s.sizes.push_back(VobuSectors(VrAuthoringTest::Vobu(m, 1, k)));
    for (int k = 1; k <= vob.i16TM_ENT_Ns; ++k) {
        const TM_ENT& t = VrAuthoringTest::Tm(m, 1, k);
        s.timeMap.push_back({t.i16VOBU_ENTN, t.byTM_DIFF, t.i32VOBU_ADR});
    }
    return s;
}

class VrAuthoringEndToEndTest : public VrAuthoringTest {
protected:
    // Records the 12 s stream into `path` and checks the area and the file.
    void RecordTwelveSeconds(const char* path, const char* dir, uint8_t disc)
    {
        const std::vector<uint8_t> stream = ps_test::DvdStream(12);
        ASSERT_FALSE(stream.empty());
        sim::PsSource source;
        ASSERT_TRUE(source.Load(stream));
        ASSERT_EQ(source.vobus().size(), 20u);

        ProbeVRAuthoring* f = NewFilter(path);
        ASSERT_NE(f->Model(), nullptr);
        EXPECT_EQ(f->Model()->GetDiscType(), disc);
        char can = 0;
        console([&] { f->CanRecord(&can); });
        EXPECT_EQ(can, 1);
        Record(f, source);
        const std::vector<long> events = Events();
        EXPECT_EQ(events, std::vector<long>{FE_RECORD_STOP});
        EXPECT_EQ(f->Written(), stream.size() / 2048);

        // The movie file is the stream, and ffprobe reads it as such.
        const std::string vro = host(std::string(dir) + "/VR_MOVIE.VRO");
        EXPECT_TRUE(ReadFile(vro) == stream);
        const std::string probe = AuthoringTest::Run(
            "ffprobe -v error -count_frames -show_entries format=format_name:stream=codec_name,width,height,"
            "r_frame_rate,nb_read_frames -of compact '" + vro + "'");
        EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_name=mpeg2video|width=720|height=576|r_frame_rate=25/1|nb_read_frames=300"),
                  std::string::npos)
            << probe;
        EXPECT_NE(probe.find("codec_name=ac3"), std::string::npos) << probe;
        const std::string original = AuthoringTest::Run(
            "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of compact '" +
            ps_test::DvdStreamFile(12) + "'");
        const std::string recorded = AuthoringTest::Run(
            "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of compact '" + vro +
            "'");
        EXPECT_EQ(recorded, original);

        // One program, cell and VOB; the navigation packs' sizes; a time-map
        // entry at VOBU 17 where the 500-field countdown runs out.
        AreaSummary expected;
        expected.programs = expected.cells = expected.vobs = 1;
        uint32_t addr17 = 0;
        for (size_t i = 0; i < source.vobus().size(); ++i) {
            expected.sizes.push_back(int(source.vobus()[i].sectors));
            if (i < 16)
                addr17 += source.vobus()[i].sectors;
        }
        expected.timeMap = {{1, 0, 0}, {17, 20, int(addr17)}};
        CRTR_VMGI* m = f->Model();
        EXPECT_EQ(Summarize(m), expected);
        for (int k = 1; k <= 20; ++k)
            EXPECT_EQ(VobuFields(Vobu(m, 1, k)), 30);
        EXPECT_EQ(uint32_t(Vob(m, 1).VOB_V_S_PTM.base), source.vobus().front().startPtm);
        EXPECT_EQ(uint32_t(Vob(m, 1).VOB_V_E_PTM.base), source.EndPtm());
        EXPECT_EQ(UsageCounterGet(VR_USAGE_RECORDING), 0);

        // The recording process ends: the filter lets the area go and the
        // working file is unmapped, which clears its load-check mark. A
        // second process then opens the area afresh (the working file, or the
        // folder's VR_MANGR.IFO as the end record stored it) and finds the
        // same. (An open while the mark stands takes the area for an
        // interrupted session and checks it first.)
        console([&] {
            EXPECT_EQ(f->Close(), S_OK);
            dvrIfoClose_MMAP_File();
        });
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_nIsIFOOpenChecked = 0;
            CRTR_VMGI again;
            int code = 1;
            console([&] {
                if (again.Open(dir, disc, nullptr, 0) == 1)
                    code = Summarize(&again) == expected ? 0 : 2;
                again.Close();
            });
            _exit(code);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
};

TEST_F(VrAuthoringEndToEndTest, TwelveSecondsIntoTheHardDisk)
{
    RecordTwelveSeconds(kHddPath, kHddDir, DVR_DISC_HDD);
}

TEST_F(VrAuthoringEndToEndTest, TwelveSecondsIntoAFolder)
{
    RecordTwelveSeconds(kUsbPath, kUsbDir, DVR_DISC_OTHER_TREE);
}

// Recorded, cut into a playlist of two scenes and played through the
// navigator by the playback application. (A folder: the hard disk's
// working file holds no playlists yet.)
TEST_F(VrAuthoringEndToEndTest, APlaylistSceneStartingInsideAVobPlaysFromItsVobu)
{
    const std::vector<uint8_t> stream = ps_test::DvdStream(12);
    ASSERT_FALSE(stream.empty());
    sim::PsSource source;
    ASSERT_TRUE(source.Load(stream));
    ASSERT_EQ(source.vobus().size(), 20u);  // 15 frames each
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    Record(f, source);
    ASSERT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    CRTR_VMGI* m = f->Model();

    // Frames 100 to 160 (from the tenth frame of VOBU 7 to VOBU 11), then
    // frames 1 to 45 (VOBUs 1 to 3).
    uint8_t kinds[2] = {0, 0};
    int32_t startPG[2] = {1, 1}, startCell[2] = {1, 1}, startFrame[2] = {100, 1};
    int32_t endPG[2] = {1, 1}, endCell[2] = {1, 1}, endFrame[2] = {160, 45};
    int made = 0;
    console([&] { made = m->CreatePLScene(1, 2, kinds, startPG, startCell, startFrame, endPG, endCell, endFrame); });
    ASSERT_EQ(made, 1);

    m->SetNavDomain(2);
    sim::VrPlayer player(m);
    int played = 0;
    console([&] { played = m->PlayPLSegment(1, 0, 0, -1, 0); });
    ASSERT_EQ(played, 1);
    console([&] { player.PullUntilIdle(4000, 3); });

    // VOBU 6 (the reference pictures before the scene's VOBU 7) to 11, then 1 to 3.
    auto vobus = [&](size_t first, size_t last) {
        const sim::PsVobu& a = source.vobus()[first - 1];
        const sim::PsVobu& b = source.vobus()[last - 1];
        return std::string(stream.begin() + a.firstSector * 2048, stream.begin() + (b.firstSector + b.sectors) * 2048);
    };
    EXPECT_TRUE(player.data() == vobus(6, 11) + vobus(1, 3)) << player.data().size() / 2048;
    // The decoder is told to skip VOBU 6 and nine frames of VOBU 7.
    VR_DECODE_RANGE range{};
    for (const auto& a : player.answers()) {
        if (a.type == int(VR_PRIVATEINFO_DECODE_RANGE) && a.payload.size() == sizeof range) {
            memcpy(&range, a.payload.data(), sizeof range);
            break;
        }
    }
    EXPECT_EQ(range.i64Skip, (15 + 9) * 3600);
    const std::vector<int> cmds = player.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), int(VR_PRIVATEINFO_PLAYBACK_END)), cmds.end());

    // ffmpeg decodes the pictures handed out without an error: 9 VOBUs of
    // 15. (The AC-3 frames that straddle a cut VOBU boundary are the
    // decoder's to drop.)
    const std::string out = host("/usb/played.vob");
    std::ofstream(out, std::ios::binary) << player.data();
    EXPECT_EQ(AuthoringTest::Run("ffmpeg -nostdin -v error -i '" + out + "' -map 0:v -f null - 2>&1"), "");
    const std::string probe = AuthoringTest::Run(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + out +
        "'");
    EXPECT_EQ(probe.rfind("135", 0), 0u) << probe;
}

// ---- stream information and steps -------------------------------------------------------------

TEST_F(VrAuthoringTest, StartRecordGivesTheStreamInformationAndTheSteps)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::PsSource source;
    source.AddSyntheticVobu(4, 30);
    Record(f, source);
    EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    CRTR_VMGI* m = f->Model();
    const uint8_t* sti = reinterpret_cast<const uint8_t*>(&Sti(m, 1));
    const uint8_t expected[] = {0x00, 0x50, 0x01, 0x00, 0xC1, 0x00, 0x0C, 0x00};
    EXPECT_EQ(memcmp(sti, expected, sizeof expected), 0);
    for (size_t i = sizeof expected; i < sizeof(M_VOB_STI); ++i)
        EXPECT_EQ(sti[i], 0) << i;
    EXPECT_EQ(f->CurrentStep(), 4000u);
    EXPECT_EQ(m->m_nTimeshiftGuard, 12);

    // Values outside the lists are refused.
    struct Row {
        uint32_t coding, tv, res, audio, rate;
    };
    for (const Row& r : {Row{86, 129, 5, 21, 448000}, Row{85, 130, 5, 21, 448000}, Row{85, 129, 6, 21, 448000},
                         Row{85, 129, 5, 20, 448000}, Row{85, 129, 5, 21, 448001}}) {
        HRESULT hr = S_OK;
        console([&] { hr = f->AddStreamInfo(r.coding, r.tv, r.res, 6000000, r.audio, r.rate); });
        EXPECT_EQ(hr, E_FAIL);
    }
}

TEST_F(VrAuthoringTest, LowRateOn525StepsBy2500WithAnEntryPointInEveryCell)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::PsSource source;
    source.start().tvSystem = sim::kPsTv525;
    source.start().videoBitRate = 1431000;
    for (int i = 0; i < 2501; ++i)
        source.AddSyntheticVobu(1, 30);
    source.RepeatStartPtm(2501 - 1);  // a third VOB by its PTM alone
    Record(f, source);
    EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    CRTR_VMGI* m = f->Model();
    EXPECT_EQ(f->CurrentStep(), 2500u);
    EXPECT_EQ(m->GetMVOBINs(), 2);
    EXPECT_EQ(m->GetPGCCellNs(0), 2);
    EXPECT_EQ(+Vob(m, 1).i16VOBU_ENT_Ns, 2500);
    int eps = 0;
    EXPECT_EQ(m->GetOrgPGEPNs(1, &eps), 1);
    EXPECT_EQ(eps, 2);
}


TEST_F(VrAuthoringTest, At4000TheNextVobuOpensVobAndCellTwoWithoutAnEntryPoint)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::PsSource source;
    for (int i = 0; i < 4002; ++i)
        source.AddSyntheticVobu(1, 30);
    // VOBU 4002 repeats the PTM of 4001: a third VOB though VOB 2 has one.
    source.RepeatStartPtm(4001);
    Record(f, source);
    EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    CRTR_VMGI* m = f->Model();
    EXPECT_EQ(m->GetMVOBINs(), 3);
    EXPECT_EQ(m->GetPGCCellNs(0), 3);
    EXPECT_EQ(+Vob(m, 1).i16VOBU_ENT_Ns, 4000);
    EXPECT_EQ(+Vob(m, 2).i16VOBU_ENT_Ns, 1);
    EXPECT_EQ(+Vob(m, 2).i32ADR_OFS, 4000);
    int eps = 0;
    EXPECT_EQ(m->GetOrgPGEPNs(1, &eps), 1);
    EXPECT_EQ(eps, 1);
}

// ---- free space and short writes -----------------------------------------------------------------

TEST_F(VrAuthoringTest, LowFreeSpaceAtATimeMapEntryNotifiesFull)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::StatfsAnswer a;
    a.free_blocks = 35841;
    a.block_size = 2048;
    storage().set_statfs("/usb", a);
    char can = 0;
    console([&] { f->CanRecord(&can); });
    ASSERT_EQ(can, 1);
    // The writer has taken one sector of it by the time-map entry.
    f->SetFreeSectors(35840);
    sim::PsSource source;
    for (int i = 0; i < 20; ++i)
        source.AddSyntheticVobu(4, 30);
    Record(f, source);
    EXPECT_EQ(Events(), (std::vector<long>{FE_RECORD_FULL, FE_RECORD_STOP}));

    a.free_blocks = 35840;
    storage().set_statfs("/usb", a);
    console([&] { f->CanRecord(&can); });
    EXPECT_EQ(can, 0);
}

TEST_F(VrAuthoringTest, AFullOriginalChainNotifiesFullAndTakesNoMoreVobus)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::PsSource source;
    // Every VOBU repeats the first one's PTM: each opens a VOB and a cell.
    const int vobus = DVR_ORG_CI_SRP_CAPACITY + 3;
    for (int i = 0; i < vobus; ++i)
        source.AddSyntheticVobu(1, 30);
    for (int i = 1; i < vobus; ++i)
        source.RepeatStartPtm(size_t(i));
    Record(f, source);
    EXPECT_EQ(Events(), (std::vector<long>{FE_RECORD_FULL, FE_RECORD_STOP}));
    CRTR_VMGI* m = f->Model();
    EXPECT_LE(m->GetPGCCellNs(0), DVR_ORG_CI_SRP_CAPACITY);
    EXPECT_EQ(m->GetPGCCellNs(0), m->GetMVOBINs());
    EXPECT_LT(m->GetMVOBINs(), vobus);
}

TEST_F(VrAuthoringTest, ThreeShortWritesNotifyDiscErrorOnceAndTheRecordingIsTrimmed)
{
    ProbeVRAuthoring* f = NewFilter(kHddPath);
    sim::PsSource source;
    for (int i = 0; i < 10; ++i)
        source.AddSyntheticVobu(32, 30);  // one VOBU per 64 KiB sample
    // From the fourth sample on every write is short.
    ShortWrites(std::string(kHddDir) + "/VR_MOVIE.VRO", 4, -1);
    Record(f, source);
    const std::vector<long> events = Events();
    EXPECT_EQ(events, (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
    // Six samples were handed to the writer before the drop, the last three
    // short: the tables keep the three VOBUs the movie file holds whole, and
    // the file ends with them.
    CRTR_VMGI* m = f->Model();
    EXPECT_EQ(m->GetMVOBINs(), 1);
    EXPECT_EQ(+Vob(m, 1).i16VOBU_ENT_Ns, 3);
    const std::vector<uint8_t> vro = ReadFile(host(std::string(kHddDir) + "/VR_MOVIE.VRO"));
    ASSERT_EQ(vro.size(), size_t(3) * 32 * 2048);
    EXPECT_TRUE(std::equal(vro.begin(), vro.end(), source.stream().begin()));
}

// The last samples of a recording fail to reach the movie file, every try,
// too few of them for the writer's own report: the end reports a disc error
// before the stop, and the tables keep only the VOBUs the file holds, in a
// folder and on the hard disk alike.
TEST_F(VrAuthoringTest, ARecordingWhoseLastWritesFailEndsWithItsData)
{
    for (const auto& [path, dir] : {std::pair{kUsbPath, kUsbDir}, std::pair{kHddPath, kHddDir}}) {
        SCOPED_TRACE(path);
        ProbeVRAuthoring* f = NewFilter(path);
        sim::PsSource source;
        for (int i = 0; i < 4; ++i)
            source.AddSyntheticVobu(32, 30);  // one VOBU per 64 KiB sample
        const std::string movie = std::string(dir) + "/VR_MOVIE.VRO";
        // Every write of the movie file from the third sample's first try on.
        storage().add_fault({sim::StoreCall::Write, movie, EIO, 0, 3, -1});
        Record(f, source);
        EXPECT_EQ(Events(), (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
        storage().reset();
        CRTR_VMGI* m = f->Model();
        ASSERT_EQ(m->GetMVOBINs(), 1);
        EXPECT_EQ(+Vob(m, 1).i16VOBU_ENT_Ns, 2);
        const std::vector<uint8_t> vro = ReadFile(host(movie));
        ASSERT_EQ(vro.size(), size_t(2) * 32 * 2048);
        EXPECT_TRUE(std::equal(vro.begin(), vro.end(), source.stream().begin()));
        Drop(f);
        filters_.clear();
        console([] { dvrIfoClose_MMAP_File(); });
    }
}

// The end of a recording puts its data and then its tables on the disk:
// the movie file's sync, the working file's and the repair of a recording
// whose data outgrew its VOBUs, each failing, are reported as a disc error
// before the stop; so are a live-pause ring's sync and a write of it that
// failed too few times for the writer's own report.
TEST_F(VrAuthoringTest, ARecordingWhoseEndDoesNotReachTheDiskIsReported)
{
    struct Case {
        const char* what;
        const char* path;
        const char* dir;
        sim::StoreCall call;
        const char* file;  // under the directory, or the working file's
        bool longData;     // the last VOBU states fewer sectors than it holds
        int cells;         // of a live-pause ring; 0: none
    };
    const Case cases[] = {
        {"folder, movie sync", kUsbPath, kUsbDir, sim::StoreCall::Fsync, "VR_MOVIE.VRO", false, 0},
        {"hard disk, movie sync", kHddPath, kHddDir, sim::StoreCall::Fsync, "VR_MOVIE.VRO", false, 0},
        {"hard disk, working file sync", kHddPath, kHddDir, sim::StoreCall::Msync, nullptr, false, 0},
        {"hard disk, repair's cut", kHddPath, kHddDir, sim::StoreCall::Ftruncate, "VR_MOVIE.VRO", true, 0},
        {"live pause, ring sync", "/hdd/livepause", "/hdd/livepause/DVD_RTAV", sim::StoreCall::Fsync,
         "VR_MOVIE.VRO", false, 2},
        {"live pause, ring write", "/hdd/livepause", "/hdd/livepause/DVD_RTAV", sim::StoreCall::Write,
         "VR_MOVIE.VRO", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeVRAuthoring* f = c.cells != 0 ? NewLivePauseFilter(c.cells) : NewFilter(c.path);
        ASSERT_NE(f, nullptr);
        sim::PsSource source;
        for (int i = 0; i < 4; ++i)
            source.AddSyntheticVobu(2, 30);
        if (c.longData)
            source.SetStatedSectors(3, 1);
        const std::string file = c.file != nullptr ? std::string(c.dir) + "/" + c.file : DVR_MMAP_DIR;
        const std::string ifo = std::string(c.dir) + "/VR_MANGR.IFO";
        const std::string tables = exists(ifo) ? get_file(ifo) : "";
        storage().add_fault({c.call, file, EIO, 0, 1, -1});
        Record(f, source);
        EXPECT_EQ(Events(), (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
        EXPECT_GE(storage().calls(c.call, file), 1);
        storage().reset();
        // A data sync that failed may have kept the data: its tables are stored.
        if (!tables.empty()) {
            EXPECT_FALSE(get_file(ifo) == tables);
        }
        Drop(f);
        filters_.clear();
        console([] { dvrIfoClose_MMAP_File(); });
    }
}

// The stop waits for the writer on its events: from the end record to
// FE_RECORD_STOP no board time passes, whether the writer still has samples
// to write or waits for the next one. Timed waits here end only when they
// are ended (they would otherwise run out after a while of real time, taking
// the board clock to their deadline), so a poll or a fixed pause shows.
TEST_F(VrAuthoringTest, TheStopTakesNoBoardTime)
{
    struct SliceBack {
        ~SliceBack() { sim::Board::get().clock().set_wait_slice_ms(50); }
    } back;
    sim::Board::get().clock().set_wait_slice_ms(60000);
    ProbeVRAuthoring* f = NewFilter(kHddPath);
    sim::PsSource source;
    for (int i = 0; i < 12; ++i)
        source.AddSyntheticVobu(32, 30);
    Start(f);
    console([&] { Play(f, source, false); });
    const uint64_t before = sim::Board::get().clock().uptime_ns();
    EndHeldBack(f, source);
    EXPECT_LT(sim::Board::get().clock().uptime_ns() - before, 10'000'000u);
    EXPECT_EQ(f->Written(), 12u * 32);
    EXPECT_EQ(f->Written(), f->Described());
    // A second recording by the same filter, after the graph's stop, stops
    // as promptly.
    f->Stop();
    Start(f);
    console([&] { Play(f, source, false); });
    const uint64_t again = sim::Board::get().clock().uptime_ns();
    EndHeldBack(f, source);
    EXPECT_LT(sim::Board::get().clock().uptime_ns() - again, 10'000'000u);
    // A third whose writer is held in a write of the movie file while the
    // end record comes: the end waits for the samples still queued.
    f->Stop();
    Start(f);
    storage().stall_writes(std::string(kHddDir) + "/VR_MOVIE.VRO");
    console([&] { Play(f, source, false); });
    const uint64_t held = sim::Board::get().clock().uptime_ns();
    console([&] {
        std::vector<uint8_t> end = sim::PsSource::EndRecord(source.EndPtm());
        f->InfoPin()->PrivateInfo(end.data(), int(end.size()));
        storage().release_writes();
    });
    EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    EXPECT_LT(sim::Board::get().clock().uptime_ns() - held, 10'000'000u);
    EXPECT_EQ(f->Written(), f->Described());
}

// A recording begins behind the data the tables describe: sectors a failed
// edit left behind them, which no table shows, are written over, so that
// the new VOB's address is where its data lies and no gap opens before it.
TEST_F(VrAuthoringTest, ARecordingBeginsBehindTheDescribedData)
{
    const std::string movie = std::string(kUsbDir) + "/VR_MOVIE.VRO";
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::PsSource first;
    for (int i = 0; i < 4; ++i)
        first.AddSyntheticVobu(2, 30);
    Record(f, first);
    EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    Drop(f);
    filters_.clear();
    const std::string recorded = get_file(movie);
    ASSERT_EQ(recorded.size(), size_t(8) * 2048);
    put_file(movie, recorded + std::string(size_t(5) * 2048, 't'));

    f = NewFilter(kUsbPath, false);
    sim::PsSource second;
    for (int i = 0; i < 4; ++i)
        second.AddSyntheticVobu(2, 30);
    Record(f, second);
    EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    CRTR_VMGI* m = f->Model();
    ASSERT_EQ(m->GetMVOBINs(), 2);
    EXPECT_EQ(+Vob(m, 2).i32ADR_OFS, 8);
    const std::string after = get_file(movie);
    ASSERT_EQ(after.size(), size_t(16) * 2048);
    EXPECT_TRUE(after.substr(0, 8 * 2048) == recorded);
    EXPECT_TRUE(after.substr(8 * 2048) == std::string(second.stream().begin(), second.stream().end()));
}

// An edit whose store failed, then a recording through the same filter: a
// deletion that stored the tables with its cut and could not make it (the
// folder's backup failing, the hard disk's working file whose sync failed
// once) leaves the cut to make, and a set-up of a folder whose empty tables
// were not stored leaves the folder's programs and files. The recording
// writes over no data that the tables on the disk describe or that a cut
// still moves: the next open finds every program the tables show whole, the
// earlier ones as before or after the edit, and the new recording.
TEST_F(VrAuthoringTest, ARecordingAfterAFailedEditWritesOverNoDataTheTablesDescribe)
{
    // Recordings whose VOBUs each carry their own bytes.
    auto recording = [](int tag, int vobus) {
        std::string stream = vr_synth::stream(vobus);
        for (int v = 0; v < vobus; ++v) {
            const std::string mark = "recording " + std::to_string(tag) + " vobu " + std::to_string(v);
            stream.replace(size_t(2 * v + 1) * vr_synth::kPack + 1200, mark.size(), mark);
        }
        return stream;
    };
    const std::string a = recording(1, 3), b = recording(2, 4), c = recording(3, 2);
    using Programs = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* path;
        const char* dir;
        uint8_t disc;
        Programs before;     // recorded before the edit
        sim::IoFault fault;  // during the edit
        std::function<HRESULT(ProbeVRAuthoring*)> edit;
        std::vector<Programs> found;  // what the next open may find
    };
    auto delete1 = [](ProbeVRAuthoring* f) { return f->DelPG(1, 0); };
    auto setUp = [](const char* path) {
        return [path](ProbeVRAuthoring* f) {
            int result = 0;
            return f->Initialize(path, &result);
        };
    };
    const Case cases[] = {
        {"deletion in a folder, the backup failing", kUsbPath, kUsbDir, DVR_DISC_OTHER_TREE, {a, b},
         {sim::StoreCall::Open, std::string(kUsbDir) + "/VR_MANGR.BUP.tmp", EIO, 0, 1, -1}, delete1,
         {{b, c}, {a, b, c}}},
        {"deletion on the hard disk, the working file's sync failing once", kHddPath, kHddDir, DVR_DISC_HDD, {a, b},
         {sim::StoreCall::Msync, "", EIO, 0, 1, 1}, delete1, {{b, c}, {a, b, c}}},
        {"set-up of a folder, the tables not stored", kUsbPath, kUsbDir, DVR_DISC_OTHER_TREE, {a, b},
         {sim::StoreCall::Rename, kUsbDir, EIO, 0, 1, -1}, setUp(kUsbPath), {{a, b, c}}},
    };
    // One recording through the filter, the graph stopped after it.
    auto record = [&](ProbeVRAuthoring* f, const std::string& stream) {
        sim::PsSource source;
        ASSERT_TRUE(source.Load(std::vector<uint8_t>(stream.begin(), stream.end())));
        Record(f, source);
        EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
        f->Stop();
    };
    auto udf = [] {
        storage().set_statfs("/usb", sim::StatfsAnswer{sim::kFsTypeUdf});
        storage().set_statfs("/hdd", sim::StatfsAnswer{sim::kFsTypeUdf});
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        udf();
        ProbeVRAuthoring* f = NewFilter(k.path);
        for (const std::string& r : k.before)
            record(f, r);
        storage().add_fault(k.fault);
        HRESULT edited = S_OK;
        const std::string out = console([&] { edited = k.edit(f); });
        storage().reset();
        udf();
        EXPECT_EQ(edited, E_FAIL) << out;
        record(f, c);
        Drop(f);
        filters_.clear();
        console([] { dvrIfoClose_MMAP_File(); });
        g_nIsIFOOpenChecked = 0;
        CRTR_VMGI m;
        int opened = 0;
        console([&] { opened = m.Open(k.dir, k.disc, nullptr, 0); });
        ASSERT_EQ(opened, 1);
        const Programs programs = ProgramBytes(m, get_file(std::string(k.dir) + "/VR_MOVIE.VRO"));
        EXPECT_NE(std::find(k.found.begin(), k.found.end(), programs), k.found.end())
            << programs.size() << " programs";
        console([&] {
            m.Close();
            dvrIfoClose_MMAP_File();
        });
    }
}

// A folder's recording is stored when it ends; a store that fails is
// reported as a disc error before the stop, and the folder keeps the tables
// it had.
TEST_F(VrAuthoringTest, AFolderRecordingWhoseStoreFailsIsReported)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    const std::string ifo = get_file(std::string(kUsbDir) + "/VR_MANGR.IFO");
    sim::PsSource source;
    for (int i = 0; i < 4; ++i)
        source.AddSyntheticVobu(2, 30);
    storage().add_fault({sim::StoreCall::Rename, kUsbDir, EIO, 0, 1, -1});
    Record(f, source);
    EXPECT_EQ(Events(), (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
    storage().reset();
    EXPECT_TRUE(get_file(std::string(kUsbDir) + "/VR_MANGR.IFO") == ifo);
}

TEST_F(VrAuthoringTest, AShortWriteLeavesTheLaterVobusAtTheirEntries)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::PsSource source;
    for (int i = 0; i < 4; ++i)
        source.AddSyntheticVobu(32, 30);
    // Every try of the second sample is short: the VOBU it held is lost,
    // which the end reports.
    ShortWrites(std::string(kUsbDir) + "/VR_MOVIE.VRO", 2, 4);
    Record(f, source);
    EXPECT_EQ(Events(), (std::vector<long>{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}));
    CRTR_VMGI* m = f->Model();
    EXPECT_EQ(+Vob(m, 1).i16VOBU_ENT_Ns, 4);
    const std::vector<uint8_t> vro = ReadFile(host(std::string(kUsbDir) + "/VR_MOVIE.VRO"));
    ASSERT_EQ(vro.size(), source.stream().size());
    // VOBU 2 lost its sectors; VOBUs 3 and 4 are where their entries say.
    EXPECT_TRUE(std::equal(vro.begin(), vro.begin() + 32 * 2048, source.stream().begin()));
    EXPECT_TRUE(std::equal(vro.begin() + 64 * 2048, vro.end(), source.stream().begin() + 64 * 2048));
}

// ---- the aspect of each VOB --------------------------------------------------------------------

// What a player is told of cell `cell` of the original chain: the status's
// aspect and the attribute's aspect code (3 for 16:9).
struct PresentedAspect {
    int x, y, code;
    bool operator==(const PresentedAspect& o) const { return x == o.x && y == o.y && code == o.code; }
};

PresentedAspect Presented(CRTR_VMGI* m, int cell)
{
    m->m_oVrNav.oRead.nPGC = 0;
    m->m_oVrNav.oRead.nCell = cell;
    VR_VIDEO_STATUS status{};
    uint8_t attr[2] = {};
    if (m->GetVideoStatus(&status) != 1 || m->GetVideoAttr(attr) != 1)
        return {0, 0, -1};
    return {status.nAspectX, status.nAspectY, attr[1] >> 2 & 3};
}

PresentedAspect PresentedOfLabel(int label)
{
    return label == 0 ? PresentedAspect{4, 3, 0} : PresentedAspect{16, 9, 3};
}

// Each VOB is labelled with the aspect the muxer announced for its VOBUs
// (square samples show nearest 4:3, 2.21:1 nearest 16:9): a VOB without
// VOBUs takes it, a VOB with VOBUs gives way to a new VOB and cell, and a
// 4:3 recording keeps the stream information it always had.
TEST_F(VrAuthoringTest, EachVobIsLabelledWithTheAspectTheMuxerAnnounced)
{
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, uint8_t>> announced;  // from VOBU (from 0), aspect code
        std::vector<int> vobus;                             // VOBUs of each VOB
        std::vector<int> labels;                            // its label: 0 4:3, 1 16:9
        size_t records;
        bool failure;
    };
    const Case cases[] = {
        {"nothing announced", {}, {6}, {0}, 1, false},
        {"4:3", {{0, 2}}, {6}, {0}, 1, false},
        {"16:9", {{0, 3}}, {6}, {1}, 1, false},
        {"square samples", {{0, 1}}, {6}, {0}, 1, false},
        {"2.21:1", {{0, 4}}, {6}, {1}, 1, false},
        {"a reserved code", {{0, 8}}, {6}, {0}, 1, true},
        {"16:9 from VOBU 2 on", {{1, 3}}, {1, 5}, {0, 1}, 2, false},
        {"4:3, then 16:9 from VOBU 3 on", {{0, 2}, {2, 3}}, {2, 4}, {0, 1}, 2, false},
        {"16:9, 4:3 and 16:9 again", {{0, 3}, {1, 2}, {3, 3}}, {1, 2, 3}, {1, 0, 1}, 2, false},
        {"another code of the same label", {{0, 1}, {2, 2}}, {6}, {0}, 1, false},
    };
    // The start record's stream information, as a 4:3 recording has it.
    const uint8_t narrow[] = {0x00, 0x50, 0x01, 0x00, 0xC1, 0x00, 0x0C, 0x00};
    std::vector<uint8_t> unlabelled;
    for (const char* path : {kUsbPath, kHddPath}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " into " + path);
            ProbeVRAuthoring* f = NewFilter(path);
            const std::string log = RecordAnnounced(f, c.announced);
            EXPECT_EQ(log.find("xProcessPrivateInfo() failed") != std::string::npos, c.failure) << log;
            CRTR_VMGI* m = f->Model();
            ASSERT_EQ(m->GetMVOBINs(), int(c.vobus.size()));
            EXPECT_EQ(m->GetPGCCellNs(0), int(c.vobus.size()));
            EXPECT_EQ(size_t(Movie(m).M_AVFITI.byM_VOB_STI_Ns), c.records);
            for (size_t v = 0; v < c.vobus.size(); ++v) {
                SCOPED_TRACE(v + 1);
                const M_VOBI& vob = Vob(m, int(v) + 1);
                EXPECT_EQ(+vob.i16VOBU_ENT_Ns, c.vobus[v]);
                ASSERT_GE(vob.byM_VOB_STIN, 1);
                ASSERT_LE(size_t(vob.byM_VOB_STIN), c.records);
                uint8_t expected[sizeof narrow];
                memcpy(expected, narrow, sizeof narrow);
                expected[1] = uint8_t(expected[1] | c.labels[v] << 2);
                EXPECT_EQ(memcmp(&Sti(m, vob.byM_VOB_STIN), expected, sizeof expected), 0);
                EXPECT_EQ(Presented(m, int(v) + 1), PresentedOfLabel(c.labels[v]));
            }
            // The folder's VR_MANGR.IFO says the same.
            if (path == kUsbPath) {
                const std::vector<uint8_t> ifo = ReadFile(host(std::string(kUsbDir) + "/VR_MANGR.IFO"));
                vr_mangr::MovieLabels stored;
                ASSERT_TRUE(vr_mangr::ReadMovieLabels(ifo, &stored));
                ASSERT_EQ(stored.vobRecord.size(), c.vobus.size());
                EXPECT_EQ(stored.records.size(), c.records);
                for (size_t v = 0; v < c.vobus.size(); ++v)
                    EXPECT_EQ(stored.Aspect(v), c.labels[v]) << v + 1;
                // A 4:3 recording's file is the one nothing announced gives,
                // byte for byte but for the time it was made.
                if (c.labels == std::vector<int>{0}) {
                    std::vector<uint8_t> timeless = ifo;
                    std::fill_n(timeless.begin() + long(stored.vobAt[0] + vr_mangr::kVobRecTimeAt),
                                vr_mangr::kVobRecTimeBytes, uint8_t(0));
                    if (c.announced.empty())
                        unlabelled = timeless;
                    ASSERT_EQ(timeless.size(), unlabelled.size());
                    const auto at = std::mismatch(timeless.begin(), timeless.end(), unlabelled.begin()).first;
                    EXPECT_TRUE(at == timeless.end()) << "byte " << at - timeless.begin() << " differs";
                }
            }
            Drop(f);
            filters_.clear();
        }
    }
}

// A table with no room for another record leaves a VOB its 4:3 label with
// the failure line; the recording goes on in the VOBs it would have had.
TEST_F(VrAuthoringTest, AFullStreamInformationTableKeepsTheLabelAndTheRecording)
{
    for (size_t wideFrom : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(wideFrom);
        ProbeVRAuthoring* f = NewFilter(kUsbPath);
        CRTR_VMGI* m = f->Model();
        // 63 records of earlier recordings: the start record's is the 64th.
        for (int i = 0; i < 63; ++i) {
            M_VOB_STI other{};
            other.SP_PLT[0] = uint8_t(i + 1);
            ASSERT_EQ(m->Add_M_VOB_STI(other), i + 1);
        }
        const std::string log = RecordAnnounced(f, {{0, 2}, {wideFrom, 3}});
        EXPECT_NE(log.find("xProcessPrivateInfo() failed"), std::string::npos);
        const int vobs = wideFrom == 0 ? 1 : 2;
        ASSERT_EQ(m->GetMVOBINs(), vobs);
        EXPECT_EQ(Movie(m).M_AVFITI.byM_VOB_STI_Ns, 64);
        int described = 0;
        for (int v = 1; v <= vobs; ++v) {
            EXPECT_EQ(Vob(m, v).byM_VOB_STIN, 64) << v;
            EXPECT_EQ(Presented(m, v), PresentedOfLabel(0)) << v;
            described += Vob(m, v).i16VOBU_ENT_Ns;
        }
        EXPECT_EQ(described, 6);
        Drop(f);
        filters_.clear();
    }
}

// Live pause drops its oldest cell, and with it the stream information no
// other VOB uses: the next VOB still finds its own.
TEST_F(VrAuthoringTest, LivePauseVobsKeepTheirLabelsWhenTheOldestCellGoes)
{
    ProbeVRAuthoring* f = NewLivePauseFilter(2);
    ASSERT_NE(f, nullptr);
    // A 4:3 VOB, a 16:9 one, and a third by its repeated PTM.
    sim::PsSource source;
    for (int i = 0; i < 3; ++i)
        source.AddSyntheticVobu(1, 30);
    source.SetAspectFrom(0, 2);
    source.SetAspectFrom(1, 3);
    source.RepeatStartPtm(2);
    Start(f);
    console([&] { Play(f, source, false); });
    CRTR_VMGI* m = f->Model();
    EXPECT_EQ(AuthoringTest::QueuedEvents(flow_),
              (std::vector<long>{FE_VR_LIVEPAUSE_CELL_DROPPED, FE_VR_LIVEPAUSE_WRAPPED}));
    ASSERT_EQ(m->GetMVOBINs(), 2);
    EXPECT_EQ(Movie(m).M_AVFITI.byM_VOB_STI_Ns, 1);
    for (int v = 1; v <= 2; ++v) {
        EXPECT_EQ(Vob(m, v).byM_VOB_STIN, 1) << v;
        EXPECT_EQ(Presented(m, v), PresentedOfLabel(1)) << v;
    }
    EndHeldBack(f, source);
}

// ---- records, pins and refusals -----------------------------------------------------------------

TEST_F(VrAuthoringTest, RecordsLongerThanASlotOrShorterThanTheirFieldsAreRefused)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    std::vector<uint8_t> big(129, 0);
    std::vector<uint8_t> shortVobu(20, 0);
    shortVobu[0] = 1;
    std::vector<uint8_t> cell(8, 0);
    cell[0] = 2;
    console([&] {
        EXPECT_EQ(f->InfoPin()->PrivateInfo(big.data(), int(big.size())), E_FAIL);
        EXPECT_EQ(f->InputPin()->PrivateInfo(shortVobu.data(), int(shortVobu.size())), E_FAIL);
        EXPECT_EQ(f->InfoPin()->PrivateInfo(nullptr, 8), E_FAIL);
        // A cell record is not queued; the pin takes it.
        EXPECT_EQ(f->InfoPin()->PrivateInfo(cell.data(), int(cell.size())), S_OK);
    });
    EXPECT_EQ(AuthoringTest::QueuedEvents(flow_), std::vector<long>{});
}

TEST_F(VrAuthoringTest, AFullInfoRingHoldsTheMuxerBackInsteadOfOverwriting)
{
    ProbeVRAuthoring* f = NewFilter(kUsbPath);
    sim::PsSource source;
    for (int i = 0; i < 70; ++i)
        source.AddSyntheticVobu(1, 30);
    const std::vector<sim::PsDelivery> out = source.Deliveries();
    Start(f);
    CRTR_VMGI* m = f->Model();
    std::atomic<bool> done{false};
    std::thread muxer;
    {
        // The info thread stops at its first VOBU record while the test
        // holds the model.
        COsalMutexGuard hold(&m->m_oLock);
        muxer = std::thread([&] {
            console([&] {
                for (const sim::PsDelivery& d : out) {
                    if (!d.record)
                        continue;
                    std::vector<uint8_t> copy = d.bytes;
                    f->InfoPin()->PrivateInfo(copy.data(), int(copy.size()));
                }
            });
            done = true;
        });
        EXPECT_TRUE(Eventually([&] { return f->InfoQueued() >= VR_INFO_RING_SLOTS; }));
        EXPECT_EQ(f->InfoQueued(), VR_INFO_RING_SLOTS);
        EXPECT_FALSE(done.load());
    }
    muxer.join();
    // The samples never came: the end record reconciles nothing written.
    EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    EXPECT_EQ(f->Described(), 70u);
}

TEST_F(VrAuthoringTest, PathsThatDoNotFitTheirBufferAreRefused)
{
    ProbeVRAuthoring* f = NewFilter(nullptr);
    const std::string longPath = "/usb/" + std::string(VR_PATH_SIZE, 'a');
    int result = -1;
    console([&] {
        EXPECT_EQ(f->Open(longPath.c_str(), &result), E_FAIL);
        EXPECT_EQ(f->Initialize(longPath.c_str(), &result), E_FAIL);
        EXPECT_EQ(f->Open(nullptr, &result), E_FAIL);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(f->Model(), nullptr);
}

TEST_F(VrAuthoringTest, ChapterPeriodIsCappedAndKeptAsTheBaseStep)
{
    ProbeVRAuthoring* f = NewFilter(nullptr);
    EXPECT_EQ(f->SetChapterPeriod(9000), S_OK);
    EXPECT_EQ(f->BaseStep(), 4000u);
    EXPECT_EQ(f->SetChapterPeriod(1200), S_OK);
    EXPECT_EQ(f->BaseStep(), 1200u);
    int dropped = 0;
    console([&] { dropped = f->DropAllData(); });
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(f->Realize(), E_FAIL);  // no model
    ProbeVRAuthoring* g = NewFilter(kUsbPath);
    EXPECT_EQ(g->SetChapterPeriod(3000), S_OK);
    EXPECT_EQ(g->BaseStep(), 3000u);
    EXPECT_EQ(g->Realize(), S_OK);
}

// ---- live pause, the optical disc, the shared model --------------------------------------------

TEST_F(VrAuthoringTest, LivePauseRefusesSmallCellsAndMakesTheRingFile)
{
    make_dir("/hdd/livepause/DVD_RTAV");
    ProbeVRAuthoring* f = NewFilter("/hdd/livepause");
    ASSERT_NE(f->Model(), nullptr);
    HRESULT hr = S_OK;
    const std::string err = console([&] { hr = f->SetLivePause(true, 30, 0, 5119); });
    EXPECT_EQ(hr, E_FAIL);
    console([&] { hr = f->SetLivePause(true, 30, 0, 5120); });
    EXPECT_EQ(hr, S_OK);
    const std::string vro = host("/hdd/livepause/DVD_RTAV/VR_MOVIE.VRO");
    EXPECT_EQ(std::filesystem::file_size(vro), uint64_t(30) * 5120 * 2048);
}

TEST_F(VrAuthoringTest, LivePauseRingWrapsAfterDroppingTheOldestCell)
{
    ProbeVRAuthoring* f = NewLivePauseFilter(30);
    ASSERT_NE(f, nullptr);
    // One VOB per VOBU: each repeats the first one's PTM.
    sim::PsSource source;
    for (int i = 0; i < 31; ++i)
        source.AddSyntheticVobu(1, 30);
    for (size_t i = 1; i < 31; ++i)
        source.RepeatStartPtm(i);
    Start(f);
    console([&] { Play(f, source, false); });
    CRTR_VMGI* m = f->Model();
    EXPECT_EQ(AuthoringTest::QueuedEvents(flow_),
              (std::vector<long>{FE_VR_LIVEPAUSE_CELL_DROPPED, FE_VR_LIVEPAUSE_WRAPPED}));
    EXPECT_EQ(m->GetMVOBINs(), 30);
    EXPECT_EQ(+Vob(m, 30).i32ADR_OFS, 0);
    EXPECT_EQ(+Vob(m, 29).i32ADR_OFS, 29 * 5120);
    EndHeldBack(f, source);
}

TEST_F(VrAuthoringTest, AVobWhoseListsAreFullGivesWayToTheNextOne)
{
    // Live pause: VOBs hold 900 VOBU entries and 45 time-map entries; one
    // of 30-field VOBUs fills its time map after some 750 VOBUs. On the hard
    // disk 200 time-map entries fill up after some 1580 VOBUs of 63 fields.
    struct Case {
        const char* name;
        const char* path;
        bool livePause;
        int vobus;
        uint32_t sectors, fields;
        int vobuRoom, tmRoom;
    };
    const Case cases[] = {
        {"live pause", "/hdd/livepause", true, 1000, 2, 30, 900, 45},
        {"hard disk", kHddPath, false, 1700, 1, 63, 4000, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_dir(std::string(c.path) + "/DVD_RTAV");
        ProbeVRAuthoring* f = NewFilter(c.path);
        ASSERT_NE(f->Model(), nullptr);
        if (c.livePause) {
            HRESULT hr = E_FAIL;
            console([&] { hr = f->SetLivePause(true, 2, 0, 5120); });
            ASSERT_EQ(hr, S_OK);
        }
        sim::PsSource source;
        for (int i = 0; i < c.vobus; ++i)
            source.AddSyntheticVobu(c.sectors, c.fields);
        Start(f);
        const std::string log = console([&] { Play(f, source); });
        EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP}) << "no full recording";
        for (const char* refused : {"Add_VOBU_ENT() failed", "Add_TM_ENT() failed", "xProcessPrivateInfo() failed"})
            EXPECT_EQ(log.find(refused), std::string::npos) << refused;
        CRTR_VMGI* m = f->Model();
        ASSERT_EQ(m->GetMVOBINs(), 2);
        EXPECT_EQ(+Vob(m, 1).i16TM_ENT_Ns, c.tmRoom) << "the first VOB takes its time map's last entry";
        int described = 0;
        for (int v = 1; v <= 2; ++v) {
            const M_VOBI& vob = Vob(m, v);
            const int vobus = vob.i16VOBU_ENT_Ns, tmEnts = vob.i16TM_ENT_Ns;
            EXPECT_LE(vobus, c.vobuRoom) << v;
            EXPECT_LE(tmEnts, c.tmRoom) << v;
            EXPECT_LE(+Tm(m, v, tmEnts).i16VOBU_ENTN, vobus) << v;
            described += vobus;
        }
        EXPECT_EQ(described, c.vobus) << "every VOBU is described";
        Drop(f);
        filters_.clear();
    }
}

TEST_F(VrAuthoringTest, DevDvdOpensTheDiscCopyUnderTheWorkingFolder)
{
    // ./DVD/DVD_RTAV of the working folder holds an area.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string work = host("/work");
    std::filesystem::create_directories(work + "/DVD/DVD_RTAV");
    ASSERT_EQ(chdir(work.c_str()), 0);
    {
        CRTR_VMGI maker;
        console([&] {
            ASSERT_EQ(maker.Create("./DVD/DVD_RTAV", DVR_DISC_OTHER_TREE, 0), 1);
            ASSERT_EQ(maker.Write(), 1);
            maker.Close();
        });
    }
    ProbeVRAuthoring* f = NewFilter("/dev/dvd/", false);
    ASSERT_NE(f->Model(), nullptr);
    EXPECT_EQ(f->Model()->GetDiscType(), DVR_DISC_OPTICAL);
    char* dir = f->Model()->xDupDiscPath();
    EXPECT_STREQ(dir, "./DVD/DVD_RTAV");
    free(dir);
    HRESULT hr = S_OK;
    console([&] { hr = f->AddStreamInfo(85, 129, 5, 6000000, 21, 448000); });
    EXPECT_EQ(hr, E_FAIL);
    Drop(f);
    filters_.clear();
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(VrAuthoringTest, AProcessFirstHardDiskOpenRepairsAnInterruptedChange)
{
    ProbeVRAuthoring* f = NewFilter(kHddPath);
    Drop(f);
    filters_.clear();
    // A change cut short after the working file was written: its backup is
    // still to be made.
    put_file(UDF_LOCK_IFO, UDF_WORKING_FILE);
    put_file(UDF_LOCK_UDF, UDF_WORKING_FILE);
    const std::string backup = host(std::string(UDF_WORKING_FILE) + ".bak");
    std::filesystem::remove(backup);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        console([&] {
            CVRAuthoring g;
            int result = 0;
            if (g.Open(kHddPath, &result) == S_OK)
                code = 0;
            g.Close();
        });
        _exit(code);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(host(UDF_LOCK_IFO)));
    EXPECT_FALSE(std::filesystem::exists(host(UDF_LOCK_UDF)));
    EXPECT_TRUE(std::filesystem::exists(backup));
}

TEST_F(VrAuthoringTest, ASecondFilterSharesTheHardDiskModelPastTheFirstClose)
{
    ProbeVRAuthoring* first = NewFilter(kHddPath);
    ProbeVRAuthoring* second = NewFilter(kHddPath, false, -1);
    ASSERT_NE(first->Model(), nullptr);
    EXPECT_EQ(second->Model(), first->Model());
    EXPECT_EQ(first->Model()->GetRefCount(), 2);
    CRTR_VMGI* shared = second->Model();
    console([&] { EXPECT_EQ(first->Close(), S_OK); });
    EXPECT_EQ(first->Model(), nullptr);
    EXPECT_EQ(shared->GetRefCount(), 1);
    // The database names the model by process and id, never by address.
    const std::string bytes = host_file::Text(host("/tmp/dbVR_RTR_VMGI"));
    const uint32_t entry[2] = {12, uint32_t(getpid())};
    EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(entry), sizeof entry)), std::string::npos);
    // SetRtrVmgi on the second filter releases the shared model as Close.
    CRTR_VMGI* other = new CRTR_VMGI;
    console([&] { EXPECT_EQ(second->SetRtrVmgi(other), S_OK); });
    EXPECT_EQ(second->Model(), other);
    EXPECT_EQ(second->SetRtrVmgi(nullptr), E_FAIL);
}

// The shared-model database cut short at every byte (as a process that
// ended while making it leaves it) or damaged: its entries name models of
// the process that wrote it, so the next Open makes it anew and opens the
// area, and the Close forgets it; a second filter then shares the model.
TEST_F(VrAuthoringTest, ADatabaseThatDoesNotOpenIsMadeAnew)
{
    const std::string db = "/tmp/dbVR_RTR_VMGI";
    ProbeVRAuthoring* maker = NewFilter(kUsbPath);
    const std::string whole = get_file(db);
    ASSERT_GT(whole.size(), 20u);
    Drop(maker);
    filters_.clear();
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t n = 0; n < whole.size(); ++n)
        files.push_back({"cut at " + std::to_string(n), whole.substr(0, n)});
    std::string damaged = whole;
    for (size_t i = 20; i < damaged.size(); i += 7)
        damaged[i] = char(~damaged[i]);
    files.push_back({"damaged", damaged});
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        put_file(db, bytes);
        CVRAuthoring first;
        HRESULT opened = E_FAIL, closed = E_FAIL;
        int result = 0;
        console([&] {
            opened = first.Open(kUsbPath, &result);
            closed = first.Close();
        });
        EXPECT_EQ(opened, S_OK);
        EXPECT_EQ(closed, S_OK);
    }
    put_file(db, damaged);
    ProbeVRAuthoring first, second;
    int result = 0;
    HRESULT opened = E_FAIL, shared = E_FAIL, closed = E_FAIL, closedToo = E_FAIL;
    console([&] {
        opened = first.Open(kUsbPath, &result);
        shared = second.Open(kUsbPath, &result);
    });
    EXPECT_EQ(opened, S_OK);
    EXPECT_EQ(shared, S_OK);
    EXPECT_EQ(first.Model(), second.Model());
    console([&] {
        closed = first.Close();
        closedToo = second.Close();
    });
    EXPECT_EQ(closed, S_OK);
    EXPECT_EQ(closedToo, S_OK);
}

}  // namespace

}  // namespace vr_authoring_test
