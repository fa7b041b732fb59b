// The analogue TV row of the mode state machine on the simulated tuner, IF
// demodulator and decoder: the TV road from the source change to the display
// on and the release, the detection defaults, the checks of the active state,
// the capture-lines fit and the noise adaptation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inputs/atv.h"
#include "inputs/atv/tv_state.h"
#include "inputs/vdc.h"
#include "platform/addr32.h"
#include "scaler/control/modestate/modestate_signal.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_tv.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/pq/scaler_color_nr.h"
#include "sim/audio_tuners/ifd_model.h"
#include "sim/video/vdc_model.h"
#include "tests/scaler_control/modestate_fixture.h"
#include "tests/tuning/tuning_fixture.h"
#include "tests/common/console_capture.h"
#include "tuning/ifd/ifd_channel.h"

namespace modestate_tv_test {

namespace {

constexpr uint32_t kF1 = 175250000;
constexpr uint32_t kReg1 = 0xb8019008;      // decoder lock status
constexpr uint32_t kHState = 0xb80190b0;    // bits 5:0 the H state
constexpr uint32_t kIfdPath = 0xb8019018;
constexpr uint32_t kPanelBg = 0xb802d04c;   // bit 31 panel background on
constexpr uint32_t kCaptureV = 0xb802221c;  // capture V start 27:16
constexpr uint32_t kNoise = 0xb801927c;
constexpr uint32_t kStepWord = 0xb80242c0;
constexpr uint32_t kPeakingBypass = 0xb802a650;  // bit 4
// Binary 1110: bit 0, the no-signal bit, is clear and the three lock bits above it are set.
constexpr uint32_t kLocked = 0xE;                // no-signal clear, H, V and colour lock

// The registered callback hands out the address of this variable, so a test changes the level by
// plain assignment without registering again.
uint8_t g_dnr_level;
void* dnr_level(unsigned, unsigned, unsigned) { return &g_dnr_level; }

}  // namespace

// Puts the real TV handlers behind row 1 of a two-row source table, with an AV row at 0 to change
// from and to. Tests reach the handlers either through run, which dispatches by row, or by calling
// them directly after tv_on_main. Much of the state lives in globals and in counters inside the TV
// code, so SetUp brings these to a known start and TearDown undoes what would leak into the next
// test.
class TvRowTest : public ModeStateTest {
protected:
    enum : uint8_t { kAvRow = 0, kTvRow = 1 };

    void SetUp() override
    {
        ModeStateTest::SetUp();
        reset_tuning_layer();
        quiet([] { drvif_ifd_init(); });
        atv::tv = atv::TvModeState{};
        bCTVInit = 0;
        g_ulChangeColorStdCount = 0;
        // Replaces the row installed before, so that messages run by a test reach the TV code
        // itself.
        SRC_HANDLER[kTvRow] = SRC_HANDLER_ROW{CTVInitial, CTVDetectMode, CTVCheckMode, CTVInProcSetup, CTVRelease};
        // The input words are 32 bits wide, so the record must come from the allocator whose
        // pointers ptr_to_addr32 can convert; an ordinary heap pointer may not fit on a 64-bit
        // host.
        record_ = static_cast<VdcPathRecord*>(addr32_alloc(sizeof(VdcPathRecord)));
        record_->luma_pin = VDC_PIN_IFD;
        inputData_[0] = ptr_to_addr32(record_);
        table_[kTvRow].words = inputData_;
        quiet([] { Scaler_InitDispInfo(table_, 2, kAvRow, kAvRow); });
        use_panel(panel_2d());
        Scaler_InitForceBg();
        Scaler_InitUIQueues();
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_MAIN);
        regs().poke(0xb802801c, 0);  // the display is past its active lines at once
        regs().poke(kIfdPath, 0xb);
        quiet([] { drvif_memory_init(); });
        EXPECT_EQ(fwif_color_reg_callback2(COLOR_CALLBACK_DNR_LEVEL, &dnr_level), 1);
        g_dnr_level = 0;
        tv_noise_cache = 0;
        // The frame-sync count and the check counters start cleared.
        quiet([] {
            CTVFrameSyncDecide(0, 0);
            CTVDetectMode(nullptr);
        });
        // A check that finds the panel background off restarts the background count, so the
        // register is cleared before this check. Otherwise a count left by an earlier test could
        // shift the results of the next one.
        regs().poke(kPanelBg, 0);
        quiet([] { CTVCheckMode(nullptr); });
        // Comes last so that the register writes of the set-up do not show up in a test's log.
        regs().clear_log();
    }
    void TearDown() override
    {
        sim::vdc_model().clear();
        sim::ifd_model().clear_carriers();
        regs().clear_scripts();
        CTVSetCheckModeHook(nullptr);
        // The scan test leaves the scanning mode on, in which detection answers no signal at once;
        // the default mode is put back for later tests.
        quiet([] { Scaler_SetTVScanMode(ScalerTvScanState{}); });
        g_dnr_level = 0;
        bCTVInit = 0;
        g_ulChangeColorStdCount = 0;
        quiet([] { drvif_memory_release(); });
        // The table still refers to the record until the next SetUp fills in a new one, so nothing
        // may use the TV row after this point.
        addr32_free(record_);
        ModeStateTest::TearDown();
    }

    // The main display shows the TV row in state st.
    static void tv_on_main(uint8_t st)
    {
        place(0, kTvRow, st);
        // The handlers are called with a null argument in many tests and so cannot learn the
        // display from it; the current display has to be chosen beforehand.
        Scaler_SetCurDisplay(0);
    }
    // Runs the commands the ring holds, up to limit, with their log.
    static std::string drain(int limit)
    {
        std::string log;
        // The limit is needed because an active display posts its tick again on each turn, so the
        // ring would not run dry. A taken command of 0 means the ring is empty.
        for (int i = 0; i < limit; ++i) {
            const int c = Scaler_TakeCommand();
            if (c == 0)
                break;
            log += run(c);
        }
        return log;
    }
    static std::vector<SCALER_UI_MSG> ui_messages()
    {
        std::vector<SCALER_UI_MSG> out;
        // The marker is posted behind whatever is queued and reading stops at it. With A and B
        // waiting, the queue reads A, B, 999 and the result is A and B, with the queue left empty.
        // A genuine message with code 999 would end the list early.
        constexpr uint32_t kMarker = 999;
        Scaler_PostUIMessage(SCALER_UI_QUEUE_MAIN, kMarker, 0);
        SCALER_UI_MSG msg;
        while (Scaler_GetUIMessage(SCALER_UI_QUEUE_MAIN, &msg) && msg.code != kMarker)
            out.push_back(msg);
        return out;
    }
    static std::vector<uint32_t> ui_codes()
    {
        std::vector<uint32_t> out;
        for (const SCALER_UI_MSG& m : ui_messages())
            out.push_back(m.code);
        return out;
    }
    static uint32_t hstate() { return regs().peek(kHState) & 0x3f; }
    static uint32_t field(uint32_t f) { return Scaler_DispGetInputInfoByDisp(0, f); }
    static uint8_t check() { return capture_value([] { return CTVCheckMode(nullptr); }); }
    template <typename F>
    static uint8_t capture_value(F f)
    {
        // The quiet helper runs a callable without handing back its answer, so the value is
        // carried out through a captured reference.
        uint8_t r = 0;
        quiet([&] { r = f(); });
        return r;
    }
    static uint32_t vbi_slot_enable()
    {
        const uint8_t* s = static_cast<const uint8_t*>(GetRPCShareMemAddr(SCALERIOC_VBI_SLICER_STATE));
        // Bytes 4 to 7 are joined with the most significant first, so 0, 0, 0, 1 reads as 1
        // whatever the byte order of the host. A null block gives all ones, which matches neither
        // the 0 nor the 1 the tests expect.
        return s == nullptr ? 0xffffffff : uint32_t(s[4]) << 24 | uint32_t(s[5]) << 16 | uint32_t(s[6]) << 8 | s[7];
    }

    static inline VdcPathRecord* record_;
    static inline uint32_t inputData_[1];
    // The type is in the high byte of the second field. The TV row starts with a null words
    // pointer, because its input word holds the address of a record that exists only once SetUp
    // has run.
    static inline InputSrcTableRow table_[2] = {
        {0, uint16_t(_SRC_AV << 8 | 2), 0, 0, 0, nullptr, 0},
        {0, uint16_t(_SRC_TV << 8 | 2), 0, 1, 1, nullptr, 0},
    };
};

// ---------------------------------------------------------------------------
// The TV road.

TEST_F(TvRowTest, TvRoadFromTheSourceChangeToTheDisplayAndTheRelease)
{
    // The demodulator model carries one NTSC signal at the same frequency that the next line
    // stores, so starting the TV row can tune to it.
    sim::ifd_model().add_carrier(sim::Carrier::of(kF1, ZNTSC));
    fw_tv_setvideomode(ZNTSC, kF1);  // stored: the TV row is not started
    modestate_flags = MODESTATE_DISPLAY_GATE;
    place(0, kAvRow, _MODE_STATE_ACTIVE);
    Scaler_SetDispSourceIndex(0, kTvRow);

    std::string log = run(_UI2FL_MAIN_SRC_CHANGE);
    EXPECT_EQ(CTVGetInitFlag(), 1);
    // The comb filter memory is taken while the source change runs. The end of the test checks
    // that the release gives it back.
    const ScalerMemSlot comb = drvif_memory_get_slot(SLR_MEM_VDC);
    EXPECT_NE(comb.start, SLR_MEM_NO_ADDR);
    EXPECT_GE(comb.size, SLR_MEM_VDC_SIZE);
    EXPECT_NE(log.find("_SDRAM_3D_COM_USE = 362360"), std::string::npos) << log;
    EXPECT_EQ(sim::ifd_model().tuned_hz(), kF1) << "the stored channel is tuned";

    // Eight commands are enough to go from search through set-up to active; the bound also ends
    // the loop once the active tick keeps coming back.
    log += drain(8);
    EXPECT_EQ(state(0), _MODE_STATE_ACTIVE) << log;
    EXPECT_EQ(field(SLR_INPUT_MODE_CURR), 88u);
    EXPECT_NE(log.find("[CTVDetectMode]"), std::string::npos) << log;
    bool ready = false;
    // All queued messages are searched, since the display-ready message need not be the first. Its
    // value must equal the current send count.
    for (const SCALER_UI_MSG& m : ui_messages())
        if (m.code == SCALER_UI_DISPLAY_READY) {
            ready = true;
            EXPECT_EQ(m.value, g_ulSendDispCount);
        }
    EXPECT_TRUE(ready) << log;
    EXPECT_EQ(vbi_slot_enable(), 1u) << "captions of a 480i picture";

    // Back to the AV row: the TV row is released.
    Scaler_TimerStart(SCALER_TIMER_TV, 1000, [](int, unsigned) { return 0; });
    EXPECT_TRUE(Scaler_TimerGetArmed(SCALER_TIMER_IFD_AGC, nullptr, nullptr)) << "the IF AGC runs while tuned";
    // Drops the tick left by the active state, so the ring is empty when the change back starts.
    Scaler_ClearCommands();
    Scaler_SetDispSourceIndex(0, kAvRow);
    run(_UI2FL_MAIN_SRC_CHANGE);
    EXPECT_EQ(CTVGetInitFlag(), 0);
    EXPECT_FALSE(Scaler_TimerGetArmed(SCALER_TIMER_TV, nullptr, nullptr));
    EXPECT_FALSE(Scaler_TimerGetArmed(SCALER_TIMER_IFD_AGC, nullptr, nullptr));
    EXPECT_EQ(vbi_slot_enable(), 0u);
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_VDC), SLR_MEM_NO_ADDR);
}

// ---------------------------------------------------------------------------
// Detection.

TEST_F(TvRowTest, UndecidableSignalTakesTheDefaultTimingOfTheLineFamily)
{
    // The family follows the line count, not the colour system: ZPAL_M is expected with the
    // 525-line values next to ZNTSC. Field lines are half the frame rounded up, 625 giving 313 and
    // 525 giving 263.
    const struct {
        uint8_t videoMode;
        uint32_t modeId, hTotal, vHeight;
        uint16_t fieldLines;
        bool forced625;
    } cases[] = {
        {ZAUTO, 89, 864, 288, 313, true},  // the free-running decoder counts as 625 lines
        {ZPAL_I, 89, 864, 288, 313, true},
        {ZNTSC, 88, 858, 240, 263, false},
        {ZPAL_M, 88, 858, 240, 263, false},
    };
    for (const auto& c : cases) {
        fw_tv_setvideomode(c.videoMode, kF1);
        // Cleared for each case, so bit 4 tells whether this detection forced 625 lines and not an
        // earlier one.
        regs().poke(0xb8019000, 0);
        tv_on_main(_MODE_STATE_SEARCH);
        // Detection still answers success here, because the default timing stands in for a
        // measured one.
        EXPECT_EQ(capture_value([] { return CTVDetectMode(nullptr); }), _MODE_SUCCESS) << int(c.videoMode);
        EXPECT_EQ(field(SLR_INPUT_MODE_CURR), c.modeId) << int(c.videoMode);
        EXPECT_EQ(drvif_vdc_get_field_lines(), c.fieldLines) << int(c.videoMode);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHTOTAL), c.hTotal) << int(c.videoMode);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHWIDTH), 720u) << int(c.videoMode);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVHEIGHT), c.vHeight) << int(c.videoMode);
        EXPECT_EQ((regs().peek(0xb8019000) & (1u << 4)) != 0, c.forced625) << int(c.videoMode);
    }
}

TEST_F(TvRowTest, DetectionDuringAChannelScanAnswersNoSignalAndDoesNothingElse)
{
    quiet([] { Scaler_SetTVScanMode(ScalerTvScanState{SCALER_TV_SCANNING, 0}); });
    tv_on_main(_MODE_STATE_SEARCH);
    // An arbitrary mode number that must survive: if detection stored any result, the 33 would be
    // replaced.
    info(0, SLR_INPUT_MODE_CURR, 33);
    regs().clear_log();
    std::string out;
    uint8_t r = 0;
    // The output is kept instead of silenced, because the missing delay message shows that
    // detection returned before its wait.
    out = captured([&] { r = CTVDetectMode(nullptr); });
    EXPECT_EQ(r, _MODE_NOSIGNAL);
    EXPECT_EQ(field(SLR_INPUT_MODE_CURR), 33u);
    EXPECT_TRUE(regs().writes_of(kHState).empty()) << "the H state is left alone";
    EXPECT_EQ(out.find("delay 500ms"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Checks of the active state.

TEST_F(TvRowTest, PanelBackgroundGoesOffOnTheSecondCheckThatFindsItOn)
{
    tv_on_main(_MODE_STATE_ACTIVE);
    const auto bg_on = [] { return (regs().peek(kPanelBg) & (1u << 31)) != 0; };
    regs().poke(kPanelBg, 1u << 31);
    // The count needs two checks in a row that find the bit set. The third check of this test
    // finds it clear, so after the bit is set again the background must last one more check.
    check();
    EXPECT_TRUE(bg_on()) << "first check";
    check();
    EXPECT_FALSE(bg_on()) << "second check";
    // A check that finds it off starts the count again.
    check();
    regs().poke(kPanelBg, 1u << 31);
    check();
    EXPECT_TRUE(bg_on());
    check();
    EXPECT_FALSE(bg_on());
}

TEST_F(TvRowTest, LockChecksSteerTheDecoderHState)
{
    fw_tv_setvideomode(ZNTSC, kF1);
    tv_on_main(_MODE_STATE_ACTIVE);
    regs().poke(kReg1, kLocked);
    quiet([] { drvif_vdc_set_hstate(5); });
    // The counter is global and is set to 0 here because the checks below depend on its exact
    // value.
    tv_goodsignal_count = 0;
    // Three good checks, one whose further lock test fails, three good: five
    // net.
    for (int i = 0; i < 3; ++i)
        check();
    // Successive reads of the lock status return these values. The first two belong to the check
    // itself and the third is the further lock test, which fails and takes one off the count: 3
    // becomes 2.
    regs().script_reads(kReg1, {kLocked, kLocked, 0, kLocked});
    check();
    // The empty list ends the scripted reads, so the following checks see the locked status again.
    regs().script_reads(kReg1, {});
    EXPECT_EQ(tv_goodsignal_count, 2);
    for (int i = 0; i < 2; ++i)
        check();
    // Two more good checks bring the count from 2 to 4, one short of the five that switch the H
    // state.
    EXPECT_EQ(drvif_vdc_get_hstate(), 5u) << "four net good checks";
    check();
    // The fifth net good check moves the H state from 5 to 21 and restarts the count at 0.
    EXPECT_EQ(drvif_vdc_get_hstate(), 21u);
    EXPECT_EQ(tv_goodsignal_count, 0);

    // At 21: locked for the check, the two further lock tests fail.
    regs().script_reads(kReg1, {kLocked, kLocked, 0, 0, kLocked});
    check();
    regs().script_reads(kReg1, {});
    EXPECT_EQ(drvif_vdc_get_hstate(), 5u);
    // One failed test alone keeps 21.
    quiet([] { drvif_vdc_set_hstate(21); });
    regs().script_reads(kReg1, {kLocked, kLocked, 0, kLocked});
    check();
    regs().script_reads(kReg1, {});
    EXPECT_EQ(drvif_vdc_get_hstate(), 21u);
}

TEST_F(TvRowTest, NoiseAdaptationFollowsTheNoiseInStepsOfFive)
{
    // Level 4 is the lowest that gets the full adaptation; the end of the test uses 3 to show the
    // other side of the limit.
    g_dnr_level = 4;
    tv_noise_cache = 255;  // as the decoder's TV reset leaves it
    tv_on_main(_MODE_STATE_ACTIVE);
    const auto bypass = [] { return (regs().peek(kPeakingBypass) & (1u << 4)) != 0; };
    // The order of the rows matters, since each reading is compared with the cache left by the row
    // before. From a cache of 4, a reading of 8 differs by 4 and is ignored, while 9 differs by 5
    // and is taken. In the last row a wrongly averaged 14 would land in the 11-20 range and give
    // 0x77776542 instead.
    const struct {
        uint8_t noise;
        uint8_t cache;
        uint32_t stepWord;
        bool bypass;
    } steps[] = {
        {4, 4, 0x77777652, true},     // the first row
        {8, 4, 0x77777652, true},     // moved by 4: nothing changes
        {9, 9, 0x77765432, false},    // 8-10
        {20, 20, 0x77776542, false},  // 11-20
        {60, 60, 0x77776542, false},  // 21-66
        // Three readings of 100 sum to 300: kept in 8 bits they gave 14.
        {100, 100, 0x77777652, false},
    };
    for (const auto& c : steps) {
        regs().poke(kNoise, c.noise);
        quiet([] { CTVNoiseAdapt(); });
        EXPECT_EQ(tv_noise_cache, c.cache) << int(c.noise);
        EXPECT_EQ(regs().peek(kStepWord), c.stepWord) << int(c.noise);
        EXPECT_EQ(bypass(), c.bypass) << int(c.noise);
    }
    // A source whose DNR level is below 4 only bypasses the peaking.
    g_dnr_level = 3;
    regs().poke(kPeakingBypass, 0);
    // A reading of 30 is 70 away from the cached 100, far more than the step of five, so an
    // unchanged cache shows that the adaptation was skipped because of the level.
    regs().poke(kNoise, 30);
    quiet([] { CTVNoiseAdapt(); });
    EXPECT_TRUE(bypass());
    EXPECT_EQ(tv_noise_cache, 100);
}

TEST_F(TvRowTest, FrameSyncOnlyAfterTwentyCountedStableChecks)
{
    tv_on_main(_MODE_STATE_ACTIVE);
    regs().poke(kReg1, kLocked);
    Scaler_SetFRCLastLineTuneOption(0);  // with the last-line tune the checks leave it alone
    // Twenty stable checks are only counted and leave the timing mode at free run; the
    // twenty-first, after the loop, switches to frame sync.
    for (int i = 0; i < 20; ++i) {
        quiet([] { CTVFrameSyncDecide(1, 1); });
        EXPECT_EQ(drvif_scaler_get_timing_mode(), 0) << i;
    }
    quiet([] { CTVFrameSyncDecide(1, 1); });
    EXPECT_EQ(drvif_scaler_get_timing_mode(), 1);
    // An unstable check goes back to free run and starts the count again.
    quiet([] { CTVFrameSyncDecide(0, 1); });
    EXPECT_EQ(drvif_scaler_get_timing_mode(), 0);
    // One stable check after the unstable one is not enough, which shows that the old count of
    // twenty was dropped.
    quiet([] { CTVFrameSyncDecide(1, 1); });
    EXPECT_EQ(drvif_scaler_get_timing_mode(), 0);
    // TearDown does not touch this option, so the test puts it back itself.
    Scaler_SetFRCLastLineTuneOption(1);
}

TEST_F(TvRowTest, UnlockedChecksReportNoSignalUntilTheUiHasIt)
{
    tv_on_main(_MODE_STATE_ACTIVE);
    regs().poke(kReg1, 1);  // no signal
    // A report is expected unless the UI state is 2 and the fail count was already above 0. So
    // state 2 with 0 fails reports, and state 2 with 2 fails only counts on to 3.
    const struct {
        int uiState;
        uint16_t failsBefore, failsAfter;
        bool reported;
    } cases[] = {
        {0, 0, 1, true},
        {0, 1, 2, true},
        {2, 0, 1, true},  // the UI knows, but the fail count was 0
        {2, 2, 3, false},
        {0, 249, 250, true},
        {0, 250, 250, true},  // the fail count stops at 250
    };
    for (const auto& c : cases) {
        Scaler_SetUiSignalState(c.uiState);
        info(0, SLR_INPUT_FAIL_COUNT, c.failsBefore);
        // Called for its side effect: it empties the UI queue, so the codes read after the check
        // were posted by that check.
        ui_codes();
        EXPECT_EQ(check(), 0);
        EXPECT_EQ(field(SLR_INPUT_FAIL_COUNT), c.failsAfter) << c.uiState << " " << c.failsBefore;
        const std::vector<uint32_t> codes = ui_codes();
        // The emptiness test comes first because an unreported failure may leave no message at all
        // to index.
        EXPECT_EQ(!codes.empty() && codes[0] == SCALER_UI_NO_SIGNAL, c.reported) << c.uiState << " " << c.failsBefore;
    }
    // The UI signal state is global and TearDown leaves it alone, so it is reset here.
    Scaler_SetUiSignalState(0);
}

// ---------------------------------------------------------------------------
// Capture-lines fit.

// The picture of the fit: mode 88 with 240 lines captured from line `s` of
// a decoder at `a` field lines that measures `measured`.
void fit_scene(uint16_t s, uint16_t a, uint16_t measured)
{
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_MODE_CURR, 88);
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_IPV_ACT_LEN, 240);
    // The value 500 differs from every length the fit can compute in these tests, so reading it
    // back means the field was not rewritten.
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_ORG_IPV_ACT_LEN, 500);
    sim::Board::get().regs().poke(kCaptureV, uint32_t(s) << 16);
    Printed([&] { drvif_vdc_set_field_lines(a); });
    sim::VdcSignal sig = sim::VdcSignal::locked(VDC_NTSC);
    // Both line counts get the same value, so the decoder appears to measure a steady signal.
    sig.vline1 = sig.vline2 = measured;
    sim::vdc_model().set_signal(sig);
    // Whatever is pending after the fit was therefore posted by the fit.
    Scaler_ClearCommands();
}

TEST_F(TvRowTest, CaptureLinesFollowANonStandardLineCount)
{
    // The pointer is registered with the TV code, so the table is static to stay valid after the
    // test returns. The 236 expected below is the fifth entry of the first row.
    static const uint16_t timings[2][9] = {{0, 0, 0, 0, 236}, {0, 0, 0, 0, 284}};
    const struct {
        const char* name;
        uint16_t s, a, measured;
        uint8_t result;
        uint16_t orgLength, fieldLines;
    } cases[] = {
        {"non-standard 265", 20, 263, 265, 0, 242, 265},  // L - A + D
        {"standard 262 at 263", 20, 263, 262, 1, 500, 263},
        {"standard 262 at 270", 20, 270, 262, 0, 236, 262},  // the timing table's length
        {"capture ends before the decoder", 20, 260, 265, 1, 500, 260},
        {"far beyond the capture end", 20, 263, 275, 1, 500, 263},
        {"beyond the capture end, short of 263", 10, 255, 261, 0, 241, 261},  // L - A + D - 5
        {"too short for the capture", 10, 255, 259, 1, 500, 255},
    };
    EXPECT_EQ(tv_regTable(0, const_cast<uint16_t*>(&timings[0][0])), 1);
    for (const auto& c : cases) {
        tv_on_main(_MODE_STATE_ACTIVE);
        fit_scene(c.s, c.a, c.measured);
        // Starts at 2, which is neither of the two possible answers, so a result that was not
        // assigned would be noticed.
        uint8_t result = 2;
        quiet([&] { result = modestate_tv_fit_capture_lines(); });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(field(SLR_INPUT_ORG_IPV_ACT_LEN), c.orgLength) << c.name;
        EXPECT_EQ(drvif_vdc_get_field_lines(), c.fieldLines) << c.name;
        // A result of 0 means the capture was changed, and only then is the main set-up requested
        // again; a kept capture leaves the ring empty.
        EXPECT_EQ(pending(), c.result == 0 ? std::vector<int>{_UI2FL_MAIN_RESETUP} : std::vector<int>{}) << c.name;
    }
}

TEST_F(TvRowTest, CaptureLinesFitWithoutATimingTableKeepsTheCapture)
{
    // The registered table is global, so it is saved here and put back right after the call for
    // the benefit of later tests.
    const uint16_t* registered = pTvTimingTable;
    pTvTimingTable = nullptr;
    tv_on_main(_MODE_STATE_ACTIVE);
    // The same numbers took the length 236 from the table in the test above. Without a table the
    // fit must refuse, keeping the 500 and the 270 field lines.
    fit_scene(20, 270, 262);
    uint8_t result = 0;
    const std::string out = captured([&] { result = modestate_tv_fit_capture_lines(); });
    pTvTimingTable = registered;
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("[TV] no TV timing table: capture lines kept"), std::string::npos) << out;
    EXPECT_EQ(field(SLR_INPUT_ORG_IPV_ACT_LEN), 500u);
    EXPECT_EQ(drvif_vdc_get_field_lines(), 270u);
    EXPECT_TRUE(pending().empty());
}

}  // namespace modestate_tv_test
