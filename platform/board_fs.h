// File-system services of the board's kernel beyond the ordinary file calls,
// shared by the recording store and the DVD file layer.
#pragma once

#include <cstdint>

// statfs type of the UDF file system of the board's disks.
constexpr long BOARD_FS_TYPE_UDF = 0x15013346;

// The UDF file system's block removal: {first block, block count} in
// 2048-byte blocks of the file; the data after them moves up.
constexpr unsigned long UDF_IOC_CUT_BLOCKS = 0x80086C44;
constexpr int64_t UDF_CUT_BLOCK_SIZE = 2048;
struct udf_cut_blocks {
    uint32_t first_block;
    uint32_t block_count;
};
static_assert(sizeof(udf_cut_blocks) == 8, "the request carries 8 bytes");
