#include "graphics/image/dg_fastpng.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/dg/dg_blit.h"
#include "graphics/dg/dg_fill.h"
#include "graphics/dg/dg_internal.h"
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

bool clip(dg_rect_t* r, int32_t width, int32_t height)
{
    const dg_rect_t bounds{0, 0, width, height};
    DG_IntersectRect(r, r, &bounds);
    return r->width > 0 && r->height > 0;
}

void close_surface(surface_info_t* s)
{
    if (s != nullptr)
        DG_CloseSurface(s);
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

HRESULT DG_DrawFastPngCommon(surface_info_t* surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                             uint8_t keepAspect, image_info_t* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                             uint32_t keyMode, uint32_t key, int32_t blendMode, uint8_t alpha1, uint8_t alpha2,
                             const uint8_t* cancel, FastPngDecoder* decoder, uint8_t byteOrder)
{
    if (image == nullptr)
        return E_FAIL;
    if (keepAspect && sw > 0 && sh > 0 && dw > 0 && dh > 0) {
        if (int64_t(sw) * dh < int64_t(sh) * dw) {
            const int32_t fit = int32_t(uint64_t(sw) * uint32_t(dh) / uint32_t(sh));
            dx += (dw - fit) >> 1;
            dw = fit;
        } else {
            const int32_t fit = int32_t(uint64_t(sh) * uint32_t(dw) / uint32_t(sw));
            dy += (dh - fit) >> 1;
            dh = fit;
        }
    }
    SURFACEDESC desc{};
    if (DG_GetSurfaceDesc(surface, &desc) != S_OK)
        return E_FAIL;
    dg_rect_t src{sx, sy, sw, sh};
    if (!clip(&src, image->width, image->height)) {
        printf("%s: Invalid source rectangle!\n", kFn);
        return E_FAIL;
    }
    dg_rect_t dst{dx, dy, dw, dh};
    if (!clip(&dst, desc.width, desc.height)) {
        printf("%s: Invalid dest rectangle!\n", kFn);
        return E_FAIL;
    }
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
    FastPngDecoder* dec = decoder;
    if (dec == nullptr) {
        dec = FastPng_Create();
        if (dec == nullptr) {
            pthread_mutex_unlock(&g_drawBitmapMutex);
            printf("FASTPNG: failed to create");
            return E_FAIL;
        }
        const int r = FastPng_OpenFile(dec, image->path);
        if (r != FASTPNG_OK) {
            printf("FASTPNG: open file failed (err %d)\n", r);
            FastPng_Destroy(dec);
            pthread_mutex_unlock(&g_drawBitmapMutex);
            return S_OK;
        }
    }
    const DG_PIXEL_FORMAT decodeFormat = desc.pixelFormat == RGBA8888 ? RGBA8888 : ARGB8888;
    const int32_t decodeWidth = int32_t((uint64_t(dec->width) + 8) & ~uint64_t(7));
    surface_info_t* decode[2] = {nullptr, nullptr};
    surface_info_t* scaler = nullptr;
    surface_info_t* mix = nullptr;
    bool ready = true;
    for (int i = 0; i < 2 && ready; ++i) {
        decode[i] = DG_CreateWorkSurface(decodeWidth, DG_FASTPNG_BAND_ROWS, decodeFormat);
        if (decode[i] == nullptr) {
            printf("[file:%s fx:%s ln:%d] create decode surface [%d] fail\n", kSourceFile, kFn, 3474, i);
            ready = false;
        }
    }
    const int32_t scaledRows = int32_t((uint64_t(1) << 20) / J);
    if (ready && DG_Cancelled(cancel))
        ready = false;
    if (ready && scaling) {
        // In the decode surfaces' format: the engine stretches and blends
        // between surfaces of one format.
        scaler = DG_CreateWorkSurface(dw, scaledRows, decodeFormat);
        if (scaler == nullptr) {
            printf("[file:%s fx:%s ln:%d] create scaling surface fail\n", kSourceFile, kFn, 3503);
            ready = false;
        }
    }
    if (ready && desc.pixelFormat != ARGB8888 && desc.pixelFormat != RGBA8888) {
        mix = DG_CreateWorkSurface(dw, scaling ? scaledRows : DG_FASTPNG_BAND_ROWS, ARGB8888);
        if (mix == nullptr) {
            printf("[file:%s fx:%s ln:%d] create mix surface fail\n", kSourceFile, kFn, 3527);
            ready = false;
        }
    }

    int64_t k = 0, decoded = -int64_t(sy);
    int current = 0;
    const uint8_t* previous = nullptr;
    HRESULT result = S_OK;
    // One row of the image: false when it was not produced (the draw ends
    // before it). A row not produced or any code but 0 fails the draw; a
    // row produced with a code (data left over after it) is still drawn.
    auto decode_row = [&](uint8_t* row) {
        const int r = FastPng_DecodeRow(dec, row, previous, byteOrder);
        const bool produced = FastPng_RowComplete(dec);
        if (r != FASTPNG_OK || !produced)
            result = E_FAIL;
        previous = row;
        return produced;
    };
    while (ready) {
        const int64_t L = (k * int64_t(J)) >> kStepBits;
        int64_t m = sh - L, e = dh, k1 = dh;
        if (m > DG_FASTPNG_BAND_ROWS) {
            m = DG_FASTPNG_BAND_ROWS;
            if (scaling) {
                e = int64_t(uint64_t(L + DG_FASTPNG_BAND_ROWS) * DG_FASTPNG_STEP_ONE / J);
                k1 = int64_t(uint64_t(L + DG_FASTPNG_BAND_ROWS - 2) * DG_FASTPNG_STEP_ONE / J);
                k1 = std::max(k1, k + 1);  // near 64:1 a band must still move on
            } else {
                e = k1 = L + DG_FASTPNG_BAND_ROWS;
            }
        }
        if (DG_Cancelled(cancel))
            break;
        surface_info_t* cur = decode[current];
        surface_info_t* other = decode[1 - current];
        DG_WaitComplete(cur);
        SURFACEDESC cd{};
        DG_GetSurfaceDesc(cur, &cd);
        uint8_t* base = static_cast<uint8_t*>(cd.bufferAddr);
        const size_t pitch = size_t(cd.pitch);
        auto row_at = [&](int64_t r) { return base + size_t(r) * pitch + kFilterByteAt; };
        // A damaged file: the rows the decoder produced are drawn, the rows
        // from the first it could not produce on are not (the destination
        // keeps them), and the draw ends there.
        bool damaged = false;
        const int64_t s = decoded - L;
        int64_t first = 0;
        if (s <= 0) {
            // Rows above the band: into surface rows 1 and 2 in turn, dropped.
            for (int64_t i = 0; i < -s && !damaged; ++i) {
                damaged = !decode_row(row_at(1 + (i & 1)));
            }
            if (damaged)
                break;
            decoded = L;
        } else {
            if (DG_BitBlt(cur, sx + 1, 0, sw, int32_t(s), other, 0, sx + 1, int32_t(DG_FASTPNG_BAND_ROWS - s),
                          kRopCopy, 0, 0) != S_OK) {
                result = E_FAIL;
                break;
            }
            first = s;
            m = std::max<int64_t>(0, m - s);
        }
        int64_t done = 0;
        for (; done < m; ++done) {
            if (DG_Cancelled(cancel))
                break;
            if (!decode_row(row_at(first + done))) {
                damaged = true;
                break;
            }
        }
        if (!damaged && done < m)
            break;
        decoded += done;
        pli_flushMemory(base + size_t(first) * pitch, uint32_t(size_t(done) * pitch));
        // The band's rows that exist, and the destination rows made of them.
        const int64_t have = decoded - L;
        int64_t n = k1 - k, stretched = e - k;
        if (damaged) {
            const int64_t ahead = int64_t((uint64_t(k) * J) & (DG_FASTPNG_STEP_ONE - 1));
            const int64_t made = have * int64_t(DG_FASTPNG_STEP_ONE) > ahead
                                     ? (have * int64_t(DG_FASTPNG_STEP_ONE) - ahead + int64_t(J) - 1) / int64_t(J)
                                     : 0;
            stretched = std::min(stretched, made);
            n = std::min(n, scaling ? made : have);
            if (have <= 0 || n <= 0)
                break;
        }
        surface_info_t* blendSource = cur;
        int32_t blendX = sx + 1;
        if (scaling) {
            if (DG_StretchBltEx(scaler, 0, 0, dw, int32_t(stretched), cur, sx + 1, 0, sw, int32_t(have), 0, kWorkKey,
                                0, 0, 0, uint8_t((uint64_t(k) * J >> kPhaseShift) & 7), 0) != S_OK) {
                result = E_FAIL;
                break;
            }
            blendSource = scaler;
            blendX = 0;
        }
        const int32_t y = dy + int32_t(k);
        const int32_t rows = int32_t(n);
        bool blended = false;
        if (mix != nullptr) {
            blended = DG_FormatConv(mix, 0, 0, dw, rows, surface, dx, y, 1, 0, 255, 0, 0) == S_OK &&
                      DG_AlphaBlt(mix, 0, 0, dw, rows, blendSource, 0, blendX, 0, blendMode, alpha1, alpha2, 0, 0,
                                  int32_t(keyMode), key, 0, 0) == S_OK &&
                      DG_FormatConv(surface, dx, y, dw, rows, mix, 0, 0, 1, 0, 255, 0, 0) == S_OK;
        } else {
            blended = DG_AlphaBlt(surface, dx, y, dw, rows, blendSource, 0, blendX, 0, blendMode, alpha1, alpha2, 0, 0,
                                  int32_t(keyMode), key, 0, 0) == S_OK;
        }
        if (!blended) {
            result = E_FAIL;
            break;
        }
        if (damaged || k1 >= dh)
            break;
        current = 1 - current;
        k = k1;
    }
    close_surface(mix);
    close_surface(scaler);
    close_surface(decode[1]);
    close_surface(decode[0]);
    if (decoder == nullptr)
        FastPng_Destroy(dec);
    pthread_mutex_unlock(&g_drawBitmapMutex);
    return result;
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
