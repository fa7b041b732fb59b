// The table-driven tuner module: a PLL tuner programmed by one message of two
// divider bytes and the band's control bytes, all taken from the TUNER_DATA
// copy of the IF demodulator's active block. A tune writes the search bytes
// (table B), waits for the lock bit, then writes the normal bytes (table A).
// table_tuner_BuildTuner is declared with the other builders in tuner.h.
#pragma once

#include <cstdint>

#include "tuning/tuner/tuner.h"

// Lock polls of a tune and the wait between them.
constexpr int TABLE_TUNER_LOCK_POLLS = 10;
constexpr uint32_t TABLE_TUNER_LOCK_WAIT_MS = 20;
// Offset of standard 3 (-5.8 MHz) on the requested frequency and the IF.
constexpr int32_t TABLE_TUNER_STD3_OFFSET = -58000;

int table_tuner_GetTunerType(TUNER_MODULE* m, uint8_t* kind);
int table_tuner_GetDeviceAddr(TUNER_MODULE* m, uint8_t* addr);
// Resets the module state; no I2C traffic. 1.
int table_tuner_Initialize(TUNER_MODULE* m);
// 1 when the messages went out; 0 when a write failed or the tuner record
// is unusable (bands, bytes per band, step or band bit outside their tables).
int table_tuner_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int table_tuner_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int table_tuner_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq);
int table_tuner_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int table_tuner_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
int table_tuner_GetStandardMode(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
int table_tuner_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
// (freq + ifFreq[0]) / freqStep in 16 bits; 0 (and a divider of 0) without a step.
int table_tuner_GetDivider(TUNER_MODULE* m, uint32_t freq, uint16_t* divider);
int table_tuner_GetFreqStep(TUNER_MODULE* m, uint16_t* step);
// The first band whose limit is at or above freq (1); the last band when
// none is (0).
int table_tuner_GetBandIndex(TUNER_MODULE* m, uint32_t freq, uint8_t* band);

// 1 when the status byte has every bit of lockMask.
int table_tuner_IsLocked(TUNER_MODULE* m);
void table_tuner_ClearRfFreq();
// The frequency of a divider, in Hz.
uint32_t table_tuner_DividerToFreqHz(uint16_t divider);
uint32_t table_tuner_GetFreqMin();
uint32_t table_tuner_GetFreqBand1();
uint32_t table_tuner_GetFreqBand2();
uint32_t table_tuner_GetFreqMax();
