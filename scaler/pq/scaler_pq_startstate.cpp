// Start state of the parts of the picture quality that are not built yet;
// each block names the module whose answers it gives.

// Brightness, contrast, saturation and hue programming: no curve hardware
// is driven yet, so updating from the stored values changes nothing.
#include "scaler/pq/scaler_pq.h"

void fwif_color_update_brightness_contrast(int) {}
void fwif_color_update_saturation_hue(int) {}

// No DI or RTNR feature is enabled yet: suspending saves nothing, restoring
// sets nothing; no scan-mode table is kept.
#include "scaler/pq/color_di.h"

void drvif_color_di_rtnr_suspend(uint8_t) {}
const ScanModeRow* drvif_color_get_scan_mode_table() { return nullptr; }

// Table 45 goes to the firmware as big-endian 16-bit values.
#include <cstdio>
#include <cstring>

#include "scaler/control/scaler_rpc.h"

void drvif_color_regTable45(const uint16_t* table)
{
    if (table == nullptr)
        return;
    constexpr int kValues = SCALER_TABLE45_ROWS * SCALER_TABLE45_COLS;
    uint16_t big[kValues];
    for (int i = 0; i < kValues; ++i)
        big[i] = SwapEndian16(table[i]);
    ScalerChannelGuard channel(Scaler_ChannelLock());
    if (void* slot = GetRPCShareMemAddr(SCALERIOC_SET_TABLE_45))
        memcpy(slot, big, sizeof big);
    const int ret = SendScalerCmdByRPC(SCALERIOC_SET_TABLE_45, 0, 0);
    if (ret != 0)
        printf("ret = %d, set table 45 to driver fail !!!\n", ret);
}
