// The ring-buffer allocator and its process-wide buffer pool.
#include "filters/CMemRingAllocator.h"

#include <cstdio>
#include <cstring>

#include "filters/CReadPointerHandle.h"
#include "platform/addr32.h"
#include "platform/pli.h"

// Carries a byte stream from one writer to up to eight readers through a ring whose write and read
// positions live in a separate header block. SetBuffer fixes the size, Commit readies ring and
// header, and readers then register with GetReadPointerHandle. The writer asks RequestWriteSpace
// for room, copies, and publishes with SetWritePointer; the slowest active reader limits its room.
// m_mutex guards the reader list and the wait for space, while m_activeSlots lets the writer
// measure its room without that lock. With a pool index, header and ring outlive the allocator.
#define DASSERT_SOURCE "CMemRingAllocator"

namespace {

// The space reported when no reader is active: nothing then holds the writer back.
constexpr long kNoLimit = 0x7FFFFFFF;
constexpr const char* kHeaderName = "BUF_HEADER";
constexpr const char* kRingName = "RING_BUF";

// One entry per pool index; never freed, so a later allocator of the same
// kind takes over the memory of an earlier one.
struct BufferPoolEntry {
    uint8_t headerInitialised;
    BYTE* pBufferHeaderAddr;
    BYTE* pBufferHeader;
    long bufferHeaderPhyAddr;
    uint8_t ringInitialised;
    long bufferSize;
    BYTE* pBufferLower;
    BYTE* pBufferNonCachedLower;
    long bufferPhyAddr;
};

// Static storage starts zeroed, so both initialised flags are 0 until a first allocator of the
// index has stored its memory.
BufferPoolEntry g_bufferPool[CMemRingAllocator::kPoolSize];

// The platform window's two views of a supplied shared buffer: true when
// [p, p + size) lies whole in one of them.
bool WindowViews(BYTE* p, long size, BYTE** cached, BYTE** nonCached)
{
    const uint32_t start = pli_getStartAddress();
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (start == 0 || a > UINT32_MAX)
        return false;
    const uint32_t view = PLI_UNCACHED_OFFSET;
    const uint64_t end = uint64_t(a) + uint64_t(size);
    // For illustration, with start and offset both 0x1000: 0x800 bytes at 0x1800 end at 0x2000 and
    // fit the cached view, and the uncached address is 0x2800. One byte more would straddle both
    // views and be refused.
    if (a >= start && end <= uint64_t(start) + view) {
        *cached = p;
        *nonCached = static_cast<BYTE*>(addr32_to_ptr(uint32_t(a) + view));
        return true;
    }
    if (a >= uint64_t(start) + view && end <= uint64_t(start) + 2 * uint64_t(view)) {
        *nonCached = p;
        *cached = static_cast<BYTE*>(addr32_to_ptr(uint32_t(a) - view));
        return true;
    }
    return false;
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------

void CMemRingAllocator::Construct(bool local)
{
    // Both constructors begin here. The zero size makes Commit refuse until SetBuffer has run, and
    // the null pointers tell Commit and the destructor what has been obtained.
    m_flags = 0;
    m_bWaitingWriter.store(false, std::memory_order_relaxed);
    m_activeSlots.store(0, std::memory_order_relaxed);
    m_requestedSize = 0;
    m_bLocal = local;
    m_pBufferHeaderAddr = nullptr;
    m_pBufferHeader = nullptr;
    m_bufferHeaderPhyAddr = 0;
    m_headerPhyAddrDiff = 0;
    m_bufferSize = 0;
    m_pBufferLower = nullptr;
    m_pBufferUpper = nullptr;
    m_pBufferNonCachedLower = nullptr;
    m_bufferPhyAddr = 0;
    memset(m_name, 0, sizeof m_name);
}

// Keeps two addresses of one block: the cached one, needed to free it, and the uncached one,
// through which the header words are accessed. A failed allocation leaves both null, and Commit
// then refuses.
void CMemRingAllocator::AllocateHeader()
{
    void* nonCached = nullptr;
    uint32_t physical = 0;
    m_pBufferHeaderAddr =
        static_cast<BYTE*>(pli_allocContinuousMemory(kHeaderName, sizeof(BUF_HEADER), &nonCached, &physical));
    if (m_pBufferHeaderAddr == nullptr)
        return;
    m_pBufferHeader = static_cast<BYTE*>(nonCached);
    m_bufferHeaderPhyAddr = long(physical);
    // Added to an uncached header address this gives the physical one: uncached 0x1000 and
    // physical 0x5000 differ by 0x4000, so the word at 0x1010 is at 0x5010.
    m_headerPhyAddrDiff = long(physical) - long(reinterpret_cast<uintptr_t>(nonCached));
    printf("[%s:%d]:%s()- m_headerPhyAddrDiff: 0x%x\n", DASSERT_SOURCE, __LINE__, "CMemRingAllocator",
           unsigned(m_headerPhyAddrDiff));
}

CMemRingAllocator::CMemRingAllocator(bool local) : m_readPointers(2), m_bufferPoolIndex(-1)
{
    Construct(local);
    if (local)
        m_pBufferHeader = static_cast<BYTE*>(addr32_alloc(sizeof(BUF_HEADER)));
    else
        AllocateHeader();
    if (m_pBufferHeader != nullptr)
        memset(m_pBufferHeader, 0, sizeof(BUF_HEADER));
    m_writeSem.SetCount(0);
}

CMemRingAllocator::CMemRingAllocator(int bufferPoolIndex, bool local) : m_readPointers(2), m_bufferPoolIndex(-1)
{
    Construct(local);
    if (bufferPoolIndex >= 0 && bufferPoolIndex < kPoolSize) {
        m_bufferPoolIndex = bufferPoolIndex;
    } else {
        // An index past the table would write outside it: no pool.
        printf("CMemRingAllocator: pool index %d out of range, no pool\n", bufferPoolIndex);
    }
    if (local) {
        m_pBufferHeader = static_cast<BYTE*>(addr32_alloc(sizeof(BUF_HEADER)));
        m_bufferPoolIndex = -1;  // the pool holds shared memory only
    } else if (m_bufferPoolIndex < 0) {
        AllocateHeader();
    } else if (g_bufferPool[m_bufferPoolIndex].headerInitialised) {
        printf("MyCMemRingAllocator AB %d, %d\n", __LINE__, m_bufferPoolIndex);
        FetchHeadBufferAddrFromBufferPool();
        m_headerPhyAddrDiff = m_bufferHeaderPhyAddr - long(reinterpret_cast<uintptr_t>(m_pBufferHeader));
    } else {
        printf("MyCMemRingAllocator A %d\n", __LINE__);
        g_bufferPool[m_bufferPoolIndex] = BufferPoolEntry{};
        AllocateHeader();
        // The entry is marked initialised only once it holds a header; after a failed allocation
        // the next allocator of this index tries again.
        if (m_pBufferHeader != nullptr) {
            printf("MyCMemRingAllocator AA %d, %d\n", __LINE__, m_bufferPoolIndex);
            StoreHeadBufferAddrToBufferPool();
            g_bufferPool[m_bufferPoolIndex].headerInitialised = 1;
        }
    }
    // A pooled header still carries the words of its earlier allocator. Clearing them means that
    // one pool index can serve only one allocator in use at a time.
    if (m_pBufferHeader != nullptr)
        memset(m_pBufferHeader, 0, sizeof(BUF_HEADER));
    m_writeSem.SetCount(0);
}

// Frees what this allocator obtained itself: a supplied ring stays with its supplier, and pooled
// memory stays for the next allocator of the index. The handles go with their list entries, so no
// reader may use its handle afterwards.
CMemRingAllocator::~CMemRingAllocator()
{
    COsalMutexGuard guard(&m_mutex);
    const bool pooled = m_bufferPoolIndex >= 0;
    if ((m_flags & kAllocatesRing) && m_pBufferLower != nullptr) {
        if (m_bLocal)
            addr32_free(m_pBufferLower);
        else if (!pooled)
            pli_freeContinuousMemory(kRingName, m_pBufferLower);
    }
    for (int i = 0; i < m_readPointers.GetSize(); ++i) {
        delete m_readPointers[i]->handle;
        delete m_readPointers[i];
    }
    m_readPointers.RemoveAll();
    m_activeSlots.store(0, std::memory_order_relaxed);
    if (m_bLocal)
        addr32_free(m_pBufferHeader);
    else if (!pooled && m_pBufferHeaderAddr != nullptr)
        pli_freeContinuousMemory(kHeaderName, m_pBufferHeaderAddr);
}

// ---- sizes ---------------------------------------------------------------------------------


long CMemRingAllocator::ReadableSize(long index)
{
    // A negative result of Readable counts as nothing to read here and as no room in WritableSize,
    // so neither side moves on it.
    const long readable = Readable(GetReadPointer(index), GetWritePointer());
    return readable < 0 ? 0 : readable;
}

long CMemRingAllocator::WritableSize(long index)
{
    const long readable = Readable(GetReadPointer(index), GetWritePointer());
    // One byte stays unused, since equal read and write positions mean an empty ring. With 1000
    // bytes and 300 unread, 699 may be written; in an empty ring, 999.
    return readable < 0 ? 0 : m_bufferSize - readable - 1;
}

inline long CMemRingAllocator::WriteSizeAt(BYTE* wp)
{
    // The mask is published after the slot's read word is synchronised, so
    // a slot seen here holds its reader's position. A reader added or
    // released meanwhile starts empty or no longer counts: either way the
    // answer holds for the bytes granted.
    uint32_t slots = m_activeSlots.load(std::memory_order_acquire);
    long size = kNoLimit;
    // Visits the set bits from the lowest up: mask 0b101 gives slot 0, becomes 0b100, gives slot
    // 2, becomes 0.
    for (; slots != 0; slots &= slots - 1) {
        const long readable = Readable(ReadPointerAt(__builtin_ctz(slots)), wp);
        const long writable = readable < 0 ? 0 : m_bufferSize - readable - 1;
        // The slowest reader decides: in a ring of 1000 bytes with 200 and 600 unread, the answer
        // is the smaller of 799 and 399.
        if (writable < size)
            size = writable;
    }
    return size;
}

long CMemRingAllocator::GetWriteSize() { return WriteSizeAt(GetWritePointer()); }

// Rebuilds the mask from the reader list, so it must run after each change to the list or to a
// handle's active state, with m_mutex held. Active slots 0 and 3 give 0b1001.
void CMemRingAllocator::UpdateActiveSlots()
{
    uint32_t slots = 0;
    for (int i = 0; i < m_readPointers.GetSize(); ++i) {
        RPointerPin_T* reader = m_readPointers[i];
        if (static_cast<CReadPointerHandle*>(reader->handle)->IsActive())
            slots |= 1u << reader->index;
    }
    // The release store pairs with the acquire load in WriteSizeAt: a writer that sees a slot's
    // bit also sees the read word set before it.
    m_activeSlots.store(uint8_t(slots), std::memory_order_release);
}

// ---- IMemAllocator -------------------------------------------------------------------------

HRESULT CMemRingAllocator::Commit()
{
    // An allocated ring is obtained once: a Commit after Decommit finds m_pBufferLower set and
    // keeps the memory and the write position.
    if (m_flags & kCommitted)
        return S_FALSE;
    if (m_bufferSize == 0) {
        printf("CMemRingAllocator::SetBuffer has not been called\n");
        return S_FALSE;
    }
    if (m_pBufferHeader == nullptr) {
        printf("CMemRingAllocator::Commit: no ring header\n");
        return S_FALSE;
    }
    BUF_HEADER* h = Header();
    if ((m_flags & kAllocatesRing) && m_pBufferLower == nullptr) {
        if (m_bLocal) {
            m_pBufferLower = static_cast<BYTE*>(addr32_alloc(size_t(m_bufferSize)));
            if (m_pBufferLower == nullptr) {
                printf("CMemRingAllocator::Commit: no ring of %ld bytes\n", m_bufferSize);
                return S_FALSE;
            }
            WriteWord(&h->size, uint32_t(m_bufferSize));
            WriteWord(&h->beginAddr, ptr_to_addr32(m_pBufferLower));
            WriteWord(&h->writePtr, ptr_to_addr32(m_pBufferLower));
        } else {
            if (m_bufferPoolIndex >= 0) {
                BufferPoolEntry& entry = g_bufferPool[m_bufferPoolIndex];
                if (!entry.headerInitialised) {
                    printf("CMemRingAllocator Hrader Buffer don't init\n");
                    DASSERT(entry.headerInitialised);
                }
                // A pooled ring also brings its own size, which replaces the one given to
                // SetBuffer: a pooled ring of 65536 bytes stays that long for a request of 32768.
                if (entry.ringInitialised)
                    FetchRingBufferAddrFromBufferPool();
            }
            if (m_pBufferLower == nullptr) {
                void* nonCached = nullptr;
                uint32_t physical = 0;
                m_pBufferLower = static_cast<BYTE*>(
                    pli_allocContinuousMemory(kRingName, uint32_t(m_bufferSize), &nonCached, &physical));
                if (m_pBufferLower == nullptr) {
                    printf("CMemRingAllocator::Commit: no ring of %ld bytes\n", m_bufferSize);
                    return S_FALSE;
                }
                m_pBufferNonCachedLower = static_cast<BYTE*>(nonCached);
                m_bufferPhyAddr = long(physical);
                if (m_bufferPoolIndex >= 0) {
                    StoreRingBufferAddrToBufferPool();
                    g_bufferPool[m_bufferPoolIndex].ringInitialised = 1;
                }
            }
            WriteWord(&h->beginAddr, uint32_t(m_bufferPhyAddr));
            WriteWord(&h->size, uint32_t(m_bufferSize));
            WritePointerWord(&h->writePtr, m_pBufferNonCachedLower);
        }
        m_pBufferUpper = m_pBufferLower + m_bufferSize;
    } else if (!(m_flags & kAllocatesRing)) {
        // A supplied ring: a DSP needs its begin and size to wrap.
        BYTE* begin = m_bLocal ? m_pBufferLower : m_pBufferNonCachedLower;
        WriteWord(&h->beginAddr, ToPhysical(begin));
        WriteWord(&h->size, uint32_t(m_bufferSize));
    }
    {
        // Active readers are moved to the write position, so each starts this commit with an empty
        // ring; bytes unread from an earlier commit are dropped.
        COsalMutexGuard guard(&m_mutex);
        for (int i = 0; i < m_readPointers.GetSize(); ++i) {
            RPointerPin_T* reader = m_readPointers[i];
            if (static_cast<CReadPointerHandle*>(reader->handle)->IsActive())
                SyncReadPointer(reader->index);
        }
    }
    // Set last, because GetWriteInfo, RequestWriteSpace and GetReadPointerHandle take this bit as
    // the sign that ring and header are ready.
    m_flags |= kCommitted;
    return S_OK;
}

// A writer waiting for space, with or without a time-out, gives up: a
// decommitted ring is written no more.
HRESULT CMemRingAllocator::Decommit(bool)
{
    COsalMutexGuard guard(&m_mutex);
    if (!(m_flags & kCommitted))
        return S_FALSE;
    // Cleared under m_mutex, which WaitForWriteSpace holds whenever it tests the bit: the writer
    // either sees it cleared or has raised its flag and gets the give. The memory is kept whatever
    // the argument.
    m_flags &= uint8_t(~kCommitted);
    if (m_bWaitingWriter.load(std::memory_order_relaxed))
        m_writeSem.Give();
    return S_OK;
}

HRESULT CMemRingAllocator::IsCommitted() { return (m_flags & kCommitted) ? S_OK : S_FALSE; }

HRESULT CMemRingAllocator::GetAllocatorKind(long* kind)
{
    DASSERT_RETURN(kind != nullptr, E_NULL_ARGUMENT);
    *kind = 0;
    return S_OK;
}

// ---- IMemRingAllocator ---------------------------------------------------------------------

HRESULT CMemRingAllocator::GetBuffer(BYTE** begin, long* size)
{
    if (begin != nullptr)
        *begin = m_bLocal ? m_pBufferLower : m_pBufferNonCachedLower;
    if (size != nullptr)
        *size = m_bufferSize;
    return S_OK;
}

// Records the ring once: a null buffer asks Commit to allocate it, another is used in place.
// kBufferSet is raised after the checks, so a refused call leaves the allocator as it was and may
// be followed by another.
HRESULT CMemRingAllocator::SetBuffer(BYTE* buffer, long size)
{
    DASSERT(size > 0);
    if (m_flags & kBufferSet)
        return S_FALSE;
    // The size lives in 32-bit words: the board's long and the header's, and
    // for a shared ring the platform's allocation word, whose top bits name
    // the owner. A larger ring would be allocated cut short.
    const uint64_t largest = m_bLocal ? uint64_t(INT32_MAX) : uint64_t(~PLI_OWNER_MASK);
    if (uint64_t(size) > largest) {
        printf("CMemRingAllocator::SetBuffer: a ring of %ld bytes is more than its size word holds\n", size);
        return E_FAIL;
    }
    BYTE* cached = nullptr;
    BYTE* nonCached = nullptr;
    if (buffer != nullptr) {
        // The header words hold 32-bit addresses: a local ring must lie below
        // 4 GiB, a shared one in the platform window, whose views give the
        // cached and non-cached addresses.
        const uint64_t end = uint64_t(reinterpret_cast<uintptr_t>(buffer)) + uint64_t(size);
        // The end may lie exactly at 4 GiB: 0x1000 bytes at 0xFFFFF000 pass for a local ring, one
        // more is refused.
        if (m_bLocal ? end > uint64_t(UINT32_MAX) + 1 : !WindowViews(buffer, size, &cached, &nonCached)) {
            printf("CMemRingAllocator::SetBuffer: buffer %p outside the addressable memory\n",
                   static_cast<void*>(buffer));
            return E_FAIL;
        }
    }
    m_flags |= kBufferSet;
    m_bufferSize = size;
    if (buffer == nullptr) {
        m_flags |= kAllocatesRing;
        WritePointerWord(HeaderWord(offsetof(BUF_HEADER, writePtr)), nullptr);
        return S_OK;
    }
    if (m_bLocal) {
        m_pBufferLower = buffer;
    } else {
        m_pBufferNonCachedLower = nonCached;
        m_pBufferLower = cached;
        m_bufferPhyAddr = long(ToPhysical(nonCached));
    }
    m_pBufferUpper = m_pBufferLower + size;
    WritePointerWord(HeaderWord(offsetof(BUF_HEADER, writePtr)), m_bLocal ? m_pBufferLower : m_pBufferNonCachedLower);
    return S_OK;
}

// The name is replaced even if the buffer is then refused. A full one has no terminator, so
// reading m_name needs its length as a bound.
HRESULT CMemRingAllocator::SetBuffer(BYTE* buffer, long size, const char* name)
{
    memset(m_name, 0, sizeof m_name);
    if (name != nullptr)
        memcpy(m_name, name, strnlen(name, sizeof m_name));  // 10 characters, not terminated when full
    return SetBuffer(buffer, size);  // a refused buffer stays refused
}

HRESULT CMemRingAllocator::GetWriteInfo(BYTE** writePointer, long* freeSpace)
{
    if (!(m_flags & kCommitted))
        return S_FALSE;
    if (freeSpace != nullptr)
        *freeSpace = GetWriteSize();
    if (writePointer != nullptr)
        *writePointer = GetWritePointer();
    return S_OK;
}

// Call after the bytes are copied: the write word is what readers measure their readable bytes
// against, so moving it early would offer them old data.
HRESULT CMemRingAllocator::SetWritePointer(BYTE* p)
{
    WritePointerWord(HeaderWord(offsetof(BUF_HEADER, writePtr)), p);
    return S_OK;
}

// The check-then-wait runs under m_mutex. The flag is raised before the
// space is checked again, and a reader looks at the flag after publishing
// its read word (a full fence on either side): either the check sees the
// reader's move or the reader sees the flag and gives the semaphore under
// m_mutex. Every wake-up is checked against the space once more, so a late
// give lets nobody go on without it.
long CMemRingAllocator::WaitForWriteSpace(BYTE* wp, long wanted, long timeoutMs)
{
    COsalMutexGuard guard(&m_mutex);
    // Fixed once, so wake-ups do not lengthen the wait: 100 ms from 5000 give 5100, and a wake-up
    // at 5040 waits 60 more. A negative time-out sets no deadline.
    const uint64_t deadline = pli_getMilliseconds() + uint64_t(timeoutMs > 0 ? timeoutMs : 0);
    m_requestedSize = wanted;
    long space = 0;
    for (;;) {
        // Raised again in every round, because WakeWaitingWriter lowers it with its give.
        m_bWaitingWriter.store(true, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        space = WriteSizeAt(wp);
        if (space >= wanted || !(m_flags & kCommitted))
            break;
        long wait = -1;
        if (timeoutMs > 0) {
            const uint64_t now = pli_getMilliseconds();
            if (now >= deadline)
                break;
            wait = long(deadline - now);
        }
        // The lock is dropped for the wait, as WakeWaitingWriter and Decommit need it to give the
        // semaphore.
        m_mutex.Unlock();
        m_writeSem.Take(wait);
        m_mutex.Lock();
    }
    m_bWaitingWriter.store(false, std::memory_order_relaxed);
    m_writeSem.SetCount(0);  // a give that came after the last check
    return space;
}

// Answers E_FAIL for too little room, S_OK when the bytes end before the ring does, and
// E_RING_OVERRUN when there is room but the copy reaches the ring's end and the position must
// wrap. Pointer and space are filled in for all three, though not when the ring is uncommitted,
// which is E_FAIL too. A timeoutMs of 0 does not wait; a negative one waits without limit.
HRESULT CMemRingAllocator::RequestWriteSpace(BYTE** writePointer, long* freeSpace, long wanted, long timeoutMs)
{
    if (!(m_flags & kCommitted))
        return E_FAIL;
    // Only the writer moves the write word, so the pointer read here stays
    // the writer's while it copies (and while it waits).
    BYTE* wp = GetWritePointer();
    long space = WriteSizeAt(wp);
    if (space < wanted && timeoutMs != 0)
        space = WaitForWriteSpace(wp, wanted, timeoutMs);
    if (freeSpace != nullptr)
        *freeSpace = space;
    if (writePointer != nullptr)
        *writePointer = wp;
    if (space < wanted)
        return E_FAIL;
    const uint64_t end = uint64_t(reinterpret_cast<uintptr_t>(RingBegin())) + uint64_t(m_bufferSize);
    // Reaching the end exactly counts as well, since the next write position is then the begin.
    // With an end of 0x1100 and wp at 0x10C0, 0x40 bytes give E_RING_OVERRUN and 0x3F give S_OK.
    return uint64_t(reinterpret_cast<uintptr_t>(wp)) + uint64_t(wanted) >= end ? E_RING_OVERRUN : S_OK;
}

void CMemRingAllocator::WakeWaitingWriter()
{
    COsalMutexGuard guard(&m_mutex);
    // A writer wanting 4096 bytes sleeps on at 3000. Lowering the flag with the give keeps further
    // reader moves from piling up counts.
    if (m_bWaitingWriter.load(std::memory_order_relaxed) && GetWriteSize() >= m_requestedSize) {
        m_writeSem.Give();
        m_bWaitingWriter.store(false, std::memory_order_relaxed);
    }
}

// ---- readers -------------------------------------------------------------------------------

RPointerPin_T* CMemRingAllocator::FindReader(IMemInputPin* pin)
{
    // Finds inactive readers too, so a pin that released its handle gets the same slot back. The
    // caller holds m_mutex.
    for (int i = 0; i < m_readPointers.GetSize(); ++i)
        if (m_readPointers[i]->pin == pin)
            return m_readPointers[i];
    return nullptr;
}

// One handle per pin: a new pin gets the lowest free slot, a released one is revived, and an
// active one gets its handle back with its position untouched. The allocator keeps ownership of
// the handle.
HRESULT CMemRingAllocator::GetReadPointerHandle(IReadPointerHandle** handle, IMemInputPin* pin)
{
    if (!(m_flags & kCommitted))
        return E_FAIL;
    COsalMutexGuard guard(&m_mutex);
    DASSERT_RETURN(handle != nullptr && pin != nullptr, E_NULL_ARGUMENT);
    *handle = nullptr;
    RPointerPin_T* reader = FindReader(pin);
    if (reader == nullptr) {
        bool used[RING_MAX_READERS] = {};
        // Released readers still occupy their slots until RemoveReadPointerHandle. With 0, 1 and 3
        // taken, the new reader gets 2.
        for (int i = 0; i < m_readPointers.GetSize(); ++i)
            used[m_readPointers[i]->index] = true;
        long slot = 0;
        while (slot < RING_MAX_READERS && used[slot])
            ++slot;
        if (slot == RING_MAX_READERS) {
            // The header has read words for eight readers only.
            printf("CMemRingAllocator::GetReadPointerHandle: no free reader slot\n");
            return E_FAIL;
        }
        CReadPointerHandle* created = new CReadPointerHandle(this, slot);
        // The read word is set before the mask shows the slot; otherwise the writer would measure
        // its room from a position left in that word.
        SyncReadPointer(slot);
        m_readPointers.Add(new RPointerPin_T{created, pin, slot});
        UpdateActiveSlots();
        *handle = created;
        return S_OK;
    }
    *handle = reader->handle;
    CReadPointerHandle* existing = static_cast<CReadPointerHandle*>(reader->handle);
    if (!existing->IsActive()) {
        // The writer did not wait for this reader while it was released, so its old position means
        // nothing; it resumes at the write pointer with nothing to read.
        SetReadPointer(reader->index, GetWritePointer());
        existing->Activate();
        UpdateActiveSlots();
        WakeWriter();
    }
    return S_OK;
}

// Only deactivates: the entry, the handle and the slot stay for the pin's return. A handle not in
// the list changes nothing and still gets S_OK.
HRESULT CMemRingAllocator::ReleaseReadPointerHandle(IReadPointerHandle* handle)
{
    COsalMutexGuard guard(&m_mutex);
    DASSERT_RETURN(handle != nullptr, E_NULL_ARGUMENT);
    for (int i = 0; i < m_readPointers.GetSize(); ++i) {
        if (m_readPointers[i]->handle == handle) {
            static_cast<CReadPointerHandle*>(handle)->Deactivate();
            UpdateActiveSlots();
            // The reader no longer holds the writer back.
            WakeWriter();
            break;
        }
    }
    return S_OK;
}

HRESULT CMemRingAllocator::RemoveReadPointerHandle(IMemInputPin* pin)
{
    COsalMutexGuard guard(&m_mutex);
    DASSERT(pin != nullptr);
    RPointerPin_T* reader = FindReader(pin);
    if (reader != nullptr) {
        // Taken off the list first, so that UpdateActiveSlots cannot meet the deleted handle; the
        // slot is then free for another pin.
        m_readPointers.Remove(reader);
        delete reader->handle;
        delete reader;
        UpdateActiveSlots();
        WakeWriter();
    }
    return S_OK;
}



void CMemRingAllocator::SyncReadPointer(long index) { SetReadPointer(index, GetWritePointer()); }

HRESULT CMemRingAllocator::GetBufferHeader(BYTE** header, long* headerPhysical)
{
    if (header != nullptr)
        *header = m_pBufferHeader;
    if (headerPhysical != nullptr)
        *headerPhysical = m_bufferHeaderPhyAddr;
    return S_OK;
}

// ---- diagnosis and pool ------------------------------------------------------------------

void CMemRingAllocator::DumpBufferInfo()
{
    printf("============= [%s] =============\n", "DumpBufferInfo");
    printf("m_bufferSize           :%d\n", int(m_bufferSize));
    printf("m_pBufferLower         :0x%x\n", unsigned(reinterpret_cast<uintptr_t>(m_pBufferLower)));
    printf("m_pBufferUpper         :0x%x\n", unsigned(reinterpret_cast<uintptr_t>(m_pBufferUpper)));
    printf("m_pBufferNonCachedLower:0x%x\n", unsigned(reinterpret_cast<uintptr_t>(m_pBufferNonCachedLower)));
    printf("m_bufferPhyAddr        :0x%x\n", unsigned(m_bufferPhyAddr));
    printf("m_headerPhyAddrDiff    :0x%x\n", unsigned(m_headerPhyAddrDiff));
    printf("m_pBufferHeaderAddr    :0x%x\n", unsigned(reinterpret_cast<uintptr_t>(m_pBufferHeaderAddr)));
    printf("m_pBufferHeader        :0x%x\n", unsigned(reinterpret_cast<uintptr_t>(m_pBufferHeader)));
    printf("m_bufferHeaderPhyAddr  :0x%x\n", unsigned(m_bufferHeaderPhyAddr));
    printf("=================================\n");
}

// Clears the entries without freeing their memory; later allocators allocate anew. A pooled
// allocator built before this call must not make its first Commit after it, as Commit expects the
// header flag to be set.
void CMemRingAllocator::ForgetBufferPool()
{
    for (BufferPoolEntry& entry : g_bufferPool)
        entry = BufferPoolEntry{};
}

// Takes over all four ring values together, since size and addresses describe one block.
// m_pBufferUpper is not among them; Commit derives it afterwards.
void CMemRingAllocator::FetchRingBufferAddrFromBufferPool()
{
    const int i = m_bufferPoolIndex;
    const BufferPoolEntry& e = g_bufferPool[i];
    m_bufferSize = e.bufferSize;
    m_pBufferLower = e.pBufferLower;
    m_pBufferNonCachedLower = e.pBufferNonCachedLower;
    m_bufferPhyAddr = e.bufferPhyAddr;
    printf("FetchRingBufferAddrFromBufferPool index=%d, m_bufferSize:%d\n", i, int(m_bufferSize));
    printf("FetchRingBufferAddrFromBufferPool index=%d, m_pBufferLower address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferLower)));
    printf("FetchRingBufferAddrFromBufferPool index=%d, m_pBufferNonCachedLower address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferNonCachedLower)));
    printf("FetchRingBufferAddrFromBufferPool index=%d, m_bufferPhyAddr address:%08x\n", i, unsigned(m_bufferPhyAddr));
}

void CMemRingAllocator::StoreRingBufferAddrToBufferPool()
{
    const int i = m_bufferPoolIndex;
    BufferPoolEntry& e = g_bufferPool[i];
    e.bufferSize = m_bufferSize;
    e.pBufferLower = m_pBufferLower;
    e.pBufferNonCachedLower = m_pBufferNonCachedLower;
    e.bufferPhyAddr = m_bufferPhyAddr;
    printf("StoreRingBufferAddrToBufferPool index=%d, m_bufferSize:%d\n", i, int(m_bufferSize));
    printf("StoreRingBufferAddrToBufferPool index=%d, m_pBufferLower address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferLower)));
    printf("StoreRingBufferAddrToBufferPool index=%d, m_pBufferNonCachedLower address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferNonCachedLower)));
    printf("StoreRingBufferAddrToBufferPool index=%d, m_bufferPhyAddr address:%08x\n", i, unsigned(m_bufferPhyAddr));
}

// m_headerPhyAddrDiff is not pooled, so the constructor works it out again from the addresses
// fetched here.
void CMemRingAllocator::FetchHeadBufferAddrFromBufferPool()
{
    const int i = m_bufferPoolIndex;
    const BufferPoolEntry& e = g_bufferPool[i];
    m_pBufferHeaderAddr = e.pBufferHeaderAddr;
    m_pBufferHeader = e.pBufferHeader;
    m_bufferHeaderPhyAddr = e.bufferHeaderPhyAddr;
    printf("FetchHeadBufferAddrFromBufferPool index=%d, m_pBufferHeader address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferHeader)));
    printf("FetchHeadBufferAddrFromBufferPool index=%d, m_pBufferHeaderAddr address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferHeaderAddr)));
    printf("FetchHeadBufferAddrFromBufferPool index=%d, m_bufferHeaderPhyAddr address:%08x\n", i,
           unsigned(m_bufferHeaderPhyAddr));
}

void CMemRingAllocator::StoreHeadBufferAddrToBufferPool()
{
    const int i = m_bufferPoolIndex;
    BufferPoolEntry& e = g_bufferPool[i];
    e.pBufferHeaderAddr = m_pBufferHeaderAddr;
    e.pBufferHeader = m_pBufferHeader;
    e.bufferHeaderPhyAddr = m_bufferHeaderPhyAddr;
    printf("StoreHeadBufferAddrToBufferPool index=%d, m_pBufferHeader address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferHeader)));
    printf("StoreHeadBufferAddrToBufferPool index=%d, m_pBufferHeaderAddr address:%08x\n", i,
           unsigned(reinterpret_cast<uintptr_t>(m_pBufferHeaderAddr)));
    printf("StoreHeadBufferAddrToBufferPool index=%d, m_bufferHeaderPhyAddr address:%08x\n", i,
           unsigned(m_bufferHeaderPhyAddr));
}
