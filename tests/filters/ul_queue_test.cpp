// The rings and the event queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "filters/Include/UTIL/ulQueue.h"
#include "filters_fixture.h"
#include "tests/common/eventually.h"

namespace ul_queue_test {

namespace {

// Producer threads of a queue test, each retrying an add while the queue is
// full. They give up once the test's body leaves (a consumer that failed or
// gave up, so nobody makes room) and are joined there.
class Producers {
public:
    // The flag is set before the joins, because a producer waiting for room leaves Retry only when
    // it sees `stop_` or runs out of time. The queue must be declared before this object, so that
    // it is still there while the threads finish.
    ~Producers()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    // The thread keeps its own copies of `produce` and `arg`, but whatever `produce` captures by
    // reference has to outlive the join.
    template <class F>
    void Start(F produce, long arg)
    {
        threads_.emplace_back(produce, arg);
    }
    // Retries `add` until it succeeds: false when the test stopped, or no
    // room came within the wait's limit.
    template <class Add>
    bool Retry(Add add)
    {
        // `stop_` is tested first, so nothing is added once a stop is seen. A stop also ends the
        // wait as a success, which keeps the expectation below for a real lack of room; the return
        // line then turns it into false.
        const bool added = Eventually([&] { return stop_ || add(); });
        EXPECT_TRUE(added) << "no room came for a producer";
        return added && !stop_;
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// ---- ulCircularQueue ---------------------------------------------------------------------

void KeepsTheOrderAcrossTheWrap(bool withLock)
{
    ulCircularQueue<int> ring(3, withLock);
    EXPECT_TRUE(ring.EnQueue(1));
    EXPECT_TRUE(ring.EnQueue(2));
    EXPECT_TRUE(ring.EnQueue(3));
    EXPECT_FALSE(ring.EnQueue(4));
    EXPECT_EQ(ring.GetCount(), 3u);

    // Four slots: ten rounds of one out, one in wrap the index twice over.
    int next_in = 4, next_out = 1;
    for (int round = 0; round < 10; ++round) {
        int head = 0, value = 0;
        // Head only looks: the DeQueue that follows must give the same value.
        ASSERT_TRUE(ring.Head(head));
        ASSERT_TRUE(ring.DeQueue(value));
        EXPECT_EQ(head, value);
        EXPECT_EQ(value, next_out++);
        EXPECT_TRUE(ring.EnQueue(next_in++));
        // One out and one in leaves the ring full again, so the extra 0 is refused. Had it slipped
        // in, it would break the `next_out` sequence later.
        EXPECT_FALSE(ring.EnQueue(0));
    }
    // The rounds took out 1 to 10 and put in 4 to 13, so 11, 12 and 13 are left.
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        ASSERT_TRUE(ring.DeQueue(value));
        EXPECT_EQ(value, next_out++);
    }
    int value = 0;
    EXPECT_FALSE(ring.DeQueue(value));
    EXPECT_FALSE(ring.Head(value));
    EXPECT_EQ(ring.GetCount(), 0u);
}

void FlushEmptiesTheRing(bool withLock)
{
    ulCircularQueue<int> ring(3, withLock);
    ring.EnQueue(1);
    ring.EnQueue(2);
    ring.Flush();
    EXPECT_EQ(ring.GetCount(), 0u);
    // Three adds show that the whole capacity is back after the flush, and the 10 read next shows
    // that neither old element survived.
    for (int v = 10; v < 13; ++v)
        EXPECT_TRUE(ring.EnQueue(v));
    int value = 0;
    ASSERT_TRUE(ring.DeQueue(value));
    EXPECT_EQ(value, 10);
}

TEST(CircularQueue, KeepsTheOrderAcrossTheWrap)
{
    for (bool withLock : {false, true}) {
        SCOPED_TRACE(withLock ? "with a lock" : "without a lock");
        KeepsTheOrderAcrossTheWrap(withLock);
    }
}

TEST(CircularQueue, FlushEmptiesTheRing)
{
    for (bool withLock : {false, true}) {
        SCOPED_TRACE(withLock ? "with a lock" : "without a lock");
        FlushEmptiesTheRing(withLock);
    }
}

// A ring with a lock shared by two producers and one consumer: its full and
// empty tests are made under the lock, so no element is lost or doubled.
TEST(CircularQueue, SharedByThreadsEveryElementArrivesOnce)
{
    constexpr int kPerProducer = 2000;
    ulCircularQueue<int> ring(4, true);
    std::vector<int> seen;
    {
        // The inner block ends with the producers joined, so the final count is read with no
        // thread using the ring. A failed ASSERT returns through the same destructor.
        Producers producers;
        auto produce = [&](long base) {
            // The bases 0 and 2000 give the producers separate ranges, 0 to 1999 and 2000 to 3999.
            for (int i = 0; i < kPerProducer; ++i)
                if (!producers.Retry([&] { return ring.EnQueue(int(base) + i); }))
                    return;
        };
        producers.Start(produce, 0);
        producers.Start(produce, kPerProducer);
        while (int(seen.size()) < 2 * kPerProducer) {
            int value = 0;
            ASSERT_TRUE(Eventually([&] { return ring.DeQueue(value); })) << seen.size() << " arrived";
            seen.push_back(value);
        }
    }
    // The two producers interleave in no fixed order. Once sorted, position i must hold i, so a
    // lost or doubled element shows at the first place that is off.
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 2 * kPerProducer; ++i)
        ASSERT_EQ(seen[size_t(i)], i);
    EXPECT_EQ(ring.GetCount(), 0u);
}

// ---- ulSemCirQueue -------------------------------------------------------------------------

TEST(SemCirQueue, WaitsRunOutWhenFullOrEmpty)
{
    ulSemCirQueue<int> queue(2);
    int value = 0;
    EXPECT_FALSE(queue.DeQueue(value, 0));
    EXPECT_FALSE(queue.Head(value, 0));
    EXPECT_TRUE(queue.EnQueue(1, 0));
    EXPECT_TRUE(queue.EnQueue(2, 0));
    int64_t before = filters_test::BoardNowMs();
    // Nobody makes room, so the add must use up its 20 ms before it fails. Only the lower bound is
    // checked, since a wait may run longer.
    EXPECT_FALSE(queue.EnQueue(3, 20));
    EXPECT_GE(filters_test::BoardNowMs() - before, 20);

    ASSERT_TRUE(queue.Head(value, 0));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(queue.DeQueue(value, 0));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(queue.EnQueue(3, 0));

    // The queue holds 2 and 3 here. Afterwards a read must fail at once and exactly two adds must
    // fit, so the counts of free and of filled places both have to be restored.
    queue.Flush();
    EXPECT_FALSE(queue.DeQueue(value, 0));
    EXPECT_TRUE(queue.EnQueue(4, 0));
    EXPECT_TRUE(queue.EnQueue(5, 0));
    EXPECT_FALSE(queue.EnQueue(6, 0));
}

TEST(SemCirQueue, ProducersAndConsumersShareIt)
{
    constexpr int kPerProducer = 1000;
    ulSemCirQueue<int> queue(3);
    // Each consumer writes to a vector of its own, so they need no lock; the two are merged after
    // the joins.
    std::vector<int> seen[2];
    auto produce = [&](int base) {
        for (int i = 0; i < kPerProducer; ++i)
            ASSERT_TRUE(queue.EnQueue(base + i, -1));
    };
    auto consume = [&](std::vector<int>* out) {
        // Each consumer takes 1000 elements and the producers add 2000 in all, so the numbers
        // match and every thread can end.
        for (int i = 0; i < kPerProducer; ++i) {
            int value = 0;
            ASSERT_TRUE(queue.DeQueue(value, -1));
            out->push_back(value);
        }
    };
    std::thread c0(consume, &seen[0]), c1(consume, &seen[1]);
    std::thread p0(produce, 0), p1(produce, kPerProducer);
    p0.join();
    p1.join();
    c0.join();
    c1.join();
    std::vector<int> all(seen[0]);
    all.insert(all.end(), seen[1].begin(), seen[1].end());
    std::sort(all.begin(), all.end());
    // Checked before the loop, which indexes up to this size.
    ASSERT_EQ(all.size(), size_t(2 * kPerProducer));
    for (int i = 0; i < 2 * kPerProducer; ++i)
        ASSERT_EQ(all[size_t(i)], i);
}

// ---- CVariableSizeQueue ----------------------------------------------------------------------

using EventQueue = CVariableSizeQueue<512, 32>;

// Gives n consecutive values from `first`, so a word from the wrong payload or offset is
// recognised: Longs(20, 3000) is 3000 to 3019.
std::vector<long> Longs(long n, long first)
{
    std::vector<long> out;
    for (long i = 0; i < n; ++i)
        out.push_back(first + i);
    return out;
}

// Takes the oldest event out and answers its payload pointer.
long* Release(EventQueue& queue, long expectedCode)
{
    long code = 0, size = -1;
    long* data = nullptr;
    EXPECT_TRUE(queue.Head(&code, &data, &size, 0));
    EXPECT_EQ(code, expectedCode);
    // From here on a later add may reuse the payload's words. A caller may compare the address at
    // any time, but must read the contents before it adds again.
    EXPECT_TRUE(queue.DeQueue());
    return data;
}

TEST(EventQueue, HoldsThirtyTwoEventsWithoutPayload)
{
    EventQueue queue;
    // No pool words are used, so the refusal of the next add comes from the limit of 32 items
    // alone.
    for (long i = 0; i < 32; ++i)
        EXPECT_TRUE(queue.EnQueue(i, nullptr, 0, 0)) << i;
    EXPECT_FALSE(queue.EnQueue(32, nullptr, 0, 0));

    long code = -1, size = -1;
    // Starts out non-null, so the nullptr expected below proves that Head wrote it.
    long* data = reinterpret_cast<long*>(1);
    ASSERT_TRUE(queue.Head(&code, &data, &size, 0));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    // Each output may be left out; Head then only tells whether an event is waiting.
    EXPECT_TRUE(queue.Head(nullptr, nullptr, nullptr, 0));
}

TEST(EventQueue, APayloadNeverReachesTheReadPosition)
{
    EventQueue queue;
    std::vector<long> whole = Longs(512, 0);
    EXPECT_FALSE(queue.EnQueue(1, whole.data(), 512, 0));
    // The refused add must not leave an event without its payload behind.
    EXPECT_FALSE(queue.Head(nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(queue.EnQueue(1, whole.data(), 511, 0));
}

// readPos 100 and writePos 500: a payload that does not fit behind 500 goes
// to offset 0, and the next may end at 99 but not at 100.
TEST(EventQueue, PlacesPayloadsAtTheStartWhenTheEndIsFull)
{
    EventQueue queue;
    std::vector<long> a = Longs(100, 1000), b = Longs(400, 2000), c = Longs(20, 3000), d = Longs(80, 4000);
    ASSERT_TRUE(queue.EnQueue(1, a.data(), 100, 0));
    ASSERT_TRUE(queue.EnQueue(2, b.data(), 400, 0));
    long* pool = Release(queue, 1);  // readPos 100
    ASSERT_NE(pool, nullptr);

    // Only 12 words are left behind 500, so these 20 go to offsets 0 to 19 and the write position
    // becomes 20.
    ASSERT_TRUE(queue.EnQueue(3, c.data(), 20, 0));
    // 20 + 80 = 100 would meet the read position, while 20 + 79 = 99 stays one short of it.
    EXPECT_FALSE(queue.EnQueue(4, d.data(), 80, 0));
    EXPECT_TRUE(queue.EnQueue(5, d.data(), 79, 0));

    long* second = Release(queue, 2);
    EXPECT_EQ(second, pool + 100);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), second));

    long code = 0, size = 0;
    long* third = nullptr;
    ASSERT_TRUE(queue.Head(&code, &third, &size, 0));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(third, pool);
    EXPECT_TRUE(std::equal(c.begin(), c.end(), third));
    ASSERT_TRUE(queue.DeQueue());

    long* fifth = nullptr;
    ASSERT_TRUE(queue.Head(&code, &fifth, &size, 0));
    EXPECT_EQ(code, 5);
    EXPECT_EQ(fifth, pool + 20);
    EXPECT_TRUE(std::equal(d.begin(), d.begin() + 79, fifth));
}

TEST(EventQueue, APayloadStaysReadableUntilItsRelease)
{
    EventQueue queue;
    std::vector<long> a = Longs(8, 10), b = Longs(8, 20);
    ASSERT_TRUE(queue.EnQueue(1, a.data(), 8, 0));
    ASSERT_TRUE(queue.EnQueue(2, b.data(), 8, 0));
    long* first = nullptr;
    ASSERT_TRUE(queue.Head(nullptr, &first, nullptr, 0));
    // Producers keep adding while the consumer reads in place.
    std::vector<long> more = Longs(400, 99);
    EXPECT_TRUE(queue.EnQueue(3, more.data(), 400, 0));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), first));
    EXPECT_TRUE(queue.DeQueue());
    Release(queue, 2);
    Release(queue, 3);
    EXPECT_FALSE(queue.Head(nullptr, nullptr, nullptr, 0));
}

TEST(EventQueue, FlushEmptiesPoolAndItems)
{
    EventQueue queue;
    std::vector<long> a = Longs(300, 0);
    ASSERT_TRUE(queue.EnQueue(1, a.data(), 300, 0));
    // 300 + 300 passes the end of the pool, and with the read position still at 0 there is no room
    // at the start either.
    EXPECT_FALSE(queue.EnQueue(2, a.data(), 300, 0));
    queue.Flush();
    EXPECT_FALSE(queue.Head(nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(queue.EnQueue(2, a.data(), 300, 0));
}

// One producer per thread, one consumer reading in place: every event and
// its payload arrive whole and in each producer's order.
TEST(EventQueue, ThreadsNotifyWhileOneConsumerReads)
{
    constexpr long kEvents = 500;
    EventQueue queue;
    // Declared after the queue and so destroyed first: the threads are joined while the queue
    // still exists, even when an ASSERT leaves early.
    Producers producers;
    auto produce = [&](long code) {
        for (long i = 0; i < kEvents; ++i) {
            // This array is gone by the time the consumer looks, so the checks hold only if
            // EnQueue copied the words. The size cycles through 1, 2 and 3 words: i = 4 sends
            // {code, 4}.
            long payload[3] = {code, i, code * i};
            if (!producers.Retry([&] { return queue.EnQueue(code, payload, 1 + i % 3, 0); }))
                return;
        }
    };
    producers.Start(produce, 1);
    producers.Start(produce, 2);
    // Indexed by the event code, 1 or 2, which is why the code is asserted before it is used as an
    // index.
    long next[3] = {0, 0, 0};
    for (long received = 0; received < 2 * kEvents;) {
        long code = 0, size = 0;
        long* data = nullptr;
        ASSERT_TRUE(Eventually([&] { return queue.Head(&code, &data, &size, 0); })) << received << " arrived";
        ASSERT_TRUE(code == 1 || code == 2);
        long i = next[code]++;
        ASSERT_EQ(size, 1 + i % 3);
        ASSERT_EQ(data[0], code);
        if (size > 1) {
            ASSERT_EQ(data[1], i);
        }
        if (size > 2) {
            ASSERT_EQ(data[2], code * i);
        }
        // Comes after the checks: `data` points into the pool, and a producer may overwrite those
        // words once they are released.
        ASSERT_TRUE(queue.DeQueue());
        ++received;
    }
}

TEST(EventQueueDeathTest, NegativePayloadSizeStops)
{
    EventQueue queue;
    EXPECT_DEATH(queue.EnQueue(1, nullptr, -1, 0), "ulQueue.h:386.*Assertion `dataSize >= 0' failed");
}

}  // namespace

}  // namespace ul_queue_test
