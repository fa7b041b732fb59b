// Tables that name records they do not hold: every lookup of such a number
// fails (and reads nothing outside the tables, which AddressSanitizer
// watches: on an optical disc each array holds exactly its count).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/common/dvr_vmgi_walk.h"
#include "tests/dvdvr/vmgi_area_fixture.h"
#include "tests/dvdvr/vmgi_edit_fixture.h"
#include "tests/dvdvr/vmgi_fixture.h"

namespace hostile_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::still_cell;

namespace {

class HostileTablesTest : public VmgiTablesTest {};

// Three VOBs and one still group; cell 1 names VOB 40, cell 2 group 9, cell 3
// entries 1 to 20 of a group of 2, cell 4 a VOB whose stream record is 9 of
// 1; entry 2 of the group refers to additional-audio group 5; the program
// claims 50 cells.
Area hostile_area()
{
    Area a;
    dvr_area::Vob v;
    v.start_ptm = 90000;
    v.end_ptm = 90000 + 29 * kFrame525;
    v.vobus = {{10, 30}, {10, 30}};
    dvr_area::Vob bad_stream = v;
    bad_stream.sti = 9;
    a.vobs = {v, v, bad_stream};
    dvr_area::StillGroup g;
    g.entries = {{0, 1}, {2, 1, 5, 0, 9}};
    g.sti = 7;
    a.groups = {g};
    a.programs = {{50}};
    a.cells = {movie_cell(40, 90000, 90000 + 9 * kFrame525, {90000}), still_cell(9, 1, 1, {1}),
               still_cell(1, 1, 20, {15}), movie_cell(3, 90000, 90000)};
    a.playlists = {{{movie_cell(40, 0, 0, {1}), still_cell(9, 1, 1, {1})}}};
    return a;
}

TEST_F(HostileTablesTest, NumbersPastTheirTablesFail)
{
    Load(hostile_area(), DVR_DISC_OPTICAL);
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* logged;  // the failure line's name, or null for none
    };
    int a = 0, b = 0, c = 0;
    uint8_t tv = 0;
    uint32_t ptm = 0;
    const Case cases[] = {
        {"TV system of a cell naming VOB 40", [&] { return vmgi_.GetCellTVSystem(0, 1, &tv); }, nullptr},
        {"TV system of a cell naming group 9", [&] { return vmgi_.GetCellTVSystem(0, 2, &tv); }, nullptr},
        {"TV system of a VOB naming stream 9", [&] { return vmgi_.GetCellTVSystem(0, 4, &tv); }, nullptr},
        {"frames of a cell naming VOB 40 with its VOBU position",
         [&] { return vmgi_.GetCellFrameNs(0, 1, 0, &a, &b); }, "GetCellFrameNs"},
        {"frames of entries 1 to 20 of a group of 2", [&] { return vmgi_.GetCellFrameNs(0, 3, 1, &a, &b); },
         "GetCellFrameNs"},
        {"VOB frame of a cell naming VOB 40", [&] { return vmgi_.xConvertMVOBPTMToFrame(0, 1, 90000); },
         "xConvertMVOBPTMToFrame"},
        {"VOB PTM of a cell naming VOB 40", [&] { return vmgi_.xConvertMVOBFrameToPTM(0, 1, 1, &ptm); },
         "xConvertMVOBFrameToPTM"},
        {"frames left in a cell naming VOB 40",
         [&] { return vmgi_.xGetCellRemainFrameNsByPTM(0, 1, 90000, &a, &b); }, "xGetCellRemainFrameNsByPTM"},
        {"VOBUs of a cell naming VOB 40", [&] { return vmgi_.xGetCellVOBUNs(0, 1); }, "xGetCellVOBUNs"},
        {"VOBU 1 of VOB 40", [&] { return vmgi_.GetMVOBU_SZ(40, 1, &a); }, "GetMVOBU_SZ"},
        {"VOBU 3 of a VOB of 2", [&] { return vmgi_.GetMVOBUAddr(1, 3, &a); }, "GetMVOBUAddr"},
        {"entry 3 of a group of 2", [&] { return vmgi_.GetSVOBEntFrameNs(1, 3, &a); }, "GetSVOBEntFrameNs"},
        {"additional-audio group 5 of none", [&] { return vmgi_.GetSVOBEntSZ(1, 2, &a, &b); }, "GetSVOBEntSZ"},
        {"the audio address of group 5", [&] { return vmgi_.GetSVOBEntAddr(1, 2, &a, &b); }, "GetSVOBEntAddr"},
        {"entry-point PTM 2 of a cell of 1", [&] { return vmgi_.GetCellEPPTM(0, 1, 2, &a); }, nullptr},
        {"entry points of a program claiming 50 cells", [&] { return vmgi_.GetOrgPGEPNs(1, &a); }, "GetOrgPGEPNs"},
        {"VOB number of a movie cell 5 of 4", [&] { return vmgi_.GetCellVOBINo(0, DVR_CELL_MOVIE, 5, &a); },
         "GetCellVOBINo"},
        {"a playlist entry point in a cell naming VOB 40", [&] { return vmgi_.xGetPLEPStartLength(1, 1, &a, &b); },
         "xConvertMVOBPTMToFrame"},
        {"a playlist entry point in a cell naming group 9", [&] { return vmgi_.xGetPLEPStartLength(1, 2, &a, &b); },
         "xGetSVOGStartLengthByENT"},
        {"a frame range of VOB 40", [&] { return vmgi_.xGetMVOBStartLengthByFrame(40, 1, 1, &a, &b, &c); },
         "xGetMVOBStartLengthByFrame"},
        {"still entries of group 9", [&] { return vmgi_.xGetSVOGStartLengthByENT(9, 1, 1, &a, &b); },
         "xGetSVOGStartLengthByENT"},
    };
    for (const Case& k : cases) {
        int result = -1;
        const std::string out = console([&] { result = k.call(); });
        EXPECT_EQ(result, 0) << k.what;
        if (k.logged != nullptr) {
            EXPECT_TRUE(Failed(out, k.logged)) << k.what << "\n" << out;
        }
    }
    EXPECT_EQ(vmgi_.xGetCellMVOBI(0, 1), nullptr);
    EXPECT_EQ(vmgi_.xGetCellSpPalette(0, 2, true), nullptr);
    EXPECT_EQ(vmgi_.xGetCellSpPalette(0, 4, false), nullptr);
    EXPECT_EQ(vmgi_.xGetPGCCellEntry(0, 5), nullptr);
    EXPECT_EQ(vmgi_.xGetPGCCellEntry(2, 1), nullptr);
    EXPECT_EQ(vmgi_.xGetPGCI(2), nullptr);
}

TEST_F(HostileTablesTest, WalkingEveryNumberStaysInsideTheTables)
{
    for (uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_OPTICAL}) {
        Load(hostile_area(), disc);
        console([&] {
            dvr_walk::walk_model(vmgi_);
            dvr_walk::walk_checks(vmgi_);
            dvr_walk::walk_recording(vmgi_);
        });
    }
}

class HostileWorkingFileTest : public VmgiAreaTest {
protected:
    void TearDown() override
    {
        m_.Close();
        VmgiAreaTest::TearDown();
    }

    // Bytes written over the working file at the address `addr` stands for.
    void Patch(uint32_t addr, const void* bytes, size_t n) const
    {
        std::fstream f(host(std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME),
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(addr - DVR_MMAP_BASE));
        f.write(static_cast<const char*>(bytes), std::streamsize(n));
        ASSERT_TRUE(f.good());
    }

    CRTR_VMGI m_;
};

// A working file holds entry-point texts by the heap address of the process
// that made them, and may hold a playlist table it has no room for. At open
// such addresses are cleared with their text type bits and the line says
// how many: no text is read from another block (one of this process's own,
// one outside the low arena, and text bits without an address), deleting
// the entry points frees nothing, and no playlist is seen.
TEST_F(HostileWorkingFileTest, AddressesFromAnotherProcessAreCleared)
{
    dvr_area::Area a;
    a.vobs = {edit_vob(0, 4, 10)};
    a.programs = {dvr_area::Program{1}};
    a.cells = {movie_cell(1, 90000, frame_ptm(90000, 60), {90000, frame_ptm(90000, 10), frame_ptm(90000, 20),
                                                          frame_ptm(90000, 30)})};
    put_hdd(a, {{"VR_MOVIE.VRO", 40}});
    auto* ours = static_cast<uint8_t*>(dvrIfoAlloc(DVR_PRM_TXT_SIZE));
    ASSERT_NE(ours, nullptr);
    memset(ours, 'o', DVR_PRM_TXT_SIZE);
    const dvr_area::WorkingFile layout;
    const uint32_t addresses[] = {dvrIfoAddr(ours), 0x12345678u, 0};
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = layout.addr(TY_MAP_C_EPI, (k + 1) * sizeof(M_C_EPI));
        const uint8_t type = 0x40;
        Patch(at, &type, 1);
        Patch(at + offsetof(M_C_EPI, pPRM_TXT), &addresses[k], sizeof addresses[k]);
    }
    PL_SRPT playlists{};
    playlists.PL_SRPTI.byPL_SRP_Ns = 3;
    playlists.pPL_SRP = dvrIfoAddr(ours);
    Patch(layout.addr(TY_MAP_PL_SRPT), &playlists, sizeof playlists);

    int opened = 0;
    const std::string out = console([&] { opened = m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0); });
    ASSERT_EQ(opened, 1);
    EXPECT_NE(out.find("dvrIfoOpen()- 4 addresses of another process cleared in the working file"),
              std::string::npos)
        << out;
    EXPECT_EQ(m_.GetPLNs(), 0);
    for (int ep = 2; ep <= 4; ++ep) {
        int cell = 0, frame = 0;
        char type = 0;
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(m_.GetOrgPGEP(1, ep, &cell, &type, &frame, &text), 1) << ep;
        EXPECT_EQ(text, nullptr) << ep;
        free(text);
    }
    const auto* eps = dvrIfoPtr<M_C_EPI>(dvrIfoPtr<M_CI>(m_.xGetPGCCellEntry(0, 1)->pCI)->pM_C_EPI);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(+eps[k].pPRM_TXT, 0u) << k;
        EXPECT_EQ(eps[k].byEP_TY & 0xC0, 0) << k;
    }
    for (int ep = 4; ep >= 2; --ep)
        console([&] { EXPECT_EQ(m_.DelOrgPGEP(1, ep), 1) << ep; });
    // The block is still this process's own, whole.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ours), DVR_PRM_TXT_SIZE), std::string(DVR_PRM_TXT_SIZE, 'o'));
    dvrIfoFree(ours);
}

// A movie VOB or still group whose start address lies outside its file
// (INT_MIN, -1, past the file's end) refuses the open, on a folder and on
// the hard disk, and leaves every file as it was: edits would move such an
// address (a deletion of the program before it subtracts the deleted
// sectors, and INT_MIN wrapped). The same area with its addresses inside
// opens, and that deletion moves the later VOB down.
TEST_F(HostileWorkingFileTest, AddressesOutsideTheFilesRefuseTheOpen)
{
    auto area = [](uint32_t second_vob, uint32_t group) {
        dvr_area::Area a;
        a.vobs = {edit_vob(0, 2, 5), edit_vob(second_vob, 2, 5, 500000)};
        a.groups = {dvr_area::StillGroup{group, {dvr_area::StillEntry{0, 1}}}};
        a.programs = {dvr_area::Program{1}, dvr_area::Program{1}, dvr_area::Program{1}};
        a.cells = {movie_cell(1, 90000, frame_ptm(90000, 30)), movie_cell(2, 500000, frame_ptm(500000, 30)),
                   still_cell(1, 1, 1)};
        return a;
    };
    const struct {
        const char* what;
        uint32_t second_vob, group;
        bool refused;
    } cases[] = {
        {"inside", 10, 0, false},
        {"a VOB at INT_MIN", 0x80000000u, 0, true},
        {"a VOB at -1", 0xFFFFFFFFu, 0, true},
        {"a VOB past the movie file", 21, 0, true},
        {"a still group at INT_MIN", 10, 0x80000000u, true},
        {"a still group past the still file", 10, 3, true},
    };
    const VroFiles vros = {{"VR_MOVIE.VRO", 20}, {"VR_STILL.VRO", 2}};
    // UDF discs: a deletion cuts the movie file in place.
    storage().set_statfs("/usb", sim::StatfsAnswer{sim::kFsTypeUdf});
    storage().set_statfs("/hdd", sim::StatfsAnswer{sim::kFsTypeUdf});
    for (const uint8_t disc : {DVR_DISC_OTHER_TREE, DVR_DISC_HDD}) {
        const char* dir = disc == DVR_DISC_HDD ? kHddTree : kFolder;
        const std::string working = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (disc == DVR_DISC_HDD ? " on the hard disk" : " in a folder"));
            m_.Close();
            dvrIfoClose_MMAP_File();
            std::filesystem::remove_all(host(dir));
            std::filesystem::remove(host(working));
            const dvr_area::Area a = area(c.second_vob, c.group);
            if (disc == DVR_DISC_HDD) {
                put_hdd(a, {});
                put_vros(dir, vros);
            } else {
                make_dir(dir);
                const dvr_image::Image image = dvr_area::ifo_image(a);
                put_file(std::string(dir) + "/VR_MANGR.IFO",
                         std::string(reinterpret_cast<const char*>(image.data()), image.size()));
                put_vros(dir, vros);
            }
            std::map<std::string, std::string> before;
            for (const std::string& name : names_in(dir))
                before[name] = get_file(std::string(dir) + "/" + name);
            const std::string workingBefore = disc == DVR_DISC_HDD ? get_file(working) : "";
            int opened = 0;
            const std::string out = console([&] { opened = m_.Open(dir, disc, nullptr, 0); });
            if (c.refused) {
                EXPECT_EQ(opened, CRTR_VMGI::kOpenCheckFailed) << out;
                EXPECT_EQ(Failures(out, "xAddressesInsideFiles"), 1) << out;
                std::map<std::string, std::string> after;
                for (const std::string& name : names_in(dir))
                    after[name] = get_file(std::string(dir) + "/" + name);
                EXPECT_TRUE(after == before);
                if (disc == DVR_DISC_HDD) {
                    EXPECT_TRUE(get_file(working) == workingBefore);
                }
                continue;
            }
            ASSERT_EQ(opened, 1) << out;
            int deleted = 0;
            const std::string del = console([&] { deleted = m_.DelPG(1, 0); });
            EXPECT_EQ(deleted, 1) << del;
            int start = -1;
            m_.xGetMVOBStartAddr(1, &start);
            EXPECT_EQ(start, 0);
        }
    }
}

}  // namespace

}  // namespace hostile_test
