/*
 * Checks the register helpers by comparing the exact sequence of reads and writes they make,
 * because on hardware an additional access can itself have an effect. Most tests poke a start
 * value, clear the log, call one helper and compare. The pulse helpers set and clear a mask and
 * then poll for a result, with special handling for the scaler status and timing generator
 * registers. Two plain helpers are checked at the end.
 */
#include <ctime>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/io_reg.h"
#include "tests/common/board_fixture.h"

namespace io_reg_test {

using sim::RegAccess;

namespace {

RegAccess R(uint32_t a, uint32_t v) { return {RegAccess::Read, a, v}; }
RegAccess W(uint32_t a, uint32_t v) { return {RegAccess::Write, a, v}; }

}  // namespace

class IoRegTest : public BoardTest {
protected:
    // An address without special handling, so pulses on it take the ordinary path.
    static constexpr uint32_t A = 0xb8001230;
};

TEST_F(IoRegTest, FieldWritesChangeOnlyTheirField)
{
    struct Case {
        void (*op)(UINT32, UINT32);
        uint32_t value;
        uint32_t want;
    };
    // Values wider than their field are cut, not carried into the neighbour: 0x1FF written to byte
    // 1 leaves 0xFF there and byte 2 stays 0x34.
    const Case cases[] = {
        {IoReg_WriteHi16, 0xABCD, 0xABCD5678},   {IoReg_WriteLo16, 0xABCD, 0x1234ABCD},
        {IoReg_WriteByte3, 0xAB, 0xAB345678},    {IoReg_WriteByte2, 0xAB, 0x12AB5678},
        {IoReg_WriteByte1, 0x1FF, 0x1234FF78},   {IoReg_WriteByte0, 0xAB, 0x123456AB},
        {IoReg_WriteHi16, 0x1FFFF, 0xFFFF5678},  {IoReg_ClearBits, 0x00000FF0, 0x12345008},
        {IoReg_SetBits, 0x80000001, 0x92345679},
    };
    for (const Case& c : cases) {
        regs().poke(A, 0x12345678);
        regs().clear_log();
        c.op(A, c.value);
        EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(A, 0x12345678), W(A, c.want)})) << std::hex << c.want;
    }
}

TEST_F(IoRegTest, FieldReads)
{
    regs().poke(A, 0x12345678);
    EXPECT_EQ(IoReg_Read32(A), 0x12345678u);
    EXPECT_EQ(IoReg_ReadHi16(A), 0x1234u);
    EXPECT_EQ(IoReg_ReadLo16(A), 0x5678u);
    EXPECT_EQ(IoReg_ReadByte3(A), 0x12u);
    EXPECT_EQ(IoReg_ReadByte2(A), 0x34u);
    EXPECT_EQ(IoReg_ReadByte1(A), 0x56u);
    EXPECT_EQ(IoReg_ReadByte0(A), 0x78u);
}

TEST_F(IoRegTest, Mask32IsOneReadAndOneWrite)
{
    regs().poke(A, 0xF0F0F0F0);
    regs().clear_log();
    // The second argument is the mask of bits to keep and the third is ORed in afterwards. Keeping
    // everything and adding nothing still writes the register; the next call gives 0xF0F0F0F0 &
    // 0x0000FFFF | 0x00AA0000 = 0x00AAF0F0.
    IoReg_Mask32(A, 0xFFFFFFFF, 0);
    IoReg_Mask32(A, 0x0000FFFF, 0x00AA0000);
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(A, 0xF0F0F0F0), W(A, 0xF0F0F0F0), R(A, 0xF0F0F0F0),
                                                    W(A, 0x00AAF0F0)}));
}

TEST_F(IoRegTest, PulseOnScalerStatusKeepsBits25And24Zero)
{
    const uint32_t S = 0xb8022214;
    regs().poke(S, 0x05000005);  // bit 26 and bit 24 up
    regs().clear_log();
    // A poll count of 0 still means one read. Bit 26 is down by then, so the result is 0.
    EXPECT_EQ(IoReg_PulseWaitSet(S, 0x04000000, 0), 0);
    // old & 0xFCFFFFFF | mask, then clear mask | 0x03000000, then one poll.
    // The status bits are write-1-to-clear: the first write clears the
    // pending bit 26, bit 24 stays.
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(S, 0x05000005), W(S, 0x04000005), R(S, 0x01000005),
                                                    W(S, 0x00000005), R(S, 0x01000005)}));
}

TEST_F(IoRegTest, PulseIsSkippedForBits25And24OfScalerStatus)
{
    const uint32_t S = 0xb8022248;
    regs().poke(S, 0x02000000);
    regs().clear_log();
    // For this mask there is no write at all, and the first read already finds bit 25, so the
    // large poll count is not used up.
    EXPECT_EQ(IoReg_PulseWaitSet(S, 0x02000000, 0x1FFFF), 1);
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(S, 0x02000000)}));
}

TEST_F(IoRegTest, PulseOnTheTimingGeneratorIsSkippedWhileBits9And8AreSet)
{
    const uint32_t D = 0xb8028100;
    regs().poke(D, 0x100);
    regs().clear_log();
    // Bit 8 is up, so the first read only decides against the pulse and the second is the single
    // poll.
    EXPECT_EQ(IoReg_PulseWaitSet(D, 0x400, 0), 0);
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(D, 0x100), R(D, 0x100)}));

    regs().poke(D, 0x000);
    regs().clear_log();
    EXPECT_EQ(IoReg_PulseWaitSet(D, 0x400, 0), 0);
    // With both bits down the deciding read is followed by a full pulse: read, set 0x400, read,
    // clear it, then the poll.
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(D, 0), R(D, 0), W(D, 0x400), R(D, 0x400), W(D, 0), R(D, 0)}));
}

TEST_F(IoRegTest, OrdinaryPulseSetsAndClearsTheMaskThenPollsOnce)
{
    regs().poke(A, 0x10);
    regs().clear_log();
    // Bit 3 is clear again after the pulse, so waiting for clear succeeds at the first poll, and
    // bit 4 keeps its value throughout.
    EXPECT_EQ(IoReg_PulseWaitClear(A, 0x8, 0), 1);
    EXPECT_EQ(regs().log(), (std::vector<RegAccess>{R(A, 0x10), W(A, 0x18), R(A, 0x18), W(A, 0x10), R(A, 0x10)}));
}

TEST_F(IoRegTest, PollCountsItsReadsAndEndsWhenTheBitsArrive)
{
    const uint32_t S = 0xb8022214;
    // Bit 25 never comes: polls + 1 reads, then 0.
    regs().clear_log();
    EXPECT_EQ(IoReg_PulseWaitSet(S, 0x02000000, 10), 0);
    // This mask causes no pulse on the status register, so each logged access is a poll: 10 + 1 =
    // 11.
    EXPECT_EQ(regs().log_of(S).size(), 11u);

    // It comes on the fourth read.
    int reads = 0;
    // The hook supplies the value of each read: three zeros, then bit 25, after which polling must
    // stop.
    regs().on_read(S, [&reads](uint32_t, uint32_t) { return ++reads >= 4 ? 0x02000000u : 0u; });
    EXPECT_EQ(IoReg_PulseWaitSet(S, 0x02000000, 10), 1);
    EXPECT_EQ(reads, 4);
}

TEST_F(IoRegTest, AFullPollThatNeverSucceedsEndsQuickly)
{
    // The poll makes 0x1FFFF + 1 = 131072 reads, and logging them would add to the time being
    // measured.
    regs().set_logging(false);
    // Processor time of this thread, so that a loaded machine does not count.
    auto cpu_seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    const double t0 = cpu_seconds();
    EXPECT_EQ(IoReg_PulseWaitSet(0xb8027224, 0x20, 0x1FFFF), 0);
    EXPECT_LT(cpu_seconds() - t0, 1.0);
}

TEST(IoRegHelpers, AlignUpAndBuildOption)
{
    // Exact multiples and 0 stay as they are, and anything above goes to the next multiple: 1921
    // becomes 121 * 16 = 1936.
    const struct {
        uint32_t v, a, want;
    } cases[] = {{1920, 16, 1920}, {1921, 16, 1936}, {0, 16, 0}, {1, 1, 1}, {7, 8, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(AlignUp(c.v, c.a), c.want) << c.v;
    EXPECT_EQ(Panel_GetBuildOption(), 1);
}

}  // namespace io_reg_test
