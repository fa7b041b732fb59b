// FRC-mode last-line algorithms, double DVS, the gating mode, the VO
// frame-rate ratio and the open-cell reset.
#include "scaler/display/scaler_vo_info.h"
#include "tests/scaler_timing/framesync_fixture.h"

namespace framesync_frc_test {

namespace {

// Drives the display timing code for an input that is not frame-synced and checks the registers it
// leaves behind. A test typically scripts the frame measures in display clocks, calls one routine
// and then reads DV total, last line, PLL offset and tuning field, or the logged writes where
// their order and spacing matter. Both fixtures first show a 1080p60 input and then clear its
// frame-sync mark. The simulated registers, the panel and the scaler options are shared state, so
// a case that depends on a start value sets it again before its call.
class FrcTest : public FrameSyncTest {
protected:
    void SetUp() override
    {
        FrameSyncTest::SetUp();
        show(cea_1080p());
        // show marks the input as frame-synced, so the mark is cleared after it; with the mark set
        // the algorithms return 0.
        info(0, SLR_INPUT_FRAMESYNC, 0);
        // The start value of the walks and of the sync-loss checks: 1124 read back later proves a
        // write.
        regs().poke(kDvTotal, 1125);
    }
    // The DV totals written since the log was cleared, with their times.
    static void dv_total_writes(std::vector<uint32_t>* values, std::vector<uint64_t>* times)
    {
        // Appends the 12-bit total and the simulated time in nanoseconds under the same index, so
        // neighbouring times give the pause between two steps.
        for (const sim::RegAccess& a : regs().writes_of(kDvTotal)) {
            values->push_back(a.value & 0xfff);
            times->push_back(a.time_ns);
        }
    }
};

TEST_F(FrcTest, NothingForTheSubDisplayOrAFrameSyncedOne)
{
    // The first round has the main display frame-synced; the second clears that mark and makes the
    // sub display current, so each reason to refuse is tested alone.
    for (int c = 0; c < 2; ++c) {
        if (c == 0) {
            info(0, SLR_INPUT_FRAMESYNC, 1);
        } else {
            info(0, SLR_INPUT_FRAMESYNC, 0);
            Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
        }
        regs().clear_log();
        for (auto algo : {framesync_lastlinefinetune_at_frc_mode_algo1, framesync_lastlinefinetune_at_frc_mode_algo2,
                          framesync_lastlinefinetune_at_frc_mode_fixDclk})
            EXPECT_EQ(run_u8(algo), 0);
        // Reads are allowed, since the algorithms may look at registers before they refuse; a
        // single write fails the check.
        EXPECT_TRUE(regs().log().empty() || [] {
            for (const sim::RegAccess& a : regs().log())
                if (a.kind == sim::RegAccess::Write)
                    return false;
            return true;
        }());
    }
    // The fixture's own TearDown steps do not select a display, so the test puts the main one
    // back.
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

TEST_F(FrcTest, Algorithm2LastLineAndTuningField)
{
    // The tuning field is n + 1. In the first row n = 32768 x 2200 / (1125 x 2200 + 100) = 29, so
    // the field is 30; a start offset is taken from the 32768 first, as 1767 is in the last row.
    const struct {
        uint32_t t, l1, l2;
        uint16_t offset;
        uint32_t lastLine, tuningField;
    } cases[] = {
        {1125, 100, 100, 0, 99, 30},  // a = 100: a - 1, n from the H total
        {537, 50, 50, 0, 49, 62},     // n 61
        {528, 50, 50, 0, 49, 63},     // n 62
        {1125, 300, 302, 0, 99, 27},  // a above 100: last line 99
        // An odd a of 35 is 36 in the divisor too: n = 31001 x 2200 /
        // 1100036 = 61 (62 with the odd a).
        {500, 35, 35, 1767, 35, 62},
    };
    // The common entry point then runs algorithm 2; TearDown selects algorithm 1 again.
    Scaler_SelectFRCLastLineAlgo2();
    for (const auto& c : cases) {
        // The offset is an input of n, so a value left by the row before would change the expected
        // field.
        set_offset(c.offset);
        // The two scripted values are whole frames in display clocks: 1125 lines and 100 pixels
        // are 2475100. The algorithm has to split them into lines and a last line again.
        model().script_measure(kFrcMeasure, frame(c.t, c.l1), frame(c.t, c.l2));
        EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode), 1);
        EXPECT_EQ(dv_total(), c.t);
        EXPECT_EQ(last_line(), c.lastLine) << c.t << " " << c.l1;
        EXPECT_EQ(tuning(), c.tuningField) << c.t << " " << c.l1;
        EXPECT_EQ(framesync_get_frc_lastline_done(), 1);
    }
}

TEST_F(FrcTest, Algorithm2SyncLoss)
{
    Scaler_SelectFRCLastLineAlgo2();
    // The three bits start set so that their clearing on sync loss can be seen.
    regs().poke(kDtg, (1u << 26) | (1u << 27) | (1u << 29));
    model().set_measure_stuck(kFrcMeasure, true);
    // The measure never ends and this register reads 0 until the faults are cleared, so the wait
    // must give up by itself.
    regs().inject({sim::RegFault::ReadValue, 0xb8022214, 0, -1});
    std::string out;
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode_algo2, &out), 0);
    regs().clear_faults();
    EXPECT_NE(out.find("Sync Lose at FRC LastLine"), std::string::npos);
    EXPECT_EQ(regs().peek(kDtg) & ((1u << 26) | (1u << 27) | (1u << 29)), 0u);
    // The total was 1125 before the call, so the failure path has written it.
    EXPECT_EQ(dv_total(), 1124u);
    EXPECT_EQ(framesync_get_frc_lastline_done(), 0);
}

TEST_F(FrcTest, ZeroPanelHTotalIsSyncLoss)
{
    PANEL_PARAMETER p = panel_2d();
    // Measured clocks are split into lines by the panel's H total, and 0 allows no such split. The
    // algorithms must return 0 before they use it as a divisor.
    p.iH_TOTAL = 0;
    use_panel(p);
    // Set beforehand so that the first call has to clear the flag, not merely leave it alone.
    framesync_set_frc_lastline_done(1);
    for (auto algo : {framesync_lastlinefinetune_at_frc_mode_algo1, framesync_lastlinefinetune_at_frc_mode_algo2,
                      framesync_lastlinefinetune_at_frc_mode_fixDclk}) {
        EXPECT_EQ(run_u8(algo), 0);
        EXPECT_EQ(framesync_get_frc_lastline_done(), 0);
        EXPECT_EQ(dv_total(), 1124u);
    }
}

TEST_F(FrcTest, FixedDclkKeepsAMeasureInsideTheLimits)
{
    // The request on the next line counts only while this option is on, as the last check of the
    // test shows.
    Scaler_SetFRCFixDclkOption(1);
    framesync_set_fixdclk_enable(1);
    Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag(1);
    Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Upper(1130);
    Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Lower(1100);
    // 1125 lies inside the limits and is kept, and 1140 is cut to the upper limit of 1130. 1090
    // does not end at the lower limit of 1100, because the active end, 1096, plus 10 gives the
    // higher floor of 1106.
    const struct {
        uint32_t t1, t2, dv;
    } cases[] = {{1125, 1128, 1125}, {1140, 1150, 1130}, {1090, 1095, 1106}};  // the last below the active end + 10
    for (const auto& c : cases) {
        // A known offset before each call makes a change of the display clock visible.
        set_offset(900);
        model().script_measure(kFrcMeasure, frame(c.t1, 40), frame(c.t2, 44));
        EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode), 1);
        EXPECT_EQ(dv_total(), c.dv);
        EXPECT_EQ(last_line(), 37u);  // 42 - 4 made even, minus 1
        EXPECT_EQ(offset(), 900u);    // the DCLK stays
        EXPECT_EQ(tuning(), 47u);
    }
    // Without the option the request is not offered.
    Scaler_SetFRCFixDclkOption(0);
    EXPECT_EQ(framesync_get_fixdclk_enable(), 0);
}

TEST_F(FrcTest, FixedDclkWalksTheVTotalLineByLine)
{
    Scaler_SetFRCFixDclkOption(1);
    framesync_set_fixdclk_enable(1);
    // With the tune enabled but not armed, the call itself walks from 1125 to the measured 1120
    // and returns when it is there.
    Scaler_SetFRCDVTotalTuneEnable(1);
    model().script_measure(kFrcMeasure, frame(1120, 10), frame(1121, 10));
    regs().clear_log();
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode), 1);
    std::vector<uint32_t> values;
    std::vector<uint64_t> times;
    dv_total_writes(&values, &times);
    // The target is included and the start value is not written again: five lines give five
    // writes.
    ASSERT_EQ(values, (std::vector<uint32_t>{1124, 1123, 1122, 1121, 1120}));
    // The simulated pause between two steps is 4 ms.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 4000000u) << i;
}

TEST_F(FrcTest, DvTotalStepTune)
{
    Scaler_SetFRCFixDclkOption(1);
    framesync_set_fixdclk_enable(1);
    Scaler_SetFRCDVTotalTuneEnable(1);
    // Armed, the call leaves the DV total alone, and framesync_dvtotal_step_tune moves it over
    // several later calls.
    Scaler_SetFRCDVTotalTuneArmed(1);
    model().script_measure(kFrcMeasure, frame(1122, 10), frame(1122, 10));
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode), 1);
    EXPECT_EQ(dv_total(), 1125u);  // left to the stepping
    std::vector<int> states;
    for (int i = 0; i < 4; ++i)
        states.push_back(framesync_dvtotal_step_tune());
    // From 1125 to 1122 are three lines: state 2 comes three times, then 3, which a further call
    // repeats without leaving 1122.
    EXPECT_EQ(states, (std::vector<int>{2, 2, 2, 3}));
    EXPECT_EQ(dv_total(), 1122u);
    EXPECT_EQ(framesync_dvtotal_step_tune(), 3);
}

TEST_F(FrcTest, Algorithm1FinishAndFlippedPanel)
{
    // A short average of 4: 1, made even 2, the register gets 1.
    model().script_measure(kFrcMeasure, frame(1124, 4), frame(1124, 4));
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode), 1);
    EXPECT_EQ(dv_total(), 1124u);
    EXPECT_EQ(last_line(), 1u);

    // Flipped panel: success adds a line and sets the field bit, failure
    // clears it; the apply bit either way.
    Scaler_SetPanelFlip(1);
    // The first call used up its scripted measure, so the same one is queued again. The added line
    // turns 1124 into 1125.
    model().script_measure(kFrcMeasure, frame(1124, 4), frame(1124, 4));
    // Zeroed before each call, so that the apply bit found afterwards comes from that call.
    regs().poke(0xb8027330, 0);
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode), 1);
    EXPECT_EQ(dv_total(), 1125u);
    EXPECT_NE(regs().peek(0xb8027328) & 8u, 0u);
    EXPECT_EQ(regs().peek(0xb8027330) & 1u, 1u);

    // The frame-sync mark is the simplest way to make the algorithm fail; the DV total keeps the
    // 1125 of the call before.
    info(0, SLR_INPUT_FRAMESYNC, 1);
    regs().poke(0xb8027330, 0);
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode), 0);
    EXPECT_EQ(regs().peek(0xb8027328) & 8u, 0u);
    EXPECT_EQ(regs().peek(0xb8027330) & 1u, 1u);
    EXPECT_EQ(dv_total(), 1125u);
}

TEST_F(FrcTest, Algorithm1WalksTheVTotalTenLinesAtATimeWithoutAPauseFirst)
{
    // Saved 1125, target 1100: 1115, 1105, then 1100, each write 20 ms
    // after the one before, the first as soon as the measure is read.
    Scaler_SetFRCDVTotalTuneEnable(1);
    model().script_measure(kFrcMeasure, frame(1100, 10), frame(1100, 10));
    // Only the writes of this call may count, as the list below is compared in full.
    regs().clear_log();
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode_algo1), 1);
    std::vector<uint32_t> values;
    std::vector<uint64_t> times;
    dv_total_writes(&values, &times);
    ASSERT_EQ(values, (std::vector<uint32_t>{1115, 1105, 1100}));
    const std::vector<sim::RegAccess> measured = regs().log_of(0xb8028038);
    ASSERT_FALSE(measured.empty());
    // Equal simulated times mean that no delay runs between the last access to the measure
    // register and the first step.
    EXPECT_EQ(times[0], measured.back().time_ns);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 20000000u) << i;
}

TEST_F(FrcTest, Algorithm1SearchKeepsTheOffsetInItsTwelveBits)
{
    // a = 300, then 290 after the first step down: up by (290 - 100) / 10 =
    // 19 from 0xfef passes 0xfff and stops there; the third measure ends
    // the search.
    set_offset(0xff0);
    // The scripts are used up in this order, one per measure, and each holds the two values that
    // are averaged.
    model().script_measure(kFrcMeasure, frame(1125, 300), frame(1125, 300));
    model().script_measure(kFrcMeasure, frame(1125, 290), frame(1125, 290));
    model().script_measure(kFrcMeasure, frame(1125, 50), frame(1125, 50));
    regs().clear_log();
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode_algo1), 1);
    // 0xfef is 4079, and 4079 + 19 = 4098 is above the largest 12-bit value, 4095; without the
    // stop the field would wrap to 2. Repeated loads of one offset are folded into one entry.
    EXPECT_EQ(loads(), (std::vector<uint16_t>{0xfef, 0xfff}));
}

TEST_F(FrcTest, Algorithm1SearchesTheOffset)
{
    // A long last line: the offset moves until the modelled measure gives a
    // short one (or the search ends), and the finish programs it.
    show(cea_1080p());
    info(0, SLR_INPUT_FRAMESYNC, 0);
    // The fast set-up programs the PLL first, so that the modelled frame length follows from the
    // input and the offset.
    quiet([] { FrameSyncFastDo(); });
    set_offset(0x740);
    // set_offset only places the number in the register; the write with bits 0 and 2 set makes the
    // model load it.
    regs().write(kDds, regs().peek(kDds) | 5);
    const uint32_t c = model().frame_clocks();
    // A precondition, not a result: with a last line below 100 pixels there would be nothing to
    // search for.
    ASSERT_GE(c % 2200, 100u);
    EXPECT_EQ(run_u8(framesync_lastlinefinetune_at_frc_mode_algo1), 1);
    // More than one measure shows that the search really went round, and the check on the offset
    // that it moved.
    EXPECT_GT(model().measure_starts(kFrcMeasure), 1);
    EXPECT_NE(offset(), 0x740u);
    EXPECT_EQ(framesync_get_frc_lastline_done(), 1);
}

// ---- double DVS

class DoubleDvsTest : public FrameSyncTest {
protected:
    void SetUp() override
    {
        FrameSyncTest::SetUp();
        show(cea_1080p());
        // As in FrcTest this must follow show; framesync_syncDoubleDVS does nothing while display
        // 0 is frame-synced.
        info(0, SLR_INPUT_FRAMESYNC, 0);
        use_panel(panel_2d());
    }
};

TEST_F(DoubleDvsTest, NothingWhileDisplayZeroIsFrameSynced)
{
    info(0, SLR_INPUT_FRAMESYNC, 1);
    regs().clear_log();
    quiet([] { framesync_syncDoubleDVS(0); });
    // The whole log is empty, so the refusal comes before any register is even read.
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(DoubleDvsTest, MeasuredVTotalNearestThePanel)
{
    const struct {
        uint32_t t1, t2, reg;
    } cases[] = {{1126, 1124, 1125}, {1127, 1124, 1123}, {1100, 1100, 1124}};
    for (const auto& c : cases) {
        // The call lowers the offset by 2, so each row starts from 1000 again to end at 998.
        set_offset(1000);
        model().script_measure(kFsMeasure, frame(c.t1, 0), frame(c.t2, 0));
        quiet([] { framesync_syncDoubleDVS(0); });
        EXPECT_EQ(dv_total(), c.reg) << c.t1 << " " << c.t2;
        EXPECT_EQ(offset(), 998u);
        EXPECT_EQ(tuning(), 3u);  // 2D panel
        EXPECT_EQ(regs().peek(kDtg) & ((1u << 21) | (1u << 27) | (1u << 26)), (1u << 21) | (1u << 27) | (1u << 26));
        EXPECT_EQ(last_line(), 0x13u);
        EXPECT_EQ(regs().peek(0xb8028294) & 8u, 0u);
        EXPECT_EQ(iv2dv(), 3u);
    }
    // The offset does not wrap below 0.
    set_offset(1);
    model().script_measure(kFsMeasure, frame(1125, 0), frame(1125, 0));
    quiet([] { framesync_syncDoubleDVS(0); });
    EXPECT_EQ(offset(), 0u);
}

TEST_F(DoubleDvsTest, ResetWithOnlyTheLastLineLock)
{
    // Bit 21, double DVS, stays clear here, so the reset drops bits 27 and 9, keeps 26 and leaves
    // the two capture timing registers unwritten.
    regs().poke(kDtg, (1u << 27) | (1u << 26) | (1u << 9));
    regs().clear_log();
    const std::string out = captured([] { framesync_resetDoubleDVS(); });
    EXPECT_NE(out.find("doubleDVS reset!"), std::string::npos);
    EXPECT_EQ(regs().peek(kDtg), 1u << 26);
    EXPECT_TRUE(regs().writes_of(0xb8022100).empty());
    EXPECT_TRUE(regs().writes_of(0xb802210c).empty());
    EXPECT_EQ(regs().peek(0xb8028294) & 0xb, 0x9u);  // dclk_sel(1, 1)

    // Double DVS on: the internal timing holds the capture, and is released
    // again for an HDMI source.
    set_source(0, _SRC_HDMI);
    regs().poke(kDtg, (1u << 27) | (1u << 21) | (1u << 26));
    // Set to 2 so that the return to 1 is visible.
    drvif_clock_dclk_divider = 2;
    regs().clear_log();
    quiet([] { framesync_resetDoubleDVS(); });
    // The first write counts for the hold and the last write for the release. The halves 0x0898
    // and 0x0464 are 2200 and 1124.
    EXPECT_EQ(regs().writes_of(0xb8022100).front().value, 0x08980464u);
    EXPECT_EQ(regs().writes_of(0xb802210c).back().value, 0u);
    EXPECT_EQ(drvif_clock_dclk_divider, 1);
    EXPECT_EQ(regs().peek(kDtg) & ~(1u << 31), 1u << 26);  // bit 31: the model's lock status

    // Neither bit: nothing.
    regs().clear_log();
    quiet([] { framesync_resetDoubleDVS(); });
    EXPECT_TRUE(regs().writes_of(kDtg).empty());
}

TEST_F(DoubleDvsTest, OpenCellResetOnlyOnShutterGlassPanels)
{
    // The lock bits are on, so the missing write is due to the 2D panel and not to an idle state.
    regs().poke(kDtg, (1u << 21) | (1u << 27) | (1u << 26));
    regs().clear_log();
    quiet([] { framesync_opencell_reset(); });
    EXPECT_TRUE(regs().writes_of(kDtg).empty());

    use_panel(panel_sg());
    set_3d(0, 15, 0);
    quiet([] { framesync_opencell_reset(); });
    // The bits set at the start of the test are still there for this call, which clears them once
    // the panel is a shutter-glass one and a 3D format is set.
    EXPECT_EQ(regs().peek(kDtg) & ((1u << 21) | (1u << 27)), 0u);
}

// ---- gating mode and the VO ratio

TEST_F(DoubleDvsTest, GatingModeRateAndDelay)
{
    // The rate is the whole hertz plus one: 599 / 10 + 1 = 60 and 500 / 10 + 1 = 51. With the 2200
    // x 1125 frame this asks for 148.5 MHz and 126.225 MHz.
    const struct {
        uint16_t vFreq;
        uint32_t rate;
    } cases[] = {{599, 60}, {500, 51}};
    for (const auto& c : cases) {
        info(0, SLR_INPUT_V_FREQ, c.vFreq);
        // The expected delay comes from this V start: 41 - 16 + 3 = 28 lines, found in both delay
        // registers.
        info(0, SLR_INPUT_IPV_ACT_STA, 41);
        // Starts at 1, so the 0 checked below must come from the call.
        uint8_t r = 1;
        quiet([&] { r = framesync_set_gating_mode(); });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(drvif_clock_get_last_dclk(), 2200u * 1125 * c.rate) << c.vFreq;
        EXPECT_EQ(regs().peek(kIv2Dv), (41u - 16 + 3) << 16);
        EXPECT_EQ(regs().peek(0xb8028044) & 0x3ff, 41u - 16 + 3);
        EXPECT_EQ(regs().peek(0xb8027328), 4u);
        EXPECT_EQ(regs().peek(0xb802732c), 2u);
        EXPECT_EQ(drvif_clock_dclk_divider, 1);
    }
}

TEST_F(DoubleDvsTest, VoRatioSavedRewrittenAndRestored)
{
    constexpr uint32_t kRatio = 0xb8005210;
    set_3d(0, HDMI3D_RSV0, 0);
    // Stays set for the shutter-glass case further down, which needs it too.
    Scaler_GetVoInfo().progressive = 1;
    // Two 5-bit fields, at bits 23 and 16, hold 4 and 5; enabling changes the 5 to 2 and sets bit
    // 0.
    regs().poke(kRatio, 4u << 23 | 5u << 16);
    quiet([] { framesync_set_vodma_ratio(1); });
    EXPECT_EQ(regs().peek(kRatio), 4u << 23 | 2u << 16 | 1u);
    // A second enabling call keeps what was saved.
    quiet([] { framesync_set_vodma_ratio(1); });
    EXPECT_EQ(regs().peek(kRatio), 4u << 23 | 2u << 16 | 1u);
    quiet([] { framesync_set_vodma_ratio(0); });
    // Had the second enabling call saved again, the 2 would come back here instead of the 5.
    EXPECT_EQ(regs().peek(kRatio), 4u << 23 | 5u << 16);

    // The shutter-glass 120 Hz case: kind 1, progressive, frame-synced.
    use_panel(panel_sg());
    set_3d(1, HDMI3D_RSV0, 0);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    // Both start values must end in the same pair, 0 and 1, so the result does not depend on what
    // was in the lower field.
    for (uint32_t n : {2u, 1u}) {
        regs().poke(kRatio, 4u << 23 | n << 16);
        quiet([] { framesync_set_vodma_ratio(1); });
        EXPECT_EQ((regs().peek(kRatio) >> 16) & 0x1f, 1u) << n;
        EXPECT_EQ((regs().peek(kRatio) >> 23) & 0x1f, 0u);
        // Restoring ends the round; otherwise the next enabling call would still hold the values
        // saved in this one.
        quiet([] { framesync_set_vodma_ratio(0); });
    }
}

}  // namespace

}  // namespace framesync_frc_test
