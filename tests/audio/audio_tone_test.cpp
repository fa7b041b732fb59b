// Tone controls: positions and interpolation, ramps with read-back, table
// loads, enables, the AVC and filter blocks.
#include <vector>

#include "audio/audio_tone.h"
#include "audio_fixture.h"

namespace audio_tone_test {

namespace {

// Coefficient tables whose every value tells where it sits.
int16_t value_at(int table, int row, int step, int c) { return int16_t(table * 4000 + row * 400 + step * 30 + c - 9000); }

std::vector<int16_t> tone_table(int id)
{
    // Nine rows of 39 values, that is 13 steps of three coefficients. The largest value used, for
    // table 8, is 26562, so the cast to int16_t loses nothing.
    std::vector<int16_t> t(AUDIO_TONE_TABLE_VALUES);
    for (int row = 0; row < 9; ++row)
        for (int s = 0; s < 13; ++s)
            for (int c = 0; c < 3; ++c)
                t[39 * row + 3 * s + c] = value_at(id, row, s, c);
    return t;
}

// Six-band: table id = band.
std::vector<int16_t> eq6_table()
{
    // A row is 6 bands of 39 values, hence 234.
    std::vector<int16_t> t(AUDIO_EQ6_TABLE_VALUES);
    for (int row = 0; row < 9; ++row)
        for (int b = 0; b < 6; ++b)
            for (int s = 0; s < 13; ++s)
                for (int c = 0; c < 3; ++c)
                    t[234 * row + 39 * b + 3 * s + c] = value_at(b, row, s, c);
    return t;
}

// Nine-parameter: table id = block, 13 rows each.
std::vector<int16_t> eq9_table()
{
    // A block is 13 rows of 39 values, hence 507.
    std::vector<int16_t> t(AUDIO_EQ9_TABLE_VALUES);
    for (int block = 0; block < 9; ++block)
        for (int row = 0; row < 13; ++row)
            for (int s = 0; s < 13; ++s)
                for (int c = 0; c < 3; ++c)
                    t[507 * block + 39 * row + 3 * s + c] = int16_t(block * 3000 + row * 200 + s * 10 + c - 13000);
    return t;
}
// Repeats the formula in eq9_table(); the two have to change together.
int16_t eq9_at(int block, int row, int step, int c) { return int16_t(block * 3000 + row * 200 + step * 10 + c - 13000); }

struct Half {
    uint32_t reg;
    bool upper;
};
// Indexed by band, then coefficient. Band 0 has coefficients 0 and 1 in the same half, so checks
// of coefficient 1 either skip band 0 or expect coefficient 0 there.
const Half kBand[6][3] = {
    {{0xb8006740, true}, {0xb8006740, true}, {0xb8006760, true}},
    {{0xb8006740, false}, {0xb8006750, true}, {0xb8006760, false}},
    {{0xb8006744, true}, {0xb8006750, false}, {0xb8006764, true}},
    {{0xb8006744, false}, {0xb8006754, true}, {0xb8006764, false}},
    {{0xb8006748, true}, {0xb8006754, false}, {0xb8006768, true}},
    {{0xb8006748, false}, {0xb8006758, false}, {0xb8006768, false}},
};
// As in band 0, the first two coefficients share a half.
const Half kBass[3] = {{0xb8006770, true}, {0xb8006770, true}, {0xb800677c, true}};
const Half kTreble[3] = {{0xb8006770, false}, {0xb8006778, true}, {0xb800677c, false}};

class ToneTest : public AudioTest {
protected:
    // The cast brings back the sign that the 16-bit mask in half() removed.
    static int16_t coef(const Half& h) { return int16_t(half(h.reg, h.upper)); }

    // Values a half took, in order of the writes.
    static std::vector<int16_t> history(const Half& h)
    {
        // Registers hold two coefficients, so a write meant for the other half adds an entry with
        // this half's unchanged value.
        std::vector<int16_t> out;
        for (const sim::RegAccess& a : regs().writes_of(h.reg))
            out.push_back(int16_t(h.upper ? a.value >> 16 : a.value));
        return out;
    }

    void load_all()
    {
        // The nine-parameter table is loaded after the six-band one and both write the same
        // registers, so these begin with its flat values.
        printed([&] {
            Audio_SetEqTable6(eq6_.data());
            Audio_SetEqTable9(eq9_.data());
            Audio_SetBassTable(bass_.data());
            Audio_SetTrebleTable(treble_.data());
        });
        regs().clear_log();
    }

    std::vector<int16_t> eq6_ = eq6_table();
    std::vector<int16_t> eq9_ = eq9_table();
    std::vector<int16_t> bass_ = tone_table(7);
    std::vector<int16_t> treble_ = tone_table(8);
};

// ---- positions ---------------------------------------------------------------------------------

TEST_F(ToneTest, LevelsPickAStepAndARemainder)
{
    load_all();
    struct Case {
        int32_t level, max;
        int k, x;
    };
    // A step is max / 6 and the position is level + max: 5 of 60 gives 65 / 10, step 6 with
    // remainder 5. The maximum itself gives 12, which is expressed as step 11 with a full
    // remainder. With 11 as maximum the step is 1 and the position 22, beyond the table, so it
    // stops at 12 with remainder 0.
    const Case cases[] = {
        {0, 60, 6, 0}, {5, 60, 6, 5}, {60, 60, 11, 10}, {-60, 60, 0, 0}, {-55, 60, 0, 5},
        {1000, 60, 11, 10},  // clamped to the maximum
        {-1000, 60, 0, 0},
        {11, 11, 12, 0},     // a maximum that is no multiple of 6 stops at the top step
        {6, 6, 11, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " of " << c.max);
        // The level goes into the last band because the trace shows the position of band 5 only.
        AudioEq6Param p = {{0, 0, 0, 0, 0, c.level}, c.max, -c.max};
        std::string out = printed([&] { EXPECT_EQ(Audio_SetEq6(&p), 0); });
        EXPECT_NE(out.find("BPF_5: base=" + std::to_string(c.k) + ",offset=" + std::to_string(c.x) + "\n"),
                  std::string::npos)
            << out;
        int step = c.max / 6;
        for (int i = 0; i < 3; ++i) {
            // There is no step 13; the remainder is 0 there, so the substitute has no weight.
            int next = c.k < 12 ? value_at(5, 8, c.k + 1, i) : 0;
            // A weighted mean in integers: for 5 of 60, step 6 and step 7 count 5 tenths each.
            int expect = (value_at(5, 8, c.k, i) * (step - c.x) + next * c.x) / step;
            EXPECT_EQ(coef(kBand[5][i]), expect) << i;
        }
    }
}

TEST_F(ToneTest, SixBandSettingPrintsAndFillsEveryBand)
{
    load_all();
    AudioEq6Param p = {{-60, -30, 0, 30, 60, 15}, 60, -60};
    std::string out = printed([&] { EXPECT_EQ(Audio_SetEq6(&p), 0); });
    EXPECT_EQ(out, "LPF_0 = -60\nBPF_1 = -30\nBPF_2 = 0\nBPF_3 = 30\nBPF_4 = 60\nBPF_5 = 15\nMAX_V = 60\n"
                   "BPF_5: base=7,offset=5\n");
    // (level + 60) / 10 for each band. Band 5, at 15, has a remainder of 5 and lies between two
    // steps, so the loop below leaves it out.
    const int steps[6] = {0, 3, 6, 9, 12, 7};
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(coef(kBand[b][0]), value_at(b, 8, steps[b], 0)) << b;
        EXPECT_EQ(coef(kBand[b][2]), value_at(b, 8, steps[b], 2)) << b;
        if (b > 0) {
            EXPECT_EQ(coef(kBand[b][1]), value_at(b, 8, steps[b], 1)) << b;
        }
    }
}

// The step is max / 6 in integers, so a maximum below 6 would give 0 and a division by it. The
// refusal has to come before the positions are computed.
TEST_F(ToneTest, MaximumsBelowSixAreRefused)
{
    load_all();
    struct Case {
        int32_t max;
        const char* line;
    };
    const Case cases[] = {
        {0, "[AUDIO][DRV] EQ max_val can't be less than ZERO\n"},
        {-6, "[AUDIO][DRV] EQ max_val can't be less than ZERO\n"},
        {5, "[AUDIO][DRV] EQ max_val 5 is below 6\n"},
        {1, "[AUDIO][DRV] EQ max_val 1 is below 6\n"},
    };
    for (const Case& c : cases) {
        AudioEq6Param p = {{1, 1, 1, 1, 1, 1}, c.max, 0};
        std::string out = printed([&] { EXPECT_EQ(Audio_SetEq6(&p), AUDIO_ERR_FAIL); });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        AudioEq9Param q = {{1, 1, 1, 1, 1, 1, 1, 1, 1}, c.max, 0};
        out = printed([&] { EXPECT_EQ(Audio_SetEq9(&q), AUDIO_ERR_FAIL); });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
    AudioToneParam t = {1, 3, 0};
    EXPECT_EQ(printed([&] { EXPECT_EQ(Audio_SetBass(&t), AUDIO_ERR_FAIL); }), "[AUDIO][DRV] Bass max_val 3 is below 6\n");
    t.max_val = 0;
    EXPECT_EQ(printed([&] { EXPECT_EQ(Audio_SetTreble(&t), AUDIO_ERR_FAIL); }),
              "[AUDIO][DRV] Treble max_val can't be less than ZERO\n");
    // Nothing was read or written by the refused calls.
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(ToneTest, NineParameterRowsAndPositions)
{
    load_all();
    // The first six values work in pairs, one choosing a table row and one the position. value[0]
    // = 30 gives row (30 + 60) / 10 = 9 for band 0 and value[1] = 0 its step 6. Band 1 takes its
    // step from value[2] and row 0 from value[3] = -60. Band 2 takes its step from value[4] and
    // row 12 from value[5], clamped from 1000. The last three values set the steps of bands 3 to
    // 5, whose row is fixed at 6.
    AudioEq9Param p = {{30, 0, 60, -60, 15, 1000, 0, -30, 60}, 60, -60};
    std::string out = printed([&] { EXPECT_EQ(Audio_SetEq9(&p), 0); });
    EXPECT_NE(out.find("LPF_0 = 30\nBPF_1 = 0\nBPF_2 = 60\nBPF_3 = -60\nBPF_4 = 15\nBPF_5 = 1000\nBPF_6 = 0\n"
                       "BPF_7 = -30\nBPF_8 = 60\nMAX_V = 60\n"
                       "LPF_0: base=6,offset=0,gain_idx=9\n"
                       "BPF_1: base=11,offset=10,gain_idx=0\n"
                       "BPF_2: base=7,offset=5,gain_idx=12\n"
                       "BPF_3: base=6,offset=0\n"
                       "BPF_4: base=2,offset=10\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(coef(kBand[0][0]), eq9_at(1, 9, 6, 0));
    EXPECT_EQ(coef(kBand[0][2]), eq9_at(1, 9, 6, 2));
    EXPECT_EQ(coef(kBand[1][1]), (eq9_at(2, 0, 11, 1) * 0 + eq9_at(2, 0, 12, 1) * 10) / 10);
    EXPECT_EQ(coef(kBand[2][0]), (eq9_at(4, 12, 7, 0) * 5 + eq9_at(4, 12, 8, 0) * 5) / 10);
    EXPECT_EQ(coef(kBand[3][2]), eq9_at(6, 6, 6, 2));
    // Base 2 with offset 10 out of 10 is step 3 exactly, so no mixing is needed in the expected
    // value.
    EXPECT_EQ(coef(kBand[4][0]), eq9_at(7, 6, 3, 0));
    EXPECT_EQ(coef(kBand[5][1]), (eq9_at(8, 6, 11, 1) * 0 + eq9_at(8, 6, 12, 1) * 10) / 10);
}

// ---- ramps -------------------------------------------------------------------------------------

TEST_F(ToneTest, RampMovesEachCoefficientAtMostTenPerPass)
{
    load_all();
    // From 0 to the flat setting: c0 (shared with c1) and c2.
    regs().poke(0xb8006770, regs().peek(0xb8006770) & 0xffff);
    // Clears the upper half only, where the bass coefficient is; the lower one belongs to treble.
    regs().poke(0xb800677c, regs().peek(0xb800677c) & 0xffff);
    const AudioToneParam flat = {0, 6, -6};
    EXPECT_EQ(Audio_SetBass(&flat), 0);
    for (int c : {0, 2}) {
        std::vector<int16_t> h = history(kBass[c]);
        // The starting value is put in front, so the first write is held to the limit of ten as
        // well.
        h.insert(h.begin(), 0);
        for (size_t i = 1; i < h.size(); ++i)
            EXPECT_LE(std::abs(h[i] - h[i - 1]), 10) << c << " " << i;
        EXPECT_EQ(coef(kBass[c]), value_at(7, 8, 6, c));
    }
    // The target is 22382, so the ramp needs 2239 writes: 2238 of ten and a last one of 2. An
    // exact count shows that no pass was wasted or repeated.
    EXPECT_EQ(history(kBass[2]).size(), size_t((std::abs(value_at(7, 8, 6, 2)) + 9) / 10));
    // From the flat setting to the top step, then to the bottom one.
    for (int32_t level : {6, -6}) {
        regs().clear_log();
        const AudioToneParam p = {level, 6, -6};
        EXPECT_EQ(Audio_SetTreble(&p), 0);
        int step = level > 0 ? 12 : 0;
        for (int c = 0; c < 3; ++c) {
            // The second round starts where the first one ended, at step 12. Neighbouring steps
            // differ by 30, so the first round moves each coefficient by 180 and the second by
            // 360.
            int16_t from = level > 0 ? value_at(8, 8, 6, c) : value_at(8, 8, 12, c);
            std::vector<int16_t> h = history(kTreble[c]);
            h.insert(h.begin(), from);
            for (size_t i = 1; i < h.size(); ++i)
                EXPECT_LE(std::abs(h[i] - h[i - 1]), 10) << c << " " << i;
            EXPECT_EQ(coef(kTreble[c]), value_at(8, 8, step, c));
        }
    }
}

TEST_F(ToneTest, ReadBackFaultStopsTheRamp)
{
    load_all();
    // A read of 0xdeaddead counts as a failed access. This register holds the first coefficients
    // of bands 2 and 3, so bands 0 and 1 finish before the fault is met.
    regs().inject({sim::RegFault::ReadValue, 0xb8006744, 0xdeaddead});
    AudioEq6Param p = {{60, 60, 60, 60, 60, 60}, 60, -60};
    std::string out = printed([&] { EXPECT_EQ(Audio_SetEq6(&p), AUDIO_ERR_FAIL); });
    EXPECT_NE(out.find("[AUDIO][DRV] fail to set eq value!!!\n"), std::string::npos) << out;
    regs().clear_faults();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(coef(kBand[1][i]), value_at(1, 8, 12, i));  // the band before is done
    EXPECT_EQ(regs().writes_of(0xb8006744).size(), 1u);       // band 2 stopped at its first write
    EXPECT_TRUE(regs().writes_of(0xb8006748).empty());        // later bands untouched
    EXPECT_TRUE(regs().writes_of(0xb8006768).empty());
    // The enable still reports 0.
    regs().inject({sim::RegFault::ReadValue, 0xb8006744, 0xdeaddead});
    printed([&] { EXPECT_EQ(Audio_EnableEq6(1, &p), 0); });
}

TEST_F(ToneTest, VerifiedHalfWrites)
{
    regs().poke(0xb8006740, 0x12345678);
    EXPECT_EQ(Audio_HwWriteHalfVerified(0xb8006740, 0xabcd, 1), 0);
    EXPECT_EQ(regs().peek(0xb8006740), 0xabcd5678u);
    // Only the low 16 bits of the value are used; the upper half keeps 0xabcd.
    EXPECT_EQ(Audio_HwWriteHalfVerified(0xb8006740, 0x1ffff, 0), 0);
    EXPECT_EQ(regs().peek(0xb8006740), 0xabcdffffu);
    // A read-back that never matches is taken after 1000 reads, with a line.
    regs().inject({sim::RegFault::WriteIgnored, 0xb8006740});
    regs().clear_log();
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_HwWriteHalfVerified(0xb8006740, 0, 1), 0); }),
              "[AUDIO][DRV] 0xb8006740 reads 0xabcdffff, not the 0x0000ffff written\n");
    // The result is still 0 after all these reads; the console line is the only sign of the
    // mismatch.
    EXPECT_EQ(regs().log_of(0xb8006740).size(), 1002u);  // read, write, 1000 read-backs
    regs().clear_faults();
    regs().inject({sim::RegFault::ReadValue, 0xb8006740, 0xdeaddead, 2});
    // A failed read is an error, unlike a value that merely differs.
    EXPECT_EQ(Audio_HwWriteHalfVerified(0xb8006740, 0, 1), AUDIO_ERR_FAIL);
    // Bands run from 0 to 5, and Audio_ToneRamp() takes 0 or 1.
    EXPECT_EQ(Audio_EqRampBand(6), AUDIO_ERR_FAIL);
    EXPECT_EQ(Audio_ToneRamp(2), AUDIO_ERR_FAIL);
}

// ---- tables and enables -------------------------------------------------------------------

TEST_F(ToneTest, TableLoadsWriteTheFlatCoefficients)
{
    std::vector<int16_t> t = eq6_table();
    EXPECT_EQ(printed([&] { EXPECT_EQ(Audio_SetEqTable6(t.data()), 0); }), "");
    std::vector<uint32_t> order;
    for (const sim::RegAccess& a : regs().log())
        if (a.kind == sim::RegAccess::Write)
            order.push_back(a.addr);
    // Coefficient 0 of all six bands comes first, then coefficient 1, then coefficient 2. Band 0
    // has no write for coefficient 1, which makes 17 writes and not 18.
    EXPECT_EQ(order, (std::vector<uint32_t>{0xb8006740, 0xb8006740, 0xb8006744, 0xb8006744, 0xb8006748, 0xb8006748,
                                            0xb8006750, 0xb8006750, 0xb8006754, 0xb8006754, 0xb8006758, 0xb8006760,
                                            0xb8006760, 0xb8006764, 0xb8006764, 0xb8006768, 0xb8006768}));
    // The flat setting is row 8, step 6. Band 0 is expected to hold coefficient 0 in the half it
    // shares.
    for (int b = 0; b < 6; ++b)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(coef(kBand[b][c]), value_at(b, 8, 6, b == 0 && c == 1 ? 0 : c)) << b << c;
    // The stored coefficients stay: a ramp goes back to them (zero at start).
    EXPECT_EQ(Audio_EqRampBand(3), 0);
    EXPECT_EQ(coef(kBand[3][0]), 0);

    EXPECT_EQ(Audio_SetEqTable6(nullptr), AUDIO_ERR_EQ_TABLE);
    EXPECT_EQ(Audio_SetEqTable9(nullptr), AUDIO_ERR_EQ_TABLE);
    EXPECT_EQ(Audio_SetBassTable(nullptr), AUDIO_ERR_BASS_TABLE);
    EXPECT_EQ(Audio_SetTrebleTable(nullptr), AUDIO_ERR_TREBLE_TABLE);
    // A load without a table writes the held one again.
    regs().poke(0xb8006748, 0);
    EXPECT_EQ(Audio_LoadEqTable6(nullptr), 0);
    EXPECT_EQ(coef(kBand[4][0]), value_at(4, 8, 6, 0));
}

TEST_F(ToneTest, NineParameterAndToneLoads)
{
    std::vector<int16_t> t9 = eq9_table();
    Audio_SetEqTable9(t9.data());
    // The block each band takes its flat coefficients from; blocks 1, 2 and 4 are not used by a
    // load. The flat row is 6 here, not 8 as in the other tables.
    const int blocks[6] = {0, 3, 5, 6, 7, 8};
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(coef(kBand[b][2]), eq9_at(blocks[b], 6, 6, 2)) << b;
    regs().clear_log();
    std::vector<int16_t> bass = tone_table(7), treble = tone_table(8);
    Audio_SetBassTable(bass.data());
    // The first two bass coefficients share a half, so one write serves for both.
    EXPECT_EQ(regs().writes_of(0xb8006770).size(), 1u);
    EXPECT_EQ(coef(kBass[0]), value_at(7, 8, 6, 0));
    EXPECT_EQ(coef(kBass[2]), value_at(7, 8, 6, 2));
    Audio_SetTrebleTable(treble.data());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(coef(kTreble[c]), value_at(8, 8, 6, c));
    // Loading treble wrote the lower half of the same register and had to keep the bass value
    // above it.
    EXPECT_EQ(coef(kBass[0]), value_at(7, 8, 6, 0));
}

TEST_F(ToneTest, EnablesSetBitsBeforeAndClearThemAfterTheRamp)
{
    load_all();
    AudioEq6Param p = {{60, 0, 0, 0, 0, 0}, 60, -60};
    printed([&] { EXPECT_EQ(Audio_EnableEq6(1, &p), 0); });
    auto log = regs().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[1].addr, 0xb800676cu);  // the read and write of the enables come first
    EXPECT_EQ(regs().peek(0xb800676c) & 0x7e00, 0x7e00u);
    EXPECT_EQ(coef(kBand[0][0]), value_at(0, 8, 12, 0));

    regs().clear_log();
    printed([&] { EXPECT_EQ(Audio_EnableEq6(0, &p), 0); });
    log = regs().log();
    // Switching off works in the opposite order: the ramp to flat comes first, and the enable bits
    // are cleared by the very last access.
    EXPECT_EQ(log.back().addr, 0xb800676cu);
    EXPECT_EQ(regs().peek(0xb800676c) & 0x7e00, 0u);
    // The parameter still asks for 60 in band 0, but switching off goes to the flat step 6
    // whatever the levels are.
    EXPECT_EQ(coef(kBand[0][0]), value_at(0, 8, 6, 0));

    AudioEq9Param q = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 6, -6};
    printed([&] { EXPECT_EQ(Audio_EnableEq9(1, &q), 0); });
    EXPECT_EQ(coef(kBand[5][0]), eq9_at(8, 6, 6, 0));
    // 2 counts as off, so the enable is taken from the lowest bit.
    printed([&] { EXPECT_EQ(Audio_EnableEq9(2, &q), 0); });
    EXPECT_EQ(regs().peek(0xb800676c) & 0x7e00, 0u);

    AudioToneParam t = {6, 6, -6};
    EXPECT_EQ(Audio_EnableBass(1, &t), 0);
    EXPECT_NE(regs().peek(0xb80067ac) & 0x80, 0u);
    EXPECT_EQ(coef(kBass[2]), value_at(7, 8, 12, 2));
    EXPECT_EQ(Audio_EnableBass(0, &t), 0);
    EXPECT_EQ(regs().peek(0xb80067ac) & 0x80, 0u);
    // Here too the level of 6 is ignored when switching off.
    EXPECT_EQ(coef(kBass[2]), value_at(7, 8, 6, 2));
    EXPECT_EQ(Audio_EnableTreble(1, &t), 0);
    EXPECT_NE(regs().peek(0xb80067ac) & 0x100, 0u);

    regs().clear_log();
    EXPECT_EQ(Audio_EnableBass(1, nullptr), AUDIO_ERR_BASS_PARAM);
    EXPECT_EQ(Audio_EnableTreble(1, nullptr), AUDIO_ERR_TREBLE_PARAM);
    EXPECT_EQ(Audio_EnableEq6(1, nullptr), AUDIO_ERR_EQ_PARAM);
    EXPECT_EQ(Audio_EnableEq9(0, nullptr), AUDIO_ERR_EQ_PARAM);
    // The null check comes before the enable bits are touched, so a refused call changes nothing.
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(ToneTest, StartClearsAllButTheNineParameterTable)
{
    load_all();
    // A second start, after the tables were loaded, with no new load following it.
    printed([] { Audio_AppInit(); });
    AudioEq6Param flat6 = {{0, 0, 0, 0, 0, 0}, 6, -6};
    printed([&] { Audio_SetEq6(&flat6); });
    // The six-band table now reads as zeros, so even the flat setting ramps to 0.
    EXPECT_EQ(coef(kBand[2][0]), 0);
    AudioEq9Param flat9 = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 6, -6};
    printed([&] { Audio_SetEq9(&flat9); });
    // The nine-parameter table is still held and gives its flat values without being loaded again.
    EXPECT_EQ(coef(kBand[2][0]), eq9_at(4, 6, 6, 0));
    const AudioToneParam t = {0, 6, -6};
    Audio_SetBass(&t);
    EXPECT_EQ(coef(kBass[0]), 0);
}

// ---- AVC and the further blocks ---------------------------------------------------------------

TEST_F(ToneTest, AvcFields)
{
    // Bits 31:30 belong to no AVC field and must still be set after each write.
    regs().poke(0xb8006738, 0xc0000000);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_SetAvc(1, 5), 0); }), "*** set avc  5 \n");
    EXPECT_EQ(regs().peek(0xb8006738), 0xd000505au);  // 5 in bits 19:12 and 11:4
    EXPECT_EQ(regs().peek(0xb800673c), 0xc8200800u);
    EXPECT_NE(regs().peek(0xb8006700) & 0x400, 0u);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_SetAvc(0, 5), 0); }), "*** set avc off \n");
    EXPECT_EQ(regs().peek(0xb8006700) & 0x400, 0u);
    EXPECT_EQ(Audio_HwSetAvc(1, nullptr), 0);
    EXPECT_EQ(regs().peek(0xb8006738), 0xd000203au);  // the built-in levels 2 and 3
    // Values wide enough to fill their fields; with the two kept bits both registers read all
    // ones, so no bit is left out.
    const AudioAvcParam p = {{0xfff, 0x1ff, 0x1ff, 0xffffff, 0x1fff}};
    EXPECT_EQ(Audio_HwSetAvc(1, &p), 0);
    EXPECT_EQ(regs().peek(0xb8006738), 0xffffffffu);
    EXPECT_EQ(regs().peek(0xb800673c), 0xffffffffu);
    regs().clear_log();
    // Again only the lowest bit counts: 2 switches off and does not write the levels.
    EXPECT_EQ(Audio_HwSetAvc(2, &p), 0);
    EXPECT_TRUE(regs().writes_of(0xb8006738).empty());
}

TEST_F(ToneTest, SecondFilterBlock)
{
    // The upper half must come through unchanged.
    regs().poke(0xb8006730, 0xffff0000);
    // A null parameter is accepted here and selects built-in values.
    EXPECT_EQ(Audio_SetBlock6730(1, nullptr), 0);
    EXPECT_EQ(regs().peek(0xb8006730), 0xffff0000u | 0x4560);
    EXPECT_EQ(regs().peek(0xb8006734), 0x003f003fu);
    EXPECT_NE(regs().peek(0xb8006700) & 0x800, 0u);
    regs().clear_log();
    const AudioBlock6730Param p = {0, 0};
    EXPECT_EQ(Audio_SetBlock6730(0, &p), 0);
    EXPECT_EQ(regs().peek(0xb8006700) & 0x800, 0u);
    // Switching off clears the enable bit and ignores the parameter, even when one is given.
    EXPECT_TRUE(regs().writes_of(0xb8006730).empty());
}

TEST_F(ToneTest, ThirdBlockCountsAt48kHz)
{
    struct Case {
        uint16_t time1;
        uint32_t count1;
    };
    // The time is turned into a count at 48 per 1000 and cut to a whole number: 10 gives 0.48 and
    // so 0, 1000 gives 48, and 6000 would give 288 but is held at 255, the most that fits in 8
    // bits.
    for (Case c : {Case{10, 0}, Case{1000, 48}, Case{6000, 255}}) {
        // 0x1f is wider than its field; 0xf is what arrives in bits 19:16.
        const AudioBlock672CParam p = {c.time1, 0x1f, 0, 0, 0, 1024};
        regs().poke(0xb800672c, 0);
        EXPECT_EQ(Audio_HwSetBlock672C(&p), 0);
        EXPECT_EQ(regs().peek(0xb800672c), c.count1 << 24 | 0xf0000 | 48) << c.time1;
    }
    regs().poke(0xb800672c, 0xaa);
    const AudioBlock672CParam mode1 = {1000, 2, 1, 0, 0, 1024};
    EXPECT_EQ(Audio_SetBlock672C(1, &mode1), 0);
    EXPECT_EQ(regs().peek(0xb800672c), 0x30024000u | 0xaa);  // count 2 not written in mode 1
    regs().clear_log();
    EXPECT_EQ(Audio_SetBlock672C(0, &mode1), 0);
    // Switching off sets bit 15 in a single write and leaves the parameters alone, so this bit
    // works the opposite way to the enables of the other blocks.
    EXPECT_EQ(regs().writes_of(0xb800672c).size(), 1u);
    EXPECT_NE(regs().peek(0xb800672c) & 0x8000, 0u);
    EXPECT_EQ(Audio_SetBlock672C(1, nullptr), AUDIO_ERR_BLOCK672C_PARAM);
    EXPECT_EQ(Audio_HwSetBlock672C(nullptr), AUDIO_ERR_FAIL);
}

TEST_F(ToneTest, SingleRegisterChanges)
{
    regs().poke(0xb8006700, 0xffff);
    regs().poke(0xb80067b8, 0xffff);
    Audio_HwClearEnableBit15();
    EXPECT_EQ(regs().peek(0xb8006700), 0x7fffu);
    Audio_HwSetBlock67B8(1, 0x85);
    // 0x85 lands in bits 11:4, and the bits on either side keep their ones.
    EXPECT_EQ(regs().peek(0xb80067b8), 0xf85fu);
    Audio_HwDisableBlocks();
    // Bits 13:10 are cleared; bit 15 was already gone from the call above.
    EXPECT_EQ(regs().peek(0xb8006700), 0x43ffu);
    EXPECT_EQ(regs().peek(0xb80067b8), 0xf00fu);
}

}  // namespace

}  // namespace audio_tone_test
