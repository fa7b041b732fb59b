// Constant lookup tables of the code-page converters (generated data).
#pragma once

#include <cstdint>

namespace cptables {

// A double-byte code page: lead bytes in ascending order (0x00 first, standing
// for all single bytes); lead i owns entries ranges[i] .. ranges[i + 1] - 1 of
// the parallel trail and value lists, trails ascending within a lead.
struct DoubleByteTable {
    const uint8_t* leads;
    int leadCount;
    const uint16_t* ranges;   // leadCount + 1 entries
    const uint8_t* trails;
    const uint16_t* values;   // 0 where the code page defines nothing
};

// One entry of a single-byte code page, in byte order.
struct SingleByteEntry {
    uint16_t byte;
    uint16_t code;
};
static_assert(sizeof(SingleByteEntry) == 4, "single-byte entries are two u16");

extern const DoubleByteTable kCP950;
extern const DoubleByteTable kCP936;
extern const DoubleByteTable kCP932;
extern const DoubleByteTable kCP949;
extern const SingleByteEntry kCP1256[256];
extern const SingleByteEntry kCP874[256];

}  // namespace cptables
