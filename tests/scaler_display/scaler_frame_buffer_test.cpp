#include "scaler/display/scaler_frame_buffers.h"

#include "scaler/display/scaler_memory.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace {

class FrameBufferTest : public ScalerAppTest {
protected:
    void TearDown() override
    {
        sim::scaler().set_apply_clear_after(1);
        Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
        Scaler_Set3DInfo(SLR_3D_LR_SWAP, 0);
        ScalerAppTest::TearDown();
    }
    static void region() { quiet([] { drvif_memory_init(); }); }
    // Display 0 captures w x l pixels 4:2:2 8-bit of a detected ow x ol.
    static void main_capture(uint16_t w, uint16_t l, uint16_t ow = 0, uint16_t ol = 0)
    {
        info(0, SLR_INPUT_CAP_WID, w);
        info(0, SLR_INPUT_CAP_LEN, l);
        info(0, SLR_INPUT_MEM_ACT_WID, w);
        info(0, SLR_INPUT_MEM_ACT_LEN, l);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, ow != 0 ? ow : w);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, ol != 0 ? ol : l);
        Scaler_DispSetStatus(0, SLR_DISP_422CAP, 1);
    }
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
    static uint32_t round512(uint32_t x) { return (x + 511) & ~511u; }
};

TEST_F(FrameBufferTest, CaptureLineOf1920PixelsIn64WordBursts)
{
    use_panel(panel_2d());
    region();
    main_capture(1920, 1080);
    EXPECT_EQ(drvif_memory_get_capture_size(0, 0), 480u);
    EXPECT_EQ(drvif_memory_get_capture_size(0, 1), 480u * 1080);
    quiet([] { drvif_memory_set_capture_buffers(1, 0); });
    EXPECT_EQ(peek(0xb8027200), 0x200007u);
    EXPECT_EQ(peek(0xb8027204), 0x4020u);
    EXPECT_EQ(peek(0xb802720c), 480u * 8);
    EXPECT_EQ(peek(0xb8027210), 480u * 8 * 1080);
    EXPECT_EQ(peek(0xb802721c) & 0x1fff, 1080u);
    EXPECT_EQ(peek(0xb8027220), 33u | 0x80);
    EXPECT_EQ(peek(0xb8027208), drvif_memory_get_slot_addr(SLR_MEM_MAIN1));
    EXPECT_EQ(peek(0xb8027214), drvif_memory_get_slot_addr(SLR_MEM_MAIN2));

    main_capture(512, 100);  // 128 words
    quiet([] { drvif_memory_set_capture_buffers(0, 0); });
    EXPECT_EQ(peek(0xb8027200), 0x200001u);
    EXPECT_EQ(peek(0xb8027204), 0x4040u);
}

TEST_F(FrameBufferTest, ScaledDownBuffersLeaveRoomForTheUnscaledPicture)
{
    use_panel(panel_2d());
    region();
    main_capture(960, 540, 1920, 1080);
    const uint32_t frame = 240u * 8 * 540;
    const uint32_t unscaled = 480u * 8 * 1080;
    quiet([] { drvif_memory_set_capture_buffers(0, 0); });
    EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_MAIN1).size, round512(unscaled) + 512);
    struct Case {
        uint32_t type;
        uint32_t size;
    };
    for (const Case& c : {Case{8, frame}, Case{10, frame}, Case{16, frame}, Case{20, frame}, Case{12, unscaled}}) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, c.type);
        quiet([] { drvif_memory_set_capture_buffers(0, 0); });
        EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_MAIN1).size, round512(c.size) + 512) << c.type;
    }
}

TEST_F(FrameBufferTest, FlippedPanelPlacesTheThirdBufferFirst)
{
    use_panel(panel_2d());
    Scaler_SetPanelFlip(1);
    region();
    main_capture(1920, 1080);
    Scaler_DispSetStatus(0, SLR_DISP_VFLIP, 1);
    regs().clear_log();
    quiet([] { drvif_memory_set_frame_buffers(); });
    const ScalerMemSlot third = drvif_memory_get_slot(SLR_MEM_MAIN3);
    ASSERT_NE(third.start, SLR_MEM_NO_ADDR);
    EXPECT_EQ(peek(0xb8027218), third.start);
    EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_MAIN2).start + drvif_memory_get_slot(SLR_MEM_MAIN2).size, third.start);
    const std::vector<sim::RegAccess> writes = regs().writes_of(0xb8027220);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].value, 289u);
    EXPECT_EQ(writes.back().value, 289u | 0x80);
    // Bottom-up reading of the three buffers, control 0xC1.
    const uint32_t w = 480;
    EXPECT_EQ(peek(0xb8027314), uint32_t(-int32_t(w * 8)));
    EXPECT_EQ(peek(0xb802730c), drvif_memory_last_line_addr(drvif_memory_get_slot_addr(SLR_MEM_MAIN1), 1080, w));
    EXPECT_EQ(peek(0xb802731c), drvif_memory_last_line_addr(drvif_memory_get_slot_addr(SLR_MEM_MAIN2), 1080, w));
    EXPECT_EQ(peek(0xb8027320), drvif_memory_last_line_addr(third.start, 1080, w));
    EXPECT_EQ(peek(0xb8027328), 0xC1u);
    EXPECT_EQ(peek(0xb802732c), 0x0Cu);
}

TEST_F(FrameBufferTest, AFailedPlacementLeavesCaptureAndReadingOff)
{
    use_panel(panel_2d());
    main_capture(1920, 1080);  // no region: every placement fails
    regs().poke(0xb8027220, 0x81);
    const std::string out = captured([] { drvif_memory_set_frame_buffers(); });
    EXPECT_EQ(peek(0xb8027220) & 0x81, 0u);
    EXPECT_EQ(peek(0xb8027328) & 1, 0u);
    EXPECT_EQ(peek(0xb8027208), 0u) << "no -1 reaches the address registers";
    EXPECT_EQ(peek(0xb802730c), 0u);
    EXPECT_EQ(drvif_memory_capture_failed(0), 1);
    EXPECT_NE(out.find("not placed"), std::string::npos) << out;
    // A later set-up with a region runs both again.
    region();
    quiet([] { drvif_memory_set_frame_buffers(); });
    EXPECT_EQ(drvif_memory_capture_failed(0), 0);
    EXPECT_EQ(peek(0xb8027220) & 0x81, 0x81u);
    EXPECT_EQ(peek(0xb8027328), 0x41u);
}

TEST_F(FrameBufferTest, ReadingStartsInsideTheCapturedPicture)
{
    use_panel(panel_2d());
    region();
    main_capture(1920, 1080);
    uint32_t shift = 0;
    uint16_t drop = 0;
    drvif_memory_get_start_shift(0, 100, 0, &shift, &drop);
    EXPECT_EQ(shift, 192u);
    EXPECT_EQ(drop, 4);
    drvif_memory_get_start_shift(0, 0, 0, &shift, &drop);
    EXPECT_EQ(shift, 0u);
    EXPECT_EQ(drop, 0);
    quiet([] { drvif_memory_set_capture_buffers(1, 1); });
    info(0, SLR_INPUT_MEM_ACT_HSTA, 100);
    info(0, SLR_INPUT_MEM_ACT_WID, 1800);
    quiet([] { drvif_memory_set_main_display(1); });
    EXPECT_EQ(peek(0xb8027310), 4u);
    EXPECT_EQ(peek(0xb802730c), drvif_memory_get_slot_addr(SLR_MEM_MAIN1) + 192);
    EXPECT_EQ(peek(0xb802731c), drvif_memory_get_slot_addr(SLR_MEM_MAIN2) + 192);
    EXPECT_EQ((peek(0xb8027304) >> 8) & 0xfff, 1804u);
    EXPECT_EQ(peek(0xb8027314), 480u * 8);
    EXPECT_EQ(peek(0xb8027318), 1080u * 480 * 8);
}

TEST_F(FrameBufferTest, ThreeDReadingOfOneEye)
{
    region();
    main_capture(1920, 1080);
    quiet([] { drvif_memory_set_capture_buffers(1, 1); });
    const uint32_t a1 = drvif_memory_get_slot_addr(SLR_MEM_MAIN1);
    const uint32_t a2 = drvif_memory_get_slot_addr(SLR_MEM_MAIN2);
    // Side by side shown as 2D, right eye: half a line on.
    set_3d(3, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    quiet([] { drvif_memory_set_main_display(0); });
    EXPECT_EQ(peek(0xb802730c), a1 + 240 * 8);
    EXPECT_EQ(peek(0xb802731c), a2 + 240 * 8);
    // Frame packing on kind 2 with the eyes swapped: the second picture lies before.
    set_3d(2, HDMI3D_FRAME_PACKING, 1);
    info(0, SLR_INPUT_DISP_LEN, 1080);
    info(0, SLR_INPUT_CAP_LEN, 2205);
    Scaler_Set3DInfo(SLR_3D_LR_SWAP, 1);
    quiet([] { drvif_memory_set_main_display(0); });
    const int32_t o = int32_t((2205 - 540) * 480);
    EXPECT_EQ(int32_t(peek(0xb8027318)), -o * 8);
    EXPECT_EQ(peek(0xb802730c), a1 + uint32_t(o * 8));
    EXPECT_EQ(peek(0xb802731c), a1 + uint32_t(o * 8));
}

TEST_F(FrameBufferTest, MultiPictureFetchWordAndWindowMove)
{
    use_panel(panel_2d());
    region();
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    info(1, SLR_INPUT_MEM_ACT_WID, 1920);
    info(1, SLR_INPUT_CAP_WID, 240);
    info(1, SLR_INPUT_CAP_LEN, 270);
    Scaler_DispSetStatus(1, SLR_DISP_422CAP, 1);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 16);
    Scaler_MpSetParam(SLR_MP_WINDOW_COUNT, 16);
    Scaler_MpSetParam(SLR_MP_WINDOW_MASK_LO, 1);
    quiet([] { drvif_memory_set_mp_fetch(); });
    EXPECT_EQ(peek(0xb802745c) & 0xffff, 0x1b7fu);
    EXPECT_EQ(peek(0xb8027450) & 0xffff, 0xffffu);

    quiet([] { drvif_memory_set_mp_capture(); });
    const uint32_t size = Scaler_MpGetParam(SLR_MP_WINDOW_SIZE);
    const uint32_t first = peek(0xb8027230);
    EXPECT_EQ(first % 2048, 0u);
    const ScalerMemSlot s7 = drvif_memory_get_slot(SLR_MEM_SUB1);
    EXPECT_LE(first + 16 * size * 512, s7.start + s7.size) << "all windows inside slot 7";
    quiet([] { drvif_memory_set_mp_window(1u << 5); });
    EXPECT_EQ(peek(0xb8027230), first + 5 * size * 512);
    EXPECT_EQ((peek(0xb8027454) >> 4) & 0xf, 5u);
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

TEST_F(FrameBufferTest, ApplyWaitGivesUpAfter31Polls)
{
    EXPECT_EQ(drvif_memory_apply_display_dbuffer(), 0);
    sim::scaler().set_apply_clear_after(-1);
    regs().clear_log();
    EXPECT_EQ(drvif_memory_apply_display_dbuffer(), 1);
    size_t reads = 0;
    for (const sim::RegAccess& a : regs().log_of(0xb8027330))
        reads += a.kind == sim::RegAccess::Read ? 1 : 0;
    EXPECT_EQ(reads, 31u + 1) << "the set-bits read and 31 polls";
}

}  // namespace
