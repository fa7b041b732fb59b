/*
 * Sets up a display's input info and status, runs one mode-state decision, and compares the status
 * bits, posted commands, memory flags or simulated registers it leaves with the expected ones.
 * Most tests walk a case table, with main_on describing the picture of display 0 and making it
 * current, since the decisions work on the current display. Input info, panel and registers carry
 * over from row to row, so a row sets what it relies on before the decision runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "inputs/hdmi.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/display/scaler_di.h"
#include "tests/scaler_control/modestate_fixture.h"

namespace modestate_decide_test {

namespace {

// Indexed by the display's input channel, so 1 - channel names the register of the other one.
constexpr uint32_t kVgipControl[2] = {0xb8022210, 0xb8022244};
constexpr uint32_t kVgipBit11 = 1u << 11;
constexpr uint32_t kTimingControl = 0xb8028000, kLastLineLock = 1u << 27;
constexpr uint32_t kDisplayVTotal = 0xb8028014;

// Writes source, width and length only. V frequency, mode, channel and frame sync keep their
// earlier values, so a test that depends on them sets them as well.
void main_on(uint8_t source, uint16_t wid, uint16_t len)
{
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_SOURCE, source);
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_IPH_ACT_WID, wid);
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_IPV_ACT_LEN, len);
    Scaler_SetCurDisplay(0);
}

}  // namespace

using ModeStateDecideTest = ModeStateTest;

TEST_F(ModeStateDecideTest, RtnrAtCaptureLength1080GoesBySource)
{
    // For AV and YPbPr 1080 lines is the last length with RTNR: 1080 expects 1, 1081 expects 0.
    // VGA and DVI get none even at 1080.
    const struct {
        uint8_t source;
        bool hdmi;
        uint16_t len;
        int rtnr;
    } cases[] = {
        {kVga, false, 1080, 0},  {kHdmi, false, 1080, 0},  // DVI
        {kHdmi, true, 1080, 1},  {kAv, false, 1080, 1},  {kYpbpr, false, 1080, 1},
        {kYpbpr, false, 1081, 0}, {kAv, false, 1081, 0},
    };
    for (const PANEL_PARAMETER& panel : {panel_2d(), default_panel(), panel_sg()}) {
        use_panel(panel);
        for (const auto& c : cases) {
            // DVI and HDMI share the source kHdmi and differ only in this status, so it is written
            // for every row and no row inherits it from the one before.
            HDMI_STATUS = c.hdmi ? HDMI_STATUS_HDMI : 0;
            main_on(c.source, 1920, c.len);
            // Starts from the opposite of the expected state, so a decision that writes nothing
            // fails: a row expecting 1 begins at 0.
            Scaler_DispSetStatus(0, SLR_DISP_RTNR, c.rtnr == 1 ? 0 : 1);
            quiet([] { modestate_decide_rtnr(); });
            EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_RTNR) != 0, c.rtnr == 1)
                << int(c.source) << " " << c.len << " 3D " << int(panel.i3D_SUPPORT);
        }
    }
}

TEST_F(ModeStateDecideTest, InterlacedMainTakesDiFromTheSub)
{
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    main_on(kYpbpr, 720, 240);
    Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, 1);
    Scaler_DispSetStatus(1, SLR_DISP_DI, 1);
    Scaler_DispSetStatus(1, SLR_DISP_RTNR, 1);
    // The pending list expected below holds the sub resetup alone, so the decision must also drop
    // this waiting command.
    Scaler_PostCommand(_UI2FL_DISPLAY_ON_AGAIN);

    quiet([] { modestate_decide_DI(); });

    EXPECT_NE(Scaler_DispGetStatus(0, SLR_DISP_DI), 0u);
    EXPECT_EQ(Scaler_DispGetStatus(1, SLR_DISP_DI), 0u);
    EXPECT_EQ(Scaler_DispGetStatus(1, SLR_DISP_RTNR), 0u);
    EXPECT_EQ(pending(), std::vector<int>{_UI2FL_SUB_RESETUP});
    // Taking DI away from the sub also leaves a forced-background request in entry 1.
    EXPECT_NE(Scaler_GetForceBgEntry(1)->request[0], 0);

    // The sub display then gets no DI while the main one has it.
    Scaler_DispSetStatus(1, SLR_DISP_INTERLACE, 1);
    // The main display still holds the DI it won above. The sub must be made current, or the
    // decision would run for display 0 again.
    Scaler_SetCurDisplay(1);
    quiet([] { modestate_decide_DI(); });
    EXPECT_EQ(Scaler_DispGetStatus(1, SLR_DISP_DI), 0u);
}

TEST_F(ModeStateDecideTest, DoubleDvsByRateAndMode)
{
    use_panel(panel_2d());
    // V is in 0.1 Hz. HDMI and VO double at 30.9 Hz and no longer at 31.0 Hz. YPbPr goes by its
    // mode instead: at 60.0 Hz modes 98 and 102 double, while 97 and 103 do not. AV stays single
    // even at 25.0 Hz.
    const struct {
        uint8_t source;
        uint16_t v;
        uint8_t mode;
        int expected;
    } cases[] = {
        {kHdmi, 309, 0, 1}, {kHdmi, 310, 0, 0}, {kVo, 309, 0, 1}, {kVo, 310, 0, 0},
        {kYpbpr, 600, 97, 0}, {kYpbpr, 600, 98, 1}, {kYpbpr, 600, 102, 1}, {kYpbpr, 600, 103, 0},
        {kAv, 250, 0, 0},
    };
    for (const auto& c : cases) {
        main_on(c.source, 1920, 1080);
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_V_FREQ, c.v);
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_MODE_CURR, c.mode);
        int got = -1;
        const std::string log = captured([&] { got = modestate_decide_doubleDVS(); });
        EXPECT_EQ(got, c.expected) << int(c.source) << " " << c.v << " " << int(c.mode);
        // The log line belongs to HDMI alone: VO at 30.9 Hz doubles without printing it.
        EXPECT_EQ(log.find("HDMI Enter GIBI") != std::string::npos, c.source == kHdmi && c.expected == 1);
    }
    // Never with multi-picture on.
    Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
    // 24.0 Hz lies below the 31.0 Hz edge in the table, so the 0 here comes from the enabled
    // multi-picture and not from the rate.
    main_on(kHdmi, 1920, 1080);
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_V_FREQ, 240);
    EXPECT_EQ(modestate_decide_doubleDVS(), 0);
}

TEST_F(ModeStateDecideTest, VoInFrameSyncDiMemoryFlags)
{
    // Without 3D the 4:2:0 flag is set at both widths. With the 3D output it is off at 1000 pixels
    // and on at 1024.
    const struct {
        uint16_t wid;
        uint8_t kind;
        uint8_t di420;
    } cases[] = {{1000, 0, 1}, {1024, 0, 1}, {1000, 2, 0}, {1024, 2, 1}};
    for (const auto& c : cases) {
        set_3d(c.kind, 6, c.kind != 0 ? 1 : 0);  // top and bottom: a 3D output for VO
        main_on(kVo, c.wid, 540);
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_FRAMESYNC, 1);
        quiet([] { modestate_decide_DI(); });
        EXPECT_EQ(drvif_memory_get_btr(), 0) << c.wid;
        EXPECT_EQ(drvif_memory_get_dma420(), c.di420) << c.wid << " kind " << int(c.kind);
    }
}

TEST_F(ModeStateDecideTest, ThreeDDisplayDecisionWritesVgipBit11OfTheDisplaysChannel)
{
    const struct {
        const char* name;
        PANEL_PARAMETER panel;
        uint8_t kind, structure, channel;
        bool bit;
    } cases[] = {
        {"PR 3D", default_panel(), 2, HDMI3D_RSV0, 0, true},
        {"PR 3D on channel 2", default_panel(), 2, HDMI3D_RSV0, 1, true},
        {"PR top and bottom", default_panel(), 2, HDMI3D_TOP_AND_BOTTOM, 0, false},
        {"2D", panel_2d(), 0, HDMI3D_RSV0, 1, false},
    };
    for (const auto& c : cases) {
        use_panel(c.panel);
        set_3d(c.kind, c.structure, 1);
        main_on(kHdmi, 1920, 1080);
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_CHANNEL, c.channel);
        // The display's own channel starts with the bit opposite to the expected one, so the
        // decision has to write it. The other channel starts clear and must stay clear, which
        // catches a write to the wrong register.
        regs().poke(kVgipControl[c.channel], c.bit ? 0 : kVgipBit11);
        regs().poke(kVgipControl[1 - c.channel], 0);
        quiet([] { modestate_decide_3d_display(Scaler_GetCurDispInfo()); });
        EXPECT_EQ((regs().peek(kVgipControl[c.channel]) & kVgipBit11) != 0, c.bit) << c.name;
        EXPECT_EQ(regs().peek(kVgipControl[1 - c.channel]) & kVgipBit11, 0u) << c.name;
    }
    // The last row leaves channel 1 selected, so the channel goes back to 0.
    Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_CHANNEL, 0);
    set_3d(0, 0, 0);
}

TEST_F(ModeStateDecideTest, DoubleDvsLeavesTheDisplayVTotalToALockedLastLineTune)
{
    use_panel(panel_2d());
    // The total is written only with the FRC option at 0, and then only if the tune and the lock
    // are not both on. Either one alone, as in the second and third rows, does not hold it back.
    const struct {
        int frcOption, tune;
        bool lock, written;
    } cases[] = {
        {0, 1, true, false},  // the last-line tune holds the total
        {0, 1, false, true}, {0, 0, true, true},
        {1, 0, false, false},  // the FRC last-line tune takes care of it
    };
    for (const auto& c : cases) {
        main_on(kHdmi, 1920, 1080);
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_FRAMESYNC, 1);
        Scaler_DispSetInputInfoByDisp(0, SLR_INPUT_V_FREQ, 600);
        Scaler_SetFRCLastLineTuneOption(c.frcOption);
        Scaler_SetLastLineFinetuneEnable(c.tune);
        regs().poke(kTimingControl, c.lock ? kLastLineLock : 0);
        // A total of 0 after the run means that nothing was written. The register holds the total
        // less one, so a panel total of 1125 would read back as 1124.
        regs().poke(kDisplayVTotal, 0);
        quiet([] { modestate_decide_doubleDVS(); });
        EXPECT_EQ(regs().peek(kDisplayVTotal), c.written ? uint32_t(Panel_GetVTotal() - 1) : 0u)
            << "option " << c.frcOption << " tune " << c.tune << " lock " << c.lock;
    }
    // Written out although the last row uses the same values, so the state left behind does not
    // depend on the order of the table.
    Scaler_SetFRCLastLineTuneOption(1);
    Scaler_SetLastLineFinetuneEnable(0);
    regs().poke(kTimingControl, 0);
}

}  // namespace modestate_decide_test
