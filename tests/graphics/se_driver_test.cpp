/*
 * Exercises the driver's path from a caller's words to the engine: se_write gathers commands in a
 * buffer, se_flush moves them into the ring, and the simulated engine runs them and counts
 * instructions. The tests compare three counts that should agree once the engine is idle: what was
 * passed to se_write, what the ring records as issued, and what the engine executed. Request
 * queues, which bypass that buffer and run on submit, are covered too, as are stalls, a damaged
 * ring header and failed opens. The fixture has already opened the device once when a test body
 * starts.
 */
#include "tests/graphics/se_fixture.h"
#include "tests/common/console_capture.h"

#include "platform/addr32.h"

namespace se_driver_test {

namespace {

// One 32-byte register write: the low nibble 1 is the command and 0x58 sits from bit 4, giving
// 0x581, followed by the value. The six 0xF words are one-word no-operations, so the block counts
// as 1 + 6 = 7 instructions, the count passed with it throughout.
const uint32_t kBlock[8] = {0x1u | 0x58u << 4, 0x12345678, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};

}  // namespace

TEST_F(SeTest, OpenAndCloseAreCounted)
{
    se_dev* dev = pSeDeviceInfo;
    ASSERT_NE(dev, nullptr);
    // The fixture holds the first open, so this is the second, and two closes are needed before
    // the mapping goes away.
    EXPECT_EQ(se_open(), S_OK);
    EXPECT_EQ(pSeDeviceInfo, dev);  // no second mapping
    EXPECT_EQ(se_close(), S_OK);
    EXPECT_EQ(pSeDeviceInfo, dev);
    EXPECT_NE(hSeFileHandle, -1);
    EXPECT_EQ(se_close(), S_OK);
    EXPECT_EQ(pSeDeviceInfo, nullptr);
    EXPECT_EQ(hSeFileHandle, -1);
    EXPECT_EQ(pSeRegisterWindow, nullptr);
}

TEST_F(SeTest, FlushRunsTheBufferAndCountsInstructions)
{
    se_write(0, kBlock, 32, 7);
    se_write(0, kBlock, 32, 7);
    EXPECT_EQ(engine().executed_count(), 0u);  // se_write does not start the engine
    se_flush(5);  // only queue 0 flushes
    EXPECT_EQ(pSeDeviceInfo->cmdLength, 64u);
    se_flush(0);
    EXPECT_EQ(pSeDeviceInfo->cmdLength, 0u);
    // Two blocks of 7 instructions. Both ring counters must reach 14, because finishing is judged
    // by comparing them.
    EXPECT_EQ(pSeDeviceInfo->ring->issued, 14u);
    EXPECT_EQ(engine().executed_count(), 14u);
    EXPECT_EQ(pSeDeviceInfo->ring->executed, 14u);
    EXPECT_EQ(engine().bank(0, 0x58), 0x12345678u);
    EXPECT_EQ(se_checkfinish(0, 0), 1);
    EXPECT_EQ(se_checkfinish(14, 0x10000000), 1);  // caller bits ignored
    EXPECT_EQ(se_checkfinish(15, 0x10000000), 1);  // idle engine: caught up
}

TEST_F(SeTest, CountersFollowTheEngineAcrossRingWraps)
{
    // 3 x 16 KB of commands through a 16 KB ring, in flushes of 4 KB.
    uint64_t issued = 0;
    for (int round = 0; round < 12; ++round) {
        // 128 blocks of 32 bytes are 4096 bytes and 896 instructions, so four rounds fill the ring
        // once and the counters end at 12 x 896 = 10752.
        for (int i = 0; i < 128; ++i)
            se_write(0, kBlock, 32, 7);
        se_flush(0);
        issued += 128 * 7;
        EXPECT_EQ(se_checkfinish(uint32_t(issued), 0), 1) << round;
    }
    EXPECT_EQ(engine().executed_count(), issued);
    EXPECT_EQ(pSeDeviceInfo->ring->issued, issued);
}

TEST_F(SeTest, OversizedWritesAndMessagesGoThroughWhole)
{
    // More than the command buffer in one go: flushed early, nothing lost.
    for (int i = 0; i < 700; ++i)
        EXPECT_EQ(se_write(0, kBlock, 32, 7), 32u);
    // Pushes out what the early flushes left in the command buffer; without it the last blocks
    // would not be counted.
    se_flush(0);
    EXPECT_EQ(engine().executed_count(), 700u * 7);
    // A message larger than the whole ring goes in parts.
    std::vector<uint32_t> nops(6000, 0xF);
    // 24000 bytes against a 16384-byte ring, handed over directly instead of through the command
    // buffer. Each word is a whole instruction, so the count is 6000.
    EXPECT_EQ(CopyToRing(pSeDeviceInfo->ring, nops.data(), uint32_t(nops.size() * 4), 6000), S_OK);
    EXPECT_EQ(engine().executed_count(), 700u * 7 + 6000);
    EXPECT_EQ(se_checkfinish(0, 0), 1);
}

TEST_F(SeTest, StalledEngineMakesTheWaitsFail)
{
    engine().stall(true);
    se_write(0, kBlock, 32, 7);
    se_flush(0);
    // The answer is 0 only because the engine is behind; the same call returns 1 in the tests
    // where it is idle.
    EXPECT_EQ(se_checkfinish(0, 0), 0);
    EXPECT_EQ(SE_WaitCmdDone(0), E_FAIL);
    int32_t id = SE_RequestQueue();
    ASSERT_NE(id, -1);
    EXPECT_EQ(SE_SubmitQueue(id), E_FAIL);
    // A stream that cannot find room fails instead of spinning.
    std::vector<uint32_t> nops(6000, 0xF);
    EXPECT_EQ(CopyToRing(pSeDeviceInfo->ring, nops.data(), uint32_t(nops.size() * 4), 6000), E_FAIL);
    engine().stall(false);
    EXPECT_EQ(SE_WaitCmdDone(0), S_OK);
    // The first flush's 7 instructions survived the failed waits and ran once the stall ended.
    EXPECT_EQ(se_checkfinish(7, 0), 1);
}

TEST_F(SeTest, ADroppedFlushCountsOnlyTheCommandsThatReachedTheRing)
{
    // The stalled engine holds 200 blocks; then a 4-byte command and blocks:
    // half the ring ends inside a block, so the first part stops at the last
    // whole one and the rest finds no room.
    engine().stall(true);
    // 6400 bytes that stay in the ring as long as the engine is stalled.
    for (int i = 0; i < 200; ++i)
        se_write(0, kBlock, 32, 7);
    se_flush(0);
    const uint32_t nop = 0xF;
    // Shifts every following block by 4 bytes, so that no block ends exactly at the 8192-byte
    // mark.
    se_write(0, &nop, 4, 1);
    for (int i = 0; i < 499; ++i)
        se_write(0, kBlock, 32, 7);
    se_flush(0);
    // 4 + 255 x 32 = 8164, and one more block would make 8196. With the 6400 bytes already held,
    // 14564 are in use, and the 1820 left cannot take the remaining 7808. The count is 1400 + 1 +
    // 1785 = 3186.
    const uint64_t written = 200 * 7 + 1 + 255 * 7;  // 4 + 255 x 32 bytes <= 8192
    EXPECT_EQ(pSeDeviceInfo->ring->issued, written);
    EXPECT_EQ(pSeDeviceInfo->ring->write_ptr - pSeDeviceInfo->ring->base, 200u * 32 + 4 + 255 * 32);
    engine().stall(false);
    EXPECT_EQ(SE_WaitCmdDone(0), S_OK);
    // Had the dropped blocks been counted, issued would be ahead of anything the engine could ever
    // execute.
    EXPECT_EQ(engine().executed_count(), written);
    EXPECT_EQ(pSeDeviceInfo->ring->issued, written);
    // No half command was left in the ring: the next one runs as written.
    const uint32_t reg[8] = {0x1u | 0x58u << 4, 0xCAFE, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
    se_write(0, reg, 32, 7);
    se_flush(0);
    EXPECT_EQ(se_checkfinish(0, 0), 1);
    // The earlier blocks left 0x12345678 in this register, so only the new block can produce this
    // value.
    EXPECT_EQ(engine().bank(0, 0x58), 0xCAFEu);
    EXPECT_EQ(engine().executed_count(), written + 7);
}

TEST_F(SeTest, IdleEngineAlignsTheIssuedCounter)
{
    se_write(0, kBlock, 32, 7);
    se_flush(0);
    // Makes issued 12 against 7 executed. The next check finds the engine idle and pulls issued
    // back to 7.
    pSeDeviceInfo->ring->issued += 5;  // a count the engine never saw
    EXPECT_EQ(se_checkfinish(0, 0), 1);
    EXPECT_EQ(pSeDeviceInfo->ring->issued, 7u);
}

TEST_F(SeTest, IoctlAnswersOnlyTheIssuedCounter)
{
    se_write(0, kBlock, 32, 7);
    se_flush(0);
    for (uint32_t queue : {0u, 1u, 7u}) {
        // The first word carries the queue number in and the count out. The 99 shows that the
        // second word is really cleared; the answer is the same for each queue number tried.
        uint32_t words[2] = {queue, 99};
        EXPECT_EQ(se_ioctl(SE_IOC_GET_ISSUED, words), S_OK);
        EXPECT_EQ(words[0], 7u);
        EXPECT_EQ(words[1], 0u);
    }
    uint32_t words[2] = {0, 0};
    EXPECT_EQ(se_ioctl(0x80046b0f, words), E_FAIL);
    EXPECT_EQ(se_ioctl(0x80046b13, words), E_FAIL);
}

TEST_F(SeTest, RequestQueuesRunOnSubmit)
{
    int32_t id = SE_RequestQueue();
    // An id is the slot number in the upper half and 1 in the lower, so slot 0 gives 1.
    ASSERT_EQ(id, 1);
    uint32_t block[8] = {0x1u | 0x4Cu << 4, 0xABCDEF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
    se_write(uint32_t(id), block, 32, 7);
    const uint32_t zero = 0;
    se_write(uint32_t(id), &zero, 4, 0);
    ConsoleCapture console;
    uint32_t nop = 0xF;
    se_write(uint32_t(id), &nop, 4, 0);
    EXPECT_EQ(console.End(), "bingo 0\n");
    // Slots hold 32-bit addresses, which must be converted before use as pointers.
    auto* q = static_cast<SE_QUEUE_HEADER*>(addr32_to_ptr(pSeDeviceInfo->submit.queue[0]));
    EXPECT_EQ(q->used, 36u + 4 + 8);
    // Adds up the counts the caller gave, 7 + 0 + 0, whereas the engine counts what it runs and
    // reaches 8 below. The zero word adds to neither.
    EXPECT_EQ(pSeDeviceInfo->queued, 7u);
    EXPECT_EQ(engine().executed_count(), 0u);
    EXPECT_EQ(SE_SubmitQueue(id), S_OK);
    EXPECT_EQ(engine().bank(1, 0x4C), 0xABCDEFu);
    EXPECT_EQ(engine().executed_count(), 8u);  // 7 + the lone no-operation
    EXPECT_EQ(pSeDeviceInfo->submit.queue[0], 0u);
    // Slots run from 0 to 31, so an id naming slot 32 is refused.
    EXPECT_EQ(SE_SubmitQueue(32 << 16 | 1), E_FAIL);
}

TEST_F(SeTest, HeldQueueSlotsAreSkipped)
{
    int32_t a = SE_RequestQueue();
    int32_t b = SE_RequestQueue();
    EXPECT_EQ(b, 1 << 16 | 1);
    EXPECT_EQ(SE_SubmitQueue(a), S_OK);  // b still open: a's slot stays held
    // Slot 0 has been submitted but is not reused while b is open, so c gets slot 2. Once b and c
    // are submitted, all slots are free again.
    int32_t c = SE_RequestQueue();
    EXPECT_EQ(c, 2 << 16 | 1);
    EXPECT_EQ(SE_SubmitQueue(b), S_OK);
    EXPECT_EQ(SE_SubmitQueue(c), S_OK);
    for (uint32_t slot = 0; slot < SE_MAX_QUEUES; ++slot)
        EXPECT_EQ(pSeDeviceInfo->submit.queue[slot], 0u);
    std::vector<int32_t> ids;
    for (int i = 0; i < SE_MAX_QUEUES; ++i)
        ids.push_back(SE_RequestQueue());
    EXPECT_EQ(ids.back(), 31 << 16 | 1);
    EXPECT_EQ(SE_RequestQueue(), -1);
}

TEST_F(SeTest, FullRequestQueueDropsTheCommand)
{
    int32_t id = SE_RequestQueue();
    auto* q = static_cast<SE_QUEUE_HEADER*>(addr32_to_ptr(pSeDeviceInfo->submit.queue[0]));
    // Leaves 32 bytes below the capacity, just the size of the block, and the write is still
    // dropped with used unchanged.
    q->used = SE_QUEUE_CAPACITY - 32;
    EXPECT_EQ(Printed([&] { se_write(uint32_t(id), kBlock, 32, 7); }),
              "[FATAL]: SE command is dropped due to command queue full\n");
    EXPECT_EQ(q->used, SE_QUEUE_CAPACITY - 32);
}

TEST_F(SeTest, RefusedMappingUndoesTheOpen)
{
    // Gives up the fixture's open; otherwise se_open would only count another user and never try
    // to map.
    se_close();
    board().devices().add_node("/dev/se0", [](const sim::OpenRequest&) {
        struct NoMap : sim::Device {};
        return std::make_shared<NoMap>();
    });
    // Compared after the failure to show that the descriptor opened before the mapping attempt was
    // closed again.
    size_t open_before = board().devices().open_count();
    ConsoleCapture errors(STDERR_FILENO);
    EXPECT_EQ(se_open(), E_FAIL);
    EXPECT_NE(errors.End().find("Error mmapping the file"), std::string::npos);
    EXPECT_EQ(pSeDeviceInfo, nullptr);
    EXPECT_EQ(hSeFileHandle, -1);
    EXPECT_EQ(board().devices().open_count(), open_before);
    EXPECT_EQ(se_close(), S_OK);
}

TEST_F(SeTest, MissingDeviceStopsTheOpen)
{
    se_close();
    board().devices().remove_node("/dev/se0");
    EXPECT_DEATH(se_open(), "SeDrv_mmap:[0-9]+: HRESULT se_open\\(\\): Assertion `fd >= 0' failed");
}

TEST_F(SeTest, RingHeaderOutsideTheMappingIsNotWritten)
{
    SE_RING* ring = pSeDeviceInfo->ring;
    const uint32_t good = ring->write_ptr;
    // In turn: a size that is not the ring's 16 KB, a write pointer just past the end, one 4 bytes
    // before the base, and one off word alignment.
    const struct {
        uint32_t size, write_ptr;
    } cases[] = {{0x10000, good}, {ring->size, ring->base + ring->size}, {ring->size, ring->base - 4}, {ring->size, good + 2}};
    const uint32_t size = ring->size;
    for (const auto& c : cases) {
        ring->size = c.size;
        ring->write_ptr = c.write_ptr;
        EXPECT_NE(Printed([&] { EXPECT_EQ(CopyToRing(ring, kBlock, 32, 7), E_FAIL); }).find("CopyToRing: bad ring"),
                  std::string::npos);
    }
    // The header must be valid again for the last copy. Its count of exactly 7 also shows that
    // none of the refused copies reached the engine.
    ring->size = size;
    ring->write_ptr = good;
    EXPECT_EQ(CopyToRing(ring, kBlock, 32, 7), S_OK);
    EXPECT_EQ(engine().executed_count(), 7u);
}

TEST_F(SeTest, CacheIsWrittenBackOnBothSidesOfTheWrap)
{
    // 511 x 32 = 16352 bytes, which leaves room for one block before the ring's end.
    for (int i = 0; i < 511; ++i)
        se_write(0, kBlock, 32, 7);
    se_flush(0);
    const uintptr_t data = reinterpret_cast<uintptr_t>(se_ring_data(pSeDeviceInfo->ring));
    board().cpu().clear_cache_ops();
    // The first block fills offsets 16352 to 16383 and the second starts again at 0. Each needs
    // two 16-byte cache lines written back, and the write pointer ends at 32.
    se_write(0, kBlock, 32, 7);
    se_write(0, kBlock, 32, 7);
    se_flush(0);
    std::vector<uintptr_t> lines;
    for (const auto& op : board().cpu().cache_ops())
        lines.push_back(op.addr - data);
    EXPECT_EQ(lines, (std::vector<uintptr_t>{16352, 16368, 0, 16}));
    EXPECT_EQ(pSeDeviceInfo->ring->write_ptr, pSeDeviceInfo->ring->base + 32);
    EXPECT_EQ(se_checkfinish(0, 0), 1);
    EXPECT_EQ(engine().executed_count(), 513u * 7);
}

}  // namespace se_driver_test
