/*
 * Runs the offline and online mode measures and the auto-fit against a simulated front end. A test
 * gives the simulator an input timing or a forced count pair, calls the driver with its console
 * output captured, then checks the return code, the stored mode values and the registers. The
 * online tests first store the detected totals and arm the measure, because an unarmed one fails
 * without comparing anything. The source type matters throughout: it sets the tolerance and
 * decides which error flags count.
 */
#include "tests/scaler_timing/timing_fixture.h"

namespace measure_test {

namespace {

class MeasureTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        use_source(_SRC_VGA);
    }
    static uint8_t offline(uint8_t kind, std::string* out = nullptr)
    {
        uint8_t r = 0;
        // The driver's result leaves through the captured reference, since captured() itself
        // returns the printed text.
        const std::string text = captured([&] { r = drvif_mode_offlinemeasure(OFFMS_INPUT_VGA_SEPARATE, kind); });
        // The text replaces what out held, so a test can pass the same string to several measures
        // and see just the last one's output.
        if (out != nullptr)
            *out = text;
        return r;
    }
    // A measured count pair latched by the next pop-up.
    static void counts(uint32_t h, uint32_t v, uint32_t pulse = 0)
    {
        // The horizontal count goes to bits 4 to 15 and the vertical one to bits 16 to 27, each
        // cut to 12 bits. For example, 800 and 525 (0x320 and 0x20d) give 0x020d3200.
        fe().force_offline_result((h & 0xfff) << 4 | (v & 0xfff) << 16, pulse);
    }
    static uint8_t online()
    {
        uint8_t r = 0;
        captured([&] { r = drvif_mode_onlinemeasure(); });
        return r;
    }
    // The on-line measure armed on a captured input whose totals differ from
    // the detected ones by (dh, dv).
    void captured_input(int dh, int dv)
    {
        const sim::InputTiming t = vga_640x480();
        fe().set_input(t);
        // The stored total is moved the opposite way, so that input minus stored equals dh. With a
        // total of 800 and dh 31 the stored value is 769; a negative dh raises it.
        info(0, SLR_INPUT_H_LEN, uint16_t(t.h_total - dh));
        info(0, SLR_INPUT_V_LEN, uint16_t(t.v_total - dv));
        captured([] { drvif_mode_onlinemeasure_start(); });
    }
};

TEST_F(MeasureTest, CountsGiveTheFrequencies)
{
    struct Case {
        uint32_t h, v;
        uint16_t hFreq, vFreq;
    };
    // The counts are of a 27 MHz clock per line and of lines per frame; frequencies are in 100 Hz
    // and 0.1 Hz, with the fraction dropped. 270000 / 558 = 483.87 gives 483, and 270000000 / (558
    // x 806) = 600.3 gives 600. The last pair is the upper edge: 270000000 / (5 x 824) = 65533.98
    // still fits 16 bits.
    const Case cases[] = {{558, 806, 483, 600}, {1716, 525, 157, 299}, {5, 824, 54000, 65533}};
    fe().set_input(vga_640x480());
    for (const Case& c : cases) {
        counts(c.h, c.v, 99);
        EXPECT_EQ(offline(0), _MODE_SUCCESS);
        EXPECT_EQ(mode(SLR_MODE_IHFREQ), c.hFreq);
        EXPECT_EQ(mode(SLR_MODE_IVFREQ), c.vFreq);
        EXPECT_EQ(mode(SLR_MODE_IVTOTAL), c.v);
        EXPECT_EQ(mode(SLR_MODE_IHSYNCPULSECOUNT), 99u);
        EXPECT_EQ(cur(SLR_INPUT_H_COUNT), c.h);
    }
}

// Counts that would wrap the 16-bit frequencies fail, as does a zero count.
TEST_F(MeasureTest, ZeroOrNoisyCountsFail)
{
    fe().set_input(vga_640x480());
    struct Case {
        uint32_t h, v;
    };
    // 4 gives a line frequency of 67500, above 65535. The last two pass on the line but not on the
    // frame: 5 x 823 gives 65613 and 100 x 41 gives 65853. One more line than 823 is accepted in
    // the test above.
    for (const Case& c : {Case{0, 525}, Case{800, 0}, Case{4, 2000}, Case{5, 823}, Case{100, 41}}) {
        counts(c.h, c.v);
        // The marker is written again for each case, so a failed measure that stored a partial
        // result would show.
        Scaler_ModeSetModeInfo(SLR_MODE_IHFREQ, 7);
        EXPECT_EQ(offline(0), _MODE_NOSIGNAL) << c.h << " " << c.v;
        EXPECT_EQ(mode(SLR_MODE_IHFREQ), 7u);
    }
}

TEST_F(MeasureTest, InvalidMeasureRestartsTenTimesThenFails)
{
    fe().set_input(vga_640x480());
    // With -1 the result stays invalid through all the restarts, so the retry limit ends the
    // measure.
    fe().set_offline_invalid(-1);
    std::string out;
    EXPECT_EQ(offline(0, &out), _MODE_NOSIGNAL);
    EXPECT_EQ(fe().offline_starts(), 11);  // the start and 10 restarts
    EXPECT_NE(out.find("drvif_mode_offlinemeasure ERROR1"), std::string::npos);
    // Once it clears the measure goes through.
    fe().set_offline_invalid(3);
    EXPECT_EQ(offline(0), _MODE_SUCCESS);
}

TEST_F(MeasureTest, ActiveWidthIsMadeEven)
{
    fe().set_input(vga_640x480());
    std::string out;
    // For kind 1 the second argument carries the width less one and the upper field the height
    // less one: 1279 gives 1280 and 767 gives 768. The line total, 1344, is taken as it is.
    fe().force_offline_result(1344u << 4 | 767u << 16, 1279);
    EXPECT_EQ(offline(1, &out), _MODE_SUCCESS);
    EXPECT_EQ(mode(SLR_MODE_IHWIDTH), 1280u);
    EXPECT_EQ(mode(SLR_MODE_IVHEIGHT), 768u);
    EXPECT_EQ(mode(SLR_MODE_IHTOTAL), 1344u);
    EXPECT_EQ(out.find("IN_ERROR_IHWidth"), std::string::npos);
    // 1278 + 1 = 1279 is odd, so it is reported with that value and then raised to 1280. The
    // measure still succeeds.
    fe().force_offline_result(1344u << 4 | 767u << 16, 1278);
    EXPECT_EQ(offline(1, &out), _MODE_SUCCESS);
    EXPECT_NE(out.find("IN_ERROR_IHWidth:1279\n"), std::string::npos);
    EXPECT_EQ(mode(SLR_MODE_IHWIDTH), 1280u);
    // A zero vertical field fails the measure even though the line total and the width are usable.
    fe().force_offline_result(1344u << 4, 1278);
    EXPECT_EQ(offline(1), _MODE_NOSIGNAL);
}

TEST_F(MeasureTest, PolarityCodes)
{
    struct Case {
        bool h, v;
        uint8_t code;
        uint32_t vgipBits;
    };
    // The code is one-hot over the four sign pairs. Of the two register bits masked below, bit 3
    // follows a negative vertical sync alone, and bit 2 stays clear even when the horizontal sync
    // is negative.
    const Case cases[] = {{true, true, 8, 0}, {false, true, 4, 0}, {true, false, 2, 8}, {false, false, 1, 8}};
    for (const Case& c : cases) {
        sim::InputTiming t = vga_640x480();
        t.h_positive = c.h;
        t.v_positive = c.v;
        fe().set_input(t);
        EXPECT_EQ(offline(0), _MODE_SUCCESS);
        EXPECT_EQ(cur(SLR_INPUT_POLARITY), c.code);
        EXPECT_EQ(regs().peek(0xb8022210) & 0xc, c.vgipBits);
    }
}

TEST_F(MeasureTest, HdmiErrorFlagFails)
{
    use_source(_SRC_HDMI, 3);
    fe().set_input(vga_640x480());
    fe().set_offline_error(true);
    EXPECT_EQ(offline(0), _MODE_NOSIGNAL);
    // The test does not lower the error flag before this switch, so the success that follows ties
    // the failure to the HDMI source.
    use_source(_SRC_VGA);
    EXPECT_EQ(offline(0), _MODE_SUCCESS);
}

TEST_F(MeasureTest, ModelCountsTheInput)
{
    fe().set_input(vga_640x480());
    EXPECT_EQ(offline(0), _MODE_SUCCESS);
    EXPECT_EQ(mode(SLR_MODE_IHCOUNT), 858u);  // 800 x 27 / 25.175, rounded
    EXPECT_EQ(mode(SLR_MODE_IVCOUNT), 525u);
    // The sync width is scaled like the line: the 96 pixels of standard 640x480 give 96 x 27 /
    // 25.175 = 102.96.
    EXPECT_EQ(mode(SLR_MODE_IHSYNCPULSECOUNT), 103u);
}

TEST_F(MeasureTest, OnlineTolerancesBySourceType)
{
    struct Case {
        uint8_t type;
        int dh, dv;
        uint8_t result;
    };
    // The limits are inclusive and hold for both signs: 10 for YPbPr and 30 for VGA, with one unit
    // more failing.
    const Case cases[] = {
        {_SRC_YPBPR, 10, 0, 1}, {_SRC_YPBPR, 11, 0, 0}, {_SRC_YPBPR, 0, -11, 0},
        {_SRC_VGA, 30, 30, 1},  {_SRC_VGA, 31, 0, 0},   {_SRC_VGA, 0, -31, 0},
    };
    for (const Case& c : cases) {
        use_source(c.type);
        // Arming again for each case is needed, because a failed measure is taken down and the
        // next case would return 0 without a comparison.
        captured_input(c.dh, c.dv);
        EXPECT_EQ(online(), c.result) << int(c.type) << " " << c.dh << " " << c.dv;
    }
}

TEST_F(MeasureTest, OnlineErrorTakesTheMeasureDownUnlessAutoAdjustRuns)
{
    captured_input(31, 0);
    captured([] { Scaler_ForceBg(0, 0, 0); });
    ucAutoAdjustStatus = AUTO_ADJUST_RUNNING;
    // Arming writes registers too; clearing the log here leaves just the writes of the failing
    // measure.
    regs().clear_log();
    std::string out = captured([] { EXPECT_EQ(drvif_mode_onlinemeasure(), 0); });
    EXPECT_NE(out.find("Online Measure Err"), std::string::npos);
    EXPECT_EQ(regs().peek(ONMS_CONTROL) & (1u << 9), 1u << 9);
    EXPECT_TRUE(regs().writes_of(SYNCPROC_CONTROL).empty());
    EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 0);
    // The earlier error left the measure armed, so the same mismatch can be measured again without
    // a new start. This time bits 9, 10 and 16 are cleared and the background is requested.
    ucAutoAdjustStatus = 0;
    EXPECT_EQ(online(), 0);
    EXPECT_EQ(regs().peek(ONMS_CONTROL) & 0x10600u, 0u);
    EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 1);
    // Not armed any more: the error tail at once.
    EXPECT_EQ(online(), 0);
}

TEST_F(MeasureTest, OnlineErrorFlagsAndVgaMissLock)
{
    // The totals agree, so a failure below can come just from the flags.
    captured_input(0, 0);
    EXPECT_EQ(online(), 1);
    fe().set_miss_lock(true);
    EXPECT_EQ(online(), 0);
    // This check also guards the last one: an unarmed measure returns 0 as well, which would hide
    // whether the error register was looked at.
    EXPECT_EQ(regs().peek(ONMS_CONTROL) & (1u << 9), 1u << 9);  // stays armed
    fe().set_miss_lock(false);
    regs().poke(ONMS_ERROR, 0x10);
    EXPECT_EQ(online(), 0);
}

TEST_F(MeasureTest, OnlinePassesForTheDecoderAndWhileTheAdcClockChanges)
{
    use_source(_SRC_AV, 2);
    // This test has armed no measure yet, so 1 here and in the clock-busy case means the call
    // passed before looking at the hardware.
    EXPECT_EQ(online(), 1);
    use_source(_SRC_VGA);
    Scaler_SetSetAdcClockBusy(1);
    EXPECT_EQ(online(), 1);
    Scaler_SetSetAdcClockBusy(0);
    fe().set_input(vga_640x480());
    captured([] { drvif_mode_onlinemeasure_start(); });
    // With -1 the pop-up does not complete, which drives the check into its timeout.
    fe().set_online_polls(-1);
    std::string out = captured([] { EXPECT_EQ(drvif_mode_onlinemeasure_check(0, 0), 0); });
    EXPECT_NE(out.find("Pop Up Timeout@Ch:0\n"), std::string::npos);
    EXPECT_NE(out.find("Mode on measure error"), std::string::npos);
}

TEST_F(MeasureTest, AutoFitStartsAndTimeOut)
{
    sim::InputTiming t = vga_640x480();
    fe().set_input(t);
    // The totals are stored by hand because no measure runs in this test; the line total is what
    // the register check below expects to find loaded.
    info(0, SLR_INPUT_H_LEN, 800);
    info(0, SLR_INPUT_V_LEN, 525);
    uint16_t raw = 0;
    captured([&] { raw = drvif_mode_autofit_hstart(); });
    EXPECT_EQ(raw, 146);
    EXPECT_EQ(regs().peek(0xb8022004), 800u);
    fe().force_autofit_first_pixel(2);
    captured([&] { raw = drvif_mode_autofit_hstart(); });
    EXPECT_EQ(raw, 2);
    EXPECT_EQ(captured_u8([] { return drvif_mode_autofit(); }), 1);
    // The stored start differs from the raw one: the raw pixel 2 ends up as 0.
    EXPECT_EQ(mode(SLR_MODE_IHSTARTPOS), 0u);
    EXPECT_EQ(cur(SLR_INPUT_AUTOFIT_IHSTA), 0u);
    EXPECT_EQ(cur(SLR_INPUT_AUTOFIT_IVSTA), 35u);
    // The fit now stays busy, and the driver has to give up with 0 after 20 reads instead of
    // waiting on.
    fe().set_autofit_polls(-1);
    const std::string out = captured([] { EXPECT_EQ(drvif_mode_autofit(), 0); });
    EXPECT_NE(out.find("\n Smart Fit error "), std::string::npos);
    EXPECT_EQ(fe().autofit_reads(), 20);
}

}  // namespace

}  // namespace measure_test
