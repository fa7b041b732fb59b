// Scaler control API: multi-picture information, the forced background,
// aspect ratio, zoom, magic picture and the application callbacks.
#pragma once

#include <cstdint>

#include "scaler/control/scaler_background.h"
#include "scaler/control/scaler_registry.h"

// Multi-picture type, value and third field, the type also into the sub
// display's record; 1.
int Scaler_SetPipInfo(uint32_t type, uint32_t value, uint8_t extra);
uint8_t Scaler_GetPipValue();
uint8_t Scaler_GetPipType();

// Applies an aspect ratio, restarting the mode handling as needed.
void Scaler_SetAspectRatio(int ratio);
// Zoom levels 1 to 5 give 110 to 150 percent.
void Scaler_SetZoomRatio(int level);
// Switches the magic-picture mode (nothing when unchanged).
void Scaler_SetMagicPicture(int mode);

// An application callback of the scaler: 9 per group.
typedef int (*SCALER_APP_CALLBACK)(int);
SCALER_APP_CALLBACK Scaler_RegCallback(int group, int index, SCALER_APP_CALLBACK function);
