/*
 * Checks how the picture's start position is split between the capture window and the IHS/IVS
 * delays, and how both reach the registers. A test picks the sources, fills the input record, runs
 * a capture function with its printing captured, then reads back the record, margins, registers or
 * log. SetCaptureWindow works on the record and margins, fw_scaler_set_vgip_capture adds the
 * register writes, and the delay and shift functions are also called alone. The source must be
 * chosen before the record is filled, because registering the table puts the records back to their
 * start state. The last test covers the separate DI cut4 decision.
 */
#include "scaler/display/scaler_capture.h"

#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_capture_test {

namespace {

constexpr uint32_t kControl = 0xb8022210;
// Both window registers carry the start in the upper half and the size in the lower, so a picture
// starting at 190 and 1920 wide reads 190 << 16 | 1920. The right-view pair uses the same layout.
constexpr uint32_t kHWindow = 0xb8022218;
constexpr uint32_t kVWindow = 0xb802221c;
// The IHS delay sits in the upper half and the IVS delay in the low 12 bits.
constexpr uint32_t kDelay = 0xb8022220;
constexpr uint32_t kSubDelay = 0xb8022254;
constexpr uint32_t kRightH = 0xb80222a0;
constexpr uint32_t kRightV = 0xb80222a4;
constexpr uint32_t kMeasureMode = 1u << 1;

uint32_t bit(int n) { return 1u << n; }

class CaptureTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        register_application();
        // 128 is the neutral user position; 130 means two steps one way and 126 two steps the
        // other. This must follow register_application, which clears the rows, or the zeros left
        // there would count as a large shift in the delay checks.
        for (ModeCurrInfo& row : screenModes_)
            row.hPosition = row.vPosition = 128;
    }
    void TearDown() override
    {
        // The base fixture's reset does not touch this range, so a test that sets 30 or 3 would
        // otherwise change the margins and delays expected by the tests after it.
        Scaler_SetHdmiVPositionRange(10);  // the load value the tests start from
        ScalerAppTest::TearDown();
    }
    // The two displays' sources as a registered two-row table (UI sources 0
    // and 1), the records in their start state.
    void use_sources(uint8_t mainType, uint8_t subType = _SRC_HDMI)
    {
        rows_[0] = InputSrcTableRow{};
        rows_[1] = InputSrcTableRow{};
        rows_[0].srcId = uint16_t(mainType << 8);
        rows_[1].srcId = uint16_t(subType << 8);
        rows_[1].initUiSrc = 1;
        // The function receives a pointer into this fixture object. The base TearDown registers a
        // null table before the object is destroyed, so the pointer does not stay registered past
        // its rows.
        quiet([this] { Scaler_InitDispInfo(rows_, 2, 0, 1); });
    }
    // A main picture with an active window inside its totals.
    void main_window(uint16_t hStart, uint16_t vStart, uint16_t width, uint16_t length, uint16_t vTotal)
    {
        // A capture replaces the start values in the record, for example 200 by 190 and 40 by 5. A
        // test that captures again from the same start has to call this again first.
        info(0, SLR_INPUT_IPH_ACT_STA, hStart);
        info(0, SLR_INPUT_IPV_ACT_STA, vStart);
        info(0, SLR_INPUT_IPH_ACT_WID, width);
        info(0, SLR_INPUT_IPV_ACT_LEN, length);
        info(0, SLR_INPUT_V_LEN, vTotal);
        info(0, SLR_INPUT_H_LEN, 2200);
    }
    // Reads the record of the current display, while info names its display. The two agree for the
    // main picture after SetUp; a sub-display test must switch the current display first.
    static uint32_t cur(uint32_t field) { return Scaler_DispGetInputInfo(field); }
    static std::vector<int> margins()
    {
        // The values are centred on 128, the larger of each pair first: a reach of 10 reads as 138
        // and 118.
        return {Scaler_GetCaptureMargin(0), Scaler_GetCaptureMargin(1), Scaler_GetCaptureMargin(2),
                Scaler_GetCaptureMargin(3)};
    }
    InputSrcTableRow rows_[2] = {};
};

// ---------------------------------------------------------------------------
// SetCaptureWindow

TEST_F(CaptureTest, VgaTakesAFixedDelayOf50)
{
    use_sources(_SRC_VGA);
    main_window(200, 100, 1024, 768, 1125);
    const std::string out = captured([] { SetCaptureWindow(); });
    EXPECT_EQ(Scaler_GetIHSDelay(), 50);
    // The 50 taken as delay comes off the H start: 200 - 50 = 150, which the log prints in hex as
    // 96.
    EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_STA), 150u);
    EXPECT_EQ(margins(), (std::vector<int>{178, 78, 178, 78})) << "V margins bounded by 50 too";
    // The V start of 100 less the 5 reserved lines.
    EXPECT_EQ(Scaler_GetIVS2DVSDelay(), 95);
    EXPECT_NE(out.find("\n SetCapture IHStart = 96 in fw_scaler_set_vgip_capture\n"), std::string::npos) << out;
}

TEST_F(CaptureTest, FreeRunCarriesTheVStartInTheIvsDelay)
{
    use_sources(_SRC_HDMI);  // position range 10, shift step 2
    main_window(200, 40, 1920, 1080, 1125);
    const std::string out = captured([] { SetCaptureWindow(); });
    EXPECT_EQ(Scaler_GetIHSDelay(), 10);
    EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_STA), 190u);
    EXPECT_EQ(margins(), (std::vector<int>{138, 118, 138, 118}));
    // Of the V start of 40, 5 lines stay in the record as the new start and 40 - 5 = 35 move into
    // the delay, so the two still add up to 40.
    EXPECT_EQ(Scaler_GetIVS2DVSDelay(), 35);
    EXPECT_EQ(Scaler_GetAppliedIVS2DVSDelay(), 35);
    EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 5u);
    // The log is in hex: the porch is 1125 - 1080 - 5 = 40, printed as 28, and the margins 138 and
    // 118 appear as 8a and 76.
    EXPECT_NE(out.find("\n usV_Porch = 28"), std::string::npos) << out;
    EXPECT_NE(out.find("\n Free Run mode in SetCaptureWindow\n ucIPV_Max_Margin = 8a\n ucIPV_Min_Margin = 76\n "
                       "ucIVS2DVSDelay = 23"),
              std::string::npos)
        << out;
}

TEST_F(CaptureTest, FreeRunVPorchAndMarginsFollowTheRangeAndTheFreeLines)
{
    struct Case {
        uint16_t spare;  // V total - active lines - 5
        uint8_t range;
        const char* porch;
        int maxMargin;
    };
    // The upper margin is 128 plus the smaller of the range and the spare lines: 30 of 300 gives
    // 158, 20 spare lines cut a range of 30 to 148, and a range of 10 gives 138. The printed porch
    // stops at ff, so 300 spare lines show as 255.
    const Case cases[] = {
        {300, 30, "\n usV_Porch = ff", 158},
        {20, 30, "\n usV_Porch = 14", 148},
        {20, 10, "\n usV_Porch = 14", 138},
    };
    use_sources(_SRC_HDMI);
    for (const Case& c : cases) {
        Scaler_SetHdmiVPositionRange(c.range);
        main_window(200, 100, 1920, 600, uint16_t(600 + 5 + c.spare));
        const std::string out = captured([] { SetCaptureWindow(); });
        EXPECT_NE(out.find(c.porch), std::string::npos) << out;
        EXPECT_EQ(Scaler_GetCaptureMargin(IPV_Max_Margin), c.maxMargin) << c.spare << "/" << int(c.range);
    }
}

// A V start at or below the 5 reserved lines leaves no IVS delay, instead of
// one wrapped to 254.
TEST_F(CaptureTest, FreeRunVStartBelowFiveGivesNoIvsDelay)
{
    use_sources(_SRC_HDMI);
    main_window(200, 3, 1920, 1080, 1125);
    quiet([] { SetCaptureWindow(); });
    EXPECT_EQ(Scaler_GetIVS2DVSDelay(), 0);
    EXPECT_EQ(Scaler_GetAppliedIVS2DVSDelay(), 0);
    EXPECT_EQ(Scaler_GetCaptureMargin(IPV_Min_Margin), 130);
    EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 5u);
}

TEST_F(CaptureTest, FrameSyncKeepsTheVStartAndAFixedDelayOf5)
{
    use_sources(_SRC_HDMI);
    // One range on each side of the fixed delay of 5: 10 is cut to 5, giving margins of 133 and
    // 123, while 3 is used as it is, giving 131 and 125.
    for (uint8_t range : {10, 3}) {
        Scaler_SetHdmiVPositionRange(range);
        main_window(200, 40, 1920, 1080, 1125);
        info(0, SLR_INPUT_FRAMESYNC, 1);
        const std::string out = captured([] { SetCaptureWindow(); });
        const int m = range < 5 ? range : 5;
        EXPECT_EQ(Scaler_GetIVS2DVSDelay(), 5);
        EXPECT_EQ(Scaler_GetCaptureMargin(IPV_Max_Margin), 128 + m);
        EXPECT_EQ(Scaler_GetCaptureMargin(IPV_Min_Margin), 128 - m);
        EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 40u);
        EXPECT_NE(out.find("\n Frame sync mode in SetCaptureWindow"), std::string::npos);
    }
}

TEST_F(CaptureTest, SmallHPorchGivesHStart3)
{
    use_sources(_SRC_HDMI);
    // The H delay is 10 here, so a start of 10 would leave nothing once the delay is taken off.
    // That boundary and a smaller start both fall back to 3, while 11 is the first to pass and
    // leaves 11 - 10 = 1.
    for (uint16_t hStart : {10, 4}) {
        main_window(hStart, 40, 1920, 1080, 1125);
        const std::string out = captured([] { SetCaptureWindow(); });
        EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_STA), 3u);
        EXPECT_NE(out.find("\n H porch too small"), std::string::npos);
    }
    main_window(11, 40, 1920, 1080, 1125);
    EXPECT_EQ(captured([] { SetCaptureWindow(); }).find("porch too small"), std::string::npos);
    EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_STA), 1u);
}

TEST_F(CaptureTest, MeasureModeAndTheVideoOutputLeaveEverything)
{
    use_sources(_SRC_HDMI);
    main_window(200, 40, 1920, 1080, 1125);
    regs().poke(kControl, kMeasureMode);
    // Empty output shows that the function returned before its first log line.
    EXPECT_EQ(captured([] { SetCaptureWindow(); }), "");
    regs().poke(kControl, 0);
    use_sources(_SRC_VO);
    main_window(200, 40, 1920, 1080, 1125);
    EXPECT_EQ(captured([] { SetCaptureWindow(); }), "");
    EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_STA), 200u);
    EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_STA), 40u);
    EXPECT_EQ(margins(), (std::vector<int>{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// fw_scaler_set_vgip_capture

TEST_F(CaptureTest, WholeCaptureWritesWindowsAndTheUserPositionDelays)
{
    use_sources(_SRC_HDMI);
    main_window(200, 40, 1920, 1080, 1125);
    screenModes_[0].hPosition = 130;  // two steps right
    screenModes_[0].vPosition = 126;  // two up
    // A stale delay that must not leak into the result: the check below expects 10, not a value
    // built on 77.
    Scaler_SetIHSDelay(77);
    const uint32_t outside = 0xe000e000;
    // The fields start as all ones and the bits outside them are set too, so the check catches
    // both a write that merges with old field bits and one that disturbs the neighbouring bits.
    regs().poke(kHWindow, outside | 0x1fff1fff);
    regs().poke(kVWindow, 0xf000f000 | 0x0fff0fff);
    regs().poke(kDelay, outside);
    const std::string out = captured([] { fw_scaler_set_vgip_capture(); });
    EXPECT_EQ(regs().peek(kHWindow), outside | 190u << 16 | 1920u);
    EXPECT_EQ(regs().peek(kVWindow), 0xf000f000 | 5u << 16 | 1080u);
    // IHS: 190 + 5 - 190 + 5 x (2 - 1), then 2 steps of 2; IVS: 5 + 35 - 5 + 2.
    EXPECT_EQ(regs().peek(kDelay), outside | 14u << 16 | 37u);
    EXPECT_EQ(Scaler_GetIHSDelay(), 10) << "recomputed from 0";
    EXPECT_EQ(out.rfind("Scaler_DispGetInputInfo(SLR_INPUT_DISPLAY)=0 in capture window\n", 0), 0u) << out;
    // Shifts and delays print in hex: fffffffe is -2 from position 126, e is 14 and 25 is 37.
    EXPECT_NE(out.find("scaler_set_vgip_capture_shift(display, 0, 0)\nshiftx:2, shifty:fffffffe\n"
                       "[CH1] IHS_Delay:e, IVS_Delay:25\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(regs().writes_of(kRightH).empty());
}

TEST_F(CaptureTest, SourceOptionsOfTheVgipControl)
{
    struct WidthCase {
        uint16_t width;
        bool bit5;
    };
    const WidthCase widths[] = {{1152, true}, {800, true},  {1024, false}, {1280, false},
                                {1360, false}, {1600, false}, {1680, true}, {1920, true}};
    use_sources(16);
    for (const WidthCase& c : widths) {
        main_window(200, 40, c.width, 768, 806);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, c.width);
        // Bits 4 to 8 and bit 0 start set. Bits 4, 6 and 8 must be cleared, bit 7 must be set, bit
        // 5 must follow the width, and bit 0 must survive.
        regs().poke(kControl, 0x1f0 | bit(0));
        quiet([] { fw_scaler_set_vgip_capture(); });
        EXPECT_EQ(regs().peek(kControl), (c.bit5 ? bit(5) : 0) | bit(7) | bit(0)) << c.width;
    }
    info(0, SLR_INPUT_POLARITY, 2);
    quiet([] { fw_scaler_set_vgip_capture(); });
    EXPECT_NE(regs().peek(kControl) & bit(3), 0u) << "polarity 2";

    use_sources(_SRC_YPBPR);
    main_window(200, 40, 1920, 1080, 1125);
    // Bit 3 starts set to show that it is cleared for this source, while bits 16 and 18 come on.
    regs().poke(kControl, bit(3));
    quiet([] { fw_scaler_set_vgip_capture(); });
    EXPECT_EQ(regs().peek(kControl), bit(18) | bit(16));

    use_sources(_SRC_VGA);
    main_window(200, 40, 1024, 768, 806);
    regs().poke(kControl, 0);
    quiet([] { fw_scaler_set_vgip_capture(); });
    EXPECT_EQ(regs().peek(kControl), 0u) << "progressive VGA";
    Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, 1);
    quiet([] { fw_scaler_set_vgip_capture(); });
    EXPECT_EQ(regs().peek(kControl), bit(18) | bit(16));
}

TEST_F(CaptureTest, HdmiPictureWithoutA3DStructureGetsTheRightViewWindow)
{
    use_sources(_SRC_HDMI);
    main_window(200, 40, 1920, 1080, 1125);
    set_3d(1, HDMI3D_RSV0, 1);
    quiet([] { fw_scaler_set_vgip_capture(); });
    EXPECT_TRUE(regs().writes_of(kRightH).empty()) << "3D input kind 1";
    set_3d(2, HDMI3D_RSV0, 1);
    // The first capture has already moved the starts to 190 and 5, so the record is filled again.
    // The right view then gets the same window as the main one.
    main_window(200, 40, 1920, 1080, 1125);
    quiet([] { fw_scaler_set_vgip_capture(); });
    EXPECT_EQ(regs().peek(kRightH), 190u << 16 | 1920u);
    EXPECT_EQ(regs().peek(kRightV), 5u << 16 | 1080u);
}

TEST_F(CaptureTest, SubMultiPictureWindowIsAlignedTo16By8)
{
    use_sources(_SRC_HDMI, _SRC_HDMI);
    Scaler_SetCurDisplay(1);
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // 11 and 20 are aligned and 21 is the first type beyond them. Sizes round down: 1000 to 62 x
    // 16 = 992, and 483 to 60 x 8 = 480.
    for (uint32_t type : {11u, 20u, 21u}) {
        Scaler_PipSetInfo(SLR_PIP_TYPE, type);
        info(1, SLR_INPUT_IPH_ACT_STA, 200);
        info(1, SLR_INPUT_IPV_ACT_STA, 40);
        info(1, SLR_INPUT_IPH_ACT_WID, 1000);
        info(1, SLR_INPUT_IPV_ACT_LEN, 483);
        info(1, SLR_INPUT_V_LEN, 525);
        quiet([] { fw_scaler_set_vgip_capture(); });
        const bool aligned = type <= 20;
        EXPECT_EQ(cur(SLR_INPUT_IPH_ACT_WID), aligned ? 992u : 1000u) << type;
        EXPECT_EQ(cur(SLR_INPUT_IPV_ACT_LEN), aligned ? 480u : 483u) << type;
    }
    EXPECT_TRUE(regs().writes_of(kSubDelay).empty()) << "no delay for the sub display without 2D-to-3D";
    // The base reset clears the PIP enable but not the type, so the type is put back here.
    Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
}

// ---------------------------------------------------------------------------
// scaler_set_vgip_capture_delay and the capture shift

TEST_F(CaptureTest, IhsDelayBySourceType)
{
    struct Case {
        uint8_t type;
        int8_t shiftx;
        uint32_t ihs;
    };
    // Record H start 190, capture H start 180, half range 5, step 2.
    const Case cases[] = {
        {_SRC_TV, 0, 20}, {_SRC_AV, 0, 20}, {_SRC_SV, 0, 20}, {_SRC_HDMI, 0, 20}, {9, 0, 20},
        {_SRC_YPBPR, 0, 70}, {_SRC_VGA, 0, 60}, {14, 0, 0}, {_SRC_TV, 3, 26}, {_SRC_TV, -10, 0},
    };
    for (const Case& c : cases) {
        use_sources(c.type);
        info(0, SLR_INPUT_IPH_ACT_STA, 190);
        regs().poke(kHWindow, 180u << 16);
        quiet([&] { scaler_set_vgip_capture_delay(0, 0, c.shiftx, 0); });
        EXPECT_EQ(regs().peek(kDelay) >> 16, c.ihs) << int(c.type) << "/" << int(c.shiftx);
    }
}

TEST_F(CaptureTest, IvsDelayNeverGoesBelowZero)
{
    struct Case {
        bool frameSync, di;
        uint8_t applied;
        int8_t shifty;
        uint32_t ivs;
    };
    // Free run: record V start 5, capture V start 5, so v = the applied delay.
    const Case cases[] = {
        {true, false, 5, -3, 2},  {true, false, 5, -5, 0},  {true, false, 5, -7, 0}, {true, false, 5, 4, 9},
        {true, true, 6, 1, 4},    {false, false, 35, -5, 40}, {false, false, 35, 35, 0}, {false, false, 35, 40, 0},
        {false, false, 35, 10, 25},
    };
    use_sources(_SRC_HDMI);
    for (const Case& c : cases) {
        info(0, SLR_INPUT_FRAMESYNC, c.frameSync ? 1 : 0);
        Scaler_DispSetStatus(0, SLR_DISP_DI, c.di ? 1 : 0);
        info(0, SLR_INPUT_IPV_ACT_STA, 5);
        regs().poke(kVWindow, 5u << 16);
        Scaler_SetAppliedIVS2DVSDelay(c.applied);
        quiet([&] { scaler_set_vgip_capture_delay(0, 0, 0, c.shifty); });
        EXPECT_EQ(regs().peek(kDelay) & 0xfff, c.ivs) << c.frameSync << "/" << int(c.applied) << "/" << int(c.shifty);
    }
}

TEST_F(CaptureTest, CaptureShiftMovesTheWindowOnlyInShiftMode)
{
    use_sources(_SRC_HDMI);
    main_window(200, 40, 1920, 480, 525);
    // Placing the start by poke leaves the write log empty, so the check below sees only what the
    // shift function writes.
    regs().poke(kHWindow, 200u << 16);
    Scaler_SetCaptureShiftOption(0);
    quiet([] { scaler_set_vgip_capture_shift(0, 2, 0); });
    EXPECT_TRUE(regs().writes_of(kHWindow).empty()) << "free run, shift option off";

    info(0, SLR_INPUT_FRAMESYNC, 1);  // frame sync always shifts
    quiet([] { scaler_set_vgip_capture_shift(0, 2, 0); });
    // The window moves against the shift: 200 - 2 x 2 = 196.
    EXPECT_EQ(regs().peek(kHWindow) >> 16, 196u) << "two pixels per step";

    // The delay's reset puts the frame-synced window back first.
    regs().clear_log();
    // The second argument asks for the reset. With the log just cleared, the first H window write
    // is the one that restores 200 from the shifted 196.
    quiet([] { scaler_set_vgip_capture_delay(0, 1, 0, 0); });
    EXPECT_EQ(regs().writes_of(kHWindow).front().value >> 16, 200u);
}

// ---------------------------------------------------------------------------
// drv_scaler_is_di_cut4

TEST_F(CaptureTest, DiCut4BySourceAndHdmiScreenMode)
{
    struct Case {
        const char* name;
        uint8_t type;
        bool di, hdmi;
        uint32_t screenMode;
        int cut4;
    };
    // The HDMI flag matters as well as the source type: the DVI row has screen mode 1 but no flag
    // and gives 0, while the same mode with the flag gives 1. With the flag set, mode 2 is the one
    // tested that gives 0.
    const Case cases[] = {
        {"no DI", _SRC_TV, false, false, 0, 0},
        {"VGA", _SRC_VGA, true, false, 0, 0},
        {"TV", _SRC_TV, true, false, 0, 1},
        {"YPbPr", _SRC_YPBPR, true, false, 0, 1},
        {"DVI", _SRC_HDMI, true, false, 1, 0},
        {"HDMI screen mode 2", _SRC_HDMI, true, true, 2, 0},
        {"HDMI screen mode 1", _SRC_HDMI, true, true, 1, 1},
        {"HDMI screen mode 0 takes the default 1", _SRC_HDMI, true, true, 0, 1},
        {"HDMI screen mode 3", _SRC_HDMI, true, true, 3, 1},
    };
    for (const Case& c : cases) {
        set_source(0, c.type);
        Scaler_DispSetStatus(0, SLR_DISP_DI, c.di ? 1 : 0);
        HDMI_STATUS = (c.hdmi ? HDMI_STATUS_HDMI : 0) | c.screenMode << HDMI_STATUS_SCREEN_MODE_SHIFT;
        EXPECT_EQ(drv_scaler_is_di_cut4(0), c.cut4) << c.name;
    }
}

}  // namespace

}  // namespace scaler_capture_test
