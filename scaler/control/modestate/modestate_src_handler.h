// The per-source handler table of the mode state machine: six rows of the
// five operations an input offers (Initial, DetectMode, CheckMode,
// InProcSetup, Release), indexed by the handler-row byte of the input-source
// table row.
#pragma once

#include <cstdint>

#include "scaler/display/scaler_source_table.h"
#include "scaler/timing/mode_table.h"  // MODE_RESULT, DetectMode's answers

struct SRC_HANDLER_ROW {
    void (*Initial)(const InputSrcTableRow* row);
    uint8_t (*DetectMode)(const InputSrcTableRow* row);
    uint8_t (*CheckMode)(const InputSrcTableRow* row);  // 1 signal good
    void (*InProcSetup)();
    void (*Release)(const InputSrcTableRow* row);  // may be null
};

constexpr int SRC_HANDLER_ROWS = 6;
// Writable so that a row can be replaced (a test puts a scripted input here).
extern SRC_HANDLER_ROW SRC_HANDLER[SRC_HANDLER_ROWS];

// The handler row of an input-source table index, or null (with a log line)
// when the index lies outside the registered table or its handler-row byte
// names no row; *row receives the table row when not null.
const SRC_HANDLER_ROW* modestate_handler_of(uint8_t index, const InputSrcTableRow** row);

// TV row (analogue TV source handler).
void CTVInitial(const InputSrcTableRow* row);
uint8_t CTVDetectMode(const InputSrcTableRow* row);
uint8_t CTVCheckMode(const InputSrcTableRow* row);
void CTVInProcSetup();
void CTVRelease(const InputSrcTableRow* row);
// VO row (media playback) and source type 17.
void CVoInitial(const InputSrcTableRow* row);
uint8_t CUSBDetectMode(const InputSrcTableRow* row);
uint8_t CVoCheckMode(const InputSrcTableRow* row);
void CVoInProcSetup();
void CVoRelease(const InputSrcTableRow* row);
