// The VGA/YPbPr front end: the three-channel video ADC and the sync-on-Y
// slicer, as the input handler rows, the sync processor and the scaler use
// them. Register layer, mode settings and auto black level set-up
// (adc_frontend), the measurement-driven steps: phase, ABL window, clamp
// window and YPbPr channel compensation (adc_phase), and the automatic
// sync-on-Y level search (adc_soy).
#pragma once

#include <cstdint>

#include "scaler/display/scaler_source_table.h"

struct ModeCurrInfo;

// The port record of a VGA or YPbPr row of the input-source table (its
// words): ADC input selection 0-2, clamp option, sync-processor input 0-7.
struct AdcPortRecord {
    uint32_t inputSelect;
    uint32_t clampOption;
    uint32_t syncInput;
};
static_assert(sizeof(AdcPortRecord) == 12, "three 32-bit words");

// The row's port record; all 0 for a row without one.
inline AdcPortRecord adc_port_record(const InputSrcTableRow* row)
{
    if (row == nullptr || row->words == nullptr)
        return {};
    return {row->words[0], row->words[1], row->words[2]};
}

// ---------------------------------------------------------------------------
// Register layer and mode settings.

// ADC power and enable bits of 0xb8020000 for a VGA (low byte 0x6f) or a
// YPbPr (low byte 0xef) input; off keeps the sub display's bits.
void ADC_SetPowerVGA(uint8_t on);
void ADC_SetPowerYPbPr(uint8_t on);

// VGA sync types: each VGA detection moves on to the next type the board
// allows before it detects.
enum VGA_SYNC_TYPE : uint8_t { VGA_SYNC_SEPARATE = 0, VGA_SYNC_COMPOSITE = 1, VGA_SYNC_SOG = 2 };
uint8_t VGA_GetSyncType();
// Sets the type (the sync-type rotation's start for tests and bring-up).
void VGA_SetSyncType(uint8_t type);
uint8_t VGA_SetSyncTypeSOG();
// Next allowed sync type, and the sync processor set up for it.
void VGA_SyncProc_Init();

// Default register sets: op 1 writes value to the register, op 0 ends the
// table. The ADC reset pulse appears with its final value.
struct SyncProcRegEntry {
    uint32_t op;
    uint32_t reg;
    uint32_t value;
};
static_assert(sizeof(SyncProcRegEntry) == 12, "three 32-bit words");
const SyncProcRegEntry* VGA_GetDefaultRegTable();
const SyncProcRegEntry* YPbPr_GetDefaultRegTable();
// Write the source's default set, the reset pulse of 0xb8020104 with its
// 1 ms sleep included.
void SyncProc_InitVGA();
void SyncProc_InitYPbPr();
// YPbPr source start: sync input 4 on sync-processor channel 0.
void YPbPr_Initial();

// Mode settings after a successful mode detection; the row's port record
// gives the input selection and the clamp option.
void VGA_ModeSetting(uint8_t display, const InputSrcTableRow* row);
void YPbPr_ModeSetting(uint8_t display, const InputSrcTableRow* row);
// ABL channel parameters after the mode set-up of the search state.
void VGA_ADC_ModeInit();
void YPbPr_ADC_ModeInit();
// Auto-black-level set-up of a mode setting.
void VGA_ABL_Setup(uint16_t hStart);
void YPbPr_ABL_Setup(uint8_t display);
// ADC clock, phase and colour data of the YPbPr mode.
void YPbPr_SetClockPhase(uint8_t display);
// Sync-on-Y clamp timing and enable; YPbPr sources only.
void YPbPr_SetSOYClamp(uint8_t display, uint8_t on);

// Clamp and DC-restore control of input selection 0-2.
void ADC_SetClampCtrl(uint8_t display, uint8_t on, uint8_t inputSelect, uint8_t clampOption);
void ADC_SetClampEnable(uint8_t on, uint8_t inputSelect);
// Clamp pulse window: the second block's, or of 0xb802103c the first pair
// (which 0), the second pair (which 1) or both.
void ADC_SetClampWindow(uint8_t second, uint8_t start, uint8_t end, uint8_t start2, uint8_t end2, uint8_t which);
// 6-bit slicer level: 0xb802030c bits 21:16 (second 0) or 0xb802035c bits 5:0.
void ADC_SetSOGCompareLevel(uint8_t second, uint8_t level);
constexpr uint32_t ADC_SOG_LEVEL = 0xb802030c;
constexpr uint32_t ADC_SOG_LEVEL_SHIFT = 16;
constexpr uint32_t ADC_SOG_LEVEL2 = 0xb802035c;

// Enables of the auto black level (bits 31:28 of 0xb8020200), and the
// whole control word cleared.
void ADC_SetABLEnable(uint8_t on);
void ADC_ClearMeasureCtrl();
void ADC_ResetABLCtrl();

// The per-source phase and position table (12-byte records by UI source,
// byte 3 the H position): 0 for a null table, else kept (sub-index 0 only
// for the registration) and 1.
int ADC_RegPhaseTable(uint8_t subIndex, const ModeCurrInfo* table);
int ADC_SetPhaseTable(const ModeCurrInfo* table);

// Capture corrections of the zoom processing for the current display.
void ADC_FixCaptureVStart();
void ADC_FixCaptureVDelay();

// ---------------------------------------------------------------------------
// Phase, black level and channel compensation.

// Sampling phase 0-127 (fold 1: phases from 64 fold back as 126 - phase),
// its danger-zone bit and the matching IHS delay; nothing while the
// display's H count is 0.
void ADC_SetPhase(uint8_t display, uint8_t phase, uint8_t fold);
// Places the ABL window between the sync end and the active video.
void ADC_AutoBlackLevel(uint8_t display);
// 1 when a measured H start is plausible for the timing; clears the
// measured sync end in every case.
uint8_t ADC_IsHStartValid(uint16_t hStart);
// Black-level window H start of the YPbPr timings that need one, else 0.
uint16_t YPbPr_GetABLHStart();
// Re-places the YPbPr clamp window behind the measured sync end.
void YPbPr_TuneClampWindow(uint8_t display);
// Measures the YPbPr ADC channel compensation once per run (main display).
void YPbPr_ADC_MeasureCompensation();
// Offset trim of the current input selection, -128 to 128 (0 outside).
int16_t ADC_GetOffsetTrim();
// Keeps the input selection of the auto colour and marks the calibration.
void ADC_SaveInputSelect();

// ---------------------------------------------------------------------------
// Automatic sync-on-Y level search.

// 1 when the engine found a working compare level, 0 when it failed.
uint8_t ADC_AutoSOYDetect();
// Builds the slicer table when it has not been built in this run.
void ADC_AutoSOYRefreshTable();
