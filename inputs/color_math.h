// Fixed-point helpers of the colour code.
#pragma once

#include <cstdint>

// C = A x B for 3 x 3 matrices in 1/16384 units, row by row: each element
// is the 32-bit sum of three products shifted right by 14, as signed 16 bits.
void Color_MatrixMul3x3(const int16_t a[3][3], const int16_t b[3][3], int16_t c[3][3]);
// The absolute value of the value taken as signed 16 bits.
int32_t Color_Abs16(int32_t value);
