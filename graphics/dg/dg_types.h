// Display graphics: the records shared by every module of the surface
// library: pixel formats, rectangles, the caller's surface description and
// the surface record behind a handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hresult.h"
#include "platform/osal.h"

typedef int32_t DG_PIXEL_FORMAT;
enum : int32_t {
    RGB332 = 0,
    RGB565 = 1,
    ARGB8888 = 2,
    RGBA8888 = 3,
    INDEX_0 = 4,
    INDEX_1 = 5,
    INDEX_2 = 6,
    ARGB1555 = 7,
    ARGB4444 = 8,
    RAW16 = 9,
    RAW32 = 10,
    RGBA5551 = 11,
    RGBA4444 = 12,
    DG_PIXEL_FORMAT_COUNT = 13,
};

// Memory types of a surface.
enum : uint32_t {
    DG_MEMORY_TILED = 0,
    DG_MEMORY_LINEAR = 1,
    DG_MEMORY_ZONES = 2,
    DG_MEMORY_BUFFER = 3,
};

struct dg_rect_t {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(dg_rect_t) == 16, "four signed words");

struct dg_point_t {
    int32_t x;
    int32_t y;
};

struct SURFACEDESC {
    uint32_t size;
    int32_t height;
    int32_t width;
    int32_t pitch;
    uint32_t colorKey;
    uint32_t physAddr;
    void* virtAddr;
    void* bufferAddr;
    DG_PIXEL_FORMAT pixelFormat;
    uint32_t memoryType;
    dg_rect_t srcClip;
    dg_rect_t dstClip;
    dg_point_t srcOffset;
    dg_point_t dstOffset;
    int32_t srcClipEnable;
    int32_t dstClipEnable;
    int32_t srcOffsetEnable;
    int32_t dstOffsetEnable;
    uint32_t zoneAddr[4];
    uint32_t zoneAux[4];
    uint8_t engineByteOrder;
};
static_assert(offsetof(SURFACEDESC, height) == 4, "height follows size");
static_assert(offsetof(SURFACEDESC, pitch) == 12, "pitch at 12");
static_assert(offsetof(SURFACEDESC, physAddr) == 20, "physical address at 20");

struct surface_info_t {
    surface_info_t* next;
    surface_info_t* prev;
    surface_info_t* self;
    uint64_t lastCmd[2];  // issued counter after the last command: main buffer, request queues
    int32_t dcuIndex;
    SURFACEDESC desc;
    osal_mutex_t mutex;
    uint32_t lineBytes;
    int32_t lockCount;
    uint8_t dirty;
    uint32_t bufferSize;
    uint32_t bytesPerPixel;
    void* buffer;
    void* paletteAddr;
    uint32_t palettePhys;
    uint8_t ownsBuffer;
    int32_t sb2Zone;
};

// A handle is valid when it is non-null and its record names itself.
inline bool DG_IsValidSurface(const surface_info_t* s) { return s != nullptr && s->self == s; }

// Overlap of a and b ({0, 0, 0, 0} when they do not overlap); returns result.
dg_rect_t* DG_IntersectRect(dg_rect_t* result, const dg_rect_t* a, const dg_rect_t* b);
// n / d truncated, plus 1 when the quotient times d falls short of n.
int32_t CeilDivide(int32_t n, float d);
// 1 when every bit of b is set in a.
int DG_TestFlags(uint32_t a, uint32_t b);
