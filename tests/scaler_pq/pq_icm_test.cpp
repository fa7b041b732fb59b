// ICM driver and table load: fields, write order, the firmware's saturation,
// the curve RAM through its port, the hue base and the item 0 adjust.
#include "scaler/pq/color_conv.h"
#include "scaler/pq/color_icm.h"
#include "tests/scaler_pq/pq_colour_fixture.h"

namespace pq_icm_test {

namespace {

constexpr uint32_t kMaster = 0xb802a000;
constexpr uint32_t kCtrl = 0xb802a100, kSubCtrl = 0xb802a2a0;
constexpr uint32_t kHue = 0xb802a178, kSat = 0xb802a17c, kLevel = 0xb802a180, kLow = 0xb802a174;
constexpr uint32_t kClampCtrl = 0xb802a184, kClamp1 = 0xb802a188, kClamp0 = 0xb802a18c;
// The sub display's block repeats the main one 0x1a0 higher: hue 0xb802a178 becomes 0xb802a318,
// and the control, clamp and item registers move by the same distance.
constexpr uint32_t kSubHue = 0xb802a318, kSubClamp1 = 0xb802a328, kSubClamp0 = 0xb802a32c;
constexpr uint32_t kCurveStatus = 0xb802a364;
constexpr uint32_t kItem0R3 = 0xb802a110;
constexpr uint32_t kSubK1 = 0xb802a72c, kSubK2 = 0xb802a730;

// Each of the seven items has four registers. The last one of the main display is 0xb802a104 + 96
// + 12 = 0xb802a170, directly below kLow.
uint32_t item_reg(int display, int k, int r) { return (display == 0 ? 0xb802a104u : 0xb802a2a4u) + 16u * k + 4u * r; }

class IcmTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        for (uint16_t& w : table_)
            w = 0;
        ASSERT_EQ(Scaler_RegTable(5, table_), 1);
    }
    // There is no range check: table_ holds four records, so t must be 0 to 3.
    static uint16_t* record(int t) { return table_ + ICM_TABLE_WORDS * t; }
    static void load(uint8_t display, uint8_t t)
    {
        quiet([=] { drvif_color_load_ICM_table(display, t); });
    }
    // Registers written after the log was cleared, without the master
    // control and the curve status register.
    static std::vector<uint32_t> block_writes()
    {
        std::vector<uint32_t> out;
        for (uint32_t a : written_registers())
            if (a != kMaster && a != kCurveStatus)
                out.push_back(a);
        return out;
    }
    // The application's array stays registered for the process.
    static inline uint16_t table_[4 * ICM_TABLE_WORDS] = {};
};

TEST_F(IcmTest, MainLoadSetsTheFieldsTellsTheSaturationAndWritesInOrder)
{
    uint16_t* w = record(1);
    // Some words are wider than their fields on purpose. 0x1800 must arrive as 0x800 in both the
    // register and command 123, and 0x1F in word 8 as 0xF.
    w[0] = 0x123, w[1] = 0x1800, w[2] = 0xABC, w[3] = 0x12, w[4] = 0x34;
    w[6] = 1, w[7] = 0, w[8] = 0x1F, w[9] = 3;
    // Item k starts at word 13 + 13 * k with its enable, so item 6 is switched on through word 91.
    // The group items use the same spacing from word 286.
    w[13] = 1, w[14] = 0x7FF, w[15] = 5, w[16] = 6, w[17] = 7, w[18] = 9;  // item 0
    w[21] = 0x155, w[22] = 0x2AA, w[23] = 0x3FF, w[24] = 0x987, w[25] = 0x654;
    w[13 + 13 * 6] = 1;  // item 6 enabled
    w[104] = 1;
    w[286] = 1, w[287] = 1, w[288] = 0xAB, w[289] = 5, w[290] = 0x321, w[291] = 0x7FF;  // group item 0
    w[286 + 13 * 6 + 2] = 0xCD;  // group item 6 byte lane
    regs().poke(kClamp1, 0x0000E000);  // bits outside the fields stay
    load(0, 1);

    EXPECT_EQ(immediates(), (std::vector<std::pair<uint32_t, uint32_t>>{{123, 0x800}}));
    EXPECT_EQ(reg(kSat) & 0xFFF, 0x800u);
    EXPECT_EQ(reg(kHue) & 0x7FF, 0x123u);
    EXPECT_EQ(reg(kLevel) & 0xFFF, 0xABCu);
    EXPECT_EQ(reg(kLow) & 0xFFFF, 0x1234u);
    EXPECT_EQ(reg(kClampCtrl) & 3, 2u);
    // 1365 and 4095 are not in the record; the load writes them as constants. Only the top four
    // bits come from word 8, and bits 13 to 15 keep the poked value.
    EXPECT_EQ(reg(kClamp1), 0xFu << 28 | 1365u << 16 | 0xE000u | 4095u);
    EXPECT_EQ(reg(kClamp0), 3u << 28 | 1365u << 16 | 4095u);
    // Item k is enabled by bit 6 - k, so item 0 shows up as bit 6 and item 6 as bit 0.
    EXPECT_EQ(reg(kCtrl), 1u << 29 | 1u << 24 | 1u << 6 | 1u << 0);
    EXPECT_EQ(reg(kMaster) & (1u << 30 | 1u << 3), 1u << 30 | 1u << 3);
    // The field at bit 16 is three bits wide, so the 9 in word 18 loses its top bit and becomes 1.
    EXPECT_EQ(reg(item_reg(0, 0, 0)), 5u << 28 | 6u << 24 | 7u << 20 | 1u << 16 | 0x7FFu);
    EXPECT_EQ(reg(item_reg(0, 0, 1)), 0x155u);
    EXPECT_EQ(reg(item_reg(0, 0, 2)), 0x2AAu << 11 | 0x3FFu);
    EXPECT_EQ(reg(item_reg(0, 0, 3)), 0x987u << 12 | 0x654u);
    EXPECT_EQ(reg(0xb802a360) & 3, 2u);
    EXPECT_EQ(reg(0xb802a248), 1u << 6 | 1u << 14);
    EXPECT_EQ(reg(0xb802a24c), 0xABu);
    // Each group word carries four byte lanes. Item 6 is the third lane of the second word, hence
    // the shift of 2 * 8 = 16.
    EXPECT_EQ(reg(0xb802a250), 0xCDu << 16);
    EXPECT_EQ(reg(0xb802a254), 5u);
    EXPECT_EQ(reg(0xb802a258), 0x7FFu << 12 | 0x321u);
    EXPECT_EQ(drvif_color_get_icm_hue_base(), 0x123);

    // The comparison covers the whole sequence, so an additional register or a swapped pair fails
    // it. Only the master control and the curve status are left out of the list.
    std::vector<uint32_t> order = {0xb802a360, kCtrl, kHue, kSat, kLevel, kClampCtrl, kClamp1, kClamp0, kLow};
    for (uint32_t a = 0xb802a104; a <= 0xb802a170; a += 4)
        order.push_back(a);
    for (uint32_t a = 0xb802a248; a <= 0xb802a270; a += 4)
        order.push_back(a);
    EXPECT_EQ(block_writes(), order);
    EXPECT_TRUE(ports().icm_curve_words(0, 0).empty()) << "the main pass writes no curve entries";
}

TEST_F(IcmTest, TableModeWordOnBothDisplays)
{
    struct Case {
        uint16_t mode;
        bool bit31, bit29, subBit31;
    } cases[] = {{0, false, true, false}, {1, true, true, true}, {2, true, false, false}, {3, true, false, true}};
    // The rows follow three rules: a nonzero mode sets main bit 31, a mode below 2 sets main bit
    // 29, and an odd mode sets sub bit 31.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        record(0)[5] = c.mode;
        // Starting with the bits set shows that the load also clears them; bit 30 must go in every
        // mode.
        regs().poke(kCtrl, 1u << 31 | 1u << 30);
        regs().poke(kSubCtrl, 1u << 31);
        load(0, 0);
        load(1, 0);
        EXPECT_EQ((reg(kCtrl) >> 31) & 1, c.bit31 ? 1u : 0u);
        EXPECT_EQ((reg(kCtrl) >> 29) & 1, c.bit29 ? 1u : 0u);
        EXPECT_EQ((reg(kCtrl) >> 30) & 1, 0u);
        EXPECT_EQ((reg(kSubCtrl) >> 31) & 1, c.subBit31 ? 1u : 0u);
    }
}

TEST_F(IcmTest, OffClearsExactlyItsFieldsInOrderAndTellsNothing)
{
    const uint32_t main[] = {kCtrl, kHue, kSat, kLevel, kClampCtrl, kClamp1, kClamp0, kLow};
    const uint32_t sub[] = {kSubCtrl, kSubHue, 0xb802a31c, 0xb802a320, 0xb802a324, kSubClamp1, kSubClamp0, 0xb802a314};
    // Each mask holds the bits that survive when the register starts as all ones. The clamp
    // registers, for example, keep only bits 13 to 15.
    const uint32_t kept[] = {0xFFFFFFFFu & ~(1u << 31 | 7u << 16 | 0x7Fu), ~0x7FFu, ~0xFFFu, ~0xFFFu, ~3u,
                             0xE000u, 0xE000u, 0xFFFF0000u};
    for (uint8_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(int(d));
        const uint32_t* regsOf = d == 0 ? main : sub;
        for (int i = 0; i < 8; ++i)
            regs().poke(regsOf[i], 0xFFFFFFFF);
        regs().poke(item_reg(d, 3, 0), 0x1234);
        regs().clear_log();
        load(d, ICM_TABLE_OFF);
        for (int i = 0; i < 8; ++i) {
            // The sub control keeps bits 16 to 18, which the main control clears.
            const uint32_t expected = i == 0 && d == 1 ? 0xFFFFFFFFu & ~(1u << 31 | 0x7Fu) : kept[i];
            EXPECT_EQ(reg(regsOf[i]), expected) << std::hex << regsOf[i];
        }
        // This list is not filtered, so it also shows that switching off leaves the master control
        // alone.
        EXPECT_EQ(written_registers(), std::vector<uint32_t>(regsOf, regsOf + 8));
        EXPECT_EQ(reg(item_reg(d, 3, 0)), 0x1234u);
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(IcmTest, SubLoadWritesEveryCurveEntryWithLimitedSlopes)
{
    uint16_t* w = record(2);
    // Table 0, item 0: entry k runs from point 104 + k to 105 + k.
    w[105] = 0x7FF, w[106] = 0x800;       // entry 1: -2048 - 2047 -> -64
    w[107] = 0x000, w[108] = 0x010;       // entry 2: 0 + 2048 -> 63; entry 3: 16
    // Table 1 limits its slope to 127, where table 0 already stops at 63, so the two need separate
    // extremes.
    w[118] = 0x800, w[119] = 0x7FF;       // table 1, item 0, entry 1: +4095 -> 127
    w[118 + 39] = 0xABC;                  // table 0 value of item 1, entry 1
    w[131] = 0x10, w[132] = 0x05;         // table 2, item 0, entry 1: value 0x10, difference -11 -> 5
    w[13 + 13 * 2] = 1;
    w[24 + 13 * 2] = 0xFFF;
    w[8] = 0, w[9] = 0xF;
    regs().poke(kSubClamp1, 0x0FFF1FFF);  // the slope fields end at their fixed values
    load(1, 2);

    size_t entries = 0;
    // 3 tables of 7 items with 8 entries each make the 168 entries expected below.
    for (int t = 0; t < 3; ++t)
        for (int j = 0; j < ICM_ITEMS; ++j) {
            EXPECT_EQ(ports().icm_curve_words(t, j).size(), 8u) << t << "/" << j;
            entries += ports().icm_curve_words(t, j).size();
        }
    EXPECT_EQ(entries, 168u);
    const std::vector<uint32_t> t0 = ports().icm_curve_words(0, 0);
    // Index 0 of the returned words is entry 1, because the entries are numbered from 1.
    EXPECT_EQ(signed_field(t0[0], 19, 12), -64);
    EXPECT_EQ(signed_field(t0[1], 19, 12), 63);
    EXPECT_EQ(signed_field(t0[2], 19, 12), 16);
    EXPECT_EQ(field(ports().icm_curve_words(0, 1)[0], 31, 20), 0xABCu);
    EXPECT_EQ(signed_field(ports().icm_curve_words(1, 0)[0], 19, 12), 127);
    EXPECT_EQ(field(ports().icm_curve_words(2, 0)[0], 11, 4), 0x10u);
    // This difference is cut to four bits, not limited: 5 - 16 = -11 ends in the bits 0101.
    EXPECT_EQ(field(ports().icm_curve_words(2, 0)[0], 3, 0), 5u);
    EXPECT_EQ(field(reg(0xb802a348), 13, 12), 0u) << "the load bits cleared at the end";

    EXPECT_EQ(reg(kSubClamp1), 1365u << 16 | 4095u);
    EXPECT_EQ(reg(kSubClamp0), 0xFu << 28 | 1365u << 16 | 4095u);
    EXPECT_EQ(reg(item_reg(1, 2, 3)), 0xFFFu << 12);
    EXPECT_EQ(reg(kSubCtrl) & 0x7F, 1u << 4);
    EXPECT_EQ((reg(kCtrl) >> 24) & 1, 1u) << "the main control's bit 24";
    // The sub display uses bits 31 and 11 of the shared master control, the main display bits 30
    // and 3.
    EXPECT_EQ(reg(kMaster) & (1u << 31 | 1u << 11), 1u << 31 | 1u << 11);
    EXPECT_TRUE(sent().empty()) << "the sub display does not tell the firmware";
}

TEST_F(IcmTest, ReadyThatNeverComesCostsOneHundredReadsPerEntry)
{
    ports().set_icm_ready(false);
    load(1, 0);
    // The wait gives up after 100 reads and goes on to the write, so a stuck block costs 16800
    // reads but cannot hang the load.
    EXPECT_EQ(reads_of(kCurveStatus), 168u * 100u);
    EXPECT_EQ(ports().icm_curve_words(2, 6).size(), 8u) << "entries are written anyway";
    ports().set_icm_ready(true);
    // Clearing the log restarts the read count; with the block ready, one read per entry is
    // enough.
    regs().clear_log();
    load(1, 0);
    EXPECT_EQ(reads_of(kCurveStatus), 168u);
}

TEST_F(IcmTest, HueIsRelativeToTheLoadedRecordWidenedFromElevenBits)
{
    record(0)[0] = 0x07FF;
    load(0, 0);
    // The load keeps the raw 11-bit word. The first global adjust turns it into a signed value,
    // after which 0x7FF reads as -1.
    EXPECT_EQ(drvif_color_get_icm_hue_base(), 0x07FF);
    regs().poke(kHue, 0xFFFFF800);
    regs().clear_log();
    drvif_color_set_ICM_global_adjust(0, 0, 0, 0xF123);
    EXPECT_EQ(drvif_color_get_icm_hue_base(), -1);
    EXPECT_EQ(reg(kHue), 0xFFFFFFFFu);
    EXPECT_EQ(reg(kLevel) & 0xFFF, 0x123u);
    // -1 + 5 = 4; without the sign the sum would be 2052, which does not fit the 11-bit field.
    drvif_color_set_ICM_global_adjust(0, 5, 0, 0);
    EXPECT_EQ(reg(kHue) & 0x7FF, 4u);
    // Two adjust calls give one entry per register, as an address is listed once, at its first
    // write. The saturation register is not among them.
    EXPECT_EQ(written_registers(), (std::vector<uint32_t>{kMaster, kCtrl, kHue, kLevel}));
}

TEST_F(IcmTest, SubGlobalAdjustSetsTheUvSaturation)
{
    struct Case {
        int16_t saturation;
        uint8_t uv;
    } cases[] = {{0, 128}, {-2048, 0}, {2047, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saturation);
        quiet([&] { Color_SetUV_Sat(1, c.uv); });
        const uint32_t k1 = reg(kSubK1), k2 = reg(kSubK2);
        // Moves the registers away from the reference values just read, so the adjust has to
        // restore them itself. The cast lets the sum wrap, as in 255 + 77 = 332, which becomes 76.
        quiet([&] { Color_SetUV_Sat(1, uint8_t(c.uv + 77)); });
        quiet([&] { drvif_color_set_ICM_global_adjust(1, 0, c.saturation, 0); });
        EXPECT_EQ(reg(kSubK1), k1);
        EXPECT_EQ(reg(kSubK2), k2);
    }
    EXPECT_EQ(reg(kMaster) & (1u << 31 | 1u << 11), 1u << 31 | 1u << 11);
}

TEST_F(IcmTest, ItemZeroAdjustMovesTheTableValueByMode)
{
    record(3)[24] = 150;
    struct Case {
        uint8_t mode;
        uint32_t field;
        uint32_t enable;
    } cases[] = {{0, 150, 0}, {1, 0xFCE, 1}, {3, 350, 1}, {2, 150, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        regs().poke(kItem0R3, 0xFF000ABC);
        // Bit 6, the enable of item 0, starts in the opposite state, so each case has to change it
        // while the other six bits stay.
        regs().poke(kCtrl, c.enable ? 0x3Fu : 0x7Fu);
        regs().clear_log();
        drvif_color_set_ICM_item0_adjust(3, c.mode);
        EXPECT_EQ(reg(kItem0R3), 0xFF000ABCu | c.field << 12);
        EXPECT_EQ(reg(kCtrl), c.enable ? 0x7Fu : 0x3Fu);
        EXPECT_EQ(written_registers(), (std::vector<uint32_t>{kItem0R3, kCtrl}));
    }
}

// Without a registered table (a fresh process that never registered one):
// the load and the item 0 adjust change nothing; off still works.
using IcmNoTableTest = ColourTest;

TEST_F(IcmNoTableTest, LoadAndItemZeroAdjustChangeNothing)
{
    // The body runs in a child process, where a failed expectation would not reach the parent, so
    // the result travels in the exit code.
    EXPECT_EXIT(
        {
            quiet([] {
                drvif_color_load_ICM_table(0, 0);
                drvif_color_load_ICM_table(1, 4);
                drvif_color_set_ICM_item0_adjust(0, 1);
            });
            const bool nothing = written_registers().empty() && sent().empty();
            regs().poke(kHue, 0x7FF);
            quiet([] { drvif_color_load_ICM_table(0, ICM_TABLE_OFF); });
            std::exit(nothing && reg(kHue) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(IcmTest, ItemProgrammingEnablesAndRefusesItemsPastSix)
{
    IcmItemRecord r = {};
    r.position = 0x7FF, r.a = 1, r.b = 2, r.c = 3, r.d = 4, r.r2High = 0x400, r.r2Low = 0x3FF, r.r3High = 0xFFF,
    r.r3Low = 1;
    // Bit 31 is set beforehand to show that programming an item clears it, leaving only the enable
    // of item 6.
    regs().poke(kSubCtrl, 1u << 31);
    drvif_color_set_ICM_item(1, 6, &r);
    EXPECT_EQ(reg(kSubCtrl), 1u);
    EXPECT_EQ(reg(item_reg(1, 6, 0)), 1u << 28 | 2u << 24 | 3u << 20 | 4u << 16 | 0x7FFu);
    EXPECT_EQ(reg(item_reg(1, 6, 1)), 0x7FFu);
    EXPECT_EQ(reg(item_reg(1, 6, 2)), 0x400u << 11 | 0x3FFu);
    EXPECT_EQ(reg(item_reg(1, 6, 3)), 0xFFFu << 12 | 1u);
    regs().clear_log();
    // An item 7 would land on 0xb802a174 and the following registers, which are kLow, kHue, kSat
    // and kLevel.
    drvif_color_set_ICM_item(0, 7, &r);
    EXPECT_TRUE(written_registers().empty());
}

TEST_F(IcmTest, SmallSettersAndTheColourSetUpStart)
{
    std::string out = captured([] { Color_Soft_Clamp_Adjust(0, 1, 20, 3, 7); });
    EXPECT_EQ(out, "Color_Soft_Clamp_Adjust!\n");
    EXPECT_EQ(reg(kClampCtrl) & 3, 3u);
    // 20 is limited to the field's maximum 15; cutting it to four bits would give 4.
    EXPECT_EQ(reg(kClamp1) >> 28, 15u);
    EXPECT_EQ(reg(kClamp0) >> 28, 7u);
    EXPECT_EQ(written_registers(), (std::vector<uint32_t>{kClampCtrl, kClamp1, kClamp0}));

    regs().clear_log();
    out = captured([] { Color_ICM_Initial(0, 7, 0x7FF, 0xFFF); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(written_registers().empty());
    EXPECT_NE(captured([] { Color_ICM_Initial(1, 0, 1, 1); }).find("return of Sub channel call Color_ICM_Initial"),
              std::string::npos);
    EXPECT_TRUE(written_registers().empty());
    quiet([] { Color_ICM_Initial(0, 2, 0xF123, 0xFABC); });
    EXPECT_EQ(reg(item_reg(0, 2, 1)), 0x123u);
    EXPECT_EQ(reg(item_reg(0, 2, 3)), 0xABCu << 12);

    drvif_color_set_ICM_enable(1, 3);
    // The enable value 3 may set one bit only and must not spill into bit 12.
    EXPECT_EQ(reg(kMaster), 1u << 11);
    // The sense is inverted: bypass 0 sets bit 1, the enable of item 5, and bypass 1 clears it.
    drvif_color_set_ICM_item5_bypass(0);
    EXPECT_EQ(reg(kCtrl) & 2, 2u);
    drvif_color_set_ICM_item5_bypass(1);
    EXPECT_EQ(reg(kCtrl) & 2, 0u);

    regs().poke(0xb802a1c8, 0xFFFFFFFF);
    regs().poke(0xb802a1cc, 0xAB000000);
    drvif_color_vip_misc_init();
    EXPECT_EQ(reg(0xb802a1c8), 0xFFFFFFFFu & ~(1u << 3 | 1u << 0));
    // Only the low 24 bits are programmed; the top byte 0xAB survives.
    EXPECT_EQ(reg(0xb802a1cc), 0xAB20FF00u);
}

}  // namespace

}  // namespace pq_icm_test
