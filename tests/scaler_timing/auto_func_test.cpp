#include "tests/scaler_timing/auto_fixture.h"

namespace auto_func_test {

namespace {

using AutoFuncTest = AutoTest;

TEST_F(AutoFuncTest, FilterSelectCountsHalfAMegahertzUp)
{
    struct Case {
        uint16_t hFreq, hLen;
        uint8_t filter;
    };
    // MHz = H frequency (100 Hz) x H length / 10000, rounded half up.
    const Case cases[] = {{595, 1000, 3}, {594, 1000, 0}, {600, 1000, 3}, {315, 800, 0}};
    for (const Case& c : cases) {
        info(0, SLR_INPUT_H_FREQ, c.hFreq);
        info(0, SLR_INPUT_H_LEN, c.hLen);
        EXPECT_EQ(drvif_auto_get_filter_sel(0), c.filter) << c.hFreq;
    }
}

TEST_F(AutoFuncTest, SodThresholdPerBlockOf480Lines)
{
    struct Case {
        uint16_t lines;
        uint32_t sod;
        bool ok;
    };
    const Case cases[] = {{479, 0x170000, true},  {479, 0x16ffff, false}, {480, 0x170000, true},
                          {481, 0x2dffff, false}, {481, 0x2e0000, true},  {960, 0x2e0000, true}};
    for (const Case& c : cases) {
        info(0, SLR_INPUT_IPV_ACT_LEN, c.lines);
        EXPECT_EQ(drvif_auto_check_sod(0, c.sod), c.ok) << c.lines << " " << c.sod;
    }
}

TEST_F(AutoFuncTest, EdgesOfTheSampledBox)
{
    uint16_t first = 0, last = 0;
    EXPECT_EQ(run([&] { return drvif_auto_measurepositionv(0, 80, 80, 80, &first, &last, AUTO_SEL_RED); }), 0);
    EXPECT_EQ(first, 35);
    EXPECT_EQ(last, 514);
    // The V edges become the window of the following measures.
    EXPECT_EQ(regs().peek(AUTO_V_BOUNDARY), 35u << 16 | 514u);
    // At the table clock of 800 the 808-pixel line is sampled narrower.
    EXPECT_EQ(run([&] { return drvif_auto_measurepositionh(0, 352, &first, &last, AUTO_SEL_RED); }), 0);
    EXPECT_EQ(first, 142);
    EXPECT_EQ(last, 775);
    // Clock byte 128: the window ends 7 past the ADC clock; the start is the
    // sync width in samples plus 16 plus 7 (below the capture start).
    EXPECT_EQ(regs().peek(AUTO_H_BOUNDARY), (800u * 103 / 858 + 16 + 7) << 16 | 807u);
}

TEST_F(AutoFuncTest, HBoundaryStartRules)
{
    struct Case {
        uint16_t pulse, actSta;
        uint16_t start;
    };
    // 800 x pulse / 858 + 16: 112 for 103; a pulse past half the line turns
    // into end - start; a start + 7 not below the capture start is that
    // start - 8, and 0 when the capture start is below 8.
    const Case cases[] = {{103, 144, 119}, {103, 119, 111}, {103, 4, 0}, {600, 800, 800 - (559 + 16) + 7}};
    for (const Case& c : cases) {
        info(0, SLR_INPUT_HSYNC_PULSE_COUNT, c.pulse);
        info(0, SLR_INPUT_IPH_ACT_STA, c.actSta);
        quiet([] { drvif_auto_set_hboundary(0); });
        EXPECT_EQ(drvif_auto_setting().hStart, c.start) << c.pulse << " " << c.actSta;
        EXPECT_EQ(drvif_auto_setting().hEnd, 807);
    }
}

TEST_F(AutoFuncTest, FailedMeasures)
{
    uint16_t first = 7, last = 7, level = 7;
    // Without an H count the window cannot be scaled: no measure runs.
    info(0, SLR_INPUT_DETECT_H_COUNT, 0);
    regs().clear_log();
    EXPECT_EQ(run([&] { return drvif_auto_measurepositionh(0, 352, &first, &last, 0); }), 255);
    EXPECT_EQ(run([&] { return drvif_auto_measurepositionv(0, 80, 80, 80, &first, &last, 0); }), 255);
    EXPECT_TRUE(regs().writes_of(AUTO_START).empty());
    info(0, SLR_INPUT_DETECT_H_COUNT, 858);

    // Empty edges: V gives 255 with its message and keeps the V window.
    fe().set_empty_edges(true);
    regs().poke(AUTO_V_BOUNDARY, 0x12345);
    std::string out;
    EXPECT_EQ(run([&] { return drvif_auto_measurepositionv(0, 80, 80, 80, &first, &last, 0); }, &out), 255);
    EXPECT_NE(out.find("Error 2 usVer_End == 0x0000"), std::string::npos);
    EXPECT_EQ(regs().peek(AUTO_V_BOUNDARY), (2u << 16) | 525u);
    EXPECT_EQ(run([&] { return drvif_auto_measurepositionh(0, 352, &first, &last, 0); }), 255);
    fe().set_empty_edges(false);

    // A block that never finishes: 253 after 767 polls, flags cleared all
    // the same; a level measure reports 255 and keeps the out value.
    fe().set_autofit_polls(-1);
    regs().poke(0xb8022214, 0);
    EXPECT_EQ(run([&] { return drvif_auto_measurepositionv(0, 80, 80, 80, &first, &last, 0); }, &out), 253);
    EXPECT_EQ(fe().autofit_reads(), 767);
    EXPECT_NE(out.find("Error 1 result = fd"), std::string::npos);
    EXPECT_EQ(regs().peek(0xb8022214) & 0x7000u, 0x7000u);
    EXPECT_EQ(run([&] { return drvif_auto_color_measure(0, AUTO_COLOR_GREEN, 1, &level); }, &out), 255);
    EXPECT_EQ(level, 7);
    EXPECT_NE(out.find("Measure Error Abort"), std::string::npos);
}

TEST_F(AutoFuncTest, ColourLevels)
{
    uint16_t level = 0;
    quiet([] { drvif_adc_apply_color(0); });  // gains and offsets 512
    // Black reads 1023 - black: a black of 0 is level 0.
    fe().set_colour_levels(1, 780, 0);
    EXPECT_EQ(run([&] { return drvif_auto_color_measure(0, AUTO_COLOR_GREEN, 0, &level); }), 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(regs().peek(AUTO_START) & 0xffu, 0x40u);
    EXPECT_EQ(regs().peek(AUTO_V_BOUNDARY), 9u << 16 | 13u);
    fe().set_colour_levels(2, 740, 44);
    EXPECT_EQ(run([&] { return drvif_auto_color_measure(0, AUTO_COLOR_BLUE, 0, &level); }), 0);
    EXPECT_EQ(level, 44);
    EXPECT_EQ((regs().peek(AUTO_THRESHOLD) >> 8) & 3u, AUTO_SEL_BLUE);
    // Peak over the active window: black + white at gain 512.
    Scaler_SetIVS2DVSDelay(3);
    EXPECT_EQ(run([&] { return drvif_auto_color_measure(0, AUTO_COLOR_BLUE, 1, &level); }), 0);
    EXPECT_EQ(level, 44 + 740);
    EXPECT_EQ(regs().peek(AUTO_V_BOUNDARY), 38u << 16 | (35u + 480));
    EXPECT_EQ(regs().peek(AUTO_H_BOUNDARY), 144u << 16 | (144u + 640));
}

TEST_F(AutoFuncTest, HardwarePhaseSearch)
{
    // True phase 37 of 64: phases 36 and 38 score alike, the lower wins.
    uint8_t best = 99;
    const uint32_t sod = run([&] {
        return uint8_t(drvif_auto_phasesearch(1, 0, 0, AUTO_SEL_RED, 1, 32, 0, &best, 3) != AUTO_PHASE_SEARCH_FAIL);
    });
    EXPECT_EQ(sod, 1u);
    EXPECT_EQ(best, 36);
    EXPECT_EQ(regs().peek(AUTO_PHASE_SEARCH) & 0xff000000u, 0u);
    EXPECT_EQ(regs().peek(AUTO_CONTROL) & 3u, 3u);
    const std::vector<uint32_t> writes = hardware_searches();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], 0x80000000u | 1u << 22 | 31u);
    // The start word is 0x77 for a VGA search without the YPbPr flag.
    EXPECT_EQ(regs().writes_of(AUTO_START).back().value, 0x77u);
}

TEST_F(AutoFuncTest, PhaseSearchFailuresLeaveThePhase)
{
    uint8_t best = 99;
    regs().poke(AUTO_PHASE_SEARCH, 0x80000000u);
    EXPECT_EQ(captured_u8([&] { return uint8_t(drvif_auto_phasesearch(2, 0, 0, 0, 0, 4, 0, &best, 0) >> 24); }),
              0xff);
    EXPECT_EQ(best, 99);
    EXPECT_EQ(regs().peek(AUTO_PHASE_SEARCH) & AUTO_PHASE_SEARCH_ON, 0u);
    // Lost frame events.
    sim::scaler().set_frame_events(false);
    uint32_t r = 0;
    quiet([&] { r = drvif_auto_phasesearch(1, 0, 0, 0, 1, 8, 0, &best, 0); });
    EXPECT_EQ(r, AUTO_PHASE_SEARCH_FAIL);
    EXPECT_EQ(best, 99);
    EXPECT_EQ(regs().peek(AUTO_PHASE_SEARCH) & AUTO_PHASE_SEARCH_ON, 0u);
}

}  // namespace

}  // namespace auto_func_test
