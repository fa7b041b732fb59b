// YPbPr auto colour on the simulated eight-bar pattern, its level measure
// and bisection search, the porch check, the colour-bar detectors and the
// region labelling.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/io_reg.h"
#include "scaler/control/scaler_background.h"
#include "scaler/timing/ypbpr_color.h"
#include "tests/common/first_state.h"
#include "tests/scaler_timing/timing_fixture.h"

namespace ypbpr_color_test {

namespace {

using namespace colour_bars;

// The first adjustment of a run keeps its backup copy for good.
enum { kBackupTaken };

constexpr uint32_t kSwap = 0xb8020050;
constexpr uint32_t kVipControl = 0xb802a000;
constexpr uint32_t kProfileControl = 0xb8023400;
constexpr int kWhite = 0, kMagenta = 4, kBlack = 7;

class YPbPrColourTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        use_source(_SRC_YPBPR);
        // Backup rows: gains 100 + r, 200 + r, 300 + r, one per row of the
        // YPbPr mode table.
        for (int r = 0; r < 16; ++r)
            table_[r] = AdcColorData{{uint16_t(100 + r), uint16_t(200 + r), uint16_t(300 + r)}, {512, 512, 512}};
        use_ypbpr_rows(16);
        EXPECT_EQ(Scaler_RegTable(2, table_), 1);
        info(0, SLR_INPUT_MODE_TABLE_INDEX, 3);
        info(0, SLR_INPUT_MODE_CURR, 90);
        show_colour_bars();
    }
    void TearDown() override
    {
        hide_colour_bars();
        TimingTest::TearDown();
    }
    static uint16_t level(int component, int bar) { return fe().bar_level(regs(), component, bar); }
    void use_ypbpr_rows(size_t rows) { use_tables({}, std::vector<ModeTableEntry>(rows, mode_row(88, 157, 599))); }
    static uint8_t adjust(AdcColorData* record, uint8_t pattern = 1, std::string* out = nullptr)
    {
        first_state::Mark(kBackupTaken);
        uint8_t r = 0;
        const std::string text = captured([&] { r = YPbPr_Adjustment(0, record, pattern); });
        if (out != nullptr)
            *out = text;
        return r;
    }
    static std::vector<uint32_t> writes_of(uint32_t reg)
    {
        std::vector<uint32_t> out;
        for (const sim::RegAccess& a : regs().writes_of(reg))
            out.push_back(a.value);
        return out;
    }
    static bool near(int a, int b, int tolerance) { return abs(a - b) <= tolerance; }
    // V so strong that even the smallest swing passes its target: V fails
    // on the mode-table row, and its gain comes from the backup (gain 0 of
    // row r is 100 + r) when the backup has that row.
    static void expect_v_gain_restored(uint16_t row, bool restored)
    {
        SCOPED_TRACE(row);
        fe().set_bar_input(V, 2600, 502);
        neutral_adc();
        info(0, SLR_INPUT_MODE_TABLE_INDEX, row);
        AdcColorData rec = {};
        std::string out;
        EXPECT_EQ(adjust(&rec, 1, &out), 0);
        EXPECT_EQ(drvif_auto_color_get_score(), 6);
        EXPECT_NE(out.find("YPbPr ADC Fail~!"), std::string::npos);
        if (restored) {
            EXPECT_EQ(rec.gain[0], 100 + row);
            EXPECT_NE(out.find("Fail~! Restored GainData : " + std::to_string(100 + row) + "\n"), std::string::npos)
                << out;
        } else {
            // No backup row: the gain found stays.
            EXPECT_GT(rec.gain[0], 1014);
            EXPECT_EQ(out.find("Restored"), std::string::npos);
        }
        // The restored gain is stored, not written: V's channel keeps it.
        EXPECT_GT(regs().peek(kGain01) & 0x3ff, 1014u);
    }

    static inline AdcColorData table_[16] = {};
};

TEST_F(YPbPrColourTest, EverySwapSelectorCalibrates)
{
    AdcColorData reference = {};
    ASSERT_EQ(adjust(&reference), 1);
    // Selector 0: field 0 V, 1 Y, 2 U; the three gains differ.
    EXPECT_NE(reference.gain[0], reference.gain[1]);
    EXPECT_NE(reference.gain[1], reference.gain[2]);
    for (uint32_t s = 0; s < 8; ++s) {
        neutral_adc();
        regs().poke(kSwap, s << 12);
        AdcColorData rec = {};
        std::string out;
        ASSERT_EQ(adjust(&rec, 1, &out), 1) << s << out;
        EXPECT_NE(out.find("YPbPr ADC success~!"), std::string::npos);
        // 2, 6 and 7 keep the channel order (U, Y, V).
        const bool keep = s == 2 || s == 6 || s == 7;
        const uint16_t expected[3] = {keep ? reference.gain[2] : reference.gain[0], reference.gain[1],
                                      keep ? reference.gain[0] : reference.gain[2]};
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(near(rec.gain[k], expected[k], 2)) << "selector " << s << " gain " << k << ": "
                                                            << rec.gain[k] << " vs " << expected[k];
        // The levels sit on the targets of pattern 1.
        EXPECT_TRUE(near(level(Y, kWhite), 1016, 5)) << s << ": " << level(Y, kWhite);
        EXPECT_TRUE(near(level(U, kMagenta), 856, 5)) << s << ": " << level(U, kMagenta);
        EXPECT_TRUE(near(level(V, kMagenta), 920, 5)) << s << ": " << level(V, kMagenta);
        // With auto black level the offsets are the ADC's, unsearched.
        EXPECT_EQ(rec.offset[0], 512);
        EXPECT_EQ(rec.offset[1], 512);
        EXPECT_EQ(rec.offset[2], 512);
    }
    EXPECT_NE(regs().peek(kVipControl) & (1u << 30), 0u);
    EXPECT_EQ((regs().peek(0xb8020018) >> 20) & 0xf, 0xau);
}

TEST_F(YPbPrColourTest, WithoutAutoBlackLevelTheOffsetsAreSearched)
{
    Scaler_SetABLEnable(0);
    regs().poke(0xb8020200, 0xF0000000);
    AdcColorData rec = {};
    std::string out;
    ASSERT_EQ(adjust(&rec, 2, &out), 1) << out;
    EXPECT_EQ(regs().peek(0xb8020200), 0u);
    EXPECT_TRUE(near(level(Y, kBlack), 4, 5)) << level(Y, kBlack);
    EXPECT_TRUE(near(level(U, kBlack), 512, 5)) << level(U, kBlack);
    EXPECT_TRUE(near(level(V, kBlack), 512, 5)) << level(V, kBlack);
    EXPECT_TRUE(near(level(Y, kWhite), 770, 5)) << level(Y, kWhite);
    EXPECT_TRUE(near(level(U, kMagenta), 748, 5));
    EXPECT_TRUE(near(level(V, kMagenta), 836, 5));
    // Offsets stay in channel order: 0 V, 1 Y, 2 U with selector 0.
    EXPECT_EQ(rec.offset[0], regs().peek(kOffset01) & 0x3ff);
    EXPECT_EQ(rec.offset[1], (regs().peek(kOffset01) >> 16) & 0x3ff);
    EXPECT_EQ(rec.offset[2], regs().peek(kOffset2) & 0x3ff);
    EXPECT_GT(rec.offset[1], 560);  // Y black 64 brought down to 4
    EXPECT_NE(out.find("Y of Black(4)="), std::string::npos);
}

TEST_F(YPbPrColourTest, UnusableGainTakesTheBackupGain)
{
    expect_v_gain_restored(3, true);
    expect_v_gain_restored(15, false);
    EXPECT_EQ(adjust(nullptr, 3), 0);
}

TEST_F(YPbPrColourTest, BackupCopiesOnlyTheRowsTheTableHas)
{
    RUN_ALONE_ONCE_MARKED(kBackupTaken);
    // A table of four rows, exactly as long as they are: the first
    // adjustment copies them and no more; row 3 has a backup gain, row 4
    // none.
    static AdcColorData four[4];
    std::copy(table_, table_ + 4, four);
    use_ypbpr_rows(4);
    ASSERT_EQ(Scaler_RegTable(2, four), 1);
    expect_v_gain_restored(3, true);
    expect_v_gain_restored(4, false);
}

TEST_F(YPbPrColourTest, SearchStopsAndBoundsItsWrites)
{
    // Searching Y's offset (channel 1 upper half) and gain.
    const AutoColorActive active = {kX, kWidth, kY, kLength};
    AutoColorRegion black, white, magenta;
    drvif_auto_color_get_bar_regions(active, &black, &white, &magenta);
    EXPECT_EQ(black.hStart, kX + 675);
    EXPECT_EQ(white.hStart, kX + 22);
    EXPECT_EQ(magenta.hStart, kX + 405);
    EXPECT_EQ(magenta.hEnd, kX + 416);
    EXPECT_EQ(magenta.vStart, kY + 24);
    EXPECT_EQ(magenta.vEnd, kY + 48);

    auto search = [&](const AutoColorRegion& r, uint16_t target, uint8_t isOffset, size_t* writes) {
        regs().clear_log();
        uint16_t v = 0;
        quiet([&] {
            v = drvif_auto_color_search_value(r.hStart, r.hEnd, r.vStart, r.vEnd, target, 512, isOffset, 1, YPBPR_Y);
        });
        *writes = regs().writes_of(isOffset != 0 ? kOffset01 : kGain01).size();
        return v;
    };
    size_t writes = 0;
    // A level on the target ends at once with the start value.
    EXPECT_EQ(search(black, level(Y, kBlack), 1, &writes), 512);
    EXPECT_EQ(writes, 1u);
    // The gain does not move the black bar: five equal differences end it
    // after six new values.
    search(black, 4, 0, &writes);
    EXPECT_EQ(writes, 7u);
    // Never more than ten new values.
    for (uint16_t target : {600, 777, 901, 1016, 1023}) {
        neutral_adc();
        search(white, target, 0, &writes);
        EXPECT_LE(writes, 11u) << target;
    }
}

TEST_F(YPbPrColourTest, AnErrorOf256IsNoConvergence)
{
    // U so weak that its magenta stays about 256 under the target at the
    // largest swing: the loop runs all six passes.
    fe().set_bar_input(U, 171, 524);
    const AutoColorActive active = {kX, kWidth, kY, kLength};
    AutoColorRegion black, white, magenta;
    drvif_auto_color_get_bar_regions(active, &black, &white, &magenta);
    AdcColorData rec = {};
    const std::string out = captured([&] { Adjust_Loop(&rec, 512, 856, black, magenta, 512, 512, 2, YPBPR_U); });
    EXPECT_NE(out.find(", Check_idx : 6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("diff_gain : 10"), std::string::npos) << out;
}

TEST_F(YPbPrColourTest, MeasureTimeOutBlanksAndTheNextRequestGivesZero)
{
    fe().set_autofit_polls(-1);
    uint16_t v = 1;
    quiet([&] { v = drvif_auto_color_measure_level(kX, kX + 10, kY, kY + 10, YPBPR_Y); });
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Scaler_GetForceBgEntry(0)->request[0], 1);
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_FAIL_COUNT), 0u);
    // The next request answers 0 without the hardware.
    fe().set_autofit_polls(1);
    regs().clear_log();
    EXPECT_EQ(drvif_auto_color_measure_level(kX, kX + 10, kY, kY + 10, YPBPR_Y), 0);
    EXPECT_TRUE(regs().log().empty());
    regs().poke(kAutoStart, 0);  // the stuck run given up
    EXPECT_EQ(drvif_auto_color_measure_level(kX, kX + 10, kY, kY + 10, YPBPR_Y), level(Y, kWhite));
    // An empty window measures 0.
    EXPECT_EQ(drvif_auto_color_measure_level(kX + 10, kX, kY, kY + 10, YPBPR_Y), 0);
}

TEST_F(YPbPrColourTest, PorchCheck)
{
    // The picture stays where it is on the line while the capture start
    // moves; the porch window lies on blanking at the neutral level.
    fe().set_bar_area(kX, kWidth, kY, kLength);
    fe().set_bar_input(U, 1000, 512);
    fe().set_bar_input(V, 1100, 512);
    regs().clear_log();
    std::string out = captured([] { Porch_LevelCheck(0, 0); });
    EXPECT_NE(out.find("Porch Level match!"), std::string::npos) << out;
    EXPECT_TRUE(regs().writes_of(kOffset01).empty());
    EXPECT_TRUE(regs().writes_of(kOffset2).empty());
    EXPECT_EQ(regs().peek(0xb8022218), uint32_t(kX - 4) << 16 | kWidth);

    fe().set_bar_input(U, 1000, 530);
    out = captured([] { Porch_LevelCheck(0, 0); });
    EXPECT_NE(out.find("Porch Level mismatch:diff_U=18, diff_V=0\n"), std::string::npos) << out;
    EXPECT_TRUE(near(fe().bar_level(regs(), U, 8), 512, 1));
    EXPECT_EQ(regs().peek(0xb8022218), uint32_t(kX - 4) << 16 | kWidth);
}

TEST_F(YPbPrColourTest, ColourBarDetectors)
{
    // A raised black keeps the column profile within the detector's spread.
    regs().poke(kOffset01, 200u << 16 | 512u);
    std::string out;
    uint8_t r = 0;
    out = captured([&] { r = Colobar_dectector(0, 16); });
    EXPECT_EQ(r, 1) << out;
    EXPECT_NE(out.find("=> i'm a vertical colobar!!"), std::string::npos);

    // A grey picture: no hue.
    fe().set_bar_chroma(false);
    out = captured([&] { r = Colobar_dectector(0, 16); });
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("hue_sum=0,hue_count_flag=0"), std::string::npos) << out;
    fe().set_bar_chroma(true);

    // The silent check: the previous run's profiles, a new run started.
    neutral_adc();
    uint16_t first[16], second[16];
    EXPECT_EQ(drvif_auto_color_read_profiles(0, 16, first, second), 1);
    EXPECT_EQ(first[0], first[15]);
    EXPECT_GT(second[0], second[15]);
    EXPECT_EQ(drvif_auto_color_check_colorbar(0, 16), 1);
    // While the block is busy it answers 2 and starts nothing.
    fe().set_profile_polls(-1);
    EXPECT_EQ(drvif_auto_color_check_colorbar(0, 16), 1);  // starts the run that sticks
    regs().clear_log();
    EXPECT_EQ(drvif_auto_color_check_colorbar(0, 16), 2);
    EXPECT_TRUE(regs().writes_of(kProfileControl).empty());
    // The detector's wait is bounded.
    out = captured([&] { r = Colobar_dectector(0, 16); });
    EXPECT_EQ(r, 0);
    fe().set_profile_polls(1);
    // A divisor of 0 starts nothing.
    regs().poke(kProfileControl, 0);
    regs().clear_log();
    EXPECT_EQ(drvif_auto_color_check_colorbar(0, 0), 0);
    EXPECT_EQ(drvif_auto_color_read_profiles(0, 0, first, second), 0);
    EXPECT_TRUE(regs().writes_of(kProfileControl).empty());
}

TEST_F(YPbPrColourTest, RegionLabelling)
{
    const AutoColorActive active = {kX, kWidth, kY, kLength};
    AutoColorRegion black, white, magenta;
    drvif_auto_color_get_bar_regions(active, &black, &white, &magenta);
    constexpr uint32_t kPosition = 0xb8025240;
    regs().poke(kPosition, 0xF000F000);
    regs().clear_log();
    quiet([&] { drvif_auto_color_region_labeling(1, active, black, white, magenta, 1, 2, 3, 0); });
    EXPECT_EQ(writes_of(kPosition), std::vector<uint32_t>{0xF000F000 | 2000u << 16 | 2000u});
    EXPECT_EQ(regs().peek(0xb802525c) & 0xfff, 0x321u);
    EXPECT_NE(regs().peek(0xb802523c) & 2, 0u);

    // One repeat: the outline of each 12 x 25 region, then the park.
    regs().clear_log();
    quiet([&] { drvif_auto_color_region_labeling(1, active, black, white, magenta, 1, 2, 3, 1); });
    const std::vector<uint32_t> points = writes_of(kPosition);
    ASSERT_EQ(points.size(), size_t(3 * (2 * 12 + 2 * 25 - 4) + 1));
    // The first point is the black region's top left, relative to the
    // active region.
    EXPECT_EQ(points[0] & 0x0fff0fff, uint32_t(24) << 16 | 675u);
}

}  // namespace

}  // namespace ypbpr_color_test
