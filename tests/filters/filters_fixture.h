// Small filters, pins, samples and allocators of the framework tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CFlowManager.h"
#include "filters/CMediaSample.h"
#include "filters/CMemRingAllocator.h"
#include "filters/CPin.h"
#include "sim/board/board.h"
#include "tests/common/console_capture.h"
#include "tests/common/eventually.h"
#include "tests/common/flow_manager_stub.h"

namespace filters_test {

// A filter whose state the test sets directly, as a concrete filter's
// worker completes a transition.
class TestFilter : public CBaseFilter {
public:
    void SetState(FILTER_STATE state)
    {
        m_targetState = state;
        m_state = state;
    }
    // Stops while holding the pin's receive mutex, so that no delivery
    // reaches the pin afterwards.
    void StopUnder(CBaseInputPin* pin)
    {
        LockForStop(pin);
        SetState(FILTER_STOPPED);
        stoppedUnderLock = true;
        pin->Unlock();
    }
    FILTER_STATE State() const { return m_state.load(); }
    FILTER_STATE Target() const { return m_targetState.load(); }

    bool stoppedUnderLock = false;  // under the pin's receive mutex
};

// Ordered log of the calls reaching the test pins.
class CallLog {
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// An input pin that logs every call into it, refuses media types of one
// major type and answers its receives with a set result.
class TestInputPin : public CBaseInputPin {
public:
    explicit TestInputPin(std::string tag = "in", CallLog* log = nullptr) : m_tag(std::move(tag)), m_log(log) {}

    HRESULT ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt) override
    {
        ++receiveConnectionCalls;
        return CBaseInputPin::ReceiveConnection(connector, mt);
    }
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override
    {
        return mt->majortype == refusedMajor ? S_FALSE : S_OK;
    }
    HRESULT Receive(IMediaSample*) override { return Record("sample", receiveResult); }
    HRESULT Receive(BYTE* data, long length) override
    {
        return Record("data " + std::to_string(length) + " " + std::string(reinterpret_cast<char*>(data)),
                      receiveResult);
    }
    HRESULT PrivateInfo(int infoType, BYTE*, int length) override
    {
        return Record("info " + std::to_string(infoType) + " " + std::to_string(length), S_OK);
    }
    HRESULT PrivateInfo(BYTE*, int length) override { return Record("info " + std::to_string(length), S_OK); }
    HRESULT EndOfStream(unsigned int id) override { return Record("eos " + std::to_string(id), S_OK); }
    HRESULT NotifyWritePointer() override { return Record("notify", S_OK); }
    HRESULT Notice(long code) override { return Record("notice " + std::to_string(code), noticeResult); }
    HRESULT Flush() override
    {
        Record("flush", S_OK);
        return CBaseInputPin::Flush();
    }

    int receiveConnectionCalls = 0;
    int refusedMajor = -1;
    HRESULT receiveResult = S_OK;
    HRESULT noticeResult = S_OK;

private:
    HRESULT Record(const std::string& what, HRESULT result)
    {
        if (m_log != nullptr)
            m_log->Add(m_tag + ": " + what);
        return result;
    }

    std::string m_tag;
    CallLog* m_log;
};

// An output pin that refuses media types of one major type.
class TestOutputPin : public CBaseOutputPin {
public:
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override
    {
        return mt->majortype == refusedMajor ? S_FALSE : S_OK;
    }
    void SetOwnType(const CMediaType& mt) { m_mt = mt; }
    int Links() const { return const_cast<TestOutputPin*>(this)->m_connectedPins.GetSize(); }

    int refusedMajor = -1;
};

// A sample that only counts its releases.
class TestSample : public IMediaSample {
public:
    HRESULT GetActualSize(ULONG*) override { return E_FAIL; }
    HRESULT GetAcutaulPointer(BYTE**) override { return E_FAIL; }
    HRESULT GetBeginSize(ULONG*) override { return E_FAIL; }
    HRESULT GetBeginPointer(BYTE**) override { return E_FAIL; }
    uint32_t GetPhysicalAddress(BYTE*) override { return 0; }
    BYTE* GetNonCachedAddress(BYTE*) override { return nullptr; }
    HRESULT GetNonCachedBeginPointer(BYTE**) override { return E_FAIL; }
    HRESULT SetActualPointer(BYTE*, ULONG) override { return E_FAIL; }
    HRESULT Release() override
    {
        ++releases;
        return S_OK;
    }
    HRESULT AddRef() override { return S_OK; }
    std::atomic<int> releases{0};
};

// A local ring allocator that records the write pointers it is given.
class TestRingAllocator : public CMemRingAllocator {
public:
    TestRingAllocator() : CMemRingAllocator(true) {}
    HRESULT SetWritePointer(BYTE* p) override
    {
        writes.push_back(p);
        return S_OK;
    }
    std::vector<BYTE*> writes;
};

// An allocator that is no ring.
class TestPlainAllocator : public IMemAllocator {
public:
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit(bool) override { return S_OK; }
    HRESULT IsCommitted() override { return S_OK; }
    HRESULT GetAllocatorKind(long* kind) override
    {
        *kind = 2;
        return S_OK;
    }
};

// A flow manager that records the clocks it is given and refuses events;
// it keeps no graph. A class of this namespace, so that calls given one
// find the fixture's helpers.
class TestFlowManager : public ::StubFlowManager {
};

// Adds a pin under a name given as text.
inline bool AddPin(CBaseFilter& filter, CBasePin& pin, const std::string& name)
{
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    return filter.AddPin(&pin, copy.data());
}

inline bool JoinFlow(CBaseFilter& filter, IFlowManager* manager, const std::string& name)
{
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    return filter.JoinFlow(manager, copy.data()) == S_OK;
}

inline sim::Clock& BoardClock() { return sim::Board::get().clock(); }
inline int64_t BoardNowMs() { return sim::to_ns(BoardClock().realtime()) / 1000000; }

}  // namespace filters_test
