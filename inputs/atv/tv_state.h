// The TV mode state shared by the mode control, colour-standard detection
// and the channel scan, and their common steps.
#pragma once

#include <cstdint>

#include "inputs/atv.h"
#include "tuning/ifd/ifd_channel.h"

namespace atv {

struct TvModeState {
    uint8_t apSetMode = ZNTSC;    // ucAp_Set_Mode
    uint8_t backupMode = ZPAL_I;  // g_ucBackupMode; 255 none
    uint8_t mode = 0;             // g_ucMode
    uint32_t freq = 0;            // g_ulFreq; 0 nothing to apply
    uint32_t setFreq = 0;
    uint32_t playIndex = 0;
    uint8_t detectedMode = 0;
    uint32_t region = 0;
    uint32_t regionValid = 0;
    uint32_t scanFreq = 0;
    uint8_t palNoise = 0;
    uint8_t ntscNoise = 0;
    IFD_CHANNEL_PARAM channel{};
};
extern TvModeState tv;

// Holds the scaler worker's mutex while the application's thread drives the
// IF demodulator and the decoder.
class ScalerLock {
public:
    ScalerLock();
    ~ScalerLock();
    ScalerLock(const ScalerLock&) = delete;
    ScalerLock& operator=(const ScalerLock&) = delete;
};

// Channel parameter standard and frequency, then the IF demodulator's scan
// set-up.
void scan_tune(uint8_t standard, uint32_t frequency);
// Storing a decision: detected mode and the measured-mode record's mode id.
uint8_t store_mode(uint8_t mode);

}  // namespace atv
