// Overscan and zoom of the capture window: which part of the incoming
// picture the current display captures, from the detected window, the zoom
// percentages, the application's three callbacks, the 3D and 2D-to-3D rules
// and the crop of the aspect-ratio type. The result goes into the capture
// window fields of the display record.
#pragma once

#include <cstdint>

// A capture window: H start, H width, V start, V length.
struct OverscanWindow {
    uint16_t hStart;
    uint16_t hWidth;
    uint16_t vStart;
    uint16_t vLength;
};
static_assert(sizeof(OverscanWindow) == 8, "four 16-bit values");

// The picture-adjust record: 8 bytes of the callback's own, then the four
// signed deltas the callback may write (cleared before each call).
struct Scaler2Dcvt3DAdjustData {
    uint8_t callbackData[8];
    int16_t hStart;
    int16_t hWidth;
    int16_t vStart;
    int16_t vLength;
};
static_assert(sizeof(Scaler2Dcvt3DAdjustData) == 16, "8 bytes and four deltas");

// Type 0: adjusts the window in place for the aspect-ratio type.
typedef void (*SCALER_OVERSCAN_CALLBACK)(OverscanWindow* window, int ratioType);
// Type 1: the overscan ratios in percent (only the H ratio is used).
typedef void (*SCALER_OVERSCAN_RATIO_CALLBACK)(uint8_t* hRatio, uint8_t* vRatio);
// Type 2: may write the four deltas.
typedef void (*SCALER_ADJUST_CALLBACK)(Scaler2Dcvt3DAdjustData* adjust);

enum SCALER_OVERSCAN_TABLE {
    SCALER_OVERSCAN_TABLE_WINDOW = 0,
    SCALER_OVERSCAN_TABLE_RATIO = 1,
    SCALER_OVERSCAN_TABLE_ADJUST = 2,
};

// Keeps the callback of type 0, 1 or 2: 0 for null (the slot keeps its
// callback), else 1 (another type stores nothing).
int drvif_scalerdisplay_RegTable(int type, void* callback);
// The registered callbacks; null while a slot is empty (then it is skipped).
SCALER_OVERSCAN_CALLBACK drvif_scalerdisplay_GetOverscanCallback();
SCALER_OVERSCAN_RATIO_CALLBACK drvif_scalerdisplay_GetOverscanRatioCallback();
SCALER_ADJUST_CALLBACK drvif_scalerdisplay_GetAdjustCallback();
// Empties the three slots (library start).
void drvif_scalerdisplay_InitTables();

// The zoom window: h and v percent of the detected window stay visible
// (100.0 keeps it; values outside 0..100 count as their nearest bound).
void drvif_scalerdisplay_set_zoom_window(float hPercent, float vPercent);
// The overscan pass from the detected window.
void drvif_scalerdisplay_set_overscan();
// The overscan pass from the zoom window, without the overscan callback.
void drvif_scalerdisplay_set_zoom_overscan();
