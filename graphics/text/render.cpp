// Font renderer: lifecycle, font settings, metrics, measuring and line fitting.
#include "graphics/text/render.h"

#include <cstdio>

#include "platform/coord_scale.h"
#include "graphics/text/text_decode.h"

namespace {

// Measures text and finds where lines end, using one engine that FontRenderer owns. The measuring
// operations share one path: take the lock, build a glyph string, shape it, switch the engine to
// the requested height, add up advances, restore the height and unlock. Fitting and line counting
// both rest on FitGlyphs, which leaves the choice of the cut to a table of rules.
constexpr int kKeepHeight = -1;

// Frees the glyph string of one operation when the operation ends.
struct GlyphStringHolder {
    OTF_GlyphString* gs = nullptr;
    ~GlyphStringHolder() { FreeGlyphString(&gs); }
};

bool IsSpaceOrTab(int c) { return c == 32 || c == 9; }

// Where a line is cut when glyph i overflows: the first rule whose flags are
// all set decides; a rule falls back from the position after the last space
// or tab, to the one after the last wide character, to the overflowing glyph.
struct CutRule {
    int flags;
    bool wideCutsAtOverflow;   // an overflowing wide character ends the line before it
    bool afterSpace;
    bool afterWide;
};

// The order decides: the pair of flags stands before kFlagBreakSpaces alone, which would otherwise
// catch it first. The last row needs no flags and so matches whatever is left.
const CutRule kCutRules[] = {
    {kFlagHardBreaks, false, false, false},
    {kFlagBreakWide, true, true, true},
    {kFlagBreakSpaces | kFlagWrapBreaks, false, true, true},
    {kFlagBreakSpaces, false, true, false},
    {0, false, false, false},
};

constexpr int kNoCut = -1;

int OverflowCut(int flags, bool wide, int i, int afterSpace, int afterWide)
{
    // With kFlagBreakSpaces, an overflow at glyph 9 and a space at glyph 5, afterSpace is 6 and
    // the line is cut there; with no flags it is cut at 9.
    for (const CutRule& rule : kCutRules) {
        if ((flags & rule.flags) != rule.flags)
            continue;
        if (rule.wideCutsAtOverflow && wide)
            return i;
        if (rule.afterSpace && afterSpace != kNoCut)
            return afterSpace;
        if (rule.afterWide && afterWide != kNoCut)
            return afterWide;
        return i;
    }
    return i;
}

}  // namespace

FontRenderer::FontRenderer(char* fontPath)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    try {
        m_engine = CreateRenderEngine(fontPath);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the mutex is destroyed here.
        pthread_mutex_destroy(&m_mutex);
        throw;
    }
    m_gradient = nullptr;
    m_ellipsisWidth = 0;
    m_ellipsisHeight = 0;
}

FontRenderer::~FontRenderer()
{
    pthread_mutex_destroy(&m_mutex);
    ReleaseEngine(&m_engine);
}

// Takes this renderer's mutex first and then the engine's shared lock, if it has one. Unlock goes
// in reverse; keeping one order prevents two threads from each holding the lock the other needs.
void FontRenderer::Lock()
{
    pthread_mutex_lock(&m_mutex);
    if (m_engine->sharedLock() != nullptr)
        m_engine->sharedLock()->lock();
}

void FontRenderer::Unlock()
{
    if (m_engine->sharedLock() != nullptr)
        m_engine->sharedLock()->unlock();
    pthread_mutex_unlock(&m_mutex);
}

void FontRenderer::SetFontHeight(int height) { SetHeight(height, true, true); }

void FontRenderer::SetFontHeightUnscaled(int height) { SetHeight(height, true, false); }

// Callers that already hold the lock pass lock = false, since a default mutex is not meant to be
// locked twice by one thread.
void FontRenderer::SetHeight(int height, bool lock, bool scale)
{
    if (height <= 0) {
        std::printf("hey!! font height = 0\n");
        return;
    }
    // Scaled before the comparison, because the engine stores the scaled height.
    const int h = scale ? CoordScale_Height(height) : height;
    if (h == m_engine->getHeight())
        return;
    if (lock)
        Lock();
    m_engine->ChangeHeight(h);
    if (lock)
        Unlock();
}

bool FontRenderer::SetFontRatio(int ratioWidth, int ratioHeight)
{
    Lock();
    const bool accepted = m_engine->ChangeRatio(ratioWidth, ratioHeight);
    Unlock();
    return accepted;
}

void FontRenderer::SetScript(int languageIndex) { m_engine->setScript(languageIndex); }

int FontRenderer::GetLineHeight() { return m_engine->getLineHeight(); }

int FontRenderer::GetAscender() { return m_engine != nullptr ? m_engine->getAscender() : 0; }

int FontRenderer::GetDescender()
{
    // Comes out negative below the baseline: an ascender of 19 and a line height of 24 give -5.
    return m_engine != nullptr ? m_engine->getAscender() - m_engine->getLineHeight() : 0;
}

int FontRenderer::GetEngineType() { return m_engine != nullptr ? m_engine->getEngineType() : 0; }

int FontRenderer::GetClusterLength(int* codes, int count)
{
    return m_engine != nullptr ? m_engine->getClusterLength(codes, count) : 1;
}

// Must run under the lock and be matched by PopHeight with the same height argument. The saved
// value is already scaled, which is why PopHeight restores it unscaled.
int FontRenderer::PushHeight(int height)
{
    const int saved = m_engine->getHeight();
    if (height != kKeepHeight)
        SetHeight(height, false, true);
    return saved;
}

void FontRenderer::PopHeight(int height, int saved)
{
    if (height != kKeepHeight)
        SetHeight(saved, false, false);
}

int FontRenderer::MeasureString(char* text, char encoding, int height, bool lock)
{
    if (lock)
        Lock();
    int w = 0;
    {
        // The inner block ends the holder's life, and so frees the glyph string, before the lock
        // is released.
        GlyphStringHolder glyphs;
        BuildGlyphString(text, encoding, &glyphs.gs, true);
        m_engine->applyLayout(glyphs.gs, encoding, false, text);
        const int saved = PushHeight(height);
        w = m_engine->getStringAdvanceX(glyphs.gs);
        PopHeight(height, saved);
    }
    if (lock)
        Unlock();
    return w;
}

int FontRenderer::GetStringWidth(char* text, char encoding, int height)
{
    return MeasureString(text, encoding, height, true);
}

// Returns the number of glyphs from start that belong on one line. Zero is possible when the first
// glyph is already too wide.
int FontRenderer::FitGlyphs(OTF_GlyphString glyphs, unsigned width, int flags, int start, int* charsOut)
{
    unsigned sum = 0;
    int cut = kNoCut;
    int afterSpace = kNoCut;
    int afterWide = kNoCut;
    int i = start;
    for (; i < glyphs.used; ++i) {
        const int c = glyphs.glyphs[i].c;
        // A zero code adds no width but still counts towards the glyphs returned.
        if (c == 0)
            continue;
        sum += static_cast<unsigned>(m_engine->getCharAdvanceX(glyphs.glyphs[i]));
        if (sum > width) {
            cut = OverflowCut(flags, IsWideChar(static_cast<unsigned>(c)), i, afterSpace, afterWide);
            break;
        }
        if (IsWideChar(static_cast<unsigned>(c))) {
            // Break positions lie after the character, so a wide character or a space stays on the
            // line it ends.
            afterWide = i + 1;
        } else if (IsSpaceOrTab(c)) {
            afterSpace = i + 1;
        } else if (c == 10 && (flags & (kFlagHardBreaks | kFlagWrapBreaks))) {
            // The line feed belongs to the line it closes, so the next line starts after it.
            cut = i + 1;
            break;
        }
    }
    // Without a cut, i has reached the end and the rest of the string fits.
    const int n = (cut != kNoCut ? cut : i) - start;
    if (charsOut != nullptr) {
        *charsOut = n;
        if (n > 0) {
            // Shaping may merge characters into one glyph: count the source
            // characters the last fitted glyph covers.
            const OTF_Glyph& last = glyphs.glyphs[n - 1];
            // If 3 glyphs fit and the last one covers characters up to index 4, the count becomes
            // 5. The lookup uses n without start, so charsOut is meant for calls that begin at 0,
            // as GetFitLength does.
            const bool plain = (last.positioning_type & 0xF) == 0;
            if (plain && last.f.index.to < glyphs.size && n < last.f.index.to + 1)
                *charsOut = last.f.index.to + 1;
        }
    }
    return n;
}

int FontRenderer::GetFitLength(char* text, char encoding, int width, int flags, int height)
{
    Lock();
    int bytes = 0;
    {
        GlyphStringHolder glyphs;
        BuildGlyphString(text, encoding, &glyphs.gs, (flags & kFlagNoPrepare) == 0);
        m_engine->applyLayout(glyphs.gs, encoding, false, text);
        const int saved = PushHeight(height);
        int chars = 0;
        FitGlyphs(*glyphs.gs, static_cast<unsigned>(width), flags, 0, &chars);
        // Turns the character count into a byte count in the text's own encoding, so the caller
        // can step through the original buffer.
        bytes = CharsToBytes(text, encoding, chars);
        PopHeight(height, saved);
    }
    Unlock();
    return bytes;
}

int FontRenderer::CountLines(char* text, char encoding, int width, int flags, int height)
{
    Lock();
    int lines = 0;
    {
        GlyphStringHolder glyphs;
        BuildGlyphString(text, encoding, &glyphs.gs, (flags & kFlagNoPrepare) == 0);
        m_engine->applyLayout(glyphs.gs, encoding, false, text);
        const int saved = PushHeight(height);
        // The text is built and shaped once, and each pass continues where the last line ended.
        // Empty text gives 0 lines.
        for (int pos = 0; pos < glyphs.gs->used; ++lines) {
            const int n = FitGlyphs(*glyphs.gs, static_cast<unsigned>(width), flags, pos, nullptr);
            // A glyph wider than the box takes a line of its own.
            pos += n > 0 ? n : 1;
        }
        PopHeight(height, saved);
    }
    Unlock();
    return lines;
}

int FontRenderer::GetWidthBeforeEllipsis(char*, char, int width, int height)
{
    const int h = height == kKeepHeight ? m_engine->getHeight() : height;
    // The width of the dots is measured again only when the height changes. GetStringWidth takes
    // the lock itself, so this must not be called with the lock held.
    if (h != m_ellipsisHeight) {
        m_ellipsisHeight = h;
        char ellipsis[] = "...";
        m_ellipsisWidth = GetStringWidth(ellipsis, kEncodingUtf8, h);
    }
    // Negative when the box is narrower than the dots.
    return width - m_ellipsisWidth;
}
