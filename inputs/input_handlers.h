// The mode state machine's handler rows of the video input front ends:
// composite/S-video, HDMI, VGA and YPbPr. DetectMode answers a MODE_RESULT
// (251-255), CheckMode 1 while the signal is good.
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
