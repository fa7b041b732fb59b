// Program and playlist queries: counts, cell ranges, lengths, sector runs,
// entry points, the A-B and split checks, the time-shift check, cell
// queries, the disc still time and the first video PTM of a VOB that
// ffmpeg wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/dvdvr/vmgi_fixture.h"
#include "tests/dvdvr/vr_streams.h"

namespace query_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::still_cell;

namespace {

constexpr uint32_t kS1 = 90000;       // VOB 1: 48 frames in 4 VOBUs of 12, sectors 0-39
constexpr uint32_t kS2 = kS1 + 47 * kFrame525;  // VOB 2 continues it: 24 frames, sectors 40-55
constexpr uint32_t kS3 = 1000000;     // VOB 3 does not: 30 frames, sectors 56-70
constexpr uint32_t kS4 = 2000000;     // VOB 4: 600 frames in 40 VOBUs of 15, from sector 100
constexpr int kV4Frames = 600;

dvr_area::Vob Vob(uint32_t start, uint32_t first_sector, int vobus, uint16_t sectors, uint8_t frames,
                  uint32_t duration = kFrame525)
{
    dvr_area::Vob v;
    v.start_ptm = start;
    v.first_sector = first_sector;
    for (int i = 0; i < vobus; ++i)
        v.vobus.push_back({sectors, uint8_t(2 * frames)});
    v.end_ptm = start + uint32_t(vobus * frames - 1) * duration;
    return v;
}

uint32_t End(uint32_t start, int frames)
{
    return start + uint32_t(frames - 1) * kFrame525;
}

// Programs: 1 of three movie cells (VOBs 1 and 2 one run, VOB 3 apart), 2
// one still cell over entries 5 to 8 of group 1, 3 one movie cell of 600
// frames. One playlist: frames 5 to 20 of VOB 1, then the still entries.
Area QueryArea()
{
    Area a;
    a.vobs = {Vob(kS1, 0, 4, 10, 12), Vob(kS2, 40, 2, 8, 12), Vob(kS3, 56, 3, 5, 10), Vob(kS4, 100, 40, 10, 15)};
    a.groups = {dvr_area::StillGroup{200, std::vector<dvr_area::StillEntry>(8, dvr_area::StillEntry{0, 4})}};
    a.programs = {{3}, {1}, {1}};
    a.cells = {movie_cell(1, kS1, End(kS1, 48), {kS1, kS1 + 10 * kFrame525, kS1 + 30 * kFrame525}),
               movie_cell(2, kS2, End(kS2, 24), {kS2 + 5 * kFrame525}),
               movie_cell(3, kS3, End(kS3, 30)),
               still_cell(1, 5, 8, {6}),
               movie_cell(4, kS4, End(kS4, kV4Frames), {kS4 + 20 * kFrame525})};
    dvr_area::Cell scene = movie_cell(1, kS1 + 4 * kFrame525, kS1 + 19 * kFrame525, {kS1 + 10 * kFrame525});
    scene.ep_texts = {"the scene"};
    a.playlists = {{{scene, still_cell(1, 5, 8, {7})}}};
    return a;
}

class QueryTest : public VmgiTablesTest {
protected:
    void SetUp() override
    {
        VmgiTablesTest::SetUp();
        Load(QueryArea());
    }
};

TEST_F(QueryTest, ProgramsAndTheirCells)
{
    EXPECT_EQ(vmgi_.GetOrgPGNs(), 3);
    EXPECT_EQ(vmgi_.GetOrgPGTotalCellNs(), 5);
    struct Case {
        int pg;
        int cells, first, last;
        int movie, still;
    };
    for (const Case& c : {Case{1, 3, 1, 3, 3, 0}, Case{2, 1, 4, 4, 0, 1}, Case{3, 1, 5, 5, 1, 0}}) {
        int cells = 0, first = 0, last = 0;
        EXPECT_EQ(vmgi_.GetOrgPGCellNs(c.pg, &cells), 1);
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(vmgi_.GetOrgPGFirstCellNo(c.pg), c.first);
        EXPECT_EQ(vmgi_.GetOrgPGStartEndCellNo(c.pg, &first, &last), 1);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        // The counters are added to, not cleared: twice doubles them.
        int movie = 0, still = 0;
        vmgi_.GetOrgPGCellTypeNs(c.pg, &movie, &still);
        vmgi_.GetOrgPGCellTypeNs(c.pg, &movie, &still);
        EXPECT_EQ(movie, 2 * c.movie);
        EXPECT_EQ(still, 2 * c.still);
        for (int cell = 1; cell <= 5; ++cell)
            EXPECT_EQ(vmgi_.xCheckPGCellNo(c.pg, cell), cell >= c.first && cell <= c.last) << c.pg << "/" << cell;
    }
    for (int pg : {0, 4}) {
        int cells = -1, first = -1, last = -1;
        const std::string out = console([&] {
            EXPECT_EQ(vmgi_.GetOrgPGCellNs(pg, &cells), 0);
            EXPECT_EQ(vmgi_.GetOrgPGStartEndCellNo(pg, &first, &last), 0);
        });
        EXPECT_TRUE(Failed(out, "GetOrgPGCellNs"));
        EXPECT_EQ(first, -1) << "untouched";
        EXPECT_EQ(last, -1);
        EXPECT_EQ(vmgi_.xCheckPGCellNo(pg, 1), 0);
    }
}

TEST_F(QueryTest, LengthsOfProgramsAndPlaylists)
{
    struct Case {
        bool playlist;
        int number;
        int h, m, s, f;
    };
    // Program 1: 102 frames of 3003 ticks = 3 s and 12 frames; program 3:
    // 600 frames = 20.02 s, less than a frame past 20 s; the playlist: 16
    // movie frames and a still cell counted by its 4 entries.
    for (const Case& c : {Case{false, 1, 0, 0, 3, 12}, Case{false, 3, 0, 0, 20, 0}, Case{true, 1, 0, 0, 0, 20}}) {
        int h = -1, m = -1, s = -1, f = -1;
        EXPECT_EQ(c.playlist ? vmgi_.GetPLLength(c.number, &h, &m, &s, &f)
                             : vmgi_.GetOrgPGLength(c.number, &h, &m, &s, &f),
                  1);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s) << c.playlist << c.number;
        EXPECT_EQ(f, c.f) << c.playlist << c.number;
    }
    int h = -1, m = -1, s = -1, f = -1;
    console([&] { EXPECT_EQ(vmgi_.GetPLLength(2, &h, &m, &s, &f), 0); });
    EXPECT_EQ(h, -1) << "a refused playlist leaves the outputs";
    console([&] { EXPECT_EQ(vmgi_.GetOrgPGLength(4, &h, &m, &s, &f), 0); });
    EXPECT_EQ(h, 0);
}

TEST_F(QueryTest, TwelveSecondsOfPal)
{
    // 301 frames by the cell count: 300 frames of 3600 ticks past the first.
    Area a;
    a.movie_streams = {{1}};
    dvr_area::Vob v = Vob(kS1, 0, 20, 10, 15, kFrame625);
    v.vobus.push_back({1, 2});
    v.end_ptm = kS1 + 300 * kFrame625;
    a.vobs = {v};
    a.programs = {{1}};
    a.cells = {movie_cell(1, kS1, kS1 + 300 * kFrame625)};
    Load(a);
    int frames = 0, h = -1, m = -1, s = -1, f = -1;
    ASSERT_EQ(vmgi_.GetCellFrameNs(0, 1, 0, &frames, nullptr), 1);
    EXPECT_EQ(frames, 301);
    EXPECT_EQ(vmgi_.GetOrgPGLength(1, &h, &m, &s, &f), 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(s, 12);
    EXPECT_EQ(f, 1);
}

TEST_F(QueryTest, SectorRunsOfAProgram)
{
    int start = -1, sectors = -1;
    EXPECT_EQ(vmgi_.GetOrgPGAddr(1, &start, &sectors), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(sectors, 40 + 16 + 44) << "each VOB's size is the distance to the next VOB";
    EXPECT_EQ(vmgi_.GetOrgPGStartSector(3, &start), 1);
    EXPECT_EQ(start, 100);
    const std::string out = console([&] {
        EXPECT_EQ(vmgi_.GetOrgPGStartSector(2, &start), 0) << "a still program has no movie start";
        EXPECT_EQ(vmgi_.GetOrgPGAddr(2, &start, &sectors), 0);
    });
    EXPECT_TRUE(Failed(out, "GetOrgPGStartSector"));
    EXPECT_EQ(sectors, 0);

    // VOB 2 starts where VOB 1 ends: one run; VOB 3 starts a second.
    int runs = -1, starts[3] = {-1, -1, -1}, sizes[3] = {-1, -1, -1};
    EXPECT_EQ(vmgi_.GetOrgPGDiscontinuousAddr(1, &runs, starts, sizes), 1);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(sizes[0], 56);
    EXPECT_EQ(starts[1], 56);
    EXPECT_EQ(sizes[1], 44);
    EXPECT_EQ(starts[2], 0) << "cleared over the program's cells";
    int one[1] = {-1}, size[1] = {-1};
    console([&] { EXPECT_EQ(vmgi_.GetOrgPGDiscontinuousAddr(2, &runs, one, size), 0); });
    EXPECT_EQ(runs, 0);
}

TEST_F(QueryTest, SectorRunsStayInTheProgramsCells)
{
    // A table whose last program counts fewer cells than the PGC holds: the
    // runs fill one element per cell of the program, as the caller sized.
    Area a = QueryArea();
    a.playlists.clear();
    a.programs = {{3}, {1}};
    Load(a);
    int cells = 0, runs = 0;
    ASSERT_EQ(vmgi_.GetOrgPGCellNs(2, &cells), 1);
    std::vector<int> starts(size_t(cells), -1), sizes(size_t(cells), -1);
    console([&] { vmgi_.GetOrgPGDiscontinuousAddr(2, &runs, starts.data(), sizes.data()); });
    EXPECT_EQ(starts, std::vector<int>{0});
}

TEST_F(QueryTest, EntryPointsOfPrograms)
{
    struct Case {
        int pg, ep;
        int cell;
        char type;
        int frame, frameInPG;
    };
    // Program 1's entry points: three in cell 1, one in cell 2; program 2's
    // stands on still entry 6 (its cell's second).
    for (const Case& c : {Case{1, 1, 1, 0, 1, 1}, Case{1, 2, 1, 0, 11, 11}, Case{1, 4, 2, 0, 6, 54},
                          Case{2, 1, 4, 1, 2, 2}, Case{3, 1, 5, 0, 21, 21}}) {
        int cell = 0, frame = 0, frameInPG = 0;
        char type = -1;
        EXPECT_EQ(vmgi_.GetOrgPGEP(c.pg, c.ep, &cell, &type, &frame, &frameInPG), 1);
        EXPECT_EQ(cell, c.cell) << c.pg << "/" << c.ep;
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(frameInPG, c.frameInPG);
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(vmgi_.GetOrgPGEP(c.pg, c.ep, &cell, &type, &frame, &text), 1);
        EXPECT_EQ(text, nullptr) << "no text on these entry points";
        int inPG = 0;
        EXPECT_EQ(vmgi_.GetPGFrameNo(c.pg, c.cell, c.frame, &inPG), 1);
        EXPECT_EQ(inPG, c.frameInPG);
    }
    int cell = 0, frame = 0, frameInPG = 0, inPG = 0;
    char type = 0;
    const std::string out = console([&] {
        for (auto [pg, ep] : {std::pair{1, 0}, {1, 5}, {4, 1}, {0, 1}})
            EXPECT_EQ(vmgi_.GetOrgPGEP(pg, ep, &cell, &type, &frame, &frameInPG), 0) << pg << "/" << ep;
    });
    EXPECT_TRUE(Failed(out, "GetOrgPGEP"));
    EXPECT_EQ(vmgi_.GetPGFrameNo(1, 4, 1, &inPG), 0) << "cell 4 is not program 1's";

    // Entry point 0 lands in the program's first cell as its entry point 0.
    int epInCell = -1;
    EXPECT_EQ(vmgi_.xConvertPGEPToCellEP(3, 0, &cell, &epInCell, &type), 1);
    EXPECT_EQ(cell, 5);
    EXPECT_EQ(epInCell, 0);
    cell = -1;
    console([&] { EXPECT_EQ(vmgi_.xConvertPGEPToCellEP(1, 5, &cell, &epInCell, &type), 0); });
    EXPECT_EQ(cell, -1);
}

TEST_F(QueryTest, EntryPointsAtATimeAndTheirSectors)
{
    struct Case {
        int pg, cell;
        uint32_t ptm;
        int result, ep;
    };
    for (const Case& c : {Case{1, 1, kS1 + 10 * kFrame525, 1, 2}, Case{1, 1, kS1 + 10 * kFrame525 - 1, 1, 1},
                          Case{1, 2, kS2, 1, 3}, Case{1, 2, kS2 + 5 * kFrame525, 1, 4},
                          Case{3, 5, kS4 + 100 * kFrame525, 1, 1}, Case{1, 5, kS4, 0, 0}}) {
        int ep = -1;
        EXPECT_EQ(vmgi_.xGetOrgPGEPNoByCellPTM(c.pg, c.cell, c.ptm, 0, &ep), c.result) << c.pg << "/" << c.cell;
        if (c.result == 1) {
            EXPECT_EQ(ep, c.ep) << c.pg << "/" << c.cell;
        }
    }
    int ep = -1;
    const std::string out = console([&] { EXPECT_EQ(vmgi_.xGetOrgPGEPNoByCellPTM(2, 4, 0, 0, &ep), 0); });
    EXPECT_TRUE(Failed(out, "xGetOrgPGEPNoByCellPTM")) << "a still target cell";
    EXPECT_EQ(vmgi_.xGetCellEPNoByFrame(0, 1, DVR_CELL_MOVIE, 1, 11, &ep), 1);
    EXPECT_EQ(ep, 2);
    ep = -1;
    console([&] { EXPECT_EQ(vmgi_.xGetCellEPNoByFrame(1, 1, DVR_CELL_MOVIE, 1, 11, &ep), 0); });
    EXPECT_EQ(ep, -1);

    struct Sector {
        int pg, ep;
        int start, frameInVobu;
    };
    // Entry point 2 of program 1: frame 11 of VOB 1's first VOBU; program 3's
    // first: frame 21 of VOB 4, the 6th of its second VOBU.
    for (const Sector& c : {Sector{1, 2, 0, 11}, Sector{1, 4, 40, 6}, Sector{3, 1, 110, 6}, Sector{2, 1, 220, -1}}) {
        int start = -1, frameInVobu = -1;
        EXPECT_EQ(vmgi_.xGetPGEPStartLength(c.pg, c.ep, &start, &frameInVobu), 1);
        EXPECT_EQ(start, c.start) << c.pg << "/" << c.ep;
        EXPECT_EQ(frameInVobu, c.frameInVobu) << c.pg << "/" << c.ep;
    }
}

TEST_F(QueryTest, ABPointKeepsMoreThanSixSeconds)
{
    // Program 3: one cell of 600 frames at 30 frames a second.
    struct Case {
        int pg, cellA, frameA, cellB, frameB;
        int result;
    };
    const Case cases[] = {
        {3, 5, 1, 5, kV4Frames, 2},   // the whole program
        {3, 5, 1, 5, 419, 1},         // 181 frames left after B
        {3, 5, 1, 5, 420, 2},         // 180 left
        {3, 5, 182, 5, kV4Frames, 1}, // 181 before A
        {3, 5, 181, 5, kV4Frames, 2},
        {3, 5, 92, 5, 510, 1},        // 91 + 90
        {4, 5, 1, 5, 2, 0},
        {3, 4, 1, 5, 2, 0},           // A before the program
        {3, 5, 1, 5, 601, 0},
        {3, 5, 0, 5, 2, 0},
        {1, 1, 10, 3, 20, 2},         // over three cells: 9 + 10 left
    };
    for (const Case& c : cases) {
        int result = -1;
        const std::string out = console(
            [&] { result = vmgi_.Check_PG_AB_Point(c.pg, c.cellA, c.frameA, c.cellB, c.frameB); });
        EXPECT_EQ(result, c.result) << c.cellA << "/" << c.frameA << " - " << c.cellB << "/" << c.frameB;
        EXPECT_EQ(Failed(out, "Check_PG_AB_Point"), result != 1);
    }
}

TEST_F(QueryTest, SplitPointKeepsMoreThanSixSecondsOnEachSide)
{
    struct Case {
        int pg, cell, frame;
        int result;
    };
    for (const Case& c : {Case{3, 5, 1, 2}, Case{3, 5, 181, 2}, Case{3, 5, 182, 1}, Case{3, 5, 419, 1},
                          Case{3, 5, 420, 2}, Case{3, 5, 601, 0}, Case{3, 4, 1, 0}, Case{0, 1, 1, 0},
                          Case{4, 5, 1, 0}}) {
        int result = -1;
        const std::string out = console([&] { result = vmgi_.Check_PG_Split_Point(c.pg, c.cell, c.frame); });
        EXPECT_EQ(result, c.result) << c.pg << "/" << c.cell << "/" << c.frame;
        if (c.result == 2) {
            EXPECT_NE(out.find(":nBeforeFrameNs = " + std::to_string(c.frame - 1)), std::string::npos) << out;
        }
    }
}

TEST_F(QueryTest, SplitPointAgainstTheProgramAndCellLimits)
{
    // 1998 original cells (the limit off the hard disk), each over VOB 1.
    Area a;
    a.vobs = {Vob(kS1, 0, 40, 10, 15)};
    a.programs = {{1998}};
    a.cells.assign(1998, movie_cell(1, kS1, End(kS1, 600)));
    Load(a);
    struct Case {
        int frame;
        int result;
    };
    // Only a split inside the cell needs one more cell.
    for (const Case& c : {Case{1, 1}, Case{600, 1}, Case{2, 0}, Case{599, 0}}) {
        int result = -1;
        const std::string out = console([&] { result = vmgi_.Check_PG_Split_Point(1, 1000, c.frame); });
        EXPECT_EQ(result, c.result) << c.frame;
        EXPECT_EQ(out.find("nMax_ORG_C:1998 <= 1998") != std::string::npos, c.result == 0) << out;
    }

    // 99 programs: no program is left for the second part.
    a.programs.assign(99, {1});
    a.cells.assign(99, movie_cell(1, kS1, End(kS1, 600)));
    Load(a);
    console([&] { EXPECT_EQ(vmgi_.Check_PG_Split_Point(1, 1, 300), 0); });
    a.programs.resize(98);
    a.cells.resize(98);
    Load(a);
    EXPECT_EQ(vmgi_.Check_PG_Split_Point(1, 1, 300), 1);
}

TEST_F(QueryTest, TimeShiftPlaybackRefusals)
{
    // Before the time-shift window: the live-pause offset lies past the
    // target frame.
    vmgi_.m_bLivePause = 1;
    vmgi_.m_nLivePauseOffset = 1000;
    int reason = -1;
    std::string out = console([&] { EXPECT_EQ(vmgi_.CanPlayAtPGTime(3, 2, 5, 0, 0, 0, &reason), 0); });
    EXPECT_EQ(reason, 1);
    EXPECT_NE(out.find("PBframe:60 - LPOffset:1000=-906"), std::string::npos) << out;

    // Outside live pause the offset plays no part; a program that does not
    // exist is refused with no reason.
    vmgi_.m_bLivePause = 0;
    out = console([&] { EXPECT_EQ(vmgi_.CanPlayAtPGTime(4, 2, 5, 0, 0, 0, &reason), 0); });
    EXPECT_EQ(reason, 0);
    EXPECT_TRUE(Failed(out, "CanPlayAtPGTime"));

    // No cell for the position: a time past the program's end.
    out = console([&] { EXPECT_EQ(vmgi_.CanPlayAtPGTime(3, 100, 5, 0, 0, 0, &reason), 0); });
    EXPECT_EQ(reason, 2);
    EXPECT_NE(out.find("-pg:3,c:0, pgframe:3031, cframe:0"), std::string::npos) << out;

    // A cell for it, but the movie file not written that far.
    out = console([&] { EXPECT_EQ(vmgi_.CanPlayAtPGTime(3, 2, 5, 0, 0, 0, &reason), 0); });
    EXPECT_EQ(reason, 2);
    EXPECT_NE(out.find("VRODel:0+ptr:0=0"), std::string::npos) << out;
}

TEST_F(QueryTest, PlaylistQueries)
{
    int cells = 0, eps = 0, pgc = 0;
    EXPECT_EQ(vmgi_.GetPLCellNs(1, &cells), 1);
    EXPECT_EQ(cells, 2);
    EXPECT_EQ(vmgi_.xGetPLEPNs(1, &pgc, &eps), 1);
    EXPECT_EQ(pgc, 1);
    EXPECT_EQ(eps, 2);
    EXPECT_EQ(vmgi_.GetPLEPNs(1, &eps), 1);
    EXPECT_EQ(eps, 2);
    EXPECT_EQ(vmgi_.xGetAllPLEPNs(), 2);
    EXPECT_EQ(vmgi_.xGetPGCEPNs(0, &eps), 1);
    EXPECT_EQ(eps, 6);
    console([&] {
        EXPECT_EQ(vmgi_.GetPLCellNs(2, &cells), 0);
        EXPECT_EQ(vmgi_.GetPLEPNs(0, &eps), 0);
    });
    EXPECT_EQ(eps, 0);

    struct Case {
        int ep;
        int cell;
        char type;
        int frame, frameInPL;
        const char* text;
    };
    // The scene covers frames 5 to 20 of VOB 1; its entry point is frame 11
    // of the VOB, frame 7 of the cell. The still entry point stands on
    // entry 7, the third of the cell.
    for (const Case& c : {Case{1, 1, 0, 7, 7, "the scene"}, Case{2, 2, 1, 3, 19, nullptr}}) {
        int cell = 0, frame = 0, frameInPL = 0;
        char type = -1;
        EXPECT_EQ(vmgi_.GetPLEP(1, c.ep, &cell, &type, &frame, &frameInPL), 1);
        EXPECT_EQ(cell, c.cell);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(frameInPL, c.frameInPL);
        char* text = nullptr;
        EXPECT_EQ(vmgi_.GetPLEP(1, c.ep, &cell, &type, &frame, &text), 1);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, strnlen(text, 128)), c.text);
        }
        free(text);
    }
    console([&] {
        int cell = 0, frame = 0, frameInPL = 0;
        char type = 0;
        EXPECT_EQ(vmgi_.GetPLEP(1, 3, &cell, &type, &frame, &frameInPL), 0);
        EXPECT_EQ(vmgi_.GetPLEP(2, 1, &cell, &type, &frame, &frameInPL), 0);
    });

    int ep = -1;
    EXPECT_EQ(vmgi_.xGetPLEPNoByCellPTM(1, 1, kS1 + 10 * kFrame525, 0, &ep), 1);
    EXPECT_EQ(ep, 1);
    EXPECT_EQ(vmgi_.xGetPLEPNoByCellPTM(1, 1, kS1 + 9 * kFrame525, 0, &ep), 1);
    EXPECT_EQ(ep, 0);
}

TEST_F(QueryTest, EntryPointsAnABDeletionRemoves)
{
    struct Case {
        int cellA, frameA, cellB, frameB;
        int eps;
    };
    // The playlist's entry points: frame 7 of cell 1, entry 7 (picture 3) of
    // cell 2.
    for (const Case& c : {Case{1, 1, 2, 4, 2}, Case{1, 7, 1, 7, 1}, Case{1, 8, 2, 2, 0}, Case{1, 1, 2, 3, 2},
                          Case{2, 3, 2, 3, 1}, Case{2, 4, 2, 4, 0}}) {
        int eps = -1;
        EXPECT_EQ(vmgi_.xGetDelPGCEPNo(1, c.cellA, c.frameA, c.cellB, c.frameB, &eps), 1);
        EXPECT_EQ(eps, c.eps) << c.cellA << "/" << c.frameA << " - " << c.cellB << "/" << c.frameB;
    }
    int eps = -1;
    console([&] { EXPECT_EQ(vmgi_.xGetDelPGCEPNo(1, 2, 1, 1, 1, &eps), 0); });
    EXPECT_EQ(eps, -1);
    // Program 1 of the original PGC: all four entry points of cells 1 to 3.
    EXPECT_EQ(vmgi_.xGetDelPGCEPNo(0, 1, 1, 3, 30, &eps), 1);
    EXPECT_EQ(eps, 4);
}

TEST_F(QueryTest, CellQueries)
{
    uint8_t type = 9;
    EXPECT_EQ(vmgi_.GetCellType(0, 4, &type), 1);
    EXPECT_EQ(type, DVR_CELL_STILL);
    EXPECT_EQ(vmgi_.GetCellType(1, 1, &type), 1);
    EXPECT_EQ(type, DVR_CELL_MOVIE);
    console([&] { EXPECT_EQ(vmgi_.GetCellType(0, 6, &type), 0); });
    EXPECT_EQ(vmgi_.xGetCellEPNs(0, 1), 3);
    EXPECT_EQ(vmgi_.xGetCellEPNs(0, 4), 1);
    EXPECT_EQ(vmgi_.xGetCellEPNs(0, 6), 0);

    uint8_t length[6];
    memset(length, 0xAA, sizeof length);
    EXPECT_EQ(vmgi_.GetMCellLength(1, 1, length), 1);
    const uint8_t fifteen[6] = {uint8_t(15 * kFrame525), uint8_t(15 * kFrame525 >> 8), 0, 0, 0, 0};
    EXPECT_EQ(memcmp(length, fifteen, 6), 0);
    console([&] { EXPECT_EQ(vmgi_.GetMCellLength(2, 1, length), 0); });
    EXPECT_EQ(memcmp(length, "\0\0\0\0\0\0", 6), 0) << "cleared first";

    struct End {
        int pgc, cell;
        int vobu;
    };
    // An original movie cell spans its VOB; the scene ends at frame 20 of
    // VOB 1, in its second VOBU.
    for (const End& c : {End{0, 1, 4}, End{0, 5, 40}, End{0, 4, 4}, End{1, 1, 2}, End{1, 2, 0}}) {
        int vobu = -1;
        console([&] { vobu = vmgi_.xGetCellEndVOBUNo(c.pgc, c.cell); });
        EXPECT_EQ(vobu, c.vobu) << c.pgc << "/" << c.cell;
    }

    struct Run {
        int pgc, cell;
        int start, sectors;
    };
    // The scene's VOBUs 1 and 2; the still entries 5 to 8, 5 sectors each,
    // from sector 200 of the still file.
    for (const Run& c : {Run{1, 1, 0, 20}, Run{1, 2, 220, 20}, Run{0, 3, 56, 15}}) {
        int start = -1, sectors = -1;
        EXPECT_EQ(vmgi_.xGetCellStartLength(c.pgc, c.cell, &start, &sectors), 1);
        EXPECT_EQ(start, c.start) << c.pgc << "/" << c.cell;
        EXPECT_EQ(sectors, c.sectors) << c.pgc << "/" << c.cell;
    }
}

TEST_F(QueryTest, DiscStillTime)
{
    for (int seconds : {0, 7, 10})
        EXPECT_EQ(vmgi_.SetDiscStillTime(seconds), 1);
    for (int seconds : {11, -1}) {
        const std::string out = console([&] { EXPECT_EQ(vmgi_.SetDiscStillTime(seconds), 0); });
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(vmgi_.GetDiscStillTime(), 10);
}

class StartPtmTest : public VmgiTablesTest {
protected:
    void SetUp() override
    {
        VmgiTablesTest::SetUp();
        if (!vr_streams::have_ffmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(vr_streams::get().made);
    }

    // The PAL stream as VR_MOVIE.VRO, one VOB over it starting at `start`.
    void LoadPal(uint32_t start)
    {
        const vr_streams::Stream& pal = vr_streams::get().pal;
        Area a;
        a.movie_streams = {{1}};
        a.vobs = {Vob(start, 0, 4, uint16_t(pal.vob.size() / VLDVD_BLOCK_SIZE / 4), 15, kFrame625)};
        a.programs = {{1}};
        a.cells = {movie_cell(1, start, a.vobs[0].end_ptm)};
        Load(a, DVR_DISC_OTHER_TREE, std::string(pal.vob.begin(), pal.vob.end()));
    }
};

TEST_F(StartPtmTest, FirstVideoPtsOfTheVob)
{
    const int64_t pts = vr_streams::first_video_pts(vr_streams::get().pal.vob_path);
    ASSERT_GT(pts, 0);
    LoadPal(uint32_t(pts));
    uint32_t ptm = 0;
    EXPECT_EQ(vmgi_.xGet_MVOB_Start_PTM(1, int(kFrame625), 0, 0, &ptm), 1);
    EXPECT_EQ(ptm, uint32_t(pts));
    // Without a VOB number from the sector after the one given; two frames
    // of temporal reference come off.
    ptm = 0;
    EXPECT_EQ(vmgi_.xGet_MVOB_Start_PTM(0, int(kFrame625), 2, 0, &ptm), 1);
    EXPECT_EQ(ptm, uint32_t(pts) - 2 * kFrame625);

    // A VOB whose start lies off the frame grid of the stream's PTS.
    LoadPal(uint32_t(pts) + 1000);
    const std::string out = console([&] { EXPECT_EQ(vmgi_.xGet_MVOB_Start_PTM(1, int(kFrame625), 0, 0, &ptm), 0); });
    EXPECT_TRUE(Failed(out, "xGet_MVOB_Start_PTM"));
}

TEST_F(StartPtmTest, ThePacksSearched)
{
    const vr_streams::Stream& pal = vr_streams::get().pal;
    LoadPal(0);
    uint32_t ptm = 0;
    // Past the file's end: the read fails.
    std::string out = console([&] {
        EXPECT_EQ(vmgi_.xGet_MVOB_Start_PTM(0, int(kFrame625), 0, int(pal.vob.size() / VLDVD_BLOCK_SIZE), &ptm), 0);
    });
    EXPECT_TRUE(Failed(out, "xGet_MVOB_Start_PTM"));

    // Ten packs without a video packet: a stream of navigation packs.
    std::string navs;
    for (int i = 0; i < 11; ++i)
        navs.append(reinterpret_cast<const char*>(pal.vob.data()), VLDVD_BLOCK_SIZE);
    Area a;
    a.vobs = {Vob(0, 0, 1, 11, 15)};
    Load(a, DVR_DISC_OTHER_TREE, navs);
    out = console([&] { EXPECT_EQ(vmgi_.xGet_MVOB_Start_PTM(0, int(kFrame525), 0, -1, &ptm), 0); });
    EXPECT_TRUE(Failed(out, "xGet_MVOB_Start_PTM"));

    // A video packet whose PTS markers are wrong, one without a PTS, one
    // whose PES header is not MPEG-2's.
    for (const auto& damage : {std::pair{14 + 13, 0xFE}, {14 + 7, 0x7F}, {14 + 6, 0x3F}}) {
        std::string bad(pal.vob.begin(), pal.vob.begin() + 3 * VLDVD_BLOCK_SIZE);
        bad[VLDVD_BLOCK_SIZE + damage.first] = char(bad[VLDVD_BLOCK_SIZE + damage.first] & damage.second);
        Load(a, DVR_DISC_OTHER_TREE, bad);
        out = console([&] { EXPECT_EQ(vmgi_.xGet_MVOB_Start_PTM(0, int(kFrame525), 0, 0, &ptm), 0); });
        EXPECT_TRUE(Failed(out, "xGet_MVOB_Start_PTM")) << damage.first;
    }

    // A pack without a pack header.
    std::string broken(pal.vob.begin(), pal.vob.begin() + 3 * VLDVD_BLOCK_SIZE);
    broken[VLDVD_BLOCK_SIZE + 3] = 0;
    Load(a, DVR_DISC_OTHER_TREE, broken);
    out = console([&] { EXPECT_EQ(vmgi_.xGet_MVOB_Start_PTM(0, int(kFrame525), 0, 0, &ptm), 0); });
    EXPECT_TRUE(Failed(out, "xCheckPKTHeader"));
}

class StartPtmHddTest : public VmgiAreaTest {};

TEST_F(StartPtmHddTest, TheFirstSectorExaminedIsTwoPastTheVobStart)
{
    if (!vr_streams::have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(vr_streams::get().made);
    const vr_streams::Stream& pal = vr_streams::get().pal;
    const int64_t pts = vr_streams::first_video_pts(pal.vob_path);
    // The VOB from sector 0: its navigation pack, a sector without a pack
    // header (examined, it would fail the search), then the stream's packs
    // from its first video pack on.
    std::string movie(reinterpret_cast<const char*>(pal.vob.data()), VLDVD_BLOCK_SIZE);
    movie.append(VLDVD_BLOCK_SIZE, '\0');
    movie.append(reinterpret_cast<const char*>(pal.vob.data()) + VLDVD_BLOCK_SIZE, 8 * VLDVD_BLOCK_SIZE);
    Area a;
    a.movie_streams = {{1}};
    a.vobs = {Vob(uint32_t(pts), 0, 1, 10, 15, kFrame625)};
    a.programs = {{1}};
    a.cells = {movie_cell(1, uint32_t(pts), a.vobs[0].end_ptm)};
    put_hdd(a, {});
    put_file(std::string(kHddTree) + "/VR_MOVIE.VRO", movie);
    CRTR_VMGI m;
    console([&] { ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    uint32_t ptm = 0;
    EXPECT_EQ(m.xGet_MVOB_Start_PTM(1, int(kFrame625), 0, 0, &ptm), 1);
    EXPECT_EQ(ptm, uint32_t(pts));
    m.Close();
}

}  // namespace

}  // namespace query_test
