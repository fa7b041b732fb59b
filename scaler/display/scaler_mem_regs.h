// The display (memory read) block of the main and sub displays and the sub
// display's multi-picture fetch, shared by the capture and display buffer
// modules: registers and the fields those modules write.
#pragma once

#include <cstdint>

#include "platform/reg_field.h"

struct ReadRegs {
    uint32_t width, bursts, address1, lineStep, secondOffset, address2, address3, lines, control, format;
};
constexpr ReadRegs kRead[2] = {
    {0xb8027304, 0xb8027308, 0xb802730c, 0xb8027314, 0xb8027318, 0xb802731c, 0xb8027320, 0xb8027324, 0xb8027328,
     0xb802732c},
    {0xb8027404, 0xb8027408, 0xb802740c, 0xb8027414, 0xb8027418, 0xb802741c, 0xb8027420, 0xb8027424, 0xb8027428,
     0xb802742c},
};

// Width word: the main display's width in bits 19:8, the sub display's in
// 18:8 (bits 31:28 written 0 with it); bits 7:0 carry 0x20 (bit 5 on the
// sub display, whose other low bits stay).
constexpr BitField<> kReadMainWidth = field_bits(19, 8), kReadWidthLow = field_bits(7, 0);
constexpr BitField<> kReadSubWidth = field_bits(18, 8), kReadSubTop = field_bits(31, 28), kReadWidthBit5 = field_bit(5);
constexpr uint32_t kWidthLow = 0x20;
constexpr BitField<> kReadLines = field_bits(11, 0);
constexpr BitField<> kReadLineStep = field_bits(27, 0);
constexpr BitField<> kReadOffset = field_bits(23, 0);

// Multi-picture fetch of the sub display.
constexpr uint32_t kSubMpMask = 0xb8027450;    // bits 15:0 the window mask
constexpr uint32_t kSubMpWindow = 0xb8027454;  // 7:4 window index, 3, 2:1 last window's bits 3:2, 0
constexpr uint32_t kSubMpLength = 0xb8027458;  // bits 15:0
constexpr uint32_t kSubMpFetch = 0xb802745c;   // bits 15:0
constexpr BitField<> kMpLow16 = field_bits(15, 0);
constexpr BitField<> kMpWindowByte = field_bits(7, 0), kMpWindowIndex = field_bits(7, 4), kMpWindowBit3 = field_bit(3),
                     kMpLastPair = field_bits(2, 1), kMpWindowOn = field_bit(0);
