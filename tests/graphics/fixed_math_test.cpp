/*
 * Checks 16.16 fixed-point helpers against exact expected values, so a changed rounding or a
 * changed answer for zero shows up as a failed comparison.
 */
#include <gtest/gtest.h>

#include "graphics/text/glyph_blit.h"
#include "platform/fixed_math.h"

namespace fixed_math_test {

TEST(FixedMath, ConstantsAndLeadingZeros)
{
    EXPECT_EQ(FloatToFixed(6.2831855f), 411774);
    EXPECT_EQ(FloatToFixed(0.15915494f), 10430);
    // Zero gives the same count as 1, so the result stays within 0..31.
    EXPECT_EQ(Fixed_CountLeadingZeros(1), 31);
    EXPECT_EQ(Fixed_CountLeadingZeros(0), 31);
    EXPECT_EQ(Fixed_CountLeadingZeros(0x10000), 15);
    EXPECT_EQ(Fixed_CountLeadingZeros(0x80000000u), 0);
}

TEST(FixedMath, ReciprocalDivisionAndRoots)
{
    // The wants pin the rounding too: sqrt 4 is 0x1FFFD, three units below 0x20000.
    const struct {
        const char* what;
        Fixed got;
        Fixed want;
    } cases[] = {
        {"1/1", Fixed_Reciprocal(0x10000), 0x10000},
        {"1/0", Fixed_Reciprocal(0), 0},
        {"1/-2", Fixed_Reciprocal(-0x20000), -0x8000},
        {"a/0", Fixed_Div(0x50000, 0), 0},
        {"1/3", Fixed_Div(0x10000, 0x30000), 0x5555},
        {"sqrt 4", Fixed_Sqrt(0x40000), 0x1FFFD},
        {"1/sqrt 0", Fixed_InvSqrt(0), 0x7FFFFFFF},
        {"1/sqrt 1", Fixed_InvSqrt(0x10000), 0x10000},
        {"1/sqrt 4", Fixed_InvSqrt(0x40000), 0x7FFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(FixedMath, SineAndCosineFromTheQuarterWave)
{
    const Fixed half_pi = 102943;
    EXPECT_EQ(Fixed_Sin(0), 0);
    EXPECT_EQ(Fixed_Sin(half_pi), 65534);
    EXPECT_EQ(Fixed_Cos(0), 65534);
    EXPECT_LT(Fixed_Sin(3 * half_pi), -65000);  // second half of the turn
    // One turn is 411774 units; -500000 is still negative after one is added, so several turns are
    // covered.
    for (Fixed a : {-1, -half_pi, -3 * half_pi, -500000})
        EXPECT_EQ(Fixed_Sin(a), Fixed_Sin(a + 411774)) << a;
}

}  // namespace fixed_math_test
