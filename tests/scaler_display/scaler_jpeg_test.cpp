/*
 * Exercises the scaler's JPEG picture path on simulated registers: placing the input window,
 * setting up capture memory, timing the main and sub displays, switching buffers and handing the
 * hardware back to live video. The tests call the driver, then read the registers it programmed or
 * the text it printed. Setting the window stops the scaler task, and leaving the path restores the
 * capture limits before the task runs again, so the task state is shared and is reset in
 * tear-down. Tests that set up a display take the scaler memory region first.
 */
#include "scaler/display/scaler_jpeg.h"

#include "scaler/control/scaler_api.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/pq/scaler_color.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_jpeg_test {

namespace {

// Both window registers hold the start in the upper half and the size in the lower.
constexpr uint32_t kVgipHWindow = 0xb8022218;
constexpr uint32_t kVgipVWindow = 0xb802221c;
constexpr uint32_t kSdControl = 0xb8025204;
constexpr uint32_t kSdSize = 0xb802522c;
constexpr uint32_t kMainActiveH = 0xb8028120;
constexpr uint32_t kMainDisplayAddress = 0xb802730c;
constexpr uint32_t kBuffer = 0x02000000;
constexpr uint32_t kMainCaptureControl = 0xb8027220;  // bit 1 freezes the capture
constexpr uint32_t kCaptureFreeze = 1u << 1;

class JpegTest : public ScalerAppTest {
protected:
    // Window setup leaves the scaler task stopped, and a refused restore keeps it so. Running it
    // here, before the base class takes the fixture down, keeps that state out of the next test.
    void TearDown() override
    {
        Scaler_Run();
        ScalerAppTest::TearDown();
    }
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
};

TEST_F(JpegTest, Setting3PlacesAndCentresTheWindow)
{
    use_panel(panel_2d());
    struct Case {
        const char* name;
        JpegSize src, dst;
        uint32_t step;
        uint16_t hOffset, hStart, srcWidth, dstWidth;
        bool hDown, vDown;
    };
    // A destination 720 lines high is fitted into a 1280-pixel frame. Narrower pictures are
    // centred: 960 leaves (1280 - 960) / 2 = 160 on each side, so the window starts 160 earlier
    // and is 1280 wide. A step of 1280 does the same for 640 pixels, giving 320, while the same
    // picture without a step keeps its own width. The sources of 2048 and 2560 pixels count from
    // 700 instead of 1000.
    const Case cases[] = {
        {"1080 to 720", {1920, 1080}, {1280, 720}, 0, 0, 1000, 1920, 1280, true, true},
        {"960 wide to 720 high", {960, 540}, {960, 720}, 0, 160, 1000 - 160, 1280, 1280, false, false},
        {"640 x 480 with a step", {640, 480}, {640, 480}, 1280, 320, 1000 - 320, 1280, 1280, false, false},
        {"640 x 480 without", {640, 480}, {640, 480}, 0, 0, 1000, 640, 640, false, false},
        {"wide source", {2048, 1080}, {1280, 720}, 0, 0, 700, 2048, 1280, true, true},
        // Wider than the frame: the middle of the source, inside it.
        {"1920 wide to 720 high", {1920, 1080}, {1920, 720}, 0, 0, 1000 + 320, 1280, 1280, false, true},
        {"2560 wide to 1920 x 720", {2560, 1440}, {1920, 720}, 0, 0, 700 + 426, 1708, 1280, true, true},
    };
    for (const Case& c : cases) {
        // The odd fill values show which fields the driver writes: hOffset must be replaced, and
        // unused must come back as 0xeeee.
        JpegDispRect out{0xffff, 0xeeee, 0, 0};
        quiet([&] { scaler_jpeg_im_domain_setting3(&out, kBuffer, JpegPoint{0, 0}, c.src, c.dst, 0x40, c.step); });
        EXPECT_EQ(out.hOffset, c.hOffset) << c.name;
        EXPECT_EQ(out.unused, 0xeeee) << c.name;
        // The reported size is the destination asked for, not the widened window: the 960-pixel
        // row reports 960 although 1280 is programmed.
        EXPECT_EQ(out.width, c.dst.width) << c.name;
        EXPECT_EQ(out.height, c.dst.height) << c.name;
        // In the last row 1280 of the 1920 destination pixels show 2560 x 1280 / 1920 = 1706.7
        // source pixels, programmed as 1708. The rest is split evenly, (2560 - 1708) / 2 = 426,
        // which moves the start from 700 to 1126.
        EXPECT_EQ(peek(kVgipHWindow), uint32_t(c.hStart) << 16 | c.srcWidth) << c.name;
        EXPECT_EQ(peek(kVgipVWindow), 23u << 16 | c.src.height) << c.name;
        EXPECT_EQ(peek(kSdSize) & 0xfff, c.dstWidth) << c.name;
        const uint32_t sd = peek(kSdControl);
        // The scale bits follow the programmed sizes. A 1920-pixel source cropped to 1280 needs no
        // horizontal scaling, while its 1080 lines still have to come down to 720.
        EXPECT_EQ((sd & 1) != 0, c.hDown) << c.name;
        EXPECT_EQ((sd & 2) != 0, c.vDown) << c.name;
        EXPECT_EQ((sd >> 2) & 3, c.vDown ? 2u : 0u) << c.name;
        EXPECT_EQ(sd & 0x00ff1300, 0x00401100u) << c.name;  // byte, bits 12 and 8 set, 9 clear
        EXPECT_EQ(Scaler_DispGetScaleFlag(0, 8) != 0, c.hDown) << c.name;
        EXPECT_EQ(peek(0xb8027208), kBuffer) << c.name;
        EXPECT_NE(Scaler_IsTaskStopped(), 0) << c.name;
    }
}

TEST_F(JpegTest, CaptureMemoryOfA1280By720Frame)
{
    quiet([] { scaler_jpeg_set_capture_mem(kBuffer, JpegCaptureSize{1280, 720}, 0, 0); });
    // 640 words a line, 460800 a frame: 7199 full bursts and a full last.
    EXPECT_EQ(peek(0xb8027200), 7199u | 32u << 16);
    EXPECT_EQ(peek(0xb8027204), 64u << 8 | 64u);
    EXPECT_EQ(peek(0xb802720c) & 0xffffff, 0u);
    EXPECT_EQ(peek(0xb802721c) & 0x1fff, 720u | 0x1000);
    EXPECT_EQ(peek(0xb8027220), 0x81u);
    EXPECT_EQ(peek(0xb8027328), 1u);

    // Line mode with a step, 3D on a flipped panel showing flipped.
    Scaler_SetPanelFlip(1);
    Scaler_DispSetStatus(0, SLR_DISP_VFLIP, 1);
    quiet([] { scaler_jpeg_set_capture_mem(kBuffer, JpegCaptureSize{1000, 10}, 1, 0x1234); });
    EXPECT_EQ(peek(0xb802720c) & 0xffffff, 0x1234u);
    EXPECT_EQ(peek(0xb8027200), 7u | 32u << 16);  // 500 words a line
    // Line mode splits one line instead of the whole frame: 500 words are 7 bursts of 64, or 448,
    // plus a last one of 52.
    EXPECT_EQ(peek(0xb8027204), 64u << 8 | 52u);
    EXPECT_EQ(peek(0xb802721c) & 0x1fff, 10u);
    EXPECT_EQ(peek(0xb8027220), 0xa1u);
    EXPECT_EQ(peek(0xb8027328), 0xc1u);
}

// The burst count holds 65535 full bursts: 4096 x 2048 is the largest
// 4096-wide frame; one line more is refused with the capture off.
TEST_F(JpegTest, CaptureTooLargeForTheBurstCountIsRefused)
{
    const struct {
        uint32_t width, height;
        bool refused;
    } cases[] = {{4096, 2048, false}, {4096, 2049, true}, {4096, 2160, true}};
    // At 2048 words a line, 2048 lines make 65536 bursts, which is 65535 plus the last one and
    // just fits 16 bits. One line more adds 32 bursts, for a count of 65567.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // Seed values expose a write made too early: a refusal must leave the burst register as it
        // was and drop bit 7 of the capture control.
        regs().poke(0xb8027200, 0x12345678);
        regs().poke(kMainCaptureControl, 0x81);
        const std::string out =
            captured([&] { scaler_jpeg_set_capture_mem(kBuffer, JpegCaptureSize{c.width, c.height}, 0, 0); });
        EXPECT_EQ(out.find("more than the burst count holds: capture off") != std::string::npos, c.refused) << out;
        if (c.refused) {
            EXPECT_EQ(peek(0xb8027200), 0x12345678u);
            EXPECT_EQ(peek(kMainCaptureControl) & 0x80, 0u);
        } else {
            EXPECT_EQ(peek(0xb8027200), 65535u | 32u << 16);
            EXPECT_EQ(peek(0xb8027204), 64u << 8 | 64u);
            EXPECT_EQ(peek(kMainCaptureControl), 0x81u);
        }
    }
}

TEST_F(JpegTest, MainDisplayClockFollowsThePictureTiming)
{
    use_panel(panel_2d());  // 2200 x 1125
    quiet([] { drvif_memory_init(); });
    const jpeg_info info = {1125, 675, kBuffer, 1920, 1080, 0, 0, 1920, 1080};
    const std::string shown = captured([&] { scaler_jpeg_md_domain_setting(0, &info); });
    // 2200 x 1125 total pixels at 60 frames a second make 148500000 Hz.
    EXPECT_NE(shown.find("pre finetune  DClk = 148500000 Hz"), std::string::npos) << shown;
    const uint32_t dclk = drvif_clock_get_last_dclk();
    EXPECT_NE(peek(kMainActiveH), 0u);
    EXPECT_NE(peek(0xb8029004) & (1u << 22), 0u);  // no V scale-up: DNR open

    // A picture without a V total leaves the clock and the window.
    regs().poke(kMainActiveH, 0x12345);
    const jpeg_info broken = {0, 675, kBuffer, 1280, 720, 0, 0, 1280, 720};
    const std::string out = captured([&] { scaler_jpeg_md_domain_setting_main(&broken); });
    EXPECT_NE(out.find("picture V total 0"), std::string::npos) << out;
    EXPECT_EQ(drvif_clock_get_last_dclk(), dclk);
    EXPECT_EQ(peek(kMainActiveH), 0x12345u);

    // The OSD plane goes to the sub display and sets no clock.
    regs().clear_log();
    quiet([] { scaler_OSD_md_domain(kBuffer); });
    EXPECT_EQ(drvif_clock_get_last_dclk(), dclk);
    // Comparing the remembered clock alone would miss a rewrite with the same value, so the log is
    // searched as well.
    EXPECT_TRUE(regs().writes_of(0xb8000530).empty());
    EXPECT_NE(peek(0xb8027400) & 0x6000, 0u);
    EXPECT_EQ(peek(0xb8028200), 0x00010001u);

    regs().clear_log();
    quiet([] { scaler_jpeg_md_domain_setting(0, nullptr); });
    // A null picture has to be turned away before the first logged register access.
    EXPECT_TRUE(regs().log().empty());
}

// The picture-mode record of every source while a test holds one.
PicModeData* g_pictureMode = nullptr;
// Answers the driver's picture-mode lookup with the same record whatever the arguments, or with
// null while no test has set one.
void* picture_mode(unsigned, unsigned, unsigned) { return g_pictureMode; }

TEST_F(JpegTest, SubDisplayGainIsTheContrastUpTo100TimesTwoPointFiveFive)
{
    use_panel(panel_2d());
    quiet([] { drvif_memory_init(); });
    PicModeData record{};
    g_pictureMode = &record;
    ASSERT_EQ(fwif_color_reg_callback2(COLOR_CALLBACK_PIC_MODE, &picture_mode), 1);
    const jpeg_info info = {1125, 675, kBuffer, 1280, 720, 0, 0, 1280, 720};
    // The record holds any byte: more than 100 counts as 100.
    const struct {
        uint8_t contrast, gain;
    } cases[] = {{0, 0}, {50, 127}, {100, 254}, {150, 254}, {255, 254}};
    // The product is cut, not rounded: 50 x 2.55 = 127.5 gives 127. 100 gives 254 because 2.55 has
    // no exact binary form and the double product lands just below 255.
    for (const auto& c : cases) {
        record.contrast = c.contrast;
        quiet([&] { scaler_jpeg_md_domain_setting(SLR_SUB_DISPLAY, &info); });
        // The gain is repeated in three bytes, so 127 appears as 0x7f7f7f.
        EXPECT_EQ(peek(0xb802a824) & 0xffffff, c.gain * 0x010101u) << int(c.contrast);
    }
    // The callback is not unregistered here, so the pointer must not outlive the local record.
    g_pictureMode = nullptr;
}

TEST_F(JpegTest, DoubleBufferToggleAlternatesTheReadAddress)
{
    use_panel(panel_2d());
    quiet([] { drvif_memory_init(); });
    info(0, SLR_INPUT_CAP_WID, 1280);
    info(0, SLR_INPUT_CAP_LEN, 720);
    JpegRect src{0, 0, 1280, 720};
    const JpegSize dst{1280, 720};
    // Once this returns, both buffers have addresses and src holds the chosen start: it goes in as
    // 0, 0 and comes out as 140, 23.
    quiet([&] { scaler_jpeg_im_domain_setting1(&src, &dst); });
    const uint32_t slot4 = drvif_memory_get_slot_addr(SLR_MEM_MAIN1);
    const uint32_t slot7 = drvif_memory_get_slot_addr(SLR_MEM_SUB1);
    ASSERT_NE(slot4, SLR_MEM_NO_ADDR);
    ASSERT_NE(slot7, SLR_MEM_NO_ADDR);
    EXPECT_EQ(src.x, 140);
    EXPECT_EQ(src.y, 23);
    // The first capture goes into slot 7.
    EXPECT_EQ(peek(0xb8027208), slot7);

    std::vector<uint32_t> shown;
    // The display begins with the slot that was captured first. The third toggle shows it coming
    // back to that slot; two would also pass for a one-time switch.
    for (int i = 0; i < 3; ++i) {
        quiet([] { drv_scaler_toggle_disp_buffer(); });
        shown.push_back(peek(kMainDisplayAddress));
    }
    EXPECT_EQ(shown, (std::vector<uint32_t>{slot7, slot4, slot7}));
}

TEST_F(JpegTest, VerticalFlipGoesToTheFirmwareAndARefusalIsOnlyReported)
{
    use_panel(panel_2d());
    Scaler_SetPanelFlip(1);
    const JpegSize src{1920, 1080}, dst{1280, 720};
    quiet([&] { scaler_jpeg_im_domain_setting3(nullptr, kBuffer, JpegPoint{0, 0}, src, dst, 0, 0); });
    ASSERT_EQ(command_slots(79).size(), 1u);
    EXPECT_EQ(command_slots(79)[0], std::vector<uint8_t>{1});

    sim::video_scaler_driver().set_result(79, -3);
    // With the window zeroed, its later value shows that the second call goes on to program it in
    // spite of the driver's -3.
    regs().poke(kVgipHWindow, 0);
    const std::string out =
        captured([&] { scaler_jpeg_im_domain_setting3(nullptr, kBuffer, JpegPoint{0, 0}, src, dst, 0, 0); });
    EXPECT_NE(out.find("ret=-3, set SCALERIOC_SENDVFLIP to driver fail !!!\n"), std::string::npos) << out;
    EXPECT_EQ(peek(kVgipHWindow), 1000u << 16 | 1920);

    // Without a flipped panel nothing is sent.
    Scaler_SetPanelFlip(0);
    quiet([&] { scaler_jpeg_im_domain_setting3(nullptr, kBuffer, JpegPoint{0, 0}, src, dst, 0, 0); });
    // The two commands are the accepted one and the refused one; the last call adds none.
    EXPECT_EQ(command_slots(79).size(), 2u);
}

TEST_F(JpegTest, ZeroDestinationWidthLeavesTheWindow)
{
    regs().poke(kVgipHWindow, 0x5555);
    regs().clear_log();
    JpegDispRect out{};
    // At 720 lines the window is derived from the destination width, so a width of 0 has to be
    // refused before that calculation, and also before the scaler task is stopped.
    const std::string text = captured(
        [&] { scaler_jpeg_im_domain_setting3(&out, kBuffer, JpegPoint{0, 0}, JpegSize{960, 540}, JpegSize{0, 720}, 0, 0); });
    EXPECT_NE(text.find("destination width 0"), std::string::npos);
    EXPECT_TRUE(regs().writes_of(kVgipHWindow).empty());
    EXPECT_EQ(Scaler_IsTaskStopped(), 0);
}

TEST_F(JpegTest, ExitRestoresTheLiveCaptureLimitsAndRunsTheTask)
{
    use_panel(panel_2d());
    quiet([] { drvif_memory_init(); });
    const uint32_t start = drvif_memory_get_region_start();
    // Clears the freeze bit, so finding it set afterwards is the work of the exit.
    regs().poke(kMainCaptureControl, 0);
    Scaler_Stop();
    quiet([] { scaler_jpeg_exit(); });
    EXPECT_EQ(peek(0xb8027258), start);
    // The end limit here is the region end itself, without the 512 bytes that memory start-up
    // takes off.
    EXPECT_EQ(peek(0xb802725c), drvif_memory_get_region_end());
    EXPECT_EQ(drvif_memory_get_region_start(), start);  // the held region is kept
    EXPECT_EQ(Scaler_IsTaskStopped(), 0);
    EXPECT_NE(peek(kMainCaptureControl) & kCaptureFreeze, 0u) << "the main picture's memory path is stopped";

    // No region to be had: reported, and the task stays stopped.
    quiet([] { drvif_memory_release(); });
    // The held region was given up first; otherwise the restore would use it and have no need to
    // ask for one.
    board().auth().refuse_allocation(true);
    Scaler_Stop();
    const std::string out = captured([] { scaler_jpeg_restore_capture(); });
    board().auth().refuse_allocation(false);
    EXPECT_NE(out.find("fail to get memory information"), std::string::npos);
    EXPECT_NE(Scaler_IsTaskStopped(), 0);
}

}  // namespace

}  // namespace scaler_jpeg_test
