// The NAND controller and the MTD devices work on the same flash bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/board/board_profile.h"
#include "sim/storage/mtd_flash.h"
#include "tests/installer/nand_fixture.h"
#include "tests/common/console_capture.h"

namespace nand_mtd_view_test {

namespace {

class NandMtdViewTest : public NandTest {
protected:
    // The buffer starts as zeros, so a file that does not open or ends early cannot pass for
    // erased 0xFF bytes.
    static std::vector<uint8_t> file_bytes(const std::string& path, size_t offset, size_t len)
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(std::streamoff(offset));
        std::vector<uint8_t> b(len);
        in.read(reinterpret_cast<char*>(b.data()), std::streamsize(len));
        return b;
    }
};

TEST_F(NandMtdViewTest, PagesWrittenByTheControllerAreInTheMtdFiles)
{
    const nand_chip_desc& row = nand_chip_table[kRow];
    // Blocks of 0x20000 bytes with 0x800-byte pages give the 64 pages per block that the page
    // numbers below count with.
    ASSERT_EQ(sim::MtdFlash::get().install(sim::BoardProfile::nand("disc", 256u << 20, 0x20000, 0x800, 64)), 0);
    ASSERT_TRUE(nand().setup_mtd(0, id_of(row)));
    ConsoleCapture identifying;
    ASSERT_EQ(do_identify_n(&desc_), 0);
    identifying.End();
    ASSERT_EQ(desc_, &row);

    uint8_t* page = dma_buffer(2048, 0);
    for (int i = 0; i < 2048; ++i)
        page[i] = uint8_t(i ^ 0x5A);
    // nf_write_page takes no spare bytes, so the word that goes beside the page is set up before
    // it.
    nf_fill_spare(desc_, 0x00000079, 0);
    ConsoleCapture writing;
    ASSERT_EQ(nf_erase_block(desc_, 5), 0);
    ASSERT_EQ(nf_write_page(desc_, 5 * 64 + 2, page), 0);
    writing.End();

    std::string data = board().host_path("/dev/mtdblockdisc");
    // Page 5 * 64 + 2 = 322 starts at byte 322 * 2048 = 659456 of the data file, and its spare
    // bytes at 322 * 64 = 20608 of the .oob file.
    EXPECT_EQ(file_bytes(data, (5 * 64 + 2) * 2048, 2048), std::vector<uint8_t>(page, page + 2048));
    std::vector<uint8_t> oob = file_bytes(data + ".oob", (5 * 64 + 2) * 64, 8);
    // The 32-bit word is stored low byte first.
    EXPECT_EQ(oob, (std::vector<uint8_t>{0x79, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(file_bytes(data, 5 * 64 * 2048, 4), std::vector<uint8_t>(4, 0xFF));  // erased
}

}  // namespace

}  // namespace nand_mtd_view_test
