// What the start-state answers of the scaler control were given, for the
// callers' tests; goes with scaler_control_startstate.cpp.
#pragma once

#include <cstdint>

struct ScalerControlStartCalls {
    int changeMainSourceCalls;
    uint8_t changeMainSourceIndex;
    uint32_t changeMainSourceRatio;
    bool changeMainSourceMode;  // a mode record was passed
    int backupCalls;
    int backupSave;
    int backupState;
    int releaseCalls;
};
ScalerControlStartCalls& Scaler_StartStateCalls();
