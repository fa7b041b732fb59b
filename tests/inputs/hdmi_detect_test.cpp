/*
 * Puts signals on the simulated HDMI input, runs detection calls on them and checks the result
 * code, the mode information, the status word and the state left behind. Most tests go through
 * source() and then detect(), which gives 252 for an accepted timing, 254 for a refused one, 255
 * without a clock and 251 under AV mute. The change tests detect once, alter the source or a
 * setting and look again. Receiver and model state outlives a call, so loops over cases repeat
 * SetUp() before each one.
 */
#include <string>

#include "platform/io_reg.h"
#include "scaler/display/scaler_disp_info.h"
#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_detect_test {

namespace {

using HdmiDetectTest = HdmiTest;

// Starts are counted from the beginning of sync, so 1080p60 has 44 + 148 = 192 pixels and 5 + 36 =
// 41 lines. h_freq is in units of 100 Hz and v_freq in tenths of a hertz. For an interlaced mode
// v_act is the height of one field.
struct TimingCase {
    const char* name;
    sim::HdmiSource (*make)();
    uint32_t h_act, v_act, v_start, h_start, h_freq, v_freq, interlaced;
};

// The frequencies are rounded to their units: 1080p60 is 148.5 MHz / 2200 = 67.5 kHz, read as 675,
// and 576p is 27 MHz / 864 = 31.25 kHz, read as 313. 480p runs at 59.94 Hz and reads 599.
TEST_F(HdmiDetectTest, CeaTimingsAreFoundWithTheirFrequencies)
{
    const TimingCase cases[] = {
        {"1080p60", sim::hdmi_1080p60, 1920, 1080, 41, 192, 675, 600, 0},
        {"720p60", sim::hdmi_720p60, 1280, 720, 25, 260, 450, 600, 0},
        {"480p", sim::hdmi_480p, 720, 480, 36, 122, 315, 599, 0},
        {"576p", sim::hdmi_576p, 720, 576, 44, 132, 313, 500, 0},
        {"1080i", sim::hdmi_1080i, 1920, 540, 20, 192, 338, 601, 1},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        source(c.make());
        EXPECT_EQ(detect(), 252);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHWIDTH), c.h_act);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVHEIGHT), c.v_act);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVSTARTPOS), c.v_start);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHSTARTPOS), c.h_start);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHFREQ), c.h_freq);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVFREQ), c.v_freq);
        EXPECT_EQ(uint32_t(drvif_Hdmi_GetInterlace()), c.interlaced);
        EXPECT_EQ(drvif_IsHDMI(), 1);
        // Straight to the capture channel: the next detection starts over.
        EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_SETUP_PLL);
    }
}

TEST_F(HdmiDetectTest, DviSourceHasNoColourSpaceAndCleansTheMac)
{
    sim::HdmiSource s = sim::hdmi_1080p60();
    s.hdmi = false;
    // DVI carries no colour space information, so a non-zero value is set here to show that it
    // does not get through to the status word.
    s.colour_space = 2;
    source(s);
    std::string out;
    EXPECT_EQ(detect(&out), 252);
    EXPECT_EQ(HDMI_STATUS.load() & HDMI_STATUS_HDMI, 0u);
    EXPECT_EQ(HDMI_STATUS.load() & HDMI_STATUS_COLOR_SPACE, 0u);
    EXPECT_TRUE(has(out, "DVI mode setting"));
    EXPECT_EQ(field(0xb800d0bc, 3, 0), 0u);
    EXPECT_EQ(field(0xb800d0bc, 16, 12), 0u);
}

TEST_F(HdmiDetectTest, HdmiColourSpaceReachesTheStatusWord)
{
    sim::HdmiSource s = sim::hdmi_1080p60();
    s.colour_space = 3;  // reserved code, taken as 4:4:4
    source(s);
    EXPECT_EQ(detect(), 252);
    // The mask is compared without a shift, so the colour space sits in the lowest bits of the
    // status word. Code 3 must arrive there as 2.
    EXPECT_EQ(HDMI_STATUS.load() & HDMI_STATUS_COLOR_SPACE, 2u);
    EXPECT_EQ(drvif_Hdmi_GetVideoFormat(), 2u);
    // Blanking for YCbCr.
    EXPECT_EQ(regs().peek(0xb800d034), 0x8000u);
    EXPECT_EQ(regs().peek(0xb800d038), 0x1000u);
}

// The smallest accepted picture is 120 by 240. Each refused row is one below the limit in one
// direction and well above it in the other, so each limit is tested by itself.
TEST_F(HdmiDetectTest, ActiveSizeRule)
{
    struct Case {
        uint16_t h, v;
        uint8_t result;
    } cases[] = {{119, 1080, 254}, {1920, 239, 254}, {120, 240, 252}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "x" << c.v);
        SetUp();
        sim::HdmiSource s = sim::hdmi_1080p60();
        s.h_active = c.h;
        s.v_active = c.v;
        source(s);
        EXPECT_EQ(detect(), c.result);
    }
}

// The total is the low half of its register, stored less one: 1124 stands for 1125 lines, with the
// 1080 active lines above it. A total may move by 5 and a start by 1; one more ends the call with
// 254.
TEST_F(HdmiDetectTest, ReMeasurementsMayDriftByTheTolerance)
{
    // The first measure reads the first value; the three re-measurements
    // read the second.
    struct Case {
        const char* what;
        uint32_t reg, first, later;
        uint8_t result;
    } cases[] = {
        {"V total +5", 0xb8005930, 1124 | 1080u << 16, 1129 | 1080u << 16, 252},
        {"V total +6", 0xb8005930, 1124 | 1080u << 16, 1130 | 1080u << 16, 254},
        {"V start +1", 0xb8022014, 41u << 16, 42u << 16, 252},
        {"V start +2", 0xb8022014, 41u << 16, 43u << 16, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        source(sim::hdmi_1080p60());
        // Only two values are scripted for four measurements, so the last one has to be repeated
        // for the later reads.
        regs().script_reads(c.reg, {c.first, c.later});
        EXPECT_EQ(detect(), c.result);
        // The rows use different registers, so a script left in place would go on answering in a
        // case that doesn't expect it.
        regs().clear_scripts();
    }
}

TEST_F(HdmiDetectTest, NoClockGivesNoSignalAndStaysAtTheStart)
{
    model().set_source(sim::hdmi_1080p60());
    // The source brings its own clock, so the zero has to be set after it and before the receiver
    // locks.
    model().set_clock(0);
    lock_clock();
    regs().clear_log();
    EXPECT_EQ(detect(), 255);
    EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_SETUP_PLL);
    // Without a clock the call must give up before it programs this register; the log was cleared
    // above so that writes from the locking don't count.
    EXPECT_TRUE(regs().writes_of(0xb800d400).empty());
    EXPECT_EQ(detect(), 255);
}

// The set-ups of a detection call: each logs the clock count it takes.
size_t setups_in(const std::string& out)
{
    size_t n = 0;
    for (size_t at = out.find("b = "); at != std::string::npos; at = out.find("b = ", at + 1))
        ++n;
    return n;
}

// A clock count below 10 is a change at every look: each call sets the
// receiver up once and hands the worker back still detecting.
TEST_F(HdmiDetectTest, AChangeRightAfterTheSetUpEndsTheCall)
{
    model().set_source(sim::hdmi_1080p60());
    model().set_clock(5);
    lock_clock();
    // The second round shows that the first left nothing behind that would skip or repeat the
    // set-up: out is new in each round, so the count is for one call.
    for (int call = 0; call < 2; ++call) {
        regs().clear_log();
        std::string out;
        EXPECT_EQ(detect(&out), HDMI_MODE_DETECTING) << call;
        EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_SETUP_PLL) << call;
        EXPECT_EQ(setups_in(out), 1u) << out;
    }
}

// A muted source has a valid timing, yet the call neither accepts nor refuses it. The state
// returns to the start, so the next call begins again and can find the signal once the mute ends.
TEST_F(HdmiDetectTest, AvMuteKeepsDetecting)
{
    sim::HdmiSource s = sim::hdmi_1080p60();
    s.av_mute = true;
    source(s);
    std::string out;
    EXPECT_EQ(detect(&out), 251);
    EXPECT_TRUE(has(out, "AV Mute"));
    EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_SETUP_PLL);
    EXPECT_EQ(drvif_Hdmi_IsAVMute(), 1);
}

// The packed frame holds both eyes with a gap between them: 1080 + 45 + 1080 = 2205 active lines.
// The generated timing describes one eye, so it has 1080 lines at 48 Hz, twice the 24 Hz of the
// packed frames.
TEST_F(HdmiDetectTest, FramePackedInputGivesThePerEyeTiming)
{
    source(sim::hdmi_1080p_frame_packed());
    EXPECT_EQ(detect(), 252);
    EXPECT_EQ(drvif_Hdmi_GetInput3DFormat(), uint32_t(HDMI3D_FRAME_PACKING));
    EXPECT_EQ(drvif_Hdmi_GetOutput3DFormat(), uint32_t(HDMI3D_FRAME_PACKING));
    EXPECT_EQ(hdmi_rx().gen.v_act_len, 1080u);
    EXPECT_EQ(hdmi_rx().gen.IVFreq, 480u);
    // The scaler is given the packed input timing.
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVHEIGHT), 2205u);
}

// Codes 5, 6 and 7 are the deep colour depths of 30, 36 and 48 bits and give 1 to 3. The others,
// including 4 for plain 24 bits, give 0.
TEST_F(HdmiDetectTest, ColorDepthIndex)
{
    const uint32_t expect[8] = {0, 0, 0, 0, 0, 1, 2, 3};
    for (uint32_t code = 0; code < 8; ++code) {
        HDMI_STATUS.store(code << HDMI_STATUS_DEPTH_SHIFT);
        EXPECT_EQ(drvif_Hdmi_GetColorDepth(), expect[code]) << code;
    }
}

// ---------------------------------------------------------------------------
// Changes of a detected signal.

struct ChangeCase {
    const char* what;
    void (*apply)();
    const char* detect_message;
    const char* check_message;
    bool (*set_up_for)();  // the receiver as set up again for the changed source
};

// 1408 to 1413 is a move of 5, just enough to count as a change. The receiver sees the model's
// clock only through its tick, so the ticks have to run before anyone looks.
void move_clock()
{
    sim::hdmi_rx_model().set_clock(1413);
    for (int i = 0; i < 6; ++i)
        Hdmi_PhyTick();
}
void deep_colour()
{
    sim::HdmiSource s = sim::hdmi_rx_model().source();
    s.depth_code = 5;
    sim::hdmi_rx_model().set_source(s);
}
void to_dvi()
{
    sim::HdmiSource s = sim::hdmi_rx_model().source();
    s.hdmi = false;
    sim::hdmi_rx_model().set_source(s);
}
// The signal stays as it was; only the flag asks for a new set-up. That is why its set_up_for has
// nothing to compare.
void user_setting() { hdmi_rx().settings_changed.store(1); }
// The source turns interlaced; the V sync windows of the receiver's
// interlace detector run until it has seen the change.
void to_interlaced()
{
    sim::HdmiSource s = sim::hdmi_rx_model().source();
    s.interlaced = true;
    sim::hdmi_rx_model().set_source(s);
    // The rounds are bounded so that a detector that misses the change fails the test's checks
    // instead of hanging it.
    for (int i = 0; i < 20 && Hdmi_DetectInterlace(2) == 0; ++i)
        Hdmi_Wait(20);
}

const ChangeCase kChanges[] = {
    {"clock", move_clock, "b change", "isr_info.b change", [] { return hdmi_rx().b == 1413; }},
    {"depth", deep_colour, "color depth", "bIsHDMIDVI change", [] { return drvif_Hdmi_GetColorDepth() == 1; }},
    {"interlace", to_interlaced, "interlace change", "IsInterlaced change",
     [] { return drvif_Hdmi_GetInterlace() == 1; }},
    {"dvi", to_dvi, "HDMI/DVI change", "bIsHDMIDVI change", [] { return drvif_IsHDMI() == 0; }},
    {"settings", user_setting, "user resume", "hdmi user resume", [] { return true; }},
};

// Each change, seen by the change rule alone, by the on-line check, and by
// a detection call in the measure state, which goes back to the set-up.
TEST_F(HdmiDetectTest, ChangesRestartDetectionAndFailTheOnlineCheck)
{
    enum { kRule, kCheck, kDetection };
    for (const ChangeCase& c : kChanges) {
        SCOPED_TRACE(c.what);
        for (int during : {kRule, kCheck, kDetection}) {
            SCOPED_TRACE(during);
            SetUp();
            source(sim::hdmi_1080p60());
            ASSERT_EQ(detect(), 252);
            // The check has to pass before the change is made, otherwise a failure afterwards
            // would prove nothing.
            Printed([&] { EXPECT_EQ(drvif_Hdmi_OnlineCheck(), 1); });
            // A finished detection leaves the state at the set-up, where the next call would set
            // the receiver up anyway. Moving it to the measure state makes a set-up depend on the
            // change being noticed.
            Hdmi_SetVideoState(MAIN_FSM_HDMI_MEASURE);
            c.apply();
            if (during == kRule) {
                ConsoleCapture console;
                EXPECT_EQ(Hdmi_DetectChange(), 1);
                // The rule only reports the change; going back to the set-up is left to the
                // detection call.
                EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_MEASURE);
                EXPECT_TRUE(has(console.End(), c.detect_message));
            } else if (during == kCheck) {
                EXPECT_TRUE(has(Printed([&] { EXPECT_EQ(drvif_Hdmi_OnlineCheck(), 0); }), c.check_message));
            } else {
                std::string out;
                EXPECT_EQ(detect(&out), 252);
                EXPECT_TRUE(c.set_up_for()) << out;
                EXPECT_TRUE(has(out, c.detect_message)) << out;
                EXPECT_EQ(setups_in(out), 1u) << out;
                // The order in the output shows cause and effect: the change is reported first and
                // the one set-up follows it.
                EXPECT_LT(out.find(c.detect_message), out.find("b = ")) << out;
            }
        }
    }
}

// Without a change a call in the measure state only measures.
TEST_F(HdmiDetectTest, NoChangeMeasuresWithoutASetUp)
{
    source(sim::hdmi_1080p60());
    ASSERT_EQ(detect(), 252);
    Hdmi_SetVideoState(MAIN_FSM_HDMI_MEASURE);
    std::string out;
    EXPECT_EQ(detect(&out), 252);
    EXPECT_EQ(setups_in(out), 0u) << out;
}

TEST_F(HdmiDetectTest, InterlaceChangeFailsTheOnlineCheck)
{
    source(sim::hdmi_1080p60());
    ASSERT_EQ(detect(), 252);
    sim::HdmiSource s = model().source();
    s.interlaced = true;
    model().set_source(s);
    ConsoleCapture console;
    int result = 1;
    // The check needs several looks before it sees the interlacing, so it may pass at first. It
    // gets up to 40 tries, 20 ms apart, and the loop ends at the first failure.
    for (int i = 0; i < 40 && result == 1; ++i) {
        result = drvif_Hdmi_OnlineCheck();
        Hdmi_Wait(20);
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(has(console.End(), "IsInterlaced change"));
}

TEST_F(HdmiDetectTest, SetupSeenEvenWhenTheColourSpaceReadTookItsFlag)
{
    source(sim::hdmi_1080p60());
    ASSERT_EQ(detect(), 252);
    // A set-up 4 counts away: not enough to move b by 5.
    ConsoleCapture console;
    // The clock count goes from 1408 to 1412, so comparing counts alone would let it pass. The
    // check has to notice that a set-up took place.
    Hdmi_PhySetup(1412, 0);
    EXPECT_EQ(drvif_Hdmi_OnlineCheck(), 0);
    EXPECT_TRUE(has(console.End(), "b change"));
}

// Both faults give the same result of 0, and the output is still disabled when the mute is added,
// so only the messages show that each was recognised.
TEST_F(HdmiDetectTest, OnlineCheckReportsAvMuteAndADisabledOutput)
{
    source(sim::hdmi_1080p60());
    ASSERT_EQ(detect(), 252);
    ConsoleCapture console;
    IoReg_ClearBits(0xb800d098, 1u << 3);
    EXPECT_EQ(drvif_Hdmi_OnlineCheck(), 0);
    model().set_av_mute(true);
    EXPECT_EQ(drvif_Hdmi_OnlineCheck(), 0);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "hdmi video output disable"));
    EXPECT_TRUE(has(out, "AVMute ON----> Force re-detect signal"));
}

}  // namespace

namespace {

TEST_F(HdmiDetectTest, RepeatedThreeDEnableLeavesTheRunningDmaAlone)
{
    constexpr uint32_t kDmaCtrl = 0xb8005810, kDmaEnable = 1u << 19;
    HdmiRxState& rx = hdmi_rx();
    rx.policy_3d = 2;
    ConsoleCapture console;
    drvif_Hdmi_Set3DEnable(0, 0);
    // Going through 0 first makes the 1 a real change whatever value was stored before, so this
    // call asks for the buffers that the detection then needs.
    drvif_Hdmi_Set3DEnable(1, 0);
    console.End();
    rx.settings_changed.store(0);  // the detection below is the one that follows
    source(sim::hdmi_1080p_frame_packed());
    ASSERT_EQ(detect(), 252);
    ASSERT_EQ(rx.opmode, uint32_t(HDMI_3D_OPMODE_HW));
    // With the DMA in use a successful detection stops at the ready state instead of going back to
    // the set-up, and the next call picks it up there.
    ASSERT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_WAIT_READY);
    ASSERT_NE(regs().peek(kDmaCtrl) & kDmaEnable, 0u);

    // The same value again (its low byte counts): nothing to change, and the
    // pass through the ready state keeps the DMA on.
    for (uint32_t same : {1u, 0x101u}) {
        SCOPED_TRACE(same);
        Printed([&] { EXPECT_EQ(drvif_Hdmi_Set3DEnable(same, 0), 1); });
        EXPECT_EQ(rx.buffers_3d_pending.load(), 0u);
        EXPECT_EQ(rx.settings_changed.load(), 0u);
    }
    std::string out;
    EXPECT_EQ(detect(&out), 252) << out;
    EXPECT_TRUE(has(out, "MAIN_FSM_HDMI_WAIT_READY"));
    EXPECT_NE(regs().peek(kDmaCtrl) & kDmaEnable, 0u);

    // Buffers that were freed are wanted again by the same value.
    Hdmi_3DBufferFree();
    Printed([&] { drvif_Hdmi_Set3DEnable(1, 0); });
    EXPECT_EQ(rx.buffers_3d_pending.load(), 1u);
    detect();
    EXPECT_EQ(rx.buffers_3d, 1u);
    Hdmi_3DBufferFree();  // the buffers belong to this test's board
}

// A vendor infoframe naming a structure outside the support mask (reserved
// 9 among them) is shown as 2D whatever the policy: the input's structure
// reads 2D, the generated timing is the input's, no 3D DMA.
TEST_F(HdmiDetectTest, StructuresOutsideTheSupportMaskAreShownAsTwoD)
{
    constexpr uint32_t kDmaCtrl = 0xb8005810, kDmaEnable = 1u << 19;
    const struct {
        const char* name;
        uint32_t policy;
        uint8_t to_2d;
    } modes[] = {{"policy 0", 0, 0}, {"policy 1", 1, 0}, {"policy 2", 2, 0}, {"policy 2, 3D to 2D", 2, 1}};
    for (const auto& m : modes) {
        for (uint8_t structure : {1, 4, 8, 9, 14}) {
            SCOPED_TRACE(testing::Message() << m.name << ", structure " << int(structure));
            SetUp();
            HdmiRxState& rx = hdmi_rx();
            rx.policy_3d = m.policy;
            // The buffers are marked present and 3D is not switched off, so the unsupported
            // structure is the reason left for a 2D result under policy 2.
            rx.buffers_3d = 1;
            rx.off_3d = 0;
            rx.to_2d = m.to_2d;
            sim::HdmiSource s = sim::hdmi_1080p60();
            s.vsif = true;
            // Format 2 in the vendor infoframe announces 3D, and without it the structure code
            // would carry no meaning.
            s.video_format = 2;
            s.structure = structure;
            source(s);
            std::string out;
            ASSERT_EQ(detect(&out), 252) << out;
            EXPECT_TRUE(has(out, "3D mode " + std::to_string(structure) + " not support\n")) << out;
            EXPECT_EQ(rx.tx.fmt3d, uint32_t(HDMI3D_NONE));
            EXPECT_EQ(rx.gen.fmt3d, uint32_t(HDMI3D_NONE));
            EXPECT_EQ(drvif_Hdmi_GetInput3DFormat(), uint32_t(HDMI3D_NONE));
            EXPECT_EQ(drvif_Hdmi_IsOutput3D(), 0);
            EXPECT_EQ(rx.opmode, uint32_t(HDMI_3D_OPMODE_DISABLE));
            // A total of 1125 lines is that of the plain 1080p input. Treating the signal as 3D
            // could change the generated timing, so totals and active sizes are both compared.
            EXPECT_EQ(rx.gen.IVTotal, 1125u);
            EXPECT_EQ(rx.gen.IHTotal, rx.tx.IHTotal);
            EXPECT_EQ(rx.gen.v_act_len, 1080u);
            EXPECT_EQ(rx.gen.h_act_len, 1920u);
            EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVTOTAL), 1125u);
            EXPECT_EQ(regs().peek(kDmaCtrl) & kDmaEnable, 0u);
            EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_SETUP_PLL);
        }
    }
}

// At 148.5 MHz, 2750 pixels by 2250 lines give 24 packed frames a second, so 48 pictures for the
// two eyes, doubled to 96 Hz. At 297 MHz and 2640 pixels it is 50 frames and 100 pictures, which
// needs no doubling.
TEST_F(HdmiDetectTest, ThreeDDmaPathDoublesSlowFramesAndWaitsForTheVideoOut)
{
    struct Case {
        uint16_t clock, h_total;
        uint32_t frame_double, gen_vfreq;
    } cases[] = {{1408, 2750, 1, 960}, {2816, 2640, 0, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        SetUp();
        HdmiRxState& rx = hdmi_rx();
        rx.policy_3d = 2;
        // Only the flag is set and no memory is allocated; it is enough for the detection to
        // choose the DMA path.
        rx.buffers_3d = 1;
        rx.off_3d = 0;
        sim::HdmiSource s = sim::hdmi_1080p_frame_packed();
        s.clock = c.clock;
        s.h_total = c.h_total;
        // 1408 * 27000000 is about 38 billion, more than 32 bits hold, so the product is taken in
        // 64 bits. The result, 148500000, fits again.
        s.pixel_clock_hz = uint32_t(uint64_t(c.clock) * 27000000 / 256);
        source(s);
        EXPECT_EQ(detect(), 252);
        EXPECT_EQ(rx.opmode, uint32_t(HDMI_3D_OPMODE_HW));
        EXPECT_EQ(rx.frame_double, c.frame_double);
        EXPECT_EQ(rx.gen.IVFreq, c.gen_vfreq);
        EXPECT_EQ(drvif_Hdmi_IsVodmaPath(), 1);
        EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_WAIT_READY);
        std::string out;
        // The second call finishes the wait and reports the same 252, after which the state is
        // back at the set-up.
        EXPECT_EQ(detect(&out), 252);
        EXPECT_TRUE(has(out, "MAIN_FSM_HDMI_WAIT_READY"));
        EXPECT_EQ(Hdmi_VideoState(), MAIN_FSM_HDMI_SETUP_PLL);
    }
}

}  // namespace

}  // namespace hdmi_detect_test
