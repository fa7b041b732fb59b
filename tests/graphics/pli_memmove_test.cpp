// The platform library's memory moves through the memory-move engine of the
// graphics layer (its start-up fills the platform's graphics operations).
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/md_zarn.h"
#include "platform/addr32.h"
#include "platform/pli.h"
#include "tests/common/board_fixture.h"

namespace pli_memmove_test {

// Copies requested through the platform call are checked against the commands the simulated engine
// ran and against memory itself. The fixture opens the graphics layer after the board is up and
// closes it before the board goes down. Each copy returns a counter, and pli_IsMemMoveDone tells
// from that counter whether the copy has finished.
class MemMoveCopyTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        md_open();
    }
    void TearDown() override
    {
        md_close();
        BoardTest::TearDown();
    }
};

TEST_F(MemMoveCopyTest, LongCopiesGoInMegabyteChunks)
{
    const uint32_t len = 0x280000;  // 2.5 MiB
    void* src_unc = nullptr;
    auto* src = static_cast<uint8_t*>(pli_allocContinuousMemory("src", len, &src_unc, nullptr));
    uint32_t dst_phys = 0;
    auto* dst = static_cast<uint8_t*>(pli_allocContinuousMemory("dst", len, nullptr, &dst_phys));
    ASSERT_TRUE(src && dst);
    for (uint32_t i = 0; i < len; ++i)
        src[i] = uint8_t(i * 7 + 3);

    board().memmove().clear_executed();
    // Source through its uncached view, destination by physical address.
    uint64_t counter = pli_MemMoveCopy(dst_phys, ptr_to_addr32(src_unc), len);
    auto cmds = board().memmove().executed();
    // 0x280000 splits into 0x100000 + 0x100000 + 0x80000, so the last command carries only the
    // remainder.
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].w[3], 0x100000u);
    EXPECT_EQ(cmds[1].w[3], 0x100000u);
    EXPECT_EQ(cmds[2].w[3], 0x80000u);
    EXPECT_EQ(cmds[0].w[1], dst_phys);
    // The source was given by its uncached address, yet the command holds the cached address less
    // the platform's start address.
    EXPECT_EQ(cmds[0].w[2], ptr_to_addr32(src) - pli_getStartAddress());
    EXPECT_EQ(cmds[0].w[0], 0x05u);
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(pli_IsMemMoveDone(counter), 1);
    EXPECT_EQ(memcmp(src, dst, len), 0);
}

TEST_F(MemMoveCopyTest, DoneOnlyOnceTheEngineHasRun)
{
    auto* a = static_cast<uint8_t*>(pli_allocContinuousMemory("a", 4096, nullptr, nullptr));
    auto* b = static_cast<uint8_t*>(pli_allocContinuousMemory("b", 4096, nullptr, nullptr));
    memset(a, 0x5a, 4096);
    // While the engine is stalled the counter reads as not done and the destination keeps its old
    // bytes.
    board().memmove().stall(true);
    uint64_t counter = pli_MemMoveCopy(ptr_to_addr32(b), ptr_to_addr32(a), 4096);
    EXPECT_EQ(pli_IsMemMoveDone(counter), 0);
    EXPECT_NE(b[100], 0x5a);
    board().memmove().stall(false);
    EXPECT_EQ(pli_IsMemMoveDone(counter), 1);
    EXPECT_EQ(b[100], 0x5a);
    // A copy of length 0 gives counter 0, even after a real copy.
    EXPECT_EQ(pli_MemMoveCopy(ptr_to_addr32(b), ptr_to_addr32(a), 0), 0u);
}

}  // namespace pli_memmove_test
