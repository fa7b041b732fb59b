// Module 'T' on its chip model.
#include "tuning/tuner/tuner_t.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "sim/audio_tuners/ifd_model.h"
#include "sim/audio_tuners/tuner_t_chip.h"
#include "tests/tuning/chip_tuner_fixture.h"
#include "tuning/tuner/tuner_i2c.h"

namespace tuner_t_test {

namespace {

using Result = sim::TunerTChip::Result;

// Write calls of the binding: (first register, length).
struct WriteCall {
    uint16_t sub;
    uint8_t length;
};
// The list is global because the binding's write slot is a plain function pointer, which cannot
// carry a reference to the fixture.
std::vector<WriteCall> g_write_calls;

// Stands in for the binding's write: it notes the range and then passes the call on, so the chip
// still receives the data. Counting here shows how the module groups its writes; the chip's own
// log shows them after a long range has been cut into short transfers.
int counting_write(TUNER_I2C* i2c, const uint8_t* data)
{
    g_write_calls.push_back({i2c->subAddr, i2c->length});
    return tuner_i2c_write(i2c, data);
}

// The slots of m_ start an operation, and the outcome is checked in the simulated chip's
// registers, in its write log and in the module's device record, reached through dev(). Slots take
// frequencies in units of 100 Hz, while the device record and the tunerT_ functions work in Hz.
// Tests may script the chip's lock, status, monitor and calibration results, and must do so before
// the call that reads them.
class TunerTTest : public ChipTunerTest {
protected:
    void SetUp() override
    {
        ChipTunerTest::SetUp();
        // The device record is global, so it is rebuilt for each test; otherwise pending register
        // ranges and calibration results would carry over.
        g_tuner_t = TunerTModule{};
        g_write_calls.clear();
        chip_ = board().i2c().attach(sim::TunerTChip::kBus, sim::TunerTChip::kAddress,
                                     std::make_shared<sim::TunerTChip>());
        m_ = build_chip_tuner('T');
        ASSERT_NE(m_, nullptr);
    }
    // The revision has to be set before Initialize, which reads it and keeps it in the device
    // record. Both logs are emptied at the end so that a test sees only what follows the start-up.
    void init(uint8_t revision = 2)
    {
        chip_->set_revision(revision);
        ASSERT_EQ(m_->Initialize(m_), 1);
        chip_->clear_log();
        g_write_calls.clear();
    }
    static TUNER_T_DEVICE& dev() { return g_tuner_t.dev; }
    // Returns bits hi down to lo, both included, shifted to the bottom. For 7 and 5 the mask is (1
    // << 3) - 1 = 7, which gives a value from 0 to 7.
    uint8_t chip_bits(uint8_t reg, unsigned hi, unsigned lo) const
    {
        return uint8_t((chip_->reg(reg) >> lo) & ((1u << (hi - lo + 1)) - 1));
    }
    // Monitor readings for the level stages; channel 0 is read at the
    // tuning image's range setting (6).
    void set_level_monitors(int16_t m0, int16_t m1, int16_t m10)
    {
        // Six range steps are added in advance, so that m0 is what remains after the reading has
        // been lowered by the range setting.
        chip_->set_monitor(0, int16_t(m0 + 6 * sim::TunerTChip::kRangeStep));
        chip_->set_monitor(1, m1);
        chip_->set_monitor(10, m10);
    }
    std::shared_ptr<sim::TunerTChip> chip_;
    TUNER_MODULE* m_ = nullptr;
};

TEST_F(TunerTTest, BuildFillsTheSlotsAndThePrivateOperations)
{
    EXPECT_EQ(m_->kind, 2);
    EXPECT_EQ(m_->deviceAddr, 0xC0);
    EXPECT_EQ(m_->freqSet, 0);
    EXPECT_EQ(m_->maxFreq, 8632500u);
    EXPECT_EQ(m_->minFreq, 497500u);
    EXPECT_EQ(m_->i2c->subAddrWidth, TUNER_SUBADDR_WORD);
    EXPECT_NE(m_->SetRfFreqHzAfc, nullptr);
    const TunerTPriv p = tunerT_priv(m_);
    EXPECT_EQ(p.Op1(m_), 1);
    EXPECT_EQ(p.Op2(m_), 1);
    // The nines differ from every expected version byte, so a byte left unwritten would show.
    uint8_t v[3] = {9, 9, 9};
    tunerT_GetVersion(&v[0], &v[1], &v[2]);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 3), (std::vector<uint8_t>{1, 0, 0}));
    uint8_t kind = 0;
    m_->GetTunerType(m_, &kind);
    EXPECT_EQ(kind, 2);
}

TEST_F(TunerTTest, FieldWritesGoOutAsOneRangeAndAFailedRangeStaysPending)
{
    init();
    const uint8_t s41 = dev().shadow[0x41];
    // With a last argument of 0 the field only changes the shadow copy and widens the pending
    // range. The flush that comes with the third write sends everything from the lowest to the
    // highest touched register, here 0x40 to 0x44.
    tunerT_WriteField(0x44, 0x0F, 0x05, 0);
    tunerT_WriteField(0x40, 0xF0, 0xA0, 0);
    EXPECT_TRUE(chip_->writes().empty());
    EXPECT_EQ(tunerT_WriteField(0x42, 0xFF, 0x42, 1), TUNER_T_OK);
    const auto w = chip_->writes();
    ASSERT_EQ(w.size(), 1u);
    // One register address and five data bytes, for 0x40 to 0x44.
    EXPECT_EQ(w[0].size(), 6u);
    EXPECT_EQ(w[0][0], 0x40);
    EXPECT_EQ(w[0][2], s41);  // unchanged registers in between go along
    EXPECT_EQ(chip_->reg(0x42), 0x42);
    EXPECT_EQ(dev().dirtyMin, TUNER_T_CLEAN_MIN);
    EXPECT_EQ(dev().dirtyMax, TUNER_T_CLEAN_MAX);

    // Three failed attempts: error 1, the range stays for the next flush.
    chip_->clear_log();
    board().i2c().clear_log();
    for (unsigned n = 1; n <= 3; ++n)
        board().i2c().fail_transfer(0, n);
    EXPECT_EQ(tunerT_WriteField(0x48, 0xFF, 0x11, 1), TUNER_T_ERR_I2C);
    EXPECT_NE(chip_->reg(0x48), 0x11);
    // The new field lies at 0x50, and the range that failed before began at 0x48, so this flush
    // has to carry all nine registers and deliver the 0x11 that was lost.
    EXPECT_EQ(tunerT_WriteField(0x50, 0x01, 0x01, 1), TUNER_T_OK);
    const auto w2 = chip_->writes();
    ASSERT_EQ(w2.size(), 2u);  // 0x48-0x50: 6 + 3 data bytes
    EXPECT_EQ(w2[0][0], 0x48);
    EXPECT_EQ(w2[1][0], 0x4E);
    // The address 0x4E is followed by the three remaining bytes, for 0x4E to 0x50.
    EXPECT_EQ(w2[1].size(), 4u);
    EXPECT_EQ(chip_->reg(0x48), 0x11);
}

TEST_F(TunerTTest, StandardPairsGiveFilterAndOffset)
{
    // The offset leads from the picture carrier to the channel centre. The kind selects the filter
    // and, in most rows, the offset; type 3 turns the offset negative for kinds 6 and 9, but not
    // for kind 3.
    const struct {
        uint32_t type, kind, bw;
        int32_t offset;
    } cases[] = {{0, 0, 0, 1750000},   {0, 7, 0, 1750000},  {1, 4, 2, 2750000},  {2, 5, 2, 2750000},
                 {254, 4, 2, 2750000}, {0, 4, 2, 2750000},  {3, 6, 2, -2750000}, {7, 2, 1, 2250000},
                 {0, 1, 1, 2250000},   {3, 3, 1, 2750000},  {3, 9, 2, -2750000}, {5, 9, 2, 2750000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "," << c.kind);
        EXPECT_EQ(m_->SetStandardMode(m_, c.type, c.kind), 1);
        EXPECT_EQ(dev().bandwidthCode, c.bw);
        EXPECT_EQ(g_tuner_t.stdOffset, c.offset);
        uint32_t t = 0, k = 0, ifq = 0;
        m_->GetStandardMode(m_, &t, &k);
        EXPECT_EQ(t, c.type);
        EXPECT_EQ(k, c.kind);
        // The stored IF belongs to the channel centre, and the getter adds the offset back to
        // report the picture IF. For an offset of 2750000 this is 35.25 + 2.75 = 38 MHz, or 380000
        // units.
        dev().ifHz = 38000000 - c.offset;  // as a set frequency leaves it
        m_->GetIfFreqHz(m_, &ifq);
        EXPECT_EQ(ifq, 380000u);
    }
}

TEST_F(TunerTTest, CarrierAfterAnEightMegahertzStandard)
{
    init();
    m_->SetStandardMode(m_, 1, 4);
    EXPECT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    // 55.25 MHz plus the offset of 2.75 MHz gives a centre of 58 MHz, and the IF drops by the same
    // amount, from 38 to 35.25 MHz. The getter still returns the picture frequency that was asked
    // for.
    EXPECT_EQ(dev().rfHz, 58000000);
    EXPECT_EQ(dev().ifHz, 35250000);
    uint32_t f = 0;
    m_->GetRfFreqHz(m_, &f);
    EXPECT_EQ(f, 552500u);
    m_->GetRfFreqSearchHz(m_, &f);
    EXPECT_EQ(f, 0u);
}

TEST_F(TunerTTest, ChannelPlanTunesTheCentreWithinHalfAStep)
{
    const struct {
        const char* name;
        uint32_t type, kind, picture, centre;
    } plan[] = {{"US 2", 0, 0, 55250000, 57000000},     {"US 13", 0, 0, 211250000, 213000000},
                {"E5", 0, 2, 175250000, 177500000},     {"E21", 1, 4, 471250000, 474000000},
                {"E69", 1, 4, 855250000, 858000000},    {"DS-1", 2, 5, 49750000, 52500000}};
    for (uint8_t rev : {0, 2}) {
        init(rev);
        for (const auto& c : plan) {
            SCOPED_TRACE(testing::Message() << c.name << " rev " << int(rev));
            m_->SetStandardMode(m_, c.type, c.kind);
            ASSERT_EQ(m_->SetRfFreqHz(m_, c.picture / 100), 1);
            EXPECT_EQ(dev().rfHz, int32_t(c.centre));
            // The LO sits above the channel centre, by 1.5 MHz up to revision 1 and by 1.75 MHz
            // from revision 2 on.
            const int32_t t = dev().rfHz + (rev <= 1 ? 1500000 : 1750000);
            const TunerTLoPlan p = tunerT_LoPlan(t, rev);
            EXPECT_LE(std::abs(dev().loHz - t), p.stepHz / p.d);  // S / (2h)
            EXPECT_NEAR(chip_->lo_hz(), double(dev().loHz), 1.0);
            EXPECT_NEAR(double(sim::ifd_model().tuned_hz()), double(c.picture), 2000.0);
        }
    }
}

TEST_F(TunerTTest, Revision2At57MegahertzAndTheImageInOneWrite)
{
    init(2);
    // The hook goes in after init(), so the first recorded call belongs to the tune.
    m_->i2c->write = counting_write;
    m_->SetStandardMode(m_, 0, 0);
    ASSERT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    EXPECT_EQ(dev().rfHz, 57000000);
    const TunerTLoPlan p = tunerT_LoPlan(58750000, 2);
    EXPECT_EQ(p.d, 32);
    // The LO is n x step x 2 / d: 940 x 1 MHz x 2 / 32 = 58.75 MHz, exactly the target. That is
    // why the offset word in 0x8F to 0x91 is expected to be 0 further down.
    EXPECT_EQ(p.n, 940);
    EXPECT_EQ(dev().loHz, 58750000);
    // n is split in units of 16: 940 = 58 x 16 + 12, so 58 goes to 0x20 and 12 to the low bits of
    // 0x21.
    EXPECT_EQ(chip_->reg(0x20), 58);
    EXPECT_EQ(chip_bits(0x21, 4, 0), 12);
    EXPECT_EQ(chip_bits(0x14, 2, 0), 6);
    EXPECT_EQ(chip_bits(0x23, 1, 0), 0);
    EXPECT_EQ(chip_->reg(0x2B), 0x57);
    EXPECT_EQ(chip_->reg(0x8F), 0);
    EXPECT_EQ(chip_->reg(0x90), 0);
    EXPECT_EQ(chip_bits(0x91, 3, 0), 0);
    EXPECT_EQ(chip_bits(0x60, 7, 5), 0x5);  // active and initialised
    ASSERT_FALSE(g_write_calls.empty());
    EXPECT_EQ(g_write_calls[0].sub, 0x12);
    // The length counts both end registers: 0xD2 - 0x12 + 1 is 193, which still fits the binding's
    // 8-bit length.
    EXPECT_EQ(g_write_calls[0].length, 0xD2 - 0x12 + 1);
    EXPECT_EQ(chip_->reg(0xD2), 0x03);
    EXPECT_EQ(chip_->reg(0xBB), 0xEA);
}

TEST_F(TunerTTest, RevisionZeroImageEndsAt0xBA)
{
    init(0);
    m_->i2c->write = counting_write;
    ASSERT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    ASSERT_FALSE(g_write_calls.empty());
    EXPECT_EQ(g_write_calls[0].sub, 0x12);
    // Revision 0 gets a shorter image of 169 registers; from 0xBB on nothing is part of this first
    // write.
    EXPECT_EQ(g_write_calls[0].length, 0xBA - 0x12 + 1);
    EXPECT_EQ(chip_->reg(0x83), 0x80);
    EXPECT_EQ(chip_->reg(0x82), 0xFA);
}

TEST_F(TunerTTest, LoPlanDividersAndSteps)
{
    // Each limit is half the one before, because the divider doubles: t x d must exceed 1739.5
    // MHz, as in 434.875 MHz x 4. A target exactly on the limit therefore moves to the next
    // divider. Revisions below 2 differ only in the first rows, with half the step and twice the
    // reference word, so that word x step stays at 24 MHz.
    const struct {
        int32_t t;
        uint8_t rev;
        int32_t d, step;
        uint8_t word, r14, r13;
    } cases[] = {
        {434875001, 0, 4, 500000, 48, 1, 2},  {434875001, 1, 4, 500000, 48, 1, 2},
        {434875001, 2, 4, 1000000, 24, 1, 2}, {434875000, 0, 8, 1000000, 24, 3, 1},
        {217437501, 2, 8, 1000000, 24, 3, 1}, {217437500, 2, 16, 1000000, 24, 2, 0},
        {108718751, 2, 16, 1000000, 24, 2, 0}, {108718750, 2, 32, 1000000, 24, 6, 0},
        {54359376, 2, 32, 1000000, 24, 6, 0},  {54359375, 2, 64, 1000000, 24, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << " rev " << int(c.rev));
        const TunerTLoPlan p = tunerT_LoPlan(c.t, c.rev);
        EXPECT_EQ(p.d, c.d);
        EXPECT_EQ(p.stepHz, c.step);
        EXPECT_EQ(p.refWord, c.word);
        EXPECT_EQ(p.r14, c.r14);
        EXPECT_EQ(p.r13, c.r13);
        // The planned LO may miss the target by at most half a tuning step, which is step / d; for
        // 1 MHz and d = 32 this is 31.25 kHz.
        EXPECT_LE(std::abs(p.loHz - c.t), c.step / c.d);
    }
}

TEST_F(TunerTTest, LockAfterTheSecondPulseOrNever)
{
    init();
    // The first start pulse fails here, so the tune succeeds only if the module tries a second
    // time.
    chip_->set_lock_on_second_pulse(true);
    EXPECT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    EXPECT_EQ(chip_->start_pulses(), 2u);
    EXPECT_EQ(dev().loHz, 58750000);

    chip_->set_lock_on_second_pulse(false);
    chip_->set_lock_after(-1);
    chip_->clear_log();
    // Giving up has to be bounded: the 200 status refreshes are spread over two start pulses, and
    // at least 200 ms of board time must pass.
    const uint64_t before = board_ms();
    EXPECT_EQ(tunerT_SetLo(100000000), TUNER_T_ERR_LOCK);
    EXPECT_EQ(chip_->refreshes(), 200u);
    EXPECT_EQ(chip_->start_pulses(), 2u);
    EXPECT_GE(board_ms() - before, 200u);
    EXPECT_EQ(m_->SetRfFreqHz(m_, 1752500), 0);  // a failed tune reports 0
}

TEST_F(TunerTTest, LoStatusAdjustments)
{
    init();
    // The first status value selects the branch and the second picks the setting inside it. With
    // 0x80 the change lies between 4 and 5, with 0x60 between 8 and 9; with both at 0 the fields
    // stay as prepared.
    const struct {
        uint8_t r01, r02;
        uint8_t r1e43, r1e0, r2432, r15b0;
    } cases[] = {{0x80, 4, 1, 0, 0, 0}, {0x80, 5, 2, 0, 0, 0}, {0x60, 8, 0, 1, 1, 1}, {0x60, 9, 0, 1, 0, 0},
                 {0x00, 0, 0, 1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r01) << "," << int(c.r02));
        // Each case begins from the same field values, since the previous one has changed them.
        // The first two writes are only queued, and the third sends all of them.
        tunerT_WriteField(0x1E, 0x19, 0x01, 0);
        tunerT_WriteField(0x24, 0x0C, 0x00, 0);
        tunerT_WriteField(0x15, 0x01, 0x00, 1);
        chip_->set_status(0x01, c.r01);
        chip_->set_status(0x02, c.r02);
        ASSERT_EQ(tunerT_SetLo(100000000), TUNER_T_OK);
        EXPECT_EQ(chip_bits(0x1E, 4, 3), c.r1e43);
        EXPECT_EQ(chip_bits(0x1E, 0, 0), c.r1e0);
        EXPECT_EQ(chip_bits(0x24, 3, 2), c.r2432);
        EXPECT_EQ(chip_bits(0x15, 0, 0), c.r15b0);
    }
}

TEST_F(TunerTTest, OutOfRangeFrequencyWritesNothing)
{
    init();
    // The default offset of 1.75 MHz applies: 18.24 + 1.75 = 19.99 MHz and 898.30 + 1.75 = 900.05
    // MHz, each just outside the range.
    for (uint32_t picture : {182400u, 8983000u}) {  // 19.99 and 900.05 MHz centres
        SCOPED_TRACE(picture);
        chip_->clear_log();
        EXPECT_EQ(m_->SetRfFreqHz(m_, picture), 0);
        EXPECT_EQ(tunerT_Tune(), TUNER_T_ERR_RANGE);
        EXPECT_TRUE(chip_->writes().empty());
    }
    // An address outside 0xC0-0xC6 (even) is refused the same way; 0xC1
    // still reaches the chip for the status read that comes first.
    ASSERT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    chip_->clear_log();
    dev().i2cAddr = 0xC1;
    EXPECT_EQ(tunerT_Tune(), TUNER_T_ERR_RANGE);
    for (uint32_t addr : {0xC1u, 0xC8u, 0x60u}) {
        dev().i2cAddr = addr;
        EXPECT_EQ(tunerT_DeviceInit(), TUNER_T_ERR_RANGE) << addr;
    }
    EXPECT_TRUE(chip_->writes().empty());
}

TEST_F(TunerTTest, HarmonicTableAndRotation)
{
    // The table is a quarter of a cosine wave scaled by 2^21: entry 0 is the peak and entry 96 is
    // the zero crossing. One unit of rounding error is allowed.
    for (int i = 0; i <= 96; ++i)
        EXPECT_LE(std::abs(g_tuner_t_harmonic[i] - std::lround(std::ldexp(std::cos(i * M_PI / 192), 21))), 1) << i;
    // t stands for 1.0, and f is the modulus that turns a negative value into 22-bit two's
    // complement, so f - h(80) means minus h(80).
    const uint32_t t = 1u << 21, f = 1u << 22;
    const auto h = [](int i) { return uint32_t(g_tuner_t_harmonic[i]); };
    // d is the distance from the LO to the nearest multiple of 24 MHz, here 480 MHz, and k is 32
    // for each MHz. For 483.5 MHz k is 112; being past 96, the cosine is negative and is read at
    // 192 - 112 = 80, and the sine is read at 112 - 96 = 16. For 478 MHz k is 64 on the lower
    // side, so the sine turns negative.
    const struct {
        int32_t lo, rf;
        TunerTRotation want;
    } cases[] = {
        {480000000, 478250000, {t - 2, 0, 1}},
        {483500000, 481750000, {f - h(80), h(16), 1}},  // k 112 reflected to 80
        {478000000, 476250000, {h(64), f - h(32), 1}},
        {481750000, 480000000, {0, 0, 0}},  // d inside the channel's guard
        {490000000, 488250000, {0, 0, 0}},  // 10 MHz from the nearest multiple
        {484000000, 478250000, {f - h(64), h(32), 1}},  // d 4 MHz: k 128 reflected to 64
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lo);
        TunerTRotation r;
        EXPECT_EQ(tunerT_Rotation(c.lo, c.rf, &r), TUNER_T_OK);
        EXPECT_EQ(r.c, c.want.c);
        EXPECT_EQ(r.s, c.want.s);
        EXPECT_EQ(r.enable, c.want.enable);
    }
}

TEST_F(TunerTTest, RotationAfterATune)
{
    init();
    m_->SetStandardMode(m_, 1, 4);
    ASSERT_EQ(m_->SetRfFreqHz(m_, 4752500), 1);  // centre 478 MHz, LO 479.75 MHz: d -250 kHz
    TunerTRotation want;
    // The expected words come from the same function that the harmonic test checks by value, so
    // this test is about their way into the registers.
    tunerT_Rotation(dev().loHz, dev().rfHz, &want);
    ASSERT_EQ(want.enable, 1);
    // Both words are stored low byte first, in three registers each: 0x89 to 0x8B and 0x8C to
    // 0x8E.
    const uint32_t c = chip_->reg(0x89) | chip_->reg(0x8A) << 8 | uint32_t(chip_->reg(0x8B)) << 16;
    const uint32_t s = chip_->reg(0x8C) | chip_->reg(0x8D) << 8 | uint32_t(chip_->reg(0x8E)) << 16;
    EXPECT_EQ(c, want.c);
    EXPECT_EQ(s, want.s);
    EXPECT_EQ(chip_bits(0x88, 3, 3), 1);
}

TEST_F(TunerTTest, OffsetAndIfWords)
{
    init();
    // The word is f x 2^20 / 12 MHz with the rest cut off: 93750 gives 8192, and 524287 gives
    // 45812.9, kept as 45812. Negative offsets are the 20-bit two's complement of the same
    // magnitude.
    const struct {
        int32_t f;
        uint32_t v;
    } offsets[] = {{0, 0}, {93750, 8192}, {-93750, 0x100000 - 8192}, {524287, 45812}, {-524287, 0x100000 - 45812}};
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.f);
        ASSERT_EQ(tunerT_SetFreqOffset(c.f), TUNER_T_OK);
        EXPECT_EQ(chip_->reg(0x8F) | chip_->reg(0x90) << 8 | uint32_t(chip_bits(0x91, 3, 0)) << 16, c.v);
    }
    // One unit is 34500000 / 11776 = 2929.6875 Hz and the word is rounded to the nearest. Half a
    // unit is 1464.8 Hz, so 1464 Hz more changes nothing while 1465 Hz more gives the next word.
    const struct {
        int32_t e;
        uint32_t v;
    } ifs[] = {{34500000, 11776}, {34501464, 11776}, {34501465, 11777}, {34502000, 11777}};
    for (const auto& c : ifs) {
        SCOPED_TRACE(c.e);
        tunerT_SetIf(c.e);
        // Setting the IF only queues the registers, so they have to be flushed before the chip can
        // be read. The offset above reaches the chip without a separate flush.
        ASSERT_EQ(tunerT_FlushDirty(), TUNER_T_OK);
        EXPECT_EQ(chip_->reg(0x7D) | chip_->reg(0x7E) << 8, c.v);
    }
}

TEST_F(TunerTTest, GainRowsAtTheLevelBoundaries)
{
    // The level falls into five zones, with changes at -70, -60, -55 and -20. Gain goes up by 3
    // below -70, by 4 from -55, and straight to 15 from -20, but never beyond 15. The correction
    // is -7 for each code actually added: 13 to 15 gives -14 and not -21.
    const struct {
        int32_t l;
        uint8_t g0;
        bool apply;
        uint8_t r12, state, b7;
        int ref;
        uint8_t g;
        int16_t corr;
    } cases[] = {
        {-75, 13, true, 1, 2, 1, 0, 15, -14}, {-71, 5, true, 1, 2, 1, 0, 8, -21},
        {-70, 5, true, 3, 0, 1, 0, 5, 0},     {-61, 5, true, 3, 0, 1, 0, 5, 0},
        {-60, 5, false, 0, 0, 0, 0, 0, 0},    {-56, 5, false, 0, 0, 0, 0, 0, 0},
        {-55, 5, true, 3, 0, 0, 1, 9, -28},   {-55, 12, true, 3, 0, 0, 1, 15, -21},
        {-21, 5, true, 3, 0, 0, 1, 9, -28},   {-20, 5, true, 3, 0, 0, 1, 15, -70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << " g0 " << int(c.g0));
        const TunerTGainRow r = tunerT_GainRow(c.l, c.g0);
        EXPECT_EQ(r.apply, c.apply);
        // Rows that are not applied carry no settings worth comparing.
        if (!c.apply)
            continue;
        EXPECT_EQ(r.r12, c.r12);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.r97b7, c.b7);
        EXPECT_EQ(r.refIndex, c.ref);
        EXPECT_EQ(r.gain, c.g);
        EXPECT_EQ(r.correction, c.corr);
    }
}

TEST_F(TunerTTest, InterpolationEdgesAndRounding)
{
    // The points rise steadily, and point i stands for -305 + 17 x i, so the last of the 19 gives
    // -305 + 306 = 1. Readings outside the table take the value of the nearer end.
    static const int16_t band0[19] = {14,   732,  1016, 1198, 1338, 1471, 1625, 1785, 1925, 2048,
                                      2163, 2282, 2440, 2628, 2796, 2954, 3180, 3462, 4095};
    EXPECT_EQ(tunerT_Interpolate(4095, band0, 19, -305, 17), 1);
    EXPECT_EQ(tunerT_Interpolate(5000, band0, 19, -305, 17), 1);
    EXPECT_EQ(tunerT_Interpolate(14, band0, 19, -305, 17), -305);
    EXPECT_EQ(tunerT_Interpolate(-3, band0, 19, -305, 17), -305);
    EXPECT_EQ(tunerT_Interpolate(2048, band0, 19, -305, 17), -305 + 17 * 9);
    // 373 lies halfway between 14 and 732. 17 x 359 / 718 is 8.5, cut to 8 by the integer
    // division, so the result is -297.
    EXPECT_EQ(tunerT_Interpolate(373, band0, 19, -305, 17), -305 + 17 * 359 / 718);
    // Tenths are rounded to the nearest whole dBm, with halves going away from zero, the same on
    // both sides: 15 gives 2 and -15 gives -2.
    const struct {
        int32_t v, dbm;
    } rounding[] = {{-15, -2}, {-14, -1}, {14, 1}, {15, 2}, {0, 0}, {-4, 0}, {4, 0}, {-766, -77}};
    for (const auto& c : rounding)
        EXPECT_EQ(tunerT_TenthsToDbm(c.v), c.dbm) << c.v;
}

TEST_F(TunerTTest, LevelFromTheThreeStages)
{
    init();
    // The level is a base value less the sum of the three stages, K and the gain correction, in
    // tenths of a dBm. In the first row 110 + 1 + 360 + 8 is 479, and -287 - 479 = -766, which
    // rounds to -77.
    const struct {
        uint8_t b7, band16;
        int16_t m0, m1, m10, sensorNow;
        uint32_t state;
        int16_t corr;
        int32_t dbm;
    } cases[] = {
        // L1 110, L2 1, L3 360, K 8: -287 - 479.
        {0, 0, 1768, 4095, 32305, 2044, 0, 0, -77},
        // L1 clamped to -70, L2 -372, L3 -370, K -12, correction -14: -345 + 838.
        {1, 1, 0, 14, 7, 1916, 2, -14, 49},
        // Band bits 11b count as band 2; L1 at its maximum 300, L2 -271, L3 -380: -294 + 351.
        {0, 3, 32000, 10, 6, 1980, 2, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.m0));
        // The first two fields are only queued; the third call, with 1 at the end, sends all three
        // before the measurement.
        tunerT_SetBits(0x97, 7, 7, c.b7, 0);
        tunerT_SetBits(0x16, 2, 1, c.band16, 0);
        tunerT_SetBits(0x28, 4, 2, 0, 1);
        chip_->set_monitor(0, c.m0);
        chip_->set_monitor(1, c.m1);
        chip_->set_monitor(10, c.m10);
        dev().sensorNow = c.sensorNow;
        dev().gainState = c.state;
        dev().gainCorrection = c.corr;
        // Measuring switches the monitor channel in the low bits of 0x95, so the old selection is
        // noted for the check at the end.
        const uint8_t ch = dev().shadow[0x95] & 0x0F;
        ASSERT_EQ(tunerT_MeasureLevel(), TUNER_T_OK);
        EXPECT_EQ(dev().signalDbm, c.dbm);
        EXPECT_EQ(chip_->reg(0x95) & 0x0F, ch);  // the channel is restored
    }
}

TEST_F(TunerTTest, GainControlAfterATune)
{
    init();
    m_->SetStandardMode(m_, 0, 0);
    // Weak: -76 dBm at gain state 0 raises the gain by 3 with reference code 0.
    set_level_monitors(1768, 4095, 32305);
    ASSERT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    EXPECT_EQ(dev().gainState, 2u);
    EXPECT_EQ(chip_bits(0x12, 4, 3), 1);
    EXPECT_EQ(chip_bits(0x97, 7, 7), 1);
    // The reference code is wider than a register: the low byte goes to 0x98 and the high bits to
    // the low half of 0x99.
    EXPECT_EQ(chip_->reg(0x98), uint8_t(dev().refCode[0]));
    EXPECT_EQ(chip_bits(0x99, 3, 0), uint8_t(dev().refCode[0] >> 8));
    // This guards the next check. At 15 the gain might have been limited, and the correction would
    // no longer show a full rise of 3 codes x -7.
    ASSERT_LT(chip_bits(0x16, 6, 3), 15);
    EXPECT_EQ(dev().gainCorrection, -21);  // 3 codes up
    // The measurement set-up is undone.
    EXPECT_EQ(chip_bits(0x9C, 6, 4), 3);
    EXPECT_EQ(chip_bits(0x97, 6, 4), 4);
    EXPECT_EQ(chip_bits(0x9B, 6, 4), 4);
    EXPECT_EQ(chip_bits(0x9A, 2, 0), 3);
    EXPECT_EQ(chip_bits(0xA5, 4, 2), 2);

    // -58 dBm: the starting point stays.
    set_level_monitors(768, 4095, 14858);
    // The previous tune left state 2 and a correction of -21. At -58 dBm no row is applied, so
    // both must be back at 0 and reference code 1 is used again.
    ASSERT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    EXPECT_EQ(dev().signalDbm, -58);
    EXPECT_EQ(dev().gainState, 0u);
    EXPECT_EQ(dev().gainCorrection, 0);
    EXPECT_EQ(chip_bits(0x12, 4, 3), 3);
    EXPECT_EQ(chip_bits(0x97, 7, 7), 0);
    EXPECT_EQ(chip_->reg(0x98), uint8_t(dev().refCode[1]));
}

TEST_F(TunerTTest, LevelUpdateOnlyWhileActive)
{
    init();
    // 123 is a marker: a refused update has to leave the last level untouched.
    dev().signalDbm = 123;
    EXPECT_EQ(tunerT_UpdateSignalLevel(), TUNER_T_ERR_STATE);  // standby
    EXPECT_EQ(dev().signalDbm, 123);
    ASSERT_EQ(m_->SetRfFreqHz(m_, 552500), 1);
    EXPECT_EQ(tunerT_UpdateSignalLevel(), TUNER_T_OK);
}

TEST_F(TunerTTest, InitializeCalibratesAndEndsInStandby)
{
    for (uint8_t rev : {0, 2}) {
        SCOPED_TRACE(int(rev));
        init(rev);
        EXPECT_EQ(dev().revision, rev);
        // Only the upper five bits of each filter result are kept, hence the shifts by 3.
        EXPECT_EQ(std::vector<uint8_t>(dev().filterCode, dev().filterCode + 4),
                  (std::vector<uint8_t>{0x9B >> 3, 0x8A >> 3, 0x79 >> 3, 0x57 >> 3}));
        EXPECT_EQ(std::vector<int16_t>(dev().sensorTable, dev().sensorTable + 7),
                  (std::vector<int16_t>{4095, 3000, 2500, 2000, 1500, 1000, 500}));
        for (int b = 0; b < TUNER_T_BANDS; ++b) {
            EXPECT_GE(dev().trackStart[b], dev().trackEnd[b]) << b;
            EXPECT_EQ(dev().trackBase[b], dev().trackStart[b]) << b;
            // The ratio between neighbouring codes is held in thousandths, so 1024 means a rise of
            // 2.4 percent per code.
            EXPECT_NEAR(dev().trackRatio[b], 1024, 2) << b;
        }
        EXPECT_LT(dev().bandSplitLowHz, dev().bandSplitHighHz);
        EXPECT_EQ(chip_bits(0x60, 5, 5), 1);
        // Full standby on revision 2, partial (state bits as the power-up left them) below.
        EXPECT_EQ(chip_bits(0x60, 7, 6), rev >= 2 ? 1 : 0);
        if (rev < 2) {
            EXPECT_EQ(chip_bits(0xB0, 1, 1), 0);
        }
    }
}

TEST_F(TunerTTest, ReferenceRangeAndLastMid)
{
    init();
    // A lower base needs a higher range setting, up to 6. At 286 the last setting still succeeds,
    // while 285 ends with an error and the field left at 6.
    const struct {
        int32_t base;
        int err;
        uint8_t range;
    } cases[] = {{2500, TUNER_T_OK, 0}, {500, TUNER_T_OK, 3}, {286, TUNER_T_OK, 6}, {285, TUNER_T_ERR_REF_CAL, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        chip_->set_measure_base(c.base);
        chip_->clear_log();
        EXPECT_EQ(tunerT_CalibrateReference(), c.err);
        EXPECT_EQ(chip_bits(0x28, 4, 2), c.range);
        if (c.err != TUNER_T_OK)
            continue;
        // The code kept is the last value tried in 0x92/0x93.
        int32_t last = -1;
        // A write covers 0x92 and 0x93 only if it starts at or before the first and reaches the
        // second. Element 0 is the start register, so register r is at r - start + 1: in a write
        // from 0x90, 0x92 is element 3. Later matches replace earlier ones, which leaves the last
        // value tried.
        for (const auto& w : chip_->writes())
            if (w[0] <= 0x92 && w[0] + w.size() - 2 >= 0x93)
                last = w[0x92 - w[0] + 1] | w[0x93 - w[0] + 1] << 8;
        EXPECT_EQ(dev().refCode[1], last);
    }
}

TEST_F(TunerTTest, CalibrationFailuresEndInitialize)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the scripts capture nothing and only change
        // the chip they are given.
        void (*script)(sim::TunerTChip&);
        int err;
    };
    const Case cases[] = {
        {"measure never", [](sim::TunerTChip& c) { c.set_measure_never(true); }, TUNER_T_ERR_MEASURE},
        {"filter never", [](sim::TunerTChip& c) { c.set_filter_result(Result::kNever); }, TUNER_T_ERR_FILTER_CAL},
        {"filter flagged", [](sim::TunerTChip& c) { c.set_filter_result(Result::kFlagged); }, TUNER_T_ERR_FILTER_CAL},
        {"tracking never", [](sim::TunerTChip& c) { c.set_tracking_result(Result::kNever); }, TUNER_T_ERR_TRACK_STEP},
        {"tracking flagged", [](sim::TunerTChip& c) { c.set_tracking_result(Result::kFlagged); },
         TUNER_T_ERR_TRACK_STEP},
        {"start below end", [](sim::TunerTChip& c) { c.force_tracking_codes({5, 40}); }, TUNER_T_ERR_TRACK_FIT},
        {"no lock", [](sim::TunerTChip& c) { c.set_lock_after(-1); }, TUNER_T_ERR_LOCK},
        {"no range", [](sim::TunerTChip& c) { c.set_measure_base(100); }, TUNER_T_ERR_REF_CAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new module state and a new chip at the same address, so that one
        // scripted failure cannot affect the next.
        g_tuner_t = TunerTModule{};
        auto chip = board().i2c().attach(sim::TunerTChip::kBus, sim::TunerTChip::kAddress,
                                         std::make_shared<sim::TunerTChip>());
        c.script(*chip);
        // 777 is a marker that only the last part of a successful start would replace.
        dev().bandSplitLowHz = 777;
        EXPECT_EQ(m_->Initialize(m_), 0);
        EXPECT_EQ(dev().bandSplitLowHz, 777);  // no band limit computed
        // Initialize reports just 0, so the exact error is taken from a second run through
        // tunerT_DeviceInit, with the failure scripted once more.
        c.script(*chip);
        EXPECT_EQ(tunerT_DeviceInit(), c.err);
        chip->clear_log();
        // After a failed start the device is not ready: a tune has to be refused before anything
        // is sent.
        EXPECT_EQ(m_->SetRfFreqHz(m_, 552500), 0);
        EXPECT_TRUE(chip->writes().empty());
        EXPECT_EQ(tunerT_Tune(), TUNER_T_ERR_STATE);
    }
}

TEST_F(TunerTTest, RatioFitAndTrackingCodes)
{
    int32_t r = 0;
    // The ratio is the growth per step in thousandths: 1000 to 1025 in one step gives 1025. From
    // 57000 to 153000 in 41 steps the growth is about 1.0244 per step, kept as 1024.
    EXPECT_EQ(tunerT_FitRatio(1000, 1025, 1, &r), TUNER_T_OK);
    EXPECT_EQ(r, 1025);
    EXPECT_EQ(tunerT_FitRatio(57000, 153000, 41, &r), TUNER_T_OK);
    EXPECT_EQ(r, 1024);
    EXPECT_EQ(tunerT_FitRatio(1000, 1010, 1, &r), TUNER_T_OK);
    EXPECT_EQ(r, 1010);
    // 64 steps of a large ratio stay exact in 64 bits; a fit beyond the ratio bound ends with 11.
    EXPECT_EQ(tunerT_FitRatio(771000, 771000 * 4, 64, &r), TUNER_T_OK);
    EXPECT_EQ(tunerT_FitRatio(1, 2000000000, 1, &r), TUNER_T_ERR_TRACK_FIT);
    uint8_t code = 0;
    // A ratio of 0 gives no progression to search, so it ends with an error and not with a code.
    EXPECT_EQ(tunerT_TrackCode(0, 58750000, 48, 0, &code), TUNER_T_ERR_TRACK_FIT);
    // From the calibration frequency each step up multiplies by ratio / 1000 and lowers the code
    // by one: 57000, 58425, 59885. The nearest point wins, so 59500 kHz takes two steps and gives
    // 46. Going down raises the code in the same way, and the result is held within the band's
    // limits.
    const struct {
        int band;
        int32_t lo;
        uint8_t base;
        int32_t ratio;
        uint8_t code;
    } cases[] = {
        {0, 57000000, 48, 1025, 48},  // at the calibration frequency
        {0, 58750000, 48, 1025, 47},  // 58425 nearer than 59885
        {0, 59000000, 48, 1025, 47},
        {0, 59500000, 48, 1025, 46},
        {1, 200000000, 45, 1025, 46},  // below: the code rises
        {2, 100000000, 25, 1025, 31},  // band 2 stops at 31
        {0, 900000000, 3, 1025, 0},   // and 0 at the bottom
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tunerT_TrackCode(c.band, c.lo, c.base, c.ratio, &code), TUNER_T_OK);
        EXPECT_EQ(code, c.code) << c.lo;
    }
}

TEST_F(TunerTTest, BandIndexWithoutBandsAndTheAfcSlot)
{
    init();
    uint8_t band = 9;
    // Without bands the getter returns 0 but still stores band 0, replacing the 9. The count is
    // set back to 3 before the next checks, which need it.
    g_ifd_user_data.tuner.bandCount = 0;
    EXPECT_EQ(m_->GetBandIndex(m_, 552500, &band), 0);
    EXPECT_EQ(band, 0);
    g_ifd_user_data.tuner.bandCount = 3;
    // Above the last limit the call also returns 0, but stores the last index, 2.
    EXPECT_EQ(m_->GetBandIndex(m_, 9000000, &band), 0);
    EXPECT_EQ(band, 2);
    // This module returns an index and counts the limit itself to the lower band, so 4162500 is
    // still band 1.
    EXPECT_EQ(m_->GetBandIndex(m_, 4162500, &band), 1);
    EXPECT_EQ(band, 1);
    uint16_t div = 0;
    m_->GetDivider(m_, 552500, &div);
    EXPECT_EQ(div, (552500 + 380000) / 625);

    // The AFC slot performs a real tune here, which the IF model confirms by following to 471.25
    // MHz.
    EXPECT_EQ(m_->SetRfFreqHzAfc(m_, 4712500), 1);
    EXPECT_NEAR(double(sim::ifd_model().tuned_hz()), 471250000.0, 2000.0);
}

TEST_F(TunerTTest, SweepFindsTheScenesCarriers)
{
    init();
    const std::vector<uint32_t> scene = scene_carriers();
    // The lists must agree in number and order, so an extra or repeated carrier fails as much as a
    // missed one.
    EXPECT_EQ(sweep_carriers(), scene);
}

}  // namespace

}  // namespace tuner_t_test
