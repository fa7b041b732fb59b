// Colour-standard detection of the watched TV channel: keep the decoder's
// setting while it agrees with what the decoder detects, else decide by the
// quick rules on the decoder's status, then by PAL, SECAM L and L' and NTSC
// trials. One skeleton, the region differences in one table.
#include <cstdio>

#include "inputs/atv.h"
#include "inputs/atv/tv_state.h"
#include "platform/vl_system.h"
#include "scaler/display/scaler_disp_info.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_tasks.h"

using atv::tv;

namespace {

// Takes one snapshot of the decoder status and passes it through stages of rising cost. If the set
// and detected standards agree and nothing contradicts them, the setting is kept. Otherwise quick
// rules may decide from the snapshot, and failing that the PAL, SECAM and NTSC trials retune the
// demodulator and decoder and wait for them to settle. The trials share tv.channel, the
// demodulator request, and a decided mode goes through atv::store_mode. A result of 0 means keep
// and 255 means none found.
constexpr uint8_t kNone = ZMODE_NONE;
constexpr uint8_t kSecamNoiseMax = 38;
constexpr uint32_t kSecamLaLow = 42000001, kSecamLaHigh = 104999999;
constexpr uint32_t kStatus14 = 14;

struct Region {
    bool keepNoise81;    // the keep test needs a noise below 81
    bool keepNotAuto;    // ... and the decoder not in automatic mode
    bool keepSecam;      // ... and, for SECAM, V lock and the SECAM flag
    bool r9230;          // a keep adjusts 0xb8019230 with hysteresis
    bool quickRule1;     // PAL set, SECAM detected on a clean burst-less signal
    bool resetR9230;     // 128 into 0xb8019230 before the quick rules
    bool secamTrials;    // SECAM L and L' checks
};

// The rows are filled by position, so a new Region field needs its value at the same place in all
// four.
constexpr Region kAll = {false, false, true, true, false, true, true};
constexpr Region kChina = {true, true, false, false, false, false, false};
constexpr Region kEurope = {true, false, true, false, true, false, true};
constexpr Region kUsa = {false, true, false, true, false, false, false};

// The decoder's status, read once in this order.
struct Inputs {
    uint8_t detectedField;
    bool automatic;
    uint8_t set, detected;
    uint8_t noise;
    uint32_t reg2;
    uint8_t burst;
    bool colour, palFlag, newSecam, new358, vlock, noisy;
};

Inputs read_inputs()
{
    // The current mode is also kept in tv.detectedMode, against which store_unless_current
    // compares later.
    Inputs in{};
    in.detectedField = tv.detectedMode = uint8_t(Scaler_ModeGetModeInfo(SLR_MODE_MODECURR));
    in.automatic = drvif_vdc_is_auto_mode() != 0;
    in.set = drvif_vdc_get_mode(0);
    in.detected = drvif_vdc_get_mode(1);
    in.noise = drvif_vdc_get_noise_level();
    in.reg2 = drvif_vdc_get_status(VDC_STATUS_REG2);
    // The value is dropped; the read only keeps its place in the sequence.
    drvif_vdc_get_status(kStatus14);
    in.burst = drvif_vdc_get_burst_mag();
    in.colour = drvif_vdc_get_status(VDC_STATUS_COLOR_LOCK) != 0;
    in.palFlag = drvif_vdc_get_status(VDC_STATUS_PAL) != 0;
    in.newSecam = drvif_vdc_get_burst_flag(2) != 0;
    in.new358 = drvif_vdc_get_burst_flag(0) != 0;
    in.vlock = drvif_vdc_get_status(VDC_STATUS_NEW_VLOCK) != 0;
    in.noisy = drvif_vdc_is_noisy() != 0;
    return in;
}

bool both(const Inputs& in, uint8_t s) { return in.set == s && in.detected == s; }
bool new358_now() { return drvif_vdc_get_burst_flag(0) != 0; }
bool colour_now() { return drvif_vdc_get_status(VDC_STATUS_COLOR_LOCK) != 0; }
bool lines625() { return drvif_vdc_get_status(VDC_STATUS_625) != 0; }

// Agreement alone is not enough. NTSC without colour on a clean signal, NTSC 4.43 without colour,
// noisy PAL with the 3.58 flag, and PAL N or PAL M without that flag all go on to the later
// stages.
bool keep(const Region& r, const Inputs& in)
{
    return in.set == in.detected && (!r.keepNoise81 || in.noise < 81) &&
           !(in.noise <= 15 && !in.colour && both(in, VDC_NTSC)) && !(!in.colour && both(in, VDC_NTSC443)) &&
           (!r.keepNotAuto || !in.automatic) && !(both(in, VDC_PAL) && in.new358 && in.noisy) &&
           !(both(in, VDC_PAL_N) && !in.new358) && !(both(in, VDC_PAL_M) && !in.new358) &&
           !(r.keepSecam && both(in, VDC_SECAM) && !in.vlock) &&
           !(r.keepSecam && both(in, VDC_SECAM) && !in.newSecam);
}

// IFD to X: the IF demodulator's automatic-standard set-up at the set
// frequency.
void ifd_to(uint8_t standard)
{
    // Overwrites the shared channel record, so the last standard requested here stays in it for
    // later users.
    tv.channel.standard = standard;
    tv.channel.frequency = fw_tv_getfreq();
    drvif_ifd_set_automode(&tv.channel);
}

// Answers 0, meaning keep, when the snapshot already showed this mode; nothing is stored then.
uint8_t store_unless_current(uint8_t mode) { return tv.detectedMode == mode ? 0 : atv::store_mode(mode); }

// A quick decision, or 0 with `decided` clear when none applies.
uint8_t quick_rules(const Region& r, const Inputs& in, bool* decided)
{
    *decided = true;
    if (r.quickRule1 && in.set == VDC_PAL && in.detected == VDC_SECAM && in.burst < 8 && in.noise < 8)
        return store_unless_current(ZPAL_I);
    // NTSC 4.43 without colour lock is put back to plain NTSC in both decoder and demodulator.
    if (both(in, VDC_NTSC443) && !in.colour) {
        drvif_vdc_set_mode(VDC_NTSC);
        ifd_to(ZNTSC);
        return store_unless_current(ZNTSC);
    }
    if (in.set == VDC_PAL && in.detected == VDC_NTSC50)
        return store_unless_current(ZPAL_I);
    // The 3.58 flag is read afresh here instead of being taken from the snapshot.
    if (both(in, VDC_PAL) && (in.palFlag || (in.reg2 & 0x6) == 0x6) && !new358_now())
        return store_unless_current(ZPAL_I);
    // The keep test already holds manual NTSC at noise 16 to 80, so this rule is reached only for
    // noise 81 to 111, in the regions that limit the noise.
    if (both(in, VDC_NTSC) && !in.colour && in.noise > 32 && in.noise < 112)
        return store_unless_current(ZNTSC);
    if (both(in, VDC_NTSC) && !in.colour && in.burst < 16 && in.noise < 16)
        return store_unless_current(ZNTSC);
    if (in.set == VDC_NTSC && in.detected == VDC_NTSC443) {
        // The 3.58 flag settles it as NTSC. Without it the decoder gets another second to lock
        // colour before NTSC 4.43 is tried.
        if (new358_now()) {
            ifd_to(ZNTSC);
            Vl_Sleep(500);
            return store_unless_current(ZNTSC);
        }
        Vl_Sleep(500);
        Vl_Sleep(500);
        if (colour_now())
            return store_unless_current(ZNTSC);
        drvif_vdc_set_mode(VDC_NTSC443);
        ifd_to(ZNTSC);
        Vl_Sleep(500);
        const bool f358 = new358_now();
        // NTSC 4.43 is accepted only with colour lock and no 3.58 flag; otherwise decoder and
        // demodulator return to NTSC below.
        if (colour_now() && !f358)
            return store_unless_current(ZNTSC_443);
        drvif_vdc_set_mode(VDC_NTSC);
        ifd_to(ZNTSC);
        return store_unless_current(ZNTSC);
    }
    *decided = false;
    return 0;
}

// The SECAM L and L' checks at the set frequency; 0 when neither finds one.
uint8_t secam_checks()
{
    // A check can also return one of the intermediate ZMODE codes, which are non-zero, so only an
    // exact match counts as found.
    if (fw_tv_check_secam_l(fw_tv_getfreq()) == ZSECAM_L)
        return atv::store_mode(ZSECAM_L);
    if (fw_tv_check_secam_la(fw_tv_getfreq()) == ZSECAM_LA)
        return atv::store_mode(ZSECAM_LA);
    return 0;
}

// Last resort, also entered after failed PAL or SECAM trials, so it sets up both demodulator and
// decoder itself. The line count then splits the candidates: NTSC and PAL M without the 625-line
// status, PAL N with it.
uint8_t ntsc_trial()
{
    ifd_to(ZNTSC);
    drvif_vdc_set_mode(VDC_NTSC);
    Vl_Sleep(300);
    const uint8_t nC = drvif_vdc_get_noise_level();
    const uint8_t d3 = drvif_vdc_get_mode(1);
    if (!drvif_vdc_is_locked())
        return kNone;
    if (!lines625()) {
        // Low noise is required as well as the detected standard: 48 passes, 49 goes on to the PAL
        // M trial.
        if (d3 == VDC_NTSC && nC < 49) {
            Vl_Sleep(50);
            drvif_vdc_get_burst_mag();
            ifd_to(ZNTSC);
            return atv::store_mode(ZNTSC);
        }
        drvif_vdc_set_mode(VDC_PAL_M);
        Vl_Sleep(300);
        drvif_vdc_get_noise_level();
        const bool f358 = new358_now();
        const uint8_t d4 = drvif_vdc_get_mode(1);
        if (d4 == VDC_PAL_M && f358) {
            ifd_to(ZNTSC);
            return atv::store_mode(ZPAL_M);
        }
        if (d4 == VDC_NTSC443 && new358_now()) {
            drvif_vdc_set_mode(VDC_NTSC);
            ifd_to(ZNTSC);
            return atv::store_mode(ZNTSC);
        }
        // Puts the decoder back to NTSC after the failed PAL M trial.
        drvif_vdc_set_mode(VDC_NTSC);
        return kNone;
    }
    drvif_vdc_set_mode(VDC_PAL_N);
    Vl_Sleep(300);
    drvif_vdc_get_noise_level();
    const bool f358 = new358_now();
    if (drvif_vdc_get_mode(1) == VDC_PAL_N && f358) {
        ifd_to(ZNTSC);
        return atv::store_mode(ZPAL_N);
    }
    return kNone;
}

// Sets the decoder to PAL, lets it settle and judges what it detects. Without lock or without 625
// lines the PAL rules are skipped; whatever stays undecided ends in the NTSC trial.
uint8_t pal_trial(const Region& r, const Inputs& in)
{
    ifd_to(ZPAL_I);
    Vl_Sleep(10);
    drvif_vdc_set_mode(VDC_PAL);
    Vl_Sleep(300);
    const uint8_t nA = drvif_vdc_get_noise_level();
    const uint8_t d2 = drvif_vdc_get_mode(1);
    const bool palFlag = drvif_vdc_get_status(VDC_STATUS_PAL) != 0;
    if (!drvif_vdc_is_locked()) {
        if (r.secamTrials) {
            if (const uint8_t s = secam_checks())
                return s;
        }
        return ntsc_trial();
    }
    if (!lines625()) {
        if (d2 == VDC_NTSC443) {
            // Sampled while the decoder is still in PAL mode; the colour lock below is read after
            // the switch to NTSC 4.43.
            const bool f358 = new358_now();
            Vl_Sleep(300);
            drvif_vdc_set_mode(VDC_NTSC443);
            const bool colour = colour_now();
            drvif_vdc_get_status(kStatus14);
            drvif_vdc_get_mode(1);
            if (colour && !f358 && drvif_vdc_get_noise_level() < 128) {
                drvif_vdc_set_mode(VDC_NTSC443);
                ifd_to(ZPAL_I);
                return atv::store_mode(ZNTSC_443);
            }
        }
        return ntsc_trial();
    }
    if (d2 == VDC_PAL && nA < 49)
        return atv::store_mode(ZPAL_I);
    const bool f358 = new358_now();
    // A noisier PAL signal needs further evidence: the PAL flag, and either no 3.58 flag or a
    // colour lock.
    if (d2 == VDC_PAL && nA > 49 && nA < 129 && (!f358 || colour_now()) && palFlag) {
        ifd_to(ZPAL_I);
        Vl_Sleep(50);
        return atv::store_mode(ZPAL_I);
    }
    if (d2 == VDC_SECAM && nA < 49) {
        // A nearly noise-free signal with hardly any burst that was already shown as SECAM: keep
        // it if the snapshot had the SECAM flag, else store PAL I.
        if (in.burst < 8 && nA < 8 && in.detectedField == ZSECAM)
            return in.newSecam ? 0 : atv::store_mode(ZPAL_I);
        drvif_vdc_set_mode(VDC_SECAM);
        ifd_to(ZPAL_I);
        return atv::store_mode(ZSECAM);
    }
    if (d2 == VDC_NTSC50) {
        const uint8_t nB = drvif_vdc_get_noise_level();
        if (drvif_vdc_get_status(kStatus14) == 0 && nB < 18) {
            drvif_vdc_set_mode(VDC_PAL);
            ifd_to(ZPAL_I);
            return atv::store_mode(ZPAL_I);
        }
        // These are snapshot values from before the trial changed the decoder, not fresh readings.
        if (!in.colour && !in.newSecam) {
            if (in.detectedField == ZPAL_I)
                return 0;
            ifd_to(ZPAL_I);
            return atv::store_mode(ZPAL_I);
        }
    }
    if (r.secamTrials) {
        if (const uint8_t s = secam_checks())
            return s;
    }
    return ntsc_trial();
}

// Runs the stages in order for one region. A decoder in automatic mode skips the quick rules and
// goes straight to the trials.
uint8_t colour_standard(const Region& r)
{
    const Inputs in = read_inputs();
    if (keep(r, in)) {
        if (r.r9230) {
            // Noise 86 and up writes 21, 79 and below writes 128, and 80 to 85 leaves the register
            // alone, so small noise changes do not toggle it.
            if (in.noise > 85)
                drvif_vdc_set_r9230(21);
            else if (in.noise < 80)
                drvif_vdc_set_r9230(128);
        }
        return 0;
    }
    if (r.resetR9230)
        drvif_vdc_set_r9230(128);
    if (!in.automatic) {
        bool decided = false;
        // A quick rule may itself answer 0 for keep, so the separate flag tells that apart from no
        // rule applying.
        const uint8_t q = quick_rules(r, in, &decided);
        if (decided)
            return q;
    }
    return pal_trial(r, in);
}

// The SECAM L and L' checks share this frame.
struct SecamCheck {
    uint8_t standard;
    atv::SecamTexts text;
};

constexpr SecamCheck kCheckL = {ZSECAM_L, atv::kSecamTextsL};
constexpr SecamCheck kCheckLa = {ZSECAM_LA, atv::kSecamTextsLa};

// Tests in order of cost: carrier, H/V lock, then the detected standard and noise. Each failure
// returns its own ZMODE code, which the scan can tell apart.
uint8_t secam_check(const SecamCheck& c, uint32_t f)
{
    fw_tv_SetFieldModeByModeIndex();
    tv.channel.standard = c.standard;
    tv.channel.frequency = f;
    drvif_ifd_set_automode(&tv.channel);
    Vl_Sleep(10);
    // Detection runs from PAL; the decoder is switched to SECAM only on success, so a failed check
    // leaves it in PAL.
    drvif_vdc_set_mode(VDC_PAL);
    if (drvif_ifd_get_cr_lock() == 0)
        return ZMODE_NO_CARRIER;
    if (!atv::secam_hv_locked(c.text))
        return ZMODE_NO_HV_LOCK;
    Vl_Sleep(100);
    printf(c.text.lockOk, int(f));
    const uint8_t d = drvif_vdc_get_mode(1);
    printf(c.text.detect, d);
    const uint8_t noise = drvif_vdc_get_noise_level();
    printf(c.text.noise, noise);
    // Noise up to 37 is accepted.
    if (d == VDC_SECAM && noise < kSecamNoiseMax) {
        drvif_vdc_set_mode(VDC_SECAM);
        printf("%s", c.text.found);
        return c.standard;
    }
    return ZMODE_STD_ERROR;
}

}  // namespace

uint8_t fw_tv_getcolorstandard_ALL() { return colour_standard(kAll); }
uint8_t fw_tv_getcolorstandard_CHINA() { return colour_standard(kChina); }
uint8_t fw_tv_getcolorstandard_EUROPE() { return colour_standard(kEurope); }
uint8_t fw_tv_getcolorstandard_USA() { return colour_standard(kUsa); }

// Picks the rule set by region. A region not set as valid reads as 0, which is TV_REGION_ALL; an
// unknown code returns 0 and keeps the current setting.
uint8_t fw_tv_getcolorstandard()
{
    switch (fw_tv_GetRegion()) {
    case TV_REGION_ALL: return fw_tv_getcolorstandard_ALL();
    case TV_REGION_CHINA: return fw_tv_getcolorstandard_CHINA();
    case TV_REGION_EUROPE: return fw_tv_getcolorstandard_EUROPE();
    case TV_REGION_USA: return fw_tv_getcolorstandard_USA();
    default: return 0;
    }
}

uint8_t fw_tv_check_secam_l(uint32_t f) { return secam_check(kCheckL, f); }

uint8_t fw_tv_check_secam_la(uint32_t f)
{
    // Both limits are inclusive, so 42000000 and 105000000 are refused, and before the demodulator
    // or decoder is touched.
    if (f < kSecamLaLow || f > kSecamLaHigh)
        return ZMODE_OUT_OF_RANGE;
    return secam_check(kCheckLa, f);
}
