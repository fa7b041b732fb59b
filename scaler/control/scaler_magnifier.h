// The magnifier and magic picture: the split, window and colour-boost modes
// of the magnifier record, their highlight window and sub display, the
// colour of the processed area and the main display's saturation and hue.
#pragma once

#include <cstdint>

// Programs the mode stored in the magnifier record under the scaler mutex
// (its callers never hold it); refused, with a log line, while no record is
// registered.
void mScalerSetMAG();
// The magic-picture timer routine: mScalerSetMAG when the scaler mutex is
// free, else the timer is armed again; 0 (the timer ends).
int mScalerSetMAG_wrap(int key, uint32_t value);
// Switches the magnifier, its highlight and its colour mode off on a signal
// loss of the main display: 1 when a mode was on, else 0.
int Scaler_MagnifierOffOnSignalLoss();
// Saturation and hue of the main display for a magic-picture mode: the
// picture's saturation raised by 30 (at most 100) for mode 8, lowered by 10
// (at least 0) for mode 0 (nothing for another display or a source without
// colour curves).
void Scaler_ApplyMagnifierColor(uint8_t display, uint8_t mode);

// Restarts a display's mode handling: its pending signal checks are removed
// and its source change is posted (display 0, else the sub display).
void Scaler_RestartDisplay(uint8_t display);
void Scaler_RestartDisplayWord(uint32_t display);
// The same under the scaler mutex.
void Scaler_RestartDisplayLocked(uint32_t display);

// Highlight window and sub display steps of the modes.
void Scaler_MagHighlightOff();
void Scaler_MagSubDisplayOn();
void Scaler_MagSubDisplayOn2();
void Scaler_MagWindowHighlight();
void Scaler_MagSplitHighlight();
void Scaler_MagSplitHighlightColor();
