// The media-playback (VO) row of the mode state machine against the video
// firmware's scaler driver: the VO information read and decoded, its 3D
// part, the stability check, the video-out DMA switch and the frame-sync
// decision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/modestate/modestate_vo.h"
#include "scaler/control/scaler_task.h"
#include "scaler/display/scaler_3d.h"
#include "scaler/display/scaler_disp_info.h"
#include "scaler/display/scaler_vo_info.h"
#include "sim/video/video_scaler_driver.h"
#include "tests/scaler_display/scaler_app_fixture.h"

namespace modestate_vo_test {

namespace {

using VoWords = sim::VideoScalerDriver::VoInfo;

// Indexes into the firmware's raw VO information words. The values run on by one from 0, so
// kSource is 13; the explicit 15 and 18 step over words these tests do not name, and kWord20 lands
// on 20. A name inserted in a run shifts the ones after it up to the next explicit value.
enum : size_t { kMode = 0, kHStart, kVStart, kHWidth, kVLength, kHTotal, kVTotal, kChroma, kProgressive,
                kHFreq, kVFreq, kPixelClock, kIRatio, kSource, kAfd = 15, kMode3d = 18, kForce2d, kWord20 };

// A 1080p60 picture of VO mode 10.
VoWords picture()
{
    // Words not set below stay 0, kMode3d and kForce2d among them, so the base picture is plain 2D
    // until a test changes it.
    VoWords w{};
    w[kMode] = 10;
    w[kHStart] = 192;
    w[kVStart] = 41;
    w[kHWidth] = 1920;
    w[kVLength] = 1080;
    w[kHTotal] = 2200;
    w[kVTotal] = 1125;
    w[kChroma] = 1;
    w[kProgressive] = 1;
    // The rates are in tenths: 148500000 / 2200 is 67500 lines a second, stored as 675 (67.5 kHz),
    // and 67500 / 1125 is 60 frames a second, stored as 600.
    w[kHFreq] = 675;
    w[kVFreq] = 600;
    w[kPixelClock] = 148500000;
    w[kIRatio] = 3;
    w[kAfd] = 8;
    return w;
}

// Fixture that puts VO on both displays and makes the main one current. The handlers keep their
// flags in global state, so both SetUp and TearDown clear them; a flag left set would change the
// result of the next test. The helpers run a handler with its output captured, which lets a test
// check the return value and the log text together.
class VoRowTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        // A 2D panel is the default here; the two 3D tests switch to the 3D panel themselves after
        // this has run.
        use_panel(panel_2d());
        // The row count has to be read before the next line installs the two-row table, because
        // TearDown hands it back to Scaler_InitDispInfo.
        savedCount_ = Scaler_GetInputSrcCount();
        quiet([] { Scaler_InitDispInfo(kRows, 2, 0, 1); });  // both displays show VO
        Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
        clear_flags();
    }
    void TearDown() override
    {
        clear_flags();
        quiet([] { Scaler_InitDispInfo(kRows, savedCount_, 0, 0); });
        // Command 69 goes back to -1 and not to 0, since a 0 from that query means "no signal" and
        // would make later stability checks answer unstable.
        for (uint32_t c : {18u, 19u, 20u, 69u})
            driver().set_result(c, c == 69 ? -1 : 0);
        // Drops the refusing answer that the release test installs, so that it does not outlive
        // that test.
        video().set_answer(3127, nullptr);
        ScalerAppTest::TearDown();
    }
    static void clear_flags()
    {
        CVoClearInfoFailFlag();
        CVoClearVoReadyFlag();
        CVoSetInfoFetchHold(0);
        CVoSetCheckHold(0);
        CVoSetReleaseFlag(0);
        Scaler_SetVoInfoUnchanged(0);
    }
    static sim::VideoScalerDriver& driver() { return sim::video_scaler_driver(); }
    // Counts over the whole command log, which may already hold earlier commands. Tests therefore
    // take the count before a step and compare the difference.
    static size_t sent(uint32_t command)
    {
        size_t n = 0;
        for (const sim::ScalerDrvCommand& c : driver().commands())
            n += c.command == command ? 1 : 0;
        return n;
    }
    static uint8_t detect(std::string* log = nullptr)
    {
        uint8_t r = 0;
        const std::string out = captured([&] { r = CUSBDetectMode(nullptr); });
        if (log != nullptr)
            *log = out;
        return r;
    }
    static uint8_t check_mode(std::string* log = nullptr)
    {
        uint8_t r = 0;
        const std::string out = captured([&] { r = CVoCheckMode(nullptr); });
        if (log != nullptr)
            *log = out;
        return r;
    }
    // Reads the main display whichever display is current, so a result does not depend on
    // Scaler_SetCurDisplay.
    static uint32_t field(uint32_t f) { return Scaler_DispGetInputInfoByDisp(SLR_MAIN_DISPLAY, f); }
    // Looks at the raw bytes of the record, so a field added later is covered without a change
    // here. Any padding is compared too, which means the record has to be cleared as a block.
    static bool record_zeroed()
    {
        const ScalerVoInfo& vo = Scaler_GetVoInfo();
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&vo);
        for (size_t i = 0; i < sizeof vo; ++i)
            if (b[i] != 0)
                return false;
        return true;
    }
    static bool has(const std::string& log, const char* text) { return log.find(text) != std::string::npos; }

    // Static so that the captureless lambdas given to quiet() can use it; a plain member would
    // need this to be captured. The same holds for kRows.
    static inline uint8_t savedCount_;
    // The source sits in the high byte of the 16-bit column, hence the shift by 8.
    static inline const InputSrcTableRow kRows[2] = {
        {0, uint16_t(_SRC_VO << 8), 0, 0, 5, nullptr, 0},
        {0, uint16_t(_SRC_VO << 8), 0, 0, 5, nullptr, 0},
    };
};

}  // namespace

// ---------------------------------------------------------------------------
// Detection.

TEST_F(VoRowTest, ModesMapToTheirModeIdsAndTheRecordIsDecoded)
{
    // Indexed by VO mode. The mapping is not a plain offset: modes 0 and 1 share id 88, and modes
    // 2 and 3 give 90 and 89, in swapped order. From mode 4 on the id is the mode plus 87.
    const uint32_t ids[11] = {88, 88, 90, 89, 91, 92, 93, 94, 95, 96, 97};
    for (uint32_t mode = 0; mode <= 10; ++mode) {
        VoWords w = picture();
        w[kMode] = mode;
        driver().set_vo_info(w);
        EXPECT_EQ(detect(), _MODE_SUCCESS) << mode;
        EXPECT_EQ(field(SLR_INPUT_MODE_CURR), ids[mode]) << mode;
    }
    // From here on the checks see what the last pass left, the mode 10 picture, so the expected
    // values are those set in picture().
    EXPECT_EQ(Scaler_GetTaskPeriod(), 10);
    EXPECT_EQ(field(SLR_INPUT_ORG_IPH_ACT_STA), 192u);
    EXPECT_EQ(field(SLR_INPUT_ORG_IPV_ACT_STA), 41u);
    EXPECT_EQ(field(SLR_INPUT_ORG_IPH_ACT_WID), 1920u);
    EXPECT_EQ(field(SLR_INPUT_ORG_IPV_ACT_LEN), 1080u);
    EXPECT_EQ(field(SLR_INPUT_H_LEN), 2200u);
    EXPECT_EQ(field(SLR_INPUT_V_LEN), 1125u);
    EXPECT_EQ(field(SLR_INPUT_H_FREQ), 675u);
    EXPECT_EQ(field(SLR_INPUT_V_FREQ), 600u);
    EXPECT_EQ(field(SLR_INPUT_VO_I_RATIO), 3u);
    EXPECT_EQ(field(SLR_INPUT_VO_AFD), 8u);
    EXPECT_EQ(Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_422), 1u);
    EXPECT_EQ(Scaler_DispGetStatus(SLR_MAIN_DISPLAY, SLR_DISP_INTERLACE), 0u);
    EXPECT_EQ(Scaler_GetSavedVoInfo().h_width, 1920u) << "the accepted record is saved";
}

TEST_F(VoRowTest, UnknownModeOrChromaFormatClearsTheRecord)
{
    // Each row breaks one word and keeps the other valid: 11 is the first value past the eleven
    // known modes, and chroma 2 comes with the valid mode 0.
    const struct {
        uint32_t mode, chroma;
        const char* message;
    } cases[] = {
        {11, 0, "unknown display mode!!!"},
        {0, 2, "impossible chorma format!!!"},
    };
    for (const auto& c : cases) {
        VoWords w = picture();
        w[kMode] = c.mode;
        w[kChroma] = c.chroma;
        driver().set_vo_info(w);
        // Starts from the period of a successful detection, so that the 100 checked below must
        // have been set by the failing one.
        Scaler_SetTaskPeriod(10);
        std::string log;
        EXPECT_EQ(detect(&log), _MODE_NOSIGNAL) << c.message;
        EXPECT_TRUE(has(log, c.message)) << log;
        EXPECT_TRUE(record_zeroed()) << c.message;
        EXPECT_EQ(Scaler_GetTaskPeriod(), 100) << c.message;
    }
}

TEST_F(VoRowTest, FailedReadMarksTheInformationFailedUnlessAVoReadyCame)
{
    driver().set_vo_info(picture());
    driver().set_result(18, -1);
    // Command 18, the read itself, fails in all three rows. What varies is whether a VO-ready
    // notice came, which keeps the failed flag at 0, and what the no-signal query answers, which
    // decides whether the fail count survives.
    const struct {
        bool voReady;
        int noSignal;
        int failedFlag;
        uint32_t failCount;
    } cases[] = {
        {false, -1, 1, 7},  // the no-signal query fails: the fail count stays
        {true, -1, 0, 7},
        {false, 0, 1, 0},   // the firmware reports no signal: the count is reset
    };
    for (const auto& c : cases) {
        clear_flags();
        if (c.voReady)
            CVoSetVoReadyFlag();
        driver().set_result(69, c.noSignal);
        // Seeded with a value that is neither 0 nor 1, so an untouched count can be told from a
        // reset one.
        info(SLR_MAIN_DISPLAY, SLR_INPUT_FAIL_COUNT, 7);
        std::string log;
        EXPECT_EQ(detect(&log), _MODE_NOSIGNAL);
        EXPECT_TRUE(has(log, "get VO info from driver fail !!!")) << log;
        EXPECT_EQ(CVoGetInfoFailFlag(), c.failedFlag) << c.voReady;
        EXPECT_EQ(field(SLR_INPUT_FAIL_COUNT), c.failCount) << c.noSignal;
        EXPECT_TRUE(record_zeroed());
        EXPECT_EQ(Scaler_GetTaskPeriod(), 100);
    }
    // While the fetch hold is set nothing is asked.
    const size_t reads = sent(18);
    CVoSetInfoFetchHold(1);
    // The period is put back to 10 because the loop left it at 100; the held path has to slow the
    // task down by itself.
    Scaler_SetTaskPeriod(10);
    EXPECT_EQ(detect(), _MODE_NOSIGNAL);
    EXPECT_EQ(sent(18), reads);
    EXPECT_EQ(Scaler_GetTaskPeriod(), 100);
}

TEST_F(VoRowTest, ThreeDPictureOnAThreeDPanel)
{
    use_panel(default_panel());  // 3D, pattern retarder, 120 Hz
    // The id moves from 94 to 95 when three conditions hold together: an interlaced picture, a
    // rate above 110.0 Hz and a width above the limit of its 3D kind, 900 for kind 1 and 1800 for
    // kind 2. The rows next to a passing one miss a single condition, by one unit where it is a
    // number. The firmware's kinds 1, 2, 3 and 4 are recorded as 2, 3, 1 and 6.
    const struct {
        uint32_t mode3d, hWidth, progressive, vFreq;
        uint32_t modeId;
        int record;
    } cases[] = {
        {1, 901, 0, 1101, 95, 2},
        {1, 900, 0, 1101, 94, 2},  // not wide enough: the mode id of word 0 stays
        {1, 901, 1, 1101, 94, 2},
        {1, 901, 0, 1100, 94, 2},
        {2, 1801, 0, 1101, 95, 3},
        {2, 1800, 0, 1101, 94, 3},
        {3, 1920, 0, 1200, 94, 1},
        {4, 1801, 0, 1101, 95, 6},
    };
    for (const auto& c : cases) {
        // The 3D mode is global, so it is cleared for each row; otherwise a row could pass on what
        // the previous one recorded.
        set_3d(0, 0, 0);
        VoWords w = picture();
        w[kMode] = 7;  // 94
        w[kMode3d] = c.mode3d;
        w[kHWidth] = c.hWidth;
        w[kProgressive] = c.progressive;
        w[kVFreq] = c.vFreq;
        driver().set_vo_info(w);
        const size_t infos = sent(97);
        EXPECT_EQ(detect(), _MODE_SUCCESS);
        const std::string at = std::to_string(c.mode3d) + "/" + std::to_string(c.hWidth);
        EXPECT_EQ(field(SLR_INPUT_MODE_CURR), c.modeId) << at;
        EXPECT_EQ(Scaler_Get3DMode(), c.record) << at;
        EXPECT_EQ(GET_HDMI_3DTYPE(Scaler3DMode), HDMI3D_RSV0) << at;
        EXPECT_EQ(GET_IS3DFMT(Scaler3DMode), 2) << "a pattern-retarder panel " << at;
        EXPECT_EQ(Scaler_Get3DInfo(SLR_3D_TYPE), 2u) << at;
        EXPECT_EQ(sent(97), infos + 1) << "the 3D information goes to the firmware " << at;
    }
    set_3d(0, 0, 0);
}

TEST_F(VoRowTest, ForcedTwoDOnlyMarksTheStructure)
{
    use_panel(default_panel());
    set_3d(0, 0, 0);
    VoWords w = picture();
    w[kMode3d] = 2;
    // Same 3D kind as in the test above, but with the force word set: the structure bits take 15
    // << 2 = 60, no 3D mode is recorded and command 97 is not sent.
    w[kForce2d] = 1;
    driver().set_vo_info(w);
    const size_t infos = sent(97);
    EXPECT_EQ(detect(), _MODE_SUCCESS);
    EXPECT_EQ(Scaler3DMode, 15u << 2) << "structure bits 15, kind 0";
    EXPECT_EQ(Scaler_Get3DMode(), 0);
    EXPECT_EQ(sent(97), infos);
    set_3d(0, 0, 0);
}

// ---------------------------------------------------------------------------
// Stability check.

TEST_F(VoRowTest, CheckHoldAnswersStableWithoutAsking)
{
    CVoSetCheckHold(1);
    // The force is set while the hold is on, to show that the hold wins and also uses the force
    // up.
    CVoForceUnstable();
    const size_t commands = driver().commands().size();
    EXPECT_EQ(check_mode(), 1);
    EXPECT_EQ(driver().commands().size(), commands);
    // The hold cleared the force: the next check asks and finds it stable.
    CVoSetCheckHold(0);
    driver().set_vo_info(picture());
    // The check compares against the record of the last detection, so one has to be taken before
    // the answer "stable" can be expected.
    detect();
    EXPECT_EQ(check_mode(), 1);
}

TEST_F(VoRowTest, OnlyTheComparedWordsMakeTheTimingUnstable)
{
    driver().set_vo_info(picture());
    ASSERT_EQ(detect(), _MODE_SUCCESS);
    VoWords w = picture();
    // This word differs from the detected record but takes no part in the comparison, so the
    // timing still counts as the same.
    w[kWord20] = 1234;
    driver().set_vo_info(w);
    std::string log;
    EXPECT_EQ(check_mode(&log), 1) << log;
    EXPECT_TRUE(has(log, "enter the same timing valid/vo/idx[1/")) << log;

    // One clock more in the line total, 2201 against 2200, is enough: the comparison has no
    // tolerance for this word. The changed kWord20 stays in place and is already known to be
    // harmless.
    w[kHTotal] = 2201;
    driver().set_vo_info(w);
    EXPECT_EQ(check_mode(&log), 0);
    EXPECT_TRUE(has(log, "[CVoCheckMode] new vo info[")) << log;
    EXPECT_EQ(Scaler_GetVoInfoUnchanged(), 0);
}

TEST_F(VoRowTest, NoSignalOrTheApplicationMakeItUnstable)
{
    driver().set_vo_info(picture());
    ASSERT_EQ(detect(), _MODE_SUCCESS);
    std::string log;
    // For this query 0 means the firmware reports no signal, and -1 means it does not. The picture
    // itself is unchanged, so the answer alone turns the check unstable.
    driver().set_result(69, 0);
    EXPECT_EQ(check_mode(&log), 0);
    EXPECT_TRUE(has(log, "[CVoCheckMode] No signal status\n")) << log;
    driver().set_result(69, -1);
    EXPECT_EQ(check_mode(), 1);

    CVoForceUnstable();
    EXPECT_EQ(check_mode(&log), 0);
    EXPECT_TRUE(has(log, "[CVoCheckMode] AP force to unstable\n")) << log;
    EXPECT_EQ(check_mode(), 1) << "the force lasts one check";
}

// ---------------------------------------------------------------------------
// Start, release and the video-out DMA.

TEST_F(VoRowTest, InitialAsksForTheInformationAndSwitchesTheDmaOn)
{
    const size_t resends = sent(20);
    const size_t calls = payloads(3127).size();
    // Simulated board time. The last check of this test needs it to advance by at least 200000000
    // ns, so CVoInitial has to wait 200 ms or more.
    const uint64_t t0 = board().clock().uptime_ns();
    const std::string log = captured([] { CVoInitial(nullptr); });
    EXPECT_TRUE(has(log, "CVoInitial"));
    EXPECT_EQ(sent(20), resends + 1);
    const std::vector<sim::RpcBytes> sentDma = payloads(3127);
    ASSERT_EQ(sentDma.size(), calls + 1);
    // A 32-bit 0, then the byte.
    const sim::RpcBytes& p = sentDma.back();
    ASSERT_GE(p.size(), 5u);
    EXPECT_EQ(sim::RpcBytes(p.begin(), p.begin() + 4), (sim::RpcBytes{0, 0, 0, 0}));
    EXPECT_EQ(p[4], 1);
    EXPECT_GE(board().clock().uptime_ns() - t0, 200000000u);
}

TEST_F(VoRowTest, ReleaseSwitchesTheDmaOffOnlyWhenAsked)
{
    // Without the release flag CVoRelease must not touch the DMA, so the call count is the first
    // thing compared; after the flag is set it must grow by exactly one.
    size_t calls = payloads(3127).size();
    quiet([] { CVoRelease(nullptr); });
    EXPECT_EQ(payloads(3127).size(), calls);
    CVoSetReleaseFlag(1);
    quiet([] { CVoRelease(nullptr); });
    ASSERT_EQ(payloads(3127).size(), ++calls);
    EXPECT_EQ(payloads(3127).back()[4], 0);

    // A refused switch is reported and the handler goes on.
    video().set_answer(3127, [](const sim::RpcBytes&) { return RpcTest::word(0xffffffff); });
    // The answer is 0xffffffff, yet the function still returns 1. The log line is the sign of the
    // failure, so a caller cannot learn of it from the result.
    int r = 0;
    const std::string log = captured([&] { r = CVoVodmaEnable(1); });
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(has(log, "VIDEO_RPC_VOUT_ToAgent_VodmaEnable_0  fail")) << log;
}

// ---------------------------------------------------------------------------
// Frame sync.

TEST_F(VoRowTest, FrameSyncForTheInterlacedAndFastModesOfTheMainDisplay)
{
    // Mode ids 94 to 97 turn frame sync on and 93 does not. PIP type 7 still allows it while 8
    // does not, and 300 is 30.0 Hz. That row starts from 1 to show that the flag is really cleared
    // and not just left alone.
    const struct {
        uint8_t display;
        uint32_t modeId, vFreq, pipType;
        uint16_t before, after;
    } cases[] = {
        {0, 94, 600, 0, 0, 1},
        {0, 95, 600, 0, 0, 1},
        {0, 96, 600, 0, 0, 1},
        {0, 97, 600, 7, 0, 1},
        {0, 95, 600, 8, 0, 0},   // small multi-picture windows
        {0, 93, 600, 0, 0, 0},
        {0, 95, 300, 0, 1, 0},   // below 31 Hz: double DVS, free run
        {1, 95, 600, 0, 0, 0},   // the sub display is left alone
    };
    for (const auto& c : cases) {
        // CVoDecideFrameSync takes no argument and works on the current display, so the display
        // has to be selected before the call.
        Scaler_SetCurDisplay(c.display);
        info(c.display, SLR_INPUT_MODE_CURR, uint16_t(c.modeId));
        info(c.display, SLR_INPUT_V_FREQ, uint16_t(c.vFreq));
        info(c.display, SLR_INPUT_FRAMESYNC, c.before);
        Scaler_PipSetInfo(SLR_PIP_TYPE, c.pipType);
        quiet([] { CVoDecideFrameSync(); });
        EXPECT_EQ(Scaler_DispGetInputInfoByDisp(c.display, SLR_INPUT_FRAMESYNC), c.after)
            << int(c.display) << "/" << c.modeId << "/" << c.vFreq << "/" << c.pipType;
    }
    // The PIP type and the current display are global and are put back for the tests that follow.
    Scaler_PipSetInfo(SLR_PIP_TYPE, 0);
    Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
}

}  // namespace modestate_vo_test
