// Vl message queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/vl_memory.h"
#include "platform/vl_msgqueue.h"
#include "sim/board/board.h"
#include "tests/common/eventually.h"
#include "tests/common/console_capture.h"

namespace vl_msgqueue_test {

namespace {

// Tests a bounded message queue kept as a doubly linked list, whose semaphore holds at most one
// unit and only signals that something was added. Adding copies the caller's message into a node
// from the memory manager and clears the original; getting takes the oldest message or waits on
// the semaphore. Time is the board's virtual clock, so waits can be measured exactly. Tests with
// threads first make sure the readers are blocked or inside the call, and only then add a message
// or shut the queue down.
sim::Clock& board_clock() { return sim::Board::get().clock(); }
// Takes the board's realtime clock, so differences between two calls are board time and not time
// on the host.
int64_t board_now_ns() { return sim::to_ns(board_clock().realtime()); }

VL_MSG msg(UINT32 code, UINT32 value, UINT32 a = 0, UINT32 b = 0) { return VL_MSG{code, value, {a, b}}; }

bool is_zero(const VL_MSG& m)
{
    // Compares the whole structure, so the two param words must be cleared as well as code and
    // value.
    static const VL_MSG zero = {};
    return memcmp(&m, &zero, sizeof m) == 0;
}

// Checks the list invariant: count nodes between head and tail, linked both
// ways, head's previous and tail's next null.
void expect_consistent(const VL_MSGQUEUE_HANDLE& q)
{
    const VL_MSG_LIST& l = q.list;
    int n = 0;
    const VL_MSG_NODE* prev = nullptr;
    for (const VL_MSG_NODE* node = l.head; node != nullptr; node = node->next) {
        // Each node must point back to the one visited before it, and the first to null. An empty
        // list skips the loop and must then have a null tail and a count of 0.
        EXPECT_EQ(node->prev, prev);
        prev = node;
        ++n;
    }
    EXPECT_EQ(l.tail, prev);
    EXPECT_EQ(n, l.count);
}

class VlMsgQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_clock().set_virtual();
        board_clock().set_wait_slice_ms(50);
        // Init, and DeInit on a handle never initialised, both read the initialised field, so the
        // handle must start as zeros.
        memset(&q, 0, sizeof q);
    }
    void TearDown() override
    {
        // Runs after every test, including those that never initialise the queue, for which DeInit
        // simply returns true. It also releases messages a test left queued.
        VlMsgQueue_DeInit(&q);
        // Some tests raise the slice to 10000, and the clock is shared with the tests that follow.
        board_clock().set_wait_slice_ms(50);
    }
    VL_MSGQUEUE_HANDLE q;
};

using VlMsgQueueDeathTest = VlMsgQueue;

TEST_F(VlMsgQueue, InitAndDeInit)
{
    EXPECT_TRUE(VlMsgQueue_DeInit(&q));  // not initialised: true
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    EXPECT_EQ(q.initialised, 1);
    EXPECT_EQ(q.list.max, 50);
    EXPECT_EQ(q.list.count, 0);
    EXPECT_EQ(q.sem.count, 0u);
    // With a maximum of 1, several adds in a row leave a single unit.
    EXPECT_EQ(q.sem.max, 1u);
    EXPECT_TRUE(VlMsgQueue_Init(&q, 7));  // already initialised: nothing changes
    EXPECT_EQ(q.list.max, 50);
    VL_MSG m = msg(300, 1);
    // Leaves a message queued so that DeInit has a list to empty.
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &m, -1));
    EXPECT_TRUE(VlMsgQueue_DeInit(&q));
    EXPECT_EQ(q.initialised, 0);
    EXPECT_EQ(q.list.head, nullptr);
    EXPECT_EQ(q.list.count, 0);
}

TEST_F(VlMsgQueue, InitWithZeroLeavesTheQueueUnusable)
{
    EXPECT_FALSE(VlMsgQueue_Init(&q, 0));
    EXPECT_EQ(q.initialised, 0);
    VL_MSG m = msg(300, 1), out = msg(9, 9);
    EXPECT_FALSE(VlMsgQueue_AddMsg(&q, &m, -1));
    EXPECT_FALSE(VlMsgQueue_GetMsg(&q, &out, 0));
    EXPECT_FALSE(VlMsgQueue_HasMsg(&q, 0, 300));
    EXPECT_FALSE(VlMsgQueue_RemoveMsg(&q, &m));
    // Reset gives true on an unusable queue, while adding, getting, looking and removing give
    // false.
    EXPECT_TRUE(VlMsgQueue_Reset(&q));
    EXPECT_EQ(m.code, 300u);  // untouched
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps these
// process-ending checks ahead of the tests that start threads. The pattern leaves the line number
// open but fixes the signature and the assertion text, where __null is what GCC makes of NULL.
TEST_F(VlMsgQueueDeathTest, NullHandleIsAnAssertionFailure)
{
    EXPECT_DEATH(VlMsgQueue_Init(nullptr, 1),
                 "VlMsgQueue:[0-9]+: bool VlMsgQueue_Init\\(VL_MSGQUEUE_HANDLE\\*, int\\): "
                 "Assertion `pHandle != __null' failed");
    EXPECT_DEATH(VlMsgQueue_DeInit(nullptr),
                 "VlMsgQueue:[0-9]+: bool VlMsgQueue_DeInit\\(VL_MSGQUEUE_HANDLE\\*\\): Assertion "
                 "`pHandle != __null' failed");
    EXPECT_DEATH(VlMsgQueue_Reset(nullptr),
                 "VlMsgQueue:[0-9]+: bool VlMsgQueue_Reset\\(VL_MSGQUEUE_HANDLE\\*\\): Assertion "
                 "`pHandle != __null' failed");
}

TEST_F(VlMsgQueue, OtherOperationsRefuseNulls)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 4));
    VL_MSG m = msg(1, 2);
    EXPECT_FALSE(VlMsgQueue_AddMsg(nullptr, &m, -1));
    EXPECT_FALSE(VlMsgQueue_AddMsg(&q, nullptr, -1));
    EXPECT_FALSE(VlMsgQueue_GetMsg(nullptr, &m, 0));
    EXPECT_FALSE(VlMsgQueue_HasMsg(nullptr, 0, 1));
    EXPECT_FALSE(VlMsgQueue_RemoveMsg(nullptr, &m));
    EXPECT_FALSE(VlMsgQueue_RemoveMsg(&q, nullptr));
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &m, -1));
    // The missing output is noticed before a message is taken, so the queued one is not lost.
    EXPECT_FALSE(VlMsgQueue_GetMsg(&q, nullptr, 0));
    EXPECT_EQ(q.list.count, 1);  // nothing was taken
}

TEST_F(VlMsgQueue, FullQueueWarnsAndKeepsTheFirstMessagesInOrder)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 2));
    VL_MSG a = msg(301, 1, 0xAAAA, 0xBBBB), b = msg(302, 2), c = msg(303, 3);
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &a, -1));
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &b, -1));
    // Starts as true so that the false below must come from the refused add.
    bool third = true;
    EXPECT_EQ(Printed([&] { third = VlMsgQueue_AddMsg(&q, &c, -1); }),
              "WARNING! Queue is full. Cannot add message\n");
    EXPECT_FALSE(third);
    EXPECT_EQ(c.code, 303u);  // not queued, not cleared
    EXPECT_EQ(q.list.count, 2);
    expect_consistent(q);

    VL_MSG out;
    ASSERT_TRUE(VlMsgQueue_GetMsg(&q, &out, 0));
    EXPECT_EQ(out.code, 301u);
    EXPECT_EQ(out.value, 1u);
    EXPECT_EQ(out.param[0], 0xAAAAu);  // the other 8 bytes are carried
    EXPECT_EQ(out.param[1], 0xBBBBu);
    ASSERT_TRUE(VlMsgQueue_GetMsg(&q, &out, 0));
    EXPECT_EQ(out.code, 302u);
    EXPECT_EQ(q.list.count, 0);
    // Taking the last message must reset both ends, or the next add would link to a released node.
    EXPECT_EQ(q.list.head, nullptr);
    EXPECT_EQ(q.list.tail, nullptr);
}

TEST_F(VlMsgQueue, AddClearsTheCallersMessage)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    // Every field is set to something other than 0 so that the clearing is visible in each of
    // them.
    VL_MSG m = msg(310, 7, 1, 2);
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &m, -1));
    EXPECT_TRUE(is_zero(m));
    EXPECT_EQ(q.sem.count, 1u);  // something was added
}

TEST_F(VlMsgQueue, DuplicateLimit)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    // The add is skipped once more equal messages are queued than the limit allows. With limit 1
    // the three rounds find 0, 1 and 2 equal ones, so two are queued and the third is dropped,
    // although the call still returns true.
    for (int i = 0; i < 3; ++i) {
        VL_MSG m = msg(305, 4);
        EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &m, 1));
        if (i == 2) {
            EXPECT_EQ(m.code, 305u);  // skipped: not copied, not cleared
        }
    }
    EXPECT_EQ(q.list.count, 2);
    VL_MSG other = msg(305, 5);  // another value is no duplicate
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &other, 1));
    EXPECT_EQ(q.list.count, 3);
    expect_consistent(q);
}

// A limit of 0 is a case of its own: the call returns false even on an empty queue, where a
// duplicate over a positive limit returns true. The semaphore is not raised, so no reader wakes
// for nothing.
TEST_F(VlMsgQueue, LimitZeroQueuesNothing)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    VL_MSG m = msg(306, 1);
    EXPECT_FALSE(VlMsgQueue_AddMsg(&q, &m, 0));
    EXPECT_EQ(q.list.count, 0);
    EXPECT_EQ(q.sem.count, 0u);
    EXPECT_EQ(m.code, 306u);
}

TEST_F(VlMsgQueue, GetOnAnEmptyQueueTimesOut)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    VL_MSG out = msg(1, 2, 3, 4);
    int64_t before = board_now_ns();
    EXPECT_FALSE(VlMsgQueue_GetMsg(&q, &out, 50));
    int64_t waited = board_now_ns() - before;
    // Allows 1 ms either way around the 50 ms asked for.
    EXPECT_GE(waited, 49000000);
    EXPECT_LE(waited, 51000000);
    EXPECT_EQ(out.code, 1u);  // unchanged
    EXPECT_EQ(out.param[1], 4u);
    EXPECT_FALSE(VlMsgQueue_GetMsg(&q, &out, 0));  // 0: no wait
}

TEST_F(VlMsgQueue, AnAddDuringTheWaitIsReadAtOnce)
{
    // Longer than the 5000 ms time-out used below, so the wait is not cut into slices and only the
    // add can end it early.
    board_clock().set_wait_slice_ms(10000);
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    VL_MSG out = {};
    bool got = false;
    // The reader publishes its thread id here, which lets the main thread see when it has gone to
    // sleep.
    std::atomic<pid_t> tid{0};
    int64_t before = board_now_ns();
    std::thread reader([&] {
        tid = ThreadId();
        got = VlMsgQueue_GetMsg(&q, &out, 5000);
    });
    // Without this the add could come first, and the reader would take the message without waiting
    // at all.
    EXPECT_TRUE(EventuallyBlocked({&tid}));
    VL_MSG m = msg(311, 42);
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &m, -1));
    // The variables got and out are plain, so they may be read only after the join.
    reader.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(out.code, 311u);
    EXPECT_EQ(out.value, 42u);
    EXPECT_LT(board_now_ns() - before, 5000000000LL);
}

// Two readers blocked and two adds in a row: the semaphore holds one unit,
// so the second add may find the first's unit not yet taken; each reader
// still gets a message, well before its time-out. A round may leave a unit
// behind (the semaphore is a signal, not a count): it is taken before the
// next.
TEST_F(VlMsgQueue, TwoBlockedReadersAndTwoAddsInARowEachGetAMessage)
{
    board_clock().set_wait_slice_ms(10000);  // a timed wait lasts its time
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Vl_SemaphoreWait(&q.sem, 1);
        std::atomic<int> got{0};
        std::atomic<pid_t> ta{0}, tb{0};
        // Each thread stores its id in its own variable, while both add to the shared count.
        auto reader = [&](std::atomic<pid_t>* tid) {
            *tid = ThreadId();
            VL_MSG out;
            got += VlMsgQueue_GetMsg(&q, &out, 5000) ? 1 : 0;
        };
        const int64_t before = board_now_ns();
        std::thread a(reader, &ta), b(reader, &tb);
        ASSERT_TRUE(EventuallyBlocked({&ta, &tb}));
        // The two messages differ, though only the number of successful reads is counted.
        VL_MSG first = msg(1, 1), second = msg(2, 2);
        EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &first, -1));
        EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &second, -1));
        a.join();
        b.join();
        EXPECT_EQ(got, 2);
        EXPECT_EQ(q.list.count, 0);
        // Less than the 5000 ms time-out has passed, so neither reader got its message by sleeping
        // to the end.
        EXPECT_LT(board_now_ns() - before, 5000000000LL);
    }
}

TEST_F(VlMsgQueue, ARestingSignalAfterADrainGivesFalseAtOnce)
{
    // Several adds while nobody waits leave the semaphore at 1; a reader that
    // finds the queue drained returns at once from its wait with false.
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    VL_MSG a = msg(1, 1), b = msg(2, 2), out;
    VlMsgQueue_AddMsg(&q, &a, -1);
    VlMsgQueue_AddMsg(&q, &b, -1);
    EXPECT_EQ(q.sem.count, 1u);
    // A get that finds a message takes it without touching the semaphore, so the unit from the
    // adds is still there after both.
    EXPECT_TRUE(VlMsgQueue_GetMsg(&q, &out, 0));
    EXPECT_TRUE(VlMsgQueue_GetMsg(&q, &out, 0));
    int64_t before = board_now_ns();
    EXPECT_FALSE(VlMsgQueue_GetMsg(&q, &out, 1000));
    // The clock is virtual, so no time at all can be demanded: the resting unit ends the wait of
    // 1000 ms at once, and is used up by it.
    EXPECT_EQ(board_now_ns(), before);
    EXPECT_EQ(q.sem.count, 0u);
}

TEST_F(VlMsgQueue, HasMsg)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    // An empty queue answers false for any code.
    EXPECT_FALSE(VlMsgQueue_HasMsg(&q, 0, 300));
    VL_MSG a = msg(300, 1), b = msg(301, 1);
    VlMsgQueue_AddMsg(&q, &a, -1);
    VlMsgQueue_AddMsg(&q, &b, -1);
    EXPECT_TRUE(VlMsgQueue_HasMsg(&q, 0, 300));
    EXPECT_TRUE(VlMsgQueue_HasMsg(&q, 12345, 301));  // the second argument is ignored
    EXPECT_FALSE(VlMsgQueue_HasMsg(&q, 0, 302));
}

TEST_F(VlMsgQueue, RemoveWithAnyValueRemovesHeadAndTail)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    // Code 300 stands at the head, in the middle and at the tail, so one removal covers all three
    // ways of unlinking a node.
    const UINT32 codes[] = {300, 301, 300, 302, 300};
    for (int i = 0; i < 5; ++i) {
        VL_MSG m = msg(codes[i], UINT32(i));
        ASSERT_TRUE(VlMsgQueue_AddMsg(&q, &m, -1));
    }
    VL_MSG pattern = msg(300, 0xFFFFFFFFu);  // word 1 of -1: any value
    EXPECT_TRUE(VlMsgQueue_RemoveMsg(&q, &pattern));
    // Of five messages the three with code 300 go, leaving 301 and 302.
    EXPECT_EQ(q.list.count, 2);
    expect_consistent(q);
    EXPECT_FALSE(VlMsgQueue_HasMsg(&q, 0, 300));

    // The old tail has been removed, so this add works only if the tail now points to 302.
    VL_MSG late = msg(303, 9);
    EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &late, -1));
    expect_consistent(q);
    VL_MSG out;
    const UINT32 want[] = {301, 302, 303};
    for (UINT32 code : want) {
        ASSERT_TRUE(VlMsgQueue_GetMsg(&q, &out, 0));
        EXPECT_EQ(out.code, code);
    }
    EXPECT_EQ(q.list.count, 0);
}

TEST_F(VlMsgQueue, RemoveMatchesCodeAndValue)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    for (UINT32 v : {1u, 2u, 1u}) {
        // Value 1 is queued on both sides of value 2, so removing it must move the head as well as
        // the tail and leave the middle node alone.
        VL_MSG m = msg(300, v);
        VlMsgQueue_AddMsg(&q, &m, -1);
    }
    VL_MSG pattern = msg(300, 1);
    EXPECT_TRUE(VlMsgQueue_RemoveMsg(&q, &pattern));
    EXPECT_EQ(q.list.count, 1);
    EXPECT_EQ(q.list.head->msg.value, 2u);
    expect_consistent(q);
    // The value matches anything, but the code does not, so nothing is removed.
    VL_MSG none = msg(999, 0xFFFFFFFFu);
    EXPECT_TRUE(VlMsgQueue_RemoveMsg(&q, &none));  // nothing matches: still true
    EXPECT_EQ(q.list.count, 1);
}

TEST_F(VlMsgQueue, ResetKeepsTheCapacity)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 3));
    for (int i = 0; i < 3; ++i) {
        VL_MSG m = msg(300, UINT32(i));
        VlMsgQueue_AddMsg(&q, &m, -1);
    }
    // Reset empties a full queue but leaves it initialised.
    EXPECT_TRUE(VlMsgQueue_Reset(&q));
    EXPECT_EQ(q.list.count, 0);
    EXPECT_EQ(q.list.head, nullptr);
    EXPECT_EQ(q.list.tail, nullptr);
    EXPECT_EQ(q.list.max, 3);
    // Filling it to 3 again shows that the count really went back to 0, as a stale count would
    // refuse the first add.
    for (int i = 0; i < 3; ++i) {
        VL_MSG m = msg(301, UINT32(i));
        EXPECT_TRUE(VlMsgQueue_AddMsg(&q, &m, -1));
    }
}

TEST_F(VlMsgQueue, DeInitWakesABlockedReader)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    // The value -1 means the call has not returned, which tells a reader still blocked from one
    // that came back with false.
    std::atomic<int> result{-1};
    std::atomic<pid_t> tid{0};
    std::thread reader([&] {
        tid = ThreadId();
        VL_MSG out;
        result = VlMsgQueue_GetMsg(&q, &out, VL_WAIT_FOREVER) ? 1 : 0;
    });
    EXPECT_TRUE(EventuallyBlocked({&tid}));
    EXPECT_EQ(result, -1);
    // The reader waits without limit and nothing is added, so only DeInit can let it go, and the
    // join below would hang if it did not.
    EXPECT_TRUE(VlMsgQueue_DeInit(&q));
    reader.join();
    // A reader woken by the shutdown gets false, not a message.
    EXPECT_EQ(result, 0);
}

TEST_F(VlMsgQueue, DeInitWaitsForEveryReaderBeforeTheQueueGoes)
{
    // Several readers blocked without limit: DeInit wakes each and returns
    // only when none is left inside, so the handle can be freed at once
    // (AddressSanitizer sees a reader that still touches it).
    auto* heap = new VL_MSGQUEUE_HANDLE();
    ASSERT_TRUE(VlMsgQueue_Init(heap, 50));
    constexpr int kReaders = 4;
    std::atomic<int> returned{0}, got{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&] {
            VL_MSG out;
            got += VlMsgQueue_GetMsg(heap, &out, VL_WAIT_FOREVER) ? 1 : 0;
            ++returned;
        });
    }
    // The field is a plain integer that other threads change, so it is read with an atomic load.
    // DeInit must not start before all four readers are counted as inside, or a late one would not
    // be tested.
    EXPECT_TRUE(Eventually([&] { return __atomic_load_n(&heap->readers, __ATOMIC_SEQ_CST) == kReaders; }));
    EXPECT_TRUE(VlMsgQueue_DeInit(heap));
    // None is inside when DeInit returns; each then comes back from its call
    // in its own time.
    EXPECT_EQ(__atomic_load_n(&heap->readers, __ATOMIC_SEQ_CST), 0u);
    // The handle may be deleted only once every call has come back, because the threads are joined
    // after that.
    EXPECT_TRUE(Eventually([&] { return returned == kReaders; })) << returned << " of " << kReaders << " returned";
    VL_MSG out;
    // A queue that has been shut down refuses even a wait without limit.
    EXPECT_FALSE(VlMsgQueue_GetMsg(heap, &out, VL_WAIT_FOREVER));  // at once
    // The threads touch the handle only inside the get, which has returned in all of them, so it
    // can go before the joins.
    delete heap;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(got, 0);
}

TEST_F(VlMsgQueue, NodesComeFromTheMemoryManager)
{
    // The nodes are blocks of MemMgr_Malloc: the manager is initialised by
    // the first add, and a queued node is released with MemMgr_Free.
    MemMgr_DeInit();
    ASSERT_TRUE(VlMsgQueue_Init(&q, 4));
    VL_MSG m = msg(300, 1);
    ASSERT_TRUE(VlMsgQueue_AddMsg(&q, &m, -1));
    void* node = q.list.head;
    // The node is about to be freed by hand, so it is taken out of the list first; otherwise
    // DeInit in TearDown would release it a second time.
    q.list.head = q.list.tail = nullptr;
    q.list.count = 0;
    // The free succeeds only for a running manager, which shows that the add started it.
    EXPECT_TRUE(MemMgr_Free(VL_MSGQUEUE_POOL, &node, __FILE__, __LINE__));
}

TEST_F(VlMsgQueue, ManyWritersOneReader)
{
    ASSERT_TRUE(VlMsgQueue_Init(&q, 50));
    constexpr int kWriters = 4, kEach = 200;
    std::atomic<int> refused{0}, lost{0};
    std::thread writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        writers[w] = std::thread([&, w] {
            // One writer that gives up stops the others too, so a failure ends quickly.
            for (int i = 0; i < kEach && lost == 0; ++i) {
                // Built outside the retry because a refused add leaves the message as it was, and
                // the same one can be offered again.
                VL_MSG m = msg(UINT32(w), UINT32(i));
                // Full: try again until the reader makes room.
                const bool added = Eventually([&] {
                    if (VlMsgQueue_AddMsg(&q, &m, -1))
                        return true;
                    ++refused;
                    return false;
                });
                // Counts a message that found no room within the patience of Eventually.
                lost += added ? 0 : 1;
            }
        });
    }
    // The last value seen from each writer. Starting at -1 makes the first one expected 0.
    int last[kWriters] = {-1, -1, -1, -1};
    int got = 0;
    bool in_range = true;
    ConsoleCapture console;  // the full-queue warnings
    // Every message comes, in each writer's order, unless a writer gave up.
    const bool all = Eventually([&] {
        VL_MSG out;
        // Stops as soon as all 800 messages are in, so the last round does not sit through another
        // 20 ms. The queue holds 50, so the writers depend on this loop to make room.
        while (in_range && got < kWriters * kEach && VlMsgQueue_GetMsg(&q, &out, 20)) {
            // The code is used as an index into last, so it is checked before that.
            in_range = out.code < UINT32(kWriters);
            if (!in_range)
                break;
            EXPECT_EQ(int(out.value), last[out.code] + 1);  // per-writer order kept
            last[out.code] = int(out.value);
            ++got;
        }
        // Also ends when a writer has given up, as the full number can then no longer arrive.
        return !in_range || got == kWriters * kEach || lost > 0;
    });
    // The writers use q and the counters, so they must be finished before the final checks.
    for (auto& t : writers)
        t.join();
    console.End();
    EXPECT_TRUE(all);
    EXPECT_TRUE(in_range);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(got, kWriters * kEach);
    EXPECT_EQ(q.list.count, 0);
}

}  // namespace

}  // namespace vl_msgqueue_test
