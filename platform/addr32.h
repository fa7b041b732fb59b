// 32-bit board addresses and process pointers.
//
// Records shared with the board's drivers and DSPs keep addresses in 32 bits.
// The memory they name lies below 4 GiB (the platform window or the low
// arena); these two helpers are the only conversions between such a value
// and a pointer, and both refuse what does not fit.
#pragma once

#include <cstdint>

// The pointer for a 32-bit address (null for 0).
void* addr32_to_ptr(uint32_t addr);
// The 32-bit address of a pointer; 0 (with a console line) for a pointer at or
// above 4 GiB.
uint32_t ptr_to_addr32(const void* ptr);
