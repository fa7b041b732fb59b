// Media samples of the list allocator.
#include "filters/CMediaSample.h"

#include "filters/CMemListAllocator.h"
#include "platform/pli.h"

// A sample owns one block of contiguous memory for its whole life and passes between its allocator
// and its users by a reference count. The allocator's GetBuffer lifts the count from 0 to 1; the
// last Release puts the sample back on the free list, or deletes it once Orphan has cut the tie to
// the allocator. The count and that tie change under m_mutex.
#define DASSERT_SOURCE "CMediaSample"

// The count starts at 0 because a new sample is free, not held. When the allocation fails m_pBegin
// stays null, which HasBuffer reports to Commit.
CMediaSample::CMediaSample(IMemListAllocator* allocator)
    : m_refCount(0),
      m_pBegin(nullptr),
      m_pNonCachedBegin(nullptr),
      m_physBegin(0),
      m_pActual(nullptr),
      m_actualSize(0),
      m_pAllocator(allocator)
{
    DASSERT(allocator != nullptr);
    ALLOCATOR_PROPERTIES props{};
    allocator->GetProperties(&props);  // filled also before the commit completes
    void* nonCached = nullptr;
    uint32_t physical = 0;
    m_pBegin = static_cast<BYTE*>(pli_allocContinuousMemory("CMediaSample", uint32_t(props.bufferSize), &nonCached,
                                                            &physical));
    m_pNonCachedBegin = static_cast<BYTE*>(nonCached);
    m_physBegin = physical;
    m_pActual = m_pBegin;
    m_actualSize = ULONG(props.bufferSize);
}

CMediaSample::~CMediaSample()
{
    if (m_pBegin != nullptr)
        pli_freeContinuousMemory("", m_pBegin);
}

HRESULT CMediaSample::GetActualSize(ULONG* size)
{
    DASSERT(size != nullptr);
    *size = m_actualSize;
    return S_OK;
}

HRESULT CMediaSample::GetAcutaulPointer(BYTE** p)
{
    DASSERT(p != nullptr);
    *p = m_pActual;
    return S_OK;
}

HRESULT CMediaSample::GetBeginSize(ULONG* size)
{
    DASSERT(size != nullptr);
    ALLOCATOR_PROPERTIES props{};
    // A sample its allocator let go of has no allocator to ask.
    HRESULT hr = m_pAllocator != nullptr ? m_pAllocator->GetProperties(&props) : E_ALLOC_NOT_COMMITTED;
    DASSERT_REPORT(hr == S_OK);
    if (hr != S_OK)
        return hr;
    *size = ULONG(props.bufferSize);
    return S_OK;
}

HRESULT CMediaSample::GetBeginPointer(BYTE** p)
{
    DASSERT(p != nullptr);
    *p = m_pBegin;
    return S_OK;
}

// Adds the offset within the cached view: 0x20 bytes past m_pBegin with m_physBegin 0x1000 gives
// 0x1020.
uint32_t CMediaSample::GetPhysicalAddress(BYTE* p) { return m_physBegin + uint32_t(p - m_pBegin); }

BYTE* CMediaSample::GetNonCachedAddress(BYTE* p) { return m_pNonCachedBegin + (p - m_pBegin); }

HRESULT CMediaSample::GetNonCachedBeginPointer(BYTE** p)
{
    DASSERT(p != nullptr);
    *p = m_pNonCachedBegin;
    return S_OK;
}

HRESULT CMediaSample::SetActualPointer(BYTE* p, ULONG size)
{
    DASSERT(p >= m_pBegin);
    ALLOCATOR_PROPERTIES props{};
    HRESULT hr = m_pAllocator != nullptr ? m_pAllocator->GetProperties(&props) : E_ALLOC_NOT_COMMITTED;
    DASSERT_REPORT(hr == S_OK);
    if (hr != S_OK)
        return hr;
    // The region may end exactly at the buffer's end: in 4096 bytes, offset 4000 admits size 96
    // but not 97. The 64-bit sum keeps a large size from wrapping.
    DASSERT(uint64_t(p - m_pBegin) + uint64_t(size) <= uint64_t(uint32_t(props.bufferSize)));
    m_pActual = p;
    m_actualSize = size;
    return S_OK;
}

HRESULT CMediaSample::AddRef()
{
    COsalMutexGuard guard(&m_mutex);
    ++m_refCount;
    return S_OK;
}

// Locked by hand, not by a guard: a guard would unlock m_mutex after delete this had destroyed it.
HRESULT CMediaSample::Release()
{
    m_mutex.Lock();
    --m_refCount;
    DASSERT(m_refCount >= 0);
    if (m_refCount != 0) {
        m_mutex.Unlock();
        return S_OK;
    }
    if (m_pAllocator != nullptr) {
        m_pAllocator->ReleaseBuffer(this);
        m_mutex.Unlock();
        return S_OK;
    }
    // Let go of by its allocator: nobody holds it any more.
    m_mutex.Unlock();
    delete this;
    return S_OK;
}

// Testing the count and clearing the pointer under one lock settles who deletes the sample, its
// last user or the allocator.
bool CMediaSample::Orphan()
{
    COsalMutexGuard guard(&m_mutex);
    if (m_refCount == 0)
        return false;
    m_pAllocator = nullptr;
    return true;
}

int32_t CMediaSample::RefCount()
{
    COsalMutexGuard guard(&m_mutex);
    return m_refCount;
}
