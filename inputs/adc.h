// The VGA/YPbPr ADC front end as the scaler asks about it.
#pragma once

#include <cstdint>

// ADC power and enable bits of 0xb8020000 for a VGA (low byte 0x6f) or a
// YPbPr (low byte 0xef) input.
void ADC_SetPowerVGA(uint8_t on);
void ADC_SetPowerYPbPr(uint8_t on);

// A row of the input handlers' table (the front end's own record).
struct SourceHandler;

// VGA sync types: the VGA handler rotates the type within those the board
// allows before each detection attempt.
enum VGA_SYNC_TYPE : uint8_t { VGA_SYNC_SEPARATE = 0, VGA_SYNC_COMPOSITE = 1, VGA_SYNC_SOG = 2 };
uint8_t VGA_GetSyncType();
void VGA_SetSyncType(uint8_t type);

// Sync-processor and ADC defaults of a VGA or YPbPr source.
void SyncProc_InitVGA();
void SyncProc_InitYPbPr();
// YPbPr source start: sync input 4 on sync-processor channel 0.
void YPbPr_Initial();
// The source's ADC control words.
void VGA_ADC_ModeInit();
void YPbPr_ADC_ModeInit();
// ADC set-up for the detected timing.
void VGA_ModeSetting(uint8_t display, const SourceHandler* row);
void YPbPr_ModeSetting(uint8_t display, const SourceHandler* row);
// Black-level window H start of the YPbPr timings that need one, else 0.
uint16_t YPbPr_GetABLHStart();
void YPbPr_SetSOYClamp(uint8_t display, uint8_t on);
// Clears bits 31:28 of 0xb8020200.
void ADC_ClearMeasureCtrl();
void ADC_SetClampCtrl(uint8_t display, uint8_t on, uint8_t port, uint8_t syncSelect);
void ADC_SetClampEnable(uint8_t on, uint8_t port);
// Offset trim of the board and ADC revision for the current input, -128 to
// 128 (0 when the calibration value lies outside).
int ADC_GetOffsetTrim();
// Sampling phase in 64-step units (mode 1 mirrors phases above 63).
void ADC_SetPhase(uint8_t display, uint8_t phase, uint8_t mode);
// Start state: the phase of the last ADC_SetPhase, -1 before the first.
int ADC_startstate_last_phase();
// 6-bit slicer level: 0xb802030c bits 21:16 (flag 0) or 0xb802035c bits 5:0.
void ADC_SetSOGCompareLevel(uint8_t second, uint8_t level);
constexpr uint32_t ADC_SOG_LEVEL = 0xb802030c;
constexpr uint32_t ADC_SOG_LEVEL_SHIFT = 16;
constexpr uint32_t ADC_SOG_LEVEL2 = 0xb802035c;

// Auto black level of a display's ADC source.
void drvif_abl_setup(uint8_t display);
