/*
 * Checks the PWM and ADC calls through raw register words, the order of logged accesses and the
 * channel state the simulator derives from those registers. The Uni calls route an output to a
 * channel and then program that channel, so their effect is looked for on the channel. Refused
 * arguments must give -1 and leave the registers unwritten. Values planted with poke do not enter
 * the log, so its indexes count only the accesses of the calls under test.
 */
#include "platform/pwm_adc.h"

#include "sim/board/pwm_adc_model.h"
#include "tests/common/board_fixture.h"

namespace pwm_adc_test {

namespace {

class PwmTest : public BoardTest {};

TEST_F(PwmTest, DividerComesClosestToFrequencyTimesTotal)
{
    // The clock is 27 MHz / 2^m / (n + 1), with m at most 3 and n at most 4095, and its target T
    // is freq * total. For 50 and 100, T is 5000 and needs a division by 5400; m 1 halves that to
    // 2700, so n is 2699.
    struct Case {
        uint32_t freq, total, m, n;
    } cases[] = {
        {20000, 255, 0, 4},    // 27 MHz / 5 = 5.4 MHz, error 300,000
        {200, 100, 0, 1349},   // exact for m 0 and 1: the smaller m wins
        {50, 100, 1, 2699},    // m 0 needs q = 5400 > 4096
        {100, 10, 3, 3374},    // T = 1000: only m 3 is eligible
        {50, 10, 3, 4095},     // T = 500: no divider reaches it, the slowest clock
        {2097152, 2048, 0, 0}, // T = 2^32 (0 in 32 bits): the fastest clock
        {27000000, 4095, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Pwm_Setup(3, c.freq, c.total, 0, 0), 0);
        sim::PwmChannelState s = sim::pwm_adc().pwm(3);
        EXPECT_EQ(s.m, c.m) << c.freq << "/" << c.total;
        EXPECT_EQ(s.n, c.n) << c.freq << "/" << c.total;
    }
}

TEST_F(PwmTest, SetUpWritesDividerDutyThenControl)
{
    // A channel takes 12 bytes, with control, divider and duty words in that order, so channel 2
    // starts at 0xb801bc9c.
    regs().poke(0xb801bc84 + 12 * 2, 0x08000001);  // bit 27 set, bit 0 kept
    ASSERT_EQ(Pwm_Setup(2, 20000, 255, 100, 1), 0);
    EXPECT_EQ(regs().peek(0xb801bc9c), 0xE0000001u);
    EXPECT_EQ(regs().peek(0xb801bca0), 0x80000004u);
    // Duty sits in the upper half of the word and total in the lower.
    EXPECT_EQ(regs().peek(0xb801bca4), (100u << 16) | 255u);
    auto log = regs().log();
    ASSERT_EQ(log.size(), 6u);  // three read-modify-writes
    // Reads fall on even log indexes and writes on odd ones. Control must come last, once divider
    // and duty are in place.
    EXPECT_EQ(log[1].addr, 0xb801bca0u);
    EXPECT_EQ(log[3].addr, 0xb801bca4u);
    EXPECT_EQ(log[5].addr, 0xb801bc9cu);
}

TEST_F(PwmTest, IsoSetUpWritesControlFirstAndKeepsBit29)
{
    regs().poke(0xb8061184, 0x20000000);
    ASSERT_EQ(IsoPwm_Setup(0, 200, 100, 50, 0), 0);
    EXPECT_EQ(regs().peek(0xb8061184), 0x60000000u);
    // Index 1 is the first write, so here control precedes the divider and duty, the reverse of
    // Pwm_Setup.
    EXPECT_EQ(regs().log()[1].addr, 0xb8061184u);
    sim::PwmChannelState s = sim::pwm_adc().iso_pwm(0);
    EXPECT_EQ(s.n, 1349u);
    EXPECT_EQ(s.total, 100u);
    EXPECT_EQ(s.duty, 50u);
    // The division is exact: 27 MHz / 1350 / 100 = 200.
    EXPECT_DOUBLE_EQ(s.frequency(), 200.0);
}

TEST_F(PwmTest, ZeroFrequencyOrTotalIsRefused)
{
    EXPECT_EQ(Pwm_Setup(0, 0, 255, 0, 0), -1);
    EXPECT_EQ(Pwm_Setup(0, 20000, 0, 0, 0), -1);
    EXPECT_EQ(IsoPwm_Setup(0, 0, 255, 0, 0), -1);
    EXPECT_EQ(UniPwm_Setup(0, 0, 20000, 0, 0, 0), -1);
    EXPECT_EQ(IsoUniPwm_Setup(0, 0, 0, 100, 0, 0), -1);
    // The first two addresses are the routing registers, so a refused Uni call must not have moved
    // an output either. Only writes are ruled out here, not reads.
    EXPECT_TRUE(regs().writes_of(0xb80008cc).empty());
    EXPECT_TRUE(regs().writes_of(0xb80602a8).empty());
    EXPECT_TRUE(regs().writes_of(0xb801bc84).empty());
    EXPECT_TRUE(regs().writes_of(0xb801bc88).empty());
    EXPECT_TRUE(regs().writes_of(0xb8061188).empty());
}

TEST_F(PwmTest, TotalAboveItsFieldIsRefusedWithoutAWrite)
{
    // The total field has 12 bits, so 4095 is the largest that fits. Cut to the field, 4096 would
    // become 0 and 5000 would become 904.
    EXPECT_EQ(Pwm_Setup(0, 200, 4096, 0, 0), -1);
    EXPECT_EQ(IsoPwm_Setup(0, 200, 4096, 0, 0), -1);
    EXPECT_EQ(UniPwm_Setup(0, 0, 200, 0x10000, 0, 0), -1);
    EXPECT_EQ(IsoUniPwm_Setup(0, 0, 200, 5000, 0, 0), -1);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(PwmTest, NumbersOutOfRangeAreRefusedWithoutAWrite)
{
    EXPECT_EQ(Pwm_Setup(8, 20000, 255, 0, 0), -1);
    EXPECT_EQ(IsoPwm_Setup(2, 20000, 255, 0, 0), -1);
    EXPECT_EQ(UniPwm_Setup(8, 0, 20000, 255, 0, 0), -1);
    // Channel 2 is valid for Pwm_Setup, but an output can't be routed to it.
    EXPECT_EQ(UniPwm_Setup(0, 2, 20000, 255, 0, 0), -1);
    EXPECT_EQ(IsoUniPwm_Setup(2, 0, 20000, 255, 0, 0), -1);
    EXPECT_EQ(Pwm_SetDuty(-1, 5), -1);
    EXPECT_EQ(Pwm_SetDuty(8, 5), -1);
    EXPECT_EQ(IsoPwm_SetDuty(2, 5), -1);
    EXPECT_EQ(UniPwm_SetDuty(8, 5), -1);
    EXPECT_EQ(IsoUniPwm_SetDuty(2, 5), -1);
    EXPECT_EQ(Lsadc_Setup(8, true), -1);
    EXPECT_EQ(Lsadc_Read(8), -1);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(PwmTest, DutyIsClampedToTheChannelTotal)
{
    regs().poke(0xb801bc8c, 0xF000F0C8);  // total 200, bits outside the fields set
    struct Case {
        int duty;
        uint32_t written;
    } cases[] = {{100, 100}, {300, 200}, {-5, 0}, {0, 0}, {200, 200}};
    for (const Case& c : cases) {
        EXPECT_EQ(Pwm_SetDuty(0, c.duty), 0);
        // The cases run on one register without resetting it, so the old duty must be cleared each
        // time: -5 follows a stored 200 and has to leave 0.
        EXPECT_EQ(regs().peek(0xb801bc8c), 0xF000F0C8u | c.written << 16) << c.duty;
    }
}

TEST_F(PwmTest, UniPwmRoutesToItsChannel)
{
    regs().poke(0xb80008cc, 0xFFFFFFFF);
    ASSERT_EQ(UniPwm_Setup(2, 1, 20000, 255, 10, 0), 0);
    // Each output has four routing bits. Output 2 owns bits 11:8, which change from 0xF to channel
    // number 1 while the others stay set.
    EXPECT_EQ(regs().peek(0xb80008cc), 0xFFFFF1FFu);
    EXPECT_EQ(sim::pwm_adc().pwm(1).total, 255u);
    EXPECT_EQ(sim::pwm_adc().pwm(1).duty, 10u);
    // No channel is passed, so the call has to follow the routing made by the set-up above.
    EXPECT_EQ(UniPwm_SetDuty(2, 77), 0);
    EXPECT_EQ(sim::pwm_adc().pwm(1).duty, 77u);

    ASSERT_EQ(IsoUniPwm_Setup(1, 1, 200, 100, 0, 0), 0);
    // The Iso routing field of output 1 is bits 3:2, so channel 1 reads as 0x4.
    EXPECT_EQ(regs().peek(0xb80602a8) & 0xC, 0x4u);
    EXPECT_EQ(IsoUniPwm_SetDuty(1, 40), 0);
    EXPECT_EQ(sim::pwm_adc().iso_pwm(1).duty, 40u);
}

TEST_F(PwmTest, AdcSetUpAndRead)
{
    // Starts with the converter on, so that the 0 checked below must come from Lsadc_Setup.
    regs().poke(0xb8061520, 1);
    ASSERT_EQ(Lsadc_Setup(3, true), 0);
    EXPECT_EQ(regs().peek(0xb806150c), 0x80003000u);
    EXPECT_EQ(regs().peek(0xb8061528), 0x10101u);
    EXPECT_EQ(regs().peek(0xb8061520), 0u);  // off while configured
    ASSERT_EQ(Lsadc_Setup(3, false), 0);
    // Passing false instead of true adds bit 8 and changes nothing else in the word.
    EXPECT_EQ(regs().peek(0xb806150c), 0x80003100u);

    sim::pwm_adc().set_adc_reading(3, 0x9A);
    EXPECT_EQ(Lsadc_Read(3), 0x9A);
    EXPECT_EQ(regs().peek(0xb8061520), 1u);  // the read turned it on
}

}  // namespace

}  // namespace pwm_adc_test
