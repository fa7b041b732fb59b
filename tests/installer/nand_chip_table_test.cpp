/*
 * Checks that do_identify_n turns a simulated chip's ID bytes into the matching nand_chip_table
 * row, and that nand_drv and the controller registers then follow that row. Identification leaves
 * its result in desc_ and nand_drv, which the tests read afterwards. Loops over several chips
 * restart the board for each case, because driver state and registers would otherwise carry over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/bootcode/nand_chip_table.h"
#include "platform/io_reg.h"
#include "tests/installer/nand_fixture.h"
#include "tests/common/console_capture.h"

namespace nand_chip_table_test {

namespace {

class NandIdentifyTest : public NandTest {
protected:
    // Identifies a chip answering with `id`; the result and what was printed.
    int identify_id(const sim::NandId& id, std::string* out)
    {
        attach_id(kRow, id);
        ConsoleCapture console;
        int r = do_identify_n(&desc_);
        *out = console.End();
        return r;
    }
};

TEST(NandChipTable, EveryRowIsFoundByItsOwnIdBytes)
{
    for (size_t r = 0; r < NAND_CHIP_TABLE_ROWS; ++r) {
        const nand_chip_desc& row = nand_chip_table[r];
        sim::NandId id = id_of(row);
        // Comparing addresses also catches a row hidden by another one that accepts the same
        // bytes.
        EXPECT_EQ(nand_find_chip(id.data()), &row) << r << " " << row.name;
        EXPECT_EQ(row.block_size % row.page_size, 0u) << r;
        EXPECT_LE(strlen(row.name), 15u) << r;
    }
}

TEST_F(NandIdentifyTest, KnownIdsFindTheirRowAndUnknownOnesArePrinted)
{
    // Both misses differ from a known chip in one byte: 0x43 against row 23's 0x42 in the sixth,
    // and 0x45 against row 3's 0x44 in the fifth. The first four bytes print as one little-endian
    // word, so AD D5 94 9A becomes 9A94D5AD.
    const struct {
        sim::NandId id;
        int row;  // -1: no row
        const char* printed;
    } cases[] = {
        {{0xEC, 0xD3, 0x14, 0x25, 0x64, 0x00}, 7, "[K9G8G08U0M]"},
        {{0xEC, 0xD3, 0x14, 0xA5, 0x64, 0x00}, 8, "[K9G8G08U0A]"},
        {{0xEC, 0xD3, 0x10, 0xA6, 0x64, 0x00}, 0, "[K9F8G08U0M]"},
        {{0xAD, 0xF1, 0x80, 0x1D, 0x77, 0x12}, 10, "[HY27UF081G2A]"},
        {{0xAD, 0xDA, 0x80, 0x1D, 0x00, 0x00}, 12, "[HY27UF082G2A]"},
        {{0xAD, 0xD5, 0x94, 0x9A, 0x74, 0x42}, 23, "[H27UAG8T2B]"},
        {{0xAD, 0xD5, 0x94, 0x9A, 0x74, 0x43}, -1, "[9A94D5AD 74 43]\ncannot find any matched ID"},
        {{0xEC, 0xDA, 0x10, 0x95, 0x45, 0x00}, -1, "[9510DAEC 45 0]\ncannot find any matched ID"},
    };
    for (const auto& c : cases) {
        restart_board();
        std::string out;
        int r = identify_id(c.id, &out);
        EXPECT_EQ(out, c.printed) << c.printed;
        if (c.row < 0) {
            EXPECT_EQ(r, -1);
            // At the first miss desc_ still points at row 23 from the case before, so null here
            // shows that the failed call cleared it.
            EXPECT_EQ(desc_, nullptr);
            continue;
        }
        EXPECT_EQ(r, 0) << c.printed;
        EXPECT_EQ(desc_, &nand_chip_table[c.row]) << c.printed;
        do_release_n();
    }
}

TEST_F(NandIdentifyTest, GeometryBuffersAndRegistersFollowTheRow)
{
    identify(kRow);
    EXPECT_EQ(nand_drv.chip_count, 1u);
    EXPECT_EQ(nand_drv.total_blocks, 2048u);
    EXPECT_EQ(nand_drv.pages_per_block, 64u);
    EXPECT_EQ(nand_drv.pages_per_chip, 2048u * 64);
    EXPECT_EQ(nand_drv.spare_buf_size, 32u);
    ASSERT_NE(nand_drv.blk_state, nullptr);
    for (uint32_t b = 0; b < nand_drv.total_blocks; ++b)
        ASSERT_EQ(nand_drv.blk_state[b], 0x55) << b;
    // The register takes the physical address in 8-byte units, cut to 26 bits: a buffer at 0x1000
    // would give 0x70000200.
    EXPECT_EQ(IoReg_Read32(0xb8010348), ((nand_drv.ptr_spare_buf_phys >> 3) & 0x3FFFFFF) | 0x70000000);
    EXPECT_EQ(IoReg_Read32(0xb8010128), 0u);
    for (uint32_t t : {0xb8010234u, 0xb8010238u, 0xb801023cu})
        EXPECT_EQ(IoReg_Read32(t), 10u);
}

TEST_F(NandIdentifyTest, BootAreaSizeFollowsTheBlockSize)
{
    // The block count is the reserved size over the block size: for row 3, 0xC00000 / 128 KiB =
    // 96. The reserve itself grows in steps, up to 0x3200000 for the 25 blocks of row 23.
    const struct {
        size_t row;
        uint32_t reserved, blocks;
    } cases[] = {{3, 0xC00000, 96}, {4, 0xC00000, 48}, {21, 0x1E00000, 60},
                 {38, 0x1E00000, 30}, {23, 0x3200000, 25}};
    for (const auto& c : cases) {
        restart_board();
        identify(c.row);
        EXPECT_EQ(nand_drv.reserved_size, c.reserved) << c.row;
        EXPECT_EQ(nand_drv.blk_state_len, c.blocks) << c.row;
        EXPECT_EQ(IoReg_Read32(0xb8010128), nand_chip_table[c.row].ecc_type) << c.row;
        do_release_n();
    }
}

TEST_F(NandIdentifyTest, TwoIdenticalChipsAddUpTheirBlocks)
{
    // total_blocks covers both chips, 2 * 2048, while pages_per_chip stays at one chip's count
    // because page numbers are split by it.
    identify(kRow, 2);
    EXPECT_EQ(nand_drv.chip_count, 2u);
    EXPECT_EQ(nand_drv.total_blocks, 4096u);
    EXPECT_EQ(nand_drv.pages_per_chip, 2048u * 64);
}

TEST_F(NandIdentifyTest, NothingOnTheChipEnables)
{
    ConsoleCapture console;
    // A non-null start value makes the null check below prove that the failure writes the handle.
    desc_ = &nand_chip_table[0];
    EXPECT_EQ(do_identify_n(&desc_), -1);
    EXPECT_EQ(console.End(), "cannot find any matched ID");
    EXPECT_EQ(desc_, nullptr);
    EXPECT_EQ(nand_drv.ptr_temp_page, nullptr);
}

TEST_F(NandIdentifyTest, ControllerThatNeverComesUp)
{
    attach(kRow);
    nand().set_dead(true);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(do_identify_n(&desc_), -1); }), "NF reset cmd too long\nnf_ctrler_init failed\n");
}

TEST_F(NandIdentifyTest, StatusKeepBitComesFromTheControllerAfterReset)
{
    nand().set_status_keep(0x20);
    identify(kRow);
    EXPECT_EQ(nand_drv.status_keep_bits, 0x20u);
    uint8_t* buf = dma_buffer(2048, 0);
    ConsoleCapture console;
    nf_erase_block(desc_, 3);
    nf_read_page(desc_, 3 * 64, buf);
    console.End();
    auto keep = regs().writes_of(0xb801027c);
    // Guards the size() - 2 index, which would wrap round on a shorter log. The read runs last, so
    // the entry before its own belongs to the erase.
    ASSERT_GE(keep.size(), 2u);
    EXPECT_EQ(keep[keep.size() - 2].value, 0x30u);  // erase adds bit 4
    EXPECT_EQ(keep.back().value, 0x20u);
}

}  // namespace

}  // namespace nand_chip_table_test
