// Module 'T': a silicon tuner with a synthesised LO, a digital frequency
// offset and IF, channel and tracking filters calibrated once at start-up and
// an on-chip level measurement. The chip is programmed through a shadow of
// its 211 registers: field writes change the shadow and widen a dirty range,
// a flush sends that range in one I2C write. Registers 0x00-0x11 are status
// and the only ones read. Frequencies at the slots are in 100 Hz units,
// inside in Hz. tunerT_BuildTuner is declared with the other builders in
// tuner.h.
#pragma once

#include <cstdint>

#include "tuning/tuner/tuner.h"

constexpr int TUNER_T_REGS = 211;         // 0x00-0xD2
constexpr uint8_t TUNER_T_STATUS_REGS = 18;  // 0x00-0x11
constexpr uint8_t TUNER_T_IMAGE_FIRST = 0x12;
constexpr int TUNER_T_IMAGE_BYTES = 170;  // working image: 0x12-0xBB
constexpr int TUNER_T_IMAGE_STORED = 172;  // stored images: 0x12-0xBD
constexpr uint8_t TUNER_T_IMAGE_WRITTEN = 169;  // 0x12-0xBA
constexpr int TUNER_T_BANDS = 3;
constexpr int TUNER_T_SENSOR_STEPS = 7;
constexpr uint8_t TUNER_T_CLEAN_MIN = 255, TUNER_T_CLEAN_MAX = 0;

// Error codes of the internal operations.
enum TunerTError : int {
    TUNER_T_OK = 0,
    TUNER_T_ERR_I2C = 1,
    TUNER_T_ERR_RANGE = 4,        // device address or frequency
    TUNER_T_ERR_INDEX = 5,        // table index
    TUNER_T_ERR_FILTER_CAL = 6,
    TUNER_T_ERR_REF_CAL = 8,
    TUNER_T_ERR_TRACK_STEP = 9,
    TUNER_T_ERR_TRACK_FIT = 11,
    TUNER_T_ERR_LOCK = 12,
    TUNER_T_ERR_MEASURE = 14,
    TUNER_T_ERR_STATE = 16,       // not initialised or not active
};

// The one device of this kind.
struct TUNER_T_DEVICE {
    uint32_t i2cAddr;  // 8-bit: 0xC0, 0xC2, 0xC4 or 0xC6
    int32_t rfHz;      // channel centre
    int32_t ifHz;
    uint32_t bandwidthCode;  // 0 6 MHz, 1 7 MHz, 2 8 MHz
    uint32_t gainState;      // 0, 1 or 2
    int32_t signalDbm;
    int32_t loHz;  // as programmed
    uint8_t filterCode[4];
    int32_t refCode[2];  // [0] with register 0x97 bit 7 set, [1] with it clear
    uint8_t trackStart[TUNER_T_BANDS];
    uint8_t trackEnd[TUNER_T_BANDS];
    int32_t trackRatio[TUNER_T_BANDS];  // thousandths per code
    uint8_t trackGain[TUNER_T_BANDS][2];
    uint8_t trackBase[TUNER_T_BANDS];
    int16_t sensorTable[TUNER_T_SENSOR_STEPS];
    int16_t sensorRef;
    int16_t sensorNow;
    int32_t bandSplitLowHz;
    int32_t bandSplitHighHz;
    uint8_t shadow[TUNER_T_REGS];
    uint8_t dirtyMin, dirtyMax;
    int16_t gainCorrection;  // tenths of a dB
    uint8_t revision;        // register 0x00 bits 7:5
};

// The module's statics.
struct TunerTModule {
    uint32_t freq;        // last SetRfFreqHz (100 Hz units)
    uint32_t searchFreq;  // last SetRfFreqSearchHz
    int32_t stdOffset;    // picture carrier to channel centre (Hz)
    int32_t stdType, stdKind;
    TUNER_I2C* i2c;
    TUNER_DELAY_FUNC* delay;
    uint8_t image[TUNER_T_IMAGE_BYTES];  // working register image, 0x12-0xBB
    TUNER_T_DEVICE dev;
};
extern TunerTModule g_tuner_t;

// The register images (0x12-0xBD); start-up sets three bytes in each.
extern uint8_t g_tuner_t_powerup_image[TUNER_T_IMAGE_STORED];
extern uint8_t g_tuner_t_tuning_image[TUNER_T_IMAGE_STORED];
extern uint8_t g_tuner_t_standby_image[TUNER_T_IMAGE_STORED];

// The two operations of the module's private words: they do nothing, 1.
struct TunerTPriv {
    int (*Op1)(TUNER_MODULE* m);
    int (*Op2)(TUNER_MODULE* m);
};
static_assert(sizeof(TunerTPriv) <= sizeof(TUNER_MODULE::priv), "module T operations fit the private words");
TunerTPriv tunerT_priv(const TUNER_MODULE* m);

// ---- slots ----
int tunerT_Initialize(TUNER_MODULE* m);
// Tunes; 0 when the tuning sequence failed.
int tunerT_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int tunerT_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq);
int tunerT_SetRfFreqHzAfc(TUNER_MODULE* m, uint32_t freq);
int tunerT_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int tunerT_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int tunerT_SetStandardMode(TUNER_MODULE* m, uint32_t type, uint32_t kind);
int tunerT_GetStandardMode(TUNER_MODULE* m, uint32_t* type, uint32_t* kind);
int tunerT_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
// Routines without a slot.
uint32_t tunerT_GetBandwidthCode();
void tunerT_GetVersion(uint8_t* major, uint8_t* minor, uint8_t* patch);

// ---- register access (error codes) ----
int tunerT_ReadRegs(uint8_t first, uint8_t* buf, uint8_t count);
int tunerT_WriteRegs(uint8_t first, const uint8_t* bytes, uint8_t count);
int tunerT_Delay(uint32_t ms);
// shadow = (shadow & ~mask) | value; flush 1 sends the dirty range.
int tunerT_WriteField(uint8_t reg, uint8_t mask, uint8_t value, int flush);
int tunerT_WriteBlock(uint8_t first, const uint8_t* bytes, uint8_t count, int flush);
// refresh 1 reads the status registers into the shadow first.
int tunerT_ReadField(uint8_t reg, uint8_t mask, uint8_t* out, int refresh);
int tunerT_ReadBlock(uint8_t first, uint8_t* buf, uint8_t count, int refresh);
int tunerT_FlushDirty();
int tunerT_Refresh();
void tunerT_ImageSetField(uint8_t* image, uint8_t reg, uint8_t mask, uint8_t value);
// Bits hi:lo of a register by field value: in the shadow (with the dirty
// range, flush as above), in the working image, and read from the shadow.
int tunerT_SetBits(uint8_t reg, unsigned hi, unsigned lo, uint32_t v, int flush);
void tunerT_ImageBits(uint8_t reg, unsigned hi, unsigned lo, uint32_t v);
uint8_t tunerT_Bits(uint8_t reg, unsigned hi, unsigned lo);
// A bit set then cleared, each flushed; a bit inverted, 2 ms, restored.
int tunerT_Pulse(uint8_t reg, unsigned bit);
int tunerT_PulseInverted(uint8_t reg, unsigned bit);
// Status registers refreshed, then bits hi:lo of one; 0 with *err set on failure.
uint8_t tunerT_StatusBits(uint8_t reg, unsigned hi, unsigned lo, int* err);

// ---- device ----
int tunerT_DeviceInit();
int tunerT_Standby();
// 4 unless i2cAddr is one of the four addresses.
int tunerT_CheckAddress();
// withFrequency: rfHz 20-900 MHz and ifHz 0-96 MHz, else 4.
int tunerT_CheckConfig(bool withFrequency);

// ---- tuning sequence ----
int tunerT_Tune();
int tunerT_SetLo(int32_t targetHz);
int tunerT_SetFreqOffset(int32_t offsetHz);
int tunerT_SetIf(int32_t hz);
int tunerT_ReadSensor();
// The output settings in the working image.
void tunerT_ImageOutputSettings();

// The LO plan of a target: divider, step, N and the LO it gives.
struct TunerTLoPlan {
    int32_t d;        // divider 4-64
    uint8_t r14;      // register 0x14 bits 2:0
    uint8_t r13;      // register 0x13 bits 5:4
    int32_t stepHz;   // 500 kHz or 1 MHz
    uint8_t refWord;  // 48 or 24
    int32_t n;
    int32_t loHz;
};
TunerTLoPlan tunerT_LoPlan(int32_t targetHz, uint8_t revision);

// The harmonic rotation words of an LO and channel centre.
struct TunerTRotation {
    uint32_t c, s;
    uint8_t enable;
};
extern const int32_t g_tuner_t_harmonic[97];
int tunerT_Rotation(int32_t loHz, int32_t rfHz, TunerTRotation* out);
// The tracking-filter code of an LO in band b from its base code and ratio;
// 11 for a ratio of 0.
int tunerT_TrackCode(int band, int32_t loHz, uint8_t base, int32_t ratio, uint8_t* code);

// ---- gain and level ----
int tunerT_GainControl();
int tunerT_UpdateSignalLevel();
int tunerT_MeasureLevel();
int tunerT_WaitSettled(int rounds);
int16_t tunerT_Interpolate(int32_t x, const int16_t* t, int n, int32_t start, int32_t step);
void tunerT_SetRefCode(int index);
// Tenths of a dB to dBm, rounded half away from zero.
int32_t tunerT_TenthsToDbm(int32_t v);

// The gain state chosen for a measured level.
struct TunerTGainRow {
    bool apply;     // false: the level keeps the starting point
    uint8_t r12;    // register 0x12 bits 4:3
    uint8_t state;  // gainState
    uint8_t r97b7;
    int refIndex;
    uint8_t gain;
    int16_t correction;
};
TunerTGainRow tunerT_GainRow(int32_t levelDbm, uint8_t g0);

// ---- calibration ----
int tunerT_PowerUp();
int tunerT_CalibrateFilters();
int tunerT_CalibrateReference();
int tunerT_CalibrateTracking();
int tunerT_Measure(int32_t* value);
int tunerT_WaitQuiet(int rounds);
// Per-code ratio (thousandths) that takes f0 to f1 kHz in n steps; 11 when
// the ratio leaves 1-9999.
int tunerT_FitRatio(int64_t f0Khz, int64_t f1Khz, int n, int32_t* ratio);
