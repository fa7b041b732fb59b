// Module 'R': a silicon tuner of 22 byte registers driven from its own
// register tables and PLL arithmetic. Inside, frequencies are in kHz; at the
// slots in 100 Hz units. The module prints nothing. tunerR_BuildTuner is
// declared with the other builders in tuner.h.
#pragma once

#include <cstdint>

#include "tuning/tuner/tuner.h"

constexpr int TUNER_R_REGS = 22;
constexpr int TUNER_R_CAL_VALUES = 12;
constexpr int TUNER_R_CAL_BYTES = 11;  // read through register 16, indexes 0-10
constexpr uint32_t TUNER_R_INIT_KHZ = 55250;
constexpr uint32_t TUNER_R_REF_DIVISOR = 64000;
constexpr uint32_t TUNER_R_FRACTION_SCALE = 33554;  // 2^31 / 64000, truncated

// Register numbers the module names.
enum TunerRReg : uint8_t {
    TUNER_R_REG_VCO = 0,       // 1:0 divider select, 5:2 sub-band, 7:6 range
    TUNER_R_REG_NINT = 1,      // integer part of the PLL divider
    TUNER_R_REG_FRAC_HI = 2,   // 3:0 fraction 19:16, 5:4 prescaler select
    TUNER_R_REG_FRAC_MID = 3,  // fraction 15:8
    TUNER_R_REG_FRAC_LO = 4,   // fraction 7:0
    TUNER_R_REG_MODE = 5,      // kind, tracking band, standard flag, low/high bits
    TUNER_R_REG_TRACK_A = 6,
    TUNER_R_REG_TRACK_B = 7,   // 5:0
    TUNER_R_REG_KIND2 = 8,     // bit 3
    TUNER_R_REG_STATUS_SEL = 10,
    TUNER_R_REG_FILTER = 11,
    TUNER_R_REG_GAIN = 12,
    TUNER_R_REG_CAL_LAST = 13,
    TUNER_R_REG_CAL_INDEX = 14,
    TUNER_R_REG_CAL_END = 15,
    TUNER_R_REG_CAL_DATA = 16,
    TUNER_R_REG_READY = 17,
    TUNER_R_REG_LEVEL = 18,
    TUNER_R_REG_STD = 19,
};

// One PLL programming of a tune, as the tune arithmetic gives it.
struct TunerRPll {
    uint32_t lo;       // kHz
    uint8_t d;         // divider select
    uint32_t m;        // 2^(d+2)
    uint32_t p;        // prescaler 1 or 2
    uint32_t nint;
    uint32_t fraction;  // 20 bits
};

// The module's state (one tuner of this kind).
struct TunerRState {
    uint16_t reg[TUNER_R_REGS];  // image; the low byte is sent
    uint8_t cal[TUNER_R_CAL_VALUES];
    uint32_t ifKhz;
    uint32_t refDivisor;
    uint32_t fractionScale;
    int32_t stdType;  // internal standard type last set
    uint32_t freq;        // last normal frequency (100 Hz)
    uint32_t searchFreq;  // last search frequency (100 Hz)
    uint32_t standard, kind;  // pair last given to SetStandardMode
};
extern TunerRState g_tuner_r;

int tunerR_Initialize(TUNER_MODULE* m);
int tunerR_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int tunerR_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq);
int tunerR_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int tunerR_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int tunerR_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
int tunerR_GetStandardMode(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
int tunerR_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
// 1 below the first band limit, 2 below the second, else 4.
int tunerR_GetBandIndex(TUNER_MODULE* m, uint32_t freq, uint8_t* band);

// Chip sequences, on the module's binding.
void tunerR_Tune(TUNER_MODULE* m, uint32_t khz);
void tunerR_Calibrate(TUNER_MODULE* m);
// Internal standard type 0-4 and kind 0-2; other values change no register.
void tunerR_SetInternalStandard(TUNER_MODULE* m, int32_t type, int32_t kind);
// Ready wait (at most 65534 reads of register 17), then true when register
// 18 reports a level of 1 to 6. No slot calls it.
bool tunerR_StatusQuery(TUNER_MODULE* m);

// The arithmetic of one tune, from the prescaler select in the image and the
// internal standard type; nothing is written.
TunerRPll tunerR_Pll(uint32_t loKhz, uint32_t prescalerSel, int32_t stdType);
// Register 0 for a divider select and a VCO frequency in MHz.
uint8_t tunerR_VcoReg(uint8_t d, uint32_t vcoMhz);
// Tracking value of (x, y, fM, coefficient set); 0-255.
uint8_t tunerR_TrackingValue(uint8_t x, uint8_t y, uint32_t fMhz, int set);

// The module's two spare routines: no argument, result 1; nothing calls them.
int tunerR_Spare1();
int tunerR_Spare2();
