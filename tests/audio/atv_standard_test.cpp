// Analogue-TV sound standards: the table, the register operations of the
// demodulator, the hardware standard read and the set-up of a standard.
#include "atv_fixture.h"

namespace atv_standard_test {

namespace {

// One row feeds all the getters in the loop below. kind is a single number, so a code may answer
// yes to at most one of the four predicates, and kind 4 needs all four to say no. A second of 0
// means that there is no second carrier. For the A2 and NICAM rows monoOf names the mono code of
// the same group.
struct StandardCase {
    int32_t code;
    int32_t group;
    int kind;  // 0 mono, 1 NICAM, 2 A2, 3 BTSC, 4 none of them
    uint32_t main;
    uint32_t second;
    int32_t monoOf;
};

// The last three rows must give the same answers: 16 and -1 have no standard of their own and have
// to read like 31, with group 5, no carriers and mono code 31.
const StandardCase kStandards[] = {
    {0, 3, 0, 4500, 0, 0},     {1, 3, 3, 4500, 0, 1},     {2, 3, 2, 4500, 4720, 0},  {3, 3, 4, 4500, 0, 0},
    {4, 2, 0, 5500, 0, 4},     {5, 2, 2, 5500, 5740, 4},  {6, 2, 1, 5500, 5850, 4},  {7, 0, 0, 6500, 0, 7},
    {8, 0, 2, 6500, 6250, 7},  {9, 0, 2, 6500, 6740, 7},  {10, 0, 2, 6500, 5740, 7}, {11, 0, 1, 6500, 5850, 7},
    {12, 4, 0, 6500, 0, 12},   {13, 4, 1, 6500, 5850, 12}, {14, 1, 0, 6000, 0, 14},  {15, 1, 1, 6000, 6552, 14},
    {31, 5, 4, 0, 0, 31},      {16, 5, 4, 0, 0, 31},      {-1, 5, 4, 0, 0, 31},
};

TEST(AtvStandardTable, GroupKindCarriersAndMonoOf)
{
    for (const StandardCase& c : kStandards) {
        SCOPED_TRACE(c.code);
        // The predicates take an unsigned code, so -1 reaches them as 0xffffffff and still has to
        // be refused by all four.
        uint32_t u = uint32_t(c.code);
        EXPECT_EQ(Audio_AtvGetSoundGroupOf(c.code), c.group);
        EXPECT_EQ(Audio_AtvIsMonoStandard(u), c.kind == 0 ? 1 : 0);
        EXPECT_EQ(Audio_AtvIsNicamStandard(u), c.kind == 1 ? 1 : 0);
        EXPECT_EQ(Audio_AtvIsA2Standard(u), c.kind == 2 ? 1 : 0);
        EXPECT_EQ(Audio_AtvIsBtscStandard(u), c.kind == 3 ? 1 : 0);
        // The preset 99 shows that both outputs are really written: rows without a carrier expect
        // 0, which an untouched variable would not give.
        uint32_t main = 99, second = 99;
        Audio_AtvGetCarriers(c.code, &main, &second);
        EXPECT_EQ(main, c.main);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(Audio_AtvMonoStandardOf(c.code), c.monoOf);
    }
    uint32_t second = 0;
    Audio_AtvGetCarriers(15, nullptr, &second);
    EXPECT_EQ(second, 6552u);
    Audio_AtvGetCarriers(15, nullptr, nullptr);
}

TEST(AtvStandardTable, DeviationStatus)
{
    EXPECT_EQ(Audio_AtvIsOverDeviation(0x3), 0);
    EXPECT_EQ(Audio_AtvIsOverDeviation(0xf4), 1);
    // Two bits together, 28 and 24 or 20 and 16, give level 6 although the low digit is 2. With
    // bit 20 alone the low digit 5 comes back unchanged.
    EXPECT_EQ(Audio_AtvOverDeviationLevel(0x11000002), 6);
    EXPECT_EQ(Audio_AtvOverDeviationLevel(0x00110002), 6);
    EXPECT_EQ(Audio_AtvOverDeviationLevel(0x00100005), 5);
}

TEST_F(AtvTest, StandardAllowedByRegionAndFlag)
{
    // The region is compared with the group column of kStandards: code 7 is in group 0 and passes,
    // code 4 is in group 2 and does not. Code 31 is decided by the flag bit instead, and region
    // group 5 lets code 4 through although its group differs.
    g_atv.regionGroup = 0;
    EXPECT_EQ(Audio_AtvIsStandardAllowed(7), 1);
    EXPECT_EQ(Audio_AtvIsStandardAllowed(4), 0);
    EXPECT_EQ(Audio_AtvIsStandardAllowed(31), 0);  // flag bit 12 set at start
    g_atvConfig.flags &= ~(1u << 12);
    EXPECT_EQ(Audio_AtvIsStandardAllowed(31), 1);
    g_atv.regionGroup = 5;
    EXPECT_EQ(Audio_AtvIsStandardAllowed(4), 1);
}

TEST_F(AtvTest, ToneFrequencyAndRateCodes)
{
    // The frequency field is 14 bits wide and holds two thirds of the carrier, so 4500 gives 3000
    // and 6552 gives 4368. The preset bits 31:30 must survive the write.
    regs().poke(0xb8006254, 0xc000abcd);
    Audio_AtvSetToneFrequency(4500, 0);
    EXPECT_EQ(regs().peek(0xb8006254) >> 16, 0xc000u | 3000u);  // bits 15:0 are the level
    Audio_AtvSetToneFrequency(6000, 7);  // another detector number uses detector 0
    EXPECT_EQ((regs().peek(0xb8006254) >> 16) & 0x3fff, 4000u);
    Audio_AtvSetToneFrequency(6552, 4);
    EXPECT_EQ((regs().peek(0xb8006274) >> 16) & 0x3fff, 4368u);

    const uint32_t codes[][2] = {{0, 1}, {1, 3}, {3, 7}, {4, 9}, {5, 11}, {2, 5}, {9, 5}};
    // All bits round the empty field are ones, so a write that touches a neighbour shows. Codes 0
    // to 5 give twice the code plus one: 4 gives 9 and the register reads 0xfff9ffff. 9 is outside
    // and gets the 5 of code 2.
    regs().poke(0xb8006554, 0xfff0ffff);
    for (const auto& c : codes) {
        Audio_AtvSetRateCode(c[0]);
        EXPECT_EQ(regs().peek(0xb8006554), 0xfff0ffffu | c[1] << 16) << c[0];
    }
}

TEST_F(AtvTest, DetectModeAndDetectorMode)
{
    regs().poke(0xb8006200, 0x48000000);  // bits 30 and 27
    Audio_AtvSetDetectMode(0);
    EXPECT_EQ((regs().peek(0xb800627c) >> 8) & 7, 6u);
    EXPECT_EQ(regs().peek(0xb8006200), 0x20000000u);
    Audio_AtvSetDetectMode(2);
    EXPECT_EQ((regs().peek(0xb800627c) >> 8) & 7, 0u);
    EXPECT_EQ(regs().peek(0xb8006200), 0x28000000u);
    Audio_AtvSetDetectMode(4);
    EXPECT_EQ(regs().peek(0xb8006200), 0x08000000u);
    regs().clear_log();
    Audio_AtvSetDetectMode(7);
    EXPECT_TRUE(regs().writes_of(0xb8006200).empty());

    regs().clear_log();
    Audio_AtvSetDetectorMode(0);
    // The final value would hide the sequence, so the log is used: bits 30:29 go to 0 first, then
    // to 3, and the same value is written once more.
    auto w = regs().writes_of(0xb8006200);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].value >> 29 & 3, 0u);
    EXPECT_EQ(w[1].value >> 29 & 3, 3u);
    EXPECT_EQ(w[2].value, w[1].value);
    Audio_AtvSetDetectorMode(1);
    EXPECT_EQ(regs().peek(0xb8006200) >> 29 & 3, 1u);
}

TEST_F(AtvTest, HardwareStandardChecks)
{
    // D/K 2 with a second carrier too weak against the first reads as D/K mono.
    demod().set_detected(9);
    demod().set(0xb8006240, 0x1000);
    demod().set(0xb800624c, 0x1000);
    std::string out = printed([] { EXPECT_EQ(Audio_AtvReadHwStandard(), 7); });
    EXPECT_EQ(out, "Error A2DK2 1000 1000 \n");
    EXPECT_EQ((g_atv.snap204 >> 8) & 0x1f, 7u);
    EXPECT_EQ(g_atv.snapValid, 1);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvGetSoundGroup(), 0); }), "Error A2DK2 1000 1000 \n");
    // 0x2001 is one more than twice the first level and is accepted. Codes 7 and 9 share group 0,
    // so only the empty output shows that the standard was kept.
    demod().set(0xb800624c, 0x2001);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvGetSoundGroup(), 0); }), "");

    demod().set_detected(8);
    demod().set(0xb8006240, 0x1000);
    demod().set(0xb800624c, 0x801);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvReadHwStandard(), 7); }), "Error A2DK1 1000 801 \n");
    demod().set_detected(10);
    demod().set(0xb8006244, 0x4000);
    demod().set(0xb8006230, 3199);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvReadHwStandard(), 7); }), "Error A2DK3 4000 c7f \n");

    // A saturated level keeps the standard only without deviation overflow.
    demod().set_detected(4);
    demod().set(0xb800691c, 0x3f);
    demod().set(0xb8006208, 0x100);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvReadHwStandard(), 31); }), " afc normal  4 \nno keep normal 100 \n");
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvGetSoundGroup(), 5); }), " afc normal  4 \nno keep normal 100 \n");
    demod().set(0xb8006208, 0x0);
    EXPECT_EQ(printed([] { EXPECT_EQ(Audio_AtvReadHwStandard(), 4); }), " afc normal  4 \nkeep normal ");
}

TEST_F(AtvTest, ChangeToNoStandardOnlyClearsTheFlagAndTheOutputSelect)
{
    regs().poke(0xb8006204, 0x0907);
    regs().poke(0xb8006550, 0xf0000);
    std::string out = printed([] { Audio_AtvChangeStandard(31); });
    EXPECT_EQ(out, "[AUDIO][ATV] change sound std(1f)\n");
    std::vector<uint32_t> written;
    // Reads are skipped and the order is kept, so the comparison proves that two registers are
    // written, no others, and in which order.
    for (const sim::RegAccess& a : regs().log())
        if (a.kind == sim::RegAccess::Write)
            written.push_back(a.addr);
    EXPECT_EQ(written, (std::vector<uint32_t>{0xb80325c4, 0xb8006550}));
    EXPECT_EQ(regs().peek(0xb80325c4), 0x100u);
    EXPECT_EQ(regs().peek(0xb8006550), 0x10000u);
    EXPECT_EQ(regs().peek(0xb8006204), 0x0907u);
    EXPECT_TRUE(audio().atv_clocks().empty());
}

// The set-up of each standard with the start capabilities (0x2bf): the clock
// sent to the audio DSP, the rate field, the select field and 0xb8006450.
TEST_F(AtvTest, ChangeStandardSetUpPerStandard)
{
    struct Case {
        int32_t code;
        int32_t clock;
        uint32_t rate;    // bits 19:16 of 0xb8006554
        uint32_t select;  // with A2 on
        uint32_t demodHigh;
        uint32_t kind;    // deviation kind in force
    };
    // The clock and the rate field move together: clock 10 goes with 7, clock 0 with 5. Deviation
    // kind 1 appears only for the mono codes 0, 4, 7 and 14, and of these code 0 still keeps clock
    // 0. Select is 2 for the BTSC and A2 codes 1, 2, 5 and 8.
    const Case cases[] = {
        {0, 0, 5, 0, 2, 1},   {1, 0, 5, 2, 2, 0},  {2, 0, 5, 2, 1, 0},  {3, 0, 5, 0, 2, 0},
        {4, 10, 7, 0, 2, 1},  {5, 0, 5, 2, 2, 0},  {6, 0, 5, 0, 2, 0},  {7, 10, 7, 0, 2, 1},
        {8, 0, 5, 2, 2, 0},   {12, 0, 5, 0, 2, 0}, {13, 0, 5, 0, 2, 0}, {14, 10, 7, 0, 2, 1},
        {15, 0, 5, 0, 2, 0},  {20, 0, 5, 0, 2, 0},
    };
    g_atv.a2On = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        size_t before = audio().atv_clocks().size();
        printed([&] { Audio_AtvChangeStandard(c.code); });
        auto all = audio().atv_clocks();
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back().clock, c.clock);
        EXPECT_EQ(all.back().instance, filter_->GetInstanceID());
        EXPECT_EQ((regs().peek(0xb8006554) >> 16) & 0xf, c.rate);
        EXPECT_EQ(select_field(), c.select);
        EXPECT_EQ(regs().peek(0xb8006450) >> 30, c.demodHigh);
        EXPECT_EQ(uint32_t(g_atv.deviation), c.kind);
        EXPECT_EQ(set_standard(), uint32_t(c.code) & 0x1f);
        EXPECT_EQ(g_atv.phase, 0);
    }
    // NICAM's FM path with high deviation from the capabilities.
    g_atv.caps = 0x2000000;
    // With bit 25 as the only capability, code 11 gets clock 10 and rate 7, the pair that the mono
    // codes 4, 7 and 14 had above.
    printed([] { Audio_AtvChangeStandard(11); });
    EXPECT_EQ(clocks().back(), 10);
    EXPECT_EQ((regs().peek(0xb8006554) >> 16) & 0xf, 7u);
    EXPECT_EQ(regs().peek(0xb8006450) >> 30, 3u);
    EXPECT_NE(regs().peek(0xb8006004) & (1u << 23), 0u);
    // Without a filter no clock call is made.
    Audio_AtvSetAudioInputFilter(nullptr);
    size_t n = audio().atv_clocks().size();
    printed([] { Audio_AtvChangeStandard(7); });
    EXPECT_EQ(audio().atv_clocks().size(), n);
}

TEST_F(AtvTest, ClockCallCarriesTheInstanceAndGivesTheAgentsStatus)
{
    // S_FALSE counts as success for SUCCEEDED, so this value shows that the message depends on a
    // comparison with S_OK itself.
    audio().set_atv_clock_status(S_FALSE);
    std::string out = printed([&] { EXPECT_EQ(filter_->SetATVClock(9), S_FALSE); });
    EXPECT_EQ(out, "[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK: 9......\n"
                   "[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK, hr != S_OK !!!!!!!!!!!!!! \n");
    // The driver ignores a refusal and goes on with the set-up.
    printed([] { Audio_AtvUseDigitalPath(); });
    EXPECT_EQ(clocks(), (std::vector<int32_t>{9, 9}));
    EXPECT_EQ((regs().peek(0xb8006554) >> 16) & 0xf, 1u);
    audio().set_atv_clock_status(S_OK);
    EXPECT_EQ(printed([&] { EXPECT_EQ(filter_->SetATVClock(0), S_OK); }),
              "[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK: 0......\n[AIN] AIN_RPC_TOAGENT_SET_ATV_CLOCK, hr = S_OK \n");
}

TEST_F(AtvTest, DemodulatorAndPhaseSetUp)
{
    regs().poke(0xb8006500, 0x80000001);
    Audio_AtvSetupDemodulator(15);
    EXPECT_EQ(regs().peek(0xb8006450), 0x80000440u);
    EXPECT_EQ(regs().peek(0xb8006500), 0x80000001u);
    // Code 3 must clear bit 31 of 0xb8006500 and keep bit 0, while code 15 left both. These are
    // the values of this step alone: after a full change the case table above expects 2 in the top
    // two bits of 0xb8006450 for codes 3 and 12, not the 1 seen here.
    Audio_AtvSetupDemodulator(3);
    EXPECT_EQ(regs().peek(0xb8006450), 0x50000331u);
    EXPECT_EQ(regs().peek(0xb8006500), 0x1u);
    Audio_AtvSetupDemodulator(12);
    EXPECT_EQ(regs().peek(0xb8006450), 0x50000331u);
    EXPECT_EQ(regs().peek(0xb8006360) & 3, 1u);

    Audio_AtvSetupDetectPhase(3);
    EXPECT_EQ(regs().peek(0xb8006304), 0x99000000u);
    Audio_AtvSetupRunPhase(9);
    EXPECT_EQ(regs().peek(0xb8006304), 0x95400000u);
    Audio_AtvSetupRunPhase(1);
    EXPECT_EQ(regs().peek(0xb8006414) & 0xf, 0xfu);
    Audio_AtvSetupDetectPhase(13);
    EXPECT_EQ((regs().peek(0xb8006510) >> 20) & 0xf, 4u);
}

}  // namespace

}  // namespace atv_standard_test
