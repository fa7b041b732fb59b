// RTNR and DI register driver: thresholds and coefficient words, level
// control, new-RTNR fields and defaults, picture item 4 and the DI size
// parameter.
#include "scaler/pq/color_rtnr.h"
#include "tests/scaler_pq/pq_fixture.h"

namespace pq_rtnr_test {

namespace {

constexpr uint32_t kDiControl = 0xb8024000;
constexpr uint32_t kRtnrControl = 0xb80241a0;
constexpr uint32_t kLevel = 0xb80242a0;
constexpr uint32_t kNewControl = 0xb80242d0;
constexpr uint32_t kItem4Enable = 0xb80241e8, kItem4Mask = 0xb802419c;
constexpr uint32_t kDiInputControl = 0xb8024004, kDiInputSize = 0xb802400c, kSizeParam = 0xb8024070;

using RtnrTest = PqTest;

// The Y and C setters behave alike on different registers, so one loop covers both. The ladder is
// packed with its first byte in the lowest bits: 1 to 4 fill the low word, 5 to 7 the lower three
// bytes of the high word, and the poked top byte 0xAB stays.
TEST_F(RtnrTest, ThresholdsOrAllWeightsSeven)
{
    struct Twin {
        void (*set)(uint8_t, const uint8_t*);
        uint32_t low, high, coef;
    } twins[] = {{&drvif_color_rtnr_set_y_thresholds, 0xb80242b0, 0xb80242b4, 0xb80242c0},
                 {&drvif_color_rtnr_set_c_thresholds, 0xb80242b8, 0xb80242bc, 0xb80242c4}};
    const uint8_t ladder[RTNR_THRESHOLDS] = {1, 2, 3, 4, 5, 6, 7};
    // The nines would be visible in the threshold registers if the zero first byte did not stop
    // them from being written.
    const uint8_t zeroFirst[RTNR_THRESHOLDS] = {0, 9, 9, 9, 9, 9, 9};
    for (const Twin& t : twins) {
        regs().poke(t.high, 0xAB000000);
        regs().poke(t.coef, 0x89012345);
        t.set(0, ladder);
        EXPECT_EQ(regs().peek(t.low), 0x04030201u);
        EXPECT_EQ(regs().peek(t.high), 0xAB070605u);
        EXPECT_EQ(regs().peek(t.coef), 0x89012345u);

        // A zero first byte keeps the thresholds and sets every 3-bit weight
        // to 7, leaving the bits between the weights.
        t.set(0, zeroFirst);
        EXPECT_EQ(regs().peek(t.low), 0x04030201u);
        EXPECT_EQ(regs().peek(t.high), 0xAB070605u);
        // Each nibble is combined with 7 and keeps its own top bit: 8 and 9 become F, while 0 to 5
        // become 7.
        EXPECT_EQ(regs().peek(t.coef), 0xFF777777u);

        regs().clear_log();
        // Display 1 has no part in these settings, so the call must not write a single register.
        t.set(1, ladder);
        EXPECT_TRUE(written_registers().empty());
    }
    // Each threshold set rewrites the RTNR control with its own value.
    regs().poke(kRtnrControl, 0x1234);
    regs().clear_log();
    drvif_color_rtnr_set_y_thresholds(0, ladder);
    EXPECT_EQ(writes(kRtnrControl), std::vector<uint32_t>{0x1234});
}

// Bits 31:24 rise with the level while bits 23:16 fall: level 1 gives 8 and 72, level 3 gives 40
// and 40, level 7 gives 110 and 5. From 8 on the pair stays at 255 and 0, so large levels neither
// wrap nor read past the last entry.
TEST_F(RtnrTest, LevelControl)
{
    struct Case {
        uint8_t level;
        uint32_t word;  // from 0x0000ff00-free start 0x00000000
    } cases[] = {
        {1, 0x0848ff01}, {2, 0x1838ff01}, {3, 0x2828ff01}, {4, 0x5014ff01}, {5, 0x5a0fff01},
        {6, 0x640aff01}, {7, 0x6e05ff01}, {8, 0xff00ff01}, {9, 0xff00ff01}, {200, 0xff00ff01},
    };
    for (const Case& c : cases) {
        regs().poke(kLevel, 0x00000000);
        drvif_color_rtnr_set_level_ctrl(0, c.level);
        EXPECT_EQ(regs().peek(kLevel), c.word) << int(c.level);
    }
    // Level 0 clears only the enable; bits 15:8 still become 0xff.
    regs().poke(kLevel, 0x12340001);
    drvif_color_rtnr_set_level_ctrl(0, 0);
    EXPECT_EQ(regs().peek(kLevel), 0x1234ff00u);
    regs().clear_log();
    drvif_color_rtnr_set_level_ctrl(1, 3);
    EXPECT_TRUE(written_registers().empty());
}

// Levels 1 to 7 select a single mask bit, 1 << level, so 1 gives 0x02 and 7 gives 0x80. From 8 on
// the whole byte is set, and 0 clears both the mask and the enable. The mask sits in bits 15:8 of
// its register.
TEST_F(RtnrTest, PictureItem4)
{
    struct Case {
        uint8_t level;
        uint32_t enable, mask;
    } cases[] = {{1, 1, 0x02}, {7, 1, 0x80}, {8, 1, 0xff}, {200, 1, 0xff}, {0, 0, 0}};
    // Poked once and not per case, so each level must also remove the bits of the level before it.
    // Level 0 comes last, which leaves both registers at their starting values for the display 1
    // check.
    regs().poke(kItem4Enable, 0xF0);
    regs().poke(kItem4Mask, 0xFFFF00FF);
    for (const Case& c : cases) {
        drvif_color_set_picture_item4(0, c.level);
        EXPECT_EQ(regs().peek(kItem4Enable), 0xF0 | c.enable) << int(c.level);
        EXPECT_EQ(regs().peek(kItem4Mask), 0xFFFF00FF | c.mask << 8) << int(c.level);
    }
    // Display 1: both read and written back unchanged.
    regs().clear_log();
    drvif_color_set_picture_item4(1, 5);
    EXPECT_EQ(writes(kItem4Enable), std::vector<uint32_t>{0xF0});
    EXPECT_EQ(writes(kItem4Mask), std::vector<uint32_t>{0xFFFF00FF});
}

// The two fields treat a value that is too large differently: select stops at its maximum 2, while
// a mix weight above 7 falls back to 4.
TEST_F(RtnrTest, NewRtnrFieldsClampTheirValues)
{
    struct Case {
        void (*set)(uint8_t);
        uint8_t value;
        int shift;
        uint32_t field;
    } cases[] = {
        {&drvif_color_newrtnr_set_select, 0, 1, 0}, {&drvif_color_newrtnr_set_select, 1, 1, 1},
        {&drvif_color_newrtnr_set_select, 2, 1, 2}, {&drvif_color_newrtnr_set_select, 3, 1, 2},
        {&drvif_color_newrtnr_set_select, 255, 1, 2},
        {&drvif_color_newrtnr_set_mixweight, 0, 4, 0}, {&drvif_color_newrtnr_set_mixweight, 7, 4, 7},
        {&drvif_color_newrtnr_set_mixweight, 8, 4, 4}, {&drvif_color_newrtnr_set_mixweight, 9, 4, 4},
    };
    for (const Case& c : cases) {
        // The start value has zeros in both tested fields and ones around them except in bits 3:1
        // of the lowest byte, so a write that spills into the upper bits is seen. The mask is
        // picked by the shift: bits 2:1 for select, bits 7:4 for the mix weight.
        regs().poke(kNewControl, 0xFFFFFF01);
        c.set(c.value);
        const uint32_t mask = c.shift == 1 ? 0x6u : 0xF0u;
        EXPECT_EQ(regs().peek(kNewControl) & ~mask, 0xFFFFFF01u & ~mask) << int(c.value);
        EXPECT_EQ((regs().peek(kNewControl) & mask) >> c.shift, c.field) << int(c.value);
    }
}

// The parameter grows with the picture area and is cut to a whole number: 1920 x 540 has six times
// the area of 720 x 240, and 29360 / 6 gives 4893. A width of 0 gives 0.
TEST_F(RtnrTest, SizeParameterInSixtyFourBits)
{
    struct Case {
        uint32_t width, height;
        uint8_t diOn;
        uint32_t param, bit17;
    } cases[] = {{720, 240, 1, 4893, 0}, {1440, 900, 0, 36700, 1}, {1920, 540, 1, 29360, 0}, {0, 480, 1, 0, 0}};
    for (const Case& c : cases) {
        // The driver takes the size from this register, not from an argument, so it has to be
        // poked before the call: width from bit 20, height from bit 10.
        regs().poke(kDiInputSize, c.width << 20 | c.height << 10);
        // Bits 16 and 17 both start set. Bit 16 must end up clear in each case, and bit 17 stays
        // set only in the row with DI off.
        regs().poke(kDiInputControl, 0x30001);
        regs().poke(kSizeParam, 0xABCD0000);
        drvif_color_di_set_size_param(0, c.diOn);
        EXPECT_EQ(regs().peek(kSizeParam), 0xABCD0000 | c.param) << c.width << " x " << c.height;
        EXPECT_EQ(regs().peek(kDiInputControl), 0x1u | c.bit17 << 17) << c.width;
    }
    regs().clear_log();
    drvif_color_di_set_size_param(1, 1);
    EXPECT_TRUE(written_registers().empty());
}

// A row holds eight 3-bit weights, one per nibble, the first in the lowest: 2 3 4 4 5 6 7 7 reads
// as 0x77654432.
TEST_F(RtnrTest, NewRtnrDefaultsFollowTheSourceClass)
{
    struct Case {
        uint8_t type;
        uint16_t mode;
        uint32_t row0;
    } cases[] = {
        {_SRC_AV, 88, 0x77654432},     // table A: 2 3 4 4 5 6 7 7
        {_SRC_YPBPR, 90, 0x77654421},  // table B: 1 2 4 4 5 6 7 7
        {_SRC_TV, 89, 0x77654432},
    };
    for (const Case& c : cases) {
        main_source(c.type, c.mode);
        // The top bit of each nibble lies outside the weights. Setting these bits beforehand shows
        // that the init keeps them.
        regs().poke(0xb8024300, 0x88888888);
        quiet([] { drvif_color_newrtnr_init(); });
        EXPECT_EQ(regs().peek(0xb8024300), 0x88888888 | c.row0) << int(c.type);
    }
    // Rows 1-7 (table B and A agree from row 2 on); the ladders and fields.
    EXPECT_EQ(regs().peek(0xb8024304), 0x77765433u);
    EXPECT_EQ(regs().peek(0xb8024310), 0x77766666u);
    EXPECT_EQ(regs().peek(0xb802431c), 0x77777777u);
    // The expected words pack rising ladders, lowest value first. 0x140F0A05 with 0x231E19 is 5,
    // 10, 15 up to 35, 0x100C0804 is 4, 8, 12, 16, and 0x0ECA8642 holds 2 to 14 in steps of two,
    // one per nibble.
    EXPECT_EQ(regs().peek(0xb80242d8), 0x140F0A05u);
    EXPECT_EQ(regs().peek(0xb80242dc) & 0xFFFFFF, 0x231E19u);
    EXPECT_EQ(regs().peek(0xb80242e0), 0x100C0804u);
    EXPECT_EQ(regs().peek(0xb80242e8) & 0x0FFFFFFF, 0x0ECA8642u);
    EXPECT_EQ(regs().peek(0xb80242ec) & 0x3F3F3F3F, 0x19140F08u);
    EXPECT_EQ(regs().peek(0xb80242f0) & 0x3F3F3F, 0x24211Du);
    EXPECT_EQ(regs().peek(0xb80242d4) & 0xFFF3FF, uint32_t(40 << 12 | 30));
    // Bit 0 is left out of the comparison: it is the bit rtnr_off clears, not one of the default
    // fields.
    EXPECT_EQ(regs().peek(kNewControl) & 0x7FFFE, uint32_t(2 << 16 | 40 << 8 | 4 << 4 | 2 << 1));
}

TEST_F(RtnrTest, RtnrDefaultsModeAndSwitches)
{
    regs().poke(0xb80242a8, 0x80);
    drvif_color_rtnr_on(0);
    EXPECT_EQ(regs().peek(0xb80242a8), 0x100840B6u);
    EXPECT_EQ(regs().peek(0xb80242ac), 0x51Eu);
    EXPECT_EQ(regs().peek(0xb80241b0), 0x000F07FFu);
    EXPECT_EQ(regs().peek(0xb80241b4), 0x000F07FFu);

    struct Case {
        uint8_t mode;
        uint32_t flags;  // bit 3 and bit 8
    } modes[] = {{0, 0}, {1, 1u << 3}, {2, 1u << 8}, {3, 0}};
    for (const Case& c : modes) {
        // Bits 3 and 8 are set beforehand, so modes 0 and 3 have to clear both, and modes 1 and 2
        // have to clear the one they do not use. Bit 31 must stay.
        regs().poke(kRtnrControl, 0x80000108);
        drvif_color_rtnr_set_mode(c.mode);
        EXPECT_EQ(regs().peek(kRtnrControl), 0x80000000u | 8u << 20 | 8u << 12 | 1u << 9 | 0x33u | c.flags)
            << int(c.mode);
    }

    // Switching off has to reach both blocks: the low two bits of the RTNR control and bit 0 of
    // the new one. The other seven poked bits of the new control survive.
    regs().poke(kNewControl, 0xFF);
    drvif_color_rtnr_off(0);
    EXPECT_EQ(regs().peek(kRtnrControl) & 3, 0u);
    EXPECT_EQ(regs().peek(kNewControl), 0xFEu);

    // The sense is inverted: a first argument of 0 sets bit 2 and 1 clears it.
    drvif_color_rtnr_set_di_mode(0, 0);
    EXPECT_NE(regs().peek(kRtnrControl) & 4, 0u);
    drvif_color_rtnr_set_di_mode(1, 0);
    EXPECT_EQ(regs().peek(kRtnrControl) & 4, 0u);

    // Temporal NR by the low byte of the level, display 0 only.
    drvif_color_noisereduction_temporal(0, 3);
    EXPECT_NE(regs().peek(kDiControl) & (1u << 23), 0u);
    // Level 0 would clear bit 23 if display 1 were accepted, so the bit still being set proves
    // that the call was ignored.
    drvif_color_noisereduction_temporal(1, 0);
    EXPECT_NE(regs().peek(kDiControl) & (1u << 23), 0u);
    // 0x100 is not zero as a whole, but its low byte is, and so it switches the function off.
    drvif_color_noisereduction_temporal(0, 0x100);
    EXPECT_EQ(regs().peek(kDiControl) & (1u << 23), 0u);
}

}  // namespace

}  // namespace pq_rtnr_test
