// The flow manager's run control, its events and event thread, and its
// debug commands.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "filters/CReferenceClock.h"
#include "flow_fixture.h"

namespace flow_control_test {

namespace {

using namespace filters_test;

using Log = std::vector<std::string>;

// Three filters A -> B -> C whose transitions complete after two looks at
// their state.
struct Chain {
    CallLog log;
    CFlowManager flow{false};
    Node a{"A", &log}, b{"B", &log}, c{"C", &log};

    Chain()
    {
        Add(flow, a);
        Add(flow, b);
        Add(flow, c);
        EXPECT_EQ(Link(flow, a, b), S_OK);
        EXPECT_EQ(Link(flow, b, c), S_OK);
        for (Node* n : {&a, &b, &c})
            n->filter.settlePolls = 2;
    }
    void SetAll(FILTER_STATE state)
    {
        for (Node* n : {&a, &b, &c})
            n->filter.SetState(state);
    }
    // The log without the completions.
    Log Calls()
    {
        Log calls;
        for (const std::string& e : log.Entries())
            if (e.find(" now ") == std::string::npos)
                calls.push_back(e);
        return calls;
    }
};

size_t IndexOf(const Log& log, const std::string& entry)
{
    return size_t(std::find(log.begin(), log.end(), entry) - log.begin());
}

TEST(FlowControl, RunPausesLastToFirstThenRuns)
{
    Chain chain;
    chain.b.filter.busyAnswers = 2;
    ASSERT_EQ(chain.flow.Run(), S_FALSE);
    EXPECT_EQ(chain.Calls(), (Log{"C pause 5", "B pause 5", "B pause 5", "B pause 5", "A pause 5", "C run",
                                  "B run", "A run"}));
    EXPECT_EQ(chain.b.filter.calls, 4);  // three pauses, one run
    // All three had reported paused before the first of them was run.
    Log log = chain.log.Entries();
    size_t firstRun = IndexOf(log, "C run");
    for (const char* done : {"A now 1", "B now 1", "C now 1"})
        EXPECT_LT(IndexOf(log, done), firstRun) << done;

    FILTER_STATE state = FILTER_STOPPED;
    EXPECT_EQ(chain.flow.GetState(-1, &state), S_OK);
    EXPECT_EQ(state, FILTER_RUNNING);
}

TEST(FlowControl, RunOnAPausedFlowOnlyRuns)
{
    Chain chain;
    chain.SetAll(FILTER_PAUSED);
    ASSERT_EQ(chain.flow.Run(), S_FALSE);
    EXPECT_EQ(chain.Calls(), (Log{"C run", "B run", "A run"}));
    chain.SetAll(FILTER_RUNNING);
    size_t before = chain.log.Entries().size();
    ASSERT_EQ(chain.flow.Run(), S_FALSE);
    EXPECT_EQ(chain.log.Entries().size(), before);
}

// The rate goes back to normal first; an audio decoder lets the flow take
// rate 256.
TEST(FlowControl, StopOnARunningFlowResetsTheRatePausesThenStops)
{
    CallLog log;
    CFlowManager flow(false);
    SeekingFilter decoder("D", &log, FILTER_TYPE_AUDIO_DECODER);
    Node a("A", &log);
    Add(flow, a);
    Add(flow, decoder, "D");
    a.filter.SetState(FILTER_RUNNING);
    decoder.SetState(FILTER_RUNNING);
    decoder.settlePolls = 1;
    Printed([&] { ASSERT_EQ(flow.SetRate(512), S_OK); });
    size_t before = log.Entries().size();

    std::string printed = Printed([&] { ASSERT_EQ(flow.Stop(), S_FALSE); });
    Log entries = log.Entries();
    Log calls;
    for (size_t i = before; i < entries.size(); ++i)
        if (entries[i].find(" now ") == std::string::npos)
            calls.push_back(entries[i]);
    EXPECT_EQ(calls, (Log{"A param 0 256 4", "D param 0 256 4", "D rate 256 256", "D pause 3", "A pause 3",
                          "D stop", "A stop"}));
    EXPECT_LT(IndexOf(entries, "D now 1"), IndexOf(entries, "D stop"));
    long rate = 0;
    flow.GetRate(&rate);
    EXPECT_EQ(rate, 256);
}

TEST(FlowControl, NothingToDoCallsNoFilter)
{
    {
        Chain chain;
        chain.SetAll(FILTER_PAUSED);
        EXPECT_EQ(chain.flow.Pause(), S_FALSE);
        EXPECT_TRUE(chain.log.Entries().empty());
    }
    {
        Chain chain;
        EXPECT_EQ(chain.flow.Stop(), S_FALSE);
        EXPECT_TRUE(chain.log.Entries().empty());
        long rate = -1;
        chain.flow.GetRate(&rate);
        EXPECT_EQ(rate, 0);
    }
    CFlowManager empty(false);
    FILTER_STATE state = FILTER_PAUSED;
    EXPECT_EQ(empty.Run(), S_FALSE);
    EXPECT_EQ(empty.Pause(), S_FALSE);
    EXPECT_EQ(empty.Stop(), S_FALSE);
    EXPECT_EQ(empty.Step(), S_FALSE);
    EXPECT_EQ(empty.GetState(-1, &state), S_FALSE);
    EXPECT_EQ(state, FILTER_PAUSED);
}

TEST(FlowControl, PauseFromRunningAndFromStopped)
{
    Chain chain;
    chain.SetAll(FILTER_RUNNING);
    ASSERT_EQ(chain.flow.Pause(), S_FALSE);
    EXPECT_EQ(chain.Calls(), (Log{"C pause 4", "B pause 4", "A pause 4"}));
}

// A filter that refuses to pause (a muxer or decoder with a pin left
// unconnected) would keep Run, Pause and Stop waiting for all to agree while
// they hold the state lock: Run and Pause answer E_FAIL with the flow
// stopped again, and Stop stops every filter all the same.
TEST(FlowControl, AFilterThatRefusesToPauseLeavesTheFlowStopped)
{
    using Refusal = LogFilter::Refusal;
    struct Case {
        const char* what;
        FILTER_STATE from;
        Refusal refusal;
        HRESULT (CFlowManager::*call)();
        HRESULT result;
        Log calls;
    } cases[] = {
        {"run, refused at once", FILTER_STOPPED, Refusal::AtOnce, &CFlowManager::Run, E_FAIL,
         {"C pause 5", "B pause 5", "A pause 5", "C stop", "A stop"}},
        {"run, refused after pending", FILTER_STOPPED, Refusal::AfterPending, &CFlowManager::Run, E_FAIL,
         {"C pause 5", "B pause 5", "A pause 5", "C stop", "A stop"}},
        {"pause", FILTER_STOPPED, Refusal::AtOnce, &CFlowManager::Pause, E_FAIL,
         {"C pause 4", "B pause 4", "A pause 4", "C stop", "A stop"}},
        {"stop", FILTER_RUNNING, Refusal::AtOnce, &CFlowManager::Stop, S_FALSE,
         {"A param 0 256 4", "B param 0 256 4", "C param 0 256 4", "C pause 3", "B pause 3", "A pause 3", "C stop",
          "B stop", "A stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain;
        chain.SetAll(c.from);
        chain.b.filter.pauseRefusal = c.refusal;
        std::atomic<HRESULT> result{0};
        std::string printed = Printed([&] {
            std::thread call([&] { result = (chain.flow.*c.call)(); });
            EXPECT_TRUE(Eventually([&] { return result.load() != 0; }));
            if (result.load() == 0)
                chain.b.filter.SetState(FILTER_PAUSED);  // lets a waiting call go on
            call.join();
        });
        EXPECT_EQ(result.load(), c.result);
        EXPECT_EQ(chain.Calls(), c.calls);
        FILTER_STATE agreed = FILTER_PENDING;
        ASSERT_EQ(chain.flow.GetState(1000, &agreed), S_OK) << "the filters agree";
        ASSERT_EQ(agreed, FILTER_STOPPED);
        if (c.result == E_FAIL) {
            EXPECT_NE(printed.find("filter \"B\" did not pause"), std::string::npos) << printed;
        }
        // The state lock is free and the flow whole: with B willing it runs.
        chain.b.filter.pauseRefusal = Refusal::None;
        ASSERT_EQ(chain.flow.Run(), S_FALSE);
        FILTER_STATE state = FILTER_STOPPED;
        EXPECT_EQ(chain.flow.GetState(-1, &state), S_OK);
        EXPECT_EQ(state, FILTER_RUNNING);
    }
}

// A filter whose stop does not get done keeps its state, and the flow's
// filters then disagree for good: a later Stop, Run, Pause or Step would
// wait for ever for them to agree, Stop, Run and Pause holding the state
// lock. Each takes the flow from where its filters are instead: Stop stops
// every filter not stopped, Run and Pause go as from stopped; Step, which
// needs them to agree, steps none and answers E_FAIL.
TEST(FlowControl, FiltersLeftInDifferentStatesHoldNoLaterCommand)
{
    struct Case {
        const char* what;
        HRESULT (CFlowManager::*call)();
        Log calls;
        FILTER_STATE agreed;  // with B's stop done; FILTER_PENDING: B stays as it was
        HRESULT result = S_FALSE;
    } cases[] = {
        {"stop", &CFlowManager::Stop, {"A param 0 256 4", "B param 0 256 4", "C param 0 256 4", "B stop"},
         FILTER_PENDING},
        {"run", &CFlowManager::Run, {"C pause 5", "B pause 5", "A pause 5", "C run", "B run", "A run"},
         FILTER_RUNNING},
        {"pause", &CFlowManager::Pause, {"C pause 4", "B pause 4", "A pause 4"}, FILTER_PAUSED},
        {"step", &CFlowManager::Step, {}, FILTER_PENDING, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain;
        chain.SetAll(FILTER_RUNNING);
        chain.b.filter.stopFails = true;
        Printed([&] { EXPECT_EQ(chain.flow.Stop(), S_FALSE); });
        FILTER_STATE state = FILTER_RUNNING;
        chain.b.filter.GetState(&state);
        ASSERT_EQ(state, FILTER_PAUSED) << "B paused and was not stopped";
        const size_t before = chain.Calls().size();

        std::atomic<HRESULT> result{0};
        std::string printed = Printed([&] {
            std::thread call([&] { result = (chain.flow.*c.call)(); });
            EXPECT_TRUE(Eventually([&] { return result.load() != 0; }));
            if (result.load() == 0) {
                chain.b.filter.stopFails = false;
                chain.b.filter.SetState(FILTER_STOPPED);  // lets a waiting call go on
            }
            call.join();
        });
        EXPECT_EQ(result.load(), c.result);
        const Log calls = chain.Calls();
        EXPECT_EQ(Log(calls.begin() + long(before), calls.end()), c.calls);
        EXPECT_NE(printed.find("the filters are in different states"), std::string::npos) << printed;
        FILTER_STATE agreed = FILTER_STOPPED;
        if (c.agreed == FILTER_PENDING) {
            EXPECT_EQ(chain.flow.GetState(100, &agreed), E_BUSY_RETRY);
        } else {
            ASSERT_EQ(chain.flow.GetState(1000, &agreed), S_OK);
            EXPECT_EQ(agreed, c.agreed);
        }
        // With B's stop done the flow stops whole.
        chain.b.filter.stopFails = false;
        Printed([&] { EXPECT_EQ(chain.flow.Stop(), S_FALSE); });
        ASSERT_EQ(chain.flow.GetState(1000, &agreed), S_OK);
        EXPECT_EQ(agreed, FILTER_STOPPED);
    }
}

TEST(FlowControl, GetStateWaitsForAgreementOnBoardTime)
{
    CFlowManager flow(false);
    Node first("First"), second("Second");
    Add(flow, first);
    Add(flow, second);
    first.filter.stuck = second.filter.stuck = true;
    first.filter.SetState(FILTER_PENDING);
    FILTER_STATE state = FILTER_STOPPED;
    EXPECT_EQ(flow.GetState(0, &state), S_OK);
    EXPECT_EQ(state, FILTER_PENDING);

    // One pending filter, first or second, keeps the flow busy until the time-out.
    for (Node* pending : {&first, &second}) {
        first.filter.SetState(FILTER_PAUSED);
        pending->filter.SetState(FILTER_PENDING);
        state = FILTER_STOPPED;
        int64_t start = BoardNowMs();
        EXPECT_EQ(flow.GetState(50, &state), E_BUSY_RETRY);
        int64_t waited = BoardNowMs() - start;
        EXPECT_GE(waited, 50);
        EXPECT_LT(waited, 70);
        EXPECT_EQ(state, FILTER_STOPPED);
    }

    // Filters that disagree keep it busy as well; agreement ends the wait.
    first.filter.SetState(FILTER_PAUSED);
    second.filter.SetState(FILTER_RUNNING);
    EXPECT_EQ(flow.GetState(30, &state), E_BUSY_RETRY);
    second.filter.SetState(FILTER_PAUSED);
    EXPECT_EQ(flow.GetState(30, &state), S_OK);
    EXPECT_EQ(state, FILTER_PAUSED);
}

// Step holds the clock's mode at 0, 1, 0, 0 until the next Run restores it.
class FlowStepTest : public BoardTest {
};

TEST_F(FlowStepTest, StepSavesTheClockModeUntilRun)
{
    CallLog log;
    CFlowManager flow(true);
    Node a("A", &log), b("B", &log);
    Add(flow, a);
    Add(flow, b);
    ASSERT_EQ(Link(flow, a, b), S_OK);
    a.filter.SetState(FILTER_PAUSED);
    b.filter.SetState(FILTER_PAUSED);
    IReferenceClock* clock = nullptr;
    a.filter.GetRefClock(&clock);
    ASSERT_NE(clock, nullptr);

    EXPECT_EQ(flow.Step(), S_FALSE);
    EXPECT_EQ(flow.Step(), S_FALSE);
    BYTE mode[4] = {};
    const BYTE stepping[4] = {0, 1, 0, 0};
    clock->GetClockMode(mode);
    EXPECT_EQ(memcmp(mode, stepping, 4), 0);
    EXPECT_EQ(log.Entries(), (Log{"B step", "A step", "B step", "A step"}));

    ASSERT_EQ(flow.Run(), S_FALSE);
    clock->GetClockMode(mode);
    const BYTE start[4] = {0, 1, 1, 0};
    EXPECT_EQ(memcmp(mode, start, 4), 0);
}

// A filter that stays pending for good: Step gives up after 5 s of board
// time, stepping no filter.
TEST(FlowControl, StepGivesUpOnAFilterThatStaysPending)
{
    CallLog log;
    CFlowManager flow(false);
    Node first("First", &log), second("Second", &log);
    Add(flow, first);
    Add(flow, second);
    first.filter.SetState(FILTER_PAUSED);
    second.filter.stuck = true;
    second.filter.SetState(FILTER_PENDING);
    std::atomic<HRESULT> result{0};
    const int64_t start = BoardNowMs();
    const std::string printed = Printed([&] {
        std::thread step([&] { result = flow.Step(); });
        // Board time runs on with the step's polls: past 10 s it waits for ever.
        Eventually([&] { return result.load() != 0 || BoardNowMs() - start > 10000; });
        if (result.load() == 0)
            second.filter.SetState(FILTER_PAUSED);  // lets it go on
        step.join();
    });
    EXPECT_EQ(result.load(), E_FAIL);
    const int64_t waited = BoardNowMs() - start;
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 5500);
    EXPECT_NE(printed.find("Step: a filter is still pending after 5000 ms"), std::string::npos) << printed;
    EXPECT_TRUE(log.Entries().empty());
}

// A filter whose transition never completes would hold Stop, Run and Pause
// for ever, with the state lock that the next command needs: each takes it
// after 5 s of board time for one in another state (Run also for one that
// refused its pause, and stays stopped).
TEST(FlowControl, AFilterThatStaysPendingHoldsNoCommandForEver)
{
    const struct {
        const char* what;
        HRESULT (CFlowManager::*call)();
        HRESULT result;
        int64_t boundsWaited;
    } cases[] = {
        {"stop", &CFlowManager::Stop, S_FALSE, 1},
        {"run", &CFlowManager::Run, E_FAIL, 2},
        {"pause", &CFlowManager::Pause, S_FALSE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain;
        chain.SetAll(FILTER_PAUSED);
        chain.b.filter.stuck = true;
        chain.b.filter.SetState(FILTER_PENDING);
        std::atomic<HRESULT> result{0};
        const int64_t start = BoardNowMs();
        const std::string printed = Printed([&] {
            std::thread call([&] { result = (chain.flow.*c.call)(); });
            // Board time runs on with the polls: past 20 s it waits for ever.
            Eventually([&] { return result.load() != 0 || BoardNowMs() - start > 20000; });
            if (result.load() == 0) {
                chain.b.filter.stuck = false;
                chain.b.filter.SetState(FILTER_PAUSED);  // lets it go on
            }
            call.join();
        });
        EXPECT_EQ(result.load(), c.result);
        const int64_t waited = BoardNowMs() - start;
        EXPECT_GE(waited, 5000 * c.boundsWaited);
        EXPECT_LT(waited, 5000 * c.boundsWaited + 500);
        EXPECT_NE(printed.find("a filter is still pending after 5000 ms"), std::string::npos) << printed;
        // The state lock is free: with B's transitions done the flow stops.
        chain.b.filter.stuck = false;
        Printed([&] { EXPECT_EQ(chain.flow.Stop(), S_FALSE); });
        FILTER_STATE agreed = FILTER_PENDING;
        ASSERT_EQ(chain.flow.GetState(1000, &agreed), S_OK);
        EXPECT_EQ(agreed, FILTER_STOPPED);
    }
}

// Step, Run and Stop on three threads: the stepping mark and the saved
// clock mode change hands under their lock (ThreadSanitizer finds no race).
TEST_F(FlowStepTest, StepRunAndStopOnThreeThreads)
{
    CFlowManager flow(true);
    Node a("A");
    Add(flow, a);
    constexpr int kRounds = 100;
    Printed([&] {
        std::thread stepper([&] {
            for (int i = 0; i < kRounds; ++i)
                flow.Step();
        });
        std::thread runner([&] {
            for (int i = 0; i < kRounds; ++i)
                flow.Run();
        });
        for (int i = 0; i < kRounds; ++i)
            flow.Stop();
        stepper.join();
        runner.join();
    });
    FILTER_STATE state = FILTER_PENDING;
    EXPECT_EQ(flow.GetState(1000, &state), S_OK);
}

// ---- events -----------------------------------------------------------------------------------

// A flow that consumes one event code and routes another through its event
// thread, recording where and when that one was handled.
class EventFlow : public CFlowManager {
public:
    static constexpr long kConsumed = 29;
    static constexpr long kInternal = 40;

    EventFlow() : CFlowManager(false) {}

    bool FilterEvent(long evCode, long*, long) override { return evCode == kConsumed; }
    bool IsInternalEvent(long evCode) override { return evCode == kInternal; }
    HRESULT HandleEvent(long evCode, long* pData, long sizeInLongs) override
    {
        handledPayload = sizeInLongs > 0 ? pData[0] : -1;
        handledAtMs = BoardNowMs();
        handledOn = pid_t(syscall(SYS_gettid));
        handled = true;
        return CFlowManager::HandleEvent(evCode, pData, sizeInLongs);
    }

    std::atomic<bool> handled{false};
    std::atomic<long> handledPayload{0};
    std::atomic<int64_t> handledAtMs{0};
    std::atomic<pid_t> handledOn{0};
};

TEST(FlowEvents, ConsumedEventQueuesNothing)
{
    EventFlow flow;
    EXPECT_EQ(flow.Notify(EventFlow::kConsumed, 0, nullptr), S_OK);
    EVId id = 0;
    long code = 0, size = 0, *params = nullptr;
    EXPECT_EQ(flow.GetEvent(&id, &code, &size, &params, 0), E_EVENT_TIMEOUT);
}

TEST(FlowEvents, EventIsReportedUntilFreed)
{
    CFlowManager flow(false);
    long payload[4] = {11, 12, 13, 14};
    ASSERT_EQ(flow.Notify(60, 4, payload), S_OK);
    ASSERT_EQ(flow.Notify(18, 0, nullptr), S_OK);

    EVId first = 0, second = 0;
    long code = 0, size = 0, *params = nullptr;
    ASSERT_EQ(flow.GetEvent(&first, &code, &size, &params, 0), S_OK);
    ASSERT_EQ(flow.GetEvent(&second, &code, &size, &params, -1), S_OK);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(code, 60);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(std::vector<long>(params, params + 4), (std::vector<long>{11, 12, 13, 14}));

    EXPECT_EQ(flow.FreeEventParams(second), S_OK);
    EVId third = 0;
    ASSERT_EQ(flow.GetEvent(&third, &code, &size, &params, 0), S_OK);
    EXPECT_EQ(code, 18);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(params, nullptr);
    EXPECT_EQ(flow.FreeEventParams(third), S_OK);

    int64_t start = BoardNowMs();
    EXPECT_EQ(flow.GetEvent(&third, &code, &size, &params, 30), E_EVENT_TIMEOUT);
    EXPECT_GE(BoardNowMs() - start, 30);
}

// FreeEventParams after FlushEvents finds its event gone: it answers at
// once and leaves a later event alone.
TEST(FlowEvents, FreeAfterFlushReturnsAtOnce)
{
    CFlowManager flow(false);
    ASSERT_EQ(flow.Notify(13, 0, nullptr), S_OK);
    EVId id = 0;
    long code = 0, size = 0, *params = nullptr;
    ASSERT_EQ(flow.GetEvent(&id, &code, &size, &params, 0), S_OK);
    ASSERT_EQ(flow.FlushEvents(), S_OK);
    EXPECT_EQ(flow.FreeEventParams(id), S_OK);

    ASSERT_EQ(flow.GetEvent(&id, &code, &size, &params, 0), E_EVENT_TIMEOUT);
    ASSERT_EQ(flow.Notify(15, 0, nullptr), S_OK);
    ASSERT_EQ(flow.GetEvent(&id, &code, &size, &params, 0), S_OK);
    ASSERT_EQ(flow.FlushEvents(), S_OK);
    ASSERT_EQ(flow.Notify(16, 0, nullptr), S_OK);
    EXPECT_EQ(flow.FreeEventParams(id), S_OK);
    EVId next = 0;
    ASSERT_EQ(flow.GetEvent(&next, &code, &size, &params, 0), S_OK);
    EXPECT_EQ(code, 16);
}

TEST(FlowEvents, FullQueueLosesTheEvent)
{
    CFlowManager flow(false);
    for (long i = 0; i < 32; ++i)
        ASSERT_EQ(flow.Notify(i, 0, nullptr), S_OK) << i;
    EXPECT_EQ(flow.Notify(99, 0, nullptr), E_FAIL);

    CFlowManager other(false);
    std::vector<long> big(600, 1);
    EXPECT_EQ(other.Notify(30, long(big.size()), big.data()), E_FAIL);
    EXPECT_EQ(other.Notify(30, 24, big.data()), S_OK);
    std::string printed = Printed([&] { EXPECT_EQ(other.Notify(30, -1, big.data()), E_FAIL); });
    EXPECT_NE(printed.find("ERROR_DETECT in CFlowManager:"), std::string::npos);
}

class FlowEventThreadTest : public BoardTest {
};

TEST_F(FlowEventThreadTest, InternalEventIsHandledOnTheFlowManagerThread)
{
    EventFlow flow;
    ASSERT_EQ(flow.StartEventThread(), S_OK);
    EXPECT_EQ(flow.StartEventThread(), S_OK);  // once only
    long payload = 77;
    int64_t raised = BoardNowMs();
    ASSERT_EQ(flow.Notify(EventFlow::kInternal, 1, &payload), S_OK);
    ASSERT_TRUE(Eventually([&] { return flow.handled.load(); }));
    EXPECT_LT(flow.handledAtMs.load() - raised, 200);
    EXPECT_EQ(flow.handledPayload.load(), 77);
    EXPECT_EQ(board().auth().thread_name(flow.handledOn.load()), "FlowManager");

    // It reaches the application with its code alone.
    EVId id = 0;
    long code = 0, size = -1, *params = nullptr;
    ASSERT_EQ(flow.GetEvent(&id, &code, &size, &params, -1), S_OK);
    EXPECT_EQ(code, EventFlow::kInternal);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(flow.FreeEventParams(id), S_OK);

    EXPECT_EQ(flow.StopEventThread(), S_OK);
    EXPECT_EQ(flow.StopEventThread(), S_OK);
}

// ---- debug commands ---------------------------------------------------------------------------

TEST(FlowCommands, SpeedThenGetSpeed)
{
    CFlowManager flow(false);
    SeekingFilter decoder("Audio Decoder", nullptr, FILTER_TYPE_AUDIO_DECODER);
    Add(flow, decoder, "Audio Decoder");
    HRESULT hr = S_FALSE;
    std::string printed = Printed([&] { hr = Command(flow, "Flow:speed 512"); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(printed.find("Flow::speed 512\n"), std::string::npos);
    long rate = 0;
    flow.GetRate(&rate);
    EXPECT_EQ(rate, 512);
    printed = Printed([&] { hr = Command(flow, "getspeed"); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(printed, "Flow::getspeed\nFlow Speed = 512\n");
}

TEST(FlowCommands, FlowLevelCommands)
{
    struct Case {
        const char* text;
        HRESULT result;
        Log calls;
    };
    const Case cases[] = {
        {"Flow:pause", S_OK, {"A pause 4"}},
        {"flow:PLAY", S_OK, {"A pause 5", "A run"}},
        {"Fl\tow:step", S_OK, {"A step"}},
        {"FLOW:stop", S_OK, {}},
        {"Flow:rewind", S_FALSE, {}},
        {"Flow:", S_FALSE, {}},
        {"Flow:speed", S_FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CallLog log;
        CFlowManager flow(false);
        Node a("A", &log);
        Add(flow, a);
        HRESULT hr = S_FALSE;
        Printed([&] { hr = Command(flow, c.text); });
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(log.Entries(), c.calls);
    }
    CFlowManager flow(false);
    std::string printed = Printed([&] { Command(flow, "help"); });
    EXPECT_NE(printed.find("Flow level commands:\n play\n pause\n stop\n step\n getspeed\n speed <rate>"),
              std::string::npos);
}

TEST(FlowCommands, OtherLevelsNameAFilter)
{
    CallLog log;
    CFlowManager flow(false);
    Node in("Audio In Filter", &log), mux("DVD Program Muxer", &log);
    Add(flow, in);
    Add(flow, mux);
    Printed([&] {
        EXPECT_EQ(Command(flow, "dvd program muxer:dump 3"), S_OK);
        EXPECT_EQ(Command(flow, "dvd program muxer:"), S_OK);  // no command
    });
    EXPECT_EQ(log.Entries(), (Log{"DVD Program Muxer ext dump 3"}));

    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = Command(flow, "Encoder:dump"); });
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(printed, "Encoder::dump\nAvailable Filters are :: \nAudio In Filter\nDVD Program Muxer\n");
    // The level stays for a command without one.
    printed = Printed([&] { hr = Command(flow, "getspeed"); });
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_NE(printed.find("Encoder::getspeed\nAvailable Filters are :: "), std::string::npos);
}

// Level names of 100 characters and words of 256 do not fit: refused,
// nothing changes.
TEST(FlowCommands, OverlongTextIsRefused)
{
    CFlowManager flow(false);
    SeekingFilter decoder("D", nullptr, FILTER_TYPE_AUDIO_DECODER);
    Add(flow, decoder, "D");
    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = Command(flow, std::string(100, 'L') + ":dump"); });
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(printed.find("::dump"), std::string::npos);
    Printed([&] { hr = Command(flow, std::string(99, 'L') + ":"); });
    EXPECT_EQ(hr, S_OK);
    Printed([&] { hr = Command(flow, "Flow:getspeed"); });
    EXPECT_EQ(hr, S_OK);

    Printed([&] { hr = Command(flow, "speed 512 " + std::string(256, 'x')); });
    EXPECT_EQ(hr, S_FALSE);
    Printed([&] { hr = Command(flow, "speed " + std::string(256, '5')); });
    EXPECT_EQ(hr, S_FALSE);
    long rate = -1;
    flow.GetRate(&rate);
    EXPECT_EQ(rate, 0);
    Printed([&] { hr = Command(flow, "speed 512 " + std::string(255, 'x') + " " + std::string(300, 'y')); });
    EXPECT_EQ(hr, S_OK);
    flow.GetRate(&rate);
    EXPECT_EQ(rate, 512);
}

}  // namespace

}  // namespace flow_control_test
