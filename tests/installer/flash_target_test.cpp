// Target flash discovery on the simulated MTD flash.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "installer/flash_target.h"
#include "sim/storage/mtd_flash.h"
#include "tests/installer/installer_fixture.h"

namespace flash_target_test {

namespace {

// The fixture puts a simulated flash on the board and runs the two steps of discovery on it.
// check_mtd_block_device() finds the device nodes and stores their paths in g_mtd_block_path and
// g_mtd_char_path; GetNandInfo() then opens the stored character device and reads the geometry.
// Tests therefore call install(), then find_target(), then the query. Failures are seen through
// the -22 result, the printed line and g_error_text.
class FlashTargetTest : public InstallerTest {
protected:
    // A failed ASSERT in these helpers leaves only the helper: the test is marked as failed but
    // runs on.
    void install(const sim::BoardProfile& p) { ASSERT_EQ(sim::MtdFlash::get().install(p), 0); }
    void find_target() { ASSERT_EQ(check_mtd_block_device(), 0); }
};

// One row: how the board names its nodes, and the block and character paths that discovery must
// store for it.
struct LayoutCase {
    bool block_dir;
    const char* name;
    const char* block;
    const char* chr;
};

TEST_F(FlashTargetTest, FindsEachOfTheFourDeviceLayouts)
{
    const LayoutCase cases[] = {
        {false, "disc", "/dev/mtdblockdisc", "/dev/mtddisc"},
        {true, "disc", "/dev/block/mtdblockdisc", "/dev/mtd/mtddisc"},
        {false, "0", "/dev/mtdblock0", "/dev/mtd0"},
        {true, "0", "/dev/block/mtdblock0", "/dev/mtd/mtd0"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.block);
        // Nodes of the row before would still be there to be found, so the device folder is
        // emptied before the next layout is installed.
        std::filesystem::remove_all(host("/dev"));
        sim::BoardProfile p = sim::BoardProfile::nand(c.name, 1 << 20);
        p.block_dir = c.block_dir;
        install(p);
        EXPECT_EQ(check_mtd_block_device(), 0);
        EXPECT_STREQ(g_mtd_block_path, c.block);
        EXPECT_STREQ(g_mtd_char_path, c.chr);
        // The character device found is the one that answers.
        EXPECT_EQ(GetNandInfo(nullptr, nullptr, nullptr), 0);
    }
}

// Two candidates exist at once here, and the one named disc wins although it lies deeper in the
// tree.
TEST_F(FlashTargetTest, TheDiscPartitionUnderBlockComesBeforeDeviceZero)
{
    sim::BoardProfile p = sim::BoardProfile::nand("disc", 1 << 20);
    p.block_dir = true;
    install(p);
    write_file(host("/dev/mtdblock0"), "");
    find_target();
    EXPECT_STREQ(g_mtd_block_path, "/dev/block/mtdblockdisc");
}

// No flash is installed. The message names /dev/block/mtdblock0, while g_error_text stays general.
TEST_F(FlashTargetTest, NoDeviceIsReported)
{
    std::string out = capture_stdout([] { EXPECT_EQ(check_mtd_block_device(), -22); });
    EXPECT_EQ(out, "ERROR: Can not find target device, /dev/block/mtdblock0!\n");
    EXPECT_STREQ(g_error_text, "Target device not found!");
}

TEST_F(FlashTargetTest, NandGeometry)
{
    install(sim::BoardProfile::nand("disc", 64u << 20, 0x20000, 0x800, 64));
    find_target();
    uint32_t erase = 0, page = 0;
    uint64_t size = 0;
    EXPECT_EQ(GetNandInfo(&erase, &page, &size), 0);
    EXPECT_EQ(erase, 0x20000u);
    EXPECT_EQ(page, 0x800u);
    EXPECT_EQ(size, 64ull << 20);
    // A flash of 64 MiB is described fully by the first query, so the 64-bit one is not sent.
    EXPECT_EQ(sim::MtdFlash::get().request_count(MEMGETINFO64_REQUEST), 0);
}

// 4 GiB is 2^32 bytes, one more than a 32-bit size can hold, so the size has to come from the
// second query. Whether the flash is NAND is still decided by the first.
TEST_F(FlashTargetTest, FlashOf4GiBUsesThe64BitQueryButTheFirstRecordsType)
{
    install(sim::BoardProfile::nand("disc", 4ull << 30, 0x40000, 0x1000, 224));
    find_target();
    uint32_t erase = 0, page = 0;
    uint64_t size = 0;
    EXPECT_EQ(GetNandInfo(&erase, &page, &size), 0);
    EXPECT_EQ(size, 4ull << 30);
    EXPECT_EQ(erase, 0x40000u);
    EXPECT_EQ(page, 0x1000u);
    EXPECT_EQ(sim::MtdFlash::get().request_count(MEMGETINFO64_REQUEST), 1);

    // A 64-bit record that names NOR does not change the verdict ...
    sim::MtdFlash::get().set_info64_type(MTD_TYPE_NOR);
    EXPECT_EQ(GetNandInfo(nullptr, nullptr, nullptr), 0);
    // ... nor does one that names NAND on a NOR flash.
    install(sim::BoardProfile::nor("disc", 4ull << 30));
    sim::MtdFlash::get().set_info64_type(MTD_TYPE_NAND);
    EXPECT_EQ(GetNandInfo(nullptr, nullptr, nullptr), -22);
}

// A NOR flash gives the same -22 as a real failure, but prints nothing, keeps the earlier error
// text and leaves the output at its marker value 7.
TEST_F(FlashTargetTest, NorFailsSilentlyAndKeepsTheErrorText)
{
    install(sim::BoardProfile::nor());
    find_target();
    snprintf(g_error_text, sizeof g_error_text, "earlier");
    uint32_t erase = 7;
    std::string out = capture_stdout([&] { EXPECT_EQ(GetNandInfo(&erase, nullptr, nullptr), -22); });
    EXPECT_EQ(out, "");
    EXPECT_STREQ(g_error_text, "earlier");
    EXPECT_EQ(erase, 7u);
}

TEST_F(FlashTargetTest, OpenAndQueryFailuresSetTheErrorText)
{
    // The size of 4 GiB matters: a smaller flash would not send MEMGETINFO64, and the second round
    // of the loop would have nothing to fail.
    install(sim::BoardProfile::nand("disc", 4ull << 30));
    size_t open_before = board().devices().open_count();
    snprintf(g_mtd_char_path, sizeof g_mtd_char_path, "/dev/mtd9");
    std::string out = capture_stdout([] { EXPECT_EQ(GetNandInfo(nullptr, nullptr, nullptr), -22); });
    EXPECT_EQ(out, std::string("ERROR: open /dev/mtd9 error.(") + strerror(ENOENT) + ")\n");
    EXPECT_STREQ(g_error_text, "Open /dev/mtd9 error!");

    // Discovery runs again to replace the /dev/mtd9 path written above with the real one.
    find_target();
    for (unsigned long request : {MEMGETINFO_REQUEST, MEMGETINFO64_REQUEST}) {
        // Without this the MEMGETINFO fault of the first round would remain and stop the second
        // round before its own request. The error text is emptied for a similar reason, since both
        // rounds expect the same words.
        sim::MtdFlash::get().clear_faults();
        sim::MtdFlash::get().fail_request(request, EIO);
        g_error_text[0] = '\0';
        out = capture_stdout([] { EXPECT_EQ(GetNandInfo(nullptr, nullptr, nullptr), -22); });
        EXPECT_NE(out.find(std::string("ERROR: get meminfo from /dev/mtddisc error.(") + strerror(EIO) + ")\n"),
                  std::string::npos);
        EXPECT_STREQ(g_error_text, "Get meminfo from /dev/mtddisc error!");
    }
    // Every descriptor was given back.
    EXPECT_EQ(board().devices().open_count(), open_before);
}

}  // namespace

}  // namespace flash_target_test
