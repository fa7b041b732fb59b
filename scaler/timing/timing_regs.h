// Register field helpers of the timing-detection modules.
#pragma once

#include <cstdint>

#include "platform/io_reg.h"

namespace timing {

// Builds masks and uses them to read or change register fields hi:lo, both ends included; the
// 64-bit shift keeps hi = 31 defined, and bits(11, 8) is 0xf00.
constexpr uint32_t bits(unsigned hi, unsigned lo) { return uint32_t((uint64_t(1) << (hi + 1)) - (uint64_t(1) << lo)); }
constexpr uint32_t bit(unsigned n) { return 1u << n; }

// Read-modify-write of the field hi:lo.
inline void set_field(uint32_t addr, unsigned hi, unsigned lo, uint32_t value)
{
    // Bits of value too wide for the field are cut off, so neighbouring fields survive.
    IoReg_Mask32(addr, ~bits(hi, lo), (value << lo) & bits(hi, lo));
}
inline void set_bit(uint32_t addr, unsigned n, bool on)
{
    if (on)
        IoReg_SetBits(addr, bit(n));
    else
        IoReg_ClearBits(addr, bit(n));
}
inline uint32_t field(uint32_t value, unsigned hi, unsigned lo) { return (value & bits(hi, lo)) >> lo; }

}  // namespace timing
