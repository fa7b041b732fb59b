/*
 * Fits and clips the rectangles of a banded image draw, then blends finished bands into the
 * destination surface. The rectangle helpers change their arguments in place, and a draw can go on
 * only if clipping leaves both rectangles with some area. A band is blended straight into the
 * surface or, given a mix surface, has its destination pixels converted in, blended at the mix
 * origin and converted back.
 */
#include "graphics/image/dg_banded.h"

#include <cstdio>

#include "graphics/dg/dg_blit.h"
#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_surface.h"

namespace {

bool clip(dg_rect_t* r, int32_t width, int32_t height)
{
    const dg_rect_t bounds{0, 0, width, height};
    DG_IntersectRect(r, r, &bounds);
    return r->width > 0 && r->height > 0;
}

}  // namespace

void DG_FitAspect(int32_t w, int32_t h, dg_rect_t* dst)
{
    if (w <= 0 || h <= 0 || dst->width <= 0 || dst->height <= 0)
        return;
    // Narrower than the destination: the width shrinks, else the height.
    if (int64_t(w) * dst->height < int64_t(h) * dst->width) {
        // A 100x200 image in a 400x200 rectangle: 100 * 200 < 200 * 400, so the width becomes 200
        // * 100 / 200 = 100 and x moves right by (400 - 100) / 2 = 150. The 64-bit product keeps
        // large sizes from overflowing.
        const int32_t fit = int32_t(uint64_t(uint32_t(dst->height)) * uint32_t(w) / uint32_t(h));
        dst->x += (dst->width - fit) >> 1;
        dst->width = fit;
    } else {
        const int32_t fit = int32_t(uint64_t(uint32_t(h)) * uint32_t(dst->width) / uint32_t(w));
        dst->y += (dst->height - fit) >> 1;
        dst->height = fit;
    }
}

bool DG_ClipDrawRects(const char* fn, dg_rect_t* src, int32_t width, int32_t height, dg_rect_t* dst,
                      int32_t surfaceWidth, int32_t surfaceHeight)
{
    if (!clip(src, width, height)) {
        printf("%s: Invalid source rectangle!\n", fn);
        return false;
    }
    if (!clip(dst, surfaceWidth, surfaceHeight)) {
        printf("%s: Invalid dest rectangle!\n", fn);
        return false;
    }
    return true;
}

HRESULT DG_BlendBand(surface_info_t* surface, int32_t x, int32_t y, int32_t width, int32_t rows, surface_info_t* mix,
                     surface_info_t* source, int32_t sourceX, const DG_BandBlend& blend)
{
    auto blendInto = [&](surface_info_t* into, int32_t intoX, int32_t intoY) {
        return DG_AlphaBlt(into, intoX, intoY, width, rows, source, 0, sourceX, 0, blend.blendMode, blend.alpha1,
                           blend.alpha2, blend.bOutputAlpha, blend.outputAlpha, int32_t(blend.keyMode), blend.key, 0, 0);
    };
    if (mix == nullptr)
        return blendInto(surface, x, y);
    // The old pixels have to be in the mix surface before the blend, which combines the band with
    // them.
    HRESULT r = DG_FormatConv(mix, 0, 0, width, rows, surface, x, y, 1, 0, 255, 0, 0);
    if (r == S_OK)
        r = blendInto(mix, 0, 0);
    if (r == S_OK)
        r = DG_FormatConv(surface, x, y, width, rows, mix, 0, 0, 1, 0, 255, 0, 0);
    return r;
}

void DG_CloseWorkSurfaces(std::initializer_list<surface_info_t*> surfaces)
{
    for (surface_info_t* s : surfaces)
        if (s != nullptr)
            DG_CloseSurface(s);
}
