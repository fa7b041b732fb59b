/*
 * Runs the pli functions on a simulated board and checks both their results and what reached the
 * board: driver requests, register accesses, cache operations and console text. Each test begins
 * with pli already initialised, so those about start-up call pli_close first and then pli_init
 * under the conditions they need. The board's logs build up as a test runs, so they are cleared
 * ahead of the calls whose traffic is compared. A test that removes a device node puts it back
 * itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/io_reg.h"
#include "platform/pli.h"
#include "tests/common/board_fixture.h"
#include "tests/common/console_capture.h"

namespace pli_test {

class PliTest : public BoardTest {};

TEST_F(PliTest, SecondInitIsRefusedWithoutTouchingTheDevice)
{
    board().auth().clear_requests();
    // The inner check covers the return value and the outer one the captured text, so a single
    // call proves both.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(pli_init(), 1); }), "open pli interface twice...\n");
    EXPECT_TRUE(board().auth().requests().empty());
}

TEST_F(PliTest, RegistrationAsksForWindowThenWatchFlag)
{
    // Without this close, pli_init would return 1 before sending any request.
    pli_close();
    board().auth().clear_requests();
    board().auth().set_watch_flag(1);
    ASSERT_EQ(pli_init(), 0);
    // Whole lists are compared, so an extra, missing or swapped request fails the test.
    EXPECT_EQ(board().auth().request_codes(), (std::vector<unsigned long>{PLI_IOC_REGISTER, PLI_IOC_WATCH_FLAG}));
    EXPECT_EQ(pli_getStartAddress(), 0x40000000u);
}

TEST_F(PliTest, MissingDeviceFailsRegistrationAndKeepsItsDescriptorUntilClose)
{
    pli_close();
    board().devices().remove_node("/dev/auth");
    std::string out = Printed([&] { EXPECT_EQ(pli_init(), 1); });
    // The node goes back before the checks because the last pli_init below has to succeed.
    board().devices().add_node("/dev/auth", [](const sim::OpenRequest&) { return sim::open_auth(sim::Board::get().auth()); });
    EXPECT_EQ(out, "pli initialization...\ncan't open device file...\n");

    // The failed open's descriptor is kept: a second run is refused without
    // touching the device, requests fail, and pli_close clears it.
    board().auth().clear_requests();
    EXPECT_EQ(Printed([&] { EXPECT_EQ(pli_init(), 1); }), "open pli interface twice...\n");
    EXPECT_EQ(pli_command23(), -1);
    EXPECT_TRUE(board().auth().requests().empty());
    // Both closes return -1, so their results cannot show that the descriptor was cleared. The
    // pli_init after them does: it would return 1 if the descriptor were still held.
    EXPECT_EQ(pli_close(), -1);
    EXPECT_EQ(pli_close(), -1);
    EXPECT_EQ(pli_init(), 0);
}

TEST_F(PliTest, CloseKeepsTheStartAddress)
{
    const uint32_t start = pli_getStartAddress();
    // Guards the comparison after the close, which would prove nothing if the address were 0 from
    // the start.
    ASSERT_NE(start, 0u);
    EXPECT_EQ(pli_close(), 0);
    EXPECT_EQ(pli_getStartAddress(), start);
    // A register address moves by the start address minus 0x78100000: 0xb801b690 becomes
    // 0x3ff1b690, and adding a start of 0x40000000 gives 0x7ff1b690.
    EXPECT_EQ(pli_getIOAddress(0xb801b690), 0xb801b690u + start - 0x78100000u);
    // The window stays mapped after the descriptor is gone.
    IoReg_Write32(0xb8000100, 0x1234);
    EXPECT_EQ(regs().peek(0xb8000100), 0x1234u);
}

TEST_F(PliTest, RefusedRegistrationLeavesEverythingThatNeedsTheWindowFailingCleanly)
{
    pli_close();
    board().auth().refuse_registration(true);
    EXPECT_EQ(pli_init(), 1);
    // Closing alone keeps the old start address, so this 0 comes from the refused registration.
    EXPECT_EQ(pli_getStartAddress(), 0u);

    // A nonzero value is planted so that a read result of 0 cannot have come from the register,
    // and so that a stray write of 0xdead would show in the last check.
    regs().poke(0xb8000100, 0x1234);
    regs().clear_log();
    ConsoleCapture console;
    IoReg_Write32(0xb8000100, 0xdead);
    EXPECT_EQ(IoReg_Read32(0xb8000100), 0u);
    EXPECT_EQ(pli_getPTS(), 0u);
    EXPECT_EQ(pli_allocContinuousMemory("x", 64, nullptr, nullptr), nullptr);
    console.End();
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(regs().peek(0xb8000100), 0x1234u);
}

TEST_F(PliTest, WindowMapsRegistersAndBothViewsOfMemory)
{
    EXPECT_EQ(pli_getIOAddress(0xb801b690), 0x7ff1b690u);
    EXPECT_EQ(pli_getIOAddress(0xb8000000), 0x40000000u + 0x3FF00000u);

    void* uncached = nullptr;
    uint32_t phys = 0;
    auto* cached = static_cast<uint32_t*>(pli_allocContinuousMemory("alias", 4096, &uncached, &phys));
    ASSERT_NE(cached, nullptr);
    // The two views are the same memory at a fixed distance, so either pointer can be worked out
    // from the other. The physical address is the cached pointer less the start address.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(uncached), reinterpret_cast<uintptr_t>(cached) + PLI_UNCACHED_OFFSET);
    EXPECT_EQ(phys, uint32_t(reinterpret_cast<uintptr_t>(cached)) - pli_getStartAddress());
    // Element 1 lies 4 bytes in, hence phys + 4 below. One store has to be visible through the
    // uncached view and in the board's own memory.
    cached[1] = 0xCAFEF00D;
    EXPECT_EQ(static_cast<volatile uint32_t*>(uncached)[1], 0xCAFEF00Du);
    EXPECT_EQ(board().mem().read32(phys + 4), 0xCAFEF00Du);

    // The register window mirrors what the system writes.
    IoReg_Write32(0xb8000104, 0x55aa);
    // The mirror is indexed in 32-bit words, so the byte offset 0x104 becomes element 65.
    EXPECT_EQ(board().mem().reg_mirror()[0x104 / 4], 0x55aau);
}

TEST_F(PliTest, ClocksFollowTheBoardClock)
{
    board().clock().set_virtual(timespec{1, 0});
    EXPECT_EQ(pli_getTime27MHz(), 27000000u);
    EXPECT_EQ(pli_getMilliseconds(), 1000u);
    board().clock().set_virtual(timespec{12, 345678000});
    // Milliseconds are cut off, not rounded: 12.345678 s gives 12345. The 27 MHz count keeps the
    // microseconds, 12,345,678 * 27 = 333,333,306.
    EXPECT_EQ(pli_getMilliseconds(), 12345u);
    EXPECT_EQ(pli_getTime27MHz(), 12345678ull * 27);
}

TEST_F(PliTest, PtsIsThe90kHzCounterReadWithInterruptsMasked)
{
    board().clock().set_virtual(timespec{100, 0});
    // Only differences from this first reading are checked, so the counter may start anywhere. Two
    // seconds at 90 kHz make 180,000 ticks.
    uint64_t t0 = pli_getPTS();
    board().clock().advance_ns(2000000000);
    EXPECT_EQ(pli_getPTS() - t0, 180000u);
    // Two pli_getPTS calls have run so far and each masks interrupts once; the next check shows
    // that the second call unmasked them again.
    EXPECT_EQ(board().cpu().irq_disables(), 2u);
    EXPECT_FALSE(board().cpu().irq_off());

    // Low word first, then the high word.
    regs().clear_log();
    pli_getPTS();
    auto log = regs().log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].addr, 0xb801b690u);
    EXPECT_EQ(log[1].addr, 0xb801b694u);
    // The system time counter is that counter.
    EXPECT_EQ(pli_getSTC() - t0, 180000u);
}

TEST_F(PliTest, LocalTimeFillsNineFields)
{
    setenv("TZ", "UTC", 1);
    tzset();
    board().clock().set_virtual(timespec{86400 + 3661, 0});  // 1970-01-02 01:01:01
    int t[9];
    EXPECT_EQ(pli_getLocalTime(t), 0);
    // The order is that of struct tm: second, minute, hour, day, month from 0, years since 1900,
    // weekday from Sunday, day of the year from 0, daylight saving. The second day of 1970 was a
    // Friday, hence 5.
    const int want[9] = {1, 1, 1, 2, 0, 70, 5, 1, 0};
    EXPECT_EQ(memcmp(t, want, sizeof want), 0);

    // 42,000,000 ns are 42 ms, which must be padded to three digits as .042.
    board().clock().set_virtual(timespec{86400 + 3661, 42000000});
    EXPECT_EQ(Printed([&] { pli_printTime(); }), "1970-01-02 01:01:01.042\n");
}

TEST_F(PliTest, FlushMemoryWritesBackEveryLineAndTheLastOneAgain)
{
    using Op = sim::Cpu::CacheOp;
    // 32-byte lines.
    board().cpu().clear_cache_ops();
    pli_flushMemory(reinterpret_cast<void*>(0x40001010), 1);
    // One byte still costs two operations, the pass over the lines and the closing one, and the
    // start address is not rounded down to its line.
    EXPECT_EQ(board().cpu().cache_ops(), (std::vector<Op>{{0x15, 0x40001010}, {0x15, 0x40001010}}));

    board().cpu().clear_cache_ops();
    pli_flushMemory(reinterpret_cast<void*>(0x40001000), 64);
    // The closing operation goes to the word holding the last byte: 0x40001000 + 63 is 0x4000103f,
    // in the word at 0x4000103c. Its line was already written back through 0x40001020.
    EXPECT_EQ(board().cpu().cache_ops(),
              (std::vector<Op>{{0x15, 0x40001000}, {0x15, 0x40001020}, {0x15, 0x4000103c}}));
}

TEST_F(PliTest, FlushByIndexWritesBackOnlyDirtyLinesInTheRange)
{
    using Op = sim::Cpu::CacheOp;
    sim::Cpu& cpu = board().cpu();
    // A line's address is its tag plus its index, and 0x40 in the tag marks it dirty. The three
    // lines differ so that dirtiness and range are each tested alone.
    cpu.set_tag(0x020, 0x00123000 | 0x40);  // line 0x00123020, dirty: in range
    cpu.set_tag(0x040, 0x00123000);         // line 0x00123040, clean
    cpu.set_tag(0x060, 0x00200000 | 0x40);  // line 0x00200060, dirty: out of range
    cpu.clear_cache_ops();
    pli_flushCacheByIndex(0x00123001, 0x00123100);

    std::vector<Op> writebacks;
    size_t loads = 0;
    for (const Op& op : cpu.cache_ops()) {
        if (op.op == 0x01)
            writebacks.push_back(op);
        else if (op.op == 0x05)
            ++loads;
    }
    EXPECT_EQ(loads, 32u * 1024 / 32);  // the whole 32 KiB cache by index
    // The write-back names the line by its cache index, 0x020, not by its memory address.
    EXPECT_EQ(writebacks, (std::vector<Op>{{0x01, 0x020}}));
}

TEST_F(PliTest, ThreadNamesGoThroughTheDriver)
{
    // The name is cut to 15 characters, the most a Linux thread name holds beside its terminator.
    EXPECT_EQ(pli_setThreadName("a very long worker name"), 0);
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    EXPECT_EQ(board().auth().thread_name(tid), "a very long wor");
    EXPECT_STREQ(pli_getThreadName(tid), "a very long wor");
}

TEST_F(PliTest, ResetRpcUsesTheControlDevice)
{
    pli_resetRPC();
    EXPECT_EQ(board().rpc_control().resets(), 1u);

    board().devices().remove_node("/dev/rpc100");
    ConsoleCapture errors(STDERR_FILENO);
    pli_resetRPC();
    std::string err = errors.End();
    board().devices().add_node("/dev/rpc100", [](const sim::OpenRequest&) {
        return sim::open_rpc_control(sim::Board::get().rpc_control());
    });
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(err.rfind("reset rpc:", 0), 0u) << err;
    // The count is still 1, so the failed call reset nothing.
    EXPECT_EQ(board().rpc_control().resets(), 1u);
}

TEST_F(PliTest, NumberedRequestsIssueTheirCodeAndGiveTheirResult)
{
    // Each row pairs a call with the one request it must send and the value it must return.
    // Results are not uniform: 18 and 19 give 1, the others 0.
    struct Case {
        const char* name;
        std::function<int()> call;
        unsigned long code;
        int result;
    };
    const Case cases[] = {
        {"7", [] { return pli_command7(); }, PLI_IOC_COMMAND7, 0},
        {"13", [] { return pli_command13(); }, PLI_IOC_COMMAND13, 0},
        {"17", [] { return pli_command17(5); }, PLI_IOC_COMMAND17, 0},
        {"18", [] { return pli_command18(); }, PLI_IOC_COMMAND18, 1},
        {"19", [] { return pli_command19(); }, PLI_IOC_COMMAND19, 1},
        {"20", [] { return pli_command20(); }, PLI_IOC_COMMAND20, 0},
        {"23", [] { return pli_command23(); }, PLI_IOC_COMMAND23, 0},
        {"24", [] { return pli_command24(9); }, PLI_IOC_COMMAND24, 0},
        {"udf map", [] { return pli_releaseUdfMap(); }, PLI_IOC_RELEASE_UDF_MAP, 0},
        {"remount", [] { return pli_remountExt3(1); }, PLI_IOC_REMOUNT_EXT3, 0},
    };
    for (const Case& c : cases) {
        board().auth().clear_requests();
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(board().auth().request_codes(), std::vector<unsigned long>{c.code}) << c.name;
    }
    uint8_t map[44] = {};
    board().auth().clear_requests();
    pli_SetUdfBlockMap(map);
    ASSERT_EQ(board().auth().requests().size(), 1u);
    EXPECT_EQ(board().auth().requests()[0].cmd, PLI_IOC_SET_UDF_BLOCK_MAP);
    // The request must carry the caller's own pointer, not the address of a copy.
    EXPECT_EQ(board().auth().requests()[0].arg, reinterpret_cast<unsigned long>(map));
}

TEST_F(PliTest, RetiredServicesSayTheyAreDiscarded)
{
    void* out = nullptr;
    ConsoleCapture console;
    EXPECT_EQ(pli_allocLegacyMemory(64, &out), nullptr);
    pli_freeLegacyMemory(nullptr);
    EXPECT_EQ(pli_legacyStub(), 0);
    EXPECT_EQ(console.End(), "<<< This function is discarded >>>\n"
                                 "<<< This function is discarded >>>\n"
                                 "<<< This function is discarded >>>\n");
}

TEST_F(PliTest, IpcLockWorksBeforeAndAfterInit)
{
    EXPECT_EQ(pli_IPCLock(), 1);
    EXPECT_EQ(pli_IPCUnlock(), S_OK);
    EXPECT_EQ(pli_IPCInit(), 1);
    EXPECT_EQ(pli_IPCLock(), 1);
    EXPECT_EQ(pli_IPCLock(), 1);  // recursive once created
    EXPECT_EQ(pli_IPCUnlock(), S_OK);
    // Two unlocks balance the two locks above, so the test does not leave the lock held.
    EXPECT_EQ(pli_IPCUnlock(), S_OK);
}

TEST_F(PliTest, CloseAllowsAFreshInit)
{
    EXPECT_EQ(pli_close(), 0);
    EXPECT_EQ(pli_close(), -1);  // nothing open: stdin stays untouched
    EXPECT_EQ(pli_init(), 0);
}

}  // namespace pli_test
