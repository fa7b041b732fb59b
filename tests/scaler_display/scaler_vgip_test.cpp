/*
 * Runs the display timing, guard, capture-shift and wait functions on simulated registers and
 * judges them by what they leave behind: register values, logged accesses with their panel line,
 * console text and board time. A test typically pokes a starting state, clears the log where old
 * entries would disturb it, calls the function and peeks at the result. The fixture sets a short
 * active area, so that waits for a panel line end quickly. Boot flag, current display and similar
 * settings go through global setters, and several tests put them back afterwards.
 */
#include "scaler/display/scaler_vgip.h"

#include "sim/video/panel_model.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_vgip_test {

namespace {

// Bit 26 of this word is frame sync and bit 20 comes on with a guard; a switch to free run also
// clears bits 29 and 27.
constexpr uint32_t kTiming = 0xb8028000;
constexpr uint32_t kTimingDbuf = 0xb8028004;
constexpr uint32_t kDpllCodes = 0xb8000530;
constexpr uint32_t kDma3D = 0xb8028298;
constexpr uint32_t kFrameSync = 1u << 26;

class VgipTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        // V active end 100 of a 1125-line frame: a line wait costs a few reads.
        regs().poke(0xb802801c, 100);
        regs().poke(0xb8028014, 1124);
        sim::panel().set_line(200);
    }
    // Values in log order, so that a passing value is seen as well as the final one. Pokes do not
    // count as writes: the smooth-switch test pokes the PLL codes first and still expects just two
    // values.
    static std::vector<uint32_t> writes(uint32_t reg)
    {
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().writes_of(reg))
            out.push_back(a.value);
        return out;
    }
    static size_t write_count()
    {
        size_t n = 0;
        for (const sim::RegAccess& a : regs().log())
            n += a.kind == sim::RegAccess::Write ? 1 : 0;
        return n;
    }
};

TEST_F(VgipTest, TimingModeWritesNothingWhenUnchangedOrDuringBootUp)
{
    regs().poke(kTiming, kFrameSync);
    regs().clear_log();
    drvif_scaler_set_display_timing_mode(1);
    EXPECT_EQ(write_count(), 0u);

    // Frame sync is off now, so mode 1 would be a real change and only the boot flag can hold the
    // writes back.
    regs().poke(kTiming, 0);
    Scaler_SetBootupFlag(1);
    drvif_scaler_set_display_timing_mode(1);
    EXPECT_EQ(write_count(), 0u);
    Scaler_SetBootupFlag(0);
}

TEST_F(VgipTest, PlainSwitchesBothWays)
{
    regs().poke(kTimingDbuf, 1);
    regs().poke(kTiming, 0x10000000);
    drvif_scaler_set_display_timing_mode(1);
    EXPECT_EQ(regs().peek(kTiming), 0x10000000u | kFrameSync);
    EXPECT_EQ(regs().peek(kTimingDbuf), 0u);
    EXPECT_EQ(drvif_scaler_get_timing_mode(), 1);

    // Free run clears bits 29, 27 and 26 together; bit 0 stands for the bits that must stay.
    regs().poke(kTiming, kFrameSync | 1u << 29 | 1u << 27 | 1u);
    drvif_scaler_set_display_timing_mode(0);
    EXPECT_EQ(regs().peek(kTiming), 1u);
    for (const sim::RegAccess& w : regs().writes_of(kTiming))
        EXPECT_GT(w.line, 100u) << "written in the vertical blanking";

    // The free-run timing option of a display that is not frame-synced.
    Scaler_SetFreeRunDtgOption(1);
    regs().poke(kTiming, 0);
    drvif_scaler_set_display_timing_mode(1);
    EXPECT_EQ(regs().peek(kTiming), kFrameSync | 1u << 29);
}

TEST_F(VgipTest, FreeRunRefusedUnder3DDma)
{
    regs().poke(kTiming, kFrameSync);
    regs().poke(kDma3D, 1u << 6);
    std::string out = captured([] { drvif_scaler_set_display_timing_mode(0); });
    EXPECT_EQ(out, "*** [WARN][3D] CAN'T FREE RUN UNDER 3DDMA MODE!! ***\n");
    EXPECT_EQ(regs().peek(kTiming), kFrameSync);
}

TEST_F(VgipTest, ThreeDOutputAndForcedFreeRunTurnFrameSyncIntoFreeRun)
{
    set_source(0, _SRC_HDMI);
    set_3d(1, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    // With frame sync already on, a request for mode 1 would normally count as unchanged. The 3D
    // output turns it into a request for free run, so bit 26 goes off.
    regs().poke(kTiming, kFrameSync);
    drvif_scaler_set_display_timing_mode(1);
    EXPECT_EQ(regs().peek(kTiming), 0u) << "3D output without a 120 Hz VO 2D picture";

    set_3d(0, 0, 0);
    Scaler_SetForceFreeRun(1);
    // Frame sync is off before and after, so the value can't show that anything ran. The cleared
    // log can.
    regs().poke(kTiming, 0);
    regs().clear_log();
    drvif_scaler_set_display_timing_mode(1);
    EXPECT_EQ(regs().peek(kTiming) & kFrameSync, 0u);
    EXPECT_FALSE(regs().writes_of(kTiming).empty()) << "the free-run path runs";
}

// The smooth switch through the D-domain double buffer nudges the PLL's M
// code while the generator locks, and restores it.
TEST_F(VgipTest, SmoothSwitchNudgesTheClockUntilLocked)
{
    Scaler_SetDDomainDBufEnable(1);
    regs().poke(kDpllCodes, 0x3ffu << 20 | 0x1234);
    sim::scaler().set_lock_after(4);
    const uint64_t before = board().clock().uptime_ns();
    std::string out = captured([] { drvif_scaler_set_display_timing_mode(1); });
    // The M code sits in bits 29:20 and its increment is cut to ten bits, so 0x3ff becomes 0 with
    // no carry into bit 30, and the low part 0x1234 stays.
    EXPECT_EQ(writes(kDpllCodes), (std::vector<uint32_t>{0x1234, 0x3ffu << 20 | 0x1234})) << "1023 + 1 wraps to 0";
    EXPECT_EQ(regs().peek(kTimingDbuf) & 1, 1u);
    EXPECT_NE(out.find("time count = 4\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("wait timeout"), std::string::npos);
    EXPECT_GE(board().clock().uptime_ns() - before, 9000000u) << "5 ms settle and 4 sleeps of 1 ms";
    for (const sim::RegAccess& w : regs().writes_of(kDpllCodes))
        EXPECT_GT(w.line, 100u);
}

TEST_F(VgipTest, SmoothSwitchGivesUpAfter51Sleeps)
{
    Scaler_SetDDomainDBufEnable(1);
    // With -1 the lock never comes and the loop must end by its own count: 5 ms settle plus 51
    // sleeps of 1 ms make the lower bound of 56 ms.
    sim::scaler().set_lock_after(-1);
    regs().poke(kDpllCodes, 5u << 20);
    const uint64_t before = board().clock().uptime_ns();
    std::string out = captured([] { drvif_scaler_set_display_timing_mode(1); });
    EXPECT_NE(out.find("wait timeout........1\ntime count = 51\n"), std::string::npos) << out;
    EXPECT_EQ(sim::scaler().lock_polls(), 51);
    EXPECT_EQ(regs().peek(kDpllCodes), 5u << 20) << "restored";
    EXPECT_EQ(regs().peek(kTiming) & kFrameSync, kFrameSync) << "the mode stays switched";
    const uint64_t spent = board().clock().uptime_ns() - before;
    EXPECT_GE(spent, 56000000u);
    EXPECT_LT(spent, 60000000u);
}

TEST_F(VgipTest, FrameSyncCaptureShift)
{
    info(0, SLR_INPUT_V_LEN, 525);
    info(0, SLR_INPUT_IPV_ACT_LEN, 480);
    info(0, SLR_INPUT_IPV_ACT_STA, 35);
    info(0, SLR_INPUT_H_LEN, 858);
    info(0, SLR_INPUT_IPH_ACT_WID, 720);
    info(0, SLR_INPUT_IPH_ACT_STA, 100);
    // Vertical blanking is 525 - 480 = 45 lines. The start moves to 35 minus the shift; near the
    // end of the blanking, part of it goes into the IVS delay and the sum stays: -7 gives 42 = 40
    // + 2, -10 gives 45 = 39 + 6. A shift of -11 would need 46 and is refused.
    struct Case {
        int8_t shifty;
        bool written;
        uint32_t vStart, ivs;
    } cases[] = {{-7, true, 40, 2}, {-10, true, 39, 6}, {-11, false, 0, 0}, {5, true, 30, 0}};
    for (const Case& c : cases) {
        // All ones show which bits survive: the V start replaces only bits 27:16.
        regs().poke(0xb802221c, 0xffffffff);
        regs().poke(0xb8022220, 0x00120fff);  // IHS delay 0x12
        quiet([&] { drv_scaler_fs_capture_shift(0, 3, c.shifty); });
        EXPECT_EQ(regs().peek(0xb8022218) >> 16 & 0x1fff, 94u) << "H start 100 - 2 x 3";
        if (!c.written) {
            EXPECT_EQ(regs().peek(0xb802221c), 0xffffffffu) << int(c.shifty);
            EXPECT_EQ(regs().peek(0xb8022220), 0x00120fffu) << int(c.shifty);
            continue;
        }
        EXPECT_EQ(regs().peek(0xb802221c), 0xf000ffffu | c.vStart << 16) << int(c.shifty);
        EXPECT_EQ(regs().peek(0xb8022220), 0x00120000u | c.ivs) << int(c.shifty);
    }
}

TEST_F(VgipTest, CaptureShiftIntoAShortHPorch)
{
    info(1, SLR_INPUT_CHANNEL, SLR_CH2);
    info(1, SLR_INPUT_H_LEN, 800);
    info(1, SLR_INPUT_IPH_ACT_WID, 720);
    // Start 78 with shift -1 becomes 78 + 2 = 80, the full 800 - 720 blanking, and 76 + 4 keeps
    // that sum.
    info(1, SLR_INPUT_IPH_ACT_STA, 78);
    info(1, SLR_INPUT_V_LEN, 525);
    info(1, SLR_INPUT_IPV_ACT_LEN, 480);
    info(1, SLR_INPUT_IPV_ACT_STA, 20);
    std::string out = captured([] { drv_scaler_fs_capture_shift(1, -1, 0); });
    // hStart 80 reaches the porch 80 - 3: IHS 4, H start 76, on the sub channel.
    EXPECT_NE(out.find("H front porch less than 3\n"), std::string::npos);
    EXPECT_EQ(regs().peek(0xb802224c) >> 16, 76u);
    EXPECT_EQ(regs().peek(0xb8022254) >> 16, 4u);
    EXPECT_EQ(regs().peek(0xb8022254) & 0xfff, 0u) << "front porch 25";
}

TEST_F(VgipTest, MeasureGuardBySource)
{
    constexpr uint32_t kMeasure = 0xb8021210;
    // An HDMI source whose 'from' code is not 1: nothing.
    set_source(0, _SRC_HDMI, 0);
    regs().clear_log();
    drvif_scaler_set_measure_guard(SLR_CH1, 1);
    EXPECT_EQ(write_count(), 0u);

    // AV: the guard bits, bit 20 as it was.
    set_source(0, _SRC_AV);
    for (uint32_t bit20 : {0u, 1u << 20}) {
        // Bits 22 and 17 are set beforehand because the guard value has them clear: the field is
        // replaced, not just ORed in.
        regs().poke(kMeasure, bit20 | 1u << 22 | 1u << 17);
        regs().poke(0xb8028100, 0xc00);
        drvif_scaler_set_measure_guard(SLR_CH1, 1);
        EXPECT_EQ(regs().peek(kMeasure), 0x80ad0000u | bit20);
        EXPECT_EQ(regs().peek(0xb8028100), 0xc000u);
        EXPECT_NE(regs().peek(kTiming) & 1u << 20, 0u);
    }
    // TV from code 1: bit 20 set too.
    set_source(0, _SRC_TV, 1);
    regs().poke(kMeasure, 0);
    drvif_scaler_set_measure_guard(SLR_CH1, 1);
    EXPECT_EQ(regs().peek(kMeasure), 0x80ad0000u | 1u << 20);

    // Off: guard bits cleared, the measure status acknowledged.
    regs().poke(0xb802120c, 0x4ff | 1u << 9);
    // The off path clears bits 31 and 23:16, bit 20 among them. Bit 30 stays; the magnifier uses
    // it in this same register.
    regs().poke(kMeasure, 0xffffffff);
    drvif_scaler_set_measure_guard(SLR_CH1, 0);
    EXPECT_EQ(regs().peek(kMeasure), 0x7f00ffffu);
    EXPECT_EQ(regs().peek(0xb802120c), 1u << 9) << "bits 10 and 7:0 cleared by writing 1s";

    // The sub channel of the current display.
    set_source(0, _SRC_AV, 2);
    // The sub channel has its own measure word, where bit 30 takes the place of bit 31; bits 23:16
    // get the same 0xad.
    regs().poke(0xb8021224, 0);
    regs().poke(0xb8028204, 1u << 14);
    drvif_scaler_set_measure_guard(SLR_CH2, 1);
    EXPECT_EQ(regs().peek(0xb8021224), 0x40ad0000u) << "bit 30, bit 20 clear for from code 2";
    EXPECT_EQ(regs().peek(0xb8028204), 1u << 15);

    // Nothing while the sub display is the current one.
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    regs().clear_log();
    drvif_scaler_set_measure_guard(SLR_CH1, 0);
    EXPECT_EQ(write_count(), 0u);
}

TEST_F(VgipTest, TimingGuard)
{
    info(0, SLR_INPUT_FRAMESYNC, 1);
    regs().poke(0xb8028100, 0xc00);
    drvif_scaler_set_timing_guard(0, 1);
    EXPECT_EQ(regs().peek(0xb8025200), 0x7u | 3u << 19);
    EXPECT_EQ(regs().peek(0xb8028100), 1u << 15);
    EXPECT_EQ(regs().peek(kTiming), 1u << 20);
    drvif_scaler_set_timing_guard(0, 0);
    EXPECT_EQ(regs().peek(0xb8025200), 0x7u) << "bits 2:0 stay";
    EXPECT_EQ(regs().peek(0xb8028100), 0u);
    EXPECT_EQ(regs().peek(kTiming), 0u);

    regs().clear_log();
    drvif_scaler_set_timing_guard(1, 1);  // the sub display runs on SLR_CH2
    EXPECT_EQ(write_count(), 0u);
}

TEST_F(VgipTest, ChannelControl)
{
    regs().poke(0xb8022244, 0x0000f000);
    regs().clear_log();
    drv_scaler_set_vgip_source(1, 0xd, 3);
    // The order counts: the last write only adds bit 0, once the source is in place. Source 0xd is
    // cut to three bits, 0xd & 7 = 5, in bits 30:28.
    EXPECT_EQ(writes(0xb8022244), (std::vector<uint32_t>{0x0000f000, 0x5000f002, 0x5000f003}));
    // Argument order differs between these setters: the enable and bit 11 calls take the display
    // first, the bit 24 call takes the value first.
    drv_scaler_vgip_enable(0, 3);
    drv_scaler_set_vgip_capture_enable(1, 0);
    drv_scaler_set_vgip_bit24(1, 0);
    drv_scaler_set_vgip_bit11(0, 1);
    EXPECT_EQ(regs().peek(0xb8022210), 0x83000800u);
    drv_scaler_set_vgip_bit24(0, 0);
    drv_scaler_vgip_enable(0, 0);
    EXPECT_EQ(regs().peek(0xb8022210), 0x02000800u);

    std::string out = captured([] { drv_scaler_adjust_ihs_delay(0, 0x2345); });
    EXPECT_EQ(regs().peek(0xb8022220) >> 16, 0x0345u);
    EXPECT_EQ(out, "IHSDelay in drv_scaler_adjust_ihs_delay=2345\n");
    quiet([] { drv_scaler_adjust_ivs_delay(1, 0x1abc); });
    EXPECT_EQ(regs().peek(0xb8022254), 0xabcu);
    EXPECT_GT(regs().writes_of(0xb8022254).back().line, 100u);

    drvif_scaler_set_display_valid(1);
    EXPECT_EQ(regs().peek(0xb8028100) & 0xe00, 0x200u);
    drvif_scaler_set_display_valid(0);
    EXPECT_EQ(regs().peek(0xb8028100) & 0xe00, 0u);
    regs().poke(0xb8028228, 0x000ff000);
    EXPECT_EQ(captured([] { drvif_scaler_ddomain_DTG_line_compare_irq(1, 1, 0x1234); }),
              "[drvif_scaler_ddomain_DTG_line_compare_irq]1,1,4660\n");
    EXPECT_EQ(regs().peek(0xb8028228), 0xe00ff234u);
    drv_scaler_magnifier_on();
    EXPECT_EQ(regs().peek(0xb8021210), 1u << 30);
    drv_scaler_magnifier_off();
    EXPECT_EQ(regs().peek(0xb8021210), 0u);
    regs().poke(0xb8000114, 0x7fe804);
    drv_scaler_power_on_bits();
    EXPECT_EQ(regs().peek(0xb8000114), 0x7fe807u);
}

// Waits are bounded by their read budget; events of the scaler model end
// them once per frame.
TEST_F(VgipTest, WaitsAndTheirBudgets)
{
    // A V-sync wait clears the pending event first and ends at the next frame.
    regs().poke(0xb8022214, 0x07000000);
    regs().clear_log();
    EXPECT_EQ(drv_scaler_wait_event(0xb8022214, 0x4000000), 1);
    auto w = writes(0xb8022214);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], 0x04000000u) << "bit 26 written 1, bits 25:24 0";
    const size_t reads = regs().log_of(0xb8022214).size();
    EXPECT_GT(reads, 1000u) << "the event is the next frame's";
    EXPECT_LT(reads, 20000u);

    sim::scaler().set_frame_events(false);
    regs().clear_log();
    EXPECT_EQ(drv_scaler_wait_event(0xb8022214, 0x4000000), 0);
    EXPECT_EQ(regs().log_of(0xb8022214).size(), 4 + SCALER_WAIT_READS) << "clearing, then the budget";
    regs().poke(0xb8029000, 0);
    // Gives 0 for reads 1 to 3, 1 for reads 4 and 5, then 0 again: one complete pulse.
    regs().on_read(0xb8029000, [n = 0](uint32_t, uint32_t) mutable { return ++n > 3 && n < 6 ? 1u : 0u; });
    EXPECT_EQ(drv_scaler_wait_pulse(0xb8029000, 1), 1);

    // The region wait: lines 40-60 lie within 10 of the middle (50).
    sim::panel().set_line(0);
    regs().clear_log();
    drv_scaler_wait_region(10);
    EXPECT_EQ(sim::panel().line(), 41u);
    regs().inject({sim::RegFault::ReadValue, 0xb8028248, 500});
    EXPECT_EQ(captured([] { drv_scaler_wait_region(10); }), "[ERROR] doesn't wait the correct region\n");
    EXPECT_EQ(regs().log_of(0xb8028248).size(), 41 + SCALER_WAIT_READS);
    regs().clear_faults();

    // Write and wait twice for the display's V sync.
    sim::scaler().set_frame_events(true);
    regs().clear_log();
    drv_scaler_write_wait_vsync(1, 0xb8025428, 7);
    EXPECT_EQ(regs().peek(0xb8025428), 7u);
    // A wait starts by writing bit 26 alone to this status word, so two such writes mean two
    // waits.
    int cleared = 0;
    for (const sim::RegAccess& a : regs().writes_of(0xb8022248))
        cleared += a.value == 0x04000000 ? 1 : 0;
    EXPECT_EQ(cleared, 2);
    // 7 & ~1 | 8 = 0xe: the mask clears bit 0, the value adds bit 3.
    drv_scaler_mask_wait_vsync(0, 0xb8025428, ~1u, 8);
    EXPECT_EQ(regs().peek(0xb8025428), 0xeu);
}

TEST_F(VgipTest, ModeParametersAndDepthRefresh)
{
    info(1, SLR_INPUT_H_LEN, 800);
    info(1, SLR_INPUT_H_COUNT, 858);
    info(1, SLR_INPUT_UI_SOURCE, 255);  // no screen row: the clock setter leaves it
    // The update works on the current display and takes no argument, so the sub display is
    // selected first and the main one put back after.
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    EXPECT_EQ(captured([] { drvif_scaler_update_mode_para(); }),
              "Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)=1 in update mode para\n"
              "@@disp_info[display].IHTotal =800\n@@select_adc_clk_div=4\n");
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);

    // Without the D-domain road the depth goes to the capture-shift road and
    // leaves the 3D record alone.
    Scaler_Set3DInfo(SLR_3D_SHIFT, 9);
    set_source(0, _SRC_VO);
    drvif_scaler_update_2Dcvt3D_depth();
    EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_SHIFT), 9u);
    Scaler_Set3DInfo(SLR_3D_SHIFT, 0);
}

}  // namespace

}  // namespace scaler_vgip_test
