// The UDF bracket around a change of the HDD tree and the repair of a change
// cut short. The UDF partition is an image made by mkudffs; a change cut
// short is a child process ended at a crash point of the storage model.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "dvd_fixture.h"
#include "dvdfile/udf_recovery.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "sim/storage/storage_power_loss.h"
#include "tests/common/store_calls.h"

namespace udf_recovery_test {

namespace {

using sim::StoreCall;

constexpr char kDevice[] = "/dev/sda2";
constexpr int kPages = 32;
constexpr int kImageBlocks = 2048;
// The metadata of the mkudffs image: recognition sequence, main volume
// descriptors, integrity, anchors, the start of the partition, reserve.
constexpr char kImageRanges[] = "16 3\n96 16\n128 1\n256 1\n257 8\n2031 16\n2047 1\n";

// One image for the whole run, copied into each board.
const std::string& image_template()
{
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/dev/shm/dvdfile-udf-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return path;
        const std::string p = std::string(tmpl) + "/udf.img";
        const std::string cmd = "truncate -s " + std::to_string(kImageBlocks * 2048) + " " + p +
                                " && mkudffs --media-type=hd --blocksize=2048 " + p + " >/dev/null 2>&1";
        if (system(cmd.c_str()) == 0)
            path = p;
    }
    return path;
}

class UdfTest : public DvdTest {
protected:
    void SetUp() override
    {
        DvdTest::SetUp();
        ASSERT_FALSE(image_template().empty()) << "mkudffs (Debian udftools) is needed";
        make_dir(UDF_RECOVERY_DIR);
        make_dir(UDF_MOUNT_POINT);
        arrange_board();
        working_ = pattern(kPages * 4096, 1);
        put_file(UDF_WORKING_FILE, working_);
        put_file(UDF_WORKING_FILE ".bak", working_);
    }

    void TearDown() override
    {
        unmap();
        DvdTest::TearDown();
    }

    // The mount table, the kernel's block list and the UDF partition.
    void arrange_board()
    {
        put_file(UDF_MTAB, "/dev/root / ext3 rw 0 0\n"
                           "/dev/sda1 /usr/local/etc/hdd/root ext3 rw,noatime 0 0\n"
                           "/dev/sda2 /usr/local/etc/hdd/dvdvr udf rw,recovery 0 0\n");
        put_file(UDF_BACKUP_BLOCKS, kImageRanges);
        make_dir("/dev");
        std::filesystem::copy_file(image_template(), host(kDevice), std::filesystem::copy_options::overwrite_existing);
    }

    void map_working()
    {
        fd_ = board_open(UDF_WORKING_FILE, O_RDWR);
        ASSERT_GE(fd_, 0);
        void* p = board_mmap(nullptr, working_.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        ASSERT_NE(p, MAP_FAILED);
        mapped_ = static_cast<uint8_t*>(p);
    }

    void unmap()
    {
        if (mapped_ != nullptr)
            board_munmap(mapped_, working_.size());
        if (fd_ >= 0)
            board_close(fd_);
        mapped_ = nullptr;
        fd_ = -1;
    }

    // Writes into pages of the mapped working file.
    void touch(std::initializer_list<int> pages, char value = 'x')
    {
        for (int p : pages)
            memset(mapped_ + p * 4096 + 100, value, 50);
    }

    std::string blocks_of(const std::string& image, int64_t start, int count) const
    {
        return image.substr(size_t(start) * 2048, size_t(count) * 2048);
    }

    // Writes noise over the listed ranges of the device: the change's own
    // metadata writes.
    void scribble(const char* ranges)
    {
        std::fstream dev(host(kDevice), std::ios::in | std::ios::out | std::ios::binary);
        long long start = 0;
        int count = 0;
        for (const char* p = ranges; sscanf(p, "%lld %d", &start, &count) == 2; p = strchr(p, '\n') + 1) {
            dev.seekp(start * 2048);
            dev << pattern(size_t(count) * 2048, unsigned(start));
            if (strchr(p, '\n') == nullptr || strchr(p, '\n')[1] == '\0')
                break;
        }
    }

    // The image as udfinfo reads it: its exit status.
    int udfinfo() const { return system(("udfinfo " + host(kDevice) + " >/dev/null 2>&1").c_str()); }

    // Runs `op` in a child process ending at the nth `call` under `prefix`;
    // true when the crash point was reached.
    bool crashed(StoreCall call, const std::string& prefix, int nth, const std::function<void()>& op)
    {
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            if (freopen("/dev/null", "w", stdout) == nullptr)
                _exit(2);
            storage().set_crash_point(call, prefix, nth);
            op();
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) && WEXITSTATUS(status) == sim::kStorageCrashStatus;
    }

    int start(int fd, void* addr)
    {
        int r = -1;
        console([&] { r = start_record_udf(fd, addr); });
        return r;
    }
    int end()
    {
        int r = -1;
        console([&] { r = end_record_udf(); });
        return r;
    }
    int check(std::string* out = nullptr)
    {
        int r = -1;
        const std::string text = console([&] { r = check_record_udf(); });
        if (out != nullptr)
            *out = text;
        return r;
    }

    bool no_recovery_files() const
    {
        return !exists(UDF_LOCK_UDF) && !exists(UDF_LOCK_IFO) && !exists(UDF_BLOCK_LIST) && !exists(UDF_BLOCK_DATA);
    }

    std::string working_;
    int fd_ = -1;
    uint8_t* mapped_ = nullptr;
};

TEST_F(UdfTest, BracketSavesTheListedBlocksAndCopiesTheWrittenPages)
{
    put_file(UDF_BACKUP_BLOCKS, "1000 17\n");
    const std::string image = get_file(kDevice);
    map_working();
    const int device_reads = storage().calls(StoreCall::Read, kDevice);
    ASSERT_EQ(start(fd_, mapped_), 0);

    EXPECT_EQ(get_file(UDF_BLOCK_LIST), "UDF RECOVERY\n/dev/sda2\n1000 17\n");
    EXPECT_EQ(get_file(UDF_BLOCK_DATA), blocks_of(image, 1000, 17));
    EXPECT_EQ(storage().calls(StoreCall::Read, kDevice) - device_reads, 3);  // 8, 8 and 1 blocks
    EXPECT_EQ(get_file(UDF_LOCK_UDF), UDF_WORKING_FILE);
    EXPECT_TRUE(sim::Board::get().auth().udf_tracking());

    touch({16, 23});
    const int backup_writes = storage().calls(StoreCall::Write, UDF_WORKING_FILE ".bak");
    ASSERT_EQ(end(), 0);
    const std::vector<uint8_t> map = sim::Board::get().auth().udf_map();
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[2], 0x81);
    EXPECT_EQ(map[0] | map[1] | map[3], 0);
    EXPECT_EQ(storage().calls(StoreCall::Write, UDF_WORKING_FILE ".bak") - backup_writes, 2);
    EXPECT_EQ(get_file(UDF_WORKING_FILE ".bak"), get_file(UDF_WORKING_FILE));
    EXPECT_NE(get_file(UDF_WORKING_FILE), working_);
    EXPECT_TRUE(no_recovery_files());
    EXPECT_FALSE(sim::Board::get().auth().udf_tracking());

    const auto runs = storage().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"mount", "-o", "remount", kDevice, UDF_MOUNT_POINT}));
    EXPECT_GE(sim::Board::get().auth().ext3_syncs().size(), 3u);
}

TEST_F(UdfTest, MapSizeAndRefusedStarts)
{
    struct Case {
        const char* name;
        int64_t size;        // of the working file
        uintptr_t offset;    // added to the mapped address
        int result;
        const char* message;
        size_t map_bytes;
    } cases[] = {
        {"102400 bytes", 102400, 0, 0, "create lock file...", 4},
        // A file of part of a page has no backup that a repair could copy.
        {"100000 bytes", 100000, 0, 1, "start_record_udf: error in backing up the working file...", 0},
        {"empty", 0, 0, 1, "start_record_udf: error in allocating memory...", 0},
        {"off the grid", 100000, 2048, 1, "start_record_udf: error in getting wrong map address...", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_sparse(UDF_WORKING_FILE, c.size);
        const int fd = board_open(UDF_WORKING_FILE, O_RDWR);
        void* p = board_mmap(nullptr, 102400, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(p, MAP_FAILED);
        int r = -1;
        const std::string out = console([&] { r = start_record_udf(fd, static_cast<uint8_t*>(p) + c.offset); });
        EXPECT_EQ(r, c.result);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Blocks saved in every case; the lock only for a prepared change.
        EXPECT_TRUE(exists(UDF_BLOCK_DATA));
        EXPECT_EQ(exists(UDF_LOCK_UDF), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(sim::Board::get().auth().udf_map().size(), c.map_bytes);
            EXPECT_EQ(end(), 0);
        }
        EXPECT_FALSE(sim::Board::get().auth().udf_tracking());
        board_munmap(p, 102400);
        board_close(fd);
        check();
    }
    // No mapped file and nothing held: the end refuses.
    EXPECT_EQ(end(), 1);
}

TEST_F(UdfTest, StartsThatCannotSaveReportFailure)
{
    map_working();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    } cases[] = {
        {"no mount table", [&] { std::filesystem::remove(host(UDF_MTAB)); }, "Not support mntent, use sync() instead..."},
        {"no recovery mount", [&] { put_file(UDF_MTAB, "/dev/sda2 /usr/local/etc/hdd/dvdvr udf rw 0 0\n"); },
         "Can't find recovery directory..."},
        {"no device", [&] { std::filesystem::remove(host(kDevice)); }, "save_udf_metadata: error in opening udf partition..."},
        {"range beyond the device", [&] { put_file(UDF_BACKUP_BLOCKS, "2040 16\n"); }, "save_udf_metadata: error in saving"},
        {"malformed list", [&] { put_file(UDF_BACKUP_BLOCKS, "12 x\n"); }, "save_udf_metadata: error in reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        int r = -1;
        const std::string out = console([&] { r = start_record_udf(fd_, mapped_); });
        EXPECT_EQ(r, 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_FALSE(exists(UDF_LOCK_UDF));
        EXPECT_FALSE(sim::Board::get().auth().udf_tracking());
        arrange_board();
    }
}

TEST_F(UdfTest, ACutChangeIsRolledBack)
{
    const std::string image = get_file(kDevice);
    // What an older change left behind is never written back.
    put_file(UDF_BLOCK_DATA, pattern(64 * 2048, 9));
    map_working();
    // Cut short while the change writes the recording: lock_udf is left.
    ASSERT_TRUE(crashed(StoreCall::Write, UDF_MOUNT_POINT "/", 1, [&] {
        if (start_record_udf(fd_, mapped_) != 0)
            _exit(3);
        touch({3, 30});
        const int vro = board_open(UDF_MOUNT_POINT "/VR_MOVIE.VRO", O_WRONLY | O_CREAT, 0644);
        board_write(vro, "data", 4);
        end_record_udf();
    }));
    unmap();
    ASSERT_TRUE(exists(UDF_LOCK_UDF));
    ASSERT_NE(get_file(UDF_WORKING_FILE), working_);
    scribble(kImageRanges);
    ASSERT_NE(udfinfo(), 0);

    std::string out;
    EXPECT_EQ(check(&out), 0);
    EXPECT_NE(out.find("[Found UDF lock file] => copy from bak to ifo"), std::string::npos) << out;
    EXPECT_TRUE(get_file(kDevice) == image);
    EXPECT_EQ(udfinfo(), 0);
    EXPECT_EQ(get_file(UDF_WORKING_FILE), working_);
    EXPECT_TRUE(no_recovery_files());
    const auto runs = storage().runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"umount", UDF_MOUNT_POINT}));
    EXPECT_EQ(runs[1], (std::vector<std::string>{"mount", "-t", "udf", "-o", "recovery", kDevice, UDF_MOUNT_POINT}));
}

// The backup a repair copies back is the working file as the change
// started: changes made between two brackets (a name set, a recording's
// tables) survive the repair of the next change cut short, and only that
// change's pages go.
TEST_F(UdfTest, ARepairReturnsToTheMomentTheChangeStarted)
{
    map_working();
    ASSERT_EQ(start(fd_, mapped_), 0);
    touch({3});
    ASSERT_EQ(end(), 0);
    touch({7, 20}, 'y');  // outside a bracket
    const std::string at_start = get_file(UDF_WORKING_FILE);
    ASSERT_TRUE(crashed(StoreCall::Write, UDF_MOUNT_POINT "/", 1, [&] {
        if (start_record_udf(fd_, mapped_) != 0)
            _exit(3);
        touch({7, 9}, 'z');
        const int vro = board_open(UDF_MOUNT_POINT "/VR_MOVIE.VRO", O_WRONLY | O_CREAT, 0644);
        board_write(vro, "data", 4);
        end_record_udf();
    }));
    unmap();
    ASSERT_TRUE(exists(UDF_LOCK_UDF));
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(get_file(UDF_WORKING_FILE) == at_start);
    EXPECT_TRUE(no_recovery_files());
}

// Reads that the disks answer short (3000 bytes a call: neither whole
// blocks nor whole pages) are read again to their end: the start saves the
// listed blocks and backs the working file up, and the repair of a change
// cut short copies the backup back, each whole.
TEST_F(UdfTest, ShortReadsAreReadAgain)
{
    const std::string image = get_file(kDevice);
    map_working();
    touch({4}, 'y');
    const std::string at_start = get_file(UDF_WORKING_FILE);
    ASSERT_TRUE(crashed(StoreCall::Write, UDF_MOUNT_POINT "/", 1, [&] {
        storage().add_fault({StoreCall::Read, kDevice, 0, 3000, 1, -1});
        storage().add_fault({StoreCall::Read, UDF_WORKING_FILE, 0, 3000, 1, -1});
        if (start_record_udf(fd_, mapped_) != 0)
            _exit(3);
        if (get_file(UDF_WORKING_FILE ".bak") != at_start || get_file(UDF_BLOCK_DATA) != blocks_of(image, 16, 3) +
                                                                   blocks_of(image, 96, 16) + blocks_of(image, 128, 1) +
                                                                   blocks_of(image, 256, 9) + blocks_of(image, 2031, 17))
            _exit(4);
        touch({9}, 'z');
        const int vro = board_open(UDF_MOUNT_POINT "/VR_MOVIE.VRO", O_WRONLY | O_CREAT, 0644);
        board_write(vro, "data", 4);
        end_record_udf();
    }));
    unmap();
    scribble(kImageRanges);
    storage().add_fault({StoreCall::Read, UDF_RECOVERY_DIR "/", 0, 3000, 1, -1});
    std::string out;
    EXPECT_EQ(check(&out), 0) << out;
    storage().reset();
    EXPECT_TRUE(get_file(UDF_WORKING_FILE) == at_start);
    EXPECT_TRUE(get_file(kDevice) == image);
    EXPECT_TRUE(no_recovery_files());
}

TEST_F(UdfTest, ACutPageCopyIsFinishedFromTheWorkingFile)
{
    map_working();
    ASSERT_TRUE(crashed(StoreCall::Write, UDF_WORKING_FILE ".bak", 2, [&] {
        if (start_record_udf(fd_, mapped_) != 0)
            _exit(3);
        touch({1, 2, 5});
        end_record_udf();
    }));
    unmap();
    ASSERT_TRUE(exists(UDF_LOCK_IFO));
    ASSERT_FALSE(exists(UDF_LOCK_UDF));
    const std::string image = get_file(kDevice);
    std::string out;
    EXPECT_EQ(check(&out), 0);
    EXPECT_NE(out.find("[Found IFO lock file] => copy from ifo to bak"), std::string::npos);
    EXPECT_EQ(get_file(UDF_WORKING_FILE ".bak"), get_file(UDF_WORKING_FILE));
    EXPECT_NE(get_file(UDF_WORKING_FILE), working_);
    EXPECT_EQ(get_file(kDevice), image);  // the UDF change stands
    EXPECT_TRUE(no_recovery_files());
    EXPECT_TRUE(storage().runs().empty());
}

TEST_F(UdfTest, AnEmptyIfoLockIsRepairedFromTheUdfLock)
{
    put_file(UDF_LOCK_UDF, UDF_WORKING_FILE);
    put_file(UDF_LOCK_IFO, "");
    put_file(UDF_WORKING_FILE ".bak", pattern(kPages * 4096, 2));
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(get_file(UDF_WORKING_FILE ".bak"), working_);
    EXPECT_TRUE(no_recovery_files());
}

TEST_F(UdfTest, LocksNamingOtherFilesAreNotActedOn)
{
    const std::string other = "/usr/local/etc/hdd/dvdvr/keep";
    put_file(other, "precious");
    put_file(other + ".bak", "old");
    struct Case {
        const char* lock;
        std::string content;
    } cases[] = {
        {UDF_LOCK_IFO, other},
        {UDF_LOCK_UDF, other},
        {UDF_LOCK_UDF, std::string(UDF_WORKING_FILE) + std::string(200, 'z')},  // longer than the buffer
        {UDF_LOCK_IFO, "'; rm -rf /; '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        put_file(c.lock, c.content);
        check();
        EXPECT_EQ(get_file(other), "precious");
        EXPECT_EQ(get_file(other + ".bak"), "old");
        EXPECT_EQ(get_file(UDF_WORKING_FILE), working_);
        std::filesystem::remove(host(UDF_LOCK_IFO));
        std::filesystem::remove(host(UDF_LOCK_UDF));
    }
}

TEST_F(UdfTest, FailedRestoresKeepTheLockAndTheSavedBlocks)
{
    const std::string image = get_file(kDevice);
    ASSERT_EQ(start(-1, nullptr), 0);
    EXPECT_EQ(get_file(UDF_LOCK_UDF), UDF_LOCK_UDF);
    const std::string list = get_file(UDF_BLOCK_LIST), data = get_file(UDF_BLOCK_DATA);
    scribble(kImageRanges);

    // The mount never comes back: a bounded number of tries, one second apart.
    storage().script_run("mount", std::vector<int>(UDF_MOUNT_ATTEMPTS, 256));
    const uint64_t t0 = sim::Board::get().clock().uptime_ns();
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(sim::Board::get().clock().uptime_ns() - t0, uint64_t(UDF_MOUNT_ATTEMPTS - 1) * 1000000000ull);
    EXPECT_EQ(storage().runs().size(), size_t(1 + UDF_MOUNT_ATTEMPTS));
    EXPECT_TRUE(exists(UDF_LOCK_UDF));
    EXPECT_EQ(get_file(UDF_BLOCK_LIST), list);

    // Saved blocks that do not match the list are not written.
    put_file(UDF_BLOCK_DATA, data.substr(0, data.size() - 2048));
    scribble(kImageRanges);
    EXPECT_EQ(check(), 1);
    EXPECT_NE(get_file(kDevice), image);
    EXPECT_TRUE(exists(UDF_LOCK_UDF));

    // A list naming another device than the recovery mount's: not written.
    const std::string other = "/usr/local/etc/hdd/dvdvr/keep";
    put_file(other, std::string(4 * 2048, 'k'));
    put_file(UDF_BLOCK_LIST, "UDF RECOVERY\n" + other + "\n0 2\n");
    put_file(UDF_BLOCK_DATA, std::string(2 * 2048, 'd'));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(get_file(other), std::string(4 * 2048, 'k'));
    put_file(UDF_BLOCK_LIST, list);

    // Whole again: the UDF-only change is repaired without a file copy.
    put_file(UDF_BLOCK_DATA, data);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(get_file(kDevice), image);
    EXPECT_EQ(get_file(UDF_WORKING_FILE), working_);
    EXPECT_TRUE(no_recovery_files());
}

TEST_F(UdfTest, UdfOnlyChange)
{
    // The page copy of an earlier change is unfinished: no change starts
    // until the check has finished it.
    put_file(UDF_LOCK_IFO, UDF_WORKING_FILE);
    put_file(UDF_WORKING_FILE ".bak", pattern(kPages * 4096, 2));
    EXPECT_EQ(start(-1, nullptr), 1);
    EXPECT_FALSE(exists(UDF_LOCK_UDF));
    EXPECT_FALSE(exists(UDF_BLOCK_LIST));
    EXPECT_EQ(get_file(UDF_LOCK_IFO), UDF_WORKING_FILE);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(get_file(UDF_WORKING_FILE ".bak"), working_);

    // A change without a mapped file: its lock names itself.
    ASSERT_EQ(start(-1, nullptr), 0);
    EXPECT_EQ(get_file(UDF_LOCK_UDF), UDF_LOCK_UDF);
    EXPECT_FALSE(sim::Board::get().auth().udf_tracking());
    EXPECT_EQ(end(), 0);
    EXPECT_TRUE(no_recovery_files());
    EXPECT_EQ(end(), 1);  // no change in progress

    // A start that could not save prepares nothing to end.
    std::filesystem::remove(host(UDF_MTAB));
    EXPECT_EQ(start(-1, nullptr), 1);
    EXPECT_EQ(end(), 1);
    EXPECT_TRUE(storage().runs().size() == 1u);  // the first end's remount only
}

TEST_F(UdfTest, FailedEndStepsKeepTheLocks)
{
    map_working();
    ASSERT_EQ(start(fd_, mapped_), 0);
    touch({4});
    storage().script_run("mount", {256});
    EXPECT_EQ(end(), 1);
    EXPECT_TRUE(exists(UDF_LOCK_UDF));
    EXPECT_TRUE(exists(UDF_BLOCK_DATA));
    EXPECT_FALSE(sim::Board::get().auth().udf_tracking());
    EXPECT_EQ(check(), 0);  // rolled back
    EXPECT_EQ(get_file(UDF_WORKING_FILE), working_);

    ASSERT_EQ(start(fd_, mapped_), 0);
    touch({4});
    storage().add_fault({StoreCall::Write, UDF_WORKING_FILE ".bak", EIO});
    EXPECT_EQ(end(), 1);
    EXPECT_TRUE(exists(UDF_LOCK_IFO));
    EXPECT_EQ(check(), 0);  // finished
    EXPECT_EQ(get_file(UDF_WORKING_FILE ".bak"), get_file(UDF_WORKING_FILE));
    EXPECT_TRUE(no_recovery_files());
}

// A change whose end failed at the UDF remount leaves its lock, the blocks
// saved before it and the backup from before it. The next change is
// refused and leaves all three as they are, so that the repair (here after
// a cut of the process that tried it) brings the partition and the working
// file back to one moment: before the change that did not end.
TEST_F(UdfTest, AChangeAfterAFailedEndIsRefusedUntilTheRepair)
{
    const std::string image = get_file(kDevice);
    map_working();
    ASSERT_EQ(start(fd_, mapped_), 0);
    touch({2, 9});
    scribble(kImageRanges);  // the change's own metadata writes
    storage().script_run("mount", {256});
    ASSERT_EQ(end(), 1);
    const std::string list = get_file(UDF_BLOCK_LIST), data = get_file(UDF_BLOCK_DATA);
    const std::string lock = get_file(UDF_LOCK_UDF);

    // The next change, in a process cut short after its start.
    std::string out;
    const bool cut = crashed(StoreCall::Write, UDF_MOUNT_POINT "/", 1, [&] {
        if (start_record_udf(fd_, mapped_) != 0)
            _exit(3);
        touch({5});
        const int vro = board_open(UDF_MOUNT_POINT "/VR_MOVIE.VRO", O_WRONLY | O_CREAT, 0644);
        board_write(vro, "data", 4);
        end_record_udf();
    });
    EXPECT_FALSE(cut) << "the second change started";
    out = console([&] { EXPECT_EQ(start_record_udf(fd_, mapped_), 1); });
    EXPECT_NE(out.find("start_record_udf: a change that did not end is left"), std::string::npos) << out;
    EXPECT_EQ(get_file(UDF_BLOCK_LIST), list);
    EXPECT_TRUE(get_file(UDF_BLOCK_DATA) == data);
    EXPECT_EQ(get_file(UDF_LOCK_UDF), lock);
    unmap();

    EXPECT_EQ(check(&out), 0);
    EXPECT_NE(out.find("[Found UDF lock file] => copy from bak to ifo"), std::string::npos) << out;
    EXPECT_TRUE(get_file(kDevice) == image) << "the partition from before the change";
    EXPECT_EQ(get_file(UDF_WORKING_FILE), working_) << "the working file from before the change";
    EXPECT_TRUE(no_recovery_files());
    map_working();
    EXPECT_EQ(start(fd_, mapped_), 0);  // repaired: changes start again
    EXPECT_EQ(end(), 0);
}

// A change that closes the mapped working file and makes it anew (the
// delete of every title) ends with a copy of the whole new file in the
// backup: nothing is left for a repair to roll back.
TEST_F(UdfTest, AWorkingFileMadeAnewIsCopiedWhole)
{
    map_working();
    ASSERT_EQ(start(fd_, mapped_), 0);
    unmap();
    const std::string fresh = pattern(kPages * 4096, 7);
    put_file(UDF_WORKING_FILE, fresh);
    int r = -1;
    console([&] { r = end_record_udf(true); });
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(get_file(UDF_WORKING_FILE ".bak") == fresh);
    EXPECT_TRUE(no_recovery_files());
    EXPECT_FALSE(sim::Board::get().auth().udf_tracking());
}

// ---- the bracket and its repair, each call failing in turn ------------------------------------

// The start, a change (pages of the mapped working file and the listed
// metadata of the partition written) and the end of a bracket; the repair
// of an end cut between lock_ifo's write and lock_udf's removal; the
// repair of a change cut short. Each runs once to count its calls on the
// recovery folder's files, the folder and the partition's device, then for
// every call k: failing once, failing from there on, the process ending
// there, and a power cut there (every point, every variant of what the cut
// loses; the recovery folder is tracked, the device's writes go straight
// to it). The next repair must succeed and leave no lock, the working file
// and the partition of one moment: both from before the change or both
// from after it; after a bracket reported done, or the repair of a change
// that ended, after; after the repair of a change cut short, before.
class UdfCampaign : public UdfTest {
protected:
    enum class Moment { Either, Before, After };

    // What the recovery files and the device hold (none: no file).
    using Board = std::map<std::string, std::optional<std::string>>;

    static const std::vector<StoreCall>& Calls()
    {
        static const std::vector<StoreCall> calls = {StoreCall::Open,  StoreCall::Read,   StoreCall::Write,
                                                     StoreCall::Lseek, StoreCall::Fsync,  StoreCall::Ftruncate,
                                                     StoreCall::Unlink, StoreCall::Rename, StoreCall::Stat,
                                                     StoreCall::Fstat, StoreCall::Msync};
        return calls;
    }
    static bool Counted(const std::string& path) { return path.rfind(UDF_RECOVERY_DIR, 0) == 0 || path == kDevice; }

    // The blocks of the device that a change or a repair writes (its
    // listed metadata): the rest of it never changes.
    std::string DeviceBlocks() const
    {
        std::ifstream dev(host(kDevice), std::ios::binary);
        std::string out;
        for (const auto& [start, count] : Ranges()) {
            std::string blocks(size_t(count) * 2048, '\0');
            dev.seekg(std::streamoff(start) * 2048);
            dev.read(&blocks[0], std::streamsize(blocks.size()));
            out += blocks;
        }
        return out;
    }

    void PutDeviceBlocks(const std::string& bytes) const
    {
        std::fstream dev(host(kDevice), std::ios::in | std::ios::out | std::ios::binary);
        size_t at = 0;
        for (const auto& [start, count] : Ranges()) {
            dev.seekp(std::streamoff(start) * 2048);
            dev.write(bytes.data() + at, std::streamsize(count) * 2048);
            at += size_t(count) * 2048;
        }
    }

    static std::vector<std::pair<long long, int>> Ranges()
    {
        std::vector<std::pair<long long, int>> out;
        std::istringstream in(kImageRanges);
        long long start = 0;
        int count = 0;
        while (in >> start >> count)
            out.push_back({start, count});
        return out;
    }

    Board Take() const
    {
        Board b;
        for (const char* f : {UDF_LOCK_UDF, UDF_LOCK_IFO, UDF_BLOCK_LIST, UDF_BLOCK_DATA, UDF_WORKING_FILE,
                              UDF_WORKING_FILE ".bak"})
            b[f] = exists(f) ? std::optional<std::string>(get_file(f)) : std::nullopt;
        b[kDevice] = DeviceBlocks();
        return b;
    }

    void Put(const Board& b) const
    {
        for (const auto& [path, bytes] : b) {
            std::error_code ec;
            if (path == kDevice)
                PutDeviceBlocks(*bytes);
            else if (std::filesystem::remove(host(path), ec), bytes.has_value())
                put_file(path, *bytes);
        }
    }

    // One change in its bracket: 0 when its start and its end reported done.
    int Bracket()
    {
        const int started = start(fd_, mapped_);
        if (started != 0)
            return started;
        touch({3, 17});
        scribble(kImageRanges);
        const BoardFd vro(board_open(UDF_MOUNT_POINT "/VR_MOVIE.VRO", O_WRONLY | O_CREAT, 0644));
        if (board_write(vro.get(), "data", 4) != 4)
            return 1;
        return end();
    }

    // What each repair starts from: a bracket whose process ended between
    // lock_ifo's write and lock_udf's removal (the change stands), or at
    // the change's first write to the partition (it is rolled back).
    void ChangeEnded()
    {
        CutBracket(StoreCall::Unlink, UDF_LOCK_UDF);
        ASSERT_TRUE(exists(UDF_LOCK_IFO) && exists(UDF_LOCK_UDF));
    }
    void ChangeCut()
    {
        CutBracket(StoreCall::Write, UDF_MOUNT_POINT "/");
        ASSERT_TRUE(exists(UDF_LOCK_UDF) && !exists(UDF_LOCK_IFO));
    }
    void CutBracket(StoreCall call, const char* prefix)
    {
        map_working();
        ASSERT_TRUE(crashed(call, prefix, 1, [&] { Bracket(); }));
    }

    // The moment the working file and the partition are of, as a letter
    // each (B before, A after, ? neither).
    std::string MomentOf() const
    {
        const std::string w = get_file(UDF_WORKING_FILE), p = DeviceBlocks();
        const char wm = w == working_ ? 'B' : w == after_working_ ? 'A' : '?';
        const char pm = p == before_image_ ? 'B' : p == after_image_ ? 'A' : '?';
        return std::string(1, wm) + pm;
    }

    void Campaign(const char* what, const std::function<void()>& arrange, const std::function<int()>& run,
                  Moment fixed, int powerEvery = 1)
    {
        Put(fresh_);
        arrange();
        unmap();
        const Board start = Take();
        const bool maps = what == std::string("bracket");
        store_calls::Calls order;
        auto once = [&](store_calls::Mode mode, int k) {
            Put(start);
            if (maps)
                map_working();
            store_calls::Calls calls;
            bool window = false;
            storage().set_observer([&](StoreCall c, const std::string& path) {
                if (window && Counted(path) && std::find(Calls().begin(), Calls().end(), c) != Calls().end())
                    calls.push_back({c, path});
            });
            int result = -1;
            const bool cut = store_calls::run_in(
                mode, k,
                [&] {
                    storage().set_counted_fault(
                        store_calls::counted_rule(mode, k, Calls(), "", Counted, EIO, UDF_RECOVERY_DIR));
                    window = true;
                    result = run();
                    window = false;
                    storage().set_counted_fault({});
                },
                what);
            storage().set_observer(nullptr);
            storage().reset();
            unmap();
            if (k == 0)
                order = calls;
            // The device lies outside the tracked folder: each variant of a
            // power cut starts from what the cut process left on it.
            if (mode == store_calls::Mode::Power && store_calls::power_run().variant == 0)
                device_left_ = DeviceBlocks();
            else if (mode == store_calls::Mode::Power)
                PutDeviceBlocks(device_left_);
            return std::make_pair(cut, result);
        };
        const auto [cleanCut, cleanResult] = once(store_calls::Mode::Once, 0);
        ASSERT_FALSE(cleanCut);
        ASSERT_EQ(cleanResult, 0) << what;
        ASSERT_GT(order.size(), 0u) << what;
        printf("%-24s %d calls\n", what, int(order.size()));
        store_calls::SweepOptions options;
        options.modes = {store_calls::Mode::Once, store_calls::Mode::From, store_calls::Mode::Cut,
                         store_calls::Mode::Power};
        options.power_every = powerEvery;
        store_calls::sweep(
            what, 24, order,
            [&](store_calls::Mode mode, int k) {
                const auto [cut, result] = once(mode, k);
                const bool done = (!cut && result == 0) ||
                                  (mode == store_calls::Mode::Power && store_calls::at_end(k, order));
                return NextRepair(fixed != Moment::Either ? fixed : done ? Moment::After : Moment::Either, cut,
                                  result);
            },
            options);
    }

    // The next repair, judged: it succeeds and leaves no lock, the working
    // file and the partition of one moment, the one wanted.
    store_calls::Verdict NextRepair(Moment want, bool cut, int result)
    {
        const int repaired = check();
        const bool locks = exists(UDF_LOCK_UDF) || exists(UDF_LOCK_IFO);
        const std::string moment = MomentOf();
        const bool one = moment == "BB" || moment == "AA";
        const bool whole = repaired == 0 && !locks && one &&
                           (want == Moment::Either || moment == (want == Moment::Before ? "BB" : "AA"));
        std::string text = moment + (repaired != 0 ? ", repair failed" : "") + (locks ? ", locks left" : "");
        text += cut ? ", cut" : result != 0 ? ", reported" : "";
        return store_calls::Verdict{text, whole};
    }

    // A power cut once `run` returned, with every mix of what it left not
    // durable lost (the sweep's variants lose all, all names, all data or
    // one alone): the next repair finds the moment `want`.
    void EveryMixLost(const char* what, const std::function<void()>& arrange, const std::function<int()>& run,
                      Moment want)
    {
        Put(fresh_);
        arrange();
        unmap();
        store_calls::run_cut(
            [&] {
                storage().track_power(UDF_RECOVERY_DIR);
                run();
                storage().power_cut();
            },
            what);
        storage().stop_power_tracking();
        sim::PowerLoss loss = sim::PowerLoss::take();
        const std::string device = DeviceBlocks();
        const size_t n = loss.effects().size();
        ASSERT_LE(n, 10u) << what;
        std::map<std::string, int> tally;
        for (uint32_t mix = 0; mix < (1u << n); ++mix) {
            sim::PowerVariant v;
            std::string lost;
            for (size_t e = 0; e < n; ++e) {
                v.lost.push_back((mix >> e & 1) != 0);
                lost += v.lost.back() ? " [" + loss.effects()[e].what + "]" : "";
            }
            v.name = lost.empty() ? "none" : "lost" + lost;
            ASSERT_TRUE(loss.apply(v)) << v.name;
            PutDeviceBlocks(device);
            const store_calls::Verdict verdict = NextRepair(want, true, 0);
            EXPECT_TRUE(verdict.ok) << what << ", " << v.name << ": " << verdict.outcome;
            ++tally[verdict.outcome];
        }
        std::string summary;
        for (const auto& [outcome, count] : tally)
            summary += "  " + outcome + " x" + std::to_string(count);
        printf("%-24s %zu effects, %u mixes:%s\n", what, n, 1u << n, summary.c_str());
    }

    void SetUp() override
    {
        UdfTest::SetUp();
        if (HasFatalFailure())
            return;
        before_image_ = DeviceBlocks();
        scribble(kImageRanges);
        after_image_ = DeviceBlocks();
        arrange_board();
        after_working_ = working_;
        for (int p : {3, 17})
            memset(&after_working_[size_t(p) * 4096 + 100], 'x', 50);
        fresh_ = Take();
    }

    std::string before_image_, after_image_, after_working_, device_left_;
    Board fresh_;
};

// Every point of the bracket, of the repair of an end cut once lock_ifo was
// written (the change stands) and of the repair of a change cut short (it
// is rolled back).
TEST_F(UdfCampaign, TheBracketAndItsRepairsLeaveOneMoment)
{
    // The bracket's power cut at every fourth call, the first and the last,
    // and before and after each commit call (each sync, unlink and msync):
    // the other calls' cuts find what the call before them left.
    Campaign("bracket", [&] {}, [&] { return Bracket(); }, Moment::Either, 4);
    Campaign("repair, the change ended", [&] { ChangeEnded(); }, [&] { return check(); }, Moment::After);
    Campaign("repair, the change cut", [&] { ChangeCut(); }, [&] { return check(); }, Moment::Before);
}

// The repairs once they returned, every mix of the removals they did not
// sync lost together: the locks and the saved blocks may come back in any
// mix but one where the blocks a lock restores from are gone before it.
TEST_F(UdfCampaign, ARepairsRemovalsLostInAnyMixLeaveOneMoment)
{
    EveryMixLost("repair, the change ended", [&] { ChangeEnded(); }, [&] { return check(); }, Moment::After);
    EveryMixLost("repair, the change cut", [&] { ChangeCut(); }, [&] { return check(); }, Moment::Before);
}

TEST_F(UdfTest, NothingLeft)
{
    put_file(UDF_BLOCK_LIST, "UDF RECOVERY\n/dev/sda2\n");
    std::string out;
    EXPECT_EQ(check(&out), 0);
    EXPECT_EQ(out, "[udf check done]\n");
    EXPECT_FALSE(exists(UDF_BLOCK_LIST));
}

}  // namespace

}  // namespace udf_recovery_test
