// The VIP colour handler on a YPbPr 1080i source: what tables A, B and C
// send to the firmware, store in the VIP record and program, and the cases
// that leave items or tables out.
#include <set>
#include <sstream>

#include "scaler/pq/color_dither.h"
#include "scaler/pq/color_enhance.h"
#include "scaler/pq/color_icm.h"
#include "scaler/pq/vip_handler.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_handler_test {

namespace {

constexpr uint16_t kMode1080i = 95;
constexpr uint8_t kFromAdc = 1, kFromDecoder = 2;
// The checks mask this register with 0xFFF because the global saturation fills just its low 12
// bits.
constexpr uint32_t kIcmSaturation = 0xb802a17c;

// The tables of a YPbPr 1080i source. A0 = 255 is applied like any value;
// A4 and A5 push the DNR row past its limits.
constexpr VipTable kA = {{255, 2, 1, 3, 10, 4, 2, 5, 1, 2, 6, 3, 1, 7, 8, 9, 0x11, 0x12, 0x13, 0x14, 1}};
constexpr VipTable kB = {{1, 2, 30, 200, 4, 3, 5, 6, 7, 2, 4, 1, 2, 3, 4, 0, 3, 5, 6, 7, 9}};
constexpr VipTable kC = {{3, 1, 2, 1, 5, 1, 2, 9, 4, 5, 1, 2, 3, 1, 4, 6, 7, 1, 8, 0xAA, 0xBB}};
// DNR level 1: spatial Y 250 (plus 10 is 260, not 4), spatial C 3, temporal
// 14, RTNR Y 9, RTNR C 2.
constexpr DnrLevelRow kDnr[DNR_LEVELS] = {{0, 0, 0, 0, 0}, {250, 3, 14, 9, 2}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}};

// The table commands, as "command=value" (immediate) or "command:[slot]".
const std::set<uint32_t> kTableCommands = {115, 86, 73, 48, 116, 124, 125, 77, 123, 58, 57, 74,
                                           29,  75, 30, 78, 76, 110, 111, 133, 136, 135, 131, 137};

// Prepares one complete main-display case: tables A, B and C, DNR level 1, an ADC source and DI
// on. A test changes the inputs it is about and calls run(), after which table_commands() and
// vip() show what was sent and stored.
class HandlerTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        // The array is static and keeps its contents between tests, so it is cleared before record
        // 1 gets its one nonzero word.
        for (uint16_t& w : icm_)
            w = 0;
        // Item A20 is 1 and picks record 1, so this word must come out as command 123: 0x456 is 4
        // * 256 + 5 * 16 + 6 = 1110.
        icm_[ICM_TABLE_WORDS + 1] = 0x456;  // record 1's global saturation
        ASSERT_EQ(Scaler_RegTable(5, icm_), 1);
        quiet([] { EXPECT_EQ(Scaler_RegTable(52, const_cast<DnrLevelRow*>(kDnr)), 1); });
        main_source(_SRC_YPBPR, kMode1080i);
        set_source(0, _SRC_YPBPR, kFromAdc);
        Scaler_DispSetStatus(0, 1, 1);  // DI on
        rec.tables[0] = kA, rec.tables[1] = kB, rec.tables[2] = kC;
        rec.dnrLevel = 1;
        // Drops what the set-up logged, so that writes() reports only what the test causes. The
        // register values themselves stay.
        regs().clear_log();
        first_ = driver().commands().size();
    }
    void TearDown() override
    {
        // A test may leave the sub display current; the next one expects to start on the main
        // display.
        Scaler_SetCurDisplay(SLR_MAIN_DISPLAY);
        ColourTest::TearDown();
    }

    // Marks the end of the command list before calling f, so table_commands() covers only the
    // latest run even when a test runs the handler twice. The text f prints is the return value.
    std::string run(const std::function<void()>& f = [] { fwif_vip_color_handler(); })
    {
        first_ = driver().commands().size();
        return captured(f);
    }
    // Renders the latest run's commands in sending order. Commands outside kTableCommands are
    // dropped, so an exact comparison reacts to a lost, extra or reordered table command but not
    // to other traffic.
    std::vector<std::string> table_commands() const
    {
        std::vector<std::string> out;
        const std::vector<sim::ScalerDrvCommand> all = driver().commands();
        for (size_t i = first_; i < all.size(); ++i) {
            const sim::ScalerDrvCommand& c = all[i];
            if (kTableCommands.count(c.command) == 0)
                continue;
            std::ostringstream s;
            if (c.immediate) {
                s << c.command << "=" << c.argument;
            } else {
                s << c.command << ":[";
                // A byte type would print as a character; int() makes it a number.
                for (size_t b = 0; b < c.slot.size(); ++b)
                    s << (b ? "," : "") << int(c.slot[b]);
                s << "]";
            }
            out.push_back(s.str());
        }
        return out;
    }
    static uint8_t vip(size_t byte) { return rec.vip.item[byte]; }

    // Holds records 0 and 1, so A20 may not select a higher one. Static storage keeps the
    // registered pointer valid after a test object is gone.
    static inline uint16_t icm_[2 * ICM_TABLE_WORDS] = {};
    size_t first_ = 0;
};

// Command 86 carries A4 = 10 as it stands, while 29 and 30 carry sums with the DNR row: 9 + 3 = 12
// limited to 10, and 2 + 4 = 6.
TEST_F(HandlerTest, YPbPr1080iSendsTheTableCommandsItemByItem)
{
    const std::string out = run();
    const std::vector<std::string> expected = {
        // A1, A4, A5, A7, A10, A13, A14, A15, A20 (the ICM record's saturation)
        "115=2", "86=10", "73=4", "48:[0,5,1,0]", "116=6", "124=7", "125=8", "77=9", "123=1110",
        // B2, B3, B5, B10, B16
        "58=30", "57=200", "74=3", "29:[0,10]", "75=4", "30:[0,6]", "78=3",
        // C7, C8, C9, C15, C16, C17, C18
        "76=9", "110=4", "111=5", "133:[1]", "136=6", "135=7", "131:[1]", "137=8"};
    EXPECT_EQ(table_commands(), expected);
    EXPECT_NE(out.find("==========drvif_Hdmi_IsAudioLock=0================\n"), std::string::npos);
    EXPECT_NE(out.find("handle gamma, which_value=1, pre_value=2\n"), std::string::npos);
    EXPECT_NE(out.find("=========================================\nVIP_QUALITY_FUNCTION_DCC_Slow=6\n"
                       "=========================================\n"),
              std::string::npos);
    EXPECT_NE(out.find("Scaler_SetNew_RTNR_style=1\n"), std::string::npos);
}

TEST_F(HandlerTest, YPbPr1080iStoresEveryItemAndSetsTheModuleValues)
{
    run();
    // Byte numbers are positions in the record, not item numbers, and one item can feed several
    // bytes: A4 = 10 gives 16 in byte 6 after limiting and 3 + 10 = 13 in byte 7. Byte 5 packs two
    // values, 2 in the high nibble and 1 in the low one.
    struct Store {
        size_t byte;
        uint8_t value;
    } stores[] = {
        // Table A; DNR sums limited after adding: 250 + 10 -> 16, 3 + 10, 14 + 4 -> 16.
        {3, 255}, {4, 2}, {2, 1}, {0, 3}, {6, 16}, {7, 13}, {8, 16}, {52, 2}, {17, 5}, {5, 2 << 4 | 1}, {13, 6},
        {11, 3}, {12, 1}, {14, 7}, {15, 8}, {16, 9}, {61, 1},
        // Table B; RTNR 9 + 3 -> 10, 2 + 4.
        {21, 1}, {22, 2}, {41, 30}, {42, 200}, {25, 4}, {35, 10}, {27, 5}, {28, 6}, {29, 7}, {34, 2}, {36, 6},
        {62, 1}, {38, 2}, {40, 3}, {39, 4}, {43, 3}, {44, 5}, {45, 6}, {47, 9},
        // Table C.
        {53, 3}, {55, 1}, {57, 2}, {58, 2}, {63, 9}, {64, 4}, {65, 5}, {66, 1}, {67, 2}, {68, 3}, {70, 1},
        {69, 4}, {71, 6}, {72, 7}, {73, 8},
        // DI defaults of class 11.
        {30, 0}, {31, 1}, {32, 1}, {33, 1},
    };
    for (const Store& s : stores)
        EXPECT_EQ(vip(s.byte), s.value) << "VIP byte " << s.byte;

    // The module values keep the bare table offsets, while the record holds the limited sums:
    // rtnr_y_base is 3 where byte 35 is 10. Mixing them up would add the DNR row twice on a later
    // use.
    EXPECT_EQ(nr_spatial_base, 10);
    EXPECT_EQ(nr_temporal_base, 4);
    EXPECT_EQ(dcc_level_main, 5);
    EXPECT_EQ(dcl_b_main, 30);
    EXPECT_EQ(dcl_w_main, 200);
    EXPECT_EQ(rtnr_y_base, 3);
    EXPECT_EQ(rtnr_c_base, 4);
    EXPECT_EQ(peaking_cds_row, 1);
    EXPECT_EQ(egsm_row, 7);
    EXPECT_EQ(vip_item47_value, 9);
    EXPECT_EQ(mpegnr_h_base, 4);
    EXPECT_EQ(mpegnr_v_base, 5);
    EXPECT_EQ(dcc_slow_value, 6);
    EXPECT_EQ(dcc_shigh_value, 7);
    EXPECT_EQ(dcc_sindex_value, 8);

    // What the drivers were left with.
    EXPECT_EQ(drvif_color_get_vip_pair_enable(), 1);
    EXPECT_EQ(drvif_color_get_vip_pair_level(), 5);
    EXPECT_EQ(drvif_color_get_dither_level(), 2);
    EXPECT_EQ(reg(kIcmSaturation) & 0xFFF, 0x456u) << "ICM record 1 loaded on the main display";
    EXPECT_EQ(reg(0xb802a1cc) & 0xFFFFFF, 0x20FF00u) << "the colour set-up start";
    EXPECT_TRUE(writes(0xb801902c).empty()) << "the decoder items wait for a decoder source";
}

TEST_F(HandlerTest, ClearDiStatusSkipsItsItemsAndADecoderSourceGetsItsRegisters)
{
    set_source(0, _SRC_AV, kFromDecoder);
    Scaler_DispSetStatus(0, 1, 0);
    run();
    // With DI on these bytes hold 33, 3, 1 and 6, so a zero here means that the item was skipped.
    for (size_t byte : {5, 11, 12, 13})
        EXPECT_EQ(vip(byte), 0) << "VIP byte " << byte;
    for (const std::string& c : table_commands())
        EXPECT_NE(c.rfind("116=", 0), 0u) << "no intra range without DI";
    EXPECT_EQ(vip(14), 7) << "the walk goes on after the DI items";
    const uint32_t decoder[] = {0xb801902c, 0xb8019028, 0xb8019020, 0xb8019024};
    // Items A16 to A19 follow the order of the array, not of the addresses: A18 = 0x13 belongs in
    // 0xb8019020 and A19 = 0x14 in 0xb8019024.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reg(decoder[i]) & 0xFF, kA.item[16 + i]) << std::hex << decoder[i];
}

TEST_F(HandlerTest, WithoutTheTypeOneCallbackTablesAAndCStillRun)
{
    fwif_color_reg_callback1(COLOR_CALLBACK_VIP_TABLE_B, [](VIP_SOURCE_TIMING) -> void* { return nullptr; });
    run();
    register_all();
    // The full run leaves 1, 2, 10, 6, 3 and 9 in these bytes, so zeros show that nothing of table
    // B was stored.
    for (size_t byte : {21, 22, 35, 36, 43, 47})
        EXPECT_EQ(vip(byte), 0) << "VIP byte " << byte;
    const std::vector<std::string> sent = table_commands();
    for (const char* b : {"58=30", "57=200", "74=3", "75=4", "78=3"})
        EXPECT_EQ(std::count(sent.begin(), sent.end(), b), 0) << b;
    EXPECT_EQ(vip(3), 255);
    // This byte comes from C18, the last table C item that is sent, so table C ran to its end.
    EXPECT_EQ(vip(73), 8);
}

TEST_F(HandlerTest, NoSourceClassLeavesTheTablesButBsSharpnessType)
{
    for (VIP_SOURCE_TIMING timing : {VIP_SOURCE_TIMING(255), VIP_SOURCE_TIMING(55)}) {
        SCOPED_TRACE(int(timing));
        for (bool withB : {true, false}) {
            rec.has[COLOR_CALLBACK_VIP_TABLE_B] = withB;
            const std::string out = run([=] { fwif_vip_apply_tables(timing); });
            EXPECT_TRUE(table_commands().empty());
            EXPECT_EQ(out.find("drvif_color_set_1D2D_EGSM display=0 type=6 ") != std::string::npos, withB) << out;
            // Equal results mean at most one occurrence; without table B both searches give npos,
            // which passes too.
            EXPECT_EQ(out.find("drvif_color_set_1D2D_EGSM"), out.rfind("drvif_color_set_1D2D_EGSM"));
        }
    }
    for (uint8_t byte : rec.vip.item)
        EXPECT_EQ(byte, 0);
}

TEST_F(HandlerTest, PatternRetarderOutputForcesTheScaleUpMode)
{
    set_3d(2, 0, 1);  // line-by-line 3D input on the pattern-retarder panel
    run();
    EXPECT_EQ(vip(34), 6);
    set_3d(0, 7, 0);
    run();
    // The second run stores table B's own 2 again, so the forced 6 does not outlast the 3D state.
    EXPECT_EQ(vip(34), 2);
}

TEST_F(HandlerTest, DiDefaultsGiveItemNineOnlyToCompositeAndTv)
{
    const uint8_t values[4] = {7, 1, 1, 1};
    for (int timing : {1, 5, 0, 11, 45, 54}) {
        // The marker 99 tells a written 0 from a byte that the call left alone.
        rec.vip.item[30] = 99;
        quiet([&] { fwif_color_set_di_defaults(VIP_SOURCE_TIMING(timing), values); });
        EXPECT_EQ(vip(30), timing == 1 || timing == 5 ? 7 : 0) << timing;
        EXPECT_EQ(vip(31) + vip(32) + vip(33), 3);
    }
}

TEST_F(HandlerTest, SubDisplayUsesTheSpatialBaseOfTheMainDisplay)
{
    run();
    // With its own base the sub display would store 3 + 2 = 5 in byte 7; the 13 expected below can
    // only come from the base 10 that the first run left behind.
    rec.tables[0].item[4] = 2;
    info(1, SLR_INPUT_MODE_CURR, kMode1080i);
    set_source(1, _SRC_YPBPR, kFromAdc);
    Scaler_SetCurDisplay(SLR_SUB_DISPLAY);
    run();
    EXPECT_EQ(nr_spatial_base, 10);
    EXPECT_EQ(vip(7), 13) << "3 + the main display's 10";
    EXPECT_EQ(table_commands()[1], "86=2") << "the sub display's value still goes to the firmware";
}

TEST_F(HandlerTest, DnrLevelBeyondTheTableIsNoRow)
{
    // Rows 0 to 3 exist, so 4 is the first level past the end. The items are still sent as they
    // stand; only the sums that need a row are left out.
    rec.dnrLevel = 4;
    run();
    for (size_t byte : {6, 7, 8, 35, 36})
        EXPECT_EQ(vip(byte), 0) << "VIP byte " << byte;
    const std::vector<std::string> sent = table_commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "86=10"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "74=3"), 1);
    for (const std::string& c : sent)
        EXPECT_TRUE(c.rfind("29:", 0) != 0 && c.rfind("30:", 0) != 0) << "no RTNR level without a row: " << c;
}

TEST_F(HandlerTest, ScaleUpCoefficientsWithoutTableAAreTheOffValues)
{
    rec.tables[0].item[13] = 3, rec.tables[0].item[14] = 2, rec.tables[0].item[10] = 5;
    // Returns the writes as address and value pairs in order, so two results are equal only if the
    // same values reached the same registers in the same sequence.
    auto log_of = [](uint8_t on) {
        regs().clear_log();
        quiet([=] { fwif_color_set_uzu_coef(on); });
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const sim::RegAccess& a : regs().log())
            if (a.kind == sim::RegAccess::Write)
                out.emplace_back(a.addr, a.value);
        return out;
    };
    log_of(0);  // the drivers' registers past their first programming
    rec.has[COLOR_CALLBACK_VIP_TABLE_A] = false;
    const auto onWithoutA = log_of(1);
    EXPECT_EQ(log_of(0), onWithoutA);
    rec.has[COLOR_CALLBACK_VIP_TABLE_A] = true;
    // Guards the equality above: it would also hold for a function that ignored table A
    // altogether.
    EXPECT_NE(log_of(1), onWithoutA);
}

}  // namespace

}  // namespace pq_handler_test
