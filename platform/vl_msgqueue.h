// Vl message queue: a bounded first-in-first-out queue of fixed
// 16-byte messages between threads, with a blocking read that waits up to a
// time-out, an add with a duplicate limit, and removal of queued messages by
// code. Nodes come from the Vl memory manager (pool 9); locking
// and waking use the Vl mutex helpers and semaphore.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "platform/vl_system.h"

// A message: 16 bytes copied by value. The queue interprets only word 0 (the
// code) and word 1 (its value); the other 8 bytes are carried unchanged.
// Callers may pass any 16-byte record.
struct VL_MSG {
    UINT32 code;
    UINT32 value;
    UINT32 param[2];
};
static_assert(sizeof(VL_MSG) == 16, "a message is 16 bytes");

constexpr int VL_MSGQUEUE_NO_LIMIT = -1;  // AddMsg without a duplicate limit
constexpr int VL_MSGQUEUE_POOL = 9;       // memory-manager pool of the nodes

// One queued message. On the board 24 bytes (two 32-bit pointers).
struct VL_MSG_NODE {
    VL_MSG msg;
    VL_MSG_NODE* prev;
    VL_MSG_NODE* next;
};

struct VL_MSG_LIST {
    uint16_t count;  // nodes queued
    uint16_t max;    // capacity
    VL_MSG_NODE* head;
    VL_MSG_NODE* tail;
};

// Owned by the caller (usually embedded in a larger record); zero before
// VlMsgQueue_Init.
struct VL_MSGQUEUE_HANDLE {
    uint8_t initialised;    // 1 after VlMsgQueue_Init
    uint32_t readers;       // threads inside VlMsgQueue_GetMsg
    pthread_mutex_t mutex;  // the queue mutex (error-checking kind)
    VL_SEMAPHORE sem;       // (0, 1): something was added
    VL_MSG_LIST list;
};

// Already initialised: true, nothing changes. max 0 (or outside 1..65535):
// false. Otherwise an empty queue of capacity max; true.
bool VlMsgQueue_Init(VL_MSGQUEUE_HANDLE* pHandle, int max);
// Not initialised: true. Otherwise clears the flag (new reads fail), wakes
// the readers blocked in VlMsgQueue_GetMsg and waits until they have left,
// then frees every node and destroys the mutex and the semaphore; true.
// Must not run concurrently with the other operations on the same queue.
bool VlMsgQueue_DeInit(VL_MSGQUEUE_HANDLE* pHandle);
// Drops every queued message (the capacity stays); true.
bool VlMsgQueue_Reset(VL_MSGQUEUE_HANDLE* pHandle);
// limit -1: append. limit > 0: append unless more than `limit` queued
// messages already have msg's words 0 and 1 (then skipped, true). limit 0
// (or below -1): false. A full queue prints "WARNING! Queue is full. Cannot
// add message" and gives false. After an append the caller's 16 bytes are
// zeroed.
bool VlMsgQueue_AddMsg(VL_MSGQUEUE_HANDLE* pHandle, void* msg, int limit);
// Moves the oldest message into `out` (16 bytes), waiting on the semaphore
// up to ms when the queue is empty (0: no wait, VL_WAIT_FOREVER: without
// limit). False when nothing was copied out (`out` unchanged).
bool VlMsgQueue_GetMsg(VL_MSGQUEUE_HANDLE* pHandle, void* out, UINT32 ms);
// True when a queued message has word 0 equal to `code`. The second
// argument is ignored.
bool VlMsgQueue_HasMsg(VL_MSGQUEUE_HANDLE* pHandle, int reserved, UINT32 code);
// Removes every queued message whose words 0 and 1 equal the pattern's
// (pattern word 1 of -1 matches any value). True when the queue is
// initialised and the pattern is not null.
bool VlMsgQueue_RemoveMsg(VL_MSGQUEUE_HANDLE* pHandle, const void* pattern);
