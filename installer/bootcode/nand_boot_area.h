// The NAND boot area: the block-state table, the classification and layout
// of the boot area, runs of usable blocks, multi-block reads and verified
// writes tagged with the image's block type, the rotating 64 KiB environment
// and the release of the driver's buffers.
#pragma once

#include <cstdint>

#include "installer/bootcode/nand_ctrl.h"

constexpr uint32_t NF_ENV_SIZE = 0x10000;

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
