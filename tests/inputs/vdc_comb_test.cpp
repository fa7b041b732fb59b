// Comb decision, per-standard comb set-ups, the Fh watchdog, progressive
// detection and the comb read-back.
#include <cstdlib>
#include <cstring>

#include "tests/inputs/vdc_fixture.h"
#include "tests/common/console_capture.h"

namespace vdc_comb_test {

namespace {

constexpr uint32_t kCombKind = 0xb80195c0, kCombMemory = 0xb8019730;
constexpr uint8_t kAv = 3, kTv = 1;
// CDTO - HDTO inside and outside the NTSC window.
constexpr uint32_t kNtscInRange = 0x1F00000, kNtscOutOfRange = 0x2100000;

class VdcCombTest : public VdcTest {
protected:
    void SetUp() override
    {
        VdcTest::SetUp();
        drvif_vdc_reset();  // no factory lock, Fh-1D off, status byte 0
        regs().clear_log();
    }
    // The factory lock is module state only a reset clears: a test that
    // forced the comb leaves the decoder as it found it, for the tests of
    // other suites that steer its states.
    void TearDown() override
    {
        Printed([&] { drvif_vdc_reset(); });
        VdcTest::TearDown();
    }
    // A clean locked signal of the standard with the given line-rate offset.
    static void signal(uint8_t standard, uint32_t dto = kNtscInRange)
    {
        sim::VdcSignal s = sim::VdcSignal::locked(standard);
        s.hdto = 0x100000;
        s.cdto = s.hdto + dto;
        model().set_signal(s);
        regs().poke(0xb80191c0, standard);
    }
    static std::string decide(uint8_t source, uint8_t enable3d)
    {
        return Printed([&] { drvif_vdc_select_comb(source, enable3d); });
    }
};

TEST_F(VdcCombTest, UnchangedDecisionWritesNoCombRegister)
{
    signal(VDC_NTSC);
    EXPECT_NE(decide(kAv, 0).find("[vdc] 2D Set: 2\n"), std::string::npos);
    EXPECT_EQ(Scaler_GetYcSeparationStatus(), 0x02);
    regs().clear_log();
    const std::string out = decide(kAv, 0);
    EXPECT_EQ(out.find("Set: "), std::string::npos);
    EXPECT_EQ(writes_to_block(0xb8019000, 0xb8019fff), 0u);

    // 3D enabled: one 3D set, then again nothing.
    EXPECT_NE(decide(kAv, 1).find("[vdc] 3D Set: 3\n"), std::string::npos);
    EXPECT_EQ(drvif_vdc_get_comb_mode(), 3);
    EXPECT_EQ(regs().peek(kCombMemory), 0u);
    regs().clear_log();
    EXPECT_EQ(decide(kAv, 1).find("Set: "), std::string::npos);
    EXPECT_EQ(regs().writes_of(kCombKind).size(), 0u);
}

TEST_F(VdcCombTest, FactoryModeLocksTheCombWhateverItsValue)
{
    // Any value sets the factory lock to 1 (a lock drvif_vdc_comb_force set
    // stays), logs its low byte, and the decision and the state setters do
    // nothing until the reset.
    struct Case {
        bool forcedFirst;
        uint32_t value;
        const char* line;
        int (*call)(uint32_t);
    } cases[] = {
        {true, 0, "enter scaler_3d_talbe_Factory_Mode value==0\n", scaler_3d_talbe_Factory_Mode},
        {false, 2, "enter scaler_3d_talbe_Factory_Mode value==2\n", scaler_3d_talbe_Factory_Mode},
        {false, 0x1ff, "enter scaler_3d_talbe_Factory_Mode value==255\n", drvif_vdc_3d_table_factory_mode},
    };
    signal(VDC_NTSC);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        drvif_vdc_reset();
        if (c.forcedFirst)
            drvif_vdc_comb_force(2);
        ConsoleCapture console;
        const int printed = c.call(c.value);
        EXPECT_EQ(console.End(), c.line);
        EXPECT_EQ(printed, int(strlen(c.line)));
        regs().clear_log();
        const std::string out = decide(kAv, 1);
        Printed([&] { drvif_vdc_set_hstate(21); });
        EXPECT_EQ(out.find("Set: "), std::string::npos) << out;
        EXPECT_EQ(writes_to_block(0xb8019000, 0xb8019fff), 0u);
    }
    drvif_vdc_reset();
    EXPECT_NE(decide(kAv, 1).find("Set: "), std::string::npos) << "the reset clears the lock";
}

TEST_F(VdcCombTest, ColumnIsNotPartOfTheSkipTest)
{
    signal(VDC_PAL);
    drvif_vdc_comb_set_2d(kAv);
    EXPECT_EQ(field(0xb801903c, 3, 0), 0u);  // composite 2D field of PAL
    drvif_vdc_comb_set_2d(kTv);
    EXPECT_EQ(field(0xb801903c, 3, 0), 0u);  // the other column would give 15
    Scaler_SetYcSeparationStatus(0);
    drvif_vdc_comb_set_2d(kTv);
    EXPECT_EQ(field(0xb801903c, 3, 0), 15u);
}

TEST_F(VdcCombTest, WithoutSignalTheCode6RowIsProgrammedAndCode15Recorded)
{
    model().set_signal(sim::VdcSignal());
    struct Case {
        void (*set)(uint8_t);
        uint8_t status;
    };
    const Case cases[] = {{drvif_vdc_comb_set_1d, 0xF1}, {drvif_vdc_comb_set_2d, 0xF2}, {drvif_vdc_comb_set_3d, 0xF3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        regs().poke(0xb80190a0, 0);
        c.set(kTv);
        EXPECT_EQ(Scaler_GetYcSeparationStatus(), c.status);
        EXPECT_EQ(field(0xb80190a0, 5, 4), 1u);  // the PAL row
        EXPECT_EQ(field(0xb8019000, 3, 1), 0u);  // PAL's standard set-up
    }
    // The PAL 3D row: 3D table 8 for the other column, memory on.
    EXPECT_EQ(field(0xb8019018, 7, 5), 5u);
    EXPECT_EQ(regs().peek(0xb8019704), 0x04u);
    EXPECT_EQ(drvif_vdc_get_comb_mode(), 3);
    // No signal: the 1D decision, recorded as code 15.
    Scaler_SetYcSeparationStatus(0);
    decide(kAv, 1);
    EXPECT_EQ(Scaler_GetYcSeparationStatus(), 0xF1);
}

TEST_F(VdcCombTest, CombModeReadBack)
{
    struct Case {
        uint8_t standard;
        void (*set)(uint8_t);
        uint8_t mode;
    };
    const Case cases[] = {
        {VDC_NTSC, drvif_vdc_comb_set_3d, 3},    {VDC_PAL, drvif_vdc_comb_set_3d, 3},
        {VDC_NTSC443, drvif_vdc_comb_set_3d, 2}, {VDC_NTSC, drvif_vdc_comb_set_1d, 1},
        {VDC_NTSC443, drvif_vdc_comb_set_1d, 2}, {VDC_PAL, drvif_vdc_comb_set_2d, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.standard) << " " << int(c.mode));
        signal(c.standard);
        Scaler_SetYcSeparationStatus(0);
        c.set(kAv);
        EXPECT_EQ(drvif_vdc_get_comb_mode(), c.mode);
    }
    // 3D tables of NTSC443 leave the memory off although 3D is recorded.
    signal(VDC_NTSC443);
    Scaler_SetYcSeparationStatus(0);
    drvif_vdc_comb_set_3d(kAv);
    EXPECT_EQ(regs().peek(kCombMemory), 4u);
    EXPECT_EQ(Scaler_GetYcSeparationStatus(), 0x43);

    drvif_vdc_comb_force(4);
    EXPECT_EQ(drvif_vdc_get_comb_mode(), 4);
    EXPECT_EQ(Scaler_GetYcSeparationStatus(), 4);
    // Forced: the decision does nothing until the reset.
    regs().clear_log();
    drvif_vdc_select_comb(kAv, 1);
    EXPECT_TRUE(regs().log().empty());
}

TEST_F(VdcCombTest, SecamKeepsNoCombTable)
{
    signal(VDC_NTSC);
    drvif_vdc_comb_set_2d(kAv);
    EXPECT_EQ(drvif_vdc_get_comb_table(), 0);
    signal(VDC_SECAM);
    drvif_vdc_comb_set_3d(kAv);
    EXPECT_EQ(drvif_vdc_get_comb_table(), 0);  // kept
    Scaler_SetYcSeparationStatus(0);
    drvif_vdc_comb_set_2d(kAv);
    EXPECT_EQ(drvif_vdc_get_comb_table(), 255);
}

TEST_F(VdcCombTest, ThreeDDisableSkipsTheTwoDSetWhenTwoDIsRecorded)
{
    Scaler_SetYcSeparationStatus(2);
    regs().poke(kCombMemory, 4);
    regs().clear_log();
    drvif_vdc_3d_disable();
    EXPECT_EQ(writes_to_block(0xb8019000, 0xb8019fff), 0u);

    signal(VDC_PAL);
    Scaler_SetYcSeparationStatus(0x61);
    regs().poke(kCombMemory, 0);
    regs().poke(kCombKind, 0x21);
    EXPECT_NE(Printed([&] { drvif_vdc_3d_disable(); }).find("3D disable!! memory off"), std::string::npos);
    EXPECT_EQ(regs().peek(kCombMemory), 4u);
    EXPECT_EQ(Scaler_GetYcSeparationStatus(), 0x62);
}

// The hysteresis from a steady state: two samples of the opposite kind in a
// row switch the Fh-1D settings.
TEST_F(VdcCombTest, FhCheckSwitchesAfterTwoSamplesOfTheOtherKind)
{
    signal(VDC_NTSC);
    for (int i = 0; i < 6; ++i)
        drvif_vdc_fh_check();
    ASSERT_EQ(drvif_vdc_fh_check(), 0);
    const struct {
        uint32_t dto;
        uint8_t flag;
    } steps[] = {{kNtscOutOfRange, 0}, {kNtscOutOfRange, 1}, {kNtscOutOfRange, 1}, {kNtscInRange, 1},
                 {kNtscOutOfRange, 1}, {kNtscInRange, 1},    {kNtscInRange, 0}};
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        signal(VDC_NTSC, s.dto);
        EXPECT_EQ(drvif_vdc_fh_check(), s.flag);
        EXPECT_EQ(field(0xb8019670, 7, 5), s.flag != 0 ? 7u : 0u);
        EXPECT_EQ(field(0xb801904c, 5, 4), s.flag != 0 ? 2u : 0u);
        EXPECT_EQ(field(0xb801939c, 7, 7), s.flag);
    }
    // CDTO below HDTO is far out of range; a noisy signal leaves Fh-1D.
    signal(VDC_NTSC, uint32_t(-0x1000));
    drvif_vdc_fh_check();
    EXPECT_EQ(drvif_vdc_fh_check(), 1);
    sim::VdcSignal noisy = sim::VdcSignal::locked(VDC_NTSC);
    noisy.noise = 18;
    model().set_signal(noisy);
    EXPECT_EQ(drvif_vdc_fh_check(), 0);
    // Fh-1D forces the 1D decision.
    signal(VDC_NTSC, kNtscOutOfRange);
    drvif_vdc_fh_check();
    decide(kAv, 1);
    EXPECT_EQ(Scaler_GetYcSeparationStatus(), 0x01);
}

// The counter's start value: run in a fresh process.
TEST_F(VdcCombTest, FirstOutOfRangeSampleAfterStartEnters)
{
    EXPECT_EXIT(
        {
            signal(VDC_NTSC, kNtscOutOfRange);
            bool ok = drvif_vdc_fh_check() == 1;
            signal(VDC_NTSC, kNtscInRange);
            ok = ok && drvif_vdc_fh_check() == 1;
            ok = ok && drvif_vdc_fh_check() == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(VdcCombTest, ProgressiveWindowIsOpenAtBothEnds)
{
    // The two 3D memory counters of one update add up to `total`.
    auto counts = [](uint32_t total, bool progressive = false) {
        sim::VdcSignal s = sim::VdcSignal::locked(VDC_NTSC);
        s.progressive = progressive;
        s.count3d_a = uint16_t(total / 2);
        s.count3d_b = uint16_t(total - total / 2);
        model().set_signal(s);
    };
    signal(VDC_NTSC);
    drvif_vdc_comb_set_3d(kAv);  // arms nominal 84534 (normal input)
    struct Case {
        int32_t excess;
        bool reset;
    };
    const Case cases[] = {{579, false}, {580, true}, {-1199, false}, {-1200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.excess);
        counts(uint32_t(84534 + c.excess));
        const std::string out = Printed([&] { Cennum_Counter(VDC_NTSC); });
        EXPECT_EQ(out.find("memory reset !!") != std::string::npos, c.reset);
        if (!c.reset) {
            // Back to an accumulator of 0.
            counts(uint32_t(84534 - c.excess));
            EXPECT_EQ(Printed([&] { Cennum_Counter(VDC_NTSC); }).find("memory reset"), std::string::npos);
        }
    }
    // A progressive input changes the nominal count and clears the sum.
    counts(83624, true);
    const std::string out = Printed([&] { Cennum_Counter(VDC_NTSC); });
    EXPECT_NE(out.find("progressive scan detected"), std::string::npos);
    EXPECT_EQ(out.find("memory reset"), std::string::npos);
}

TEST_F(VdcCombTest, Block9c4cLevels)
{
    struct Case {
        int32_t level;
        uint32_t bit0, c5c, c60;
    };
    const Case cases[] = {
        {0, 0, 0x2020, (8u << 18) | (0x10u << 8) | 1},
        {5, 1, 0x2020, (8u << 18) | (0x10u << 8) | 1},  // the fixed fields
        {6, 1, 0x2525, (9u << 18) | (18u << 8) | 0},
        {11, 1, 0xffff, (8u << 18) | (0x10u << 8) | 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        drvif_vdc_set_block9c4c(c.level);
        EXPECT_EQ(field(0xb8019c4c, 0, 0), c.bit0);
        EXPECT_EQ(field(0xb8019c5c, 15, 0), c.c5c);
        EXPECT_EQ(field(0xb8019c60, 27, 0), c.c60);
    }
}

}  // namespace

}  // namespace vdc_comb_test
