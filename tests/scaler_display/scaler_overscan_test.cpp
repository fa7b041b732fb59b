/*
 * Tests how the detected input window becomes the active one through zoom, overscan and ratio
 * crops. A test writes the detected window, picks a ratio type, runs a pass and reads the four
 * active fields back. In the full pass the application's overscan callback comes first, then the
 * crop of the ratio type, then the adjust callback. The zoom pass starts from the zoomed window
 * and leaves the overscan callback out. Both callbacks are fixture members that a test replaces,
 * with counters to show which of them ran.
 */
#include "scaler/display/scaler_overscan.h"

#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_overscan_test {

namespace {

class OverscanTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        register_application();
    }
    void TearDown() override
    {
        Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
        ScalerAppTest::TearDown();
    }
    // Fills the detected fields alone, so what window() returns has to come from the code under
    // test.
    static void detect(uint16_t hs, uint16_t hw, uint16_t vs, uint16_t vl)
    {
        info(0, SLR_INPUT_ORG_IPH_ACT_STA, hs);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, hw);
        info(0, SLR_INPUT_ORG_IPV_ACT_STA, vs);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, vl);
    }
    static std::vector<uint32_t> window()
    {
        return {Scaler_DispGetInputInfo(SLR_INPUT_IPH_ACT_STA), Scaler_DispGetInputInfo(SLR_INPUT_IPH_ACT_WID),
                Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_STA), Scaler_DispGetInputInfo(SLR_INPUT_IPV_ACT_LEN)};
    }
    static std::vector<uint32_t> win(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return {a, b, c, d}; }
    // The overscan callback trims 4 % each side and counts its calls.
    void trim_overscan()
    {
        overscan = [this](OverscanWindow* w, int) {
            ++overscanCalls;
            // The start moves before the width shrinks, as both steps need the old width: 1920 /
            // 25 = 76 turns 100 and 1920 into 176 and 1768.
            w->hStart = uint16_t(w->hStart + w->hWidth / 25);
            w->hWidth = uint16_t(w->hWidth - 2 * (w->hWidth / 25));
        };
        adjust = [this](Scaler2Dcvt3DAdjustData* a) {
            ++adjustCalls;
            a->vStart = 2;
        };
    }
    int overscanCalls = 0;
    int adjustCalls = 0;
};

TEST_F(OverscanTest, ZoomWindowKeepsCropsAndClampsThePercentages)
{
    use_panel(panel_2d());
    detect(100, 1920, 20, 1080);
    // A non-zero start is planted so that the zero below proves a reset.
    info(0, SLR_INPUT_MEM_ACT_HSTA, 9);
    quiet([] { drvif_scalerdisplay_set_zoom_window(100.0f, 100.0f); });
    EXPECT_EQ(window(), win(100, 1920, 20, 1080));
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MEM_ACT_HSTA), 0u);
    // 90 % of 1080 lines: crop 1080 - 108 x 9 = 108; of 1920 pixels: 192.
    quiet([] { drvif_scalerdisplay_set_zoom_window(90.0f, 90.0f); });
    // Half of each crop goes to each side: 100 + 96 = 196 and 20 + 54 = 74.
    EXPECT_EQ(window(), win(196, 1728, 74, 972));
    quiet([] { drvif_scalerdisplay_set_zoom_window(250.0f, 1e9f); });
    EXPECT_EQ(window(), win(100, 1920, 20, 1080)) << "above 100 counts as 100";
    quiet([] { drvif_scalerdisplay_set_zoom_window(-20.0f, -1e9f); });
    // At 0 percent nothing is left but the centre: 100 + 960 = 1060 and 20 + 540 = 560.
    EXPECT_EQ(window(), win(1060, 0, 560, 0)) << "below 0 counts as 0";
}

TEST_F(OverscanTest, ZoomWithMultiPictureOnlyCopiesTheDetectedWindow)
{
    detect(100, 1920, 20, 1080);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    for (uint32_t type : {8u, 14u, 20u}) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, type);
        quiet([] { drvif_scalerdisplay_set_zoom_window(50.0f, 50.0f); });
        EXPECT_EQ(window(), win(100, 1920, 20, 1080)) << type;
    }
    // Type 7 is not handled like the three above: its window is zoomed even with PIP enabled.
    Scaler_PipSetInfo(SLR_PIP_TYPE, 7);
    quiet([] { drvif_scalerdisplay_set_zoom_window(50.0f, 50.0f); });
    EXPECT_NE(window(), win(100, 1920, 20, 1080));
}

TEST_F(OverscanTest, Ratio18RestoresTheDetectedWindowThenAdjusts)
{
    use_panel(panel_2d());
    trim_overscan();
    detect(100, 1920, 20, 1080);
    Scaler_SetRatioType(18);
    const std::string out = captured([] { drvif_scalerdisplay_set_overscan(); });
    EXPECT_EQ(overscanCalls, 1);
    EXPECT_EQ(adjustCalls, 1);
    // The trim to 176 and 1768 appears in the log but is undone; the 2 from the adjust callback
    // comes afterwards and stays, giving 20 + 2 = 22.
    EXPECT_EQ(window(), win(100, 1920, 22, 1080));
    EXPECT_NE(out.find("after overscan 176 1768 20 1080\n"), std::string::npos) << out;
    // The zoom pass leaves ratio 18 alone.
    info(0, SLR_INPUT_IPH_ACT_STA, 5);
    quiet([] { drvif_scalerdisplay_set_zoom_overscan(); });
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_IPH_ACT_STA), 5u);
}

TEST_F(OverscanTest, Ratio7CutsAndCentresASourceLargerThanThePanel)
{
    use_panel(panel_2d());
    detect(40, 2561, 30, 1441);
    Scaler_SetRatioType(7);
    quiet([] { drvif_scalerdisplay_set_overscan(); });
    // The odd sizes are first made even, 2560 x 1440; then (2560 - 1920) / 2 = 320 and (1440 -
    // 1080) / 2 = 180 are cut from each side.
    EXPECT_EQ(window(), win(40 + 320, 1920, 30 + 180, 1080));
    // The capture, display and memory sizes keep the even source size, not the cut one.
    for (uint32_t f : {SLR_INPUT_CAP_WID, SLR_INPUT_DISP_WID, SLR_INPUT_MEM_ACT_WID})
        EXPECT_EQ(Scaler_DispGetInputInfo(f), 2560u);
    for (uint32_t f : {SLR_INPUT_CAP_LEN, SLR_INPUT_DISP_LEN, SLR_INPUT_MEM_ACT_LEN})
        EXPECT_EQ(Scaler_DispGetInputInfo(f), 1440u);
}

TEST_F(OverscanTest, APanelBetween16To9And16To10TakesThe16To10Rows)
{
    PANEL_PARAMETER p = panel_2d();
    p.iWIDTH = 152;  // 16:9 of 90 lines is 160, 16:10 is 144
    p.iHEIGHT = 90;
    use_panel(p);
    detect(0, 1000, 0, 500);
    Scaler_SetRatioType(11);
    quiet([] { drvif_scalerdisplay_set_overscan(); });
    // The 16:10 row for type 11 takes 25 of 1000 pixels from each side and leaves the lines alone.
    EXPECT_EQ(window(), win(25, 950, 0, 500));
    // 158 is not exactly 16:9 for 90 lines, yet it must count as such.
    p.iWIDTH = 158;
    use_panel(p);
    quiet([] { drvif_scalerdisplay_set_overscan(); });
    EXPECT_EQ(window(), win(0, 1000, 0, 500)) << "a 16:9 panel has no row for type 11";
}

TEST_F(OverscanTest, HdmiOverscanKeepsTheParityOfTheDetectedStart)
{
    use_panel(panel_2d());
    set_source(0, _SRC_HDMI);
    HDMI_STATUS = 1u << 3;
    // Moves the start from 100 to 103, which is odd where the detected start is even; the result
    // must step back to 102.
    overscan = [](OverscanWindow* w, int) { w->hStart = uint16_t(w->hStart + 3); };
    detect(100, 1920, 20, 1080);
    const std::string out = captured([] { drvif_scalerdisplay_set_overscan(); });
    EXPECT_EQ(window(), win(102, 1920, 20, 1080));
    EXPECT_NE(out.find("@@hdmi even odd swap"), std::string::npos);
}

TEST_F(OverscanTest, A3DSourceOnA3DPanelCallsNeitherCallback)
{
    // The callbacks are installed so that counts of zero mean skipped, not absent.
    trim_overscan();
    set_3d(2, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    detect(0, 1920, 0, 1080);
    Scaler_SetRatioType(4);
    const std::string out = captured([] { drvif_scalerdisplay_set_overscan(); });
    EXPECT_EQ(overscanCalls, 0);
    EXPECT_EQ(adjustCalls, 0);
    // Ratio type 4 takes an eighth of the lines, 1080 / 8 = 135, from top and bottom, which leaves
    // 810.
    EXPECT_EQ(window(), win(0, 1920, 135, 810)) << "the ratio crop still applies";
    EXPECT_NE(out.find("[3D] 3D path force to bypass overscan."), std::string::npos);
}

TEST_F(OverscanTest, ZoomPassStartsFromTheZoomWindowWithoutTheOverscanCallback)
{
    use_panel(panel_2d());
    trim_overscan();
    detect(100, 1920, 20, 1080);
    Scaler_SetRatioType(4);
    quiet([] {
        // The zoom window has to be set first, because the pass below works on the active window
        // it finds.
        drvif_scalerdisplay_set_zoom_window(90.0f, 90.0f);
        drvif_scalerdisplay_set_zoom_overscan();
    });
    EXPECT_EQ(overscanCalls, 0);
    EXPECT_EQ(adjustCalls, 1);
    // The line start is the zoomed 74, plus 121 for an eighth of 972 rounded down, plus 2 from the
    // adjust callback.
    EXPECT_EQ(window(), win(196, 1728, 74 + 121 + 2, 728));
}

}  // namespace

}  // namespace scaler_overscan_test
