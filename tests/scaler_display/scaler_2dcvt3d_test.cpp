/*
 * Checks the control side of the 2D-to-3D conversion: the user switch and the driver commands it
 * sends, the VO configuration record, the scaling decisions, and the walk of the VGIP2 state that
 * moves the main display to the VO source and back. Switching on sends four commands in a fixed
 * order. Starting VGIP2 saves the current source, looks for the VO row and changes the source;
 * switching the source off returns to the saved row unless the user has chosen another one
 * meanwhile. The tests share one conversion state, which the fixture resets around each of them.
 */
#include "scaler/display/scaler_2dcvt3d.h"

#include "tests/scaler_display/scaler_2dcvt3d_fixture.h"

namespace scaler_2dcvt3d_test {

namespace {

constexpr uint32_t kVgip2Control = 0xb8022244;
constexpr uint32_t kHwShiftCtrl = 0xb8022298;

// A board source table: TV, HDMI, AV and the VO row at index 3.
const InputSrcTableRow kBoardSources[] = {
    {0, _SRC_TV << 8, 0, 0, 1, nullptr, 0},
    {0, _SRC_HDMI << 8, 0, 0, 2, nullptr, 0},
    {0, _SRC_AV << 8, 0, 0, 0, nullptr, 0},
    {0, _SRC_VO << 8, 0, 0, 5, nullptr, 0},
};
// Three rows without a VO row; a VO row follows in memory but is not
// registered.
const InputSrcTableRow kNoVoSources[] = {
    {0, _SRC_TV << 8, 0, 0, 1, nullptr, 0},
    {0, _SRC_HDMI << 8, 0, 0, 2, nullptr, 0},
    {0, _SRC_AV << 8, 0, 0, 0, nullptr, 0},
    {0, _SRC_VO << 8, 0, 0, 5, nullptr, 0},
};

// Adds a registered source table to the conversion fixture, for the tests that need real source
// rows.
class Cvt3DStateTest : public Cvt3DTest {
protected:
    void TearDown() override
    {
        // The source count goes back to none before the table does.
        quiet([] { Scaler_InitDispInfo(kBoardSources, 0, 0, 1); });
        Cvt3DTest::TearDown();
    }
    // Registers the four rows with the given main row and with sub row 1. The mark afterwards
    // leaves out of the test's list whatever commands the registration sent.
    void use_board_sources(uint8_t main)
    {
        quiet([&] { Scaler_InitDispInfo(kBoardSources, 4, main, 1); });
        mark();
    }
};

// Off while already off ends early, but on has no such shortcut: a second on sends the whole
// sequence again, which gives eight commands here.
TEST_F(Cvt3DStateTest, UserSwitchOffTwiceSendsNothingAndOnAlwaysResends)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(0); });
    EXPECT_TRUE(sent().empty());

    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(1); });
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(1); });
    EXPECT_EQ(sent(), (std::vector<uint32_t>{117, 119, 92, 93, 117, 119, 92, 93}));
    EXPECT_EQ(scaler_2Dcvt3D_get_userEnableStatus(), 1);
    const auto enable = sent_of(117);
    EXPECT_TRUE(enable[0].immediate);
    EXPECT_EQ(enable[0].argument, 0x5u) << "zoom mode 1 in bit 2, the enable bit";
    EXPECT_EQ(sent_of(119)[0].argument, 0u);

    mark();
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(0); });
    EXPECT_EQ(sent(), (std::vector<uint32_t>{117, 119, 92, 93}));
    // Bit 0 is cleared and the zoom bit stays, so 0x5 becomes 0x4.
    EXPECT_EQ(sent_of(117)[0].argument, 0x4u);
    // Switching off sends the neutral ratio of 100.
    EXPECT_EQ(sent_of(92)[0].slot[0], 100);
}

// The commands still go out for a TV source, but without bit 0: 0x6 is line repeat in bit 1 plus
// zoom mode in bit 2.
TEST_F(Cvt3DStateTest, TvSourceClearsTheEnableBit)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_TV);
    state().lineRepeat = 1;
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(1); });
    ASSERT_EQ(sent_of(117).size(), 1u);
    EXPECT_EQ(sent_of(117)[0].argument, 0x6u);
}

TEST_F(Cvt3DStateTest, SwitchingOnSendsTheZoomRatioAndTheVFineTuneBigEndian)
{
    register_application();
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    // The two ratios differ so that the test can tell which one is sent: the vertical 95 reaches
    // the driver.
    overscanRatio = [](uint8_t* h, uint8_t* v) {
        *h = 90;
        *v = 95;
    };
    // The values arrive in another order than they are set: the log line prints hStart, hWidth,
    // vLength, vStart, and the driver record holds vStart before vLength.
    adjust = [](Scaler2Dcvt3DAdjustData* a) {
        a->hStart = 5;
        a->vStart = -3;
        a->vLength = 7;
    };
    const std::string out = captured([] { scaler_2Dcvt3D_set_userEnableStatus(1); });
    EXPECT_TRUE(contains(out, "2d cvt 3d adjust data 5 0 7 -3\n")) << out;
    EXPECT_TRUE(contains(out, "ratio =95\n"));
    ASSERT_EQ(sent_of(92).size(), 1u);
    EXPECT_EQ(sent_of(92)[0].slot[0], 95);
    ASSERT_EQ(sent_of(93).size(), 1u);
    const std::vector<uint8_t> fine = sent_of(93)[0].slot;
    ASSERT_EQ(fine.size(), 16u);
    // The first two words stay 0 although the callback set hStart to 5, so just the vertical
    // corrections travel with this command.
    EXPECT_EQ(be32(fine, 0), 0u);
    EXPECT_EQ(be32(fine, 1), 0u);
    // -3 as a 32-bit two's complement word, most significant byte first.
    EXPECT_EQ(be32(fine, 2), 0xfffffffdu);
    EXPECT_EQ(be32(fine, 3), 7u);
}

// The sequence is 117, 119, 92, 93 and stops at the first command whose reply is not 0. A positive
// reply such as 3 counts as a refusal too. The refused command is itself in the list, as it was
// sent.
TEST_F(Cvt3DStateTest, RefusedCommandEndsTheSequence)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    struct Case {
        uint32_t command;
        int32_t reply;
        const char* message;
        std::vector<uint32_t> sent;
    };
    const Case cases[] = {
        {117, -2, "ret = -2, set disp3d_info to driver fail !!!\n", {117}},
        {119, -1, "ret = -1, set 3d PR enter 3DDMA to driver fail !!!\n", {117, 119}},
        {92, 3, "ret=3, set SCALERIOC_SENDZOOM to driver fail !!!\n", {117, 119, 92}},
        {93, -4, "ret=-4, set SCALERIOC_SENDPOSFINETUNE to driver fail !!!\n", {117, 119, 92, 93}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Set directly in the state, because switching off through the function would send
        // commands of its own.
        state().userEnable = 0;
        sim::video_scaler_driver().set_result(c.command, c.reply);
        mark();
        const std::string out = captured([] { scaler_2Dcvt3D_set_userEnableStatus(1); });
        EXPECT_TRUE(contains(out, c.message)) << out;
        EXPECT_FALSE(contains(out, "OK\n"));
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(scaler_2Dcvt3D_get_userEnableStatus(), 1) << "the switch keeps its new value";
        // Back to 0, or the next case would stop at this command before it reached its own.
        sim::video_scaler_driver().set_result(c.command, 0);
    }
}

TEST_F(Cvt3DStateTest, ForcedDecimationGoesToTheFirmware)
{
    const std::string out = captured([] { scaler_2Dcvt3D_set_forceHoriDecimEnableStatus(1); });
    EXPECT_TRUE(contains(out, "[2D3D] forceHoriDec[1] OK\n"));
    ASSERT_EQ(sent_of(118).size(), 1u);
    EXPECT_EQ(sent_of(118)[0].argument, 1u);
}

// Switching on over HDMI moves the mode state to 1 and saves the timing, so that it can be brought
// back later.
TEST_F(Cvt3DStateTest, SwitchingOnOverHdmiAsksTheModeStateToSaveTheTiming)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR, 33);
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(1); });
    EXPECT_EQ(modestate_get_2Dcvt3D_state(), 1);
    // The timing was saved: a restore brings mode id 33 back.
    Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR, 44);
    quiet([] { modestate_backup_2Dcvt3D_timing(0, 0); });
    EXPECT_EQ(Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR), 33u);

    // A source pending: no change state.
    state().userEnable = 0;
    // The fixture put the main index at 0. Another index stands for a source change still under
    // way, and then the mode state has to stay at 0.
    Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, 1);
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(1); });
    EXPECT_EQ(modestate_get_2Dcvt3D_state(), 0);
}

// The VO configuration record of procedure 520, as nine big-endian words.
struct VoCase {
    // The first five members are inputs written into the saved VGIP1 state, and the last three are
    // the expected words of the record.
    const char* name;
    // The rate is in tenths of a hertz, so 600 is 60 Hz.
    uint32_t width, length, rate, picDeci;
    bool interlaced;
    uint32_t expWidth, expLength, expRate;
};

// The rate sent is twice the source rate, with the source counted as 60 Hz at most: 500 gives
// 1000, while 600 and 1200 both give 1200. An interlaced source is saved with its field length, so
// 540 goes out as 1080. The decimated 1080p case goes out as 1680 by 540.
TEST_F(Cvt3DStateTest, VoConfigurationRecord)
{
    const VoCase cases[] = {
        {"120 Hz source capped at 60 Hz", 1280, 720, 1200, 0, false, 1280, 720, 1200},
        {"50 Hz doubled", 1280, 720, 500, 0, false, 1280, 720, 1000},
        {"1080p decimated and halved", 1920, 1080, 600, 2, false, 1680, 540, 1200},
        {"interlaced length doubled", 720, 540, 500, 0, true, 720, 1080, 1000},
    };
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    for (const VoCase& c : cases) {
        SCOPED_TRACE(c.name);
        state().vgip1Width = c.width;
        state().vgip1Length = c.length;
        state().vgip1FrameRate = c.rate;
        state().picDeciMode = c.picDeci;
        // The saved interlace value is the status flag itself and not 1, as it is copied from the
        // status word.
        state().vgip1Interlace = c.interlaced ? int32_t(SLR_DISP_INTERLACE) : 0;
        state().vgip1Is422 = SLR_DISP_422CAP;
        // Earlier passes have made the same call, so the count before this one shows that exactly
        // one more was made.
        const size_t before = payloads(520).size();
        quiet([] { scaler_2Dcvt3D_init_voConfig(); });
        const auto calls = payloads(520);
        ASSERT_EQ(calls.size(), before + 1);
        const std::vector<uint8_t> p(calls.back().begin(), calls.back().end());
        // Nine words of four bytes; the assertion comes before the reads because be32 does not
        // check the length.
        ASSERT_GE(p.size(), 36u);
        EXPECT_EQ(be32(p, 0), c.expWidth);
        EXPECT_EQ(be32(p, 1), c.expLength);
        EXPECT_EQ(be32(p, 2), c.expRate);
        EXPECT_EQ(be32(p, 3), 1u) << "progressive while keep-2D is off";
        EXPECT_EQ(be32(p, 4), 1u) << "4:2:2";
        EXPECT_EQ(be32(p, 5), 8u);
        EXPECT_EQ(be32(p, 6), SLR_MEM_NO_ADDR) << "the sub buffers are not placed";
    }
}

// In mode 1 the limit lies at a width of 1366, so 1367 is the first to be decimated. In mode 2 a
// 1080-line progressive source is also halved in length, while an interlaced one is not, as its
// fields already hold half the lines.
TEST_F(Cvt3DStateTest, DecimationAndHalfLengthDecisions)
{
    state().picDeciMode = 1;
    state().vgip1Width = 1366;
    state().vgip1Length = 768;
    EXPECT_EQ(scaler_2Dcvt3D_isHoriDecimation(), 0);
    state().vgip1Width = 1367;
    EXPECT_EQ(scaler_2Dcvt3D_isHoriDecimation(), 1);

    state().picDeciMode = 2;
    state().vgip1Width = 720;
    state().vgip1Length = 576;
    EXPECT_EQ(scaler_2Dcvt3D_isHalfLength(), 0);
    state().vgip1Width = 1920;
    state().vgip1Length = 1080;
    EXPECT_EQ(scaler_2Dcvt3D_isHalfLength(), 1);
    state().vgip1Interlace = SLR_DISP_INTERLACE;
    EXPECT_EQ(scaler_2Dcvt3D_isHalfLength(), 0);
    state().vgip1Length = 540;
    EXPECT_EQ(scaler_2Dcvt3D_isHoriDecimation(), 1);
    // 1920 is brought down to 1680, whereas the 1280 below is cut to half, 640.
    EXPECT_EQ(scaler_2Dcvt3D_get_decimWidth(), 1680u);
    state().vgip1Width = 1280;
    info(SLR_MAIN_DISPLAY, SLR_INPUT_ORG_IPH_ACT_WID, 1280);
    EXPECT_EQ(scaler_2Dcvt3D_get_decimWidth(), 640u);
}

// The second path's H factor is the saved width over the decimated width,
// rounded; every width from 2048 on lifts bits past 32 when shifted by 21.
// The capture enable then keeps the main H scale-down unless the second
// path runs at 1.0.
TEST_F(Cvt3DStateTest, VgipTwoScaleDownAndCaptureEnableAtEveryWidth)
{
    // The factors have 20 fraction bits, so 0x100000 is 1.0. For 1920 to 1680 the ratio 1.142857
    // times 2^20 is 1198372.57, which rounds to 0x124925; cutting off the fraction would give one
    // less.
    constexpr uint32_t kMainHFactor = 0xb802520c, kMainControl = 0xb8025204;
    constexpr uint32_t kVgip2HFactor = 0xb8025408, kVgip2OutWidth = 0xb8025414;
    // 2048 is the first width whose shift by 21 reaches 2^32, so its row, and the wider ones,
    // would come out wrong with a 32-bit intermediate.
    const struct {
        uint32_t width, length;
        uint32_t factor;    // bits 23:0 of 0xb8025408
        uint32_t outWidth;  // bits 11:0 of 0xb8025414
        uint32_t hEnable;   // main H scale-down bit after the capture enable
    } cases[] = {
        {1920, 1080, 0x124925, 1680, 1},
        {2048, 1080, 0x138138, 1680, 1},
        {2560, 1440, 0x186186, 1680, 1},
        {3840, 2160, 0x249249, 1680, 1},
        {1280, 720, 0x100000, 1280, 0},  // no decimation: the main factor, 1.0
    };
    state().userEnable = 1;
    state().picDeciMode = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        state().vgip1Width = c.width;
        state().vgip1Length = c.length;
        info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_WID, uint16_t(c.width));
        info(SLR_MAIN_DISPLAY, SLR_INPUT_DISP_WID, uint16_t(c.width));
        // The main factor is seeded with 1.0 because a source that is not decimated takes it over
        // for the second path.
        regs().poke(kMainHFactor, 0x100000);
        regs().poke(0xb802521c, c.width);  // main scale-down output width
        // The bit is set again for each row, so that the 0 expected at 1280 shows a real clearing
        // and not a leftover.
        regs().poke(kMainControl, 1);
        scaler_2Dcvt3D_set_vgip2ScaleDown();
        EXPECT_EQ(regs().peek(kVgip2HFactor) & 0xffffff, c.factor);
        EXPECT_EQ(regs().peek(kVgip2OutWidth) & 0xfff, c.outWidth);
        // Has to follow the scale-down call, because the decision depends on the factor which that
        // call has just written.
        scaler_2Dcvt3D_set_vgip2CaptureEnable(1);
        EXPECT_EQ(regs().peek(kMainControl) & 1, c.hEnable);
    }
}

// The answer is 1 when several conditions hold together: the D-domain flag is on, the source is
// not VO, the engine bit is still clear, and the mode is 83, or 73 or 100 with the panel flipped.
// The rows after the first break one condition at a time or swap the mode.
TEST_F(Cvt3DStateTest, RoadDecision)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint8_t mode;
        bool hwBit;
        bool flipped;
        uint8_t dd;
        int hwShift;
    };
    const Case cases[] = {
        {"mode 83", _SRC_HDMI, 83, false, false, 1, 1},
        {"mode 83 with the engine on", _SRC_HDMI, 83, true, false, 1, 0},
        {"mode 100 unflipped", _SRC_HDMI, 100, false, false, 1, 0},
        {"mode 100 flipped", _SRC_HDMI, 100, false, true, 1, 1},
        {"mode 73 flipped", _SRC_HDMI, 73, false, true, 1, 1},
        {"other mode", _SRC_HDMI, 60, false, true, 1, 0},
        {"D-domain off", _SRC_HDMI, 83, false, false, 0, 0},
        {"VO source", _SRC_VO, 83, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_source(SLR_MAIN_DISPLAY, c.type);
        info(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR, c.mode);
        regs().poke(kHwShiftCtrl, c.hwBit ? 1 : 0);
        // The flip is set in each pass, and the last row is unflipped, so the panel is left that
        // way after the loop.
        Scaler_SetPanelFlip(c.flipped ? 1 : 0);
        state().ddEnable = c.dd;
        EXPECT_EQ(scaler_2Dcvt3D_isHwShiftMode(), c.hwShift);
    }
}

// Teardown belongs to the change to state 0. What it includes depends on the state it leaves: from
// 3 the JPEG part runs as well, from 1 or 2 just the VGIP2 control is cleared.
TEST_F(Cvt3DStateTest, StateWalkAndTeardown)
{
    regs().poke(kVgip2Control, 0x80000000u);
    // The walk ends with a step down from 4 to 3, which must not tear anything down either.
    const int walk[] = {1, 2, 3, 4, 3};
    for (int s : walk) {
        const std::string out = captured([s] { scaler_2Dcvt3D_set_vgip2CurState(s); });
        EXPECT_EQ(scaler_2Dcvt3D_get_vgip2CurState(), s);
        EXPECT_FALSE(contains(out, "JPEG"));
    }
    EXPECT_EQ(regs().peek(kVgip2Control), 0x80000000u) << "no teardown on the way up";

    state().vgip2Enable = 1;
    std::string out = captured([] { scaler_2Dcvt3D_set_vgip2CurState(0); });
    EXPECT_TRUE(contains(out, "[2D3D][VGIP2] State=[3->0]\n"));
    EXPECT_TRUE(contains(out, "[2D3D] JPEG Finidhed@scaler_2Dcvt3D_set_vgip2CurState!!\n"));
    // VGIP2 has to be switched off before the JPEG part finishes, so the positions of the two
    // messages are compared.
    EXPECT_LT(out.find("Disable VGIP2"), out.find("JPEG"));
    EXPECT_EQ(regs().peek(kVgip2Control), 0u);
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2EnableStatus(), 0);

    for (int from : {1, 2}) {
        SCOPED_TRACE(from);
        // The step before cleared the control word, so it needs a value again for the next
        // clearing to be visible.
        regs().poke(kVgip2Control, 0x80000000u);
        quiet([from] { scaler_2Dcvt3D_set_vgip2CurState(from); });
        out = captured([] { scaler_2Dcvt3D_set_vgip2CurState(0); });
        EXPECT_FALSE(contains(out, "JPEG"));
        EXPECT_EQ(regs().peek(kVgip2Control), 0u);
    }

    // After a source change the saved source type no longer matches.
    state().vgip1SrcType = _SRC_TV;
    // With this flag set, going back to 0 replaces the saved TV type by a marker value, so that
    // later comparisons with the saved source fail.
    state().srcChangeFlag = 1;
    quiet([] { scaler_2Dcvt3D_set_vgip2CurState(2); });
    quiet([] { scaler_2Dcvt3D_set_vgip2CurState(0); });
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip1SrcType(), SCALER_2DCVT3D_SRC_REPLACED);

    // Without 120 Hz support nothing is torn down.
    use_panel(panel_2d());
    // On a panel without 120 Hz support the control word has to come through the same 3 to 0 step
    // untouched.
    regs().poke(kVgip2Control, 0x80000000u);
    quiet([] { scaler_2Dcvt3D_set_vgip2CurState(3); });
    out = captured([] { scaler_2Dcvt3D_set_vgip2CurState(0); });
    EXPECT_FALSE(contains(out, "JPEG"));
    EXPECT_EQ(regs().peek(kVgip2Control), 0x80000000u);
}

// The three flags depend on a pattern-retarder panel. They are first set to 1 on the fixture's
// panel, then the same calls on the other panel have to leave them at 0.
TEST_F(Cvt3DStateTest, GuardedFlagsOnAPanelWithoutPatternRetarder)
{
    quiet([] {
        scaler_2Dcvt3D_set_zoomMode(1);
        scaler_2Dcvt3D_set_ddEnableStatus(1);
        scaler_2Dcvt3D_set_lineRepeatStatus(1);
    });
    EXPECT_EQ(scaler_2Dcvt3D_get_zoomMode(), 1);
    EXPECT_EQ(scaler_2Dcvt3D_get_ddEnableStatus(), 1);
    EXPECT_EQ(scaler_2Dcvt3D_get_lineRepeatStatus(), 1);

    use_panel(panel_sg());
    const std::string out = captured([] {
        scaler_2Dcvt3D_set_zoomMode(1);
        scaler_2Dcvt3D_set_ddEnableStatus(1);
        scaler_2Dcvt3D_set_lineRepeatStatus(1);
    });
    EXPECT_EQ(scaler_2Dcvt3D_get_zoomMode(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_ddEnableStatus(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_lineRepeatStatus(), 0);
    const size_t zoom = out.find("[2D3D] WARNING: ZOOM MODE WILL NOT ENABLED IN NON-PR PANEL MODE!!");
    const size_t dd = out.find("[2D3D] WARNING: D-Domain 2D cvt 3D WILL NOT ENABLED IN NON-PR PANEL MODE!!");
    const size_t line = out.find("[2D3D] WARNING: LINE REPEAT MODE WILL NOT ENABLED IN NON-PR PANEL MODE!!");
    // These checks come first because npos is the largest size_t value and would distort the
    // comparisons of order below.
    ASSERT_NE(zoom, std::string::npos) << out;
    ASSERT_NE(dd, std::string::npos);
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(zoom, dd);
    EXPECT_LT(dd, line);
    // The message shows the value asked for, 1, although the flag ends up as 0.
    EXPECT_TRUE(contains(out, "[2D3D] Set ZoomMode=1\n"));
    EXPECT_TRUE(contains(out, "[2D3D] Enable Line Repeat\n"));
}

// The search is limited by the registered count and not by the array: with 3 rows registered, the
// VO row at index 3 has to stay unseen and the result is -1.
TEST_F(Cvt3DStateTest, VoRowSearchStaysInsideTheRegisteredRows)
{
    quiet([] { Scaler_InitDispInfo(kNoVoSources, 3, 0, 1); });
    EXPECT_EQ(scaler_2Dcvt3D_find_voSrcIndex(), -1);
    use_board_sources(1);
    const std::string out = captured([] { EXPECT_EQ(scaler_2Dcvt3D_find_voSrcIndex(), 3); });
    EXPECT_EQ(out, "[2D3D]Got VO Src in[3]\n");
}

// Follows the conversion from source row 1 to the VO row and back. On the way in, the state
// reaches 2, the HDMI source and its size are saved, and the registers of the second path and the
// right eye take over the main window.
TEST_F(Cvt3DStateTest, VgipTwoStartSwitchesTheMainDisplayToTheVoRow)
{
    use_board_sources(1);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPH_ACT_WID, 1920);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_IPV_ACT_LEN, 1080);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_V_FREQ, 600);
    info(SLR_MAIN_DISPLAY, SLR_INPUT_MODE_CURR, 60);
    regs().poke(0xb8022210, 0x83000001);
    // Start 16 and width 0x780; the same word is expected in both copies below.
    regs().poke(0xb8022218, 0x00100780);
    state().userEnable = 1;
    // The main display's own record, which setup takes as the source of the values it saves.
    ScalerDispInfo* record = Scaler_GetCurDispInfo();
    const std::string out = captured([&] { EXPECT_EQ(scaler_2Dcvt3D_setup(record, 10, 5), 0); });
    EXPECT_TRUE(contains(out, "[2D3D][VGIP2] Change SrcIdx[1->3]\n")) << out;
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2CurState(), 2);
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2SrcOpen(), 1);
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip1SrcType(), _SRC_HDMI);
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip1Width(), 1920u);
    EXPECT_TRUE(contains(out, "Scaler_ChangeMainSource(index=3)\n")) << "without a mode record: " << out;
    EXPECT_EQ(Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY), 3);
    EXPECT_EQ(regs().peek(kVgip2Control), 0x82000001u) << "the main control with the capture bits swapped";
    EXPECT_EQ(regs().peek(0xb802224c), 0x00100780u);
    EXPECT_EQ(regs().peek(0xb80222a0), 0x00100780u) << "right eye takes the main window";

    // Switching the source off goes back to the saved row.
    Scaler_DispSetInputInfoByDisp(SLR_MAIN_DISPLAY, SLR_INPUT_SOURCE, 3);
    // The target is row 1, remembered from the start, and the state falls back to 0 at the same
    // time.
    const std::string back = captured([] { scaler_2Dcvt3D_set_srcEnableStatus(0); });
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2CurState(), 0);
    EXPECT_TRUE(contains(back, "Scaler_ChangeMainSource(index=1)\n")) << back;
    EXPECT_EQ(Scaler_GetDispSourceIndex(SLR_MAIN_DISPLAY), 1);
    EXPECT_EQ(regs().peek(0xb8022220), 0u);
}

// Both stops end in state 1, before the source is changed. In the first the display index no
// longer equals the registered source, 2 against 1; in the second there is no VO row to change to.
TEST_F(Cvt3DStateTest, VgipTwoStartStopsWhenTheSourceChangedOrNoVoRowExists)
{
    use_board_sources(1);
    state().userEnable = 1;
    Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, 2);
    std::string out = captured([] { scaler_2Dcvt3D_start_vgip2(Scaler_GetCurDispInfo()); });
    EXPECT_TRUE(contains(out, "[2D3D] SRC_CHANGED(1->2)!!\n")) << out;
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2CurState(), 1);
    EXPECT_FALSE(contains(out, "Scaler_ChangeMainSource(")) << out;

    // Registering with main row 1 brings index and source together again, so this run passes the
    // source check and gets as far as the row search.
    quiet([] { Scaler_InitDispInfo(kNoVoSources, 3, 1, 0); });
    out = captured([] { scaler_2Dcvt3D_start_vgip2(Scaler_GetCurDispInfo()); });
    EXPECT_TRUE(contains(out, "** ERR: Can't Find VO index!! **")) << out;
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2CurState(), 1);
    EXPECT_FALSE(contains(out, "Scaler_ChangeMainSource(")) << out;
}

// If the user picks a new source during the conversion, switching off must not pull the display
// back to the saved one. The saved type is replaced by the marker and VGIP2 is released, without a
// change of the main source.
TEST_F(Cvt3DStateTest, SourceOffAfterASourceChangeKeepsTheNewSource)
{
    use_board_sources(3);
    // The running conversion is built by hand: state 3, VGIP2 open and the change flag raised, as
    // after a start followed by the user's choice.
    state().vgip2CurState = 3;
    state().srcChangeFlag = 1;
    state().vgip2SrcOpen = 1;
    state().vgip1SrcType = _SRC_HDMI;
    state().userEnable = 1;
    Scaler_SetDispSourceIndex(SLR_MAIN_DISPLAY, 0);  // the user chose the TV row
    const std::string out = captured([] { scaler_2Dcvt3D_set_srcEnableStatus(0); });
    EXPECT_TRUE(contains(out, "[2D3D] SRC CHANGED!!")) << out;
    EXPECT_FALSE(contains(out, "Scaler_ChangeMainSource(")) << out;
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip1SrcType(), SCALER_2DCVT3D_SRC_REPLACED);
    EXPECT_TRUE(contains(out, "[2D3D] Release VGIP2[")) << "the saved source is no longer shown";
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2SrcOpen(), 0);
}

// These functions clear the deinterlacing and noise-reduction flags ahead of VO and return 1 when
// they did so. They do nothing while the switch is off or when the source is already VO.
TEST_F(Cvt3DStateTest, VoSwitchOffOfTheInitialStates)
{
    set_source(SLR_MAIN_DISPLAY, _SRC_HDMI);
    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE | SLR_DISP_DI | SLR_DISP_RTNR, 1);
    EXPECT_EQ(scaler_2Dcvt3D_diOffForVo(), 0) << "switch off";
    state().userEnable = 1;
    EXPECT_EQ(scaler_2Dcvt3D_rtnrOffForVo(), 1);
    EXPECT_EQ(scaler_2Dcvt3D_diOffForVo(), 1);
    // The interlace flag is cleared from the status as well, so the saved copy is what still tells
    // that the source was interlaced.
    EXPECT_NE(scaler_2Dcvt3D_get_vgip1Interlace(), 0);
    EXPECT_EQ(Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE | SLR_DISP_DI | SLR_DISP_RTNR), 0u);

    set_source(SLR_MAIN_DISPLAY, _SRC_VO);
    Scaler_DispSetStatus(SLR_MAIN_DISPLAY, SLR_DISP_RTNR, 1);
    EXPECT_EQ(scaler_2Dcvt3D_rtnrOffForVo(), 0);
    // The returned 0 goes with an untouched flag: a VO source keeps its RTNR status.
    EXPECT_NE(Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_RTNR), 0u);
}

TEST_F(Cvt3DStateTest, StartUpPutsTheFlagsAndTheEngineToTheirDefaults)
{
    state().userEnable = 1;
    state().lineRepeat = 1;
    // Bits 11:8 are filled to show that start-up keeps them, and bit 0 is set to show that it
    // switches the engine off.
    regs().poke(kHwShiftCtrl, 0x00000f01);
    regs().poke(0xb8022294, 0x2);
    // A stored shift of 20 must not reach the register: start-up enables the OSD shift but writes
    // 0.
    Scaler_Store3DOsdShiftValue(20);
    quiet([] { EXPECT_EQ(scaler_2Dcvt3D_init(), 0); });
    EXPECT_EQ(scaler_2Dcvt3D_get_userEnableStatus(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_lineRepeatStatus(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_ddEnableStatus(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_zoomMode(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_osdShiftEnable(), 1);
    // The defaults use the fields of scaler_2Dcvt3D_set_hwShiftParams: 6 in bits 23:20, 4 in
    // 19:16, 1 in 15:12 and bit 2 set.
    EXPECT_EQ(regs().peek(kHwShiftCtrl), 0xff641f0cu) << "defaults, bits 11:8 kept, engine off";
    EXPECT_EQ(regs().peek(0xb8022294) & 2, 0u);
    EXPECT_EQ(regs().peek(0xb80282b4), 0x00800000u) << "shift 0, right direction";
    Scaler_Store3DOsdShiftValue(0);
}

}  // namespace

}  // namespace scaler_2dcvt3d_test
