// A-B deletion: the VOBU rule of the movie side (which VOBUs a cut removes,
// the sectors it reports, the time map and addresses after it), whole VOBs
// with their stream information, the still side, and the answers of
// ABDelPG: protection, the shortest stretch, a refused VRO cut (of a
// stretch over both kinds too) and the live-pause ring's whole-cell drop.
#include <gtest/gtest.h>

#include "dvdfile/dvr_ifo_slots.h"
#include "tests/dvdvr/vmgi_edit_fixture.h"

namespace abdel_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::Program;
using dvr_area::still_cell;

namespace {

constexpr uint32_t kStart = 90000;
constexpr uint32_t kStart2 = 900000;
constexpr uint32_t kStart3 = 1800000;

// Three movie VOBs, one cell and one program each: VOB 1 of four VOBUs of
// 15 frames and 100 sectors from sector 0, VOB 2 of two of 50 sectors from
// 400, VOB 3 of two of 10 sectors from 500; stream records 1, 2 and 3.
Area three_vobs()
{
    Area a;
    a.movie_streams = {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}};
    a.vobs = {edit_vob(0, 4, 100, kStart), edit_vob(400, 2, 50, kStart2), edit_vob(500, 2, 10, kStart3)};
    a.vobs[1].sti = 2;
    a.vobs[2].sti = 3;
    a.programs = {Program{1}, Program{1}, Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 60), {frame_ptm(kStart, 10), frame_ptm(kStart, 40)}),
               movie_cell(2, kStart2, frame_ptm(kStart2, 30)), movie_cell(3, kStart3, frame_ptm(kStart3, 30))};
    return a;
}

class AbdelTest : public VmgiEditTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    int vobus(int v) { return vob(v) != nullptr ? vob(v)->i16VOBU_ENT_Ns : -1; }
    int adr(int v) { return vob(v) != nullptr ? vob(v)->i32ADR_OFS : -1; }
};

// A on a VOBU's first frame removes that VOBU; on any other frame, its last
// included, the cut begins with the next one.
TEST_P(AbdelTest, VobuRuleAtTheCutStart)
{
    struct Case {
        int fa;
        int first;
        int kept;
    };
    for (const Case& c : {Case{16, 100, 1}, Case{17, 200, 2}, Case{30, 200, 2}, Case{31, 200, 2}, Case{46, 300, 3},
                          Case{2, 100, 1}}) {
        Load(three_vobs(), GetParam());
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelMVOB(2, 1, c.fa, 1, 60, &first, &last), 1) << c.fa;
        EXPECT_EQ(first, c.first) << c.fa;
        EXPECT_EQ(last, 399) << c.fa;
        EXPECT_EQ(vobus(1), c.kept) << c.fa;
        EXPECT_EQ(+vob(1)->VOB_V_E_PTM.base, frame_ptm(kStart, 15 * c.kept + 1)) << c.fa;
        // The VOBs behind move down by the sectors cut.
        EXPECT_EQ(adr(2), 400 - (400 - c.first)) << c.fa;
        EXPECT_EQ(adr(3), 500 - (400 - c.first)) << c.fa;
    }
}

// B on any frame of a VOBU keeps it: the head before it goes, the time map
// follows it and the VOB starts with B's VOBU, its recording time later.
TEST_P(AbdelTest, VobuRuleAtTheCutEnd)
{
    struct Case {
        int fb;
        int removed;  // VOBUs
    };
    for (const Case& c : {Case{31, 2}, Case{45, 2}, Case{30, 1}, Case{16, 1}, Case{15, 0}}) {
        Area a = three_vobs();
        a.vobs[0].tmap = {{4, 6, 300}};
        Load(a, GetParam());
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelMVOB(3, 1, 1, 1, c.fb, &first, &last), 1) << c.fb;
        EXPECT_EQ(first, 0) << c.fb;
        EXPECT_EQ(last, 100 * c.removed - 1) << c.fb;
        EXPECT_EQ(vobus(1), 4 - c.removed) << c.fb;
        EXPECT_EQ(adr(1), 0) << c.fb;
        EXPECT_EQ(adr(2), 400 - 100 * c.removed) << c.fb;
        EXPECT_EQ(+vob(1)->VOB_V_S_PTM.base, frame_ptm(kStart, 15 * c.removed + 1)) << c.fb;
        const TM_ENT* tm = dvrIfoPtr<TM_ENT>(vob(1)->pTM_ENT);
        ASSERT_NE(tm, nullptr);
        EXPECT_EQ(+tm[0].i16VOBU_ENTN, 4 - c.removed) << c.fb;
        EXPECT_EQ(+tm[0].i32VOBU_ADR, 300 - 100 * c.removed) << c.fb;
        // Fields from the VOB's new first frame to the time-map point.
        EXPECT_EQ(+vob(1)->i16TM_OSF, 30 * (3 - c.removed) + 6) << c.fb;
        // 2 x fb fields at 60 a second.
        DVR_DATE_TIME dt{};
        dvrUnpackDateTime(vob(1)->VOB_REC_TM, &dt);
        EXPECT_EQ(dt.second, 2 * c.fb / 60) << c.fb;
        EXPECT_EQ(+vob(1)->res_7, 2 * c.fb % 60) << c.fb;
    }
}

// A bound the VOB's VOBUs do not reach is refused before any change.
TEST_P(AbdelTest, BoundsPastTheVobusAreRefused)
{
    Area a = three_vobs();
    a.vobs[0].vobus.pop_back();  // 45 frames of VOBUs under a 60-frame cell
    struct Case {
        int mode, fa, fb;
    };
    for (const Case& c : {Case{2, 50, 60}, Case{1, 5, 58}, Case{3, 1, 50}}) {
        Load(a, GetParam());
        int first = -1, last = -1;
        const std::string out = console([&] { EXPECT_EQ(m_.xABDelMVOB(c.mode, 1, c.fa, 1, c.fb, &first, &last), 0); });
        EXPECT_EQ(Failures(out, "xABDelMVOB"), 1) << out;
        EXPECT_EQ(first, -1);
        EXPECT_EQ(vobus(1), 3);
        EXPECT_EQ(m_.GetMVOBINs(), 3);
        EXPECT_EQ(adr(2), 400);
    }
}

// With A in VOBU 2 or later, B is lowered by that VOBU's frames: A and B in
// one such VOBU put B before A, and ABDelPG refuses
// the stretch with its sector count, before any change.
TEST_P(AbdelTest, OneVobuPastTheFirstIsRefused)
{
    Load(three_vobs(), GetParam());
    const std::string out = console([&] { EXPECT_EQ(m_.ABDelPG(1, 1, 20, 1, 25, 0), 0); });
    EXPECT_EQ(Failures(out, "ABDelPG"), 1) << out;
    EXPECT_EQ(vobus(1), 4);
    EXPECT_EQ(cells(0), 3);
    EXPECT_EQ(m_.GetMVOBINs(), 3);
}

// With A in VOBU 3 of VOB 1 and B in VOB 2, B keeps its own frame: the
// VOBUs of VOB 2 wholly before B go, and VOB 2's recording time moves on
// by B's frames.
TEST_P(AbdelTest, BInTheNextVobKeepsItsFrame)
{
    struct Case {
        int fb;
        int removed;  // VOBUs of VOB 2
    };
    for (const Case& c : {Case{5, 0}, Case{20, 1}, Case{30, 1}}) {
        Load(three_vobs(), GetParam());
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelMVOB(1, 1, 35, 2, c.fb, &first, &last), 1) << c.fb;
        EXPECT_EQ(first, 300) << c.fb;
        EXPECT_EQ(last, 399 + 50 * c.removed) << c.fb;
        EXPECT_EQ(vobus(1), 3) << c.fb;
        EXPECT_EQ(vobus(2), 2 - c.removed) << c.fb;
        EXPECT_EQ(+vob(2)->VOB_V_S_PTM.base, frame_ptm(kStart2, 15 * c.removed + 1)) << c.fb;
        EXPECT_EQ(adr(2), 300) << c.fb;
        EXPECT_EQ(adr(3), 400 - 50 * c.removed) << c.fb;
        DVR_DATE_TIME dt{};
        dvrUnpackDateTime(vob(2)->VOB_REC_TM, &dt);
        EXPECT_EQ(dt.second, 2 * c.fb / 60) << c.fb;
        EXPECT_EQ(+vob(2)->res_7, 2 * c.fb % 60) << c.fb;
    }
}

// Whole VOBs: the later VOBs and cells are renumbered, the addresses move
// down (not in live pause), and a stream record only the removed VOB used goes.
TEST_P(AbdelTest, WholeVobs)
{
    for (const bool livePause : {false, true}) {
        Load(three_vobs(), GetParam());
        m_.SetLivePauseState(livePause, 30);
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelMVOB(0, 2, 1, 2, 30, &first, &last), 1);
        EXPECT_EQ(first, 400);
        EXPECT_EQ(last, 499);
        EXPECT_EQ(m_.GetMVOBINs(), 2);
        EXPECT_EQ(adr(2), livePause ? 500 : 400);
        EXPECT_EQ(+movie(0, 3)->i16M_VOBI_SRPN, 2);
        EXPECT_EQ(+movie(0, 1)->i16M_VOBI_SRPN, 1);
        const auto* t = dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT);
        EXPECT_EQ(+t->M_AVFITI.byM_VOB_STI_Ns, 2);
        EXPECT_EQ(+vob(2)->byM_VOB_STIN, 2);
        EXPECT_EQ(+dvrIfoPtr<M_VOB_STI>(t->pM_VOB_STI)[1].bySPST_Ns, 3);
        m_.SetLivePauseState(false, 0);
    }
}

// Removing the only VOB of a folder frees the M_VOBI table and its stream record.
TEST_F(AbdelTest, OnlyVobOfAFolder)
{
    Area a;
    a.vobs = {edit_vob(0, 2, 10, kStart)};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 30))};
    Load(a);
    int first = -1, last = -1;
    ASSERT_EQ(m_.xABDelMVOB(0, 1, 1, 1, 30, &first, &last), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 19);
    const auto* t = dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT);
    EXPECT_EQ(+t->i16M_VOBI_SRP_Ns, 0);
    EXPECT_EQ(+t->pM_VOBI, 0u);
    EXPECT_EQ(+t->M_AVFITI.byM_VOB_STI_Ns, 0);
    EXPECT_EQ(+t->pM_VOB_STI, 0u);
}

// Still groups lose exactly the entries of the stretch.
TEST_P(AbdelTest, StillEntries)
{
    Area a;
    dvr_area::StillGroup g1, g2;
    g1.first_sector = 0;
    g1.entries = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};  // 2, 3, 4 and 5 sectors
    g2.first_sector = 14;
    g2.entries = {{0, 0}, {0, 0}};
    a.groups = {g1, g2};
    a.programs = {Program{2}};
    a.cells = {still_cell(1, 1, 4), still_cell(2, 1, 2)};
    struct Case {
        int mode, pa, pb, first, last, left, next;
    };
    for (const Case& c : {Case{2, 2, 4, 2, 13, 1, 2}, Case{3, 1, 2, 0, 4, 2, 9}, Case{0, 1, 4, 0, 13, -1, 0}}) {
        Load(a, GetParam());
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelSVOG(c.mode, 1, c.pa, 1, c.pb, &first, &last), 1) << c.mode;
        EXPECT_EQ(first, c.first) << c.mode;
        EXPECT_EQ(last, c.last) << c.mode;
        if (c.left >= 0) {
            EXPECT_EQ(+group(1)->byS_VOB_ENT_Ns, c.left) << c.mode;
            EXPECT_EQ(+group(2)->i32S_VOG_SA, c.next) << c.mode;
        } else {
            EXPECT_EQ(+group(1)->i32S_VOG_SA, c.next) << c.mode;
            EXPECT_EQ(+still(0, 2)->i16S_VOGI_SRPN, 1) << c.mode;
        }
    }
}

// A group split in two needs a fresh entry list in the working file: with no
// room left the split is refused before anything changes.
TEST_F(AbdelTest, NoRoomForASplitGroup)
{
    Area a;
    dvr_area::StillGroup g;
    g.entries = {{0, 1}, {0, 2}, {0, 3}, {0, 4}};
    a.groups = {g};
    a.programs = {Program{1}};
    a.cells = {still_cell(1, 1, 4)};
    Load(a, DVR_DISC_HDD);
    console([&] {
        for (int slot = 0; slot < m_.GetVmgiMaxNs(6); ++slot)
            dvrSetMmapLookupTable(&handle(), TY_MAP_S_INDEX, uint16_t(slot));
    });
    int first = -1, last = -1;
    const std::string out = console([&] { EXPECT_EQ(m_.xABDelSVOG(1, 1, 2, 1, 3, &first, &last), 0); });
    EXPECT_EQ(Failures(out, "xABDelSVOG_OneVOGI"), 1) << out;
    EXPECT_EQ(+dvrIfoPtr<S_AVFIT>(handle().pS_AVFIT)->i16S_VOGI_SRP_Ns, 1);
    EXPECT_EQ(+group(1)->byS_VOB_ENT_Ns, 4);
    EXPECT_EQ(first, -1);
}

TEST_P(AbdelTest, ABDelPGRefusals)
{
    // A protected program: 5, nothing changed.
    Load(three_vobs(), GetParam());
    dvrIfoPtr<PGI>(m_.xGetPGCI(0)->pPGI)[0].byPG_TY |= 0x80;
    std::string out = console([&] { EXPECT_EQ(m_.ABDelPG(1, 1, 1, 1, 60, 1), 5); });
    EXPECT_EQ(Failures(out, "ABDelPG"), 1) << out;
    EXPECT_EQ(cells(0), 3);
    EXPECT_EQ(vobus(1), 4);

    // A stretch of 50 frames in one cell is too short when the caller asks.
    Load(three_vobs(), GetParam());
    out = console([&] { EXPECT_EQ(m_.ABDelPG(1, 1, 5, 1, 55, 1), 4); });
    EXPECT_EQ(Failures(out, "ABDelPG"), 1) << out;
    EXPECT_EQ(cells(0), 3);
}

// Without the length check the deletion goes on; the VRO cut outside a UDF
// area is refused, and the tables stay as they were.
TEST_F(AbdelTest, RefusedCutChangesNothing)
{
    Load(three_vobs());
    const std::string out = console([&] { EXPECT_EQ(m_.ABDelPG(1, 1, 5, 1, 55, 0), 0); });
    EXPECT_EQ(Failures(out, "ABDelPG"), 1) << out;
    EXPECT_EQ(cells(0), 3);
    EXPECT_EQ(m_.GetMVOBINs(), 3);
    EXPECT_EQ(vobus(1), 4);
    EXPECT_EQ(adr(2), 400);
    EXPECT_EQ(+movie(0, 1)->C_V_E_PTM.base, frame_ptm(kStart, 60));
    EXPECT_EQ(eps(0, 1), (std::vector<uint32_t>{frame_ptm(kStart, 10), frame_ptm(kStart, 40)}));
}

// A stretch over a movie and a still cell is cut one kind at a time, the
// kind of its last cell first. A VRO file on a file system that does not
// cut refuses the deletion before anything changes: the tables are stored
// before the data goes, and a cut that can never be made would leave them
// showing data that is still there.
TEST_F(AbdelTest, MixedStretchCutsOneKindAtATime)
{
    struct Case {
        bool still_first;     // cell order of the program
        const char* refused;  // the VRO file whose cut is refused, or none
        int done;
        bool movie_cut, still_cut;
    };
    for (const Case& c : {Case{false, nullptr, 1, true, true}, Case{false, "VR_STILL.VRO", 0, false, false},
                          Case{false, "VR_MOVIE.VRO", 0, false, false}, Case{true, nullptr, 1, true, true},
                          Case{true, "VR_MOVIE.VRO", 0, false, false}, Case{true, "VR_STILL.VRO", 0, false, false}}) {
        const std::string what = std::string(c.still_first ? "still first, " : "movie first, ") +
                                 (c.refused != nullptr ? c.refused : "no refusal");
        Area a = movie_and_still(kStart, movie_cell(1, kStart, frame_ptm(kStart, 60)), still_cell(1, 1, 6));
        if (c.still_first)
            std::swap(a.cells[0], a.cells[1]);
        Load(a);
        for (const char* file : {"VR_MOVIE.VRO", "VR_STILL.VRO"}) {
            const bool refused = c.refused != nullptr && std::string(c.refused) == file;
            storage().set_statfs(std::string(kFolder) + "/" + file,
                                 sim::StatfsAnswer{refused ? sim::kFsTypeExt : sim::kFsTypeUdf});
        }
        // Movie frames 16 to 60 or 1 to 45 (three VOBUs, or two), pictures 1
        // to 3 or 4 to 6 (two sectors each).
        const int movieCell = c.still_first ? 2 : 1;
        const int vobusGone = c.still_first ? 2 : 3;
        const int stillCell = c.still_first ? 1 : 2;
        int done = -1;
        const std::string out = console([&] {
            done = c.still_first ? m_.ABDelPG(1, 1, 4, 2, 45, 0) : m_.ABDelPG(1, 1, 16, 2, 3, 0);
        });
        EXPECT_EQ(done, c.done) << what << out;
        EXPECT_EQ(Failures(out, "ABDelPG"), c.done == 1 ? 0 : 1) << what << out;

        EXPECT_EQ(get_file(std::string(kFolder) + "/VR_MOVIE.VRO").size(),
                  size_t(c.movie_cut ? 64 - 10 * vobusGone : 64) * VLDVD_BLOCK_SIZE)
            << what;
        EXPECT_EQ(vobus(1), c.movie_cut ? 4 - vobusGone : 4) << what;
        ASSERT_NE(movie(0, movieCell), nullptr) << what;
        EXPECT_EQ(+movie(0, movieCell)->C_V_E_PTM.base - movie(0, movieCell)->C_V_S_PTM.base,
                  (c.movie_cut ? 15 : 59) * kEditFrame)
            << what;

        EXPECT_EQ(get_file(std::string(kFolder) + "/VR_STILL.VRO").size(),
                  size_t(c.still_cut ? 16 - 6 : 16) * VLDVD_BLOCK_SIZE)
            << what;
        EXPECT_EQ(+group(1)->byS_VOB_ENT_Ns, c.still_cut ? 3 : 6) << what;
        ASSERT_NE(still(0, stillCell), nullptr) << what;
        EXPECT_EQ(still(0, stillCell)->byS_E_VOB_ENTN - still(0, stillCell)->byS_S_VOB_ENTN, c.still_cut ? 2 : 5)
            << what;
    }
}

// The live-pause ring drops its oldest cell whole: the cell and its VOB go,
// the later VOBs keep their addresses in the ring file.
TEST_F(AbdelTest, LivePauseDropsTheOldestCell)
{
    Area a = three_vobs();
    a.programs = {Program{3}};
    Load(a);
    m_.SetLivePauseState(true, 3);
    ASSERT_EQ(m_.ABDelPG(1, 1, 1, 1, 60, 1), 1);
    EXPECT_EQ(cells(0), 2);
    EXPECT_EQ(dvrIfoPtr<PGI>(m_.xGetPGCI(0)->pPGI)[0].i16C_Ns, 2);
    EXPECT_EQ(m_.GetMVOBINs(), 2);
    EXPECT_EQ(adr(1), 400);
    EXPECT_EQ(adr(2), 500);
    EXPECT_EQ(+movie(0, 1)->i16M_VOBI_SRPN, 1);
    EXPECT_EQ(+movie(0, 2)->i16M_VOBI_SRPN, 2);
    EXPECT_EQ(+movie(0, 1)->C_V_S_PTM.base, kStart2);
}

// One original movie cell of 60 frames and one still cell over six entries,
// and a playlist of a movie cell over frames 21 to 40 with entry points at
// frames 25 and 35 and a still cell over entries 2 to 5 with entry points
// on entries 2 and 4.
Area cell_area()
{
    Area a = movie_and_still(kStart, movie_cell(1, kStart, frame_ptm(kStart, 60)), still_cell(1, 1, 6));
    dvr_area::Playlist p;
    p.cells = {movie_cell(1, frame_ptm(kStart, 21), frame_ptm(kStart, 40),
                          {frame_ptm(kStart, 25), frame_ptm(kStart, 35)}),
               still_cell(1, 2, 5, {2, 4})};
    a.playlists = {p};
    return a;
}

// Shortening a cell at its end keeps the entry points up to the cut; at its
// start it keeps those from the cut on. Movie cells end or start at P(f),
// still cells lose the pictures from or up to f.
TEST_F(AbdelTest, ShorteningCells)
{
    Load(cell_area());
    ASSERT_EQ(m_.xABDelPGL_1BndSet1stCell(1, 1, 10, 1, 20), 1);
    EXPECT_EQ(+movie(1, 1)->C_V_E_PTM.base, frame_ptm(kStart, 30));
    EXPECT_EQ(eps(1, 1), std::vector<uint32_t>{frame_ptm(kStart, 25)});
    ASSERT_EQ(m_.xABDelPGL_1BndSet1stCell(1, 2, 3, 2, 4), 1);
    EXPECT_EQ(+still(1, 2)->byS_E_VOB_ENTN, 3);
    EXPECT_EQ(eps(1, 2), std::vector<uint32_t>{2});

    Load(cell_area());
    ASSERT_EQ(m_.xABDelPGL_1BndSetLastCell(1, 1, 1, 1, 10), 1);
    EXPECT_EQ(+movie(1, 1)->C_V_S_PTM.base, frame_ptm(kStart, 30));
    EXPECT_EQ(eps(1, 1), std::vector<uint32_t>{frame_ptm(kStart, 35)});
    ASSERT_EQ(m_.xABDelPGL_1BndSetLastCell(1, 2, 1, 2, 3), 1);
    EXPECT_EQ(+still(1, 2)->byS_S_VOB_ENTN, 5);
    EXPECT_EQ(eps(1, 2), std::vector<uint32_t>{});

    // Entry points around a frame: the first after P(f), those before it.
    Load(cell_area());
    int ep = -1;
    struct Case {
        int frame, start, end;
    };
    for (const Case& c :
         {Case{1, 1, 0}, Case{5, 2, 0}, Case{6, 2, 1}, Case{15, 3, 1}, Case{16, 3, 2}, Case{20, 3, 2}}) {
        ASSERT_EQ(m_.xABDelPGL_GetStartDel_M_EP(1, 1, c.frame, &ep), 1);
        EXPECT_EQ(ep, c.start) << c.frame;
        ASSERT_EQ(m_.xABDelPGL_GetEndDel_M_EP(1, 1, c.frame, &ep), 1);
        EXPECT_EQ(ep, c.end) << c.frame;
    }
}

// The part of a playlist cell a deletion record of an original cell covers,
// in the playlist cell's own frames.
TEST_F(AbdelTest, CoveredPartOfAPlaylistCell)
{
    Load(cell_area());
    struct Case {
        int cell, org, start, end, first, last;
    };
    for (const Case& c : {Case{1, 1, 10, 30, 1, 10}, Case{1, 1, 41, 60, 0, 0}, Case{1, 1, 1, 60, 1, 20},
                          Case{1, 1, 25, 26, 5, 6}, Case{2, 2, 1, 2, 1, 1}, Case{2, 2, 3, 6, 2, 4},
                          Case{2, 2, 6, 6, 0, 0}}) {
        int first = -1, last = -1;
        ASSERT_EQ(m_.xABDelPG_CheckUDPGCDelRange(1, c.cell, c.org, c.start, c.end, &first, &last), 1) << c.start;
        EXPECT_EQ(first, c.first) << c.cell << ":" << c.start << "-" << c.end;
        EXPECT_EQ(last, c.last) << c.cell << ":" << c.start << "-" << c.end;
    }
    int first = 0, last = 0;
    const std::string out =
        console([&] { EXPECT_EQ(m_.xABDelPG_CheckUDPGCDelRange(1, 1, 2, 1, 2, &first, &last), 0); });
    EXPECT_EQ(Failures(out, "xABDelPG_CheckUDPGCDelRange"), 1) << out;
}

// The deletion records and the boundary case of a stretch of the original PGC.
TEST_F(AbdelTest, DeletionRecords)
{
    Load(three_vobs());
    struct Case {
        int a, fa, b, fb, mode;
        std::vector<int32_t> bounds;
    };
    for (const Case& c : {Case{1, 1, 1, 60, 0, {1, 60}}, Case{1, 5, 1, 55, 1, {5, 55}},
                          Case{1, 5, 2, 30, 2, {5, 60, 1, 30}}, Case{1, 1, 3, 10, 3, {1, 60, 1, 30, 1, 10}},
                          Case{1, 60, 2, 1, 1, {60, 60, 1, 1}}}) {
        int32_t records[3][2] = {};
        int mode = -1;
        ASSERT_EQ(m_.xABDelPG_SetDelCellFrame(c.a, c.fa, c.b, c.fb, &mode, records), 1);
        EXPECT_EQ(mode, c.mode) << c.a << ":" << c.fa;
        std::vector<int32_t> bounds;
        for (int i = 0; i <= c.b - c.a; ++i) {
            bounds.push_back(records[i][0]);
            bounds.push_back(records[i][1]);
        }
        EXPECT_EQ(bounds, c.bounds) << c.a << ":" << c.fa;
    }
}

// A program whose cells are gone leaves the program table: the later ones
// move down and the emptied last entry has no picture.
TEST_F(AbdelTest, DelPGRemovesTheProgramEntry)
{
    Area a = three_vobs();
    a.programs[1].text = "second";
    a.programs[2].text = "third";
    Load(a);
    ASSERT_EQ(m_.xDelPGLCells(0, 2, 2), 1);
    ASSERT_EQ(m_.xDelPG(2), 1);
    const PGI* p = dvrIfoPtr<PGI>(m_.xGetPGCI(0)->pPGI);
    EXPECT_EQ(+m_.xGetPGCI(0)->i16PG_Ns, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(p[1].PRM_TXT), "third");
    EXPECT_EQ(+p[1].i16C_Ns, 1);
    EXPECT_EQ(+p[2].i16C_Ns, 0);
    EXPECT_EQ(+p[2].i16REP_CN, 0xFFFF);
    EXPECT_EQ(p[2].PRM_TXT[0], 0);
}

// A playlist at its limit of 999 entry points: a stretch inside one of its
// cells would add one, so ABDelPL and ABDelPG (in their check, before any
// change) answer 2.
TEST_F(AbdelTest, PlaylistEntryPointLimit)
{
    Area a;
    a.vobs = {edit_vob(0, 80, 2, kStart)};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 1200))};
    dvr_area::Playlist p;
    std::vector<uint32_t> points;
    for (int f = 1; f <= 999; ++f)
        points.push_back(frame_ptm(kStart, f));
    p.cells = {movie_cell(1, kStart, frame_ptm(kStart, 1200), points)};
    a.playlists = {p};
    Load(a);
    console([&] { EXPECT_EQ(m_.ABDelPL(1, 1, 1100, 1, 1150), 2); });
    std::string out = console([&] { EXPECT_EQ(m_.ABDelPG(1, 1, 1100, 1, 1150, 0), 2); });
    EXPECT_EQ(Failures(out, "ABDelPG"), 1) << out;
    EXPECT_EQ(cells(0), 1);
    EXPECT_EQ(cells(1), 1);
    EXPECT_EQ(vobus(1), 80);
    EXPECT_EQ(eps(1, 1).size(), 999u);
    EXPECT_EQ(+movie(0, 1)->C_V_E_PTM.base, frame_ptm(kStart, 1200));
}

// A playlist's picture inside the stretch goes to its first frame; one
// after it shows the same picture.
TEST_F(AbdelTest, PlaylistPicture)
{
    int cell = 0, frame = 0;
    uint8_t type = 0;
    Load(cell_area());
    ASSERT_EQ(m_.SetPLRepPict(1, 1, 15), 1);
    ASSERT_EQ(m_.ABDelPL(1, 1, 10, 1, 20), 1);
    ASSERT_EQ(m_.GetPLRepPict(1, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 1);

    Load(cell_area());
    ASSERT_EQ(m_.SetPLRepPict(1, 1, 15), 1);
    ASSERT_EQ(m_.ABDelPL(1, 1, 1, 1, 5), 1);
    EXPECT_EQ(+movie(1, 1)->C_V_S_PTM.base, frame_ptm(kStart, 25));
    ASSERT_EQ(m_.GetPLRepPict(1, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 11);
}

INSTANTIATE_TEST_SUITE_P(Discs, AbdelTest, ::testing::Values(DVR_DISC_OTHER_TREE, DVR_DISC_HDD),
                         [](const auto& info) { return info.param == DVR_DISC_HDD ? "HardDisk" : "Folder"; });

}  // namespace

}  // namespace abdel_test
