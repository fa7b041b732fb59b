// The simulated recording storage behind the board seam's file calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/board.h"
#include "sim/board/board.h"
#include "sim/storage/storage_model.h"
#include "tests/common/host_file.h"
#include "tests/sim/storage_fixture.h"
#include "tests/common/store_calls.h"

namespace storage_model_test {

namespace {

using sim::StoreCall;

// Checks the storage model by making board file calls on real files in a temporary board root,
// then comparing results, errno, file contents and the model's call counts. Tests first set up the
// model (file system answers, faults, counted rules or crash points), all matched by call kind and
// path prefix, and then make the calls. Counts and rules live in the one model object, so the
// order of calls within a test decides which of them is hit. Cases that end the process run in a
// forked child, and the parent inspects the disk afterwards.
class StorageModelTest : public StorageBoardTest {};

TEST_F(StorageModelTest, StatfsAnswersByTheLongestPrefix)
{
    // Three answers are set up: one for the disk, a different one for a folder inside it, and a
    // failure. The fields left alone keep their defaults.
    sim::StatfsAnswer disk;
    disk.type = sim::kFsTypeFat;
    disk.free_blocks = 12;
    disk.block_size = 512;
    model().set_statfs("/mnt/disk", disk);
    sim::StatfsAnswer sub;
    sub.type = sim::kFsTypeUdf;
    model().set_statfs("/mnt/disk/sub", sub);
    sim::StatfsAnswer gone;
    gone.error = ENODEV;
    model().set_statfs("/mnt/other", gone);

    struct statfs st;
    ASSERT_EQ(board_statfs("/mnt/disk", &st), 0);
    EXPECT_EQ(st.f_type, sim::kFsTypeFat);
    EXPECT_EQ(st.f_bfree, 12u);
    EXPECT_EQ(st.f_bavail, 12u);
    EXPECT_EQ(st.f_bsize, 512);
    ASSERT_EQ(board_statfs("/mnt/disk/sub", &st), 0);
    EXPECT_EQ(st.f_type, sim::kFsTypeUdf);
    EXPECT_EQ(board_statfs("/mnt/other", &st), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(board_statfs("/mnt/disk/missing", &st), -1);  // the host folder decides existence
    // The calls on the disk, on its sub folder and on the missing folder all lie under this
    // prefix. The failed one counts too; the one on /mnt/other does not.
    EXPECT_EQ(model().calls(StoreCall::Statfs, "/mnt/disk"), 3);
    // The type is looked up by prefix alone, so the path need not exist; -1 means that no prefix
    // matches.
    EXPECT_EQ(model().fs_type("/mnt/disk/sub/x"), sim::kFsTypeUdf);
    EXPECT_EQ(model().fs_type("/elsewhere"), -1);
}

TEST_F(StorageModelTest, FaultsHitTheNthCallOnAPathsDescriptors)
{
    put("/mnt/disk/f", "0123456789");
    // This fault hits the second read of the file. The count belongs to the fault's own prefix, so
    // the read of the other file in between does not use it up.
    sim::IoFault eio;
    eio.call = StoreCall::Read;
    eio.prefix = "/mnt/disk/f";
    eio.error = EIO;
    eio.at = 2;
    model().add_fault(eio);
    // Copied from the first fault, so the error has to be cleared for the read to be shortened
    // instead of failing. It starts at the third read, and times = -1 keeps it going without end.
    sim::IoFault shortread = eio;
    shortread.error = 0;
    shortread.short_bytes = 2;
    shortread.at = 3;
    shortread.times = -1;
    model().add_fault(shortread);

    int fd = board_open("/mnt/disk/f", O_RDONLY);
    int other = open_rw("/mnt/other/g");
    char buf[16];
    EXPECT_EQ(board_read(fd, buf, 3), 3);
    EXPECT_EQ(board_read(other, buf, 3), 0);  // another path: untouched
    EXPECT_EQ(board_read(fd, buf, 3), -1);
    EXPECT_EQ(errno, EIO);
    // Only 3 of the 10 bytes have been read so far, so the 2 bytes returned here and next come
    // from the fault and not from the end of the file.
    EXPECT_EQ(board_read(fd, buf, 3), 2);
    EXPECT_EQ(board_read(fd, buf, 3), 2);

    // With at and times left at their defaults, the fault takes the first matching write and lets
    // the second through.
    sim::IoFault nospace;
    nospace.call = StoreCall::Write;
    nospace.prefix = "/mnt/other";
    nospace.error = ENOSPC;
    model().add_fault(nospace);
    EXPECT_EQ(board_write(other, "abc", 3), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(board_write(other, "abc", 3), 3);
    // The failed and shortened reads are counted like the good one: 1 + 1 + 2 = 4. Without a
    // prefix, as for the writes below, calls on any path count.
    EXPECT_EQ(model().calls(StoreCall::Read, "/mnt/disk"), 4);
    EXPECT_EQ(model().calls(StoreCall::Write), 2);
    board_close(fd);
    board_close(other);
    EXPECT_EQ(read("/mnt/other/g"), "abc");
}

TEST_F(StorageModelTest, DirectIoIsTakenOrRefused)
{
    int fd = board_open("/mnt/disk/d", O_RDWR | O_CREAT | O_DIRECT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(board_write(fd, "odd length", 10), -1);  // the board's alignment rule
    EXPECT_EQ(errno, EINVAL);
    board_close(fd);
    // From here an open with O_DIRECT is refused as a whole, while a plain open of the same file
    // still works.
    model().set_refuse_direct(true);
    EXPECT_EQ(board_open("/mnt/disk/d", O_RDONLY | O_DIRECT), -1);
    EXPECT_EQ(errno, EINVAL);
    fd = board_open("/mnt/disk/d", O_RDONLY);
    EXPECT_GE(fd, 0);
    board_close(fd);
    // The refused open counts as well: one taken and one refused. The plain open does not.
    EXPECT_EQ(model().direct_opens(), 2);
}

TEST_F(StorageModelTest, ADirectDescriptorRefusesWhatIsNotBlockAligned)
{
    put("/mnt/disk/src", std::string(4096, 's'));
    // Aligned to a page so that the address of a transfer is off only by the at field of its case.
    alignas(4096) static char buf[8192];
    // The rule covers buffer address, file offset and length, each in units of 512 bytes. Three
    // cases break one of them each and the other three break none, among them a transfer at 2048,
    // which is no multiple of 4096.
    const struct {
        const char* name;
        size_t at;      // buffer address: buf + at
        off_t offset;   // file offset of the transfer
        size_t count;
        bool refused;
    } cases[] = {
        {"aligned", 0, 512, 1024, false},
        {"at the file's end, reading short", 0, 4096, 512, false},
        {"buffer off by 8", 8, 0, 512, true},
        {"offset off by 1", 0, 1, 512, true},
        {"length 100", 0, 0, 100, true},
        {"length 2048 at 2048", 2048, 2048, 2048, false},
    };
    const int fd = board_open("/mnt/disk/src", O_RDWR | O_DIRECT);
    const int plain = board_open("/mnt/disk/src", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_GE(plain, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each transfer moves the file position, so it is set again before the next one and every
        // call of a case works at the same offset.
        ASSERT_EQ(board_lseek(fd, c.offset, SEEK_SET), c.offset);
        // A successful call leaves errno as it was, so an EINVAL from the case before would
        // otherwise still be there.
        errno = 0;
        const ssize_t r = board_read(fd, buf + c.at, c.count);
        EXPECT_EQ(r < 0, c.refused);
        EXPECT_EQ(errno, c.refused ? EINVAL : 0);
        ASSERT_EQ(board_lseek(fd, c.offset, SEEK_SET), c.offset);
        EXPECT_EQ(board_write(fd, buf + c.at, c.count) < 0, c.refused);
        ASSERT_EQ(board_lseek(plain, c.offset, SEEK_SET), c.offset);
        EXPECT_EQ(board_write(plain, buf + c.at, c.count), ssize_t(c.count));  // buffered I/O has no rule
        off_t from = c.offset;
        // Sendfile has no user buffer, so only offset and length matter: the case with the buffer
        // off by 8 passes here although its read and write are refused.
        EXPECT_EQ(board_sendfile(plain, fd, &from, c.count) < 0, c.offset % 512 != 0 || c.count % 512 != 0);
    }
    // fcntl shows the flag and takes it away
    EXPECT_NE(board_fcntl(fd, F_GETFL, 0) & O_DIRECT, 0);
    EXPECT_EQ(board_fcntl(plain, F_GETFL, 0) & O_DIRECT, 0);
    // The rule follows the descriptor's current flag, not the way it was opened: with the flag
    // off, 3 bytes are written; with it set on the plain descriptor, the same write fails.
    ASSERT_EQ(board_fcntl(fd, F_SETFL, board_fcntl(fd, F_GETFL, 0) & ~O_DIRECT), 0);
    EXPECT_EQ(board_fcntl(fd, F_GETFL, 0) & O_DIRECT, 0);
    EXPECT_EQ(board_write(fd, "odd", 3), 3);
    ASSERT_EQ(board_fcntl(plain, F_SETFL, board_fcntl(plain, F_GETFL, 0) | O_DIRECT), 0);
    EXPECT_EQ(board_write(plain, "odd", 3), -1);
    board_close(fd);
    board_close(plain);
}

TEST_F(StorageModelTest, BoardOpenFlagsStayOnTheBoard)
{
    put("/mnt/disk/ifo", "management");
    // The host's open would refuse the unknown bits; the model keeps them.
    int fd = board_open("/mnt/disk/ifo", O_RDONLY | 0x30000000);
    ASSERT_GE(fd, 0);
    board_close(fd);
    EXPECT_EQ(model().board_open_flags("/mnt/disk/ifo"), 0x30000000);
    fd = board_open("/mnt/disk/ifo", O_RDWR | 0x10000000);
    ASSERT_GE(fd, 0);
    // The last open replaces the kept bits and does not add to them: 0x30000000 becomes
    // 0x10000000.
    EXPECT_EQ(model().board_open_flags("/mnt/disk/ifo"), 0x10000000);
    EXPECT_EQ(model().board_open_flags("/mnt/disk/other"), 0);

    // Stats by path and mappings of the file are counted under its path.
    struct stat st;
    EXPECT_EQ(board_stat("/mnt/disk/ifo", &st), 0);
    EXPECT_EQ(st.st_size, 10);
    EXPECT_EQ(board_stat("/mnt/disk/none", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    // The stat that failed with ENOENT counts as well.
    EXPECT_EQ(model().calls(StoreCall::Stat, "/mnt/disk"), 2);
    void* p = board_mmap(nullptr, 10, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    EXPECT_EQ(memcmp(p, "management", 10), 0);
    board_munmap(p, 10);
    EXPECT_EQ(model().calls(StoreCall::Mmap, "/mnt/disk/ifo"), 1);
    board_close(fd);
    // The reset forgets the kept flags but leaves the file itself in place.
    model().reset();
    EXPECT_EQ(model().board_open_flags("/mnt/disk/ifo"), 0);
}

TEST_F(StorageModelTest, PathCallsResolveUnderTheBoardRoot)
{
    put("/mnt/disk/a", "a");
    // A second name is linked, renamed, made read-only and removed. The file must live on under
    // its first name, which is read back below.
    EXPECT_EQ(board_link("/mnt/disk/a", "/mnt/disk/b"), 0);
    EXPECT_EQ(board_rename("/mnt/disk/b", "/mnt/disk/c"), 0);
    EXPECT_EQ(board_chmod("/mnt/disk/c", 0444), 0);
    EXPECT_EQ(board_unlink("/mnt/disk/c"), 0);
    EXPECT_EQ(board_mkdir("/mnt/disk/new", 0755), 0);
    EXPECT_EQ(board_rmdir("/mnt/disk/new"), 0);
    EXPECT_EQ(read("/mnt/disk/a"), "a");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/mnt/disk/c"));

    int in = board_open("/mnt/disk/a", O_RDONLY);
    int out = open_rw("/mnt/disk/copy");
    // With an offset given, sendfile reads from there and leaves the source's own file position
    // alone.
    off_t offset = 0;
    EXPECT_EQ(board_sendfile(out, in, &offset, 1), 1);
    EXPECT_EQ(board_fsync(out), 0);
    struct stat st;
    EXPECT_EQ(board_fstat(out, &st), 0);
    EXPECT_EQ(st.st_size, 1);
    EXPECT_EQ(board_ftruncate(out, 0), 0);
    board_close(in);
    board_close(out);
    EXPECT_EQ(read("/mnt/disk/copy"), "");
    // Link and rename name two paths under the prefix, and sendfile has both its files there, yet
    // each call is counted once.
    for (StoreCall c : {StoreCall::Link, StoreCall::Rename, StoreCall::Chmod, StoreCall::Unlink, StoreCall::Mkdir,
                        StoreCall::Rmdir, StoreCall::Sendfile, StoreCall::Fsync, StoreCall::Fstat,
                        StoreCall::Ftruncate})
        EXPECT_EQ(model().calls(c, "/mnt/disk"), 1) << int(c);
}

TEST_F(StorageModelTest, RealpathGivesTheBoardPath)
{
    // Both links hold host paths. The first leads back into the board root, so its result can be
    // given as a board path; the second leads out of it.
    std::filesystem::create_symlink(root_ + "/mnt/disk", root_ + "/mnt/link");
    std::filesystem::create_symlink("/", root_ + "/mnt/out");
    char* p = board_realpath("/mnt/disk/sub/../sub");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "/mnt/disk/sub");
    // The result is allocated for the caller, who has to free it.
    free(p);
    p = board_realpath("/mnt/link/sub");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "/mnt/disk/sub");
    free(p);
    // The root itself must come back as a slash and not as the empty string left when the host
    // root is cut off.
    p = board_realpath("/");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "/");
    free(p);
    // The link leads to the host's /tmp, where the board root itself was made, so the path exists.
    // It is refused because it has no board path, with an errno other than that of a missing file.
    EXPECT_EQ(board_realpath("/mnt/out/tmp"), nullptr);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(board_realpath("/mnt/none"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(StorageModelTest, BoardOnlyRequestsNeverReachTheHost)
{
    put("/mnt/disk/f", std::string(3 * sim::kUdfBlockSize, 'x'));
    int fd = board_open("/mnt/disk/f", O_RDWR);
    // Takes one block out at block 0. No file system type is set for the disk yet, so the request
    // is unknown there and fails with ENOTTY.
    sim::UdfCutBlocksArg arg = {0, 1};
    EXPECT_EQ(board_ioctl(fd, sim::kUdfCutBlocks, reinterpret_cast<unsigned long>(&arg)), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(board_ioctl(fd, 0x4004660B, 0), -1);  // no board-only request: the host's answer
    // Two requests were made, but only the board's own is counted; the one left to the host is
    // not.
    EXPECT_EQ(model().calls(StoreCall::Ioctl, "/mnt/disk/f"), 1);

    sim::StatfsAnswer udf;
    udf.type = sim::kFsTypeUdf;
    // Set while the file is already open: the type is looked up at the request, not at the open.
    model().set_statfs("/mnt/disk", udf);
    // Blocks 2 and 3 of a file that has only blocks 0 to 2, so the cut reaches past the end and is
    // refused.
    sim::UdfCutBlocksArg past = {2, 2};
    EXPECT_EQ(board_ioctl(fd, sim::kUdfCutBlocks, reinterpret_cast<unsigned long>(&past)), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(board_ioctl(fd, sim::kUdfCutBlocks, reinterpret_cast<unsigned long>(&arg)), 0);
    board_close(fd);
    // Had the refused cuts taken anything, fewer than two of the three blocks would be left.
    EXPECT_EQ(read("/mnt/disk/f").size(), 2 * sim::kUdfBlockSize);
}

TEST_F(StorageModelTest, TheCutOnADirectDescriptorMovesATailOfAnyLength)
{
    // One block out at block 1 (no whole host block: the tail is copied),
    // of a file that ends 100 bytes into its sixth block.
    std::string data;
    // The pattern repeats every 23 bytes and 2048 = 89 x 23 + 1, so each block starts one letter
    // further on and a block moved to the wrong place shows up.
    for (int i = 0; i < 5 * 2048 + 100; ++i)
        data.push_back(char('a' + i % 23));
    put("/mnt/disk/f", data);
    sim::StatfsAnswer udf;
    udf.type = sim::kFsTypeUdf;
    model().set_statfs("/mnt/disk", udf);
    const int fd = board_open("/mnt/disk/f", O_RDWR | O_DIRECT);
    ASSERT_GE(fd, 0);
    // The tail behind the cut is 10340 - 4096 = 6244 bytes, no multiple of 512. It has to be moved
    // although the descriptor is direct and would refuse such a length in a plain write.
    sim::UdfCutBlocksArg one = {1, 1};
    EXPECT_EQ(board_ioctl(fd, sim::kUdfCutBlocks, reinterpret_cast<unsigned long>(&one)), 0);
    board_close(fd);
    EXPECT_EQ(read("/mnt/disk/f"), data.substr(0, 2048) + data.substr(4096));
}

// The ext3 reference flags: what a test set, "hard linked" while the file
// has a second name, or a failure.
TEST_F(StorageModelTest, ReferenceFlagsOfTheBoardsExt3)
{
    put("/mnt/disk/f", "x");
    int fd = board_open("/mnt/disk/f", O_RDONLY);
    // The wide result keeps -1 apart from any 32-bit flag value. The start value 0xdead would show
    // through if the call succeeded without storing anything.
    auto flags = [&] {
        uint32_t v = 0xdead;
        return board_ioctl(fd, sim::kExt3GetXFlags, reinterpret_cast<unsigned long>(&v)) == 0 ? int64_t(v) : -1;
    };
    EXPECT_EQ(flags(), 0);
    ASSERT_EQ(board_link("/mnt/disk/f", "/mnt/disk/g"), 0);
    EXPECT_EQ(flags(), sim::kXFlagHardLinked);
    model().set_xflags("/mnt/disk/f", sim::kXFlagCopyParent | sim::kXFlagCopyChild);
    // The hard-link bit comes from the file's number of names and is added to the flags that were
    // set; once the second name is gone, just the set ones remain.
    EXPECT_EQ(flags(), sim::kXFlagCopyParent | sim::kXFlagCopyChild | sim::kXFlagHardLinked);
    board_unlink("/mnt/disk/g");
    EXPECT_EQ(flags(), sim::kXFlagCopyParent | sim::kXFlagCopyChild);
    // Given for the whole disk, the failure also covers this file and overrides the flags set for
    // it.
    model().fail_xflags("/mnt/disk", ENOTTY);
    EXPECT_EQ(flags(), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(board_ioctl(fd, sim::kExt3GetXFlags, 0), -1);
    board_close(fd);
}

TEST_F(StorageModelTest, SendfileAndPathCallFaults)
{
    put("/mnt/disk/src", "abcdefgh");
    // The fields are call, prefix, errno, short count, first call hit and number of hits. Sendfile
    // matches on the file it writes to: its first call is cut to 3 bytes and its third fails,
    // while the second is left alone.
    model().add_fault({StoreCall::Sendfile, "/mnt/disk/out", 0, 3, 1, 1});
    model().add_fault({StoreCall::Sendfile, "/mnt/disk/out", EIO, 0, 3, 1});
    model().add_fault({StoreCall::Link, "/mnt/disk/src", EXDEV, 0, 1, 1});
    int in = board_open("/mnt/disk/src", O_RDONLY);
    int out = open_rw("/mnt/disk/out");
    off_t offset = 0;
    EXPECT_EQ(board_sendfile(out, in, &offset, 8), 3);  // shortened
    // The offset has moved on by the 3 bytes sent, so 8 - 3 = 5 are left and the copy ends up
    // complete.
    EXPECT_EQ(board_sendfile(out, in, &offset, 8), 5);
    EXPECT_EQ(board_sendfile(out, in, &offset, 8), -1);  // failed
    EXPECT_EQ(errno, EIO);
    board_close(in);
    board_close(out);
    EXPECT_EQ(read("/mnt/disk/out"), "abcdefgh");
    EXPECT_EQ(board_link("/mnt/disk/src", "/mnt/disk/l"), -1);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/mnt/disk/l"));
    // The fault was good for one call, so the same link now succeeds.
    EXPECT_EQ(board_link("/mnt/disk/src", "/mnt/disk/l"), 0);
}

// Calls of several kinds are counted together in their order; only the
// at-th of them fails, with the rule's errno, also over an IoFault on it.
TEST_F(StorageModelTest, CountedRuleFailsTheKthCallOfAnyKind)
{
    const std::vector<StoreCall> kinds = {StoreCall::Open, StoreCall::Write, StoreCall::Link, StoreCall::Unlink};
    // Lets every link fail with EPERM, so that the rule's errno can be told from that of a plain
    // fault.
    model().add_fault({StoreCall::Link, "/mnt/disk", EPERM, 0, 1, -1});
    // With position 0 the rule fails nothing. Open, write and link make the 3; the failed link
    // counts, while the close is not among the kinds and the unlink lies under another prefix.
    model().set_counted_fault({kinds, "/mnt/disk", 0, 0});  // counting only
    int fd = open_rw("/mnt/disk/a");
    EXPECT_EQ(board_write(fd, "x", 1), 1);
    board_close(fd);
    EXPECT_EQ(board_link("/mnt/disk/a", "/mnt/disk/b"), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(board_unlink("/mnt/other/none"), -1);  // another prefix: not counted
    EXPECT_EQ(model().counted_calls(), 3);

    struct Case {
        int at;
        StoreCall fails;
        int error;
    };
    const Case cases[] = {{1, StoreCall::Open, EIO}, {2, StoreCall::Write, ENOSPC}, {3, StoreCall::Link, EIO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // Setting a rule starts its count again from zero, so each round numbers its calls from 1.
        model().set_counted_fault({kinds, "/mnt/disk", c.error, c.at});
        fd = open_rw("/mnt/disk/a");
        EXPECT_EQ(fd < 0, c.fails == StoreCall::Open);
        if (fd < 0) {
            EXPECT_EQ(errno, c.error);
        } else {
            EXPECT_EQ(board_write(fd, "y", 1) < 0, c.fails == StoreCall::Write);
            if (c.fails == StoreCall::Write) {
                EXPECT_EQ(errno, c.error);
            }
            board_close(fd);
        }
        EXPECT_EQ(board_link("/mnt/disk/a", "/mnt/disk/b"), -1);
        // A link the rule does not pick still meets the lasting fault and fails with EPERM; in the
        // third round the rule wins with EIO.
        EXPECT_EQ(errno, c.fails == StoreCall::Link ? c.error : EPERM);
        // If the open fails there is no write, so just open and link are counted.
        EXPECT_EQ(model().counted_calls(), fd < 0 ? 2 : 3);
    }
}

// Look-ups and closes fail like the other calls: once, from the at-th on,
// and as the process end before the call. A failed close still gives the
// descriptor back.
TEST_F(StorageModelTest, EveryKindOfCallIsCountedAndFailed)
{
    // The last member is checked in the parent after the child has ended. Chmod and rmdir leave a
    // trace on the disk that can be tested; the other kinds have none to look for and return true.
    struct Case {
        StoreCall call;
        std::function<int()> op;  // one call of the kind: its result
        std::function<bool()> untouched;  // the call did not act (for a cut)
    };
    std::filesystem::create_directories(root_ + "/mnt/disk/gone");
    put("/mnt/disk/f", "f");
    // Set outright because the mode of a new file depends on the process's umask.
    std::filesystem::permissions(root_ + "/mnt/disk/f", std::filesystem::perms(0644));
    ASSERT_EQ(symlink("f", (root_ + "/mnt/disk/l").c_str()), 0);
    int mapped_fd = open_rw("/mnt/disk/f");
    void* map = board_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, mapped_fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    const auto mode = [&] { return std::filesystem::status(root_ + "/mnt/disk/f").permissions(); };
    const Case cases[] = {
        {StoreCall::Stat, [] { struct stat st; return board_stat("/mnt/disk/f", &st); }, [] { return true; }},
        {StoreCall::Fstat, [&] { struct stat st; return board_fstat(mapped_fd, &st); }, [] { return true; }},
        {StoreCall::Statfs, [] { struct statfs st; return board_statfs("/mnt/disk", &st); }, [] { return true; }},
        {StoreCall::Readlink, [] { char b[8]; return int(board_readlink("/mnt/disk/l", b, sizeof b) < 0 ? -1 : 0); },
         [] { return true; }},
        {StoreCall::Chmod, [] { return board_chmod("/mnt/disk/f", 0600); },
         [&] { return mode() == std::filesystem::perms(0644); }},
        {StoreCall::Rmdir,
         [this] {
             // The result is kept first and the folder is then made again, so that the next call
             // has something to remove.
             const int r = board_rmdir("/mnt/disk/gone");
             std::filesystem::create_directories(root_ + "/mnt/disk/gone");
             return r;
         },
         [this] { return std::filesystem::exists(root_ + "/mnt/disk/gone"); }},
        {StoreCall::Close, [] { return board_close(open_rw("/mnt/disk/f")); }, [] { return true; }},
        {StoreCall::Msync, [&] { return board_msync(map, 4096, MS_SYNC); }, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(store_calls::name(c.call));
        std::filesystem::permissions(root_ + "/mnt/disk/f", std::filesystem::perms(0644));
        // The second call alone fails: the one before it and the one after it both succeed.
        model().set_counted_fault({{c.call}, "/mnt/disk", EROFS, 2});
        EXPECT_EQ(c.op(), 0);
        errno = 0;
        EXPECT_EQ(c.op(), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(c.op(), 0);
        // The added true makes the rule fail from that position on instead of once, so both calls
        // fail and both are counted.
        model().set_counted_fault({{c.call}, "/mnt/disk", EIO, 1, true});
        EXPECT_EQ(c.op(), -1);
        EXPECT_EQ(c.op(), -1);
        EXPECT_EQ(model().counted_calls(), 2);
        // The chmod calls that succeeded left 0600 behind. The check after the child needs 0644 to
        // tell whether the child's chmod acted.
        std::filesystem::permissions(root_ + "/mnt/disk/f", std::filesystem::perms(0644));
        // Emptied before the fork, so that the child gets no copy of unprinted text that might
        // then appear twice.
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            // Set in the child only, so the parent's model keeps its own rule. The last true ends
            // the process instead of returning an error; reaching the exit with 0 means it did not
            // happen, and the parent's check fails.
            model().set_counted_fault({{c.call}, "/mnt/disk", EIO, 1, false, true});
            c.op();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == sim::kStorageCrashStatus) << status;
        EXPECT_TRUE(c.untouched());
        model().set_counted_fault({});
    }
    // Descriptors a failed close was given back: none stays open.
    const int fd = open_rw("/mnt/disk/f");
    // New descriptors take the lowest free number. Three closes failed in this process, and had
    // they kept their descriptors, this one would come out at about mapped_fd + 4.
    EXPECT_LE(fd, mapped_fd + 2);
    board_close(fd);
    board_munmap(map, 4096);
    board_close(mapped_fd);
}

// A stalled device holds the faulted write for its stretch of board time,
// then the write fails, moves fewer bytes or moves them all as the fault
// says; ftruncate and fsync fail with the fault's errno.
TEST_F(StorageModelTest, HeldWritesAndDescriptorCallFaults)
{
    // Board time is used for measuring, so the 11 seconds are not waited for in real time.
    sim::Clock& clock = sim::Board::get().clock();
    int fd = open_rw("/mnt/disk/held");
    // The last field is the time the call is held, in milliseconds: 11000 gives the 11,000,000,000
    // ns checked below. This write then moves all its bytes, while the second is held for 500 ms
    // and moves 2 of its 4.
    model().add_fault({StoreCall::Write, "/mnt/disk/held", 0, sim::kWholeTransfer, 1, 1, 11000});
    model().add_fault({StoreCall::Write, "/mnt/disk/held", 0, 2, 2, 1, 500});
    const uint64_t t0 = clock.uptime_ns();
    EXPECT_EQ(board_write(fd, "abcd", 4), 4);
    const uint64_t t1 = clock.uptime_ns();
    EXPECT_GE(t1 - t0, 11000000000u);
    EXPECT_EQ(board_write(fd, "efgh", 4), 2);
    const uint64_t t2 = clock.uptime_ns();
    EXPECT_GE(t2 - t1, 500000000u);
    // The upper bound shows that the first fault's long hold did not come again.
    EXPECT_LT(t2 - t1, 11000000000u);
    EXPECT_EQ(board_write(fd, "ij", 2), 2);  // no fault left: no wait
    EXPECT_LT(clock.uptime_ns() - t2, 500000000u);
    // The short write took only "ef", and the next one goes on right behind it: 4 + 2 + 2 = 8
    // bytes.
    EXPECT_EQ(read("/mnt/disk/held"), "abcdefij");

    model().add_fault({StoreCall::Ftruncate, "/mnt/disk/held", EIO, 0, 1, 1});
    model().add_fault({StoreCall::Fsync, "/mnt/disk/held", EROFS, 0, 1, 1});
    EXPECT_EQ(board_ftruncate(fd, 2), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(board_fsync(fd), -1);
    EXPECT_EQ(errno, EROFS);
    // The failed truncate must not have acted, so all 8 bytes are still there; the repeated one
    // cuts the file to 2.
    EXPECT_EQ(read("/mnt/disk/held").size(), 8u);
    EXPECT_EQ(board_ftruncate(fd, 2), 0);
    EXPECT_EQ(board_fsync(fd), 0);
    EXPECT_EQ(read("/mnt/disk/held"), "ab");
    board_close(fd);
}

// The process ends at the crash point, before the call: what came before it
// is on the disk, nothing after.
TEST_F(StorageModelTest, CrashPointsEndTheProcessBeforeTheCall)
{
    // Names the call that ends the process by its kind and its number among calls of that kind.
    struct Case {
        StoreCall call;
        int nth;
    };
    for (Case c : {Case{StoreCall::Write, 2}, Case{StoreCall::Rename, 1}, Case{StoreCall::Unlink, 1}}) {
        // Written anew each round, because the child moves the file away when it gets past the
        // rename.
        put("/mnt/disk/keep", "k");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set after the fork, so the crash point exists in the child only and the parent can
            // go on to look at the disk.
            model().set_crash_point(c.call, "/mnt/disk", c.nth);
            // Truncated at the open, so that what an earlier round left in the file does not count
            // as this round's data.
            int fd = board_open("/mnt/disk/w", O_RDWR | O_CREAT | O_TRUNC, 0644);
            board_write(fd, "one", 3);
            board_write(fd, "two", 3);
            board_rename("/mnt/disk/keep", "/mnt/disk/moved");
            board_unlink("/mnt/disk/w");
            // Reached only if no crash point was hit; the 0 then differs from the status the
            // parent expects.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), sim::kStorageCrashStatus) << int(c.call);
        switch (c.call) {
        case StoreCall::Write:
            // The second write is the crash point, so only the first reached the file, and the
            // rename behind it was never made.
            EXPECT_EQ(read("/mnt/disk/w"), "one");
            EXPECT_TRUE(std::filesystem::exists(root_ + "/mnt/disk/keep"));
            break;
        case StoreCall::Rename:
            // Both writes came before the rename and are complete; the file to be renamed keeps
            // its old name.
            EXPECT_EQ(read("/mnt/disk/w"), "onetwo");
            EXPECT_FALSE(std::filesystem::exists(root_ + "/mnt/disk/moved"));
            break;
        default:
            // For the unlink round: the rename before it was done, and the file to be removed is
            // still there.
            EXPECT_TRUE(std::filesystem::exists(root_ + "/mnt/disk/moved"));
            EXPECT_TRUE(std::filesystem::exists(root_ + "/mnt/disk/w"));
            std::filesystem::remove(root_ + "/mnt/disk/moved");
            break;
        }
    }
}

}  // namespace

}  // namespace storage_model_test
