// The magic-picture modes on a 1920 x 1080 active area: the split and window
// geometry, the processed area's colour levels under the hardware
// semaphore, the main display's saturation and hue, the signal-loss switch
// off, the display restart and the timer run.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>

#include "scaler/control/scaler_magnifier.h"
#include "scaler/control/scaler_task.h"
#include "scaler/pq/color_conv.h"
#include "sim/board/hw_semaphore.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace scaler_magnifier_test {

namespace {

constexpr uint32_t kHActive = 0xb8028120, kVActive = 0xb8028124;
constexpr uint32_t kLevels = 0xb802a804, kAreaLevels = 0xb802a840;
constexpr uint32_t kColorControl = 0xb802a000, kColorArea = 1u << 28;
constexpr uint32_t kMeasureControl = 0xb8021210, kMagnifierOn = 1u << 30;
constexpr uint32_t kSubControl = 0xb8028200, kSubWindowIndex = 0xb8028204;
constexpr uint32_t kHighlightControl = 0xb8028128, kHighlightApply = 0xb8028154;
constexpr uint32_t kHue = 0xb802a178, kMainK1 = 0xb802a718, kMainK2 = 0xb802a71c;
constexpr uint16_t kHStart = 100, kVStart = 20, kWidth = 1920, kHeight = 1080;

class MagnifierTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        neutral_main_picture();
        picture(50, 50);
        record_ = ScalerMagnifierRecord{};
        record_.panelWidth = kWidth;
        ASSERT_EQ(Scaler_RegTable(54, &record_), 1);
        regs().poke(kHActive, uint32_t(kHStart) << 16 | (kHStart + kWidth));
        regs().poke(kVActive, uint32_t(kVStart) << 16 | (kVStart + kHeight));
        Scaler_InitCommandRing();
        regs().clear_log();
    }
    void TearDown() override
    {
        quiet([] { Scaler_RestoreMagnifierLevels(); });  // no saved copy for the next test
        Scaler_StoreMagnifierTable(nullptr);
        Scaler_ClearCommands();
        sim::hw_semaphore().hold_by_firmware(false);
        ColourTest::TearDown();
    }

    static void picture(uint8_t saturation, uint8_t hue)
    {
        PicModeData& m = rec.modes[rec.currentMode];
        m.saturation = saturation;
        m.hue = hue;
    }
    static std::string program(uint8_t mode)
    {
        record_.mode = mode;
        return captured([] { mScalerSetMAG(); });
    }
    // The UV saturation registers as Color_SetUV_Sat leaves them for a value.
    static std::pair<uint32_t, uint32_t> uv_regs(uint8_t saturation)
    {
        quiet([=] { Color_SetUV_Sat(0, saturation); });
        return {reg(kMainK1), reg(kMainK2)};
    }
    static std::pair<uint32_t, uint32_t> uv_now() { return {reg(kMainK1), reg(kMainK2)}; }
    static std::vector<int> pending()
    {
        int out[SCALER_RING_ENTRIES];
        const int n = Scaler_GetPendingCommands(out, SCALER_RING_ENTRIES);
        return std::vector<int>(out, out + n);
    }

    static inline ScalerMagnifierRecord record_ = {};
};

TEST_F(MagnifierTest, ModesProgramTheirAreaAndRecordTheAppliedMode)
{
    struct Case {
        uint8_t mode;
        bool areaColor;  // bit 28 of the colour control afterwards
        uint8_t applied;
        bool magnifierOn;
    } cases[] = {
        {1, false, 1, true}, {2, true, 1, true}, {3, true, 3, true}, {4, false, 4, true},
        {5, true, 5, true},  {6, false, 6, true}, {7, false, 7, false}, {8, false, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        regs().poke(kColorControl, 0);
        regs().poke(kMeasureControl, 0);
        record_.appliedMode = 0;
        record_.active = 0;
        const std::string out = program(c.mode);
        EXPECT_NE(out.find("mScalerSetMAG()=" + std::to_string(c.mode) + "\n"), std::string::npos) << out;
        EXPECT_EQ((reg(kColorControl) & kColorArea) != 0, c.areaColor);
        EXPECT_EQ(record_.appliedMode, c.applied);
        EXPECT_EQ((reg(kMeasureControl) & kMagnifierOn) != 0, c.magnifierOn);
        EXPECT_EQ(record_.active, c.magnifierOn ? 1 : 0);
    }
}

TEST_F(MagnifierTest, SplitAndWindowGeometry)
{
    program(1);
    // The right half of the active area.
    EXPECT_EQ(record_.split[0], kHStart + kWidth / 2);
    EXPECT_EQ(record_.split[1], kVStart);
    EXPECT_EQ(record_.split[2], kHStart + kWidth);
    EXPECT_EQ(record_.split[3], kVStart + kHeight);
    EXPECT_EQ(reg(kSubControl), 0x00010000u) << "the sub display's first window";
    EXPECT_EQ(reg(kSubWindowIndex) & 0xffff0003u, 1u);
    EXPECT_EQ(reg(kHighlightControl) & 7u, 3u) << "the split area takes the processed colour";
    EXPECT_FALSE(writes(kHighlightApply).empty());

    // Modes 4 and 5 from the active start to the 1920-panel end point
    // (1920 - 5 x 240, 1080 - 3 x 240).
    program(4);
    EXPECT_EQ(record_.window[0], kHStart);
    EXPECT_EQ(record_.window[1], kVStart);
    EXPECT_EQ(record_.window[2], 720);
    EXPECT_EQ(record_.window[3], 360);
    // Mode 6: a 480 x 120 window (1920 - 3 x 480, 1080 - 2 x 480) in the
    // middle of the active size.
    program(6);
    EXPECT_EQ(record_.window[0], 960 - 240);
    EXPECT_EQ(record_.window[1], 540 - 60);
    EXPECT_EQ(record_.window[2], 960 + 240);
    EXPECT_EQ(record_.window[3], 540 + 60);
}

TEST_F(MagnifierTest, AreaLevelsAreThePictureLevelsLessEightUnderTheSemaphore)
{
    struct Case {
        uint8_t mode;
        uint32_t levels, area;  // 0: not written
    } cases[] = {
        {1, 0, 0xab787878},        {2, 0, 0xab787878}, {3, 0, 0xab787878}, {6, 0, 0xab787878},
        {1, 0x00102030, 0xab081828}, {4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << std::hex << c.levels);
        regs().poke(kLevels, c.levels);
        regs().poke(kAreaLevels, 0xab000000);
        regs().clear_log();
        const int grants = sim::hw_semaphore().grants();
        program(c.mode);
        const std::vector<uint32_t> w = writes(kAreaLevels);
        if (c.area == 0) {
            EXPECT_TRUE(w.empty());
            continue;
        }
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.front(), c.area);
        EXPECT_GT(sim::hw_semaphore().grants(), grants);
        EXPECT_FALSE(sim::hw_semaphore().held()) << "released after the write";
    }

    // A semaphore the firmware never gives up: the write is skipped after a
    // bounded wait and the mode is programmed all the same.
    sim::hw_semaphore().hold_by_firmware(true);
    regs().clear_log();
    const std::string out = program(2);
    EXPECT_NE(out.find("mScalerSetMAG: hardware semaphore not granted"), std::string::npos) << out;
    EXPECT_TRUE(writes(kAreaLevels).empty());
    EXPECT_EQ(record_.appliedMode, 1);
}

TEST_F(MagnifierTest, SaturationAndHueOfTheMode)
{
    struct Case {
        uint8_t mode, saturation, hue;
        uint8_t applied;   // the curve's output for the adjusted saturation
        uint32_t hueField; // 11-bit two's complement of (50 - hue) x 2.1
    } cases[] = {
        {8, 80, 50, 255, 0},           // 80 + 30 = 110, at most 100
        {0, 5, 50, 0, 0},              // 5 - 10, at least 0
        {7, 80, 40, 204, 21},          // unchanged: 128 + 127 x 30 / 50
        {3, 20, 60, 51, 0x800 - 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        picture(c.saturation, c.hue);
        program(c.mode);
        const auto applied = uv_now();
        EXPECT_EQ(reg(kHue) & 0x7ff, c.hueField);
        EXPECT_EQ(applied, uv_regs(c.applied));
    }
    // Display 1 and a source without curves are left alone.
    regs().clear_log();
    Scaler_ApplyMagnifierColor(1, 8);
    rec.has[COLOR_CALLBACK_PICTURE_CURVE] = false;
    Scaler_ApplyMagnifierColor(0, 8);
    EXPECT_TRUE(writes(kMainK1).empty());
}

TEST_F(MagnifierTest, ModeZeroAndModesAboveEightRestoreTheLevels)
{
    program(3);
    regs().clear_log();
    // Above 8: the levels back, the highlight and sub display off; nothing
    // else, and the applied mode stays.
    program(9);
    EXPECT_FALSE(writes(kAreaLevels).empty()) << "restored";
    EXPECT_EQ(reg(kSubControl) >> 16, 0u);
    EXPECT_EQ(record_.appliedMode, 3);
    EXPECT_EQ(record_.active, 1);

    // Off after a mode: flags below 128 lose their low nibble, the levels
    // are restored and the magnifier is off.
    record_.flags = 0x5a;
    regs().clear_log();
    program(0);
    EXPECT_EQ(record_.flags, 0x50);
    EXPECT_FALSE(writes(kAreaLevels).empty());
    EXPECT_EQ(reg(kMeasureControl) & kMagnifierOn, 0u);
    EXPECT_EQ(record_.appliedMode, 0);
    // Off again: nothing to restore; flags from 128 are kept.
    record_.flags = 0x8a;
    regs().clear_log();
    program(0);
    EXPECT_TRUE(writes(kAreaLevels).empty());
    EXPECT_EQ(record_.flags, 0x8a);
}

TEST_F(MagnifierTest, SignalLossSwitchesAModeOff)
{
    regs().clear_log();
    EXPECT_EQ(Scaler_MagnifierOffOnSignalLoss(), 0) << "mode 0";
    EXPECT_TRUE(written_registers().empty());

    program(5);
    record_.flags = 0x37;
    int off = 0;
    quiet([&] { off = Scaler_MagnifierOffOnSignalLoss(); });
    EXPECT_EQ(off, 1);
    EXPECT_EQ(record_.mode, 0);
    EXPECT_EQ(record_.flags, 0x30);
    EXPECT_EQ(reg(kMeasureControl) & kMagnifierOn, 0u);
    EXPECT_EQ(reg(kSubControl) >> 16, 0u);
}

TEST_F(MagnifierTest, UnregisteredRecordIsRefused)
{
    Scaler_StoreMagnifierTable(nullptr);
    regs().clear_log();
    std::string out = captured([] { mScalerSetMAG(); });
    EXPECT_NE(out.find("mScalerSetMAG: no magnifier record registered"), std::string::npos) << out;
    out = captured([] { EXPECT_EQ(mScalerSetMAG_wrap(0, 0), 0); });
    EXPECT_NE(out.find("no magnifier record registered"), std::string::npos) << out;
    EXPECT_EQ(Scaler_MagnifierOffOnSignalLoss(), 0);
    EXPECT_TRUE(written_registers().empty());
}

// The timer run finds the scaler mutex held (by the task, or here the test):
// it changes nothing and comes back; once free it programs the mode.
TEST_F(MagnifierTest, TimerRunWaitsForTheScalerMutex)
{
    record_.mode = 2;
    Scaler_LockMutex();
    std::string out = captured([] { EXPECT_EQ(mScalerSetMAG_wrap(0, 0), 0); });
    Scaler_UnlockMutex();
    EXPECT_EQ(out.find("mScalerSetMAG()"), std::string::npos) << out;
    uint32_t ms = 0;
    VL_TIMER_CALLBACK routine = nullptr;
    ASSERT_TRUE(Scaler_TimerGetArmed(SCALER_TIMER_MAGIC_PICTURE, &ms, &routine));
    EXPECT_EQ(routine, &mScalerSetMAG_wrap);
    EXPECT_GT(ms, 0u);
    Scaler_TimerCancel(SCALER_TIMER_MAGIC_PICTURE);

    out = captured([] { EXPECT_EQ(mScalerSetMAG_wrap(0, 0), 0); });
    EXPECT_NE(out.find("mScalerSetMAG()=2\n"), std::string::npos) << out;
    EXPECT_EQ(record_.appliedMode, 1);
    EXPECT_FALSE(Scaler_TimerGetArmed(SCALER_TIMER_MAGIC_PICTURE, &ms, &routine));
    // The mutex is free again afterwards.
    ASSERT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0);
    Scaler_UnlockMutex();
}

TEST_F(MagnifierTest, RestartDisplayReplacesTheChecksWithASourceChange)
{
    struct Case {
        std::function<void()> restart;
        int check, change;
    } cases[] = {
        {[] { Scaler_RestartDisplay(0); }, _UI2FL_MAIN_TICK, _UI2FL_MAIN_SRC_CHANGE},
        {[] { Scaler_RestartDisplay(1); }, _UI2FL_SUB_TICK, _UI2FL_SUB_SRC_CHANGE},
        {[] { Scaler_RestartDisplay(uint8_t(0x100)); }, _UI2FL_MAIN_TICK, _UI2FL_MAIN_SRC_CHANGE},
        {[] { Scaler_RestartDisplayWord(0x100); }, _UI2FL_SUB_TICK, _UI2FL_SUB_SRC_CHANGE},
        {[] { Scaler_RestartDisplayLocked(0); }, _UI2FL_MAIN_TICK, _UI2FL_MAIN_SRC_CHANGE},
    };
    for (const Case& c : cases) {
        Scaler_ClearCommands();
        Scaler_PostCommand(c.check);
        Scaler_PostCommand(_UI2FL_SWAP);
        c.restart();
        EXPECT_EQ(pending(), (std::vector<int>{_UI2FL_SWAP, c.change})) << c.check;
    }
}

}  // namespace

}  // namespace scaler_magnifier_test
