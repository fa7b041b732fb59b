/*
 * Copies, fills, blends and stretches rectangles between surfaces by queueing engine commands, and
 * copies to or from tiled memory, or with bytes swapped, through the memory-move engine. An engine
 * blit checks its surfaces, takes g_dg.engineMutex, loads registers and slots, issues the work,
 * flushes, and then stamps the issued counter into the surfaces, so it returns before the engine
 * need be done. Where surface locks are used with that mutex, they are taken before it and
 * released after it. The memory-move copies instead wait for idle before reporting success. The
 * moving blits and the path builder sit on top and animate an object step by step.
 */
#include "graphics/dg/dg_blit.h"

#include <algorithm>
#include <cstdio>

#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/dg/dg_pieces.h"
#include "graphics/dg/dg_surface.h"
#include "graphics/dg/dg_sync.h"
#include "graphics/md_zarn.h"
#include "graphics/se_lib.h"
#include "platform/board.h"
#include "platform/coord_scale.h"

namespace {

constexpr uint32_t kUnity = 16384;  // 1:1 stretch factor, 14 fraction bits
// Upper bound of the pass loop in stretch(). The loop normally leaves at its last pass long
// before, since one pass can change a side by almost eight times: 10 to 1000 takes three.
constexpr int kMaxPasses = 16;

uint32_t reverse32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24); }

// Engine source and destination alpha modes of a DG_AlphaBlt mode, and
// which alpha registers it loads.
struct AlphaMode {
    uint32_t src, dst;
    bool loadSrc, loadDst;
};
// Modes outside 1 to 5 share the row of mode 1, with both registers loaded. Callers pair such a
// mode with alphas 255 and 0, which gives the source full weight and the destination none. Modes 2
// and 3 load neither register, so the caller's alpha values have no effect on them through this
// table.
AlphaMode alpha_mode(int32_t mode)
{
    switch (mode) {
    case 1: return {0, 0, true, true};
    case 2: return {4, 5, false, false};
    case 3: return {3, 2, false, false};
    case 4: return {0, 4, true, false};
    case 5: return {0, 5, true, false};
    default: return {0, 0, true, true};
    }
}
bool known_alpha_mode(int32_t mode) { return mode >= 1 && mode <= 5; }

// Option 0 becomes 1, option 1 becomes 2, and anything else becomes 0, so the caller's numbers
// must not be passed to the engine directly.
uint32_t engine_blend_option(int32_t option) { return option == 0 ? 1 : option == 1 ? 2 : 0; }

// Both corners of the rectangle inside the surface.
bool inside(const surface_info_t* s, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return x >= 0 && y >= 0 && width > 0 && height > 0 && int64_t(x) + width <= s->desc.width &&
           int64_t(y) + height <= s->desc.height;
}

// The size stored in the surface wins; the format's own size is used only when the stored one is
// zero.
uint32_t pixel_bytes(const surface_info_t* s)
{
    return s->bytesPerPixel != 0 ? s->bytesPerPixel : DG_BytesPerPixel(s->desc.pixelFormat);
}

// Must run after the flush and before engineMutex is released. Otherwise the counter could miss
// this blit's commands, or belong to another thread's. Pass null for b when there is no second
// surface to stamp.
void record(surface_info_t* a, surface_info_t* b, SEINFO_CMDQUEUE queue)
{
    const uint64_t issued = DG_GetIssuedCounter(queue);
    a->lastCmd[dg_counter_slot(queue)] = issued;
    if (b != nullptr)
        b->lastCmd[dg_counter_slot(queue)] = issued;
}

// Blend settings of the last pass of an alpha stretch.
struct StretchAlpha {
    int32_t mode;
    uint8_t srcAlpha, dstAlpha, bOutputAlpha, outputAlpha;
};

// Number of passes one direction needs to get from c to d when a pass stays below a factor of
// eight. From 10 to 1000, s runs 80, 640, 5120 and the result is 3; from 1000 to 10, q runs 15, 1
// and the result is also 3. Equal sizes need none. stretch() uses the two counts only to hold back
// an enlargement in the direction with fewer passes.
uint32_t pass_count(int32_t c, int32_t d)
{
    if (c < d) {
        uint32_t i = 1;
        for (int64_t s = int64_t(8) * c; s < d; s *= 8)
            ++i;
        return i;
    }
    if (d < c) {
        if (d >= c / 8)
            return 1;
        uint32_t i = 2;
        for (int32_t q = c / 64; d < q; q /= 8)
            ++i;
        return i;
    }
    return 0;
}

// Largest size an intermediate result can have in one direction, which is what the work surface
// must hold. Shrinking, that is the first pass's output: 1000 to 10 gives 126. Enlarging, it is
// either the input itself, when the direction is held back, or the step before the last: 10 to
// 1000 also gives 126. It must stay in agreement with pass_step, or a pass would write outside the
// work surface.
int32_t work_size(int32_t c, int32_t d)
{
    if (d < c)
        return c / 8 < d ? d : c / 8 + 1;
    return d / 8 < c ? c : d / 8 + 1;
}

// One direction of a pass: output size and mode.
void pass_step(int32_t c, int32_t d, int32_t* out, uint32_t* mode)
{
    if (c > d) {
        *out = std::max(d, c / 8 + 1);
        *mode = 1;
    } else if (c < d) {
        *out = int64_t(d) < int64_t(8) * c ? d : std::min({d, d / 8 + 1, 8 * c - 1});
        *mode = 0;
    } else {
        *out = c;
        *mode = 2;
    }
}

// Shared body of the plain and the alpha stretch; alpha is null for the plain one. It clips both
// rectangles, loads the key and alpha registers once, then runs one pass straight to dst or
// several through a temporary work surface. Any refusal gives E_FAIL before a stretch command has
// been queued.
HRESULT stretch(surface_info_t* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, surface_info_t* src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, int32_t keySelect, uint32_t colorKey, uint8_t optionA,
                SEINFO_CMDQUEUE queue, uint8_t optionB, const StretchAlpha* alpha)
{
    if (!DG_IsValidSurface(dst) || !DG_IsValidSurface(src))
        return E_FAIL;
    // Key mode 3 in a blending record, and an output alpha for a format
    // without alpha, are requests the engine library stops on.
    if (alpha != nullptr &&
        (keySelect == 3 || (alpha->bOutputAlpha && !DG_EngineCanWriteAlpha(dst->desc.pixelFormat))))
        return E_FAIL;
    DG_WriteBackSurface(dst);
    DG_WriteBackSurface(src);
    if (dst->desc.memoryType != DG_MEMORY_LINEAR || src->desc.memoryType != DG_MEMORY_LINEAR ||
        !DG_EngineCanDraw(dst->desc.pixelFormat) || !DG_EngineTakes(dst) || !DG_EngineTakes(src))
        return E_FAIL;
    // Register loads and the commands that rely on them must not be mixed with another thread's,
    // so the mutex is held until the counters are stamped. Each early return below has to unlock
    // it.
    osal_MutexLock(&g_dg.engineMutex);
    SetColorFormat(queue, dst, src);
    dg_rect_t d{dx, dy, dw, dh}, s{sx, sy, sw, sh};
    const dg_rect_t dstBounds{0, 0, dst->desc.width, dst->desc.height};
    const dg_rect_t srcBounds{0, 0, src->desc.width, src->desc.height};
    // Each rectangle is cut to its own surface, and the factors are computed from what is left. A
    // cut on one side therefore changes the ratio instead of cutting the other side to match.
    DG_IntersectRect(&d, &d, &dstBounds);
    DG_IntersectRect(&s, &s, &srcBounds);
    // A stretch is not cut into pieces (each would start its filter afresh):
    // sizes past the engine's fields are refused. Every pass lies between
    // the source and the destination size.
    if (d.width <= 0 || d.height <= 0 || s.width <= 0 || s.height <= 0 || d.width > DG_ENGINE_FIELD_MAX ||
        d.height > DG_ENGINE_FIELD_MAX || s.width > DG_ENGINE_STRETCH_WIDTH_MAX || s.height > DG_ENGINE_FIELD_MAX) {
        osal_MutexUnlock(&g_dg.engineMutex);
        return E_FAIL;
    }
    // Key selection 0 becomes engine mode 1 and selection 1 becomes mode 2. Other values leave the
    // key off and its register untouched.
    uint32_t keyMode = 0;
    if (keySelect == 0 || keySelect == 1) {
        keyMode = keySelect == 0 ? 1 : 2;
        SE_SetColorKey(queue, colorKey);
    }
    AlphaMode am{};
    if (alpha != nullptr) {
        if (alpha->bOutputAlpha)
            SE_SetOutputAlphaValue(queue, alpha->outputAlpha);
        am = alpha_mode(alpha->mode);
        const bool known = known_alpha_mode(alpha->mode);
        if (am.loadSrc)
            SE_SetSrcAlphaValue(queue, known ? alpha->srcAlpha : 255);
        if (am.loadDst)
            SE_SetDstAlphaValue(queue, known ? alpha->dstAlpha : 0);
        // A blending stretch overrides the caller's optionA, in the earlier passes as well as in
        // the blending one.
        optionA = 1;
    }
    if (dst->desc.pixelFormat != src->desc.pixelFormat) {
        osal_MutexUnlock(&g_dg.engineMutex);
        return E_FAIL;
    }
    int32_t cw = s.width, ch = s.height;
    const int32_t DW = d.width, DH = d.height;
    surface_info_t* work = nullptr;
    int32_t TW = 0, TH = 0;
    // This is the same limit pass_step applies, in both directions at once. When it holds, the
    // first pass is also the last, so the null work surface is never used. From 80 to 11 is one
    // pass, since 80 / 8 is 10 and below 11; from 80 to 10 is not.
    const bool onePass = cw / 8 < DW && DW / 8 < cw && ch / 8 < DH && DH / 8 < ch;
    uint32_t i = 0, j = 0;
    if (!onePass) {
        i = pass_count(cw, DW);
        j = pass_count(ch, DH);
        TW = work_size(cw, DW);
        TH = work_size(ch, DH);
        SURFACEDESC wd{};
        wd.size = sizeof wd;
        wd.width = TW;
        wd.height = TH;
        wd.colorKey = 0xFF00FF;
        wd.pixelFormat = src->desc.pixelFormat;
        wd.memoryType = DG_MEMORY_LINEAR;
        work = DG_CreateSurface(&wd);
        if (alpha != nullptr)
            printf("[%d]: tmp surface (%dx%d), format: %d, Cnt: %d,%d\n", 4185, TW, TH, int(wd.pixelFormat), int(i),
                   int(j));
        if (work == nullptr) {
            osal_MutexUnlock(&g_dg.engineMutex);
            return E_FAIL;
        }
    }
    surface_info_t* from = src;
    int32_t fromX = s.x, fromY = s.y;
    // Each round takes a cw by ch input and makes an ow by oh result, which becomes the input of
    // the next round. Middle rounds read and write the same work surface.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        int32_t ow = cw, oh = ch;
        uint32_t hmode = 2, vmode = 2;
        // A direction that enlarges in fewer passes than the other waits, keeping its size and
        // counting up until the counts match. With i at 1 and j at 3 the width is held for two
        // passes and enlarged in the third, so the middle passes handle fewer pixels. A shrinking
        // direction is never held, for the same reason.
        if (i < j && cw < DW)
            ++i;
        else
            pass_step(cw, DW, &ow, &hmode);
        if (j < i && ch < DH)
            ++j;
        else
            pass_step(ch, DH, &oh, &vmode);
        // Input size over output size with 14 fraction bits: 200 to 100 gives 32768, 100 to 200
        // gives 8192. The product is made in 64 bits because the shift by 14 bits could overflow
        // 32. An unchanged side uses exactly 1:1.
        const uint32_t hfactor = hmode == 2 ? kUnity : uint32_t(uint64_t(cw) * kUnity / uint32_t(ow));
        const uint32_t vfactor = vmode == 2 ? kUnity : uint32_t(uint64_t(ch) * kUnity / uint32_t(oh));
        const bool last = ow == DW && oh == DH;
        surface_info_t* to = last ? dst : work;
        // An enlarged result is put against the far end of the work surface, a shrunk or unchanged
        // one at 0. With TW at 126, a width of 79 starts at 47, and a later full-width result
        // starts at 0. A pass that walks forward through the shared surface then writes behind the
        // pixels it still has to read.
        const int32_t toX = last ? d.x : (hmode == 0 ? TW - ow : 0);
        const int32_t toY = last ? d.y : (vmode == 0 ? TH - oh : 0);
        // The value falls with the number of input columns: 3 columns give 0, 6 give 1, and 100
        // give 2, or 1 when a colour key is on. It is chosen anew for each pass, since cw changes
        // between passes.
        const uint32_t htaps = cw < 4 ? 0 : cw < 8 ? 1 : (keyMode != 0 ? 1 : 2);
        dg_place fromAt{}, toAt{};
        DG_EnginePlace(from, fromX, fromY, &fromAt);
        DG_EnginePlace(to, toX, toY, &toAt);
        SE_SetSurfaceSlot(queue, 0, fromAt.base, uint16_t(from->desc.pitch), false);
        SE_SetSurfaceSlot(queue, 1, toAt.base, uint16_t(to->desc.pitch), false);
        SE_STRETCH_BLEND blend{};
        const SE_STRETCH_BLEND* extra = nullptr;
        // Only the pass that writes dst blends. Earlier passes write the work surface, whose old
        // content must not be mixed into the picture.
        if (alpha != nullptr && last) {
            blend.dst_alpha_mode = am.dst;
            blend.output_alpha_mode = alpha->bOutputAlpha;
            blend.src_alpha_mode = am.src;
            blend.color_key_mode = keyMode;
            blend.blend_enable = 1;
            extra = &blend;
        }
        SE_Stretch(queue, to, DG_EngineRect(toAt.x, toAt.y, ow, oh, 1), from, DG_EngineRect(fromAt.x, fromAt.y, cw, ch, 0),
                   vmode, vfactor,
                   ch >= 4 ? 1 : 0, hmode, hfactor, htaps, 1, keyMode, optionA, optionB, extra);
        if (last)
            break;
        from = work;
        fromX = toX;
        fromY = toY;
        cw = ow;
        ch = oh;
    }
    SE_Flush(queue);
    const uint64_t issued = DG_GetIssuedCounter(queue);
    dst->lastCmd[dg_counter_slot(queue)] = issued;
    src->lastCmd[dg_counter_slot(queue)] = issued;
    if (work != nullptr) {
        // The work surface gets its counter before it is closed, because the commands just flushed
        // may still be using its memory. Closing it unstamped would lose the record of that use.
        work->lastCmd[dg_counter_slot(queue)] = issued;
        DG_CloseSurface(work);
    }
    osal_MutexUnlock(&g_dg.engineMutex);
    return S_OK;
}

// The order of memory-move pieces: top down and left to right, or, for a
// surface copied onto itself, against the move. Moving down, a piece also
// holds no more rows than the move, since the engine copies a piece's rows
// top down and would read rows it has just written.
struct MdOrder {
    bool rowsUp = false;
    bool bytesRightToLeft = false;
    uint32_t rowShift = 0;  // rows moved down (rowsUp)
};

// The row shift later serves as the height of a piece, and md_pieces divides by it. Rows may
// therefore go bottom up only when y is greater than srcY; a shift of zero would divide by zero.
MdOrder md_order(const surface_info_t* dst, const surface_info_t* src, int32_t x, int32_t y, int32_t srcX,
                 int32_t srcY)
{
    MdOrder o;
    o.rowsUp = DG_PiecesRowsUp(dst, src, y, srcY);
    o.bytesRightToLeft = DG_PiecesColsLeft(dst, src, x, srcX);
    o.rowShift = o.rowsUp ? uint32_t(y - srcY) : 0;
    return o;
}

// A rectangle of memory-move work in commands the engine takes: at most
// 2047 rows and 8191 bytes (whole units) a command, and one row a command
// when a pitch does not fit its 13 bits (one row needs no pitch; the
// command names its own length as one), in the order given. issue(first
// row, first byte, rows, bytes) queues one piece and returns the builder's
// counter, 0 when it refused. True when every piece was queued.
template <typename F>
bool md_pieces(uint32_t height, uint32_t rowBytes, uint32_t unit, bool oneRowEach, const MdOrder& order, F&& issue)
{
    uint32_t maxRows = oneRowEach ? 1 : MD_ROWS_MAX;
    // For a move down by 10 rows with a height of 35, pieces hold at most 10 rows and start at
    // rows 30, 20, 10 and 0. No piece then overlaps its own source, and none overwrites rows a
    // later piece still has to read.
    if (order.rowsUp)
        maxRows = std::min(maxRows, order.rowShift);
    // Rounded down so that no pixel or swap unit is split between two commands: 8191 becomes 8188
    // for units of 4 and 8190 for units of 2.
    const uint32_t maxBytes = MD_BYTES_MAX / unit * unit;
    const uint32_t down = (height + maxRows - 1) / maxRows;
    const uint32_t across = (rowBytes + maxBytes - 1) / maxBytes;
    for (uint32_t i = 0; i < down; ++i) {
        const uint32_t r = (order.rowsUp ? down - 1 - i : i) * maxRows;
        for (uint32_t j = 0; j < across; ++j) {
            const uint32_t b = (order.bytesRightToLeft ? across - 1 - j : j) * maxBytes;
            if (issue(r, b, std::min(maxRows, height - r), std::min(maxBytes, rowBytes - b)) == 0)
                return false;
        }
    }
    return true;
}

// The end of a memory-move copy: once every piece is queued, the engine's
// idle. A refused piece (a field that does not fit, or a stalled engine)
// fails the copy at once; an engine that stalls with the pieces queued
// fails it once it has taken nothing for a while.
HRESULT finish_md_copy(const char* who, bool queued)
{
    if (!queued) {
        printf("%s: the memory-move engine refused the copy !\n", who);
        return E_FAIL;
    }
    if (!md_waitidle()) {
        printf("%s: the memory-move engine did not finish the copy !\n", who);
        return E_FAIL;
    }
    return S_OK;
}

// The part of rectangle p inside the clip window: cuts of each side.
struct Cuts {
    int32_t l, t, r, b;
};
// The right and bottom edges are exclusive. For x -10, width 100 and a window from 0 to 80, l and
// r are both 10 and 80 columns remain. A rectangle wholly outside gets cuts larger than its size,
// so callers must test that the remaining size is above zero before drawing.
Cuts clip_cuts(const ui_animation_path& p, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Cuts c{0, 0, 0, 0};
    if (p.x < left)
        c.l = left - p.x;
    if (p.y < top)
        c.t = top - p.y;
    if (p.x + p.width > right)
        c.r = p.x + p.width - right;
    if (p.y + p.height > bottom)
        c.b = p.y + p.height - bottom;
    return c;
}

}  // namespace

// Codes not listed give 3, which is also what DG_AlphaBlt always passes. The column copy in
// DG_StretchBltEx relies on this with code 11.
uint32_t DG_EngineRop(int32_t rop)
{
    switch (rop) {
    case 5: return 4;
    case 8:
    case 13: return 2;
    case 9:
    case 14: return 1;
    case 10: return 0;
    default: return 3;
    }
}

// Copies a rectangle without blending. Negative positions and empty sizes are refused up front,
// while a rectangle that clipping leaves empty counts as success and draws nothing.
HRESULT DG_BitBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                  uint32_t color, int32_t srcX, int32_t srcY, int32_t rop, SEINFO_CMDQUEUE queue, uint32_t keyMode,
                  uint32_t voSync)
{
    if (srcX < 0 || srcY < 0 || x < 0 || y < 0 || width <= 0 || height <= 0)
        return E_FAIL;
    if (!DG_IsValidSurface(dst)) {
        printf("DG_BitBlt: Invalid handleDes!\n");
        return E_FAIL;
    }
    if (!DG_IsValidSurface(src)) {
        printf("DG_BitBlt: Invalid handleSrc!\n");
        return E_FAIL;
    }
    if (dst->desc.memoryType != DG_MEMORY_LINEAR || src->desc.memoryType != DG_MEMORY_LINEAR ||
        !DG_EngineCanDraw(dst->desc.pixelFormat) || !DG_EngineTakes(dst) || !DG_EngineTakes(src))
        return E_FAIL;
    if (!dst->desc.engineByteOrder)
        color = DG_SwapColor(dst->desc.pixelFormat, color);
    DG_WriteBackSurface(dst);
    DG_WriteBackSurface(src);
    srcX = CoordScale_X(srcX);
    srcY = CoordScale_Y(srcY);
    dg_lock(dst);
    const dg_rect_t r = DG_DestinationRect(dst, x, y, width, height);
    // With src equal to dst there is only one lock to take, so the second lock and unlock are
    // skipped throughout. Otherwise the source is locked through DG_LockSourceAfter, which is told
    // which lock is already held.
    if (src != dst)
        DG_LockSourceAfter(dst, src);
    const dg_rect_t s = DG_SourceRect(src, srcX, srcY, r);
    // Both rectangles are clipped separately, so the copy uses the smaller side of each. If r is
    // 100 wide and only 60 source columns exist, 60 are copied.
    const int32_t w = std::min(r.width, s.width), h = std::min(r.height, s.height);
    if (w <= 0 || h <= 0) {
        dg_unlock(dst);
        if (src != dst)
            dg_unlock(src);
        return S_OK;
    }
    osal_MutexLock(&g_dg.engineMutex);
    SetColorFormat(queue, dst, src);
    // The order matters: in the callback at[0] is the source piece and at[1] the destination
    // piece, matching engine slots 0 and 1. For a copy within one surface the two direction flags
    // make the pieces run against the move, so none is overwritten before it is read.
    const dg_operand ops[2] = {{src, s.x, s.y}, {dst, r.x, r.y}};
    bool first = true;
    DG_ForEachPiece(ops, 2, w, h, DG_PiecesRowsUp(dst, src, r.y, s.y), DG_PiecesColsLeft(dst, src, r.x, s.x),
                    [&](const dg_place* at, int32_t pw, int32_t ph) {
                        SE_SetSurfaceSlot(queue, 0, at[0].base, uint16_t(src->desc.pitch), false);
                        SE_SetSurfaceSlot(queue, 1, at[1].base, uint16_t(dst->desc.pitch), false);
                        // The colour and alpha registers are the same for the whole blit, so they
                        // are loaded with the first piece only. The slots must be set again each
                        // time because the base address can change from piece to piece.
                        if (first) {
                            SE_SetConstColor(queue, DG_FillColorValue(dst, color));
                            SE_SetSrcAlphaValue(queue, DG_FillAlphaValue(dst, color));
                            first = false;
                        }
                        SE_BitBltEx(queue, dst, DG_EngineRect(at[1].x, at[1].y, pw, ph, 1), src,
                                    DG_EngineRect(at[0].x, at[0].y, pw, ph, 0), SE_ALPHA_CONSTANT_SOURCE, 0,
                                    SE_ALPHA_CONSTANT_SOURCE, 0, 0, 0, 1, keyMode, 4, 0, DG_EngineRop(rop), nullptr,
                                    voSync);
                    });
    SE_Flush(queue);
    record(dst, src != dst ? src : nullptr, queue);
    osal_MutexUnlock(&g_dg.engineMutex);
    dg_unlock(dst);
    if (src != dst)
        dg_unlock(src);
    return S_OK;
}

// Blends src into dst, or fills dst with color when src is null. The formats must match, since
// this path converts no pixels. As in DG_BitBlt, an area clipped to nothing returns S_OK.
HRESULT DG_AlphaBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                    uint32_t color, int32_t srcX, int32_t srcY, int32_t alphaMode, uint8_t srcAlpha, uint8_t dstAlpha,
                    uint8_t bOutputAlpha, uint8_t outputAlpha, int32_t blendOption, uint32_t colorKey,
                    SEINFO_CMDQUEUE queue, uint32_t keyMode, const SE_BLIT_BLEND* extra)
{
    if (srcX < 0 || srcY < 0 || x < 0 || y < 0 || width < 1 || height < 1)
        return E_FAIL;
    if (!DG_IsValidSurface(dst)) {
        printf("DG_AlphaBlt: Invalid handleDes!\n");
        return E_FAIL;
    }
    if (src != nullptr && !DG_IsValidSurface(src)) {
        printf("DG_AlphaBlt: Invalid handleSrc!\n");
        return E_FAIL;
    }
    if (src != nullptr && src->desc.pixelFormat != dst->desc.pixelFormat)
        return E_FAIL;
    if (dst->desc.memoryType != DG_MEMORY_LINEAR || (src != nullptr && src->desc.memoryType != DG_MEMORY_LINEAR) ||
        !DG_EngineCanDraw(dst->desc.pixelFormat) || (bOutputAlpha && !DG_EngineCanWriteAlpha(dst->desc.pixelFormat)) ||
        !DG_EngineTakes(dst) || (src != nullptr && !DG_EngineTakes(src)))
        return E_FAIL;
    const int32_t fmt = dst->desc.pixelFormat;
    if (src == nullptr && !dst->desc.engineByteOrder)
        color = DG_SwapColor(fmt, color);
    // These two formats carry no alpha bits, so modes that take their weights from pixels have
    // nothing to read. They are turned into mode 1 with weights 255 and 0, which replaces the
    // destination with the source.
    if ((alphaMode == 2 || alphaMode == 3) && (fmt == RGB332 || fmt == RGB565)) {
        alphaMode = 1;
        srcAlpha = 255;
        dstAlpha = 0;
    }
    if (!known_alpha_mode(alphaMode)) {
        srcAlpha = 255;
        dstAlpha = 0;
    }
    DG_WriteBackSurface(dst);
    DG_WriteBackSurface(src);
    if (src != nullptr) {
        srcX = CoordScale_X(srcX);
        srcY = CoordScale_Y(srcY);
    }
    dg_lock(dst);
    const dg_rect_t r = DG_DestinationRect(dst, x, y, width, height);
    const bool ownSource = src != nullptr && src != dst;
    if (ownSource)
        DG_LockSourceAfter(dst, src);
    // Without a source, the source size is set to the destination size, so the minimum below keeps
    // the whole fill area.
    dg_rect_t s{srcX, srcY, r.width, r.height};
    if (src != nullptr)
        s = DG_SourceRect(src, srcX, srcY, r);
    const int32_t w = std::min(r.width, s.width), h = std::min(r.height, s.height);
    if (w <= 0 || h <= 0) {
        dg_unlock(dst);
        if (ownSource)
            dg_unlock(src);
        return S_OK;
    }
    const AlphaMode am = alpha_mode(alphaMode);
    osal_MutexLock(&g_dg.engineMutex);
    SetColorFormat(queue, dst, src);
    SE_SetColorKey(queue, colorKey);
    if (bOutputAlpha)
        SE_SetOutputAlphaValue(queue, outputAlpha);
    if (am.loadSrc)
        SE_SetSrcAlphaValue(queue, srcAlpha);
    if (am.loadDst)
        SE_SetDstAlphaValue(queue, dstAlpha);
    uint32_t value = color;
    uint32_t alphaValue = DG_FillAlphaValue(dst, color);
    // With engineByteOrder set, color 0x11223344 reverses to 0x44332211, the constant becomes
    // 0x00443322 and the alpha 0x11. The shift is signed, so a reversed top byte of 0x80 or more
    // fills the upper bits with ones. Without that flag the whole reversed value is the constant
    // and its top byte the alpha.
    if (src == nullptr && fmt == RGBA8888) {
        const uint32_t rev = reverse32(color);
        value = dst->desc.engineByteOrder ? uint32_t(int32_t(rev) >> 8) : rev;
        alphaValue = dst->desc.engineByteOrder ? rev & 0xFF : rev >> 24;
    }
    // Without a source the source record names no memory.
    const dg_operand ops[2] = {{src, s.x, s.y}, {dst, r.x, r.y}};
    bool first = true;
    DG_ForEachPiece(ops, 2, w, h, DG_PiecesRowsUp(dst, src, r.y, s.y), DG_PiecesColsLeft(dst, src, r.x, s.x),
                    [&](const dg_place* at, int32_t pw, int32_t ph) {
                        if (src != nullptr) {
                            SE_SetSurfaceSlot(queue, 0, at[0].base, uint16_t(src->desc.pitch), false);
                            SE_SetSurfaceSlot(queue, 1, at[1].base, uint16_t(dst->desc.pitch), false);
                        } else {
                            if (first) {
                                SE_SetConstColor(queue, value);
                                // From mode 2 up, a fill takes its source alpha from the colour,
                                // replacing the value loaded above. For lower modes the srcAlpha
                                // already in the register stays.
                                if (alphaMode >= 2)
                                    SE_SetSrcAlphaValue(queue, alphaValue);
                            }
                            SE_SetSurfaceSlot(queue, 1, at[1].base, uint16_t(dst->desc.pitch), false);
                        }
                        first = false;
                        SE_BitBltEx(queue, dst, DG_EngineRect(at[1].x, at[1].y, pw, ph, 1), src,
                                    DG_EngineRect(at[0].x, at[0].y, pw, ph, 0), am.src, srcAlpha, am.dst, dstAlpha,
                                    bOutputAlpha, outputAlpha, src != nullptr ? 1 : 0, keyMode, 4,
                                    engine_blend_option(blendOption), 3, extra, 0);
                    });
    SE_Flush(queue);
    record(dst, ownSource ? src : nullptr, queue);
    osal_MutexUnlock(&g_dg.engineMutex);
    dg_unlock(dst);
    if (ownSource)
        dg_unlock(src);
    return S_OK;
}

// The unnamed argument is accepted and ignored. The null at the end selects the pass loop without
// blending.
HRESULT DG_StretchBlt(surface_info_t* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, surface_info_t* src,
                      int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t keySelect, uint32_t colorKey,
                      uint8_t optionA, SEINFO_CMDQUEUE queue, uint32_t, uint8_t optionB)
{
    return stretch(dst, dx, dy, dw, dh, src, sx, sy, sw, sh, keySelect, colorKey, optionA, queue, optionB, nullptr);
}

// Widths other than 1 go straight through. For a source width of 1 and dw of 100, column dx is
// made first, then dx + 1 as its copy, then the remaining 98 from that pair, so the horizontal
// stretch never starts from a single column. Each step reads what the one before wrote, so a
// failure ends the sequence and leaves the finished columns drawn.
HRESULT DG_StretchBltEx(surface_info_t* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, surface_info_t* src,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t keySelect, uint32_t colorKey,
                        uint8_t optionA, SEINFO_CMDQUEUE queue, uint32_t reserved, uint8_t optionB, uint32_t)
{
    if (sw != 1)
        return DG_StretchBlt(dst, dx, dy, dw, dh, src, sx, sy, sw, sh, keySelect, colorKey, optionA, queue, reserved,
                             optionB);
    // A one-pixel column: stretch it, copy it once, then stretch the pair.
    HRESULT r =
        DG_StretchBlt(dst, dx, dy, 1, dh, src, sx, sy, 1, sh, keySelect, colorKey, optionA, queue, reserved, optionB);
    if (r != S_OK)
        return r;
    if (dw >= 2) {
        r = DG_BitBlt(dst, dx + 1, dy, 1, dh, dst, 0, dx, dy, 11, 0, 0);
        if (r != S_OK)
            return r;
    }
    if (dw >= 3)
        return DG_StretchBlt(dst, dx + 2, dy, dw - 2, dh, dst, dx, dy, 2, dh, keySelect, colorKey, optionA, queue,
                             reserved, optionB);
    return S_OK;
}

HRESULT DG_StretchAlphaBlt(surface_info_t* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, surface_info_t* src,
                           int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t keySelect, uint32_t colorKey,
                           int32_t alphaMode, uint8_t srcAlpha, uint8_t dstAlpha, uint8_t bOutputAlpha,
                           uint8_t outputAlpha, SEINFO_CMDQUEUE queue, uint32_t, uint8_t optionB)
{
    // This structure lives on the stack, which is enough because stretch() uses it only during the
    // call.
    const StretchAlpha alpha{alphaMode, srcAlpha, dstAlpha, bOutputAlpha, outputAlpha};
    return stretch(dst, dx, dy, dw, dh, src, sx, sy, sw, sh, keySelect, colorKey, 1, queue, optionB, &alpha);
}

// Does no clipping and no coordinate scaling: both rectangles must already lie wholly inside their
// surfaces, or nothing is drawn. The surfaces are not locked here; only the engine mutex is held.
HRESULT DG_SimpleBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                     int32_t srcX, int32_t srcY, uint32_t blitOption, SEINFO_CMDQUEUE queue)
{
    if (!DG_IsValidSurface(dst) || !DG_IsValidSurface(src) || !inside(dst, x, y, width, height) ||
        !inside(src, srcX, srcY, width, height) || !DG_EngineCanDraw(dst->desc.pixelFormat) || !DG_EngineTakes(dst) ||
        !DG_EngineTakes(src))
        return E_FAIL;
    osal_MutexLock(&g_dg.engineMutex);
    SetColorFormat(queue, dst, src);
    const dg_operand ops[2] = {{src, srcX, srcY}, {dst, x, y}};
    DG_ForEachPiece(ops, 2, width, height, DG_PiecesRowsUp(dst, src, y, srcY), DG_PiecesColsLeft(dst, src, x, srcX),
                    [&](const dg_place* at, int32_t pw, int32_t ph) {
                        SE_SetSurfaceSlot(queue, 0, at[0].base, uint16_t(src->desc.pitch), false);
                        SE_SetSurfaceSlot(queue, 1, at[1].base, uint16_t(dst->desc.pitch), false);
                        SE_SimpleBlt(queue, dst, DG_EngineRect(at[1].x, at[1].y, pw, ph, 1), src,
                                     DG_EngineRect(at[0].x, at[0].y, pw, ph, 0), blitOption);
                    });
    SE_Flush(queue);
    record(dst, src, queue);
    osal_MutexUnlock(&g_dg.engineMutex);
    return S_OK;
}

// Copies between a linear and a tiled surface of the same format, in either direction. Exactly one
// of the two must be tiled; other pairs are refused. Unlike the engine blits, it returns S_OK only
// after the memory-move engine is idle.
HRESULT DG_CopyBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                   int32_t srcX, int32_t srcY)
{
    if (!DG_IsValidSurface(dst)) {
        printf("%s:%d Invalid handleDes!\n", "DG_CopyBlt", 5747);
        return E_FAIL;
    }
    if (!DG_IsValidSurface(src)) {
        printf("%s:%d Invalid handleDes!\n", "DG_CopyBlt", 5751);
        return E_FAIL;
    }
    if (!inside(dst, x, y, width, height) || !inside(src, srcX, srcY, width, height)) {
        printf("%s: rectangle out of the surface !\n", "DG_CopyBlt");
        return E_FAIL;
    }
    if (src->desc.pixelFormat != dst->desc.pixelFormat) {
        printf("%s: source has different pixel format than destination !\n", "DG_CopyBlt");
        return E_FAIL;
    }
    const bool srcTiled = src->desc.memoryType == DG_MEMORY_TILED;
    const bool dstTiled = dst->desc.memoryType == DG_MEMORY_TILED;
    if (srcTiled == dstTiled) {
        printf(srcTiled ? "%s: not support block to block mode copy !\n" : "%s: DcuIdxAlloc fail !\n", "DG_CopyBlt");
        return E_FAIL;
    }
    surface_info_t* tiled = srcTiled ? src : dst;
    if (DcuIdxAlloc(tiled, nullptr) != S_OK) {
        printf("%s: DcuIdxAlloc fail !\n", "DG_CopyBlt");
        return E_FAIL;
    }
    const uint32_t bpp = pixel_bytes(src);
    const uint32_t rowBytes = uint32_t(width) * bpp;
    // The block surface is addressed by its own x (bytes) and y fields: a
    // part past them has no command.
    const uint32_t bx = uint32_t(srcTiled ? srcX : x) * bpp, by = uint32_t(srcTiled ? srcY : y);
    // A start position may reach the field's maximum, so the end may lie one past it. At 4 bytes a
    // pixel, x plus width may be at most 2048 on the tiled side, and y plus height at most 2048
    // rows.
    if (uint64_t(bx) + rowBytes > uint64_t(MD_BYTES_MAX) + 1 || uint64_t(by) + uint32_t(height) > MD_ROWS_MAX + 1) {
        printf("%s: rectangle past the block surface's fields !\n", "DG_CopyBlt");
        return E_FAIL;
    }
    surface_info_t* linear = srcTiled ? dst : src;
    const uint32_t pitch = linear->lineBytes;
    // Address of the rectangle's first pixel on the linear side. For x 10, y 2, 4 bytes a pixel
    // and a pitch of 5120, that is 40 + 10240 bytes past the surface's start.
    const uint32_t base = linear->desc.physAddr + uint32_t(srcTiled ? x : srcX) * bpp +
                          uint32_t(srcTiled ? y : srcY) * pitch;
    const bool oneRowEach = pitch > MD_BYTES_MAX;
    dg_lock(dst);
    const uint32_t id = uint32_t(tiled->dcuIndex) + DG_DCU_ID_BASE;
    // The default order is enough: one surface is tiled and the other linear, so they cannot be
    // the same surface. The linear side advances by address, the tiled side by its byte and row
    // position.
    const bool queued = md_pieces(uint32_t(height), rowBytes, bpp, oneRowEach, MdOrder{},
                                  [&](uint32_t r, uint32_t b, uint32_t rows, uint32_t bytes) {
                                      const uint32_t at = base + r * pitch + b;
                                      const uint32_t p = oneRowEach ? bytes : pitch;
                                      return srcTiled ? md_blk2lin(id, at, p, rows, bytes, bx + b, by + r)
                                                      : md_lin2blk(id, at, 0, p, rows, bytes, bx + b, by + r);
                                  });
    dg_unlock(dst);
    return finish_md_copy("DG_CopyBlt", queued);
}

// Copies while reversing the bytes of each unit. The formats may differ as long as the bytes per
// pixel agree. The surface may also be copied onto itself, which is why the pieces take their
// order from md_order.
HRESULT DG_SwapCopyBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                       int32_t srcX, int32_t srcY)
{
    if (!DG_IsValidSurface(dst)) {
        printf("%s:%d Invalid handleDes!\n", "DG_SwapCopyBlt", 5836);
        return E_FAIL;
    }
    if (!DG_IsValidSurface(src)) {
        printf("%s:%d Invalid handleDes!\n", "DG_SwapCopyBlt", 5841);
        return E_FAIL;
    }
    if (!inside(dst, x, y, width, height) || !inside(src, srcX, srcY, width, height)) {
        printf("%s: rectangle out of the surface !\n", "DG_SwapCopyBlt");
        return E_FAIL;
    }
    const uint32_t bpp = pixel_bytes(src);
    if (bpp != pixel_bytes(dst)) {
        printf("%s: source has different bytes per pixel than destination !\n", "DG_SwapCopyBlt");
        return E_FAIL;
    }
    if (src->desc.memoryType == DG_MEMORY_TILED && dst->desc.memoryType == DG_MEMORY_TILED) {
        printf("%s: not support block to block mode copy !\n", "DG_SwapCopyBlt");
        return E_FAIL;
    }
    const uint32_t dpitch = uint32_t(dst->desc.pitch), spitch = uint32_t(src->desc.pitch);
    const uint32_t dbase = dst->desc.physAddr + uint32_t(x) * bpp + uint32_t(y) * dpitch;
    const uint32_t sbase = src->desc.physAddr + uint32_t(srcX) * bpp + uint32_t(srcY) * spitch;
    const bool oneRowEach = dpitch > MD_BYTES_MAX || spitch > MD_BYTES_MAX;
    const uint32_t unit = bpp == 4 ? 4 : 2;  // the bytes a swap reverses
    const bool queued = md_pieces(uint32_t(height), uint32_t(width) * bpp, unit, oneRowEach,
                                  md_order(dst, src, x, y, srcX, srcY), [&](uint32_t r, uint32_t b, uint32_t rows, uint32_t bytes) {
                                      return md_swapcopy2d(dbase + r * dpitch + b, sbase + r * spitch + b, 0,
                                                           oneRowEach ? bytes : dpitch, oneRowEach ? bytes : spitch,
                                                           rows, bytes, bpp == 4 ? 1 : 0);
                                  });
    return finish_md_copy("DG_SwapCopyBlt", queued);
}

// Stretches the object into the top left w by h part of the given stretch area, then blends that
// part into dst. The area must be at least w by h. An empty target is a success with nothing done,
// and the stretch surface's earlier content is overwritten.
HRESULT DG_MovingStretchBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t w, int32_t h, surface_info_t* obj,
                            int32_t sx, int32_t sy, int32_t sw, int32_t sh, surface_info_t* stretchSurface, int32_t stX,
                            int32_t stY, int32_t stW, int32_t stH, int32_t alphaMode, uint8_t srcAlpha,
                            uint8_t dstAlpha, SEINFO_CMDQUEUE queue)
{
    if (w <= 0 || h <= 0)
        return S_OK;
    if (stretchSurface == nullptr || stW < 1 || stH < 1 || stW < w || stH < h)
        return E_FAIL;
    // A stretch the engine refused left the stretch surface as it was: it is
    // not blended.
    const HRESULT r =
        DG_StretchBltEx(stretchSurface, stX, stY, w, h, obj, sx, sy, sw, sh, 0, 0xFF00FF, 1, queue, 0, 0, 2);
    if (r != S_OK)
        return r;
    DG_AlphaBlt(dst, x, y, w, h, stretchSurface, 0, stX, stY, alphaMode, srcAlpha, dstAlpha, 0, 0, 0, 0xFF00FF, queue,
                0);
    return S_OK;
}

// Plays a path on dst. With more than one entry, path[0] is taken as the place where the object
// already is: it is not drawn, only restored from the background at the second step. Five entries
// therefore give four drawings. A single entry is drawn directly. The first failing blit ends the
// run and leaves the earlier steps on the surface.
HRESULT DG_MovingBlt(uint32_t flags, surface_info_t* dst, surface_info_t* bg, int32_t bgX, int32_t bgY,
                     surface_info_t* obj, int32_t objX, int32_t objY, int32_t objW, int32_t objH,
                     surface_info_t* stretchSurface, int32_t stX, int32_t stY, int32_t stW, int32_t stH,
                     int32_t clipLeft, int32_t clipTop, int32_t clipRight, int32_t clipBottom, int32_t count,
                     const ui_animation_path* path, SEINFO_CMDQUEUE queue)
{
    if (flags == 0)
        return S_OK;
    if (flags & (DG_MOVING_STRETCH | DG_MOVING_ALPHA)) {
        if (!DG_IsValidSurface(obj) || int64_t(objX) + objW > obj->desc.width ||
            int64_t(objY) + objH > obj->desc.height) {
            printf("[%s:%d]:%s()- object surface has something wrong!!!\n", "DirectGraphicsOnBoard2", 4492,
                   "DG_MovingBlt");
            return E_FAIL;
        }
        if ((flags & DG_MOVING_STRETCH) &&
            (!DG_IsValidSurface(stretchSurface) || int64_t(stX) + stW > stretchSurface->desc.width ||
             int64_t(stY) + stH > stretchSurface->desc.height)) {
            printf("[%s:%d]:%s()- stretch surface has something wrong!!!\n", "DirectGraphicsOnBoard2", 4502,
                   "DG_MovingBlt");
            return E_FAIL;
        }
    }
    if ((flags & DG_MOVING_RESTORE_BG) && bg == nullptr) {
        printf("[%s:%d]:%s()- BG surface has something wrong!!!\n", "DirectGraphicsOnBoard2", 4509, "DG_MovingBlt");
        return E_FAIL;
    }
    // This test follows the surface checks, so an unusable surface is reported even when there are
    // no steps to play.
    if (count < 1)
        return S_OK;
    // The steps' blits refuse an invalid destination with E_FAIL.
    if (path == nullptr || !DG_IsValidSurface(dst))
        return E_FAIL;
    HRESULT result = S_OK;
    for (int32_t n = 1; n <= count; ++n) {
        const ui_animation_path& p = path[n - 1];
        if ((flags & DG_MOVING_RESTORE_BG) && n >= 2) {
            const ui_animation_path& q = path[n - 2];
            // The previous rectangle is restored only if it lay wholly inside dst; the clip window
            // is then applied to it just as it was when the object was drawn.
            if (q.x >= 0 && q.y >= 0 && int64_t(q.x) + q.width <= dst->desc.width &&
                int64_t(q.y) + q.height <= dst->desc.height) {
                const Cuts c = clip_cuts(q, clipLeft, clipTop, clipRight, clipBottom);
                const int32_t w = q.width - c.l - c.r, h = q.height - c.t - c.b;
                if (w > 0 && h > 0) {
                    const int32_t cx = q.x + c.l, cy = q.y + c.t;
                    // The background's pixel 0,0 lies at bgX, bgY of dst, so with bgX 100 the
                    // column at 150 is taken from background column 50. Mode 0 is not a known
                    // alpha mode and gives a full replacement.
                    result = DG_AlphaBlt(dst, cx, cy, w, h, bg, 0, cx - bgX, cy - bgY, 0, 255, 0, 0, 0, 0, 0xFF00FF,
                                         queue, 0);
                    if (result != S_OK)
                        return result;
                }
            }
        }
        if (count != 1 && n < 2)
            continue;
        const Cuts c = clip_cuts(p, clipLeft, clipTop, clipRight, clipBottom);
        const int32_t W = p.width - c.l - c.r, H = p.height - c.t - c.b;
        if (W > 0 && H > 0 && p.width > 0 && p.height > 0) {
            // The cuts are in path pixels and must be scaled to object pixels. With objW 200, a
            // path width of 100 and 10 columns cut on the left, the object starts 20 columns in.
            // The products are made in 64 bits to avoid overflow.
            const int32_t ox = objX + int32_t(int64_t(objW) * c.l / p.width);
            const int32_t oy = objY + int32_t(int64_t(objH) * c.t / p.height);
            const int32_t ow = objW - int32_t(int64_t(objW) * c.l / p.width) - int32_t(int64_t(objW) * c.r / p.width);
            const int32_t oh =
                objH - int32_t(int64_t(objH) * c.t / p.height) - int32_t(int64_t(objH) * c.b / p.height);
            // With only the background flag set, kind is 0 and no object is drawn: the steps just
            // erase. When a blend is asked for, its two weights add up to 255.
            const uint32_t kind = flags & (DG_MOVING_STRETCH | DG_MOVING_ALPHA);
            if (kind == (DG_MOVING_STRETCH | DG_MOVING_ALPHA))
                result = DG_MovingStretchBlt(dst, p.x + c.l, p.y + c.t, W, H, obj, ox, oy, ow, oh, stretchSurface, stX,
                                             stY, stW, stH, 1, p.alpha, uint8_t(255 - p.alpha), queue);
            else if (kind == DG_MOVING_ALPHA)
                result = DG_AlphaBlt(dst, p.x + c.l, p.y + c.t, W, H, obj, 0, objX + c.l, objY + c.t, 1, p.alpha,
                                     uint8_t(255 - p.alpha), 0, 0, 2, 0xFF00FF, queue, 0);
            else if (kind == DG_MOVING_STRETCH)
                result = DG_StretchBltEx(dst, p.x + c.l, p.y + c.t, W, H, obj, ox, oy, ow, oh, 2, 0xFF00FF, 1, queue,
                                         0, 0, 2);
            if (result != S_OK)
                return result;
        }
        // On this kind of queue the pause is queued behind the step's blits and lasts p.delay. On
        // others the calling thread sleeps for a fixed time, whatever p.delay says.
        if ((queue & 0xF) == 1)
            DG_QueueDelay(queue, p.delay);
        else
            board_usleep(1000);
    }
    return result;
}

// Fills count entries going evenly from the first rectangle and alpha to the second, both ends
// included. One entry holds the end state, which is the one DG_MovingBlt draws for a path of one.
// The reserved argument must be zero when there is more than one entry.
HRESULT DG_BuildAnimationPath(int32_t x0, int32_t y0, int32_t w0, int32_t h0, uint8_t alpha0, int32_t x1, int32_t y1,
                              int32_t w1, int32_t h1, uint8_t alpha1, int32_t reserved, int32_t count,
                              ui_animation_path* path, int32_t delay)
{
    if (count < 1 || path == nullptr)
        return E_FAIL;
    if (count == 1) {
        path[0] = ui_animation_path{x1, y1, w1, h1, alpha1, delay};
        return S_OK;
    }
    if (reserved != 0)
        return E_FAIL;
    // There are count - 1 intervals. Entry 0 is exactly the start and entry n exactly the end,
    // since t * (b - a) / n has no rounding there. From 0 to 100 in 4 entries gives 0, 33, 66,
    // 100.
    const int64_t n = count - 1;
    auto lerp = [n](int32_t a, int32_t b, int64_t t) { return int32_t(a + t * (int64_t(b) - a) / n); };
    for (int64_t t = 0; t <= n; ++t) {
        ui_animation_path& p = path[t];
        p.x = lerp(x0, x1, t);
        p.y = lerp(y0, y1, t);
        p.width = lerp(w0, w1, t);
        p.height = lerp(h0, h1, t);
        // A falling alpha is counted up from its low end, so a fade out passes through the same
        // values as the fade in, reversed. From 100 to 0 in 4 entries it gives 100, 66, 33, 0,
        // where lerp would give 100, 67, 34, 0.
        p.alpha = alpha0 < alpha1 ? uint8_t(alpha0 + t * (alpha1 - alpha0) / n)
                                  : uint8_t(alpha1 + (n - t) * (alpha0 - alpha1) / n);
        p.delay = delay;
    }
    return S_OK;
}
