// Editing over the recording appends (new chains, cells and VOBs) and the
// VRO cut: playlists made from scenes, copied and given entry points, scenes
// added, moved and deleted, and A-B deletion that cuts the movie file and
// splits VOBs and still groups.
#include <gtest/gtest.h>

#include "tests/dvdvr/vmgi_edit_fixture.h"

namespace edit_deps_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::Program;
using dvr_area::still_cell;

namespace {

constexpr uint32_t kStart = 90000;
constexpr uint32_t kStart2 = 900000;

// Two movie VOBs: VOB 1 of four VOBUs of 15 frames and 100 sectors from
// sector 0, VOB 2 of two VOBUs of 50 sectors from 400. Program 1 has the
// cell of VOB 1 (entry points at frames 10, 40 and 55), program 2 that of VOB 2.
Area two_vobs()
{
    Area a;
    a.movie_streams = {{0, 1, 0}, {0, 2, 0}};
    a.vobs = {edit_vob(0, 4, 100, kStart), edit_vob(400, 2, 50, kStart2)};
    a.vobs[1].sti = 2;
    a.programs = {Program{1, "one"}, Program{1, "two"}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 60),
                          {frame_ptm(kStart, 10), frame_ptm(kStart, 40), frame_ptm(kStart, 55)}),
               movie_cell(2, kStart2, frame_ptm(kStart2, 30))};
    return a;
}

class EditDepsTest : public VmgiEditTest {
protected:
    struct Scene {
        uint8_t kind;
        int32_t sp, sc, sf, ep, ec, ef;
    };
    // A scene-list operation (CreatePLScene or AddPLScene) on the seven
    // arrays of `s`; its console output is kept in last_.
    using SceneCall = int (CRTR_VMGI::*)(int, int, uint8_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*,
                                         int32_t*);
    int scenes(SceneCall call, int pl, const std::vector<Scene>& s)
    {
        std::vector<uint8_t> k;
        std::vector<int32_t> sp, sc, sf, ep, ec, ef;
        for (const Scene& x : s) {
            k.push_back(x.kind);
            sp.push_back(x.sp);
            sc.push_back(x.sc);
            sf.push_back(x.sf);
            ep.push_back(x.ep);
            ec.push_back(x.ec);
            ef.push_back(x.ef);
        }
        int r = -1;
        last_ = console([&] {
            r = (m_.*call)(pl, int(s.size()), k.data(), sp.data(), sc.data(), sf.data(), ep.data(), ec.data(),
                           ef.data());
        });
        return r;
    }
    int create(int pl, const std::vector<Scene>& s) { return scenes(&CRTR_VMGI::CreatePLScene, pl, s); }
    int add(int pl, const std::vector<Scene>& s) { return scenes(&CRTR_VMGI::AddPLScene, pl, s); }
    std::string last_;
    int pl_cells(int pl) { return cells(m_.GetPLPGCNo(pl)); }
};

TEST_F(EditDepsTest, CreatePLSceneFromTwoPrograms)
{
    Load(two_vobs());
    ASSERT_EQ(create(1, {{0, 1, 1, 5, 1, 1, 20}, {0, 2, 2, 1, 2, 2, 30}}), 1) << last_;
    EXPECT_EQ(m_.GetPLNs(), 1);
    const int g = m_.GetPLPGCNo(1);
    ASSERT_EQ(cells(g), 2);
    EXPECT_EQ(+movie(g, 1)->C_V_S_PTM.base, frame_ptm(kStart, 5));
    EXPECT_EQ(+movie(g, 1)->C_V_E_PTM.base, frame_ptm(kStart, 20));
    EXPECT_EQ(+movie(g, 2)->C_V_S_PTM.base, kStart2);
    EXPECT_EQ(eps(g, 1), (std::vector<uint32_t>{frame_ptm(kStart, 5)}));
    EXPECT_EQ(eps(g, 2), (std::vector<uint32_t>{kStart2}));

    // A second one in front: the first moves to number 2.
    ASSERT_EQ(create(1, {{1, 1, 1, 1, 1, 2, 30}}), 1) << last_;
    EXPECT_EQ(m_.GetPLNs(), 2);
    EXPECT_EQ(pl_cells(1), 2);
    EXPECT_EQ(pl_cells(2), 2);
    EXPECT_EQ(+movie(m_.GetPLPGCNo(1), 1)->C_V_S_PTM.base, frame_ptm(kStart, 5));
}

TEST_F(EditDepsTest, CreateUpToTheLimit)
{
    Load(two_vobs());
    for (int i = 1; i <= 99; ++i)
        ASSERT_EQ(create(i, {{0, 2, 2, 1, 2, 2, 10}}), 1) << i;
    EXPECT_EQ(m_.GetPLNs(), 99);
    EXPECT_EQ(create(1, {{0, 2, 2, 1, 2, 2, 10}}), 0);
    EXPECT_EQ(m_.GetPLNs(), 99);
}

TEST_F(EditDepsTest, CopyPLAndEntryPoints)
{
    Load(two_vobs());
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 1, 60}}), 1);
    console([&] { EXPECT_EQ(m_.CopyPL(1, 2), 1); });
    EXPECT_EQ(m_.GetPLNs(), 2);
    const int a = m_.GetPLPGCNo(1), b = m_.GetPLPGCNo(2);
    EXPECT_NE(a, b);
    EXPECT_EQ(eps(a, 1), eps(b, 1));
    EXPECT_NE(ep_array(a, 1), ep_array(b, 1));

    int r = -2;
    console([&] { r = m_.AddPLEP(2, 1, 30); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(eps(b, 1).size(), eps(a, 1).size() + 1);
    const size_t n = eps(b, 1).size();
    console([&] { r = m_.DelPLEP(2, 1); });
    EXPECT_EQ(r, 2);
    console([&] { r = m_.DelPLEP(2, 2); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(eps(b, 1).size(), n - 1);

    console([&] { r = m_.DelPL(1); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(m_.GetPLNs(), 1);
}

TEST_F(EditDepsTest, AddMoveAndDeleteScenes)
{
    Load(two_vobs());
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 1, 20}}), 1);
    ASSERT_EQ(add(1, {{0, 2, 2, 1, 2, 2, 30}, {0, 1, 1, 41, 1, 1, 60}}), 1) << last_;
    EXPECT_EQ(pl_cells(1), 3);
    int r = -1;
    console([&] { r = m_.MovePLScene(1, 3, 1); });
    EXPECT_EQ(r, 1);
    const int g = m_.GetPLPGCNo(1);
    EXPECT_EQ(+movie(g, 1)->C_V_S_PTM.base, frame_ptm(kStart, 41));
    console([&] { r = m_.DelPLScene(1, 3); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(pl_cells(1), 2);
}

// A cut from VOBU 2's first frame into VOBU 4 removes VOBUs 2 and 3 from
// the movie file; the cell splits and so does its VOB.
TEST_F(EditDepsTest, ABDelPGCutsTheFileAndSplitsTheVob)
{
    storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
    Load(two_vobs(), DVR_DISC_OTHER_TREE, {{"VR_MOVIE.VRO", 600}});
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 1, 60}}), 1);
    int r = -1;
    const std::string out = console([&] { r = m_.ABDelPG(1, 1, 16, 1, 50, 0); });
    ASSERT_EQ(r, 1) << out;
    EXPECT_EQ(m_.m_pMovieVro->size, 500u);
    EXPECT_EQ(cells(0), 3);
    EXPECT_EQ(m_.GetMVOBINs(), 3);
    EXPECT_EQ(+vob(2)->i32ADR_OFS, 100);
    EXPECT_EQ(+vob(3)->i32ADR_OFS, 300);
    EXPECT_EQ(+movie(0, 1)->C_V_E_PTM.base, frame_ptm(kStart, 16));
    // The entry points at or after B, and one on the new cell's first frame.
    EXPECT_EQ(eps(0, 2), (std::vector<uint32_t>{frame_ptm(kStart, 50), frame_ptm(kStart, 55)}));
    EXPECT_EQ(+movie(0, 2)->C_V_S_PTM.base, frame_ptm(kStart, 50));
    EXPECT_EQ(+movie(0, 2)->i16M_VOBI_SRPN, 2);
    EXPECT_EQ(eps(0, 1), std::vector<uint32_t>{frame_ptm(kStart, 10)});
    // The playlist loses the same frames.
    const int g = m_.GetPLPGCNo(1);
    EXPECT_EQ(cells(g), 2);
    EXPECT_EQ(+movie(g, 2)->i16M_VOBI_SRPN, 2);
}

// A and B inside one VOBU: the VOB is split behind that VOBU and nothing is
// cut, the last sector reported is the first - 1. In VOBU 2 or later B is lowered by that
// VOBU's frames and falls before A: refused.
TEST_F(EditDepsTest, OneVobu)
{
    for (const uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        Load(two_vobs(), disc);
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelMVOB(1, 1, 3, 1, 8, &first, &last), 1) << int(disc);
        EXPECT_EQ(first, 100);
        EXPECT_EQ(last, 99);
        EXPECT_EQ(m_.GetMVOBINs(), 3);
        EXPECT_EQ(+vob(1)->i16VOBU_ENT_Ns, 1);
        EXPECT_EQ(+vob(2)->i16VOBU_ENT_Ns, 3);
        EXPECT_EQ(+vob(2)->VOB_V_S_PTM.base, frame_ptm(kStart, 16));
        Load(two_vobs(), disc);
        console([&] { EXPECT_EQ(m_.xABDelMVOB(1, 1, 20, 1, 25, &first, &last), 0); });
        EXPECT_EQ(m_.GetMVOBINs(), 2);
    }
}

TEST_F(EditDepsTest, WholeAreaAndOnlyPlaylist)
{
    storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
    Load(two_vobs(), DVR_DISC_OTHER_TREE, {{"VR_MOVIE.VRO", 600}});
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 1, 60}}), 1);
    int r = -1;
    console([&] { r = m_.CopyPL(1, 2); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(+playlist(1)->i16IT_TXT_SRPN, +playlist(2)->i16IT_TXT_SRPN);
    console([&] { r = m_.DelPL(1); });
    EXPECT_EQ(r, 1);
    console([&] { r = m_.DelPL(1); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(handle().pUD_PGCIT, 0u);
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 1, 60}}), 1);
    const std::string out = console([&] { r = m_.ABDelPG(1, 1, 1, 2, 30, 0); });
    EXPECT_EQ(r, 1) << out;
    EXPECT_EQ(cells(0), 0);
    EXPECT_EQ(m_.GetPLNs(), 0);
}

TEST_F(EditDepsTest, OneVobuPastTheFirstIsRefusedBeforeAnyChange)
{
    storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
    Load(two_vobs(), DVR_DISC_OTHER_TREE, {{"VR_MOVIE.VRO", 600}});
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 1, 60}}), 1);
    int r = -1;
    console([&] { r = m_.ABDelPG(1, 1, 20, 1, 25, 0); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m_.m_pMovieVro->size, 600u);
    EXPECT_EQ(cells(0), 2);
    EXPECT_EQ(cells(m_.GetPLPGCNo(1)), 1);
    EXPECT_EQ(m_.GetMVOBINs(), 2);
}
// Program 1 of five movie cells of 20 frames over one VOB.
Area five_cells()
{
    Area a;
    a.vobs = {edit_vob(0, 8, 10, kStart)};
    a.programs = {Program{5}};
    for (int c = 0; c < 5; ++c) {
        const uint32_t s = frame_ptm(kStart, 1 + 20 * c);
        a.cells.push_back(movie_cell(1, s, frame_ptm(s, 20)));
    }
    return a;
}

// One scene from cell 3 frame 10 to cell 5 frame 20 appends three cells (the
// first from frame 10, one whole, the last to frame 20) and one entry
// point; a list with one bad scene appends nothing.
TEST_F(EditDepsTest, SceneOverThreeCells)
{
    Load(five_cells());
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 1, 20}}), 1) << last_;
    const int g = m_.GetPLPGCNo(1);
    ASSERT_EQ(add(1, {{0, 1, 3, 10, 1, 5, 20}}), 1) << last_;
    ASSERT_EQ(cells(g), 4);
    EXPECT_EQ(+movie(g, 2)->C_V_S_PTM.base, frame_ptm(kStart, 50));
    EXPECT_EQ(+movie(g, 2)->C_V_E_PTM.base, frame_ptm(kStart, 60));
    EXPECT_EQ(+movie(g, 3)->C_V_S_PTM.base, frame_ptm(kStart, 61));
    EXPECT_EQ(+movie(g, 3)->C_V_E_PTM.base, frame_ptm(kStart, 80));
    EXPECT_EQ(+movie(g, 4)->C_V_S_PTM.base, frame_ptm(kStart, 81));
    EXPECT_EQ(+movie(g, 4)->C_V_E_PTM.base, frame_ptm(kStart, 100));
    EXPECT_EQ(eps(g, 2), std::vector<uint32_t>{frame_ptm(kStart, 50)});
    EXPECT_EQ(eps(g, 3), std::vector<uint32_t>{});
    EXPECT_EQ(eps(g, 4), std::vector<uint32_t>{});

    EXPECT_EQ(add(1, {{0, 1, 2, 1, 1, 2, 20}, {0, 1, 4, 10, 1, 3, 5}}), 0);
    EXPECT_EQ(cells(g), 4);
}

// MovePLScene splits a cell only when the scene starts inside it.
TEST_F(EditDepsTest, MovePLSceneSplitsOnlyInsideACell)
{
    Load(five_cells());
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 3, 20}}), 1) << last_;
    const int g = m_.GetPLPGCNo(1);
    ASSERT_EQ(m_.AddPLEP(1, 2, 1), 1);
    ASSERT_EQ(m_.AddPLEP(1, 3, 1), 1);
    int r = -1;
    console([&] { r = m_.MovePLScene(1, 3, 1); });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(cells(g), 3);
    EXPECT_EQ(+movie(g, 1)->C_V_S_PTM.base, frame_ptm(kStart, 41));
    EXPECT_EQ(+movie(g, 2)->C_V_S_PTM.base, frame_ptm(kStart, 1));

    Load(five_cells());
    ASSERT_EQ(create(1, {{0, 1, 1, 1, 1, 2, 20}}), 1) << last_;
    ASSERT_EQ(m_.AddPLEP(1, 1, 10), 1);
    ASSERT_EQ(m_.AddPLEP(1, 2, 5), 1);
    console([&] { r = m_.MovePLScene(1, 3, 1); });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(cells(g), 3);
    EXPECT_EQ(+movie(g, 1)->C_V_S_PTM.base, frame_ptm(kStart, 25));
    EXPECT_EQ(+movie(g, 2)->C_V_S_PTM.base, frame_ptm(kStart, 1));
    EXPECT_EQ(+movie(g, 3)->C_V_S_PTM.base, frame_ptm(kStart, 21));
    EXPECT_EQ(+movie(g, 3)->C_V_E_PTM.base, frame_ptm(kStart, 25));
}

// CopyPL (3, 1) copies the former playlist 3, shares its text item and gets
// a new creation time.
TEST_F(EditDepsTest, CopyPLSharesTheTextItem)
{
    Area a = two_vobs();
    a.texts = {"one"};
    for (int k = 0; k < 3; ++k) {
        dvr_area::Playlist p;
        const uint32_t s = frame_ptm(kStart, 1 + 10 * k);
        p.cells = {movie_cell(1, s, frame_ptm(s, 5), {s})};
        a.playlists.push_back(p);
    }
    a.playlists[2].text_item = 1;
    Load(a);
    uint8_t before[sizeof playlist(3)->PL_CREATE_TM];
    memcpy(before, playlist(3)->PL_CREATE_TM, sizeof before);
    int r = -1;
    console([&] { r = m_.CopyPL(3, 1); });
    ASSERT_EQ(r, 1);
    EXPECT_EQ(m_.GetPLNs(), 4);
    EXPECT_EQ(+playlist(1)->i16IT_TXT_SRPN, 1);
    EXPECT_EQ(+playlist(4)->i16IT_TXT_SRPN, 1);
    EXPECT_NE(memcmp(playlist(1)->PL_CREATE_TM, before, sizeof before), 0);
    EXPECT_EQ(+movie(m_.GetPLPGCNo(1), 1)->C_V_S_PTM.base, frame_ptm(kStart, 21));
    EXPECT_NE(ep_array(m_.GetPLPGCNo(1), 1), ep_array(m_.GetPLPGCNo(4), 1));
}

// A split tail without a time-map entry gets {1, 0, 0} and TM_OFS 0.
TEST_F(EditDepsTest, SplitTailWithoutATimeMapEntry)
{
    Area a = two_vobs();
    a.vobs[0].tmap = {{2, 6, 100}};
    for (const uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        Load(a, disc);
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelMVOB(1, 1, 16, 1, 46, &first, &last), 1) << int(disc);
        EXPECT_EQ(first, 100);
        EXPECT_EQ(last, 199);
        ASSERT_EQ(m_.GetMVOBINs(), 3);
        const M_VOBI* tail = vob(2);
        ASSERT_EQ(+tail->i16TM_ENT_Ns, 1);
        const TM_ENT* tm = dvrIfoPtr<TM_ENT>(tail->pTM_ENT);
        EXPECT_EQ(+tm[0].i16VOBU_ENTN, 1);
        EXPECT_EQ(+tm[0].byTM_DIFF, 0);
        EXPECT_EQ(+tm[0].i32VOBU_ADR, 0);
        EXPECT_EQ(+tail->i16TM_OSF, 0);
        EXPECT_EQ(+tail->i16VOBU_ENT_Ns, 2);
        EXPECT_EQ(+tail->i32ADR_OFS, 100);
        EXPECT_EQ(+vob(3)->i32ADR_OFS, 300);
    }
}

// A one-picture stretch of a still group removes exactly that picture's
// sectors and splits the group.
TEST_F(EditDepsTest, OnePictureOfAStillGroup)
{
    for (const uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        Area a;
        dvr_area::StillGroup g;
        g.entries = {{0, 1}, {0, 2}, {0, 3}};  // 2, 3 and 4 sectors
        a.groups = {g};
        a.programs = {Program{1}};
        a.cells = {still_cell(1, 1, 3)};
        Load(a, disc);
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelSVOG(1, 1, 2, 1, 2, &first, &last), 1) << int(disc);
        EXPECT_EQ(first, 2);
        EXPECT_EQ(last, 4);
        ASSERT_NE(group(2), nullptr);
        EXPECT_EQ(+group(1)->byS_VOB_ENT_Ns, 1);
        EXPECT_EQ(+group(2)->byS_VOB_ENT_Ns, 1);
        EXPECT_EQ(+group(2)->i32S_VOG_SA, 2);
    }
}

// A live-pause ring of 30 cells of 5120 sectors, one VOB each: the step
// drops the oldest cell whole, the later VOBs keep their places in the ring
// file, the ring's length counts the dropped frames (the offset grows by
// the cell's frames less one), and a reader in VOB 5 moves to the cell,
// entry point and VOB one lower.
TEST_F(EditDepsTest, LivePauseRingOfThirtyCells)
{
    Area a;
    a.programs = {Program{30}};
    for (int k = 0; k < 30; ++k) {
        const uint32_t start = kStart + uint32_t(k) * 15 * kEditFrame;
        a.vobs.push_back(edit_vob(uint32_t(5120 * k), 1, 5120, start));
        a.cells.push_back(movie_cell(uint16_t(k + 1), start, frame_ptm(start, 15), {start}));
    }
    Load(a, DVR_DISC_OTHER_TREE, {{"VR_MOVIE.VRO", 16}});
    const uint64_t ring = m_.m_pMovieVro->size;
    m_.SetLivePauseState(true, 30);
    uint32_t seconds = 0, frames = 0;
    ASSERT_EQ(m_.GetLivePauseTotalLength(&seconds, &frames), 1);
    const uint32_t before = seconds * 30 + frames;
    VR_NAV_POS& at = m_.m_oVrNav.oRead;
    at.nPG = 1;
    at.nVOBI = 5;
    at.nCell = 5;
    at.nEP = 5;
    int r = -1;
    const std::string out = console([&] { r = m_.LivePause(); });
    ASSERT_EQ(r, 1) << out;
    EXPECT_EQ(cells(0), 29);
    ASSERT_EQ(m_.GetMVOBINs(), 29);
    for (int k = 1; k <= 29; ++k)
        EXPECT_EQ(+vob(k)->i32ADR_OFS, 5120 * k) << k;
    EXPECT_EQ(+movie(0, 1)->i16M_VOBI_SRPN, 1);
    EXPECT_EQ(+movie(0, 1)->C_V_S_PTM.base, kStart + 15 * kEditFrame);
    EXPECT_EQ(at.nVOBI, 4);
    EXPECT_EQ(at.nCell, 4);
    EXPECT_EQ(at.nEP, 4);
    ASSERT_EQ(m_.GetLivePauseTotalLength(&seconds, &frames), 1);
    EXPECT_EQ(seconds * 30 + frames + 1, before);
    EXPECT_EQ(m_.m_pMovieVro->size, ring) << "the ring file keeps its size";
}

}  // namespace

}  // namespace edit_deps_test
