// Display graphics: image records, BMP and VL image files drawn in software
// straight into surface memory (scaling, colour keys, per-pixel alpha,
// format conversion), the BMP palette in video colours, and the general
// image entry points that pick the drawer of a record (BMP and VL here, PNG
// through the libpng or FASTPNG drawers).
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

// Kinds of an image record.
enum : int32_t { DG_IMAGE_BMP = 0, DG_IMAGE_VL = 1, DG_IMAGE_TAGGED_BMP = 2 };

// Colour-key modes of the image drawers.
enum : uint32_t { DG_KEY_SOURCE = 0, DG_KEY_DESTINATION = 1, DG_KEY_NONE = 2 };

// Fill modes of DG_FillWithImage.
enum : int32_t { DG_FILL_TILE = 1, DG_FILL_CENTRE = 2, DG_FILL_STRETCH = 3 };

struct image_info_t {
    int32_t width;
    int32_t height;         // negative for a top-down BMP
    int32_t bitsPerPixel;
    int32_t bytesPerPixel;
    int32_t stride;         // bytes of one stored row
    uint32_t dataOffset;    // file offset of the first stored row (the bottom row)
    uint32_t sectionEnd[3]; // VL: file offsets of the ends of sections 1-3
    char* path;             // private copy
    int32_t displayWidth;   // source rectangles are clipped against the display size
    int32_t displayHeight;
    surface_info_t* surface;  // attached by the resource manager
    int32_t kind;
    int32_t isPng;
};

// One palette entry in video colours.
struct PALENTRY {
    uint8_t y;
    uint8_t cb;
    uint8_t cr;
    uint8_t alpha;
};
static_assert(sizeof(PALENTRY) == 4, "four bytes per palette index");

// VL raw image file header (little-endian fields).
constexpr uint32_t DG_VL_HEADER_SIZE = 32;
constexpr uint32_t DG_VL_FORMAT_RGB565 = 4;

// The draw buffer: a carry zone for the part of a row left at the end of a
// read, then the read area.
constexpr uint32_t DG_DRAW_BUFFER_SIZE = 0x28000;
constexpr uint32_t DG_DRAW_CARRY_SIZE = 0x2000;
constexpr uint32_t DG_DRAW_READ_SIZE = DG_DRAW_BUFFER_SIZE - DG_DRAW_CARRY_SIZE;
constexpr const char* DG_DRAW_BUFFER_OWNER = "DRAW BMP";

HRESULT DG_LoadBitmapHeader(const char* path, image_info_t** out);
HRESULT DG_ReadVlHeader(const char* path, image_info_t** out);
HRESULT DG_ReleaseImage(image_info_t* image);
HRESULT DG_FreeImage(image_info_t* image);
void ComputePitch(int bitsPerPixel, int width, int* pitch, int* bytesPerPixel);
HRESULT DG_GetBmpPalette(const char* path, PALENTRY* palette);
void DG_ReleaseDrawBuffer();
void DG_UninitGraphicMemory();

HRESULT DG_DrawBitmapCommon(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                            image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode,
                            uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2);
HRESULT DG_DrawImage(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                     int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode, uint32_t key,
                     int32_t blendMode, uint8_t alpha1, uint8_t alpha2);
HRESULT DG_DrawImageScaled(surface_info_t* surface, int32_t dx, int32_t dy, int32_t unused1, int32_t unused2,
                           image_info_t* image, uint32_t keyMode, uint32_t key, int32_t dw, int32_t dh);
HRESULT DG_DrawImageBlend(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          image_info_t* image, int32_t blendMode, uint8_t alpha1, uint8_t alpha2);
HRESULT DG_DrawImageKeyed(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          image_info_t* image, uint32_t keyMode, uint32_t key);
HRESULT DG_DrawImageAt(surface_info_t* surface, int32_t x, int32_t y, image_info_t* image);
HRESULT DG_DrawBitmapFile(surface_info_t* surface, int32_t x, int32_t y, const char* path);
// Fills (0, 0, width, height) with the background, then draws the image
// tiled, centred or stretched: S_OK for those modes whatever the draws
// answer, E_FAIL for another mode or no image. An image without a positive
// width and height (a top-down BMP, whose height is negative, included)
// leaves the background alone.
HRESULT DG_FillWithImage(surface_info_t* surface, image_info_t* image, uint32_t keyMode, uint32_t key,
                         int32_t fillMode, int32_t width, int32_t height, uint32_t background);

// The draw buffer's read area while one exists (inspection), else null.
const uint8_t* DG_DrawBufferReadArea();
