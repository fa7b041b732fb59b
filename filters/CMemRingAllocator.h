// Allocators of the buffers that pins carry, and the ring-buffer allocator
// that passes one writer's byte stream to up to eight readers.
//
// A ring's state lives in a 64-byte header beside it. A shared ring (header
// and ring in contiguous platform memory) is read and written by the DSPs
// too: its header words are big-endian physical addresses, and the filters
// hand the header's physical address to the DSP agent. A local ring keeps
// header and ring in the process's low arena, with the process addresses in
// the words. The writer owns the write word, each reader its read word;
// write pointer equal to a read pointer means that reader has nothing to read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "filters/Include/UTIL/ulDArray.h"
#include "filters/Include/framework.h"
#include "platform/addr32.h"
#include "platform/pli.h"

class IMemInputPin;

// ---- the header shared with the DSPs ---------------------------------------------------------

constexpr int RING_MAX_READERS = 8;

struct BUF_HEADER {
    uint32_t reserved0;
    uint32_t beginAddr;    // begin of the ring
    uint32_t size;         // ring size in bytes
    uint32_t ringRole;     // set by the owning filter: 0 stream data, 2 message ring, 3 VBI data
    uint32_t writePtr;     // where the next byte will be written
    uint32_t readerCount;  // readers of a ring read by several agents, set by its filter; 0 otherwise
    uint32_t reserved24[2];
    uint32_t readPtr[RING_MAX_READERS];  // the next byte each reader slot will read
};
static_assert(sizeof(BUF_HEADER) == 64, "the ring header is 16 words");
static_assert(offsetof(BUF_HEADER, beginAddr) == 4, "ring header layout");
static_assert(offsetof(BUF_HEADER, size) == 8, "ring header layout");
static_assert(offsetof(BUF_HEADER, ringRole) == 12, "ring header layout");
static_assert(offsetof(BUF_HEADER, writePtr) == 16, "ring header layout");
static_assert(offsetof(BUF_HEADER, readerCount) == 20, "ring header layout");
static_assert(offsetof(BUF_HEADER, readPtr) == 32, "ring header layout");

// ---- interfaces ------------------------------------------------------------------------------

class IMemAllocator {
public:
    virtual ~IMemAllocator() = default;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit(bool freeBuffers) = 0;
    virtual HRESULT IsCommitted() = 0;
    // 0 for a ring, 1 for a list of samples.
    virtual HRESULT GetAllocatorKind(long* kind) = 0;
};

class IReadPointerHandle {
public:
    virtual ~IReadPointerHandle() = default;
    virtual HRESULT GetReadInfo(BYTE** readPointer, long* available) = 0;
    // Moves the reader on and wakes a writer that now has the space it waits for.
    virtual HRESULT SetReadPointer(BYTE* p) = 0;
    virtual HRESULT GetBuffer(BYTE** begin, long* size) = 0;
    virtual HRESULT SyncToWritePointer() = 0;
    // The reader becomes inactive; the allocator keeps the handle.
    virtual HRESULT Release() = 0;
};

class IMemRingAllocator : public IMemAllocator {
public:
    virtual HRESULT GetBuffer(BYTE** begin, long* size) = 0;
    // `buffer` null: the allocator allocates a ring of `size` bytes at Commit.
    virtual HRESULT SetBuffer(BYTE* buffer, long size) = 0;
    virtual HRESULT SetBuffer(BYTE* buffer, long size, const char* name) = 0;
    virtual HRESULT GetWriteInfo(BYTE** writePointer, long* freeSpace) = 0;
    // Publishes the writer's new position in the ring header.
    virtual HRESULT SetWritePointer(BYTE* p) = 0;
    // Waits up to timeoutMs (negative: without limit, 0: not at all) until
    // `wanted` bytes may be written; E_RING_OVERRUN when they would pass the
    // ring's end (the writer splits its copy there).
    virtual HRESULT RequestWriteSpace(BYTE** writePointer, long* freeSpace, long wanted, long timeoutMs) = 0;
    // The reader of `pin`, created on its first request.
    virtual HRESULT GetReadPointerHandle(IReadPointerHandle** handle, IMemInputPin* pin) = 0;
    virtual HRESULT ReleaseReadPointerHandle(IReadPointerHandle* handle) = 0;
};

// ---- the ring allocator ----------------------------------------------------------------------

class CReadPointerHandle;

// One reader of a ring: its handle (owned), the input pin that reads (its
// identity) and its header slot.
struct RPointerPin_T {
    IReadPointerHandle* handle;
    IMemInputPin* pin;
    long index;
};

// Every operation answers S_OK unless said otherwise.
class CMemRingAllocator : public IMemRingAllocator, public CObject {
public:
    static constexpr int kPoolSize = 22;

    explicit CMemRingAllocator(bool local);
    // A shared allocator that takes its header and ring from pool entry
    // `bufferPoolIndex` when an earlier allocator of that index left them.
    CMemRingAllocator(int bufferPoolIndex, bool local);
    ~CMemRingAllocator() override;
    CMemRingAllocator(const CMemRingAllocator&) = delete;
    CMemRingAllocator& operator=(const CMemRingAllocator&) = delete;

    // S_FALSE when already committed, without SetBuffer, or when the header
    // or ring could not be allocated.
    HRESULT Commit() override;
    // S_FALSE when not committed; the memory stays allocated.
    HRESULT Decommit(bool freeBuffers) override;
    HRESULT IsCommitted() override;
    HRESULT GetAllocatorKind(long* kind) override;

    HRESULT GetBuffer(BYTE** begin, long* size) override;
    // S_FALSE when a buffer was set before; E_FAIL for a supplied buffer
    // outside the memory this mode can address, and for a size above what
    // its 32-bit size words hold (a shared ring: 0x0FFFFFFF bytes, the
    // platform's allocation word without its owner bits; a local one:
    // 0x7FFFFFFF), which leaves no buffer set.
    HRESULT SetBuffer(BYTE* buffer, long size) override;
    // Keeps the name and answers what the two-argument form answered.
    HRESULT SetBuffer(BYTE* buffer, long size, const char* name) override;
    HRESULT GetWriteInfo(BYTE** writePointer, long* freeSpace) override;
    HRESULT SetWritePointer(BYTE* p) override;
    HRESULT RequestWriteSpace(BYTE** writePointer, long* freeSpace, long wanted, long timeoutMs) override;
    // E_FAIL when not committed or all eight slots are taken.
    HRESULT GetReadPointerHandle(IReadPointerHandle** handle, IMemInputPin* pin) override;
    HRESULT ReleaseReadPointerHandle(IReadPointerHandle* handle) override;

    // Deletes the pin's reader; its slot goes to the next new reader.
    HRESULT RemoveReadPointerHandle(IMemInputPin* pin);
    // Bytes the writer may write without overtaking an active reader;
    // 0x7FFFFFFF with none. Takes no lock: it reads the mask of active
    // slots, which the reader list keeps up to date under m_mutex.
    long GetWriteSize();
    // Inline, like the other per-chunk operations of a reader: each word
    // is read once, so the count belongs to the pointer handed out.
    HRESULT GetReadInfo(long index, BYTE** readPointer, long* available)
    {
        if (!(m_flags & kCommitted))
            return S_FALSE;
        BYTE* rp = GetReadPointer(index);
        if (readPointer != nullptr)
            *readPointer = rp;
        if (available != nullptr) {
            const long readable = Readable(rp, GetWritePointer());
            *available = readable < 0 ? 0 : readable;
        }
        return S_OK;
    }
    HRESULT SetReadPointer(long index, BYTE* p)
    {
        DASSERT_AT(index >= 0 && index < RING_MAX_READERS, "CMemRingAllocator", __LINE__);
        WritePointerWord(HeaderWord(offsetof(BUF_HEADER, readPtr) + 4 * size_t(index)), p);
        return S_OK;
    }
    BYTE* GetReadPointer(long index)
    {
        DASSERT_AT(index >= 0 && index < RING_MAX_READERS, "CMemRingAllocator", __LINE__);
        return ReadPointerAt(index);
    }
    BYTE* GetWritePointer() { return ReadPointerWord(HeaderWord(offsetof(BUF_HEADER, writePtr))); }
    void SyncReadPointer(long index);
    HRESULT GetBufferHeader(BYTE** header, long* headerPhysical);
    // A ring address as the header word holds it, and back: plus or minus
    // m_headerPhyAddrDiff (0 in local mode), in 32 bits.
    uint32_t ToPhysical(BYTE* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)) + uint32_t(m_headerPhyAddrDiff); }
    BYTE* FromPhysical(uint32_t word)
    {
        return static_cast<BYTE*>(addr32_to_ptr(word - uint32_t(m_headerPhyAddrDiff)));
    }
    BYTE* GetBufferLower() { return m_pBufferLower; }
    BYTE* GetBufferUpper() { return m_pBufferUpper; }
    long GetBufferSize() { return m_bufferSize; }
    void DumpBufferInfo();

    void FetchRingBufferAddrFromBufferPool();
    void StoreRingBufferAddrToBufferPool();
    void FetchHeadBufferAddrFromBufferPool();
    void StoreHeadBufferAddrToBufferPool();

    // Readable and writable bytes of reader slot `index`.
    long ReadableSize(long index);
    long WritableSize(long index);
    // Gives the waiting writer its semaphore when the space it asked for
    // is there now. The caller's read word is published before the flag is
    // looked at (see RequestWriteSpace), so a reader that finds no writer
    // waiting is done without m_mutex.
    void WakeWriter()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (m_bWaitingWriter.load(std::memory_order_relaxed))
            WakeWaitingWriter();
    }

    // ---- internal, exposed for tests ----------------------------------------------------
    // Empties every pool entry. The pool keeps platform memory for the whole
    // process; a test that frees all of it (a board reset) must forget the
    // pool with it, or the next allocator of a pooled kind takes freed memory.
    static void ForgetBufferPool();
    // A writer waits in RequestWriteSpace now.
    bool WriterWaits() const { return m_bWaitingWriter.load(std::memory_order_acquire); }

private:
    enum Flags : uint8_t { kCommitted = 1u << 0, kAllocatesRing = 1u << 1, kBufferSet = 1u << 2 };

    void Construct(bool local);
    void AllocateHeader();
    // A header word as a ring address and back.
    BYTE* ReadPointerWord(uint32_t* word) { return FromPhysical(ReadWord(word)); }
    void WritePointerWord(uint32_t* word, BYTE* p) { WriteWord(word, ToPhysical(p)); }
    // Header words: local rings in host order, shared ones through the
    // DSP byte-order accessors (the header is laid out in aligned words).
    // Inline: every chunk reads and writes them.
    uint32_t ReadWord(uint32_t* word)
    {
        if (word == nullptr)
            return 0;
        return m_bLocal ? __atomic_load_n(word, __ATOMIC_ACQUIRE) : pli_IPCReadAlignedULONG(word);
    }
    void WriteWord(uint32_t* word, uint32_t value)
    {
        if (word == nullptr)
            return;  // no header could be allocated: nothing to write through
        if (m_bLocal)
            __atomic_store_n(word, value, __ATOMIC_RELEASE);
        else
            pli_IPCWriteAlignedULONG(word, value);
    }
    BUF_HEADER* Header() { return reinterpret_cast<BUF_HEADER*>(m_pBufferHeader); }
    // The header word at `offset`; null while there is no header.
    uint32_t* HeaderWord(size_t offset)
    {
        return m_pBufferHeader != nullptr ? reinterpret_cast<uint32_t*>(m_pBufferHeader + offset) : nullptr;
    }
    RPointerPin_T* FindReader(IMemInputPin* pin);
    // The ring's begin as its users address it.
    BYTE* RingBegin() const { return m_bLocal ? m_pBufferLower : m_pBufferNonCachedLower; }
    BYTE* ReadPointerAt(long index)
    {
        return ReadPointerWord(HeaderWord(offsetof(BUF_HEADER, readPtr) + 4 * size_t(index)));
    }
    // Bytes from r to w; -1 when either lies outside the ring (the words
    // may come from a DSP: such a pointer counts as nothing to read and no
    // room to write).
    long Readable(BYTE* r, BYTE* w) const
    {
        const uintptr_t lower = reinterpret_cast<uintptr_t>(RingBegin());
        const uintptr_t size = uintptr_t(m_bufferSize);
        const uintptr_t ro = reinterpret_cast<uintptr_t>(r) - lower;  // wraps far past the size below the ring
        const uintptr_t wo = reinterpret_cast<uintptr_t>(w) - lower;
        if (lower == 0 || ro >= size || wo >= size)
            return -1;
        long readable = long(wo) - long(ro);
        if (readable < 0)
            readable += m_bufferSize;
        return readable;
    }
    void WakeWaitingWriter();
    // RequestWriteSpace's wait for `wanted` bytes at `wp`: the space found.
    __attribute__((noinline)) long WaitForWriteSpace(BYTE* wp, long wanted, long timeoutMs);
    // GetWriteSize with the write pointer already read.
    long WriteSizeAt(BYTE* wp);
    // The mask of active reader slots, from the reader list (under m_mutex).
    void UpdateActiveSlots();

    ulDArray<RPointerPin_T*> m_readPointers;
    uint8_t m_flags;
    // Set under m_mutex; readers test it without the lock after publishing
    // their read word, so a reader that finds no writer waiting takes no lock.
    std::atomic<bool> m_bWaitingWriter;
    long m_requestedSize;  // under m_mutex
    COsalSemaphore m_writeSem;
    COsalMutex m_mutex;
    bool m_bLocal;
    BYTE* m_pBufferHeaderAddr;
    BYTE* m_pBufferHeader;
    long m_bufferHeaderPhyAddr;
    long m_headerPhyAddrDiff;
    long m_bufferSize;
    BYTE* m_pBufferLower;
    BYTE* m_pBufferUpper;
    BYTE* m_pBufferNonCachedLower;
    long m_bufferPhyAddr;
    char m_name[10];
    int m_bufferPoolIndex;
    // Bit i: slot i belongs to an active reader. Written under m_mutex
    // whenever the reader list or a reader's activity changes, read by the
    // writer's space check without the lock.
    std::atomic<uint8_t> m_activeSlots;
};
