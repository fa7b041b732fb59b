// Display graphics: blits between surfaces: raster-operation and alpha
// blits, stretches with their multi-pass schedule, the plain engine blit,
// the memory-move copies, and the animation driver.
//
// The 2D engine operations go out in pieces its fields hold
// (graphics/dg/dg_pieces.h); a stretch, which is one command a pass, is
// refused (E_FAIL) past them. The memory-move copies go out in commands of
// at most 2047 rows and 8191 bytes, one row a command when a pitch passes
// 8191 bytes; they answer E_FAIL when the engine refused a command (or is
// not open), and DG_CopyBlt when the block surface's part lies past its
// x and y fields (8191 bytes, 2047 rows).
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

typedef uint32_t SEINFO_CMDQUEUE;
struct SE_BLIT_BLEND;

struct ui_animation_path {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint8_t alpha;
    int32_t delay;
};

// Flags of DG_MovingBlt.
enum : uint32_t {
    DG_MOVING_RESTORE_BG = 0x1,
    DG_MOVING_STRETCH = 0x100,
    DG_MOVING_ALPHA = 0x200,
};

HRESULT DG_BitBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                  uint32_t color, int32_t srcX, int32_t srcY, int32_t rop, SEINFO_CMDQUEUE queue, uint32_t keyMode,
                  uint32_t voSync = 0);
HRESULT DG_AlphaBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                    uint32_t color, int32_t srcX, int32_t srcY, int32_t alphaMode, uint8_t srcAlpha, uint8_t dstAlpha,
                    uint8_t bOutputAlpha, uint8_t outputAlpha, int32_t blendOption, uint32_t colorKey,
                    SEINFO_CMDQUEUE queue, uint32_t keyMode, const SE_BLIT_BLEND* extra = nullptr);
HRESULT DG_StretchBlt(surface_info_t* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, surface_info_t* src,
                      int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t keySelect, uint32_t colorKey,
                      uint8_t optionA, SEINFO_CMDQUEUE queue, uint32_t reserved, uint8_t optionB);
HRESULT DG_StretchBltEx(surface_info_t* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, surface_info_t* src,
                        int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t keySelect, uint32_t colorKey,
                        uint8_t optionA, SEINFO_CMDQUEUE queue, uint32_t reserved, uint8_t optionB, uint32_t unused);
HRESULT DG_StretchAlphaBlt(surface_info_t* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, surface_info_t* src,
                           int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t keySelect, uint32_t colorKey,
                           int32_t alphaMode, uint8_t srcAlpha, uint8_t dstAlpha, uint8_t bOutputAlpha,
                           uint8_t outputAlpha, SEINFO_CMDQUEUE queue, uint32_t reserved, uint8_t optionB);
HRESULT DG_SimpleBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                     int32_t srcX, int32_t srcY, uint32_t blitOption, SEINFO_CMDQUEUE queue);
HRESULT DG_CopyBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                   int32_t srcX, int32_t srcY);
HRESULT DG_SwapCopyBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                       int32_t srcX, int32_t srcY);
HRESULT DG_MovingBlt(uint32_t flags, surface_info_t* dst, surface_info_t* bg, int32_t bgX, int32_t bgY,
                     surface_info_t* obj, int32_t objX, int32_t objY, int32_t objW, int32_t objH,
                     surface_info_t* stretch, int32_t stX, int32_t stY, int32_t stW, int32_t stH, int32_t clipLeft,
                     int32_t clipTop, int32_t clipRight, int32_t clipBottom, int32_t count,
                     const ui_animation_path* path, SEINFO_CMDQUEUE queue);
HRESULT DG_MovingStretchBlt(surface_info_t* dst, int32_t x, int32_t y, int32_t w, int32_t h, surface_info_t* obj,
                            int32_t sx, int32_t sy, int32_t sw, int32_t sh, surface_info_t* stretch, int32_t stX,
                            int32_t stY, int32_t stW, int32_t stH, int32_t alphaMode, uint8_t srcAlpha,
                            uint8_t dstAlpha, SEINFO_CMDQUEUE queue);
HRESULT DG_BuildAnimationPath(int32_t x0, int32_t y0, int32_t w0, int32_t h0, uint8_t alpha0, int32_t x1, int32_t y1,
                              int32_t w1, int32_t h1, uint8_t alpha1, int32_t reserved, int32_t count,
                              ui_animation_path* path, int32_t delay);

// The engine raster operation of a DG_BitBlt code.
uint32_t DG_EngineRop(int32_t rop);
