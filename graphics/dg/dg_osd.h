// Display graphics: OSD windows. Shows surface regions in the window slots
// of display handles, commits or holds whole planes, loads OSD palettes and
// sets the sub-picture domination switch. Window requests go to the OSD
// plane driver "/dev/gdma0" or to the video agent (output path rule).
#pragma once

#include <cstdint>

#include "graphics/dg/dg_handles.h"
#include "graphics/dg/dg_types.h"
#include "rpc/agents/video_agent.h"

constexpr uint32_t DG_CHIP_REVISION_REGISTER = 0xb8060000;
constexpr const char* DG_OSD_DEVICE = "/dev/gdma0";

enum : unsigned long {
    GDMA_IOC_CONFIG = 0x40047a00,   // VIDEO_RPC_OSD_WINDOW_CONFIG
    GDMA_IOC_CREATE = 0x40047a01,   // VIDEO_RPC_OSD_WINDOW_CREATE; returns the window number
    GDMA_IOC_DISPLAY = 0x40047a02,  // VIDEO_RPC_OSD_WINDOW_DISPLAY
    GDMA_IOC_MODIFY = 0x40047a03,   // VIDEO_RPC_OSD_WINDOW_MODIFY
    GDMA_IOC_DRAW = 0x40047a04,     // VIDEO_RPC_OSD_WINDOW_ID
    GDMA_IOC_DELETE = 0x40047a05,   // VIDEO_RPC_OSD_WINDOW_ID
};

constexpr int32_t DG_OSD_PALETTE_ENTRIES = 256;

// What DG_DisplayArea last asked for in a slot.
struct DG_WINDOW_STATE {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    VO_OSD_COLOR_FORMAT format;
    int32_t colorKey;
    uint8_t alpha;
    int32_t srcX;
    int32_t srcY;
    VO_OSD_STORAGE storage;
    int32_t paletteIndex;
    int32_t pitch;
    uint32_t address;
};

extern DG_WINDOW_STATE g_windowState[DG_PLANES][DG_PLANE_SLOTS];

// Chip revision: low 16 bits of the revision register.
uint32_t DG_ChipRevision();
// true when the plane's window requests go to "/dev/gdma0".
bool DG_OsdUsesDevice(int32_t plane);
// Opens "/dev/gdma0" read-only, issues one request with the record, closes
// it: the request's result, -1 when the device cannot be opened.
int DG_OsdDeviceRequest(unsigned long code, const void* record);
// The client handle of the video agent for OSD requests.
CLNT* DG_OsdClient();

HRESULT DG_DisplayArea(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* surface,
                       int32_t srcX, int32_t srcY, int32_t alphaMode, uint8_t alphaValue, int32_t keyMode,
                       int32_t key);
HRESULT DG_DisplayAreaDeferred(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                               surface_info_t* surface, int32_t srcX, int32_t srcY, int32_t alphaMode,
                               uint8_t alphaValue, int32_t keyMode, int32_t key);
HRESULT DG_CloseDisplayWindow(int32_t handle, int32_t defer);
HRESULT DG_ReleaseDisplayHandle(int32_t handle);
HRESULT DG_ReleaseDisplayHandleDeferred(int32_t handle);
HRESULT DG_DrawPlane(int32_t plane);
HRESULT DG_RefreshPlane(int32_t plane);
HRESULT DG_SetOsdPalette(int32_t id, const uint32_t* colours, int32_t count);
HRESULT DG_switchSPDomination(int32_t on);
uint8_t DG_GetSPDomination();
