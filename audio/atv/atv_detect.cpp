// Analogue-TV sound detection: AtvThread and its periodic step (the standard
// scan and the detection step of the current standard's kind), the blocking
// detection by tone energy, and the start and stop of the driver.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "audio/atv/atv_state.h"
#include "inputs/vdc.h"
#include "platform/board.h"
#include "platform/pli.h"

namespace {

// AtvThread sleeps this long per cycle and steps on every second cycle, so one detection step
// comes about every 50 ms. The step counts in this file are lengths of time on that basis.
constexpr unsigned kTickUs = 25'000;
constexpr unsigned kPollUs = 50'000;
constexpr unsigned kRestartPollUs = 20'000;
constexpr int kRestartPolls = 500;
constexpr unsigned kBtscSettleUs = 100'000;
constexpr unsigned kLowThresholdWaitUs = 500'000;

// Five rows are programmed per batch, one for each detector, and each group of five here holds
// exactly one 0. Every batch therefore measures the main carrier itself, which is what lets
// scan_carrier judge the level after a single batch. Keep that grouping when changing the table.
constexpr int32_t kCarrierOffsets[kAtvCarrierRows] = {
    -500, -450, -400, -350, 0, -300, -250, -200, -150, 0, -100, -50, 0, 50, 100, 150, 200, 250, 300, 0,
    350,  400,  450,  500,  0,
};

constexpr uint32_t kA2Intervals[4] = {16, 32, 64, 128};
constexpr BitField<> kA2IntervalField{28, 3};
constexpr uint32_t kCtrlModes = 0x78000000;  // ATV_REG_CTRL bits 30:27

// The usual path is Normal, then Decide, then Carrier and back to Normal. High is entered from
// Normal when a mono result is over-deviated or when Normal never settles.
constexpr int kScanIdle = 0, kScanNormal = 1, kScanHigh = 2, kScanDecide = 3, kScanCarrier = 4;

bool scan_trace() { return (g_atv.trace & 1) != 0; }
bool print_trace() { return (g_atv.trace & 2) != 0; }

// Zeroing the ticks makes the next step of the new state run its setup branch, because the Normal,
// High and Carrier states treat scanTicks == 0 as "not started yet".
void set_scan_state(int32_t state)
{
    g_atv.scanState = state;
    g_atv.scanTicks = 0;
}

// The scan states write the same bit to ATV_REG_STATUS1 before they wait for it, so a set bit
// stands for a cycle that ended after that write.
bool cycle_done(uint32_t bit) { return (IoReg_Read32(ATV_REG_STATUS1) & bit) != 0; }

// The vote with the highest count; the lowest index wins a tie.
int winner(int candidates)
{
    // With no votes at all the result is index 0, which the callers take as their plain mode.
    int best = 0;
    for (int i = 1; i < candidates; ++i)
        if (g_atv.votes[i] > g_atv.votes[best])
            best = i;
    return best;
}

void clear_votes() { std::memset(g_atv.votes, 0, sizeof(g_atv.votes)); }

void vote(int index)
{
    // The count stops at 255 instead of wrapping to 0, which would make the leading candidate
    // lose.
    if (g_atv.votes[index] < 0xff)
        ++g_atv.votes[index];
}

// The end of a first detection: the ATV mute taken for the standard change
// is released whatever the count.
void detection_finished()
{
    atv_reset_tv_mute();
    atv_tv_mute(0, kAtvBothChannels);
    g_atv.detectionDone = 1;
}

// Debounce of a detected mode: a new raw value is taken once it has been read
// `hold` + 2 times in a row.
bool debounce(int32_t raw, int32_t* mode, int32_t* count, int32_t* lastRaw, int32_t hold, const char* switched,
              const char* counting)
{
    // Example with hold 10: the first new reading differs from lastRaw and loads the count, the
    // next ten take it from 10 to 0, and the twelfth switches the mode. One reading that differs
    // from the one before, or equals the current mode, reloads the count. The return value is true
    // just on the call that switches.
    bool changed = false;
    if (raw == *mode || raw != *lastRaw) {
        *count = hold;
    } else if (*count == 0) {
        printf(switched, uint32_t(raw));
        *mode = raw;
        changed = true;
        *count = hold;
    } else {
        if (counting != nullptr)
            printf(counting, uint32_t(raw), uint32_t(*count));
        --*count;
    }
    *lastRaw = raw;
    return changed;
}

void std_change(int32_t code)
{
    // The mute comes before the reset and the standard change so that the switch is not heard. It
    // stays on while the new standard's detection step collects its votes, and detection_finished
    // releases it.
    printf("std change ");
    atv_tv_mute(1, kAtvBothChannels);
    Audio_AtvResetDetection();
    Audio_AtvChangeStandard(code);
    g_atv.current = code;
}

// The NICAM quality debounce `de` after one error-rate reading.
void nicam_quality(uint32_t e, bool running)
{
    // A reading below 257 adds 1, below 10 adds 2, and 0 adds 3 in the first detection or 4 while
    // running; worse readings take 1 away. From 20, a reading of 0 gives 23 or 24. The running
    // bonus can pass 30 (30 becomes 32), and Audio_AtvDetectNicam brings it back to 30 afterwards.
    // An unlocked decoder reads as 0xffff and so counts as bad.
    int32_t& de = g_atv.nicamDe;
    if (e < 257) {
        de = std::min(de + 1, 30);
        if (e < 10)
            de = std::min(de + 1, 30);
        if (e == 0)
            de = running ? de + 2 : std::min(de + 1, 30);
    } else {
        de = std::max(de - 1, 0);
    }
}

// Maps the user's dual-sound choice to the select field value: 1 gives 3, 2 gives 1, and other
// values give 2. NICAM and A2 share this mapping, so a change here affects both.
uint32_t dual_select(int32_t choice) { return choice == 1 ? 3 : choice == 2 ? 1 : 2; }

// ---- the thread -----------------------------------------------------------------------------

pthread_t g_thread;
bool g_threadStarted = false;
std::atomic<bool> g_threadStop{false};

void* atv_thread(void*)
{
    pli_setThreadName("AtvThread");
    printf("[AUDIO][ATV] AtvThread ceate...");
    AtvThreadState state;
    // The stop flag is looked at between cycles, so a stop takes effect after the running cycle,
    // including the sleeps inside it.
    while (!g_threadStop.load())
        Audio_AtvCycle(&state);
    return nullptr;
}

void open_start(const AtvGlobalConstants* constants)
{
    // The capability word is built up in steps: 0x3f, then 01 in bits 8:7, 01 in bits 10:9 and 00
    // in bits 25:24, which ends as 0x2bf.
    g_atv.caps = 0;
    printf("[AUDIO][ATV] init atv driver -- start ----");
    g_atv.caps |= 0x3f;
    printf("[AUDIO][ATV] Support All Standards");
    g_atv.caps = (g_atv.caps & ~0x180u) | 0x80;
    printf("[AUDIO][ATV] Support A2M DEV_MODE:High");
    g_atv.caps = (g_atv.caps & ~0x600u) | 0x200;
    printf("[AUDIO][ATV] Support BG/DK/I DEV_MODE:High");
    g_atv.caps &= ~0x3000000u;

    if (!g_atvSem.create())
        printf("[AUDIO][ATV] semaphore creation failed\n");

    // A null pointer keeps the constants already in g_atvConstants. The threshold registers below
    // are programmed from them either way.
    if (constants != nullptr) {
        // The constants are copied, so the caller need not keep its structure after the call.
        g_atvConstants = *constants;
        const AtvGlobalConstants& c = g_atvConstants;
        printf("[AUDIO][ATV] init. global constants");
        printf("[AUDIO][ATV] m_vol_comp_btsc_sap    =0x%08x\n", c.m_vol_comp_btsc_sap);
        printf("[AUDIO][ATV] m_vol_comp_btsc_stereo =0x%08x\n", c.m_vol_comp_btsc_stereo);
        printf("[AUDIO][ATV] m_vol_comp_btsc_mono   =0x%08x\n", c.m_vol_comp_btsc_mono);
        printf("[AUDIO][ATV] btsc_pilot_threshold_high =0x%08x\n", c.btsc_pilot_threshold_high);
        printf("[AUDIO][ATV] btsc_pilot_threshold_low  =0x%08x\n", c.btsc_pilot_threshold_low);
        printf("[AUDIO][ATV] btsc_sap_threshold_high   =0x%08x\n", c.btsc_sap_threshold_high);
        printf("[AUDIO][ATV] btsc_sap_threshold_low    =0x%08x\n", c.btsc_sap_threshold_low);
        printf("[AUDIO][ATV] btsc_sap_noise_threshold_high =0x%08x\n", c.btsc_sap_noise_threshold_high);
        printf("[AUDIO][ATV] btsc_sap_noise_threshold_low  =0x%08x\n", c.btsc_sap_noise_threshold_low);
        printf("[AUDIO][ATV] m_vol_comp_mn_dual   =0x%08x\n", c.m_vol_comp_mn_dual);
        printf("[AUDIO][ATV] m_vol_comp_mn_stereo =0x%08x\n", c.m_vol_comp_mn_stereo);
        printf("[AUDIO][ATV] m_vol_comp_mn_mono   =0x%08x\n", c.m_vol_comp_mn_mono);
    }
    const AtvGlobalConstants& c = g_atvConstants;
    // The high threshold goes into the upper half and the low one into the lower half. The low
    // value is not masked, so it has to fit in 16 bits or it would alter the high one.
    IoReg_Write32(ATV_REG_PILOT_THD, c.btsc_pilot_threshold_high << 16 | c.btsc_pilot_threshold_low);
    IoReg_Write32(ATV_REG_SAP_THD, c.btsc_sap_threshold_high << 16 | c.btsc_sap_threshold_low);
    IoReg_Write32(ATV_REG_SAP_NOISE_THD, c.btsc_sap_noise_threshold_high << 16 | c.btsc_sap_noise_threshold_low);

    IoReg_Write32(ATV_REG_STANDARD, IoReg_Read32(ATV_REG_STANDARD) | 0x1f);
    IoReg_SetBits(ATV_REG_NICAM51C, 1u << 31);
    // The mask clears bits 25:24 and 21:16 and keeps the rest of the input configuration.
    IoReg_Write32(ATV_REG_INPUT_CFG, IoReg_Read32(ATV_REG_INPUT_CFG) & 0xfcc0ffff);
    Audio_AtvSetNicamBit25(1);
}

void open_finish()
{
    Audio_AtvSetInputEnable(1);
    g_atv.ifdInit = 0;
    printf("[AUDIO][ATV] init atv driver -- end ------");
}

// ---- standard scan states -------------------------------------------------------------------

void scan_normal()
{
    AtvState& s = g_atv;
    // The first step only programs the detector and writes the done bit. Results are read from the
    // next completed cycle on, so a result from the earlier settings is not counted.
    if (s.scanTicks == 0) {
        IoReg_Write32(ATV_REG_CTRL, kAtvStage.put(IoReg_Read32(ATV_REG_CTRL), 1));
        s.scanTicks = 1;
        s.unstable = 0;
        s.stable1 = 0;
        Audio_AtvSetChannelLevels();
        Audio_AtvSetDetectMode(0);
        Audio_AtvSetDetectThresholds(g_atvConfig.thresholdHigh, g_atvConfig.thresholdLow);
        IoReg_Write32(ATV_REG_STATUS1, ATV_CYCLE_DONE);
        return;
    }
    if (!cycle_done(ATV_CYCLE_DONE))
        return;
    ++s.scanTicks;
    IoReg_Write32(ATV_REG_STATUS1, ATV_CYCLE_DONE);
    // The scan words carry results between states: [0] is the latest Normal result, [1] the Normal
    // reading before it, [2] the result handed to Decide, and [3] the previous High reading.
    int32_t* words = g_atvConfig.scanWords;
    int32_t result = Audio_AtvReadHwStandard();
    // Counts repeats, not readings: a value that differs from the previous one sets the count to
    // 0, so after such a change 21 equal readings are needed to reach 20.
    s.stable1 = result == words[1] ? s.stable1 + 1 : 0;
    if (print_trace() && s.noSignal == 0 && result != s.current)
        printf(" normal 0x%04x , 0x%04x \n", uint32_t(result), uint32_t(s.stable1));
    words[0] = result;
    if (s.stable1 > 19) {
        // A settled mono result with over-deviation may be mistaken, so High measures again before
        // anything is decided. Other settled results go straight to Decide.
        if (Audio_AtvIsMonoStandard(uint32_t(result)) && Audio_AtvIsOverDeviation(s.snap208) == 1) {
            set_scan_state(kScanHigh);
        } else {
            words[2] = result;
            set_scan_state(kScanDecide);
        }
    } else if (result == ATV_STD_NONE && s.stable1 > 2) {
        // "No standard" is accepted after three repeats instead of twenty, so Decide is reached
        // sooner when nothing is found.
        words[2] = ATV_STD_NONE;
        set_scan_state(kScanDecide);
    }
    words[1] = result;
    // The ticks start at 1 and grow by one per completed cycle, so this fires after 60 cycles
    // without a decision. The state test keeps it from overriding a transition made just above.
    if (s.scanState == kScanNormal && s.scanTicks > 60) {
        printf(" unstable normal ");
        set_scan_state(kScanHigh);
        // Marks that High has no settled Normal result to compare with. The setup step of Normal
        // clears it again.
        s.unstable = 1;
    }
}

void scan_high()
{
    AtvState& s = g_atv;
    int32_t* words = g_atvConfig.scanWords;
    if (s.scanTicks == 0) {
        s.scanTicks = 1;
        Audio_AtvSetDetectMode(5);
        // Starting from ATV_STD_NONE means that the first real reading counts as new, not as a
        // repeat of one from an earlier High pass.
        words[3] = ATV_STD_NONE;
        s.stable2 = 0;
        Audio_AtvSetDetectThresholds(g_atvConfig.thresholdHigh, g_atvConfig.thresholdLow);
        IoReg_Write32(ATV_REG_STATUS1, ATV_CYCLE_DONE);
        return;
    }
    if (!cycle_done(ATV_CYCLE_DONE))
        return;
    ++s.scanTicks;
    IoReg_Write32(ATV_REG_STATUS1, ATV_CYCLE_DONE);
    int32_t r = Audio_AtvReadHwStandard();
    if (print_trace() && s.noSignal == 0 && r != s.current)
        printf(" high %x , %x  %x \n", uint32_t(r), uint32_t(s.stable2), uint32_t(s.scanTicks));
    // Losing the standard while the video signal is present sends the scan back to Normal. With no
    // signal, the High pass goes on.
    if (r == ATV_STD_NONE && s.noSignal == 0) {
        printf(" high3 %x , %x  %x \n", uint32_t(ATV_STD_NONE), uint32_t(s.stable2), 0u);
        set_scan_state(kScanNormal);
        return;
    }
    // Without a settled Normal result, the High reading takes its place. The group comparison
    // below then holds by itself, and Decide sees the same value in words 0 and 2.
    if (s.unstable != 0)
        words[0] = r;
    // After a settled Normal result, High may refine the standard only inside the same sound
    // group. A reading from another group throws the pass away.
    if (Audio_AtvGetSoundGroupOf(words[0]) != Audio_AtvGetSoundGroupOf(r)) {
        set_scan_state(kScanNormal);
        return;
    }
    s.stable2 = r == words[3] ? s.stable2 + 1 : 0;
    words[3] = r;
    words[2] = r;
    // Twenty repeats are required when Normal gave no stable result, ten when it did. Both fit in
    // the 30 cycles allowed before the exit below.
    const int32_t needed = s.unstable != 0 ? 19 : 9;
    if (s.stable2 > needed) {
        set_scan_state(kScanDecide);
    } else if (s.scanTicks >= 31) {
        printf(s.unstable != 0 ? " unstable h exit 2" : " unstable h exit ");
        set_scan_state(kScanNormal);
    }
}

void scan_decide()
{
    AtvState& s = g_atv;
    const int32_t* words = g_atvConfig.scanWords;
    int32_t candidate = words[0];
    // When Normal and High both found a standard but disagree, the High result wins. If either is
    // ATV_STD_NONE, the Normal result stands.
    if (words[0] != words[2] && words[0] != ATV_STD_NONE && words[2] != ATV_STD_NONE)
        candidate = words[2];
    // With no standard there is no carrier worth scanning, so the scan returns to Normal. Scan
    // tracing forces the carrier pass anyway so that its levels are printed.
    int32_t next = candidate == ATV_STD_NONE && !scan_trace() ? kScanNormal : kScanCarrier;
    if (print_trace()) {
        if (candidate != s.current)
            printf("finial std %x  \n", uint32_t(candidate));
        printf("finial std %x %x  \n", uint32_t(candidate), uint32_t(s.current));
    }
    // A found standard is applied only if it is new, automatic change is set to 127 and the
    // standard is allowed. Otherwise the current one stays, and the carrier scan below still works
    // on it.
    if (candidate != s.current && s.autoChange == 127 && Audio_AtvIsStandardAllowed(candidate) == 1)
        std_change(candidate);
    set_scan_state(next);
}

void scan_carrier()
{
    AtvState& s = g_atv;
    // The first step programs the first five rows without reading, as there are no measurements
    // for them yet.
    if (s.scanTicks == 0) {
        s.scanTicks = 1;
        Audio_AtvSetDetectorMode(0);
        Audio_AtvCarrierScan(s.current, 1, 0, nullptr);
        IoReg_Write32(ATV_REG_STATUS1, ATV_SCAN_DONE);
        return;
    }
    if (!cycle_done(ATV_SCAN_DONE))
        return;
    ++s.scanTicks;
    // The start value is the highest 16-bit level, so a batch that does not report the main
    // carrier cannot trigger the early exit.
    uint32_t level = 0xffff;
    Audio_AtvCarrierScan(s.current, 0, 0, &level);
    // A main carrier below the low threshold ends the pass early. Scan tracing turns this exit off
    // so that the whole table is printed.
    if (level < g_atvConfig.thresholdLow && !scan_trace()) {
        printf("skip scan  %x  \n", level);
        set_scan_state(kScanNormal);
        Audio_AtvSetDetectorMode(1);
    }
    IoReg_Write32(ATV_REG_STATUS1, ATV_SCAN_DONE);
    // Tick 6 is reached after five batches of five rows, which is one pass over the 25 offsets.
    // The state test skips this after the early exit, which has already restored the detector
    // mode.
    if (s.scanState == kScanCarrier && s.scanTicks >= 6) {
        set_scan_state(kScanNormal);
        Audio_AtvSetDetectorMode(1);
    }
}

}  // namespace

// ---- start and stop -------------------------------------------------------------------------------

int32_t Audio_AtvOpen(AtvGlobalConstants* constants)
{
    // Sets the driver up without starting AtvThread; Audio_AtvInit does the same setup and adds
    // the thread.
    open_start(constants);
    open_finish();
    return 0;
}

void Audio_AtvClose()
{
    g_atvSem.destroy();
    Audio_AtvSetAnalogBit12(0);
}

int32_t Audio_AtvInit(AtvGlobalConstants* constants)
{
    open_start(constants);
    // The thread works under the ATV semaphore; without it, it does not start.
    if (!g_threadStarted && g_atvSem.valid()) {
        // Must be cleared before the thread is created: after an earlier Audio_AtvRelease the flag
        // is still set, and the new thread would end at once. If creation fails, g_threadStarted
        // stays false and a later call tries again.
        g_threadStop.store(false);
        if (pthread_create(&g_thread, nullptr, atv_thread, nullptr) != 0)
            printf("[AUDIO][ATV] audio_atv_thread creation failed\n");
        else
            g_threadStarted = true;
    }
    open_finish();
    return 0;
}

int32_t Audio_AtvRelease()
{
    // The thread is joined before Audio_AtvClose destroys the semaphore, because each cycle takes
    // that semaphore.
    if (g_threadStarted) {
        g_threadStop.store(true);
        if (pthread_join(g_thread, nullptr) != 0)
            printf("[AUDIO][ATV] audio_atv_thread join failed\n");
        g_threadStarted = false;
    }
    Audio_AtvClose();
    return 0;
}

// ---- AtvThread --------------------------------------------------------------------------------

namespace {

// The blocking standard detection and the TV detection program the same
// registers: while the first runs, the second waits, and the first stops at
// its next stage once the TV state is 1.
std::atomic<int> g_atvBlockingDetection{0};

}  // namespace

void Audio_AtvCycle(AtvThreadState* state)
{
    // The sleep comes before the guard so that other users of the semaphore can get in between two
    // cycles.
    board_usleep(kTickUs);
    // The tick alternates between 0 and 1, and the step runs at 0. The TV state is still taken on
    // every cycle, so a change is noticed even while the blocking detection holds the step back.
    state->tick = (state->tick + 1) % 2;
    AudioSemGuard lock(g_atvSem);
    Audio_AtvTakeTvState();
    if (g_atvTv.inForce.load() == 1 && state->tick == 0 && g_atvBlockingDetection.load() == 0)
        Audio_AtvPeriodicStep();
}

void Audio_AtvPeriodicStep()
{
    Audio_AtvScanStandard();
    // Read after the scan, which may just have changed the standard; the detection step then
    // already belongs to the new one. The first matching kind wins, so the order of the tests
    // matters.
    const uint32_t code = uint32_t(g_atv.current);
    if (Audio_AtvIsNicamStandard(code))
        Audio_AtvDetectNicam();
    else if (Audio_AtvIsBtscStandard(code))
        Audio_AtvDetectBtsc();
    else if (Audio_AtvIsA2Standard(code))
        Audio_AtvDetectA2();
    else if (Audio_AtvIsMonoStandard(code))
        Audio_AtvDetectMono();
}

void Audio_AtvScanStandard()
{
    AtvState& s = g_atv;
    s.snapValid = 0;
    int32_t candidate = s.requested;
    bool restart = false;
    const bool videoLoss = (g_atvConfig.flags & ATV_CFG_VIDEO_LOSS) != 0;
    // An explicit restart uses the requested standard and forgets the video history. A restart
    // after a signal loss, further down, uses the current standard instead.
    if (s.scanRestart != 0) {
        s.scanRestart = 0;
        restart = true;
        s.detectionDone = 0;
        s.noSignal = 0;
        s.noSignalBefore = 0;
        s.videoCheck = 0;
    } else {
        // videoCheck moves between 0 and 15, up by one per unlocked step and down by one per
        // locked step, so short lock glitches do not count as a loss.
        const bool locked = drvif_vdc_is_locked() == 1;
        if (locked && s.videoCheck > 0) {
            printf("video check %x\n", uint32_t(s.videoCheck));
            --s.videoCheck;
        } else if (!locked && s.videoCheck < 15) {
            printf("video check %x\n", uint32_t(s.videoCheck));
            ++s.videoCheck;
        }
        // Loss is declared at 15, about 0.75 s without lock from a count of 0. It is withdrawn
        // below 12, so four locked steps (14, 13, 12, 11) are enough, and the count then drops to
        // 0.
        if (s.videoCheck == 15)
            s.noSignal = 1;
        if (s.noSignal != 0 && s.videoCheck < 12) {
            s.noSignal = 0;
            s.videoCheck = 0;
        }
        if (s.videoCheck == 0)
            s.noSignal = 0;
        if (s.noSignalBefore != 0 && s.noSignal == 0 && videoLoss) {
            printf("restart ");
            candidate = s.current;
            restart = true;
        }
    }
    // Acts on the step where the loss begins, so the mute is taken once and not on every step
    // without signal. When the signal returns, the restart leads to a new detection, whose end
    // releases it.
    if (videoLoss && s.noSignal != 0 && s.noSignalBefore == 0) {
        printf("no tv signal ");
        atv_tv_mute(1, kAtvBothChannels);
    }
    // Has to follow both edge tests above, which compare this step with the previous one.
    s.noSignalBefore = s.noSignal;

    if (restart) {
        // The states start from fresh register reads on the next step.
        for (int32_t& w : g_atvConfig.scanWords)
            w = candidate;
        set_scan_state(kScanNormal);
        // A restart can interrupt the carrier scan, which runs with detector mode 0, so mode 1 is
        // put back here.
        Audio_AtvSetDetectorMode(1);
        std_change(candidate);
        return;
    }
    switch (s.scanState) {
    case kScanNormal:
        scan_normal();
        break;
    case kScanHigh:
        scan_high();
        break;
    case kScanDecide:
        scan_decide();
        break;
    case kScanCarrier:
        scan_carrier();
        break;
    case kScanIdle:
    default:
        break;
    }
}

void Audio_AtvCarrierScan(int32_t code, int32_t start, int32_t restart, uint32_t* level)
{
    AtvState& s = g_atv;
    uint32_t main = 0;
    Audio_AtvGetCarriers(code, &main, nullptr);
    // A start only programs rows. Other calls first read the five rows programmed by the previous
    // call and then program the next five, so results lag one call behind.
    if (start == 1) {
        s.carrierWrite = 0;
        s.carrierRead = 0;
    } else {
        for (int i = 0; i < 5; ++i) {
            AtvCarrierScanRow& row = s.carriers[s.carrierRead];
            row.level = Audio_AtvGetToneLevel(row.detector);
            if (scan_trace())
                printf("read %04d %04d freq = 0x%08x\n", int(s.carrierRead), int(row.freq), row.level);
            // The caller's level is written only when the row with offset 0 is among the five just
            // read; otherwise the caller's own start value stays.
            if (row.freq == main && level != nullptr)
                *level = row.level;
            s.carrierRead = (s.carrierRead + 1) % kAtvCarrierRows;
            if (scan_trace() && s.carrierRead == 0)
                printf("\n");
        }
    }
    if (restart == 1) {
        s.carrierWrite = 0;
        s.carrierRead = 0;
    }
    for (uint32_t detector = 0; detector < 5; ++detector) {
        AtvCarrierScanRow& row = s.carriers[s.carrierWrite];
        row.offset = kCarrierOffsets[s.carrierWrite];
        row.detector = detector;
        // A negative offset wraps in unsigned arithmetic and still gives the right sum: a main
        // value of 6000 with offset -500 yields 5500.
        row.freq = main + uint32_t(row.offset);
        Audio_AtvSetToneFrequency(row.freq, detector);
        s.carrierWrite = (s.carrierWrite + 1) % kAtvCarrierRows;
    }
    IoReg_Write32(ATV_REG_STATUS1, ATV_SCAN_DONE);
}

// ---- detection steps ------------------------------------------------------------------------------

void Audio_AtvReadBtscState(int32_t* out)
{
    uint32_t a = IoReg_Read32(ATV_REG_BTSC_STATUS);
    uint32_t b = IoReg_Read32(ATV_REG_SAP_LEVEL);
    uint32_t c = IoReg_Read32(ATV_REG_SAP_NOISE);
    const bool pilot = (a & (1u << 16)) != 0;
    bool sap = (b & (1u << 14)) != 0;
    // A SAP flag whose level lies below the measured noise is taken as noise and dropped.
    if (sap && (b & 0x3ff) < (c & 0x3ff)) {
        printf("noise to sap %x %x \n", b, c);
        sap = false;
    }
    // The result is 0 for neither, 1 for pilot, 3 for SAP and 4 for both. The value 2 is not
    // produced, so callers map the states to vote indexes.
    int32_t state = sap ? (pilot ? 4 : 3) : (pilot ? 1 : 0);
    if (out != nullptr)
        *out = state;
}

void Audio_AtvDetectBtsc()
{
    AtvState& s = g_atv;
    // Turns a vote index back into a state value, since the states have a gap at 2.
    static constexpr int32_t kStates[4] = {0, 1, 3, 4};
    if (s.phase == 0) {
        clear_votes();
        s.phase = 3;
        s.btscDebounce = 15;
        s.btscStep = 0;
        return;
    }
    // The counter stops at 80, well past the voting steps, so it neither overflows nor comes back
    // to step 8.
    s.btscStep = std::min(s.btscStep + 1, 80);
    if (s.btscStep <= 8) {
        int32_t st = 0;
        Audio_AtvReadBtscState(&st);
        vote(st == 1 ? 1 : st == 3 ? 2 : st == 4 ? 3 : 0);
        if (s.btscStep == 8) {
            int w = winner(4);
            printf("b r p s %x  %x\n", uint32_t(w), uint32_t(s.votes[w]));
            s.btscState = kStates[w];
            Audio_AtvApplyBtsc(s.btscState);
            // The new output gets 100 ms to settle while the mute is still on; detection_finished
            // releases it a few lines below.
            board_usleep(kBtscSettleUs);
            s.btscDebounce = 20;
            s.btscLastRaw = s.btscState;
            Audio_AtvSetupRunPhase(s.current);
            detection_finished();
            s.btscPending = 0;
        }
        return;
    }
    const uint32_t out = IoReg_Read32(ATV_REG_OUTPUT);
    const uint32_t ctrl = IoReg_Read32(ATV_REG_CTRL);
    int32_t raw = 0;
    Audio_AtvReadBtscState(&raw);
    bool changed = false;
    // The SAP flag has gone but the rest of the state is unchanged. As long as the SAP level is
    // still at or above the threshold, the old state is kept, which stops the sound from flapping
    // between SAP and main.
    if ((s.btscState == 3 && raw == 0) || (s.btscState == 4 && raw == 1)) {
        uint32_t level = IoReg_Read32(ATV_REG_SAP_LEVEL) & 0x3ff;
        uint32_t threshold = IoReg_Read32(ATV_REG_SAP_THD) & 0x3ff;
        if (level < threshold) {
            printf(" no sap m 0x%x th 0x%x  \n", level, threshold);
        } else {
            printf("sap status %x, noise %x \n", IoReg_Read32(ATV_REG_SAP_LEVEL), IoReg_Read32(ATV_REG_SAP_NOISE));
            printf(" fix btsc sap new 0x%x ori 0x%x  \n", uint32_t(raw), uint32_t(s.btscState));
            raw = s.btscState;
        }
    }
    // A SAP that fades into the noise is left at once.
    if (s.sapActive != 0 && raw != s.btscState) {
        int32_t level = int32_t(IoReg_Read32(ATV_REG_SAP_LEVEL) & 0x3ff);
        int32_t noise = int32_t(IoReg_Read32(ATV_REG_SAP_NOISE) & 0x3ff);
        // Example: level 80 and noise 69 leave a margin of 11, so the state changes without
        // waiting for the debounce. With a margin above 16 the debounce below decides.
        if (std::max(level - noise, 0) <= 16) {
            s.btscState = raw;
            changed = true;
            s.btscDebounce = 20;
        }
    }
    if (debounce(raw, &s.btscState, &s.btscDebounce, &s.btscLastRaw, 20, " btsc new sound mode %x\n",
                 " btsc sound mode 0x%x deb 0x%x \n"))
        changed = true;

    const uint32_t sel = kAtvSelect.get(ctrl);
    // The default expectation is output A at 0 and output B at 1. The stereo case below replaces
    // it with 2 and 2.
    bool outDiffers = kAtvOutA.get(out) != 0 || kAtvOutB.get(out) != 1;
    bool selDiffers = false;
    const bool fallback = (g_atvConfig.flags & ATV_CFG_BTSC_FM_FALLBACK) != 0 && s.requested == ATV_STD_MN_BTSC;
    auto stereo_needs = [&] {
        selDiffers = sel != 2;
        if (s.btscStereo == 0) {
            uint32_t fresh = IoReg_Read32(ATV_REG_OUTPUT);
            outDiffers = !(kAtvOutA.get(fresh) == 2 && kAtvOutB.get(fresh) == 2);
        }
    };
    switch (s.btscState) {
    case 1:
        stereo_needs();
        break;
    case 3: {
        uint32_t std = kAtvStdSet.get(IoReg_Read32(ATV_REG_STANDARD));
        // With SAP not wanted the select should be 2, otherwise 3. When the fallback applies, the
        // standard field must also be 0 or 1 to match.
        if (s.btscSap == 0)
            selDiffers = sel != 2 || (fallback && std != 0);
        else
            selDiffers = sel != 3 || (fallback && std != 1);
        break;
    }
    case 4:
        if (s.btscSap == 0)
            stereo_needs();
        else
            selDiffers = sel != 3;
        break;
    default:
        break;
    }
    // Nothing is written while the hardware already matches, so a steady state does not reprogram
    // the output on every step.
    if (!selDiffers && !outDiffers && !changed)
        return;
    // The mute surrounds a correction of the select or output under an unchanged mode. A change of
    // the mode itself is applied without it.
    if (!changed)
        atv_tv_mute(1, kAtvBothChannels);
    Audio_AtvApplyBtsc(s.btscState);
    if (!changed)
        atv_tv_mute(0, kAtvBothChannels);
    s.btscPending = 0;
}

uint32_t Audio_AtvNicamErrorRate(uint32_t n)
{
    uint32_t result = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = IoReg_Read32(ATV_REG_NICAM_STATUS);
        // Without bit 12 the reading is invalid and the result is 0xffff. Valid rates have 12
        // bits, at most 0xfff, so the two cannot be confused. Otherwise the worst of the n
        // readings is returned.
        if ((v & (1u << 12)) == 0)
            return 0xffff;
        result = std::max(result, v & 0xfff);
    }
    return result;
}

void Audio_AtvDetectNicam()
{
    AtvState& s = g_atv;
    if (s.phase == 0) {
        clear_votes();
        s.phase = 1;
        s.nicamDe = 20;
        s.nicamStable = 0;
        s.nicamStep = 0;
        return;
    }
    if (s.phase == 1) {
        // Five steps, about 250 ms, pass before the first reading is used.
        if (++s.nicamStep >= 5) {
            s.phase = 3;
            s.nicamStep = 0;
        }
        return;
    }
    // Stops far above 9, so the decision at step 9 happens once per detection.
    s.nicamStep = std::min(s.nicamStep + 1, 90001);
    if (s.nicamStep <= 8) {
        int32_t mode = 0;
        Audio_AtvReadNicamMode(&mode);
        printf("ni  %x  su  %x\n", uint32_t(s.nicamStep), uint32_t(mode));
        vote(mode);
        uint32_t e = Audio_AtvNicamErrorRate(10);
        nicam_quality(e, false);
        printf("ni  er rt  %x de %x \n", e, uint32_t(s.nicamDe));
        return;
    }
    const bool digital = Audio_AtvIsDigitalSelected() == 1;
    if (s.nicamStep == 9) {
        int w = winner(3);
        printf("n r p s %x  %x\n", uint32_t(w), uint32_t(s.votes[w]));
        s.nicamMode = w;
        s.nicamLastRaw = w;
        s.nicamDebounce = 10;
        uint32_t e = Audio_AtvNicamErrorRate(10);
        // Eight readings between 10 and 256 take the count from 20 to 28, which is just short of
        // stable. A good reading now, below 33, lifts any count from 20 upwards to 30.
        if (e < 33 && s.nicamDe >= 20)
            s.nicamDe = 30;
        printf("ni f  error rate  %x de %x \n", e, uint32_t(s.nicamDe));
        // The first decision is all or nothing: the count goes to 0 or 30, the two ends from which
        // the running hysteresis starts.
        if (s.nicamDe < 30) {
            s.nicamDe = 0;
            s.nicamStable = 0;
        } else {
            s.nicamDe = 30;
            s.nicamStable = 1;
        }
        printf("ni f stable %x  \n", uint32_t(s.nicamStable));
        // No mute is needed around these path switches, as the one taken for the standard change
        // is still on until detection_finished.
        if (s.nicamStable != 0 && s.nicamOn != 0) {
            if (!digital) {
                Audio_AtvUseDigitalPath();
                printf("3 to dig un mute");
            } else if (Audio_AtvIsNicamSelectApplied(s.nicamChoice, s.nicamMode) == 0) {
                printf("ch  to  lang");
                Audio_AtvSetSoundSelect(dual_select(s.nicamChoice));
            }
        } else if (digital) {
            printf(s.nicamStable != 0 ? "to ana" : "4 to ana");
            Audio_AtvUseAnalogPath();
        }
        Audio_AtvNicamReset();
        printf("n r p ");
        Audio_AtvSetupRunPhase(s.current);
        detection_finished();
        s.nicamPending = 0;
        return;
    }
    int32_t raw = 0;
    Audio_AtvReadNicamMode(&raw);
    // The return value is not needed: a new mode shows up below when Audio_AtvIsNicamSelectApplied
    // compares it with the hardware.
    debounce(raw, &s.nicamMode, &s.nicamDebounce, &s.nicamLastRaw, 10, " nicam new sound mode %x\n", nullptr);
    uint32_t e = Audio_AtvNicamErrorRate(10);
    nicam_quality(e, true);
    // Between 1 and 29 the stable flag keeps its value. From 30 it takes thirty bad readings,
    // about 1.5 s, to fall back to analogue; from 0, eight error-free ones bring NICAM back.
    if (s.nicamDe >= 30) {
        s.nicamDe = 30;
        s.nicamStable = 1;
    } else if (s.nicamDe < 1) {
        s.nicamDe = 0;
        s.nicamStable = 0;
    }
    if (s.nicamStable != 0) {
        if ((g_atvConfig.flags & ATV_CFG_NICAM_OVERFLOW) != 0 && Audio_AtvIsNicamOverflow() == 1) {
            // The first two overflows are just cleared, the third sets bit 17, and later ones are
            // only counted.
            ++s.nicamOverflowCount;
            printf("nicam overflow %x \n", uint32_t(s.nicamOverflowCount));
            if (s.nicamOverflowCount < 3) {
                Audio_AtvClearNicamOverflow();
            } else if (s.nicamOverflowCount == 3) {
                Audio_AtvSetNicamBit17(1);
                printf("nicam overflow ");
            }
        }
        if (s.nicamOn != 0) {
            // Unlike the first detection, the sound is on here, so each change of path or select
            // is wrapped in its own mute.
            if (!digital) {
                atv_tv_mute(1, kAtvBothChannels);
                Audio_AtvNicamReset();
                Audio_AtvUseDigitalPath();
                printf("3 to dig un mute");
                atv_tv_mute(0, kAtvBothChannels);
            } else if (Audio_AtvIsNicamSelectApplied(s.nicamChoice, s.nicamMode) == 0) {
                atv_tv_mute(1, kAtvBothChannels);
                Audio_AtvNicamReset();
                printf("ch  to  lang");
                Audio_AtvSetSoundSelect(dual_select(s.nicamChoice));
                atv_tv_mute(0, kAtvBothChannels);
            }
        } else if (digital) {
            atv_tv_mute(1, kAtvBothChannels);
            Audio_AtvNicamReset();
            printf("to ana");
            Audio_AtvUseAnalogPath();
            atv_tv_mute(0, kAtvBothChannels);
        }
    } else if (digital) {
        printf("4 to ana");
        atv_tv_mute(1, kAtvBothChannels);
        Audio_AtvUseAnalogPath();
        atv_tv_mute(0, kAtvBothChannels);
        Audio_AtvNicamReset();
    }
    s.nicamPending = 0;
}

void Audio_AtvDetectA2()
{
    AtvState& s = g_atv;
    if (s.phase == 0) {
        s.phase = 3;
        s.a2LastTick = 0;
        s.a2Step = 0;
        clear_votes();
        return;
    }
    s.a2Step = std::min(s.a2Step + 1, 600);
    if (s.a2Step <= 30) {
        uint32_t field = kA2IntervalField.get(IoReg_Read32(ATV_REG_A2_CFG));
        // The field is clamped to 3 so that it cannot index past the four intervals.
        uint32_t interval = kA2Intervals[std::min<uint32_t>(field, 3)];
        if (uint32_t(s.a2Step - s.a2LastTick) * 50000u > interval) {
            s.a2LastTick = s.a2Step;
            int32_t mode = 0;
            Audio_AtvReadA2Mode(&mode);
            vote(mode);
            printf("a c s %2d  %x\n", int(s.a2Step), uint32_t(mode));
        }
        if (s.a2Step == 30) {
            int w = winner(3);
            printf("a r p s %x  %x\n", uint32_t(w), uint32_t(s.votes[w]));
            s.a2Mode = w;
            // The winning mode is applied before detection_finished releases the mute, so the
            // sound comes up in the right mode.
            Audio_AtvApplyA2(w);
            s.a2Debounce = 20;
            s.a2LastRaw = w;
            detection_finished();
            s.a2Pending = 0;
            Audio_AtvSetupRunPhase(s.current);
        }
        return;
    }
    const uint32_t sel = kAtvSelect.get(IoReg_Read32(ATV_REG_CTRL));
    int32_t raw = 0;
    Audio_AtvReadA2Mode(&raw);
    bool switched = debounce(raw, &s.a2Mode, &s.a2Debounce, &s.a2LastRaw, 20, " A2 new sound mode %x\n", nullptr);
    // Mode 1 expects a non-zero select when A2 is on and 0 when it is off; mode 2 expects the one
    // for the chosen language. In other modes, only a debounced switch leads to a new apply.
    bool differs = false;
    if (s.a2Mode == 1)
        differs = s.a2On != 0 ? sel == 0 : sel != 0;
    else if (s.a2Mode == 2)
        differs = sel != dual_select(s.a2Choice);
    if (!differs && !switched)
        return;
    atv_tv_mute(1, kAtvBothChannels);
    Audio_AtvApplyA2(s.a2Mode);
    atv_tv_mute(0, kAtvBothChannels);
    s.a2Pending = 0;
}

void Audio_AtvDetectMono()
{
    AtvState& s = g_atv;
    if (s.phase == 0) {
        s.phase = 3;
        s.monoStep = 0;
        return;
    }
    s.monoStep = std::min(s.monoStep + 1, 60);
    // Mono has no sound mode to vote on, so the step merely waits about 300 ms and releases the
    // mute. The counter goes on to 60, so this happens once.
    if (s.monoStep == 6) {
        printf("m r p s");
        detection_finished();
    }
}

// ---- blocking detection -------------------------------------------------------------------------

int32_t Audio_AtvPollHwStandard(int32_t tag)
{
    // Waits up to 500 ms and returns the first standard found. Each wait comes before its read,
    // giving the hardware time to work with the settings just made.
    for (int i = 0; i < 10; ++i) {
        board_usleep(kPollUs);
        int32_t code = Audio_AtvReadHwStandard();
        if (code != ATV_STD_NONE) {
            printf("[HW auto  %x ] %x\n", uint32_t(tag), uint32_t(code));
            return code;
        }
        printf("[HW auto %x ] unknow \n", uint32_t(tag));
    }
    return ATV_STD_NONE;
}

void Audio_AtvRestartHwDetect()
{
    // The highest thresholds are meant to make the old result fall back to ATV_STD_NONE, which the
    // second pass waits for. They stay in force on return, so the caller must set its own before
    // polling for a standard.
    Audio_AtvSetDetectThresholds(0xffff, 0xffff);
    uint32_t lastStd = ATV_STD_NONE;
    bool ranOut = false;
    // The first pass waits for a finished cycle, the second for a finished cycle that also reports
    // no standard. Each gives up after 500 polls of 20 ms, so the call can block for about 20 s.
    for (int pass = 0; pass < 2; ++pass) {
        IoReg_Write32(ATV_REG_STATUS1, ATV_CYCLE_DONE);
        ranOut = true;
        for (int poll = 0; poll < kRestartPolls; ++poll) {
            bool done = cycle_done(ATV_CYCLE_DONE);
            if (pass == 1) {
                lastStd = kAtvStdDetected.get(IoReg_Read32(ATV_REG_STANDARD));
                done = done && lastStd == ATV_STD_NONE;
            }
            if (done) {
                ranOut = false;
                break;
            }
            board_usleep(kRestartPollUs);
        }
    }
    if (lastStd != ATV_STD_NONE)
        printf("clean failed 2");
    if (ranOut)
        printf("clean failed");
}

int32_t Audio_AtvWaitCarrierFlag(int32_t* flag, int32_t* level)
{
    int32_t f = 0;
    int32_t l = 0;
    // Polls for up to 500 ms and stops early when the flag is set. The return value is 0 either
    // way, so the caller learns the outcome from flag; level belongs to the last poll. Either
    // pointer may be null.
    for (int i = 0; i < 10; ++i) {
        board_usleep(kPollUs);
        l = int32_t(IoReg_Read32(ATV_REG_CARRIER_LEVEL) & 0xffff);
        f = int32_t((IoReg_Read32(ATV_REG_CARRIER_FLAG) >> 9) & 1);
        if (f == 1)
            break;
    }
    if (flag != nullptr)
        *flag = f;
    if (level != nullptr)
        *level = l;
    return 0;
}

namespace {

// True, with the refusal line, once the TV state is 1 or about to become 1.
bool tv_detection_takes_over()
{
    // A pending request for state 1 counts as well, so the blocking detection gives way before the
    // thread has put that state in force.
    const bool tv = g_atvTv.inForce.load() == 1 || (g_atvTv.pending.load() != 0 && g_atvTv.requested.load() == 1);
    if (tv)
        printf("[AUDIO][ATV] detect standard refused: the TV detection runs\n");
    return tv;
}

// Holds the TV detection step back for its lifetime, so every early return of
// Audio_AtvDetectStandard lets it go again. It is a count and not a flag, so that overlapping
// calls do not release each other.
struct BlockingDetection {
    BlockingDetection() { g_atvBlockingDetection.fetch_add(1); }
    ~BlockingDetection() { g_atvBlockingDetection.fetch_sub(1); }
};

}  // namespace

int32_t Audio_AtvDetectStandard(int32_t* out)
{
    // Set first, so that a refusal at a later stage leaves ATV_STD_NONE in the output. The return
    // value is 0 on every path.
    if (out != nullptr)
        *out = ATV_STD_NONE;
    // Counted before the TV state is tested: a thread cycle that looks at the count after this
    // point leaves the registers alone.
    BlockingDetection running;
    if (tv_detection_takes_over())
        return 0;
    IoReg_Write32(ATV_REG_CTRL, IoReg_Read32(ATV_REG_CTRL) & ~kCtrlModes);
    Audio_AtvSetToneWindow(0, 0, 0);
    Audio_AtvClearStatus();
    Audio_AtvSetDetectMode(4);
    int32_t result = ATV_STD_NONE;
    Audio_AtvSetDetectMode(5);
    Audio_AtvRestartHwDetect();
    if (tv_detection_takes_over())
        return 0;
    const uint32_t level = g_atvConfig.channelLevel & 0xffff;
    IoReg_Write32(ATV_REG_LEVELS, level << 16 | level);

    uint32_t r288 = IoReg_Read32(ATV_REG_TONE_ENERGY);
    uint32_t r23c = IoReg_Read32(ATV_REG_DET23C);
    uint32_t r244 = IoReg_Read32(ATV_REG_DET244);
    const uint32_t energies[4] = {r288 >> 16, r288 & 0xffff, r23c >> 16, r244 & 0xffff};
    printf("bp= %x\n", IoReg_Read32(ATV_REG_IFD_BP));
    uint32_t max = 0;
    uint32_t second = 0;
    for (uint32_t e : energies) {
        printf("tone energy  %x  \n", e);
        // With >=, a tie moves the old maximum into second. Energies 900, 900, 100 and 50 give a
        // difference of 0.
        if (e >= max) {
            second = max;
            max = e;
        } else if (e > second) {
            second = e;
        }
    }
    const uint32_t minimum = g_atvConfig.thresholdHigh;
    // The strongest tone reaches the threshold but does not stand out. With a threshold of 1000,
    // energies of 1600 and 400 differ by 1200, under 1500, and count as low; 3000 and 400 do not.
    const bool lowEnergy = max - second < minimum + 500 && max >= minimum;
    const bool lowCase = lowEnergy && (g_atvConfig.flags & ATV_CFG_LOW_THRESHOLD) != 0;
    uint32_t thdA = g_atvConfig.thresholdHigh;
    uint32_t thdB = g_atvConfig.thresholdLow;
    if (tv_detection_takes_over())
        return 0;
    if (lowCase) {
        printf("low thd case ");
        atv_set_stage(0);
        Audio_AtvSetDetectMode(5);
        thdA = g_atvConfig.lowThresholdHigh;
        thdB = g_atvConfig.lowThresholdLow;
        Audio_AtvSetDetectThresholds(thdA, thdB);
        result = Audio_AtvPollHwStandard(3) & 0x1f;
        if (result == ATV_STD_I_MONO || result == ATV_STD_I_NICAM) {
            // The detected field is read before the write below replaces the whole register. This
            // value is the answer if DK NICAM is not confirmed.
            result = int32_t(kAtvStdDetected.get(IoReg_Read32(ATV_REG_STANDARD)));
            IoReg_Write32(ATV_REG_STANDARD, ATV_STD_DK_NICAM);
            // Up to ten tries of 500 ms, about 5 s in all. A rate below 769 confirms DK NICAM; an
            // unlocked decoder gives 0xffff and fails the test.
            for (int tries = 10; tries > 0; --tries) {
                board_usleep(kLowThresholdWaitUs);
                if (tv_detection_takes_over())
                    return 0;
                uint32_t e = Audio_AtvNicamErrorRate(1);
                if (e < 769) {
                    result = ATV_STD_DK_NICAM;
                    printf("low thd ok %x %x  \n", uint32_t(tries - 1), e);
                    break;
                }
                printf("low thd %x %x  \n", uint32_t(tries - 1), e);
            }
        }
    } else {
        atv_set_stage(0);
        Audio_AtvSetDetectMode(0);
        Audio_AtvSetDetectThresholds(thdA, thdB);
        result = Audio_AtvPollHwStandard(2) & 0x1f;
    }
    if (tv_detection_takes_over())
        return 0;
    if (Audio_AtvIsMonoStandard(uint32_t(result)) && Audio_AtvIsOverDeviation(g_atv.snap208) == 1) {
        printf("over mode  %x \n", g_atv.snap208);
        Audio_AtvSetDetectMode(5);
        Audio_AtvRestartHwDetect();
        if (tv_detection_takes_over())
            return 0;
        // Audio_AtvRestartHwDetect left the thresholds at 0xffff, so the pair used for the first
        // result is set again.
        Audio_AtvSetDetectThresholds(thdA, thdB);
        int32_t r = Audio_AtvPollHwStandard(4) & 0x1f;
        // The second measurement replaces the mono result only if it finds a standard; otherwise
        // the first answer stays.
        if (r != ATV_STD_NONE)
            result = r;
    }
    if (out != nullptr)
        *out = result;
    return 0;
}
