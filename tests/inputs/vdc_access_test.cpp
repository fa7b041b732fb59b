// The decoder's application accessors and the colour code's fixed-point
// helpers.
#include <functional>

#include "inputs/color_math.h"
#include "tests/inputs/vdc_fixture.h"

namespace vdc_access_test {

namespace {

class VdcAccessTest : public VdcTest {};

TEST_F(VdcAccessTest, MappedReadBacks)
{
    // The getter returns a mapped value, not the written one: 0 reads as 4 and 4 reads as 3.
    // Selecting 9, which is no known choice here, leaves the 3 in place.
    drvif_vdc_set_r9510_b13(0);
    EXPECT_EQ(drvif_vdc_get_r9510_mode(), 4);
    drvif_vdc_set_r9510_b13(4);
    EXPECT_EQ(drvif_vdc_get_r9510_mode(), 3);
    drvif_vdc_select_r9510(9);
    EXPECT_EQ(drvif_vdc_get_r9510_mode(), 3);

    // A selected state is recorded with 16 added while the register holds the plain number: 2
    // gives 18 from the getter and 2 from the register read. The H state works alike, with 5 + 16
    // = 21.
    drvif_vdc_select_cstate(2);
    EXPECT_EQ(drvif_vdc_get_cstate(), 18);
    EXPECT_EQ(drvif_vdc_read_cstate(), 2);
    // The register is changed behind the accessor's back. A raw 0 is reported as state 6, so 0
    // does not appear as a state of its own.
    regs().poke(0xb80190a0, 0);
    EXPECT_EQ(drvif_vdc_read_cstate(), 6);
    drvif_vdc_select_hstate_hi(5);
    EXPECT_EQ(drvif_vdc_read_hstate(), 5);
    EXPECT_EQ(drvif_vdc_get_hstate(), 21);

    // Bits 7 to 6 hold 2 in 0x80, which is passed on as it is; in 0xc0 they hold 3, which is
    // reported as 0.
    regs().poke(0xb8019094, 0x80);
    EXPECT_EQ(drvif_vdc_read_r9094_b67(), 2);
    regs().poke(0xb8019094, 0xc0);
    EXPECT_EQ(drvif_vdc_read_r9094_b67(), 0);
}

TEST_F(VdcAccessTest, WritersChangeOnlyTheirBits)
{
    struct Case {
        const char* name;
        uint32_t reg, before;
        std::function<void()> write;
        uint32_t after;
    };
    // Start values have bits set around the target field so that lost or stray bits show. For
    // 92d8, 0x1a is cut to three bits: 0x7f keeps 0x78 and takes 2, giving 0x7a. The rows for
    // 92d8, 9290, 9288 and 92d4 end with the upper 24 bits at 0, whereas 912c keeps its 0xff00.
    // Level 10 of 20018 is past the last level, 9, and gives the same value as level 0. Some
    // writers are inverted: 9080 on clears bit 0.
    const Case cases[] = {
        {"9158 b0 with 2", 0xb8019158, 0x1, [] { drvif_vdc_set_r9158_b0(2); }, 0x0},
        {"9158 b0 equal", 0xb8019158, 0x41, [] { drvif_vdc_set_r9158_b0(1); }, 0x41},
        {"92d8 above 7", 0xb80192d8, 0x1234567f, [] { drvif_vdc_set_r92d8_b02(0x1a); }, 0x7a},
        {"9290 lo", 0xb8019290, 0xffffffa5, [] { drvif_vdc_set_r9290_lo(0x3); }, 0xa3},
        {"9288 hi", 0xb8019288, 0xffffffa5, [] { drvif_vdc_set_r9288_hi(0x3); }, 0x35},
        {"92d4 whole", 0xb80192d4, 0xffffffff, [] { drvif_vdc_set_r92d4(0x12); }, 0x12},
        {"912c on", 0xb801912c, 0xff00, [] { drvif_vdc_set_r912c(7); }, 0xff4f},
        {"912c off", 0xb801912c, 0xff00, [] { drvif_vdc_set_r912c(0); }, 0xff4e},
        {"20008 b12/14 on", 0xb8020008, 0x2000, [] { drvif_vdc_set_r20008_b12_14(1); }, 0x7000},
        {"20018 level 0", 0xb8020018, 0, [] { drvif_vdc_set_r20018_level(0); }, 0x10100000},
        {"20018 level 5", 0xb8020018, 0, [] { drvif_vdc_set_r20018_level(5); }, 0x80800000},
        {"20018 level 9", 0xb8020018, 0xfff, [] { drvif_vdc_set_r20018_level(9); }, 0xb0b00fff},
        {"20018 level 10", 0xb8020018, 0, [] { drvif_vdc_set_r20018_level(10); }, 0x10100000},
        {"904c op 0", 0xb801904c, 0xfff, [] { drvif_vdc_set_r904c_op(0); }, 0xf00},
        {"904c op 12", 0xb801904c, 0xff, [] { drvif_vdc_set_r904c_op(12); }, 0xbf},
        {"904c op 10", 0xb801904c, 0, [] { drvif_vdc_set_r904c_op(10); }, 0x30},
        {"91d4 op 17", 0xb80191d4, 0xff, [] { drvif_vdc_set_r91d4_bit(17); }, 0},
        {"91d4 op 16", 0xb80191d4, 0xff, [] { drvif_vdc_set_r91d4_bit(16); }, 0x7f},
        {"9670 op 3", 0xb8019670, 0x1f, [] { drvif_vdc_set_r9670_b57(3); }, 0xbf},
        {"9220 group 1", 0xb8019220, 0, [] { drvif_vdc_set_r9220_group(1); }, 0x80},
        {"xcc enable", 0xb80192f8, 0, [] { drvif_vdc_select_xcc_enable(3); }, 0x30},
        {"select 9074", 0xb8019074, 0xc0, [] { drvif_vdc_select_r9074(4); }, 0},
        {"9080 on", 0xb8019080, 1, [] { drvif_vdc_set_r9080_on(1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        regs().poke(c.reg, c.before);
        c.write();
        // The whole register is compared, not only the field, so that a change outside the field
        // fails the row.
        EXPECT_EQ(regs().peek(c.reg), c.after);
    }
}

TEST_F(VdcAccessTest, SelectorsPairTheirTwoRegisters)
{
    // Both registers start at 0 and are not reset between the calls, so the later values depend on
    // the earlier selections.
    regs().poke(0xb801904c, 0);
    regs().poke(0xb80191d4, 0);
    drvif_vdc_select_r904c_b1(1);
    EXPECT_EQ(regs().peek(0xb801904c), 0u);  // op 4 clears bit 1
    EXPECT_EQ(regs().peek(0xb80191d4), 1u);  // op 1 sets bit 0
    drvif_vdc_select_r904c_b0(1);
    EXPECT_EQ(regs().peek(0xb801904c), 0u);  // op 2 clears bit 0
    EXPECT_EQ(regs().peek(0xb80191d4), 0x11u);  // op 9 sets bit 4
    // The argument has the opposite sense to bit 0 of 904c: 0 makes the getter return 1. In 91d4
    // only bit 4 is taken back, from 0x11 to 0x1, and the bit set by the other selector survives.
    drvif_vdc_select_r904c_b0(0);
    EXPECT_EQ(drvif_vdc_get_r904c_b0(), 1);
    EXPECT_EQ(regs().peek(0xb80191d4), 0x1u);
}

TEST_F(VdcAccessTest, MatrixProductOfTheIdentityAndAliases)
{
    // The elements are fixed-point numbers with 14 fraction bits, so 0x4000 is 1.0 and the int16_t
    // range runs from -2 to just below 2. The other matrix includes -32768 to show that the lowest
    // value passes through unharmed.
    const int16_t identity[3][3] = {{0x4000, 0, 0}, {0, 0x4000, 0}, {0, 0, 0x4000}};
    const int16_t n[3][3] = {{100, -200, 300}, {-4000, 5000, -6000}, {7, 8, -32768}};
    int16_t p[3][3];
    matrix3x3_mul_q14(identity, n, p);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(p[i][j], n[i][j]);

    // P is N: the product still uses N's old elements throughout.
    int16_t m[3][3] = {{0, 0x4000, 0}, {0x4000, 0, 0}, {0, 0, 0x4000}};  // swaps rows
    int16_t q[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // An in-place product works only if the old elements are read before they are overwritten. Had
    // row 0 been stored first, row 1 would have picked up 4, 5, 6 again instead of 1, 2, 3.
    matrix3x3_mul_q14(m, q, q);
    const int16_t swapped[3][3] = {{4, 5, 6}, {1, 2, 3}, {7, 8, 9}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(q[i][j], swapped[i][j]);
    // P is M.
    int16_t r[3][3] = {{0x2000, 0, 0}, {0, 0x2000, 0}, {0, 0, 0x2000}};  // 0.5
    // 2.0 itself would be 0x8000 and does not fit, so the largest value stands in. 0x2000 x 32767
    // >> 14 is 16383.5, and the expected 0x3fff shows that the fraction is cut off, not rounded.
    const int16_t two[3][3] = {{0x8000 - 1, 0, 0}, {0, 0x4000, 0}, {0, 0, 0x4000}};
    matrix3x3_mul_q14(r, two, r);
    EXPECT_EQ(r[0][0], 0x3fff);
    EXPECT_EQ(r[1][1], 0x2000);

    // Three full products pass 32 bits: 3 x 32767^2 >> 14 = 196596, kept as
    // its low 16 bits.
    const int16_t big[3][3] = {{32767, 32767, 32767}, {32767, 32767, 32767}, {32767, 32767, 32767}};
    matrix3x3_mul_q14(big, big, p);
    // 196596 is 3 x 65536 - 12, so the low 16 bits read as a signed number give -12. The result
    // wraps and is not limited to 32767.
    EXPECT_EQ(p[2][2], -12);
}

TEST_F(VdcAccessTest, AbsoluteValueStaysSixteenBits)
{
    EXPECT_EQ(abs_s16(-5), 5);
    EXPECT_EQ(abs_s16(7), 7);
    // 32768 has no int16_t value and wraps back to -32768, so a caller cannot count on a result
    // that is never negative.
    EXPECT_EQ(abs_s16(-32768), -32768);
}

}  // namespace

}  // namespace vdc_access_test
