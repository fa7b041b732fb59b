// Display graphics: what each pixel format means to the library, the 2D
// engine, the format converter and the OSD, in one table indexed by the
// format code; the CPU colour helpers built on it.
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

// Colour byte swap applied to colour arguments of CPU-order surfaces.
enum DG_SWAP_CLASS : uint8_t { DG_SWAP_NONE = 0, DG_SWAP_16 = 1, DG_SWAP_32 = 2 };

// Kind of a format-conversion code.
enum DG_CONV_KIND : int8_t { DG_CONV_NONE = -1, DG_CONV_RGB = 0, DG_CONV_PALETTE = 1, DG_CONV_SECOND = 2 };

// One colour component: bit position and width (width 0: absent).
struct DG_COMPONENT {
    uint8_t shift;
    uint8_t bits;
};

struct DG_FORMAT_INFO {
    const char* name;
    uint8_t sizeClass;       // 0 = 1 byte, 1 = 2 bytes, 2 and 3 = 4 bytes
    DG_SWAP_CLASS swap;
    bool hasLayout;          // a colour layout the CPU converter knows
    DG_COMPONENT a, r, g, b;
    int8_t engineFormat;     // engine colour format, -1 for none
    uint8_t alphaLast;
    bool fillOk;             // accepted for fills and blits
    bool convDstOk;          // accepted as destination of a conversion
    bool convSrcOk;          // accepted as source of a conversion
    int8_t convCode;         // conversion code, -1 for none
    DG_CONV_KIND convKind;
    int32_t osdFormat;       // OSD colour format code
};

// The entry of a pixel format code, null outside 0-12.
const DG_FORMAT_INFO* DG_FormatInfo(int32_t format);
// Bytes per pixel of a format code, 0 outside 0-12.
uint32_t DG_BytesPerPixel(int32_t format);

// The colour argument byte swap of a format.
uint32_t DG_SwapColor(int32_t format, uint32_t color);
// A colour value converted between pixel formats on the CPU.
uint32_t DG_ConvertColor(int32_t fromFormat, uint32_t color, int32_t toFormat);
