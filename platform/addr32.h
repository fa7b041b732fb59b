// 32-bit board addresses and process pointers.
//
// Records shared with the board's drivers and DSPs keep addresses in 32 bits.
// The memory they name lies below 4 GiB (the platform window or the low
// arena); these two helpers are the only conversions between such a value
// and a pointer, and both refuse what does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

// The pointer for a 32-bit address (null for 0). Inline: ring headers
// convert their words on every access.
inline void* addr32_to_ptr(uint32_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }
// The 32-bit address of a pointer; 0 (with a console line) for a pointer at or
// above 4 GiB.
uint32_t ptr_to_addr32(const void* ptr);

// The low arena: process memory below 4 GiB for blocks that records address
// through 32-bit fields but that no DSP sees (local ring headers and rings).
// One region, mapped on first use and never given back. Blocks are
// zero-filled and 16-byte aligned; null when the arena has no room (or for a
// size of 0).
void* addr32_alloc(size_t size);
// Gives a block of addr32_alloc back; null is ignored, an address that is not
// the start of a live block is refused with a console line.
void addr32_free(void* block);
