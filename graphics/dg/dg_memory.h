// Display graphics: the 16 MB graphics memory pool. Pieces are carved first
// fit from one contiguous block and tracked in a flat table; what the pool
// cannot serve goes to the platform's contiguous allocator.
#pragma once

#include <cstdint>

constexpr uint32_t DG_POOL_SIZE = 0x1000000;
constexpr uint32_t DG_POOL_TABLE_STEP = 16;
constexpr uint32_t DG_TILE_REGISTER = 0xB8008004;

// One entry of the piece table.
struct DG_POOL_PIECE {
    uint8_t* address;  // cached address, null for an empty entry
    int32_t used;
    uint32_t size;
};

// Cached address of the pool block, null while the pool is not set up.
extern uint8_t* g_VirtAddrStart;

// The tile size code (bits 17-16 of the tile register), read each time.
uint32_t DG_TileSizeCode();
// Rows of a tile: 8 << t.
uint32_t DG_MinTileHeight();
// Allocation granule of the pool: 2^(11 + t).
uint32_t DG_PoolGranule();

void DG_PreAllocGraphicMemory();
void DG_InitGraphicMemory();
void DG_FreeGraphicMemory();
uint32_t DG_GetLargestFreeBlock();

void* graphic_malloc(const char* owner, uint32_t size, void** uncachedAddr, uint32_t* physAddr);
void graphic_free(void* address);

// A copy of the piece table (up to `max` entries) for inspection; returns
// the table's entry count (0 when there is none).
uint32_t graphic_pool_table(DG_POOL_PIECE* out, uint32_t max);
