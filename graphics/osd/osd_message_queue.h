// The OSD message queue: a process-wide singleton carrying OSD_MESSAGEs to
// the UI thread in two priorities, merged with the expired timers of the
// system timer table. Messages of the high list older than 750 ms are dropped
// instead of delivered; timer messages come first, but at most 33 in a row
// while list messages wait. Timer owners are object handles
// (platform/handle_registry.h).
#pragma once

#include <cstdint>
#include <list>

#include "filters/Include/framework.h"
#include "graphics/osd/osd_message.h"
#include "platform/hresult.h"
#include "platform/osal.h"

constexpr uint64_t OSD_MESSAGE_FRESH_MS = 750;  // age limit of high-priority messages
constexpr int32_t OSD_TIMER_RUN_LIMIT = 33;     // timer messages in a row while lists wait
constexpr int32_t OSD_ARRIVAL_WAIT_MS = 10;

// One FIFO list of message copies.
class OsdMessageList {
public:
    OsdMessageList();
    ~OsdMessageList();
    OsdMessageList(const OsdMessageList&) = delete;
    OsdMessageList& operator=(const OsdMessageList&) = delete;

    // Appends a copy, waiting while the list is full; the unlock status.
    HRESULT Push(const OSD_MESSAGE& message);
    bool Pop(OSD_MESSAGE* out);
    bool Peek(OSD_MESSAGE* out);
    // The first message with the code of *message is copied into it and,
    // with `erase`, removed.
    bool Remove(OSD_MESSAGE* message, bool erase);
    int32_t Size();
    bool IsFull();
    // Pop / Peek that first drop the stale messages at the front.
    bool PopFresh(OSD_MESSAGE* out);
    bool PeekFresh(OSD_MESSAGE* out);

    // ---- internal, exposed for tests ------------------------------------------
    // Maximum number of messages; any value <= 0 is unlimited (-1 as created).
    void SetCapacity(int32_t capacity);
    osal_event_t* SpaceEvent() { return &m_space; }

private:
    void UpdateSpace();  // lock held

    std::list<OSD_MESSAGE> m_messages;
    COsalMutex m_lock;
    osal_event_t m_space;  // set while the list is not full
    int32_t m_capacity = -1;
};

// Time stamp all ones, or at most 750 ms old on the system timer clock.
bool IsMessageFresh(const OSD_MESSAGE& message);

class OsdMessageQueue {
public:
    static OsdMessageQueue* GetInstance();

    // Priority 0 high, 1 low. -1 for the refused code -1, 1 for any other
    // priority (nothing posted either way); else the arrival event's status.
    HRESULT Post(int32_t priority, const OSD_MESSAGE& message);
    // Waits up to 10 ms for an arrival, then: a timer message, a fresh high
    // message, a low message. false when there is none.
    bool Get(OSD_MESSAGE* out);
    bool Peek(OSD_MESSAGE* out);
    bool Find(OSD_MESSAGE* message, bool erase);
    void RemoveAll(const OSD_MESSAGE& message);

    uint32_t SetTimer(uint32_t context, uint32_t timerId, uint32_t ms);
    bool KillTimer(uint32_t context, uint32_t timerId);
    bool IsTimerActive(uint32_t context, uint32_t timerId);
    uint64_t ExtendTimer(uint32_t context, uint32_t timerId, uint32_t ms);
    uint64_t GetTimeMs();
    void InitTimers();

    // ---- internal, exposed for tests ------------------------------------------
    OsdMessageList* HighList() { return m_high; }
    OsdMessageList* LowList() { return m_low; }
    osal_event_t* ArrivalEvent() { return &m_arrival; }
    int32_t TimerRun() const { return m_timerRun; }

private:
    OsdMessageQueue();
    ~OsdMessageQueue();
    OsdMessageQueue(const OsdMessageQueue&) = delete;
    OsdMessageQueue& operator=(const OsdMessageQueue&) = delete;

    bool GetTimerMessage(OSD_MESSAGE* out);

    OsdMessageList* m_low;
    OsdMessageList* m_high;
    osal_event_t m_arrival;
    int32_t m_timerRun = 0;
};
