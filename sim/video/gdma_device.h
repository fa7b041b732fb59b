// The OSD plane driver behind "/dev/gdma0": takes the window requests of the
// display graphics (configure, create, display, modify, draw, delete), logs
// them record by record and keeps the windows of each of the three planes
// for the display model. Also the chip-revision register that decides which
// planes the system drives through this device (revision 3 by default).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "rpc/agents/video_agent.h"

namespace sim {

class Board;

constexpr uint32_t kChipRevisionRegister = 0xb8060000;
constexpr uint32_t kDefaultChipRevision = 3;
constexpr int kOsdPlanes = 3;

enum : unsigned long {
    kGdmaConfig = 0x40047a00,
    kGdmaCreate = 0x40047a01,
    kGdmaDisplay = 0x40047a02,
    kGdmaModify = 0x40047a03,
    kGdmaDraw = 0x40047a04,
    kGdmaDelete = 0x40047a05,
    // Plane settings: logged and answered 0, no effect on the windows.
    kGdmaRequest6 = 0x40047a06,
    kGdmaRequest7 = 0x40047a07,
    kGdmaOsd1OnTop = 0x40047a0b,
    kGdmaTopView = 0x40047a0c,
    kGdmaOsdMode = 0x40047a0d,
    kGdmaRequest14 = 0x40047a0e,
    kGdmaRequest16 = 0x40047a10,
    kGdmaOsd4K2K = 0x40047a11,
};

// One request as the driver received it.
struct GdmaRequest {
    unsigned long code;
    std::vector<uint8_t> bytes;  // the record, in its memory layout
    int result;
};

// A window as the requests left it.
struct OsdWindow {
    int plane = 0;
    int id = 0;
    VIDEO_RPC_RECT rect{};
    int32_t format = 0;
    int32_t colorKey = -1;
    uint8_t alpha = 255;
    int32_t storage = 1;
    uint8_t paletteIndex = 0xFF;
    uint8_t zoned = 0;
    uint16_t srcX = 0, srcY = 0, pitch = 0;
    uint32_t address = 0;
    bool displayed = false;  // a display record has given it memory
};

class GdmaModel {
public:
    void attach(Board& board);
    void reset();

    // The answer to one ioctl: 0, the window number of a create, or -1.
    int request(unsigned long code, const void* record);

    std::vector<GdmaRequest> log() const;
    std::vector<GdmaRequest> log_of(unsigned long code) const;
    void clear_log();
    // Windows of a plane in creation order.
    std::vector<OsdWindow> windows(int plane) const;
    // The plane's configured source and display areas; false when none.
    bool config(int plane, VIDEO_RPC_OSD_WINDOW_CONFIG* out) const;
    // Whether a display record has shown a window since the last reset.
    bool shown() const;

    // Creations answered -1 while set.
    void refuse_create(bool on);
    // Writes the chip-revision register (low 16 bits).
    void set_chip_revision(uint32_t revision);

private:
    OsdWindow* find(int plane, int id);

    Board* board_ = nullptr;
    mutable std::mutex lock_;
    std::vector<GdmaRequest> log_;
    std::vector<OsdWindow> windows_;
    VIDEO_RPC_OSD_WINDOW_CONFIG config_[kOsdPlanes] = {};
    bool configured_[kOsdPlanes] = {};
    bool refuse_create_ = false;
    bool shown_ = false;
    int next_window_ = 0;
};

GdmaModel& gdma();

}  // namespace sim
