// Glyph blitters: the channel helpers and the 16.16 fixed-point arithmetic
// they rotate glyphs with. The blitters themselves are FontRenderer members.
#pragma once

#include <cstdint>

#include "platform/fixed_math.h"

// Fades a channel from bg (a = 0) towards fg (a = 255).
int BlendTowards(int fg, int bg, int a);
// Blends src over dst with weight a (0-255).
int AlphaBlend(int src, int dst, int a);

// The 64-bit product shifted right by 16, low 32 bits.
Fixed FixedMul(int a, int b);
// x x 65536 in single precision, truncated toward zero.
Fixed FloatToFixed(float x);
inline Fixed IntToFixed(int n) { return static_cast<Fixed>(static_cast<uint32_t>(n) << 16); }
