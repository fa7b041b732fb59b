/*
 * Exercises the page, block and ID operations of the NAND driver through a simulated controller,
 * comparing return codes, printed progress marks, logged register writes and flash contents. Tests
 * that move data identify a chip first, which fills the nand_drv fields the driver calculates
 * with, and spare words go into the spare buffer before the write that sends them. Faults are
 * injected after identification so that they hit the operation under test. The helper tests at the
 * end need no board.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/bootcode/nand_ctrl.h"
#include "platform/io_reg.h"
#include "tests/installer/nand_fixture.h"
#include "tests/common/console_capture.h"

namespace nand_ctrl_test {

namespace {

// Chip selects are active low: 0x1E has bit 0 clear for the first chip, 0x1D has bit 1 clear for
// the second.
constexpr uint32_t NF_CE = 0xb8010130;

class NandCtrlTest : public NandTest {};

TEST_F(NandCtrlTest, PageAndBlockNumbersRunOverTheChips)
{
    // The split needs just these nand_drv fields, so no chip is attached and the descriptor can be
    // null. With 64 pages a block, a chip holds 65536 / 64 = 1024 blocks.
    nand_drv.pages_per_chip = 65536;
    nand_drv.pages_per_block = 64;
    const struct {
        uint32_t chips, page;
        int result;
        uint32_t chip, chip_page;
    } cases[] = {
        {1, 0, 0, 0, 0},         {1, 65535, 0, 0, 65535},      {1, 65536, -1, 0, 0},
        {2, 65535, 0, 0, 65535}, {2, 65536, 0, 1, 0},         {2, 131071, 0, 1, 65535},
        {2, 131072, -1, 0, 0},   {0, 0, -1, 0, 0},
    };
    for (const auto& c : cases) {
        nand_drv.chip_count = c.chips;
        // page goes in as a number over all chips and comes back relative to its chip: 65536
        // becomes chip 1, page 0. The 99 shows that chip is really written.
        uint32_t chip = 99, page = c.page;
        EXPECT_EQ(nf_page_to_chip(nullptr, &chip, &page), c.result) << c.chips << " " << c.page;
        if (c.result == 0) {
            EXPECT_EQ(chip, c.chip);
            EXPECT_EQ(page, c.chip_page);
        }
    }
    nand_drv.chip_count = 2;
    uint32_t chip, block = 1024;
    ASSERT_EQ(nf_block_to_chip(nullptr, &chip, &block), 0);
    EXPECT_EQ(chip, 1u);
    EXPECT_EQ(block, 0u);
    block = 2048;
    EXPECT_EQ(nf_block_to_chip(nullptr, &chip, &block), -1);
}

TEST_F(NandCtrlTest, PagesBeyondTheLastChipTouchNoRegister)
{
    identify();
    uint8_t* buf = dma_buffer(2048, 0);
    regs().clear_log();
    uint32_t beyond = nand_drv.pages_per_chip;
    EXPECT_EQ(nf_read_page(desc_, beyond, buf), -1);
    EXPECT_EQ(nf_write_page(desc_, beyond, buf), -1);
    EXPECT_EQ(nf_erase_block(desc_, nand_drv.total_blocks), -1);
    EXPECT_EQ(nf_scan_read_page(desc_, beyond), -1);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(NandCtrlTest, ErasedPageReadsBlankAndProgrammedPageReadsBack)
{
    identify();
    uint8_t* out = dma_buffer(2048, 0);
    // Both reads return 1 for a blank page and 0 for a programmed one, so nonzero alone does not
    // mean failure.
    EXPECT_EQ(nf_read_page(desc_, 70, out), 1);
    EXPECT_EQ(nf_scan_read_page(desc_, 70), 1);

    uint8_t* in = dma_buffer(2048, 0);
    for (int i = 0; i < 2048; ++i)
        in[i] = uint8_t(i * 7);
    nf_fill_spare(desc_, 0x00050023, 0);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(nf_write_page(desc_, 70, in), 0); }), ".");

    EXPECT_EQ(flash_data(70), std::vector<uint8_t>(in, in + 2048));
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(flash_spare_word(70, s), 0x00050023u) << s;

    // Wiped so that the word read below must have come from flash and not from the earlier fill.
    memset(nand_drv.ptr_spare_buf, 0xFF, nand_drv.spare_buf_size);
    EXPECT_EQ(nf_read_page(desc_, 70, out), 0);
    EXPECT_EQ(memcmp(out, in, 2048), 0);
    uint32_t w = 0;
    nf_read_spare_word(4, &w, 0);
    EXPECT_EQ(w, 0x00050023u);
    EXPECT_EQ(nf_scan_read_page(desc_, 70), 0);

    uint8_t b = 0;
    ASSERT_EQ(nf_read_byte(desc_, 300, 70, &b), 0);
    // 300 * 7 = 2100, which is 0x34 after the cut to a byte.
    EXPECT_EQ(b, uint8_t(300 * 7));
}

TEST_F(NandCtrlTest, FillSpareWithSpareDmaLeavesTheRestOfEachSlotErased)
{
    identify();
    ASSERT_EQ(nf_spare_dma_on(), 1);
    ASSERT_EQ(nand_drv.spare_buf_size, 32u);
    // Starts from zeros so that the 0xFF bytes found later must come from the fill; programming
    // 0xFF leaves flash bits erased.
    memset(nand_drv.ptr_spare_buf, 0, nand_drv.spare_buf_size);
    nf_fill_spare(desc_, 0x11223381, 0);
    for (uint32_t s = 0; s < 4; ++s) {
        const uint8_t* slot = nand_drv.ptr_spare_buf + 8 * s;
        uint32_t w;
        memcpy(&w, slot, 4);
        EXPECT_EQ(w, 0x11223381u);
        EXPECT_EQ(std::vector<uint8_t>(slot + 4, slot + 8), std::vector<uint8_t>(4, 0xFF));
    }
}

TEST_F(NandCtrlTest, SpareWordsTravelThroughTheWindowWithSpareDmaOff)
{
    identify();
    uint32_t spare_dma = IoReg_Read32(0xb8010348);
    // The mask clears bits 31 and 29, turning the leading 0x70000000 into 0x50000000 and keeping
    // the address bits; nf_spare_dma_on then reports 0.
    IoReg_Write32(0xb8010348, spare_dma & 0x5FFFFFFF);
    ASSERT_EQ(nf_spare_dma_on(), 0);
    uint8_t* in = dma_buffer(2048, 0x3C);
    nf_fill_spare(desc_, 0x00000079, 0);
    ConsoleCapture console;
    ASSERT_EQ(nf_write_page(desc_, 128, in), 0);
    console.End();
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(flash_spare_word(128, s), 0x79u);
    ASSERT_EQ(nf_scan_read_page(desc_, 128), 0);
    uint32_t w = 0;
    nf_read_spare_word(4, &w, 0);
    EXPECT_EQ(w, 0x79u);
}

TEST_F(NandCtrlTest, TwoChipsAddressTheSecondPastTheFirstsPages)
{
    identify(1, 2);  // 65,536 pages a chip
    ASSERT_EQ(nand_drv.pages_per_chip, 65536u);
    uint8_t* in = dma_buffer(2048, 0xA5);
    nf_fill_spare(desc_, 0x80, 0);
    regs().clear_log();
    ConsoleCapture console;
    ASSERT_EQ(nf_write_page(desc_, 65536, in), 0);
    console.End();
    auto ce = regs().writes_of(NF_CE);
    ASSERT_FALSE(ce.empty());
    EXPECT_EQ(ce.back().value, 0x1Du);
    EXPECT_EQ(regs().writes_of(0xb8010000).back().value, 0u);  // chip page 0
    // The simulated store numbers pages across both chips, so index 65536 is page 0 of the second
    // chip, and page 0 of the first must stay blank.
    EXPECT_EQ(flash_data(65536)[0], 0xA5);
    EXPECT_EQ(flash_data(0)[0], 0xFF);
}

TEST_F(NandCtrlTest, ProgramAndEraseUseTheirAddressModes)
{
    identify(1);  // modes 3 and 6
    uint8_t* in = dma_buffer(2048, 0);
    ConsoleCapture console;
    ASSERT_EQ(nf_erase_block(desc_, 5), 0);
    EXPECT_EQ(nand().last_addr_mode(), 6u);
    ASSERT_EQ(nf_write_page(desc_, 5 * 64, in), 0);
    EXPECT_EQ(nand().last_addr_mode(), 3u);
    EXPECT_EQ(console.End(), "/.");
}

TEST_F(NandCtrlTest, FailuresAreReportedWithTheChipPage)
{
    identify();
    uint8_t* buf = dma_buffer(2048, 0);
    nand().fail_program(0x81);
    nand().fail_erase(9);
    nand().uncorrectable(0x90);
    seed_page(0x90, 0x80);
    ConsoleCapture console;
    EXPECT_EQ(nf_write_page(desc_, 0x81, buf), -1);
    EXPECT_EQ(nf_erase_block(desc_, 9), -1);
    // Both numbers are hexadecimal pages: block 9 is reported by its first page, 9 * 64 = 576 =
    // 0x240.
    EXPECT_EQ(console.End(), "!(81) X(240) ");
    EXPECT_EQ(nf_read_page(desc_, 0x90, buf), -1);
    EXPECT_EQ(nf_scan_read_page(desc_, 0x90), 8);
}

TEST_F(NandCtrlTest, EveryWaitEndsOnADeadChip)
{
    identify();
    uint8_t* buf = dma_buffer(2048, 0);
    uint8_t b;
    // Set after identify, which needs a working chip. Each call has to give up on its own, since a
    // wait without a limit would hang the test.
    nand().set_dead(true);
    ConsoleCapture console;
    EXPECT_EQ(nf_read_page(desc_, 1, buf), -1);
    EXPECT_EQ(nf_scan_read_page(desc_, 1), -1);
    EXPECT_EQ(nf_write_page(desc_, 1, buf), -1);
    EXPECT_EQ(nf_erase_block(desc_, 1), -1);
    EXPECT_EQ(nf_read_byte(desc_, 0, 1, &b), -1);
    uint8_t id[6];
    EXPECT_EQ(nf_read_id(id, 6), -1);
    EXPECT_EQ(nf_ctrler_init(), -1);
    std::string out = console.End();
    EXPECT_NE(out.find("NF wait too long (0xb8010200)"), std::string::npos);
    EXPECT_NE(out.find("NF reset cmd too long\n"), std::string::npos);
    EXPECT_EQ(nand().programs(), 0u);
}

TEST_F(NandCtrlTest, AStalledDmaEndsTheTransfer)
{
    identify();
    uint8_t* buf = dma_buffer(2048, 0);
    nand().stall_dma(true);
    ConsoleCapture console;
    EXPECT_EQ(nf_read_page(desc_, 1, buf), -1);
    EXPECT_EQ(nf_write_page(desc_, 1, buf), -1);
    EXPECT_NE(console.End().find("NF wait too long (0xb801030c)"), std::string::npos);
}

TEST_F(NandCtrlTest, MultiPageTransfersRefuseBadArguments)
{
    identify();
    uint8_t* buf = dma_buffer(4 * 2048, 0x42);
    uint32_t pages = nand_drv.pages_per_block * nand_drv.total_blocks;
    // With pages = 64 * 2048 = 131072, two pages from pages - 1 run one past the end. A length of
    // 3000 is refused because it is not a whole number of 2048-byte pages.
    const struct {
        const nand_chip_desc* desc;
        uint8_t* buf;
        uint32_t page, len;
    } refused[] = {
        {nullptr, buf, 0, 2048}, {desc_, nullptr, 0, 2048}, {desc_, buf, 0, 0},
        {desc_, buf, 0, 2047},   {desc_, buf, 0, 3000},     {desc_, buf, pages - 1, 4096},
        {desc_, buf, pages + 1, 2048},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(nf_read_pages(c.desc, c.page, c.buf, c.len), -1) << c.page << " " << c.len;
        EXPECT_EQ(nf_write_pages(c.desc, c.page, c.buf, c.len), -1) << c.page << " " << c.len;
    }
    EXPECT_EQ(nand().programs(), 0u);

    ConsoleCapture console;
    ASSERT_EQ(nf_write_pages(desc_, pages - 2, buf, 4096), 0);
    console.End();
    memset(buf, 0, 4 * 2048);
    ASSERT_EQ(nf_read_pages(desc_, pages - 4, buf, 4 * 2048), 0);  // blank pages pass
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[2 * 2048], 0x42);

    nand().uncorrectable(pages - 1);
    EXPECT_EQ(nf_read_pages(desc_, pages - 2, buf, 4096), -1);
    nand().fail_program(3);
    Printed([&] { EXPECT_EQ(nf_write_pages(desc_, 2, buf, 3 * 2048), -1); });
    // The first 2 come from the good write above; a failed program counts as well.
    EXPECT_EQ(nand().programs(), 2u + 2u);  // pages 2 and 3, then it stops
}

TEST_F(NandCtrlTest, IdBytesComeMostSignificantByteFirst)
{
    attach(kRow);
    // No identification ran, so the test selects the first chip itself before asking for the ID.
    IoReg_Write32(NF_CE, 0x1E);
    uint8_t id[6] = {};
    ASSERT_EQ(nf_read_id(id, 6), 0);
    EXPECT_EQ(std::vector<uint8_t>(id, id + 6), (std::vector<uint8_t>{0xEC, 0xDA, 0x10, 0x95, 0x44, 0x00}));
}

TEST(NandHelpers, HexTextReader)
{
    // An x drops the digits before it, so 12x34 gives 0x34, and beyond eight digits the oldest
    // fall out: 123456789 keeps 23456789.
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1F\n", 0x1F},      {"0x1F", 0x1F},   {"0X1f)", 0x1F},     {"abcU", 0xABC},     {"123456789", 0x23456789},
        {"zz", 0},           {"", 0},          {"12x34", 0x34},     {"DEADbeef ", 0xDEADBEEF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_hex_text(c.text), c.value) << c.text;
    EXPECT_EQ(parse_hex_text(nullptr), 0u);
}

TEST(NandHelpers, CopyFillAndPrefixCompare)
{
    uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t b[8] = {};
    EXPECT_EQ(nf_memcpy(b, a, 5), b);
    EXPECT_EQ(nf_prefix_compare(a, b, 5), 0);
    // b[5] is still 0, so the result is the difference 6 - 0, and its sign tells the order.
    EXPECT_EQ(nf_prefix_compare(a, b, 6), 6) << "the first pair that differs";
    EXPECT_LT(nf_prefix_compare(b, a, 8), 0);
    EXPECT_EQ(nf_memset(b, 0xEE, 3), b);
    EXPECT_EQ(b[2], 0xEE);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(nf_prefix_compare(a, b, 0), 0);
    nf_sync();
}

TEST(NandHelpers, HexDump)
{
    // Sixteen bytes fill a row; the seventeenth shows that a partial row is ended too.
    const uint8_t bytes[17] = {0x00, 0x0A, 0x10, 0xFF, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x20};
    ConsoleCapture console;
    nf_hexdump(bytes, 17);
    nf_hexdump(nullptr, 4);
    std::string out = console.End();
    // Only the start of the header line is fixed here, so the exact comparison begins after it.
    std::string body = out.substr(out.find(":\n") + 2);
    EXPECT_EQ(out.rfind("===> hexdump(0x", 0), 0u);
    EXPECT_EQ(body, "00 0A 10 FF 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n20 \nNULL\n");
}

}  // namespace

}  // namespace nand_ctrl_test
