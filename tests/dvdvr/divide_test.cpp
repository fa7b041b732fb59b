// Dividing and combining programs: a program cut at a VOBU with its VOB,
// entry points and pictures, the playlist cells over the point, programs
// joined with their cells, the disc picture carried along, refusals; a
// divided still cell dividing its still group.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dvdfile/dvr_ifo_slots.h"
#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/dvdvr/vmgi_fixture.h"

namespace divide_test {

using dvr_area::Area;
using dvr_area::movie_cell;

namespace {

constexpr uint32_t kS = 90000;

// Four programs of one movie cell each over VOBs of 5 VOBUs (60 frames).
Area FourPrograms()
{
    Area a;
    for (int i = 0; i < 4; ++i) {
        const uint32_t start = kS + uint32_t(i) * 1000000;
        a.vobs.push_back(TwelveFrameVob(start, uint32_t(i) * 50, 5));
        a.programs.push_back({1, "", 0});
        a.cells.push_back(movie_cell(uint16_t(i + 1), start, start + 59 * kFrame525));
    }
    return a;
}

class CombineTest : public VmgiTablesTest {
protected:
    void SetUp() override
    {
        VmgiTablesTest::SetUp();
        Load(FourPrograms());
    }
    PGI& pgi(int pg) { return dvrIfoPtr<PGI>(dvrIfoPtr<PGCI>(handle().pORG_PGCI)->pPGI)[pg - 1]; }
    DVR_MRKI& disc() { return dvrIfoPtr<VMGI_MAT>(handle().pVMGI_MAT)->DISC_REP_PICI; }
};

TEST_F(CombineTest, ProgramsJoinedWithTheirCellsAndTheDiscPictureFollows)
{
    ASSERT_EQ(vmgi_.SetOrgPGRepPict(4, 4, 10), 1);
    ASSERT_EQ(vmgi_.SetDiscRepPict(3, 3, 20), 1);
    ASSERT_EQ(vmgi_.CombinePG(2, 2), 1);
    EXPECT_EQ(vmgi_.GetOrgPGNs(), 3);
    int cells = 0;
    EXPECT_EQ(vmgi_.GetOrgPGCellNs(2, &cells), 1);
    EXPECT_EQ(cells, 2);
    EXPECT_EQ(vmgi_.GetOrgPGCellNs(3, &cells), 1);
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(int(pgi(3).i16REP_CN), 4);  // the old program 4, moved down
    // The freed entry has no picture.
    EXPECT_EQ(int(pgi(4).i16REP_CN), 0xFFFF);
    EXPECT_EQ(int(pgi(4).i16C_Ns), 0);
    // The disc picture of the old program 3 is in program 2 now, same cell.
    EXPECT_EQ(int(disc().i16PGN), 2);
    EXPECT_EQ(int(disc().i16CN), 3);
    int pg = 0, cell = 0, frame = 0;
    uint8_t type = 0;
    DVR_DATE_TIME dt{};
    EXPECT_EQ(vmgi_.GetDiscRepPict(&pg, &cell, &type, &frame, &dt), 1);
    EXPECT_EQ(frame, 20);
    EXPECT_EQ(vmgi_.xCheckPG(), 1);
}

TEST_F(CombineTest, DiscPictureBehindTheJoinedProgramsMovesDown)
{
    ASSERT_EQ(vmgi_.SetDiscRepPict(4, 4, 5), 1);
    ASSERT_EQ(vmgi_.CombinePG(1, 3), 1);
    EXPECT_EQ(vmgi_.GetOrgPGNs(), 2);
    EXPECT_EQ(int(disc().i16PGN), 2);
    EXPECT_EQ(vmgi_.xCheckDiscKeyFrame(), 1);
}

TEST_F(CombineTest, RefusedWithNothingChanged)
{
    for (auto [pg, count] : {std::pair{1, 1}, std::pair{3, 3}, std::pair{4, 2}, std::pair{0, 2}}) {
        const std::string out = console([&, pg = pg, count = count] { EXPECT_EQ(vmgi_.CombinePG(pg, count), 0); });
        EXPECT_TRUE(Failed(out, "CombinePG")) << pg << "," << count;
        EXPECT_EQ(vmgi_.GetOrgPGNs(), 4);
    }
}

class DividePGTest : public CombineTest {
protected:
    M_VOBI& vobi(int n) { return dvrIfoPtr<M_VOBI>(dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->pM_VOBI)[n - 1]; }
    M_CI& mcell(int pgc, int c) { return *dvrIfoPtr<M_CI>(vmgi_.xGetPGCCellEntry(pgc, c)->pCI); }
    std::vector<uint32_t> eps(int pgc, int c)
    {
        std::vector<uint32_t> out;
        const M_CI& ci = mcell(pgc, c);
        for (int i = 0; i < ci.i16C_EPI_Ns; ++i)
            out.push_back(uint32_t(dvrIfoPtr<M_C_EPI>(ci.pM_C_EPI)[i].EP_PTM.base));
        return out;
    }
};

TEST_F(DividePGTest, PointInsideAVobuMovesToTheNextAndTheVobIsCut)
{
    // Entry points at frames 2 and 37 of cell 1.
    Area a = FourPrograms();
    a.cells[0].eps = {kS + kFrame525, kS + 36 * kFrame525};
    Load(a);
    ASSERT_EQ(vmgi_.SetOrgPGRepPict(1, 1, 50), 1);
    ASSERT_EQ(vmgi_.SetDiscRepPict(2, 2, 5), 1);
    ASSERT_EQ(vmgi_.DividePG(1, 1, 30), 1);  // VOBU 3, frame 6: moves to frame 37
    EXPECT_EQ(vmgi_.GetOrgPGNs(), 5);
    EXPECT_EQ(vmgi_.GetOrgPGTotalCellNs(), 5);
    EXPECT_EQ(int(vmgi_.GetMVOBINs()), 5);
    const uint32_t point = kS + 36 * kFrame525;
    EXPECT_EQ(uint32_t(mcell(0, 1).C_V_E_PTM.base), point);
    EXPECT_EQ(uint32_t(mcell(0, 2).C_V_S_PTM.base), point);
    EXPECT_EQ(int(mcell(0, 2).i16M_VOBI_SRPN), 2);
    EXPECT_EQ(int(mcell(0, 3).i16M_VOBI_SRPN), 3);
    EXPECT_EQ(int(vobi(1).i16VOBU_ENT_Ns), 3);
    EXPECT_EQ(int(vobi(2).i16VOBU_ENT_Ns), 2);
    EXPECT_EQ(int(vobi(2).i32ADR_OFS), 30);
    EXPECT_EQ(uint32_t(vobi(2).VOB_V_S_PTM.base), point);
    EXPECT_EQ(uint32_t(vobi(1).VOB_V_E_PTM.base), point);
    // The entry point at the point belongs to the second cell only.
    EXPECT_EQ(eps(0, 1), (std::vector<uint32_t>{kS + kFrame525}));
    EXPECT_EQ(eps(0, 2), (std::vector<uint32_t>{point}));
    // Program 1's picture (frame 50) is in the new program at frame 14;
    // program 1 takes frame 3 of its cell; the disc picture moves on.
    int cell = 0, frame = 0;
    uint8_t type = 0;
    EXPECT_EQ(vmgi_.GetOrgPGRepPict(2, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 2);
    EXPECT_EQ(frame, 14);
    EXPECT_EQ(vmgi_.GetOrgPGRepPict(1, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(int(disc().i16PGN), 3);
    EXPECT_EQ(int(disc().i16CN), 3);
    EXPECT_EQ(vmgi_.xCheckPG(), 1);
    int total = 0;
    EXPECT_EQ(vmgi_.xCheck_MVOB_TM_ENT(2, 2, &total), 1);
}

TEST_F(DividePGTest, PointsThatDivideNothing)
{
    struct Case {
        int pg, cell, frame, result;
    };
    // Inside the last VOBU; the first frame of a program; its last frame.
    for (const Case& c : {Case{1, 1, 50, 2}, Case{2, 2, 1, 1}, Case{3, 3, 1, 1}}) {
        SCOPED_TRACE(c.frame);
        console([&] { EXPECT_EQ(vmgi_.DividePG(c.pg, c.cell, c.frame), c.result); });
        EXPECT_EQ(vmgi_.GetOrgPGNs(), 4);
        EXPECT_EQ(vmgi_.GetOrgPGTotalCellNs(), 4);
    }
    console([&] { EXPECT_EQ(vmgi_.DividePG(5, 4, 13), 0); });
    console([&] { EXPECT_EQ(vmgi_.DividePG(0, 1, 13), 0); });
}

TEST_F(DividePGTest, CellWithoutAnEntryPointAfterThePointGivesTheSecondOneThere)
{
    Area a = FourPrograms();
    a.cells[0].eps = {kS + kFrame525};
    Load(a);
    ASSERT_EQ(vmgi_.DividePG(1, 1, 25), 1);
    EXPECT_EQ(eps(0, 1), (std::vector<uint32_t>{kS + kFrame525}));
    EXPECT_EQ(eps(0, 2), (std::vector<uint32_t>{kS + 24 * kFrame525}));
}

TEST_F(DividePGTest, PlaylistCellsOverThePointAreDividedToo)
{
    Area a = FourPrograms();
    a.playlists = {{{movie_cell(1, kS + 10 * kFrame525, kS + 50 * kFrame525, {kS + 20 * kFrame525})}}};
    Load(a);
    ASSERT_EQ(vmgi_.DividePG(1, 1, 25), 1);
    int cells = 0;
    EXPECT_EQ(vmgi_.GetPLCellNs(1, &cells), 1);
    EXPECT_EQ(cells, 2);
    EXPECT_EQ(int(mcell(1, 1).i16M_VOBI_SRPN), 1);
    EXPECT_EQ(int(mcell(1, 2).i16M_VOBI_SRPN), 2);
    EXPECT_EQ(uint32_t(mcell(1, 1).C_V_E_PTM.base), kS + 24 * kFrame525);
    EXPECT_EQ(uint32_t(mcell(1, 2).C_V_S_PTM.base), kS + 24 * kFrame525);
    EXPECT_EQ(eps(1, 1), (std::vector<uint32_t>{kS + 20 * kFrame525}));
    EXPECT_EQ(eps(1, 2), (std::vector<uint32_t>{kS + 24 * kFrame525}));
    int vob_cells[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(vmgi_.xCheckPL(vob_cells, nullptr), 1);
}

// A playlist of two cells over VOB 1 (frames 1 to 40, entry point at 20)
// and VOB 2 (whole).
class DividePLTest : public DividePGTest {
protected:
    void SetUp() override
    {
        VmgiTablesTest::SetUp();
        Area a = FourPrograms();
        a.playlists = {{{movie_cell(1, kS, kS + 39 * kFrame525, {kS + 19 * kFrame525}),
                         movie_cell(2, kS + 1000000, kS + 1000000 + 59 * kFrame525)}}};
        Load(a);
    }
    int Divide(int cell, int frame)
    {
        int result = -1;
        last_ = console([&] { result = vmgi_.DividePL(1, cell, frame); });
        return result;
    }
    std::string last_;
};

TEST_F(DividePLTest, RefusedPoints)
{
    const struct {
        int cell, frame, result;
    } cases[] = {{1, 1, 0}, {2, 60, 0}, {1, 40, 0}, {1, 41, 0}, {3, 2, 0}, {0, 2, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Divide(c.cell, c.frame), c.result) << c.cell << "/" << c.frame;
        EXPECT_EQ(int(vmgi_.GetPLNs()), 1);
    }
}

TEST_F(DividePLTest, WholeCellsMoveAtTheirFirstFrame)
{
    ASSERT_EQ(Divide(2, 1), 1) << last_.substr(0, 2000);
    EXPECT_EQ(int(vmgi_.GetPLNs()), 2);
    int cells = 0;
    EXPECT_EQ(vmgi_.GetPLCellNs(1, &cells), 1);
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(vmgi_.GetPLCellNs(2, &cells), 1);
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(uint32_t(mcell(vmgi_.GetPLPGCNo(2), 1).C_V_S_PTM.base), kS + 1000000);
    EXPECT_EQ(eps(vmgi_.GetPLPGCNo(1), 1), (std::vector<uint32_t>{kS + 19 * kFrame525}));
}

TEST_F(DividePLTest, CellDividedWithItsPictureAndTheEntryPointAtThePointInBoth)
{
    ASSERT_EQ(vmgi_.SetPLRepPict(1, 1, 30), 1);
    ASSERT_EQ(Divide(1, 20), 1) << last_.substr(0, 2000);
    const int g1 = vmgi_.GetPLPGCNo(1), g2 = vmgi_.GetPLPGCNo(2);
    int cells = 0;
    EXPECT_EQ(vmgi_.GetPLCellNs(1, &cells), 1);
    EXPECT_EQ(cells, 1);
    EXPECT_EQ(vmgi_.GetPLCellNs(2, &cells), 1);
    EXPECT_EQ(cells, 2);
    const uint32_t point = kS + 19 * kFrame525;
    EXPECT_EQ(uint32_t(mcell(g1, 1).C_V_E_PTM.base), point);
    EXPECT_EQ(uint32_t(mcell(g2, 1).C_V_S_PTM.base), point);
    EXPECT_EQ(eps(g1, 1), (std::vector<uint32_t>{point}));
    EXPECT_EQ(eps(g2, 1), (std::vector<uint32_t>{point}));
    // The picture at frame 30 is at frame 11 of the new playlist's first cell.
    int cell = 0, frame = 0;
    uint8_t type = 0;
    EXPECT_EQ(vmgi_.GetPLRepPict(2, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 11);
    EXPECT_EQ(vmgi_.GetPLRepPict(1, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 1);
    int vob_cells[4] = {1, 2, 3, 4};
    EXPECT_EQ(vmgi_.xCheckPL(vob_cells, nullptr), 1);
}

TEST_F(DividePLTest, PictureAtFrameThreeHundredDividedAtTenLandsAt291)
{
    Area a = FourPrograms();
    a.vobs[0] = TwelveFrameVob(kS, 0, 30);  // 360 frames
    a.cells[0] = movie_cell(1, kS, kS + 359 * kFrame525);
    a.playlists = {{{movie_cell(1, kS, kS + 359 * kFrame525)}}};
    Load(a);
    ASSERT_EQ(vmgi_.SetPLRepPict(1, 1, 300), 1);
    ASSERT_EQ(Divide(1, 10), 1) << last_.substr(0, 2000);
    int cell = 0, frame = 0;
    uint8_t type = 0;
    EXPECT_EQ(vmgi_.GetPLRepPict(2, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 291);
}

TEST_F(DividePLTest, ShortPlaylistAnswersTwo)
{
    Area a = FourPrograms();
    a.playlists = {{{movie_cell(1, kS, kS + 39 * kFrame525)}}};
    Load(a);
    EXPECT_EQ(Divide(1, 20), 2);
    EXPECT_EQ(int(vmgi_.GetPLNs()), 1);
}

// Playlist entry points at their limit of 999 (500 in playlist 1, 499 in
// playlist 2, over one VOB of 1200 frames): only a division at an entry
// point goes on, and its duplicate in the first playlist is given up; above
// the limit nothing is divided.
TEST_F(DividePLTest, EntryPointLimit)
{
    auto ep_frames = [](int count) {
        std::vector<uint32_t> out;
        for (int f = 1; f <= count; ++f)
            out.push_back(kS + uint32_t(f - 1) * kFrame525);
        return out;
    };
    const struct {
        int second_eps, frame, result, playlists;
    } cases[] = {
        {499, 600, 2, 2},  // no entry point at the point
        {499, 300, 1, 3},  // one there: the division stays within the limit
        {500, 300, 2, 2},  // above the limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second_eps * 10000 + c.frame);
        Area a;
        a.vobs = {TwelveFrameVob(kS, 0, 100)};
        a.programs = {{1}};
        const uint32_t end = kS + 1199 * kFrame525;
        a.cells = {movie_cell(1, kS, end)};
        a.playlists = {{{movie_cell(1, kS, end, ep_frames(500))}}, {{movie_cell(1, kS, end, ep_frames(c.second_eps))}}};
        Load(a);
        ASSERT_EQ(vmgi_.xGetAllPLEPNs(), 500 + c.second_eps);
        EXPECT_EQ(Divide(1, c.frame), c.result) << last_.substr(0, 2000);
        EXPECT_EQ(int(vmgi_.GetPLNs()), c.playlists);
        EXPECT_EQ(vmgi_.xGetAllPLEPNs(), 500 + c.second_eps);
        if (c.result != 1)
            continue;
        // The first playlist ends before its entry point at the point, which
        // opens the new playlist.
        const int g1 = vmgi_.GetPLPGCNo(1), g2 = vmgi_.GetPLPGCNo(2);
        const std::vector<uint32_t> all = ep_frames(500);
        EXPECT_EQ(eps(g1, 1), std::vector<uint32_t>(all.begin(), all.begin() + c.frame - 1));
        EXPECT_EQ(eps(g2, 1), std::vector<uint32_t>(all.begin() + c.frame - 1, all.end()));
    }
}

// On the hard disk the new cell, its entry points and the new VOB's lists
// take slots of the working file.
class DivideHddTest : public VmgiAreaTest {};

TEST_F(DivideHddTest, ProgramDividedInTheWorkingFile)
{
    Area a = FourPrograms();
    a.cells[0].eps = {kS + kFrame525, kS + 36 * kFrame525};
    put_hdd(a, {{"VR_MOVIE.VRO", 200}});
    CRTR_VMGI m;
    console([&] { ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    int result = -1;
    const std::string out = console([&] { result = m.DividePG(1, 1, 37); });
    ASSERT_EQ(result, 1) << out.substr(0, 2000);
    EXPECT_EQ(m.GetOrgPGNs(), 5);
    EXPECT_EQ(int(m.GetMVOBINs()), 5);
    int eps = 0;
    EXPECT_EQ(m.GetOrgPGEPNs(1, &eps), 1);
    EXPECT_EQ(eps, 1);
    EXPECT_EQ(m.GetOrgPGEPNs(2, &eps), 1);
    EXPECT_EQ(eps, 1);
    int sectors = 0;
    EXPECT_EQ(m.GetMVOBU_SZ(2, 2, &sectors), 1);
    EXPECT_EQ(sectors, 10);
    EXPECT_EQ(m.xCheckPG(), 1);
    int total = 0;
    for (int v = 1; v <= 5; ++v)
        EXPECT_EQ(m.xCheck_MVOB_TM_ENT(uint16_t(v), v, &total), 1) << v;
    EXPECT_EQ(total, 200);
    m.Close();
}

// Two still cells in programs of their own: group 1 of six pictures of 4
// stored sectors at sector 0 (entry points on entries 1 and 4), group 2 of
// two at sector 24. The load check counts every still entry one sector past
// its stored size, so VR_STILL.VRO holds 40 sectors.
Area TwoStillCells()
{
    Area a;
    a.groups = {dvr_area::StillGroup{0, std::vector<dvr_area::StillEntry>(6, dvr_area::StillEntry{0, 4})},
                dvr_area::StillGroup{24, std::vector<dvr_area::StillEntry>(2, dvr_area::StillEntry{0, 4})}};
    a.programs = {{1}, {1}};
    a.cells = {dvr_area::still_cell(1, 1, 6, {1, 4}), dvr_area::still_cell(2, 1, 2)};
    return a;
}

// A still cell divided inside divides its still group at the point: each
// part has a group of its own over the same still-file bytes, and the load
// check of the next open finds the area consistent.
class DivideStillTest : public VmgiAreaTest {
protected:
    void TearDown() override
    {
        m_.Close();
        VmgiAreaTest::TearDown();
    }

    int Open(const char* tree, uint8_t disc, std::string* out = nullptr)
    {
        int opened = -1;
        const std::string text = console([&] { opened = m_.Open(tree, disc, nullptr, 0); });
        if (out != nullptr)
            *out = text;
        return opened;
    }

    int Verdict(const char* tree)
    {
        int truncate_to = 0, file_sectors = 0;
        uint16_t cell = 0;
        int verdict = -1;
        console([&] { verdict = m_.xLoadingCheck(&truncate_to, tree, &file_sectors, &cell); });
        return verdict;
    }

    // Where each picture of a still cell is read: still-file sector and size.
    using Pictures = std::vector<std::pair<int, int>>;
    Pictures Played(int pgc, int cell)
    {
        const S_CI& s = scell(pgc, cell);
        Pictures out;
        for (int e = s.byS_S_VOB_ENTN; e <= s.byS_E_VOB_ENTN; ++e) {
            int address = -1, size = -1, audio = 0;
            EXPECT_EQ(m_.GetSVOBEntAddr(s.i16S_VOGI_SRPN, e, &address, &audio), 1);
            EXPECT_EQ(m_.GetSVOBEntSZ(s.i16S_VOGI_SRPN, e, &size, &audio), 1);
            out.emplace_back(address, size);
        }
        return out;
    }
    static Pictures Joined(Pictures a, const Pictures& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    int groups() { return dvrIfoPtr<S_AVFIT>(m_.m_pIfoHandle->pS_AVFIT)->i16S_VOGI_SRP_Ns; }
    S_CI& scell(int pgc, int cell) { return *dvrIfoPtr<S_CI>(m_.xGetPGCCellEntry(pgc, cell)->pCI); }
    std::vector<int> ep_entries(int pgc, int cell)
    {
        std::vector<int> out;
        const S_CI& s = scell(pgc, cell);
        for (int i = 0; i < s.i16C_EPI_Ns; ++i)
            out.push_back(dvrIfoPtr<S_C_EPI>(s.pS_C_EPI)[i].byS_VOB_ENTN);
        return out;
    }
    // Cell (pgc, cell): its still group and first and last entry.
    std::vector<int> span(int pgc, int cell)
    {
        const S_CI& s = scell(pgc, cell);
        return {s.i16S_VOGI_SRPN, s.byS_S_VOB_ENTN, s.byS_E_VOB_ENTN};
    }

    CRTR_VMGI m_;
};

TEST_F(DivideStillTest, OnTheHardDiskTheGroupIsDividedAndAnUncleanOpenKeepsTheArea)
{
    put_hdd(TwoStillCells(), {{"VR_STILL.VRO", 40}});
    ASSERT_EQ(Open(kHddTree, DVR_DISC_HDD), 1);
    const Pictures first = Played(0, 1), second = Played(0, 2);
    const std::string still = get_file(std::string(kHddTree) + "/VR_STILL.VRO");
    int result = -1;
    const std::string out = console([&] { result = m_.DividePG(1, 1, 4); });
    ASSERT_EQ(result, 1) << out.substr(0, 2000);
    // The two groups cover the sectors the one had.
    int size1 = 0, size2 = 0;
    m_.xGetSVOGSize(1, &size1);
    m_.xGetSVOGSize(2, &size2);
    EXPECT_EQ(size1, 12);
    EXPECT_EQ(size1 + size2, 24);
    m_.Close();
    // The process ends here: the next open checks the area.
    dvrIfoClose_MMAP_File();
    ASSERT_NO_FATAL_FAILURE(LeaveLoadCheckSet());
    g_nIsIFOOpenChecked = 0;
    std::string opened;
    ASSERT_EQ(Open(kHddTree, DVR_DISC_HDD, &opened), 1);
    EXPECT_NE(opened.find("Check OK!!!"), std::string::npos);
    EXPECT_EQ(Verdict(kHddTree), 1);
    EXPECT_EQ(m_.GetOrgPGNs(), 3);
    EXPECT_EQ(groups(), 3);
    EXPECT_EQ(span(0, 1), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(span(0, 2), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(span(0, 3), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(ep_entries(0, 1), (std::vector<int>{1}));
    EXPECT_EQ(ep_entries(0, 2), (std::vector<int>{1}));  // the entry point on entry 4
    // Both parts play their halves of the pictures, the last cell its own.
    EXPECT_EQ(Played(0, 1), Pictures(first.begin(), first.begin() + 3));
    EXPECT_EQ(Played(0, 2), Pictures(first.begin() + 3, first.end()));
    EXPECT_EQ(Played(0, 3), second);
    EXPECT_TRUE(get_file(std::string(kHddTree) + "/VR_STILL.VRO") == still);
}

TEST_F(DivideStillTest, WithNoFreeEntryListSlotTheDivisionIsRefusedUnchanged)
{
    put_hdd(TwoStillCells(), {{"VR_STILL.VRO", 40}});
    ASSERT_EQ(Open(kHddTree, DVR_DISC_HDD), 1);
    // Every free slot of the still-entry area taken.
    console([&] {
        while (dvrIfoGetMMapTableSA(m_.m_pIfoHandle, TY_MAP_S_VOB_ENT, 0) != 0) {
        }
    });
    const std::string working = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;
    const std::string before = get_file(working);
    int result = -1;
    const std::string out = console([&] { result = m_.DividePG(1, 1, 4); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Failures(out, "DividePG"), 1);
    EXPECT_TRUE(get_file(working) == before) << "the working file changed";
    EXPECT_EQ(m_.GetOrgPGNs(), 2);
}

// In a folder the playlist cell over the point is divided with the program
// and follows the group with its entry points and the playlist's picture.
TEST_F(DivideStillTest, InAFolderThePlaylistCellsFollowTheNewGroup)
{
    Area a = TwoStillCells();
    a.playlists = {{{dvr_area::still_cell(1, 2, 5, {3}), dvr_area::still_cell(2, 1, 2)}}};
    put_folder(kFolder, a, {{"VR_STILL.VRO", 40}});
    ASSERT_EQ(Open(kFolder, DVR_DISC_OTHER_TREE), 1);
    ASSERT_EQ(m_.SetPLRepPict(1, 1, 4), 1);  // entry 5
    const Pictures program = Played(0, 1), playlist = Played(1, 1);
    int result = -1;
    const std::string out = console([&] { result = m_.DividePG(1, 1, 4); });
    ASSERT_EQ(result, 1) << out.substr(0, 2000);
    console([&] { ASSERT_EQ(m_.Write(), 1); });
    m_.Close();
    ASSERT_EQ(Open(kFolder, DVR_DISC_OTHER_TREE), 1);
    EXPECT_EQ(Verdict(kFolder), 1);
    EXPECT_EQ(groups(), 3);
    EXPECT_EQ(span(1, 1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(span(1, 2), (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(span(1, 3), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(ep_entries(1, 1), (std::vector<int>{3}));
    EXPECT_EQ(ep_entries(1, 2), (std::vector<int>{1}));
    EXPECT_EQ(Joined(Played(0, 1), Played(0, 2)), program);
    EXPECT_EQ(Joined(Played(1, 1), Played(1, 2)), playlist);
    int cell = 0, frame = 0;
    uint8_t type = 0;
    EXPECT_EQ(m_.GetPLRepPict(1, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 2);
    EXPECT_EQ(frame, 2);
}

}  // namespace

}  // namespace divide_test
