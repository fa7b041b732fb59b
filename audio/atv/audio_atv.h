// Analogue-TV sound driver: the sixteen sound standards of the demodulator in
// the audio block, their set-up, the detection that AtvThread runs while a TV
// channel is shown, and the interface the application and the IFD call.
//
// Locks: the ATV semaphore serialises each detection step of AtvThread, the
// standard setter, the IFD hand-shake and every change of the ATV mute count;
// it is taken before the output-control semaphore. The TV-state hand-shake
// words are atomics that AtvThread takes on its next tick.
#pragma once

#include <cstdint>

#include "platform/hresult.h"

class CAudioInputFilter;

// ---- sound standards ----------------------------------------------------------------------

enum : int32_t {
    ATV_STD_MN_MONO = 0,
    ATV_STD_MN_BTSC = 1,
    ATV_STD_MN_A2 = 2,
    ATV_STD_MN_FM2 = 3,
    ATV_STD_BG_MONO = 4,
    ATV_STD_BG_A2 = 5,
    ATV_STD_BG_NICAM = 6,
    ATV_STD_DK_MONO = 7,
    ATV_STD_DK_A2_DK1 = 8,
    ATV_STD_DK_A2_DK2 = 9,
    ATV_STD_DK_A2_DK3 = 10,
    ATV_STD_DK_NICAM = 11,
    ATV_STD_L_MONO = 12,
    ATV_STD_L_NICAM = 13,
    ATV_STD_I_MONO = 14,
    ATV_STD_I_NICAM = 15,
    ATV_STD_NONE = 31,
};

// Sound groups; 5 is "other" and, as a region group, all groups.
enum : int32_t {
    ATV_GROUP_DK = 0,
    ATV_GROUP_I = 1,
    ATV_GROUP_BG = 2,
    ATV_GROUP_MN = 3,
    ATV_GROUP_L = 4,
    ATV_GROUP_OTHER = 5,
};

// Constants of the analogue-TV sound detection: six volume compensations
// (printed at start) and the BTSC pilot and SAP thresholds.
struct AtvGlobalConstants {
    uint32_t m_vol_comp_btsc_sap;
    uint32_t m_vol_comp_btsc_stereo;
    uint32_t m_vol_comp_btsc_mono;
    uint32_t btsc_pilot_threshold_high;
    uint32_t btsc_pilot_threshold_low;
    uint32_t btsc_sap_threshold_high;
    uint32_t btsc_sap_threshold_low;
    uint32_t btsc_sap_noise_threshold_high;
    uint32_t btsc_sap_noise_threshold_low;
    uint32_t m_vol_comp_mn_dual;
    uint32_t m_vol_comp_mn_stereo;
    uint32_t m_vol_comp_mn_mono;
};
static_assert(sizeof(AtvGlobalConstants) == 48, "ATV constants are twelve words");

// The sound status the application and the IFD read.
struct AtvSoundInfo {
    uint8_t nicam;        // the current standard is a NICAM standard
    uint8_t digital;      // NICAM standard with a non-zero sound select (NICAM sound plays)
    int32_t output;       // 0 main/mono, 1 stereo, 2 language A, 3 language B, 4 both, 5 SAP
    int32_t standard;     // current standard code
    int32_t analog_mode;  // A2: 1 stereo, 2 dual; BTSC: 1, 3, 4; else 0
    int32_t nicam_mode;   // NICAM: 1 stereo, 2 dual; else 0
    int32_t kind;         // 1 NICAM, 2 A2, 3 BTSC, 0 mono standard, 4 anything else
};

// ---- standard tables and tests (no state, no registers) -----------------------------------

int32_t Audio_AtvIsMonoStandard(uint32_t code);
int32_t Audio_AtvIsNicamStandard(uint32_t code);
int32_t Audio_AtvIsA2Standard(uint32_t code);
int32_t Audio_AtvIsBtscStandard(uint32_t code);
int32_t Audio_AtvGetSoundGroupOf(int32_t code);
int32_t Audio_AtvMonoStandardOf(int32_t code);
// Main and second carrier in kHz (second 0: none); codes above 15 give 0/0.
// Either pointer may be null.
void Audio_AtvGetCarriers(int32_t code, uint32_t* main, uint32_t* second);
// 31: allowed unless configuration flag bit 12 is set; else allowed in
// region group 5 or when the code's group is the region group.
int32_t Audio_AtvIsStandardAllowed(int32_t code);
// From a 0xb8006208 snapshot.
int32_t Audio_AtvIsOverDeviation(uint32_t status);
int32_t Audio_AtvOverDeviationLevel(uint32_t status);

// ---- register operations of the demodulator -------------------------------------------------

int32_t Audio_AtvSetSoundSelect(uint32_t value);
int32_t Audio_AtvSelectPath(uint32_t path);
void Audio_AtvSetDetectMode(uint32_t mode);
void Audio_AtvSetDetectorMode(uint32_t normal);
void Audio_AtvSetRateCode(uint32_t code);
void Audio_AtvSetDetectThresholds(uint32_t a, uint32_t b);
void Audio_AtvSetChannelLevels();
void Audio_AtvSetToneFrequency(uint32_t khz, uint32_t detector);
uint32_t Audio_AtvGetToneLevel(uint32_t detector);
void Audio_AtvSetToneWindow(uint32_t on, uint32_t a, uint32_t b);
void Audio_AtvSetToneWindowBit31(uint32_t v);
void Audio_AtvClearStatus();
void Audio_AtvClearIfdFlag();
void Audio_AtvResetOutputSelect();
void Audio_AtvSetInputEnable(uint32_t v);
void Audio_AtvSetAnalogBit12(uint32_t v);
void Audio_AtvSetNicamBit25(uint32_t on);
void Audio_AtvSetNicamBit18(uint32_t on);
void Audio_AtvSetNicamBit17(uint32_t on);
void Audio_AtvClearNicamOverflow();
void Audio_AtvNicamReset();
int32_t Audio_AtvIsNicamOverflow();
int32_t Audio_AtvIsLevelBelowMax();
void Audio_AtvReadNicamMode(int32_t* out);
void Audio_AtvReadA2Mode(int32_t* out);
int32_t Audio_AtvIsDigitalSelected();
int32_t Audio_AtvIsNicamSelectApplied(int32_t choice, int32_t mode);

// ---- standard set-up ----------------------------------------------------------------------------

void Audio_AtvSetupDemodulator(int32_t code);
void Audio_AtvSetupDetectPhase(int32_t code);
void Audio_AtvSetupRunPhase(int32_t code);
void Audio_AtvSetDeviation(int32_t code, int32_t kind);
// The standard the hardware detection reports (0..31), after the D/K A2
// plausibility checks; the snapshot keeps the corrected code.
int32_t Audio_AtvReadHwStandard();
void Audio_AtvResetDetection();
void Audio_AtvResetStandard();
void Audio_AtvChangeStandard(int32_t code);
void Audio_AtvUseAnalogPath();
void Audio_AtvUseDigitalPath();
void Audio_AtvResetMonoDeviation(int32_t code, int32_t level);
void Audio_AtvApplyBtsc(int32_t state);
void Audio_AtvApplyA2(int32_t mode);

// ---- detection and AtvThread ----------------------------------------------------------------

// Starts the driver: the detection constants (null: the built-in ones), the
// ATV semaphore, the start-time registers and AtvThread. Returns 0.
int32_t Audio_AtvInit(AtvGlobalConstants* constants);
// Stops AtvThread (a flag and a join), destroys the semaphore. Returns 0.
int32_t Audio_AtvRelease();
// The two halves around the thread: everything Audio_AtvInit does but start
// it, and the release of what that made.
int32_t Audio_AtvOpen(AtvGlobalConstants* constants);
void Audio_AtvClose();

// One tick of AtvThread: sleep 25 ms, then under the ATV semaphore take a
// pending TV state and, every second tick in TV state 1, the periodic step.
struct AtvThreadState {
    uint32_t tick = 0;
};
void Audio_AtvCycle(AtvThreadState* state);
void Audio_AtvPeriodicStep();
void Audio_AtvScanStandard();
void Audio_AtvDetectBtsc();
void Audio_AtvDetectNicam();
void Audio_AtvDetectA2();
void Audio_AtvDetectMono();

// Blocking detection by tone energy (seconds); refused with 31 while the TV
// state is 1, since it reprograms what the detection uses. Returns 0.
int32_t Audio_AtvDetectStandard(int32_t* out);
int32_t Audio_AtvPollHwStandard(int32_t tag);
void Audio_AtvRestartHwDetect();
int32_t Audio_AtvWaitCarrierFlag(int32_t* flag, int32_t* level);
void Audio_AtvReadBtscState(int32_t* out);
uint32_t Audio_AtvNicamErrorRate(uint32_t n);
void Audio_AtvCarrierScan(int32_t code, int32_t start, int32_t restart, uint32_t* level);

// ---- sound selection --------------------------------------------------------------------------

int32_t Audio_AtvSelectA2(uint32_t v);
int32_t Audio_AtvSelectNicam(uint32_t v);
int32_t Audio_AtvSelectBtsc(uint32_t v);
int32_t Audio_AtvIsBtscSelectDone();
int32_t Audio_AtvIsA2SelectDone();
int32_t Audio_AtvIsNicamSelectDone();

// ---- status ---------------------------------------------------------------------------------

int32_t Audio_AtvGetSoundInfo(AtvSoundInfo* info);
int32_t Audio_AtvGetPlayCode(int32_t* out);
int32_t Audio_AtvGetPlayMode(int32_t* out);
int32_t Audio_AtvGetStereoSap(int32_t* out);
int32_t Audio_AtvIsDetectionDone();
// The group of Audio_AtvReadHwStandard's code.
int32_t Audio_AtvGetSoundGroup();
int32_t Audio_AtvIsSignalGood();
int32_t Audio_AtvIsSignalStrong();

// ---- settings -------------------------------------------------------------------------------

int32_t Audio_AtvSetSoundStandard(int32_t group, int32_t code);
void Audio_AtvSetAutoChange(int32_t on);
void Audio_AtvSetMonoOnly(int32_t on);
void Audio_AtvSetAudioInputFilter(CAudioInputFilter* filter);
void Audio_AtvChangeCapabilities(uint32_t clear, uint32_t set);
void Audio_AtvSetLowThreshold(int32_t on);
void Audio_AtvSetPrintTrace(int32_t on);
void Audio_AtvSetScanTrace(int32_t on);
int32_t Audio_AtvSetPlayChannel();
// ATV mute count = 0, under the ATV semaphore.
void Audio_AtvResetTvMute();

// ---- TV front-end hand-shakes -------------------------------------------------------------------

// Never from AtvThread: waits (at most 3000 x 10 ms) until it took the state.
void Audio_AtvPostTvState(int32_t state);
void Audio_AtvTakeTvState();
void Audio_AtvEnterAtv();
void Audio_AtvExitAutoScan();
void Audio_AtvEnterAutoScan();
void Audio_AtvCleanTvSource();
void Audio_AtvResetIfdInit();
void Audio_AtvSetIfdInit();

// Counted mute of the ATV path (requester 3), under the ATV semaphore.
void Audio_AtvTvMute(int32_t on, uint32_t channelMask);
