/*
 * Builds a picture of the panel in memory by walking the planes and their windows in panel
 * coordinates, fetching the source pixel from the board's memory for each panel pixel, decoding it
 * and blending it over what earlier windows left. The single DisplayModel must be attached to a
 * board first, which the registration object at the end arranges; until then the panel is black.
 * Reading a pixel and writing a PNG each start with a full compose, so both show the windows and
 * memory as they are at that call.
 */
#include "sim/video/display_model.h"

#include <algorithm>
#include <cstdio>
#include <png.h>

#include "platform/reg_field.h"
#include "sim/board/board.h"
#include "sim/video/gdma_device.h"

namespace sim {

namespace {

struct Argb {
    uint32_t a, r, g, b;
};

// The colour component of word in field, widened to 8 bits.
uint32_t widen(uint32_t word, BitField<> field)
{
    const uint32_t v = field.get(word);
    const unsigned bits = field.width();
    // Replicating a single set bit below would give 0x80 | 0x40 = 0xC0, so one-bit fields are
    // mapped to the two ends directly.
    if (bits == 1)
        return v ? 0xFF : 0;
    // The top bits are repeated below themselves so that a full 5-bit field reaches full
    // intensity: 0x1F gives 0xF8 | 0x07 = 0xFF.
    uint32_t x = v << (8 - bits);
    return x | (x >> bits);
}

// Bytes per pixel of an OSD colour format.
int pixel_bytes(int32_t format)
{
    // This size sets both the address step and the number of bytes read, so a wider format added
    // to decode() needs its case here too.
    switch (format) {
    case 39:
    case 44: return 4;
    case 36:
    case 37:
    case 38:
    case 43:
    case 45:
    case 46: return 2;
    default: return 1;
    }
}

Argb decode(int32_t format, uint32_t v)
{
    auto f = [v](unsigned lo, unsigned width) { return widen(v, BitField<>(lo, width)); };
    switch (format) {
    case 39:
    case 44: return {v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
    case 36: return {0xFF, f(11, 5), f(5, 6), f(0, 5)};
    case 37: return {f(15, 1), f(10, 5), f(5, 5), f(0, 5)};
    case 38: return {f(12, 4), f(8, 4), f(4, 4), f(0, 4)};
    case 45: return {f(0, 1), f(11, 5), f(6, 5), f(1, 5)};
    case 46: return {f(0, 4), f(12, 4), f(8, 4), f(4, 4)};
    case 3: return {0xFF, f(5, 3), f(2, 3), f(0, 2)};
    default: return {0xFF, v & 0xFF, v & 0xFF, v & 0xFF};  // indexes and raw 16-bit as grey
    }
}

uint32_t blend(uint32_t under, const Argb& p, uint32_t windowAlpha)
{
    // Pixel and window alpha multiply, and both must lie in 0..255, or 255 - a below would wrap.
    // Adding 127 rounds to nearest: a = 128 with white over black gives (32640 + 127) / 255 = 128.
    const uint32_t a = p.a * windowAlpha / 255;
    auto mix = [a](uint32_t s, uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
    return 0xFF000000u | mix(p.r, (under >> 16) & 0xFF) << 16 | mix(p.g, (under >> 8) & 0xFF) << 8 |
           mix(p.b, under & 0xFF);
}

}  // namespace

DisplayModel& display_model()
{
    static DisplayModel model;
    return model;
}

void DisplayModel::attach(Board& board)
{
    // The board is kept by pointer and must outlive its use here. Attaching also resets the panel
    // size, so set_panel() has to come afterwards.
    board_ = &board;
    width_ = kDefaultWidth;
    height_ = kDefaultHeight;
}

void DisplayModel::set_panel(int width, int height)
{
    if (width > 0 && height > 0) {
        width_ = width;
        height_ = height;
    }
}

std::vector<uint32_t> DisplayModel::compose() const
{
    std::vector<uint32_t> panel(size_t(width_) * size_t(height_), 0xFF000000u);
    if (board_ == nullptr)
        return panel;
    for (int plane = 0; plane < kOsdPlanes; ++plane) {
        // Plane coordinates map from the configured source area to the
        // display area (identity without a configuration).
        VIDEO_RPC_OSD_WINDOW_CONFIG cfg{};
        int sw = width_, sh = height_, dx = 0, dy = 0, dw = width_, dh = height_;
        // One unusable dimension discards the whole configuration, leaving the plane mapped one to
        // one.
        if (gdma().config(plane, &cfg) && cfg.source.width > 0 && cfg.source.height > 0 && cfg.display.width > 0 &&
            cfg.display.height > 0) {
            sw = cfg.source.width;
            sh = cfg.source.height;
            dx = cfg.display.x;
            dy = cfg.display.y;
            dw = cfg.display.width;
            dh = cfg.display.height;
        }
        for (const OsdWindow& w : gdma().windows(plane)) {
            if (!w.displayed || w.rect.width == 0 || w.rect.height == 0)
                continue;
            const int bytes = pixel_bytes(w.format);
            for (int py = std::max(0, dy); py < std::min(height_, dy + dh); ++py) {
                // Nearest-row scaling: with sh = 720, dh = 1080 and dy = 0, panel row 540 reads
                // plane row 360. The 64-bit product avoids overflow.
                const int64_t sy = int64_t(py - dy) * sh / dh;  // plane row
                const int64_t row = sy - w.rect.y;
                if (row < 0 || row >= w.rect.height)
                    continue;
                for (int px = std::max(0, dx); px < std::min(width_, dx + dw); ++px) {
                    const int64_t sx = int64_t(px - dx) * sw / dw;
                    const int64_t col = sx - w.rect.x;
                    if (col < 0 || col >= w.rect.width)
                        continue;
                    const uint64_t addr =
                        w.address + (uint64_t(w.srcY) + uint64_t(row)) * w.pitch + (w.srcX + uint64_t(col)) * bytes;
                    // The range is checked on the 64-bit address, before the cast could wrap it
                    // into valid memory. An unreadable pixel leaves what lies beneath.
                    const uint8_t* m = addr + bytes <= kPhysSize ? board_->mem().at(uint32_t(addr), bytes) : nullptr;
                    if (m == nullptr)
                        continue;
                    uint32_t v = 0;
                    // Going from the last byte down puts m[0] in the low bits: bytes 34 12 become
                    // 0x1234.
                    for (int i = bytes - 1; i >= 0; --i)
                        v = v << 8 | m[i];
                    const Argb p = decode(w.format, v);
                    if (w.colorKey != -1) {
                        const uint32_t rgb = p.r << 16 | p.g << 8 | p.b;
                        // A colour key of -1 means none. Four-byte pixels are compared by RGB
                        // without their alpha, narrower ones by their raw value.
                        const uint32_t key = bytes == 4 ? uint32_t(w.colorKey) & 0xFFFFFF : uint32_t(w.colorKey);
                        if ((bytes == 4 ? rgb : v) == key)
                            continue;
                    }
                    uint32_t& out = panel[size_t(py) * size_t(width_) + size_t(px)];
                    out = blend(out, p, w.alpha);
                }
            }
        }
    }
    return panel;
}

uint32_t DisplayModel::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return compose()[size_t(y) * size_t(width_) + size_t(x)];
}

bool DisplayModel::write_png(const std::string& host_path) const
{
    const std::vector<uint32_t> panel = compose();
    FILE* f = fopen(host_path.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        fclose(f);
        return false;
    }
    // Declared before setjmp, so a jump back from libpng does not bypass its destructor.
    std::vector<uint8_t> row(size_t(width_) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width_), png_uint_32(height_), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = panel[size_t(y) * size_t(width_) + size_t(x)];
            row[size_t(x) * 3] = uint8_t(p >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a late write error still turns into false.
    return fclose(f) == 0;
}

static ModelRegistration reg([](Board& b) { display_model().attach(b); });

}  // namespace sim
