// Vl memory manager.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vl_memory.h"
#include "tests/common/console_capture.h"

namespace vl_memory_test {

namespace {

// Exercises the pooled allocator: blocks come back filled with zeros, and a free takes the address
// of the caller's pointer and sets it to null, which makes a second free harmless. The manager is
// one state shared by the whole process and starts itself on first use, so tests that depend on
// that first use shut it down beforehand. Sizes and pool numbers are tested at the edges of their
// ranges, and the first use also from several threads at once.
TEST(VlMemory, FreeBeforeAnyInitialisationDoesNothing)
{
    // Runs first in this file; other files' tests may have initialised the
    // manager already (the message queue uses it), so make sure it is not.
    MemMgr_DeInit();
    int dummy = 0;
    void* p = &dummy;
    EXPECT_FALSE(MemMgr_Free(0, &p, __FILE__, __LINE__));
    EXPECT_EQ(p, &dummy);  // untouched
}

TEST(VlMemory, MallocInitialisesLazilyAndZeroFills)
{
    // Forces the allocation below to be the call that initialises the manager.
    MemMgr_DeInit();
    auto* p = static_cast<unsigned char*>(MemMgr_Malloc(3, 0, 100, 0, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p[i], 0) << i;
    void* v = p;
    EXPECT_TRUE(MemMgr_Free(3, &v, __FILE__, __LINE__));
    EXPECT_EQ(v, nullptr);
}

TEST(VlMemory, LargestAllocationIsZeroFilled)
{
    // 0x2000000 is 33554432 bytes, the largest size accepted; the next test asks for one byte
    // more.
    const UINT32 size = 0x2000000;
    auto* p = static_cast<unsigned char*>(MemMgr_Malloc(0, 0, size, 0, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    bool zero = true;
    // One byte in every 4096 is enough to notice a block that was not cleared, and the last byte
    // is checked separately.
    for (UINT32 i = 0; i < size && zero; i += 4096)
        zero = p[i] == 0;
    EXPECT_TRUE(zero && p[size - 1] == 0);
    void* v = p;
    EXPECT_TRUE(MemMgr_Free(0, &v, __FILE__, __LINE__));
}

TEST(VlMemory, SizesOutOfRangeAreRefusedWithTheLine)
{
    // A pointer that is not null shows that the null afterwards came from the call.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(Printed([&] { p = MemMgr_Malloc(19, 0, 0x2000001, 0, __FILE__, __LINE__); }),
              "ERROR: malloc'ing 33554433 bytes?\n");
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(Printed([&] { p = MemMgr_Malloc(9, 0, 0, 0, __FILE__, __LINE__); }),
              "ERROR: malloc'ing 0 bytes?\n");
    EXPECT_EQ(p, nullptr);
}

TEST(VlMemory, PoolOutOfRangeGivesNullSilently)
{
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(Printed([&] { p = MemMgr_Malloc(20, 0, 16, 0, __FILE__, __LINE__); }), "");
    EXPECT_EQ(p, nullptr);
    // Size 0 would print an error with a valid pool, so the silence shows that the pool is checked
    // first. Pool 19 above is accepted and 20 is not.
    EXPECT_EQ(Printed([&] { p = MemMgr_Malloc(20, 0, 0, 0, __FILE__, __LINE__); }), "");
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(MemMgr_Malloc(-1, 0, 16, 0, __FILE__, __LINE__), nullptr);
}

TEST(VlMemory, SecondFreeOfTheSamePointerDoesNothing)
{
    void* p = MemMgr_Malloc(9, 0, 24, 0, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(MemMgr_Free(9, &p, __FILE__, __LINE__));
    EXPECT_EQ(p, nullptr);
    // The first free has set p to null, and freeing null gives false here, whereas Vl_Free gives
    // true.
    EXPECT_FALSE(MemMgr_Free(9, &p, __FILE__, __LINE__));
    EXPECT_FALSE(MemMgr_Free(9, nullptr, __FILE__, __LINE__));
}

TEST(VlMemory, StrDup)
{
    MemMgr_DeInit();
    EXPECT_EQ(MemMgr_StrDup(1, nullptr, __FILE__, __LINE__), nullptr);
    char* s = MemMgr_StrDup(1, "panel", __FILE__, __LINE__);  // initialises too
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "panel");
    void* v = s;
    EXPECT_TRUE(MemMgr_Free(1, &v, __FILE__, __LINE__));
}

TEST(VlMemory, InitAndDeInitAreIdempotent)
{
    EXPECT_TRUE(MemMgr_Init());
    EXPECT_TRUE(MemMgr_Init());
    EXPECT_TRUE(MemMgr_DeInit());
    EXPECT_TRUE(MemMgr_DeInit());
    EXPECT_TRUE(MemMgr_Init());
}

TEST(VlMemory, ConcurrentFirstUse)
{
    // Leaves the manager down so that the eight threads race to initialise it.
    MemMgr_DeInit();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                void* p = MemMgr_Malloc(t % 20, 0, 32, 0, __FILE__, __LINE__);
                // The free names pool 0 whatever pool the block came from, and must still succeed.
                if (p != nullptr && MemMgr_Free(0, &p, __FILE__, __LINE__))
                    ++ok;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // A failed allocation or free in a thread would leave the count below 1600.
    EXPECT_EQ(ok, 8 * 200);
}

TEST(VlMemory, VlMallocAndVlFree)
{
    EXPECT_EQ(Vl_Malloc(0), nullptr);
    auto* p = static_cast<unsigned char*>(Vl_Malloc(64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0);
    void* v = p;
    EXPECT_TRUE(Vl_Free(&v));
    EXPECT_EQ(v, nullptr);
    EXPECT_TRUE(Vl_Free(&v));  // null: nothing to free
    EXPECT_TRUE(Vl_Free(nullptr));
}

}  // namespace

}  // namespace vl_memory_test
