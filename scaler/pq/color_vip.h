// Single-bit switches of the VIP colour blocks.
#pragma once

#include <cstdint>

// On clears bit 1 of 0xb802a100, off sets it.
void drvif_color_set_vip_a100_bit1(uint8_t on);
