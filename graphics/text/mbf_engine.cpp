// MBF glyph engine: single glyphs from the kit's font engine, clusters of
// complex scripts from its layout engine.
#include "graphics/text/mbf_engine.h"

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/addr32.h"

namespace {

// Renders single glyphs and complex-script clusters as FreeType-style bitmaps, and measures text,
// through the kit's font and layout engines. The constructor brings up the font engine, its cache
// and then the layout engine, which works on the same font record. Size, slant and bitmap mode are
// fields of that record, and a change to them is followed by ArSetFont. getGlyph and
// getGlyphString both return a pointer to the one g_glyph record, so a result lasts only until the
// next render or freeGlyph. Nothing here locks, so callers must serialise their use.
constexpr uint32_t kGlyphBufferSize = 0x40000;
constexpr uint32_t kSecondBufferSize = 0x80000;
constexpr uint32_t kWorkBufferSize = 0x80000;
constexpr uint32_t kLayoutBlockSize = 2048;
constexpr uint32_t kLayoutBufferSize = 1542;
constexpr int kMaxCluster = 8;
constexpr int kSaraAm = 0x0E33;

// Memory handed to the kit is addressed through 32-bit fields: it comes from
// below 4 GiB, zero-filled, page-granular.
void* KitAlloc(size_t size)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
    // Asks for a low address where the platform has the flag; elsewhere the address check below
    // alone decides whether the mapping is usable.
    flags |= MAP_32BIT;
#endif
    // The 16 extra bytes hold the mapping's length for KitFree and keep the returned pointer
    // 16-byte aligned.
    size_t* p = static_cast<size_t*>(mmap(nullptr, size + 16, PROT_READ | PROT_WRITE, flags, -1, 0));
    if (p == MAP_FAILED)
        return nullptr;
    // A zero address means the pointer has no 32-bit form, so the mapping is given back and the
    // caller sees the same null as for a failed mmap.
    if (ptr_to_addr32(p) == 0) {
        munmap(p, size + 16);
        return nullptr;
    }
    p[0] = size + 16;
    return reinterpret_cast<uint8_t*>(p) + 16;
}

void KitFree(void* p)
{
    if (p == nullptr)
        return;
    // Steps back over the header to the length KitAlloc stored, so only pointers that came from
    // KitAlloc may be passed in.
    size_t* base = reinterpret_cast<size_t*>(static_cast<uint8_t*>(p) - 16);
    munmap(base, base[0]);
}

uint32_t Addr(const void* p) { return ptr_to_addr32(p); }

// Process-wide glyph state: one glyph in flight per process.
struct GlyphState {
    uint8_t* runBitmap = nullptr;
    uint8_t* glyphBitmap = nullptr;
    // Shared by both render paths: a new hand-out overwrites the previous one even while the other
    // path's bitmap is still mapped.
    FT_BitmapGlyphRec record{};
};
GlyphState g_glyph;

void ReleaseRunBitmap()
{
    KitFree(g_glyph.runBitmap);
    // Cleared so that a second release finds null, which KitFree ignores.
    g_glyph.runBitmap = nullptr;
}

void ReleaseGlyphBitmap()
{
    KitFree(g_glyph.glyphBitmap);
    g_glyph.glyphBitmap = nullptr;
}

// Fills the static record and returns it as an FT_Glyph. The storage does not belong to FreeType
// and its library field stays null, so it is given up through freeGlyph and not FT_Done_Glyph.
FT_Glyph HandOut(int advance, int left, int top, int rows, int width, uint8_t* buffer)
{
    g_glyph.record = FT_BitmapGlyphRec{};
    g_glyph.record.root.format = FT_GLYPH_FORMAT_BITMAP;
    // FreeType keeps a glyph's advance in 16.16 fixed point: 12 pixels become 786432.
    g_glyph.record.root.advance.x = static_cast<FT_Pos>(advance) * 65536;
    g_glyph.record.left = left;
    g_glyph.record.top = top;
    g_glyph.record.bitmap.rows = static_cast<unsigned>(rows);
    g_glyph.record.bitmap.width = static_cast<unsigned>(width);
    g_glyph.record.bitmap.pitch = width;
    g_glyph.record.bitmap.buffer = buffer;
    return reinterpret_cast<FT_Glyph>(&g_glyph.record);
}

// Fixed line metrics by y size (1..128): descender = -ceil(size x 180 / 1024).
int FixedDescender(int ySize) { return -((ySize * 180 + 1023) / 1024); }
// For size 24 the descender is -((4320 + 1023) / 1024) = -5 and the ascender 19, so the two
// together span exactly the size.
int FixedAscender(int ySize) { return ySize + FixedDescender(ySize); }

// Cluster length from a layout run's positions: the first character after the
// first that starts a cluster of its own; sara am always joins the one before.
int ClusterFromPositions(const uint16_t* positions, const uint16_t* text, int n)
{
    // Starts at 1 because the first character belongs to the cluster whatever its position says.
    // If positions[2] is the first that is not kArSameCluster, the result is 2, unless text[2] is
    // sara am, when the scan goes on.
    for (int i = 1; i < n; ++i)
        if (positions[i] != kArSameCluster && text[i] != kSaraAm)
            return i;
    return n;
}

// A 16-bit, zero-terminated copy of code points in kit memory.
uint16_t* CopyText(const int* codes, int count, bool zeroAsSpace)
{
    // The extra unit is the terminator; the loop never writes it and relies on the zero-filled
    // mapping.
    uint16_t* text = static_cast<uint16_t*>(KitAlloc(static_cast<size_t>(count + 1) * 2));
    if (text == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        // Only the low 16 bits survive, so 0x1F600 is passed on as 0xF600.
        const int c = codes[i] & 0xFFFF;
        text[i] = static_cast<uint16_t>(zeroAsSpace && c == 0 ? 32 : c);
    }
    return text;
}

}  // namespace

ArphicRenderer::ArphicRenderer(const char* fontPath) : RenderEngine(fontPath)
{
    m_fixedMetrics = false;
    ArFontEngine* font = static_cast<ArFontEngine*>(KitAlloc(sizeof(ArFontEngine)));
    void* glyphBuffer = KitAlloc(kGlyphBufferSize);
    void* secondBuffer = KitAlloc(kSecondBufferSize);
    m_fontFile.reset(board_open(fontPath, O_RDONLY | O_CLOEXEC));
    const int fd = m_fontFile.get();
    // The members take the pointers before the check, so that Release() frees whichever
    // allocations succeeded. A throwing constructor does not run its own destructor, which is why
    // the failure paths call Release() themselves.
    m_fontContext = font;
    m_glyphBuffer = glyphBuffer;
    m_secondBuffer = secondBuffer;
    if (font == nullptr || glyphBuffer == nullptr || secondBuffer == nullptr || fd < 0) {
        std::printf("\nCannot engage Mobile font: ArInitFont() is failed.");
        Release();
        throw RenderEngineError(-1);
    }
    font->reserved0 = 0;
    font->glyphBuffer = Addr(glyphBuffer);
    font->glyphBufferSize = kGlyphBufferSize;
    font->cacheLevel = 17;
    font->fontFile = fd;
    font->secondBufferSize = kSecondBufferSize;
    font->secondBuffer = Addr(secondBuffer);
    // Success is 1 or more here, while ArSetFont below reports failure with a negative value.
    if (ArInitFont(font) < 1) {
        std::printf("\nCannot engage Mobile font: ArInitFont() is failed.");
        Release();
        throw RenderEngineError(-1);
    }

    m_workBuffer = KitAlloc(kWorkBufferSize);
    if (m_workBuffer == nullptr) {
        Release();
        throw RenderEngineError(-1);
    }
    const ArCacheDesc cache = {Addr(m_workBuffer), kWorkBufferSize, 10, 6};
    const ArCacheOptions options = {0, 0xFFFF, 64, 1, 0};
    ArSetCache(font, &cache, &options);

    const uint16_t* ids = static_cast<const uint16_t*>(addr32_to_ptr(font->fontIdList));
    // Selects the first font of the list, or id 0 when the record holds no list.
    font->fontId = ids != nullptr ? ids[0] : 0;
    font->fontSubId = 0xFFFF;
    font->italic = 0;
    font->reserved52 = 0;
    font->bitmapMode = kArBitmapGrey;
    font->reserved58 = 0;
    // A provisional size, enough for the first ArSetFont; ChangeHeight at the end of the
    // constructor replaces it with m_height.
    font->xSize = 24;
    font->ySize = 24;
    if (ArSetFont(font) < 0) {
        std::printf("Cannot engage Mobile font: ArSetFont() is failed.");
        Release();
        throw RenderEngineError(-1);
    }

    m_layoutBlock = KitAlloc(kLayoutBlockSize);
    // A failed allocation is turned into the kit's own no-memory code, so both cases share the
    // reporting below.
    const int init = m_layoutBlock != nullptr
                         ? ArLayoutInit(m_layoutBlock, kLayoutBlockSize, ArGetLayoutCallbacks(), font)
                         : kArLayoutNoMemory;
    if (init != 0) {
        if (init == kArLayoutTypeSizes) {
            std::printf("Data type (char, short, int, long) of C compiler does not match Arphic's setting\n");
            std::printf("Please change compiler setting or contact Arphic.\n");
        } else if (init == kArLayoutNoMemory) {
            std::printf("Layout Engine: have not enough memory for WorkBuffer!\n");
        } else {
            std::printf("Layout Engine: initialize failure.\n");
        }
        Release();
        throw RenderEngineError(-1);
    }

    m_layoutBuffer = KitAlloc(kLayoutBufferSize);
    if (m_layoutBuffer == nullptr) {
        Release();
        throw RenderEngineError(-1);
    }
    ArLayoutSetMode(1, m_layoutBlock);
    ArLayoutSetBuffer(m_layoutBuffer, kLayoutBufferSize, m_layoutBlock);
    // The bounds are a member because the layout engine is given their address and getGlyphString
    // reads the reported rows from them after a run.
    m_bounds = ArLayoutBounds{};
    m_bounds.flags |= 1;
    ArLayoutSetBounds(&m_bounds, m_layoutBlock);
    ChangeHeight(m_height);
}

ArphicRenderer::~ArphicRenderer()
{
    Release();
}

// Works on a half-built object too, since KitFree accepts null. The pointers are cleared
// afterwards, so a repeated call does not unmap anything twice.
void ArphicRenderer::Release()
{
    KitFree(m_layoutBuffer);
    KitFree(m_glyphBuffer);
    KitFree(m_secondBuffer);
    m_fontFile.close();
    KitFree(m_fontContext);
    KitFree(m_layoutBlock);
    KitFree(m_workBuffer);
    m_layoutBuffer = m_glyphBuffer = m_secondBuffer = m_layoutBlock = m_workBuffer = nullptr;
    m_fontContext = nullptr;
}

ArFontEngine* ArphicRenderer::font() const { return static_cast<ArFontEngine*>(m_fontContext); }

// A failure is only logged and the caller carries on. The site number tells apart calls made for
// the same operation: MonoOn passes 1 and MonoOff 2.
void ArphicRenderer::SetFontOrReport(const char* operation, int site)
{
    if (ArSetFont(font()) < 0)
        std::printf("Cannot engage Mobile font(%s:%d): ArSetFont() is failed.\n", operation, site);
}

// The width follows the clamped height directly, and only the y size is scaled by the ratio. The
// ascender, descender and baseline shift are then worked out again for the new size.
void ArphicRenderer::ChangeHeight(int height)
{
    height = std::clamp(height, 1, 128);
    // Integer division cuts the percentage down: a ratio of 3:2 gives 66. The divisor cannot
    // become zero through ChangeRatio, which refuses a zero width.
    const int percent = m_ratioHeight * 100 / m_ratioWidth;
    const int scaled = height * percent;
    // Rounds halves up: height 30 at 75 percent is 2250, which gives 22 + 1 = 23.
    int ySize = scaled / 100 + (scaled % 100 >= 50 ? 1 : 0);
    ySize = std::clamp(ySize, 1, 128);
    ArFontEngine* f = font();
    f->xSize = static_cast<uint16_t>(height);
    f->ySize = static_cast<uint16_t>(ySize);
    if (ArSetFont(f) < 0)
        std::printf("change height: ArSetFont() is failed.\n");
    // Asked after ArSetFont so that the answers belong to the new size. An ascent of 19 in a cell
    // of 24 gives a descender of -5.
    const int ascent = ArGetAscent(f);
    const int cell = ArGetCellHeight(f);
    ArFontMetrics metrics{};
    if (ArGetFontMetrics(f, f->fontId, &metrics) > 0) {
        m_ascender = ascent;
        m_descender = ascent - cell;
    } else {
        std::printf("%s: ArGetFontMetrics() failed.\n", "ChangeHeight");
        m_ascender = 23;
        m_descender = -4;
    }
    m_baselineShift = 0;
    if (m_fixedMetrics) {
        // Keeps the distance between the kit's ascent and the fixed one for getGlyphString. At y
        // size 24 with a kit ascent of 21, the fixed ascender is 19 and the shift 2, and adding
        // them places the bitmap at 21 again.
        m_baselineShift = std::abs(m_ascender - FixedAscender(ySize));
        m_ascender = FixedAscender(ySize);
        m_descender = FixedDescender(ySize);
    }
    // Stores the height before the ratio is applied, so that calling ChangeHeight(m_height) again,
    // as ChangeRatio and setScript do, does not scale it twice.
    m_height = height;
}

bool ArphicRenderer::ChangeRatio(int ratioWidth, int ratioHeight)
{
    // A ratio without a first term has no percent.
    if (ratioWidth == 0)
        return false;
    m_ratioWidth = ratioWidth;
    m_ratioHeight = ratioHeight;
    ChangeHeight(m_height);
    return true;
}

void ArphicRenderer::setScript(int languageIndex)
{
    // Languages 11 and 12 keep the kit's own line metrics and the others use the fixed ones. The
    // height is then applied again because the metrics are computed there.
    m_fixedMetrics = !(languageIndex == 11 || languageIndex == 12);
    ChangeHeight(m_height);
}

void ArphicRenderer::setItalic(bool on, int)
{
    // Only on or off reaches the record; the second argument has no effect. getGlyphString tests
    // the same bit to widen its bitmap.
    font()->italic = on ? 1 : 0;
    SetFontOrReport("setItalic", 1);
}

// Must be paired with MonoOff using the same flags: the mode stays in the shared font record, and
// later glyphs would otherwise be drawn in mono as well.
void ArphicRenderer::MonoOn(int flags, const char* operation)
{
    if ((flags & kRenderMono) == 0)
        return;
    font()->bitmapMode = kArBitmapMono;
    SetFontOrReport(operation, 1);
}

void ArphicRenderer::MonoOff(int flags, const char* operation)
{
    if ((flags & kRenderMono) == 0)
        return;
    font()->bitmapMode = kArBitmapGrey;
    SetFontOrReport(operation, 2);
}

int ArphicRenderer::getGlyph(OTF_Glyph glyph, FT_Glyph* out, bool, int flags)
{
    *out = nullptr;
    uint16_t w = 0;
    uint16_t h = 0;
    ArGetGlyphBox(font(), &w, &h);
    MonoOn(flags, "getGlyph");
    ReleaseGlyphBitmap();
    // An empty box leaves the output null. It also keeps the clamp below valid, because a height
    // of zero would make its upper bound -1.
    const size_t size = static_cast<size_t>(w) * h;
    g_glyph.glyphBitmap = size > 0 ? static_cast<uint8_t*>(KitAlloc(size)) : nullptr;
    if (g_glyph.glyphBitmap != nullptr) {
        ArGlyphRequest request{};
        request.code = static_cast<uint16_t>(glyph.c & 0xFFFF);
        request.bufferWidth = w;
        request.buffer = Addr(g_glyph.glyphBitmap);
        request.bufferHeight = h;
        request.reserved12 = 0;
        request.ascent = static_cast<int16_t>(ArGetAscent(font()));
        ArRenderGlyph(font(), &request, 0);
        // The kit's row outputs are kept inside the glyph box.
        const int first = std::clamp<int>(request.firstRow, 0, h - 1);
        // Zero rows stands for the full box. With h = 24 and first = 5 that is 24, cut to 19 so
        // the bitmap ends inside the buffer. The buffer start moves down by first rows and top
        // drops by the same amount, so the image stays on its baseline.
        int rows = request.rows == 0 ? h : request.rows;
        rows = std::min(rows, h - first);
        *out = HandOut(request.advance, request.left, request.top - first, rows, w,
                       g_glyph.glyphBitmap + static_cast<size_t>(first) * w);
    }
    MonoOff(flags, "getGlyph");
    // One character is consumed even when no bitmap could be produced.
    return 1;
}

// Runs the layout without a bitmap address, so nothing is drawn. Callers that need only widths
// pass null positions. The outputs are written only on kArLayoutOk, and -1 means the result record
// could not be allocated.
int ArphicRenderer::Measure(uint16_t* text, uint16_t* positions, int* width, int* advance)
{
    // The result lives in kit memory because the request holds its address in 32 bits, which a
    // stack address may not fit.
    ArLayoutResult* result = static_cast<ArLayoutResult*>(KitAlloc(sizeof(ArLayoutResult)));
    if (result == nullptr)
        return -1;
    ArLayoutRequest request{};
    request.kind = 1;
    request.text = Addr(text);
    request.result = Addr(result);
    request.positions = Addr(positions);
    const int rc = ArLayoutRun(&request, m_layoutBlock);
    if (rc == kArLayoutOk) {
        *width = result->width;
        *advance = result->advance;
    }
    KitFree(result);
    return rc;
}

// Returns how many characters the cluster at the start of the string takes, so the caller can move
// on by that many; the bitmap covers just those. The count must be at least 1, since the first
// glyph is read unconditionally.
int ArphicRenderer::getGlyphString(OTF_Glyph* glyphs, int count, FT_Glyph* out, bool render, int flags)
{
    *out = nullptr;
    const int first = glyphs[0].c;
    // These ranges need no clustering and go out one by one: 0x41 takes this path, while 0x0E01
    // goes through the layout engine.
    if (first < 0x58F || (first >= 0x3000 && first <= 0xD7A3))
        return getGlyph(glyphs[0], out, render, flags);

    uint16_t w = 0;
    uint16_t h = 0;
    ArGetGlyphBox(font(), &w, &h);
    int* codes = new int[static_cast<size_t>(count)];
    for (int i = 0; i < count; ++i)
        codes[i] = glyphs[i].c;
    uint16_t* text = CopyText(codes, count, false);
    delete[] codes;
    // One entry more than the text, so that positions[cluster] is still in range when the cluster
    // is the whole string.
    uint16_t* positions = static_cast<uint16_t*>(KitAlloc(static_cast<size_t>(count + 1) * 2));
    if (text == nullptr || positions == nullptr) {
        KitFree(text);
        KitFree(positions);
        return 1;
    }
    // Stays 1 if measuring fails, so the render step still has a non-empty bitmap to work with.
    int width = 1;
    int runWidth = 0;
    int runAdvance = 0;
    if (Measure(text, positions, &runWidth, &runAdvance) == kArLayoutOk)
        width = runWidth;

    int cluster = count;
    if (ArLayoutIsSingleUnit(m_layoutBlock) == 0) {
        int n = count;
        if (count > kMaxCluster) {
            n = kMaxCluster;
            // With a cluster that reaches the cap, the zero makes the test below keep the measured
            // width.
            positions[kMaxCluster] = 0;
        }
        cluster = ClusterFromPositions(positions, text, n);
        // Ends the text after the cluster so that the render run draws nothing beyond it. The next
        // cluster's position is this one's width: if it starts at 14, the bitmap is 14 wide.
        text[cluster] = 0;
        if (positions[cluster] != 0)
            width = positions[cluster];
    }

    if ((font()->italic & 1) != 0) {
        ArFontMetrics metrics{};
        int extra = 0;
        if (ArGetFontMetrics(font(), font()->fontId, &metrics) > 0) {
            // Room for the slant, about 69/256 of the ascent in pixels. With ascent values adding
            // up to 230 and y size 24, t is 21 and the extra width 5.
            const int t = ((metrics.ascent256 + metrics.ascentAdjust) * font()->ySize) >> 8;
            extra = (69 * t) >> 8;
            std::printf("diff = %d (%d, %d, %d)\n", extra, metrics.ascent256, metrics.ascentAdjust, font()->ySize);
        }
        width += extra;
    }

    // Without render the output stays null, but the cluster length is still returned.
    if (render && width > 0) {
        MonoOn(flags, "getGlyphString");
        ReleaseRunBitmap();
        g_glyph.runBitmap = static_cast<uint8_t*>(KitAlloc(static_cast<size_t>(h) * width));
        ArLayoutResult* result = static_cast<ArLayoutResult*>(KitAlloc(sizeof(ArLayoutResult)));
        if (g_glyph.runBitmap != nullptr && result != nullptr) {
            ArLayoutRequest request{};
            request.kind = 1;
            request.text = Addr(text);
            request.bitmap = Addr(g_glyph.runBitmap);
            request.bitmapWidth = static_cast<uint16_t>(width);
            request.bitmapHeight = h;
            request.result = Addr(result);
            if (ArLayoutRun(&request, m_layoutBlock) == kArLayoutOk) {
                int top = 0;
                int last = 0;
                if (m_bounds.reported & 1) {
                    // Cleared once read, so that a later run without a report does not pick up
                    // these rows. A first row of 6 with 12 rows in a box of 24 gives top 6 and
                    // last 17.
                    m_bounds.reported &= ~1u;
                    top = std::clamp<int>(m_bounds.firstRow, 0, std::max(h - 1, 0));
                    last = std::min<int>(top + m_bounds.rows - 1, h - 1);
                }
                // Rows are as long as the bitmap the run was rendered into.
                *out = HandOut(result->advance, 0, m_ascender + m_baselineShift - top, last - top + 1, width,
                               g_glyph.runBitmap + static_cast<size_t>(width) * top);
            }
        }
        KitFree(result);
        MonoOff(flags, "getGlyphString");
    }
    KitFree(text);
    KitFree(positions);
    return cluster;
}

int ArphicRenderer::getStringAdvanceX(OTF_GlyphString* glyphs)
{
    int* codes = new int[static_cast<size_t>(glyphs->used) + 1];
    for (int i = 0; i < glyphs->used; ++i)
        codes[i] = glyphs->glyphs[i].c;
    // Zero codes become spaces here, as a zero would end the text and leave the rest unmeasured.
    uint16_t* text = CopyText(codes, glyphs->used, true);
    delete[] codes;
    if (text == nullptr)
        return 0;
    int width = 0;
    int advance = 0;
    const int rc = Measure(text, nullptr, &width, &advance);
    KitFree(text);
    return rc == kArLayoutOk ? advance : 0;
}

int ArphicRenderer::getCharAdvanceX(OTF_Glyph glyph)
{
    const int code = glyph.c;
    uint16_t* text = CopyText(&code, 1, false);
    int width = 0;
    int advance = 0;
    const int rc = text != nullptr ? Measure(text, nullptr, &width, &advance) : -1;
    KitFree(text);
    if (rc != kArLayoutOk) {
        std::printf("(%s)something is wrong!\n", "getCharAdvanceX");
        return 0;
    }
    return advance;
}

// Applies the same cluster rule as getGlyphString without rendering. The result is between 1 and
// kMaxCluster, and 1 is also the answer when memory or the layout run fails.
int ArphicRenderer::getClusterLength(int* codes, int count)
{
    if (count <= 1)
        return 1;
    uint16_t* text = CopyText(codes, count, false);
    uint16_t* positions = static_cast<uint16_t*>(KitAlloc(static_cast<size_t>(count + 1) * 2));
    int cluster = 1;
    int width = 0;
    int advance = 0;
    if (text != nullptr && positions != nullptr && Measure(text, positions, &width, &advance) == kArLayoutOk) {
        const int n = std::min(count, kMaxCluster);
        cluster = ClusterFromPositions(positions, text, n);
    }
    KitFree(text);
    KitFree(positions);
    return cluster;
}

void ArphicRenderer::getGlyphIndices(OTF_Glyph* glyphs, int count, int* codes)
{
    for (int i = 0; i < count; ++i) {
        glyphs[i].c = codes[i];
        // The kit is addressed by character code, so no glyph index is looked up.
        glyphs[i].glyph_id = 0;
    }
}

// Ignores which glyph is passed: the bitmaps are process-wide, so both are unmapped and any glyph
// handed out earlier must no longer be used.
void ArphicRenderer::freeGlyph(FT_Glyph)
{
    ReleaseRunBitmap();
    ReleaseGlyphBitmap();
}

int ArphicRenderer::getEngineType() { return kEngineMbf; }
