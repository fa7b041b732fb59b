#include "tests/scaler_timing/auto_fixture.h"

namespace auto_clock_test {

namespace {

using AutoClockTest = AutoTest;

uint8_t clockdo() { return drvif_auto_clockdo(0, AUTO_SEL_RED); }
uint8_t phasedo() { return drvif_auto_phasedo(0, AUTO_SEL_RED); }

TEST_F(AutoClockTest, TableClockThatFitsSkipsTheSweep)
{
    source(800, 74);
    regs().clear_log();
    std::string out;
    EXPECT_EQ(run(clockdo, &out), 0);
    EXPECT_EQ(vgaModes_[0].adcClock, 128);
    EXPECT_EQ(screenModes_[0].adcClock, 128);
    EXPECT_TRUE(hardware_searches().empty());
    EXPECT_EQ(clocks_of(out), (std::vector<int>{800, 800}));
}

TEST_F(AutoClockTest, SourceClockFoundByCoarseStepAndSweep)
{
    std::string out;
    EXPECT_EQ(run(clockdo, &out), 0);
    EXPECT_EQ(vgaModes_[0].adcClock, 136);
    EXPECT_EQ(screenModes_[0].adcClock, 136);
    EXPECT_EQ(cur(SLR_INPUT_H_LEN), 808u);
    EXPECT_EQ(regs().peek(kAdcDivider) & 0xfffu, 807u);
    // Coarse 800 -> 808, sweep 812 down to 806, the best applied again.
    EXPECT_EQ(clocks_of(out), (std::vector<int>{800, 808, 812, 811, 810, 809, 808, 807, 806, 808}));
    // 812 measures more than 2 too wide and gets no SOD search.
    EXPECT_EQ(hardware_searches().size(), 6u);
}

TEST_F(AutoClockTest, CoarseStepRounding)
{
    // The source is at the table clock and W is k narrower than the picture:
    // step = k x 800 / 640; 0-2 converge (the sweep starts 2 above), 3 and
    // 5 step 4, 6 steps 8.
    struct Case {
        uint16_t k;
        int second;
    };
    const Case cases[] = {{1, 802}, {2, 802}, {3, 796}, {4, 796}, {5, 792}};
    for (const Case& c : cases) {
        set_vga(800, uint16_t(640 - c.k));
        source(800, 74);
        std::string out;
        run(clockdo, &out);
        const std::vector<int> clocks = clocks_of(out);
        ASSERT_GE(clocks.size(), 2u) << c.k;
        EXPECT_EQ(clocks[1], c.second) << c.k;
    }
}

TEST_F(AutoClockTest, OneStepOfFourIsReverted)
{
    source(804, 74);
    std::string out;
    EXPECT_EQ(run(clockdo, &out), 0);
    const std::vector<int> clocks = clocks_of(out);
    ASSERT_GE(clocks.size(), 4u);
    EXPECT_EQ(clocks[1], 804);
    EXPECT_EQ(clocks[2], 800);  // back to the table clock
    EXPECT_EQ(clocks[3], 804);  // the sweep starts 4 above it
    EXPECT_EQ(vgaModes_[0].adcClock, 132);
}

TEST_F(AutoClockTest, WeakSodEndsTheSweepWithTheCoarseClock)
{
    fe().set_sod_peak(0x100000);
    regs().clear_log();
    EXPECT_EQ(run(clockdo), 0);
    EXPECT_EQ(hardware_searches().size(), 1u);
    EXPECT_EQ(vgaModes_[0].adcClock, 136);
}

TEST_F(AutoClockTest, ClockRangeOfFifty)
{
    // A picture nearly as wide as the line lets the coarse loop go about 52
    // pixels; the sweep then finds the source's clock.
    struct Case {
        uint16_t trueTotal;
        uint8_t result, clock;
    };
    const Case cases[] = {{850, 0, 178}, {851, 249, 179}};
    for (const Case& c : cases) {
        set_vga(800, 840, 8);
        source(c.trueTotal, 74, 8, 840);
        EXPECT_EQ(run(clockdo), c.result) << c.trueTotal;
        EXPECT_EQ(screenModes_[0].adcClock, c.clock);
        // The clock stays applied; the caller restores it.
        EXPECT_EQ(regs().peek(kAdcDivider) & 0xfffu, c.trueTotal - 1u);
    }
}

TEST_F(AutoClockTest, CoarseFailures)
{
    // A width error of at least delta (640 x 850 / 800 - 640 = 40).
    set_vga(800, 700);
    EXPECT_EQ(run(clockdo), 255);
    // No H length to scale by.
    set_vga(0, 640);
    info(0, SLR_INPUT_H_LEN, 0);
    EXPECT_EQ(run(clockdo), 255);
    // A failed SOD search.
    set_vga(800, 640);
    sim::scaler().set_frame_events(false);
    EXPECT_EQ(run(clockdo), 252);
}

TEST_F(AutoClockTest, PhaseSearchesNarrowDown)
{
    struct Case {
        uint8_t trueHalf;  // 64-step phase of the source
        uint32_t smallStart;
        uint8_t phase;
    };
    // Big-range best 0 searches 0..3 and the fine probes, kept inside the
    // range, end at 1; 37 scores 36 and 38 alike and the lower one centres
    // the small range at 34..37.
    const Case cases[] = {{0, 0, 1}, {37, 34, 37}, {50, 48, 50}};
    for (const Case& c : cases) {
        fe().set_true_phase(uint8_t(c.trueHalf * 2));
        regs().clear_log();
        EXPECT_EQ(run(phasedo), 0) << int(c.trueHalf);
        const std::vector<uint32_t> searches = hardware_searches();
        ASSERT_EQ(searches.size(), 2u);
        EXPECT_EQ((searches[1] >> 16) & 0x3f, c.smallStart) << int(c.trueHalf);
        EXPECT_EQ(searches[1] & 0x7f, 3u);
        EXPECT_EQ(vgaModes_[0].adcPhase, c.phase);
        EXPECT_EQ(screenModes_[0].adcPhase, c.phase);
    }
}

TEST_F(AutoClockTest, PhaseIn128StepsIsStoredHalved)
{
    regs().poke(ADC_PHASE_CONTROL, 1u << 20);
    fe().set_true_phase(103);
    EXPECT_EQ(run(phasedo), 0);
    EXPECT_EQ(vgaModes_[0].adcPhase, 51);
    EXPECT_EQ(screenModes_[0].adcPhase, 51);
}

TEST_F(AutoClockTest, PhaseFailures)
{
    sim::scaler().set_frame_events(false);
    EXPECT_EQ(run(phasedo), 252);
    sim::scaler().set_frame_events(true);
    fe().set_sod_peak(0);
    EXPECT_EQ(run(phasedo), 255);
    fe().set_sod_peak(0x400000);
    fe().set_empty_edges(true);
    EXPECT_EQ(run(phasedo), 255);
}

TEST_F(AutoClockTest, YPbPrAutoPhase)
{
    // Not applicable: the sub display, auto phase off, a VGA source; nothing
    // is touched.
    regs().clear_log();
    EXPECT_EQ(run([] { return drvif_auto_ypbpr_phasedo(0); }), 252);
    use_source(_SRC_YPBPR);
    set_vga(800, 640);
    EXPECT_EQ(run([] { return drvif_auto_ypbpr_phasedo(1); }), 252);
    Scaler_SetAutoPhaseEnable(0);
    EXPECT_EQ(run([] { return drvif_auto_ypbpr_phasedo(0); }), 252);
    for (const sim::RegAccess& a : regs().log())
        EXPECT_NE(a.kind, sim::RegAccess::Write) << std::hex << a.addr;
    Scaler_SetAutoPhaseEnable(1);
    // One search, start word 0x7b; no record written.
    const ModeCurrInfo before = vgaModes_[0];
    EXPECT_EQ(run([] { return drvif_auto_ypbpr_phasedo(0); }), 0);
    EXPECT_EQ(regs().writes_of(AUTO_START).back().value, 0x7bu);
    EXPECT_EQ(hardware_searches().size(), 1u);
    EXPECT_EQ(vgaModes_[0].adcPhase, before.adcPhase);
    // A failed search applies no phase.
    sim::scaler().set_frame_events(false);
    EXPECT_EQ(run([] { return drvif_auto_ypbpr_phasedo(0); }), 252);
}

}  // namespace

namespace {

TEST_F(AutoClockTest, LostSoftwareMeasureAbortsTheFineSearch)
{
    // The frame events stop at the first software measure, after the big
    // and the small hardware search: its 0xFFFFFFFF must not win.
    int searches = 0;
    regs().on_write(AUTO_PHASE_SEARCH, [&searches](uint32_t, uint32_t, uint32_t value) {
        if ((value & AUTO_PHASE_SEARCH_ON) != 0)
            ++searches;
        else if (value == 0 && searches == 2)
            sim::scaler().set_frame_events(false);
        return value;
    });
    EXPECT_EQ(run(phasedo), 252);
    regs().clear_hook(AUTO_PHASE_SEARCH);
    EXPECT_EQ(searches, 2);
}

}  // namespace

}  // namespace auto_clock_test
