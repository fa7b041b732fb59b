// Start state of the MBF glyph engine: the kit is not linked yet, so no MBF
// engine can be built and the factory falls back to the FreeType engine.
// Nothing below the constructor is reached.
#include "graphics/text/mbf_engine.h"

ArphicRenderer::ArphicRenderer(const char* fontPath) : RenderEngine(fontPath)
{
    throw RenderEngineError(-1);
}

ArphicRenderer::~ArphicRenderer() = default;

void ArphicRenderer::ChangeHeight(int height) { m_height = height; }
bool ArphicRenderer::ChangeRatio(int ratioWidth, int ratioHeight) { return RenderEngine::ChangeRatio(ratioWidth, ratioHeight); }
int ArphicRenderer::getStringAdvanceX(OTF_GlyphString*) { return 0; }
int ArphicRenderer::getCharAdvanceX(OTF_Glyph) { return 0; }

int ArphicRenderer::getGlyph(OTF_Glyph, FT_Glyph* out, bool, int)
{
    *out = nullptr;
    return 1;
}

int ArphicRenderer::getGlyphString(OTF_Glyph*, int, FT_Glyph* out, bool, int)
{
    *out = nullptr;
    return 1;
}

void ArphicRenderer::freeGlyph(FT_Glyph) {}
void ArphicRenderer::setItalic(bool, int) {}

void ArphicRenderer::getGlyphIndices(OTF_Glyph* glyphs, int count, int* codes)
{
    for (int i = 0; i < count; ++i) {
        glyphs[i].c = codes[i];
        glyphs[i].glyph_id = 0;
    }
}

int ArphicRenderer::getClusterLength(int*, int) { return 1; }
void ArphicRenderer::setScript(int) {}
int ArphicRenderer::getEngineType() { return kEngineMbf; }
