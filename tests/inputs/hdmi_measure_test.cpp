/*
 * Checks the receiver's low-level steps one at a time: video PLL programming, AVI and vendor
 * infoframe readers, timing measurement and 3D timing conversion. A test gives the source model a
 * signal or scripts register reads, calls one Hdmi function, then compares its result with
 * registers or timing records. Detection is not run, so tests that measure first fill in hdmi_rx()
 * and HDMI_STATUS by hand. The base fixture resets that shared state and clears the register log
 * before each test.
 */
#include <string>

#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_measure_test {

namespace {

using HdmiPllTest = HdmiTest;
using HdmiMeasureTest = HdmiTest;

TEST_F(HdmiPllTest, DividersByClockCountAndDepth)
{
    struct Case {
        int32_t b;
        uint32_t depth;
        int doubled;
        // In the first three rows m times b is 5632: twice the b gives half the m. With depth 1
        // the ratio m/n falls from 4/2 = 2 to 8/5 = 1.6.
        uint32_t bit9, bit8, m, n, o, band, s;
    } cases[] = {
        {1408, 0, 0, 1, 1, 4, 2, 0, 3, 0}, {2816, 0, 0, 0, 0, 2, 2, 0, 3, 0}, {704, 0, 0, 1, 1, 8, 2, 1, 3, 0},
        {1408, 1, 0, 1, 1, 8, 5, 0, 2, 0}, {281, 0, 1, 1, 1, 32, 2, 1, 5, 2}, {140, 0, 0, 1, 1, 48, 2, 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "b " << c.b << " depth " << c.depth);
        // Zeroed so that a 1 left by the previous row cannot stand in for one this call should
        // set.
        regs().poke(0xb800d024, 0);
        regs().poke(0xb800d048, 0);
        Printed([&] { EXPECT_EQ(Hdmi_SetVideoPLL(c.b, c.depth, c.doubled), 1); });
        EXPECT_EQ(field(0xb800d024, 9, 9), c.bit9);
        EXPECT_EQ(field(0xb800d048, 8, 8), c.bit8);
        // The register holds the divider less 2, so an m of 4 is stored as 2.
        EXPECT_EQ(field(0xb800d400, 31, 22) + 2, c.m);
        EXPECT_EQ(field(0xb800d400, 13, 6) + 2, c.n);
        EXPECT_EQ(field(0xb800d400, 14, 14), c.o);
        EXPECT_EQ(field(0xb800d400, 2, 0), c.band);
        EXPECT_EQ(field(0xb800d400, 4, 3), 3u);
        EXPECT_EQ(regs().peek(0xb800d414), c.s);
        EXPECT_EQ(field(0xb800d404, 13, 11), 7u);
    }
}

TEST_F(HdmiPllTest, NoClockWritesNothing)
{
    EXPECT_EQ(Hdmi_SetVideoPLL(0, 0, 0), 0);
    EXPECT_EQ(Hdmi_SetVideoPLL(-5, 0, 1), 0);
    // The log is empty only if the refusal comes before the first register access; reads would be
    // logged as well.
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(HdmiPllTest, AviReaders)
{
    sim::HdmiSource s = sim::hdmi_1080p60();
    // The top two bits of avi[5] are 11, which refers the reader to the extended field in bits 4-6
    // of avi[6]. That field is 4 here, and the answer is 3 + 4 = 7.
    s.avi[5] = 0xc0;
    s.avi[6] = 0x40;
    model().set_source(s);
    EXPECT_EQ(Hdmi_GetColorimetry(), 7u);
    // One byte serves both readers: the top two bits 10 give colorimetry 2, the low four bits give
    // AFD 0xa.
    s.avi[5] = 0x8a;
    model().set_source(s);
    EXPECT_EQ(Hdmi_GetColorimetry(), 2u);
    Printed([&] { EXPECT_EQ(Hdmi_ReadAFD(), 0xau); });
    s.avi[0] = 1;  // no AVI values
    model().set_source(s);
    EXPECT_EQ(Hdmi_GetColorimetry(), 0u);
    EXPECT_EQ(Hdmi_ReadAFD(), 0u);
}

TEST_F(HdmiPllTest, UnknownPhyPortStillPulsesTheReset)
{
    EXPECT_TRUE(has(Printed([&] { Hdmi_PhySetPort(3, 1); }), "unknow port"));
    EXPECT_EQ(field(0xb800da44, 20, 18), 7u);
    EXPECT_EQ(field(0xb800da44, 17, 16), 3u);
    EXPECT_EQ(field(0xb800da44, 4, 2), 0u);
    Hdmi_PhySetPort(1, 1);
    EXPECT_EQ(field(0xb800da44, 4, 2), 2u);
    EXPECT_EQ(field(0xb800da20, 7, 5), 2u);
}

TEST_F(HdmiMeasureTest, NoClockCountReturnsFourWithoutARegisterAccess)
{
    for (int mode : {0, 1, 2, 5, 7}) {
        // The null record is accepted in each mode because the function gives up before it uses
        // the pointer.
        EXPECT_EQ(Hdmi_OnlineMeasure(nullptr, mode), 4) << mode;
        EXPECT_EQ(Hdmi_OnlineMeasure(&hdmi_rx().gen, mode), 4) << mode;
    }
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(HdmiMeasureTest, OneShotTimesOutWhenBusyClearsOnTheTenthPoll)
{
    model().set_source(sim::hdmi_1080p60());
    hdmi_rx().b = 1408;
    HDMI_STATUS.store(4u << HDMI_STATUS_DEPTH_SHIFT);
    HDMI_TIMING_INFO t = {};
    // Eight busy polls still succeed and nine do not, which puts the limit between the ninth and
    // the tenth poll.
    model().set_measure_polls(8);  // clears on the ninth
    EXPECT_EQ(Hdmi_OnlineMeasure(&t, HDMI_MS_ONESHOT), 0);
    EXPECT_EQ(t.IVTotal, 1125u);
    EXPECT_EQ(t.IHTotal, 2200u);
    model().set_measure_polls(9);
    EXPECT_EQ(Hdmi_OnlineMeasure(&t, HDMI_MS_ONESHOT), 2);
    // The model is shared between tests, so the delay is put back to none.
    model().set_measure_polls(0);
}

TEST_F(HdmiMeasureTest, OddWidthIsMadeEvenAndOddTotalStays)
{
    sim::HdmiSource s = sim::hdmi_1080p60();
    s.h_active = 1921;
    model().set_source(s);
    hdmi_rx().b = 1408;
    HDMI_STATUS.store(4u << HDMI_STATUS_DEPTH_SHIFT);
    HDMI_TIMING_INFO t = {};
    Printed([&] { EXPECT_EQ(Hdmi_MeasureActive(&t, 1), 1); });
    EXPECT_EQ(t.h_act_len, 1920u);
    EXPECT_EQ(t.IVTotal, 1125u);
}

TEST_F(HdmiMeasureTest, ContinuousCheck)
{
    model().set_source(sim::hdmi_1080p60());
    hdmi_rx().b = 1408;
    // With a null record the continuous check compares against this stored timing, so changing a
    // field here plays the part of a source that changed.
    HDMI_TIMING_INFO& t = hdmi_rx().tx;
    t.IVTotal = 1125;  // the record holds the field + 1
    t.IHTotal = 2200;
    t.h_act_len = 1920;
    t.v_act_len = 1080;
    ConsoleCapture console;
    EXPECT_EQ(Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS), 0);  // not running
    Hdmi_OnlineMeasure(nullptr, HDMI_MS_CONTINUOUS_START);
    EXPECT_EQ(Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS), 0);
    EXPECT_EQ(drvif_Hdmi_OnlineMeasureOK(), 1);
    t.IHTotal = 2204;
    // The message looked for at the end prints the measured total in hexadecimal: 0x898 is 2200.
    EXPECT_EQ(Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS), 4);
    t.IHTotal = 2200;
    // Values that move between the two readings report no change.
    regs().script_reads(0xb8005938, {2200u << 3 | 1920u << 19, 2300u << 3 | 1920u << 19});
    EXPECT_EQ(Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS), 0);
    regs().clear_scripts();
    // The first result never comes: bounded, then 4.
    regs().script_reads(0xb8005930, {0});
    const uint64_t before = board().clock().uptime_ns();
    EXPECT_EQ(Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS), 4);
    EXPECT_LE(board().clock().uptime_ns() - before, 250000000u);
    // Without this the scripted zeros would also decide the next check, and not the removal of the
    // source.
    regs().clear_scripts();
    // The source went away: the measure stopped.
    model().remove_source();
    EXPECT_EQ(Hdmi_OnlineMeasure(nullptr, HDMI_MS_MODE_CONTINUOUS), 4);
    const std::string out = console.End();
    EXPECT_TRUE(has(out, "HDMI ONMS continuous mode not enable"));
    EXPECT_TRUE(has(out, "Htotal 898 miss match"));
    EXPECT_TRUE(has(out, "Measure  Stop Due to"));
}

TEST_F(HdmiMeasureTest, FramePackingTable)
{
    // The active height is the eyes plus the gaps between them: 2 x 1080 + 45 = 2205, and for the
    // interlaced row 4 x 540 + 23 + 22 + 23 = 2228. Unknown heights answer 10 and take v_start as
    // the gap: (1000 - 40) / 2 = 480. With 30 lines and a v_start of 41, the eye is 0.
    struct Case {
        uint32_t v_act, v_start, eye, space1, space2, divisor;
        uint8_t progressive;
        int result;
    } cases[] = {
        {2205, 41, 1080, 45, 0, 2, 1, 0},  {2228, 20, 540, 23, 22, 4, 0, 0}, {1005, 36, 480, 45, 0, 2, 1, 0},
        {1000, 40, 480, 40, 0, 2, 1, 10},  {30, 41, 0, 41, 0, 2, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v_act);
        HDMI_TIMING_INFO tx = {}, gen = {};
        tx.v_act_len = c.v_act;
        tx.IVStart = c.v_start;
        tx.IVTotal = 2250;
        tx.IVFreq = 240;
        tx.h_act_len = 1920;
        Printed([&] { EXPECT_EQ(Hdmi_FramePackingTiming(&tx, &gen), c.result); });
        EXPECT_EQ(gen.v_act_len, c.eye);
        EXPECT_EQ(gen.v_act_space1, c.space1);
        // The gap is written back to the input record as well.
        EXPECT_EQ(tx.v_act_space1, c.space1);
        EXPECT_EQ(gen.v_act_space2, c.space2);
        // The total is an integer division, so the interlaced row gives 2250 / 4 = 562, while the
        // frequency becomes 240 x 4 = 960.
        EXPECT_EQ(gen.IVTotal, 2250u / c.divisor);
        EXPECT_EQ(gen.IVFreq, 240u * c.divisor);
        EXPECT_EQ(gen.progressive, c.progressive);
        EXPECT_EQ(gen.h_act_len, 1920u);
    }
}

TEST_F(HdmiMeasureTest, VendorInfoframeStructure)
{
    sim::HdmiSource s = sim::hdmi_1080p60();
    s.vsif = true;
    s.video_format = 2;
    s.structure = 8;
    model().set_source(s);
    EXPECT_EQ(Hdmi_Get3DFormat(0), 8);
    EXPECT_TRUE(has(Printed([&] { EXPECT_EQ(Hdmi_Get3DFormat(4), 15); }), "3D mode 8 not support"));
    s.structure = 6;
    model().set_source(s);
    // Argument 3 answers -1 and gives no format yet; the 4 after the wait fetches it. 15 is the
    // answer when there is no usable 3D format.
    EXPECT_EQ(Hdmi_Get3DFormat(3), -1);
    Hdmi_Wait(20);
    EXPECT_EQ(Hdmi_Get3DFormat(4), 6);
    s.video_format = 0;  // no 3D present
    model().set_source(s);
    EXPECT_EQ(Hdmi_Get3DFormat(0), 15);
    s.vsif = false;
    model().set_source(s);
    EXPECT_EQ(Hdmi_Get3DFormat(0), 15);
    EXPECT_EQ(Hdmi_Get3DFormat(1), -1);
}

TEST_F(HdmiMeasureTest, PolicyTwoThreeDToTwoDChangesOnlyTheMode)
{
    HdmiRxState& rx = hdmi_rx();
    rx.policy_3d = 2;
    rx.buffers_3d = 1;
    rx.off_3d = 0;
    rx.to_2d = 1;
    rx.left_eye = 1;
    HDMI_TIMING_INFO tx = {}, gen = {};
    tx.fmt3d = HDMI3D_TOP_AND_BOTTOM;
    tx.IVTotal = 1125;
    tx.v_act_len = 1080;
    // Different from tx on purpose: a conversion that copied or rewrote the format would show.
    gen.fmt3d = HDMI3D_SIDE_BY_SIDE_FULL;
    Printed([&] { Hdmi_Set3DTiming(&tx, &gen); });
    EXPECT_EQ(gen.fmt3d, uint32_t(HDMI3D_SIDE_BY_SIDE_FULL));
    EXPECT_EQ(rx.opmode, uint32_t(HDMI_3D_OPMODE_HW_2DONLY_L));
}

TEST_F(HdmiMeasureTest, WaitSleepsFromTenMilliseconds)
{
    const uint64_t before = board().clock().uptime_ns();
    Hdmi_Wait(9);
    // Below 10 ms the clock does not move at all, so the same start time serves both checks.
    EXPECT_EQ(board().clock().uptime_ns() - before, 0u);
    Hdmi_Wait(10);
    EXPECT_EQ(board().clock().uptime_ns() - before, 10000000u);
}

}  // namespace

}  // namespace hdmi_measure_test
