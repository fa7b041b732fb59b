// Display graphics: PNG images drawn with the FASTPNG row decoder. Rows are
// inflated straight into two 64-row decode surfaces used in turn, so that
// the CPU decodes the next band while the 2D engine scales (14-bit
// fixed-point step) and blends the one before; destinations that are not
// 32-bit are reached through a mix surface. Also the image records of PNG
// files or PNG data in memory, and the by-path calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/image/dg_bitmap.h"
#include "graphics/fastpng/fastpng.h"

constexpr int32_t DG_FASTPNG_BAND_ROWS = 64;
constexpr uint32_t DG_FASTPNG_STEP_ONE = 16384;  // J of a 1:1 vertical step (14 fraction bits)
constexpr uint32_t DG_FASTPNG_MAX_STEP = 1u << 20;  // beyond: the scaling surface would have no row
constexpr const char* DG_FASTPNG_MEMORY_PATH = "FromMemory";

HRESULT DG_CreateFastPngDecoder(FastPngDecoder** out);
HRESULT DG_DestroyFastPngDecoder(FastPngDecoder* decoder);
HRESULT DG_LoadFastPngFile(const char* path, image_info_t** out, FastPngDecoder* decoder);
HRESULT DG_LoadFastPngMemory(const void* data, size_t size, image_info_t** out, FastPngDecoder* decoder);
HRESULT DG_ReleaseFastPngImage(image_info_t* image, FastPngDecoder* decoder);

// A damaged file draws the rows the decoder produced, leaves the
// destination below them and answers E_FAIL; so does a step the 2D engine
// refused (a stretch past its fields), nothing more blended after it.
HRESULT DG_DrawFastPngCommon(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                             uint8_t keepAspect, image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                             uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2,
                             const uint8_t* cancel, FastPngDecoder* decoder, uint8_t byteOrder);
HRESULT DG_DrawFastPngFileOrdered(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                                  int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent,
                                  uint32_t wPercent, uint32_t hPercent, uint32_t keyMode, uint32_t key,
                                  int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                                  const uint8_t* cancel, const uint8_t* byteOrder);
HRESULT DG_DrawFastPngFileRect(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                               int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent,
                               uint32_t wPercent, uint32_t hPercent, uint32_t keyMode, uint32_t key,
                               int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                               const uint8_t* cancel);
HRESULT DG_DrawFastPngFile(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                           int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent, uint32_t wPercent,
                           uint32_t hPercent, uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1,
                           uint8_t alpha2, const uint8_t* cancel);
