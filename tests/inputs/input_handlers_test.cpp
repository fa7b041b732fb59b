/*
 * Runs the AV, HDMI, VGA and YPbPr input handlers against simulated hardware and compares mode
 * ids, display status bits, register writes and console text with fixed expectations. Fixtures put
 * shared module state into a known condition, then a test sets up a signal or input info, calls
 * one handler step and reads the outcome back. The order of steps matters for the decoder rows:
 * initial comes before detect, detect before check, and release ends the sequence. Handler state,
 * the captions flags and the simulated registers live outside the test objects, so set-up and
 * tear-down have to reset them. A last test covers the configuration words of the active tuner.
 */
#include <optional>

#include "inputs/atv/tv_state.h"
#include "inputs/hdmi.h"
#include "inputs/vdc.h"
#include "scaler/control/scaler_drv_cmd.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_vgip_regs.h"
#include "sim/board/hw_semaphore.h"
#include "sim/video/vdc_model.h"
#include "tests/inputs/adc_fixture.h"
#include "tests/tuning/tuning_fixture.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/tuner/tuner.h"

namespace input_handlers_test {

namespace {

constexpr uint32_t kIfdPath = 0xb8019018;
constexpr uint32_t kPanelBackground = 0xb802d04c;
constexpr uint32_t kOnlineStatus0 = 0xb802120c, kOnlineStatus1 = 0xb8021220;
constexpr uint32_t kSoyControl = 0xb8020300, kSubCapturePath = 0xb8022288;
constexpr uint32_t kCaptionField = 0xb8030800;
constexpr uint32_t kDcRestore = 0xb8020018, kBandwidth110 = 0xb8020110;
constexpr uint8_t kStructureNone = 7;

class InputHandlerTest : public AdcTest {
protected:
    // The base fixture is set up first, and what follows then overrides its state. Captions, the
    // HDMI status and the 3D setting are globals, so a value left by one test would change the
    // decisions of the next one.
    void SetUp() override
    {
        AdcTest::SetUp();
        stop_captions();
        HDMI_STATUS.store(0);
        use_panel(panel_2d());
        set_3d(0, kStructureNone, 0);
    }
    void TearDown() override
    {
        stop_captions();
        HDMI_STATUS.store(0);
        AdcTest::TearDown();
    }
    static void stop_captions()
    {
        Scaler_StoreVbiCCPlaying(0, 0);
        Scaler_StoreVbiCCPlaying(1, 0);
    }
    // Reads the source field back from the capture control register, so a test sees what was
    // programmed and not what the handler meant to choose. The AV row gives 2 and the VGA row 1.
    static uint32_t capture_source() { return (regs().peek(kVgip[0].control) & kVgipSource) >> kVgipSourceShift; }
    static bool status(uint32_t mask) { return Scaler_DispGetStatus(0, mask) != 0; }
    static void clear_status(uint32_t mask) { Scaler_DispSetStatus(0, mask, 0); }
};

// Composite and S-video: the decoder with a path record as the row's words.
class AvRowTest : public InputHandlerTest {
protected:
    void SetUp() override
    {
        InputHandlerTest::SetUp();
        use_source(_SRC_AV, 2);
        atv::tv = atv::TvModeState{};
        drvif_vdc_set_scan_flag(0);
        drvif_vdc_set_detected_mode(0);
        drvif_vdc_set_dc_restore(0);
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        regs().poke(kIfdPath, 0);
        row_ = InputSrcTableRow{};
        // The id carries the source in its high byte and the number 2, as also passed to
        // use_source, in the low byte.
        row_.srcId = uint16_t(_SRC_AV << 8 | 2);
        // The row stores only a pointer to its words. path_ is static, so the pointer stays valid
        // for the whole test and for the release in TearDown.
        row_.words = reinterpret_cast<const uint32_t*>(&path_);
    }
    // The row is released while the base fixture is still up, since the release works on the
    // decoder and display state that the base then tears down.
    void TearDown() override
    {
        quiet([] { CAVSVRelease(&row_); });
        InputHandlerTest::TearDown();
    }
    static std::string initial()
    {
        return captured([] { CAVSVInitial(&row_); });
    }
    static uint8_t detect()
    {
        return captured_u8([] { return CAVSVDetectMode(&row_); });
    }
    // A nonzero result means that the mode still holds, and 0 that it was lost. The text printed
    // by the check is dropped here; tests that need it call CAVSVCheckMode themselves.
    static uint8_t check()
    {
        return captured_u8([] { return CAVSVCheckMode(&row_); });
    }
    static inline const VdcPathRecord path_ = {4, 0x31, 0, 0, 0};
    // Static so that the captureless lambdas above can name it. It is therefore shared between
    // tests, and SetUp rebuilds it from an empty row.
    static inline InputSrcTableRow row_ = {};
};

TEST_F(AvRowTest, CompositePalIsDetectedAndCapturedFromTheDecoder)
{
    // The scaler memory has to be set up before the initial step, which decides there whether the
    // 3D comb gets an address. Leaving this call out leads to the case of the next test.
    quiet([] { drvif_memory_init(); });
    const std::string out = initial();
    EXPECT_TRUE(has(out, "CAVSVInitial done!!")) << out;
    EXPECT_TRUE(has(out, "[VDC] Initial set addr")) << out;
    EXPECT_FALSE(handlers::state.avNoCombMemory);
    sim::vdc_model().set_signal(sim::VdcSignal::locked(VDC_PAL));
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR), 89u);
    quiet([] { CAVSVInProcSetup(); });
    EXPECT_EQ(capture_source(), 2u);
    EXPECT_EQ(Scaler_GetVbiCCPlaying(0), 0) << "no captions on 576i";
}

// drvif_memory_init is deliberately not called here. The missing memory is remembered in
// avNoCombMemory, detection works all the same, and the flag lasts until the release.
TEST_F(AvRowTest, WithoutScalerMemoryTheCombStaysOff)
{
    const std::string out = initial();
    EXPECT_TRUE(has(out, "no scaler memory for the 3D comb")) << out;
    EXPECT_FALSE(has(out, "[VDC] Initial set addr")) << out;
    EXPECT_TRUE(handlers::state.avNoCombMemory);
    EXPECT_EQ(Scaler_Get3DEnable(), 0);
    // A later switch-on is taken back at the next check.
    sim::vdc_model().set_signal(sim::VdcSignal::locked(VDC_PAL));
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    quiet([] { Scaler_Set3DEnable(1); });
    EXPECT_NE(check(), 0);
    EXPECT_EQ(Scaler_Get3DEnable(), 0);
    // TearDown releases the same row once more, so this test also runs a release on a row that is
    // already released.
    quiet([] { CAVSVRelease(&row_); });
    EXPECT_FALSE(handlers::state.avNoCombMemory);
}

TEST_F(AvRowTest, RowWithoutPathRecordLeavesThePath)
{
    // A null words pointer is an accepted input: the initial step reports it and still runs to its
    // end.
    row_.words = nullptr;
    const std::string out = initial();
    EXPECT_TRUE(has(out, "without a path record")) << out;
    EXPECT_TRUE(has(out, "CAVSVInitial done!!")) << out;
}

// The first check that finds the panel background or a measure error is
// tolerated; the next consecutive one acts.
TEST_F(AvRowTest, CheckActsOnTheSecondConsecutiveCondition)
{
    quiet([] { drvif_memory_init(); });
    initial();
    sim::vdc_model().set_signal(sim::VdcSignal::locked(VDC_PAL));
    ASSERT_EQ(detect(), _MODE_SUCCESS);

    // Bit 31 stands for the panel background condition. It stays set over both checks, so the
    // first one counts to 1 and does nothing, and the second counts to 2 and writes 0x3ff.
    regs().poke(kPanelBackground, 1u << 31);
    regs().clear_log();
    std::string out = captured([] { EXPECT_NE(CAVSVCheckMode(&row_), 0); });
    EXPECT_FALSE(has(out, "Clear panel BG")) << out;
    EXPECT_TRUE(writes(kOnlineStatus1).empty());
    out = captured([] { EXPECT_NE(CAVSVCheckMode(&row_), 0); });
    EXPECT_TRUE(has(out, "Clear panel BG")) << out;
    EXPECT_EQ(writes(kOnlineStatus1), (std::vector<uint32_t>{0x3ff}));
    // Acting does not restart the count; it stays at 2 until a check finds neither condition.
    EXPECT_EQ(handlers::state.avCheckCount, 2);

    // A good check in between starts the count again.
    regs().poke(kPanelBackground, 0);
    // Both conditions have to be gone for the check to count as good, so the measure status is
    // cleared along with the background.
    regs().poke(kOnlineStatus0, 0);
    check();
    EXPECT_EQ(handlers::state.avCheckCount, 0);
    regs().poke(kOnlineStatus0, 0x08);
    regs().clear_log();
    out = captured([] { CAVSVCheckMode(&row_); });
    EXPECT_FALSE(has(out, "Clear online measure flag")) << out;
    // The error is put back before the second check, so that this check meets it whatever the
    // first one did to the register.
    regs().poke(kOnlineStatus0, 0x08);
    out = captured([] { CAVSVCheckMode(&row_); });
    EXPECT_TRUE(has(out, "Clear online measure flag")) << out;
    bool cleared = false;
    // Only the low byte is compared, and one matching write is enough. The log was cleared before
    // the tolerated check, so it covers both checks.
    for (const sim::RegAccess& a : regs().writes_of(kOnlineStatus0))
        cleared = cleared || (a.value & 0xff) == 0x1b;
    EXPECT_TRUE(cleared);
}

TEST_F(AvRowTest, CaptionsPlayOn480iAndStopOnRelease)
{
    quiet([] { drvif_memory_init(); });
    initial();
    // The NTSC signal is detected as mode 88, and detection itself starts the captions, with no
    // check needed in between. The PAL signal above gives 89 and leaves them off.
    sim::vdc_model().set_signal(sim::VdcSignal::locked(VDC_NTSC));
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    ASSERT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR), 88u);
    EXPECT_EQ(Scaler_GetVbiCCPlaying(0), 1);
    quiet([] { CAVSVRelease(&row_); });
    EXPECT_EQ(Scaler_GetVbiCCPlaying(0), 0);
    EXPECT_EQ(Scaler_Get3DEnable(), 0);
}

TEST_F(AvRowTest, LostSignalUnlocksTheHState)
{
    quiet([] { drvif_memory_init(); });
    initial();
    // A default signal is an unlocked one. The check then returns 0 and makes exactly one write to
    // the register at 0xb8019168, after which the H state reads 5.
    sim::vdc_model().set_signal(sim::VdcSignal{});
    regs().clear_log();
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(writes(0xb8019168), (std::vector<uint32_t>{0xb0}));
    EXPECT_EQ(drvif_vdc_get_hstate(), 5);
}

// ---------------------------------------------------------------------------

TEST_F(InputHandlerTest, HdmiCapturesFourTwoTwoAndDviOnlyAbove1600)
{
    use_source(_SRC_HDMI, 3);
    struct Case {
        bool hdmi;
        uint16_t width;
        bool hdmiRow, vgaRow;
    };
    // The widths sit on both sides of the limit: DVI at 1601 captures 4:2:2 and at 1600 does not,
    // while HDMI does so even at 640. The VGA handler runs second on the same status bit, so in
    // the first two rows it must actively clear what the HDMI handler has just set.
    for (const Case& c : {Case{true, 640, true, false}, Case{false, 1601, true, false},
                          Case{false, 1600, false, false}}) {
        HDMI_STATUS.store(c.hdmi ? HDMI_STATUS_HDMI : 0);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, c.width);
        CHDMIDecide422Capture();
        EXPECT_EQ(status(SLR_DISP_422CAP), c.hdmiRow) << c.hdmi << " " << c.width;
        CVGADecide422Capture();
        EXPECT_EQ(status(SLR_DISP_422CAP), c.vgaRow) << c.hdmi << " " << c.width;
    }
}

TEST_F(InputHandlerTest, FourTwoTwoOfTheSubPictureAndThe3dPanel)
{
    use_source(_SRC_VGA);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // The decision applies to the current display, so the sub display is selected before the call
    // and the result is read from display 1. The limit is inclusive: 1280 turns 4:2:2 on and 1279
    // turns it off again.
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    info(1, SLR_INPUT_ORG_IPH_ACT_WID, 1280);
    CVGADecide422Capture();
    EXPECT_TRUE(Scaler_DispGetStatus(1, SLR_DISP_422CAP) != 0);
    info(1, SLR_INPUT_ORG_IPH_ACT_WID, 1279);
    CVGADecide422Capture();
    EXPECT_FALSE(Scaler_DispGetStatus(1, SLR_DISP_422CAP) != 0);
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);

    use_panel(default_panel());
    // With the 3D panel in use and 3D showing, the main picture captures 4:2:2 as well, which VGA
    // did not do in the preceding test on the 2D panel.
    set_3d(2, 0, 1);
    CVGADecide422Capture();
    EXPECT_TRUE(status(SLR_DISP_422CAP));
}

TEST_F(InputHandlerTest, HdmiFrameSyncForInterlaced1080InMultiPicture)
{
    use_source(_SRC_HDMI, 3);
    // The frequency is kept in tenths of a hertz, so 600 is 60 Hz and the 300 used further down is
    // 30 Hz.
    info(0, SLR_INPUT_V_FREQ, 600);  // below 31 Hz the output doubles its frame rate instead
    struct Case {
        uint32_t pipType, length, mode;
        bool flip;
        uint16_t expected;
    };
    // The start value 5 is neither on nor off, so a 5 in the last column means that the handler
    // left the setting alone. Lengths of 540 and 549 switch frame sync on and 550 does not, yet
    // mode 96 is accepted with a length of 720. Picture type 1 is left alone, and a flipped panel
    // gives 0.
    const Case cases[] = {
        {2, 540, 0, false, 1}, {7, 549, 0, false, 1}, {2, 550, 0, false, 5}, {2, 720, 96, false, 1},
        {1, 540, 0, false, 5}, {2, 540, 0, true, 0},
    };
    for (const Case& c : cases) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, c.pipType);
        Scaler_SetPanelFlip(c.flip ? 1 : 0);
        info(0, SLR_INPUT_IPV_ACT_LEN, uint16_t(c.length));
        info(0, SLR_INPUT_MODE_CURR, uint16_t(c.mode));
        info(0, SLR_INPUT_FRAMESYNC, 5);
        CHDMIDecideFrameSync();
        EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC), c.expected) << c.pipType << " " << c.length;
    }
    info(0, SLR_INPUT_V_FREQ, 300);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 2);
    info(0, SLR_INPUT_IPV_ACT_LEN, 540);
    info(0, SLR_INPUT_FRAMESYNC, 5);
    quiet([] { CHDMIDecideFrameSync(); });
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC), 0u) << "doubled output frame rate";
    Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
    Scaler_SetPanelFlip(0);
}

TEST_F(InputHandlerTest, VgaAndYPbPrFrameSync)
{
    use_source(_SRC_VGA);
    info(0, SLR_INPUT_ORG_IPH_ACT_WID, 1280);
    struct Case {
        uint32_t pipType, mode;
        uint16_t vga, ypbpr;
    };
    // The two handlers are judged on the same inputs, with 5 again marking an untouched setting.
    // For VGA either the mode or the picture type is enough: mode 82 with type 0 gives 1, and so
    // does type 8 with mode 0. YPbPr needs more: type 3 gives 1 with mode 95 but leaves 5 with
    // mode 98.
    for (const Case& c : {Case{0, 82, 1, 5}, Case{8, 0, 1, 5}, Case{3, 95, 1, 1}, Case{3, 98, 1, 5},
                          Case{0, 10, 5, 5}}) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, c.pipType);
        info(0, SLR_INPUT_MODE_CURR, uint16_t(c.mode));
        info(0, SLR_INPUT_FRAMESYNC, 5);
        CVGADecideFrameSync();
        EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC), c.vga) << c.pipType << " " << c.mode;
        // The marker is restored between the two calls, as otherwise the YPbPr result could be the
        // value that VGA has just stored.
        info(0, SLR_INPUT_FRAMESYNC, 5);
        CYPbPrDecideFrameSync();
        EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC), c.ypbpr) << c.pipType << " " << c.mode;
    }
    // VGA narrower than 1024 keeps what it has.
    info(0, SLR_INPUT_ORG_IPH_ACT_WID, 1023);
    // Mode 82 with picture type 0 gave 1 at a width of 1280, so the width of 1023 alone explains
    // the unchanged 5.
    info(0, SLR_INPUT_MODE_CURR, 82);
    info(0, SLR_INPUT_FRAMESYNC, 5);
    CVGADecideFrameSync();
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC), 5u);
    // A 3D panel showing 3D: VGA without frame sync, YPbPr unchanged.
    use_panel(default_panel());
    // The width is still 1023, which left the setting untouched a moment ago. VGA now stores 0, so
    // its 3D rule holds below the width limit too.
    set_3d(1, 0, 1);
    info(0, SLR_INPUT_FRAMESYNC, 5);
    CVGADecideFrameSync();
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC), 0u);
    info(0, SLR_INPUT_FRAMESYNC, 5);
    CYPbPrDecideFrameSync();
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FRAMESYNC), 5u);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
}

TEST_F(InputHandlerTest, VgaSetsTheFlipStatusOnlyUpTo1600)
{
    Scaler_SetPanelFlip(1);
    use_source(_SRC_VGA);
    fe().set_input(vga_640x480());  // the on-line measure finishes at once
    line(315, 800);
    for (uint16_t width : {1600, 1601}) {
        // The pass at 1600 sets the status bit and the pass at 1601 expects it off, so each pass
        // starts from a cleared bit.
        clear_status(SLR_DISP_VFLIP);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, width);
        quiet([] { CVGAInProcSetup(); });
        EXPECT_EQ(status(SLR_DISP_VFLIP), width <= 1600) << width;
        EXPECT_EQ(capture_source(), 1u);
    }
    use_source(_SRC_YPBPR);
    clear_status(SLR_DISP_VFLIP);
    // YPbPr has no such limit at this width: 1920 is above 1600 and the flip status is still set.
    info(0, SLR_INPUT_ORG_IPH_ACT_WID, 1920);
    quiet([] { CYPbPrInProcSetup(); });
    EXPECT_TRUE(status(SLR_DISP_VFLIP));
    Scaler_SetPanelFlip(0);
}

TEST_F(InputHandlerTest, VgaBandwidthFollowsThePixelClock)
{
    use_source(_SRC_VGA);
    struct Case {
        uint16_t hFreq, hTotal;
        uint32_t code, high;
    };
    // 25.2, 49.3, 65.0, 148.5 and 162 MHz, rounded to whole MHz.
    for (const Case& c : {Case{315, 800, 4, 0}, Case{379, 1300, 5, 0}, Case{484, 1344, 5, 1},
                          Case{675, 2200, 6, 1}, Case{750, 2160, 7, 1}}) {
        // The line frequency is in units of 100 Hz, so 315 and 800 give 31500 x 800 = 25.2 MHz.
        // The two register fields change at different clocks: from 49 to 65 MHz only the high
        // field moves, from 0 to 1, while the code stays 5.
        line(c.hFreq, c.hTotal);
        // Filled with a nonzero pattern first, so that the 0 expected below proves that the
        // handler wrote the register.
        regs().poke(0xb8020014, 0x70707);
        CVGASetAdcBandwidth();
        EXPECT_EQ(field(kDcRestore, 18, 16), c.code) << c.hFreq;
        EXPECT_EQ(field(kBandwidth110, 9, 8), c.high) << c.hFreq;
        EXPECT_EQ(regs().peek(0xb8020014), 0u);
    }
}

TEST_F(InputHandlerTest, YPbPrBandwidthByModeId)
{
    use_source(_SRC_YPBPR);
    struct Case {
        uint16_t mode;
        uint32_t code;
    };
    // Ids 120 and 0 receive 4, the same code as mode 95, while 88 to 92 step from 0 to 2 and both
    // 100 and 102 give 6.
    for (const Case& c : {Case{88, 0}, Case{91, 1}, Case{92, 2}, Case{95, 4}, Case{100, 6}, Case{102, 6},
                          Case{120, 4}, Case{0, 4}}) {
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        CYPbPrSetAdcBandwidth();
        EXPECT_EQ(field(kDcRestore, 18, 16), c.code) << c.mode;
    }
    use_source(_SRC_VGA);
    // Mode 100 produced code 6 above, so the missing write can only come from the source.
    info(0, SLR_INPUT_MODE_CURR, 100);
    regs().clear_log();
    CYPbPrSetAdcBandwidth();
    EXPECT_TRUE(writes(kDcRestore).empty()) << "only for a YPbPr source";
}

// ---------------------------------------------------------------------------
// YPbPr.

class YPbPrRowTest : public InputHandlerTest {
protected:
    void SetUp() override
    {
        InputHandlerTest::SetUp();
        use_source(_SRC_YPBPR);
    }
    void TearDown() override
    {
        // Several tests leave the busy flag at 1, and that makes a check succeed without an input.
        Scaler_SetSetAdcClockBusy(0);
        InputHandlerTest::TearDown();
    }
    // A 480-line input with its sync on Y that the table finds as mode id.
    void detectable(uint16_t mode)
    {
        // The timing fed to the front end and the only table row have to agree: 315 and 600 are
        // 31.5 kHz and 60 Hz. The id in the row is free, so the same waveform can be found as mode
        // 90 or as 480i mode 88.
        sim::InputTiming t = vga_640x480();
        t.sync = sim::SyncType::SyncOnY;
        fe().set_input(t);
        use_tables({}, {mode_row(mode, 315, 600)});
    }
    uint8_t detect(std::string* out = nullptr)
    {
        uint8_t result = 0;
        // The result leaves through a captured reference because captured returns only the printed
        // text.
        const std::string text = captured([this, &result] { result = CYPbPrDetectMode(&row_.row); });
        if (out != nullptr)
            *out = text;
        return result;
    }
    Row row_{_SRC_YPBPR, 1, 4, 2};
};

// Every twelfth consecutive good check re-tunes the clamp window; a failed
// check starts the count again.
TEST_F(YPbPrRowTest, CheckReTunesTheClampWindowEveryTwelfthCheck)
{
    info(0, SLR_INPUT_H_COUNT, 0);  // a re-tune then only logs
    // With the busy flag at 1 the check reports a good mode although no input is set up; with it
    // at 0 the check fails, which is how both outcomes are produced here.
    Scaler_SetSetAdcClockBusy(1);
    std::vector<int> tuned;
    auto run = [&tuned](int from, int to) {
        for (int i = from; i <= to; ++i) {
            uint8_t result = 0;
            const std::string out = captured([&result] { result = CYPbPrCheckMode(nullptr); });
            EXPECT_EQ(result, 1) << i;
            if (has(out, "YPbPr_TuneClampWindow: no H count"))
                tuned.push_back(i);
        }
    };
    run(1, 30);
    EXPECT_EQ(tuned, (std::vector<int>{12, 24}));

    // Thirty good checks leave the count six past the re-tune at 24. Without the restart the next
    // re-tune would come on the sixth of the following checks; the failed check moves it back to
    // the twelfth.
    Scaler_SetSetAdcClockBusy(0);
    EXPECT_EQ(captured_u8([] { return CYPbPrCheckMode(nullptr); }), 0);
    EXPECT_EQ(handlers::state.ypbprCheckCount, 0);
    Scaler_SetSetAdcClockBusy(1);
    tuned.clear();
    run(1, 12);
    EXPECT_EQ(tuned, (std::vector<int>{12}));
}

TEST_F(YPbPrRowTest, CheckStartsCaptionsOnTheMainDisplay)
{
    Scaler_SetSetAdcClockBusy(1);
    regs().poke(kCaptionField, 0);
    EXPECT_EQ(captured_u8([] { return CYPbPrCheckMode(nullptr); }), 1);
    EXPECT_EQ(Scaler_GetVbiCCPlaying(1), 1);
    EXPECT_EQ(field(kCaptionField, 5, 4), 3u);
    // The field is written under the hardware semaphore: one grant, and the semaphore is given
    // back before the check returns. The second check below takes no further grant.
    EXPECT_EQ(sim::hw_semaphore().grants(), 1);
    EXPECT_FALSE(sim::hw_semaphore().held());
    // Once playing the field is left alone.
    captured([] { CYPbPrCheckMode(nullptr); });
    EXPECT_EQ(sim::hw_semaphore().grants(), 1);
}

TEST_F(YPbPrRowTest, FailedSyncOnYSearchIsNoSignal)
{
    fe().remove_input();
    // Bit 0 is set beforehand, so the 0 read after the failed search shows that the handler
    // switched it off. The mode detector is never started in this case.
    regs().poke(kSoyControl, 1);
    std::string out;
    EXPECT_EQ(detect(&out), _MODE_NOSIGNAL);
    EXPECT_TRUE(has(out, "AutoSOY detect fail")) << out;
    EXPECT_EQ(field(kSoyControl, 0, 0), 0u);
    EXPECT_EQ(fe().detector_runs(), 0);
}

TEST_F(YPbPrRowTest, DetectedYPbPrTakesTheMainCapturePath)
{
    detectable(90);
    std::string out;
    EXPECT_EQ(detect(&out), _MODE_SUCCESS) << out;
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR), 90u);
    EXPECT_TRUE(has(out, "AutoSOY detect success")) << out;
    EXPECT_EQ(field(kSubCapturePath, 28, 28), 0u);
    EXPECT_EQ(sim::hw_semaphore().grants(), 0) << "captions only on 480i";
    EXPECT_EQ(Scaler_GetVbiCCPlaying(1), 0);
}

TEST_F(YPbPrRowTest, SyncOption0SearchesWithoutTheEngine)
{
    Scaler_SetYPbPrSyncOption(0);
    detectable(90);
    std::string out;
    EXPECT_EQ(detect(&out), _MODE_SUCCESS) << out;
    EXPECT_FALSE(has(out, "AutoSOY detect")) << out;
    // No search pass may start with the option at 0, yet the detection has to succeed with the
    // same input and the same table.
    EXPECT_EQ(fe().soy_passes_started(), 0);
    EXPECT_EQ(count(out, "Input DAC level"), 64u) << "the table is still built once";
    Scaler_SetYPbPrSyncOption(1);
}

// 480i: the caption field is set under the hardware semaphore; when the
// firmware keeps it for 200 ms the field and the semaphore are left alone.
TEST_F(YPbPrRowTest, DetectionOf480iSetsTheCaptionFieldUnderTheSemaphore)
{
    for (int held = 0; held < 2; ++held) {
        detectable(88);
        // The first round leaves the captions playing, and playing captions skip the field write.
        // They are stopped so that the second round tries again.
        stop_captions();
        sim::hw_semaphore().hold_by_firmware(held != 0);
        // Bits 5 to 4 start at 0 and become 3 only when the semaphore is granted. Bit 0 is a
        // witness that the rest of the field is kept.
        regs().poke(kCaptionField, 0x1);
        regs().clear_log();
        std::string out;
        EXPECT_EQ(detect(&out), _MODE_SUCCESS) << out;
        EXPECT_EQ(field(kCaptionField, 5, 4), held != 0 ? 0u : 3u) << held;
        EXPECT_EQ(field(kCaptionField, 3, 0), 1u) << held;
        EXPECT_EQ(writes(kCaptionField).empty(), held != 0) << held;
        // The release is a write of 0, made only after a grant; a release without one would free
        // what the firmware holds. The captions count as playing in both rounds all the same.
        EXPECT_EQ(writes(sim::kHwSemaphore), held != 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{0})
            << held;
        EXPECT_EQ(has(out, "hardware semaphore not granted within 200 ms"), held != 0) << out;
        EXPECT_FALSE(sim::hw_semaphore().held());
        EXPECT_EQ(Scaler_GetVbiCCPlaying(1), 1);
    }
    sim::hw_semaphore().hold_by_firmware(false);
}

TEST_F(YPbPrRowTest, SemaphoreWaitEndsAfter200ms)
{
    Scaler_SetSetAdcClockBusy(1);
    struct Case {
        bool forGood;
        uint32_t holdMs;
        uint64_t took;
        int grants;
    };
    // The grants add up over the rounds: 5 ms and 199 ms end in a grant, making 1 and then 2, and
    // the endless hold gives up at 200 ms with the total still 2.
    for (const Case& c : {Case{false, 5, 5, 1}, Case{false, 199, 199, 2}, Case{true, 0, 200, 2}}) {
        // Without this the captions would still be playing from the round before, and the check
        // would not ask for the semaphore at all.
        stop_captions();
        if (c.forGood)
            sim::hw_semaphore().hold_by_firmware(true);
        else
            sim::hw_semaphore().hold_by_firmware_for(c.holdMs);
        const uint64_t start = now_ms();
        captured([] { CYPbPrCheckMode(nullptr); });
        EXPECT_EQ(now_ms() - start, c.took) << c.holdMs;
        EXPECT_EQ(sim::hw_semaphore().grants(), c.grants) << c.holdMs;
    }
    sim::hw_semaphore().hold_by_firmware(false);
}

// The IF demodulator started with the board's tuner; before that no module
// is active.
class TunerWordsTest : public TuningTest {};

TEST_F(TunerWordsTest, ConfigWordsOfTheActiveModule)
{
    EXPECT_EQ(Tuner_GetActiveConfigWord1(), 0u);
    EXPECT_EQ(Tuner_GetActiveConfigWord2(), 0u);
    drvif_ifd_init();
    const TUNER_MODULE* m = ifd_active_tuner();
    ASSERT_NE(m, nullptr);
    // Before the start both words are 0, so a nonzero maximum frequency is needed to tell a real
    // answer from the inactive one.
    EXPECT_NE(m->maxFreq, 0u);
    EXPECT_EQ(Tuner_GetActiveConfigWord1(), m->maxFreq);
    EXPECT_EQ(Tuner_GetActiveConfigWord2(), m->minFreq);
}

}  // namespace

}  // namespace input_handlers_test
