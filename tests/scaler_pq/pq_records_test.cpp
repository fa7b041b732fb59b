/*
 * Checks how the colour code finds its data: the application registers lookup functions by record
 * type, and the getters and setters reach the records through them. The lookups here hand out
 * pointers into the fixture's static rec, so a test can plant a value there and read it through a
 * getter, or call a setter and inspect the byte. Clearing an entry of rec.has makes the matching
 * lookup come back without a record, which shows the defaults. Some setters also pass the value on
 * to the driver, and for those the tests look at the commands and register writes too.
 */
#include "tests/scaler_pq/pq_fixture.h"

namespace pq_records_test {

namespace {

// Gives table 0 for whatever timing it is asked, so the result of a type C lookup tells which
// registered function ran.
void* other_table_c(VIP_SOURCE_TIMING) { return &PqTest::rec.tables[0]; }

using RecordsTest = PqTest;

// Each of the registration functions serves its own group of types, because the functions they
// take have different signatures. A type from another group is refused with 0 and changes nothing;
// an accepted one returns 1.
TEST_F(RecordsTest, RegistrationTakesOnlyItsOwnTypes)
{
    EXPECT_EQ(fwif_color_reg_callback1(COLOR_CALLBACK_PICTURE_CURVE, &vip_table_cb<0>), 0);
    EXPECT_EQ(fwif_color_reg_callback2(COLOR_CALLBACK_VIP_TABLE_C, &record_cb<3>), 0);
    EXPECT_EQ(fwif_color_reg_callback2(COLOR_CALLBACK_FUNC9, &record_cb<3>), 0);
    // The curve record is still the one registered for type 4.
    rec.curve.brightness[0] = 9;
    // The getter goes through the type 4 lookup, so reading back the 9 planted in the record
    // proves that the refused registration did not replace it.
    EXPECT_EQ(fwif_color_get_curve_bri_0(0), 9);

    // A second type-2 registration wins.
    EXPECT_EQ(fwif_color_reg_callback1(COLOR_CALLBACK_VIP_TABLE_C, &other_table_c), 1);
    // The quality table getter uses the type C lookup and therefore follows the new function. Type
    // B still answers with its own table, so replacing one entry leaves its neighbour alone.
    EXPECT_EQ(fwif_color_get_vip_quality_table(7), &rec.tables[0]);
    EXPECT_EQ(fwif_color_get_vip_table(COLOR_CALLBACK_VIP_TABLE_B, 7), &rec.tables[1]);
}

// A null function is reported and refused with 0, and the function registered before stays in use.
// The expected text holds the GNU spelling of NULL and of the function signature, so it depends on
// the toolchain and on the parameter types.
TEST_F(RecordsTest, NullFunctionIsRefusedWithTheContractLine)
{
    std::string out = captured([] {
        EXPECT_EQ(fwif_color_reg_callback1(COLOR_CALLBACK_VIP_TABLE_A, nullptr), 0);
        EXPECT_EQ(fwif_color_reg_callback2(COLOR_CALLBACK_VIP_QUALITY, nullptr), 0);
        EXPECT_EQ(fwif_color_reg_callback3(COLOR_CALLBACK_FUNC9, nullptr), 0);
    });
    EXPECT_NE(out.find("scalerColor"), std::string::npos) << out;
    EXPECT_NE(out.find("cbFunc != __null"), std::string::npos) << out;
    EXPECT_NE(out.find("unsigned char fwif_color_reg_callback3(COLOR_CALLBACK_TYPE, int (*)())"), std::string::npos);
    // The earlier functions stay.
    EXPECT_EQ(fwif_color_get_vip_table(COLOR_CALLBACK_VIP_TABLE_A, 1), &rec.tables[0]);
    EXPECT_EQ(fwif_color_get_vip_quality_data(0, 0), &rec.vip);
    // The fixture's function adds its four arguments, 1 + 2 + 3 + 4 = 10, which shows that it is
    // still the one being called.
    EXPECT_EQ(fwif_color_run_callback9(1, 2, 3, 4), 10);
}

// The format follows the source row of the display passed in: with three rows, display 2 asks for
// 102 and display 1 for 101. The selector is handed on as given, and the picture-mode lookup
// passes 255 as its mode. The table lookup is keyed by the timing.
TEST_F(RecordsTest, LookupsPassFormatSelectorAndMode)
{
    use_sources(3);
    fwif_color_get_vip_quality_data(2, 5);
    EXPECT_EQ(lastFormat, 102u);
    EXPECT_EQ(lastSelector, 5u);
    EXPECT_EQ(lastMode, 0u);
    fwif_color_get_cur_picture_mode_data(1);
    EXPECT_EQ(lastFormat, 101u);
    EXPECT_EQ(lastMode, 255u);
    fwif_color_get_vip_quality_table(33);
    EXPECT_EQ(lastTiming, 33);
    fwif_color_run_callback9(7, 8, 9, 10);
    EXPECT_EQ(func9Args[3], 10u);
    // The rows are taken down again so that they do not change the formats seen by later tests.
    use_sources(0);
}

TEST_F(RecordsTest, WithoutRecordsGettersGiveDefaultsAndNothingIsSent)
{
    for (bool& h : rec.has)
        h = false;
    const size_t commands = driver().commands().size();
    // An all-zero image of the quality record. The setters below pass non-zero values, so one that
    // still reached the record would show up as a difference.
    const uint8_t before[sizeof rec.vip] = {};
    std::string out = captured([] {
        fwif_color_set_DCL_B(0, 5);
        fwif_color_set_DCL_W(0, 5);
        fwif_color_set_DCC_Slow(0, 5);
        fwif_color_set_DCC_Shigh(0, 5);
        fwif_color_set_DCC_Sindex(0, 5);
        fwif_color_set_RTNR_Y(0, 5);
        fwif_color_set_RTNR_C(0, 5);
        fwif_color_set_dcc_level(0, 5, 1);
        fwif_color_set_peaking_noise_threshold(0, 3);
        fwif_color_set_brightness(0, 70);
    });
    EXPECT_EQ(driver().commands().size(), commands) << out;
    EXPECT_EQ(memcmp(&rec.vip, before, sizeof before), 0);
    EXPECT_TRUE(writes(0xb802a5dc).empty());

    // Getters of several record kinds are sampled, as each has to cope with its own absent record:
    // quality items, the curve, the colour temperature and the picture mode.
    uint8_t (*getters[])(uint8_t) = {fwif_color_get_picture_item0, fwif_color_get_I_DCTI, fwif_color_get_RTNR_Y,
                                     fwif_color_get_RTNR_C, fwif_color_get_DCC_Sindex, fwif_color_get_DI_mode_b,
                                     fwif_color_get_sharpness, fwif_color_get_curve_sat_100,
                                     fwif_color_get_color_temp_b_gain, fwif_color_get_DNR_level};
    for (auto get : getters)
        EXPECT_EQ(get(0), 0);
    EXPECT_EQ(fwif_color_get_color_temp_r_offset(0), 0);
    // The colour temperature mode is the exception among these defaults: it falls back to 1, not
    // 0.
    EXPECT_EQ(fwif_color_get_color_temp_mode(0), 1);
    EXPECT_EQ(fwif_color_get_vip_quality_table(3), nullptr);
    quiet([] { EXPECT_EQ(fwif_color_get_brightness(0), 0); });
}

// Ties setter and getter pairs to a fixed byte of the quality record. Checking the byte as well as
// the getter matters, since a pair that agreed on a wrong byte would still read back its own
// value.
TEST_F(RecordsTest, ItemsLandInTheirBytes)
{
    struct Case {
        void (*set)(uint8_t, uint8_t);
        uint8_t (*get)(uint8_t);
        size_t byte;
    } cases[] = {
        {fwif_color_set_ch2_peaking, fwif_color_get_ch2_peaking, 0},
        {fwif_color_set_DNR_spatial_c, fwif_color_get_DNR_spatial_c, 7},
        {fwif_color_set_DI_preset, fwif_color_get_DI_preset, 11},
        {fwif_color_set_uzu_coef_onoff, fwif_color_get_uzu_coef_onoff, 18},
        {fwif_color_set_picture_item0, fwif_color_get_picture_item0, 21},
        {fwif_color_set_picture_item4, fwif_color_get_picture_item4, 25},
        {fwif_color_set_uzu_sharp, fwif_color_get_uzu_sharp, 27},
        {fwif_color_set_picture_item13, fwif_color_get_picture_item13, 34},
        {fwif_color_set_dpll_ssc_level, fwif_color_get_dpll_ssc_level, 37},
        {fwif_color_set_EGSM, fwif_color_get_EGSM, 43},
        {fwif_color_set_peaking_row, fwif_color_get_peaking_row, 52},
        {fwif_color_set_dnoise_row, fwif_color_get_dnoise_row, 58},
        {fwif_color_set_MpegNR_V, fwif_color_get_MpegNR_V, 65},
        {fwif_color_set_sharpness_threshold, fwif_color_get_sharpness_threshold, 68},
    };
    // The value grows with each row, so an item landing in another's byte cannot pass by finding
    // the same number there.
    uint8_t value = 1;
    for (const Case& c : cases) {
        c.set(0, value);
        EXPECT_EQ(rec.vip.item[c.byte], value) << c.byte;
        EXPECT_EQ(c.get(0), value) << c.byte;
        ++value;
    }
    fwif_color_set_curve_con_50(0, 44);
    EXPECT_EQ(rec.curve.contrast[1], 44);
    fwif_color_set_color_temp_g_gain(0, 77);
    EXPECT_EQ(rec.temp.gGain, 77);
    // Offsets are 16 bits wide: 0x12345 loses its top digit and is stored as 0x2345. The setter
    // returns the stored value, not the one passed in.
    EXPECT_EQ(fwif_color_set_color_temp_b_offset(0, 0x12345), 0x2345);
    EXPECT_EQ(fwif_color_get_color_temp_b_offset(0), 0x2345);
    EXPECT_EQ(rec.temp.bOffset, 0x2345);
}

// Two settings share item 5, b in the high nibble and a in the low one. Setting a must keep b: 2
// << 4 | (0x31 & 0xF) = 0x21.
TEST_F(RecordsTest, DiModeNibbles)
{
    fwif_color_set_DI_mode_b(0, 2);
    fwif_color_set_DI_mode_a(0, 0x31);  // only the low 4 bits are stored
    EXPECT_EQ(rec.vip.item[5], 0x21);
    EXPECT_EQ(fwif_color_get_DI_mode_b(0), 2);
    EXPECT_EQ(fwif_color_get_DI_mode_a(0), 1);
    EXPECT_EQ(fwif_color_get_DI_mode(0), 0x21);
}

TEST_F(RecordsTest, PictureModeItems)
{
    // Brightness and sharpness are written to and read from the current mode, so with 2 selected
    // they must land in modes[2].
    rec.currentMode = 2;
    quiet([] { fwif_color_set_brightness(0, 61); });
    fwif_color_set_sharpness(0, 40);
    EXPECT_EQ(rec.modes[2].brightness, 61);
    EXPECT_EQ(rec.modes[2].sharpness, 40);
    EXPECT_EQ(fwif_color_get_sharpness(0), 40);
    std::string out = captured([] { EXPECT_EQ(fwif_color_get_brightness(0), 61); });
    EXPECT_NE(out.find("61"), std::string::npos);

    // Item 13 is written into picture mode 6 and read from the current one.
    fwif_color_set_picmode_item13(0, 9);
    EXPECT_EQ(rec.modes[6].option13, 9);
    EXPECT_EQ(fwif_color_get_picmode_item13(0), 0);
    rec.currentMode = 6;
    EXPECT_EQ(fwif_color_get_picmode_item13(0), 9);

    rec.modes[6].DccMode = 3;
    out = captured([] { EXPECT_EQ(fwif_color_get_DccMode(0), 3); });
    EXPECT_NE(out.find("!!!!!!!!pCurPicModeData[mode].DccMode = 3\n"), std::string::npos) << out;
}

// The colour temperature mode and the noise reduction level have records of their own, outside the
// quality items. The style item is printed in hex without a prefix, so 0x1a appears as 1a.
TEST_F(RecordsTest, RecordBytesOfTheOtherKinds)
{
    rec.tempMode = 4;
    rec.dnrLevel = 2;
    EXPECT_EQ(fwif_color_get_color_temp_mode(0), 4);
    EXPECT_EQ(fwif_color_get_DNR_level(0), 2);
    std::string out = captured([] {
        fwif_color_set_New_RTNR_style(0, 0x1a);
        EXPECT_EQ(fwif_color_get_New_RTNR_style(0), 0x1a);
    });
    EXPECT_NE(out.find("fwif_color_set_New_RTNR_style=1a\n"), std::string::npos) << out;
    EXPECT_NE(out.find("fwif_color_get_New_RTNR_style=1a\n"), std::string::npos) << out;
    EXPECT_EQ(rec.vip.item[70], 0x1a);
}

// The setter does two things: it stores the level in the quality record and then programs the
// channel. Level 2 becomes 100 in the field at bit 8, with the enable in bit 0.
TEST_F(RecordsTest, NoisePeakingItemsDriveTheCurrentChannel)
{
    fwif_color_set_peaking_noise_threshold(0, 2);
    EXPECT_EQ(rec.vip.item[53], 2);
    EXPECT_EQ(regs().peek(0xb802a5dc) & 0x3ff01, 100u << 8 | 1u);
    // Display 1 is the current one on channel 2: the driver leaves it.
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    regs().clear_log();
    // The display argument is still 0, so the byte is stored as before. The register part goes by
    // the current display instead, which is why nothing is written.
    fwif_color_set_peaking_noise_gain(0, 3);
    EXPECT_EQ(rec.vip.item[56], 3);
    EXPECT_TRUE(written_registers().empty());
}

}  // namespace

}  // namespace pq_records_test
