// The timed analysis flows on board time, and the DCR backlight level with
// the firmware's colour histogram.
#include <array>
#include <numeric>

#include "scaler/pq/color_analysis.h"
#include "scaler/pq/color_dcr.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_analysis_dcr_test {

namespace {

constexpr uint32_t kIcmControl = 0xb802a100, kIcmLevel = 0xb802a180, kIcmSaturation = 0xb802a17c;
constexpr uint64_t kMs = 1000000;

using Histogram = std::array<uint32_t, DCR_HISTOGRAM_BINS>;

class AnalysisTest : public ColourTest {
protected:
    // Board time a flow takes, with its console output.
    uint64_t timed(void (*flow)(), std::string* out = nullptr)
    {
        // The clock is read around captured(), so the result is simulated board time, whatever the
        // speed of the host.
        const uint64_t before = board().clock().uptime_ns();
        const std::string text = captured(flow);
        if (out != nullptr)
            *out = text;
        return board().clock().uptime_ns() - before;
    }
};

TEST_F(AnalysisTest, EveryFlowTakesItsBoardTime)
{
    // ms is the least board time a flow may take; the checks allow less than 10 ms on top.
    struct Case {
        void (*flow)();
        uint64_t ms;
        const char* enter;
    } cases[] = {
        {drvif_color_edge_analy_flow, 3000, "Enter edge analy flow, run by peaking"},
        {drvif_color_field_analy_flow, 3500, "Enter color field analy flow, run field by icm"},
        {drvif_color_scene_analy_flow, 2700, "Enter color analy flow, run scene by icm"},
        {drvif_color_color_analy_flow, 3500, "Enter color analy flow, first run color by icm"},
    };
    for (const Case& c : cases) {
        std::string out;
        const uint64_t ns = timed(c.flow, &out);
        EXPECT_GE(ns, c.ms * kMs) << c.enter;
        EXPECT_LT(ns, c.ms * kMs + 10 * kMs) << c.enter;
        EXPECT_EQ(out.find(std::string("\n----------------------") + c.enter), 0u) << out;
        EXPECT_NE(out.find("restore original"), std::string::npos);
    }
}

TEST_F(AnalysisTest, ColourFieldFlowClearsEveryItemAndKeepsTheEnables)
{
    // The upper bits are set beforehand so that 0x7F can only come from a plain write; a
    // read-modify-write would have kept them. Its seven bits match the seven items checked below.
    regs().poke(kIcmControl, 0xFFFFFF00);
    std::string out;
    timed(drvif_color_field_analy_flow, &out);
    EXPECT_EQ(reg(kIcmControl), 0x7Fu) << "written whole";
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(reg(0xb802a104 + 16u * k), 0x55550000u | uint32_t(k) << 8);
        // The item is set and then returned to 0. The final value alone would not show that it had
        // been changed.
        EXPECT_EQ(writes(0xb802a110 + 16u * k), (std::vector<uint32_t>{0xC00000, 0})) << k;
        EXPECT_NE(out.find("color index = " + std::to_string(k) + "\n"), std::string::npos);
    }
}

TEST_F(AnalysisTest, SceneFlowStepsTheGlobalLevelEveryTwoHundredMs)
{
    timed(drvif_color_scene_analy_flow);
    const std::vector<sim::RegAccess> steps = regs().writes_of(kIcmLevel);
    std::vector<uint32_t> levels;
    for (const sim::RegAccess& a : steps)
        levels.push_back(a.value);
    // The level falls by 204 a step from 3892 to 2260; the last step goes to 2048 exactly, not to
    // 2260 - 204 = 2056.
    EXPECT_EQ(levels, (std::vector<uint32_t>{3892, 3688, 3484, 3280, 3076, 2872, 2668, 2464, 2260, 2048}));
    // The gaps must be exactly 200 ms, so nothing else between two writes may use board time.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].time_ns - steps[i - 1].time_ns, 200 * kMs) << i;
    EXPECT_EQ(reg(kIcmControl), 0x80000000u);
    EXPECT_EQ(reg(kIcmSaturation), 0x800u);
}

TEST_F(AnalysisTest, EdgeAndColourFlowsEndOnTheirLastStep)
{
    regs().poke(0xb802a528, 0xF0E00E00);  // kept bits 31:28, 23:21, 11:9
    regs().poke(0xb802a5c4, 0x008080C0);  // kept bits 23, 15, 7:6
    timed(drvif_color_edge_analy_flow);
    EXPECT_EQ(writes(0xb802a528).size(), 3u);
    EXPECT_EQ(reg(0xb802a528), 0xF0E00E00u | 34u << 12 | 12u);
    // Negative values are stored in two's complement at the width of their field: -23 in eight
    // bits is 0xE9, -12 in seven bits 0x74, -2 in seven bits 0x7E. Without the masks their sign
    // bits would run into the kept bits 23 and 15.
    EXPECT_EQ(reg(0xb802a5c4), 0x008080C0u | uint32_t(uint8_t(-23)) << 24 | (uint32_t(-12) & 0x7F) << 16 |
                                   (uint32_t(-2) & 0x7F) << 8);
    EXPECT_EQ(reg(0xb802a52c) & 0xFFFFFF, 255u << 8 | 255u);
    EXPECT_EQ(reg(0xb802a530) & 0xFFFFFFF, 1023u << 18 | 1023u << 8);

    timed(drvif_color_color_analy_flow);
    EXPECT_EQ(reg(kIcmControl), 0x40u);
    EXPECT_EQ(writes(0xb802a104).back(), 0x55550600u);
    EXPECT_EQ(reg(0xb802a110), 0x800000u);
}

TEST_F(AnalysisTest, BacklightLevelOfAHistogram)
{
    auto in_bins = [](std::initializer_list<int> bins, uint32_t count) {
        Histogram h{};
        for (int b : bins)
            h[size_t(b)] = count;
        return h;
    };
    Histogram even;
    even.fill(1000);
    // The returned value is ten times the printed level. The last row adds up to 2 x 1036800 =
    // 1920 x 1080 pixels, the largest total in the table.
    struct Case {
        const char* what;
        Histogram h;
        uint32_t out;
        int level;
    } cases[] = {
        {"all in bin 31", in_bins({31}, 5000), 100, 10},
        {"even", even, 70, 7},
        {"all in bins 0-3", in_bins({0, 1, 2, 3}, 700), 0, 0},
        {"dark, outside bins 0-3", in_bins({4, 5}, 100), 40, 4},
        {"full HD in the brightest bins", in_bins({30, 31}, 1036800), 100, 10},
    };
    for (const Case& c : cases) {
        // 12345 is not among the expected results, so a call that leaves its output unwritten is
        // caught. Below, the same value shows that an empty histogram leaves the output alone.
        uint32_t out = 12345;
        const std::string text = captured([&] { drvif_color_dcr_backlight_level(c.h.data(), &out); });
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(text, "DCR_ backlight_level=" + std::to_string(c.level) + "\n") << c.what;
    }
    Histogram empty{};
    uint32_t out = 12345;
    EXPECT_EQ(captured([&] { drvif_color_dcr_backlight_level(empty.data(), &out); }), "DCR Histogram Error!\n");
    EXPECT_EQ(out, 12345u);
}

TEST_F(AnalysisTest, ColourHistogramFromTheFirmware)
{
    Histogram bins;
    // Bin k holds 0x01020300 + k, so a swapped byte order or a shifted bin would show.
    std::iota(bins.begin(), bins.end(), 0x01020300u);
    driver().set_histogram(bins);
    Histogram got{};
    EXPECT_EQ(drvif_color_get_color_histogram(got.data()), 1);
    EXPECT_EQ(got, bins);
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].command, 4u);
    EXPECT_EQ(s[0].slot.size(), 128u);

    // Makes command 4 answer 3, which comes back in the message. The 7s in the caller's buffer
    // must stay.
    driver().set_result(4, 3);
    Histogram untouched;
    untouched.fill(7);
    const std::string out = captured([&] { EXPECT_EQ(drvif_color_get_color_histogram(untouched.data()), 0); });
    EXPECT_EQ(out, "ret=3, get color histogram from driver fail !!!\n");
    for (uint32_t v : untouched)
        EXPECT_EQ(v, 7u);
    EXPECT_EQ(drvif_color_get_color_histogram(nullptr), 0);
    EXPECT_EQ(sent().size(), 2u) << "a null buffer sends nothing";

    // Length 5 in an 8-byte buffer: the three zeros at the end show that the fill stops in time.
    uint8_t buffer[8] = {};
    EXPECT_EQ(captured([&] { EXPECT_EQ(dcr_level_buff_init(buffer, 5, 9), 0); }), "in dcr_level_buff_init !, value=009\n");
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), (std::vector<uint8_t>{9, 9, 9, 9, 9, 0, 0, 0}));
}

}  // namespace

}  // namespace pq_analysis_dcr_test
