// The graphics-DMA utility: one process-wide object over "/dev/gdma0", the
// driver that composes the OSD planes, issuing its 'z' control requests.
#pragma once

#include <cstdint>

#include "rpc/agents/video_agent.h"

constexpr const char* GDMA_UTIL_DEVICE = "/dev/gdma0";

// Requests of the driver: read direction, size 4, type 'z'.
enum : unsigned long {
    GDMA_CONFIGURE_DISPLAY_WINDOW = 0x40047A00,
    GDMA_CREATE_GRAPHIC_WINDOW = 0x40047A01,
    GDMA_DISPLAY_GRAPHIC = 0x40047A02,
    GDMA_MODIFY_GRAPHIC_WINDOW = 0x40047A03,
    GDMA_DRAW_GRAPHIC_WINDOW = 0x40047A04,
    GDMA_DELETE_GRAPHIC_WINDOW = 0x40047A05,
    GDMA_REQUEST_6 = 0x40047A06,
    GDMA_REQUEST_7 = 0x40047A07,
    GDMA_OSD1_ON_TOP = 0x40047A0B,
    GDMA_TOP_VIEW_PLANE = 0x40047A0C,
    GDMA_OSD_MODE = 0x40047A0D,
    GDMA_REQUEST_14 = 0x40047A0E,
    GDMA_REQUEST_16 = 0x40047A10,
    GDMA_OSD_4K2K_MODE = 0x40047A11,
};

// Record of the display-window request.
struct GDMA_DISPLAY_WINDOW {
    int32_t plane;
    VIDEO_RPC_RECT first;
    VIDEO_RPC_RECT second;
    uint8_t go;  // always 1
};
static_assert(sizeof(GDMA_DISPLAY_WINDOW) == 24, "display-window record");

// Record of request 14.
struct GDMA_REQUEST14_RECORD {
    int32_t value;
    uint8_t first;
    uint8_t second;
};
static_assert(sizeof(GDMA_REQUEST14_RECORD) == 8, "request 14 record");

class CGdmaUtil {
public:
    // Created on first use, which opens the device; not safe against a
    // racing first call.
    static CGdmaUtil* GetInstance();
    // Closes the device and clears the singleton.
    static void DestroyInstance();

    // True when the device was opened now; a second open keeps the first.
    static bool mOpenDev();
    static int mCloseDev();

    int ConfigureDisplayWindow(int32_t plane, VIDEO_RPC_RECT first, VIDEO_RPC_RECT second);
    // The caller's records pass through unchanged; -1 for a null record.
    int CreateGraphicWindow(void* record);
    int DisplayGraphic(void* record);
    int ModifyGraphicWindow(void* record);
    int DrawGraphicWindow(void* record);
    int DeleteGraphicWindow(void* record);
    int PassRequest6(void* record);
    int PassRequest7(void* record);
    // Needs the device open: stops the program otherwise.
    int ConfigOSD1_ON_TOP(bool on);
    int ConfigTopViewPlane(bool on);
    // Selector 0 sends 2 (on) or 1 (off); any other selector 4 or 3.
    int ConfigOSDMode(int selector, bool enable);
    int ConfigRequest14(int32_t value, uint8_t first, uint8_t second);
    int ConfigRequest16(uint8_t value);
    // Sets the record's source rectangle to 1280x720 at 0,0, tells the driver
    // and the video agent; the agent's result word, -1 on failure.
    int SetOSD4K2KMode(VIDEO_RPC_VOUT_OSD_4K2K_MODE* record);

    static int m_fd;  // 0 while closed; a failed open leaves -1

private:
    CGdmaUtil();
    ~CGdmaUtil();
    static bool ready();
    static int request(unsigned long code, void* record);
    static int pass(unsigned long code, void* record);

    static CGdmaUtil* s_instance;
};
