// Start state of the OpenType shaping step: glyph strings keep the glyphs the
// character map gave them.
#include "graphics/text/freetype_engine.h"

void FreetypeRenderer::applyLayout(OTF_GlyphString*, char, bool, char*) {}
