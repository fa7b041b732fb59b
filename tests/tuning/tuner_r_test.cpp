// Module 'R' on its chip model.
#include "tuning/tuner/tuner_r.h"

#include <cmath>
#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "sim/audio_tuners/tuner_r_chip.h"
#include "tests/tuning/chip_tuner_fixture.h"

namespace tuner_r_test {

namespace {

using Regs = std::vector<uint8_t>;

// Calibration ROM: byte 0 unused, bytes 1-9 twelve packed 6-bit values,
// byte 10 copied into register 13.
constexpr std::array<uint8_t, sim::TunerRChip::kRomBytes> kRom = {0xEE, 0xFC, 0x1A, 0x95, 0x80, 0x2C,
                                                                  0xCC, 0x46, 0x21, 0x70, 0x5A};
// These are the values expected from unpacking kRom, so both tables must be changed together. They
// serve three tracking bands with four values each; the tracking test uses entries 4 x band and 4
// x band + 1.
constexpr uint8_t kCalValues[TUNER_R_CAL_VALUES] = {0x3f, 0x01, 0x2a, 0x15, 0x20, 0x02,
                                                    0x33, 0x0c, 0x11, 0x22, 0x05, 0x30};
constexpr uint32_t kIfKhz = 38000;

// Requests go in through the slots of m_, in units of 100 Hz, and the outcome is read from the
// simulated chip's registers, from its log of reads and writes, and from the module's global state
// g_tuner_r. Most tests start with init() so that the calibration values are loaded and the log is
// empty; those that examine pure calculations or the start-up itself do without it.
class TunerRTest : public ChipTunerTest {
protected:
    void SetUp() override
    {
        ChipTunerTest::SetUp();
        // The module state is global and would otherwise carry the calibration values and standard
        // of the previous test into this one.
        g_tuner_r = TunerRState{};
        chip_ = board().i2c().attach(sim::TunerRChip::kBus, sim::TunerRChip::kAddress,
                                     std::make_shared<sim::TunerRChip>());
        // The ROM must be filled before Initialize, which reads it during calibration.
        chip_->set_rom(kRom);
        m_ = build_chip_tuner('R');
        ASSERT_NE(m_, nullptr);
    }
    void init()
    {
        ASSERT_EQ(m_->Initialize(m_), 1);
        chip_->clear_log();
    }
    // The LO programmed in the chip's registers, checked against the
    // module's arithmetic for the same LO.
    static void expect_pll(const sim::TunerRChip& chip, uint32_t lo, uint32_t p, uint32_t mult)
    {
        // Both fields hold exponents: p is 1 << n from bits 4-5, and the multiplier is 4 << d from
        // the low two bits of the VCO register, so d = 3 means 32.
        EXPECT_EQ(1u << ((chip.reg(TUNER_R_REG_FRAC_HI) >> 4) & 3), p) << lo;
        EXPECT_EQ(4u << (chip.reg(TUNER_R_REG_VCO) & 3), mult) << lo;
        EXPECT_NEAR(chip.lo_khz(), double(lo), 1.0) << lo;
    }
    std::shared_ptr<sim::TunerRChip> chip_;
    TUNER_MODULE* m_ = nullptr;
};

TEST_F(TunerRTest, BuildTakesTheBlocksTypeAndAOneByteBinding)
{
    EXPECT_EQ(m_->kind, 0);  // start-up fills the block after building
    drv_ifd_tuner_BuildTuner();
    EXPECT_EQ(m_->kind, 2);
    EXPECT_EQ(m_->i2c->subAddrWidth, TUNER_SUBADDR_BYTE);
    EXPECT_EQ(m_->freqSet, 0);
    EXPECT_NE(m_->SetRfFreqHzAfc, nullptr);
    EXPECT_NE(m_->GetRfFreqSearchHz, nullptr);
    EXPECT_EQ(tunerR_Spare1(), 1);
    EXPECT_EQ(tunerR_Spare2(), 1);
}

TEST_F(TunerRTest, InitializeLoadsDefaultsCalibratesAndTunes55250)
{
    // init() is not used here, because it would clear the log that this test examines.
    ASSERT_EQ(m_->Initialize(m_), 1);
    const auto w = chip_->writes();
    ASSERT_GE(w.size(), 22u);
    const uint8_t defaults[22] = {0x4C, 0x2B, 0x8E, 0x26, 0x66, 0xD8, 0x00, 0x00, 0x00, 0x0A, 0x17,
                                  0x43, 0x01, 0x25, 0x00, 0x80, 0x00, 0x00, 0x00, 0x57, 0x40, 0x00};
    for (uint8_t r = 0; r < 22; ++r)
        EXPECT_EQ(w[r], (sim::TunerRChip::Write{r, defaults[r]})) << int(r);
    // Calibration: register 14 = 0..10, each followed by a read of 16; then
    // 14 = 0, 13 = the last byte and 15 back to its default.
    std::vector<sim::TunerRChip::Write> cal(w.begin() + 22, w.begin() + 36);
    std::vector<sim::TunerRChip::Write> want;
    for (uint8_t i = 0; i <= 10; ++i)
        want.push_back({14, i});
    want.push_back({14, 0});
    want.push_back({13, 0x5A});
    want.push_back({15, 0x80});
    EXPECT_EQ(cal, want);
    const auto reads = chip_->reads();
    // Eleven reads of register 16 fetch the ROM bytes, one for each value 0 to 10 written to
    // register 14; 22 more reads close the start-up.
    ASSERT_EQ(reads.size(), 11u + 22u);
    EXPECT_EQ(Regs(reads.begin(), reads.begin() + 11), Regs(11, 16));
    for (uint8_t r = 0; r < 22; ++r)
        EXPECT_EQ(reads[11 + r], r);  // the closing read of every register
    for (int i = 0; i < TUNER_R_CAL_VALUES; ++i)
        EXPECT_EQ(g_tuner_r.cal[i], kCalValues[i]) << i;
    EXPECT_EQ(g_tuner_r.ifKhz, kIfKhz);
    EXPECT_EQ(g_tuner_r.stdType, 2);
    EXPECT_EQ(chip_->reg(TUNER_R_REG_MODE) & 0x10, 0x10);
    expect_pll(*chip_, 55250 + kIfKhz, 2, 32);
    EXPECT_EQ(m_->freqSet, 0);  // the start tune is no request
}

TEST_F(TunerRTest, TheFirstTuneAt55250)
{
    init();
    EXPECT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    // LO 93250 kHz, p 2, m 32: N = 5968000 = 93 x 64000 + 16000.
    EXPECT_EQ(chip_->reg(TUNER_R_REG_NINT), 93);
    // The 20-bit fraction is spread over the low four bits of register 2 and all of registers 3
    // and 4. 16000 / 64000 is a quarter, exactly 0x40000; the module's arithmetic ends 4 lower,
    // which shifts the LO by only about 0.004 kHz.
    const uint32_t f = uint32_t(chip_->reg(2) & 0x0f) << 16 | uint32_t(chip_->reg(3)) << 8 | chip_->reg(4);
    EXPECT_EQ(f, 0x3FFFCu);
    // The VCO runs at 93250 kHz x 32 = 2984 MHz, which lies in range 1, and 3 | 5 << 2 | 1 << 6 is
    // 0x57.
    EXPECT_EQ(chip_->reg(TUNER_R_REG_VCO), 0x57);  // d 3, range 1, sub-band 5
    expect_pll(*chip_, 93250, 2, 32);
    const TunerRPll pll = tunerR_Pll(93250, 0, 2);
    EXPECT_EQ(pll.p, 2u);
    EXPECT_EQ(pll.m, 32u);
}

TEST_F(TunerRTest, ChannelPlanLoWithin1Khz)
{
    init();
    const struct {
        const char* name;
        uint32_t hz;
    } plan[] = {{"US 2", 55250000},  {"US 13", 211250000}, {"E5", 175250000},
                {"E21", 471250000}, {"E69", 855250000},  {"DS-1", 49750000}};
    for (const auto& c : plan) {
        SCOPED_TRACE(c.name);
        // The table is in Hz, the slot takes units of 100 Hz and the LO is compared in kHz, hence
        // the different divisors.
        m_->SetRfFreqHz(m_, c.hz / 100);
        EXPECT_NEAR(chip_->lo_khz(), double(c.hz / 1000 + kIfKhz), 1.0);
        EXPECT_NEAR(double(sim::ifd_model().tuned_hz()), double(c.hz), 1000.0);
    }
}

TEST_F(TunerRTest, DividerSelectAndPrescalerEdges)
{
    // The rows sit on both sides of each limit. 138000 and 550000 already take the smaller d, and
    // p stays 2 up to and including 275000 but is 1 from 275001. Where a frequency is listed with
    // both values of sel, the result is the same.
    const struct {
        uint32_t lo, sel;
        int32_t type;
        uint8_t d;
        uint32_t p;
    } cases[] = {
        {137999, 0, 2, 3, 2}, {138000, 0, 2, 2, 2}, {274999, 1, 2, 2, 2}, {275000, 0, 2, 1, 2},
        {275001, 1, 2, 1, 1}, {275001, 0, 2, 1, 1}, {549999, 0, 3, 1, 1}, {550000, 1, 3, 0, 1},
        {600000, 0, 4, 0, 2}, {600000, 1, 4, 0, 2}, {600000, 0, 5, 0, 1},  // type 4 always x2; others keep it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lo);
        const TunerRPll pll = tunerR_Pll(c.lo, c.sel, c.type);
        EXPECT_EQ(pll.d, c.d);
        EXPECT_EQ(pll.p, c.p);
        EXPECT_EQ(pll.m, 4u << c.d);
        // This turns the divider back into a frequency: integer part plus fraction / 2^20, times
        // 64000 kHz, divided by p and m.
        EXPECT_NEAR((pll.nint + pll.fraction / 1048576.0) * 64000 / (pll.p * pll.m), double(c.lo), 1.0);
    }
}

TEST_F(TunerRTest, VcoRangeAndSubBand)
{
    // Ranges change after 2750 and after 3650. The sub-band does not restart evenly: range 1
    // begins at 1, and range 2 goes from 0 at 3651 to 2 by 3659. For 2750 the register is 1 | 14
    // << 2 = 0x39.
    const struct {
        uint32_t mhz;
        uint8_t range, sub;
    } cases[] = {{2000, 0, 0}, {2067, 0, 0}, {2068, 0, 1}, {2750, 0, 14}, {2751, 1, 1}, {3650, 1, 14},
                 {3651, 2, 0}, {3659, 2, 2}, {3700, 2, 2}, {3776, 2, 2}, {3777, 2, 3}, {4876, 2, 14},
                 {4877, 2, 15}};
    for (const auto& c : cases)
        EXPECT_EQ(tunerR_VcoReg(1, c.mhz), uint8_t(1 | c.sub << 2 | c.range << 6)) << c.mhz;
}

TEST_F(TunerRTest, TuneWriteOrderWithAndWithoutAPrescalerChange)
{
    init();  // LO 93250: x2
    m_->SetRfFreqHz(m_, 2372500);  // LO 275250 switches to x1
    // When p changes, register 2 is written once ahead of the usual sequence and then again in its
    // normal place. The order is compared exactly, so a reordered sequence fails as well.
    EXPECT_EQ(chip_->written_regs(), (Regs{2, 1, 0, 2, 3, 4, 5, 6, 7}));
    expect_pll(*chip_, 275250, 1, 8);
    chip_->clear_log();
    // The LO is now 509250 kHz, which keeps p at 1, so the extra leading write of register 2 must
    // be absent.
    m_->SetRfFreqHz(m_, 4712500);
    EXPECT_EQ(chip_->written_regs(), (Regs{1, 0, 2, 3, 4, 5, 6, 7}));
    chip_->clear_log();
    m_->SetRfFreqHz(m_, 1752500);  // LO 213250 back to x2
    EXPECT_EQ(chip_->written_regs(), (Regs{2, 1, 0, 2, 3, 4, 5, 6, 7}));
    expect_pll(*chip_, 213250, 2, 16);
}

TEST_F(TunerRTest, TrackingBandAndFlagsOfRegister5)
{
    init();
    // The band and the two flags have separate limits: the low flag ends at 110 MHz, band 1 starts
    // at 196 MHz, and the high flag starts at 345 MHz while the band is still 1.
    const struct {
        uint32_t khz;
        uint8_t band, low, high;
    } cases[] = {{49750, 0, 1, 0},  {109990, 0, 1, 0}, {110000, 0, 0, 0}, {195990, 0, 0, 0},
                 {196000, 1, 0, 0}, {344990, 1, 0, 0}, {345000, 1, 0, 1}, {440000, 2, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.khz);
        m_->SetRfFreqHz(m_, c.khz * 10);
        const uint8_t r5 = chip_->reg(TUNER_R_REG_MODE);
        EXPECT_EQ((r5 >> 2) & 3, c.band);
        EXPECT_EQ((r5 >> 5) & 1, c.low);
        EXPECT_EQ((r5 >> 6) & 1, c.high);
        EXPECT_EQ(r5 & 0x10, 0x10);  // the standard flag stays
        // The tracking calculation takes whole MHz, so 109990 kHz counts as 109.
        const uint32_t fM = c.khz / 1000;
        EXPECT_EQ(chip_->reg(TUNER_R_REG_TRACK_A),
                  tunerR_TrackingValue(kCalValues[4 * c.band], kCalValues[4 * c.band + 1], fM, 2 * c.band));
    }
}

TEST_F(TunerRTest, TrackingValueSeries)
{
    // D reaches P: 0. G = 200: 100 e^2 = 739 gives 7. A large G: 255.
    EXPECT_EQ(tunerR_TrackingValue(0, 0, 200, 1), 0);
    // 100 e^2 is 738.9; adding 50 and dividing by 100 gives 7.89, which is cut to 7.
    EXPECT_EQ(tunerR_TrackingValue(0, 0, 83, 1), uint8_t(std::floor((100 * std::exp(2.0) + 50) / 100)));
    EXPECT_EQ(tunerR_TrackingValue(63, 0, 0, 4), 255);
    // c4 is taken off: set 0 needs S above 4450.
    EXPECT_EQ(tunerR_TrackingValue(0, 0, 255, 0), 0);  // G = 199
}

TEST_F(TunerRTest, FrequencyGettersAndTheSearchFrequency)
{
    // The 7 is a marker: before the first request the getter returns 0 and must leave the caller's
    // value alone.
    uint32_t f = 7;
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 0);
    EXPECT_EQ(f, 7u);
    EXPECT_EQ(m_->GetRfFreqSearchHz(m_, &f), 0);
    init();
    m_->SetRfFreqSearchHz(m_, 1752500);
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 1);
    // After a search tune the normal getter succeeds but reports 0; the frequency is available
    // only from the search getter and curFreq.
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(m_->GetRfFreqSearchHz(m_, &f), 1);
    EXPECT_EQ(f, 1752500u);
    EXPECT_EQ(m_->curFreq, 1752500u);
    // Within one 10 kHz step the chip gets the same programming.
    m_->SetRfFreqHzAfc(m_, 552500);
    std::vector<uint8_t> first;
    for (uint8_t r = 0; r < 8; ++r)
        first.push_back(chip_->reg(r));
    // 552500 and 552599 are 55250.0 and 55259.9 kHz. Both fall in the step that starts at 55250
    // kHz, so registers 0 to 7 must match, while the getter still returns the full request.
    m_->SetRfFreqHz(m_, 552599);
    for (uint8_t r = 0; r < 8; ++r)
        EXPECT_EQ(chip_->reg(r), first[r]) << int(r);
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 1);
    EXPECT_EQ(f, 552599u);
}

TEST_F(TunerRTest, StandardPairsChooseTheInternalStandard)
{
    init();
    const struct {
        uint32_t type, kind;
        int32_t internal;
        uint8_t flag;
    } cases[] = {{0, 0, 2, 0}, {0, 7, 2, 0}, {1, 4, 2, 1}, {2, 5, 2, 1}, {3, 6, 3, 1}, {254, 4, 3, 1}, {254, 9, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        chip_->clear_log();
        EXPECT_EQ(m_->SetStandardMode(m_, c.type, c.kind), 1);
        EXPECT_EQ(g_tuner_r.stdType, c.internal);
        // Register 5 is written at both ends of the sequence, so its final content comes from the
        // last write.
        EXPECT_EQ(chip_->written_regs(), (Regs{5, 8, 11, 12, 19, 5}));
        EXPECT_EQ((chip_->reg(TUNER_R_REG_MODE) >> 4) & 1, c.flag);
        EXPECT_EQ(chip_->reg(TUNER_R_REG_FILTER) & 7, c.internal == 2 ? 5 : 3);
        uint32_t s = 0, k = 0;
        m_->GetStandardMode(m_, &s, &k);
        EXPECT_EQ(s, c.type);
        EXPECT_EQ(k, c.kind);
    }
}

TEST_F(TunerRTest, InternalStandardFields)
{
    init();
    const struct {
        // The low two bits of register 5 follow the kind: 1 gives 0x81 and 2 gives 0x82.
        int32_t type, kind;
        uint8_t r5, r8, r11, r12, r19;  // the fields the set owns, as written
    } cases[] = {
        {0, 0, 0x80, 0x00, 0x43, 0x01, 0x55}, {1, 1, 0x81, 0x00, 0x33, 0x01, 0x55},
        {2, 0, 0x00, 0x00, 0x35, 0x02, 0x3D}, {3, 2, 0x82, 0x08, 0x33, 0x03, 0x3D},
        {4, 0, 0x80, 0x00, 0x61, 0x01, 0x54},
    };
    // The masks limit the comparison to the bits that a standard sets. Register 5 also holds the
    // tracking band in bits 2-3 and flags in bits 4-6, which 0x83 leaves out.
    constexpr uint8_t kOwn5 = 0x83, kOwn8 = 0x08, kOwn11 = 0x77, kOwn12 = 0x03, kOwn19 = 0x7D;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        tunerR_SetInternalStandard(m_, c.type, c.kind);
        EXPECT_EQ(chip_->reg(5) & kOwn5, c.r5);
        EXPECT_EQ(chip_->reg(8) & kOwn8, c.r8);
        EXPECT_EQ(chip_->reg(11) & kOwn11, c.r11);
        EXPECT_EQ(chip_->reg(12) & kOwn12, c.r12);
        EXPECT_EQ(chip_->reg(19) & kOwn19, c.r19);
    }
    // Out of range: recorded, no register touched.
    for (auto tk : {std::pair<int32_t, int32_t>{5, 0}, {-1, 0}, {2, 3}, {2, -1}}) {
        chip_->clear_log();
        tunerR_SetInternalStandard(m_, tk.first, tk.second);
        EXPECT_TRUE(chip_->writes().empty()) << tk.first << "," << tk.second;
        EXPECT_EQ(g_tuner_r.stdType, tk.first);
    }
}

TEST_F(TunerRTest, BandIndexDividerStepAndIf)
{
    // As codes the bands are 1, 2 and 4, and a limit such as 1282500 belongs to the upper band.
    const struct {
        uint32_t f;
        uint8_t band;
    } cases[] = {{1282499, 1}, {1282500, 2}, {4162499, 2}, {4162500, 4}, {8632500, 4}};
    for (const auto& c : cases) {
        uint8_t b = 0;
        EXPECT_EQ(m_->GetBandIndex(m_, c.f, &b), 1);
        EXPECT_EQ(b, c.band) << c.f;
    }
    uint16_t div = 0, step = 0;
    EXPECT_EQ(m_->GetDivider(m_, 552500, &div), 1);
    // 932500 / 625 is exactly 1492, so no remainder is involved here.
    EXPECT_EQ(div, (552500 + 380000) / 625);
    EXPECT_EQ(m_->GetFreqStep(m_, &step), 1);
    EXPECT_EQ(step, 625);
    uint32_t ifq = 0;
    EXPECT_EQ(m_->GetIfFreqHz(m_, &ifq), 1);
    EXPECT_EQ(ifq, 380000u);
}

TEST_F(TunerRTest, StatusQueryWaitsForReadyAndReadsTheLevel)
{
    init();
    for (uint8_t level : {0, 1, 6, 7}) {
        SCOPED_TRACE(int(level));
        chip_->clear_log();
        // Three polls of register 17 find the chip busy and the fourth finds it ready; only then
        // is the level read from 18. Levels 1 to 6 count as good, and the end values 0 and 7 are
        // rejected.
        chip_->set_ready_after(3);
        chip_->set_level(level);
        EXPECT_EQ(tunerR_StatusQuery(m_), level >= 1 && level <= 6);
        EXPECT_EQ(chip_->reads(), (Regs{17, 17, 17, 17, 18}));
        EXPECT_EQ(chip_->written_regs(), Regs{10});
        EXPECT_EQ((chip_->reg(10) >> 2) & 3, 1);
    }
}

TEST_F(TunerRTest, SweepFindsTheScenesCarriers)
{
    init();
    const std::vector<uint32_t> scene = scene_carriers();
    // Comparing the whole list also catches a carrier that is missed, reported twice or out of
    // order.
    EXPECT_EQ(sweep_carriers(), scene);
}

}  // namespace

}  // namespace tuner_r_test
