// A simulated NAND flash behind the controller, in files of a temporary
// folder, with the driver state reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/bootcode/nand_boot_area.h"
#include "installer/bootcode/nand_chip_table.h"
#include "installer/bootcode/nand_ctrl.h"
#include "sim/storage/nand_controller.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

// ID bytes of a table row, as the chip sends them.
inline sim::NandId id_of(const nand_chip_desc& row)
{
    sim::NandId id{};
    for (int i = 0; i < 4; ++i)
        id[i] = uint8_t(row.id >> (8 * i));
    id[4] = row.id_length >= 5 ? row.id5 : 0x00;
    id[5] = row.id_length >= 6 ? row.id6 : 0x00;
    return id;
}

inline sim::NandGeometry geometry_of(const nand_chip_desc& row, unsigned chips = 1)
{
    sim::NandGeometry g;
    g.page_size = row.page_size;
    g.oob_size = row.page_size / 32;
    g.pages_per_block = row.block_size / row.page_size;
    g.blocks = row.block_count * chips;
    return g;
}

class NandTest : public BoardTest {
protected:
    static constexpr size_t kRow = 3;  // 2048-byte pages, 128 KiB blocks, 2048 blocks

    void SetUp() override
    {
        BoardTest::SetUp();
        char tmpl[] = "/tmp/nand_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("BOARD_ROOT", dir_.c_str(), 1);
        memset(&nand_drv, 0, sizeof nand_drv);
        write_verify = 0;
    }

    void TearDown() override
    {
        do_release_n();
        BoardTest::TearDown();
        unsetenv("BOARD_ROOT");
        std::filesystem::remove_all(dir_);
    }

    // A fresh board for the next case of a table, the flash files kept.
    void restart_board()
    {
        do_release_n();
        pli_freeAllContinuousMemory();
        pli_close();
        board().reset();
        ASSERT_EQ(pli_init(), 0);
        memset(&nand_drv, 0, sizeof nand_drv);
    }

    // The same with an erased flash.
    void restart_with_erased_flash()
    {
        restart_board();
        std::filesystem::remove(dir_ + "/nand.data");
        std::filesystem::remove(dir_ + "/nand.spare");
    }

    static sim::NandController& nand() { return sim::NandController::get(); }

    // Attaches `chips` chips of table row `row` (or the given ID bytes).
    void attach(size_t row, unsigned chips = 1) { attach_id(row, id_of(nand_chip_table[row]), chips); }
    void attach_id(size_t row, const sim::NandId& id, unsigned chips = 1)
    {
        ASSERT_TRUE(nand().setup(dir_ + "/nand.data", dir_ + "/nand.spare", geometry_of(nand_chip_table[row], chips),
                                 id, chips));
    }

    // Attaches and identifies row `row`; the handle in desc_.
    void identify(size_t row = kRow, unsigned chips = 1)
    {
        attach(row, chips);
        ConsoleCapture console;
        int r = do_identify_n(&desc_);
        console.End();
        ASSERT_EQ(r, 0);
        ASSERT_EQ(desc_, &nand_chip_table[row]);
    }

    uint32_t ppb() const { return nand_drv.pages_per_block; }

    // Puts a page on flash with spare word `word` in every sector slot.
    void seed_page(uint32_t page, uint32_t word, uint8_t fill = 0x5A)
    {
        const sim::NandGeometry& g = nand().store().geometry();
        std::vector<uint8_t> data(g.page_size, fill), spare(g.oob_size, 0xFF);
        for (uint32_t s = 0; s * 8 + 8 <= g.oob_size && s < g.page_size / 512; ++s)
            memcpy(&spare[s * 8], &word, 4);
        ASSERT_TRUE(nand().store().write_raw(page, data.data(), spare.data()));
    }
    void seed_block(uint32_t block, uint8_t type) { seed_page(block * ppb(), type); }

    std::vector<uint8_t> flash_data(uint32_t page)
    {
        std::vector<uint8_t> d(nand().store().geometry().page_size);
        nand().store().read(page, d.data(), nullptr);
        return d;
    }
    uint32_t flash_spare_word(uint32_t page, uint32_t slot = 0)
    {
        std::vector<uint8_t> s(nand().store().geometry().oob_size);
        nand().store().read(page, nullptr, s.data());
        uint32_t w;
        memcpy(&w, &s[slot * 8], 4);
        return w;
    }

    // A contiguous buffer of `size` bytes, freed with the board.
    uint8_t* dma_buffer(uint32_t size, uint8_t fill)
    {
        auto* p = static_cast<uint8_t*>(pli_allocContinuousMemory("test", size, nullptr, nullptr));
        EXPECT_NE(p, nullptr);
        if (p != nullptr)
            memset(p, fill, size);
        return p;
    }

    std::string dir_;
    const nand_chip_desc* desc_ = nullptr;
};
