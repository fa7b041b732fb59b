// Font renderer: one glyph engine for one font file, text measuring and line
// fitting, and the pen and justification state of text drawing.
#pragma once

#include <pthread.h>

#include "graphics/dg/dg_types.h"
#include "graphics/text/gradient_brush.h"
#include "graphics/text/render_engine.h"

// Draw flags.
constexpr int kFlagCentre = 0x1;
constexpr int kFlagRight = 0x2;
constexpr int kFlagJustify = 0x4;
constexpr int kFlagVCentre = 0x10;
constexpr int kFlagBottom = 0x20;
constexpr int kFlagEllipsisEnd = 0x40;
constexpr int kFlagEllipsisStart = 0x80;
constexpr int kFlagMono = 0x100;
constexpr int kFlagShadow = 0x200;
constexpr int kFlagUnderline = 0x400;
constexpr int kFlagItalic = 0x800;
constexpr int kFlagOutline = 0x1000;
constexpr int kFlagStopAtEdge = 0x2000;
constexpr int kFlagRightToLeft = 0x4000;
constexpr int kFlagWrap = 0x20000;
constexpr int kFlagBlend = 0x100000;
constexpr int kFlagAlphaOnly = 0x200000;
constexpr int kFlagGradient = 0x400000;
// Colour format meaning "already in the surface's format".
constexpr int kColourFormatSurface = 16;
constexpr int kFlagHardBreaks = 0x10000;     // line feeds end lines; cut at the overflow
constexpr int kFlagWrapBreaks = 0x40000;     // wrapping that honours line feeds
constexpr int kFlagBreakSpaces = 0x2000000;  // cut after the last space or tab
constexpr int kFlagBreakWide = 0x4000000;    // ... or after the last wide character
constexpr int kFlagNoPrepare = 0x8000000;    // skip the engine's code preparation

// Result of a drawing: see DrawText.
struct TextDrawResult {
    int drawnWidth;
    int consumed;
    int lines;
};

class FontRenderer {
public:
    // Throws RenderEngineError when no engine can be built for the font.
    explicit FontRenderer(char* fontPath);
    ~FontRenderer();
    FontRenderer(const FontRenderer&) = delete;
    FontRenderer& operator=(const FontRenderer&) = delete;

    void SetFontHeight(int height);
    void SetFontHeightUnscaled(int height);
    void SetHeight(int height, bool lock, bool scale);
    bool SetFontRatio(int ratioWidth, int ratioHeight);
    void SetScript(int languageIndex);
    void SetGradient(GradientFill* gradient) { m_gradient = gradient; }

    int GetLineHeight();
    int GetAscender();
    int GetDescender();
    int GetEngineType();
    int GetClusterLength(int* codes, int count);

    int MeasureString(char* text, char encoding, int height, bool lock);
    int GetStringWidth(char* text, char encoding, int height);
    int FitGlyphs(OTF_GlyphString glyphs, unsigned width, int flags, int start, int* charsOut);
    int GetFitLength(char* text, char encoding, int width, int flags, int height);
    int CountLines(char* text, char encoding, int width, int flags, int height);
    int GetWidthBeforeEllipsis(char* text, char encoding, int width, int height);

    // Text decoding into glyph strings (text_decode.cpp).
    int CharsToBytes(char* text, char encoding, int n);
    void BuildGlyphString(char* text, char encoding, OTF_GlyphString** holder, bool prepare);

    // Drawing (text_draw.cpp). Rectangles are inclusive corners.
    void DrawTextInRect(surface_info_t* surface, int x, int y, int width, int height, int colour, int backColour,
                        char* text, char encoding, int flags, int fontHeight, TextDrawResult* result, int firstLine,
                        int shadowColour, int shadowDx, int shadowDy, int slant, int colourFormat, float angle,
                        float scale, int centreX, int centreY, int clipLeft, int clipRight, int clipTop,
                        int clipBottom);
    void DrawText(surface_info_t* surface, int top, int left, int bottom, int right, int colour, int backColour,
                  char* text, char encoding, int flags, int fontHeight, TextDrawResult* result, int firstLine,
                  int shadowColour, int shadowDy, int shadowDx, int slant, int colourFormat, float angle, float scale,
                  int centreX, int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom);
    void DrawText(surface_info_t* surface, int top, int left, int bottom, int right, int colour, int backColour,
                  char* text, char encoding, int flags, int fontHeight, TextDrawResult* result, int firstLine,
                  int shadowColour, int shadowDy, int shadowDx, int slant, int colourFormat);
    void DrawText_2bit(char* buffer, int height, int width, char colour, char backColour, char* text, char encoding,
                       int flags);

    // Glyph blitters (glyph_blit.cpp): one glyph into a locked surface.
    void DrawGlyphAA(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph record, int top, int left, int bottom,
                     int right, uint32_t colour, uint32_t backColour, int flags, float angle, float scale,
                     int centreX, int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom);
    void DrawGlyphHalo(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph record, int top, int left,
                       int bottom, int right, uint32_t colour, int flags, float angle, float scale, int centreX,
                       int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom);
    void DrawGlyphBlend(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph record, int top, int left,
                        int bottom, int right, uint32_t colour, int flags, float angle, float scale, int centreX,
                        int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom);
    void DrawGlyphMono(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph record, int top, int left,
                       int bottom, int right, uint32_t colour, int flags, float angle, float scale, int centreX,
                       int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom);
    void DrawGlyphGradient(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph record, int top, int left,
                           int bottom, int right, int flags, float angle, float scale, int centreX, int centreY,
                           int clipLeft, int clipRight, int clipTop, int clipBottom);
    void DrawGlyph_2bit(FT_BitmapGlyph glyph, char* buffer, int height, int width, char colour, char backColour);

    // Pen of the last drawing.
    int penX() const { return m_penX; }
    int penY() const { return m_penY; }
    void SetPen(int x, int y)
    {
        m_penX = x;
        m_penY = y;
    }

    RenderEngine* engine() const { return m_engine; }

private:
    // Line walks of the drawing, under the mutex.
    void DrawLine(surface_info_t* surface, int top, int left, int bottom, int right, uint32_t colour,
                  uint32_t backColour, OTF_GlyphString glyphs, int flags, int fontHeight, int firstLine,
                  TextDrawResult* result, float angle, float scale, int centreX, int centreY, int clipLeft,
                  int clipRight, int clipTop, int clipBottom);
    void DrawWrapped(surface_info_t* surface, int top, int left, int bottom, int right, uint32_t colour,
                     uint32_t backColour, OTF_GlyphString glyphs, int flags, int fontHeight, int firstLine,
                     TextDrawResult* result, float angle, float scale, int centreX, int centreY, int clipLeft,
                     int clipRight, int clipTop, int clipBottom);
    void DrawLines(surface_info_t* surface, int top, int left, int bottom, int right, uint32_t colour,
                   uint32_t backColour, OTF_GlyphString glyphs, int flags, int fontHeight, int firstLine,
                   TextDrawResult* result, float angle, float scale, int centreX, int centreY, int clipLeft,
                   int clipRight, int clipTop, int clipBottom);
    // One glyph through the blitter the flags choose.
    void BlitGlyph(const SURFACEDESC& desc, FT_BitmapGlyph glyph, OTF_Glyph record, const dg_rect_t& r,
                   uint32_t colour, uint32_t backColour, int flags, float angle, float scale, int centreX,
                   int centreY, int clipLeft, int clipRight, int clipTop, int clipBottom);
    // The text DrawText draws when an ellipsis flag is set: the caller's text,
    // or a new one (returned through owned) shortened with "...".
    char* EllipsisText(char* text, char encoding, int flags, int fontHeight, int boxWidth, bool* owned);

    // The renderer's mutex, then the engine's shared lock when it has one.
    void Lock();
    void Unlock();
    // Applies a temporary height (not -1) and gives back the height to restore.
    int PushHeight(int height);
    void PopHeight(int height, int saved);

    int m_penX = 0;
    int m_penY = 0;
    pthread_mutex_t m_mutex;
    int m_justifySlack = 0;
    int m_justifySpaces = 0;
    GradientFill* m_gradient = nullptr;
    RenderEngine* m_engine = nullptr;
    int m_ellipsisWidth = 0;
    int m_ellipsisHeight = 0;
};
