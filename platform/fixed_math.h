// 16.16 fixed-point maths without floating point: sine and cosine from a
// quarter-wave table, reciprocal and inverse square root by table seed and
// Newton steps, division through the reciprocal, Babylonian square root.
// Multiplication and the float conversion are the graphics layer's
// (FixedMul, FloatToFixed), reached through g_platformGraphicsOps.
#pragma once

#include <cstdint>

typedef int32_t Fixed;  // r stands for r / 65536

// Computes 2*pi and 1/(2*pi); run once with (1, 0xffff) before the first sine
// or cosine.
void Fixed_InitConstants(int32_t first, int32_t second);

// Leading zero bits; 31 for 0.
int32_t Fixed_CountLeadingZeros(uint32_t value);
Fixed Fixed_Reciprocal(Fixed a);
Fixed Fixed_Div(Fixed a, Fixed b);
Fixed Fixed_Sqrt(Fixed a);     // a >= 0
Fixed Fixed_InvSqrt(Fixed a);  // a > 0; 0x7FFFFFFF for 0
Fixed Fixed_Sin(Fixed angle);  // radians
Fixed Fixed_Cos(Fixed angle);
