#include "scaler/display/scaler_overscan.h"

namespace {

struct OverscanSlots {
    SCALER_OVERSCAN_CALLBACK window;
    SCALER_OVERSCAN_RATIO_CALLBACK ratio;
    SCALER_ADJUST_CALLBACK adjust;
};
OverscanSlots g_slots;

}  // namespace

int drvif_scalerdisplay_RegTable(int type, void* callback)
{
    if (callback == nullptr)
        return 0;
    switch (type) {
    case SCALER_OVERSCAN_TABLE_WINDOW:
        g_slots.window = reinterpret_cast<SCALER_OVERSCAN_CALLBACK>(callback);
        break;
    case SCALER_OVERSCAN_TABLE_RATIO:
        g_slots.ratio = reinterpret_cast<SCALER_OVERSCAN_RATIO_CALLBACK>(callback);
        break;
    case SCALER_OVERSCAN_TABLE_ADJUST:
        g_slots.adjust = reinterpret_cast<SCALER_ADJUST_CALLBACK>(callback);
        break;
    default:
        break;
    }
    return 1;
}

SCALER_OVERSCAN_CALLBACK drvif_scalerdisplay_GetOverscanCallback() { return g_slots.window; }
SCALER_OVERSCAN_RATIO_CALLBACK drvif_scalerdisplay_GetOverscanRatioCallback() { return g_slots.ratio; }
SCALER_ADJUST_CALLBACK drvif_scalerdisplay_GetAdjustCallback() { return g_slots.adjust; }

void drvif_scalerdisplay_InitTables() { g_slots = OverscanSlots{}; }
