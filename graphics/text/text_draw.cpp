// Font renderer: drawing text into surfaces: the ellipsis, shadow, underline,
// italic and colour-format handling of DrawText, the single-line walk and
// the two multi-line walks.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_surface.h"
#include "graphics/dg/dg_sync.h"
#include "graphics/text/render.h"
#include "graphics/text/text_decode.h"
#include "platform/coord_scale.h"

namespace {

// Passed as fontHeight, this leaves the engine at its current height: DrawText then neither sets a
// height nor restores one.
constexpr int kKeepHeight = -1;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kSpace = 32;

// EllipsisText steps back and writes the dots in two-byte units for these two encodings and in
// single bytes for the rest.
bool IsUtf16(char encoding) { return encoding == kEncodingUtf16LE || encoding == kEncodingUtf16BE; }

// Division by 2 rounded toward negative infinity.
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// "..." as three 16-bit units in the text's byte order.
void PutUtf16Dots(char* out, char encoding)
{
    // Writes six bytes and no terminator; the zeroed buffer of EllipsisText supplies that. The dot
    // goes into the first byte of each unit in little-endian order and into the second in
    // big-endian order.
    for (int i = 0; i < 3; ++i) {
        out[2 * i] = encoding == kEncodingUtf16LE ? '.' : '\0';
        out[2 * i + 1] = encoding == kEncodingUtf16LE ? '\0' : '.';
    }
}

// Vertical pen offset of a block of `lines` lines, the first shown being firstLine.
int BlockOffset(int flags, int boxHeight, int lineHeight, int firstLine, int lines)
{
    // Lines before firstLine take no room. With boxHeight 99, lineHeight 20, firstLine 1 and 4
    // lines, 99 - 60 leaves 39: centred text starts at 19, bottom text at 39. A block taller than
    // the box gives a negative offset, and the two walks then skip lines until the offset reaches
    // zero.
    const int free = boxHeight + lineHeight * (firstLine - lines);
    if (flags & kFlagVCentre)
        return FloorHalf(free);
    if (flags & kFlagBottom)
        return free;
    return 0;
}

// Frees the glyph string when its scope closes. DrawText and DrawText_2bit both close that scope
// before Unlock, so the string is released while the renderer is still locked.
struct GlyphStringHolder {
    OTF_GlyphString* gs = nullptr;
    ~GlyphStringHolder() { FreeGlyphString(&gs); }
};

// Box edges are held to +-2^28 pixels (surfaces are at most 65535 wide):
// the widths, centres, shadow offsets and coordinate scaling formed from
// them stay inside int32 however far out the caller's box lies.
constexpr int64_t kEdgeLimit = int64_t(1) << 28;
// Takes 64 bits so that a caller can add two ints first and clamp the true sum.
int HoldEdge(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kEdgeLimit, kEdgeLimit)); }

}  // namespace

void FontRenderer::DrawTextInRect(surface_info_t* surface, int x, int y, int width, int height, int colour,
                                  int backColour, char* text, char encoding, int flags, int fontHeight,
                                  TextDrawResult* result, int firstLine, int shadowColour, int shadowDx, int shadowDy,
                                  int slant, int colourFormat, float angle, float scale, int centreX, int centreY,
                                  int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    // DrawText wants inclusive edges: x 10 and width 100 give right 109. It also takes vertical
    // values before horizontal ones, hence y before x and shadowDy before shadowDx.
    DrawText(surface, y, x, HoldEdge(int64_t(y) + height - 1), HoldEdge(int64_t(x) + width - 1), colour, backColour,
             text, encoding, flags, fontHeight,
             result, firstLine, shadowColour, shadowDy, shadowDx, slant, colourFormat, angle, scale, centreX, centreY,
             clipLeft, clipRight, clipTop, clipBottom);
}

void FontRenderer::DrawText(surface_info_t* surface, int top, int left, int bottom, int right, int colour,
                            int backColour, char* text, char encoding, int flags, int fontHeight,
                            TextDrawResult* result, int firstLine, int shadowColour, int shadowDy, int shadowDx,
                            int slant, int colourFormat)
{
    // Angle 0 and the -1 values for scale, centre and clip edges pass unchanged through DrawLine
    // and BlitGlyph to the glyph drawing methods.
    DrawText(surface, top, left, bottom, right, colour, backColour, text, encoding, flags, fontHeight, result,
             firstLine, shadowColour, shadowDy, shadowDx, slant, colourFormat, 0.0f, -1.0f, -1, -1, -1, -1, -1, -1);
}

// Returns the caller's own text when it fits whole or when no buffer can be allocated. Otherwise
// the result is a new string holding the dots, and *owned tells the caller to free it.
char* FontRenderer::EllipsisText(char* text, char encoding, int flags, int fontHeight, int boxWidth, bool* owned)
{
    *owned = false;
    const int total = TextByteLength(text, encoding);
    if (GetFitLength(text, encoding, boxWidth, 0, fontHeight) == total)
        return text;
    // A box narrower than "..." leaves no room: nothing fits beside the dots
    // (the width would otherwise be read as a huge unsigned one).
    int avail = GetWidthBeforeEllipsis(text, encoding, boxWidth, fontHeight);
    if (avail < 0)
        avail = 0;
    // Length in bytes of the leading part that fits beside the dots; the start ellipsis below does
    // its own search and ignores it.
    int keep = GetFitLength(text, encoding, avail, flags, fontHeight);
    // A cut text first gives up one unit. In UTF-16, 8 fitting bytes become 6. In single-byte
    // text, 5 fitting bytes become 4, and the ReadChar step further down adds the character at
    // that place again, so the cut falls at 5.
    if (keep != 0 && keep < total) {
        if (!IsUtf16(encoding))
            keep -= 1;
        else if (keep >= 2)
            keep -= 2;
    }
    const bool utf16 = IsUtf16(encoding);

    if (flags & kFlagEllipsisStart) {
        int p = 0;
        // Drops characters from the front until all that is left fits beside the dots. A reported
        // length of zero or less counts as one byte, so the loop moves on in every round.
        while (p < total && GetFitLength(text + p, encoding, avail, flags, fontHeight) < total - p) {
            int b = 1;
            ReadChar(text + p, encoding, &b, this, false);
            p += b > 0 ? b : 1;
        }
        // No end of the text fits beside the dots: the dots alone.
        if (p > total)
            p = total;
        // The clamp above matters here: a last character reported longer than the bytes left would
        // make this negative, and a huge size once cast for calloc and memcpy.
        const int rest = total - p;
        // Eight spare bytes hold the six of the UTF-16 dots and a two-byte terminator. Other
        // encodings need three and one. The terminator is simply what calloc zeroed.
        char* buf = static_cast<char*>(std::calloc(static_cast<size_t>(rest) + 8, 1));
        if (buf == nullptr)
            return text;
        if (utf16) {
            PutUtf16Dots(buf, encoding);
            std::memcpy(buf + 6, text + p, static_cast<size_t>(rest));
        } else {
            std::memcpy(buf, "...", 3);
            std::memcpy(buf + 3, text + p, static_cast<size_t>(rest));
        }
        *owned = true;
        return buf;
    }

    // Sized for the whole text although only a part is copied, so neither keep nor cut can overrun
    // it.
    char* buf = static_cast<char*>(std::calloc(static_cast<size_t>(total) + 8, 1));
    if (buf == nullptr)
        return text;
    if (utf16) {
        std::memcpy(buf, text, static_cast<size_t>(keep));
        PutUtf16Dots(buf + keep, encoding);
    } else {
        int b = 1;
        if (keep < total)
            ReadChar(text + keep, encoding, &b, this, false);
        // The character starting at keep stays in front of the dots, even when keep is 0. Its
        // length is added whole, then held to the end of the text.
        int cut = keep + (keep < total ? b : 0);
        if (cut > total)
            cut = total;
        std::memcpy(buf, text, static_cast<size_t>(cut));
        std::memcpy(buf + cut, "...", 3);
    }
    *owned = true;
    return buf;
}

void FontRenderer::DrawText(surface_info_t* surface, int top, int left, int bottom, int right, int colour,
                            int backColour, char* text, char encoding, int flags, int fontHeight,
                            TextDrawResult* result, int firstLine, int shadowColour, int shadowDy, int shadowDx,
                            int slant, int colourFormat, float angle, float scale, int centreX, int centreY,
                            int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    // Formed from the caller's edges before they are held below, so the offset applies to the true
    // position. The 64-bit sums cannot overflow.
    const int64_t shadowY = int64_t(top) + shadowDy, shadowX = int64_t(left) + shadowDx;
    top = HoldEdge(top);
    left = HoldEdge(left);
    bottom = HoldEdge(bottom);
    right = HoldEdge(right);
    // Read before SetHeight changes it, to be put back after drawing.
    const int saved = m_engine->getHeight();
    bool owned = false;
    char* buf = text;
    if (flags & (kFlagEllipsisEnd | kFlagEllipsisStart))
        buf = EllipsisText(text, encoding, flags, fontHeight, right - left + 1, &owned);

    if (colourFormat != kColourFormatSurface) {
        SURFACEDESC desc{};
        // The colours are converted once, here, so everything below works in the surface's own
        // format. If the description cannot be read or the formats already match, they stay as
        // given.
        if (DG_GetSurfaceDesc(surface, &desc) == S_OK && desc.pixelFormat != colourFormat) {
            colour = static_cast<int>(DG_ConvertColor(colourFormat, static_cast<uint32_t>(colour), desc.pixelFormat));
            backColour =
                static_cast<int>(DG_ConvertColor(colourFormat, static_cast<uint32_t>(backColour), desc.pixelFormat));
            shadowColour =
                static_cast<int>(DG_ConvertColor(colourFormat, static_cast<uint32_t>(shadowColour), desc.pixelFormat));
        }
    }

    // Held over layout, drawing and the restoring of height and italics, because engine settings
    // and the pen members are shared state that outlives one call.
    Lock();
    {
        GlyphStringHolder glyphs;
        BuildGlyphString(buf, encoding, &glyphs.gs, (flags & kFlagNoPrepare) == 0);
        m_engine->applyLayout(glyphs.gs, encoding, false, text);
        if (fontHeight != kKeepHeight)
            SetHeight(fontHeight, false, true);
        if (flags & kFlagItalic)
            m_engine->setItalic(true, slant);
        // The shadow goes first so that the text covers it where they overlap. It has no underline
        // and passes no result, leaving the report to the text pass. Only its top and left move;
        // bottom and right remain those of the text box.
        if (flags & kFlagShadow) {
            DrawLine(surface, HoldEdge(shadowY), HoldEdge(shadowX), bottom, right, static_cast<uint32_t>(shadowColour),
                     static_cast<uint32_t>(backColour), *glyphs.gs, flags & ~(kFlagShadow | kFlagUnderline),
                     fontHeight, firstLine, nullptr, angle, scale, centreX, centreY, clipLeft, clipRight, clipTop,
                     clipBottom);
            flags &= ~kFlagShadow;
        }
        DrawLine(surface, top, left, bottom, right, static_cast<uint32_t>(colour), static_cast<uint32_t>(backColour),
                 *glyphs.gs, flags, fontHeight, firstLine, result, angle, scale, centreX, centreY, clipLeft,
                 clipRight, clipTop, clipBottom);
        // Undoes the changes made above, so the next caller finds the engine upright and at the
        // height it had.
        if (flags & kFlagItalic)
            m_engine->setItalic(false, slant);
        if (fontHeight != kKeepHeight)
            SetHeight(saved, false, false);
        // The walks count glyphs, while the caller gets bytes. The count is taken against buf, so
        // with an ellipsis it is an offset into the shortened text, and it must be converted
        // before buf is freed.
        if (result != nullptr)
            result->consumed = CharsToBytes(buf, encoding, result->consumed);
    }
    Unlock();
    if (owned)
        std::free(buf);
}

void FontRenderer::BlitGlyph(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph record, const dg_rect_t& r,
                             uint32_t colour, uint32_t backColour, int flags, float angle, float scale, int centreX,
                             int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    // The glyph methods take inclusive edges, so an empty rectangle arrives with right one less
    // than left.
    const int top = r.y;
    const int left = r.x;
    const int bottom = r.y + r.height - 1;
    const int right = r.x + r.width - 1;
    // The first matching style wins: mono, then blend, then gradient, then antialiased. A gradient
    // request without a gradient set draws nothing.
    if (flags & kFlagMono) {
        DrawGlyphMono(desc, glyph, record, top, left, bottom, right, colour, flags, angle, scale, centreX, centreY,
                      clipLeft, clipRight, clipTop, clipBottom);
    } else if (flags & kFlagBlend) {
        DrawGlyphBlend(desc, glyph, record, top, left, bottom, right, colour, flags, angle, scale, centreX, centreY,
                       clipLeft, clipRight, clipTop, clipBottom);
    } else if (flags & kFlagGradient) {
        if (m_gradient != nullptr)
            DrawGlyphGradient(desc, glyph, record, top, left, bottom, right, flags, angle, scale, centreX, centreY,
                              clipLeft, clipRight, clipTop, clipBottom);
    } else {
        // The halo uses the background colour and has to precede the glyph, which is drawn over
        // it.
        if (flags & kFlagOutline)
            DrawGlyphHalo(desc, glyph, record, top, left, bottom, right, backColour, flags, angle, scale, centreX,
                          centreY, clipLeft, clipRight, clipTop, clipBottom);
        DrawGlyphAA(desc, glyph, record, top, left, bottom, right, colour, backColour, flags, angle, scale, centreX,
                    centreY, clipLeft, clipRight, clipTop, clipBottom);
    }
}

void FontRenderer::DrawLine(surface_info_t* surface, int top, int left, int bottom, int right, uint32_t colour,
                            uint32_t backColour, OTF_GlyphString glyphs, int flags, int fontHeight, int firstLine,
                            TextDrawResult* result, float angle, float scale, int centreX, int centreY, int clipLeft,
                            int clipRight, int clipTop, int clipBottom)
{
    // Reset before any early return, so a refused call leaves the pen at 0 and a zeroed result.
    m_penX = 0;
    if (result != nullptr)
        *result = TextDrawResult{0, 0, 0};
    if ((flags & (kFlagMono | kFlagOutline)) && (flags & (kFlagBlend | kFlagAlphaOnly)))
        return;
    // Hard breaks are tested before wrapping. Each walk clears the flags that led to it and calls
    // back here once per line with a copied glyph string, which is what ends the recursion.
    if (flags & kFlagHardBreaks) {
        DrawLines(surface, top, left, bottom, right, colour, backColour, glyphs, flags, fontHeight, firstLine, result,
                  angle, scale, centreX, centreY, clipLeft, clipRight, clipTop, clipBottom);
        return;
    }
    if (flags & (kFlagWrap | kFlagWrapBreaks)) {
        DrawWrapped(surface, top, left, bottom, right, colour, backColour, glyphs, flags, fontHeight, firstLine,
                    result, angle, scale, centreX, centreY, clipLeft, clipRight, clipTop, clipBottom);
        return;
    }

    const int l = CoordScale_X(left);
    const int t = CoordScale_Y(top);
    // Scales the edge one past the box and steps back, so neighbouring boxes still meet. If the
    // scale doubled, right 99 would become 199, where scaling 99 itself would give 198.
    const int r = CoordScale_X(right + 1) - 1;
    const int b = CoordScale_Y(bottom + 1) - 1;
    dg_rect_t rect = {l, t, r - l + 1, b - t + 1};

    // The glyphs are written through the surface's memory: nothing without the lock.
    if (DG_Lock(surface, 0, 0, 0) != S_OK)
        return;
    SURFACEDESC desc{};
    DG_GetSurfaceDesc(surface, &desc);
    // The clip rectangle is applied before the destination offset, so it is in the caller's scaled
    // coordinates; the surface bounds are applied after it. An empty clip must release the surface
    // lock before leaving.
    if (desc.dstClipEnable) {
        DG_IntersectRect(&rect, &rect, &desc.dstClip);
        if (rect.width == 0 || rect.height == 0) {
            DG_Unlock(surface);
            return;
        }
    }
    if (desc.dstOffsetEnable) {
        rect.x += desc.dstOffset.x;
        rect.y += desc.dstOffset.y;
    }
    const dg_rect_t whole = {0, 0, desc.width, desc.height};
    DG_IntersectRect(&rect, &rect, &whole);

    int y0 = 0;
    if (flags & kFlagVCentre)
        y0 = ((b - t) - m_engine->getLineHeight()) / 2;
    else if (flags & kFlagBottom)
        y0 = (b - t) - m_engine->getLineHeight();

    const int boxWidth = r - l + 1;
    int x0 = 0;
    // Width of right-to-left text, at most the box. The pen starts this far right of the line
    // start and walks back: 60 pixels of text in a 100-pixel box start at 60.
    int tw = 0;
    if (flags & (kFlagCentre | kFlagRight | kFlagRightToLeft)) {
        const int w = m_engine->getStringAdvanceX(&glyphs);
        if (flags & kFlagCentre)
            x0 = (boxWidth - w) / 2;
        else if (flags & kFlagRight)
            x0 = boxWidth - w;
        else
            tw = w < boxWidth ? w : boxWidth;
    } else if (flags & kFlagJustify) {
        const int w = m_engine->getStringAdvanceX(&glyphs);
        // Text as wide as the box or wider has no slack, so its spaces keep their normal width.
        m_justifySlack = boxWidth - w > 0 ? boxWidth - w : 0;
        m_justifySpaces = 0;
        for (int i = 0; i < glyphs.used; ++i)
            m_justifySpaces += glyphs.glyphs[i].c == kSpace ? 1 : 0;
    }

    m_penX = l + x0;
    m_penY = t + y0;
    if (desc.dstOffsetEnable) {
        m_penX += desc.dstOffset.x;
        m_penY += desc.dstOffset.y;
    }
    // Kept because the pen moves on; the underline starts here.
    const int lineStart = m_penX;
    const bool rtl = (flags & kFlagRightToLeft) != 0;
    if (rtl)
        m_penX += tw;

    for (int i = 0; i < glyphs.used;) {
        FT_Glyph image = nullptr;
        // One image may stand for several glyphs, and k is how many it used up. Fewer than one
        // counts as one, or the loop would stay on the same glyph.
        int k = m_engine->getGlyphString(&glyphs.glyphs[i], glyphs.used - i, &image, true, flags);
        if (k < 1)
            k = 1;
        if (image == nullptr) {
            i += k;
            continue;
        }
        // FreeType places the common glyph record first in a bitmap glyph, which makes this cast
        // valid for a rendered image.
        FT_BitmapGlyph glyph = reinterpret_cast<FT_BitmapGlyph>(image);
        // FreeType gives the advance in 16.16 fixed point; the shift keeps whole pixels.
        const int advance = static_cast<int>(glyph->root.advance.x >> 16);
        int glyphLeft = 0;
        // Right to left, the pen marks the glyph's right edge, so the advance comes off before
        // drawing. A glyph that would cross the left edge is freed and ends the line undrawn.
        if (rtl) {
            m_penX -= advance;
            glyphLeft = m_penX;
            if (m_penX < l) {
                m_engine->freeGlyph(image);
                break;
            }
        } else if ((flags & kFlagStopAtEdge) && r - m_penX < advance) {
            // The whole advance must fit before the right edge, otherwise the glyph is left out
            // rather than clipped. The image is freed on this exit too.
            m_engine->freeGlyph(image);
            break;
        }
        // This loop adds no advance itself for left-to-right text, so the pen has to be moved by
        // the drawing methods.
        BlitGlyph(desc, glyph, glyphs.glyphs[i], rect, colour, backColour, flags, angle, scale, centreX, centreY,
                  clipLeft, clipRight, clipTop, clipBottom);
        // Dividing what is left by the spaces still to come spreads the remainder: a slack of 10
        // over 3 spaces gives 3, 3 and 4, with nothing lost to rounding.
        if ((flags & kFlagJustify) && glyphs.glyphs[i].c == kSpace && m_justifySpaces > 0) {
            const int share = m_justifySlack / m_justifySpaces;
            m_penX += share;
            m_justifySlack -= share;
            m_justifySpaces -= 1;
        }
        m_engine->freeGlyph(image);
        bool stop = false;
        if (rtl) {
            // Drawing may have moved the pen, so it returns to this glyph's left edge, where the
            // next one ends.
            m_penX = glyphLeft;
            stop = m_penX < l;
            if (result != nullptr)
                *result = TextDrawResult{stop ? boxWidth : r - m_penX, i + 1, 0};
        } else {
            // The result is rewritten after each drawn glyph, so it stays valid if the loop breaks
            // on a later one. Reaching the right edge reports the full box width rather than an
            // overshoot.
            stop = m_penX >= r;
            if (result != nullptr)
                *result = TextDrawResult{stop ? boxWidth : m_penX - l, i + 1, 0};
        }
        if (stop)
            break;
        i += k;
    }
    // The pen has walked back to the line's start; adding the width puts it at the text's right
    // end, which gives the underline a positive width.
    if (rtl)
        m_penX += tw;
    DG_Unlock(surface);

    if (flags & kFlagUnderline) {
        const int lh = m_engine->getLineHeight();
        // A sixteenth of the line height, but at least 1 for small fonts: 12 gives 1, where the
        // division would give 0, and 40 gives 2. The unsigned compare catches heights from -15 to
        // 15 in one test.
        const int thickness = static_cast<unsigned>(lh + 15) < 31u ? 1 : lh / 16;
        // Centred on the baseline, which lies one ascender below the pen's top, and then cut to
        // the clipped box.
        dg_rect_t u = {lineStart, m_penY + m_engine->getAscender() - thickness / 2, m_penX - lineStart, thickness};
        DG_IntersectRect(&u, &rect, &u);
        if (u.width > 0 && u.height > 0)
            DG_DrawRectangle(surface, u.x, u.y, u.width, u.height, colour, 0);
    }
}

void FontRenderer::DrawWrapped(surface_info_t* surface, int top, int left, int bottom, int right, uint32_t colour,
                               uint32_t backColour, OTF_GlyphString glyphs, int flags, int fontHeight, int firstLine,
                               TextDrawResult* result, float angle, float scale, int centreX, int centreY,
                               int clipLeft, int clipRight, int clipTop, int clipBottom)
{
    // FitGlyphs needs the wrap flags to choose its breaks, while DrawLine must not see them, or
    // every line would enter this walk again.
    const int fitFlags = flags;
    flags &= ~(kFlagWrap | kFlagWrapBreaks);
    const unsigned width = static_cast<unsigned>(right - left + 1);

    // A line feed wider than the box fits nowhere: it takes a line of its own.
    auto fit = [&](int pos) {
        const int n = FitGlyphs(glyphs, width, fitFlags, pos, nullptr);
        return n == 0 && glyphs.glyphs[pos].c == kLineFeed ? 1 : n;
    };

    // A first pass counts the lines, since centring and bottom alignment need the total. If
    // nothing fits at some position, it leaves before drawing, and the result keeps the zeros
    // DrawLine gave it.
    int lines = 0;
    for (int pos = 0; pos < glyphs.used; ++lines) {
        const int n = fit(pos);
        if (n == 0)
            return;
        pos += n;
    }
    const int lh = m_engine->getLineHeight();
    // The block is placed once as a whole. Afterwards the vertical flags go, or DrawLine would
    // align each line again within its own remaining box.
    int y0 = BlockOffset(flags, bottom - top, lh, firstLine, lines);
    flags &= ~(kFlagVCentre | kFlagBottom);

    int pos = 0;
    int line = 0;
    while (pos < glyphs.used) {
        // Repeats the first pass's calculation with the same inputs, so n is at least 1 here.
        const int n = fit(pos);
        // Lines before firstLine or above the box are not drawn, but they are still counted and
        // their height still added. A line starting above the bottom edge is drawn even if its
        // lower part gets clipped.
        if (line >= firstLine && y0 >= 0) {
            if (!(top + y0 < bottom))
                break;
            if (glyphs.glyphs[pos].c != kLineFeed) {
                OTF_GlyphString* lineGlyphs = nullptr;
                CopyGlyphRange(&lineGlyphs, glyphs.size, glyphs.used, glyphs.glyphs, pos, n);
                // The last line of the text is not justified: it keeps its natural word spacing.
                int lineFlags = flags;
                if (pos + n >= glyphs.used)
                    lineFlags &= ~kFlagJustify;
                // Trims the copy only, so alignment does not measure invisible glyphs: "ab" with
                // carriage return and line feed goes from 4 glyphs to 2. One trailing space is
                // dropped likewise. pos still advances by the full n.
                const int lastCode = glyphs.glyphs[pos + n - 1].c;
                if (n >= 2 && lastCode == kLineFeed)
                    lineGlyphs->used -= glyphs.glyphs[pos + n - 2].c == kCarriageReturn ? 2 : 1;
                else if (n >= 2 && lastCode == kSpace)
                    lineGlyphs->used -= 1;
                DrawLine(surface, top + y0, left, bottom, right, colour, backColour, *lineGlyphs, lineFlags,
                         fontHeight, 0, nullptr, angle, scale, centreX, centreY, clipLeft, clipRight, clipTop,
                         clipBottom);
                FreeGlyphString(&lineGlyphs);
            }
        }
        pos += n;
        line += 1;
        y0 += lh;
    }
    // Counts include the skipped lines. After an early break, pos is the first glyph of the line
    // that found no room.
    if (result != nullptr)
        *result = TextDrawResult{0, pos, line};
}

void FontRenderer::DrawLines(surface_info_t* surface, int top, int left, int bottom, int right, uint32_t colour,
                             uint32_t backColour, OTF_GlyphString glyphs, int flags, int fontHeight, int firstLine,
                             TextDrawResult* result, float angle, float scale, int centreX, int centreY, int clipLeft,
                             int clipRight, int clipTop, int clipBottom)
{
    // One line more than there are feeds, so a text ending in a feed counts an empty last line
    // when the block is placed.
    const int lines = CountLineFeeds(glyphs) + 1;
    flags &= ~kFlagHardBreaks;
    const int lh = m_engine->getLineHeight();
    int y0 = BlockOffset(flags, bottom - top, lh, firstLine, lines);
    flags &= ~(kFlagVCentre | kFlagBottom);

    int lineStart = 0;
    int line = 0;
    for (int j = 0; j < glyphs.used; ++j) {
        const bool lineFeed = glyphs.glyphs[j].c == kLineFeed;
        // Only a line feed or the last glyph closes a line; everything else just extends it.
        if (!lineFeed && j != glyphs.used - 1)
            continue;
        if (line >= firstLine && y0 >= 0) {
            if (!(top + y0 < bottom))
                break;
            // For "ab", carriage return, line feed, "cd", the feed at index 3 gives 3 - 0 - 1 = 2
            // glyphs, and the end at index 5 gives 5 - 4 + 1 = 2. Checking lineStart < j first
            // keeps the look back inside the line. Empty lines stay 0 and only take up height.
            int count = 0;
            if (lineFeed && lineStart < j)
                count = j - lineStart - (glyphs.glyphs[j - 1].c == kCarriageReturn ? 1 : 0);
            else if (!lineFeed)
                count = j - lineStart + 1;
            if (count > 0) {
                OTF_GlyphString* lineGlyphs = nullptr;
                CopyGlyphRange(&lineGlyphs, glyphs.size, glyphs.used, glyphs.glyphs, lineStart, count);
                DrawLine(surface, top + y0, left, bottom, right, colour, backColour, *lineGlyphs, flags, fontHeight,
                         0, nullptr, angle, scale, centreX, centreY, clipLeft, clipRight, clipTop, clipBottom);
                FreeGlyphString(&lineGlyphs);
            }
        }
        lineStart = j + 1;
        y0 += lh;
        line += 1;
    }
    // lineStart is one past the last line walked, or the start of the first line that found no
    // room.
    if (result != nullptr)
        *result = TextDrawResult{0, lineStart, line};
}

// Draws one line straight into a caller's buffer, without surface, wrapping or ellipsis, at
// whatever height the engine has now.
void FontRenderer::DrawText_2bit(char* buffer, int height, int width, char colour, char backColour, char* text,
                                 char encoding, int flags)
{
    Lock();
    {
        GlyphStringHolder glyphs;
        BuildGlyphString(text, encoding, &glyphs.gs, (flags & kFlagNoPrepare) == 0);
        m_engine->applyLayout(glyphs.gs, encoding, false, text);
        const int lh = m_engine->getLineHeight();
        // Rounding down matters when the line is taller than the buffer: height 16 and line height
        // 19 give -3, which becomes -2.
        m_penY = (flags & kFlagVCentre) ? FloorHalf(height - lh) : (flags & kFlagBottom) ? height - lh : 0;
        m_penX = 0;
        if (flags & (kFlagCentre | kFlagRight)) {
            const int w = m_engine->getStringAdvanceX(glyphs.gs);
            m_penX = (flags & kFlagCentre) ? (width - w) / 2 : width - w;
        }
        // Glyphs are fetched singly here; one without an image is skipped.
        for (int i = 0; i < glyphs.gs->used; ++i) {
            FT_Glyph image = nullptr;
            m_engine->getGlyph(glyphs.gs->glyphs[i], &image, true, 0);
            if (image == nullptr)
                continue;
            DrawGlyph_2bit(reinterpret_cast<FT_BitmapGlyph>(image), buffer, height, width, colour, backColour);
            m_engine->freeGlyph(image);
        }
    }
    Unlock();
}
