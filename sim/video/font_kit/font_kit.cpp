// Font and layout kit: ".mbf" fonts rendered with FreeType, runs laid out in
// clusters (a base character and the combining marks that follow it).
#include "font_kit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "mbf_format.h"

namespace {

template <typename T>
T* FromAddr(uint32_t addr)
{
    // A zero address becomes a null pointer, which ArLayoutRun relies on for its optional
    // positions array.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(addr));
}

// One loaded font file, shared by every record that opened it.
struct LoadedFont {
    MbfFileHeader header{};
    // FreeType does not copy a memory font, so these bytes must stay in place and unchanged for as
    // long as the face exists.
    std::vector<uint8_t> data;
    FT_Face face = nullptr;
};

using FontKey = std::tuple<dev_t, ino_t, off_t, time_t>;

struct Kit {
    // Guards the font tables and also the faces: size, transform and glyph slot are shared by all
    // records on the same file, so a lock must span setting up a face and reading its glyph.
    std::mutex mutex;
    FT_Library library = nullptr;
    // Owns the fonts. The key is taken from the file's status, so two descriptors of the same file
    // share one entry, while a changed size or modification time leads to a new load.
    std::map<FontKey, std::unique_ptr<LoadedFont>> fonts;
    // Load order. Entries are never removed, so an index stored in a record stays valid.
    std::vector<LoadedFont*> byIndex;
};

// The kit lives until the process ends, as a font library's state does: a
// thread still drawing while the process exits (the installer's progress
// screen after a failed install) must not find its fonts torn down.
Kit& TheKit()
{
    static Kit* kit = new Kit();
    return *kit;
}

// The kit's part of a font-engine record: the selection made by ArSetFont.
struct Selection {
    uint32_t magic;
    uint32_t fontIndex;
    uint16_t xSize;
    uint16_t ySize;
    uint16_t mode;
    uint16_t italic;
    // Zero from ArInitFont until ArSetFont succeeds; FontOf gives no font in between.
    uint32_t selected;
};
static_assert(sizeof(Selection) <= sizeof(ArFontEngine::kitPrivate), "kit state");
constexpr uint32_t kSelectionMagic = 0x4D424621;

Selection* SelectionOf(ArFontEngine* font)
{
    Selection* s = reinterpret_cast<Selection*>(font->kitPrivate);
    // A zero-filled record that has not been through ArInitFont lacks the magic and yields null.
    return s->magic == kSelectionMagic ? s : nullptr;
}

LoadedFont* FontOf(ArFontEngine* font)
{
    // The caller must hold the kit's mutex and pass a non-null record. A non-null result also
    // proves that SelectionOf succeeds, which is why callers dereference it unchecked.
    Selection* s = SelectionOf(font);
    if (s == nullptr || s->selected == 0 || s->fontIndex >= TheKit().byIndex.size())
        return nullptr;
    return TheKit().byIndex[s->fontIndex];
}

bool ReadAll(int fd, off_t offset, void* out, size_t size)
{
    uint8_t* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        // pread leaves the descriptor's file position alone. Short reads are continued; end of
        // file before size bytes counts as failure.
        const ssize_t n = pread(fd, p, size, offset);
        if (n <= 0)
            return false;
        p += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ValidHeader(const MbfFileHeader& h, off_t fileSize)
{
    if (std::memcmp(h.magic, kMbfMagic, 4) != 0 || h.headerSize != sizeof(MbfFileHeader))
        return false;
    // unitsPerEm is a divisor in the metric calculations, so zero must be refused here.
    if (h.fontCount < 1 || h.fontCount > 4 || h.unitsPerEm == 0 || h.ascender <= h.descender)
        return false;
    // Summed in 64 bits, since two large 32-bit values could wrap and pass the file size test.
    const uint64_t end = uint64_t{h.dataOffset} + h.dataSize;
    return h.dataOffset >= sizeof(MbfFileHeader) && h.dataSize > 0 && end <= static_cast<uint64_t>(fileSize);
}

LoadedFont* LoadFont(Kit& kit, int fd, uint32_t* index)
{
    // Runs under the kit's mutex. A font enters the tables only after its header, data and face
    // have all succeeded, so a failed load leaves no entry and a later call tries again.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const FontKey key{st.st_dev, st.st_ino, st.st_size, st.st_mtime};
    auto found = kit.fonts.find(key);
    if (found == kit.fonts.end()) {
        auto font = std::make_unique<LoadedFont>();
        if (st.st_size < static_cast<off_t>(sizeof(MbfFileHeader)) ||
            !ReadAll(fd, 0, &font->header, sizeof(MbfFileHeader)) || !ValidHeader(font->header, st.st_size))
            return nullptr;
        font->data.resize(font->header.dataSize);
        if (!ReadAll(fd, font->header.dataOffset, font->data.data(), font->data.size()))
            return nullptr;
        if (kit.library == nullptr && FT_Init_FreeType(&kit.library) != 0)
            return nullptr;
        if (FT_New_Memory_Face(kit.library, font->data.data(), static_cast<FT_Long>(font->data.size()),
                               static_cast<FT_Long>(font->header.faceIndex), &font->face) != 0)
            return nullptr;
        // The raw pointer stays good when the unique_ptr moves into the map, because only
        // ownership moves and not the object.
        kit.byIndex.push_back(font.get());
        found = kit.fonts.emplace(key, std::move(font)).first;
    }
    const auto it = std::find(kit.byIndex.begin(), kit.byIndex.end(), found->second.get());
    *index = static_cast<uint32_t>(it - kit.byIndex.begin());
    return found->second.get();
}

// Rounds up for a not below zero and b above zero. An ascender of 1900 at 24 pixels with 2048
// units per em is 45600 / 2048 = 22.3, giving 23 rows, so no partly covered row is lost.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// Pixel metrics at the selection's y size.
int AscentPx(const LoadedFont& f, const Selection& s) { return CeilDiv(f.header.ascender * s.ySize, f.header.unitsPerEm); }

int DescentPx(const LoadedFont& f, const Selection& s)
{
    // The descender is negative below the baseline, so it is negated to give a row count: -400 at
    // 24 pixels gives 9600 / 2048, rounded up to 5.
    return CeilDiv(-f.header.descender * s.ySize, f.header.unitsPerEm);
}

// Applies the selection to the shared face.
void Apply(const LoadedFont& f, const Selection& s)
{
    // Must precede LoadGlyph under the same lock, because another record may have left its own
    // size on this face.
    FT_Set_Pixel_Sizes(f.face, s.xSize, s.ySize);
    // The matrix is in 16.16 fixed point: 0x4000 is 0.25, so a point moves right by a quarter of
    // its height. Passing null for upright text clears a slant left by an earlier selection.
    FT_Matrix shear = {0x10000, 0x4000, 0, 0x10000};
    FT_Set_Transform(f.face, (s.italic & 1) ? &shear : nullptr, nullptr);
}

// Loads and renders one code point; false when the font cannot render it.
bool LoadGlyph(const LoadedFont& f, uint32_t code)
{
    // A character the font lacks maps to index 0, the missing-glyph shape, and so still counts as
    // rendered. The result sits in the face's single glyph slot until the next load.
    const FT_UInt index = FT_Get_Char_Index(f.face, code);
    return FT_Load_Glyph(f.face, index, FT_LOAD_RENDER) == 0;
}

// Copies the rendered glyph into a buffer with its origin at (penX,
// baseline): grey coverage, or one bit per pixel (most significant first) in
// monochrome mode. Returns the ink rows [first, last] written, or first > last.
void BlitGlyph(const FT_GlyphSlot slot, uint8_t* buffer, int pitch, int height, int penX, int baseline, bool mono,
               int* inkFirst, int* inkLast)
{
    const FT_Bitmap& bm = slot->bitmap;
    // Clipping uses the row size in bytes, which holds eight pixels per byte in monochrome mode.
    // The buffer is only added to, never cleared, so the caller supplies it zeroed or with earlier
    // glyphs in it.
    const int width = mono ? pitch * 8 : pitch;
    for (unsigned r = 0; r < bm.rows; ++r) {
        // bitmap_top counts upwards from the baseline: with baseline 20 and top 15, bitmap row 0
        // lands on buffer row 5.
        const int y = baseline - slot->bitmap_top + static_cast<int>(r);
        if (y < 0 || y >= height)
            continue;
        for (unsigned c = 0; c < bm.width; ++c) {
            const int x = penX + slot->bitmap_left + static_cast<int>(c);
            const uint8_t a = bm.buffer[r * static_cast<unsigned>(bm.pitch) + c];
            if (x < 0 || x >= width || a == 0)
                continue;
            uint8_t* row = buffer + y * pitch;
            if (mono) {
                // Coverage of at least half sets the bit. For x = 10 that is byte 1, mask 0x80 >>
                // 2 = 0x20.
                if (a >= 128)
                    row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                // Keeping the larger value stops the faint edge of a mark from erasing the base
                // character under it.
                row[x] = std::max(row[x], a);
            }
            *inkFirst = std::min(*inkFirst, y);
            *inkLast = std::max(*inkLast, y);
        }
    }
}

// Characters laid out with the character before them (combining marks).
bool JoinsPrevious(uint16_t c)
{
    // Inclusive ranges; a lone code point has equal ends.
    static const uint16_t kMarks[][2] = {
        {0x0300, 0x036F}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
        {0x05C7, 0x05C7}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x0900, 0x0903}, {0x093A, 0x094F},
        {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    };
    for (const auto& range : kMarks)
        if (c >= range[0] && c <= range[1])
            return true;
    return false;
}

bool RightToLeft(uint16_t c)
{
    // Covers Hebrew and Arabic and their presentation forms, including the marks within those
    // blocks.
    return (c >= 0x0590 && c <= 0x06FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Layout engine state, kept in the caller's layout block.
struct LayoutState {
    uint32_t magic;
    int32_t mode;
    uint32_t bufferSize;
    // Result of the last ArLayoutRun: 1 if the run was right-to-left.
    int32_t singleUnit;
    ArFontEngine* font;
    const ArLayoutCallbacks* callbacks;
    ArLayoutBounds* bounds;
    void* buffer;
};
constexpr uint32_t kLayoutMagic = 0x4C41594F;

// The block is only 4-byte aligned: the state is copied in and out.
bool LoadState(void* block, LayoutState* s)
{
    if (block == nullptr)
        return false;
    std::memcpy(s, block, sizeof(*s));
    return s->magic == kLayoutMagic;
}

void StoreState(void* block, const LayoutState& s) { std::memcpy(block, &s, sizeof(s)); }

// Positional initialisers, so the order must follow the fields of ArLayoutCallbacks. These
// functions lock the kit's mutex and must not be called while it is held.
const ArLayoutCallbacks kCallbacks = {ArRenderGlyph, ArGetGlyphBox, ArGetAscent};

}  // namespace

extern "C" {

int ArInitFont(ArFontEngine* font)
{
    if (font == nullptr || font->glyphBuffer == 0 || font->secondBuffer == 0 || font->secondBufferSize < 8)
        return -1;
    Kit& kit = TheKit();
    std::lock_guard<std::mutex> guard(kit.mutex);
    uint32_t index = 0;
    LoadedFont* loaded = LoadFont(kit, font->fontFile, &index);
    if (loaded == nullptr)
        return -2;
    // The id list lives at the start of the second buffer.
    uint16_t* ids = FromAddr<uint16_t>(font->secondBuffer);
    for (uint32_t i = 0; i < loaded->header.fontCount; ++i)
        ids[i] = loaded->header.fontIds[i];
    // 0xFFFF ends the list, so readers need no separate count.
    ids[loaded->header.fontCount] = 0xFFFF;
    font->fontIdList = font->secondBuffer;
    // A fresh selection replaces any earlier one, so ArSetFont is needed again after each
    // ArInitFont.
    Selection s{};
    s.magic = kSelectionMagic;
    s.fontIndex = index;
    std::memcpy(font->kitPrivate, &s, sizeof(s));
    return static_cast<int>(loaded->header.fontCount);
}

void ArSetCache(ArFontEngine*, const ArCacheDesc*, const ArCacheOptions*)
{
    // Glyphs are rendered on demand; the cache memory is not needed.
}

int ArSetFont(ArFontEngine* font)
{
    std::lock_guard<std::mutex> guard(TheKit().mutex);
    Selection* s = font != nullptr ? SelectionOf(font) : nullptr;
    if (s == nullptr)
        return -1;
    const LoadedFont* loaded = TheKit().byIndex[s->fontIndex];
    bool known = false;
    for (uint32_t i = 0; i < loaded->header.fontCount; ++i)
        known = known || loaded->header.fontIds[i] == font->fontId;
    // All checks come before the first write, so a refused call leaves the previous selection in
    // force.
    if (!known || font->xSize == 0 || font->ySize == 0 ||
        (font->bitmapMode != kArBitmapGrey && font->bitmapMode != kArBitmapMono))
        return -3;
    // The settings are copied: changing the record's size, mode or italic field later has no
    // effect on rendering until ArSetFont runs again.
    s->xSize = font->xSize;
    s->ySize = font->ySize;
    s->mode = font->bitmapMode;
    s->italic = static_cast<uint16_t>(font->italic & 1);
    s->selected = 1;
    return 0;
}

int ArGetFontMetrics(ArFontEngine* font, uint16_t fontId, ArFontMetrics* out)
{
    std::lock_guard<std::mutex> guard(TheKit().mutex);
    const LoadedFont* f = font != nullptr ? FontOf(font) : nullptr;
    // Only the id currently set in the record is answered.
    if (f == nullptr || out == nullptr || fontId != font->fontId)
        return -1;
    std::memset(out, 0, sizeof(*out));
    out->unitsPerEm = f->header.unitsPerEm;
    out->ascender = f->header.ascender;
    out->descender = f->header.descender;
    out->glyphCount = static_cast<uint16_t>(std::min<FT_Long>(f->face->num_glyphs, 0xFFFF));
    std::memcpy(out->name, f->header.name, sizeof(f->header.name));
    // Truncated here, unlike the pixel metrics: 1900 of 2048 units gives 237, from 237.5.
    out->ascent256 = static_cast<uint16_t>(f->header.ascender * 256 / f->header.unitsPerEm);
    out->descent256 = static_cast<uint16_t>(-f->header.descender * 256 / f->header.unitsPerEm);
    out->ascentAdjust = 0;
    return 1;
}

int ArGetAscent(ArFontEngine* font)
{
    std::lock_guard<std::mutex> guard(TheKit().mutex);
    const LoadedFont* f = font != nullptr ? FontOf(font) : nullptr;
    return f != nullptr ? AscentPx(*f, *SelectionOf(font)) : 0;
}

int ArGetCellHeight(ArFontEngine* font)
{
    std::lock_guard<std::mutex> guard(TheKit().mutex);
    const LoadedFont* f = font != nullptr ? FontOf(font) : nullptr;
    if (f == nullptr)
        return 0;
    const Selection& s = *SelectionOf(font);
    // Each part is rounded up separately so that the baseline falls on a whole row: 23 + 5 = 28,
    // although the unrounded sum is just under 27.
    return AscentPx(*f, s) + DescentPx(*f, s);
}

int ArGetGlyphBox(ArFontEngine* font, uint16_t* maxWidth, uint16_t* maxHeight)
{
    std::lock_guard<std::mutex> guard(TheKit().mutex);
    const LoadedFont* f = font != nullptr ? FontOf(font) : nullptr;
    if (f == nullptr)
        return -1;
    const Selection& s = *SelectionOf(font);
    const FT_BBox& box = f->face->bbox;
    // Scaled from the box that encloses every glyph of the face, with two spare columns.
    int w = CeilDiv(static_cast<int>(box.xMax - box.xMin) * s.xSize, f->header.unitsPerEm) + 2;
    // The slant shifts the top by a quarter of its height, so an ascent of 23 adds 5 + 1 columns.
    if (s.italic & 1)
        w += AscentPx(*f, s) / 4 + 1;
    *maxWidth = static_cast<uint16_t>(w);
    *maxHeight = static_cast<uint16_t>(AscentPx(*f, s) + DescentPx(*f, s));
    return 0;
}

int ArRenderGlyph(ArFontEngine* font, ArGlyphRequest* request, int)
{
    std::lock_guard<std::mutex> guard(TheKit().mutex);
    const LoadedFont* f = font != nullptr ? FontOf(font) : nullptr;
    if (f == nullptr || request == nullptr || request->buffer == 0)
        return -1;
    const Selection& s = *SelectionOf(font);
    Apply(*f, s);
    if (!LoadGlyph(*f, request->code))
        return -2;
    const FT_GlyphSlot slot = f->face->glyph;
    const int height = static_cast<int>(request->bufferHeight);
    const bool mono = s.mode == kArBitmapMono;
    // An empty range, which BlitGlyph widens with each ink row; if nothing is drawn, first stays
    // above last.
    int first = height;
    int last = -1;
    // Column 0 of the buffer is the bitmap's left edge.
    BlitGlyph(slot, FromAddr<uint8_t>(request->buffer), request->bufferWidth, height, -slot->bitmap_left,
              request->ascent, mono, &first, &last);
    // The blit cancelled the left bearing by starting at its negative, so the caller must add this
    // offset to the pen when placing the bitmap.
    request->left = static_cast<int16_t>(slot->bitmap_left);
    request->top = request->ascent;
    // FreeType advances are in 1/64 pixel, and 32 rounds to nearest: 800 (12.5 pixels) gives 13.
    request->advance = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    request->firstRow = static_cast<int16_t>(first <= last ? first : 0);
    request->rows = static_cast<uint16_t>(first <= last ? last - first + 1 : 0);
    return 0;
}

const ArLayoutCallbacks* ArGetLayoutCallbacks(void) { return &kCallbacks; }

int ArLayoutInit(void* block, uint32_t blockSize, const ArLayoutCallbacks* callbacks, ArFontEngine* font)
{
    if (sizeof(short) != 2 || sizeof(int) != 4 || sizeof(char) != 1)
        return kArLayoutTypeSizes;
    if (blockSize < sizeof(LayoutState))
        return kArLayoutNoMemory;
    if (block == nullptr || callbacks == nullptr || font == nullptr || reinterpret_cast<uintptr_t>(block) % 4 != 0)
        return kArLayoutFailure;
    // Starts from a cleared state, so mode, buffer and bounds must be set after this call. The
    // font and callbacks are kept by pointer and must outlive the block's use.
    LayoutState s{};
    s.magic = kLayoutMagic;
    s.font = font;
    s.callbacks = callbacks;
    StoreState(block, s);
    return 0;
}

void ArLayoutSetMode(int mode, void* block)
{
    LayoutState s;
    // A block that was never initialised is silently left untouched, here and in the other
    // setters.
    if (LoadState(block, &s)) {
        s.mode = mode;
        StoreState(block, s);
    }
}

void ArLayoutSetBuffer(void* buffer, uint32_t size, void* block)
{
    LayoutState s;
    if (LoadState(block, &s)) {
        s.buffer = buffer;
        s.bufferSize = size;
        StoreState(block, s);
    }
}

void ArLayoutSetBounds(ArLayoutBounds* bounds, void* block)
{
    LayoutState s;
    if (LoadState(block, &s)) {
        // Kept by pointer and written by later runs; null turns the reporting off.
        s.bounds = bounds;
        StoreState(block, s);
    }
}

int ArLayoutRun(ArLayoutRequest* request, void* block)
{
    LayoutState st;
    LayoutState* state = LoadState(block, &st) ? &st : nullptr;
    if (state == nullptr || request == nullptr || request->kind != 1 || request->text == 0 || request->result == 0)
        return -1;
    // Held for the whole run, so the work goes through the internal helpers; the public font
    // functions would try to lock the mutex again.
    std::lock_guard<std::mutex> guard(TheKit().mutex);
    const LoadedFont* f = FontOf(state->font);
    if (f == nullptr)
        return -2;
    const Selection& sel = *SelectionOf(state->font);
    Apply(*f, sel);
    const uint16_t* text = FromAddr<uint16_t>(request->text);
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    // One right-to-left character makes the entire run right-to-left; there is no mixing of
    // directions within a run.
    bool rtl = false;
    for (size_t i = 0; i < n; ++i)
        rtl = rtl || RightToLeft(text[i]);

    // Cluster starts and pen positions, in logical order; a right-to-left run
    // is placed from its end.
    std::vector<int> advance(n, 0);
    // A character that cannot be rendered keeps an advance of 0 and takes no room.
    for (size_t i = 0; i < n; ++i)
        if (LoadGlyph(*f, text[i]))
            advance[i] = static_cast<int>((f->face->glyph->advance.x + 32) >> 6);
    int total = 0;
    for (int a : advance)
        total += a;
    std::vector<int> pen(n, 0);
    // With advances 10 and 8, a left-to-right run gets pens 0 and 10, a right-to-left run 8 and 0.
    int x = rtl ? total : 0;
    for (size_t i = 0; i < n; ++i) {
        if (rtl) {
            x -= advance[i];
            pen[i] = x;
        } else {
            pen[i] = x;
            x += advance[i];
        }
    }
    uint16_t* positions = FromAddr<uint16_t>(request->positions);
    int clusterPen = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool joins = i > 0 && JoinsPrevious(text[i]);
        // Positions grow from the logical start in both directions. In the right-to-left case
        // above, pens 8 and 0 become 18 - 8 - 10 = 0 and 18 - 0 - 8 = 10.
        if (!joins)
            clusterPen = rtl ? total - pen[i] - advance[i] : pen[i];
        if (positions != nullptr)
            positions[i] = joins ? kArSameCluster : static_cast<uint16_t>(clusterPen);
    }
    // The array therefore needs n + 1 entries, the last holding the run's total advance.
    if (positions != nullptr)
        positions[n] = static_cast<uint16_t>(total);

    // Starts at the advance and grows if ink reaches past it, as a slanted last letter may.
    int width = total;
    int inkFirst = request->bitmapHeight;
    int inkLast = -1;
    const int ascent = AscentPx(*f, sel);
    // A second pass is needed because the face holds one glyph at a time and right-to-left pens
    // depend on the total. Glyphs are loaded even without a bitmap, since their extents still
    // count towards the width.
    for (size_t i = 0; i < n; ++i) {
        if (!LoadGlyph(*f, text[i]))
            continue;
        const FT_GlyphSlot slot = f->face->glyph;
        width = std::max(width, pen[i] + slot->bitmap_left + static_cast<int>(slot->bitmap.width));
        if (request->bitmap != 0)
            BlitGlyph(slot, FromAddr<uint8_t>(request->bitmap), request->bitmapWidth, request->bitmapHeight, pen[i],
                      ascent, sel.mode == kArBitmapMono, &inkFirst, &inkLast);
    }
    ArLayoutResult* result = FromAddr<ArLayoutResult>(request->result);
    result->width = static_cast<int16_t>(std::min(width, 0x7FFF));
    result->advance = static_cast<int16_t>(std::min(total, 0x7FFF));
    state->singleUnit = rtl ? 1 : 0;
    // The state is a local copy, so the new flag has to be written back to the block.
    StoreState(block, *state);
    // Without ink, or without the caller's flag, the record stays as it was, so a caller that
    // reuses it must clear the reported bit beforehand.
    if (request->bitmap != 0 && state->bounds != nullptr && (state->bounds->flags & 1) && inkFirst <= inkLast) {
        state->bounds->firstRow = static_cast<int16_t>(inkFirst);
        state->bounds->rows = static_cast<uint16_t>(inkLast - inkFirst + 1);
        state->bounds->reported |= 1;
    }
    return kArLayoutOk;
}

int ArLayoutIsSingleUnit(void* block)
{
    LayoutState s;
    // Also 0 before the first successful run.
    return LoadState(block, &s) ? s.singleUnit : 0;
}

}  // extern "C"
