// The model's access layer over the tables: single fields, cells and PGCs,
// still entries, movie VOBs, renumbering, the date-time normaliser and the
// code tables; numbers outside their tables are refused.
#include <gtest/gtest.h>

#include "tests/dvdvr/vmgi_fixture.h"

namespace access_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::still_cell;

namespace {

// A 525/60 VOB of `vobus` VOBUs of 15 frames each and `sectors` sectors.
dvr_area::Vob vob_of(uint32_t first_sector, int vobus, uint16_t sectors, uint32_t start_ptm = 90000)
{
    dvr_area::Vob v;
    v.first_sector = first_sector;
    v.start_ptm = start_ptm;
    // The end PTM is the start of the last frame, not the end of its display, hence the minus one:
    // a single VOBU starting at 90000 ends at 90000 + 14 * kFrame525, which LastCellAndVobPTMs
    // relies on.
    v.end_ptm = start_ptm + kFrame525 * uint32_t(15 * vobus - 1);
    // The 30 goes with 15 frames a VOBU, two units to a frame: four such VOBUs make the 60 play
    // frames expected in MovieVobSizesFramesAndAddresses.
    for (int i = 0; i < vobus; ++i)
        v.vobus.push_back({sectors, 30});
    return v;
}

// Adds nothing to its base and only gives the suite its own name. gtest builds a new fixture
// object for each test, so members set on vmgi_ in one test are not carried into the next.
class AccessTest : public VmgiTablesTest {};

TEST_F(AccessTest, PrimaryTextCharacterSet)
{
    Area a;
    a.text_chrs = 18;
    Load(a);
    struct Case {
        uint8_t code;
        int result;
        uint8_t after;
    };
    // A refused code returns 0 and leaves the loaded 18 in place; an accepted one returns 1 and is
    // read back unchanged.
    for (const Case& c : {Case{16, 0, 18}, Case{21, 0, 18}, Case{0, 1, 0}, Case{17, 1, 17}, Case{20, 1, 20}}) {
        EXPECT_EQ(vmgi_.SetPrimaryTextCHRS(c.code), c.result) << int(c.code);
        EXPECT_EQ(vmgi_.GetPrimaryTextCHRS(), c.after) << int(c.code);
        // Puts 18 back, so that a refused case may stand after an accepted one and still find 18.
        vmgi_.SetPrimaryTextCHRS(18);
    }
}

TEST_F(AccessTest, NormalizeDateTime)
{
    struct Case {
        DVR_DATE_TIME in, out;
    };
    // Each row but the fourth carries seconds into the date; that one is already valid and must
    // come back unchanged. 75 seconds leave 15 after the carry. 2000 and 1900 separate the century
    // rules: divisible by 400 is a leap year, divisible by 100 alone is not.
    const Case cases[] = {
        {{2024, 2, 28, 23, 59, 60}, {2024, 2, 29, 0, 0, 0}},
        {{2023, 2, 28, 23, 59, 60}, {2023, 3, 1, 0, 0, 0}},
        {{2023, 12, 31, 23, 59, 60}, {2024, 1, 1, 0, 0, 0}},
        {{2023, 1, 31, 10, 0, 30}, {2023, 1, 31, 10, 0, 30}},
        {{2023, 4, 30, 23, 59, 75}, {2023, 5, 1, 0, 0, 15}},
        {{2000, 2, 28, 23, 59, 60}, {2000, 2, 29, 0, 0, 0}},
        {{1900, 2, 28, 23, 59, 60}, {1900, 3, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        DVR_DATE_TIME dt = c.in;
        CRTR_VMGI::xNormalizeDateTime(&dt);
        EXPECT_EQ(dt.year, c.out.year) << c.in.year << "-" << int(c.in.month);
        EXPECT_EQ(dt.month, c.out.month) << c.in.year << "-" << int(c.in.month);
        EXPECT_EQ(dt.day, c.out.day) << c.in.year << "-" << int(c.in.month);
        EXPECT_EQ(dt.hour, c.out.hour);
        EXPECT_EQ(dt.minute, c.out.minute);
        EXPECT_EQ(dt.second, c.out.second);
    }
}

TEST_F(AccessTest, AudioCodeTables)
{
    struct Case {
        // The three mappers share one signature, so a function pointer lets one table drive them
        // all.
        int (*map)(int, int*);
        int code;
        int result;
        int out;
    };
    // The accepted channel codes have a hole: 0 and 7 map to code + 1, 8 is refused, 9 gives 2
    // channels and 10 is refused again. Bitrate codes are refused at both ends, 0 and 15.
    const Case cases[] = {
        {CRTR_VMGI::xMapAudioCoding, 0, 1, 21},         {CRTR_VMGI::xMapAudioCoding, 1, 1, 0},
        {CRTR_VMGI::xMapAudioCoding, 2, 1, 17},         {CRTR_VMGI::xMapAudioCoding, 3, 1, 18},
        {CRTR_VMGI::xMapAudioCoding, 4, 1, 19},         {CRTR_VMGI::xMapAudioCoding, 5, 0, -1},
        {CRTR_VMGI::xMapAudioChannels, 0, 1, 1},        {CRTR_VMGI::xMapAudioChannels, 7, 1, 8},
        {CRTR_VMGI::xMapAudioChannels, 8, 0, -1},       {CRTR_VMGI::xMapAudioChannels, 9, 1, 2},
        {CRTR_VMGI::xMapAudioChannels, 10, 0, -1},      {CRTR_VMGI::xMapAudioBitrate, 0, 0, -1},
        {CRTR_VMGI::xMapAudioBitrate, 1, 1, 64000},     {CRTR_VMGI::xMapAudioBitrate, 5, 1, 128000},
        {CRTR_VMGI::xMapAudioBitrate, 12, 1, 448000},   {CRTR_VMGI::xMapAudioBitrate, 14, 1, 1536000},
        {CRTR_VMGI::xMapAudioBitrate, 15, 0, -1},
    };
    for (const Case& c : cases) {
        // A refused code must not write its output, so this -1 has to survive the call.
        int out = -1;
        EXPECT_EQ(c.map(c.code, &out), c.result) << c.code;
        EXPECT_EQ(out, c.out) << c.code;
    }
}

// One still group: picture only (stored 4), picture and audio (4 and 10),
// an additional-audio reference (3, group 1 entry 2), picture and audio
// (2 and 5); a second group behind it.
Area still_area()
{
    Area a;
    dvr_area::StillGroup g;
    g.first_sector = 10;
    // The first number is the stored type, the second the picture's sectors less one; for the
    // entries with audio of their own the third is the audio's sectors as they are. The sizes are
    // thus 4 + 1 = 5, 4 + 1 + 10 = 15, 3 + 1 = 4 and 2 + 1 + 5 = 8. Entry 3 refers to audio
    // elsewhere, which adds nothing to its size.
    g.entries = {{0, 4}, {1, 4, 10, 50}, {2, 3, 1, 0, 2, true}, {3, 2, 5, 20}};
    dvr_area::StillGroup g2;
    // Starting at sector 60 leaves a gap behind the first group, whose entries fill only 32 of the
    // 50 sectors from sector 10. A size taken from the distance therefore differs from one taken
    // from the sum.
    g2.first_sector = 60;
    g2.entries = {{0, 9}};
    a.groups = {g, g2};
    a.audio = {{1000, {{7, 40}, {9, 60}}}};
    a.programs = {{1}};
    // Group 1, entries 1 to 4, with one entry point at entry 2. Because the cell starts at entry
    // 1, an index within the cell equals the entry number here; StillCellEntryPoints covers the
    // case where they differ.
    a.cells = {still_cell(1, 1, 4, {2})};
    return a;
}

TEST_F(AccessTest, StillEntrySectorsAndTypes)
{
    Load(still_area());
    struct Case {
        uint8_t entry;
        int sectors;
        uint8_t type;  // as GetSVOBEntType reports it: the stored type + 1
    };
    for (const Case& c : {Case{1, 5, 1}, Case{2, 15, 2}, Case{3, 4, 3}, Case{4, 8, 4}}) {
        int sectors = -1;
        vmgi_.xGetSVOBEntSectors(1, c.entry, &sectors);
        EXPECT_EQ(sectors, c.sectors) << int(c.entry);
        uint8_t type = 0;
        EXPECT_EQ(vmgi_.GetSVOBEntType(1, c.entry, &type), 1);
        EXPECT_EQ(type, c.type) << int(c.entry);
    }
    int size = -1;
    vmgi_.xGetSVOGSize(1, &size);
    EXPECT_EQ(size, 50) << "a group before another: the distance to the next";
    vmgi_.xGetSVOGSize(2, &size);
    EXPECT_EQ(size, 10) << "the last group: the sum of its entries";
    // Starts at 100 because xSumSVOGEntSectors adds to the caller's total instead of setting it.
    int total = 100;
    EXPECT_EQ(vmgi_.xSumSVOGEntSectors(1, &total), 1);
    EXPECT_EQ(total, 100 + 5 + 15 + 4 + 8);

    // The first counter starts at 1 to show that the counts are added to: the group has one entry
    // of each type, so it ends at 2 and the others at 1.
    int t[4] = {1, 0, 0, 0};
    vmgi_.xGetSVOGEntTypeNs(1, &t[0], &t[1], &t[2], &t[3]);
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(t[1], 1);
    EXPECT_EQ(t[2], 1);
    EXPECT_EQ(t[3], 1);

    int group = 0, index = 0;
    EXPECT_EQ(vmgi_.xGetSVOBEntAudioRef(1, 3, &group, &index), 1);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(index, 2);
    // Entry 2 carries its own audio, so there is no reference to return and the result is 0.
    EXPECT_EQ(vmgi_.xGetSVOBEntAudioRef(1, 2, &group, &index), 0);
    // The cell-level call gives the stored type, 2 for the third entry, while GetSVOBEntType gives
    // 3 for the same entry. Don't mix the two scales.
    EXPECT_EQ(vmgi_.xGetSCellVOBEntType(0, 1, 3), 2);
    // The answer depends on the entry asked for, not on the cell alone: the third entry, the only
    // one built with the trailing true, gives 1 and the second gives 0.
    EXPECT_EQ(vmgi_.xGetCellSpNs(0, 1, true, 3), 1);
    EXPECT_EQ(vmgi_.xGetCellSpNs(0, 1, true, 2), 0);
}

TEST_F(AccessTest, StillCellEntryPoints)
{
    Area a;
    dvr_area::StillGroup g;
    g.entries.resize(9);
    a.groups = {g};
    a.programs = {{1}};
    // The cell starts at entry 2 of its group, so k names entry k + 1.
    a.cells = {still_cell(1, 2, 9, {2, 5})};
    Load(a);
    struct Case {
        int k;
        uint8_t entry;
        int insert;
        int first_from;
        int last_to;
    };
    // The entry points sit at entries 2 and 5. k = 4 is entry 5, which is taken, so the insert
    // position is 0. k = 3 is entry 4, which would become point 2: the first point from there is
    // 2, the last up to there 1. For k = 6, past both, the first is 3, one more than the count;
    // for k = 0, before both, the last is 0.
    for (const Case& c : {Case{4, 5, 0, 2, 2}, Case{3, 4, 2, 2, 1}, Case{6, 7, 3, 3, 2}, Case{1, 2, 0, 1, 1},
                          Case{0, 1, 1, 1, 0}}) {
        uint8_t entry = 0;
        int pos = -1;
        EXPECT_EQ(vmgi_.xFindSCellEPInsertPos(0, 1, c.k, &entry, &pos), 1);
        EXPECT_EQ(entry, c.entry) << c.k;
        EXPECT_EQ(pos, c.insert) << c.k;
        int ep = -1;
        EXPECT_EQ(vmgi_.xGetSCellFirstEPFrom(0, 1, c.k, &ep), 1);
        EXPECT_EQ(ep, c.first_from) << c.k;
        EXPECT_EQ(vmgi_.xGetSCellLastEPTo(0, 1, c.k, &ep), 1);
        EXPECT_EQ(ep, c.last_to) << c.k;
    }
    int k = 0;
    // The way back from entry to index: entry 7 in a cell starting at entry 2 is 7 - 2 + 1 = 6.
    vmgi_.xGetSCellEntIdx(0, 1, 7, &k);
    EXPECT_EQ(k, 6);
    int first = 0, last = 0;
    vmgi_.GetSCellEntRange(0, 1, &first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 9);
    int on = 0;
    EXPECT_EQ(vmgi_.GetSCellEPEntNo(0, 1, 2, &on), 1);
    EXPECT_EQ(on, 5);
    EXPECT_EQ(vmgi_.GetSCellEPEntNo(0, 1, 3, &on), 0) << "the cell has two entry points";
}

TEST_F(AccessTest, StillCellWithoutEntryPoints)
{
    Area a;
    dvr_area::StillGroup g;
    g.entries.resize(3);
    a.groups = {g};
    a.programs = {{1}};
    a.cells = {still_cell(1, 1, 3)};
    Load(a);
    int ep = -1;
    // With no entry points the first one from here is 0, not count + 1 = 1 as the k = 6 case above
    // would suggest.
    EXPECT_EQ(vmgi_.xGetSCellFirstEPFrom(0, 1, 2, &ep), 1);
    EXPECT_EQ(ep, 0);
    EXPECT_EQ(vmgi_.xGetSCellLastEPTo(0, 1, 2, &ep), 1);
    EXPECT_EQ(ep, 0);
    uint8_t entry = 0;
    // Here ep receives the insert position: the first point of an empty list goes to position 1.
    EXPECT_EQ(vmgi_.xFindSCellEPInsertPos(0, 1, 2, &entry, &ep), 1);
    EXPECT_EQ(ep, 1);
}

TEST_F(AccessTest, CellRenumbering)
{
    Area a;
    a.programs = {{5}, {2}};
    a.cells = {movie_cell(1, 0, 0), movie_cell(2, 0, 0), movie_cell(3, 0, 0), movie_cell(5, 0, 0),
               movie_cell(6, 0, 0), still_cell(5, 1, 1), still_cell(2, 1, 1)};
    a.playlists = {{{movie_cell(6, 0, 0), still_cell(6, 1, 1)}}};
    Load(a);
    // Reads the VOB or still group number of each cell in a PGC, in cell order, so one comparison
    // shows both the cells that moved and those that must not.
    auto numbers = [&](int pgc) {
        std::vector<int> out;
        for (int c = 1; c <= vmgi_.xGetPGCI(pgc)->i16CI_SRP_Ns; ++c)
            out.push_back(CellVob(pgc, c));
        return out;
    };
    // Closes the range 3 to 4: movie numbers above 4 drop by its length, 2, so 5 becomes 3 and 6
    // becomes 4. A cell already at 3 keeps its number. Playlist cells are renumbered as well as
    // the original PGC's.
    vmgi_.xUnshiftCellMVOBINo(3, 4);
    EXPECT_EQ(numbers(0), (std::vector<int>{1, 2, 3, 3, 4, 5, 2})) << "still cells keep their groups";
    EXPECT_EQ(numbers(1), (std::vector<int>{4, 6}));
    // Opens the range again: movie numbers from 3 up rise by 2. It does not undo the step before,
    // since the cell that was 3 all along now moves to 5 together with the one that came from 5.
    vmgi_.xShiftCellMVOBINo(3, 4);
    EXPECT_EQ(numbers(0), (std::vector<int>{1, 2, 5, 5, 6, 5, 2}));
    // The still counterpart, with a range of one: group 5 becomes 6 and the playlist's 6 becomes
    // 7, while group 2 and the movie cells stay.
    vmgi_.xShiftCellSVOGINo(3, 3);
    EXPECT_EQ(numbers(0), (std::vector<int>{1, 2, 5, 5, 6, 6, 2}));
    EXPECT_EQ(numbers(1), (std::vector<int>{6, 7}));
    // Numbers above 3 drop by 2, so 6 becomes 4 and 7 becomes 5; group 2 lies inside the range and
    // is left alone.
    vmgi_.xUnshiftCellSVOGINo(2, 3);
    EXPECT_EQ(numbers(0), (std::vector<int>{1, 2, 5, 5, 6, 4, 2}));
    EXPECT_EQ(numbers(1), (std::vector<int>{6, 5}));
}

TEST_F(AccessTest, CellTVSystemUpToCell2000)
{
    // An optical disc keeps as many cells as it holds: 2001 here.
    Area a;
    a.movie_streams = {{0}, {1}};
    dvr_area::Vob v = vob_of(0, 1, 10);
    dvr_area::Vob pal = vob_of(10, 1, 10);
    pal.sti = 2;
    a.vobs = {v, pal};
    a.still_streams = {{1}};
    a.groups = {{0, {{0, 1}}, 1}};
    a.programs = {{2001}};
    // Odd cell numbers get VOB 2 and even ones VOB 1, so neighbouring cells differ in TV system
    // and a lookup off by one is caught.
    for (int i = 0; i < 2001; ++i)
        a.cells.push_back(movie_cell(i % 2 == 0 ? 2 : 1, 90000, 90000));
    // Index 1 is cell 2, which now takes its TV system from the still streams.
    a.cells[1] = still_cell(1, 1, 1);
    Load(a, DVR_DISC_OPTICAL);
    struct Case {
        int pgc;
        int cell;
        int result;
        uint8_t tv;
    };
    // Cell 2001 exists in the table but is refused, as 2000 is the highest number accepted. Cell
    // 0, PGC -1 and PGC 1, which has no playlist behind it, are refused too, and a refusal leaves
    // the 0xEE in place.
    for (const Case& c : {Case{0, 1, 1, 1}, Case{0, 2, 1, 1}, Case{0, 4, 1, 0}, Case{0, 2000, 1, 0},
                          Case{0, 1999, 1, 1}, Case{0, 2001, 0, 0xEE}, Case{0, 0, 0, 0xEE}, Case{-1, 1, 0, 0xEE},
                          Case{1, 1, 0, 0xEE}}) {
        uint8_t tv = 0xEE;
        EXPECT_EQ(vmgi_.GetCellTVSystem(c.pgc, c.cell, &tv), c.result) << c.pgc << "/" << c.cell;
        EXPECT_EQ(tv, c.tv) << c.pgc << "/" << c.cell;
    }
    EXPECT_EQ(vmgi_.xGetTmUnit(1), 600);
    EXPECT_EQ(vmgi_.xGetTmUnit(2), 500);
}

TEST_F(AccessTest, MovieVobSizesFramesAndAddresses)
{
    Area a;
    // VOB 1 fills sectors 100 to 199 and VOB 2 sectors 300 to 419. The gap of 100 sectors makes
    // VOB 1's size by distance, 200, differ from the 100 its VOBUs add up to.
    a.vobs = {vob_of(100, 4, 25), vob_of(300, 3, 40)};
    a.programs = {{1}};
    a.cells = {movie_cell(1, 90000, 90000)};
    Load(a);
    int size = 0;
    vmgi_.xGetMVOBSize(1, &size);
    EXPECT_EQ(size, 200) << "the distance to the next VOB";
    vmgi_.xGetMVOBSize(2, &size);
    EXPECT_EQ(size, 120) << "the last VOB: the sum of its VOBU sizes";
    EXPECT_EQ(vmgi_.xGetMVOBPlayFrames(1), 60);
    int start = 0;
    vmgi_.xGetMVOBStartAddr(2, &start);
    EXPECT_EQ(start, 300);

    // The movie file's size bounds the sectors asked.
    VLDVD_FILE movie{};
    movie.size = 400;
    // Kept so that the pointer can be put back: movie is a local and must not stay in vmgi_ after
    // the test body.
    VLDVD_FILE* opened = vmgi_.m_pMovieVro;
    vmgi_.m_pMovieVro = &movie;
    struct Case {
        int sector;
        int vobu_start;
    };
    // Sector 395 falls in VOB 2's third VOBU, at 300 + 2 * 40 = 380. Sector 299 lies in the gap
    // and gives 200, the address just behind VOB 1's last VOBU. Sector 99 is before the first VOB
    // and gives 0. 401 and 419 also give 0, though VOB 2's table covers them, because the file
    // ends at 400.
    for (const Case& c : {Case{0, 0}, Case{100, 100}, Case{124, 100}, Case{125, 125}, Case{299, 200},
                          Case{300, 300}, Case{419, 0}, Case{401, 0}, Case{395, 380}, Case{99, 0}}) {
        EXPECT_EQ(vmgi_.xGetVOBUStartAddr(c.sector), c.vobu_start) << c.sector;
    }
    vmgi_.m_pMovieVro = opened;

    // Moves the VOBs numbered 2 to 5 towards the start by 50 sectors, 300 to 250. The upper number
    // may exceed the number of VOBs, and VOB 1 stays put.
    vmgi_.xShiftMVOBAddr(2, 5, 50);
    vmgi_.xGetMVOBStartAddr(1, &start);
    EXPECT_EQ(start, 100);
    vmgi_.xGetMVOBStartAddr(2, &start);
    EXPECT_EQ(start, 250);
}

TEST_F(AccessTest, LastCellAndVobPTMs)
{
    Area a;
    a.vobs = {vob_of(0, 1, 10), vob_of(10, 1, 10)};
    a.programs = {{2}};
    a.cells = {movie_cell(1, 1000, 2000), movie_cell(2, 3000, 4000)};
    Load(a);
    const uint32_t s = 7000, e = 9000;
    // Cell and VOB times are stored apart, so each needs its own call. Both change the last item
    // only: cell 1 and VOB 1 must keep their times.
    vmgi_.xSetLastOrgCellPTM(&s, &e);
    vmgi_.xSetLastMVOBIPTM(&s, &e);
    int start = 0, end = 0;
    EXPECT_EQ(vmgi_.GetCellPTM(0, 2, &start, &end), 1);
    EXPECT_EQ(start, 7000);
    EXPECT_EQ(end, 9000);
    EXPECT_EQ(vmgi_.GetCellPTM(0, 1, &start, &end), 1);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(uint32_t{vmgi_.xGetCellMVOBI(0, 2)->VOB_V_S_PTM.base}, 7000u);
    EXPECT_EQ(uint32_t{vmgi_.xGetCellMVOBI(0, 2)->VOB_V_E_PTM.base}, 9000u);
    EXPECT_EQ(uint32_t{vmgi_.xGetCellMVOBI(0, 1)->VOB_V_E_PTM.base}, 90000u + 14 * kFrame525);
}

TEST_F(AccessTest, ProgramsPlaylistsAndTexts)
{
    Area a;
    a.vobs = {vob_of(0, 1, 10)};
    a.groups = {{0, {{0, 1}, {0, 1}}}};
    // The first number is the count of cells, so the programs own cells 1 to 2, 3, and 4 to 5; the
    // last is the text number that xDecITTXTSRPN changes below.
    a.programs = {{2, "", 2}, {1, "", 1}, {2, "", 3}};
    a.cells = {movie_cell(1, 0, 0, {1, 2}), still_cell(1, 1, 2, {1}), movie_cell(1, 0, 0, {5}),
               movie_cell(1, 0, 0), still_cell(1, 1, 1)};
    a.playlists = {{{movie_cell(1, 0, 0, {1}), still_cell(1, 1, 1, {1, 2}), movie_cell(1, 0, 0, {3, 4})}, "", 3},
                   {{still_cell(1, 1, 1)}, "", 1}};
    Load(a);

    for (int cell : {1, 2})
        EXPECT_EQ(vmgi_.xGetOrgPGNoOfCell(cell), 1) << cell;
    EXPECT_EQ(vmgi_.xGetOrgPGNoOfCell(3), 2);
    EXPECT_EQ(vmgi_.xGetOrgPGNoOfCell(5), 3);
    EXPECT_EQ(vmgi_.xGetOrgPGNoOfCell(6), 0);
    EXPECT_EQ(vmgi_.xGetOrgPGNoOfCell(0), 0);

    EXPECT_EQ(vmgi_.GetPLNs(), 2);
    EXPECT_EQ(vmgi_.GetPLPGCNo(2), 2);
    // Playlist n is PGC n, and PGC 0 is the original. A return of 0 therefore means that there is
    // no such playlist.
    EXPECT_EQ(vmgi_.GetPLPGCNo(0), 0);
    EXPECT_EQ(vmgi_.GetPLPGCNo(3), 0);
    EXPECT_EQ(vmgi_.xGetPLNoOfPGC(2), 2);
    EXPECT_EQ(vmgi_.xGetPLNoOfPGC(0), 0);
    EXPECT_EQ(vmgi_.xGetPLNoOfPGC(3), 0);

    int movie = 1, still = 0;
    vmgi_.GetPGCCellTypeNs(0, &movie, &still);
    EXPECT_EQ(movie, 1 + 3) << "the counts are added to";
    EXPECT_EQ(still, 2);
    // Unlike GetPGCCellTypeNs, this call overwrites: neither the 9 nor the counts left from above
    // survive. Over both playlists there are two movie and two still cells.
    int cells = 9;
    EXPECT_EQ(vmgi_.xGetUDPGCTotalCellNs(&cells, &movie, &still), 1);
    EXPECT_EQ(cells, 4);
    EXPECT_EQ(movie, 2);
    EXPECT_EQ(still, 2);

    // Entry points of a playlist's PGC: 1 | 2 3 | 4 5.
    struct Case {
        int ep;
        int cell;
        int in_cell;
        char type;
    };
    // Entry points are numbered through the whole PGC. Number 4 follows the three of cells 1 and
    // 2, so it is the first of cell 3. Number 7 is past the end yet not refused: it is counted on
    // in the last cell, 7 - 3 = 4. The type is 1 for a still cell and 0 for a movie cell.
    for (const Case& c : {Case{1, 1, 1, 0}, Case{2, 2, 1, 1}, Case{3, 2, 2, 1}, Case{4, 3, 1, 0}, Case{5, 3, 2, 0},
                          Case{7, 3, 4, 0}}) {
        int cell = 0, in_cell = 0;
        char type = -1;
        vmgi_.xConvertPLEPToCellEP(1, c.ep, &cell, &in_cell, &type);
        EXPECT_EQ(cell, c.cell) << c.ep;
        EXPECT_EQ(in_cell, c.in_cell) << c.ep;
        EXPECT_EQ(type, c.type) << c.ep;
    }
    int ptm = 0;
    EXPECT_EQ(vmgi_.GetCellEPPTM(1, 3, 2, &ptm), 1);
    EXPECT_EQ(ptm, 4);

    // Text numbers from 2 up drop by one in both the playlists and the programs: 3 becomes 2, and
    // 2 itself becomes 1. Number 1 stays.
    vmgi_.xDecITTXTSRPN(2);
    const auto* srp = dvrIfoPtr<PL_SRP>(dvrIfoPtr<PL_SRPT>(handle().pPL_SRPT)->pPL_SRP);
    EXPECT_EQ(int{srp[0].i16IT_TXT_SRPN}, 2);
    EXPECT_EQ(int{srp[1].i16IT_TXT_SRPN}, 1);
    const auto* pgi = dvrIfoPtr<PGI>(vmgi_.xGetPGCI(0)->pPGI);
    EXPECT_EQ(int{pgi[0].i16IT_TXT_SRPN}, 1);
    EXPECT_EQ(int{pgi[1].i16IT_TXT_SRPN}, 1);
    EXPECT_EQ(int{pgi[2].i16IT_TXT_SRPN}, 2);
}

TEST_F(AccessTest, PresenceAndPalettes)
{
    Area a;
    Load(a);
    EXPECT_FALSE(vmgi_.HasMVOBSTI());
    EXPECT_FALSE(vmgi_.HasSVOBSTI());
    EXPECT_FALSE(vmgi_.HasSAASTI());
    EXPECT_EQ(vmgi_.GetMVOBINs(), 0);

    a = still_area();
    a.movie_streams = {{0, 2, 0x40}};
    a.vobs = {vob_of(0, 1, 10)};
    a.cells.push_back(movie_cell(1, 90000, 90000));
    // The program has to count the movie cell just added, or the PGC would not include cell 2.
    a.programs = {{2}};
    a.still_time = 7;
    Load(a);
    EXPECT_TRUE(vmgi_.HasMVOBSTI());
    EXPECT_TRUE(vmgi_.HasSVOBSTI());
    EXPECT_TRUE(vmgi_.HasSAASTI());
    EXPECT_EQ(vmgi_.GetMVOBINs(), 1);
    EXPECT_EQ(vmgi_.GetDiscStillTime(), 7);
    EXPECT_EQ(vmgi_.GetDiscType(), DVR_DISC_OTHER_TREE);

    const uint8_t* palette = vmgi_.xGetCellSpPalette(0, 2, false);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette[0], 0x40);
    EXPECT_TRUE(CRTR_VMGI::xHasSpicPalette(palette));
    EXPECT_EQ(vmgi_.xGetCellSpNs(0, 2, false, 0), 2);
    // A still cell's stream does yield a palette pointer, but with nothing set in it, so a
    // non-null pointer alone does not mean that a palette is present.
    const uint8_t* still = vmgi_.xGetCellSpPalette(0, 1, true);
    ASSERT_NE(still, nullptr);
    EXPECT_FALSE(CRTR_VMGI::xHasSpicPalette(still));
    EXPECT_EQ(vmgi_.xGetCellSpPalette(0, 1, false), nullptr) << "a still cell has no movie stream";
    // Only the last of the 48 bytes is set, which proves that the check reads to the very end.
    uint8_t last_only[48] = {};
    last_only[47] = 1;
    EXPECT_TRUE(CRTR_VMGI::xHasSpicPalette(last_only));
}

TEST_F(AccessTest, FramesAndTimes)
{
    struct Case {
        uint8_t tv;
        int64_t frames;
        int start[4];
        int out[4];
    };
    // 107893 frames of 525/60 are 324 002 679 ticks: one hour and 2679 ticks.
    const Case cases[] = {
        {1, 25, {0, 0, 0, 0}, {0, 0, 1, 0}},
        {1, 90000, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {0, 107893, {0, 0, 0, 0}, {1, 0, 0, 2679}},
        {0, 30, {0, 59, 59, 89990}, {1, 0, 1, 80}},
        {1, 1, {2, 58, 59, 87000}, {2, 59, 0, 600}},
    };
    for (const Case& c : cases) {
        int h = c.start[0], m = c.start[1], s = c.start[2], t = c.start[3];
        vmgi_.xAddFramesToHMS(c.tv, c.frames, &h, &m, &s, &t);
        EXPECT_EQ(h, c.out[0]) << c.frames;
        EXPECT_EQ(m, c.out[1]) << c.frames;
        EXPECT_EQ(s, c.out[2]) << c.frames;
        EXPECT_EQ(t, c.out[3]) << c.frames;
    }

    Area a;
    Load(a);
    // 900000 ticks / 3003 is 299.7, and the fraction is dropped.
    EXPECT_EQ(vmgi_.xGetFrameFromSec(10), 299u) << "no cell: 525/60";
    // The stream's TV system decides the rate, so ten seconds become 10 * 25 = 250 frames, even
    // though vob_of lays out its times in 525/60 frames.
    a.movie_streams = {{1}};
    a.vobs = {vob_of(0, 1, 1)};
    a.programs = {{1}};
    a.cells = {movie_cell(1, 0, 0)};
    Load(a);
    EXPECT_EQ(vmgi_.xGetFrameFromSec(10), 250u);
}

TEST_F(AccessTest, ObjectMembers)
{
    vmgi_.SetLivePauseState(true, 7);
    EXPECT_EQ(vmgi_.GetLivePauseState(), 1);
    EXPECT_EQ(vmgi_.m_nLivePauseCell, 7);
    // Leaving live pause clears the cell to 0 whatever number is passed along.
    vmgi_.SetLivePauseState(false, 7);
    EXPECT_EQ(vmgi_.GetLivePauseState(), 0);
    EXPECT_EQ(vmgi_.m_nLivePauseCell, 0);

    EXPECT_FALSE(vmgi_.IsRecording());
    vmgi_.m_nRecordingPG = 3;
    EXPECT_TRUE(vmgi_.IsRecording());
    EXPECT_EQ(vmgi_.SetNewRecMarkEnable(0), 0);
    EXPECT_EQ(vmgi_.m_bNewRecMarkEnable, 0);

    uint8_t buffer[16];
    VLDVD_FILE file{};
    vmgi_.SetReadBuffer(buffer);
    vmgi_.m_nCacheBlk = 5;
    vmgi_.m_nCacheBlkNs = 6;
    vmgi_.m_pCacheFile = &file;
    // Forgets which blocks of which file are cached but keeps the buffer, so reading can go on
    // with it.
    vmgi_.ResetReadCache();
    EXPECT_EQ(vmgi_.m_nCacheBlk, 0u);
    EXPECT_EQ(vmgi_.m_nCacheBlkNs, 0u);
    EXPECT_EQ(vmgi_.m_pCacheFile, nullptr);
    EXPECT_EQ(vmgi_.m_pCacheBuf, buffer);
    // Detaches the buffer itself. It is a local array and vmgi_ outlives the test body, so the
    // pointer must not remain.
    vmgi_.ResetReadBuffer();
    EXPECT_EQ(vmgi_.m_pCacheBuf, nullptr);
}

}  // namespace

}  // namespace access_test
