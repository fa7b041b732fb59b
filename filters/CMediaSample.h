// Media samples: reference-counted buffers of physically contiguous memory,
// lent out by a list allocator and handed through pins. A sample is known
// by its cached, uncached and physical addresses; its valid region (the
// actual pointer and size) lies inside the buffer.
#pragma once

#include <cstdint>

#include "filters/Include/framework.h"

class IMemListAllocator;

class IMediaSample {
public:
    virtual ~IMediaSample() = default;
    virtual HRESULT GetActualSize(ULONG* size) = 0;
    virtual HRESULT GetAcutaulPointer(BYTE** p) = 0;
    // The buffer size; E_ALLOC_NOT_COMMITTED while the allocator is not committed.
    virtual HRESULT GetBeginSize(ULONG* size) = 0;
    virtual HRESULT GetBeginPointer(BYTE** p) = 0;
    // The physical and the uncached address of a cached address of the buffer.
    virtual uint32_t GetPhysicalAddress(BYTE* p) = 0;
    virtual BYTE* GetNonCachedAddress(BYTE* p) = 0;
    virtual HRESULT GetNonCachedBeginPointer(BYTE** p) = 0;
    // The valid region; E_ALLOC_NOT_COMMITTED while the allocator is not committed.
    virtual HRESULT SetActualPointer(BYTE* p, ULONG size) = 0;
    // Drops one reference; the last one returns the sample to its allocator.
    virtual HRESULT Release() = 0;
    virtual HRESULT AddRef() = 0;
};

class CMediaSample : public IMediaSample, public CObject {
public:
    // Allocates a buffer of the allocator's bufferSize; the allocator must
    // not be null.
    explicit CMediaSample(IMemListAllocator* allocator);
    ~CMediaSample() override;
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    HRESULT GetActualSize(ULONG* size) override;
    HRESULT GetAcutaulPointer(BYTE** p) override;
    HRESULT GetBeginSize(ULONG* size) override;
    HRESULT GetBeginPointer(BYTE** p) override;
    uint32_t GetPhysicalAddress(BYTE* p) override;
    BYTE* GetNonCachedAddress(BYTE* p) override;
    HRESULT GetNonCachedBeginPointer(BYTE** p) override;
    HRESULT SetActualPointer(BYTE* p, ULONG size) override;
    // The last release of a sample its allocator let go of frees it.
    HRESULT Release() override;
    HRESULT AddRef() override;

    // The allocator lets go of the sample: true when somebody still holds
    // it (it then frees itself at its last release), false when it is free
    // and the allocator deletes it.
    bool Orphan();
    int32_t RefCount();
    bool HasBuffer() const { return m_pBegin != nullptr; }

private:
    int32_t m_refCount;
    BYTE* m_pBegin;
    BYTE* m_pNonCachedBegin;
    uint32_t m_physBegin;
    BYTE* m_pActual;
    ULONG m_actualSize;
    IMemListAllocator* m_pAllocator;
    COsalMutex m_mutex;
};
