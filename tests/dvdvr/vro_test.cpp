// The VRO files of an area: creation, retried writes of a recording against
// a failing or stalled disk, seeks, truncation and removal, appended copies,
// A-B cuts, the repair after a recording, and the live-pause ring.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/common/console_capture.h"

namespace vro_test {

using namespace dvr_area;

class VmgiVroTest : public VmgiAreaTest {
protected:
    void TearDown() override
    {
        m_.Close();
        VmgiAreaTest::TearDown();
    }

    // An area of `area`'s tables on the folder, with its VRO files.
    void OpenFolder(const Area& area, const VroFiles& vros, uint8_t disc = DVR_DISC_OTHER_TREE)
    {
        put_folder(kFolder, area, vros);
        int opened = 0;
        console([&] { opened = m_.Open(kFolder, disc, nullptr, 0); });
        ASSERT_EQ(opened, 1);
    }

    std::string movie_path() const { return std::string(kFolder) + "/VR_MOVIE.VRO"; }

    // What `fn` prints on standard output and on the error stream.
    static std::pair<std::string, std::string> streams(const std::function<void()>& fn)
    {
        fflush(stdout);
        fflush(stderr);
        ConsoleCapture out;
        ConsoleCapture err(STDERR_FILENO);
        fn();
        fflush(stdout);
        fflush(stderr);
        return {out.End(), err.End()};
    }

    M_VOBI& vob(int n) { return dvrIfoPtr<M_VOBI>(dvrIfoPtr<M_AVFIT>(m_.m_pIfoHandle->pM_AVFIT)->pM_VOBI)[n - 1]; }

    CRTR_VMGI m_;
};

// The full area with its second VOB starting at sector 2: every start
// address lies inside the small VRO files of the file tests.
Area files_area()
{
    Area a = full_area();
    a.vobs[1].first_sector = 2;
    return a;
}

// ---- files ----------------------------------------------------------------------------------------

TEST_F(VmgiVroTest, NewFilesAreMadeEmptyInTheAreasDirectory)
{
    make_dir("/usb");
    ASSERT_EQ(m_.Create("/usb/fresh", DVR_DISC_OTHER_TREE, 0), 1);
    std::filesystem::remove_all(host("/usb/fresh"));
    ASSERT_EQ(console([&] { EXPECT_EQ(m_.NewVroFile(1), 1); }).find("failed"), std::string::npos);
    EXPECT_TRUE(exists("/usb/fresh/VR_STILL.VRO"));
    put_file("/usb/fresh/VR_STILL.VRO", std::string(4096, 'x'));
    console([&] { EXPECT_EQ(m_.NewVroFile(1), 1); });
    EXPECT_EQ(size_of("/usb/fresh/VR_STILL.VRO"), 0);
    EXPECT_NE(m_.m_pStillVro, nullptr);
    const std::string out = console([&] { EXPECT_EQ(m_.NewVroFile(3), 0); });
    EXPECT_EQ(Failures(out, "NewVroFile"), 1);

    char* path = m_.xDupDiscPath();
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/usb/fresh");
    free(path);
    m_.Close();
    EXPECT_EQ(m_.xDupDiscPath(), nullptr);
}

TEST_F(VmgiVroTest, WritesLandAtTheirSectorAndSeeksStayInTheFile)
{
    OpenFolder(files_area(), {{"VR_MOVIE.VRO", 4}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    uint8_t* data = blocks_buffer(2);
    memset(data, 0x5A, 2 * VLDVD_BLOCK_SIZE);
    EXPECT_EQ(m_.WriteVroFile(0, data, 2, 3), 2);
    EXPECT_EQ(size_of(movie_path()), 5 * 2048);
    EXPECT_EQ(get_file(movie_path()).substr(3 * 2048), std::string(2 * 2048, char(0x5A)));
    EXPECT_EQ(m_.WriteVroFile(2, data, 1, 0), 1);
    EXPECT_EQ(m_.WriteVroFile(5, data, 1, 0), 0);
    // Past the end is no place to write.
    console([&] { EXPECT_EQ(m_.WriteVroFile(1, data, 1, 9), 0); });

    EXPECT_EQ(m_.SeekVroFile(0, 4 * 2048), uint64_t(4 * 2048));
    EXPECT_EQ(m_.SeekVroFile(0, 6 * 2048), ~uint64_t(0));
    EXPECT_EQ(m_.SeekVroFile(3, 0), ~uint64_t(0));
}

TEST_F(VmgiVroTest, FailingWritesAreTriedFourTimes)
{
    struct Case {
        const char* what;
        uint8_t type;
        const char* file;
        int times;         // failing attempts in a row (-1 all)
        uint32_t hold_ms;  // the first attempt's stall
        int attempts;
        int retry_lines;
        bool gave_up;
        int written;
    };
    const Case cases[] = {
        {"movie keeps failing", 0, "VR_MOVIE.VRO", -1, 0, 4, 3, true, 0},
        {"movie fails once", 0, "VR_MOVIE.VRO", 1, 0, 2, 1, false, 2},
        {"movie stalls 11 s", 0, "VR_MOVIE.VRO", -1, 11000, 1, 0, false, 0},
        {"movie stalls 10 s twice", 0, "VR_MOVIE.VRO", -1, 10000, 2, 1, false, 0},
        {"movie stalls 10 s once", 0, "VR_MOVIE.VRO", 1, 10000, 2, 1, false, 2},
        {"still stalls and keeps failing", 1, "VR_STILL.VRO", -1, 11000, 4, 0, true, 0},
    };
    OpenFolder(files_area(), {{"VR_MOVIE.VRO", 4}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    uint8_t* data = blocks_buffer(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storage().reset();
        const std::string path = std::string(kFolder) + "/" + c.file;
        // Short writes: nothing moves.
        storage().add_fault({sim::StoreCall::Write, path, 0, 0, 1, c.times, c.hold_ms});
        int written = -1;
        const auto [out, err] = streams([&] { written = m_.WriteVroFile(c.type, data, 2, 1); });
        EXPECT_EQ(storage().calls(sim::StoreCall::Write, path), c.attempts);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(count_of(out, "()-i64WriteTime-pli_getPTS()="), c.retry_lines) << out;
        EXPECT_EQ(count_of(err, "]:WriteVroFile()- write fail: nCnt = 3\n"), c.gave_up ? 1 : 0) << err;
        EXPECT_EQ(count_of(err, "]:WriteVroFile()- Error: <<WriteFile>> - fail\n"), c.gave_up ? 1 : 0);
        EXPECT_EQ(Failures(out, "WriteVroFile"), c.gave_up ? 1 : 0);
    }
}

TEST_F(VmgiVroTest, TruncationCutsOrRemovesAndReportsFailures)
{
    OpenFolder(files_area(), {{"VR_MOVIE.VRO", 8}, {"VR_STILL.VRO", 10}, {"VR_AUDIO.VRO", 2}});
    EXPECT_EQ(m_.TruncateVroFile(1, 3), 1);
    EXPECT_EQ(size_of(std::string(kFolder) + "/VR_STILL.VRO"), 3 * 2048);
    EXPECT_EQ(m_.m_pStillVro->size, 3u);

    // 0 removes the file from the directory; its handle stays open.
    EXPECT_EQ(m_.TruncateVroFile(0, 0), 1);
    EXPECT_FALSE(exists(movie_path()));
    EXPECT_NE(m_.m_pMovieVro, nullptr);

    const std::string audio = std::string(kFolder) + "/VR_AUDIO.VRO";
    for (sim::StoreCall call : {sim::StoreCall::Ftruncate, sim::StoreCall::Fsync}) {
        storage().reset();
        storage().add_fault({call, audio, EIO, 0, 1, 1});
        const std::string out = console([&] { EXPECT_EQ(m_.TruncateVroFile(2, 1), 0); });
        EXPECT_EQ(Failures(out, "TruncateVroFile"), 1);
    }
    EXPECT_EQ(size_of(audio), 1 * 2048);  // the fsync failed after the cut
    storage().reset();
    storage().add_fault({sim::StoreCall::Unlink, audio, EACCES, 0, 1, 1});
    console([&] { EXPECT_EQ(m_.TruncateVroFile(2, 0), 0); });
    EXPECT_TRUE(exists(audio));
}

TEST_F(VmgiVroTest, CopiesLandWhereTheyAreToldSixteenSectorsAtATime)
{
    OpenFolder(files_area(), {{"VR_MOVIE.VRO", 3}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    put_file("/usb/source/VR_MOVIE.VRO", pattern(50 * 2048, 7));
    VLDVD_READER* reader = VLDVDOpen("/usb/source");
    ASSERT_NE(reader, nullptr);
    VLDVD_FILE* source = nullptr;
    console([&] { source = VLDVDFileOpen(reader, 0, VLDVD_VR_MOVIE); });
    ASSERT_NE(source, nullptr);

    // The destination's size in sectors before each write: 16, 16, 8 apart.
    std::vector<int64_t> before;
    storage().set_observer([&](sim::StoreCall call, const std::string& path) {
        if (call == sim::StoreCall::Write && path == movie_path())
            before.push_back(size_of(movie_path()) / 2048);
    });
    EXPECT_EQ(m_.PGCopyVROFile(0, source, 5, 45, 3), 1);
    storage().set_observer(nullptr);
    EXPECT_EQ(before, (std::vector<int64_t>{3, 19, 35}));
    const std::string movie = get_file(movie_path());
    ASSERT_EQ(movie.size(), size_t(43 * 2048));
    EXPECT_EQ(movie.substr(3 * 2048), get_file("/usb/source/VR_MOVIE.VRO").substr(5 * 2048, 40 * 2048));
    EXPECT_EQ(m_.m_pMovieVro->size, 43u);
    // Over the file's last sectors and past its end: the file grows to the
    // copy's end; a copy that would leave a hole is refused.
    EXPECT_EQ(m_.PGCopyVROFile(0, source, 0, 5, 40), 1);
    EXPECT_EQ(m_.m_pMovieVro->size, 45u);
    EXPECT_EQ(get_file(movie_path()).substr(40 * 2048), get_file("/usb/source/VR_MOVIE.VRO").substr(0, 5 * 2048));
    console([&] { EXPECT_EQ(m_.PGCopyVROFile(0, source, 0, 5, 46), 0); });
    EXPECT_EQ(size_of(movie_path()), 45 * 2048);

    // A file not open yet is made first; a short read fails the copy.
    std::filesystem::remove(host(std::string(kFolder) + "/VR_AUDIO.VRO"));
    VLDVDFileClose(m_.m_pAudioVro);
    m_.m_pAudioVro = nullptr;
    console([&] { EXPECT_EQ(m_.PGCopyVROFile(2, source, 0, 2, 0), 1); });
    EXPECT_EQ(size_of(std::string(kFolder) + "/VR_AUDIO.VRO"), 2 * 2048);
    const std::string out = console([&] { EXPECT_EQ(m_.PGCopyVROFile(2, source, 40, 60, 2), 0); });
    EXPECT_EQ(Failures(out, "PGCopyVROFile"), 1);
    VLDVDFileClose(source);
    VLDVDClose(reader);
}

TEST_F(VmgiVroTest, AbCutsNeedAWritableDisc)
{
    storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
    OpenFolder(files_area(), {{"VR_MOVIE.VRO", 10}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    const std::string before = get_file(movie_path());
    console([&] { EXPECT_EQ(m_.ABDelVROFile(0, 2, 4), 1); });
    EXPECT_EQ(get_file(movie_path()), before.substr(0, 2 * 2048) + before.substr(5 * 2048));
    EXPECT_EQ(m_.m_pMovieVro->size, 7u);
    const std::string out = console([&] { EXPECT_EQ(m_.ABDelVROFile(0, 20, 30), 0); });
    EXPECT_EQ(Failures(out, "ABDelVROFile"), 1);

    m_.Close();
    OpenFolder(files_area(), {{"VR_MOVIE.VRO", 10}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}}, DVR_DISC_OPTICAL);
    const std::string refused = console([&] { EXPECT_EQ(m_.ABDelVROFile(0, 2, 4), 0); });
    EXPECT_EQ(Failures(refused, "ABDelVROFile"), 1);
    EXPECT_EQ(size_of(movie_path()), 10 * 2048);
}

// ---- repair after a recording ---------------------------------------------------------------------

// Two programs; the recording is program 2: VOB 2 from sector 20, three
// VOBUs of 4, 6 and 8 sectors and 30 fields each, a time-map entry at VOBU 3.
Area recorded_area(bool last_still = false)
{
    Area a;
    a.vobs = {Vob{90000, 90000 + 29 * 3003, 0, {{20, 30}}, {}},
              Vob{500000, 500000 + 44 * 3003, 20, {{4, 30}, {6, 30}, {8, 30}}, {{1, 0, 0}, {3, 2, 10}}}};
    a.programs = {Program{1}, Program{last_still ? uint16_t(2) : uint16_t(1)}};
    a.cells = {movie_cell(1, 90000, 90000 + 29 * 3003), movie_cell(2, 500000, 500000 + 44 * 3003)};
    if (last_still) {
        a.groups = {StillGroup{0, {StillEntry{0, 4}}}};
        a.cells.push_back(still_cell(1, 1, 1));
    }
    return a;
}

TEST_F(VmgiVroTest, RepairDropsVobusUntilTheWrittenDataHoldsThem)
{
    OpenFolder(recorded_area(), {{"VR_MOVIE.VRO", 40}});
    EXPECT_EQ(m_.FixFailRecord(1, 18, 9), 1);
    // 8 then 6 sectors dropped: 4 described, 60 fields = 30 frames less.
    EXPECT_EQ(+vob(2).i16VOBU_ENT_Ns, 1);
    EXPECT_EQ(+vob(2).VOB_V_E_PTM.base, 500000u + 14 * 3003);
    int start = 0;
    int end = 0;
    ASSERT_EQ(m_.GetCellPTM(0, 2, &start, &end), 1);
    EXPECT_EQ(end, 500000 + 14 * 3003);
    EXPECT_EQ(+vob(2).i16TM_ENT_Ns, 1);  // the entry at VOBU 3 lay past the end
    EXPECT_EQ(size_of(movie_path()), (20 + 4) * 2048);
    EXPECT_EQ(+vob(1).i16VOBU_ENT_Ns, 1);
}

TEST_F(VmgiVroTest, RepairOfMoreWrittenDataOnlyCutsTheFile)
{
    OpenFolder(recorded_area(), {{"VR_MOVIE.VRO", 60}});
    EXPECT_EQ(m_.FixFailRecord(0, 18, 30), 1);
    EXPECT_EQ(+vob(2).i16VOBU_ENT_Ns, 3);
    EXPECT_EQ(+vob(2).i16TM_ENT_Ns, 2);
    EXPECT_EQ(size_of(movie_path()), (20 + 18) * 2048);
}

TEST_F(VmgiVroTest, RepairRefusesARecordingThatEndsInAStillCell)
{
    OpenFolder(recorded_area(true), {{"VR_MOVIE.VRO", 40}, {"VR_STILL.VRO", 5}});
    const std::string out = console([&] { EXPECT_EQ(m_.FixFailRecord(1, 18, 9), 0); });
    EXPECT_EQ(Failures(out, "FixFailRecord"), 1);
    EXPECT_EQ(+vob(2).i16VOBU_ENT_Ns, 3);
    EXPECT_EQ(size_of(movie_path()), 40 * 2048);
}

// Nothing of the only recording written: the file the tables announce is
// emptied, not removed; a failed cut is reported.
TEST_F(VmgiVroTest, RepairOfAnUnwrittenOnlyRecordingKeepsAnEmptyFile)
{
    Area a;
    a.vobs = {Vob{90000, 90000 + 14 * 3003, 0, {{4, 30}}, {{1, 0, 0}}}};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, 90000, 90000 + 14 * 3003)};
    OpenFolder(a, {{"VR_MOVIE.VRO", 4}});
    EXPECT_EQ(m_.FixFailRecord(1, 4, 0), 1);
    EXPECT_TRUE(exists(movie_path()));
    EXPECT_EQ(size_of(movie_path()), 0);
    EXPECT_EQ(+vob(1).i16VOBU_ENT_Ns, 0);
    EXPECT_EQ(+vob(1).VOB_V_E_PTM.base, 90000u);

    storage().add_fault({sim::StoreCall::Ftruncate, movie_path(), EIO, 0, 1, 1});
    console([&] { EXPECT_EQ(m_.FixFailRecord(0, 0, 0), 0); });
}

// ---- the live-pause ring --------------------------------------------------------------------------

TEST_F(VmgiVroTest, LivePauseFileIsCheckedAgainstTheRingSize)
{
    struct Case {
        const char* what;
        int64_t bytes;  // -1: no file
        int result;
    };
    const Case cases[] = {
        {"missing", -1, 0},
        {"empty", 0, 0},
        {"short", 3 * 5 * 2048 - 2048, 2},
        {"exact", 3 * 5 * 2048, 1},
        {"longer", 4 * 5 * 2048, 1},
    };
    OpenFolder(Area{}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(host(movie_path()));
        if (c.bytes >= 0)
            put_sparse(movie_path(), c.bytes);
        int result = -1;
        const std::string out = console([&] { result = m_.CheckLPVROExist(3, 5); });
        EXPECT_EQ(result, c.result);
        if (c.result != 0) {
            EXPECT_NE(out.find("]:CheckLPVROExist()- st_size = " + std::to_string(c.bytes) + ", VRO:30720\n"),
                      std::string::npos)
                << out;
        }
    }
}

TEST_F(VmgiVroTest, LivePauseFileGetsTheRingSize)
{
    OpenFolder(Area{}, {});
    m_.SetLivePauseState(true, 3);
    console([&] { ASSERT_EQ(m_.NewVroFile(0), 1); });
    console([&] { EXPECT_EQ(m_.InitLivePauseVroFile(5), 1); });
    EXPECT_EQ(size_of(movie_path()), 15 * 2048);
    EXPECT_EQ(m_.m_pMovieVro->size, 15u);
    EXPECT_EQ(m_.CheckLPVROExist(3, 5), 1);
}

// The ring drops its oldest cell whole: the later VOB keeps its place in
// the ring file, the navigator's position moves one cell and one VOB lower
// and the dropped frames count in the offset.
TEST_F(VmgiVroTest, LivePauseDropsTheOldestCell)
{
    OpenFolder(recorded_area(), {{"VR_MOVIE.VRO", 40}});
    m_.SetLivePauseState(true, 2);
    m_.m_oVrNav.oRead.nVOBI = 5;
    m_.m_oVrNav.oRead.nCell = 5;
    console([&] { EXPECT_EQ(m_.LivePause(), 1); });
    EXPECT_EQ(m_.m_nLivePauseOffset, 29);
    EXPECT_EQ(m_.m_oVrNav.oRead.nVOBI, 4);
    EXPECT_EQ(m_.m_oVrNav.oRead.nCell, 4);
    EXPECT_EQ(m_.GetMVOBINs(), 1);
    EXPECT_EQ(+vob(1).i32ADR_OFS, 20);
    int start = 0, end = 0;
    ASSERT_EQ(m_.GetCellPTM(0, 1, &start, &end), 1);
    EXPECT_EQ(start, 500000);
    EXPECT_EQ(size_of(movie_path()), 40 * 2048);
}

// The ring's length: program 1's, plus the frames already dropped from its
// front.
TEST_F(VmgiVroTest, LivePauseLengthCountsTheDroppedFrames)
{
    struct Case {
        uint8_t tv;
        uint32_t frame;     // ticks a frame
        int32_t offset;     // frames dropped
        uint32_t seconds;
        uint32_t frames;
    };
    // A cell of 301 frames: 12 s and 1 frame at 25 frames/s; 10 s and 1
    // frame at 30000/1001, whose 61 frames make 2 s and 2 frames.
    const Case cases[] = {
        {1, 3600, 0, 12, 1},
        {1, 3600, 50, 14, 1},
        {0, 3003, 60, 12, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Area a;
        a.movie_streams = {Stream{c.tv}};
        a.vobs = {Vob{90000, 90000 + 300 * c.frame, 0, {{10, 60}}, {{1, 0, 0}}}};
        a.programs = {Program{1}};
        a.cells = {movie_cell(1, 90000, 90000 + 300 * c.frame)};
        m_.Close();
        OpenFolder(a, {{"VR_MOVIE.VRO", 10}});
        uint32_t seconds = 9;
        uint32_t frames = 9;
        std::string out = console([&] { EXPECT_EQ(m_.GetLivePauseTotalLength(&seconds, &frames), 0); });
        EXPECT_EQ(Failures(out, "GetLivePauseTotalLength"), 1);
        EXPECT_EQ(seconds, 0u);
        EXPECT_EQ(frames, 0u);
        m_.SetLivePauseState(true, 4);
        m_.m_nLivePauseOffset = c.offset;
        EXPECT_EQ(m_.GetLivePauseTotalLength(&seconds, &frames), 1);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(frames, c.frames);
    }
}

}  // namespace vro_test
