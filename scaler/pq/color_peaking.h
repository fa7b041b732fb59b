// Peaking block of the picture-quality engine: the registry of the
// application's sharpness tables, the sharpness source class, peaking at a
// sharpness level with its firmware ranges, colour-dependent sharpness
// (CDS), the D-noise coefficients, the display-on defaults and the
// noise-peaking levels.
//
// Sharpness level: 0-100. A level-scaled value between a table pair (a, b)
// is lerp(a, b) = a + level * (b - a) / 100 (signed, truncating).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scaler/pq/scaler_color.h"

// Rows of the per-source sharpness tables.
constexpr size_t SHARPNESS_SOURCE_ROWS = 55;

// Row of the peaking table (Scaler_RegTable 46) and of the second sharpness
// stage (47): filter selects, coefficients, gains, ranges and coring.
constexpr int PEAKING_VALUES = 19;
struct PeakingRow {
    int16_t value[PEAKING_VALUES];
};
static_assert(sizeof(PeakingRow) == 38, "19 values");

// Colour-dependent sharpness row (Scaler_RegTable 6, 5 rows).
constexpr int CDS_VALUES = 48;
constexpr uint8_t CDS_ROWS = 5;
struct CdsRow {
    int16_t value[CDS_VALUES];
};
static_assert(sizeof(CdsRow) == 96, "48 values");

// Third sharpness stage row (Scaler_RegTable 48).
constexpr int SHARPNESS3_VALUES = 13;
struct Sharpness3Row {
    int16_t value[SHARPNESS3_VALUES];
};
static_assert(sizeof(Sharpness3Row) == 26, "13 values");

// Channel-2 input peaking row (Scaler_RegTable 49).
constexpr int CH2_PEAKING_VALUES = 15;
struct Ch2PeakingRow {
    int16_t value[CH2_PEAKING_VALUES];
};
static_assert(sizeof(Ch2PeakingRow) == 30, "15 values");

// Edge-smoothing detail row (Scaler_RegTable 9), chosen by egsm_row.
constexpr int EGSM_VALUES = 17;
struct EgsmRow {
    int16_t value[EGSM_VALUES];
};
static_assert(sizeof(EgsmRow) == 34, "17 values");

// Scale-up peaking row (Scaler_RegTable 50, 5 rows for levels 6-10).
struct UzuPeakingRow {
    uint8_t value[6];
};
static_assert(sizeof(UzuPeakingRow) == 6, "6 bytes");

// D-noise row (built in, 10 rows).
constexpr int DNOISE_VALUES = 8;
constexpr uint8_t DNOISE_ROWS = 10;

// Registration: 1 stored, 0 for a null pointer (the earlier one stays).
int drvif_color_regCdsTable(const CdsRow* table);
int drvif_color_regEgsmTable(const EgsmRow* table);
int drvif_color_regPeakingTable(const PeakingRow* table);
int drvif_color_regSharpness2Table(const PeakingRow* table);
int drvif_color_regSharpness3Table(const Sharpness3Row* table);
int drvif_color_regCh2PeakingTable(const Ch2PeakingRow* table);
int drvif_color_regUzuPeakingTable(const UzuPeakingRow* table);

// The registered tables (null before registration).
const CdsRow* drvif_color_get_cds_table();
const EgsmRow* drvif_color_get_egsm_table();
const PeakingRow* drvif_color_get_peaking_table();
const PeakingRow* drvif_color_get_sharpness2_table();
const Sharpness3Row* drvif_color_get_sharpness3_table();
const Ch2PeakingRow* drvif_color_get_ch2_peaking_table();
const UzuPeakingRow* drvif_color_get_uzu_peaking_table();

// Rows chosen by the VIP colour handler: the CDS row and the edge-smoothing
// detail row (its low byte).
extern uint8_t peaking_cds_row;
extern uint16_t egsm_row;

// The level-scaled value between a table pair.
int32_t drvif_color_sharpness_lerp(int32_t a, int32_t b, int32_t level);

// The VIP source timing of a display for the sharpness tables (never 255).
VIP_SOURCE_TIMING drvif_color_sharpness_source_check(uint8_t display);

void drvif_color_set_peaking(uint8_t display, uint8_t level);
void drvif_color_set_cds(uint8_t row, uint8_t level);
void drvif_color_cds_off();
void drvif_color_set_dnoise_coef(uint8_t display, uint8_t source_timing, uint8_t level);
void drvif_color_set_dnoise_mode(uint8_t display, uint8_t mode);
void drvif_color_peaking_init(uint8_t display);
void drvif_color_set_peaking_preset(uint8_t display, uint8_t preset);
void drvif_color_set_peaking_noise_threshold(uint8_t display, uint8_t level);
void drvif_color_set_peaking_noise_gain(uint8_t display, uint8_t level);
void drvif_color_set_peaking_noise_mode(uint8_t display, uint8_t level);
