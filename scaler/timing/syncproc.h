// The sync processor of the analogue capture (VGA and YPbPr), the entry of
// analogue timing detection, and the position and clock setters that apply
// the per-mode user values to the capture.
#pragma once

#include <cstdint>

struct InputSrcTableRow;

// Registers of the sync processor, channel 0 (channel 1 in comments).
constexpr uint32_t SYNCPROC_CONTROL = 0xb8021000;         // 0xb8021008
constexpr uint32_t SYNCPROC_DETECT_STATUS = 0xb8021004;   // 0xb802100c
constexpr uint32_t SYNCPROC_STABLE_CONTROL = 0xb8021010;  // 0xb802101c
constexpr uint32_t SYNCPROC_STABLE_STATUS = 0xb8021014;   // 0xb8021020
constexpr uint32_t SYNCPROC_STABLE_RESULT = 0xb8021018;   // 0xb8021024
constexpr uint32_t SYNCPROC_HPERIOD_THRESHOLD = 0xb8021028;  // 0xb802102c

void SyncProc_InitSrc(const InputSrcTableRow* row);
void SyncProc_SelectSyncInput(uint8_t channel, uint8_t input);
void SyncProc_SetInputPort(uint8_t port, uint8_t syncSelect, uint8_t mux);
void SyncProc_SetVgaAdcDefault();
// One field (0-8) of the stable-measure control; other numbers rewrite it.
void SyncProc_SetStableMeasureField(uint8_t field, uint8_t value);
uint8_t SyncProc_GetMeasureChannel();
// Restarts the detector and gives its code (0 on time-out).
uint8_t SyncProc_Detector(uint8_t channel);
// The stable H period, 0 when it failed.
uint16_t SyncProc_MeasureStablePeriod(uint8_t channel);
uint8_t SyncProc_CheckStable(uint8_t channel);
uint8_t SyncProc_FindSyncType(uint8_t channel, uint8_t base, uint8_t step, uint8_t count, uint8_t code);
uint8_t SyncProc_SearchCompareLevel(uint8_t code, uint8_t channel);
uint8_t SyncProc_DetectSignal();
uint8_t SyncProc_ModeHandler(const InputSrcTableRow* row);
// One detection attempt of a VGA or YPbPr source.
uint8_t SyncProc_DetectMode(const InputSrcTableRow* row);
void SyncProc_ResetSync();
void SyncProc_ReleaseSrc();

// The screen mode's V position applied as the capture's IVS delay.
void SyncProc_SetVPosition(uint8_t display);
// The same from the VGA mode's record, without storing the clamp.
void SyncProc_SetVPositionByMode(uint8_t display);
// The H position: ADC phase (VGA, YPbPr) or capture shift.
void SyncProc_SetHPosition(uint8_t display);
// The ADC clock: the display's ADC clock plus the user's clock offset.
void SyncProc_SetClock(uint8_t display, uint8_t flag);
