/*
 * Checks the accounting that the platform library keeps for continuous memory blocks, alongside
 * the requests it sends to the simulated driver. An allocation adds a record with its requested
 * size, rounded size, owner and short message; a free takes the record away again. The tests read
 * these records through the printed dump and compare it whole, so its columns, order and totals
 * all matter. The driver's request list shows which calls reached it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/addr32.h"
#include "platform/pli.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

namespace pli_memory_test {

class PliMemoryTest : public BoardTest {
protected:
    static std::string dump()
    {
        return Printed([&] { pli_dumpMemory(); });
    }

    // The requested sum uses the sizes without owner bits, while the other four use the rounded
    // sizes, so system, audio and video together make up the allocated sum.
    static std::string totals(int requested, int allocated, int system, int audio, int video)
    {
        char buf[512];
        snprintf(buf, sizeof buf,
                 "all memory requested by pli:\t%8d\n"
                 "all memory allocated by pli:\t%8d\n"
                 "all memory allocated by system:\t%8d\n"
                 "all memory allocated by audio:\t%8d\n"
                 "all memory allocated by video:\t%8d\n",
                 requested, allocated, system, audio, video);
        return buf;
    }

    static std::string line(void* p, int size, int alloc, const char* msg)
    {
        char buf[256];
        snprintf(buf, sizeof buf, "\taddress: %p, size: %8d, alloc: %8d, message: %s \n", p, size, alloc, msg);
        return buf;
    }
};

TEST_F(PliMemoryTest, AccountedSizeIsThePowerOfTwoAtLeast16)
{
    // Sizes round up to the next power of two and not to a multiple of 16: 17 gives 32, and one
    // byte over 1 MB gives 2 MB. Exact powers such as 4096 stay as they are.
    const struct {
        uint32_t size;
        uint32_t accounted;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {0x00100001, 0x00200000}, {4096, 4096}};
    for (const auto& c : cases) {
        void* p = pli_allocContinuousMemory("sz", c.size, nullptr, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(dump(), "memory allocated by pli:\n" + line(p, int(c.size), int(c.accounted), "sz") +
                              totals(int(c.size), int(c.accounted), int(c.accounted), 0, 0))
            << c.size;
        // Each block is freed before the next case, because the expected dump holds a single
        // record.
        pli_freeContinuousMemory("sz", p);
    }
}

TEST_F(PliMemoryTest, DumpListsNewestFirstWithOwnerTotalsAndShortMessages)
{
    void* a = pli_allocContinuousMemory("system", 100, nullptr, nullptr);
    void* b = pli_allocContinuousMemory("audio", PLI_OWNER_AUDIO | 1000, nullptr, nullptr);
    void* c = pli_allocContinuousMemory("twelve-chars", PLI_OWNER_VIDEO | 5000, nullptr, nullptr);
    // The size argument carries the owner in some of its bits. With these bits alone the size is
    // 0, yet the block is made and accounted as 16 bytes, unlike a plain 0, which gives null.
    void* d = pli_allocContinuousMemory("owner", PLI_OWNER_AUDIO, nullptr, nullptr);  // owner bits only
    ASSERT_TRUE(a && b && c && d);
    // Messages are cut to nine characters. The requested sum is 100 + 1000 + 5000 + 0 = 6100. The
    // owner comes from the size bits and not from the message, so the last block adds its 16 to
    // audio: 1024 + 16 = 1040.
    EXPECT_EQ(dump(), "memory allocated by pli:\n" + line(d, 0, 16, "owner") + line(c, 5000, 8192, "twelve-ch") +
                          line(b, 1000, 1024, "audio") + line(a, 100, 128, "system") +
                          totals(6100, 128 + 1024 + 8192 + 16, 128, 1024 + 16, 8192));
}

TEST_F(PliMemoryTest, ZeroSizeGivesNullSilently)
{
    board().auth().clear_requests();
    EXPECT_EQ(Printed([&] { EXPECT_EQ(pli_allocContinuousMemory("zero", 0, nullptr, nullptr), nullptr); }), "");
    EXPECT_TRUE(board().auth().requests().empty());
}

TEST_F(PliMemoryTest, AllocationFailurePrintsTheSizeAndTheAccounting)
{
    void* keep = pli_allocContinuousMemory("keep", 64, nullptr, nullptr);
    board().auth().refuse_allocation(true);
    ConsoleCapture console;
    // The refused block must leave no record: the dump printed with the error still lists just the
    // earlier 64 bytes.
    EXPECT_EQ(pli_allocContinuousMemory("big", 12345, nullptr, nullptr), nullptr);
    EXPECT_EQ(console.End(), "[PLI] allocation failure... Allocate size = 12345\n"
                             "memory allocated by pli:\n" +
                                 line(keep, 64, 64, "keep") + totals(64, 64, 64, 0, 0));
}

TEST_F(PliMemoryTest, BlocksGiveTheirThreeAddresses)
{
    void* uncached = nullptr;
    uint32_t phys = 0;
    void* cached = pli_allocContinuousMemory("addr", 256, &uncached, &phys);
    ASSERT_NE(cached, nullptr);
    uint32_t c = ptr_to_addr32(cached);
    // One block is seen through two views a fixed 0x20000000 apart. The physical address is the
    // offset of the cached view from the start address, so a block right at the start has physical
    // address 0.
    EXPECT_EQ(ptr_to_addr32(uncached), c + 0x20000000);
    EXPECT_EQ(phys, c - pli_getStartAddress());
    EXPECT_GE(c, pli_getStartAddress());
    EXPECT_LT(c, pli_getStartAddress() + 0x20000000);
}

TEST_F(PliMemoryTest, FreeThroughEitherViewRemovesTheRecord)
{
    void* uncached = nullptr;
    void* a = pli_allocContinuousMemory("a", 64, nullptr, nullptr);
    void* b = pli_allocContinuousMemory("b", 64, &uncached, nullptr);
    board().auth().clear_requests();
    // The uncached pointer has to be turned back into the cached one before the driver is asked
    // and the record is looked up; the first request's argument is therefore b and not the pointer
    // passed in.
    EXPECT_EQ(pli_freeContinuousMemory("b", uncached), 0);
    EXPECT_EQ(pli_freeContinuousMemory("a", a), 0);
    ASSERT_EQ(board().auth().requests().size(), 2u);
    EXPECT_EQ(board().auth().requests()[0].arg, reinterpret_cast<unsigned long>(b));
    EXPECT_EQ(dump(), "memory allocated by pli:\n" + totals(0, 0, 0, 0, 0));
    EXPECT_EQ(board().mem().blocks(), 0u);
}

TEST_F(PliMemoryTest, FreeOutsideTheWindowIssuesNothing)
{
    int local = 0;
    board().auth().clear_requests();
    ConsoleCapture console;
    // Both pointers lie outside the library's address window, so the call stops before the driver
    // hears of them.
    pli_freeContinuousMemory("stack", &local);
    pli_freeContinuousMemory("low", reinterpret_cast<void*>(0x1000));
    EXPECT_EQ(console.End(), "error in pli_freeContinuousMemory()...\n"
                             "error in pli_freeContinuousMemory()...\n");
    EXPECT_TRUE(board().auth().requests().empty());
}

TEST_F(PliMemoryTest, FreeAllForgetsEveryRecord)
{
    void* a = pli_allocContinuousMemory("a", 100, nullptr, nullptr);
    pli_allocContinuousMemory("b", PLI_OWNER_VIDEO | 100, nullptr, nullptr);
    // This empties the driver's blocks as well as the records, whoever owns them, so pointers
    // handed out earlier are no longer valid.
    pli_freeAllContinuousMemory();
    EXPECT_EQ(dump(), "memory allocated by pli:\n" + totals(0, 0, 0, 0, 0));
    EXPECT_EQ(board().mem().blocks(), 0u);

    // The driver is still asked, and the unknown block is named.
    board().auth().clear_requests();
    EXPECT_EQ(Printed([&] { pli_freeContinuousMemory("old block", a); }), "error in removeRecord: old block...\n");
    EXPECT_EQ(board().auth().request_codes(), std::vector<unsigned long>{PLI_IOC_FREE});
}

TEST_F(PliMemoryTest, RemoveRecordFindsOnlyKnownAddresses)
{
    void* a = pli_allocContinuousMemory("a", 64, nullptr, nullptr);
    // The match is on the exact start address: 4 bytes into the block finds nothing. A found
    // record is removed at once, so the same address fails the second time.
    EXPECT_EQ(removeRecord(ptr_to_addr32(a) + 4), 0);
    EXPECT_EQ(removeRecord(ptr_to_addr32(a)), 1);
    EXPECT_EQ(removeRecord(ptr_to_addr32(a)), 0);
}

}  // namespace pli_memory_test
