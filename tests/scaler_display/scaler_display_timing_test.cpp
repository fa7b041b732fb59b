/*
 * Exercises the display start-up and the timing, window, freeze and clock calls against simulated
 * registers. A test pokes starting values, usually clears the access log, makes one driver call
 * and then checks the values left behind or, where order matters, the logged writes. One fixture
 * builds a board with a pin table for the start-up, the other uses the application fixture with a
 * panel already in place. Settings such as the 3D mode, the main origin and the re-setup flag
 * outlast a call, so later steps in a test build on earlier ones or undo them first.
 */
#include "scaler/display/scaler_display.h"

#include "platform/pcb_mgr.h"
#include "scaler/control/scaler_background.h"
#include "sim/video/panel_model.h"
#include "tests/platform/pcb_board_root.h"
#include "tests/scaler_display/scaler_app_fixture.h"
#include "tests/common/console_capture.h"

namespace scaler_display_timing_test {

namespace {

// Holds 0xabcd2379 once the display has been brought up. Finding that value at the start makes the
// start-up take its short path.
constexpr uint32_t kHandOver = 0xb806012c;
constexpr uint32_t kGpioOut = 0xb801bc14;
constexpr uint32_t kTiming = 0xb8028000;
constexpr uint32_t kDoubleBuffer = 0xb8028028;
constexpr uint32_t kMainControl = 0xb8028100;

// Gives the values written to one register in the order they were written, leaving out reads. A
// repeated write stays visible here, whereas peek would show the last value alone.
std::vector<uint32_t> written(const std::vector<sim::RegAccess>& log, uint32_t reg)
{
    std::vector<uint32_t> out;
    for (const sim::RegAccess& a : log)
        if (a.kind == sim::RegAccess::Write && a.addr == reg)
            out.push_back(a.value);
    return out;
}

// The display start-up on a board with its pin table.
class DisplayInitTest : public BoardRootTest {
protected:
    void SetUp() override
    {
        BoardRootTest::SetUp();
        Scaler_InitForceBg();
        regs().poke(0xb802801c, 0);  // every line wait ends at once
    }
    void TearDown() override
    {
        // A test hands over the address of its own local struct, so the panel setting is reset
        // here instead of being left for the next test.
        Panel_SetParameter(nullptr, 0);
        BoardRootTest::TearDown();
    }
    // The pin entries have to be written before pcbMgr_Init runs, and a later change to an entry
    // needs another pcbMgr_Init, as the missing-pin test does. With backlight false its entry is
    // not written at all.
    void pins(bool backlight = true)
    {
        write_pin("PIN_LVDS_ON_OFF", "0x0000000000010A03");  // GPIO 10, output
        if (backlight)
            write_pin("PIN_BL_ON_OFF", "0x0000000000010B03");  // GPIO 11, output
        stdout_of([] { pcbMgr_Init(); });
    }
    static std::string init()
    {
        ConsoleCapture console;
        drvif_scalerdisplay_init();
        // Pushes out text still buffered in stdio before the capture ends. Without it the check on
        // the last message could miss its text.
        fflush(stdout);
        return console.End();
    }
};

TEST_F(DisplayInitTest, FourPortPanelBroughtUpInOrder)
{
    PANEL_PARAMETER p = ScalerAppTest::default_panel();
    p.iCONFIG_DISPLAY_PORT = 2;
    Panel_SetParameter(&p, sizeof p);
    pins();
    // Any value other than 0xabcd2379 would do as long as it leads to the full bring-up; this one
    // ends as 0xabcd2379, checked below.
    regs().poke(kHandOver, 0x23796666);
    // The start-up is expected to write this register once with the value it already holds, so a
    // recognisable pattern is placed here first.
    regs().poke(0xb802d008, 0x12345678);
    regs().clear_log();
    std::string out = init();
    const std::vector<sim::RegAccess> log = regs().log();

    // The landmarks of the sequence, in the order they were written.
    const std::vector<uint32_t> landmarks = {kGpioOut, kMainControl, 0xb802d008, kTiming, 0xb8028200,
                                             0xb8028110, 0xb8028114, kHandOver};
    std::vector<uint32_t> order;
    for (const sim::RegAccess& a : log) {
        if (a.kind != sim::RegAccess::Write)
            continue;
        // Consecutive writes to the same landmark collapse into one entry, and writes to other
        // registers are ignored. The GPIO register still shows up twice below because other
        // landmarks are written between the LVDS and the backlight step.
        for (uint32_t reg : landmarks)
            if (a.addr == reg && (order.empty() || order.back() != reg))
                order.push_back(reg);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{kGpioOut, kMainControl, 0xb802d008, kTiming, 0xb8028200, 0xb8028110,
                                            0xb8028114, kGpioOut, kHandOver}));
    // The second write is 0xc00, not 0x800: GPIO 11 is added while GPIO 10 stays high, so the LVDS
    // output is not dropped when the backlight comes on.
    EXPECT_EQ(written(log, kGpioOut), (std::vector<uint32_t>{1u << 10, 3u << 10})) << "LVDS, then backlight";
    EXPECT_EQ(written(log, 0xb802d008), (std::vector<uint32_t>{0x12345678}));

    // The eleven registers from 0xb8028000, one write each, in order.
    std::vector<std::pair<uint32_t, uint32_t>> table;
    bool inTable = false;
    // Recording starts at the first write to the control register and then takes the next writes
    // whatever their address, so a stray write in the middle of the table would fail the
    // comparison.
    for (const sim::RegAccess& a : log) {
        if (a.kind != sim::RegAccess::Write)
            continue;
        if (a.addr == kTiming)
            inTable = true;
        if (inTable && table.size() < 11)
            table.emplace_back(a.addr, a.value);
    }
    const uint32_t control = 0x13010400u | 1u << 22;  // display mode 1, no port bits
    // Four two-bit fields from bit 1 upwards hold 0, 1, 2 and 3, and the port setting 2 sits at
    // bit 9. Together that is 0x400 + 0x8 + 0x40 + 0x180 = 0x5c8.
    const uint32_t portWord = 2u << 9 | 0u << 1 | 1u << 3 | 2u << 5 | 3u << 7;
    // Totals are stored less one: 2200 becomes 2199 and 1125 becomes 1124. Active windows have the
    // start in the upper half and the end in the lower, so 140 + 1920 = 2060 and 16 + 1080 = 1096.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0xb8028000, control},           {0xb8028004, portWord},          {0xb8028008, 31},
        {0xb802800c, 2199u << 16 | 2198}, {0xb8028010, 5},                 {0xb8028014, 1124},
        {0xb8028018, 140u << 16 | 2060}, {0xb802801c, 16u << 16 | 1096}, {0xb8028020, 0},
        {0xb8028024, 0},                 {0xb8028028, 4},
    };
    EXPECT_EQ(table, want);
    EXPECT_EQ(regs().peek(0xb802d00c) & 0xf, 0xfu);
    EXPECT_EQ(regs().peek(0xb802d010) >> 20 & 7, 3u);
    EXPECT_EQ(regs().peek(0xb8000530), 0x02101700u) << "148.5 MHz for 2200 x 1125 at 60 Hz";
    EXPECT_EQ(regs().peek(0xb8028110), 1920u);
    EXPECT_EQ(regs().peek(0xb8028114), 1080u);
    EXPECT_EQ(regs().peek(kMainControl) & 2, 2u) << "main background forced";
    EXPECT_EQ(regs().peek(kHandOver), 0xabcd2379u);
    EXPECT_NE(out.find("Initial Display is completed. "), std::string::npos);
    // The searched text is 30 characters long with its trailing space, so the sum matches the size
    // only when nothing, not even a newline, follows it.
    EXPECT_EQ(out.find("Initial Display is completed. ") + 30, out.size()) << "the last line";
}

TEST_F(DisplayInitTest, PanelAlreadyUpOnlyForcesTheBackground)
{
    pins();
    // The value a full bring-up leaves behind. With it in place the GPIO, timing and window
    // registers checked below must see no write, while the forced background and the final
    // hand-over write still happen.
    regs().poke(kHandOver, 0xabcd2379);
    regs().clear_log();
    init();
    std::vector<uint32_t> order;
    for (const sim::RegAccess& a : regs().log())
        if (a.kind == sim::RegAccess::Write)
            order.push_back(a.addr);
    EXPECT_EQ(written(regs().log(), kGpioOut).size(), 0u);
    EXPECT_EQ(written(regs().log(), kTiming).size(), 0u);
    EXPECT_EQ(written(regs().log(), 0xb8028110).size(), 0u);
    EXPECT_EQ(regs().peek(kMainControl) & 2, 2u);
    EXPECT_EQ(order.back(), kHandOver);
    EXPECT_EQ(regs().peek(kHandOver), 0xabcd2379u);
}

// Covers an entry that is absent and one that is present but all zero; both must end in the same
// assertion. EXPECT_DEATH runs the call in a child process, so the test can carry on afterwards
// with its own state untouched.
TEST_F(DisplayInitTest, MissingPinStopsAtTheAssertion)
{
    pins(false);
    EXPECT_DEATH(drvif_scalerdisplay_init(), "scalerDisplay:[0-9]+: void drvif_scalerdisplay_init\\(\\): Assertion `0' failed");
    write_pin("PIN_BL_ON_OFF", "0x0000000000000000");
    stdout_of([] { pcbMgr_Init(); });
    EXPECT_DEATH(drvif_scalerdisplay_init(), "scalerDisplay:.*Assertion `0' failed");
}

class DisplayTimingTest : public ScalerAppTest {
protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        regs().poke(0xb802801c, 100);
        regs().poke(0xb8028014, 1124);
        sim::panel().set_line(200);
    }
};

TEST_F(DisplayTimingTest, TableWithAZeroFillEntry)
{
    // Non-zero patterns make the clearing visible. The third register lies directly behind the two
    // that are zero-filled and is also the target of the entry after the end mark, so it catches
    // an overrun of either kind.
    regs().poke(0xb8028110, 0x11111111);
    regs().poke(0xb8028114, 0x22222222);
    regs().poke(0xb8028118, 0x33333333);
    // An entry is a count, a first address and then that many values for consecutive registers; a
    // count of 0 ends the table. With the zero-fill flag the values are left out, so the next word
    // after the address is already the next entry's count.
    const uint32_t table[] = {
        2 | SCALER_TABLE_ZERO_FILL, 0xb8028110,  // no values follow
        2, 0xb8028200, 7, 8,
        0,
        1, 0xb8028118, 9,  // after the end
    };
    drvif_scalerdisplay_write_table(table);
    EXPECT_EQ(regs().peek(0xb8028110), 0u);
    EXPECT_EQ(regs().peek(0xb8028114), 0u);
    EXPECT_EQ(regs().peek(0xb8028200), 7u);
    EXPECT_EQ(regs().peek(0xb8028204), 8u);
    EXPECT_EQ(regs().peek(0xb8028118), 0x33333333u);
}

TEST_F(DisplayTimingTest, PortWordsOfTheOtherPorts)
{
    struct Case {
        uint8_t port, bit7;
        uint32_t portWord, mode;
    } cases[] = {{1, 1, 1u << 9 | 2, 1}, {3, 0, 3u << 9 | 0x20, 1}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        PANEL_PARAMETER p = default_panel();
        p.iCONFIG_DISPLAY_PORT = c.port;
        p.iCONFIG_BIT7 = c.bit7;
        p.iCONFIG_BIT11 = 1;
        // Binary 1101, of which only the low three bits, 101, appear in the control word checked
        // below. For port 1 that word is 0x13430415.
        p.iCONFIG_BYTE32 = 0xd;
        use_panel(p);
        // Sets all three mode bits beforehand, so the expected 1 or 0 comes out only if the old
        // field is cleared before the new value goes in.
        regs().poke(0xb802d010, 0x00700000);
        regs().clear_log();
        drvif_scalerdisplay_init_timing();
        EXPECT_EQ(regs().peek(0xb8028004), c.portWord) << int(c.port);
        EXPECT_EQ(regs().peek(0xb802d010) >> 20 & 7, c.mode) << int(c.port);
        EXPECT_EQ(regs().peek(kTiming), 0x13010400u | 1u << 22 | uint32_t(c.port) << 17 | 1u << 4 | 5u);
        EXPECT_TRUE(regs().writes_of(0xb8000530).empty()) << "the clock is set only for four ports";
    }
}

TEST_F(DisplayTimingTest, ReloadAndFixedTimings)
{
    // The reload must keep the upper bits of this register and replace the low ones with 31,
    // giving 0xff1f.
    regs().poke(0xb8028008, 0xff00);
    drvif_scalerdisplay_reload_panel_timing();
    EXPECT_EQ(regs().peek(0xb8028008), 0xff1fu);
    EXPECT_EQ(regs().peek(0xb802800c), 2199u << 16 | 2197);
    EXPECT_EQ(regs().peek(0xb8028014), 1124u);
    EXPECT_EQ(regs().peek(0xb8028018), 140u << 16 | 2060) << "display port 1: even start";

    // The active-mode re-setup rewrites only the H active window.
    Scaler_SetActiveModeResetupFlag(1);
    // Zeroing both registers tells a skipped write from a rewrite: the first has to stay 0 while
    // the second gets its value back.
    regs().poke(0xb802800c, 0);
    regs().poke(0xb8028018, 0);
    drvif_scalerdisplay_reload_panel_timing();
    EXPECT_EQ(regs().peek(0xb802800c), 0u);
    EXPECT_EQ(regs().peek(0xb8028018), 140u << 16 | 2060);
    // The re-setup flag is still set here, yet the full reload is expected, since 3D kind 1
    // overrides the shortcut.
    set_3d(1, HDMI3D_SIDE_BY_SIDE_HALF, 1);
    drvif_scalerdisplay_reload_panel_timing();
    EXPECT_EQ(regs().peek(0xb802800c), 2199u << 16 | 2197) << "not for 3D kind 1";
    // The flag outlives the call, so it is cleared before the fixed timings are tried.
    Scaler_SetActiveModeResetupFlag(0);

    // Argument 1 loads a fixed set of numbers that does not depend on the panel; argument 0 brings
    // the panel's own timing back.
    drvif_scalerdisplay_set_timing(1);
    EXPECT_EQ(regs().peek(0xb802800c), 0x0a5a0a5bu);
    EXPECT_EQ(regs().peek(0xb8028014), 0x444u);
    EXPECT_EQ(regs().peek(0xb8028018), 0x016d08edu);
    EXPECT_EQ(regs().peek(0xb802801c), 0x0006043eu);
    drvif_scalerdisplay_set_timing(0);
    EXPECT_EQ(regs().peek(0xb802800c), 2199u << 16 | 2197);
    EXPECT_EQ(regs().peek(0xb802801c), 16u << 16 | 1096);

    regs().clear_log();
    drvif_scalerdisplay_preset_windows();
    std::vector<uint32_t> values;
    for (const sim::RegAccess& a : regs().log())
        if (a.kind == sim::RegAccess::Write)
            values.push_back(a.value);
    const uint32_t hw = 1920, vw = 1080;
    // Compares values in write order, not addresses. A bare 1920 or 1080 is a window whose start,
    // in the upper half, is 0.
    EXPECT_EQ(values, (std::vector<uint32_t>{5, 1, 0xf000, 0xf0000, 0xf0000, hw, vw, hw, vw, hw, vw, 1}));
}

TEST_F(DisplayTimingTest, WindowsAndEnable)
{
    PANEL_PARAMETER p = default_panel();
    // Shifts the windows horizontally and leaves the vertical positions alone: 10 becomes 18 and
    // 1930 becomes 1938.
    p.iCONFIG_BYTE33 = 8;
    use_panel(p);
    // The top four bits of each half lie outside the 12-bit positions and must survive the window
    // write.
    regs().poke(0xb8028110, 0xf000f000);
    drvif_scalerdisplay_set_main_windows(10, 1930, 20, 1100, 4);
    EXPECT_EQ(regs().peek(0xb8028110), 0xf000f000u | 18u << 16 | 1938);
    // The margin of 4 pulls both edges inwards after the shift: 18 + 4 = 22 and 1938 - 4 = 1934,
    // and vertically 20 + 4 = 24 and 1100 - 4 = 1096.
    EXPECT_EQ(regs().peek(0xb8028118), 22u << 16 | 1934);
    EXPECT_EQ(regs().peek(0xb8028114), 20u << 16 | 1100);
    EXPECT_EQ(regs().peek(0xb802811c), 24u << 16 | 1096);
    drvif_scalerdisplay_set_main_active_window(0, 1920, 0, 1080);
    EXPECT_EQ(regs().peek(0xb8028120), 8u << 16 | 1928);
    EXPECT_EQ(regs().peek(0xb8028124), 1080u);
    EXPECT_EQ(regs().peek(kDoubleBuffer), 5u);

    regs().poke(kMainControl, 0xc00);
    // Passes 3 to show that the enable is reduced to one bit, both in the register and in the
    // stored status.
    drvif_scalerdisplay_set_display_enable(0, 3);
    EXPECT_EQ(regs().peek(kMainControl), 1u) << "event bits written as 0";
    EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_ENABLE), 1u);
    drvif_scalerdisplay_set_display_enable(1, 1);
    EXPECT_EQ(regs().peek(0xb8028204), 1u);
    drvif_scalerdisplay_set_display_enable(1, 0);
    EXPECT_EQ(regs().peek(0xb8028204), 0u);
    regs().clear_log();
    drvif_scalerdisplay_set_display_enable(2, 1);  // no such display
    drvif_scalerdisplay_set_freeze(2, 1);
    EXPECT_TRUE(regs().log().empty());
    EXPECT_EQ(Scaler_DispGetStatus(1, SLR_DISP_ENABLE), 0u);

    drvif_scalerdisplay_set_main_origin(100, 50);
    info(0, SLR_INPUT_DISP_WID, 1280);
    info(0, SLR_INPUT_DISP_LEN, 720);
    // The sub window is filled with ones so that a zero afterwards proves it was written.
    ScalerWindow main = {}, sub = {1, 1, 1, 1, 1, 1};
    drvif_scalerdisplay_get_windows(&main, &sub);
    EXPECT_EQ(main.hStart, 100);
    // The end is the origin plus the input's display size: 100 + 1280 = 1380, and 50 + 720 = 770
    // vertically.
    EXPECT_EQ(main.hEnd, 1380);
    EXPECT_EQ(main.hWidth, 1280);
    EXPECT_EQ(main.vStart, 50);
    EXPECT_EQ(main.vEnd, 770);
    EXPECT_EQ(main.vLength, 720);
    EXPECT_EQ(sub.hEnd, 0) << "no multi-picture presets yet";
    drvif_scalerdisplay_set_main_origin(0, 0);
    uint16_t h = 1, v = 1;
    drvif_scalerdisplay_get_mp_main_offset(&h, &v);
    // Both values are unsigned and the sum is taken as int, so it is 0 only if each of them is 0.
    EXPECT_EQ(h + v, 0);
}

TEST_F(DisplayTimingTest, ClockSelectDropAndPcSource)
{
    regs().poke(0xb8028294, 0xf0);
    std::string out = captured([] { drvif_clock_set_dclk_sel(1, 2); });
    EXPECT_EQ(regs().peek(0xb8028294), 0xfau);
    EXPECT_EQ(out, "[SLR] set_dclk_sel=fa\n");
    EXPECT_GT(regs().writes_of(0xb8028294).back().line, 100u);

    set_3d(0, HDMI3D_RSV0, 1);
    regs().clear_log();
    drvif_scalerdisplay_set_drop();
    EXPECT_TRUE(regs().writes_of(0xb8029028).empty()) << "display width equals panel width";
    EXPECT_TRUE(regs().writes_of(0xb8029070).empty());

    set_source(0, _SRC_VGA);
    EXPECT_TRUE(drvif_scalerdisplay_is_pc_source());
    set_source(0, _SRC_HDMI);
    // HDMI_STATUS has not been set to HDMI here, so the HDMI source counts as DVI and therefore as
    // a PC source.
    EXPECT_TRUE(drvif_scalerdisplay_is_pc_source()) << "a DVI signal";
    set_source(0, _SRC_TV);
    EXPECT_FALSE(drvif_scalerdisplay_is_pc_source());
}

TEST_F(DisplayTimingTest, ReportReadsTheMeasuredVTotalInFrameSync)
{
    regs().poke(kTiming, 0);
    regs().clear_log();
    drvif_scalerdisplay_report_timing();
    // The log covers reads as well, so with bit 26 clear the measured total must not even be
    // looked at.
    EXPECT_TRUE(regs().log_of(0xb802803c).empty());
    regs().poke(kTiming, 1u << 26);
    drvif_scalerdisplay_report_timing();
    EXPECT_FALSE(regs().log_of(0xb802803c).empty());
}

TEST_F(DisplayTimingTest, FreezeOfAFreeRunningDisplay)
{
    regs().on_read(0xb8027224, [](uint32_t, uint32_t) { return 1u << 5; });  // the capture stops at once
    drvif_scalerdisplay_set_freeze(0, 1);
    EXPECT_EQ(regs().peek(0xb8027220), 2u);
    // Unfreezing acts on the capture control of the current input channel. With channel 2
    // selected, channel 1 keeps its stop value 2 until the input is switched back and unfrozen
    // again.
    info(0, SLR_INPUT_CHANNEL, SLR_CH2);
    drvif_scalerdisplay_set_freeze(0, 0);
    EXPECT_EQ(regs().peek(0xb8027220), 2u);
    EXPECT_EQ(regs().peek(0xb8027248), 0u) << "the channel's capture control";
    info(0, SLR_INPUT_CHANNEL, SLR_CH1);
    drvif_scalerdisplay_set_freeze(0, 0);
    EXPECT_EQ(regs().peek(0xb8027220), 0u);
}

TEST_F(DisplayTimingTest, FreezeOfAFrameSyncedDisplay)
{
    info(0, SLR_INPUT_FRAMESYNC, 1);
    Scaler_DispSetStatus(0, SLR_DISP_DI, 1);
    regs().poke(kTiming, 1u << 26);
    // These two registers hold settings that the freeze clears and the unfreeze has to put back,
    // so 0x100 and 0x6 are expected again at the end. The restore relies on a freeze having come
    // first.
    regs().poke(0xb8025204, 0x100);
    regs().poke(0xb8027328, 0x6);
    regs().poke(kMainControl, 0x8c00);
    drvif_scalerdisplay_set_freeze(0, 1);
    EXPECT_EQ(regs().peek(kTiming) & 1u << 26, 0u) << "free run while frozen";
    EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_FREEZE), 1u);
    EXPECT_EQ(regs().peek(kMainControl) & 0x8c00, 0u);
    EXPECT_EQ(regs().peek(kDoubleBuffer), 5u);
    EXPECT_EQ(regs().peek(0xb8024010), 1u << 19);
    EXPECT_EQ(regs().peek(0xb8025204), 0u);
    EXPECT_EQ(regs().peek(0xb8029004), 1u << 9);
    EXPECT_EQ(regs().peek(0xb8027328), 0u);
    EXPECT_EQ(regs().peek(0xb8027220), 2u);

    // Cleared between the two halves so that the three writes to 0xb8027330 counted below belong
    // to the unfreeze alone.
    regs().clear_log();
    drvif_scalerdisplay_set_freeze(0, 0);
    EXPECT_EQ(regs().peek(kTiming) & 1u << 26, 1u << 26) << "frame sync again";
    EXPECT_EQ(Scaler_DispGetStatus(0, SLR_DISP_FREEZE), 0u);
    EXPECT_EQ(regs().peek(0xb8024010), 0u);
    EXPECT_EQ(regs().peek(0xb8025204), 0x100u);
    EXPECT_EQ(regs().peek(0xb8029004), 0u);
    EXPECT_EQ(regs().peek(0xb8027328), 6u);
    EXPECT_EQ(regs().writes_of(0xb8027330).size(), 3u);
    EXPECT_EQ(regs().peek(0xb8025200) & 7, 7u) << "timing guard back on";
    EXPECT_EQ(regs().peek(0xb8027220), 0u);
}

}  // namespace

}  // namespace scaler_display_timing_test
