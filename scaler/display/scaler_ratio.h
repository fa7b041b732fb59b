// Aspect-ratio state of the scaler display pipeline.
#pragma once

#include <cstdint>

// Stores the aspect-ratio type; no other effect.
void Scaler_SetRatioType(int type);
// Stores the aspect-ratio window offsets.
void Scaler_SetRatioWindowOffset(int32_t x, int32_t y, int32_t width, int32_t height);
// The stored aspect-ratio type, or the override some output modes impose.
int Scaler_GetEffectiveRatioType();
// The effective type as the display side uses it (type 8 refined).
uint32_t Scaler_GetDispRatioType();
