/*
 * Works out which NAND parts sit on the controller and prepares the shared nand_ctrl state to
 * match. do_identify_n initialises the controller, reads an ID from each chip enable and looks it
 * up with nand_find_chip in a fixed table of geometries. The matched row then drives the rest:
 * page and block counts, the size of three contiguous buffers, the extent of the boot area and the
 * ECC setting. The order matters, because the buffers are sized from the block total gathered in
 * the scan, and the spare DMA setup needs the address of one of them.
 */
#include "installer/bootcode/nand_chip_table.h"

#include <cstdio>
#include <cstring>

#include "installer/bootcode/nand_boot_area.h"
#include "installer/bootcode/nand_ctrl_regs.h"
#include "platform/io_reg.h"
#include "platform/pli.h"

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

// Packs the first ID byte into the lowest bits, so 0xEC, 0xD3, 0x10, 0xA6 becomes 0xA610D3EC.
// Table rows and IDs read from a chip both go through here, so one integer compare covers four
// bytes.
constexpr uint32_t NF_ID(uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4)
{
    return b1 | (b2 << 8) | (b3 << 16) | (b4 << 24);
}

// Bounds the chip-enable scan in do_identify_n.
constexpr uint32_t NF_MAX_CHIPS = 4;

}  // namespace

// id, page, block size, blocks, rw mode, erase mode, b18, bbm page,
// timing 1-3, b23, ECC type, ID length, ID byte 5, ID byte 6, part number.
const nand_chip_desc nand_chip_table[NAND_CHIP_TABLE_ROWS] = {
    {NF_ID(0xEC, 0xD3, 0x10, 0xA6), 4096, 256 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x64, 0xFF, "K9F8G08U0M"},
    {NF_ID(0xEC, 0xF1, 0x00, 0x95), 2048, 128 * KiB, 1024, 3, 6, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x40, 0xFF, "K9F1G08U0B"},
    {NF_ID(0xEC, 0xF1, 0x00, 0x15), 2048, 128 * KiB, 1024, 3, 6, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x40, 0xFF, "K9F1G08U0D"},
    {NF_ID(0xEC, 0xDA, 0x10, 0x95), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x44, 0xFF, "K9F2G08U0B"},
    {NF_ID(0xEC, 0xDC, 0x14, 0x25), 2048, 256 * KiB, 2048, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x54, 0xFF, "K9G4G08U0A"},
    {NF_ID(0xEC, 0xDC, 0x14, 0xA5), 2048, 256 * KiB, 2048, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x54, 0xFF, "K9G4G08U0B"},
    {NF_ID(0xEC, 0xDC, 0x10, 0x95), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x54, 0xFF, "K9F4G08U0B"},
    {NF_ID(0xEC, 0xD3, 0x14, 0x25), 2048, 256 * KiB, 4096, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x64, 0xFF, "K9G8G08U0M"},
    {NF_ID(0xEC, 0xD3, 0x14, 0xA5), 2048, 256 * KiB, 4096, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x64, 0xFF, "K9G8G08U0A"},
    {NF_ID(0xEC, 0xD3, 0x51, 0x95), 2048, 128 * KiB, 8192, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x58, 0xFF, "K9K8G08U0A"},
    {NF_ID(0xAD, 0xF1, 0x80, 0x1D), 2048, 128 * KiB, 1024, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "HY27UF081G2A"},
    {NF_ID(0xAD, 0xF1, 0x00, 0x1D), 2048, 128 * KiB, 1024, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "H27U1G8F2B"},
    {NF_ID(0xAD, 0xDA, 0x80, 0x1D), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x00, 0xFF, "HY27UF082G2A"},
    {NF_ID(0xAD, 0xDA, 0x10, 0x95), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x44, 0xFF, "HY27UF082G2B"},
    {NF_ID(0xAD, 0xDA, 0x90, 0x95), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x44, 0xFF, "H27U2G8F2C"},
    {NF_ID(0xAD, 0xDC, 0x80, 0x95), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "HY27UF084G2M"},
    {NF_ID(0xAD, 0xDC, 0x84, 0x25), 2048, 256 * KiB, 2048, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "HY27UT084G2M"},
    {NF_ID(0xAD, 0xDC, 0x14, 0xA5), 2048, 256 * KiB, 2048, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x24, 0xFF, "HY27UT084G2A"},
    {NF_ID(0xAD, 0xDC, 0x10, 0x95), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x54, 0xFF, "HY27UF084G2B"},
    {NF_ID(0xAD, 0xDC, 0x90, 0x95), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x54, 0xFF, "H27U4G8F2D"},
    {NF_ID(0xAD, 0xD3, 0x14, 0xA5), 2048, 256 * KiB, 4096, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x34, 0xFF, "HY27UT088G2A"},
    {NF_ID(0xAD, 0xD3, 0x14, 0xB6), 4096, 512 * KiB, 2048, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x34, 0xFF, "H27U8G8T2B"},
    {NF_ID(0xAD, 0xD5, 0x94, 0x25), 4096, 512 * KiB, 2048, 1, 4, 1, 0x80, 1, 1, 1, 2, 1, 6, 0x44, 0x41, "H27UAG8T2A"},
    {NF_ID(0xAD, 0xD5, 0x94, 0x9A), 8192, 2 * MiB, 1024, 1, 4, 1, 0x81, 1, 1, 1, 2, 2, 6, 0x74, 0x42, "H27UAG8T2B"},
    {NF_ID(0xAD, 0xD7, 0x94, 0x9A), 8192, 2 * MiB, 2048, 1, 4, 1, 0x81, 1, 1, 1, 2, 2, 6, 0x74, 0x42, "H27UBG8T2A"},
    {NF_ID(0x20, 0xF1, 0x80, 0x1D), 2048, 128 * KiB, 1024, 3, 6, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "NAND01GW3B2BN6"},
    {NF_ID(0x20, 0xF1, 0x00, 0x1D), 2048, 128 * KiB, 1024, 3, 6, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "NAND01GW3B2CN6"},
    {NF_ID(0x20, 0xDA, 0x10, 0x95), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x44, 0xFF, "NAND02GW3B2DN6"},
    {NF_ID(0x20, 0xDC, 0x10, 0x95), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x54, 0xFF, "NAND04GW3B2DN6"},
    {NF_ID(0x20, 0xDC, 0x80, 0x95), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "NAND04GW3B2B"},
    {NF_ID(0x20, 0xDC, 0x14, 0xA5), 2048, 256 * KiB, 2048, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x24, 0xFF, "NAND04GW3C2B"},
    {NF_ID(0x20, 0xD3, 0x14, 0xA5), 2048, 256 * KiB, 4096, 1, 4, 1, 0x80, 1, 1, 1, 2, 0, 5, 0x34, 0xFF, "NAND08GW3C2BN6"},
    {NF_ID(0x98, 0xF1, 0x90, 0x95), 2048, 128 * KiB, 1024, 3, 6, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "TC58NVG0S3C"},
    {NF_ID(0x98, 0xD1, 0x90, 0x15), 2048, 128 * KiB, 1024, 3, 6, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x76, 0xFF, "TC58NVG0S3E"},
    {NF_ID(0x98, 0xDA, 0x90, 0x95), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 4, 0xFF, 0xFF, "TC58NVG1S3C"},
    {NF_ID(0x98, 0xDA, 0x90, 0x15), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x76, 0xFF, "TC58NVG1S3E"},
    {NF_ID(0x98, 0xDC, 0x90, 0x15), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x76, 0xFF, "TC58NVG2S3E"},
    {NF_ID(0x98, 0xDC, 0x90, 0x26), 4096, 256 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 4, 0, 5, 0x76, 0xFF, "TC58NVG2S0F"},
    {NF_ID(0x98, 0xD5, 0x94, 0x32), 8192, 1 * MiB, 2084, 1, 4, 1, 0x81, 1, 1, 1, 2, 2, 6, 0x76, 0x55, "TC58NVG4D2E"},
    {NF_ID(0x98, 0xD7, 0x94, 0x32), 8192, 1 * MiB, 4100, 1, 4, 1, 0x81, 1, 1, 1, 2, 2, 6, 0x76, 0x55, "TC58NVG5D2F"},
    {NF_ID(0x2C, 0xF1, 0x80, 0x95), 2048, 128 * KiB, 1024, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x02, 0xFF, "MT29F1G08ABADA"},
    {NF_ID(0x2C, 0xDA, 0x80, 0x95), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x50, 0xFF, "MT29F2G08AAD"},
    {NF_ID(0x2C, 0xDA, 0x90, 0x95), 2048, 128 * KiB, 2048, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x06, 0xFF, "MT29F2G08ABAEA"},
    {NF_ID(0x2C, 0xDC, 0x90, 0x95), 2048, 128 * KiB, 4096, 1, 4, 1, 0x01, 1, 1, 1, 2, 0, 5, 0x56, 0xFF, "MT29F4G08ABADA"},
    {NF_ID(0xC2, 0xF1, 0x80, 0x1D), 2048, 128 * KiB, 1024, 3, 6, 1, 0x01, 1, 1, 1, 4, 0, 4, 0xFF, 0xFF, "MX30LF1G08AM"},
};

// Compares four bytes as one word, then as many further bytes as the row's id_length asks for. No
// two rows share the same first four bytes, so row order does not affect the result; a fifth or
// sixth byte only rejects a part that differs from the listed one. A new row that repeats a
// four-byte word would make order and id_length matter.
const nand_chip_desc* nand_find_chip(const uint8_t* id)
{
    uint32_t w = NF_ID(id[0], id[1], id[2], id[3]);
    for (const nand_chip_desc& row : nand_chip_table) {
        if (row.id != w)
            continue;
        // Rows with id_length 4 pass both of these tests untouched; their 0xFF in the later ID
        // fields is filler and is never compared.
        if (row.id_length == 5 && id[4] != row.id5)
            continue;
        if (row.id_length == 6 && (id[4] != row.id5 || id[5] != row.id6))
            continue;
        return &row;
    }
    return nullptr;
}

namespace {

// Contiguous buffer with its uncached alias and physical address.
uint8_t* alloc_buffer(uint32_t size, void** uncached, uint32_t* phys)
{
    return static_cast<uint8_t*>(pli_allocContinuousMemory("", size, uncached, phys));
}

// Needs total_blocks to be final, since it sizes blk_state. On failure it returns at once and
// leaves buffers already obtained in nand_ctrl; the caller releases them.
int alloc_driver_buffers(const nand_chip_desc* desc)
{
    nand_ctrl_state& d = nand_ctrl;
    d.ptr_temp_page = alloc_buffer(desc->page_size, &d.ptr_temp_page_uncached, &d.ptr_temp_page_phys);
    if (d.ptr_temp_page == nullptr) {
        printf("malloc ptr_temp_page failed\n");
        return -2;
    }
    // One byte per block, counted over all matched chips and not just the boot area.
    d.blk_state = alloc_buffer(d.total_blocks, &d.blk_state_uncached, &d.blk_state_phys);
    if (d.blk_state == nullptr) {
        printf("malloc blk_state failed\n");
        return -2;
    }
    // One spare slot for each ECC sector of a page; the sector size follows from the row's ECC
    // type, so page size alone does not fix the length.
    d.spare_buf_size = (desc->page_size / nf_sector_size(desc->ecc_type)) * sizeof(nf_spare_slot);
    d.ptr_spare_buf = alloc_buffer(d.spare_buf_size, &d.ptr_spare_buf_uncached, &d.ptr_spare_buf_phys);
    if (d.ptr_spare_buf == nullptr) {
        printf("malloc ptr_spare_buf failed\n");
        return -2;
    }
    memset(d.ptr_temp_page, 0, desc->page_size);
    // Every block starts as unclassified, so no state is assumed before a block has been looked
    // at.
    memset(d.blk_state, NF_BLK_UNCLASSIFIED, d.total_blocks);
    memset(d.ptr_spare_buf, 0, d.spare_buf_size);
    return 0;
}

// Picks the boot area by block size: 12 MiB up to 256 KiB blocks, 30 MiB up to 1 MiB, 50 MiB for
// exactly 2 MiB. Other sizes give -1 and leave *size unset.
int boot_area_size(uint32_t block_size, uint32_t* size)
{
    if (block_size <= 0x40000)
        *size = 0xC00000;
    else if (block_size <= 0x100000)
        *size = 0x1E00000;
    else if (block_size == 0x200000)
        *size = 0x3200000;
    else
        return -1;
    return 0;
}

}  // namespace

// Totals add up over the chips, while *handle and the per-chip geometry come from the last match.
// Two equal chips of 1024 blocks give chip_count 2 and total_blocks 2048, with pages_per_chip
// still describing one chip.
int do_identify_n(const nand_chip_desc** handle)
{
    nand_ctrl_state& d = nand_ctrl;
    // The scan adds to both counters, so they must start from zero for a repeated call to give the
    // same totals.
    d.chip_count = 0;
    d.total_blocks = 0;
    // A failure here returns before *handle is written, so it keeps the caller's value.
    if (nf_ctrler_init() != 0) {
        printf("nf_ctrler_init failed\n");
        return -1;
    }

    uint8_t id[8] = {};
    for (uint32_t c = 0; c < NF_MAX_CHIPS; ++c) {
        nf_select_chip(c);
        if (nf_read_id(id, 6) != 0)
            continue;  // the chip enable never answered
        uint32_t w = NF_ID(id[0], id[1], id[2], id[3]);
        // An all-zero ID is passed over silently, unlike an unknown one, which is printed.
        if (w == 0)
            continue;
        const nand_chip_desc* row = nand_find_chip(id);
        if (row == nullptr) {
            // The word prints with the first ID byte last: EC D3 51 95 appears as 9551D3EC.
            printf("[%X %X %X]\n", w, id[4], id[5]);
            continue;
        }
        *handle = row;
        printf("[%s]", row->name);
        // For 128 KiB blocks of 2048-byte pages this is 64 pages per block, and with 1024 blocks
        // 65536 pages per chip.
        d.pages_per_block = row->block_size / row->page_size;
        d.pages_per_chip = row->block_count * d.pages_per_block;
        d.chip_count += 1;
        d.total_blocks += row->block_count;
    }
    if (d.chip_count == 0) {
        printf("cannot find any matched ID");
        *handle = nullptr;
        return -1;
    }

    const nand_chip_desc* desc = *handle;
    if (alloc_driver_buffers(desc) != 0) {
        // The failure may have come after one or two buffers were obtained, so the cleanup is done
        // here.
        do_release_n();
        return -2;
    }
    if (boot_area_size(desc->block_size, &d.reserved_size) != 0) {
        printf("undefined block size: 0x%x\n", desc->block_size);
        return -1;
    }
    // Boot area length in blocks: 12 MiB of 128 KiB blocks gives 96, 50 MiB of 2 MiB blocks gives
    // 25.
    d.blk_state_len = d.reserved_size / desc->block_size;

    // Takes the physical address, as the DMA engine does not go through the CPU's mapping; it can
    // only run once the spare buffer exists.
    nf_spare_dma_setup(d.ptr_spare_buf_phys);
    IoReg_Write32(NF_ECC_TYPE, desc->ecc_type);
    return 0;
}
