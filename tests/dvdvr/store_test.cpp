// The store of a folder's tables: Write makes VR_MANGR.IFO and its backup
// VR_MANGR.BUP from the records, each through a synced temporary file, and
// the area opens again with the same tables; tables whose item offsets do
// not fit are not stored.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/dvdvr/vmgi_area_fixture.h"

namespace store_test {

using namespace dvr_area;

namespace {

// The answers of the access layer and the lookups over every cell, VOB,
// VOBU and still entry of the model's tables: equal digests, equal tables.
std::string digest(CRTR_VMGI& m)
{
    std::ostringstream o;
    o << "still " << int(m.GetDiscStillTime()) << " chrs " << int(m.GetPrimaryTextCHRS()) << " pl "
      << int(m.GetPLNs()) << " vobs " << m.GetMVOBINs() << "\n";
    for (int pgc = 0; pgc <= m.GetPLNs(); ++pgc) {
        int movie = 0, still = 0;
        m.GetPGCCellTypeNs(pgc, &movie, &still);
        o << "pgc " << pgc << ": " << movie << "+" << still << "\n";
        for (int cell = 1; cell <= movie + still; ++cell) {
            int a = -1, b = -1, vobi = -1;
            uint8_t tv = 0xFF;
            m.GetCellPTM(pgc, cell, &a, &b);
            m.GetCellTVSystem(pgc, cell, &tv);
            o << " cell " << cell << " ptm " << a << "-" << b << " tv " << int(tv);
            m.GetCellFrameNs(pgc, cell, 0, &a, &b);
            o << " frames " << a << "/" << b;
            m.GetCellVOBINo(pgc, DVR_CELL_MOVIE, cell, &vobi);
            o << " vob " << vobi;
            for (int ep = 1; ep <= 3; ++ep) {
                a = -1;
                m.GetCellEPPTM(pgc, cell, ep, &a);
                o << " ep " << a;
            }
            o << "\n";
        }
    }
    for (int vobi = 1; vobi <= m.GetMVOBINs(); ++vobi) {
        int start = -1, size = -1;
        m.xGetMVOBStartAddr(vobi, &start);
        m.xGetMVOBSize(vobi, &size);
        o << "vob " << vobi << " at " << start << " size " << size << " frames " << m.xGetMVOBPlayFrames(vobi);
        for (int vobu = 1; m.GetMVOBU_SZ(vobi, vobu, &size) == 1; ++vobu) {
            int frames = -1, ref = -1;
            m.GetMVOBU_PB_TM(vobi, vobu, &frames);
            m.GetMVOBU_1STREF_SZ(vobi, vobu, &ref);
            o << " [" << size << " " << frames << " " << ref << "]";
        }
        o << "\n";
    }
    for (int vogi = 1; vogi <= 4; ++vogi) {
        int sectors = -1;
        m.xGetSVOGSize(vogi, &sectors);
        o << "vog " << vogi << " size " << sectors;
        for (int entry = 1; entry <= 3; ++entry) {
            int size = -1, audio = -1, frames = -1;
            uint8_t type = 0xFF;
            m.GetSVOBEntType(vogi, entry, &type);
            m.GetSVOBEntSZ(vogi, entry, &size, &audio);
            m.GetSVOBEntFrameNs(vogi, entry, &frames);
            o << " [" << int(type) << " " << size << " " << audio << " " << frames << "]";
        }
        o << "\n";
    }
    return o.str();
}

}  // namespace

class VmgiStoreTest : public VmgiAreaTest {};

TEST_F(VmgiStoreTest, FolderIsStoredAndOpensAgainWithTheSameTables)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    std::string before;
    {
        CRTR_VMGI m;
        ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
        ASSERT_EQ(m.SetPrimaryTextCHRS(17), 1);
        before = digest(m);
        std::string out = console([&] { ASSERT_EQ(m.Write(), 1); });
        EXPECT_NE(out.find("]:Write()+\n"), std::string::npos) << out;
        EXPECT_NE(out.find("]:Write()-\n"), std::string::npos) << out;
        EXPECT_EQ(Failures(out, "Write"), 0) << out;
    }
    EXPECT_NE(before.find("chrs 17"), std::string::npos) << before;
    // The image and its backup, through a synced temporary file each.
    EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_AUDIO.VRO", "VR_MANGR.BUP", "VR_MANGR.IFO",
                                                          "VR_MOVIE.VRO", "VR_STILL.VRO"}));
    const std::string ifo = get_file(std::string(kFolder) + "/VR_MANGR.IFO");
    EXPECT_TRUE(ifo == get_file(std::string(kFolder) + "/VR_MANGR.BUP"));
    EXPECT_EQ(storage().calls(sim::StoreCall::Rename, kFolder), 2);
    EXPECT_GE(storage().calls(sim::StoreCall::Fsync, kFolder), 2);

    CRTR_VMGI again;
    ASSERT_EQ(again.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    EXPECT_EQ(digest(again), before);
    // Written again unchanged, the image is the same.
    ASSERT_EQ(again.Write(), 1);
    EXPECT_TRUE(get_file(std::string(kFolder) + "/VR_MANGR.IFO") == ifo);

    // Without VR_MANGR.IFO the backup opens.
    again.Close();
    std::filesystem::remove(host(std::string(kFolder) + "/VR_MANGR.IFO"));
    ASSERT_EQ(again.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    EXPECT_EQ(digest(again), before);
}

TEST_F(VmgiStoreTest, CreatedFolderIsStored)
{
    CRTR_VMGI m;
    ASSERT_EQ(m.Create(kFolder, DVR_DISC_OTHER_TREE, 0), 1);
    ASSERT_EQ(m.Write(), 1);
    m.Close();
    EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_MANGR.BUP", "VR_MANGR.IFO"}));
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    EXPECT_EQ(m.GetMVOBINs(), 0);
    EXPECT_EQ(m.GetPLNs(), 0);
}

// A failed store leaves the stored image as it was and no temporary file.
TEST_F(VmgiStoreTest, FailedStoreKeepsTheOldImage)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    const std::string old = get_file(std::string(kFolder) + "/VR_MANGR.IFO");
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    ASSERT_EQ(m.SetPrimaryTextCHRS(17), 1);
    for (sim::StoreCall call : {sim::StoreCall::Write, sim::StoreCall::Rename}) {
        storage().reset();
        storage().add_fault({call, kFolder, EIO, 0, 1, -1});
        int result = -1;
        const std::string out = console([&] { result = m.Write(); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Failures(out, "Write"), 1) << out;
        EXPECT_TRUE(get_file(std::string(kFolder) + "/VR_MANGR.IFO") == old);
        EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_AUDIO.VRO", "VR_MANGR.IFO", "VR_MOVIE.VRO",
                                                              "VR_STILL.VRO"}));
    }
}

// A deletion whose stored tables do not last (the folder's sync fails, so
// the new image's name may not survive a power cut) cuts nothing: it
// fails and leaves the movie file whole; the next open, its folder synced,
// finds the tables that show the deletion and makes the cut they record.
TEST_F(VmgiStoreTest, TablesThatDoNotLastCutNothing)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
    const std::string movie = std::string(kFolder) + "/VR_MOVIE.VRO";
    {
        CRTR_VMGI m;
        ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
        const std::string folder = kFolder;
        storage().set_counted_fault({{sim::StoreCall::Fsync}, "", EIO, 1, true, false,
                                     [folder](const std::string& path) { return path == folder; }});
        int deleted = -1;
        const std::string out = console([&] { deleted = m.DelPG(2, 0); });
        EXPECT_GE(storage().counted_calls(), 1);
        storage().set_counted_fault({});
        EXPECT_EQ(deleted, 0) << out;
        EXPECT_EQ(size_of(movie), 30 * VLDVD_BLOCK_SIZE);
        console([&] { m.Close(); });
    }
    CRTR_VMGI m;
    ASSERT_EQ(console([&] { EXPECT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1); }).find("failed"),
              std::string::npos);
    EXPECT_EQ(m.GetOrgPGNs(), 1);
    EXPECT_EQ(size_of(movie), 25 * VLDVD_BLOCK_SIZE);
    console([&] { m.Close(); });
}

// A backup whose store keeps failing (every open of VR_MANGR.BUP's
// temporary file from the n-th store on) while a deletion cuts the movie
// file (the second program, the file's last five sectors): the deletion reports the failure, and no data that
// either copy of the tables still describes is cut. With the image lost
// afterwards, the open reads the backup and every program plays its own
// sectors, as before or as after the deletion; with the image kept and the
// backup storing again, the next open makes the cut. An open with the
// image kept while the backup still fails makes no cut either: the image
// lost after it, the backup still describes all the data.
TEST_F(VmgiStoreTest, ABackupThatKeepsFailingKeepsTheDataItDescribes)
{
    struct Case {
        const char* what;
        int failingFrom;  // the backup's store, counted from 1
        bool imageLost;   // VR_MANGR.IFO gone before the next open
        bool keepFailing; // also during the next open
        int movieSectors; // after the deletion
        bool after;       // the next open finds the area as after the deletion
        bool openedFirst = false;  // opened once with the image kept, the backup failing
    };
    const Case cases[] = {
        {"the backup never stored, the image lost", 1, true, true, 30, false},
        {"the backup never stored, then stored again", 1, false, false, 30, true},
        {"the backup stored with the record only, the image lost", 2, true, true, 25, true},
        {"the backup never stored, an open with it failing, then the image lost", 1, true, true, 30, false, true},
    };
    const std::string movie = std::string(kFolder) + "/VR_MOVIE.VRO";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host(kFolder));
        make_dir(kFolder);
        put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
        storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
        std::vector<std::string> before;
        {
            CRTR_VMGI m;
            ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
            ASSERT_EQ(m.Write(), 1);  // the backup made
            before = ProgramBytes(m, get_file(movie));
            ASSERT_EQ(before.size(), 2u);
            storage().add_fault({sim::StoreCall::Open, std::string(kFolder) + "/VR_MANGR.BUP.tmp", EIO, 0,
                                 c.failingFrom, -1});
            int deleted = -1;
            const std::string out = console([&] {
                deleted = m.DelPG(2, 0);
                m.Close();
            });
            EXPECT_EQ(deleted, 0) << out;
            EXPECT_EQ(size_of(movie), c.movieSectors * VLDVD_BLOCK_SIZE) << out;
        }
        if (c.openedFirst) {
            CRTR_VMGI m;
            console([&] {
                m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0);
                m.Close();
            });
            EXPECT_EQ(size_of(movie), c.movieSectors * VLDVD_BLOCK_SIZE);
        }
        if (!c.keepFailing) {
            storage().reset();
            storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
        }
        if (c.imageLost)
            std::filesystem::remove(host(std::string(kFolder) + "/VR_MANGR.IFO"));
        CRTR_VMGI m;
        int opened = -1;
        console([&] { opened = m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0); });
        ASSERT_EQ(opened, 1);
        const std::vector<std::string> want = c.after ? std::vector<std::string>{before[0]} : before;
        EXPECT_TRUE(ProgramBytes(m, get_file(movie)) == want);
        console([&] { m.Close(); });
        storage().reset();
    }
}

// Item texts whose starts pass the 16 bits that keep them are not stored:
// two texts of 33,000 bytes, then a 20-byte one appended at 66,016. Write
// fails and VR_MANGR.IFO and VR_MANGR.BUP stay as they were.
TEST_F(VmgiStoreTest, ItemTextsPastSixteenBitsAreNotStored)
{
    Area a = full_area();
    a.texts = {std::string(33000, 'a'), std::string(33000, 'b')};
    put_folder(kFolder, a, {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    ASSERT_EQ(m.Write(), 1);
    const std::string ifo = get_file(std::string(kFolder) + "/VR_MANGR.IFO");
    const std::string bup = get_file(std::string(kFolder) + "/VR_MANGR.BUP");
    const uint8_t item[20] = {'t'};
    ASSERT_EQ(m.xInsertIT_TXT(sizeof item, item), 1);
    int result = -1;
    const std::string out = console([&] { result = m.Write(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Failures(out, "Write"), 1) << out;
    EXPECT_TRUE(get_file(std::string(kFolder) + "/VR_MANGR.IFO") == ifo);
    EXPECT_TRUE(get_file(std::string(kFolder) + "/VR_MANGR.BUP") == bup);
    EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_AUDIO.VRO", "VR_MANGR.BUP", "VR_MANGR.IFO",
                                                          "VR_MOVIE.VRO", "VR_STILL.VRO"}));
}

}  // namespace store_test
