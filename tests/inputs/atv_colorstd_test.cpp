// Colour-standard detection of a watched channel: the keep test by region
// with its 0xb8019230 hysteresis, the quick decisions, the PAL and NTSC
// trials (also of the automatic decoder) and the SECAM L' band limits.
#include <gtest/gtest.h>

#include "tests/inputs/atv_fixture.h"

namespace atv_colorstd_test {

namespace {

constexpr uint32_t kR9230 = 0xb8019230;
constexpr uint32_t kF = 175250000;

class ColourStdTest : public AtvTest {
protected:
    void SetUp() override
    {
        AtvTest::SetUp();
        regs().poke(kIfdPath, 0);  // the decoder's picture is set directly
        atv::tv.setFreq = kF;
    }
    // The decoder set to `set` (8 automatic) and a locked signal of
    // `detected` with the noise level.
    static void decoder(uint8_t set, uint8_t detected, uint8_t noise)
    {
        drvif_vdc_set_mode(set);
        sim::VdcSignal s = sim::VdcSignal::locked(detected);
        s.noise = noise;
        sim::vdc_model().set_signal(s);
        regs().clear_log();
    }
};

TEST_F(ColourStdTest, KeepTestByRegion)
{
    struct Case {
        uint8_t region, noise, result;
        int r9230;  // low byte written on a keep, -1 none
    } cases[] = {
        {TV_REGION_EUROPE, 40, 0, -1},  {TV_REGION_EUROPE, 90, ZPAL_I, -1}, {TV_REGION_CHINA, 90, ZPAL_I, -1},
        {TV_REGION_ALL, 90, 0, 21},     {TV_REGION_USA, 90, 0, 21},         {TV_REGION_ALL, 82, 0, -1},
        {TV_REGION_USA, 40, 0, 128},
    };
    for (const Case& c : cases) {
        atv::tv.detectedMode = 0;
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        fw_tv_SetRegion(c.region, 1);
        decoder(VDC_PAL, VDC_PAL, c.noise);
        EXPECT_EQ(fw_tv_getcolorstandard(), c.result) << int(c.region) << " noise " << int(c.noise);
        if (c.r9230 < 0) {
            EXPECT_EQ(writes_to(kR9230), 0u) << int(c.region) << " noise " << int(c.noise);
        } else {
            EXPECT_EQ(regs().peek(kR9230) & 0xff, uint32_t(c.r9230)) << int(c.region);
        }
    }
}

TEST_F(ColourStdTest, PalSetWithNtsc50DetectedIsPalUnlessAlreadyDecided)
{
    for (uint8_t region : {TV_REGION_ALL, TV_REGION_CHINA, TV_REGION_EUROPE, TV_REGION_USA}) {
        fw_tv_SetRegion(region, 1);
        decoder(VDC_PAL, VDC_NTSC50, 20);
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        const unsigned before = tunings();
        EXPECT_EQ(fw_tv_getcolorstandard(), ZPAL_I) << int(region);
        EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR), uint32_t(ZPAL_I));
        EXPECT_EQ(tunings(), before) << "no trial";
        EXPECT_EQ(fw_tv_getcolorstandard(), 0) << "already 22, region " << int(region);
    }
}

// The decoder in automatic mode: no quick decision; CHINA and USA never
// keep and find PAL by trial, ALL and EUROPE keep.
TEST_F(ColourStdTest, AutomaticDecoderKeepsOnlyInAllAndEurope)
{
    struct Case {
        uint8_t region, result;
    } cases[] = {{TV_REGION_ALL, 0}, {TV_REGION_EUROPE, 0}, {TV_REGION_CHINA, ZPAL_I}, {TV_REGION_USA, ZPAL_I}};
    for (const Case& c : cases) {
        fw_tv_SetRegion(c.region, 1);
        decoder(VDC_AUTO, VDC_PAL, 20);
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, 0);
        EXPECT_EQ(fw_tv_getcolorstandard(), c.result) << int(c.region);
        if (c.result != 0) {
            EXPECT_EQ(atv::tv.channel.standard, ZPAL_I);
            EXPECT_EQ(atv::tv.channel.frequency, kF);
            EXPECT_EQ(decoder_standard(), uint32_t(VDC_PAL));
        }
    }
}

// The signal the decoder sees: detected standard, noise and burst, the
// status flags and its line family.
struct Signal {
    uint8_t detected, noise, burst;
    bool colour, pal, new358, newSecam, lines625;
    bool present = true;
};

// A decision case: the region, the decoder's set standard, the signal, the
// REG2 bits 2:1 and the detected mode field at the start; the result, the
// decoder's standard afterwards, the IF demodulator's standard and the
// number of its automatic-standard set-ups (0: the channel record is left
// alone).
struct Decision {
    const char* what;
    uint8_t region, set;
    Signal sig;
    uint8_t reg2, field;
    uint8_t result, decoderAfter, ifd, ifdSets;
};

class ColourStdDecisionTest : public ColourStdTest {
protected:
    static void show(const Decision& d)
    {
        fw_tv_SetRegion(d.region, 1);
        atv::tv.detectedMode = 0;
        Scaler_ModeSetModeInfo(SLR_MODE_MODECURR, d.field);
        atv::tv.channel.standard = 0;
        drvif_vdc_set_mode(d.set);
        sim::VdcSignal s = sim::VdcSignal::locked(d.sig.detected);
        s.present = s.h_lock = s.v_lock = d.sig.present;
        s.noise = d.sig.noise;
        s.burst = d.sig.burst;
        s.color_lock = d.sig.colour;
        s.pal_flag = d.sig.pal;
        s.new358 = d.sig.new358;
        s.new_secam = d.sig.newSecam;
        s.new_vlock = true;
        s.lines625 = d.sig.lines625;
        sim::vdc_model().set_signal(s);
        regs().poke(0xb801900c, uint32_t(d.reg2) << 1);
        regs().clear_log();
    }
    // RF tunings of one automatic-standard set-up.
    static unsigned tunings_per_set()
    {
        const unsigned before = tunings();
        drvif_ifd_set_automode(&atv::tv.channel);
        return tunings() - before;
    }
    static void check(const Decision& d)
    {
        SCOPED_TRACE(d.what);
        const unsigned perSet = tunings_per_set();
        ASSERT_GT(perSet, 0u);
        show(d);
        const unsigned before = tunings();
        EXPECT_EQ(fw_tv_getcolorstandard(), d.result);
        if (d.result != 0 && d.result != ZMODE_NONE) {
            EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR), uint32_t(d.result));
        }
        if (d.result == 0) {
            EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR), uint32_t(d.field));
        }
        EXPECT_EQ(decoder_standard(), uint32_t(d.decoderAfter));
        EXPECT_EQ(atv::tv.channel.standard, d.ifd);
        EXPECT_EQ(tunings() - before, d.ifdSets * perSet);
    }
};

// Quick decisions: each rule on the decoder's status, with no trial.
TEST_F(ColourStdDecisionTest, QuickRules)
{
    constexpr uint8_t E = TV_REGION_EUROPE, A = TV_REGION_ALL, U = TV_REGION_USA;
    const Decision cases[] = {
        // 1: PAL set, SECAM detected on a clean burst-less signal; EUROPE only
        // (ALL finds SECAM by the PAL trial).
        {"rule 1", E, VDC_PAL, {VDC_SECAM, 7, 7, true, false, false, false, true}, 0, 0, ZPAL_I, VDC_PAL, 0, 0},
        {"rule 1 current", E, VDC_PAL, {VDC_SECAM, 7, 7, true, false, false, false, true}, 0, ZPAL_I, 0, VDC_PAL, 0,
         0},
        {"rule 1 not in ALL", A, VDC_PAL, {VDC_SECAM, 7, 7, true, false, false, false, true}, 0, 0, ZSECAM,
         VDC_SECAM, ZPAL_I, 2},
        // 2: NTSC 4.43 without colour lock is NTSC.
        {"rule 2", U, VDC_NTSC443, {VDC_NTSC443, 20, 30, false, false, false, false, false}, 0, 0, ZNTSC, VDC_NTSC,
         ZNTSC, 1},
        // 4: PAL on both sides with the PAL flag or REG2 bits 2:1, no 3.58.
        {"rule 4 REG2", E, VDC_PAL, {VDC_PAL, 90, 30, true, false, false, false, true}, 3, 0, ZPAL_I, VDC_PAL, 0, 0},
        {"rule 4 current", E, VDC_PAL, {VDC_PAL, 90, 30, true, true, false, false, true}, 0, ZPAL_I, 0, VDC_PAL, 0,
         0},
        // 5 and 6: NTSC on both sides without colour lock.
        {"rule 5", E, VDC_NTSC, {VDC_NTSC, 90, 30, false, false, false, false, false}, 0, 0, ZNTSC, VDC_NTSC, 0, 0},
        {"rule 6", U, VDC_NTSC, {VDC_NTSC, 10, 10, false, false, false, false, false}, 0, 0, ZNTSC, VDC_NTSC, 0, 0},
        {"rule 6 current", U, VDC_NTSC, {VDC_NTSC, 10, 10, false, false, false, false, false}, 0, ZNTSC, 0, VDC_NTSC,
         0, 0},
        {"rule 6 needs a weak burst", U, VDC_NTSC, {VDC_NTSC, 10, 16, false, false, false, false, false}, 0, 0, ZNTSC,
         VDC_NTSC, ZNTSC, 3},
        // 7: NTSC set, NTSC 4.43 detected with the 3.58 flag.
        {"rule 7", U, VDC_NTSC, {VDC_NTSC443, 20, 30, true, false, true, false, false}, 0, 0, ZNTSC, VDC_NTSC, ZNTSC,
         1},
        // 8: without the flag: colour lock after a second keeps NTSC;
        // without it NTSC 4.43 is tried and NTSC comes back.
        {"rule 8 colour", U, VDC_NTSC, {VDC_NTSC443, 20, 30, true, false, false, false, false}, 0, 0, ZNTSC,
         VDC_NTSC, 0, 0},
        {"rule 8 no colour", U, VDC_NTSC, {VDC_NTSC443, 20, 30, false, false, false, false, false}, 0, 0, ZNTSC,
         VDC_NTSC, ZNTSC, 2},
    };
    for (const Decision& d : cases)
        check(d);
}

TEST_F(ColourStdDecisionTest, QuickRule8FindsNtsc443WhenColourLocksOnIt)
{
    // No colour lock for the first second; it locks once the decoder is set
    // to NTSC 4.43.
    const Decision d = {"rule 8 4.43", TV_REGION_USA, VDC_NTSC,
                        {VDC_NTSC443, 20, 30, false, false, false, false, false}, 0, 0, ZNTSC_443, VDC_NTSC443, ZNTSC,
                        1};
    const unsigned perSet = tunings_per_set();
    show(d);
    sim::VdcSignal locked = sim::VdcSignal::locked(VDC_NTSC443);
    locked.noise = 20;
    sim::vdc_model().set_signal_at(board().clock().uptime_ns() + 1200000000ull, locked);
    const uint64_t start = board().clock().uptime_ns();
    const unsigned before = tunings();
    EXPECT_EQ(fw_tv_getcolorstandard(), ZNTSC_443);
    EXPECT_EQ(decoder_standard(), uint32_t(VDC_NTSC443));
    EXPECT_EQ(tunings() - before, perSet);
    EXPECT_GE(board().clock().uptime_ns() - start, 1500000000ull);
}

// The PAL trial (the keep test failed and no quick rule applied: NTSC set)
// and the NTSC trial it ends in.
TEST_F(ColourStdDecisionTest, PalAndNtscTrials)
{
    constexpr uint8_t E = TV_REGION_EUROPE, U = TV_REGION_USA;
    const Decision cases[] = {
        // 625 lines.
        {"PAL, clean", U, VDC_NTSC, {VDC_PAL, 40, 30, true, true, false, false, true}, 0, 0, ZPAL_I, VDC_PAL, ZPAL_I,
         1},
        {"PAL, noisy with the flag", U, VDC_NTSC, {VDC_PAL, 90, 30, true, true, false, false, true}, 0, 0, ZPAL_I,
         VDC_PAL, ZPAL_I, 2},
        {"PAL, noisy, no flag: PAL-N tried", U, VDC_NTSC, {VDC_PAL, 90, 30, true, false, false, false, true}, 0, 0,
         ZMODE_NONE, VDC_PAL_N, ZNTSC, 2},
        {"SECAM", U, VDC_NTSC, {VDC_SECAM, 40, 20, true, false, false, false, true}, 0, 0, ZSECAM, VDC_SECAM, ZPAL_I,
         2},
        {"SECAM decided, clean and burst-less", U, VDC_NTSC, {VDC_SECAM, 5, 5, true, false, false, false, true}, 0,
         ZSECAM, ZPAL_I, VDC_PAL, ZPAL_I, 1},
        {"SECAM decided, the SECAM flag", U, VDC_NTSC, {VDC_SECAM, 5, 5, true, false, false, true, true}, 0, ZSECAM,
         0, VDC_PAL, ZPAL_I, 1},
        {"NTSC 50, clean", U, VDC_NTSC, {VDC_NTSC50, 10, 30, true, false, false, false, true}, 0, 0, ZPAL_I, VDC_PAL,
         ZPAL_I, 2},
        {"NTSC 50, no colour", U, VDC_NTSC, {VDC_NTSC50, 30, 30, false, false, false, false, true}, 0, 0, ZPAL_I,
         VDC_PAL, ZPAL_I, 2},
        {"NTSC 50, no colour, already PAL", U, VDC_NTSC, {VDC_NTSC50, 30, 30, false, false, false, false, true}, 0,
         ZPAL_I, 0, VDC_PAL, ZPAL_I, 1},
        {"NTSC 50 with colour: PAL-N tried", U, VDC_NTSC, {VDC_NTSC50, 30, 30, true, false, false, false, true}, 0, 0,
         ZMODE_NONE, VDC_PAL_N, ZNTSC, 2},
        {"PAL-N", U, VDC_NTSC, {VDC_PAL_N, 30, 30, true, true, true, false, true}, 0, 0, ZPAL_N, VDC_PAL_N, ZNTSC, 3},
        {"PAL-N without the 3.58 flag", U, VDC_NTSC, {VDC_PAL_N, 30, 30, true, true, false, false, true}, 0, 0,
         ZMODE_NONE, VDC_PAL_N, ZNTSC, 2},
        // 525 lines.
        {"NTSC 4.43", U, VDC_PAL_M, {VDC_NTSC443, 60, 30, true, false, false, false, false}, 0, 0, ZNTSC_443,
         VDC_NTSC443, ZPAL_I, 2},
        {"NTSC 4.43 with the 3.58 flag", U, VDC_PAL_M, {VDC_NTSC443, 60, 30, true, false, true, false, false}, 0, 0,
         ZNTSC, VDC_NTSC, ZNTSC, 3},
        {"NTSC, clean", U, VDC_PAL_M, {VDC_NTSC, 40, 30, true, false, false, false, false}, 0, 0, ZNTSC, VDC_NTSC,
         ZNTSC, 3},
        {"NTSC, noisy", U, VDC_PAL_M, {VDC_NTSC, 60, 30, true, false, false, false, false}, 0, 0, ZMODE_NONE,
         VDC_NTSC, ZNTSC, 2},
        {"PAL-M", U, VDC_NTSC, {VDC_PAL_M, 30, 30, true, true, true, false, false}, 0, 0, ZPAL_M, VDC_PAL_M, ZNTSC, 3},
        // No lock: USA goes straight to the NTSC trial, EUROPE tries SECAM L
        // first (SECAM L' stays inside its band, below this channel).
        {"no lock", U, VDC_NTSC, {VDC_PAL, 40, 30, true, true, false, false, true, false}, 0, 0, ZMODE_NONE,
         VDC_NTSC, ZNTSC, 2},
        {"no lock, SECAM checks", E, VDC_NTSC, {VDC_PAL, 40, 30, true, true, false, false, true, false}, 0, 0,
         ZMODE_NONE, VDC_NTSC, ZNTSC, 3},
    };
    for (const Decision& d : cases)
        check(d);
}

TEST_F(ColourStdTest, SecamLaCheckKeepsToItsBand)
{
    struct Case {
        uint32_t hz;
        bool tunes;
    } cases[] = {{42000000, false}, {42000001, true}, {104999999, true}, {105000000, false}};
    for (const Case& c : cases) {
        const unsigned before = tunings();
        const uint8_t r = fw_tv_check_secam_la(c.hz);
        EXPECT_EQ(tunings() > before, c.tunes) << c.hz;
        if (!c.tunes) {
            EXPECT_EQ(r, ZMODE_OUT_OF_RANGE) << c.hz;
        } else {
            EXPECT_NE(r, ZMODE_OUT_OF_RANGE) << c.hz;
        }
    }
}

}  // namespace

}  // namespace atv_colorstd_test
