/*
 * Answers window requests along one path: an ioctl on the device node reaches the single model,
 * which sizes the record by its code, copies it, updates the window list or a plane's
 * configuration, and logs the request with its result. One mutex guards the log, the windows and
 * the configurations, and the queries hand out copies, so callers hold no pointer into the model.
 * The chip revision goes through the board's registers and so needs attach() first.
 */
#include "sim/video/gdma_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "sim/board/board.h"

namespace sim {

namespace {

// The byte count request() copies from the caller's record; 0 marks an unknown code.
size_t record_size(unsigned long code)
{
    switch (code) {
    case kGdmaConfig: return sizeof(VIDEO_RPC_OSD_WINDOW_CONFIG);
    case kGdmaCreate: return sizeof(VIDEO_RPC_OSD_WINDOW_CREATE);
    case kGdmaDisplay: return sizeof(VIDEO_RPC_OSD_WINDOW_DISPLAY);
    case kGdmaModify: return sizeof(VIDEO_RPC_OSD_WINDOW_MODIFY);
    case kGdmaDraw:
    case kGdmaDelete: return sizeof(VIDEO_RPC_OSD_WINDOW_ID);
    case kGdmaOsd1OnTop:
    case kGdmaTopView:
    case kGdmaRequest16: return 1;
    case kGdmaRequest6:
    case kGdmaRequest7:
    case kGdmaOsdMode: return 4;
    case kGdmaRequest14: return 8;
    case kGdmaOsd4K2K: return sizeof(VIDEO_RPC_VOUT_OSD_4K2K_MODE);
    default: return 0;
    }
}

// Shared by the modify and display records, which carry the same source fields. Only element 0 of
// each source array is kept.
template <typename Rec>
void take_sources(OsdWindow& w, const Rec& r)
{
    w.storage = r.storage;
    w.paletteIndex = r.paletteIndex;
    w.zoned = r.zoned;
    w.srcX = r.srcX[0];
    w.srcY = r.srcY[0];
    w.pitch = r.pitch[0];
    w.address = uint32_t(r.address[0]);
}

bool valid_plane(int32_t plane) { return plane >= 0 && plane < kOsdPlanes; }

// Holds no state of its own, so every open of the node works on the same windows and log.
class GdmaFile : public Device {
public:
    int ioctl(unsigned long code, unsigned long arg) override
    {
        return gdma().request(code, reinterpret_cast<const void*>(arg));
    }
};

}  // namespace

GdmaModel& gdma()
{
    static GdmaModel model;
    return model;
}

void GdmaModel::attach(Board& board)
{
    board_ = &board;
    reset();
    board.devices().add_node("/dev/gdma0", [](const OpenRequest&) { return std::make_shared<GdmaFile>(); });
    set_chip_revision(kDefaultChipRevision);
}

void GdmaModel::reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
    windows_.clear();
    for (int p = 0; p < kOsdPlanes; ++p) {
        config_[p] = VIDEO_RPC_OSD_WINDOW_CONFIG{};
        configured_[p] = false;
    }
    refuse_create_ = false;
    shown_ = false;
    // Numbering restarts at 0, so a window number from before a reset can name a different window
    // after it.
    next_window_ = 0;
}

// Called with lock_ held. The result points into windows_ and is good only until the next
// push_back or erase.
OsdWindow* GdmaModel::find(int plane, int id)
{
    for (OsdWindow& w : windows_)
        if (w.plane == plane && w.id == id)
            return &w;
    return nullptr;
}

int GdmaModel::request(unsigned long code, const void* record)
{
    const size_t size = record_size(code);
    // An unknown code is reported ahead of a null record, and neither reaches the log.
    if (size == 0 || record == nullptr) {
        errno = size == 0 ? ENOTTY : EFAULT;
        return -1;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Logged after the switch whatever the outcome, so refused requests appear in the log with
    // result -1.
    GdmaRequest entry{code, std::vector<uint8_t>(size), -1};
    memcpy(entry.bytes.data(), record, size);
    int result = -1;
    switch (code) {
    case kGdmaConfig: {
        VIDEO_RPC_OSD_WINDOW_CONFIG c;
        memcpy(&c, record, sizeof c);
        if (valid_plane(c.plane)) {
            config_[c.plane] = c;
            configured_[c.plane] = true;
            result = 0;
        }
        break;
    }
    case kGdmaCreate: {
        VIDEO_RPC_OSD_WINDOW_CREATE c;
        memcpy(&c, record, sizeof c);
        if (valid_plane(c.plane) && !refuse_create_) {
            OsdWindow w;
            w.plane = c.plane;
            // One counter serves all planes: a create on plane 0 followed by one on plane 2 gets 0
            // and 1. A refused create uses up no number, and a delete gives none back.
            w.id = next_window_++;
            w.rect = c.window;
            w.format = c.format;
            w.colorKey = c.colorKey;
            w.alpha = c.alpha;
            windows_.push_back(w);
            result = w.id;
        }
        break;
    }
    case kGdmaModify: {
        VIDEO_RPC_OSD_WINDOW_MODIFY m;
        memcpy(&m, record, sizeof m);
        if (OsdWindow* w = valid_plane(m.plane) ? find(m.plane, m.windowId) : nullptr) {
            w->rect = m.window;
            w->format = m.format;
            w->colorKey = m.colorKey;
            w->alpha = m.alpha;
            take_sources(*w, m);
            result = 0;
        }
        break;
    }
    case kGdmaDisplay: {
        VIDEO_RPC_OSD_WINDOW_DISPLAY d;
        memcpy(&d, record, sizeof d);
        if (OsdWindow* w = valid_plane(d.plane) ? find(d.plane, d.windowId) : nullptr) {
            // Only the source fields change here; rectangle, format, colour key and alpha stay as
            // create or modify left them.
            take_sources(*w, d);
            w->displayed = true;
            shown_ = true;
            result = 0;
        }
        break;
    }
    case kGdmaDraw:
    case kGdmaDelete: {
        VIDEO_RPC_OSD_WINDOW_ID id;
        memcpy(&id, record, sizeof id);
        OsdWindow* w = valid_plane(id.plane) ? find(id.plane, id.windowId) : nullptr;
        if (w != nullptr) {
            // A draw only checks that the window exists. For a delete, the distance of w from
            // data() is the index to erase.
            if (code == kGdmaDelete)
                windows_.erase(windows_.begin() + (w - windows_.data()));
            result = 0;
        }
        break;
    }
    default:  // a plane setting
        result = 0;
        break;
    }
    entry.result = result;
    log_.push_back(std::move(entry));
    // Set after the log append, whose allocation may itself change errno.
    if (result == -1)
        errno = EINVAL;
    return result;
}

std::vector<GdmaRequest> GdmaModel::log() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

std::vector<GdmaRequest> GdmaModel::log_of(unsigned long code) const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<GdmaRequest> out;
    for (const GdmaRequest& r : log_)
        if (r.code == code)
            out.push_back(r);
    return out;
}

void GdmaModel::clear_log()
{
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
}

std::vector<OsdWindow> GdmaModel::windows(int plane) const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<OsdWindow> out;
    for (const OsdWindow& w : windows_)
        if (w.plane == plane)
            out.push_back(w);
    return out;
}

// On false, *out is left untouched.
bool GdmaModel::config(int plane, VIDEO_RPC_OSD_WINDOW_CONFIG* out) const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!valid_plane(plane) || !configured_[plane])
        return false;
    *out = config_[plane];
    return true;
}

// Stays true after the window is deleted; only reset() clears it.
bool GdmaModel::shown() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
}

void GdmaModel::refuse_create(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    refuse_create_ = on;
}

void GdmaModel::set_chip_revision(uint32_t revision)
{
    if (board_ == nullptr)
        return;
    // The upper half of the register is kept: 0x12340000 with revision 3 becomes 0x12340003.
    const uint32_t v = board_->regs().peek(kChipRevisionRegister);
    board_->regs().poke(kChipRevisionRegister, (v & 0xFFFF0000u) | (revision & 0xFFFF));
}

static ModelRegistration reg([](Board& b) { gdma().attach(b); });

}  // namespace sim
