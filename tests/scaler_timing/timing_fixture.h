// Timing detection on the simulated board: the scaler application of the
// display tests, a source table of the main and sub display, the analogue
// front end with one input timing, and the application's mode tables, user
// records and search callbacks. Each callback runs the matching
// std::function when one is set; by default the checks match, nothing is
// skipped and the size callback gives the size of the table in use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "inputs/adc.h"
#include "scaler/control/scaler_background.h"
#include "scaler/timing/auto_adjust.h"
#include "scaler/timing/mode_measure.h"
#include "scaler/timing/mode_table.h"
#include "scaler/timing/syncproc.h"
#include "sim/video/analog_frontend.h"
#include "tests/scaler_display/scaler_app_fixture.h"

// Set once any test of this process registered tables.
inline bool g_timing_tables_registered = false;

// A table row; tolerances in the row's units.
inline ModeTableEntry mode_row(uint16_t id, uint16_t hFreq, uint16_t vFreq, uint8_t hTol = 10, uint8_t vTol = 10,
                               uint16_t hTotal = 800, uint16_t vTotal = 525, int16_t hActive = 640,
                               int16_t vActive = 480, uint16_t hStart = 144, uint16_t vStart = 35)
{
    ModeTableEntry e = {};
    e.modeId = id;
    e.hActive = hActive;
    e.vActive = vActive;
    e.hFreq = hFreq;
    e.vFreq = vFreq;
    e.hFreqTolerance = hTol;
    e.vFreqTolerance = vTol;
    e.hTotal = hTotal;
    e.vTotal = vTotal;
    e.hStart = hStart;
    e.vStart = vStart;
    return e;
}

// 640 x 480 at 60 Hz: 800 x 525 at 25.175 MHz, both syncs negative.
inline sim::InputTiming vga_640x480()
{
    sim::InputTiming t;
    t.h_total = 800;
    t.v_total = 525;
    t.pixel_clock_hz = 25175000;
    t.h_sync = 96;
    t.v_sync = 2;
    t.h_positive = false;
    t.v_positive = false;
    t.h_active = 640;
    t.v_active = 480;
    t.h_start = 144;
    t.v_start = 35;
    return t;
}

// The ADC's gain and offset registers, and the window of the eight colour
// bars the YPbPr auto colour calibrates on.
namespace colour_bars {
constexpr uint32_t kGain01 = 0xb8020030, kGain2 = 0xb8020034, kOffset01 = 0xb8020038, kOffset2 = 0xb802003c;
constexpr uint32_t kAutoStart = 0xb8022010;
constexpr uint16_t kX = 100, kWidth = 720, kY = 30, kLength = 480;
enum { Y = 0, U = 1, V = 2 };  // components of the model
}  // namespace colour_bars

class TimingTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        current_ = this;
        VGA_SetSyncType(VGA_SYNC_SEPARATE);
        Scaler_SetVgaSOGSupport(1);
        Scaler_SetVgaCompositeSyncSupport(1);
        Scaler_SetYPbPrSyncOption(1);
        Scaler_SetSetAdcClockBusy(0);
        for (ModeCurrInfo& row : screenModes_)
            row = centred();
        for (ModeCurrInfo& row : vgaModes_)
            row = centred();
    }
    void TearDown() override
    {
        current_ = nullptr;
        VGA_SetSyncType(VGA_SYNC_SEPARATE);
        drvif_mode_set_hdmi_table_sel(0);
        ScalerAppTest::TearDown();
    }

    static ModeCurrInfo centred()
    {
        ModeCurrInfo m = {};
        m.hPosition = m.vPosition = m.adcClock = 128;
        m.adcPhase = 16;
        return m;
    }
    static sim::AnalogFrontend& fe() { return sim::analog_frontend(); }

    // The ADC at its neutral gains and offsets.
    static void neutral_adc()
    {
        using namespace colour_bars;
        regs().poke(kGain01, 512u << 16 | 512u);
        regs().poke(kGain2, 512);
        regs().poke(kOffset01, 512u << 16 | 512u);
        regs().poke(kOffset2, 512);
    }
    // The main display captures the front end's colour bars in their window,
    // with auto black level; distinct input gains make the three ADC gains
    // distinct.
    static void show_colour_bars()
    {
        using namespace colour_bars;
        regs().poke(0xb8022218, uint32_t(kX - 4) << 16 | kWidth);
        regs().poke(0xb802221c, uint32_t(kY - 2) << 16 | kLength);
        regs().poke(0xb8022220, 4u << 16 | 2u);
        regs().poke(kAutoStart, 0);
        neutral_adc();
        fe().set_colour_bars(1);
        fe().set_bar_chroma(true);
        fe().set_bar_input(Y, 900, 64);
        fe().set_bar_input(U, 1000, 524);
        fe().set_bar_input(V, 1100, 502);
        Scaler_SetABLEnable(1);
    }
    static void hide_colour_bars()
    {
        fe().set_colour_bars(-1);
        fe().set_bar_area(0, 0, 0, 0);
        fe().set_autofit_polls(1);
        fe().set_profile_polls(1);
        Scaler_SetABLEnable(1);
        Scaler_ForceBg(0, 0, 0);
    }

    // The main display shows a source of this type ('from' code 1, the ADC
    // front end, by default) as UI source 0; the sub display UI source 1.
    void use_source(uint8_t type, uint8_t from = 1)
    {
        rows_[0] = InputSrcTableRow{};
        rows_[1] = InputSrcTableRow{};
        rows_[0].srcId = uint16_t(type << 8 | from);
        rows_[1].srcId = uint16_t(_SRC_HDMI << 8 | 3);
        rows_[1].initUiSrc = 1;
        quiet([this] { Scaler_InitDispInfo(rows_, 2, 0, 1); });
    }

    // Registers the tables (those given) and every callback.
    void register_tables()
    {
        g_timing_tables_registered = true;
        EXPECT_EQ(Scaler_RegTable(36, vga.data()), 1);
        EXPECT_EQ(Scaler_RegTable(37, ypbpr.data()), 1);
        EXPECT_EQ(Scaler_RegTable(34, hdmi.data()), 1);
        EXPECT_EQ(Scaler_RegTable(0, vgaModes_), 1);
        EXPECT_EQ(Scaler_RegTable(3, screenModes_), 1);
        for (int type = 0; type < 5; ++type)
            EXPECT_EQ(Scaler_RegTable(61 + type, reinterpret_cast<void*>(trampoline_table[type])), 1);
    }
    void use_tables(std::vector<ModeTableEntry> v, std::vector<ModeTableEntry> y = {},
                    std::vector<ModeTableEntry> h = {})
    {
        vga = std::move(v);
        ypbpr = std::move(y);
        hdmi = std::move(h);
        // A table needs at least one row to have an address.
        for (auto* t : {&vga, &ypbpr, &hdmi})
            t->reserve(1);
        register_tables();
    }

    // The measured frequencies of stModeInfo.
    static void measured(uint16_t hFreq, uint16_t vFreq)
    {
        Scaler_ModeSetModeInfo(SLR_MODE_IHFREQ, hFreq);
        Scaler_ModeSetModeInfo(SLR_MODE_IVFREQ, vFreq);
    }
    static uint8_t captured_u8(const std::function<uint8_t()>& f)
    {
        uint8_t r = 0;
        captured([&] { r = f(); });
        return r;
    }
    static uint8_t quiet_search() { return captured_u8([] { return mode_searchmode(); }); }
    static uint32_t cur(uint32_t field) { return Scaler_DispGetInputInfo(field); }
    static uint32_t mode(uint32_t field) { return Scaler_ModeGetModeInfo(field); }

    // Registered tables stay registered after the test: they live as long as
    // the process.
    static inline std::vector<ModeTableEntry> vga, ypbpr, hdmi;
    static inline ModeCurrInfo vgaModes_[256] = {};
    std::function<void(int)> sogNotify;
    std::function<int(int, int, int)> vgaCheck;
    std::function<int(int)> hdmiCheck;
    std::function<int(int)> vgaSkip;
    std::function<int(int)> tableSize;
    std::vector<int> callsOf[5];

private:
    static int cb(int type, int a, int b, int c)
    {
        TimingTest* t = current_;
        if (t == nullptr)
            return 0;
        t->callsOf[type].push_back(a);
        switch (type) {
        case MODE_CB_SOG_NOTIFY:
            if (t->sogNotify)
                t->sogNotify(b);
            return 0;
        case MODE_CB_VGA_CHECK: return t->vgaCheck ? t->vgaCheck(a, b, c) : 1;
        case MODE_CB_HDMI_CHECK: return t->hdmiCheck ? t->hdmiCheck(a) : 1;
        case MODE_CB_VGA_SKIP: return t->vgaSkip ? t->vgaSkip(a) : 0;
        default:
            if (t->tableSize)
                return t->tableSize(a);
            if (a == 1)
                return int(t->hdmi.size());
            return int(Scaler_GetInputSrcType() == _SRC_YPBPR ? t->ypbpr.size() : t->vga.size());
        }
    }
    template <int T>
    static int trampoline(int a, int b, int c)
    {
        return cb(T, a, b, c);
    }
    static constexpr MODE_CALLBACK trampoline_table[5] = {&trampoline<0>, &trampoline<1>, &trampoline<2>,
                                                          &trampoline<3>, &trampoline<4>};

    static inline TimingTest* current_ = nullptr;
    InputSrcTableRow rows_[2] = {};
};
