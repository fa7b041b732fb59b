/*
 * Turns requests on display handles into OSD window records and sends them to the plane driver or
 * to the video agent. A display call validates the handle, clips the region to the surface,
 * creates the window on first use and keeps the resulting geometry per slot. DG_DrawPlane puts a
 * plane on hold, during which display calls record state without sending changes to existing
 * windows, and DG_RefreshPlane replays the recorded state and ends the hold. Where several windows
 * of a plane are sent together, the go flag is reserved for the last one, so that they are
 * committed as a group.
 */
#include "graphics/dg/dg_osd.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "graphics/dg/dg_format.h"
#include "graphics/dg/dg_internal.h"
#include "graphics/dg/dg_sync.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/coord_scale.h"
#include "platform/io_reg.h"
#include "platform/pli.h"

// Written at the end of a successful display call and read by DG_RefreshPlane, with the same plane
// and slot indices as g_displayPlanes.
DG_WINDOW_STATE g_windowState[DG_PLANES][DG_PLANE_SLOTS] = {};

namespace {

uint8_t g_spDomination = 0;

// The status word of an agent reply; false when the stub gave none.
template <typename Arg>
bool agent_call(HRESULT* (*stub)(const Arg*, CLNT*), const Arg& record, HRESULT* status)
{
    // A missing reply shows up either as null or as the RPC_CALL_FAILED marker, and neither may be
    // read or freed.
    HRESULT* reply = stub(&record, DG_OsdClient());
    if (reply == nullptr || static_cast<void*>(reply) == RPC_CALL_FAILED)
        return false;
    if (status != nullptr)
        *status = *reply;
    // The reply belongs to this function, so the status has to be copied out before it is freed.
    free(reply);
    return true;
}

// One window request by the output path rule; the result is not examined.
template <typename Arg>
void osd_send(int32_t plane, unsigned long code, HRESULT* (*stub)(const Arg*, CLNT*), const Arg& record)
{
    if (DG_OsdUsesDevice(plane))
        DG_OsdDeviceRequest(code, &record);
    else
        agent_call(stub, record, nullptr);
}

// Two values stand for a slot without a surface: null and DG_NO_SURFACE.
bool shown(const surface_info_t* s) { return s != nullptr && s != DG_NO_SURFACE; }

// A negative index means no palette and is sent as 0xFF.
uint8_t palette_byte(int32_t index) { return index < 0 ? 0xFF : uint8_t(index); }

// The source arrays of a modify or display record.
template <typename Rec>
void fill_sources(Rec& r, const surface_info_t* s, int32_t sx, int32_t sy, uint32_t pitch, uint32_t address)
{
    // A zoned surface fills all four sources with the same corner and pitch but its own zone
    // addresses. Otherwise entry 0 alone is filled, and the others keep the zeros the record was
    // initialised with.
    if (s->desc.memoryType == DG_MEMORY_ZONES) {
        r.zoned = 1;
        for (int i = 0; i < 4; ++i) {
            r.srcX[i] = uint16_t(sx);
            r.srcY[i] = uint16_t(sy);
            r.pitch[i] = uint16_t(pitch);
            r.address[i] = int32_t(s->desc.zoneAddr[i]);
        }
    } else {
        r.zoned = 0;
        r.srcX[0] = uint16_t(sx);
        r.srcY[0] = uint16_t(sy);
        r.pitch[0] = uint16_t(pitch);
        r.address[0] = int32_t(address);
    }
}

VO_OSD_STORAGE storage_of(const surface_info_t* s)
{
    // Zoned surfaces count as linear here; their zones are described by the source arrays.
    return s->desc.memoryType == DG_MEMORY_TILED ? VO_OSD_STORAGE_BLOCK : VO_OSD_STORAGE_LINEAR;
}

VIDEO_RPC_OSD_WINDOW_MODIFY modify_record(int32_t plane, int32_t windowId, const DG_WINDOW_STATE& st,
                                          const surface_info_t* s, uint8_t go)
{
    VIDEO_RPC_OSD_WINDOW_MODIFY m{};
    m.plane = plane;
    m.windowId = uint8_t(windowId);
    m.windowAlpha = 255;
    m.window = VIDEO_RPC_RECT{st.x, st.y, st.width, st.height};
    m.format = st.format;
    m.mode = 0;
    m.colorKey = st.colorKey;
    m.alpha = st.alpha;
    m.storage = storage_of(s);
    m.paletteIndex = palette_byte(st.paletteIndex);
    fill_sources(m, s, st.srcX, st.srcY, uint32_t(st.pitch), st.address);
    m.go = go;
    return m;
}

VIDEO_RPC_OSD_WINDOW_DISPLAY display_record(int32_t plane, int32_t windowId, const DG_WINDOW_STATE& st,
                                            const surface_info_t* s, uint8_t go)
{
    VIDEO_RPC_OSD_WINDOW_DISPLAY d{};
    d.plane = plane;
    d.windowId = uint16_t(windowId);
    d.storage = storage_of(s);
    d.paletteIndex = palette_byte(st.paletteIndex);
    fill_sources(d, s, st.srcX, st.srcY, uint32_t(st.pitch), st.address);
    d.go = go;
    return d;
}

// Shared body of the immediate and deferred display calls. Whatever can be refused from the
// arguments is refused before the wait for the surface, and the slot's recorded state is replaced
// at the very end, so a failed call leaves the previous one in place.
HRESULT display_area(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* surface,
                     int32_t srcX, int32_t srcY, int32_t alphaMode, uint8_t alphaValue, int32_t keyMode, int32_t key,
                     bool defer)
{
    int32_t plane = 0, slotIndex = 0;
    if ((handle & 0x0fffffff) == 0 || !DG_DecodeDisplayHandle(handle, &plane, &slotIndex) ||
        !g_displayPlanes[plane].slot[slotIndex].inUse || !DG_IsValidSurface(surface)) {
        printf("DG_DisplayArea: Invalid handleDes!\n");
        return E_FAIL;
    }
    DG_DISPLAY_PLANE& p = g_displayPlanes[plane];
    DG_DISPLAY_SLOT& slot = p.slot[slotIndex];
    // The immediate call writes the surface back before it is shown; a deferred call leaves that
    // to its caller.
    if (!defer)
        DG_WriteBackSurface(surface);
    const int32_t windowId = slot.windowId;
    // In 64 bits: a position or source corner far out must not overflow
    // before the field checks refuse it.
    int64_t X = CoordScale_X(x);
    // The far edge is scaled and the near one subtracted, so rounding applies to the edges of the
    // window and not to its width.
    int64_t W = int64_t(CoordScale_X(DG_FarEdge(x, width))) - X;
    int64_t Y = CoordScale_Y(y);
    int64_t H = int64_t(CoordScale_Y(DG_FarEdge(y, height))) - Y;
    int64_t SX = CoordScale_X(srcX);
    int64_t SY = CoordScale_Y(srcY);
    // A source corner left of the surface moves the window instead: with SX = -10, X = 100 and W =
    // 200 the result is SX = 0, X = 110 and W = 190. Rows are treated the same way below.
    if (SX < 0) {
        X -= SX;
        W += SX;
        SX = 0;
    }
    if (SY < 0) {
        Y -= SY;
        H += SY;
        SY = 0;
    }
    // The window is cut where the surface ends: with SX = 600, W = 200 and a surface 720 wide, W
    // becomes 120.
    if (SX + W > surface->desc.width)
        W = surface->desc.width - SX;
    if (SY + H > surface->desc.height)
        H = surface->desc.height - SY;
    // A window must show something, and the window records carry its
    // position, size, source corner and pitch in 16 bits: past them it would
    // be shown somewhere else.
    if (W <= 0 || H <= 0)
        return E_FAIL;
    if (X < INT16_MIN || X > INT16_MAX || Y < INT16_MIN || Y > INT16_MAX || W > UINT16_MAX || H > UINT16_MAX ||
        SX > UINT16_MAX || SY > UINT16_MAX || surface->lineBytes > UINT16_MAX) {
        printf("DG_DisplayArea: window past the 16-bit fields!\n");
        return E_FAIL;
    }
    // Polls about once a millisecond, with no time limit, until the surface is idle, so that
    // unfinished drawing is not put on screen.
    while (!DG_SurfaceIdle(surface))
        board_usleep(1000);

    const DG_FORMAT_INFO* f = DG_FormatInfo(surface->desc.pixelFormat);
    const VO_OSD_COLOR_FORMAT format = f != nullptr ? f->osdFormat : 0;
    slot.surface = surface;
    // Key mode 2 replaces the caller's key with -1.
    const int32_t colorKey = keyMode == 2 ? -1 : key;
    // Mode 0 sends 255 and mode 1 the caller's value, with 0 raised to 1 because 0 is what the
    // remaining modes send.
    const uint8_t alpha = alphaMode == 0 ? 255 : alphaMode == 1 ? (alphaValue == 0 ? 1 : alphaValue) : 0;

    DG_WINDOW_STATE st{};
    st.x = int16_t(X);
    st.y = int16_t(Y);
    st.width = uint16_t(W);
    st.height = uint16_t(H);
    st.format = format;
    st.colorKey = colorKey;
    st.alpha = alpha;
    st.srcX = int32_t(SX);
    st.srcY = int32_t(SY);
    st.storage = storage_of(surface);
    st.paletteIndex = slot.paletteIndex;
    st.pitch = int32_t(surface->lineBytes);
    st.address = surface->desc.physAddr;

    bool created = false;
    // A window number of -1 marks a slot that has no window yet. Creation happens here even while
    // the plane is held, because later requests need the number.
    if (windowId == -1) {
        VIDEO_RPC_OSD_WINDOW_CREATE c{};
        c.plane = plane;
        c.window = VIDEO_RPC_RECT{st.x, st.y, st.width, st.height};
        c.format = format;
        c.mode = 0;
        c.colorKey = colorKey;
        c.alpha = alpha;
        // Starting from -1 makes a failed agent call look the same as a refused creation.
        int32_t number = -1;
        if (DG_OsdUsesDevice(plane)) {
            number = DG_OsdDeviceRequest(GDMA_IOC_CREATE, &c);
        } else {
            HRESULT status = 0;
            if (agent_call(VIDEO_RPC_VOUT_ToAgent_CreateGraphicWindow_0, c, &status))
                number = int32_t(status);
        }
        if (number == -1)
            return E_FAIL;
        slot.windowId = number;
        created = true;
    }
    // On a held plane nothing more is sent; the state stored below waits for DG_RefreshPlane.
    if (!p.held) {
        // An existing window is committed by the modify request itself. For a new one the modify
        // carries go 0 and the display request after it carries the commit. A deferred call sends
        // go 0 throughout.
        const uint8_t go = (!created && !defer) ? 1 : 0;
        osd_send(plane, GDMA_IOC_MODIFY, VIDEO_RPC_VOUT_ToAgent_ModifyGraphicWindow_0,
                 modify_record(plane, slot.windowId, st, surface, go));
        if (created)
            osd_send(plane, GDMA_IOC_DISPLAY, VIDEO_RPC_VOUT_ToAgent_DisplayGraphic_0,
                     display_record(plane, slot.windowId, st, surface, defer ? 0 : 1));
    }
    g_windowState[plane][slotIndex] = st;
    return S_OK;
}

}  // namespace

uint32_t DG_ChipRevision() { return IoReg_Read32(DG_CHIP_REVISION_REGISTER) & 0xFFFF; }

// On revision 2 every plane goes through the agent; from revision 3 on, plane 1 still does while
// the others use the device.
bool DG_OsdUsesDevice(int32_t plane) { return DG_ChipRevision() >= 3 && plane != 1; }

int DG_OsdDeviceRequest(unsigned long code, const void* record)
{
    BoardFd device(board_open(DG_OSD_DEVICE, O_RDONLY));
    if (!device.is_open())
        return -1;
    return board_ioctl(device.get(), code, reinterpret_cast<unsigned long>(record));
}

CLNT* DG_OsdClient()
{
    // One client object is prepared on first use and shared by later requests, so callers must not
    // release it.
    static CLNT clnt;
    static bool prepared = false;
    if (!prepared) {
        prepareCLNT(&clnt, 3, 100, 0);
        prepared = true;
    }
    return &clnt;
}

HRESULT DG_DisplayArea(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height, surface_info_t* surface,
                       int32_t srcX, int32_t srcY, int32_t alphaMode, uint8_t alphaValue, int32_t keyMode,
                       int32_t key)
{
    return display_area(handle, x, y, width, height, surface, srcX, srcY, alphaMode, alphaValue, keyMode, key, false);
}

// Differs from DG_DisplayArea in two ways: the surface is not written back, and no request carries
// go.
HRESULT DG_DisplayAreaDeferred(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                               surface_info_t* surface, int32_t srcX, int32_t srcY, int32_t alphaMode,
                               uint8_t alphaValue, int32_t keyMode, int32_t key)
{
    return display_area(handle, x, y, width, height, surface, srcX, srcY, alphaMode, alphaValue, keyMode, key, true);
}

// Deletes the slot's window if it had a surface, then frees the slot. Closing the same handle
// twice fails on the inUse test, unless the slot has been taken again in between.
HRESULT DG_CloseDisplayWindow(int32_t handle, int32_t defer)
{
    int32_t plane = 0, slotIndex = 0;
    if (!DG_DecodeDisplayHandle(handle, &plane, &slotIndex) || !g_displayPlanes[plane].slot[slotIndex].inUse)
        return E_FAIL;
    DG_DISPLAY_PLANE& p = g_displayPlanes[plane];
    DG_DISPLAY_SLOT& slot = p.slot[slotIndex];
    if (shown(slot.surface)) {
        // The window goes whatever became of its surface; the surface's lock
        // is taken only while the surface is still open.
        surface_info_t* s = dg_surface_is_open(slot.surface) && DG_IsValidSurface(slot.surface) ? slot.surface : nullptr;
        // The lock is held across the delete request, so that a user of the surface who takes the
        // same mutex cannot run in the middle of it.
        if (s != nullptr)
            osal_MutexLock(&s->mutex);
        VIDEO_RPC_OSD_WINDOW_ID id{};
        id.plane = plane;
        id.windowId = uint16_t(slot.windowId);
        id.go = defer ? 0 : 1;
        osd_send(plane, GDMA_IOC_DELETE, VIDEO_RPC_VOUT_ToAgent_DeleteGraphicWindow_0, id);
        if (s != nullptr)
            osal_MutexUnlock(&s->mutex);
    }
    slot.inUse = 0;
    // The count has to equal the number of slots in use, because the plane loops rely on it to
    // recognise the last window.
    p.count -= 1;
    return S_OK;
}

HRESULT DG_ReleaseDisplayHandle(int32_t handle) { return DG_CloseDisplayWindow(handle, 0); }
HRESULT DG_ReleaseDisplayHandleDeferred(int32_t handle) { return DG_CloseDisplayWindow(handle, 1); }

// Sends a draw request for the windows in use on the plane, then holds the plane so that following
// display calls are collected instead of sent.
HRESULT DG_DrawPlane(int32_t plane)
{
    if (plane < 0 || plane >= DG_PLANES)
        return E_FAIL;
    DG_DISPLAY_PLANE& p = g_displayPlanes[plane];
    int32_t seen = 0;
    for (int32_t i = 0; i < DG_PLANE_SLOTS && seen < p.count; ++i) {
        if (!p.slot[i].inUse)
            continue;
        ++seen;
        VIDEO_RPC_OSD_WINDOW_ID id{};
        id.plane = plane;
        id.windowId = uint16_t(p.slot[i].windowId);
        // With three windows in use the flags go out as 0, 0, 1.
        id.go = seen == p.count ? 1 : 0;
        osd_send(plane, GDMA_IOC_DRAW, VIDEO_RPC_VOUT_ToAgent_DrawGraphicWindow_0, id);
    }
    p.held = 1;
    return S_OK;
}

// Replays the recorded state of the plane's windows and ends the hold set by DG_DrawPlane.
HRESULT DG_RefreshPlane(int32_t plane)
{
    if (plane < 0 || plane >= DG_PLANES)
        return E_FAIL;
    DG_DISPLAY_PLANE& p = g_displayPlanes[plane];
    int32_t seen = 0;
    for (int32_t i = 0; i < DG_PLANE_SLOTS && seen < p.count; ++i) {
        const DG_DISPLAY_SLOT& slot = p.slot[i];
        if (!slot.inUse)
            continue;
        ++seen;
        if (!shown(slot.surface))
            continue;
        const DG_WINDOW_STATE& st = g_windowState[plane][i];
        // The modify carries go 0 because the display request that follows decides about the
        // commit.
        osd_send(plane, GDMA_IOC_MODIFY, VIDEO_RPC_VOUT_ToAgent_ModifyGraphicWindow_0,
                 modify_record(plane, slot.windowId, st, slot.surface, 0));
        osd_send(plane, GDMA_IOC_DISPLAY, VIDEO_RPC_VOUT_ToAgent_DisplayGraphic_0,
                 display_record(plane, slot.windowId, st, slot.surface, seen == p.count ? 1 : 0));
    }
    p.held = 0;
    return S_OK;
}

HRESULT DG_SetOsdPalette(int32_t id, const uint32_t* colours, int32_t count)
{
    // The block holds one palette of 256 entries.
    if (id <= 0 || colours == nullptr || count < 0 || count > DG_OSD_PALETTE_ENTRIES)
        return E_FAIL;
    void* uncached = nullptr;
    uint32_t phys = 0;
    // The block has the full 1024 bytes even for a short palette, since the record tells the agent
    // an address but no entry count.
    void* block = pli_allocContinuousMemory("graphics", DG_OSD_PALETTE_ENTRIES * 4, &uncached, &phys);
    if (block == nullptr)
        return E_FAIL;
    // A short palette leaves the tail of the block unwritten, so it is zeroed first rather than
    // sent with leftover memory.
    if (count != DG_OSD_PALETTE_ENTRIES)
        memset(uncached, 0, DG_OSD_PALETTE_ENTRIES * 4);
    // Writing through the uncached address puts the colours in memory without a cache write-back.
    memcpy(uncached, colours, size_t(count) * 4);
    VIDEO_RPC_OSD_PALETTE rec{};
    // Palette ids start at 1 and the agent's index at 0.
    rec.index = uint8_t(id - 1);
    rec.address = int32_t(phys);
    HRESULT status = E_FAIL;
    if (!agent_call(VIDEO_RPC_VOUT_ToAgent_ConfigOSDPalette_0, rec, &status))
        status = E_FAIL;
    // The address is good for the length of the agent call; the block goes back once that has
    // returned.
    pli_freeContinuousMemory("", block);
    return status;
}

// Any non-zero argument counts as 1. The agent's answer is not examined, so DG_GetSPDomination
// reports the last value requested, not one the agent confirmed.
HRESULT DG_switchSPDomination(int32_t on)
{
    printf("+%s\n", "DG_switchSPDomination");
    const int16_t value = on != 0 ? 1 : 0;
    agent_call(VIDEO_RPC_VOUT_ToAgent_SetSPDomination_0, value, nullptr);
    g_spDomination = uint8_t(value);
    printf("-%s\n", "DG_switchSPDomination");
    return S_OK;
}

uint8_t DG_GetSPDomination() { return g_spDomination; }
