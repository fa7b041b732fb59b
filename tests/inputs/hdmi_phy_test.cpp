/*
 * Drives the PHY set-up, the equaliser calibration and the monitor tick against simulated
 * registers and a modelled source. Results are read back from register fields, the register log,
 * the console text and the clock count that set-up leaves in isr_b(). Most tests call the tick by
 * hand, so the number of calls stands for elapsed time. The last test runs the real thread and
 * judges it by the times and order of its register writes. Loops that need a clean start for each
 * case call SetUp() again themselves.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/eventually.h"
#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_phy_test {

namespace {

using HdmiPhyTest = HdmiTest;

// Runs one set-up and returns what it printed. Several callers drop the text and want only the
// effect on the registers and the remembered clock.
std::string setup_output(uint32_t clock, uint8_t force)
{
    return Printed([&] { Hdmi_PhySetup(clock, force); });
}

TEST_F(HdmiPhyTest, BandByClockCount)
{
    // The counts sit on the band edges: 1895 and 1896 fall on either side of one limit, 118 is the
    // lowest count with a band, and 117 and 3319 have none. Even a count without a band is
    // remembered in isr_b().
    struct Case {
        uint32_t clock;
        const char* band;
        uint32_t a2;
    } cases[] = {
        {1895, " Band: 100M~200M full rate", 2}, {1896, " Band: 200M~350M half rate", 6},
        {118, " Band: 12.5M~25M full rate+DS3", 0}, {117, "Band : NONE", 0}, {3319, "Band : NONE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        // Cleared for each case, so bits 23:21 cannot pass on a value left by the previous band.
        regs().poke(0xb800da00, 0);
        EXPECT_TRUE(has(setup_output(c.clock, 1), c.band));
        EXPECT_EQ(isr_b(), c.clock);
        EXPECT_EQ(field(0xb800da00, 23, 21), c.a2);
    }
}

TEST_F(HdmiPhyTest, EqualiserCalibrationAbove140MHz)
{
    // The 1080p60 source gives 1408 counts for its 148.5 MHz pixel clock, about 0.1055 MHz a
    // count. So 1327 is just under 140 MHz and 1328 just over it. The low clock goes first because
    // only the log is cleared between the two runs, not the registers.
    for (uint32_t clock : {1327u, 1328u}) {
        SCOPED_TRACE(clock);
        regs().clear_log();
        setup_output(clock, 1);
        const bool high = clock >= 1328;
        EXPECT_EQ(reads_of(0xb800da1c), high ? 120u : 0u);
        EXPECT_EQ(field(0xb800da14, 14, 8), high ? 0x7fu : 0u);
    }
}

TEST_F(HdmiPhyTest, EqualiserLevelsFromTheMiddleSamples)
{
    // All three channels get the same sample, yet each has its own expected level: a sample of 10
    // gives 12, 11 and 8.
    struct Case {
        uint8_t sample;
        uint32_t r, g, b;
    } cases[] = {{10, 12, 11, 8}, {14, 15, 15, 12}, {1, 3, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sample));
        for (int ch = 0; ch < 3; ++ch)
            model().set_eq_samples(ch, {c.sample});
        Printed([&] { Hdmi_PhyEqCalibrate(); });
        EXPECT_EQ(field(0xb800da10, 15, 12), c.r);
        EXPECT_EQ(field(0xb800da20, 15, 12), c.g);
        EXPECT_EQ(field(0xb800da30, 15, 12), c.b);
        EXPECT_EQ(field(0xb800da14, 15, 15), 0u);
    }
    // Outliers at both ends do not count: 30 low and 30 high of 120.
    std::vector<uint8_t> samples(120, 6);
    // Fills from both ends: i = 29 writes entries 29 and 90, so entries 30 to 89 keep the value 6.
    // These sixty middle samples give channel 0 its level of 8.
    for (int i = 0; i < 30; ++i) {
        samples[size_t(i)] = 0;
        samples[size_t(119 - i)] = 15;
    }
    model().set_eq_samples(0, samples);
    Printed([&] { Hdmi_PhyEqCalibrate(); });
    EXPECT_EQ(field(0xb800da10, 15, 12), 8u);
}

// A difference of three counts from the last set-up is ignored and one of four is not. The base
// moves with each set-up that takes place: 1415 is compared with the forced 1411, not with 1408.
TEST_F(HdmiPhyTest, SetupWithinThreeCountsIsSkippedUnlessForced)
{
    setup_output(1408, 1);
    const uint32_t setups = Hdmi_PhySetupCount();
    setup_output(1411, 0);
    EXPECT_EQ(isr_b(), 1408u);
    EXPECT_EQ(Hdmi_PhySetupCount(), setups);
    setup_output(1411, 1);
    EXPECT_EQ(isr_b(), 1411u);
    setup_output(1415, 0);
    EXPECT_EQ(isr_b(), 1415u);
}

TEST_F(HdmiPhyTest, StableClockSetsThePhyUpAndLostClockClearsIt)
{
    model().set_source(sim::hdmi_1080p60());
    ConsoleCapture console;
    // Five ticks with a steady clock are not enough; the sixth one does the set-up.
    for (int i = 0; i < 5; ++i)
        Hdmi_PhyTick();
    EXPECT_EQ(isr_b(), 0u);
    Hdmi_PhyTick();
    console.End();
    EXPECT_EQ(isr_b(), 1408u);
    HDMI_ISR_INFO info;
    // The set-up flag is read once.
    setup_output(1500, 1);
    Hdmi_PhyGetStatus(&info);
    EXPECT_EQ(info.setup, 1);
    Hdmi_PhyGetStatus(&info);
    EXPECT_EQ(info.setup, 0);
    // Puts the count back to that of the source, since the flag check above left 1500 behind.
    setup_output(1408, 1);

    // One tick without a clock is tolerated and keeps the count; the second clears it.
    model().remove_source();
    Hdmi_PhyTick();
    EXPECT_EQ(isr_b(), 1408u);
    Hdmi_PhyTick();
    EXPECT_EQ(isr_b(), 0u);
}

TEST_F(HdmiPhyTest, WanderOfFourKeepsCountingAndFiveRestarts)
{
    for (uint16_t step : {4, 5}) {
        SCOPED_TRACE(step);
        SetUp();
        model().set_source(sim::hdmi_1080p60());
        ConsoleCapture console;
        // The clock alternates between 1408 and 1408 + step, so neighbouring ticks differ by the
        // full step. Twelve ticks are twice what a steady clock needs, so a count still at 0 means
        // that the stable run kept restarting.
        for (int i = 0; i < 12; ++i) {
            model().set_clock(uint16_t(1408 + (i % 2) * step));
            Hdmi_PhyTick();
        }
        console.End();
        EXPECT_EQ(isr_b() != 0, step == 4);
    }
}

TEST_F(HdmiPhyTest, IdlePatchAfterFourHundredStableTicksWithoutAHold)
{
    for (uint32_t hold : {0u, 1u}) {
        SCOPED_TRACE(hold);
        SetUp();
        source(sim::hdmi_1080p60());
        Hdmi_PhyHoldIdlePatch(hold);
        ConsoleCapture console;
        // The set-up tick was the first stable one.
        for (int i = 0; i < 398; ++i)
            Hdmi_PhyTick();
        EXPECT_FALSE(has(console.End(), "phy idle patch"));
        // One set-up tick and 398 more make 399 stable ticks without the message. This tick is the
        // 400th, and a non-zero hold suppresses its message.
        EXPECT_EQ(has(Printed([&] { Hdmi_PhyTick(); }), "************* phy idle patch **************"),
                  hold == 0);
    }
}

TEST_F(HdmiPhyTest, TickKeepsTheMacIndexAndCountsDown)
{
    regs().poke(0xb800d088, 0x1234);
    // Three ticks on a countdown of 2: it has to stay at 0 and not wrap round.
    Hdmi_PhySetCountdown(2);
    Hdmi_PhyTick();
    Hdmi_PhyTick();
    Hdmi_PhyTick();
    EXPECT_EQ(Hdmi_PhyGetCountdown(), 0u);
    EXPECT_EQ(regs().peek(0xb800d088) & 0xff, 0x34u);
}

TEST_F(HdmiPhyTest, ThreadTicksEveryTenMillisecondsAndStopsCleanly)
{
    source(sim::hdmi_1080p60());
    regs().clear_log();
    // Taken before the start, so the end of the test can tell that the monitor thread is really
    // gone.
    const size_t threads = ThreadCount();
    ConsoleCapture console;
    ASSERT_EQ(xCreateHdmiPhyThread(), 1);
    EXPECT_EQ(xCreateHdmiPhyThread(), 0);
    EXPECT_TRUE(Eventually([] { return regs().writes_of(0xb8061f04).size() >= 6; }));
    EXPECT_EQ(Hdmi_PhyThreadStop(), 0);
    console.End();
    // Each tick restarts the clock detector once.
    const auto ticks = regs().writes_of(0xb8061f04);
    ASSERT_GE(ticks.size(), 6u);
    // Starts with the gap between the second and third writes; the first gap is not measured.
    for (size_t i = 2; i < ticks.size(); ++i) {
        const uint64_t gap = ticks[i].time_ns - ticks[i - 1].time_ns;
        EXPECT_GE(gap, 10000000u);
        EXPECT_LT(gap, 11000000u);
    }
    // Nothing of the PHY is written after the monitor is switched off.
    const auto log = regs().log();
    size_t off = 0;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == sim::RegAccess::Write && log[i].addr == 0xb800da04)
            off = i;
    EXPECT_EQ(log[off].value & (1u << 23), 0u);
    // Starts after the last write to 0xb800da04, the one that leaves bit 23 clear, and covers the
    // PHY registers from 0xb800da00 to 0xb800da44.
    for (size_t i = off + 1; i < log.size(); ++i)
        EXPECT_FALSE(log[i].kind == sim::RegAccess::Write && log[i].addr >= 0xb800da00 && log[i].addr <= 0xb800da44)
            << std::hex << log[i].addr;
    // The monitor thread has ended: nothing writes any more.
    regs().clear_log();
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == threads; }));
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(Hdmi_PhyThreadStop(), 0);
}

}  // namespace

}  // namespace hdmi_phy_test
