// The mode state machine's handler rows of the video input front ends:
// composite/S-video (row 0), HDMI (row 2), VGA (row 3) and YPbPr (row 4).
// Each works on the scaler's current display and its capture channel.
// DetectMode answers a MODE_RESULT (251-255), CheckMode non-zero while the
// signal is the one that was set up.
#pragma once

#include <cstdint>

#include "scaler/display/scaler_source_table.h"

void CAVSVInitial(const InputSrcTableRow* row);
uint8_t CAVSVDetectMode(const InputSrcTableRow* row);
uint8_t CAVSVCheckMode(const InputSrcTableRow* row);
void CAVSVInProcSetup();
void CAVSVRelease(const InputSrcTableRow* row);

void CHDMIInitial(const InputSrcTableRow* row);
uint8_t CHDMIDetectMode(const InputSrcTableRow* row);
uint8_t CHDMICheckMode(const InputSrcTableRow* row);
void CHDMIInProcSetup();
void CHDMIRelease(const InputSrcTableRow* row);

void CVGAInitial(const InputSrcTableRow* row);
uint8_t CVGADetectMode(const InputSrcTableRow* row);
uint8_t CVGACheckMode(const InputSrcTableRow* row);
void CVGAInProcSetup();
void CVGARelease(const InputSrcTableRow* row);

void CYPbPrInitial(const InputSrcTableRow* row);
uint8_t CYPbPrDetectMode(const InputSrcTableRow* row);
uint8_t CYPbPrCheckMode(const InputSrcTableRow* row);
void CYPbPrInProcSetup();
void CYPbPrRelease(const InputSrcTableRow* row);

// ---- steps of the rows ----

// 1 when bit 0, 1, 3 or 4 of the current channel's on-line measure status
// is set.
uint8_t AVSV_IsOnlineMeasureError();
// Status bit 8 (4:2:2 capture) of the current display.
void CHDMIDecide422Capture();
void CVGADecide422Capture();
// SLR_INPUT_FRAMESYNC of the current display, where the rules decide it.
void CHDMIDecideFrameSync();
void CVGADecideFrameSync();
void CYPbPrDecideFrameSync();
// ADC input bandwidth (0xb8020018 bits 18:16) for the captured timing.
void CVGASetAdcBandwidth();
void CYPbPrSetAdcBandwidth();
// On-line measure armed and the ADC prepared for the captured timing; 1.
uint8_t CVGAStartMeasure();
uint8_t CYPbPrStartMeasure();
// Auto-black-level control registers 0xb8020200 and 0xb8020204 to 0.
void CVGAClearABL();

// The first and second configuration words of the active tuner module (0
// without one).
uint32_t Tuner_GetActiveConfigWord1();
uint32_t Tuner_GetActiveConfigWord2();
