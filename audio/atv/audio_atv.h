// Analogue-TV sound driver: start and release, called by the audio
// subsystem's start and stop.
#pragma once

#include <cstdint>

// Constants of the analogue-TV sound detection: six volume compensations
// (printed at start) and the BTSC pilot and SAP thresholds.
struct AtvGlobalConstants {
    uint32_t m_vol_comp_btsc_sap;
    uint32_t m_vol_comp_btsc_stereo;
    uint32_t m_vol_comp_btsc_mono;
    uint32_t btsc_pilot_threshold_high;
    uint32_t btsc_pilot_threshold_low;
    uint32_t btsc_sap_threshold_high;
    uint32_t btsc_sap_threshold_low;
    uint32_t btsc_sap_noise_threshold_high;
    uint32_t btsc_sap_noise_threshold_low;
    uint32_t m_vol_comp_mn_dual;
    uint32_t m_vol_comp_mn_stereo;
    uint32_t m_vol_comp_mn_mono;
};
static_assert(sizeof(AtvGlobalConstants) == 48, "ATV constants are twelve words");

// Starts the driver; `constants` (or null for the built-in ones) replaces the
// detection constants. Returns 0.
int32_t Audio_AtvInit(AtvGlobalConstants* constants);
// Stops the driver. Returns 0.
int32_t Audio_AtvRelease();
