// Frame sync: the display locked to the input (DPLL from a measure of the
// input, DCLK-offset search, IVS-to-DVS delay), the last-line fine tune under
// frame sync, the FRC last-line algorithms of a free-running display, double
// DVS, the gating mode, the VO frame-rate ratio and the open-cell reset.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Lock.

// Offset step of the iteration search (half a step after a reversal).
constexpr uint16_t FRAMESYNC_OFFSET_STEP = 24;
// The fast set-up's failure value.
constexpr uint16_t FRAMESYNC_FAST_FAIL = 0xfff;

// Locks the display to the input: 0 locked, 1 no offset locked in the
// iteration search, 2 sync error.
uint8_t FrameSync_do();
// Measures the input, programs the DPLL and the first DCLK offset: the
// offset, or FRAMESYNC_FAST_FAIL.
uint16_t FrameSyncFastDo();
// One poll of the off-line measure of the fast set-up: 1 done, 0 not yet.
uint8_t framesync_fastdo_poll_measure();
// Applies an offset and gives the CH1 frame-sync status two input frames
// later (bits 1:0; 0 locked, bit 1 go down, bit 0 go up).
uint8_t FrameSyncTestSync(uint16_t offset);
// Switches spread spectrum to source 0's level and tests the offset: 0, or 2
// when it does not lock.
uint8_t FrameSyncSpreadSpectrumFinetune(uint16_t offset);
// Off-line measure source and mode for the current input type.
void framesync_set_measure_source();
// Moves the capture V start up when the V porch is too short.
void framesync_update_ivs_position();
// Splits the IVS-to-DVS delay between the capture V start and the display.
void framesync_apply_ivs2dvs_delay(uint8_t delay);
// 1 when the current channel's frame-sync status shows no error, else 0.
uint8_t framesync_check_status();
// Called right after the display timing is switched to free run.
void framesync_freerun_hook();
// Stores the capture-stop flag of the capture-path reset.
void framesync_set_capture_stop_flag(uint8_t flag);
// Off-line measure errors seen by the last fast set-up.
uint32_t framesync_get_measure_error_count();

// ---------------------------------------------------------------------------
// Last-line fine tune under frame sync.

// The selected variant: 1 done or skipped, 0 sync lost.
uint8_t framesync_do_lastline_finetune();
// Variant 1 (offset up or down) and variant 2 (offset down only).
uint8_t framesync_synclastlinefinetune();
uint8_t framesync_synclastlinefinetune_type2();
// Starts (1) or stops (0) the frame-sync DV-total measure.
void framesync_dvtotal_measure_enable(uint8_t on);
// The measured display V total under forced frame sync (bits 27:16 of
// 0xb802803c).
uint16_t framesync_measure_dvtotal();
// 1 when the last-line tune is active and the last-line lock bit is set.
uint8_t framesync_is_lastline_locked();

// ---------------------------------------------------------------------------
// FRC-mode last-line algorithms.

// Runs the selected algorithm: 1 done, 0 not done.
uint8_t framesync_lastlinefinetune_at_frc_mode();
uint8_t framesync_lastlinefinetune_at_frc_mode_algo1();
uint8_t framesync_lastlinefinetune_at_frc_mode_algo2();
uint8_t framesync_lastlinefinetune_at_frc_mode_fixDclk();
// One step of the DV-total tune: 1 pending, 2 stepping, 3 done.
int framesync_dvtotal_step_tune();
// Starts (1) or stops (0) the FRC frame measure.
void framesync_frc_measure_enable(uint8_t on);
void framesync_set_frc_lastline_done(uint8_t done);
int framesync_get_frc_lastline_done();
void framesync_set_fixdclk_enable(uint8_t on);
uint8_t framesync_get_fixdclk_enable();
// 1 for a free-running main display of a source other than VGA.
uint8_t framesync_is_frc_display();

// ---------------------------------------------------------------------------
// Double DVS, gating mode, VO frame-rate ratio, open-cell reset.

void framesync_syncDoubleDVS(uint8_t display);
void framesync_resetDoubleDVS();
void framesync_opencell_reset();
// Display clock from the input frame rate and frame sync with a fixed
// display delay; 0.
uint8_t framesync_set_gating_mode();
// Non-zero: saves and rewrites the VO frame-rate ratio; 0: restores it.
void framesync_set_vodma_ratio(uint8_t enable);
