// The memory picture descriptor of the still-picture and OSD display paths.
#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_info {
    uint16_t vTotal;      // lines per frame of the picture's timing
    uint16_t hFreq;       // line rate in 100 Hz units
    uint32_t address;     // physical start of the picture
    uint16_t srcWidth;
    uint16_t srcHeight;
    uint16_t hPosition;   // top-left corner on the panel
    uint16_t vPosition;
    uint16_t dstWidth;
    uint16_t dstHeight;
};
static_assert(sizeof(jpeg_info) == 20, "jpeg_info is 20 bytes");
static_assert(offsetof(jpeg_info, address) == 4, "address after the timing");
static_assert(offsetof(jpeg_info, srcWidth) == 8, "sizes after the address");
