/*
 * Checks the 3D side of the scaler display code in two groups: queries that answer from panel
 * parameters, source type and 3D settings, and commands that leave as RPC payloads or driver
 * command slots. A test first sets this shared state through the fixture helpers, then calls the
 * function and looks at the return value, the printed text and what was sent. The state stays
 * between calls, so a test that goes through several cases sets what it depends on again before
 * each call. Sent payloads and slots pile up within a test, which is why the checks take the last
 * entry or compare counts.
 */
#include "scaler/display/scaler_3d.h"

#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_3d_test {

namespace {

using Scaler3DTest = ScalerAppTest;

// Reads four payload bytes with the highest first: the bytes 00 00 ea 24 at offset 4 of the frame
// rate record give 59940.
uint32_t be32(const sim::RpcBytes& b, size_t offset) { return sim::rpc_word(b, offset); }

TEST_F(Scaler3DTest, CapsByPanelWidth)
{
    // The answer 3 needs both the support flag and the 1366 width. A 1920 panel with the flag, or
    // a 1366 panel without it, gets 1.
    struct Case {
        uint8_t support;
        uint16_t width;
        int caps;
    } cases[] = {{1, 1366, 3}, {1, 1920, 1}, {0, 1366, 1}};
    for (const Case& c : cases) {
        PANEL_PARAMETER p = default_panel();
        p.i3D_SUPPORT = c.support;
        p.iWIDTH = c.width;
        use_panel(p);
        EXPECT_EQ(drvif_scaler3d_get_caps(), c.caps) << c.width;
    }
}

TEST_F(Scaler3DTest, ThreeDOutputByKindStructureAndSource)
{
    // Neighbouring rows differ in few fields, so a failure points at the rule that broke. For HDMI
    // without a structure, kind 0 gives 3D output and kind 1 does not; for kind 2 the structure
    // decides, frame packing giving 1 and HDMI3D_2D giving 0. For VO, kind 0 gives 1 and kind 1
    // gives 0.
    struct Case {
        uint8_t type, kind, structure;
        int api, want;
    } cases[] = {
        {_SRC_HDMI, 1, HDMI3D_RSV0, 1, 0},
        {_SRC_HDMI, 0, HDMI3D_RSV0, 1, 1},
        {_SRC_HDMI, 1, HDMI3D_SIDE_BY_SIDE_HALF, 0, 0},  // API 2D wins over the byte
        {_SRC_HDMI, 3, HDMI3D_SIDE_BY_SIDE_HALF, 11, 0},
        {_SRC_HDMI, 2, HDMI3D_FRAME_PACKING, 1, 1},
        {_SRC_HDMI, 2, HDMI3D_2D, 1, 0},
        {_SRC_VO, 0, HDMI3D_TOP_AND_BOTTOM, 1, 1},
        {_SRC_VO, 1, HDMI3D_FRAME_PACKING, 1, 0},
    };
    for (const Case& c : cases) {
        set_source(0, c.type);
        set_3d(c.kind, c.structure, c.api);
        EXPECT_EQ(drvif_scaler3d_is3DOutput(), c.want)
            << int(c.type) << "/" << int(c.kind) << "/" << int(c.structure) << "/" << c.api;
    }
}

TEST_F(Scaler3DTest, Vo2D120HzNeedsExactly120HzAndAnIdleSecondPath)
{
    use_panel(panel_sg());
    set_source(0, _SRC_VO);
    set_3d(0, HDMI3D_RSV0, 1);
    // The input V frequency counts in tenths of a hertz, so 1200 is 120 Hz and the 1199 below,
    // 119.9 Hz, already fails: there is no tolerance downwards.
    info(0, SLR_INPUT_V_FREQ, 1200);
    EXPECT_EQ(drvif_scaler3d_isVo2D120Hz(), 1);
    EXPECT_EQ(drvif_scaler3d_need2Dcvt3DFS(), 1) << "no 2D-to-3D mode 1";
    info(0, SLR_INPUT_V_FREQ, 1199);
    EXPECT_EQ(drvif_scaler3d_isVo2D120Hz(), 0);
    use_panel(default_panel());
    // The frequency goes back to 1200 so that the panel is the one condition left that can turn
    // the answer to 0.
    info(0, SLR_INPUT_V_FREQ, 1200);
    EXPECT_EQ(drvif_scaler3d_isVo2D120Hz(), 0) << "not a shutter-glass panel";
}

TEST_F(Scaler3DTest, RatesAndPanelKinds)
{
    // Kind 3 with API value 11 doubles the output rate to 120, while kind 2 keeps 60 and counts as
    // pattern-retarder output.
    set_3d(3, HDMI3D_SIDE_BY_SIDE_HALF, 11);
    EXPECT_EQ(drvif_scaler3d_get_outputFrameRate(), 120);
    set_3d(2, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    EXPECT_EQ(drvif_scaler3d_get_outputFrameRate(), 60);
    EXPECT_EQ(drvif_scaler3d_isPROutput(), 1);

    PANEL_PARAMETER p = default_panel();
    // Display port setting 2 is the one change from the default panel, and it turns both the PR
    // type 2 and the FR120 answers to 1. The default panel then gives 0 for FR120 again.
    p.iCONFIG_DISPLAY_PORT = 2;
    use_panel(p);
    EXPECT_EQ(drvif_scaler3d_isPRType2Panel(), 1);
    EXPECT_EQ(drvif_scaler3d_isFR120Panel(), 1);
    use_panel(default_panel());
    EXPECT_EQ(drvif_scaler3d_isFR120Panel(), 0);
    EXPECT_EQ(drvif_scaler3d_isFrameSeqPanel(), 0);
    EXPECT_EQ(drvif_scaler3d_isVo3DEnabled(), 0);
    use_panel(panel_sg());
    EXPECT_EQ(drvif_scaler3d_isFrameSeqPanel(), 1);
    EXPECT_EQ(drvif_scaler3d_isVo3DEnabled(), 1);
}

TEST_F(Scaler3DTest, FrameSyncFlagOfA3DPicture)
{
    // Rows three and four mark the lower limit for side by side on the default panel: 250 (25.0
    // Hz) gives the flag, 249 does not. The first row has the input's own frame sync status set,
    // the others have it clear.
    struct Case {
        bool sg;
        uint8_t kind, structure;
        uint16_t vFreq, frameSync;
        int want;
    } cases[] = {
        {true, 2, HDMI3D_RSV0, 600, 1, 1},   // SG, no structure, frame-synced display
        {false, 0, HDMI3D_RSV0, 600, 0, 0},  // kind 0 never in this system
        {false, 1, HDMI3D_SIDE_BY_SIDE_HALF, 250, 0, 1},
        {false, 1, HDMI3D_SIDE_BY_SIDE_HALF, 249, 0, 0},
        {true, 1, HDMI3D_SIDE_BY_SIDE_HALF, 600, 0, 0},  // FR120 panel: only a 120 Hz VO 2D picture
        {false, 2, HDMI3D_FRAME_PACKING, 600, 0, 0},
    };
    // Panel, source, 3D settings and input values are all written again on each pass, because a
    // value left by the previous row would change the answer.
    for (const Case& c : cases) {
        use_panel(c.sg ? panel_sg() : default_panel());
        set_source(0, _SRC_HDMI);
        set_3d(c.kind, c.structure, 1);
        info(0, SLR_INPUT_V_FREQ, c.vFreq);
        info(0, SLR_INPUT_FRAMESYNC, c.frameSync);
        EXPECT_EQ(drvif_scaler3d_get_frameSyncFlag(), c.want) << c.sg << "/" << int(c.kind) << "/" << c.vFreq;
    }
}

TEST_F(Scaler3DTest, InterlacedHdmiQueriesReadDisplayZero)
{
    set_source(0, _SRC_HDMI);
    // The interlace status is set on display 0, the display these HDMI queries read. Clearing it
    // at the end turns the 2D answer to 0 with nothing else changed.
    Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, 1);
    set_3d(0, HDMI3D_FRAME_PACKING, 11);
    EXPECT_EQ(drvif_scaler3d_isHdmiInterlacedMode11(), 1);
    use_panel(panel_2d());  // no 2D-to-3D mode
    set_3d(0, HDMI3D_RSV0, 1);
    EXPECT_EQ(drvif_scaler3d_isHdmiInterlaced2D(), 1);
    Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, 0);
    EXPECT_EQ(drvif_scaler3d_isHdmiInterlaced2D(), 0);
}

// The record travels whole: the start values with the forced rate of path 1.
TEST_F(Scaler3DTest, ForceMaxFrameRateSendsTheWholeRecord)
{
    // The record outlives a single call, so the start values are put back first; the byte
    // comparison below relies on them.
    drvif_scaler_voFrameRateControl_init();
    std::string out;
    int ret = 0;
    out = captured([&] { ret = drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(1, 1); });
    EXPECT_EQ(ret, int(S_OK));
    EXPECT_NE(out.find("[SLR] Mode[1], ForceMaxFrameRate=1\n"), std::string::npos);
    // The one call must give exactly one message. The size is asserted before the bytes are
    // compared, and ASSERT stops the test where an index would otherwise run past the end.
    auto sent = payloads(3128);
    ASSERT_EQ(sent.size(), 1u);
    const sim::RpcBytes& p = sent[0];
    ASSERT_EQ(p.size(), 64u);
    // Most fields are pairs, path 0 first and path 1 second. Path 1 is forced here, so byte 3 is 1
    // and the second maxRate word is 0x0001d4c0 = 120000, while path 0 stays at 59940. The enable
    // groups fill four bytes each with two used, which puts enableA at 12, enableB at 24 and
    // enableC at 44.
    const sim::RpcBytes want = {
        0, 0, 0, 1,                                      // request, curMode, forceMaxRate
        0x00, 0x00, 0xea, 0x24, 0x00, 0x01, 0xd4, 0xc0,  // maxRate 59940, 120000
        1, 1, 0, 0,                                      // enableA
        0x00, 0x00, 0x79, 0x18, 0x00, 0x00, 0x79, 0x18,  // rateA 31000
        1, 1, 0, 0,                                      // enableB
        0x00, 0x00, 0xea, 0x60, 0x00, 0x00, 0xea, 0x60,  // rateB 60000
        0x00, 0x00, 0xea, 0x60, 0x00, 0x00, 0xea, 0x60,  // rateC 60000
        1, 1, 0, 0,                                      // enableC
        0x00, 0x00, 0xc3, 0x50, 0x00, 0x00, 0xc3, 0x50,  // rateD 50000
        0x00, 0x00, 0xea, 0x24, 0x00, 0x00, 0xea, 0x24,  // rateE 59940
    };
    EXPECT_EQ(p, want);
}

TEST_F(Scaler3DTest, BandwidthSavingAndCurrentMode)
{
    drvif_scaler_voFrameRateControl_init();
    // The order matters: path 1 is forced to the maximum rate first, so that the saving call has a
    // flag to clear.
    quiet([] {
        drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(1, 1);
        drvif_scaler_voFrameRateControl_set_bwSavingMode(1, 1);
    });
    const VoFrameRateCtrl& r = drvif_scaler_voFrameRateControl_get();
    EXPECT_EQ(r.noBwSaving[1], 0);
    EXPECT_EQ(r.noBwSaving2[1], 0);
    EXPECT_EQ(r.forceMaxFrameRate[1], 0) << "saving clears the forced rate";
    // Path 0 still holds its start value, which shows that the call touches just the path it was
    // given.
    EXPECT_EQ(r.noBwSaving[0], 1);
    auto sent = payloads(3128);
    ASSERT_EQ(sent.size(), 2u);
    // The second message carries the same three changes for path 1: byte 3 is the forced rate
    // flag, byte 13 the second enableA entry (12 + 1) and byte 45 the second enableC entry (44 +
    // 1).
    EXPECT_EQ(sent[1][3], 0);
    EXPECT_EQ(sent[1][13], 0);
    EXPECT_EQ(sent[1][45], 0);

    set_source(0, _SRC_VO);
    // 0x101 is 257, which the log prints whole, but the record has one byte for the mode, so 1 is
    // sent.
    std::string out = captured([] { drvif_scaler_voFrameRateControl_set_curMode(0x101); });
    EXPECT_NE(out.find("[SLR] voFrCtrl curMode=[257]@Src[2]\n"), std::string::npos) << out;
    sent = payloads(3128);
    EXPECT_EQ(sent.back()[0], 1) << "request";
    EXPECT_EQ(sent.back()[1], 1) << "low byte";
    quiet([] { drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(0, 0); });
    // The request byte is 1 for the mode change alone; the rate call that follows sends 0 there
    // again. With the force off, path 0 reports 59940 at offset 4.
    EXPECT_EQ(payloads(3128).back()[0], 0);
    EXPECT_EQ(be32(payloads(3128).back(), 4), 59940u);
}

// On a shutter-glass panel a 2D picture of a non-VO source always runs at
// the forced rate.
TEST_F(Scaler3DTest, ShutterGlassPanelForcesTheRateFor2D)
{
    use_panel(panel_sg());
    set_source(0, _SRC_HDMI);
    drvif_scaler_voFrameRateControl_init();
    // The call asks for no forced rate, yet flag 1 and 120000 end up in the record, so on this
    // panel the argument does not decide.
    quiet([] { drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(0, 0); });
    EXPECT_EQ(drvif_scaler_voFrameRateControl_get().forceMaxFrameRate[0], 1);
    EXPECT_EQ(drvif_scaler_voFrameRateControl_get().maxFrameRate[0], 120000u);
}

TEST_F(Scaler3DTest, FailedCallsAndBadPaths)
{
    drvif_scaler_voFrameRateControl_init();
    // Failing ring writes make the RPC send itself fail, which gives the -1 and the message below.
    ring(5).fail_writes(10);
    int ret = 0;
    std::string out = captured([&] { ret = drvif_scaler_voFrameRateControl_set_bwSavingMode(0, 1); });
    EXPECT_EQ(ret, -1);
    EXPECT_NE(out.find("Send RPC fail@drvif_scaler_voFrameRateControl_set_bwSavingMode\n"), std::string::npos) << out;
    // The start value was 1, so the 0 shows that the record is changed before the send and is not
    // rolled back when the send fails.
    EXPECT_EQ(drvif_scaler_voFrameRateControl_get().noBwSaving[0], 0) << "the record keeps the new values";

    // Counting payloads around the call tells a refused path from a failed send: both return -1,
    // but a refused path sends nothing.
    const size_t before = payloads(3128).size();
    out = captured([&] { ret = drvif_scaler3d_voFrameRateControl_set_forceMaxFrameRate(2, 1); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(payloads(3128).size(), before) << "a path outside 0-1 is refused";
    EXPECT_EQ(captured([&] { ret = drvif_scaler_voFrameRateControl_set_bwSavingMode(7, 1); }),
              "[SLR] drvif_scaler_voFrameRateControl_set_bwSavingMode: no VO path 7\n");
}

TEST_F(Scaler3DTest, Vo3DModeSendsTheZoomRatioFirst)
{
    use_panel(panel_sg());
    set_source(0, _SRC_VO);
    info(0, SLR_INPUT_ORG_IPV_ACT_LEN, 540);
    info(0, SLR_INPUT_ORG_IPH_ACT_WID, 1920);
    // The zoom is the overscan length as a percentage of the 540 active lines, rounded down and
    // held at 95 or more. 520 x 100 / 540 = 96.3 gives 96, 500 gives 92.6 and is raised to 95, and
    // 540 gives 100. The row without a callback has to come first, because the registration lasts
    // for the later rows.
    struct Case {
        bool callback;
        uint16_t length;
        uint8_t zoom;
    } cases[] = {{false, 0, 100}, {true, 520, 96}, {true, 500, 95}, {true, 540, 100}};
    for (const Case& c : cases) {
        if (c.callback) {
            register_application();
            // The length is copied into the lambda, so the callback does not depend on the loop
            // variable when the mode call runs it.
            const uint16_t length = c.length;
            overscan = [length](OverscanWindow* w, int) { w->vLength = length; };
        }
        quiet([] { drvif_scaler3d_init_vo_3d_mode(HDMI3D_SIDE_BY_SIDE_HALF); });
        auto zooms = command_slots(92);
        ASSERT_FALSE(zooms.empty());
        EXPECT_EQ(zooms.back().at(0), c.zoom) << c.length;
        auto modes = payloads(3340);
        ASSERT_FALSE(modes.empty());
        // The message has 28 bytes: the mode in the first word, then 24 bytes that must be zero.
        ASSERT_EQ(modes.back().size(), 28u);
        EXPECT_EQ(be32(modes.back(), 0), uint32_t(VO_3D_SIDE_BY_SIDE));
        for (size_t i = 4; i < 28; ++i)
            EXPECT_EQ(modes.back()[i], 0) << i;
    }
}

TEST_F(Scaler3DTest, Vo3DModeByStructure)
{
    use_panel(panel_sg());
    // Each structure maps to a mode number and either sends a zoom or does not. Top and bottom (2)
    // and HDMI3D_RSV1 (4) send one; frame packing (3) and the two structures that end in mode 0 do
    // not.
    struct Case {
        uint8_t structure;
        uint32_t mode;
        bool zoom;
    } cases[] = {{HDMI3D_FRAME_PACKING, 3, false}, {HDMI3D_TOP_AND_BOTTOM, 2, true}, {HDMI3D_RSV1, 4, true},
                 {HDMI3D_2D, 0, false}, {HDMI3D_RSV0, 0, false}};
    for (const Case& c : cases) {
        // Slots from earlier rows are still in the list, so the check is on growth: one more with
        // a zoom, none without.
        const size_t zooms = command_slots(92).size();
        std::string out = captured([&] { drvif_scaler3d_init_vo_3d_mode(c.structure); });
        EXPECT_EQ(be32(payloads(3340).back(), 0), c.mode) << int(c.structure);
        EXPECT_EQ(command_slots(92).size(), zooms + (c.zoom ? 1 : 0)) << int(c.structure);
        EXPECT_NE(out.find("[RPC]Send to VCPU Set 3D Mode(" + std::to_string(c.mode) + ")\n"), std::string::npos);
        // Comparing two booleans checks both directions: the remark must appear for frame packing
        // and must be absent for every other row.
        EXPECT_EQ(out.find("means FP or MVC?") != std::string::npos, c.structure == HDMI3D_FRAME_PACKING);
    }
    // Without the VO 3D mode (a pattern-retarder panel) nothing is sent.
    use_panel(default_panel());
    const size_t sent = payloads(3340).size();
    quiet([] { drvif_scaler3d_init_vo_3d_mode(HDMI3D_TOP_AND_BOTTOM); });
    EXPECT_EQ(payloads(3340).size(), sent);
}

TEST_F(Scaler3DTest, PanelInformationForTheScalerDriver)
{
    EXPECT_EQ(drvif_scaler3d_set_panel_info(), 0);
    auto slots = command_slots(126);
    ASSERT_EQ(slots.size(), 1u);
    // Four words, highest byte first: 0x0465 = 1125, 0x10 = 16, 0x0448 = 1096 and 2. The window
    // from 16 to 1096 spans 1080 lines.
    const std::vector<uint8_t> want = {0, 0, 0x04, 0x65, 0, 0, 0, 0x10, 0, 0, 0x04, 0x48, 0, 0, 0, 2};
    EXPECT_EQ(slots[0], want) << "1125, 16, 1096, pattern retarder";

    // An error from the driver is handed back unchanged, so the caller sees -5 and not a general
    // failure code.
    sim::video_scaler_driver().set_result(126, -5);
    int ret = 0;
    std::string out = captured([&] { ret = drvif_scaler3d_set_panel_info(); });
    EXPECT_EQ(ret, -5);
    EXPECT_EQ(out, "ret=-5, send SCALERIOC_SET_PANEL_INFO to driver fail !!!\n");
}

TEST_F(Scaler3DTest, HeadKeepsItsReferences)
{
    EXPECT_EQ(drvif_scaler3d_GetTable(), nullptr);
    // Null registrations return 0 both before and after a real one, and a table that is already
    // set survives them.
    EXPECT_EQ(drvif_scaler3d_RegTable(nullptr), 0);
    EXPECT_EQ(drvif_scaler3d_RegWidthCallback(nullptr), 0);
    register_application();
    EXPECT_EQ(drvif_scaler3d_GetTable(), screenModes_);
    EXPECT_EQ(drvif_scaler3d_RegTable(nullptr), 0);
    EXPECT_EQ(drvif_scaler3d_GetTable(), screenModes_) << "a null registration keeps the old table";
    captureWidth = [](uint16_t w) { return uint16_t(w / 2); };
    EXPECT_EQ(drvif_scaler3d_GetWidthCallback()(1920), 960);

    int region = 0;
    // The two addresses differ so that a mix-up shows: the first argument comes back from
    // get_table3 and the second from get_table2. The address past region is compared and not read.
    drvif_scaler3d_SetRegion(&region, &region + 1);
    EXPECT_EQ(drvif_scaler3d_get_table3(), &region);
    EXPECT_EQ(drvif_scaler3d_get_table2(), &region + 1);
    drvif_scaler3d_SetByte(0xa5);
    EXPECT_EQ(drvif_scaler3d_GetByte(), 0xa5);
    EXPECT_EQ(drvif_scaler3d_min(-3, 2), -3);
}

TEST_F(Scaler3DTest, RegistryRoutesTheOverscanCallbacks)
{
    EXPECT_EQ(drvif_scalerdisplay_GetOverscanCallback(), nullptr);
    register_application();
    EXPECT_NE(drvif_scalerdisplay_GetOverscanCallback(), nullptr);
    EXPECT_NE(drvif_scalerdisplay_GetOverscanRatioCallback(), nullptr);
    EXPECT_NE(drvif_scalerdisplay_GetAdjustCallback(), nullptr);
    EXPECT_EQ(drvif_scalerdisplay_RegTable(0, nullptr), 0);
    EXPECT_EQ(drvif_scalerdisplay_RegTable(5, screenModes_), 1) << "another type stores nothing";
    // An unknown module number prints an error, while a null table for the known number 34 fails
    // silently; both return 0.
    EXPECT_EQ(captured([] { EXPECT_EQ(Scaler_RegTable(35, &Scaler3DMode), 0); }), "Error: Scaler_RegTable() failed!!\n");
    EXPECT_EQ(captured([] { EXPECT_EQ(Scaler_RegTable(34, nullptr), 0); }), "");
}

}  // namespace

}  // namespace scaler_3d_test
