// Dividing and combining programs: programs joined with their cells, the
// disc picture carried along, refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/dvdvr/vmgi_fixture.h"

using dvr_area::Area;
using dvr_area::movie_cell;

namespace {

constexpr uint32_t kS = 90000;

dvr_area::Vob DivideVob(uint32_t start, uint32_t first_sector, int vobus)
{
    dvr_area::Vob v;
    v.start_ptm = start;
    v.first_sector = first_sector;
    for (int i = 0; i < vobus; ++i)
        v.vobus.push_back({10, 24, 2});
    v.end_ptm = start + uint32_t(vobus * 12 - 1) * kFrame525;
    v.tmap = {{1, 0, 0}};
    return v;
}

// Four programs of one movie cell each over VOBs of 5 VOBUs (60 frames).
Area FourPrograms()
{
    Area a;
    for (int i = 0; i < 4; ++i) {
        const uint32_t start = kS + uint32_t(i) * 1000000;
        a.vobs.push_back(DivideVob(start, uint32_t(i) * 50, 5));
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

}  // namespace
