// The 32-bit address helpers and the low arena.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/addr32.h"

#include "tests/common/console_capture.h"

namespace addr32_test {

namespace {

TEST(Addr32Test, ArenaBlocksLieBelow4GiBClearOfTheWindowAndAreZeroed)
{
    std::vector<void*> blocks;
    for (size_t size : {1u, 64u, 1000u, 65536u}) {
        void* p = addr32_alloc(size);
        ASSERT_NE(p, nullptr) << size;
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        EXPECT_EQ(a % 16, 0u);
        EXPECT_EQ(ptr_to_addr32(p), a);
        EXPECT_EQ(addr32_to_ptr(ptr_to_addr32(p)), p);
        EXPECT_TRUE(a + size <= 0x30000000u || a >= 0x80000000u) << std::hex << a;  // not the window nor the DVD-VR maps
        blocks.push_back(p);
    }
    // A freed block is handed out again, zero-filled.
    memset(blocks[2], 0xAB, 1000);
    addr32_free(blocks[2]);
    void* again = addr32_alloc(1000);
    EXPECT_EQ(again, blocks[2]);
    const std::vector<uint8_t> zero(1000, 0);
    EXPECT_EQ(memcmp(again, zero.data(), 1000), 0);
    blocks[2] = again;
    for (void* p : blocks)
        addr32_free(p);
    // Freed neighbours join: one block of their joint size fits where they were.
    void* joined = addr32_alloc(64 + 1000 + 16);
    EXPECT_LE(joined, blocks[0] > blocks[1] ? blocks[0] : blocks[1]);
    addr32_free(joined);
}

TEST(Addr32Test, RefusalsOfTheArena)
{
    EXPECT_EQ(addr32_alloc(0), nullptr);
    EXPECT_EQ(addr32_alloc(size_t(1) << 32), nullptr);
    ConsoleCapture console;
    int local = 0;
    addr32_free(&local);
    addr32_free(nullptr);
    const std::string out = console.End();
    EXPECT_NE(out.find("is no block of the low arena"), std::string::npos);
    EXPECT_EQ(out.find("(nil)"), std::string::npos);
}

}  // namespace

}  // namespace addr32_test
