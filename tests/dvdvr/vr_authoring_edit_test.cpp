// The VR authoring filter's edits and queries as status words: an optical
// disc's edits refused while its queries answer, the refusal and note
// answers, the name halves, a program copied into an empty directory, an
// area that fails its check, the UDF change bracket around the hard-disk
// program edits, and the queries that read the VOBU map and the live-pause
// ring.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "dvdfile/udf_recovery.h"
#include "dvdvr/CVRAuthoring.h"
#include "sim/storage/storage_model.h"
#include "tests/common/store_calls.h"
#include "tests/dvdvr/vmgi_edit_fixture.h"
#include "tests/dvdvr/vr_synth.h"

namespace vr_authoring_edit_test {

using dvr_area::Area;
using dvr_area::movie_cell;
using dvr_area::Program;

namespace {

constexpr uint32_t kStart = 90000;
constexpr const char* kOpticalFolder = "/dev/dvd/DVD_RTAV";

// One program of one VOB of four VOBUs of 10 sectors, an entry point on
// its first frame, and one playlist over the program's cell.
Area one_program()
{
    Area a;
    a.vobs = {edit_vob(0, 4, 10, kStart)};
    a.programs = {Program{1}};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 60), {kStart})};
    a.playlists = {dvr_area::Playlist{{movie_cell(1, kStart, frame_ptm(kStart, 60))}}};
    return a;
}

// The filter with its live-pause ring state set by the test.
class RingFilter : public CVRAuthoring {
public:
    CRTR_VMGI* Model() { return m_pRtrVmgi; }
    void SetRing(uint32_t writePtr, uint32_t cells, uint32_t cellSectors, uint32_t vobWraps, uint32_t writerWraps)
    {
        m_nRingWritePtr = writePtr;
        m_nRingCells = cells;
        m_nCellSectors = cellSectors;
        m_nVOBWraps = vobWraps;
        m_nWriterWraps = writerWraps;
    }
};

class VrAuthoringEditTest : public VmgiAreaTest {
protected:
    void TearDown() override
    {
        // Close releases the filter's model.
        if (filter_ != nullptr)
            console([&] { filter_->Close(); });
        filter_.reset();
        VmgiAreaTest::TearDown();
    }

    // A filter with a model of its own opened on `dir`.
    void Attach(const std::string& dir, uint8_t type)
    {
        auto* model = new CRTR_VMGI;
        int opened = 0;
        console([&] { opened = model->Open(dir.c_str(), type, nullptr, 0); });
        // An optical disc opens with its verdict 2 (no recording).
        ASSERT_EQ(opened, type == DVR_DISC_OPTICAL ? 2 : 1);
        filter_ = std::make_unique<RingFilter>();
        ASSERT_EQ(filter_->SetRtrVmgi(model), S_OK);
    }

    static int Lines(const std::string& out, const std::string& name)
    {
        const std::regex line("\\[VRAuthoring\\.cpp:[0-9]+\\]" + name + "\\(\\) failed -------------------------------------> :\\(");
        return int(std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator()));
    }

    // A board whose hard-disk tree lies on a UDF partition with recovery:
    // the mount table, the kernel's block list and the partition's device.
    void ArrangeUdf() const
    {
        arrange_udf_board();
        if (!exists(UDF_WORKING_FILE ".bak"))
            put_file(UDF_WORKING_FILE ".bak", get_file(UDF_WORKING_FILE));
    }

    // The one-program area without its playlist, on the hard disk.
    static Area HddProgram()
    {
        Area a = one_program();
        a.playlists.clear();
        return a;
    }

    // A filter on the hard-disk tree of `area` with the UDF recovery board.
    void AttachUdfHdd(const Area& area, int vroBlocks = 40)
    {
        put_hdd(area, {{"VR_MOVIE.VRO", vroBlocks}});
        ArrangeUdf();
        Attach(kHddTree, DVR_DISC_HDD);
    }

    // The hard-disk area of `area` in the tree of the filter path "/hdd/dvdvr"
    // (so that the filter's set-up takes it for the hard disk), with the UDF
    // recovery board when `udf`, and a filter with a model on it.
    static constexpr const char* kHddSetUpPath = "/hdd/dvdvr";
    static constexpr const char* kHddSetUpTree = "/hdd/dvdvr/DVD_RTAV";
    void AttachHddSetUpArea(const Area& area, bool udf)
    {
        put_hdd(area, {});
        make_dir(kHddSetUpTree);
        put_vros(kHddSetUpTree, {{"VR_MOVIE.VRO", 40}});
        if (udf)
            ArrangeUdf();
        Attach(kHddSetUpTree, DVR_DISC_HDD);
    }

    // Remounts of the UDF partition run so far: one per bracket that ended.
    static int UdfRemounts()
    {
        int n = 0;
        for (const auto& argv : sim::StorageModel::get().runs())
            n += argv == std::vector<std::string>{"mount", "-o", "remount", "/dev/sda2", UDF_MOUNT_POINT};
        return n;
    }

    std::unique_ptr<RingFilter> filter_;
};

// On "/dev/dvd/" every edit gives E_FAIL with its failure line and the
// tables stay; the queries answer.
TEST_F(VrAuthoringEditTest, OpticalDiscEditsRefused)
{
    put_folder(kOpticalFolder, one_program(), {{"VR_MOVIE.VRO", 40}});
    Attach(kOpticalFolder, DVR_DISC_OPTICAL);
    CVRAuthoring& f = *filter_;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
    };
    const Case cases[] = {
        {"DelPG", [&] { return f.DelPG(1, 0); }},
        {"DividePG", [&] { return f.DividePG(1, 1, 20); }},
        {"CombinePG", [&] { return f.CombinePG(1, 2); }},
        {"DividePL", [&] { return f.DividePL(1, 1, 20); }},
        {"ABDelPG", [&] { return f.ABDelPG(1, 1, 1, 1, 30, nullptr); }},
        {"DelPLEP", [&] { return f.DelPLEP(1, 1); }},
        {"AddPLEP", [&] { return f.AddPLEP(1, 1, 20); }},
        {"DelOrgPGEP", [&] { return f.DelOrgPGEP(1, 1); }},
        {"AddOrgPGEP", [&] { return f.AddOrgPGEP(1, 20); }},
        {"SetPLName", [&] { return f.SetPLName(1, "new", nullptr); }},
        {"SetOrgPGName", [&] { return f.SetOrgPGName(1, "new", nullptr); }},
        {"SetDiscRepName", [&] { return f.SetDiscRepName("new", nullptr); }},
        {"DelPL", [&] { return f.DelPL(1); }},
        {"ABDelPL", [&] { return f.ABDelPL(1, 1, 1, 1, 30); }},
        {"SetTitleEditStatus", [&] { return f.SetTitleEditStatus(1, 1); }},
        {"SetOrgPGProtectState", [&] { return f.SetOrgPGProtectState(1, 1); }},
        {"SetDiscStillTime", [&] { return f.SetDiscStillTime(5); }},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        const std::string out = console([&] { hr = c.call(); });
        EXPECT_EQ(hr, E_FAIL) << c.name;
        EXPECT_EQ(Lines(out, c.name), 1) << c.name << out;
    }
    char first[8];
    int length = -1;
    EXPECT_EQ(f.GetPLName(1, first, sizeof first, &length, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(length, 0);
    int cell = 0, inCell = 0, inTitle = 0;
    int n = -1, cellsOut = -1, h = -1, m = -1, sec = -1, fr = -1;
    EXPECT_EQ(f.GetOrgPGNs(&n), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f.GetPLNs(&n), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f.GetOrgPGCellNs(1, &cellsOut), S_OK);
    EXPECT_EQ(cellsOut, 1);
    EXPECT_EQ(f.GetOrgPGLength(1, &h, &m, &sec, &fr), S_OK);
    EXPECT_EQ(sec * 30 + fr, 60);
    EXPECT_EQ(f.GetOrgPGCellNs(2, &cellsOut), E_FAIL);
    uint64_t frames = 7;
    EXPECT_EQ(f.GetFrameFromSec(0, 2, 0, &frames), S_OK);
    EXPECT_GT(frames, 0u);
    uint8_t kind = 9;
    EXPECT_EQ(f.GetPbInfoFromPGLPbTime(0, 1, 20, &kind, &cell, &inCell), S_OK);
    EXPECT_EQ(inCell, 20);
    int rate = 0;
    EXPECT_EQ(f.GetFrameRate(&rate), S_OK);
    EXPECT_EQ(rate, 30);
    char type = 0;
    EXPECT_EQ(f.GetOrgPGEP(1, 1, &cell, &type, &inCell, &inTitle), S_OK);
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(inCell, 1);
    // Numbers outside the tables' ranges are refused before the model.
    for (const auto& c : {std::pair{100, 1}, std::pair{1, 1000}, std::pair{0, 1}}) {
        const int pl = c.first, ep = c.second;
        const std::string out = console([&] { EXPECT_EQ(f.GetPLEP(pl, ep, &cell, &type, &inCell, &inTitle), E_FAIL); });
        EXPECT_EQ(Lines(out, "GetPLEP"), 1) << out;
    }
}

// The notes and refusals of the model become S_FALSE; failures E_FAIL with
// the failure line.
TEST_F(VrAuthoringEditTest, NotesAndRefusals)
{
    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 40}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    CVRAuthoring& f = *filter_;
    std::string out;
    // The first entry point on the program's start stays: note 2.
    out = console([&] { EXPECT_EQ(f.DelOrgPGEP(1, 1), S_FALSE); });
    EXPECT_EQ(Lines(out, "DelOrgPGEP"), 0) << out;
    // An entry point already on that frame: refused with -1.
    EXPECT_EQ(f.AddOrgPGEP(1, 1), S_FALSE);
    EXPECT_EQ(f.AddOrgPGEP(1, 20), S_OK);
    EXPECT_EQ(f.AddPLEP(1, 1, 20), S_OK);
    EXPECT_EQ(f.AddPLEP(1, 1, 20), S_FALSE);
    out = console([&] { EXPECT_EQ(f.AddOrgPGEP(1, 0), S_FALSE); });
    out = console([&] { EXPECT_EQ(f.DelOrgPGEP(1, 9), E_FAIL); });
    EXPECT_EQ(Lines(out, "DelOrgPGEP"), 1) << out;
    out = console([&] { EXPECT_EQ(f.DelPG(2, 0), E_FAIL); });
    EXPECT_EQ(Lines(out, "DelPG"), 1) << out;
    HRESULT hr = E_FAIL;
    out = console([&] { hr = f.DividePL(1, 1, 20); });
    EXPECT_EQ(hr, S_OK) << out;
    out = console([&] { hr = f.CombinePG(1, 1); });
    EXPECT_EQ(hr, E_FAIL) << out;
    EXPECT_EQ(Lines(out, "CombinePG"), 1) << out;
    // No model: E_FAIL without a line.
    CVRAuthoring bare;
    out = console([&] { EXPECT_EQ(bare.DelPLEP(1, 1), E_FAIL); });
    EXPECT_EQ(Lines(out, "DelPLEP"), 0) << out;
}

// Name halves: a null second text keeps its half, a 70-character first is
// stored as its first 64; a 12-character first into 8 bytes is cut,
// unterminated, with S_FALSE.
TEST_F(VrAuthoringEditTest, NameHalves)
{
    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 40}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    CVRAuthoring& f = *filter_;
    ASSERT_EQ(f.SetPLName(1, "twelve chars", "second half"), S_OK);
    char first[8], second[64];
    int firstLength = 0, secondLength = 0;
    memset(first, 'x', sizeof first);
    EXPECT_EQ(f.GetPLName(1, first, sizeof first, &firstLength, second, sizeof second, &secondLength), S_FALSE);
    EXPECT_EQ(firstLength, 12);
    EXPECT_EQ(std::string(first, sizeof first), "twelve c");
    EXPECT_EQ(secondLength, 11);
    EXPECT_STREQ(second, "second half");
    const std::string seventy(70, 'a');
    ASSERT_EQ(f.SetPLName(1, seventy.c_str(), nullptr), S_OK);
    char whole[65] = {};
    EXPECT_EQ(f.GetPLName(1, whole, 64, &firstLength, second, sizeof second, &secondLength), S_OK);
    EXPECT_EQ(firstLength, 64);
    EXPECT_EQ(std::string(whole), seventy.substr(0, 64));
    EXPECT_STREQ(second, "second half");
    ASSERT_EQ(f.SetOrgPGName(1, nullptr, "program"), S_OK);
    EXPECT_EQ(f.GetOrgPGName(1, whole, sizeof whole, &firstLength, second, sizeof second, &secondLength), S_OK);
    EXPECT_STREQ(second, "program");
}

// CopyPG into a directory without a DVD-VR structure makes one; the copy's
// movie file holds the source VOB's sectors.
TEST_F(VrAuthoringEditTest, CopyIntoAnEmptyDirectory)
{
    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 64}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    make_dir("/usb/COPY");
    HRESULT hr = E_FAIL;
    const std::string out = console([&] { hr = filter_->CopyPG(1, "/usb/COPY/"); });
    ASSERT_EQ(hr, S_OK) << out;
    EXPECT_TRUE(exists("/usb/COPY/DVD_RTAV/VR_MANGR.IFO"));
    EXPECT_TRUE(get_file("/usb/COPY/DVD_RTAV/VR_MOVIE.VRO") ==
                vro_content("VR_MOVIE.VRO", 64).substr(0, 40 * VLDVD_BLOCK_SIZE));
    // cmp finds the copy equal to the source's first 40 sectors, and no longer.
    const std::string source = host(std::string(kFolder) + "/VR_MOVIE.VRO");
    const std::string copied = host("/usb/COPY/DVD_RTAV/VR_MOVIE.VRO");
    EXPECT_EQ(system(("cmp -s -n " + std::to_string(40 * VLDVD_BLOCK_SIZE) + " '" + source + "' '" + copied + "'")
                         .c_str()),
              0);
    EXPECT_EQ(size_of("/usb/COPY/DVD_RTAV/VR_MOVIE.VRO"), 40 * VLDVD_BLOCK_SIZE);
    CRTR_VMGI copy;
    int opened = 0;
    console([&] { opened = copy.Open("/usb/COPY/DVD_RTAV", DVR_DISC_OTHER_TREE, nullptr, 0); });
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(copy.GetOrgPGNs(), 1);
    EXPECT_EQ(copy.GetMVOBINs(), 1);
    copy.Close();
}

// A copy reads its source whole: transfers that the disk answers short are
// read again (the copy holds the source's sectors), and a source that
// shrank after it was opened fails the copy, which leaves no program
// behind, instead of copying what the read buffer held before.
TEST_F(VrAuthoringEditTest, CopyReadsItsSourceWhole)
{
    const std::string source = std::string(kFolder) + "/VR_MOVIE.VRO";
    const struct {
        const char* what;
        bool shrink;
        HRESULT expected;
    } cases[] = {
        {"short transfers", false, S_OK},
        {"a source that shrank", true, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 64}});
        Attach(kFolder, DVR_DISC_OTHER_TREE);
        std::filesystem::remove_all(host("/usb/COPY"));
        make_dir("/usb/COPY");
        if (c.shrink) {
            ASSERT_EQ(truncate(host(source).c_str(), off_t(35) * VLDVD_BLOCK_SIZE + 100), 0);
        } else {
            storage().add_fault({sim::StoreCall::Read, source, 0, 3000, 1, -1});
        }
        HRESULT hr = S_FALSE;
        const std::string out = console([&] { hr = filter_->CopyPG(1, "/usb/COPY/"); });
        storage().reset();
        EXPECT_EQ(hr, c.expected) << out;
        const std::string copied = "/usb/COPY/DVD_RTAV/VR_MOVIE.VRO";
        if (c.expected == S_OK) {
            EXPECT_TRUE(get_file(copied) == vro_content("VR_MOVIE.VRO", 64).substr(0, 40 * VLDVD_BLOCK_SIZE));
        } else {
            CRTR_VMGI copy;
            int opened = 0;
            console([&] { opened = copy.Open("/usb/COPY/DVD_RTAV", DVR_DISC_OTHER_TREE, nullptr, 0); });
            EXPECT_EQ(opened, 1);
            EXPECT_EQ(copy.GetOrgPGNs(), 0);
            console([&] { copy.Close(); });
        }
        console([&] { filter_->Close(); });
        filter_.reset();
    }
}

// A destination area whose Open fails, with its tables still there: the
// still file the tables announce is missing (answer 2), or the read of
// VR_MANGR.IFO fails once (answer 3). The copy is refused with its failure
// line and every file of the destination stays as it was.
TEST_F(VrAuthoringEditTest, CopyLeavesADestinationThatDidNotOpen)
{
    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 64}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    const std::string dest = "/usb/DEST/DVD_RTAV";
    // Two programs of one VOB each and a still group.
    Area two = one_program();
    two.playlists.clear();
    two.vobs = {edit_vob(0, 4, 10, kStart), edit_vob(40, 2, 10, 2 * kStart)};
    two.groups = {dvr_area::StillGroup{0, {dvr_area::StillEntry{0, 1}}}};
    two.programs = {Program{1}, Program{2}};
    two.cells.push_back(movie_cell(2, 2 * kStart, frame_ptm(2 * kStart, 30)));
    two.cells.push_back(dvr_area::still_cell(1, 1, 1));
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"still file missing", [&] { std::filesystem::remove(host(dest + "/VR_STILL.VRO")); }},
        {"VR_MANGR.IFO unread",
         // the first read in the destination is the one of VR_MANGR.IFO
         [&] { storage().add_fault({sim::StoreCall::Read, dest + "/", EIO, 0, 1, 1}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host("/usb/DEST"));
        put_folder(dest, two, {{"VR_MOVIE.VRO", 60}, {"VR_STILL.VRO", 2}});
        c.arrange();
        std::map<std::string, std::string> before;
        for (const std::string& name : names_in(dest))
            before[name] = get_file(dest + "/" + name);
        HRESULT hr = S_OK;
        const std::string out = console([&] { hr = filter_->CopyPG(1, "/usb/DEST"); });
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(Lines(out, "CopyPG"), 1) << out;
        std::map<std::string, std::string> after;
        for (const std::string& name : names_in(dest))
            after[name] = get_file(dest + "/" + name);
        EXPECT_TRUE(after == before) << "the destination was changed";
        storage().reset();
    }
}

// A copy from the hard disk into a folder whose area does not open: an
// existing but empty DVD_RTAV folder (the copy makes the area there), a
// damaged VR_MANGR.IFO or one that does not read (the copy is refused).
// Neither touches the hard disk's working file: the source model still
// answers from it, and the copy holds the source's sectors.
TEST_F(VrAuthoringEditTest, CopyFromTheHardDiskIntoAFolderThatDoesNotOpen)
{
    put_hdd(HddProgram(), {{"VR_MOVIE.VRO", 40}});
    Attach(kHddTree, DVR_DISC_HDD);
    const std::string dest = "/usb/DEST/DVD_RTAV";
    const struct {
        const char* what;
        std::function<void()> arrange;
        HRESULT expected;
    } cases[] = {
        {"an empty folder", [] {}, S_OK},
        {"a damaged VR_MANGR.IFO", [&] { put_file(dest + "/VR_MANGR.IFO", "not tables"); }, E_FAIL},
        {"VR_MANGR.IFO unread",
         [&] {
             put_folder(dest, one_program(), {{"VR_MOVIE.VRO", 40}});
             // the first read in the destination is the one of VR_MANGR.IFO
             storage().add_fault({sim::StoreCall::Read, dest + "/", EIO, 0, 1, 1});
         },
         E_FAIL},
    };
    const DVR_IFO_MMAP_STATE mapped = g_dvrIfoMmapState;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host("/usb/DEST"));
        make_dir(dest);
        c.arrange();
        HRESULT hr = S_FALSE;
        const std::string out = console([&] { hr = filter_->CopyPG(1, "/usb/DEST"); });
        storage().reset();
        EXPECT_EQ(hr, c.expected) << out;
        EXPECT_EQ(g_dvrIfoMmapState.i32IfoMapData, mapped.i32IfoMapData);
        EXPECT_EQ(g_dvrIfoMmapState.fhIfoMap, mapped.fhIfoMap);
        int programs = 0, start = -1;
        EXPECT_EQ(filter_->GetOrgPGNs(&programs), S_OK);
        EXPECT_EQ(programs, 1);
        EXPECT_EQ(filter_->Model()->GetOrgPGStartSector(1, &start), 1);
        EXPECT_EQ(start, 0);
        if (c.expected == S_OK) {
            EXPECT_TRUE(get_file(dest + "/VR_MOVIE.VRO") == vro_content("VR_MOVIE.VRO", 40));
        }
    }
}

// A copy whose store fails takes its sectors back; a copy into an area
// whose movie file has sectors the tables do not describe (as a copy cut
// short leaves them) puts its data where its VOB's address says.
TEST_F(VrAuthoringEditTest, CopiedDataLiesWhereItsAddressSays)
{
    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 64}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    const std::string dest = "/usb/DEST/DVD_RTAV";
    Area one = one_program();
    one.playlists.clear();
    const std::string ownData = pattern(size_t(40) * VLDVD_BLOCK_SIZE, 11);
    const std::string source = get_file(std::string(kFolder) + "/VR_MOVIE.VRO").substr(0, 40 * VLDVD_BLOCK_SIZE);
    const std::string tail = pattern(size_t(40) * VLDVD_BLOCK_SIZE, 12);
    for (const bool leftover : {false, true}) {
        SCOPED_TRACE(leftover ? "a tail the tables do not describe" : "the store fails");
        std::filesystem::remove_all(host("/usb/DEST"));
        put_folder(dest, one, {});
        put_file(dest + "/VR_MOVIE.VRO", ownData + (leftover ? tail : ""));
        const std::string ifo = get_file(dest + "/VR_MANGR.IFO");
        HRESULT hr = E_FAIL;
        std::string out;
        if (!leftover) {
            // The rename that would replace VR_MANGR.IFO fails.
            storage().add_fault({sim::StoreCall::Rename, dest + "/VR_MANGR.IFO", EIO, 0, 1, 1});
            out = console([&] { hr = filter_->CopyPG(1, "/usb/DEST"); });
            storage().reset();
            EXPECT_EQ(hr, E_FAIL) << out;
            EXPECT_TRUE(get_file(dest + "/VR_MANGR.IFO") == ifo);
            EXPECT_TRUE(get_file(dest + "/VR_MOVIE.VRO") == ownData) << "the copied sectors stay";
        }
        out = console([&] { hr = filter_->CopyPG(1, "/usb/DEST"); });
        ASSERT_EQ(hr, S_OK) << out;
        CRTR_VMGI copy;
        int opened = 0;
        console([&] { opened = copy.Open(dest.c_str(), DVR_DISC_OTHER_TREE, nullptr, 0); });
        ASSERT_EQ(opened, 1);
        ASSERT_EQ(copy.GetOrgPGNs(), 2);
        int start = -1;
        ASSERT_EQ(copy.GetOrgPGStartSector(2, &start), 1);
        EXPECT_EQ(start, 40);
        const std::string movie = get_file(dest + "/VR_MOVIE.VRO");
        ASSERT_GE(movie.size(), size_t(80) * VLDVD_BLOCK_SIZE);
        EXPECT_TRUE(movie.substr(0, 40 * VLDVD_BLOCK_SIZE) == ownData);
        EXPECT_TRUE(movie.substr(size_t(start) * VLDVD_BLOCK_SIZE, 40 * VLDVD_BLOCK_SIZE) == source)
            << "program 2 plays other data";
        copy.Close();
    }
}

// A cut of the movie file that the model refuses or the disc does not
// make fails with the failure line; a cut that is made answers S_OK.
TEST_F(VrAuthoringEditTest, MovieFileCutAnswers)
{
    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 40}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    const std::string movie = std::string(kFolder) + "/VR_MOVIE.VRO";
    const struct {
        const char* what;
        bool udf;
        int32_t first, last;
        HRESULT expected;
        int64_t sectors;
    } cases[] = {
        {"not a UDF disc", false, 2, 3, E_FAIL, 40},
        {"past the end", true, 38, 40, E_FAIL, 40},
        {"last before first", true, 5, 4, E_FAIL, 40},
        {"cut", true, 2, 3, S_OK, 38},
    };
    for (const auto& c : cases) {
        storage().reset();
        if (c.udf)
            storage().set_statfs(kFolder, sim::StatfsAnswer{sim::kFsTypeUdf});
        HRESULT hr = S_OK;
        const std::string out = console([&] { hr = filter_->ABDelVROFile(0, c.first, c.last); });
        EXPECT_EQ(hr, c.expected) << c.what << out;
        EXPECT_EQ(Lines(out, "ABDelVROFile"), c.expected == S_OK ? 0 : 1) << c.what << out;
        EXPECT_EQ(size_of(movie), c.sectors * VLDVD_BLOCK_SIZE) << c.what;
    }
}

// A hard-disk area whose load check fails, as an unclean close left it: a
// program with no cell. The filter's Open reports the model's own answer
// for it, distinct from "already open", and CopyPG into it is refused with
// the area left as it was instead of made empty.
TEST_F(VrAuthoringEditTest, AreaThatFailsItsCheckIsReported)
{
    make_dir("/tmp");
    make_dir(UDF_RECOVERY_DIR);
    make_dir("/hdd/dvdvr/DVD_RTAV");
    Area broken;
    broken.programs = {Program{1}};
    const std::string working = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;
    ASSERT_TRUE(dvr_area::put_working_file(broken, host(working), 1));

    RingFilter opener;
    int result = -1;
    HRESULT hr = S_OK;
    std::string out = console([&] { hr = opener.Open("/hdd/dvdvr", &result); });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(result, CRTR_VMGI::kOpenCheckFailed);
    EXPECT_NE(out.find("Open()- /hdd/dvdvr/DVD_RTAV failed its check: no repair covers it"), std::string::npos)
        << out;

    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 64}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    g_nIsIFOOpenChecked = 0;
    const std::string before = get_file(working);
    out = console([&] { hr = filter_->CopyPG(1, "/hdd/dvdvr"); });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_NE(out.find("CopyPG()- /hdd/dvdvr/DVD_RTAV failed its check"), std::string::npos) << out;
    EXPECT_EQ(Lines(out, "CopyPG"), 1) << out;
    EXPECT_TRUE(get_file(working) == before) << "the area is not made empty";
}

// On the hard disk a program deletion whose UDF bracket cannot start (no
// UDF metadata list on this board) is refused before the model changes.
TEST_F(VrAuthoringEditTest, HardDiskEditWithoutBracketRefused)
{
    Area a = one_program();
    a.playlists.clear();
    put_hdd(a, {{"VR_MOVIE.VRO", 40}});
    Attach(kHddTree, DVR_DISC_HDD);
    for (const bool ab : {false, true}) {
        HRESULT hr = S_OK;
        int raw = -7;
        const std::string out =
            console([&] { hr = ab ? filter_->ABDelPG(1, 1, 1, 1, 30, &raw) : filter_->DelPG(1, 0); });
        EXPECT_EQ(hr, E_FAIL) << ab;
        EXPECT_EQ(Lines(out, ab ? "ABDelPG" : "DelPG"), 1) << out;
        EXPECT_EQ(raw, -7);
        int n = 0;
        EXPECT_EQ(filter_->GetOrgPGNs(&n), S_OK);
        EXPECT_EQ(n, 1);
    }
}

// A refused playlist division (a part under 2 s) is a note: S_FALSE
// without a failure line.
TEST_F(VrAuthoringEditTest, PlaylistDivisionNote)
{
    Area a = one_program();
    a.playlists = {dvr_area::Playlist{{movie_cell(1, kStart, frame_ptm(kStart, 45))}}};
    put_folder(kFolder, a, {{"VR_MOVIE.VRO", 40}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    HRESULT hr = E_FAIL;
    const std::string out = console([&] { hr = filter_->DividePL(1, 1, 20); });
    EXPECT_EQ(hr, S_FALSE) << out;
    EXPECT_EQ(Lines(out, "DividePL"), 0) << out;
    int n = 0;
    EXPECT_EQ(filter_->GetPLNs(&n), S_OK);
    EXPECT_EQ(n, 1);
}

// The hard-disk program edits run inside the UDF change bracket: the lock
// is made before the model's call and the partition remounted after it,
// also when the edit fails; nothing of the change is left.
TEST_F(VrAuthoringEditTest, UdfBracketAroundProgramEdits)
{
    Area a = one_program();
    a.vobs = {edit_vob(0, 40, 5, kStart)};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 600), {kStart})};
    a.playlists.clear();
    // The tree is on the UDF partition: a program's range is cut from the
    // movie file in place.
    storage().set_statfs("/hdd", sim::StatfsAnswer{sim::kFsTypeUdf});
    AttachUdfHdd(a, 200);
    RingFilter& f = *filter_;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    int raw = -7;
    const Case cases[] = {
        {"DividePG", [&] { return f.DividePG(1, 1, 300); }, S_OK},
        {"CombinePG", [&] { return f.CombinePG(1, 1); }, E_FAIL},
        {"CombinePG", [&] { return f.CombinePG(1, 2); }, S_OK},
        {"ABDelPG", [&] { return f.ABDelPG(1, 1, 100, 1, 200, &raw); }, S_OK},
        {"DelPG", [&] { return f.DelPG(2, 0); }, E_FAIL},
        {"DelPG", [&] { return f.DelPG(1, 0); }, S_OK},
    };
    for (const Case& c : cases) {
        const int remounts = UdfRemounts();
        HRESULT hr = S_OK;
        const std::string out = console([&] { hr = c.call(); });
        EXPECT_EQ(hr, c.expected) << c.name << out;
        EXPECT_EQ(UdfRemounts(), remounts + 1) << c.name << out;
        const size_t start = out.find("create lock file...");
        const size_t end = out.find("[Remount UDF partition]");
        ASSERT_NE(start, std::string::npos) << c.name << out;
        ASSERT_NE(end, std::string::npos) << c.name << out;
        EXPECT_LT(start, end) << c.name;
        EXPECT_NE(out.find("delete lock file...", end), std::string::npos) << c.name << out;
        // A failure is reported between the bracket's start and its end.
        if (c.expected == E_FAIL) {
            const size_t failed = out.find(std::string(c.name) + "() failed");
            EXPECT_TRUE(failed > start && failed < end) << c.name << out;
        }
        EXPECT_FALSE(exists(UDF_LOCK_UDF)) << c.name;
        EXPECT_FALSE(exists(UDF_LOCK_IFO)) << c.name;
    }
    EXPECT_EQ(raw, 1);
}

// A name set outside a bracket (S_OK) survives the repair of the next
// program edit cut short: the repair returns the working file to the
// moment the edit's bracket started, not to an older backup.
TEST_F(VrAuthoringEditTest, ARepairKeepsANameSetBeforeTheEdit)
{
    // Two recordings of four VOBUs, their programs rebuilt from the data,
    // so that the open after the repair finds them whole.
    {
        make_dir(kHddTree);
        CRTR_VMGI m;
        console([&] { ASSERT_EQ(m.Create(kHddTree, DVR_DISC_HDD, 0), 1); });
        const std::string recording = vr_synth::stream(4, true, true);
        put_file(std::string(kHddTree) + "/VR_MOVIE.VRO", recording + recording);
        console([&] {
            ASSERT_EQ(m.xRecovery(0, kHddTree, 8), 1);
            ASSERT_EQ(m.xRecovery(8, kHddTree, 16), 1);
            m.Close();
            dvrIfoClose_MMAP_File();
        });
    }
    storage().set_statfs("/hdd", sim::StatfsAnswer{sim::kFsTypeUdf});
    ArrangeUdf();
    Attach(kHddTree, DVR_DISC_HDD);
    HRESULT hr = E_FAIL;
    console([&] { hr = filter_->SetOrgPGName(1, "kept", nullptr); });
    ASSERT_EQ(hr, S_OK);
    // That process ends; the next one's deletion is cut as it would cut the
    // movie file. The child starts its own filter (no thread of this
    // process is copied into it half way).
    console([&] {
        filter_->Close();
        dvrIfoClose_MMAP_File();
    });
    filter_.reset();
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(2);
        auto* model = new CRTR_VMGI;
        RingFilter f;
        if (model->Open(kHddTree, DVR_DISC_HDD, nullptr, 0) != 1 || f.SetRtrVmgi(model) != S_OK)
            _exit(3);
        storage().set_counted_fault({{sim::StoreCall::Ioctl}, kHddTree, EIO, 1, false, true});
        f.DelPG(2, 0);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == sim::kStorageCrashStatus) << status;
    // The restart: the repair.
    ASSERT_TRUE(exists(UDF_LOCK_UDF));
    console([&] { EXPECT_EQ(check_record_udf(), 0); });
    Attach(kHddTree, DVR_DISC_HDD);
    int programs = 0;
    EXPECT_EQ(filter_->GetOrgPGNs(&programs), S_OK);
    EXPECT_EQ(programs, 2);
    char first[65] = {}, second[65] = {};
    int firstLength = 0, secondLength = 0;
    EXPECT_EQ(filter_->GetOrgPGName(1, first, 64, &firstLength, second, 64, &secondLength), S_OK);
    EXPECT_STREQ(first, "kept");
}

// In live pause a failed join still ends the bracket.
TEST_F(VrAuthoringEditTest, FailedJoinInLivePauseEndsTheBracket)
{
    AttachUdfHdd(HddProgram());
    console([&] { ASSERT_EQ(filter_->SetLivePause(true, 2, 1, 5120), S_OK); });
    HRESULT hr = S_OK;
    const std::string out = console([&] { hr = filter_->CombinePG(1, 1); });
    EXPECT_EQ(hr, E_FAIL) << out;
    EXPECT_EQ(Lines(out, "CombinePG"), 1) << out;
    EXPECT_EQ(UdfRemounts(), 1) << out;
    EXPECT_FALSE(exists(UDF_LOCK_UDF));
    EXPECT_FALSE(exists(UDF_LOCK_IFO));
    // The next edit starts a fresh bracket.
    const std::string next = console([&] { hr = filter_->CombinePG(1, 1); });
    EXPECT_EQ(UdfRemounts(), 2) << next;
}

// An edit whose UDF remount fails is not committed: it fails, its lock
// stays, and the next edit is refused before the model changes, until the
// check repairs the change; then edits run again.
TEST_F(VrAuthoringEditTest, AnEditWhoseBracketCannotEndFails)
{
    Area a = one_program();
    a.vobs = {edit_vob(0, 40, 5, kStart)};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 600), {kStart})};
    a.playlists.clear();
    AttachUdfHdd(a, 200);
    storage().script_run("mount", {256});
    HRESULT hr = S_OK;
    std::string out = console([&] { hr = filter_->DividePG(1, 1, 300); });
    EXPECT_EQ(hr, E_FAIL) << out;
    EXPECT_EQ(Lines(out, "DividePG"), 1) << out;
    EXPECT_TRUE(exists(UDF_LOCK_UDF));
    int before = 0;
    EXPECT_EQ(filter_->GetOrgPGNs(&before), S_OK);
    out = console([&] { hr = filter_->DelPG(1, 0); });
    EXPECT_EQ(hr, E_FAIL) << out;
    EXPECT_NE(out.find("start_record_udf: a change that did not end is left"), std::string::npos) << out;
    int n = 0;
    EXPECT_EQ(filter_->GetOrgPGNs(&n), S_OK);
    EXPECT_EQ(n, before);
    EXPECT_EQ(UdfRemounts(), 1) << "the refused edit opens no bracket";
    // The repair runs before the tree is opened again.
    console([&] { filter_->Close(); });
    filter_.reset();
    console([&] { EXPECT_EQ(check_record_udf(), 0); });
    EXPECT_FALSE(exists(UDF_LOCK_UDF));
    Attach(kHddTree, DVR_DISC_HDD);
    out = console([&] { hr = filter_->DividePG(1, 1, 300); });
    EXPECT_EQ(hr, S_OK) << out;
}

// A set-up of the hard-disk area makes the working file anew inside the
// UDF bracket: its end copies the new file whole into the backup and
// leaves no lock, so that no later repair rolls the set-up back. A set-up
// whose bracket cannot end fails.
TEST_F(VrAuthoringEditTest, ASetUpEndsItsBracketOnTheNewWorkingFile)
{
    for (const bool remount_fails : {false, true}) {
        AttachHddSetUpArea(HddProgram(), true);
        if (remount_fails)
            storage().script_run("mount", {256});
        HRESULT hr = S_OK;
        int result = 0;
        const std::string out = console([&] { hr = filter_->Initialize(kHddSetUpPath, &result); });
        EXPECT_EQ(hr, remount_fails ? E_FAIL : S_OK) << out;
        EXPECT_EQ(exists(UDF_LOCK_UDF), remount_fails);
        if (!remount_fails) {
            EXPECT_FALSE(exists(UDF_LOCK_IFO));
            EXPECT_FALSE(exists(UDF_BLOCK_DATA));
            EXPECT_TRUE(get_file(UDF_WORKING_FILE ".bak") == get_file(UDF_WORKING_FILE));
        }
        console([&] { filter_->Close(); });
        filter_.reset();
        console([&] { check_record_udf(); });
    }
}

// A set-up that is a process's first hard-disk access through a filter
// runs the repair of an earlier process's change before its own bracket,
// not inside it (where the repair would take the bracket's lock for one
// left behind and undo the set-up). In a fresh process whose model has the
// area open, the set-up answers S_OK, leaves no lock, the backup equal to
// the new working file, and the area empty.
TEST_F(VrAuthoringEditTest, AProcessFirstSetUpIsNotUndoneByTheRepair)
{
    put_hdd(HddProgram(), {});
    make_dir(kHddSetUpTree);
    put_vros(kHddSetUpTree, {{"VR_MOVIE.VRO", 40}});
    ArrangeUdf();
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(2);
        auto* model = new CRTR_VMGI;
        RingFilter f;
        int result = 0;
        int programs = -1;
        const bool set = model->Open(kHddSetUpTree, DVR_DISC_HDD, nullptr, 0) == 1 && f.SetRtrVmgi(model) == S_OK &&
                         f.Initialize(kHddSetUpPath, &result) == S_OK && f.GetOrgPGNs(&programs) == S_OK;
        const bool locks = exists(UDF_LOCK_UDF) || exists(UDF_LOCK_IFO);
        const bool same = get_file(UDF_WORKING_FILE ".bak") == get_file(UDF_WORKING_FILE);
        f.Close();
        _exit(!set ? 3 : programs != 0 ? 4 : locks ? 5 : !same ? 6 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the set-up failed, 4: programs left, 5: a lock left, 6: the backup differs";
}

// A set-up of the hard-disk area whose UDF bracket is refused (no UDF
// metadata list on this board, or a change that did not end is left)
// fails before anything changes: the area keeps its program and files,
// and no lock is made or removed. So does the set-up of a filter with no
// model yet, whose process has not mapped the working file on the disk:
// its partition's change needs the bracket as much.
TEST_F(VrAuthoringEditTest, ARefusedBracketFailsTheSetUp)
{
    const std::string working = std::string(DVR_MMAP_DIR) + "/" + DVR_MMAP_FILE_NAME;
    const struct {
        const char* what;
        bool udf;
        bool leftLock;
        bool attached;
    } cases[] = {
        // In this order: the board keeps its UDF metadata list once made.
        {"no UDF metadata list", false, false, true},
        {"no UDF metadata list, the working file not mapped", false, false, false},
        {"a change that did not end", true, true, true},
        {"a change that did not end, the working file not mapped", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AttachHddSetUpArea(HddProgram(), c.udf);
        if (!c.attached) {
            // A filter of its own in a process that holds no mapping.
            console([&] {
                filter_->Close();
                dvrIfoClose_MMAP_File();
            });
            filter_ = std::make_unique<RingFilter>();
        }
        if (c.leftLock)
            put_file(UDF_LOCK_UDF, UDF_WORKING_FILE);
        const std::string movie = get_file(std::string(kHddSetUpTree) + "/VR_MOVIE.VRO");
        const store_calls::SparseFile tables = store_calls::read_sparse(host(working));
        HRESULT hr = S_OK;
        int result = 0;
        const std::string out = console([&] { hr = filter_->Initialize(kHddSetUpPath, &result); });
        EXPECT_EQ(hr, E_FAIL) << out;
        EXPECT_EQ(Lines(out, "Initialize"), 1) << out;
        int programs = 0;
        if (c.attached) {
            EXPECT_EQ(filter_->GetOrgPGNs(&programs), S_OK);
            EXPECT_EQ(programs, 1);
        }
        EXPECT_TRUE(get_file(std::string(kHddSetUpTree) + "/VR_MOVIE.VRO") == movie);
        EXPECT_TRUE(store_calls::read_sparse(host(working)) == tables);
        EXPECT_EQ(exists(UDF_LOCK_UDF), c.leftLock);
        EXPECT_FALSE(exists(UDF_LOCK_IFO));
        console([&] { filter_->Close(); });
        filter_.reset();
        std::filesystem::remove(host(UDF_LOCK_UDF));
        console([] { dvrIfoClose_MMAP_File(); });
        // The next open finds the program.
        CRTR_VMGI m;
        int opened = 0;
        console([&] { opened = m.Open(kHddSetUpTree, DVR_DISC_HDD, nullptr, 0); });
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(m.GetOrgPGNs(), 1);
        console([&] {
            m.Close();
            dvrIfoClose_MMAP_File();
        });
    }
}

// A set-up with no working file mapped whose working file cannot be made
// anew fails before the partition changes: the movie file stays, and the
// bracket it started has ended (no lock left).
TEST_F(VrAuthoringEditTest, ASetUpWhoseWorkingFileCannotBeMadeFailsFirst)
{
    AttachHddSetUpArea(HddProgram(), true);
    console([&] {
        filter_->Close();
        dvrIfoClose_MMAP_File();
    });
    filter_ = std::make_unique<RingFilter>();
    const std::string movie = std::string(kHddSetUpTree) + "/VR_MOVIE.VRO";
    const std::string before = get_file(movie);
    storage().set_counted_fault({{sim::StoreCall::Open}, "", EIO, 1, true, false, [](const std::string& path) {
                                     return path.find(DVR_MMAP_FILE_NAME) != std::string::npos;
                                 }});
    HRESULT hr = S_OK;
    int result = 0;
    const std::string out = console([&] { hr = filter_->Initialize(kHddSetUpPath, &result); });
    storage().reset();
    EXPECT_EQ(hr, E_FAIL) << out;
    EXPECT_TRUE(get_file(movie) == before);
    EXPECT_FALSE(exists(UDF_LOCK_UDF));
    console([&] { filter_->Close(); });
}

// A set-up of a folder leaves the hard disk's working file alone: another
// filter's model of the hard-disk area still answers from it.
TEST_F(VrAuthoringEditTest, AFolderSetUpLeavesTheHardDiskAlone)
{
    AttachHddSetUpArea(HddProgram(), true);
    const DVR_IFO_MMAP_STATE mapped = g_dvrIfoMmapState;
    RingFilter folder;
    make_dir("/usb/rec/DVD_RTAV");
    HRESULT hr = E_FAIL;
    int result = 0;
    const std::string out = console([&] { hr = folder.Initialize("/usb/rec", &result); });
    EXPECT_EQ(hr, S_OK) << out;
    EXPECT_EQ(g_dvrIfoMmapState.i32IfoMapData, mapped.i32IfoMapData);
    EXPECT_FALSE(exists(UDF_LOCK_UDF));
    int programs = 0, start = -1;
    EXPECT_EQ(filter_->GetOrgPGNs(&programs), S_OK);
    EXPECT_EQ(programs, 1);
    EXPECT_EQ(filter_->Model()->GetOrgPGStartSector(1, &start), 1);
    console([&] { folder.Close(); });
}

// Deleting the only program, or all of it from A to B, empties the area
// through DeleteAllTitles; when that cannot make the fresh working file the
// deletion fails.
TEST_F(VrAuthoringEditTest, OnlyProgramDeletionFailsWithTheFreshTables)
{
    const struct {
        const char* name;
        std::function<HRESULT(CVRAuthoring&)> edit;
    } cases[] = {
        {"DelPG", [](CVRAuthoring& f) { return f.DelPG(1, 0); }},
        {"ABDelPG", [](CVRAuthoring& f) { return f.ABDelPG(1, 1, 1, 1, 60, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (filter_ != nullptr)
            console([&] { filter_->Close(); });
        filter_.reset();
        dvrIfoClose_MMAP_File();
        storage().reset();
        AttachUdfHdd(HddProgram());
        // The fresh working file cannot be sized: its first write fails.
        storage().set_observer([](sim::StoreCall call, const std::string& path) {
            const std::string name = DVR_MMAP_FILE_NAME;
            if (call == sim::StoreCall::Open && path.size() >= name.size() &&
                path.compare(path.size() - name.size(), name.size(), name) == 0) {
                sim::IoFault fault;
                fault.call = sim::StoreCall::Write;
                fault.prefix = path;
                sim::StorageModel::get().add_fault(fault);
            }
        });
        HRESULT hr = S_OK;
        const std::string out = console([&] { hr = c.edit(*filter_); });
        EXPECT_EQ(hr, E_FAIL) << out;
        EXPECT_EQ(Lines(out, c.name), 1) << out;
        storage().set_observer(nullptr);
    }
}

// The VOBU holding a movie-file sector: four VOBUs of 10 sectors.
TEST_F(VrAuthoringEditTest, VobuStartSector)
{
    EXPECT_EQ(RingFilter().GetVOBUStartSector(15), 0u);  // no model
    put_folder(kFolder, one_program(), {{"VR_MOVIE.VRO", 40}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},  {1, 0},   {9, 0},   {10, 10},         {25, 20},
                                                   {39, 30}, {41, 0}, {0x80000000u, 0}};
    for (const auto& [sector, start] : cases)
        EXPECT_EQ(filter_->GetVOBUStartSector(sector), start) << sector;
}

// A position in the program being recorded plays once its VOBU is in the
// ring: the ring's wraps count whole rings of cells on both sides.
TEST_F(VrAuthoringEditTest, PlayAtProgramTimeWithTheRingState)
{
    Area a = one_program();
    a.vobs = {edit_vob(0, 40, 5, kStart)};
    a.cells = {movie_cell(1, kStart, frame_ptm(kStart, 600), {kStart})};
    put_folder(kFolder, a, {{"VR_MOVIE.VRO", 200}});
    Attach(kFolder, DVR_DISC_OTHER_TREE);
    struct Case {
        uint32_t writePtr, vobWraps, writerWraps;
        HRESULT expected;
        int reason;
    } const cases[] = {
        {0, 0, 0, E_FAIL, 2},      {200, 0, 0, S_OK, 0},    {200, 1, 0, E_FAIL, 2},
        {200, 1, 1, S_OK, 0},      {0, 1, 2, S_OK, 0},      {200, 2, 1, E_FAIL, 2},
    };
    for (const Case& c : cases) {
        filter_->SetRing(c.writePtr, 2, 5120, c.vobWraps, c.writerWraps);
        int reason = -1;
        HRESULT hr = S_OK;
        const std::string out = console([&] { hr = filter_->CanPlayAtPGTime(1, 2, 0, &reason); });
        EXPECT_EQ(hr, c.expected) << c.writePtr << " " << c.vobWraps << " " << c.writerWraps << out;
        EXPECT_EQ(reason, c.reason);
        EXPECT_NE(out.find("[VRAuthoring.cpp:"), std::string::npos) << out;
        EXPECT_NE(out.find("]:CanPlayAtPGTime()- pErrno:" + std::to_string(c.reason) + " \n"), std::string::npos)
            << out;
    }
    int reason = -1;
    EXPECT_EQ(RingFilter().CanPlayAtPGTime(1, 2, 0, &reason), E_FAIL);
}

}  // namespace

}  // namespace vr_authoring_edit_test
