/*
 * Exercises the driver's handling of the NAND boot area (blocks 0 to 95) on a simulated chip: the
 * block state table, image layout, block writes, environment copies and the replacement table. A
 * typical test identifies the chip, seeds blocks with tagged spare words, runs init so that the
 * scan fills the global nand_drv, and then calls one operation. Results are checked in four
 * places: the return value, nand_drv, the flash contents and the console text. What is seeded
 * after init is not in the state table until set_state or another init puts it there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "installer/bootcode/nand_boot_area.h"
#include "tests/installer/nand_fixture.h"
#include "tests/common/console_capture.h"

namespace nand_boot_area_test {

namespace {

// A block is 64 pages of 2048 bytes, so page p of block b has the number b * 64 + p throughout
// these tests.
constexpr uint32_t kBlock = 128 * 1024;

// Fixture whose helpers all work on the global nand_drv. identify() has to come before init(), and
// the state helpers need the table that do_release_n() takes away.
class NandBootAreaTest : public NandTest {
protected:
    // A boot area with one block of each image type, so that the layout of a
    // NAND-booting board is complete.
    void identify_with_layout()
    {
        // Blocks 10, 20 and 30 hold the images and the others from block 3 on stay erased, which
        // is why the tests place their own writes at 40 and above.
        identify();
        seed_block(10, NF_BLK_HWSETTING);
        seed_block(20, NF_BLK_BOOTCODE);
        seed_block(30, NF_BLK_DATA);
        init();
    }

    // Keeps the console text in init_out_, so that a test can check the printed layout as well as
    // the result. Callers that need a working layout must check the result themselves.
    int init()
    {
        ConsoleCapture console;
        int r = do_init_n(desc_);
        init_out_ = console.End();
        return r;
    }

    // Reads the table directly instead of through blk_state_get, which refuses blocks from 96 on;
    // tests use this to look at entries past the boot area.
    uint8_t state(uint32_t b) const { return nand_drv.blk_state[b]; }
    // Changes the table entry only. A test that needs the flash to agree has to seed the block as
    // well.
    void set_state(uint32_t b, uint8_t t) { ASSERT_EQ(blk_state_set(b, t), 0); }

    // A write of `blocks` blocks of a counting pattern.
    int write_blocks(uint32_t* start, uint32_t blocks, uint32_t type, std::string* out = nullptr)
    {
        // The source stays in src_ after the write, so that tests can compare the flash with it
        // later.
        src_ = dma_buffer(blocks * kBlock, 0);
        // Since 2048 is a multiple of 256, page k starts with the byte k: page 3 begins 3, 4, 5.
        // Neighbouring pages therefore differ, and a page that lands in the wrong place shows up
        // in a comparison.
        for (uint32_t i = 0; i < blocks * kBlock; ++i)
            src_[i] = uint8_t(i / 2048 + i);
        ConsoleCapture console;
        // `start` goes in as the wanted first block and comes back as the block where the run
        // really landed.
        int r = do_write_n(desc_, src_, start, blocks * kBlock, type);
        std::string o = console.End();
        if (out != nullptr)
            *out = o;
        return r;
    }

    // Puts an environment copy of version `v` at `page`.
    void seed_env(uint32_t page, uint8_t v, uint8_t fill)
    {
        // The spare word of an environment page has the version above the type byte: version 7
        // with type 0x81 gives 0x781. The copy takes 32 pages, half a block, so two fit in one
        // block.
        for (uint32_t p = 0; p < NF_ENV_SIZE / 2048; ++p)
            seed_page(page + p, (uint32_t(v) << 8) | NF_BLK_ENV, fill);
    }

    std::string init_out_;
    uint8_t* src_ = nullptr;
};

// The limit lies between 95 and 96. The refused set leaves entry 96 at 0x55, and the refused get
// leaves the caller's variable as it was.
TEST_F(NandBootAreaTest, BlockStateAccessStopsAtTheBootArea)
{
    identify();
    uint8_t v = 0x12;
    EXPECT_EQ(blk_state_set(95, 0x79), 0);
    EXPECT_EQ(blk_state_get(95, &v), 0);
    EXPECT_EQ(v, 0x79);
    EXPECT_EQ(blk_state_set(96, 0x79), -1);
    EXPECT_EQ(blk_state_get(96, &v), -1);
    EXPECT_EQ(v, 0x79);
    EXPECT_EQ(state(96), 0x55);
}

// The arguments after the chip are the first block, the number of blocks and the page within each
// block whose spare word is read. Blocks 3 to 8 are scanned here, and block 9 keeps its 0x55
// because it lies behind the range.
TEST_F(NandBootAreaTest, ScanClassifiesBlocksBySpareWord)
{
    identify();
    seed_block(4, NF_BLK_BOOTCODE);
    seed_block(5, NF_BLK_UNCLASSIFIED);
    seed_block(6, NF_BLK_ENV);
    nand().mark_bad(7);
    seed_block(8, NF_BLK_DATA);
    // Block 8 carries a valid data tag, but its first page cannot be read, so it must count as bad
    // (0x00) and not as data.
    nand().uncorrectable(8 * 64);
    ASSERT_EQ(scan_blocks_n(desc_, 3, 6, 0), 0);
    const uint8_t expected[] = {0xFF, 0x79, 0x55, 0x81, 0x00, 0x00};
    for (uint32_t b = 3; b < 9; ++b)
        EXPECT_EQ(state(b), expected[b - 3]) << b;
    EXPECT_EQ(state(9), 0x55);
    EXPECT_EQ(nf_spare_dma_on(), 1);  // back on after the scan

    EXPECT_EQ(scan_blocks_n(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(scan_blocks_n(desc_, 2048, 0, 0), -1);
    EXPECT_EQ(scan_blocks_n(desc_, 0, 0, 64), -1);
    // A count that runs past the chip is cut, not refused: 2040 + 100 would end at 2139, and the
    // scan stops at 2047. Page 63 is the last one accepted, as 64 was refused above.
    ASSERT_EQ(scan_blocks_n(desc_, 2040, 100, 63), 0);  // up to the last block
    EXPECT_EQ(state(2047), 0xFF);
}

// The layout records only the first and last block of each image type. Blocks with an unknown tag
// are erased to win them back, and one that does not erase becomes bad.
TEST_F(NandBootAreaTest, LayoutFindsTheImageRegionsAndWinsBlocksBack)
{
    identify();
    seed_block(0, NF_BLK_PROFILE);
    seed_block(5, NF_BLK_HWSETTING);
    seed_block(6, NF_BLK_HWSETTING);
    seed_block(12, NF_BLK_BOOTCODE);
    seed_block(14, NF_BLK_BOOTCODE);
    seed_block(40, NF_BLK_DATA);
    seed_block(50, NF_BLK_ENV);
    seed_block(51, NF_BLK_RESERVED);
    seed_block(60, 0x42);  // unknown: erased and free again
    seed_block(61, 0x42);
    nand().fail_erase(61);  // does not erase: bad
    nand().mark_bad(62);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(init_out_.find("blk_state_len =0x60 \n"), 0u);
    EXPECT_EQ(nand_drv.hwsetting_first_blk, 5u);
    EXPECT_EQ(nand_drv.hwsetting_last_blk, 6u);
    EXPECT_EQ(nand_drv.bootcode_first_blk, 12u);
    // The range may have holes: block 13 is free, yet it lies between the two boot code blocks.
    EXPECT_EQ(nand_drv.bootcode_last_blk, 14u);
    EXPECT_EQ(nand_drv.data_first_blk, 40u);
    EXPECT_EQ(nand_drv.data_last_blk, 40u);
    EXPECT_EQ(state(0), 0xD0);
    EXPECT_EQ(state(50), 0x81);
    EXPECT_EQ(state(51), 0xBB);
    EXPECT_EQ(state(60), 0xFF);
    EXPECT_EQ(state(61), 0x00);
    EXPECT_EQ(state(62), 0x00);
    EXPECT_EQ(flash_data(60 * 64)[0], 0xFF);
    // Environment range: from the first free block (3) to the last (95).
    EXPECT_EQ(nand_drv.env_first_block, 3);
    EXPECT_EQ(nand_drv.env_last_block, 95);
    EXPECT_EQ(nand_drv.env_start_page, -1);
}

// A region that was not found prints as 5f, 3: first is 95 and last is 3, so first greater than
// last means that no block has the type. Here boot code and data are missing, and init fails.
TEST_F(NandBootAreaTest, NandBootingBoardNeedsEveryImageRegion)
{
    identify();
    seed_block(5, NF_BLK_HWSETTING);
    EXPECT_EQ(init(), -1);
    EXPECT_NE(init_out_.find("hwsetting: 5, 5\nbootcode: 5f, 3\n data: 5f, 3\n"), std::string::npos);
}

// The same empty flash that fails on a NAND-booting board passes here because of boot_flash=spi.
// The parameters file must exist before init runs.
TEST_F(NandBootAreaTest, BoardBootingFromSerialFlashNeedsNoImageRegion)
{
    std::filesystem::create_directories(dir_ + "/sys/velmora_boards");
    FILE* f = fopen((dir_ + "/sys/velmora_boards/system_parameters").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("boot_flash=spi tv_system=PAL\n", f);
    fclose(f);
    identify();
    EXPECT_EQ(init(), 0);
    // This is the value for a region that was not found, not a block that holds hardware settings.
    EXPECT_EQ(nand_drv.hwsetting_last_blk, 3u);
    EXPECT_EQ(nand_drv.env_first_block, 3);
    EXPECT_EQ(nand_drv.env_last_block, 95);
}

// Blocks 3 to 95 are filled with the three image types, so the layout itself is complete and init
// succeeds. Blocks 0 to 2 are not seeded, and they still do not count as room for the environment.
TEST_F(NandBootAreaTest, NoFreeOrEnvironmentBlockLeavesNoRoomForTheEnvironment)
{
    identify();
    for (uint32_t b = 3; b < 96; ++b)
        seed_block(b, b < 40 ? NF_BLK_HWSETTING : b < 70 ? NF_BLK_BOOTCODE : NF_BLK_DATA);
    ASSERT_EQ(init(), 0);
    EXPECT_NE(init_out_.find("no space for env\n"), std::string::npos);
    EXPECT_EQ(nand_drv.env_first_block, -1);
    EXPECT_EQ(find_env_slot_n(desc_), -1);
}

// A successful write gives the number of the last page written, here 40 * 64 + 63 = 2623, and a
// failed one gives -1.
TEST_F(NandBootAreaTest, OneBlockWriteReturnsTheBlocksLastPage)
{
    identify_with_layout();
    uint32_t start = 40;
    EXPECT_EQ(write_blocks(&start, 1, NF_BLK_BOOTCODE), int(40 * 64 + 63));
    EXPECT_EQ(start, 40u);
    EXPECT_EQ(state(40), 0x79);
    EXPECT_EQ(state(41), 0xFF);
}

TEST_F(NandBootAreaTest, BadBlockInTheRunRestartsItAfterwards)
{
    identify();
    nand().mark_bad(6);
    seed_block(10, NF_BLK_HWSETTING);
    seed_block(20, NF_BLK_BOOTCODE);
    seed_block(30, NF_BLK_DATA);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(state(6), 0x00);
    // Two blocks from 5 would need the bad block 6, so the run moves as a whole to 7 and 8. Block
    // 5 must stay erased, since a copy has to lie in consecutive blocks.
    uint32_t start = 5;
    EXPECT_EQ(write_blocks(&start, 2, 0x80), int(8 * 64 + 63));
    EXPECT_EQ(start, 7u);
    EXPECT_EQ(state(5), 0xFF);
    EXPECT_EQ(state(7), 0x80);
    EXPECT_EQ(state(8), 0x80);
    EXPECT_EQ(flash_data(5 * 64)[0], 0xFF);
    // The step of 37 samples pages 0, 37, 74 and 111, two in each block. The page index in the
    // spare word starts at bit 16 and runs on across blocks: page 74 of the copy has 0x4A0080.
    for (uint32_t k = 0; k < 128; k += 37) {
        uint32_t page = 7 * 64 + k;
        EXPECT_EQ(flash_spare_word(page), 0x80u | (k << 16)) << k;
        EXPECT_EQ(flash_data(page), std::vector<uint8_t>(src_ + k * 2048, src_ + (k + 1) * 2048)) << k;
    }
}

TEST_F(NandBootAreaTest, ImageBlocksInTheWayAreErasedAndBadOnesNeverUsed)
{
    identify_with_layout();
    set_state(41, NF_BLK_BOOTCODE);
    // The tag is put in the flash as well as the table, so that the check for 0xFF data below
    // proves a real erase and not just a changed entry.
    seed_block(41, NF_BLK_BOOTCODE);
    set_state(43, NF_BLK_BAD);
    uint32_t start = 40;
    EXPECT_EQ(do_find_blocks_n(desc_, &start, 2 * kBlock), 40);
    EXPECT_EQ(state(41), 0xFF);
    EXPECT_EQ(flash_data(41 * 64)[0], 0xFF);
    start = 42;
    // Block 43 is bad, so a run of two cannot start at 42 or 43 and the first fit is 44.
    EXPECT_EQ(do_find_blocks_n(desc_, &start, 2 * kBlock), 44);
    EXPECT_EQ(start, 42u);  // left as it was
    EXPECT_EQ(state(43), 0x00);

    start = 94;
    EXPECT_EQ(do_find_blocks_n(desc_, &start, 3 * kBlock), -1);  // past the boot area
}

TEST_F(NandBootAreaTest, BlockThatWillNotEraseIsMarkedBad)
{
    identify_with_layout();
    set_state(41, NF_BLK_DATA);
    nand().fail_erase(41);
    uint32_t start = 41;
    Printed([&] { EXPECT_EQ(do_find_blocks_n(desc_, &start, kBlock), 42); });
    EXPECT_EQ(state(41), 0x00);
    // The mark is also in the flash, as a spare word of 0 on the first page, so a later scan finds
    // the block bad again.
    EXPECT_EQ(flash_spare_word(41 * 64), 0u);
}

// A block in the way that will not erase and whose bad mark will not
// program either still holds the old copy with its tags: every page is
// programmed to 0 instead, so that its first page says bad where the boot
// code and the next scan look. When even that page will not program, the
// block would still offer the old copy: the run is refused.
TEST_F(NandBootAreaTest, BlockThatTakesNeitherEraseNorMarkIsClearedOrRefused)
{
    struct Case {
        const char* name;
        int mark_failures;  // program failures of its first page (-1: every one)
        int run;            // what do_find_blocks_n gives
    } cases[] = {
        {"mark fails once", 1, 42},
        {"first page never programs", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use block 41, so each needs a fresh flash and layout; otherwise the second
        // would start from pages the first had cleared.
        restart_with_erased_flash();
        identify_with_layout();
        for (uint32_t k = 0; k < 64; ++k)  // an old boot code copy filling block 41
            seed_page(41 * 64 + k, NF_BLK_BOOTCODE | k << 16);
        set_state(41, NF_BLK_BOOTCODE);
        nand().fail_erase(41, -1);
        // With one failure the bad mark is lost but the clearing pass that follows can program the
        // first page. With -1 that page never takes a program, and the search ends with -1.
        nand().fail_program(41 * 64, c.mark_failures);
        uint32_t start = 41;
        std::string out = Printed([&] { EXPECT_EQ(do_find_blocks_n(desc_, &start, kBlock), c.run); });
        EXPECT_EQ(state(41), NF_BLK_BAD);
        if (c.run < 0) {
            EXPECT_NE(out.find("block 0x29 neither erases nor takes its bad mark"), std::string::npos) << out;
        } else {
            for (uint32_t k = 0; k < 64; ++k)
                EXPECT_EQ(flash_spare_word(41 * 64 + k), 0u) << k;
            // One page is checked for its data too, since the clearing writes zeros over the old
            // copy and not only over its tags.
            EXPECT_EQ(flash_data(41 * 64 + 5), std::vector<uint8_t>(2048, 0x00));
        }
    }
}

// A page that will not program in a block that then will not erase nor
// take its mark: the pages before it hold the start of the copy, tagged as
// a copy's first pages, which the boot code could take torn. They are
// cleared, and the copy lands behind the block.
TEST_F(NandBootAreaTest, BegunCopyInABlockThatTakesNeitherEraseNorMarkIsCleared)
{
    identify_with_layout();
    write_verify = 1;
    nand().fail_program(41 * 64 + 3);
    nand().fail_erase(41);
    nand().fail_program(41 * 64, 1, 1);  // the copy's first page goes through, the mark does not
    uint32_t start = 41;
    std::string out;
    // Pages 0 to 2 of block 41 are written, page 3 fails, then the erase and the mark fail as
    // well. The three written pages are cleared and the copy goes to block 42, whose last page is
    // 42 * 64 + 63 = 2751.
    EXPECT_EQ(write_blocks(&start, 1, NF_BLK_DATA, &out), int(42 * 64 + 63)) << out;
    EXPECT_EQ(start, 42u);
    EXPECT_EQ(state(41), NF_BLK_BAD);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(flash_spare_word(41 * 64 + k), 0u) << k;
    EXPECT_EQ(flash_spare_word(42 * 64), uint32_t(NF_BLK_DATA));
}

// A failure in the second block of a run gives up the first one too. Block 41 is marked bad, block
// 40 is erased, and both blocks are written again from the start at 42 and 43.
TEST_F(NandBootAreaTest, ProgramFailureMarksTheBlockBadAndWritesAFreshRun)
{
    identify_with_layout();
    write_verify = 1;
    nand().fail_program(41 * 64 + 3);
    uint32_t start = 40;
    std::string out;
    EXPECT_EQ(write_blocks(&start, 2, NF_BLK_DATA, &out), int(43 * 64 + 63));
    EXPECT_EQ(start, 42u);
    EXPECT_EQ(state(40), 0xFF);  // erased again on the way
    EXPECT_EQ(state(41), 0x00);
    EXPECT_EQ(state(42), 0x80);
    EXPECT_EQ(state(43), 0x80);
    EXPECT_EQ(flash_spare_word(41 * 64), 0u);
    // The console names the failed page in hex: 41 * 64 + 3 = 2627 = 0xa43.
    EXPECT_NE(out.find("!(a43) "), std::string::npos);
    // An 'f' is printed for a read-back mismatch, so none may appear when the program itself
    // failed.
    EXPECT_EQ(out.find('f'), std::string::npos);
    EXPECT_EQ(flash_data(43 * 64 + 63), std::vector<uint8_t>(src_ + 127 * 2048, src_ + 128 * 2048));
}

// The first part flips a bit in two reads, which gives two 'f' and success on the third try in the
// same block. The second part flips it in every read: after four 'f' the write gives up with -1.
TEST_F(NandBootAreaTest, ReadBackMismatchIsRetriedThenGivenUp)
{
    identify_with_layout();
    write_verify = 1;
    nand().flip_on_read(40 * 64 + 5, 100, 0x04, 2);
    uint32_t start = 40;
    std::string out;
    EXPECT_EQ(write_blocks(&start, 1, NF_BLK_BOOTCODE, &out), int(40 * 64 + 63));
    EXPECT_EQ(std::count(out.begin(), out.end(), 'f'), 2);
    EXPECT_EQ(start, 40u);

    nand().flip_on_read(50 * 64 + 1, 0, 0x01, -1);
    start = 50;
    EXPECT_EQ(write_blocks(&start, 1, NF_BLK_BOOTCODE, &out), -1);
    // The count stops before the final message, because "verify failed" contains the letter f
    // itself.
    std::string retries = out.substr(0, out.find("verify failed"));
    EXPECT_EQ(std::count(retries.begin(), retries.end(), 'f'), 4);
    EXPECT_NE(out.find("verify failed: "), std::string::npos);
    // Page 1 of a boot code copy has the spare word 1 << 16 | 0x79 = 0x10079. Both sides are
    // equal, so the reported mismatch is in the data.
    EXPECT_NE(out.find(", spare:10079<->10079\n"), std::string::npos);
}

// A page whose program was cut holds data in part under an erased spare:
// the scan takes its block as free, so the write finds it unerased. Its
// retry erases it first, and the copy lands.
TEST_F(NandBootAreaTest, FreeBlockWhoseFirstPageWasCutIsErasedBeforeTheRetry)
{
    identify();
    seed_block(10, NF_BLK_HWSETTING);
    seed_block(20, NF_BLK_BOOTCODE);
    seed_block(30, NF_BLK_DATA);
    // The page has to be there before init, so that the scan sees it and takes the block as free
    // from its erased spare word.
    seed_page(40 * 64, 0xFFFFFFFF, 0x5A);
    init();
    ASSERT_EQ(state(40), NF_BLK_FREE);
    write_verify = 1;
    uint32_t start = 40;
    std::string out;
    EXPECT_EQ(write_blocks(&start, 1, NF_BLK_BOOTCODE, &out), int(40 * 64 + 63)) << out;
    // One mismatch is expected: the first try writes over the leftover data, and the second
    // follows the erase.
    EXPECT_EQ(std::count(out.begin(), out.end(), 'f'), 1) << out;
    EXPECT_EQ(out.find("verify failed"), std::string::npos) << out;
    EXPECT_EQ(state(40), NF_BLK_BOOTCODE);
    EXPECT_TRUE(flash_data(40 * 64) == std::vector<uint8_t>(src_, src_ + 2048));
}

// This needs write_verify to be off when the test starts. With it on, the flipped bit in page 0
// would be noticed and the read count would grow.
TEST_F(NandBootAreaTest, WithoutVerifyNothingIsReadBack)
{
    identify_with_layout();
    nand().flip_on_read(40 * 64, 0, 0x01, -1);
    unsigned reads = nand().reads();
    uint32_t start = 40;
    EXPECT_EQ(write_blocks(&start, 1, NF_BLK_BOOTCODE), int(40 * 64 + 63));
    EXPECT_EQ(nand().reads(), reads);
}

TEST_F(NandBootAreaTest, ReadRoundsUpToWholePages)
{
    identify_with_layout();
    uint32_t start = 40;
    write_blocks(&start, 1, NF_BLK_DATA);
    // The buffer has one page more than the read may fill. The source has a 2 at byte 4096, so a
    // third page read by mistake would overwrite the zero checked below.
    uint8_t* out = dma_buffer(3 * 2048, 0);
    EXPECT_EQ(do_read_n(desc_, out, 40, 2049), 0);
    EXPECT_EQ(memcmp(out, src_, 2 * 2048), 0);
    EXPECT_EQ(out[2 * 2048], 0);
    nand().uncorrectable(40 * 64 + 1);
    EXPECT_EQ(do_read_n(desc_, out, 40, 4096), -1);
}

// Versions are one byte and wrap, so after 254, 255, 0, 1 the newest is 1 and not 255. In the last
// case 130 lies 128 steps from 2 and does not displace it. Slots are 32 pages apart: index 3
// starts at page 40 * 64 + 96 = 2656, the second half of block 41.
TEST_F(NandBootAreaTest, EnvironmentScanTakesTheNewestCopyAcrossTheWrap)
{
    const struct {
        std::vector<uint8_t> versions;  // copies at slots from block 40 on
        uint8_t chosen;
        size_t index;
    } cases[] = {
        {{254, 255, 0, 1}, 1, 3},
        {{3, 7, 5}, 7, 1},
        {{9, 9}, 9, 1},  // a later copy wins a tie
        {{200, 255, 0, 1, 2, 130}, 2, 4},
    };
    for (const auto& c : cases) {
        restart_with_erased_flash();
        identify_with_layout();
        for (size_t i = 0; i < c.versions.size(); ++i)
            seed_env(40 * 64 + uint32_t(i) * 32, c.versions[i], uint8_t(0x10 + i));
        ConsoleCapture console;
        // The init inside identify_with_layout ran before the copies were seeded, so a second one
        // is needed to scan them.
        ASSERT_EQ(do_init_n(desc_), 0);
        console.End();
        uint8_t* env = dma_buffer(NF_ENV_SIZE, 0);
        ASSERT_EQ(read_env_n(desc_, env), 0);
        EXPECT_EQ(nand_drv.env_version_no, c.chosen);
        EXPECT_EQ(nand_drv.env_start_page, int32_t(40 * 64 + c.index * 32));
        // The fill byte tells which copy was read, and the first and last bytes together show that
        // it was read to its end.
        EXPECT_EQ(env[0], 0x10 + c.index);
        EXPECT_EQ(env[NF_ENV_SIZE - 1], 0x10 + c.index);
        do_release_n();
    }
}

TEST_F(NandBootAreaTest, NoEnvironmentCopy)
{
    identify_with_layout();
    uint8_t* env = dma_buffer(NF_ENV_SIZE, 0);
    EXPECT_EQ(read_env_n(desc_, env), -1);
}

// A save while the copy still stands succeeds without programming a page. Once the boot code has
// taken block 40, the copy is written again with the next version, 7, at the first free block: 3 *
// 64 = 0xC0.
TEST_F(NandBootAreaTest, SaveWritesOnlyWhenTheCopyWasOverwritten)
{
    identify();
    seed_block(10, NF_BLK_HWSETTING);
    seed_block(20, NF_BLK_BOOTCODE);
    seed_block(30, NF_BLK_DATA);
    seed_env(40 * 64, 6, 0x66);
    ASSERT_EQ(init(), 0);
    uint8_t* env = dma_buffer(NF_ENV_SIZE, 0);
    ASSERT_EQ(read_env_n(desc_, env), 0);
    unsigned programs = nand().programs();
    EXPECT_EQ(save_env_n(desc_, env), 0);
    EXPECT_EQ(nand().programs(), programs);

    // The boot code takes the environment's block.
    uint32_t start = 40;
    ASSERT_GE(write_blocks(&start, 1, NF_BLK_BOOTCODE), 0);
    std::string out = Printed([&] { EXPECT_EQ(save_env_n(desc_, env), 0); });
    EXPECT_NE(out.find("start_page:c0, env_version_no: 7\n"), std::string::npos);
    EXPECT_EQ(nand_drv.env_start_page, 0xC0);
    EXPECT_EQ(nand_drv.env_version_no, 7);
    EXPECT_EQ(state(3), 0x81);
    EXPECT_EQ(flash_spare_word(0xC0), 0x781u);
    EXPECT_EQ(flash_data(0xC0 + 31)[0], 0x66);
}

// Version 0 is an exception to the counting seen above: it is written unchanged, as 0x081, and the
// driver's number moves to 1 afterwards, whereas version 6 is raised to 7 before the write.
TEST_F(NandBootAreaTest, HeldVersionZeroIsWrittenAsZero)
{
    identify();
    seed_block(10, NF_BLK_HWSETTING);
    seed_block(20, NF_BLK_BOOTCODE);
    seed_block(30, NF_BLK_DATA);
    seed_env(40 * 64, 0, 0x22);
    ASSERT_EQ(init(), 0);
    uint8_t* env = dma_buffer(NF_ENV_SIZE, 0);
    ASSERT_EQ(read_env_n(desc_, env), 0);
    // Changing the table entry is enough to make the save treat the copy as overwritten; the flash
    // still holds it.
    set_state(40, NF_BLK_BOOTCODE);
    EXPECT_NE(Printed([&] { EXPECT_EQ(save_env_n(desc_, env), 0); }).find("env_version_no: 0\n"), std::string::npos);
    EXPECT_EQ(flash_spare_word(3 * 64), 0x081u);
    EXPECT_EQ(nand_drv.env_version_no, 1);
}

TEST_F(NandBootAreaTest, SlotSearchFollowsTheCurrentCopy)
{
    identify_with_layout();
    // The range is narrowed to six blocks by hand, so that the search reaches its end and wraps
    // after a few steps.
    nand_drv.env_first_block = 40;
    nand_drv.env_last_block = 45;
    set_state(44, NF_BLK_BOOTCODE);
    set_state(45, NF_BLK_ENV);
    set_state(40, NF_BLK_BOOTCODE);
    set_state(41, NF_BLK_FREE);
    const struct {
        int32_t current;
        int slot;
    } cases[] = {
        {int32_t(42 * 64), 42 * 64 + 32},  // room left in the copy's block
        {int32_t(43 * 64 + 32), 45 * 64},  // next: 44 skipped, 45 erased
        {int32_t(45 * 64 + 32), 41 * 64},  // wraps to the first block
    };
    // The cases share one state table and run in order. In the last one the search wraps to block
    // 40, which holds boot code, and so takes 41: 41 * 64 = 2624.
    for (const auto& c : cases) {
        nand_drv.env_start_page = c.current;
        Printed([&] { EXPECT_EQ(find_env_slot_n(desc_), c.slot) << c.current; });
    }
    // With boot code in all six blocks there is no slot, not even in the block of the current
    // copy.
    for (uint32_t b = 40; b <= 45; ++b)
        set_state(b, NF_BLK_BOOTCODE);
    nand_drv.env_start_page = int32_t(42 * 64 + 32);
    EXPECT_EQ(find_env_slot_n(desc_), -1);
}

TEST_F(NandBootAreaTest, DumpAndRelease)
{
    identify();
    memset(nand_drv.blk_state, 0xFF, 96);
    nand_drv.blk_state[0] = 0xD0;
    nand_drv.blk_state[17] = 0x0;
    std::string out = Printed([&] { dump_blk_state(); });
    std::string line0 = "d0 ";
    for (int i = 1; i < 16; ++i)
        line0 += "ff ";
    // Entries are padded with a blank and not a zero, so 0x0 in block 17 prints as " 0". Sixteen
    // go on a line, and the 96 entries make six lines between the heading and one closing line
    // break.
    EXPECT_EQ(out.rfind("blk_state:\n" + line0 + "\nff  0 ff ", 0), 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 6 + 1);

    size_t blocks = board().mem().blocks();
    do_release_n();
    // The three buffers are the ones whose pointers are checked next. As the pointers become null,
    // the second release below has nothing to free and prints nothing.
    EXPECT_EQ(board().mem().blocks(), blocks - 3);
    EXPECT_EQ(nand_drv.ptr_temp_page, nullptr);
    EXPECT_EQ(nand_drv.blk_state, nullptr);
    EXPECT_EQ(nand_drv.ptr_spare_buf, nullptr);
    ConsoleCapture console;
    dump_blk_state();
    do_release_n();
    EXPECT_EQ(console.End(), "blk_state is null\n");
}

// Building reserves good blocks from the top of the chip, and filling then pairs them with the bad
// blocks found above the boot area. With a count of 0 both return 0 and allocate nothing.
TEST_F(NandBootAreaTest, ReplacementTableIsEmptyUntilItHasACount)
{
    identify();
    const uint32_t last = nand_drv.total_blocks - 1;
    size_t blocks = board().mem().blocks();
    EXPECT_EQ(nf_build_replace_table(desc_), 0);
    EXPECT_EQ(nand_drv.replace_table, nullptr) << "nothing sets the count";
    EXPECT_EQ(nf_fill_replace_table(desc_), 0);
    EXPECT_EQ(board().mem().blocks(), blocks);

    // With a count: free blocks from the top down become replacements (a bad
    // one is passed over, nothing below total_blocks - 1 - count is taken).
    nand_drv.replace_count = 3;
    // With 2048 blocks and a count of 3 the search may go down to 2048 - 1 - 3 = 2044. Block 2046
    // is bad, so the replacements are 2047, 2045 and 2044, which just fits.
    nand().mark_bad(last - 1);
    nand().mark_bad(200);
    nand().mark_bad(300);
    ASSERT_EQ(nf_build_replace_table(desc_), 0);
    ASSERT_NE(nand_drv.replace_table, nullptr);
    // This points into the driver's own table, so it shows later changes, and it must not be used
    // after do_release_n.
    const nf_replace_entry* t = nand_drv.replace_table;
    EXPECT_EQ(t[0].replacement.block, last);
    EXPECT_EQ(t[1].replacement.block, last - 2);
    EXPECT_EQ(t[2].replacement.block, last - 3);
    EXPECT_EQ(t[0].replacement.chip, 0);
    for (uint32_t i = 0; i < 3; ++i) {
        // Until the fill runs, the bad halves hold a preset that names no real block.
        EXPECT_EQ(t[i].bad.chip, 0xEE);
        EXPECT_EQ(t[i].bad.zero, 0xEE);
        EXPECT_EQ(t[i].bad.block, 0xFFFE);
    }
    // The bad blocks above the boot area, in order, as the bad halves.
    EXPECT_EQ(nf_fill_replace_table(desc_), 3);
    EXPECT_EQ(t[0].bad.block, 200u);
    EXPECT_EQ(t[1].bad.block, 300u);
    EXPECT_EQ(t[2].bad.block, last - 1);
    EXPECT_EQ(t[2].bad.zero, 0);

    // An entry without a replacement ends the fill.
    nand_drv.replace_table[1].replacement = NF_REPLACE_GOOD_PRESET;
    nand_drv.replace_table[1].bad = NF_REPLACE_BAD_PRESET;
    // Only entry 0 is filled, although there are three bad blocks: the fill stops at the first
    // entry without a replacement and leaves its preset alone.
    EXPECT_EQ(nf_fill_replace_table(desc_), 1);
    EXPECT_EQ(t[1].bad.block, 0xFFFE);

    blocks = board().mem().blocks();
    do_release_n();
    EXPECT_EQ(nand_drv.replace_table, nullptr);
    // Four blocks are freed: the three usual buffers and the replacement table.
    EXPECT_EQ(board().mem().blocks(), blocks - 4);
    // The count lives in the global nand_drv, so it is put back to the 0 that the start of this
    // test relies on.
    nand_drv.replace_count = 0;
}

// The result is 1 when block 0 is reserved, 0 when it is free, and -1 when blocks 0 and 1 both
// hold a profile and neither erases. Both failures are named on the console, which shows that
// block 1 is tried after block 0.
TEST_F(NandBootAreaTest, BootBlockPreparation)
{
    identify();
    set_state(0, NF_BLK_RESERVED);
    EXPECT_EQ(prepare_boot_block_n(desc_), 1);
    set_state(0, NF_BLK_FREE);
    EXPECT_EQ(prepare_boot_block_n(desc_), 0);
    set_state(0, NF_BLK_PROFILE);
    set_state(1, NF_BLK_PROFILE);
    nand().fail_erase(0, -1);
    nand().fail_erase(1, -1);
    std::string out = Printed([&] { EXPECT_EQ(prepare_boot_block_n(desc_), -1); });
    EXPECT_NE(out.find("block 0 failed\n"), std::string::npos);
    EXPECT_NE(out.find("block 1 failed\n"), std::string::npos);
}

}  // namespace

}  // namespace nand_boot_area_test
