// The IF demodulator parameter interface: plain fields with their copies in
// the parameter block, manual gain, per-band and per-standard values, field
// groups, equaliser tables, the clamp and unit conversions.
#include "tuning/ifd/ifd_param.h"

#include <vector>

#include "audio/atv/audio_atv.h"
#include "audio/atv/atv_state.h"
#include "tests/tuning/ifd_driver_fixture.h"

namespace ifd_param_test {

namespace {

// Calls the parameter setters and getters on simulated registers and checks both sides: the bits
// that reach the hardware and the converted copy in g_ifd_user_data. The two often differ, because
// a copy may be scaled, offset or left unmasked. Where agc_type, the tuned band or cur_standard
// picks the register or array slot, a test sets that state first, then calls the setter and reads
// back register, copy and getter. Where write order matters, the register log is cleared just
// before the call.
class IfdParamTest : public IfdDriverTest {
protected:
    static std::vector<uint32_t> written(uint32_t reg)
    {
        std::vector<uint32_t> out;
        for (const auto& a : regs().writes_of(reg))
            out.push_back(a.value);
        return out;
    }
    static void pin(uint32_t reg, uint32_t mask, uint32_t v) { sim::ifd_model().pin(reg, mask, v); }
};

TEST_F(IfdParamTest, PlainSettersWriteTheirFieldAndStoreTheConvertedValue)
{
    IFD_USER_DATA& u = g_ifd_user_data;
    struct Case {
        const char* what;
        void (*set)();
        uint32_t reg, background, expect;
        uint32_t (*stored)();
        uint32_t stored_expect;
    };
    // Register and copy are separate expectations. r1f4_b16 0x12 is stored as 0x12 * 16 = 0x120
    // and written as 0x120 << 16 with bit 28 set, 0x11200000, while 0 drops bit 28 as well.
    // r008_b28 0x3f reaches the register as 0xf in bits 31:28, but the copy keeps 0x3f.
    const Case cases[] = {
        {"r1f4_b16 0 clears the field and its enable", [] { ifd_param_set_r1f4_b16(0); }, IFD_REG(0x1f4),
         0x1fff1fffu, 0x00001fffu, [] { return uint32_t(g_ifd_user_data.r1f4_b16); }, 0},
        {"r1f4_b16 0x12 writes 0x120 with the enable", [] { ifd_param_set_r1f4_b16(0x12); }, IFD_REG(0x1f4), 0,
         0x11200000u, [] { return uint32_t(g_ifd_user_data.r1f4_b16); }, 0x120},
        {"dgain_step 15", [] { ifd_param_set_dgain_step(15); }, IFD_REG(0x1d0), 0xfffff000u, 0xfffff00fu,
         [] { return uint32_t(g_ifd_user_data.dgain_step); }, 15},
        {"r178_b4 keeps bits 3:0", [] { ifd_param_set_r178_b4(0x1f); }, IFD_REG(0x178), 0x0000000au, 0x000001fau,
         [] { return uint32_t(g_ifd_user_data.r178_b4); }, 0x1f},
        {"r110_b0 shifted by 3", [] { ifd_param_set_r110_b0(0xff); }, IFD_REG(0x110), 0, 0x7f8,
         [] { return uint32_t(g_ifd_user_data.r110_b0); }, 0x7f8},
        {"r058_b8 16 bits into 22:8", [] { ifd_param_set_r058_b8(0x1234); }, IFD_REG(0x058), 1, 0x123401,
         [] { return uint32_t(g_ifd_user_data.r058_b8); }, 0x1234},
        {"r008_b28 4 bits", [] { ifd_param_set_r008_b28(0x3f); }, IFD_REG(0x008), 0, 0xf0000000u,
         [] { return uint32_t(g_ifd_user_data.r008_b28); }, 0x3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A marker in a field that none of these setters owns, to show a store that lands outside
        // its own field.
        u.r114_b4 = 0x77;
        regs().poke(c.reg, c.background);
        c.set();
        EXPECT_EQ(regs().peek(c.reg), c.expect);
        EXPECT_EQ(c.stored(), c.stored_expect);
        EXPECT_EQ(u.r114_b4, 0x77);
    }
}

TEST_F(IfdParamTest, PlainGettersReadTheirBits)
{
    regs().poke(IFD_REG(0x0e0), (5u << 12) | (3u << 16) | 0x77);
    EXPECT_EQ(ifd_param_get_r0e0_b12(), 5);
    EXPECT_EQ(ifd_param_get_r0e0_b16(), 3);
    regs().poke(IFD_REG(0x110), 0x7ff);
    EXPECT_EQ(ifd_param_get_r110_b0(), 0xff);
    regs().poke(IFD_REG(0x114), 0xabc0);
    EXPECT_EQ(ifd_param_get_r114_b4(), 0xbc);
    regs().poke(IFD_REG(0x0d0), 2);
    EXPECT_EQ(ifd_param_get_mtd_state(), 1);
    regs().poke(IFD_REG(0x0d0), 0);
    EXPECT_EQ(ifd_param_get_mtd_state(), 0);
    regs().poke(IFD_REG(0x128), 40u << 5);
    EXPECT_EQ(ifd_param_get_rf_manual_gain(), 40);
}

TEST_F(IfdParamTest, R150AlsoWritesR1c0)
{
    ifd_param_set_r150_b12(1);
    EXPECT_EQ(regs().peek(IFD_REG(0x150)) & (1u << 12), 1u << 12);
    EXPECT_EQ(regs().peek(IFD_REG(0x1c0)) & (1u << 12), 1u << 12);
    // With 0x150 at 0, the 1 can come from bit 16 of 0x1c0 alone.
    regs().poke(IFD_REG(0x150), 0);
    regs().poke(IFD_REG(0x1c0), 1u << 16);
    EXPECT_EQ(ifd_param_get_r150_r1c0_b16(), 1);
    regs().poke(IFD_REG(0x1c0), 0);
    EXPECT_EQ(ifd_param_get_r150_r1c0_b16(), 0);
}

TEST_F(IfdParamTest, PgaCodeTableRoundTripsThroughTheDecoder)
{
    // The bound is inclusive, so the table needs IFD_PGA_GAIN_MAX + 1 entries. Manual gain relies
    // on the round trip: its setter writes a code and its getter decodes one.
    for (unsigned g = 0; g <= IFD_PGA_GAIN_MAX; ++g)
        EXPECT_EQ(ifd_pga_code_to_gain(ifd_pga_code_table[g]), g) << g;
    EXPECT_EQ(ifd_pga_code_table[24], 0x800);
    EXPECT_EQ(ifd_pga_code_table[72], 0xa00);
}

// agc_type chooses the path: type 4 puts the gain as a table code into 0x170 with bit 16 as
// enable, type 2 puts gain * 32 into 0x124 with its enable in 0x11c. Switching to manual takes
// over the live gain, so manual mode starts from the current level.
TEST_F(IfdParamTest, ManualGainOnPgaAndOnIfAgc)
{
    const uint32_t kPgaFix = IFD_REG(0x170);
    g_ifd_user_data.agc_type = 4;
    ifd_param_set_pga_gain(40);
    EXPECT_EQ(regs().peek(kPgaFix) & 0x10fffu, 0x10884u);
    EXPECT_EQ(ifd_param_get_pga_gain(), 40);
    ifd_param_set_pga_gain(200);  // beyond the table: the highest gain
    EXPECT_EQ(regs().peek(kPgaFix) & 0xfffu, 0xa4bu);

    // 0x188 gives the live code. Enabling manual mode copies it, so the getter reports 30 and not
    // the gain set before.
    pin(IFD_REG(0x188), 0xfff, ifd_pga_code_table[30]);
    ifd_param_set_pga_manual(1);
    EXPECT_EQ(ifd_param_get_pga_gain(), 30);
    EXPECT_EQ(ifd_param_get_pga_manual(), 1);
    ifd_param_set_pga_manual(0);
    EXPECT_EQ(regs().peek(kPgaFix) & 0x10fffu, 0u);

    g_ifd_user_data.agc_type = 2;
    ifd_param_set_pga_gain(40);
    EXPECT_EQ(regs().peek(IFD_REG(0x124)) & 0x1fffu, 40u << 5);
    EXPECT_EQ(ifd_param_get_pga_gain(), 40);
    // 0x345 is no multiple of 32; finding it unchanged in 0x124 shows that the live value is
    // copied in full, not rounded to a gain step.
    regs().poke(IFD_REG(0x168), 0x345);
    regs().clear_log();
    ifd_param_set_pga_manual(1);
    EXPECT_EQ(ifd_param_get_pga_manual(), 1);
    EXPECT_EQ(regs().peek(IFD_REG(0x124)) & 0x1fffu, 0x345u);
    // With the enable first, manual mode would start on the 1280 that the gain of 40 left in
    // 0x124.
    EXPECT_EQ(write_order({IFD_REG(0x124), IFD_REG(0x11c)}),
              (std::vector<uint32_t>{IFD_REG(0x124), IFD_REG(0x11c)}));  // value before enable
    regs().clear_log();
    ifd_param_set_pga_manual(0);
    EXPECT_EQ(ifd_param_get_pga_manual(), 0);
    EXPECT_EQ(write_order({IFD_REG(0x124), IFD_REG(0x11c)}),
              (std::vector<uint32_t>{IFD_REG(0x11c), IFD_REG(0x124)}));  // enable cleared first

    regs().poke(IFD_REG(0x16c), 0x123);
    ifd_param_set_rf_manual_en(1);
    EXPECT_EQ(regs().peek(IFD_REG(0x128)) & 0x1fffu, 0x123u);
    EXPECT_EQ(ifd_param_get_rf_manual_en(), 1);
    ifd_param_set_rf_manual_en(0);
    EXPECT_EQ(regs().peek(IFD_REG(0x128)) & 0x1fffu, 0u);
}

TEST_F(IfdParamTest, PerBandValuesGoToTheTunedBand)
{
    // The setters store into the slot of the band the module is tuned to, so tuning has to come
    // first.
    tuner_->SetRfFreqHz(tuner_, 2000000);  // the second band of the default tuner
    uint8_t band = 0;
    tuner_->GetBandIndex(tuner_, 2000000, &band);
    ASSERT_EQ(band, 1);
    IFD_USER_DATA& u = g_ifd_user_data;
    // The stored copy is one step above the register: (100 + 1) * 32 = 3232 against 100 * 32 =
    // 3200.
    ifd_param_set_rf_agc_max(100);
    EXPECT_EQ(u.rf_agc_max_band[1], 3232);
    EXPECT_EQ(regs().peek(IFD_REG(0x134)) & 0x1fffu, 3200u);
    EXPECT_EQ(ifd_param_get_rf_agc_max(), 100);
    // 0 is the exception: it is stored as 0, not as one step of 32.
    ifd_param_set_rf_agc_max(0);
    EXPECT_EQ(u.rf_agc_max_band[1], 0);
    EXPECT_EQ(regs().peek(IFD_REG(0x134)) & 0x1fffu, 0u);
    ifd_param_set_rf_agc_min(10);
    EXPECT_EQ(u.rf_agc_min_band[1], 352);
    EXPECT_EQ(ifd_param_get_rf_agc_min(), 10);

    // agc_type decides what the same call means. Type 2 stores 50 * 32 = 1600 without the extra
    // step, type 4 stores the raw value in pga_min_band.
    u.agc_type = 2;
    ifd_param_set_if_agc(50);
    EXPECT_EQ(u.if_agc_band[1], 1600);
    EXPECT_EQ(ifd_param_get_if_agc(), 50);
    EXPECT_EQ(g_ifd_strong_signal_off, 1);
    u.agc_type = 4;
    ifd_param_set_if_agc(0x33);
    EXPECT_EQ(u.pga_min_band[1], 0x33);
    EXPECT_EQ(ifd_param_get_if_agc(), 0x33);
}

int far_band(TUNER_MODULE*, uint32_t, uint8_t* band)
{
    *band = 30;
    return 1;
}

TEST_F(IfdParamTest, PerBandValuesWithoutTunerOrBeyondTheBands)
{
    IFD_USER_DATA& u = g_ifd_user_data;
    auto saved = tuner_->GetBandIndex;
    tuner_->GetBandIndex = far_band;
    ifd_param_set_rf_agc_max(7);
    tuner_->GetBandIndex = saved;
    // Band 30 is limited to the last slot, which keeps the store inside the array; (7 + 1) * 32 =
    // 256.
    EXPECT_EQ(u.rf_agc_max_band[IFD_BANDS - 1], 256);

    u.tuner.module = 0;  // no module: band 0
    ifd_param_set_rf_agc_min(1);
    EXPECT_EQ(u.rf_agc_min_band[0], 64);
    EXPECT_EQ(regs().peek(IFD_REG(0x134)) >> 16 & 0x1fffu, 32u);
}

TEST_F(IfdParamTest, PerStandardCopiesFollowTheStandardGroup)
{
    IFD_USER_DATA& u = g_ifd_user_data;
    struct Case {
        uint8_t standard;
        int bp, r118, loop;  // slot, or -1 for none
    };
    // Slots are chosen separately for each parameter: 39 shares slot 1 with 22 in the first array,
    // but has slot 2 where 22 has slot 1 in the second. Standard 30 has no slot in two of the
    // arrays, yet the getters still return the new values, so they cannot be reading those copies.
    const Case cases[] = {{17, 0, 0, 0}, {22, 1, 1, 2}, {39, 1, 2, 2}, {55, 1, 2, 3}, {30, -1, -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.standard));
        memset(u.audio_bp_sel, 0, sizeof u.audio_bp_sel);
        memset(u.r118_sel, 0, sizeof u.r118_sel);
        memset(u.cr_loop_gain_sel, 0, sizeof u.cr_loop_gain_sel);
        ifd_drv_state.cur_standard = c.standard;
        ifd_param_set_r5c0_b4(0x21);
        ifd_param_set_r118_b0(0x50);
        ifd_param_set_cr_loop_gain(5);
        EXPECT_EQ(ifd_param_get_r5c0_b4(), 0x21);
        EXPECT_EQ(ifd_param_get_r118_b0(), 0x50);
        EXPECT_EQ(ifd_param_get_cr_loop_gain(), 5);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(u.audio_bp_sel[i], i == c.bp ? 0x21 : 0) << i;
            // This copy is scaled by 8: 0x50 * 8 = 0x280.
            EXPECT_EQ(u.r118_sel[i], i == c.r118 ? 0x280 : 0) << i;
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(u.cr_loop_gain_sel[i], i == c.loop ? 5 : 0) << i;
    }
}

TEST_F(IfdParamTest, R480GroupIsOnOnlyForOne)
{
    ifd_param_set_r480_group(1);
    EXPECT_EQ(ifd_param_get_r480_group(), 1);
    EXPECT_EQ(regs().peek(IFD_REG(0x480)) & (1u << 16), 1u << 16);
    EXPECT_EQ(write_order({IFD_REG(0x480), IFD_REG(0x114), IFD_REG(0x100)}),
              (std::vector<uint32_t>{IFD_REG(0x480), IFD_REG(0x114), IFD_REG(0x100)}));
    // 2 counts as off for bit 16 of 0x480 and for the getter, while bit 0 of 0x114 and of 0x100
    // still ends up set.
    ifd_param_set_r480_group(2);
    EXPECT_EQ(ifd_param_get_r480_group(), 0);
    EXPECT_EQ(regs().peek(IFD_REG(0x480)) & (1u << 16), 0u);
    EXPECT_EQ(regs().peek(IFD_REG(0x114)) & 1u, 1u);
    EXPECT_EQ(regs().peek(IFD_REG(0x100)) & 1u, 1u);
}

TEST_F(IfdParamTest, EqualiserTables)
{
    for (uint8_t type : {0, 9}) {
        regs().clear_log();
        ifd_param_set_eq_a_table(type);
        EXPECT_EQ(written(IFD_REG(0x610)), (std::vector<uint32_t>{0})) << int(type);
    }
    // Types 2 and 3 load entries 3 and 2.
    g_ifd_user_data.eq_a_table[2] = IFD_TABLE_EQA_0;
    g_ifd_user_data.eq_a_table[3] = IFD_TABLE_EQA_1;
    ifd_param_set_eq_a_table(2);
    const uint16_t* t1 = ifd_coef_table(IFD_TABLE_EQA_1, IfdCoefKind::EqA);
    auto loaded = sim::ifd_model().eq_a();
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), t1, [](uint16_t a, uint16_t b) { return a == (b & 0x3fff); }));
    EXPECT_EQ(ifd_param_get_eq_a_enable(), 1);

    ifd_param_set_eq_b_enable(1);
    // Unlike equaliser A, type 2 here loads entry 2. The read-back carries 10 bits of a
    // coefficient, hence the 0x3ff.
    ifd_param_set_eq_b_table(2);
    const uint16_t* b2 = ifd_coef_table(g_ifd_user_data.eq_b_table[2], IfdCoefKind::EqB);
    uint16_t back[IFD_EQ_B_TAPS];
    ifd_read_eq_b(back);
    EXPECT_EQ(back[5], b2[5] & 0x3ff);
}

TEST_F(IfdParamTest, GroupDelaySlotFollowsTheSoundStandard)
{
    IFD_USER_DATA& u = g_ifd_user_data;
    // The sound standard is global, so its value is put back at the end. The checks in between are
    // EXPECT, which lets a failing case still reach the restore.
    const int32_t saved = g_atv.current;
    // Sound standards 0 and 2 share slot 0, 3 has slot 1, 4 and 6 share slot 2; -1, 7 and 12 fall
    // into slot 3.
    const struct {
        int32_t sound;
        uint8_t video;
        int slot;
    } cases[] = {{-1, 22, 3}, {0, 22, 0}, {3, 19, 1}, {2, 22, 0}, {4, 19, 2}, {6, 22, 2}, {7, 22, 3}, {12, 19, 3}};
    for (const auto& c : cases) {
        g_atv.current = c.sound;
        ifd_drv_state.cur_standard = c.video;
        memset(u.group_delay_sel, 0, sizeof u.group_delay_sel);
        ifd_param_set_group_delay_index(7);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(u.group_delay_sel[i], i == c.slot ? 7 : 0) << c.sound << "/" << int(c.video) << " slot " << i;
        EXPECT_EQ(ifd_param_get_group_delay_index(), 7);
    }
    g_atv.current = saved;
}

TEST_F(IfdParamTest, ClampLevelOnlyWhileFrozen)
{
    const uint32_t kLimit = IFD_REG(0x490), kPreset = IFD_REG(0x494);
    // Unfreezing puts fixed values into the limit and the preset. A level set in this state causes
    // no write to either, so they stay.
    ifd_param_set_clamp_freeze(0);
    EXPECT_EQ(regs().peek(kLimit) & 0x3fffu, 0x1fffu);
    EXPECT_EQ(regs().peek(kPreset) & 0x3fffu, 0x3500u);
    EXPECT_EQ(ifd_param_get_clamp_freeze(), 0);
    regs().clear_log();
    ifd_param_set_clamp_level(9);
    EXPECT_TRUE(regs().writes_of(kLimit).empty());
    EXPECT_TRUE(regs().writes_of(kPreset).empty());

    // The level counts in units of 128: 0x0b80 / 128 = 0x17, and the 9 set below becomes 9 << 7 =
    // 1152 in both registers.
    pin(IFD_REG(0x498), 0x3fff, 0x0b80);
    ifd_param_set_clamp_freeze(1);
    EXPECT_EQ(ifd_param_get_clamp_freeze(), 1);
    EXPECT_EQ(ifd_param_get_clamp_level(), 0x17);
    ifd_param_set_clamp_level(9);
    EXPECT_EQ(regs().peek(kLimit) & 0x3fffu, 9u << 7);
    EXPECT_EQ(regs().peek(kPreset) & 0x3fffu, 9u << 7);
}

TEST_F(IfdParamTest, UnitConversions)
{
    // The register code is finer than the parameter, 183 steps for 150 and 607 for 500, so the two
    // conversions must round in such a way that the getter returns the number that was set.
    ifd_param_set_cr_freq_range(150);
    EXPECT_EQ(ifd_get_cr_freq_range(), 183);
    EXPECT_EQ(ifd_param_get_cr_freq_range(), 150);
    ifd_param_set_cr_freq_range(500);
    EXPECT_EQ(ifd_get_cr_freq_range(), 607);
    EXPECT_EQ(ifd_param_get_cr_freq_range(), 500);

    tuner_->SetRfFreqHz(tuner_, 552525);  // divider rounding leaves -25
    pin(IFD_REG(0x018), 0xfff00, 0);
    ASSERT_EQ(drvif_ifd_get_divider_offset(), -25);
    EXPECT_EQ(ifd_param_get_freq_offset(), -2);
}

}  // namespace

}  // namespace ifd_param_test
