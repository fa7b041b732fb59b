// Scaler control: boot-up flag, picture-in-picture information and the
// force-background requests.
#pragma once

#include "scaler/control/scaler_registry.h"

void Scaler_SetPipInfo(int mode, int second, int third);
// Requester 0..6; the background shows while any requester holds it.
void Scaler_ForceBg(int display, int requester, int on);

// Applies an aspect ratio, restarting the mode handling as needed.
void Scaler_SetAspectRatio(int ratio);
// Zoom levels 1 to 5 give 110 to 150 percent.
void Scaler_SetZoomRatio(int level);
// Switches the magic-picture mode (nothing when unchanged).
void Scaler_SetMagicPicture(int mode);

// An application callback of the scaler: 9 per group.
typedef int (*SCALER_APP_CALLBACK)(int);
SCALER_APP_CALLBACK Scaler_RegCallback(int group, int index, SCALER_APP_CALLBACK function);
