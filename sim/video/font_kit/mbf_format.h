// The ".mbf" container read by the font kit: a fixed header followed by the
// outline font the kit renders from.
#pragma once

#include <cstddef>
#include <cstdint>

struct MbfFileHeader {
    char magic[4];               // "MBF1"
    uint32_t headerSize;         // sizeof(MbfFileHeader)
    uint32_t fontCount;          // entries used in fontIds (1..4)
    uint16_t fontIds[4];
    uint32_t dataOffset;         // outline font data, from the start of the file
    uint32_t dataSize;
    uint32_t faceIndex;          // face inside the outline data
    uint16_t unitsPerEm;
    int16_t ascender;            // font units
    int16_t descender;           // font units, negative
    uint16_t pad;
    char name[24];               // family name, NUL-padded
};
static_assert(sizeof(MbfFileHeader) == 64, "mbf header");
static_assert(offsetof(MbfFileHeader, dataOffset) == 20, "data offset");
static_assert(offsetof(MbfFileHeader, unitsPerEm) == 32, "units per em");

inline constexpr char kMbfMagic[4] = {'M', 'B', 'F', '1'};
