/*
 * Runs mode detection for analogue sources against a simulated front end and checks the result
 * code, the mode found, the capture registers and the slicer levels tried. A test sets the input
 * timing and sync type, may force what the detector reports, and then calls detection one or more
 * times. The round of the sync-on-green level search survives from one call to the next, so the
 * order of calls matters there. The default setup is a VGA source with a one-row mode table.
 */
#include "tests/scaler_timing/timing_fixture.h"

namespace detect_test {

namespace {

class DetectTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        use_source(_SRC_VGA);
        use_tables({mode_row(10, 315, 600)});
    }
    uint8_t detect()
    {
        return captured_u8([] { return SyncProc_DetectMode(nullptr); });
    }
    // The slicer levels written, in order.
    std::vector<uint32_t> slicer_levels() const
    {
        // Taken from the write log, so repeated levels and their order are kept. A test clears the
        // log first to see its own attempts alone.
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().writes_of(ADC_SOG_LEVEL))
            out.push_back((a.value >> ADC_SOG_LEVEL_SHIFT) & 0x3f);
        return out;
    }
};

TEST_F(DetectTest, SeparateSyncInputIsFoundAndWritten)
{
    fe().set_input(vga_640x480());
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    // This is the number given to mode_row, not the row's index, which would be 0 here.
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), 10u);
    EXPECT_EQ(cur(SLR_INPUT_POLARITY), SLR_POL_HN_VN);
    // The capture window of the row.
    EXPECT_EQ(regs().peek(0xb8022218) & 0x1fff, 640u);
    EXPECT_EQ(regs().peek(0xb802221c) & 0xfff, 480u);
}

TEST_F(DetectTest, SyncOnGreenWalksTheSlicerLevelsAndStartsOver)
{
    sim::InputTiming t = vga_640x480();
    t.sync = sim::SyncType::SyncOnGreen;
    fe().set_input(t);
    VGA_SetSyncType(VGA_SYNC_SOG);
    // The search round carries over from earlier detections: one that
    // finds the sync starts it over.
    fe().set_slicer_window(0, 63);
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    fe().set_slicer_window(60, 63);  // no level of the search finds it
    regs().clear_log();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(detect(), _MODE_NOSIGNAL);
    // Each failed call tries two levels, 4 further from 22 on both sides in each round: 18 and 26,
    // then 14 and 30, up to 2 and 42. Five rounds use up the search and the sixth call begins
    // again.
    EXPECT_EQ(slicer_levels(), (std::vector<uint32_t>{18, 26, 14, 30, 10, 34, 6, 38, 2, 42, 18, 26}));
    // The sixth attempt was round 1 again; round 2 finds the sync at 14 (the
    // SOG mode setting then puts the slicer at 30) and the next search
    // starts over at 18.
    fe().set_slicer_window(13, 15);
    regs().clear_log();
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    EXPECT_EQ(slicer_levels(), (std::vector<uint32_t>{14, 30}));
    fe().set_slicer_window(60, 63);
    regs().clear_log();
    EXPECT_EQ(detect(), _MODE_NOSIGNAL);
    EXPECT_EQ(slicer_levels(), (std::vector<uint32_t>{18, 26}));
}

TEST_F(DetectTest, DetectorCodesClassify)
{
    fe().set_input(vga_640x480());
    struct Case {
        uint8_t code, syncType;
        int composite;
        uint8_t result;
    };
    // The same code can end differently: 5 is refused for separate sync while composite support is
    // on, but accepted with support off or with the composite sync type.
    const Case cases[] = {
        {7, VGA_SYNC_SEPARATE, 1, _MODE_NOSIGNAL},  {0, VGA_SYNC_SEPARATE, 1, _MODE_NOSIGNAL},
        {1, VGA_SYNC_SEPARATE, 1, _MODE_NOSUPPORT}, {5, VGA_SYNC_SEPARATE, 1, _MODE_NOSUPPORT},
        {5, VGA_SYNC_SEPARATE, 0, _MODE_SUCCESS},   {6, VGA_SYNC_COMPOSITE, 1, _MODE_NOSUPPORT},
        {5, VGA_SYNC_COMPOSITE, 1, _MODE_SUCCESS},
    };
    for (const Case& c : cases) {
        fe().force_detector_code(c.code);
        VGA_SetSyncType(c.syncType);
        Scaler_SetVgaCompositeSyncSupport(c.composite);
        EXPECT_EQ(detect(), c.result) << int(c.code) << " " << int(c.syncType) << " " << c.composite;
    }
}

TEST_F(DetectTest, StablePeriodSetsTheThreshold)
{
    fe().set_input(vga_640x480());
    fe().force_stable_result(0x7ff, 0x60);
    EXPECT_EQ(captured_u8([] { return SyncProc_CheckStable(0); }), _MODE_SUCCESS);
    EXPECT_EQ(regs().peek(SYNCPROC_HPERIOD_THRESHOLD) & 0x7ff, 405u);
    // Unstable sync fails the check.
    fe().force_stable_flags(1u << 30);
    EXPECT_EQ(captured_u8([] { return SyncProc_CheckStable(0); }), _MODE_NOSUPPORT);
    // Flags of 0 fail as well, so a clear bit 30 is not enough to pass.
    fe().force_stable_flags(0);
    EXPECT_EQ(captured_u8([] { return SyncProc_CheckStable(0); }), _MODE_NOSUPPORT);
}

TEST_F(DetectTest, NonAnalogueSourceIsNotHandled)
{
    use_source(_SRC_HDMI, 3);
    fe().set_input(vga_640x480());
    EXPECT_EQ(captured_u8([] { return SyncProc_ModeHandler(nullptr); }), _MODE_NOTHANDLED);
    // A valid timing is present, yet detection reports no signal for HDMI, while the handler above
    // has its own code for a source it does not serve.
    EXPECT_EQ(detect(), _MODE_NOSIGNAL);
}

TEST_F(DetectTest, NoMatchingRowIsNoSupportUnlessMultiPicture)
{
    sim::InputTiming t = vga_640x480();
    t.pixel_clock_hz = 40000000;  // 50 kHz
    fe().set_input(t);
    EXPECT_EQ(detect(), _MODE_NOSUPPORT);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // The input and table are unchanged; enabling the second picture alone turns the result from
    // no support into no signal.
    EXPECT_EQ(detect(), _MODE_NOSIGNAL);
}

TEST_F(DetectTest, TimedOutSyncOnGreenAttemptTakesAboutTwoSeconds)
{
    VGA_SetSyncType(VGA_SYNC_SOG);
    fe().set_detector_polls(-1);
    const uint64_t start = board().clock().uptime_ns();
    EXPECT_EQ(captured_u8([] { return SyncProc_DetectSignal(); }), _MODE_NOSIGNAL);
    // Time is read from the simulated board clock, so the bounds can be tight. The detector never
    // finishes, and its three runs share the roughly two seconds, about 660 ms each.
    const uint64_t ms = (board().clock().uptime_ns() - start) / 1000000;
    EXPECT_EQ(fe().detector_runs(), 3);
    EXPECT_GE(ms, 1975u);
    EXPECT_LE(ms, 2000u);
}

TEST_F(DetectTest, YPbPrSearchesLevelsOnlyWithSyncOption0)
{
    use_source(_SRC_YPBPR);
    sim::InputTiming t = vga_640x480();
    t.sync = sim::SyncType::SyncOnY;
    fe().set_input(t);
    fe().set_slicer_window(60, 63);
    regs().clear_log();
    EXPECT_EQ(detect(), _MODE_NOSIGNAL);
    EXPECT_TRUE(slicer_levels().empty());
    Scaler_SetYPbPrSyncOption(0);
    fe().set_slicer_window(0, 63);
    regs().poke(ADC_SOG_LEVEL, 0);
    // The row is in the second table and the first is empty, so finding 90 shows that a YPbPr
    // source is looked up in the second.
    use_tables({}, {mode_row(90, 315, 600)});
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    EXPECT_EQ(cur(SLR_INPUT_MODE_CURR), 90u);
    // The first half of this test counts on the option not being 0 without setting it, so the
    // value is put back for whatever runs next.
    Scaler_SetYPbPrSyncOption(1);
}

TEST_F(DetectTest, ReleaseAndResetTakeTheCaptureDown)
{
    // The start values mix bits that must be cleared with bits that must survive: 0xac0fff keeps
    // its 0xac part, and 0xf0000001 loses the top four bits but keeps bit 0.
    regs().poke(SYNCPROC_CONTROL, 1u << 10);
    regs().poke(0xb8020018, 0xac0fff);
    regs().poke(0xb8020200, 0xf0000001);
    captured([] { SyncProc_ResetSync(); });
    EXPECT_EQ(regs().peek(SYNCPROC_CONTROL) & (1u << 10), 0u);
    EXPECT_EQ(regs().peek(0xb8020018), 0xac0000u);
    EXPECT_EQ(regs().peek(0xb8020200), 1u);
    captured([] { SyncProc_ReleaseSrc(); });
    EXPECT_EQ(regs().peek(0xb8020104) & 1, 1u);
}

}  // namespace

}  // namespace detect_test
