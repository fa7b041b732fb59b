// The model's time base and the conversions between frames, seconds, PTMs,
// VOBUs and sector runs.
#include <gtest/gtest.h>

#include "tests/dvdvr/vmgi_fixture.h"

namespace timebase_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::still_cell;

namespace {

// Checks the model's conversions against values worked out by hand. A test describes a small area,
// Load writes it as a VR_MANGR.IFO with its VRO files and opens the model on it, and the test then
// queries that model. LoadVob builds the one-VOB area that several tests share, and since Load
// closes the model first, a test may load area after area. Frames, VOBUs and cells count from 1,
// and an end PTM is the time of the last frame, not the time after it. Outputs are often preset to
// -1 or -7 so that one left unwritten shows.
class TimeBaseTest : public VmgiTablesTest {
protected:
    // One VOB from sector 100 whose VOBUs last `frames` each (10 sectors
    // apiece), starting at PTM `start`; cell 1 covers it whole, cell 2 from
    // its frame 5 to frame 12.
    void LoadVob(std::vector<uint8_t> frames, uint8_t tv = 0, uint32_t start = 90000)
    {
        Area a;
        a.movie_streams = {{tv}};
        dvr_area::Vob v;
        v.first_sector = 100;
        v.start_ptm = start;
        int total = 0;
        for (uint8_t f : frames) {
            // The entry holds fields, two to a frame, in one byte, so a VOBU here can have at most
            // 127 frames before the cast wraps.
            v.vobus.push_back({10, uint8_t(2 * f)});
            total += f;
        }
        duration_ = tv == 1 ? kFrame625 : kFrame525;
        // The last frame starts total - 1 durations after the first: {6, 6, 6} gives 18 frames and
        // an end at start + 17 durations. An empty list would put the end before the start.
        v.end_ptm = start + uint32_t(total - 1) * duration_;
        a.vobs = {v};
        a.programs = {{2}};
        // Cell 2 ends at the VOB's frame 12, so a test that uses cell 2 needs at least 12 frames
        // in total.
        a.cells = {movie_cell(1, v.start_ptm, v.end_ptm), movie_cell(1, start + 4 * duration_, start + 11 * duration_)};
        Load(a);
    }

    // Ticks per frame of the VOB that LoadVob made last; a direct Load leaves it unchanged.
    uint32_t duration_ = kFrame525;
};

TEST_F(TimeBaseTest, SecondsFromFrames)
{
    struct Case {
        uint8_t tv;
        int64_t frames;
        int64_t seconds;
        int64_t remaining;
    };
    // The 525/60 rows follow from 3003-tick frames against a 90000-tick second, with the leftover
    // ticks rounded up to whole frames. 30 frames are 90090 ticks, one second and 90 ticks, hence
    // 1 remaining; 59 frames are 177177, one second and 87177 ticks, hence 30. At 3600 ticks, 25
    // frames fill a second exactly, so 50 frames leave 0.
    for (const Case& c : {Case{0, 29, 0, 29}, Case{0, 30, 1, 1}, Case{0, 59, 1, 30}, Case{0, 60, 2, 1},
                          Case{0, 0, 0, 0}, Case{1, 50, 2, 0}, Case{1, 74, 2, 24}}) {
        LoadVob({15}, c.tv);
        int64_t seconds = -1, remaining = -1;
        EXPECT_EQ(vmgi_.xGetSecFromFrame(c.frames, &seconds, &remaining), 1);
        EXPECT_EQ(seconds, c.seconds) << int(c.tv) << "/" << c.frames;
        EXPECT_EQ(remaining, c.remaining) << int(c.tv) << "/" << c.frames;
    }
}

TEST_F(TimeBaseTest, FrameRateOfTheFirstOriginalCell)
{
    // An area without cells gives no TV system to read, and the 525/60 values are the expected
    // default. Loading 625/50 next and 525/60 after it shows that the answer follows the tables
    // now open.
    Load(Area{});
    EXPECT_EQ(vmgi_.xGetFrameRate(), 30) << "no original cell";
    EXPECT_EQ(vmgi_.xGetFrameDuration(), 3003);
    LoadVob({15}, 1);
    EXPECT_EQ(vmgi_.xGetFrameRate(), 25);
    EXPECT_EQ(vmgi_.xGetFrameDuration(), 3600);
    LoadVob({15}, 0);
    EXPECT_EQ(vmgi_.xGetFrameRate(), 30);
    EXPECT_EQ(vmgi_.xGetFrameDuration(), 3003);
}

TEST_F(TimeBaseTest, CellFrameAndPTM)
{
    LoadVob({6, 6, 6});
    const uint32_t start = 90000;
    struct Case {
        int cell;
        int frame;
        bool check;
        int result;
        uint32_t ptm;
    };
    // Cell 2 runs from frame 5 to 12 of the VOB: its 8th frame is its end.
    for (const Case& c : {Case{2, 1, true, 1, start + 4 * kFrame525}, Case{2, 8, true, 1, start + 11 * kFrame525},
                          Case{2, 9, true, 0, start + 12 * kFrame525}, Case{2, 9, false, 1, start + 12 * kFrame525},
                          Case{1, 18, true, 1, start + 17 * kFrame525}}) {
        uint32_t ptm = 0;
        console([&] { EXPECT_EQ(vmgi_.xConvertMCellFrameToPTM(0, c.cell, c.frame, &ptm, c.check), c.result); });
        EXPECT_EQ(ptm, c.ptm) << c.cell << "/" << c.frame;
    }
    // One tick past the end fails.
    M_CI* ci = dvrIfoPtr<M_CI>(vmgi_.xGetPGCCellEntry(0, 2)->pCI);
    // Changes the open table in place, so that frame 8 at start + 11 durations now lies one tick
    // beyond the cell. The end itself still counts as inside, as the Case{2, 8} row shows.
    ci->C_V_E_PTM.base = start + 11 * kFrame525 - 1;
    uint32_t ptm = 0;
    const std::string out = console([&] { EXPECT_EQ(vmgi_.xConvertMCellFrameToPTM(0, 2, 8, &ptm, true), 0); });
    EXPECT_TRUE(Failed(out, "xConvertMCellFrameToPTM")) << out;
    EXPECT_EQ(ptm, start + 11 * kFrame525) << "stored before the check";

    EXPECT_EQ(vmgi_.xConvertMCellPTMToFrame(0, 2, start + 4 * kFrame525), 1);
    // A PTM inside a frame belongs to that frame: 2 durations and 100 ticks after the cell's start
    // divide down to 2, and counting from 1 makes it frame 3.
    EXPECT_EQ(vmgi_.xConvertMCellPTMToFrame(0, 2, start + 6 * kFrame525 + 100), 3);
    // The cell only selects the VOB here. Frame 3 is counted from the VOB's start, although cell 2
    // begins at frame 5.
    EXPECT_EQ(vmgi_.xConvertMVOBFrameToPTM(0, 2, 3, &ptm), 1);
    EXPECT_EQ(ptm, start + 2 * kFrame525) << "a frame of the cell's VOB";
    // Counted from the VOB's start this is frame 7; counted from cell 2's start the same PTM would
    // be frame 3.
    EXPECT_EQ(vmgi_.xConvertMVOBPTMToFrame(0, 2, start + 6 * kFrame525), 7);
    const std::string below = console([&] { EXPECT_EQ(vmgi_.xConvertMVOBPTMToFrame(0, 2, start - 1), 0); });
    EXPECT_TRUE(Failed(below, "xConvertMVOBPTMToFrame")) << below;
}

TEST_F(TimeBaseTest, FramesLeftAndFrameInVobu)
{
    LoadVob({6, 6, 6});
    const uint32_t start = 90000;
    struct Case {
        uint32_t ptm;
        int result;
        int left;
        int in_vobu;
    };
    // Frames left are the whole durations up to the cell's end at start + 11: from start + 4 that
    // is 7, and from 5 ticks past start + 10 it is 0. The frame in the VOBU comes from the VOB, so
    // start + 6 is VOB frame 7, the first of VOBU 2. Here the end PTM is refused, unlike in the
    // frame conversion, and a refused call leaves both outputs alone.
    for (const Case& c : {Case{start + 4 * kFrame525, 1, 7, 5}, Case{start + 6 * kFrame525, 1, 5, 1},
                          Case{start + 10 * kFrame525 + 5, 1, 0, 5}, Case{start + 11 * kFrame525, 0, -1, -1},
                          Case{start + 3 * kFrame525, 0, -1, -1}}) {
        int left = -1, in_vobu = -1;
        console([&] { EXPECT_EQ(vmgi_.xGetCellRemainFrameNsByPTM(0, 2, c.ptm, &left, &in_vobu), c.result); });
        EXPECT_EQ(left, c.left) << c.ptm - start;
        EXPECT_EQ(in_vobu, c.in_vobu) << c.ptm - start;
    }
}

TEST_F(TimeBaseTest, VobuOfAFrame)
{
    LoadVob({6, 4, 8});
    struct Case {
        int frame;
        int vobu;
        int in_vobu;
    };
    // The VOBUs end at frames 6, 10 and 18, and the rows take both sides of each border: frame 10
    // is the 4th of VOBU 2 and frame 11 the 1st of VOBU 3.
    for (const Case& c : {Case{1, 1, 1}, Case{6, 1, 6}, Case{7, 2, 1}, Case{10, 2, 4}, Case{11, 3, 1},
                          Case{18, 3, 8}}) {
        int vobu = 0, in_vobu = 0;
        EXPECT_EQ(vmgi_.xConvertMVOBFrameToMVOBUFrameNo(1, c.frame, &vobu, &in_vobu), 1);
        EXPECT_EQ(vobu, c.vobu) << c.frame;
        EXPECT_EQ(in_vobu, c.in_vobu) << c.frame;
        // Cleared so that the second lookup cannot pass on the number the first one left.
        vobu = 0;
        EXPECT_EQ(vmgi_.xGetMVOBUNoByVOBFrame(1, c.frame, &vobu), 1);
        EXPECT_EQ(vobu, c.vobu) << c.frame;
    }
    // Past the last VOBU the outputs stay as they are; the VOBU search says so.
    int vobu = -7, in_vobu = -7;
    // The result is 1 even when no VOBU holds the frame, so a caller can tell only from the
    // untouched outputs.
    EXPECT_EQ(vmgi_.xConvertMVOBFrameToMVOBUFrameNo(1, 19, &vobu, &in_vobu), 1);
    EXPECT_EQ(vobu, -7);
    EXPECT_EQ(in_vobu, -7);
    vobu = 0;
    const std::string out = console([&] { EXPECT_EQ(vmgi_.xGetMVOBUNoByVOBFrame(1, 19, &vobu), 1); });
    EXPECT_EQ(vobu, 0);
    EXPECT_NE(out.find("xGetMVOBUNoByVOBFrame()-##### bug bug bug bug bug ###########"), std::string::npos) << out;
    // The line carries the VOB, the frame, the VOBU found with the count of 3, the 18 frames and
    // the PTM range; 141051 is 90000 + 17 * 3003.
    EXPECT_NE(out.find("xGetMVOBUNoByVOBFrame()- V:1, F:19, vu:0(3), FC: 18, VPTS: 90000 ~ 141051"),
              std::string::npos)
        << out;
    EXPECT_TRUE(Failed(out, "xGetMVOBUNoByVOBFrame")) << out;
}

TEST_F(TimeBaseTest, VobuOfAPTM)
{
    LoadVob({6, 4, 8});
    const uint32_t s = 90000;
    const uint32_t e = s + 17 * kFrame525;
    struct Case {
        uint32_t ptm;
        int vobu;
        bool logged;
    };
    // At the end PTM the frame is (E - S) / duration without the + 1.
    for (const Case& c : {Case{s, 1, false}, Case{s - 1, 1, true}, Case{s + 6 * kFrame525, 2, false},
                          Case{s + 6 * kFrame525 - 1, 1, false}, Case{e - 1, 3, false}, Case{e, 3, false},
                          Case{e + 20 * kFrame525, 0, true}}) {
        int vobu = 0;
        const std::string out = console([&] { EXPECT_EQ(vmgi_.xGetMVOBUNoByVOBPTM(1, c.ptm, &vobu), 1); });
        EXPECT_EQ(vobu, c.vobu) << c.ptm - s;
        // The failure line may come from the PTM lookup or from the frame lookup, so either name
        // counts.
        EXPECT_EQ(Failed(out, "xGetMVOBUNoByVOBPTM") || Failed(out, "xGetMVOBUNoByVOBFrame"), c.logged)
            << c.ptm - s << out;
    }
}

TEST_F(TimeBaseTest, SectorRunOfAFrameRange)
{
    // VOBUs of 10 frames and 10 sectors from sector 100.
    LoadVob({10, 10, 10});
    struct Case {
        int first;
        int last;
        int result;
        int start;
        int length;
        int in_vobu;
    };
    // The run is made of whole VOBUs and may stop up to three frames short of the last one asked
    // for: 10 to 21 ends with VOBU 2 at frame 20 and is 20 sectors long. A reversed range, or one
    // beyond the 30 frames, zeroes start and length but leaves the frame in the VOBU unwritten.
    for (const Case& c : {
             Case{3, 5, 1, 100, 10, 3},
             Case{3, 12, 1, 100, 10, 3},   // two frames into the next VOBU: not included
             Case{3, 13, 1, 100, 10, 3},   // three
             Case{3, 14, 1, 100, 20, 3},   // four: included
             Case{11, 11, 1, 110, 10, 1},
             Case{21, 30, 1, 120, 10, 1},
             Case{10, 21, 1, 100, 20, 10},
             Case{5, 4, 0, 0, 0, -1},
             Case{5, 31, 0, 0, 0, -1},
         }) {
        int start = -1, length = -1, in_vobu = -1;
        console([&] {
            EXPECT_EQ(vmgi_.xGetMVOBStartLengthByFrame(1, c.first, c.last, &start, &length, &in_vobu), c.result);
        });
        EXPECT_EQ(start, c.start) << c.first << "-" << c.last;
        EXPECT_EQ(length, c.length) << c.first << "-" << c.last;
        EXPECT_EQ(in_vobu, c.in_vobu) << c.first << "-" << c.last;
    }
}

TEST_F(TimeBaseTest, SectorRunOfStillEntries)
{
    Area a;
    dvr_area::StillGroup g;
    g.first_sector = 500;
    // An entry takes its second number, plus its third when that audio lies in this file, plus one
    // sector: {1, 4, 10, 50} takes 4 + 10 + 1 = 15.
    g.entries = {{0, 4}, {1, 4, 10, 50}, {2, 3, 1, 0, 1}, {3, 2, 5, 20}};
    a.groups = {g};
    a.audio = {{0, {{7, 40}}}};
    a.programs = {{1}};
    a.cells = {still_cell(1, 2, 4)};
    Load(a);
    struct Case {
        int first;
        int last;
        int result;
        int start;
        int length;
        bool logged;
    };
    // Sectors: 5, 15, 4 (its audio is in the audio file), 8.
    for (const Case& c : {Case{1, 1, 1, 500, 5, false}, Case{2, 2, 1, 505, 15, false}, Case{1, 2, 1, 500, 20, false},
                          Case{2, 4, 1, 505, 27, true}, Case{4, 4, 1, 524, 8, true}, Case{4, 5, 0, 524, 8, true},
                          Case{3, 2, 0, 0, 0, true}}) {
        int start = -1, length = -1;
        const std::string out =
            console([&] { EXPECT_EQ(vmgi_.xGetSVOGStartLengthByENT(1, c.first, c.last, &start, &length), c.result); });
        EXPECT_EQ(start, c.start) << c.first << "-" << c.last;
        EXPECT_EQ(length, c.length) << c.first << "-" << c.last;
        EXPECT_EQ(Failed(out, "xGetSVOGStartLengthByENT"), c.logged) << c.first << "-" << c.last << out;
    }
    int start = -1, length = -1;
    // The entry number is the group's, not a place within the cell: the cell covers entries 2 to
    // 4, and 2 gives the group's second entry at 505.
    EXPECT_EQ(vmgi_.xGetSCellStartLengthByENT(0, 1, 2, &start, &length), 1);
    EXPECT_EQ(start, 505);
    EXPECT_EQ(length, 15);
}

TEST_F(TimeBaseTest, PlaylistEntryPointSectors)
{
    Area a;
    dvr_area::Vob v;
    v.first_sector = 100;
    v.start_ptm = 90000;
    v.end_ptm = 90000 + 29 * kFrame525;
    // Sizes differ per VOBU while each has 10 frames, so a start taken from the wrong VOBU would
    // show.
    v.vobus = {{10, 20}, {20, 20}, {30, 20}};
    a.vobs = {v};
    dvr_area::StillGroup g;
    g.first_sector = 40;
    g.entries = {{0, 4}, {0, 6}};
    a.groups = {g};
    a.programs = {{1}};
    a.cells = {movie_cell(1, v.start_ptm, v.end_ptm)};
    a.playlists = {{{movie_cell(1, v.start_ptm, v.end_ptm, {90000 + 12 * kFrame525}), still_cell(1, 2, 2, {2})}}};
    Load(a);
    int start = -1, in_vobu = -1;
    EXPECT_EQ(vmgi_.xGetPLEPStartLength(1, 1, &start, &in_vobu), 1);
    EXPECT_EQ(start, 110) << "frame 13 lies in the second VOBU";
    EXPECT_EQ(in_vobu, 3);
    // Reset to show that a still entry point leaves the frame in the VOBU unwritten.
    in_vobu = -1;
    EXPECT_EQ(vmgi_.xGetPLEPStartLength(1, 2, &start, &in_vobu), 1);
    EXPECT_EQ(start, 45) << "the still cell's first entry";
    EXPECT_EQ(in_vobu, -1);
}

TEST_F(TimeBaseTest, FrameClasses)
{
    LoadVob({6, 6});
    // Cell 1: 12 frames.
    struct Case {
        int frame;
        int cls;
        int end_cls;
    };
    // Class 2 is the cell's first frame, 3 its last, 1 a frame between them, and 0 a number
    // outside 1 to 12.
    for (const Case& c : {Case{0, 0, 0}, Case{-1, 0, 0}, Case{1, 2, 2}, Case{6, 1, 1}, Case{12, 3, 3},
                          Case{13, 0, 0}}) {
        int cls = -1, end_cls = -1;
        EXPECT_EQ(vmgi_.xCheckCellFrameNs(0, 1, c.frame, &cls), 1);
        EXPECT_EQ(vmgi_.xCheckEndCellFrameNs(0, 1, c.frame, &end_cls), 1);
        EXPECT_EQ(cls, c.cls) << c.frame;
        EXPECT_EQ(end_cls, c.end_cls) << c.frame;
    }
    // A one-frame cell's frame is its first for one and its last for the other.
    M_CI* ci = dvrIfoPtr<M_CI>(vmgi_.xGetPGCCellEntry(0, 2)->pCI);
    // Equal start and end PTMs make a cell of one frame, because the end is the last frame's own
    // time.
    ci->C_V_E_PTM.base = ci->C_V_S_PTM.base;
    int cls = -1, end_cls = -1;
    EXPECT_EQ(vmgi_.xCheckCellFrameNs(0, 2, 1, &cls), 1);
    EXPECT_EQ(vmgi_.xCheckEndCellFrameNs(0, 2, 1, &end_cls), 1);
    EXPECT_EQ(cls, 2);
    EXPECT_EQ(end_cls, 3);
    // Only cells 1 and 2 exist, so cell 3 is refused.
    console([&] { EXPECT_EQ(vmgi_.xCheckCellFrameNs(0, 3, 1, &cls), 0); });
}

TEST_F(TimeBaseTest, VobuCountOfACell)
{
    Area a;
    dvr_area::Vob v;
    v.vobus.resize(7);
    a.vobs = {v};
    dvr_area::StillGroup g;
    g.entries.resize(6);
    a.groups = {g};
    a.programs = {{2}};
    a.cells = {movie_cell(1, 0, 0), still_cell(1, 2, 5)};
    a.playlists = {{{movie_cell(1, 0, 0)}}};
    Load(a);
    EXPECT_EQ(vmgi_.xGetCellVOBUNs(0, 1), 7);
    // For a still cell the count is of its entries, both ends included: 2 to 5 gives 4, not the
    // group's 6.
    EXPECT_EQ(vmgi_.xGetCellVOBUNs(0, 2), 4);
    // A playlist's movie cell reports its whole VOB's count, with a remark.
    int count = 0;
    const std::string out = console([&] { count = vmgi_.xGetCellVOBUNs(1, 1); });
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(Failed(out, "xGetCellVOBUNs")) << out;
}

}  // namespace

}  // namespace timebase_test
