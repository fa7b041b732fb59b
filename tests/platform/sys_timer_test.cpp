// System timer table and object handles on the board's virtual clock.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/osd/osd_message.h"
#include "platform/handle_registry.h"
#include "platform/sys_timer.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

namespace sys_timer_test {

namespace {

// Drives the system timer table on the board's virtual clock, which the tests advance by hand so
// that expiry times can be checked to the millisecond. Timers are set, extended and killed by
// owner and id, and polling turns an overdue one into an OSD message and re-arms it. The table
// outlives a single test, so the fixture clears it before and after each one; tests that read slot
// 0 rely on that. The handle registry is checked at the end without the board.
class SysTimerTest : public BoardTest {
protected:
    void SetUp() override
    {
        // The board comes first, then the table is initialised and emptied, so slots and dynamic
        // ids start from the beginning in each test.
        BoardTest::SetUp();
        SysTimer_Init();
        SysTimer_Clear();
    }
    void TearDown() override
    {
        SysTimer_Clear();
        BoardTest::TearDown();
    }
    // The clock counts nanoseconds, so 40 ms becomes 40000000.
    static void advance_ms(uint64_t ms) { board().clock().advance_ns(ms * 1000000); }
    // Order of the active list as slot indexes.
    static std::vector<int> active_list()
    {
        std::vector<int> out;
        // Follows the links from the head until a negative index ends the list. The result shows
        // list order, which differs from slot order once a slot has been reused.
        for (int32_t i = SysTimer_Head(); i >= 0; i = SysTimer_Slot(i).link)
            out.push_back(i);
        return out;
    }
    static OSD_MESSAGE filled()
    {
        OSD_MESSAGE m;
        // A fill that is not zero lets a test tell bytes the poll wrote from bytes it left alone.
        memset(&m, 0xAB, sizeof m);
        return m;
    }

    const uint32_t owner_ = 0x51;
};

// SetUp has already called SysTimer_Init, so this is a later call whichever test runs first.
TEST_F(SysTimerTest, InitReportsTheFirstCallOnly) { EXPECT_EQ(SysTimer_Init(), 0); }

TEST_F(SysTimerTest, DynamicIdsAreReusedOnceKilled)
{
    EXPECT_EQ(SysTimer_Set(owner_, SYS_TIMER_ALLOCATE_ID, 100), 0xF0000000u);
    EXPECT_EQ(SysTimer_Set(owner_, SYS_TIMER_ALLOCATE_ID, 100), 0xF0000001u);
    EXPECT_TRUE(SysTimer_Kill(owner_, 0xF0000000u));
    EXPECT_FALSE(SysTimer_Kill(owner_, 0xF0000000u));
    // The lowest free id is handed out again, not the next unused one, 0xF0000002.
    EXPECT_EQ(SysTimer_Set(owner_, SYS_TIMER_ALLOCATE_ID, 100), 0xF0000000u);
    // Another owner's dynamic timer never shares an id with an active one.
    EXPECT_EQ(SysTimer_Set(owner_ + 1, SYS_TIMER_ALLOCATE_ID, 100), 0xF0000002u);
}

TEST_F(SysTimerTest, SettingAgainReArmsInPlace)
{
    ASSERT_EQ(SysTimer_Set(owner_, 1, 100), 1u);
    ASSERT_EQ(SysTimer_Set(owner_, 2, 100), 2u);
    ASSERT_EQ(SysTimer_Set(owner_ + 1, 1, 100), 1u);  // (owner, id) names a timer, not the id alone
    advance_ms(40);
    EXPECT_EQ(SysTimer_Set(owner_, 1, 300), 1u);
    // Timer 1 keeps slot 0 and its place at the head although it was set last.
    EXPECT_EQ(active_list(), (std::vector<int>{0, 1, 2}));
    const SYS_TIMER_SLOT s = SysTimer_Slot(0);
    EXPECT_EQ(s.period, 300u);
    // The new period counts from the moment of the second call, 40 ms after the first, and not
    // from the old expiry.
    EXPECT_EQ(s.nextExpiry, SysTimer_GetTimeMs() + 300);
    EXPECT_TRUE(SysTimer_IsActive(owner_, 2));
    EXPECT_FALSE(SysTimer_IsActive(owner_, 3));

    // A killed slot is taken again first; the new timer joins the end.
    EXPECT_TRUE(SysTimer_Kill(owner_, 1));
    EXPECT_EQ(active_list(), (std::vector<int>{1, 2}));
    // Id 7 lands in slot 0, which the kill has just freed, but is linked behind slots 1 and 2.
    EXPECT_EQ(SysTimer_Set(owner_, 7, 50), 7u);
    EXPECT_EQ(active_list(), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(SysTimer_Kill(owner_, 2));  // from the middle
    EXPECT_EQ(active_list(), (std::vector<int>{2, 0}));
}

TEST_F(SysTimerTest, TheTableHoldsThirtyTwo)
{
    for (uint32_t id = 1; id <= 32; ++id)
        ASSERT_EQ(SysTimer_Set(owner_, id, 10), id);
    ConsoleCapture errors(STDERR_FILENO);
    EXPECT_EQ(SysTimer_Set(owner_, 33, 10), 0u);
    EXPECT_EQ(SysTimer_Set(owner_, SYS_TIMER_ALLOCATE_ID, 10), 0u);
    // A full table is refused without a warning, unlike the bad arguments in the next test.
    EXPECT_EQ(errors.End(), "");
    EXPECT_FALSE(SysTimer_IsActive(owner_, 33));
    // A re-arm of an existing timer still works with a full table.
    EXPECT_EQ(SysTimer_Set(owner_, 32, 20), 32u);
}

TEST_F(SysTimerTest, RefusalsWarnAndChangeNothing)
{
    ASSERT_EQ(SysTimer_Set(owner_, 5, 100), 5u);
    // Kept to show that a refused call leaves the running timer's expiry alone.
    const SYS_TIMER_SLOT before = SysTimer_Slot(0);
    const struct {
        uint32_t id, ms;
        const char* warning;
    } cases[] = {
        {0, 100, "[Warning] TimerID = 0\n"},
        {0xF0000000u, 100, "[Warning] Invalid Dynamic TimerID\n"},
        {0xFFFFFFFEu, 100, "[Warning] Invalid Dynamic TimerID\n"},
        {5, 0, "[Warning] Timeout value = 0\n"},
        {SYS_TIMER_ALLOCATE_ID, 0, "[Warning] Timeout value = 0\n"},
    };
    // Moves the clock so that a wrong re-arm would show: the expiry would come out 10 ms later
    // than the saved one.
    advance_ms(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        ConsoleCapture errors(STDERR_FILENO);
        EXPECT_EQ(SysTimer_Set(owner_, c.id, c.ms), 0u);
        EXPECT_EQ(errors.End(), c.warning);
        EXPECT_EQ(active_list(), (std::vector<int>{0}));
        EXPECT_EQ(SysTimer_Slot(0).nextExpiry, before.nextExpiry);
        EXPECT_EQ(SysTimer_Slot(0).period, 100u);
    }
}

TEST_F(SysTimerTest, ExtendMovesEveryMatch)
{
    EXPECT_EQ(SysTimer_Extend(owner_, 1, 50), SYS_TIMER_NO_EXPIRY);
    ASSERT_EQ(SysTimer_Set(owner_, 1, 100), 1u);
    const uint64_t t = SysTimer_GetTimeMs();
    // The 50 ms are added to the pending expiry: 100 + 50 after t. A pair of owner and id that
    // matches no timer gives SYS_TIMER_NO_EXPIRY instead.
    EXPECT_EQ(SysTimer_Extend(owner_, 1, 50), t + 150);
    EXPECT_EQ(SysTimer_Extend(owner_ + 1, 1, 50), SYS_TIMER_NO_EXPIRY);
}

TEST_F(SysTimerTest, LateTimersFireOnceAndReArm)
{
    // 250 ms late: restarts from the poll; 50 ms late: keeps its phase.
    const struct {
        // Milliseconds past the expiry, with the border at one period of 100. At 99 the next
        // expiry in phase is still 1 ms ahead of the poll; at 100 it would fall on the poll
        // itself, so the timer restarts from there.
        uint64_t late;
        bool keepsPhase;
    } cases[] = {{250, false}, {50, true}, {100, false}, {99, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.late);
        // Emptying the table puts timer 9 in slot 0 again for each case.
        SysTimer_Clear();
        ASSERT_EQ(SysTimer_Set(owner_, 9, 100), 9u);
        const uint64_t expiry = SysTimer_Slot(0).nextExpiry;
        advance_ms(100 + c.late);
        const uint64_t poll = SysTimer_GetTimeMs();
        OSD_MESSAGE m = filled();
        // A value the poll must overwrite, as a fired timer reports a wait of 0.
        uint64_t wait = 1234;
        ASSERT_TRUE(SysTimer_GetExpired(&m, &wait));
        EXPECT_EQ(wait, 0u);
        EXPECT_EQ(m.kind, OSD_MESSAGE_KIND_TIMER);
        EXPECT_EQ(m.code, OSD_MESSAGE_CODE_TIMER);
        EXPECT_EQ(m.target, owner_);
        EXPECT_EQ(OsdMessageTime(m), poll);
        EXPECT_EQ(OsdMessageTimerId(m), 9u);
        EXPECT_EQ(m.reserved[0], 0xAB);   // other bytes stay as they were
        EXPECT_EQ(m.payload[0], 0xAB);
        EXPECT_EQ(m.payload[5], 0xAB);
        // For 50 ms late, expiry + 100 is 50 ms after the poll. For 250 ms late it would lie 150
        // ms in the past, so the period counts from the poll.
        EXPECT_EQ(SysTimer_Slot(0).nextExpiry, c.keepsPhase ? expiry + 100 : poll + 100);
        // Fired once: not overdue any more.
        EXPECT_FALSE(SysTimer_GetExpired(&m, nullptr));
    }
}

TEST_F(SysTimerTest, TheMostOverdueFiresFirst)
{
    ASSERT_EQ(SysTimer_Set(owner_, 1, 100), 1u);
    advance_ms(50);
    ASSERT_EQ(SysTimer_Set(owner_, 2, 100), 2u);
    // The clock stands at 170 with expiries at 100 and 150. Firing moves them to 200 and 250, so
    // the third poll finds nothing.
    advance_ms(120);  // 1 is 70 ms overdue, 2 is 20 ms
    OSD_MESSAGE m = filled();
    ASSERT_TRUE(SysTimer_GetExpired(&m, nullptr));
    EXPECT_EQ(OsdMessageTimerId(m), 1u);
    ASSERT_TRUE(SysTimer_GetExpired(&m, nullptr));
    EXPECT_EQ(OsdMessageTimerId(m), 2u);
    EXPECT_FALSE(SysTimer_GetExpired(&m, nullptr));
}

TEST_F(SysTimerTest, TheFirstOfEquallyOverdueWins)
{
    ASSERT_EQ(SysTimer_Set(owner_, 1, 100), 1u);
    ASSERT_EQ(SysTimer_Set(owner_, 2, 100), 2u);
    advance_ms(130);
    OSD_MESSAGE m = filled();
    ASSERT_TRUE(SysTimer_GetExpired(&m, nullptr));
    // Both are 30 ms overdue, and the one earlier in the list is taken.
    EXPECT_EQ(OsdMessageTimerId(m), 1u);
}

TEST_F(SysTimerTest, NothingDueGivesTheShortestWait)
{
    OSD_MESSAGE m = filled();
    uint64_t wait = 0;
    EXPECT_FALSE(SysTimer_GetExpired(&m, &wait));
    // With no timer at all the poll reports the largest signed 64-bit value, while
    // SysTimer_GetNextWait reports 0.
    EXPECT_EQ(wait, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(SysTimer_GetNextWait(), 0);

    ASSERT_EQ(SysTimer_Set(owner_, 1, 70), 1u);
    ASSERT_EQ(SysTimer_Set(owner_, 2, 30), 2u);
    EXPECT_FALSE(SysTimer_GetExpired(&m, &wait));
    // The smallest remaining time counts, not that of the first timer in the list, which has 70 ms
    // left.
    EXPECT_EQ(wait, 30u);
    EXPECT_EQ(m.kind, 0xAB);  // no message written
    EXPECT_EQ(m.code, int32_t(0xABABABAB));
    EXPECT_EQ(SysTimer_GetNextWait(), 30);

    // A timer due exactly now is neither overdue nor waited for.
    advance_ms(30);
    EXPECT_FALSE(SysTimer_GetExpired(&m, &wait));
    // Timer 2 has 0 ms left and is passed over, so the wait is that of timer 1: 70 - 30.
    EXPECT_EQ(wait, 40u);
}

TEST_F(SysTimerTest, AOneMillisecondTimerIsAlwaysDue)
{
    ASSERT_EQ(SysTimer_Set(owner_, 4, 500), 4u);
    ASSERT_EQ(SysTimer_Set(owner_, 3, 1), 3u);
    OSD_MESSAGE m = filled();
    // The clock stands still during these polls, yet the timer with a period of 1 fires on each of
    // them; the 500 ms timer ahead of it in the list does not get in the way.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SysTimer_GetExpired(&m, nullptr));
        EXPECT_EQ(OsdMessageTimerId(m), 3u);
    }
}

TEST(HandleRegistry, HandlesMapBackUntilRemoved)
{
    int a = 0, b = 0;
    // A null object gets no handle, so HANDLE_NONE can stand for failure.
    EXPECT_EQ(HandleRegistry_Add(nullptr), HANDLE_NONE);
    const uint32_t ha = HandleRegistry_Add(&a);
    const uint32_t hb = HandleRegistry_Add(&b);
    EXPECT_NE(ha, HANDLE_NONE);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(HandleRegistry_Find(ha), &a);
    EXPECT_EQ(HandleRegistry_Find(hb), &b);
    HandleRegistry_Remove(ha);
    EXPECT_EQ(HandleRegistry_Find(ha), nullptr);
    EXPECT_EQ(HandleRegistry_Find(hb), &b);
    EXPECT_EQ(HandleRegistry_Find(HANDLE_NONE), nullptr);
    // The registry holds the address of a local variable, so the entry must go before the test
    // returns.
    HandleRegistry_Remove(hb);
}

}  // namespace

}  // namespace sys_timer_test
