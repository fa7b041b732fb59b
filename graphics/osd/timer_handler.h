// Base of objects that receive timer messages of the OSD message queue. Each
// handler is registered under an object handle for its lifetime: the handle
// is the owner of its timers and the target of their messages, and the
// message loop finds the handler again with FromHandle(message.target).
#pragma once

#include <cstdint>

#include "graphics/osd/osd_message.h"
#include "platform/handle_registry.h"

class TimerHandler {
public:
    TimerHandler() : m_handle(HandleRegistry_Add(this)) {}
    virtual int OnTimer(const OSD_MESSAGE* message) = 0;
    virtual ~TimerHandler() { HandleRegistry_Remove(m_handle); }
    TimerHandler(const TimerHandler&) = delete;
    TimerHandler& operator=(const TimerHandler&) = delete;

    uint32_t TimerHandle() const { return m_handle; }
    // The handler of a message target; null when none is registered.
    static TimerHandler* FromHandle(uint32_t handle)
    {
        return static_cast<TimerHandler*>(HandleRegistry_Find(handle));
    }

private:
    uint32_t m_handle;
};
