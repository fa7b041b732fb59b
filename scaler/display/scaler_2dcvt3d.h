// State of the 2D-to-3D conversion that other modules read.
#pragma once

#include <cstdint>

// The user's 2D-to-3D switch.
uint8_t scaler_2Dcvt3D_get_userEnableStatus();
// The state of the second capture path of the conversion (0 idle).
uint8_t scaler_2Dcvt3D_get_vgip2CurState();
// The source type the conversion saved from the main path.
uint8_t scaler_2Dcvt3D_get_vgip1SrcType();
