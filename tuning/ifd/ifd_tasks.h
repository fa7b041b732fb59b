// IF demodulator lock, AGC, AFC and signal tasks.
#pragma once

#include <cstdint>

// AFC state, in 100 Hz units where it is a frequency.
extern uint32_t g_afc_base_freq;
extern uint32_t g_afc_curr_freq;
extern uint8_t g_afc_stage_count;
extern uint8_t g_afc_direction;

// 1 when the active block has a tuner module; else 0 ("pTuner is NULL" with
// OTHERS debug).
int drvif_ifd_tuner_ready();
