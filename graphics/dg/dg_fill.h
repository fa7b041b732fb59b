// Display graphics: constant-colour fills (rectangles, frames, ellipses,
// clipped rectangles), format conversion on the 2D engine and the engine
// colour-format selection shared with the blits.
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

typedef uint32_t SEINFO_CMDQUEUE;

HRESULT DG_DrawRectangle(surface_info_t* handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color,
                         SEINFO_CMDQUEUE queue);
HRESULT DG_DrawFrame(surface_info_t* handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t thickness,
                     uint32_t color);
void DG_FillEllipse(surface_info_t* handle, int32_t centerX, int32_t centerY, int32_t radiusX, int32_t radiusY,
                    uint32_t color);
HRESULT DG_FillClippedRect(surface_info_t* handle, dg_rect_t a, dg_rect_t b, uint32_t color);
HRESULT DG_FormatConv(surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* src,
                      int32_t srcX, int32_t srcY, uint8_t bColorKey, uint8_t bOutputAlpha, uint8_t outputAlpha,
                      SEINFO_CMDQUEUE queue, uint32_t colorKey);

// Engine colour format for drawing onto dst (src may be null); E_FAIL, with
// nothing queued, for a format the engine cannot draw.
HRESULT SetColorFormat(SEINFO_CMDQUEUE queue, surface_info_t* dst, surface_info_t* src);
// The same for a conversion from src into dst.
HRESULT SetColorConvertFormat(SEINFO_CMDQUEUE queue, surface_info_t* dst, surface_info_t* src);
// true when fills and blits onto a surface of this format can be queued.
bool DG_EngineCanDraw(int32_t format);
// true when the engine can write an output alpha into this format.
bool DG_EngineCanWriteAlpha(int32_t format);

// ---- shared with the blits ------------------------------------------------------------

// The destination rectangle of an operation in the caller's coordinates:
// scaled, clipped, offset and cut to the surface.
dg_rect_t DG_DestinationRect(const surface_info_t* dst, int32_t x, int32_t y, int32_t width, int32_t height);
// The source rectangle at (srcX, srcY) of the destination's size, clipped
// and offset by the source's items and cut to the source.
dg_rect_t DG_SourceRect(const surface_info_t* src, int32_t srcX, int32_t srcY, const dg_rect_t& dst);
// Takes src's mutex without blocking while holding dst's, backing off
// (dst released, 10 ms, dst again) until it gets it.
void DG_LockSourceAfter(surface_info_t* dst, surface_info_t* src);
// The constant colour and its alpha as the engine takes them for a fill.
uint32_t DG_FillColorValue(const surface_info_t* s, uint32_t color);
uint32_t DG_FillAlphaValue(const surface_info_t* s, uint32_t color);
