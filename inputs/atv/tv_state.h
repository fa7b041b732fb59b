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

// The console lines of a SECAM L or L' check, shared by the colour-standard
// check and the scan trial.
struct SecamTexts {
    const char* lock;
    const char* agc;
    const char* palLock;
    const char* status;
    const char* lockOk;
    const char* detect;
    const char* noise;
    const char* found;
};
inline constexpr SecamTexts kSecamTextsL = {
    "secam l tuener is lock", "secam l agc no lock!! ", "secam l pal tuner is lock", "secam l vd status = %x\n",
    "tuner is secam l and vd is lock ok %d\n", "tuner is secam l  the vd detect mode= %x...\n",
    "tuner is secam l  the vd  noise level=  %x....\n", "secam l detect "};
inline constexpr SecamTexts kSecamTextsLa = {
    "secam la  tuener is lock", "secam la agc no lock!! ", "secam la  pal tuner is lock", "secam la vd status = %x\n",
    "tuner is secam la and vd is lock ok %d\n", "tuner is secam la  the vd detect mode= %x...\n",
    "tuner is secam la  the vd  noise level=  %x....\n", "secam la  detect "};
// The same texts with another detection line.
constexpr SecamTexts with_detect(SecamTexts t, const char* detect)
{
    t.detect = detect;
    return t;
}
// Once the carrier is locked: the lock lines, the decoder's field mode 0 and
// its H/V lock 400 ms later. False (field mode restored) without the lock.
bool secam_hv_locked(const SecamTexts& t);

}  // namespace atv
