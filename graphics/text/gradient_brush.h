// Gradient brush: the colour of one pixel of text drawn with a foreground
// and a background gradient over a rectangle of a surface.
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

class GradientBrush {
public:
    enum Type : uint32_t { kHorizontal = 0, kVertical = 1, kDiagonalDown = 2, kDiagonalUp = 3, kNone = 4 };

    GradientBrush();

    HRESULT SetHorizontal(uint32_t fgStart, uint32_t fgEnd, uint32_t bgStart, uint32_t bgEnd);
    HRESULT SetVertical(uint32_t fgStart, uint32_t fgEnd, uint32_t bgStart, uint32_t bgEnd);
    HRESULT SetDiagonal(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fgStart, uint32_t fgEnd,
                        uint32_t bgStart, uint32_t bgEnd);
    HRESULT Attach(surface_info_t* surface, int32_t x, int32_t y, int32_t width, int32_t height);

    uint32_t GetPixel(int32_t x, int32_t y, uint8_t coverage) const;
    uint32_t ForegroundAt(int32_t x, int32_t y) const;
    uint32_t BackgroundAt(int32_t x, int32_t y) const;
    // The colour source interface of the glyph blitters: a glyph-bitmap cell.
    uint32_t GetColor(int row, int column, int coverage) const
    {
        return GetPixel(column, row, static_cast<uint8_t>(coverage));
    }

    static uint32_t BlendPixel(uint32_t a, uint32_t b, uint8_t weight, int32_t format);
    static int BlendChannel(int a, int b, uint8_t t);

    uint32_t type() const { return m_type; }
    bool attached() const { return m_attached; }
    void corners(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const
    {
        *x0 = m_x0;
        *y0 = m_y0;
        *x1 = m_x1;
        *y1 = m_y1;
    }
    void colours(uint32_t* fgStart, uint32_t* fgEnd, uint32_t* bgStart, uint32_t* bgEnd) const
    {
        *fgStart = m_fgStart;
        *fgEnd = m_fgEnd;
        *bgStart = m_bgStart;
        *bgEnd = m_bgEnd;
    }

private:
    uint32_t At(int32_t a, int32_t b, uint32_t start, uint32_t end) const;
    void SetColours(uint32_t fgStart, uint32_t fgEnd, uint32_t bgStart, uint32_t bgEnd);

    uint32_t m_type;
    SURFACEDESC m_desc;
    bool m_attached;
    int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    uint32_t m_fgStart = 0, m_fgEnd = 0, m_bgStart = 0, m_bgEnd = 0;
    int32_t m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
};

// The gradient colour source of the font renderer.
using GradientFill = GradientBrush;
