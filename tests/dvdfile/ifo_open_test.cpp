// Handles of the management information: the working file created, mapped
// at its fixed address, checked, reused and closed; VR_MANGR.IFO read into
// heap records; the empty tables of a new tree.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "dvdfile/dvr_ifo_util.h"
#include "ifo_mmap_fixture.h"
#include "tests/common/dvr_ifo_image.h"
#include "tests/common/open_descriptors.h"

namespace ifo_open_test {

namespace {

using sim::StoreCall;

// Compares member by member, so padding bytes do not matter. The brace lists used below follow the
// order checked flag, descriptor, mapped address, size, opened-by-create flag.
bool state_is(const DVR_IFO_MMAP_STATE& a, const DVR_IFO_MMAP_STATE& b)
{
    return a.nIsIFOOpenChecked == b.nIsIFOOpenChecked && a.fhIfoMap == b.fhIfoMap &&
           a.i32IfoMapData == b.i32IfoMapData && a.i32IfoMapSize == b.i32IfoMapSize &&
           a.byIsMMAPFileOpened == b.byIsMMAPFileOpened;
}

// Whether `length` bytes at `addr` can be mapped: the range is free.
bool range_free(uint32_t addr, size_t length)
{
    // MAP_FIXED_NOREPLACE fails on an occupied range, where plain MAP_FIXED would silently replace
    // the mapping under test. A kernel that does not know the flag treats the address as a hint
    // and may map elsewhere, which is why the result is compared with the wanted address at the
    // end.
    void* p = mmap(reinterpret_cast<void*>(uintptr_t(addr)), length, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    munmap(p, length);
    return p == reinterpret_cast<void*>(uintptr_t(addr));
}

using IfoOpenTest = IfoMmapTest;

TEST_F(IfoOpenTest, MmapCreateWritesBothWorkingFiles)
{
    int made = 0;
    // The second argument picks the file: 0 writes the normal working file, 1 the backup.
    std::string out = console([&] { made = dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_HDD); });
    EXPECT_EQ(made, 1);
    // The file always gets the default layout, whatever limits are current.
    SetVmgiMaxNs(nullptr, true);
    out += console([&] { made = dvrMmapCreate(DVR_MMAP_DIR, 1, DVR_DISC_HDD); });
    EXPECT_EQ(made, 1);
    for (const char* line : {"Create MMAP", "byIsLoadCheck = 0", "msync mmap file", "unmap mmap file", "close mmap file"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // Creating leaves nothing behind in the process: the file is unmapped and closed again and the
    // shared record stays empty. A handle comes only from a later open or from dvrIfoCreate.
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, DVR_IFO_MMAP_STATE{}));
    EXPECT_TRUE(range_free(DVR_MMAP_BASE, DVR_MMAP_DEFAULT_SIZE));

    for (const char* path : {kNormal, kBackup}) {
        EXPECT_EQ(size_of(path), 31899648) << path;
        // The last byte of the file is the load-check mark, which pbyLoadCheck points at in an
        // open handle. A new file starts with 0, not yet checked.
        EXPECT_EQ(read_range(path, 31899648 - 1, 1), std::string(1, '\0')) << path;
        // The first 584 bytes hold the areas of fixed size. The two markers fill 0x44 to 0x63, the
        // first area ends at 514, and the 12 bytes after it are the second one.
        const std::string head = read_range(path, 0, 584);
        EXPECT_EQ(head.substr(0, 12), "DVD_RTR_VMG0");
        EXPECT_EQ(head.substr(12, 0x21 - 12), std::string(0x21 - 12, '\0'));
        EXPECT_EQ(uint8_t(head[0x21]), 0x11);
        EXPECT_EQ(head.substr(0x44, 32), std::string(32, '\xFF'));  // both markers: none
        EXPECT_EQ(head.substr(0x64, 514 - 0x64), std::string(514 - 0x64, '\0'));
        EXPECT_EQ(head.substr(514, 12), std::string(12, '\0'));  // PL_SRPT without an array
        // The PGI area: 999 entries with no representative picture.
        const std::string pgi = read_range(path, 29480164, 142 * 999 + 6);
        // An entry is 142 bytes: 0x86 = 134 zero bytes and 8 of 0xFF. The 999 entries end at
        // 29480164 + 141858 = 29622022, so the six extra bytes read here are the start of the next
        // area and must be zero.
        for (int i = 0; i < 999; ++i) {
            const std::string e = pgi.substr(142 * i, 142);
            ASSERT_EQ(e.substr(0, 0x86), std::string(0x86, '\0')) << i;
            ASSERT_EQ(e.substr(0x86, 8), std::string(8, '\xFF')) << i;
        }
        EXPECT_EQ(pgi.substr(142 * 999), std::string(6, '\0'));
    }
    // The backup was made under the live-pause limits, so equality also shows that neither the
    // limits nor the file choice changes the content.
    EXPECT_TRUE(same_files(kNormal, kBackup));
}

TEST_F(IfoOpenTest, FilledWorkingFileOpensInASecondProcess)
{
    DVR_IFO_HANDLE* h = create(false);
    ASSERT_NE(h, nullptr);
    fill(h);
    const std::string tables = dump(h);
    close(h);
    // Closing the handle leaves the mapping in place; this call ends it. It can do so without a
    // load check because the file was created, not just opened, by this process.
    close_working_file();
    // A forked child inherits the parent's mappings. Were this range still taken, the child would
    // not have to map the file itself and the test would show nothing.
    ASSERT_TRUE(range_free(DVR_MMAP_BASE, DVR_MMAP_DEFAULT_SIZE));

    // Output still buffered would be copied into the child and could be printed twice.
    fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process maps the file at the same base: every address the
        // records hold leads to the same tables.
        if (freopen("/dev/null", "w", stdout) == nullptr)
            _exit(3);
        DVR_IFO_HANDLE* again = dvrIfoOpen(nullptr, DVR_DISC_HDD, 0, 0);
        if (again == nullptr)
            _exit(1);
        // The exit status tells the failures apart: 1 the open failed, 2 the base or the tables
        // differ, 3 no console redirection. _exit keeps the child from returning into the test
        // body and skips the exit handlers it shares with the parent.
        _exit(again->pMapData == DVR_MMAP_BASE && dump(again) == tables ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, for instance while following a bad address, fails here rather
    // than being taken for an exit status.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IfoOpenTest, WorkingFileOfAnotherSizeIsRefusedAndKept)
{
    put_file(kNormal, pattern(8192, 3));
    copy_file(kNormal, "/reference");
    EXPECT_EQ(open(false), nullptr);
    EXPECT_NE(last_console_.find(" IfoMMAPfile st_size = 8192 / totalsz = 31899648"), std::string::npos);
    EXPECT_NE(last_console_.find(" XXXXXXXXXXXXXXXXX- Sorry, please format your HDD!!!"), std::string::npos);
    EXPECT_NE(last_console_.find("dvrIfoOpen() failed"), std::string::npos);
    EXPECT_TRUE(same_files(kNormal, "/reference"));
    // The size comparison comes before any mapping, so a file of the wrong length is not touched
    // through memory. The equal open and close counts show that the refusal keeps no descriptor.
    EXPECT_EQ(storage().calls(StoreCall::Mmap, DVR_MMAP_DIR), 0);
    EXPECT_EQ(storage().calls(StoreCall::Close, DVR_MMAP_DIR), storage().calls(StoreCall::Open, DVR_MMAP_DIR));

    // A default-size file under the live-pause limits is of another layout.
    console([] { dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_HDD); });
    // The expected size follows the current limits, not the file: the same 31899648-byte file is
    // refused now and opens once the default limits are back.
    SetVmgiMaxNs(nullptr, true);
    EXPECT_EQ(open(false), nullptr);
    EXPECT_NE(last_console_.find("st_size = 31899648 / totalsz = 102400"), std::string::npos);
    SetVmgiMaxNs(nullptr, false);
    DVR_IFO_HANDLE* h = open(false);
    ASSERT_NE(h, nullptr);
    close(h);
}

TEST_F(IfoOpenTest, OccupiedFixedRangeFailsCleanly)
{
    console([] { dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_HDD); });
    // One read-only page inside the range the normal working file needs. The tables hold absolute
    // addresses, so the file cannot be mapped elsewhere and the open has to fail.
    void* squatter = mmap(reinterpret_cast<void*>(uintptr_t(0x31000000)), 4096, PROT_READ,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(squatter, reinterpret_cast<void*>(uintptr_t(0x31000000)));
    EXPECT_EQ(open(false), nullptr);
    EXPECT_NE(last_console_.find("dvrIfoOpen() failed"), std::string::npos);
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, DVR_IFO_MMAP_STATE{}));
    EXPECT_EQ(storage().calls(StoreCall::Close, DVR_MMAP_DIR), storage().calls(StoreCall::Open, DVR_MMAP_DIR));
    DVR_IFO_HANDLE* made = nullptr;
    // Creating has to meet the same obstacle: it writes the file but cannot map it, and must leave
    // the shared record empty.
    console([&] { made = dvrIfoCreate(nullptr, DVR_DISC_HDD, 0); });
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, DVR_IFO_MMAP_STATE{}));
    munmap(squatter, 4096);

    // The live-pause file has its own base, so it needs its own obstacle; the first page of the
    // range is enough.
    void* live_squatter = mmap(reinterpret_cast<void*>(uintptr_t(DVR_MMAP_LIVE_PAUSE_BASE)), 4096, PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_NE(live_squatter, MAP_FAILED);
    SetVmgiMaxNs(nullptr, true);
    console([&] { made = dvrIfoCreate(nullptr, DVR_DISC_HDD, 1); });
    EXPECT_EQ(made, nullptr);
    munmap(live_squatter, 4096);
}

TEST_F(IfoOpenTest, CheckedOpenReusesTheMappingUntilTheWorkingFileIsClosed)
{
    console([] { dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_HDD); });
    DVR_IFO_HANDLE* first = open(false);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(last_console_.find("map mmap file directly!!!!!"), std::string::npos);
    EXPECT_EQ(first->pMapData, DVR_MMAP_BASE);
    EXPECT_EQ(first->pbyLoadCheck, DVR_MMAP_BASE + 31899648 - 1);
    EXPECT_EQ(storage().board_open_flags(kNormal), DVR_OPEN_MAP_FLAGS);
    // The model has checked the tables.
    g_nIsIFOOpenChecked = 1;
    *at<uint8_t>(first->pbyLoadCheck) = 1;

    // The counters are taken after the first open. The second must leave stat, open and mmap
    // unchanged, which shows that it takes address and descriptor from the shared record.
    const int stats = storage().calls(StoreCall::Stat, DVR_MMAP_DIR);
    const int opens = storage().calls(StoreCall::Open, DVR_MMAP_DIR);
    const int maps = storage().calls(StoreCall::Mmap, DVR_MMAP_DIR);
    EXPECT_EQ(stats, 1);
    EXPECT_EQ(maps, 2);  // the create's and the open's
    DVR_IFO_HANDLE* second = open(false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(storage().calls(StoreCall::Stat, DVR_MMAP_DIR), stats);
    EXPECT_EQ(storage().calls(StoreCall::Open, DVR_MMAP_DIR), opens);
    EXPECT_EQ(storage().calls(StoreCall::Mmap, DVR_MMAP_DIR), maps);
    EXPECT_EQ(second->pMapData, first->pMapData);
    EXPECT_EQ(second->fhMap, first->fhMap);
    EXPECT_EQ(second->pORG_PGCI, first->pORG_PGCI);

    // Closing normal handles leaves the working file mapped and open.
    close(first);
    close(second);
    EXPECT_EQ(g_dvrIfoMmapState.i32IfoMapData, DVR_MMAP_BASE);
    EXPECT_GT(g_dvrIfoMmapState.fhIfoMap, 0);
    EXPECT_FALSE(range_free(DVR_MMAP_BASE, 4096));

    // Only this call ends a normal mapping, once the check is done. The pages are synced before
    // they are unmapped and then the one shared descriptor is closed, however many handles used
    // it.
    const int closes = storage().calls(StoreCall::Close, DVR_MMAP_DIR);
    const std::string out = console([] { EXPECT_EQ(dvrIfoClose_MMAP_File(), 1); });
    EXPECT_NE(out.find("dvrIfoClose_MMAP_File() nIsIFOOpenChecked = 1, byIsMMAPFileOpened = 0, byIsLoadCheck = 1"),
              std::string::npos);
    EXPECT_LT(out.find("msync mmap file"), out.find("unmap mmap file"));
    EXPECT_NE(out.find("close mmap file"), std::string::npos);
    EXPECT_EQ(storage().calls(StoreCall::Close, DVR_MMAP_DIR), closes + 1);
    // The mark was set to 1 through the mapping above, so the close cleared it: the next process
    // finds the file unchecked.
    EXPECT_EQ(read_range(kNormal, 31899648 - 1, 1), std::string(1, '\0'));
    EXPECT_TRUE(range_free(DVR_MMAP_BASE, DVR_MMAP_DEFAULT_SIZE));
    // The size outlives the close while the other members return to 0, so an empty record must be
    // recognised by its address and not by its size.
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, DVR_IFO_MMAP_STATE{0, 0, 0, 31899648, 0}));
}

TEST_F(IfoOpenTest, UncheckedMappingStaysUntilCheckedOrLetGoAndIsTakenAgain)
{
    console([] { dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_HDD); });
    DVR_IFO_HANDLE* h = open(false);
    ASSERT_NE(h, nullptr);
    close(h);
    const DVR_IFO_MMAP_STATE before = g_dvrIfoMmapState;
    EXPECT_EQ(before.i32IfoMapData, DVR_MMAP_BASE);
    int result = 0;
    // With the checked flag and the opened-by-create flag both 0 the call prints nothing, changes
    // nothing and still returns 1. The result therefore does not tell whether the file was let go.
    EXPECT_EQ(console([&] { result = dvrIfoClose_MMAP_File(); }), "");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, before));

    // The model's repairs reopen before the check: the recorded mapping is
    // taken again rather than a second one tried at the same address.
    const int maps = storage().calls(StoreCall::Mmap, DVR_MMAP_DIR);
    // A second mapping at this address would fail, since the range is occupied by the first. Equal
    // descriptors and an unchanged mmap count show the recorded one being used.
    h = open(false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pMapData, DVR_MMAP_BASE);
    EXPECT_EQ(h->fhMap, before.fhIfoMap);
    EXPECT_EQ(storage().calls(StoreCall::Mmap, DVR_MMAP_DIR), maps);
    *at<uint8_t>(h->pbyLoadCheck) = 1;
    close(h);

    // A check that failed lets it go, still to be checked.
    const int closes = storage().calls(StoreCall::Close, DVR_MMAP_DIR);
    // Unlike dvrIfoClose_MMAP_File, this lets an opened file go although its check has not passed.
    console([&] { result = dvrIfoRelease_MMAP_File(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(storage().calls(StoreCall::Close, DVR_MMAP_DIR), closes + 1);
    EXPECT_TRUE(range_free(DVR_MMAP_BASE, DVR_MMAP_DEFAULT_SIZE));
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, DVR_IFO_MMAP_STATE{0, 0, 0, 31899648, 0}));
    // The release stores the pages but leaves the mark as it was: the 1 set above is on disk,
    // where the close in the test before leaves 0.
    EXPECT_EQ(read_range(kNormal, 31899648 - 1, 1), std::string(1, '\x01'));

    // A create replaces the file also then; a created file is not let go.
    DVR_IFO_HANDLE* made = create(false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(g_dvrIfoMmapState.byIsMMAPFileOpened, 1);
    EXPECT_EQ(g_dvrIfoMmapState.i32IfoMapData, DVR_MMAP_BASE);
    // The opened-by-create flag is 1 here, which makes the release a silent no-op: the mapping
    // stays with its creator.
    EXPECT_EQ(console([&] { result = dvrIfoRelease_MMAP_File(); }), "");
    EXPECT_EQ(g_dvrIfoMmapState.i32IfoMapData, DVR_MMAP_BASE);
    close(made);
}

TEST_F(IfoOpenTest, CreateReplacesTheNormalWorkingFile)
{
    DVR_IFO_HANDLE* h = create(false);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, DVR_IFO_MMAP_STATE{0, h->fhMap, DVR_MMAP_BASE, 31899648, 1}));
    EXPECT_EQ(*at<uint8_t>(h->pbyLoadCheck), 0);
    fill(h);
    close(h);
    g_nIsIFOOpenChecked = 1;
    // The old mapping is still recorded and full of tables at this point. The create has to drop
    // it and start over, which the zero counts below show, and it also takes back the checked flag
    // set just before.
    h = create(false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_nIsIFOOpenChecked, 0);
    EXPECT_EQ(movie(h)->i16M_VOBI_SRP_Ns, 0);
    EXPECT_EQ(lookup(h, TY_MAP_M_INDEX, 0), 0);
    EXPECT_EQ(std::string(at<char>(h->pVMGI_MAT), 12), "DVD_RTR_VMG0");
    EXPECT_EQ(size_of(kNormal), 31899648);
    // The file in use is never truncated under its mapping.
    int made = 1;
    // Shortening a mapped file would make later reads of its pages raise SIGBUS. The function
    // therefore returns 0 while the file is mapped, and the identifier read through the old handle
    // is still there.
    console([&] { made = dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_HDD); });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(std::string(at<char>(h->pVMGI_MAT), 12), "DVD_RTR_VMG0");
    close(h);
}

TEST_F(IfoOpenTest, LivePauseWorkingFileBelongsToItsHandle)
{
    DVR_IFO_HANDLE* normal = create(false);
    ASSERT_NE(normal, nullptr);
    const DVR_IFO_MMAP_STATE before = g_dvrIfoMmapState;
    // This switches the process to the live-pause limits, which stay until TearDown. The normal
    // file made before keeps its mapping and record, so both layouts exist side by side.
    DVR_IFO_HANDLE* live = create(true);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(size_of(kLivePause), 102400);
    EXPECT_EQ(live->pMapData, DVR_MMAP_LIVE_PAUSE_BASE);
    EXPECT_EQ(live->i32MapSize, 102400);
    // A live-pause handle has no load-check mark; its address is 0 and must not be followed as a
    // normal handle's is.
    EXPECT_EQ(live->pbyLoadCheck, 0u);
    EXPECT_EQ(live->pORG_PGCI, DVR_MMAP_LIVE_PAUSE_BASE + 572);
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, before));
    fill(live);
    const std::string tables = dump(live);

    // Here dvrIfoClose itself syncs, unmaps and closes, since no shared record keeps a live-pause
    // file. For a normal handle the same call leaves the mapping alone.
    const int closes = storage().calls(StoreCall::Close, DVR_MMAP_LIVE_PAUSE_DIR);
    const std::string out = console([&] { dvrIfoClose(live); });
    EXPECT_LT(out.find("msync mmap file"), out.find("unmap mmap file"));
    EXPECT_NE(out.find("close mmap file"), std::string::npos);
    EXPECT_EQ(storage().calls(StoreCall::Close, DVR_MMAP_LIVE_PAUSE_DIR), closes + 1);
    EXPECT_TRUE(range_free(DVR_MMAP_LIVE_PAUSE_BASE, 102400));

    live = open(true);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(dump(live), tables);
    EXPECT_TRUE(state_is(g_dvrIfoMmapState, before));
    close(live);
    EXPECT_EQ(g_dvrIfoMmapState.i32IfoMapData, DVR_MMAP_BASE);
    close(normal);
}

TEST_F(IfoOpenTest, MissingOrUnreadableWorkingFile)
{
    EXPECT_EQ(open(false), nullptr);
    EXPECT_NE(last_console_.find("MMAP not exist "), std::string::npos);
    console([] { dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_HDD); });
    // The two stat failures are reported differently: a missing file as not existing, any other
    // error, here EACCES, as a stat error. Neither open gets as far as opening the file.
    storage().add_fault({StoreCall::Stat, DVR_MMAP_DIR, EACCES});
    EXPECT_EQ(open(false), nullptr);
    EXPECT_NE(last_console_.find("stat MMAP error "), std::string::npos);
    EXPECT_EQ(storage().calls(StoreCall::Open, DVR_MMAP_DIR), 1);  // the create's only
}

// A working file whose records lead out of their areas, off their slot grid
// or past their room is refused before any record is followed; the file is
// left as it is.
TEST_F(IfoOpenTest, DamagedWorkingFilesAreRefused)
{
    // The live-pause file suits this test because it is small enough to rewrite for every case and
    // its limits are tight: 30 VOBs, 900 VOBU entries per VOB, 30 cells, but one program, one
    // entry point and one still group.
    DVR_IFO_HANDLE* h = create(true);
    ASSERT_NE(h, nullptr);
    fill(h);
    close(h);
    const std::string pristine = get_file(kLivePause);

    struct Case {
        const char* what;
        // The function edits the records through a live mapping, and closing the handle carries
        // the change to the file. Counts go just past their room, such as 31 VOBs against 30 or
        // 901 entries against 900. The VOBU list at base + 2700 x 30 = 81000 starts exactly where
        // its area ends.
        std::function<void(DVR_IFO_HANDLE*)> damage;
    } cases[] = {
        {"VOB table elsewhere", [](DVR_IFO_HANDLE* d) { movie(d)->pM_VOBI += sizeof(M_VOBI); }},
        {"VOBs past their room", [](DVR_IFO_HANDLE* d) { movie(d)->i16M_VOBI_SRP_Ns = 31; }},
        {"stream records past their room", [](DVR_IFO_HANDLE* d) { movie(d)->M_AVFITI.byM_VOB_STI_Ns = 31; }},
        {"stream records at a wild address", [](DVR_IFO_HANDLE* d) { movie(d)->pM_VOB_STI = 0x12345678; }},
        {"time map off its grid", [](DVR_IFO_HANDLE* d) { vob(d, 1)->pTM_ENT += 1; }},
        {"VOBU list past its area",
         [](DVR_IFO_HANDLE* d) { vob(d, 1)->pVOBU_ENT = base(d, TY_MAP_VOBU_ENT) + 2700 * 30; }},
        {"VOBU entries past their room", [](DVR_IFO_HANDLE* d) { vob(d, 1)->i16VOBU_ENT_Ns = 901; }},
        {"time-map entries without a list", [](DVR_IFO_HANDLE* d) { vob(d, 2)->i16TM_ENT_Ns = 2; }},
        {"SMLI in another area", [](DVR_IFO_HANDLE* d) { vob(d, 2)->pSMLI = base(d, TY_MAP_AGAPI); }},
        {"programs past their room", [](DVR_IFO_HANDLE* d) { at<PGCI>(d->pORG_PGCI)->i16PG_Ns = 2; }},
        {"cells past their room", [](DVR_IFO_HANDLE* d) { at<PGCI>(d->pORG_PGCI)->i16CI_SRP_Ns = 31; }},
        {"cell body off its grid",
         [](DVR_IFO_HANDLE* d) { at<CI_SRP>(at<PGCI>(d->pORG_PGCI)->pCI_SRP)->pCI += 11; }},
        {"cell of type 2", [](DVR_IFO_HANDLE* d) { at<CI_SRP>(at<PGCI>(d->pORG_PGCI)->pCI_SRP)->C_TY[1] = 0x40; }},
        {"entry points past their room",
         [](DVR_IFO_HANDLE* d) { at<M_CI>(at<CI_SRP>(at<PGCI>(d->pORG_PGCI)->pCI_SRP)->pCI)->i16C_EPI_Ns = 2; }},
        {"still groups past their room", [](DVR_IFO_HANDLE* d) { at<S_AVFIT>(d->pS_AVFIT)->i16S_VOGI_SRP_Ns = 2; }},
        {"still entry of type 4",
         [](DVR_IFO_HANDLE* d) {
             at<S_VOB_ENT>(at<S_VOGI>(at<S_AVFIT>(d->pS_AVFIT)->pS_VOGI)->pS_VOB_ENT)->byS_VOB_ENT_TY = 4;
         }},
        {"still entry data off its grid",
         [](DVR_IFO_HANDLE* d) {
             at<S_VOB_ENT>(at<S_VOGI>(at<S_AVFIT>(d->pS_AVFIT)->pS_VOGI)->pS_VOB_ENT)->pS_VOB_ENT_DATA += 1;
         }},
        {"audio entries in another area",
         [](DVR_IFO_HANDLE* d) { at<S_AAGI>(at<S_AVFIT>(d->pS_AVFIT)->pS_AAGI)->pS_AA_ENT = base(d, TY_MAP_S_VOB_ENT); }},
    };
    for (const Case& c : cases) {
        put_file(kLivePause, pristine);
        // The restored file has to open first. That ties the later refusal to the single change
        // made here and not to what an earlier case left.
        DVR_IFO_HANDLE* d = open(true);
        ASSERT_NE(d, nullptr) << c.what;
        c.damage(d);
        close(d);
        const std::string damaged = get_file(kLivePause);
        // Proves that the change reached the disk; otherwise the next open would be judging an
        // intact file.
        ASSERT_NE(damaged, pristine) << c.what;
        EXPECT_EQ(open(true), nullptr) << c.what;
        EXPECT_NE(last_console_.find("dvrIfoOpen()- working file refused"), std::string::npos) << c.what;
        EXPECT_EQ(get_file(kLivePause), damaged) << c.what;
        EXPECT_TRUE(range_free(DVR_MMAP_LIVE_PAUSE_BASE, 102400)) << c.what;
    }
    // Counted over the create and the opens of every case, refused ones included, so a descriptor
    // lost in any of them would show.
    EXPECT_EQ(storage().calls(StoreCall::Close, DVR_MMAP_LIVE_PAUSE_DIR),
              storage().calls(StoreCall::Open, DVR_MMAP_LIVE_PAUSE_DIR));
}

// ---- disc types 0 and 2 ------------------------------------------------------------------

class IfoManagementFileTest : public IfoTreeTest {
protected:
    // VMGI_MAT, PL_SRPT and empty M_AVFIT, S_AVFIT and ORG_PGCI, back to back.
    static dvr_image::Image minimal(const std::string& name)
    {
        // The smallest complete file: VMGI_MAT and PL_SRPT fill 0 to 0x207, M_AVFIT and S_AVFIT
        // take eight bytes each from 0x208 and 0x210, and ORG_PGCI takes four from 0x218. The end
        // addresses name the last byte, so the file ends at 0x21B. The optional tables' start
        // addresses are not set here.
        dvr_image::VmgiMat v;
        v.disc_rep_nm = name;
        v.rsm_mrki = {0xFF, 0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
        v.disc_rep_pici = v.rsm_mrki;
        v.m_avfit_sa = 0x208;
        v.s_avfit_sa = 0x210;
        v.org_pgci_sa = 0x218;
        v.vmgi_ea = 0x207;
        v.rtr_vmg_ea = 0x21B;
        dvr_image::Image img;
        dvr_image::put_vmgi_mat(img, v);
        dvr_image::put_pl_srpt(img, {});
        dvr_image::put_m_avfit(img, 0x208, {}, 0, {});
        dvr_image::put_s_avfit(img, 0x210, {});
        dvr_image::put_pgci(img, 0x218, {}, {});
        return img;
    }
};

TEST_F(IfoManagementFileTest, BackupServesWhenTheFileIsMissing)
{
    put("VR_MANGR.BUP", minimal("backup"));
    // Both types read the folder's file into heap records, so the same checks hold; the descriptor
    // stays open in the handle until its close.
    for (uint8_t disc_type : {uint8_t{0}, uint8_t{2}}) {
        DVR_IFO_HANDLE* h = open_tree(disc_type);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(last_console_.find("pIfoHandle->file  = "), std::string::npos);
        EXPECT_EQ(storage().board_open_flags(std::string(kTree) + "//VR_MANGR.BUP"), DVR_OPEN_IFO_FLAGS);
        EXPECT_GT(h->file, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(at<VMGI_MAT>(h->pVMGI_MAT)->DISC_REP_NM)), "backup");
        EXPECT_NE(h->pORG_PGCI, 0u);
        // Start addresses of 0: no optional tables.
        EXPECT_EQ(h->pUD_PGCIT, 0u);
        EXPECT_EQ(h->pTXTDT_MG, 0u);
        EXPECT_EQ(h->pMNFIT, 0u);
        const int closes = storage().calls(StoreCall::Close, kTree);
        close(h);
        EXPECT_EQ(storage().calls(StoreCall::Close, kTree), closes + 1);
    }
    put("VR_MANGR.IFO", minimal("main"));
    // With both files present the main one is used; the backup is still in the folder.
    DVR_IFO_HANDLE* h = open_tree(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at<VMGI_MAT>(h->pVMGI_MAT)->DISC_REP_NM)), "main");
    close(h);
}

// A folder's tables that do not open (no file, a start address past the
// file, another identifier, a read error) fail the open and leave the hard
// disk's working file mapped as it was: another model may be using it.
TEST_F(IfoManagementFileTest, RefusedFilesLeaveTheWorkingFileAlone)
{
    struct Case {
        const char* what;
        std::function<void(dvr_image::Image&)> change;
        // Makes the storage model fail the read of a file that is intact.
        bool unread = false;
    } cases[] = {
        {"no file", nullptr},
        {"S_AVFIT at the file size", [](dvr_image::Image& img) { img.put32(0x104, uint32_t(img.size())); }},
        {"UD_PGCIT at the file size", [](dvr_image::Image& img) { img.put32(0x134, uint32_t(img.size())); }},
        {"other identifier", [](dvr_image::Image& img) { img.put8(11, '1'); }},
        {"VR_MANGR.IFO unread", [](dvr_image::Image&) {}, true},
    };
    DVR_IFO_HANDLE* working = create(false);
    ASSERT_NE(working, nullptr);
    fill(working);
    const std::string tables = dump(working);
    close(working);
    const DVR_IFO_MMAP_STATE made = g_dvrIfoMmapState;
    const size_t fds = open_descriptors();
    for (const Case& c : cases) {
        // Files stay in the folder from one case to the next, so the case without a file has to
        // come first.
        if (c.change) {
            dvr_image::Image img = minimal("x");
            c.change(img);
            put("VR_MANGR.IFO", img);
        }
        if (c.unread)
            storage().add_fault({StoreCall::Read, std::string(kTree) + "/", EIO, 0, 1, 1});
        EXPECT_EQ(open_tree(0), nullptr) << c.what;
        // Drops the injected read error so that it cannot reach later calls.
        storage().reset();
        EXPECT_NE(last_console_.find("dvrIfoOpen() failed"), std::string::npos) << c.what;
        EXPECT_TRUE(state_is(g_dvrIfoMmapState, made)) << c.what;
        EXPECT_EQ(open_descriptors(), fds) << c.what;
        // The mapping still holds the tables.
        DVR_IFO_HANDLE* again = open(false);
        // This open takes the recorded mapping again. Equal tables show that the failed open
        // neither unmapped nor altered it.
        ASSERT_NE(again, nullptr) << c.what;
        EXPECT_EQ(dump(again), tables) << c.what;
        close(again);
    }
}

TEST_F(IfoManagementFileTest, LongPathsAreRefused)
{
    // The last folder name alone has as many characters as the path buffer, so the path cannot fit
    // whatever stands before it.
    const std::string deep = std::string(kTree) + "/" + std::string(DVR_IFO_PATH_SIZE, 'd');
    VLDVD_READER* reader = VLDVDOpen(deep.c_str());
    // A non-null start value, so that the null checked below must come from the call.
    DVR_IFO_HANDLE* h = reinterpret_cast<DVR_IFO_HANDLE*>(1);
    const std::string out = console([&] { h = dvrIfoOpen(reader, 0, 0, 0); });
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(out.find("dvrIfoOpen() failed"), std::string::npos);
    VLDVDClose(reader);
    int made = 1;
    console([&] { made = dvrMmapCreate(deep.c_str(), 0, DVR_DISC_HDD); });
    EXPECT_EQ(made, 0);
    // Both calls give up before opening anything, so no shortened path is tried in place of the
    // real one.
    EXPECT_EQ(storage().calls(StoreCall::Open), 0);
}

// ---- new trees ---------------------------------------------------------------------------

TEST_F(IfoOpenTest, NewTreeOnAnotherDiscHasHeapTables)
{
    DVR_IFO_HANDLE* h = nullptr;
    console([&] { h = dvrIfoCreate(nullptr, DVR_DISC_OTHER_TREE, 0); });
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->file, 0);
    EXPECT_EQ(h->fhMap, 0);
    EXPECT_EQ(h->pMapData, 0u);
    EXPECT_FALSE(exists(kNormal));
    const auto* mat = at<VMGI_MAT>(h->pVMGI_MAT);
    EXPECT_EQ(std::string(mat->VMG_ID, 12), "DVD_RTR_VMG0");
    EXPECT_EQ(+mat->RSM_MRKI.byPGCN, 0xFF);
    const auto* srp = at<PL_SRP>(at<PL_SRPT>(h->pPL_SRPT)->pPL_SRP);
    ASSERT_NE(srp, nullptr);
    // An entry of 146 bytes is 0x8a = 138 zeros followed by 8 bytes of 0xFF.
    for (int i = 0; i < 99; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(&srp[i]);
        for (int k = 0; k < 146; ++k)
            ASSERT_EQ(b[k], k >= 0x8a ? 0xFF : 0) << i << " " << k;
    }
    const auto* org = at<PGCI>(h->pORG_PGCI);
    EXPECT_EQ(+org->i16PG_Ns, 0);
    // High indexes are read to show that the arrays are filled far beyond the stored count of 0:
    // an unused program has 0xFFFF as its picture cell, an unused cell has no body.
    EXPECT_EQ(+at<PGI>(org->pPGI)[98].i16REP_CN, 0xFFFF);
    EXPECT_EQ(+at<CI_SRP>(org->pCI_SRP)[1997].pCI, 0u);

    // A table the handle holds is not created again.
    const uint32_t first = h->pM_AVFIT;
    // The creators return 0 when the handle already has their table. Making a second one would
    // overwrite the only address of the first and leak it.
    EXPECT_EQ(dvrIfoCreate_M_AVFIT(h), 0);
    EXPECT_EQ(h->pM_AVFIT, first);
    EXPECT_EQ(dvrIfoCreate_VMGI_MAT(h), 0);

    // Nothing is written back, and closing closes no descriptor.
    int wrote = 1;
    const std::string w = console([&] { wrote = dvrIfoWrite(nullptr, h); });
    // These tables exist only in memory, so nothing is on disk and the result is 0, although the
    // message is the same as for a working file.
    EXPECT_EQ(wrote, 0);
    EXPECT_NE(w.find("]:dvrIfoWrite() No IFO file, do NOT write.\n"), std::string::npos);
    const std::string out = console([&] { dvrIfoClose(h); });
    EXPECT_EQ(out.find("close file"), std::string::npos);
    EXPECT_EQ(storage().calls(StoreCall::Open), 0);
}

TEST_F(IfoOpenTest, ReadOnlyDiscsGetNoNewTree)
{
    DVR_IFO_HANDLE* h = reinterpret_cast<DVR_IFO_HANDLE*>(1);
    std::string out = console([&] { h = dvrIfoCreate(nullptr, DVR_DISC_OPTICAL, 0); });
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(out.find("]:This disc is read only!!!!!!!!!!!!!!\n"), std::string::npos);
    int made = 1;
    out = console([&] { made = dvrMmapCreate(DVR_MMAP_DIR, 0, DVR_DISC_OPTICAL); });
    EXPECT_EQ(made, 0);
    EXPECT_NE(out.find("]:This disc is read only!!!!!!!!!!!!!!\n"), std::string::npos);
    // The disc type is checked before storage is touched, so a refused create leaves no empty file
    // behind.
    EXPECT_EQ(storage().calls(StoreCall::Open), 0);
    EXPECT_FALSE(exists(kNormal));
}

TEST_F(IfoOpenTest, WriteReportsWhatIsOnDisk)
{
    DVR_IFO_HANDLE* h = create(false);
    ASSERT_NE(h, nullptr);
    const int writes = storage().calls(StoreCall::Write);
    int result = 0;
    const std::string out = console([&] { result = dvrIfoWrite(nullptr, h); });
    // The handle has no IFO file either, but its tables live in the mapped working file, so the
    // call reports 1 without a single write.
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("]:dvrIfoWrite() No IFO file, do NOT write.\n"), std::string::npos);
    EXPECT_EQ(storage().calls(StoreCall::Write), writes);
    close(h);
}

TEST_F(IfoOpenTest, HeapCreatorsReleaseWhatTheyTookOnFailure)
{
    // The heap allocations of a new tree: VMGI_MAT, PL_SRPT and its array,
    // M_AVFIT, S_AVFIT, the PGCI with its two arrays.
    const char* failing[] = {"dvrIfoCreate_VMGI_MAT", "dvrIfoCreate_PL_SRPT", "dvrIfoCreate_PL_SRPT",
                             "dvrIfoCreate_M_AVFIT",  "dvrIfoCreate_S_AVFIT", "dvrIfoCreate_ORG_PGCI",
                             "dvrIfoCreate_ORG_PGCI", "dvrIfoCreate_ORG_PGCI"};
    // The hard disk's working file, in use by another model, stays mapped.
    DVR_IFO_HANDLE* working = create(false);
    ASSERT_NE(working, nullptr);
    fill(working);
    const std::string tables = dump(working);
    const DVR_IFO_MMAP_STATE made = g_dvrIfoMmapState;
    // k is the number of allocations that succeed, so number k, counted from 0, fails and
    // failing[k] names its creator. With k = 2 the PL_SRPT header exists and its array fails,
    // which must still be reported by the PL_SRPT creator.
    for (int k = 0; k < 8; ++k) {
        dvrIfoAllocFailAfter(k);
        DVR_IFO_HANDLE* h = reinterpret_cast<DVR_IFO_HANDLE*>(1);
        const std::string out = console([&] { h = dvrIfoCreate(nullptr, DVR_DISC_OTHER_TREE, 0); });
        EXPECT_EQ(h, nullptr) << k;
        EXPECT_NE(out.find(std::string(failing[k]) + "() failed"), std::string::npos) << k << out;
        EXPECT_NE(out.find("dvrIfoCreate() failed"), std::string::npos) << k;
        EXPECT_TRUE(state_is(g_dvrIfoMmapState, made)) << k;
        EXPECT_EQ(dump(working), tables) << k;
    }
    close(working);
    // Eight successes are just enough for a whole tree. This confirms that the list above covers
    // the allocations: a ninth one would fail here.
    dvrIfoAllocFailAfter(8);
    DVR_IFO_HANDLE* h = nullptr;
    console([&] { h = dvrIfoCreate(nullptr, DVR_DISC_OTHER_TREE, 0); });
    EXPECT_NE(h, nullptr);
    dvrIfoAllocFailAfter(-1);
    close(h);
}

}  // namespace

}  // namespace ifo_open_test
