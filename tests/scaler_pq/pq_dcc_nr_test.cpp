// The DCC driver and the noise-reduction and contrast firmware layer.
#include <array>
#include <cstdio>

#include "scaler/pq/color_dcc.h"
#include "scaler/pq/scaler_color_nr.h"
#include "scaler/pq/vip_source.h"
#include "tests/scaler_pq/pq_fixture.h"

namespace pq_dcc_nr_test {

namespace {

// Runs the contrast and noise-reduction calls against simulated registers and a simulated firmware
// command channel. A test pokes registers or sets recorded picture values, makes the call with its
// printed text muted or captured, then compares register contents, logged writes and the commands
// sent. The first group covers calls that mainly program the DCC block, the second the layer
// above, which stores a level in the picture record, programs hardware or sends the level on as a
// command. Registers, log, record and command list carry over from step to step inside a test, so
// the order of the steps matters and a preset value is often there to prove that a bit changes or
// survives.
constexpr uint32_t kVip = 0xb802a000, kDcc = 0xb802e400, kDcc2 = 0xb802e404, kRgb = 0xb802a800;
constexpr uint32_t kVgipMain = 0xb8022210;

using DccTest = PqTest;

// The main call must leave the sub display's DCL field, bits 27:26, as it was while rewriting its
// own, bits 25:24. Starting with both fields full shows which one each call touches.
TEST_F(DccTest, InitWritesSegmentsAndEnables)
{
    regs().poke(kDcc, 0x0F000000);  // both DCL modes set
    drvif_color_DCC_init(0);
    // The high half of word i is 0x80 * i - 1 in 16 bits: i = 0 wraps to 0xFFFF, i = 1 gives
    // 0x007F and i = 7 gives 0x037F. The low half stays 0x4040 throughout.
    const uint32_t want[8] = {0xFFFF4040, 0x007F4040, 0x00FF4040, 0x017F4040,
                              0x01FF4040, 0x027F4040, 0x02FF4040, 0x037F4040};
    // Comparing with a one-element list also demands exactly one write per segment register, so a
    // repeated init inside the call would fail here.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(writes(0xb802e410 + 4 * i), std::vector<uint32_t>{want[i]}) << i;
    // All recorded values 0: main DCL mode cleared, curve and block still on.
    EXPECT_EQ(regs().peek(kDcc), 0x1C000000u);
    EXPECT_EQ(regs().peek(kVip), 1u);
    EXPECT_EQ(regs().peek(kDcc2) & 0x03FF001F, 16u << 16 | 1u);

    // A recorded white level of 3 puts 1 in bits 25:24 and turns on bit 30 of the VIP control
    // word. The expected 0x0D000000 is that 1 plus the sub field, still 3 from the first poke.
    dcl_w_main = 3;
    drvif_color_DCC_init(0);
    EXPECT_EQ(regs().peek(kDcc) & 0x0F000000, 0x0D000000u);
    EXPECT_EQ(regs().peek(kVip), 1u | 1u << 30);

    // The sub display: its own segments, its DCL bits 0 and no bit 31.
    regs().poke(kVip, 0);
    // Bits 27:26 are still 3 at this point, so reading them as 0 afterwards proves that the sub
    // init clears them. The control word was zeroed just before, so its bit 0 must come from this
    // call too.
    drvif_color_DCC_init(1);
    EXPECT_EQ(writes(0xb802e4b0), std::vector<uint32_t>{0xFFFF4040});
    EXPECT_EQ(regs().peek(kDcc) & 0x0C000000, 0u);
    EXPECT_EQ(regs().peek(kVip), 1u);
}

// The method sent with command 41 changes between level 4 and level 5: 4 sends 0 and 5 sends 1.
// The getter has to agree with what was sent.
TEST_F(DccTest, LevelSendsTheUsageMethodAndCouplesTheCurve)
{
    struct Case {
        uint8_t level;
        uint8_t method;
    } cases[] = {{4, 0}, {5, 1}};
    for (const Case& c : cases) {
        quiet([&] { drvif_color_set_DCC_level(0, c.level); });
        std::vector<std::vector<uint8_t>> slots = command_slots(41);
        ASSERT_FALSE(slots.empty());
        EXPECT_EQ(slots.back(), std::vector<uint8_t>{c.method}) << int(c.level);
        EXPECT_EQ(drvif_color_get_DCC_Usage_Method(), c.method);
    }
    // The capture is not both enabled and running: no curve init.
    EXPECT_TRUE(writes(0xb802e410).empty());
    // With bits 31 and 0 of the capture control both set, the same level call also runs the curve
    // init. One write to the first segment register is enough to show it.
    regs().poke(kVgipMain, 1u << 31 | 1u);
    quiet([] { drvif_color_set_DCC_level(0, 1); });
    EXPECT_EQ(writes(0xb802e410).size(), 1u);

    // A failed command keeps the new method.
    driver().set_result(41, -3);
    std::string out = captured([] { drvif_color_set_DCC_Usage_Method(7); });
    EXPECT_NE(out.find("ret = -3, set DCC_Usage_Method to driver fail !!!\n"), std::string::npos) << out;
    // The local copy is updated whatever the firmware answers, so after a refusal the getter
    // reports 7 although the driver returned -3.
    EXPECT_EQ(drvif_color_get_DCC_Usage_Method(), 7);
}

// With bits 28:27 of the RGB control at 0, bits 28 and 27 of the DCC word come on: 5 becomes
// 0x18000005. With both RGB bits set, bit 28 goes off and bit 27 stays: 0x1C000005 becomes
// 0x0C000005. The low 5 and bit 26 show that neighbouring bits survive.
TEST_F(DccTest, RgbLevelCoupling)
{
    regs().poke(kRgb, 0);
    regs().poke(kDcc, 0x00000005);
    drvif_color_set_DCC_by_rgb_level();
    EXPECT_EQ(regs().peek(kDcc), 0x18000005u);
    regs().poke(kRgb, 3u << 27);
    regs().poke(kDcc, 0x1C000005);
    drvif_color_set_DCC_by_rgb_level();
    EXPECT_EQ(regs().peek(kDcc), 0x0C000005u);
}

TEST_F(DccTest, EnableAndTables)
{
    // Bit 30 is preset so that a whole-word write would show. An enable value of 3 must reach bit
    // 0 alone, giving 0x40000001 and not 0x40000003.
    regs().poke(kVip, 0x40000000);
    drvif_color_set_DCC_enable(3);
    EXPECT_EQ(regs().peek(kVip), 0x40000001u);
    Scaler_SetColorBlockB(0);
    EXPECT_EQ(regs().peek(kVip), 0x40000000u);
    // Static storage keeps the address valid after the test body ends, whatever the registration
    // does with it. Null is refused with 0, a real address gives 1.
    static int table;
    EXPECT_EQ(drvif_color_regTable4(nullptr), 0);
    EXPECT_EQ(drvif_color_regTable7(&table), 1);
    EXPECT_EQ(Scaler_RegTable(4, &table), 1);
}

// ---------------------------------------------------------------------------

using NrLayerTest = PqTest;

TEST_F(NrLayerTest, PerSourceTablesCarryCountAndLevels)
{
    // Without a source table nothing is sent.
    use_sources(0);
    // The three calls share one capture because each prints its own message. The empty command
    // lists that follow show that they return before sending anything.
    std::string out = captured([] {
        fwif_color_set_DNR_table();
        fwif_color_set_DCC_level_table();
        fwif_color_set_RTNR_table();
    });
    EXPECT_NE(out.find("src_info is not registered, so DNR table cannot be set into driver."), std::string::npos);
    EXPECT_NE(out.find("src_info is not registered, so DCC Level table cannot be set into driver."),
              std::string::npos);
    EXPECT_NE(out.find("src_info is not registered, so RTNR table cannot be set into driver."), std::string::npos);
    EXPECT_TRUE(command_slots(45).empty() && command_slots(47).empty() && command_slots(27).empty());

    // Three sources, with a different level for each table, so that a level taken from the wrong
    // record item cannot match by chance.
    use_sources(3);
    rec.dnrLevel = 2;
    rec.vip.item[17] = 6;
    rec.vip.item[35] = 7;
    rec.vip.item[36] = 8;
    quiet([] {
        fwif_color_set_DNR_table();
        fwif_color_set_DCC_level_table();
        fwif_color_set_RTNR_table();
    });
    // Command number and the level it should carry. The RTNR call accounts for two entries, 27
    // from item 35 and 28 from item 36.
    const std::pair<uint32_t, uint8_t> tables[] = {{45, 2}, {47, 6}, {27, 7}, {28, 8}};
    for (const auto& t : tables) {
        std::vector<std::vector<uint8_t>> slots = command_slots(t.first);
        ASSERT_EQ(slots.size(), 1u) << t.first;
        // The slot starts with the source count and then repeats the level once per source: the
        // DNR table is 3, 2, 2, 2.
        EXPECT_EQ(slots[0], (std::vector<uint8_t>{3, t.second, t.second, t.second})) << t.first;
    }
    for (const sim::ScalerDrvCommand& c : driver().commands())
        EXPECT_TRUE(c.ok) << c.command;

    driver().set_result(45, -1);
    out = captured([] { fwif_color_set_DNR_table(); });
    EXPECT_NE(out.find("ret = -1, set DNR table to driver fail !!!\n"), std::string::npos) << out;
    // Takes the source table away again, as at the start of the test.
    use_sources(0);
}

// For levels 1 and 3 the stored strength is the base plus twice the level: 12 + 6 = 18 and 2 + 6 =
// 8 at level 3. Level 0 and the out-of-range level 4 store 0 and ignore the bases.
TEST_F(NrLayerTest, MpegNrLevels)
{
    struct Case {
        uint8_t level, hBase, vBase;
        uint8_t h, v;            // stored
        // The horizontal field holds two less than the limited strength: 18 is cut to 15 and gives
        // 13, while a stored 2 gives 0. The vertical field takes its limited value unchanged, so 8
        // becomes 6 and 2 stays 2.
        uint32_t hBits, vBits;   // 0xb8023128 bits 31:28, 0xb802942c bits 6:4
    } cases[] = {
        {3, 12, 2, 18, 8, 13, 6},  // programmed at min(18, 15) and min(8, 6)
        {0, 12, 2, 0, 0, 0, 0},
        {1, 0, 0, 2, 2, 0, 2},
        {4, 5, 5, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mpegnr_h_base = c.hBase;
        mpegnr_v_base = c.vBase;
        quiet([&] { fwif_color_set_MpegNR(0, c.level); });
        // The record keeps the unlimited sum; the limits apply just to what goes into the
        // registers. Level 3 therefore stores 18 while the register shows 13.
        EXPECT_EQ(rec.vip.item[64], c.h) << int(c.level);
        EXPECT_EQ(rec.vip.item[65], c.v) << int(c.level);
        EXPECT_EQ(regs().peek(0xb8023128) >> 28, c.hBits) << int(c.level);
        EXPECT_EQ((regs().peek(0xb802942c) >> 4) & 7, c.vBits) << int(c.level);
        // The firmware gets the level as passed in, not the computed strength, even for level 4,
        // which the registers treat as off.
        EXPECT_EQ(immediates().back(), std::make_pair(40u, uint32_t(c.level)));
    }
}

TEST_F(NrLayerTest, DccLevelAndModes)
{
    // The slot holds the source, the level, the third argument and a closing 0 byte.
    quiet([] { fwif_color_set_dcc_level(2, 9, 1); });
    EXPECT_EQ(rec.vip.item[17], 9);
    EXPECT_EQ(command_slots(48).back(), (std::vector<uint8_t>{2, 9, 1, 0}));

    // Three different recorded values, so the expected commands show which one a mode picks up.
    dcc_level_main = 4, dcl_b_main = 5, dcl_w_main = 6;
    // Mode 1 sends the recorded white and black levels with the recorded contrast level. Mode 2
    // replaces the first two with 0 and mode 3 replaces the contrast level with 0. Modes 0 and 4
    // switch the block off.
    struct Case {
        uint8_t mode;
        bool on;
        std::vector<std::pair<uint32_t, uint32_t>> immediates;  // 57 white, 58 black
        uint8_t level;
    } cases[] = {
        {1, true, {{57, 6}, {58, 5}}, 4},
        {2, true, {{57, 0}, {58, 0}}, 4},
        {3, true, {{57, 6}, {58, 5}}, 0},
        {0, false, {}, 0},
        {4, false, {}, 0},
    };
    for (const Case& c : cases) {
        // The enable bit starts opposite to the expected result, so a call that leaves it alone
        // fails.
        regs().poke(kVip, c.on ? 0 : 1);
        // Commands pile up over the whole test. Remembering the count here lets the loop below
        // look at this mode's commands alone.
        const size_t before = driver().commands().size();
        quiet([&] { fwif_color_set_DCC_mode(0, c.mode); });
        EXPECT_EQ(regs().peek(kVip) & 1, c.on ? 1u : 0u) << int(c.mode);
        std::vector<sim::ScalerDrvCommand> all = driver().commands();
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].immediate)
                got.emplace_back(all[i].command, all[i].argument);
        // The comparison includes order: white, 57, goes out before black, 58. For the two off
        // modes the list must be empty.
        EXPECT_EQ(got, c.immediates) << int(c.mode);
        // An on mode also sends the level command for source 0 with third byte 1. An off mode must
        // add no command of any kind, so the total count is compared.
        if (c.on)
            EXPECT_EQ(command_slots(48).back(), (std::vector<uint8_t>{0, c.level, 1, 0})) << int(c.mode);
        else
            EXPECT_EQ(all.size(), before) << int(c.mode);
    }
}

TEST_F(NrLayerTest, ItemSettersSendAndReportFailures)
{
    // The setters share one signature, so a table of function pointers drives them. Each row gives
    // the record item, the command number and the name printed when the command fails.
    struct Case {
        void (*set)(uint8_t, uint8_t);
        size_t byte;
        uint32_t command;
        const char* name;
    } cases[] = {
        {fwif_color_set_DCL_B, 41, 58, "fwif_color_set_DCL_B"},
        {fwif_color_set_DCL_W, 42, 57, "fwif_color_set_DCL_W"},
        {fwif_color_set_DCC_Slow, 71, 136, "fwif_color_set_DCC_Slow"},
        {fwif_color_set_DCC_Shigh, 72, 135, "fwif_color_set_DCC_Shigh"},
        {fwif_color_set_DCC_Sindex, 73, 137, "fwif_color_set_DCC_Sindex"},
    };
    for (const Case& c : cases) {
        quiet([&] { c.set(0, 33); });
        EXPECT_EQ(rec.vip.item[c.byte], 33) << c.name;
        EXPECT_EQ(immediates().back(), std::make_pair(c.command, 33u)) << c.name;
        // The forced result belongs to one command number, and every row has its own, so a failure
        // set here does not reach the next row.
        driver().set_result(c.command, -2);
        std::string out = captured([&] { c.set(0, 34); });
        EXPECT_NE(out.find(std::string(c.name) + ":"), std::string::npos) << out;
        EXPECT_NE(out.find(",ret=-2,fail \n"), std::string::npos) << out;
        EXPECT_EQ(rec.vip.item[c.byte], 34) << "stored even when the firmware refuses";
    }

    // These setters take a source index and send it with the level as a two-byte slot, here source
    // 4, unlike the single-argument commands above.
    quiet([] {
        fwif_color_set_RTNR_Y(4, 9);
        fwif_color_set_RTNR_C(4, 10);
        fwif_color_set_DNR(4, 11);
    });
    EXPECT_EQ(rec.vip.item[35], 9);
    EXPECT_EQ(rec.vip.item[36], 10);
    EXPECT_EQ(command_slots(29).back(), (std::vector<uint8_t>{4, 9}));
    EXPECT_EQ(command_slots(30).back(), (std::vector<uint8_t>{4, 10}));
    EXPECT_EQ(command_slots(46).back(), (std::vector<uint8_t>{4, 11}));
    // Forced after the successful sends, so the slots compared above come from accepted commands.
    driver().set_result(29, -1);
    std::string out = captured([] { fwif_color_set_RTNR_Y(4, 1); });
    EXPECT_NE(out.find("ret = -1, update RTNR to driver fail !!!\n"), std::string::npos) << out;
}

TEST_F(NrLayerTest, CoefficientAndAutoNrTablesGoBigEndian)
{
    // The getter later returns this same address, so the driver keeps the pointer and the table
    // must outlive the test body.
    static RtnrYcCoeffTable table;
    // Every byte position differs within a word, so any wrong byte order shows. Word 21,
    // 0x01020315, must arrive as 01 02 03 15.
    for (uint32_t i = 0; i < 22; ++i)
        table.word[i] = 0x01020300u + i;
    // The conversion has to happen in a separate buffer: the application's table is compared with
    // this copy afterwards, and swapping it in place would fail.
    const RtnrYcCoeffTable copy = table;
    EXPECT_EQ(drvif_color_regRtnrycTable(nullptr), 0);
    EXPECT_EQ(drvif_color_regRtnrycTable(&table), 1);
    std::vector<uint8_t> slot = command_slots(89).back();
    // 22 words of four bytes each.
    ASSERT_EQ(slot.size(), 88u);
    for (size_t i = 0; i < 22; ++i)
        EXPECT_EQ(slot[4 * i] << 24 | slot[4 * i + 1] << 16 | slot[4 * i + 2] << 8 | slot[4 * i + 3],
                  int(0x01020300u + i));
    EXPECT_EQ(memcmp(&table, &copy, sizeof table), 0);
    EXPECT_EQ(drvif_color_get_rtnr_yc_table(), &table);
    // A refused coefficient table makes the registration return 0, in contrast to the auto-NR
    // table below, which reports 1 even though its command fails.
    driver().set_result(89, -5);
    std::string out = captured([] { EXPECT_EQ(drvif_color_regRtnrycTable(&table), 0); });
    EXPECT_NE(out.find("drvif_color_regRtnrycTable:"), std::string::npos) << out;

    static TvAutoNrTable autoNr = {{1, 0x200, 0x30000}};
    driver().set_result(88, -1);
    out = captured([] { EXPECT_EQ(Scaler_RegTable(8, &autoNr), 1); });
    EXPECT_NE(out.find("ret = -1, update drvif_color_regTV_AutoNR_Signal_Status_table fail !!!\n"),
              std::string::npos);
    // The slot is recorded despite the refusal: 1, 0x200 and 0x30000 as three four-byte values,
    // high byte first.
    EXPECT_EQ(command_slots(88).back(), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}));
    EXPECT_EQ(drvif_color_regTV_AutoNR_Signal_Status_table(nullptr), 0);
}

TEST_F(NrLayerTest, HistogramWindowAndInversePixelCount)
{
    regs().poke(0xb8023200, 0x00400010);  // bit 22 and bit 4 set before
    quiet([] { fwif_color_set_hist_window(0, 1920, 1080); });
    // 1920 * 1080 = 2073600, and the main display counts one more.
    EXPECT_EQ(hist_pixels_main, 2073601u);
    EXPECT_EQ(total_pixel_inv, 258u);
    EXPECT_EQ(immediates().back(), std::make_pair(72u, 258u));
    // The window registers hold the last position, size minus 1, from bit 12 up: 1919 for the
    // width and 1079 for the height.
    EXPECT_EQ(regs().peek(0xb8023204), 1919u << 12);
    EXPECT_EQ(regs().peek(0xb8023208), 1079u << 12);
    const uint32_t ctl = regs().peek(0xb8023200);
    EXPECT_EQ((ctl >> 12) & 7, 5u);
    // Bit 4 was set beforehand and must now be off, as must bit 25. Bit 6 is newly on, and bit 22
    // is back on after having been switched off for the change.
    EXPECT_EQ(ctl & (1u << 4 | 1u << 6 | 1u << 22 | 1u << 25), 1u << 6 | 1u << 22);
    // Bit 22 went off before the window changed.
    EXPECT_EQ(writes(0xb8023200).front() & (1u << 22), 0u);

    // The sub display: no + 1, no command.
    const size_t commands = driver().commands().size();
    // 720 * 480 = 345600 without the extra one. The sub display has its own control and window
    // registers, and the smaller picture selects 3 where the large one selected 5.
    fwif_color_set_hist_window(1, 720, 480);
    EXPECT_EQ(hist_pixels_sub, 345600u);
    EXPECT_EQ((regs().peek(0xb8023260) >> 12) & 7, 3u);
    EXPECT_EQ(regs().peek(0xb8023264), 719u << 12);
    EXPECT_EQ(driver().commands().size(), commands);
}

TEST_F(NrLayerTest, IdomainClearOrder)
{
    fwif_color_clear_idomain_nr();
    // The complete list is compared, so an extra, missing or moved register write fails. Keep this
    // in step with any change to the clear sequence.
    const std::vector<uint32_t> order = {0xb8023028, 0xb8023500, 0xb8023504, 0xb8023000, 0xb8023128, 0xb8025204,
                                         0xb8023600, 0xb8022284, 0xb8023170, 0xb8023118, 0xb8022278};
    EXPECT_EQ(written_registers(), order);
    EXPECT_EQ(regs().peek(0xb8022278), 0x2A300u);
}

// The Y and C adjusts on the main display: the level's coefficient word of
// the application's table, then its seven thresholds (levels above 10 as
// 10; level 8 with its own chroma pair).
TEST_F(NrLayerTest, RtnrAdjustsWriteTheLevelsWordAndThresholds)
{
    static RtnrYcCoeffTable table;
    // Word i is 0x01010100 * (i + 1), different for each index, so a wrong index cannot pass.
    for (uint32_t i = 0; i < 22; ++i)
        table.word[i] = 0x01010100u * (i + 1);
    quiet([] { ASSERT_EQ(drvif_color_regRtnrycTable(&table), 1); });
    main_source(_SRC_YPBPR, 90);
    // Packs seven thresholds as the registers hold them, lowest byte first: four in the first
    // word, three in the second. 3, 4, 6, 6, 6, 6, 6 becomes 0x06060403 and 0x00060606.
    auto ladder = [](std::array<uint8_t, 7> t) {
        return std::make_pair(uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24,
                              uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16);
    };
    struct Case {
        uint8_t level, word;  // the Y word's index; C takes 11 more
        std::array<uint8_t, 7> y, c;
    } cases[] = {
        {1, 1, {3, 4, 6, 6, 6, 6, 6}, {3, 4, 6, 6, 6, 6, 6}},
        {2, 2, {4, 6, 8, 8, 8, 8, 8}, {4, 6, 8, 8, 8, 8, 8}},
        {5, 5, {10, 12, 14, 14, 14, 14, 14}, {10, 12, 14, 14, 14, 14, 14}},
        {8, 8, {10, 12, 20, 20, 20, 20, 20}, {16, 18, 20, 20, 20, 20, 20}},
        {10, 10, {20, 22, 24, 24, 24, 24, 24}, {20, 22, 24, 24, 24, 24, 24}},
        {15, 10, {20, 22, 24, 24, 24, 24, 24}, {20, 22, 24, 24, 24, 24, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.level));
        // The second threshold word uses just its lower 24 bits. These top bytes must come through
        // unchanged.
        regs().poke(0xb80242b4, 0xAB000000);
        regs().poke(0xb80242bc, 0xCD000000);
        const std::string out = captured([&] {
            fwif_color_rtnr_y_adjust(0, c.level);
            fwif_color_rtnr_c_adjust(0, c.level);
        });
        // The printed coefficient is word 0 of the registered table at every level tried, not the
        // word chosen for the level.
        EXPECT_NE(out.find("::::fwif_color_rtnr_y_adjust::::RTNR_Y_C_Coeff=1010100  ::::\n"), std::string::npos)
            << out;
        EXPECT_EQ(regs().peek(0xb80242c0), table.word[c.word]);
        // The C words follow the 11 Y words: level 10 uses word 10 for Y and word 21, the last
        // one, for C. Level 15 lands on the same two.
        EXPECT_EQ(regs().peek(0xb80242c4), table.word[11 + c.word]);
        const auto y = ladder(c.y), ch = ladder(c.c);
        EXPECT_EQ(regs().peek(0xb80242b0), y.first);
        EXPECT_EQ(regs().peek(0xb80242b4), 0xAB000000 | y.second);
        EXPECT_EQ(regs().peek(0xb80242b8), ch.first);
        EXPECT_EQ(regs().peek(0xb80242bc), 0xCD000000 | ch.second);
    }
}

TEST_F(NrLayerTest, RtnrAdjustsLeaveTheSubDisplayAndTheChromaOfTheFirstMediaPath)
{
    static RtnrYcCoeffTable table;
    for (uint32_t i = 0; i < 22; ++i)
        table.word[i] = 0x11111111u * (i % 8);
    quiet([] { ASSERT_EQ(drvif_color_regRtnrycTable(&table), 1); });
    const uint32_t rtnrRegs[] = {0xb80242b0, 0xb80242b4, 0xb80242b8, 0xb80242bc, 0xb80242c0, 0xb80242c4};
    // Lists the registers with at least one logged write, in the order of the array above rather
    // than the order of writing.
    auto written = [&] {
        std::vector<uint32_t> out;
        for (uint32_t r : rtnrRegs)
            if (!writes(r).empty())
                out.push_back(r);
        return out;
    };

    // The sub display: neither adjust writes.
    main_source(_SRC_YPBPR, 90);
    regs().clear_log();
    quiet([] {
        fwif_color_rtnr_y_adjust(1, 5);
        fwif_color_rtnr_c_adjust(1, 5);
    });
    EXPECT_TRUE(written().empty());

    // The first media path (timings 21-27): the C adjust writes nothing, the
    // Y adjust still does.
    struct Media {
        uint16_t mode;
        int timing;
    } media[] = {{88, 21}, {90, 23}, {97, 27}};
    // One source row is enough: source index 0 then selects it. Mode 90 appears here and in the
    // sub-display step with YPbPr, so the different timing comes from the source, not the mode
    // alone.
    static InputSrcTableRow rows[1] = {};
    rows[0].srcId = uint16_t(_SRC_VO << 8);
    rows[0].inputFormat = 19;
    Scaler_RegInputSrcTable(rows);
    info(0, SLR_INPUT_SOURCE, 0);
    for (const Media& m : media) {
        SCOPED_TRACE(m.timing);
        info(0, SLR_INPUT_MODE_CURR, m.mode);
        // Checks the precondition that this mode really maps to timing 21 or above. Without it, a
        // wrong setup would be blamed on the adjusts.
        quiet([] { ASSERT_GE(int(fwif_vip_source_check(3, 0)), 21); });
        regs().clear_log();
        quiet([] { fwif_color_rtnr_c_adjust(0, 5); });
        EXPECT_TRUE(written().empty());
        quiet([] { fwif_color_rtnr_y_adjust(0, 5); });
        // The Y adjust owns the first two threshold words and the first coefficient register. The
        // other three belong to C and must stay untouched.
        EXPECT_EQ(written(), (std::vector<uint32_t>{0xb80242b0, 0xb80242b4, 0xb80242c0}));
    }
}

TEST_F(NrLayerTest, RtnrStyleSwitchesTheNewRtnrAndItsTwoFlags)
{
    // New-RTNR control: bit 0 on for any style but 0, bits 16 and 17 the
    // style's flag pair.
    struct Case {
        // Style 2 sets bit 17, style 3 bit 16 and style 4 both. Styles 1, 5 and 200 leave the pair
        // off but still switch bit 0 on.
        uint8_t style;
        uint32_t bits;
    } cases[] = {{0, 0}, {1, 1}, {2, 1 | 1u << 17}, {3, 1 | 1u << 16}, {4, 1 | 3u << 16}, {5, 1}, {200, 1}};
    for (const Case& c : cases) {
        // All three bits start on, so the ones a style leaves out must be actively cleared.
        regs().poke(0xb80242d0, 1 | 3u << 16);
        const std::string out = captured([&] { fwif_color_set_RTNR_style_adjust(3, c.style); });
        char line[64];
        // The style is printed in hexadecimal, so 200 appears as c8.
        snprintf(line, sizeof line, "src_idx=3,fwif_color_set_RTNR_style_adjust=%x\n", c.style);
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(regs().peek(0xb80242d0) & (1 | 3u << 16), c.bits) << int(c.style);
    }
}

}  // namespace

}  // namespace pq_dcc_nr_test
