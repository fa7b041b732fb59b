// Room in the hard-disk working file. Nothing there comes from a heap: every
// variable-length part of the management information has a fixed area, cut
// into one slot per movie VOB, still VOB group or cell. A slot's index does
// not follow its element's place in its table (tables shift, slots do not);
// three lookup tables in the working file (TY_MAP_M_INDEX, TY_MAP_S_INDEX,
// TY_MAP_C_INDEX, one 16-bit entry per slot: 0 free, 1 used) record which
// slots are taken. The element's record holds the address of its block,
// which is how its slot is found again.
//
// All of this is for handles of disc type 1 and takes its slot counts and
// strides from the handle's own layout. Every slot computed from an address
// is checked against its area and grid before use.
#pragma once

#include <cstdint>

#include "dvdfile/dvr_ifo.h"

// Room for element n (1-based) of area `type`: 9 (TM_ENT block), 10
// (VOBU_ENT block), 14 (S_VOB_ENT block) and 20 (cell body) may take a new
// slot, 7, 8, 15, 17 and 21 find the element's slot; 0 for any other type, a
// bad n or no free slot.
uint32_t dvrIfoGetMMapTableSA(DVR_IFO_HANDLE* handle, int type, uint16_t n);
// Marks free slot `slot` of lookup table `type` (23, 24, 25) used: 1, or 0
// when it was already used, lies beyond the table or the type is another.
int dvrSetMmapLookupTable(DVR_IFO_HANDLE* handle, int type, uint16_t slot);
// Frees the slot of the block at `address` in area `type` (9 and 10 in the
// movie table, 14 in the still table, 20 in the cell table): 1, or 0 when the
// slot was free, the address is off the area's grid or the type is another.
int dvrResetMmapLookupTable(DVR_IFO_HANDLE* handle, int type, uint32_t address);
// Slot of element n (1-based) of lookup table `type` (23, 24, 25), -1 when
// it has none or n is out of range. n may be one past the movie VOB count
// (the VOB being added).
int TransferIndex(DVR_IFO_HANDLE* handle, int type, uint16_t n);
// Slot of the block at `address` in area `type` (9, 10, 14 or 20); 0xFFFF
// for another type or an address that is not on the area's slot grid.
uint16_t dvrGetMmapSlotIndex(DVR_IFO_HANDLE* handle, int type, uint32_t address);
// Zeroes the three lookup tables: those of the default layout (12000 bytes)
// when bDefault is 1, else those of the handle's layout.
void dvrClearMmapLookupTable(DVR_IFO_HANDLE* handle, uint8_t bDefault);
