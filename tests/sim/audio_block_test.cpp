// The simulated audio block: the apply handshake, the overflow flags and the
// peak envelopes on board time.
#include <gtest/gtest.h>

#include "platform/board.h"
#include "platform/io_reg.h"
#include "sim/audio_tuners/audio_block.h"
#include "tests/common/board_fixture.h"

namespace audio_block_test {

namespace {

// Drives the simulated audio block from both of its sides. A test sets a condition on the block
// object, such as a number of busy reads, raised overflow bits or a peak envelope, and looks for
// the effect through register reads. It also writes registers and asks the block what it counted.
// The peaks depend on board time, which the tests move on with board_usleep.
class AudioBlockTest : public BoardTest {
protected:
    static sim::AudioBlock& block() { return sim::audio_block(); }
};

TEST_F(AudioBlockTest, ApplyBitReadsBusyForTheGivenReads)
{
    const uint32_t ctrl = sim::AudioBlock::kMainCtrl;
    block().set_busy_reads(ctrl, 2);
    IoReg_Write32(ctrl, 0x80000010);
    IoReg_Write32(0xb8006708, 1);  // a volume write while busy
    EXPECT_EQ(block().busy_writes(ctrl), 1);
    EXPECT_EQ(IoReg_Read32(ctrl), 0x80000010u);
    IoReg_Write32(ctrl, 0x00000030);  // software cannot clear it
    // The second and last busy read: the low bits already hold the new 0x30 while bit 31 still
    // reads set. The next read gives 0x30 alone, so it is reads that count the handshake down.
    EXPECT_EQ(IoReg_Read32(ctrl), 0x80000030u);
    EXPECT_EQ(IoReg_Read32(ctrl), 0x00000030u);
    EXPECT_EQ(regs().peek(ctrl), 0x30u);
    IoReg_Write32(0xb8006708, 2);
    EXPECT_EQ(block().busy_writes(ctrl), 1);
    EXPECT_EQ(block().applies(ctrl), 1);

    block().set_busy_reads(sim::AudioBlock::kTsCtrl, sim::AudioBlock::kStuck);
    IoReg_Write32(sim::AudioBlock::kTsCtrl, 0x80000000);
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(IoReg_Read32(sim::AudioBlock::kTsCtrl) & 0x80000000, 0u);
    block().set_busy_reads(sim::AudioBlock::kTsCtrl, 0);
    EXPECT_EQ(IoReg_Read32(sim::AudioBlock::kTsCtrl), 0u);
    // Still 1: applies are counted per register, so the one on kTsCtrl does not show here.
    EXPECT_EQ(block().applies(ctrl), 1);
}

TEST_F(AudioBlockTest, OverflowFlagsClearWhenWrittenBack)
{
    block().raise_overflow(0x3);
    IoReg_Write32(sim::AudioBlock::kOverflowStatus, 0x1);
    EXPECT_EQ(block().overflow(), 0x2u);
    IoReg_Write32(sim::AudioBlock::kOverflowStatus, IoReg_Read32(sim::AudioBlock::kOverflowStatus));
    EXPECT_EQ(block().overflow(), 0u);
}

TEST_F(AudioBlockTest, PeaksFollowTheirEnvelopeIn20msSlots)
{
    const uint32_t reg = sim::AudioBlock::kPeakRegs[int(sim::AudioBlock::Peak::NrRight)];
    regs().poke(reg, 0x002a0000);  // the adjust bits stay
    EXPECT_EQ(IoReg_Read32(reg), 0x002a0000u);
    block().set_peak_envelope(sim::AudioBlock::Peak::NrRight, {10, 20, 30});
    EXPECT_EQ(IoReg_Read32(reg), 0x002a000au);
    // One microsecond short of the 20 ms slot, so the first value must still stand.
    board_usleep(19999);
    EXPECT_EQ(IoReg_Read32(reg) & 0xffff, 10u);
    board_usleep(1);
    EXPECT_EQ(IoReg_Read32(reg) & 0xffff, 20u);
    board_usleep(100000);
    EXPECT_EQ(IoReg_Read32(reg) & 0xffff, 30u);  // the last slot holds
    EXPECT_EQ(IoReg_Read32(sim::AudioBlock::kPeakRegs[0]), 0u);
}

}  // namespace

}  // namespace audio_block_test
