// CRC-32 of the boot-code writer (IEEE 802.3, reflected, preset and result
// inverted: the value zlib's crc32 gives), used for the image checksums.
#pragma once

#include <cstdint>

// 0 and the CRC-32 of `length` bytes in *out; -1 (and *out = 0) for a null
// buffer or a length that is not above 0.
int calc_checksum(const void* data, int64_t length, uint32_t* out);
// Builds the 256-entry table from the polynomial; done once on first use.
void init_crc32_table();
// The low `count` bits of `value` in reverse order.
uint32_t reflect_bits(uint32_t value, unsigned count);
