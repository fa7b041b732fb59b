// Frame sync on the simulated board: a YPbPr source on the main display,
// the analogue front end with one input timing, the scaler model's display
// PLL, frame-sync status and frame measures, and a picture-quality record
// for the spread-spectrum level. TearDown puts the frame-sync options back.
#pragma once

#include <string>
#include <vector>

#include "scaler/display/scaler_capture.h"
#include "scaler/pq/scaler_color.h"
#include "scaler/timing/framesync.h"
#include "tests/scaler_timing/timing_fixture.h"

// The record the picture-quality callback answers (null: none). The callback
// stays registered for the whole process.
inline VipQualityData* g_framesync_vip = nullptr;
inline void* framesync_vip_record(unsigned, unsigned, unsigned) { return g_framesync_vip; }

class FrameSyncTest : public TimingTest {
protected:
    static constexpr uint32_t kDds = 0xb8000540;
    static constexpr uint32_t kDtg = 0xb8028000;
    static constexpr uint32_t kDvTotal = 0xb8028014;
    static constexpr uint32_t kHTotalLastLine = 0xb802800c;
    static constexpr uint32_t kIv2Dv = 0xb802804c;
    static constexpr uint32_t kSyncStatus = 0xb8025200;
    static constexpr int kFsMeasure = 0, kFrcMeasure = 1;

    void SetUp() override
    {
        TimingTest::SetUp();
        static const bool registered = [] {
            return fwif_color_reg_callback2(COLOR_CALLBACK_VIP_QUALITY, &framesync_vip_record) != 0;
        }();
        ASSERT_TRUE(registered);
        use_source(_SRC_YPBPR);
        model().model_sync_status();
    }
    void TearDown() override
    {
        g_framesync_vip = nullptr;
        Scaler_SetLastLineFinetuneEnable(0);
        Scaler_SelectFRCLastLineAlgo1();
        Scaler_SetFRCFixDclkOption(0);
        Scaler_SetFRCDVTotalTuneEnable(0);
        Scaler_SetFRCDVTotalTuneArmed(0);
        Scaler_Set_EnterFRC_LastLine_FixDclk_DVTotoal_Limit_Enable_Flag(0);
        framesync_set_fixdclk_enable(0);
        framesync_set_frc_lastline_done(0);
        quiet([] { framesync_set_vodma_ratio(0); });
        TimingTest::TearDown();
    }

    static sim::ScalerModel& model() { return sim::scaler(); }

    // CEA 1080p60: 2200 x 1125 at 148.5 MHz.
    static sim::InputTiming cea_1080p(uint32_t pixelClock = 148500000)
    {
        sim::InputTiming t;
        t.h_total = 2200;
        t.v_total = 1125;
        t.pixel_clock_hz = pixelClock;
        t.h_sync = 44;
        t.v_sync = 5;
        t.h_active = 1920;
        t.v_active = 1080;
        t.h_start = 192;
        t.v_start = 41;
        return t;
    }
    // The front end shows the timing and the main display's record holds it,
    // frame-synced.
    static void show(const sim::InputTiming& t, uint16_t vFreq = 600)
    {
        fe().set_input(t);
        info(0, SLR_INPUT_H_LEN, t.h_total);
        info(0, SLR_INPUT_V_LEN, t.v_total);
        info(0, SLR_INPUT_IPH_ACT_WID, t.h_active);
        info(0, SLR_INPUT_IPV_ACT_LEN, t.v_active);
        info(0, SLR_INPUT_IPV_ACT_STA, t.v_start);
        info(0, SLR_INPUT_V_FREQ, vFreq);
        info(0, SLR_INPUT_FRAMESYNC, 1);
        info(0, SLR_INPUT_CAP_WID, t.h_active);
        // The IVS-to-DVS measure finds the memory side three display lines
        // past the display start: with the 1920-pixel margin of three lines,
        // a delay of six lines for a 1080-line picture.
        const uint32_t dvst = (regs().peek(0xb802801c) >> 16) & 0xfff;
        regs().poke(0xb8028234, (dvst + 3) << 16);
    }

    // Offsets the display PLL loaded, consecutive repeats folded.
    static std::vector<uint16_t> loads()
    {
        std::vector<uint16_t> out;
        for (const sim::RegAccess& a : regs().writes_of(kDds)) {
            if ((a.value & 5u) != 5u)
                continue;
            const uint16_t o = uint16_t((a.value >> 16) & 0xfff);
            if (out.empty() || out.back() != o)
                out.push_back(o);
        }
        return out;
    }
    // The loads from the first load of `from` on.
    static std::vector<uint16_t> loads_from(uint16_t from)
    {
        std::vector<uint16_t> all = loads();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == from)
                return std::vector<uint16_t>(all.begin() + long(i), all.end());
        return {};
    }
    static uint32_t offset() { return (regs().peek(kDds) >> 16) & 0xfff; }
    static void set_offset(uint16_t o) { regs().poke(kDds, (regs().peek(kDds) & ~0x0fff0000u) | uint32_t(o) << 16); }
    static uint32_t dv_total() { return regs().peek(kDvTotal) & 0xfff; }
    static uint32_t last_line() { return regs().peek(kHTotalLastLine) & 0xfff; }
    static uint32_t tuning() { return (regs().peek(kDds) >> 8) & 0x3f; }
    static uint32_t iv2dv() { return (regs().peek(kIv2Dv) >> 16) & 0x3ff; }
    // Display clocks of a frame of t lines and a last line of l pixels
    // (panel H total 2200).
    static uint32_t frame(uint32_t t, uint32_t l) { return t * 2200 + l; }

    static uint8_t run_u8(uint8_t (*f)(), std::string* out = nullptr)
    {
        uint8_t r = 0;
        const std::string text = captured([&] { r = f(); });
        if (out != nullptr)
            *out = text;
        return r;
    }
};
