// Queues of plain values: the fixed-capacity ring ulCircularQueue, the
// blocking ring ulSemCirQueue and the event queue CVariableSizeQueue, which
// keeps events with payloads of varying length in one fixed pool. Elements
// are copied bytewise and never constructed or destroyed.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "filters/Include/framework.h"

// A ring of `capacity` elements in capacity + 1 slots: one slot stays empty
// so that a full ring differs from an empty one. With a lock, every test of
// the indexes and every move of them happens under it, so that several
// producers and consumers may share the ring; without one, its owner
// serialises access.
template <class T>
class ulCircularQueue {
    static_assert(std::is_trivially_copyable<T>::value, "ulCircularQueue holds plain values");

public:
    ulCircularQueue(unsigned capacity, bool withLock)
        : items(nullptr), slots(capacity + 1), head(int(capacity)), tail(int(capacity)), lock(nullptr)
    {
        DASSERT_AT(capacity != 0, kSource, 105);
        items = static_cast<T*>(calloc(slots, sizeof(T)));
        DASSERT_AT(items != nullptr, kSource, __LINE__);
        if (withLock)
            lock = new COsalMutex;
    }
    ~ulCircularQueue()
    {
        free(items);
        delete lock;
    }
    ulCircularQueue(const ulCircularQueue&) = delete;
    ulCircularQueue& operator=(const ulCircularQueue&) = delete;

    // False when full.
    bool EnQueue(const T& value)
    {
        Section section(lock);
        if (CountOf() >= slots - 1)
            return false;
        tail = int((unsigned(tail) + 1) % slots);
        items[tail] = value;
        return true;
    }

    // False when empty.
    bool DeQueue(T& value)
    {
        Section section(lock);
        if (head == tail)
            return false;
        head = int((unsigned(head) + 1) % slots);
        value = items[head];
        return true;
    }

    // The element DeQueue would return, left in the ring; false when empty.
    bool Head(T& value)
    {
        Section section(lock);
        if (head == tail)
            return false;
        value = items[(unsigned(head) + 1) % slots];
        return true;
    }

    unsigned GetCount()
    {
        Section section(lock);
        return CountOf();
    }

    // Back to the freshly built state, all slots zeroed.
    void Flush()
    {
        Section section(lock);
        head = tail = int(slots - 1);
        memset(static_cast<void*>(items), 0, size_t(slots) * sizeof(T));
    }

private:
    static constexpr const char* kSource = "filters/Include/UTIL/ulQueue.h";

    // Holds the ring's lock, when it has one, for a scope.
    class Section {
    public:
        explicit Section(COsalMutex* mutex) : m_pMutex(mutex)
        {
            if (m_pMutex != nullptr)
                m_pMutex->Lock();
        }
        ~Section()
        {
            if (m_pMutex != nullptr)
                m_pMutex->Unlock();
        }
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

    private:
        COsalMutex* m_pMutex;
    };

    unsigned CountOf() const
    {
        int count = tail - head;
        if (count < 0)
            count += int(slots);
        return unsigned(count);
    }

    T* items;
    unsigned slots;
    int head;  // slot read last
    int tail;  // slot written last
    COsalMutex* lock;
};

// A ring whose free and filled slots are counted by two semaphores, so that
// producers wait for room and consumers for elements. The ring keeps its own
// lock, so any number of producers and consumers may share it. Time-outs in
// milliseconds: negative waits without limit, 0 does not wait.
template <class T>
class ulSemCirQueue {
public:
    explicit ulSemCirQueue(unsigned capacity) : ring(capacity, true), capacity(capacity)
    {
        freeSlots.SetCount(capacity);
        filledSlots.SetCount(0);
    }
    ~ulSemCirQueue() = default;  // filledSlots, freeSlots, then the ring
    ulSemCirQueue(const ulSemCirQueue&) = delete;
    ulSemCirQueue& operator=(const ulSemCirQueue&) = delete;

    bool EnQueue(const T& value, long timeoutMs)
    {
        if (!freeSlots.Take(timeoutMs))
            return false;
        bool queued = ring.EnQueue(value);
        DASSERT_AT(queued, kSource, 287);
        filledSlots.Give();
        return true;
    }

    bool DeQueue(T& value, long timeoutMs)
    {
        if (!filledSlots.Take(timeoutMs))
            return false;
        bool taken = ring.DeQueue(value);
        DASSERT_AT(taken, kSource, 310);
        freeSlots.Give();
        return true;
    }

    // The oldest element, left queued.
    bool Head(T& value, long timeoutMs)
    {
        if (!filledSlots.Take(timeoutMs))
            return false;
        bool peeked = ring.Head(value);
        DASSERT_AT(peeked, kSource, 335);
        filledSlots.Give();
        return true;
    }

    void Flush()
    {
        freeSlots.SetCount(capacity);
        filledSlots.SetCount(0);
        ring.Flush();
    }

private:
    static constexpr const char* kSource = "filters/Include/UTIL/ulQueue.h";

    ulCircularQueue<T> ring;
    COsalSemaphore freeSlots;    // free slots of the ring
    COsalSemaphore filledSlots;  // queued elements
    unsigned capacity;
};

// One event of a CVariableSizeQueue: its code and where its payload lies in
// the pool (in longs).
struct CVariableSizeQueueItem {
    long evCode;
    long poolOffset;
    long sizeInLongs;  // 0: no payload
};

// Events with payloads of whole longs. Payloads lie back to back in one
// pool of POOL_SIZE longs used as a ring in which a payload never straddles
// the end, and at least one long always stays free before the read
// position, so that equal positions mean an empty pool. A consumer peeks an
// event with Head, reads its payload in place, then releases it with
// DeQueue; producers are serialised by the queue's lock, Head runs without
// it.
template <long POOL_SIZE, unsigned MAX_ITEMS>
class CVariableSizeQueue {
    static_assert(POOL_SIZE > 0 && MAX_ITEMS > 0, "a queue needs room");

public:
    CVariableSizeQueue() : readPos(0), writePos(0), items(MAX_ITEMS), lock(new COsalMutex) {}
    ~CVariableSizeQueue() { delete lock; }
    CVariableSizeQueue(const CVariableSizeQueue&) = delete;
    CVariableSizeQueue& operator=(const CVariableSizeQueue&) = delete;

    // Stores an event with a copy of dataSize longs from pData. False, with
    // the queue unchanged, when the payload does not fit into the free pool
    // space or no item slot frees within timeoutMs (the lock stays held
    // meanwhile, so callers pass 0).
    bool EnQueue(long evCode, const long* pData, long dataSize, long timeoutMs)
    {
        DASSERT_AT(dataSize >= 0, kSource, 386);
        DASSERT_AT(dataSize == 0 || pData != __null, kSource, 387);
        COsalMutexGuard guard(lock);
        long offset = writePos;
        if (dataSize > 0) {
            if (!PlacePayload(dataSize, &offset))
                return false;
            memcpy(pool + offset, pData, size_t(dataSize) * sizeof(long));
        }
        CVariableSizeQueueItem item = {evCode, offset, dataSize};
        if (!items.EnQueue(item, timeoutMs))
            return false;
        writePos = offset + dataSize;
        if (writePos == POOL_SIZE)
            writePos = 0;
        return true;
    }

    // Waits up to timeoutMs for an event and reports the oldest without
    // removing it: code, payload in the pool (null for none) and size in
    // longs. Each out-argument may be null.
    bool Head(long* evCode, long** pData, long* dataSize, long timeoutMs)
    {
        CVariableSizeQueueItem item;
        if (!items.Head(item, timeoutMs))
            return false;
        if (evCode != nullptr)
            *evCode = item.evCode;
        if (pData != nullptr)
            *pData = item.sizeInLongs > 0 ? pool + item.poolOffset : nullptr;
        if (dataSize != nullptr)
            *dataSize = item.sizeInLongs;
        return true;
    }

    // Removes the oldest event and frees its payload space; called after a
    // successful Head by the same consumer.
    bool DeQueue()
    {
        COsalMutexGuard guard(lock);
        CVariableSizeQueueItem item;
        if (!items.DeQueue(item, -1))
            return false;
        readPos = item.poolOffset + item.sizeInLongs;
        return true;
    }

    // Empties the queue; only while no producer runs into it.
    void Flush()
    {
        items.Flush();
        readPos = 0;
        writePos = 0;
    }

private:
    static constexpr const char* kSource = "filters/Include/UTIL/ulQueue.h";

    // Where a payload of n longs goes, or false when it does not fit.
    bool PlacePayload(long n, long* offset) const
    {
        if (writePos >= readPos) {
            // Stored payloads do not wrap: behind them up to the end (not
            // reaching a read position of 0), else from the start.
            long end = writePos + n;
            if (end < POOL_SIZE || (end == POOL_SIZE && readPos > 0)) {
                *offset = writePos;
                return true;
            }
            if (n < readPos) {
                *offset = 0;
                return true;
            }
            return false;
        }
        if (writePos + n < readPos) {
            *offset = writePos;
            return true;
        }
        return false;
    }

    long pool[POOL_SIZE];
    long readPos;   // just behind the payload released last
    long writePos;  // where the next payload starts
    ulSemCirQueue<CVariableSizeQueueItem> items;
    COsalMutex* lock;
};
