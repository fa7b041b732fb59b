// The list allocator of media samples.
#include "filters/CMemListAllocator.h"

#include <cstdio>
#include <cstdlib>

// Lends a fixed set of samples through a queue of free ones and a semaphore that counts them.
// SetProperties fixes number and size, Commit builds the samples, GetBuffer takes a count and then
// a sample, and a sample's last Release comes back through ReleaseBuffer. Decommit stops the
// lending and sends waiting callers away; Decommit(true) also gives up the samples. m_waitLock
// ties the committed bit to the number of waiters.
#define DASSERT_SOURCE "CMemListAllocator"

CMemListAllocator::CMemListAllocator(bool lockedFreeList)
    : m_props{-1, -1, 0, 0},
      m_flags(lockedFreeList ? kLockedFreeList : 0),
      m_pFreeList(nullptr),
      m_samples(nullptr),
      m_sampleCount(0),
      m_waiters(0),
      m_leaving(0)
{
}

// ClearBuffer comes first because it flushes the free list, and because samples still held must
// lose their pointer to this allocator before it goes.
CMemListAllocator::~CMemListAllocator()
{
    ClearBuffer();
    delete m_pFreeList;
}

// Properties are frozen while samples exist, since their buffers were allocated with the old size:
// after a Commit, new ones need Decommit(true) first.
HRESULT CMemListAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual)
{
    DASSERT(request != nullptr && actual != nullptr);
    DASSERT(request != actual);
    if (m_flags & kCommitted)
        return E_ALLOC_ALREADY_COMMITTED;
    if (m_samples != nullptr)
        return E_ALLOC_SAMPLES_OUTSTANDING;
    // An alignment of 8 passes; 6 is refused, as 6 & 3 is 2.
    if (request->alignment & 3)
        return E_ALLOC_BAD_ALIGNMENT;
    m_props = *request;
    *actual = *request;
    m_flags |= kPropertiesSet;
    return S_OK;
}

HRESULT CMemListAllocator::GetProperties(ALLOCATOR_PROPERTIES* props)
{
    if (!(m_flags & kPropertiesSet))
        return E_ALLOC_NOT_COMMITTED;
    DASSERT_RETURN(props != nullptr, E_NULL_ARGUMENT);
    *props = m_props;
    return (m_flags & kCommitted) ? S_OK : E_ALLOC_NOT_COMMITTED;
}

HRESULT CMemListAllocator::Commit()
{
    if (!(m_flags & kPropertiesSet))
        return E_ALLOC_NO_PROPERTIES;
    if (m_flags & kCommitted)
        return E_ALLOC_ALREADY_COMMITTED;
    // After Decommit(false) the samples, the free list and the semaphore count are still in step,
    // so setting the bit again is enough.
    if (m_samples != nullptr) {
        COsalMutexGuard guard(&m_waitLock);
        m_flags |= kCommitted;
        return S_OK;
    }
    const int count = m_props.bufferCount;
    DASSERT_RETURN(count > 0, E_FAIL);
    // A free list for this count: Decommit(true) lets new properties in, and
    // the list of an earlier, smaller count would refuse samples. Without
    // samples it is empty.
    delete m_pFreeList;
    m_pFreeList = new ulCircularQueue<IMediaSample*>(unsigned(count), (m_flags & kLockedFreeList) != 0);
    m_samples = static_cast<IMediaSample**>(calloc(size_t(count), sizeof(IMediaSample*)));
    DASSERT(m_samples != nullptr);
    m_sampleCount = 0;
    for (int i = 0; i < count; ++i) {
        CMediaSample* sample = new CMediaSample(this);
        // Counted before its buffer is checked, so that ClearBuffer deletes the failed sample too.
        m_samples[m_sampleCount++] = sample;
        if (!sample->HasBuffer()) {
            // A sample without memory would be lent out and written through.
            printf("CMemListAllocator::Commit: no buffer for sample %d\n", i);
            ClearBuffer();
            return E_FAIL;
        }
        const bool queued = m_pFreeList->EnQueue(sample);
        DASSERT(queued);
    }
    COsalMutexGuard guard(&m_waitLock);
    m_flags |= kCommitted;
    m_freeSem.SetCount(unsigned(count));
    return S_OK;
}

// With two waiters and no free sample, two counts are given, each waiter takes one, and the
// semaphore is back at 0.
HRESULT CMemListAllocator::Decommit(bool freeBuffers)
{
    int woken = 0;
    {
        COsalMutexGuard guard(&m_waitLock);
        m_flags &= uint8_t(~kCommitted);
        // One count per waiter: each wakes, finds the allocator decommitted
        // and gives up, so the count that stays is that of the free list.
        woken = m_waiters;
        m_leaving += woken;
        for (int i = 0; i < woken; ++i)
            m_freeSem.Give();
    }
    // Every woken waiter is gone before the samples may be freed or a new
    // Commit hands out counts.
    for (int i = 0; i < woken; ++i)
        m_leftSem.TakeForever();
    if (freeBuffers)
        ClearBuffer();
    return S_OK;
}

HRESULT CMemListAllocator::IsCommitted() { return (m_flags & kCommitted) ? S_OK : S_FALSE; }

HRESULT CMemListAllocator::GetAllocatorKind(long* kind)
{
    DASSERT_RETURN(kind != nullptr, E_NULL_ARGUMENT);
    *kind = 1;
    return S_OK;
}

HRESULT CMemListAllocator::GetBuffer(IMediaSample** sample, ALLOCATOR_WAIT wait)
{
    DASSERT_RETURN(sample != nullptr, E_NULL_ARGUMENT);
    *sample = nullptr;
    {
        COsalMutexGuard guard(&m_waitLock);
        if (!(m_flags & kCommitted))
            return E_ALLOC_NOT_COMMITTED;
        if (wait == 0) {
            // A count taken is a claim on one queued sample. The queue may still hold a sample
            // that a woken waiter has claimed but not dequeued, so its length alone is not enough.
            if (m_pFreeList->GetCount() == 0 || !m_freeSem.Take(0))
                return S_FALSE;
        } else {
            // Registered before the lock is dropped: a Decommit arriving before TakeForever still
            // gives this caller its count.
            ++m_waiters;
        }
    }
    if (wait != 0) {
        m_freeSem.TakeForever();
        COsalMutexGuard guard(&m_waitLock);
        --m_waiters;
        if (!(m_flags & kCommitted)) {
            // Woken by Decommit, or took a count that Decommit's give
            // replaces: the free list keeps its sample.
            if (m_leaving > 0) {
                --m_leaving;
                m_leftSem.Give();
            }
            return E_ALLOC_NOT_COMMITTED;
        }
    }
    IMediaSample* taken = nullptr;
    const bool dequeued = m_pFreeList->DeQueue(taken);
    DASSERT(dequeued);
    DASSERT(taken != nullptr);
    DASSERT(static_cast<CMediaSample*>(taken)->RefCount() == 0);
    taken->AddRef();
    *sample = taken;
    return S_OK;
}

bool CMemListAllocator::Owns(IMediaSample* sample)
{
    for (int i = 0; i < m_sampleCount; ++i)
        if (m_samples[i] == sample)
            return true;
    return false;
}

HRESULT CMemListAllocator::ReleaseBuffer(IMediaSample* sample)
{
    DASSERT_RETURN(sample != nullptr, E_NULL_ARGUMENT);
    DASSERT(Owns(sample));
    DASSERT(m_pFreeList != nullptr);
    DASSERT_REPORT(m_flags & kCommitted);
    if (!m_pFreeList->EnQueue(sample)) {
        fw_Report(DASSERT_SOURCE, __LINE__);
        return S_FALSE;
    }
    // Given after the sample is queued, so whoever takes the count finds a sample to dequeue.
    m_freeSem.Give();
    return S_OK;
}

void CMemListAllocator::ClearBuffer()
{
    for (int i = 0; i < m_sampleCount; ++i) {
        CMediaSample* sample = static_cast<CMediaSample*>(m_samples[i]);
        if (sample->Orphan())
            printf("CMemListAllocator::ClearBuffer: Media sample is still used before buffer list deconstructor\n");
        else
            delete sample;
    }
    free(m_samples);
    m_samples = nullptr;
    m_sampleCount = 0;
    // The queue would otherwise keep pointers to deleted samples. The semaphore count is left
    // alone; the next Commit that builds samples sets it.
    if (m_pFreeList != nullptr)
        m_pFreeList->Flush();
}
