// Analogue video (TV, composite, S-video) capture windows from the
// application's tables, the measurement set-up before them, and the power-on
// and power-off of the scaler blocks.
#pragma once

#include <cstdint>

// One row per mode id from 88: [0] input H total, [1] capture H start,
// [2] capture H width, [3] capture V start, [4] capture V length.
struct AvsvModeWindowRow {
    uint16_t value[9];
};
static_assert(sizeof(AvsvModeWindowRow) == 18, "nine 16-bit values");

// Offsets per decoder mode 0-7.
struct AvsvModeOffset {
    int8_t offset_h;
    int8_t offset_v;
};
static_assert(sizeof(AvsvModeOffset) == 2, "two signed bytes");

constexpr uint8_t AVSV_FIRST_MODE_ID = 88;
constexpr int AVSV_DECODER_MODES = 8;
// The rows a window table holds: one per mode id 88 to 97.
constexpr int AVSV_MODE_ROWS = 10;

// Types 0/1 window tables A/B, 2/3 offset tables A/B: 1 stored, 0 for null.
int avsv_regTable(int type, const void* table);
// Sets the display's capture window for the mode id; a mode id without a row
// or a table not registered is refused with a line and changes nothing.
void avsv_set_mode_window(uint8_t display, uint8_t modeId);
int CAVSVMeasureSetup();
void drvif_vdc_reg916c_init();
void drvif_power_on();
void drvif_power_on_hook();
void drvif_power_off();
