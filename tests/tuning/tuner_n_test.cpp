// Module 'N' and its calibration on the chip model.
#include "tuning/tuner/tuner_n.h"

#include <string>
#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "sim/audio_tuners/tuner_n_chip.h"
#include "tests/tuning/chip_tuner_fixture.h"
#include "tests/common/console_capture.h"

namespace tuner_n_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Msgs = std::vector<Bytes>;

// Every test drives the module through the function slots of m_ and checks three places: the
// simulated chip's registers and log, the module's own register copy (tunerN_Reg), and its g_tn_
// variables. Frequencies given to the slots are in units of 100 Hz, so 1282500 is 128.25 MHz,
// while the LO values given to the calibration helpers are in kHz.
class TunerNTest : public ChipTunerTest {
protected:
    void SetUp() override
    {
        ChipTunerTest::SetUp();
        chip_ = board().i2c().attach(sim::TunerNChip::kBus, sim::TunerNChip::kAddress,
                                     std::make_shared<sim::TunerNChip>());
        // The minimum has to be in place before Initialize, which calibrates against it. 34 and 29
        // lie on opposite sides of the centre, so both signs of a correction occur.
        chip_->set_bowl_min(34, 29);
        m_ = build_chip_tuner('N');
        ASSERT_NE(m_, nullptr);
    }
    void init()
    {
        // An ASSERT inside a helper leaves only the helper, so after a failed start the test body
        // still runs on. Clearing the log lets each test count only its own writes and
        // measurements.
        ASSERT_EQ(m_->Initialize(m_), 1);
        chip_->clear_log();
    }
    std::shared_ptr<sim::TunerNChip> chip_;
    TUNER_MODULE* m_ = nullptr;
};

TEST_F(TunerNTest, BuildTakesTheRecordsTypeAndAWidthZeroBinding)
{
    // The type comes from the active block, which start-up fills after building.
    EXPECT_EQ(m_->kind, 0);
    drv_ifd_tuner_BuildTuner();
    EXPECT_EQ(m_->kind, 2);
    EXPECT_EQ(m_->i2c->subAddrWidth, TUNER_SUBADDR_NONE);
    uint16_t step = 0;
    m_->GetFreqStep(m_, &step);
    EXPECT_EQ(step, 625);
}

TEST_F(TunerNTest, InitializeCalibratesOnceAndLoadsTheStandard0Set)
{
    init();
    EXPECT_EQ(g_tn_started, 1);
    EXPECT_EQ(g_tn_group, 1);
    EXPECT_EQ(g_tn_if, TN_IF_STD0);
    EXPECT_EQ(g_tn_reg11_field, 3);
    EXPECT_EQ(tunerN_Reg(0x0B) & 0x18, 0x18);
    // The first calibration (LO 396820 kHz, range 4) ends at the bowl's minimum.
    EXPECT_EQ(g_tn_cal_mem[4].a, 34);
    EXPECT_EQ(g_tn_cal_mem[4].b, 29);
    // Only the range used at start may be filled. The other entries have to stay empty so that the
    // first tune into such a range still measures it.
    for (int r = 0; r < TN_CAL_RANGES; ++r) {
        if (r != 4) {
            EXPECT_EQ(g_tn_cal_mem[r].a, TN_CAL_EMPTY) << r;
        }
    }
    uint32_t f = 1;
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 0);  // the first-start tune is not a request
    EXPECT_EQ(f, 1u);
}

TEST_F(TunerNTest, PllOfAViewingTune)
{
    init();
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1282500), 1);
    // The LO is 128250 + 5820 = 134070 kHz. Times 16 this is 2145120 kHz, or 67.035 x 32 MHz. The
    // fraction 0.035 x 65536 is cut to 2293 = 0x08F5, with the low byte in 0x15 and the high byte
    // in 0x16.
    EXPECT_EQ(chip_->reg(0x14), 0x8D);
    EXPECT_EQ(chip_->reg(0x15), 0xF5);
    EXPECT_EQ(chip_->reg(0x16), 0x08);
    EXPECT_EQ(chip_->reg(0x10) >> 5, 3);
    EXPECT_EQ(chip_->reg(0x12) & 0x08, 0);
    EXPECT_EQ(chip_->tuned_hz(), 128250000u);
    EXPECT_EQ(sim::ifd_model().tuned_hz(), 128250000u);
    uint32_t f = 0;
    EXPECT_EQ(m_->GetRfFreqHz(m_, &f), 1);
    EXPECT_EQ(f, 1282500u);  // as asked, not with the IF
    uint16_t div = 0;
    m_->GetDivider(m_, 1282500, &div);
    // 1340700 / 625 is 2145.12; the integer division drops the rest and gives 2145.
    EXPECT_EQ(div, (1282500 + 58200) / 625);

    // A whole multiple leaves no fraction, so both fraction bytes are 0 and bit 3 of 0x12 is set,
    // where the fractional tune above left it clear.
    m_->SetRfFreqHz(m_, 1600000 - 58200);  // LO 160000 kHz x 16 = 80 x 32 MHz
    EXPECT_EQ(chip_->reg(0x12) & 0x08, 0x08);
    EXPECT_EQ(chip_->reg(0x15), 0);
    EXPECT_EQ(chip_->reg(0x16), 0);
}

TEST_F(TunerNTest, StandardModeLoadsASetOnlyOnAGroupChange)
{
    init();
    // The pair (0, 7) falls in the group that Initialize has already loaded, so nothing may be
    // sent.
    m_->SetStandardMode(m_, 0, 7);
    EXPECT_TRUE(chip_->writes().empty());
    m_->SetStandardMode(m_, 3, 6);
    Msgs w = chip_->writes();
    ASSERT_EQ(w.size(), 25u + 6u);
    // The 25 writes of a set begin at register 3, so the write for register r is found at index r
    // - 3.
    EXPECT_EQ(w[0x14 - 3], (Bytes{0x14, 0x4E}));
    EXPECT_EQ(w[0x0F - 3], (Bytes{0x0F, 0x88}));
    // After the set, bit 2 of 0x0F is raised, bit 2 of 0x0B is pulsed up and down while it is
    // high, and then bit 2 of 0x0F is lowered again.
    EXPECT_EQ(Msgs(w.begin() + 25, w.end()),
              (Msgs{{0x0B, 0x00}, {0x0F, 0x8C}, {0x0B, 0x04}, {0x0F, 0x8C}, {0x0B, 0x00}, {0x0F, 0x88}}));
    EXPECT_EQ(g_tn_if, TN_IF_OTHER);
    EXPECT_EQ(tunerN_Reg(0x0B) & 0x18, 0);
    uint32_t s = 0, k = 0, ifq = 0;
    m_->GetStandardMode(m_, &s, &k);
    m_->GetIfFreqHz(m_, &ifq);
    EXPECT_EQ(s, 3u);
    EXPECT_EQ(k, 6u);
    EXPECT_EQ(ifq, 78200u);
    chip_->clear_log();
    m_->SetStandardMode(m_, 3, 6);
    EXPECT_TRUE(chip_->writes().empty());
    m_->SetStandardMode(m_, 0, 0);
    EXPECT_EQ(chip_->writes()[0x14 - 3], (Bytes{0x14, 0x4D}));
}

TEST_F(TunerNTest, BandCodes)
{
    // A limit belongs to the band above it: 1282499 still gives code 1 and 1282500 gives 2. The
    // results are codes and not indices, hence 8 for the third band.
    const struct {
        uint32_t f;
        uint8_t band;
    } cases[] = {{497500, 1}, {1282499, 1}, {1282500, 2}, {4162499, 2}, {4162500, 8}, {9000000, 8}};
    for (const auto& c : cases) {
        uint8_t b = 0;
        EXPECT_EQ(m_->GetBandIndex(m_, c.f, &b), 1);
        EXPECT_EQ(b, c.band) << c.f;
    }
}

TEST_F(TunerNTest, SearchAndAfcTunes)
{
    init();
    EXPECT_EQ(m_->SetRfFreqSearchHz(m_, 2000000), 1);
    EXPECT_TRUE(chip_->measurements().empty());
    EXPECT_EQ(chip_->reg(0x08), 0x40);  // no correction
    EXPECT_EQ(chip_->reg(0x09), 0x40);
    EXPECT_EQ(chip_->reg(0x0C), 0xBC);
    uint32_t f = 0;
    m_->GetRfFreqSearchHz(m_, &f);
    EXPECT_EQ(f, 2000000u);

    chip_->clear_log();
    EXPECT_EQ(m_->SetRfFreqHzAfc(m_, 2000625), 1);
    Msgs w = chip_->writes();
    ASSERT_EQ(w.size(), 5u);  // the PLL registers only
    EXPECT_EQ(w[0][0], 0x16);
    EXPECT_EQ(w[4][0], 0x10);
    // This reads the module's copy, because an AFC tune sends only the PLL registers.
    EXPECT_EQ(tunerN_Reg(0x0C), 0xA8);
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 2000625u);
}

TEST_F(TunerNTest, LockPulsesAreBounded)
{
    init();
    for (int after : {0, 3, -1}) {
        chip_->set_lock_after_pulses(after);
        const unsigned before = chip_->pulses();
        // The pulse counter keeps running, so a difference is taken. Adding 2 keeps the factor
        // positive for -1 and gives each case its own frequency; a chip that does not lock gets 10
        // pulses and no more.
        m_->SetRfFreqSearchHz(m_, 2000000 + 6250 * unsigned(after + 2));
        EXPECT_EQ(chip_->pulses() - before, after < 0 ? 10u : unsigned(after)) << after;
    }
}

TEST_F(TunerNTest, UnreachableLoIsRefused)
{
    init();
    ConsoleCapture console;
    m_->SetRfFreqHz(m_, 100000);  // LO 15820 kHz
    m_->SetRfFreqSearchHz(m_, 100000);
    const std::string out = console.End();
    EXPECT_TRUE(chip_->writes().empty());
    EXPECT_TRUE(chip_->measurements().empty());
    EXPECT_NE(out.find("out of the PLL range: tune refused"), std::string::npos) << out;
    EXPECT_FALSE(tunerN_SetPll(m_, 14200000 * 2, false));  // 2840 MHz: above every divider
}

TEST_F(TunerNTest, CalibrationPerRange)
{
    init();
    // Same range as the first calibration (range 4): nothing is measured.
    m_->SetRfFreqHz(m_, 4000000);
    EXPECT_TRUE(chip_->measurements().empty());
    // Bit 5 is the sign and the low five bits are the magnitude: 34 is 32 + 2, giving 0x20 | 2,
    // and 29 is 31 - 2, giving 2 with the sign bit clear.
    EXPECT_EQ(chip_->reg(0x08) & 0x3F, 0x20 | 2);
    EXPECT_EQ(chip_->reg(0x09) & 0x3F, 0x00 | 2);

    // A new range starts from entry 4 and keeps its own result.
    m_->SetRfFreqHz(m_, 6500000);  // LO 655820 kHz: range 5
    Msgs meas = chip_->measurements();
    ASSERT_FALSE(meas.empty());
    EXPECT_EQ(meas[0], (Bytes{0x40 | 0x20 | 2, 0x40 | 2}));
    EXPECT_EQ(g_tn_cal_mem[5].a, 34);
    EXPECT_EQ(g_tn_cal_mem[5].b, 29);
    chip_->clear_log();
    m_->SetRfFreqHz(m_, 6400000);
    EXPECT_TRUE(chip_->measurements().empty());
}

TEST_F(TunerNTest, CoordinatesAndTheirRegisterForm)
{
    // Coordinates run from 0 to 63 with two centres, 31 and 32, which both have magnitude 0. From
    // 32 up the sign is 1 and the magnitude is the value less 32; up to 31 the sign is 0 and the
    // magnitude is 31 less the value.
    EXPECT_EQ(tunerN_CalSign(33), 1);
    EXPECT_EQ(tunerN_CalMag(33), 1);
    EXPECT_EQ(tunerN_CalSign(29), 0);
    EXPECT_EQ(tunerN_CalMag(29), 2);
    EXPECT_EQ(tunerN_CalMag(31), 0);
    EXPECT_EQ(tunerN_CalMag(32), 0);
    EXPECT_EQ(tunerN_CalMag(0), 31);
    EXPECT_EQ(tunerN_CalMag(63), 31);
    // The two top bits are preset differently to show that applying a correction leaves them
    // alone.
    tunerN_Reg(0x08) = 0xC0;
    tunerN_Reg(0x09) = 0x40;
    tunerN_CalApply(33, 29);
    EXPECT_EQ(tunerN_Reg(0x08), 0xC0 | 0x21);
    EXPECT_EQ(tunerN_Reg(0x09), 0x40 | 0x02);
    EXPECT_EQ(g_tn_cal_sign_a, 1);
    EXPECT_EQ(g_tn_cal_mag_b, 2);
    // The first limit is inclusive (55250 is still range 0), while the later ones shown open the
    // next range, as 576000 does for range 5.
    const struct {
        uint32_t lo;
        int range;
    } ranges[] = {{55250, 0}, {55251, 1}, {90599, 1}, {90600, 2}, {181250, 3}, {362500, 4},
                  {575999, 4}, {576000, 5}, {679999, 5}, {680000, 6}};
    for (const auto& r : ranges)
        EXPECT_EQ(tunerN_CalRange(r.lo), r.range) << r.lo;
}

TEST_F(TunerNTest, CandidateOf31IsKeptAs32)
{
    chip_->set_bowl_min(31, 34);
    init();
    EXPECT_EQ(g_tn_cal_mem[4].a, 32);
    EXPECT_EQ(g_tn_cal_mem[4].b, 34);
}

TEST_F(TunerNTest, TooLargeFirstResultAppliesNoCorrection)
{
    chip_->set_bowl_min(40, 29);  // magnitude 8
    // Initialize is called directly because init() would clear the log that holds the
    // measurements. One coordinate that is too large drops both corrections, although 29 alone has
    // a magnitude of only 2.
    ASSERT_EQ(m_->Initialize(m_), 1);
    Msgs meas = chip_->measurements();
    ASSERT_FALSE(meas.empty());
    EXPECT_EQ(meas.back()[0] & 0x1F, 0);
    EXPECT_EQ(meas.back()[1] & 0x1F, 0);
    EXPECT_EQ(g_tn_cal_mag_a, 0);
    EXPECT_EQ(g_tn_cal_mag_b, 0);
    EXPECT_EQ(g_tn_cal_mem[4].a, 32);  // remembered as applied: no correction
    EXPECT_EQ(g_tn_cal_mem[4].b, 32);
}

TEST_F(TunerNTest, ClimbsStopAtTheEndsOfTheCoordinates)
{
    chip_->set_bowl_min(63, 0);
    ConsoleCapture console;
    ASSERT_EQ(m_->Initialize(m_), 1);
    const std::string out = console.End();
    EXPECT_NE(out.find("calibration climb stopped at 63"), std::string::npos) << out;
    EXPECT_NE(out.find("calibration climb stopped at 0"), std::string::npos) << out;
    for (const Bytes& m : chip_->measurements()) {
        // A climb running past 0 or 63 would spill into the two top bits, so these must read 01 in
        // each measurement.
        EXPECT_EQ(m[0] & 0xC0, 0x40);
        EXPECT_EQ(m[1] & 0xC0, 0x40);
    }
    EXPECT_EQ(g_tn_cal_mem[4].a, 32);
}

TEST_F(TunerNTest, ZeroReadingsAreWaitedForWithABound)
{
    init();
    // Five zero readings are waited out and the true level is returned. With -1 the zeros do not
    // end, so the wait has to give up, return 0 and say so on the console.
    chip_->set_zero_readings(5);
    EXPECT_EQ(tunerN_CalMeasure(m_, 34, 29), chip_->level_at(34, 29));
    chip_->set_zero_readings(-1);
    EXPECT_NE(Printed([&] { EXPECT_EQ(tunerN_CalMeasure(m_, 34, 29), 0); }).find("calibration reading stays 0"),
              std::string::npos);
    EXPECT_LT(chip_->reads(), 5000u);
}

TEST_F(TunerNTest, GainAdjustmentStopsOnceTheLevelIsUsable)
{
    chip_->set_gain_needed(56);
    init();
    // The level adjustment wrote 52, then 56, and stopped there.
    tunerN_CalPrepare(m_, tunerN_CalSetup(m_, 396820));
    std::vector<uint8_t> gains;
    for (const Bytes& w : chip_->writes())
        if (w[0] == 0x0C)
            gains.push_back(w[1] & 0x7F);
    EXPECT_EQ(gains.back(), 56);
    EXPECT_EQ(tunerN_Reg(0x10) & 0x1F, 11);
}

}  // namespace

}  // namespace tuner_n_test
