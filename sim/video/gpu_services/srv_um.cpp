// Stand-in for the board's GPU services library. The board state (device
// list, display devices, the display surface, injected faults) lives in the
// file that SRV_UM_STATE names, read on the first call of a process; a set
// request writes the surface back there, so a later run reads it. Without the
// variable, or while the file does not exist, the default board below is used.
// Every call appends one line with its arguments and result to the file that
// SRV_UM_LOG names.
//
// State file: one "key = value" per line, "#" starts a comment.
//   devices       = TYPE:INDEX ...   the device list
//   display_ids   = ID ...           ids of the display class
//   display_count = N                number of display devices reported
//                                    (default: the number of ids)
//   fail          = CALL STATUS      CALL returns STATUS without acting
//   null_handle   = 0|1              PVRSRVOpenDCDevice returns null
//   format, stride, width, height    the display surface
#include "srv_um.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Callers receive the address of the one g_connection, so a second connect returns the same handle
// and a single disconnect closes it for every holder.
struct SrvConnection {
    bool open = false;
};

namespace {

// The low byte is free for the device index: the slot of device 2 carries 0x53525602.
constexpr uint32_t kSlotCookie = 0x53525600;  // marks a slot the library filled
constexpr uint32_t kInfoCookie = 0x53524900;  // marks client information it filled

// The initial values are the default board. loadState() overrides only the keys it finds, so a
// partial file keeps the defaults for the rest.
struct State {
    std::vector<SrvDeviceId> devices{{SRV_DEVICE_TYPE_SGX, 0}, {SRV_DEVICE_TYPE_SKIPPED, 1}, {3, 2}};
    std::vector<uint32_t> displayIds{16};
    // Tells an explicit count of 0 from no count at all.
    bool displayCountSet = false;
    uint32_t displayCount = 0;
    std::string failCall;
    SrvStatus failStatus = SRV_OK;
    bool nullHandle = false;
    SrvSurfaceAttrib surface{SRV_PIXEL_FORMAT_32BPP, 1920 * 4, 1920, 1080};
    bool broken = false;  // the state file could not be read
};

struct DisplayDevice {
    bool open = false;
    uint32_t id = 0;
};

SrvConnection g_connection;
DisplayDevice g_display;

// An empty variable counts as unset.
const char* statePath()
{
    const char* p = getenv("SRV_UM_STATE");
    return p && *p ? p : nullptr;
}

// Base 0 takes decimal, 0x hexadecimal and leading-0 octal, so "010" reads as 8. A minus sign is
// refused first because strtoul would wrap it to a large positive value. On failure out keeps its
// value.
bool parseUnsigned(const std::string& text, uint32_t& out)
{
    if (text.empty() || text[0] == '-')
        return false;
    // strtoul sets errno on overflow but does not clear it on success, so a stale value would look
    // like an error.
    errno = 0;
    char* end = nullptr;
    unsigned long v = strtoul(text.c_str(), &end, 0);
    if (errno || *end || v > UINT32_MAX)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parseSigned(const std::string& text, int32_t& out)
{
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 0);
    if (text.empty() || errno || *end || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The calls a "fail" entry may name, which are the ones that consult injected().
// PVRSRVOpenDCDevice returns a handle instead of a status, so null_handle makes it fail.
const char* const kStatusCalls[] = {
    "PVRSRVConnect",          "PVRSRVEnumerateDevices", "PVRSRVAcquireDeviceData",
    "SGXGetClientInfo",       "PVRSRVEnumerateDeviceClass", "PVRSRVSetSurfaceAttrib",
    "PVRSRVGetSurfaceAttrib", "PVRSRVCloseDCDevice",    "SGXReleaseClientInfo",
    "PVRSRVDisconnect",
};

bool isStatusCall(const std::string& name)
{
    for (const char* c : kStatusCalls)
        if (name == c)
            return true;
    return false;
}

// Returns false for an unknown key or a malformed value. The state may be half changed by then,
// but loadState() marks it broken and PVRSRVConnect then refuses, so no surface write can save it
// over the file.
bool applyKey(State& s, const std::string& key, const std::string& value)
{
    const std::vector<std::string> w = words(value);
    if (key == "devices") {
        // The list replaces the default one, so an empty value leaves a board without devices.
        s.devices.clear();
        for (const std::string& entry : w) {
            const size_t colon = entry.find(':');
            SrvDeviceId d{};
            // "7:0" splits into type 7 and index 0; a missing half is an empty string, which
            // parseUnsigned refuses.
            if (colon == std::string::npos || !parseUnsigned(entry.substr(0, colon), d.type) ||
                !parseUnsigned(entry.substr(colon + 1), d.index))
                return false;
            s.devices.push_back(d);
        }
        return true;
    }
    if (key == "display_ids") {
        s.displayIds.clear();
        for (const std::string& id : w) {
            uint32_t v = 0;
            if (!parseUnsigned(id, v))
                return false;
            s.displayIds.push_back(v);
        }
        return true;
    }
    if (key == "display_count") {
        s.displayCountSet = true;
        return w.size() == 1 && parseUnsigned(w[0], s.displayCount);
    }
    if (key == "fail") {
        if (w.empty()) {
            s.failCall.clear();
            return true;
        }
        s.failCall = w[0];
        return w.size() == 2 && isStatusCall(w[0]) && parseSigned(w[1], s.failStatus);
    }
    if (key == "null_handle") {
        uint32_t v = 0;
        if (w.size() != 1 || !parseUnsigned(w[0], v) || v > 1)
            return false;
        s.nullHandle = v == 1;
        return true;
    }
    // The remaining keys each name one surface field; a null pointer means the key is unknown.
    int32_t* field = key == "format" ? &s.surface.format
                     : key == "stride" ? &s.surface.stride
                     : key == "width"  ? &s.surface.width
                     : key == "height" ? &s.surface.height
                                       : nullptr;
    return field && w.size() == 1 && parseSigned(w[0], *field);
}

State loadState()
{
    State s;
    const char* path = statePath();
    if (!path)
        return s;
    std::ifstream in(path);
    if (!in)
        return s;  // not written yet: the default board
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        // Without a '#', find() gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (words(line).empty())
            continue;
        const size_t eq = line.find('=');
        const std::vector<std::string> key = words(line.substr(0, eq));
        // The npos test must come first, since eq + 1 would wrap to 0 and pass the whole line as
        // the value. Reading goes on after a bad line, so one run reports them all.
        if (eq == std::string::npos || key.size() != 1 || !applyKey(s, key[0], line.substr(eq + 1))) {
            fprintf(stderr, "srv_um: %s:%d: cannot read \"%s\"\n", path, lineNo, line.c_str());
            s.broken = true;
        }
    }
    return s;
}

State& state()
{
    // Loaded once per process; later edits of the file by others are not seen.
    static State s = loadState();
    return s;
}

// Writes the whole state to a new file that replaces the old one, so that a
// failed write leaves the previous state in place.
bool saveState(const State& s)
{
    const char* path = statePath();
    if (!path)
        return true;  // no state file: the surface lives for this process only
    std::ostringstream out;
    out << "devices =";
    for (const SrvDeviceId& d : s.devices)
        out << ' ' << d.type << ':' << d.index;
    out << "\ndisplay_ids =";
    for (uint32_t id : s.displayIds)
        out << ' ' << id;
    out << '\n';
    // Written only when it was given, so that otherwise the count keeps following the number of
    // ids on the next load.
    if (s.displayCountSet)
        out << "display_count = " << s.displayCount << '\n';
    if (!s.failCall.empty())
        out << "fail = " << s.failCall << ' ' << s.failStatus << '\n';
    out << "null_handle = " << (s.nullHandle ? 1 : 0) << '\n'
        << "format = " << s.surface.format << '\n'
        << "stride = " << s.surface.stride << '\n'
        << "width = " << s.surface.width << '\n'
        << "height = " << s.surface.height << '\n';
    const std::string text = out.str();
    // The temporary file sits beside the target, so rename() stays within one file system and can
    // replace the old file in one step.
    const std::string tmp = std::string(path) + ".new";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose() is tested first so that the stream is closed even after a short write; its result
    // also catches errors that show up only when the buffer is flushed.
    if (fclose(f) != 0 || !written || rename(tmp.c_str(), path) != 0) {
        remove(tmp.c_str());
        return false;
    }
    return true;
}

// One line of the call log: the call's name, its arguments, " -> " and its
// result, written with one append so that lines never mix.
void logCall(const char* fmt, ...)
{
    const char* path = getenv("SRV_UM_LOG");
    if (!path || !*path)
        return;
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length, while at most 254 characters fit beside the NUL. A
    // 300-character line is cut to n = 254, the newline replaces the NUL at index 254, and 255
    // bytes are written.
    if (n > static_cast<int>(sizeof line) - 2)
        n = sizeof line - 2;
    line[n++] = '\n';
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // A failed write is dropped, so logging cannot change a call's result.
    ssize_t ignored = write(fd, line, static_cast<size_t>(n));
    (void)ignored;
    close(fd);
}

// The status an injected fault gives the call, or SRV_OK.
SrvStatus injected(const char* call)
{
    const State& s = state();
    return s.failCall == call ? s.failStatus : SRV_OK;
}

// The pointer is only compared, not followed, so a null or foreign handle is refused without being
// read.
bool connected(const SrvConnection* c)
{
    return c == &g_connection && g_connection.open;
}

// With duplicate indexes the first entry wins. The list does not change after loading, so the
// pointer stays good.
const SrvDeviceId* findDevice(uint32_t index)
{
    for (const SrvDeviceId& d : state().devices)
        if (d.index == index)
            return &d;
    return nullptr;
}

// Ties a slot to its index, to an open connection and to a listed device. A slot whose index was
// altered fails the cookie test, and a disconnect makes all slots fail.
bool validSlot(const SrvDevData* data)
{
    return data && data->cookie == (kSlotCookie | (data->index & 0xff)) && connected(data->connection) &&
           findDevice(data->index);
}

// The reported count may differ on purpose from the ids: display_count = 2 with one id reports 2,
// while the list call fills only one.
uint32_t displayCount()
{
    const State& s = state();
    return s.displayCountSet ? s.displayCount : static_cast<uint32_t>(s.displayIds.size());
}

}  // namespace

extern "C" {

// An injected fault comes first, then a broken state file, then the arguments. Each test runs only
// while st is still SRV_OK, so the first failure is the one returned, and *connection is written
// only on success. The other status calls use the same pattern.
SrvStatus PVRSRVConnect(SrvConnection** connection, uint32_t flags)
{
    SrvStatus st = injected("PVRSRVConnect");
    if (st == SRV_OK && state().broken)
        st = SRV_ERR_GENERIC;
    else if (st == SRV_OK && !connection)
        st = SRV_ERR_INVALID_PARAMS;
    if (st == SRV_OK) {
        g_connection.open = true;
        *connection = &g_connection;
    }
    logCall("PVRSRVConnect flags=%u -> %d", flags, st);
    return st;
}

SrvStatus PVRSRVEnumerateDevices(const SrvConnection* connection, uint32_t* count, SrvDeviceId* list)
{
    // Saved before *count is overwritten, so that the log shows the room the caller offered.
    const uint32_t room = count ? *count : 0;
    SrvStatus st = injected("PVRSRVEnumerateDevices");
    if (st == SRV_OK && !connected(connection))
        st = SRV_ERR_NOT_CONNECTED;
    else if (st == SRV_OK && (!count || !list))
        st = SRV_ERR_INVALID_PARAMS;
    if (st == SRV_OK) {
        uint32_t n = 0;
        // A short list is no error: three devices with room for two fill two entries and set
        // *count to 2.
        for (const SrvDeviceId& d : state().devices)
            if (n < room)
                list[n++] = d;
        *count = n;
    }
    logCall("PVRSRVEnumerateDevices count=%u -> %d", room, st);
    return st;
}

// Type 0 accepts any device; another value must match the listed type. On the default board, index
// 1 with type 7 gives SRV_ERR_BAD_DEVICE because that device has type 9.
SrvStatus PVRSRVAcquireDeviceData(const SrvConnection* connection, uint32_t index, SrvDevData* data,
                                  uint32_t type)
{
    SrvStatus st = injected("PVRSRVAcquireDeviceData");
    const SrvDeviceId* dev = findDevice(index);
    if (st == SRV_OK && !connected(connection))
        st = SRV_ERR_NOT_CONNECTED;
    else if (st == SRV_OK && !data)
        st = SRV_ERR_INVALID_PARAMS;
    else if (st == SRV_OK && (!dev || (type != 0 && type != dev->type)))
        st = SRV_ERR_BAD_DEVICE;
    if (st == SRV_OK)
        *data = SrvDevData{connection, index, dev->type, kSlotCookie | (index & 0xff)};
    logCall("PVRSRVAcquireDeviceData index=%u type=%u -> %d", index, type, st);
    return st;
}

// validSlot() also refuses null, so data->type is read only from a valid slot, and a null slot
// reports SRV_ERR_BAD_DEVICE.
SrvStatus SGXGetClientInfo(const SrvDevData* data, SrvClientInfo* info)
{
    SrvStatus st = injected("SGXGetClientInfo");
    if (st == SRV_OK && (!validSlot(data) || data->type != SRV_DEVICE_TYPE_SGX))
        st = SRV_ERR_BAD_DEVICE;
    else if (st == SRV_OK && !info)
        st = SRV_ERR_INVALID_PARAMS;
    if (st == SRV_OK)
        *info = SrvClientInfo{static_cast<uint32_t>(getpid()), data->index, kInfoCookie};
    if (data)
        logCall("SGXGetClientInfo index=%u -> %d", data->index, st);
    else
        logCall("SGXGetClientInfo index=none -> %d", st);
    return st;
}

SrvStatus PVRSRVEnumerateDeviceClass(const SrvConnection* connection, uint32_t deviceClass, uint32_t* count,
                                     uint32_t* ids)
{
    // The incoming *count means room only when a list is given; in a count query it may be
    // uninitialised and is not read.
    const uint32_t room = ids && count ? *count : 0;
    SrvStatus st = injected("PVRSRVEnumerateDeviceClass");
    if (st == SRV_OK && !connected(connection))
        st = SRV_ERR_NOT_CONNECTED;
    else if (st == SRV_OK && (!count || deviceClass != SRV_DEVICE_CLASS_DISPLAY))
        st = SRV_ERR_INVALID_PARAMS;
    // The usual order is a first call without a list to size it, then a second one to fill it.
    if (st == SRV_OK && !ids) {
        *count = displayCount();
    } else if (st == SRV_OK) {
        uint32_t n = 0;
        for (uint32_t id : state().displayIds)
            if (n < room)
                ids[n++] = id;
        *count = n;
    }
    if (ids)
        logCall("PVRSRVEnumerateDeviceClass class=%u ids=list room=%u -> %d", deviceClass, room, st);
    else
        logCall("PVRSRVEnumerateDeviceClass class=%u ids=none -> %d", deviceClass, st);
    return st;
}

// Needs a slot of the graphics core as well as a listed display id. There is one display record,
// so opening again returns the same handle with the new id.
SrvHandle PVRSRVOpenDCDevice(const SrvDevData* data, uint32_t id)
{
    bool known = false;
    for (uint32_t d : state().displayIds)
        known = known || d == id;
    const bool ok = !state().nullHandle && known && validSlot(data) && data->type == SRV_DEVICE_TYPE_SGX;
    if (ok)
        g_display = DisplayDevice{true, id};
    // The temporary string from to_string lives until the end of this full expression, so its
    // c_str() is still valid inside logCall.
    logCall("PVRSRVOpenDCDevice index=%s id=%u -> %s", data ? std::to_string(data->index).c_str() : "none", id,
            ok ? "handle" : "null");
    return ok ? &g_display : nullptr;
}

namespace {
// Compares addresses only, as connected() does; after a close the same handle is refused until the
// device is opened again.
bool openDisplay(SrvHandle device)
{
    return device == &g_display && g_display.open;
}
}  // namespace

SrvStatus PVRSRVSetSurfaceAttrib(SrvHandle device, const SrvSurfaceAttrib* attrib)
{
    SrvStatus st = injected("PVRSRVSetSurfaceAttrib");
    if (st == SRV_OK && (!openDisplay(device) || !attrib))
        st = SRV_ERR_INVALID_PARAMS;
    if (st == SRV_OK) {
        State& s = state();
        const SrvSurfaceAttrib previous = s.surface;
        // Any format other than 16BPP counts as 4 bytes a pixel. The caller's stride is ignored
        // and recomputed: width 1280 at 16BPP gives 2560.
        const int32_t bytes = attrib->format == SRV_PIXEL_FORMAT_16BPP ? 2 : 4;
        s.surface = SrvSurfaceAttrib{attrib->format,
                                     static_cast<int32_t>(static_cast<uint32_t>(attrib->width) * bytes),
                                     attrib->width, attrib->height};
        // If the file cannot be written, the old surface is put back, so memory and file still
        // agree and the caller sees a failure.
        if (!saveState(s)) {
            s.surface = previous;
            st = SRV_ERR_GENERIC;
        }
    }
    if (attrib)
        logCall("PVRSRVSetSurfaceAttrib format=%d width=%d height=%d -> %d", attrib->format, attrib->width,
                attrib->height, st);
    else
        logCall("PVRSRVSetSurfaceAttrib attrib=none -> %d", st);
    return st;
}

// Reads the state in memory, so without a state file it still returns what this process set last.
SrvStatus PVRSRVGetSurfaceAttrib(SrvHandle device, SrvSurfaceAttrib* attrib)
{
    SrvStatus st = injected("PVRSRVGetSurfaceAttrib");
    if (st == SRV_OK && (!openDisplay(device) || !attrib))
        st = SRV_ERR_INVALID_PARAMS;
    if (st == SRV_OK)
        *attrib = state().surface;
    logCall("PVRSRVGetSurfaceAttrib -> %d", st);
    return st;
}

// Needs the connection still open, so close the display before PVRSRVDisconnect.
SrvStatus PVRSRVCloseDCDevice(const SrvConnection* connection, SrvHandle device)
{
    SrvStatus st = injected("PVRSRVCloseDCDevice");
    if (st == SRV_OK && !connected(connection))
        st = SRV_ERR_NOT_CONNECTED;
    else if (st == SRV_OK && !openDisplay(device))
        st = SRV_ERR_INVALID_PARAMS;
    if (st == SRV_OK)
        g_display.open = false;
    logCall("PVRSRVCloseDCDevice -> %d", st);
    return st;
}

// Accepts only a record that SGXGetClientInfo filled in this same process; one carried over a fork
// fails the process id test in the child.
SrvStatus SGXReleaseClientInfo(const SrvDevData* data, SrvClientInfo* info)
{
    SrvStatus st = injected("SGXReleaseClientInfo");
    if (st == SRV_OK && (!validSlot(data) || data->type != SRV_DEVICE_TYPE_SGX))
        st = SRV_ERR_BAD_DEVICE;
    else if (st == SRV_OK &&
             (!info || info->cookie != kInfoCookie || info->ui32ProcessID != static_cast<uint32_t>(getpid())))
        st = SRV_ERR_INVALID_PARAMS;
    if (data)
        logCall("SGXReleaseClientInfo index=%u -> %d", data->index, st);
    else
        logCall("SGXReleaseClientInfo index=none -> %d", st);
    return st;
}

// Every slot acquired through the connection stops being valid here, so client information must be
// released first.
SrvStatus PVRSRVDisconnect(SrvConnection* connection)
{
    SrvStatus st = injected("PVRSRVDisconnect");
    if (st == SRV_OK && !connected(connection))
        st = SRV_ERR_NOT_CONNECTED;
    if (st == SRV_OK)
        g_connection.open = false;
    logCall("PVRSRVDisconnect -> %d", st);
    return st;
}

// The caller frees nothing: known texts are string literals and the fallback is a static buffer.
const char* PVRSRVGetErrorString(SrvStatus status)
{
    static const struct {
        SrvStatus status;
        const char* text;
    } kTexts[] = {
        {SRV_OK, "no error"},
        {SRV_ERR_GENERIC, "generic failure"},
        {SRV_ERR_INVALID_PARAMS, "invalid parameters"},
        {SRV_ERR_OUT_OF_MEMORY, "out of memory"},
        {SRV_ERR_NOT_CONNECTED, "not connected to the services"},
        {SRV_ERR_BAD_DEVICE, "no such device"},
        {SRV_ERR_NO_DISPLAY_DEVICE, "no display device found"},
        {SRV_ERR_DISPLAY_OPEN_FAILED, "unable to open the display device"},
        {SRV_ERR_NO_GRAPHICS_CORE, "no graphics core found"},
    };
    logCall("PVRSRVGetErrorString status=%d", status);
    for (const auto& t : kTexts)
        if (t.status == status)
            return t.text;
    // Shared by all calls, so the next unknown status overwrites a text returned earlier.
    static char unknown[32];
    snprintf(unknown, sizeof unknown, "unknown status %d", status);
    return unknown;
}

}  // extern "C"
