// Multi-channel pins and ring allocators. A multi pin is an ordinary pin
// that also holds one sub-pin per channel: connecting two multi pins
// connects the pins themselves and then sub-pin i to sub-pin i. A multi
// allocator is a ring allocator that also holds one sub-allocator per
// channel: committing or sizing it does the same to each, and handing it to
// a multi input pin hands sub-allocator i to sub-pin i. The lists borrow:
// the filter creates and deletes the sub-pins and sub-allocators.
#pragma once

#include "filters/CMemRingAllocator.h"
#include "filters/CPin.h"
#include "filters/Include/UTIL/ulDArray.h"
#include "filters/Include/framework.h"

namespace multipin_detail {
constexpr const char* kSource = "CMultiPin.h";
}

// ---- pins ------------------------------------------------------------------------------------

// Mix-in base of the multi pins.
class CMultiPin {
public:
    CMultiPin() : m_subPins(2) {}
    virtual ~CMultiPin() = default;
    CMultiPin(const CMultiPin&) = delete;
    CMultiPin& operator=(const CMultiPin&) = delete;

    // E_FAIL while the multi pin itself is connected.
    virtual HRESULT AddSubPin(IPin* pin) = 0;
    // E_FAIL while connected; a pin not in the list changes nothing.
    virtual HRESULT RemoveSubPin(IPin* pin) = 0;
    // The pin's own connection step and disconnection, without the sub-pins.
    virtual HRESULT ConnectSelf(IPin* peer, const MEDIA_TYPE* type) = 0;
    virtual HRESULT DisconnectSelf() = 0;

    unsigned GetSubPinCount() const { return unsigned(const_cast<CMultiPin*>(this)->m_subPins.GetSize()); }
    // Null and E_FAIL past the last sub-pin.
    HRESULT GetSubPin(unsigned index, IPin** pin)
    {
        if (index >= GetSubPinCount()) {
            *pin = nullptr;
            return E_FAIL;
        }
        *pin = m_subPins[int(index)];
        return S_OK;
    }

protected:
    // Shared by both templates; `self` is the multi pin as an IPin.
    HRESULT AddSubPinOf(IPin* self, IPin* pin)
    {
        if (self->ConnectedPins(nullptr, nullptr) == S_OK)
            return E_FAIL;
        m_subPins.Add(pin);
        return S_OK;
    }
    HRESULT RemoveSubPinOf(IPin* self, IPin* pin)
    {
        if (self->ConnectedPins(nullptr, nullptr) == S_OK)
            return E_FAIL;
        m_subPins.Remove(pin);
        return S_OK;
    }

    ulDArray<IPin*> m_subPins;
};

// ---- allocators ------------------------------------------------------------------------------

class CMultiAllocator {
public:
    CMultiAllocator() : m_allocators(2) {}
    virtual ~CMultiAllocator() = default;
    CMultiAllocator(const CMultiAllocator&) = delete;
    CMultiAllocator& operator=(const CMultiAllocator&) = delete;

    virtual HRESULT AddAllocator(IMemRingAllocator* allocator) = 0;
    // An allocator not in the list changes nothing.
    virtual HRESULT RemoveAllocator(IMemRingAllocator* allocator) = 0;

    unsigned GetCount() const { return unsigned(const_cast<CMultiAllocator*>(this)->m_allocators.GetSize()); }
    // Null and E_FAIL past the last sub-allocator.
    HRESULT GetAllocator(unsigned index, IMemRingAllocator** allocator)
    {
        if (index >= GetCount()) {
            *allocator = nullptr;
            return E_FAIL;
        }
        *allocator = m_allocators[int(index)];
        return S_OK;
    }

protected:
    ulDArray<IMemRingAllocator*> m_allocators;
};

// A ring allocator whose own ring serves the multi pin itself and whose
// sub-allocator i serves sub-pin i. Commit, Decommit and SetBuffer act on
// itself and then on every sub-allocator, whose results are not reported.
class CMultiRingAllocator : public CMemRingAllocator, public CMultiAllocator {
public:
    explicit CMultiRingAllocator(bool local) : CMemRingAllocator(local) {}
    CMultiRingAllocator(int& bufferPoolIndex, bool local) : CMemRingAllocator(bufferPoolIndex, local) {}

    HRESULT Commit() override;
    HRESULT Decommit(bool freeBuffers) override;
    HRESULT SetBuffer(BYTE* buffer, long size) override;
    HRESULT SetBuffer(BYTE* buffer, long size, const char* name) override;
    HRESULT AddAllocator(IMemRingAllocator* allocator) override;
    HRESULT RemoveAllocator(IMemRingAllocator* allocator) override;
};

// ---- the pin templates -----------------------------------------------------------------------

// T is an input pin class.
template <class T>
class CMultiInputPin : public CMultiPin, public T {
public:
    CMultiInputPin() = default;

    HRESULT AddSubPin(IPin* pin) override { return AddSubPinOf(this, pin); }
    HRESULT RemoveSubPin(IPin* pin) override { return RemoveSubPinOf(this, pin); }
    // Input pins do not start connections.
    HRESULT ConnectSelf(IPin*, const MEDIA_TYPE*) override { return E_WRONG_DIRECTION; }
    HRESULT DisconnectSelf() override { return T::Disconnect(); }

    // Keeps the multi allocator and hands sub-allocator i to sub-pin i, for
    // as many sub-pins as it has sub-allocators.
    HRESULT SetAllocator(IMemAllocator* allocator) override
    {
        unsigned n = GetSubPinCount();
        T::SetAllocator(allocator);
        CMultiAllocator* multi = dynamic_cast<CMultiAllocator*>(allocator);
        DASSERT_AT(multi != nullptr, multipin_detail::kSource, 162);
        if (multi->GetCount() < n)
            n = multi->GetCount();
        for (unsigned i = 0; i < n; ++i) {
            IMemRingAllocator* sub = nullptr;
            multi->GetAllocator(i, &sub);
            m_subPins[int(i)]->SetAllocator(sub);
        }
        return S_OK;
    }

    // Disconnects the pin, then its leading connected sub-pins (counting
    // stops at the first one that is not connected).
    HRESULT Disconnect() override
    {
        HRESULT hr = DisconnectSelf();
        if (hr != S_OK)
            return hr;
        int connected = 0;
        while (connected < m_subPins.GetSize() && m_subPins[connected]->ConnectedPins(nullptr, nullptr) == S_OK)
            ++connected;
        for (int i = 0; i < connected; ++i)
            m_subPins[i]->Disconnect();
        return S_OK;
    }
};

// T is an output pin class.
template <class T>
class CMultiOutputPin : public CMultiPin, public T {
public:
    CMultiOutputPin() = default;

    HRESULT AddSubPin(IPin* pin) override { return AddSubPinOf(this, pin); }
    HRESULT RemoveSubPin(IPin* pin) override { return RemoveSubPinOf(this, pin); }
    // E_WRONG_CLASS for a peer that is no multi pin.
    HRESULT ConnectSelf(IPin* peer, const MEDIA_TYPE* type) override
    {
        if (peer == nullptr || dynamic_cast<CMultiPin*>(peer) == nullptr)
            return E_WRONG_CLASS;
        return T::Connect(peer, type);
    }
    HRESULT DisconnectSelf() override { return T::Disconnect(); }

    // Connects the pin, then sub-pin i to the peer's sub-pin i with the same
    // media type; the sub-pins' results are not reported.
    HRESULT Connect(IPin* peer, const MEDIA_TYPE* type) override
    {
        HRESULT hr = ConnectSelf(peer, type);
        if (hr != S_OK)
            return hr;
        CMultiPin* other = dynamic_cast<CMultiPin*>(peer);
        DASSERT_AT(other != nullptr, multipin_detail::kSource, 300);
        DASSERT_AT(other->GetSubPinCount() == GetSubPinCount(), multipin_detail::kSource, 302);
        for (unsigned i = 0; i < GetSubPinCount(); ++i) {
            IPin* sub = nullptr;
            other->GetSubPin(i, &sub);
            m_subPins[int(i)]->Connect(sub, type);
        }
        return S_OK;
    }
};
