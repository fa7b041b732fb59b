// Glyph blitters: one glyph bitmap into the memory of a locked surface, one
// blitter per drawing mode, each optionally rotating about a centre point.
#include "graphics/text/glyph_blit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/text/gradient_brush.h"
#include "graphics/text/render.h"

// ---- channel helpers and fixed point -----------------------------------------------

int BlendTowards(int fg, int bg, int a)
{
    if (fg == bg)
        return fg;
    if (fg < bg)
        return fg + (((bg - fg) * (256 - a)) >> 8);
    return bg + (((fg - bg) * a) >> 8);
}

int AlphaBlend(int src, int dst, int a)
{
    if (a == 255)
        return src;
    if (a == 0)
        return dst;
    return ((src * (a + 1)) >> 8) + ((dst * (255 - a)) >> 8);
}

Fixed FixedMul(int a, int b)
{
    const int64_t product = static_cast<int64_t>(a) * b;
    return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(product >> 16)));
}

Fixed FloatToFixed(float x) { return static_cast<Fixed>(x * 65536.0f); }

namespace {

// Wrapping 32-bit arithmetic of the fixed-point formulas.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t MulInt(Fixed f, int n) { return Wrap(static_cast<int64_t>(f) * n); }

// ---- pixel formats --------------------------------------------------------------------

struct Channel {
    uint8_t shift;
    uint8_t bits;
};

struct Layout {
    int format;
    int bytes;
    int count;
    Channel channel[4];
    int alpha;   // index of the alpha channel, -1 for none
};

// Channel layouts, high bits first, of the formats the blending modes split.
const Layout kLayouts[] = {
    {RGB332, 1, 3, {{5, 3}, {2, 3}, {0, 2}, {0, 0}}, -1},
    {RGB565, 2, 3, {{11, 5}, {5, 6}, {0, 5}, {0, 0}}, -1},
    {ARGB8888, 4, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}, 0},
    {RGBA8888, 4, 4, {{24, 8}, {16, 8}, {8, 8}, {0, 8}}, 3},
    {INDEX_2, 1, 4, {{6, 2}, {4, 2}, {2, 2}, {0, 2}}, -1},
    {ARGB4444, 2, 4, {{12, 4}, {8, 4}, {4, 4}, {0, 4}}, -1},
};

const Layout* LayoutOf(int format)
{
    for (const Layout& l : kLayouts)
        if (l.format == format)
            return &l;
    return nullptr;
}

int ChannelOf(uint32_t v, Channel ch) { return static_cast<int>((v >> ch.shift) & ((1u << ch.bits) - 1)); }

// Pixel sizes of the formats written "as is", by mode.
enum Mode { kModeAA, kModeHalo, kModeBlend, kModeMono, kModeGradient };

int PixelBytes(Mode mode, int format)
{
    struct Row {
        int format;
        int bytes;
        bool modes[5];   // AA, halo, blend, mono, gradient
    };
    static const Row kRows[] = {
        {RGB332, 1, {true, true, true, true, true}},
        {INDEX_2, 1, {true, true, false, true, false}},
        {RGB565, 2, {true, true, true, true, true}},
        {ARGB4444, 2, {true, false, false, true, false}},
        {ARGB8888, 4, {true, true, true, true, true}},
        {RGBA8888, 4, {true, true, true, true, true}},
    };
    for (const Row& r : kRows)
        if (r.format == format)
            return r.modes[mode] ? r.bytes : 0;
    return 0;
}

uint32_t ReadPixel(const uint8_t* p, int bytes)
{
    if (bytes == 1)
        return *p;
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WritePixel(uint8_t* p, int bytes, uint32_t v)
{
    if (bytes == 1) {
        *p = static_cast<uint8_t>(v);
    } else if (bytes == 2) {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(p, &s, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// ---- the common frame -----------------------------------------------------------------

// Where one glyph goes: the bitmap window to walk and the mapping of bitmap
// pixels to surface pixels, straight or rotated.
class Frame {
public:
    Frame(const SURFACEDESC& desc, FT_BitmapGlyph glyph, int penX, int penY, int ascender, int top, int left,
          int bottom, int right, float angle, float scale, int centreX, int centreY, int clipLeft, int clipRight,
          int clipTop, int clipBottom)
        : m_desc(desc), m_gx(penX + glyph->left), m_gy(penY + ascender - glyph->top)
    {
        dg_rect_t d = {left, top, right - left + 1, bottom - top + 1};
        const dg_rect_t bitmap = {m_gx, m_gy, static_cast<int32_t>(glyph->bitmap.width),
                                  static_cast<int32_t>(glyph->bitmap.rows)};
        DG_IntersectRect(&d, &d, &bitmap);
        const bool anyUnset = clipLeft == -1 || clipRight == -1 || clipTop == -1 || clipBottom == -1;
        if (angle == 0.0f && !anyUnset) {
            const dg_rect_t clip = {clipLeft, clipTop, clipRight - clipLeft, clipBottom - clipTop};
            DG_IntersectRect(&d, &d, &clip);
        }
        m_c0 = d.x - m_gx;
        m_r0 = d.y - m_gy;
        m_c1 = m_c0 + d.width - 1;
        m_r1 = m_r0 + d.height - 1;
        m_rotated = angle != 0.0f;
        if (!m_rotated)
            return;
        const Fixed a = FloatToFixed(static_cast<float>(-static_cast<double>(angle) * 3.141592653589793 / 180.0));
        m_cs = Fixed_Cos(a);
        m_sn = Fixed_Sin(a);
        m_s = FloatToFixed(scale < 0.0f ? 1.0f : scale);
        m_cx = centreX < 0 ? (left + right) >> 1 : centreX;
        m_cy = centreY < 0 ? (top + bottom) >> 1 : centreY;
        // Rotated pixels land where the clip box allows (an unset side is the
        // drawing rectangle's), never outside the surface; a turned glyph
        // may leave the drawing rectangle.
        m_clipL = std::max(clipLeft < 0 ? left : clipLeft, 0);
        m_clipR = std::min(clipRight < 0 ? right : clipRight, desc.width - 1);
        m_clipT = std::max(clipTop < 0 ? top : clipTop, 0);
        m_clipB = std::min(clipBottom < 0 ? bottom : clipBottom, desc.height - 1);
    }

    int c0() const { return m_c0; }
    int c1() const { return m_c1; }
    int r0() const { return m_r0; }
    int r1() const { return m_r1; }

    // The surface address for bitmap pixel (r, c), or null when it falls
    // outside the clip box of a rotated glyph.
    uint8_t* Target(int r, int c, int bytes) const
    {
        int x = m_gx + c;
        int y = m_gy + r;
        if (m_rotated) {
            const int dx = x - m_cx;
            const int dy = y - m_cy;
            const int32_t xf = Wrap(int64_t{MulInt(m_cs, dx)} + MulInt(m_sn, dy) + IntToFixed(m_cx));
            const int32_t yf = Wrap(int64_t{FixedMul(MulInt(m_s, -dx), m_sn)} + FixedMul(MulInt(m_s, dy), m_cs) +
                                    IntToFixed(m_cy));
            const double X = std::trunc(xf / 65536.0);
            const double Y = std::trunc(yf / 65536.0);
            if (X < m_clipL || X > m_clipR || Y < m_clipT || Y > m_clipB)
                return nullptr;
            x = static_cast<int>(X);
            y = static_cast<int>(Y);
        }
        return static_cast<uint8_t*>(m_desc.virtAddr) + static_cast<ptrdiff_t>(y) * m_desc.pitch +
               static_cast<ptrdiff_t>(x) * bytes;
    }

private:
    const SURFACEDESC& m_desc;
    int m_gx, m_gy;
    int m_c0 = 0, m_r0 = 0, m_c1 = -1, m_r1 = -1;
    bool m_rotated = false;
    Fixed m_cs = 0, m_sn = 0, m_s = 0;
    int m_cx = 0, m_cy = 0;
    int m_clipL = 0, m_clipR = -1, m_clipT = 0, m_clipB = -1;
};

// Row r of a bitmap from the top: a negative pitch stores the rows bottom
// up, the buffer starting with the last row.
const uint8_t* RowOf(const FT_Bitmap& b, int r)
{
    const ptrdiff_t pitch = b.pitch;
    const ptrdiff_t from = pitch >= 0 ? r : static_cast<ptrdiff_t>(b.rows) - 1 - r;
    return b.buffer + from * (pitch >= 0 ? pitch : -pitch);
}

// Coverage 0-255 of bitmap pixel (r, c), read in the bitmap's own pixel
// mode: FreeType hands out 1-bit bitmaps (bitmap fonts, embedded strikes),
// 2- and 4-bit grey levels and colour glyphs as well as 8-bit grey. The
// MBF engine's records (no pixel mode) hold one byte a pixel.
int Coverage(FT_BitmapGlyph glyph, int r, int c)
{
    const FT_Bitmap& b = glyph->bitmap;
    const uint8_t* row = RowOf(b, r);
    switch (b.pixel_mode) {
    case FT_PIXEL_MODE_MONO: return ((row[c >> 3] >> (7 - (c & 7))) & 1) != 0 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2: return ((row[c >> 2] >> (6 - 2 * (c & 3))) & 3) * 85;
    case FT_PIXEL_MODE_GRAY4: return ((row[c >> 1] >> (4 - 4 * (c & 1))) & 15) * 17;
    case FT_PIXEL_MODE_BGRA: return row[4 * c + 3];
    case FT_PIXEL_MODE_GRAY:
        return b.num_grays > 1 && b.num_grays != 256 ? row[c] * 255 / (b.num_grays - 1) : row[c];
    default: return row[c];
    }
}

// Whether the monochrome blitter sets pixel (r, c): one bit a pixel for
// 1-bit bitmaps and the MBF engine's monochrome records, coverage of at
// least half for the others.
bool Inked(FT_BitmapGlyph glyph, int r, int c)
{
    const FT_Bitmap& b = glyph->bitmap;
    if (b.pixel_mode == FT_PIXEL_MODE_MONO || b.pixel_mode == FT_PIXEL_MODE_NONE)
        return ((RowOf(b, r)[c >> 3] >> (7 - (c & 7))) & 1) != 0;
    return Coverage(glyph, r, c) >= 128;
}

int Advance(FT_BitmapGlyph glyph) { return static_cast<int>(glyph->root.advance.x >> 16); }

}  // namespace

// ---- the blitters ---------------------------------------------------------------------

#define FRAME_ARGS                                                                                         \
    desc, glyph, m_penX, m_penY, m_engine->getAscender(), top, left, bottom, right, angle, scale, centreX, \
        centreY, clipLeft, clipRight, clipTop, clipBottom

void FontRenderer::DrawGlyphAA(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph, int top, int left,
                               int bottom, int right, uint32_t colour, uint32_t backColour, int flags, float angle,
                               float scale, int centreX, int centreY, int clipLeft, int clipRight, int clipTop,
                               int clipBottom)
{
    const Layout* layout = LayoutOf(desc.pixelFormat);
    const int bytes = PixelBytes(kModeAA, desc.pixelFormat);
    if (layout != nullptr && bytes > 0) {
        const bool alphaOnly = (flags & kFlagAlphaOnly) != 0 && layout->alpha >= 0;
        const Frame frame(FRAME_ARGS);
        for (int r = frame.r0(); r <= frame.r1(); ++r) {
            for (int c = frame.c0(); c <= frame.c1(); ++c) {
                const int a = Coverage(glyph, r, c);
                if (a == 0)
                    continue;
                uint8_t* p = frame.Target(r, c, bytes);
                if (p == nullptr)
                    continue;
                uint32_t v = 0;
                for (int k = 0; k < layout->count; ++k) {
                    const Channel ch = layout->channel[k];
                    const int fg = ChannelOf(colour, ch);
                    int out;
                    if (alphaOnly)
                        out = k == layout->alpha ? BlendTowards(fg, 0, a) : fg;
                    else
                        out = BlendTowards(fg, ChannelOf(backColour, ch), a);
                    v |= static_cast<uint32_t>(out) << ch.shift;
                }
                WritePixel(p, bytes, v);
            }
        }
    }
    m_penX += Advance(glyph);
}

void FontRenderer::DrawGlyphHalo(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph, int top, int left,
                                 int bottom, int right, uint32_t colour, int, float angle, float scale, int centreX,
                                 int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    const int bytes = PixelBytes(kModeHalo, desc.pixelFormat);
    if (bytes == 0)
        return;
    const Frame frame(FRAME_ARGS);
    const int gx = m_penX + glyph->left;
    const int gy = m_penY + m_engine->getAscender() - glyph->top;
    // The halo reaches one pixel beyond the bitmap where the rectangle has room.
    const int c0 = frame.c0() - (left < gx + frame.c0() ? 1 : 0);
    const int r0 = frame.r0() - (top < gy + frame.r0() ? 1 : 0);
    const int c1 = frame.c1() + (gx + frame.c1() + 1 < right ? 1 : 0);
    const int r1 = frame.r1() + (gy + frame.r1() + 1 < bottom ? 1 : 0);
    const int rows = static_cast<int>(glyph->bitmap.rows);
    const int cols = static_cast<int>(glyph->bitmap.width);
    auto at = [&](int r, int c) { return r >= 0 && r < rows && c >= 0 && c < cols ? Coverage(glyph, r, c) : 0; };
    if (frame.c1() < frame.c0() || frame.r1() < frame.r0())
        return;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const int h = at(r, c) + at(r, c - 1) / 2 + at(r, c + 1) / 2 + at(r - 1, c) / 2 + at(r + 1, c) / 2 +
                          at(r - 1, c - 1) / 4 + at(r - 1, c + 1) / 4 + at(r + 1, c - 1) / 4 + at(r + 1, c + 1) / 4;
            if (h <= 31)
                continue;
            if (uint8_t* p = frame.Target(r, c, bytes))
                WritePixel(p, bytes, colour);
        }
    }
}

void FontRenderer::DrawGlyphBlend(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph, int top, int left,
                                  int bottom, int right, uint32_t colour, int, float angle, float scale, int centreX,
                                  int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    const Layout* layout = LayoutOf(desc.pixelFormat);
    const int bytes = PixelBytes(kModeBlend, desc.pixelFormat);
    if (layout != nullptr && bytes > 0) {
        const Frame frame(FRAME_ARGS);
        for (int r = frame.r0(); r <= frame.r1(); ++r) {
            for (int c = frame.c0(); c <= frame.c1(); ++c) {
                const int a = Coverage(glyph, r, c);
                if (a <= 31)
                    continue;
                uint8_t* p = frame.Target(r, c, bytes);
                if (p == nullptr)
                    continue;
                const uint32_t old = ReadPixel(p, bytes);
                uint32_t v = 0;
                for (int k = 0; k < layout->count; ++k) {
                    const Channel ch = layout->channel[k];
                    v |= static_cast<uint32_t>(AlphaBlend(ChannelOf(colour, ch), ChannelOf(old, ch), a)) << ch.shift;
                }
                WritePixel(p, bytes, v);
            }
        }
    }
    m_penX += Advance(glyph);
}

void FontRenderer::DrawGlyphMono(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph, int top, int left,
                                 int bottom, int right, uint32_t colour, int, float angle, float scale, int centreX,
                                 int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    const int bytes = PixelBytes(kModeMono, desc.pixelFormat);
    if (bytes > 0) {
        const Frame frame(FRAME_ARGS);
        for (int r = frame.r0(); r <= frame.r1(); ++r) {
            for (int c = frame.c0(); c <= frame.c1(); ++c) {
                if (!Inked(glyph, r, c))
                    continue;
                if (uint8_t* p = frame.Target(r, c, bytes))
                    WritePixel(p, bytes, colour);
            }
        }
    }
    m_penX += Advance(glyph);
}

void FontRenderer::DrawGlyphGradient(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph, int top, int left,
                                     int bottom, int right, int, float angle, float scale, int centreX, int centreY,
                                     int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    const int bytes = PixelBytes(kModeGradient, desc.pixelFormat);
    if (bytes > 0 && m_gradient != nullptr) {
        const Frame frame(FRAME_ARGS);
        for (int r = frame.r0(); r <= frame.r1(); ++r) {
            for (int c = frame.c0(); c <= frame.c1(); ++c) {
                const int a = Coverage(glyph, r, c);
                if (a <= 31)
                    continue;
                if (uint8_t* p = frame.Target(r, c, bytes))
                    WritePixel(p, bytes, m_gradient->GetColor(r, c, a));
            }
        }
    }
    m_penX += Advance(glyph);
}

#undef FRAME_ARGS

void FontRenderer::DrawGlyph_2bit(FT_BitmapGlyph glyph, char* buffer, int height, int width, char colour,
                                  char backColour)
{
    m_penX += glyph->left;
    const int ascender = m_engine->getAscender();
    for (int r = 0; r < static_cast<int>(glyph->bitmap.rows); ++r) {
        for (int c = 0; c < static_cast<int>(glyph->bitmap.width); ++c) {
            const int a = Coverage(glyph, r, c);
            if (a < 64)
                continue;
            const int x = c + m_penX;
            const int y = ascender + r + m_penY - glyph->top;
            if (x < 0 || x >= width || y < 0 || y >= height)
                continue;
            const int p = x + width * y;
            const int shift = (3 - p % 4) * 2;
            const int bits = (a >= 128 ? colour : backColour) & 3;
            uint8_t& byte = reinterpret_cast<uint8_t&>(buffer[p / 4]);
            byte = static_cast<uint8_t>((byte & ~(3 << shift)) | (bits << shift));
        }
    }
    m_penX -= glyph->left;
    m_penX += Advance(glyph);
}
