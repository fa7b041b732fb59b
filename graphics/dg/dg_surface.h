// Display graphics: library start and end, and the surfaces: creation from a
// description, reshaping, queries, palettes, clip and offset items.
#pragma once

#include <cstdint>

#include "graphics/dg/dg_types.h"

// Callers fill a SURFACEDESC and get back a surface_info_t pointer, which is the handle for the
// later reshaping, query, palette, clip and close calls. The creation calls form a ladder: Ex3
// takes four choices besides the description, Ex2 leaves out the byte order, Ex keeps only
// bUncached, and DG_CreateSurface takes the description alone.
void DG_Init();
void DG_Exit();

surface_info_t* DG_CreateSurfaceEx3(SURFACEDESC* desc, uint8_t bAlloc, uint8_t bUncached, uint8_t bFromPool,
                                    uint8_t bEngineByteOrder);
surface_info_t* DG_CreateSurfaceEx2(SURFACEDESC* desc, uint8_t bAlloc, uint8_t bUncached, uint8_t bFromPool);
surface_info_t* DG_CreateSurfaceEx(SURFACEDESC* desc, uint8_t bUncached);
surface_info_t* DG_CreateSurface(SURFACEDESC* desc);
surface_info_t* DG_CreateSurfaceFromBuffer(SURFACEDESC* desc);
surface_info_t* DG_CreateTiledSurfaceFromBuffer(SURFACEDESC* desc);
surface_info_t* DG_ModifySurface(surface_info_t* handle, SURFACEDESC* desc);
HRESULT DG_CloseSurface(surface_info_t* handle);

HRESULT DG_GetSurfaceDesc(surface_info_t* handle, SURFACEDESC* desc);
void* DG_GetSurfaceAddress(surface_info_t* handle);
HRESULT DG_GetSurfaceSize(surface_info_t* handle, uint32_t* size);
HRESULT DG_SetPalette(surface_info_t* handle, const uint32_t* entries, uint32_t count);

// side 0 source items, 1 destination items.
enum : int32_t {
    // Codes come in pairs: an even code sets an item and the odd code after it reads the same
    // item, so 4 sets the clip rectangle and 5 gets it.
    DG_CLIP_SET_ENABLE = 0,
    DG_CLIP_GET_ENABLE = 1,
    DG_OFFSET_SET_ENABLE = 2,
    DG_OFFSET_GET_ENABLE = 3,
    DG_CLIP_SET_RECT = 4,
    DG_CLIP_GET_RECT = 5,
    DG_OFFSET_SET = 6,
    DG_OFFSET_GET = 7,
};
HRESULT DG_ClipControl(surface_info_t* handle, int32_t side, int32_t op, int32_t* data);
