// De-interlacer control: presets and register groups, DI modes and level,
// switches, picture items, BTR, the DI/RTNR suspend and the scan-mode table.
#include "scaler/display/scaler_memory.h"
#include "scaler/pq/color_di.h"
#include "sim/board/reg_file.h"
#include "tests/scaler_pq/pq_fixture.h"

namespace pq_di_test {

namespace {

// Checks de-interlacer control by comparing simulated registers before and after each call.
// Presets and init groups are judged by whole threshold and control words, switches by their
// return value and the absence of writes when they refuse. The suspend test follows state that the
// driver keeps between calls: a suspend saves and clears bits, and the matching resume puts them
// back. Because that state and the DI enable outlive a single test, the class resets them on both
// sides of every test. The last test follows a table from the application to the firmware command.
constexpr uint32_t kDiControl = 0xb8024000;
constexpr uint32_t kThreshold0 = 0xb8024080, kThreshold9c = 0xb802409c;
constexpr uint32_t kIntra = 0xb8024204, kDi7c = 0xb802407c, kDi74 = 0xb8024074;
constexpr uint32_t kBtr = 0xb8024208, kBtrSmall = 0xb8024220;
constexpr uint32_t kDi010 = 0xb8024010, kDi1e8 = 0xb80241e8, kDi48 = 0xb8024048, kRtnr = 0xb80241a0;
constexpr uint32_t kTimingControl = 0xb8028000, kTimingGuard = 1u << 20;

// Starts and ends each test with nothing suspended and DI enabled, state that lives in the driver
// and not in the registers.
class DiTest : public PqTest {
protected:
    void SetUp() override
    {
        PqTest::SetUp();
        // The suspend state starts at "not suspended".
        quiet([] { drvif_color_di_rtnr_suspend(0); });
        drvif_memory_set_di_enable(1);
        // Comes last, so the resume and the enable above leave no entries in the log that a test
        // examines.
        regs().clear_log();
    }
    void TearDown() override
    {
        // Runs before the base teardown, while the base fixture is still set up. It also covers a
        // test that stopped early while suspended.
        quiet([] { drvif_color_di_rtnr_suspend(0); });
        drvif_memory_set_di_enable(1);
        PqTest::TearDown();
    }
    // Reads the eight consecutive threshold words from 0xb8024080 to 0xb802409c, so index 7 is the
    // word whose low byte the presets change.
    static std::vector<uint32_t> thresholds()
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 8; ++i)
            out.push_back(regs().peek(kThreshold0 + 4 * i));
        return out;
    }
    static void fill_thresholds(uint32_t value)
    {
        for (uint32_t i = 0; i < 8; ++i)
            regs().poke(kThreshold0 + 4 * i, value);
    }
};

TEST_F(DiTest, PresetsOfThresholdValues)
{
    // Every byte of the three words moves by one per preset. From preset 2 to preset 9 each byte
    // grows by 7, so 0x04050202 becomes 0x0B0C0909; preset 1 is one lower, 0x03040101.
    struct Case {
        uint8_t preset;
        uint32_t w80, w84, w88;
    } cases[] = {{2, 0x04050202, 0x140A060C, 0x32141018}, {9, 0x0B0C0909, 0x1B110D13, 0x391B171F},
                 {1, 0x03040101, 0x1309050B, 0x31130F17}};
    for (const Case& c : cases) {
        // A known pattern shows what a preset leaves alone: word 3 keeps it completely and word 7
        // changes in its low byte to 0x8E.
        fill_thresholds(0x11111111);
        regs().poke(kDiControl, 0);
        drvif_color_set_DI_preset(c.preset);
        const std::vector<uint32_t> t = thresholds();
        EXPECT_EQ(t[0], c.w80) << int(c.preset);
        EXPECT_EQ(t[1], c.w84) << int(c.preset);
        EXPECT_EQ(t[2], c.w88) << int(c.preset);
        EXPECT_EQ(t[3], 0x11111111u) << int(c.preset);
        EXPECT_EQ(t[7], 0x1111118Eu) << int(c.preset);
        EXPECT_EQ(regs().peek(kDiControl), 1u << 2 | 1u << 8) << int(c.preset);
    }
    regs().poke(kDiControl, 0);
    // The default gives the same first word as preset 2.
    quiet([] { drvif_color_set_DI_preset_default(); });
    EXPECT_EQ(thresholds()[0], 0x04050202u);
}

TEST_F(DiTest, PresetTenTouchesOnlyTheModeAndTheLowByte)
{
    fill_thresholds(0x11111111);
    // With all bits on beforehand, the result shows that the mode field 3:2 alone changes: preset
    // 10 writes 2 there and preset 0 further down writes 0.
    regs().poke(kDiControl, 0xFFFFFFFF);
    drvif_color_set_DI_preset(10);
    EXPECT_EQ(regs().peek(kDiControl), 0xFFFFFFFBu);  // bits 3:2 = 2
    std::vector<uint32_t> expected(8, 0x11111111);
    expected[7] = 0x1111118E;
    EXPECT_EQ(thresholds(), expected);
    // The low threshold byte is written before the control word, and none of the other thresholds
    // is written at all.
    EXPECT_EQ(written_registers(), (std::vector<uint32_t>{kThreshold9c, kDiControl}));

    drvif_color_set_DI_preset(0);
    EXPECT_EQ(regs().peek(kDiControl), 0xFFFFFFF3u);
}

TEST_F(DiTest, FullPresetAgainstGroupThree)
{
    // The first seven threshold words shared by preset 11 and init group 3. The two differ in the
    // low byte of the eighth word, 0x7D against 0x8E, and in control bit 9.
    const std::vector<uint32_t> common = {0x04050202, 0x140A060C, 0x32141018, 0x020F0F02, 0x140F9614, 0x14140A0A,
                                          0xC0000000 | 70u << 20 | 40u << 10 | 630u};
    fill_thresholds(0xFFFFFFFF);
    regs().poke(kDiControl, 0x10);
    drvif_color_set_DI_preset(11);
    std::vector<uint32_t> t = thresholds();
    EXPECT_EQ(std::vector<uint32_t>(t.begin(), t.begin() + 7), common);
    EXPECT_EQ(t[7], 0x0F1E197Du);
    EXPECT_EQ(regs().peek(kDiControl), 0x3E6u);  // 3:2 = 1, 9:5 and 1 set, bit 4 cleared

    fill_thresholds(0xFFFFFFFF);
    // Bits 9 and 0 start on so that clearing them shows. Bit 23 starts on so that the hold has
    // something to remember and give back.
    regs().poke(kDiControl, 1u << 23 | 1u << 9 | 1u);
    // Width 720 with the DI status makes the group's BTR step turn on the small-width bit as well,
    // which is checked below.
    info(0, SLR_INPUT_IPH_ACT_WID, 720);
    info(0, SLR_INPUT_STATUS, SLR_DISP_DI);
    quiet([] { drvif_color_di_init_group3(); });
    t = thresholds();
    EXPECT_EQ(std::vector<uint32_t>(t.begin(), t.begin() + 7), common);
    EXPECT_EQ(t[7], 0x0F1E198Eu);
    // Bits 3:2 = 1, 8, 7:5, 1; 9 and 0 cleared; the TNR hold clears bit 23.
    EXPECT_EQ(regs().peek(kDiControl), 0x1E6u);
    // The hold sets bit 24 in two registers besides clearing the temporal NR bit.
    EXPECT_NE(regs().peek(0xb80241ec) & (1u << 24), 0u);
    EXPECT_NE(regs().peek(0xb8023200) & (1u << 24), 0u);
    EXPECT_EQ(regs().peek(kBtr) & 1, 1u);
    EXPECT_EQ(regs().peek(kBtrSmall) & 1, 1u);
    // Releasing the hold gives the temporal NR bit back.
    drvif_color_di_set_tnr_hold(0);
    EXPECT_NE(regs().peek(kDiControl) & (1u << 23), 0u);
    EXPECT_EQ(regs().peek(0xb80241ec) & (1u << 24), 0u);
}

TEST_F(DiTest, GroupsOneAndTwo)
{
    // Both groups run before any check because the control word collects bits from the two of
    // them.
    quiet([] {
        drvif_color_di_init_group1(0);
        drvif_color_di_init_group2();
    });
    const uint32_t control = regs().peek(kDiControl);
    EXPECT_EQ((control >> 10) & 0x1f, 31u);
    EXPECT_EQ((control >> 15) & 0xf, 5u);
    EXPECT_EQ(control & (0xfu << 19), 0xfu << 19);  // 19 by the 0x7c mode, 20, 21, 22
    EXPECT_EQ(regs().peek(0xb80240ac), 0x28140F14u);
    EXPECT_EQ(regs().peek(0xb80240a8), uint32_t(120 << 16 | 5000));
    EXPECT_EQ(regs().peek(0xb80241fc), 0x0A0500B5u);
    EXPECT_EQ(regs().peek(0xb8024078), 0x280A0F02u);
    // Bits 27:24 are all on, with 0xA0 in the second byte and 10 in the lowest: 0x0F00A00A.
    EXPECT_EQ(regs().peek(kDi7c), 1u << 24 | 1u << 25 | 3u << 26 | 0xA0u << 8 | 10u);
    // Bits 31:27 and bit 11, the same word that switching on all the new intra bits gives.
    EXPECT_EQ(regs().peek(kIntra), 0xF8000800u);
    EXPECT_EQ(regs().peek(0xb8024224), 0x382E4C1Eu);
    EXPECT_EQ(regs().peek(0xb802422c) & 1, 1u);
}

TEST_F(DiTest, ModesAndLevel)
{
    struct Case {
        void (*set)(uint8_t, uint8_t);
        uint8_t mode;
        uint32_t before, after;
    } cases[] = {
        {&drvif_color_set_DI_mode_b, 1, 0, 0x6000}, {&drvif_color_set_DI_mode_b, 2, 0, 0x6800},
        {&drvif_color_set_DI_mode_b, 0, 0x6800, 0x4000}, {&drvif_color_set_DI_mode_b, 3, 0x2800, 0x2800},
        {&drvif_color_set_DI_mode_a, 1, 0, 0x5000}, {&drvif_color_set_DI_mode_a, 2, 0x800, 0x5C00},
        {&drvif_color_set_DI_mode_a, 0, 0x5400, 0x4000},
        {&drvif_color_set_DI_mode, 3, 0x7C00, 0x206800}, {&drvif_color_set_DI_mode, 0, 0x7C01, 0x1},
        {&drvif_color_set_DI_mode, 4, 0x7C00, 0x7C00},
    };
    for (const Case& c : cases) {
        regs().poke(kDiControl, c.before);
        c.set(0, c.mode);
        EXPECT_EQ(regs().peek(kDiControl), c.after) << int(c.mode) << " from " << std::hex << c.before;
    }
    // The level sits in bits 18:15 and stops at 5, so 6 and 255 both read back as 5.
    for (auto [level, field] : {std::pair<uint8_t, uint32_t>{0, 0}, {5, 5}, {6, 5}, {255, 5}}) {
        drvif_color_set_DI_level(level);
        EXPECT_EQ((regs().peek(kDiControl) >> 15) & 0xf, field) << int(level);
    }
}

TEST_F(DiTest, SwitchesRefuseOtherValues)
{
    // With bit 31 off, the requests for bits 30 and 28 are refused although 1 is a legal value.
    // The other four calls are refused for their values.
    regs().poke(kIntra, 0);
    EXPECT_EQ(drvif_color_intra_set_bit30(1), 0);
    EXPECT_EQ(drvif_color_intra_set_bit28(1), 0);
    EXPECT_EQ(drvif_color_intra_set_bit11(2), 0);
    EXPECT_EQ(drvif_color_intra_all_new_enable(2), 0);
    EXPECT_EQ(drvif_color_di_set_7c_mode(1, 4), 0);
    EXPECT_EQ(drvif_color_di_set_22c_enable(7), 0);
    EXPECT_TRUE(written_registers().empty());

    // Bit 31 has to come first: the same request for bit 30 that failed above now succeeds.
    // Switching bit 30 off again leaves bit 31 alone.
    EXPECT_EQ(drvif_color_intra_set_bit31(1), 1);
    EXPECT_EQ(drvif_color_intra_set_bit30(1), 1);
    EXPECT_EQ(drvif_color_intra_set_bit30(0), 1);
    EXPECT_EQ(regs().peek(kIntra), 0x80000000u);

    // All new intra bits: 0x7c first, then the intra word.
    regs().poke(kDi7c, 0);
    regs().clear_log();
    EXPECT_EQ(drvif_color_intra_all_new_enable(1), 1);
    EXPECT_EQ(written_registers(), (std::vector<uint32_t>{kDi7c, kIntra}));
    EXPECT_EQ(regs().peek(kDi7c), 1u << 24);
    EXPECT_EQ(regs().peek(kIntra), 0xF8000800u);
}

TEST_F(DiTest, PictureItems)
{
    regs().poke(kDi74, 0);
    drvif_color_set_picture_item10(0, 9);
    EXPECT_EQ(regs().peek(kDi74), 1u << 28 | 3u << 26 | 1u << 21 | 7u << 18 | 1u << 17 | 1u << 16);
    // Level 0 clears bit 16; the other fields set by level 9 are not checked here.
    drvif_color_set_picture_item10(0, 0);
    EXPECT_EQ(regs().peek(kDi74) & (1u << 16), 0u);
    regs().clear_log();
    // The sub display has no such item, so the call must write nothing.
    drvif_color_set_picture_item10(1, 3);
    EXPECT_TRUE(written_registers().empty());

    // Level 6: high part 1, low part 2.
    drvif_color_set_picture_item3(0, 0, 6);
    // 6 = 4 * 1 + 2: the 1 goes to bit 28 and the 2 to both 27:26 and 25:24.
    EXPECT_EQ(regs().peek(0xb8024044), 1u << 28 | 2u << 26 | 2u << 24);
    EXPECT_EQ(regs().peek(kDi48), 1u << 31);
    drvif_color_set_picture_item2(0, 0, 9);
    // 9 = 4 * 2 + 1: the 2 goes to bits 27:26 and the 1 is repeated in four two-bit fields, which
    // makes 0x55 in bits 25:18. Bit 31, set by the item before, is off again.
    EXPECT_EQ(regs().peek(kDi48), 2u << 26 | 0x55u << 18);
}

TEST_F(DiTest, BtrSmallWidth)
{
    struct Case {
        uint8_t enable, diEnable;
        uint16_t width, status;
        uint32_t btr, small;
        bool message;
    } cases[] = {
        {1, 1, 959, 0x100, 1, 1, false}, {1, 1, 960, 0x100, 1, 0, false}, {1, 1, 959, 0, 1, 0, false},
        {0, 1, 959, 0x100, 1, 0, false}, {1, 0, 959, 0x100, 0, 1, true}, {1, 0, 1920, 0x100, 0, 0, true},
    };
    for (const Case& c : cases) {
        drvif_memory_set_di_enable(c.diEnable);
        info(0, SLR_INPUT_IPH_ACT_WID, c.width);
        info(0, SLR_INPUT_STATUS, c.status);
        // Bit 8 is a marker that must survive, while bit 0 starts off in both registers.
        regs().poke(kBtr, 0x100);
        regs().poke(kBtrSmall, 0x100);
        const std::string out = captured([&] { drvif_color_set_DI_BTR(c.enable, 0); });
        EXPECT_EQ(regs().peek(kBtr), 0x100 | c.btr) << c.width << " " << int(c.diEnable);
        EXPECT_EQ(regs().peek(kBtrSmall), 0x100 | c.small) << c.width << " " << int(c.enable);
        EXPECT_EQ(out.find("[DI] BTR DISABLE") != std::string::npos, c.message) << out;
    }
}

TEST_F(DiTest, SuspendSavesOnceAndResumeRestores)
{
    // Each register mixes bits that the suspend clears with bits that it must keep. In the control
    // word 23, 22 and 14 go and bit 0 stays; 0x13 in the RTNR register becomes 0x10.
    regs().poke(kDiControl, 1u << 23 | 1u << 22 | 1u << 14 | 1u);
    regs().poke(kDi1e8, 0x11);
    regs().poke(kDi48, 0x80000001);
    regs().poke(kRtnr, 0x13);
    regs().poke(kTimingControl, kTimingGuard);
    // The capture event (VGIP status bit 24) shows at once.
    regs().inject(sim::RegFault{sim::RegFault::ReadXor, 0xb8022214, 1u << 24, -1});
    regs().clear_log();
    quiet([] { drvif_color_di_rtnr_suspend(1); });
    // Bit 20 of 0xb8024010 (freeze) is the DI double buffer's pending bit,
    // which the hardware clears: the write shows in the log.
    uint32_t freeze = 0;
    // Keeps the value of the last write, since reading the register afterwards would no longer
    // show the bit.
    for (const sim::RegAccess& a : regs().log_of(kDi010))
        if (a.kind == sim::RegAccess::Write)
            freeze = a.value;
    regs().clear_faults();
    EXPECT_EQ(regs().peek(kDiControl), 1u);
    EXPECT_EQ(regs().peek(kDi1e8), 0x10u);
    EXPECT_EQ(regs().peek(kDi48), 1u);
    EXPECT_EQ(regs().peek(kRtnr), 0x10u);
    EXPECT_NE(freeze & (1u << 20), 0u);
    // The suspend also takes the timing guard bit down, and the resume has to raise it again.
    EXPECT_EQ(regs().peek(kTimingControl) & kTimingGuard, 0u);

    // A second suspend saves nothing: the clear bits stay the saved ones.
    regs().clear_log();
    quiet([] { drvif_color_di_rtnr_suspend(1); });
    // The complete log is empty, reads included, so the second call returns before touching the
    // hardware. Saving again here would replace the saved bits with cleared ones.
    EXPECT_TRUE(regs().log().empty());

    quiet([] { drvif_color_di_rtnr_suspend(0); });
    EXPECT_EQ(regs().peek(kDiControl), 1u << 23 | 1u << 22 | 1u << 14 | 1u);
    EXPECT_EQ(regs().peek(kDi1e8), 0x11u);
    EXPECT_EQ(regs().peek(kDi48), 0x80000001u);
    EXPECT_EQ(regs().peek(kRtnr), 0x13u);
    EXPECT_EQ(regs().peek(kDi010) & (1u << 20), 0u);
    EXPECT_NE(regs().peek(kTimingControl) & kTimingGuard, 0u);
    // The writes go in this order.
    std::vector<uint32_t> order;
    // Filters out the other registers but keeps the log order. The log was cleared before the
    // second suspend, which added nothing, so these entries come from the resume alone.
    for (uint32_t r : written_registers())
        if (r == kDiControl || r == kDi010 || r == kDi1e8 || r == kDi48 || r == kRtnr)
            order.push_back(r);
    EXPECT_EQ(order, (std::vector<uint32_t>{kDiControl, kDi010, kDi1e8, kDi48, kRtnr}));

    // A resume when nothing is suspended does nothing.
    regs().clear_log();
    quiet([] { drvif_color_di_rtnr_suspend(0); });
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(DiTest, ScanModeTableGoesBigEndian)
{
    static int16_t table[SCAN_MODE_ROWS * SCAN_MODE_VALUES];
    // Starts at -100 and climbs by 3, so negative values go through the conversion too. The first
    // value is then replaced by 0x0102, whose two bytes differ.
    for (int i = 0; i < SCAN_MODE_ROWS * SCAN_MODE_VALUES; ++i)
        table[i] = int16_t(i * 3 - 100);
    table[0] = 0x0102;
    EXPECT_EQ(Scaler_RegTable(45, table), 1);
    // The getter hands back the application's own table, so the storage must stay valid after
    // registration.
    EXPECT_EQ(drvif_color_get_scan_mode_table(), reinterpret_cast<const ScanModeRow*>(table));
    const std::vector<std::vector<uint8_t>> slots = command_slots(16);
    ASSERT_EQ(slots.size(), 1u);
    ASSERT_EQ(slots[0].size(), size_t(SCAN_MODE_TABLE_BYTES));
    EXPECT_EQ(slots[0][0], 0x01);
    EXPECT_EQ(slots[0][1], 0x02);
    const int last = SCAN_MODE_ROWS * SCAN_MODE_VALUES - 1;
    // Both sides are compared as unsigned 16-bit values, because the bytes are joined without a
    // sign while the table entry is signed.
    EXPECT_EQ(uint16_t(slots[0][2 * last] << 8 | slots[0][2 * last + 1]), uint16_t(table[last]));

    // A refused command gives 0 and keeps the new pointer; null keeps it too.
    static int16_t second[SCAN_MODE_ROWS * SCAN_MODE_VALUES] = {};
    driver().set_result(16, -3);
    std::string out;
    // Starts at 1 so that the 0 checked below must come from the call.
    int r = 1;
    out = captured([&] { r = drvif_color_reg_scan_mode_table(second); });
    EXPECT_EQ(r, 0);
    // Compared in full rather than searched, so the call may print nothing else.
    EXPECT_EQ(out, "ret=-3, set TV_scan_mode flag to driver fail !!!\n");
    EXPECT_EQ(drvif_color_get_scan_mode_table(), reinterpret_cast<const ScanModeRow*>(second));
    EXPECT_EQ(drvif_color_reg_scan_mode_table(nullptr), 0);
    // Null is rejected before the stored pointer changes, so the second table remains registered.
    EXPECT_EQ(drvif_color_get_scan_mode_table(), reinterpret_cast<const ScanModeRow*>(second));
    // Lifts the forced failure of this command before the test ends.
    driver().set_result(16, 0);
}

}  // namespace

}  // namespace pq_di_test
