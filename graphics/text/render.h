// Font renderer: one glyph engine for one font file, text measuring and line
// fitting, and the pen and justification state of text drawing.
#pragma once

#include <pthread.h>

#include "graphics/text/render_engine.h"

class GradientFill;

// Draw flags read by line fitting.
constexpr int kFlagHardBreaks = 0x10000;     // line feeds end lines; cut at the overflow
constexpr int kFlagWrapBreaks = 0x40000;     // wrapping that honours line feeds
constexpr int kFlagBreakSpaces = 0x2000000;  // cut after the last space or tab
constexpr int kFlagBreakWide = 0x4000000;    // ... or after the last wide character
constexpr int kFlagNoPrepare = 0x8000000;    // skip the engine's code preparation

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

    RenderEngine* engine() const { return m_engine; }

private:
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
