// The PAL step of the channel scan: one frame for the four regions, their
// differences in one table.
#include <cstdio>
#include <cstdlib>

#include "inputs/atv.h"
#include "inputs/atv/tv_state.h"
#include "platform/vl_system.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_tasks.h"

using atv::tv;

namespace {

// Tunes one frequency as a PAL channel and decides which colour standard, if any, is there. The
// frequency must pass a coarse and a fine carrier lock and then the decoder's own lock; only after
// that does a chain of votes, noise limits and burst flags choose the result. One path serves four
// regions, with a constant Region record switching steps on or off. Channel, corrected frequency,
// last vote and first noise are kept in the shared tv state, while the decision itself is only
// returned. The sleeps between register reads are part of the tests, so steps and waits belong
// together.
constexpr int kRetuneOffsetHz = 1500;
constexpr int kMtdPolls = 15;
constexpr uint8_t kMtdPositive = 2;
constexpr uint32_t kPalNStepHz = 375000;

// Chooses when a ZSECAM vote is repeated before it counts: not at all, only with a first noise
// below 16 and no colour lock after 100 ms, or every time after 500 ms.
enum class SecamRevote : uint8_t { None, CleanNoColour, Always };
// Chooses the test that follows a ZSECAM vote. DecisionA and VLock need noise below 161 and the
// new V lock, Direct32 only noise below 32, and DecisionB noise below 161 and a trial with the
// decoder switched to SECAM.
enum class Mode23 : uint8_t { DecisionA, VLock, Direct32, DecisionB };
// Chooses what a failed V lock means for a ZPAL_I vote: None skips the check, Simple gives up at
// once, and WithReset resets the decoder and checks a second time.
enum class PalVLock : uint8_t { None, Simple, WithReset };

// The region records are filled by position, so a new or moved field has to be changed in all
// four; two neighbouring bools swapped by mistake still compile.
struct Region {
    const char* name;
    bool mtdPoll;          // modulation-type poll, state 2 -> 25; the wait takes its time
    bool europeSetup;      // V sync control 0 and C state 2 before the PAL mode
    bool chinaSetup;       // 0xb8019220 group 0 and no SECAM preference
    SecamRevote revote;
    bool ntscIs16;         // a vote of 16 is NTSC (else a 525-line signal)
    bool ntsc443Clean;     // mode 20 only with a first noise below 7
    bool vlockChecks;      // modes 19 and 18 need the new V lock
    Mode23 mode23;
    PalVLock palVLock;
};

constexpr Region kEurope = {"EUROPE", true, true, false, SecamRevote::CleanNoColour, true, true, true,
                            Mode23::DecisionA, PalVLock::WithReset};
constexpr Region kUsa = {"USA", false, false, false, SecamRevote::None, false, false, false, Mode23::Direct32,
                         PalVLock::None};
constexpr Region kAll = {"ALL", true, false, false, SecamRevote::None, false, false, true, Mode23::VLock,
                         PalVLock::Simple};
constexpr Region kChina = {"CHINA", false, false, true, SecamRevote::Always, false, false, false,
                           Mode23::DecisionB, PalVLock::None};

// Each call overwrites tv.detectedMode, so after a repeated vote the shared state holds the later
// one, even when the decision returned differs from it.
uint8_t vote() { return tv.detectedMode = drvif_vdc_detect_mode(1); }
bool vlock(uint8_t times) { return fwif_tv_autoscan_check_new_vlock(times) == 1; }
uint32_t new358() { return drvif_vdc_get_burst_flag(0); }

// Confirms a ZPAL_I vote. The noise is read once, after VDC_PAL has been set again, and that one
// value drives the upper limit of 182, the count of the second V lock check and the extra burst
// test above 79.
uint8_t pal_decision(const Region& r)
{
    drvif_vdc_set_mode(VDC_PAL);
    const uint8_t nP = drvif_vdc_get_noise_level();
    printf("the pal noise  ... %x\n", nP);
    if (nP > 182)
        return ZMODE_STD_ERROR;
    if (r.palVLock == PalVLock::WithReset && !vlock(2)) {
        printf("the pal detect but the soft  reset is on  ...");
        drvif_vdc_soft_reset();
        drvif_vdc_set_mode(VDC_PAL);
        Vl_Sleep(400);
        // The lower noise faces the higher count: nP = 16 asks for 5, nP = 17 for 3. The value
        // dates from before the soft reset.
        if (!vlock(nP < 17 ? 5 : 3)) {
            printf("the pal detect but the soft  reset is on , the new vlock is not lock ...");
            return ZMODE_STD_ERROR;
        }
    } else if (r.palVLock == PalVLock::Simple && !vlock(2)) {
        return ZMODE_STD_ERROR;
    }
    // Noise from 80 to 182 gets three reads of the burst flag, and two set reads turn the result
    // into a 525-line one. Reads of 1, 0 and 1 give set = 2 and return ZMODE_525_STD, while a
    // single set read still ends as ZPAL_I.
    if (nP > 79) {
        Vl_Sleep(200);
        printf("the pal noise is too big so to do one  ... %x\n", drvif_vdc_get_noise_level());
        int set = 0;
        for (int i = 0; i < 3; ++i) {
            printf("VDC_VIDEO_STATUS_REG2_VADDR=%x ??????........... \n",
                   unsigned(drvif_vdc_get_status(VDC_STATUS_REG2)));
            set += new358() != 0 ? 1 : 0;
            Vl_Sleep(5);
        }
        if (set > 1)
            return ZMODE_525_STD;
    }
    printf("pal detect ");
    return ZPAL_I;
}

// palFlag is null when the caller has not read that status; its line is then left out.
void log_secam(uint8_t burst, uint32_t s, uint8_t n, const uint32_t* palFlag)
{
    printf("the secam detect ,average_burst=%x ??????........... \n", burst);
    printf("the new secam detect ,new_secam_flag=%x ??????........... \n", unsigned(s));
    if (palFlag != nullptr)
        printf("the secam detect ,pal_flag=%x ??????........... \n", unsigned(*palFlag));
    printf("the secam detect ,AScan_Noise_stas=%x ??????........... \n", n);
}

// The flag picks the standard and the noise says whether to believe it: a clear flag gives ZPAL_I
// below 32, a set flag ZSECAM below 48. Noise 40 is therefore ZSECAM with the flag and an error
// without it. The decoder's mode is not changed.
uint8_t secam_decision_a(uint8_t n)
{
    const uint8_t burst = drvif_vdc_get_burst_mag();
    const uint32_t s = drvif_vdc_get_burst_flag(2);
    log_secam(burst, s, n, nullptr);
    if (burst < 8 && s == 0 && n < 21)
        return ZPAL_I;
    if (s == 0 && n < 32) {
        printf("the pal i detect  the secam flag is off");
        return ZPAL_I;
    }
    if (s != 0 && n < 48) {
        printf("the secam  detect  the secam flag is on");
        return ZSECAM;
    }
    return ZMODE_STD_ERROR;
}

// Undoes both settings that secam_decision_b makes; mode and levels have to change together.
void decoder_back_to_pal()
{
    drvif_vdc_set_mode(VDC_PAL);
    drvif_vdc_set_std_levels(VDC_PAL);
}

// Burst and flags are read in SECAM mode after 100 ms, but n is still the noise measured before
// the switch. Every result except ZSECAM puts the decoder back to PAL, so a new return path needs
// decoder_back_to_pal() as well.
uint8_t secam_decision_b(uint8_t n)
{
    drvif_vdc_set_mode(VDC_SECAM);
    drvif_vdc_set_std_levels(VDC_SECAM);
    Vl_Sleep(100);
    const uint8_t burst = drvif_vdc_get_burst_mag();
    const uint32_t s = drvif_vdc_get_burst_flag(2);
    const uint32_t p = drvif_vdc_get_status(VDC_STATUS_PAL);
    log_secam(burst, s, n, &p);
    if (burst < 8 && s == 0 && n < 21) {
        decoder_back_to_pal();
        return ZPAL_I;
    }
    if (s == 0 && n < 32) {
        printf("the pal i detect\tthe secam flag is off");
        decoder_back_to_pal();
        return ZPAL_I;
    }
    // The PAL status must be clear in addition to the SECAM flag being set. In exchange, noise up
    // to 159 is accepted, where secam_decision_a stops at 47.
    if (s != 0 && n < 160 && p == 0) {
        printf("the secam  detect  the secam flag is on");
        return ZSECAM;
    }
    decoder_back_to_pal();
    return ZMODE_STD_ERROR;
}

// The +375 kHz test of a PAL-N vote: the carrier may be a PAL I channel
// tuned low.
uint8_t pal_n_step_test(uint32_t f)
{
    // Without the flag the test ends before the tuner moves, and tv.channel stays as pal_step left
    // it.
    if (new358() == 0)
        return ZMODE_STD_ERROR;
    // The step starts from the requested f, not from the offset-corrected tv.scanFreq: f =
    // 100000000 gives 100375000. tv.channel keeps the stepped frequency and ZPAL_I on each return
    // below, while tv.scanFreq is not touched.
    tv.channel.frequency = f + kPalNStepHz;
    tv.channel.standard = ZPAL_I;
    drvif_ifd_set_scanchannel(&tv.channel);
    const uint8_t mode = vote();
    const uint8_t noise = drvif_vdc_get_noise_level();
    printf("the tuner set pal the frq is +4  but may be the pal i  mode is ... %x\n", mode);
    printf("the tuner set pal but may be the pal n  ,the noise... %x\n", noise);
    if (mode != ZPAL_I)
        return ZMODE_525_STD;
    printf("he tuner set pal but may be the pal n ,the new v lock=... %x\n",
           unsigned(drvif_vdc_get_status(VDC_STATUS_NEW_VLOCK)));
    if (drvif_vdc_get_status(VDC_STATUS_NEW_VLOCK) == 0)
        return ZMODE_STD_ERROR;
    printf("pal the frq +4 detect ");
    return ZPAL_I;
}

// The checks run from top to bottom and the first match returns. A vote that misses its noise
// limit drops through to the later checks and, if none takes it, ends as ZMODE_STD_ERROR.
uint8_t decision_pass(const Region& r, uint32_t f)
{
    uint8_t mode = vote();
    printf("TV AUTO SCAN mode is NTSC443 or SECAM 1=... %x\n", mode);
    // This first reading serves the limits tested with n and is not renewed after a repeated vote.
    // The ZNTSC_50 check and the second ZPAL_N check read the noise afresh instead.
    const uint8_t n = tv.palNoise = drvif_vdc_get_noise_level();
    printf("TV AUTO SCAN mode is NTSC443 or SECAM noise ... %x\n", n);
    printf("VDC_VIDEO_STATUS_REG2_VADDR = %x\n", unsigned(drvif_vdc_get_status(VDC_STATUS_REG2)));
    printf("VDC_VIDEO_STATUS_REG3_VADDR = %x\n", unsigned(drvif_vdc_get_status(VDC_STATUS_REG3)));

    if (r.revote == SecamRevote::CleanNoColour && mode == ZSECAM && n < 16) {
        Vl_Sleep(100);
        if (drvif_vdc_get_status(VDC_STATUS_COLOR_LOCK) == 0) {
            Vl_Sleep(100);
            mode = vote();
        }
    } else if (r.revote == SecamRevote::Always && mode == ZSECAM) {
        Vl_Sleep(500);
        mode = vote();
        printf("TV AUTO SCAN mode is NTSC443 or SECAM 2= ... %x\n", mode);
    }

    if (mode == ZNTSC)
        return r.ntscIs16 ? uint8_t(ZNTSC) : uint8_t(ZMODE_525_STD);
    if (mode == ZNTSC_443 && (!r.ntsc443Clean || n < 7)) {
        Vl_Sleep(200);
        printf("VDC_VIDEO_STATUS_REG1_VADDR=%x ??????........... \n", unsigned(drvif_vdc_get_status(VDC_STATUS_REG1)));
        if (drvif_vdc_get_status(VDC_STATUS_COLOR_LOCK) == 0)
            return ZMODE_525_STD;
        // Only the second flag on its own confirms ZNTSC_443. With both flags set, or neither, the
        // result is ZMODE_525_STD.
        const uint32_t f358 = new358(), f443 = drvif_vdc_get_burst_flag(1);
        printf("[VDC] new358 flag = %x, new443 flag = %x \n", unsigned(f358), unsigned(f443));
        if (f358 == 0 && f443 != 0) {
            printf("[VDC] ZNTSC_443 return ");
            return ZNTSC_443;
        }
        printf("[VDC] ZMODE_525_STD return ");
        return ZMODE_525_STD;
    }
    // Below noise 7 the vote is settled here, by V lock or by burst flag depending on the region.
    // From 7 on it falls through to the second ZPAL_N check and its frequency step.
    if (mode == ZPAL_N && n < 7) {
        if (r.vlockChecks)
            return vlock(2) ? uint8_t(ZPAL_N) : uint8_t(ZMODE_STD_ERROR);
        const uint32_t f358 = new358();
        printf("[VDC] the vd mode is pal-n the new358 flag = %x \n", unsigned(f358));
        return f358 != 0 ? uint8_t(ZPAL_N) : uint8_t(ZMODE_STD_ERROR);
    }
    if (mode == ZSECAM) {
        switch (r.mode23) {
        case Mode23::DecisionA:
            // The conditional covers the whole && expression, and vlock(2) is not run at all when
            // the noise is 161 or more.
            return n < 161 && vlock(2) ? secam_decision_a(n) : uint8_t(ZMODE_STD_ERROR);
        case Mode23::VLock: return n < 161 && vlock(2) ? uint8_t(ZSECAM) : uint8_t(ZMODE_STD_ERROR);
        case Mode23::Direct32: return n < 32 ? uint8_t(ZSECAM) : uint8_t(ZMODE_STD_ERROR);
        case Mode23::DecisionB: return n < 161 ? secam_decision_b(n) : uint8_t(ZMODE_STD_ERROR);
        }
    }
    if (mode == ZPAL_I)
        return pal_decision(r);
    if (mode == ZNTSC_50 && drvif_vdc_get_noise_level() < 6) {
        if (r.vlockChecks && !vlock(2))
            return ZMODE_STD_ERROR;
        printf("ntsc50 detect ");
        return ZPAL_I;
    }
    if (mode == ZPAL_N && drvif_vdc_get_noise_level() < 20) {
        if (r.vlockChecks && !vlock(2))
            return ZMODE_STD_ERROR;
        if (r.europeSetup)
            printf("[VDC] the vd mode is pal-n the new358 flag = %x \n", unsigned(new358()));
        else
            printf("the vd mode is pal n the flag358=%x ??????........... \n",
                   unsigned(drvif_vdc_get_status(VDC_STATUS_REG2)));
        return pal_n_step_test(f);
    }
    if (mode == ZPAL_M)
        return ZMODE_525_STD;
    return ZMODE_STD_ERROR;
}

uint8_t pal_step(const Region& r, uint32_t f)
{
    printf("[ATV][Scan]fwif_tv_autoscan_PAL_funtion_%s", r.name);
    printf("[ATV][Scan][PAL]Set RF frq %d\n", int(f));
    fw_tv_SetFieldModeByModeIndex();
    atv::scan_tune(ZPAL_I, f);
    int offset = 0;
    if (drvif_ifd_get_cr_coarse_lock(&offset) == 0)
        return ZMODE_NO_CARRIER;
    printf("[ATV][Scan][PAL]Set RF frq %d with offset %d\n", int(f), offset);
    // The 64-bit sum lets a negative offset lower the frequency. With f = 200000000 and an offset
    // of -2000, 199998000 is stored and, as 2000 exceeds 1500, tuned again; an offset of 1000 is
    // stored without a retune.
    tv.channel.frequency = tv.scanFreq = uint32_t(int64_t(f) + offset);
    if (abs(offset) > kRetuneOffsetHz)
        drvif_ifd_set_scanchannel(&tv.channel);
    if (drvif_ifd_get_cr_fine_lock(&offset) == 0)
        return ZMODE_NO_CARRIER;
    int zeroReads = 0;
    if (r.mtdPoll) {
        uint8_t state = 0;
        for (int i = 0; i < kMtdPolls; ++i) {
            state = drvif_ifd_get_mtd_status();
            if (state != 0)
                break;
            ++zeroReads;
            Vl_Sleep(10);
        }
        if (state == kMtdPositive)
            return ZMODE_STD_ERROR;
    }
    if (r.europeSetup) {
        drvif_vdc_set_vsync_cntl_mode(0);
        drvif_vdc_set_cstate(2);
    }
    if (r.chinaSetup) {
        drvif_vdc_set_r9220_group(0);
        drvif_vdc_prefer_secam(0);
    }
    drvif_vdc_set_mode(VDC_PAL);
    drvif_ifd_set_audio_bp(24);
    if (drvif_ifd_get_agc_lock() != 1)
        printf("agc no lock!! ");
    drvif_vdc_set_field_mode(0);
    // Time slept in the poll is taken off this wait, so both together stay at 400 ms: three zero
    // reads leave 370. With at most 15 polls the rest is 250 or more; over 40 polls would make it
    // negative before the cast.
    Vl_Sleep(uint32_t(400 - 10 * zeroReads));
    if (!r.europeSetup)
        printf("pal tuner is lock");
    fwif_tv_autoscan_print_status();
    // Field mode 0 was forced for the lock test, so the failure path restores the normal one
    // before it returns.
    if (fw_tv_IsVdcLocked(1) != 1) {
        fw_tv_SetFieldModeByModeIndex();
        return ZMODE_NO_HV_LOCK;
    }
    printf("tuner and vd is lock ok %d\n", int(f));
    return decision_pass(r, f);
}

}  // namespace

uint8_t fwif_tv_autoscan_PAL_funtion_EUROPE(uint32_t f) { return pal_step(kEurope, f); }
uint8_t fwif_tv_autoscan_PAL_funtion_USA(uint32_t f) { return pal_step(kUsa, f); }
uint8_t fwif_tv_autoscan_PAL_funtion_ALL(uint32_t f) { return pal_step(kAll, f); }
uint8_t fwif_tv_autoscan_PAL_funtion_CHINA(uint32_t f) { return pal_step(kChina, f); }

// The decoder registers are reset before the region is looked at. A region value outside the four
// cases returns 0 without tuning.
uint8_t fwif_tv_autoscan_PAL(uint32_t f)
{
    drvif_vdc_tv_reset_reg();
    switch (fw_tv_GetRegion()) {
    case TV_REGION_ALL: return fwif_tv_autoscan_PAL_funtion_ALL(f);
    case TV_REGION_CHINA: return fwif_tv_autoscan_PAL_funtion_CHINA(f);
    case TV_REGION_EUROPE: return fwif_tv_autoscan_PAL_funtion_EUROPE(f);
    case TV_REGION_USA: return fwif_tv_autoscan_PAL_funtion_USA(f);
    default: return 0;
    }
}
