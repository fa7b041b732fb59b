/*
 * Draws PNG files onto display surfaces through libpng and offers the same pixels as a byte
 * stream. A header load makes an image record that keeps the path; the draw reopens the file, has
 * libpng turn each row into four bytes a pixel, and packs the rows into a strip surface. The
 * banded drawer stretches each strip and blends it, carrying a few source rows over so that the
 * bands join, while a 1:1 draw on ARGB8888 blends the strip directly. An interlaced file is
 * decoded whole before its first row is used. Whatever the outcome, row buffers go before the
 * libpng structures that allocated them.
 */
#include "graphics/image/dg_png.h"

#include <setjmp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/dg/dg_blit.h"
#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/dg/dg_surface.h"
#include "graphics/dg/dg_sync.h"
#include "graphics/image/dg_banded.h"
#include "platform/board.h"
#include "platform/board_handle.h"

namespace {

constexpr const char* kSourceFile = "DrawBitmap";
constexpr const char* kTooBig = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX - FW - orig img is bigger than 4096x4096 !!";
constexpr const char* kTooManyPixels = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX - FW - orig img is bigger than 2M pixels !!";
constexpr const char* kNoMemory = "XXXXXXXXXX - SW dec PNG - alloc memory fail!!!! ";
// Colour key given to each work surface, and again to the stretch that reads the strip.
constexpr uint32_t kWorkKey = 0xFF00FF;
// Raster operation used for the copies between the strip and the carry surface.
constexpr int32_t kRopCopy = 11;
constexpr uint32_t kPixelBytes = 4;

// Runs f with libpng's recovery point set: false when libpng gave up.
template <typename F>
bool png_guarded(png_structp png, F&& f)
{
    // The recovery point belongs to this call's frame and is dead once the function returns, so
    // each libpng call that can raise an error needs a guard of its own. A libpng error jumps back
    // here over f's frames, so f must hold no local objects whose destructors matter.
    if (setjmp(png_jmpbuf(png)))
        return false;
    f();
    return true;
}

// ---- libpng set-up: the header and the transformations ------------------------------

struct Transform {
    // Asked with the depth, colour type and tRNS presence of the file itself, not with what
    // earlier entries of the table have changed.
    bool (*applies)(int depth, int colour, bool trns);
    void (*apply)(png_structp png);
};

// Gives pixels without an alpha channel an opaque fourth byte after blue, so that a row can be
// read in steps of four bytes.
void filler(png_structp png) { png_set_filler(png, 0xFF, PNG_FILLER_AFTER); }

// Every decoded row becomes width x 4 bytes: red, green, blue, alpha.
const Transform kDrawTransforms[] = {
    {[](int d, int, bool) { return d == 16; }, [](png_structp p) { png_set_strip_16(p); }},
    {[](int d, int, bool) { return d < 8; }, [](png_structp p) { png_set_packing(p); }},
    {[](int, int c, bool) { return c == PNG_COLOR_TYPE_PALETTE; }, [](png_structp p) { png_set_palette_to_rgb(p); }},
    {[](int, int c, bool) { return c == PNG_COLOR_TYPE_GRAY; }, [](png_structp p) { png_set_gray_to_rgb(p); }},
    {[](int d, int c, bool) { return c == PNG_COLOR_TYPE_GRAY && d < 8; },
     [](png_structp p) { png_set_expand_gray_1_2_4_to_8(p); }},
    {[](int, int c, bool) { return c == PNG_COLOR_TYPE_GRAY_ALPHA; }, [](png_structp p) { png_set_gray_to_rgb(p); }},
    {[](int, int, bool t) { return t; }, [](png_structp p) { png_set_tRNS_to_alpha(p); }},
    {[](int, int, bool) { return true; }, filler},
};

// The header loader's set.
const Transform kHeaderTransforms[] = {
    {[](int, int, bool) { return true; }, [](png_structp p) { png_set_strip_16(p); }},
    {[](int, int, bool) { return true; }, [](png_structp p) { png_set_strip_alpha(p); }},
    {[](int, int, bool) { return true; }, [](png_structp p) { png_set_packing(p); }},
    {[](int, int c, bool) { return c == PNG_COLOR_TYPE_PALETTE; }, [](png_structp p) { png_set_palette_to_rgb(p); }},
    {[](int d, int c, bool) { return c == PNG_COLOR_TYPE_GRAY && d < 8; },
     [](png_structp p) { png_set_expand_gray_1_2_4_to_8(p); }},
    {[](int, int, bool t) { return t; }, [](png_structp p) { png_set_tRNS_to_alpha(p); }},
    {[](int, int, bool) { return true; }, filler},
};

// The libpng side of one open file. Either pointer may be null after a set-up that failed half
// way, and png_release copes with that.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool interlaced = false;
};

// Nulls both pointers after destroying them, so a second release does nothing.
void png_release(PngRead& r)
{
    if (r.png != nullptr)
        png_destroy_read_struct(&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
    r.png = nullptr;
    r.info = nullptr;
}

// On false, whatever was created stays in r and the caller must still release it, through finish
// or png_release. N is deduced, so a transform table can grow without a count to maintain.
template <size_t N>
bool png_setup(FILE* file, PngRead& r, const Transform (&transforms)[N])
{
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (r.png == nullptr)
        return false;
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr)
        return false;
    return png_guarded(r.png, [&] {
        png_init_io(r.png, file);
        png_read_info(r.png, r.info);
        // Read before any transform is set, while the info still describes the file.
        const int depth = png_get_bit_depth(r.png, r.info);
        const int colour = png_get_color_type(r.png, r.info);
        const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
        for (const Transform& t : transforms)
            if (t.applies(depth, colour, trns))
                t.apply(r.png);
        // libpng answers the number of passes, 7 for an interlaced file and 1 otherwise. The call
        // has to come before png_read_update_info.
        r.interlaced = png_set_interlace_handling(r.png) > 1;
        // Makes the info reflect the chosen transforms; the row size the header loader asks for
        // afterwards depends on it.
        png_read_update_info(r.png, r.info);
    });
}

// ---- decoded rows ---------------------------------------------------------------

// Row buffers: one for a file read row by row, one per image row for an
// interlaced file read whole.
struct Rows {
    // The array itself comes from calloc and the rows in it from png_malloc, so each goes back to
    // its own allocator.
    png_bytepp rows = nullptr;
    uint32_t count = 0;
    uint32_t next = 0;  // next row of the whole image to hand out
};

// Needs the png structure still alive, since png_free takes it. The reset at the end makes a
// second call harmless.
void free_rows(png_structp png, Rows& r)
{
    if (r.rows != nullptr) {
        for (uint32_t i = 0; i < r.count; ++i)
            png_free(png, r.rows[i]);
        free(r.rows);
    }
    r = Rows{};
}

// count row buffers of bytes each; false (nothing kept) when memory runs out.
bool alloc_rows(png_structp png, Rows& r, uint32_t count, size_t bytes)
{
    // Zeroed, so that when png_malloc gives up part way the entries not reached are null. The rows
    // already made stay in r until free_rows runs.
    r.rows = static_cast<png_bytepp>(calloc(count, sizeof(png_bytep)));
    if (r.rows == nullptr)
        return false;
    r.count = count;
    return png_guarded(png, [&] {
        for (uint32_t i = 0; i < count; ++i)
            r.rows[i] = static_cast<png_bytep>(png_malloc(png, bytes));
    });
}

// The next decoded row, null after a libpng error.
png_bytep next_row(PngRead& p, Rows& r)
{
    // Interlaced rows were decoded beforehand and are handed out in order, with null past the last
    // one.
    if (p.interlaced)
        return r.next < r.count ? r.rows[r.next++] : nullptr;
    // The single buffer is reused, so the row returned is valid until the next call. alloc_rows
    // must have succeeded first.
    png_bytep row = r.rows[0];
    return png_guarded(p.png, [&] { png_read_row(p.png, row, nullptr); }) ? row : nullptr;
}

// The image's size as libpng decodes it into *width x *height; an
// interlaced image is read whole into `rows` then (refused past
// DG_PNG_MAX_INTERLACED_PIXELS, or when cancelled before the read). False
// when the draw cannot go on.
bool read_interlaced(PngRead& p, Rows& rows, const uint8_t* cancel, uint32_t* width, uint32_t* height)
{
    *width = png_get_image_width(p.png, p.info);
    *height = png_get_image_height(p.png, p.info);
    // A file that is not interlaced needs no buffers yet; its drawer allocates the single row
    // later.
    if (!p.interlaced)
        return true;
    // The product is formed in 64 bits, as two 32-bit sides could wrap and slip under the limit.
    if (uint64_t(*width) * *height > DG_PNG_MAX_INTERLACED_PIXELS) {
        printf("%s", kTooManyPixels);
        return false;
    }
    // Interlacing spreads each part of the picture over several passes, so the whole image has to
    // be held until the last pass is done. Buffers left by a failure here are freed by the
    // caller's finish.
    return alloc_rows(p.png, rows, *height, size_t(*width) * kPixelBytes) && !DG_Cancelled(cancel) &&
           png_guarded(p.png, [&] { png_read_image(p.png, rows.rows); });
}

// Packs libpng's byte order red, green, blue, alpha into one word with alpha on top: bytes 10 20
// 30 FF (hex) become 0xFF102030.
uint32_t argb(const uint8_t* px)
{
    return uint32_t(px[3]) << 24 | uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

// Swaps all four bytes, so 0xFF102030 becomes 0x302010FF.
uint32_t reverse(uint32_t v) { return __builtin_bswap32(v); }

// Both libpng structures and the row buffers. With readEnd the rest of the
// file is read first (the chunks after the image data): false when libpng
// found it damaged there.
bool finish(PngRead& p, Rows& rows, bool readEnd)
{
    bool sound = true;
    if (p.png != nullptr) {
        // The guard turns an error in the trailing chunks into a false answer, and the releases
        // below still run.
        if (readEnd)
            sound = png_guarded(p.png, [&] { png_read_end(p.png, nullptr); });
        // Has to precede png_release, because the row buffers are returned through the png
        // structure.
        free_rows(p.png, rows);
    }
    png_release(p);
    return sound;
}

// ---- the banded drawer's bands --------------------------------------------------------

// One band: source rows s0 up to s1 (the band decodes bandRows from s0; the
// rows past s1 are carried into the next band) make destination rows d0
// up to d1; the stretch makes stretchRows rows.
struct PngBand {
    // d1 and s1 are exclusive ends and become the next band's d0 and s0. stretchRows may exceed d1
    // - d0; the surplus rows are not blended.
    int32_t d1, bandRows, stretchRows, s1;
};

// The band from source row s0 and destination row d0 of an image IH rows
// high drawn `height` rows high (f source rows a destination row).
PngBand png_band(int32_t s0, int32_t d0, float f, int32_t IH, int32_t height)
{
    PngBand b{0, 0, 0, IH};
    // True while a full band of source rows remains from s0; otherwise the rest of the image makes
    // the last band.
    if (s0 + DG_PNG_BAND_ROWS - 1 < IH) {
        b.d1 = d0;
        // Takes destination rows as long as their source position plus two rows of margin lies
        // inside the band. With 64-row bands and f = 2 from the top, row 30 gives 62 and is taken,
        // row 31 gives 64 and is not, so d1 = 31. At d0 the test holds for any band of more than
        // two rows, so a full band moves on by at least one row.
        while (b.d1 < height && int64_t(float(b.d1) * f + 2.0f) < s0 + DG_PNG_BAND_ROWS)
            ++b.d1;
        // The full band is stretched at the scale f, rounded up: 64 source rows at f = 2 make 32,
        // of which the example above blends 31.
        b.stretchRows = CeilDivide(DG_PNG_BAND_ROWS, f);
        b.bandRows = DG_PNG_BAND_ROWS;
    } else {
        b.d1 = height;
        b.bandRows = IH - s0;
        b.stretchRows = height - d0;
    }
    // The next band starts on the source row that destination row d1 falls in: 31 * 2 = 62 in that
    // example. When d1 has reached the bottom, s1 stays IH and the stretch makes exactly the rows
    // left.
    if (b.d1 < height)
        b.s1 = int32_t(float(b.d1) * f);
    else
        b.stretchRows = height - d0;
    return b;
}

// The stretch's first-row phase (in eighths of a row) for the band after
// one that ended at d1 and s1: kept unless that band ended on source row
// s1 itself.
uint8_t png_next_phase(int32_t d1, float f, int32_t s1, uint8_t phase)
{
    if (int32_t(float(d1) * f) != s1)
        return phase;
    // The part of a source row by which d1 lies past s1, in eighths and rounded to nearest: a
    // position of 62.75 with s1 = 62 gives 6. A part close to a full row can round up to 8.
    const float g = (float(d1) * f - float(s1)) * 8.0f;
    const int32_t whole = int32_t(g);
    return uint8_t(whole + (g - float(whole) >= 0.5f ? 1 : 0));
}

// The banded drawer at work: the libpng rows, the work surfaces (a strip of
// decoded rows, the rows carried into the next band, the stretched band
// and the mix surface), and how the draw goes.
struct PngBands {
    // Borrowed from the drawer, as are the four surfaces; this struct releases nothing.
    PngRead& p;
    Rows& rows;
    surface_info_t* strip;
    surface_info_t* carry;
    surface_info_t* scaled;
    surface_info_t* mix;
    const uint8_t* cancel;
    uint32_t key;
    uint8_t byteOrder;
    int32_t IW;
    // An engine step refused (a size past its fields) or a row libpng could
    // not decode (a damaged file) ends the draw with E_FAIL; the bands
    // blended before stay.
    HRESULT result = S_OK;
    // Set by a failure as well as by a cancel; a cancel leaves result at S_OK.
    bool stop = false;
    int32_t fetched = 0;  // rows taken from libpng

    // False once the draw stops (`r` failed, or it had stopped before).
    bool engine(HRESULT r)
    {
        if (r != S_OK) {
            result = E_FAIL;
            stop = true;
        }
        return !stop;
    }
    png_bytep fetch()
    {
        png_bytep r = next_row(p, rows);
        if (r == nullptr) {
            result = E_FAIL;
            stop = true;
        }
        return r;
    }
    // Strip rows `from` up to `to` decoded, as ARGB words in the byte order
    // asked, pixels of the colour key left at the strip's fill: false once
    // the draw stops (a cancel, a damaged row).
    bool fill(int32_t from, int32_t to)
    {
        // `from` is the number of rows already copied in from the carry surface, so new rows go
        // below them.
        for (int32_t r = from; r < to && !stop; ++r) {
            if (DG_Cancelled(cancel)) {
                stop = true;
                break;
            }
            const png_bytep row = fetch();
            if (row == nullptr)
                break;
            SURFACEDESC sd{};
            DG_GetSurfaceDesc(strip, &sd);
            // The strip is locked just for the CPU's writes to one row and unlocked again before
            // an engine step uses it.
            DG_Lock(strip);
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(sd.virtAddr) + size_t(r) * size_t(sd.pitch));
            for (int32_t x = 0; x < IW; ++x) {
                // Leaves by break rather than return, so that the unlock below still runs.
                if (DG_Cancelled(cancel)) {
                    stop = true;
                    break;
                }
                // The key is compared as a full 32-bit word, alpha included, and before any byte
                // reversal: key 0xFF102030 matches an opaque pixel, while 0x00102030 does not.
                const uint32_t v = argb(row + size_t(x) * kPixelBytes);
                if (v != key)
                    out[x] = byteOrder ? reverse(v) : v;
            }
            DG_Unlock(strip);
            ++fetched;
        }
        return !stop;
    }
    // After a band of bandRows that reaches *c rows past where the next one
    // starts, those rows go into the carry surface; a band that stops short
    // of it (*c < 0) has the rows between skipped. False when the copy was
    // refused.
    bool carry_over(int32_t* c, int32_t bandRows)
    {
        // Happens when shrinking strongly: with 64-row bands and f = 200 the first band makes one
        // destination row and the next starts at source row 200, so c = 64 - 200 = -136 and 136
        // rows are read and dropped. libpng reads in sequence, so they cannot be jumped over.
        if (*c < 0) {
            for (int32_t i = 0; i < -*c && !stop; ++i, ++fetched)
                fetch();
            *c = 0;
            return true;
        }
        // Copies the last *c rows of the strip to the top of the carry surface, since the strip is
        // refilled before the next band. The margin of two in png_band keeps *c to two rows, float
        // rounding aside.
        return *c == 0 || engine(DG_BitBlt(carry, 0, 0, IW, *c, strip, 0, 0, bandRows - *c, kRopCopy, 0, 0));
    }
};

// Draws the image's IH rows band by band into dst of `surface`: the strip
// filled with the rows carried over and the band's new rows, stretched to
// the destination's width and rows, and blended.
void draw_png_bands(PngBands& b, surface_info_t* surface, const dg_rect_t& dst, int32_t IH, const DG_BandBlend& blend)
{
    // Source rows per destination row, above 1 when shrinking. dst.height must not be zero.
    const float f = float(IH) / float(dst.height);
    int32_t s0 = 0, d0 = 0, c = 0;
    uint8_t phase = 0;
    // Not entered when the caller has set stop, which is how missing surfaces are kept from being
    // used.
    while (!b.stop && (b.fetched < IH || s0 < IH)) {
        if (DG_Cancelled(b.cancel))
            break;
        // Wipes the previous band; pixels equal to the key are not written by fill and show this
        // colour.
        DG_DrawRectangle(b.strip, 0, 0, b.IW, DG_PNG_BAND_ROWS, DG_PNG_STRIP_FILL, 0);
        const PngBand band = png_band(s0, d0, f, IH, dst.height);
        // Puts the rows shared with the band before back on top, at strip row 0, which now stands
        // for source row s0.
        if (c > 0 && !b.engine(DG_BitBlt(b.strip, 0, 0, b.IW, c, b.carry, 0, 0, 0, kRopCopy, 0, 0)))
            break;
        // Decodes bandRows - c new rows; the first c are already in place.
        if (!b.fill(c, band.bandRows))
            break;
        // Rows decoded beyond the next band's start. With s0 = 0, 64 rows and s1 = 62 this gives
        // 2; a negative value means rows to skip.
        c = s0 + band.bandRows - band.s1;
        if (!b.carry_over(&c, band.bandRows))
            break;
        // The phase shifts the first stretched row by the part of a source row left at the band's
        // start; without it the bands would not line up at fractional scales.
        if (!b.engine(DG_StretchBltEx(b.scaled, 0, 0, dst.width, band.stretchRows, b.strip, 0, 0, b.IW, band.bandRows,
                                      0, kWorkKey, 0, 0, 0, phase, 0)))
            break;
        // Surplus stretched rows past d1 are left out here, as the next band makes them again with
        // more source rows below them.
        const int32_t n = band.d1 - d0;
        if (n > 0 && !b.engine(DG_BlendBand(surface, dst.x, dst.y + d0, dst.width, n, b.mix, b.scaled, 0, blend)))
            break;
        // Worked out from this band's ends, before s0 and d0 move on.
        phase = png_next_phase(band.d1, f, band.s1, phase);
        if (band.s1 <= s0 && band.s1 < IH)
            break;  // no progress: a band must move on
        s0 = band.s1;
        d0 = band.d1;
    }
}

}  // namespace

// Makes a linear-memory surface with the shared work key. The caller owns it, has to check for
// null, and closes it through DG_CloseWorkSurfaces.
surface_info_t* DG_CreateWorkSurface(int32_t width, int32_t height, DG_PIXEL_FORMAT format)
{
    SURFACEDESC d{};
    d.size = sizeof d;
    d.width = width;
    d.height = height;
    d.colorKey = kWorkKey;
    d.pixelFormat = format;
    d.memoryType = DG_MEMORY_LINEAR;
    return DG_CreateSurface(&d);
}

dg_rect_t DG_PercentRect(uint32_t xPercent, uint32_t yPercent, uint32_t wPercent, uint32_t hPercent, int32_t W,
                         int32_t H)
{
    // A percentage of 100 or more selects the fallback, which is 0 for an origin and the full side
    // for a size. 25 percent of 1920 is 480, and the 64-bit product cannot overflow.
    auto part = [](uint32_t percent, int32_t whole, int32_t otherwise) {
        return percent < 100 ? int32_t(uint64_t(percent) * uint32_t(whole) / 100) : otherwise;
    };
    // Origin and size are worked out independently, so 50 percent across with full width reaches
    // past the right edge; the drawer clips the result afterwards.
    return dg_rect_t{part(xPercent, W, 0), part(yPercent, H, 0), part(wPercent, W, W), part(hPercent, H, H)};
}

// ---- header ---------------------------------------------------------------------

HRESULT DG_LoadPngHeader(const char* path, image_info_t** out, uint8_t* interlaced)
{
    // A null path ends in the same failure as a file that cannot be opened.
    BoardFile file(path != nullptr ? board_fopen(path, "rb") : nullptr);
    if (!file.is_open()) {
        printf("file %s not exist\n", path != nullptr ? path : "(null)");
        return E_FAIL;
    }
    // Zeroed, so fields not set below read as zero.
    auto* rec = static_cast<image_info_t*>(calloc(1, sizeof(image_info_t)));
    PngRead p;
    // The failure path covers each partial state: png_release accepts null pointers and free
    // accepts a null record. *out is left untouched on failure.
    if (out == nullptr || rec == nullptr || !png_setup(file.get(), p, kHeaderTransforms)) {
        png_release(p);
        free(rec);
        return E_FAIL;
    }
    if (interlaced != nullptr)
        *interlaced = png_get_interlace_type(p.png, p.info) != PNG_INTERLACE_NONE ? 1 : 0;
    const uint32_t width = png_get_image_width(p.png, p.info);
    const uint32_t height = png_get_image_height(p.png, p.info);
    const size_t rowBytes = png_get_rowbytes(p.png, p.info);
    rec->width = rec->displayWidth = int32_t(width);
    rec->height = rec->displayHeight = int32_t(height);
    // This is libpng's depth of one channel after the transforms, not of a whole pixel.
    rec->bitsPerPixel = png_get_bit_depth(p.png, p.info);
    // Derived from the transformed row size, so it follows what the header transforms produce; the
    // zero test guards the division.
    rec->bytesPerPixel = width != 0 ? int32_t(rowBytes / width) : 0;
    rec->stride = int32_t(rowBytes);
    // The record owns this copy. It holds no pixels, and the drawers reopen the file by this path.
    rec->path = strdup(path);
    rec->isPng = 1;
    png_release(p);
    file.close();
    if (rec->path == nullptr) {
        free(rec);
        return E_FAIL;
    }
    *out = rec;
    return S_OK;
}

HRESULT DG_LoadPng(const char* path, image_info_t** out) { return DG_LoadPngHeader(path, out, nullptr); }

// ---- the banded drawer ---------------------------------------------------------------

HRESULT DG_DrawPngCommon(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, uint8_t keepAspect,
                         image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode,
                         uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2, const uint8_t* cancel,
                         uint8_t byteOrder, uint8_t bOutputAlpha, uint8_t outputAlpha)
{
    static const char* const kFn = "DG_DrawPngCommon";
    if (surface == nullptr || image == nullptr)
        return E_FAIL;
    if (dw == 0 || dh == 0) {
        printf("[%s:%d]:%s()- target [w, h] = [%d, %d] can NOT display!!!!!\n", kSourceFile, 2032, kFn, dw, dh);
        return E_FAIL;
    }
    const int32_t W = image->width, H = image->height;
    // Refuses when both sides exceed the limit; an image long on one side alone goes on.
    if (W > DG_PNG_MAX_SIDE && H > DG_PNG_MAX_SIDE) {
        printf("%s", kTooBig);
        return E_FAIL;
    }
    SURFACEDESC desc{};
    if (DG_GetSurfaceDesc(surface, &desc) != S_OK)
        return E_FAIL;
    // Same size, no aspect fitting and a matching format need neither stretch nor mix surface, so
    // the simpler drawer takes over.
    if (W == dw && H == dh && !keepAspect && desc.pixelFormat == ARGB8888)
        return DG_DrawPngCommon_basic(surface, dx, dy, dw, dh, image, sx, sy, sw, sh, keyMode, key, blendMode, alpha1,
                                      alpha2);
    dg_rect_t dst{dx, dy, dw, dh};
    // Comes before clipping, so that the clip works on the rectangle really drawn.
    if (keepAspect)
        DG_FitAspect(W, H, &dst);
    BoardFile file(image->path != nullptr ? board_fopen(image->path, "rb") : nullptr);
    if (!file.is_open())
        return E_FAIL;
    PngRead p;
    Rows rows;
    // Releases whatever exists so far; finish copes with nothing having been created yet.
    auto refuse = [&]() {
        finish(p, rows, false);
        return E_FAIL;
    };
    dg_rect_t src{sx, sy, sw, sh};
    // A cancel noticed before the bands start answers E_FAIL, while one during the bands leaves
    // the result at S_OK.
    if (DG_Cancelled(cancel) || !DG_ClipDrawRects(kFn, &src, W, H, &dst, desc.width, desc.height))
        return refuse();
    if (DG_Cancelled(cancel) || !png_setup(file.get(), p, kDrawTransforms))
        return refuse();
    uint32_t width = 0, height = 0;
    if (!read_interlaced(p, rows, cancel, &width, &height))
        return refuse();
    // The decoded image is what the file holds, whatever the record says.
    const int32_t IW = int32_t(width), IH = int32_t(height);
    const size_t rowBytes = size_t(width) * kPixelBytes;

    // From here on the draw is under way: S_OK whatever happens.
    const uint64_t scaledRows = uint64_t(uint32_t(dst.height)) * DG_PNG_BAND_ROWS / uint32_t(src.height) + 1;
    const int32_t workRows = scaledRows > INT32_MAX ? INT32_MAX : int32_t(scaledRows);
    // Filled by position, so the order must follow the members of PngBands. The surfaces start
    // null and are set just below.
    PngBands b{p, rows, nullptr, nullptr, nullptr, nullptr, cancel, key, byteOrder, IW};
    b.strip = DG_CreateWorkSurface(IW, DG_PNG_BAND_ROWS, ARGB8888);
    b.carry = DG_CreateWorkSurface(IW, DG_PNG_CARRY_ROWS, ARGB8888);
    b.scaled = DG_CreateWorkSurface(dst.width, workRows, ARGB8888);
    b.mix = DG_CreateWorkSurface(dst.width, workRows, ARGB8888);
    bool ready = b.strip != nullptr && b.carry != nullptr && b.scaled != nullptr && b.mix != nullptr;
    if (!ready)
        printf("%s", kNoMemory);
    else if (!p.interlaced)
        ready = alloc_rows(p.png, rows, 1, rowBytes);
    // With a surface or the row buffer missing the band loop is skipped and the result stays S_OK.
    b.stop = !ready;
    draw_png_bands(b, surface, dst, IH, DG_BandBlend{blendMode, alpha1, alpha2, bOutputAlpha, outputAlpha, keyMode, key});
    DG_CloseWorkSurfaces({b.strip, b.carry, b.scaled, b.mix});
    // Every row drawn: the file must end soundly too.
    HRESULT result = b.result;
    // The file's tail can be checked only when libpng has handed out all the rows; after a cancel
    // or failure png_read_end would find image data still pending.
    const bool whole = ready && !b.stop && b.fetched >= IH;
    // finish stands first so that it runs, and releases everything, even when whole is false.
    if (!finish(p, rows, whole) && whole)
        result = E_FAIL;
    return result;
}

// Draws without scaling: rows are packed into a strip in the destination's format, and each strip
// is blended as soon as it is full.
HRESULT DG_DrawPngCommon_basic(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                               image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode,
                               uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2)
{
    static const char* const kFn = "DG_DrawPngCommon_basic";
    SURFACEDESC desc{};
    // The strip takes the destination's format and 32-bit words.
    if (image == nullptr || DG_GetSurfaceDesc(surface, &desc) != S_OK || DG_BytesPerPixel(desc.pixelFormat) != 4)
        return E_FAIL;
    BoardFile file(image->path != nullptr ? board_fopen(image->path, "rb") : nullptr);
    if (!file.is_open())
        return E_FAIL;
    PngRead p;
    Rows rows;
    auto refuse = [&]() {
        finish(p, rows, false);
        return E_FAIL;
    };
    dg_rect_t src{sx, sy, sw, sh};
    dg_rect_t dst{dx, dy, dw, dh};
    if (!DG_ClipDrawRects(kFn, &src, image->width, image->height, &dst, desc.width, desc.height))
        return refuse();
    if (!png_setup(file.get(), p, kDrawTransforms))
        return refuse();
    uint32_t width = 0, height = 0;
    if (!read_interlaced(p, rows, nullptr, &width, &height))
        return refuse();
    const size_t rowBytes = size_t(width) * kPixelBytes;

    // As wide as the decoded image, not the clipped rectangle, because whole rows are written into
    // it.
    surface_info_t* strip = DG_CreateWorkSurface(int32_t(width), DG_PNG_BAND_ROWS, desc.pixelFormat);
    bool ok = strip != nullptr;
    if (!ok)
        printf("%s", kNoMemory);
    else if (!p.interlaced)
        ok = alloc_rows(p.png, rows, 1, rowBytes);
    SURFACEDESC sd{};
    if (ok)
        DG_GetSurfaceDesc(strip, &sd);
    // A row libpng could not decode (a damaged file) ends the draw with
    // E_FAIL after the rows before it are blended.
    bool damaged = false, blended = true;
    for (uint32_t o = 0; ok && o < height; o += DG_PNG_BAND_ROWS) {
        // The last band takes what is left: 150 rows in bands of 64 make 64, 64 and 22.
        const uint32_t band = std::min<uint32_t>(DG_PNG_BAND_ROWS, height - o);
        uint32_t decoded = 0;
        // Held while the CPU writes the band and given up before the blend reads the strip.
        DG_Lock(strip);
        for (; decoded < band; ++decoded) {
            const png_bytep row = next_row(p, rows);
            if (row == nullptr) {
                damaged = true;
                break;
            }
            // Rows are placed by the surface's pitch, which need not equal width * 4.
            auto* out =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(sd.virtAddr) + size_t(decoded) * size_t(sd.pitch));
            for (uint32_t x = 0; x < width; ++x)
                out[x] = argb(row + size_t(x) * kPixelBytes);
        }
        DG_Unlock(strip);
        // Limits the blend to rows that were decoded and still lie inside the clipped destination.
        // It is signed 64-bit because o can pass dst.height; such bands are decoded but not
        // blended, which brings libpng to the end of the image.
        const int64_t h = std::min<int64_t>(decoded, int64_t(dst.height) - int64_t(o));
        if (h > 0 && DG_AlphaBlt(surface, dst.x, dst.y + int32_t(o), dst.width, int32_t(h), strip, 0, 0, 0, blendMode,
                                 alpha1, alpha2, 0, 0, int32_t(keyMode), key, 0, 0) != S_OK)
            blended = false;
        // Checked after the blend, so the good rows ahead of a damaged one still reach the
        // destination.
        ok = blended && !damaged;
    }
    HRESULT result = damaged || !blended ? E_FAIL : S_OK;
    // Every row drawn: the file must end soundly too.
    const bool whole = ok && strip != nullptr;
    DG_CloseWorkSurfaces({strip});
    // The order matters as in the banded drawer: finish must run whatever whole says.
    if (!finish(p, rows, whole) && whole)
        result = E_FAIL;
    return result;
}

// ---- the other drawing entry points ------------------------------------------------

HRESULT DG_DrawPngRect(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                       int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t keyMode, uint32_t key,
                       int32_t blendMode, uint8_t alpha1, uint8_t alpha2, const uint8_t* cancel)
{
    return DG_DrawPngCommon(surface, dx, dy, dw, dh, 0, image, sx, sy, sw, sh, keyMode, key, blendMode, alpha1, alpha2,
                            cancel, 0, 0, 0);
}

// The two unnamed sizes are ignored; the target size is the dw and dh that follow the key.
HRESULT DG_DrawPngScaled(surface_info_t* surface, int32_t dx, int32_t dy, int32_t, int32_t, image_info_t* image,
                         uint32_t keyMode, uint32_t key, int32_t dw, int32_t dh, const uint8_t* cancel)
{
    if (image == nullptr)
        return E_FAIL;
    return DG_DrawPngCommon(surface, dx, dy, dw, dh, 0, image, 0, 0, image->width, image->height, keyMode, key, 0, 0,
                            0, cancel, 0, 0, 0);
}

HRESULT DG_DrawPngBlend(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                        int32_t blendMode, uint8_t alpha1, uint8_t alpha2, const uint8_t* cancel)
{
    if (image == nullptr)
        return E_FAIL;
    // Source and target both get the smaller of the image and the size asked. The unsigned
    // comparison makes a negative dw huge, so -1 yields the image's width.
    const int32_t w = int32_t(std::min(uint32_t(image->width), uint32_t(dw)));
    const int32_t h = int32_t(std::min(uint32_t(image->height), uint32_t(dh)));
    return DG_DrawPngCommon(surface, dx, dy, w, h, 0, image, 0, 0, w, h, DG_KEY_NONE, 0, blendMode, alpha1, alpha2,
                            cancel, 0, 0, 0);
}

HRESULT DG_DrawPngKeyed(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh, image_info_t* image,
                        uint32_t keyMode, uint32_t key, const uint8_t* cancel)
{
    if (image == nullptr)
        return E_FAIL;
    const int32_t w = int32_t(std::min(uint32_t(image->width), uint32_t(dw)));
    const int32_t h = int32_t(std::min(uint32_t(image->height), uint32_t(dh)));
    return DG_DrawPngCommon(surface, dx, dy, w, h, 0, image, 0, 0, w, h, keyMode, key, 0, 0, 0, cancel, 0, 0, 0);
}

HRESULT DG_DrawPngAt(surface_info_t* surface, int32_t x, int32_t y, image_info_t* image, const uint8_t* cancel)
{
    if (image == nullptr)
        return E_FAIL;
    return DG_DrawPngCommon(surface, x, y, image->width, image->height, 0, image, 0, 0, image->width, image->height,
                            DG_KEY_NONE, 0, 0, 0, 0, cancel, 0, 0, 0);
}

namespace {

// Shared by the by-path calls that take percentages. The file is opened twice, first for the
// header record and then by the drawer, and the record is released whatever the draw answers.
HRESULT draw_png_file(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                      uint8_t keepAspect, const uint32_t percent[4], uint32_t keyMode, uint32_t key,
                      int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                      const uint8_t* cancel, uint8_t byteOrder, uint8_t bOutputAlpha, uint8_t outputAlpha)
{
    image_info_t* image = nullptr;
    if (path == nullptr || DG_LoadPng(path, &image) != S_OK)
        return E_FAIL;
    // Stored before the draw, so the caller has the size even if drawing fails; a failed header
    // load leaves both outputs alone.
    if (outWidth != nullptr)
        *outWidth = image->width;
    if (outHeight != nullptr)
        *outHeight = image->height;
    const dg_rect_t s = DG_PercentRect(percent[0], percent[1], percent[2], percent[3], image->width, image->height);
    const HRESULT r = DG_DrawPngCommon(surface, dx, dy, dw, dh, keepAspect, image, s.x, s.y, s.width, s.height,
                                       keyMode, key, blendMode, alpha1, alpha2, cancel, byteOrder, bOutputAlpha,
                                       outputAlpha);
    DG_ReleaseImage(image);
    return r;
}

}  // namespace

HRESULT DG_DrawPngFileOrdered(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                              int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent,
                              uint32_t wPercent, uint32_t hPercent, uint32_t keyMode, uint32_t key,
                              int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                              const uint8_t* cancel, const uint8_t* byteOrder)
{
    const uint32_t percent[4] = {xPercent, yPercent, wPercent, hPercent};
    // A null byteOrder pointer means 0, which keeps the words in ARGB order.
    return draw_png_file(surface, path, dx, dy, dw, dh, keepAspect, percent, keyMode, key, blendMode, alpha1, alpha2,
                         outWidth, outHeight, cancel, byteOrder != nullptr ? *byteOrder : 0, 0, 0);
}

HRESULT DG_DrawPngFileRect(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                           int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent, uint32_t wPercent,
                           uint32_t hPercent, uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1,
                           uint8_t alpha2, int* outWidth, int* outHeight, const uint8_t* cancel)
{
    const uint32_t percent[4] = {xPercent, yPercent, wPercent, hPercent};
    return draw_png_file(surface, path, dx, dy, dw, dh, keepAspect, percent, keyMode, key, blendMode, alpha1, alpha2,
                         outWidth, outHeight, cancel, 0, 0, 0);
}

HRESULT DG_DrawPngFileRectEx(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                             int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent, uint32_t wPercent,
                             uint32_t hPercent, uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1,
                             uint8_t alpha2, const uint8_t* cancel, uint8_t bOutputAlpha, uint8_t outputAlpha)
{
    const uint32_t percent[4] = {xPercent, yPercent, wPercent, hPercent};
    return draw_png_file(surface, path, dx, dy, dw, dh, keepAspect, percent, keyMode, key, blendMode, alpha1, alpha2,
                         nullptr, nullptr, cancel, 0, bOutputAlpha, outputAlpha);
}

HRESULT DG_DrawPngFile(surface_info_t* surface, int32_t x, int32_t y, const char* path, const uint8_t* cancel)
{
    image_info_t* image = nullptr;
    if (path == nullptr || DG_LoadPng(path, &image) != S_OK)
        return E_FAIL;
    const HRESULT r = DG_DrawPngAt(surface, x, y, image, cancel);
    DG_ReleaseImage(image);
    return r;
}

// ---- the pixel stream --------------------------------------------------------------

namespace {

// Undoes an open stream, whether complete or abandoned half way, and leaves the handle empty so
// that a second release finds nothing to free.
void release_stream(DG_PNG_STREAM* h, bool readEnd)
{
    DG_PNG_DECODE* dec = h->decode;
    if (dec != nullptr) {
        // The handle stores plain pointers, so they are put back into PngRead and Rows to share
        // the drawers' clean-up.
        PngRead p;
        p.png = dec->png;
        p.info = dec->info;
        p.interlaced = dec->wholeImage != 0;
        Rows rows;
        rows.rows = h->rows;
        // One buffer per image row for an interlaced file, one in total otherwise, matching what
        // DG_OpenPngStream allocated.
        rows.count = h->rows == nullptr ? 0 : (dec->wholeImage ? uint32_t(dec->image->height) : 1);
        finish(p, rows, readEnd);
        DG_ReleaseImage(dec->image);
        free(dec);
    }
    free(h->desc);
    // Closed after finish, because reading the end chunks still needs the file.
    if (h->file != nullptr)
        fclose(h->file);
    *h = DG_PNG_STREAM{};
}

}  // namespace

// The handle is overwritten, not released, so one that is still open must be closed first. On
// success it owns the file, the libpng structures, the rows and the image record until
// DG_ClosePngStream.
HRESULT DG_OpenPngStream(const char* path, DG_PNG_STREAM* handle)
{
    image_info_t* image = nullptr;
    if (path == nullptr || handle == nullptr || DG_LoadPng(path, &image) != S_OK)
        return E_FAIL;
    if (image->width > DG_PNG_MAX_SIDE && image->height > DG_PNG_MAX_SIDE) {
        printf("%s", kTooBig);
        DG_ReleaseImage(image);
        return E_FAIL;
    }
    *handle = DG_PNG_STREAM{};
    handle->file = board_fopen(path, "rb");
    handle->decode = static_cast<DG_PNG_DECODE*>(calloc(1, sizeof(DG_PNG_DECODE)));
    handle->desc = static_cast<DG_STREAM_DESC*>(calloc(1, sizeof(DG_STREAM_DESC)));
    PngRead p;
    // Hands the loose pieces to the handle so that release_stream frees them all together. Without
    // a decode block there is nowhere to store them, so they are released here instead.
    auto fail = [&]() {
        if (handle->decode != nullptr) {
            handle->decode->png = p.png;
            handle->decode->info = p.info;
            handle->decode->image = image;
        } else {
            png_release(p);
            DG_ReleaseImage(image);
        }
        release_stream(handle, false);
        return E_FAIL;
    };
    if (handle->file == nullptr || handle->decode == nullptr || handle->desc == nullptr ||
        !png_setup(handle->file, p, kDrawTransforms))
        return fail();
    const uint32_t width = png_get_image_width(p.png, p.info);
    const uint32_t height = png_get_image_height(p.png, p.info);
    const size_t rowBytes = size_t(width) * kPixelBytes;
    // Set before any rows are allocated, because release_stream derives the row count from it.
    handle->decode->wholeImage = p.interlaced ? 1 : 0;
    Rows rows;
    if (!p.interlaced) {
        printf("########### - SW dec PNG  - =======================> NOT Interlaced !! ");
        const bool ok = alloc_rows(p.png, rows, 1, rowBytes);
        // Stored before ok is looked at, so that buffers from a partly failed allocation are freed
        // by fail.
        handle->rows = rows.rows;
        // The first row is decoded at opening because DG_ReadPngStream copies from the current row
        // before it asks libpng for another.
        if (!ok || !png_guarded(p.png, [&] { png_read_row(p.png, rows.rows[0], nullptr); }))
            return fail();
    } else {
        printf("########### - SW dec PNG  - =======================> Interlaced !! ");
        if (uint64_t(width) * height > DG_PNG_MAX_INTERLACED_PIXELS) {
            printf("%s", kTooManyPixels);
            return fail();
        }
        const bool ok = alloc_rows(p.png, rows, height, rowBytes);
        handle->rows = rows.rows;
        if (!ok || !png_guarded(p.png, [&] { png_read_image(p.png, rows.rows); }))
            return fail();
    }
    handle->decode->image = image;
    handle->decode->png = p.png;
    handle->decode->info = p.info;
    *handle->desc = DG_STREAM_DESC{0,    0,    int32_t(width), int32_t(height), int32_t(width), int32_t(height),
                                   4,    1.0f, 1.0f,           0,               1};
    handle->descSize = sizeof(DG_STREAM_DESC);
    handle->headerSent = 0;
    return S_OK;
}

// Fills the buffer with the next bytes and returns their number, or -1 at the end or on an error.
// The stream is width and height as two 32-bit integers, once, then four bytes a pixel in red,
// green, blue, alpha order. A 3 x 2 image read 20 bytes at a time gives 20 (8 of header, 12 of
// pixels), then 12, then -1.
int DG_ReadPngStream(DG_PNG_STREAM* handle, void* buffer, int length)
{
    if (handle == nullptr || handle->desc == nullptr || handle->decode == nullptr || buffer == nullptr)
        return -1;
    DG_STREAM_DESC& d = *handle->desc;
    DG_PNG_DECODE& dec = *handle->decode;
    if (d.column >= d.width && d.row >= d.height)
        return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t count = 0;
    if (!handle->headerSent) {
        // The header is not split over calls; too short a buffer is refused and the header remains
        // to be sent.
        if (length < 8)
            return -1;
        const int32_t header[2] = {d.width, d.height};
        memcpy(out, header, sizeof header);
        handle->headerSent = 1;
        count = 8;
    }
    auto copy = [&]() {
        // d.row counts from 1. A file that is not interlaced has its current row in the one
        // buffer.
        const png_bytep row = dec.wholeImage ? handle->rows[d.row - 1] : handle->rows[0];
        // Whole pixels only: 1 to 3 bytes left in the buffer stay unused, and a call with less
        // than one pixel of room returns 0.
        const int64_t room = (int64_t(length) - count) / kPixelBytes;
        const int32_t n = int32_t(std::max<int64_t>(0, std::min<int64_t>(d.width - d.column, room)));
        memcpy(out + count, row + size_t(d.column) * kPixelBytes, size_t(n) * kPixelBytes);
        d.column += n;
        count += int64_t(n) * kPixelBytes;
    };
    // Finishes the row the previous call stopped in. It needs no guard, as it only copies memory.
    copy();
    // png_read_row may fail in here; the call then answers -1 even if pixels were already copied
    // into the buffer.
    if (!png_guarded(dec.png, [&] {
            while (int64_t(length) - count >= int64_t(kPixelBytes)) {
                if (d.column >= d.width) {
                    if (d.row >= d.height)
                        return;  // past the last row
                    // Reached once the current row is fully copied, so the single buffer may be
                    // overwritten. The position stays in the descriptor between calls.
                    ++d.row;
                    d.column = 0;
                    if (!dec.wholeImage)
                        png_read_row(dec.png, handle->rows[0], nullptr);
                }
                copy();
            }
        }))
        return -1;
    return int(count);
}

HRESULT DG_ClosePngStream(DG_PNG_STREAM* handle)
{
    if (handle == nullptr)
        return E_FAIL;
    // Reads on to the end of the file first, but what that finds does not change the answer, so
    // closing a damaged or partly read stream still gives S_OK.
    release_stream(handle, true);
    return S_OK;
}
