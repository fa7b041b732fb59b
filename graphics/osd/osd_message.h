// The message of the OSD message queue: 136 bytes, copied by value. The
// system timer table writes its timer messages in the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint8_t OSD_MESSAGE_KIND_TIMER = 21;
constexpr int32_t OSD_MESSAGE_CODE_TIMER = -20;
constexpr int32_t OSD_MESSAGE_CODE_REFUSED = -1;  // the code Post refuses
constexpr uint64_t OSD_MESSAGE_NEVER_EXPIRES = 0xFFFFFFFFFFFFFFFFull;
constexpr size_t OSD_MESSAGE_SIZE = 136;
constexpr size_t OSD_MESSAGE_TIMER_ID_OFFSET = 21;  // 4 bytes, not word-aligned

struct OSD_MESSAGE {
    uint8_t kind;          // OSD_MESSAGE_KIND_TIMER for a timer message
    uint8_t reserved[3];
    int32_t code;          // what Find and RemoveAll match
    uint32_t target;       // handle of the object the message is for (HandleRegistry)
    uint32_t timeLow;      // time stamp in ms of the system timer clock, low word first
    uint32_t timeHigh;
    uint8_t payload[116];
};
static_assert(sizeof(OSD_MESSAGE) == OSD_MESSAGE_SIZE, "136-byte message");
static_assert(offsetof(OSD_MESSAGE, kind) == 0, "kind at 0");
static_assert(offsetof(OSD_MESSAGE, code) == 4, "code at 4");
static_assert(offsetof(OSD_MESSAGE, target) == 8, "target at 8");
static_assert(offsetof(OSD_MESSAGE, timeLow) == 12, "time stamp at 12");
static_assert(offsetof(OSD_MESSAGE, timeHigh) == 16, "time stamp high word at 16");
static_assert(offsetof(OSD_MESSAGE, payload) == 20, "payload from 20");
static_assert(OSD_MESSAGE_TIMER_ID_OFFSET + 4 <= OSD_MESSAGE_SIZE, "timer id inside the message");

inline uint64_t OsdMessageTime(const OSD_MESSAGE& m) { return uint64_t(m.timeHigh) << 32 | m.timeLow; }

inline void OsdMessageSetTime(OSD_MESSAGE& m, uint64_t ms)
{
    m.timeLow = uint32_t(ms);
    m.timeHigh = uint32_t(ms >> 32);
}

inline uint32_t OsdMessageTimerId(const OSD_MESSAGE& m)
{
    uint32_t id;
    memcpy(&id, reinterpret_cast<const uint8_t*>(&m) + OSD_MESSAGE_TIMER_ID_OFFSET, sizeof id);
    return id;
}

inline void OsdMessageSetTimerId(OSD_MESSAGE& m, uint32_t id)
{
    memcpy(reinterpret_cast<uint8_t*>(&m) + OSD_MESSAGE_TIMER_ID_OFFSET, &id, sizeof id);
}
