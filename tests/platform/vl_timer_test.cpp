#include "platform/vl_timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "platform/board.h"
#include "tests/common/board_fixture.h"
#include "tests/common/eventually.h"
#include "tests/common/console_capture.h"

namespace vl_timer_test {

namespace {

int64_t uptime_ms()
{
    timespec t;
    board_clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t wall_ms()
{
    timeval tv;
    board_gettimeofday(&tv);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// What the callbacks saw. The test thread waits for them in host time, so
// that only the group threads move the board clock (one poll period a turn).
struct Fire {
    int key;
    UINT32 value;
    int64_t uptime;
    int64_t wall;
};

class Fires {
public:
    void add(int key, UINT32 value)
    {
        std::lock_guard<std::mutex> g(lock_);
        fires_.push_back({key, value, uptime_ms(), wall_ms()});
        cond_.notify_all();
    }
    // The first n fires; fewer when they did not come within 10 host seconds.
    std::vector<Fire> wait(size_t n)
    {
        std::unique_lock<std::mutex> g(lock_);
        cond_.wait_for(g, std::chrono::seconds(10), [&] { return fires_.size() >= n; });
        return fires_;
    }
    std::vector<Fire> all()
    {
        std::lock_guard<std::mutex> g(lock_);
        return fires_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(lock_);
        fires_.clear();
    }

private:
    std::mutex lock_;
    std::condition_variable cond_;
    std::vector<Fire> fires_;
};

Fires g_fires;
int g_group = -1;  // the group the callbacks below work on

int record(int key, UINT32 value)
{
    g_fires.add(key, value);
    return 0;
}

// The first call takes 700 ms of board time.
int slow_once(int key, UINT32 value)
{
    bool first = g_fires.all().empty();
    g_fires.add(key, value);
    if (first)
        Vl_Sleep(700);
    return 0;
}

int remove_self(int key, UINT32 value)
{
    g_fires.add(key, value);
    Vl_TimerRemove(g_group, key);
    return 0;
}

int add_follower(int key, UINT32 value)
{
    g_fires.add(key, value);
    Vl_TimerAdd(g_group, key, record, value + 1, 200, 0);  // the same key, free again
    Vl_TimerAdd(g_group, key + 1, record, value + 2, 100, 0);
    return 0;
}

class VlTimerTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // The board's time of day as the host's, whatever an earlier test
        // set it to: the time shifts below move it by hours.
        board().clock().set_virtual(sim::from_ns(sim::host_realtime_ns()));
        g_fires.clear();
        ASSERT_TRUE(Vl_TimerServiceInit());
    }

    void TearDown() override
    {
        Vl_TimerServiceDeInit();  // stops the groups and waits for their threads
        g_group = -1;
        BoardTest::TearDown();
    }

    int start()
    {
        int g = -2;
        EXPECT_TRUE(Vl_TimerGroupStart(&g));
        g_group = g;
        return g;
    }

    // Lets the group threads move the board clock past `until` (uptime).
    static void run_until(int64_t until)
    {
        Eventually([&] { return uptime_ms() >= until; });
    }
};

TEST_F(VlTimerTest, OneShotFiresOnceAtTheFirstPollAfterItsDelay)
{
    int g = start();
    int64_t before = uptime_ms();
    ASSERT_TRUE(Vl_TimerAdd(g, 4, record, 77, 250, 0));
    int64_t after = uptime_ms();
    EXPECT_EQ(Vl_TimerGetActiveCount(g), 1);

    std::vector<Fire> f = g_fires.wait(1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].key, 4);
    EXPECT_EQ(f[0].value, 77u);
    EXPECT_GE(f[0].uptime, before + 250);
    EXPECT_LT(f[0].uptime, after + 350);  // within one default poll period
    EXPECT_EQ(Vl_TimerGetActiveCount(g), 0);

    run_until(f[0].uptime + 2000);
    EXPECT_EQ(g_fires.all().size(), 1u);
}

TEST_F(VlTimerTest, PeriodicTimerCatchesUpAfterASlowCallbackAtAFixedRate)
{
    int g = start();
    ASSERT_TRUE(Vl_TimerAdd(g, 9, slow_once, 0, 300, 1));
    std::vector<Fire> f = g_fires.wait(8);
    ASSERT_GE(f.size(), 8u);
    f.resize(8);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < f.size(); ++i)
        gaps.push_back(f[i].uptime - f[i - 1].uptime);
    // 700 ms in the first callback plus one poll; then every poll until the
    // expiry lies ahead again; then every 300 ms.
    EXPECT_EQ(gaps, (std::vector<int64_t>{800, 100, 100, 200, 300, 300, 300}));
    EXPECT_EQ(Vl_TimerGetActiveCount(g), 1);
}

TEST_F(VlTimerTest, RefusedAddsChangeNothing)
{
    int g = start();
    const int64_t hour = 3600 * 1000;
    for (int key = 1; key <= 10; ++key)
        ASSERT_TRUE(Vl_TimerAdd(g, key, record, 0, UINT32(hour), 0));
    EXPECT_EQ(Vl_TimerGetActiveCount(g), Vl_TimerMaxPerGroup());
    EXPECT_FALSE(Vl_TimerAdd(g, 11, record, 0, 100, 0));  // the eleventh
    ASSERT_TRUE(Vl_TimerRemove(g, 10));

    timeval now;
    board_gettimeofday(&now);
    struct Case {
        const char* what;
        bool added;
    } cases[] = {
        {"duplicate key", Vl_TimerAdd(g, 3, record, 0, 100, 0)},
        {"key 0", Vl_TimerAdd(g, 0, record, 0, 100, 0)},
        {"delay 0", Vl_TimerAdd(g, 12, record, 0, 0, 0)},
        {"no callback", Vl_TimerAdd(g, 12, nullptr, 0, 100, 0)},
        {"zero expiry", Vl_TimerAddAt(g, 12, record, 0, 0, 0, 0)},
        {"group -1", Vl_TimerAdd(-1, 12, record, 0, 100, 0)},
        {"group 5", Vl_TimerAdd(5, 12, record, 0, 100, 0)},
        {"group not in use", Vl_TimerAdd(g + 1, 12, record, 0, 100, 0)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.added) << c.what;
    EXPECT_EQ(Vl_TimerGetActiveCount(g), 9);
    EXPECT_FALSE(Vl_TimerRemove(g, 0));
    EXPECT_FALSE(Vl_TimerRemove(g, 10));  // gone already
    EXPECT_EQ(Vl_TimerGetActiveCount(g + 1), -1);
    EXPECT_FALSE(Vl_TimerSetPollPeriod(g, 0));
    EXPECT_FALSE(Vl_TimerSetPollPeriod(g + 1, 50));
    EXPECT_TRUE(g_fires.all().empty());
}

TEST_F(VlTimerTest, ExpiryInThePastFiresAtTheNextPoll)
{
    int g = start();
    ASSERT_TRUE(Vl_TimerSetPollPeriod(g, 40));
    timeval now;
    board_gettimeofday(&now);
    int64_t before = uptime_ms();
    ASSERT_TRUE(Vl_TimerAddAt(g, 2, record, 5, int32_t(now.tv_sec) - 10, 0, 0));
    int64_t after = uptime_ms();
    std::vector<Fire> f = g_fires.wait(1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_GE(f[0].uptime, before);
    EXPECT_LE(f[0].uptime, after + 40);
}

TEST_F(VlTimerTest, CallbacksRemoveAndAddTimersOfTheirGroup)
{
    int g = start();
    ASSERT_TRUE(Vl_TimerAdd(g, 1, remove_self, 10, 100, 1));
    ASSERT_TRUE(Vl_TimerAdd(g, 5, add_follower, 20, 150, 0));
    std::vector<Fire> f = g_fires.wait(4);
    ASSERT_EQ(f.size(), 4u);
    run_until(f.back().uptime + 1000);
    f = g_fires.all();
    ASSERT_EQ(f.size(), 4u);  // the periodic timer removed itself after one fire
    std::vector<int> keys;
    for (const Fire& x : f)
        keys.push_back(x.key);
    EXPECT_EQ(keys, (std::vector<int>{1, 5, 6, 5}));
    EXPECT_EQ(f[2].value, 22u);
    EXPECT_EQ(f[3].value, 21u);
    EXPECT_EQ(Vl_TimerGetActiveCount(g), 0);
}

TEST_F(VlTimerTest, SettingTheTimeOfDayKeepsTheRemainingDelays)
{
    int g = start();
    int64_t wall_before = wall_ms();
    int64_t before = uptime_ms();
    ASSERT_TRUE(Vl_TimerAdd(g, 3, record, 0, 5000, 0));
    ASSERT_TRUE(Vl_TimerAdd(g, 4, record, 0, 8000, 0));
    int64_t after = uptime_ms();
    ASSERT_TRUE(Vl_TimerSetSystemTime(int32_t(wall_before / 1000) + 3600));
    std::vector<Fire> f = g_fires.wait(2);
    ASSERT_EQ(f.size(), 2u);
    // The shift may lose the one poll period that ran during it.
    EXPECT_GE(f[0].uptime, before + 5000);
    EXPECT_LE(f[0].uptime, after + 5000 + 200);
    EXPECT_GE(f[1].uptime, before + 8000);
    EXPECT_LE(f[1].uptime, after + 8000 + 200);
    EXPECT_GE(f[0].wall, wall_before + 3600 * 1000);

    // Back to the board's own time for the tests that follow.
    Vl_TimerServiceDeInit();
    timeval tv;
    board_gettimeofday(&tv);
    tv.tv_sec -= 3600;
    board_settimeofday(&tv);
}

// The time shift runs while the group threads poll, one of them in a long
// callback that holds its group's mutex: the group that goes on polling
// finds no timer due early, during the shift (if the shift waits for the
// held group) or after it.
std::mutex g_holdLock;
std::condition_variable g_holdCond;
bool g_holding = false;
bool g_released = false;

int hold_group(int key, UINT32 value)
{
    g_fires.add(key, value);
    std::unique_lock<std::mutex> g(g_holdLock);
    g_holding = true;
    g_holdCond.notify_all();
    g_holdCond.wait(g, [] { return g_released; });
    return 0;
}

TEST_F(VlTimerTest, AGroupPollingDuringTheTimeShiftFindsNoTimerDueEarly)
{
    g_holding = g_released = false;
    int held = start();
    int polled = start();
    ASSERT_LT(held, polled);  // the shift takes the groups in this order
    ASSERT_TRUE(Vl_TimerAdd(polled, 9, record, 0, 60000, 0));
    ASSERT_TRUE(Vl_TimerAdd(polled, 8, record, 0, 20, 1));  // shows the polls
    ASSERT_TRUE(Vl_TimerAdd(held, 7, hold_group, 0, 10, 0));
    {
        std::unique_lock<std::mutex> g(g_holdLock);
        ASSERT_TRUE(g_holdCond.wait_for(g, std::chrono::seconds(20), [] { return g_holding; }));
    }
    std::atomic<pid_t> shifter{0};
    std::atomic<bool> shifted{false};
    const int32_t wall = int32_t(wall_ms() / 1000);
    std::thread shift([&] {
        shifter = ThreadId();
        Vl_TimerSetSystemTime(wall + 3600);
        shifted = true;
    });
    EXPECT_TRUE(Eventually([&] { return shifted || (shifter.load() != 0 && ThreadBlocked(shifter)); }));
    auto periodic = [] {
        size_t n = 0;
        for (const Fire& f : g_fires.all())
            n += f.key == 8;
        return n;
    };
    const size_t polls = periodic();
    EXPECT_TRUE(Eventually([&] { return periodic() >= polls + 3; }));
    for (const Fire& f : g_fires.all())
        EXPECT_NE(f.key, 9) << "fired at uptime " << f.uptime;
    {
        std::lock_guard<std::mutex> g(g_holdLock);
        g_released = true;
        g_holdCond.notify_all();
    }
    shift.join();
    Vl_TimerServiceDeInit();
    for (const Fire& f : g_fires.all())
        EXPECT_NE(f.key, 9) << "fired at uptime " << f.uptime;
    timeval tv;
    board_gettimeofday(&tv);
    tv.tv_sec -= 3600;
    board_settimeofday(&tv);
}

bool holding()
{
    std::lock_guard<std::mutex> g(g_holdLock);
    return g_holding;
}

void release_hold()
{
    std::lock_guard<std::mutex> g(g_holdLock);
    g_released = true;
    g_holdCond.notify_all();
}

// A timer added while the time of day is being set keeps its delay, with the
// clock going forward or back. A second group's long callback holds that
// group's mutex, so a shift that walks the groups one by one is under way
// when the add comes (the add's group walked already going forward, not yet
// going back); a shift that needs no group mutex is over.
TEST_F(VlTimerTest, ATimerAddedWhileTheTimeIsSetKeepsItsDelay)
{
    for (const int32_t delta : {3600, -3600}) {
        SCOPED_TRACE(delta);
        g_fires.clear();
        g_holding = g_released = false;
        const int first = start();
        const int second = start();
        const int held = delta > 0 ? second : first;
        const int target = delta > 0 ? first : second;
        ASSERT_TRUE(Vl_TimerAdd(held, 7, hold_group, 0, 10, 0));
        ASSERT_TRUE(Eventually(holding));
        std::atomic<pid_t> shifter{0};
        std::atomic<bool> shifted{false};
        const int32_t wall = int32_t(wall_ms() / 1000);
        std::thread shift([&] {
            shifter = ThreadId();
            Vl_TimerSetSystemTime(wall + delta);
            shifted = true;
        });
        EXPECT_TRUE(Eventually([&] { return shifted || (shifter.load() != 0 && ThreadBlocked(shifter)); }));
        const int64_t added = uptime_ms();
        ASSERT_TRUE(Vl_TimerAdd(target, 9, record, 0, 2000, 0));
        release_hold();
        shift.join();
        std::vector<Fire> f = g_fires.wait(2);
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[1].key, 9);
        // Not early. (It may come late by the board time that passed between
        // the shift's reading of the clock and its setting: on virtual time
        // the other group's polls can move the clock by seconds meanwhile.)
        EXPECT_GE(f[1].uptime, added + 2000);
        Vl_TimerServiceDeInit();
        timeval tv;
        board_gettimeofday(&tv);
        tv.tv_sec -= delta;
        board_settimeofday(&tv);
        ASSERT_TRUE(Vl_TimerServiceInit());
    }
}

// A callback sets the time of day while another thread sets it, the other
// thread's shift begun while the callback holds its group's mutex.
std::atomic<bool> g_inCallback{false};
std::atomic<pid_t> g_otherShifter{0};
std::atomic<bool> g_otherShifted{false};
std::atomic<bool> g_callbackShifted{false};

int set_time_in_callback(int key, UINT32 value)
{
    g_fires.add(key, value);
    g_inCallback = true;
    Eventually([] { return g_otherShifted || (g_otherShifter != 0 && ThreadBlocked(g_otherShifter)); });
    Vl_TimerSetSystemTime(int32_t(wall_ms() / 1000));
    g_callbackShifted = true;
    return 0;
}

TEST_F(VlTimerTest, ACallbackSetsTheTimeWhileAnotherThreadSetsIt)
{
    g_inCallback = g_otherShifted = g_callbackShifted = false;
    g_otherShifter = 0;
    const int g = start();
    ASSERT_TRUE(Vl_TimerAdd(g, 3, set_time_in_callback, 0, 10, 0));
    ASSERT_TRUE(Eventually([] { return g_inCallback.load(); }));
    std::thread other([] {
        g_otherShifter = ThreadId();
        Vl_TimerSetSystemTime(int32_t(wall_ms() / 1000));
        g_otherShifted = true;
    });
    const bool both = Eventually([] { return g_callbackShifted && g_otherShifted; });
    EXPECT_TRUE(both) << "the two shifts wait for each other";
    if (both)
        other.join();
    else
        other.detach();  // deadlocked: it cannot be ended
}

// Adds and removes on a group while it is stopped and started again, its
// thread sometimes ending in between: the sanitizers see an entry or a mutex
// used after the stop gave it back.
TEST_F(VlTimerTest, AddsAndRemovesWhileTheGroupStopsAndStarts)
{
    int g = start();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done) {
            Vl_TimerAdd(g, 1, record, 0, 60000, 0);
            Vl_TimerRemove(g, 1);
        }
    });
    const size_t serving = ThreadCount();
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(Vl_TimerGroupStop(g));
        if (round % 2 == 1) {  // the thread ends before the next start
            ASSERT_TRUE(Eventually([&] { return ThreadCount() < serving; }));
        }
        int again = -2;
        ASSERT_TRUE(Vl_TimerGroupStart(&again));
        ASSERT_EQ(again, g);
    }
    done = true;
    worker.join();
}

// A group stopped while its thread is in a long callback, and started again
// at once: the start gets a working group without waiting for the callback,
// and none of the old timers. The callback lasts until a board time that
// only the test brings about.
std::atomic<int64_t> g_holdUntil{0};

int hold_until(int key, UINT32 value)
{
    g_fires.add(key, value);
    g_inCallback = true;
    Eventually([] { return uptime_ms() >= g_holdUntil; });
    return 0;
}

TEST_F(VlTimerTest, AGroupStartedAgainDuringItsStoppedThreadsCallbackWorks)
{
    g_inCallback = false;
    g_holdUntil = uptime_ms() + 3000;
    const int g = start();
    ASSERT_TRUE(Vl_TimerAdd(g, 4, hold_until, 0, 10, 0));
    ASSERT_TRUE(Vl_TimerAdd(g, 5, record, 0, 60000, 0));  // the old user's
    ASSERT_TRUE(Eventually([] { return g_inCallback.load(); }));
    ASSERT_TRUE(Vl_TimerGroupStop(g));
    int again = -2;
    const bool restarted = Vl_TimerGroupStart(&again);
    const int64_t now = uptime_ms();
    if (now < g_holdUntil)
        sim::Board::get().clock().advance_ns(uint64_t(g_holdUntil - now) * 1000000);
    EXPECT_TRUE(restarted);
    ASSERT_EQ(again, g);
    EXPECT_FALSE(Vl_TimerRemove(again, 5));  // the old user's timer is gone
    EXPECT_TRUE(Vl_TimerAdd(again, 6, record, 0, 100, 0));
    std::vector<Fire> f = g_fires.wait(2);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].key, 6);
    // No group is lost: the other four can still be taken.
    for (int i = 1; i < VL_TIMER_GROUPS; ++i) {
        int other = -2;
        EXPECT_TRUE(Vl_TimerGroupStart(&other));
    }
}

TEST_F(VlTimerTest, AllGroupsInUse)
{
    int groups[VL_TIMER_GROUPS];
    for (int& g : groups) {
        ASSERT_TRUE(Vl_TimerGroupStart(&g));
    }
    EXPECT_EQ(groups[0], 0);
    EXPECT_EQ(groups[4], 4);
    int extra = 7;
    EXPECT_FALSE(Vl_TimerGroupStart(&extra));
    EXPECT_EQ(extra, -1);
    EXPECT_TRUE(Vl_TimerGroupStop(2));
    EXPECT_TRUE(Vl_TimerGroupStop(2));  // not in use any more
    EXPECT_FALSE(Vl_TimerGroupStop(5));
    EXPECT_TRUE(Vl_TimerGroupStart(&extra));
    EXPECT_EQ(extra, 2);
}

TEST_F(VlTimerTest, AddAndStopRightAfterTheStartFindTheGroupReady)
{
    // The group mutex and running bit exist before the thread runs: an add
    // at once is kept and fires, a stop at once ends the thread.
    int g = start();
    ASSERT_TRUE(Vl_TimerAdd(g, 1, record, 1, 100, 0));
    ASSERT_EQ(g_fires.wait(1).size(), 1u);
    for (int round = 0; round < 20; ++round) {
        int again = -2;
        ASSERT_TRUE(Vl_TimerGroupStop(g));
        ASSERT_TRUE(Vl_TimerGroupStart(&again));
        ASSERT_EQ(again, g);
    }
    // The group handed out again has waited for its old thread and has a
    // thread of its own that fires.
    ASSERT_TRUE(Vl_TimerAdd(g, 2, record, 2, 100, 0));
    std::vector<Fire> f = g_fires.wait(2);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].key, 2);
}

TEST_F(VlTimerTest, SettingTheTimeWhileGroupsStopAndStart)
{
    // The time shift walks every armed group's entries while another thread
    // stops and restarts groups, whose threads free their entries and
    // mutexes as they end: the sanitizers see any overlap.
    std::atomic<bool> done{false};
    std::thread shifter([&] {
        while (!done) {
            timeval now;
            board_gettimeofday(&now);
            Vl_TimerSetSystemTime(int32_t(now.tv_sec));
        }
    });
    for (int round = 0; round < 50; ++round) {
        int g = -2;
        ASSERT_TRUE(Vl_TimerGroupStart(&g));
        ASSERT_TRUE(Vl_TimerAdd(g, 1, record, 0, 60000, 0));
        ASSERT_TRUE(Vl_TimerGroupStop(g));
    }
    done = true;
    shifter.join();
}

TEST_F(VlTimerTest, DumpListsTheArmedEntries)
{
    int g = start();
    timeval now;
    board_gettimeofday(&now);
    int32_t at = int32_t(now.tv_sec) + 1000;
    ASSERT_TRUE(Vl_TimerAddAt(g, 21, record, 0, at, 0, 0));
    ASSERT_TRUE(Vl_TimerAddAt(g, 22, record, 0, at + 5, 2500000, 0));  // microseconds carried
    ASSERT_TRUE(Vl_TimerRemove(g, 21));
    ASSERT_TRUE(Vl_TimerAddAt(g, 23, record, 0, at + 1, 0, 0));
    ConsoleCapture console;
    Vl_TimerDump(g);
    Vl_TimerDump(g + 1);  // not in use: nothing
    std::string out = console.End();
    const std::string rule = "========================================\n";
    std::regex form(rule + "Current time = [0-9]+ sec, [0-9]+ usec\n" + "Timer entry 0: \\(id = 23\\)expire at " +
                    std::to_string(at + 1) + " sec\n" + "Timer entry 1: \\(id = 22\\)expire at " +
                    std::to_string(at + 7) + " sec\n" + rule);
    EXPECT_TRUE(std::regex_match(out, form)) << out;
}

}  // namespace

}  // namespace vl_timer_test
