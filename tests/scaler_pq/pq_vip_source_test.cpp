// VIP source classification from the live source, timing, decoder, HDMI,
// media-path and 3D state.
#include "inputs/hdmi.h"
#include "scaler/pq/vip_source.h"
#include "tests/scaler_pq/pq_fixture.h"

namespace pq_vip_source_test {

namespace {

constexpr uint32_t kVdcModeStatus = 0xb80191c4;  // bits 6:4 colour standard

struct Input {
    uint8_t type;
    uint16_t mode;
    uint8_t standard = 0;      // decoder colour-standard code
    bool hdmi = false;         // receiver status: HDMI (else DVI)
    uint32_t format = 0;       // HDMI video format
    int audio = 0;             // HDMI audio lock
    uint32_t voFrom = 0, voFlag = 0;
    uint32_t inputFormat = 0;  // of display 0's source row
    uint16_t width = 0, length = 0;  // capture size before overscan (frame packing)
};

class VipSourceTest : public PqTest {
protected:
    void TearDown() override
    {
        drvif_Hdmi_set_startstate_video(0, 0);
        PqTest::TearDown();
    }

    // Display 0 (the current display) shows the input; display 1 a VGA
    // source of mode 90.
    static void show(const Input& in)
    {
        rows_[0] = InputSrcTableRow{};
        rows_[1] = InputSrcTableRow{};
        rows_[0].srcId = uint16_t(in.type << 8);
        rows_[0].inputFormat = in.inputFormat;
        rows_[1].srcId = uint16_t(_SRC_VGA << 8 | 1);
        Scaler_RegInputSrcTable(rows_);
        for (uint8_t d = 0; d < 2; ++d) {
            info(d, SLR_INPUT_SOURCE, d);
            info(d, SLR_INPUT_UI_SOURCE, d);
        }
        info(0, SLR_INPUT_MODE_CURR, in.mode);
        info(1, SLR_INPUT_MODE_CURR, 90);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, in.width);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, in.length);
        regs().poke(kVdcModeStatus, uint32_t(in.standard) << 4);
        HDMI_STATUS = in.hdmi ? HDMI_STATUS_HDMI : 0;
        drvif_Hdmi_set_startstate_video(in.format, in.audio);
        Scaler_GetVoInfo().source = in.voFrom;
        Scaler_GetVoInfo().srcFlag = in.voFlag;
    }
    static VIP_SOURCE_TIMING check(uint8_t display = 0, uint8_t flag = 0)
    {
        VIP_SOURCE_TIMING code = VIP_SOURCE_NONE;
        quiet([&] { code = fwif_vip_source_check(display, flag); });
        return code;
    }
    static inline InputSrcTableRow rows_[2] = {};
};

TEST_F(VipSourceTest, TwoDimensionalClasses)
{
    // An HDMI video input: HDMI status with a YCbCr format.
    auto hdmi = [](uint16_t mode) { return Input{_SRC_HDMI, mode, 0, true, 2, 0}; };
    auto media = [](uint16_t mode, uint32_t format) {
        Input in{_SRC_VO, mode};
        in.inputFormat = format;
        return in;
    };
    struct Case {
        Input in;
        VIP_SOURCE_TIMING code;
    } cases[] = {
        // Decoder sources: 480i split by the colour standard.
        {{_SRC_AV, 88, 0}, 0}, {{_SRC_AV, 88, 1}, 45}, {{_SRC_AV, 89, 1}, 1},
        {{_SRC_SV, 88, 2}, 2}, {{5, 88, 1}, 46}, {{5, 90}, 3},
        {{_SRC_TV, 88, 3}, 4}, {{_SRC_TV, 88, 1}, 47}, {{_SRC_TV, 89}, 5},
        // Component by timing; 720p falls to the unlisted class.
        {{_SRC_YPBPR, 88}, 6}, {{_SRC_YPBPR, 89}, 7}, {{_SRC_YPBPR, 90}, 8}, {{_SRC_YPBPR, 91}, 9},
        {{_SRC_YPBPR, 92}, 10}, {{_SRC_YPBPR, 93}, 10}, {{_SRC_YPBPR, 94}, 11}, {{_SRC_YPBPR, 95}, 11},
        {{_SRC_YPBPR, 96}, 12}, {{_SRC_YPBPR, 97}, 12}, {{_SRC_YPBPR, 106}, 10},
        {{_SRC_VGA, 90}, 20},
        // HDMI video by timing.
        {hdmi(88), 13}, {hdmi(89), 14}, {hdmi(90), 15}, {hdmi(91), 16}, {hdmi(92), 17}, {hdmi(93), 17},
        {hdmi(94), 18}, {hdmi(95), 18}, {hdmi(96), 19}, {hdmi(102), 19}, {hdmi(103), 20}, {hdmi(105), 20},
        // Mode 106 by frame-packing size.
        {{_SRC_HDMI, 106, 0, true, 2, 0, 0, 0, 0, 1280, 1470}, 17},
        {{_SRC_HDMI, 106, 0, true, 2, 0, 0, 0, 0, 1920, 2205}, 19},
        {{_SRC_HDMI, 106, 0, true, 2, 0, 0, 0, 0, 1920, 1080}, 20},
        // RGB needs the audio lock to count as video; DVI never does.
        {{_SRC_HDMI, 92, 0, true, 0, 0}, 20}, {{_SRC_HDMI, 92, 0, true, 0, 1}, 17},
        {{_SRC_HDMI, 92, 0, false, 2, 1}, 20},
        // Media paths by input format and timing.
        {media(88, 19), 21}, {media(89, 19), 22}, {media(90, 19), 23}, {media(91, 19), 24},
        {media(93, 19), 25}, {media(94, 19), 26}, {media(97, 19), 27}, {media(106, 19), 21},
        {media(88, 20), 28}, {media(89, 20), 29}, {media(92, 20), 32}, {media(95, 20), 33},
        {media(96, 20), 34}, {media(103, 20), 28},
        // Another format, or another VO origin, goes through the HDMI rule.
        {media(90, 21), 20}, {{_SRC_VO, 90, 0, false, 0, 0, 2, 0, 19}, 20},
        {{_SRC_VO, 90, 0, true, 2, 0, 2, 0, 19}, 15},
    };
    for (const Case& c : cases) {
        show(c.in);
        EXPECT_EQ(check(), c.code) << "type " << int(c.in.type) << " mode " << c.in.mode << " format "
                                   << c.in.inputFormat;
    }
    // The VO source flag picks class 35 for format 20 only.
    Input flagged = media(90, 20);
    flagged.voFlag = 1;
    show(flagged);
    EXPECT_EQ(check(), 35);
    flagged.inputFormat = 19;
    show(flagged);
    EXPECT_EQ(check(), 23);
}

TEST_F(VipSourceTest, ThreeDimensionalClassesWinOnA3DPanel)
{
    struct Case {
        uint8_t structure;
        uint16_t width, length;
        bool interlaced;
        VIP_SOURCE_TIMING code;
    } cases[] = {
        {0, 1280, 1470, false, 49}, {0, 1920, 2205, false, 51}, {0, 1920, 540, true, 50},
        {0, 720, 480, false, 48}, {6, 0, 0, false, 52}, {3, 0, 0, false, 53}, {8, 0, 0, false, 54},
        {7, 0, 0, false, 49}, {1, 0, 0, false, 49},
    };
    for (const Case& c : cases) {
        show({_SRC_YPBPR, 90, 0, false, 0, 0, 0, 0, 0, c.width, c.length});
        Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, c.interlaced ? 1 : 0);
        set_3d(1, c.structure, 1);
        EXPECT_EQ(check(), c.code) << int(c.structure) << " " << c.width;
        // With the display flag the 3D rule is skipped.
        EXPECT_EQ(check(0, 1), 8) << int(c.structure);
    }
    // A 2D panel keeps the 2D class.
    use_panel(panel_2d());
    set_3d(2, 6, 1);
    EXPECT_EQ(check(), 8);
}

TEST_F(VipSourceTest, DisplayFlagTakesTheDisplaysSourceAndTheCurrentMode)
{
    show({_SRC_AV, 88});
    // Display 1 is VGA: class 20 whatever the mode.
    EXPECT_EQ(check(1, 1), 20);
    // Display 1 as YPbPr: its class takes the current display's mode (88).
    rows_[1].srcId = uint16_t(_SRC_YPBPR << 8 | 1);
    EXPECT_EQ(check(1, 1), 6);
    // Any other flag classifies the current display.
    EXPECT_EQ(check(1, 2), 0);
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    EXPECT_EQ(check(0, 0), 8);
}

TEST_F(VipSourceTest, ClassesOutsideTheProducedSetNeverComeOut)
{
    // Every source type over a spread of modes, standards and HDMI states.
    const uint8_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 255};
    const uint16_t modes[] = {0, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 102, 103, 106, 200};
    for (uint8_t t : types)
        for (uint16_t m : modes)
            for (int variant = 0; variant < 4; ++variant) {
                Input in{t, m, uint8_t(variant & 1), variant >= 2, uint32_t(variant & 1), variant == 3};
                in.inputFormat = 19u + uint32_t(variant & 1);
                show(in);
                const VIP_SOURCE_TIMING code = check();
                EXPECT_TRUE(code <= 35 || (code >= 45 && code <= 47)) << int(t) << " " << m << " -> " << int(code);
            }
}

TEST_F(VipSourceTest, PrintsTheDecisionInputs)
{
    show({_SRC_HDMI, 92, 0, true, 2, 1});
    std::string out = captured([] { fwif_vip_source_check(0, 0); });
    EXPECT_NE(out.find(":::==== input_src_type=8, input_src_from=0 ====:::\n"), std::string::npos) << out;
    EXPECT_NE(out.find(":::==== Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR)=92====:::\n"), std::string::npos);
    EXPECT_NE(out.find("$$$$$$ drvif_Hdmi_IsAudioLock() =1    $$$$$$$$\n"), std::string::npos);
    set_3d(1, 6, 1);
    out = captured([] { fwif_vip_source_check(0, 0); });
    EXPECT_EQ(out, "\n VIP Cheak source Enter 3D PQ setting !!! ");
}

}  // namespace

}  // namespace pq_vip_source_test
