// Consistency checks: program and playlist pictures, entry points against
// their cell, the disc picture, time maps and split-point boundaries.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/dvdvr/vmgi_fixture.h"

namespace check_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::still_cell;

namespace {

// Checks the consistency tests that CRTR_VMGI runs over its tables, by damaging a loaded area in
// one place and calling the check concerned. Most of the tests edit records directly through
// handle(), because the normal setters would refuse such values. For the picture checks of
// programs and the disc, 1 means in order, 2 repaired and 0 failed, so a test looks at both the
// result and the record afterwards. Two further groups cover split points, where the result is a
// position code, and entry points on the hard disk, where areas are written out and opened by a
// separate object.
constexpr uint32_t kS1 = 90000;   // VOB 1: 60 frames
constexpr uint32_t kS2 = 900000;  // VOB 2: 36 frames

// Program 1: movie cell (VOB 1, entry points at frames 2 and 30) and a
// still cell (entries 1 to 4); program 2: movie cell (VOB 2). One playlist
// over VOB 1.
Area CheckArea()
{
    // The counts 2 and 1 give program 1 cells 1 and 2, and program 2 cell 3. The playlist cell
    // covers frames 11 to 41 of VOB 1, so it is narrower than the original cell, which matters for
    // the playlist checks.
    Area a;
    a.vobs = {TwelveFrameVob(kS1, 0, 5), TwelveFrameVob(kS2, 50, 3)};
    a.groups = {dvr_area::StillGroup{0, std::vector<dvr_area::StillEntry>(4, dvr_area::StillEntry{0, 4})}};
    a.programs = {{2}, {1}};
    a.cells = {movie_cell(1, kS1, kS1 + 59 * kFrame525, {kS1 + kFrame525, kS1 + 29 * kFrame525}),
               still_cell(1, 1, 4), movie_cell(2, kS2, kS2 + 35 * kFrame525)};
    a.playlists = {{{movie_cell(1, kS1 + 10 * kFrame525, kS1 + 40 * kFrame525)}}};
    return a;
}

class CheckTest : public VmgiTablesTest {
protected:
    void SetUp() override
    {
        VmgiTablesTest::SetUp();
        Load(CheckArea());
    }

    PGI& pgi(int pg) { return dvrIfoPtr<PGI>(dvrIfoPtr<PGCI>(handle().pORG_PGCI)->pPGI)[pg - 1]; }
    PL_SRP& pl_srp(int pl) { return dvrIfoPtr<PL_SRP>(dvrIfoPtr<PL_SRPT>(handle().pPL_SRPT)->pPL_SRP)[pl - 1]; }
    // The disc picture has the same record type as a position marker: PGC, program, cell and PTM.
    DVR_MRKI& disc() { return dvrIfoPtr<VMGI_MAT>(handle().pVMGI_MAT)->DISC_REP_PICI; }

    // Writes the extension as zero along with the PTM, so nothing of an earlier position stays
    // behind.
    static void put_ptm(uint8_t* position, uint32_t ptm)
    {
        const DVR_PTM p{ptm, 0};
        memcpy(position, &p, sizeof p);
    }
    static uint32_t ptm(const uint8_t* position)
    {
        uint32_t v;
        memcpy(&v, position, 4);
        return v;
    }
    // The original chain's cell 1..n tables of the load check.
    int vob_cells_[2] = {1, 3};
    // Indexed by group number less one: still group 1 is in cell 2. The VOB table above works the
    // same way, with VOB 1 in cell 1 and VOB 2 in cell 3.
    int vog_cells_[1] = {2};
};

TEST_F(CheckTest, ProgramPictureInTheNextProgramMovesToItsOwnFirstCellAtFrameThree)
{
    // Cell 3 exists but belongs to program 2. The same picture is then given to program 2, where
    // it is valid, to show that the repair depends on the owner and not on the cell.
    pgi(1).i16REP_CN = 3;
    put_ptm(pgi(1).REP_PTM, kS2 + 5 * kFrame525);
    pgi(2).i16REP_CN = 3;
    put_ptm(pgi(2).REP_PTM, kS2 + 5 * kFrame525);
    int result = -1;
    console([&] { result = vmgi_.xCheckPG(); });
    // The value 2 reports that something was repaired; an untouched area gives 1.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(uint32_t(pgi(1).i16REP_CN), 1);
    EXPECT_EQ(ptm(pgi(1).REP_PTM), kS1 + 2 * kFrame525);
    // Program 2's own picture is left alone.
    EXPECT_EQ(ptm(pgi(2).REP_PTM), kS2 + 5 * kFrame525);
}

TEST_F(CheckTest, ProgramPicturePositionIsResetOnlyOutsideItsCell)
{
    struct Case {
        const char* name;
        uint16_t cell;
        uint32_t stored;  // PTM (movie) or still position
        int result;
        uint32_t after;
    };
    // The cell's end is the start of its last frame and counts as inside, so 59 durations pass and
    // 60 do not. A movie position is reset to frame 3, or kS1 + 2 * kFrame525, and a still
    // position to the first entry.
    const Case cases[] = {
        {"one frame past the movie cell", 1, kS1 + 60 * kFrame525, 2, kS1 + 2 * kFrame525},
        {"last frame of the movie cell", 1, kS1 + 59 * kFrame525, 1, kS1 + 59 * kFrame525},
        {"one frame before the end", 1, kS1 + 58 * kFrame525, 1, kS1 + 58 * kFrame525},
        {"before the movie cell", 1, kS1 - kFrame525, 2, kS1 + 2 * kFrame525},
        {"still entry 0", 2, 0, 2, 1},
        {"still entry 4", 2, 4, 1, 4},
        {"still entry 5", 2, 5, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A still case writes just the first byte, so the bytes of the PTM from the case before
        // have to be cleared first.
        memset(pgi(1).REP_PTM, 0, sizeof pgi(1).REP_PTM);
        pgi(1).i16REP_CN = c.cell;
        if (c.cell == 1)
            put_ptm(pgi(1).REP_PTM, c.stored);
        else
            pgi(1).REP_PTM[0] = uint8_t(c.stored);
        int result = -1;
        console([&] { result = vmgi_.xCheckPG(); });
        EXPECT_EQ(result, c.result);
        // The cell was valid, so it stays and the position alone is repaired.
        EXPECT_EQ(uint32_t(pgi(1).i16REP_CN), c.cell);
        EXPECT_EQ(c.cell == 1 ? ptm(pgi(1).REP_PTM) : uint32_t(pgi(1).REP_PTM[0]), c.after);
    }
}

TEST_F(CheckTest, ProgramCountsMustMatchTheVobsAndATextItemMustExist)
{
    EXPECT_EQ(vmgi_.xCheckPG(), 1);
    // The area has no text items, so a reference to item 1 points at nothing. This is a failure
    // and not a repair.
    pgi(2).i16IT_TXT_SRPN = 1;
    std::string out = console([&] { EXPECT_EQ(vmgi_.xCheckPG(), 0); });
    EXPECT_TRUE(Failed(out, "xCheckPG"));
    // Taking the reference back makes the lowered VOB count below the sole reason for the next
    // failure.
    pgi(2).i16IT_TXT_SRPN = 0;
    dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->i16M_VOBI_SRP_Ns = 1;
    out = console([&] { EXPECT_EQ(vmgi_.xCheckPG(), 0); });
    // Two movie cells against a VOB count of 1 is the mismatch; the still side agrees, with one
    // cell and one group.
    EXPECT_NE(out.find(":nM_CellNs = 2, nS_CellNs = 1, i16M_VOBI_SRP_Ns = 1, i16S_VOGI_SRP_Ns = 1"),
              std::string::npos);
    dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->i16M_VOBI_SRP_Ns = 2;
}

TEST_F(CheckTest, PlaylistPictureOutsideItsCellFailsUnrepaired)
{
    pl_srp(1).i16REP_CN = 1;
    put_ptm(pl_srp(1).REP_PTM, kS1 + 20 * kFrame525);
    EXPECT_EQ(vmgi_.xCheckPL(vob_cells_, vog_cells_), 1);
    // The playlist cell ends 40 durations after kS1, so 41 is one frame outside it, although still
    // well inside VOB 1.
    put_ptm(pl_srp(1).REP_PTM, kS1 + 41 * kFrame525);
    const std::string out = console([&] { EXPECT_EQ(vmgi_.xCheckPL(vob_cells_, vog_cells_), 0); });
    EXPECT_TRUE(Failed(out, "xCheck_KeyFrameNo"));
    // In contrast to a program's picture, the bad position is reported and left as it was.
    EXPECT_EQ(ptm(pl_srp(1).REP_PTM), kS1 + 41 * kFrame525);
}

TEST_F(CheckTest, PlaylistCellMustLieInsideTheOriginalCellOfItsVob)
{
    EXPECT_EQ(vmgi_.xCheckPL(vob_cells_, vog_cells_), 1);
    // Named to VOB 2's cell, the playlist cell starts before it.
    int other[2] = {3, 3};
    // The playlist cell starts 10 frames after kS1, at about 120000, while cell 3 starts at kS2,
    // 900000, so it cannot lie inside.
    console([&] { EXPECT_EQ(vmgi_.xCheckPL(other, vog_cells_), 0); });
    console([&] { EXPECT_EQ(vmgi_.xCheckPL(nullptr, vog_cells_), 0); });
    // There is one playlist with one cell, so playlist 2 and cell 2 are both missing.
    console([&] { EXPECT_EQ(vmgi_.xCehckPLCell(2, 1, vob_cells_, vog_cells_), 0); });
    console([&] { EXPECT_EQ(vmgi_.xCehckPLCell(1, 2, vob_cells_, vog_cells_), 0); });
}

TEST_F(CheckTest, EntryPointAfterItsCellEndFailsOffTheHardDisk)
{
    EXPECT_EQ(vmgi_.xCheck_MCell_EP(1), 1);
    auto* ci = dvrIfoPtr<M_CI>(vmgi_.xGetPGCCellEntry(0, 1)->pCI);
    // Index 1 is the second entry point. It is moved from frame 30 to one frame past the cell's
    // last.
    dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI)[1].EP_PTM.base = kS1 + 60 * kFrame525;
    const std::string out = console([&] { EXPECT_EQ(vmgi_.xCheck_MCell_EP(1), 0); });
    EXPECT_TRUE(Failed(out, "xCheck_MCell_EP"));
    // The count stays at 2: on this area the check fails without cutting entry points, unlike the
    // hard disk tests further down.
    EXPECT_EQ(uint32_t(ci->i16C_EPI_Ns), 2);
    // Cell 2 is a still cell, which the movie cell check refuses.
    console([&] { EXPECT_EQ(vmgi_.xCheck_MCell_EP(2), 0); });
}

TEST_F(CheckTest, DiscPictureIsCheckedAndRepaired)
{
    EXPECT_EQ(vmgi_.xCheckDiscKeyFrame(), 1);  // none
    EXPECT_EQ(vmgi_.SetDiscRepPict(1, 1, 10), 1);
    EXPECT_EQ(vmgi_.xCheckDiscKeyFrame(), 1);
    // A cell outside its program: the program's first cell, frame 3.
    disc().i16CN = 3;
    // Cell 3 belongs to program 2 while the record names program 1, so the pair does not fit
    // together.
    EXPECT_EQ(vmgi_.xCheckDiscKeyFrame(), 2);
    EXPECT_EQ(uint32_t(disc().i16CN), 1);
    EXPECT_EQ(ptm(disc().PTM), kS1 + 2 * kFrame525);
    // A position past the cell is reset.
    put_ptm(disc().PTM, kS1 + 70 * kFrame525);
    EXPECT_EQ(vmgi_.xCheckDiscKeyFrame(), 2);
    EXPECT_EQ(ptm(disc().PTM), kS1 + 2 * kFrame525);
    // A playlist that does not exist: program 1, cell 1.
    disc().byPGCN = 5;
    // The area has one playlist, so number 5 leads nowhere and the picture falls back to the
    // original PGC, number 0.
    EXPECT_EQ(vmgi_.xCheckDiscKeyFrame(), 2);
    EXPECT_EQ(uint32_t(disc().byPGCN), 0);
    EXPECT_EQ(uint32_t(disc().i16PGN), 1);
    // A playlist's picture names no program.
    disc().byPGCN = 1;
    disc().i16PGN = 2;
    disc().i16CN = 1;
    put_ptm(disc().PTM, kS1 + 20 * kFrame525);
    // The result is 2 because the program number had to be cleared. The position, frame 21 of VOB
    // 1, lies within the playlist cell's frames 11 to 41 and is kept.
    EXPECT_EQ(vmgi_.xCheckDiscKeyFrame(), 2);
    EXPECT_EQ(uint32_t(disc().i16PGN), 0);
    EXPECT_EQ(ptm(disc().PTM), kS1 + 20 * kFrame525);
}

TEST_F(CheckTest, SplitPointBoundaryOfAProgram)
{
    // The code is 2 at the program's first position, 3 at its last and 1 elsewhere. Frame 60 ends
    // cell 1 but gives 1, because cell 2 follows in the same program; the end is position 4 of
    // that still cell.
    EXPECT_EQ(vmgi_.xCheckPGBnd(1, 1, 1), 2);
    EXPECT_EQ(vmgi_.xCheckPGBnd(1, 1, 60), 1);
    EXPECT_EQ(vmgi_.xCheckPGBnd(1, 2, 4), 3);
    EXPECT_EQ(vmgi_.xCheckPGBnd(2, 3, 36), 3);
    EXPECT_EQ(vmgi_.xCheckPGBnd(2, 3, 10), 1);
    console([&] { EXPECT_EQ(vmgi_.xCheckPGBnd(3, 3, 1), 0); });
}

TEST_F(CheckTest, PicturesAgainstASplitPoint)
{
    struct Case {
        bool disc;
        int pg, cell, frame;      // the picture
        int split_cell, split_frame;
        int code, out_pg, out_cell, out_frame;
    };
    // Splitting at 1/10 cuts cell 1 in two, so later cells move up by one and frame 30 becomes 30
    // - 10 + 1 = 21 of cell 2. A split at 2/1 falls between cells, so cell 2 keeps its number. For
    // the disc, pictures behind the split also change program: program 2, cell 3 becomes program
    // 3, cell 4. The disc codes are one lower than the program codes in matching rows.
    const Case cases[] = {
        {false, 1, 1, 30, 1, 10, 2, 0, 2, 21},
        {false, 1, 1, 5, 1, 10, 1, 0, 0, 0},
        {false, 1, 2, 2, 1, 10, 3, 0, 3, 2},
        {false, 1, 2, 2, 2, 1, 2, 0, 2, 2},
        {true, 1, 1, 30, 1, 10, 1, 2, 2, 21},
        {true, 1, 1, 5, 1, 10, 0, 0, 0, 0},
        {true, 1, 2, 3, 1, 10, 2, 2, 3, 3},
        {true, 2, 3, 10, 1, 10, 3, 3, 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disc << " " << c.cell << "/" << c.frame);
        if (c.disc) {
            ASSERT_EQ(vmgi_.SetDiscRepPict(c.pg, c.cell, c.frame), 1);
        } else {
            ASSERT_EQ(vmgi_.SetOrgPGRepPict(c.pg, c.cell, c.frame), 1);
        }
        // The program output starts at 0 and is expected to stay 0 for a program's own picture;
        // cell and frame start at -1, so the zeros expected for a picture before the split must
        // really be written.
        int pg = 0, cell = -1, frame = -1;
        EXPECT_EQ(vmgi_.xCheckKeyFrame(c.disc, 1, c.split_cell, c.split_frame, &pg, &cell, &frame), c.code);
        EXPECT_EQ(pg, c.out_pg);
        EXPECT_EQ(cell, c.out_cell);
        EXPECT_EQ(frame, c.out_frame);
    }
}

TEST_F(CheckTest, TimeMapOfAMovieVob)
{
    int total = 0;
    EXPECT_EQ(vmgi_.xCheck_MVOB_TM_ENT(1, 1, &total), 1);
    // The total matches the sector at which VOB 2 starts, 50, right behind VOB 1.
    EXPECT_EQ(total, 50);
    auto* vobi = dvrIfoPtr<M_VOBI>(dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->pM_VOBI);
    vobi[0].i16TM_OSF = 4;  // no VOBU before the first entry's
    console([&] { EXPECT_EQ(vmgi_.xCheck_MVOB_TM_ENT(1, 1, &total), 0); });
    // The failed call must leave the total from the earlier one alone.
    EXPECT_EQ(total, 50);
}

// Entry points on the hard disk are cut to the leading ones inside the cell.
class CheckHddTest : public VmgiAreaTest {};

TEST_F(CheckHddTest, SecondEntryPointAfterItsCellEndCutsTheCountToOne)
{
    Area a = CheckArea();
    a.playlists.clear();
    // The first entry point is at frame 2; the other two start 70 and 71 durations in, past the
    // last frame at 59. Cutting from the first bad one on leaves a count of one.
    a.cells[0].eps = {kS1 + kFrame525, kS1 + 70 * kFrame525, kS1 + 71 * kFrame525};
    a.cells[0].ep_texts = {"", "second", "third"};
    put_hdd(a, {{"VR_MOVIE.VRO", 80}, {"VR_STILL.VRO", 16}});
    CRTR_VMGI m;
    console([&] { ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    EXPECT_EQ(m.xCheck_MCell_EP(1), 1);
    int eps = 0;
    EXPECT_EQ(m.GetOrgPGEPNs(1, &eps), 1);
    EXPECT_EQ(eps, 1);
    auto* ci = dvrIfoPtr<M_CI>(m.xGetPGCCellEntry(0, 1)->pCI);
    // The entries that were cut must also drop their text references, not just fall outside the
    // count.
    EXPECT_EQ(uint32_t(dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI)[1].pPRM_TXT), 0u);
    EXPECT_EQ(uint32_t(dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI)[2].pPRM_TXT), 0u);
    m.Close();
}

TEST_F(CheckHddTest, CellWithoutAValidEntryPointGetsOneAtItsFirstFrame)
{
    Area a = CheckArea();
    a.playlists.clear();
    // Both entry points lie past the cell's end, so cutting leaves none and a new one has to be
    // made.
    a.cells[0].eps = {kS1 + 70 * kFrame525, kS1 + 71 * kFrame525};
    put_hdd(a, {{"VR_MOVIE.VRO", 80}, {"VR_STILL.VRO", 16}});
    CRTR_VMGI m;
    console([&] { ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    int result = -1;
    const std::string out = console([&] { result = m.xCheck_MCell_EP(1); });
    EXPECT_EQ(result, 1) << out.substr(0, 1500);
    auto* ci = dvrIfoPtr<M_CI>(m.xGetPGCCellEntry(0, 1)->pCI);
    ASSERT_EQ(uint32_t(ci->i16C_EPI_Ns), 1u);
    // The replacement sits on the cell's start PTM, the first frame, without the frame 3 minimum
    // used for pictures.
    EXPECT_EQ(uint32_t(dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI)[0].EP_PTM.base), kS1);
    m.Close();
}

// A cell left without a valid entry point whose body has no slot in the
// working file (so no entry-point area to take) fails, unchanged.
TEST_F(CheckHddTest, NoEntryPointAreaLeftFailsTheCheckUnchanged)
{
    Area a = CheckArea();
    a.playlists.clear();
    a.cells[0].eps = {kS1 + 70 * kFrame525};
    put_hdd(a, {{"VR_MOVIE.VRO", 80}, {"VR_STILL.VRO", 16}});
    CRTR_VMGI m;
    console([&] { ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    CI_SRP* entry = m.xGetPGCCellEntry(0, 1);
    // The original address is kept so that the entry can be pointed back at its own body before
    // closing.
    const uint32_t slot = entry->pCI;
    auto* body = static_cast<M_CI*>(dvrIfoAlloc(sizeof(M_CI)));
    ASSERT_NE(body, nullptr);
    // The copy carries the same list address as the original, so the entry points are reachable as
    // before; just the body itself lies elsewhere.
    memcpy(body, dvrIfoPtr<M_CI>(slot), sizeof(M_CI));
    entry->pCI = dvrIfoAddr(body);
    const uint32_t list = body->pM_C_EPI;
    int result = -1;
    const std::string out = console([&] { result = m.xCheck_MCell_EP(1); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(VmgiAreaTest::Failures(out, "xCheck_MCell_EP") == 1);
    // Neither the list address nor the count may change when the check fails.
    EXPECT_EQ(uint32_t(body->pM_C_EPI), list);
    EXPECT_EQ(uint32_t(body->i16C_EPI_Ns), 1u);
    // The entry goes back to its own body before the copy is freed, so that Close does not find an
    // address of freed memory in the tables.
    entry->pCI = slot;
    dvrIfoFree(body);
    m.Close();
}

}  // namespace

}  // namespace check_test
