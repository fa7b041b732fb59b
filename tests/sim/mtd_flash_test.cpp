// The simulated MTD flash: board files, the character device and its
// information requests.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/flash_target.h"
#include "platform/board.h"
#include "sim/board/board.h"
#include "sim/storage/mtd_flash.h"
#include "tests/common/host_file.h"

namespace mtd_flash_test {

namespace {

// Installs simulated flash from a board profile and looks at it from two sides: as host files
// below a temporary folder, and through the board's open, read and ioctl calls. SetUp makes the
// folder, points BOARD_ROOT at it and then resets the board, so each test has files of its own.
// install() creates the device files there, and the character device reads the same bytes as the
// block file.
class MtdFlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char root[] = "/tmp/ombrelt-mtd.XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        root_ = root;
        setenv("BOARD_ROOT", root, 1);
        sim::Board::get().reset();
    }
    void TearDown() override
    {
        unsetenv("BOARD_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::string read(const std::string& board_path)
    {
        return host_file::Text(root_ + board_path);
    }
    std::string root_;
};

TEST_F(MtdFlashTest, BoardFilesFromTheProfile)
{
    sim::BoardProfile p = sim::BoardProfile::nand("0", 1 << 20, 0x20000, 0x800, 64);
    p.mtd.push_back({"1", "rootfs", 4, 2 << 20, 0x20000, 0x800, 64});
    p.block_dir = true;
    ASSERT_EQ(sim::MtdFlash::get().install(p), 0);
    EXPECT_EQ(read("/proc/mtd"), "dev:    size   erasesize  name\n"
                                 "mtd0: 00100000 00020000 \"0\"\n"
                                 "mtd1: 00200000 00020000 \"rootfs\"\n");
    EXPECT_EQ(std::filesystem::file_size(root_ + "/dev/block/mtdblock1"), 2u << 20);
    // 2 MiB in pages of 2048 bytes is 1024 pages, and 64 spare bytes for each make a file of 65536
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(root_ + "/dev/block/mtdblock1.oob"), (2u << 20) / 0x800 * 64);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/dev/mtd/mtd0"));

    sim::BoardProfile back;
    ASSERT_TRUE(sim::BoardProfile::from_text(read(sim::kBoardProfilePath), &back));
    // Comparing the texts covers every field that to_text() writes, without naming them here.
    EXPECT_EQ(back.to_text(), p.to_text());
}

TEST_F(MtdFlashTest, TheCharacterDeviceSharesTheDataAndAnswersInformation)
{
    ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nor("disc", 1 << 20, 0x10000)), 0);
    {
        // The inner block closes the stream at its end, which flushes "boot" to the file before
        // the character device reads it.
        std::fstream f(root_ + "/dev/mtdblockdisc", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x100);
        f << "boot";
    }
    int fd = board_open("/dev/mtddisc", O_RDWR | O_SYNC);
    ASSERT_GE(fd, 0);
    char buf[4];
    ASSERT_EQ(board_lseek(fd, 0x100, SEEK_SET), 0x100);
    ASSERT_EQ(board_read(fd, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "boot");

    MtdInfo info = {};
    ASSERT_EQ(board_ioctl(fd, MEMGETINFO_REQUEST, reinterpret_cast<unsigned long>(&info)), 0);
    EXPECT_EQ(info.type, MTD_TYPE_NOR);
    EXPECT_EQ(info.size, 1u << 20);
    EXPECT_EQ(info.erasesize, 0x10000u);
    MtdInfo64 info64 = {};
    ASSERT_EQ(board_ioctl(fd, MEMGETINFO64_REQUEST, reinterpret_cast<unsigned long>(&info64)), 0);
    EXPECT_EQ(info64.size, 1ull << 20);
    EXPECT_EQ(board_ioctl(fd, 0x4d02, 0), -1);
    EXPECT_EQ(errno, ENOTTY);

    sim::MtdFlash::get().fail_request(MEMGETINFO_REQUEST, EIO);
    EXPECT_EQ(board_ioctl(fd, MEMGETINFO_REQUEST, reinterpret_cast<unsigned long>(&info)), -1);
    EXPECT_EQ(errno, EIO);
    // The request that was made to fail counts as well as the one that succeeded. Counts are kept
    // per request code, so the 64-bit request adds nothing here.
    EXPECT_EQ(sim::MtdFlash::get().request_count(MEMGETINFO_REQUEST), 2);
    board_close(fd);

    // A reset clears faults and counts, and keeps the flash.
    sim::Board::get().reset();
    EXPECT_EQ(sim::MtdFlash::get().request_count(MEMGETINFO_REQUEST), 0);
    // Opened without another install(): the device outlived the reset, and the request that failed
    // before now succeeds.
    fd = board_open("/dev/mtddisc", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(board_ioctl(fd, MEMGETINFO_REQUEST, reinterpret_cast<unsigned long>(&info)), 0);
    board_close(fd);
}

}  // namespace

}  // namespace mtd_flash_test
