// The analogue-TV sound driver's shared state, fixed configuration, registers
// and the helpers its three modules (standards, detection, interface) share.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/atv/audio_atv.h"
#include "audio/audio_lock.h"
#include "audio/audio_regs.h"

// ---- registers ------------------------------------------------------------------------------

constexpr uint32_t ATV_REG_GLOBAL1 = 0xb8006004;    // bit 23 high-deviation path
constexpr uint32_t ATV_REG_STATUS0 = 0xb8006050;
constexpr uint32_t ATV_REG_STATUS1 = 0xb8006054;    // bit 27/26 detection cycles, bit 15 NICAM overflow
constexpr uint32_t ATV_REG_INPUT = 0xb8006180;      // bit 16 input enable
constexpr uint32_t ATV_REG_INPUT_CFG = 0xb8006190;
constexpr uint32_t ATV_REG_CTRL = 0xb8006200;       // select, path, detection stage and modes
constexpr uint32_t ATV_REG_STANDARD = 0xb8006204;   // bits 4:0 set, 12:8 detected
constexpr uint32_t ATV_REG_DEVIATION = 0xb8006208;
constexpr uint32_t ATV_REG_THRESHOLDS = 0xb800620c;
constexpr uint32_t ATV_REG_LEVELS = 0xb8006214;
constexpr uint32_t ATV_REG_CARRIER_LEVEL = 0xb800621c;
constexpr uint32_t ATV_REG_DET228 = 0xb8006228;
constexpr uint32_t ATV_REG_DET230 = 0xb8006230;
constexpr uint32_t ATV_REG_DET234 = 0xb8006234;
constexpr uint32_t ATV_REG_DET238 = 0xb8006238;
constexpr uint32_t ATV_REG_DET23C = 0xb800623c;
constexpr uint32_t ATV_REG_DET240 = 0xb8006240;
constexpr uint32_t ATV_REG_DET244 = 0xb8006244;
constexpr uint32_t ATV_REG_DET24C = 0xb800624c;
constexpr uint32_t ATV_REG_CARRIER_FLAG = 0xb8006250;  // bit 9
constexpr uint32_t ATV_REG_TONE0 = 0xb8006254;      // tone detector n at + 8n
constexpr uint32_t ATV_REG_DETECT_MODE = 0xb800627c;
constexpr uint32_t ATV_REG_TONE_ENERGY = 0xb8006288;
constexpr uint32_t ATV_REG_A2_OUT = 0xb8006300;     // bits 1:0 output mode (A2 and BTSC)
constexpr uint32_t ATV_REG_A2_CFG = 0xb8006304;
constexpr uint32_t ATV_REG_A2_MODE = 0xb8006308;
constexpr uint32_t ATV_REG_TONE_WIN_CTRL = 0xb8006350;
constexpr uint32_t ATV_REG_TONE_WIN = 0xb8006354;
constexpr uint32_t ATV_REG_DEMOD360 = 0xb8006360;
constexpr uint32_t ATV_REG_PILOT_THD = 0xb8006400;
constexpr uint32_t ATV_REG_BTSC_STATUS = 0xb8006404;  // bit 16 pilot
constexpr uint32_t ATV_REG_SAP_THD = 0xb8006408;
constexpr uint32_t ATV_REG_SAP_NOISE = 0xb800640c;
constexpr uint32_t ATV_REG_SAP_NOISE_THD = 0xb8006410;
constexpr uint32_t ATV_REG_BTSC_RUN = 0xb8006414;
constexpr uint32_t ATV_REG_SAP_LEVEL = 0xb8006418;  // bit 14 SAP, bits 9:0 level
constexpr uint32_t ATV_REG_DEMOD = 0xb8006450;
constexpr uint32_t ATV_REG_DEMOD500 = 0xb8006500;
constexpr uint32_t ATV_REG_NICAM_CTRL = 0xb8006510;
constexpr uint32_t ATV_REG_NICAM_STATUS = 0xb8006514;
constexpr uint32_t ATV_REG_NICAM51C = 0xb800651c;
constexpr uint32_t ATV_REG_OUTPUT = AUDIO_REG_ATV_OUTPUT;  // 0xb8006550
constexpr uint32_t ATV_REG_RATE = 0xb8006554;       // bits 19:16
constexpr uint32_t ATV_REG_ANALOG = 0xb800691c;     // bits 5:0 level, bit 12
constexpr uint32_t ATV_REG_IFD_BP = 0xb80325c0;
constexpr uint32_t ATV_REG_IFD_FLAG = 0xb80325c4;

constexpr BitField<> kAtvSelect{4, 2};       // ATV_REG_CTRL
constexpr BitField<> kAtvStage{20, 3};       // ATV_REG_CTRL
constexpr BitField<> kAtvStdSet{0, 5};       // ATV_REG_STANDARD
constexpr BitField<> kAtvStdDetected{8, 5};  // ATV_REG_STANDARD
constexpr BitField<> kAtvOutA{18, 2};        // ATV_REG_OUTPUT
constexpr BitField<> kAtvOutB{16, 2};
constexpr BitField<> kAtvOutBoth{16, 4};
constexpr BitField<> kAtvLevel{0, 6};    // ATV_REG_ANALOG
constexpr BitField<> kAtvOutMode{0, 2};  // ATV_REG_A2_OUT

constexpr uint32_t ATV_CYCLE_DONE = 0x8000000;      // ATV_REG_STATUS1 bit 27
constexpr uint32_t ATV_SCAN_DONE = 0x4000000;       // bit 26
constexpr uint32_t ATV_NICAM_OVERFLOW = 0x8000;     // bit 15

// ---- configuration --------------------------------------------------------------------------

struct AtvConfig {
    uint32_t flags;
    uint32_t thresholdHigh;       // 5376: tone-energy minimum
    uint32_t thresholdLow;        // 3200: carrier-scan minimum
    uint32_t rateMnMono[3];       // deviation kind 1, kind 2, kind 0
    uint32_t rateBtsc;
    uint32_t rateMonoNormal;      // mono 4/7/14, normal deviation
    uint32_t lowThresholdHigh;
    uint32_t lowThresholdLow;
    int32_t scanWords[4];         // state-1 result, its previous, state-2 result, its previous
    uint32_t rateMonoDev[3];      // mono 4/7/14: deviation kinds 1, 2, 4
    uint32_t rateA2;              // 5, 8, 9, 10
    uint32_t rateMnA2;
    uint32_t rateLMono;
    uint32_t rateMnFm2;
    uint32_t rateNone;
    uint32_t rateNicamFm[3];      // deviation kind 2, kind 1, kind 0
    uint32_t channelLevel;
};

constexpr uint32_t ATV_CFG_LOW_THRESHOLD = 1u << 11;
constexpr uint32_t ATV_CFG_NONE_REFUSED = 1u << 12;
constexpr uint32_t ATV_CFG_VIDEO_LOSS = 1u << 17;
constexpr uint32_t ATV_CFG_NICAM_OVERFLOW = 1u << 20;
constexpr BitField<> kAtvCfgA2Checks{21, 2};
constexpr uint32_t ATV_CFG_BTSC_FM_FALLBACK = 1u << 25;

constexpr AtvConfig kAtvConfigDefault = {
    0x06421000, 5376, 3200, {2, 2, 2}, 2, 2, 1280, 592, {31, 31, 31, 31}, {3, 3, 5}, 2, 2, 2, 2, 2, {3, 3, 2}, 3200,
};

constexpr AtvGlobalConstants kAtvConstantsDefault = {0, 0, 0, 100, 68, 100, 48, 80, 64, 0, 0, 0};

constexpr uint32_t ATV_CAPS_START = 0x2bf;

// ---- driver state ---------------------------------------------------------------------------

constexpr int kAtvCarrierRows = 25;

struct AtvCarrierScanRow {
    int32_t offset;     // kHz from the main carrier
    uint32_t level;
    uint32_t detector;  // 0..4
    uint32_t freq;      // kHz
};

struct AtvState {
    int32_t current = 0;
    int32_t requested = 0;
    int32_t regionGroup = 0;
    int32_t monoOnly = 0;
    int32_t autoChange = 0;
    uint32_t caps = 0;
    CAudioInputFilter* filter = nullptr;
    int32_t deviation = 0;
    int32_t muteCount = 0;
    int32_t detectionDone = 0;
    int32_t phase = 0;
    int32_t ifdInit = 0;
    uint32_t trace = 0;  // bit 0 scan trace, bit 1 print trace

    // Selections of the user, with their pending flags.
    int32_t a2On = 0, a2Choice = 0, a2Pending = 0;
    int32_t nicamOn = 0, nicamChoice = 0, nicamPending = 0;
    int32_t btscStereo = 0, btscSap = 0, btscPending = 0;

    // Detected modes.
    int32_t btscState = 0;
    int32_t sapActive = 0;
    int32_t nicamMode = 0;
    int32_t a2Mode = 0;

    // Hardware snapshot of Audio_AtvReadHwStandard.
    uint32_t snap204 = 0, snap240 = 0, snap24c = 0, snap208 = 0, snap230 = 0, snap23c = 0;
    uint32_t snap234 = 0, snap238 = 0, snap244 = 0, snap21c = 0, snap228 = 0;
    int32_t snapValid = 0;

    // Signal watches.
    int32_t goodCounter = 0, goodFlag = 0;
    int32_t strongCounter = 0, strongFlag = 0;

    int32_t nicamOverflowCount = 0;

    // Standard scan.
    int32_t scanRestart = 0;
    int32_t scanState = 0;
    int32_t scanTicks = 0;
    int32_t stable1 = 0;
    int32_t stable2 = 0;
    int32_t unstable = 0;
    int32_t videoCheck = 0;
    int32_t noSignal = 0;
    int32_t noSignalBefore = 0;

    // Detection steps.
    uint8_t votes[4] = {};
    int32_t btscStep = 0, btscDebounce = 0, btscLastRaw = 0;
    int32_t nicamStep = 0, nicamDe = 0, nicamStable = 0, nicamDebounce = 0, nicamLastRaw = 0;
    int32_t a2Step = 0, a2LastTick = 0, a2Debounce = 0, a2LastRaw = 0;
    int32_t monoStep = 0;

    int32_t carrierWrite = 0;
    int32_t carrierRead = 0;
    AtvCarrierScanRow carriers[kAtvCarrierRows] = {};
};

// The TV-state hand-shake, passed between the callers and AtvThread.
struct AtvTvState {
    std::atomic<int32_t> requested{0};
    std::atomic<int32_t> pending{0};
    std::atomic<int32_t> inForce{0};
};

extern AtvState g_atv;
extern AtvConfig g_atvConfig;
extern AtvGlobalConstants g_atvConstants;
extern AtvTvState g_atvTv;
extern AudioSemaphore g_atvSem;

constexpr int32_t kAtvMuteRequester = 3;
constexpr uint32_t kAtvBothChannels = 3;

// The clock call of the stored audio input filter (none without a filter).
void atv_set_clock(int32_t clock);
// The counted mute and its reset for callers that hold the ATV semaphore.
void atv_tv_mute(int32_t on, uint32_t channelMask);
void atv_reset_tv_mute();
// The field writes of the detection: bits 22:20 of 0xb8006200.
void atv_set_stage(uint32_t stage);
// The deviation kinds the capabilities give.
int32_t atv_mn_mono_deviation();
int32_t atv_mono_deviation();
int32_t atv_nicam_fm_deviation();
uint32_t atv_mn_mono_rate(int32_t kind);
