// Whole programs: DelPG (the only program, protection, the text item it
// leaves behind), CopyPG from a second open model (limits, still entries it
// cannot copy, an empty destination, the copied VRO data, a failed copy
// leaving the destination as it was) and DelOrgPGEP.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "tests/dvdvr/vmgi_edit_fixture.h"

namespace delete_copy_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::Program;
using dvr_area::still_cell;

namespace {

constexpr uint32_t kStart = 90000;
constexpr uint32_t kStart2 = 900000;
constexpr const char* kSourceFolder = "/usb/SOURCE/DVD_RTAV";

// Two movie VOBs of one program each: VOB 1 of four VOBUs of 10 sectors
// from sector 0, VOB 2 of two VOBUs of 5 sectors from sector 40.
Area two_vobs()
{
    Area a;
    a.vobs = {edit_vob(0, 4, 10, kStart), edit_vob(40, 2, 5, kStart2)};
    a.programs = {Program{1}, Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 60), {frame_ptm(kStart, 20)}),
               movie_cell(2, kStart2, frame_ptm(kStart2, 30))};
    return a;
}

// One program of a movie cell and a still cell of a group of six pictures
// from sector 0 of the still file.
Area movie_and_pictures()
{
    return movie_and_still(kStart, movie_cell(1, kStart, frame_ptm(kStart, 60)), still_cell(1, 1, 6));
}

class DeleteCopyTest : public VmgiEditTest {
protected:
    void TearDown() override
    {
        src_.Close();
        VmgiEditTest::TearDown();
    }

    // The copy's source: a second folder opened as a model of its own.
    void LoadSource(const Area& area, const VroFiles& vros = {{"VR_MOVIE.VRO", 64}, {"VR_STILL.VRO", 16}})
    {
        src_.Close();
        put_folder(kSourceFolder, area, vros);
        int opened = 0;
        console([&] { opened = src_.Open(kSourceFolder, DVR_DISC_OTHER_TREE, nullptr, 0); });
        ASSERT_EQ(opened, 1);
    }

    int programs() { return m_.xGetPGCI(0)->i16PG_Ns; }
    static PGI* pgi(CRTR_VMGI& m, int pg) { return &dvrIfoPtr<PGI>(m.xGetPGCI(0)->pPGI)[pg - 1]; }
    int texts()
    {
        const auto* mg = dvrIfoPtr<TXTDT_MG>(handle().pTXTDT_MG);
        return mg != nullptr ? mg->i16IT_TXT_SRP_Ns : 0;
    }

    // The data of each VOB the tables of a fresh open of `dir` describe, by its
    // start PTM: the sectors from its address on, or "past the end" when the
    // movie file does not hold them.
    static std::map<uint32_t, std::string> vob_data(const std::string& dir, uint8_t disc, const std::string& movie)
    {
        std::map<uint32_t, std::string> out;
        CRTR_VMGI m;
        int opened = 0;
        console([&] { opened = m.Open(dir.c_str(), disc, nullptr, 0); });
        EXPECT_EQ(opened, 1);
        for (int v = 1; opened == 1 && v <= m.GetMVOBINs(); ++v) {
            int start = 0, size = 0;
            m.xGetMVOBStartAddr(v, &start);
            m.xGetMVOBSize(v, &size);
            const size_t from = size_t(start) * VLDVD_BLOCK_SIZE, bytes = size_t(size) * VLDVD_BLOCK_SIZE;
            const auto* vob = &dvrIfoPtr<M_VOBI>(dvrIfoPtr<M_AVFIT>(m.m_pIfoHandle->pM_AVFIT)->pM_VOBI)[v - 1];
            out[uint32_t{vob->VOB_V_S_PTM.base}] =
                from + bytes <= movie.size() ? movie.substr(from, bytes) : "past the end";
        }
        console([&] { m.Close(); });
        return out;
    }

    CRTR_VMGI src_;
};

// ---- DelPG -----------------------------------------------------------------------------------

// The only program: fresh tables and no VRO files left in the folder.
TEST_F(DeleteCopyTest, DelPGOfTheOnlyProgram)
{
    Load(movie_and_pictures());
    ASSERT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_MANGR.IFO", "VR_MOVIE.VRO", "VR_STILL.VRO"}));
    int done = 0;
    console([&] { done = m_.DelPG(1, 0); });
    ASSERT_EQ(done, 1);
    EXPECT_EQ(m_.GetOrgPGNs(), 0);
    EXPECT_EQ(m_.GetMVOBINs(), 0);
    EXPECT_EQ(cells(0), 0);
    EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_MANGR.BUP", "VR_MANGR.IFO"}));
}

// A protected program gives 5 and stays, the only one as well; a program
// outside the chain fails.
TEST_F(DeleteCopyTest, DelPGRefusals)
{
    for (const int pgs : {1, 2}) {
        Area a = two_vobs();
        if (pgs == 1) {
            a.vobs.pop_back();
            a.programs.pop_back();
            a.cells.pop_back();
        }
        Load(a);
        pgi(m_, 1)->byPG_TY |= 0x80;
        int done = -1;
        std::string out = console([&] { done = m_.DelPG(1, 0); });
        EXPECT_EQ(done, 5) << pgs;
        EXPECT_EQ(Failures(out, "DelPG"), 1) << out;
        EXPECT_EQ(programs(), pgs);
        EXPECT_EQ(m_.GetMVOBINs(), pgs);
        EXPECT_TRUE(exists(std::string(kFolder) + "/VR_MOVIE.VRO"));
        for (const int bad : {0, pgs + 1}) {
            out = console([&] { done = m_.DelPG(bad, 0); });
            EXPECT_EQ(done, 0) << bad;
            EXPECT_EQ(Failures(out, "DelPG"), 1) << out;
        }
    }
}

// Deleting program 1 takes its VOB, its VRO data and its own text item; the
// higher item numbers of programs and playlists drop by one.
TEST_F(DeleteCopyTest, DelPGRemovesItsTextItem)
{
    Area a = two_vobs();
    a.texts = {"first item", "second item"};
    a.programs[0].text_item = 1;
    a.programs[1].text_item = 2;
    a.playlists = {dvr_area::Playlist{{movie_cell(2, kStart2, frame_ptm(kStart2, 30))}, "", 2}};
    Load(a);
    storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
    int done = 0;
    const std::string out = console([&] { done = m_.DelPG(1, 0); });
    ASSERT_EQ(done, 1) << out;
    EXPECT_EQ(programs(), 1);
    EXPECT_EQ(m_.GetMVOBINs(), 1);
    EXPECT_EQ(+vob(1)->i32ADR_OFS, 0);
    EXPECT_EQ(texts(), 1);
    EXPECT_EQ(+pgi(m_, 1)->i16IT_TXT_SRPN, 1);
    EXPECT_EQ(+playlist(1)->i16IT_TXT_SRPN, 1);
    EXPECT_EQ(get_file(std::string(kFolder) + "/VR_MOVIE.VRO").size(), size_t(64 - 40) * VLDVD_BLOCK_SIZE);
}

// Program 1's deletion cuts its VOB from the movie file; when the store of
// the tables that no longer show it fails (its temporary file's open, a
// write, the sync or the rename, every time), the failure is reported and
// the stored tables describe the movie file: each VOB they show holds its
// own data.
TEST_F(DeleteCopyTest, FailedStoreLeavesTablesThatDescribeTheMovieFile)
{
    const std::string movieFile = std::string(kFolder) + "/VR_MOVIE.VRO";
    const std::string original = vro_content("VR_MOVIE.VRO", 64);
    const std::map<uint32_t, std::string> own = {
        {kStart, original.substr(0, 40 * VLDVD_BLOCK_SIZE)},
        {kStart2, original.substr(40 * VLDVD_BLOCK_SIZE, 10 * VLDVD_BLOCK_SIZE)}};
    for (const sim::StoreCall call :
         {sim::StoreCall::Open, sim::StoreCall::Write, sim::StoreCall::Fsync, sim::StoreCall::Rename}) {
        SCOPED_TRACE(int(call));
        Load(two_vobs());
        storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
        storage().add_fault({call, std::string(kFolder) + "/VR_MANGR.IFO", EIO, 0, 1, -1});
        int done = -1, written = -1;
        console([&] {
            done = m_.DelPG(1, 0);
            written = m_.Write();  // as the application's Realize
        });
        storage().reset();
        EXPECT_TRUE(done != 1 || written != 1) << "the failure is not reported";
        const std::map<uint32_t, std::string> seen = vob_data(kFolder, DVR_DISC_OTHER_TREE, get_file(movieFile));
        ASSERT_FALSE(seen.empty());
        for (const auto& [ptm, data] : seen)
            EXPECT_TRUE(data == own.at(ptm)) << "the VOB starting at " << ptm << " shows other data";
    }
}

// A cut that fails after the tables that no longer show the data were
// stored stays pending with them: the next open makes it, in a folder and
// on the hard disk. A movie file that matches none of the pending cuts
// refuses the open and is left as it is.
TEST_F(DeleteCopyTest, PendingCutIsMadeByTheNextOpen)
{
    const std::string original = vro_content("VR_MOVIE.VRO", 64);
    for (const uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        SCOPED_TRACE(int(disc));
        const std::string dir = disc == DVR_DISC_HDD ? kHddTree : kFolder;
        const std::string movieFile = dir + "/VR_MOVIE.VRO";
        for (const bool tampered : {false, true}) {
            m_.Close();
            dvrIfoClose_MMAP_File();
            g_nIsIFOOpenChecked = 0;
            Load(two_vobs(), disc);
            storage().set_statfs(dir, sim::StatfsAnswer{sim::kFsTypeUdf});
            storage().add_fault({sim::StoreCall::Ioctl, movieFile, EIO, 0, 1, 1});
            int done = -1;
            console([&] { done = m_.DelPG(1, 0); });
            EXPECT_EQ(done, 0);
            EXPECT_TRUE(get_file(movieFile) == original) << "the cut was made";
            m_.Close();
            dvrIfoClose_MMAP_File();
            g_nIsIFOOpenChecked = 0;
            if (tampered)
                put_file(movieFile, original.substr(0, 45 * VLDVD_BLOCK_SIZE));
            const std::string before = get_file(movieFile);
            int opened = -1;
            const std::string out = console([&] { opened = m_.Open(dir.c_str(), disc, nullptr, 0); });
            if (tampered) {
                EXPECT_EQ(opened, CRTR_VMGI::kOpenCheckFailed) << out.substr(0, 3000);
                EXPECT_TRUE(get_file(movieFile) == before);
                continue;
            }
            ASSERT_EQ(opened, 1) << out.substr(0, 3000);
            EXPECT_NE(out.find("cuts of the VRO files pending"), std::string::npos) << out.substr(0, 3000);
            EXPECT_EQ(programs(), 1);
            EXPECT_TRUE(get_file(movieFile) == original.substr(40 * VLDVD_BLOCK_SIZE, 24 * VLDVD_BLOCK_SIZE));
            EXPECT_EQ(+vob(1)->i32ADR_OFS, 0);
            // Done: the next open has nothing to make.
            m_.Close();
            dvrIfoClose_MMAP_File();
            g_nIsIFOOpenChecked = 0;
            const std::string again = console([&] { opened = m_.Open(dir.c_str(), disc, nullptr, 0); });
            EXPECT_EQ(opened, 1);
            EXPECT_EQ(again.find("cuts of the VRO files pending"), std::string::npos);
        }
    }
}

// The representative pictures of the programs behind a deletion follow
// their cells, whether the deleted program goes (DelPG of the middle
// program) or keeps a cell (ABDelPG over its first, whole cell): three
// programs, the second of two cells, each picture on frame 5 of its
// program's last cell.
TEST_F(DeleteCopyTest, LaterPicturesFollowTheirCells)
{
    Area a;
    a.vobs = {edit_vob(0, 2, 5, kStart), edit_vob(10, 2, 5, kStart2), edit_vob(20, 2, 5, kStart),
              edit_vob(30, 2, 5, kStart2)};
    a.programs = {Program{1}, Program{2}, Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 30)), movie_cell(2, kStart2, frame_ptm(kStart2, 30)),
               movie_cell(3, kStart, frame_ptm(kStart, 30)), movie_cell(4, kStart2, frame_ptm(kStart2, 30))};
    const struct {
        const char* what;
        std::function<int(CRTR_VMGI&)> edit;
        int programs, lastCell;
    } cases[] = {
        {"DelPG of program 2", [](CRTR_VMGI& m) { return m.DelPG(2, 0); }, 2, 2},
        {"ABDelPG over cell 2", [](CRTR_VMGI& m) { return m.ABDelPG(2, 2, 1, 2, 30, 0); }, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(a);
        storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
        ASSERT_EQ(m_.SetOrgPGRepPict(1, 1, 5), 1);
        ASSERT_EQ(m_.SetOrgPGRepPict(2, 3, 5), 1);
        ASSERT_EQ(m_.SetOrgPGRepPict(3, 4, 5), 1);
        int done = -1;
        const std::string out = console([&] { done = c.edit(m_); });
        ASSERT_EQ(done, 1) << out;
        ASSERT_EQ(programs(), c.programs);
        int cell = 0, frame = 0;
        uint8_t type = 0;
        ASSERT_EQ(m_.GetOrgPGRepPict(c.programs, &cell, &type, &frame), 1);
        EXPECT_EQ(cell, c.lastCell);
        EXPECT_EQ(frame, 5);
        ASSERT_EQ(m_.GetOrgPGRepPict(1, &cell, &type, &frame), 1);
        EXPECT_EQ(cell, 1);
    }
}

// ---- CopyPG ----------------------------------------------------------------------------------

// Into an empty model: the VOB table is made, the first VOB starts at sector
// 0, the cell keeps its times but no entry point, the text item and the
// picture come along, and the movie file holds the source VOB's sectors.
TEST_F(DeleteCopyTest, CopyIntoAnEmptyModel)
{
    Area empty;
    Load(empty, DVR_DISC_OTHER_TREE, {});
    Area a = two_vobs();
    a.texts = {"item one", "item two"};
    a.programs[1].text_item = 2;
    LoadSource(a);
    ASSERT_EQ(src_.SetOrgPGRepPict(2, 2, 10), 1);
    int done = 0;
    console([&] { done = m_.CopyPG(&src_, 2); });
    ASSERT_EQ(done, 1);
    EXPECT_EQ(programs(), 1);
    EXPECT_EQ(cells(0), 1);
    ASSERT_EQ(m_.GetMVOBINs(), 1);
    EXPECT_EQ(+vob(1)->i32ADR_OFS, 0);
    EXPECT_EQ(+vob(1)->i16VOBU_ENT_Ns, 2);
    EXPECT_NE(+vob(1)->pVOBU_ENT, +dvrIfoPtr<M_VOBI>(dvrIfoPtr<M_AVFIT>(src_.m_pIfoHandle->pM_AVFIT)->pM_VOBI)[1].pVOBU_ENT);
    ASSERT_NE(movie(0, 1), nullptr);
    EXPECT_EQ(+movie(0, 1)->C_V_S_PTM.base, kStart2);
    EXPECT_EQ(+movie(0, 1)->C_V_E_PTM.base, frame_ptm(kStart2, 30));
    EXPECT_EQ(+movie(0, 1)->i16M_VOBI_SRPN, 1);
    EXPECT_TRUE(eps(0, 1).empty());
    EXPECT_EQ(texts(), 1);
    EXPECT_EQ(+pgi(m_, 1)->i16IT_TXT_SRPN, 1);
    int cell = 0, frame = 0;
    uint8_t type = 0;
    ASSERT_EQ(m_.GetOrgPGRepPict(1, &cell, &type, &frame), 1);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(frame, 10);
    const std::string source = vro_content("VR_MOVIE.VRO", 64);
    EXPECT_TRUE(get_file(std::string(kFolder) + "/VR_MOVIE.VRO") ==
                source.substr(40 * VLDVD_BLOCK_SIZE, 10 * VLDVD_BLOCK_SIZE));
}

// Behind the destination's own program: consecutive new VOB numbers, one
// per cell, addresses after the last VOB, the still group with its entries,
// the picture in the same cell of the copy, the data appended to both files.
TEST_F(DeleteCopyTest, CopyBehindAnExistingProgram)
{
    Area dest = two_vobs();
    dest.vobs.pop_back();
    dest.programs.pop_back();
    dest.cells.pop_back();
    Load(dest, DVR_DISC_OTHER_TREE, {{"VR_MOVIE.VRO", 40}});
    Area a = movie_and_pictures();
    a.vobs.insert(a.vobs.begin(), edit_vob(0, 1, 8, kStart2));
    a.vobs[1].first_sector = 8;
    a.programs = {Program{1}, Program{2}};
    a.cells = {movie_cell(1, kStart2, frame_ptm(kStart2, 15)), movie_cell(2, kStart, frame_ptm(kStart, 60)),
               still_cell(1, 2, 5)};
    LoadSource(a);
    ASSERT_EQ(src_.SetOrgPGRepPict(2, 3, 2), 1);
    int done = 0;
    const std::string out = console([&] { done = m_.CopyPG(&src_, 2); });
    ASSERT_EQ(done, 1) << out;
    EXPECT_EQ(programs(), 2);
    ASSERT_EQ(cells(0), 3);
    ASSERT_EQ(m_.GetMVOBINs(), 2);
    EXPECT_EQ(+movie(0, 2)->i16M_VOBI_SRPN, 2);
    EXPECT_EQ(+vob(2)->i32ADR_OFS, 40);
    ASSERT_NE(still(0, 3), nullptr);
    EXPECT_EQ(+still(0, 3)->i16S_VOGI_SRPN, 1);
    EXPECT_EQ(+still(0, 3)->byS_S_VOB_ENTN, 2);
    EXPECT_EQ(+still(0, 3)->byS_E_VOB_ENTN, 5);
    ASSERT_NE(group(1), nullptr);
    EXPECT_EQ(+group(1)->i32S_VOG_SA, 0);
    EXPECT_EQ(+group(1)->byS_VOB_ENT_Ns, 6);
    EXPECT_EQ(+pgi(m_, 2)->i16C_Ns, 2);
    EXPECT_EQ(+pgi(m_, 2)->i16REP_CN, 3);
    const std::string movieVro = get_file(std::string(kFolder) + "/VR_MOVIE.VRO");
    EXPECT_EQ(movieVro.size(), size_t(80) * VLDVD_BLOCK_SIZE);
    EXPECT_TRUE(movieVro.substr(40 * VLDVD_BLOCK_SIZE) ==
                vro_content("VR_MOVIE.VRO", 64).substr(8 * VLDVD_BLOCK_SIZE, 40 * VLDVD_BLOCK_SIZE));
    const std::string stillVro = get_file(std::string(kFolder) + "/VR_STILL.VRO");
    int groupSectors = 0;
    src_.xGetSVOGSize(1, &groupSectors);
    ASSERT_GT(groupSectors, 0);
    EXPECT_EQ(stillVro.size(), size_t(groupSectors) * VLDVD_BLOCK_SIZE);
    EXPECT_TRUE(stillVro == vro_content("VR_STILL.VRO", 16).substr(0, size_t(groupSectors) * VLDVD_BLOCK_SIZE));
}

// Refused before any change: no source, this model itself, a program the
// source does not have, the program limit, and a still group with an entry
// of type 2 or 3.
TEST_F(DeleteCopyTest, CopyRefusals)
{
    Area dest = two_vobs();
    Load(dest);
    const Area withPictures = movie_and_pictures();
    EXPECT_EQ(m_.CopyPG(nullptr, 1), 0);
    struct Case {
        const char* name;
        int entryType;  // -1: none changed
        int program;
        int fill;       // programs the destination is given first
    };
    for (const Case& c : {Case{"self", -1, 0, 0}, Case{"missing", -1, 2, 0}, Case{"zero", -1, 0, 0},
                          Case{"limit", -1, 1, 99}, Case{"type 2", 2, 1, 0}, Case{"type 3", 3, 1, 0}}) {
        Load(dest);
        LoadSource(withPictures);
        // The type alone decides: entries of type 2 and 3 refer to
        // additional audio the copy cannot bring along.
        if (c.entryType >= 0) {
            const auto* t = dvrIfoPtr<S_AVFIT>(src_.m_pIfoHandle->pS_AVFIT);
            dvrIfoPtr<S_VOB_ENT>(dvrIfoPtr<S_VOGI>(t->pS_VOGI)[0].pS_VOB_ENT)[3].byS_VOB_ENT_TY = uint8_t(c.entryType);
        }
        if (c.fill > 0)
            m_.xGetPGCI(0)->i16PG_Ns = uint16_t(c.fill);
        const int before = programs();
        int done = -1;
        const std::string self = c.name;
        const std::string out =
            console([&] { done = self == "self" ? m_.CopyPG(&m_, 1) : m_.CopyPG(&src_, c.program); });
        EXPECT_EQ(done, 0) << c.name;
        EXPECT_EQ(Failures(out, "CopyPG"), 1) << c.name << out;
        EXPECT_EQ(programs(), before) << c.name;
        EXPECT_EQ(cells(0), 2) << c.name;
        EXPECT_EQ(m_.GetMVOBINs(), 2) << c.name;
        EXPECT_EQ(get_file(std::string(kFolder) + "/VR_MOVIE.VRO").size(), size_t(64) * VLDVD_BLOCK_SIZE);
        m_.xGetPGCI(0)->i16PG_Ns = uint16_t(before);
    }
}

// A copy failing half-way (the source's movie file too short for the second
// VOB) leaves the destination's tables, text items and files as they were.
TEST_F(DeleteCopyTest, FailedCopyRestoresTheDestination)
{
    Area empty;
    Load(empty, DVR_DISC_OTHER_TREE, {});
    Area a = two_vobs();
    a.programs = {Program{2}};
    a.texts = {"item"};
    a.programs[0].text_item = 1;
    LoadSource(a, {{"VR_MOVIE.VRO", 42}});
    const int streams = dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->M_AVFITI.byM_VOB_STI_Ns;
    int done = -1;
    const std::string out = console([&] { done = m_.CopyPG(&src_, 1); });
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Failures(out, "CopyPG"), 1) << out;
    EXPECT_EQ(programs(), 0);
    EXPECT_EQ(cells(0), 0);
    EXPECT_EQ(m_.GetMVOBINs(), 0);
    EXPECT_EQ(+dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->pM_VOBI, 0u);
    EXPECT_EQ(+dvrIfoPtr<M_AVFIT>(handle().pM_AVFIT)->M_AVFITI.byM_VOB_STI_Ns, streams);
    EXPECT_EQ(texts(), 0);
    EXPECT_FALSE(exists(std::string(kFolder) + "/VR_MOVIE.VRO"));
    // The same copy from a whole file then goes through.
    LoadSource(a);
    console([&] { done = m_.CopyPG(&src_, 1); });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(m_.GetMVOBINs(), 2);
    EXPECT_EQ(+vob(2)->i32ADR_OFS, 40);
}

// ---- DelOrgPGEP ------------------------------------------------------------------------------

TEST_F(DeleteCopyTest, DelOrgPGEP)
{
    Area a = two_vobs();
    a.cells[0].eps = {kStart, frame_ptm(kStart, 20), frame_ptm(kStart, 40)};
    a.cells[1].eps = {frame_ptm(kStart2, 5)};
    Load(a);
    int done = -1;
    // The first entry point on the program's first frame stays.
    std::string out = console([&] { done = m_.DelOrgPGEP(1, 1); });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(Failures(out, "DelOrgPGEP"), 1) << out;
    EXPECT_EQ(eps(0, 1).size(), 3u);
    ASSERT_EQ(m_.DelOrgPGEP(1, 3), 1);
    EXPECT_EQ(eps(0, 1), (std::vector<uint32_t>{kStart, frame_ptm(kStart, 20)}));
    // Program 2's first entry point lies on frame 5: it goes.
    ASSERT_EQ(m_.DelOrgPGEP(2, 1), 1);
    EXPECT_TRUE(eps(0, 2).empty());
    for (const auto& c : {std::pair{1, 3}, std::pair{1, 0}, std::pair{3, 2}, std::pair{2, 1}}) {
        const int pg = c.first, ep = c.second;
        out = console([&] { done = m_.DelOrgPGEP(pg, ep); });
        EXPECT_EQ(done, 0) << pg << "/" << ep;
        EXPECT_GE(Failures(out, "DelOrgPGEP"), 1) << out;
    }
}

// Onto the hard disk: the copy's lists, records and still entries take
// working-file slots of their own; a failed copy gives them back, so the
// same copy from a whole file then fits.
TEST_F(DeleteCopyTest, CopyOntoTheHardDisk)
{
    Area dest = two_vobs();
    dest.vobs.pop_back();
    dest.programs.pop_back();
    dest.cells.pop_back();
    Load(dest, DVR_DISC_HDD, {{"VR_MOVIE.VRO", 40}});
    Area a = movie_and_pictures();
    a.vobs[0].tmap = {{2, 0, 20}};
    for (const int sourceBlocks : {30, 64}) {
        LoadSource(a, {{"VR_MOVIE.VRO", sourceBlocks}, {"VR_STILL.VRO", 16}});
        int done = -1;
        const std::string out = console([&] { done = m_.CopyPG(&src_, 1); });
        if (sourceBlocks == 30) {
            // The VOB's 40 sectors are not all in the source file.
            EXPECT_EQ(done, 0);
            EXPECT_EQ(Failures(out, "CopyPG"), 1) << out;
            EXPECT_EQ(programs(), 1);
            EXPECT_EQ(cells(0), 1);
            EXPECT_EQ(m_.GetMVOBINs(), 1);
            EXPECT_EQ(group(1), nullptr);
            continue;
        }
        ASSERT_EQ(done, 1) << out;
        EXPECT_EQ(programs(), 2);
        ASSERT_EQ(m_.GetMVOBINs(), 2);
        EXPECT_EQ(+vob(2)->i32ADR_OFS, 40);
        EXPECT_EQ(+vob(2)->i16VOBU_ENT_Ns, 4);
        EXPECT_EQ(+vob(2)->i16TM_ENT_Ns, 1);
        // The new VOB's lists share one slot, apart from VOB 1's.
        const DVR_IFO_HANDLE& h = handle();
        const uint16_t slot = dvrGetMmapSlotIndex(&handle(), TY_MAP_VOBU_ENT, +vob(2)->pVOBU_ENT);
        EXPECT_NE(slot, 0xFFFF);
        EXPECT_EQ(dvrGetMmapSlotIndex(&handle(), TY_MAP_TM_ENT, +vob(2)->pTM_ENT), slot);
        EXPECT_NE(dvrGetMmapSlotIndex(&handle(), TY_MAP_VOBU_ENT, +vob(1)->pVOBU_ENT), slot);
        EXPECT_EQ(+dvrIfoPtr<TM_ENT>(vob(2)->pTM_ENT)[0].i32VOBU_ADR, 20);
        EXPECT_GE(+vob(2)->pVOBU_ENT, +h.pMapData);
        ASSERT_NE(group(1), nullptr);
        EXPECT_EQ(+group(1)->byS_VOB_ENT_Ns, 6);
        EXPECT_EQ(+group(1)->i32S_VOG_SA, 0);
        const auto* entries = dvrIfoPtr<S_VOB_ENT>(group(1)->pS_VOB_ENT);
        ASSERT_NE(entries, nullptr);
        EXPECT_EQ(dvrIfoPtr<uint8_t>(entries[5].pS_VOB_ENT_DATA)[vmgi::kBodyPicture], 1);
        ASSERT_NE(still(0, 3), nullptr);
        EXPECT_EQ(+still(0, 3)->byS_E_VOB_ENTN, 6);
        EXPECT_EQ(get_file(std::string(kHddTree) + "/VR_MOVIE.VRO").size(), size_t(80) * VLDVD_BLOCK_SIZE);
    }
}

}  // namespace

}  // namespace delete_copy_test
