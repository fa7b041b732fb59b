// The off-line and on-line timing measures of the scaler's input side and
// the auto-fit measure of the active window. Counts are of the 27 MHz
// reference clock.
#pragma once

#include <cstdint>

// Off-line measure.
constexpr uint32_t OFFMS_CONTROL = 0xb8021100;
constexpr uint32_t OFFMS_RESULT1 = 0xb8021104;
constexpr uint32_t OFFMS_RESULT2 = 0xb8021108;
constexpr uint32_t OFFMS_STATUS = 0xb802110c;
// Input selects of the off-line measure.
constexpr uint8_t OFFMS_INPUT_VGA_SEPARATE = 4;
constexpr uint8_t OFFMS_INPUT_COMPOSITE = 5;  // VGA composite or sync on green, YPbPr
constexpr uint8_t OFFMS_INPUT_VDC = 9;

// On-line measure of capture path 0 (path 1 in comments).
constexpr uint32_t ONMS_CONTROL = 0xb8021200;  // 0xb8021214
constexpr uint32_t ONMS_RESULT = 0xb8021204;   // 0xb8021218
constexpr uint32_t ONMS_ERROR = 0xb802120c;    // 0xb8021220

// Polarity codes of SLR_INPUT_POLARITY.
enum SLR_POLARITY : uint8_t {
    SLR_POL_HN_VN = 1, SLR_POL_HP_VN = 2, SLR_POL_HN_VP = 4, SLR_POL_HP_VP = 8,
};

// kind 0: H and V counts, sync pulse and polarity; else H total and the
// active size. 252, or 255 when the measure failed.
uint8_t drvif_mode_offlinemeasure(uint8_t input, uint8_t kind);
void drvif_mode_onlinemeasure_start();
void drvif_mode_onlinemeasure_vgip2();
// 1 while the captured timing is still the detected one.
uint8_t drvif_mode_onlinemeasure();
uint8_t drvif_mode_onlinemeasure_check(uint8_t a, uint8_t b);
void drvif_mode_adc_modeinit();

// Auto fit: the first active pixel (raw, 0 on time-out), and both starts of
// the active window into the measured mode (1, 0 on time-out).
uint16_t drvif_mode_autofit_hstart();
uint8_t drvif_mode_autofit();

// Capture-path teardown of a display: before a detection (capture, on-line
// measure and delays off, polarity 8, free run for display 0), on signal
// loss (frame buffers released, DI off), and the capture stop of the active
// state; disable_vgip only stops the capture run.
void drvif_mode_reset_path(uint8_t display);
void drvif_mode_disable_path(uint8_t display);
void drvif_mode_stop_capture(uint8_t display);
void drvif_mode_disable_vgip(uint8_t display);

// The memory write of the display's path and its memory read stopped (the
// mirrored ones too on a flipped panel) and the display double buffer
// applied, before the display is set up again.
void drvif_mode_release_memory(uint8_t display);
