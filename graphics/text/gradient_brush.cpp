// Gradient brush: two gradients blended by glyph coverage, channel by channel
// in the attached surface's pixel format.
#include "graphics/text/gradient_brush.h"

#include <algorithm>
#include <utility>

#include "graphics/dg/dg_surface.h"

namespace {

struct Channel {
    uint8_t shift;
    uint8_t bits;
};

struct Layout {
    int32_t formats[3];
    int count;
    Channel channel[4];
};

// Channel layouts, most significant bits first.
const Layout kLayouts[] = {
    {{0, -1, -1}, 3, {{5, 3}, {2, 3}, {0, 2}}},
    {{1, -1, -1}, 3, {{11, 5}, {5, 6}, {0, 5}}},
    {{2, 3, 10}, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}},
    {{7, -1, -1}, 4, {{15, 1}, {10, 5}, {5, 5}, {0, 5}}},
    {{8, 9, 12}, 4, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}},
    {{11, -1, -1}, 4, {{11, 5}, {6, 5}, {1, 5}, {0, 1}}},
};

const Layout* LayoutOf(int32_t format)
{
    for (const Layout& l : kLayouts)
        for (int32_t f : l.formats)
            if (f == format)
                return &l;
    return nullptr;
}

// The low 8 bits of a diagonal weight; a box without area has none.
uint8_t DiagonalWeight(int64_t num, int64_t den) { return static_cast<uint8_t>(den == 0 ? 0 : num * 255 / den); }

}  // namespace

GradientBrush::GradientBrush() : m_type(kNone), m_desc{}, m_attached(false) {}

int GradientBrush::BlendChannel(int a, int b, uint8_t t)
{
    if (a < b)
        return a + (((b - a) * (255 - t)) >> 8);
    if (b < a)
        return b + ((t * (a - b)) >> 8);
    return a;
}

uint32_t GradientBrush::BlendPixel(uint32_t a, uint32_t b, uint8_t weight, int32_t format)
{
    const Layout* layout = LayoutOf(format);
    if (layout == nullptr)
        return 0;
    uint32_t out = 0;
    for (int k = 0; k < layout->count; ++k) {
        const Channel ch = layout->channel[k];
        const uint32_t mask = (1u << ch.bits) - 1;
        const int ca = static_cast<int>((a >> ch.shift) & mask);
        const int cb = static_cast<int>((b >> ch.shift) & mask);
        out |= (static_cast<uint32_t>(BlendChannel(ca, cb, weight)) & mask) << ch.shift;
    }
    return out;
}

void GradientBrush::SetColours(uint32_t fgStart, uint32_t fgEnd, uint32_t bgStart, uint32_t bgEnd)
{
    m_fgStart = fgStart;
    m_fgEnd = fgEnd;
    m_bgStart = bgStart;
    m_bgEnd = bgEnd;
}

HRESULT GradientBrush::SetHorizontal(uint32_t fgStart, uint32_t fgEnd, uint32_t bgStart, uint32_t bgEnd)
{
    m_type = kHorizontal;
    SetColours(fgStart, fgEnd, bgStart, bgEnd);
    return S_OK;
}

HRESULT GradientBrush::SetVertical(uint32_t fgStart, uint32_t fgEnd, uint32_t bgStart, uint32_t bgEnd)
{
    m_type = kVertical;
    SetColours(fgStart, fgEnd, bgStart, bgEnd);
    return S_OK;
}

HRESULT GradientBrush::SetDiagonal(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fgStart,
                                   uint32_t fgEnd, uint32_t bgStart, uint32_t bgEnd)
{
    uint32_t type = kDiagonalDown;
    if (x1 < x0) {
        // Corner 1 never lies left of corner 0: swap corners and colour pairs.
        type = y1 >= y0 ? kDiagonalUp : kDiagonalDown;
        std::swap(x0, x1);
        std::swap(y0, y1);
        std::swap(fgStart, fgEnd);
        std::swap(bgStart, bgEnd);
    } else if (y1 < y0) {
        type = kDiagonalUp;
    }
    m_type = type;
    m_x0 = x0;
    m_y0 = y0;
    m_x1 = x1;
    m_y1 = y1;
    SetColours(fgStart, fgEnd, bgStart, bgEnd);
    return S_OK;
}

HRESULT GradientBrush::Attach(surface_info_t* surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (DG_GetSurfaceDesc(surface, &m_desc) != S_OK) {
        m_attached = false;
        return E_FAIL;
    }
    m_attached = true;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    return S_OK;
}

uint32_t GradientBrush::At(int32_t a, int32_t b, uint32_t start, uint32_t end) const
{
    const int32_t format = m_desc.pixelFormat;
    switch (m_type) {
    case kHorizontal:
        if (a <= m_x)
            return start;
        if (a >= m_x + m_width)
            return end;
        return BlendPixel(end, start, static_cast<uint8_t>((int64_t{a - m_x} * 255) / m_width), format);
    case kVertical:
        if (b <= m_y)
            return start;
        if (b >= m_y + m_height)
            return end;
        return BlendPixel(end, start, static_cast<uint8_t>((int64_t{b - m_y} * 255) / m_height), format);
    case kDiagonalDown:
        if (a <= std::min(m_x, m_x0) || b <= std::min(m_y, m_y0))
            return start;
        if (a >= std::max(m_x1, m_x + m_width) || b >= std::max(m_y1, m_y + m_height))
            return end;
        if (int64_t{m_x1 - m_x0} * (m_y1 - m_y0) == 0)
            return start;
        return BlendPixel(end, start,
                          DiagonalWeight(int64_t{a - m_x0} * (b - m_y0), int64_t{m_x1 - m_x0} * (m_y1 - m_y0)),
                          format);
    case kDiagonalUp:
        if (a <= std::min(m_x, m_x0) || b >= std::max(m_y0, m_y + m_height))
            return start;
        if (a >= std::max(m_x1, m_x + m_width) || b <= std::min(m_y, m_y1))
            return end;
        if (int64_t{m_x1 - m_x0} * (m_y0 - m_y1) == 0)
            return start;
        return BlendPixel(end, start,
                          DiagonalWeight(int64_t{a - m_x0} * (b - m_y1), int64_t{m_x1 - m_x0} * (m_y0 - m_y1)),
                          format);
    default:
        return 0;
    }
}

uint32_t GradientBrush::ForegroundAt(int32_t x, int32_t y) const { return At(x, y, m_fgStart, m_fgEnd); }

uint32_t GradientBrush::BackgroundAt(int32_t x, int32_t y) const { return At(x, y, m_bgStart, m_bgEnd); }

uint32_t GradientBrush::GetPixel(int32_t a, int32_t b, uint8_t coverage) const
{
    bool before = false;
    bool after = false;
    switch (m_type) {
    case kHorizontal:
        before = a <= m_x;
        after = a >= m_x + m_width;
        break;
    case kVertical:
        before = b <= m_y;
        after = b >= m_y + m_height;
        break;
    case kDiagonalDown:
        before = a <= std::min(m_x, m_x0) || b <= std::min(m_y, m_y0);
        after = a >= std::max(m_x1, m_x + m_width) || b >= std::max(m_y1, m_y + m_height);
        break;
    case kDiagonalUp:
        before = a <= std::min(m_x, m_x0) || b <= std::min(m_y, m_y1);
        after = a >= std::max(m_x1, m_x + m_width) || b >= std::max(m_y0, m_y + m_height);
        break;
    default:
        return 0;
    }
    const bool diagonal = m_type == kDiagonalDown || m_type == kDiagonalUp;
    if (before || (diagonal && (m_x1 == m_x0 || m_y1 == m_y0)))
        return m_bgStart;
    if (after)
        return m_bgEnd;
    return BlendPixel(ForegroundAt(a, b), BackgroundAt(a, b), coverage, m_desc.pixelFormat);
}
