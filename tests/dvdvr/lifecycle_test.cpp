// The model's lifecycle over the DVD-file layer: Open's results, Create,
// DeleteAllTitles, Write, Close and destruction, the check stage of
// hard-disk opens, the limit sets, ReadBlocks, Dofsync_MMAP, the
// reference count and the recording text requests.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/dvdvr/vmgi_area_fixture.h"

namespace lifecycle_test {

using namespace dvr_area;

// ---- Open ------------------------------------------------------------------------------------

struct OpenCase {
    // Shown through SCOPED_TRACE, so a failed check names the case it came from.
    const char* what;
    std::function<void()> make;  // lays out the folder
    const char* path;                         // nullptr: no path at all
    // The value Open must return: 1 for an opened area, 2 when an announced VRO file is missing, 3
    // when the directory holds no management information, 4 when the directory or the path itself
    // is missing.
    int result;
    // Failure lines logged under the name Open. This is not implied by the result: a missing
    // directory and a null path both give 4, but the first is silent and the second logs one line.
    int failure_lines;
};

class VmgiOpenTest : public VmgiAreaTest {};

// Runs one table of folder layouts through Open. Besides the result, each round checks what a
// failed open leaves behind in the model and that Close gives back the reader count in every case.
TEST_F(VmgiOpenTest, ResultsByCase)
{
    // This area announces all three VRO files, which is why leaving out any one of them below
    // gives result 2. The empty Area in the last case announces none and opens without files.
    const Area area = full_area();
    const VroFiles all = {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}};
    const OpenCase cases[] = {
        {"missing directory", [] {}, "/usb/none", 4, 0},
        {"no reader", [] {}, nullptr, 4, 1},
        {"no management information", [this] { make_dir(kFolder); }, kFolder, 3, 1},
        {"movie file missing",
         [&] { put_folder(kFolder, area, {{"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}}); }, kFolder,
         2, 1},
        {"still file missing",
         [&] { put_folder(kFolder, area, {{"VR_MOVIE.VRO", 30}, {"VR_AUDIO.VRO", 2}}); }, kFolder,
         2, 1},
        {"audio file missing",
         [&] { put_folder(kFolder, area, {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}}); }, kFolder,
         2, 1},
        {"all there", [&] { put_folder(kFolder, area, all); }, kFolder, 1, 0},
        {"nothing announced", [this] { put_folder(kFolder, Area{}, {}); }, kFolder, 1, 0},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so it is emptied first; otherwise a VRO file from the case
        // before would satisfy an open that is meant to miss it.
        std::filesystem::remove_all(host(kFolder));
        c.make();
        // A new model for each case: after result 2 the handle is still held, and a model in that
        // state answers the next Open with 0.
        CRTR_VMGI m;
        // -1 is none of the expected results, so a call that did not store its result cannot pass.
        int result = -1;
        const std::string out = console([&] { result = m.Open(c.path, DVR_DISC_OTHER_TREE, nullptr, 0); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Failures(out, "Open"), c.failure_lines) << out;
        // Only a success keeps the reader; a missing VRO keeps the handle until Close.
        EXPECT_EQ(m.m_pReader != nullptr, c.result == 1);
        // Results 3 and 4 leave no handle, because no tables were loaded. Result 2 comes after the
        // tables were read, so the handle exists although the open failed.
        EXPECT_EQ(m.m_pIfoHandle != nullptr, c.result == 1 || c.result == 2);
        m.Close();
        // The count of open readers is shared by the process, so a reader leaked by any failing
        // path would show up here.
        EXPECT_EQ(g_ifo_cache.readers, 0);
    }
}

// A successful open has all three VRO files open, playback stopped and the caller's mutex noted.
// The second half checks that a repeated Open or Create returns 0 without touching any of that.
TEST_F(VmgiOpenTest, OpensTheAnnouncedFilesAndStops)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    CRTR_VMGI m;
    // Only the address is compared; the test does not lock it.
    osal_mutex_t caller;
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, &caller, 0), 1);
    EXPECT_NE(m.m_pMovieVro, nullptr);
    EXPECT_NE(m.m_pStillVro, nullptr);
    EXPECT_NE(m.m_pAudioVro, nullptr);
    EXPECT_EQ(m.m_oVrNav.byPlayMode, VR_NAV_PLAY_MODE_STOP);
    EXPECT_EQ(m.m_pCallerMutex, &caller);
    EXPECT_EQ(m.GetDiscType(), DVR_DISC_OTHER_TREE);

    // A second Open, or a Create, leaves the open area alone and says nothing.
    VLDVD_FILE* movie = m.m_pMovieVro;
    // The repeated Open passes a null mutex on purpose: had it run any of its setup, the stored
    // caller pointer checked below could have been lost.
    const std::string out = console([&] {
        EXPECT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 0);
        EXPECT_EQ(m.Create(kFolder, DVR_DISC_OTHER_TREE, 0), 0);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(m.m_pMovieVro, movie);
    EXPECT_EQ(m.m_pCallerMutex, &caller);
    m.Close();
    EXPECT_EQ(m.m_pReader, nullptr);
    EXPECT_EQ(m.m_pIfoHandle, nullptr);
    EXPECT_EQ(m.m_pMovieVro, nullptr);
}

// Result 2 is a half-open state: the reader is gone, the handle stays, and Close has to come
// before the next attempt.
TEST_F(VmgiOpenTest, FailedFileOpenKeepsTheHandleUntilClose)
{
    // Only the movie file is present. It could be opened, but m_pMovieVro must still be null
    // afterwards, so a failed open leaves no VRO file behind in the model.
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}});
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 2);
    EXPECT_EQ(m.m_pReader, nullptr);
    EXPECT_NE(m.m_pIfoHandle, nullptr);
    EXPECT_EQ(m.m_pMovieVro, nullptr);
    // Still refused until closed.
    EXPECT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 0);
    m.Close();
    // Adds just the two missing files; the tables and the movie file are still there from before,
    // so the same folder now opens.
    put_vros(kFolder, {{"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    EXPECT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
}

// On the hard disk an empty announced VRO file is kept and opened.
TEST_F(VmgiOpenTest, EmptyAnnouncedFilesAreKept)
{
    put_hdd(full_area(), {{"VR_MOVIE.VRO", 0}, {"VR_STILL.VRO", 0}, {"VR_AUDIO.VRO", 0}});
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1);
    EXPECT_NE(m.m_pMovieVro, nullptr);
    EXPECT_NE(m.m_pStillVro, nullptr);
    EXPECT_NE(m.m_pAudioVro, nullptr);
    m.Close();
    // The list has no VR_MANGR.IFO: on the hard disk the tables live in the working file, not in
    // the recording directory. The three empty files must also outlast the Close.
    EXPECT_EQ(names_in(kHddTree), (std::vector<std::string>{"VR_AUDIO.VRO", "VR_MOVIE.VRO", "VR_STILL.VRO"}));
    // And the next open finds them again.
    EXPECT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1);
}

// ---- the check stage of hard-disk opens ------------------------------------------------------------

TEST_F(VmgiOpenTest, HardDiskOpensAreCheckedOnce)
{
    // The two opens below use separate models on one working file. The flag that says the check
    // was done belongs to the process, so it outlives the first model and makes the second open
    // skip the check.
    put_hdd(full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    const std::string working = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;
    std::string first, second;
    {
        CRTR_VMGI m;
        // An ASSERT inside a lambda leaves only the lambda, not the test, so the checks after it
        // still run when the open fails.
        first = console([&] { ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
        EXPECT_EQ(g_nIsIFOOpenChecked, 1);
        // The load-check byte of the working file is set.
        ASSERT_NE(m.m_pIfoHandle->pbyLoadCheck, 0u);
        // pbyLoadCheck holds an address in the table arena, not a pointer, with 0 for none;
        // dvrIfoPtr turns it into one. The byte mirrors g_nIsIFOOpenChecked inside the working
        // file.
        EXPECT_EQ(*dvrIfoPtr<uint8_t>(m.m_pIfoHandle->pbyLoadCheck), 1);
        EXPECT_EQ(m.GetMVOBINs(), 2);
    }
    {
        CRTR_VMGI m;
        second = console([&] { ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1); });
    }
    // The two logs must exclude each other: the first has the OK line and no skip line, the second
    // the skip line and no OK line.
    EXPECT_NE(first.find("[rtr_vmgi:"), std::string::npos);
    EXPECT_NE(first.find("] Check OK!!!\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("Not to do check"), std::string::npos) << first;
    EXPECT_NE(second.find("]:Not to do check !!! (g_nIsIFOOpenChecked = 1)\n"), std::string::npos) << second;
    EXPECT_EQ(second.find("Check OK"), std::string::npos) << second;
    // Destroying the models does not close the working file, so it is closed explicitly before its
    // bytes are read from the disk.
    dvrIfoClose_MMAP_File();
    // Cleared when the working file is closed.
    std::ifstream file(host(working), std::ios::binary | std::ios::ate);
    // The load-check byte is the last byte of the working file.
    file.seekg(-1, std::ios::end);
    EXPECT_EQ(file.get(), 0);

    // A new working file outside live pause starts unchecked.
    {
        // Sets the flag to 1 again first; without this open, the 0 expected after Create could be
        // left over from the close above.
        CRTR_VMGI m;
        ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1);
        ASSERT_EQ(g_nIsIFOOpenChecked, 1);
    }
    // Create replaces the tables, so the earlier check says nothing about them: the flag returns
    // to 0 and the VOB count drops from 2 to 0.
    CRTR_VMGI made;
    ASSERT_EQ(made.Create(kHddTree, DVR_DISC_HDD, 0), 1);
    EXPECT_EQ(g_nIsIFOOpenChecked, 0);
    EXPECT_EQ(made.GetMVOBINs(), 0);
}

// The counterpart of the test above: here the flag stays 0 after a successful open, so the second
// round has nothing to skip on and logs the check again.
TEST_F(VmgiOpenTest, FoldersAndLivePauseAreCheckedEveryTime)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    for (int i = 0; i < 2; ++i) {
        CRTR_VMGI m;
        const std::string out = console([&] { ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1); });
        EXPECT_NE(out.find("] Check OK!!!\n"), std::string::npos) << out;
        EXPECT_EQ(g_nIsIFOOpenChecked, 0);
    }
    const char* lp = "/tmp/ramfs/DVD_RTAV";
    {
        // Makes the live-pause area the loop opens. The scope ends the model first, so the opens
        // start from a closed area.
        CRTR_VMGI made;
        ASSERT_EQ(made.Create(lp, DVR_DISC_HDD, 1), 1);
    }
    for (int i = 0; i < 2; ++i) {
        CRTR_VMGI m;
        const std::string out = console([&] { ASSERT_EQ(m.Open(lp, DVR_DISC_HDD, nullptr, 1), 1); });
        EXPECT_NE(out.find("] Check OK!!!\n"), std::string::npos) << out;
        EXPECT_EQ(g_nIsIFOOpenChecked, 0);
        // A live-pause area has no load-check byte, so there is nowhere to record that the check
        // was done, even though the disc type is the hard disk.
        EXPECT_EQ(m.m_pIfoHandle->pbyLoadCheck, 0u);
        // Entry 10 is 900 in the live-pause limits and 4000 in the normal ones, so this tells
        // which set the open chose.
        EXPECT_EQ(m.GetVmgiMaxNs(10), 900);
    }
}

// ---- Create, DeleteAllTitles -----------------------------------------------------------------------

class VmgiCreateTest : public VmgiAreaTest {};

TEST_F(VmgiCreateTest, MakesTheDirectoryAndEmptyTables)
{
    CRTR_VMGI m;
    ASSERT_EQ(m.Create("/usb/new", DVR_DISC_OTHER_TREE, 0), 1);
    struct stat st;
    ASSERT_EQ(stat(host("/usb/new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(m.GetMVOBINs(), 0);
    EXPECT_FALSE(m.HasMVOBSTI());
    EXPECT_EQ(m.m_pMovieVro, nullptr);
    EXPECT_EQ(m.m_oVrNav.byPlayMode, VR_NAV_PLAY_MODE_STOP);
    // Nothing is stored until Write.
    EXPECT_TRUE(names_in("/usb/new").empty());
    // The movie file is opened when it exists.
    const std::string out = console([&] { EXPECT_EQ(m.OpenMVROFile(), 0); });
    EXPECT_EQ(Failures(out, "OpenMVROFile"), 1) << out;
    put_vros("/usb/new", {{"VR_MOVIE.VRO", 1}});
    EXPECT_EQ(m.OpenMVROFile(), 1);
    EXPECT_NE(m.m_pMovieVro, nullptr);
}

TEST_F(VmgiCreateTest, ReadOnlyDiscIsRefused)
{
    // The directory exists, so the refusal comes from the disc type and not from a missing path.
    make_dir("/dvd");
    CRTR_VMGI m;
    int result = -1;
    const std::string out = console([&] { result = m.Create("/dvd", DVR_DISC_OPTICAL, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Failures(out, "Create"), 1) << out;
    EXPECT_EQ(m.m_pReader, nullptr);
    // A refused Create must not keep a reader counted.
    EXPECT_EQ(g_ifo_cache.readers, 0);
}

TEST_F(VmgiCreateTest, DeleteAllTitlesRemovesTheVroFiles)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    // Unlike Create, which returns 0 on an open model, this runs while the area is open and leaves
    // the model usable with empty tables.
    ASSERT_EQ(m.DeleteAllTitles(kFolder, DVR_DISC_OTHER_TREE, 0), 1);
    // The empty tables are stored before the files go.
    EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_MANGR.BUP", "VR_MANGR.IFO"}));
    EXPECT_EQ(m.GetMVOBINs(), 0);
    m.Close();
    // Opening with no VRO file present gives 1 and not 2, which shows that the stored tables no
    // longer announce any.
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    EXPECT_EQ(m.GetOrgPGNs(), 0);
}

// When the empty tables cannot be stored the files stay, and the stored
// tables that show them open with the area's programs.
TEST_F(VmgiCreateTest, DeleteAllTitlesWhoseStoreFailsKeepsTheFiles)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    const std::vector<std::string> before = names_in(kFolder);
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    // Makes every rename in the folder fail with EIO; the last value is how many calls are hit,
    // and -1 sets no limit. The store cannot finish without the rename.
    storage().add_fault({sim::StoreCall::Rename, kFolder, EIO, 0, 1, -1});
    int done = -1;
    console([&] { done = m.DeleteAllTitles(kFolder, DVR_DISC_OTHER_TREE, 0); });
    // Removes the fault, so the reopening below sees the folder under normal conditions.
    storage().reset();
    EXPECT_EQ(done, 0);
    EXPECT_EQ(names_in(kFolder), before);
    // Reopening reads the stored tables instead of the model's memory, so the two programs counted
    // below come from the disk.
    m.Close();
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    EXPECT_EQ(m.GetOrgPGNs(), 2);
}

// A VRO file that does not go is reported: the empty tables are stored and
// do not show it, but its space stays taken.
TEST_F(VmgiCreateTest, DeleteAllTitlesReportsAFileThatStays)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    // One failing unlink, on the still file alone. The movie and audio files must go all the same,
    // so the list below keeps VR_STILL.VRO as the only VRO file.
    storage().add_fault({sim::StoreCall::Unlink, std::string(kFolder) + "/VR_STILL.VRO", EIO, 0, 1, 1});
    int done = -1;
    console([&] { done = m.DeleteAllTitles(kFolder, DVR_DISC_OTHER_TREE, 0); });
    storage().reset();
    EXPECT_EQ(done, 0);
    EXPECT_EQ(names_in(kFolder), (std::vector<std::string>{"VR_MANGR.BUP", "VR_MANGR.IFO", "VR_STILL.VRO"}));
    m.Close();
    ASSERT_EQ(m.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    EXPECT_EQ(m.GetOrgPGNs(), 0);
}

// In live pause the movie file's sectors are used again: it stays.
TEST_F(VmgiCreateTest, DeleteAllTitlesInLivePauseKeepsTheMovieFile)
{
    const char* lp = "/tmp/ramfs/DVD_RTAV";
    make_dir(lp);
    put_vros(lp, {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    CRTR_VMGI m;
    // Called on a model that was not opened: it builds the live-pause tables itself, as the handle
    // and the limits checked below show.
    ASSERT_EQ(m.DeleteAllTitles(lp, DVR_DISC_HDD, 1), 1);
    EXPECT_EQ(names_in(lp), std::vector<std::string>{"VR_MOVIE.VRO"});
    // Comparing the content shows that the file was neither cut nor made anew under the same name.
    EXPECT_TRUE(get_file(std::string(lp) + "/VR_MOVIE.VRO") == vro_content("VR_MOVIE.VRO", 30));
    EXPECT_EQ(m.m_pIfoHandle->byIsLivePause, 1);
    EXPECT_EQ(m.GetVmgiMaxNs(10), 900);
}

// ---- Write ---------------------------------------------------------------------------------------

class VmgiWriteTest : public VmgiAreaTest {};

// Without a handle Write returns 0 and logs nothing, so the case is not reported as a failure.
TEST_F(VmgiWriteTest, NothingToWriteWithoutTables)
{
    CRTR_VMGI m;
    int result = -1;
    const std::string out = console([&] { result = m.Write(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, "");
}

// Write succeeds on the hard disk without producing VR_MANGR.IFO, since the tables already live in
// the working file.
TEST_F(VmgiWriteTest, WorkingFileIsItsOwnStore)
{
    put_hdd(full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1);
    EXPECT_EQ(m.Write(), 1);
    EXPECT_FALSE(exists(std::string(kHddTree) + "/VR_MANGR.IFO"));
}

// ---- limits ---------------------------------------------------------------------------------------

class VmgiLimitsTest : public VmgiAreaTest {};

TEST_F(VmgiLimitsTest, BothColumns)
{
    // Indexed by the number passed to GetVmgiMaxNs, 0 to 18. Both rows are spelled out, so a
    // changed limit has to be changed here too.
    const int normal[] = {255, 2000, 2000, 2000, 2000, 2000, 2000, 999, 999, 999,
                          4000, 200, 64, 100, 12000, 1400, 320, 576, 1100};
    const int live[] = {30, 30, 30, 30, 1, 30, 1, 1, 1, 1, 900, 45, 1, 1, 2700, 315, 5, 9, 11};
    CRTR_VMGI m;
    // Each entry is read four ways: from the process table and from the model, with the normal and
    // then the live-pause set. Switching inside the loop also shows that neither set sticks.
    for (int i = 0; i < VMGI_MAX_NS_COUNT; ++i) {
        SetVmgiMaxNs(nullptr, false);
        EXPECT_EQ(GetVmgiMaxNs(uint8_t(i)), normal[i]) << i;
        SetVmgiMaxNs(nullptr, true);
        EXPECT_EQ(GetVmgiMaxNs(uint8_t(i)), live[i]) << i;
        m.SetVmgiMaxNs(false);
        EXPECT_EQ(m.GetVmgiMaxNs(uint8_t(i)), normal[i]) << i;
        m.SetVmgiMaxNs(true);
        EXPECT_EQ(m.GetVmgiMaxNs(uint8_t(i)), live[i]) << i;
    }
    // The strides are products of the counts.
    for (const int* set : {normal, live}) {
        // For the normal set 3 * 4000 = 12000, for live pause 3 * 900 = 2700. Changing a count
        // without its product would break this.
        EXPECT_EQ(set[14], 3 * set[10]);
        EXPECT_EQ(set[15], 7 * set[11]);
        EXPECT_EQ(set[16], 5 * set[12]);
        EXPECT_EQ(set[17], 9 * set[12]);
        EXPECT_EQ(set[18], 11 * set[13]);
    }
    // The table has 19 entries, so 19 is the first number past it; such numbers give 0 instead of
    // reading beyond the end.
    EXPECT_EQ(GetVmgiMaxNs(19), 0);
    EXPECT_EQ(GetVmgiMaxNs(255), 0);
    EXPECT_EQ(m.GetVmgiMaxNs(19), 0);
}

// A live-pause area opened beside a normal one does not change the normal
// one's limits.
TEST_F(VmgiLimitsTest, EachModelKeepsTheSetOfItsOwnArea)
{
    CRTR_VMGI normal;
    ASSERT_EQ(normal.Create(kFolder, DVR_DISC_OTHER_TREE, 0), 1);
    EXPECT_EQ(normal.GetVmgiMaxNs(14), 12000);
    CRTR_VMGI live;
    ASSERT_EQ(live.Create("/tmp/ramfs/DVD_RTAV", DVR_DISC_HDD, 1), 1);
    EXPECT_EQ(live.GetVmgiMaxNs(14), 2700);
    EXPECT_EQ(live.GetVmgiMaxNs(2), 30);
    EXPECT_EQ(normal.GetVmgiMaxNs(14), 12000);
    EXPECT_EQ(normal.GetVmgiMaxNs(10), 4000);
    // The process table follows the last Open or Create: the file layer lays
    // out the next handle with it.
    EXPECT_EQ(GetVmgiMaxNs(14), 2700);
    live.Close();
    normal.Close();
    // Create stored nothing and there was no Write, hence result 3. Even this failed open switches
    // the process table from the live-pause limits back to the normal ones.
    ASSERT_EQ(normal.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 3);  // nothing stored yet
    EXPECT_EQ(GetVmgiMaxNs(14), 12000);
}

// ---- ReadBlocks, Dofsync_MMAP ---------------------------------------------------------------------

class VmgiReadTest : public VmgiAreaTest {
protected:
    // The base fixture goes first, as the folder is laid out on the storage it prepares. The
    // buffer holds four blocks, the largest read in these tests.
    void SetUp() override
    {
        VmgiAreaTest::SetUp();
        put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
        ASSERT_EQ(m_.Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
        buffer_ = static_cast<uint8_t*>(pli_allocContinuousMemory("", 4 * VLDVD_BLOCK_SIZE, nullptr, nullptr));
    }
    // The model is closed before the base fixture is torn down, so its files are not left open
    // past the storage they lie on.
    void TearDown() override
    {
        pli_freeContinuousMemory("", buffer_);
        m_.Close();
        VmgiAreaTest::TearDown();
    }
    // `times` reads of the movie file from the first on move nothing.
    static void empty_reads(int times)
    {
        // Drops earlier faults and sets the call counts to zero, so a test may call this again and
        // count reads afresh.
        storage().reset();
        // An error number of 0 makes the read return nothing without failing; -1 as `times`
        // applies it to all later reads.
        storage().add_fault({sim::StoreCall::Read, kFolder, 0, 0, 1, times});
    }

    CRTR_VMGI m_;
    // Stays null if the ASSERT in SetUp ends it before the allocation.
    uint8_t* buffer_ = nullptr;
};

TEST_F(VmgiReadTest, ReadsWholeBlocks)
{
    // The arguments are the first block and the block count, and the result is the number of
    // blocks read. Starting at block 2 shows that the offset is applied, as the content is
    // compared from 2 * VLDVD_BLOCK_SIZE on.
    ASSERT_EQ(m_.ReadBlocks(m_.m_pMovieVro, 2, 4, buffer_, 0), 4);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(buffer_), 4 * VLDVD_BLOCK_SIZE) ==
                vro_content("VR_MOVIE.VRO", 30).substr(2 * VLDVD_BLOCK_SIZE, 4 * VLDVD_BLOCK_SIZE));
    // A null file gives -1, distinct from the 0 of a read that moved nothing.
    EXPECT_EQ(m_.ReadBlocks(nullptr, 0, 1, buffer_, 1), -1);
}

// With 0 as the last argument the caller gets the short count as it is: one read, no failure line.
TEST_F(VmgiReadTest, ShortReadWithoutRetryIsReturnedSilently)
{
    empty_reads(1);
    int read = -1;
    const std::string out = console([&] { read = m_.ReadBlocks(m_.m_pMovieVro, 0, 4, buffer_, 0); });
    EXPECT_EQ(read, 0);
    EXPECT_EQ(Failures(out, "ReadBlocks"), 0) << out;
    EXPECT_EQ(storage().calls(sim::StoreCall::Read, kFolder), 1);
}

TEST_F(VmgiReadTest, ShortReadIsRetriedOnce)
{
    empty_reads(1);
    int read = -1;
    std::string out = console([&] { read = m_.ReadBlocks(m_.m_pMovieVro, 0, 4, buffer_, 1); });
    // The retry delivers all four blocks, yet the first attempt is still logged: one failure line
    // does not mean that the call failed.
    EXPECT_EQ(read, 4);
    EXPECT_EQ(Failures(out, "ReadBlocks"), 1) << out;
    EXPECT_EQ(storage().calls(sim::StoreCall::Read, kFolder), 2);

    // The second attempt's count, however short; no third attempt.
    empty_reads(-1);
    out = console([&] { read = m_.ReadBlocks(m_.m_pMovieVro, 0, 4, buffer_, 1); });
    EXPECT_EQ(read, 0);
    EXPECT_EQ(Failures(out, "ReadBlocks"), 1) << out;
    EXPECT_EQ(storage().calls(sim::StoreCall::Read, kFolder), 2);
}

TEST_F(VmgiReadTest, OnlyAWorkingFileIsSynced)
{
    // Forgets the storage calls made by SetUp, so the zeros below speak of Dofsync_MMAP alone.
    storage().reset();
    const std::string out = console([&] { m_.Dofsync_MMAP(); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(storage().calls(sim::StoreCall::Fsync), 0);
    EXPECT_EQ(storage().calls(sim::StoreCall::Msync), 0);
    m_.Close();

    // The tables change through the mapping: its sync makes them last.
    put_hdd(full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    ASSERT_EQ(m_.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1);
    // Opening the working file may itself sync; clearing the counts leaves just the one call under
    // test.
    storage().reset();
    m_.Dofsync_MMAP();
    EXPECT_EQ(storage().calls(sim::StoreCall::Msync, DVR_MMAP_DIR), 1);
    // Together with the line above: one msync in total, and it was the one on the working file's
    // directory.
    EXPECT_EQ(storage().calls(sim::StoreCall::Msync), 1);
    EXPECT_EQ(storage().calls(sim::StoreCall::Fsync), 0);
}

// ---- references, text requests, destruction --------------------------------------------------------

class VmgiObjectTest : public VmgiAreaTest {};

// AddRef returns 1 as a success mark, not the new count: the third call still gives 1 while
// GetRefCount says 3. Release gives 1 for a reference dropped and 0 when there is none, and the
// count does not go below zero.
TEST_F(VmgiObjectTest, ReferenceCount)
{
    CRTR_VMGI m;
    osal_mutex_t caller;
    EXPECT_EQ(m.GetRefCount(), 0);
    EXPECT_EQ(m.Release(), 0);
    EXPECT_EQ(m.GetRefCount(), 0);
    EXPECT_EQ(m.AddRef(nullptr), 1);
    EXPECT_EQ(m.m_pCallerMutex, nullptr);
    EXPECT_EQ(m.AddRef(&caller), 1);
    EXPECT_EQ(m.m_pCallerMutex, &caller);
    EXPECT_EQ(m.AddRef(nullptr), 1);
    EXPECT_EQ(m.m_pCallerMutex, &caller);  // a NULL mutex keeps the one given
    EXPECT_EQ(m.GetRefCount(), 3);
    EXPECT_EQ(m.Release(), 1);
    EXPECT_EQ(m.Release(), 1);
    EXPECT_EQ(m.Release(), 1);
    EXPECT_EQ(m.Release(), 0);
    EXPECT_EQ(m.GetRefCount(), 0);
}

// Off the hard disk each request becomes a CRecFlag with a kind and a small byte payload, queued
// in call order. The test unpacks both payloads to fix their layout.
TEST_F(VmgiObjectTest, RecordingTextRequestsAreQueuedOffTheHardDisk)
{
    CRTR_VMGI m;
    ASSERT_EQ(m.Create(kFolder, DVR_DISC_OTHER_TREE, 0), 1);
    m.xAddRecModeFlag(3);
    char name[] = "Channel 5";
    const VR_REC_SOURCE source{5, name};
    m.xAddRecSourceFlag(VR_REC_SOURCE_TUNER, &source);
    ASSERT_EQ(m.m_aRecFlags.GetSize(), 2);

    const CRecFlag* mode = m.m_aRecFlags[0];
    EXPECT_EQ(mode->m_uKind, VR_REC_FLAG_MODE);
    ASSERT_EQ(mode->m_uUsed, 4u);
    int32_t value = 0;
    // The payload is a plain byte array, so values are copied out instead of being read through a
    // cast pointer that might be misaligned.
    memcpy(&value, mode->m_abPayload, 4);
    EXPECT_EQ(value, 3);

    const CRecFlag* src = m.m_aRecFlags[1];
    EXPECT_EQ(src->m_uKind, VR_REC_FLAG_SOURCE);
    // Layout: the 32-bit source kind first, then a pointer to the record. With 8-byte pointers
    // that is 4 + 8 = 12 bytes, exactly the payload's capacity.
    ASSERT_EQ(src->m_uUsed, 4 + sizeof(VR_REC_SOURCE*));
    memcpy(&value, src->m_abPayload, 4);
    EXPECT_EQ(value, VR_REC_SOURCE_TUNER);
    VR_REC_SOURCE* copy = nullptr;
    memcpy(&copy, src->m_abPayload + 4, sizeof copy);
    ASSERT_NE(copy, nullptr);
    // Both the record and its name must be copies: the caller's are locals here and may be gone by
    // the time the request is taken.
    EXPECT_NE(copy, &source);
    EXPECT_EQ(copy->channel, 5);
    EXPECT_NE(copy->name, name);
    EXPECT_STREQ(copy->name, "Channel 5");
    // The model frees what nobody took (checked by the leak checker).

    CRecFlag flag(VR_REC_FLAG_MODE);
    const uint8_t twelve[12] = {};
    EXPECT_TRUE(flag.Append(twelve, 8));
    // 8 + 5 = 13 exceeds the 12 bytes. The refused append must leave the 8 in place, which is why
    // the next one of 4 still fits and ends at 12.
    EXPECT_FALSE(flag.Append(twelve, 5));
    EXPECT_TRUE(flag.Append(twelve, 4));
    EXPECT_EQ(flag.m_uUsed, 12u);
}

// The same two calls on a hard-disk area leave the queue empty. The source has a null name, which
// must be accepted as well.
TEST_F(VmgiObjectTest, NoTextRequestsOnTheHardDisk)
{
    put_hdd(full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    CRTR_VMGI m;
    ASSERT_EQ(m.Open(kHddTree, DVR_DISC_HDD, nullptr, 0), 1);
    m.xAddRecModeFlag(3);
    const VR_REC_SOURCE source{1, nullptr};
    m.xAddRecSourceFlag(VR_REC_SOURCE_LINE, &source);
    EXPECT_EQ(m.m_aRecFlags.GetSize(), 0);
}

TEST_F(VmgiObjectTest, DestructionClosesEverything)
{
    put_folder(kFolder, full_area(), {{"VR_MOVIE.VRO", 30}, {"VR_STILL.VRO", 4}, {"VR_AUDIO.VRO", 2}});
    // On the heap, so that the destructor runs inside console() and its output can be captured.
    auto* m = new CRTR_VMGI;
    ASSERT_EQ(m->Open(kFolder, DVR_DISC_OTHER_TREE, nullptr, 0), 1);
    // Leaves a request in the queue that nobody takes, so the destructor has something to free.
    m->xAddRecModeFlag(1);
    const std::string out = console([&] { delete m; });
    const char* lines[] = {"######### start delete CRTR_VMGI################ \n", "[rtr_vmgi:", "]:Close()+\n",
                           "]:Close()-\n", "]:~CRTR_VMGI()- ######## start Destroy mutex###########################\n",
                           "]:~CRTR_VMGI()- ########### end Destroy mutex##########################\n"};
    // Each search starts where the last match ended, so the lines must come in this order, while
    // other text may stand between them.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << out;
        at = found + strlen(line);
    }
    // rfind from position 0 can match only at the very start: nothing may be logged before this
    // line.
    EXPECT_EQ(out.rfind("######### start delete", 0), 0u) << out;
    EXPECT_EQ(g_ifo_cache.readers, 0);
}

}  // namespace lifecycle_test
