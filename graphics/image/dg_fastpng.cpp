#include "graphics/image/dg_fastpng.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/dg/dg_blit.h"
#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/image/dg_banded.h"
#include "graphics/image/dg_png.h"
#include "graphics/dg/dg_surface.h"
#include "graphics/dg/dg_sync.h"
#include "platform/pli.h"

namespace {

constexpr const char* kSourceFile = "DrawBitmap";
constexpr const char* kFn = "DG_DrawFastPngCommon";
constexpr uint32_t kWorkKey = 0xFF00FF;
constexpr int32_t kRopCopy = 11;
constexpr int32_t kFilterByteAt = 3;  // a decoded row starts 3 bytes into its surface row
constexpr int32_t kStepBits = 14;
constexpr int32_t kPhaseShift = 11;  // bits 11-13 of k x J: the band's first row in eighths

image_info_t* make_record(const FastPngDecoder* d, const char* path)
{
    auto* rec = static_cast<image_info_t*>(calloc(1, sizeof(image_info_t)));
    if (rec == nullptr)
        return nullptr;
    rec->width = rec->displayWidth = int32_t(d->width);
    rec->height = rec->displayHeight = int32_t(d->height);
    rec->bitsPerPixel = int32_t(d->bitsPerPixel);
    rec->bytesPerPixel = int32_t((d->bitsPerPixel + 7) / 8);
    rec->stride = int32_t(d->rowBytes);
    rec->path = strdup(path);
    rec->isPng = 1;
    if (rec->path == nullptr) {
        free(rec);
        return nullptr;
    }
    return rec;
}

}  // namespace

HRESULT DG_CreateFastPngDecoder(FastPngDecoder** out)
{
    FastPngDecoder* d = out != nullptr ? FastPng_Create() : nullptr;
    if (d == nullptr) {
        printf("FASTPNG: failed to create");
        return E_FAIL;
    }
    *out = d;
    return S_OK;
}

HRESULT DG_DestroyFastPngDecoder(FastPngDecoder* decoder)
{
    if (decoder == nullptr)
        return E_FAIL;
    FastPng_Destroy(decoder);
    return S_OK;
}

HRESULT DG_LoadFastPngFile(const char* path, image_info_t** out, FastPngDecoder* decoder)
{
    if (out == nullptr)
        return E_FAIL;
    pthread_mutex_lock(&g_drawBitmapMutex);
    FastPngDecoder* d = decoder != nullptr ? decoder : FastPng_Create();
    if (d == nullptr) {
        pthread_mutex_unlock(&g_drawBitmapMutex);
        return E_FAIL;
    }
    const int r = FastPng_OpenFile(d, path);
    image_info_t* rec = r == FASTPNG_OK ? make_record(d, path) : nullptr;
    if (r != FASTPNG_OK) {
        printf("FASTPNG: open file %s failed (err %d)\n", path != nullptr ? path : "(null)", r);
        FastPng_CloseSource(d);
    }
    if (decoder == nullptr)
        FastPng_Destroy(d);
    pthread_mutex_unlock(&g_drawBitmapMutex);
    if (rec == nullptr)
        return E_FAIL;
    *out = rec;
    return S_OK;
}

HRESULT DG_LoadFastPngMemory(const void* data, size_t size, image_info_t** out, FastPngDecoder* decoder)
{
    if (out == nullptr)
        return E_FAIL;
    FastPngDecoder* d = decoder != nullptr ? decoder : FastPng_Create();
    if (d == nullptr)
        return E_FAIL;
    const int r = FastPng_OpenMemory(d, data, size);
    image_info_t* rec = r == FASTPNG_OK ? make_record(d, DG_FASTPNG_MEMORY_PATH) : nullptr;
    if (r != FASTPNG_OK) {
        printf("FASTPNG: open file failed (err %d)\n", r);
        FastPng_CloseSource(d);
    }
    if (decoder == nullptr)
        FastPng_Destroy(d);
    if (rec == nullptr)
        return E_FAIL;
    *out = rec;
    return S_OK;
}

HRESULT DG_ReleaseFastPngImage(image_info_t* image, FastPngDecoder* decoder)
{
    pthread_mutex_lock(&g_drawBitmapMutex);
    FastPng_CloseSource(decoder);
    pthread_mutex_unlock(&g_drawBitmapMutex);
    return DG_ReleaseImage(image);
}

namespace {

// The decoder of a draw: the caller's, or one of the draw's own on the
// image's file. Null when there is none, *answer then what the draw
// answers (S_OK for a file that cannot be opened: nothing is drawn).
FastPngDecoder* draw_decoder(FastPngDecoder* given, const char* path, HRESULT* answer)
{
    if (given != nullptr)
        return given;
    FastPngDecoder* dec = FastPng_Create();
    if (dec == nullptr) {
        printf("FASTPNG: failed to create");
        *answer = E_FAIL;
        return nullptr;
    }
    const int r = FastPng_OpenFile(dec, path);
    if (r != FASTPNG_OK) {
        printf("FASTPNG: open file failed (err %d)\n", r);
        FastPng_Destroy(dec);
        *answer = S_OK;
        return nullptr;
    }
    return dec;
}

// The draw's work surfaces: two decode surfaces used in turn, the scaling
// surface when the image is scaled, the mix surface for a destination that
// is not 32-bit.
struct FastPngSurfaces {
    surface_info_t* decode[2] = {nullptr, nullptr};
    surface_info_t* scaler = nullptr;
    surface_info_t* mix = nullptr;

    // False, with what failed on the console, when one cannot be made (or
    // the draw is cancelled after the decode surfaces).
    bool make(int32_t decodeWidth, DG_PIXEL_FORMAT decodeFormat, DG_PIXEL_FORMAT destination, int32_t dw,
              bool scaling, int32_t scaledRows, const uint8_t* cancel)
    {
        for (int i = 0; i < 2; ++i) {
            decode[i] = DG_CreateWorkSurface(decodeWidth, DG_FASTPNG_BAND_ROWS, decodeFormat);
            if (decode[i] == nullptr) {
                printf("[file:%s fx:%s ln:%d] create decode surface [%d] fail\n", kSourceFile, kFn, 3474, i);
                return false;
            }
        }
        if (DG_Cancelled(cancel))
            return false;
        if (scaling) {
            // In the decode surfaces' format: the engine stretches and
            // blends between surfaces of one format.
            scaler = DG_CreateWorkSurface(dw, scaledRows, decodeFormat);
            if (scaler == nullptr) {
                printf("[file:%s fx:%s ln:%d] create scaling surface fail\n", kSourceFile, kFn, 3503);
                return false;
            }
        }
        if (destination != ARGB8888 && destination != RGBA8888) {
            mix = DG_CreateWorkSurface(dw, scaling ? scaledRows : DG_FASTPNG_BAND_ROWS, ARGB8888);
            if (mix == nullptr) {
                printf("[file:%s fx:%s ln:%d] create mix surface fail\n", kSourceFile, kFn, 3527);
                return false;
            }
        }
        return true;
    }
    ~FastPngSurfaces() { DG_CloseWorkSurfaces({mix, scaler, decode[1], decode[0]}); }
};

// One band: destination rows k up to k1 start at source row L; the band
// decodes m rows and the stretch makes rows up to e.
struct FastPngBand {
    int64_t L, m, e, k1;
};

// The band from destination row k, of a source sh rows high drawn dh rows
// high with the vertical step J.
FastPngBand fastpng_band(int64_t k, uint64_t J, int32_t sh, int32_t dh, bool scaling)
{
    FastPngBand b{(k * int64_t(J)) >> kStepBits, 0, dh, dh};
    b.m = sh - b.L;
    if (b.m > DG_FASTPNG_BAND_ROWS) {
        b.m = DG_FASTPNG_BAND_ROWS;
        if (scaling) {
            b.e = int64_t(uint64_t(b.L + DG_FASTPNG_BAND_ROWS) * DG_FASTPNG_STEP_ONE / J);
            b.k1 = int64_t(uint64_t(b.L + DG_FASTPNG_BAND_ROWS - 2) * DG_FASTPNG_STEP_ONE / J);
            b.k1 = std::max(b.k1, k + 1);  // near 64:1 a band must still move on
        } else {
            b.e = b.k1 = b.L + DG_FASTPNG_BAND_ROWS;
        }
    }
    return b;
}

// The destination rows that `have` rows of a damaged band from row k make
// (scaled by the step J): the rows the decoder produced are drawn, the rows
// from the first it could not produce on are not.
int64_t rows_made(int64_t have, int64_t k, uint64_t J)
{
    const int64_t ahead = int64_t((uint64_t(k) * J) & (DG_FASTPNG_STEP_ONE - 1));
    const int64_t one = int64_t(DG_FASTPNG_STEP_ONE);
    return have * one > ahead ? (have * one - ahead + int64_t(J) - 1) / int64_t(J) : 0;
}

// The decoding side of a draw: the decoder, the row it decoded last (the
// filter's row above), the rows decoded so far and how the draw goes.
struct FastPngRows {
    FastPngDecoder* dec;
    uint8_t byteOrder;
    const uint8_t* cancel;
    int64_t decoded;  // source rows decoded; negative while rows above the source rectangle are still to come
    const uint8_t* previous = nullptr;
    HRESULT result = S_OK;

    // One row of the image: false when it was not produced (the draw ends
    // before it). A row not produced or any code but 0 fails the draw; a
    // row produced with a code (data left over after it) is still drawn.
    bool decode_row(uint8_t* row)
    {
        const int r = FastPng_DecodeRow(dec, row, previous, byteOrder);
        const bool produced = FastPng_RowComplete(dec);
        if (r != FASTPNG_OK || !produced)
            result = E_FAIL;
        previous = row;
        return produced;
    }

    // The band's rows from source row L into `cur`: the rows above it
    // decoded and dropped, or the ones the band before already holds
    // copied from `other` (columns sx + 1 on, sw wide); then up to m rows.
    // False when the draw ends here (a cancel, a damaged row above the
    // band, a copy refused); *damaged when a row of the band could not be
    // produced (the rows before it are drawn).
    bool decode_band(surface_info_t* cur, surface_info_t* other, int32_t sx, int32_t sw, int64_t L, int64_t m,
                     bool* damaged)
    {
        DG_WaitComplete(cur);
        SURFACEDESC cd{};
        DG_GetSurfaceDesc(cur, &cd);
        uint8_t* base = static_cast<uint8_t*>(cd.bufferAddr);
        const size_t pitch = size_t(cd.pitch);
        auto row_at = [&](int64_t r) { return base + size_t(r) * pitch + kFilterByteAt; };
        *damaged = false;
        const int64_t s = decoded - L;
        int64_t first = 0;
        if (s <= 0) {
            // Rows above the band: into surface rows 1 and 2 in turn, dropped.
            for (int64_t i = 0; i < -s && !*damaged; ++i)
                *damaged = !decode_row(row_at(1 + (i & 1)));
            if (*damaged)
                return false;
            decoded = L;
        } else {
            if (DG_BitBlt(cur, sx + 1, 0, sw, int32_t(s), other, 0, sx + 1, int32_t(DG_FASTPNG_BAND_ROWS - s),
                          kRopCopy, 0, 0) != S_OK) {
                result = E_FAIL;
                return false;
            }
            first = s;
            m = std::max<int64_t>(0, m - s);
        }
        int64_t done = 0;
        for (; done < m; ++done) {
            if (DG_Cancelled(cancel))
                break;
            if (!decode_row(row_at(first + done))) {
                *damaged = true;
                break;
            }
        }
        if (!*damaged && done < m)
            return false;
        decoded += done;
        pli_flushMemory(base + size_t(first) * pitch, uint32_t(size_t(done) * pitch));
        return true;
    }
};

}  // namespace

HRESULT DG_DrawFastPngCommon(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                             uint8_t keepAspect, image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                             uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2,
                             const uint8_t* cancel, FastPngDecoder* decoder, uint8_t byteOrder)
{
    if (image == nullptr)
        return E_FAIL;
    dg_rect_t dst{dx, dy, dw, dh};
    if (keepAspect)
        DG_FitAspect(sw, sh, &dst);
    SURFACEDESC desc{};
    if (DG_GetSurfaceDesc(surface, &desc) != S_OK)
        return E_FAIL;
    dg_rect_t src{sx, sy, sw, sh};
    if (!DG_ClipDrawRects(kFn, &src, image->width, image->height, &dst, desc.width, desc.height))
        return E_FAIL;
    sx = src.x, sy = src.y, sw = src.width, sh = src.height;
    dx = dst.x, dy = dst.y, dw = dst.width, dh = dst.height;
    const bool scaling = sw != dw || sh != dh;
    // The vertical step, source rows per destination row with 14 fraction
    // bits; a step of 0 or one that leaves the scaling surface no row is
    // refused before anything is made.
    const uint64_t J = uint64_t(uint32_t(sh)) * DG_FASTPNG_STEP_ONE / uint32_t(dh);
    if (J == 0 || J > DG_FASTPNG_MAX_STEP) {
        printf("%s: Invalid scaling %d:%d!\n", kFn, sh, dh);
        return E_FAIL;
    }

    pthread_mutex_lock(&g_drawBitmapMutex);
    HRESULT answer = S_OK;
    FastPngDecoder* dec = draw_decoder(decoder, image->path, &answer);
    if (dec == nullptr) {
        pthread_mutex_unlock(&g_drawBitmapMutex);
        return answer;
    }
    const DG_PIXEL_FORMAT decodeFormat = desc.pixelFormat == RGBA8888 ? RGBA8888 : ARGB8888;
    const int32_t decodeWidth = int32_t((uint64_t(dec->width) + 8) & ~uint64_t(7));
    const int32_t scaledRows = int32_t((uint64_t(1) << 20) / J);
    const DG_BandBlend blend{blendMode, alpha1, alpha2, 0, 0, keyMode, key};
    FastPngRows rows{dec, byteOrder, cancel, -int64_t(sy)};
    {
        FastPngSurfaces work;
        bool ready = work.make(decodeWidth, decodeFormat, desc.pixelFormat, dw, scaling, scaledRows, cancel);
        int64_t k = 0;
        int current = 0;
        while (ready) {
            const FastPngBand band = fastpng_band(k, J, sh, dh, scaling);
            if (DG_Cancelled(cancel))
                break;
            surface_info_t* cur = work.decode[current];
            bool damaged = false;
            if (!rows.decode_band(cur, work.decode[1 - current], sx, sw, band.L, band.m, &damaged))
                break;
            // The band's rows that exist, and the destination rows made of them.
            const int64_t have = rows.decoded - band.L;
            int64_t n = band.k1 - k, stretched = band.e - k;
            if (damaged) {
                const int64_t made = rows_made(have, k, J);
                stretched = std::min(stretched, made);
                n = std::min(n, scaling ? made : have);
                if (have <= 0 || n <= 0)
                    break;
            }
            surface_info_t* blendSource = cur;
            int32_t blendX = sx + 1;
            if (scaling) {
                if (DG_StretchBltEx(work.scaler, 0, 0, dw, int32_t(stretched), cur, sx + 1, 0, sw, int32_t(have), 0,
                                    kWorkKey, 0, 0, 0, uint8_t((uint64_t(k) * J >> kPhaseShift) & 7), 0) != S_OK) {
                    rows.result = E_FAIL;
                    break;
                }
                blendSource = work.scaler;
                blendX = 0;
            }
            if (DG_BlendBand(surface, dx, dy + int32_t(k), dw, int32_t(n), work.mix, blendSource, blendX, blend) !=
                S_OK) {
                rows.result = E_FAIL;
                break;
            }
            if (damaged || band.k1 >= dh)
                break;
            current = 1 - current;
            k = band.k1;
        }
    }
    if (decoder == nullptr)
        FastPng_Destroy(dec);
    pthread_mutex_unlock(&g_drawBitmapMutex);
    return rows.result;
}

namespace {

HRESULT draw_fastpng_file(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                          uint8_t keepAspect, const uint32_t percent[4], uint32_t keyMode, uint32_t key,
                          int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                          const uint8_t* cancel, uint8_t byteOrder)
{
    FastPngDecoder* dec = nullptr;
    if (path == nullptr || DG_CreateFastPngDecoder(&dec) != S_OK)
        return E_FAIL;
    image_info_t* image = nullptr;
    if (DG_LoadFastPngFile(path, &image, dec) != S_OK) {
        DG_DestroyFastPngDecoder(dec);
        return E_FAIL;
    }
    if (outWidth != nullptr)
        *outWidth = image->width;
    if (outHeight != nullptr)
        *outHeight = image->height;
    const dg_rect_t s = DG_PercentRect(percent[0], percent[1], percent[2], percent[3], image->width, image->height);
    const HRESULT r = DG_DrawFastPngCommon(surface, dx, dy, dw, dh, keepAspect, image, s.x, s.y, s.width, s.height,
                                           keyMode, key, blendMode, alpha1, alpha2, cancel, dec, byteOrder);
    DG_ReleaseFastPngImage(image, dec);
    DG_DestroyFastPngDecoder(dec);
    return r;
}

}  // namespace

HRESULT DG_DrawFastPngFileOrdered(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                                  int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent,
                                  uint32_t wPercent, uint32_t hPercent, uint32_t keyMode, uint32_t key,
                                  int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                                  const uint8_t* cancel, const uint8_t* byteOrder)
{
    const uint32_t percent[4] = {xPercent, yPercent, wPercent, hPercent};
    return draw_fastpng_file(surface, path, dx, dy, dw, dh, keepAspect, percent, keyMode, key, blendMode, alpha1,
                             alpha2, outWidth, outHeight, cancel, byteOrder != nullptr ? *byteOrder : 0);
}

HRESULT DG_DrawFastPngFileRect(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                               int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent,
                               uint32_t wPercent, uint32_t hPercent, uint32_t keyMode, uint32_t key,
                               int32_t blendMode, uint8_t alpha1, uint8_t alpha2, int* outWidth, int* outHeight,
                               const uint8_t* cancel)
{
    const uint32_t percent[4] = {xPercent, yPercent, wPercent, hPercent};
    return draw_fastpng_file(surface, path, dx, dy, dw, dh, keepAspect, percent, keyMode, key, blendMode, alpha1,
                             alpha2, outWidth, outHeight, cancel, 1);
}

HRESULT DG_DrawFastPngFile(surface_info_t* surface, const char* path, int32_t dx, int32_t dy, int32_t dw,
                           int32_t dh, uint8_t keepAspect, uint32_t xPercent, uint32_t yPercent, uint32_t wPercent,
                           uint32_t hPercent, uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1,
                           uint8_t alpha2, const uint8_t* cancel)
{
    const uint32_t percent[4] = {xPercent, yPercent, wPercent, hPercent};
    return draw_fastpng_file(surface, path, dx, dy, dw, dh, keepAspect, percent, keyMode, key, blendMode, alpha1,
                             alpha2, nullptr, nullptr, cancel, 1);
}
