// The ring-buffer allocator: header words as a DSP reads them, sizes,
// readers, the blocking writer, the buffer pool and a DSP on either side.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "../common/board_fixture.h"
#include "filters/CMemRingAllocator.h"
#include "filters/CReadPointerHandle.h"
#include "platform/addr32.h"
#include "platform/pli.h"
#include "filters_fixture.h"
#include "sim/dsp/dsp_ring.h"

namespace ring_allocator_test {

namespace {

using namespace filters_test;

class RingTest : public BoardTest {
protected:
    static std::string Dump()
    {
        return Printed([] { pli_dumpMemory(); });
    }
    static size_t Allocations()
    {
        size_t n = 0;
        for (const auto& r : board().auth().requests())
            n += r.cmd == PLI_IOC_ALLOC;
        return n;
    }
    static uint32_t Physical(BYTE* nonCached)
    {
        return ptr_to_addr32(nonCached) - pli_getStartAddress() - PLI_UNCACHED_OFFSET;
    }
    // A shared ring of `size` bytes, committed.
    std::unique_ptr<CMemRingAllocator> SharedRing(long size)
    {
        auto ring = std::make_unique<CMemRingAllocator>(false);
        EXPECT_EQ(ring->SetBuffer(nullptr, size), S_OK);
        EXPECT_EQ(ring->Commit(), S_OK);
        return ring;
    }
    sim::DspRing Dsp(CMemRingAllocator& ring)
    {
        long phys = 0;
        ring.GetBufferHeader(nullptr, &phys);
        return sim::DspRing(board().mem(), uint32_t(phys));
    }
    static BYTE* Begin(CMemRingAllocator& ring)
    {
        BYTE* begin = nullptr;
        ring.GetBuffer(&begin, nullptr);
        return begin;
    }
    IReadPointerHandle* Reader(CMemRingAllocator& ring, IMemInputPin* pin)
    {
        IReadPointerHandle* handle = nullptr;
        EXPECT_EQ(ring.GetReadPointerHandle(&handle, pin), S_OK);
        return handle;
    }

    TestInputPin pins[9];
};

TEST_F(RingTest, SharedRingIsAccountedAndItsHeaderReadByTheDsp)
{
    auto ring = std::make_unique<CMemRingAllocator>(false);
    EXPECT_NE(Dump().find("message: BUF_HEADE"), std::string::npos);  // the platform keeps 9 characters
    long phys = 0;
    BYTE* header = nullptr;
    ring->GetBufferHeader(&header, &phys);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(uint32_t(phys), Physical(header));
    const uint8_t zero[64] = {};
    EXPECT_EQ(memcmp(board().mem().at(uint32_t(phys), 64), zero, 64), 0);

    ASSERT_EQ(ring->SetBuffer(nullptr, 4096), S_OK);
    ASSERT_EQ(ring->Commit(), S_OK);
    EXPECT_NE(Dump().find("message: RING_BUF"), std::string::npos);
    sim::DspRing dsp = Dsp(*ring);
    EXPECT_EQ(dsp.word(1), Physical(Begin(*ring)));
    EXPECT_EQ(dsp.word(2), 4096u);
    EXPECT_EQ(dsp.word(4), dsp.word(1));
    EXPECT_EQ(ring->GetBufferLower() + PLI_UNCACHED_OFFSET, Begin(*ring));
    EXPECT_EQ(ring->GetBufferUpper(), ring->GetBufferLower() + 4096);
    long kind = -1;
    EXPECT_EQ(ring->GetAllocatorKind(&kind), S_OK);
    EXPECT_EQ(kind, 0);

    // Destruction gives both blocks back.
    ring.reset();
    EXPECT_EQ(Dump().find("message:"), std::string::npos);
}

TEST_F(RingTest, LocalRingKeepsProcessAddressesBelow4GiB)
{
    CMemRingAllocator ring(true);
    ASSERT_EQ(ring.SetBuffer(nullptr, 1000), S_OK);
    ASSERT_EQ(ring.Commit(), S_OK);
    BYTE* header = nullptr;
    ring.GetBufferHeader(&header, nullptr);
    ASSERT_NE(header, nullptr);
    const BUF_HEADER* h = reinterpret_cast<const BUF_HEADER*>(header);
    EXPECT_EQ(h->beginAddr, ptr_to_addr32(ring.GetBufferLower()));
    EXPECT_NE(h->beginAddr, 0u);
    EXPECT_EQ(h->size, 1000u);
    EXPECT_EQ(h->writePtr, h->beginAddr);
    EXPECT_EQ(Begin(ring), ring.GetBufferLower());
    EXPECT_EQ(Allocations(), 0u);  // nothing from the platform
}

TEST_F(RingTest, SizesAndWriteRequests)
{
    constexpr long n = 256;
    struct Case {
        const char* what;
        long write, read;  // offsets; read -1: no reader, -2: the reader released
        long writable, readable;
    } cases[] = {
        {"caught up", 0, 0, n - 1, 0},
        {"caught up later", 200, 200, n - 1, 0},
        {"no reader", 10, -1, 0x7FFFFFFF, 0},
        {"released reader", 10, -2, 0x7FFFFFFF, 0},
        {"reader one after the writer", 100, 101, 0, n - 1},
        {"reader one after the writer, wrapped", n - 1, 0, 0, n - 1},
        {"reader behind", 50, 10, n - 41, 40},
        {"writer wrapped", 10, 50, 39, n - 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ring = SharedRing(n);
        BYTE* begin = Begin(*ring);
        IReadPointerHandle* handle = c.read == -1 ? nullptr : Reader(*ring, &pins[0]);
        ring->SetWritePointer(begin + c.write);
        if (handle != nullptr) {
            handle->SetReadPointer(begin + (c.read >= 0 ? c.read : c.write));
            if (c.read == -2)
                handle->Release();
            long readable = -1;
            BYTE* at = nullptr;
            EXPECT_EQ(handle->GetReadInfo(&at, &readable), S_OK);
            EXPECT_EQ(readable, c.readable);
        }
        EXPECT_EQ(ring->GetWriteSize(), c.writable);
    }

    struct Request {
        const char* what;
        long write, read, wanted;
        HRESULT result;
    } requests[] = {
        {"exactly the free space", 100, 150, 49, S_OK},
        {"one byte more", 100, 150, 50, E_FAIL},
        {"ending exactly at the end", 200, 10, 56, E_RING_OVERRUN},
        {"one byte less", 200, 10, 55, S_OK},
        {"from the last byte", n - 1, 10, 1, E_RING_OVERRUN},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.what);
        auto ring = SharedRing(n);
        BYTE* begin = Begin(*ring);
        IReadPointerHandle* handle = Reader(*ring, &pins[0]);
        ring->SetWritePointer(begin + r.write);
        handle->SetReadPointer(begin + r.read);
        BYTE* wp = nullptr;
        long space = -1;
        const int64_t before = BoardNowMs();
        EXPECT_EQ(ring->RequestWriteSpace(&wp, &space, r.wanted, 0), r.result);
        EXPECT_EQ(BoardNowMs(), before);  // time-out 0 never waits
        EXPECT_EQ(wp, begin + r.write);
        EXPECT_EQ(space, ring->GetWriteSize());
    }
}

TEST_F(RingTest, NotCommittedAndBadArguments)
{
    CMemRingAllocator ring(false);
    IReadPointerHandle* handle = nullptr;
    BYTE* wp = nullptr;
    long space = 0;
    EXPECT_EQ(ring.GetReadPointerHandle(&handle, &pins[0]), E_FAIL);
    EXPECT_EQ(ring.RequestWriteSpace(&wp, &space, 1, 0), E_FAIL);
    EXPECT_EQ(ring.GetWriteInfo(&wp, &space), S_FALSE);
    EXPECT_EQ(ring.GetReadInfo(0, &wp, &space), S_FALSE);
    EXPECT_EQ(ring.Decommit(false), S_FALSE);
    EXPECT_EQ(ring.IsCommitted(), S_FALSE);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(ring.Commit(), S_FALSE); }),
              "CMemRingAllocator::SetBuffer has not been called\n");
    ASSERT_EQ(ring.SetBuffer(nullptr, 64, "named-ring-long"), S_OK);
    EXPECT_EQ(ring.SetBuffer(nullptr, 128), S_FALSE);  // once only
    EXPECT_EQ(ring.SetBuffer(nullptr, 128, "x"), S_FALSE);
    ASSERT_EQ(ring.Commit(), S_OK);
    EXPECT_EQ(ring.GetBufferSize(), 64);
    EXPECT_EQ(ring.Commit(), S_FALSE);
    EXPECT_EQ(ring.IsCommitted(), S_OK);
    std::string out = Printed([&] { EXPECT_EQ(ring.GetReadPointerHandle(nullptr, &pins[0]), E_NULL_ARGUMENT); });
    EXPECT_NE(out.find("ERROR_DETECT in CMemRingAllocator:"), std::string::npos);
    EXPECT_EQ(ring.GetReadPointerHandle(&handle, nullptr), E_NULL_ARGUMENT);
    EXPECT_EQ(ring.ReleaseReadPointerHandle(nullptr), E_NULL_ARGUMENT);
    // The mutex was released on every refusal.
    EXPECT_EQ(ring.GetReadPointerHandle(&handle, &pins[0]), S_OK);
}

TEST_F(RingTest, ReaderSlotsHandlesAndTheNinthReader)
{
    auto ring = SharedRing(512);
    BYTE* begin = Begin(*ring);
    CReadPointerHandle* h[3];
    for (int i = 0; i < 3; ++i) {
        h[i] = static_cast<CReadPointerHandle*>(Reader(*ring, &pins[i]));
        EXPECT_EQ(h[i]->GetIndex(), i);
    }
    EXPECT_EQ(ring->RemoveReadPointerHandle(&pins[1]), S_OK);
    auto* again = static_cast<CReadPointerHandle*>(Reader(*ring, &pins[3]));
    EXPECT_EQ(again->GetIndex(), 1);

    // The same pin gets the same handle; released and asked again, it is
    // moved to the write pointer.
    EXPECT_EQ(Reader(*ring, &pins[0]), h[0]);
    ring->SetWritePointer(begin + 300);
    h[0]->SetReadPointer(begin + 100);
    h[2]->SyncToWritePointer();
    again->SyncToWritePointer();
    EXPECT_EQ(ring->GetWriteSize(), 512 - 200 - 1);
    EXPECT_EQ(h[0]->Release(), S_OK);
    EXPECT_FALSE(h[0]->IsActive());
    EXPECT_EQ(ring->GetWriteSize(), 511);  // a released reader holds nobody back
    ring->SetWritePointer(begin + 400);
    EXPECT_EQ(Reader(*ring, &pins[0]), h[0]);
    EXPECT_TRUE(h[0]->IsActive());
    EXPECT_EQ(ring->GetReadPointer(0), begin + 400);
    EXPECT_EQ(h[0]->GetReadableSize(), 0);
    EXPECT_EQ(h[0]->GetWritableSize(), 511);

    BYTE* at = nullptr;
    long size = 0;
    EXPECT_EQ(h[0]->GetBuffer(&at, &size), S_OK);
    EXPECT_EQ(at, begin);
    EXPECT_EQ(size, 512);

    // Eight slots fill the header; a ninth reader is refused.
    for (int i = 4; i < 9; ++i)
        EXPECT_EQ(static_cast<CReadPointerHandle*>(Reader(*ring, &pins[i]))->GetIndex(), i - 1);
    TestInputPin ninth;
    IReadPointerHandle* none = nullptr;
    EXPECT_EQ(ring->GetReadPointerHandle(&none, &ninth), E_FAIL);
    EXPECT_EQ(none, nullptr);
    sim::DspRing dsp = Dsp(*ring);
    for (unsigned slot = 0; slot < 8; ++slot)
        EXPECT_NE(dsp.read_pointer(slot), 0u) << slot;
}

TEST_F(RingTest, CommitAfterDecommitAllocatesNothingAndSyncsTheReaders)
{
    auto ring = SharedRing(1024);
    BYTE* begin = Begin(*ring);
    IReadPointerHandle* a = Reader(*ring, &pins[0]);
    IReadPointerHandle* b = Reader(*ring, &pins[1]);
    ring->SetWritePointer(begin + 700);
    a->SetReadPointer(begin + 100);
    b->SetReadPointer(begin + 200);
    b->Release();
    EXPECT_EQ(ring->Decommit(true), S_OK);
    const size_t before = Allocations();
    EXPECT_EQ(ring->Commit(), S_OK);
    EXPECT_EQ(Allocations(), before);
    EXPECT_EQ(Begin(*ring), begin);
    EXPECT_EQ(ring->GetWritePointer(), begin + 700);
    EXPECT_EQ(ring->GetReadPointer(0), begin + 700);
    EXPECT_EQ(ring->GetReadPointer(1), begin + 200);  // inactive: left as it was
}

TEST_F(RingTest, WaitingWriterWakesWhenEveryActiveReaderHasTheSpace)
{
    auto ring = SharedRing(1000);
    BYTE* begin = Begin(*ring);
    IReadPointerHandle* a = Reader(*ring, &pins[0]);
    IReadPointerHandle* b = Reader(*ring, &pins[1]);
    ring->SetWritePointer(begin + 949);  // both readers at 0: 50 writable
    ASSERT_EQ(ring->GetWriteSize(), 50);

    std::atomic<bool> done{false};
    std::atomic<pid_t> tid{0};
    HRESULT hr = 0;
    long space = 0;
    std::thread writer([&] {
        tid = ThreadId();
        BYTE* wp = nullptr;
        hr = ring->RequestWriteSpace(&wp, &space, 100, -1);
        done = true;
    });
    // The writer sleeps on its semaphore, or has gone on.
    const auto waitsOrDone = [&] { return done || (ring->WriterWaits() && ThreadBlocked(tid, SYS_futex)); };
    EXPECT_TRUE(Eventually(waitsOrDone));
    a->SetReadPointer(begin + 200);  // a: 250, b: 50
    EXPECT_TRUE(Eventually(waitsOrDone));
    EXPECT_FALSE(done);
    b->SetReadPointer(begin + 49);  // b: 99
    EXPECT_TRUE(Eventually(waitsOrDone));
    EXPECT_FALSE(done);
    b->SetReadPointer(begin + 50);  // b: 100
    EXPECT_TRUE(Eventually([&] { return done.load(); }));
    writer.join();
    EXPECT_EQ(hr, E_RING_OVERRUN);  // 949 + 100 passes the end: the writer splits its copy
    EXPECT_GE(space, 100);
}

TEST_F(RingTest, WriterTimesOutAndALateWakeUpLetsNoLaterWriterOnWithoutSpace)
{
    auto ring = SharedRing(1000);
    BYTE* begin = Begin(*ring);
    IReadPointerHandle* a = Reader(*ring, &pins[0]);
    ring->SetWritePointer(begin + 949);  // 50 writable
    BYTE* wp = nullptr;
    long space = 0;
    const int64_t before = BoardNowMs();
    EXPECT_EQ(ring->RequestWriteSpace(&wp, &space, 100, 500), E_FAIL);
    EXPECT_GE(BoardNowMs() - before, 500);
    EXPECT_EQ(space, 50);
    EXPECT_EQ(wp, begin + 949);

    // The reader moves after the writer gave up, then the writer fills the
    // ring again: the next request must wait for real space.
    a->SetReadPointer(begin + 500);
    ring->SetWritePointer(begin + 449);
    ASSERT_EQ(ring->GetWriteSize(), 50);
    EXPECT_EQ(ring->RequestWriteSpace(&wp, &space, 100, 200), E_FAIL);
    EXPECT_EQ(space, 50);
}

TEST_F(RingTest, ReleasingTheLimitingReaderWakesTheWriter)
{
    auto ring = SharedRing(1000);
    BYTE* begin = Begin(*ring);
    IReadPointerHandle* a = Reader(*ring, &pins[0]);
    ring->SetWritePointer(begin + 949);
    std::atomic<bool> done{false};
    std::atomic<pid_t> tid{0};
    HRESULT hr = 0;
    std::thread writer([&] {
        tid = ThreadId();
        BYTE* wp = nullptr;
        long space = 0;
        hr = ring->RequestWriteSpace(&wp, &space, 100, -1);
        done = true;
    });
    EXPECT_TRUE(Eventually([&] { return done || (ring->WriterWaits() && ThreadBlocked(tid, SYS_futex)); }));
    EXPECT_FALSE(done);
    a->Release();
    EXPECT_TRUE(Eventually([&] { return done.load(); }));
    writer.join();
    EXPECT_EQ(hr, E_RING_OVERRUN);
}

TEST_F(RingTest, DecommitEndsAWriterWaitingWithoutATimeOut)
{
    auto ring = SharedRing(1000);
    BYTE* begin = Begin(*ring);
    IReadPointerHandle* a = Reader(*ring, &pins[0]);
    ring->SetWritePointer(begin + 949);  // 50 writable
    std::atomic<bool> done{false};
    HRESULT hr = S_OK;
    std::thread writer([&] {
        BYTE* wp = nullptr;
        long space = 0;
        hr = ring->RequestWriteSpace(&wp, &space, 100, -1);
        done = true;
    });
    EXPECT_TRUE(Eventually([&] { return ring->WriterWaits(); }));
    EXPECT_EQ(ring->Decommit(false), S_OK);
    const bool ended = Eventually([&] { return done.load(); });
    EXPECT_TRUE(ended);
    if (!ended)
        a->SetReadPointer(begin + 500);  // lets a writer that missed the decommit go
    writer.join();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(ring->IsCommitted(), S_FALSE);
}

TEST_F(RingTest, SecondAllocatorOfAPoolIndexTakesTheFirstOnesMemory)
{
    // Pool entries live for the process: this index serves this test only.
    constexpr int kIndex = 21;
    BYTE* header = nullptr;
    BYTE* begin = nullptr;
    {
        CMemRingAllocator first(kIndex, false);
        first.GetBufferHeader(&header, nullptr);
        ASSERT_EQ(first.SetBuffer(nullptr, 8192), S_OK);
        ASSERT_EQ(first.Commit(), S_OK);
        begin = Begin(first);
        first.SetWritePointer(begin + 10);
    }
    const size_t before = Allocations();
    CMemRingAllocator second(kIndex, false);
    BYTE* header2 = nullptr;
    second.GetBufferHeader(&header2, nullptr);
    EXPECT_EQ(header2, header);
    const uint8_t zero[64] = {};
    EXPECT_EQ(memcmp(header2, zero, 64), 0);  // a clean header again
    ASSERT_EQ(second.SetBuffer(nullptr, 1024), S_OK);
    ASSERT_EQ(second.Commit(), S_OK);
    EXPECT_EQ(Allocations(), before);
    EXPECT_EQ(second.GetBufferSize(), 8192);
    EXPECT_EQ(Begin(second), begin);
    EXPECT_EQ(Dsp(second).word(2), 8192u);
}

TEST_F(RingTest, AllocationFailuresLeaveTheAllocatorUncommitted)
{
    {
        // No ring.
        CMemRingAllocator ring(false);
        ASSERT_EQ(ring.SetBuffer(nullptr, 4096), S_OK);
        board().auth().refuse_allocation(true);
        EXPECT_EQ(ring.Commit(), S_FALSE);
        board().auth().refuse_allocation(false);
        EXPECT_EQ(ring.IsCommitted(), S_FALSE);
        EXPECT_EQ(ring.Commit(), S_OK);  // the next try allocates
    }
    // No header: nothing is written through it.
    board().auth().refuse_allocation(true);
    CMemRingAllocator ring(false);
    board().auth().refuse_allocation(false);
    BYTE* header = nullptr;
    ring.GetBufferHeader(&header, nullptr);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(ring.SetBuffer(nullptr, 4096), S_OK);
    EXPECT_EQ(ring.SetWritePointer(nullptr), S_OK);
    EXPECT_EQ(ring.Commit(), S_FALSE);
    EXPECT_EQ(ring.IsCommitted(), S_FALSE);
}

// A size its 32-bit size words cannot hold would be allocated cut short
// (4 GiB + 4 KiB as 4 KiB, 256 MiB + 4 KiB as a 4 KiB audio block) while the
// allocator reports, and lets a writer fill, the whole size.
TEST_F(RingTest, ASizeItsSizeWordCannotHoldIsRefused)
{
    struct Case {
        bool local;
        long size;
        HRESULT result;
    } cases[] = {
        {false, 0x100001000L, E_FAIL}, {false, 0x10001000L, E_FAIL}, {false, 0x10000000L, E_FAIL},
        {false, 0x0FFFFFFFL, S_OK},    {true, 0x100001000L, E_FAIL},  {true, 0x80000000L, E_FAIL},
        {true, 0x7FFFFFFFL, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.local ? "local " : "shared ") << std::hex << c.size);
        CMemRingAllocator ring(c.local);
        const size_t before = Allocations();
        EXPECT_EQ(Printed([&] { EXPECT_EQ(ring.SetBuffer(nullptr, c.size, "big"), c.result); }).empty(),
                  c.result == S_OK);
        if (c.result == S_OK)
            continue;
        long size = -1;
        ring.GetBuffer(nullptr, &size);
        EXPECT_EQ(size, 0);
        Printed([&] { EXPECT_EQ(ring.Commit(), S_FALSE); });
        EXPECT_EQ(Allocations(), before) << "nothing allocated";
        BYTE* wp = nullptr;
        EXPECT_EQ(ring.RequestWriteSpace(&wp, nullptr, 1 << 20, 0), E_FAIL);
        // A size that fits is still taken.
        EXPECT_EQ(ring.SetBuffer(nullptr, 4096), S_OK);
    }
}

TEST_F(RingTest, SuppliedBufferTakesTheWindowsViews)
{
    void* nonCached = nullptr;
    uint32_t phys = 0;
    BYTE* cached = static_cast<BYTE*>(pli_allocContinuousMemory("ring", 2048, &nonCached, &phys));
    ASSERT_NE(cached, nullptr);
    {
        CMemRingAllocator ring(false);
        ASSERT_EQ(ring.SetBuffer(static_cast<BYTE*>(nonCached), 2048), S_OK);
        EXPECT_EQ(ring.GetBufferLower(), cached);
        EXPECT_EQ(Begin(ring), nonCached);
        ASSERT_EQ(ring.Commit(), S_OK);
        sim::DspRing dsp = Dsp(ring);
        EXPECT_EQ(dsp.word(1), phys);
        EXPECT_EQ(dsp.word(2), 2048u);
        EXPECT_EQ(dsp.word(4), phys);
    }
    // Both forms refuse a buffer outside the window; the named one too.
    std::vector<BYTE> heap(64);
    for (bool named : {false, true}) {
        SCOPED_TRACE(named);
        auto set = [named](CMemRingAllocator& r, BYTE* buffer, long size) {
            return named ? r.SetBuffer(buffer, size, "outside") : r.SetBuffer(buffer, size);
        };
        CMemRingAllocator outside(false);
        EXPECT_EQ(set(outside, heap.data(), 64), E_FAIL);
        EXPECT_EQ(set(outside, static_cast<BYTE*>(nonCached), 0x20000000), E_FAIL);  // passes the view
        EXPECT_EQ(outside.SetBuffer(nullptr, 64), S_OK);  // nothing was set by the refusals
    }
    pli_freeContinuousMemory("ring", cached);
}

TEST_F(RingTest, DspWriterWrapsAndTheSystemReadsInOrder)
{
    auto ring = SharedRing(100);
    IReadPointerHandle* reader = Reader(*ring, &pins[0]);
    sim::DspRing dsp = Dsp(*ring);
    std::vector<uint8_t> sent, got;
    uint8_t next = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> chunk(37);
        for (auto& b : chunk)
            b = next++;
        const size_t n = dsp.write(chunk.data(), chunk.size());
        sent.insert(sent.end(), chunk.begin(), chunk.begin() + long(n));
        next = uint8_t(next - (chunk.size() - n));
        EXPECT_LE(dsp.readable(0), 99u);
        BYTE* rp = nullptr;
        long available = 0;
        ASSERT_EQ(reader->GetReadInfo(&rp, &available), S_OK);
        EXPECT_EQ(uint32_t(available), dsp.readable(0));
        // Read part of it, splitting at the ring's end.
        const long take = available / 2 + 1 > available ? available : available / 2 + 1;
        BYTE* begin = Begin(*ring);
        for (long i = 0; i < take; ++i) {
            got.push_back(*rp);
            rp = rp + 1 == begin + 100 ? begin : rp + 1;
        }
        reader->SetReadPointer(rp);
    }
    ASSERT_LE(got.size(), sent.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
    // Full ring: the DSP leaves one byte free.
    while (dsp.write("x", 1) == 1) {
    }
    EXPECT_EQ(dsp.readable(0), 99u);
    EXPECT_EQ(ring->GetWriteSize(), 0);
}

TEST_F(RingTest, DspReadersAdvanceTheirSlotsAndHoldTheWriterBack)
{
    auto ring = SharedRing(64);
    BYTE* begin = Begin(*ring);
    Reader(*ring, &pins[0]);
    Reader(*ring, &pins[1]);
    sim::DspRing dsp = Dsp(*ring);
    // The system writes 40 bytes.
    BYTE* wp = nullptr;
    long space = 0;
    ASSERT_EQ(ring->RequestWriteSpace(&wp, &space, 40, 0), S_OK);
    for (int i = 0; i < 40; ++i)
        wp[i] = BYTE(i);
    ring->SetWritePointer(wp + 40);
    uint8_t out[64];
    ASSERT_EQ(dsp.read(0, out, 64), 40u);
    EXPECT_EQ(out[39], 39);
    EXPECT_EQ(ring->GetReadPointer(0), begin + 40);
    EXPECT_EQ(ring->GetWriteSize(), 63 - 40);  // slot 1 has read nothing
    ASSERT_EQ(dsp.read(1, out, 10), 10u);
    EXPECT_EQ(ring->GetWriteSize(), 63 - 30);

    // As a writer with two readers named in word 5, both slots limit it.
    dsp.set_word(5, 2);
    EXPECT_EQ(dsp.writable(), 63u - 30u);
    dsp.set_word(5, 0);
    EXPECT_EQ(dsp.writable(), 63u);  // slot 0 alone
    // A wild size word moves nothing.
    dsp.set_word(2, 0xF0000000);
    EXPECT_EQ(dsp.write("abc", 3), 0u);
    EXPECT_EQ(dsp.read(0, out, 3), 0u);
}

TEST_F(RingTest, PointerWordsOutsideTheRingMoveNothing)
{
    auto ring = SharedRing(64);
    IReadPointerHandle* reader = Reader(*ring, &pins[0]);
    sim::DspRing dsp = Dsp(*ring);
    dsp.set_word(4, dsp.word(1) + 64);  // one past the end, as a faulty DSP might write
    long available = -1;
    EXPECT_EQ(reader->GetReadInfo(nullptr, &available), S_OK);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(ring->GetWriteSize(), 0);
}

// A reader thread's loop: until `total` bytes are read or `abandon` is set,
// waits for the reader to have bytes, takes take(available) bytes, hands
// each to consume(byte, position) and moves the read pointer past them. A
// writer that stops writing ends the loop at the wait's limit (the test's
// watch reports it).
template <typename Take, typename Consume>
void ReadLoop(IReadPointerHandle* reader, BYTE* begin, BYTE* end, uint64_t total, const std::atomic<bool>& abandon,
              Take take, Consume consume)
{
    uint64_t pos = 0;
    while (pos < total && !abandon) {
        BYTE* rp = nullptr;
        long available = 0;
        const bool arrived = Eventually([&] {
            reader->GetReadInfo(&rp, &available);
            return available != 0 || abandon;
        });
        if (!arrived || available == 0)
            break;
        const long n = take(available);
        for (long i = 0; i < n; ++i) {
            consume(*rp, pos + uint64_t(i));
            if (++rp == end)
                rp = begin;
        }
        reader->SetReadPointer(rp);
        pos += uint64_t(n);
    }
}

// 64 MiB through a 64 KiB ring between a writer and a reader thread, in
// chunks of changing size: every byte arrives in order, every wait ends,
// and every granted request has its space.
TEST_F(RingTest, StressWriterAndReaderThreads)
{
    constexpr long kRing = 64 * 1024;
    constexpr uint64_t kTotal = 64ull << 20;
    auto ring = SharedRing(kRing);
    IReadPointerHandle* reader = Reader(*ring, &pins[0]);
    BYTE* begin = Begin(*ring);
    BYTE* end = begin + kRing;
    auto pattern = [](uint64_t pos) { return BYTE(pos * 131 + (pos >> 13)); };

    std::atomic<bool> writerDone{false}, readerDone{false}, abandon{false};
    std::atomic<uint64_t> badGrants{0}, badBytes{0}, waits{0};
    std::thread writer([&] {
        uint32_t seed = 12345;
        uint64_t pos = 0;
        while (pos < kTotal && !abandon) {
            seed = seed * 1664525u + 1013904223u;
            long want = long(seed >> 20) % 12000 + 1;
            if (uint64_t(want) > kTotal - pos)
                want = long(kTotal - pos);
            BYTE* wp = nullptr;
            long space = 0;
            if (ring->GetWriteSize() < want)
                ++waits;
            const HRESULT hr = ring->RequestWriteSpace(&wp, &space, want, -1);
            if ((hr != S_OK && hr != E_RING_OVERRUN) || space < want || ring->GetWriteSize() < want) {
                ++badGrants;
                break;
            }
            for (long i = 0; i < want;) {
                const long run = std::min<long>(want - i, long(end - wp));
                for (long k = 0; k < run; ++k)
                    wp[k] = pattern(pos + uint64_t(i + k));
                i += run;
                wp += run;
                if (wp == end)
                    wp = begin;
            }
            ring->SetWritePointer(wp);
            pos += uint64_t(want);
        }
        writerDone = true;
    });
    std::thread readerThread([&] {
        uint32_t seed = 777;
        ReadLoop(
            reader, begin, end, kTotal, abandon,
            [&](long available) {
                seed = seed * 1664525u + 1013904223u;
                return std::min<long>(available, long(seed >> 20) % 9000 + 1);
            },
            [&](BYTE b, uint64_t pos) {
                if (b != pattern(pos))
                    ++badBytes;
            });
        readerDone = true;
    });
    const bool finished = Eventually([&] { return writerDone && readerDone; }, std::chrono::minutes(2));
    if (!finished) {
        ADD_FAILURE() << "a thread hangs: writer " << writerDone << ", reader " << readerDone;
        abandon = true;
        reader->Release();  // lets a stuck writer go on so the threads can end
    }
    writer.join();
    readerThread.join();
    EXPECT_EQ(badGrants.load(), 0u);
    EXPECT_EQ(badBytes.load(), 0u);
    EXPECT_GT(waits.load(), 0u);  // the writer did wait for the reader
}

// A reader that moves without the ring's lock and a writer that waits for
// almost the whole ring: the writer asks for 200 of 255 bytes each time and
// the reader frees one byte or all it has per move, so nearly every request
// waits and moves race the writer's check. A move that frees everything and
// finds no writer waiting while the writer goes to sleep is the last one:
// a lost wake-up leaves the writer waiting for ever (the watch below gives
// up after two minutes).
TEST_F(RingTest, WriterWaitingForAlmostTheWholeRingIsWokenByEveryRacingMove)
{
    constexpr long kRing = 256;
    constexpr long kWant = 200;
    constexpr int kRequests = 3000;
    auto ring = SharedRing(kRing);
    IReadPointerHandle* reader = Reader(*ring, &pins[0]);
    BYTE* begin = Begin(*ring);
    BYTE* end = begin + kRing;
    std::atomic<bool> writerDone{false}, abandon{false};
    std::atomic<int> badGrants{0};
    std::thread writer([&] {
        for (int i = 0; i < kRequests && !abandon; ++i) {
            BYTE* wp = nullptr;
            long space = 0;
            const HRESULT hr = ring->RequestWriteSpace(&wp, &space, kWant, -1);
            if ((hr != S_OK && hr != E_RING_OVERRUN) || space < kWant) {
                ++badGrants;
                break;
            }
            wp += kWant;
            if (wp >= end)
                wp -= kRing;
            ring->SetWritePointer(wp);
        }
        writerDone = true;
    });
    std::thread readerThread([&] {
        uint32_t seed = 99;
        ReadLoop(
            reader, begin, end, uint64_t(kRequests) * kWant, abandon,
            [&](long available) {
                seed = seed * 1664525u + 1013904223u;
                return (seed >> 31) != 0 ? available : 1;
            },
            [](BYTE, uint64_t) {});
    });
    const bool finished = Eventually([&] { return writerDone.load(); }, std::chrono::minutes(2));
    if (!finished) {
        ADD_FAILURE() << "the writer waits for ever: a wake-up was lost";
        abandon = true;
        reader->Release();  // lets the stuck writer go on so the threads can end
    }
    writer.join();
    abandon = true;
    readerThread.join();
    EXPECT_EQ(badGrants.load(), 0);
}

}  // namespace

}  // namespace ring_allocator_test
