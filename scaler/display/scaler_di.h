// The de-interlacer and RTNR set-up as the 2D-to-3D conversion reaches it.
#pragma once

#include <cstdint>

// DI and RTNR of the second capture path for the VGIP2 road of the 2D-to-3D
// conversion (each 1 on, 0 off).
void drvif_scaler_setup_di_2Dcvt3D(uint8_t di, uint8_t rtnr);
// DI and RTNR off on a display.
void drvif_scaler_disable_di(uint8_t display);
// The same with the second VGIP bit.
void drvif_scaler_disable_di_sub(uint8_t display);
