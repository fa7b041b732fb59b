/*
 * A background thread limits loud audio and gates quiet noise by reading hardware peak detectors
 * and writing mute and volume compensation. Callers store validated parameters and on/off switches
 * in one shared record under a semaphore; the thread copies that record each cycle and works on
 * the copy. Gains, counters and the gate state live in the thread's own state and need no lock.
 * Init opens the semaphore and detectors, starts the application and ATV parts and then the
 * thread; stop ends the thread before it destroys the semaphore.
 */
#include "audio/audio_aio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <pthread.h>

#include "audio/audio_hw.h"
#include "audio/audio_lock.h"
#include "audio/audio_out.h"
#include "audio/audio_regs.h"
#include "platform/board.h"
#include "platform/pli.h"

// Peak magnitudes in steps of about 0.5 dB below full scale, so a larger index means a quieter
// level: index 12 gives 16422, about 6 dB under 32767. Both thresholds are indices into this
// table.
const uint32_t Audio_GainTable[AUDIO_GAIN_ENTRIES] = {
    32767, 30934, 29204, 27570, 26028, 24572, 23197, 21900, 20675, 19518, 18426,  // 0-10
    17396, 16422, 15504, 14636, 13818, 13045, 12315, 11626, 10976, 10362, 9782,   // 11-21
    9235,  8718,  8230,  7770,  7335,  6925,  6538,  6172,  5827,  5501,  5193,   // 22-32
    4902,  4628,  4369,  4125,  3894,  3676,  3470,  3276,  3093,  2920,  2757,   // 33-43
    2602,  2457,  2319,  2190,  2067,  1951,  1842,  1739,  1642,  1550,  1463,   // 44-54
    1381,  1304,  1231,  1162,  1097,  1036,  978,   923,   871,   823,   777,    // 55-65
    733,   692,   653,   617,   582,   550,   519,   490,   462,   436,   412,    // 66-76
    389,   367,   347,   327,   309,   292,   275,   260,   245,   231,   219,    // 77-87
    206,   195,   184,   173,   164,   155,   146,   138,   130,   123,   116,    // 88-98
    109,   103,   97,    92,    87,    82,    77,    73,    69,    65,    61,     // 99-109
    58,    55,    51,    49,    46,    43,    41,    38,    36,    34,    32,     // 110-120
};

namespace {

constexpr uint32_t kMaxIndex = AUDIO_GAIN_ENTRIES - 1;
constexpr uint32_t kBothChannels = 0x03;
// Differs from requester 3, which the ATV mute uses, so the gate and the ATV path are told apart.
constexpr int32_t kGateRequester = 2;
// The limiter and the gate write separate slots, so neither overwrites the other's attenuation.
constexpr uint32_t kLimiterSlot = 2;
constexpr uint32_t kGateSlot = 3;

// Peak detectors.
constexpr BitField<> kPeakMagnitude{0, 16};
constexpr BitField<> kPeakAdjust{16, 6};
constexpr uint32_t kPeakClip = 0x7fff;
constexpr uint32_t kPeakDetectorOn = 0x10;  // AUDIO_REG_PEAK_SOURCE bit 4
constexpr uint32_t kPeakCtrlOn = 0x1;       // AUDIO_REG_PEAK_CTRL bit 0

// OptAVC steps, in 1/8 dB.
constexpr int32_t kClipStep = 16;    // 2 dB
constexpr int32_t kNearStep = 1;
constexpr int32_t kReleaseStep = 4;  // 0.5 dB
constexpr uint32_t kReleaseSteps = 5;
constexpr uint32_t kAvcTraceEvery = 50;
constexpr uint32_t kNrTraceEvery = 100;

constexpr AioOptAvcParam kDefaultOptAvc = {0, 0, 80, 60, 180};
constexpr AioNrParam kDefaultNr = {0, 0, 76, 100, 1000, 1, 0, 0};

// Shared with the callers of the set operations, under g_aioSem.
struct Shared {
    AioOptAvcParam avc = kDefaultOptAvc;
    AioNrParam nr = kDefaultNr;
    bool avcOn = false;
    bool nrOn = false;
};
AudioSemaphore g_aioSem;
Shared g_shared;

// Atomic because the thread reads the trace switches without taking the semaphore.
std::atomic<bool> g_avcTrace{false};
std::atomic<bool> g_nrTrace{false};

// The cycle takes a remainder by atk_time divided by the period and compares it with 1. The lower
// limit must therefore keep that quotient at 2 or more: 0 would divide by zero, and 1 would never
// leave a remainder of 1.
bool time_ok(uint32_t ms) { return ms >= AUDIO_AIO_TIME_MIN && ms <= AUDIO_AIO_TIME_MAX; }

int32_t check_optavc(const AioOptAvcParam& p)
{
    // A high index is a low threshold, hence the wording of the message. The bound also protects
    // the unchecked table lookup in optavc_step.
    if (p.index > kMaxIndex) {
        printf("[AUDIO][AIO] Too small threshold(%x) for OptAVC \n", p.index);
        return AUDIO_ERR_AVC_INDEX;
    }
    if (!time_ok(p.atk_time)) {
        printf("[AUDIO][AIO] Invalid atk_time(%x) for OptAVC \n", p.atk_time);
        return AUDIO_ERR_AVC_ATTACK;
    }
    if (!time_ok(p.rel_time)) {
        printf("[AUDIO][AIO] Invalid rel_time(%x) for OptAVC \n", p.rel_time);
        return AUDIO_ERR_AVC_RELEASE;
    }
    return 0;
}

int32_t check_nr(const AioNrParam& p)
{
    if (p.index > kMaxIndex) {
        printf("[AUDIO][AIO] Too small threshold(0x%08x) for Noise Reduction \n", p.index);
        return AUDIO_ERR_NR_INDEX;
    }
    if (!time_ok(p.atk_time)) {
        printf("[AUDIO][AIO] Invalid atk_time(0x%08x) for Noise Reduction \n", p.atk_time);
        return AUDIO_ERR_NR_ATTACK;
    }
    if (!time_ok(p.rel_time)) {
        printf("[AUDIO][AIO] Invalid rel_time(0x%08x) for Noise Reduction \n", p.rel_time);
        return AUDIO_ERR_NR_PARAM;
    }
    // The attenuation is zero or negative whole dB, where zero asks for a full mute.
    if (p.at > 0) {
        printf("[AUDIO][AIO] Invalid attenuation (0x%08x ) for Noise Reduction \n", uint32_t(p.at));
        return AUDIO_ERR_NR_PARAM;
    }
    // With um at zero the gate starts closed, and that start is accepted only with the full mute,
    // at equal to 0.
    if (p.at != 0 && p.um == 0) {
        printf("[AUDIO][AIO] Invalid attenuation (0x%08x , 0x%08x) for Noise Reduction \n", uint32_t(p.at), p.um);
        return AUDIO_ERR_NR_PARAM;
    }
    return 0;
}

// A copy of the shared records; false before the driver started.
bool snapshot(Shared* out, bool takeApply)
{
    AudioSemGuard lock(g_aioSem);
    if (!lock.held())
        return false;
    *out = g_shared;
    // The flag is cleared after the copy and under the same lock, so the caller sees each request
    // once and a later one stays for the next cycle.
    if (takeApply)
        g_shared.nr.apply = 0;
    return true;
}

uint32_t peak(uint32_t reg) { return kPeakMagnitude.get(IoReg_Read32(reg)); }

// ---- OptAVC ----------------------------------------------------------------------------------

void optavc_step(AioThreadState* s, const AioOptAvcParam& p)
{
    // Runs once per attack period. The gain is in 1/8 dB and stays between AUDIO_VOLUME_MIN and 0,
    // so this stage attenuates and never boosts.
    ++s->avcSteps;
    uint32_t l = peak(AUDIO_REG_AVC_PEAK_L);
    uint32_t r = peak(AUDIO_REG_AVC_PEAK_R);
    uint32_t m = std::max(l, r);
    uint32_t thd = Audio_GainTable[p.index];
    bool trace = g_avcTrace.load();
    if (trace && s->avcSteps % kAvcTraceEvery == 0) {
        printf("opt thd=0x%08x,peak_adj_l=0x%08x,peak_mag_l=0x%08x\n", thd, uint32_t(s->avcGain), l);
        printf("opt thd=0x%08x,peak_adj_r=0x%08x,peak_mag_r=0x%08x\n", thd, uint32_t(s->avcGain), r);
    }
    if (l >= thd || r >= thd) {
        s->avcRelease = 0;
        uint32_t shown = m;
        // Three attack sizes: a clipped channel drops 2 dB at once; a peak more than about 2 dB
        // over the threshold (203/256) drops by its whole excess; anything nearer drops 1/8 dB.
        // With index 80 the threshold is 327: a peak of 436 scales to 345 and takes the middle
        // case, while 400 scales to 317 and takes the small step.
        if (l == kPeakClip || r == kPeakClip) {
            s->avcGain -= kClipStep;
        } else if ((m * 203) >> 8 > thd) {
            // The whole excess, in 0.5 dB steps.
            uint32_t loudest = std::min(Audio_GainTableIndex(l), Audio_GainTableIndex(r));
            // One table index is 0.5 dB, or four gain units. With threshold index 80 and the
            // louder channel at index 75, the gain falls by 4 * 5 = 20 units, which is 2.5 dB.
            s->avcGain -= kReleaseStep * (int32_t(p.index) - int32_t(loudest));
            shown = loudest;
        } else {
            s->avcGain -= kNearStep;
        }
        s->avcGain = std::max(s->avcGain, AUDIO_VOLUME_MIN);
        if (trace) {
            printf("[AUDIO][AIO]  1db ");
            printf("[AUDIO][AIO]  atk gain:0x%x 0x%x \n", shown, thd);
            printf("[AUDIO][AIO] OptAVC atk gain:%d\n", s->avcGain / 8);
        }
        Audio_SetVolumeCompensationSlot(kBothChannels, s->avcGain, kLimiterSlot);
        return;
    }
    if (trace)
        printf("need to release %d %d \n", int(s->avcRelease), s->avcGain);
    // Nothing is left to release, so the count starts afresh after the next attack.
    if (s->avcGain >= 0) {
        s->avcRelease = 0;
        return;
    }
    ++s->avcRelease;
    // The margin slightly exceeds the 0.5 dB release step, so a steady signal is not lifted
    // straight back over the threshold. For a threshold of 327, peaks up to 307 count as well
    // below; 308 to 326 hold the gain and restart the count.
    bool wellBelow = (m * 272) >> 8 < thd;  // about 0.5 dB under the threshold
    // Needs five consecutive steps well below the threshold, then gives back 0.5 dB, capped at 0.
    if (wellBelow && s->avcRelease >= kReleaseSteps) {
        s->avcRelease = 0;
        s->avcGain = std::min(s->avcGain + kReleaseStep, 0);
        if (trace) {
            printf("[AUDIO][AIO]  rel gain:0x%x 0x%x \n", m, thd);
            printf("[AUDIO][AIO] OptAVC rel gain:%d\n", s->avcGain / 8);
        }
        Audio_SetVolumeCompensationSlot(kBothChannels, s->avcGain, kLimiterSlot);
    } else if (!wellBelow) {
        s->avcRelease = 0;
        if (trace)
            printf("no release %d  %d \n", m, int(s->avcRelease));
    }
}

// ---- noise gate ----------------------------------------------------------------------------------

void gate_open(AioThreadState* s)
{
    s->gateOpen = true;
    Audio_SetMute(0, kBothChannels, kGateRequester);
    Audio_SetVolumeCompensationSlot(kBothChannels, 0, kGateSlot);
}

// Closes by full mute when at is 0, otherwise by attenuation with the mute lifted, so the two
// forms never overlap. The slot takes 1/8 dB: an at of -6 becomes -48.
void gate_close(AioThreadState* s, int32_t at)
{
    s->gateOpen = false;
    if (at == 0) {
        Audio_SetMute(1, kBothChannels, kGateRequester);
        Audio_SetVolumeCompensationSlot(kBothChannels, 0, kGateSlot);
    } else {
        Audio_SetMute(0, kBothChannels, kGateRequester);
        Audio_SetVolumeCompensationSlot(kBothChannels, at * 8, kGateSlot);
    }
}

void nr_step(AioThreadState* s, const AioNrParam& p)
{
    // New settings select the peak source before the peaks are read, and um picks the starting
    // state: zero closed, anything else open.
    if (s->applyPending) {
        Audio_HwSetPeakSource(p.sr);
        s->quiet = 0;
        if (p.um == 0)
            gate_close(s, p.at);
        else
            gate_open(s);
        s->applyPending = false;
    }
    uint32_t left = IoReg_Read32(AUDIO_REG_NR_PEAK_L);
    uint32_t right = IoReg_Read32(AUDIO_REG_NR_PEAK_R);
    uint32_t l = kPeakMagnitude.get(left);
    uint32_t r = kPeakMagnitude.get(right);
    uint32_t thd = Audio_GainTable[p.index];
    ++s->nrSteps;
    if (g_nrTrace.load() && s->nrSteps % kNrTraceEvery == 0) {
        printf("nr thd=0x%08x,peak_adj_l=0x%08x,peak_mag_l=0x%08x\n", thd, kPeakAdjust.get(left), l);
        printf("nr thd=0x%08x,peak_adj_r=0x%08x,peak_mag_r=0x%08x\n", thd, kPeakAdjust.get(right), r);
    }
    // Any peak above the close threshold restarts the quiet count, even when it is too weak to
    // open the gate.
    if (l > thd || r > thd) {
        s->quiet = 0;
        // A margin above the threshold index opens at the table's top entry.
        uint32_t openIndex = p.dam > p.index ? 0 : p.index - p.dam;
        // The gap between the two thresholds keeps the gate from chattering. With index 76 and dam
        // 10 it closes at 412 or below and opens above 733; a peak of 500 leaves it as it is.
        uint32_t openThd = Audio_GainTable[openIndex];
        if (!s->gateOpen && (l > openThd || r > openThd))
            gate_open(s);
        return;
    }
    ++s->quiet;
    // Steps come about atk_time apart, so the quotient turns rel_time into steps: 1000 / 100 needs
    // ten quiet ones. A rel_time shorter than atk_time gives 0 and closes at the first.
    if (s->quiet >= p.rel_time / p.atk_time && s->gateOpen)
        gate_close(s, p.at);
}

// ---- the thread -------------------------------------------------------------------------------

pthread_t g_thread;
bool g_threadStarted = false;
std::atomic<bool> g_threadStop{false};

void* aio_thread(void*)
{
    printf("[AUDIO][AIO] AioThread create...\n");
    pli_setThreadName("AioThread");
    // Lives on the thread's stack, so gains and counters start afresh with each new thread.
    AioThreadState state;
    while (!g_threadStop.load())
        Audio_AioCycle(&state);
    return nullptr;
}

}  // namespace

void Audio_AioCycle(AioThreadState* s)
{
    board_usleep(AUDIO_AIO_PERIOD_MS * 1000);
    ++s->cycle;
    if (Audio_HwGetOverflow1() == 1 || Audio_HwGetOverflow0() == 1) {
        Audio_HwClearOverflow();
        printf("of ");
    }
    Shared now;
    if (!snapshot(&now, false))
        return;
    // The remainder test runs the step in one cycle out of each attack period; the other cycles
    // leave the gain alone.
    if (s->cycle % (now.avc.atk_time / AUDIO_AIO_PERIOD_MS) == 1 && now.avcOn) {
        optavc_step(s, now.avc);
    } else if (!now.avcOn) {
        s->avcRelease = 0;
        // Switching off removes leftover attenuation, writing the slot once and not in every
        // cycle.
        if (s->avcGain != 0) {
            s->avcGain = 0;
            Audio_SetVolumeCompensationSlot(kBothChannels, 0, kLimiterSlot);
        }
    }
    if (!snapshot(&now, true))
        return;
    // The request is latched because this cycle may not be a gate step; it waits until nr_step
    // next runs, even if noise reduction is off meanwhile.
    if (now.nr.apply != 0)
        s->applyPending = true;
    if (s->cycle % (now.nr.atk_time / AUDIO_AIO_PERIOD_MS) == 1 && now.nrOn) {
        nr_step(s, now.nr);
    } else if (!now.nrOn) {
        s->quiet = 0;
        // Switching off must not leave the sound muted or attenuated.
        if (!s->gateOpen)
            gate_open(s);
    }
}

int32_t Audio_AioSetOptAvc(uint32_t enable, const AioOptAvcParam* param)
{
    Shared now;
    if (!snapshot(&now, false))
        return AUDIO_ERR_FAIL;
    // A null param keeps the stored settings and changes only the switch, which is bit 0 of
    // enable.
    const AioOptAvcParam p = param != nullptr ? *param : now.avc;
    if (int32_t error = check_optavc(p))
        return error;
    AudioSemGuard lock(g_aioSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    // Record and switch change under one lock, so the thread never copies a half-written set.
    g_shared.avc = p;
    g_shared.avcOn = (enable & 1) != 0;
    return 0;
}

int32_t Audio_AioSetNr(uint32_t enable, const AioNrParam* param)
{
    Shared now;
    if (!snapshot(&now, false))
        return AUDIO_ERR_FAIL;
    // As with OptAVC, null reuses the stored record; checks and prints run before the lock is
    // taken again.
    const AioNrParam p = param != nullptr ? *param : now.nr;
    if (int32_t error = check_nr(p))
        return error;
    printf("[AIO] nr %x  sr %x index %x \n", enable, p.sr, p.index);
    printf("[AIO] nr um %x at %x  dam  %x\n", p.um, uint32_t(p.at), p.dam);
    AudioSemGuard lock(g_aioSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    g_shared.nr = p;
    g_shared.nrOn = (enable & 1) != 0;
    return 0;
}

int32_t Audio_AioGetNrParam(AioNrParam* out)
{
    if (out == nullptr)
        return AUDIO_ERR_FAIL;
    AudioSemGuard lock(g_aioSem);
    if (!lock.held())
        return AUDIO_ERR_FAIL;
    *out = g_shared.nr;
    return 0;
}

void Audio_SetOptAvcTrace(uint32_t on) { g_avcTrace.store(on == 1); }

// Switches both traces together, so turning this one off also silences the OptAVC trace. Only the
// value 1 turns them on.
void Audio_SetNrTrace(uint32_t on)
{
    g_nrTrace.store(on == 1);
    g_avcTrace.store(on == 1);
}

int32_t Audio_AioOpen()
{
    int32_t result = 0;
    if (!g_aioSem.create()) {
        printf("[AUDIO][AIO] semaphore creation failed\n");
        result = AUDIO_ERR_FAIL;
    }
    // The detectors are enabled even if the semaphore could not be created; the failure is
    // reported through the result.
    IoReg_SetBits(AUDIO_REG_PEAK_SOURCE, kPeakDetectorOn);
    IoReg_SetBits(AUDIO_REG_PEAK_CTRL, kPeakCtrlOn);
    Audio_HwSetAnalogBit20(1);
    printf("[AUDIO][AIO] init aio driver -- start ----\n");
    {
        AudioSemGuard lock(g_aioSem);  // nobody else runs yet when it does not exist
        // Only the switches are reset; the parameter records keep their last values.
        g_shared.avcOn = false;
        g_shared.nrOn = false;
    }
    printf("[AUDIO][AIO] init aio driver -- end ------\n");
    return result;
}

void Audio_AioClose() { g_aioSem.destroy(); }

int32_t Audio_AioInit(uint32_t, AtvGlobalConstants* atv_config)
{
    int32_t result = Audio_AioOpen();
    if (Audio_AppInit() != 0)
        result = AUDIO_ERR_FAIL;
    Audio_AtvInit(atv_config);
    // The ATV driver has been started by now even if an earlier part failed. A thread that already
    // runs is not started twice.
    if (result != 0 || g_threadStarted)
        return result;
    // Must precede the creation, or a flag left from an earlier stop would end the new thread at
    // once.
    g_threadStop.store(false);
    if (pthread_create(&g_thread, nullptr, aio_thread, nullptr) != 0) {
        printf("[AUDIO][AIO] audio_aio_thread creation failed\n");
        return AUDIO_ERR_FAIL;
    }
    g_threadStarted = true;
    return 0;
}

int32_t Audio_AioStop()
{
    Audio_AtvRelease();
    // The join comes before the application part and the semaphore are torn down, because every
    // cycle takes that semaphore.
    if (g_threadStarted) {
        g_threadStop.store(true);
        if (pthread_join(g_thread, nullptr) != 0)
            printf("[AUDIO][AIO] audio_aio_thread join failed\n");
        g_threadStarted = false;
    }
    Audio_AppDeinit();
    Audio_AioClose();
    return 0;
}
