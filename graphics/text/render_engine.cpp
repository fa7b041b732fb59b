// Glyph engine base behaviour and the engine factory.
#include "graphics/text/render_engine.h"

#include <cstdio>
#include <cstring>

#include "graphics/text/freetype_engine.h"
#include "graphics/text/mbf_engine.h"

RenderEngine::RenderEngine(const char* fontPath)
    : m_fontPath(fontPath), m_height(24), m_ascender(0), m_descender(0), m_ratioWidth(1), m_ratioHeight(1)
{
}

RenderEngine::~RenderEngine() = default;

bool RenderEngine::ChangeRatio(int ratioWidth, int ratioHeight)
{
    m_ratioWidth = ratioWidth;
    m_ratioHeight = ratioHeight;
    return true;
}

void RenderEngine::applyLayout(OTF_GlyphString*, char, bool, char*) {}

void RenderEngine::prepareCodes(int**, int) {}

int RenderEngine::getClusterLength(int*, int) { return 1; }

void RenderEngine::setScript(int) {}

int RenderEngine::getEngineType() { return kEngineFreeType; }

int RenderEngine::getLineHeight() { return m_ascender - m_descender; }

namespace {

// The factory's record of the MBF engine. The MBF engine keeps process-wide
// glyph state, so every MBF engine shares one use lock, and the record is
// reference-counted: an engine is deleted only by its last holder.
std::mutex g_factoryMutex;
std::mutex g_mbfUseLock;
RenderEngine* g_mbfEngine = nullptr;

bool EndsInMbf(const char* path)
{
    const size_t n = std::strlen(path);
    return n >= 3 && std::strcmp(path + n - 3, "mbf") == 0;
}

RenderEngine* BuildMbfEngine(const char* fontPath) { return new ArphicRenderer(fontPath); }

}  // namespace

RenderEngine* AcquireMbfEngine(const char* fontPath, RenderEngine* (*build)(const char*))
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    if (g_mbfEngine != nullptr && g_mbfEngine->m_fontPath != fontPath) {
        // Another file: its holders keep the old engine until they release it.
        g_mbfEngine = nullptr;
    }
    if (g_mbfEngine != nullptr) {
        g_mbfEngine->m_holders += 1;
        return g_mbfEngine;
    }
    try {
        g_mbfEngine = build(fontPath);
    } catch (const RenderEngineError&) {
        g_mbfEngine = nullptr;
        return nullptr;
    }
    g_mbfEngine->m_holders = 1;
    g_mbfEngine->m_sharedLock = &g_mbfUseLock;
    return g_mbfEngine;
}

RenderEngine* RememberedMbfEngine()
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    return g_mbfEngine;
}

RenderEngine* CreateRenderEngine(const char* fontPath)
{
    if (fontPath == nullptr)  // no font to open: refused as a failed engine
        throw RenderEngineError(-1);
    if (EndsInMbf(fontPath)) {
        std::printf("-=- create MBF engine for %s\n", fontPath);
        RenderEngine* engine = AcquireMbfEngine(fontPath, BuildMbfEngine);
        if (engine != nullptr)
            return engine;
    }
    std::printf("-=- create FT engine for %s\n", fontPath);
    return new FreetypeRenderer(fontPath);
}

void ReleaseEngine(RenderEngine** engine)
{
    if (*engine == nullptr)
        return;
    RenderEngine* doomed = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_factoryMutex);
        (*engine)->m_holders -= 1;
        if ((*engine)->m_holders <= 0) {
            doomed = *engine;
            if (g_mbfEngine == doomed)
                g_mbfEngine = nullptr;
        }
    }
    delete doomed;
    *engine = nullptr;
}
