// The 3D DMA: its buffers, line sizes, split windows, the interlaced
// frame-packing window and the refusals.
#include <string>

#include "sim/board/platform_driver.h"
#include "tests/inputs/hdmi_fixture.h"
#include "tests/common/console_capture.h"

namespace hdmi_3ddma_test {

namespace {

// Puts plain timing structures into the 3D DMA code and reads the registers back. Most expected
// values follow from one raster of 2200 by 1125, so changing a total in timing_1080 moves the
// window starts too.
class Hdmi3DDmaTest : public HdmiTest {
protected:
    // Totals are in pixels and lines, and IVFreq is in tenths of a hertz, so 600 is 60 Hz. Fields
    // not named here stay zero, among them the sync polarity and the vertical start, which the
    // tests that need them set afterwards.
    static HDMI_TIMING_INFO timing_1080(uint32_t depth, uint32_t color, uint32_t fmt3d = HDMI3D_FRAME_PACKING)
    {
        HDMI_TIMING_INFO t = {};
        t.depth = depth;
        t.color = color;
        t.progressive = 1;
        t.fmt3d = fmt3d;
        t.IHTotal = 2200;
        t.IVTotal = 1125;
        t.h_act_len = 1920;
        t.v_act_len = 1080;
        t.IVFreq = 600;
        return t;
    }
    // With a null timing the set-up works from hdmi_rx().tx and gen, so a test must fill those
    // first. The helper itself expects 0, which is why a refused mode has to be tried with a
    // direct call.
    static std::string quiet_setup(uint32_t mode)
    {
        return Printed([&] { EXPECT_EQ(Hdmi_Setup3DDMA(nullptr, mode), 0); });
    }
};

// Read as blocks of 32 plus a remainder, the rows come to 7 * 32 + 16 = 240 and 6 * 32 + 33 = 225.
// The second would also divide as 7 blocks and 1 left over, but the expected split keeps one block
// fewer and a remainder of 33.
TEST_F(Hdmi3DDmaTest, LineSizes)
{
    struct Case {
        uint32_t depth, color, rem, num;
    } cases[] = {{0, 1, 16, 7}, {1, 3, 33, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        HDMI_3DDMA_BUF buf[4] = {};
        const HDMI_TIMING_INFO t = timing_1080(c.depth, c.color);
        Printed([&] { EXPECT_EQ(Hdmi_3DDmaSetBuffers(buf, &t, HDMI_3D_OPMODE_HW), 0); });
        EXPECT_EQ(field(0xb8005810, 5, 0), c.rem);
        EXPECT_EQ(field(0xb8005810, 13, 8), 32u);
        EXPECT_EQ(field(0xb8005814, 7, 0), c.num);
        EXPECT_EQ(field(0xb8005814, 14, 8), 32u);
    }
}

TEST_F(Hdmi3DDmaTest, BuffersAndAFailedAllocation)
{
    hdmi_rx().off_3d = 0;
    std::string out = Printed([&] { Hdmi_3DBufferAlloc(); });
    EXPECT_EQ(hdmi_rx().buffers_3d, 1u);
    for (const HDMI_3DDMA_BUF& b : hdmi_rx().dma3d.buf)
        EXPECT_NE(b.address, nullptr);
    // 8100 KB is 8294400 bytes, which is 1920 * 1080 pixels at four bytes each.
    EXPECT_TRUE(has(out, "(8100 KB)\n"));

    // The third allocation fails: none are kept.
    Hdmi_3DBufferFree();
    board().auth().refuse_allocation_after(2);
    out = Printed([&] { Hdmi_3DBufferAlloc(); });
    // The refusal is lifted before anything else allocates, since it is a setting of the board and
    // not of the one call.
    board().auth().refuse_allocation(false);
    EXPECT_TRUE(has(out, "malloc HDMI buffer fail ......................................."));
    EXPECT_EQ(hdmi_rx().buffers_3d, 0u);
    for (const HDMI_3DDMA_BUF& b : hdmi_rx().dma3d.buf)
        EXPECT_EQ(b.address, nullptr);

    // 3D off: nothing allocated.
    hdmi_rx().off_3d = 1;
    // The failed attempt left the pointers null, so a non-null address after this call could only
    // come from an allocation made with 3D off.
    Hdmi_3DBufferAlloc();
    EXPECT_EQ(hdmi_rx().dma3d.buf[0].address, nullptr);
}

TEST_F(Hdmi3DDmaTest, FrameDoublingWritesThreeIdenticalWindows)
{
    const HDMI_TIMING_INFO t = timing_1080(0, 1);
    Hdmi_3DDmaSetSplit(&t, 1);
    const uint32_t start = (1125 * 2200 + 4) / 8;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(regs().peek(0xb8005840 + 8 * i), (start / 2200) | (start % 2200) << 16) << i;
        EXPECT_EQ(regs().peek(0xb8005844 + 8 * i), regs().peek(0xb8005844)) << i;
    }
    EXPECT_EQ(regs().peek(0xb8005858), 0u);  // no fourth window
    EXPECT_EQ(field(0xb800583c, 25, 24), 3u);
    EXPECT_EQ(field(0xb800583c, 20, 0), 3u);
}

TEST_F(Hdmi3DDmaTest, ModesAndRefusals)
{
    hdmi_rx().off_3d = 0;
    Printed([&] { Hdmi_3DBufferAlloc(); });
    hdmi_rx().tx = timing_1080(0, 1);
    hdmi_rx().tx.polarity = 1;
    hdmi_rx().gen = timing_1080(0, 1);
    quiet_setup(HDMI_3D_OPMODE_HW);
    EXPECT_EQ(field(0xb8005810, 19, 19), 1u);
    EXPECT_EQ(field(0xb8005810, 22, 20), 4u);
    EXPECT_EQ(field(0xb8005810, 17, 16), 1u);
    EXPECT_EQ(field(0xb8005800, 23, 21), 7u);  // sync inversion 3, applied
    EXPECT_EQ(regs().peek(0xb8005828), hdmi_rx().dma3d.buf[1].physical);
    EXPECT_EQ(regs().peek(0xb8005824), hdmi_rx().dma3d.buf[2].physical);

    quiet_setup(HDMI_3D_OPMODE_HW_2DONLY_R);
    EXPECT_EQ(field(0xb8005810, 22, 20), 7u);
    EXPECT_EQ(regs().peek(0xb800582c), hdmi_rx().dma3d.buf[1].physical);
    regs().poke(0xb8005838, 0);  // bank 1 holds the pictures
    // Both start at 1 so that the 0 expected for the right eye has to be written by the call.
    uint32_t left = 1, right = 1;
    Hdmi_Get3DReadBuffers(nullptr, &left, &right);
    EXPECT_EQ(left, hdmi_rx().dma3d.buf[1].physical);
    EXPECT_EQ(right, 0u);

    // The log is emptied first so that it shows the refused mode touches no register at all,
    // neither reading nor writing, before it returns 7.
    regs().clear_log();
    EXPECT_EQ(Hdmi_Setup3DDMA(nullptr, 4), 7);
    EXPECT_TRUE(regs().log().empty());

    // Too narrow a line, or no line length: the DMA stays off.
    struct Bad {
        uint32_t width, htotal;
    } bad[] = {{16, 2200}, {1920, 0}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.width);
        hdmi_rx().gen.h_act_len = b.width;
        hdmi_rx().gen.IHTotal = b.htotal;
        // The set-up still returns 0 here, as the helper expects; only the cleared enable bits
        // tell that the DMA did not start. A caller can't take the result as proof that it runs.
        quiet_setup(HDMI_3D_OPMODE_HW);
        EXPECT_EQ(field(0xb8005810, 19, 19), 0u);
        EXPECT_EQ(field(0xb8005800, 24, 24), 0u);
    }
}

TEST_F(Hdmi3DDmaTest, InterlacedFramePackingShownIn2D)
{
    struct Case {
        uint32_t v_start;
        uint8_t shifted;
        uint32_t start_line;
    } cases[] = {
        {10, 1, 0},     // start beyond two lines: moved back by two
        {5000, 0, 0},   // window above the first line: clamped to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v_start);
        hdmi_rx().to_2d = 1;
        HDMI_TIMING_INFO tx = timing_1080(0, 1);
        tx.IVTotal = 2250;
        HDMI_TIMING_INFO gen = tx;
        gen.progressive = 0;
        gen.IVStart = c.v_start;
        gen.v_act_len = 540;
        gen.v_act_space1 = 23;
        ConsoleCapture console;
        // The capture set-up decides whether the start is shifted and the split depends on that
        // decision, so the two calls keep this order.
        Hdmi_3DCaptureSetup(&tx, &gen);
        Hdmi_3DDmaSetSplit(&gen, 0);
        const std::string out = console.End();
        EXPECT_EQ(Hdmi_IsFpInterlaced(), 1);
        EXPECT_EQ(Hdmi_IsVStartShifted(), c.shifted);
        EXPECT_TRUE(has(out, "[HDMI] FP1080i 3Dto2D mode"));
        if (c.shifted != 0) {
            const uint32_t start = (2250 * 2200 + 1) / 2 - (c.v_start + 23 + 1080) * 2200 - 2 * 2200;
            EXPECT_EQ(field(0xb8005808, 7, 0), (start / 2200) & 0xff);
            EXPECT_EQ(field(0xb8005840, 12, 0), 4095u);  // shifted: the split is parked
        } else {
            EXPECT_EQ(field(0xb8005808, 20, 0), c.start_line);
            EXPECT_EQ(field(0xb800580c, 7, 0), 2u);
        }
    }
}

TEST_F(Hdmi3DDmaTest, VsyncPollsGiveUp)
{
    const uint64_t before = board().clock().uptime_ns();
    EXPECT_EQ(Hdmi_WaitInputVsync(), 0);
    // Time is taken from the board's simulated clock, so the limits of 200 and 400 ms bound the
    // polling itself and don't depend on how fast the host runs.
    const uint64_t waited = board().clock().uptime_ns() - before;
    EXPECT_GE(waited, 200000000u);
    EXPECT_LT(waited, 400000000u);
}

}  // namespace

}  // namespace hdmi_3ddma_test
