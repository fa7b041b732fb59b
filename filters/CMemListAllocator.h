// The list allocator: a fixed number of equal media samples, lent out by
// GetBuffer and back on the free list at their last release, first in,
// first out. All sample memory is allocated at Commit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "filters/CMediaSample.h"
#include "filters/CMemRingAllocator.h"
#include "filters/Include/UTIL/ulQueue.h"
#include "filters/Include/framework.h"

struct ALLOCATOR_PROPERTIES {
    int32_t bufferCount;  // samples
    int32_t bufferSize;   // bytes per sample buffer
    int32_t alignment;    // its two low bits must be 0
    int32_t reserved;     // kept and returned, not used
};
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16, "allocator properties are four words");
static_assert(offsetof(ALLOCATOR_PROPERTIES, bufferSize) == 4, "allocator properties layout");
static_assert(offsetof(ALLOCATOR_PROPERTIES, alignment) == 8, "allocator properties layout");

// 0: GetBuffer does not wait for a free sample; any other value waits.
typedef int ALLOCATOR_WAIT;

class IMemListAllocator : public IMemAllocator {
public:
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    // A free sample with one reference, the caller's (CMediaSampleRef::Adopt
    // holds it); null when none is lent.
    virtual HRESULT GetBuffer(IMediaSample** sample, ALLOCATOR_WAIT wait) = 0;
    // Called by a sample's last Release: the sample is free again. It takes
    // no reference; nobody else calls it.
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

class CMemListAllocator : public IMemListAllocator, public CObject {
public:
    // `lockedFreeList`: the free list takes its own lock, for producers and
    // consumers on several threads.
    explicit CMemListAllocator(bool lockedFreeList);
    ~CMemListAllocator() override;
    CMemListAllocator(const CMemListAllocator&) = delete;
    CMemListAllocator& operator=(const CMemListAllocator&) = delete;

    // E_ALLOC_NO_PROPERTIES before SetProperties, E_ALLOC_ALREADY_COMMITTED;
    // E_FAIL (nothing committed) when a sample's buffer cannot be allocated.
    HRESULT Commit() override;
    // Wakes every waiting GetBuffer, which answers E_ALLOC_NOT_COMMITTED.
    HRESULT Decommit(bool freeBuffers) override;
    HRESULT IsCommitted() override;
    HRESULT GetAllocatorKind(long* kind) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    // Fills the record once properties are set; E_ALLOC_NOT_COMMITTED unless committed.
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT GetBuffer(IMediaSample** sample, ALLOCATOR_WAIT wait) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Deletes every sample nobody holds and lets go of the others.
    void ClearBuffer();

private:
    enum Flags : uint8_t { kCommitted = 1u << 0, kPropertiesSet = 1u << 1, kLockedFreeList = 1u << 2 };

    bool Owns(IMediaSample* sample);

    ALLOCATOR_PROPERTIES m_props;
    std::atomic<uint8_t> m_flags;  // read by releasing threads
    ulCircularQueue<IMediaSample*>* m_pFreeList;
    IMediaSample** m_samples;
    int m_sampleCount;
    COsalSemaphore m_freeSem;
    // Guards the committed bit against the waiters of GetBuffer, so that
    // Decommit wakes exactly the ones that wait.
    COsalMutex m_waitLock;
    int m_waiters;
    int m_leaving;            // woken by Decommit, not yet gone
    COsalSemaphore m_leftSem;  // one count per woken waiter that has gone
};
