// MBF font and layout kit: the font engine renders single glyphs of ".mbf"
// fonts, the layout engine lays out and renders runs of text whose clusters
// span several code points (Thai and other complex scripts).
//
// Records shared with the kit keep the board's 32-bit layout: addresses of
// buffers handed to the kit are 32-bit values (memory below 4 GiB).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Font-engine record. The caller zero-fills it and sets the fields named
// below; the bytes from `kitPrivate` on belong to the kit.
struct ArFontEngine {
    uint16_t reserved0;          // 0
    uint16_t pad2;
    uint32_t pad4;
    uint32_t glyphBuffer;        // 8: address of the glyph buffer
    uint32_t glyphBufferSize;    // 12
    uint32_t cacheLevel;         // 16: 17
    int32_t fontFile;            // 20: the open font file (read-only descriptor)
    uint32_t pad24;
    uint32_t secondBufferSize;   // 28
    uint32_t secondBuffer;       // 32: address of the second buffer
    uint32_t fontIdList;         // 36: set by ArInitFont: address of the u16 font ids
    uint16_t fontId;             // 40
    uint16_t fontSubId;          // 42: 0xFFFF
    uint32_t italic;             // 44: bit 0
    uint32_t pad48;
    uint32_t reserved52;         // 52: 0
    uint16_t bitmapMode;         // 56: 2 grey (one byte per pixel), 0 one bit per pixel
    uint16_t reserved58;         // 58: 0
    uint16_t xSize;              // 60: pixels
    uint16_t ySize;              // 62: pixels
    uint8_t kitPrivate[64];      // 64..127
};
static_assert(sizeof(ArFontEngine) == 128, "font-engine record");
static_assert(offsetof(ArFontEngine, glyphBuffer) == 8, "glyph buffer");
static_assert(offsetof(ArFontEngine, fontFile) == 20, "font file");
static_assert(offsetof(ArFontEngine, secondBuffer) == 32, "second buffer");
static_assert(offsetof(ArFontEngine, fontIdList) == 36, "font ids");
static_assert(offsetof(ArFontEngine, fontId) == 40, "font id");
static_assert(offsetof(ArFontEngine, italic) == 44, "italic");
static_assert(offsetof(ArFontEngine, bitmapMode) == 56, "bitmap mode");
static_assert(offsetof(ArFontEngine, xSize) == 60, "x size");
static_assert(offsetof(ArFontEngine, ySize) == 62, "y size");

constexpr uint16_t kArBitmapGrey = 2;
constexpr uint16_t kArBitmapMono = 0;

// Font metrics. Ascent in 1/256 em is ascent256 + ascentAdjust.
struct ArFontMetrics {
    uint16_t unitsPerEm;         // 0
    int16_t ascender;            // 2: font units
    int16_t descender;           // 4: font units, negative
    uint16_t glyphCount;         // 6
    uint8_t name[260];           // 8..267
    int16_t ascentAdjust;        // 268: 1/256 em
    uint16_t pad270;
    uint16_t pad272;
    uint16_t ascent256;          // 274: 1/256 em
    uint16_t descent256;         // 276: 1/256 em
    uint16_t pad278;
};
static_assert(sizeof(ArFontMetrics) == 280, "metrics record");
static_assert(offsetof(ArFontMetrics, ascentAdjust) == 268, "ascent adjust");
static_assert(offsetof(ArFontMetrics, ascent256) == 274, "ascent");

struct ArCacheDesc {
    uint32_t buffer;             // address of the cache memory
    uint32_t size;
    uint32_t slots;
    uint32_t shift;
};

struct ArCacheOptions {
    uint16_t first;
    uint16_t last;
    uint16_t limit;
    uint8_t enable;
    uint8_t pad;
};

// Glyph request (zero-filled by the caller).
struct ArGlyphRequest {
    uint16_t code;               // 0
    uint16_t bufferWidth;        // 2: bytes per row
    uint32_t buffer;             // 4: address
    uint32_t bufferHeight;       // 8: rows
    uint16_t reserved12;         // 12: 0
    int16_t ascent;              // 14: baseline row in the buffer
    uint32_t pad16;
    int16_t left;                // 20: out: pen to column 0 of the buffer
    int16_t top;                 // 22: out: baseline up to row 0 of the buffer
    int16_t advance;             // 24: out: pixels
    uint16_t pad26;
    int16_t firstRow;            // 28: out: first row with ink
    uint16_t pad30;
    uint16_t rows;               // 32: out: rows used from firstRow (0 = all)
    uint16_t pad34;
};
static_assert(sizeof(ArGlyphRequest) == 36, "glyph request");
static_assert(offsetof(ArGlyphRequest, buffer) == 4, "buffer");
static_assert(offsetof(ArGlyphRequest, ascent) == 14, "ascent");
static_assert(offsetof(ArGlyphRequest, left) == 20, "left");
static_assert(offsetof(ArGlyphRequest, advance) == 24, "advance");
static_assert(offsetof(ArGlyphRequest, firstRow) == 28, "first row");
static_assert(offsetof(ArGlyphRequest, rows) == 32, "rows");

// Result of a layout run.
struct ArLayoutResult {
    int16_t width;               // 0: pixels covered by the run
    uint16_t pad2[3];
    int16_t advance;             // 8: pen advance of the run
    uint16_t pad10[3];
};
static_assert(sizeof(ArLayoutResult) == 16, "layout result");
static_assert(offsetof(ArLayoutResult, advance) == 8, "advance");

// Layout request (zero-filled by the caller).
struct ArLayoutRequest {
    uint16_t kind;               // 0: 1
    uint16_t pad2;
    uint32_t text;               // 4: address of 16-bit units, zero-terminated
    uint32_t bitmap;             // 8: address, 0 to measure only
    uint16_t bitmapWidth;        // 12: bytes per row
    uint16_t bitmapHeight;       // 14
    uint32_t result;             // 16: address of an ArLayoutResult
    uint32_t pad20;
    uint32_t positions;          // 24: address of one u16 per character, or 0
    uint32_t pad28[3];
};
static_assert(sizeof(ArLayoutRequest) == 40, "layout request");
static_assert(offsetof(ArLayoutRequest, text) == 4, "text");
static_assert(offsetof(ArLayoutRequest, bitmap) == 8, "bitmap");
static_assert(offsetof(ArLayoutRequest, bitmapWidth) == 12, "bitmap width");
static_assert(offsetof(ArLayoutRequest, result) == 16, "result");
static_assert(offsetof(ArLayoutRequest, positions) == 24, "positions");

// Bounds record: the caller sets bit 0 of `flags`; the layout engine sets bit
// 0 of `reported` when it reports the rows of the last rendered run.
struct ArLayoutBounds {
    uint32_t flags;              // 0
    uint32_t reported;           // 4
    uint16_t pad8;
    int16_t firstRow;            // 10
    uint16_t pad12;
    uint16_t rows;               // 14
    uint8_t pad16[32];
};
static_assert(sizeof(ArLayoutBounds) == 48, "bounds record");
static_assert(offsetof(ArLayoutBounds, reported) == 4, "reported");
static_assert(offsetof(ArLayoutBounds, firstRow) == 10, "first row");
static_assert(offsetof(ArLayoutBounds, rows) == 14, "rows");

// Position entry of a character that belongs to the cluster before it.
constexpr uint16_t kArSameCluster = 0xFFFF;

// Font-access callbacks of the layout engine.
struct ArLayoutCallbacks {
    int (*renderGlyph)(ArFontEngine* font, ArGlyphRequest* request, int flags);
    int (*glyphBox)(ArFontEngine* font, uint16_t* width, uint16_t* height);
    int (*ascent)(ArFontEngine* font);
};

// Layout run result on success.
constexpr int kArLayoutOk = 111;
// Layout initialisation failures.
constexpr int kArLayoutNoMemory = -205;
constexpr int kArLayoutTypeSizes = -212;
constexpr int kArLayoutFailure = -1;

// Font engine. Results above 0 (ArInitFont, ArGetFontMetrics) or not
// negative (ArSetFont) are success.
int ArInitFont(ArFontEngine* font);
void ArSetCache(ArFontEngine* font, const ArCacheDesc* cache, const ArCacheOptions* options);
int ArSetFont(ArFontEngine* font);
int ArGetFontMetrics(ArFontEngine* font, uint16_t fontId, ArFontMetrics* out);
int ArGetAscent(ArFontEngine* font);
int ArGetCellHeight(ArFontEngine* font);
int ArGetGlyphBox(ArFontEngine* font, uint16_t* maxWidth, uint16_t* maxHeight);
int ArRenderGlyph(ArFontEngine* font, ArGlyphRequest* request, int flags);

// Layout engine.
const ArLayoutCallbacks* ArGetLayoutCallbacks(void);
int ArLayoutInit(void* block, uint32_t blockSize, const ArLayoutCallbacks* callbacks, ArFontEngine* font);
void ArLayoutSetMode(int mode, void* block);
void ArLayoutSetBuffer(void* buffer, uint32_t size, void* block);
void ArLayoutSetBounds(ArLayoutBounds* bounds, void* block);
int ArLayoutRun(ArLayoutRequest* request, void* block);
int ArLayoutIsSingleUnit(void* block);

}  // extern "C"
