// The de-interlacer and RTNR feature enables as other modules switch them.
#pragma once

#include <cstdint>

// 1 saves and clears the DI and RTNR feature enables, 0 restores them;
// nothing when they are already in the requested state.
void drvif_color_di_rtnr_suspend(uint8_t on);
