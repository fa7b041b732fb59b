// FASTPNG: a small PNG decoder for on-screen artwork (8-bit RGBA,
// non-interlaced). It reads a PNG from a file or from memory, inflates the
// image data through an 8 KB input buffer and hands out one row at a time,
// unfiltered and in the byte order of the graphics surfaces.
//
// A decoded row is row bytes + 1 bytes: the row's filter type, then the
// pixels, 4 bytes each: A, R, G, B in increasing addresses, or with the
// byte-swap flag B, G, R, A (the little-endian word 0xAARRGGBB, ARGB8888).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>

// Results: 0 or one of these.
enum : int {
    FASTPNG_OK = 0,
    FASTPNG_E_READ = -101,         // short read or skip past the end of the data
    FASTPNG_E_NOMEM = -102,        // the zero row cannot be allocated
    FASTPNG_E_SIGNATURE = -103,    // not a PNG signature
    FASTPNG_E_HEADER = -104,       // IHDR too short, no IHDR before IDAT, or a size out of range
    FASTPNG_E_UNSUPPORTED = -105,  // interlaced, or not 8-bit colour type 6
    FASTPNG_E_CHUNK = -106,        // a chunk other than IDAT where image data is needed
    FASTPNG_E_END = -107,          // the stream ended early, or with data left over after the last row
    FASTPNG_E_INFLATE = -108,      // inflate reported an error
};

constexpr uint32_t FASTPNG_INPUT_SIZE = 8192;
constexpr uint32_t FASTPNG_MAX_WIDTH = 0x7FFFFFFF / 4;  // row bytes stay below 2^31
constexpr uint32_t FASTPNG_CHUNK_IHDR = 0x49484452;
constexpr uint32_t FASTPNG_CHUNK_IDAT = 0x49444154;

enum : int32_t { FASTPNG_SOURCE_FILE = 0, FASTPNG_SOURCE_MEMORY = 1 };

struct FastPngSource {
    int32_t kind;
    FILE* file;
    const uint8_t* data;
    size_t size;
    size_t position;
};

struct FastPngDecoder {
    // IHDR, width and height in host order.
    uint32_t width;
    uint32_t height;
    uint8_t bitDepth;
    uint8_t colorType;
    uint8_t compression;
    uint8_t filter;
    uint8_t interlace;
    uint8_t channels;
    uint32_t bitsPerPixel;
    uint32_t rowBytes;
    uint32_t idatRemaining;  // bytes of the current IDAT chunk not yet read
    FastPngSource* source;
    uint8_t* zeroRow;        // row bytes of zeros: the row above the first row
    uint8_t* input;
    uint32_t inputSize;
    z_stream stream;         // allocates through the decoder's own functions
    bool streamEnded;        // the stream's end was seen: no row follows it
    uint32_t rowsDone;       // rows asked for since the open
    bool rowProduced;        // the last row asked for was inflated and un-filtered
};

FastPngDecoder* FastPng_Create();
int FastPng_OpenFile(FastPngDecoder* d, const char* path);
int FastPng_OpenMemory(FastPngDecoder* d, const void* data, size_t size);
int FastPng_DecodeRow(FastPngDecoder* d, uint8_t* row, const uint8_t* previous, uint32_t swap);
int FastPng_DecodeImage(FastPngDecoder* d, uint8_t* buffer);
int FastPng_UnfilterImage(FastPngDecoder* d, uint8_t* buffer, uint32_t swap);
void FastPng_UnfilterRow(FastPngDecoder* d, uint8_t* pixels, const uint8_t* above, uint32_t filterType,
                         uint32_t swap);
void FastPng_CloseSource(FastPngDecoder* d);
void FastPng_Destroy(FastPngDecoder* d);
// True when the last FastPng_DecodeRow produced its row: inflated whole
// and un-filtered (a row of a bad filter type, left as inflated, is not
// produced, though decoding goes on). A row is not produced when inflate
// failed in the call
// that filled it; the last row is produced only once the stream's end was
// found after it: a bad checksum, a stream cut short, or another chunk
// where the stream's last bytes should be refuse it; data left over after
// it answers FASTPNG_E_END and keeps it.
bool FastPng_RowComplete(const FastPngDecoder* d);
