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

// One reference to a sample, held: a copy takes another (AddRef), the
// holder's end gives its own back (Release), a move hands it on without
// touching the count. A holder is built from a reference the caller owns
// (Adopt: a sample from GetBuffer, or handed over) or from one it only
// borrows (Share: a sample given to Receive that is kept).
class CMediaSampleRef {
public:
    CMediaSampleRef() = default;
    static CMediaSampleRef Adopt(IMediaSample* sample) { return CMediaSampleRef(sample); }
    static CMediaSampleRef Share(IMediaSample* sample)
    {
        if (sample != nullptr)
            sample->AddRef();
        return CMediaSampleRef(sample);
    }

    CMediaSampleRef(const CMediaSampleRef& other) : m_pSample(other.m_pSample)
    {
        if (m_pSample != nullptr)
            m_pSample->AddRef();
    }
    CMediaSampleRef(CMediaSampleRef&& other) noexcept : m_pSample(other.release()) {}
    CMediaSampleRef& operator=(CMediaSampleRef other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~CMediaSampleRef() { reset(); }

    IMediaSample* get() const { return m_pSample; }
    IMediaSample* operator->() const { return m_pSample; }
    explicit operator bool() const { return m_pSample != nullptr; }

    // Hands the reference to the caller, who then owns it; the holder is empty.
    IMediaSample* release()
    {
        IMediaSample* sample = m_pSample;
        m_pSample = nullptr;
        return sample;
    }
    // Gives back the reference held, if any, and adopts `sample`'s.
    void reset(IMediaSample* sample = nullptr)
    {
        IMediaSample* old = m_pSample;
        m_pSample = sample;
        if (old != nullptr)
            old->Release();
    }
    // For a call that hands out a reference through an IMediaSample**
    // (GetBuffer): gives back the reference held and lends the empty slot.
    IMediaSample** put()
    {
        reset();
        return &m_pSample;
    }

private:
    explicit CMediaSampleRef(IMediaSample* sample) : m_pSample(sample) {}
    IMediaSample* m_pSample = nullptr;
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
