// A whole mode set-up on the simulated board, in the order the mode state
// machine runs the display pipeline, for three inputs; the invariants that
// every mode must keep are checked on the result.
#include <cmath>

#include "scaler/display/scaler_capture.h"
#include "scaler/display/scaler_di.h"
#include "scaler/display/scaler_display.h"
#include "scaler/display/scaler_frame_buffers.h"
#include "scaler/display/scaler_input_path.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/display/scaler_overscan.h"
#include "scaler/display/scaler_scale.h"
#include "scaler/display/scaler_vgip.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_mode_setup_test {

namespace {

struct Mode {
    const char* name;
    uint8_t type;
    uint16_t hFreq, vFreq, hTotal, vTotal, hStart, vStart, width, lines;
    uint32_t status;
};

const Mode kModes[] = {
    {"1080p HDMI", _SRC_HDMI, 675, 600, 2200, 1125, 192, 41, 1920, 1080, SLR_DISP_422 | SLR_DISP_422CAP},
    {"1080i HDMI with DI", _SRC_HDMI, 337, 600, 2200, 562, 192, 20, 1920, 540,
     SLR_DISP_DI | SLR_DISP_INTERLACE | SLR_DISP_RTNR | SLR_DISP_422 | SLR_DISP_422CAP},
    {"VGA 1024 x 768", _SRC_VGA, 484, 600, 1344, 806, 296, 35, 1024, 768, 0},
};

constexpr uint32_t kVActiveEnd = 1096;
constexpr uint32_t kSdControl = 0xb8025204, kSdHFactor = 0xb802520c, kSdVFactor = 0xb8025210;
constexpr uint32_t kUzuHFactor = 0xb8029008, kUzuVFactor = 0xb802900c;
constexpr uint32_t kDpllCodes = 0xb8000530, kDpllControl = 0xb8000534, kDdsOffset = 0xb8000540;

class ModeSetupTest : public ScalerAppTest, public testing::WithParamInterface<Mode> {
protected:
    static void detected(const Mode& m)
    {
        set_source(0, m.type);
        info(0, SLR_INPUT_H_FREQ, m.hFreq);
        info(0, SLR_INPUT_V_FREQ, m.vFreq);
        info(0, SLR_INPUT_H_LEN, m.hTotal);
        info(0, SLR_INPUT_V_LEN, m.vTotal);
        info(0, SLR_INPUT_IPH_ACT_STA, m.hStart);
        info(0, SLR_INPUT_IPV_ACT_STA, m.vStart);
        info(0, SLR_INPUT_IPH_ACT_WID, m.width);
        info(0, SLR_INPUT_IPV_ACT_LEN, m.lines);
        info(0, SLR_INPUT_ORG_IPH_ACT_STA, m.hStart);
        info(0, SLR_INPUT_ORG_IPV_ACT_STA, m.vStart);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, m.width);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, m.lines);
        info(0, SLR_INPUT_STATUS, uint16_t(m.status));
    }
    static void set_up_mode(const Mode& m)
    {
        drvif_scalerdisplay_set_overscan();
        fw_scaler_set_vgip_capture();
        // The DI decision runs the DI set-up, which places the field memory
        // at the region end; the capture buffers then go below it, and the
        // display-on set-up places the field memory again in its place.
        drvif_scaler_setup_di_3d();
        drvif_scaler_set_display_timing_mode(0);
        drvif_scalerdisplay_calc_ratio_window(SLR_MAIN_DISPLAY);
        fw_scaler_decide_input_window();
        drvif_scaler_set_scaledown(0);
        drvif_scaler_set_scaleup(0);
        drvif_memory_set_frame_buffers();
        drvif_scaler_setup_di_3d();
        drvif_clock_set_dclk(m.hFreq, m.lines, 0);
        drvif_scalerdisplay_place_main_window();
        drvif_scalerdisplay_set_display_enable(0, 1);
    }
    static uint32_t field(uint32_t f) { return Scaler_DispGetInputInfoByDisp(0, f); }
    static uint32_t peek(uint32_t a) { return regs().peek(a); }
    // The factor of a stage from in to out pixels, within 2 of in/out x 2^20.
    static void expect_factor(const char* what, uint32_t reg, uint32_t in, uint32_t out, uint32_t none)
    {
        const uint32_t factor = peek(reg) & 0xffffff;
        if (in == out || out == 0) {
            EXPECT_TRUE(factor == none || factor == SCALER_FACTOR_ONE) << what << std::hex << " 0x" << factor;
            return;
        }
        const double ratio = double(in) / out * double(1 << 20);
        EXPECT_LE(std::fabs(double(factor) - ratio), 2.0) << what << " " << in << " -> " << out;
    }
};

TEST_P(ModeSetupTest, RunsEndToEndWithinTheInvariants)
{
    const Mode& m = GetParam();
    use_panel(panel_2d());
    quiet([] {
        drvif_scalerdisplay_init_timing();
        drvif_memory_init();
    });
    detected(m);
    regs().clear_log();
    const std::string out = captured([&] { set_up_mode(m); });
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << m.name << out;

    // Memory: every slot in use lies inside the region, aligned, and no two
    // overlap; the capture buffers and (with DI) the field memory are there.
    const uint32_t start = drvif_memory_get_region_start(), end = drvif_memory_get_region_end();
    std::vector<ScalerMemSlot> used;
    for (uint32_t i = 0; i < SLR_MEM_SLOT_COUNT; ++i) {
        const ScalerMemSlot s = drvif_memory_get_slot(i);
        if (s.start == SLR_MEM_NO_ADDR)
            continue;
        EXPECT_GE(s.start, start) << m.name << " slot " << i;
        EXPECT_LE(uint64_t(s.start) + s.size, end) << m.name << " slot " << i;
        EXPECT_EQ(s.start % SLR_MEM_ALIGN, 0u) << m.name << " slot " << i;
        for (const ScalerMemSlot& o : used)
            EXPECT_TRUE(s.start + s.size <= o.start || o.start + o.size <= s.start) << m.name << " slot " << i;
        used.push_back(s);
    }
    EXPECT_NE(drvif_memory_get_slot_addr(SLR_MEM_MAIN1), SLR_MEM_NO_ADDR) << m.name;
    EXPECT_EQ(drvif_memory_get_slot_addr(SLR_MEM_DI) != SLR_MEM_NO_ADDR, (m.status & SLR_DISP_DI) != 0) << m.name;
    EXPECT_EQ((peek(0xb8024000) & (1u << 28)) != 0, (m.status & SLR_DISP_DI) != 0) << m.name;

    // Scaling: the scale-down from the captured width and length to the
    // memory window, the scale-up from there to the display window.
    expect_factor("H down", kSdHFactor, field(SLR_INPUT_IPH_ACT_WID), field(SLR_INPUT_CAP_WID), SCALER_FACTOR_ONE);
    if ((peek(kSdControl) & 2) != 0)
        expect_factor("V down", kSdVFactor, field(SLR_INPUT_IPV_ACT_LEN), field(SLR_INPUT_CAP_LEN),
                      SCALER_FACTOR_ONE);
    expect_factor("H up", kUzuHFactor, field(SLR_INPUT_MEM_ACT_WID), field(SLR_INPUT_DISP_WID), SCALER_FACTOR_NONE);
    expect_factor("V up", kUzuVFactor, field(SLR_INPUT_MEM_ACT_LEN), field(SLR_INPUT_DISP_LEN), SCALER_FACTOR_NONE);

    // Display clock: the PLL output 27 MHz x M / (2 N O) within 0.55 of an
    // M step of 16/15 of the DCLK.
    const uint32_t dclk = drvif_clock_get_last_dclk();
    ASSERT_NE(dclk, 0u) << m.name;
    const uint32_t codes = peek(kDpllCodes);
    const double M = ((codes >> 20) & 0x3ff) + 2, N = ((codes >> 12) & 0xff) + 2;
    const double O = double(1u << ((peek(kDpllControl) >> 12) & 3));
    const double step = 27e6 / (2 * N * O);
    EXPECT_LE(std::fabs(step * M - dclk * 16.0 / 15.0), 0.55 * step) << m.name << " dclk " << dclk;

    // The clock writes wait for the vertical blanking.
    size_t gated = 0;
    for (uint32_t reg : {kDpllCodes, kDpllControl, kDdsOffset}) {
        for (const sim::RegAccess& w : regs().writes_of(reg)) {
            EXPECT_GT(w.line, kVActiveEnd) << m.name << std::hex << " 0x" << reg;
            ++gated;
        }
    }
    EXPECT_GT(gated, 0u) << m.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeSetupTest, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<Mode>& info) { return std::to_string(info.index); });

}  // namespace

}  // namespace scaler_mode_setup_test
