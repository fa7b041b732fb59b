// Display graphics: the steps the banded image drawers (libpng and FASTPNG)
// share. The destination keeps the image's aspect when asked, the source
// and destination rectangles are clipped, and each band the drawer has
// decoded and scaled is blended into the destination, through a 32-bit mix
// surface where the destination's format needs one.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "graphics/dg/dg_types.h"

// How a band is blended: the engine's blend mode and alphas, the output
// alpha, the colour key.
struct DG_BandBlend {
    int32_t blendMode;
    uint8_t alpha1;
    uint8_t alpha2;
    uint8_t bOutputAlpha;
    uint8_t outputAlpha;
    uint32_t keyMode;
    uint32_t key;
};

// Narrows *dst to the largest rectangle of w:h (w, h > 0) inside it,
// centred across; nothing changes while a size is not positive.
void DG_FitAspect(int32_t w, int32_t h, dg_rect_t* dst);

// Clips *src to the image's width x height and *dst to the surface's:
// false, with the drawer `fn` named on the console, when either is left
// empty.
bool DG_ClipDrawRects(const char* fn, dg_rect_t* src, int32_t width, int32_t height, dg_rect_t* dst,
                      int32_t surfaceWidth, int32_t surfaceHeight);

// Blends `rows` rows of `source` from column `sourceX` into `surface` at
// (x, y), `width` wide; through `mix` (the destination's rows converted in
// and back out) unless it is null. The first engine step that fails ends it
// with that step's answer.
HRESULT DG_BlendBand(surface_info_t* surface, int32_t x, int32_t y, int32_t width, int32_t rows, surface_info_t* mix,
                     surface_info_t* source, int32_t sourceX, const DG_BandBlend& blend);

// Closes each surface given that is open, in the order given.
void DG_CloseWorkSurfaces(std::initializer_list<surface_info_t*> surfaces);
