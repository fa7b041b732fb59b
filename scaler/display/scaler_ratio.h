// Aspect-ratio state of the scaler display pipeline: the ratio type the
// application chose, the override some 3D modes impose, and the aspect-ratio
// window.
#pragma once

#include <cstddef>
#include <cstdint>

// Ratio type 7 is point-to-point; 8 is refined by Scaler_GetDispRatioType
// into 9 or 11.
constexpr uint32_t SCALER_RATIO_POINT_TO_POINT = 7;
constexpr uint32_t SCALER_RATIO_REFINED = 8;
constexpr uint32_t SCALER_RATIO_REFINED_A = 9;
constexpr uint32_t SCALER_RATIO_REFINED_B = 11;

void Scaler_SetRatioType(uint32_t type);
uint32_t Scaler_GetRatioType();
// 1 when type is the stored type.
int Scaler_IsRatioType(uint32_t type);
// The type used instead of the chosen one in 3D modes (0: none).
void Scaler_SetRatioTypeOverride(uint32_t type);
// The chosen type, or the override in the 3D modes that take it.
uint32_t Scaler_GetEffectiveRatioType();
// The effective type as the display side uses it (type 8 refined).
uint32_t Scaler_GetDispRatioType();

// The aspect-ratio window.
struct ScalerRatioWindow {
    uint16_t hStart;
    uint16_t vStart;
    uint16_t width;
    uint16_t height;
};
static_assert(sizeof(ScalerRatioWindow) == 8, "four 16-bit values");
static_assert(offsetof(ScalerRatioWindow, width) == 4, "size after the start");

void Scaler_SetRatioWindowOffset(ScalerRatioWindow window);
// The stored window; a window without a width or a height first takes the
// panel's active size.
ScalerRatioWindow Scaler_GetRatioWindow();
