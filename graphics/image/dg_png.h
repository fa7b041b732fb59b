// Display graphics: PNG images decoded with libpng, converted into ARGB8888
// strips of 64 rows, scaled with the engine's stretch and blended into the
// destination through a 32-bit mix surface (a plain unscaled path serves
// ARGB8888 destinations); a pixel stream that hands the decoded RGBA rows
// out in chunks; and the by-path calls with a source rectangle in percent.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>

#include "graphics/image/dg_bitmap.h"

// Images whose width and height both pass this are refused.
constexpr int32_t DG_PNG_MAX_SIDE = 4096;
// Interlaced images are decoded whole, up to this many pixels.
constexpr uint64_t DG_PNG_MAX_INTERLACED_PIXELS = 2000000;
constexpr int32_t DG_PNG_BAND_ROWS = 64;
constexpr int32_t DG_PNG_CARRY_ROWS = 4;
constexpr uint32_t DG_PNG_STRIP_FILL = 0xFFFF00FF;

// What the stream decodes with.
struct DG_PNG_DECODE {
    image_info_t* image;
    png_structp png;
    png_infop info;
    uint8_t wholeImage;
};

// The stream's descriptor.
struct DG_STREAM_DESC {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    float xScale;
    float yScale;
    int32_t column;  // pixels of the current row already delivered
    int32_t row;     // 1-based number of the current row
};
static_assert(sizeof(DG_STREAM_DESC) == 44, "eleven 32-bit fields");

// A pixel stream; the handle is the caller's, what it points to the stream's.
struct DG_PNG_STREAM {
    FILE* file;
    DG_PNG_DECODE* decode;
    png_bytepp rows;  // one row buffer, or one per image row of an interlaced file
    DG_STREAM_DESC* desc;
    uint32_t descSize;
    uint8_t headerSent;
};

HRESULT DG_LoadPngHeader(const char* path, image_info_t** out, uint8_t* interlaced);
HRESULT DG_LoadPng(const char* path, image_info_t** out);

// A damaged file (a row libpng cannot decode, or damage after the image
// data) answers E_FAIL: the banded drawer keeps the bands blended before
// the one the damage breaks, the unscaled one the rows before the damage.
// A step the 2D engine refused (a stretch past its fields) also answers
// E_FAIL, nothing more blended; a missing work surface and a cancel S_OK.
HRESULT DG_DrawPngCommon(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, uint8_t keepAspect,
                         image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode,
                         uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2, const uint8_t* cancel,
                         uint8_t byteOrder, uint8_t bOutputAlpha, uint8_t outputAlpha);
HRESULT DG_DrawPngCommon_basic(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                               image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode,
                               uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2);
HRESULT DG_DrawPngRect(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                       int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode, uint32_t key,
                       int32_t blendMode, uint8_t alpha1, uint8_t alpha2, const uint8_t* cancel);
HRESULT DG_DrawPngScaled(surface_info_t* surface, int32_t dx, int32_t dy, int32_t unused1, int32_t unused2,
                         image_info_t* image, uint32_t keyMode, uint32_t key, int32_t dw, int32_t dh,
                         const uint8_t* cancel);
HRESULT DG_DrawPngBlend(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                        int32_t blendMode, uint8_t alpha1, uint8_t alpha2, const uint8_t* cancel);
HRESULT DG_DrawPngKeyed(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                        uint32_t keyMode, uint32_t key, const uint8_t* cancel);
HRESULT DG_DrawPngAt(surface_info_t* surface, int32_t x, int32_t y, image_info_t* image, const uint8_t* cancel);
HRESULT DG_DrawPngFileOrdered(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                              int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent,
                              uint32_t wPercent, uint32_t hPercent, uint32_t keyMode, uint32_t key,
                              int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                              const uint8_t* cancel, const uint8_t* byteOrder);
HRESULT DG_DrawPngFileRect(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                           int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent, uint32_t wPercent,
                           uint32_t hPercent, uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1,
                           uint8_t alpha2, int* outWidth, int* outHeight, const uint8_t* cancel);
HRESULT DG_DrawPngFileRectEx(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                             int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent, uint32_t wPercent,
                             uint32_t hPercent, uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1,
                             uint8_t alpha2, const uint8_t* cancel, uint8_t bOutputAlpha, uint8_t outputAlpha);
HRESULT DG_DrawPngFile(surface_info_t* surface, int32_t x, int32_t y, const char* path, const uint8_t* cancel);

HRESULT DG_OpenPngStream(const char* path, DG_PNG_STREAM* handle);
int DG_ReadPngStream(DG_PNG_STREAM* handle, void* buffer, int length);
HRESULT DG_ClosePngStream(DG_PNG_STREAM* handle);

// The source rectangle of the by-path calls, from percentages of W x H.
dg_rect_t DG_PercentRect(uint32_t xPercent, uint32_t yPercent, uint32_t wPercent, uint32_t hPercent, int32_t W,
                         int32_t H);
