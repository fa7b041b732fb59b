// The NAND boot area: the block-state table, the classification and layout
// of the boot area, runs of usable blocks, multi-block reads and verified
// writes tagged with the image's block type, the rotating 64 KiB environment
// and the release of the driver's buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/bootcode/nand_ctrl.h"

constexpr uint32_t NF_ENV_SIZE = 0x10000;

// One half of a replacement-table entry: chip, a zero byte, chip-relative block.
struct nf_replace_half {
    uint8_t chip;
    uint8_t zero;
    uint16_t block;
};
// An entry of the bad-block replacement table: a bad block and the block
// that stands in for it.
struct nf_replace_entry {
    nf_replace_half bad;
    nf_replace_half replacement;
};
static_assert(sizeof(nf_replace_half) == 4, "replacement half is 4 bytes");
static_assert(sizeof(nf_replace_entry) == 8 && offsetof(nf_replace_entry, replacement) == 4,
              "replacement entry is 8 bytes");
constexpr nf_replace_half NF_REPLACE_BAD_PRESET = {0xEE, 0xEE, 0xFFFE};
constexpr nf_replace_half NF_REPLACE_GOOD_PRESET = {0xEE, 0xEE, 0xFFFD};

// The driver state: the controller's part (nand_ctrl.h) and the core's, the
// boot-area layout, the environment store and the replacement table.
struct nand_driver_state : nand_ctrl_state {
    // Boot-area layout (do_init_n).
    uint32_t hwsetting_first_blk;
    uint32_t hwsetting_last_blk;
    uint32_t bootcode_first_blk;
    uint32_t bootcode_last_blk;
    uint32_t data_first_blk;
    uint32_t data_last_blk;
    // Runs of do_find_blocks_n (and so do_write_n) end below this block;
    // 0: the end of the boot area. Keeps a copy inside its region.
    uint32_t run_limit_blk;

    // Environment store.
    int32_t env_start_page;  // -1: none
    uint8_t env_version_no;
    int32_t env_first_block;  // -1: none
    int32_t env_last_block;

    // Bad-block replacement table (contiguous memory); nothing sets its
    // entry count, so in the installer it stays empty.
    nf_replace_entry* replace_table;
    void* replace_table_uncached;
    uint32_t replace_table_phys;
    uint32_t replace_count;
};

extern nand_driver_state nand_drv;

// While nonzero, do_write_n reads back and compares every page it writes.
extern uint8_t write_verify;

int blk_state_set(uint32_t block, uint8_t value);
int blk_state_get(uint32_t block, uint8_t* value);

// Classifies `count` blocks from `first` (0: to the end of the boot area) by
// page `page` of each block.
int scan_blocks_n(const nand_chip_desc* desc, uint32_t first, uint32_t count, uint32_t page);
// Classifies the boot area and finds its hwsetting, boot-code, data and
// environment blocks; -1 when boot blocks are missing on a NAND-booting board.
int do_init_n(const nand_chip_desc* desc);

// Whether the layout found a region: do_init_n leaves first at
// blk_state_len - 1 and last at 3 for one it did not find, so a region
// whose only block is 3 counts as found.
bool boot_region_found(uint32_t first, uint32_t last);
// The hwsetting, boot-code and data regions all found.
bool boot_layout_complete();

// Reads `length` bytes (rounded up to whole pages) from `block` on.
int do_read_n(const nand_chip_desc* desc, void* buffer, uint32_t block, uint32_t length);
// First block of a run of usable blocks for `length` bytes from *start, -1
// for none below nand_drv.run_limit_blk (0: the end of the boot area).
// Blocks in the way that are neither free nor bad are erased.
int do_find_blocks_n(const nand_chip_desc* desc, const uint32_t* start, uint32_t length);
// Writes `length` bytes from `buffer` (which holds whole pages) into a run
// from *start, each page tagged with `type`; *start becomes the run's first
// block. The last page written, or -1.
int do_write_n(const nand_chip_desc* desc, const void* buffer, uint32_t* start, uint32_t length, uint32_t type);

// Environment copies between first and last block (-1: the boot area);
// 0 and env_start_page at the newest copy, -1 when there is none.
int scan_env_n(const nand_chip_desc* desc, int32_t first, int32_t last);
int read_env_n(const nand_chip_desc* desc, void* buffer);
int save_env_n(const nand_chip_desc* desc, const void* buffer);
// First page of the slot for the next copy, -1 for none.
int find_env_slot_n(const nand_chip_desc* desc);

// Readies block 0 (or 1) for boot use: 1 reserved, 0 erased, -1 neither.
int prepare_boot_block_n(const nand_chip_desc* desc);

// Bad-block replacement table of `nand_drv.replace_count` entries, preset
// to NF_REPLACE_BAD_PRESET / NF_REPLACE_GOOD_PRESET: free blocks from the
// device's last block downwards, no lower than total_blocks - 1 - count,
// become the replacements. 0, or -1 (no table memory, no driver state).
int nf_build_replace_table(const nand_chip_desc* desc);
// Takes the bad blocks above the boot area in order as the entries' bad
// halves, stopping at the first entry without a replacement. The entries
// filled.
int nf_fill_replace_table(const nand_chip_desc* desc);

void dump_blk_state();
void do_release_n();
