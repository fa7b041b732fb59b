// Entry points and runs of cells: inserting entry points in time order into
// movie and still cells, the refusals of AddOrgPGEP, the bound of a cell's
// working-file area and the growth of a heap array, deleting entry points,
// deleting a run of cells and moving a run of playlist cells, and the texts of
// entry points through the playlist edits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_slots.h"
#include "tests/dvdvr/vmgi_edit_fixture.h"

namespace scene_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::Playlist;
using dvr_area::Program;
using dvr_area::still_cell;

namespace {

constexpr uint32_t kStart = 90000;

// One program: a movie cell of 60 frames with entry points at frames 5 and
// 20, and a still cell over entries 2 to 5 of a six-entry group with one
// entry point on entry 3.
Area ep_area()
{
    return movie_and_still(kStart,
                           movie_cell(1, kStart, frame_ptm(kStart, 60), {frame_ptm(kStart, 5), frame_ptm(kStart, 20)}),
                           still_cell(1, 2, 5, {3}));
}

class SceneTest : public VmgiEditTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(SceneTest, AddOrgPGEPKeepsOrderAndRefuses)
{
    struct Case {
        int cell;
        int frame;
        int result;
        std::vector<uint32_t> after;
    };
    const std::vector<uint32_t> movieBefore = {frame_ptm(kStart, 5), frame_ptm(kStart, 20)};
    const Case cases[] = {
        {1, 5, -1, movieBefore},
        {1, 0, -1, movieBefore},
        {1, 61, -1, movieBefore},
        {1, 1, 1, {frame_ptm(kStart, 1), frame_ptm(kStart, 5), frame_ptm(kStart, 20)}},
        {1, 10, 1, {frame_ptm(kStart, 5), frame_ptm(kStart, 10), frame_ptm(kStart, 20)}},
        {1, 60, 1, {frame_ptm(kStart, 5), frame_ptm(kStart, 20), frame_ptm(kStart, 60)}},
        // Picture 2 of the still cell is entry 3.
        {2, 2, -1, {3}},
        {2, 0, -1, {3}},
        {2, 5, -1, {3}},
        {2, 1, 1, {2, 3}},
        {2, 4, 1, {3, 5}},
    };
    for (const Case& c : cases) {
        Load(ep_area(), GetParam());
        const std::string out =
            console([&] { EXPECT_EQ(m_.AddOrgPGEP(c.cell, c.frame), c.result) << c.cell << "/" << c.frame; });
        EXPECT_EQ(eps(0, c.cell), c.after) << c.cell << "/" << c.frame;
        EXPECT_EQ(Failures(out, "AddOrgPGEP"), 0) << out;
    }
    // A cell outside the original PGC fails without a line.
    const std::string out = console([&] { EXPECT_EQ(m_.AddOrgPGEP(3, 1), 0); });
    EXPECT_EQ(out, "");
}

TEST_P(SceneTest, DeleteEntryPoints)
{
    struct Case {
        int first;
        int last;
        int result;
        std::vector<int> kept;  // frames
    };
    for (const Case& c : {Case{2, 3, 1, {1, 4}}, Case{1, 4, 1, {}}, Case{4, 4, 1, {1, 2, 3}},
                          Case{3, 5, 0, {1, 2, 3, 4}}, Case{0, 1, 0, {1, 2, 3, 4}}}) {
        Area a = ep_area();
        a.cells[0].eps = {frame_ptm(kStart, 1), frame_ptm(kStart, 2), frame_ptm(kStart, 3), frame_ptm(kStart, 4)};
        Load(a, GetParam());
        console([&] { EXPECT_EQ(m_.xDelPGLCellEPs(0, 1, c.first, c.last), c.result) << c.first << "-" << c.last; });
        std::vector<uint32_t> want;
        for (int f : c.kept)
            want.push_back(frame_ptm(kStart, f));
        EXPECT_EQ(eps(0, 1), want) << c.first << "-" << c.last;
        // A cell left without entry points has none and no array.
        if (want.empty()) {
            EXPECT_EQ(ep_array(0, 1), 0u);
        }
    }
    // The kind-specific deletions refuse the other kind.
    Load(ep_area(), GetParam());
    console([&] {
        EXPECT_EQ(m_.xDelM_EP(0, 2, 1), 0);
        EXPECT_EQ(m_.xDelS_EP(0, 1, 1), 0);
        EXPECT_EQ(m_.xDelS_EP(0, 2, 1), 1);
    });
    EXPECT_EQ(eps(0, 2), std::vector<uint32_t>{});
}

// Deleting a run of cells of one program: its cell count falls, the later
// cells move down, and on the hard disk the bodies' slots are free again. A
// run over two programs is refused with nothing changed.
TEST_P(SceneTest, DeleteARunOfOriginalCells)
{
    Area a;
    a.vobs = {edit_vob(0, 4, 10, kStart)};
    a.programs = {Program{2}, Program{2}};
    for (int c = 0; c < 4; ++c)
        a.cells.push_back(movie_cell(1, frame_ptm(kStart, 1 + 15 * c), frame_ptm(kStart, 15 + 15 * c),
                                     {frame_ptm(kStart, 2 + 15 * c)}));
    Load(a, GetParam());
    const std::string out = console([&] { EXPECT_EQ(m_.xDelPGLCells(0, 2, 3), 0); });
    EXPECT_EQ(Failures(out, "xDelPGLCells"), 1) << out;
    EXPECT_EQ(cells(0), 4);

    ASSERT_EQ(m_.xDelPGLCells(0, 1, 2), 1);
    EXPECT_EQ(cells(0), 2);
    const PGI* pgi = dvrIfoPtr<PGI>(m_.xGetPGCI(0)->pPGI);
    EXPECT_EQ(+pgi[0].i16C_Ns, 0);
    EXPECT_EQ(+pgi[1].i16C_Ns, 2);
    EXPECT_EQ(+movie(0, 1)->C_V_S_PTM.base, frame_ptm(kStart, 31));
    EXPECT_EQ(+movie(0, 2)->C_V_S_PTM.base, frame_ptm(kStart, 46));
    EXPECT_EQ(eps(0, 2), std::vector<uint32_t>{frame_ptm(kStart, 47)});
    EXPECT_EQ(m_.xGetPGCCellEntry(0, 3), nullptr);
    if (GetParam() == DVR_DISC_HDD) {
        // Slots 0 and 1 are free again; the next body takes slot 0.
        const uint32_t body = dvrIfoGetMMapTableSA(&handle(), TY_MAP_CI, 0);
        EXPECT_EQ(body, handle().pMapData + uint32_t(handle().i32MapTableOfs[TY_MAP_CI]));
    }
}

INSTANTIATE_TEST_SUITE_P(Discs, SceneTest, ::testing::Values(DVR_DISC_OTHER_TREE, DVR_DISC_HDD),
                         [](const auto& info) { return info.param == DVR_DISC_HDD ? "HardDisk" : "Folder"; });

class SceneHddTest : public VmgiEditTest {};

// On the hard disk a cell's first entry point takes the area of its body's
// slot; inserts stay inside it: at its bound (100 movie entry points) one
// more is refused with -1 and the next cell's area is untouched.
TEST_F(SceneHddTest, EntryPointAreaBound)
{
    Area a;
    a.vobs = {edit_vob(0, 20, 10, kStart)};
    a.programs = {Program{3}};
    std::vector<uint32_t> full;
    for (int k = 0; k < 100; ++k)
        full.push_back(frame_ptm(kStart, 1 + k));
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 120), full),
               movie_cell(1, frame_ptm(kStart, 121), frame_ptm(kStart, 200)),
               movie_cell(1, frame_ptm(kStart, 201), frame_ptm(kStart, 300))};
    Load(a, DVR_DISC_HDD);
    const uint32_t area2 = dvrIfoGetMMapTableSA(&handle(), TY_MAP_C_EPI, 2);
    ASSERT_NE(area2, 0u);
    const std::vector<uint8_t> before(dvrIfoPtr<uint8_t>(area2), dvrIfoPtr<uint8_t>(area2) + 64);

    // The format table's 100 entry points a cell refuse AddOrgPGEP first.
    std::string out = console([&] { EXPECT_EQ(m_.AddOrgPGEP(1, 110), 0); });
    EXPECT_EQ(Failures(out, "AddOrgPGEP"), 1) << out;
    EXPECT_EQ(m_.xInsert_M_EP(0, 1, frame_ptm(kStart, 110), 101), -1);
    EXPECT_EQ(+movie(0, 1)->i16C_EPI_Ns, 100);
    EXPECT_EQ(std::vector<uint8_t>(dvrIfoPtr<uint8_t>(area2), dvrIfoPtr<uint8_t>(area2) + 64), before);

    // Cell 2's first entry point lands in its own area.
    EXPECT_EQ(m_.AddOrgPGEP(2, 3), 1);
    EXPECT_EQ(ep_array(0, 2), area2);
    EXPECT_EQ(eps(0, 2), std::vector<uint32_t>{frame_ptm(kStart, 123)});
    // Deleting it leaves no array, the area cleared.
    EXPECT_EQ(m_.xDelPGLCellEPs(0, 2, 1, 1), 1);
    EXPECT_EQ(ep_array(0, 2), 0u);
    EXPECT_EQ(+dvrIfoPtr<M_C_EPI>(area2)->EP_PTM.base, 0u);
}

// A copied array on the hard disk is an exact heap block: an insert grows it
// into a new block, and the cell's working-file area is not written.
TEST_F(SceneHddTest, HeapArrayGrows)
{
    Area a;
    a.vobs = {edit_vob(0, 4, 10, kStart)};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 60))};
    Load(a, DVR_DISC_HDD);
    auto* copy = static_cast<M_C_EPI*>(dvrIfoAlloc(2 * sizeof(M_C_EPI)));
    ASSERT_NE(copy, nullptr);
    copy[0].EP_PTM.base = frame_ptm(kStart, 5);
    copy[1].EP_PTM.base = frame_ptm(kStart, 9);
    M_CI* ci = movie(0, 1);
    ci->pM_C_EPI = dvrIfoAddr(copy);
    ci->i16C_EPI_Ns = 2;
    const uint32_t area = dvrIfoGetMMapTableSA(&handle(), TY_MAP_C_EPI, 1);

    EXPECT_EQ(m_.AddOrgPGEP(1, 7), 1);
    EXPECT_EQ(eps(0, 1), (std::vector<uint32_t>{frame_ptm(kStart, 5), frame_ptm(kStart, 7), frame_ptm(kStart, 9)}));
    EXPECT_NE(+ci->pM_C_EPI, area);
    EXPECT_EQ(+dvrIfoPtr<M_C_EPI>(area)->EP_PTM.base, 0u);
    // Deleting down to none frees the block and leaves no array.
    EXPECT_EQ(m_.xDelPGLCellEPs(0, 1, 1, 3), 1);
    EXPECT_EQ(+ci->pM_C_EPI, 0u);
}

class SceneFolderTest : public VmgiEditTest {};

// 999 entry points over the original PGC refuse one more; 998 take it.
TEST_F(SceneFolderTest, AddOrgPGEPAtTheChainLimit)
{
    for (const int total : {999, 998}) {
        Area a;
        a.vobs = {edit_vob(0, 72, 2, kStart)};
        a.programs = {Program{9}};
        int left = total;
        for (int c = 0; c < 9; ++c) {
            const uint32_t start = frame_ptm(kStart, 1 + 120 * c);
            std::vector<uint32_t> points;
            for (int k = 0; k < 111 && left > 0; ++k, --left)
                points.push_back(frame_ptm(start, 1 + k));
            a.cells.push_back(movie_cell(1, start, frame_ptm(start, 120), points));
        }
        Load(a);
        EXPECT_EQ(m_.AddOrgPGEP(9, 120), total == 999 ? -1 : 1) << total;
    }
}

// Moving a run of playlist cells: the run goes in front of the destination
// cell; a destination inside the run or a run past the end is refused.
TEST_F(SceneFolderTest, MoveSceneCells)
{
    Area a;
    a.vobs = {edit_vob(0, 4, 10, kStart)};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 60))};
    Playlist p;
    for (int c = 0; c < 5; ++c)
        p.cells.push_back(movie_cell(1, frame_ptm(kStart, 1 + 10 * c), frame_ptm(kStart, 10 + 10 * c)));
    a.playlists = {p};
    struct Case {
        int first, dest, count, result;
        std::vector<int> order;
    };
    for (const Case& c : {Case{1, 4, 2, 1, {3, 1, 2, 4, 5}}, Case{4, 1, 2, 1, {4, 5, 1, 2, 3}},
                          Case{2, 6, 1, 1, {1, 3, 4, 5, 2}}, Case{2, 2, 1, 0, {1, 2, 3, 4, 5}},
                          Case{2, 3, 2, 0, {1, 2, 3, 4, 5}}, Case{5, 1, 2, 0, {1, 2, 3, 4, 5}}}) {
        Load(a);
        console([&] { EXPECT_EQ(m_.xMoveSceneCells(1, c.first, c.dest, c.count), c.result); });
        std::vector<int> order;
        for (int k = 1; k <= cells(1); ++k)
            order.push_back(int((movie(1, k)->C_V_S_PTM.base - kStart) / kEditFrame) / 10 + 1);
        EXPECT_EQ(order, c.order) << c.first << "->" << c.dest;
    }
}

// A playlist of two movie cells over frames 21 to 40 and 41 to 50, entry
// points on its first frame, on frame 10 of cell 1 and on frame 5 of cell 2.
Area pl_area()
{
    Area a;
    a.vobs = {edit_vob(0, 4, 10, kStart)};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 60))};
    Playlist p;
    p.cells = {movie_cell(1, frame_ptm(kStart, 21), frame_ptm(kStart, 40),
                          {frame_ptm(kStart, 21), frame_ptm(kStart, 30)}),
               movie_cell(1, frame_ptm(kStart, 41), frame_ptm(kStart, 50), {frame_ptm(kStart, 45)})};
    a.playlists = {p};
    return a;
}

// AddPLEP refuses an existing entry point, frame 0 and a frame past the
// cell; DelPLEP keeps the one on the playlist's first frame (2).
TEST_F(SceneFolderTest, PlaylistEntryPoints)
{
    Load(pl_area());
    for (const int frame : {10, 0, 21})
        EXPECT_EQ(m_.AddPLEP(1, 1, frame), -1) << frame;
    EXPECT_EQ(eps(1, 1), (std::vector<uint32_t>{frame_ptm(kStart, 21), frame_ptm(kStart, 30)}));
    ASSERT_EQ(m_.AddPLEP(1, 1, 5), 1);
    EXPECT_EQ(eps(1, 1), (std::vector<uint32_t>{frame_ptm(kStart, 21), frame_ptm(kStart, 25), frame_ptm(kStart, 30)}));
    console([&] { EXPECT_EQ(m_.DelPLEP(1, 1), 2); });
    EXPECT_EQ(eps(1, 1).size(), 3u);
    ASSERT_EQ(m_.DelPLEP(1, 2), 1);
    EXPECT_EQ(eps(1, 1), (std::vector<uint32_t>{frame_ptm(kStart, 21), frame_ptm(kStart, 30)}));
    // Entry point 3 is the second cell's.
    ASSERT_EQ(m_.DelPLEP(1, 3), 1);
    EXPECT_EQ(eps(1, 2), std::vector<uint32_t>{});
    EXPECT_EQ(+movie(1, 2)->i16C_EPI_Ns, 0);
    EXPECT_EQ(ep_array(1, 2), 0u);
}

// Deleting the last scene cuts the playlist to the end of its last cell:
// the second cell keeps the frames before the scene's entry point and ends
// at it; an entry point exactly at a cell's new end stays.
TEST_F(SceneFolderTest, DeleteTheLastScene)
{
    Load(pl_area());
    int r = -1;
    const std::string out = console([&] { r = m_.DelPLScene(1, 3); });
    ASSERT_EQ(r, 1) << out;
    ASSERT_EQ(cells(1), 2);
    EXPECT_EQ(+movie(1, 2)->C_V_S_PTM.base, frame_ptm(kStart, 41));
    EXPECT_EQ(+movie(1, 2)->C_V_E_PTM.base, frame_ptm(kStart, 45));
    EXPECT_EQ(eps(1, 2), std::vector<uint32_t>{frame_ptm(kStart, 45)});
    EXPECT_EQ(eps(1, 1), (std::vector<uint32_t>{frame_ptm(kStart, 21), frame_ptm(kStart, 30)}));
    // Scene 2 runs from frame 10 of cell 1 to its end: cell 1 ends at it.
    ASSERT_EQ(m_.DelPLScene(1, 2), 1);
    EXPECT_EQ(+movie(1, 1)->C_V_E_PTM.base, frame_ptm(kStart, 30));
    EXPECT_EQ(eps(1, 1), (std::vector<uint32_t>{frame_ptm(kStart, 21), frame_ptm(kStart, 30)}));
}

// Edits that read entry points with texts free each text copy as it was
// made: no complaint of the low arena, and the texts that stay are whole.
TEST_F(SceneFolderTest, EntryPointTextsThroughTheEdits)
{
    Area a = pl_area();
    a.playlists[0].cells[0].ep_texts = {"first", "second"};
    a.playlists[0].cells[1].ep_texts = {"third"};
    struct Case {
        const char* edit;
        std::function<int(CRTR_VMGI&)> run;
        int result;
        std::vector<std::string> texts;  // of the playlist's entry points, in order
    };
    const Case cases[] = {
        {"DelPLEP 3", [](CRTR_VMGI& m) { return m.DelPLEP(1, 3); }, 1, {"first", "second"}},
        {"DelPLEP 1", [](CRTR_VMGI& m) { return m.DelPLEP(1, 1); }, 2, {"first", "second", "third"}},
        // Cell 1 ends at the scene's entry point, cell 2 starts one frame
        // before the third with an entry point of its own.
        {"DelPLScene 2", [](CRTR_VMGI& m) { return m.DelPLScene(1, 2); }, 1, {"first", "second", "", "third"}},
        // The moved part of a split cell starts without an entry point.
        {"MovePLScene 3 1", [](CRTR_VMGI& m) { return m.MovePLScene(1, 3, 1); }, 1, {"first", "second", "third"}},
        {"MovePLScene 1 3", [](CRTR_VMGI& m) { return m.MovePLScene(1, 1, 3); }, 1, {"third", "first", "second"}},
    };
    for (const Case& c : cases) {
        Load(a);
        int result = -1;
        const std::string out = console([&] { result = c.run(m_); });
        EXPECT_EQ(result, c.result) << c.edit << out;
        EXPECT_EQ(out.find("addr32_free"), std::string::npos) << c.edit << out;
        int count = 0;
        ASSERT_EQ(m_.GetPLEPNs(1, &count), 1) << c.edit;
        std::vector<std::string> texts;
        for (int ep = 1; ep <= count; ++ep) {
            int cell = 0, frame = 0;
            char type = 0;
            char* text = nullptr;
            ASSERT_EQ(m_.GetPLEP(1, ep, &cell, &type, &frame, &text), 1) << c.edit << " " << ep;
            texts.emplace_back(text != nullptr ? text : "");
            free(text);
        }
        EXPECT_EQ(texts, c.texts) << c.edit;
    }
}

}  // namespace

}  // namespace scene_test
