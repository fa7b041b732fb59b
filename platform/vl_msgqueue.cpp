// Vl message queue.
#include "platform/vl_msgqueue.h"

#include <cstdio>
#include <cstring>
#include <sched.h>

#include "platform/board_assert.h"
#include "platform/vl_memory.h"

#define VLMQ_ASSERT_HANDLE(p, signature)                                             \
    do {                                                                             \
        if ((p) == nullptr)                                                          \
            __assert_fail("pHandle != __null", "VlMsgQueue", __LINE__, (signature)); \
    } while (0)

namespace {

// `count` is read without the queue mutex before the wait of GetMsg; it is
// written only under the mutex.
uint16_t load_count(const VL_MSG_LIST& list) { return __atomic_load_n(&list.count, __ATOMIC_ACQUIRE); }
void store_count(VL_MSG_LIST& list, uint16_t n) { __atomic_store_n(&list.count, n, __ATOMIC_RELEASE); }

// The flag and the reader count are read without the queue mutex: a reader
// counts itself before it looks at the flag, DeInit clears the flag before
// it looks at the count, so one of the two always sees the other.
bool is_initialised(const VL_MSGQUEUE_HANDLE* q) { return __atomic_load_n(&q->initialised, __ATOMIC_SEQ_CST) != 0; }
void set_initialised(VL_MSGQUEUE_HANDLE* q, uint8_t v) { __atomic_store_n(&q->initialised, v, __ATOMIC_SEQ_CST); }
void enter_reader(VL_MSGQUEUE_HANDLE* q) { __atomic_add_fetch(&q->readers, 1, __ATOMIC_SEQ_CST); }
void leave_reader(VL_MSGQUEUE_HANDLE* q) { __atomic_sub_fetch(&q->readers, 1, __ATOMIC_SEQ_CST); }
uint32_t readers_inside(const VL_MSGQUEUE_HANDLE* q) { return __atomic_load_n(&q->readers, __ATOMIC_SEQ_CST); }

int32_t word(const void* msg, int i)
{
    int32_t w;
    memcpy(&w, static_cast<const unsigned char*>(msg) + 4 * i, sizeof w);
    return w;
}

void free_node(VL_MSG_NODE* node)
{
    void* p = node;
    MemMgr_Free(VL_MSGQUEUE_POOL, &p, "VlMsgQueue", __LINE__);
}

// Frees every node and clears the list (the capacity stays).
void free_all(VL_MSG_LIST& list)
{
    VL_MSG_NODE* node = list.head;
    while (node != nullptr) {
        VL_MSG_NODE* next = node->next;
        free_node(node);
        node = next;
    }
    list.head = nullptr;
    list.tail = nullptr;
    store_count(list, 0);
}

void unlink(VL_MSG_LIST& list, VL_MSG_NODE* node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        list.head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        list.tail = node->prev;
    store_count(list, uint16_t(list.count - 1));
}

// Appends a copy of `msg` and zeroes the caller's message; false (with the
// line) when the queue is full or the node cannot be allocated.
bool append(VL_MSGQUEUE_HANDLE* q, void* msg)
{
    VL_MSG_LIST& list = q->list;
    if (list.count >= list.max) {
        printf("WARNING! Queue is full. Cannot add message\n");
        return false;
    }
    VL_MSG_NODE* node = static_cast<VL_MSG_NODE*>(
        MemMgr_Malloc(VL_MSGQUEUE_POOL, 0, sizeof(VL_MSG_NODE), 0, "VlMsgQueue", __LINE__));
    if (node == nullptr) {
        printf("ERROR! Failed to malloc memory during message node addition!\n");
        return false;
    }
    memset(node, 0, sizeof *node);
    memcpy(&node->msg, msg, sizeof node->msg);
    memset(msg, 0, sizeof(VL_MSG));
    node->prev = list.tail;
    node->next = nullptr;
    if (list.tail != nullptr)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    store_count(list, uint16_t(list.count + 1));
    return true;
}

}  // namespace

bool VlMsgQueue_Init(VL_MSGQUEUE_HANDLE* pHandle, int max)
{
    VLMQ_ASSERT_HANDLE(pHandle, "bool VlMsgQueue_Init(VL_MSGQUEUE_HANDLE*, int)");
    if (is_initialised(pHandle))
        return true;
    if (max <= 0 || max > 0xFFFF)  // the capacity is a 16-bit count
        return false;
    pHandle->readers = 0;
    pHandle->list.head = nullptr;
    pHandle->list.tail = nullptr;
    store_count(pHandle->list, 0);
    pHandle->list.max = uint16_t(max);
    Vl_MutexInit(&pHandle->mutex);
    Vl_SemaphoreInit(&pHandle->sem, 0, 1);
    set_initialised(pHandle, 1);
    return true;
}

bool VlMsgQueue_DeInit(VL_MSGQUEUE_HANDLE* pHandle)
{
    VLMQ_ASSERT_HANDLE(pHandle, "bool VlMsgQueue_DeInit(VL_MSGQUEUE_HANDLE*)");
    if (!is_initialised(pHandle))
        return true;
    set_initialised(pHandle, 0);
    // Each give wakes one blocked reader (the semaphore holds at most one
    // unit); the semaphore and the mutex are destroyed only once no reader
    // can still be inside them.
    while (readers_inside(pHandle) != 0) {
        Vl_SemaphoreGive(&pHandle->sem);
        sched_yield();
    }
    Vl_MutexLock(&pHandle->mutex);
    free_all(pHandle->list);
    Vl_MutexUnlock(&pHandle->mutex);
    Vl_MutexDeInit(&pHandle->mutex);
    Vl_SemaphoreDeInit(&pHandle->sem);
    return true;
}

bool VlMsgQueue_Reset(VL_MSGQUEUE_HANDLE* pHandle)
{
    VLMQ_ASSERT_HANDLE(pHandle, "bool VlMsgQueue_Reset(VL_MSGQUEUE_HANDLE*)");
    if (is_initialised(pHandle)) {
        Vl_MutexLock(&pHandle->mutex);
        free_all(pHandle->list);
        Vl_MutexUnlock(&pHandle->mutex);
    }
    return true;
}

bool VlMsgQueue_AddMsg(VL_MSGQUEUE_HANDLE* pHandle, void* msg, int limit)
{
    if (pHandle == nullptr || msg == nullptr || !is_initialised(pHandle))
        return false;
    Vl_MutexLock(&pHandle->mutex);
    bool result = false;
    if (limit == VL_MSGQUEUE_NO_LIMIT) {
        result = append(pHandle, msg);
        Vl_SemaphoreGive(&pHandle->sem);  // also after a failed append
    } else if (limit > 0) {
        int32_t code = word(msg, 0);
        int32_t value = word(msg, 1);
        int same = 0;
        for (VL_MSG_NODE* n = pHandle->list.head; n != nullptr; n = n->next) {
            if (word(&n->msg, 0) == code && word(&n->msg, 1) == value)
                ++same;
        }
        if (same <= limit) {
            result = append(pHandle, msg);
            Vl_SemaphoreGive(&pHandle->sem);
        } else {
            result = true;  // skipped as a duplicate
        }
    }
    Vl_MutexUnlock(&pHandle->mutex);
    return result;
}

namespace {

bool take_first(VL_MSGQUEUE_HANDLE* q, void* out, UINT32 ms)
{
    bool woken = false;  // this reader took the semaphore's unit
    if (load_count(q->list) == 0) {
        woken = Vl_SemaphoreWait(&q->sem, ms);
        if (load_count(q->list) == 0 || !is_initialised(q))
            return false;
    }
    Vl_MutexLock(&q->mutex);
    VL_MSG_LIST& list = q->list;
    bool result = false;
    if (out != nullptr && list.count != 0) {
        VL_MSG_NODE* head = list.head;
        memcpy(out, &head->msg, sizeof head->msg);
        unlink(list, head);
        free_node(head);
        result = true;
    }
    // The semaphore holds one unit, so of two adds in quick succession the
    // second may find the unit still there and wake nobody: a reader woken by
    // the unit that leaves messages queued passes the wake-up on.
    if (woken && list.count != 0)
        Vl_SemaphoreGive(&q->sem);
    Vl_MutexUnlock(&q->mutex);
    return result;
}

}  // namespace

bool VlMsgQueue_GetMsg(VL_MSGQUEUE_HANDLE* pHandle, void* out, UINT32 ms)
{
    if (pHandle == nullptr)
        return false;
    enter_reader(pHandle);
    bool result = is_initialised(pHandle) && take_first(pHandle, out, ms);
    leave_reader(pHandle);
    return result;
}

bool VlMsgQueue_HasMsg(VL_MSGQUEUE_HANDLE* pHandle, int /*reserved*/, UINT32 code)
{
    if (pHandle == nullptr || !is_initialised(pHandle))
        return false;
    Vl_MutexLock(&pHandle->mutex);
    bool found = false;
    for (VL_MSG_NODE* n = pHandle->list.head; n != nullptr && !found; n = n->next)
        found = n->msg.code == code;
    Vl_MutexUnlock(&pHandle->mutex);
    return found;
}

bool VlMsgQueue_RemoveMsg(VL_MSGQUEUE_HANDLE* pHandle, const void* pattern)
{
    if (pHandle == nullptr || !is_initialised(pHandle) || pattern == nullptr)
        return false;
    int32_t code = word(pattern, 0);
    int32_t value = word(pattern, 1);
    Vl_MutexLock(&pHandle->mutex);
    VL_MSG_NODE* n = pHandle->list.head;
    while (n != nullptr) {
        VL_MSG_NODE* next = n->next;
        if (word(&n->msg, 0) == code && (value == -1 || word(&n->msg, 1) == value)) {
            unlink(pHandle->list, n);
            free_node(n);
        }
        n = next;
    }
    Vl_MutexUnlock(&pHandle->mutex);
    return true;
}
