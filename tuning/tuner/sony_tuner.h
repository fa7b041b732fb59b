// Module 'O': a Sony terrestrial silicon tuner with a low IF, programmed by
// writing its registers over I2C. Each TV standard maps to a tuner mode with
// a 9-byte mode table and a picture IF; a tune writes the RF frequency in kHz
// with the mode's frequency parameter. The module prints its progress on the
// console. sony_BuildTuner is declared with the other builders in tuner.h.
#pragma once

#include <cstdint>

#include "tuning/tuner/tuner.h"

constexpr int SONY_MODE_TABLE_BYTES = 9;

// The module's private fields (kept in its private words).
struct SonyPriv {
    uint8_t sonyCfg;  // 2, unused
    uint8_t region;   // 1 for the modes 0x14 and 0x15
    uint16_t mode;
    uint32_t pif;  // 100 Hz units
    const uint8_t* modeTable;
};
static_assert(sizeof(SonyPriv) <= sizeof(TUNER_MODULE::priv), "Sony fields fit the private words");

SonyPriv sony_priv(const TUNER_MODULE* m);

int sony_GetTunerType(TUNER_MODULE* m, uint8_t* kind);
int sony_GetDeviceAddr(TUNER_MODULE* m, uint8_t* addr);
int sony_Initialize(TUNER_MODULE* m);
int sony_SetRfFreqHz(TUNER_MODULE* m, uint32_t freq);
int sony_GetRfFreqHz(TUNER_MODULE* m, uint32_t* freq);
// The slots the chip's own code leaves empty: the last search frequency, a
// retune, and the last pair set.
int sony_SetRfFreqSearchHz(TUNER_MODULE* m, uint32_t freq);
int sony_GetRfFreqSearchHz(TUNER_MODULE* m, uint32_t* freq);
int sony_GetStandardMode(TUNER_MODULE* m, uint32_t* standard, uint32_t* kind);
int sony_SetStandardMode(TUNER_MODULE* m, uint32_t standard, uint32_t kind);
int sony_GetIfFreqHz(TUNER_MODULE* m, uint32_t* freq);
int sony_GetDivider(TUNER_MODULE* m, uint32_t freq, uint16_t* divider);
int sony_GetFreqStep(TUNER_MODULE* m, uint16_t* step);
int sony_GetBandIndex(TUNER_MODULE* m, uint32_t freq, uint8_t* band);

// Private operations (no slot calls them).
int sony_CmdWakeup(TUNER_MODULE* m);
int sony_CmdSleep(TUNER_MODULE* m);
int sony_IfPort(TUNER_MODULE* m, uint32_t port);
struct SonyOps {
    int (*Wakeup)(TUNER_MODULE* m);
    int (*Sleep)(TUNER_MODULE* m);
    int (*IfPort)(TUNER_MODULE* m, uint32_t port);
};
SonyOps sony_ops();

// The chip sequences, on the module's binding.
void terr_tuner_init(TUNER_MODULE* m);
void terr_tuner_wakeup(TUNER_MODULE* m);
void terr_tuner_sleep(TUNER_MODULE* m);
void terr_tuner_ifport(TUNER_MODULE* m, uint32_t port);
// The mode's table; a mode without one gives mode 0x00's.
const uint8_t* terr_tuner_setparam(uint32_t mode);
const uint8_t* terr_tuner_tune(TUNER_MODULE* m, uint32_t mode, uint32_t region);
void terr_tuner_setfreq(TUNER_MODULE* m, uint32_t freq, const uint8_t* table, uint32_t region);
