// IF demodulator lock, AGC, AFC and signal tasks.
#include "tuning/ifd/ifd_tasks.h"

#include <cstdio>
#include <cstdlib>

#include "platform/io_reg.h"
#include "platform/vl_system.h"
#include "scaler/control/scaler_task.h"
#include "tuning/ifd/ifd_channel.h"
#include "tuning/ifd/ifd_debug.h"
#include "tuning/ifd/ifd_globals.h"
#include "tuning/ifd/ifd_lock.h"
#include "tuning/ifd/ifd_regs.h"
#include "tuning/ifd/ifd_startup.h"
#include "tuning/upper_ops.h"

// Keeps a tuned analogue channel locked and its levels in range. drvif_ifd_agc_task does one pass
// of gain, clamp and level control and arms a 20 ms timer that repeats it until
// drvif_ifd_agc_task_stop cancels the timer and clears the counters. Separately,
// drvif_ifd_afc_auto_tracking is called repeatedly to hold the tuner on the carrier or search
// around the base frequency, using the divider offset measured from the carrier recovery loop. The
// g_afc_ variables carry the search from call to call, with frequencies in units of 100 Hz.
// Per-band limits come from the active block, and entry points nest under one recursive lock.
uint8_t g_ifd_agc_task_cnt;
uint8_t g_ifd_sw_detect_cycle_cnt;
// Set when the clamp offset reads exactly 0x3500 and cleared once it exceeds 0x354f; readings in
// between leave it as it was.
uint8_t g_ifd_sw_detect_clamp_dead_flag;
uint8_t g_ifd_sw_detect_clamp_dead_cnt;
uint8_t g_ifd_strong_signal_off;
uint8_t g_ifd_video_level_ctl;
// Current state, 0 to 2, of the table in drvif_ifd_video_level_control. Switching the control off
// does not reset it.
int g_ifd_video_level_state;

uint32_t g_afc_base_freq;
// Frequency last chosen by the AFC, in 100 Hz units: 495.25 MHz is 4952500.
uint32_t g_afc_curr_freq;
// Calls skipped since the last AFC pass. Setting it to afc_stage_period makes the next call act at
// once.
uint8_t g_afc_stage_count;
uint8_t g_afc_hv_unlock_cnt;
// Index into g_afc_pattern of the next search step, not a sign.
uint8_t g_afc_direction;
uint8_t g_afc_range;
uint8_t g_afc_period;
int8_t g_afc_pattern[IFD_AFC_PATTERN];

// Search offsets from the base in 500 kHz steps, one row per range. Row r (from 1) uses its first
// 4 * r entries and the rest are zero, so g_afc_period must match the row. The largest step of a
// row is 2 * r, or r MHz, which is exactly the edge of afc_window.
const int8_t ifd_afc_step_table[IFD_AFC_RANGES][IFD_AFC_PATTERN] = {
    {0, -2, 0, 2},
    {0, -2, -4, -2, 0, 2, 4, 2},
    {0, -2, -4, -6, -4, -2, 0, 2, 4, 6, 4, 2},
    {0, -2, -4, -6, -8, -6, -4, -2, 0, 2, 4, 6, 8, 6, 4, 2},
};

// Recursive because entry points call each other with the lock held: AFC tracking calls the
// divider offset, the tuner lock check and the AGC task. The local static is constructed on first
// use, so static initialisation order does not matter.
std::recursive_mutex& ifd_mutex()
{
    static std::recursive_mutex m;
    return m;
}

namespace {

constexpr uint32_t kAgcPeriodMs = 20;
constexpr uint8_t kCounterMax = 255;
constexpr uint8_t kCycleMax = 10;
constexpr uint8_t kGroupDelayRun = 2;
constexpr uint8_t kClampDetectRun = 5;
constexpr uint8_t kDumpCycle = 5;
constexpr uint8_t kClampDeadRuns = 25;
constexpr uint32_t kClampDead = 0x3500;
// The gap between this and kClampDead keeps a slightly moving reading from clearing the dead flag.
constexpr uint32_t kClampAlive = 0x354f;  // above it the clamp moves
constexpr uint32_t kInputLevelMin = 257;
constexpr uint32_t kInputLevelReg = IFD_REG(0x15c);
constexpr uint32_t kInputLevelMask = 0x7ff;
constexpr uint32_t kVdcDgainReg = 0xb8019248;
constexpr uint16_t kVarFast = 0x1201;
constexpr uint16_t kVarNormalLow = 0x900;   // exclusive
constexpr uint16_t kVarNormalHigh = 0x1100;  // exclusive
constexpr uint16_t kVarSlow = 0x500;        // exclusive
constexpr uint8_t kVdcAgcLocked = 3;
constexpr uint32_t kHzPerUnit = 100;
constexpr uint32_t kSampleKhz = 54000;
constexpr uint32_t kCodeHalf = 2048;
constexpr uint32_t kCodeFull = 4096;
constexpr uint32_t kLowIfMax = 270000;
constexpr uint8_t kTunerM = 'M';
// On the scale of drvif_ifd_check_tuner_lock, value * 54000 / 65536 kHz, 364 is about 300 kHz, 606
// about 499 kHz and 182 about 150 kHz.
constexpr uint32_t kCrRangeTunerM = 364;
constexpr uint32_t kCrRangeWide = 606;
constexpr uint32_t kCrRangeFine = 182;
constexpr int kAfcStepUnits = 5000;   // 500 kHz
constexpr int kAfcWindowUnits = 10000;  // 1 MHz per range step
constexpr uint8_t kBandLast = IFD_BANDS - 1;

const IFD_USER_DATA& block() { return g_ifd_user_data; }

// Needs a non-null module. The index is capped because callers use it directly on the block's
// per-band arrays, which have IFD_BANDS entries.
uint8_t band_of(TUNER_MODULE* m)
{
    uint32_t freq = 0;
    uint8_t b = 0;
    m->GetRfFreqHz(m, &freq);
    m->GetBandIndex(m, freq, &b);
    return b > kBandLast ? kBandLast : b;
}

// ---- AGC task ----

void set_dgain(uint32_t step, uint32_t speed)
{
    ifd_set_dgain_step(step);
    ifd_set_dgain_speed(speed);
}

// Variances from 0x500 to 0x900 and from 0x1100 to 0x1200 match no branch and keep the previous
// setting. These gaps stop the gain speed from flipping when the variance hovers near a threshold.
void dgain_speed_from_variance(uint16_t v)
{
    if (v >= kVarFast) {
        set_dgain(1, 2);
        ifd_debug(IFD_DEBUG_AGC_VAR, "Dgain Speed Fast");
    } else if (v > kVarNormalLow && v < kVarNormalHigh) {
        set_dgain(1, 4);
        ifd_debug(IFD_DEBUG_AGC_VAR, "Dgain Speed Normal");
    } else if (v < kVarSlow) {
        set_dgain(15, 4);
        ifd_debug(IFD_DEBUG_AGC_VAR, "Dgain Speed Slow");
    }
}

void clear_clamp_dead()
{
    g_ifd_sw_detect_clamp_dead_flag = 0;
    g_ifd_sw_detect_clamp_dead_cnt = 0;
}

// Detects a clamp that stays put although the carrier is locked and input is present, and pulses
// the demodulator's soft reset. The pulse spans two runs: one asserts it, the next releases it at
// the top and starts counting afresh.
void stuck_clamp_detector()
{
    if (ifd_get_soft_reset()) {
        printf("!!!!!!!!!!!!IFD reset release!!!!!!!!!!!");
        ifd_set_soft_reset(0);
        clear_clamp_dead();
    }
    const uint8_t crLock = ifd_get_cr_lock();
    const int vdcLock = g_tuningInputsOps->vdcIsLocked();
    ifd_debug(IFD_DEBUG_OTHERS, "cr_lock=%d, hv_lock=%d, dgain=%x, g_ifd_sw_detect_cycle_cnt=%d\n", crLock, vdcLock,
              unsigned(IoReg_Read32(kVdcDgainReg)), g_ifd_sw_detect_cycle_cnt);
    uint32_t o = 0;
    // Counting needs carrier lock, no video decoder lock and an input level of at least 257.
    // Losing one of these conditions restarts the count from zero.
    if (crLock == 1 && vdcLock != 1 && (IoReg_Read32(kInputLevelReg) & kInputLevelMask) >= kInputLevelMin) {
        o = ifd_get_clamp_offset();
        ifd_debug(IFD_DEBUG_OTHERS, "clamp_offset = 0x%x\n", unsigned(o));
        if (o == kClampDead)
            g_ifd_sw_detect_clamp_dead_flag = 1;
        else if (o > kClampAlive)
            g_ifd_sw_detect_clamp_dead_flag = 0;
        // Once the flag is set, in-between readings also count, so the 25 runs need not all read
        // 0x3500.
        if (g_ifd_sw_detect_clamp_dead_flag == 0)
            g_ifd_sw_detect_clamp_dead_cnt = 0;
        else if (g_ifd_sw_detect_clamp_dead_cnt < kCounterMax)
            ++g_ifd_sw_detect_clamp_dead_cnt;
    } else {
        clear_clamp_dead();
    }
    g_tuningInputsOps->vdcSetAgcMode(vdcLock == 1 ? kVdcAgcLocked : 0);
    ifd_debug(IFD_DEBUG_OTHERS, "g_ifd_sw_detect_clamp_dead_flag=%d, g_ifd_sw_detect_clamp_dead_cnt=%d\n",
              g_ifd_sw_detect_clamp_dead_flag, g_ifd_sw_detect_clamp_dead_cnt);
    // 25 counted runs at 20 ms are about half a second. The equality test fires once, and the
    // release on the next run clears the count.
    if (g_ifd_sw_detect_clamp_dead_cnt == kClampDeadRuns) {
        printf("clamp_offset = 0x%x\n", unsigned(o));
        printf("g_ifd_sw_detect_clamp_dead_cnt=%d\n", g_ifd_sw_detect_clamp_dead_cnt);
        printf("!!!!!!!!!!!!IFD reset!!!!!!!!!!!");
        ifd_set_soft_reset(1);
    }
}

// The task's run with the driver lock held.
void agc_task_run()
{
    // Saturates instead of wrapping; a wrap to 0 would pass through 2 again and repeat the group
    // delay set-up in the middle of a channel.
    if (g_ifd_agc_task_cnt < kCounterMax)
        ++g_ifd_agc_task_cnt;
    // Steps through 0 to 10, so the register dump at 5 comes once in 11 runs, about every 220 ms.
    g_ifd_sw_detect_cycle_cnt = g_ifd_sw_detect_cycle_cnt < kCycleMax ? uint8_t(g_ifd_sw_detect_cycle_cnt + 1) : 0;
    uint16_t var = 0, mean = 0;
    ifd_get_agc_var_mean(&var, &mean);
    ifd_debug(IFD_DEBUG_AGC_VAR, "agc_var = 0x%03x, agc_mean = 0x%03x\n", var, mean);
    if (g_ifd_agc_task_cnt > kGroupDelayRun)
        dgain_speed_from_variance(var);
    // Done on exactly the second run after a stop, when the sound group is read from the audio
    // side. Gain speed control starts one run later and clamp detection on the fifth.
    if (g_ifd_agc_task_cnt == kGroupDelayRun) {
        int group = g_tuningAudioOps->atvGetSoundGroup();
        ifd_debug(IFD_DEBUG_SET_CH, "audio_std = %d\n", group);
        drvif_ifd_group_delay_mode(group);
    }
    if (g_ifd_agc_task_cnt >= kClampDetectRun)
        stuck_clamp_detector();
    if (g_ifd_sw_detect_cycle_cnt == kDumpCycle)
        drvif_ifd_dump_registers();
    drvif_ifd_dbg_cr_state();
    drvif_ifd_dbg_adaptive_target();
    drvif_ifd_video_level_control();
    drvif_ifd_strong_signal_control();
    // Re-arms itself last, so the period counts from the end of the work. One call to the task is
    // therefore enough to start the periodic chain.
    g_tuningScalerControlOps->timerRestart(SCALER_TIMER_IFD_AGC, kAgcPeriodMs, drvif_ifd_agc_timer);
}

// ---- divider offset and lock tests ----

// A frequency moved by `delta` units, kept at or above 0 and within 32 bits.
uint32_t offset_by(uint32_t freq, int64_t delta)
{
    // The sum is formed in 64 bits so that a negative delta near 0 or a positive one near the top
    // is capped instead of wrapping.
    int64_t v = int64_t(freq) + delta;
    return v < 0 ? 0 : v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
}

struct Window {
    uint32_t lo, hi;
};

// Range 1 gives the base plus or minus 10000 units (1 MHz), range 4 plus or minus 4 MHz.
// g_afc_range must already be set.
Window afc_window(uint32_t base)
{
    const int64_t half = int64_t(kAfcWindowUnits) * g_afc_range;
    return {offset_by(base, -half), offset_by(base, half)};
}

uint32_t clamp_to(uint32_t f, const Window& w) { return f < w.lo ? w.lo : f > w.hi ? w.hi : f; }

// Adds the measured offset to the current frequency, held inside the window so that repeated
// corrections cannot drift to a neighbouring channel. The reported offset is the raw one, before
// limiting. The caller still has to program the tuner.
void correct_by_divider_offset(const Window& w, int* offsetOut)
{
    int o = drvif_ifd_get_divider_offset();
    g_afc_curr_freq = clamp_to(offset_by(g_afc_curr_freq, o), w);
    *offsetOut = o;
}

struct LockTest {
    uint32_t range;
    // Largest accepted mean offset, in 100 Hz units: 1500 is 150 kHz.
    int limit;
    // Used as a printf format with the result and the offset, so it must hold exactly two matching
    // integer conversions.
    const char* message;
};

// Sets the carrier recovery range and leaves it set on return. Normally the answer is the plain
// lock bit; with scan_offset_check on and AGC type 4, a weak signal must also show a small and
// steady offset. The offset goes to *out in Hz, or 0 without lock, so out must not be null.
uint8_t cr_lock_test(const LockTest& t, int* out)
{
    IfdLock g;
    const IFD_USER_DATA& u = block();
    ifd_set_cr_freq_range(t.range);
    uint8_t res = 0;
    if (u.scan_offset_check == 0) {
        res = ifd_get_cr_lock();
    } else {
        TUNER_MODULE* m = ifd_active_tuner();
        if (m == nullptr || u.agc_type != 4) {
            res = ifd_get_cr_lock();
        } else {
            const uint8_t b = band_of(m);
            const uint16_t rf = ifd_get_rf_gain();
            const uint8_t pga = ifd_get_pga_gain();
            const uint8_t crLock = ifd_get_cr_lock();
            ifd_debug(IFD_DEBUG_SCAN_CH, "RF gain=0x%x, PGA gain=0x%x, CR lock=%d, GET_IFD_AGC_RF_MAX(BandNo)=0x%x\n",
                      rf, pga, crLock, u.rf_agc_max_band[b]);
            // Full RF gain together with a PGA gain above the threshold marks a weak input, where
            // the lock bit alone may come from noise. Stronger inputs skip the sampling.
            if (rf == u.rf_agc_max_band[b] && pga > u.scan_pga_threshold && crLock == 1) {
                // Lowers the RF gain ceiling for the measurement only. It is put back below
                // whatever the result, and the 50 ms lets the loop settle before sampling.
                ifd_set_rf_agc_max(u.scan_rf_agc_max);
                Vl_Sleep(50);
                // The spread of the samples themselves: a steady offset below
                // the carrier spreads no more than one above it.
                int sum = 0, largest = 0, smallest = 0;
                for (int i = 0; i < 100; ++i) {
                    int o = drvif_ifd_get_divider_offset();
                    sum += o;
                    largest = i == 0 || o > largest ? o : largest;
                    smallest = i == 0 || o < smallest ? o : smallest;
                }
                const int mean = sum / 100;
                const int spread = largest - smallest;
                ifd_debug(IFD_DEBUG_SCAN_CH, "=============");
                ifd_debug(IFD_DEBUG_SCAN_CH, "offset_var=0x%x, offset_avg=0x%x\n", unsigned(spread), unsigned(mean));
                ifd_debug(IFD_DEBUG_SCAN_CH, "=============");
                // Both conditions are needed: noise can average close to zero while its samples
                // scatter widely, and a steady signal can sit too far off.
                res = abs(mean) < t.limit && spread < int(u.scan_offset_spread_max) ? 1 : 0;
                ifd_set_rf_agc_max(u.rf_agc_max_band[b]);
                if (res)
                    Vl_Sleep(5);
            } else {
                res = crLock;
            }
        }
        ifd_debug(IFD_DEBUG_SCAN_CH, "res=%d\n", res);
    }
    const int offset = res ? drvif_ifd_get_divider_offset() : 0;
    *out = offset * int(kHzPerUnit);
    ifd_debug(IFD_DEBUG_SCAN_CH, t.message, res, offset);
    return res;
}

}  // namespace

// ---- AGC task -----------------------------------------------------------------------

void drvif_ifd_agc_task()
{
    IfdLock g;
    agc_task_run();
}

int drvif_ifd_agc_timer(int, uint32_t)
{
    // Only tries the lock, so the timer callback does not block behind a tune or an AFC pass that
    // sleeps while holding it.
    std::unique_lock<std::recursive_mutex> g(ifd_mutex(), std::try_to_lock);
    if (!g.owns_lock()) {
        // An entry point runs: try again at the next period rather than wait
        // here with the timer group's mutex held.
        g_tuningScalerControlOps->timerRestart(SCALER_TIMER_IFD_AGC, kAgcPeriodMs, drvif_ifd_agc_timer);
        return 0;
    }
    agc_task_run();
    return 0;
}

// Stops the periodic task and returns its state to the start, so the next start goes through the
// group delay and clamp stages again. The argument is the digital gain step to leave behind:
// release uses 15, the AFC search 1.
void drvif_ifd_agc_task_stop(uint8_t step)
{
    // Taking the lock before cancelling lets a run in progress finish and re-arm first, so that
    // its timer is the one cancelled.
    IfdLock g;
    g_tuningScalerControlOps->timerCancel(SCALER_TIMER_IFD_AGC);
    // A reset asserted by the clamp detector is normally released by the next run, which will not
    // come once the timer is cancelled.
    if (ifd_get_soft_reset()) {
        ifd_debug(IFD_DEBUG_OTHERS, "!!!!!!!!!!!!IFD reset release!!!!!!!!!!!");
        ifd_set_soft_reset(0);
    }
    g_ifd_agc_task_cnt = 0;
    g_ifd_sw_detect_cycle_cnt = 0;
    clear_clamp_dead();
    set_dgain(step, 4);
    ifd_set_r48c_b4(0);
    g_tuningInputsOps->vdcSetAgcMode(0);
}

void drvif_ifd_release()
{
    IfdLock g;
    drvif_ifd_agc_task_stop(15);
    IoReg_Write32(IFD_REG(0x134), 0);
    IoReg_Write32(IFD_REG(0x130), 0);
}

// ---- AFC ----------------------------------------------------------------------------

uint8_t drvif_ifd_afc_auto_tracking(int* freq)
{
    IfdLock g;
    if (!drvif_ifd_tuner_ready())
        return 0;
    TUNER_MODULE* m = ifd_active_tuner();
    const IFD_USER_DATA& u = block();
    const bool tunerM = u.tuner.ID == kTunerM;
    if (tunerM)
        ifd_set_cr_freq_range(kCrRangeTunerM);
    const uint8_t s0 = ifd_drv_state.cur_standard;
    // An out-of-range block value keeps the range already in use, so the table row index below
    // stays valid.
    if (u.afc_range >= 1 && u.afc_range <= IFD_AFC_RANGES) {
        g_afc_range = u.afc_range;
        g_afc_period = uint8_t(4 * u.afc_range);
    } else if (g_afc_range == 0) {
        g_afc_range = 1;  // no valid range yet: the narrowest
        g_afc_period = 4;
    }
    for (int i = 0; i < IFD_AFC_PATTERN; ++i)
        g_afc_pattern[i] = ifd_afc_step_table[g_afc_range - 1][i];
    ifd_debug(IFD_DEBUG_AFC, "drvif_ifd_afc_auto_tracking(%d),(tuner freq=%d)\n", *freq, int(g_afc_curr_freq));
    ifd_debug(IFD_DEBUG_AFC, "video_standard = %x\n", s0);
    // Acts on one call in afc_stage_period + 1 and returns 0 on the others without touching *freq.
    if (g_afc_stage_count < u.afc_stage_period) {
        ++g_afc_stage_count;
        return 0;
    }
    g_afc_stage_count = 0;
    const uint32_t base = g_afc_base_freq;
    const Window w = afc_window(base);
    uint8_t result = 0;
    if (g_tuningInputsOps->vdcIsLocked() == 1 && ifd_get_cr_lock() == 1) {
        ifd_debug(IFD_DEBUG_AFC, "HV lock & CR lock");
        if (drvif_ifd_check_tuner_lock() != 1) {
            ifd_debug(IFD_DEBUG_AFC, "HV lock but Tuner mislock...");
            int o = 0;
            correct_by_divider_offset(w, &o);
            ifd_debug(IFD_DEBUG_AFC, "AFC offset = %d\n", o);
            m->SetRfFreqHzAfc(m, g_afc_curr_freq);
            Vl_Sleep(15);
            drvif_ifd_set_tracking(1);
            // Runs a pass at once, which also re-arms the timer if an earlier search had stopped
            // the task.
            drvif_ifd_agc_task();
            ifd_debug(IFD_DEBUG_AFC, "g_afc_stage_count==%d\n", g_afc_stage_count);
        }
        // Prepares a later search to start on the side of the base away from the current
        // frequency. Index 1 is the first downward step and 2 * range + 1 the first upward one:
        // for range 2 that is index 5, holding +2.
        g_afc_direction = base < g_afc_curr_freq ? 1 : uint8_t(2 * g_afc_range + 1);
        g_afc_hv_unlock_cnt = 0;
        result = 1;
    } else if (ifd_get_cr_lock() == 1 && g_afc_hv_unlock_cnt < IFD_AFC_HV_UNLOCK_MAX) {
        ifd_debug(IFD_DEBUG_AFC, "HV unlock & CR lock (%d)\n", g_afc_hv_unlock_cnt);
        // Skips the waiting period, so the next call checks again immediately.
        g_afc_stage_count = u.afc_stage_period;
        ++g_afc_hv_unlock_cnt;
    } else {
        ifd_debug(IFD_DEBUG_AFC, "HV unlock & CR unlock");
        drvif_ifd_set_tracking(0);
        drvif_ifd_agc_task_stop(1);
        g_afc_stage_count = u.afc_stage_period;
        // With the count at its limit, a carrier lock without video no longer earns waiting calls
        // and the search goes on. Video lock or a found signal resets it.
        g_afc_hv_unlock_cnt = IFD_AFC_HV_UNLOCK_MAX;
        // With base 4952500 (495.25 MHz), range 1 and direction 1, the entry is -2, giving
        // 4942500, or 494.25 MHz. The next two steps try 495.25 and 496.25 MHz. The modulo keeps
        // the index inside the array.
        g_afc_curr_freq = offset_by(base, int64_t(g_afc_pattern[g_afc_direction % IFD_AFC_PATTERN]) * kAfcStepUnits);
        g_afc_direction = uint8_t((g_afc_direction + 1) % g_afc_period);
        ifd_debug(IFD_DEBUG_AFC, "g_afc_curr_freq=%d, g_afc_stage_count=%d, g_afc_direction=%d\n",
                  int(g_afc_curr_freq), g_afc_stage_count, g_afc_direction);
        m->SetRfFreqHzAfc(m, g_afc_curr_freq);
        Vl_Sleep(50);
        const uint8_t crLock = ifd_get_cr_lock();
        const uint8_t agcLock = ifd_get_agc_lock();
        ifd_debug(IFD_DEBUG_AFC, "cr lock =%d, agc lock =%d\n", crLock, agcLock);
        if (crLock && agcLock) {
            int o = 0;
            correct_by_divider_offset(w, &o);
            ifd_debug(IFD_DEBUG_AFC, "AFC  find signal! AFC offset = %d, g_afc_curr_freq=%d\n", o,
                      int(g_afc_curr_freq));
            m->SetRfFreqHzAfc(m, g_afc_curr_freq);
            Vl_Sleep(20);
            ifd_set_r0f4_b0(1);
            // Gives the video decoder a full stage period, plus fresh waiting calls, to lock onto
            // the signal just found.
            g_afc_stage_count = 0;
            g_afc_hv_unlock_cnt = 0;
        }
    }
    if (tunerM)
        ifd_set_cr_freq_range(kCrRangeWide);
    // The result counts only if the standard is still the one seen at entry and the frequency lies
    // in the window computed then; otherwise a retune has overtaken this pass and *freq stays as
    // it was.
    if (ifd_drv_state.cur_standard == s0 && g_afc_curr_freq >= w.lo && g_afc_curr_freq <= w.hi) {
        *freq = int(g_afc_curr_freq * kHzPerUnit);
        return result;
    }
    ifd_debug(IFD_DEBUG_AFC, "inturrupt may occur. don't update status!");
    return 0;
}

// Distance from the tuned frequency to the carrier in 100 Hz units: the carrier recovery offset
// rounded to whole tuner steps, plus the remainder lost when the tuner's divider was truncated. It
// returns 0 without a tuner or step size, which callers cannot tell from a true zero.
int drvif_ifd_get_divider_offset()
{
    IfdLock g;
    if (!drvif_ifd_tuner_ready())
        return 0;
    TUNER_MODULE* m = ifd_active_tuner();
    uint16_t step = 0;
    uint32_t ifq = 0, rf = 0;
    m->GetFreqStep(m, &step);
    m->GetIfFreqHz(m, &ifq);
    m->GetRfFreqHz(m, &rf);
    const uint32_t base = block().tuner.ifFreq[0];
    if (step == 0)
        return 0;
    // Divider remainder, zero or negative while the quotient fits 16 bits. For base 389000, rf
    // 4952600 and step 500, the quotient 10683 gives 5341500 - 5341600 = -100. The unsigned wrap
    // is undone by the int32_t cast below.
    const uint32_t q = ((((base + rf) / step) & 0xffffu) * step) - base - rf;
    const uint32_t c = uint32_t(ifd_get_cr_freq_offset()) >> 8;
    // Codes above 2048 are the negative half, measured back from 4096. Code 100 gives 100 * 54000
    // >> 16 = 82 kHz, and so does 3996.
    const uint32_t m_khz = c <= kCodeHalf ? (c * kSampleKhz) >> 16 : ((kCodeFull - c) * kSampleKhz) >> 16;
    // Rounds to the nearest step: 82 kHz is 820 units, and (820 + 250) / 500 gives 2 steps.
    const int k = int((m_khz * 10 + step / 2u) / step);
    // The sign of the code reverses between an IF of up to 27 MHz and a higher one. In the
    // example, code 100 with a low IF gives -2 * 500 - 100 = -1100, or 110 kHz down.
    const bool up = (ifq <= kLowIfMax) ? c > kCodeHalf : c <= kCodeHalf;
    const int result = (up ? k : -k) * int(step) + int32_t(q);
    ifd_debug(IFD_DEBUG_OTHERS, "comp=>divider_offset=%d\n", result);
    return result;
}

// Tests carrier lock within afc_mislock_steps tuner steps, then restores the previous range.
uint8_t drvif_ifd_check_tuner_lock()
{
    IfdLock g;
    const uint32_t saved = ifd_get_cr_freq_range();
    uint16_t step = 0;
    if (TUNER_MODULE* m = ifd_active_tuner())
        m->GetFreqStep(m, &step);
    const uint32_t khz = (uint32_t(block().afc_mislock_steps) * step) / 10;
    // Converts kHz to the register scale, rounding down and adding one so the range is never 0.
    // Three steps of 500 units are 150 kHz, which gives 183. Without a tuner the step is 0 and the
    // value is 1.
    ifd_set_cr_freq_range(((khz * 65536u) + kSampleKhz) / kSampleKhz & 0xffffu);
    const uint8_t lock = ifd_get_cr_lock();
    ifd_set_cr_freq_range(saved);
    return lock;
}

uint8_t drvif_ifd_get_cr_fine_lock(int* offset)
{
    return cr_lock_test({kCrRangeFine, 1500, "drvif_ifd_get_cr_fine_lock = %x, offset=%d\n"}, offset);
}

uint8_t drvif_ifd_get_cr_coarse_lock(int* offset)
{
    return cr_lock_test({kCrRangeWide, 5000, "drvif_ifd_get_cr_coarse_lock = %x, offset=%d\n"}, offset);
}

// ---- signal ------------------------------------------------------------------------

uint8_t drvif_ifd_get_signal_strength(uint8_t mode)
{
    IfdLock g;
    TUNER_MODULE* m = ifd_active_tuner();
    if (m == nullptr)
        return 0;
    const IFD_USER_DATA& u = block();
    const uint8_t b = band_of(m);
    if (u.agc_type == 1 || u.agc_type == 3 || u.agc_type == 5)
        return 0;
    if (ifd_get_rf_gain() < u.rf_agc_max_band[b])
        return 0;
    if (mode == 0)
        return ifd_get_pga_gain() < 70 ? 1 : 2;
    if (mode != 1)
        return 0;
    const uint32_t base = u.pga_min_band[b];
    // Each level spans 5 PGA units above the band minimum: with base 10 and gain 23, 23 is below
    // 25 but not 20, so the level is 3. The gain is read anew at each comparison and may move
    // during the loop.
    for (uint8_t level = 1; level <= 16; ++level)
        if (ifd_get_pga_gain() < base + 5u * level)
            return level;
    // The top of the ladder keeps the levels its users know (no 17).
    const uint8_t kTop[] = {18, 19, 20};
    for (uint8_t i = 0; i < sizeof kTop; ++i)
        if (ifd_get_pga_gain() < base + 85u + 5u * i)
            return kTop[i];
    return 21;
}

// Moves the PGA minimum by 2 per run: down while RF gain is below its floor, back up towards the
// band's value once RF gain passes the midpoint. With a floor of 256 and a maximum of 768,
// readings from 256 to 512 change nothing, which prevents hunting.
void drvif_ifd_strong_signal_control()
{
    IfdLock g;
    if (!drvif_ifd_tuner_ready())
        return;
    const IFD_USER_DATA& u = block();
    const uint8_t b = band_of(ifd_active_tuner());
    const uint32_t rf = ifd_get_rf_gain();
    uint32_t rfMin = u.rf_agc_min_band[b];
    const uint32_t pga = ifd_get_pga_min();
    ifd_debug(IFD_DEBUG_STRONG_SIGNAL, "[strong]rf_gain = %x,  rf_min = %x, current_pga_min = %x\n", unsigned(rf),
              unsigned(rfMin), unsigned(pga));
    if (g_ifd_strong_signal_off)
        return;
    if (rfMin < 256)
        rfMin = 256;
    // The test for at least 2 keeps the unsigned subtraction from wrapping.
    if (rf < rfMin && pga >= 2) {
        ifd_set_pga_min(ifd_get_pga_min() - 2u);
        ifd_debug(IFD_DEBUG_STRONG_SIGNAL, "[strong][dn] pga = %x\n", unsigned(ifd_get_pga_min()));
    }
    if ((rfMin + u.rf_agc_max_band[b]) / 2 < rf && ifd_get_pga_min() < u.pga_min_band[b]) {
        ifd_set_pga_min(ifd_get_pga_min() + 2u);
        ifd_debug(IFD_DEBUG_STRONG_SIGNAL, "[strong][up] pga = %x\n", unsigned(ifd_get_pga_min()));
    }
}

void drvif_ifd_set_strong_signal_off(uint8_t off)
{
    IfdLock g;
    g_ifd_strong_signal_off = off;
}

// Switches the video output level with hysteresis. From state 0 a reading below 432 leads to state
// 1, which is left again only above 448 or below 192; state 2 returns to 1 above 200.
void drvif_ifd_video_level_control()
{
    IfdLock g;
    if (!g_ifd_video_level_ctl)
        return;
    const uint32_t l = ifd_get_r118_b0();
    struct Move {
        int state;
        bool below;
        uint32_t threshold;
        uint32_t level;
        int next;
    };
    // The level of state 1 is 1 on every way into it.
    const Move kMoves[] = {
        {0, true, 432, 1, 1}, {1, false, 448, 0, 0}, {1, true, 192, 0, 2}, {2, false, 200, 1, 1},
    };
    for (const Move& mv : kMoves) {
        if (mv.state != g_ifd_video_level_state || (mv.below ? !(l < mv.threshold) : !(l > mv.threshold)))
            continue;
        ifd_set_video_out_level(mv.level);
        g_ifd_video_level_state = mv.next;
        // One move per run; going on would let the loop test the new state against the same
        // reading.
        return;
    }
}

int drvif_ifd_tuner_ready()
{
    if (ifd_active_tuner() != nullptr)
        return 1;
    ifd_debug(IFD_DEBUG_OTHERS, "pTuner is NULL\n");
    return 0;
}

void drvif_ifd_dump_registers()
{
    if (!ifd_debug_on(IFD_DEBUG_DUMP_REG))
        return;
    struct Range {
        uint32_t from, to;
    };
    const Range kRanges[] = {
        {0xb8032000, 0xb803238c}, {0xb8032420, 0xb80324a0}, {0xb8032600, 0xb8032660}, {0xb8019000, 0xb8019290}};
    printf("======Start to log register======");
    // Each row prints four words, so the row starting at 0xb8032380 still includes the end address
    // 0xb803238c.
    for (const Range& r : kRanges)
        for (uint32_t a = r.from; a < r.to; a += 16)
            ifd_debug(IFD_DEBUG_DUMP_REG, "Address 0x%08x = 0x%08x,   0x%08x,   0x%08x,   0x%08x\n", unsigned(a),
                      unsigned(IoReg_Read32(a)), unsigned(IoReg_Read32(a + 4)), unsigned(IoReg_Read32(a + 8)),
                      unsigned(IoReg_Read32(a + 12)));
    printf("======End of register logging======");
}

// The registers are read before ifd_debug is called, so these reads take place on every AGC run
// even with the output switched off.
void drvif_ifd_dbg_cr_state()
{
    const uint8_t state = ifd_get_cr_state();
    const uint32_t pMean = ifd_get_phase_error_mean(), pVar = ifd_get_phase_error_var();
    const uint32_t fMean = ifd_get_freq_error_mean(), fVar = ifd_get_freq_error_var();
    ifd_debug(IFD_DEBUG_CR_STATE, "cr_state=0x%x\n", state);
    ifd_debug(IFD_DEBUG_CR_STATE, "phase_error_mean=0x%03x, phase_error_var=0x%03x\n", unsigned(pMean), unsigned(pVar));
    ifd_debug(IFD_DEBUG_CR_STATE, "freq_error_mean=0x%03x, freq_error_var=0x%03x\n", unsigned(fMean), unsigned(fVar));
}

void drvif_ifd_dbg_adaptive_target()
{
    const uint32_t diff = ifd_get_diff_targ(), max = ifd_get_max_targ();
    ifd_debug(IFD_DEBUG_ADAPTIVE_TARGET, "diff_targ=0x%x, max_targ=0x%x\n", unsigned(diff), unsigned(max));
}

// ---- getters -----------------------------------------------------------------------

uint8_t drvif_ifd_get_cr_lock()
{
    uint8_t v = ifd_get_cr_lock();
    ifd_debug(IFD_DEBUG_SET_CH, "drvif_ifd_get_cr_lock()-->%x\n", v);
    return v;
}

uint8_t drvif_ifd_get_agc_lock() { return ifd_get_agc_lock(); }

uint8_t drvif_ifd_get_mtd_status()
{
    uint8_t v = ifd_get_mtd_state();
    ifd_debug(IFD_DEBUG_SCAN_CH, "drvif_ifd_get_mtd_status()->mtd_state=%x\n", v);
    return v;
}

uint16_t drvif_ifd_get_clamp_offset() { return ifd_get_clamp_offset(); }
uint16_t drvif_ifd_get_rf_agc() { return ifd_get_rf_gain(); }
uint16_t drvif_ifd_get_if_agc() { return ifd_get_if_agc_level(); }
uint16_t drvif_ifd_get_if_pga() { return ifd_get_pga_code(); }
uint8_t drvif_ifd_get_r5c8() { return ifd_get_r5c8_b0(); }
uint8_t drvif_ifd_get_tuner_type() { return block().tuner.tunerType; }
uint8_t drvif_ifd_get_scan_ntsc_option() { return block().scan_ntsc_option; }
