// The base filter, its pin enumerator and the flush handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "filters/CEnumPins.h"
#include "filters_fixture.h"

namespace filter_test {

namespace {

using namespace filters_test;

// ---- states -----------------------------------------------------------------------------------

TEST(BaseFilter, ANewFilterAnswersRunAsPending)
{
    TestFilter filter;
    // Starts as a value other than the expected one, so FILTER_STOPPED must have been written by
    // GetState.
    FILTER_STATE state = FILTER_PENDING;
    EXPECT_EQ(filter.GetState(&state), S_OK);
    EXPECT_EQ(state, FILTER_STOPPED);
    // Run only sets the target and reports the change as pending. Nothing in this test completes
    // it, so a second Run gets the same answer.
    EXPECT_EQ(filter.Run(), S_FALSE);
    EXPECT_EQ(filter.GetState(&state), S_OK);
    EXPECT_EQ(state, FILTER_PENDING);
    EXPECT_EQ(filter.Run(), S_FALSE);  // still pending, not running
    EXPECT_EQ(filter.Target(), FILTER_RUNNING);

    TestFilter fresh;
    // A new filter is already stopped, so there is nothing to wait for and Stop answers S_OK at
    // once.
    EXPECT_EQ(fresh.Stop(), S_OK);
    EXPECT_EQ(fresh.State(), FILTER_STOPPED);
}

TEST(BaseFilter, TransitionsAreDoneOrPending)
{
    struct Case {
        const char* name;
        FILTER_STATE from;
        std::function<HRESULT(CBaseFilter&)> call;
        HRESULT result;
        FILTER_STATE state, target;
    };
    auto stop = [](CBaseFilter& f) { return f.Stop(); };
    auto pause = [](CBaseFilter& f) { return f.Pause(FILTER_FLOW_RUN); };
    auto run = [](CBaseFilter& f) { return f.Run(); };
    auto step = [](CBaseFilter& f) { return f.Step(); };
    // The result is S_OK only where the filter already is in the state the call asks for.
    // Otherwise the call gives S_FALSE, the state becomes pending and the target holds the goal:
    // stopping a running filter leaves FILTER_PENDING with target FILTER_STOPPED. Step aims at
    // paused.
    const Case cases[] = {
        {"stop stopped", FILTER_STOPPED, stop, S_OK, FILTER_STOPPED, FILTER_STOPPED},
        {"stop running", FILTER_RUNNING, stop, S_FALSE, FILTER_PENDING, FILTER_STOPPED},
        {"pause paused", FILTER_PAUSED, pause, S_OK, FILTER_PAUSED, FILTER_PAUSED},
        {"pause stopped", FILTER_STOPPED, pause, S_FALSE, FILTER_PENDING, FILTER_PAUSED},
        {"run running", FILTER_RUNNING, run, S_OK, FILTER_RUNNING, FILTER_RUNNING},
        {"run paused", FILTER_PAUSED, run, S_FALSE, FILTER_PENDING, FILTER_RUNNING},
        {"step stopped", FILTER_STOPPED, step, S_FALSE, FILTER_PENDING, FILTER_PAUSED},
        {"step paused", FILTER_PAUSED, step, S_OK, FILTER_PAUSED, FILTER_PAUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFilter filter;
        // Sets state and target together, so each case starts from a settled filter with no
        // transition under way.
        filter.SetState(c.from);
        EXPECT_EQ(c.call(filter), c.result);
        EXPECT_EQ(filter.State(), c.state);
        EXPECT_EQ(filter.Target(), c.target);
    }
}

// Step goes through the filter's own Pause.
TEST(BaseFilter, StepCallsTheDerivedPause)
{
    // Pauses at once instead of leaving the change pending, so the S_OK from Step below can only
    // come from this override.
    struct SyncFilter : TestFilter {
        HRESULT Pause(FILTER_STATE requester) override
        {
            lastRequester = requester;
            SetState(FILTER_PAUSED);
            return S_OK;
        }
        FILTER_STATE lastRequester = FILTER_STOPPED;
    } filter;
    EXPECT_EQ(filter.Step(), S_OK);
    // Step names FILTER_PAUSED as the requester. The member starts as FILTER_STOPPED, so the value
    // shows that the override was called.
    EXPECT_EQ(filter.lastRequester, FILTER_PAUSED);
    EXPECT_EQ(filter.State(), FILTER_PAUSED);
}

TEST(BaseFilter, DefaultAnswers)
{
    TestFilter filter;
    long type = -1, id = 77;
    EXPECT_EQ(filter.GetFilterType(&type), S_OK);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(filter.GetAgentInstanceID(&id), S_FALSE);
    // A filter without an agent answers S_FALSE and leaves the caller's variable as it was.
    EXPECT_EQ(id, 77);
    long rate = 256;
    EXPECT_EQ(filter.SetParameter(0, &rate, 4), S_OK);
    MEDIA_INFO info;
    EXPECT_EQ(filter.GetMediaInfo(&info), S_FALSE);
    char command[] = "1:dump";
    EXPECT_EQ(filter.ControlExtension(command), E_FAIL);
}

// ---- flow, name and clock ------------------------------------------------------------------------

TEST(BaseFilter, QueryFilterInfoGivesTheFlowAndName)
{
    TestFilter filter;
    TestFlowManager manager;
    ASSERT_TRUE(JoinFlow(filter, &manager, "Audio In Filter"));
    FILTER_INFO info;
    ASSERT_EQ(filter.QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.name, "Audio In Filter");
    EXPECT_EQ(info.manager, &manager);

    // Leaving keeps the name; LeaveFlow forgets both.
    ASSERT_TRUE(JoinFlow(filter, nullptr, ""));
    ASSERT_EQ(filter.QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.name, "Audio In Filter");
    EXPECT_EQ(info.manager, nullptr);
    // Unlike joining a null manager, this also clears the name, as the empty string below shows.
    EXPECT_TRUE(filter.LeaveFlow());
    ASSERT_EQ(filter.QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.name, "");
}

// A name given through AddFilter may be longer than the record's field: it
// is refused and nothing is copied.
TEST(BaseFilter, QueryFilterInfoRefusesAnOverlongName)
{
    TestFlowManager manager;
    TestFilter fits, overlong;
    // 127 characters and the closing zero take 128 bytes, the longest name that is accepted.
    ASSERT_TRUE(JoinFlow(fits, &manager, std::string(127, 'f')));
    ASSERT_TRUE(JoinFlow(overlong, &manager, std::string(200, 'o')));

    FILTER_INFO info;
    ASSERT_EQ(fits.QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::string(info.name), std::string(127, 'f'));

    // Fills the record with a pattern, so that a partial copy would show. The bytes at index 0 and
    // 127 must both still hold it after the refusal.
    memset(&info, 0x5a, sizeof info);
    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = overlong.QueryFilterInfo(&info); });
    EXPECT_EQ(hr, E_NAME_TOO_LONG);
    EXPECT_NE(printed.find("ERROR_DETECT in CFilter:"), std::string::npos);
    EXPECT_EQ(info.name[0], 0x5a);
    EXPECT_EQ(info.name[127], 0x5a);
}

TEST(BaseFilter, ReferenceClockBelongsToTheFlow)
{
    TestFilter filter;
    // Only a non-null marker and never used as a clock. GetRefClock has to replace it with null,
    // since the filter is in no flow yet.
    IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(&filter);
    EXPECT_EQ(filter.GetRefClock(&clock), S_OK);
    EXPECT_EQ(clock, nullptr);

    std::string printed = Printed([&] {
        EXPECT_EQ(filter.SetRefClock(nullptr), E_NULL_ARGUMENT);
        EXPECT_EQ(filter.GetRefClock(nullptr), E_NULL_ARGUMENT);
    });
    EXPECT_NE(printed.find("ERROR_DETECT in CFilter:"), std::string::npos);

    TestFlowManager manager;
    // An unusual result, so that getting it back from SetRefClock shows that the manager's answer
    // is passed through.
    manager.setRefClockResult = S_FALSE;
    ASSERT_TRUE(JoinFlow(filter, &manager, "F"));
    IReferenceClock* given = reinterpret_cast<IReferenceClock*>(&manager);
    EXPECT_EQ(filter.SetRefClock(given), S_FALSE);
    EXPECT_EQ(manager.lastClock, given);
    EXPECT_EQ(manager.setRefClockCalls, 1);
}

// ---- pins and their enumeration ----------------------------------------------------------------

TEST(BaseFilter, FindPinByName)
{
    TestFilter filter;
    TestInputPin in;
    TestOutputPin out;
    AddPin(filter, in, "In");
    AddPin(filter, out, "Out");
    IPin* pin = nullptr;
    // The second name is the beginning of an existing one, so a match on part of a name would be
    // caught. A failed search also sets the pin to null.
    char outName[] = "Out", missing[] = "Ou";
    EXPECT_EQ(filter.FindPin(&pin, outName), S_OK);
    EXPECT_EQ(pin, static_cast<IPin*>(&out));
    EXPECT_EQ(filter.FindPin(&pin, missing), S_FALSE);
    EXPECT_EQ(pin, nullptr);
}

TEST(BaseFilter, AddPinRefusesNoPin)
{
    TestFilter filter;
    char name[] = "In";
    // Starts as true, so the false below must come from AddPin.
    bool added = true;
    std::string printed = Printed([&] { added = filter.AddPin(nullptr, name); });
    EXPECT_FALSE(added);
    EXPECT_NE(printed.find("ERROR_DETECT in CFilter:"), std::string::npos);
    EXPECT_TRUE(filter.IsPinListValid());
}

TEST(EnumPins, NoticesPinsAddedUntilReset)
{
    TestFilter filter;
    TestInputPin a, c;
    TestOutputPin b;
    AddPin(filter, a, "A");
    AddPin(filter, b, "B");

    IEnumPins* raw = nullptr;
    ASSERT_EQ(filter.EnumPins(&raw), S_OK);
    // The caller owns the enumerator it is given; the unique_ptr deletes it at the end of the
    // test.
    std::unique_ptr<IEnumPins> e(raw);
    IPin* pin = nullptr;
    EXPECT_EQ(e->Next(&pin), S_OK);
    EXPECT_EQ(pin, static_cast<IPin*>(&a));
    EXPECT_EQ(e->Next(&pin), S_OK);
    EXPECT_EQ(pin, static_cast<IPin*>(&b));
    EXPECT_EQ(e->Next(&pin), S_FALSE);
    EXPECT_EQ(pin, nullptr);

    // A second enumerator, made while the filter has two pins, to show what a change and a reset
    // of the first one do to it.
    ASSERT_EQ(filter.EnumPins(&raw), S_OK);
    std::unique_ptr<IEnumPins> other(raw);
    AddPin(filter, c, "C");
    EXPECT_EQ(e->Next(&pin), E_PIN_LIST_CHANGED);
    // The error is not used up by being reported: it comes back on each call until a reset.
    EXPECT_EQ(e->Next(&pin), E_PIN_LIST_CHANGED);
    EXPECT_EQ(other->Next(&pin), E_PIN_LIST_CHANGED);

    // Starts e again from the first pin with the new list. It also ends the error for the other
    // enumerator, which is never reset itself.
    EXPECT_EQ(e->Reset(), S_OK);
    IPin* seen[3] = {};
    for (IPin*& p : seen)
        EXPECT_EQ(e->Next(&p), S_OK);
    EXPECT_EQ(seen[0], static_cast<IPin*>(&a));
    EXPECT_EQ(seen[1], static_cast<IPin*>(&b));
    EXPECT_EQ(seen[2], static_cast<IPin*>(&c));
    EXPECT_EQ(e->Next(&pin), S_FALSE);
    // The other enumerator is usable again but keeps its own count.
    EXPECT_EQ(other->Next(&pin), S_OK);
    // Its count of 2 dates from before C was added, so it gives two pins and then reports the end,
    // although the filter has three.
    EXPECT_EQ(other->Next(&pin), S_OK);
    EXPECT_EQ(other->Next(&pin), S_FALSE);
}

// ---- flush handshake -------------------------------------------------------------------------

class FlushHandshake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shortens the steps in which waits on the board clock are made. The board is shared by
        // the whole test program, so TearDown sets the value back to 50.
        BoardClock().set_wait_slice_ms(5);
        AddPin(filter, pin, "In");
        // A stopped filter does not hold a flush, as the last test shows, so the filter must be
        // running for Flush to wait at all.
        filter.SetState(FILTER_RUNNING);
    }
    void TearDown() override { BoardClock().set_wait_slice_ms(50); }

    TestFilter filter;
    TestInputPin pin;
};

TEST_F(FlushHandshake, EndFlushBeforeFlushLetsTheNextFlushReturnAtOnce)
{
    // Comes before there is any flush to end. It is remembered and lets exactly the next Flush
    // through.
    EXPECT_TRUE(filter.EndFlush());
    int64_t before = BoardNowMs();
    EXPECT_EQ(pin.Flush(), S_OK);
    // The board's time has not moved by a millisecond, so Flush did not wait.
    EXPECT_EQ(BoardNowMs(), before);
    EXPECT_TRUE(filter.IsFlushing());  // nobody ended this one
}

TEST_F(FlushHandshake, EndFlushReleasesTheWaitingFlush)
{
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        pin.Flush();
        done = true;
    });
    // Makes sure the thread is inside the flush first. If EndFlush came earlier, this would be the
    // case of the test above.
    ASSERT_TRUE(Eventually([&] { return filter.IsFlushing(); }));
    filter.EndFlush();
    // Returns only if EndFlush really released the thread; otherwise the test hangs here.
    flusher.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(filter.IsFlushing());
}

TEST_F(FlushHandshake, AStopReleasesTheWaitWithinOnePoll)
{
    std::atomic<int64_t> returned{0};
    std::thread flusher([&] {
        pin.Flush();
        returned = BoardNowMs();
    });
    ASSERT_TRUE(Eventually([&] { return filter.IsFlushing(); }));
    filter.SetState(FILTER_STOPPED);
    // Taken after the state change, so the thread may have returned already and the difference
    // below can be zero or negative. Only the upper limit of 100 ms is checked, far above one step
    // of 5 ms.
    int64_t stopped = BoardNowMs();
    flusher.join();
    EXPECT_LE(returned.load() - stopped, 100);
    // The stop ends the wait but not the flush itself, which stays open because EndFlush was not
    // called.
    EXPECT_TRUE(filter.IsFlushing());
}

}  // namespace

}  // namespace filter_test
