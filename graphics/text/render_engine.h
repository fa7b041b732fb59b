// Glyph engine interface behind the font renderer, and the factory that picks
// an engine by font file name.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <otf.h>

// Thrown by an engine constructor that cannot use its font file.
class RenderEngineError : public std::runtime_error {
public:
    explicit RenderEngineError(int code) : std::runtime_error("glyph engine construction failed"), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

// Engine types reported by getEngineType.
constexpr int kEngineFreeType = 1;
constexpr int kEngineMbf = 2;

// Render flag asking for one-bit glyph bitmaps.
constexpr int kRenderMono = 0x100;

class RenderEngine {
public:
    explicit RenderEngine(const char* fontPath);
    virtual ~RenderEngine();
    RenderEngine(const RenderEngine&) = delete;
    RenderEngine& operator=(const RenderEngine&) = delete;

    virtual void ChangeHeight(int height) = 0;
    virtual bool ChangeRatio(int ratioWidth, int ratioHeight);
    virtual void applyLayout(OTF_GlyphString* glyphs, char encoding, bool textChecked, char* text);
    virtual int getStringAdvanceX(OTF_GlyphString* glyphs) = 0;
    virtual int getCharAdvanceX(OTF_Glyph glyph) = 0;
    // Always 1; `out` receives the glyph image or null.
    virtual int getGlyph(OTF_Glyph glyph, FT_Glyph* out, bool render, int flags) = 0;
    // The glyph of the cluster at `glyphs`; returns the glyph records consumed.
    virtual int getGlyphString(OTF_Glyph* glyphs, int count, FT_Glyph* out, bool render, int flags) = 0;
    virtual void freeGlyph(FT_Glyph glyph) = 0;
    virtual void setItalic(bool on, int shear) = 0;
    // May replace *codes with a new array (allocated with new[]).
    virtual void prepareCodes(int** codes, int count);
    virtual void getGlyphIndices(OTF_Glyph* glyphs, int count, int* codes) = 0;
    virtual int getClusterLength(int* codes, int count);
    virtual void setScript(int languageIndex);
    virtual int getEngineType();
    virtual int getLineHeight();

    int getHeight() const { return m_height; }
    int getAscender() const { return m_ascender; }
    const std::string& fontPath() const { return m_fontPath; }

    // Lock of an engine that several renderers share (the MBF engine); null
    // for an engine with a single holder.
    std::mutex* sharedLock() const { return m_sharedLock; }

protected:
    std::string m_fontPath;
    int m_height;
    int m_ascender;
    int m_descender;
    int m_ratioWidth;
    int m_ratioHeight;

private:
    friend RenderEngine* AcquireMbfEngine(const char*, RenderEngine* (*)(const char*));
    friend void ReleaseEngine(RenderEngine**);
    int m_holders = 1;                    // renderers holding the engine
    std::mutex* m_sharedLock = nullptr;
};

// The engine for a font file: the MBF engine for a path ending in "mbf" (one
// shared engine per file), else, or when the MBF engine cannot be built, a
// new FreeType engine. Throws RenderEngineError when no engine can be built.
RenderEngine* CreateRenderEngine(const char* fontPath);

// Drops one holder of *engine and deletes the engine with its last holder
// (forgetting the remembered MBF engine when it is this one); *engine = null.
void ReleaseEngine(RenderEngine** engine);

// The factory's MBF step with the engine builder given (the factory passes one
// that builds the MBF engine; the builder throws RenderEngineError on
// failure). Returns the remembered engine for the path with one more holder,
// or null when the builder failed.
RenderEngine* AcquireMbfEngine(const char* fontPath, RenderEngine* (*build)(const char* fontPath));

// The remembered MBF engine, or null.
RenderEngine* RememberedMbfEngine();
