/*
 * Computes the images' CRC-32 a byte at a time from a 256-entry table, which the first valid
 * calc_checksum call builds and later calls reuse.
 */
#include "installer/bootcode/bootcode_crc.h"

#include <cstdio>

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

uint32_t crc_table[256];
bool crc_table_ready;

}  // namespace

uint32_t reflect_bits(uint32_t value, unsigned count)
{
    uint32_t r = 0;
    for (unsigned i = 0; i < count && i < 32; ++i)
        if ((value >> i) & 1)
            r |= 1u << (count - 1 - i);
    return r;
}

void init_crc32_table()
{
    for (uint32_t i = 0; i < 256; ++i) {
        // The polynomial is in unreflected bit order, so each index is reversed, divided bit by
        // bit and reversed back. Index 1 starts as 0x80000000 and ends as entry 0x77073096.
        uint32_t c = reflect_bits(i, 8) << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) != 0 ? (c << 1) ^ kPolynomial : c << 1;
        crc_table[i] = reflect_bits(c, 32);
    }
    crc_table_ready = true;
}

int calc_checksum(const void* data, int64_t length, uint32_t* out)
{
    if (data == nullptr || length <= 0) {
        printf("invalid data for checksum\n");
        *out = 0;
        return -1;
    }
    if (!crc_table_ready)
        init_crc32_table();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (int64_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crc_table[(crc ^ p[i]) & 0xFF];
    *out = ~crc;
    return 0;
}
