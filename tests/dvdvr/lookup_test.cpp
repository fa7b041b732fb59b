// VOBU, still-entry and cell lookups over tables read from a VR_MANGR.IFO.
#include <gtest/gtest.h>

#include "tests/dvdvr/vmgi_fixture.h"

namespace lookup_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::still_cell;

namespace {

// Loads small hand-made recording areas into the model and checks its lookups against sizes,
// addresses and frame counts worked out by hand. sixty_frames() supplies the movie VOBs and
// still_area() the still groups with their audio; each test loads its area before it asks. Outputs
// are mostly preset to -1, which shows whether a failed lookup left them alone or wrote to them.
class LookupTest : public VmgiTablesTest {};

// A 525/60 VOB of 60 frames from sector 200: VOBUs of 15, 15, 20 and 10 frames.
dvr_area::Vob sixty_frames()
{
    dvr_area::Vob v;
    v.first_sector = 200;
    v.start_ptm = 90000;
    v.end_ptm = 90000 + 59 * kFrame525;
    v.vobus = {{837, 30, 5}, {100, 30, 7}, {1023, 40, 1}, {1, 20, 0}};
    return v;
}

TEST_F(LookupTest, VobuEntryFields)
{
    Area a;
    a.vobs = {sixty_frames()};
    Load(a);
    // In the record the 16-bit word holds the size in bits 0-9 and the fields
    // in bits 10-15: byte 2 of the entry 0x7B is size bits 8-9 = 3 and 30 fields.
    const auto* vobi = dvrIfoPtr<M_VOBI>(dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->pM_VOBI);
    const auto* bytes = dvrIfoPtr<uint8_t>(vobi->pVOBU_ENT);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[2], 0x7B);
    EXPECT_EQ(bytes[1], 837 - 3 * 256);

    struct Case {
        int vobu;
        int sectors;
        int frames;
        int first_ref;
        int address;
    };
    // Each address adds the sizes before it: 200, 200 + 837 = 1037, 1037 + 100 = 1137, 1137 + 1023
    // = 2160.
    for (const Case& c : {Case{1, 3 * 256 + (837 - 768), 15, 5, 200}, Case{2, 100, 15, 7, 1037},
                          Case{3, 1023, 20, 1, 1137}, Case{4, 1, 10, 0, 2160}}) {
        int v = -1;
        EXPECT_EQ(vmgi_.GetMVOBU_SZ(1, c.vobu, &v), 1);
        EXPECT_EQ(v, c.sectors) << c.vobu;
        EXPECT_EQ(vmgi_.GetMVOBU_PB_TM(1, c.vobu, &v), 1);
        EXPECT_EQ(v, c.frames) << c.vobu;
        EXPECT_EQ(vmgi_.GetMVOBU_1STREF_SZ(1, c.vobu, &v), 1);
        EXPECT_EQ(v, c.first_ref) << c.vobu;
        EXPECT_EQ(vmgi_.GetMVOBUAddr(1, c.vobu, &v), 1);
        EXPECT_EQ(v, c.address) << c.vobu;
    }
    struct Offset {
        int frame;
        int offset;
    };
    // Frames count from 1 in the VOB, offsets from 1 in the VOBU. Frame 60 has offset 10 because
    // the last VOBU starts at frame 51.
    for (const Offset& o : {Offset{1, 1}, Offset{15, 15}, Offset{16, 1}, Offset{31, 1}, Offset{60, 10}}) {
        int offset = -1;
        EXPECT_EQ(vmgi_.GetMVOBUFrameOffset(1, o.frame, &offset), 1);
        EXPECT_EQ(offset, o.offset) << o.frame;
    }
    int offset = -1;
    const std::string out = console([&] { EXPECT_EQ(vmgi_.GetMVOBUFrameOffset(1, 61, &offset), 0); });
    EXPECT_TRUE(Failed(out, "GetMVOBUFrameOffset")) << out;
    EXPECT_EQ(offset, -1);
}

// Still group 1 from sector 40: a picture (stored 4), a picture with audio
// (4 and 10 sectors, 50 fields), a reference to additional-audio group 1
// entry 2, a picture with audio (2 and 5, 20 fields).
Area still_area()
{
    Area a;
    a.still_time = 3;
    dvr_area::StillGroup g;
    g.first_sector = 40;
    g.entries = {{0, 4}, {1, 4, 10, 50}, {2, 3, 1, 0, 2}, {3, 2, 5, 20}};
    a.groups = {g};
    a.audio = {{1000, {{7, 40}, {9, 60}}}};
    a.programs = {{2}};
    a.cells = {still_cell(1, 1, 4, {1, 3}), still_cell(1, 2, 3, {3})};
    return a;
}

TEST_F(LookupTest, StillEntries)
{
    Load(still_area());
    struct Case {
        int entry;
        int size;
        int audio_size;
        int address;
        int audio_address;
        int frames;
    };
    // A picture-only entry lasts the disc's still time: 3 s at 30 frames.
    for (const Case& c : {Case{1, 4, 0, 40, 0, 89}, Case{2, 14, 0, 44, 0, 25}, Case{3, 3, 9, 58, 1007, 30},
                          Case{4, 7, 0, 61, 0, 10}}) {
        int size = -1, audio = -1;
        EXPECT_EQ(vmgi_.GetSVOBEntSZ(1, c.entry, &size, &audio), 1);
        EXPECT_EQ(size, c.size) << c.entry;
        EXPECT_EQ(audio, c.audio_size) << c.entry;
        int address = -1, audio_address = -1;
        // Audio stored behind a picture counts in the entry's size and moves the next address: 44
        // + 4 + 10 = 58. The type 2 entry's audio is addressed apart, at 1000 + 7 = 1007, so entry
        // 4 starts at 58 + 3 = 61.
        EXPECT_EQ(vmgi_.GetSVOBEntAddr(1, c.entry, &address, &audio_address), 1);
        EXPECT_EQ(address, c.address) << c.entry;
        EXPECT_EQ(audio_address, c.audio_address) << c.entry;
        int frames = -1;
        // Fields are halved, so 50 give 25 frames. Three seconds give 89 and not 90, since 525/60
        // video runs at about 29.97 frames a second and the fraction is dropped.
        EXPECT_EQ(vmgi_.GetSVOBEntFrameNs(1, c.entry, &frames), 1);
        EXPECT_EQ(frames, c.frames) << c.entry;
    }
    int size = 0;
    EXPECT_EQ(vmgi_.GetSVOBEntSZ(1, 1, &size, nullptr), 1) << "the audio size may be left out but for type 2";
    console([&] { EXPECT_EQ(vmgi_.GetSVOBEntSZ(1, 3, &size, nullptr), 0); });

    // Entry points of the original still cells, by the navigator's cell.
    int entry = 0;
    // The call takes its cell from the read position. Cell 1 has entry points at 1 and 3; cell 2
    // has a single one, so asking for its second fails.
    vmgi_.m_oVrNav.oRead.nCell = 1;
    EXPECT_EQ(vmgi_.GetCurSCellEPEnt(1, 2, &entry), 1);
    EXPECT_EQ(entry, 3);
    vmgi_.m_oVrNav.oRead.nCell = 2;
    console([&] { EXPECT_EQ(vmgi_.GetCurSCellEPEnt(1, 2, &entry), 0); });
}

TEST_F(LookupTest, CellFramesAndVobNumbers)
{
    Area a = still_area();
    dvr_area::Vob v = sixty_frames();
    a.vobs = {v, v};
    a.programs = {{2}, {3}};
    a.cells.push_back(movie_cell(2, v.start_ptm, v.start_ptm, {1, 2, 3}));
    // The end time names the last frame included, so steps 17 to 40 make 24 frames. The cell
    // starts at frame 18 of the VOB, the third of the VOBU that starts at frame 16.
    a.cells.push_back(movie_cell(1, v.start_ptm + 17 * kFrame525, v.start_ptm + 40 * kFrame525, {7}));
    a.cells.push_back(movie_cell(1, v.start_ptm + 30 * kFrame525, v.end_ptm));
    Load(a);
    struct Case {
        int cell;
        int mode;
        int frames;
        int first_in_vobu;
    };
    // Still cells: mode 0 counts entries, mode 1 adds their frames.
    for (const Case& c : {Case{3, 0, 1, 1}, Case{4, 0, 24, 3}, Case{5, 1, 30, 1}, Case{1, 0, 4, -1},
                          Case{1, 1, 89 + 25 + 30 + 10, 1}, Case{2, 1, 25 + 30, 1}}) {
        int frames = -1, first = -1;
        EXPECT_EQ(vmgi_.GetCellFrameNs(0, c.cell, c.mode, &frames, &first), 1) << c.cell;
        EXPECT_EQ(frames, c.frames) << c.cell;
        if (c.first_in_vobu >= 0) {
            EXPECT_EQ(first, c.first_in_vobu) << c.cell;
        }
    }
    struct Vobi {
        uint8_t type;
        int cell;
        int result;
        int vobi;
    };
    for (const Vobi& c : {Vobi{DVR_CELL_MOVIE, 3, 1, 2}, Vobi{DVR_CELL_STILL, 2, 1, 1}, Vobi{DVR_CELL_STILL, 3, 0, -1},
                          Vobi{DVR_CELL_MOVIE, 6, 0, -1}}) {
        int vobi = -1;
        // The type asked for must be the cell's own: cell 3 is a movie cell, so looking it up as a
        // still fails, as does cell 6 of five.
        console([&] { EXPECT_EQ(vmgi_.GetCellVOBINo(0, c.type, c.cell, &vobi), c.result) << c.cell; });
        EXPECT_EQ(vobi, c.vobi) << c.cell;
    }
    struct Eps {
        int pg;
        int result;
        int eps;
    };
    for (const Eps& c : {Eps{1, 1, 3}, Eps{2, 1, 4}, Eps{0, 0, 0}, Eps{3, 0, 0}}) {
        int eps = -1;
        // Entry points are summed over the program's cells: 2 + 1 for program 1, 3 + 1 + 0 for
        // program 2. A program number out of range returns 0 and also overwrites the output with
        // 0.
        EXPECT_EQ(vmgi_.GetOrgPGEPNs(c.pg, &eps), c.result) << c.pg;
        EXPECT_EQ(eps, c.eps) << c.pg;
    }
}

TEST_F(LookupTest, CellWithoutBodyGivesNoFramesSilently)
{
    Area a;
    a.vobs = {sixty_frames()};
    a.programs = {{1}};
    a.cells = {movie_cell(1, 90000, 90000)};
    Load(a);
    CI_SRP* entry = vmgi_.xGetPGCCellEntry(0, 1);
    const uint32_t body = entry->pCI;
    // With the pointer to its cell information zeroed, the entry must make the lookup return 0
    // without printing. The saved value goes back before the checks, so the table is whole again
    // whatever they find.
    entry->pCI = 0;
    int frames = -1;
    const std::string out = console([&] { EXPECT_EQ(vmgi_.GetCellFrameNs(0, 1, 0, &frames, nullptr), 0); });
    entry->pCI = body;
    EXPECT_EQ(out, "");
    EXPECT_EQ(frames, -1);
}

}  // namespace

}  // namespace lookup_test
