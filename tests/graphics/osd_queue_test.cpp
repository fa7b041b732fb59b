// OSD message queue: priorities, the age limit of the high list, the timer
// run, searches and removal, the arrival event; on the board's virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "graphics/osd/osd_message_queue.h"
#include "platform/sys_timer.h"
#include "tests/common/board_fixture.h"
#include "tests/common/eventually.h"

namespace osd_queue_test {

namespace {

// Tests post messages, move a virtual clock by hand and check what the queue hands back, so
// message ages come out exact to the millisecond. Messages start as zeroed records with a code and
// a stamp; a tag in payload byte 10 tells apart messages that share a code. The queue is one
// shared instance, so the fixture empties its lists and timers before and after each test that
// uses it. The last test instead fills a list of its own and blocks a second thread on it.
OSD_MESSAGE Message(int32_t code, uint64_t stamp, uint8_t tag = 0)
{
    OSD_MESSAGE m;
    memset(&m, 0, sizeof m);
    m.code = code;
    OsdMessageSetTime(m, stamp);
    m.payload[10] = tag;
    return m;
}

class OsdQueueTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        q_ = OsdMessageQueue::GetInstance();
        Drain();
    }
    void TearDown() override
    {
        Drain();
        BoardTest::TearDown();
    }
    // Both lists and the timers have to be emptied before the closing Get: a message or timer left
    // over would be returned by it and fail the expectation.
    void Drain()
    {
        OSD_MESSAGE m;
        while (q_->HighList()->Pop(&m)) {
        }
        while (q_->LowList()->Pop(&m)) {
        }
        SysTimer_Clear();
        // An empty Get resets the arrival event and the timer run.
        EXPECT_FALSE(q_->Get(&m));
    }
    static void advance_ms(uint64_t ms) { board().clock().advance_ns(ms * 1000000); }
    static uint64_t now() { return SysTimer_GetTimeMs(); }

    OsdMessageQueue* q_ = nullptr;
};

TEST(OsdMessage, Layout)
{
    OSD_MESSAGE m;
    memset(&m, 0, sizeof m);
    // The bytes of both values all differ, so a single byte shows where a value starts and in
    // which order it lies. The timer id fills the unaligned offsets 21 to 24; bytes 20 and 25 must
    // stay 0, which shows that writing it touches no neighbour.
    OsdMessageSetTime(m, 0x0102030405060708ull);
    OsdMessageSetTimerId(m, 0xA1B2C3D4);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&m);
    EXPECT_EQ(b[12], 0x08);  // low word first
    EXPECT_EQ(b[19], 0x01);
    EXPECT_EQ(b[21], 0xD4);
    EXPECT_EQ(b[24], 0xA1);
    EXPECT_EQ(b[20], 0);
    EXPECT_EQ(b[25], 0);
    EXPECT_EQ(OsdMessageTimerId(m), 0xA1B2C3D4u);
}

TEST_F(OsdQueueTest, HighMessagesExpireAfter750Ms)
{
    const struct {
        uint64_t age;
        bool delivered;
    } cases[] = {{0, true}, {750, true}, {751, false}};
    // The limit is inclusive: at 750 ms a message is still delivered, at 751 ms it is dropped.
    // Either way the list is empty for the next round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        ASSERT_EQ(q_->Post(0, Message(7, now())), S_OK);
        advance_ms(c.age);
        OSD_MESSAGE out;
        EXPECT_EQ(q_->Get(&out), c.delivered);
        EXPECT_EQ(q_->HighList()->Size(), 0);  // delivered or dropped
    }
    ASSERT_EQ(q_->Post(0, Message(8, OSD_MESSAGE_NEVER_EXPIRES)), S_OK);
    advance_ms(100000);
    OSD_MESSAGE out;
    ASSERT_TRUE(q_->Peek(&out));
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(out.code, 8);
}

TEST_F(OsdQueueTest, StaleMessagesAreSkippedForFreshOnes)
{
    q_->Post(0, Message(1, now()));
    advance_ms(800);
    q_->Post(0, Message(2, now()));
    q_->Post(1, Message(3, 0));  // the low list never expires
    OSD_MESSAGE out;
    ASSERT_TRUE(q_->Peek(&out));
    EXPECT_EQ(out.code, 2);
    // Peek itself dropped message 1, which was 800 ms old, but left the fresh one for the Get that
    // follows.
    EXPECT_EQ(q_->HighList()->Size(), 1);
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(out.code, 2);
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(out.code, 3);
}

TEST_F(OsdQueueTest, HighComesBeforeLowInOrder)
{
    q_->Post(1, Message(10, 0));
    q_->Post(0, Message(20, now()));
    q_->Post(0, Message(21, now()));
    q_->Post(1, Message(11, 0));
    OSD_MESSAGE out;
    for (int32_t code : {20, 21, 10, 11}) {
        ASSERT_TRUE(q_->Get(&out));
        EXPECT_EQ(out.code, code);
    }
    EXPECT_FALSE(q_->Get(&out));
}

TEST_F(OsdQueueTest, PostRefusals)
{
    EXPECT_EQ(q_->Post(0, Message(-1, now())), HRESULT(-1));
    EXPECT_EQ(q_->Post(1, Message(-1, 0)), HRESULT(-1));
    EXPECT_EQ(q_->Post(2, Message(5, now())), 1u);
    EXPECT_EQ(q_->Post(-1, Message(5, now())), 1u);
    EXPECT_EQ(q_->HighList()->Size(), 0);
    EXPECT_EQ(q_->LowList()->Size(), 0);
    // A refused post must not signal an arrival, or a waiting reader would wake for nothing.
    EXPECT_NE(osal_EventPoll(q_->ArrivalEvent()), S_OK);
}

TEST_F(OsdQueueTest, TimersGiveWayAfter33InARow)
{
    const uint32_t owner = 0x77;
    ASSERT_EQ(q_->SetTimer(owner, SYS_TIMER_ALLOCATE_ID, 1), 0xF0000000u);
    EXPECT_TRUE(q_->IsTimerActive(owner, 0xF0000000u));
    q_->Post(1, Message(42, 0));
    OSD_MESSAGE out;
    // Message 42 waits in the low list all along, yet 33 timer messages come first; the 34th Get
    // has to let it through, so a busy timer cannot starve the lists.
    for (int i = 0; i < 33; ++i) {
        ASSERT_TRUE(q_->Get(&out)) << i;
        ASSERT_EQ(out.kind, OSD_MESSAGE_KIND_TIMER) << i;
        EXPECT_EQ(out.code, OSD_MESSAGE_CODE_TIMER);
        EXPECT_EQ(out.target, owner);
        EXPECT_EQ(OsdMessageTimerId(out), 0xF0000000u);
    }
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(out.code, 42);
    // Lists empty: no timer until one Get finds nothing at all.
    EXPECT_FALSE(q_->Get(&out));
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(out.kind, OSD_MESSAGE_KIND_TIMER);
    EXPECT_EQ(q_->TimerRun(), 0);  // nothing was waiting
    EXPECT_TRUE(q_->KillTimer(owner, 0xF0000000u));
    EXPECT_FALSE(q_->IsTimerActive(owner, 0xF0000000u));
}

TEST_F(OsdQueueTest, FindAndRemoveAll)
{
    q_->Post(0, Message(5, OSD_MESSAGE_NEVER_EXPIRES, 1));
    q_->Post(0, Message(6, OSD_MESSAGE_NEVER_EXPIRES, 2));
    q_->Post(0, Message(5, OSD_MESSAGE_NEVER_EXPIRES, 3));
    q_->Post(1, Message(5, 0, 4));
    q_->Post(1, Message(6, 0, 5));

    // The probe is both question and answer: its code selects the message, and the message found
    // overwrites it. Its stamp and tag differ from the posted ones, so they play no part in the
    // match.
    OSD_MESSAGE probe = Message(5, 0);
    ASSERT_TRUE(q_->Find(&probe, false));
    EXPECT_EQ(probe.payload[10], 1);
    EXPECT_EQ(q_->HighList()->Size(), 3);
    ASSERT_TRUE(q_->Find(&probe, true));
    EXPECT_EQ(probe.payload[10], 1);
    EXPECT_EQ(q_->HighList()->Size(), 2);
    OSD_MESSAGE missing = Message(9, 0);
    EXPECT_FALSE(q_->Find(&missing, true));

    // Tag 1 is already gone, so this takes tag 3 from the high list and tag 4 from the low one,
    // leaving tags 2 and 5.
    q_->RemoveAll(Message(5, 0));
    EXPECT_EQ(q_->HighList()->Size(), 1);
    EXPECT_EQ(q_->LowList()->Size(), 1);
    OSD_MESSAGE out;
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(out.payload[10], 2);
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(out.payload[10], 5);
}

TEST_F(OsdQueueTest, EmptyGetWaits10MsAndResetsArrival)
{
    q_->Post(1, Message(3, 0));
    OSD_MESSAGE out;
    ASSERT_TRUE(q_->Get(&out));
    EXPECT_EQ(osal_EventPoll(q_->ArrivalEvent()), S_OK);  // still set after a delivery
    const uint64_t t0 = now();
    EXPECT_FALSE(q_->Get(&out));  // the event was set: no wait
    EXPECT_EQ(now(), t0);
    EXPECT_NE(osal_EventPoll(q_->ArrivalEvent()), S_OK);
    // With the event now clear and the lists empty, this Get waits out its 10 ms on the virtual
    // clock.
    EXPECT_FALSE(q_->Get(&out));
    EXPECT_EQ(now(), t0 + 10);
}

TEST_F(OsdQueueTest, TimerOperationsGoToTheTable)
{
    const uint32_t owner = 0x78;
    ASSERT_EQ(q_->SetTimer(owner, 3, 100), 3u);
    // The test has not moved the clock since SetTimer, so this equals the expiry of the 100 ms
    // timer, to which the extension adds 20.
    const uint64_t expiry = q_->GetTimeMs() + 100;
    EXPECT_EQ(q_->ExtendTimer(owner, 3, 20), expiry + 20);
    q_->InitTimers();
    EXPECT_TRUE(q_->IsTimerActive(owner, 3));
}

// A full list makes Push wait; a wake-up that finds the list full again
// (another pusher took the space) waits on.
TEST_F(OsdQueueTest, PushWaitsUntilThereIsSpace)
{
    OsdMessageList list;
    list.SetCapacity(1);
    ASSERT_EQ(list.Push(Message(1, 0)), S_OK);
    EXPECT_TRUE(list.IsFull());
    EXPECT_NE(osal_EventPoll(list.SpaceEvent()), S_OK);
    std::atomic<bool> pushed{false};
    std::atomic<pid_t> tid{0};
    std::thread pusher([&] {
        tid = ThreadId();
        list.Push(Message(2, 0));
        pushed = true;
    });
    // The pusher blocks, then a wake-up without space sends it back to its
    // wait.
    const auto waits = [&] { return pushed || ThreadBlocked(tid, SYS_futex); };
    // The condition also holds once the push has gone through, so a push that fails to block ends
    // the wait at once and is caught by the check on pushed.
    EXPECT_TRUE(Eventually(waits));
    EXPECT_FALSE(pushed.load());
    osal_EventSet(list.SpaceEvent());
    EXPECT_TRUE(Eventually(waits));
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(list.Size(), 1);
    OSD_MESSAGE out;
    // Popping frees the only place and must wake the pusher; otherwise the join below would never
    // return.
    ASSERT_TRUE(list.Pop(&out));
    EXPECT_EQ(out.code, 1);
    pusher.join();
    EXPECT_TRUE(pushed.load());
    ASSERT_TRUE(list.Pop(&out));
    EXPECT_EQ(out.code, 2);
    EXPECT_FALSE(list.Pop(&out));
    EXPECT_EQ(osal_EventPoll(list.SpaceEvent()), S_OK);
}

}  // namespace

}  // namespace osd_queue_test
