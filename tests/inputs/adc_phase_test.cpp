#include "tests/inputs/adc_fixture.h"

namespace adc_phase_test {

namespace {

constexpr uint32_t kPhase = 0xb802010c, kPhaseZone = 0xb8020050, kIhsDelay = 0xb8022220;
constexpr uint32_t kAblWindow = 0xb8020204, kSyncPulses = 0xb8021018, kClampWindow = 0xb802103c;
constexpr uint32_t kAdcData = 0xb8020058, kInputSelect = 0xb8020008, kReference = 0xb802000c;
constexpr uint32_t kAutoStart = 0xb8022010;

class AdcPhaseTest : public AdcTest {
protected:
    void SetUp() override
    {
        AdcTest::SetUp();
        use_source(_SRC_YPBPR);
        for (ModeCurrInfo& m : table_)
            m = ModeCurrInfo{};
        table_[0].hPosition = 128;
        table_[1].hPosition = 140;
        ASSERT_EQ(ADC_SetPhaseTable(table_), 1);
    }
    // The IHS delay for a position base: base + step x range / 2 - 78.
    static uint32_t ihs_for(uint32_t base)
    {
        return (base + uint32_t(Scaler_GetPositionShiftStep()) * (uint32_t(Scaler_GetHPositionRange()) >> 1) - 78) &
               0x1fff;
    }
    static uint32_t ihs() { return field(kIhsDelay, 28, 16); }
    static std::string set_phase(uint8_t phase)
    {
        return captured([phase] { ADC_SetPhase(0, phase, 1); });
    }
    static inline ModeCurrInfo table_[2] = {};
};

TEST_F(AdcPhaseTest, PhasesFromSixtyFourFoldBackAndDoubleAtDividerFour)
{
    line(500, 800);  // 40 MHz
    struct Case {
        uint8_t divider, phase, programmed;
    };
    for (const Case& c : {Case{2, 70, 56}, Case{4, 70, 112}, Case{2, 10, 10}, Case{4, 10, 20}, Case{2, 64, 62}}) {
        select_adc_clk_div = c.divider;
        set_phase(c.phase);
        EXPECT_EQ(field(kPhase, 6, 0), c.programmed) << int(c.divider) << " " << int(c.phase);
        EXPECT_EQ(field(kPhase, 22, 22), 1u);
        EXPECT_EQ(field(0xb8020010, 21, 21), 1u);
    }
    // Without an H count nothing is written.
    info(0, SLR_INPUT_H_COUNT, 0);
    regs().clear_log();
    set_phase(12);
    EXPECT_TRUE(regs().writes_of(kPhase).empty());
    EXPECT_TRUE(regs().writes_of(kIhsDelay).empty());
}

// YPbPr at 40 MHz and divider 2: danger position 3, half width 6; the zone
// starts below 0, so phases 0-9 are inside it and every phase adds 1 to the
// IHS delay.
TEST_F(AdcPhaseTest, DangerZoneAtFortyMegahertz)
{
    line(500, 800);
    select_adc_clk_div = 2;
    const std::string out = set_phase(0);
    EXPECT_TRUE(has(out, "phase debug ctrl 3 6 0 -3")) << out;
    for (uint8_t phase = 0; phase < 64; ++phase) {
        set_phase(phase);
        EXPECT_EQ(field(kPhaseZone, 28, 28), phase <= 9 ? 1u : 0u) << int(phase);
        EXPECT_EQ(ihs(), ihs_for(128) + 1) << int(phase);
    }
}

// VGA at 65 MHz and divider 4: danger position 112, half width 26, period
// 128; doubled phases from 86 lie in the zone.
TEST_F(AdcPhaseTest, VgaDangerZoneAtDividerFour)
{
    use_source(_SRC_VGA);
    line(484, 1344);
    select_adc_clk_div = 4;
    const std::string out = set_phase(0);
    EXPECT_TRUE(has(out, "phase debug ctrl 112 26 0 86")) << out;
    EXPECT_TRUE(has(out, "Danger_distance=16")) << out;
    for (uint8_t phase : {42, 43, 63}) {
        set_phase(phase);
        EXPECT_EQ(field(kPhaseZone, 28, 28), phase >= 43 ? 1u : 0u) << int(phase);
        EXPECT_EQ(ihs(), ihs_for(128) + (phase >= 43 ? 1 : 0)) << int(phase);
    }
}

// The H position base comes from the UI source's record; without a table, or
// for a UI source beyond the board's input-source table, it is 0.
TEST_F(AdcPhaseTest, PositionBaseIsBoundedByTheSourceTable)
{
    line(500, 800);
    select_adc_clk_div = 2;
    struct Case {
        bool table;
        uint16_t uiSource;
        uint32_t base;
    };
    for (const Case& c : {Case{true, 1, 140}, Case{true, 2, 0}, Case{true, 200, 0}, Case{false, 0, 0}}) {
        adc::state.phaseTable = c.table ? table_ : nullptr;
        info(0, SLR_INPUT_UI_SOURCE, c.uiSource);
        set_phase(20);
        EXPECT_EQ(ihs(), ihs_for(c.base) + 1) << c.table << " " << c.uiSource;
    }
}

TEST_F(AdcPhaseTest, OffsetTrimOfTheInputSelection)
{
    struct Case {
        bool calibrated;
        uint8_t saved, sel;
        int16_t comp0, comp1, trim;
    };
    const Case cases[] = {
        {false, 0, 2, 129, 0, 0},  {false, 0, 2, -128, 0, -128}, {false, 0, 1, 0, 128, 128},
        {false, 0, 1, 0, -129, 0}, {false, 0, 0, 5, 5, 0},       {true, 1, 2, 7, 9, 7},
        {true, 1, 1, 7, 9, 0},     {true, 2, 1, 7, 9, 9},        {true, 2, 2, 7, 9, 0},
        {true, 0, 2, 7, 9, 0},
    };
    for (const Case& c : cases) {
        if (c.calibrated)
            Scaler_SetAdcCalibDone();
        else
            Scaler_ClearAdcCalibLow();
        adc::state.comp = {c.comp0, c.comp1, 0, c.saved};
        regs().poke(kInputSelect, 0xfc | c.sel);
        EXPECT_EQ(ADC_GetOffsetTrim(), c.trim) << c.calibrated << " " << int(c.saved) << " " << int(c.sel);
    }
    // The auto colour keeps the selection it ran on and marks the calibration.
    Scaler_ClearAdcCalibLow();
    regs().poke(kInputSelect, 2);
    ADC_SaveInputSelect();
    EXPECT_EQ(adc::state.comp.savedInputSelect, 2);
    EXPECT_EQ(Scaler_GetAdcCalibDone(), 1);
}

// Five samples at reference level 2 and five at level 4; the compensation is
// measured once per run and only for the main display.
TEST_F(AdcPhaseTest, CompensationIsMeasuredOncePerRun)
{
    auto word = [](uint32_t a, uint32_t b) { return a << 16 | b; };
    fe().set_adc_data(2, {word(100, 110), word(101, 110), word(102, 110), word(103, 110), word(104, 110)});
    fe().set_adc_data(4, {word(300, 290), word(300, 291), word(300, 292), word(300, 293), word(300, 294)});
    Scaler_ClearAdcCalibHigh();
    Scaler_ClearAdcCalibLow();
    regs().poke(kReference, 0x0d);
    const uint64_t start = now_ms();
    const std::string out = captured([] { YPbPr_ADC_MeasureCompensation(); });
    EXPECT_GE(now_ms() - start, 31u);
    EXPECT_EQ(regs().log_of(kAdcData).size(), 10u);
    // (300 - 292) + (110 - 102) = 16.
    EXPECT_EQ(adc::state.comp.comp0, 16);
    EXPECT_EQ(adc::state.comp.comp1, -16);
    EXPECT_EQ(adc::state.comp.comp2, 0);
    EXPECT_TRUE(has(out, "YPbPr_ADC_R_Compensation :10")) << out;
    EXPECT_TRUE(has(out, "YPbPr_ADC_G_Compensation :fff0")) << out;
    EXPECT_EQ(Scaler_GetYPbPrCompDone(), 1);
    EXPECT_EQ(field(kReference, 23, 20), 0u) << "bits 23, 21 and 20 cleared again";
    EXPECT_EQ(field(kReference, 18, 16), 4u);
    EXPECT_EQ(field(0xb8020120, 0, 0), 0u);
    EXPECT_EQ(field(0xb8020018, 23, 20), 4u);
    regs().poke(kInputSelect, 2);
    EXPECT_EQ(ADC_GetOffsetTrim(), 16);
    regs().poke(kInputSelect, 1);
    EXPECT_EQ(ADC_GetOffsetTrim(), -16);

    regs().clear_log();
    quiet([] { YPbPr_ADC_MeasureCompensation(); });
    EXPECT_TRUE(regs().log_of(kAdcData).empty()) << "measured once per run";
    Scaler_ClearAdcCalibHigh();
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    quiet([] { YPbPr_ADC_MeasureCompensation(); });
    EXPECT_TRUE(regs().log_of(kAdcData).empty()) << "not on the sub display";
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

// A validity check always clears the measured sync end: the YPbPr ABL start
// is then 0 for mode ids 88-91 and 10 for 92-102.
TEST_F(AdcPhaseTest, ValidityCheckClearsTheMeasuredSyncEnd)
{
    struct Case {
        uint16_t mode, hStart;
        uint8_t valid;
        uint16_t ablStart, ablStartAfter;
    };
    const Case cases[] = {
        {88, 41, 1, 40, 0}, {91, 40, 0, 40, 0},  {92, 51, 1, 50, 10},
        {102, 50, 0, 50, 10}, {120, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        adc::state.syncEnd = 40;
        EXPECT_EQ(YPbPr_GetABLHStart(), c.ablStart) << c.mode;
        EXPECT_EQ(ADC_IsHStartValid(c.hStart), c.valid) << c.mode;
        EXPECT_EQ(YPbPr_GetABLHStart(), c.ablStartAfter) << c.mode;
    }
    use_source(_SRC_VGA);
    adc::state.syncEnd = 400;
    EXPECT_EQ(ADC_IsHStartValid(1), 1);
    EXPECT_EQ(adc::state.syncEnd, 0u);
    EXPECT_EQ(YPbPr_GetABLHStart(), 0);
}

// 480p: a sync pulse of 64 ticks ends 64 ADC pixels into the line.
class AdcBlackLevelTest : public AdcPhaseTest {
protected:
    void SetUp() override
    {
        AdcPhaseTest::SetUp();
        info(0, SLR_INPUT_MODE_CURR, 90);
        info(0, SLR_INPUT_H_LEN, 858);
        info(0, SLR_INPUT_H_COUNT, 857);
        regs().poke(kSyncPulses, 0x359u << 16 | 64);
    }
    // The input's first active pixel lands on the auto-fit's H start.
    static void first_pixel(uint16_t ih) { fe().set_input(ypbpr_480p(uint16_t(ih - 2))); }
};

TEST_F(AdcBlackLevelTest, WindowIsPlacedBehindTheSyncEnd)
{
    struct Case {
        uint16_t ih;
        uint32_t window;
        const char* message;
    };
    const Case cases[] = {
        // Start (122 - 64) / 4 + 64 = 78 leaves room: only the width code.
        {122, 0x07818052, "usABLWindow start by smart-fit = 4e"},
        // Too close: five narrowing tries end at 68 with the 4-pixel window.
        {100, 0x07818344, "usABLWindowWidth = 4"},
        {70, 0x07818352, "reaches sync tip"},
        {210, 0x07818352, "2 usSmartFitIHStart = 210 measure error!!!"},
        // The measurement window opens at the sync end, so an H start at
        // or before it only comes from a faulty measurement.
        {60, 0x07818352, "1@ usSmartFitIHStart = 60 measure error!!!"},
    };
    for (const Case& c : cases) {
        first_pixel(c.ih);
        if (c.ih < 64)
            fe().force_autofit_first_pixel(c.ih);
        regs().poke(kAblWindow, 0x07818352);
        const std::string out = captured([] { ADC_AutoBlackLevel(0); });
        EXPECT_EQ(regs().peek(kAblWindow), c.window) << c.ih << out;
        EXPECT_TRUE(has(out, c.message)) << c.ih << out;
    }
}

TEST_F(AdcBlackLevelTest, OnlyMainYPbPrOrSyncOnGreenVgaWithAnHCount)
{
    first_pixel(100);
    struct Case {
        uint8_t type, syncType, display;
        int abl, pip;
    };
    for (const Case& c : {Case{_SRC_VGA, VGA_SYNC_SEPARATE, 0, 1, 0}, Case{_SRC_YPBPR, 0, 1, 1, 0},
                          Case{_SRC_YPBPR, 0, 0, 0, 0}, Case{_SRC_YPBPR, 0, 0, 1, 1}, Case{_SRC_HDMI, 0, 0, 1, 0}}) {
        use_source(c.type);
        info(0, SLR_INPUT_H_LEN, 858);
        info(0, SLR_INPUT_H_COUNT, 857);
        VGA_SetSyncType(c.syncType);
        Scaler_SetABLEnable(c.abl);
        Scaler_PipSetInfo(SLR_PIP_ENABLE, uint32_t(c.pip));
        regs().clear_log();
        quiet([&] { ADC_AutoBlackLevel(c.display); });
        EXPECT_TRUE(regs().writes_of(kAutoStart).empty()) << int(c.type) << " " << int(c.display);
    }
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);
    Scaler_SetABLEnable(1);
    use_source(_SRC_VGA);
    info(0, SLR_INPUT_H_LEN, 858);
    info(0, SLR_INPUT_H_COUNT, 857);
    VGA_SetSyncType(VGA_SYNC_SOG);
    regs().clear_log();
    quiet([] { ADC_AutoBlackLevel(0); });
    EXPECT_FALSE(regs().writes_of(kAutoStart).empty()) << "VGA with sync on green";

    // Without an H count the step is left out.
    info(0, SLR_INPUT_H_COUNT, 0);
    regs().clear_log();
    const std::string out = captured([] { ADC_AutoBlackLevel(0); });
    EXPECT_TRUE(regs().writes_of(kAutoStart).empty());
    EXPECT_TRUE(has(out, "no H count")) << out;
}

TEST_F(AdcBlackLevelTest, ClampWindowIsRetunedBehindTheSyncEnd)
{
    struct Case {
        uint16_t ih;
        uint32_t before, after;
    };
    const Case cases[] = {
        // In units of two pixels the sync ends at 32: the start moves to 42
        // and the stop to ih / 2 - 10.
        {122, 0x29330000, 0x2a332a33},
        {180, 0x2d370000, 0x2d370000},  // nothing to change
        {220, 0x29330000, 0x29330000},  // above 200: implausible
    };
    for (const Case& c : cases) {
        first_pixel(c.ih);
        regs().poke(kClampWindow, c.before);
        regs().clear_log();
        quiet([] { YPbPr_TuneClampWindow(0); });
        EXPECT_EQ(regs().peek(kClampWindow), c.after) << c.ih;
        EXPECT_EQ(regs().writes_of(0xb8021038).size(), c.after != c.before ? 2u : 0u) << c.ih;
    }
    info(0, SLR_INPUT_H_COUNT, 0);
    regs().clear_log();
    const std::string out = captured([] { YPbPr_TuneClampWindow(0); });
    EXPECT_TRUE(regs().writes_of(kAutoStart).empty());
    EXPECT_TRUE(has(out, "no H count")) << out;
}

}  // namespace

}  // namespace adc_phase_test
