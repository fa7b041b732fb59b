// Gamma port loads (unchanged and S-bent), the sRGB matrix through its
// port, and the fixed-point cosine and sine.
#include <cmath>

#include "scaler/pq/color_gamma.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_gamma_test {

namespace {

// Checks gamma and sRGB loads by capturing the words sent through their ports, along with the
// control registers around them. Gamma sets are registered by table number before each test, then
// picked by set number; with zero strengths they go out unchanged, otherwise each point is bent by
// an S curve and the steps are encoded again. The chosen set is remembered between calls, so some
// tests depend on the call before. The sRGB tests unpack the port words into nine curves and
// compare them with the expected matrix. The trigonometry is checked against the C library.
constexpr uint32_t kGammaCtrl = 0xb802c104;
constexpr uint32_t kGammaEnable = 0xb802c108;
constexpr uint32_t kSrgbMode = 0xb802c000;

// The application's gamma sets; registered once, they stay for the process.
// Set 1: arbitrary words (bits 15 and 7 too); set 2: the straight line;
// set 3: high points and a falling pair; set 8 is never registered.
GammaTable g_raw[3], g_linear[3], g_high[3];

// A word holds a 12-bit point from bit 16 and two steps of 7 bits, at bits 8 and 0. The line rises
// by 32 per word, split as 16 + 16; word 64 starts at 2048.
uint32_t linear_word(int k) { return uint32_t(32 * k) << 16 | 16u << 8 | 16u; }

class GammaTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < GAMMA_TABLE_WORDS; ++k) {
                // The offset of 200 per channel exceeds the 128 words of a table, so no multiplier
                // repeats and swapped channels would show up.
                g_raw[c][k] = 0x9e3779b9u * uint32_t(k + 1 + 200 * c);
                g_linear[c][k] = linear_word(k);
                g_high[c][k] = 4000u << 16;
            }
        g_high[0][10] = 3000u << 16;
        g_high[0][11] = 1000u << 16;
        // Table numbers run in threes, one per channel: 10 to 12 for set 1, 13 to 15 for set 2, 16
        // to 18 for set 3.
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(Scaler_RegTable(10 + c, g_raw[c]), 1);
            EXPECT_EQ(Scaler_RegTable(13 + c, g_linear[c]), 1);
            EXPECT_EQ(Scaler_RegTable(16 + c, g_high[c]), 1);
        }
        ports().clear_words();
    }

    static std::vector<uint32_t> table(const GammaTable& t) { return std::vector<uint32_t>(t, t + GAMMA_TABLE_WORDS); }
    static std::vector<uint32_t> loaded(int channel, int display = 0) { return ports().gamma_words(display, channel); }
    static uint32_t point(uint32_t word) { return word >> 16; }
};

TEST_F(GammaTest, StraightSetsGoOutBitForBit)
{
    // Both strengths are 0, so the arbitrary words must pass through untouched; encoding them
    // again would lose bits 15 and 7.
    const std::string out = captured([] { drvif_color_set_sgamma(0, 1, 5, 0, 0); });
    EXPECT_NE(out.find("====S-Gamma enable setting\n=====================5=1==index,mode\n"), std::string::npos);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(loaded(c), table(g_raw[c])) << c;
    EXPECT_EQ(field(reg(kGammaCtrl), 8, 7), 0u);
    EXPECT_EQ(field(reg(kGammaCtrl), 0, 0), 1u);
    EXPECT_EQ(field(reg(kGammaEnable), 7, 6), 1u);
    EXPECT_EQ(field(reg(kGammaEnable), 3, 3), 0u);

    ports().clear_words();
    quiet([] { drvif_color_set_sgamma(1, 2, 5, 0, 0); });
    EXPECT_EQ(loaded(2, 1), table(g_linear[2]));
    EXPECT_TRUE(loaded(2, 0).empty());
    EXPECT_EQ(field(reg(kGammaEnable), 5, 3), 0x5u);  // sub on (2), sub select

    // Set 0 switches the sub display's gamma off, yet the select bit stays: the field goes from
    // 101 to 001 in binary.
    quiet([] { drvif_color_set_sgamma(1, 0, 5, 0, 0); });
    EXPECT_EQ(field(reg(kGammaEnable), 5, 3), 0x1u);
    EXPECT_EQ(field(reg(kGammaCtrl), 8, 7), 1u);
}

TEST_F(GammaTest, FullSCurveScalesEachPointByTheCurve)
{
    quiet([] { drvif_color_set_sgamma(0, 2, 128, 10, 10); });
    const std::vector<uint32_t> r = loaded(0);
    // The size is asserted first because the indexing below would otherwise run past a short or
    // empty load.
    ASSERT_EQ(r.size(), 128u);
    // B[129] = 2080 (the S curve), L[129] = 2064: 2048 * 2080 / 2064.
    EXPECT_EQ(point(r[64]), 2063u);
    EXPECT_EQ(point(r[0]), 0u);
    // Below the knee the curve lies under the line, above it over the line.
    EXPECT_LT(point(r[32]), 2048u / 2);
    // The straight line has 32 * 96 = 3072 at this point, which is 3 * 2048 / 2.
    EXPECT_GT(point(r[96]), 3u * 2048 / 2);
    EXPECT_EQ(r[127] & 0x7fu, 0u);  // the last step ends flat
    // All three channels of the linear set hold the same words, so the bent loads must match too.
    EXPECT_EQ(loaded(1), r);
    EXPECT_EQ(loaded(2), r);
}

TEST_F(GammaTest, IndexZeroActsAsOne)
{
    const std::string out = captured([] { drvif_color_set_sgamma(0, 2, 0, 5, 5); });
    EXPECT_NE(out.find("=1=2==index,mode"), std::string::npos);
    const std::vector<uint32_t> zero = loaded(0);
    ports().clear_words();
    quiet([] { drvif_color_set_sgamma(0, 2, 1, 5, 5); });
    EXPECT_EQ(loaded(0), zero);
    // Guards the comparison above: two unbent loads would also be equal.
    EXPECT_NE(zero, table(g_linear[0]));
}

TEST_F(GammaTest, BentPointsAreLimitedAndFallingPairsEncodeZero)
{
    quiet([] { drvif_color_set_sgamma(0, 3, 128, 10, 10); });
    const std::vector<uint32_t> r = loaded(0);
    ASSERT_EQ(r.size(), 128u);
    EXPECT_EQ(point(r[100]), 4095u);
    // With the points held at 4095 there is no rise left, so both step fields are 0.
    EXPECT_EQ(r[100] & 0x7f7fu, 0u);
    EXPECT_EQ(r[10] & 0x7fu, 0u);  // 3000 then 1000
    // The fall itself is kept in the points; only the step, which cannot be negative, becomes 0.
    EXPECT_LT(point(r[11]), point(r[10]));
}

TEST_F(GammaTest, StrengthAboveTenClampsTheBlendAtZero)
{
    quiet([] { drvif_color_set_sgamma(0, 2, 128, 30, 0); });
    const std::vector<uint32_t> r = loaded(0);
    ASSERT_EQ(r.size(), 128u);
    // L + 3 (S - L) is below 0 around a quarter of the way.
    EXPECT_EQ(point(r[31]), 0u);
    EXPECT_EQ(point(r[32]), 0u);
    // The first strength bends only below the knee. Applied here, 30 would give 2048 * (2064 + 3 *
    // 16) / 2064, about 2095; the second strength, 0, leaves 2048.
    EXPECT_EQ(point(r[64]), 2048u);  // the knee stays on the line
}

TEST_F(GammaTest, SetAboveEightKeepsTheLastSet)
{
    quiet([] { drvif_color_set_sgamma(0, 3, 1, 0, 0); });
    ports().clear_words();
    // Set 9 is out of range, so the call falls back on set 3 from the call above and loads it
    // again.
    quiet([] { drvif_color_set_sgamma(0, 9, 1, 0, 0); });
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(loaded(c), table(g_high[c]));
}

TEST_F(GammaTest, SetWithoutTablesSkipsOnlyTheLoad)
{
    quiet([] { drvif_color_set_sgamma(0, 8, 1, 5, 5); });
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(loaded(c).empty());
    // The enable and select fields are still written, although no table words went out.
    EXPECT_EQ(field(reg(kGammaEnable), 7, 6), 1u);
    EXPECT_EQ(field(reg(kGammaCtrl), 8, 7), 0u);
    quiet([] { drvif_color_set_sgamma(0, 9, 1, 0, 0); });  // still set 8
    EXPECT_TRUE(loaded(0).empty());
}

TEST_F(GammaTest, RawGammaSets)
{
    drvif_color_set_gamma(0, 2);
    EXPECT_EQ(loaded(1), table(g_linear[1]));
    EXPECT_EQ(field(reg(kGammaEnable), 7, 6), 1u);
    ports().clear_words();
    drvif_color_set_gamma(0, 3);
    // Set 3 has registered tables, yet this call loads nothing for it and leaves gamma enabled;
    // drvif_color_set_sgamma does load it.
    EXPECT_TRUE(loaded(0).empty());
    EXPECT_EQ(field(reg(kGammaEnable), 7, 6), 1u);
    drvif_color_set_gamma(0, 0);
    EXPECT_EQ(field(reg(kGammaEnable), 7, 6), 0u);
    regs().clear_log();
    drvif_color_set_gamma(0, 4);
    // The whole log is checked, not just the writes, so set 4 must not touch a register at all.
    EXPECT_TRUE(regs().log().empty());
}

// ---- sRGB

// The nine curves of the port words: V[3c + r][j] for j = 0..31.
struct SrgbCurves {
    // Values are signed 14-bit numbers in sixteenths of a colour level; slopes are kept as the raw
    // low 10 bits.
    int32_t v[9][32];
    uint32_t slope[9][32];
};

class SrgbTest : public ColourTest {
protected:
    SrgbCurves load(uint16_t saturation, uint8_t display = 0)
    {
        // Clearing first lets a test load several times and still find exactly 96 words per
        // colour.
        ports().clear_words();
        quiet([&] { drvif_color_set_srgb(display, 0, saturation); });
        SrgbCurves out = {};
        for (int c = 0; c < 3; ++c) {
            const std::vector<uint32_t> w = ports().srgb_words(c + 1);
            EXPECT_EQ(w.size(), 96u);
            // The three curves are interleaved point by point: word 16 is curve 1 at point 5. The
            // bound of 96 is needed because the size check above does not stop the test, and a
            // longer load would overrun the arrays.
            for (size_t i = 0; i < w.size() && i < 96; ++i) {
                out.v[3 * c + i % 3][i / 3] = signed_field(w[i], 23, 10);
                out.slope[3 * c + i % 3][i / 3] = w[i] & 0x3ff;
            }
        }
        EXPECT_TRUE(ports().srgb_words(0).empty());
        return out;
    }
    // Points lie 8 levels apart, so the last one loaded, j = 31, stands for 248.
    static int grid(int j) { return j < 32 ? 8 * j : 255; }
};

TEST_F(SrgbTest, UnitySaturationIsTheIdentity)
{
    // Saturation 50 is the neutral setting: each colour feeds only itself. The tolerance of 8 is
    // half a level, as values are in sixteenths.
    const SrgbCurves m = load(50);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 32; ++j)
                ASSERT_NEAR(m.v[3 * c + r][j], r == c ? 16 * grid(j) : 0, 8) << c << r << j;
    // A slope is the difference to the next point divided by 4. On the identity curve that is 128
    // / 4 = 32. The mask keeps negative slopes as 10-bit two's complement.
    EXPECT_EQ(m.slope[0][5], uint32_t((m.v[0][6] - m.v[0][5]) >> 2) & 0x3ff);
    EXPECT_EQ(m.slope[1][5], uint32_t((m.v[1][6] - m.v[1][5]) >> 2) & 0x3ff);
}

TEST_F(SrgbTest, ZeroSaturationIsGrey)
{
    const SrgbCurves m = load(0);
    // At zero saturation all three outputs get the same weighted sum, so the expected value
    // depends on c but not on r. For c = 1 and j = 31 it is 0.587 * 16 * 248, about 2329.
    const double luma[3] = {0.299, 0.587, 0.114};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 32; ++j)
                ASSERT_NEAR(m.v[3 * c + r][j], luma[c] * 16 * grid(j), 8) << c << r << j;
}

TEST_F(SrgbTest, SaturationAbove98ActsAs98)
{
    const SrgbCurves a = load(200), b = load(98);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 32; ++j)
            ASSERT_EQ(a.v[i][j], b.v[i][j]);
    const SrgbCurves unity = load(50);
    EXPECT_GT(a.v[0][31], unity.v[0][31]);  // more saturated: red gains on red
}

TEST_F(SrgbTest, ModeRegisterKeepsTheOtherDisplay)
{
    // Loading for main adds bits 0 and 4 to the preset bit 3; loading for sub adds bits 3 and 4 to
    // bit 0. Both therefore end at 0x19, and neither switches the other display off.
    regs().poke(kSrgbMode, 0x8);  // sub on
    load(50, 0);
    EXPECT_EQ(reg(kSrgbMode), 0x19u);
    EXPECT_EQ(field(reg(0xb802c004), 3, 1), 0u);
    regs().poke(kSrgbMode, 0x1);
    load(50, 1);
    EXPECT_EQ(reg(kSrgbMode), 0x19u);
    EXPECT_EQ(field(reg(0xb802c004), 1, 1), 1u);
}

TEST_F(SrgbTest, FifoNeverReadyIsReportedAndTheLoadGoesOn)
{
    ports().set_srgb_ready(false);
    regs().set_logging(false);
    ports().clear_words();
    const std::string out = captured([] { drvif_color_set_srgb(0, 0, 50); });
    regs().set_logging(true);
    EXPECT_NE(out.find("sRGB Control write fifo error\n"), std::string::npos);
    // Colour 3 is the last one loaded, so its full 96 words show that the load did not stop at the
    // error.
    EXPECT_EQ(ports().srgb_words(3).size(), 96u);
    EXPECT_EQ(reg(kSrgbMode) & 0x13u, 0x11u);
}

TEST(ColourTrig, MatchesLibm)
{
    const int table[] = {0, 6, 12, 18, 24, 30, 37, 44, 52, 60, 68, 78, 90};
    for (int a = -360; a <= 720; ++a) {
        const double rad = a * M_PI / 180;
        // The remainder of a negative number is negative in C++, so 360 is added before the second
        // one: -90 becomes 270.
        int folded = ((a % 360) + 360) % 360;
        // Folds to 0 to 90 degrees, which keeps the size of both sine and cosine: 300 becomes 60,
        // 225 becomes 45 and 100 becomes 80.
        folded = folded > 270 ? 360 - folded : folded > 180 ? folded - 180 : folded > 90 ? 180 - folded : folded;
        const bool exact = std::find(std::begin(table), std::end(table), folded) != std::end(table);
        // Results are scaled by 1024. At the listed angles only rounding is allowed; between them
        // the limit is 7. A straight line across the widest gap, 78 to 90, would be off by at most
        // about 5.6.
        const double tol = exact ? 1 : 7;
        ASSERT_NEAR(Color_Cos(int16_t(a)), 1024 * std::cos(rad), tol) << a;
        ASSERT_NEAR(Color_Sin(int16_t(a)), 1024 * std::sin(rad), tol) << a;
    }
}

}  // namespace

}  // namespace pq_gamma_test
