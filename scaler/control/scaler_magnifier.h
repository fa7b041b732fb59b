// The magnifier and magic picture as the scaler control reaches them.
#pragma once

#include <cstdint>

// Programs the mode stored in the magnifier record.
void mScalerSetMAG();
// The magic-picture timer routine: mScalerSetMAG, then 0 (the timer ends).
int mScalerSetMAG_wrap(int key, uint32_t value);
// Restarts the displays' mode handling for a multi-picture change.
void Scaler_RestartDisplay(int display);
// Switches the magnifier, its highlight and its colour mode off on a signal
// loss: 1 when something was on.
int Scaler_MagnifierOffOnSignalLoss();
// Start state: how often mScalerSetMAG ran.
int mScalerSetMAG_startstate_calls();
