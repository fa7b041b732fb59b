// Fan-out of an output pin to its input pins.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filters_fixture.h"

namespace pin_fanout_test {

namespace {

using namespace filters_test;

// One output pin fanning out to three input pins of three filters.
struct FanOut {
    CallLog log;
    TestFilter up;
    TestFilter down[3];
    TestOutputPin out;
    std::unique_ptr<TestInputPin> in[3];

    explicit FanOut(int inputs = 3)
    {
        AddPin(up, out, "Out");
        for (int i = 0; i < inputs; ++i) {
            in[i] = std::make_unique<TestInputPin>("in" + std::to_string(i), &log);
            AddPin(down[i], *in[i], "In");
            EXPECT_EQ(out.Connect(in[i].get(), nullptr), S_OK);
        }
        up.SetState(FILTER_RUNNING);
        for (TestFilter& f : down)
            f.SetState(FILTER_RUNNING);
    }
    int StreamState(int i)
    {
        int state = -1;
        in[i]->GetStreamState(&state);
        return state;
    }
};

TEST(PinFanOut, DeliversToEachInputPinInConnectionOrder)
{
    FanOut f(2);
    TestSample sample;
    EXPECT_EQ(f.out.Deliver(&sample), S_OK);
    EXPECT_EQ(sample.releases.load(), 1);
    EXPECT_EQ(f.log.Entries(), (std::vector<std::string>{"in0: sample", "in1: sample"}));
    EXPECT_EQ(f.StreamState(0), PIN_STREAM_IDLE);
    EXPECT_EQ(f.StreamState(1), PIN_STREAM_IDLE);
}

TEST(PinFanOut, AStoppedFilterEndsTheDeliveryAndKeepsTheCallersReference)
{
    FanOut f;
    f.down[1].SetState(FILTER_STOPPED);
    TestSample sample;
    EXPECT_EQ(f.out.Deliver(&sample), S_FALSE);
    EXPECT_EQ(f.log.Entries(), std::vector<std::string>{"in0: sample"});
    EXPECT_EQ(sample.releases.load(), 0);
    EXPECT_EQ(f.StreamState(0), PIN_STREAM_IDLE);
    EXPECT_EQ(f.StreamState(1), PIN_STREAM_RECEIVING);
}

TEST(PinFanOut, DeliverWithoutInputPinsReleasesTheSampleOnce)
{
    FanOut f(0);
    TestSample sample;
    EXPECT_EQ(f.out.Deliver(&sample), E_PIN_NOT_CONNECTED);
    EXPECT_EQ(sample.releases.load(), 1);
    BYTE data[] = "x";
    EXPECT_EQ(f.out.Deliver(data, 1), E_PIN_NOT_CONNECTED);
    EXPECT_EQ(f.out.DeliverFlush(), E_PIN_NOT_CONNECTED);
    EXPECT_EQ(f.out.EndOfStream(3), S_OK);
    EXPECT_EQ(f.out.NotifyWritePointer(), S_OK);
    EXPECT_EQ(f.out.Notice(1), S_OK);
}

TEST(PinFanOut, DeliverGivesTheLastInputPinsResult)
{
    struct Case {
        HRESULT first, second, result;
        bool reported;
    };
    const Case cases[] = {
        {E_FAIL, S_OK, S_OK, true},
        {S_OK, E_FAIL, E_FAIL, true},
        {S_FALSE, S_FALSE, S_FALSE, true},
        {S_OK, S_OK, S_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
        FanOut f(2);
        f.in[0]->receiveResult = c.first;
        f.in[1]->receiveResult = c.second;
        BYTE data[] = "abc";
        EXPECT_EQ(f.out.Deliver(data, 3), c.result);
        EXPECT_EQ(f.log.Entries(), (std::vector<std::string>{"in0: data 3 abc", "in1: data 3 abc"}));

        // Sample deliveries report refusals and go on to the next pin.
        TestSample sample;
        HRESULT hr = S_OK;
        std::string printed = Printed([&] { hr = f.out.Deliver(&sample); });
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(sample.releases.load(), 1);
        EXPECT_EQ(printed.find("[DASSERT] CPin:") != std::string::npos, c.reported) << printed;
    }
}

// Every locked operation reaches a running input pin and stops at the first
// stopped one.
TEST(PinFanOut, LockedOperationsStopAtAStoppedFilter)
{
    struct Case {
        const char* name;
        std::function<HRESULT(TestOutputPin&)> call;
        const char* entry;
        HRESULT whenDone;
    };
    static BYTE data[] = "zz";
    const Case cases[] = {
        {"Deliver data", [](TestOutputPin& p) { return p.Deliver(data, 2); }, "data 2 zz", S_OK},
        {"DeliverPrivateInfo typed", [](TestOutputPin& p) { return p.DeliverPrivateInfo(7, data, 2); }, "info 7 2",
         S_OK},
        {"DeliverPrivateInfo", [](TestOutputPin& p) { return p.DeliverPrivateInfo(data, 2); }, "info 2", S_OK},
        {"EndOfStream", [](TestOutputPin& p) { return p.EndOfStream(5); }, "eos 5", S_OK},
        {"NotifyWritePointer", [](TestOutputPin& p) { return p.NotifyWritePointer(); }, "notify", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FanOut f(2);
            EXPECT_EQ(c.call(f.out), c.whenDone);
            std::string tail = std::string(": ") + c.entry;
            EXPECT_EQ(f.log.Entries(), (std::vector<std::string>{"in0" + tail, "in1" + tail}));
        }
        {
            FanOut f(2);
            f.down[0].SetState(FILTER_STOPPED);
            EXPECT_EQ(c.call(f.out), S_FALSE);
            EXPECT_TRUE(f.log.Entries().empty());
        }
    }
}

TEST(PinFanOut, NoticeEndsAtTheFirstRefusal)
{
    FanOut f;
    f.down[0].SetState(FILTER_STOPPED);  // Notice takes no lock and looks at no state
    f.in[1]->noticeResult = E_FAIL;
    EXPECT_EQ(f.out.Notice(9), E_FAIL);
    EXPECT_EQ(f.log.Entries(), (std::vector<std::string>{"in0: notice 9", "in1: notice 9"}));
}

TEST(PinFanOut, AllocatorGoesToEveryInputPin)
{
    FanOut f(2);
    TestRingAllocator ring;
    EXPECT_EQ(f.out.SetAllocator(&ring), S_OK);
    IMemAllocator* got = nullptr;
    EXPECT_EQ(f.in[1]->GetAllocator(&got), S_OK);
    EXPECT_EQ(got, &ring);
    got = nullptr;
    EXPECT_EQ(f.out.GetAllocator(&got), S_OK);
    EXPECT_EQ(got, &ring);

    // Two input pins on one ring: the word is written once per pin.
    BYTE position[4];
    EXPECT_EQ(f.out.SetWritePointer(position), S_OK);
    EXPECT_EQ(ring.writes, (std::vector<BYTE*>{position, position}));

    // A pin whose allocator is no ring is reported; the others still get it.
    TestPlainAllocator plain;
    f.in[0]->SetAllocator(&plain);
    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = f.out.SetWritePointer(position); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(printed.find("[DASSERT] CPin:"), std::string::npos);
    EXPECT_EQ(ring.writes.size(), 3u);
}

TEST(PinFanOut, AllocatorCallsNeedAConnectedPin)
{
    FanOut f(0);
    IMemAllocator* got = nullptr;
    TestRingAllocator ring;
    std::string printed = Printed([&] {
        EXPECT_EQ(f.out.GetAllocator(&got), E_PIN_NOT_CONNECTED);
        EXPECT_EQ(f.out.SetAllocator(&ring), E_PIN_NOT_CONNECTED);
    });
    EXPECT_NE(printed.find("ERROR_DETECT in CPin:"), std::string::npos);
    EXPECT_EQ(f.out.SetWritePointer(nullptr), E_PIN_NOT_CONNECTED);
}

// DeliverFlush holds the input pin's receive mutex while its Flush waits
// for the filter to end the flush.
TEST(PinFanOut, DeliverFlushWaitsForTheFilter)
{
    FanOut f(1);
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        EXPECT_EQ(f.out.DeliverFlush(), S_OK);
        done = true;
    });
    ASSERT_TRUE(Eventually([&] { return f.down[0].IsFlushing(); }));
    EXPECT_FALSE(done.load());
    f.down[0].EndFlush();
    flusher.join();
    EXPECT_FALSE(f.down[0].IsFlushing());
    EXPECT_EQ(f.log.Entries(), std::vector<std::string>{"in0: flush"});
}

// The filter stops under its input pin's receive mutex while a DeliverFlush
// holds that mutex waiting for the filter to end the flush, which it never
// does: the stop asks first, the flush's wait sees the request at its next
// 100 ms poll of board time and gives the mutex back, and the stop takes
// it and stops the filter. On a thread, so that the test ends also when
// the two wait for each other (then the flush is ended).
TEST(PinFanOut, AStopUnderTheReceiveMutexEndsAFlushWaitingThere)
{
    BoardClock().set_wait_slice_ms(5);
    FanOut f(1);
    std::thread flusher([&] { EXPECT_EQ(f.out.DeliverFlush(), S_OK); });
    EXPECT_TRUE(Eventually([&] { return f.down[0].IsFlushing(); }));
    std::atomic<bool> stopped{false};
    std::atomic<int64_t> waitedMs{0};
    std::thread stopper([&] {
        const int64_t asked = BoardNowMs();
        f.down[0].StopUnder(f.in[0].get());
        waitedMs = BoardNowMs() - asked;
        stopped = true;
    });
    const bool inTime = Eventually([&] { return stopped.load(); });
    if (!inTime)
        f.down[0].EndFlush();
    stopper.join();
    flusher.join();
    BoardClock().set_wait_slice_ms(50);
    EXPECT_TRUE(inTime) << "the stop waits for the flush, the flush for the stop";
    // One poll, or two when the request comes as the flush looks.
    EXPECT_LE(waitedMs.load(), 200);
    EXPECT_EQ(f.down[0].State(), FILTER_STOPPED);
    EXPECT_TRUE(f.down[0].IsFlushing()) << "nobody ended the flush";
    EXPECT_EQ(f.log.Entries(), std::vector<std::string>{"in0: flush"});
}

// ---- deliveries racing a stop -------------------------------------------------------------------

// Counts the samples it receives and those that arrive after its filter
// stopped under the receive mutex.
class CountingPin : public CBaseInputPin {
public:
    HRESULT Receive(IMediaSample*) override
    {
        if (static_cast<TestFilter*>(m_pFilter)->stoppedUnderLock)
            ++late;
        ++received;
        return S_OK;
    }
    std::atomic<int> received{0};
    int late = 0;  // under the receive mutex
};

TEST(PinFanOut, NoDeliveryReachesAPinAfterItsFilterStopped)
{
    TestFilter up, down;
    TestOutputPin out;
    CountingPin in;
    AddPin(up, out, "Out");
    AddPin(down, in, "In");
    ASSERT_EQ(out.Connect(&in, nullptr), S_OK);
    up.SetState(FILTER_RUNNING);
    down.SetState(FILTER_RUNNING);

    TestSample sample;
    std::atomic<int> delivered{0};
    auto deliver = [&] {
        while (out.Deliver(&sample) == S_OK)
            ++delivered;
        // Once stopped, the pin stays closed.
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(out.Deliver(&sample), S_FALSE);
    };
    std::thread a(deliver), b(deliver);
    ASSERT_TRUE(Eventually([&] { return in.received.load() >= 2000; }));
    down.StopUnder(&in);
    a.join();
    b.join();

    EXPECT_EQ(in.late, 0);
    EXPECT_EQ(in.received.load(), delivered.load());
    EXPECT_EQ(sample.releases.load(), delivered.load());
}

}  // namespace

}  // namespace pin_fanout_test
