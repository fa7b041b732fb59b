// Module 'Q': an MxL601 tuner driven through its vendor driver. The adapter
// carries each slot operation out as driver requests (frequencies in Hz) and
// gives the driver its register services over the tuner's I2C binding.
// Messages carry the tag "[TUNER][MXL601]". mxl601_BuildTuner is declared
// with the other builders in tuner.h; the services with the driver's
// interface in mxl601_driver.h.
#pragma once

#include <cstdint>

#include "mxl601_driver.h"
#include "tuning/tuner/tuner.h"

// Frequency-dependent registers, in the order they are written.
constexpr uint8_t MXL601_FREQ_REGS[4] = {0x49, 0xDB, 0xEA, 0xEB};
constexpr uint16_t MXL601_READ_PREFIX = 0xFB00;  // sub-address of a register read
constexpr uint8_t MXL601_STATUS_REG = 0x1E;
constexpr uint8_t MXL601_STATUS_FLAG = 0x10;
constexpr uint32_t MXL601_FREQ_MATCH_HZ = 500000;

// The adapter's standard settings (one tuner of this kind).
struct Mxl601State {
    TUNER_I2C* i2c;
    TUNER_DELAY_FUNC* delay;
    uint8_t devId;          // the module's address, for the status flag read
    uint32_t freqHz;        // last normal frequency
    uint32_t searchFreqHz;  // last search frequency
    uint32_t signalType;
    uint32_t ifCode;
    uint32_t bandwidth;
    int32_t carrierOffset;  // Hz
    int32_t ifWord;         // Hz: carrier offset + IF code
    uint32_t standard, kind;  // pair last accepted
};
extern Mxl601State g_mxl601;

// 1, or 0 after reporting a missing I2C binding or delay cell (no request
// is sent then).
int mxl601_Initialize(TUNER_MODULE* m);
int mxl601_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int mxl601_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq);
int mxl601_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int mxl601_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int mxl601_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
int mxl601_GetStandardMode(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
// The IF word / 100, truncated toward zero (negative for kind 6).
int mxl601_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
