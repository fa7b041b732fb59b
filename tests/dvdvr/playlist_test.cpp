// Playlists as a whole: moving, joining and deleting playlists, their PGC
// numbers and types, the UD_PGCIT that goes with the last one, the refusal
// of a playlist without scenes, and the hard disk that keeps none.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "tests/dvdvr/vmgi_edit_fixture.h"

namespace playlist_test {

using dvr_area::Area;
using dvr_area::Cell;
using dvr_area::movie_cell;
using dvr_area::Playlist;
using dvr_area::Program;
using dvr_area::still_cell;

namespace {

constexpr uint32_t kStart = 90000;

// Playlist k (from 1) has `counts[k - 1]` movie cells; cell c of playlist k
// starts at frame 100 k + 10 c of the one VOB, so each cell names its origin.
Area playlists(const std::vector<int>& counts)
{
    Area a;
    a.vobs = {edit_vob(0, 40, 4, kStart)};
    dvr_area::StillGroup g;
    g.entries = {{0, 1}, {0, 1}};
    a.groups = {g};
    a.programs = {Program{2}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 600)), still_cell(1, 1, 2)};
    for (size_t k = 0; k < counts.size(); ++k) {
        Playlist p;
        for (int c = 1; c <= counts[k]; ++c) {
            const uint32_t s = frame_ptm(kStart, int(100 * (k + 1) + 10 * c));
            p.cells.push_back(movie_cell(1, s, frame_ptm(s, 5), {s}));
        }
        a.playlists.push_back(p);
    }
    return a;
}

class PlaylistTest : public VmgiEditTest {
protected:
    // The origin of a playlist cell as 100 k + c.
    int origin(int pgc, int cell)
    {
        const M_CI* m = movie(pgc, cell);
        if (m == nullptr)
            return -1;
        const int frame = int((m->C_V_S_PTM.base - kStart) / kEditFrame) + 1;
        return 100 * (frame / 100) + frame % 100 / 10;
    }
    // The origins of a playlist's cells.
    std::vector<int> origins(int pl)
    {
        std::vector<int> out;
        const int g = m_.GetPLPGCNo(pl);
        for (int c = 1; c <= cells(g); ++c)
            out.push_back(origin(g, c));
        return out;
    }
    std::vector<int> pgc_numbers()
    {
        std::vector<int> out;
        for (int pl = 1; pl <= m_.GetPLNs(); ++pl)
            out.push_back(m_.GetPLPGCNo(pl));
        return out;
    }
    int pgcs()
    {
        const auto* ud = dvrIfoPtr<UD_PGCIT>(handle().pUD_PGCIT);
        return ud != nullptr ? ud->UD_PGCITI.byUD_PGCI_SRP_Ns : 0;
    }
};

TEST_F(PlaylistTest, MovePL)
{
    struct Case {
        int from, to, result;
        std::vector<int> order;  // the former playlist numbers, in their new places
    };
    for (const Case& c : {Case{2, 2, 1, {1, 2, 3, 4}}, Case{1, 4, 1, {2, 3, 4, 1}}, Case{4, 1, 1, {4, 1, 2, 3}},
                          Case{3, 2, 1, {1, 3, 2, 4}}, Case{0, 1, 0, {1, 2, 3, 4}}, Case{1, 5, 0, {1, 2, 3, 4}}}) {
        Load(playlists({1, 1, 1, 1}));
        console([&] { EXPECT_EQ(m_.MovePL(c.from, c.to), c.result) << c.from << "->" << c.to; });
        // Every playlist keeps its PGC: the PGC number names the former playlist.
        EXPECT_EQ(pgc_numbers(), c.order) << c.from << "->" << c.to;
    }
}

// CombinePL (1, 2) of 3 and 4 cells: 7 cells, the first playlist's own first;
// the former playlist 3 is number 2 and every higher PGC number one lower.
TEST_F(PlaylistTest, CombinePL)
{
    Load(playlists({3, 4, 2}));
    ASSERT_EQ(m_.CombinePL(1, 2), 1);
    EXPECT_EQ(m_.GetPLNs(), 2);
    EXPECT_EQ(pgcs(), 2);
    EXPECT_EQ(origins(1), (std::vector<int>{101, 102, 103, 201, 202, 203, 204}));
    EXPECT_EQ(origins(2), (std::vector<int>{301, 302}));
    EXPECT_EQ(pgc_numbers(), (std::vector<int>{1, 2}));
    // The emptied last entries are clear.
    EXPECT_EQ(+playlist(1)->byPGCN, 1);
    EXPECT_EQ(dvrIfoPtr<PL_SRP>(dvrIfoPtr<PL_SRPT>(handle().pPL_SRPT)->pPL_SRP)[2].byPGCN, 0);

    for (const std::pair<int, int>& p : {std::pair{1, 1}, std::pair{0, 1}, std::pair{1, 3}}) {
        const std::string out = console([&] { EXPECT_EQ(m_.CombinePL(p.first, p.second), 0); });
        EXPECT_EQ(Failures(out, "CombinePL"), 1) << out;
    }
    EXPECT_EQ(m_.GetPLNs(), 2);
}

// A movie playlist joined with a still one keeps its type.
TEST_F(PlaylistTest, CombineKeepsTheFirstType)
{
    Area a = playlists({1, 0});
    a.playlists[1].cells = {still_cell(1, 1, 2, {1})};
    Load(a);
    ASSERT_EQ(m_.xSetPLType(1), 1);
    ASSERT_EQ(m_.xSetPLType(2), 1);
    EXPECT_EQ(playlist(2)->res_1 >> 4, 1);
    ASSERT_EQ(m_.CombinePL(1, 2), 1);
    EXPECT_EQ(playlist(1)->res_1 >> 4, 0);
    ASSERT_EQ(m_.xSetPLType(1), 1);
    EXPECT_EQ(playlist(1)->res_1 >> 4, 2);
}

TEST_F(PlaylistTest, DelPL)
{
    // Deleting playlist 2 of 3 whose PGC is number 1 lowers the others' PGC numbers.
    Load(playlists({1, 2, 3}));
    ASSERT_EQ(m_.MovePL(1, 2), 1);
    ASSERT_EQ(pgc_numbers(), (std::vector<int>{2, 1, 3}));
    ASSERT_EQ(m_.DelPL(2), 1);
    EXPECT_EQ(pgc_numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(origins(1), (std::vector<int>{201, 202}));
    EXPECT_EQ(origins(2), (std::vector<int>{301, 302, 303}));

    // The only playlist: UD_PGCIT goes with it.
    Load(playlists({2}));
    ASSERT_EQ(m_.DelPL(1), 1);
    EXPECT_EQ(m_.GetPLNs(), 0);
    EXPECT_EQ(handle().pUD_PGCIT, 0u);
    EXPECT_EQ(+playlist(1), nullptr);
    EXPECT_EQ(dvrIfoPtr<PL_SRP>(dvrIfoPtr<PL_SRPT>(handle().pPL_SRPT)->pPL_SRP)[0].i16REP_CN, 0xFFFF);
    const std::string out = console([&] { EXPECT_EQ(m_.DelPL(1), 0); });
    EXPECT_EQ(Failures(out, "DelPL"), 1) << out;
}

// A playlist without a scene is refused before anything changes.
TEST_F(PlaylistTest, CreateWithoutScenesIsRefused)
{
    for (const int existing : {0, 2}) {
        Load(playlists(std::vector<int>(size_t(existing), 1)));
        const uint32_t ud = handle().pUD_PGCIT;
        uint8_t kind = 0;
        int32_t v = 1;
        const std::string out =
            console([&] { EXPECT_EQ(m_.CreatePLScene(1, 0, &kind, &v, &v, &v, &v, &v, &v), 0); });
        EXPECT_EQ(Failures(out, "CreatePLScene"), 1) << out;
        EXPECT_EQ(m_.GetPLNs(), existing);
        EXPECT_EQ(handle().pUD_PGCIT, ud);
        EXPECT_EQ(pgcs(), existing);
    }
}

// A scene list with one bad scene is refused before the playlist is made:
// a scene ending before it starts, or one of a playlist that does not exist.
TEST_F(PlaylistTest, CreateWithABadSceneIsRefused)
{
    struct Case {
        uint8_t kind;
        int32_t pg, endFrame;
    };
    for (const int existing : {0, 2}) {
        for (const Case& c : {Case{0, 1, 0}, Case{1, 3, 5}}) {
            Load(playlists(std::vector<int>(size_t(existing), 1)));
            const uint32_t ud = handle().pUD_PGCIT;
            uint8_t kinds[] = {0, c.kind};
            int32_t startPG[] = {1, c.pg}, startCell[] = {1, 1}, startFrame[] = {1, 2};
            int32_t endPG[] = {1, c.pg}, endCell[] = {1, 1}, endFrame[] = {5, c.endFrame};
            const std::string out = console([&] {
                EXPECT_EQ(m_.CreatePLScene(1, 2, kinds, startPG, startCell, startFrame, endPG, endCell, endFrame), 0);
            });
            EXPECT_EQ(Failures(out, "CreatePLScene"), 1) << out;
            EXPECT_EQ(m_.GetPLNs(), existing);
            EXPECT_EQ(handle().pUD_PGCIT, ud);
            EXPECT_EQ(pgcs(), existing);
        }
    }
}

// The hard-disk working file keeps no playlists: every playlist edit there
// is refused up front with its failure status and a line saying why, and the
// working file is left as it was.
TEST_F(PlaylistTest, HardDiskRefusesEveryPlaylistEdit)
{
    Area a = playlists({});
    a.cells[0].eps = {frame_ptm(kStart, 1)};
    Load(a, DVR_DISC_HDD);
    // The heads of the tables, then the two cells' entries, bodies and
    // entry-point areas and the cell slots.
    const auto snapshot = [&] {
        const auto* map = dvrIfoPtr<uint8_t>(handle().pMapData);
        std::string out(reinterpret_cast<const char*>(map), size_t(handle().i32MapTableOfs[TY_MAP_M_VOB_STI]));
        for (const auto& [area, bytes] : {std::pair{TY_MAP_CI_SRP, 12}, std::pair{TY_MAP_CI, 44},
                                          std::pair{TY_MAP_C_EPI, 1111}, std::pair{TY_MAP_C_INDEX, 4}})
            out.append(reinterpret_cast<const char*>(map + handle().i32MapTableOfs[area]), size_t(bytes));
        return out;
    };
    const std::string before = snapshot();
    uint8_t kind = 0;
    int32_t one = 1, five = 5;
    const VR_PRM_TEXT text = {};
    const struct {
        const char* name;
        std::function<int()> edit;
    } edits[] = {
        {"CreatePLScene", [&] { return m_.CreatePLScene(1, 1, &kind, &one, &one, &one, &one, &one, &five); }},
        {"AddPLScene", [&] { return m_.AddPLScene(1, 1, &kind, &one, &one, &one, &one, &one, &five); }},
        {"CopyPL", [&] { return m_.CopyPL(1, 1); }},
        {"MovePL", [&] { return m_.MovePL(1, 1); }},
        {"CombinePL", [&] { return m_.CombinePL(1, 2); }},
        {"DelPL", [&] { return m_.DelPL(1); }},
        {"MovePLScene", [&] { return m_.MovePLScene(1, 1, 2); }},
        {"DelPLScene", [&] { return m_.DelPLScene(1, 1); }},
        {"AddPLEP", [&] { return m_.AddPLEP(1, 1, 2); }},
        {"DelPLEP", [&] { return m_.DelPLEP(1, 1); }},
        {"ABDelPL", [&] { return m_.ABDelPL(1, 1, 1, 1, 5); }},
        {"DividePL", [&] { return m_.DividePL(1, 1, 5); }},
        {"SetPLRepPict", [&] { return m_.SetPLRepPict(1, 1, 1); }},
        {"SetPLPrimaryText", [&] { return m_.SetPLPrimaryText(1, text); }},
    };
    for (const auto& e : edits) {
        int result = -1;
        const std::string out = console([&] { result = e.edit(); });
        EXPECT_EQ(result, 0) << e.name;
        EXPECT_NE(out.find(std::string(e.name) + "()- the hard-disk working file keeps no playlists"),
                  std::string::npos)
            << out;
        EXPECT_EQ(Failures(out, e.name), 1) << out;
        EXPECT_EQ(m_.GetPLNs(), 0) << e.name;
        EXPECT_EQ(handle().pUD_PGCIT, 0u) << e.name;
        EXPECT_EQ(snapshot(), before) << e.name;
    }
}

// The copy of a playlist's entry points gets its own texts, and the first
// entry point's type bits.
TEST_F(PlaylistTest, CopyCellEntryPoints)
{
    Area a = playlists({1, 1});
    a.playlists[0].cells[0].eps = {frame_ptm(kStart, 111), frame_ptm(kStart, 112), frame_ptm(kStart, 113)};
    a.playlists[1].cells[0].eps = {};
    Load(a);
    M_C_EPI* src = dvrIfoPtr<M_C_EPI>(movie(1, 1)->pM_C_EPI);
    auto* text = static_cast<uint8_t*>(dvrIfoAlloc(DVR_PRM_TXT_SIZE));
    memcpy(text, "scene", 6);
    src[1].pPRM_TXT = dvrIfoAddr(text);
    src[1].byEP_TY = 0x40 | 0x05;
    ASSERT_EQ(m_.xCopyUDPGC_CellEP(1, 1, 2, 1, 2, 3), 1);
    EXPECT_EQ(eps(2, 1), (std::vector<uint32_t>{frame_ptm(kStart, 112), frame_ptm(kStart, 113)}));
    const M_C_EPI* copy = dvrIfoPtr<M_C_EPI>(movie(2, 1)->pM_C_EPI);
    EXPECT_EQ(+copy[0].byEP_TY, 0x40);
    ASSERT_NE(+copy[0].pPRM_TXT, 0u);
    EXPECT_NE(+copy[0].pPRM_TXT, +src[1].pPRM_TXT);
    EXPECT_STREQ(dvrIfoPtr<char>(copy[0].pPRM_TXT), "scene");
    EXPECT_EQ(+copy[1].pPRM_TXT, 0u);
    // A destination that has entry points already is refused.
    const std::string out = console([&] { EXPECT_EQ(m_.xCopyUDPGC_CellEP(1, 1, 2, 1, 1, 1), 0); });
    EXPECT_EQ(Failures(out, "xCopyUDPGC_CellEP"), 1) << out;
}

// A text item two playlists share survives the first one's deletion and goes
// with the second; the playlist that named the higher item names it one lower.
TEST_F(PlaylistTest, SharedTextItem)
{
    Area a = playlists({1, 1, 1});
    a.texts = {"shared", "own"};
    a.playlists[0].text_item = 1;
    a.playlists[1].text_item = 1;
    a.playlists[2].text_item = 2;
    Load(a);
    const auto items = [&] {
        const auto* t = dvrIfoPtr<TXTDT_MG>(handle().pTXTDT_MG);
        return t != nullptr ? int(t->i16IT_TXT_SRP_Ns) : 0;
    };
    ASSERT_EQ(items(), 2);
    ASSERT_EQ(m_.DelPL(1), 1);
    EXPECT_EQ(items(), 2);
    EXPECT_EQ(+playlist(1)->i16IT_TXT_SRPN, 1);
    EXPECT_EQ(+playlist(2)->i16IT_TXT_SRPN, 2);
    ASSERT_EQ(m_.DelPL(1), 1);
    EXPECT_EQ(items(), 1);
    EXPECT_EQ(+playlist(1)->i16IT_TXT_SRPN, 1);
    EXPECT_EQ(origins(1), std::vector<int>{301});
}

}  // namespace

}  // namespace playlist_test
