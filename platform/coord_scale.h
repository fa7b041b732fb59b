// Process-wide coordinate scaling from a source to a target resolution. It is
// the identity until both resolutions are set.
#pragma once

#include <cstdint>

// Stores the four values; refused (nothing changes, false) when a source
// size is 0.
bool CoordScale_Set(int32_t source_width, int32_t target_width, int32_t source_height, int32_t target_height);
int32_t CoordScale_GetSourceWidth();
int32_t CoordScale_GetTargetWidth();
int32_t CoordScale_GetSourceHeight();
int32_t CoordScale_GetTargetHeight();

// value x target / source, the product kept to 32 bits, the division
// truncating towards zero.
int32_t CoordScale_X(int32_t value);
int32_t CoordScale_Width(int32_t value);
int32_t CoordScale_Y(int32_t value);
int32_t CoordScale_Height(int32_t value);
