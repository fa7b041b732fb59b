// IF demodulator channel set-up and scan.
#include "tuning/ifd/ifd_channel.h"

#include <cstdio>

#include "platform/io_reg.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_task.h"
#include "tuning/ifd/ifd_debug.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_lock.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/ifd/ifd_tasks.h"
#include "tuning/upper_ops.h"

// Sets the tuner and the IF demodulator up for a channel. The channel entry points choose a const
// Setup row by video standard, and run_setup carries out the steps in that row's order; the entry
// point then tunes, loads the AGC limits of the band and presets the clamp where needed. This flag
// is shared state: it picks the scan or the normal value of each Pick and the frequency that
// drvif_ifd_set_band_agc reads back. Helpers take IfdLock again while their caller holds it, so
// the lock has to nest within one thread.
uint8_t g_ifd_scanning;

// Entries 0-8 share one set of taps and 9-11 another; 12, 13 and 14 have their own. Entry 0
// differs from 1-8 only in being loaded switched off.
const int16_t ifd_group_delay_table[IFD_GROUP_DELAY_ENTRIES][IFD_GROUP_DELAY_TAPS] = {
#define IFD_GD_A                                                                                                   \
    {42, -32, -41, 226, 719, 287, -234, 26, 191, -343, 330, -233, 117, -26, -25, 44, -44, 36, -27, 18, -10, 4, 0, -3, \
     4, -4, 3, -2, 1, -1, 0, 0, 0, 0}
#define IFD_GD_B                                                                                                   \
    {38, -12, -25, -34, 326, 519, 447, -239, -75, 134, 82, -358, 389, -226, 24, 101, -133, 114, -76, 39, -8, -11, 18, \
     -17, 13, -10, 7, -4, 1, 2, -3, 4, -3, 0}
    IFD_GD_A, IFD_GD_A, IFD_GD_A, IFD_GD_A, IFD_GD_A, IFD_GD_A, IFD_GD_A, IFD_GD_A, IFD_GD_A,
    IFD_GD_B, IFD_GD_B, IFD_GD_B,
#undef IFD_GD_A
#undef IFD_GD_B
    {35, -94, 156, -215, 278, -288, 138, 159, 456, 621, -179, -199, 247, -42, -128, 110, 2, -65, 37, 3, -23, 17, -2,
     -9, 9, -3, -4, 5, -2, -2, 3, -1, -1, 0},
    {23, 16, -22, -35, 176, 507, 579, 125, -188, 35, 129, -166, 18, 97, -122, 75, -19, -12, 22, -23, 18, -12, 4, 1,
     -2, 2, -2, 2, -1, 2, -1, 0, 0, -2},
    {0, 0, 0, 0, 2, 0, -4, 8, -8, -4, 26, -40, 20, 48, -150, 244, 740, 244, -150, 48, 20, -40, 26, -4, -8, 8, -4, 0,
     2, 0, 0, 0, 0, 0},
};

namespace {

constexpr uint32_t kSampleClock = 540000;  // 54 MHz in 100 Hz units
constexpr uint32_t kNcoBits = 20;
// One unit below half the sampling clock (540000 / 2 = 270000), so an IF counts as low only while
// it lies under 27 MHz.
constexpr uint32_t kLowIfMax = 269999;
constexpr uint32_t kHzPerUnit = 100;
constexpr uint32_t kSetChannelCrRange = 606;
constexpr uint32_t kAgcRestartMs = 30;
constexpr uint32_t kScanSettleMs = 20;
constexpr uint32_t kScanClampSettleMs = 5;
constexpr uint32_t kClampPresetPositive = 0x100;
constexpr uint32_t kClampPresetNegative = 0x3a00;
constexpr uint32_t kClampLimitRunning = 0x1fff;
constexpr uint32_t kClampPresetRunning = 0x3500;
constexpr uint32_t kAgcHold = 254;  // whole 0xb8032100
constexpr uint32_t kAudioBpMode = 2;
constexpr uint8_t kStdPositiveL = 39;
constexpr uint8_t kStdPositiveL1 = 55;
constexpr uint8_t kBandLast = IFD_BANDS - 1;

bool positive_standard(uint8_t s) { return s == kStdPositiveL || s == kStdPositiveL1; }

TUNER_MODULE* tuner() { return ifd_active_tuner(); }
const IFD_USER_DATA& block() { return g_ifd_user_data; }

// ---- the set-up routines, one table row per step ----

enum class Step : uint8_t {
    // A row's order array has to close with End, because run_setup checks no bound. Places left
    // unfilled in the array are zero, which is Standard and not End.
    Standard, If, Print, IfPath, CrLoopGain, R084, VideoFilter, Nco, EqB, R480, EqA, R600, R040, Spectrum, R110,
    R114, R118, R0cc, R144, R148, AgcHold, R100, GroupDelay, End,
};

// A value of the scan and of the other entry points.
struct Pick {
    uint8_t normal;
    uint8_t scanning;
    // Reads the flag at the moment of the call, so the rows can stay const; a Scanning object has
    // to be alive while the set-up runs.
    uint8_t get() const { return g_ifd_scanning ? scanning : normal; }
};
constexpr Pick same(uint8_t v) { return {v, v}; }

constexpr uint8_t kEqBOff = 0xff;  // equaliser B switched off

// Fields that name a table of the block hold an index into it, not the value, so another active
// block changes the result without touching these rows. The r480, r114, r144, r148, r084 and r100
// fields are written as they stand.
struct Setup {
    const char* name;
    Pick standard;  // tuner standard of the pair
    uint8_t kind;
    Pick ifIndex;
    bool ifFromTuner;  // the tuner's IF replaces the block's
    uint8_t prints;
    Pick crLoopGain;
    bool crLoopGainLowIfOnly;
    uint16_t r084Hi, r084Lo;
    Pick videoFilter;
    uint8_t ncoInvert;
    Pick eqB;  // eq_b_table index or kEqBOff
    uint8_t r480;
    uint8_t eqA;
    uint8_t r600;
    bool spectrumHighIf;  // (not low IF) xor (F != 0); else low IF xor (F == 1)
    uint8_t r114;
    uint8_t r118;
    uint8_t r144a, r144b;
    uint16_t r148Hi, r148Lo;
    uint8_t r100;
    uint8_t groupDelay;
    bool groupDelayAlways;  // else only while no group-delay mode is chosen
    // The longest lists take 23 places with End included, so one more step still fits.
    Step order[24];
};

using S = Step;
// If comes before IfPath, CrLoopGain, Nco and Spectrum, which use the frequency and the low-IF
// decision it makes; placed earlier they would see 0 Hz and a high IF.
#define IFD_ORDER_HIGH_IF_HEAD S::Standard, S::If, S::Print, S::IfPath, S::CrLoopGain
#define IFD_ORDER_STD16                                                                                            \
    {S::Standard, S::If, S::Print, S::IfPath, S::Spectrum, S::CrLoopGain, S::VideoFilter, S::Nco, S::R084, S::EqA, \
     S::R600, S::R040, S::R480, S::EqB, S::R114, S::R118, S::R0cc, S::R144, S::R148, S::AgcHold, S::R100,         \
     S::GroupDelay, S::End}

// The one row that loads its group delay even when a sound group has been chosen. Its order has no
// R084 step, so the two zeros for it are not written.
const Setup kStd31 = {
    "std31", same(0), 7, same(1), false, 1, same(0), true, 0, 0, same(0), 0, same(kEqBOff), 1, 0, 0, false, 0, 0,
    173, 189, 256, 336, 0, 0, true,
    {IFD_ORDER_HIGH_IF_HEAD, S::VideoFilter, S::Nco, S::EqB, S::R480, S::EqA, S::R600, S::R040, S::Spectrum, S::R114,
     S::R118, S::R144, S::R148, S::AgcHold, S::R100, S::GroupDelay, S::End}};
// The one row that asks the tuner for its IF, takes the spectrumHighIf form and has an R110 step.
// Like kStd39 it leaves out AgcHold.
const Setup kStd55 = {
    "std55", same(3), 6, same(7), true, 1, same(3), true, 0x8000, 4096, same(6), 1, same(kEqBOff), 0, 4, 2, true, 1,
    2, 178, 194, 33152, 2048, 1, 3, false,
    {IFD_ORDER_HIGH_IF_HEAD, S::R084, S::VideoFilter, S::Nco, S::EqB, S::R040, S::Spectrum, S::R480, S::EqA, S::R600,
     S::R110, S::R114, S::R144, S::R148, S::R118, S::R0cc, S::R100, S::GroupDelay, S::End}};
const Setup kStd39 = {
    "std39", same(2), 5, same(6), false, 1, same(2), true, 0x8000, 4096, same(5), 1, same(kEqBOff), 0, 4, 2, false,
    1, 2, 178, 194, 33152, 2048, 1, 3, false,
    {IFD_ORDER_HIGH_IF_HEAD, S::R084, S::VideoFilter, S::Nco, S::EqB, S::R040, S::Spectrum, S::R480, S::EqA, S::R600,
     S::R114, S::R144, S::R148, S::R118, S::R0cc, S::R100, S::GroupDelay, S::End}};
// Scanning differs here only in equaliser B: entry 3 normally, off during a scan.
const Setup kDefault = {
    "default", same(1), 4, same(5), false, 1, same(2), true, 0x8000, 4096, same(4), 1, {3, kEqBOff}, 1, 1, 1, false,
    0, 1, 181, 197, 32896, 2451, 0, 3, false,
    {IFD_ORDER_HIGH_IF_HEAD, S::R084, S::VideoFilter, S::Nco, S::EqB, S::R040, S::Spectrum, S::R480, S::EqA, S::R600,
     S::R114, S::R144, S::R148, S::R118, S::R0cc, S::AgcHold, S::R100, S::GroupDelay, S::End}};
// Scanning swaps five values: tuner standard 0 for 254, IF index 1 for 8, loop gain 2 for 4, video
// filter 4 for 7, and equaliser B entry 0 for off.
const Setup kStd16Sub0 = {"std16_sub0", {0, 254}, 4, {1, 8}, false, 1, {2, 4}, false, 0x6c00, 512, {4, 7}, 1,
                          {0, kEqBOff}, 1, 0, 0, false, 0, 0, 173, 189, 256, 336, 0, 0, false, IFD_ORDER_STD16};
const Setup kStd16 = {"std16", same(0), 0, same(1), false, 2, same(0), false, 0x6c00, 512, same(0), 1, {0, kEqBOff},
                      1, 0, 0, false, 0, 0, 173, 189, 256, 336, 0, 0, false, IFD_ORDER_STD16};
#undef IFD_ORDER_HIGH_IF_HEAD
#undef IFD_ORDER_STD16

void load_eq_b(uint8_t index)
{
    // The test for kEqBOff comes first so that 0xff never indexes the table. A load that reports
    // failure also leaves the equaliser off, and the enable is set only after the coefficients are
    // in.
    if (index == kEqBOff || !ifd_load_eq_b_ref(block().eq_b_table[index])) {
        ifd_set_eq_b_enable(0);
        return;
    }
    ifd_set_eq_b_enable(1);
}

void run_setup(const Setup& s)
{
    const IFD_USER_DATA& u = block();
    TUNER_MODULE* m = tuner();
    uint32_t ifFreq = 0;
    bool lowIf = false;
    const bool flagOne = u.tuner.ifSpectrumFlag == 1;
    const bool flagSet = u.tuner.ifSpectrumFlag != 0;
    // Read once because two steps, R118 and R0cc, derive their fields from the same selector.
    const uint16_t r118 = u.r118_sel[s.r118];
    for (const Step* step = s.order; *step != Step::End; ++step) {
        switch (*step) {
        case Step::Standard: m->SetStandardMode(m, s.standard.get(), s.kind); break;
        case Step::If:
            ifFreq = u.tuner.ifFreq[s.ifIndex.get()];
            if (s.ifFromTuner)
                m->GetIfFreqHz(m, &ifFreq);
            // An IF of 389000 (38.9 MHz) is above 269999 and takes the high-IF path. The test
            // follows the tuner's answer, so it judges the frequency really used.
            lowIf = ifFreq <= kLowIfMax;
            break;
        case Step::Print:
            for (uint8_t i = 0; i < s.prints; ++i)
                ifd_debug(IFD_DEBUG_OTHERS, "curTunerIFVal=%d\n", int(ifFreq));
            break;
        case Step::IfPath:
            ifd_set_low_if_path(lowIf ? 1 : 0);
            ifd_set_if_input_mode(lowIf ? 1 : 0);
            break;
        case Step::CrLoopGain:
            // With crLoopGainLowIfOnly set, a high IF leaves the loop gain as it was before the
            // set-up.
            if (lowIf || !s.crLoopGainLowIfOnly)
                ifd_set_cr_loop_gain(u.cr_loop_gain_sel[s.crLoopGain.get()]);
            break;
        case Step::R084: ifd_set_r084(s.r084Hi, s.r084Lo); break;
        case Step::VideoFilter: ifd_load_video_filter_ref(1, u.video_filter[s.videoFilter.get()]); break;
        case Step::Nco: ifd_set_if_nco(s.ncoInvert, drvif_ifd_if_to_nco(ifFreq)); break;
        case Step::EqB: load_eq_b(s.eqB.get()); break;
        case Step::R480: ifd_set_r480_b16(s.r480); break;
        case Step::EqA: ifd_load_eq_a_ref(1, u.eq_a_table[s.eqA]); break;
        case Step::R600: ifd_set_r600_b0(u.r600_b0_sel[s.r600]); break;
        case Step::R040: ifd_set_r040_b4(u.r040_b4); break;
        case Step::Spectrum:
            // With a high IF and flag 0 the first form gives true and the second false. The forms
            // also read the flag differently: a value of 2 counts as set in the first but not in
            // the second, which looks for exactly 1.
            ifd_set_spectrum_invert(s.spectrumHighIf ? (!lowIf != flagSet) : (lowIf != flagOne));
            break;
        case Step::R110: ifd_set_r110_b0(u.r110_b0); break;
        case Step::R114: ifd_set_r114_b0(s.r114); break;
        case Step::R118:
            ifd_set_r118_b0(r118);
            ifd_set_r118_b12(r118);
            break;
        // A selector of 200 gives 7, 100 and 52. It has to be at least 96, since the subtraction
        // is unsigned.
        case Step::R0cc: ifd_set_r0cc(7, r118 >> 1, r118 / 2u - 48u); break;
        case Step::R144: ifd_set_r144(s.r144a, s.r144b); break;
        case Step::R148: ifd_set_r148(s.r148Hi, s.r148Lo); break;
        case Step::AgcHold: IoReg_Write32(IFD_REG(0x100), kAgcHold); break;
        case Step::R100: ifd_set_r100_b0(s.r100); break;
        case Step::GroupDelay:
            // A chosen sound group has loaded its own entry, which this step must not overwrite.
            // Set-channel and scan reset the mode to none beforehand, so they get the row's entry;
            // automatic mode does not, so the choice survives it.
            if (s.groupDelayAlways || ifd_drv_state.group_delay_mode == IFD_GROUP_DELAY_NONE)
                drvif_ifd_load_group_delay_sel(u.group_delay_sel[s.groupDelay]);
            break;
        case Step::End: break;
        }
    }
}

enum class Entry { SetChannel, ScanChannel, AutoMode };

// The set-up routine of a standard for an entry point.
void (*setup_of(const IFD_CHANNEL_PARAM& p, Entry e))()
{
    switch (p.standard) {
    case 16:
        // Automatic mode uses the plain standard 16 set-up even for sub_mode 0.
        return p.sub_mode == 0 && e != Entry::AutoMode ? drvif_ifd_setup_std16_sub0 : drvif_ifd_setup_std16;
    case 17:
    case 19: return drvif_ifd_setup_std16;
    // A scan treats standard 31 like the default standards; only the other two entry points use
    // its own row.
    case 31: return e == Entry::ScanChannel ? drvif_ifd_setup_default : drvif_ifd_setup_std31;
    case kStdPositiveL: return drvif_ifd_setup_std39;
    case kStdPositiveL1: return drvif_ifd_setup_std55;
    default: return drvif_ifd_setup_default;
    }
}

// Dereferences the tuner, so the callers test drvif_ifd_tuner_ready() first.
void set_channel_flag(const IFD_CHANNEL_PARAM& p) { tuner()->channelFlag = p.scan_flag == 1 ? 1 : 0; }

void check_clamp_mode(uint8_t mode)
{
    // Writes only on a change, so a mode already in force is not set again.
    if (ifd_get_clamp_mode() != mode)
        ifd_set_clamp_mode(mode);
}

// The scanning flag of an entry point, restored when it ends.
class Scanning {
public:
    // The destructor also runs on an early return. Where the object is declared after the IfdLock,
    // it is destroyed first, so the flag is restored with the lock still held.
    explicit Scanning(uint8_t v) : saved_(g_ifd_scanning) { g_ifd_scanning = v; }
    ~Scanning() { g_ifd_scanning = saved_; }

private:
    uint8_t saved_;
};

}  // namespace

// ---- entry points -------------------------------------------------------------------

void drvif_ifd_set_setchannel(const IFD_CHANNEL_PARAM* p)
{
    IfdLock g;
    ifd_debug(IFD_DEBUG_SET_CH, "drvif_ifd_set_setchannel(%x, %d)\n", p->standard, int(p->frequency));
    if (!drvif_ifd_tuner_ready())
        return;
    TUNER_MODULE* m = tuner();
    set_channel_flag(*p);
    // Whole units of 100 Hz: 203250000 Hz becomes 2032500, and a remainder is dropped.
    const uint32_t f = p->frequency / kHzPerUnit;
    uint32_t curFreq = 0, curStandard = 0, curKind = 0;
    m->GetRfFreqHz(m, &curFreq);
    m->GetStandardMode(m, &curStandard, &curKind);
    // Same frequency, standard and kind: the demodulator is left running untouched, though
    // channelFlag has already been updated.
    if (curFreq == f && curStandard == p->standard && curKind == p->sub_mode)
        return;

    // Tracking and the AGC task stay off while the tuner moves, so neither works on a signal in
    // transition; both are started again at the end.
    drvif_ifd_set_tracking(0);
    drvif_ifd_agc_task_stop(1);
    if (f != g_afc_curr_freq)
        ifd_set_r48c_b4(1);
    // AFC starts afresh from the new frequency, as both its current and its base value.
    g_afc_curr_freq = g_afc_base_freq = f;
    g_afc_stage_count = 0;
    g_afc_hv_unlock_cnt = IFD_AFC_HV_UNLOCK_MAX;
    // Has to precede the set-up, whose GroupDelay step would otherwise skip the standard's own
    // entry.
    ifd_drv_state.group_delay_mode = IFD_GROUP_DELAY_NONE;
    {
        Scanning scanning(0);
        ifd_drv_state.cur_standard = p->standard;
        setup_of(*p, Entry::SetChannel)();
        ifd_debug(IFD_DEBUG_SET_CH, "tuner_freq=%d\n", int(f));
        // Tuning precedes drvif_ifd_set_band_agc, which reads the frequency back from the tuner to
        // find the band.
        m->SetRfFreqHz(m, f);
        drvif_ifd_set_band_agc();
        check_clamp_mode(block().clamp_mode);
        drvif_ifd_clamp_preset(positive_standard(p->standard) ? 1 : 0);
    }
    drvif_ifd_set_tracking(1);
    ifd_set_cr_freq_range(kSetChannelCrRange);
    ifd_set_r200(20, 1, 1);
    // The hold bit is cleared only after the settle time, and unconditionally, whether or not this
    // call raised it.
    Vl_Sleep(block().tune_settle_ms);
    ifd_set_r48c_b4(0);
    // The AGC work resumes from the timer 30 ms later, not within this call.
    g_tuningScalerControlOps->timerRestart(SCALER_TIMER_IFD_AGC, kAgcRestartMs, drvif_ifd_agc_timer);
}

void drvif_ifd_set_scanchannel(const IFD_CHANNEL_PARAM* p)
{
    IfdLock g;
    uint8_t positive = 0;
    // Both fields are reset before the tuner test, so a scan call forgets the current standard and
    // sound group even when it returns early.
    ifd_drv_state.cur_standard = IFD_STANDARD_NONE;
    ifd_drv_state.group_delay_mode = IFD_GROUP_DELAY_NONE;
    const uint32_t f = p->frequency / kHzPerUnit;
    ifd_debug(IFD_DEBUG_SCAN_CH, "drvif_ifd_set_scanchannel(%x, %d)\n", p->standard, int(p->frequency));
    if (!drvif_ifd_tuner_ready())
        return;
    TUNER_MODULE* m = tuner();
    set_channel_flag(*p);
    // Nothing in this routine turns tracking on again; a later set-channel that really retunes, or
    // a fine tune, does.
    drvif_ifd_set_tracking(0);
    ifd_set_r0c8_b0(1);
    drvif_ifd_agc_task_stop(15);
    uint32_t curFreq = 0, curStandard = 0, curKind = 0;
    // The scan compares with the tuner's search frequency, which it also sets below, and not with
    // the normal one.
    m->GetRfFreqSearchHz(m, &curFreq);
    m->GetStandardMode(m, &curStandard, &curKind);
    if (curFreq == f && curStandard == p->standard && curKind == p->sub_mode) {
        ifd_set_r0c8_b0(0);  // as a full scan set-up leaves it
        return;
    }
    // Stays in force to the end of the routine, because drvif_ifd_set_band_agc needs it as well as
    // the set-up.
    Scanning scanning(1);
    setup_of(*p, Entry::ScanChannel)();
    if (positive_standard(p->standard))
        positive = 1;
    m->SetRfFreqSearchHz(m, f);
    drvif_ifd_set_band_agc();
    Vl_Sleep(kScanSettleMs);
    check_clamp_mode(block().scan_clamp_mode);
    // The preset sleeps about 2 ms, so it is done only when the modulation sense differs from the
    // last completed scan. Standard 39 after a default one gives 1 against 0 and presets; a second
    // 39 in a row skips it.
    if (positive != ifd_drv_state.scan_positive_mod)
        drvif_ifd_clamp_preset(positive);
    Vl_Sleep(kScanClampSettleMs);
    Vl_Sleep(block().scan_settle_ms);
    ifd_set_r0c8_b0(0);
    ifd_drv_state.scan_positive_mod = positive;
}

void drvif_ifd_set_automode(const IFD_CHANNEL_PARAM* p)
{
    IfdLock g;
    if (ifd_debug_on(IFD_DEBUG_AUTO_MODE))
        ifd_debug(IFD_DEBUG_AUTO_MODE, "drvif_ifd_set_automode(%x, %d)\n", p->standard, int(p->frequency));
    if (!drvif_ifd_tuner_ready())
        return;
    TUNER_MODULE* m = tuner();
    set_channel_flag(*p);
    // Forces the normal values even if a scan had the flag raised, and puts the flag back
    // afterwards.
    Scanning scanning(0);
    drvif_ifd_set_tracking(0);
    drvif_ifd_agc_task_stop(1);
    ifd_drv_state.cur_standard = p->standard;
    setup_of(*p, Entry::AutoMode)();
    // Tunes without comparing with the current channel. Unlike set-channel, this routine neither
    // restarts the AGC timer nor turns tracking back on.
    m->SetRfFreqHz(m, p->frequency / kHzPerUnit);
    drvif_ifd_set_band_agc();
    check_clamp_mode(block().clamp_mode);
    drvif_ifd_clamp_preset(positive_standard(p->standard) ? 1 : 0);
    Vl_Sleep(block().tune_settle_ms);
}

void drvif_ifd_set_finetune(uint32_t hz)
{
    IfdLock g;
    ifd_debug(IFD_DEBUG_SET_CH, "drvif_ifd_set_finetune(%d)\n", int(hz));
    if (!drvif_ifd_tuner_ready())
        return;
    TUNER_MODULE* m = tuner();
    drvif_ifd_set_tracking(0);
    // Only the tuner moves: the set-up, the band's AGC limits and the AFC frequencies keep their
    // earlier values.
    m->SetRfFreqHz(m, hz / kHzPerUnit);
    drvif_ifd_set_tracking(1);
}

uint8_t drvif_ifd_set_audio_bp(uint8_t standard)
{
    IfdLock g;
    ifd_debug(IFD_DEBUG_SET_CH, "***drvif_ifd_set_audio_bp(%x)\n", standard);
    constexpr uint32_t kAudioBp = IFD_REG(0x5c0);
    const uint32_t before = IoReg_Read32(kAudioBp);
    const uint8_t* sel = block().audio_bp_sel;
    // Standard 16 takes entry 0, 24 takes entry 2 and any other entry 1.
    const uint8_t value = standard == 16 ? sel[0] : standard == 24 ? sel[2] : sel[1];
    ifd_set_r5c0(value, kAudioBpMode);
    return IoReg_Read32(kAudioBp) == before ? 1 : 0;
}

// ---- group delay and equalisers by sound group ----------------------------------------

namespace {

constexpr uint8_t kNone = 0xff;
// Not an index of group_delay_sel: it asks for entry 0 directly, whatever the block holds.
constexpr uint8_t kGdOff = 0xfe;  // entry 0 switched off

struct GroupRow {
    int group;         // -1: a group other than 0, 1 and 2
    uint8_t standard;  // with `standard2`, `standard3`; kNone ends the list; 0: any other standard
    uint8_t standard2, standard3;
    uint8_t groupDelay;  // group_delay_sel index, or kGdOff
    uint8_t crLoopGain;  // cr_loop_gain_sel index or kNone
    uint8_t eqA;         // eq_a_table index or kNone
    uint8_t eqB;         // eq_b_table index, kEqBOff or kNone
};

// The first matching row wins, so the catch-all with standard 0 has to stay last. Group 1 with
// standard 22 takes group_delay_sel[3], cr_loop_gain_sel[2] and eq_a_table[2].
const GroupRow kGroupRows[] = {
    {1, 22, kNone, kNone, 3, 2, 2, kEqBOff},
    {2, 23, kNone, kNone, kGdOff, 2, 3, kEqBOff},
    {2, 22, kNone, kNone, 2, 1, 1, 1},
    {0, 22, kNone, kNone, 3, 2, 3, 3},
    {-1, 16, 17, 18, 0, 0, 0, 0},
    {-1, 19, kNone, kNone, 1, kNone, kNone, 0},
    {-1, kStdPositiveL, kStdPositiveL1, kNone, 3, 2, 4, 3},
    {-1, 0, kNone, kNone, 3, 2, 3, 3},
};

bool row_matches(const GroupRow& r, int group, uint8_t s)
{
    // Groups 3, 4 and 5 all count as other, as does a negative number.
    const bool otherGroup = group < 0 || group > 2;
    if (r.group >= 0 ? r.group != group : !otherGroup)
        return false;
    return r.standard == 0 || s == r.standard || s == r.standard2 || s == r.standard3;
}

}  // namespace

void drvif_ifd_group_delay_mode(int group)
{
    IfdLock g;
    ifd_debug(IFD_DEBUG_SET_CH, "drvif_ifd_group_delay_mode(=%x)\n", unsigned(group));
    const IFD_USER_DATA& u = block();
    const uint8_t s = ifd_drv_state.cur_standard;
    for (const GroupRow& r : kGroupRows) {
        if (!row_matches(r, group, s))
            continue;
        drvif_ifd_load_group_delay_sel(r.groupDelay == kGdOff ? 0 : u.group_delay_sel[r.groupDelay]);
        if (r.crLoopGain != kNone)
            ifd_set_cr_loop_gain(u.cr_loop_gain_sel[r.crLoopGain]);
        if (r.eqA != kNone)
            ifd_load_eq_a_ref(1, u.eq_a_table[r.eqA]);
        if (r.eqB != kNone)
            load_eq_b(r.eqB);
        break;
    }
    // Stored even when no row matched, as for group 0 with standard 16, where nothing is loaded.
    // Later set-ups then see a chosen mode until it is reset.
    ifd_drv_state.group_delay_mode = uint8_t(group);
}

// ---- helpers of the set-ups -------------------------------------------------------------

void drvif_ifd_set_band_agc()
{
    IfdLock g;
    TUNER_MODULE* m = tuner();
    if (m == nullptr)
        return;
    const IFD_USER_DATA& u = block();
    uint32_t freq = 0;
    // A scan tunes through the search frequency, so the band has to come from that one while the
    // flag is up.
    if (g_ifd_scanning)
        m->GetRfFreqSearchHz(m, &freq);
    else
        m->GetRfFreqHz(m, &freq);
    uint8_t b = 0;
    m->GetBandIndex(m, freq, &b);
    // The per-band tables have IFD_BANDS entries; a higher index from the tuner falls back to the
    // last band.
    if (b > kBandLast)
        b = kBandLast;
    if (ifd_test_r1dc_b0() == 1) {
        ifd_set_pga_min(u.pga_min_band[b]);
    } else {
        ifd_set_r180_b0(u.if_agc_band[b]);
        ifd_set_r184_b0(u.r184_band[b]);
    }
    ifd_set_rf_agc_max(u.rf_agc_max_band[b]);
    ifd_set_rf_agc_min(u.rf_agc_min_band[b]);
    // One store sets both halves of the register: 2 and 5 give 0x20005.
    IoReg_Write32(IFD_REG(0x130), (uint32_t(u.r130_b16) << 16) | u.r130_b0);
}

void drvif_ifd_set_tracking(uint8_t on)
{
    IfdLock g;
    ifd_set_r0f4_b0(on);
    ifd_set_r058_b0(on);
    ifd_set_r208_b0(on);
}

void drvif_ifd_clamp_preset(uint8_t positive)
{
    IfdLock g;
    // Only exactly 1 selects the positive value. Limit and preset get the same number for the
    // load.
    const uint32_t v = positive == 1 ? kClampPresetPositive : kClampPresetNegative;
    ifd_set_clamp_offset_limit(v);
    ifd_set_clamp_offset_preset(v);
    Vl_Sleep(1);
    // The load bit is raised and dropped again, with 1 ms before and after the rise. The running
    // values follow only then, so the load sees the preset and not them.
    ifd_set_clamp_preset_load(1);
    Vl_Sleep(1);
    ifd_set_clamp_preset_load(0);
    ifd_set_clamp_offset_limit(kClampLimitRunning);
    ifd_set_clamp_offset_preset(kClampPresetRunning);
}

uint32_t drvif_ifd_if_to_nco(uint32_t ifFreq)
{
    uint32_t folded = ifFreq > kSampleClock / 2 ? kSampleClock - ifFreq : ifFreq;
    // An IF of 389000 folds to 151000, and 151000 * 2^20 / 540000 gives 293212. The shift needs 64
    // bits, as the product exceeds 32. The IF must not be above 540000, or the unsigned fold
    // wraps.
    return uint32_t(((uint64_t(folded) << kNcoBits) / kSampleClock) & ((1u << kNcoBits) - 1));
}

void drvif_ifd_load_group_delay_sel(uint8_t index)
{
    if (index >= IFD_GROUP_DELAY_ENTRIES) {
        printf("[IFD] group delay entry %d refused (0-%d)\n", index, IFD_GROUP_DELAY_ENTRIES - 1);
        return;
    }
    // The cast hands over the signed taps bit for bit, so -32 arrives as 0xffe0.
    ifd_load_group_delay(index == 0 ? 0 : 1, reinterpret_cast<const uint16_t*>(ifd_group_delay_table[index]));
}

// Plain functions without arguments, so that setup_of can return any of them as a pointer.
void drvif_ifd_setup_std31() { run_setup(kStd31); }
void drvif_ifd_setup_std55() { run_setup(kStd55); }
void drvif_ifd_setup_std39() { run_setup(kStd39); }
void drvif_ifd_setup_default() { run_setup(kDefault); }
void drvif_ifd_setup_std16_sub0() { run_setup(kStd16Sub0); }
void drvif_ifd_setup_std16() { run_setup(kStd16); }
