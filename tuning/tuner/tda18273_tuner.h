// Module 'M': a TDA18273 silicon tuner driven through its vendor driver. The
// adapter converts the module's 100 Hz units to Hz, maps the IFD's standard
// pairs to driver codes and serves the driver's I2C, wait and print services.
// tda18273_BuildTuner is declared with the other builders in tuner.h.
#pragma once

#include <cstdint>

#include "tuning/tuner/tuner.h"

// Private words of the module.
enum Tda18273Priv : int {
    TDA_PRIV_CFG_A = 0,  // builder's sixth argument, kept
    TDA_PRIV_UNIT = 1,   // driver instance, always 0
    TDA_PRIV_CFG_B = 2,  // builder's tenth argument, kept
    TDA_PRIV_STD_CODE = 3,
    TDA_PRIV_STD_VALID = 4,
    TDA_PRIV_POWER_STATE = 5,
    TDA_PRIV_POWER_VALID = 6,
};

// The chip's fixed 8-bit I2C address for the driver's transfers.
constexpr uint8_t TDA18273_I2C_ADDR = 0xC0;
constexpr int TDA18273_READ_FAILED = 23;
constexpr int TDA18273_WRITE_FAILED = 24;

int tda18273_Initialize(TUNER_MODULE* m);
int tda18273_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int tda18273_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int tda18273_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq);
int tda18273_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int tda18273_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
int tda18273_GetStandardMode(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
int tda18273_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
// The driver code of an IFD standard pair.
uint32_t tda18273_StandardCode(uint32_t standard, uint32_t kind);
// The module's power operations (not in the slot table).
int tda18273_SetPowerState(TUNER_MODULE* m, uint32_t state);
int tda18273_GetPowerState(TUNER_MODULE* m, uint32_t* state);
// The module's own power operations as the builder set them.
struct Tda18273PowerOps {
    int (*SetPowerState)(TUNER_MODULE* m, uint32_t state);
    int (*GetPowerState)(TUNER_MODULE* m, uint32_t* state);
};
Tda18273PowerOps tda18273_power_ops();

// Services given to the driver.
int tda18273_I2cRead(uint32_t unit, uint32_t subAddrSize, const uint8_t* subAddr, uint32_t count, uint8_t* data);
int tda18273_I2cWrite(uint32_t unit, uint32_t subAddrSize, const uint8_t* subAddr, uint32_t count, uint8_t* data);
int tda18273_Wait(uint32_t unit, uint32_t ms);
int tda18273_Print(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Default configuration records (no adapter code calls them): 2, 17, 0 and
// 0, 0, 2, 1.
int tda18273_DefaultCfg3(uint32_t out[3]);
int tda18273_DefaultCfg4(uint32_t out[4]);
