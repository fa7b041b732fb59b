// What the start-state answers of the scaler control were given, for the
// callers' tests; goes with scaler_control_startstate.cpp.
#pragma once

#include <cstdint>

struct ScalerControlStartCalls {
    int backupCalls;
    int backupSave;
    int backupState;
    int releaseCalls;
};
ScalerControlStartCalls& Scaler_StartStateCalls();
