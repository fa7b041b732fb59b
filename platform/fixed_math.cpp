#include "platform/fixed_math.h"

#include <cmath>

#include "platform/upper_ops.h"

namespace {

Fixed g_two_pi;
Fixed g_inv_two_pi;

// floor(32768 / (1 + k/8)) and floor(65536 / sqrt(2 (1 + k/8))).
const uint16_t kReciprocalSeed[8] = {32768, 29127, 26214, 23831, 21845, 20164, 18724, 17476};
const uint16_t kInvSqrtSeed[8] = {46340, 43690, 41448, 39519, 37837, 36352, 35030, 33842};

struct SineTable {
    uint16_t entry[1024];
    SineTable()
    {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < 1023; ++i)
            entry[i] = static_cast<uint16_t>(std::floor(65535.0 * std::sin(i * pi / 2046.0)));
        entry[1023] = 65534;
    }
};

const SineTable& sine_table()
{
    static const SineTable table;
    return table;
}

// The three bits below the leading one bit; the shift count is taken modulo
// 32, so values below 8 give index 0.
int seed_index(uint32_t m)
{
    unsigned shift = static_cast<unsigned>(28 - Fixed_CountLeadingZeros(m)) & 31;
    return static_cast<int>((m >> shift) & 7);
}

// The graphics layer's 16.16 product.
Fixed mul(Fixed a, Fixed b) { return g_platformGraphicsOps->fixedMul(a, b); }

Fixed shift_left(Fixed v, int n) { return static_cast<Fixed>(static_cast<uint32_t>(v) << n); }

Fixed quarter_wave(int32_t i)
{
    int index = (i & 0x400) ? (~i & 0x3FF) : (i & 0x3FF);
    Fixed v = mul(sine_table().entry[index], 0x10000);
    return (i & 0x800) ? -v : v;
}

// The constants take the graphics layer's float conversion, which that layer
// fills in at start-up: they are computed once, before the first angle is
// turned.
void need_constants()
{
    static const bool computed = (Fixed_InitConstants(1, 0xffff), true);
    (void)computed;
}

// The angle in turns: its low 16 bits are the position within the turn.
Fixed turns(Fixed angle)
{
    need_constants();
    while (angle < 0)
        angle += g_two_pi;
    return mul(angle, g_inv_two_pi);
}

}  // namespace

void Fixed_InitConstants(int32_t, int32_t)
{
    g_two_pi = g_platformGraphicsOps->floatToFixed(6.2831855f);
    g_inv_two_pi = g_platformGraphicsOps->floatToFixed(0.15915494f);
}

int32_t Fixed_CountLeadingZeros(uint32_t value) { return value == 0 ? 31 : __builtin_clz(value); }

Fixed Fixed_Reciprocal(Fixed a)
{
    uint32_t m = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    int z = Fixed_CountLeadingZeros(m);
    Fixed c = static_cast<Fixed>(kReciprocalSeed[seed_index(m)]) << 2;
    c = z - 16 > 0 ? shift_left(c, z - 16) : c >> (16 - z);
    for (int step = 0; step < 2; ++step)
        c = mul(c, 0x20000 - mul(static_cast<Fixed>(m), c));
    return a < 0 ? -c : c;
}

Fixed Fixed_Div(Fixed a, Fixed b)
{
    if ((b >> 24) != 0 && (b >> 24) != -1) {
        a >>= 8;
        b >>= 8;
    }
    return mul(a, Fixed_Reciprocal(b));
}

Fixed Fixed_Sqrt(Fixed a)
{
    Fixed r = (a + 0x10000) >> 1;
    for (int step = 0; step < 6; ++step)
        r = (Fixed_Div(a, r) + r) >> 1;
    return r;
}

Fixed Fixed_InvSqrt(Fixed a)
{
    if (a == 0)
        return 0x7FFFFFFF;
    if (a == 0x10000)
        return 0x10000;
    int z = Fixed_CountLeadingZeros(static_cast<uint32_t>(a));
    Fixed r = static_cast<Fixed>(kInvSqrtSeed[seed_index(static_cast<uint32_t>(a))]) << 1;
    int e = z - 16;
    r = e > 0 ? shift_left(r, (e >> 1) + (e & 1)) : r >> ((-e) >> 1);
    if (e & 1)
        r = mul(r, 46340);  // times 1/sqrt(2)
    for (int step = 0; step < 3; ++step)
        r = mul(r >> 1, 0x30000 - mul(mul(a, r), r));
    return r;
}

Fixed Fixed_Sin(Fixed angle) { return quarter_wave(turns(angle) >> 4); }

Fixed Fixed_Cos(Fixed angle) { return quarter_wave((turns(angle) + 0x4000) >> 4); }
