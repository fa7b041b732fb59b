// VGA auto adjust: auto clock, auto phase and auto position, the sequence
// that runs them, and the table hooks of its records.
#pragma once

#include <cstdint>

#include "scaler/timing/adc_color.h"

// Status byte of the auto-adjust sequence; bit 7 is set while it runs.
extern uint8_t ucAutoAdjustStatus;
constexpr uint8_t AUTO_ADJUST_RUNNING = 0x80;

// Pixels per line = ADC clock + screen record clock - 128, stored as the
// display's H length and programmed into the ADC.
void drvif_auto_set_clock(uint8_t display, uint8_t flag);
// 0, 249 clock out of range, 252 SOD search failed, 253 time-out, 255 failure.
uint8_t drvif_auto_clockdo(uint8_t display, uint8_t colorSelect);
uint8_t drvif_auto_phasedo(uint8_t display, uint8_t colorSelect);
// YPbPr phase of the display being switched on; no record is written.
uint8_t drvif_auto_ypbpr_phasedo(uint8_t display);

// The whole sequence on the display: 0, 252 ADC lock lost, 255 pre-check
// failed, else the code of the failing phase or position step.
uint8_t drvif_auto_config(uint8_t display);
uint8_t drvif_auto_positiondo(uint8_t display, uint8_t colorSelect);
uint8_t drvif_auto_selectcolor(uint8_t* colorSelect);
// 1 locked; 0 lock lost, with the records put back to the saved values.
uint8_t drvif_auto_check_adc_lock(uint8_t display, uint8_t hPos, uint8_t vPos, uint8_t phase, uint8_t clock);
void drvif_auto_clockdo_fail(uint8_t display, uint8_t hPos, uint8_t clock, uint8_t phase);
void drvif_auto_phasedo_fail(uint8_t display, uint8_t phase);
void drvif_auto_positiondo_fail(uint8_t display, uint8_t hPos, uint8_t vPos, uint8_t phase, uint8_t clock);
// 1 centres out-of-range ADC offsets at 512; any other value restores them.
void drvif_auto_center_adc_offset(uint8_t on);
// Types 0 VGA mode records, 1 VGA colour record, 2 YPbPr colour rows, 3
// screen mode records (others ignored); 0 for a null pointer, else 1.
int drvif_auto_regTable(uint8_t type, void* table);
int drvif_auto_regModeTable(uint8_t type, void* table);
