// The file authoring filter and its data output writer on a simulated board:
// a fresh board root (the recording disk /hdd), a flow manager that reads the
// filters' events and can refuse them by code, media samples of a small list
// allocator, and outside tools (ffmpeg, ffprobe) run on the host files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dvdvr/authoring/CDataOutput.h"
#include "dvdvr/authoring/CFileAuthoring.h"
#include "filestore/gfile.h"
#include "filters/CFlowManager.h"
#include "filters/CMemListAllocator.h"
#include "recording/CDVDProgMux.h"
#include "tests/common/eventually.h"
#include "tests/dvdfile/dvd_fixture.h"
#include "tests/recording/mpeg_streams.h"

// A flow whose Notify refuses a code a set number of times (-1: always).
class AuthoringFlow : public CFlowManager {
public:
    AuthoringFlow() : CFlowManager(false) {}
    HRESULT Notify(long evCode, long sizeInLongs, long* pData) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_watch)
                m_watch(evCode);
            auto it = m_refusals.find(evCode);
            if (it != m_refusals.end() && it->second != 0) {
                if (it->second > 0)
                    --it->second;
                return E_FAIL;
            }
        }
        return CFlowManager::Notify(evCode, sizeInLongs, pData);
    }
    void Refuse(long code, int times)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_refusals[code] = times;
    }
    int Refusals(long code)
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_refusals[code];
    }
    // Runs on the notifying thread as each event is notified.
    void Watch(std::function<void(long code)> fn)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_watch = std::move(fn);
    }

private:
    std::mutex m_lock;
    std::map<long, int> m_refusals;
    std::function<void(long)> m_watch;
};

class AuthoringTest : public DvdTest {
protected:
    static constexpr uint32_t kBlock = DATA_OUTPUT_BLOCK_SIZE;

    void SetUp() override
    {
        DvdTest::SetUp();
        make_dir("/hdd");
        allocator_ = new CMemListAllocator(true);
        ALLOCATOR_PROPERTIES request = {16, 16384, 4, 0}, actual{};
        ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
        ASSERT_EQ(allocator_->Commit(), S_OK);
    }

    void TearDown() override
    {
        allocator_->Decommit(true);
        delete allocator_;
        DvdTest::TearDown();
    }

    // A sample of the test's allocator holding `bytes`.
    IMediaSample* Sample(const std::string& bytes) { return SampleOf(allocator_, bytes); }

public:
    // Helpers the other authoring fixtures share.
    static IMediaSample* SampleOf(IMemListAllocator* allocator, const std::string& bytes)
    {
        IMediaSample* s = nullptr;
        EXPECT_EQ(allocator->GetBuffer(&s, 1), S_OK);
        BYTE* begin = nullptr;
        s->GetBeginPointer(&begin);
        memcpy(begin, bytes.data(), bytes.size());
        s->SetActualPointer(begin, ULONG(bytes.size()));
        return s;
    }

    // The next event of the flow, waited for up to 10 s of real time, each
    // try a wait of 100 ms of board time (a virtual-time wait nobody ends
    // gives up early); -1 when none came.
    static long NextEvent(CFlowManager& flow, int realMs = 10000)
    {
        const std::optional<long> event = EventuallyValue(
            [&]() -> std::optional<long> {
                EVId id = 0;
                long code = 0, size = 0, *params = nullptr;
                if (flow.GetEvent(&id, &code, &size, &params, 100) != S_OK)
                    return std::nullopt;
                flow.FreeEventParams(id);
                return code;
            },
            std::chrono::milliseconds(realMs));
        return event.value_or(-1);
    }

    // Events already queued, without waiting.
    static std::vector<long> QueuedEvents(CFlowManager& flow)
    {
        std::vector<long> out;
        EVId id = 0;
        long code = 0, size = 0, *params = nullptr;
        while (flow.GetEvent(&id, &code, &size, &params, 0) == S_OK) {
            flow.FreeEventParams(id);
            out.push_back(code);
        }
        return out;
    }

    // Events up to and including the first FE_RECORD_STOP.
    static std::vector<long> EventsToStop(CFlowManager& flow)
    {
        std::vector<long> out;
        for (long code = 0; code != FE_RECORD_STOP && code != -1;) {
            code = NextEvent(flow);
            out.push_back(code);
        }
        return out;
    }

    // A host command's standard output.
    static std::string Run(const std::string& command) { return recording_test::Probe(command); }

    static size_t Count(const std::string& text, const std::string& what) { return size_t(count_of(text, what)); }

protected:
    CMemListAllocator* allocator_ = nullptr;
};
