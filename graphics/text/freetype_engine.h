// Glyph engine for TrueType and OpenType font files, on FreeType's cache
// subsystem, with libotf shaping of complex scripts.
#pragma once

#include "graphics/text/render_engine.h"

#include FT_CACHE_H

class FreetypeRenderer : public RenderEngine {
public:
    // Throws RenderEngineError(-1) when the font cannot be used.
    explicit FreetypeRenderer(const char* fontPath);
    ~FreetypeRenderer() override;

    void ChangeHeight(int height) override;
    bool ChangeRatio(int ratioWidth, int ratioHeight) override;
    void applyLayout(OTF_GlyphString* glyphs, char encoding, bool textChecked, char* text) override;
    int getStringAdvanceX(OTF_GlyphString* glyphs) override;
    int getCharAdvanceX(OTF_Glyph glyph) override;
    int getGlyph(OTF_Glyph glyph, FT_Glyph* out, bool render, int flags) override;
    int getGlyphString(OTF_Glyph* glyphs, int count, FT_Glyph* out, bool render, int flags) override;
    void freeGlyph(FT_Glyph glyph) override;
    void setItalic(bool on, int shear) override;
    void getGlyphIndices(OTF_Glyph* glyphs, int count, int* codes) override;

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;               // owned by the cache manager
    FTC_Manager m_cacheManager = nullptr;
    FTC_CMapCache m_cmapCache = nullptr;
    FTC_ImageCache m_imageCache = nullptr;
    FTC_ImageTypeRec m_imageType{};
    FT_Matrix m_matrix{};
    FT_Matrix m_savedMatrix{};
    OTF* m_otf = nullptr;                   // shaping handle, may be null
};
