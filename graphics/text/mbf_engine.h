// Glyph engine for ".mbf" font files, driving the MBF font and layout kit.
#pragma once

#include <cstdint>

#include "graphics/text/render_engine.h"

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
    void* m_fontContext = nullptr;      // the kit's font-engine record
    void* m_layoutBlock = nullptr;      // 2048 bytes, 4-byte aligned
    void* m_layoutBuffer = nullptr;     // 1542 bytes
    void* m_workBuffer = nullptr;       // 524288 bytes
    uint8_t m_bounds[48] = {};          // rows of the last rendered run
    int m_baselineShift = 0;
    bool m_fixedMetrics = false;
};
