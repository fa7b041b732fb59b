// Image files for the image tests and the decoder benchmark: BMP and VL
// files from a small writer, PNG files through libpng (any colour type,
// filter, compression level and IDAT size), hand-made PNG chunk streams,
// libpng's own decode as the reference, and synthetic artwork.
#pragma once

#include <png.h>
#include <setjmp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/host_file.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;
// A pixel as R << 24 | G << 16 | B << 8 | A.
using PixelFn = std::function<uint32_t(int x, int y)>;

inline void write_file(const std::string& path, const Bytes& b)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    if (!b.empty())
        fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

inline Bytes read_file(const std::string& path)
{
    return host_file::Bytes(path);
}

inline void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void be32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// ---- BMP and VL ---------------------------------------------------------------

struct BmpShape {
    int width = 1;
    int height = 1;
    int bits = 32;             // 16: RGB565 words, 32: ARGB words
    bool topDown = false;      // negative height
    bool tagged = false;       // "VL" at 8, display width at 6, no "BM"
    uint16_t displayWidth = 0;
    uint32_t dataOffset = 54;  // after the 14-byte file and 40-byte info header
};

// Pixels are the stored values (a 16-bit value or a 32-bit word), given
// top-down; rows are written bottom-up unless topDown.
inline Bytes make_bmp(const BmpShape& s, const std::function<uint32_t(int, int)>& pixel)
{
    const int bytes = s.bits / 8;
    const size_t stride = (size_t(s.width) * size_t(bytes) + 3) & ~size_t(3);
    Bytes b(s.dataOffset + stride * size_t(s.height), 0);
    if (s.tagged) {
        b[8] = 'V';
        b[9] = 'L';
        put16(b, 6, s.displayWidth);
    } else {
        b[0] = 'B';
        b[1] = 'M';
    }
    put32(b, 2, uint32_t(b.size()));
    put32(b, 10, s.dataOffset);
    put32(b, 14, 40);
    put32(b, 18, uint32_t(s.width));
    put32(b, 22, uint32_t(s.topDown ? -s.height : s.height));
    put16(b, 26, 1);
    put16(b, 28, uint32_t(s.bits));
    for (int y = 0; y < s.height; ++y) {
        const int stored = s.topDown ? y : s.height - 1 - y;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = pixel(x, y);
            const size_t at = s.dataOffset + size_t(stored) * stride + size_t(x) * size_t(bytes);
            for (int i = 0; i < bytes; ++i)
                b[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
    }
    return b;
}

// A VL file: pixel rows bottom-up without padding, then two more sections.
inline Bytes make_vl(int width, int height, int displayWidth, int displayHeight, bool rgb565,
                     const std::function<uint32_t(int, int)>& pixel, uint32_t section2 = 16, uint32_t section3 = 8)
{
    const int bytes = rgb565 ? 2 : 4;
    const uint32_t section1 = uint32_t(width * height * bytes);
    Bytes b(32 + section1 + section2 + section3, 0xEE);
    memset(b.data(), 0, 32);
    b[0] = 'V';
    b[1] = 'L';
    put32(b, 4, rgb565 ? 4 : 7);
    put16(b, 8, uint32_t(width));
    put16(b, 10, uint32_t(height));
    put16(b, 12, uint32_t(displayWidth));
    put16(b, 14, uint32_t(displayHeight));
    put32(b, 16, section1);
    put32(b, 20, section2);
    put32(b, 24, section3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            const size_t at = 32 + size_t(height - 1 - y) * size_t(width * bytes) + size_t(x * bytes);
            for (int i = 0; i < bytes; ++i)
                b[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
    return b;
}

// ---- PNG through libpng -------------------------------------------------------

struct PngShape {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    int filters = PNG_ALL_FILTERS;
    int level = 6;
    size_t idatSize = 8192;        // the IDAT chunk size libpng writes
    std::vector<png_color> palette;  // palette images: index = the pixel's red
    std::vector<uint8_t> trnsAlpha;  // palette: alpha per index
    bool trnsGrey = false;           // grey: make trnsGreyValue transparent
    uint16_t trnsGreyValue = 0;
};

// Runs f with libpng's recovery point set: false when libpng gave up.
template <typename F>
bool png_try(png_structp p, F&& f)
{
    if (setjmp(png_jmpbuf(p)))
        return false;
    f();
    return true;
}

inline void png_write_bytes(png_structp p, png_bytep data, png_size_t n)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}

// Samples of one pixel in the shape's colour type and depth.
inline void put_samples(Bytes& row, const PngShape& s, uint32_t rgba)
{
    const uint8_t c[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
    auto sample = [&](uint8_t v) {
        row.push_back(v);
        if (s.bitDepth == 16)
            row.push_back(uint8_t(v ^ 0x5A));  // a low byte that stripping must drop
    };
    switch (s.colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: sample(c[0]); break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: sample(c[0]), sample(c[3]); break;
    case PNG_COLOR_TYPE_RGB: sample(c[0]), sample(c[1]), sample(c[2]); break;
    default: sample(c[0]), sample(c[1]), sample(c[2]), sample(c[3]); break;
    }
}

inline Bytes make_png(const PngShape& s, const PixelFn& pixel)
{
    Bytes out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    std::vector<Bytes> rows(size_t(s.height));
    std::vector<png_bytep> pointers;
    const bool ok = png_try(p, [&] {
    png_set_write_fn(p, &out, png_write_bytes, nullptr);
    png_set_IHDR(p, info, uint32_t(s.width), uint32_t(s.height), s.bitDepth, s.colorType, s.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(p, info, s.palette.data(), int(s.palette.size()));
    if (!s.trnsAlpha.empty())
        png_set_tRNS(p, info, s.trnsAlpha.data(), int(s.trnsAlpha.size()), nullptr);
    if (s.trnsGrey) {
        png_color_16 t{};
        t.gray = s.trnsGreyValue;
        png_set_tRNS(p, info, nullptr, 0, &t);
    }
    png_set_filter(p, 0, s.filters);
    png_set_compression_level(p, s.level);
    png_set_compression_buffer_size(p, s.idatSize);
    png_write_info(p, info);
    if (s.bitDepth < 8)
        png_set_packing(p);
    const bool plain = s.colorType == PNG_COLOR_TYPE_RGBA && s.bitDepth == 8;
    for (int y = 0; y < s.height; ++y) {
        Bytes& row = rows[size_t(y)];
        if (plain) {
            row.resize(size_t(s.width) * 4);
            for (int x = 0; x < s.width; ++x) {
                const uint32_t v = pixel(x, y);
                uint8_t* p4 = &row[size_t(x) * 4];
                p4[0] = uint8_t(v >> 24), p4[1] = uint8_t(v >> 16), p4[2] = uint8_t(v >> 8), p4[3] = uint8_t(v);
            }
        } else {
            for (int x = 0; x < s.width; ++x)
                put_samples(row, s, pixel(x, y));
        }
        pointers.push_back(row.data());
    }
    png_write_image(p, pointers.data());
    png_write_end(p, info);
    });
    png_destroy_write_struct(&p, &info);
    return ok ? out : Bytes{};
}

inline PngShape rgba(int width, int height)
{
    PngShape s;
    s.width = width;
    s.height = height;
    return s;
}

struct ReadState {
    const Bytes* data;
    size_t at;
};

inline void png_read_bytes(png_structp p, png_bytep out, png_size_t n)
{
    auto* st = static_cast<ReadState*>(png_get_io_ptr(p));
    if (st->at + n > st->data->size())
        png_error(p, "short");
    memcpy(out, st->data->data() + st->at, n);
    st->at += n;
}

// libpng's decode of an 8-bit RGBA image, row by row, in the byte order
// FASTPNG gives: A, R, G, B (png_set_swap_alpha) or B, G, R, A
// (png_set_bgr). `rows` holds the rows libpng gave, up to the first error;
// `whole` tells that it read the file to its end without one. Without
// checkCrc the chunk checksums are not checked (FASTPNG checks none).
struct LibpngDecode {
    std::vector<Bytes> rows;
    bool whole = false;
};

inline LibpngDecode libpng_decode(const Bytes& file, bool swap, bool checkCrc = true)
{
    LibpngDecode out;
    std::vector<Bytes> rows;
    uint32_t y = 0;
    ReadState st{&file, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    out.whole = png_try(p, [&] {
    png_set_read_fn(p, &st, png_read_bytes);
    if (!checkCrc)
        png_set_crc_action(p, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(p, info);
    if (swap)
        png_set_bgr(p);
    else
        png_set_swap_alpha(p);
    png_read_update_info(p, info);
    const uint32_t w = png_get_image_width(p, info), h = png_get_image_height(p, info);
    rows.assign(h, Bytes(size_t(w) * 4));
    for (; y < h; ++y)
        png_read_row(p, rows[y].data(), nullptr);
    png_read_end(p, nullptr);
    });
    png_destroy_read_struct(&p, &info, nullptr);
    rows.resize(std::min<size_t>(y, rows.size()));
    out.rows = std::move(rows);
    return out;
}

// The same, none when libpng gives up, the count of rows it gave before
// then in *decoded.
inline std::vector<Bytes> libpng_rows(const Bytes& file, bool swap, uint32_t* decoded = nullptr)
{
    LibpngDecode d = libpng_decode(file, swap);
    if (decoded != nullptr)
        *decoded = uint32_t(d.rows.size());
    return d.whole ? d.rows : std::vector<Bytes>{};
}

// ---- hand-made chunk streams ---------------------------------------------------

struct Chunk {
    std::string type;
    Bytes data;
    int64_t length = -1;  // the length field written, when not the data's
};

inline Bytes png_chunks(const std::vector<Chunk>& chunks, bool signature = true)
{
    Bytes out;
    if (signature)
        out = Bytes{137, 80, 78, 71, 13, 10, 26, 10};
    for (const Chunk& c : chunks) {
        be32(out, c.length >= 0 ? uint32_t(c.length) : uint32_t(c.data.size()));
        const size_t typeAt = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        be32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(out.size() - typeAt))));
    }
    return out;
}

inline Bytes ihdr(uint32_t width, uint32_t height, uint8_t depth = 8, uint8_t colour = 6, uint8_t interlace = 0)
{
    Bytes b;
    be32(b, width);
    be32(b, height);
    b.insert(b.end(), {depth, colour, 0, 0, interlace});
    return b;
}

inline Bytes deflate_bytes(const Bytes& raw, int level = 6)
{
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), level);
    out.resize(n);
    return out;
}

// A whole file of one IHDR, the given image data split into IDATs of
// `piece` bytes, and IEND.
inline Bytes png_file(const Bytes& header, const Bytes& idat, size_t piece = 0)
{
    std::vector<Chunk> chunks{{"IHDR", header}};
    if (piece == 0) {
        chunks.push_back({"IDAT", idat});
    } else {
        for (size_t at = 0; at < idat.size(); at += piece)
            chunks.push_back({"IDAT", Bytes(idat.begin() + long(at), idat.begin() + long(std::min(idat.size(), at + piece)))});
    }
    chunks.push_back({"IEND", {}});
    return png_chunks(chunks);
}

// ---- artwork ----------------------------------------------------------------

// Gradients, soft discs, hard-edged bars and a noisy patch, with alpha.
inline uint32_t artwork(int x, int y, int w, int h)
{
    const uint32_t r = uint32_t(x * 255 / std::max(1, w - 1));
    const uint32_t g = uint32_t(y * 255 / std::max(1, h - 1));
    uint32_t b = uint32_t((x + y) & 0xFF);
    uint32_t a = 255;
    const int cx = w / 3, cy = h / 2, rad = std::max(4, h / 4);
    const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    if (d2 < rad * rad)
        a = uint32_t(255 - d2 * 200 / (rad * rad));
    if ((x / 40) % 5 == 0 && y > h / 5)
        b = 0xC0, a = 0x80;
    if (x > 2 * w / 3 && y > 2 * h / 3)
        b = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 24;
    return r << 24 | g << 16 | b << 8 | a;
}

inline PixelFn artwork_of(int w, int h)
{
    return [w, h](int x, int y) { return artwork(x, y, w, h); };
}

}  // namespace imgtest

