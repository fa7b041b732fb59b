// Fixed-point helpers of the colour code.
#pragma once

#include <cstdint>

// P = M x N for 3 x 3 matrices in 1/16384 units (row by row): each element
// is the sum of three products shifted right by 14 (arithmetically), kept as
// its low 16 bits. P may be M or N.
void matrix3x3_mul_q14(const int16_t m[3][3], const int16_t n[3][3], int16_t p[3][3]);
// The negation of a negative value, else the value, as signed 16 bits
// (-32768 stays -32768).
int16_t abs_s16(int16_t value);
