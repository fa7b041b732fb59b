#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/installer/bootcode_fixture.h"
#include "tests/common/console_capture.h"

namespace bootcode_nand_test {

namespace {

using Blocks = std::vector<uint32_t>;

class BootcodeNandTest : public BootcodeTest {
protected:
    // Boot parameter block as written to the start of `block`.
    BOOT_PARAM_BLOCK param_on_flash(uint32_t block)
    {
        BOOT_PARAM_BLOCK p;
        std::vector<uint8_t> b = flash_bytes(block, 0, sizeof p);
        memcpy(&p, b.data(), sizeof p);
        return p;
    }

    void put_param(uint32_t block, const BOOT_PARAM_BLOCK& p)
    {
        std::vector<uint8_t> data(kPage, 0xFF), spare(64, 0xFF);
        memcpy(data.data(), &p, sizeof p);
        spare[0] = NF_BLK_DATA;
        spare[1] = spare[2] = spare[3] = 0;
        ASSERT_TRUE(nand().store().write_raw(block * 64, data.data(), spare.data()));
    }

    void spi_boot_board()
    {
        std::string path = dir_ + "/sys/velmora_boards/system_parameters";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "boot_flash=spi\n";
    }
};

TEST_F(BootcodeNandTest, FourCopiesOfEachImageInterleavedAndVerified)
{
    attach(kRow);
    seed_layout(10, 20, 30);
    standard_images();
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_NE(out.find("flash type: nand"), std::string::npos);
    EXPECT_NE(out.find("Finish"), std::string::npos);
    EXPECT_EQ(programmed_blocks(), (Blocks{10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 0}));

    std::vector<uint8_t> hw = hwsetting_;
    uint32_t size = 0x1000 - 4;
    memcpy(&hw[16], &size, 4);  // the boot code size in the 0xB801A610 record
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(block_type(10 + k), NF_BLK_HWSETTING);
        EXPECT_EQ(block_type(20 + k), NF_BLK_BOOTCODE);
        EXPECT_EQ(block_type(30 + k), NF_BLK_DATA);
        EXPECT_EQ(flash_bytes(10 + k, 0, 0x800), hw);
        std::vector<uint8_t> boot = flash_bytes(20 + k, 0, 0x1000);
        EXPECT_EQ(std::vector<uint8_t>(boot.begin() + 4, boot.end()), bootcode_);
        EXPECT_EQ(flash_bytes(30 + k, 0x3A0, 0x1000),
                  std::vector<uint8_t>(BOOTCODE_IMAGES.logo[0].data, BOOTCODE_IMAGES.logo[0].data + 0x1000));
        EXPECT_EQ(flash_spare_word(20 * 64 + 64 * k + 1), 0x00010079u);  // page index in the upper half
    }
    EXPECT_EQ(block_type(14), 0xFF);
    EXPECT_EQ(block_type(0), NF_BLK_PROFILE);
    BOOT_PARAM_BLOCK p = param_on_flash(31);
    EXPECT_EQ(p.flash_type, 206u);
    EXPECT_EQ(p.rescue_address, 0xA0A013A0u);
    EXPECT_EQ(p.rescue_length, 0x2000u);
    EXPECT_EQ(p.bootcode_size, 0x1000u);
}

TEST_F(BootcodeNandTest, IncompleteLayoutOfASerialFlashBoardWritesEachImageInTurn)
{
    spi_boot_board();
    attach(kRow);
    standard_images();
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_EQ(programmed_blocks(), (Blocks{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}));
    EXPECT_NE(out.find("[WARN] cannot find block type 0x80"), std::string::npos);
}

TEST_F(BootcodeNandTest, BadBlockInsideABootCodeCopyMovesItBehind)
{
    attach(kRow);
    seed_layout(4, 5, 20);
    nand().mark_bad(6);
    standard_images();
    bootcode_ = pattern(kBlock + 0x800, 9);  // two blocks a copy
    set_image(&BOOTCODE_IMAGES.bootcode, bootcode_, true);
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_EQ(programmed_blocks(), (Blocks{4, 7, 8, 20, 9, 10, 21, 11, 12, 22, 13, 14, 23, 0}));
    EXPECT_EQ(block_type(5), 0xFF);
    EXPECT_EQ(block_type(7), NF_BLK_BOOTCODE);
    EXPECT_EQ(block_type(8), NF_BLK_BOOTCODE);
    std::vector<uint8_t> second = flash_bytes(8, 0, 0x804);
    EXPECT_EQ(std::vector<uint8_t>(second.begin(), second.end()),
              std::vector<uint8_t>(bootcode_.begin() + kBlock - 4, bootcode_.end()));
}

// A boot code copy pushed beyond the data region by bad blocks: the data
// copies start again at the first data block, since they end before it.
TEST_F(BootcodeNandTest, BootCodeCopyPastTheDataCopiesRestartsThemAtTheFirstDataBlock)
{
    attach(kRow);
    seed_layout(4, 5, 9);
    for (uint32_t b : {8u, 10u, 12u, 14u, 16u})
        nand().mark_bad(b);
    standard_images();
    bootcode_ = pattern(kBlock + 0x800, 9);  // two blocks a copy, one for the data image
    set_image(&BOOTCODE_IMAGES.bootcode, bootcode_, true);
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_NE(out.find("2th bootcode overlap(13, 5)"), std::string::npos) << out;
    EXPECT_NE(out.find("3th rescue+logo full(e, d)"), std::string::npos) << out;
    EXPECT_EQ(programmed_blocks(), (Blocks{4, 5, 6, 9, 17, 18, 9, 11, 13, 0}));
    EXPECT_EQ(block_type(17), NF_BLK_BOOTCODE);
    EXPECT_EQ(block_type(18), NF_BLK_BOOTCODE);
    for (uint32_t b : {9u, 11u, 13u})
        EXPECT_EQ(block_type(b), NF_BLK_DATA) << b;
}

// A boot code copy that runs into the first data block: starting the data
// copies there again would erase it, so they go on behind it.
TEST_F(BootcodeNandTest, BootCodeCopyRunningIntoTheDataRegionIsNotOverwritten)
{
    attach(kRow);
    seed_layout(4, 5, 7);
    nand().mark_bad(6);
    standard_images();
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_NE(out.find("2th bootcode overlap(8, 5)"), std::string::npos) << out;
    EXPECT_NE(out.find("4th rescue+logo full(c, b)"), std::string::npos) << out;
    EXPECT_EQ(programmed_blocks(), (Blocks{4, 5, 7, 8, 9, 10, 11, 0}));  // 7: data, then boot code
    std::vector<uint8_t> boot = flash_bytes(7, 0, 0x1000);
    EXPECT_EQ(block_type(7), NF_BLK_BOOTCODE);
    EXPECT_EQ(std::vector<uint8_t>(boot.begin() + 4, boot.end()), bootcode_);
    for (uint32_t b = 8; b <= 11; ++b)
        EXPECT_EQ(block_type(b), NF_BLK_DATA) << b;
}

// Bad blocks in the hwsetting region: a copy that would run on into the
// boot-code region is not written (it would erase a boot code copy there);
// the copies written so far are reported and the boot code copies stay.
TEST_F(BootcodeNandTest, HwsettingCopiesNeverReachTheBootCodeRegion)
{
    struct Case {
        const char* name;
        uint32_t boot;        // first boot-code block; hwsetting from 3
        Blocks bad;
        uint32_t fail_program; // block whose first program fails, 0 none
        Blocks programmed;
        const char* full;
    } cases[] = {
        {"bad blocks before the boot code", 7, {5, 6}, 0, {3, 7, 20, 4, 8, 21, 9, 22, 10, 23, 0},
         "2th hwsetting full(5, 7)"},
        // The run found before the copy moves on to the boot code when its
        // block fails to program: it stops at the region's end instead.
        {"block that fails to program", 5, {}, 4, {3, 5, 20, 4, 6, 21, 7, 22, 8, 23, 0},
         "1th hwsetting full(4, 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_with_erased_flash();
        release_bootcode_images();
        attach(kRow);
        for (uint32_t b = 3; b < c.boot; ++b)
            seed_block(b, NF_BLK_HWSETTING);
        for (uint32_t b : c.bad)
            nand().mark_bad(b);
        seed_layout(3, c.boot, 20);
        if (c.fail_program != 0)
            nand().fail_program(c.fail_program * 64);
        standard_images();
        std::string out;
        ASSERT_EQ(run_writer(&out), 0) << out;
        EXPECT_NE(out.find(c.full), std::string::npos) << out;
        EXPECT_EQ(programmed_blocks(), c.programmed);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(block_type(c.boot + k), NF_BLK_BOOTCODE) << k;
            std::vector<uint8_t> boot = flash_bytes(c.boot + k, 0, 0x1000);
            EXPECT_EQ(std::vector<uint8_t>(boot.begin() + 4, boot.end()), bootcode_) << k;
        }
    }
}

// A hwsetting region without one good block leaves the boot area without a
// hwsetting: refused before the boot code is written.
TEST_F(BootcodeNandTest, HwsettingRegionWithoutRoomFails)
{
    attach(kRow);
    seed_layout(3, 4, 20);
    nand().fail_erase(3);
    standard_images();
    std::string out;
    EXPECT_EQ(run_writer(&out), -101);
    EXPECT_NE(out.find("write hwsetting error (0:0x3)!!"), std::string::npos) << out;
    EXPECT_EQ(block_type(4), NF_BLK_BOOTCODE);
    EXPECT_EQ(programmed_blocks(), Blocks{3});  // the bad mark of block 3
}

// Over the boot area of an earlier package, a boot-code block that will not
// erase and whose bad mark will not program keeps that package's copy with
// its tags. A finished write leaves no copy of it to take: the block's
// first page says bad; when that page cannot be programmed at all, the
// write fails instead of finishing with the old copy in place.
TEST_F(BootcodeNandTest, OldCopyInABlockThatTakesNeitherEraseNorMarkIsNotLeftToTake)
{
    struct Case {
        const char* name;
        int mark_failures;  // of the block's first page (-1: every program)
        int result;
    } cases[] = {
        {"mark fails once", 1, 0},
        {"first page never programs", -1, -103},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_with_erased_flash();
        release_bootcode_images();
        attach(kRow);
        seed_layout(10, 20, 30);
        standard_images();
        std::string out;
        ASSERT_EQ(run_writer(&out), 0) << out;  // the earlier package
        const std::vector<uint8_t> old_bootcode = bootcode_;

        restart_board();
        attach(kRow);
        bootcode_ = pattern(0x1000 - 4, 7);
        set_image(&BOOTCODE_IMAGES.bootcode, bootcode_, true);
        nand().fail_erase(21, -1);
        nand().fail_program(21 * 64, c.mark_failures);
        EXPECT_EQ(run_writer(&out), c.result) << out;
        if (c.result != 0) {
            EXPECT_NE(out.find("block 0x15 neither erases nor takes its bad mark"), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(block_type(21), NF_BLK_BAD);
        int copies = 0;
        for (uint32_t b = 3; b < 96; ++b) {
            if (flash_spare_word(b * 64) != NF_BLK_BOOTCODE)
                continue;
            std::vector<uint8_t> boot = flash_bytes(b, 0, 0x1000);
            EXPECT_EQ(std::vector<uint8_t>(boot.begin() + 4, boot.end()), bootcode_) << b;
            ++copies;
        }
        EXPECT_EQ(copies, 4);
    }
}

// A region whose only block is block 3 is a region: a NAND-booting board
// whose hwsetting sits there is laid out whole, its copies interleaved.
TEST_F(BootcodeNandTest, RegionInBlockThreeCountsAsFound)
{
    attach(kRow);
    seed_layout(3, 20, 30);
    standard_images();
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_EQ(programmed_blocks(), (Blocks{3, 20, 30, 4, 21, 31, 5, 22, 32, 6, 23, 33, 0}));
}

TEST_F(BootcodeNandTest, PreviousParameterBlockKeepsTheBoardsMacAndText)
{
    attach(kRow);
    seed_block(10, NF_BLK_HWSETTING);
    seed_block(20, NF_BLK_BOOTCODE);
    seed_block(30, NF_BLK_DATA);  // no parameter block
    BOOT_PARAM_BLOCK old{};
    old.flash_type = 206;
    old.tag68 = 0xA0010000;
    old.mac_hi = 0x00E04C11;
    old.mac_lo = 0x22334455;
    old.reserved[0] = 0x5C;
    strcpy(old.custom_text, "from-flash");
    put_param(31, old);
    seed_block(32, NF_BLK_DATA);
    standard_images();
    PROJECT_CONFIG.mac_hi = 1;
    PROJECT_CONFIG.mac_lo = 2;
    PROJECT_CONFIG.custom_value_present = 1;
    PROJECT_CONFIG.custom_value = strdup("from-config");
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_NE(out.find("get original param in block 1e, size 0x3a0\n[WARN] invalid original param:\n5a 5a "),
              std::string::npos);
    EXPECT_NE(out.find("get original param in block 1f, size 0x3a0\n"), std::string::npos);
    EXPECT_EQ(out.find("get original param in block 20"), std::string::npos);
    BOOT_PARAM_BLOCK p = param_on_flash(30);
    EXPECT_EQ(p.mac_hi, 0x00E04C11u);
    EXPECT_EQ(p.mac_lo, 0x22334455u);
    EXPECT_EQ(p.reserved[0], 0x5C);
    EXPECT_STREQ(p.custom_text, "from-flash");
}

// The search takes in the last data block: a board whose data region is one
// block keeps its MAC address.
TEST_F(BootcodeNandTest, SingleDataBlockIsSearchedForThePreviousParameters)
{
    attach(kRow);
    seed_block(10, NF_BLK_HWSETTING);
    seed_block(20, NF_BLK_BOOTCODE);
    BOOT_PARAM_BLOCK old{};
    old.flash_type = 206;
    old.tag68 = 0xA0010000;
    old.mac_hi = 0xABCD;
    put_param(30, old);
    standard_images();
    ASSERT_EQ(run_writer(), 0);
    EXPECT_EQ(param_on_flash(30).mac_hi, 0xABCDu);
}

TEST_F(BootcodeNandTest, RefusalsBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        void (*spoil)();
        int result;
        const char* message;
    } cases[] = {
        {"wrong chip", [] { sim::Board::get().regs().poke(0xB801A200, 0x1187); }, -998, "wrong chip!\n"},
        {"hwsetting over 8 KiB",
         [] { set_image(&BOOTCODE_IMAGES.hwsetting, pattern(8193, 1)); }, -202, "hwsetting size 0x2001"},
        {"data image over 2 MiB",  // block, logo 1 and rescue take 0x33A0 already
         [] { set_image(&BOOTCODE_IMAGES.logo[4], pattern(0x200000 - 0x33A0 + 1, 1)); }, -202,
         "rescue+logo size 0x200001"},
        {"boot code changed", [] { BOOTCODE_IMAGES.bootcode.data[100] ^= 1; }, -351, "[ERROR] src bootcode checksum"},
        {"logo 1 changed", [] { BOOTCODE_IMAGES.logo[0].checksum ^= 1; }, -352, "[ERROR] src logo checksum"},
        {"logo 3 changed",
         [] {
             set_image(&BOOTCODE_IMAGES.logo[2], pattern(0x100, 6));
             BOOTCODE_IMAGES.logo[2].data[0] ^= 1;
         },
         -354, "[ERROR] src logo3 checksum"},
        {"rescue changed", [] { BOOTCODE_IMAGES.rescue.checksum = 0; }, -360, "[ERROR] src rescue checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_board();
        release_bootcode_images();
        attach(kRow);
        seed_layout(10, 20, 30);
        standard_images();
        c.spoil();
        unsigned programs = nand().programs(), erases = nand().erases();
        std::string out;
        EXPECT_EQ(run_writer(&out), c.result);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(nand().programs(), programs);
        EXPECT_EQ(nand().erases(), erases);
    }
}

TEST_F(BootcodeNandTest, FailedEnvironmentSaveIsAnError)
{
    attach(kRow);
    seed_layout(10, 20, 30);
    for (uint32_t p = 0; p < 32; ++p)
        seed_page(21 * 64 + p, 0x0581);  // environment version 5, overwritten by boot code copy 2
    nand().fail_program(3 * 64, 10);     // the first free slot
    standard_images();
    std::string out;
    EXPECT_EQ(run_writer(&out), -106);
    EXPECT_NE(out.find("save env failed"), std::string::npos);
    EXPECT_EQ(out.find("Finish"), std::string::npos);
    EXPECT_EQ(block_type(0), NF_BLK_PROFILE);  // the profile is still written
}

TEST_F(BootcodeNandTest, EnvironmentIsSavedAgainAfterTheBootCodeTookItsBlock)
{
    attach(kRow);
    seed_layout(10, 20, 30);
    for (uint32_t p = 0; p < 32; ++p)
        seed_page(21 * 64 + p, 0x0581, 0x3C);
    standard_images();
    std::string out;
    ASSERT_EQ(run_writer(&out), 0) << out;
    EXPECT_NE(out.find("start_page:c0, env_version_no: 6"), std::string::npos) << out;
    EXPECT_EQ(flash_spare_word(3 * 64), 0x0681u);
    EXPECT_EQ(flash_data(3 * 64 + 31), std::vector<uint8_t>(kPage, 0x3C));
}

TEST_F(BootcodeNandTest, FailedProfileWriteIsAnError)
{
    attach(kRow);
    seed_layout(10, 20, 30);
    nand().fail_program(0, 10);
    standard_images();
    std::string out;
    EXPECT_EQ(run_writer(&out), -107);
    EXPECT_NE(out.find("write NAND profile failed\ndone\n"), std::string::npos) << out;
    EXPECT_NE(out.find("do_exit_n failed: -4"), std::string::npos) << out;
    EXPECT_EQ(out.find("Finish"), std::string::npos);
}

TEST_F(BootcodeNandTest, FlashThatIsNotThereOrHasNoLayout)
{
    standard_images();
    std::string out;
    EXPECT_EQ(run_writer(&out), -2);  // nothing on the chip enables
    EXPECT_NE(out.find("error identify flash type!!"), std::string::npos);
    attach(kRow);
    EXPECT_EQ(run_writer(&out), -2);  // a NAND-booting board without boot blocks
    EXPECT_NE(out.find("do_init_n falied"), std::string::npos);
    EXPECT_EQ(nand().programs(), 0u);
}

TEST_F(BootcodeNandTest, CopyThatReadsBackWrongFails)
{
    attach(kRow);
    seed_layout(10, 20, 30);
    standard_images();
    write_verify = 0;  // so only the writer's own read-back sees the flip
    nand().flip_on_read(20 * 64 + 1, 5, 0x10, 1);
    std::string out;
    EXPECT_EQ(run_writer(&out), -303);
    EXPECT_NE(out.find("bootcode checksum not match!(cur_bootcode_blk:0x14)"), std::string::npos) << out;
    EXPECT_EQ(programmed_blocks(), (Blocks{10, 20}));
}

TEST_F(BootcodeNandTest, LogoThatReadsBackWrongNamesItsLogo)
{
    attach(kRow);
    seed_layout(10, 20, 30);
    standard_images();
    set_image(&BOOTCODE_IMAGES.logo[1], pattern(0x1000, 5));  // at 0x13A0 of the data image
    write_verify = 0;
    nand().flip_on_read(30 * 64 + 2, 0x3A0 + 5, 0x10, 1);
    std::string out;
    EXPECT_EQ(run_writer(&out), -305);
    EXPECT_NE(out.find("logo2 checksum not match!\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("logo2 checksum not match!(cur_data_blk"), std::string::npos) << out;
}

TEST(BootcodeHwsetting, BootCodeSizeGoesIntoTheFirstSizeRecord)
{
    struct Case {
        std::vector<uint32_t> words;
        int result;
        int patched;  // index of the word that takes the size, -1 none
    } cases[] = {
        {{0xB8000001, 1, 2, 0xB801A610, 0}, 0, 4},               // after a three-word record
        {{0xB8000000, 1, 0xB801A610, 0, 0xB801A610, 0}, 0, 3},   // the first record only
        {{0xB8000002, 0xB801A610, 0, 0xB8000003, 0}, -1, -1},    // an operand, not a record
        {{0xB8000000, 1, 0xB801A610}, -1, -1},                   // value word past the end
        {{}, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> w = c.words;
        w.push_back(0xEEEEEEEE);  // past the script
        ConsoleCapture console;
        EXPECT_EQ(patch_hwsetting(reinterpret_cast<uint8_t*>(w.data()), uint32_t(c.words.size() * 4), 0x1234),
                  c.result);
        std::string out = console.End();
        EXPECT_EQ(out, c.result == 0 ? "" : "no room for bootcode size in HW setting\n");
        for (size_t i = 0; i < w.size(); ++i) {
            uint32_t want = int(i) == c.patched ? 0x1234 : (i < c.words.size() ? c.words[i] : 0xEEEEEEEE);
            EXPECT_EQ(w[i], want) << i;
        }
    }
}

class BootParamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        release_bootcode_images();
        reset_project_config();
    }
    void TearDown() override
    {
        release_bootcode_images();
        reset_project_config();
    }
};

TEST_F(BootParamTest, LogosAndRescueFollowTheBlock)
{
    set_image(&BOOTCODE_IMAGES.bootcode, pattern(100, 1), true);
    set_image(&BOOTCODE_IMAGES.logo[1], pattern(0x1000, 1));
    set_image(&BOOTCODE_IMAGES.logo[4], pattern(0x2000, 1));
    set_image(&BOOTCODE_IMAGES.rescue, pattern(0x30, 1));
    LOGO_CONFIG* l2 = project_config_logo(2);
    l2->source_flash = 1;
    l2->type = 3;
    l2->offset = -8;
    l2->reg5370 = 0x5370;
    l2->reg537c = 0x537C;
    project_config_logo(3)->source_flash = 1;  // no file: described without an address
    PROJECT_CONFIG.mac_hi = 0x00E04C;
    PROJECT_CONFIG.mac_lo = 0x68AB12;
    PROJECT_CONFIG.custom_value_present = 1;
    PROJECT_CONFIG.custom_value = strdup("0123456789abcdefghijklmnopqrstuvwxyz");

    BOOT_PARAM_BLOCK p;
    uint64_t size = 0;
    build_boot_param_block(&p, &size);
    EXPECT_EQ(size, 0x3A0u + 0x3000 + 0x30);
    EXPECT_EQ(p.flash_type, 206u);
    EXPECT_EQ(p.mac_hi, 0x00E04Cu);
    EXPECT_EQ(p.mac_lo, 0x68AB12u);
    EXPECT_EQ(p.tag68, 0xA0010000u);
    EXPECT_EQ(p.tag168, 0xA0020004u);
    EXPECT_EQ(p.bootcode_size, 104u);
    LOGO_DESCRIPTOR want2 = {0xA0A003A0, 0x1000, 3, uint32_t(-8), 0x5370, 0, 0, 0x537C};
    EXPECT_EQ(memcmp(&p.logo2_4[0], &want2, sizeof want2), 0);
    LOGO_DESCRIPTOR want3 = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(&p.logo2_4[1], &want3, sizeof want3), 0);
    LOGO_DESCRIPTOR zero{};
    EXPECT_EQ(memcmp(&p.logo5_8[0], &zero, sizeof zero), 0);  // present but not described
    EXPECT_EQ(p.rescue_size, 0x30u);
    EXPECT_EQ(p.rescue_address, 0xA0A033A0u);
    EXPECT_EQ(p.rescue_length, 0x30u);
    EXPECT_EQ(std::string(p.custom_text), "0123456789abcdefghijklmnopqrstuv");
    EXPECT_EQ(p.custom_text[32], 0);
}

TEST_F(BootParamTest, EmptyRescueHasAnAddressOnlyWithBothRescueOptions)
{
    struct Case {
        uint8_t usb, driver;
        uint32_t address;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0xA0A003A0 + 0x100}};
    set_image(&BOOTCODE_IMAGES.bootcode, pattern(100, 1), true);
    set_image(&BOOTCODE_IMAGES.logo[0], pattern(0x100, 1));
    for (const Case& c : cases) {
        PROJECT_CONFIG.rescue_source_usb = c.usb;
        PROJECT_CONFIG.board_usb_driver_enabled = c.driver;
        BOOT_PARAM_BLOCK p;
        uint64_t size = 0;
        build_boot_param_block(&p, &size);
        EXPECT_EQ(p.rescue_size, 0u);
        EXPECT_EQ(p.rescue_address, c.address);
        EXPECT_EQ(p.rescue_length, 0u);
        EXPECT_EQ(size, 0x3A0u + 0x100);
    }
}

}  // namespace

}  // namespace bootcode_nand_test
