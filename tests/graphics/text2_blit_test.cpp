// Glyph blitters on hand-made glyph bitmaps in plain memory surfaces: the
// channel helpers, fixed point, each mode's formats, thresholds, clipping
// and rotation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "graphics/text/freetype_engine.h"
#include "graphics/text/glyph_blit.h"
#include "graphics/text/render.h"
#include "tests/graphics/text_fonts.h"

namespace text2_blit_test {

namespace {

TEST(GlyphBlitMath, ChannelHelpersAndFixedPoint)
{
    // BlendTowards works in 256ths, so a weight of 255 stops one short at 254 and 128 gives 127.
    // AlphaBlend below reaches its first colour exactly at 255.
    EXPECT_EQ(BlendTowards(255, 0, 255), 254);
    EXPECT_EQ(BlendTowards(255, 0, 0), 0);
    EXPECT_EQ(BlendTowards(0, 255, 128), 127);
    EXPECT_EQ(BlendTowards(9, 9, 17), 9);
    EXPECT_EQ(AlphaBlend(200, 100, 255), 200);
    EXPECT_EQ(AlphaBlend(200, 100, 0), 100);
    EXPECT_EQ(AlphaBlend(255, 0, 127), 127);
    EXPECT_EQ(FloatToFixed(1.5f), 0x18000);
    EXPECT_EQ(FloatToFixed(-1.5f), -0x18000);
    // Both factors are 16.16, so the product has to come back down by 16 bits: 1.5 times 2.0 is
    // 3.0, or 0x30000.
    EXPECT_EQ(FixedMul(0x18000, 0x20000), 0x30000);
    EXPECT_EQ(FixedMul(-0x10000, 0x8000), -0x8000);
    // The quarter-wave table tops out at 65534.
    EXPECT_EQ(Fixed_Cos(0), 65534);
    EXPECT_EQ(Fixed_Sin(FloatToFixed(-1.5707964f)), -65534);
}

// A memory surface with a guard band around it, and a glyph of given coverage.
class BlitTest : public testing::Test {
protected:
    // The guard is as long as one row of a 4-byte format, 16 x 4 bytes, so a pixel written one row
    // past the end lands in it.
    static constexpr int kW = 16;
    static constexpr int kH = 16;
    static constexpr int kGuard = 64;

    void SetUp() override
    {
        REQUIRE_FONT(textfonts::kLatin);
        std::vector<char> path(textfonts::kLatin, textfonts::kLatin + std::strlen(textfonts::kLatin) + 1);
        m_renderer = new FontRenderer(path.data());
    }
    void TearDown() override { delete m_renderer; }

    // Rebuilds the buffer as guard, pixels, guard: 0xA5 everywhere first, then the fill byte over
    // the middle. The descriptor points into m_mem, so resizing that vector elsewhere would leave
    // virtAddr dangling; call this again for a new format.
    void MakeSurface(int format, int bytes, uint8_t fill = 0)
    {
        m_bytes = bytes;
        m_mem.assign(static_cast<size_t>(kW * kH * bytes + 2 * kGuard), 0xA5);
        std::memset(m_mem.data() + kGuard, fill, static_cast<size_t>(kW * kH * bytes));
        m_desc = SURFACEDESC{};
        m_desc.width = kW;
        m_desc.height = kH;
        m_desc.pitch = kW * bytes;
        m_desc.pixelFormat = format;
        m_desc.virtAddr = m_mem.data() + kGuard;
    }

    // A glyph bitmap of rows x cols bytes, origin such that its top-left
    // pixel lands at surface (x, y).
    void MakeGlyph(int rows, int cols, std::vector<uint8_t> bitmap, int advance = 7)
    {
        // The FreeType record keeps only a raw pointer, so the bytes have to live in m_bitmap for
        // as long as the glyph is drawn.
        m_bitmap = std::move(bitmap);
        // Clearing the record also resets pixel mode and bearings, so a caller that wants another
        // pixel mode, pitch or width sets it afterwards.
        m_glyph = FT_BitmapGlyphRec{};
        m_glyph.bitmap.rows = static_cast<unsigned>(rows);
        m_glyph.bitmap.width = static_cast<unsigned>(cols);
        m_glyph.bitmap.pitch = cols;
        m_glyph.bitmap.buffer = m_bitmap.data();
        // The advance of an FT_Glyph is in 16.16 pixels, unlike the 26.6 of a glyph slot.
        m_glyph.root.advance.x = static_cast<FT_Pos>(advance) << 16;
    }

    // With zero bearings the top row lands at pen y plus the ascender, so the ascender is taken
    // off first. Drawing moves the pen, so this is needed again before another draw at a known
    // place.
    void PlaceAt(int x, int y)
    {
        m_glyph.left = 0;
        m_glyph.top = 0;
        m_renderer->SetPen(x, y - m_renderer->GetAscender());
    }

    // Copies only m_bytes into a zeroed word, so narrow formats compare without stray high bits.
    // The values expected by the tests rely on little-endian byte order.
    uint32_t Pixel(int x, int y) const
    {
        uint32_t v = 0;
        std::memcpy(&v, m_mem.data() + kGuard + (y * kW + x) * m_bytes, static_cast<size_t>(m_bytes));
        return v;
    }

    bool GuardsIntact() const
    {
        for (int i = 0; i < kGuard; ++i)
            if (m_mem[static_cast<size_t>(i)] != 0xA5 || m_mem[m_mem.size() - 1 - static_cast<size_t>(i)] != 0xA5)
                return false;
        return true;
    }

    FT_BitmapGlyph G() { return &m_glyph; }

    // The edges top to right are inclusive, hence the defaults of kH - 1 and kW - 1. The clip box
    // comes last, in the order left, right, top, bottom, and -1 throughout means there is none.
    void AA(uint32_t colour, uint32_t back, int flags = 0, float angle = 0.0f, int cx = -1, int cy = -1,
            int top = 0, int left = 0, int bottom = kH - 1, int right = kW - 1, int clipL = -1, int clipR = -1,
            int clipT = -1, int clipB = -1)
    {
        m_renderer->DrawGlyphAA(m_desc, G(), OTF_Glyph{}, top, left, bottom, right, colour, back, flags, angle, 1.0f,
                                cx, cy, clipL, clipR, clipT, clipB);
    }

    FontRenderer* m_renderer = nullptr;
    std::vector<uint8_t> m_mem;
    int m_bytes = 4;
    SURFACEDESC m_desc{};
    std::vector<uint8_t> m_bitmap;
    FT_BitmapGlyphRec m_glyph{};
};

// Coverage 200 goes 200/256 of the way from background to colour: 255 becomes 199, or 0xC7, a
// 5-bit 31 becomes 24, a 6-bit 63 becomes 49 and a 4-bit 15 becomes 11. With kFlagAlphaOnly the
// colour stays whole and the same 0xC7 goes into alpha.
TEST_F(BlitTest, AntiAliasingFadesTowardsTheBackgroundOrInAlpha)
{
    struct Case {
        int format, bytes;
        uint32_t colour, back;
        int flags;
        uint32_t expected;
    } const cases[] = {
        {ARGB8888, 4, 0xFFFFFFFF, 0xFF000000, 0, 0xFFC7C7C7},
        {ARGB8888, 4, 0xFFFFFFFF, 0xFF000000, kFlagAlphaOnly, 0xC7FFFFFF},
        {RGBA8888, 4, 0xFFFFFFFF, 0x000000FF, 0, 0xC7C7C7FF},
        {RGBA8888, 4, 0xFFFFFFFF, 0x000000FF, kFlagAlphaOnly, 0xFFFFFFC7},
        {RGB565, 2, 0xFFFF, 0x0000, 0, (24u << 11) | (49u << 5) | 24u},
        {RGB332, 1, 0xFF, 0x00, 0, (5u << 5) | (5u << 2) | 2u},
        {ARGB4444, 2, 0xFFFF, 0x0000, 0, 0xBBBB},
        {INDEX_2, 1, 0xFF, 0x00, 0, 0xAA},
    };
    for (const Case& c : cases) {
        MakeSurface(c.format, c.bytes);
        MakeGlyph(1, 2, {200, 0});
        PlaceAt(3, 4);
        AA(c.colour, c.back, c.flags);
        EXPECT_EQ(Pixel(3, 4), c.expected) << "format " << c.format << " flags " << c.flags;
        // The pixel stays 0 even where the background is 0xFF000000, so the background colour is
        // mixed in but not painted.
        EXPECT_EQ(Pixel(4, 4), 0u) << "coverage 0 is left alone";
        EXPECT_EQ(m_renderer->penX(), 3 + 7);
    }
}

TEST_F(BlitTest, BlendingReadsThePixel)
{
    MakeSurface(RGB332, 1, 0x00);
    MakeGlyph(1, 4, {255, 128, 31, 32});
    PlaceAt(0, 0);
    std::memset(m_mem.data() + kGuard, 0x00, kW);
    // Full coverage must give the colour itself whatever was there, so this pixel starts at 0x42
    // and not at 0.
    m_mem[kGuard] = 0x42;
    m_renderer->DrawGlyphBlend(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFF, 0, 0.0f, -1.0f, -1, -1, -1, -1,
                               -1, -1);
    EXPECT_EQ(Pixel(0, 0), 0xFFu);
    // Coverage 128 of 255 halves each field and truncates: 7 becomes 3 and 3 becomes 1, so 3 << 5
    // | 3 << 2 | 1 is 0x6D.
    EXPECT_EQ(Pixel(1, 0), 0x6Du);

    MakeSurface(ARGB8888, 4, 0x00);
    MakeGlyph(1, 3, {128, 31, 32});
    PlaceAt(0, 0);
    m_renderer->DrawGlyphBlend(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFF00FF00, 0, 0.0f, -1.0f, -1, -1,
                               -1, -1, -1, -1);
    // Here the divisor is 255: 255 x 128 / 255 is 128, or 0x80, where the 256ths of the
    // anti-aliased mode would give 0x7F.
    EXPECT_EQ(Pixel(0, 0), 0x80008000u) << "alpha is blended like the colours";
    EXPECT_EQ(Pixel(1, 0), 0x00u) << "coverage 31 is not blended";
    EXPECT_EQ(Pixel(2, 0), 0x20002000u) << "coverage 32 is";
}

TEST_F(BlitTest, HaloAroundASinglePixel)
{
    // A full pixel spreads to all eight neighbours; at 127 the four corners drop out and the sides
    // stay.
    struct Case {
        uint8_t coverage;
        bool sides, diagonals, centre;
    } const cases[] = {{255, true, true, true}, {127, true, false, true}};
    for (const Case& c : cases) {
        MakeSurface(ARGB8888, 4);
        MakeGlyph(1, 1, {c.coverage});
        PlaceAt(5, 5);
        const int pen = m_renderer->penX();
        m_renderer->DrawGlyphHalo(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFF123456, 0, 0.0f, -1.0f, -1, -1,
                                  -1, -1, -1, -1);
        EXPECT_EQ(m_renderer->penX(), pen) << "the halo does not move the pen";
        EXPECT_EQ(Pixel(5, 5) != 0, c.centre);
        for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            EXPECT_EQ(Pixel(5 + dx, 5 + dy) != 0, c.sides) << int(c.coverage);
        for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
            EXPECT_EQ(Pixel(5 + dx, 5 + dy) != 0, c.diagonals) << int(c.coverage);
        EXPECT_EQ(Pixel(7, 5), 0u);
    }
    // No room in the rectangle: the halo stays inside it.
    MakeSurface(ARGB8888, 4);
    MakeGlyph(1, 1, {255});
    PlaceAt(5, 5);
    // Top, left, bottom and right are all 5, and being inclusive they leave one cell, which is
    // still drawn.
    m_renderer->DrawGlyphHalo(m_desc, G(), OTF_Glyph{}, 5, 5, 5, 5, 0xFF123456, 0, 0.0f, -1.0f, -1, -1, -1, -1, -1,
                              -1);
    EXPECT_EQ(Pixel(4, 5), 0u);
    EXPECT_EQ(Pixel(5, 4), 0u);
    EXPECT_NE(Pixel(5, 5), 0u);
}

TEST_F(BlitTest, MonochromeBitsAndUnhandledFormats)
{
    MakeSurface(RGB565, 2);
    MakeGlyph(1, 2, {0xA0, 0x00});   // pitch 2: bits 1010 0000
    // MakeGlyph took 2 as the pitch in bytes; the real width is 10 bits, so the row runs on into
    // its second byte.
    m_glyph.bitmap.width = 10;
    PlaceAt(0, 0);
    m_renderer->DrawGlyphMono(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0x1234, 0, 0.0f, -1.0f, -1, -1, -1,
                              -1, -1, -1);
    EXPECT_EQ(Pixel(0, 0), 0x1234u);
    EXPECT_EQ(Pixel(1, 0), 0u);
    EXPECT_EQ(Pixel(2, 0), 0x1234u);
    EXPECT_EQ(Pixel(3, 0), 0u);

    // Formats a mode does not handle: nothing written, the pen still advances.
    struct Case {
        int format, bytes;
    } const cases[] = {{ARGB1555, 2}, {RGBA5551, 2}, {RGBA4444, 2}, {RAW32, 4}, {ARGB4444, 2}};
    for (const Case& c : cases) {
        MakeSurface(c.format, c.bytes);
        MakeGlyph(1, 1, {255});
        PlaceAt(0, 0);
        m_renderer->DrawGlyphBlend(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFFFF, 0, 0.0f, -1.0f, -1, -1, -1,
                                   -1, -1, -1);
        m_renderer->DrawGlyphHalo(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFFFF, 0, 0.0f, -1.0f, -1, -1, -1,
                                  -1, -1, -1);
        if (c.format != ARGB4444)
            AA(0xFFFF, 0);
        EXPECT_EQ(Pixel(0, 0), 0u) << c.format;
        // Blend and anti-aliased each advance by 7 and the halo not at all, giving 14, or 7 where
        // the anti-aliased draw was left out.
        EXPECT_EQ(m_renderer->penX(), c.format != ARGB4444 ? 14 : 7);
    }
}

TEST_F(BlitTest, GradientModeAsksTheBrushPerCell)
{
    MakeSurface(ARGB8888, 4);
    MakeGlyph(1, 3, {31, 32, 255});
    PlaceAt(0, 0);
    GradientBrush brush;
    brush.SetHorizontal(0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00);
    m_renderer->SetGradient(&brush);
    m_renderer->DrawGlyphGradient(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0, 0.0f, -1.0f, -1, -1, -1, -1,
                                  -1, -1);
    EXPECT_EQ(Pixel(0, 0), 0u) << "coverage 31 is not drawn";
    // The brush's rectangle is empty: cells at column >= 0 take the background end.
    EXPECT_EQ(Pixel(1, 0), 0xFF00FF00u);
    // Coverage 32 and 255 give the same colour: past the threshold, coverage no longer fades the
    // brush.
    EXPECT_EQ(Pixel(2, 0), 0xFF00FF00u);
    EXPECT_EQ(m_renderer->penX(), 7);
}

TEST_F(BlitTest, ClippedToTheRectangleAndTheClipBox)
{
    MakeSurface(ARGB8888, 4);
    MakeGlyph(3, 3, std::vector<uint8_t>(9, 255), 3);
    PlaceAt(2, 2);
    // The rectangle starts at (3, 3) and the glyph at (2, 2), so its first row and column are cut
    // and four of its nine pixels remain.
    AA(0xFFFFFFFF, 0, 0, 0.0f, -1, -1, 3, 3, 15, 15);
    EXPECT_EQ(Pixel(2, 2), 0u);
    EXPECT_EQ(Pixel(2, 3), 0u);
    EXPECT_NE(Pixel(3, 3), 0u);
    EXPECT_NE(Pixel(4, 4), 0u);
    EXPECT_EQ(m_renderer->penX(), 5) << "the full advance";

    MakeSurface(ARGB8888, 4);
    // The draw above left the pen at 5, so the glyph must be placed again.
    PlaceAt(2, 2);
    AA(0xFFFFFFFF, 0, 0, 0.0f, -1, -1, 0, 0, 15, 15, 0, 3, 0, 15);   // clip box {0, 0, 3, 15}
    EXPECT_NE(Pixel(2, 2), 0u);
    // The clip box's right edge of 3 is exclusive, unlike the rectangle's: column 2 is drawn,
    // column 3 is not.
    EXPECT_EQ(Pixel(3, 2), 0u);
}

TEST_F(BlitTest, RotationTurnsAStrokeAndStaysInsideTheSurface)
{
    MakeSurface(ARGB8888, 4);
    MakeGlyph(1, 4, {255, 255, 255, 255});
    PlaceAt(8, 8);   // stroke from (8, 8) to (11, 8); centre (8, 8)
    AA(0xFFFFFFFF, 0, 0, 90.0f, 8, 8);
    // The sine of a right angle is 65534/65536 and positions truncate, so
    // the stroke's last pixel lands on the one before it.
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(Pixel(8, 8 + k), 0u) << k;
    // 3 x 65534 / 65536 is just under 3 and truncates to 2, so row 10 is the last one inked.
    EXPECT_EQ(Pixel(8, 11), 0u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Pixel(8 + k, 8) != 0, k == 0) << k;
    // A line one row high: the turned stroke leaves the drawing rectangle
    // and is kept by the clip box alone; without a clip box the rectangle
    // is the clip box.
    for (bool clipped : {true, false}) {
        MakeSurface(ARGB8888, 4);
        PlaceAt(8, 8);
        if (clipped)
            AA(0xFFFFFFFF, 0, 0, 90.0f, 8, 8, 8, 0, 8, kW - 1, 0, kW - 1, 0, kH - 1);
        else
            AA(0xFFFFFFFF, 0, 0, 90.0f, 8, 8, 8, 0, 8, kW - 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Pixel(8, 8 + k) != 0, clipped || k == 0) << clipped << " " << k;
    }
    // A clip box reaching past the surface: the pixels that would land
    // outside are not written.
    MakeSurface(ARGB8888, 4);
    // Turned about (2, 12), twelve pixels would reach well below row 15, the last row; the first
    // one over would hit the guard.
    MakeGlyph(1, 12, std::vector<uint8_t>(12, 255));
    PlaceAt(2, 12);
    AA(0xFFFFFFFF, 0, 0, 90.0f, 2, 12, 0, 0, kH - 1, kW - 1, 0, 1000, 0, 1000);
    EXPECT_TRUE(GuardsIntact());
    // Row 15 is still drawn, so the stroke is cut pixel by pixel and not dropped whole.
    EXPECT_NE(Pixel(2, 15), 0u);
}

// One bitmap in FreeType's pixel modes (1-bit with padded rows, 2- and
// 4-bit grey, 8-bit grey with padded rows or stored bottom up, colour):
// every blitter reads each in its own mode and draws what the one-byte
// record of the same coverage draws.
TEST_F(BlitTest, EveryPixelModeIsReadInItsOwnLayout)
{
    // Eleven columns fill no whole number of bytes at 1, 2 or 4 bits, so each packed row ends in a
    // partly used byte.
    constexpr int kRows = 3, kCols = 11;
    // Coverage each mode can hold: 0 and 255 (1 bit), or multiples of 85.
    auto coverage = [](int r, int c, bool levels) {
        // Neighbouring cells and rows differ: row 0 starts 0, 3, 2, 1 and row 1 starts 1, 0, 3, 2,
        // so a mistaken bit or row order shows.
        const int v = (r * 5 + c * 3) % 4;
        return levels ? v * 85 : (v >= 2 ? 255 : 0);
    };
    struct Mode {
        const char* name;
        unsigned char pixelMode;
        bool levels;
        int pitch;  // bytes a row, negative: bottom up
        int grays;
    };
    // Pitches of 4 for eleven bits and 16 for eleven bytes leave padding, so a reader that steps
    // by width instead of pitch goes wrong.
    const Mode modes[] = {
        {"1-bit", FT_PIXEL_MODE_MONO, false, 4, 2},
        {"2-bit", FT_PIXEL_MODE_GRAY2, true, 3, 4},
        {"4-bit", FT_PIXEL_MODE_GRAY4, true, 6, 16},
        {"8-bit, padded rows", FT_PIXEL_MODE_GRAY, true, 16, 256},
        {"8-bit, bottom up", FT_PIXEL_MODE_GRAY, true, -kCols, 256},
        {"colour", FT_PIXEL_MODE_BGRA, true, 4 * kCols, 256},
    };
    auto encode = [&](const Mode& m) {
        const int stride = m.pitch < 0 ? -m.pitch : m.pitch;
        std::vector<uint8_t> bytes(static_cast<size_t>(stride * kRows), 0);
        for (int r = 0; r < kRows; ++r) {
            // With a negative pitch the buffer still starts at the lowest address, so the top row
            // goes into the last stride: r = 0 lands at index 2.
            uint8_t* row = bytes.data() + (m.pitch < 0 ? kRows - 1 - r : r) * stride;
            for (int c = 0; c < kCols; ++c) {
                const int v = coverage(r, c, m.levels);
                switch (m.pixelMode) {
                // The leftmost pixel takes the highest bits: column 0 is shifted by 7, column 9 by
                // 6 in the next byte.
                case FT_PIXEL_MODE_MONO: row[c / 8] |= static_cast<uint8_t>((v != 0) << (7 - c % 8)); break;
                case FT_PIXEL_MODE_GRAY2: row[c / 4] |= static_cast<uint8_t>((v / 85) << (6 - 2 * (c % 4))); break;
                case FT_PIXEL_MODE_GRAY4: row[c / 2] |= static_cast<uint8_t>((v / 17) << (4 - 4 * (c % 2))); break;
                // Coverage goes in alpha; the blue of 0x11 is present in each cell, even at
                // coverage 0, and must not change the result.
                case FT_PIXEL_MODE_BGRA: row[4 * c + 3] = static_cast<uint8_t>(v), row[4 * c] = 0x11; break;
                default: row[c] = static_cast<uint8_t>(v); break;
                }
            }
        }
        return bytes;
    };
    GradientBrush brush;
    brush.SetHorizontal(0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00);
    m_renderer->SetGradient(&brush);
    using Blit = std::function<void()>;
    // Each lambda reads the current surface and glyph when it is called, so one entry draws both
    // the reference and the encoded bitmap.
    const std::pair<const char*, Blit> blitters[] = {
        {"anti-aliased", [this] { AA(0xFFFFFFFF, 0xFF000000); }},
        {"blend",
         [this] {
             m_renderer->DrawGlyphBlend(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFF00FF00, 0, 0.0f,
                                          -1.0f, -1, -1, -1, -1, -1, -1);
         }},
        {"halo",
         [this] {
             m_renderer->DrawGlyphHalo(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFF123456, 0, 0.0f,
                                         -1.0f, -1, -1, -1, -1, -1, -1);
         }},
        {"gradient",
         [this] {
             m_renderer->DrawGlyphGradient(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0, 0.0f, -1.0f, -1,
                                             -1, -1, -1, -1, -1);
         }},
        {"monochrome",
         [this] {
             m_renderer->DrawGlyphMono(m_desc, G(), OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFF00FF00, 0, 0.0f,
                                         -1.0f, -1, -1, -1, -1, -1, -1);
         }},
    };
    for (const Mode& m : modes) {
        for (const auto& blitter : blitters) {
            SCOPED_TRACE(std::string(m.name) + ", " + blitter.first);
            // The one-byte record of the same coverage (the monochrome
            // blitter: its bits) as the reference.
            MakeSurface(ARGB8888, 4);
            std::vector<uint8_t> reference(kRows * kCols);
            for (int r = 0; r < kRows; ++r)
                for (int c = 0; c < kCols; ++c)
                    reference[size_t(r * kCols + c)] = static_cast<uint8_t>(coverage(r, c, m.levels));
            // The monochrome blitter reads a plain record as bits, so its reference is packed,
            // with coverage 128 and up set: 85 stays blank and 170 inks.
            const bool bits = std::string(blitter.first) == "monochrome";
            if (bits) {
                std::vector<uint8_t> packed(size_t(2 * kRows), 0);
                for (int r = 0; r < kRows; ++r)
                    for (int c = 0; c < kCols; ++c)
                        packed[size_t(r * 2 + c / 8)] |=
                            static_cast<uint8_t>((coverage(r, c, m.levels) >= 128) << (7 - c % 8));
                MakeGlyph(kRows, kCols, packed);
                m_glyph.bitmap.pitch = 2;
            } else {
                MakeGlyph(kRows, kCols, reference);
            }
            PlaceAt(2, 3);
            blitter.second();
            // Copied before MakeSurface wipes the buffer for the second draw.
            const std::vector<uint8_t> want = m_mem;
            MakeSurface(ARGB8888, 4);
            MakeGlyph(kRows, kCols, encode(m));
            m_glyph.bitmap.pitch = m.pitch;
            m_glyph.bitmap.pixel_mode = m.pixelMode;
            m_glyph.bitmap.num_grays = static_cast<unsigned short>(m.grays);
            // Needed again because the reference draw moved the pen.
            PlaceAt(2, 3);
            blitter.second();
            EXPECT_TRUE(m_mem == want);
            EXPECT_TRUE(GuardsIntact());
        }
    }
    // The 2-bit buffer too.
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        std::vector<char> want(64, 0), got(64, 0);
        std::vector<uint8_t> reference(kRows * kCols);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                reference[size_t(r * kCols + c)] = static_cast<uint8_t>(coverage(r, c, m.levels));
        MakeGlyph(kRows, kCols, reference);
        m_renderer->SetPen(0, -m_renderer->GetAscender());
        // The four coverages end up as three values in this buffer: 0, then 1 for 85, and 3 for
        // both 170 and 255.
        m_renderer->DrawGlyph_2bit(G(), want.data(), 8, 16, 3, 1);
        MakeGlyph(kRows, kCols, encode(m));
        m_glyph.bitmap.pitch = m.pitch;
        m_glyph.bitmap.pixel_mode = m.pixelMode;
        m_glyph.bitmap.num_grays = static_cast<unsigned short>(m.grays);
        m_renderer->SetPen(0, -m_renderer->GetAscender());
        m_renderer->DrawGlyph_2bit(G(), got.data(), 8, 16, 3, 1);
        EXPECT_EQ(got, want);
    }
}

// A bitmap font's glyph as FreeType hands it out: one bit a pixel. Each
// blitter inks exactly its set pixels.
TEST_F(BlitTest, ABitmapFontsGlyphsInkTheirSetPixels)
{
    REQUIRE_FONT(textfonts::kBitmap);
    FreetypeRenderer engine(textfonts::kBitmap);
    engine.ChangeHeight(16);
    int code = 'H';
    OTF_Glyph h{};
    engine.getGlyphIndices(&h, 1, &code);
    FT_Glyph image = nullptr;
    engine.getGlyph(h, &image, true, 0);
    ASSERT_NE(image, nullptr);
    // The cast below is only valid for a bitmap glyph; an outline glyph has another record type.
    ASSERT_EQ(image->format, FT_GLYPH_FORMAT_BITMAP);
    auto* glyph = reinterpret_cast<FT_BitmapGlyph>(image);
    const FT_Bitmap& b = glyph->bitmap;
    ASSERT_EQ(b.pixel_mode, FT_PIXEL_MODE_MONO);
    // A larger glyph would be clipped, and the ink count below would no longer match.
    ASSERT_LE(int(b.width), kW);
    ASSERT_LE(int(b.rows), kH);
    auto set = [&](int r, int c) { return ((b.buffer[r * b.pitch + c / 8] >> (7 - c % 8)) & 1) != 0; };
    int bits = 0;
    for (int r = 0; r < int(b.rows); ++r)
        for (int c = 0; c < int(b.width); ++c)
            bits += set(r, c);
    // An empty glyph would pass the checks below without proving a thing, so a fair amount of ink
    // is demanded.
    ASSERT_GT(bits, 20);
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode == 0 ? "anti-aliased" : mode == 1 ? "blend" : "monochrome");
        MakeSurface(ARGB8888, 4);
        // This glyph has its own bearings, which PlaceAt would not touch; subtracting left and
        // adding top puts its top-left pixel at (0, 0).
        m_renderer->SetPen(-glyph->left, glyph->top - m_renderer->GetAscender());
        if (mode == 0)
            m_renderer->DrawGlyphAA(m_desc, glyph, OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFFFFFFFF, 0xFF000000, 0,
                                    0.0f, 1.0f, -1, -1, -1, -1, -1, -1);
        else if (mode == 1)
            m_renderer->DrawGlyphBlend(m_desc, glyph, OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFFFFFFFF, 0, 0.0f, -1.0f,
                                       -1, -1, -1, -1, -1, -1);
        else
            m_renderer->DrawGlyphMono(m_desc, glyph, OTF_Glyph{}, 0, 0, kH - 1, kW - 1, 0xFFFFFFFF, 0, 0.0f, -1.0f,
                                      -1, -1, -1, -1, -1, -1);
        int inked = 0, misplaced = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool on = Pixel(x, y) != 0;
                inked += on;
                // The bounds come first so that set never reads outside the bitmap; past them a
                // pixel has to be blank.
                misplaced += on != (y < int(b.rows) && x < int(b.width) && set(y, x));
            }
        EXPECT_EQ(inked, bits);
        EXPECT_EQ(misplaced, 0);
    }
    // Has to come last: glyph and b both refer to the memory of image.
    engine.freeGlyph(image);
}

TEST_F(BlitTest, TwoBitBufferThresholds)
{
    // The values sit at the cut-offs: 63 stores 0, 64 stores 1 and 128 stores 3, which packs to
    // 0x1C.
    MakeGlyph(1, 3, {63, 64, 128});
    std::vector<char> buffer(4, 0);
    m_renderer->SetPen(0, -m_renderer->GetAscender());
    m_renderer->DrawGlyph_2bit(G(), buffer.data(), 2, 8, 3, 1);
    // Pixels 0, 1, 2 in bits 7-6, 5-4, 3-2 of byte 0.
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), (0u << 6) | (1u << 4) | (3u << 2));
    EXPECT_EQ(m_renderer->penX(), 7);
}

}  // namespace

}  // namespace text2_blit_test
