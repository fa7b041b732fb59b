/*
 * Runs the panel driver against simulated registers, a simulated line counter and a simulated
 * board file tree. One group of tests fills the global default_panel_parameter, calls panel_init
 * and reads the registers back. Another calls panel_init_1st, which loads the same global from the
 * panel_parameter file before programming the hardware. Pin files must be written before
 * pcbMgr_Init, and that must run before the panel call that depends on them. Where cleared bits
 * have to be told from untouched ones, the register is first poked with ones.
 */
#include "platform/panel/panel_driver.h"

#include <cstring>

#include "platform/pcb_mgr.h"
#include "sim/video/panel_model.h"
#include "tests/platform/pcb_board_root.h"
#include "tests/common/console_capture.h"

namespace panel_driver_test {

namespace {

// The code register holds M - 2 from bit 20 and N - 2 from bit 12, with the low bits of the band
// code at bits 10 to 8. The control register has the divider code at bits 13 and 12.
constexpr uint32_t kPllCode = 0xb8000530;
constexpr uint32_t kPllControl = 0xb8000534;
constexpr uint32_t kPllOffset = 0xb8000540;

// Gives each test a board root with a pin directory and an all-zero panel record.
class PanelDriverTest : public BoardRootTest {
protected:
    void SetUp() override
    {
        BoardRootTest::SetUp();
        make_pin_dir();
        // The record is a global that panel_init_1st overwrites, so without this a panel loaded by
        // one test would leak into the next.
        memset(&default_panel_parameter, 0, sizeof default_panel_parameter);
    }

    // A plain function pointer accepts only lambdas without captures. That is why the tests pass
    // their settings through default_panel_parameter and not through locals.
    static std::string run(void (*fn)()) { return stdout_of(fn); }

    // The fields store the factors less two, so 2 is added back: M 35 is held as 33 and N 3 as 1.
    static uint32_t pll_m() { return (sim::Board::get().regs().peek(kPllCode) >> 20 & 0x3FF) + 2; }
    static uint32_t pll_n() { return (sim::Board::get().regs().peek(kPllCode) >> 12 & 0xFF) + 2; }
    static uint32_t dclk_offset() { return sim::Board::get().regs().peek(kPllOffset) >> 16 & 0xFFF; }

    // Writes from the first write to `from` on.
    std::vector<sim::RegAccess> writes_from(uint32_t from)
    {
        // An empty result doubles as the sign that the starting write has not been seen yet. Once
        // it has, later writes are kept whatever their address, in order, and reads are skipped
        // throughout.
        std::vector<sim::RegAccess> out;
        for (const sim::RegAccess& a : regs().log()) {
            if (a.kind != sim::RegAccess::Write)
                continue;
            if (out.empty() && a.addr != from)
                continue;
            out.push_back(a);
        }
        return out;
    }

    // Sets only the timing members, so the caller has to zero the record first. It selects port 1,
    // not the four-port LVDS output.
    static void fill_1080p(PANEL_PARAMETER& p)
    {
        p.iCONFIG_DISPLAY_PORT = 1;
        p.iDCLK_HZ = 149000000;
        p.iH_TOTAL = 2200;
        p.iV_TOTAL = 1125;
        p.iH_TOTAL_LAST_LINE = 2198;
        p.iH_SYNC_WIDTH = 31;
        p.iV_SYNC_WIDTH = 5;
        p.iH_ACTIVE_START = 140;
        p.iH_ACTIVE_END = 2060;
        p.iV_ACTIVE_START = 16;
        p.iV_ACTIVE_END = 1096;
        p.iWIDTH = 1920;
        p.iHEIGHT = 1080;
        p.iPOWER_DELAY1 = 50;
    }
};

TEST_F(PanelDriverTest, DisplayClockProgramsThePllAndOffset)
{
    // The divider code rises as the clock falls, which brings M back up: 30 MHz uses code 1 with M
    // 14, while 10 MHz uses code 3 with M 19. M alone therefore says nothing about which clock is
    // faster. N stays 3 in every case.
    struct Case {
        uint32_t hz, m, offset, divider_code;
    } cases[] = {
        {149000000, 35, 1769, 0},
        {74250000, 18, 2730, 0},
        {30000000, 14, 1561, 1},
        {10000000, 19, 2107, 3},
        {0, 12, 0, 0},  // offset checked below
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel_set_dclk(c.hz), 0);
        EXPECT_EQ(pll_m(), c.m) << c.hz;
        EXPECT_EQ(pll_n(), 3u) << c.hz;
        EXPECT_EQ(regs().peek(kPllControl) >> 12 & 3, c.divider_code) << c.hz;
        if (c.hz != 0) {
            EXPECT_EQ(dclk_offset(), c.offset) << c.hz;
        }
        // Bits 0 and 2 of the offset register must both read as set after each clock change, 0 Hz
        // included.
        EXPECT_EQ(regs().peek(kPllOffset) & 0x5, 0x5u);
    }
}

TEST_F(PanelDriverTest, PllBandCodeTakesTheLowBitsOfTheClockCode)
{
    panel_set_dclk(149000000);
    // M 35, N 3: count 35 x 10000 / 1673 = 209, band code 39, low 3 bits 7
    EXPECT_EQ(regs().peek(kPllCode) >> 8 & 7, 7u);
}

TEST_F(PanelDriverTest, OffsetWaitsForTheLineCounterToPassTheActiveEnd)
{
    // The low half of this register is the last active line, here 600. The counter starts at 0, so
    // the call has to sit through the whole active area before it returns. The upper bound of 610
    // shows that it goes on soon after the end and does not wait for another frame.
    regs().poke(0xb802801c, 600);
    sim::panel().set_line(0);
    regs().clear_log();
    panel_set_dclk(149000000);
    EXPECT_GT(sim::panel().line(), 600u);
    EXPECT_LT(sim::panel().line(), 610u);
}

TEST_F(PanelDriverTest, TimingGeneratorFromTheRecord)
{
    fill_1080p(default_panel_parameter);
    default_panel_parameter.iCONFIG_DISPLAY_MODE = 2;
    default_panel_parameter.iCONFIG_BIT8 = 1;
    default_panel_parameter.iCONFIG_BYTE32 = 0xF;
    // With all bits set beforehand, a bit that reads 0 afterwards was cleared by panel_init, and
    // the bits listed as kept can be seen to survive.
    regs().poke(0xb8028000, 0xFFFFFFFF);
    std::string out = run([] { panel_init(&default_panel_parameter); });
    EXPECT_EQ(regs().peek(0xb8028008), 31u);
    // Totals are stored less one: 2200 becomes 2199 in the high half, and the last-line total 2198
    // becomes 2197 in the low half. The vertical total below loses two, so 1125 becomes 1123.
    // Active start and end go in unchanged.
    EXPECT_EQ(regs().peek(0xb802800c), (2199u << 16) | 2197u);
    EXPECT_EQ(regs().peek(0xb8028014), 1123u);  // (1124 - 1)
    EXPECT_EQ(regs().peek(0xb8028018), (140u << 16) | 2060u);
    EXPECT_EQ(regs().peek(0xb802801c), (16u << 16) | 1096u);
    EXPECT_EQ(regs().peek(0xb8028110), 1920u << 16);
    EXPECT_EQ(regs().peek(0xb8028124), 1080u);
    EXPECT_EQ(regs().peek(0xb8028120), 1920u);
    // kept 31, 30, 21, 9, 8, 5; set 28, 25, 24, 23..22 = 2, 17 (port bit 0),
    // 16, 10, 7, 2..0 = 7; then 18 and 16 set, 29 and 26 clear.
    EXPECT_EQ(regs().peek(0xb8028000), 0xC0200320u | 1u << 28 | 3u << 24 | 2u << 22 | 1u << 17 | 1u << 16 |
                                           1u << 10 | 1u << 7 | 7u | 1u << 18);
    EXPECT_EQ(regs().peek(0xb8000974), 0xFFu);
    EXPECT_EQ(regs().peek(0xb800096c), 3u);
    EXPECT_NE(out.find("LVDS_4_PORTS_MAPPING_TABLE[LVDS_4_PORTS_INDEX] = 123\n"), std::string::npos);
    EXPECT_NE(out.find("[panel/Panel_driver:671] default_panel_parameter.i3D_SG_OUTPUT_120HZ_ON = 0\n"),
              std::string::npos);
}

TEST_F(PanelDriverTest, DisplayClockSelectFollowsThe120HzOutput)
{
    // The low digit is 4, so changes to bits 3 and 0 are visible. A setting of 1 leaves the
    // register at 0xFFFFFFF4, while 2 sets both bits and gives 0xFFFFFFFD, with bit 2 untouched.
    regs().poke(0xb8028294, 0xFFFFFFF4);
    default_panel_parameter.i3D_SG_OUTPUT_120HZ_ON = 1;
    run([] { panel_init(&default_panel_parameter); });
    EXPECT_EQ(regs().peek(0xb8028294), 0xFFFFFFF4u);
    default_panel_parameter.i3D_SG_OUTPUT_120HZ_ON = 2;
    std::string out = run([] { panel_init(&default_panel_parameter); });
    EXPECT_EQ(regs().peek(0xb8028294), 0xFFFFFFFDu);
    EXPECT_NE(out.find("[panel/Panel_driver:451] set_dclk_sel=fffffffd\n"), std::string::npos);
}

TEST_F(PanelDriverTest, FourPortLvdsMapsThePorts)
{
    default_panel_parameter.iCONFIG_DISPLAY_PORT = 2;
    default_panel_parameter.LVDS_4_PORTS_INDEX = 0;
    run([] { panel_init(&default_panel_parameter); });
    // Row 0 of the mapping table is 0x0123. Its top digit lands in bits 2 and 1 and its last digit
    // in bits 8 and 7, so the fields read 0, 1, 2, 3 going upwards.
    uint32_t v = regs().peek(0xb8028004);
    EXPECT_EQ(v >> 7 & 3, 3u);
    EXPECT_EQ(v >> 5 & 3, 2u);
    EXPECT_EQ(v >> 3 & 3, 1u);
    EXPECT_EQ(v >> 1 & 3, 0u);
    EXPECT_EQ(v >> 9 & 3, 2u);
    EXPECT_EQ(regs().peek(0xb802d010) >> 20 & 7, 3u);
    EXPECT_EQ(regs().peek(0xb802d00c) & 0xF, 0xFu);

    default_panel_parameter.LVDS_4_PORTS_INDEX = 22;  // 0x3210
    run([] { panel_init(&default_panel_parameter); });
    v = regs().peek(0xb8028004);
    // With 0x3210 the top digit 3 goes to the lowest field and 0 to the highest: 3 + 8 + 16 + 0 =
    // 27.
    EXPECT_EQ(v >> 1 & 0xFF, (3u) | (2u << 2) | (1u << 4) | (0u << 6));
}

TEST_F(PanelDriverTest, IndexPastTheTableWarnsAndUsesRowZero)
{
    default_panel_parameter.iCONFIG_DISPLAY_PORT = 2;
    default_panel_parameter.LVDS_4_PORTS_INDEX = 24;
    std::string out = run([] { panel_init(&default_panel_parameter); });
    EXPECT_NE(out.find("LVDS_4_PORTS_INDEX 24 out of range, using 0\n"), std::string::npos);
    // The mapping line prints the index after it was replaced, so it shows 0 and not 24. The port
    // fields then match row 0: 4 + 32 + 192 = 228.
    EXPECT_NE(out.find("LVDS_4_PORTS_INDEX = 0\n"), std::string::npos);
    EXPECT_EQ(regs().peek(0xb8028004) >> 1 & 0xFF, 0u | (1u << 2) | (2u << 4) | (3u << 6));
}

TEST_F(PanelDriverTest, NoLvdsOutputClearsThePortMap)
{
    // The record is all zero, so the port is 0. The preset ones prove that the port map is
    // actively written to zero.
    regs().poke(0xb8028004, 0xFFFF);
    run([] { panel_init(&default_panel_parameter); });
    EXPECT_EQ(regs().peek(0xb8028004), 0u);
    // Bits 7 and 6 carry the mirror setting, which has its own test, so they are masked out here.
    EXPECT_EQ(regs().peek(0xb802d00c) & ~0xC0u, 0x0036000Au);
    EXPECT_EQ(regs().peek(0xb802d010) >> 20 & 7, 0u);
}

TEST_F(PanelDriverTest, MirrorFromThePinOrTheRecord)
{
    // The pin wins over the record: with it present both mirror bits are set although the record
    // says 0. The pin case stands last because its file is not removed, and any case placed after
    // it would find the pin as well.
    struct Case {
        bool pin;
        uint8_t record;
        bool bit6;
        uint32_t want;
    } cases[] = {{false, 0, false, 0}, {false, 1, false, 0x80}, {false, 2, true, 0x40}, {true, 0, true, 0xC0}};
    for (const Case& c : cases) {
        if (c.pin)
            write_pin("LVDS_MIRROR", "0");
        // Runs after the pin file is written, so that the board manager starts with this case's
        // pin in place.
        run([] { pcbMgr_Init(); });
        default_panel_parameter.iLVDS_MIRROR = c.record;
        default_panel_parameter.iCONFIG_BIT6 = c.bit6;
        run([] { panel_init(&default_panel_parameter); });
        EXPECT_EQ(regs().peek(0xb802d00c) & 0xC0, c.want) << c.pin << int(c.record);
    }
}

TEST_F(PanelDriverTest, FirstBringUpReadsTheBoardFileAndWritesTheOpenCellSetUp)
{
    PANEL_PARAMETER p;
    // The whole struct is compared with memcmp further down, padding included, so it has to start
    // from known bytes.
    memset(&p, 0, sizeof p);
    fill_1080p(p);
    // A full-length file keeps its own limits. If the fixed ones were applied here, the 1 would be
    // replaced and the memcmp would fail.
    p.iVTOTAL_MIN_50HZ = 1;
    p.iLVDS_MIRROR = 1;
    write_file("/sys/velmora_boards/panel_parameter", &p, sizeof p);
    write_pin("BREXTON_OPEN_CELL_PANEL", "0");
    run([] { pcbMgr_Init(); });
    regs().clear_log();
    uint64_t before = board().clock().uptime_ns();
    std::string out = run(panel_init_1st);
    // The record asks for a first delay of 50, in milliseconds, which is 50,000,000 ns on the
    // simulated clock.
    EXPECT_GE(board().clock().uptime_ns() - before, 50000000u);  // the first power delay
    EXPECT_NE(out.find("[panel_init_1st:"), std::string::npos);
    EXPECT_NE(out.find("read panel_parameter success"), std::string::npos);
    EXPECT_EQ(memcmp(&default_panel_parameter, &p, sizeof p), 0);

    using A = sim::RegAccess;
    // Order matters as much as the values, because some registers are written more than once:
    // 0xb802d1f0 gets 0x61 and later 0x71, and 0xb802d050 is 0 until the final write sets it to 3.
    // Final register contents could not show this, so the write log is compared.
    const std::vector<std::pair<uint32_t, uint32_t>> table = {
        {0xb802d00c, 0x00360040}, {0xb802d010, 0x002503BF}, {0xb8028004, 0x00000437}, {0xb8028294, 0},
        {0xb8000890, 0},          {0xb8000894, 0},          {0xb8000898, 0},          {0xb800089c, 0},
        {0xb80008a0, 0},          {0xb80008a4, 0},          {0xb80008a8, 0},          {0xb80008ac, 0},
        {0xb800095c, 0x00300300}, {0xb8000960, 0xAF000000}, {0xb8000964, 0x0F2233CF}, {0xb8000974, 0x000000F5},
        {0xb800da40, 0x02000202}, {0xb802d1f0, 0x00000061}, {0xb802d1f4, 0xFFAA8080}, {0xb8000530, 0x01F01700},
        {0xb802d1f0, 0x00000071}, {0xb8028004, 0x0000049D}, {0xb802d010, 0x002D03BF}, {0xb8028000, 0x03530400},
        {0xb8028024, 0x00FFFFFF}, {0xb80008a0, 0x43000000}, {0xb80008a8, 0x00004040}, {0xb80008ac, 0x40400000},
        {0xb8000890, 0x40000000}, {0xb802d050, 0x00000000}, {0xb802d0b8, 0x04990368}, {0xb802d0bc, 0x00120014},
        {0xb802d0c0, 0x00000180}, {0xb802d178, 0x052E0380}, {0xb802d17c, 0x00140016}, {0xb802d180, 0x00001080},
        {0xb802d164, 0x01500528}, {0xb802d168, 0x00000546}, {0xb802d16c, 0x00000080}, {0xb802d07c, 0x00500200},
        {0xb802d080, 0x00000546}, {0xb802d084, 0x00000080}, {0xb802d0e0, 0x029F0110}, {0xb802d0e4, 0x00000546},
        {0xb802d0e8, 0x00000080}, {0xb802d124, 0x00000546}, {0xb802d128, 0x00000080}, {0xb802d090, 0x07E007E0},
        {0xb802d094, 0x00090009}, {0xb802d098, 0x00000480}, {0xb802d09c, 0},          {0xb802d0a0, 0},
        {0xb802d054, 0x0080008A}, {0xb802d058, 0x00000546}, {0xb802d05c, 0x00000080}, {0xb802d050, 0x00000003},
    };
    std::vector<A> want = {{A::Write, 0xb800080c, 0xF000}, {A::Write, 0xb801bc00, 0x4000}, {A::Write, 0xb801bc14, 0}};
    for (const auto& w : table)
        want.push_back({A::Write, w.first, w.second});
    // Equality also fixes the end of the sequence, so any register write added after the last
    // table entry fails the test.
    EXPECT_EQ(writes_from(0xb800080c), want);
}

TEST_F(PanelDriverTest, WithoutOpenCellPanelNothingMoreIsWritten)
{
    run(panel_init_1st);
    EXPECT_TRUE(regs().writes_of(0xb800080c).empty());
    EXPECT_TRUE(regs().writes_of(0xb802d050).empty());
}

TEST_F(PanelDriverTest, ShortPanelFileGetsTheFixedLimits)
{
    PANEL_PARAMETER p;
    memset(&p, 0, sizeof p);
    fill_1080p(p);
    p.iVTOTAL_MIN_50HZ = 1;  // beyond the 64 bytes anyway
    write_file("/sys/velmora_boards/panel_parameter", &p, 64);
    // Both members start at 1, so the zeros below show that a short file clears them.
    default_panel_parameter.iLVDS_MIRROR = 1;
    default_panel_parameter.iCONFIG_BYTE69 = 1;
    run(panel_init_1st);
    EXPECT_EQ(default_panel_parameter.iVTOTAL_MIN_50HZ, 1308);
    EXPECT_EQ(default_panel_parameter.iVTOTAL_MAX_50HZ, 1380);
    EXPECT_EQ(default_panel_parameter.iVTOTAL_MIN_60HZ, 1100);
    EXPECT_EQ(default_panel_parameter.iVTOTAL_MAX_60HZ, 1149);
    EXPECT_EQ(default_panel_parameter.iLVDS_MIRROR, 0);
    EXPECT_EQ(default_panel_parameter.iCONFIG_BYTE69, 0);
    EXPECT_EQ(default_panel_parameter.iH_TOTAL, 2200);
}

TEST_F(PanelDriverTest, EmptyOrMissingPanelFile)
{
    write_file("/sys/velmora_boards/panel_parameter", "", 0);
    std::string out = run(panel_init_1st);
    EXPECT_NE(out.find("read panel_parameter fail"), std::string::npos);
    // All-zero record: port 0 and a display clock for 0 Hz.
    EXPECT_EQ(regs().peek(0xb8028004), 0u);
    EXPECT_EQ(pll_m(), 12u);

    unlink((root_ + "/sys/velmora_boards/panel_parameter").c_str());
    out = run(panel_init_1st);
    // A missing file prints neither the success nor the failure text, unlike an empty one, which
    // reports failure. Bring-up continues in both cases.
    EXPECT_EQ(out.find("read panel_parameter"), std::string::npos);
    EXPECT_EQ(out.find("panel_init "), 0u);
}

TEST_F(PanelDriverTest, ForceBackgroundOffAndCounterDelay)
{
    regs().poke(0xb8028000, 0xFFFFFFFF);
    ConsoleCapture console;
    EXPECT_EQ(disable_force_bg(), ~(1u << 18));
    // The message has no newline, so it could still be sitting in the stdio buffer when the
    // capture ends.
    fflush(stdout);
    EXPECT_EQ(console.End(), "disable_force_bg");
    EXPECT_EQ(regs().peek(0xb8028000), ~(1u << 18));

    uint64_t before = board().clock().uptime_ns();
    // Start and wait form one delay between them: 1000 us is 1,000,000 ns, and the upper bound
    // rules out each call waiting the full time by itself.
    panel_delay_start(1000);
    panel_delay_wait(1000);
    uint64_t waited = board().clock().uptime_ns() - before;
    EXPECT_GE(waited, 1000000u);
    EXPECT_LT(waited, 1100000u);
}

}  // namespace

}  // namespace panel_driver_test
