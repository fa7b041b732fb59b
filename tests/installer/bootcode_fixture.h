// The boot-code writer on a simulated NAND: image set and build definitions
// set up by hand, and what the writer programmed, read from the register log.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "installer/bootcode/bootcode_images.h"
#include "installer/bootcode/nand_bootcode.h"
#include "installer/bootcode/project_config.h"
#include "sim/board/reg_file.h"
#include "tests/installer/nand_fixture.h"
#include "tests/common/console_capture.h"

inline uint32_t zlib_crc(const uint8_t* p, size_t n) { return uint32_t(crc32(0L, p, uInt(n))); }

inline std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7 + (i >> 9));
    return v;
}

// An image of the set with the given bytes (after a size word when asked).
inline void set_image(bootcode_image* img, const std::vector<uint8_t>& bytes, bool size_word = false)
{
    uint32_t lead = size_word ? 4 : 0;
    free(img->data);
    img->data = static_cast<uint8_t*>(malloc(bytes.size() + lead + 1));
    uint32_t n = uint32_t(bytes.size());
    if (size_word)
        memcpy(img->data, &n, 4);
    if (!bytes.empty())
        memcpy(img->data + lead, bytes.data(), bytes.size());
    img->size = n + lead;
    img->checksum = bytes.empty() ? 0 : zlib_crc(bytes.data(), bytes.size());
}

// The build definitions zeroed; the record owns its custom value text.
inline void reset_project_config()
{
    free(PROJECT_CONFIG.custom_value);
    memset(&PROJECT_CONFIG, 0, sizeof PROJECT_CONFIG);
}

class BootcodeTest : public NandTest {
protected:
    static constexpr uint32_t kPage = 2048;
    static constexpr uint32_t kBlock = 128 * 1024;

    void SetUp() override
    {
        NandTest::SetUp();
        release_bootcode_images();
        reset_project_config();
        write_verify = 1;
        regs().set_log_limit(size_t(1) << 24);
    }
    void TearDown() override
    {
        release_bootcode_images();
        reset_project_config();
        NandTest::TearDown();
    }

    // A usual image set: a hwsetting with the size record, 0x1000 bytes of
    // boot code image, logo 1 and a rescue.
    void standard_images()
    {
        std::vector<uint8_t> hw = pattern(0x800, 1);
        uint32_t rec[] = {0xB8000001, 0x11, 0x22, 0xB801A610, 0};
        memcpy(hw.data(), rec, sizeof rec);
        hwsetting_ = hw;
        set_image(&BOOTCODE_IMAGES.hwsetting, hw);
        bootcode_ = pattern(0x1000 - 4, 2);
        set_image(&BOOTCODE_IMAGES.bootcode, bootcode_, true);
        set_image(&BOOTCODE_IMAGES.logo[0], pattern(0x1000, 3));
        set_image(&BOOTCODE_IMAGES.rescue, pattern(0x2000, 4));
    }

    // Before identification the driver knows no geometry: row 3 has 64 pages a block.
    void seed_block(uint32_t block, uint8_t type) { seed_page(block * 64, type); }

    // One block of each image type: a complete layout.
    void seed_layout(uint32_t hw, uint32_t boot, uint32_t data)
    {
        seed_block(hw, NF_BLK_HWSETTING);
        seed_block(boot, NF_BLK_BOOTCODE);
        seed_block(data, NF_BLK_DATA);
    }

    int run_writer(std::string* out = nullptr)
    {
        regs().clear_log();
        ConsoleCapture console;
        int r = write_bootcode();
        std::string o = console.End();
        if (out != nullptr)
            *out = o;
        return r;
    }

    // Blocks of the programmed pages in program order, runs of one block
    // taken once.
    std::vector<uint32_t> programmed_blocks() const
    {
        std::vector<uint32_t> blocks;
        uint32_t a0 = 0, a1 = 0, a2 = 0;
        for (const sim::RegAccess& a : sim::Board::get().regs().log()) {
            if (a.kind != sim::RegAccess::Write)
                continue;
            if (a.addr == 0xb8010000)
                a0 = a.value;
            else if (a.addr == 0xb8010004)
                a1 = a.value;
            else if (a.addr == 0xb8010008)
                a2 = a.value & 0x1F;
            else if (a.addr == 0xb8010200 && (a.value == 0x81 || a.value == 0x80)) {
                uint32_t b = (a0 | a1 << 8 | a2 << 16) / 64;
                if (blocks.empty() || blocks.back() != b)
                    blocks.push_back(b);
            }
        }
        return blocks;
    }

    uint8_t block_type(uint32_t block) { return uint8_t(flash_spare_word(block * 64) & 0xFF); }

    std::vector<uint8_t> flash_bytes(uint32_t block, uint32_t offset, uint32_t len)
    {
        std::vector<uint8_t> out;
        uint32_t page = block * 64 + offset / kPage;
        uint32_t skip = offset % kPage;
        while (out.size() < len) {
            std::vector<uint8_t> d = flash_data(page++);
            out.insert(out.end(), d.begin() + skip, d.end());
            skip = 0;
        }
        out.resize(len);
        return out;
    }

    std::vector<uint8_t> hwsetting_;
    std::vector<uint8_t> bootcode_;
};
