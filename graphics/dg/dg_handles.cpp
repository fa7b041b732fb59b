/*
 * Keeps two fixed tables: the window slots of the display planes and the pool of palette ids. A
 * display handle packs the plane into the bits from 28 up and the slot number plus one below them,
 * so a handle is never 0 and DG_DecodeDisplayHandle must mirror DG_AllocDisplayHandle.
 */
#include "graphics/dg/dg_handles.h"

surface_info_t* const DG_NO_SURFACE = reinterpret_cast<surface_info_t*>(intptr_t(-1));

DG_DISPLAY_PLANE g_displayPlanes[DG_PLANES] = {};

namespace {

struct PalettePool {
    int32_t count;
    int32_t inUse[DG_PALETTE_IDS];
};
PalettePool g_palettes = {};

bool shown(const surface_info_t* s) { return s != nullptr && s != DG_NO_SURFACE; }

}  // namespace

bool DG_DecodeDisplayHandle(int32_t handle, int32_t* plane, int32_t* slot)
{
    // 0x10000003 gives plane 1, slot 2. The outputs are written only once everything is in range.
    const int32_t p = handle >> 28;
    const int32_t s = (handle & 0x0fffffff) - 1;
    if (handle < 0 || p >= DG_PLANES || s < 0 || s >= DG_PLANE_SLOTS)
        return false;
    *plane = p;
    *slot = s;
    return true;
}

int32_t DG_AllocDisplayHandle(int32_t plane)
{
    if (plane < 0 || plane >= DG_PLANES || g_displayPlanes[plane].count >= DG_PLANE_SLOTS)
        return -1;
    DG_DISPLAY_PLANE& p = g_displayPlanes[plane];
    for (int32_t i = 0; i < DG_PLANE_SLOTS; ++i) {
        DG_DISPLAY_SLOT& s = p.slot[i];
        if (s.inUse)
            continue;
        // Resets the whole slot, so no window, surface or palette of an earlier holder shows
        // through.
        s = DG_DISPLAY_SLOT{1, -1, DG_NO_SURFACE, -1};
        p.count += 1;
        return (plane << 28) | (i + 1);
    }
    return -1;
}

int32_t DG_GetDisplayHandle() { return DG_AllocDisplayHandle(0); }

HRESULT DG_SetDisplayPalette(int32_t handle, int32_t paletteId)
{
    int32_t plane = 0, slot = 0;
    if (paletteId < 1 || !DG_DecodeDisplayHandle(handle, &plane, &slot))
        return E_FAIL;
    g_displayPlanes[plane].slot[slot].paletteIndex = paletteId - 1;
    return S_OK;
}

intptr_t DG_GetDisplaySurface(int32_t handle)
{
    // Tested before decoding, which would also reject a zero slot number and turn the -2 into -1.
    if ((handle & 0x0fffffff) == 0)
        return -2;
    int32_t plane = 0, slot = 0;
    if (!DG_DecodeDisplayHandle(handle, &plane, &slot))
        return -1;
    const DG_DISPLAY_SLOT& s = g_displayPlanes[plane].slot[slot];
    if (!s.inUse || !shown(s.surface))
        return -1;
    return reinterpret_cast<intptr_t>(s.surface);
}

int32_t DG_IsPlaneInUse(int32_t plane)
{
    if (plane < 0 || plane >= DG_PLANES)
        return 0;
    for (const DG_DISPLAY_SLOT& s : g_displayPlanes[plane].slot)
        if (s.inUse)
            return 1;
    return 0;
}

intptr_t DG_GetPlaneSurface(int32_t plane)
{
    if (plane < 0 || plane >= DG_PLANES)
        return 0;
    // The first used slot decides even if it has shown nothing yet; the result is then
    // DG_NO_SURFACE (-1), not 0.
    for (const DG_DISPLAY_SLOT& s : g_displayPlanes[plane].slot)
        if (s.inUse)
            return reinterpret_cast<intptr_t>(s.surface);
    return 0;
}

int32_t DG_AllocPaletteId()
{
    if (g_palettes.count >= 5)
        return -1;
    for (int32_t i = 0; i < DG_PALETTE_IDS; ++i) {
        if (!g_palettes.inUse[i]) {
            g_palettes.inUse[i] = 1;
            g_palettes.count += 1;
            return i + 1;
        }
    }
    return -1;
}

HRESULT DG_FreePaletteId(int32_t id)
{
    if (id < 1 || id > DG_PALETTE_IDS)
        return E_FAIL;
    // Freeing an id that is not held changes nothing and still succeeds, so count stays equal to
    // the number of ids in use.
    if (g_palettes.inUse[id - 1]) {
        g_palettes.inUse[id - 1] = 0;
        g_palettes.count -= 1;
    }
    return S_OK;
}
