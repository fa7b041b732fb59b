// VGA auto adjust on the simulated board: the main display shows a 640 x 480
// VGA timing of table row 0 whose source runs at a settable true H total
// and phase; the ADC starts at the table clock.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "scaler/display/scaler_drv_state.h"
#include "scaler/timing/adc_color.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/auto_func.h"
#include "sim/video/scaler_model.h"
#include "tests/scaler_timing/timing_fixture.h"

constexpr uint32_t kAdcDivider = 0xb8020108;
constexpr uint32_t kIhsDelayMain = 0xb8022220;

class AutoTest : public TimingTest {
protected:
    void SetUp() override
    {
        TimingTest::SetUp();
        ucAutoAdjustStatus = 0;
        use_source(_SRC_VGA);
        use_tables({mode_row(0, 315, 600)}, {mode_row(88, 157, 599)});
        EXPECT_EQ(Scaler_RegTable(1, &vgaColour_), 1);
        EXPECT_EQ(Scaler_RegTable(2, ypbprColour_), 1);
        vgaColour_ = AdcColorData{{512, 512, 512}, {512, 512, 512}};
        for (AdcColorData& row : ypbprColour_)
            row = vgaColour_;
        Scaler_SetAutoPhaseEnable(1);
        for (uint32_t i = 0; i < 4; ++i)
            Scaler_SetCaptureMargin(i, i % 2 == 0 ? 148 : 108);
        Scaler_SetIVS2DVSDelay(0);
        Scaler_SetIHSDelay(0);
        set_vga(800, 640);
        source(808, 37 * 2);
        // H measurements keep the V window the last measurement left (a
        // level measurement narrows it to a few black lines): start each
        // test from the whole frame, as a V-edge measurement leaves it.
        drvif_auto_set_vboundary(0);
    }
    void TearDown() override
    {
        ucAutoAdjustStatus = 0;
        // No ADC colour record is kept at load.
        Scaler_StoreADCColorTable1(nullptr);
        Scaler_StoreADCColorTable2(nullptr);
        sim::scaler().set_frame_events(true);
        TimingTest::TearDown();
    }

    // The display's timing: table clock N, active width W, 480 lines.
    static void set_vga(uint16_t n, uint16_t w, uint16_t hStart = 144)
    {
        const uint16_t hCount = 858, pulse = 103;
        const std::pair<uint32_t, uint16_t> fields[] = {
            {SLR_INPUT_MODE_TABLE_INDEX, 0}, {SLR_INPUT_UI_SOURCE, 0}, {SLR_INPUT_ADC_CLOCK, n},
            {SLR_INPUT_H_LEN, n}, {SLR_INPUT_V_LEN, 525}, {SLR_INPUT_DETECT_H_COUNT, hCount},
            {SLR_INPUT_H_COUNT, hCount}, {SLR_INPUT_HSYNC_PULSE_COUNT, pulse}, {SLR_INPUT_H_FREQ, 315},
            {SLR_INPUT_IPH_ACT_STA, hStart}, {SLR_INPUT_IPH_ACT_WID, w}, {SLR_INPUT_IPV_ACT_STA, 35},
            {SLR_INPUT_IPV_ACT_LEN, 480}, {SLR_INPUT_ORG_IPH_ACT_STA, hStart}, {SLR_INPUT_ORG_IPH_ACT_WID, w},
            {SLR_INPUT_ORG_IPV_ACT_STA, 35}, {SLR_INPUT_ORG_IPV_ACT_LEN, 480}, {SLR_INPUT_FRAMESYNC, 0},
        };
        for (const auto& f : fields)
            info(0, f.first, f.second);
        regs().poke(kAdcDivider, n - 1u);
        regs().poke(kIhsDelayMain, 50u << 16);
    }
    // The source: true H total, true phase in 128 steps, its active area.
    static void source(uint16_t hTotal, uint8_t phase128, uint16_t hStart = 144, uint16_t hActive = 640)
    {
        sim::InputTiming t = vga_640x480();
        t.h_total = hTotal;
        // 2000 frames a second: the frame waits cost few polls.
        t.pixel_clock_hz = uint32_t(uint64_t(hTotal) * 525 * 2000);
        t.h_start = hStart;
        t.h_active = hActive;
        fe().set_input(t);
        fe().set_true_phase(phase128);
    }
    // The pixels per line drvif_clock_set_aclk was given, in order.
    static std::vector<int> clocks_of(const std::string& out)
    {
        std::vector<int> v;
        static const std::regex re("usClock=(\\d+)");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
            v.push_back(std::stoi((*it)[1]));
        return v;
    }
    // Writes of the phase-search register that switched the search on.
    static std::vector<uint32_t> hardware_searches()
    {
        std::vector<uint32_t> v;
        for (const sim::RegAccess& a : regs().writes_of(AUTO_PHASE_SEARCH))
            if ((a.value & AUTO_PHASE_SEARCH_ON) != 0)
                v.push_back(a.value);
        return v;
    }
    static uint8_t run(const std::function<uint8_t()>& f, std::string* out = nullptr)
    {
        uint8_t r = 0;
        const std::string s = captured([&] { r = f(); });
        if (out != nullptr)
            *out = s;
        return r;
    }

    static inline AdcColorData vgaColour_ = {};
    static inline AdcColorData ypbprColour_[4] = {};
};
