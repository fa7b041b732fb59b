// Analogue channel scan: one frequency per call, tested for a carrier, the
// decoder's lock and its colour standard by the rules of the region; the
// NTSC step, the SECAM L and L' trials and the scan's helpers.
#include <cstdio>

#include "inputs/atv.h"
#include "inputs/atv/tv_state.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_disp_info.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_tasks.h"

using atv::tv;

namespace {

constexpr uint8_t kSubModeNormal = 5, kSubModeNtscRetune = 0;
// An offset of 1500 Hz leaves the tuner where it is in the NTSC trial, and 1501 Hz makes it tune
// again.
constexpr int kRetuneOffsetHz = 1500;
constexpr uint8_t kFinalNoiseMax = 241;
constexpr uint8_t kSecamNoiseMax = 38;
// Both bounds are inclusive, so the L' trial runs only strictly between 42 and 105 MHz.
constexpr uint32_t kSecamLaLow = 42000001, kSecamLaHigh = 104999999;

// The three results of the NTSC trial that name no standard. Two of them end the search, while
// ZMODE_STD_ERROR still leads to the final decision by line count and noise.
bool undecided(uint8_t r) { return r == ZMODE_STD_ERROR || r == ZMODE_NO_CARRIER || r == ZMODE_NO_HV_LOCK; }

// The two SECAM trials at the scan frequency; 39, 55 or 0.
uint8_t secam_trials(const char* logL, const char* logLa)
{
    printf("%s", logL);
    if (fwif_tv_autoscan_secam_l(tv.scanFreq) == ZSECAM_L)
        return ZSECAM_L;
    printf("%s", logLa);
    // Reads tv.scanFreq afresh: once the L trial has found a carrier, the frequency includes its
    // offset, and this trial starts from there.
    if (fwif_tv_autoscan_secam_la(tv.scanFreq) == ZSECAM_LA)
        return ZSECAM_LA;
    return 0;
}

constexpr const char* kNoLockL = "the tuner set pal cr=lock,but h,v are not lock,change the secam l ";
constexpr const char* kNoLockLa = "the tuner set pal cr=lock,but h,v are not lock,change the secam la ";
constexpr const char* kModeErrorL = "the tuner set pal ,h,v,cr=lock,but mode is error,change the secam l ";
constexpr const char* kModeErrorLa = "the tuner set pal ,h,v,cr=lock,but mode is error,change the secam la ";

// A noise below the final limit gives the mode, else nothing.
uint8_t final_noise(uint8_t noise, uint8_t mode)
{
    // The limit itself fails: a noise of 240 gives the mode, 241 gives 0.
    if (noise < kFinalNoiseMax)
        return mode;
    printf("the final noise level is 0xff, so ignore  ..");
    return 0;
}

// The 625-line answer of a locked but undecided channel.
uint8_t final_pal()
{
    printf("h v lock  is pal ..");
    // Judges the noise kept in tv.palNoise, not the level the callers read for their log line just
    // before.
    return final_noise(tv.palNoise, ZPAL_I);
}

// The SECAM L and L' trials share this frame; both tune again at the
// carrier offset whatever its size.
struct SecamTrial {
    uint8_t standard;
    // Wait between H/V lock and the detection of the standard: 300 ms for L, 100 ms for L'.
    uint32_t settleMs;
    // The lockOk, status, detect and noise texts are used as printf formats with one integer
    // argument, so each may hold only one integer conversion.
    atv::SecamTexts text;
};

constexpr SecamTrial kTrialL = {ZSECAM_L, 300,
                                atv::with_detect(atv::kSecamTextsL, "tuner is secam l  the vd detect mode1= %x...\n")};
constexpr SecamTrial kTrialLa = {ZSECAM_LA, 100, atv::kSecamTextsLa};

// Runs coarse carrier lock, retune, fine carrier lock, H/V lock and standard in that order. Each
// stage has its own early result, which lets the caller tell a missing carrier from a wrong
// standard.
uint8_t secam_trial(const SecamTrial& t, uint32_t f)
{
    int offset = 0;
    atv::scan_tune(t.standard, f);
    if (drvif_ifd_get_cr_coarse_lock(&offset) == 0)
        return ZMODE_NO_CARRIER;
    // Added in signed 64 bits so that a negative offset lowers the frequency: 60000000 with -50000
    // gives 59950000. It is kept in tv.scanFreq too, so that later trials start from the corrected
    // carrier.
    tv.channel.frequency = tv.scanFreq = uint32_t(int64_t(f) + offset);
    drvif_ifd_set_scanchannel(&tv.channel);
    // The lock is tried with the decoder set to PAL; whether the signal is SECAM comes from the
    // detection further down.
    drvif_vdc_set_mode(VDC_PAL);
    if (drvif_ifd_get_cr_fine_lock(&offset) == 0)
        return ZMODE_NO_CARRIER;
    if (!atv::secam_hv_locked(t.text))
        return ZMODE_NO_HV_LOCK;
    Vl_Sleep(t.settleMs);
    printf(t.text.lockOk, int(f));
    const uint8_t mode = tv.detectedMode = drvif_vdc_detect_mode(1);
    printf(t.text.detect, mode);
    // Stays 0 for L', which is accepted without this flag.
    uint32_t secam = 0;
    if (t.standard == ZSECAM_L) {
        secam = drvif_vdc_get_burst_flag(2);
        printf("tuner is secam l  ,new_secam_flag=%x ??????........... \n", unsigned(secam));
    }
    const uint8_t noise = drvif_vdc_get_noise_level();
    printf(t.text.noise, noise);
    if (t.standard == ZSECAM_L) {
        printf("tuner is secam l  the vd  flag358=  %x....\n", unsigned(drvif_vdc_get_status(VDC_STATUS_FLAG358)));
        printf("tuner is secam l  the vd  newflag358 = %x \n", unsigned(drvif_vdc_get_burst_flag(0)));
        printf("tuner is secam l  the vd  pal_flag=  %x....\n", unsigned(drvif_vdc_get_status(VDC_STATUS_REG2)));
    }
    const bool secamOk = t.standard == ZSECAM_LA || secam != 0;
    // L needs all three: detected SECAM, a noise of 37 or less and a burst flag that is not zero.
    // For L' the first two are enough.
    if (mode == ZSECAM && noise < kSecamNoiseMax && secamOk) {
        printf("%s", t.text.found);
        return t.standard;
    }
    return ZMODE_STD_ERROR;
}

}  // namespace

namespace atv {

bool secam_hv_locked(const SecamTexts& t)
{
    printf("%s", t.lock);
    // A missing AGC lock is only logged; the verdict rests on the decoder's lock alone.
    if (drvif_ifd_get_agc_lock() != 1)
        printf("%s", t.agc);
    printf("%s", t.palLock);
    printf(t.status, unsigned(drvif_vdc_get_status(VDC_STATUS_REG1)));
    // Field mode 0 is set before the 400 ms wait, so the lock is judged under it. On failure the
    // mode for the current index is put back, on success 0 stays for the caller's detection.
    drvif_vdc_set_field_mode(0);
    Vl_Sleep(400);
    if (fw_tv_IsVdcLocked(1) != 1) {
        fw_tv_SetFieldModeByModeIndex();
        return false;
    }
    return true;
}

void scan_tune(uint8_t standard, uint32_t frequency)
{
    // The sub mode is not written here, so the one already in tv.channel applies.
    tv.channel.standard = standard;
    tv.channel.frequency = frequency;
    drvif_ifd_set_scanchannel(&tv.channel);
}

}  // namespace atv

uint8_t fwif_tv_autoscan(uint32_t f)
{
    // The worker's TV row drives the same IF demodulator and decoder.
    atv::ScalerLock hold;
    drvif_vdc_set_9094_mode(0);
    drvif_vdc_set_scan_flag(1);
    tv.scanFreq = f;
    const uint8_t region = fw_tv_GetRegion();
    // Set before any trial, because scan_tune leaves it alone and an earlier scan may have ended
    // with the NTSC retune value.
    tv.channel.sub_mode = kSubModeNormal;
    uint8_t r = 0;
    switch (region) {
    case TV_REGION_ALL: r = fwif_tv_autoscanmodedetect_ALL(f); break;
    case TV_REGION_CHINA: r = fwif_tv_autoscanmodedetect_CHINA(f); break;
    case TV_REGION_EUROPE: r = fwif_tv_autoscanmodedetect_EUROPE(f); break;
    case TV_REGION_USA: r = fwif_tv_autoscanmodedetect_USA(f); break;
    // An unknown region ends the call before anything is tuned.
    default: return 0;
    }
    // Under option 2 a channel found in the range ZNTSC to ZPAL_N is tuned once more as NTSC. Only
    // the tuner setup changes: the standard returned is still the one the trials found.
    if ((region == TV_REGION_ALL || region == TV_REGION_CHINA) && drvif_ifd_get_scan_ntsc_option() == 2 &&
        r >= ZNTSC && r <= ZPAL_N) {
        tv.channel.standard = ZNTSC;
        tv.channel.sub_mode = kSubModeNtscRetune;
        // Uses tv.scanFreq and not f, because the trials have added the carrier offset to it.
        tv.channel.frequency = tv.scanFreq;
        drvif_ifd_set_scanchannel(&tv.channel);
        drvif_ifd_set_audio_bp(24);
        Vl_Sleep(100);
    }
    return r;
}

uint8_t fwif_tv_autoscan_NTSC(uint32_t f)
{
    int offset = 0;
    drvif_vdc_tv_reset_reg();
    tv.scanFreq = f;
    printf("[ATV][Scan][NTSC]Set RF frq %d\n", int(f));
    fw_tv_SetFieldModeByModeIndex();
    atv::scan_tune(ZNTSC, f);
    if (drvif_ifd_get_cr_coarse_lock(&offset) == 0)
        return ZMODE_NO_CARRIER;
    printf("[ATV][Scan][NTSC]Set RF frq %d with offset %d\n", int(f), offset);
    // Updated even when the offset is too small to tune again, so the callers go on from the
    // measured carrier.
    tv.channel.frequency = tv.scanFreq = uint32_t(int64_t(f) + offset);
    if (offset > kRetuneOffsetHz)
        drvif_ifd_set_scanchannel(&tv.channel);
    drvif_vdc_set_mode(VDC_NTSC);
    printf("the tuner set ntsc frq ... %d\n", int(f));
    printf("Display mode=%d\n", int(Scaler_DispGetInputInfoByDisp(0, SLR_INPUT_MODE_CURR)));
    if (drvif_ifd_get_cr_fine_lock(&offset) == 0)
        return ZMODE_NO_CARRIER;
    drvif_ifd_set_audio_bp(24);
    drvif_vdc_set_field_mode(0);
    // Together with the next wait this gives the decoder 800 ms before its lock is tested.
    Vl_Sleep(400);
    Vl_Sleep(400);
    printf("ntsc tuner is lock");
    fwif_tv_autoscan_print_status();
    printf("[VDC][NTSC china]vd status1 = %x\n", unsigned(drvif_vdc_get_status(VDC_STATUS_REG1)));
    if (fw_tv_IsVdcLocked(1) != 1) {
        fw_tv_SetFieldModeByModeIndex();
        return ZMODE_NO_HV_LOCK;
    }
    printf("the tuner  ntsc mode  and the vd are  lock");
    uint8_t mode = tv.detectedMode = drvif_vdc_detect_mode(Scaler_GetInputSrcType());
    printf("the tuner set ntsc  the mode1= ... %x\n", mode);
    // Kept in the shared state because the region rules fall back on it when this trial ends in
    // ZMODE_STD_ERROR.
    tv.ntscNoise = drvif_vdc_get_noise_level();
    printf("the ntsc noise  ... %x\n", tv.ntscNoise);
    // A PAL 60 reading gets a second look after 300 ms, and the second reading stands. If it is
    // PAL 60 again, the trial ends in ZMODE_STD_ERROR.
    if (mode == ZPAL_60) {
        Vl_Sleep(300);
        mode = tv.detectedMode = drvif_vdc_detect_mode(Scaler_GetInputSrcType());
        printf("the tuner set ntsc  the mode2= ... %x\n", mode);
    }
    // Stricter than the final limit. A noise of 200 fails here, yet the USA rule can still take it
    // as NTSC, since 200 is below 241 and only the line count is left to check.
    if (mode == ZNTSC && tv.ntscNoise < 183)
        return ZNTSC;
    if (mode == ZPAL_N || mode == ZPAL_M) {
        // The wait before the burst flag is read is needed only when the call returns 0.
        if (drvif_ifd_set_audio_bp(16) == 0)
            Vl_Sleep(200);
        // PAL N and PAL M count only with a burst flag; without it the result is undecided.
        if (drvif_vdc_get_burst_flag(0) != 0) {
            if (mode == ZPAL_N)
                printf("PAL N is ok ..");
            return mode;
        }
    }
    return ZMODE_STD_ERROR;
}

uint8_t fwif_tv_autoscanmodedetect_USA(uint32_t f)
{
    const uint8_t r = fwif_tv_autoscan_NTSC(f);
    if (r == ZMODE_NO_CARRIER || r == ZMODE_NO_HV_LOCK)
        return 0;
    if (r != ZMODE_STD_ERROR)
        return r;
    printf("the final noise  ... %x,%x\n", drvif_vdc_get_noise_level(), tv.ntscNoise);
    // Locked but undecided: a 625-line signal rules NTSC out, and otherwise the noise of the trial
    // decides.
    if (drvif_vdc_get_status(VDC_STATUS_625) != 0)
        return 0;
    printf("h v lock  is ntsc ..");
    return final_noise(tv.ntscNoise, ZNTSC);
}

uint8_t fwif_tv_autoscanmodedetect_EUROPE(uint32_t f)
{
    const uint8_t r = fwif_tv_autoscan_PAL(f);
    if (r == ZMODE_NO_CARRIER)
        return 0;
    // A carrier without H/V lock under PAL may still be SECAM L or L', so both are tried before
    // giving up.
    if (r == ZMODE_NO_HV_LOCK)
        return secam_trials(kNoLockL, kNoLockLa);
    if (r != ZMODE_STD_ERROR && r != ZMODE_525_STD)
        return r;
    // PAL locked without a usable standard, so SECAM gets its turn before the line count is
    // allowed to decide.
    const uint8_t secam = secam_trials(kModeErrorL, kModeErrorLa);
    if (secam != 0)
        return secam;
    printf("the final noise  ... %x,%x\n", drvif_vdc_get_noise_level(), tv.palNoise);
    // A signal that is not 625-line is taken as NTSC without a noise test, and no NTSC trial is
    // run in this region.
    if (drvif_vdc_get_status(VDC_STATUS_625) == 0) {
        printf("h v lock  is ntsc ..");
        return ZNTSC;
    }
    return final_pal();
}

uint8_t fwif_tv_autoscanmodedetect_CHINA(uint32_t f)
{
    const uint8_t r = fwif_tv_autoscan_PAL(f);
    if (r == ZMODE_NO_CARRIER || r == ZMODE_NO_HV_LOCK)
        return 0;
    if (r != ZMODE_STD_ERROR && r != ZMODE_525_STD)
        return r;
    // Starts from tv.scanFreq, the shared scan frequency, rather than from the f passed in.
    const uint8_t n = fwif_tv_autoscan_NTSC(tv.scanFreq);
    if (!undecided(n))
        return n;
    if (n != ZMODE_STD_ERROR)
        return 0;
    printf("the final noise  ... %x,%x,%x\n", drvif_vdc_get_noise_level(), tv.palNoise, tv.ntscNoise);
    if (drvif_vdc_get_status(VDC_STATUS_625) != 0)
        return final_pal();
    // For a signal that is not 625-line, NTSC is accepted only if the PAL trial had also reported
    // a 525-line standard; otherwise the channel is dropped.
    if (r != ZMODE_525_STD)
        return 0;
    printf("h v lock  is ntsc ..");
    return final_noise(tv.ntscNoise, ZNTSC);
}

uint8_t fwif_tv_autoscanmodedetect_ALL(uint32_t f)
{
    const uint8_t r = fwif_tv_autoscan_PAL(f);
    printf("[ATV]fwif_tv_autoscanmodedetect_ALL ");
    printf("[ATV][SCAN]ifd_pal_vd_mode=%02X \n", r);
    if (r == ZMODE_NO_CARRIER)
        return 0;
    if (r == ZMODE_NO_HV_LOCK)
        return secam_trials(kNoLockL, kNoLockLa);
    if (r != ZMODE_STD_ERROR && r != ZMODE_525_STD)
        return r;
    uint8_t n;
    // A 525-line verdict goes straight to NTSC and saves both SECAM trials. In the other case
    // SECAM comes first and NTSC is tried only after both have failed.
    if (r == ZMODE_525_STD) {
        n = fwif_tv_autoscan_NTSC(tv.scanFreq);
        if (!undecided(n)) {
            printf("ifd_ntsc_vd_mode=%02X  \n", n);
            return n;
        }
    } else {
        const uint8_t secam = secam_trials(kModeErrorL, kModeErrorLa);
        if (secam != 0)
            return secam;
        // The SECAM trials may have moved tv.scanFreq by their carrier offset, and NTSC goes on
        // from that value.
        n = fwif_tv_autoscan_NTSC(tv.scanFreq);
        if (!undecided(n)) {
            printf("ifd_ntsc_vd_mode2=%02X  \n", n);
            return n;
        }
    }
    // NTSC tuning that lost the carrier or the H/V lock ends the search, whatever the PAL trial
    // had found.
    if (n != ZMODE_STD_ERROR)
        return 0;
    printf("the final noise  ... %x,%x,%x\n", drvif_vdc_get_noise_level(), tv.palNoise, tv.ntscNoise);
    if (drvif_vdc_get_status(VDC_STATUS_625) != 0)
        return final_pal();
    if (r != ZMODE_525_STD)
        return 0;
    printf("h v lock  is ntsc ..");
    // final_noise is called only for its log line and its 0, as its own limit is the same one.
    if (tv.ntscNoise >= kFinalNoiseMax)
        return final_noise(tv.ntscNoise, ZNTSC);
    printf("ifd_pal_vd_mode=NTSC ");
    return ZNTSC;
}

uint8_t fwif_tv_autoscan_secam_l(uint32_t f)
{
    // The reset and the field mode come before tuning, so what the previous trial left in the
    // decoder does not carry over.
    drvif_vdc_tv_reset_reg();
    fw_tv_SetFieldModeByModeIndex();
    tv.scanFreq = f;
    printf("%s", kModeErrorL);
    return secam_trial(kTrialL, f);
}

uint8_t fwif_tv_autoscan_secam_la(uint32_t f)
{
    drvif_vdc_tv_reset_reg();
    fw_tv_SetFieldModeByModeIndex();
    tv.scanFreq = f;
    // Checked after tv.scanFreq is set but before any tuning. secam_trials treats this result like
    // any other failure.
    if (f < kSecamLaLow || f > kSecamLaHigh)
        return ZMODE_OUT_OF_RANGE;
    return secam_trial(kTrialLa, f);
}

uint8_t fwif_tv_autoscan_check_new_vlock(uint8_t times)
{
    if (times == 0)
        return 0;
    // 32-bit counters: times x 30 polls exceed 8 bits from times 9 on.
    const uint32_t polls = uint32_t(times) * 30u;
    uint32_t run = 0, v = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        v = drvif_vdc_get_status(VDC_STATUS_NEW_VLOCK);
        // Counts locked polls in a row; a single miss starts again from zero.
        run = v != 0 ? run + 1 : 0;
        // Ten locked polls in a row are enough, so the earliest success comes at i = 9, after
        // about 90 ms. With times 1 there are 30 polls, or about 300 ms at the most.
        if (run > 9) {
            printf("%d. fwif_tv_autoscan_check_new_vlock=%d, continuousCnt = %d\n", int(i), int(v), int(run));
            return 1;
        }
        Vl_Sleep(10);
    }
    // Without a run of ten the last poll alone decides, so a lock that appears just at the end
    // still gives 1.
    return v != 0 ? 1 : 0;
}

// Reads and logs only; neither tv nor the tuner setup is changed, so it can be called at any point
// of a trial.
void fwif_tv_autoscan_print_status()
{
    printf("AGC LOCK  FLAG %x \n", drvif_ifd_get_agc_lock());
    printf("RF AGC  %x \n", drvif_ifd_get_rf_agc());
    printf("IF PGA  %x \n", drvif_ifd_get_if_pga());
    printf("IF AGC  %x \n", drvif_ifd_get_if_agc());
    printf("Modulation Type State %x\n", drvif_ifd_get_mtd_status());
    printf("clamp offset  %x \n", drvif_ifd_get_clamp_offset());
    printf("dgain status  %x \n", unsigned(drvif_vdc_get_dgain()));
    printf("vd status1 = %x\n", unsigned(drvif_vdc_get_status(VDC_STATUS_REG1)));
    printf("vd status2 = %x\n", unsigned(drvif_vdc_get_status(VDC_STATUS_REG2)));
    printf("vd new burst flag = %x\n", unsigned(drvif_vdc_get_burst_flag(3)));
}
