/*
 * Checks how the scaler's frame buffers are placed, written and read, by running the driver's
 * set-up calls on simulated registers and comparing the result with numbers worked out by hand. A
 * test typically picks a panel, opens the memory region and stores picture sizes as display
 * information; the set-up call turns these into line and frame sizes, places slots and programs
 * addresses and control words. The order counts, since a placement fails while no region is open.
 * Slots, 3D record and current display outlast a call, so tests reset them where a later step
 * depends on it.
 */
#include "scaler/display/scaler_frame_buffers.h"

#include "scaler/display/scaler_memory.h"
#include "tests/scaler_display/scaler_2dcvt3d_fixture.h"

namespace scaler_frame_buffer_test {

namespace {

// The conversion's state starts and ends at its start values, since the
// capture rows of the 2D-to-3D conversion read it.
class FrameBufferTest : public Cvt3DTest {
protected:
    void TearDown() override
    {
        // The polling test sets this to -1, so that the apply bits never clear; left like that, a
        // later apply would run through its whole wait. The resets below likewise undo the PIP
        // types, the eye swap and the buffer addresses or 0x1234 markers that tests here write.
        sim::scaler().set_apply_clear_after(1);
        Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
        Scaler_Set3DInfo(SLR_3D_LR_SWAP, 0);
        for (uint32_t f : {SLR_3D_BUF_MAIN, SLR_3D_BUF_SECOND, SLR_3D_BUF_THIRD})
            Scaler_Set3DInfo(f, 0);
        Cvt3DTest::TearDown();
    }
    static void region() { quiet([] { drvif_memory_init(); }); }
    // Display d captures w x l pixels 4:2:2 8-bit of a detected ow x ol.
    static void capture(uint8_t d, uint16_t w, uint16_t l, uint16_t ow = 0, uint16_t ol = 0)
    {
        info(d, SLR_INPUT_CAP_WID, w);
        info(d, SLR_INPUT_CAP_LEN, l);
        info(d, SLR_INPUT_MEM_ACT_WID, w);
        info(d, SLR_INPUT_MEM_ACT_LEN, l);
        // A detected size of 0 stands for the captured one, which describes a picture without
        // scale-down. Passing 1920 x 1080 with a 960 x 540 capture makes the detected picture four
        // times as large, and that decides how much room a buffer gets.
        info(d, SLR_INPUT_ORG_IPH_ACT_WID, ow != 0 ? ow : w);
        info(d, SLR_INPUT_ORG_IPV_ACT_LEN, ol != 0 ? ol : l);
        Scaler_DispSetStatus(d, SLR_DISP_422CAP, 1);
    }
    static void main_capture(uint16_t w, uint16_t l, uint16_t ow = 0, uint16_t ol = 0) { capture(0, w, l, ow, ol); }
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
    // Adding 511 before clearing the low nine bits rounds up and leaves an exact multiple alone:
    // 1036800 is 2025 x 512 and stays, 1036801 becomes 1037312.
    static uint32_t round512(uint32_t x) { return (x + 511) & ~511u; }
    // The slot is placed and holds bytes: its size is bytes in 512-byte
    // units, with the guard of its placement.
    static bool holds(uint32_t slot, uint32_t bytes)
    {
        const ScalerMemSlot s = drvif_memory_get_slot(slot);
        // The upper bound matters as much as the lower: a buffer for 1036800 bytes may take at
        // most 1037312, so one with room for two pictures, or for the unscaled picture, fails the
        // check.
        return s.start != SLR_MEM_NO_ADDR && s.size >= round512(bytes) && s.size <= round512(bytes) + 512;
    }
    static bool is_free(uint32_t slot) { return drvif_memory_get_slot(slot).start == SLR_MEM_NO_ADDR; }
    static uint32_t start(uint32_t slot) { return drvif_memory_get_slot(slot).start; }
};

// 960 x 540 4:2:2 8-bit: 240 words a line, 129600 a frame, whose bursts
// program 1036800 bytes.
constexpr uint32_t kFrame960 = 1036800;

// A 4:2:2 8-bit pixel takes two bytes, so 1920 pixels are 3840 bytes or 480 words of 8 bytes. They
// split into 7 full bursts of 64 words and a rest of 32, hence 0x200007 with the count in the low
// half and 0x4020 with the rest in the low byte. Line step and picture size are programmed in
// bytes, 3840 and 4147200.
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

    // A line that fills its bursts exactly does not get a rest of 0: 128 words are 2 x 64, yet the
    // count is 1 and the rest 64.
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
    // The buffer is sized for the detected 1920 x 1080 picture although only 960 x 540 is
    // captured. 3840 x 1080 is 4147200 bytes, already a multiple of 512, and the placement guard
    // makes it 4147712.
    quiet([] { drvif_memory_set_capture_buffers(0, 0); });
    EXPECT_EQ(drvif_memory_get_slot(SLR_MEM_MAIN1).size, round512(unscaled) + 512);
    struct Case {
        uint32_t type;
        uint32_t size;
    };
    // Types 8, 10, 16 and 20 get only the captured size, 1036800 + 512 bytes, while type 12 keeps
    // the unscaled room. The slot is not freed between cases, so a repeated set-up must also
    // replace a slot by a smaller or larger one.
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
    // The control word goes out twice: 289 is 0x121 with bit 7 clear, then the same value with bit
    // 7 set. The mode, with bit 8 for three buffers, is thus in place before bit 7 starts the
    // capture.
    EXPECT_EQ(writes[writes.size() - 2].value, 289u);
    EXPECT_EQ(writes.back().value, 289u | 0x80);
    // Bottom-up reading of the three buffers, control 0xC1.
    const uint32_t w = 480;
    // A flipped picture is read upwards: the line step is -3840 as a 32-bit two's complement
    // value, and reading starts at the last line of a buffer. From the first line, the negative
    // step would leave the buffer at once.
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
    // 0x81 makes the capture look already running, so the check shows that a failed placement
    // actively stops it instead of merely not starting it.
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
    // 100 pixels are 200 bytes. Reading begins at the coarser position 192, which is pixel 96, and
    // the remaining 4 pixels are reported for dropping at the start of the line.
    drvif_memory_get_start_shift(0, 100, 0, &shift, &drop);
    EXPECT_EQ(shift, 192u);
    EXPECT_EQ(drop, 4);
    drvif_memory_get_start_shift(0, 0, 0, &shift, &drop);
    EXPECT_EQ(shift, 0u);
    EXPECT_EQ(drop, 0);
    quiet([] { drvif_memory_set_capture_buffers(1, 1); });
    info(0, SLR_INPUT_MEM_ACT_HSTA, 100);
    info(0, SLR_INPUT_MEM_ACT_WID, 1800);
    // The shift is added to both buffer addresses. The 4 surplus pixels must be fetched before
    // they can be dropped, so the width field is 1800 + 4. The line step stays at the captured 480
    // words, however much of the line is shown.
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
    // The two pictures lie 2205 - 540 = 1665 lines of 480 words apart, 6393600 bytes. With the
    // eyes swapped, reading starts that far into the first slot and the step to the other picture
    // is negative. Both address registers point into the first slot.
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
    // The window size counts in 512-byte units. Sixteen windows from the first address must end
    // inside the slot, otherwise the last one would overwrite what follows. The first address is
    // on a 2048-byte boundary, so it can lie above the slot's own start.
    const uint32_t size = Scaler_MpGetParam(SLR_MP_WINDOW_SIZE);
    const uint32_t first = peek(0xb8027230);
    EXPECT_EQ(first % 2048, 0u);
    const ScalerMemSlot s7 = drvif_memory_get_slot(SLR_MEM_SUB1);
    EXPECT_LE(first + 16 * size * 512, s7.start + s7.size) << "all windows inside slot 7";
    // The argument is a mask, not an index: bit 5 selects window 5, five window sizes past the
    // first address, and the number 5 also goes into bits 4 to 7 of the other register.
    quiet([] { drvif_memory_set_mp_window(1u << 5); });
    EXPECT_EQ(peek(0xb8027230), first + 5 * size * 512);
    EXPECT_EQ((peek(0xb8027454) >> 4) & 0xf, 5u);
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

// One buffer in frame-block mode: the second and third buffers of the 3D
// rows, their size (a picture, or two for a frame-sequential source) and
// the 3D record that keeps them.
TEST_F(FrameBufferTest, OneBufferRowsOfThe3DAndConversionCases)
{
    struct Case {
        const char* name;
        bool panel3d;
        uint8_t kind, structure, type;
        uint8_t convert;  // the user's 2D-to-3D switch
        uint32_t pictures;  // per buffer; 0: no second and third buffer
        const char* mainLine;
        bool stored;
    };
    const Case cases[] = {
        {"2D panel", false, 0, HDMI3D_2D, _SRC_HDMI, 0, 0, "[3D]scaler_memory main = ", false},
        {"side by side, flow 1", true, 2, HDMI3D_SIDE_BY_SIDE_HALF, _SRC_HDMI, 0, 1, "[3D]scaler_memory main = ",
         true},
        {"no structure on the PR panel", true, 2, HDMI3D_RSV0, _SRC_AV, 0, 2, "[3D][FS]scaler_memory main = ", true},
        {"2D-to-3D of a VO picture", true, 0, HDMI3D_2D, _SRC_VO, 1, 2, "[2Dcvt3D]scaler_memory main = ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_panel(c.panel3d ? default_panel() : panel_2d());
        region();
        set_source(0, c.type);
        main_capture(960, 540);
        set_3d(c.kind, c.structure, 0);
        state().userEnable = c.convert;
        for (uint32_t f : {SLR_3D_BUF_MAIN, SLR_3D_BUF_SECOND, SLR_3D_BUF_THIRD})
            Scaler_Set3DInfo(f, 0x1234);
        // The 0x1234 markers set above show whether this call wrote the 3D record: a case that
        // stores its buffers must replace them by the slot starts, and the 2D panel must leave
        // them.
        const std::string out = captured([] { drvif_memory_set_capture_buffers(0, 1); });
        const uint32_t each = c.pictures == 2 ? 2 * kFrame960 : kFrame960;
        EXPECT_TRUE(holds(SLR_MEM_MAIN1, each)) << drvif_memory_get_slot(SLR_MEM_MAIN1).size;
        EXPECT_EQ(peek(0xb8027208), start(SLR_MEM_MAIN1));
        EXPECT_EQ(count(out, c.mainLine), 1u) << out;
        if (c.pictures == 0) {
            EXPECT_TRUE(is_free(SLR_MEM_MAIN2));
            EXPECT_TRUE(is_free(SLR_MEM_MAIN3));
        } else {
            EXPECT_TRUE(holds(SLR_MEM_MAIN2, each));
            EXPECT_TRUE(holds(SLR_MEM_MAIN3, each));
        }
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_BUF_MAIN), c.stored ? start(SLR_MEM_MAIN1) : 0x1234u);
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_BUF_SECOND), c.stored ? start(SLR_MEM_MAIN2) : 0x1234u);
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_BUF_THIRD), c.stored ? start(SLR_MEM_MAIN3) : 0x1234u);
        // Bit 12 marks the frame-block mode and the low bits keep the 540 lines; the control word
        // is 0x81, without the bit 5 that the two-buffer line captures set.
        EXPECT_EQ(peek(0xb802721c) & 0x1fff, 0x1000u | 540);
        EXPECT_EQ(peek(0xb8027220), 0x81u);
        // A slot left by one row could satisfy holds() in the next, so nothing may stay placed.
        drvif_memory_free_slot(SLR_MEM_ALL);
    }
}

// The conversion of a source that is not VO waits for the second capture
// path: the capture stays stopped and nothing is placed.
TEST_F(FrameBufferTest, ConversionBeforeTheSecondPathRunsSkipsTheCapture)
{
    region();
    set_source(0, _SRC_HDMI);
    main_capture(960, 540);
    state().userEnable = 1;
    // The capture is made to look running and its address holds a marker. Turning 0xa1 into 0x01
    // clears bits 5 and 7 and keeps bit 0, while 0x5555 must survive.
    regs().poke(0xb8027220, 0xa1);
    regs().poke(0xb8027208, 0x5555);
    const std::string out = captured([] { drvif_memory_set_capture_buffers(0, 1); });
    EXPECT_EQ(count(out, "[2D3D] SKIP MEM_SET_CAP IN FLOW1"), 1u) << out;
    EXPECT_EQ(peek(0xb8027220), 0x01u);
    EXPECT_EQ(peek(0xb8027208), 0x5555u);
    EXPECT_TRUE(is_free(SLR_MEM_MAIN1));
    EXPECT_TRUE(is_free(SLR_MEM_MAIN3));
}

// The sub display captures through its own registers into slots 7 and 8,
// a picture each, without room for an unscaled one.
TEST_F(FrameBufferTest, SubCaptureUsesItsOwnRegistersAndSlots)
{
    use_panel(panel_2d());
    region();
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    capture(1, 960, 540, 1920, 1080);
    Scaler_DispSetStatus(1, SLR_DISP_10BIT, 1);  // the sub path has no 10-bit capture
    regs().poke(0xb8027208, 0x5555);
    regs().poke(0xb8027220, 0x81);
    quiet([] { drvif_memory_set_capture_buffers(1, 0); });
    EXPECT_EQ(peek(0xb8027228), 32u << 16 | 3);  // 240 words: 3 bursts and 48
    EXPECT_EQ(peek(0xb802722c), 64u << 8 | 48);
    EXPECT_EQ(peek(0xb8027234), 240u * 8);
    EXPECT_EQ(peek(0xb8027238), 240u * 8 * 540);
    EXPECT_TRUE(holds(SLR_MEM_SUB1, kFrame960));
    EXPECT_TRUE(holds(SLR_MEM_SUB2, kFrame960));
    EXPECT_EQ(peek(0xb8027230), start(SLR_MEM_SUB1));
    EXPECT_EQ(peek(0xb802723c), start(SLR_MEM_SUB2));
    EXPECT_EQ(peek(0xb8027244) & 0x1fff, 540u);
    EXPECT_EQ(peek(0xb8027248), 33u | 0x80);
    EXPECT_EQ(peek(0xb8027208), 0x5555u) << "the main path is left alone";
    EXPECT_EQ(peek(0xb8027220), 0x81u);
    EXPECT_TRUE(is_free(SLR_MEM_MAIN1));
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

// The zoom's single buffer: a frame block into slot 4, or lines into
// slot 5 behind the second address; room for the unscaled picture.
TEST_F(FrameBufferTest, ZoomedCaptureOfOneBuffer)
{
    use_panel(panel_2d());
    region();
    main_capture(960, 540);
    // In frame-block mode the whole picture is one run of 240 x 540 = 129600 words. That is 2025
    // bursts exactly, so the count is 2024 and the rest a full 64, and the line step is 0.
    std::string out = captured([] { drvif_memory_set_capture(0, 1, 0); });
    EXPECT_EQ(count(out, "TOTAL SIZE1 == 0"), 1u) << "no scale-down, no extra";
    EXPECT_EQ(peek(0xb802720c) & 0xffffff, 0u);
    EXPECT_EQ(peek(0xb8027200), 32u << 16 | 2024);
    EXPECT_EQ(peek(0xb8027204), 64u << 8 | 64);
    EXPECT_TRUE(holds(SLR_MEM_MAIN1, kFrame960));
    EXPECT_EQ(peek(0xb8027208), start(SLR_MEM_MAIN1));
    EXPECT_EQ(peek(0xb802721c) & 0x1fff, 0x1000u | 540);
    EXPECT_EQ(peek(0xb8027220), 0x81u);

    drvif_memory_free_slot(SLR_MEM_ALL);
    main_capture(960, 540, 1920, 1080);
    regs().poke(0xb8027208, 0x5555);
    // Line mode splits a single line again, 240 words as 3 bursts and 48, with a line step of 1920
    // bytes. The detected picture is now larger than the captured one, so the zero-extra message
    // is missing and the buffer takes 4147200 bytes.
    out = captured([] { drvif_memory_set_capture(1, 0, 1); });
    EXPECT_EQ(count(out, "TOTAL SIZE1 == 0"), 0u);
    EXPECT_EQ(peek(0xb802720c) & 0xffffff, 240u * 8);
    EXPECT_EQ(peek(0xb8027210) & 0xffffff, 240u * 8 * 540);
    EXPECT_EQ(peek(0xb8027200), 32u << 16 | 3);
    EXPECT_TRUE(holds(SLR_MEM_MAIN2, 480u * 8 * 1080));
    EXPECT_EQ(peek(0xb8027214), start(SLR_MEM_MAIN2));
    EXPECT_EQ(peek(0xb8027208), 0x5555u);
    EXPECT_EQ(peek(0xb802721c) & 0x1fff, 540u);
    EXPECT_EQ(peek(0xb8027220), 33u | 0x80);
}

// The raw dump captures 4:4:4 10-bit samples in one frame block on the
// main registers; only the stop and the status clear follow the current
// channel.
TEST_F(FrameBufferTest, RawCaptureOfTheMainPath)
{
    use_panel(panel_2d());
    constexpr uint32_t kRaw = 0x03000000;
    for (uint8_t d : {0, 1}) {
        SCOPED_TRACE(int(d));
        Scaler_SetCurDisplay(d);
        regs().poke(0xb8027248, 0xa1);
        regs().poke(0xb8027228, 0x5555);
        regs().poke(0xb802720c, 0xffffffff);
        // 1000 pixels of 30 bits: 469 words, 472 in units of 4; three lines.
        quiet([] { drvif_memory_set_raw_capture(kRaw, 3, 1000); });
        // Three lines of 472 words are 1416, or 22 bursts and a rest of 8. The rounding to units
        // of 4 comes before the multiplication: 3 x 469 = 1407 would give 21 bursts and 63.
        EXPECT_EQ(peek(0xb8027200), 32u << 16 | 22);
        EXPECT_EQ(peek(0xb8027204), 64u << 8 | 8);
        EXPECT_EQ(peek(0xb802720c), 0xff000000u);
        EXPECT_EQ(peek(0xb8027208), kRaw);
        EXPECT_EQ(peek(0xb802721c) & 0x1fff, 0x1000u | 3);
        EXPECT_EQ(peek(0xb8027220), 0x81u);
        EXPECT_EQ(peek(0xb8027228), 0x5555u);
        EXPECT_EQ(peek(0xb8027248), d == 1 ? 0x01u : 0xa1u);
    }
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

// The third buffer of either display (the main one placed first, the sub
// one on its first two); without allocation its slot is freed and the
// address left, and three-buffer mode is set either way.
TEST_F(FrameBufferTest, ThirdBufferOfEitherDisplay)
{
    use_panel(panel_2d());
    region();
    main_capture(960, 540, 1920, 1080);
    capture(1, 960, 540, 1920, 1080);
    const struct {
        uint8_t display;
        uint32_t slot, address, control, bytes;
    } cases[] = {
        {0, SLR_MEM_MAIN3, 0xb8027218, 0xb8027220, 480u * 8 * 1080},  // room for the unscaled picture
        {1, SLR_MEM_SUB3, 0xb8027240, 0xb8027248, kFrame960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.display));
        Scaler_SetCurDisplay(c.display);
        if (c.display == SLR_SUB_DISPLAY)
            quiet([] { drvif_memory_set_capture_buffers(1, 1); });
        // Starting from 0x81 shows that the call adds bit 8 and keeps the other bits, with or
        // without allocation. After the freeing the address register still holds its old value, so
        // it does not tell whether the slot exists.
        regs().poke(c.control, 0x81);
        quiet([] { drvif_memory_set_third_buffer(1, 1); });
        EXPECT_TRUE(holds(c.slot, c.bytes)) << drvif_memory_get_slot(c.slot).size;
        EXPECT_EQ(peek(c.address), start(c.slot));
        EXPECT_EQ(peek(c.control), 0x181u);
        regs().poke(c.address, 0x5555);
        regs().poke(c.control, 0x81);
        quiet([] { drvif_memory_set_third_buffer(0, 1); });
        EXPECT_TRUE(is_free(c.slot));
        EXPECT_EQ(peek(c.address), 0x5555u);
        EXPECT_EQ(peek(c.control), 0x181u);
    }
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

// A set-up sizes its line once: each size query prints its lines once.
TEST_F(FrameBufferTest, CaptureSetUpPrintsItsSizeLinesOnce)
{
    use_panel(panel_2d());
    region();
    main_capture(960, 540);
    Scaler_DispSetStatus(0, SLR_DISP_422CAP, 0);  // 4:4:4 8-bit prints the line size
    std::string out = captured([] { drvif_memory_set_capture(0, 1, 0); });
    EXPECT_EQ(count(out, "memory_get_line_size LineSize="), 4u) << "captured and unscaled size: " << out;
    out = captured([] { drvif_memory_set_capture_buffers(1, 1); });
    EXPECT_EQ(count(out, "memory_get_line_size LineSize="), 4u) << out;

    // The second path's first step sizes the 2D-to-3D capture.
    use_panel(default_panel());
    state().userEnable = 1;
    state().vgip2CurState = 1;
    out = captured([] { drvif_memory_set_capture(0, 1, 0); });
    EXPECT_EQ(count(out, "[2D3D] Cap Wid/Len/10B/422["), 1u) << out;
}

TEST_F(FrameBufferTest, ApplyWaitGivesUpAfter31Polls)
{
    EXPECT_EQ(drvif_memory_apply_display_dbuffer(), 0);
    // With -1 the bits stay set, so the call must end by its own limit and report that with 1. The
    // log is emptied next, to keep the reads of the successful call above out of the count.
    sim::scaler().set_apply_clear_after(-1);
    regs().clear_log();
    EXPECT_EQ(drvif_memory_apply_display_dbuffer(), 1);
    size_t reads = 0;
    for (const sim::RegAccess& a : regs().log_of(0xb8027330))
        reads += a.kind == sim::RegAccess::Read ? 1 : 0;
    EXPECT_EQ(reads, 31u + 1) << "the set-bits read and 31 polls";
}

}  // namespace

}  // namespace scaler_frame_buffer_test
