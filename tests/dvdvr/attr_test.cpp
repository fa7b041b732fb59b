// Title attributes: program flags, dates, the representative pictures of
// programs, playlists and the disc with their upkeep around an A-B
// deletion, and the resume marker.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "tests/dvdvr/vmgi_fixture.h"

namespace attr_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::still_cell;

namespace {

// Checks how CRTR_VMGI stores, reads back and moves title attributes, using one small area that
// the fixture loads before a test body runs. A test calls a setter on vmgi_, then compares the raw
// table fields reached through handle() with what the matching getter returns. Upkeep around a
// deletion has two halves: xCheck_Disc_PG_RepPict picks an action number for a range, and
// xReset_Disc_PG_KFrame carries out such an action. No cell is really deleted here, so the second
// half is fed its numbers by hand. Callers count frames from 1, while the tables hold a PTM for a
// movie cell and an entry number for a still cell.
constexpr uint32_t kS1 = 90000;    // VOB 1: 60 frames
constexpr uint32_t kS2 = 900000;   // VOB 2: 30 frames

// Builds a VOB whose VOBUs last 12 frames. The end PTM is the start of the last frame, not the
// moment after it: 5 VOBUs make 60 frames, so the end is start + 59 * duration. The cells below
// rely on the same inclusive end.
dvr_area::Vob Vob(uint32_t start, uint32_t first_sector, int vobus, uint32_t duration = kFrame525, uint8_t sti = 1)
{
    dvr_area::Vob v;
    v.start_ptm = start;
    v.first_sector = first_sector;
    v.sti = sti;
    for (int i = 0; i < vobus; ++i)
        v.vobus.push_back({10, 24});
    v.end_ptm = start + uint32_t(vobus * 12 - 1) * duration;
    return v;
}

// Programs: 1 of a movie cell (VOB 1) and a still cell (entries 1 to 4),
// 2 of a still cell (entries 5 to 8), 3 of a movie cell (VOB 2). The
// playlist: VOB 1 whole, then the still entries 5 to 8.
Area AttrArea()
{
    // Cells form one chain numbered from 1 across the programs, and a program takes as many as its
    // count says. Counts 2, 1, 1 therefore give program 1 cells 1 and 2, program 2 cell 3, and
    // program 3 cell 4. The playlist numbers its own cells from 1 again.
    Area a;
    a.vobs = {Vob(kS1, 0, 5), Vob(kS2, 50, 3)};
    a.groups = {dvr_area::StillGroup{0, std::vector<dvr_area::StillEntry>(8, dvr_area::StillEntry{0, 4})}};
    a.programs = {{2}, {1}, {1}};
    a.cells = {movie_cell(1, kS1, kS1 + 59 * kFrame525), still_cell(1, 1, 4), still_cell(1, 5, 8),
               movie_cell(2, kS2, kS2 + 29 * kFrame525)};
    a.playlists = {{{movie_cell(1, kS1, kS1 + 59 * kFrame525), still_cell(1, 5, 8)}}};
    return a;
}

class AttrTest : public VmgiTablesTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before Load can put the area into its tables.
        VmgiTablesTest::SetUp();
        Load(AttrArea());
    }

    // Takes a program number counted from 1. The pointer is looked up through handle() on each
    // call, so it follows the tables when a test loads another area.
    PGI& pgi(int pg)
    {
        auto* org = dvrIfoPtr<PGCI>(handle().pORG_PGCI);
        return dvrIfoPtr<PGI>(org->pPGI)[pg - 1];
    }
    PL_SRP& pl_srp(int pl)
    {
        auto* t = dvrIfoPtr<PL_SRPT>(handle().pPL_SRPT);
        return dvrIfoPtr<PL_SRP>(t->pPL_SRP)[pl - 1];
    }
    VMGI_MAT& mat() { return *dvrIfoPtr<VMGI_MAT>(handle().pVMGI_MAT); }

    // Reads the first four bytes of a stored position as a PTM. They are copied because a byte
    // field gives no promise of alignment for a uint32_t. The two bytes after them are the
    // extension.
    static uint32_t ptm_of(const uint8_t* position)
    {
        uint32_t ptm;
        memcpy(&ptm, position, 4);
        return ptm;
    }

    // The starting values are ones that no expected picture holds in cell or type, so an output
    // the getter did not write shows up in a comparison.
    struct Picture {
        int cell = -1;
        uint8_t type = 9;
        int frame = -1;
    };
    // The getter must return 1 even when the program has no picture; that case is told by cell 0,
    // not by the return value.
    Picture program_picture(int pg)
    {
        Picture p;
        EXPECT_EQ(vmgi_.GetOrgPGRepPict(pg, &p.cell, &p.type, &p.frame), 1);
        return p;
    }
    Picture playlist_picture(int pl)
    {
        Picture p;
        EXPECT_EQ(vmgi_.GetPLRepPict(pl, &p.cell, &p.type, &p.frame), 1);
        return p;
    }
    // The disc picture's program, cell and frame.
    std::vector<int> disc_picture()
    {
        // With no picture stored, program and cell come back as 0 and the frame still reads -1,
        // which is why the tests below expect {0, 0, -1}.
        int pg = -1, cell = -1, frame = -1;
        uint8_t type = 9;
        DVR_DATE_TIME dt{};
        EXPECT_EQ(vmgi_.GetDiscRepPict(&pg, &cell, &type, &frame, &dt), 1);
        return {pg, cell, frame};
    }
};

TEST_F(AttrTest, ProgramFlagsTouchOnlyTheirBit)
{
    struct Case {
        const char* name;
        int (CRTR_VMGI::*set)(int, int);
        uint8_t bit;
    };
    // The setters share one signature, so a member pointer lets the same steps run for the three
    // flags with their own bit.
    const Case cases[] = {{"protect", &CRTR_VMGI::SetOrgPGProtectState, 0x80},
                          {"child lock", &CRTR_VMGI::SetTitleChildLock, 0x08},
                          {"edit status", &CRTR_VMGI::SetTitleEditStatus, 0x04}};
    for (const Case& c : cases) {
        // Starting from clear, full and mixed bytes shows that the neighbouring bits survive. With
        // protect and 0x40, the byte goes to 0xC0 and back to 0x40; with 0xFF it stays 0xFF and
        // then becomes 0x7F.
        for (uint8_t before : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x40)}) {
            pgi(2).byPG_TY = before;
            EXPECT_EQ((vmgi_.*c.set)(2, 3), 1) << c.name;  // bit 0 of the value
            EXPECT_EQ(pgi(2).byPG_TY, before | c.bit) << c.name;
            // The value 2 is not zero but has bit 0 clear, so it switches the flag off. A setter
            // that tested for non-zero would fail here.
            EXPECT_EQ((vmgi_.*c.set)(2, 2), 1);
            EXPECT_EQ(pgi(2).byPG_TY, before & ~c.bit) << c.name;
        }
    }
    // 0x8C is 0x80 + 0x08 + 0x04, so the three flags are set at once and each getter has to pick
    // out its own.
    pgi(2).byPG_TY = 0x8C;
    bool on = false;
    EXPECT_EQ(vmgi_.GetOrgPGProtectState(2, &on), 1);
    EXPECT_TRUE(on);
    EXPECT_EQ(vmgi_.GetTitleChildLock(2), 1);
    EXPECT_EQ(vmgi_.GetTitleEditStatus(2), 1);
    EXPECT_EQ(vmgi_.GetTitleEditStatus(1), 0);

    const std::string out = console([&] {
        // Refusals differ by call: the child lock and edit status getters return their value
        // directly and use -1 for a bad program, while the setters and the protect getter, which
        // has an output argument, return 0.
        EXPECT_EQ(vmgi_.GetTitleEditStatus(4), -1);
        EXPECT_EQ(vmgi_.GetTitleChildLock(0), -1);
        EXPECT_EQ(vmgi_.SetTitleChildLock(4, 1), 0);
        EXPECT_EQ(vmgi_.SetTitleEditStatus(4, 1), 0);
        EXPECT_EQ(vmgi_.SetOrgPGProtectState(4, 1), 0);
        on = false;
        EXPECT_EQ(vmgi_.GetOrgPGProtectState(4, &on), 0);
    });
    EXPECT_FALSE(on) << "untouched";
    EXPECT_TRUE(Failed(out, "SetOrgPGProtectState"));
}

TEST_F(AttrTest, Dates)
{
    // The values sit at calendar and clock edges, such as a leap day and the last day of a year,
    // and differ from one another so that a date read from the wrong record is noticed.
    const DVR_DATE_TIME movie{2024, 2, 29, 23, 59, 58}, still{2023, 12, 31, 0, 0, 1}, created{2025, 7, 4, 12, 30, 0};
    auto* movies = dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT);
    dvrPackDateTime(&movie, dvrIfoPtr<M_VOBI>(movies->pM_VOBI)[0].VOB_REC_TM);
    auto* stills = dvrIfoPtr<S_AVFIT>(handle().pS_AVFIT);
    // The still group's recording date is kept in the field named res_2; the getter for program 2
    // below reads it from there.
    dvrPackDateTime(&still, dvrIfoPtr<S_VOGI>(stills->pS_VOGI)[0].res_2);
    dvrPackDateTime(&created, pl_srp(1).PL_CREATE_TM);

    auto same = [](const DVR_DATE_TIME& a, const DVR_DATE_TIME& b) {
        return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
               a.second == b.second;
    };
    DVR_DATE_TIME dt{};
    // A program has no date of its own in this test: the date comes from the record behind its
    // first cell, the VOB for a movie cell and the still group for a still cell.
    EXPECT_EQ(vmgi_.GetOrgPGRecDateTime(1, &dt), 1);
    EXPECT_TRUE(same(dt, movie)) << "program 1 opens with a movie cell";
    EXPECT_EQ(vmgi_.GetOrgPGRecDateTime(2, &dt), 1);
    EXPECT_TRUE(same(dt, still)) << "program 2 opens with a still cell";
    EXPECT_EQ(vmgi_.GetPLCreatingDateTime(1, &dt), 1);
    EXPECT_TRUE(same(dt, created));
    console([&] {
        // Each number is one past the end of its table: three programs, one playlist, two VOBs and
        // one still group.
        EXPECT_EQ(vmgi_.GetOrgPGRecDateTime(4, &dt), 0);
        EXPECT_EQ(vmgi_.GetPLCreatingDateTime(2, &dt), 0);
        EXPECT_EQ(vmgi_.xGetMVOBRecDateTime(3, &dt), 0);
        EXPECT_EQ(vmgi_.xGetSVOGRecDateTime(2, &dt), 0);
    });
}

TEST_F(AttrTest, ProgramPictures)
{
    Picture none = program_picture(1);
    EXPECT_EQ(none.cell, 0) << "no picture yet";

    // A movie picture is never before frame 3.
    EXPECT_EQ(vmgi_.SetOrgPGRepPict(1, 1, 1), 1);
    EXPECT_EQ(int(pgi(1).i16REP_CN), 1);
    // Frame 1 was asked for and raised to 3. Frame 3 starts two durations after the first, hence
    // kS1 + 2 * kFrame525.
    EXPECT_EQ(ptm_of(pgi(1).REP_PTM), kS1 + 2 * kFrame525);
    EXPECT_EQ(pgi(1).REP_PTM[4] | pgi(1).REP_PTM[5], 0) << "extension cleared";
    Picture p = program_picture(1);
    EXPECT_EQ(p.cell, 1);
    EXPECT_EQ(p.type, DVR_CELL_MOVIE);
    EXPECT_EQ(p.frame, 3);

    // A still picture keeps its position; the cell need not be the program's.
    EXPECT_EQ(vmgi_.SetOrgPGRepPict(2, 2, 1), 1);
    // A still picture is stored as an entry number in the first byte. Cell 2 starts at entry 1, so
    // position 1 is entry 1, and the minimum of frame 3 does not apply.
    EXPECT_EQ(pgi(2).REP_PTM[0], 1);
    p = program_picture(2);
    EXPECT_EQ(p.cell, 2);
    EXPECT_EQ(p.type, DVR_CELL_STILL);
    EXPECT_EQ(p.frame, 1);

    // A frame past the cell's end, and cells outside the original PGC,
    // store nothing.
    for (const auto& t : {std::pair{1, 61}, {0, 5}, {5, 5}}) {
        // Cell 1 has 60 frames, so 61 is the first one refused. Cells are numbered 1 to 4, so 0
        // and 5 miss on either side.
        const int cell = t.first, frame = t.second;
        const std::string out = console([&] { EXPECT_EQ(vmgi_.SetOrgPGRepPict(1, cell, frame), 0); });
        EXPECT_TRUE(Failed(out, "SetOrgPGRepPict")) << cell;
        // The picture set earlier, cell 1 at frame 3, must still be there after the refusal.
        p = program_picture(1);
        EXPECT_EQ(p.cell, 1) << cell;
        EXPECT_EQ(p.frame, 3) << cell;
    }
    // Cell 4 belongs to program 3, yet program 1 accepts it. Its 30 frames make 30 the highest
    // frame that can be stored.
    EXPECT_EQ(vmgi_.SetOrgPGRepPict(1, 4, 30), 1) << "the last frame of VOB 2's cell";
    console([&] { EXPECT_EQ(vmgi_.SetOrgPGRepPict(4, 1, 5), 0); });
}

TEST_F(AttrTest, PlaylistPictures)
{
    EXPECT_EQ(playlist_picture(1).cell, 0);
    // The still cell over entries 5 to 8: position 2 is entry 6.
    EXPECT_EQ(vmgi_.SetPLRepPict(1, 2, 2), 1);
    // The cell number counts within the playlist, so this is its second cell, although the same
    // stills are cell 3 in the original chain.
    EXPECT_EQ(int(pl_srp(1).i16REP_CN), 2);
    EXPECT_EQ(pl_srp(1).REP_PTM[0], 6);
    Picture p = playlist_picture(1);
    EXPECT_EQ(p.cell, 2);
    EXPECT_EQ(p.type, DVR_CELL_STILL);
    // Reading reverses the conversion: entry 6 in a cell that starts at entry 5 is position 6 - 5
    // + 1 = 2.
    EXPECT_EQ(p.frame, 2);

    // No minimum frame in a playlist.
    EXPECT_EQ(vmgi_.SetPLRepPict(1, 1, 1), 1);
    EXPECT_EQ(ptm_of(pl_srp(1).REP_PTM), kS1);
    EXPECT_EQ(playlist_picture(1).frame, 1);

    // Past the cell's end the frame's PTM is stored all the same.
    for (const int frame : {61, 70}) {
        // Unlike SetOrgPGRepPict, which refuses frame 61 of the same 60-frame range, the playlist
        // setter does not check the cell's end. Callers that need a picture inside the cell must
        // check the frame themselves.
        EXPECT_EQ(vmgi_.SetPLRepPict(1, 1, frame), 1) << frame;
        EXPECT_EQ(ptm_of(pl_srp(1).REP_PTM), kS1 + uint32_t(frame - 1) * kFrame525) << frame;
        EXPECT_EQ(int(pl_srp(1).i16REP_CN), 1) << frame;
    }
    // A cell or playlist that does not exist stores nothing.
    EXPECT_EQ(vmgi_.SetPLRepPict(1, 1, 1), 1);
    for (const auto& t : {std::tuple{1, 3, 1}, {1, 0, 1}, {2, 1, 1}}) {
        // The playlist has two cells, so 3 and 0 are outside it, and there is no playlist 2.
        const int pl = std::get<0>(t), cell = std::get<1>(t), frame = std::get<2>(t);
        console([&] { EXPECT_EQ(vmgi_.SetPLRepPict(pl, cell, frame), 0) << pl << "/" << cell << "/" << frame; });
    }
    EXPECT_EQ(ptm_of(pl_srp(1).REP_PTM), kS1);
    EXPECT_EQ(int(pl_srp(1).i16REP_CN), 1);

    // A picture within the range goes back to cell 1, frame 1; one outside
    // it stays.
    EXPECT_EQ(vmgi_.SetPLRepPict(1, 2, 3), 1);
    // The arguments are the playlist, then the start cell and frame, then the end cell and frame.
    // The picture is at 2/3, so a range ending at 2/2 leaves it alone, while the next one, 2/1 to
    // 2/4, covers it.
    EXPECT_EQ(vmgi_.xResetPLRepPict(1, 1, 1, 2, 2), 1);
    EXPECT_EQ(playlist_picture(1).cell, 2);
    EXPECT_EQ(vmgi_.xResetPLRepPict(1, 2, 1, 2, 4), 1);
    p = playlist_picture(1);
    EXPECT_EQ(p.cell, 1);
    EXPECT_EQ(p.frame, 1);
}

TEST_F(AttrTest, DiscPicture)
{
    EXPECT_EQ(disc_picture(), (std::vector<int>{0, 0, -1})) << "none";
    // Frame 2 of a movie cell is raised to 3, as for a program's picture.
    EXPECT_EQ(vmgi_.SetDiscRepPict(1, 1, 2), 1);
    EXPECT_EQ(mat().DISC_REP_PICI.byPGCN, 0);
    EXPECT_EQ(disc_picture(), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(vmgi_.SetDiscRepPict(2, 3, 2), 1) << "a still picture keeps its position";
    EXPECT_EQ(disc_picture(), (std::vector<int>{2, 3, 2}));
    // Refusals log nothing and keep the record.
    for (const auto& t : {std::tuple{1, 4, 5}, {4, 4, 5}, {3, 4, 31}, {0, 1, 5}}) {
        // Here the cell must belong to the program named: cell 4 is program 3's, so program 1 is
        // refused, though SetOrgPGRepPict would take it. The other rows are a program past the
        // end, frame 31 of a 30-frame cell, and program 0.
        const int pg = std::get<0>(t), cell = std::get<1>(t), frame = std::get<2>(t);
        const std::string out = console([&] { EXPECT_EQ(vmgi_.SetDiscRepPict(pg, cell, frame), 0); });
        EXPECT_FALSE(Failed(out, "SetDiscRepPict")) << pg << "/" << cell;
    }
    EXPECT_EQ(disc_picture(), (std::vector<int>{2, 3, 2}));
    // A picture in a user-defined PGC reads back as none.
    mat().DISC_REP_PICI.byPGCN = 1;
    EXPECT_EQ(disc_picture(), (std::vector<int>{0, 0, -1}));
}

TEST_F(AttrTest, LaterProgramsPicturesMoveBack)
{
    ASSERT_EQ(vmgi_.SetOrgPGRepPict(1, 1, 10), 1);
    ASSERT_EQ(vmgi_.SetOrgPGRepPict(3, 4, 10), 1);
    // The first argument is the number of cells that went away and the second the program after
    // which cell numbers shift. Program 3's picture goes from cell 4 to 3, and program 1's stays.
    EXPECT_EQ(vmgi_.xResetOtherPGRepPict(1, 1), 1);
    EXPECT_EQ(int(pgi(1).i16REP_CN), 1);
    // 0xFFFF marks a program without a picture. Subtracting from it would turn the mark into a
    // cell number.
    EXPECT_EQ(int(pgi(2).i16REP_CN), 0xFFFF) << "no picture stays none";
    EXPECT_EQ(int(pgi(3).i16REP_CN), 3);
    // A negative count stands for cells added, so the number goes up again: 3 - (-1) = 4.
    EXPECT_EQ(vmgi_.xResetOtherPGRepPict(-1, 1), 1);
    EXPECT_EQ(int(pgi(3).i16REP_CN), 4);
    vmgi_.SetLivePauseState(true, 4);
    EXPECT_EQ(vmgi_.xResetOtherPGRepPict(1, 1), 1);
    EXPECT_EQ(int(pgi(3).i16REP_CN), 4) << "nothing moves in live pause";
}

TEST_F(AttrTest, WhereAPictureLiesAgainstARange)
{
    ASSERT_EQ(vmgi_.SetDiscRepPict(1, 1, 20), 1);
    // The range runs from cell c, frame d to cell e, frame f. The result is 0 when the picture
    // lies inside, -1 when it comes before the range and 1 when it comes after.
    struct Case {
        int rangeType, pg, c, d, e, f;
        int where;
    };
    // With the picture at 1/20, type 1 compares both ends. Type 2 looks at the start alone, so 5
    // to 10 still contains frame 20; type 3 looks at the end alone, so 25 to 40 contains it too.
    // Type 0 covers the program whatever the frames are. When programs differ, their order
    // decides.
    const Case cases[] = {
        {1, 1, 1, 5, 1, 30, 0},  {1, 1, 1, 25, 1, 40, -1}, {1, 1, 1, 5, 1, 10, 1}, {2, 1, 1, 5, 1, 10, 0},
        {2, 1, 1, 25, 1, 40, -1}, {3, 1, 1, 25, 1, 40, 0},  {3, 1, 1, 5, 1, 10, 1}, {0, 1, 1, 25, 1, 10, 0},
        {1, 1, 2, 1, 2, 4, -1},  {1, 2, 3, 1, 3, 2, -1},   {0, 0, 1, 1, 1, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vmgi_.xCheckDiscRepPictlocate(false, c.rangeType, c.pg, c.c, c.d, c.e, c.f), c.where)
            << c.rangeType << ": " << c.pg << " " << c.c << "/" << c.d << " - " << c.e << "/" << c.f;
    // The program's own picture.
    ASSERT_EQ(vmgi_.SetOrgPGRepPict(3, 4, 12), 1);
    EXPECT_EQ(vmgi_.xCheckDiscRepPictlocate(true, 1, 3, 4, 1, 4, 11), 1);
    EXPECT_EQ(vmgi_.xCheckDiscRepPictlocate(true, 1, 3, 4, 13, 4, 20), -1);
    // A program that does not exist gives -3, which keeps the error apart from -1 for a picture
    // before the range.
    console([&] { EXPECT_EQ(vmgi_.xCheckDiscRepPictlocate(true, 1, 4, 4, 13, 4, 20), -3); });
}

TEST_F(AttrTest, ActionsAfterAnABDeletion)
{
    // The action says what must happen to the picture: 0 leaves it, 1 sends it back to the
    // beginning, 2 follows a later program, 3 a later cell, and 4 the rest of the cell in which
    // the cut ends. The whole flag describes the range, not the picture, and is 1 when the program
    // goes entirely.
    struct Case {
        bool ofProgram;
        int picturePG, pictureCell, pictureFrame;
        int rangeType, pg, c, d, e, f;
        int action, whole;
    };
    const Case cases[] = {
        {false, 1, 1, 20, 1, 1, 1, 5, 1, 30, 1, 0},   // inside
        {false, 1, 1, 20, 1, 1, 1, 25, 1, 40, 0, 0},  // before
        {false, 1, 1, 20, 1, 1, 1, 5, 1, 10, 4, 0},   // after, in the end cell
        {false, 1, 1, 20, 2, 1, 1, 5, 1, 10, 1, 0},   // the end not inside a cell
        {false, 1, 2, 1, 1, 1, 1, 5, 1, 10, 3, 0},    // after, in a later cell
        {false, 3, 4, 20, 1, 1, 1, 5, 1, 10, 2, 0},   // a later program
        {false, 1, 1, 20, 0, 1, 1, 1, 2, 4, 1, 1},    // the whole program, others left
        {true, 1, 1, 20, 0, 1, 1, 1, 2, 4, 0, 1},     // ... its own picture goes with it
        {true, 1, 1, 20, 1, 1, 1, 5, 1, 30, 1, 0},
        {false, 1, 1, 20, 0, 2, 3, 1, 3, 4, 0, 1},    // an earlier program's picture
    };
    for (const Case& c : cases) {
        if (c.ofProgram) {
            ASSERT_EQ(vmgi_.SetOrgPGRepPict(c.picturePG, c.pictureCell, c.pictureFrame), 1);
        } else {
            ASSERT_EQ(vmgi_.SetDiscRepPict(c.picturePG, c.pictureCell, c.pictureFrame), 1);
        }
        int action = -1, whole = -1;
        // The return value 1 means that the check worked; the decision is in the two outputs,
        // preset to -1 so that one left unwritten fails the comparison.
        EXPECT_EQ(vmgi_.xCheck_Disc_PG_RepPict(c.ofProgram, c.rangeType, c.pg, c.c, c.d, c.e, c.f, &action, &whole), 1);
        EXPECT_EQ(action, c.action) << c.ofProgram << " " << c.rangeType << ": " << c.c << "/" << c.d << " - " << c.e
                                    << "/" << c.f;
        EXPECT_EQ(whole, c.whole);
    }
}

TEST_F(AttrTest, PicturesPlacedAgainAfterADeletion)
{
    // The program, cell and frame are numbers from before the deletion, and the deltas say how
    // many programs and cells went before the picture.
    struct Case {
        bool ofProgram;
        int action, pg, cell, frame, pgDelta, cellDelta, endFrame;
        std::vector<int> picture;  // program, cell, frame
    };
    // Action 4 recounts from the frame where the cut ended: old frame 10 becomes frame 1, so 25
    // becomes 25 - 10 + 1 = 16, and cell 5 less one is cell 4. Action 2 with program 4, cell 5
    // gives 3 and 4, and frame 2 is raised to 3. Action 1 ignores the old program for the disc and
    // takes program 1, cell 1.
    const Case cases[] = {
        {false, 1, 2, 3, 2, 0, 0, 0, {1, 1, 3}},
        {false, 2, 4, 5, 2, 1, 1, 0, {3, 4, 3}},      // a program and a cell went before it
        {false, 3, 1, 2, 3, 0, 0, 0, {1, 2, 3}},
        {false, 4, 3, 5, 25, 0, 1, 10, {3, 4, 16}},   // from the end of the cut on
        {true, 1, 1, 2, 2, 0, 0, 0, {1, 1, 3}},
        {true, 3, 3, 5, 12, 0, 1, 0, {3, 4, 12}},
        {true, 4, 3, 5, 25, 0, 1, 10, {3, 4, 16}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vmgi_.xReset_Disc_PG_KFrame(c.ofProgram, c.action, c.pg, c.cell, c.frame, c.pgDelta, c.cellDelta,
                                              c.endFrame),
                  1)
            << c.ofProgram << " " << c.action;
        // A program's picture record holds no program number, so the one passed in is used to fill
        // the first element.
        if (c.ofProgram) {
            const Picture p = program_picture(c.picture[0]);
            EXPECT_EQ((std::vector<int>{c.pg, p.cell, p.frame}), c.picture) << c.action;
        } else {
            EXPECT_EQ(disc_picture(), c.picture) << c.action;
        }
    }
    for (const auto& t : {std::pair{false, 0}, {false, 6}, {true, 2}, {true, 5}}) {
        // Numbers outside the known actions fail for the disc. For a program's picture 2 and 5
        // fail as well, since following another program or losing the last one concerns the disc's
        // picture.
        const bool ofProgram = t.first;
        const int action = t.second;
        const std::string out = console([&] {
            EXPECT_EQ(vmgi_.xReset_Disc_PG_KFrame(ofProgram, action, 1, 1, 3, 0, 0, 0), 0);
        });
        EXPECT_TRUE(Failed(out, "xReset_Disc_PG_KFrame")) << ofProgram << " " << action;
    }
}

TEST_F(AttrTest, DeletingTheOnlyProgramTakesTheDiscPicture)
{
    // The four cells go into a single program, so deleting it leaves none. Load replaces the area
    // that SetUp put in.
    Area a = AttrArea();
    a.programs = {{4}};
    Load(a);
    ASSERT_EQ(vmgi_.SetDiscRepPict(1, 1, 10), 1);
    int action = -1, whole = -1;
    EXPECT_EQ(vmgi_.xCheck_Disc_PG_RepPict(false, 0, 1, 1, 1, 4, 30, &action, &whole), 1);
    // Action 1 would need a first program to go back to. With no program left the answer is 5,
    // which clears the record below.
    EXPECT_EQ(action, 5);
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(vmgi_.xReset_Disc_PG_KFrame(false, action, 1, 1, 10, 1, 4, 30), 1);
    // A cleared record is 16 bytes of 0xFF, and the getter reports it as no picture.
    const std::vector<uint8_t> none(16, 0xFF);
    EXPECT_EQ(memcmp(&mat().DISC_REP_PICI, none.data(), 16), 0);
    EXPECT_EQ(disc_picture(), (std::vector<int>{0, 0, -1}));
}

TEST_F(AttrTest, ResumeMarker)
{
    // A movie cell: the frame's PTM; a playlist still cell: the entry.
    EXPECT_EQ(vmgi_.Set_RSM_MRKI(0, 1, 1, 5), 1);
    // A reference into the table, so the checks after a later call see what that call wrote.
    const DVR_MRKI& m = mat().RSM_MRKI;
    EXPECT_EQ(m.byPGCN, 0);
    EXPECT_EQ(int(m.i16PGN), 1);
    EXPECT_EQ(int(m.i16CN), 1);
    EXPECT_EQ(ptm_of(m.PTM), kS1 + 4 * kFrame525);
    EXPECT_EQ(m.PTM[4] | m.PTM[5], 0);
    // For a playlist the program number must be 0 and the cell counts within the playlist.
    // Position 2 of the cell starting at entry 5 is stored as entry 6.
    EXPECT_EQ(vmgi_.Set_RSM_MRKI(1, 0, 2, 2), 1);
    EXPECT_EQ(m.byPGCN, 1);
    EXPECT_EQ(int(m.i16PGN), 0);
    EXPECT_EQ(int(m.i16CN), 2);
    EXPECT_EQ(m.PTM[0], 6);

    // A copy, unlike m, so it keeps the last good marker to compare with after each refusal.
    const DVR_MRKI kept = m;
    struct Case {
        int pgc, pg, cell, frame;
    };
    for (const Case& c : {Case{1, 1, 2, 2},    // a user-defined PGC with a program number
                          Case{2, 0, 1, 1},    // no PGC 2
                          Case{-1, 0, 1, 1},
                          Case{0, 1, 3, 1},    // cell 3 is program 2's
                          Case{0, 4, 4, 1},    // no program 4
                          Case{1, 0, 3, 1},    // the playlist has two cells
                          Case{1, 0, 2, 5},    // four pictures in its still cell
                          Case{0, 1, 1, 0}, Case{0, 1, 1, 61}}) {
        const std::string out = console([&] { EXPECT_EQ(vmgi_.Set_RSM_MRKI(c.pgc, c.pg, c.cell, c.frame), 0); });
        EXPECT_TRUE(Failed(out, "Set_RSM_MRKI")) << c.pgc << "/" << c.pg << "/" << c.cell << "/" << c.frame;
        // The whole record is compared, so a call that wrote the PGC or cell number before finding
        // the bad frame would be caught.
        EXPECT_EQ(memcmp(&m, &kept, sizeof m), 0) << "unchanged";
    }
}

TEST_F(AttrTest, FailedConversionsStoreNothing)
{
    // The area's frame duration is that of cell 1 (625/50); cell 2 is a
    // 525/60 cell, whose last frames lie past its end at 3600 ticks a frame.
    Area a;
    // Streams are picked by the VOB's sti, counted from 1: VOB 1 uses the 625/50 entry and VOB 2
    // the 525/60 one.
    a.movie_streams = {{1}, {0}};
    a.vobs = {Vob(kS1, 0, 5, kFrame625), Vob(kS2, 50, 3, kFrame525, 2)};
    a.programs = {{1}, {1}};
    a.cells = {movie_cell(1, kS1, kS1 + 59 * kFrame625), movie_cell(2, kS2, kS2 + 29 * kFrame525)};
    Load(a);
    // Puts a known marker in place, so the failed call below has something it could damage.
    ASSERT_EQ(vmgi_.Set_RSM_MRKI(0, 1, 1, 5), 1);
    ASSERT_EQ(vmgi_.SetOrgPGRepPict(2, 2, 4), 1);
    const DVR_MRKI kept = mat().RSM_MRKI;
    // Frame 30 at 3600 ticks starts 29 * 3600 = 104400 after the cell's start, but the cell's last
    // frame starts at 29 * 3003 = 87087, so the conversion fails although the cell does have 30
    // frames.
    std::string out = console([&] { EXPECT_EQ(vmgi_.Set_RSM_MRKI(0, 2, 2, 30), 0); });
    EXPECT_TRUE(Failed(out, "Set_RSM_MRKI"));
    EXPECT_EQ(memcmp(&mat().RSM_MRKI, &kept, sizeof kept), 0) << "nothing of the marker written";
    // In cell 1 the duration used is the right one, so its last frame, 60, lands exactly on the
    // end PTM and is accepted.
    out = console([&] { EXPECT_EQ(vmgi_.SetOrgPGRepPict(2, 1, 60), 1); });
    out = console([&] { EXPECT_EQ(vmgi_.SetOrgPGRepPict(1, 2, 30), 0); });
    EXPECT_TRUE(Failed(out, "SetOrgPGRepPict"));
    // Program 1 had no picture before, so a cell number written ahead of the failed conversion
    // would replace the 0xFFFF.
    EXPECT_EQ(int(pgi(1).i16REP_CN), 0xFFFF) << "no cell number stored";
}

}  // namespace

}  // namespace attr_test
