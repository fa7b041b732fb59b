// Peaking, CDS and D-noise; the sharpness stages, edge smoothing and the
// channel-2 input peaking.
#include "scaler/pq/color_peaking.h"
#include "scaler/pq/color_sharpness.h"
#include "sim/video/panel_model.h"
#include "tests/common/first_state.h"
#include "tests/scaler_pq/pq_fixture.h"

namespace pq_sharpness_test {

namespace {

// One word carries enables of several stages: in these tests peaking sets bit 30 for display 0 and
// bits 31 and 12 for display 1, while bits 5:4 belong to edge smoothing. Setters therefore have to
// leave the bits of the others alone, and the tests poke such bits first to check it.
constexpr uint32_t kVip = 0xb802a000;
constexpr uint32_t kVgaClass = 20;  // the sharpness class of a VGA source

// The application's sharpness tables: one row per source class.
PeakingRow g_peaking[SHARPNESS_SOURCE_ROWS];
PeakingRow g_sharpness2[SHARPNESS_SOURCE_ROWS];
Sharpness3Row g_sharpness3[SHARPNESS_SOURCE_ROWS];
Ch2PeakingRow g_ch2[SHARPNESS_SOURCE_ROWS];
CdsRow g_cds[CDS_ROWS];

// Fixture with five application tables of default rows. The tables are registered by address, so a
// test fills the cells it needs after SetUp and the setters see them.
class SharpnessTest : public PqTest {
protected:
    void SetUp() override
    {
        PqTest::SetUp();
        // V active end 100 of a 1125-line frame: a line wait costs a few reads.
        regs().poke(0xb802801c, 100);
        regs().poke(0xb8028014, 1124);
        sim::panel().set_line(200);
        // The two arrays decay to pointers in this list and lose their length, hence the explicit
        // row bound in the inner loop.
        for (auto* t : {g_peaking, g_sharpness2})
            for (size_t i = 0; i < SHARPNESS_SOURCE_ROWS; ++i)
                t[i] = PeakingRow{};
        for (auto& r : g_sharpness3)
            r = Sharpness3Row{};
        for (auto& r : g_ch2)
            r = Ch2PeakingRow{};
        for (auto& r : g_cds)
            r = CdsRow{};
        EXPECT_EQ(Scaler_RegTable(46, g_peaking), 1);
        EXPECT_EQ(Scaler_RegTable(47, g_sharpness2), 1);
        EXPECT_EQ(Scaler_RegTable(48, g_sharpness3), 1);
        EXPECT_EQ(Scaler_RegTable(49, g_ch2), 1);
        EXPECT_EQ(Scaler_RegTable(6, g_cds), 1);
        // Both displays start on VGA, so row kVgaClass is the one to fill whichever display a test
        // drives.
        main_source(_SRC_VGA);
        set_source(1, _SRC_VGA);
        // Cleared last, so that the log of a test begins without the writes made while setting up.
        regs().clear_log();
    }

    // Registers of the picture-quality engine written since the log was
    // cleared (the display-line wait's own accesses left out).
    static std::vector<uint32_t> pq_writes()
    {
        std::vector<uint32_t> out;
        // Keeps the 0xb802xxxx registers except the 0xb8028xxx page, where the frame timing words
        // poked in SetUp live. The channel-2 words at 0xb80231xx pass the filter too.
        for (uint32_t r : written_registers())
            if ((r & 0xffff0000) == 0xb8020000 && (r & 0xf000) != 0x8000)
                out.push_back(r);
        return out;
    }
    // Returns the immediates recorded after a mark taken earlier with immediates().size(). The
    // min() turns a mark beyond the end into an empty result instead of an invalid iterator.
    static std::vector<std::pair<uint32_t, uint32_t>> immediates_from(size_t first)
    {
        std::vector<std::pair<uint32_t, uint32_t>> all = immediates();
        return {all.begin() + long(std::min(first, all.size())), all.end()};
    }
};

TEST_F(SharpnessTest, BuiltInRowAtLevel50)
{
    // Selectors from 1 up name built-in rows, one less than the selector; 0 is left for the
    // application's table.
    rec.vip.item[52] = 3;  // built-in row 2
    regs().poke(kVip, 1u << 4);
    const size_t before = immediates().size();
    quiet([] { drvif_color_set_peaking(0, 50); });
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{127, 50}, {127, 50}, {128, 100}, {129, 1}, {59, 1}};
    EXPECT_EQ(immediates_from(before), want);
    EXPECT_EQ(regs().peek(0xb802a528), 36u << 12 | 12u);
    // Negative values are stored in two's complement: 128 - 12 = 116 and 128 - 26 = 102.
    EXPECT_EQ(regs().peek(0xb802a5c4), 7u << 24 | 116u << 16 | 102u << 8 | 1u);  // -12 and -26 in 7 bits
    EXPECT_EQ(regs().peek(0xb802a52c), 50u << 8 | 100u);
    EXPECT_EQ(regs().peek(0xb802a530), 50u << 18 | 100u << 8 | 1u);
    EXPECT_EQ(regs().peek(0xb802a5e4), 0xFFFF0E05u);  // D-noise row 0
    EXPECT_EQ(regs().peek(kVip), 1u << 30 | 1u << 4);   // type 0 keeps bit 4
    // With no writes at all this loop would pass, but bit 30 newly set in the check above shows
    // that the word was written.
    for (const sim::RegAccess& w : regs().writes_of(kVip))
        EXPECT_GT(w.line, 100u) << "written in the vertical blanking";
}

TEST_F(SharpnessTest, LevelZeroAndSelector255TakeTheOffPath)
{
    // Either condition is enough by itself: level 0 with a selector that has a row, or level 60
    // with a selector that has none.
    struct Case {
        uint8_t selector, level;
    } cases[] = {{3, 0}, {255, 60}, {17, 60}, {200, 60}};
    for (const Case& c : cases) {
        rec.vip.item[52] = c.selector;
        regs().poke(kVip, 1u << 4 | 1u << 30);
        regs().poke(0xb802a588, 1u << 28 | 5);
        regs().clear_log();
        const size_t before = immediates().size();
        quiet([&] { drvif_color_set_peaking(0, c.level); });
        EXPECT_EQ(immediates_from(before), (std::vector<std::pair<uint32_t, uint32_t>>{{127, c.level}}))
            << int(c.selector);
        // The off path touches two words in this order: bit 28 of 0xb802a588, the enable that
        // drvif_color_set_cds sets, is cleared first, then bit 4 of kVip. Bit 30 and the
        // coefficient 5 stay.
        EXPECT_EQ(pq_writes(), (std::vector<uint32_t>{0xb802a588, kVip})) << int(c.selector);
        EXPECT_EQ(regs().peek(kVip), 1u << 30);
        EXPECT_EQ(regs().peek(0xb802a588), 5u);
    }
}

TEST_F(SharpnessTest, ApplicationRowOnTheSubDisplay)
{
    PeakingRow& row = g_peaking[kVgaClass];
    // Level 100 takes the second value of a pair, so 300 is used here and not 10.
    row.value[9] = 10, row.value[10] = 300;  // gain 1 capped at 255
    row.value[14] = 149;
    row.value[16] = 80;
    row.value[17] = 9, row.value[18] = 1;
    rec.vip.item[52] = 0;
    const size_t before = immediates().size();
    quiet([] { drvif_color_set_peaking(1, 100); });
    EXPECT_EQ(immediates_from(before), (std::vector<std::pair<uint32_t, uint32_t>>{{127, 100}}));
    // The sub display's peaking words sit 0x100 above those of the main display, 0xb802a630 for
    // 0xb802a530. The two upper fields hold a quarter of the row value: 149 / 4 gives 37 and 80 /
    // 4 gives 20.
    const uint32_t range = regs().peek(0xb802a630);
    EXPECT_EQ((range >> 18) & 0x3ff, 37u);
    EXPECT_EQ((range >> 8) & 0x3ff, 20u);
    EXPECT_EQ(range & 0xff, 2u);
    EXPECT_EQ((regs().peek(0xb802a62c) >> 8) & 0xff, 255u);
    EXPECT_EQ(regs().peek(kVip) & (1u << 31 | 1u << 12), 1u << 31 | 1u << 12);
    EXPECT_TRUE(writes(0xb802a530).empty());
}

// Peaking and edge smoothing share kVip, so the peaking setter also applies the board's switch:
// bit 5 is set beforehand and has to be gone after a call that asks for peaking only.
TEST_F(SharpnessTest, EdgeSmoothingBitClearedWhenTheBoardForbidsIt)
{
    rec.vip.item[52] = 1;
    regs().poke(kVip, 1u << 5);
    Scaler_SetEGSMEnable(0);
    quiet([] { drvif_color_set_peaking(0, 40); });
    EXPECT_EQ(regs().peek(kVip) & (1u << 5), 0u);
}

TEST_F(SharpnessTest, DnoiseRowsAndModes)
{
    // Selector 9 is the last of the ten rows; together with 10 below it pins the bound.
    rec.vip.item[58] = 9;
    quiet([] { drvif_color_set_dnoise_coef(0, 20, 50); });
    EXPECT_EQ(regs().peek(0xb802a5e4), 0xFFFF0E0Du);

    // A selector beyond the ten rows writes nothing.
    rec.vip.item[58] = 10;
    regs().clear_log();
    quiet([] {
        drvif_color_set_dnoise_coef(0, 20, 50);
        drvif_color_set_dnoise_mode(0, 3);
    });
    EXPECT_TRUE(pq_writes().empty());

    rec.vip.item[58] = 0;
    // Starting from 0xff shows which bits the mode setter replaces: bits 3:1 come back 0, while
    // bit 7 is still set after both calls.
    regs().poke(0xb802a5e0, 0xff);
    drvif_color_set_dnoise_mode(0, 9);  // counts as 7
    EXPECT_EQ(regs().peek(0xb802a5e0), 4u << 8 | 6u << 4 | 0x80u | 1u);
    drvif_color_set_dnoise_mode(0, 0);
    // Bit 0 follows the mode: on for the capped mode 7, off for mode 0.
    EXPECT_EQ(regs().peek(0xb802a5e0), 1u << 8 | 0x80u);
}

TEST_F(SharpnessTest, ColourDependentSharpness)
{
    CdsRow& r = g_cds[2];
    r.value[0] = 0x3ff, r.value[1] = 5;
    r.value[16] = 1;
    // Only the low byte reaches the register: 0x1AB is expected as 0xAB.
    r.value[17] = 0x1AB;
    r.value[18] = 300, r.value[19] = 300;   // gain: 255
    r.value[22] = 2000, r.value[23] = 0;    // limit at level 0: 1023
    r.value[26] = -20, r.value[27] = -20;   // below 0: 0
    drvif_color_set_cds(2, 0);
    EXPECT_EQ(regs().peek(0xb802a588), 1u << 28 | 1u << 29 | 0x3ffu << 12 | 5u);
    EXPECT_EQ(regs().peek(0xb802a58c), 1u << 24 | 3u << 25);
    EXPECT_EQ(regs().peek(0xb802a598), 0xABu << 16 | 255u << 8);
    EXPECT_EQ(regs().peek(0xb802a59c), 1023u << 18);
    // The full order is fixed, with each of the twelve words written once and the enable word
    // first. It is not the address order: 0xb802a5a8 and 0xb802a5ac come before 0xb802a590.
    const std::vector<uint32_t> order = {0xb802a588, 0xb802a58c, 0xb802a5a8, 0xb802a5ac, 0xb802a590, 0xb802a594,
                                         0xb802a5b0, 0xb802a5b4, 0xb802a598, 0xb802a59c, 0xb802a5a0, 0xb802a5a4};
    EXPECT_EQ(pq_writes(), order);

    regs().clear_log();
    // All ones beforehand prove that switching off clears bit 28 alone; bit 29 and the
    // coefficients stay as they were.
    regs().poke(0xb802a588, 0xffffffff);
    drvif_color_set_cds(5, 50);
    EXPECT_EQ(pq_writes(), std::vector<uint32_t>{0xb802a588});
    EXPECT_EQ(regs().peek(0xb802a588), 0xefffffffu);
}

TEST_F(SharpnessTest, SourceClassOfTheSharpnessTables)
{
    // Type 5 lands in the component classes here, 8 for mode 90 and 6 for mode 88, whereas
    // fwif_vip_source_check puts it among the decoder classes. HDMI shares class 20 with VGA, so
    // the two use the same table row.
    struct Case {
        uint8_t type;
        uint16_t mode;
        VIP_SOURCE_TIMING want;
    } cases[] = {
        {5, 90, 8}, {5, 88, 6}, {4, 88, 2}, {4, 90, 3}, {_SRC_YPBPR, 94, 11}, {_SRC_TV, 88, 4},
        {_SRC_AV, 89, 1}, {_SRC_VGA, 0, 20}, {_SRC_HDMI, 90, 20},
    };
    for (const Case& c : cases) {
        main_source(c.type, c.mode);
        EXPECT_EQ(drvif_color_sharpness_source_check(0), c.want) << int(c.type) << "/" << c.mode;
    }
    // The decoder's standard code 1 marks the 480i composite class.
    regs().poke(0xb80191c4, 1u << 4);
    main_source(_SRC_AV, 88);
    EXPECT_EQ(drvif_color_sharpness_source_check(0), 45);
    // The mode id is the asked display's.
    set_source(1, _SRC_YPBPR);
    // Display 0 is still on mode 88 from the step above, so class 7, that of mode 89, shows that
    // display 1's own mode was read.
    info(1, SLR_INPUT_MODE_CURR, 89);
    EXPECT_EQ(drvif_color_sharpness_source_check(1), 7);
}

TEST_F(SharpnessTest, PeakingDefaultsAndNoiseLevels)
{
    drvif_color_peaking_init(0);
    EXPECT_EQ(regs().peek(0xb802a500), 0x321u);
    EXPECT_EQ(regs().peek(0xb802a53c), 16u << 20 | 64u << 10 | 256u);
    EXPECT_EQ(regs().peek(0xb802a5d8), 0xFFFFFFFFu);
    EXPECT_EQ(regs().peek(0xb802a5e4), 0xFFFF1414u);
    EXPECT_EQ(regs().peek(0xb802a504), 1u << 10 | 128u);
    drvif_color_peaking_init(1);
    // The sub display gets the same two upper fields, 16 and 64, but not the 256 that the main
    // display has in its low ten bits.
    EXPECT_EQ(regs().peek(0xb802a63c), 16u << 20 | 64u << 10);

    drvif_color_set_peaking_preset(1, 5);
    EXPECT_EQ(regs().peek(0xb802a604), 5u << 11 | 1u << 10 | 48u);

    drvif_color_set_peaking_noise_threshold(0, 12);  // counts as 7
    EXPECT_EQ(regs().peek(0xb802a5dc) & 0x3ff01, 600u << 8 | 1u);
    // The init value 0x321 has bit 1 clear, so a set bit here comes from the threshold call;
    // threshold 0 clears it again.
    EXPECT_NE(regs().peek(0xb802a500) & 2, 0u);
    drvif_color_set_peaking_noise_threshold(0, 0);
    EXPECT_EQ(regs().peek(0xb802a500) & 2, 0u);
    drvif_color_set_peaking_noise_mode(0, 3);
    EXPECT_EQ(regs().peek(0xb802a5d0) & (3u << 3 | 7u << 12), 2u << 3 | 3u << 12);
}

// ---------------------------------------------------------------------------
// Stages.

TEST_F(SharpnessTest, SecondStage)
{
    // Level 0 drops the enable, bit 3, and nothing else: 0xff becomes 0xf7, and the field words
    // are not written.
    regs().poke(0xb802a650, 0xff);
    quiet([] { drvif_color_set_sharpness_part2(0, 0); });
    EXPECT_EQ(pq_writes(), std::vector<uint32_t>{0xb802a650});
    EXPECT_EQ(regs().peek(0xb802a650), 0xf7u);

    PeakingRow& row = g_sharpness2[kVgaClass];
    // The -1 goes into a nine-bit two's complement field, which reads back as 0x1ff.
    row.value[0] = 3, row.value[3] = -1;
    row.value[11] = 0, row.value[12] = 400;
    // Level 50 is halfway between the pair: 0 to 400 gives 200, and 0 to 1023 gives 511 with the
    // fraction dropped.
    row.value[13] = 0, row.value[14] = 1023;
    regs().clear_log();
    quiet([] { drvif_color_set_sharpness_part2(0, 50); });
    EXPECT_EQ(regs().peek(0xb802a650) & 8, 8u);
    EXPECT_EQ(regs().peek(0xb802a664), 3u << 26 | 0x1ffu);
    EXPECT_EQ(regs().peek(0xb802a66c), 200u);
    EXPECT_EQ(regs().peek(0xb802a670), 511u << 18);
    // The enable word goes after the field words, in the vertical blanking.
    const std::vector<uint32_t> w = pq_writes();
    EXPECT_EQ(w.back(), 0xb802a650u);
    for (const sim::RegAccess& a : regs().writes_of(0xb802a650))
        EXPECT_GT(a.line, 100u);

    // The sub display: the enable word back unchanged, nothing else.
    regs().clear_log();
    quiet([] {
        drvif_color_set_sharpness_part2(1, 50);
        drvif_color_set_sharpness_part3(1, 50);
    });
    EXPECT_EQ(pq_writes(), (std::vector<uint32_t>{0xb802a650, 0xb802a680}));
}

TEST_F(SharpnessTest, ThirdStageFollowsThe3DMode)
{
    Sharpness3Row& row = g_sharpness3[kVgaClass];
    row.value[3] = 200, row.value[4] = 400;
    row.value[7] = 200, row.value[8] = 400;
    struct Case {
        int mode;
        uint32_t enable;
    } cases[] = {{3, 0}, {12, 1}, {0, 1}};
    for (const Case& c : cases) {
        set_3d(0, 0, c.mode);
        // Bit 0 is already on, so mode 3 has to clear it actively; the 0xf0 part shows that the
        // other bits survive.
        regs().poke(0xb802a680, 0xf1);
        quiet([] { drvif_color_set_sharpness_part3(0, 100); });
        EXPECT_EQ(regs().peek(0xb802a680), 0xf0u | c.enable) << c.mode;
        // The field words are written in all three modes; mode 3 withholds only the enable.
        EXPECT_EQ(regs().peek(0xb802a678) & 0xff, 255u);
        // At level 100 the row value is 400, or 0x190. The field above saturates at 255, while the
        // eight bits read here are the low byte, 0x90.
        EXPECT_EQ((regs().peek(0xb802a67c) >> 8) & 0xff, 0x90u);
    }
}

TEST_F(SharpnessTest, SingleRegisterSetters)
{
    // Both bytes of the pair hold 25 times the level: 4 gives 100 (0x64), 9 gives 225 (0xE1), and
    // 12 would give 300 and is capped at 255. Level 0 also switches the stage off.
    struct Case {
        uint8_t level;
        uint32_t pair, enable;
    } cases[] = {{0, 0, 0}, {4, 0x6464, 1}, {9, 0xE1E1, 1}, {12, 0xFFFF, 1}};
    for (const Case& c : cases) {
        drvif_color_set_sharpness_part2_level(0, c.level);
        EXPECT_EQ(regs().peek(0xb802a66c) & 0xffff, c.pair) << int(c.level);
        EXPECT_EQ((regs().peek(0xb802a650) >> 3) & 1, c.enable) << int(c.level);
        drvif_color_set_sharpness_part3_level(0, c.level);
        EXPECT_EQ(regs().peek(0xb802a678) & 0xffff, c.pair) << int(c.level);
        EXPECT_EQ(regs().peek(0xb802a680) & 1, c.enable) << int(c.level);
    }
    drvif_color_set_sharpness_threshold(0, 3);
    EXPECT_EQ(regs().peek(0xb802a658) & 0xff, 57u);
    // A threshold of 11 is ignored, so the 57 written for 3 remains.
    drvif_color_set_sharpness_threshold(0, 11);
    EXPECT_EQ(regs().peek(0xb802a658) & 0xff, 57u);
    drvif_color_set_sharpness_mode(0, 10);
    EXPECT_EQ(regs().peek(0xb802a650) & 0xff03, 1u);
    drvif_color_set_sharpness_mode(0, 6);
    EXPECT_EQ(regs().peek(0xb802a650) & 0xff03, 64u << 8 | 2u);
    EXPECT_EQ(regs().peek(0xb802a654) & 0xff, 84u);
    regs().clear_log();
    // On the sub display these setters write nothing at all, unlike
    // drvif_color_set_sharpness_part2, which writes the enable word back unchanged.
    drvif_color_set_sharpness_part2_level(1, 4);
    drvif_color_set_sharpness_mode(1, 4);
    EXPECT_TRUE(pq_writes().empty());
}

TEST_F(SharpnessTest, EdgeSmoothingTypes)
{
    // Bit 5, edge smoothing, needs type 2 or 3, the board's permission and a narrow capture: 720
    // gets it, 1280 does not. When it is refused, type 3 keeps its bit 4 and type 2 falls back to
    // bit 4.
    struct Case {
        uint8_t type;
        uint16_t capWidth;
        int enabled;
        uint32_t bits;  // 0xb802a000 bits 5:4
    } cases[] = {
        {3, 1280, 1, 1}, {2, 720, 0, 1}, {3, 720, 1, 3}, {2, 720, 1, 2}, {4, 720, 1, 1}, {0, 720, 1, 0},
    };
    for (const Case& c : cases) {
        info(0, SLR_INPUT_CAP_WID, c.capWidth);
        Scaler_SetEGSMEnable(c.enabled);
        regs().poke(kVip, 0);
        regs().poke(0xb802a5c8, 0);
        quiet([&] { drvif_color_set_1D2D_EGSM(0, c.type); });
        EXPECT_EQ((regs().peek(kVip) >> 4) & 3, c.bits) << int(c.type);
        // This word is loaded only together with bit 5, so it must still be 0 in the cases that
        // end without edge smoothing.
        EXPECT_EQ(regs().peek(0xb802a5c8), (c.bits & 2) != 0 ? 0xD0000000u : 0u) << int(c.type);
    }
    // Type 6 and above: edge smoothing off, bit 4 as it was.
    regs().poke(kVip, 3u << 4);
    quiet([] { drvif_color_set_1D2D_EGSM(0, 7); });
    EXPECT_EQ(regs().peek(kVip), 1u << 4);
}

TEST_F(SharpnessTest, EdgeSmoothingDetailWithoutItsTableWritesNothing)
{
    // A registered table stays registered: once a test has registered it,
    // this runs in a fresh copy of the program.
    RUN_ALONE_UNLESS(drvif_color_get_egsm_table() == nullptr);
    regs().clear_log();
    drvif_color_set_egsm_level(0, 5);
    EXPECT_TRUE(pq_writes().empty());
}

TEST_F(SharpnessTest, EdgeSmoothingDetailFromItsTableRow)
{
    // The table stays registered for the tests that follow, and the VIP
    // handler may pick any row by the low byte of egsm_row: one row for each.
    static EgsmRow rows[256] = {};
    rows[1].value[11] = 0x1ff, rows[1].value[12] = 3;
    EXPECT_EQ(Scaler_RegTable(9, rows), 1);
    // The low byte of 0x101 is 1, so rows[1] is used; the whole value, 257, would lie outside the
    // 256 rows.
    egsm_row = 0x101;
    regs().poke(kVip, 1u << 5);
    drvif_color_set_egsm_level(0, 0x15);
    EXPECT_EQ(regs().peek(0xb802aa00), 1u << 8 | 1u << 10 | 1u << 12 | 2u << 13 | 5u << 16);
    EXPECT_EQ(regs().peek(0xb802aa04), 3u << 12 | 0x1ffu);
    EXPECT_EQ(regs().peek(0xb802aa18), 50u << 20 | 50u << 8 | 12u);
}

TEST_F(SharpnessTest, ChannelTwoInputPeaking)
{
    Ch2PeakingRow& row = g_ch2[kVgaClass];
    row.value[9] = 139, row.value[10] = 141;
    row.value[13] = 200, row.value[14] = 0;  // at 40: 200, so half6 gives 63
    // Bits 31:27 are set beforehand to show that the setter adds only bit 26, and that the off
    // call takes only that bit away.
    regs().poke(0xb802310c, 0xf8000000);
    quiet([] { drvif_color_set_ch2_input_peaking(1, 40); });
    EXPECT_EQ((regs().peek(0xb8023114) >> 20) & 0xff, 71u);
    // Half of 200 is 100, more than six bits can hold. The field saturates at 63; plain masking
    // would have left 36.
    EXPECT_EQ((regs().peek(0xb8023114) >> 2) & 0x3f, 63u);
    EXPECT_EQ(regs().peek(0xb802310c), 0xfc000000u);

    drvif_color_ch2_input_peaking_off(1);
    EXPECT_EQ(regs().peek(0xb802310c), 0xf8000000u);
    // The first capture channel is left alone.
    regs().clear_log();
    drvif_color_set_ch2_input_peaking(0, 40);
    EXPECT_TRUE(pq_writes().empty());
}

TEST_F(SharpnessTest, TwoDimensionalDefaults)
{
    // Mode 3 applies to the defaults as it does to the stage setter: the other stage-3 fields are
    // loaded, but bit 0 stays off.
    set_3d(0, 0, 3);
    drvif_color_sharpness2d_init(0, 1);
    EXPECT_EQ(regs().peek(0xb802a650), 2u | 7u << 2 | 80u << 8 | 2u << 16 | 6u << 20 | 2u << 24);
    EXPECT_EQ(regs().peek(0xb802a680), 7u << 1 | 8u << 8);  // 3D mode 3: stage 3 off
    EXPECT_EQ(regs().peek(0xb802a670), 16u | 512u << 8 | 512u << 18);
    EXPECT_EQ(written_registers().back(), 0xb802a68cu);
}

}  // namespace

}  // namespace pq_sharpness_test
