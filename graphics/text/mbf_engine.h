// Glyph engine for ".mbf" font files, driving the MBF font and layout kit.
#pragma once

#include <cstdint>

#include "graphics/text/render_engine.h"
#include "platform/board_handle.h"

#include "font_kit.h"

class ArphicRenderer : public RenderEngine {
public:
    // Throws RenderEngineError(-1) when the font or the kit cannot be used.
    explicit ArphicRenderer(const char* fontPath);
    ~ArphicRenderer() override;

    void ChangeHeight(int height) override;
    bool ChangeRatio(int ratioWidth, int ratioHeight) override;
    int getStringAdvanceX(OTF_GlyphString* glyphs) override;
    int getCharAdvanceX(OTF_Glyph glyph) override;
    int getGlyph(OTF_Glyph glyph, FT_Glyph* out, bool render, int flags) override;
    int getGlyphString(OTF_Glyph* glyphs, int count, FT_Glyph* out, bool render, int flags) override;
    void freeGlyph(FT_Glyph glyph) override;
    void setItalic(bool on, int shear) override;
    void getGlyphIndices(OTF_Glyph* glyphs, int count, int* codes) override;
    int getClusterLength(int* codes, int count) override;
    void setScript(int languageIndex) override;
    int getEngineType() override;

private:
    ArFontEngine* font() const;
    // Releases everything acquired so far (construction failures, destruction).
    void Release();
    void SetFontOrReport(const char* operation, int site);
    void MonoOn(int flags, const char* operation);
    void MonoOff(int flags, const char* operation);
    // Measuring layout run; the kit's result code.
    int Measure(uint16_t* text, uint16_t* positions, int* width, int* advance);

    void* m_fontContext = nullptr;      // the kit's font-engine record
    void* m_layoutBlock = nullptr;      // 2048 bytes, 4-byte aligned
    void* m_layoutBuffer = nullptr;     // 1542 bytes
    void* m_workBuffer = nullptr;       // 524288 bytes
    ArLayoutBounds m_bounds{};          // rows of the last rendered run
    int m_baselineShift = 0;
    bool m_fixedMetrics = false;
    void* m_glyphBuffer = nullptr;      // 262144 bytes, named in the record
    void* m_secondBuffer = nullptr;     // 524288 bytes, named in the record
    BoardFd m_fontFile;                 // named in the record; a board descriptor
};
