/*
 * Holds the table that tells, for each pixel format code, its size, component layout, engine and
 * conversion codes, and the CPU colour helpers that read it. The row order is the format code, so
 * a row moved or inserted changes the meaning of every code after it. Lookups go through
 * DG_FormatInfo, whose null for an unknown code each helper turns into a neutral answer.
 */
#include "graphics/dg/dg_format.h"

namespace {

constexpr DG_COMPONENT N{0, 0};
// Shift is the lowest bit of the component: C(11, 5) covers bits 11 to 15, the mask 0xF800.
constexpr DG_COMPONENT C(uint8_t shift, uint8_t bits) { return DG_COMPONENT{shift, bits}; }

//                name        size swap         layout  a        r         g         b       eng al fill  cdst  csrc  code kind             osd
const DG_FORMAT_INFO kFormats[DG_PIXEL_FORMAT_COUNT] = {
    {"RGB332",   0, DG_SWAP_NONE, true,  N,       C(5, 3),  C(2, 3),  C(0, 2), 3, 0, true,  true,  true,  0, DG_CONV_RGB,     3},
    {"RGB565",   1, DG_SWAP_16,   true,  N,       C(11, 5), C(5, 6),  C(0, 5), 4, 0, true,  true,  true,  1, DG_CONV_RGB,     36},
    {"ARGB8888", 2, DG_SWAP_32,   true,  C(24, 8), C(16, 8), C(8, 8), C(0, 8), 7, 0, true,  true,  true,  4, DG_CONV_RGB,     39},
    {"RGBA8888", 3, DG_SWAP_NONE, true,  C(0, 8), C(24, 8), C(16, 8), C(8, 8), 7, 1, true,  true,  true,  4, DG_CONV_RGB,     39},
    {"INDEX_0",  0, DG_SWAP_NONE, false, N,       N,        N,        N,       -1, 0, false, false, false, 0, DG_CONV_PALETTE, 0},
    {"INDEX_1",  0, DG_SWAP_NONE, false, N,       N,        N,        N,       -1, 0, false, false, false, 1, DG_CONV_PALETTE, 1},
    {"INDEX_2",  0, DG_SWAP_NONE, false, N,       N,        N,        N,       2, 0, true,  true,  true,  2, DG_CONV_PALETTE, 2},
    {"ARGB1555", 1, DG_SWAP_16,   true,  C(15, 1), C(10, 5), C(5, 5), C(0, 5), 5, 0, true,  true,  true,  2, DG_CONV_RGB,     37},
    {"ARGB4444", 1, DG_SWAP_16,   true,  C(12, 4), C(8, 4), C(4, 4),  C(0, 4), 6, 0, true,  true,  true,  3, DG_CONV_RGB,     38},
    {"RAW16",    1, DG_SWAP_16,   false, N,       N,        N,        N,       -1, 0, false, false, false, -1, DG_CONV_NONE,   43},
    {"RAW32",    3, DG_SWAP_32,   false, N,       N,        N,        N,       -1, 0, false, false, false, -1, DG_CONV_NONE,   44},
    {"RGBA5551", 1, DG_SWAP_16,   true,  C(0, 1), C(11, 5), C(6, 5),  C(1, 5), 5, 1, false, true,  true,  -1, DG_CONV_NONE,   45},
    {"RGBA4444", 1, DG_SWAP_16,   true,  C(0, 4), C(12, 4), C(8, 4),  C(4, 4), 6, 1, false, true,  false, -1, DG_CONV_NONE,   46},
};

// Size class to shift: 1, 2, 4, 4 bytes.
constexpr uint32_t kClassShift[4] = {0, 1, 2, 2};

// Widens a component to 8 bits by shifting only, without repeating its upper bits: a full 5-bit
// 0x1F becomes 0xF8, not 0xFF, and a set 1-bit alpha 0x80.
uint32_t take(uint32_t color, DG_COMPONENT c, uint32_t absent)
{
    if (c.bits == 0)
        return absent;
    uint32_t v = (color >> c.shift) & ((1u << c.bits) - 1);
    return (v << (8 - c.bits)) & 0xFF;
}

// Keeps the upper bits of the byte, so it undoes take exactly for the same width: 0xF8 at C(11, 5)
// gives 0x1F, then 0xF800.
uint32_t put(uint32_t byte, DG_COMPONENT c)
{
    if (c.bits == 0)
        return 0;
    return (byte >> (8 - c.bits)) << c.shift;
}

}  // namespace

const DG_FORMAT_INFO* DG_FormatInfo(int32_t format)
{
    if (format < 0 || format >= DG_PIXEL_FORMAT_COUNT)
        return nullptr;
    return &kFormats[format];
}

uint32_t DG_BytesPerPixel(int32_t format)
{
    const DG_FORMAT_INFO* f = DG_FormatInfo(format);
    return f == nullptr ? 0 : 1u << kClassShift[f->sizeClass];
}

uint32_t DG_SwapColor(int32_t format, uint32_t color)
{
    const DG_FORMAT_INFO* f = DG_FormatInfo(format);
    if (f == nullptr)
        return color;
    // The class comes from the table, not from the size: RGBA8888 has four bytes but DG_SWAP_NONE
    // and stays as it is. 0x1234 swaps to 0x3412 with anything above 16 bits dropped, 0x11223344
    // to 0x44332211.
    switch (f->swap) {
    case DG_SWAP_16: return ((color << 8) & 0xFFFF) | ((color >> 8) & 0xFF);
    case DG_SWAP_32:
        return (color >> 24) | ((color >> 8) & 0xFF00) | ((color << 8) & 0xFF0000) | (color << 24);
    default: return color;
    }
}

uint32_t DG_ConvertColor(int32_t fromFormat, uint32_t color, int32_t toFormat)
{
    // Comes first so that formats without a layout, such as the palette ones, keep their value;
    // converting them to another format gives 0.
    if (fromFormat == toFormat)
        return color;
    const DG_FORMAT_INFO* from = DG_FormatInfo(fromFormat);
    const DG_FORMAT_INFO* to = DG_FormatInfo(toFormat);
    uint32_t a = 0, r = 0, g = 0, b = 0;
    if (from != nullptr && from->hasLayout) {
        // A source without alpha counts as opaque: RGB565 0xF800 becomes ARGB8888 0xFFF80000.
        a = take(color, from->a, 0xFF);
        r = take(color, from->r, 0);
        g = take(color, from->g, 0);
        b = take(color, from->b, 0);
    }
    if (to == nullptr || !to->hasLayout)
        return 0;
    return put(a, to->a) | put(r, to->r) | put(g, to->g) | put(b, to->b);
}
