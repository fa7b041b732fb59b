// Brightness, contrast, saturation and hue through the per-input curves, the
// colour temperature and the picture mode.
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/pq/color_conv.h"
#include "scaler/pq/scaler_pq.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_picture_test {

namespace {

constexpr uint32_t kHue = 0xb802a178, kLevel = 0xb802a180, kSubHue = 0xb802a318, kSubLevel = 0xb802a320;
constexpr uint32_t kMainK1 = 0xb802a718, kMainK2 = 0xb802a71c;
constexpr uint32_t kRgbGain = 0xb802a804;

// Fixture for the picture path: a setting in the current mode record goes through the curve record
// and ends in a driver value or a register. Each test starts from the same neutral state, so a
// register write seen later comes from the call under test.
class PictureTest : public ColourTest {
protected:
    // The base set-up has to run first, because the helpers after it work on the records and
    // registers it prepares. The log is cleared last: otherwise the writes of the set-up itself
    // would count in tests that expect an empty list from written_registers().
    void SetUp() override
    {
        ColourTest::SetUp();
        neutral_main_picture();
        user(50, 50, 50, 50);
        regs().clear_log();
        driver_log_start_ = driver().commands().size();
    }
    // Writes into the mode that rec.currentMode selects at the time of the call. A test that
    // changes currentMode afterwards reads another mode's values, not these.
    static void user(uint8_t brightness, uint8_t contrast, uint8_t saturation, uint8_t hue)
    {
        PicModeData& m = rec.modes[rec.currentMode];
        m.brightness = brightness, m.contrast = contrast, m.saturation = saturation, m.hue = hue;
    }
    // The UV saturation registers as Color_SetUV_Sat leaves them for a value.
    static std::pair<uint32_t, uint32_t> uv_regs(uint8_t saturation)
    {
        // This really programs the two registers, so whatever a test wants to compare with the
        // result must be read before the call.
        quiet([=] { Color_SetUV_Sat(0, saturation); });
        return {reg(kMainK1), reg(kMainK2)};
    }
    size_t driver_log_start_ = 0;
};

// The three points belong to user values 0, 50 and 100, with straight lines between them. The part
// added to a point is cut toward zero: 75 on the rising curve gives 128 + 127 * 25 / 50 = 128 + 63
// = 191, and 60 on the falling one gives 128 - 128 * 10 / 50 = 128 - 25 = 103, not 102.
TEST_F(PictureTest, ThreePointCurves)
{
    struct Case {
        uint8_t points[3];
        uint8_t user, driver;
    } cases[] = {
        {{0, 128, 255}, 25, 64},  {{0, 128, 255}, 75, 191}, {{0, 128, 255}, 100, 255}, {{0, 128, 255}, 0, 0},
        {{0, 128, 255}, 50, 128}, {{200, 128, 0}, 10, 186}, {{200, 128, 0}, 60, 103},
        // Past 100 the value is taken as 100: no wrap, no negative result.
        {{0, 128, 255}, 120, 255}, {{200, 128, 0}, 255, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fwif_color_map_curve(c.user, c.points), c.driver)
            << int(c.points[0]) << "," << int(c.points[1]) << "," << int(c.points[2]) << " at " << int(c.user);
}

TEST_F(PictureTest, BrightnessAndContrastGoThroughTheirCurves)
{
    // Only the end point of the brightness curve is moved, so user value 100 must come out as 200.
    // Contrast 25 lies halfway to the middle point and gives 64.
    rec.curve.brightness[2] = 200;
    user(100, 25, 50, 50);
    const std::string out = captured([] { fwif_color_update_brightness_contrast(0); });
    EXPECT_NE(out.find("\n===>(Driver) Bri : 200, Con : 64\n"), std::string::npos) << out;
    EXPECT_EQ(drvif_color_get_y_contrast(0), 64);
    EXPECT_EQ(drvif_color_get_y_brightness(0), 200);

    // Without the curve record there is nothing to map the user values with. Both updates must
    // then leave the registers alone instead of sending raw values.
    rec.has[COLOR_CALLBACK_PICTURE_CURVE] = false;
    regs().clear_log();
    quiet([] { fwif_color_update_brightness_contrast(0); });
    quiet([] { fwif_color_update_saturation_hue(0); });
    EXPECT_TRUE(written_registers().empty()) << "nothing without a curve record";
}

TEST_F(PictureTest, MainHueSaturationAndIcmOffset)
{
    // Both fields are two's complement. The main hue is the distance from 50 with its sign turned,
    // about 2.1 per step: 49 gives 2, 51 gives -2, which is 0x7FE in 11 bits, and 0 gives 105. The
    // offset in item 1 spreads over 12 bits: 0 gives -2048 (0x800), 50 gives 0 and 100 gives 2047
    // (0x7FF).
    struct Case {
        uint8_t hue, offset;
        uint32_t hueField, levelField;
    } cases[] = {
        {50, 50, 0, 0}, {49, 0, 2, 0x800}, {51, 100, 0x7FE, 0x7FF}, {0, 50, 105, 0}, {100, 50, 0x800 - 105, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.hue) << " / " << int(c.offset));
        user(50, 50, 120, c.hue);
        rec.vip.item[1] = c.offset;
        quiet([] { fwif_color_update_saturation_hue(0); });
        EXPECT_EQ(reg(kHue) & 0x7FF, c.hueField);
        EXPECT_EQ(reg(kLevel) & 0xFFF, c.levelField);
    }
    // The saturation went through its curve: 120 is taken as 100.
    const std::pair<uint32_t, uint32_t> applied = {reg(kMainK1), reg(kMainK2)};
    // The applied pair had to be copied first, since uv_regs() overwrites the same two registers.
    // 255 is the curve's value at 100.
    EXPECT_EQ(applied, uv_regs(255));
}

TEST_F(PictureTest, RecordsComeFromTheSavedMainSourceWhileTheSecondCapturePathRuns)
{
    // Two HDMI rows: the display shows row 0, the conversion saved row 1
    // from the main path. The curve and picture-mode records follow the
    // second capture path alone, whatever the user's switch says.
    use_sources(2, _SRC_HDMI);
    // The source row is 1 only while the conversion saves its copy, then goes back to 0. From here
    // on a request with format 101 can only stem from the saved row, and one with 100 from the row
    // on display.
    info(0, SLR_INPUT_UI_SOURCE, 0);
    info(0, SLR_INPUT_SOURCE, 1);
    quiet(scaler_2Dcvt3D_save_vgip1Info);
    info(0, SLR_INPUT_SOURCE, 0);
    struct Case {
        uint8_t pathOn, userOn;
        unsigned format;
    } cases[] = {{1, 0, 101}, {0, 1, 100}, {1, 1, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << int(c.pathOn) << ", user " << int(c.userOn));
        quiet([&] {
            scaler_2Dcvt3D_set_vgip2EnableStatus(c.pathOn);
            scaler_2Dcvt3D_set_userEnableStatus(c.userOn);
        });
        requests.clear();
        quiet([] {
            fwif_color_update_brightness_contrast(0);
            fwif_color_update_saturation_hue(0);
        });
        size_t checked = 0;
        // Requests for other record types are passed over. The counter makes sure that at least
        // one of the two types was asked for, as the loop would otherwise pass without checking
        // anything.
        for (const auto& [type, format] : requests) {
            if (type != COLOR_CALLBACK_PICTURE_CURVE && type != COLOR_CALLBACK_PIC_MODE)
                continue;
            EXPECT_EQ(format, c.format) << "record type " << type;
            ++checked;
        }
        EXPECT_GT(checked, 0u);
    }
    // Both switches are put back to 0 so that a later test does not start with the second capture
    // path running.
    quiet([] {
        scaler_2Dcvt3D_set_vgip2EnableStatus(0);
        scaler_2Dcvt3D_set_userEnableStatus(0);
    });
}

TEST_F(PictureTest, A576iPictureFromTheVideoDecoderGetsTheMiddleHue)
{
    user(50, 50, 50, 10);
    EXPECT_EQ(fwif_color_get_hue_effective(0), 10);
    // Mode 89 alone does not change the hue. The middle value 50 appears once the source is also
    // AV, and the register field is then 0, the neutral hue.
    info(0, SLR_INPUT_MODE_CURR, 89);
    EXPECT_EQ(fwif_color_get_hue_effective(0), 10) << "576i from the ADC keeps the user hue";
    set_source(1, _SRC_AV, 2);
    EXPECT_EQ(fwif_color_get_hue_effective(0), 50);
    quiet([] { fwif_color_update_saturation_hue(0); });
    EXPECT_EQ(reg(kHue) & 0x7FF, 0u);
    // The mode leaves 89 as well, so the 50 expected next is owed to the absent picture-mode
    // record and not to the 576i rule.
    rec.has[COLOR_CALLBACK_PIC_MODE] = false;
    info(0, SLR_INPUT_MODE_CURR, 97);
    EXPECT_EQ(fwif_color_get_hue_effective(0), 50) << "no picture mode";
}

// On the main display hue 50 would become field value 0; here the raw 50 must arrive. The poked
// 0x123 shows that the level field is really rewritten to 0. The last check compares where the two
// addresses first appear in the write order.
TEST_F(PictureTest, SubDisplayHandsTheUserHueOnUnchanged)
{
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    user(50, 50, 30, 50);
    regs().poke(kSubLevel, 0x123);
    quiet([] { fwif_color_update_saturation_hue(1); });
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
    EXPECT_EQ(reg(kSubHue) & 0x7FF, 50u);
    EXPECT_EQ(reg(kSubLevel) & 0xFFF, 0u);
    const std::vector<uint32_t> order = written_registers();
    EXPECT_LT(std::find(order.begin(), order.end(), 0xb802a72cu), std::find(order.begin(), order.end(), 0xb802a000u))
        << "the UV saturation before the ICM step";
}

// The mode number goes out first, as command 54 with one byte. Only if that call succeeds are the
// picture settings applied again, here contrast 75 as driver value 191.
TEST_F(PictureTest, PictureModeTellsTheFirmwareThenReappliesThePicture)
{
    rec.modes[3].contrast = 75;
    rec.modes[3].sharpness = 40;
    rec.currentMode = 3;
    quiet([] { fwif_color_set_picture_mode(0, 3); });
    const std::vector<std::vector<uint8_t>> slots = command_slots(54);
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0], std::vector<uint8_t>{3});
    EXPECT_EQ(drvif_color_get_y_contrast(0), 191);
    EXPECT_FALSE(writes(kHue).empty());

    driver().set_result(54, -5);
    // A changed contrast makes sure a repeated update would have something new to write. The log
    // cleared here also covers the third call further down, so both empty checks look at the same
    // stretch.
    rec.modes[3].contrast = 25;
    regs().clear_log();
    const std::string out = captured([] { fwif_color_set_picture_mode(0, 3); });
    EXPECT_NE(out.find("ret=-5, set picture mode to driver fail !!!\n"), std::string::npos) << out;
    EXPECT_TRUE(written_registers().empty()) << "a refused mode re-applies nothing";

    driver().set_result(54, 0);
    rec.has[COLOR_CALLBACK_PIC_MODE] = false;
    quiet([] { fwif_color_set_picture_mode(0, 4); });
    // The count runs over the whole test: the accepted call, the refused one and this one without
    // a record each sent command 54.
    EXPECT_EQ(command_slots(54).size(), 3u);
    EXPECT_TRUE(written_registers().empty()) << "no record for the mode: only the firmware hears of it";
}

TEST_F(PictureTest, ColourTemperatureNeedsItsRecordForTheGains)
{
    // The three gains fill the low 24 bits of their register, and the poked top byte 0xAB must
    // survive. The three offsets are packed as 10-bit fields, the first at bit 20, so 0x3ff tests
    // the full width of a field.
    rec.temp = ColorTempData{0x11, 0x22, 0x33, 0, 0x3ff, 1, 2};
    regs().poke(kRgbGain, 0xAB000000);
    quiet([] { fwif_color_set_color_temp(0, 9); });
    EXPECT_EQ(reg(kRgbGain), 0xAB112233u);
    EXPECT_EQ(reg(0xb802a808), 0x3ffu << 20 | 1u << 10 | 2u);

    rec.has[COLOR_CALLBACK_COLOR_TEMP] = false;
    regs().clear_log();
    quiet([] { fwif_color_set_color_temp(0, 0); });
    EXPECT_TRUE(writes(kRgbGain).empty());
    EXPECT_FALSE(written_registers().empty()) << "the S-gamma is still programmed";
}

}  // namespace

}  // namespace pq_picture_test
