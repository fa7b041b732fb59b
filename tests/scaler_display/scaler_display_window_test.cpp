/*
 * Checks which size and position the main picture gets for a ratio type, panel shape, detected
 * input, 3D format or multi-picture layout. The work runs in two steps:
 * drvif_scalerdisplay_calc_ratio_window stores the display size and the ratio offset, then
 * drvif_scalerdisplay_place_main_window turns them into start and end positions in the active
 * window registers. Tests of the ratio rules run both steps in that order, while those for
 * side-by-side and point-to-point set the size themselves and run only the second. The last test
 * covers the first step for the sub display.
 */
#include "scaler/display/scaler_display.h"

#include "scaler/display/scaler_mp.h"
#include "tests/scaler_display/scaler_2dcvt3d_fixture.h"

namespace scaler_display_window_test {

namespace {

constexpr uint32_t kMainActiveH = 0xb8028120;
constexpr uint32_t kMainActiveV = 0xb8028124;

// The active window as decoded from its two registers. An end is the start plus the size, so 240
// with a width of 1440 ends at 1680.
struct Placed {
    uint32_t hStart, hEnd, vStart, vEnd;
};

class DisplayWindowTest : public Cvt3DTest {
protected:
    void TearDown() override
    {
        // The layout type is shared state that outlives a test, so it goes back to 0 before the
        // base class tears down.
        Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
        Cvt3DTest::TearDown();
    }
    static PANEL_PARAMETER panel(uint32_t width, uint32_t height)
    {
        PANEL_PARAMETER p = panel_2d();
        p.iWIDTH = width;
        p.iHEIGHT = height;
        return p;
    }
    static uint32_t get(uint32_t field) { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, field); }
    // Sets the size of the incoming picture, which is what ratio type 19 works from.
    static void detected(uint16_t w, uint16_t l)
    {
        info(SLR_MAIN_DISPLAY, SLR_INPUT_ORG_IPH_ACT_WID, w);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_ORG_IPV_ACT_LEN, l);
    }
    // The size must be calculated before the window is placed, because placing reads the stored
    // size and offset. The registers hold the start in bits 16 to 27 and the end in bits 0 to 11.
    static Placed size_and_place()
    {
        quiet([] {
            drvif_scalerdisplay_calc_ratio_window(SLR_MAIN_DISPLAY);
            drvif_scalerdisplay_place_main_window();
        });
        const uint32_t h = regs().peek(kMainActiveH), v = regs().peek(kMainActiveV);
        return {h >> 16 & 0xfff, h & 0xfff, v >> 16 & 0xfff, v & 0xfff};
    }
    static ScalerWindow main_window()
    {
        ScalerWindow w = {};
        drvif_scalerdisplay_get_windows(&w, nullptr);
        return w;
    }
};

TEST_F(DisplayWindowTest, RatioOneIsThreeQuartersWideAnEighthIn)
{
    use_panel(panel_2d());
    Scaler_SetRatioType(1);
    const Placed p = size_and_place();
    EXPECT_EQ(get(SLR_INPUT_DISP_WID), 1440u);
    EXPECT_EQ(get(SLR_INPUT_DISP_LEN), 1080u);
    EXPECT_EQ(p.hStart, 240u);
    EXPECT_EQ(p.hEnd, 1680u);
    EXPECT_EQ(p.vStart, 0u);
    EXPECT_EQ(p.vEnd, 1080u);
    EXPECT_EQ(main_window().hStart, 240);
}

TEST_F(DisplayWindowTest, RatioNineteenFitsTheDetectedPicture)
{
    use_panel(panel_2d());
    Scaler_SetRatioType(19);
    struct Case {
        const char* name;
        uint16_t w0, l0;
        uint32_t width, height, hStart, vStart;
        uint16_t frameSync;
    };
    // 4:3 on the 1920 x 1080 panel gives 1080 * 640 / 480 = 1440 wide and a start of (1920 - 1440)
    // / 2 = 240. At 1920 x 817 the width fills the panel, and (1080 - 817) / 2 = 131.5 is cut to
    // 131. If either detected size is zero the picture fills the panel.
    const Case cases[] = {
        {"4:3", 640, 480, 1440, 1080, 240, 0, 1},
        {"2.35:1", 1920, 817, 1920, 817, 0, 131, 0},
        {"16:9", 1280, 720, 1920, 1080, 0, 0, 1},
        {"no width", 0, 720, 1920, 1080, 0, 0, 1},
        {"no length", 1280, 0, 1920, 1080, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detected(c.w0, c.l0);
        // Set again for each case, because the 2.35:1 case leaves frame sync at 0 and the next one
        // expects it to be still 1.
        info(SLR_MAIN_DISPLAY, SLR_INPUT_FRAMESYNC, 1);
        const Placed p = size_and_place();
        EXPECT_EQ(get(SLR_INPUT_DISP_WID), c.width);
        EXPECT_EQ(get(SLR_INPUT_DISP_LEN), c.height);
        const ScalerRatioWindow r = Scaler_GetRatioWindow();
        EXPECT_EQ(r.hStart, c.hStart);
        EXPECT_EQ(r.vStart, c.vStart);
        EXPECT_EQ(p.hStart, c.hStart);
        EXPECT_EQ(p.hEnd, c.hStart + c.width);
        EXPECT_EQ(p.vStart, c.vStart);
        EXPECT_EQ(p.vEnd, c.vStart + c.height);
        EXPECT_EQ(get(SLR_INPUT_FRAMESYNC), c.frameSync) << "a picture wider than the panel runs free";
    }
}

TEST_F(DisplayWindowTest, MultiPictureSixteenMovesTheMainWindowByTheTypeThreePreset)
{
    use_panel(panel_2d());
    quiet([] { drvif_scaler_calc_mp_presets(); });
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    Scaler_PipSetInfo(SLR_PIP_TYPE, 16);
    uint16_t w3 = 0, l3 = 0, w16 = 0, l16 = 0;
    drvif_scaler_get_mp_window_size(3, &w3, &l3);
    drvif_scaler_get_mp_window_size(16, &w16, &l16);
    // A zero width would make the shift checked below invisible.
    ASSERT_NE(w3, 0);
    Scaler_SetRatioType(1);
    const Placed p = size_and_place();
    // The window is twice the type 16 preset before ratio type 1 takes three quarters of its
    // width. The start is the usual 240 plus the type 3 preset's width, and vertically just that
    // preset's length.
    EXPECT_EQ(get(SLR_INPUT_DISP_WID), (3u * 2 * w16) >> 2) << "the ratio rule still narrows the width";
    EXPECT_EQ(get(SLR_INPUT_DISP_LEN), 2u * l16);
    EXPECT_EQ(p.hStart, 240u + w3);
    EXPECT_EQ(p.vStart, uint32_t(l3));
}

TEST_F(DisplayWindowTest, PanelShapeChoosesTheRows)
{
    struct Case {
        const char* name;
        uint32_t width, height, ratio;
        uint32_t dw, dl, hStart, vStart;
    };
    // Type 9 is 4:3 by height: 900 * 4 / 3 = 1200, centred at 200 on 1600 columns and at 120 on
    // 1440. Type 12 on 1440 x 900 keeps the width and takes 1440 * 9 / 16 = 810 rows, leaving 45
    // above. Type 20 starts at column 0 even where it is narrower than the panel.
    const Case cases[] = {
        {"exact 16:9, type 9", 1600, 900, 9, 1200, 900, 200, 0},
        {"exact 16:9, type 20", 1600, 900, 20, 1400, 900, 0, 0},
        {"exact 16:9, type 12", 1600, 900, 12, 1600, 900, 0, 0},
        {"16:10, type 9", 1440, 900, 9, 1200, 900, 120, 0},
        {"16:10, type 12", 1440, 900, 12, 1440, 810, 0, 45},
        {"16:10, type 20", 1440, 900, 20, 1440, 900, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_panel(panel(c.width, c.height));
        Scaler_SetRatioType(c.ratio);
        const Placed p = size_and_place();
        EXPECT_EQ(get(SLR_INPUT_DISP_WID), c.dw);
        EXPECT_EQ(get(SLR_INPUT_DISP_LEN), c.dl);
        EXPECT_EQ(p.hStart, c.hStart);
        EXPECT_EQ(p.vStart, c.vStart);
    }
}

TEST_F(DisplayWindowTest, SideBySidePictureIsCentredOnTwiceItsCaptureLength)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    set_3d(2, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_WID, 1920);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN, 1080);
    // Twice 539 is 1078 rows, two fewer than the 1080 displayed, so the window starts at 1 and
    // ends at 1079.
    info(SLR_MAIN_DISPLAY, SLR_INPUT_CAP_LEN, 539);
    std::string out = captured([] { drvif_scalerdisplay_place_main_window(); });
    EXPECT_TRUE(contains(out, "[3D] active window Vsta/Vend [1/1079]\n")) << out;
    EXPECT_EQ(regs().peek(kMainActiveV), (1u << 16) | 1079);

    // Twice 540 fills the 1080 rows exactly, so there is nothing to centre and no message is
    // printed.
    info(SLR_MAIN_DISPLAY, SLR_INPUT_CAP_LEN, 540);
    out = captured([] { drvif_scalerdisplay_place_main_window(); });
    EXPECT_FALSE(contains(out, "active window"));
    EXPECT_EQ(regs().peek(kMainActiveV), 1080u);
}

TEST_F(DisplayWindowTest, PointToPointIsCentred)
{
    use_panel(panel_2d());
    Scaler_SetRatioType(SCALER_RATIO_POINT_TO_POINT);
    // The size is set by hand and the ratio calculation is not run. Centring gives (1920 - 1280) /
    // 2 = 320 to 1600 and (1080 - 720) / 2 = 180 to 900.
    info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_WID, 1280);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_LEN, 720);
    quiet([] { drvif_scalerdisplay_place_main_window(); });
    EXPECT_EQ(regs().peek(kMainActiveH), (320u << 16) | 1600);
    EXPECT_EQ(regs().peek(kMainActiveV), (180u << 16) | 900);
}

TEST_F(DisplayWindowTest, SubDisplayTakesThePresetWhileMultiPictureIsOn)
{
    use_panel(panel_2d());
    quiet([] { drvif_scaler_calc_mp_presets(); });
    Scaler_PipSetInfo(SLR_PIP_TYPE, 3);
    // A marker value: it has to survive the first call, since a layout type alone changes nothing
    // until multi-picture is enabled.
    Scaler_DispSetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_WID, 7);
    drvif_scalerdisplay_calc_ratio_window(SLR_SUB_DISPLAY);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_WID), 7u) << "multi-picture off";
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    drvif_scalerdisplay_calc_ratio_window(SLR_SUB_DISPLAY);
    uint16_t w = 0, l = 0;
    drvif_scaler_get_mp_window_size(3, &w, &l);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_WID), w);
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(SLR_SUB_DISPLAY, SLR_INPUT_DISP_LEN), l);
}

}  // namespace

}  // namespace scaler_display_window_test
