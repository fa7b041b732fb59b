// Dividing and combining programs: a program cut at a VOBU with its VOB,
// entry points and pictures, the playlist cells over the point, programs
// joined with their cells, the disc picture carried along, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/dvdvr/vmgi_fixture.h"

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

// A still cell divided inside keeps its still group in both parts: no
// group is divided.
TEST_F(DividePGTest, DividedStillCellKeepsItsGroup)
{
    Area a;
    a.groups = {dvr_area::StillGroup{0, std::vector<dvr_area::StillEntry>(6, dvr_area::StillEntry{0, 4})},
                dvr_area::StillGroup{24, std::vector<dvr_area::StillEntry>(2, dvr_area::StillEntry{0, 4})}};
    a.programs = {{1}, {1}};
    a.cells = {dvr_area::still_cell(1, 1, 6, {1, 4}), dvr_area::still_cell(2, 1, 2)};
    Load(a);
    ASSERT_EQ(vmgi_.DividePG(1, 1, 4), 1);
    EXPECT_EQ(vmgi_.GetOrgPGNs(), 3);
    const auto& first = *dvrIfoPtr<S_CI>(vmgi_.xGetPGCCellEntry(0, 1)->pCI);
    const auto& second = *dvrIfoPtr<S_CI>(vmgi_.xGetPGCCellEntry(0, 2)->pCI);
    EXPECT_EQ(int(first.i16S_VOGI_SRPN), 1);
    EXPECT_EQ(int(second.i16S_VOGI_SRPN), 1);
    EXPECT_EQ(int(first.byS_E_VOB_ENTN), 3);
    EXPECT_EQ(int(second.byS_S_VOB_ENTN), 4);
    EXPECT_EQ(int(second.byS_E_VOB_ENTN), 6);
    EXPECT_EQ(int(first.i16C_EPI_Ns), 1);
    EXPECT_EQ(int(second.i16C_EPI_Ns), 1);
    EXPECT_EQ(int(dvrIfoPtr<S_C_EPI>(second.pS_C_EPI)[0].byS_VOB_ENTN), 4);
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

}  // namespace
