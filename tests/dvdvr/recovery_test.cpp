// Load check and recovery of the hard-disk area: verdicts, the cut of the
// original chain at a broken cell, a recording rebuilt from its movie data
// (VOBU entries, time map, first-reference sizes), and the repair an open
// makes after an unclean close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_open.h"
#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/dvdvr/vr_streams.h"
#include "tests/dvdvr/vr_synth.h"

namespace recovery_test {

using dvr_area::Area;
using dvr_area::movie_cell;

namespace {

constexpr uint32_t kTicks625 = 3600;

class RecoveryTest : public VmgiAreaTest {
protected:
    void TearDown() override
    {
        m_.Close();
        VmgiAreaTest::TearDown();
    }

    // An empty hard-disk area with `movie` as VR_MOVIE.VRO, opened.
    void OpenEmpty(const std::string& movie)
    {
        Area empty;
        empty.movie_streams.clear();
        empty.still_streams.clear();
        put_hdd(empty, {});
        put_file(std::string(kHddTree) + "/VR_MOVIE.VRO", movie);
        int opened = 0;
        console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
        ASSERT_EQ(opened, 1);
    }

    int Recover(uint32_t first, uint32_t end)
    {
        int result = -1;
        last_out_ = console([&] { result = m_.xRecovery(first, kHddTree, end); });
        return result;
    }

    int Verdict(int* truncate_to = nullptr, int* file_sectors = nullptr, uint16_t* cell = nullptr)
    {
        int t = -1, f = -1;
        uint16_t c = 0;
        int verdict = -1;
        last_out_ = console([&] { verdict = m_.xLoadingCheck(&t, kHddTree, &f, &c); });
        if (truncate_to)
            *truncate_to = t;
        if (file_sectors)
            *file_sectors = f;
        if (cell)
            *cell = c;
        return verdict;
    }

    M_VOBI& vobi(int n) { return dvrIfoPtr<M_VOBI>(dvrIfoPtr<M_AVFIT>(m_.m_pIfoHandle->pM_AVFIT)->pM_VOBI)[n - 1]; }
    M_CI& cell(int n) { return *dvrIfoPtr<M_CI>(m_.xGetPGCCellEntry(0, n)->pCI); }
    int64_t movie_size() { return int64_t(std::filesystem::file_size(host(std::string(kHddTree) + "/VR_MOVIE.VRO"))); }

    CRTR_VMGI m_;
    std::string last_out_;
};

TEST_F(RecoveryTest, PackAndPictureClassifiers)
{
    OpenEmpty("");
    uint8_t pack[vr_synth::kPack];
    int offset = -1;
    vr_synth::nav_pack(pack);
    EXPECT_EQ(m_.xIsNavPack(pack), 1);
    EXPECT_EQ(m_.xGetPackType(pack, &offset), 1);
    // Another recorder's navigation pack (the optical-disc length).
    pack[42] = 0x07;
    EXPECT_EQ(m_.xIsNavPack(pack), -1);
    vr_synth::video_pack(pack, 0, false);
    EXPECT_EQ(m_.xGetPackType(pack, &offset), 2);
    EXPECT_EQ(offset, 14);

    int counter = 0, consumed = 0, tref = -1;
    const uint8_t i_picture[2] = {0x01, 0x4F};  // temporal reference 5, I
    EXPECT_EQ(m_.xParsePictureHeader(&counter, i_picture, &consumed, &tref), 1);
    EXPECT_EQ(tref, 5);
    EXPECT_EQ(consumed, 7);
    const uint8_t b_picture[2] = {0x00, 0x1F};
    EXPECT_EQ(m_.xParsePictureHeader(&counter, b_picture, &consumed, &tref), 3);
    const uint8_t other[2] = {0x00, 0x27};
    EXPECT_EQ(m_.xParsePictureHeader(&counter, other, &consumed, &tref), 0);
    EXPECT_EQ(consumed, 1);
    EXPECT_EQ(counter, 3);

    const struct {
        uint16_t w, h;
        int code;
    } sizes[] = {{720, 576, 0}, {704, 480, 1}, {352, 576, 2}, {352, 480, 2}, {352, 288, 3},
                 {352, 240, 3}, {544, 576, 4}, {480, 480, 5}, {640, 480, -1}, {352, 100, -1}};
    for (const auto& s : sizes)
        EXPECT_EQ(m_.xGetVideoResolutionCode(s.w, s.h), s.code) << s.w << "x" << s.h;
}

TEST_F(RecoveryTest, EmptyAreaPassesAndALeftoverMovieFileIsToBeEmptied)
{
    OpenEmpty("");
    EXPECT_EQ(Verdict(), 1);
    put_file(std::string(kHddTree) + "/VR_MOVIE.VRO", std::string(10 * vr_synth::kPack, 'x'));
    int truncate_to = -1, file_sectors = -1;
    EXPECT_EQ(Verdict(&truncate_to, &file_sectors), 2);
    EXPECT_EQ(file_sectors, 10);
    EXPECT_EQ(truncate_to, 0);
    // Found at an open after an unclean close, the file is removed.
    m_.Close();
    dvrIfoClose_MMAP_File();
    ASSERT_NO_FATAL_FAILURE(LeaveLoadCheckSet());
    g_nIsIFOOpenChecked = 0;
    int opened = 0;
    console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(std::filesystem::exists(host(std::string(kHddTree) + "/VR_MOVIE.VRO")));
}

TEST_F(RecoveryTest, RecordingRebuiltFromItsMovieData)
{
    const std::string movie = vr_synth::stream(6);
    OpenEmpty(movie);
    ASSERT_EQ(Recover(0, 12), 1) << last_out_;
    ASSERT_EQ(int(m_.GetMVOBINs()), 1);
    ASSERT_EQ(m_.GetOrgPGNs(), 1);
    const M_VOBI& v = vobi(1);
    EXPECT_EQ(uint32_t(v.i16VOBU_ENT_Ns), 6);
    for (int u = 1; u <= 6; ++u) {
        int sectors = 0, frames = 0, first_ref = 0;
        EXPECT_EQ(m_.GetMVOBU_SZ(1, u, &sectors), 1);
        EXPECT_EQ(m_.GetMVOBU_PB_TM(1, u, &frames), 1);
        EXPECT_EQ(m_.GetMVOBU_1STREF_SZ(1, u, &first_ref), 1);
        EXPECT_EQ(sectors, 2) << u;
        EXPECT_EQ(frames, 2) << u;
        EXPECT_EQ(first_ref, 2) << u;
    }
    EXPECT_EQ(uint32_t(v.i16TM_ENT_Ns), 1);
    EXPECT_EQ(uint32_t(v.VOB_V_S_PTM.base), vr_synth::kFirstPts);
    EXPECT_EQ(uint32_t(v.VOB_V_E_PTM.base), vr_synth::kFirstPts + 12 * kTicks625);
    EXPECT_EQ(uint32_t(cell(1).C_V_S_PTM.base), vr_synth::kFirstPts);
    EXPECT_EQ(uint32_t(cell(1).C_V_E_PTM.base), vr_synth::kFirstPts + 12 * kTicks625);
    char is_new = 0;
    EXPECT_EQ(m_.GetIsNewRecPG(1, &is_new), 1);
    EXPECT_EQ(is_new, 1);
    EXPECT_EQ(m_.xCheck_MVOBU_1STREF_SZ(1), 1);
    EXPECT_EQ(Verdict(), 1) << last_out_;
    // A first-reference size that disagrees with the data.
    dvrIfoPtr<VOBU_ENT>(v.pVOBU_ENT)[3].by1STREF_SZ = 1;
    console([&] { EXPECT_EQ(m_.xCheck_MVOBU_1STREF_SZ(1), 0); });
    console([&] { EXPECT_EQ(m_.xCheck_MVOBU_1STREF_SZ(0), 0); });
}

TEST_F(RecoveryTest, UnfinishedRecordingEndsAtItsLastNavigationPack)
{
    OpenEmpty(vr_synth::stream(5, false));
    ASSERT_EQ(Recover(0, 10), 1) << last_out_;
    // The last VOBU goes; its navigation pack joins the one before.
    EXPECT_EQ(uint32_t(vobi(1).i16VOBU_ENT_Ns), 4);
    int sectors = 0;
    EXPECT_EQ(m_.GetMVOBU_SZ(1, 4, &sectors), 1);
    EXPECT_EQ(sectors, 3);
    EXPECT_EQ(movie_size(), 9 * vr_synth::kPack);
    EXPECT_EQ(Verdict(), 1) << last_out_;
}

TEST_F(RecoveryTest, DataThatIsNotARecordingOfThisRecorderIsRefused)
{
    std::string movie = vr_synth::stream(3);
    OpenEmpty(movie.substr(vr_synth::kPack));  // starts with a video pack
    EXPECT_EQ(Recover(0, 5), 0);
    EXPECT_EQ(Failures(last_out_, "xScanRecoveryVobus"), 1);
    EXPECT_EQ(int(m_.GetMVOBINs()), 0);
    // A video packet whose length reaches past its pack.
    m_.Close();
    movie[vr_synth::kPack + 18] = char(0x7F);
    OpenEmpty(movie);
    EXPECT_EQ(Recover(0, 6), 0);
    EXPECT_EQ(int(m_.GetMVOBINs()), 0);
    // A navigation pack alone: no VOBU, no picture.
    m_.Close();
    OpenEmpty(vr_synth::stream(1).substr(0, vr_synth::kPack));
    EXPECT_EQ(Recover(0, 1), 0);
    EXPECT_EQ(Failures(last_out_, "xScanRecoveryVobus"), 1);
    EXPECT_EQ(int(m_.GetMVOBINs()), 0);
}

// On the hard disk a VOB holds at most its slot's VOBUs: a longer recording
// continues in further VOBs and cells of the same program.
TEST_F(RecoveryTest, LongerRecordingThanOneVobSlotBecomesFurtherVobs)
{
    const int room = GetVmgiMaxNs(10);
    const int vobus = room + 3;
    OpenEmpty(vr_synth::stream(vobus));
    ASSERT_EQ(Recover(0, uint32_t(2 * vobus)), 1) << last_out_.substr(0, 2000);
    ASSERT_EQ(int(m_.GetMVOBINs()), 2);
    EXPECT_EQ(uint32_t(vobi(1).i16VOBU_ENT_Ns), room);
    EXPECT_EQ(uint32_t(vobi(2).i16VOBU_ENT_Ns), 3);
    EXPECT_EQ(uint32_t(vobi(2).i32ADR_OFS), 2 * room);
    EXPECT_EQ(uint32_t(vobi(2).VOB_V_S_PTM.base), vr_synth::kFirstPts + uint32_t(2 * room) * kTicks625);
    EXPECT_EQ(m_.GetOrgPGNs(), 1);
    int cells = 0;
    EXPECT_EQ(m_.GetOrgPGCellNs(1, &cells), 1);
    EXPECT_EQ(cells, 2);
    EXPECT_EQ(m_.xCheck_MVOBU_1STREF_SZ(2), 1);
    EXPECT_EQ(Verdict(), 1) << last_out_.substr(0, 2000);
}

// A rebuilt recording's VOBs are labelled with the aspect of their sequence
// headers (4:3 or 16:9, the labels the format has): a change of aspect
// starts the next VOB.
TEST_F(RecoveryTest, RebuiltVobsCarryTheAspectOfTheirSequenceHeaders)
{
    using vr_synth::kAspect16x9;
    using vr_synth::kAspect4x3;
    struct Case {
        const char* name;
        std::vector<uint8_t> aspects;  // codes of VOBUs 1, 2, ... (the last for the rest)
        std::vector<int> vobus;        // VOBUs of each rebuilt VOB
        std::vector<int> labels;       // and its label: 0 4:3, 1 16:9
        int records;
    };
    const Case cases[] = {
        {"16:9", {kAspect16x9}, {6}, {1}, 1},
        {"4:3", {kAspect4x3}, {6}, {0}, 1},
        {"square samples show nearest 4:3", {1}, {6}, {0}, 1},
        {"2.21:1 shows nearest 16:9", {4}, {6}, {1}, 1},
        {"a reserved code keeps 4:3", {9}, {6}, {0}, 1},
        {"4:3 then 16:9", {kAspect4x3, kAspect4x3, kAspect16x9}, {2, 4}, {0, 1}, 2},
        {"16:9, 4:3 and 16:9 again", {kAspect16x9, kAspect4x3, kAspect4x3, kAspect16x9}, {1, 2, 3}, {1, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_.Close();
        OpenEmpty(vr_synth::stream(6, true, true, c.aspects));
        ASSERT_EQ(Recover(0, 12), 1) << last_out_;
        ASSERT_EQ(m_.GetMVOBINs(), int(c.vobus.size()));
        int cells = 0;
        EXPECT_EQ(m_.GetOrgPGCellNs(1, &cells), 1);
        EXPECT_EQ(cells, int(c.vobus.size()));
        const M_AVFIT& movie = *dvrIfoPtr<M_AVFIT>(m_.m_pIfoHandle->pM_AVFIT);
        EXPECT_EQ(movie.M_AVFITI.byM_VOB_STI_Ns, c.records);
        for (size_t v = 0; v < c.vobus.size(); ++v) {
            const M_VOBI& vob = vobi(int(v) + 1);
            EXPECT_EQ(+vob.i16VOBU_ENT_Ns, c.vobus[v]) << v;
            ASSERT_GE(vob.byM_VOB_STIN, 1);
            ASSERT_LE(vob.byM_VOB_STIN, c.records);
            const uint16_t atr = dvrIfoPtr<M_VOB_STI>(movie.pM_VOB_STI)[vob.byM_VOB_STIN - 1].i16V_ATR;
            EXPECT_EQ(atr >> 10 & 3, c.labels[v]) << v;
            // MPEG-2, 625/50, 720 wide: the rest as before.
            EXPECT_EQ(atr & ~0x0C00, 0x5000) << v;
        }
        EXPECT_EQ(Verdict(), 1) << last_out_;
    }
}

TEST_F(RecoveryTest, CellVerdictsAndTheirRepairs)
{
    OpenEmpty(vr_synth::stream(6));
    ASSERT_EQ(Recover(0, 12), 1);
    // A cell ending after its VOB.
    cell(1).C_V_E_PTM.base = vobi(1).VOB_V_E_PTM.base + 1;
    uint16_t c = 0;
    EXPECT_EQ(Verdict(nullptr, nullptr, &c), 3);
    EXPECT_EQ(c, 1);
    cell(1).C_V_E_PTM.base = vobi(1).VOB_V_E_PTM.base;
    // VOBs past the movie file's end: the whole VOBUs inside stay.
    ASSERT_EQ(m_.TruncateVroFile(0, 7), 1);
    EXPECT_EQ(Verdict(nullptr, nullptr, &c), 4);
    EXPECT_EQ(c, 1);
    console([&] { EXPECT_EQ(m_.xCellErrorRecovery(1, true), 1); });
    EXPECT_EQ(uint32_t(vobi(1).i16VOBU_ENT_Ns), 3);
    EXPECT_EQ(uint32_t(vobi(1).VOB_V_E_PTM.base), vr_synth::kFirstPts + 6 * kTicks625);
    EXPECT_EQ(uint32_t(cell(1).C_V_E_PTM.base), uint32_t(vobi(1).VOB_V_E_PTM.base));
    EXPECT_EQ(movie_size(), 6 * vr_synth::kPack);
    EXPECT_EQ(Verdict(), 1) << last_out_;
}

// A movie file ending inside the first VOBU of a cell: nothing of the cell
// can play, so it goes with its program, and the area checks whole again;
// the programs before it stay.
TEST_F(RecoveryTest, CellWithoutAWholeVobuInsideTheFileGoes)
{
    std::string movie = vr_synth::stream(2) + vr_synth::stream(2);
    OpenEmpty(movie);
    ASSERT_EQ(Recover(0, 4), 1);
    ASSERT_EQ(Recover(4, 8), 1);
    // The file ends after the navigation pack of the second VOB.
    ASSERT_EQ(m_.TruncateVroFile(0, 5), 1);
    console([&] { EXPECT_EQ(m_.xCellErrorRecovery(2, true), 1); });
    EXPECT_EQ(m_.GetOrgPGNs(), 1);
    EXPECT_EQ(m_.GetOrgPGTotalCellNs(), 1);
    EXPECT_EQ(int(m_.GetMVOBINs()), 1);
    EXPECT_EQ(uint32_t(vobi(1).i16VOBU_ENT_Ns), 2);
    EXPECT_EQ(movie_size(), 4 * vr_synth::kPack);
    EXPECT_EQ(Verdict(), 1) << last_out_;
}

TEST_F(RecoveryTest, CuttingTheChainAtACellOfTheThirdProgram)
{
    // Programs of 1, 1 and 2 recovered cells.
    std::string movie;
    for (int i = 0; i < 4; ++i)
        movie += vr_synth::stream(2);
    for (bool keep_second : {false, true}) {
        SCOPED_TRACE(keep_second);
        m_.Close();
        dvrIfoClose_MMAP_File();
        g_nIsIFOOpenChecked = 0;
        OpenEmpty(movie);
        for (uint32_t first : {0u, 4u, 8u})
            ASSERT_EQ(Recover(first, first + 4), 1);
        // The third program takes the fourth VOB as its second cell.
        const uint32_t start = vr_synth::kFirstPts, stop = start + 4 * kTicks625;
        m_.Add_M_VOB(1, 12);
        int fields = 4, sectors = 2, first_ref = 2;
        for (int i = 0; i < 2; ++i)
            m_.Add_VOBU_ENT(&first_ref, &fields, &sectors);
        m_.xSetLastMVOBIPTM(&start, &stop);
        m_.Add_ORG_PG_M_Cell(3, 4);
        m_.xSetLastOrgCellPTM(&start, &stop);
        ASSERT_EQ(m_.GetOrgPGTotalCellNs(), 4);
        const uint16_t at = keep_second ? 4 : 3;
        console([&] { EXPECT_EQ(m_.xCellErrorRecovery(at, false), 1); });
        EXPECT_EQ(m_.GetOrgPGNs(), keep_second ? 3 : 2);
        EXPECT_EQ(m_.GetOrgPGTotalCellNs(), at - 1);
        EXPECT_EQ(int(m_.GetMVOBINs()), at - 1);
        if (keep_second) {
            int cells = 0;
            EXPECT_EQ(m_.GetOrgPGCellNs(3, &cells), 1);
            EXPECT_EQ(cells, 1);
        }
        EXPECT_EQ(movie_size(), int64_t(at - 1) * 4 * vr_synth::kPack);
    }
}

// A repair whose cut of the movie file fails changes no table: the next
// check finds the area as it was and repairs it then.
TEST_F(RecoveryTest, RepairWhoseCutFailsLeavesTheTables)
{
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        m_.Close();
        dvrIfoClose_MMAP_File();
        g_nIsIFOOpenChecked = 0;
        OpenEmpty(vr_synth::stream(2) + vr_synth::stream(2) + vr_synth::stream(2));
        for (uint32_t first : {0u, 4u, 8u})
            ASSERT_EQ(Recover(first, first + 4), 1);
        // With `keep` the file ends inside VOB 3's second VOBU.
        if (keep) {
            ASSERT_EQ(m_.TruncateVroFile(0, 11), 1);
        }
        const std::string movie = get_file(std::string(kHddTree) + "/VR_MOVIE.VRO");
        const uint16_t cell = keep ? 3 : 2;
        storage().add_fault({sim::StoreCall::Ftruncate, std::string(kHddTree) + "/VR_MOVIE.VRO", EIO, 0, 1, 1});
        int done = -1;
        console([&] { done = m_.xCellErrorRecovery(cell, keep); });
        storage().reset();
        EXPECT_EQ(done, 0);
        EXPECT_EQ(m_.GetOrgPGNs(), 3);
        EXPECT_EQ(m_.GetOrgPGTotalCellNs(), 3);
        EXPECT_EQ(int(m_.GetMVOBINs()), 3);
        EXPECT_EQ(uint32_t(vobi(3).i16VOBU_ENT_Ns), 2u);
        EXPECT_TRUE(get_file(std::string(kHddTree) + "/VR_MOVIE.VRO") == movie);
        console([&] { done = m_.xCellErrorRecovery(cell, keep); });
        EXPECT_EQ(done, 1);
        EXPECT_EQ(m_.GetOrgPGNs(), keep ? 3 : 1);
        EXPECT_EQ(movie_size(), int64_t(keep ? 10 : 4) * vr_synth::kPack);
    }
}

// After an unclean close (the load-check byte left set) the next open
// checks the area and repairs it.
TEST_F(RecoveryTest, OpenAfterAnUncleanCloseRepairsTheArea)
{
    OpenEmpty(vr_synth::stream(6));
    ASSERT_EQ(Recover(0, 12), 1);
    ASSERT_EQ(m_.TruncateVroFile(0, 9), 1);
    m_.Close();
    // The process ends here: the working file keeps its load-check byte.
    dvrIfoClose_MMAP_File();
    ASSERT_NO_FATAL_FAILURE(LeaveLoadCheckSet());
    g_nIsIFOOpenChecked = 0;
    std::string out = console([&] { ASSERT_EQ(m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    EXPECT_NE(out.find("Check OK!!!"), std::string::npos);
    // The program plays to its last whole VOBU.
    EXPECT_EQ(uint32_t(vobi(1).i16VOBU_ENT_Ns), 4);
    EXPECT_EQ(movie_size(), 8 * vr_synth::kPack);
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    EXPECT_EQ(m_.GetOrgPGLength(1, &hours, &minutes, &seconds, &frames), 1);
    EXPECT_EQ(seconds * 25 + frames, 9);  // 8 frames from start to end PTM, both counted

    // A clean close leaves nothing to check: an inconsistency is not seen.
    m_.Close();
    dvrIfoClose_MMAP_File();
    g_nIsIFOOpenChecked = 0;
    console([&] { ASSERT_EQ(m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    EXPECT_EQ(uint32_t(vobi(1).i16VOBU_ENT_Ns), 4);
}

// A VOB that starts behind sectors no table shows (a recording begun behind
// a tail a failed edit left) is data the tables describe: the check after
// an unclean close cuts nothing of it, and a tail behind the last VOB only.
TEST_F(RecoveryTest, CheckKeepsAVobBehindAGap)
{
    const std::string gap(2 * vr_synth::kPack, 'g');
    const std::string movie = vr_synth::stream(2) + gap + vr_synth::stream(2);
    OpenEmpty(movie);
    ASSERT_EQ(Recover(0, 4), 1);
    ASSERT_EQ(Recover(6, 10), 1);
    for (const bool tail : {false, true}) {
        SCOPED_TRACE(tail);
        m_.Close();
        dvrIfoClose_MMAP_File();
        put_file(std::string(kHddTree) + "/VR_MOVIE.VRO", movie + (tail ? gap : ""));
        ASSERT_NO_FATAL_FAILURE(LeaveLoadCheckSet());
        g_nIsIFOOpenChecked = 0;
        int opened = -1;
        const std::string out = console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
        ASSERT_EQ(opened, 1) << out.substr(0, 3000);
        EXPECT_EQ(m_.GetOrgPGNs(), 2);
        EXPECT_TRUE(get_file(std::string(kHddTree) + "/VR_MOVIE.VRO") == movie) << "the check cut described data";
    }
}

// A read error is not damage: after an unclean close, the check's reads of
// the movie file failing (each read and its retry) fail the open and
// change nothing, the load-check byte included; the next open checks the
// area and finds both programs.
TEST_F(RecoveryTest, UnreadMovieFileFailsTheOpenAndChangesNothing)
{
    OpenEmpty(vr_synth::stream(2) + vr_synth::stream(2));
    ASSERT_EQ(Recover(0, 4), 1);
    ASSERT_EQ(Recover(4, 8), 1);
    m_.Close();
    dvrIfoClose_MMAP_File();
    ASSERT_NO_FATAL_FAILURE(LeaveLoadCheckSet());
    const std::string working = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;
    const std::string movie = std::string(kHddTree) + "/VR_MOVIE.VRO";
    const std::string workingBefore = get_file(working), movieBefore = get_file(movie);
    for (const int failing : {2, -1}) {
        SCOPED_TRACE(failing);
        g_nIsIFOOpenChecked = 0;
        storage().add_fault({sim::StoreCall::Read, movie, EIO, 0, 1, failing});
        int opened = -1;
        const std::string out = console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
        storage().reset();
        EXPECT_EQ(opened, CRTR_VMGI::kOpenCheckFailed) << out.substr(0, 4000);
        EXPECT_NE(out.find("Check stopped: the movie file did not read"), std::string::npos);
        EXPECT_EQ(out.find("Check OK!!!"), std::string::npos);
        EXPECT_EQ(m_.m_pIfoHandle, nullptr);
        EXPECT_TRUE(get_file(working) == workingBefore) << "the working file was changed";
        EXPECT_TRUE(get_file(movie) == movieBefore) << "the movie file was changed";
    }
    g_nIsIFOOpenChecked = 0;
    int opened = -1;
    const std::string out = console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
    ASSERT_EQ(opened, 1) << out.substr(0, 4000);
    EXPECT_NE(out.find("Check OK!!!"), std::string::npos);
    EXPECT_EQ(m_.GetOrgPGNs(), 2);
    EXPECT_TRUE(get_file(movie) == movieBefore);
}

// A failed check closes the model whole: the working file is unmapped and
// closed with its load-check byte still set, so that a good file put in its
// place (a backup restored) opens, checked, instead of the old mapping.
TEST_F(RecoveryTest, AreaNoRepairCoversFailsTheOpen)
{
    OpenEmpty(vr_synth::stream(2));
    ASSERT_EQ(Recover(0, 4), 1);
    dvrIfoPtr<PGCI>(m_.m_pIfoHandle->pORG_PGCI)->i16CI_SRP_Ns = 0;
    m_.Close();
    dvrIfoClose_MMAP_File();
    ASSERT_NO_FATAL_FAILURE(LeaveLoadCheckSet());
    g_nIsIFOOpenChecked = 0;
    const std::string working = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;
    const int opens = storage().calls(sim::StoreCall::Open, working);
    const int closes = storage().calls(sim::StoreCall::Close, working);
    const std::string out =
        console([&] { EXPECT_EQ(m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), CRTR_VMGI::kOpenCheckFailed); });
    EXPECT_NE(out.find("Check False!!!"), std::string::npos);
    EXPECT_EQ(m_.m_pReader, nullptr);
    EXPECT_EQ(m_.m_pIfoHandle, nullptr);
    EXPECT_EQ(g_dvrIfoMmapState.i32IfoMapData, 0u) << "the working file stays mapped";
    EXPECT_EQ(g_dvrIfoMmapState.fhIfoMap, 0);
    EXPECT_EQ(storage().calls(sim::StoreCall::Close, working) - closes,
              storage().calls(sim::StoreCall::Open, working) - opens);
    EXPECT_EQ(get_file(working).back(), '\x01') << "the area stays to be checked";

    // The good area comes back under the same name as a new file.
    Area good;
    good.movie_streams.clear();
    good.still_streams.clear();
    ASSERT_TRUE(dvr_area::put_working_file(good, host(working + ".new"), 1));
    std::filesystem::rename(host(working + ".new"), host(working));
    std::string again;
    int opened = -1;
    again = console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
    ASSERT_EQ(opened, 1) << again.substr(0, 3000);
    EXPECT_NE(again.find("Check OK!!!"), std::string::npos);
    EXPECT_EQ(m_.GetOrgPGNs(), 0);
}

// The ffmpeg-made PAL stream rebuilt on the hard disk: one VOBU entry per
// navigation pack, and the first-reference sizes agree with the data.
TEST_F(RecoveryTest, FfmpegRecordingRebuilt)
{
    if (!vr_streams::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const vr_streams::Stream& pal = vr_streams::get().pal;
    ASSERT_TRUE(vr_streams::get().made);
    const std::string movie(pal.vob.begin(), pal.vob.end());
    ASSERT_EQ(movie.size() % vr_synth::kPack, 0u);
    const int sectors = int(movie.size() / vr_synth::kPack);
    std::vector<int> nav_at;
    for (int s = 0; s < sectors; ++s) {
        if (memcmp(&movie[size_t(s) * vr_synth::kPack + 38], "\x00\x00\x01\xBF\x03\xD4\x00", 7) == 0)
            nav_at.push_back(s);
    }
    const int navs = int(nav_at.size());
    nav_at.push_back(sectors);
    OpenEmpty(movie);
    ASSERT_EQ(Recover(0, uint32_t(sectors)), 1) << last_out_.substr(0, 3000);
    const int vobus = vobi(1).i16VOBU_ENT_Ns;
    EXPECT_TRUE(vobus == navs || vobus == navs - 1) << vobus << " of " << navs;
    // Each VOBU runs from its navigation pack to the next. Data without a
    // sequence end in its last sectors (ffmpeg's audio packs follow the
    // video) loses its last VOBU, whose navigation pack joins the one before.
    const bool complete = vobus == navs;
    for (int u = 1; u <= vobus; ++u) {
        int size = 0;
        EXPECT_EQ(m_.GetMVOBU_SZ(1, u, &size), 1);
        const int next = u == vobus && complete ? sectors : nav_at[size_t(u)];
        EXPECT_EQ(size, next - nav_at[size_t(u - 1)] + (u == vobus && !complete ? 1 : 0)) << u;
    }
    if (!complete) {
        EXPECT_EQ(movie_size(), int64_t(nav_at[size_t(navs - 1)] + 1) * vr_synth::kPack);
    }
    EXPECT_EQ(m_.xCheck_MVOBU_1STREF_SZ(1), 1);
    EXPECT_EQ(uint32_t(vobi(1).i16TM_ENT_Ns), 1u);  // 2 s: within the first 10 s unit
    EXPECT_EQ(uint32_t(vobi(1).VOB_V_S_PTM.base), uint32_t(vr_streams::first_video_pts(pal.vob_path)));
}

}  // namespace

}  // namespace recovery_test
