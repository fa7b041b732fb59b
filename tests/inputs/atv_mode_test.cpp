// TV and AV video mode control: the setters against the IF demodulator and
// the decoder, the conversions, the region, the decoder detection and the
// AV/SV signal check.
#include <gtest/gtest.h>

#include "tests/inputs/atv_fixture.h"
#include "tests/common/console_capture.h"
#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_task.h"
#include "sim/board/reg_file.h"

namespace atv_mode_test {

namespace {

// Two channel frequencies in Hz, so that a test can tell a retune from a repeated call.
constexpr uint32_t kF1 = 175250000, kF2 = 183250000;
constexpr uint32_t kHState = 0xb80190b0;
constexpr uint32_t kReg1 = 0xb8019008;

// Adds a cleared forced background and a known input state to the TV fixture. bCTVInit stays 0
// after set-up, so a test that expects the hardware to be driven sets it to 1 first.
class TvModeTest : public AtvTest {
protected:
    void SetUp() override
    {
        AtvTest::SetUp();
        Scaler_InitForceBg();
        // A request for a new detection leaves 1 here. Starting from 2 makes such a request
        // visible, and a 2 afterwards means that none was made.
        Scaler_DispSetInputInfo(SLR_INPUT_STATE, 2);
    }
    static bool background_forced() { return Scaler_GetForceBgEntry(0)->request[0] != 0; }
    static uint32_t mode_state() { return Scaler_DispGetInputInfo(SLR_INPUT_STATE); }
};

TEST_F(TvModeTest, ConversionsBetweenVideoModesAndDecoderStandards)
{
    // Codes 0 to 7 map to 16 to 23, so the decoder's PAL code 6 gives 22, which is ZPAL_I. Code
    // 128 means automatic, and 8 lies just past the range and gives 0.
    for (uint8_t code = 0; code <= 7; ++code)
        EXPECT_EQ(fw_tv_StdToVideoMode(code), 16 + code);
    EXPECT_EQ(fw_tv_StdToVideoMode(128), ZAUTO);
    EXPECT_EQ(fw_tv_StdToVideoMode(8), 0);

    // From 16 to 23 the standard is the value less 16, as in 21 to 5. 39 and 55 give 7 just as 23
    // does, while 0, 24 and 25 fall back to 6, PAL.
    struct Case {
        uint8_t detected, standard;
    } cases[] = {{16, 0}, {19, 3}, {21, 5}, {22, 6}, {23, 7}, {39, 7}, {55, 7}, {0, 6}, {25, 6}, {24, 6}};
    for (const Case& c : cases) {
        atv::tv.detectedMode = c.detected;
        EXPECT_EQ(fw_tv_GetDetectedVdcStd(), c.standard) << int(c.detected);
        EXPECT_EQ(fw_tv_get_auto_vd_mode(), c.standard) << int(c.detected);
    }
}

TEST_F(TvModeTest, RegionIsValidOnlyWhenSetSo)
{
    EXPECT_EQ(fw_tv_GetRegion(), TV_REGION_ALL);
    fw_tv_SetRegion(TV_REGION_EUROPE, 1);
    EXPECT_EQ(fw_tv_GetRegion(), TV_REGION_EUROPE);
    fw_tv_SetRegion(TV_REGION_USA, 0);
    EXPECT_EQ(fw_tv_GetRegion(), TV_REGION_ALL);
    EXPECT_EQ(atv::tv.region, 0u) << "the invalid region is cleared";
}

TEST_F(TvModeTest, BeforeTheTvRowStartsEverySetterOnlyStores)
{
    // Tunings are compared with a baseline because starting the IF demodulator in set-up may
    // already have tuned.
    const unsigned base = tunings();
    fw_tv_setvideomode(ZPAL_I, kF1);
    fw_tv_setVideoAndBackupMode(ZAUTO, kF2, ZNTSC);
    fw_tv_SetFreq(kF1);
    EXPECT_EQ(tunings(), base);
    EXPECT_EQ(fwif_tv_GetPlayIndex(), 0u);
    EXPECT_EQ(mode_state(), 2u);
    EXPECT_EQ(fw_tv_getvideomode(), ZAUTO);
    // The getter still reports the frequency given with the backup mode, although fw_tv_SetFreq
    // stored kF1 later. It is kF1 that gets tuned once the row starts.
    EXPECT_EQ(fw_tv_getfreq(), kF2);
    // The TV row's start applies what was stored.
    bCTVInit = 1;
    fwif_tv_IncPlayIndex();
    fw_tv_GetAndSetVideoMode();
    EXPECT_GT(tunings(), base);
    EXPECT_EQ(scene().tuned_hz(), kF1);
    // The stored mode is ZAUTO, so the backup ZNTSC is what reaches the IF demodulator and, as
    // standard 0, the decoder.
    EXPECT_EQ(atv::tv.channel.standard, ZNTSC);
    EXPECT_EQ(decoder_standard(), 0u);
}

TEST_F(TvModeTest, SetVideoModeAppliesANewChannelAndDetectsOnlyANewMode)
{
    bCTVInit = 1;
    fw_tv_setvideomode(ZPAL_I, kF1);
    EXPECT_EQ(fwif_tv_GetPlayIndex(), 1u);
    EXPECT_EQ(scene().tuned_hz(), kF1);
    EXPECT_EQ(mode_state(), 1u) << "new mode: detection again";

    // Back to 2, since the first call left 1 and would hide whether the next ones ask for
    // detection.
    Scaler_DispSetInputInfo(SLR_INPUT_STATE, 2);
    const unsigned before = tunings();
    fw_tv_setvideomode(ZPAL_I, kF1);
    EXPECT_EQ(tunings(), before) << "same mode and frequency";
    EXPECT_EQ(fwif_tv_GetPlayIndex(), 1u);

    fw_tv_setvideomode(ZPAL_I, kF2);
    EXPECT_GT(tunings(), before);
    EXPECT_EQ(scene().tuned_hz(), kF2);
    EXPECT_EQ(fwif_tv_GetPlayIndex(), 2u);
    EXPECT_EQ(mode_state(), 2u) << "same mode: no detection request";
}

TEST_F(TvModeTest, SetVideoAndBackupModeAppliesEvenUnchanged)
{
    bCTVInit = 1;
    fw_tv_setVideoAndBackupMode(ZPAL_I, kF1, ZPAL_I);
    // Clears what the first call left, so that the state checked at the end belongs to the second
    // call alone.
    Scaler_DispSetInputInfo(SLR_INPUT_STATE, 2);
    const std::string out = Printed([&] { fw_tv_setVideoAndBackupMode(ZPAL_I, kF1, ZPAL_I); });
    EXPECT_EQ(fwif_tv_GetPlayIndex(), 2u);
    // 0x16 is 22, ZPAL_I. The mode is applied once more and the play index rises, but the message
    // for a changed channel must not appear.
    EXPECT_EQ(count(out, "fw_tv_GetAndSetVideoMode() g_ucMode=0x16"), 1u);
    EXPECT_EQ(count(out, "ATV change chan and color std"), 0u);
    EXPECT_EQ(mode_state(), 2u);
}

TEST_F(TvModeTest, AutomaticModeAppliesItsBackup)
{
    bCTVInit = 1;
    fw_tv_setVideoAndBackupMode(ZAUTO, kF1, ZPAL_I);
    EXPECT_EQ(atv::tv.channel.standard, ZPAL_I);
    EXPECT_EQ(scene().tuned_hz(), kF1);
    // 6 is PAL with the automatic bit clear: a backup fixes the decoder's standard, and the
    // background is not forced.
    EXPECT_EQ(decoder_standard(), 6u);
    EXPECT_FALSE(background_forced());
}

TEST_F(TvModeTest, AutomaticModeWithoutBackupRunsTheDecoderAutomatic)
{
    bCTVInit = 1;
    fw_tv_setvideomode(ZAUTO, kF1);
    EXPECT_EQ(atv::tv.backupMode, ZMODE_NONE);
    EXPECT_EQ(atv::tv.channel.standard, ZAUTO) << "no standard 255 reaches the IF demodulator";
    // decoder_standard() returns 8 when the automatic bit is set, whatever bits 2:0 hold.
    EXPECT_EQ(decoder_standard(), 8u);
    EXPECT_TRUE(background_forced());
}

TEST_F(TvModeTest, ColourSystemChangeKeepsTheChannel)
{
    bCTVInit = 1;
    fw_tv_setvideomode(ZPAL_I, kF1);
    // Both counters are checked against their values here. The colour change must raise only the
    // change count, because the channel being played stays the same.
    const uint32_t plays = fwif_tv_GetPlayIndex(), changes = g_ulChangeColorStdCount;
    Scaler_DispSetInputInfo(SLR_INPUT_STATE, 2);
    fw_tv_setvideomode_at_changecolorsystem(ZNTSC);
    EXPECT_EQ(atv::tv.channel.standard, ZNTSC);
    EXPECT_EQ(atv::tv.channel.frequency, kF1);
    EXPECT_EQ(decoder_standard(), 0u);
    EXPECT_EQ(fwif_tv_GetPlayIndex(), plays);
    EXPECT_EQ(g_ulChangeColorStdCount, changes + 1);
    EXPECT_EQ(mode_state(), 1u);
}

TEST_F(TvModeTest, RestartScalerTakesTheModeIdOfTheLineFamily)
{
    // 88 is the 525-line id and 89 the 625-line one. The line count decides, not the colour
    // system: PAL 60 goes with NTSC, NTSC 50 with PAL, and automatic takes 88.
    struct Case {
        uint8_t mode, id;
    } cases[] = {{ZAUTO, 88}, {ZNTSC, 88}, {ZPAL_60, 88}, {ZPAL_I, 89}, {ZSECAM_L, 89}, {ZNTSC_50, 89}};
    for (const Case& c : cases) {
        RestartScaler(c.mode);
        EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR), c.id) << int(c.mode);
    }
}

TEST_F(TvModeTest, DetectionOfACompositePalSignal)
{
    // Takes the decoder off the IF path chosen in set-up, so that it sees the signal set on the
    // model and not the tuner's.
    regs().poke(kIfdPath, 0);
    sim::vdc_model().set_signal(sim::VdcSignal::locked(VDC_PAL));
    EXPECT_EQ(VDC_Detect(), 252);
    EXPECT_EQ(Scaler_DispGetInputInfo(SLR_INPUT_MODE_CURR), 89u);
    // A 625-line frame has 312.5 lines per field, counted here as 313. The values below are the
    // usual 625-line sampling: 864 samples per line, 720 of them active, and 288 active lines per
    // field.
    EXPECT_EQ(drvif_vdc_get_field_lines(), 313);
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHTOTAL), 864u);
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IHWIDTH), 720u);
    EXPECT_EQ(Scaler_ModeGetModeInfo(SLR_MODE_IVHEIGHT), 288u);

    // A default signal has no lock, so detection returns 255 and turns on DC restore, which is
    // reported once.
    sim::vdc_model().set_signal(sim::VdcSignal{});
    EXPECT_EQ(count(Printed([&] { EXPECT_EQ(VDC_Detect(), 255); }), "Enable DC restore"), 1u);
}

// The H state follows the good-signal count: five net good reads to 21, two
// bad reads in a row back to 5, and a lost signal clears the count.
TEST_F(TvModeTest, SignalCheckSteersTheHState)
{
    regs().poke(kIfdPath, 0);
    sim::vdc_model().set_signal(sim::VdcSignal::locked(VDC_PAL));
    drvif_vdc_set_hstate(5);
    tv_goodsignal_count = 0;
    // Each good check adds one. The count stands at 4 after this loop with the H state still 5;
    // the fifth check moves the state to 21 and restarts the count at 0.
    for (int i = 0; i < 4; ++i)
        VDC_CheckSignal(_SRC_AV);
    EXPECT_EQ(drvif_vdc_get_hstate(), 5);
    EXPECT_EQ(tv_goodsignal_count, 4);
    VDC_CheckSignal(_SRC_AV);
    EXPECT_EQ(drvif_vdc_get_hstate(), 21);
    EXPECT_EQ(tv_goodsignal_count, 0);

    // Lock holds up to the count's own reads, which then fail twice.
    bool late = false;
    // The H state read marks the moment inside VDC_CheckSignal when the signal turns bad. The case
    // depends on that read coming after the lock check and before the count's reads; the stored
    // value passes through unchanged.
    regs().on_read(kHState, [&late](uint32_t, uint32_t stored) {
        late = true;
        return stored;
    });
    // Only the low four bits are replaced: 0xe reads as a good signal until the H state has been
    // read, and 0 as a bad one afterwards.
    regs().on_read(kReg1, [&late](uint32_t, uint32_t stored) { return (stored & ~0xfu) | (late ? 0x0u : 0xeu); });
    VDC_CheckSignal(_SRC_AV);
    EXPECT_EQ(drvif_vdc_get_hstate(), 5);

    // A count of 4 and the signal lost: back to 0 and H state 5.
    drvif_vdc_set_hstate(21);
    // One short of the switch at 5, so a count that survived the loss would show.
    tv_goodsignal_count = 4;
    regs().on_read(kReg1, [](uint32_t, uint32_t stored) { return (stored & ~0xfu) | 0x1u; });
    EXPECT_EQ(VDC_CheckSignal(_SRC_AV), 0);
    EXPECT_EQ(tv_goodsignal_count, 0);
    EXPECT_EQ(drvif_vdc_get_hstate(), 5);
}

}  // namespace

namespace {

// The application's setters and the scan drive the decoder under the scaler
// worker's mutex: every write of the decoder's mode register finds it held.
TEST_F(TvModeTest, ApplicationCallsHoldTheScalerMutexOverTheHardware)
{
    int writes = 0, unheld = 0;
    // The hook runs during the write itself. A trylock that succeeds means nobody held the mutex,
    // so the write is counted and the lock given back at once. This needs a non-recursive mutex,
    // since the owner of a recursive one would also succeed.
    regs().on_write(kSetMode, [&](uint32_t, uint32_t, uint32_t v) {
        ++writes;
        if (pthread_mutex_trylock(Scaler_GetMutex()) == 0) {
            ++unheld;
            pthread_mutex_unlock(Scaler_GetMutex());
        }
        return v;
    });
    bCTVInit = 1;
    // The calls run in order on one board and build on each other: the unchanged backup call
    // repeats the PAL mode and kF2 of the call before it, and the colour system call returns to
    // PAL after NTSC.
    struct Call {
        const char* name;
        void (*run)();
    } calls[] = {
        {"setvideomode", [] { fw_tv_setvideomode(ZPAL_I, kF1); }},
        {"setvideomode, new frequency", [] { fw_tv_setvideomode(ZPAL_I, kF2); }},
        {"backup mode, unchanged", [] { fw_tv_setVideoAndBackupMode(ZPAL_I, kF2, ZPAL_I); }},
        {"backup mode, changed", [] { fw_tv_setVideoAndBackupMode(ZNTSC, kF2, ZPAL_I); }},
        {"colour system", [] { fw_tv_setvideomode_at_changecolorsystem(ZPAL_I); }},
        {"av mode", [] { fw_av_SetMode(ZNTSC); }},
        {"scan", [] {
             fw_tv_SetRegion(TV_REGION_EUROPE, 1);
             // Puts a PAL station on the scanned frequency, so that the scan has a signal to find.
             sim::ifd_model().add_carrier(sim::Carrier::of(kF1, ZPAL_I));
             fwif_tv_autoscan(kF1);
         }},
    };
    for (const Call& c : calls) {
        writes = unheld = 0;
        c.run();
        // Without a write the mutex check would pass without having tested anything.
        EXPECT_GT(writes, 0) << c.name;
        EXPECT_EQ(unheld, 0) << c.name;
    }
    // A successful trylock takes the mutex, hence the unlock that follows.
    EXPECT_EQ(pthread_mutex_trylock(Scaler_GetMutex()), 0) << "released";
    pthread_mutex_unlock(Scaler_GetMutex());
}

}  // namespace

}  // namespace atv_mode_test
