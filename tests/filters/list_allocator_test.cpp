// The list allocator and its media samples.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../common/board_fixture.h"
#include "filters/CMemListAllocator.h"
#include "platform/addr32.h"
#include "platform/pli.h"
#include "filters_fixture.h"

namespace list_allocator_test {

namespace {

using namespace filters_test;

class ListTest : public BoardTest {
protected:
    // Properties must be set before Commit, which refuses without them. The braces at the callers
    // give buffer count, buffer size, alignment and the reserved value, in that order. An ASSERT
    // that fails here leaves only this helper, not the calling test.
    void Prepare(CMemListAllocator& list, ALLOCATOR_PROPERTIES props)
    {
        ALLOCATOR_PROPERTIES actual{};
        ASSERT_EQ(list.SetProperties(&props, &actual), S_OK);
        ASSERT_EQ(list.Commit(), S_OK);
    }
    static std::string Dump()
    {
        return Printed([] { pli_dumpMemory(); });
    }
    // Counts the memory records whose message begins with the given text. As each sample has one
    // such record, the tests use this to see how many samples exist, including those the allocator
    // no longer lends.
    static size_t Records(const std::string& message)
    {
        const std::string dump = Dump();
        size_t n = 0;
        for (size_t at = dump.find("message: " + message); at != std::string::npos;
             at = dump.find("message: " + message, at + 1))
            ++n;
        return n;
    }
};

TEST_F(ListTest, LendsFourSamplesThenRefusesAndLendsTheReleasedOneFirst)
{
    CMemListAllocator list(true);
    Prepare(list, {4, 1024, 4, 0});
    EXPECT_EQ(Records("CMediaSam"), 4u);
    IMediaSample* s[4] = {};
    for (auto& sample : s) {
        // The second argument chooses what happens when no sample is free: 0 returns at once with
        // S_FALSE, 1 waits for a release.
        ASSERT_EQ(list.GetBuffer(&sample, 0), S_OK);
        ASSERT_NE(sample, nullptr);
        // A lent sample arrives with one reference, which belongs to the caller and must be
        // released to give the sample back.
        EXPECT_EQ(static_cast<CMediaSample*>(sample)->RefCount(), 1);
    }
    // Starting from a valid pointer proves that a refused call clears the output rather than
    // leaving it alone.
    IMediaSample* fifth = s[0];
    EXPECT_EQ(list.GetBuffer(&fifth, 0), S_FALSE);
    EXPECT_EQ(fifth, nullptr);
    EXPECT_EQ(s[2]->Release(), S_OK);
    IMediaSample* next = nullptr;
    ASSERT_EQ(list.GetBuffer(&next, 0), S_OK);
    EXPECT_EQ(next, s[2]);

    // Free samples come back first in, first out.
    s[1]->Release();
    s[3]->Release();
    IMediaSample* a = nullptr;
    IMediaSample* b = nullptr;
    list.GetBuffer(&a, 1);
    list.GetBuffer(&b, 1);
    EXPECT_EQ(a, s[1]);
    EXPECT_EQ(b, s[3]);
    for (IMediaSample* held : {s[0], next, a, b})
        held->Release();
    long kind = 0;
    EXPECT_EQ(list.GetAllocatorKind(&kind), S_OK);
    EXPECT_EQ(kind, 1);
}

TEST_F(ListTest, PropertiesAndCommitRefusals)
{
    // Of the alignments tried, 4 and 64 pass and 0 is accepted as well, while 1, 2 and 6, which
    // are not multiples of 4, are refused.
    struct Case {
        int32_t alignment;
        HRESULT result;
    } cases[] = {{2, E_ALLOC_BAD_ALIGNMENT}, {6, E_ALLOC_BAD_ALIGNMENT}, {1, E_ALLOC_BAD_ALIGNMENT},
                 {4, S_OK}, {0, S_OK}, {64, S_OK}};
    for (const Case& c : cases) {
        CMemListAllocator list(false);
        ALLOCATOR_PROPERTIES request{2, 64, c.alignment, 7}, actual{};
        EXPECT_EQ(list.SetProperties(&request, &actual), c.result) << c.alignment;
    }

    CMemListAllocator list(false);
    ALLOCATOR_PROPERTIES props{};
    // An allocator without properties refuses Commit with its own error, distinct from the one for
    // a call made before the commit.
    EXPECT_EQ(list.Commit(), E_ALLOC_NO_PROPERTIES);
    EXPECT_EQ(list.GetProperties(&props), E_ALLOC_NOT_COMMITTED);
    ALLOCATOR_PROPERTIES request{3, 512, 4, 9}, actual{};
    ASSERT_EQ(list.SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.bufferCount, 3);
    EXPECT_EQ(actual.reserved, 9);
    // Filled but not committed.
    EXPECT_EQ(list.GetProperties(&props), E_ALLOC_NOT_COMMITTED);
    // The call fails but still fills the structure, so the values set can be read before the
    // commit.
    EXPECT_EQ(props.bufferCount, 3);
    EXPECT_EQ(props.bufferSize, 512);
    EXPECT_EQ(list.IsCommitted(), S_FALSE);
    ASSERT_EQ(list.Commit(), S_OK);
    EXPECT_EQ(list.Commit(), E_ALLOC_ALREADY_COMMITTED);
    EXPECT_EQ(list.SetProperties(&request, &actual), E_ALLOC_ALREADY_COMMITTED);
    EXPECT_EQ(list.GetProperties(&props), S_OK);
    EXPECT_EQ(list.IsCommitted(), S_OK);
    EXPECT_EQ(list.GetProperties(nullptr), E_NULL_ARGUMENT);

    // Decommit(false) keeps the samples: no new ones, no new properties.
    EXPECT_EQ(list.Decommit(false), S_OK);
    // A deliberately meaningless non-null value, never dereferenced: the refused call must replace
    // it with null.
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(&props);
    EXPECT_EQ(list.GetBuffer(&sample, 0), E_ALLOC_NOT_COMMITTED);
    EXPECT_EQ(sample, nullptr);
    // New properties would not fit the samples that Decommit(false) kept, so they are refused
    // until Decommit(true) has freed them.
    EXPECT_EQ(list.SetProperties(&request, &actual), E_ALLOC_SAMPLES_OUTSTANDING);
    // The number of board requests must stay the same over the second Commit, which shows that it
    // reuses the kept samples instead of allocating again.
    const size_t before = board().auth().requests().size();
    EXPECT_EQ(list.Commit(), S_OK);
    EXPECT_EQ(board().auth().requests().size(), before);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(list.GetBuffer(&sample, 0), S_OK) << i;  // the count survived
        sample->Release();
    }

    // Decommit(true) frees them; new properties make new samples.
    EXPECT_EQ(list.Decommit(true), S_OK);
    EXPECT_EQ(Records("CMediaSam"), 0u);
    // The new size of 4096 is read back from a sample below, which proves that the 512-byte
    // buffers are gone.
    ALLOCATOR_PROPERTIES bigger{2, 4096, 0, 0};
    ASSERT_EQ(list.SetProperties(&bigger, &actual), S_OK);
    ASSERT_EQ(list.Commit(), S_OK);
    EXPECT_EQ(Records("CMediaSam"), 2u);
    ASSERT_EQ(list.GetBuffer(&sample, 0), S_OK);
    ULONG size = 0;
    EXPECT_EQ(sample->GetBeginSize(&size), S_OK);
    EXPECT_EQ(size, 4096u);
    sample->Release();
}

// After Decommit(true) a larger count makes a free list of its own size:
// the first commit's smaller one would refuse the extra samples.
TEST_F(ListTest, ALargerCountAfterDecommitGetsAFreeListOfItsSize)
{
    CMemListAllocator list(true);
    Prepare(list, {2, 1024, 4, 0});
    ASSERT_EQ(list.Decommit(true), S_OK);
    Prepare(list, {6, 512, 4, 0});
    EXPECT_EQ(Records("CMediaSam"), 6u);
    std::vector<IMediaSample*> lent;
    IMediaSample* sample = nullptr;
    // Lending without waiting is what ends this loop: with 1 as the argument the seventh call
    // would block, as nothing is released meanwhile.
    while (list.GetBuffer(&sample, 0) == S_OK)
        lent.push_back(sample);
    EXPECT_EQ(lent.size(), 6u);
    for (IMediaSample* held : lent)
        EXPECT_EQ(held->Release(), S_OK);
    // All six come back to the free list.
    for (int i = 0; i < 6; ++i) {
        // A free list still sized for the first commit's two samples would lose some of the six
        // just released, and one of these calls would be refused.
        ASSERT_EQ(list.GetBuffer(&sample, 0), S_OK) << i;
        lent[size_t(i)] = sample;
    }
    for (IMediaSample* held : lent)
        held->Release();
}

TEST_F(ListTest, SampleAddressesAndValidRegion)
{
    CMemListAllocator list(false);
    Prepare(list, {1, 1024, 4, 0});
    IMediaSample* sample = nullptr;
    ASSERT_EQ(list.GetBuffer(&sample, 0), S_OK);
    BYTE* begin = nullptr;
    BYTE* nonCached = nullptr;
    sample->GetBeginPointer(&begin);
    sample->GetNonCachedBeginPointer(&nonCached);
    ASSERT_NE(begin, nullptr);
    // The uncached view is the same buffer at a fixed offset, so moving 16 bytes in one view moves
    // 16 bytes in the other and in the physical address.
    EXPECT_EQ(nonCached, begin + PLI_UNCACHED_OFFSET);
    const uint32_t phys = sample->GetPhysicalAddress(begin);
    // Physical addresses count from the start of the board's memory, hence the subtraction of the
    // start address.
    EXPECT_EQ(phys, ptr_to_addr32(begin) - pli_getStartAddress());
    EXPECT_EQ(sample->GetPhysicalAddress(begin + 16), phys + 16);
    EXPECT_EQ(sample->GetNonCachedAddress(begin + 16), nonCached + 16);
    // The physical address names the same memory.
    begin[16] = 0x5A;
    EXPECT_EQ(*board().mem().at(phys + 16), 0x5A);

    ULONG size = 0;
    BYTE* actual = nullptr;
    // A newly lent sample has its whole buffer as the valid region. SetActualPointer narrows it to
    // 1024 - 100 = 924 bytes, and the begin pointer does not move with it.
    sample->GetActualSize(&size);
    sample->GetAcutaulPointer(&actual);
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(actual, begin);
    EXPECT_EQ(sample->SetActualPointer(begin + 100, 1024 - 100), S_OK);
    sample->GetAcutaulPointer(&actual);
    sample->GetActualSize(&size);
    EXPECT_EQ(actual, begin + 100);
    EXPECT_EQ(size, 924u);
    BYTE* stillBegin = nullptr;
    sample->GetBeginPointer(&stillBegin);
    EXPECT_EQ(stillBegin, begin);
    // An empty region right at the end of the buffer is still within range, as offset 1024 plus
    // size 0 equals the buffer size.
    EXPECT_EQ(sample->SetActualPointer(begin + 1024, 0), S_OK);

    // Decommitted: the region stays as it is.
    list.Decommit(false);
    EXPECT_EQ(sample->SetActualPointer(begin, 10), E_ALLOC_NOT_COMMITTED);
    EXPECT_EQ(sample->GetBeginSize(&size), E_ALLOC_NOT_COMMITTED);
    // The size of 0 was set just before the decommit. Had the refused call taken effect, it would
    // be 10. Unlike GetBeginSize, this getter still answers after the decommit.
    sample->GetActualSize(&size);
    EXPECT_EQ(size, 0u);
    sample->Release();  // still taken back
}

// The count goes from 1 to 2 with the consumer and back to 1 when the producer lets go. Only at 0
// does the sample return to the free list, so with a single sample the next request is refused
// until then.
TEST_F(ListTest, ConsumerReferenceKeepsTheSampleOut)
{
    CMemListAllocator list(true);
    Prepare(list, {1, 256, 4, 0});
    IMediaSample* sample = nullptr;
    ASSERT_EQ(list.GetBuffer(&sample, 0), S_OK);
    sample->AddRef();  // a consumer keeps it
    sample->Release();  // the producer's reference
    IMediaSample* other = nullptr;
    EXPECT_EQ(list.GetBuffer(&other, 0), S_FALSE);
    sample->Release();
    EXPECT_EQ(list.GetBuffer(&other, 0), S_OK);
    EXPECT_EQ(other, sample);
    other->Release();
}

TEST_F(ListTest, SampleStillHeldAtDecommitFreesItselfAtItsLastRelease)
{
    CMemListAllocator list(true);
    Prepare(list, {2, 2048, 4, 0});
    IMediaSample* held = nullptr;
    ASSERT_EQ(list.GetBuffer(&held, 0), S_OK);
    // A second reference lets the test tell the release that merely lowers the count from the last
    // one, which frees the sample.
    held->AddRef();
    // Of the two samples, the one on the free list is freed at once; the lent one is reported and
    // left to its holder.
    std::string out = Printed([&] { EXPECT_EQ(list.Decommit(true), S_OK); });
    EXPECT_NE(out.find("CMemListAllocator::ClearBuffer: Media sample is still used before buffer list deconstructor"),
              std::string::npos);
    EXPECT_EQ(Records("CMediaSam"), 1u);  // only the held one is left
    BYTE* begin = nullptr;
    held->GetBeginPointer(&begin);
    begin[0] = 1;  // the holder may still use it
    EXPECT_EQ(held->Release(), S_OK);
    EXPECT_EQ(Records("CMediaSam"), 1u);
    EXPECT_EQ(held->Release(), S_OK);  // the last one: the sample goes
    EXPECT_EQ(Records("CMediaSam"), 0u);

    // The same when the allocator itself goes first.
    auto* owner = new CMemListAllocator(false);
    Prepare(*owner, {1, 64, 4, 0});
    ASSERT_EQ(owner->GetBuffer(&held, 0), S_OK);
    Printed([&] { delete owner; });
    ULONG size = 0;
    EXPECT_EQ(held->GetBeginSize(&size), E_ALLOC_NOT_COMMITTED);
    EXPECT_EQ(held->Release(), S_OK);
    EXPECT_EQ(Records("CMediaSam"), 0u);
}

TEST_F(ListTest, WaitingGetBufferWakesAtReleaseAndAtDecommit)
{
    CMemListAllocator list(true);
    Prepare(list, {1, 128, 4, 0});
    IMediaSample* first = nullptr;
    ASSERT_EQ(list.GetBuffer(&first, 0), S_OK);

    std::atomic<int> done{0};
    std::atomic<pid_t> tid{0};
    IMediaSample* got = nullptr;
    HRESULT hr = 0;
    // The waiter publishes its thread id before it calls GetBuffer, so the test can see it blocked
    // before releasing. Releasing earlier could let the call succeed without ever waiting.
    std::thread waiter([&] {
        tid = ThreadId();
        hr = list.GetBuffer(&got, 1);
        done = 1;
    });
    EXPECT_TRUE(EventuallyBlocked({&tid}));
    EXPECT_EQ(done, 0);
    first->Release();
    EXPECT_TRUE(Eventually([&] { return done == 1; }));
    // Joining comes before reading hr and got, which are plain variables written by the waiter.
    waiter.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(got, first);

    // Two waiters; Decommit wakes both, and the count stays that of the free list.
    std::atomic<int> woken{0};
    std::atomic<pid_t> tids[2] = {{0}, {0}};
    HRESULT results[2] = {0, 0};
    std::vector<std::thread> waiters;
    // The only sample is still held as got, so both threads find the free list empty and have to
    // wait. The index is captured by value because i changes while they run.
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&, i] {
            tids[i] = ThreadId();
            IMediaSample* none = nullptr;
            results[i] = list.GetBuffer(&none, 1);
            ++woken;
        });
    EXPECT_TRUE(EventuallyBlocked({&tids[0], &tids[1]}));
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(list.Decommit(false), S_OK);
    EXPECT_TRUE(Eventually([&] { return woken == 2; }));
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(results[0], E_ALLOC_NOT_COMMITTED);
    EXPECT_EQ(results[1], E_ALLOC_NOT_COMMITTED);
    // A sample released while decommitted still returns to the free list, which is why the
    // allocator can lend it after the next Commit.
    got->Release();
    ASSERT_EQ(list.Commit(), S_OK);
    IMediaSample* again = nullptr;
    EXPECT_EQ(list.GetBuffer(&again, 0), S_OK);
    // One sample exists and is lent, so this must be refused. A wake-up left over from the
    // decommit would let it through.
    EXPECT_EQ(list.GetBuffer(&got, 0), S_FALSE);
    again->Release();
}

// A failed Commit leaves no samples behind but keeps the properties, so once memory is granted
// again a plain Commit succeeds and makes all three.
TEST_F(ListTest, CommitWithoutSampleMemoryCommitsNothing)
{
    CMemListAllocator list(false);
    ALLOCATOR_PROPERTIES request{3, 4096, 4, 0}, actual{};
    ASSERT_EQ(list.SetProperties(&request, &actual), S_OK);
    board().auth().refuse_allocation(true);
    Printed([&] { EXPECT_EQ(list.Commit(), E_FAIL); });
    board().auth().refuse_allocation(false);
    EXPECT_EQ(list.IsCommitted(), S_FALSE);
    EXPECT_EQ(Records("CMediaSam"), 0u);
    EXPECT_EQ(list.Commit(), S_OK);
    EXPECT_EQ(Records("CMediaSam"), 3u);
}

TEST_F(ListTest, ManyThreadsLendAndRelease)
{
    CMemListAllocator list(true);
    // Four samples for four threads that hold at most one each, so a waiting thread can count on a
    // release.
    Prepare(list, {4, 64, 4, 0});
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                IMediaSample* s = nullptr;
                // A failure is counted and ends the thread, and the main thread checks the total
                // after joining.
                if (list.GetBuffer(&s, 1) != S_OK || s == nullptr) {
                    ++failures;
                    return;
                }
                s->AddRef();
                s->Release();
                s->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    // After 4 * 2000 rounds all four samples must be free again. One lost or still referenced
    // would make a call here return S_FALSE.
    IMediaSample* s[4];
    for (auto& sample : s)
        EXPECT_EQ(list.GetBuffer(&sample, 0), S_OK);
    for (auto& sample : s)
        sample->Release();
}

}  // namespace

}  // namespace list_allocator_test
