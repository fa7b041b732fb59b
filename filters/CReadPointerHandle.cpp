// The reader handle of a ring allocator.
#include "filters/CReadPointerHandle.h"

// Forwards a reader's calls to its ring allocator together with the slot index it was created
// with. The handle stores no position itself; the allocator keeps it.
#define DASSERT_SOURCE "CReadPointerHandle"

CReadPointerHandle::CReadPointerHandle(CMemRingAllocator* allocator, long index)
    : m_pAllocator(allocator), m_flags(kActive), m_index(index)
{
    DASSERT(allocator != nullptr);
}

HRESULT CReadPointerHandle::GetReadInfo(BYTE** readPointer, long* available)
{
    return m_pAllocator->GetReadInfo(m_index, readPointer, available);
}

HRESULT CReadPointerHandle::SetReadPointer(BYTE* p)
{
    m_pAllocator->SetReadPointer(m_index, p);
    // Comes after the move, so that a writer woken here finds the new read position.
    m_pAllocator->WakeWriter();
    return S_OK;
}

HRESULT CReadPointerHandle::GetBuffer(BYTE** begin, long* size)
{
    BYTE* lower = nullptr;
    long length = 0;
    // Filled through locals, so callers may pass null for either output.
    m_pAllocator->GetBuffer(&lower, &length);
    if (begin != nullptr)
        *begin = lower;
    if (size != nullptr)
        *size = length;
    return lower == nullptr ? S_FALSE : S_OK;
}

HRESULT CReadPointerHandle::SyncToWritePointer()
{
    m_pAllocator->SyncReadPointer(m_index);
    return S_OK;
}

HRESULT CReadPointerHandle::Release() { return m_pAllocator->ReleaseReadPointerHandle(this); }
