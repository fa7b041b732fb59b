/*
 * Checks the state kept on the application side of the video scaler driver: flags sent as
 * commands, the aspect ratio choice, the VO information, small stored values and the description
 * of the current picture. A simulated driver records the commands and can be told to refuse them,
 * which shows what the functions return, print and keep in either case. Much of this state lives
 * as long as the process, so tests set it explicitly, measure from its current value or put it
 * back afterwards.
 */
#include "scaler/display/scaler_drv_state.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/scaler_display/scaler_app_fixture.h"

namespace scaler_drv_state_test {

namespace {

class DrvStateTest : public ScalerAppTest {
protected:
    static sim::VideoScalerDriver& driver() { return sim::video_scaler_driver(); }
    // The first byte of the last slot command of this number.
    static int last_byte(uint32_t command)
    {
        const auto slots = command_slots(command);
        // The -1 covers both a command that was not sent through a slot and one with an empty
        // payload, and it matches the -1 used in the flag table.
        return slots.empty() || slots.back().empty() ? -1 : slots.back()[0];
    }
    // Copies the struct word for word in host byte order, so ScalerVoInfo must not be larger than
    // the driver's array.
    static sim::VideoScalerDriver::VoInfo words_of(const ScalerVoInfo& info)
    {
        sim::VideoScalerDriver::VoInfo w;
        memcpy(w.data(), &info, sizeof info);
        return w;
    }
};

// ---------------------------------------------------------------------------
// Flag commands

struct FlagCase {
    const char* name;
    // Returns 1 when the driver accepts the command and 0 when it refuses.
    std::function<int()> set;
    uint32_t command;
    int byte;  // -1: sent without a slot, the byte goes to the block's start
    std::function<uint32_t()> kept;  // the stored value after the call
    uint32_t value;
    const char* failure;
};

TEST_F(DrvStateTest, FlagCommandsSendTheirByteAndReportARefusal)
{
    // For the TV scan mode only state 2 is sent as 1; states 0, 1 and 3 go out as 0. The state
    // itself and the second member, 7 here, are stored and read back separately. The ATV flag goes
    // out unchanged, so 2 arrives as 2.
    const std::vector<FlagCase> cases = {
        {"3D enable", [] { return Scaler_Set3DEnable(1); }, 6, 1, [] { return uint32_t(Scaler_Get3DEnable()); }, 1,
         "ret=-5, set b3DEnablable flag to driver fail !!!\n"},
        {"YC separation", [] { return Scaler_SetYcSeparationStatus(3); }, 8, 3,
         [] { return uint32_t(Scaler_GetYcSeparationStatus()); }, 3,
         "ret=-5, set YcSeparationStatus flag to driver fail !!!\n"},
        {"TV scan state 2", [] { return Scaler_SetTVScanMode({2, 7}); }, 12, 1,
         [] { return uint32_t(Scaler_GetTVScanMode()); }, 1, "ret=-5, set TV_scan_mode flag to driver fail !!!\n"},
        {"TV scan state 0", [] { return Scaler_SetTVScanMode({0, 7}); }, 12, 0,
         [] { return Scaler_GetTVScanState2(); }, 7, "ret=-5, set TV_scan_mode flag to driver fail !!!\n"},
        {"TV scan state 1", [] { return Scaler_SetTVScanMode({1, 7}); }, 12, 0,
         [] { return Scaler_GetTVScanState(); }, 1, "ret=-5, set TV_scan_mode flag to driver fail !!!\n"},
        {"TV scan state 3", [] { return Scaler_SetTVScanMode({3, 7}); }, 12, 0,
         [] { return Scaler_GetTVScanState(); }, 3, "ret=-5, set TV_scan_mode flag to driver fail !!!\n"},
        {"ATV scan end", [] { return Scaler_SetATVScanFlag(2); }, 12, 2,
         [] { return uint32_t(Scaler_GetATVScanState()); }, 2, "ret=-5, set TV_scan_mode flag to driver fail !!!\n"},
        {"display ready", [] { return Scaler_SetDisplayReadyIRC(); }, 60, -1, [] { return 0u; }, 0,
         "ret=-5, set Display Ready IRC to ROS fail !!!\n"},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        driver().set_result(c.command, 0);
        // Subtracting the slot's offset from its address leads back to the start of the shared
        // block, where the command without a slot puts its byte. The 0xaa written there first
        // makes the expected 0 visible as a real write.
        uint8_t* blockStart = static_cast<uint8_t*>(GetRPCShareMemAddr(4)) - sim::video_scaler_driver().slot(4).offset;
        *blockStart = 0xaa;
        EXPECT_EQ(captured([&] { EXPECT_EQ(c.set(), 1); }).find("fail"), std::string::npos);
        EXPECT_EQ(last_byte(c.command), c.byte);
        if (c.byte < 0) {
            EXPECT_EQ(*blockStart, 0);
        }
        EXPECT_EQ(c.kept(), c.value);

        // The second round runs the same call with the driver answering -5, which must turn the
        // return value into 0 and print the number in the message.
        driver().set_result(c.command, -5);
        const std::string out = captured([&] { EXPECT_EQ(c.set(), 0); });
        EXPECT_NE(out.find(c.failure), std::string::npos) << out;
        EXPECT_EQ(c.kept(), c.value) << "the value stays after a refusal";
        // Several cases share command 12, so the refusal must not linger in the driver.
        driver().set_result(c.command, 0);
    }
}

// The start values, read in a process of their own.
TEST(DrvStateStart, TvScanStateStartsAtZeroAndTwo)
{
    // The exit code carries the result out of the child process: 0 if all three values match, 1
    // otherwise.
    EXPECT_EXIT(exit(Scaler_GetTVScanState() == 0 && Scaler_GetTVScanState2() == 2 && Scaler_GetTVScanMode() == 0
                         ? 0
                         : 1),
                testing::ExitedWithCode(0), "");
}

TEST_F(DrvStateTest, AtvScanStartWaitsAtMostTwentyOneSleepsForTheReturnTo2D)
{
    // With the finish flag at 0 and nothing setting it during the call, the wait runs to its
    // limit.
    Scaler_Set3D2DFinishFlag(0);
    const uint64_t before = board().clock().uptime_ns();
    const std::string out = captured([] { EXPECT_EQ(Scaler_SetATVScanFlag(1), 1); });
    const uint64_t waited = board().clock().uptime_ns() - before;
    EXPECT_GE(waited, 2100000000u) << "21 sleeps of 100 ms";
    EXPECT_LT(waited, 2200000000u);
    // The count is printed in hexadecimal: 15 is the 21 sleeps.
    EXPECT_EQ(out, "ATV auto scan start\n3D->2D finish count=15\n");
    // The flag is set once the wait gives up, although no return to 2D was reported. That is why
    // the second start below finds it set and does not sleep.
    EXPECT_EQ(Scaler_Get3D2DFinishFlag(), 1);
    EXPECT_EQ(Scaler_GetATVScanState(), 1);
    EXPECT_EQ(last_byte(12), 1);

    // Finished already: no sleep.
    const uint64_t again = board().clock().uptime_ns();
    EXPECT_EQ(captured([] { Scaler_SetATVScanFlag(1); }), "ATV auto scan start\n3D->2D finish count=0\n");
    EXPECT_LT(board().clock().uptime_ns() - again, 100000000u);

    // A refused start waits for nothing.
    Scaler_Set3D2DFinishFlag(0);
    driver().set_result(12, -1);
    EXPECT_EQ(captured([] { EXPECT_EQ(Scaler_SetATVScanFlag(1), 0); }),
              "ret=-1, set TV_scan_mode flag to driver fail !!!\n");
    // Still 0, so the refused call left before the wait that would have set it.
    EXPECT_EQ(Scaler_Get3D2DFinishFlag(), 0);
}

// ---------------------------------------------------------------------------
// Aspect ratio

TEST_F(DrvStateTest, EffectiveRatioTypeFollowsTheOverrideInThe3DModesThatTakeIt)
{
    // Modes 1 to 6 take the override; mode 0 and modes 11 to 14 keep the plain ratio type.
    const int modes[] = {0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 14};
    Scaler_SetRatioType(3);
    for (int mode : modes) {
        Scaler_Set3DModeRecord(mode);
        EXPECT_EQ(Scaler_GetEffectiveRatioType(), 3u) << "no override, mode " << mode;
    }
    Scaler_SetRatioTypeOverride(4);
    for (int mode : modes) {
        Scaler_Set3DModeRecord(mode);
        const bool plain = mode == 0 || mode >= 11;
        EXPECT_EQ(Scaler_GetEffectiveRatioType(), plain ? 3u : 4u) << "mode " << mode;
    }
    // Type 7 beats the override in mode 5 but not in mode 2, where the override 4 still applies.
    Scaler_SetRatioType(7);
    Scaler_Set3DModeRecord(5);
    EXPECT_EQ(Scaler_GetEffectiveRatioType(), 7u) << "point-to-point in mode 5";
    Scaler_Set3DModeRecord(2);
    EXPECT_EQ(Scaler_GetEffectiveRatioType(), 4u);
    EXPECT_EQ(Scaler_IsRatioType(7), 1);
    EXPECT_EQ(Scaler_GetRatioType(), 7u);
}

TEST_F(DrvStateTest, DisplayRatioTypeRefinesType8Only)
{
    for (uint32_t type = 0; type < 16; ++type) {
        Scaler_SetRatioType(type);
        // Type 8 turns into 11 by default and into 9 when the input's ratio flag or the panel's
        // setting asks for it; the other types pass through.
        EXPECT_EQ(Scaler_GetDispRatioType(), type == 8 ? 11u : type) << type;
    }
    Scaler_SetRatioType(8);
    info(0, SLR_INPUT_VO_I_RATIO, 1);
    EXPECT_EQ(Scaler_GetDispRatioType(), 9u);
    // Cleared so that the 9 expected next can come only from the panel setting.
    info(0, SLR_INPUT_VO_I_RATIO, 0);
    PANEL_PARAMETER p = default_panel();
    p.iCONFIG_BITS_15_14 = 1;
    use_panel(p);
    EXPECT_EQ(Scaler_GetDispRatioType(), 9u);
}

TEST_F(DrvStateTest, RatioWindowWithoutASizeTakesThePanelsActiveSize)
{
    PANEL_PARAMETER p = default_panel();
    p.iH_START_OFFSET = 4;
    p.iV_START_OFFSET = 2;
    use_panel(p);
    // A width of 0 discards the whole size, so the height of 300 is ignored too. The panel
    // supplies 1920 - 4 = 1916 and 1080 - 2 = 1078, while the offsets 10 and 20 are kept.
    Scaler_SetRatioWindowOffset({10, 20, 0, 300});
    const ScalerRatioWindow w = Scaler_GetRatioWindow();
    EXPECT_EQ(w.hStart, 10);
    EXPECT_EQ(w.vStart, 20);
    EXPECT_EQ(w.width, 1916);
    EXPECT_EQ(w.height, 1078);

    Scaler_SetRatioWindowOffset({1, 2, 640, 480});
    EXPECT_EQ(Scaler_GetRatioWindow().width, 640);
    EXPECT_EQ(Scaler_GetRatioWindow().height, 480);
}

// ---------------------------------------------------------------------------
// VO information

TEST_F(DrvStateTest, VoInfoIsUnchangedWhenTheFirstTwentyWordsMatch)
{
    ScalerVoInfo saved = {};
    saved.mode = 4;
    saved.h_width = 1920;
    saved.v_length = 1080;
    saved.source = 0x101;
    saved.srcFlag = 0x201;
    saved.word20 = 5;
    // The saved copy is what a fresh query gets compared with.
    Scaler_GetSavedVoInfo() = saved;

    ScalerVoInfo fresh = saved;
    // Lies behind the compared words, so the picture still counts as unchanged while the new value
    // is taken over all the same.
    fresh.word20 = 99;
    driver().set_vo_info(words_of(fresh));
    EXPECT_EQ(Scaler_UpdateVoInfo(), 1);
    EXPECT_EQ(Scaler_GetVoInfoUnchanged(), 1);
    EXPECT_EQ(Scaler_GetVoInfo().word20, 99u);
    EXPECT_EQ(Scaler_GetVoInfo().h_width, 1920u) << "converted from big-endian";
    EXPECT_EQ(Scaler_VOFrom(), 1);
    EXPECT_EQ(Scaler_GetVoSrcFlag(), 1);

    // Sits within the compared words, so this one change makes the result 0. The new information
    // is stored even so.
    fresh.force2d = 1;
    driver().set_vo_info(words_of(fresh));
    EXPECT_EQ(Scaler_UpdateVoInfo(), 0);
    EXPECT_EQ(Scaler_GetVoInfo().force2d, 1u);

    Scaler_SetVOFromLocal();
    // The source was 0x101: the 0x100 part is dropped and the low byte stays.
    EXPECT_EQ(Scaler_GetVoInfo().source, 1u);
}

// A failed query leaves what is in the slot alone: the information read last
// stays and the picture does not count as unchanged.
TEST_F(DrvStateTest, FailedVoInfoQueryKeepsTheInformationItHad)
{
    ScalerVoInfo old = {};
    old.h_width = 720;
    Scaler_GetSavedVoInfo() = old;
    driver().set_vo_info(words_of(old));
    EXPECT_EQ(Scaler_UpdateVoInfo(), 1);

    ScalerVoInfo stale = {};
    stale.h_width = 1280;
    // The driver now holds 1280 but refuses the query, so a 1280 showing up afterwards would mean
    // the failed answer had been used.
    driver().set_vo_info(words_of(stale));
    driver().set_result(18, -3);
    const std::string out = captured([] { EXPECT_EQ(Scaler_UpdateVoInfo(), 0); });
    EXPECT_EQ(out, "ret=-3, get SCALERIOC_GETVOINFOl from driver fail !!!\n");
    EXPECT_EQ(Scaler_GetVoInfo().h_width, 720u);
    // The information kept still equals the saved copy, yet a failed query must reset the
    // unchanged mark from the earlier success.
    EXPECT_EQ(Scaler_GetVoInfoUnchanged(), 0);
}

TEST_F(DrvStateTest, VoValidCountsOnlyValidNotificationsAndChecksPass)
{
    // The index lives as long as the process: counted from what it is now.
    Scaler_GetVoInfo().source = 3;
    const std::string first = captured([] { Scaler_SetVoValid(1); });
    int index = 0;
    ASSERT_EQ(sscanf(first.c_str(), "[SLR][3]Valid/Idx[1/%d]\n", &index), 1) << first;
    ASSERT_GE(index, 1) << "never 0";
    const auto line = [](int valid, int i) {
        return "[SLR][3]Valid/Idx[" + std::to_string(valid) + "/" + std::to_string(i) + "]\n";
    };
    // An invalid notification prints the current index without advancing it; the next valid one
    // moves it on by one.
    EXPECT_EQ(captured([] { Scaler_SetVoValid(0); }), line(0, index));
    EXPECT_EQ(Scaler_GetVoValid(), 0);
    EXPECT_EQ(captured([] { Scaler_SetVoValid(1); }), line(1, index + 1));

    Scaler_SetVoInfoVersion(7);
    Scaler_SetMvVersion(9);
    EXPECT_EQ(Scaler_GetVoInfoVersion(), 7u);
    EXPECT_EQ(Scaler_GetMvVersion(), 9u);
    EXPECT_EQ(Scaler_GetVoCheckOption(), 1);
    EXPECT_EQ(Scaler_GetVoNewVersion(), 0);
    EXPECT_EQ(Scaler_VoCheckSupported(12345), 1);
    EXPECT_EQ(Scaler_VoCheckAll(), 1);
}

// ---------------------------------------------------------------------------
// Small stores

TEST_F(DrvStateTest, MarginsAdcFlagsAndStores)
{
    Scaler_SetCaptureMargin(3, 140);
    // Index 4 is outside the store: the write is dropped and reading it gives 0, while index 3
    // keeps its 140.
    Scaler_SetCaptureMargin(4, 99);
    EXPECT_EQ(Scaler_GetCaptureMargin(3), 140);
    EXPECT_EQ(Scaler_GetCaptureMargin(4), 0);

    // Two flags share one byte, the ADC calibration in the low half and the YPbPr compensation in
    // the high half. Each call returns the whole byte, so the sequence runs 0x01, 0x11, 0x10, 0x00
    // and clearing one half leaves the other alone.
    EXPECT_EQ(Scaler_SetAdcCalibDone(), 0x01);
    EXPECT_EQ(Scaler_SetYPbPrCompDone(), 0x11);
    EXPECT_EQ(Scaler_GetAdcCalibDone(), 1);
    EXPECT_EQ(Scaler_GetYPbPrCompDone(), 1);
    EXPECT_EQ(Scaler_ClearAdcCalibLow(), 0x10);
    EXPECT_EQ(Scaler_GetAdcCalibDone(), 0);
    EXPECT_EQ(Scaler_ClearAdcCalibHigh(), 0x00);

    Scaler_SetZoomGuardOption(0x5a);
    EXPECT_EQ(Scaler_GetZoomGuardOption(), 0x5a);
    Scaler_SetMeasureVHeight(1081);
    EXPECT_EQ(Scaler_GetMeasureVHeight(), 1081);
    Scaler_SetPreATVCheckFailFlag(1);
    EXPECT_EQ(Scaler_GetPreATVCheckFailFlag(), 1);
    Scaler_SetPreATVCheckFailFlag(0);

    EXPECT_EQ(Scaler_IsDviInput(), 1);
    // Until this assignment the fixture's input counts as DVI; the HDMI status alone decides the
    // answer here.
    HDMI_STATUS = HDMI_STATUS_HDMI;
    EXPECT_EQ(Scaler_IsDviInput(), 0);
}

// ---------------------------------------------------------------------------
// Region of interest

struct RoiCase {
    const char* name;
    uint8_t type, from;
    bool hdmi;
    // The frequency is in tenths of a hertz, so 600 is 60 Hz.
    uint16_t mode, vFreq, width, length;
    bool interlacedStatus;
    // A recognised mode gives its height and leaves the output width and length at 0; otherwise
    // the captured size is given and the height is 0.
    uint32_t height, outWidth, outLength, rate;
    uint8_t interlaced;
};

TEST_F(DrvStateTest, RoiInfoDescribesThePictureBySourceAndMode)
{
    // Interlaced pictures outside the table have their length doubled, as 540 to 1080; VGA mode 76
    // is doubled too but is not reported as interlaced. The rate drops the tenths, 728 giving 72,
    // except near 60 Hz, where 599 gives 60. TV needs from code 2 before anything is filled in.
    const RoiCase cases[] = {
        {"HDMI 1080p60 from the table", _SRC_HDMI, 0, true, 95, 600, 1920, 1080, false, 1080, 0, 0, 60, 0},
        {"HDMI mode outside the table", _SRC_HDMI, 0, true, 120, 600, 1920, 540, true, 0, 1920, 1080, 60, 1},
        {"HDMI 720p50", _SRC_HDMI, 0, true, 92, 500, 1280, 720, false, 720, 0, 0, 50, 0},
        {"HDMI 480i: no rate", _SRC_HDMI, 0, true, 88, 599, 720, 240, true, 480, 0, 0, 0, 1},
        {"DVI takes the capture", _SRC_HDMI, 0, false, 95, 750, 1024, 768, false, 0, 1024, 768, 75, 0},
        {"VO near 60 Hz", _SRC_VO, 0, true, 0, 599, 1280, 720, false, 0, 1280, 720, 60, 0},
        {"72.8 Hz counts as 72", _SRC_VO, 0, true, 0, 728, 640, 480, false, 0, 640, 480, 72, 0},
        {"TV interlaced 576", _SRC_TV, 2, false, 89, 500, 720, 288, false, 576, 0, 0, 0, 1},
        {"AV interlaced 480", _SRC_AV, 2, false, 88, 599, 720, 240, false, 480, 0, 0, 0, 1},
        {"TV without from code 2", _SRC_TV, 1, false, 89, 500, 720, 288, false, 0, 0, 0, 0, 0},
        {"VGA interlaced mode", _SRC_VGA, 0, false, 76, 601, 1920, 540, false, 0, 1920, 1080, 60, 0},
        {"VGA progressive", _SRC_VGA, 0, false, 30, 752, 1024, 768, false, 0, 1024, 768, 75, 0},
        {"YPbPr 1080i50", _SRC_YPBPR, 0, false, 94, 500, 1920, 540, true, 1080, 0, 0, 50, 1},
        {"YPbPr outside the table", _SRC_YPBPR, 0, false, 130, 599, 1280, 360, true, 0, 1280, 720, 60, 1},
        {"other source type", 14, 0, false, 95, 600, 1920, 1080, false, 0, 0, 0, 0, 0},
    };
    for (const RoiCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_source(0, c.type, c.from);
        HDMI_STATUS = c.hdmi ? HDMI_STATUS_HDMI : 0;
        // State 2 is required for a description; the next test shows that state 1 yields none.
        info(0, SLR_INPUT_STATE, 2);
        info(0, SLR_INPUT_MODE_CURR, c.mode);
        info(0, SLR_INPUT_V_FREQ, c.vFreq);
        info(0, SLR_INPUT_ORG_IPH_ACT_WID, c.width);
        info(0, SLR_INPUT_ORG_IPV_ACT_LEN, c.length);
        Scaler_DispSetStatus(0, SLR_DISP_INTERLACE, c.interlacedStatus ? 1 : 0);
        // Starts from 7 so that an expected 0 proves the output was written.
        uint32_t height = 7, width = 7, length = 7, rate = 7;
        uint8_t interlaced = 7;
        const std::string out =
            captured([&] { EXPECT_EQ(Scaler_GetRoiInfo(0, &height, &width, &length, &interlaced, &rate), 1); });
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(width, c.outWidth);
        EXPECT_EQ(length, c.outLength);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(interlaced, c.interlaced);
        EXPECT_NE(out.find("Scaler_GetRoiInfo hz = " + std::to_string(c.rate) + "\n"), std::string::npos) << out;
    }
}

TEST_F(DrvStateTest, RoiInfoWithoutAPictureWritesNothingAndSkipsAbsentOutputs)
{
    set_source(0, _SRC_HDMI);
    HDMI_STATUS = HDMI_STATUS_HDMI;
    info(0, SLR_INPUT_STATE, 1);
    info(0, SLR_INPUT_MODE_CURR, 95);
    uint32_t height = 7, rate = 7;
    // With no picture the call returns 0, and the 7s checked below must be left as they were.
    EXPECT_EQ(captured([&] { EXPECT_EQ(Scaler_GetRoiInfo(0, &height, nullptr, nullptr, nullptr, &rate), 0); }),
              "Scaler_GetRoiInfo 1\n");
    EXPECT_EQ(height, 7u);
    EXPECT_EQ(rate, 7u);

    info(0, SLR_INPUT_STATE, 2);
    // The same call with a picture present: the outputs passed as null are skipped, and the other
    // two are filled in.
    const std::string out = captured([&] { EXPECT_EQ(Scaler_GetRoiInfo(0, &height, nullptr, nullptr, nullptr, &rate), 1); });
    EXPECT_EQ(out, "Scaler_GetRoiInfo mode = 95\nScaler_GetRoiInfo IsHDMI = 1\nScaler_GetRoiInfo hz = 60\n");
    EXPECT_EQ(height, 1080u);
    EXPECT_EQ(rate, 60u);
}

}  // namespace

}  // namespace scaler_drv_state_test
