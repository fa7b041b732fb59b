#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "graphics/md_zarn.h"
#include "tests/common/board_fixture.h"
#include "tests/common/eventually.h"
#include "tests/common/console_capture.h"

namespace md_zarn_test {

class MdTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        md_open();
        board().memmove().clear_executed();
    }
    void TearDown() override
    {
        md_close();
        BoardTest::TearDown();
    }
    static std::vector<uint32_t> lengths()
    {
        std::vector<uint32_t> out;
        for (const auto& c : board().memmove().executed())
            out.push_back(c.w[3]);
        return out;
    }
};

TEST_F(MdTest, CopySplitsOffAnEightByteHeadOnlyForTheOddLengths)
{
    const uint32_t base = 0x05000000;
    const struct {
        uint32_t src;
        uint32_t len;
        std::vector<uint32_t> chunks;
    } cases[] = {
        {base + 3, 13, {8, 5}},  // k = 5: 13 - 5 = 8
        {base + 3, 12, {12}},
        {base + 3, 14, {14}},
        {base + 0, 8 + 256, {8, 256}},
        {base + 0, 0, {}},
    };
    for (const auto& c : cases) {
        board().memmove().clear_executed();
        md_memcpy(base + 0x1000, c.src, c.len, 1);
        EXPECT_EQ(lengths(), c.chunks) << c.len;
    }
}

TEST_F(MdTest, FlagSelectsTheOpcode)
{
    md_memcpy(0x05001000, 0x05000000, 64, 1);
    md_memcpy(0x05001000, 0x05000000, 64, 0);
    auto cmds = board().memmove().executed();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].w[0], 0x05u);
    EXPECT_EQ(cmds[1].w[0], 0x85u);
}

TEST_F(MdTest, ExecutedCounterWidensTheSixteenBitRegister)
{
    // 0xfffe commands done so far, then three more and the register wraps.
    board().memmove().preset_counter(0xfffe);
    EXPECT_EQ(md_checkfinish(0xfffe, 0), 1);
    board().memmove().stall(true);
    md_memcpy(0x05001000, 0x05000000, 4, 1);
    md_memcpy(0x05001000, 0x05000000, 4, 1);
    uint64_t last = md_memcpy(0x05001000, 0x05000000, 4, 1);
    for (int i = 0; i < 2; ++i)
        md_memcpy(0x05001000, 0x05000000, 4, 1);
    EXPECT_EQ(last, 3u);
    board().memmove().stall(false);
    EXPECT_EQ(md_checkfinish(0x10003, 0), 1);
    EXPECT_EQ(md_checkfinish(0x10004, 0), 0);
}

TEST_F(MdTest, RingWrapsAfterItsLastSlot)
{
    for (int i = 0; i < 1025; ++i)
        md_memcpy(0x05001000, 0x05000000, 4, 1);
    EXPECT_EQ(board().memmove().executed().size(), 1025u);
    EXPECT_EQ(md_checkfinish(1025, 0), 1);
}

TEST_F(MdTest, FillsAndTwoDimensionalCopiesRun)
{
    const uint32_t src = 0x05000000, dst = 0x05010000;
    uint8_t* s = board().mem().at(src, 4096);
    uint8_t* d = board().mem().at(dst, 4096);
    for (int i = 0; i < 4096; ++i)
        s[i] = uint8_t(i);
    md_memset(dst, 0xAB, 100);
    EXPECT_EQ(d[0], 0xAB);
    EXPECT_EQ(d[99], 0xAB);
    EXPECT_EQ(d[100], 0);

    // 3 rows of 8 bytes, source pitch 64, destination pitch 32.
    uint64_t last = md_memcpy2d(dst, src, 0, 1, 64, 32, 3, 8);
    EXPECT_EQ(md_checkfinish(uint32_t(last), 0), 1);
    auto cmd = board().memmove().executed().back();
    EXPECT_EQ(cmd.w[0], 64u << 19 | 32u << 6 | 0x35);
    EXPECT_EQ(cmd.w[3], 3u << 21 | 8u << 7);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(memcmp(d + 32 * y, s + 64 * y, 8), 0) << y;

    md_swapcopy2d(dst, src, 0, 16, 16, 1, 8, 1);
    EXPECT_EQ(board().memmove().executed().back().w[0] & 0x3F, 0x3du);
    EXPECT_EQ(d[0], s[3]);
    EXPECT_EQ(d[3], s[0]);
    md_swapcopy2d(dst, src, 0, 16, 16, 1, 8, 0);
    EXPECT_EQ(d[0], s[1]);
    EXPECT_EQ(md_swapcopy2d(dst, src, 0, 0, 0, 1, 8, 0), 0u);

    md_memset2d(dst, 0x5C, 0, 0, 32, 2, 4);
    cmd = board().memmove().executed().back();
    EXPECT_EQ(cmd.w[0], 32u << 6 | 0x35);
    EXPECT_EQ(cmd.w[3], 2u << 21 | 4u << 7 | 1);
    EXPECT_EQ(d[32], 0x5C);
    EXPECT_EQ(d[35], 0x5C);
    EXPECT_EQ(d[36], s[36 - 32 + 64]);  // row 1 of the 2-D copy is left
}

TEST_F(MdTest, BlockMoveWords)
{
    md_blk2lin(5, 0xF5000000, 0x100, 20, 64, 32, 8);
    md_blk2lin(5, 0xF5000000, 0, 20, 64, 32, 8);
    md_lin2blk(6, 0xF5000000, 0xABCDE, 0, 20, 64, 32, 8);
    md_lin2blk_nopitch(6, 20, 64, 32, 8, 0xF5000000, 0x12345);
    md_blk2lin_nopitch(7, 20, 64, 32, 8, 0xF5000000);
    auto c = board().memmove().executed();
    ASSERT_EQ(c.size(), 5u);
    const MD_CMD want[] = {
        {{20u << 21 | 64u << 6 | 0x25, 8u << 21 | 32u << 6, 0x05000000, 5u << 20 | 1u << 31 | 0x100}},
        {{20u << 21 | 64u << 6 | 0x25, 8u << 21 | 32u << 6, 0x05000000, 5u << 20}},
        {{20u << 21 | 64u << 6 | 0x15, 8u << 21 | 32u << 6, 0x05000000, 6u << 20 | 0xABCDE}},
        {{20u << 21 | 64u << 6 | 0x15, 8u << 21 | 32u << 6, 0xF5000000, 6u << 20 | 0x12345}},
        {{20u << 21 | 64u << 6 | 0x25, 8u << 21 | 32u << 6, 0xF5000000, 7u << 20}},
    };
    for (size_t i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c[i].w[k], want[i].w[k]) << i << " word " << k;
}

TEST_F(MdTest, ValuesTooWideForTheirFieldsAreRefused)
{
    ConsoleCapture console;
    EXPECT_EQ(md_memcpy2d(0x05001000, 0x05000000, 0, 1, 8192, 32, 3, 8), 0u);
    EXPECT_EQ(md_memcpy2d(0x05001000, 0x05000000, 0, 1, 64, 32, 2048, 8), 0u);
    EXPECT_EQ(md_swapcopy2d(0x05001000, 0x05000000, 0, 16, 16, 1, 8192, 1), 0u);
    EXPECT_EQ(md_blk2lin(128, 0x05000000, 0x100, 20, 64, 32, 8), 0u);
    EXPECT_EQ(md_lin2blk(1, 0x05000000, 0x100000, 0, 20, 64, 32, 8), 0u);
    EXPECT_EQ(md_lin2blk_nopitch(1, 20, 64, 8192, 8, 0x05000000, 0), 0u);
    EXPECT_EQ(md_memset2d(0x05001000, 0, 0, 0, 32, 2048, 4), 0u);
    std::string out = console.End();
    EXPECT_NE(out.find("md_memcpy2d: pitch 8192 does not fit 13 bits"), std::string::npos);
    EXPECT_TRUE(board().memmove().executed().empty());
}

TEST_F(MdTest, ReopenFreesTheOldRingAndKeepsCounting)
{
    for (int i = 0; i < 3; ++i)
        md_memcpy(0x05001000, 0x05000000, 4, 1);
    size_t blocks = board().mem().blocks();
    md_open();
    EXPECT_EQ(board().mem().blocks(), blocks);
    uint64_t last = md_memcpy(0x05001000, 0x05000000, 4, 1);
    EXPECT_EQ(last, 4u);
    EXPECT_EQ(md_checkfinish(4, 0), 1);
    EXPECT_EQ(md_checkfinish(5, 0), 0);
}

TEST_F(MdTest, FailedRingAllocationLeavesTheEngineClosed)
{
    md_close();
    board().auth().refuse_allocation(true);
    EXPECT_NE(Printed([&] { md_open(); }).find("md_open"), std::string::npos);
    EXPECT_EQ(md_memcpy(0x05001000, 0x05000000, 4, 1), 0u);
    EXPECT_EQ(md_memset(0x05001000, 0, 4), 0u);
    EXPECT_EQ(md_checkfinish(1, 0), 0);
    board().auth().refuse_allocation(false);
    md_open();
    EXPECT_EQ(md_memcpy(0x05001000, 0x05000000, 4, 1), 1u);
}

TEST_F(MdTest, ExecutedCounterCarriesIntoTheHighWords)
{
    // Register readings 0xfffe, 3, 0xfffe, 3: two wraps.
    const struct {
        uint16_t reg;
        uint64_t executed;
    } steps[] = {{0xfffe, 0xfffe}, {3, 0x10003}, {0xfffe, 0x1fffe}, {3, 0x20003}};
    for (const auto& s : steps) {
        board().memmove().preset_counter(s.reg);
        EXPECT_EQ(md_checkfinish(uint32_t(s.executed), uint32_t(s.executed >> 32)), 1) << std::hex << s.executed;
        EXPECT_EQ(md_checkfinish(uint32_t(s.executed + 1), uint32_t((s.executed + 1) >> 32)), 0) << std::hex << s.executed;
    }
}

// Builders and single commands from several threads at once (run under
// ThreadSanitizer too): every command lands whole, once, in its own slot.
using MdConcurrencyTest = MdTest;

TEST_F(MdConcurrencyTest, CommandsFromSeveralThreadsAreWrittenWhole)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 300;  // more than a ring's worth in all
    constexpr uint32_t dst = 0x05020000;
    uint8_t* d = board().mem().at(dst, kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                const uint32_t at = dst + uint32_t(t * kEach + i);
                const uint32_t fill[4] = {0x45, at, uint32_t(t + 1), 1};
                if (i % 2 == 0)
                    md_queue_cmd(fill, 16);
                else
                    md_memset(at, uint8_t(t + 1), 1);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(md_checkfinish(kThreads * kEach, 0), 1);
    EXPECT_EQ(board().memmove().executed().size(), size_t(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(d[t * kEach + i], t + 1) << t << " " << i;
}

// How the engine holds the commands queued next: it takes none until
// released, takes them once 50 ms of board time have passed, or lets each
// land 30 ms after it was queued.
enum class Engine { StalledForGood, Stalled50Ms, Delayed30Ms };

void Hold(sim::MemMoveEngine& engine, Engine how)
{
    if (how == Engine::Delayed30Ms)
        engine.set_delay_ns(30'000'000);
    else if (how == Engine::Stalled50Ms)
        engine.stall_for(50'000'000);
    else
        engine.stall(true);
}

// The engine stops taking commands while a command waits for ring room: at
// the ring's last slot (where the driver first waits until the engine has
// taken everything) or with the ring full behind the write pointer. An
// engine that takes commands again within 100 ms of board time, and one
// whose commands land 30 ms of board time after they were queued, are
// waited for; one that takes none refuses the command: 0 and nothing
// written, and the next command with no room at once, until the engine
// moves again. The command goes on a thread of its own, so that the test
// ends also when its wait does not.
TEST_F(MdConcurrencyTest, AStalledEngineRefusesTheCommandWaitingForRingRoom)
{
    constexpr uint32_t kLastSlot = 16384 - 16;
    constexpr uint32_t dst = 0x05030000;
    enum class Where { LastSlot, FullRing };
    const struct {
        const char* name;
        Where where;
        Engine engine;
        uint64_t waitMs;  // of board time; refused when 100
    } cases[] = {
        {"last slot, stalled for good", Where::LastSlot, Engine::StalledForGood, 100},
        {"full ring, stalled for good", Where::FullRing, Engine::StalledForGood, 100},
        {"last slot, stalled for 50 ms", Where::LastSlot, Engine::Stalled50Ms, 50},
        {"full ring, stalled for 50 ms", Where::FullRing, Engine::Stalled50Ms, 50},
        {"last slot, delayed by 30 ms", Where::LastSlot, Engine::Delayed30Ms, 30},
        {"full ring, delayed by 30 ms", Where::FullRing, Engine::Delayed30Ms, 30},
    };
    sim::MemMoveEngine& engine = board().memmove();
    uint8_t* d = board().mem().at(dst, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool refuse = c.engine == Engine::StalledForGood;
        // Commands the engine takes at once, up to the slot before the last
        // (the full ring: up to the last, and that one too, which the
        // engine holds after the wrap).
        uint64_t before = 0;  // the counter of the last command queued
        auto fill = [&](uint32_t upTo) {
            while (engine.write_offset() != upTo)
                before = md_memset(dst + 3, 0, 1);
        };
        fill(c.where == Where::LastSlot ? kLastSlot - 16 : kLastSlot);
        Hold(engine, c.engine);
        before = md_memset(dst + 3, 0, 1);
        if (c.where == Where::FullRing)
            fill(kLastSlot - 16);
        memset(d, 0, 3);

        std::atomic<bool> done{false};
        uint64_t counter = 0, waitedNs = 0, againNs = 0, again = 1;
        std::string printed;
        ConsoleCapture console;
        std::thread writer([&] {
            const uint64_t t0 = board().clock().uptime_ns();
            counter = md_memset(dst, 0xA5, 1);
            const uint64_t t1 = board().clock().uptime_ns();
            if (counter == 0)
                again = md_memset(dst + 1, 0xA6, 1);
            againNs = board().clock().uptime_ns() - t1;
            waitedNs = t1 - t0;
            done = true;
        });
        const bool ended = Eventually([&] { return done.load(); });
        if (!ended) {
            engine.stall(false);
            engine.set_delay_ns(0);
        }
        writer.join();
        printed = console.End();
        EXPECT_TRUE(ended) << "the command waits for ever";
        EXPECT_EQ(waitedNs / 1000000, c.waitMs);
        if (refuse) {
            EXPECT_EQ(counter, 0u);
            EXPECT_EQ(again, 0u) << "the next command waits again";
            EXPECT_EQ(againNs, 0u);
            EXPECT_NE(printed.find("md_write_cmd: the memory-move engine has taken no command for 100 ms"),
                      std::string::npos);
            engine.stall(false);
            EXPECT_EQ(md_memset(dst + 2, 0xA7, 1), before + 1) << "refused commands take no number";
            EXPECT_EQ(md_checkfinish(uint32_t(before + 1), 0), 1);
            EXPECT_EQ(d[0], 0) << "a refused command was written";
            EXPECT_EQ(d[1], 0) << "a refused command was written";
            EXPECT_EQ(d[2], 0xA7);
        } else {
            EXPECT_EQ(counter, before + 1);
            EXPECT_EQ(printed, "");
            engine.set_delay_ns(0);
            EXPECT_EQ(md_checkfinish(uint32_t(counter), 0), 1);
            EXPECT_EQ(d[0], 0xA5);
        }
        // The last slot's command went there, and the next starts the ring.
        EXPECT_EQ(engine.write_offset(), c.where == Where::LastSlot ? 0u : kLastSlot);
        engine.stall(false);
        engine.set_delay_ns(0);
    }
}

// The wait for an idle engine, with a command queued that the engine holds:
// one that takes it within 100 ms of board time (stalled for 50 ms, or its
// commands landing 30 ms after they were queued) is waited for; one that
// takes none is given up after 100 ms, a line printed. The wait goes on a
// thread of its own, so that the test ends also when it does not.
TEST_F(MdConcurrencyTest, TheWaitForAnIdleEngineEndsWhenTheEngineStalls)
{
    const struct {
        const char* name;
        Engine engine;
        bool idle;
        uint64_t waitMs;  // of board time
    } cases[] = {
        {"stalled for good", Engine::StalledForGood, false, 100},
        {"stalled for 50 ms", Engine::Stalled50Ms, true, 50},
        {"delayed by 30 ms", Engine::Delayed30Ms, true, 30},
    };
    constexpr uint32_t dst = 0x05030000;
    sim::MemMoveEngine& engine = board().memmove();
    uint8_t* d = board().mem().at(dst, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hold(engine, c.engine);
        *d = 0;
        const uint64_t counter = md_memset(dst, 0x5A, 1);
        ASSERT_NE(counter, 0u);

        std::atomic<bool> done{false};
        bool idle = false;
        uint64_t waitedNs = 0;
        ConsoleCapture console;
        std::thread waiter([&] {
            const uint64_t t0 = board().clock().uptime_ns();
            idle = md_waitidle();
            waitedNs = board().clock().uptime_ns() - t0;
            done = true;
        });
        const bool ended = Eventually([&] { return done.load(); });
        if (!ended)
            engine.stall(false);
        waiter.join();
        const std::string printed = console.End();
        EXPECT_TRUE(ended) << "the wait for an idle engine waits for ever";
        EXPECT_EQ(idle, c.idle);
        EXPECT_EQ(waitedNs / 1000000, c.waitMs);
        EXPECT_EQ(printed, c.idle ? "" : "md_waitidle: the memory-move engine has taken no command for 100 ms\n");
        EXPECT_EQ(*d, c.idle ? 0x5A : 0) << "the command landed before the engine took it";
        engine.stall(false);
        engine.set_delay_ns(0);
        EXPECT_EQ(md_checkfinish(uint32_t(counter), 0), 1);
        EXPECT_EQ(*d, 0x5A);
        EXPECT_TRUE(md_waitidle());
    }
}

}  // namespace md_zarn_test
