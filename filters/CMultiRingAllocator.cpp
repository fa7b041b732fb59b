// The multi-channel ring allocator.
#include "filters/Include/Filters/AudioFilter_c/CMultiPin.h"

// Keeps a ring allocator and a list of further allocators in step: an operation runs on the base
// ring first and is then repeated on the listed ones in the order they were added. All of them are
// given the same memory. The result handed back is the base ring's alone.
HRESULT CMultiRingAllocator::Commit()
{
    HRESULT hr = CMemRingAllocator::Commit();
    for (int i = 0; i < m_allocators.GetSize(); ++i)
        m_allocators[i]->Commit();
    return hr;
}

HRESULT CMultiRingAllocator::Decommit(bool freeBuffers)
{
    HRESULT hr = CMemRingAllocator::Decommit(freeBuffers);
    for (int i = 0; i < m_allocators.GetSize(); ++i)
        m_allocators[i]->Decommit(freeBuffers);
    return hr;
}

HRESULT CMultiRingAllocator::SetBuffer(BYTE* buffer, long size)
{
    HRESULT hr = CMemRingAllocator::SetBuffer(buffer, size);
    for (int i = 0; i < m_allocators.GetSize(); ++i)
        m_allocators[i]->SetBuffer(buffer, size);
    return hr;
}

HRESULT CMultiRingAllocator::SetBuffer(BYTE* buffer, long size, const char* name)
{
    // The inner two-argument call is the override above, so every
    // sub-allocator has its size already; this gives each the name.
    HRESULT hr = CMemRingAllocator::SetBuffer(buffer, size, name);
    for (int i = 0; i < m_allocators.GetSize(); ++i)
        m_allocators[i]->SetBuffer(buffer, size, name);
    return hr;
}

HRESULT CMultiRingAllocator::AddAllocator(IMemRingAllocator* allocator)
{
    // Earlier Commit or SetBuffer calls are not replayed for a newcomer, so add it before them.
    m_allocators.Add(allocator);
    return S_OK;
}

HRESULT CMultiRingAllocator::RemoveAllocator(IMemRingAllocator* allocator)
{
    // The result does not tell whether the allocator was in the list.
    m_allocators.Remove(allocator);
    return S_OK;
}
