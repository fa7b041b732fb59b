// One reader of a ring allocator, bound to a read-pointer slot of its header.
#pragma once

#include "filters/CMemRingAllocator.h"

class CReadPointerHandle : public IReadPointerHandle, public CObject {
public:
    // Starts active; the allocator must not be null.
    CReadPointerHandle(CMemRingAllocator* allocator, long index);
    ~CReadPointerHandle() override = default;
    CReadPointerHandle(const CReadPointerHandle&) = delete;
    CReadPointerHandle& operator=(const CReadPointerHandle&) = delete;

    HRESULT GetReadInfo(BYTE** readPointer, long* available) override;
    HRESULT SetReadPointer(BYTE* p) override;
    // S_FALSE when the ring has no begin yet.
    HRESULT GetBuffer(BYTE** begin, long* size) override;
    HRESULT SyncToWritePointer() override;
    HRESULT Release() override;

    void Activate() { m_flags |= kActive; }
    void Deactivate() { m_flags &= uint8_t(~kActive); }
    bool IsActive() const { return (m_flags & kActive) != 0; }
    // The header slot; encoder filters pass it to their DSP agent.
    long GetIndex() const { return m_index; }
    long GetReadableSize() { return m_pAllocator->ReadableSize(m_index); }
    long GetWritableSize() { return m_pAllocator->WritableSize(m_index); }

private:
    enum : uint8_t { kActive = 1u << 0 };

    CMemRingAllocator* m_pAllocator;
    uint8_t m_flags;
    long m_index;
};
