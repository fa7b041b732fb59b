// The de-interlacer control as other modules reach it: the DI and RTNR
// feature enables and the application's scan-mode table.
#pragma once

#include <cstdint>

// 1 saves and clears the DI and RTNR feature enables, 0 restores them;
// nothing when they are already in the requested state.
void drvif_color_di_rtnr_suspend(uint8_t on);

// One row of the scan-mode table (one per VIP source timing); peaking reads
// its values as filter-path selections.
constexpr int SCAN_MODE_VALUES = 9;
struct ScanModeRow {
    int16_t value[SCAN_MODE_VALUES];
};
static_assert(sizeof(ScanModeRow) == 18, "nine 16-bit values");

// The registered scan-mode table (55 rows), or null.
const ScanModeRow* drvif_color_get_scan_mode_table();
