// Colour conversion: the built-in records against the standards, the
// input-side routing, the YUV-to-RGB matrix with saturation, contrast and
// brightness, the double-buffer apply, and the RGB gain block.
#include <cmath>

#include "scaler/pq/color_conv.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_colour_conv_test {

namespace {

constexpr uint32_t kConvMain = 0xb8023000;
constexpr uint32_t kConvSub = 0xb8023004;
constexpr uint32_t kYuvCtrl = 0xb802a700;
constexpr uint32_t kMainK1 = 0xb802a718, kMainK2 = 0xb802a71c, kMainOffRG = 0xb802a720, kMainOffB = 0xb802a724;
constexpr uint32_t kSubK1 = 0xb802a72c, kSubK2 = 0xb802a730, kSubOffB = 0xb802a738;

using ColourConvTest = ColourTest;

// The BT.601 luma row and the YUV-to-RGB terms, from the standard's
// constants; the BT.709-to-BT.601 luma terms from both standards' matrices.
TEST(ColourRecords, MatchTheStandards)
{
    const ColorConvRecord& a = kColorConvRecords[COLOR_CONV_RGB_A];
    // 1024 stands for 1.0 and the records hold whole numbers, so 0.299 x 1024 = 306.2 needs the
    // tolerance of 1.
    EXPECT_NEAR(a.m00, 0.299 * 1024, 1);
    EXPECT_NEAR(a.m01, 0.587 * 1024, 1);
    EXPECT_NEAR(a.m02, 0.114 * 1024, 1);
    // The sum must be exact, unlike the single terms, so that white keeps its full luma.
    EXPECT_EQ(a.m00 + a.m01 + a.m02, 1024);

    const YuvToRgbRecord& y = kYuvToRgbRecord;
    // 1.0 is 256 here. 1.402 x 256 = 358.9 is held as 358, cut rather than rounded, which is still
    // within 1.
    EXPECT_NEAR(y.k13, 1.402 * 256, 1);
    EXPECT_NEAR(y.k22, 0.344 * 256, 1);
    EXPECT_NEAR(y.k23, 0.714 * 256, 1);
    EXPECT_NEAR(y.k32, 1.772 * 256, 1);
    EXPECT_EQ(y.k11, 256);

    // Y601 from Y709 CbCr: Y601 = row 0 of T601 applied to RGB(709 YCbCr).
    const double kr7 = 0.2126, kb7 = 0.0722, kg7 = 1 - kr7 - kb7;
    const double kr6 = 0.299, kb6 = 0.114, kg6 = 1 - kr6 - kb6;
    // R = Y + 2(1-kr)Cr, B = Y + 2(1-kb)Cb, G = (Y - kr R - kb B) / kg.
    const double rCr = 2 * (1 - kr7), bCb = 2 * (1 - kb7);
    const double gCb = -kb7 * bCb / kg7, gCr = -kr7 * rCr / kg7;
    // R has no Cb term and B no Cr term, so two products are enough for each sum. yCb comes to
    // about 0.1016, and 0.1016 x 219 / 224 x 1024 = 101.7, held as 102.
    const double yCb = kg6 * gCb + kb6 * bCb;
    const double yCr = kr6 * rCr + kg6 * gCr;
    // On limited-range codes: luma spans 219 codes, chroma 224.
    const double codes = 219.0 / 224;
    const ColorConvRecord& hd = kColorConvRecords[COLOR_CONV_HD];
    EXPECT_NEAR(hd.m01, yCb * codes * 1024, 1);
    EXPECT_NEAR(hd.m02, yCr * codes * 1024, 1);
    EXPECT_EQ(hd.m00, 1024);
    // This gain stretches limited-range luma to full range: 255 / 219 x 256 = 298.
    EXPECT_NEAR(kColorConvRecords[COLOR_CONV_PASS_X].lumaGain, 255.0 / 219 * 256, 2);
    EXPECT_NEAR(kColorConvRecords[COLOR_CONV_HD_X].lumaGain, 255.0 / 219 * 256, 2);
}

struct RouteCase {
    const char* name;
    uint8_t type;
    bool hdmi;
    uint16_t mode;
    uint8_t hd;
    ColorConvRecordId record;
    uint8_t rgb;
    bool message;
};

TEST_F(ColourConvTest, InputSideRoutingLoadsTheRecordOfTheSource)
{
    const RouteCase cases[] = {
        {"VGA", _SRC_VGA, false, 0, 0, COLOR_CONV_RGB_A, 1, false},
        {"HDMI RGB SD", _SRC_HDMI, true, 0, 0, COLOR_CONV_RGB_A, 1, true},
        {"HDMI RGB HD", _SRC_HDMI, true, 0, 1, COLOR_CONV_RGB_B, 1, true},
        {"DVI RGB", _SRC_HDMI, false, 0, 0, COLOR_CONV_RGB_B, 1, false},
        {"HDMI PC mode", _SRC_HDMI, true, 106, 0, COLOR_CONV_RGB_B, 1, false},
        {"YPbPr 1080i", _SRC_YPBPR, false, 0, 1, COLOR_CONV_HD, 0, false},
        {"YPbPr 480i", _SRC_YPBPR, false, 0, 0, COLOR_CONV_PASS, 0, false},
        {"TV", _SRC_TV, false, 0, 1, COLOR_CONV_PASS, 0, false},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // _SRC_HDMI stands for both HDMI and DVI. This global tells them apart and must be set
        // before the call, as must the current mode below: mode 106 takes an HDMI source to record
        // B even without the HD flag.
        HDMI_STATUS = c.hdmi ? HDMI_STATUS_HDMI : 0;
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, c.mode);
        const std::string out = captured([&] { ColorSpaceRGB2YUVTransfer(0, c.type, c.hd, 1); });
        const ColorConvRecord& r = kColorConvRecords[c.record];
        // Field widths differ between the words; this one has 11, 10 and 11 bits. The records hold
        // negative terms already cut to their field, 981 for -43, or the plain OR would spill into
        // the neighbours.
        EXPECT_EQ(reg(0xb8023008), uint32_t(r.m00) | uint32_t(r.m01) << 11 | uint32_t(r.m02) << 21);
        EXPECT_EQ(reg(0xb802300c), uint32_t(r.m10) | uint32_t(r.m11) << 10 | uint32_t(r.m12) << 20);
        EXPECT_EQ(reg(0xb8023010), uint32_t(r.m20) | uint32_t(r.m21) << 10 | uint32_t(r.m22) << 21);
        EXPECT_EQ(reg(0xb8023014), uint32_t(r.lumaGain) << 22);
        EXPECT_EQ(rgb2yuv_main_y_gain, r.lumaGain);
        EXPECT_EQ(rgb_source_flag, c.rgb);
        EXPECT_EQ(out.find("RGB2YUV_SRC_HDMI_RGB") != std::string::npos, c.message) << out;
        const uint32_t ctrl = reg(kConvMain);
        EXPECT_EQ(field(ctrl, 1, 0), 1u);
        EXPECT_EQ(field(ctrl, 2, 2), 0u);
        EXPECT_EQ(field(ctrl, 9, 4), uint32_t(r.c4 | r.c5 << 1 | r.c6 << 2 | r.c7 << 3 | r.c8 << 4 | r.c9 << 5));
    }
}

TEST_F(ColourConvTest, CoefficientWordsCarryTwosComplementFields)
{
    quiet([] { ColorSpaceRGB2YUVTransfer(1, _SRC_VGA, 0, 1); });
    // The field width decides the sign: 981 in ten bits is 981 - 1024 = -43, 1941 in eleven bits
    // is 1941 - 2048 = -107, and 484 in nine bits is 484 - 512 = -28.
    EXPECT_EQ(signed_field(reg(0xb802301c), 9, 0), -43);     // 981
    EXPECT_EQ(signed_field(reg(0xb802301c), 19, 10), -170);  // 854
    EXPECT_EQ(signed_field(reg(0xb8023020), 20, 10), -107);  // 1941
    EXPECT_EQ(signed_field(reg(0xb8023020), 30, 21), -42);   // 982
    EXPECT_EQ(field(reg(kConvSub), 2, 0), 0x5u);              // sub select, loaded
    quiet([] { ColorSpaceRGB2YUVTransfer(0, _SRC_YPBPR, 1, 1); });
    EXPECT_EQ(signed_field(reg(0xb802300c), 28, 20), -28);   // 484
}

TEST_F(ColourConvTest, UnhandledSourceLeavesTheConversionOff)
{
    // A good load comes first, so that the conversion is on and the unknown type has something to
    // switch off.
    quiet([] { ColorSpaceRGB2YUVTransfer(0, _SRC_VGA, 0, 1); });
    regs().clear_log();
    const std::string out = captured([] { ColorSpaceRGB2YUVTransfer(0, 7, 0, 1); });
    EXPECT_EQ(out, "unhandler type7\n");
    EXPECT_EQ(field(reg(kConvMain), 1, 0), 0u);
    EXPECT_EQ(field(reg(kConvMain), 9, 9), 1u);
    EXPECT_EQ(writes(0xb8023008).size(), 0u);
    EXPECT_EQ(rgb_source_flag, 0);
}

TEST_F(ColourConvTest, DataFormatHandlerSetsHdFromTheMode)
{
    // m01 tells which record was loaded: 102 is the HD one, 0 the pass one. Modes 88 and 91 do not
    // count as HD.
    struct {
        uint16_t mode;
        uint32_t m01;
    } cases[] = {{5, 102}, {88, 0}, {91, 0}};
    for (const auto& c : cases) {
        main_source(_SRC_YPBPR, c.mode);
        Scaler_DispSetStatus(0, SLR_DISP_422, 1);
        quiet([] { SetDataFormatHandler(); });
        EXPECT_EQ(field(reg(0xb8023008), 20, 11), c.m01) << c.mode;
        EXPECT_EQ(reg(0xb8023028), 1u);
        EXPECT_EQ(field(reg(kYuvCtrl), 0, 0), 1u);
    }
}

TEST_F(ColourConvTest, YuvToRgbLoadWritesTheRecordAndApplies)
{
    // The request stays pending for three reads before the model takes it, so the poll loop has to
    // go round.
    ports().set_apply_reads(3);
    const std::string out = captured([] { ColorSpaceYUV2RGBTransfer(0, _SRC_HDMI, 0); });
    EXPECT_EQ(reg(0xb802a714), 2u);
    EXPECT_EQ(reg(kMainK1), 358u | 256u << 9);
    // The shadow copies the K1 word, in which saturation owns k13 and contrast owns k11; a change
    // of one has to keep the other.
    EXPECT_EQ(yuv2rgb_main_k_shadow, 358u | 256u << 9);
    EXPECT_EQ(reg(kMainK2), 88u | 182u << 8 | 453u << 16);
    EXPECT_EQ(reg(kMainOffRG), 0u);
    const uint32_t ctrl = reg(kYuvCtrl);
    EXPECT_EQ(ctrl & 0x1fu, 0x9u);  // enable, loaded, request taken
    EXPECT_NE(out.find("Enter ColorSpaceYUV2RGBTransfer "), std::string::npos);
    EXPECT_NE(out.find("buffer_status=1!!$$$check YUV2RGB double buffer buffer_status=0!!"), std::string::npos) << out;
    EXPECT_EQ(reads_of(kYuvCtrl), 5u);  // the load's own read, then 3 pending and the taken one

    regs().clear_log();
    quiet([] { ColorSpaceYUV2RGBTransfer(0, 7, 0); });
    EXPECT_EQ(reg(kYuvCtrl) & 1u, 0u);
    EXPECT_EQ(writes(kMainK1).size(), 0u);
}

TEST_F(ColourConvTest, ApplyNeverTakenShowsStatusOneAfter300Reads)
{
    // With -1 the request is never taken. The call gives up after 300 polls and only reports
    // status 1; the coefficients have been written all the same.
    ports().set_apply_reads(-1);
    const std::string out = captured([] { Color_SetUV_Sat(0, 128); });
    EXPECT_NE(out.find("buffer_status=1!!$$$check YUV2RGB double buffer buffer_status=1!!"), std::string::npos) << out;
    EXPECT_EQ(reads_of(kYuvCtrl), 301u);  // the control image, then 300 polls
    EXPECT_EQ(field(reg(kMainK1), 8, 0), 358u);
}

TEST_F(ColourConvTest, SaturationScalesTheChromaTerms)
{
    // 128 is neutral. The row for 255 fits a gain of 180 / 128: 358 x 180 >> 7 = 503, and 182 x
    // 180 >> 7 = 255, the most that the 8-bit k23 field can hold. 129 still gives the neutral
    // values, so the gain rises more slowly above 128.
    struct {
        uint8_t sat;
        uint32_t k13, k22, k23, k32;
    } cases[] = {{128, 358, 88, 182, 453}, {255, 503, 123, 255, 637}, {0, 0, 0, 0, 0}, {129, 358, 88, 182, 453}};
    for (const auto& c : cases)
        for (uint8_t d = 0; d < 2; ++d) {
            SCOPED_TRACE(testing::Message() << int(c.sat) << " display " << int(d));
            quiet([&] { Color_SetUV_Sat(d, c.sat); });
            const uint32_t k1 = reg(d == 0 ? kMainK1 : kSubK1), k2 = reg(d == 0 ? kMainK2 : kSubK2);
            EXPECT_EQ(field(k1, 8, 0), c.k13);
            EXPECT_EQ(field(k2, 7, 0), c.k22);
            EXPECT_EQ(field(k2, 15, 8), c.k23);
            EXPECT_EQ(field(k2, 25, 16), c.k32);
        }
}

TEST_F(ColourConvTest, ContrastAndBrightnessSetK11AndTheOffsets)
{
    // In these rows k11 is twice the contrast, plus 1 from 128 up: 100 gives 200, 128 gives 257.
    // The offset is (brightness - 128) x 32 in thirteen bits: 255 gives 4064 = 0xFE0, and 100
    // gives -896, stored as 8192 - 896 = 0x1C80.
    struct {
        uint8_t contrast, brightness;
        uint32_t k11, offset;
    } cases[] = {{128, 128, 257, 0},    {255, 128, 511, 0},     {128, 0, 257, 0x1000},
                 {128, 255, 257, 0xFE0}, {100, 100, 200, 0x1C80}};
    for (const auto& c : cases)
        for (uint8_t d = 0; d < 2; ++d) {
            SCOPED_TRACE(testing::Message() << int(c.contrast) << "/" << int(c.brightness) << " display " << int(d));
            quiet([&] { Color_SetYContrastBrightness(d, c.contrast, c.brightness); });
            EXPECT_EQ(field(reg(d == 0 ? kMainK1 : kSubK1), 18, 9), c.k11);
            EXPECT_EQ(reg(d == 0 ? kMainOffRG : 0xb802a734), c.offset | c.offset << 13);
            EXPECT_EQ(reg(d == 0 ? kMainOffB : kSubOffB), c.offset);
            EXPECT_EQ(drvif_color_get_y_brightness(d), c.brightness);
            // Halving k11 drops the added 1, so the getter returns the contrast that was set: 257
            // >> 1 = 128.
            EXPECT_EQ(drvif_color_get_y_contrast(d), uint8_t((c.k11 >> 1) & 0xff));
            EXPECT_EQ(reg(kYuvCtrl) & 0x40u, 0u);
        }
    // All 256 values must survive the round trip, including those below 128, whose offsets are
    // negative.
    for (int b = 0; b < 256; ++b) {
        quiet([&] { Color_SetYContrastBrightness(0, 128, uint8_t(b)); });
        ASSERT_EQ(drvif_color_get_y_brightness(0), b);
    }
}

TEST_F(ColourConvTest, BlackContrastAndBrightnessGreyThePictureAndRestoreIt)
{
    rec.modes[rec.currentMode].saturation = 50;  // 127 after scaling by 2.55
    // The rows build on one another. 0/0 takes the chroma to 0; 1/0 or 2/1 right after it brings
    // back the record's saturation, 358 x 127 >> 7 = 355. In the last row the contrast goes from 0
    // to 3 and k13 stays 0.
    struct {
        uint8_t contrast, brightness;
        uint32_t k13;
    } cases[] = {{0, 0, 0}, {1, 0, (358 * 127) >> 7}, {0, 0, 0}, {2, 1, (358 * 127) >> 7}, {0, 0, 0}, {3, 0, 0}};
    for (const auto& c : cases)
        for (uint8_t d = 0; d < 2; ++d) {
            quiet([&] { Color_SetYContrastBrightness(d, c.contrast, c.brightness); });
            EXPECT_EQ(field(reg(d == 0 ? kMainK1 : kSubK1), 8, 0), c.k13)
                << int(c.contrast) << "/" << int(c.brightness) << " display " << int(d);
        }
}

TEST_F(ColourConvTest, RestoredSaturationAbove100IsTakenAs100)
{
    // 100 scales to 255; a record value past it gives the same, not a wrap.
    for (uint8_t saturation : {100, 120, 255}) {
        rec.modes[rec.currentMode].saturation = saturation;
        // 1/0 is one of the pairs that restore the saturation from the mode record; 503 is k13 at
        // saturation 255.
        quiet([] { Color_SetYContrastBrightness(0, 1, 0); });
        EXPECT_EQ(field(reg(kMainK1), 8, 0), 503u) << int(saturation);
    }
}

TEST_F(ColourConvTest, ContrastSetsTheSrgbSaturationWhileTheDisplayIsReady)
{
    const std::string idle = captured([] { Color_SetYContrastBrightness(0, 64, 0); });
    EXPECT_EQ(idle.find("sRGB Control"), std::string::npos);
    // Only this state changes between the two calls, so it alone decides whether the sRGB
    // saturation is set.
    Scaler_SetUiSignalState(1);
    EXPECT_NE(captured([] { Color_SetYContrastBrightness(0, 64, 0); }).find("sRGB Control Hue: 0, Sat: 25\n"),
              std::string::npos);
    EXPECT_NE(captured([] { Color_SetYContrastBrightness(0, 10, 200); }).find("Sat: 50\n"), std::string::npos);
    const std::string out = captured([] { Color_SetYContrastBrightness(0, 0, 0); });
    EXPECT_NE(out.find("Sat: 0\n"), std::string::npos);
    EXPECT_LT(out.find("sRGB Control"), out.find("==temp_value=0=="));
}

// The K shadow before any YUV-to-RGB load: a fresh process.
TEST_F(ColourConvTest, ChangesBeforeTheFirstLoadKeepTheOtherCoefficient)
{
    // The threadsafe style runs the test binary anew for the child, so the shadow has its start
    // value there, whatever earlier tests loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child answers through its exit code: 0 if k11 is 256 after a saturation change alone and
    // k13 is 358 after the contrast change that follows.
    EXPECT_EXIT(
        {
            quiet([] { Color_SetUV_Sat(0, 128); });
            const bool k11 = field(reg(kMainK1), 18, 9) == 256;
            quiet([] { Color_SetYContrastBrightness(0, 128, 128); });
            const bool k13 = field(reg(kMainK1), 8, 0) == 358;
            std::exit(k11 && k13 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ColourConvTest, SubContrastKeepsTheSaturationItSets)
{
    // Puts 358 into k13 of the sub word. Contrast and brightness 0 then clear k13 as well as k11,
    // and the contrast's write must not bring the old 358 back.
    quiet([] { Color_SetUV_Sat(1, 128); });
    quiet([] { Color_SetYContrastBrightness(1, 0, 0); });
    EXPECT_EQ(field(reg(kSubK1), 8, 0), 0u);
    EXPECT_EQ(field(reg(kSubK1), 18, 9), 0u);
}

TEST_F(ColourConvTest, RgbGainOffsetAndControlLevel)
{
    // The top byte is not part of the gains and must stay; in the offset word the same holds for
    // bits 31:30, above three ten-bit fields.
    regs().poke(0xb802a804, 0xAB000000);
    regs().poke(0xb802a808, 0xC0000000);
    quiet([] {
        drvif_color_set_rgb_gain(0, 0x11, 0x22, 0x33, 4, 1);
        drvif_color_set_rgb_offset(0, 0x3ff, 1, 2);
    });
    EXPECT_EQ(reg(0xb802a804), 0xAB112233u);
    EXPECT_EQ(reg(0xb802a808), 0xC0000000u | 0x3ffu << 20 | 1u << 10 | 2u);
    EXPECT_EQ(reg(0xb802a800) & 3u, 3u);
    EXPECT_EQ(writes(0xb802a80c).size(), 0u);  // no multi-picture tail

    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // Start values with the top byte set show that only the low 24 bits are rewritten: to 0 here,
    // to 0x808080 in the next word.
    regs().poke(0xb802a80c, 0xFFFFFFFF);
    regs().poke(0xb802a82c, 0xFF000000);
    quiet([] { drvif_color_set_rgb_gain(1, 0x44, 0x55, 0x66, 20, 0); });
    EXPECT_EQ(reg(0xb802a824), 0x445566u);
    EXPECT_EQ(reg(0xb802a840), 0x808080u);
    EXPECT_EQ(reg(0xb802a83c), 0x445566u);
    EXPECT_EQ(reg(0xb802a80c), 0xFF000000u);
    EXPECT_EQ(reg(0xb802a82c), 0xFF808080u);
    // Level 20 is capped at 16 in the five-bit field 31:27.
    EXPECT_EQ(reg(0xb802a800) >> 27, 16u);

    regs().poke(0xb802a800, 0);
    drvif_color_set_rgb_ctrl_level(20);
    // The level setter has the same cap and also turns on bits 3 and 1; 5 is below the cap and
    // goes in unchanged.
    EXPECT_EQ(reg(0xb802a800), 16u << 27 | 0xAu);
    drvif_color_set_rgb_ctrl_level(5);
    EXPECT_EQ(reg(0xb802a800) >> 27, 5u);
}

}  // namespace

}  // namespace pq_colour_conv_test
