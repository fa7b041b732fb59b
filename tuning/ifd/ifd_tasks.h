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

// Mode 0: 0 below the band's RF AGC threshold, else 1, or 2 when the PGA
// gain is 70 or more; mode 1: a level 0-21.
uint8_t drvif_ifd_get_signal_strength(uint8_t mode);
