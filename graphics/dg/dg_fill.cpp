/*
 * Queues constant-colour fills and format conversions on the 2D engine; frames, ellipses and
 * clipped rectangles are broken down into DG_DrawRectangle calls. A fill and a conversion run the
 * same course: check handle and format, lock the surfaces, cut the rectangle, then under
 * g_dg.engineMutex set the colour format, queue one command a piece, flush and note the issued
 * counter in lastCmd. Surface mutexes are taken before engineMutex, and new code has to keep that
 * order.
 */
#include "graphics/dg/dg_fill.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/dg/dg_pieces.h"
#include "graphics/dg/dg_sync.h"
#include "graphics/se_lib.h"
#include "platform/board.h"
#include "platform/coord_scale.h"

namespace {

// Colour formats the engine command library takes.
bool engine_accepts(int32_t engineFormat)
{
    return engineFormat == 2 || (engineFormat >= 4 && engineFormat <= 11) || engineFormat == 15;
}

// Conversion code and kind of a format, or false when it has none.
bool conv_code(int32_t format, bool asSource, int32_t* code, DG_CONV_KIND* kind)
{
    const DG_FORMAT_INFO* f = DG_FormatInfo(format);
    if (f == nullptr || f->convKind == DG_CONV_NONE)
        return false;
    // A palette format can only be a source; as INDEX_0 and INDEX_1 also lack convSrcOk, INDEX_2
    // is the one palette format that passes.
    if (f->convKind == DG_CONV_PALETTE && !asSource)
        return false;
    if (asSource ? !f->convSrcOk : !f->convDstOk)
        return false;
    *code = f->convCode;
    *kind = f->convKind;
    return true;
}

}  // namespace

bool DG_EngineCanDraw(int32_t format)
{
    const DG_FORMAT_INFO* f = DG_FormatInfo(format);
    // Both tests matter: RGB332 has fillOk set, but its engine format 3 is outside engine_accepts,
    // so fills onto it are refused.
    return f != nullptr && f->fillOk && engine_accepts(f->engineFormat);
}

bool DG_EngineCanWriteAlpha(int32_t format)
{
    const DG_FORMAT_INFO* f = DG_FormatInfo(format);
    return f != nullptr && f->engineFormat >= 5 && f->engineFormat <= 7;
}

HRESULT SetColorFormat(SEINFO_CMDQUEUE queue, surface_info_t* dst, surface_info_t* src)
{
    if (!DG_EngineCanDraw(dst->desc.pixelFormat))
        return E_FAIL;
    const DG_FORMAT_INFO* f = DG_FormatInfo(dst->desc.pixelFormat);
    const uint8_t options[4] = {uint8_t(src != nullptr ? src->desc.engineByteOrder : 0), dst->desc.engineByteOrder,
                                dst->desc.engineByteOrder, 1};
    return SE_SetColorFormat(queue, uint32_t(f->engineFormat), f->alphaLast, f->alphaLast, 1, 1, options);
}

HRESULT SetColorConvertFormat(SEINFO_CMDQUEUE queue, surface_info_t* dst, surface_info_t* src)
{
    const DG_FORMAT_INFO* d = DG_FormatInfo(dst->desc.pixelFormat);
    const DG_FORMAT_INFO* s = DG_FormatInfo(src->desc.pixelFormat);
    // fillOk is not asked for here, so RGBA5551 passes as a destination although SetColorFormat
    // refuses it.
    if (d == nullptr || s == nullptr || !d->convDstOk || !s->convSrcOk || !engine_accepts(d->engineFormat))
        return E_FAIL;
    const uint8_t options[4] = {src->desc.engineByteOrder, dst->desc.engineByteOrder, dst->desc.engineByteOrder, 1};
    return SE_SetColorFormat(queue, uint32_t(d->engineFormat), s->alphaLast, d->alphaLast, 1, 1, options);
}

dg_rect_t DG_DestinationRect(const surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The edges are scaled, not the size, so that neighbouring rectangles still meet. Under a
    // truncating 3/2 scale, x 1 width 1 gets edges 1 and 3, and the next rectangle at x 2 starts
    // at 3; scaling the width alone would leave a gap.
    const int32_t x2 = CoordScale_X(DG_FarEdge(x, width));
    const int32_t y2 = CoordScale_Y(DG_FarEdge(y, height));
    const int32_t sx = CoordScale_X(x);
    const int32_t sy = CoordScale_Y(y);
    dg_rect_t r{sx, sy, DG_Clamp32(int64_t(x2) - sx), DG_Clamp32(int64_t(y2) - sy)};
    const SURFACEDESC& d = dst->desc;
    // dstClip applies to coordinates before the offset, so the cut precedes the shift; the surface
    // bounds come last because the offset can push the rectangle past them.
    if (d.dstClipEnable)
        DG_IntersectRect(&r, &r, &d.dstClip);
    if (d.dstOffsetEnable) {
        r.x += d.dstOffset.x;
        r.y += d.dstOffset.y;
    }
    const dg_rect_t bounds{0, 0, d.width, d.height};
    DG_IntersectRect(&r, &r, &bounds);
    return r;
}

dg_rect_t DG_SourceRect(const surface_info_t* src, int32_t srcX, int32_t srcY, const dg_rect_t& dst)
{
    dg_rect_t r{srcX, srcY, dst.width, dst.height};
    const SURFACEDESC& s = src->desc;
    if (s.srcClipEnable)
        DG_IntersectRect(&r, &r, &s.srcClip);
    if (s.srcOffsetEnable) {
        r.x += s.srcOffset.x;
        r.y += s.srcOffset.y;
    }
    const dg_rect_t bounds{0, 0, s.width, s.height};
    DG_IntersectRect(&r, &r, &bounds);
    return r;
}

void DG_LockSourceAfter(surface_info_t* dst, surface_info_t* src)
{
    // Blocking here could deadlock two threads that copy between the same surfaces in opposite
    // directions, each holding the mutex the other wants. Giving up dst between tries lets the
    // other one finish.
    while (osal_MutexTryLock(&src->mutex) != S_OK) {
        dg_unlock(dst);
        board_usleep(10000);
        dg_lock(dst);
    }
}

uint32_t DG_FillColorValue(const surface_info_t* s, uint32_t color)
{
    // Drops the low alpha byte and moves the colour into the lower 24 bits: 0x11223344 becomes
    // 0x00112233. The shift is signed, so 0x80000000 gives 0xFF800000.
    if (s->desc.pixelFormat == RGBA8888 && s->desc.engineByteOrder)
        return uint32_t(int32_t(color) >> 8);
    return color;
}

uint32_t DG_FillAlphaValue(const surface_info_t* s, uint32_t color)
{
    // The alpha keeps the format's own width and is not widened to 8 bits: ARGB1555 yields 0 or 1,
    // ARGB4444 0 to 15.
    switch (s->desc.pixelFormat) {
    case ARGB8888: return color >> 24;
    case RGBA8888: return s->desc.engineByteOrder ? color & 0xFF : color >> 24;
    case ARGB1555: return (color >> 15) & 1;
    case ARGB4444: return (color >> 12) & 0xF;
    default: return 0;
    }
}

HRESULT DG_DrawRectangle(surface_info_t* handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color,
                         SEINFO_CMDQUEUE queue)
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return E_FAIL;
    if (!DG_IsValidSurface(handle)) {
        printf("DG_DrawRectangle: Invalid handleDes!\n");
        return E_FAIL;
    }
    if (handle->desc.memoryType != DG_MEMORY_LINEAR || !DG_EngineCanDraw(handle->desc.pixelFormat) ||
        !DG_EngineTakes(handle))
        return E_FAIL;
    if (!handle->desc.engineByteOrder)
        color = DG_SwapColor(handle->desc.pixelFormat, color);
    DG_WriteBackSurface(handle);
    dg_lock(handle);
    const dg_rect_t r = DG_DestinationRect(handle, x, y, width, height);
    // A rectangle cut away completely is a success with nothing queued, whereas a negative origin
    // or empty size from the caller fails above.
    if (r.width <= 0 || r.height <= 0) {
        dg_unlock(handle);
        return S_OK;
    }
    // Held from the colour format to the counter, since format, slots and constant colour are
    // engine state that another thread's commands must not change in between.
    osal_MutexLock(&g_dg.engineMutex);
    SetColorFormat(queue, handle, nullptr);
    const dg_operand op{handle, r.x, r.y};
    bool first = true;
    DG_ForEachPiece(&op, 1, r.width, r.height, false, false, [&](const dg_place* at, int32_t w, int32_t h) {
        // Both slots name the same surface, as a fill has no other source. They are set for each
        // piece because the base can differ, while the constant colour and alpha are sent once for
        // all pieces.
        SE_SetSurfaceSlot(queue, 0, at[0].base, uint16_t(handle->desc.pitch), false);
        SE_SetSurfaceSlot(queue, 1, at[0].base, uint16_t(handle->desc.pitch), false);
        if (first) {
            SE_SetConstColor(queue, DG_FillColorValue(handle, color));
            SE_SetSrcAlphaValue(queue, DG_FillAlphaValue(handle, color));
            first = false;
        }
        SE_BitBltEx(queue, handle, DG_EngineRect(at[0].x, at[0].y, w, h, 0), nullptr,
                    DG_EngineRect(at[0].x, at[0].y, w, h, 1), SE_ALPHA_CONSTANT_SOURCE, 0, SE_ALPHA_CONSTANT_SOURCE, 0,
                    0, 0, 0, 4, 4, 0, 3, nullptr, 0);
    });
    SE_Flush(queue);
    handle->lastCmd[dg_counter_slot(queue)] = DG_GetIssuedCounter(queue);
    osal_MutexUnlock(&g_dg.engineMutex);
    dg_unlock(handle);
    return S_OK;
}

// Each strip leaves one corner to its neighbour, so a frame of at least 2t each way has no pixel
// drawn twice. For w 100, h 50, t 2 at 0,0: top covers x 0-97, right y 0-47, bottom x 2-99, left y
// 2-49. Only the right strip's result is returned.
HRESULT DG_DrawFrame(surface_info_t* handle, int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t color)
{
    DG_DrawRectangle(handle, x, y, w - t, t, color, 0);
    DG_DrawRectangle(handle, x + t, y + h - t, w - t, t, color, 0);
    DG_DrawRectangle(handle, x, y + t, t, h - t, color, 0);
    return DG_DrawRectangle(handle, x + w - t, y, t, h - t, color, 0);
}

void DG_FillEllipse(surface_info_t* handle, int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t color)
{
    if (ry <= 0)
        return;
    // 64-bit products: rx x rx x ry x ry passes 32 bits from rx x ry 46341 on.
    const int64_t a = int64_t(rx) * rx;
    const int64_t b = int64_t(ry) * ry;
    int64_t c = rx;
    for (int64_t i = 0; i < ry; ++i) {
        const int64_t t = (b - i * i) * a;
        // Finds the largest c strictly inside the ellipse; c carries over between rows because t
        // only falls as i grows. For rx = ry = 5, row 0 has t 625 and ends at c 4, width 9; row 3
        // has t 400 and ends at c 3, width 7.
        while (c > 0 && c * c * b >= t)
            --c;
        const int32_t w = int32_t(2 * c + 1);
        DG_DrawRectangle(handle, int32_t(cx - c), int32_t(cy - i), w, 1, color, 0);
        DG_DrawRectangle(handle, int32_t(cx - c), int32_t(cy + i), w, 1, color, 0);
    }
}

HRESULT DG_FillClippedRect(surface_info_t* handle, dg_rect_t a, dg_rect_t b, uint32_t color)
{
    dg_rect_t r{};
    DG_IntersectRect(&r, &a, &b);
    DG_DrawRectangle(handle, r.x, r.y, r.width, r.height, color, 0);
    return S_OK;
}

HRESULT DG_FormatConv(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                      int32_t srcX, int32_t srcY, uint8_t bColorKey, uint8_t bOutputAlpha, uint8_t outputAlpha,
                      SEINFO_CMDQUEUE queue, uint32_t colorKey)
{
    if (srcX < 0 || srcY < 0 || x < 0 || y < 0 || width <= 0 || height <= 0 || dst == src)
        return E_FAIL;
    if (!DG_IsValidSurface(dst)) {
        printf("DG_FormatConv: Invalid handleDes!\n");
        return E_FAIL;
    }
    if (!DG_IsValidSurface(src)) {
        printf("DG_FormatConv: Invalid handleSrc!\n");
        return E_FAIL;
    }
    if (dst->desc.memoryType != DG_MEMORY_LINEAR || src->desc.memoryType != DG_MEMORY_LINEAR ||
        !DG_EngineTakes(dst) || !DG_EngineTakes(src))
        return E_FAIL;
    DG_WriteBackSurface(dst);
    DG_WriteBackSurface(src);
    srcX = CoordScale_X(srcX);
    srcY = CoordScale_Y(srcY);
    int32_t dstCode = 0, srcCode = 0;
    DG_CONV_KIND dstKind = DG_CONV_NONE, srcKind = DG_CONV_NONE;
    if (!conv_code(dst->desc.pixelFormat, false, &dstCode, &dstKind)) {
        printf("DG_FormatConv: Invalid dst pixel format!\n");
        return E_FAIL;
    }
    if (!conv_code(src->desc.pixelFormat, true, &srcCode, &srcKind)) {
        printf("DG_FormatConv: Invalid src pixel format!\n");
        return E_FAIL;
    }
    // conv_code passes only DG_CONV_RGB for a destination, as no table row has kind
    // DG_CONV_SECOND, so the mode comes out as 1 for an RGB source and 0 for a palette one.
    uint32_t mode = 0;
    if (dstKind == DG_CONV_RGB)
        mode = srcKind == DG_CONV_RGB ? 1 : srcKind == DG_CONV_PALETTE ? 0 : 2;
    else if (srcKind == DG_CONV_RGB)
        mode = 3;
    else {
        printf("DG_FormatConv: Invalid pixel format!\n");
        return E_FAIL;
    }
    const DG_FORMAT_INFO* d = DG_FormatInfo(dst->desc.pixelFormat);
    // RGB332 passes conv_code as a destination but ends here, its engine format 3 not being
    // accepted. The refusals all come before the first lock, so none has to unlock.
    if (!engine_accepts(d->engineFormat) || (bOutputAlpha && !DG_EngineCanWriteAlpha(dst->desc.pixelFormat))) {
        printf("DG_FormatConv: Invalid pixel format!\n");
        return E_FAIL;
    }
    dg_lock(dst);
    const dg_rect_t r = DG_DestinationRect(dst, x, y, width, height);
    DG_LockSourceAfter(dst, src);
    const dg_rect_t s = DG_SourceRect(src, srcX, srcY, r);
    const int32_t w = std::min(r.width, s.width);
    const int32_t h = std::min(r.height, s.height);
    if (w <= 0 || h <= 0) {
        dg_unlock(dst);
        dg_unlock(src);
        return S_OK;
    }
    osal_MutexLock(&g_dg.engineMutex);
    if (srcKind == DG_CONV_PALETTE)
        SE_LoadClut(queue, uint32_t(srcCode), src->palettePhys);
    SetColorConvertFormat(queue, dst, src);
    const dg_operand ops[2] = {{src, s.x, s.y}, {dst, r.x, r.y}};
    bool first = true;
    DG_ForEachPiece(ops, 2, w, h, false, false, [&](const dg_place* at, int32_t pw, int32_t ph) {
        SE_SetSurfaceSlot(queue, 0, at[0].base, uint16_t(src->desc.pitch), false);
        SE_SetSurfaceSlot(queue, 1, at[1].base, uint16_t(dst->desc.pitch), false);
        if (first && bColorKey)
            SE_SetColorKey(queue, colorKey);
        first = false;
        SE_FormatConversion(queue, dst, DG_EngineRect(at[1].x, at[1].y, pw, ph, 1), src,
                            DG_EngineRect(at[0].x, at[0].y, pw, ph, 0), mode, uint32_t(dstCode), uint32_t(srcCode),
                            bColorKey ? 1 : 0, bOutputAlpha, outputAlpha, nullptr);
    });
    SE_Flush(queue);
    const uint64_t issued = DG_GetIssuedCounter(queue);
    // Both surfaces are marked, since the engine may still be reading src and writing dst after
    // the return.
    dst->lastCmd[dg_counter_slot(queue)] = issued;
    src->lastCmd[dg_counter_slot(queue)] = issued;
    osal_MutexUnlock(&g_dg.engineMutex);
    dg_unlock(dst);
    dg_unlock(src);
    return S_OK;
}
