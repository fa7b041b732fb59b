#include "tests/inputs/adc_fixture.h"

namespace adc_soy_test {

namespace {

constexpr uint32_t kSoyControl = 0xb8020300, kSoyTablePort = 0xb8020314, kDacLevel = 0xb8020024;

class AdcSoyTest : public AdcTest {
protected:
    void SetUp() override
    {
        AdcTest::SetUp();
        use_source(_SRC_YPBPR);
        fe().set_input(ypbpr_480p(122));  // the slicer sees its sync at levels 16-28
    }
    static uint8_t detect(std::string* out = nullptr)
    {
        uint8_t found = 0;
        const std::string text = captured([&found] { found = ADC_AutoSOYDetect(); });
        if (out != nullptr)
            *out = text;
        return found;
    }
    // The compare levels each pass of the engine was started with.
    static std::vector<uint32_t> restart_levels()
    {
        std::vector<uint32_t> out;
        for (uint32_t w : writes(kSoyControl))
            if ((w & 1) != 0 && (w >> 24 & 0x3f) != 8)
                out.push_back(w >> 24 & 0x3f);
        return out;
    }
    static uint8_t entry(int index) { return fe().soy_entry(regs(), index); }
    // Table entries the way the search leaves them: written and marked.
    static void put(int index, int level)
    {
        IoReg_Write32(kSoyTablePort, uint32_t(index) << 24 | uint32_t(level) << 16 | 1u << 9 | 1u << 3);
        adc::state.soyMeasured[index / 32] |= 1u << (index % 32);
    }
};

// A first pass from minimum 10 restarts the engine at compare level 12; the
// second pass ends the search.
TEST_F(AdcSoyTest, SecondPassStartsTwoAboveTheMinimum)
{
    adc::state.soyRebuild = 0;
    fe().queue_soy_pass({0, 20, 10, 30});
    fe().queue_soy_pass({0, 22, 12, 30});
    std::string out;
    EXPECT_EQ(detect(&out), 1);
    EXPECT_EQ(fe().soy_passes_started(), 2);
    EXPECT_EQ(restart_levels(), (std::vector<uint32_t>{12}));
    EXPECT_TRUE(has(out, "AutoSOY detect success, time:0, val:16")) << out;
}

TEST_F(AdcSoyTest, BusyPassRaisesTheCompareLevelEachPoll)
{
    adc::state.soyRebuild = 0;
    fe().queue_soy_pass({25, 20, 10, 30});
    fe().queue_soy_pass({0, 22, 12, 30});
    std::string out;
    EXPECT_EQ(detect(&out), 1);
    // Busy at the polls of 10 and 20 ms (levels 9 and 12), done at 30 ms.
    EXPECT_EQ(restart_levels(), (std::vector<uint32_t>{9, 12, 12}));
    EXPECT_TRUE(has(out, "AutoSOY detect success, time:0, val:16")) << out;
}

TEST_F(AdcSoyTest, NoisyPassIsReportedAndTheSearchGoesOn)
{
    adc::state.soyRebuild = 0;
    fe().queue_soy_pass({0, 20, 15, 16});
    fe().queue_soy_pass({0, 20, 17, 30});
    std::string out;
    EXPECT_EQ(detect(&out), 1);
    EXPECT_TRUE(has(out, "AutoSoy detect noise condition Maxlevel=16 Comparelevel=20")) << out;
    EXPECT_EQ(restart_levels(), (std::vector<uint32_t>{17}));
}

TEST_F(AdcSoyTest, MinimumAboveFortyIsAbnormal)
{
    adc::state.soyRebuild = 0;
    fe().queue_soy_pass({0, 45, 41, 50});
    std::string out;
    EXPECT_EQ(detect(&out), 0);
    EXPECT_TRUE(has(out, "AutoSOY detect abnormal, time:0\n")) << out;
    EXPECT_EQ(fe().soy_passes_started(), 1);

    fe().queue_soy_pass({0, 45, 40, 50});
    fe().queue_soy_pass({0, 45, 30, 50});
    EXPECT_EQ(detect(&out), 1) << "40 is still normal";
}

TEST_F(AdcSoyTest, PassBusyForElevenPollsFails)
{
    adc::state.soyRebuild = 0;
    // Busy at ten polls, done at the eleventh.
    fe().queue_soy_pass({105, 20, 10, 30});
    fe().queue_soy_pass({0, 22, 12, 30});
    EXPECT_EQ(detect(), 1);

    fe().queue_soy_pass({115, 20, 10, 30});
    std::string out;
    const uint64_t start = now_ms();
    EXPECT_EQ(detect(&out), 0);
    EXPECT_TRUE(has(out, "AutoSOY detect fail, level:0")) << out;
    EXPECT_EQ(now_ms() - start, 120u) << "a first sleep and eleven polls of 10 ms";
}

TEST_F(AdcSoyTest, WithoutSyncOnYThePassNeverEnds)
{
    adc::state.soyRebuild = 0;
    fe().remove_input();
    std::string out;
    EXPECT_EQ(detect(&out), 0);
    EXPECT_TRUE(has(out, "AutoSOY detect fail")) << out;
}

TEST_F(AdcSoyTest, InterpolationFillsTheGapsBetweenMeasuredEntries)
{
    IoReg_SetBits(kSoyTablePort, 1u << 3);
    put(10, 20);
    put(20, 40);
    captured([] { adc::ADC_AutoSOYInterpolate(); });
    EXPECT_EQ(entry(0), 0);
    EXPECT_EQ(entry(63), 63);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(entry(i), 2 * i) << i;
    for (int i = 11; i <= 19; ++i)
        EXPECT_EQ(entry(i), 2 * i) << i;
    EXPECT_EQ(entry(10), 20);
    EXPECT_EQ(entry(20), 40);
    // 40 at 20 to 63 at 63: 23 over 43 entries, rounded down.
    EXPECT_EQ(entry(41), 51);
    EXPECT_EQ(entry(62), 62);
}

// A gap of one entry just below a filled stretch, with a measured entry
// below it, is filled too.
TEST_F(AdcSoyTest, GapJustBelowAFilledStretchIsFilled)
{
    IoReg_SetBits(kSoyTablePort, 1u << 3);
    put(5, 10);
    put(7, 14);
    captured([] { adc::ADC_AutoSOYInterpolate(); });
    EXPECT_EQ(entry(6), 12);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(entry(i), 2 * i) << i;
    EXPECT_EQ(adc::state.soyMeasured[0], 0xffffffffu);
    EXPECT_EQ(adc::state.soyMeasured[1], 0xffffffffu);
}

// Level 3 with the slicer seeing sync only from 30: the tests go 3, 4, 2,
// 5, 1, 6, 0, 7 and stop when the lower side runs out; no entry is written.
TEST_F(AdcSoyTest, LevelWhoseTestsAllFailGetsNoEntry)
{
    fe().set_slicer_window(30, 40);
    IoReg_SetBits(kSoyTablePort, 1u << 3);
    regs().clear_log();
    const std::string out = captured([] { adc::ADC_AutoSOYScanLevel(3); });
    std::vector<uint32_t> tested;
    for (uint32_t w : writes(ADC_SOG_LEVEL))
        tested.push_back(w >> 16 & 0x3f);
    EXPECT_EQ(tested, (std::vector<uint32_t>{3, 4, 2, 5, 1, 6, 0, 7}));
    for (uint32_t w : writes(kSoyTablePort))
        EXPECT_EQ(w & (1u << 9), 0u);
    EXPECT_EQ(adc::state.soyMeasured[0], 0u);
    EXPECT_TRUE(has(out, "Input DAC level : 3\n")) << out;
}

TEST_F(AdcSoyTest, LevelFoundAboveItselfRecordsTheMeasuredValue)
{
    IoReg_SetBits(kSoyTablePort, 1u << 3);
    regs().poke(kDacLevel, 10u << 16);
    fe().set_soy_measure(10, 33);
    const std::string out = captured([] { adc::ADC_AutoSOYScanLevel(10); });
    EXPECT_EQ(field(ADC_SOG_LEVEL, 21, 16), 16u) << "first level the slicer sees sync";
    EXPECT_EQ(entry(33), 10);
    EXPECT_TRUE(has(out, "Y: a  Z : 21 \n")) << out;

    // A value of 0 is read again, and from level 6 up never recorded.
    fe().set_soy_measure(10, 0);
    adc::state.soyMeasured[1] = 0;
    regs().clear_log();
    captured([] { adc::ADC_AutoSOYScanLevel(10); });
    EXPECT_EQ(adc::state.soyMeasured[0], 0u);
    EXPECT_EQ(adc::state.soyMeasured[1], 0u);
}

// An identity front end, seen by the slicer at 16-28, gives an identity
// table: levels 8-38 find sync (below 10 the search stops where the lower
// side runs out), the rest is interpolated.
TEST_F(AdcSoyTest, TableIsBuiltOncePerRun)
{
    regs().poke(kDacLevel, 0xa0000000u);
    fe().queue_soy_pass({0, 20, 10, 30});
    fe().queue_soy_pass({0, 22, 12, 30});
    std::string out;
    EXPECT_EQ(detect(&out), 1);
    EXPECT_EQ(count(out, "Input DAC level"), 64u);
    EXPECT_EQ(count(out, "Y: "), 31u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(entry(i), i) << i;
    EXPECT_EQ(field(kDacLevel, 31, 28), 0xau) << "the clamp option comes back";
    EXPECT_EQ(field(kSoyTablePort, 3, 3), 0u);

    EXPECT_EQ(detect(&out), 1);
    EXPECT_EQ(count(out, "Input DAC level"), 0u);
    captured([] { ADC_AutoSOYRefreshTable(); });
    EXPECT_EQ(adc::state.soyRebuild, 0);

    adc::state.soyRebuild = 1;
    out = captured([] { ADC_AutoSOYRefreshTable(); });
    EXPECT_EQ(count(out, "Input DAC level"), 64u);
    EXPECT_EQ(adc::state.soyRebuild, 0);
}

}  // namespace

}  // namespace adc_soy_test
