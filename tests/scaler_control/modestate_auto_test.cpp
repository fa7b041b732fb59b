// The global auto commands on the simulated analogue front end: the VGA auto
// adjust (22) with its UI events and the new search after a lost lock, and
// the ADC auto colour (23) of a YPbPr or VGA source with its results, the
// YPbPr colour rows it fills and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/io_reg.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/scaler_size_position.h"
#include "scaler/control/scaler_task.h"
#include "tests/scaler_timing/auto_fixture.h"
#include "tests/scaler_control/first_state.h"

namespace modestate_auto_test {

namespace {

constexpr uint32_t kAdcMeasure = 0xb8020200;

class AutoMessageTest : public AutoTest {
protected:
    void SetUp() override
    {
        AutoTest::SetUp();
        Scaler_InitCommandRing();
        Scaler_ClearCommands();
        Scaler_InitUIQueues();
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_MAIN);
        hDefault_ = SrMediaTable_GetHDefaultLevel();
    }
    void TearDown() override
    {
        Scaler_SetMemExtraBufferOption(0);
        SrMediaTable_SetHDefaultLevel(hDefault_, 0);
        Scaler_ClearCommands();
        hide_colour_bars();
        AutoTest::TearDown();
    }
    // Runs a command through the global handler: the value it answers.
    static int global(int message, std::string* out = nullptr)
    {
        if (message == _UI2FL_ADC_AUTOCOLOR_START)
            first_state::Mark(first_state::kAutoColour);
        int m = message, r = -1;
        const std::string s = captured([&] { r = modestate_global_process_msg(&m); });
        EXPECT_EQ(m, message) << "not rewritten";
        if (out != nullptr)
            *out = s;
        return r;
    }
    static std::vector<int> pending()
    {
        int out[SCALER_RING_ENTRIES];
        const int n = Scaler_GetPendingCommands(out, SCALER_RING_ENTRIES);
        return std::vector<int>(out, out + n);
    }
    // Fifteen YPbPr colour rows, row r with gains 100 + r.
    void own_ypbpr_rows()
    {
        for (int r = 0; r < SCALER_YPBPR_COLOR_ROWS; ++r)
            rows_[r] = AdcColorData{{uint16_t(100 + r), uint16_t(100 + r), uint16_t(100 + r)}, {512, 512, 512}};
        EXPECT_EQ(Scaler_RegTable(2, rows_), 1);
    }
    void show_ypbpr(uint16_t row)
    {
        use_source(_SRC_YPBPR);
        own_ypbpr_rows();
        info(0, SLR_INPUT_MODE_TABLE_INDEX, row);
        info(0, SLR_INPUT_MODE_CURR, 90);
        show_colour_bars();
    }
    static bool same(const AdcColorData& a, const AdcColorData& b)
    {
        return std::equal(a.gain, a.gain + 3, b.gain) && std::equal(a.offset, a.offset + 3, b.offset);
    }

    static inline AdcColorData rows_[SCALER_YPBPR_COLOR_ROWS] = {};
    int hDefault_ = 5;
};

TEST_F(AutoMessageTest, AutoAdjustBetweenItsUiEvents)
{
    struct Case {
        const char* what;
        bool missLock;
        std::vector<int> posted;
    } cases[] = {
        {"found", false, {}},
        // A lost ADC lock: the main display searches again.
        {"miss lock", true, {_UI2FL_MAIN_TICK}},
    };
    for (const Case& c : cases) {
        Scaler_ClearCommands();
        vgaModes_[0] = centred();
        screenModes_[0] = centred();
        fe().set_miss_lock(c.missLock);
        regs().poke(kAdcMeasure, 0);
        std::string out;
        EXPECT_EQ(global(_UI2FL_VGA_AUTO_ADJUST, &out), 0) << c.what;
        EXPECT_EQ(ui_codes(), (std::vector<uint32_t>{SCALER_UI_AUTO_ADJUST_BEGIN, SCALER_UI_AUTO_ADJUST_END}))
            << c.what;
        EXPECT_EQ(pending(), c.posted) << c.what;
        EXPECT_NE(out.find("Scaler_SendMessageToUI(_FL2UI_AUTO_ADJUST_BEGIN) 2222 "), std::string::npos) << c.what;
        EXPECT_NE(regs().peek(kAdcMeasure) & (1u << 31), 0u) << c.what << ": set again after the run";
        EXPECT_EQ(vgaModes_[0].adjusted, c.missLock ? 0 : 1) << c.what;
    }
}

TEST_F(AutoMessageTest, AutoAdjustStartsFromTheScreenPositionAtFullSize)
{
    // A size preset away from the centre zooms the VGA picture through the
    // extra buffer: the adjust takes it back to full size first.
    SrMediaTable_SetHDefaultLevel(7, 0);
    Scaler_SetMemExtraBufferOption(1);
    float h = 0, v = 0;
    ASSERT_EQ(Scaler_GetExtraBufferZoom(&h, &v), 1);
    ASSERT_NE(h, 100.0f);
    // The VGA mode record takes the screen record's H position; a lost lock
    // leaves it so.
    fe().set_miss_lock(true);
    screenModes_[0].hPosition = 77;
    vgaModes_[0].hPosition = 126;
    std::string out;
    global(_UI2FL_VGA_AUTO_ADJUST, &out);
    EXPECT_EQ(vgaModes_[0].hPosition, 77);
    // The zoom's capture window (200 - ratio percent) shows the ratios.
    EXPECT_NE(out.find(" 100.000000 100.000000\n"), std::string::npos) << "zoomed to 100 x 100: " << out;
}

TEST_F(AutoMessageTest, AutoAdjustWithoutItsRecordsIsRefused)
{
    struct Case {
        const char* what;
        uint32_t uiSource, modeIndex;
    } cases[] = {{"UI source outside the source table", 5, 0}, {"mode index outside the VGA table", 0, 9}};
    for (const Case& c : cases) {
        info(0, SLR_INPUT_UI_SOURCE, uint16_t(c.uiSource));
        info(0, SLR_INPUT_MODE_TABLE_INDEX, uint16_t(c.modeIndex));
        const ModeCurrInfo before = vgaModes_[0];
        regs().clear_log();
        std::string out;
        EXPECT_EQ(global(_UI2FL_VGA_AUTO_ADJUST, &out), 0) << c.what;
        EXPECT_NE(out.find("VGA auto adjust refused"), std::string::npos) << c.what << ": " << out;
        EXPECT_TRUE(ui_codes().empty()) << c.what;
        EXPECT_TRUE(pending().empty()) << c.what;
        EXPECT_TRUE(regs().writes_of(kAdcMeasure).empty()) << c.what << ": no run";
        EXPECT_EQ(std::memcmp(&before, &vgaModes_[0], sizeof before), 0) << c.what;
    }
}

TEST_F(AutoMessageTest, YPbPrColourFillsItsGroupOfRows)
{
    struct Case {
        uint16_t row;
        int first, last;  // the rows that take the result
    } cases[] = {{5, 4, 14}, {2, 0, 3}};
    for (const Case& c : cases) {
        show_ypbpr(c.row);
        std::string out;
        EXPECT_EQ(global(_UI2FL_ADC_AUTOCOLOR_START, &out), 0) << c.row;
        EXPECT_NE(out.find("modestate_global_process_msg(),msg=_UI2FL_ADC_AUTOCOLOR_START"), std::string::npos);
        EXPECT_NE(out.find("_UI2FL_ADC_AUTOCOLOR_START usResult=0, usResult_ypbpr=1\n"), std::string::npos) << out;
        EXPECT_EQ(modestate_get_autocolor_result_ypbpr(), 1);
        EXPECT_EQ(modestate_get_autocolor_busy(), 0);
        EXPECT_EQ(ui_codes(), std::vector<uint32_t>{SCALER_UI_AUTOCOLOR_DONE}) << c.row;
        EXPECT_NE(Scaler_GetAdcCalibDone(), 0) << "the input selection kept";
        const AdcColorData found = rows_[c.row];
        EXPECT_NE(found.gain[0], 100 + c.row) << "calibrated";
        for (int r = 0; r < SCALER_YPBPR_COLOR_ROWS; ++r) {
            const bool taken = r >= c.first && r <= c.last;
            EXPECT_EQ(same(rows_[r], found), taken) << c.row << ": row " << r;
            if (!taken) {
                EXPECT_EQ(rows_[r].gain[0], 100 + r) << c.row << ": row " << r;
            }
        }
    }
}

TEST_F(AutoMessageTest, FailedYPbPrColourSendsNoEvent)
{
    show_ypbpr(5);
    // V so strong that even the smallest swing passes its target.
    fe().set_bar_input(colour_bars::V, 2600, 502);
    EXPECT_EQ(global(_UI2FL_ADC_AUTOCOLOR_START), 0);
    EXPECT_EQ(modestate_get_autocolor_result_ypbpr(), 0);
    EXPECT_TRUE(ui_codes().empty());
    for (int r = 0; r < SCALER_YPBPR_COLOR_ROWS; ++r) {
        if (r != 5) {
            EXPECT_EQ(rows_[r].gain[0], 100 + r) << r;
        }
    }
}

TEST_F(AutoMessageTest, YPbPrColourWithoutItsRowIsRefused)
{
    show_ypbpr(SCALER_YPBPR_COLOR_ROWS);
    const AdcColorData before = rows_[SCALER_YPBPR_COLOR_ROWS - 1];
    std::string out;
    EXPECT_EQ(global(_UI2FL_ADC_AUTOCOLOR_START, &out), 0);
    EXPECT_NE(out.find("ADC auto colour refused: no YPbPr colour row 15"), std::string::npos) << out;
    EXPECT_TRUE(ui_codes().empty());
    EXPECT_EQ(modestate_get_autocolor_busy(), 0);
    EXPECT_TRUE(same(rows_[SCALER_YPBPR_COLOR_ROWS - 1], before));
}

TEST_F(AutoMessageTest, VgaColourAndOtherSources)
{
    struct Case {
        const char* what;
        uint8_t type;
        bool weakGreen;  // no usable white on green: the colour fails
        int vga;
        std::vector<uint32_t> events;
    } cases[] = {
        {"VGA", _SRC_VGA, false, 0, {SCALER_UI_AUTOCOLOR_DONE}},
        {"VGA failing", _SRC_VGA, true, 255, {}},
        // Last: the results go back to their load values.
        {"HDMI", _SRC_HDMI, false, 0, {}},
    };
    for (const Case& c : cases) {
        use_source(c.type);
        set_vga(800, 640);
        fe().set_colour_levels(1, c.weakGreen ? 200 : 780, c.weakGreen ? 40 : 36);
        regs().poke(kAdcMeasure, 0);
        EXPECT_EQ(global(_UI2FL_ADC_AUTOCOLOR_START), 0) << c.what;
        EXPECT_EQ(modestate_get_autocolor_result_vga(), c.vga) << c.what;
        EXPECT_EQ(modestate_get_autocolor_result_ypbpr(), 0) << c.what;
        EXPECT_EQ(ui_codes(), c.events) << c.what;
        EXPECT_EQ(regs().peek(kAdcMeasure) & (1u << 31), c.type == _SRC_VGA ? 1u << 31 : 0u) << c.what;
    }
}

}  // namespace

}  // namespace modestate_auto_test
