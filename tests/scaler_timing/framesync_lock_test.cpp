// Frame-sync lock and the last-line fine tune under frame sync.
#include <cmath>

#include "tests/scaler_timing/framesync_fixture.h"

namespace framesync_lock_test {

namespace {

constexpr uint16_t kStart1080p = 0x751;

// The fast set-up of a 1080p60 input on the 1920 x 1080 panel with H total
// 2200: the PLL codes and the first offset, and a DCLK equal to the input's
// pixel clock to one offset unit.
TEST_F(FrameSyncTest, FastDoLocksTheDisplayClockToA1080p60Input)
{
    show(cea_1080p());
    uint16_t offset = 0;
    captured([&] { offset = FrameSyncFastDo(); });
    EXPECT_EQ(offset, kStart1080p);
    const uint32_t codes = regs().peek(0xb8000530);
    EXPECT_EQ((codes >> 20) & 0x3ff, 35u - 2);  // m 35
    EXPECT_EQ((codes >> 12) & 0xff, 3u - 2);    // n 3
    EXPECT_EQ((regs().peek(0xb8000534) >> 12) & 3, 0u);  // DIV 1
    EXPECT_EQ(model().loaded_offset(), kStart1080p);
    EXPECT_LE(std::fabs(model().dclk_hz() - 148.5e6), 148.5e6 / 32768);
    EXPECT_EQ(regs().peek(0xb8021118) & 0xc0, 0x00u);
}

TEST_F(FrameSyncTest, FrameSyncDoLocksWithSourceZerosSpreadLevel)
{
    static VipQualityData vip = {};
    vip.item[37] = 5;
    g_framesync_vip = &vip;
    show(cea_1080p());
    std::string out;
    EXPECT_EQ(run_u8(FrameSync_do, &out), 0);
    EXPECT_NE(out.find("Frame sync OK after FrameSyncFastDo"), std::string::npos);
    EXPECT_EQ((regs().peek(kDds) >> 4) & 0xf, 5u);
    EXPECT_EQ(model().loaded_offset(), kStart1080p);
    EXPECT_EQ(Scaler_GetIVS2DVSDelay(), 6);
    EXPECT_EQ(Scaler_GetAppliedIVS2DVSDelay(), 6);
    EXPECT_EQ(regs().peek(0xb8022214) & 0x7000, 0x7000u);
}

// The DIV ranges the fast set-up picks from, at their edges.
TEST_F(FrameSyncTest, DividerRangesAtTheirEdges)
{
    const struct {
        uint32_t f;
        uint8_t div;
    } cases[] = {{234000000, 1}, {234000001, 1}, {46800000, 1}, {46799999, 2}, {23399999, 4}, {5850000, 8}, {5849999, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(drvif_clock_output_divider(c.f), c.div) << c.f;
}

TEST_F(FrameSyncTest, FastDoFailures)
{
    // A 2D panel takes no target below half its maximum clock: 1080p30 asks
    // for 74.25 MHz of a 154 MHz panel.
    use_panel(panel_2d());
    show(cea_1080p(74250000), 300);
    EXPECT_EQ(run_u8(FrameSync_do), 2);

    // A 3D-capable panel takes it.
    use_panel(default_panel());
    uint16_t offset = 0;
    captured([&] { offset = FrameSyncFastDo(); });
    EXPECT_NE(offset, FRAMESYNC_FAST_FAIL);

    // The off-line measure never ends.
    fe().set_offline_polls(-1);
    std::string out;
    captured([&] { offset = FrameSyncFastDo(); });
    EXPECT_EQ(offset, FRAMESYNC_FAST_FAIL);
    fe().set_offline_polls(1);

    // A VO source without a pixel clock.
    set_source(0, _SRC_VO);
    Scaler_GetVoInfo().pixel_clk = 0;
    out = captured([&] { offset = FrameSyncFastDo(); });
    EXPECT_EQ(offset, FRAMESYNC_FAST_FAIL);
    EXPECT_NE(out.find("VO pixel clock is 0"), std::string::npos);
}

TEST_F(FrameSyncTest, MeasureErrorsAreCountedAndTheMeasureRestarted)
{
    show(cea_1080p());
    fe().set_offline_invalid(2);
    std::string out;
    uint16_t offset = 0;
    out = captured([&] { offset = FrameSyncFastDo(); });
    EXPECT_EQ(offset, kStart1080p);
    EXPECT_EQ(framesync_get_measure_error_count(), 2u);
    EXPECT_NE(out.find("ERROR measure times 2"), std::string::npos);
}

TEST_F(FrameSyncTest, NoIvsToDvsDelayIsASyncError)
{
    show(cea_1080p());
    model().set_position_measure_reads(-1);
    std::string out;
    EXPECT_EQ(run_u8(FrameSync_do, &out), 2);
    EXPECT_NE(out.find("Measure_IVS2DVSDelay FAIL in FrameSync_do"), std::string::npos);
}

// The iteration search and the refinement against lock windows around the
// fast set-up's offset S.
TEST_F(FrameSyncTest, IterationSearchStepsAndRefines)
{
    struct Case {
        const char* name;
        int low, high;            // the lock window, relative to S
        uint8_t result;
        std::vector<int> tested;  // offsets loaded from S on, relative to it
        int final;                // the offset left loaded
        const char* message;
    };
    const std::vector<int> all24 = [] {
        std::vector<int> v;
        for (int i = 0; i < 24; ++i)
            v.push_back(-24 * i);
        return v;
    }();
    const Case cases[] = {
        // results 2, 1, 0: -24, then +12 after a result with bit 1
        {"2 1 0", -14, -10, 0, {0, -24, -12, -36, -12}, -12, "search times = 2 "},
        {"both refinements lock", -72, -24, 0, {0, -24, -48, -72}, -72, "search times = 1 "},
        {"first refinement fails", -30, -20, 0, {0, -24, -48, -24}, -24, "restore the original DClk offset setting"},
        {"never locks", -kStart1080p, -kStart1080p + 10, 1, all24, -24 * 23, "Iteration search fail!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        regs().clear_log();
        show(cea_1080p());
        model().set_lock_window(uint16_t(kStart1080p + c.low), uint16_t(kStart1080p + c.high));
        std::string out;
        EXPECT_EQ(run_u8(FrameSync_do, &out), c.result);
        std::vector<int> tested;
        for (uint16_t o : loads_from(kStart1080p))
            tested.push_back(int(o) - kStart1080p);
        EXPECT_EQ(tested, c.tested);
        EXPECT_EQ(int(model().loaded_offset()) - kStart1080p, c.final);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST_F(FrameSyncTest, IvsPositionAndDelaySplit)
{
    show(cea_1080p());
    set_source(0, _SRC_YPBPR, 1);
    // Porch 5 and V start 3: t = 3 is not below the start, which stays.
    info(0, SLR_INPUT_V_LEN, 1085);
    info(0, SLR_INPUT_IPV_ACT_STA, 3);
    quiet([] { framesync_update_ivs_position(); });
    EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 3u);
    EXPECT_EQ((regs().peek(0xb802221c) >> 16) & 0xfff, 3u);
    // Porch 20 and V start 18 move up to the porch - 5.
    info(0, SLR_INPUT_V_LEN, 1100);
    info(0, SLR_INPUT_IPV_ACT_STA, 18);
    quiet([] { framesync_update_ivs_position(); });
    EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 15u);

    // Frame sync: a delay that fits above the V start moves it up; one that
    // does not goes to the display delay.
    info(0, SLR_INPUT_IPV_ACT_STA, 41);
    quiet([] { framesync_apply_ivs2dvs_delay(6); });
    EXPECT_EQ((regs().peek(0xb802221c) >> 16) & 0xfff, 35u);
    EXPECT_EQ(iv2dv(), 1u);
    info(0, SLR_INPUT_IPV_ACT_STA, 8);
    quiet([] { framesync_apply_ivs2dvs_delay(6); });
    EXPECT_EQ((regs().peek(0xb802221c) >> 16) & 0xfff, 5u);
    EXPECT_EQ(iv2dv(), 3u);
    // Free run: the start moves by delay + 5, not below line 0.
    info(0, SLR_INPUT_FRAMESYNC, 0);
    quiet([] { framesync_apply_ivs2dvs_delay(6); });
    EXPECT_EQ((regs().peek(0xb802221c) >> 16) & 0xfff, 0u);

    // The VO source keeps everything.
    set_source(0, _SRC_VO);
    regs().poke(kIv2Dv, 9u << 16);
    quiet([] { framesync_apply_ivs2dvs_delay(6); });
    EXPECT_EQ(iv2dv(), 9u);
}

TEST_F(FrameSyncTest, StatusCheckAndMeasureSource)
{
    model().set_lock_window(100, 200);
    set_offset(300);
    regs().write(kDds, regs().peek(kDds) | 5);
    EXPECT_EQ(captured_u8([] { return framesync_check_status(); }), 0);
    set_offset(150);
    regs().write(kDds, regs().peek(kDds) | 5);
    EXPECT_EQ(framesync_check_status(), 1);

    const struct {
        uint8_t type;
        uint32_t field;
    } cases[] = {{_SRC_TV, 9u << 16}, {_SRC_HDMI, 8u << 16 | 1u << 13}, {_SRC_VGA, 4u << 16}, {_SRC_YPBPR, 5u << 16}};
    for (const auto& c : cases) {
        set_source(0, c.type);
        regs().poke(0xb8021100, 0);
        framesync_set_measure_source();
        EXPECT_EQ(regs().peek(0xb8021100) & 0xf2000, c.field) << int(c.type);
    }
}

// ---- last-line fine tune

class LastLineTest : public FrameSyncTest {
protected:
    void SetUp() override
    {
        FrameSyncTest::SetUp();
        show(cea_1080p());
        Scaler_SetLastLineFinetuneEnable(1);
        Scaler_SetSyncLastLineTuneType1();
        set_offset(1000);
    }
};

TEST_F(LastLineTest, ShortLastLineOnlyFinishes)
{
    const struct {
        uint16_t mode;
        uint32_t added, dpll;
    } cases[] = {{95, 4, 32}, {0, 7, 47}, {96, 7, 31}};
    for (const auto& c : cases) {
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        set_offset(1000);
        model().script_measure(kFsMeasure, frame(1125, 50), frame(1125, 52));
        EXPECT_EQ(run_u8(framesync_do_lastline_finetune), 1);
        EXPECT_EQ(model().measure_starts(kFsMeasure), 1);
        EXPECT_EQ(offset(), 1000 + c.added) << c.mode;
        EXPECT_EQ(dv_total(), 1124u);
        EXPECT_EQ(last_line(), 50u);
        EXPECT_EQ((regs().peek(kHTotalLastLine) >> 16) & 0xfff, 2199u);
        EXPECT_EQ(tuning(), c.dpll);
        EXPECT_EQ(regs().peek(kDds) & (1u << 15), 0u);
        EXPECT_NE(regs().peek(kDtg) & (1u << 27), 0u);
        EXPECT_EQ(regs().peek(0xb802803c) & (1u << 31), 0u);
        // restart the measure count
        model().attach(regs());
    }
}

TEST_F(LastLineTest, OffsetStepsTowardAShortLastLine)
{
    // Average H total / 2 goes up, one step, then the line is short.
    model().script_measure(kFsMeasure, frame(1125, 1100), frame(1125, 1100));
    model().script_measure(kFsMeasure, frame(1124, 40), frame(1124, 40));
    std::string out;
    EXPECT_EQ(run_u8(framesync_synclastlinefinetune, &out), 1);
    EXPECT_NE(out.find("Need to adjust offset, inc"), std::string::npos);
    EXPECT_EQ(offset(), 1001u + 7);
    EXPECT_EQ(dv_total(), 1123u);
    EXPECT_EQ(last_line(), 39u);

    // Above half goes down; the modelled measure follows the offset until
    // the last line is short.
    model().attach(regs());
    set_offset(1000);
    regs().write(kDds, regs().peek(kDds) | 5);
    EXPECT_EQ(run_u8(framesync_synclastlinefinetune), 1);
    EXPECT_LT(last_line(), 100u);
}

TEST_F(LastLineTest, OffsetFloorAndShortLines)
{
    // Offset 20 at a down step: 19 is below the floor, nothing is written.
    set_offset(20);
    model().script_measure(kFsMeasure, frame(1125, 1500), frame(1125, 1500));
    EXPECT_EQ(run_u8(framesync_synclastlinefinetune), 1);
    EXPECT_EQ(model().measure_starts(kFsMeasure), 1);
    EXPECT_EQ(offset(), 27u);

    // The second variant steps down only and adds its own step.
    Scaler_SetSyncLastLineTuneType2();
    Scaler_SetSyncLastLineDclkStep(3);
    set_offset(500);
    model().script_measure(kFsMeasure, frame(1125, 300), frame(1125, 300));
    model().script_measure(kFsMeasure, frame(1125, 1), frame(1125, 0));
    EXPECT_EQ(run_u8(framesync_do_lastline_finetune), 1);
    EXPECT_EQ(offset(), 499u + 3);
    EXPECT_EQ(last_line(), 1u);  // average 0
    Scaler_SetSyncLastLineDclkStep(7);
}

TEST_F(LastLineTest, OffsetStopsAtTheTopOfItsField)
{
    // Neither the step up nor the finishing offset wraps the 12-bit field
    // round to a small offset.
    const struct {
        uint16_t start;
        uint32_t firstLastLine;
    } cases[] = {{0xfff, 300}, {0xffe, 50}};
    for (const auto& c : cases) {
        set_offset(c.start);
        model().script_measure(kFsMeasure, frame(1125, c.firstLastLine), frame(1125, c.firstLastLine));
        model().script_measure(kFsMeasure, frame(1124, 40), frame(1124, 40));
        regs().clear_log();
        EXPECT_EQ(run_u8(framesync_synclastlinefinetune), 1);
        for (const sim::RegAccess& a : regs().writes_of(kDds))
            EXPECT_GE((a.value >> 16) & 0xfff, c.start) << c.start;
        EXPECT_EQ(offset(), 0xfffu) << c.start;
        model().attach(regs());
    }
}

TEST_F(LastLineTest, SyncLoss)
{
    // A DV total of 0 is no frame.
    regs().poke(kDtg, (1u << 27) | (1u << 29) | (1u << 26));
    model().script_measure(kFsMeasure, 50, 50);
    std::string out;
    EXPECT_EQ(run_u8(framesync_synclastlinefinetune, &out), 0);
    EXPECT_NE(out.find("Sync Lose at framesync_synclastlinefinetune"), std::string::npos);
    EXPECT_EQ(regs().peek(kDtg) & ((1u << 27) | (1u << 29)), 0u);
    EXPECT_NE(regs().peek(kDtg) & (1u << 26), 0u);

    // More than five missed input V syncs while the measure runs: the lock
    // reports a sync error.
    model().set_measure_stuck(kFsMeasure, true);
    regs().inject({sim::RegFault::ReadValue, 0xb8022214, 0, -1});
    EXPECT_EQ(run_u8(framesync_synclastlinefinetune, &out), 0);
    regs().clear_faults();
    model().set_measure_stuck(kFsMeasure, false);
}

TEST_F(LastLineTest, FrameSyncDoReportsLostSync)
{
    model().script_measure(kFsMeasure, 7, 7);
    EXPECT_EQ(run_u8(FrameSync_do), 2);
}

TEST_F(LastLineTest, Iv2DvNudgeOnChannelOne)
{
    const struct {
        const char* name;
        uint8_t channel, status;
        uint32_t before, after;
    } cases[] = {
        {"bit 1 decrements", 0, 2, 5, 4},
        {"bit 0 increments", 0, 1, 5, 6},
        {"both: decrement only", 0, 3, 5, 4},
        {"never below 1", 0, 2, 1, 1},
        {"stops at 0x3ff", 0, 1, 0x3ff, 0x3ff},
        {"CH2: no nudge", 1, 2, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        info(0, SLR_INPUT_CHANNEL, c.channel);
        regs().poke(kIv2Dv, c.before << 16);
        Scaler_SetIVS2DVSDelay(uint8_t(c.before));
        model().script_sync_status(0, {c.status});
        regs().write(kSyncStatus, 7);
        model().script_measure(kFsMeasure, frame(1125, 10), frame(1125, 10));
        EXPECT_EQ(run_u8(framesync_synclastlinefinetune), 1);
        EXPECT_EQ(iv2dv(), c.after);
        EXPECT_EQ(Scaler_GetIVS2DVSDelay(), uint8_t(c.after));
    }
}

TEST_F(LastLineTest, InactiveTuneAndLockQuery)
{
    info(0, SLR_INPUT_FRAMESYNC, 0);
    regs().clear_log();
    EXPECT_EQ(run_u8(framesync_synclastlinefinetune), 1);
    EXPECT_TRUE(regs().writes_of(kDds).empty());
    regs().poke(kDtg, 1u << 27);
    EXPECT_EQ(framesync_is_lastline_locked(), 0);
    info(0, SLR_INPUT_FRAMESYNC, 1);
    EXPECT_EQ(framesync_is_lastline_locked(), 1);
}

TEST_F(LastLineTest, MeasureDvTotalUnderForcedFrameSync)
{
    model().script_measure(kFsMeasure, frame(1126, 5), frame(1126, 5));
    uint16_t total = 0;
    quiet([&] { total = framesync_measure_dvtotal(); });
    EXPECT_EQ(total, 1126);
    EXPECT_NE(regs().peek(kDtg) & (1u << 26), 0u);
}

}  // namespace

}  // namespace framesync_lock_test
