/*
 * Creates, reshapes and closes drawing surfaces and keeps the open ones in a linked list under its
 * own mutex. The creation functions work out line bytes, pitch and buffer size for the memory
 * type, obtain or adopt the pixel memory, write the results back into the caller's descriptor and
 * store a copy in the new record. Closing undoes this in order: wait for pending work, leave the
 * list, then release slots, buffer, palette and record. DG_Init must come first, because the list
 * mutex is created there, and surfaces must be closed before DG_Exit.
 */
#include "graphics/dg/dg_surface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/dg/dg_memory.h"
#include "graphics/dg/dg_sync.h"
#include "platform/coord_scale.h"
#include "platform/io_reg.h"
#include "platform/pli.h"

DG_LIBRARY g_dg = {};

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kMaxBuffer = 0xFFFFF000;  // the largest size a 32-bit size field holds, page rounded

// For example 4097 becomes 8192, while 0 and exact multiples of 4096 stay as they are.
uint64_t page_round(uint64_t n) { return (n + kPage - 1) / kPage * kPage; }

// Both null and the all-ones 32-bit value count as a failed address.
bool bad_address(const void* p) { return p == nullptr || reinterpret_cast<uintptr_t>(p) == 0xFFFFFFFFu; }

// Tiled rules: line bytes rounded to 256, pitch the power of two >= 256
// holding them, height rounded up to whole tiles.
void tiled_geometry(uint64_t lineRaw, uint64_t* line, uint32_t* pitch, int32_t* height)
{
    *line = (lineRaw + 255) / 256 * 256;
    // A line of 2880 bytes is rounded to 3072, and the pitch that holds it is 4096.
    uint64_t p = 256;
    while (p < *line)
        p *= 2;
    *pitch = uint32_t(p);
    // With tiles of 8 rows, a height of 481 becomes (480 / 8 + 1) * 8 = 488.
    uint32_t tile = DG_MinTileHeight();
    printf("MIN_TILE_HEIGHT %d\n", int(tile));
    *height = int32_t((uint32_t(*height - 1) / tile + 1) * tile);
}

// Both clips start as the whole surface and switched off. Width and height must be final by now,
// as the tiled rules may still change them.
void set_clips(SURFACEDESC* d)
{
    d->srcClip = dg_rect_t{0, 0, d->width, d->height};
    d->dstClip = d->srcClip;
    d->srcOffset = dg_point_t{0, 0};
    d->dstOffset = dg_point_t{0, 0};
    d->srcClipEnable = d->dstClipEnable = d->srcOffsetEnable = d->dstOffsetEnable = 0;
}

surface_info_t* new_record()
{
    // Zeroed memory matters: a null paletteAddr, for instance, tells DG_CloseSurface that there is
    // no palette to free.
    auto* s = static_cast<surface_info_t*>(calloc(1, sizeof(surface_info_t)));
    if (s == nullptr)
        printf("DG_CreateSurface: malloc failed!\n");
    return s;
}

// For records that were not enlisted yet. The flag says whether the mutex exists, since destroying
// one that was not created is not allowed.
void free_record(surface_info_t* s, bool mutexCreated)
{
    if (mutexCreated)
        osal_MutexDestroy(&s->mutex);
    free(s);
}

// Counters, index, self reference and list membership of a new record.
void enlist(surface_info_t* s)
{
    s->lastCmd[0] = DG_GetIssuedCounter(0);
    s->lastCmd[1] = DG_GetIssuedCounter(1);
    // Here and in sb2Zone, -1 means that none is held. The zero left by calloc would be taken for
    // a real index and released on close.
    s->dcuIndex = -1;
    // Points at the record itself for as long as the surface is open; DG_CloseSurface clears it.
    s->self = s;
    s->lockCount = 0;
    osal_MutexLock(&g_dg.listMutex);
    s->next = nullptr;
    s->prev = g_dg.tail;
    if (g_dg.tail != nullptr)
        g_dg.tail->next = s;
    else
        g_dg.head = s;
    g_dg.tail = s;
    osal_MutexUnlock(&g_dg.listMutex);
    s->sb2Zone = -1;
}

void unlist(surface_info_t* s)
{
    osal_MutexLock(&g_dg.listMutex);
    // The ends of the list are moved only if they really point at this record, so one that is not
    // linked leaves the list unchanged.
    if (s->prev != nullptr)
        s->prev->next = s->next;
    else if (g_dg.head == s)
        g_dg.head = s->next;
    if (s->next != nullptr)
        s->next->prev = s->prev;
    else if (g_dg.tail == s)
        g_dg.tail = s->prev;
    s->next = s->prev = nullptr;
    osal_MutexUnlock(&g_dg.listMutex);
}

}  // namespace

// Compares addresses and does not read through s, so it can be asked about a record that has
// already been freed.
bool dg_surface_is_open(const surface_info_t* s)
{
    if (s == nullptr)
        return false;
    osal_MutexLock(&g_dg.listMutex);
    bool open = false;
    for (const surface_info_t* t = g_dg.head; t != nullptr && !open; t = t->next)
        open = t == s;
    osal_MutexUnlock(&g_dg.listMutex);
    return open;
}

void DG_Init()
{
    if (g_dg.initialised)
        return;
    g_dg.initialised = true;
    // The semaphore starts with all DG_DCU_SLOTS available, matching the slot table that is reset
    // next.
    osal_SemCreate(DG_DCU_SLOTS, DG_DCU_SLOTS, &g_dg.dcuSem);
    DG_ResetDcuSlots();
    osal_MutexCreate(&g_dg.sb2Mutex);
    osal_MutexCreate(&g_dg.engineMutex);
    osal_MutexCreate(&g_dg.listMutex);
    IoReg_Write32(DG_SB2_END_REGISTER, 0);
    IoReg_Write32(DG_SB2_START_REGISTER, 1);
    printf("start[0-3] = {%08x}\n", pli_getIOAddress(DG_SB2_START_REGISTER));
    printf("end[0-3] = {%08x}\n", pli_getIOAddress(DG_SB2_END_REGISTER));
    g_dg.sb2Busy = 0;
}

// Surfaces still open are not closed here, and DG_CloseSurface refuses to work once the
// initialised flag is down.
void DG_Exit()
{
    if (!g_dg.initialised)
        return;
    osal_SemDestroy(&g_dg.dcuSem);
    g_dg.initialised = false;
    osal_MutexDestroy(&g_dg.engineMutex);
    osal_MutexDestroy(&g_dg.sb2Mutex);
    osal_MutexDestroy(&g_dg.listMutex);
}

// The general creation function behind the shorter variants. The descriptor is both input and
// output: scaled size, pitch, addresses and clips are written back to it. Each failure after the
// record exists frees what was obtained so far and returns null.
surface_info_t* DG_CreateSurfaceEx3(SURFACEDESC* desc, uint8_t bAlloc, uint8_t bUncached, uint8_t bFromPool,
                                    uint8_t bEngineByteOrder)
{
    if (desc == nullptr)
        return nullptr;
    const uint32_t bpp = DG_BytesPerPixel(desc->pixelFormat);
    if (bpp == 0)
        return nullptr;
    surface_info_t* s = new_record();
    if (s == nullptr)
        return nullptr;
    // Memory types above the zoned one are treated as linear.
    if (desc->memoryType > DG_MEMORY_ZONES)
        desc->memoryType = DG_MEMORY_LINEAR;
    // The caller's size is in unscaled coordinates; everything below uses the scaled values.
    desc->width = CoordScale_Width(desc->width);
    desc->height = CoordScale_Height(desc->height);
    if (desc->width < 0 || desc->height < 0) {
        free_record(s, false);
        return nullptr;
    }
    s->bytesPerPixel = bpp;

    // Sizes in 64 bits: width x bytes x height must not wrap.
    uint64_t line = uint64_t(desc->width) * bpp;
    if (desc->memoryType == DG_MEMORY_TILED) {
        uint32_t pitch = 0;
        tiled_geometry(line, &line, &pitch, &desc->height);
        desc->pitch = int32_t(pitch);
    } else {
        desc->pitch = int32_t(line);
    }
    // The size is built from the line bytes, not the pitch. A tiled 1280 x 720 surface with 4
    // bytes per pixel has lines of 5120 bytes and a pitch of 8192, and if 720 is a whole number of
    // tiles it takes 3686400 bytes, exactly 900 pages.
    const uint64_t size = page_round(line * uint64_t(desc->height));
    // The limits are tested on the 64-bit values, before they are stored in 32-bit fields.
    if (line > 0x7FFFFFFF || size > kMaxBuffer) {
        free_record(s, false);
        return nullptr;
    }
    s->lineBytes = uint32_t(line);
    // From here on the mutex exists, so the error paths pass true to free_record.
    osal_MutexCreate(&s->mutex);
    s->bufferSize = uint32_t(size);
    s->ownsBuffer = 1;

    if (bAlloc) {
        void* uncached = nullptr;
        uint32_t phys = 0;
        void* cached = nullptr;
        switch (desc->memoryType) {
        case DG_MEMORY_LINEAR:
            cached = bFromPool ? graphic_malloc("graphics", s->bufferSize, &uncached, &phys)
                               : pli_allocContinuousMemory("graphics", s->bufferSize, &uncached, &phys);
            if (cached == nullptr) {
                free_record(s, true);
                return nullptr;
            }
            // A pool granule can be as small as 2048 bytes, so a pool piece may begin in the
            // middle of a page.
            if ((reinterpret_cast<uintptr_t>(cached) & 0xFFF) != 0) {
                // The engines need page-aligned surfaces.
                if (bFromPool)
                    graphic_free(cached);
                else
                    pli_freeContinuousMemory("", cached);
                free_record(s, true);
                return nullptr;
            }
            // The caller draws through the view it asked for, but the record keeps the cached
            // address, because that is the one graphic_free looks up.
            desc->virtAddr = bUncached ? uncached : cached;
            desc->bufferAddr = cached;
            desc->physAddr = phys;
            s->buffer = cached;
            break;
        case DG_MEMORY_ZONES:
            // Zoned surfaces come through graphic_malloc whatever bFromPool says, and are used
            // through the uncached address.
            cached = graphic_malloc("graphics", s->bufferSize, &uncached, &phys);
            if (cached == nullptr) {
                free_record(s, true);
                return nullptr;
            }
            desc->virtAddr = uncached;
            desc->physAddr = phys;
            s->buffer = cached;
            for (int i = 0; i < 4; ++i) {
                // The buffer size is a multiple of 4096, so the division is exact: 3686400 bytes
                // give zones at offsets 0, 921600, 1843200 and 2764800.
                desc->zoneAddr[i] = phys + uint32_t(i) * (s->bufferSize / 4);
                desc->zoneAux[i] = 0;
            }
            memset(desc->virtAddr, 0, s->bufferSize);
            break;
        // Tiled memory comes from the legacy allocator and therefore has to go back through
        // pli_freeLegacyMemory.
        default: {
            void* physOut = nullptr;
            void* legacy = pli_allocLegacyMemory(s->bufferSize, &physOut);
            s->buffer = desc->virtAddr = legacy;
            if (legacy == nullptr) {
                free_record(s, true);
                return nullptr;
            }
            desc->physAddr = uint32_t(reinterpret_cast<uintptr_t>(physOut));
            break;
        }
        }
    } else {
        // The memory stays the caller's, and closing the surface does not free it.
        s->ownsBuffer = 0;
        s->buffer = desc->virtAddr;
    }
    // Without bAlloc this is the check on the address the caller supplied.
    if (bad_address(desc->virtAddr)) {
        printf("DG_CreateSurface: graphic_malloc failed!\n");
        if (bAlloc && s->buffer != nullptr) {
            if (desc->memoryType == DG_MEMORY_TILED)
                pli_freeLegacyMemory(s->buffer);
            else
                graphic_free(s->buffer);
        }
        free_record(s, true);
        return nullptr;
    }
    desc->engineByteOrder = bEngineByteOrder;
    set_clips(desc);
    // The copy is taken once the descriptor is complete, and enlisting comes last: nothing can
    // fail after it, so no error path has to unlist.
    s->desc = *desc;
    enlist(s);
    return s;
}

surface_info_t* DG_CreateSurfaceEx2(SURFACEDESC* desc, uint8_t bAlloc, uint8_t bUncached, uint8_t bFromPool)
{
    if (desc == nullptr)
        return nullptr;
    // The engine byte order is chosen for cached RGBA8888 surfaces alone.
    uint8_t engineOrder = (!bUncached && desc->pixelFormat == RGBA8888) ? 1 : 0;
    return DG_CreateSurfaceEx3(desc, bAlloc, bUncached, bFromPool, engineOrder);
}

surface_info_t* DG_CreateSurfaceEx(SURFACEDESC* desc, uint8_t bUncached)
{
    return DG_CreateSurfaceEx2(desc, 1, bUncached, 1);
}

// Gives the same result as DG_CreateSurfaceEx with bUncached set.
surface_info_t* DG_CreateSurface(SURFACEDESC* desc) { return DG_CreateSurfaceEx3(desc, 1, 1, 1, 0); }

// Wraps the caller's pixels as they are: the pitch is taken from the descriptor and the size is
// not scaled. The memory type passed in is overwritten.
surface_info_t* DG_CreateSurfaceFromBuffer(SURFACEDESC* desc)
{
    if (desc == nullptr || DG_FormatInfo(desc->pixelFormat) == nullptr || desc->pitch < 0 || desc->height < 0)
        return nullptr;
    const uint64_t size = page_round(uint64_t(desc->pitch) * uint64_t(desc->height));
    if (size > kMaxBuffer)
        return nullptr;
    if (bad_address(desc->virtAddr)) {
        printf("DG_CreateSurface: graphic_malloc failed!\n");
        return nullptr;
    }
    surface_info_t* s = new_record();
    if (s == nullptr)
        return nullptr;
    osal_MutexCreate(&s->mutex);
    desc->memoryType = DG_MEMORY_BUFFER;
    desc->bufferAddr = desc->virtAddr;
    desc->engineByteOrder = 0;
    set_clips(desc);
    s->lineBytes = uint32_t(desc->pitch);
    s->bufferSize = uint32_t(size);
    s->ownsBuffer = 0;
    s->buffer = desc->virtAddr;
    s->desc = *desc;
    enlist(s);
    return s;
}

// Describes a tiled surface without attaching a buffer. The addresses in the descriptor are kept
// as passed and nothing is freed for them on close.
surface_info_t* DG_CreateTiledSurfaceFromBuffer(SURFACEDESC* desc)
{
    if (desc == nullptr)
        return nullptr;
    const uint32_t bpp = DG_BytesPerPixel(desc->pixelFormat);
    if (bpp == 0 || desc->width < 0 || desc->height <= 0)
        return nullptr;
    surface_info_t* s = new_record();
    if (s == nullptr)
        return nullptr;
    uint64_t line = 0;
    uint32_t pitch = 0;
    tiled_geometry(uint64_t(desc->width) * bpp, &line, &pitch, &desc->height);
    if (line > 0x7FFFFFFF) {
        free_record(s, false);
        return nullptr;
    }
    osal_MutexCreate(&s->mutex);
    desc->memoryType = DG_MEMORY_TILED;
    desc->pitch = int32_t(pitch);
    // The width grows to fill the rounded line: 720 pixels of 4 bytes make 2880 bytes, rounded to
    // 3072, which is 768 pixels.
    desc->width = int32_t(line / bpp);
    set_clips(desc);
    s->lineBytes = uint32_t(line);
    s->ownsBuffer = 0;
    s->buffer = nullptr;
    // With a size of 0, DG_ModifySurface finds the buffer too small for any non-empty linear or
    // tiled shape and creates a new surface.
    s->bufferSize = 0;
    s->desc = *desc;
    enlist(s);
    return s;
}

// Gives a surface a new shape, in place when its buffer is large enough. Callers must go on with
// the returned pointer, because the old handle may have been closed and replaced.
surface_info_t* DG_ModifySurface(surface_info_t* handle, SURFACEDESC* desc)
{
    if (!DG_IsValidSurface(handle)) {
        printf("%s: Invalid handle!\n", "DG_ModifySurface");
        return nullptr;
    }
    if (desc == nullptr)
        return nullptr;
    const uint32_t bpp = DG_BytesPerPixel(desc->pixelFormat);
    // Reshaping keeps the pixel format, and knows memory types 0 to 2 only.
    if (bpp == 0 || desc->pixelFormat != handle->desc.pixelFormat || desc->memoryType > DG_MEMORY_ZONES ||
        desc->width < 0 || desc->height < 0)
        return nullptr;
    uint64_t line = uint64_t(desc->width) * bpp;
    uint64_t needed = 0;
    switch (desc->memoryType) {
    case DG_MEMORY_ZONES:
    case DG_MEMORY_LINEAR:
        desc->pitch = int32_t(line);
        needed = line * uint64_t(desc->height);
        break;
    default: {
        uint32_t pitch = 0;
        tiled_geometry(line, &line, &pitch, &desc->height);
        desc->width = int32_t(line / bpp);
        desc->pitch = int32_t(pitch);
        needed = uint64_t(desc->height) * line;
        // The DCU slot held for the old tiled shape is given back, and -1 keeps the close from
        // freeing it a second time.
        if (handle->dcuIndex != -1) {
            DcuIdxFree(handle->dcuIndex);
            handle->dcuIndex = -1;
        }
        break;
    }
    }
    if (line > 0x7FFFFFFF)
        return nullptr;
    if (desc->memoryType == DG_MEMORY_ZONES) {
        // The four zones are the caller's memory and stay the caller's: a
        // shape the surface's own buffer cannot hold is refused (its CPU and
        // engine accesses would run past the buffer), never reallocated.
        if (handle->bufferSize < needed)
            return nullptr;
        handle->lineBytes = uint32_t(line);
        handle->desc.pitch = desc->pitch;
        memcpy(handle->desc.zoneAddr, desc->zoneAddr, sizeof desc->zoneAddr);
        handle->desc.width = desc->width;
        handle->desc.height = desc->height;
        return handle;
    }
    // The replacement starts afresh: pixels, palette and clips are not carried over. If its
    // creation fails, null is returned and the old handle is gone as well.
    if (handle->bufferSize < needed) {
        DG_CloseSurface(handle);
        return DG_CreateSurface(desc);
    }
    // The buffer size is left alone, so a surface that was made smaller can later return to its
    // full shape without a new allocation.
    handle->lineBytes = uint32_t(line);
    handle->desc.pixelFormat = desc->pixelFormat;
    handle->desc.pitch = desc->pitch;
    handle->desc.height = desc->height;
    handle->desc.width = desc->width;
    desc->virtAddr = handle->desc.virtAddr;
    return handle;
}

HRESULT DG_CloseSurface(surface_info_t* handle)
{
    if (!g_dg.initialised)
        return E_FAIL;
    if (!DG_IsValidSurface(handle)) {
        printf("DG_CloseSurface: Invalid handle!\n");
        return E_FAIL;
    }
    // Pending work on the surface must end before its memory is released, or it would go on in
    // memory that may belong to someone else.
    DG_WaitComplete(handle);
    // Leaving the list first makes dg_surface_is_open answer false before anything is torn down.
    unlist(handle);
    if (handle->dcuIndex != -1) {
        DcuIdxFree(handle->dcuIndex);
        handle->dcuIndex = -1;
    }
    if (handle->sb2Zone != -1) {
        free_sb2_zone_and_unlock(handle->sb2Zone);
        handle->sb2Zone = -1;
    }
    if (handle->ownsBuffer) {
        // How a linear buffer was obtained need not be remembered, because graphic_free passes
        // addresses that are not pool pieces on to the platform.
        if (handle->desc.memoryType == DG_MEMORY_LINEAR || handle->desc.memoryType == DG_MEMORY_ZONES)
            graphic_free(handle->buffer);
        else
            pli_freeLegacyMemory(handle->buffer);
    }
    handle->buffer = nullptr;
    // The palette belongs to the surface even when the pixel buffer is the caller's.
    if (handle->paletteAddr != nullptr)
        pli_freeContinuousMemory("", handle->paletteAddr);
    handle->self = nullptr;
    osal_MutexDestroy(&handle->mutex);
    free(handle);
    return S_OK;
}

HRESULT DG_GetSurfaceDesc(surface_info_t* handle, SURFACEDESC* desc)
{
    if (!DG_IsValidSurface(handle) || desc == nullptr)
        return E_FAIL;
    *desc = handle->desc;
    return S_OK;
}

void* DG_GetSurfaceAddress(surface_info_t* handle)
{
    if (!DG_IsValidSurface(handle))
        return nullptr;
    return handle->desc.virtAddr;
}

// Reports line bytes times height, without the page rounding of the buffer. Bad arguments give
// S_FALSE here, not the E_FAIL of the neighbouring functions.
HRESULT DG_GetSurfaceSize(surface_info_t* handle, uint32_t* size)
{
    if (!DG_IsValidSurface(handle) || size == nullptr)
        return S_FALSE;
    *size = uint32_t(uint64_t(handle->lineBytes) * uint64_t(handle->desc.height));
    return S_OK;
}

HRESULT DG_SetPalette(surface_info_t* handle, const uint32_t* entries, uint32_t count)
{
    if (!DG_IsValidSurface(handle) || entries == nullptr)
        return E_FAIL;
    const int32_t f = handle->desc.pixelFormat;
    if (f != INDEX_0 && f != INDEX_1 && f != INDEX_2)
        return E_FAIL;
    // The old palette goes first, so if the allocation below fails the surface is left with none.
    if (handle->paletteAddr != nullptr) {
        pli_freeContinuousMemory("", handle->paletteAddr);
        handle->paletteAddr = nullptr;
        handle->palettePhys = 0;
    }
    void* uncached = nullptr;
    uint32_t phys = 0;
    void* cached = pli_allocContinuousMemory("graphics", count * 4, &uncached, &phys);
    if (cached == nullptr)
        return E_FAIL;
    handle->paletteAddr = cached;
    handle->palettePhys = phys;
    // Copied through the uncached address, so no cache write-back is needed before the palette is
    // read from memory.
    memcpy(uncached, entries, size_t(count) * 4);
    return S_OK;
}

// Reads or sets one clip or offset of the source side (0) or destination side (1); another side is
// accepted and ignored. The array needs four values for a rectangle, two for an offset and one for
// a switch.
HRESULT DG_ClipControl(surface_info_t* handle, int32_t side, int32_t op, int32_t* data)
{
    if (!DG_IsValidSurface(handle) || data == nullptr)
        return E_FAIL;
    if (side != 0 && side != 1)
        return S_OK;
    SURFACEDESC& d = handle->desc;
    // Picking the side once through references lets a single switch serve both.
    dg_rect_t& clip = side == 0 ? d.srcClip : d.dstClip;
    int32_t& clipOn = side == 0 ? d.srcClipEnable : d.dstClipEnable;
    dg_point_t& offset = side == 0 ? d.srcOffset : d.dstOffset;
    int32_t& offsetOn = side == 0 ? d.srcOffsetEnable : d.dstOffsetEnable;
    HRESULT r = S_OK;
    dg_lock(handle);
    switch (op) {
    case DG_CLIP_SET_ENABLE: clipOn = data[0]; break;
    case DG_CLIP_GET_ENABLE: data[0] = clipOn; break;
    case DG_OFFSET_SET_ENABLE: offsetOn = data[0]; break;
    case DG_OFFSET_GET_ENABLE: data[0] = offsetOn; break;
    case DG_CLIP_SET_RECT: clip = dg_rect_t{data[0], data[1], data[2], data[3]}; break;
    case DG_CLIP_GET_RECT:
        data[0] = clip.x;
        data[1] = clip.y;
        data[2] = clip.width;
        data[3] = clip.height;
        break;
    case DG_OFFSET_SET: offset = dg_point_t{data[0], data[1]}; break;
    case DG_OFFSET_GET:
        data[0] = offset.x;
        data[1] = offset.y;
        break;
    default: r = E_FAIL;
    }
    dg_unlock(handle);
    return r;
}

dg_rect_t* DG_IntersectRect(dg_rect_t* result, const dg_rect_t* a, const dg_rect_t* b)
{
    // The edges are computed before the result is written, so result may be a or b itself. Sums
    // are in 64 bits so that a far edge cannot overflow. {0, 0, 100, 50} and {80, 40, 100, 100}
    // give {80, 40, 20, 10}.
    const int64_t x1 = std::max<int64_t>(a->x, b->x);
    const int64_t y1 = std::max<int64_t>(a->y, b->y);
    const int64_t x2 = std::min<int64_t>(int64_t(a->x) + a->width, int64_t(b->x) + b->width);
    const int64_t y2 = std::min<int64_t>(int64_t(a->y) + a->height, int64_t(b->y) + b->height);
    // Rectangles that merely touch count as disjoint and give all zeros.
    if (x2 <= x1 || y2 <= y1)
        *result = dg_rect_t{0, 0, 0, 0};
    else
        *result = dg_rect_t{int32_t(x1), int32_t(y1), int32_t(x2 - x1), int32_t(y2 - y1)};
    return result;
}

// Truncates the quotient, then adds one if it falls short: 7 / 2.0 gives 3, and 3 * 2 < 7 makes it
// 4. The divisor must be positive.
int32_t CeilDivide(int32_t n, float d)
{
    int32_t q = int32_t(float(n) / d);
    if (float(q) * d < float(n))
        ++q;
    return q;
}

// True when all bits of b are set in a, which also holds for b = 0.
int DG_TestFlags(uint32_t a, uint32_t b) { return (a & b) == b ? 1 : 0; }
