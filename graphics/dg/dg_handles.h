// Display graphics: display handles, each naming one window slot of one of
// the three OSD planes, and the pool of OSD palette ids.
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

constexpr int32_t DG_PLANES = 3;
constexpr int32_t DG_PLANE_SLOTS = 16;
constexpr int32_t DG_PALETTE_IDS = 4;

struct DG_DISPLAY_SLOT {
    int32_t inUse;
    int32_t windowId;          // -1 until the window exists
    surface_info_t* surface;   // last surface shown; DG_NO_SURFACE before
    int32_t paletteIndex;      // 0-based, -1 for none
};

struct DG_DISPLAY_PLANE {
    int32_t held;
    int32_t count;
    DG_DISPLAY_SLOT slot[DG_PLANE_SLOTS];
};

// The "-1" surface of a slot that has shown nothing yet.
extern surface_info_t* const DG_NO_SURFACE;

extern DG_DISPLAY_PLANE g_displayPlanes[DG_PLANES];

// Plane and slot of a handle; false when it names no slot of the table.
bool DG_DecodeDisplayHandle(int32_t handle, int32_t* plane, int32_t* slot);

int32_t DG_AllocDisplayHandle(int32_t plane);
int32_t DG_GetDisplayHandle();
HRESULT DG_SetDisplayPalette(int32_t handle, int32_t paletteId);
// The surface handle last shown, -1 when none, -2 for a handle without a slot.
intptr_t DG_GetDisplaySurface(int32_t handle);
int32_t DG_IsPlaneInUse(int32_t plane);
// The surface of the plane's first slot in use, 0 when none.
intptr_t DG_GetPlaneSurface(int32_t plane);
int32_t DG_AllocPaletteId();
HRESULT DG_FreePaletteId(int32_t id);
