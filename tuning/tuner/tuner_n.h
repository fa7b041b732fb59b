// Module 'N': a low-IF silicon tuner with 25 byte registers (0x03-0x1B). The
// module keeps a shadow of every register, changes fields in the shadow and
// writes all registers or only the PLL ones. A viewing tune sets the RF
// filters for the LO, programs the fractional-N PLL (32 MHz steps, 16-bit
// fraction) and applies the correction pair of registers 8 and 9, calibrated
// once per LO range. tunerN_BuildTuner is declared with the other builders in
// tuner.h.
#pragma once

#include <cstdint>

#include "tuning/tuner/tuner.h"

constexpr uint8_t TN_REG_FIRST = 0x03;
constexpr int TN_REG_COUNT = 25;
constexpr uint32_t TN_IF_STD0 = 58200;   // 100 Hz units
constexpr uint32_t TN_IF_OTHER = 78200;
constexpr uint8_t TN_GROUP_NONE = 255;
constexpr int TN_CAL_RANGES = 7;
constexpr uint8_t TN_CAL_EMPTY = 0x99;
constexpr int TN_CAL_FIRST_RANGE = 4;  // holds the first calibration

extern uint8_t g_tn_regs[TN_REG_COUNT];
extern uint32_t g_tn_freq;
extern uint32_t g_tn_search_freq;
extern uint32_t g_tn_standard, g_tn_kind;
extern uint32_t g_tn_if;
extern uint8_t g_tn_reg11_field;
extern uint8_t g_tn_started;
extern uint8_t g_tn_group;
extern uint8_t g_tn_reg3_option;

// Calibration state.
struct TnCalEntry {
    uint8_t a, b;
};
extern TnCalEntry g_tn_cal_mem[TN_CAL_RANGES];
extern uint8_t g_tn_cal_a, g_tn_cal_b;
extern uint8_t g_tn_cal_sign_a, g_tn_cal_mag_a, g_tn_cal_sign_b, g_tn_cal_mag_b;

// ---- slots ----
int tunerN_GetTunerType(TUNER_MODULE* m, uint8_t* kind);
int tunerN_GetDeviceAddr(TUNER_MODULE* m, uint8_t* addr);
int tunerN_Initialize(TUNER_MODULE* m);
int tunerN_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int tunerN_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int tunerN_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq);
int tunerN_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int tunerN_SetRfFreqHzAfc(TUNER_MODULE* m, uint32_t freq);
int tunerN_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
int tunerN_GetStandardMode(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
int tunerN_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int tunerN_GetDivider(TUNER_MODULE* m, uint32_t freq, uint16_t* divider);
int tunerN_GetFreqStep(TUNER_MODULE* m, uint16_t* step);
// Band code 1, 2 or 8 by the band limits of the active tuner copy.
int tunerN_GetBandIndex(TUNER_MODULE* m, uint32_t freq, uint8_t* band);

// ---- functions no slot points to ----
uint32_t tunerN_GetLastFreq();
void tunerN_SetReg3Option(uint8_t value);
void tunerN_LoadStd0Set(TUNER_MODULE* m);
void tunerN_ForceBits(TUNER_MODULE* m);

// ---- shadow and chip protocol ----
uint8_t& tunerN_Reg(uint8_t reg);
// shadow := (shadow AND keep) OR value.
void tunerN_SetRegField(uint8_t reg, uint8_t keep, uint8_t value);
void tunerN_WriteReg(TUNER_MODULE* m, uint8_t reg, uint8_t value);
void tunerN_WriteAll(TUNER_MODULE* m, const uint8_t regs[TN_REG_COUNT]);
void tunerN_WritePll(TUNER_MODULE* m);
// The three bytes of a read, each with its bit order reversed.
void tunerN_Read(TUNER_MODULE* m, uint8_t out[3]);
uint8_t tunerN_Reverse(uint8_t v);

// ---- tuning ----
void tunerN_SetMode(TUNER_MODULE* m, uint8_t group);
void tunerN_SetFilters(uint32_t loKhz);
// The LO-dependent filter fields: register 0x05 bits 4:0, register 0x18 bits 3:2.
uint8_t tunerN_Filter05Bits(uint32_t loKhz);
uint8_t tunerN_Filter18Bits(uint32_t loKhz);
// Select code 0-4 of the divider that brings the LO (kHz) into the VCO
// range; false when none does.
bool tunerN_PllDivider(uint32_t loKhz, uint8_t* code);
// LO in 100 Hz units; false (nothing written) without a divider.
bool tunerN_SetPll(TUNER_MODULE* m, uint32_t lo, bool pllOnly);
void tunerN_Tune(TUNER_MODULE* m, uint32_t freq);
void tunerN_TuneSearch(TUNER_MODULE* m, uint32_t freq);
void tunerN_TuneAfc(TUNER_MODULE* m, uint32_t freq);

// ---- calibration ----
// Coordinate 0..63 to sign and magnitude: 32 + m is +m, 31 - m is -m.
uint8_t tunerN_CalSign(uint8_t v);
uint8_t tunerN_CalMag(uint8_t v);
int tunerN_CalRange(uint32_t loKhz);
void tunerN_CalReset();
void tunerN_CalApply(uint8_t a, uint8_t b);
uint8_t tunerN_CalMeasureRaw(TUNER_MODULE* m, uint8_t sa, uint8_t ma, uint8_t sb, uint8_t mb);
uint8_t tunerN_CalMeasure(TUNER_MODULE* m, uint8_t a, uint8_t b);
void tunerN_CalSearch(TUNER_MODULE* m, uint8_t a, uint8_t b);
void tunerN_CalRefine(TUNER_MODULE* m, bool fromScratch);
// Returns the calibration LO in kHz.
uint32_t tunerN_CalSetup(TUNER_MODULE* m, uint32_t loKhz);
void tunerN_CalPrepare(TUNER_MODULE* m, uint32_t calLoKhz);
// The calibration step of a viewing tune at LO loKhz.
void tunerN_Calibrate(TUNER_MODULE* m, uint32_t loKhz);
