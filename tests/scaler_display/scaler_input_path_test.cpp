/*
 * Checks how input and display sizes become the capture window, the memory window and the scale
 * flags, for plain, 3D and 2D-to-3D pictures. A test stores the input in the shared display
 * information, calls a decision function and compares what it returns, prints or writes back to
 * that record. Source, panel, 3D kind and ratio type select the outcome, so they are set before
 * the call. Decisions can overwrite sizes they start from, such as the display length, which is
 * why cases store their sizes again.
 */
#include "scaler/display/scaler_input_path.h"

#include "scaler/display/scaler_overscan.h"
#include "tests/scaler_display/scaler_2dcvt3d_fixture.h"

namespace scaler_input_path_test {

namespace {

constexpr uint8_t kScaleVUp = 1, kScaleVDown = 2, kScaleHUp = 4, kScaleHDown = 8;

class InputPathTest : public Cvt3DTest {
protected:
    static void picture(uint16_t iw, uint16_t len, uint16_t dw, uint16_t dl)
    {
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_WID, iw);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_ORG_IPH_ACT_WID, iw);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPV_ACT_LEN, len);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_WID, dw);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN, dl);
        // The start line is cleared because a ratio crop moves it, and the moved value would carry
        // over into the next case.
        info(SLR_MAIN_DISPLAY, SLR_INPUT_MEM_ACT_VSTA, 0);
    }
    static uint32_t get(uint32_t field) { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, field); }
    static bool flag(uint32_t bit) { return Scaler_DispGetScaleFlag(SLR_MAIN_DISPLAY, bit) != 0; }
    static void decide() { quiet([] { fw_scaler_decide_input_window(); }); }
};

// A 240-line field becomes 480 lines once deinterlaced. AV and TV then lose 4 of them, VGA keeps
// them, and without the deinterlacer 240 stays. Even 480 lines are fewer than the 1080 shown, so
// each row scales up both ways.
TEST_F(InputPathTest, LengthAfterTheDeinterlacer)
{
    struct Case {
        uint8_t type;
        bool di;
        uint32_t capLen;
    };
    const Case cases[] = {{_SRC_AV, true, 476}, {_SRC_TV, true, 476}, {_SRC_VGA, true, 480}, {_SRC_AV, false, 240}};
    use_panel(panel_2d());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.di);
        set_source(SLR_MAIN_DISPLAY, c.type);
        Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_DI, c.di ? 1 : 0);
        picture(720, 240, 1920, 1080);
        decide();
        EXPECT_EQ(get(SLR_INPUT_CAP_LEN), c.capLen);
        EXPECT_EQ(get(SLR_INPUT_MEM_ACT_LEN), c.capLen);
        EXPECT_EQ(get(SLR_INPUT_CAP_WID), 720u);
        EXPECT_FALSE(flag(kScaleVDown));
        EXPECT_TRUE(flag(kScaleVUp));
        EXPECT_TRUE(flag(kScaleHUp));
        EXPECT_FALSE(flag(kScaleHDown));
    }
}

TEST_F(InputPathTest, FramePackingOnAPatternRetarderPanel)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    set_3d(2, HDMI3D_FRAME_PACKING, 1);
    picture(1920, 2205, 1920, 1080);
    decide();
    // 2205 lines are two eyes of 1080 with a gap of 45. At 540 lines an eye the gap shrinks to 22
    // in whole numbers, and 1080 + 22 + 1 gives 1103. Memory keeps only the 1080 picture lines.
    EXPECT_EQ(get(SLR_INPUT_CAP_LEN), 1103u) << "1080 + 45 x 540 / 1080 + 1";
    EXPECT_EQ(get(SLR_INPUT_MEM_ACT_LEN), 1080u);
    EXPECT_TRUE(flag(kScaleVDown));
    EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_TYPE), 2u);
    EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_FORMAT), uint32_t(HDMI3D_FRAME_PACKING));

    // A crop of the ratio type on the 1080 eye.
    struct Crop {
        uint32_t ratio, vStart, length;
    };
    for (const Crop& c : {Crop{16, 32, 1012}, Crop{17, 32, 944}, Crop{15, 16, 1004}}) {
        SCOPED_TRACE(c.ratio);
        Scaler_SetRatioType(c.ratio);
        // A crop writes its length back to the display length, so without this line the second
        // case would start from 1012 instead of 1080.
        info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN, 1080);
        quiet([] { frame_packet_size_config(2205); });
        EXPECT_EQ(get(SLR_INPUT_MEM_ACT_VSTA), c.vStart);
        EXPECT_EQ(get(SLR_INPUT_MEM_ACT_LEN), c.length);
        EXPECT_EQ(get(SLR_INPUT_DISP_LEN), c.length);
    }
}

TEST_F(InputPathTest, FramePackingShorterThanTwoEyesOrNarrowerThanTwoPixels)
{
    picture(1920, 0, 1280, 1080);
    // 2000 - 2 x 1080 is -160, which is printed as it is but counts as a gap of 0 for the capture
    // length.
    std::string out = captured([] { frame_packet_size_config(2000); });
    EXPECT_TRUE(contains(out, "[3D][frame_packet_size_config]")) << out;
    EXPECT_TRUE(contains(out, "=-160=2000=1080=1920=\n")) << out;
    EXPECT_EQ(get(SLR_INPUT_CAP_LEN), 1080u) << "gap 0, no +1 at display width 1280";

    for (uint16_t iw : {uint16_t(0), uint16_t(1)}) {
        picture(iw, 0, 1920, 1080);
        // 777 is a marker: a width of 0 or 1 leaves the capture length as it was, while the memory
        // length is still set.
        info(SLR_MAIN_DISPLAY, SLR_INPUT_CAP_LEN, 777);
        out = captured([] { frame_packet_size_config(2205); });
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(get(SLR_INPUT_CAP_LEN), 777u) << "kept";
        EXPECT_EQ(get(SLR_INPUT_MEM_ACT_LEN), 1080u);
    }
}

TEST_F(InputPathTest, FramePackingOnAFrameSequentialPanel)
{
    use_panel(panel_sg());
    set_3d(1, HDMI3D_FRAME_PACKING, 1);
    struct Case {
        uint16_t width;
        uint32_t ratio;
        uint32_t capLen, vStart, memLen;
    };
    const Case cases[] = {
        {1920, 0, 2205, 0, 1080},
        {1920, 16, 2205, 32, 1012},
        {1280, 0, 1470, 0, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " ratio " << c.ratio);
        Scaler_SetRatioType(c.ratio);
        picture(c.width, 0, 1920, 1080);
        const std::string out = captured([] { drvif_scaler3d_fs_fp_size(); });
        EXPECT_EQ(get(SLR_INPUT_CAP_LEN), c.capLen);
        EXPECT_EQ(get(SLR_INPUT_MEM_ACT_VSTA), c.vStart);
        EXPECT_EQ(get(SLR_INPUT_MEM_ACT_LEN), c.memLen);
        EXPECT_EQ(contains(out, "packet caption..."), c.ratio == 16);
    }
}

TEST_F(InputPathTest, SideBySideAndWideFramePackingWidths)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    set_3d(1, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    picture(1920, 1080, 1920, 1080);
    decide();
    EXPECT_EQ(get(SLR_INPUT_CAP_WID), 1920u);
    EXPECT_EQ(get(SLR_INPUT_MEM_ACT_WID), 960u);
    EXPECT_TRUE(flag(kScaleHUp));

    picture(1920, 1080, 800, 1080);
    // With 1920 columns shown, an eye of 960 was scaled up after the capture. Now 1920 columns
    // must shrink to 800, so the capture itself is 800 wide and is not halved for the memory
    // width.
    decide();
    EXPECT_EQ(get(SLR_INPUT_CAP_WID), 800u);
    EXPECT_EQ(get(SLR_INPUT_MEM_ACT_WID), 800u);
    EXPECT_TRUE(flag(kScaleHDown));

    set_3d(3, HDMI3D_FRAME_PACKING, 1);
    picture(1920, 1080, 1920, 1080);
    decide();
    EXPECT_EQ(get(SLR_INPUT_CAP_WID), 1880u);
    EXPECT_EQ(get(SLR_INPUT_MEM_ACT_WID), 1880u);
}

TEST_F(InputPathTest, ThreeDFlow)
{
    struct Case {
        const char* name;
        bool sgPanel;
        uint8_t kind, structure;
        uint16_t freq, width;
        bool di;
        int flow;
    };
    // The frequency counts in tenths of a hertz, and 240 or 600 gives the same flow for frame
    // packing. Width does matter: interlaced top and bottom changes from flow 2 to 1 when the
    // input narrows from 1920 to 1280.
    const Case cases[] = {
        {"2D", false, 0, HDMI3D_RSV0, 600, 1920, false, 0},
        {"frame packing at 24 Hz", false, 2, HDMI3D_FRAME_PACKING, 240, 1920, false, 1},
        {"frame packing at 60 Hz", false, 2, HDMI3D_FRAME_PACKING, 600, 1920, false, 1},
        {"interlaced top and bottom", false, 2, HDMI3D_TOP_AND_BOTTOM, 600, 1920, true, 2},
        {"narrow top and bottom", false, 2, HDMI3D_TOP_AND_BOTTOM, 600, 1280, true, 1},
        {"wide frame packing, shutter glass", true, 1, HDMI3D_FRAME_PACKING, 600, 1920, false, 4},
        {"narrow frame packing, shutter glass", true, 1, HDMI3D_FRAME_PACKING, 600, 1280, false, 3},
        {"interlaced top and bottom, shutter glass", true, 2, HDMI3D_TOP_AND_BOTTOM, 600, 1920, true, 4},
    };
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_panel(c.sgPanel ? panel_sg() : default_panel());
        set_3d(c.kind, c.structure, 1);
        picture(c.width, 540, 1920, 1080);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_V_FREQ, c.freq);
        Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_DI, c.di ? 1 : 0);
        EXPECT_EQ(drvif_scaler3d_decide_3d_flow(), c.flow);
    }
}

TEST_F(InputPathTest, OverscanRatioKeepsTheWindow)
{
    register_application();
    int asked = 0;
    overscanRatio = [&](uint8_t* h, uint8_t* v) {
        ++asked;
        *h = 90;
        *v = 90;
    };
    OverscanWindow w = {10, 1900, 20, 1060};
    // The application is asked once and answers 90, yet the ratio returned and printed is 100 and
    // the window keeps its four values.
    std::string out = captured([&] { EXPECT_EQ(drvif_scaler3d_apply_overscan_ratio(&w), 100); });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(out, "3d overscan ratio 100 100\n");
    EXPECT_EQ(w.hStart, 10);
    EXPECT_EQ(w.hWidth, 1900);
    EXPECT_EQ(w.vStart, 20);
    EXPECT_EQ(w.vLength, 1060);
}

TEST_F(InputPathTest, TwoDToThreeDOfAVoSourceHalvesTheCapture)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_VO);
    set_3d(0, HDMI3D_RSV0, 0);
    state().userEnable = 1;
    picture(1920, 1080, 1920, 1080);
    decide();
    EXPECT_EQ(get(SLR_INPUT_CAP_LEN), 540u);
    EXPECT_EQ(get(SLR_INPUT_MEM_ACT_LEN), 1080u);
    // The capture has half the 1080 lines, hence the vertical flag. The horizontal one is set
    // although input and display are both 1920 wide, so it does not follow from these widths
    // alone.
    EXPECT_TRUE(flag(kScaleVDown));
    EXPECT_TRUE(flag(kScaleHDown)) << "120 Hz panel with the switch on";
    EXPECT_FALSE(flag(kScaleVUp));
}

}  // namespace

}  // namespace scaler_input_path_test
