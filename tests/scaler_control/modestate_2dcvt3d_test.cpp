// The mode state machine's 2D-to-3D source state and the main-path timing it
// saves, the release of the VGIP2 source, the reset of the 3D mode to 2D, the
// multi-picture type change, the sub window's contrast gain, the horizontal
// flip and the small option flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inputs/hdmi.h"
#include "scaler/control/modestate/modestate_2dcvt3d.h"
#include "scaler/control/modestate/modestate_decide.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/display/scaler_2dcvt3d.h"
#include "scaler/display/scaler_2dcvt3d_state.h"
#include "scaler/display/scaler_memory.h"
#include "scaler/pq/scaler_color.h"
#include "sim/video/frame_ticker.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/scaler_control/modestate_fixture.h"

namespace modestate_2dcvt3d_test {

namespace {

constexpr uint32_t kVgipMainCtrl = 0xb8022210;
constexpr uint32_t kMainFlipCtrl = 0xb802d010;
constexpr uint32_t k3DDmaControl = 0xb802c710;  // bit 24: the 3D DMA path is on
constexpr uint32_t kSubGain = 0xb802a824;
constexpr uint32_t kSubGain2 = 0xb802a840;
constexpr uint32_t kNeutralGain = 0x808080;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Cvt3DStateTest : public ModeStateTest {
protected:
    void SetUp() override
    {
        ModeStateTest::SetUp();
        g_2dcvt3d = Scaler2Dcvt3DState::start();
        modestate_set_2Dcvt3D_changeState(0);
        regs().poke(0xb802801c, 0);  // the display is past its active lines at once
        Scaler_InitForceBg();
        Scaler_InitUIQueues();
    }
    void TearDown() override
    {
        g_2dcvt3d = Scaler2Dcvt3DState::start();
        modestate_set_2Dcvt3D_changeState(0);
        drvif_memory_set_3ddma_block(nullptr, 0);
        Scaler_SetBootupFlag(0);
        Scaler_PipSetInfo(SLR_PIP_ENABLE, 0);
        Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
        pictureMode = false;
        modestate_set_ForceNoDIandNR(0);
        modestate_set_mem_by_panel_width(0);
        ModeStateTest::TearDown();
    }

    static int32_t change_state(int s, std::string* log)
    {
        *log = captured([s] { modestate_set_2Dcvt3D_changeState(s); });
        return modestate_get_2Dcvt3D_state();
    }

    // The main timing the backup keeps, set to one of two sets of values.
    static void main_timing(uint16_t base, bool di, bool interlaced, bool tenBit, uint32_t vgipBits)
    {
        Scaler_DispSetStatus(0, SLR_DISP_DI, di ? 1 : 0);
        Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, interlaced ? 1 : 0);
        Scaler_DispSetStatus(0, SLR_DISP_10BIT, tenBit ? 1 : 0);
        info(0, SLR_INPUT_MODE_CURR, base);
        regs().poke(kVgipMainCtrl, (regs().peek(kVgipMainCtrl) & ~0xCu) | vgipBits);
        for (uint32_t i = 0; i < 10; ++i)
            Scaler_ModeSetModeInfo(kModeFields[i], base + i);
    }
    // What the restore writes back and the receiver's re-applied timing
    // leaves: the DI and 10-bit bits, the mode id and the VGIP bits.
    static void expect_main_timing(uint16_t base, bool di, bool tenBit, uint32_t vgipBits)
    {
        EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_DI) != 0, di);
        EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_10BIT) != 0, tenBit);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_MODE_CURR), base);
        EXPECT_EQ(regs().peek(kVgipMainCtrl) & 0xCu, vgipBits);
    }

    // Multi-picture on or off with type t; the sub display's own type q.
    static void multi_picture(bool on, uint32_t t, uint16_t q)
    {
        Scaler_PipSetInfo(SLR_PIP_ENABLE, on ? 1 : 0);
        Scaler_PipSetInfo(SLR_PIP_TYPE, t);
        info(1, SLR_INPUT_PIP_MODE, q);
    }
    static std::string type_change()
    {
        int r = 0;
        const std::string out = captured([&r] { r = modestate_chang_mp_type_proc(); });
        EXPECT_EQ(r, 1);
        return out;
    }

    // The picture-mode record the contrast is read from.
    static void* picture_mode(unsigned, unsigned, unsigned)
    {
        return pictureMode ? &pictureModeData : nullptr;
    }
    static inline bool pictureMode = false;
    static inline PicModeData pictureModeData{};

    static constexpr uint32_t kModeFields[10] = {
        SLR_MODE_IVTOTAL,    SLR_MODE_IHTOTAL,    SLR_MODE_IVHEIGHT, SLR_MODE_IHWIDTH, SLR_MODE_IVSTARTPOS,
        SLR_MODE_IHSTARTPOS, SLR_MODE_IVFREQ,     SLR_MODE_IHFREQ,   SLR_MODE_IVCOUNT, SLR_MODE_IHCOUNT,
    };
};

TEST_F(Cvt3DStateTest, ChangeStateOutsideZeroToTwoIsLoggedAndStoredAsZero)
{
    std::string log;
    for (int s : {1, 2, 0}) {
        EXPECT_EQ(change_state(s, &log), s);
        EXPECT_EQ(log, "");
    }
    EXPECT_EQ(change_state(2, &log), 2);
    EXPECT_EQ(change_state(3, &log), 0);
    EXPECT_EQ(log, "[2D3D] ERR: WRONG STATE[3]@modestate_set_2Dcvt3D_changeState\n");
    // A negative state is refused the same way.
    EXPECT_EQ(change_state(2, &log), 2);
    EXPECT_EQ(change_state(-1, &log), 0);
    EXPECT_EQ(log, "[2D3D] ERR: WRONG STATE[-1]@modestate_set_2Dcvt3D_changeState\n");
}

TEST_F(Cvt3DStateTest, TimingBackupSavesTheMainPathExceptInStateTwo)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    regs().poke(kVgipMainCtrl, 0xF1);
    main_timing(100, true, true, false, 0x8);
    quiet([] { modestate_backup_2Dcvt3D_timing(1, 1); });

    // In state 2 the save keeps the earlier timing.
    main_timing(300, false, false, true, 0x4);
    quiet([] { modestate_backup_2Dcvt3D_timing(1, 2); });

    main_timing(500, false, true, true, 0xC);
    quiet([] { modestate_backup_2Dcvt3D_timing(0, 0); });
    expect_main_timing(100, true, false, 0x8);
    EXPECT_EQ(regs().peek(kVgipMainCtrl) & ~0xCu, 0xF1u) << "the other VGIP control bits are kept";

    // The HDMI receiver's timing is applied after the restore: the measured
    // fields end as the receiver publishes them.
    uint32_t restored[10];
    for (int i = 0; i < 10; ++i)
        restored[i] = Scaler_ModeGetModeInfo(kModeFields[i]);
    main_timing(700, false, false, false, 0);
    quiet([] { drvif_Hdmi_ApplyTimingInfo(); });
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(restored[i], Scaler_ModeGetModeInfo(kModeFields[i])) << "mode field " << kModeFields[i];
}

TEST_F(Cvt3DStateTest, VgipTwoSourceIsKeptInStateTwoUntilTheSourceChanges)
{
    g_2dcvt3d.vgip1SrcIdx = kVga;
    scaler_2Dcvt3D_set_vgip2SrcOpen(1);
    modestate_set_2Dcvt3D_changeState(2);

    EXPECT_EQ(captured([] { modestate_release_2Dcvt3D_src(); }), "");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(modestate_get_2Dcvt3D_state(), 2);
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2SrcOpen(), 1);

    scaler_2Dcvt3D_set_srcChangeFlag(1);
    EXPECT_EQ(captured([] { modestate_release_2Dcvt3D_src(); }), "[2D3D] Release VGIP2[3]...\n[2D3D] DONE!!");
    EXPECT_EQ(ops(), std::vector<std::string>{"3:Release"});
    EXPECT_EQ(modestate_get_2Dcvt3D_state(), 0);
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2SrcOpen(), 0);

    // Outside state 2 the release goes ahead at once.
    calls.clear();
    scaler_2Dcvt3D_set_srcChangeFlag(0);
    scaler_2Dcvt3D_set_vgip2SrcOpen(1);
    modestate_set_2Dcvt3D_changeState(1);
    quiet([] { modestate_release_2Dcvt3D_src(); });
    EXPECT_EQ(ops(), std::vector<std::string>{"3:Release"});
    EXPECT_EQ(modestate_get_2Dcvt3D_state(), 1);
    EXPECT_EQ(scaler_2Dcvt3D_get_vgip2SrcOpen(), 0);
}

TEST_F(Cvt3DStateTest, ThreeDResetKeepsTheDmaPathForTwoDAndModesElevenToFourteen)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    // A 3D DMA path that is on: its switch-off, refused at boot-up, says so.
    int block = 0;
    drvif_memory_set_3ddma_block(&block, 0x01000000);
    regs().poke(k3DDmaControl, 1u << 24);
    Scaler_SetBootupFlag(1);
    const char* dmaOff = "Bootup not to do memory_3ddma_disable";

    for (int mode : {0, 11, 12, 13, 14, 1, 5, 10, 15}) {
        g_2dcvt3d.userEnable = 1;
        set_3d(1, HDMI3D_SIDE_BY_SIDE_HALF, mode);
        Scaler3DMode |= 0xC0;
        Scaler_Set3DInfo(SLR_3D_DISP3D, 1);
        Scaler_Set3DInfo(SLR_3D_TYPE, 1);
        Scaler_Set3DInfo(SLR_3D_DEPTH, 7);
        Scaler_Set3DInfo(SLR_3D_SHIFT, 3);
        const std::string out = captured([] { fw_modestate_reset_3D_mode(); });
        EXPECT_TRUE(has(out, "[fw_modestate_reset_3D_mode]=Reset 3D mode (" + std::to_string(mode) + ") to 2D=\n"))
            << out;
        const bool kept = mode == 0 || (mode >= 11 && mode <= 14);
        EXPECT_EQ(has(out, dmaOff), !kept) << "mode " << mode;
        EXPECT_EQ(Scaler3DMode, uint8_t(0xC0 | 15 << 2)) << "kind 0, no structure, bits 6 and 7 kept";
        EXPECT_EQ(Scaler_Get3DMode(), 0);
        for (uint32_t f : {SLR_3D_DISP3D, SLR_3D_TYPE, SLR_3D_DEPTH, SLR_3D_SHIFT})
            EXPECT_EQ(Scaler_Get3DInfo(f), 0u) << "3D field " << f;
        // Only the 2D-to-3D mode switches the user's conversion off.
        EXPECT_EQ(g_2dcvt3d.userEnable, mode == 5 ? 0 : 1) << "mode " << mode;
    }
}

TEST_F(Cvt3DStateTest, MultiPictureOffSwitchesTheSubOutputOffAndReleasesIt)
{
    struct Case {
        uint8_t main;
        uint16_t q;
        std::vector<int> posted;
        bool muted;
    };
    const Case cases[] = {
        {kTv, 2, {_UI2FL_MAIN_RESETUP}, true},
        {kHdmi, 4, {_UI2FL_MAIN_SRC_CHANGE}, true},
        {kHdmi, 1, {}, false},  // the sub window did not share the screen
    };
    for (const Case& c : cases) {
        Scaler_ClearCommands();
        calls.clear();
        place(0, c.main, _MODE_STATE_ACTIVE);
        place(1, kYpbpr, _MODE_STATE_ACTIVE);
        multi_picture(false, 3, c.q);
        quiet([] { drvif_scalerdisplay_set_display_enable(1, 1); });
        const std::string out = type_change();
        EXPECT_EQ(has(out, "modestate_chang_mp_type_proc() mute 1"), c.muted) << out;
        EXPECT_EQ(pending(), c.posted);
        EXPECT_EQ(Scaler_DispGetStatus(1, SLR_DISP_ENABLE), 0u);
        EXPECT_EQ(state(1), uint32_t(_MODE_STATE_INIT));
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_PIP_MODE), 1u);
        // (A TV main picture: the release keeps the tuner path by the
        // current display's source.)
        if (c.main != kTv) {
            EXPECT_EQ(ops(), std::vector<std::string>{"4:Release"});
        }
    }
}

TEST_F(Cvt3DStateTest, TypeChangeOfOneParityPostsNoMainSourceChange)
{
    struct Case {
        uint16_t q;
        uint32_t t;
        uint8_t subState;
        std::vector<int> posted;
    };
    const Case cases[] = {
        {2, 4, _MODE_STATE_SEARCH, {_UI2FL_SUB_TICK}},
        {2, 4, _MODE_STATE_ACTIVE, {_UI2FL_SUB_RESETUP}},
        {4, 2, _MODE_STATE_INIT, {_UI2FL_SUB_TICK}},
        {3, 5, _MODE_STATE_ACTIVE, {_UI2FL_SUB_RESETUP}},  // two odd types other than 1
    };
    for (const Case& c : cases) {
        Scaler_ClearCommands();
        place(0, kHdmi, _MODE_STATE_ACTIVE);
        place(1, kAv, c.subState);
        multi_picture(true, c.t, c.q);
        const std::string out = type_change();
        EXPECT_FALSE(has(out, "mute")) << out;
        EXPECT_EQ(pending(), c.posted) << c.q << "->" << c.t;
        EXPECT_NE(Scaler_DispGetStatus(1, SLR_DISP_ENABLE), 0u);
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_PIP_MODE), c.t);
    }
}

TEST_F(Cvt3DStateTest, OddTypeToOrFromOneMutesOnlyAHighDefinitionMainPicture)
{
    struct Case {
        uint8_t main;
        uint16_t mode, length, width;
        bool muted;
    };
    const Case cases[] = {
        {kHdmi, 33, 720, 1280, false},  {kHdmi, 33, 1071, 1920, true}, {kHdmi, 33, 531, 960, true},
        {kHdmi, 33, 1090, 1920, false}, {kHdmi, 96, 720, 1280, true},  {kYpbpr, 94, 1080, 1920, true},
        {kYpbpr, 93, 1080, 1920, false}, {kVo, 97, 1080, 1920, true},  {kVga, 95, 600, 800, true},
        {kVga, 30, 768, 1025, true},    {kVga, 30, 768, 1024, false},  {kAv, 94, 1080, 1920, false},
    };
    for (const Case& c : cases) {
        for (const auto& [q, t] : {std::pair<uint16_t, uint32_t>{1, 3}, {3, 1}}) {
            Scaler_ClearCommands();
            place(0, c.main, _MODE_STATE_ACTIVE);
            info(0, SLR_INPUT_MODE_CURR, c.mode);
            info(0, SLR_INPUT_IPV_ACT_LEN, c.length);
            info(0, SLR_INPUT_ORG_IPH_ACT_WID, c.width);
            place(1, kAv, _MODE_STATE_ACTIVE);
            multi_picture(true, t, q);
            const std::string out = type_change();
            const int first = c.muted ? _UI2FL_MAIN_SRC_CHANGE : _UI2FL_ASPECT_RATIO;
            const int second = q == 1 ? _UI2FL_SUB_SRC_CHANGE : _UI2FL_SUB_RESETUP;
            EXPECT_EQ(pending(), (std::vector<int>{first, second}))
                << int(c.main) << " mode " << c.mode << " " << c.width << "x" << c.length << ", " << q << "->" << t;
            EXPECT_EQ(has(out, "modestate_chang_mp_type_proc() mute 2"), c.muted) << out;
        }
    }
}

TEST_F(Cvt3DStateTest, ParityChangeMutesAndSetsTheMainPictureUpAgain)
{
    for (const auto& [main, command] : {std::pair<uint8_t, int>{kTv, _UI2FL_MAIN_RESETUP},
                                        {kHdmi, _UI2FL_MAIN_SRC_CHANGE}}) {
        Scaler_ClearCommands();
        place(0, main, _MODE_STATE_ACTIVE);
        place(1, kAv, _MODE_STATE_SEARCH);
        multi_picture(true, 3, 2);
        const std::string out = type_change();
        EXPECT_TRUE(has(out, "modestate_chang_mp_type_proc() mute 3")) << out;
        EXPECT_EQ(pending(), (std::vector<int>{command, _UI2FL_SUB_TICK}));
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(1, SLR_INPUT_PIP_MODE), 3u);
    }
}

TEST_F(Cvt3DStateTest, MutedVoMainPictureIsAskedForItsInformationAgain)
{
    // A table whose main row is the VO picture of the media decoder.
    static const InputSrcTableRow rows[2] = {
        {0, uint16_t(_SRC_VO << 8 | 6), 0, 0, 5, nullptr, 0},
        {0, uint16_t(_SRC_AV << 8 | 2), 0, 0, 0, nullptr, 0},
    };
    quiet([] { Scaler_InitDispInfo(rows, 2, 0, 1); });
    place(0, 0, _MODE_STATE_ACTIVE);
    place(1, 1, _MODE_STATE_ACTIVE);
    multi_picture(true, 3, 2);
    const size_t before = command_slots(20).size();
    type_change();
    EXPECT_EQ(command_slots(20).size(), before + 1);

    // Unmuted, the VO picture is not asked.
    multi_picture(true, 5, 3);
    type_change();
    EXPECT_EQ(command_slots(20).size(), before + 1);
}

TEST_F(Cvt3DStateTest, SubWindowGainIsTheContrastUpTo100TimesTwoPointFiveFiveTruncated)
{
    EXPECT_EQ(fwif_color_reg_callback2(COLOR_CALLBACK_PIC_MODE, &picture_mode), 1);
    pictureMode = true;
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    place(1, kAv, _MODE_STATE_ACTIVE);
    struct Case {
        uint8_t contrast, gain;
        uint32_t type;
    };
    // The record holds any byte: more than 100 counts as 100.
    const Case cases[] = {{100, 254, 2}, {50, 127, 3}, {0, 0, 4},    {100, 254, 8},
                          {50, 127, 10}, {150, 254, 2}, {255, 254, 8}};
    for (const Case& c : cases) {
        pictureModeData.contrast = c.contrast;
        Scaler_PipSetInfo(SLR_PIP_ENABLE, 1);
        Scaler_PipSetInfo(SLR_PIP_TYPE, c.type);
        const std::string out = captured([] { modestate_pip_set_mode_apply(); });
        char line[32];
        snprintf(line, sizeof line, "contrast=%x\n", c.gain);
        EXPECT_TRUE(has(out, line)) << out;
        const uint32_t gain = uint32_t(c.gain) * 0x010101u;
        EXPECT_EQ(regs().peek(kSubGain) & 0xFFFFFFu, gain) << "contrast " << int(c.contrast);
        // The multi-picture types 8 to 10 keep the second gain neutral.
        const bool second = !(c.type >= 8 && c.type <= 10);
        EXPECT_EQ(regs().peek(kSubGain2) & 0xFFFFFFu, second ? gain : kNeutralGain) << "type " << c.type;
    }
    // The sub display's setter stores what it is given.
    quiet([] { Scaler_SetSubContrast(200); });
    EXPECT_EQ(pictureModeData.contrast, 200);
    quiet([] { modestate_pip_set_mode_apply(); });
    EXPECT_EQ(regs().peek(kSubGain) & 0xFFFFFFu, 254u * 0x010101u);
}

// A shutter-glass panel's 3D reset puts the VO frame-rate mode back, with or
// without the 120 Hz support; other panels leave it.
TEST_F(Cvt3DStateTest, ThreeDResetPutsTheVoFrameRateBackOnAShutterGlassPanel)
{
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    const struct {
        const char* what;
        bool sg, hz120;
        uint8_t after;
    } cases[] = {
        {"shutter glass, 120 Hz", true, true, 0},
        {"shutter glass without 120 Hz", true, false, 0},
        {"pattern retarder", false, true, 1},
    };
    for (const auto& c : cases) {
        PANEL_PARAMETER p = c.sg ? panel_sg() : default_panel();
        p.i120HZ_SUPPORT = c.hz120 ? 1 : 0;
        use_panel(p);
        set_3d(1, HDMI3D_SIDE_BY_SIDE_HALF, 1);
        bVoFrameRateMode = 1;  // a VO 3D input's mode
        quiet([] { fw_modestate_reset_3D_mode(); });
        EXPECT_EQ(bVoFrameRateMode, c.after) << c.what;
    }
    bVoFrameRateMode = 0;
}

TEST_F(Cvt3DStateTest, HorizontalFlipIsSetForTheMainDisplayOnly)
{
    regs().poke(kMainFlipCtrl, 0x101);
    Scaler_SetCurDisplay(1);
    EXPECT_EQ(captured([] { modestate_set_hflip(); }), "file = modestate, fun = modestate_set_hflip, line = 3516");
    EXPECT_EQ(regs().peek(kMainFlipCtrl), 0x101u);
    Scaler_SetCurDisplay(0);
    quiet([] { modestate_set_hflip(); });
    EXPECT_EQ(regs().peek(kMainFlipCtrl), 0x101u | 0xC0000u);
}

TEST_F(Cvt3DStateTest, DisplaySetUpAndTheOptionFlags)
{
    for (uint8_t st = 0; st < 5; ++st) {
        place(1, kAv, st);
        EXPECT_EQ(modestate_is_display_set_up(1), st >= 2 ? 1 : 0) << "state " << int(st);
    }
    EXPECT_EQ(modestate_get_ForceNoDIandNR(), 0);
    modestate_set_ForceNoDIandNR(1);
    EXPECT_EQ(modestate_get_ForceNoDIandNR(), 1);
    EXPECT_EQ(modestate_get_mem_by_panel_width(), 0);
    modestate_set_mem_by_panel_width(1);
    EXPECT_EQ(modestate_get_mem_by_panel_width(), 1);
    EXPECT_EQ(modestate_get_zero_flag(), 0);
}

// A 120 Hz panel without 3D support: the 2D-to-3D road runs, and no 3D rule
// of the decisions takes DI or RTNR away.
PANEL_PARAMETER panel_120hz_2d()
{
    PANEL_PARAMETER p = ScalerAppTest::default_panel();
    p.i3D_SUPPORT = 0;
    p.i3D_PR_PANEL = 0;
    return p;
}

TEST_F(Cvt3DStateTest, VgipTwoRoadMakesTheMainPictureProgressiveWithoutRtnr)
{
    use_panel(panel_120hz_2d());
    set_3d(0, 15, 0);
    const struct {
        uint8_t source;
        uint8_t user, state;
        bool taken;  // DI, interlace and RTNR taken from the main picture
    } cases[] = {
        {kAv, 1, 0, true},   {kHdmi, 1, 0, true},  // the VGIP2 road is ahead
        {kAv, 0, 0, false},                        // switch off
        {kAv, 1, 2, false},                        // the road is already running
        {kVo, 1, 0, false},                        // the VO picture keeps them
    };
    for (const auto& c : cases) {
        g_2dcvt3d = Scaler2Dcvt3DState::start();
        g_2dcvt3d.userEnable = c.user;
        g_2dcvt3d.vgip2CurState = c.state;
        place(0, c.source, _MODE_STATE_SEARCH);
        Scaler_SetCurDisplay(0);
        info(0, SLR_INPUT_IPH_ACT_WID, 720);
        info(0, SLR_INPUT_IPV_ACT_LEN, 240);
        Scaler_DispSetStatus(0, SLR_DISP_DI | SLR_DISP_RTNR, 0);
        Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, 1);
        quiet([] { modestate_decide_DI(); });
        quiet([] { modestate_decide_rtnr(); });
        const auto at = testing::Message() << "source " << int(c.source) << " user " << int(c.user) << " state "
                                           << int(c.state);
        EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_INTERLACE) != 0, !c.taken) << at;
        EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_DI) != 0, !c.taken) << at;
        if (c.source != kVo) {
            EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_RTNR) != 0, !c.taken) << at;
        }
        // The interlace of the picture is kept for the VGIP2 road.
        EXPECT_EQ(scaler_2Dcvt3D_get_vgip1Interlace() != 0, c.user == 1 && c.state == 0) << at;
    }
}

TEST_F(Cvt3DStateTest, SourceChangeInStateTwoConfiguresTheVoSide)
{
    for (uint8_t st : {2, 1}) {
        g_2dcvt3d = Scaler2Dcvt3DState::start();
        g_2dcvt3d.vgip2CurState = st;
        place(0, kVo, _MODE_STATE_ACTIVE);
        Scaler_ClearCommands();
        const std::string log = run(_UI2FL_MAIN_SRC_CHANGE);
        EXPECT_EQ(has(log, "[2D3D][VO] Init ..."), st == 2) << log;
        EXPECT_EQ(has(log, "[2D3D][VO] Init done!!"), st == 2) << log;
        EXPECT_EQ(scaler_2Dcvt3D_get_vgip2CurState(), st == 2 ? 3u : uint32_t(st));
    }
}

TEST_F(Cvt3DStateTest, ZoomOfTheActiveMainPictureRefreshesTheTwoDToThreeDDepth)
{
    // The hardware-shift road of an HDMI picture: the refresh puts the shift
    // of the stored depth into the 3D record.
    Scaler_SetSetAdcClockBusy(1);  // the on-line measure finds the timing unchanged
    // Input frames of 100 polls: the frame waits of the display on stay cheap.
    sim::frame_ticker().set_rate_mhz(10000000);
    Scaler_Set2DCvt3D_DepthValue(-6);
    for (uint8_t user : {1, 0}) {
        g_2dcvt3d = Scaler2Dcvt3DState::start();
        g_2dcvt3d.userEnable = user;
        g_2dcvt3d.ddEnable = 1;
        place(0, kHdmi, _MODE_STATE_ACTIVE);
        Scaler_SetCurDisplay(0);
        info(0, SLR_INPUT_MODE_CURR, 82);
        Scaler_Set3DInfo(SLR_3D_SHIFT, 0x55);
        Scaler_ClearCommands();
        run(_UI2FL_ZOOM_DISPLAY_ON);
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_SHIFT),
                  user != 0 ? uint32_t(int32_t(scaler_2Dcvt3D_depth_to_shift(-6))) : 0x55u)
            << "user " << int(user);
    }
    Scaler_SetSetAdcClockBusy(0);
    Scaler_Set2DCvt3D_DepthValue(-8);
}

// The 3D-input and conversion messages change the 3D mode byte but not the
// 3D record's kind and structure: the record left below is what an earlier
// set-up stored, and the zoom's display on and the release judge by the byte.
TEST_F(Cvt3DStateTest, ZoomDisplayOnSetsTheDepthOfAThreeDInputByTheModeByte)
{
    use_panel(panel_sg());  // frame sequential: a 3D input is of kind 1
    Scaler_SetSetAdcClockBusy(1);
    sim::frame_ticker().set_rate_mhz(10000000);
    const int depth = Scaler_Get3D_Depth();
    Scaler_Store3D_Depth(5);  // the stored depth goes into the 3D record again
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    Scaler3DMode = 0;
    run(30);  // side by side
    Scaler_Set3DInfo(SLR_3D_TYPE, 0);  // a 2D set-up's record
    place(0, kHdmi, _MODE_STATE_ACTIVE);
    Scaler_SetCurDisplay(0);
    info(0, SLR_INPUT_MODE_CURR, 82);
    Scaler_ClearCommands();
    Scaler_Set3DInfo(SLR_3D_DEPTH, 0);
    run(_UI2FL_ZOOM_DISPLAY_ON);
    EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_DEPTH), 5u);
    Scaler_SetSetAdcClockBusy(0);
    Scaler_Store3D_Depth(depth);
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(0); });
    Scaler3DMode = 0;
}

TEST_F(Cvt3DStateTest, ReleaseSwitchesTheDmaOffByTheModeByte)
{
    use_panel(default_panel());  // pattern retarder: not frame sequential
    int block = 0;
    drvif_memory_set_3ddma_block(&block, 0x01000000);
    const char* dmaOff = "Bootup not to do memory_3ddma_disable";
    const struct {
        std::vector<int> messages;
        uint32_t recordedKind, recordedStructure;
        bool off;
    } cases[] = {
        // A 3D input switched to the conversion: 2D, no structure.
        {{30, 33}, 2, HDMI3D_SIDE_BY_SIDE_HALF, true},
        // The conversion switched to a 3D input: side by side of kind 2.
        {{33, 30}, 0, HDMI3D_RSV0, false},
    };
    for (const auto& c : cases) {
        place(0, kAv, _MODE_STATE_ACTIVE);
        Scaler3DMode = 0;
        for (int m : c.messages)
            run(m);
        Scaler_Set3DInfo(SLR_3D_TYPE, c.recordedKind);
        Scaler_Set3DInfo(SLR_3D_FORMAT, c.recordedStructure);
        // The path is on; its switch-off, refused at boot-up, says so.
        regs().poke(k3DDmaControl, 1u << 24);
        Scaler_SetBootupFlag(1);
        const std::string out = captured([] { modestate_release_source(0); });
        Scaler_SetBootupFlag(0);
        EXPECT_EQ(has(out, dmaOff), c.off) << c.messages.front() << out;
    }
    quiet([] { scaler_2Dcvt3D_set_userEnableStatus(0); });
    Scaler3DMode = 0;
}

}  // namespace

}  // namespace modestate_2dcvt3d_test
