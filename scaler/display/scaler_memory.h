// The scaler memory region and its slots: every frame buffer of the scaler
// lives in one physically contiguous block, "ScalerMem", handed out by a
// fixed table of ten slots, each placed by a fixed rule (ascending from the
// region start or descending from its end, stacked on fixed neighbours).
// The memory-side DMA (0xb8027xxx) takes the region bounds as its address
// limits. Also the line-size arithmetic the capture, display and DI memory
// set-ups share. No lock: the scaler task and API callers serialise.
#pragma once

#include <cstddef>
#include <cstdint>

// Slot indexes and their roles.
enum ScalerMemSlotIndex {
    SLR_MEM_VDC = 0,     // video decoder 3D comb memory (also the raw-data dump block)
    SLR_MEM_EXTRA1 = 1,  // placement rule only
    SLR_MEM_EXTRA2 = 2,  // placement rule only
    SLR_MEM_DI = 3,      // DI and RTNR field memory
    SLR_MEM_MAIN1 = 4,   // main display capture buffers
    SLR_MEM_MAIN2 = 5,
    SLR_MEM_MAIN3 = 6,
    SLR_MEM_SUB1 = 7,    // sub display capture buffers
    SLR_MEM_SUB2 = 8,
    SLR_MEM_SUB3 = 9,
    SLR_MEM_ALL = 10,    // free only: all ten slots
};
constexpr int SLR_MEM_SLOT_COUNT = 10;

// Placement of a slot.
enum ScalerMemPlacement : uint32_t {
    SLR_MEM_FREE = 0,
    SLR_MEM_ASCENDING = 1,   // from the region start up
    SLR_MEM_DESCENDING = 2,  // from the region end down
};

struct ScalerMemSlot {
    uint32_t placement;  // ScalerMemPlacement
    uint32_t start;      // physical start; SLR_MEM_NO_ADDR while free
    uint32_t size;       // bytes reserved, with the guard where one is kept
};
static_assert(sizeof(ScalerMemSlot) == 12, "three words");
static_assert(offsetof(ScalerMemSlot, size) == 8, "size last");

constexpr uint32_t SLR_MEM_NO_ADDR = 0xFFFFFFFF;
// Blocks are placed on multiples of this, and a guard of this size follows
// the buffers that keep one.
constexpr uint32_t SLR_MEM_ALIGN = 512;
// The region end while there is no region.
constexpr uint32_t SLR_MEM_NO_REGION_END = 0x7fffff;
// The request of the video decoder's comb memory.
constexpr uint32_t SLR_MEM_VDC_SIZE = 3548000;

// ---------------------------------------------------------------------------
// Region.

// Takes the block "ScalerMem" sized for the panel and build options: 1 with
// its physical start and size, 0 when an output is missing or the block is
// refused. Region start and end are set by the callers.
bool drvif_memory_alloc_region(uint32_t* physical, uint32_t* size);
// Returns the block when one is held: 1, else 0.
bool drvif_memory_free_region();
// Region start (0 while there is none) and end (SLR_MEM_NO_REGION_END while
// there is none).
uint32_t drvif_memory_get_region_start();
uint32_t drvif_memory_get_region_end();
// Scaler start-up: the region, every slot free, capture and display reading
// off, the memory limits.
void drvif_memory_init();
// A new region after a release; the slot table is left as it is.
void drvif_memory_reinit();
// Writes the region start to 0xb8027258 and 0xb8027264 and its end minus
// 512 to 0xb802725c and 0xb8027268; "fail to get memory information" while
// there is no region.
void drvif_memory_set_capture_bounds();
// Reports the slots still in use, returns the block and forgets the region:
// the region end, SLR_MEM_NO_REGION_END.
uint32_t drvif_memory_release();

// ---------------------------------------------------------------------------
// Slots.

// Places (or reuses) the block of index 0-9 and returns its physical start;
// SLR_MEM_NO_ADDR when there is no region, the index is unknown, a reused
// block is too small, a stacked slot has no predecessor, or the block would
// leave the region or overlap another slot. The flag byte has no effect.
uint32_t drvif_memory_alloc_slot(uint32_t index, uint32_t size, uint8_t flag);
// Frees slot 0-9, or all ten for SLR_MEM_ALL; any other index does nothing.
void drvif_memory_free_slot(uint32_t index);
// Frees slot SLR_MEM_SUB1 alone.
void drvif_memory_free_sub1_slot();
// The slot's start, SLR_MEM_NO_ADDR while free or for an unknown index.
uint32_t drvif_memory_get_slot_addr(uint32_t index);
// The slot record (free for an unknown index).
ScalerMemSlot drvif_memory_get_slot(uint32_t index);
// The comb memory of the raw-data dumps: slot 0's physical start and its
// cached address (null while there is no region or slot 0 is free).
void drvif_memory_get_dump_addr(uint32_t* physical, void** virt);
// Points the capture-side dump of raw pixels (width x height) at address.
void drvif_memory_set_dump_capture(uint32_t address, uint16_t width, uint16_t height);

// ---------------------------------------------------------------------------
// Shared arithmetic; widths and steps in 64-bit words.

// x rounded up to a multiple of n, a power of two.
uint32_t drvif_memory_round_up(uint32_t x, uint32_t n);
// A line of words split into full 64-word bursts and a remainder raised to
// a multiple of `multiple` (1, 2 or 4); an empty remainder becomes a full
// last burst.
struct ScalerMemBursts {
    uint32_t count;   // q
    uint8_t remain;   // r
};
ScalerMemBursts drvif_memory_burst_split(uint32_t words, uint8_t multiple);
// Byte address of the last of `lines` lines `step` words apart.
uint32_t drvif_memory_last_line_addr(uint32_t address, uint32_t lines, uint32_t step);
// 64-bit words per line of width pixels of 16 (4:2:2), 20 (4:2:2 10-bit),
// 24 (4:4:4) or 30 (4:4:4 10-bit) bits.
uint32_t memory_get_line_size(uint32_t width, uint8_t is444, uint8_t is10bit);
// The address moved into DRAM bank 0-3 (bits 11:10): direction 1 forward,
// 2 back; any other bank or direction leaves it.
uint32_t drvif_memory_align_bank(uint32_t address, uint32_t bank, uint32_t direction);

// The DI enable flag of the memory set-up: 1 unless the mode state machine
// decided that the current input does without DI.
uint8_t drvif_memory_get_di_enable();
// Sets the flag (the mode state machine's DI decision).
void drvif_memory_set_di_enable(uint8_t on);

// The display frame-buffer read settings take effect at the next frame
// (the memory double-buffer apply): sets the apply bit and polls it up to 31
// times, 1 ms apart; 0 when it cleared, 1 when it never did.
int drvif_memory_apply_display_dbuffer();

// The block of the 3D DMA path ("3DDMAMem", or "ThirdMem" of the frame-
// packing third buffer): its handle (null while none is held) and physical
// address. A block once taken stays for the life of the process.
void* drvif_memory_get_3ddma_block(uint32_t* physical);
void drvif_memory_set_3ddma_block(void* handle, uint32_t physical);
