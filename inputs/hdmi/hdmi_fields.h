// Register field helpers of the HDMI receiver's modules.
#pragma once

#include <cstdint>

#include "platform/io_reg.h"

// Builds masks in 64 bits so that a field ending at bit 31 works; bits 7:4 give 0x100 - 0x10 =
// 0xf0, and set_field drops excess value bits.
inline uint32_t bit(unsigned n) { return 1u << n; }
inline uint32_t field_mask(unsigned hi, unsigned lo) { return uint32_t((uint64_t(2) << hi) - (uint64_t(1) << lo)); }
inline void set_field(uint32_t addr, unsigned hi, unsigned lo, uint32_t value)
{
    const uint32_t mask = field_mask(hi, lo);
    IoReg_Mask32(addr, ~mask, (value << lo) & mask);
}
inline uint32_t get_field(uint32_t addr, unsigned hi, unsigned lo)
{
    return (IoReg_Read32(addr) & field_mask(hi, lo)) >> lo;
}
