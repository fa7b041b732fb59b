// IF demodulator lock, AGC, AFC and signal tasks: the periodic AGC task
// (scaler timer 7), the AFC that keeps the tuner on the carrier, the scan's
// lock tests, the signal strength and the status getters.
#pragma once

#include <cstdint>

// ---- AGC task state ----
extern uint8_t g_ifd_agc_task_cnt;          // runs since the last stop, up to 255
extern uint8_t g_ifd_sw_detect_cycle_cnt;   // 0-10, wrapping
extern uint8_t g_ifd_sw_detect_clamp_dead_flag;
extern uint8_t g_ifd_sw_detect_clamp_dead_cnt;
extern uint8_t g_ifd_strong_signal_off;
extern uint8_t g_ifd_video_level_ctl;
extern int g_ifd_video_level_state;         // 0-2

// ---- AFC state, in 100 Hz units where it is a frequency ----
extern uint32_t g_afc_base_freq;
extern uint32_t g_afc_curr_freq;
extern uint8_t g_afc_stage_count;
extern uint8_t g_afc_hv_unlock_cnt;  // 0-25
extern uint8_t g_afc_direction;      // index into the pattern
extern uint8_t g_afc_range;          // 1-4; 0 before the first evaluation
extern uint8_t g_afc_period;         // 4 x range
extern int8_t g_afc_pattern[16];

constexpr uint8_t IFD_AFC_HV_UNLOCK_MAX = 25;
constexpr int IFD_AFC_RANGES = 4;
constexpr int IFD_AFC_PATTERN = 16;
// Steps of 5000 units (500 kHz) around the base, row r - 1 for range r.
extern const int8_t ifd_afc_step_table[IFD_AFC_RANGES][IFD_AFC_PATTERN];

// One run of the AGC task; re-arms timer 7 for 20 ms.
void drvif_ifd_agc_task();
// The timer-7 callback: a run of the task, or, while another thread holds
// the driver lock, only the timer re-armed.
int drvif_ifd_agc_timer(int key, uint32_t value);
void drvif_ifd_agc_task_stop(uint8_t step);
void drvif_ifd_release();

// 1 when locked with the tuner frequency (Hz) in *freq; 0 otherwise or
// between evaluations.
uint8_t drvif_ifd_afc_auto_tracking(int* freq);
// The carrier offset as a tuner frequency correction, 100 Hz units.
int drvif_ifd_get_divider_offset();
// CR lock with the CR range narrowed to the AFC's mislock steps.
uint8_t drvif_ifd_check_tuner_lock();
uint8_t drvif_ifd_get_cr_fine_lock(int* offset);
uint8_t drvif_ifd_get_cr_coarse_lock(int* offset);
// Mode 0: 0-2; mode 1: 0-21.
uint8_t drvif_ifd_get_signal_strength(uint8_t mode);
void drvif_ifd_strong_signal_control();
void drvif_ifd_set_strong_signal_off(uint8_t off);
void drvif_ifd_video_level_control();
// 1 when the active block has a tuner module; else 0 ("pTuner is NULL" with
// OTHERS debug).
int drvif_ifd_tuner_ready();
void drvif_ifd_dump_registers();
void drvif_ifd_dbg_cr_state();
void drvif_ifd_dbg_adaptive_target();

uint8_t drvif_ifd_get_cr_lock();
uint8_t drvif_ifd_get_agc_lock();
uint8_t drvif_ifd_get_mtd_status();
uint16_t drvif_ifd_get_clamp_offset();
uint16_t drvif_ifd_get_rf_agc();
uint16_t drvif_ifd_get_if_agc();
uint16_t drvif_ifd_get_if_pga();
uint8_t drvif_ifd_get_r5c8();
uint8_t drvif_ifd_get_tuner_type();
// The scan option byte of the active block.
uint8_t drvif_ifd_get_scan_ntsc_option();
