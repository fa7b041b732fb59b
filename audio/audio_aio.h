// The AIO driver: start and stop of the audio subsystem, and AioThread, which
// wakes every 20 ms, clears the post-processing overflow flags and runs two
// features on the output control:
// - OptAVC, a level limiter on the OptAVC peak detector: compensation slot 2
//   drops quickly while the peak reaches its threshold and rises again by
//   0.5 dB every fifth quiet step;
// - noise reduction, a gate on the noise-reduction peak detector: after a hold
//   time of quiet steps it mutes (requester 2) or attenuates (slot 3) the
//   output, and opens when a peak rises above a second, higher threshold.
//
// The parameter records and the enable flags are guarded by the AIO
// semaphore, held only for copies and never while calling out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/atv/audio_atv.h"

// The 0.5 dB gain table: entry k = floor(32768 x 10^(-k/40)), entry 0 the
// 16-bit maximum. A threshold index i means a peak of -i/2 dB full scale.
constexpr uint32_t AUDIO_GAIN_ENTRIES = 121;
extern const uint32_t Audio_GainTable[AUDIO_GAIN_ENTRIES];

// Parameter errors of the set operations.
constexpr int32_t AUDIO_ERR_AVC_INDEX = 0x10103;
constexpr int32_t AUDIO_ERR_AVC_ATTACK = 0x10104;
constexpr int32_t AUDIO_ERR_AVC_RELEASE = 0x10105;
constexpr int32_t AUDIO_ERR_NR_INDEX = 0x10106;
constexpr int32_t AUDIO_ERR_NR_ATTACK = 0x10107;
constexpr int32_t AUDIO_ERR_NR_PARAM = 0x10108;  // release time or attenuation

constexpr uint32_t AUDIO_AIO_TIME_MIN = 60;  // ms, for atk_time and rel_time
constexpr uint32_t AUDIO_AIO_TIME_MAX = 30000;
constexpr uint32_t AUDIO_AIO_PERIOD_MS = 20;

struct AioOptAvcParam {
    uint32_t peak_source;  // carried along
    uint32_t new_flag;     // carried along
    uint32_t index;        // threshold, 0..120
    uint32_t atk_time;     // ms: the step period
    uint32_t rel_time;     // ms: checked and kept
};
static_assert(sizeof(AioOptAvcParam) == 20, "OptAVC record is five words");

struct AioNrParam {
    uint32_t sr;        // peak-detector source, applied with the record
    uint32_t apply;     // non-zero: the thread applies sr, um and at at its next step
    uint32_t index;     // threshold, 0..120
    uint32_t atk_time;  // ms: the step period
    uint32_t rel_time;  // ms: the gate closes after rel_time / atk_time quiet steps
    uint32_t um;        // 0: the gate starts closed (and at must be 0); else open
    int32_t at;         // dB <= 0: 0 mutes the closed gate, else attenuates by that much
    uint32_t dam;       // 0.5 dB steps: the gate opens above the entry index - dam
};
static_assert(sizeof(AioNrParam) == 32 && offsetof(AioNrParam, at) == 24, "noise-reduction record");

// Checks the record (null: the current one) and, under the AIO semaphore,
// makes it current with the enable flag (bit 0 of `enable`). 0, the
// parameter error, or AUDIO_ERR_FAIL before the driver started.
int32_t Audio_AioSetOptAvc(uint32_t enable, const AioOptAvcParam* param);
int32_t Audio_AioSetNr(uint32_t enable, const AioNrParam* param);
// Copies the current noise-reduction record under the AIO semaphore.
int32_t Audio_AioGetNrParam(AioNrParam* out);

// Trace switches, read by the thread without the semaphore.
void Audio_SetOptAvcTrace(uint32_t on);  // OptAVC trace = (on == 1)
void Audio_SetNrTrace(uint32_t on);      // both traces = (on == 1)

// Start of the audio subsystem: the driver (AIO semaphore, detector enables,
// both features off), the output control (Audio_AppInit), the analogue-TV
// sound driver and AioThread. AUDIO_ERR_FAIL when a semaphore or the thread
// could not be created; the thread starts only when both semaphores exist.
int32_t Audio_AioInit(uint32_t reserved, AtvGlobalConstants* atv_config);
// Stop: the analogue-TV sound driver, then AioThread is told to stop and
// joined (when it started), then the output control and the driver close.
int32_t Audio_AioStop();

// The two halves of the driver that Audio_AioInit and Audio_AioStop run
// around the output control and the thread.
int32_t Audio_AioOpen();
void Audio_AioClose();

// ---- AioThread's cycle -----------------------------------------------------------------------

struct AioThreadState {
    uint32_t cycle = 3;        // incremented before each cycle's work
    int32_t avcGain = 0;       // slot 2, 1/8 dB, -576..0
    uint32_t avcRelease = 0;   // quiet steps towards the next release
    uint32_t avcSteps = 0;     // paces the trace
    bool gateOpen = true;
    uint32_t quiet = 0;        // quiet noise-reduction steps
    bool applyPending = false;
    uint32_t nrSteps = 0;      // paces the trace
};

// One cycle of the thread: sleeps 20 ms, clears raised overflow flags, then
// runs an OptAVC step and a noise-reduction step when their period comes
// round (or undoes a feature that was switched off).
void Audio_AioCycle(AioThreadState* state);
