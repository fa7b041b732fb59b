// The scaler's driver state: single values that describe the scaler as a
// whole, beside the per-display records. Aspect ratio (scaler_ratio.h), the
// VO information (scaler_vo_info.h), the values the capture-window set-up
// chooses, the flags mirrored to the firmware's scaler driver by one-byte
// commands, the ADC calibration flags and the region-of-interest query.
// Plain data without a lock: callers hold the scaler mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/display/scaler_ratio.h"
#include "scaler/display/scaler_vo_info.h"

// ---------------------------------------------------------------------------
// Capture set-up values.

// Input-to-display V delay of frame sync (lines), and the one last applied
// to the capture delays.
uint8_t Scaler_GetIVS2DVSDelay();
void Scaler_SetIVS2DVSDelay(uint8_t delay);
uint8_t Scaler_GetAppliedIVS2DVSDelay();
void Scaler_SetAppliedIVS2DVSDelay(uint8_t delay);
uint8_t Scaler_GetIHSDelay();
void Scaler_SetIHSDelay(uint8_t delay);

// Limits of the user position adjustment, each 128 plus a signed offset.
enum SCALER_CAPTURE_MARGIN {
    IPH_Max_Margin = 0,
    IPH_Min_Margin = 1,
    IPV_Max_Margin = 2,
    IPV_Min_Margin = 3,
};
constexpr uint8_t SCALER_MARGIN_CENTRE = 128;
// 0 for an index above 3; the setter ignores one.
uint8_t Scaler_GetCaptureMargin(uint32_t index);
void Scaler_SetCaptureMargin(uint32_t index, uint8_t value);

void Scaler_SetMeasureVHeight(uint16_t height);
uint16_t Scaler_GetMeasureVHeight();
void Scaler_SetZoomGuardOption(uint8_t option);
uint8_t Scaler_GetZoomGuardOption();

// ---------------------------------------------------------------------------
// Flags mirrored to the firmware's scaler driver. Each setter stores the
// value, copies one byte into its command's slot and sends the command: 1
// when the firmware took it, 0 after a negative reply (the value is kept).

int Scaler_Set3DEnable(uint8_t flag);  // command 6
uint8_t Scaler_Get3DEnable();
int Scaler_SetYcSeparationStatus(uint8_t flag);  // command 8
uint8_t Scaler_GetYcSeparationStatus();

// The TV channel-scan state record of the scaler control's TV-scan API.
struct ScalerTvScanState {
    uint32_t state;  // 2 while scanning
    uint32_t word1;
};
static_assert(sizeof(ScalerTvScanState) == 8, "two words");
constexpr uint32_t SCALER_TV_SCANNING = 2;

// Keeps the record and sends TV_scan_mode (1 while scanning) with command 12.
int Scaler_SetTVScanMode(const ScalerTvScanState& state);
uint8_t Scaler_GetTVScanMode();
uint32_t Scaler_GetTVScanState();
uint32_t Scaler_GetTVScanState2();
// Start (1) or end of the analogue-TV auto scan: the front end's and the
// scaler control's scan flags, command 12; at the start a bounded wait for
// the return from 3D to 2D.
int Scaler_SetATVScanFlag(uint8_t on);
// Tells the firmware the display is ready (command 60).
int Scaler_SetDisplayReadyIRC();

void Scaler_SetPreATVCheckFailFlag(uint8_t flag);
uint8_t Scaler_GetPreATVCheckFailFlag();

// ---------------------------------------------------------------------------
// ADC calibration flags: bit 0 ADC calibration done, bit 4 YPbPr ADC
// compensation done. The setters and clearers return the new byte.

int Scaler_GetAdcCalibDone();
uint8_t Scaler_SetAdcCalibDone();
uint8_t Scaler_ClearAdcCalibLow();
int Scaler_GetYPbPrCompDone();
uint8_t Scaler_SetYPbPrCompDone();
uint8_t Scaler_ClearAdcCalibHigh();

// ---------------------------------------------------------------------------
// Queries.

// 1 when the HDMI receiver reports a DVI signal.
int Scaler_IsDviInput();
// A description of the display's picture for the application: 0 while the
// display shows no picture (nothing written), else 1. Absent outputs are
// skipped.
int Scaler_GetRoiInfo(uint8_t display, uint32_t* height, uint32_t* width, uint32_t* length, uint8_t* interlaced,
                      uint32_t* rate);
