/*
 * Checks the panel's backlight and power control on a simulated board. Levels set through
 * Panel_SetBacklightLevel are read back as a PWM duty, and the power sequences as GPIO outputs,
 * register writes and elapsed board time. The fixture starts the RPC proxy and shared memory,
 * writes the pin settings and then initialises the pin manager. The backlight range and the
 * callback outlive a test within the process, so they are put back before the next one.
 */
#include "platform/panel/panel_power.h"

#include <cstring>

#include "platform/pcb_mgr.h"
#include "scaler/control/scaler_rpc.h"
#include "sim/board/gpio_model.h"
#include "sim/board/pwm_adc_model.h"
#include "tests/platform/pcb_board_root.h"
#include "tests/common/console_capture.h"
#include "platform/pli_rpc_server.h"
#include "rpc/rpc_proxy.h"
#include "rpc/rpc_to_system.h"
#include "rpc/rpc_client.h"

namespace panel_power_test {

namespace {

constexpr PCB_PIN_DESC kBacklightPwm = 0x0032FFC800000707ull;

class PanelPowerTest : public BoardRootTest {
protected:
    void SetUp() override
    {
        BoardRootTest::SetUp();
        RPC_PROGRAM_NODE* registry = registerReplyProgram(nullptr);
        ASSERT_EQ(initRPCProxy(registry), 1);
        stdout_of([] { InitRPCShareMem(); });
        // The pin settings go in before pcbMgr_Init runs; AdjustPinLookedUpUntilFound likewise
        // runs it again after adding a pin.
        write_pin("PIN_LVDS_ON_OFF", "0x0000000000010A03");  // GPIO 10, output
        write_pin("PIN_BL_ON_OFF", "0x0000000000010B03");    // GPIO 11, output
        stdout_of([] {
            pcbMgr_Init();
            pcbMgr_InitPin(kBacklightPwm);
        });
    }

    // Sets a level and keeps what that one call printed in last_out_, replacing the text of the
    // call before. The flush comes before End so that buffered stdio text still lands in the
    // capture.
    static int level(int mode, uint32_t value)
    {
        ConsoleCapture console;
        int r = Panel_SetBacklightLevel(mode, value);
        fflush(stdout);
        last_out_ = console.End();
        return r;
    }
    void TearDown() override
    {
        // The backlight range as the program starts with it.
        stdout_of([] { Panel_SetBacklightRange(100, 0, 255, 0, 1); });
        // Shared memory goes before the proxy, the reverse of SetUp, and the base fixture goes
        // last.
        FreeRPCShareMem();
        exitRPCProxy();
        BoardRootTest::TearDown();
    }
    static uint32_t duty() { return sim::pwm_adc().pwm(7).duty; }

    static std::string last_out_;
};
std::string PanelPowerTest::last_out_;

TEST_F(PanelPowerTest, LevelMapsOntoTheDutyRange)
{
    // With the range 0..100 onto 0..255 the duty is level x 255 / 100, cut down: 50 gives 127 and
    // 40 gives 102. A refused 101 returns 0 and leaves the duty of the row before it, so the order
    // of the rows matters.
    struct Case {
        int mode;
        uint32_t level;
        int result;
        uint32_t duty;
    } cases[] = {
        {0, 50, 1, 127}, {0, 100, 1, 255}, {0, 0, 1, 0}, {0, 101, 0, 0},
        {2, 100, 1, 255}, {2, 40, 1, 102}, {2, 101, 0, 102},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(level(c.mode, c.level), c.result) << c.mode << "/" << c.level;
        EXPECT_EQ(duty(), c.duty) << c.mode << "/" << c.level;
    }
    EXPECT_TRUE(sim::gpio().is_output(112));
    EXPECT_EQ(sim::gpio().output(112), 0);  // backlight enable, active low
}

TEST_F(PanelPowerTest, DecreaseModeInvertsTheMapping)
{
    // The last argument 0 turns the slope round: duty = 200 - level x 180 / 100, so level 100
    // gives 20, level 0 gives 200 and level 50 gives 110.
    ASSERT_EQ(Panel_SetBacklightRange(100, 0, 200, 20, 0), 1);
    EXPECT_EQ(level(2, 100), 1);
    EXPECT_EQ(duty(), 20u);
    EXPECT_EQ(level(2, 0), 1);
    EXPECT_EQ(duty(), 200u);
    EXPECT_EQ(level(0, 50), 1);
    EXPECT_EQ(duty(), 200u - 90u);
}

TEST_F(PanelPowerTest, RangeRefusedUnlessOrdered)
{
    // In turn: equal user bounds, a duty maximum and a user maximum one above 255, then duty
    // bounds that are equal and reversed.
    struct Case {
        uint32_t ui_max, ui_min, act_max, act_min;
    } refused[] = {{100, 100, 255, 0}, {100, 0, 256, 0}, {256, 0, 255, 0}, {100, 0, 10, 10}, {100, 0, 10, 20}};
    for (const Case& c : refused)
        EXPECT_EQ(Panel_SetBacklightRange(c.ui_max, c.ui_min, c.act_max, c.act_min, 1), 0);
    // Nothing stored: the first range still applies.
    EXPECT_EQ(level(0, 100), 1);
    EXPECT_EQ(duty(), 255u);
}

TEST_F(PanelPowerTest, PrintsTheMapping)
{
    // Mode 0 prints the stored range and mode 2 does not. The numbers are hexadecimal: maximum 100
    // is 64, level 50 is 32 and duty 127 is 7f.
    level(0, 50);
    EXPECT_NE(last_out_.find("m_backlightLevelUiMax = 64\n"), std::string::npos);
    EXPECT_NE(last_out_.find("level=32\nmapping=7f\npanelAPI"), std::string::npos);
    level(2, 50);
    EXPECT_EQ(last_out_.find("m_backlightLevelUiMax"), std::string::npos);
}

// The pin, once found, stays found for the life of the process: a fresh one.
TEST_F(PanelPowerTest, AdjustPinLookedUpUntilFound)
{
    // The threadsafe style starts the test program anew for the child, so a pin found there is not
    // remembered in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Two misses in a row show that a failed lookup is tried again. The child reports all four
    // results through its exit code.
    EXPECT_EXIT(
        {
            const char kMissing[] = "[pcbMgr] PIN_BL_ADJ can't find";
            level(2, 10);
            bool missing1 = last_out_.find(kMissing) != std::string::npos;
            level(2, 10);
            bool missing2 = last_out_.find(kMissing) != std::string::npos;
            write_pin("PIN_BL_ADJ", "0x0000000000010304");
            stdout_of([] { pcbMgr_Init(); });
            bool found = level(2, 10) == 1 && last_out_.find("PIN_BL_ADJ") == std::string::npos;
            bool kept = level(2, 10) == 1;
            std::exit(missing1 && missing2 && found && kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The callback lambda captures nothing, so it hands its results over through these globals.
uint8_t g_callback_duty = 0;
int g_callback_calls = 0;

TEST_F(PanelPowerTest, CallbackGetsTheDutyOfEachChange)
{
    g_callback_calls = 0;
    Panel_SetBacklightCallback([](uint8_t d) {
        g_callback_duty = d;
        ++g_callback_calls;
    });
    level(0, 50);
    EXPECT_EQ(g_callback_duty, 127);
    level(0, 101);  // refused: no call
    EXPECT_EQ(g_callback_calls, 1);
    // TearDown does not clear the callback, so it is removed here; level 60 then leaves the count
    // at 1.
    Panel_SetBacklightCallback(nullptr);
    level(0, 60);
    EXPECT_EQ(g_callback_calls, 1);
}

TEST_F(PanelPowerTest, PowerOnAndOffInThePanelsOrder)
{
    level(0, 50);  // remembered duty 127
    // A value to tell the sequences apart: power-off leaves 0x100 as it is, power-on adds 0x30 and
    // keeps bit 8.
    regs().poke(0xb8000974, 0x100);
    uint64_t t0 = board().clock().uptime_ns();
    EXPECT_EQ(Panel_PowerOff(), 1);
    EXPECT_EQ(sim::gpio().output(11), 0);
    EXPECT_EQ(sim::gpio().output(10), 0);
    EXPECT_EQ(duty(), 0u);
    EXPECT_EQ(regs().peek(0xb8000974), 0x100u);
    EXPECT_EQ(board().clock().uptime_ns() - t0, 260000000u);

    t0 = board().clock().uptime_ns();
    EXPECT_EQ(Panel_PowerOn(), 1);
    EXPECT_EQ(sim::gpio().output(10), 1);
    EXPECT_EQ(sim::gpio().output(11), 1);
    EXPECT_EQ(duty(), 127u);
    EXPECT_EQ(regs().peek(0xb8000974), 0x130u);
    EXPECT_EQ(regs().peek(0xb8000964) & 0x40, 0x40u);
    EXPECT_EQ(regs().peek(0xb801bce0) & 0xFF, 0xFFu);
    EXPECT_EQ(board().clock().uptime_ns() - t0, 250000000u);

    // The LVDS pin comes on before the pads, the backlight pin last.
    auto log = regs().log();
    // Both GPIO bits sit in one register, so a later write for pin 11 may carry bit 10 too; lvds
    // therefore keeps its first match, while pads and bl keep their last. If pads or bl stays 0,
    // the comparisons below fail.
    size_t lvds = 0, pads = 0, bl = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind != sim::RegAccess::Write)
            continue;
        if (log[i].addr == 0xb801bc14 && (log[i].value & (1u << 10)) && lvds == 0)
            lvds = i;
        if (log[i].addr == 0xb8000974 && log[i].value == 0x130)
            pads = i;
        if (log[i].addr == 0xb801bc14 && (log[i].value & (1u << 11)))
            bl = i;
    }
    EXPECT_LT(lvds, pads);
    EXPECT_LT(pads, bl);
}

TEST_F(PanelPowerTest, DcrTableGoesToTheSharedSlot)
{
    EXPECT_EQ(Panel_SetDcrTable(nullptr), 0);
    // Each byte is its index plus one, which makes a shifted copy visible. Rows are five bytes
    // wide: DCR_TABLE[1][2] is byte 7, value 8, and DCR_TABLE[4][0] is byte 20, the mode.
    uint8_t table[25];
    for (int i = 0; i < 25; ++i)
        table[i] = uint8_t(i + 1);
    struct Case {
        uint8_t mode;
        const char* max_line;
    } cases[] = {{0, " [DCR] m_DCR_Max_Value=100\n"}, {1, " [DCR] m_DCR_Max_Value=40\n"}, {2, " [DCR] m_DCR_Max_Value=0\n"}};
    // Mode 1 reports the current level as its maximum, so this 40 is what its row expects; modes 0
    // and 2 give 100 and 0 whatever the level.
    level(2, 40);
    for (const Case& c : cases) {
        table[20] = c.mode;
        ConsoleCapture console;
        EXPECT_EQ(Panel_SetDcrTable(table), 1);
        fflush(stdout);
        std::string out = console.End();
        EXPECT_NE(out.find(c.max_line), std::string::npos) << out;
        EXPECT_EQ(memcmp(GetRPCShareMemAddr(SCALERIOC_DCR_TABLE), table, 25), 0);
        EXPECT_EQ(dcr_table.DCR_TABLE[4][0], c.mode);
        EXPECT_EQ(dcr_table.DCR_TABLE[1][2], 8);
    }
}

}  // namespace

}  // namespace panel_power_test
